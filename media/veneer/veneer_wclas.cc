// The WCL AS family's channel facades: each handle owns one channel of the engine's WCL AS
// session, remembers the application's channel id and forwards the channel's events to the
// family's observer with that id first.
#include "media/veneer/veneer_units.h"

namespace Veneer {

using namespace detail;

// ---- Handles ----

void CVeneer_WCLASSendChannel_Unit::Teardown() {
  ReleaseField(channel);
  channelId = 0;
}
void CVeneer_WCLASRecvChannel_Unit::Teardown() {
  ReleaseField(channel);
  channelId = 0;
}
void CVeneer_WCLASVideoRecvChannel_Unit::Teardown() {
  ReleaseField(channel);
  channelId = 0;
}

HRESULT CVeneer_WCLASSendChannel_Unit::OnSendEvent0(uintptr_t v1, uintptr_t v2, uintptr_t v3) {
  return Notify(shared, &WCLASEngineObserver::OnSendEvent0, channelId, v1, v2, v3);
}
HRESULT CVeneer_WCLASSendChannel_Unit::OnSendEvent1(uintptr_t v1, uintptr_t v2) {
  return Notify(shared, &WCLASEngineObserver::OnSendEvent1, channelId, v1, v2);
}
HRESULT CVeneer_WCLASSendChannel_Unit::Measure(uint8_t mode, const uint8_t* input, uint32_t length,
                                               uint32_t* outLength) {
  return Notify(shared, &WCLASEngineObserver::OnSendMeasure, channelId, mode, input, length, outLength);
}
HRESULT CVeneer_WCLASSendChannel_Unit::Encrypt(uint8_t mode, const uint8_t* input, uint32_t length, uint8_t* output,
                                               uint32_t* outLength) {
  return Notify(shared, &WCLASEngineObserver::OnSendEncrypt, channelId, mode, input, length, output, outLength);
}

HRESULT CVeneer_WCLASRecvChannel_Unit::OnRecvEvent0(uintptr_t v1, uintptr_t v2) {
  return Notify(shared, &WCLASEngineObserver::OnRecvEvent0, channelId, v1, v2);
}
HRESULT CVeneer_WCLASRecvChannel_Unit::OnRecvEvent1(uintptr_t v1, uintptr_t v2) {
  return Notify(shared, &WCLASEngineObserver::OnRecvEvent1, channelId, v1, v2);
}
HRESULT CVeneer_WCLASRecvChannel_Unit::OnRecvEvent2(uintptr_t v1) {
  return Notify(shared, &WCLASEngineObserver::OnRecvEvent2, channelId, v1);
}
HRESULT CVeneer_WCLASRecvChannel_Unit::OnRecvEvent3(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                                    uintptr_t v5, uintptr_t v6) {
  return Notify(shared, &WCLASEngineObserver::OnRecvEvent3, channelId, v1, v2, v3, v4, v5, v6);
}
HRESULT CVeneer_WCLASRecvChannel_Unit::OnRecvEvent4(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                                    uintptr_t v5, uintptr_t v6, uintptr_t v7, uintptr_t v8,
                                                    uintptr_t v9, uintptr_t v10, uintptr_t v11) {
  return Notify(shared, &WCLASEngineObserver::OnRecvEvent4, channelId, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11);
}
HRESULT CVeneer_WCLASRecvChannel_Unit::GetOutputSize(uint8_t mode, const uint8_t* input, uint32_t length,
                                                     uint32_t* outLength) {
  return Notify(shared, &WCLASEngineObserver::OnRecvMeasure, channelId, mode, input, length, outLength);
}
HRESULT CVeneer_WCLASRecvChannel_Unit::Transform(uint8_t mode, const uint8_t* input, uint32_t length, uint8_t* output,
                                                 uint32_t* outLength) {
  return Notify(shared, &WCLASEngineObserver::OnRecvDecrypt, channelId, mode, input, length, output, outLength);
}

HRESULT CVeneer_WCLASVideoRecvChannel_Unit::OnVideoRecvEvent0(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4) {
  return Notify(shared, &WCLASEngineObserver::OnVideoRecvEvent0, channelId, v1, v2, v3, v4);
}
HRESULT CVeneer_WCLASVideoRecvChannel_Unit::OnVideoRecvEvent1(uintptr_t v1, uintptr_t v2) {
  return Notify(shared, &WCLASEngineObserver::OnRecvEvent1, channelId, v1, v2);
}
HRESULT CVeneer_WCLASVideoRecvChannel_Unit::OnVideoRecvEvent2(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                                              uintptr_t v5, uintptr_t v6) {
  return Notify(shared, &WCLASEngineObserver::OnRecvEvent3, channelId, v1, v2, v3, v4, v5, v6);
}
HRESULT CVeneer_WCLASVideoRecvChannel_Unit::OnVideoRecvEvent3(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                                              uintptr_t v5, uintptr_t v6, uintptr_t v7, uintptr_t v8,
                                                              uintptr_t v9, uintptr_t v10, uintptr_t v11) {
  return Notify(shared, &WCLASEngineObserver::OnRecvEvent4, channelId, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11);
}
HRESULT CVeneer_WCLASVideoRecvChannel_Unit::GetOutputSize(uint8_t mode, const uint8_t* input, uint32_t length,
                                                          uint32_t* outLength) {
  return Notify(shared, &WCLASEngineObserver::OnRecvMeasure, channelId, mode, input, length, outLength);
}
HRESULT CVeneer_WCLASVideoRecvChannel_Unit::Transform(uint8_t mode, const uint8_t* input, uint32_t length,
                                                      uint8_t* output, uint32_t* outLength) {
  return Notify(shared, &WCLASEngineObserver::OnRecvDecrypt, channelId, mode, input, length, output, outLength);
}

// ---- Creation, destruction and the local operations ----

namespace {

// The receive channels take their decryption filter at creation; a refusal ends the creation.
template <class Unit>
HRESULT TakeDecryption(Unit* unit) {
  return unit->channel->SetDecryption(static_cast<Pelam::IBitstreamEncryptionFilter*>(unit));
}

}  // namespace

HRESULT CVeneer_WCLASSendChannel::CreateSendChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                                    CVeneer_WCLASSendChannel_Unit** handle) {
  return CreateHandle(handle, static_cast<CVeneer_WCLASSharedData*>(this), [&](CVeneer_WCLASSendChannel_Unit* unit) {
    if (session == nullptr) return kFail;
    const HRESULT hr = session->CreateSendChannel(channelId, v1, v2, v3, unit, &unit->channel);
    if (hr < 0) return hr;
    unit->channelId = channelId;
    return kOk;
  });
}
HRESULT CVeneer_WCLASSendChannel::DestroySendChannel(CVeneer_WCLASSendChannel_Unit* handle) {
  return DestroyHandle(handle);
}
HRESULT CVeneer_WCLASSendChannel::SetDumpOption(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return CallOptional(handle->channel, kNoInterface, &Pelam::IDumpInfo::SetDumpOption, v1);
}
// Mode 0 takes the filter away; any other mode gives the channel the handle's.
HRESULT CVeneer_WCLASSendChannel::SetEncryption(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t mode) {
  if (handle == nullptr) return kNull;
  Pelam::IBitstreamEncryptionFilter* filter = mode != 0 ? handle : nullptr;
  return handle->channel->SetEncryption(mode, filter);
}

