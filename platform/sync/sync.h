// plat::sync - critical sections, events, semaphores and waits, in one process and across
// processes of the same user.
//
// Results of waits use the numbers the system's code branches on: wait_object_0 + index,
// wait_abandoned_0 + index, wait_timeout, wait_failed. Every waitable object (event, named
// event of another process, semaphore, process handle, socket readiness) can be waited on
// together with others through wait_any.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::sync {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;
constexpr uint32_t wait_object_0 = 0x0u;
constexpr uint32_t wait_abandoned_0 = 0x80u;
constexpr uint32_t wait_timeout = 0x102u;
constexpr uint32_t wait_failed = 0xFFFFFFFFu;
constexpr size_t kMaxWaitObjects = 64;

// Recursive critical section. Also meets the standard Lockable requirements (lock, unlock,
// try_lock), so std::lock_guard and std::unique_lock work with it.
class critical_section {
 public:
  // The spin count is accepted for compatibility; the mutex spins as the C library decides.
  explicit critical_section(uint32_t spin_count = 0);
  ~critical_section();
  critical_section(const critical_section&) = delete;
  critical_section& operator=(const critical_section&) = delete;

  void enter();
  bool try_enter();
  void leave();

  void lock() { enter(); }
  bool try_lock() { return try_enter(); }
  void unlock() { leave(); }

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

// Anything wait_any can wait on. The two hooks let one poll() cover objects of every kind:
// poll_fd() becomes readable when the object may be signalled; try_acquire() then checks the
// signal and, for objects that are consumed by a wait (auto-reset events, semaphores), takes it
// atomically. Implementations must tolerate a readable fd whose signal another waiter took.
class waitable {
 public:
  virtual ~waitable() = default;
  virtual int poll_fd() const = 0;
  virtual bool try_acquire() = 0;

  // Optional hooks for objects that must know who is waiting now (pulse releases only the
  // waiters present at the time of the pulse). wait_any calls begin_wait once per object before
  // its first check, try_acquire_waiting(token) instead of try_acquire while waiting, and
  // end_wait(token, acquired) once when the wait ends. The defaults suit everything else.
  virtual uint64_t begin_wait() { return 0; }
  virtual bool try_acquire_waiting(uint64_t /*token*/) { return try_acquire(); }
  virtual void end_wait(uint64_t /*token*/, bool /*acquired*/) {}

  // Which readiness of poll_fd() wakes a wait: readable (the default) and/or writable.
  enum readiness : int { readable = 1, writable = 2 };
  virtual int wait_readiness() const { return readable; }
};

// Waits for one object. Returns wait_object_0, wait_timeout or wait_failed.
uint32_t wait_one(waitable& w, uint32_t timeout_ms);

// Waits until any of count (1..64) objects is signalled. Returns wait_object_0 + the lowest
// signalled index, consuming the signal of that object only; wait_timeout; or wait_failed
// (bad arguments, an object without a pollable fd, a closed fd).
// Time-outs are real time, measured on the monotonic clock (ppoll), not by the fake test clock.
// An fd that stays readable while its object refuses the signal (a pulse meant for other
// waiters) is polled with a short back-off (at most 16 ms), never spun on.
uint32_t wait_any(waitable* const* objects, size_t count, uint32_t timeout_ms);

// The readiness of a descriptor someone else owns (a socket, a pipe) as a waitable: signalled
// while the descriptor is readable and/or writable as asked (an error or hang-up counts too).
// Waiting takes nothing; the owner reads or writes.
class fd_waitable : public waitable {
 public:
  fd_waitable(int fd, int readiness_mask) : fd_(fd), mask_(readiness_mask) {}
  int poll_fd() const override { return fd_; }
  bool try_acquire() override;
  int wait_readiness() const override { return mask_; }

 private:
  int fd_;
  int mask_;
};

// In-process event. An auto-reset event releases exactly one waiter per set and resets;
// a manual-reset event stays set and releases every waiter until reset.
class event : public waitable {
 public:
  event(bool manual_reset, bool initially_set);
  ~event() override;

  void set();
  void reset();
  // Releases the waiters waiting now (all for a manual-reset event, one for auto-reset), then
  // leaves the event reset.
  void pulse();
  bool is_set() const;
  uint32_t wait(uint32_t timeout_ms) { return wait_one(*this, timeout_ms); }

