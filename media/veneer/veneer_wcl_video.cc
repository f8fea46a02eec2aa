// The WCL video family's channel facades: each handle owns one channel of the engine's WCL video
// session, remembers the application's channel id and forwards the channel's events to the
// family's observer with that id first. Neither handle has graph nodes: a consumer connects to
// the receive channel itself, a producer to the send channel.
#include "media/veneer/veneer_video2_units.h"

namespace Veneer {

using namespace detail;

// ---- Handles ----

void CVeneer_WCLVideoSendChannel_Unit::Teardown() {
  ReleaseField(channel);
  channelId = 0;
}
void CVeneer_WCLVideoRecvChannel_Unit::Teardown() {
  ReleaseField(channel);
  channelId = 0;
}

HRESULT CVeneer_WCLVideoSendChannel_Unit::OnSendEvent0(uintptr_t v1, uintptr_t v2) {
  return Notify(shared, &WCLVideoEngineObserver::OnSendEvent0, channelId, v1, v2);
}
HRESULT CVeneer_WCLVideoSendChannel_Unit::Measure(uint8_t mode, const uint8_t* input, uint32_t length,
                                                  uint32_t* outLength) {
  return Notify(shared, &WCLVideoEngineObserver::OnSendMeasure, channelId, mode, input, length, outLength);
}
HRESULT CVeneer_WCLVideoSendChannel_Unit::Encrypt(uint8_t mode, const uint8_t* input, uint32_t length, uint8_t* output,
                                                  uint32_t* outLength) {
  return Notify(shared, &WCLVideoEngineObserver::OnSendEncrypt, channelId, mode, input, length, output, outLength);
}

HRESULT CVeneer_WCLVideoRecvChannel_Unit::OnRecvEvent0(uintptr_t v1, uintptr_t v2) {
  return Notify(shared, &WCLVideoEngineObserver::OnRecvEvent0, channelId, v1, v2);
}
HRESULT CVeneer_WCLVideoRecvChannel_Unit::OnRecvEvent1(uintptr_t v1, uintptr_t v2) {
  return Notify(shared, &WCLVideoEngineObserver::OnRecvEvent1, channelId, v1, v2);
}
HRESULT CVeneer_WCLVideoRecvChannel_Unit::OnRecvEvent2(uintptr_t v1) {
  return Notify(shared, &WCLVideoEngineObserver::OnRecvEvent2, channelId, v1);
}
HRESULT CVeneer_WCLVideoRecvChannel_Unit::OnRecvEvent3(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4,
                                                       uintptr_t v5, uintptr_t v6, uintptr_t v7, uintptr_t v8,
                                                       uintptr_t v9) {
  return Notify(shared, &WCLVideoEngineObserver::OnRecvEvent3, channelId, v1, v2, v3, v4, v5, v6, v7, v8, v9);
}
HRESULT CVeneer_WCLVideoRecvChannel_Unit::GetOutputSize(uint8_t mode, const uint8_t* input, uint32_t length,
                                                        uint32_t* outLength) {
  return Notify(shared, &WCLVideoEngineObserver::OnRecvMeasure, channelId, mode, input, length, outLength);
}
HRESULT CVeneer_WCLVideoRecvChannel_Unit::Transform(uint8_t mode, const uint8_t* input, uint32_t length,
                                                    uint8_t* output, uint32_t* outLength) {
  return Notify(shared, &WCLVideoEngineObserver::OnRecvDecrypt, channelId, mode, input, length, output, outLength);
}

// ---- Creation, destruction and the local operations ----

HRESULT CVeneer_WCLVideoSendChannel::CreateWCLSendChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2,
                                                          CVeneer_WCLVideoSendChannel_Unit** handle) {
  return CreateHandle(handle, static_cast<CVeneer_WCLVideoSharedData*>(this),
                      [&](CVeneer_WCLVideoSendChannel_Unit* unit) {
                        if (session == nullptr) return kFail;
                        const HRESULT hr = session->CreateSendChannel(channelId, v1, v2, unit, &unit->channel);
                        if (hr < 0) return hr;
                        unit->channelId = channelId;
                        return kOk;
                      });
}
HRESULT CVeneer_WCLVideoSendChannel::DestroyWCLSendChannel(CVeneer_WCLVideoSendChannel_Unit* handle) {
  return DestroyHandle(handle);
}
HRESULT CVeneer_WCLVideoSendChannel::SetDumpOption(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return CallOptional(handle->channel, kNoInterface, &Pelam::IDumpInfo::SetDumpOption, v1);
}
// Mode 0 takes the filter away; any other mode gives the channel the handle's.
HRESULT CVeneer_WCLVideoSendChannel::SetEncryption(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t mode) {
  if (handle == nullptr) return kNull;
  Pelam::IBitstreamEncryptionFilter* filter = mode != 0 ? handle : nullptr;
  return handle->channel->SetEncryption(mode, filter);
}

