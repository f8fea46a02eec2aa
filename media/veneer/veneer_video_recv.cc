// The video receive channel facade: the handle owns the channel of the engine's video session
// and its receive chain (channel, input tee, the two middle nodes, output tee), pauses the chain
// at the channel, hangs a data grabber on the input tee on demand and wires its output tee to
// other facades' consumers.
#include "media/veneer/veneer_capture_units.h"
#include "media/veneer/veneer_channel_units.h"
#include "media/veneer/veneer_video2_units.h"
#include "media/veneer/veneer_wiring.h"

namespace Veneer {

using namespace detail;
using Pelam::ITqnUnknown;

namespace {

int32_t NormalisedRotation(int32_t rotation) {
  return rotation == 90 || rotation == 180 || rotation == 270 ? rotation : 0;
}


}  // namespace

// ---- The handle ----

void CVeneer_VideoRecvChannel_Unit::Teardown() {
  ReleaseField(channel);
  ReleaseField(outputTee);
  ReleaseField(inputTee);
  ReleaseField(dataGrabber);
  channelId = 0;
}

HRESULT CVeneer_VideoRecvChannel_Unit::RequestRecovery(const uint8_t* message, uint32_t length) {
  return Notify(shared, &VideoEngineObserver::OnRecvEvent0, channelId, message, length);
}
HRESULT CVeneer_VideoRecvChannel_Unit::OnFrameTime(uint32_t low, uint32_t high) {
  return Notify(shared, &VideoEngineObserver::OnRecvEvent1, channelId, low, high);
}
HRESULT CVeneer_VideoRecvChannel_Unit::OnDecoderText(const char* text, uint32_t length) {
  return Notify(shared, &VideoEngineObserver::OnRecvEvent2, channelId, text, length);
}
HRESULT CVeneer_VideoRecvChannel_Unit::GetOutputSize(uint8_t mode, const uint8_t* input, uint32_t length,
                                                     uint32_t* outLength) {
  return Notify(shared, &VideoEngineObserver::OnRecvMeasure, channelId, mode, input, length, outLength);
}
HRESULT CVeneer_VideoRecvChannel_Unit::Transform(uint8_t mode, const uint8_t* input, uint32_t length, uint8_t* output,
                                                 uint32_t* outLength) {
  return Notify(shared, &VideoEngineObserver::OnRecvDecrypt, channelId, mode, input, length, output, outLength);
}
HRESULT CVeneer_VideoRecvChannel_Unit::OnBitstream(const uint8_t* data, uint32_t length, uint32_t rotation,
                                                   uint64_t delay, uint8_t senderKnown, uint64_t senderTime,
                                                   const Pelam::BitstreamFrameInfo* info) {
  return Notify(shared, &VideoEngineObserver::OnRecvBitstream, channelId, data, length, rotation, WordLow(delay),
                WordHigh(delay), senderKnown, WordLow(senderTime), WordHigh(senderTime), info);
}
HRESULT CVeneer_VideoRecvChannel_Unit::OnVideoData(const uint8_t* data, uint32_t length,
                                                   const Pelam::VideoFormat* format, const Pelam::PelamRect* rect,
                                                   int32_t rotation, uintptr_t, uintptr_t) {
  return Notify(shared, &VideoEngineObserver::OnRecvFrame, channelId, data, length, format, rect,
                NormalisedRotation(rotation));
}

// ---- The facade ----

// The session makes the channel with the handle as its observer; the channel takes the handle's
// decryption filter; then the chain is made and connected. The middle nodes are let go once
// connected: the connections keep them.
HRESULT CVeneer_VideoRecvChannel::CreateRecvChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2,
                                                    CVeneer_VideoRecvChannel_Unit** handle) {
  return CreateHandle(handle, static_cast<CVeneer_VideoSharedData*>(this), [&](CVeneer_VideoRecvChannel_Unit* unit) {
    if (session == nullptr) return kFail;
    auto* observer = static_cast<Pelam::IVideoRecvChannelObserver_RealTime*>(unit);
    HRESULT hr = session->CreateRecvChannel(channelId, As<uint32_t>(v1), As<uint32_t>(v2), Word(observer), nullptr,
                                            &unit->channel);
    if (hr < 0) return hr;
    unit->channelId = channelId;
    hr = unit->channel->SetEncryptionFilter(static_cast<Pelam::IBitstreamEncryptionFilter*>(unit));
    if (hr < 0) return hr;
    ITqnUnknown* nodeA = nullptr;
    ITqnUnknown* nodeB = nullptr;
    hr = MakeNode(unit->inputTee, [&](ITqnUnknown** out) { return content->CreateVideoTee(out); });
    if (hr >= 0) hr = MakeNode(nodeA, [&](ITqnUnknown** out) { return content->CreateRecvNodeA(nullptr, out); });
    if (hr >= 0) hr = MakeNode(nodeB, [&](ITqnUnknown** out) { return content->CreateRecvNodeB(nullptr, out); });
    if (hr >= 0) hr = MakeNode(unit->outputTee, [&](ITqnUnknown** out) { return content->CreateVideoTee(out); });
    if (hr >= 0) {
      content->ConnectVideo(unit->channel, unit->inputTee);
      content->ConnectVideo(unit->inputTee, nodeA);
      content->ConnectVideo(nodeA, nodeB);
      content->ConnectVideo(nodeB, unit->outputTee);
    }
    ReleaseField(nodeA);
    ReleaseField(nodeB);
    return hr;
  });
}
HRESULT CVeneer_VideoRecvChannel::DestroyRecvChannel(CVeneer_VideoRecvChannel_Unit* handle) {
  return DestroyHandle(handle);
}
HRESULT CVeneer_VideoRecvChannel::SetDumpOption(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return CallOptional(handle->channel, kNoInterface, &Pelam::IDumpInfo::SetDumpOption, v1);
}
HRESULT CVeneer_VideoRecvChannel::SetBitstreamObserver(CVeneer_VideoRecvChannel_Unit* handle, bool on) {
  if (handle == nullptr) return kNull;
  Pelam::IBitstreamObserver_RealTime* observer = on ? handle : nullptr;
  return handle->channel->SetBitstreamObserver(observer);
}

