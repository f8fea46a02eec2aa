// The fixed points at which the wiring operations of one facade reach into another facade's
// handle (the second-video send handle's suite has its own, in veneer_video2_units.h). Each
// answers the engine object without a reference (it lives as long as the handle) and null when
// the handle has no such point, which the wiring operations answer with 0x80000001.
#pragma once

#include <cstdint>

#include "media/base/tqn_unknown.h"
#include "media/veneer/veneer.h"

namespace Veneer::detail {

// The mixer handle's input port stored under `key`.
Pelam::ITqnUnknown* MixerInputPort(VideoMixerHandle* mixer, uintptr_t key);

// The AS consumer of a view handle: its source node when it has one, else its view.
Pelam::ITqnUnknown* ViewASConsumer(CVeneer_ASView_Unit* view);

}  // namespace Veneer::detail
