// Reactors and wake-up notifiers. A threaded tqn thread spends its idle time in a reactor: it
// runs a message-loop pass, waits for its handles, and dispatches readiness to handlers.
// events_t waits on up to 64 waitable objects (event threads); select_t waits for socket
// readiness in a persistent readiness set, with poll's answers (socket threads). A thread is woken for new messages through its
// notifier: an auto-reset event, or a socket pair for socket threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/sync/sync.h"

namespace tqn {

class thread_wrapper_t;

// A handle as the reactors see it: a plat::sync::waitable* for events_t, a socket descriptor
// for select_t.
using io_handle_t = intptr_t;
constexpr io_handle_t kInvalidHandle = -1;

inline io_handle_t to_handle(plat::sync::waitable* w) { return reinterpret_cast<io_handle_t>(w); }
inline plat::sync::waitable* to_waitable(io_handle_t h) { return reinterpret_cast<plat::sync::waitable*>(h); }

// Event masks.
namespace io_mask {
constexpr uint8_t read = 0x01;
constexpr uint8_t write = 0x02;
constexpr uint8_t close = 0x04;
constexpr uint8_t accept = 0x08;
constexpr uint8_t connect = 0x10;
}  // namespace io_mask

class io_t {
 public:
  virtual int on_read(io_handle_t h) = 0;
  virtual int on_write(io_handle_t h) = 0;
  virtual int on_signal(io_handle_t) { return 999; }
  virtual int on_extra(io_handle_t) { return 999; }
  virtual int on_close(io_handle_t h, uint8_t mask) = 0;
  virtual ~io_t() = default;
};

class io_repo_t {
 public:
  io_repo_t(thread_wrapper_t* owner, size_t capacity) : owner_(owner), capacity_(capacity) {}
  virtual ~io_repo_t() = default;
  virtual int register_io(io_handle_t h, uint8_t mask, io_t* handler) = 0;
  virtual int unregister_io(io_handle_t h) = 0;
  virtual int set_mask(io_handle_t h, uint8_t mask) = 0;
  // The thread's loop: a message-loop pass, then one wait for the handles (the wait time, or
  // none when the pass used its budget) and their dispatch, until the not-running flag is set.
  virtual void run();

  // Starts the owner's OS thread running run(); 4 when already running, 999 on failure.
  int start();
  void stop_loop() { not_running_.store(true, std::memory_order_release); }
  bool not_running() const { return not_running_.load(std::memory_order_acquire); }
  int handler_count() const { return handlers_.load(std::memory_order_acquire); }
  size_t capacity() const { return capacity_; }
  thread_wrapper_t* owner() const { return owner_; }

 protected:
  // One wait for the handles and the dispatch of what is ready; false ends the loop.
  virtual bool wait_once(uint32_t timeout_ms) = 0;
  // After a pass that left a parked message that still cannot be flushed, true (the loop
  // yields and goes on at once).
  bool parked_flush_failed();
  // End of the loop on the OS thread: timers dropped, thread-end clean-up.
  void end_of_loop();

  thread_wrapper_t* owner_;
  size_t capacity_;
  std::atomic<bool> not_running_{true};
  std::atomic<int> handlers_{0};
};

class events_t : public io_repo_t {
 public:
  static constexpr size_t kMaxHandles = plat::sync::kMaxWaitObjects;
  explicit events_t(thread_wrapper_t* owner) : io_repo_t(owner, kMaxHandles) {}

  // 8 when 64 handles are registered, else 0 (appended).
  int register_io(io_handle_t h, uint8_t mask, io_t* handler) override;
  int unregister_io(io_handle_t h) override;
  int set_mask(io_handle_t h, uint8_t mask) override;
  void dispatch(size_t index);
  size_t count() const { return entries_.size(); }
  io_handle_t handle_at(size_t i) const { return entries_[i].handle; }

 protected:
  // Dispatches the signalled handle; with nothing registered the loop ends.
  bool wait_once(uint32_t timeout_ms) override;

