// tqn threads: a message loop with an own queue, one-to-one channels to the other tqn threads,
// a timer queue and a wake-up notifier. The plain thread_wrapper_t is the adopted form (a
// thread that already exists and is pumped from outside with run_once); thread_event_t waits
// on events and thread_io_t on sockets, each on an OS thread of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/thread/thread.h"
#include "util/lock.h"
#include "util/log.h"
#include "util/thread/msg.h"
#include "util/thread/msg_queue.h"
#include "util/thread/pass_end.h"
#include "util/thread/ref_count.h"
#include "util/thread/reactor.h"
#include "util/thread/ref_count.h"
#include "util/thread/tick.h"
#include "util/thread/timer.h"

namespace tqn {

class thread_mgr_t;

// Creation flags.
namespace thread_flag {
constexpr uint32_t socket = 0x1;
constexpr uint32_t event = 0x2;
constexpr uint32_t adopt = 0x8;
constexpr uint32_t wake_only_when_empty = 0x1000000;
}  // namespace thread_flag

// Holds one OS thread. A thread that does not end within a timed stop is never killed: it is
// given up (logged, detached and left to run), because a killed thread could hold a lock that
// every other thread needs.
class thread_base_t {
 public:
  using routine_t = void (*)(void*);
  thread_base_t() = default;
  thread_base_t(const thread_base_t&) = delete;
  thread_base_t& operator=(const thread_base_t&) = delete;
  // Waits for a running thread, unless it was given up or this is that thread itself.
  virtual ~thread_base_t();
  // The new thread's id, or 0 on failure.
  virtual plat::thread::thread_id start(routine_t routine, void* arg, const std::string& name = {});
  // 9 no thread, 12 from the thread itself, else waits without limit and 0.
  virtual int join();
  // 12 from the thread itself or when waiting is not allowed; 0 no thread or ended in time;
  // 16 did not end: given up.
  virtual int timed_stop(uint32_t ms);
  // Waits up to ms for the thread to end and joins it: 0 ended (or no thread), 16 still running
  // (nothing given up), 12 from the thread itself.
  int wait_end(uint32_t ms);
  virtual bool is_started() const { return started_.load(std::memory_order_acquire); }
  virtual bool is_not_started() const { return !is_started(); }
  virtual plat::thread::thread_id os_thread_id() const { return id_; }
  bool given_up() const { return given_up_.load(std::memory_order_acquire); }
  void set_waitable(bool w) { waitable_ = w; }

  // A bare holder that runs routine(arg); null when the start fails.
  static thread_base_t* create(routine_t routine, void* arg, const std::string& name = {});

 private:
  routine_t routine_ = nullptr;
  void* arg_ = nullptr;
  std::unique_ptr<plat::thread::thread> thread_;
  std::atomic<plat::thread::thread_id> id_{0};
  std::atomic<bool> started_{false};
  bool waitable_ = true;
  std::atomic<bool> given_up_{false};
};

class thread_wrapper_t : public timer_sink_it, public timer_queue_sink_it, public ref_count_t<null_lock> {
 public:
  enum state_t { kRunning = 0, kStopping = 1, kStopped = 2 };
  static constexpr size_t kOwnQueueSize = 1024;
  static constexpr uint32_t kDefaultWaitMs = 10;
  // How long a stop waits for the thread to run its stop message and for its OS thread to end.
  static constexpr uint32_t kStopWaitMs = 5000;

  thread_wrapper_t(uint32_t flags, uint32_t type, thread_mgr_t* mgr, bool has_timers,
                   const char* name = nullptr);

  void* query_it(uint32_t iid, int version) override {
    if (iid == kIidMain && version == kIidMainVersion) return this;
    return ref_count_t<null_lock>::query_it(iid, version);
  }
  TQN_REF_COUNT_FORWARD(ref_count_t<null_lock>)

