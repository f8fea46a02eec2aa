// The second video family's receive channel facade: the handle owns its channel of the engine's
// second video session and the output tee behind it (channel -> [data grabber] -> output tee ->
// consumers), and forwards the channel's events and, while the data callback is on, its
// pictures to the family's observer with the channel id first.
#include "media/veneer/veneer_video2_units.h"

namespace Veneer {

using namespace detail;

// ---- The handle ----

void CVeneer_VideoRecvChannel2_Unit::Teardown() {
  ReleaseField(dataGrabber);
  ReleaseField(outputTee);
  ReleaseField(channel);
  channelId = 0;
}

HRESULT CVeneer_VideoRecvChannel2_Unit::RequestKeyFrame() {
  return Notify(shared, &VideoEngine2Observer::OnRecvEvent0, channelId);
}
HRESULT CVeneer_VideoRecvChannel2_Unit::OnFrameTime(uint32_t low, uint32_t high) {
  return Notify(shared, &VideoEngine2Observer::OnRecvEvent1, channelId, low, high);
}
HRESULT CVeneer_VideoRecvChannel2_Unit::OnDecoderText(const char* text, uint32_t length) {
  return Notify(shared, &VideoEngine2Observer::OnRecvEvent2, channelId, text, length);
}
// The rotation and the two values that accompany the picture are not the observer's.
HRESULT CVeneer_VideoRecvChannel2_Unit::OnVideoData(const uint8_t* data, uint32_t length,
                                                    const Pelam::VideoFormat* format, const Pelam::PelamRect* rect,
                                                    int32_t, uintptr_t, uintptr_t) {
  return Notify(shared, &VideoEngine2Observer::OnRecvFrame, channelId, data, length, format, rect);
}

// ---- The facade ----

// The channel is made with the handle as its observer and no frame allocator (the engine's);
// its pictures go to the output tee.
HRESULT CVeneer_VideoRecvChannel2::CreateRecvChannel2(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                                      uintptr_t v4, CVeneer_VideoRecvChannel2_Unit** handle) {
  Root* root = content;
  return CreateHandle(handle, static_cast<CVeneer_VideoSharedData2*>(this), [&](CVeneer_VideoRecvChannel2_Unit* unit) {
    if (session == nullptr) return kFail;
    auto* observer = static_cast<Pelam::IVideoRecvChannel2Observer_RealTime*>(unit);
    HRESULT hr = session->CreateRecvChannel(channelId, As<uint32_t>(v1), As<uint32_t>(v2), As<uint32_t>(v3),
                                            As<uint32_t>(v4), Word(observer), nullptr, &unit->channel);
    if (hr < 0) return hr;
    hr = root->CreateVideoTee(&unit->outputTee);
    if (hr < 0) return hr;
    if (unit->outputTee == nullptr) return kFail;
    unit->channelId = channelId;
    return root->ConnectVideo(unit->channel, unit->outputTee) ? kOk : kFail;
  });
}
HRESULT CVeneer_VideoRecvChannel2::DestroyRecvChannel2(CVeneer_VideoRecvChannel2_Unit* handle) {
  return DestroyHandle(handle);
}
HRESULT CVeneer_VideoRecvChannel2::SetDumpOption(CVeneer_VideoRecvChannel2_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return CallOptional(handle->channel, kNoInterface, &Pelam::IDumpInfo::SetDumpOption, v1);
}
HRESULT CVeneer_VideoRecvChannel2::ChannelOp6(CVeneer_VideoRecvChannel2_Unit* handle, uintptr_t v1, uintptr_t v2,
                                              uintptr_t v3) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IVideoRecvChannel2::ReceiveRtp, v1, v2, v3);
}
HRESULT CVeneer_VideoRecvChannel2::ChannelOp7(CVeneer_VideoRecvChannel2_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IVideoRecvChannel2::SetTimeBase, v1, v2);
}
HRESULT CVeneer_VideoRecvChannel2::ChannelOp8(CVeneer_VideoRecvChannel2_Unit* handle, uintptr_t v1, uintptr_t v2,
                                              uintptr_t v3, uintptr_t v4) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IVideoRecvChannel2::GetStats, v1, v2, v3, v4);
}

// On: a data grabber right behind the channel shows every picture to the handle (once; a
// second call keeps it). Off: the grabber leaves the chain.
HRESULT CVeneer_VideoRecvChannel2::SetDataCallback(CVeneer_VideoRecvChannel2_Unit* handle, bool on) {
  if (handle == nullptr) return kNull;
  Root* root = content;
  if (!on) {
    if (handle->dataGrabber != nullptr) {
      root->RemoveVideoNode(handle->channel, handle->dataGrabber);
      ReleaseField(handle->dataGrabber);
    }
    return kOk;
  }
  if (handle->dataGrabber != nullptr) return kOk;
  Pelam::ITqnUnknown* grabber = nullptr;
  const HRESULT hr =
      root->CreateVideoDataGrabber(static_cast<Pelam::IVideoDataCB_RealTime*>(handle), &grabber);
  if (hr < 0) return hr;
  if (grabber == nullptr) return kFail;
  if (!root->InsertVideoNode(handle->channel, grabber)) {
    grabber->Release();
    return kFail;
  }
  handle->dataGrabber = grabber;
  return kOk;
}

// The output goes to (or leaves) the send handle's channel.
HRESULT CVeneer_VideoRecvChannel2::ConnectToSend(CVeneer_VideoRecvChannel2_Unit* handle,
                                                 CVeneer_VideoSendChannel2_Unit* send) {
  if (handle == nullptr || send == nullptr) return kNull;
  return content->ConnectVideo(handle->outputTee, send->channel) ? kOk : kFail;
}
HRESULT CVeneer_VideoRecvChannel2::DisconnectFromSend(CVeneer_VideoRecvChannel2_Unit* handle,
                                                      CVeneer_VideoSendChannel2_Unit* send) {
  if (handle == nullptr || send == nullptr) return kNull;
  return content->DisconnectVideo(handle->outputTee, send->channel) ? kOk : kFail;
}

}  // namespace Veneer
