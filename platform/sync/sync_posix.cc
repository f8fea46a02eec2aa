// Critical sections, in-process events and the multi-object wait.
#include "platform/sync/sync.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <time.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/sync/event_core.h"

namespace plat::sync {

// ---------------------------------------------------------------------------------------------
// critical_section

struct critical_section::impl {
  pthread_mutex_t mu;
};

// The mutex is recursive, so the owning thread may enter again and has to leave once per
// successful enter. The spin count is accepted but ignored.
critical_section::critical_section(uint32_t /*spin_count*/) : impl_(std::make_unique<impl>()) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&impl_->mu, &attr);
  pthread_mutexattr_destroy(&attr);
}

critical_section::~critical_section() { pthread_mutex_destroy(&impl_->mu); }

void critical_section::enter() { pthread_mutex_lock(&impl_->mu); }

// Never blocks. For the thread that already owns the section this succeeds and adds a level, which
// needs its own leave().
bool critical_section::try_enter() { return pthread_mutex_trylock(&impl_->mu) == 0; }

void critical_section::leave() { pthread_mutex_unlock(&impl_->mu); }

// ---------------------------------------------------------------------------------------------
// event

namespace {

// An eventfd that is readable exactly while raised.
struct eventfd_line {
  int fd = -1;
  // Mirrors whether the eventfd counter is non-zero, so repeated calls skip the system call. It
  // has no lock of its own; event calls in with impl::mu held.
  bool raised = false;
  // Writes only on the change from lowered to raised, so the counter goes from 0 to 1 and one read
  // in lower() clears it.
  void raise() {
    if (raised) return;
    uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    raised = true;
  }
  void lower() {
    if (!raised) return;
    uint64_t v;
    while (::read(fd, &v, sizeof v) < 0 && errno == EINTR) {
    }
    raised = false;
  }
};

}  // namespace

// mu guards both the state and the line, so a thread that takes it never sees one updated without
// the other.
struct event::impl {
  mutable std::mutex mu;
  detail::event_state state{};
  eventfd_line line;
};

// If no eventfd can be made, fd stays -1 and poll_fd() returns it. wait_any then gives wait_failed
// once it would have to block on this event.
event::event(bool manual_reset, bool initially_set) : impl_(std::make_unique<impl>()) {
  impl_->line.fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  detail::event_init(impl_->state, manual_reset, initially_set);
  if (impl_->line.fd >= 0) detail::event_sync_line(impl_->state, impl_->line);
}

event::~event() {
  if (impl_->line.fd >= 0) ::close(impl_->line.fd);
}

void event::set() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  detail::event_set(impl_->state, impl_->line);
}

void event::reset() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  detail::event_reset(impl_->state, impl_->line);
}

void event::pulse() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  detail::event_pulse(impl_->state, impl_->line);
}

// A snapshot: it takes nothing, and another thread may change the state as soon as the lock is
// dropped.
bool event::is_set() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->state.signalled != 0;
}

// Needs no lock, since fd is set in the constructor and not changed afterwards.
int event::poll_fd() const { return impl_->line.fd; }

bool event::try_acquire() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return detail::event_try_acquire(impl_->state, impl_->line, false, 0);
}

// Registers the caller as a waiter. The token goes to try_acquire_waiting() and must be handed
// back through end_wait().
uint64_t event::begin_wait() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return detail::event_begin_wait(impl_->state);
}

bool event::try_acquire_waiting(uint64_t token) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return detail::event_try_acquire(impl_->state, impl_->line, true, token);
}

void event::end_wait(uint64_t token, bool /*acquired*/) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  detail::event_end_wait(impl_->state, impl_->line, token);
}

// ---------------------------------------------------------------------------------------------
// waits

namespace {

// With neither readiness bit the mask is 0; poll still reports errors, hang-ups and bad
// descriptors in that case.
short poll_events_of(const waitable& w) {
  const int r = w.wait_readiness();
  short ev = 0;
  if (r & waitable::readable) ev |= POLLIN;
  if (r & waitable::writable) ev |= POLLOUT;
  return ev;
}

}  // namespace

