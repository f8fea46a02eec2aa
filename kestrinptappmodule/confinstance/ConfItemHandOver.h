// What the conference-instance manager takes from its caller. A join takes the caller's
// meeting item with the call: on success the item travels with the launch parameters to the
// meeting (and is released when the meeting lets them go); on a failure the manager releases
// it, except the failure reason kConfJoinItemKept (the manager has no sink yet), which leaves
// the item with the caller to release. A start takes its invitation record whatever the
// result. After either call the caller never uses the item or the record again.
#pragma once

#include <cstdint>

// The one failure reason of a join that leaves the meeting item with the caller.
inline constexpr int32_t kConfJoinItemKept = 5;
