// The state machine of an event and of a semaphore, shared by the in-process event and the
// named objects. The state is plain data (it lives in shared memory for named objects); the
// caller holds the object's lock around every call. `Line` is the object's pollable signal: an
// eventfd or a FIFO with raise() (make the fd readable) and lower() (drain it), both idempotent.
// The invariant after every call: the line is raised exactly while some waiter could take the
// object.
#pragma once

#include <cstdint>
#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::sync::detail {

struct event_state {
  uint32_t manual;
  uint32_t signalled;
  uint32_t waiters;         // waits in progress (inside wait_any)
  uint32_t pulse_left;      // releases a pulse still owes to the waiters present at that pulse
  uint32_t pulse_eligible;  // waiters present at the last pulse that have not left yet
  uint32_t pad;
  uint64_t pulse_gen;       // a waiter whose token is below this was present at the last pulse
};

template <typename Line>
void event_sync_line(event_state& s, Line& line) {
  if (s.signalled || s.pulse_left > 0) {
    line.raise();
  } else {
    line.lower();
  }
}

inline void event_init(event_state& s, bool manual, bool initially_set) {
  s = event_state{};
  s.manual = manual ? 1 : 0;
  s.signalled = initially_set ? 1 : 0;
}

template <typename Line>
void event_set(event_state& s, Line& line) {
  s.signalled = 1;
  event_sync_line(s, line);
}

template <typename Line>
void event_reset(event_state& s, Line& line) {
  s.signalled = 0;
  s.pulse_left = 0;
  s.pulse_eligible = 0;
  event_sync_line(s, line);
}

// Releases the waiters present now (one of them for an auto-reset event) and leaves the event
// reset; with nobody waiting it only resets.
template <typename Line>
void event_pulse(event_state& s, Line& line) {
  s.signalled = 0;
  if (s.waiters == 0) {
    s.pulse_left = 0;
    s.pulse_eligible = 0;
  } else {
    ++s.pulse_gen;
    s.pulse_eligible = s.waiters;
    s.pulse_left = s.manual ? s.waiters : 1;
  }
  event_sync_line(s, line);
}

inline uint64_t event_begin_wait(event_state& s) {
  ++s.waiters;
  return s.pulse_gen;
}

// waiting: the caller is inside a wait that began with `token`.
template <typename Line>
bool event_try_acquire(event_state& s, Line& line, bool waiting, uint64_t token) {
  bool got = false;
  if (s.signalled) {
    if (!s.manual) s.signalled = 0;
    got = true;
  } else if (waiting && s.pulse_left > 0 && token < s.pulse_gen) {
    --s.pulse_left;
    got = true;
  }
  if (got) event_sync_line(s, line);
  return got;
}

template <typename Line>
void event_end_wait(event_state& s, Line& line, uint64_t token) {
  if (s.waiters > 0) --s.waiters;
  if (token < s.pulse_gen && s.pulse_eligible > 0) {
    --s.pulse_eligible;
    // Releases owed to waiters that left another way (time-out, other object) lapse.
    if (s.pulse_left > s.pulse_eligible) s.pulse_left = s.pulse_eligible;
  }
  event_sync_line(s, line);
}

struct semaphore_state {
  int64_t count;
  int64_t maximum;
};

template <typename Line>
bool semaphore_try_acquire(semaphore_state& s, Line& line) {
  if (s.count <= 0) return false;
  --s.count;
  if (s.count == 0) line.lower();
  return true;
}

template <typename Line>
bool semaphore_release(semaphore_state& s, Line& line, int64_t n, int64_t* previous) {
  if (n < 1 || n > s.maximum - s.count) return false;
  if (previous) *previous = s.count;
  s.count += n;
  line.raise();
  return true;
}

}  // namespace plat::sync::detail

PLAT_API_END
