// The operations of the facades still to come (the AS channels and capture, the video channels
// and capture): each answers 0x80000004 until its facade is built, so every engine already has
// all its facades.
#include "media/veneer/veneer_classes.h"
#include "media/veneer/veneer_util.h"

namespace Veneer {

using detail::NotBuiltYet;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

HRESULT CVeneer_ASSendChannel::CreateSendChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                                 CVeneer_ASSendChannel_Unit** handle) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASSendChannel::DestroySendChannel(CVeneer_ASSendChannel_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASSendChannel::ChannelOp5(CVeneer_ASSendChannel_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASSendChannel::ChannelOp6(CVeneer_ASSendChannel_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASSendChannel::SetDumpOption(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASSendChannel::SetEncryption(CVeneer_ASSendChannel_Unit* handle, uintptr_t mode) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASSendChannel::SetBitstreamObserver(CVeneer_ASSendChannel_Unit* handle, uint8_t on) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASSendChannel::ChannelOp9(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASSendChannel::ChannelOp10(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASSendChannel::ChannelOp11(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASSendChannel::ChannelOp12(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASSendChannel::ChannelOp13(CVeneer_ASSendChannel_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASSendChannel::ChannelOp14(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASSendChannel::ChannelOp15(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASSendChannel::ChannelOp16(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASSendChannel::ChannelOp17(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                           uintptr_t v4, uintptr_t v5) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASSendChannel::ChannelOp18(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASSendChannel::ChannelOp19(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASSendChannel::ChannelOp20(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASSendChannel::ChannelOp21(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASSendChannel::ChannelOp22(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASSendChannel::ChannelOp23(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASSendChannel::ChannelOp24(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASSendChannel::ChannelOp25(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASSendChannel::ChannelOp26(CVeneer_ASSendChannel_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }

HRESULT CVeneer_ASRecvChannel::CreateRecvChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                                 CVeneer_ASRecvChannel_Unit** handle) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASRecvChannel::DestroyRecvChannel(CVeneer_ASRecvChannel_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASRecvChannel::SetDumpOption(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASRecvChannel::SetDataCallback(CVeneer_ASRecvChannel_Unit* handle, uint8_t on) { return NotBuiltYet(); }
HRESULT CVeneer_ASRecvChannel::SetWebClientLiteRender(CVeneer_ASRecvChannel_Unit* handle, uint8_t on) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASRecvChannel::UnplugWebClientLiteRender(CVeneer_ASRecvChannel_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASRecvChannel::ReplugWebClientLiteRender(CVeneer_ASRecvChannel_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASRecvChannel::SetBitstreamObserver(CVeneer_ASRecvChannel_Unit* handle, uint8_t on) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASRecvChannel::ChannelOp6(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                          uintptr_t v3) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASRecvChannel::ChannelOp7(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                          uintptr_t v4) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASRecvChannel::ChannelOp8(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASRecvChannel::ChannelOp11(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASRecvChannel::ChannelOp12(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASRecvChannel::ChannelOp13(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                           uintptr_t v3) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASRecvChannel::ChannelOp14(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASRecvChannel::ChannelOp15(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASRecvChannel::ChannelOp16(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASRecvChannel::ChannelOp17(CVeneer_ASRecvChannel_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASRecvChannel::ChannelOp18(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASRecvChannel::ChannelOp19(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASRecvChannel::ChannelOp20(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASRecvChannel::ChannelOp21(CVeneer_ASRecvChannel_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASRecvChannel::ShowOnWall(CVeneer_ASRecvChannel_Unit* handle, CVeneer_AS2VideoConverter_Unit* converter,
                                          Pelam::IVideoWallRenderer* wall, uintptr_t key) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASRecvChannel::ConnectToSuit(CVeneer_ASRecvChannel_Unit* handle, CVeneer_VideoSendChannel2_Unit* send) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASRecvChannel::ConnectToView(CVeneer_ASRecvChannel_Unit* handle, CVeneer_ASView_Unit* view) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASRecvChannel::ConnectToSend(CVeneer_ASRecvChannel_Unit* handle, void* send) { return NotBuiltYet(); }
HRESULT CVeneer_ASRecvChannel::RemoveFromWall(CVeneer_ASRecvChannel_Unit* handle,
                                              CVeneer_AS2VideoConverter_Unit* converter,
                                              Pelam::IVideoWallRenderer* wall, uintptr_t key) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASRecvChannel::DisconnectFromSuit(CVeneer_ASRecvChannel_Unit* handle,
                                                  CVeneer_VideoSendChannel2_Unit* send) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASRecvChannel::DisconnectFromView(CVeneer_ASRecvChannel_Unit* handle, CVeneer_ASView_Unit* view) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASRecvChannel::DisconnectFromSend(CVeneer_ASRecvChannel_Unit* handle, void* send) {
  return NotBuiltYet();
}

HRESULT CVeneer_ASParseChannel::CreateParseChannel(uint32_t channelId, uintptr_t v1,
                                                   CVeneer_ASParseChannel_Unit** handle) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASParseChannel::DestroyParseChannel(CVeneer_ASParseChannel_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASParseChannel::SetDumpOption(CVeneer_ASParseChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASParseChannel::SetDataCallback(CVeneer_ASParseChannel_Unit* handle, uint8_t on) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASParseChannel::SetBitstreamObserver(CVeneer_ASParseChannel_Unit* handle, uint8_t on) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASParseChannel::ChannelOp3(CVeneer_ASParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASParseChannel::ChannelOp4(CVeneer_ASParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                           uintptr_t v3) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASParseChannel::ChannelOp5(CVeneer_ASParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASParseChannel::ChannelOp9(CVeneer_ASParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASParseChannel::ChannelOp10(CVeneer_ASParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASParseChannel::ChannelOp11(CVeneer_ASParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                            uintptr_t v3) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASParseChannel::ChannelOp12(CVeneer_ASParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASParseChannel::ChannelOp13(CVeneer_ASParseChannel_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASParseChannel::ChannelOp14(CVeneer_ASParseChannel_Unit* handle) { return NotBuiltYet(); }

HRESULT CVeneer_ASVideoRecvChannel::CreateVideoRecvChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2,
                                                           CVeneer_ASVideoRecvChannel_Unit** handle) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoRecvChannel::DestroyRecvChannel(CVeneer_ASVideoRecvChannel_Unit* handle) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoRecvChannel::SetDumpOption(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoRecvChannel::SetDataCallback(CVeneer_ASVideoRecvChannel_Unit* handle, uint8_t on) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoRecvChannel::SetWebClientLiteRender(CVeneer_ASVideoRecvChannel_Unit* handle, uint8_t on) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoRecvChannel::UnplugWebClientLiteRender(CVeneer_ASVideoRecvChannel_Unit* handle) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoRecvChannel::ReplugWebClientLiteRender(CVeneer_ASVideoRecvChannel_Unit* handle) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoRecvChannel::SetBitstreamObserver(CVeneer_ASVideoRecvChannel_Unit* handle, uint8_t on) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoRecvChannel::ChannelOp6(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                               uintptr_t v3) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoRecvChannel::ChannelOp7(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                               uintptr_t v3, uintptr_t v4) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoRecvChannel::ChannelOp8(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoRecvChannel::ChannelOp11(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoRecvChannel::ChannelOp12(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoRecvChannel::ChannelOp13(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                                uintptr_t v3) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoRecvChannel::ChannelOp14(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoRecvChannel::ChannelOp15(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoRecvChannel::ChannelOp16(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoRecvChannel::ChannelOp17(CVeneer_ASVideoRecvChannel_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASVideoRecvChannel::ChannelOp18(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoRecvChannel::ChannelOp20(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoRecvChannel::ChannelOp21(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoRecvChannel::ChannelOp22(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoRecvChannel::ChannelOp19(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoRecvChannel::ChannelOp23(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoRecvChannel::Reserved24(CVeneer_ASVideoRecvChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoRecvChannel::ShowOnWall(CVeneer_ASVideoRecvChannel_Unit* handle,
                                               CVeneer_AS2VideoConverter_Unit* converter,
                                               Pelam::IVideoWallRenderer* wall, uintptr_t key) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoRecvChannel::ConnectToSuit(CVeneer_ASVideoRecvChannel_Unit* handle,
                                                  CVeneer_VideoSendChannel2_Unit* send) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoRecvChannel::ConnectToView(CVeneer_ASVideoRecvChannel_Unit* handle, CVeneer_ASView_Unit* view) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoRecvChannel::ConnectToSend(CVeneer_ASVideoRecvChannel_Unit* handle, void* send) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoRecvChannel::RemoveFromWall(CVeneer_ASVideoRecvChannel_Unit* handle,
                                                   CVeneer_AS2VideoConverter_Unit* converter,
                                                   Pelam::IVideoWallRenderer* wall, uintptr_t key) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoRecvChannel::DisconnectFromSuit(CVeneer_ASVideoRecvChannel_Unit* handle,
                                                       CVeneer_VideoSendChannel2_Unit* send) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoRecvChannel::DisconnectFromView(CVeneer_ASVideoRecvChannel_Unit* handle,
                                                       CVeneer_ASView_Unit* view) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoRecvChannel::DisconnectFromSend(CVeneer_ASVideoRecvChannel_Unit* handle, void* send) {
  return NotBuiltYet();
}

HRESULT CVeneer_ASVideoSendChannel::CreateVideoSendChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                                           CVeneer_ASVideoSendChannel_Unit** handle) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoSendChannel::DestroySendChannel(CVeneer_ASVideoSendChannel_Unit* handle) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoSendChannel::ChannelOp5(CVeneer_ASVideoSendChannel_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASVideoSendChannel::ChannelOp6(CVeneer_ASVideoSendChannel_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASVideoSendChannel::SetDumpOption(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoSendChannel::SetEncryption(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t mode) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoSendChannel::SetBitstreamObserver(CVeneer_ASVideoSendChannel_Unit* handle, uint8_t on) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoSendChannel::ChannelOp9(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoSendChannel::ChannelOp10(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoSendChannel::ChannelOp11(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoSendChannel::ChannelOp12(CVeneer_ASVideoSendChannel_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASVideoSendChannel::ChannelOp13(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                                uintptr_t v3, uintptr_t v4) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoSendChannel::ChannelOp14(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoSendChannel::ChannelOp15(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoSendChannel::ChannelOp16(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoSendChannel::ChannelOp17(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                                uintptr_t v3, uintptr_t v4, uintptr_t v5) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoSendChannel::ChannelOp18(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoSendChannel::ChannelOp19(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoSendChannel::ChannelOp20(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoSendChannel::ChannelOp21(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoSendChannel::ChannelOp22(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoSendChannel::ChannelOp23(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoSendChannel::ChannelOp24(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoSendChannel::ChannelOp25(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoSendChannel::ChannelOp26(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoSendChannel::ChannelOp27(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoSendChannel::ChannelOp28(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                                uintptr_t v3, uintptr_t v4, uintptr_t v5) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoSendChannel::ChannelOp29(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                                uintptr_t v3) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoSendChannel::ChannelOp30(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoSendChannel::ChannelOp31(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoSendChannel::ChannelOp32(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoSendChannel::ChannelOp33(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoSendChannel::ChannelOp34(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoSendChannel::ChannelOp35(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoSendChannel::ChannelOp36(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoSendChannel::ChannelOp37(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoSendChannel::ChannelOp38(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoSendChannel::ChannelOp39(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoSendChannel::ChannelOp40(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoSendChannel::ChannelOp41(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoSendChannel::ChannelOp42(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoSendChannel::ChannelOp43(CVeneer_ASVideoSendChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}

HRESULT CVeneer_ASVideoParseChannel::CreateParseChannel(uint32_t channelId, uintptr_t v1,
                                                        CVeneer_ASVideoParseChannel_Unit** handle) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoParseChannel::DestroyParseChannel(CVeneer_ASVideoParseChannel_Unit* handle) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoParseChannel::SetDumpOption(CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoParseChannel::SetDataCallback(CVeneer_ASVideoParseChannel_Unit* handle, uint8_t on) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoParseChannel::SetBitstreamObserver(CVeneer_ASVideoParseChannel_Unit* handle, uint8_t on) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoParseChannel::ChannelOp3(CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoParseChannel::ChannelOp4(CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                                uintptr_t v3) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoParseChannel::ChannelOp5(CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoParseChannel::ChannelOp9(CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoParseChannel::ChannelOp10(CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoParseChannel::ChannelOp11(CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                                 uintptr_t v3) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoParseChannel::ChannelOp12(CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoParseChannel::ChannelOp13(CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASVideoParseChannel::ChannelOp14(CVeneer_ASVideoParseChannel_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASVideoParseChannel::ChannelOp15(CVeneer_ASVideoParseChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}


HRESULT CVeneer_VideoRecvChannel::CreateRecvChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2,
                                                    CVeneer_VideoRecvChannel_Unit** handle) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoRecvChannel::DestroyRecvChannel(CVeneer_VideoRecvChannel_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_VideoRecvChannel::SetDumpOption(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoRecvChannel::SetBitstreamObserver(CVeneer_VideoRecvChannel_Unit* handle, bool on) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoRecvChannel::ChannelOp6(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                             uintptr_t v3) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoRecvChannel::ChannelOp7(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoRecvChannel::ChannelOp10(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoRecvChannel::ChannelOp11(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoRecvChannel::ChannelOp12(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                              uintptr_t v3) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoRecvChannel::ChannelOp13(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoRecvChannel::ChannelOp14(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoRecvChannel::ChannelOp15(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoRecvChannel::ChannelOp16(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoRecvChannel::ChannelOp17(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoRecvChannel::ChannelOp18(CVeneer_VideoRecvChannel_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_VideoRecvChannel::ChannelOp19(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoRecvChannel::ChannelOp20(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoRecvChannel::ChannelOp21(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoRecvChannel::ChannelOp22(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoRecvChannel::ChannelOp23(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoRecvChannel::ChannelOp24(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoRecvChannel::ChannelOp25(CVeneer_VideoRecvChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoRecvChannel::ConnectToSuitPort(CVeneer_VideoRecvChannel_Unit* handle,
                                                    CVeneer_VideoSendChannel2_Unit* send, uintptr_t key) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoRecvChannel::ConnectToMixerInput(CVeneer_VideoRecvChannel_Unit* handle, VideoMixerHandle* mixer,
                                                      uintptr_t key) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoRecvChannel::ConnectToSuit(CVeneer_VideoRecvChannel_Unit* handle,
                                                CVeneer_VideoSendChannel2_Unit* send) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoRecvChannel::ConnectToConsumer(CVeneer_VideoRecvChannel_Unit* handle,
                                                    Pelam::ITqnUnknown* consumer) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoRecvChannel::ConnectToConsumer2(CVeneer_VideoRecvChannel_Unit* handle,
                                                     Pelam::ITqnUnknown* consumer) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoRecvChannel::ConnectToSend(CVeneer_VideoRecvChannel_Unit* handle,
                                                CVeneer_VideoSendChannel_Unit* send) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoRecvChannel::DisconnectFromSuitPort(CVeneer_VideoRecvChannel_Unit* handle,
                                                         CVeneer_VideoSendChannel2_Unit* send, uintptr_t key) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoRecvChannel::DisconnectFromMixerInput(CVeneer_VideoRecvChannel_Unit* handle,
                                                           VideoMixerHandle* mixer, uintptr_t key) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoRecvChannel::DisconnectFromSuit(CVeneer_VideoRecvChannel_Unit* handle,
                                                     CVeneer_VideoSendChannel2_Unit* send) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoRecvChannel::DisconnectFromConsumer(CVeneer_VideoRecvChannel_Unit* handle,
                                                         Pelam::ITqnUnknown* consumer) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoRecvChannel::DisconnectFromConsumer2(CVeneer_VideoRecvChannel_Unit* handle,
                                                          Pelam::ITqnUnknown* consumer) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoRecvChannel::DisconnectFromSend(CVeneer_VideoRecvChannel_Unit* handle,
                                                     CVeneer_VideoSendChannel_Unit* send) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoRecvChannel::SetPaused(CVeneer_VideoRecvChannel_Unit* handle, bool on) { return NotBuiltYet(); }
HRESULT CVeneer_VideoRecvChannel::SetDataCallback(CVeneer_VideoRecvChannel_Unit* handle, bool on) {
  return NotBuiltYet();
}

#pragma GCC diagnostic pop

}  // namespace Veneer

namespace Veneer::detail {

HRESULT NotBuiltYet() { return kNoInterface; }

}  // namespace Veneer::detail