// The receive channel takes its decryption filter at creation; a refusal ends the creation.
HRESULT CVeneer_WCLVideoRecvChannel::CreateWCLRecvChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2,
                                                          CVeneer_WCLVideoRecvChannel_Unit** handle) {
  return CreateHandle(handle, static_cast<CVeneer_WCLVideoSharedData*>(this),
                      [&](CVeneer_WCLVideoRecvChannel_Unit* unit) {
                        if (session == nullptr) return kFail;
                        const HRESULT hr = session->CreateRecvChannel(channelId, v1, v2, unit, nullptr, &unit->channel);
                        if (hr < 0) return hr;
                        unit->channelId = channelId;
                        return unit->channel->SetDecryption(static_cast<Pelam::IBitstreamEncryptionFilter*>(unit));
                      });
}
HRESULT CVeneer_WCLVideoRecvChannel::DestroyWCLRecvChannel(CVeneer_WCLVideoRecvChannel_Unit* handle) {
  return DestroyHandle(handle);
}
HRESULT CVeneer_WCLVideoRecvChannel::SetDumpOption(CVeneer_WCLVideoRecvChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return CallOptional(handle->channel, kNoInterface, &Pelam::IDumpInfo::SetDumpOption, v1);
}

// ---- Direct operations on the channel ----

HRESULT CVeneer_WCLVideoSendChannel::ChannelOp5(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLVideoSendChannel::Op5, v1, v2);
}

HRESULT CVeneer_WCLVideoSendChannel::ChannelOp6(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLVideoSendChannel::Op6, v1, v2);
}

HRESULT CVeneer_WCLVideoSendChannel::ChannelOp7(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLVideoSendChannel::Op7, v1);
}

HRESULT CVeneer_WCLVideoSendChannel::ChannelOp9(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLVideoSendChannel::Op9, v1, v2);
}

HRESULT CVeneer_WCLVideoSendChannel::ChannelOp10(CVeneer_WCLVideoSendChannel_Unit* handle) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLVideoSendChannel::Op10);
}

HRESULT CVeneer_WCLVideoSendChannel::ChannelOp11(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLVideoSendChannel::Op11, v1, v2);
}

HRESULT CVeneer_WCLVideoSendChannel::ChannelOp12(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLVideoSendChannel::Op12, v1, v2);
}

HRESULT CVeneer_WCLVideoSendChannel::ChannelOp13(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLVideoSendChannel::Op13, v1);
}

HRESULT CVeneer_WCLVideoSendChannel::ChannelOp14(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLVideoSendChannel::Op14, v1, v2);
}

HRESULT CVeneer_WCLVideoSendChannel::ChannelOp15(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLVideoSendChannel::Op15, v1);
}

HRESULT CVeneer_WCLVideoSendChannel::ChannelOp16(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLVideoSendChannel::Op16, v1, v2);
}

HRESULT CVeneer_WCLVideoSendChannel::ChannelOp17(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                                 uintptr_t v3, uintptr_t v4, uintptr_t v5) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLVideoSendChannel::Op17, v1, v2, v3, v4, v5);
}