#define VENEER_RECV_OP(Op, Params, Slot, ...)                                     \
  HRESULT CVeneer_VideoRecvChannel::Op Params {                                   \
    if (handle == nullptr) return kNull;                                          \
    return Call(handle->channel, &Pelam::IVideoRecvChannel::Slot, ##__VA_ARGS__); \
  }
VENEER_RECV_OP(ChannelOp6, (CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3),
               ReceiveRtp, v1, v2, v3)
VENEER_RECV_OP(ChannelOp7, (CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2), SetTimingParams, v1,
               v2)
VENEER_RECV_OP(ChannelOp10, (CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2), SetFec, v1, v2)
VENEER_RECV_OP(ChannelOp11, (CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2), GetFec, v1, v2)
// The engine's slot takes no values: the facade's three are dropped.
VENEER_RECV_OP(ChannelOp12, (CVeneer_VideoRecvChannel_Unit* handle, uintptr_t, uintptr_t, uintptr_t), NotImplemented)
VENEER_RECV_OP(ChannelOp13, (CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2), GetLastFrameTime, v1,
               v2)
VENEER_RECV_OP(ChannelOp14, (CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1), GetStats, v1)
VENEER_RECV_OP(ChannelOp15, (CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1), SetHardwareDecode, v1)
VENEER_RECV_OP(ChannelOp16, (CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1), EnableKeyFrameWatchdog, v1)
VENEER_RECV_OP(ChannelOp17, (CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1), GetConfigWord, v1)
VENEER_RECV_OP(ChannelOp18, (CVeneer_VideoRecvChannel_Unit* handle), RequestKeyFrame)
VENEER_RECV_OP(ChannelOp19, (CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1), SetQualityLevel, v1)
VENEER_RECV_OP(ChannelOp20, (CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1), GetQuality, v1)
VENEER_RECV_OP(ChannelOp21, (CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1), GetCodecStats, v1)
VENEER_RECV_OP(ChannelOp22, (CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2), SkipUntil, v1, v2)
VENEER_RECV_OP(ChannelOp23, (CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1), SummarizeCodecInfo, v1)
VENEER_RECV_OP(ChannelOp24, (CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1), SetSwitchA, v1)
VENEER_RECV_OP(ChannelOp25, (CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1), SetSwitchB, v1)
#undef VENEER_RECV_OP

// ---- Wiring: the output tee to other facades' consumers ----

Pelam::ITqnUnknown* detail::MixerInputPort(VideoMixerHandle* mixer, uintptr_t key) {
  if (mixer == nullptr) return nullptr;
  auto it = mixer->ports.find(static_cast<uint32_t>(key));
  return it == mixer->ports.end() || it->second == nullptr ? nullptr : it->second->port;
}

HRESULT CVeneer_VideoRecvChannel::ConnectToSuitPort(CVeneer_VideoRecvChannel_Unit* handle,
                                                    CVeneer_VideoSendChannel2_Unit* send, uintptr_t key) {
  if (handle == nullptr || send == nullptr) return kNull;
  ITqnUnknown* port = SuitePort(send, key);
  if (port == nullptr) return kFail;
  return Wired(content->ConnectVideo(handle->outputTee, port));
}
HRESULT CVeneer_VideoRecvChannel::DisconnectFromSuitPort(CVeneer_VideoRecvChannel_Unit* handle,
                                                         CVeneer_VideoSendChannel2_Unit* send, uintptr_t key) {
  if (handle == nullptr || send == nullptr) return kNull;
  ITqnUnknown* port = SuitePort(send, key);
  if (port == nullptr) return kFail;
  return Wired(content->DisconnectVideo(handle->outputTee, port));
}
HRESULT CVeneer_VideoRecvChannel::ConnectToMixerInput(CVeneer_VideoRecvChannel_Unit* handle, VideoMixerHandle* mixer,
                                                      uintptr_t key) {
  if (handle == nullptr || mixer == nullptr) return kNull;
  ITqnUnknown* port = MixerInputPort(mixer, key);
  if (port == nullptr) return kFail;
  return Wired(content->ConnectVideo(handle->outputTee, port));
}
HRESULT CVeneer_VideoRecvChannel::DisconnectFromMixerInput(CVeneer_VideoRecvChannel_Unit* handle,
                                                           VideoMixerHandle* mixer, uintptr_t key) {
  if (handle == nullptr || mixer == nullptr) return kNull;
  ITqnUnknown* port = MixerInputPort(mixer, key);
  if (port == nullptr) return kFail;
  return Wired(content->DisconnectVideo(handle->outputTee, port));
}
// A source on the suite's video input stands for the picture: the layout flags go to 0.
HRESULT CVeneer_VideoRecvChannel::ConnectToSuit(CVeneer_VideoRecvChannel_Unit* handle,
                                                CVeneer_VideoSendChannel2_Unit* send) {
  if (handle == nullptr || send == nullptr) return kNull;
  ITqnUnknown* input = SuiteInput(send);
  if (input == nullptr || !content->ConnectVideo(handle->outputTee, input)) return kFail;
  ClearSuiteFlags(send);
  return kOk;
}
HRESULT CVeneer_VideoRecvChannel::DisconnectFromSuit(CVeneer_VideoRecvChannel_Unit* handle,
                                                     CVeneer_VideoSendChannel2_Unit* send) {
  if (handle == nullptr || send == nullptr) return kNull;
  ITqnUnknown* input = SuiteInput(send);
  if (input == nullptr || !content->IsVideoConnected(handle->outputTee, input)) return kFail;
  return Wired(content->DisconnectVideo(handle->outputTee, input));
}
HRESULT CVeneer_VideoRecvChannel::ConnectToConsumer(CVeneer_VideoRecvChannel_Unit* handle, ITqnUnknown* consumer) {
  if (handle == nullptr || consumer == nullptr) return kNull;
  return Wired(content->ConnectVideo(handle->outputTee, consumer));
}
HRESULT CVeneer_VideoRecvChannel::ConnectToConsumer2(CVeneer_VideoRecvChannel_Unit* handle, ITqnUnknown* consumer) {
  return ConnectToConsumer(handle, consumer);
}
HRESULT CVeneer_VideoRecvChannel::DisconnectFromConsumer(CVeneer_VideoRecvChannel_Unit* handle,
                                                         ITqnUnknown* consumer) {
  if (handle == nullptr || consumer == nullptr) return kNull;
  return Wired(content->DisconnectVideo(handle->outputTee, consumer));
}
HRESULT CVeneer_VideoRecvChannel::DisconnectFromConsumer2(CVeneer_VideoRecvChannel_Unit* handle,
                                                          ITqnUnknown* consumer) {
  return DisconnectFromConsumer(handle, consumer);
}
HRESULT CVeneer_VideoRecvChannel::ConnectToSend(CVeneer_VideoRecvChannel_Unit* handle,
                                                CVeneer_VideoSendChannel_Unit* send) {
  if (handle == nullptr || send == nullptr) return kNull;
  return Wired(content->ConnectVideo(handle->outputTee, send->channel));
}
HRESULT CVeneer_VideoRecvChannel::DisconnectFromSend(CVeneer_VideoRecvChannel_Unit* handle,
                                                     CVeneer_VideoSendChannel_Unit* send) {
  if (handle == nullptr || send == nullptr) return kNull;
  return Wired(content->DisconnectVideo(handle->outputTee, send->channel));
}

// ---- Pause and data callback ----

// Frames stop at the channel while paused; the rest of the chain stays as it is.
HRESULT CVeneer_VideoRecvChannel::SetPaused(CVeneer_VideoRecvChannel_Unit* handle, bool on) {
  if (handle == nullptr) return kNull;
  const bool connected = content->IsVideoConnected(handle->channel, handle->inputTee);
  if (on && connected) content->DisconnectVideo(handle->channel, handle->inputTee);
  if (!on && !connected) content->ConnectVideo(handle->channel, handle->inputTee);
  return kOk;
}

HRESULT CVeneer_VideoRecvChannel::SetDataCallback(CVeneer_VideoRecvChannel_Unit* handle, bool on) {
  if (handle == nullptr) return kNull;
  if (on) {
    if (handle->dataGrabber == nullptr) {
      auto* callback = static_cast<Pelam::IVideoDataCB_RealTime*>(handle);
      const HRESULT hr =
          MakeNode(handle->dataGrabber, [&](ITqnUnknown** out) { return content->CreateVideoDataGrabber(callback, out); });
      if (hr < 0) return hr;
      content->ConnectVideo(handle->inputTee, handle->dataGrabber);
    }
  } else if (handle->dataGrabber != nullptr) {
    content->DisconnectVideo(handle->inputTee, handle->dataGrabber);
    ReleaseField(handle->dataGrabber);
  }
  return kOk;
}

}  // namespace Veneer