HRESULT CVeneer_WCLASRecvChannel::CreateRecvChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                                    CVeneer_WCLASRecvChannel_Unit** handle) {
  return CreateHandle(handle, static_cast<CVeneer_WCLASSharedData*>(this), [&](CVeneer_WCLASRecvChannel_Unit* unit) {
    if (session == nullptr) return kFail;
    const HRESULT hr = session->CreateRecvChannel(channelId, v1, v2, v3, unit, &unit->channel);
    if (hr < 0) return hr;
    unit->channelId = channelId;
    return TakeDecryption(unit);
  });
}
HRESULT CVeneer_WCLASRecvChannel::DestroyRecvChannel(CVeneer_WCLASRecvChannel_Unit* handle) {
  return DestroyHandle(handle);
}
HRESULT CVeneer_WCLASRecvChannel::SetDumpOption(CVeneer_WCLASRecvChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return CallOptional(handle->channel, kNoInterface, &Pelam::IDumpInfo::SetDumpOption, v1);
}

HRESULT CVeneer_WCLASVideoRecvChannel::CreateRecvChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2,
                                                         CVeneer_WCLASVideoRecvChannel_Unit** handle) {
  return CreateHandle(handle, static_cast<CVeneer_WCLASSharedData*>(this),
                      [&](CVeneer_WCLASVideoRecvChannel_Unit* unit) {
                        if (session == nullptr) return kFail;
                        const HRESULT hr = session->CreateVideoRecvChannel(channelId, v1, v2, unit, &unit->channel);
                        if (hr < 0) return hr;
                        unit->channelId = channelId;
                        return TakeDecryption(unit);
                      });
}
HRESULT CVeneer_WCLASVideoRecvChannel::DestroyRecvChannel(CVeneer_WCLASVideoRecvChannel_Unit* handle) {
  return DestroyHandle(handle);
}
HRESULT CVeneer_WCLASVideoRecvChannel::SetDumpOption(CVeneer_WCLASVideoRecvChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return CallOptional(handle->channel, kNoInterface, &Pelam::IDumpInfo::SetDumpOption, v1);
}

