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
// The shift comes before the cast, so 0x0000000500000007 gives 5 here and 7 from Low. Both results
// fit in 32 bits even where uintptr_t is wider, and (High << 32) | Low restores the value.
uintptr_t High(uint64_t value) { return static_cast<uint32_t>(value >> 32); }

}  // namespace

// ---- The send channel's handle ----

void CVeneer_VideoSendChannel_Unit::Teardown() {
  // ReleaseField sets the field to null before it calls Release, so a second Teardown finds
  // nothing to release.
  ReleaseField(channel);
  // Cleared after the release: a callback that arrives while Release runs still carries the
  // application's id.
  channelId = 0;
}

// The engine's event returns nothing, so the observer's result from Notify is dropped. The text
// goes on as pointer and length, without a copy and without relying on a terminating zero.
void CVeneer_VideoSendChannel_Unit::OnEncoderEvent(const char* text, int32_t length) {
  Notify(shared, &VideoEngineObserver::OnSendEvent0, channelId, text, length);
}
// The encryption filter's size question, answered by the observer through outLength. Notify
// returns the observer's result unchanged; with no observer set it returns 0 and outLength is not
// written here.
HRESULT CVeneer_VideoSendChannel_Unit::Measure(uint8_t mode, const uint8_t* input, uint32_t length,
                                               uint32_t* outLength) {
  return Notify(shared, &VideoEngineObserver::OnSendMeasure, channelId, mode, input, length, outLength);
}
// Input and output are the caller's own buffers, passed through without a copy, so the observer
// writes its result straight into output and the byte count into outLength. As with Measure,
// nothing is written here when no observer is set.
HRESULT CVeneer_VideoSendChannel_Unit::Encrypt(uint8_t mode, const uint8_t* input, uint32_t length, uint8_t* output,
                                               uint32_t* outLength) {
  return Notify(shared, &VideoEngineObserver::OnSendEncrypt, channelId, mode, input, length, output, outLength);
}
// The seven engine values reach the observer as ten: the channel id is added, and delay and
// senderTime are split into two words each. Notify expands the values together with the observer
// operation's parameters, so a change to either list that leaves the counts unequal does not
// compile.
HRESULT CVeneer_VideoSendChannel_Unit::OnBitstream(const uint8_t* data, uint32_t length, uint32_t rotation,
                                                   uint64_t delay, uint8_t senderKnown, uint64_t senderTime,
                                                   const Pelam::BitstreamFrameInfo* info) {
  return Notify(shared, &VideoEngineObserver::OnSendBitstream, channelId, data, length, rotation, Low(delay),
                High(delay), senderKnown, Low(senderTime), High(senderTime), info);
}

// ---- The send channel ----