  // The adopted form: one pass pumped from outside. Threaded forms: create the reactor and
  // start the OS thread.
  virtual int run_once();
  virtual void wake();
  virtual io_repo_t* reactor() { return nullptr; }
  virtual int start() { return 0; }
  virtual int create_timer_queue();
  virtual void drop_timer_queue();
  virtual int create_notifier(bool signalled);
  // Ends the thread's life as a tqn thread: releases every channel but spare's, detaches.
  virtual void on_thread_end(thread_wrapper_t* spare);
  virtual plat::thread::thread_id os_thread_id() { return os_id_.load(std::memory_order_acquire); }
  virtual bool is_running() { return state() == kRunning; }
  virtual bool is_stopped() { return state() == kStopped; }
  virtual bool is_stopping() { return state() == kStopping; }
  // 9 when not running; 16 when a stop from another thread was not run in time; else 0.
  virtual int stop();
  // A stop in two halves, so that many threads stop side by side (each ends while the others
  // are stopping too): begin_stop turns the thread to stopping and queues its stop message
  // without waiting; finish_stop then waits as stop() does and answers what stop() would have.
  // stop() is the two in a row. Every begun ticket must be finished.
  struct stop_ticket_t {
    bool done = false;  // the stop ended in begin_stop, with result
    int result = 0;
    thread_wrapper_t* caller = nullptr;
    sync_msg_t* wait = nullptr;  // the queued stop message's wrapper, waited for by finish_stop
    ref_auto_ptr<thread_wrapper_t> keep;
  };
  virtual void begin_stop(stop_ticket_t* ticket);
  virtual int finish_stop(stop_ticket_t* ticket);
  // The adopted form answers 999.
  virtual int timed_stop(uint32_t) { return 999; }
  // Records the calling thread as this object's thread (manager's slot included).
  virtual int attach();
  // 2 null target, 12 a message is already parked, 0.
  virtual int park_msg(msg_it* msg, thread_wrapper_t* target);
  virtual bool has_parked_msg() { return parked_msg_ != nullptr; }

  // timer_sink_it / timer_queue_sink_it
  void on_timer(timer_it*) override {}
  void on_timer_queue_start() override;

  // Post from the calling thread: 0, 2 not running, 3 full, 5 no channel. Never waits.
  int post_msg(msg_it* msg);
  // The same; when the calling thread's channel to this thread refuses the message (3), it keeps
  // room_sink and tells it on the calling thread once the channel has room again. room_sink must
  // live as long as the calling thread runs (a thread's own queue keeps no sink).
  int post_msg(msg_it* msg, msg_queue_sink_it* room_sink);
  // 0 ran, 2 not running, 3 full, 5 no channel, 9 the caller is no tqn thread, 12 this is the
  // calling thread, 13 the thread stopped before running it. Waits without limit.
  int send_msg(msg_it* msg);
  // Straight into the own queue, whatever the calling thread: 0, 2 stopped, 3 full.
  int enqueue_msg(msg_it* msg);
  // 15 nothing parked, else the result of posting it again. Only on this thread.
  int flush_parked_msg();
  // Only on this thread: item runs once before the thread next waits; it must live until then.
  void at_pass_end(pass_end_it* item);
  // Runs what waits for the end of the pass, in the order it came (the loops call it before
  // they wait and after what a wait brought; items added meanwhile run the next time).
  void end_pass();

  // One pass of the message loop; the total weight executed.
  int loop_pass();
  // 0 channel made; 2 null peer; 10 a channel to peer exists.
  int create_channel(thread_wrapper_t* peer, size_t size_to_peer, size_t size_from_peer);
  int release_channel(thread_wrapper_t* peer);
  bool has_channel_to(thread_wrapper_t* peer);
  size_t channel_count();

  // Timer processing at the start of a pass: 0, 9 no timer queue, 13 stopped.
  int process_timer();

  int set_wait_time(uint32_t ms);
  uint32_t wait_time() const { return wait_ms_.load(std::memory_order_relaxed); }
  uint32_t type() const { return type_; }
  uint32_t flags() const { return flags_; }
  const std::string& name() const { return name_; }
  bool has_timers() const { return has_timers_; }
  timer_queue_t* timer_queue() { return timer_queue_.get(); }
  notifier_it* notifier() { return notifier_.get(); }
  thread_mgr_t* manager() const { return mgr_; }
  int state() const { return state_.load(std::memory_order_acquire); }
  bool given_up() const { return given_up_.load(std::memory_order_acquire); }
  w_msg_queue_it* own_queue() { return own_queue_.get(); }

  // Runs the thread's end from its stop message, on the thread; spare is the stopping caller.
  void end_from_stop_msg(thread_wrapper_t* spare);
  void release_channel_entry_for(thread_wrapper_t* peer);

  // The calling thread's tqn thread, or null.
  static thread_wrapper_t* current();
  // What a thread runs on its own OS thread when it ends: the manager's slot, the allocator's
  // per-thread caches and the thread-local slots.
  static void thread_end_cleanup();

 protected:
  ~thread_wrapper_t() override;
  // The stop steps shared by every form (the threaded forms then join): the stop message, run
  // on the thread itself, waited for up to send_timeout_ms.
  int stop_common(uint32_t send_timeout_ms = kStopWaitMs);
  void begin_stop_common(stop_ticket_t* ticket);
  int finish_stop_common(stop_ticket_t* ticket, uint32_t send_timeout_ms);
  void set_os_id(plat::thread::thread_id id) { os_id_.store(id, std::memory_order_release); }
  void mark_given_up() { given_up_.store(true, std::memory_order_release); }
  bool on_own_thread() { return os_thread_id() == plat::thread::current_id(); }