 private:
  struct entry {
    io_handle_t handle;
    uint8_t mask;
    io_t* handler;
  };
  std::vector<entry> entries_;
};

// The timer thread's reactor: an events reactor whose loop also keeps the process-wide cached
// clock, refreshed before every pass, and waits a tenth of the wait time.
class timer_drv_t final : public events_t {
 public:
  explicit timer_drv_t(thread_wrapper_t* owner) : events_t(owner) {}
  void run() override;
};

// Waits for its sockets in a readiness set that follows the registrations (added, changed
// and removed as they are), so a wait costs what is ready rather than what is registered; each
// pass dispatches what is ready in descriptor order, with the answers and the interest one
// poll() over every registered socket would have. A descriptor closed behind its back, which
// the set drops without a word, is reported (logged, removed, on_close) on the pass that finds
// it: when it is added or changed, on every pass after one whose wait found nothing or whose
// handler found a descriptor closed (10009), and every 64th busy pass (n-th with n sockets).
// Used from its owner's thread only.
class select_t : public io_repo_t {
 public:
  static constexpr size_t kCapacity = 1024;
  explicit select_t(thread_wrapper_t* owner);
  ~select_t() override;

  // 2 when the socket is registered and not removed; a removed entry is revived.
  int register_io(io_handle_t s, uint8_t mask, io_t* handler) override;
  // Marks the entry removed; it is erased before the next wait.
  int unregister_io(io_handle_t s) override;
  int set_mask(io_handle_t s, uint8_t mask) override;
  // One wait and dispatch: what run does after each pass. Returns the number of ready entries,
  // -1 when no live socket was registered (the caller sleeps 10 ms then).
  int poll_once(uint32_t timeout_ms);
  void dispatch(io_handle_t s, uint8_t event);

 protected:
  // Without a live socket the loop sleeps 10 ms instead of waiting.
  bool wait_once(uint32_t timeout_ms) override;

 private:
  struct entry {
    bool removed = false;
    uint8_t mask = 0;
    io_t* handler = nullptr;
    // The readiness set's view of it.
    bool in_set = false;       // added, not removed since
    bool queued = false;       // to be added or changed before the next wait
    bool unwatchable = false;  // no set can watch it (a regular file): asked with poll() each pass
    uint32_t watched = 0;      // the interest the set holds
    uint32_t tag = 0;          // of its addition; its events carry it
  };
  struct readiness;
  struct hit;

  void queue(io_handle_t s, entry& e);
  // Fills the pass's hits (descriptor order) and returns their number.
  int collect(uint32_t timeout_ms);
  void reopen_set();
  void apply_changes();
  void sweep();
  void forget(io_handle_t s, entry& e);

  std::map<io_handle_t, entry> entries_;
  bool purge_needed_ = false;
  std::unique_ptr<readiness> set_;
};

// Wake-up notifiers.
class notifier_it {
 public:
  // 0 woken (or, for the event form, always); 9 not open; 16 time-out; 26 interrupted; 999.
  virtual int wait(uint32_t ms, bool peek) = 0;
  virtual int wake() = 0;
  virtual int hold(bool flag) = 0;
  virtual int unhold() = 0;
  virtual io_handle_t handle() = 0;
  virtual int open() = 0;
  virtual int close() = 0;
  virtual bool is_open() = 0;
  virtual ~notifier_it() = default;
};

class notifier_event_t final : public notifier_it {
 public:
  explicit notifier_event_t(bool signalled) : event_(false, signalled) {}
  int wait(uint32_t ms, bool) override {
    event_.wait(ms);
    return 0;
  }
  int wake() override {
    event_.set();
    return 0;
  }
  int hold(bool) override {
    event_.pulse();
    return 0;
  }
  int unhold() override {
    event_.reset();
    return 0;
  }
  io_handle_t handle() override { return to_handle(&event_); }
  int open() override { return 999; }
  int close() override { return 0; }
  bool is_open() override { return true; }
  plat::sync::event& event() { return event_; }

 private:
  plat::sync::event event_;
};

// Connects a notifier to a reactor: its handle is registered for read and close.
class notifier_handler_t final : public io_t {
 public:
  notifier_handler_t(io_repo_t* reactor, notifier_it* notifier);
  ~notifier_handler_t() override;
  int on_read(io_handle_t h) override;
  int on_write(io_handle_t h) override;
  int on_close(io_handle_t h, uint8_t mask) override;

 private:
  io_repo_t* reactor_;
  notifier_it* notifier_;
  io_handle_t handle_ = kInvalidHandle;
};

}  // namespace tqn
