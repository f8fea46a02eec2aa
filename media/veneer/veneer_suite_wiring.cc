// The capture facade's wiring into the second video family's suite and the WCL video send
// channel: a mixer, an engine producer or a capture handle's output feeds the suite's input (the
// suite's layout flags are cleared after it was connected), a capture handle's output feeds a
// WCL video send channel.
#include "media/veneer/veneer_capture_units.h"
#include "media/veneer/veneer_video2_units.h"

namespace Veneer {

using namespace detail;

namespace {

// A producer into the suite's input; the suite's flags cleared once it feeds it.
HRESULT ConnectProducerToSuite(ITqnUnknown* producer, CVeneer_VideoSendChannel2_Unit* send) {
  if (producer == nullptr || send == nullptr) return kNull;
  const HRESULT hr = ConnectToSuitInput(producer, SuiteInput(send));
  if (hr < 0) return hr;
  return ClearSuiteFlags(send);
}

HRESULT DisconnectProducerFromSuite(ITqnUnknown* producer, CVeneer_VideoSendChannel2_Unit* send) {
  if (producer == nullptr || send == nullptr) return kNull;
  return DisconnectFromSuitInput(producer, SuiteInput(send));
}

ITqnUnknown* MixerOf(VideoMixerHandle* mixer) { return mixer != nullptr ? mixer->mixer : nullptr; }

}  // namespace

HRESULT CVeneer_VideoCapture::ConnectMixerToSuit(VideoMixerHandle* mixer, CVeneer_VideoSendChannel2_Unit* send) {
  return ConnectProducerToSuite(MixerOf(mixer), send);
}
HRESULT CVeneer_VideoCapture::ConnectSourceToSuit(Pelam::ITqnUnknown* producer, CVeneer_VideoSendChannel2_Unit* send) {
  return ConnectProducerToSuite(producer, send);
}
HRESULT CVeneer_VideoCapture::ConnectSourceToSuit2(Pelam::ITqnUnknown* producer,
                                                   CVeneer_VideoSendChannel2_Unit* send) {
  return ConnectProducerToSuite(producer, send);
}
HRESULT CVeneer_VideoCapture::ConnectToWCLSend(CVeneer_VideoCapture_Unit* handle,
                                               CVeneer_WCLVideoSendChannel_Unit* send) {
  if (handle == nullptr || send == nullptr) return kNull;
  return content->ConnectVideo(handle->outputTee, send->channel) ? kOk : kFail;
}
HRESULT CVeneer_VideoCapture::DisconnectMixerFromSuit(VideoMixerHandle* mixer, CVeneer_VideoSendChannel2_Unit* send) {
  return DisconnectProducerFromSuite(MixerOf(mixer), send);
}
HRESULT CVeneer_VideoCapture::DisconnectSourceFromSuit(Pelam::ITqnUnknown* producer,
                                                       CVeneer_VideoSendChannel2_Unit* send) {
  return DisconnectProducerFromSuite(producer, send);
}
HRESULT CVeneer_VideoCapture::DisconnectSourceFromSuit2(Pelam::ITqnUnknown* producer,
                                                        CVeneer_VideoSendChannel2_Unit* send) {
  return DisconnectProducerFromSuite(producer, send);
}
HRESULT CVeneer_VideoCapture::DisconnectFromWCLSend(CVeneer_VideoCapture_Unit* handle,
                                                    CVeneer_WCLVideoSendChannel_Unit* send) {
  if (handle == nullptr || send == nullptr) return kNull;
  return content->DisconnectVideo(handle->outputTee, send->channel) ? kOk : kFail;
}

}  // namespace Veneer