  class create_ch_msg_t;
  struct channel_t {
    ref_auto_ptr<thread_wrapper_t> peer;
    ref_auto_ptr<r_msg_queue_it> reader;  // from the peer
    ref_auto_ptr<w_msg_queue_it> writer;  // to the peer
  };
  int add_channel_entry(channel_t entry);
  int remove_channel_entry(thread_wrapper_t* peer);
  ref_auto_ptr<w_msg_queue_it> writer_to(thread_wrapper_t* peer);
  void run_msg(msg_it* m, int* total);

  thread_mutex_recursive lock_;
  std::vector<channel_t> channels_;  // guarded by lock_
  std::atomic<uint32_t> channels_version_{0};
  std::atomic<bool> channels_changed_{false};
  // The loop's own copy of the reader ends; touched only by the loop.
  std::vector<channel_t> snapshot_;
  uint32_t snapshot_version_ = 0xFFFFFFFFu;

  ref_auto_ptr<msg_queue_t> own_queue_;
  ref_auto_ptr<timer_queue_t> timer_queue_;
  const uint32_t type_;
  const uint32_t flags_;
  msg_it* parked_msg_ = nullptr;  // only this thread touches the park
  std::vector<pass_end_it*> pass_end_;  // only this thread
  ref_auto_ptr<thread_wrapper_t> parked_target_;
  std::unique_ptr<notifier_it> notifier_;
  std::atomic<plat::thread::thread_id> os_id_{0};
  std::atomic<int> state_{kRunning};
  tick_stamp_t timer_stamp_;
  uint32_t timer_carry_ms_ = 0;
  thread_mgr_t* mgr_;
  bool sleep_allowed_ = true;
  const bool has_timers_;
  std::string name_;
  std::atomic<uint32_t> wait_ms_{kDefaultWaitMs};
  std::atomic<bool> given_up_{false};
  bool in_pass_ = false;
  // Posts between their running check and their push. The stop stores the stopped state and
  // then waits for this to reach zero before its last drain, so a post racing the stop is
  // either refused or drained: never left in a queue nobody reads again (a message there
  // may hold this very thread).
  std::atomic<int> posting_{0};
  void wait_for_posts();
};

// The threaded forms: an OS thread running a reactor.
class thread_reactor_base_t : public thread_wrapper_t {
 public:
  using thread_wrapper_t::thread_wrapper_t;
  // Creates the reactor and the notifier handler and starts the OS thread: 2 when a reactor
  // exists, 999 when the thread cannot be started.
  int run_once() override;
  int start() override;
  io_repo_t* reactor() override { return reactor_.get(); }
  bool is_running() override { return base_.is_started() && state() == kRunning; }
  bool is_stopped() override { return base_.is_not_started() || state() == kStopped; }
  void on_thread_end(thread_wrapper_t* spare) override;
  // 9 when no reactor exists; otherwise the stop message, then the OS thread is joined.
  int stop() override;
  void begin_stop(stop_ticket_t* ticket) override;
  int finish_stop(stop_ticket_t* ticket) override;
  // Stop bounded by ms; 16 when the thread does not end in time: it is given up (logged,
  // left running, this object deliberately leaked).
  int timed_stop(uint32_t ms) override;
  int attach() override;

 protected:
  ~thread_reactor_base_t() override;
  virtual std::unique_ptr<io_repo_t> make_reactor() = 0;
  static void routine(void* self);
  int join_or_give_up(uint32_t ms);

  thread_base_t base_;
  std::unique_ptr<io_repo_t> reactor_;
  std::unique_ptr<notifier_handler_t> handler_;
};

class thread_event_t final : public thread_reactor_base_t {
 public:
  thread_event_t(uint32_t flags, uint32_t type, thread_mgr_t* mgr, bool has_timers, const char* name);

 protected:
  std::unique_ptr<io_repo_t> make_reactor() override;
};

class thread_io_t final : public thread_reactor_base_t {
 public:
  thread_io_t(uint32_t flags, uint32_t type, thread_mgr_t* mgr, bool has_timers, const char* name);
  // Also refuses type 2 (999) and a missing socket flag (2).
  int run_once() override;
  // A socket-pair notifier.
  int create_notifier(bool signalled) override;

 protected:
  std::unique_ptr<io_repo_t> make_reactor() override;
};

}  // namespace tqn