// ---- Direct operations on the channel ----

HRESULT CVeneer_WCLASSendChannel::ChannelOp6(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASSendChannel::Op6, v1, v2);
}

HRESULT CVeneer_WCLASSendChannel::ChannelOp7(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASSendChannel::Op7, v1, v2);
}

HRESULT CVeneer_WCLASSendChannel::ChannelOp8(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASSendChannel::Op8, v1);
}

HRESULT CVeneer_WCLASSendChannel::ChannelOp10(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASSendChannel::Op10, v1, v2);
}

HRESULT CVeneer_WCLASSendChannel::ChannelOp11(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASSendChannel::Op11, v1, v2);
}

HRESULT CVeneer_WCLASSendChannel::ChannelOp12(CVeneer_WCLASSendChannel_Unit* handle) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASSendChannel::Op12);
}

HRESULT CVeneer_WCLASSendChannel::ChannelOp13(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASSendChannel::Op13, v1, v2);
}

HRESULT CVeneer_WCLASSendChannel::ChannelOp14(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASSendChannel::Op14, v1, v2);
}

HRESULT CVeneer_WCLASSendChannel::ChannelOp15(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASSendChannel::Op15, v1, v2);
}

HRESULT CVeneer_WCLASSendChannel::ChannelOp16(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                              uintptr_t v3, uintptr_t v4, uintptr_t v5) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASSendChannel::Op16, v1, v2, v3, v4, v5);
}

HRESULT CVeneer_WCLASSendChannel::ChannelOp17(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASSendChannel::Op17, v1, v2);
}

HRESULT CVeneer_WCLASSendChannel::ChannelOp18(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                              uintptr_t v3, uintptr_t v4, uintptr_t v5, uintptr_t v6, uintptr_t v7,
                                              uintptr_t v8) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASSendChannel::Op18, v1, v2, v3, v4, v5, v6, v7, v8);
}

HRESULT CVeneer_WCLASSendChannel::ChannelOp19(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASSendChannel::Op19, v1, v2);
}

HRESULT CVeneer_WCLASSendChannel::ChannelOp20(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASSendChannel::Op20, v1);
}

HRESULT CVeneer_WCLASSendChannel::ChannelOp21(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASSendChannel::Op21, v1);
}

HRESULT CVeneer_WCLASSendChannel::ChannelOp22(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASSendChannel::Op22, v1);
}

HRESULT CVeneer_WCLASSendChannel::ChannelOp23(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASSendChannel::Op23, v1);
}

HRESULT CVeneer_WCLASSendChannel::ChannelOp24(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASSendChannel::Op24, v1);
}

HRESULT CVeneer_WCLASSendChannel::ChannelOp25(CVeneer_WCLASSendChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASSendChannel::Op25, v1);
}

HRESULT CVeneer_WCLASRecvChannel::ChannelOp3(CVeneer_WCLASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                             uintptr_t v3) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASRecvChannel::Op3, v1, v2, v3);
}

HRESULT CVeneer_WCLASRecvChannel::ChannelOp4(CVeneer_WCLASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                             uintptr_t v3, uintptr_t v4) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASRecvChannel::Op4, v1, v2, v3, v4);
}