  int poll_fd() const override;
  bool try_acquire() override;
  uint64_t begin_wait() override;
  bool try_acquire_waiting(uint64_t token) override;
  void end_wait(uint64_t token, bool acquired) override;

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

// Named objects (events and semaphores) live as two files in the calling user's object folder
// (object_directory(): "tqn-objects" in plat::paths::runtime_dir(); mode 0700, checked to be
// owned by the user): "s.<name>", a 0600 state file mapped by every process
// that holds the object (a process-shared robust mutex and the state), and "f.<name>", a FIFO
// every holder opens read-write. The FIFO holds one byte exactly while the object may be
// taken, so it is the object's pollable fd and wait_any mixes named objects, local events,
// process handles and sockets in one poll(). The last holder to close removes both files;
// holders of crashed processes are dropped when the object is next opened.
// Returns "" when the folder cannot be made safe.
std::string object_directory();

// Names of cross-process objects come from outside (the command line). They are mapped at the
// seam: the prefixes "Global\" and "Local\" are dropped (all objects live in the calling user's
// namespace, accessible to that user only, mode 0600), a name may not contain '/', '\' or a
// control character after that, may not be empty, and may be at most kMaxObjectName bytes.
// Returns false for a name that is refused.
constexpr size_t kMaxObjectName = 200;
bool map_object_name(const std::string& name, std::string* mapped);

// Event shared between processes by name.
class named_event : public waitable {
 public:
  // Creates the event or opens it if it exists (then *existed is true and the arguments other
  // than the name are ignored). nullptr for a refused name or a system failure.
  static std::unique_ptr<named_event> create(const std::string& name, bool manual_reset,
                                             bool initially_set, bool* existed = nullptr);
  // Opens an existing event; nullptr when there is none.
  static std::unique_ptr<named_event> open(const std::string& name);

  // The event behind a descriptor that this or a parent process got from handle_fd() (passed
  // to a child by number, as an inherited handle would be). The descriptor is duplicated, not
  // taken; nullptr when it is not a named event of this user.
  static std::unique_ptr<named_event> from_fd(int fd);

  ~named_event() override;
  void set();
  void reset();
  void pulse();
  bool is_set() const;
  uint32_t wait(uint32_t timeout_ms) { return wait_one(*this, timeout_ms); }
  const std::string& name() const;  // the mapped name
  // The descriptor that names this event to a child process (see from_fd); close-on-exec
  // unless set_inheritable(true).
  int handle_fd() const;
  bool set_inheritable(bool inheritable);

  int poll_fd() const override;
  bool try_acquire() override;
  uint64_t begin_wait() override;
  bool try_acquire_waiting(uint64_t token) override;
  void end_wait(uint64_t token, bool acquired) override;

  struct impl;
 private:
  explicit named_event(std::unique_ptr<impl> impl);
  std::unique_ptr<impl> impl_;
};

// Counting semaphore shared between processes by name.
class named_semaphore : public waitable {
 public:
  static std::unique_ptr<named_semaphore> create(const std::string& name, long initial,
                                                 long maximum, bool* existed = nullptr);
  static std::unique_ptr<named_semaphore> open(const std::string& name);

  ~named_semaphore() override;
  // create: initial 0..maximum, maximum >= 1 (nullptr otherwise).
  // release adds count (>= 1); false (and nothing added) when that would pass the maximum.
  // *previous gets the count before the release.
  bool release(long count = 1, long* previous = nullptr);
  // The count now (it may change at once).
  long count() const;
  uint32_t wait(uint32_t timeout_ms) { return wait_one(*this, timeout_ms); }
  const std::string& name() const;

  int poll_fd() const override;
  bool try_acquire() override;

  struct impl;
 private:
  explicit named_semaphore(std::unique_ptr<impl> impl);
  std::unique_ptr<impl> impl_;
};

// Mutex shared between processes by name (CreateMutexW / OpenMutexW). Owned by one thread at a
// time, recursively; the object lives in the object folder like the events and ends with its
// last handle in any process. A wait that finds the owner's process gone takes the mutex and
// answers wait_abandoned_0. Not a `waitable`: wait on it with its own wait().
class named_mutex {
 public:
  // Creates the mutex (owned by the calling thread when initially_owned) or opens it if it
  // exists (then *existed is true and initially_owned is ignored). nullptr for a refused name
  // or a system failure.
  static std::unique_ptr<named_mutex> create(const std::string& name, bool initially_owned,
                                             bool* existed = nullptr);
  // Opens an existing mutex; nullptr when there is none.
  static std::unique_ptr<named_mutex> open(const std::string& name);

  ~named_mutex();
  // wait_object_0, wait_abandoned_0 or wait_timeout (timeouts on plat::clock).
  uint32_t wait(uint32_t timeout_ms);
  // ReleaseMutex: false when the calling thread does not own it.
  bool release();
  bool owned_by_caller() const;
  const std::string& name() const;

  struct impl;
 private:
  explicit named_mutex(std::unique_ptr<impl> impl);
  int try_take();
  std::unique_ptr<impl> impl_;
};

}  // namespace plat::sync

PLAT_API_END
