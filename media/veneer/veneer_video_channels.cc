// The video family's channel facades: each handle owns one channel of the engine's video session,
// remembers the application's channel id and forwards the channel's events to the family's
// observer with that id first.
#include "media/veneer/veneer_units.h"

namespace Veneer {

using namespace detail;

namespace {

// The observer's values are a 32-bit build's words: a 64-bit engine value goes as its low word,
// then its high word.
uintptr_t Low(uint64_t value) { return static_cast<uint32_t>(value); }
uintptr_t High(uint64_t value) { return static_cast<uint32_t>(value >> 32); }

}  // namespace

// ---- The parse channel's handle ----

void CVeneer_VideoParseChannel_Unit::Teardown() {
  ReleaseField(channel);
  channelId = 0;
}

HRESULT CVeneer_VideoParseChannel_Unit::RequestRecovery(const uint8_t* message, uint32_t length) {
  return Notify(shared, &VideoEngineObserver::OnParseEvent0, channelId, message, length);
}
HRESULT CVeneer_VideoParseChannel_Unit::GetOutputSize(uint8_t mode, const uint8_t* input, uint32_t length,
                                                      uint32_t* outLength) {
  return Notify(shared, &VideoEngineObserver::OnParseMeasure, channelId, mode, input, length, outLength);
}
HRESULT CVeneer_VideoParseChannel_Unit::Transform(uint8_t mode, const uint8_t* input, uint32_t length,
                                                  uint8_t* output, uint32_t* outLength) {
  return Notify(shared, &VideoEngineObserver::OnParseDecrypt, channelId, mode, input, length, output, outLength);
}
HRESULT CVeneer_VideoParseChannel_Unit::OnBitstream(const uint8_t* data, uint32_t length, uint32_t rotation,
                                                    uint64_t delay, uint8_t senderKnown, uint64_t senderTime,
                                                    const Pelam::BitstreamFrameInfo* info) {
  return Notify(shared, &VideoEngineObserver::OnParseBitstream, channelId, data, length, rotation, Low(delay),
                High(delay), senderKnown, Low(senderTime), High(senderTime), info);
}

// ---- The parse channel ----

// The session makes the channel with the handle as its observer; the channel then takes the
// handle's decryption filter, and a refusal ends the creation.
HRESULT CVeneer_VideoParseChannel::CreateParseChannel(uint32_t channelId, uintptr_t v1,
                                                      CVeneer_VideoParseChannel_Unit** handle) {
  return CreateHandle(handle, static_cast<CVeneer_VideoSharedData*>(this), [&](CVeneer_VideoParseChannel_Unit* unit) {
    if (session == nullptr) return kFail;
    auto* observer = static_cast<Pelam::IVideoParseChannelObserver_RealTime*>(unit);
    const HRESULT hr = session->CreateParseChannel(channelId, As<uint32_t>(v1), Word(observer), &unit->channel);
    if (hr < 0) return hr;
    unit->channelId = channelId;
    return unit->channel->SetEncryptionFilter(static_cast<Pelam::IBitstreamEncryptionFilter*>(unit));
  });
}
HRESULT CVeneer_VideoParseChannel::DestroyParseChannel(CVeneer_VideoParseChannel_Unit* handle) {
  return DestroyHandle(handle);
}
HRESULT CVeneer_VideoParseChannel::SetDumpOption(CVeneer_VideoParseChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return CallOptional(handle->channel, kNoInterface, &Pelam::IDumpInfo::SetDumpOption, v1);
}
HRESULT CVeneer_VideoParseChannel::SetBitstreamObserver(CVeneer_VideoParseChannel_Unit* handle, bool on) {
  if (handle == nullptr) return kNull;
  Pelam::IBitstreamObserver_RealTime* observer = on ? handle : nullptr;
  return handle->channel->SetBitstreamObserver(observer);
}
HRESULT CVeneer_VideoParseChannel::ChannelOp3(CVeneer_VideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IVideoParseChannel::ReceiveRtp, v1, v2);
}
HRESULT CVeneer_VideoParseChannel::ChannelOp4(CVeneer_VideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IVideoParseChannel::SetTimingParams, v1, v2);
}
HRESULT CVeneer_VideoParseChannel::ChannelOp7(CVeneer_VideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IVideoParseChannel::SetFec, v1, v2);
}
HRESULT CVeneer_VideoParseChannel::ChannelOp8(CVeneer_VideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IVideoParseChannel::GetFec, v1, v2);
}
// The engine's slot takes no values: the facade's three are dropped.
HRESULT CVeneer_VideoParseChannel::ChannelOp9(CVeneer_VideoParseChannel_Unit* handle, uintptr_t, uintptr_t,
                                              uintptr_t) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IVideoParseChannel::NotImplemented);
}
HRESULT CVeneer_VideoParseChannel::ChannelOp10(CVeneer_VideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IVideoParseChannel::GetLastFrameTime, v1, v2);
}
HRESULT CVeneer_VideoParseChannel::ChannelOp11(CVeneer_VideoParseChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IVideoParseChannel::GetStats, v1);
}
HRESULT CVeneer_VideoParseChannel::ChannelOp12(CVeneer_VideoParseChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IVideoParseChannel::EnableKeyFrameWatchdog, v1);
}
HRESULT CVeneer_VideoParseChannel::ChannelOp13(CVeneer_VideoParseChannel_Unit* handle) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IVideoParseChannel::RequestKeyFrame);
}

}  // namespace Veneer
