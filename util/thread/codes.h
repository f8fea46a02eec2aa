// Result codes of the tqn threading core. Every operation answers with one of these; none
// throws.
#pragma once

namespace tqn::rc {

constexpr int ok = 0;
constexpr int invalid = 2;         // invalid argument, or the target is not running
constexpr int full = 3;            // a queue refused the message
constexpr int running = 4;         // already running
constexpr int not_found = 5;
constexpr int missing = 6;         // missing object
constexpr int empty = 7;           // queue empty
constexpr int no_room = 8;         // not enough data or room
constexpr int not_init = 9;        // not initialised, not running or not scheduled
constexpr int present = 10;        // already present
constexpr int would_block = 11;
constexpr int wrong_state = 12;    // wrong state or wrong thread
constexpr int stopped = 13;        // thread stopped
constexpr int nothing_parked = 15;
constexpr int timeout = 16;
constexpr int pending = 17;
constexpr int abandoned = 26;
constexpr int failed = 999;

}  // namespace tqn::rc
