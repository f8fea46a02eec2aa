// Result codes of tqn functions. 0 is success; every other value names one kind of failure and
// callers branch on the numbers, so they never change. No tqn operation throws.
#pragma once

namespace tqn::rc {

constexpr int ok = 0;
constexpr int invalid = 2;          // invalid argument, or the target is not running
constexpr int full = 3;             // a queue refused the message; not enough room
constexpr int running = 4;          // already running
constexpr int not_found = 5;
constexpr int missing = 6;          // missing object or no lower socket
constexpr int empty = 7;            // queue empty
constexpr int no_room = 8;          // not enough data or room
constexpr int not_init = 9;         // not initialised, not running or not scheduled
constexpr int present = 10;         // already present
constexpr int would_block = 11;     // would block; a chain ran out before the count
constexpr int wrong_state = 12;     // wrong state or wrong thread; refused by a flag
constexpr int stopped = 13;         // thread or socket stopped
constexpr int nothing_parked = 15;
constexpr int timeout = 16;         // time-out, or a lock is busy
constexpr int pending = 17;
constexpr int too_long = 24;        // source longer than allowed
constexpr int abandoned = 26;
constexpr int release_refused = 34; // a semaphore release refused
constexpr int resolve_failed = 504;
constexpr int failed = 999;         // not supported or failed

}  // namespace tqn::rc