// Asks with a zero time-out and consumes nothing, so the descriptor stays ready for the next
// caller. An error or hang-up counts as acquired; a descriptor that is not open gives POLLNVAL
// alone and is refused.
bool fd_waitable::try_acquire() {
  if (fd_ < 0) return false;
  pollfd p{fd_, poll_events_of(*this), 0};
  if (::poll(&p, 1, 0) != 1) return false;
  return (p.revents & (p.events | POLLERR | POLLHUP)) != 0;
}

namespace {

// A timed wait keeps one deadline on the monotonic clock (read through the vDSO, no system
// call), so a wait woken early keeps its original deadline; each poll gets the time left, to the
// nanosecond.
struct deadline_t {
  timespec at{};
  void start(uint32_t ms) {
    ::clock_gettime(CLOCK_MONOTONIC, &at);
    // Example: 1500 ms from 10 s + 700000000 ns gives 11 s + 1200000000 ns, carried below to 12 s
    // + 200000000 ns.
    at.tv_sec += ms / 1000;
    at.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (at.tv_nsec >= 1000000000L) {
      at.tv_nsec -= 1000000000L;
      ++at.tv_sec;
    }
  }
  // The time left, or false once the deadline has passed.
  bool left(timespec* out) const {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Equality counts as passed, so a true return means more than zero time is left.
    if (now.tv_sec > at.tv_sec || (now.tv_sec == at.tv_sec && now.tv_nsec >= at.tv_nsec)) return false;
    out->tv_sec = at.tv_sec - now.tv_sec;
    out->tv_nsec = at.tv_nsec - now.tv_nsec;
    // Borrows a second: from 4.9 s to 5.1 s the raw difference is 1 s - 800000000 ns, which
    // becomes 0 s + 200000000 ns.
    if (out->tv_nsec < 0) {
      out->tv_nsec += 1000000000L;
      --out->tv_sec;
    }
    return true;
  }
};

constexpr int kMaxBackoffMs = 16;

}  // namespace

uint32_t wait_one(waitable& w, uint32_t timeout_ms) {
  waitable* one[1] = {&w};
  return wait_any(one, 1, timeout_ms);
}