HRESULT CVeneer_VideoSendChannel::CreateSendChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2,
                                                    CVeneer_VideoSendChannel_Unit** handle) {
  // The facade hands itself over as its shared-data base, the type whose observer field Notify
  // reads on each callback. The lambda does the engine part of the creation and reports it as a
  // result code, negative for failure.
  return CreateHandle(handle, static_cast<CVeneer_VideoSharedData*>(this), [&](CVeneer_VideoSendChannel_Unit* unit) {
    // Without a session there is nothing to make a channel from; the creation ends with 0x80000001
    // before the engine is called.
    if (session == nullptr) return kFail;
    // The cast must come before Word. The handle has several interface bases, each possibly at its
    // own address, and once the pointer is an integer no conversion can adjust it. The engine
    // therefore has to get the address of exactly this interface.
    auto* events = static_cast<Pelam::IVideoSendEventSink*>(unit);
    // v1 and v2 are cut to 32 bits by As, so 0x100000002 would arrive as 2. The channel is written
    // directly into the handle's field, where Teardown finds it for release.
    const HRESULT hr =
        session->CreateSendChannel(channelId, As<uint32_t>(v1), As<uint32_t>(v2), Word(events), &unit->channel);
    // Only negative codes count as failure and are returned unchanged; zero and positive ones
    // continue.
    if (hr < 0) return hr;
    // The same id the session was given; every callback of the handle sends it to the observer as
    // the first value.
    unit->channelId = channelId;
    // A positive success code of the session is not passed on: a finished creation reports 0.
    return kOk;
  });
}
HRESULT CVeneer_VideoSendChannel::DestroySendChannel(CVeneer_VideoSendChannel_Unit* handle) {
  return DestroyHandle(handle);
}
HRESULT CVeneer_VideoSendChannel::SetDumpOption(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  // The dump operation sits on an interface the channel may lack, so it is asked for on each call
  // and released again afterwards. A channel without it gives 0x80000004, which the caller can
  // tell from the 0x80000003 of a null handle.
  return CallOptional(handle->channel, kNoInterface, &Pelam::IDumpInfo::SetDumpOption, v1);
}
// Mode 0 takes the filter away; any other mode gives the channel the handle's.
HRESULT CVeneer_VideoSendChannel::SetEncryption(CVeneer_VideoSendChannel_Unit* handle, uintptr_t mode) {
  // The check has to precede any use of handle->channel; the forwarding operations that follow
  // open with the same one. It covers the handle only, not the channel field inside it.
  if (handle == nullptr) return kNull;
  // The handle itself is the filter: the conversion picks its filter interface, and the channel's
  // calls on it arrive in Measure and Encrypt, which ask the observer.
  Pelam::IBitstreamEncryptionFilter* filter = mode != 0 ? handle : nullptr;
  return handle->channel->SetEncryption(As<uint32_t>(mode), filter);
}
HRESULT CVeneer_VideoSendChannel::SetBitstreamObserver(CVeneer_VideoSendChannel_Unit* handle, bool on) {
  if (handle == nullptr) return kNull;
  // On passes the handle, whose OnBitstream forwards to the observer; off passes null, which
  // replaces the handle in the channel.
  Pelam::IBitstreamObserver_RealTime* observer = on ? handle : nullptr;
  return handle->channel->SetBitstreamObserver(observer);
}
HRESULT CVeneer_VideoSendChannel::ChannelOp4(CVeneer_VideoSendChannel_Unit* handle) {
  if (handle == nullptr) return kNull;
  // The facade's operation numbers are its own; the member pointer alone decides which engine
  // operation runs. Lock takes no values, and Call's count check holds with zero on both sides.
  return Call(handle->channel, &Pelam::IVideoSendChannel::Lock);
}
HRESULT CVeneer_VideoSendChannel::ChannelOp5(CVeneer_VideoSendChannel_Unit* handle) {
  if (handle == nullptr) return kNull;
  // The counterpart of ChannelOp4. The facade keeps no count of locks, so pairing the two calls is
  // up to the caller.
  return Call(handle->channel, &Pelam::IVideoSendChannel::Unlock);
}
HRESULT CVeneer_VideoSendChannel::ChannelOp8(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  // Call converts each word to the type of the slot's parameter: for a pointer parameter the word
  // is taken as an address, for an integer it is narrowed to that width. The handle's channel does
  // the rest, and its result returns unchanged.
  return Call(handle->channel, &Pelam::IVideoSendChannel::SetFec, v1, v2);
}
HRESULT CVeneer_VideoSendChannel::ChannelOp9(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  // Same shape as ChannelOp8. Because As converts any word to any parameter type, exchanging two
  // slots with equal value counts still compiles, so the member name has to be checked by eye.
  return Call(handle->channel, &Pelam::IVideoSendChannel::GetFec, v1, v2);
}
HRESULT CVeneer_VideoSendChannel::ChannelOp10(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IVideoSendChannel::SetNtpReference, v1, v2);
}
HRESULT CVeneer_VideoSendChannel::ChannelOp11(CVeneer_VideoSendChannel_Unit* handle) {
  if (handle == nullptr) return kNull;
  // Takes no values, unlike ChannelOp12, which goes to a separate slot, RequestReceiverKeyFrame,
  // with two.
  return Call(handle->channel, &Pelam::IVideoSendChannel::ForceKeyFrame);
}
HRESULT CVeneer_VideoSendChannel::ChannelOp12(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IVideoSendChannel::RequestReceiverKeyFrame, v1, v2);
}
HRESULT CVeneer_VideoSendChannel::ChannelOp13(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IVideoSendChannel::OnRecoveryMessage, v1, v2);
}
HRESULT CVeneer_VideoSendChannel::ChannelOp14(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IVideoSendChannel::SetCpuReport, v1);
}
HRESULT CVeneer_VideoSendChannel::ChannelOp15(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IVideoSendChannel::SetBandwidth, v1, v2);
}
HRESULT CVeneer_VideoSendChannel::ChannelOp16(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IVideoSendChannel::SetRoundTripTime, v1);
}
HRESULT CVeneer_VideoSendChannel::ChannelOp17(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IVideoSendChannel::RequestFecLevel, v1);
}
HRESULT CVeneer_VideoSendChannel::ChannelOp18(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  // A slot of its own beside ChannelOp15's SetBandwidth; a call to one does not touch the other
  // here.
  return Call(handle->channel, &Pelam::IVideoSendChannel::SetSecondBandwidth, v1, v2);
}
HRESULT CVeneer_VideoSendChannel::ChannelOp19(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5) {
  if (handle == nullptr) return kNull;
  // All five values are plain words, so the compiler cannot notice a changed order; they must stay
  // in the order of the slot's parameters.
  return Call(handle->channel, &Pelam::IVideoSendChannel::OnTransportReport, v1, v2, v3, v4, v5);
}
HRESULT CVeneer_VideoSendChannel::ChannelOp20(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IVideoSendChannel::SetHdBitrateLimit, v1);
}
HRESULT CVeneer_VideoSendChannel::ChannelOp21(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IVideoSendChannel::SetRateMode, v1, v2);
}
// The engine's slot takes 2 values: the facade's further ones are dropped.
HRESULT CVeneer_VideoSendChannel::ChannelOp22(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t) {
  if (handle == nullptr) return kNull;
  // Passing the third value as well would stop the build at Call's static_assert, which demands
  // exactly as many values as the slot has parameters.
  return Call(handle->channel, &Pelam::IVideoSendChannel::GetStatistics, v1, v2);
}
HRESULT CVeneer_VideoSendChannel::ChannelOp23(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IVideoSendChannel::GetFrameStatistics, v1);
}
// The engine's slot takes 3 values: the ones the facade does not pass are 0.
HRESULT CVeneer_VideoSendChannel::ChannelOp24(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  // Typed as uintptr_t so that As can turn it into whatever the third parameter is: integer 0 or a
  // null pointer.
  return Call(handle->channel, &Pelam::IVideoSendChannel::SetLevels, v1, v2, uintptr_t{0});
}
// The engine's slot takes 1 value: the facade's further ones are dropped.
HRESULT CVeneer_VideoSendChannel::ChannelOp25(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  if (handle == nullptr) return kNull;
  // Only v1 has an effect; the four unnamed values may hold anything.
  return Call(handle->channel, &Pelam::IVideoSendChannel::SetMaxLevel, v1);
}
HRESULT CVeneer_VideoSendChannel::ChannelOp26(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IVideoSendChannel::SetReceivers, v1, v2);
}
// The engine's slot takes 5 values: the ones the facade does not pass are 0.
HRESULT CVeneer_VideoSendChannel::ChannelOp27(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  // One value from the caller and four zeros make up the five. Any pointer among the last four
  // parameters reaches the engine as null.
  return Call(handle->channel, &Pelam::IVideoSendChannel::GetCurrentEncoding, v1, uintptr_t{0}, uintptr_t{0}, uintptr_t{0}, uintptr_t{0});
}
HRESULT CVeneer_VideoSendChannel::ChannelOp28(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IVideoSendChannel::SetComplexitySwitchA, v1);
}
HRESULT CVeneer_VideoSendChannel::ChannelOp29(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  // Switch B has its own slot, separate from switch A in ChannelOp28; setting both takes two
  // calls.
  return Call(handle->channel, &Pelam::IVideoSendChannel::SetComplexitySwitchB, v1);
}
HRESULT CVeneer_VideoSendChannel::ChannelOp30(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IVideoSendChannel::SetLayerOverride, v1, v2);
}
HRESULT CVeneer_VideoSendChannel::ChannelOp31(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IVideoSendChannel::SetHdFeature, v1);
}
HRESULT CVeneer_VideoSendChannel::ChannelOp32(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IVideoSendChannel::SetResolutionFloor, v1);
}
HRESULT CVeneer_VideoSendChannel::ChannelOp33(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IVideoSendChannel::SetControllerOption, v1);
}
HRESULT CVeneer_VideoSendChannel::ChannelOp34(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IVideoSendChannel::SetRecording, v1);
}
HRESULT CVeneer_VideoSendChannel::ChannelOp35(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IVideoSendChannel::SetCpuMarkStyle, v1);
}
HRESULT CVeneer_VideoSendChannel::ChannelOp36(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IVideoSendChannel::SetCpuResolutionFeature, v1);
}
HRESULT CVeneer_VideoSendChannel::ChannelOp37(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IVideoSendChannel::GetControllerStatus, v1);
}
HRESULT CVeneer_VideoSendChannel::ChannelOp38(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  // Distinct from SetFec in ChannelOp8 and RequestFecLevel in ChannelOp17: three slots, with
  // nothing combined or remembered in the facade.
  return Call(handle->channel, &Pelam::IVideoSendChannel::SetFecOption, v1);
}
HRESULT CVeneer_VideoSendChannel::ChannelOp39(CVeneer_VideoSendChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IVideoSendChannel::GetCodecInfo, v1);
}