HRESULT CVeneer_WCLASRecvChannel::ChannelOp5(CVeneer_WCLASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASRecvChannel::Op5, v1, v2);
}

HRESULT CVeneer_WCLASRecvChannel::ChannelOp7(CVeneer_WCLASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASRecvChannel::Op7, v1, v2);
}

HRESULT CVeneer_WCLASRecvChannel::ChannelOp8(CVeneer_WCLASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASRecvChannel::Op8, v1, v2);
}

HRESULT CVeneer_WCLASRecvChannel::ChannelOp9(CVeneer_WCLASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASRecvChannel::Op9, v1, v2);
}

HRESULT CVeneer_WCLASRecvChannel::ChannelOp10(CVeneer_WCLASRecvChannel_Unit* handle) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASRecvChannel::Op10);
}

HRESULT CVeneer_WCLASRecvChannel::ChannelOp11(CVeneer_WCLASRecvChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASRecvChannel::Op11, v1);
}

HRESULT CVeneer_WCLASRecvChannel::ChannelOp12(CVeneer_WCLASRecvChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASRecvChannel::Op12, v1);
}

HRESULT CVeneer_WCLASRecvChannel::ChannelOp13(CVeneer_WCLASRecvChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASRecvChannel::Op13, v1);
}

HRESULT CVeneer_WCLASRecvChannel::ChannelOp14(CVeneer_WCLASRecvChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASRecvChannel::Op14, v1);
}

HRESULT CVeneer_WCLASVideoRecvChannel::ChannelOp3(CVeneer_WCLASVideoRecvChannel_Unit* handle, uintptr_t v1,
                                                  uintptr_t v2, uintptr_t v3) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASVideoRecvChannel::Op3, v1, v2, v3);
}

HRESULT CVeneer_WCLASVideoRecvChannel::ChannelOp4(CVeneer_WCLASVideoRecvChannel_Unit* handle, uintptr_t v1,
                                                  uintptr_t v2, uintptr_t v3, uintptr_t v4) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASVideoRecvChannel::Op4, v1, v2, v3, v4);
}

HRESULT CVeneer_WCLASVideoRecvChannel::ChannelOp5(CVeneer_WCLASVideoRecvChannel_Unit* handle, uintptr_t v1,
                                                  uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASVideoRecvChannel::Op5, v1, v2);
}

HRESULT CVeneer_WCLASVideoRecvChannel::ChannelOp7(CVeneer_WCLASVideoRecvChannel_Unit* handle, uintptr_t v1,
                                                  uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASVideoRecvChannel::Op7, v1, v2);
}

HRESULT CVeneer_WCLASVideoRecvChannel::ChannelOp8(CVeneer_WCLASVideoRecvChannel_Unit* handle, uintptr_t v1,
                                                  uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASVideoRecvChannel::Op8, v1, v2);
}

HRESULT CVeneer_WCLASVideoRecvChannel::ChannelOp9(CVeneer_WCLASVideoRecvChannel_Unit* handle, uintptr_t v1,
                                                  uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASVideoRecvChannel::Op9, v1, v2);
}

HRESULT CVeneer_WCLASVideoRecvChannel::ChannelOp10(CVeneer_WCLASVideoRecvChannel_Unit* handle) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASVideoRecvChannel::Op10);
}

HRESULT CVeneer_WCLASVideoRecvChannel::ChannelOp11(CVeneer_WCLASVideoRecvChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASVideoRecvChannel::Op11, v1);
}

HRESULT CVeneer_WCLASVideoRecvChannel::ChannelOp12(CVeneer_WCLASVideoRecvChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASVideoRecvChannel::Op12, v1);
}

HRESULT CVeneer_WCLASVideoRecvChannel::ChannelOp13(CVeneer_WCLASVideoRecvChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASVideoRecvChannel::Op13, v1);
}

HRESULT CVeneer_WCLASVideoRecvChannel::ChannelOp14(CVeneer_WCLASVideoRecvChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASVideoRecvChannel::Op14, v1);
}

HRESULT CVeneer_WCLASVideoRecvChannel::ChannelOp15(CVeneer_WCLASVideoRecvChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLASVideoRecvChannel::Op15, v1);
}

}  // namespace Veneer
