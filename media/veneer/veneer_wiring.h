// The fixed points at which the wiring operations of one facade reach into another facade's
// handle. Each answers the engine object without a reference (it lives as long as the handle)
// and null when the handle has no such point, which the wiring operations answer with
// 0x80000001.
#pragma once

#include <cstdint>

#include "media/base/tqn_unknown.h"
#include "media/veneer/veneer.h"

namespace Veneer::detail {

// The second-video send handle's H.323 suite: the video input where sources connect, the AS
// input of its AS path, and the input port of the port record stored under `key`.
Pelam::ITqnUnknown* SuiteVideoInput(CVeneer_VideoSendChannel2_Unit* send);
Pelam::ITqnUnknown* SuiteASInput(CVeneer_VideoSendChannel2_Unit* send);
Pelam::ITqnUnknown* SuitePortInput(CVeneer_VideoSendChannel2_Unit* send, uintptr_t key);
// A producer was connected to the suite's video input: both layout flags go to 0 as the send
// facade's operations 9 and 10 set them.
void ClearSuiteLayoutFlags(CVeneer_VideoSendChannel2_Unit* send);
// Switches the suite to the AS content or back (the suite's SetASContent).
Pelam::HRESULT SetSuiteASContent(CVeneer_VideoSendChannel2_Unit* send, bool on);

// The mixer handle's input port stored under `key`.
Pelam::ITqnUnknown* MixerInputPort(VideoMixerHandle* mixer, uintptr_t key);

// The AS consumer of a view handle: its source node when it has one, else its view.
Pelam::ITqnUnknown* ViewASConsumer(CVeneer_ASView_Unit* view);

}  // namespace Veneer::detail