// ---- The parse channel's handle ----

void CVeneer_VideoParseChannel_Unit::Teardown() {
  // The channel was given this handle both as observer and as decryption filter, so the reference
  // is dropped while the handle and its id are still intact.
  ReleaseField(channel);
  channelId = 0;
}

// The message bytes are the engine's buffer, passed on by pointer; the observer's result goes back
// to the engine.
HRESULT CVeneer_VideoParseChannel_Unit::RequestRecovery(const uint8_t* message, uint32_t length) {
  return Notify(shared, &VideoEngineObserver::OnParseEvent0, channelId, message, length);
}
// The receive side of the filter: the size question goes to the observer's OnParseMeasure, and
// Transform then goes to OnParseDecrypt with the same leading values plus the output buffer.
HRESULT CVeneer_VideoParseChannel_Unit::GetOutputSize(uint8_t mode, const uint8_t* input, uint32_t length,
                                                      uint32_t* outLength) {
  return Notify(shared, &VideoEngineObserver::OnParseMeasure, channelId, mode, input, length, outLength);
}
HRESULT CVeneer_VideoParseChannel_Unit::Transform(uint8_t mode, const uint8_t* input, uint32_t length,
                                                  uint8_t* output, uint32_t* outLength) {
  return Notify(shared, &VideoEngineObserver::OnParseDecrypt, channelId, mode, input, length, output, outLength);
}
// Same ten-value layout as the send channel's, but to OnParseBitstream. A delay of 0x100000002
// arrives as the words 2 and 1, low word first.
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
    // Two different interfaces of the same handle are handed out in this creation: this one as an
    // integer, which needs the cast first, and the filter further down as a typed pointer.
    auto* observer = static_cast<Pelam::IVideoParseChannelObserver_RealTime*>(unit);
    const HRESULT hr = session->CreateParseChannel(channelId, As<uint32_t>(v1), Word(observer), &unit->channel);
    if (hr < 0) return hr;
    // Set before the filter is installed, so a filter call that comes as soon as the channel has
    // it already carries the right id.
    unit->channelId = channelId;
    // Unlike the send channel, where SetEncryption switches the filter, a parse channel gets it at
    // creation. The code is returned as it is, so a positive one is not turned into 0. On a
    // refusal unit->channel is already filled, and undoing the creation has to release it as
    // Teardown does.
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
  // Affects only OnBitstream; the observer and filter roles given at creation stay as they are.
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
  // The values are accepted only to keep the facade's signature; the answer is whatever the
  // engine's slot returns.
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
  // Needs nothing but the handle; the slot's result goes straight back to the caller.
  return Call(handle->channel, &Pelam::IVideoParseChannel::RequestKeyFrame);
}

}  // namespace Veneer