// Tries the objects, polls their descriptors if none is signalled, then tries again. A ready
// descriptor is just a hint; the successful try_acquire_waiting() decides the result. Once the
// tokens are taken, all exits from the loop run through the end_wait() pass at the bottom.
uint32_t wait_any(waitable* const* objects, size_t count, uint32_t timeout_ms) {
  if (objects == nullptr || count == 0 || count > kMaxWaitObjects) return wait_failed;
  // Checked before any begin_wait(), so this return leaves no waiter registered.
  for (size_t i = 0; i < count; ++i) {
    if (objects[i] == nullptr) return wait_failed;
  }

  uint64_t tokens[kMaxWaitObjects];
  // Registered before the first try, so a pulse that comes between the try and the poll finds
  // these waiters already present.
  for (size_t i = 0; i < count; ++i) tokens[i] = objects[i]->begin_wait();

  const bool timed = timeout_ms != 0 && timeout_ms != kInfinite;
  uint32_t result = wait_timeout;
  // The clock starts after the first failed pass, so a wait that succeeds at once never reads it.
  bool armed = false;
  deadline_t deadline;
  bool stuck[kMaxWaitObjects] = {};
  int backoff_ms = 0;

  // Lowest index wins when several are signalled, and the scan stops there, so later objects keep
  // their signals.
  auto first_signalled = [&]() -> long {
    for (size_t i = 0; i < count; ++i) {
      if (objects[i]->try_acquire_waiting(tokens[i])) return static_cast<long>(i);
    }
    return -1;
  };

  for (;;) {
    long hit = first_signalled();
    if (hit >= 0) {
      result = wait_object_0 + static_cast<uint32_t>(hit);
      break;
    }
    if (timeout_ms == 0) break;
    if (timed && !armed) {
      deadline.start(timeout_ms);
      armed = true;
    }
    timespec left{};
    if (armed && !deadline.left(&left)) break;  // time-out

    pollfd pfds[kMaxWaitObjects + 1];
    size_t index_of[kMaxWaitObjects + 1];
    nfds_t n = 0;
    bool bad = false;
    for (size_t i = 0; i < count; ++i) {
      int fd = objects[i]->poll_fd();
      if (fd < 0) {
        bad = true;
        break;
      }
      if (stuck[i]) continue;
      // The mask is asked for anew on each round. index_of maps the poll slot back to the object,
      // as skipped objects make the two numberings differ.
      pfds[n] = pollfd{fd, poll_events_of(*objects[i]), 0};
      index_of[n++] = i;
    }
    if (bad) {
      result = wait_failed;
      break;
    }
    const nfds_t timer_slot = n;
    // The shorter of the time left and the back-off; none of either waits without limit.
    timespec limit{};
    const timespec* limit_p = nullptr;
    if (backoff_ms > 0) {
      limit.tv_sec = 0;
      limit.tv_nsec = static_cast<long>(backoff_ms) * 1000000L;
      limit_p = &limit;
    }
    bool limit_is_deadline = false;
    // On a tie the deadline is chosen, so that expiry ends the wait. With 400 microseconds left
    // and a 1 ms back-off, the limit is the 400 microseconds.
    if (armed && (!limit_p || left.tv_sec < limit.tv_sec ||
                  (left.tv_sec == limit.tv_sec && left.tv_nsec <= limit.tv_nsec))) {
      limit = left;
      limit_p = &limit;
      limit_is_deadline = true;
    }

    // A null limit blocks until a descriptor is ready. With all objects left out n is 0 and this
    // is a plain sleep for the back-off.
    int rc = ::ppoll(pfds, n, limit_p, nullptr);
    if (rc < 0) {
      // Back to the top, which tries the objects again and recomputes the time left, so signals do
      // not lengthen the wait.
      if (errno == EINTR) continue;
      result = wait_failed;
      break;
    }
    bool nval = false;
    for (nfds_t k = 0; k < n; ++k) {
      if (pfds[k].revents & POLLNVAL) nval = true;
    }
    if (nval) {
      result = wait_failed;
      break;
    }
    // Leaving a descriptor out lasts for one completed poll; after that its object is polled again
    // unless it is marked anew below.
    for (size_t i = 0; i < count; ++i) stuck[i] = false;

    // Tried before the time-out check, so a signal that arrives right at the deadline still wins.
    hit = first_signalled();
    if (hit >= 0) {
      result = wait_object_0 + static_cast<uint32_t>(hit);
      break;
    }
    // An expired back-off also gives rc 0, but it merely starts another round.
    if (rc == 0 && limit_is_deadline) break;  // time-out

    // Readable fds whose objects refused: either another waiter took the signal just now (the
    // fd is drained already) or the signal is owed to someone else (a pulse for the waiters
    // present before us). Leave those fds out of the next poll for a short, growing while.
    bool any_stuck = false;
    for (nfds_t k = 0; k < timer_slot; ++k) {
      if (pfds[k].revents != 0) {
        stuck[index_of[k]] = true;
        any_stuck = true;
      }
    }
    backoff_ms = any_stuck ? (backoff_ms == 0 ? 1 : std::min(backoff_ms * 2, kMaxBackoffMs)) : 0;
  }

  // Every begin_wait() is paired here, on success, time-out and failure alike.
  for (size_t i = 0; i < count; ++i) {
    objects[i]->end_wait(tokens[i], result == wait_object_0 + i);
  }
  return result;
}

}  // namespace plat::sync
