// Process-wide load-level monitors: per-frame measurements become a load level.
//
// The time monitor takes per-frame processing times (adjusted for the picture size against
// 640x360) and moves its level between 1 (overloaded) and 3 (idle), starting at 2; the size
// monitor takes per-frame sizes and moves between 0 (large frames) and 1, starting at 1 and
// starting over whenever the picture size changes. Each closed second gives an estimate; the
// level falls when 11 of the last 15 estimates lie below it (at most every 15 s) and rises when
// 23 of the last 25 lie above it (at most every 25 s). Time comes from ns_util::GetTimeUs, so the
// test clock drives the monitors. Updates are serialised per monitor; levels are read without a
// lock (atomically).
#pragma once

#include <cstdint>

namespace ns_util {

struct hvqLoadSize {
  int width;
  int height;
  int extraFrames;  // frames the measurement covers besides this one
};

struct hvqLoadMonitors;

// The process-wide pair (built at its first use, thread-safely).
hvqLoadMonitors* GlobalLoadMonitors();

// Starts both monitors of the process-wide pair over.
void InitLoadMonitors();
// Stream types 4 and 5 feed the size monitor (amount: the frame's size), every other type the
// time monitor (amount: microseconds). Null monitors: the process-wide pair.
void UpdateLoadMonitorByType(hvqLoadMonitors* monitors, int type, const hvqLoadSize& size,
                             int64_t amount);
// Types 4 and 5 read the size monitor, others the time monitor (of the process-wide pair).
void GetLoadLevelByType(int type, int* level);
// The size monitor's level.
void GetGlobalLoadLevel(int* level);
// The time monitor's level of the pair (null: the process-wide pair).
void GetLoadLevel(hvqLoadMonitors* monitors, int* level);

}  // namespace ns_util