HRESULT CVeneer_WCLVideoSendChannel::ChannelOp18(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLVideoSendChannel::Op18, v1, v2);
}

HRESULT CVeneer_WCLVideoSendChannel::ChannelOp19(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                                 uintptr_t v3) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLVideoSendChannel::Op19, v1, v2, v3);
}

HRESULT CVeneer_WCLVideoSendChannel::ChannelOp20(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLVideoSendChannel::Op20, v1);
}

HRESULT CVeneer_WCLVideoSendChannel::ChannelOp21(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLVideoSendChannel::Op21, v1, v2);
}

HRESULT CVeneer_WCLVideoSendChannel::ChannelOp22(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                                 uintptr_t v3, uintptr_t v4, uintptr_t v5) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLVideoSendChannel::Op22, v1, v2, v3, v4, v5);
}

HRESULT CVeneer_WCLVideoSendChannel::ChannelOp23(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLVideoSendChannel::Op23, v1, v2);
}

HRESULT CVeneer_WCLVideoSendChannel::ChannelOp24(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                                 uintptr_t v3, uintptr_t v4, uintptr_t v5, uintptr_t v6, uintptr_t v7,
                                                 uintptr_t v8) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLVideoSendChannel::Op24, v1, v2, v3, v4, v5, v6, v7, v8);
}

HRESULT CVeneer_WCLVideoSendChannel::ChannelOp25(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLVideoSendChannel::Op25, v1);
}

HRESULT CVeneer_WCLVideoSendChannel::ChannelOp26(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLVideoSendChannel::Op26, v1);
}

HRESULT CVeneer_WCLVideoSendChannel::ChannelOp27(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLVideoSendChannel::Op27, v1);
}

HRESULT CVeneer_WCLVideoSendChannel::ChannelOp28(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLVideoSendChannel::Op28, v1);
}

HRESULT CVeneer_WCLVideoSendChannel::ChannelOp29(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLVideoSendChannel::Op29, v1);
}

HRESULT CVeneer_WCLVideoSendChannel::ChannelOp30(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLVideoSendChannel::Op30, v1);
}

HRESULT CVeneer_WCLVideoRecvChannel::ChannelOp3(CVeneer_WCLVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                                uintptr_t v3) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLVideoRecvChannel::Op3, v1, v2, v3);
}

HRESULT CVeneer_WCLVideoRecvChannel::ChannelOp4(CVeneer_WCLVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLVideoRecvChannel::Op4, v1, v2);
}

HRESULT CVeneer_WCLVideoRecvChannel::ChannelOp6(CVeneer_WCLVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLVideoRecvChannel::Op6, v1, v2);
}

HRESULT CVeneer_WCLVideoRecvChannel::ChannelOp7(CVeneer_WCLVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLVideoRecvChannel::Op7, v1, v2);
}

HRESULT CVeneer_WCLVideoRecvChannel::ChannelOp8(CVeneer_WCLVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLVideoRecvChannel::Op8, v1, v2);
}

HRESULT CVeneer_WCLVideoRecvChannel::ChannelOp9(CVeneer_WCLVideoRecvChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLVideoRecvChannel::Op9, v1);
}

HRESULT CVeneer_WCLVideoRecvChannel::ChannelOp10(CVeneer_WCLVideoRecvChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLVideoRecvChannel::Op10, v1);
}

HRESULT CVeneer_WCLVideoRecvChannel::ChannelOp11(CVeneer_WCLVideoRecvChannel_Unit* handle) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLVideoRecvChannel::Op11);
}

HRESULT CVeneer_WCLVideoRecvChannel::ChannelOp12(CVeneer_WCLVideoRecvChannel_Unit* handle, uintptr_t v1) {
  if (handle == nullptr) return kNull;
  return Call(handle->channel, &Pelam::IWCLVideoRecvChannel::Op12, v1);
}

}  // namespace Veneer
