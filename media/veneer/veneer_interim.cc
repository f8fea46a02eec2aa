// The operations of the families whose facades are still to come (the AS channels and capture,
// the video channels and capture, the second video and WCL video families): each answers
// 0x80000004 until its facade is built, so every engine already has all its facades.
#include "media/veneer/veneer_classes.h"
#include "media/veneer/veneer_util.h"
#include "media/veneer/veneer_wiring.h"

namespace Veneer {

using detail::NotBuiltYet;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

HRESULT CVeneer_ASCapture::CreateCapture(uintptr_t v1, uintptr_t v2, CVeneer_ASCapture_Unit** handle) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::DestroyCapture(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::CapturerOp6(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::CapturerOp7(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::CapturerOp8(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::CapturerOp9(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::CapturerOp10(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::CapturerOp11(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::CapturerOp12(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::CapturerOp13(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::CapturerOp14(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::CapturerOp15(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::CapturerOp16(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::CapturerOp17(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::CapturerOp18ByRef(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::CapturerOp18(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                        uintptr_t v4) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::CapturerOp19(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::CapturerOp20(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::ExternalSourceOp3(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                             uintptr_t v4, uintptr_t v5) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::ExternalSourceOp4(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                             uintptr_t v4, uintptr_t v5) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::ExternalSourceOp5(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                             uintptr_t v4, uintptr_t v5) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::ExternalSourceOp6(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                             uintptr_t v4, uintptr_t v5) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::ExternalSourceOp7(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                             uintptr_t v4, uintptr_t v5) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::StartControlPlayer(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::ControlPlayerOp4(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::ControlPlayerOp5(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::ControlPlayerOp6(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::ControlPlayerOp7(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::StartAnnotation(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                           uintptr_t v4, uintptr_t v5) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::AnnoterOp4(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp5(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::AnnoterOp6(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp7(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp8(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::AnnoterOp9(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                      uintptr_t v4, uintptr_t v5) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::AnnoterOp10(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                       uintptr_t v4, uintptr_t v5) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::AnnoterOp11(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::AnnoterOp12(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp13(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp14(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp15(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp16(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp17(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, float f1,
                                       uintptr_t v3) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::AnnoterOp18(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp19(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                       uintptr_t v4) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::AnnoterOp20(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::AnnoterOp21(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::AnnoterOp22(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp23(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::StartAnnotation2(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                            uintptr_t v4) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::AnnoterOp25(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp26(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::AnnoterOp27(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp28(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp29(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp30(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::AnnoterOp31(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp32(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp33(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp34(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp36(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                       uintptr_t v4, uintptr_t v5, uintptr_t v6) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::AnnoterOp35(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp38(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp39(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::AnnoterOp40(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::StartMirrorServer(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::MirrorServerOp4(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::MirrorServerOp5(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::MirrorServerOp6(CVeneer_ASCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::MirrorServerOp7(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::MirrorServerOp8(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::MirrorServerOp9(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::MirrorServerOp10(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::MirrorServerOp11(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::MirrorServerOp12(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::MirrorServerOp13(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::MirrorServerOp14(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::MirrorServerOp15(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::MirrorServerOp16(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::MirrorServerOp17(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::MirrorServerOp18(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::MirrorServerOp19(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::MirrorServerOp20(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::MirrorServerOp21(CVeneer_ASCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                            uintptr_t v4) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::CapturerWinOp3(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::CapturerMiscOp3(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::CapturerExtOp3(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::CapturerExtOp4(CVeneer_ASCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::SetDataCallback(CVeneer_ASCapture_Unit* handle, uint8_t on) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::SetAudioCallback(CVeneer_ASCapture_Unit* handle, uint8_t on) { return NotBuiltYet(); }
HRESULT CVeneer_ASCapture::ConnectToWCLASSend(CVeneer_ASCapture_Unit* handle, CVeneer_WCLASSendChannel_Unit* send) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::ConnectToSend(CVeneer_ASCapture_Unit* handle, CVeneer_ASSendChannel_Unit* send) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::ConnectToView(CVeneer_ASCapture_Unit* handle, CVeneer_ASView_Unit* view) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::ConnectToVideoSend(CVeneer_ASCapture_Unit* handle, CVeneer_ASVideoSendChannel_Unit* send) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::DisconnectFromWCLASSend(CVeneer_ASCapture_Unit* handle,
                                                   CVeneer_WCLASSendChannel_Unit* send) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::DisconnectFromSend(CVeneer_ASCapture_Unit* handle, CVeneer_ASSendChannel_Unit* send) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::DisconnectFromView(CVeneer_ASCapture_Unit* handle, CVeneer_ASView_Unit* view) {
  return NotBuiltYet();
}
HRESULT CVeneer_ASCapture::DisconnectFromVideoSend(CVeneer_ASCapture_Unit* handle,
                                                   CVeneer_ASVideoSendChannel_Unit* send) {
  return NotBuiltYet();
}

HRESULT CVeneer_VideoCapture::ConnectMixerToSuit(VideoMixerHandle* mixer, CVeneer_VideoSendChannel2_Unit* send) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::ConnectSourceToSuit(Pelam::ITqnUnknown* producer, CVeneer_VideoSendChannel2_Unit* send) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::ConnectSourceToSuit2(Pelam::ITqnUnknown* producer, CVeneer_VideoSendChannel2_Unit* send) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::ConnectToWCLSend(CVeneer_VideoCapture_Unit* handle,
                                               CVeneer_WCLVideoSendChannel_Unit* send) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::DisconnectMixerFromSuit(VideoMixerHandle* mixer, CVeneer_VideoSendChannel2_Unit* send) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::DisconnectSourceFromSuit(Pelam::ITqnUnknown* producer,
                                                       CVeneer_VideoSendChannel2_Unit* send) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::DisconnectSourceFromSuit2(Pelam::ITqnUnknown* producer,
                                                        CVeneer_VideoSendChannel2_Unit* send) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::DisconnectFromWCLSend(CVeneer_VideoCapture_Unit* handle,
                                                    CVeneer_WCLVideoSendChannel_Unit* send) {
  return NotBuiltYet();
}

HRESULT CVeneer_VideoSendChannel2::CreateSendChannel2(uint32_t channelId, uintptr_t v1, uintptr_t v2,
                                                      CVeneer_VideoSendChannel2_Unit** handle) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoSendChannel2::DestroySendChannel2(CVeneer_VideoSendChannel2_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_VideoSendChannel2::SetDumpOption(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoSendChannel2::ChannelOp4(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoSendChannel2::ChannelOp5(CVeneer_VideoSendChannel2_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_VideoSendChannel2::SetSuiteLayout(CVeneer_VideoSendChannel2_Unit* handle, const void* layout,
                                                  uint8_t byte1, uintptr_t value, uint8_t byte2) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoSendChannel2::ChannelOp12(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoSendChannel2::ChannelOp13(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoSendChannel2::ChannelOp14(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t v1, uintptr_t v2,
                                               uintptr_t v3, uintptr_t v4) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoSendChannel2::SetLayoutFlagA(CVeneer_VideoSendChannel2_Unit* handle, uint8_t on) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoSendChannel2::SetLayoutFlagB(CVeneer_VideoSendChannel2_Unit* handle, uint8_t on) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoSendChannel2::PushStillImage(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t image,
                                                  uintptr_t width, uintptr_t height, uintptr_t value) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoSendChannel2::SetConverterMode(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t mode) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoSendChannel2::PushConverterCommand(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t command) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoSendChannel2::OutputNodeOp3(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t index, uintptr_t v1,
                                                 uintptr_t v2, uintptr_t v3, float x, float y, float w, float h) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoSendChannel2::OutputNodeOp4(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoSendChannel2::AddSuitePort(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t key) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoSendChannel2::RemoveSuitePort(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t key) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoSendChannel2::SetSuitePortLayout(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t key,
                                                      uint8_t flag, float x, float y, float w, float h) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoSendChannel2::GetSuitePortLayout(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t key,
                                                      uint8_t* flag, float* x, float* y, float* w, float* h) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoSendChannel2::SuitePortOp6(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t key) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoSendChannel2::SuitePortOp7(CVeneer_VideoSendChannel2_Unit* handle, uintptr_t key,
                                                uintptr_t value) {
  return NotBuiltYet();
}

HRESULT CVeneer_VideoRecvChannel2::CreateRecvChannel2(uint32_t channelId, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                                      uintptr_t v4, CVeneer_VideoRecvChannel2_Unit** handle) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoRecvChannel2::DestroyRecvChannel2(CVeneer_VideoRecvChannel2_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_VideoRecvChannel2::SetDumpOption(CVeneer_VideoRecvChannel2_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoRecvChannel2::ChannelOp6(CVeneer_VideoRecvChannel2_Unit* handle, uintptr_t v1, uintptr_t v2,
                                              uintptr_t v3) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoRecvChannel2::ChannelOp7(CVeneer_VideoRecvChannel2_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoRecvChannel2::ChannelOp8(CVeneer_VideoRecvChannel2_Unit* handle, uintptr_t v1, uintptr_t v2,
                                              uintptr_t v3, uintptr_t v4) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoRecvChannel2::SetDataCallback(CVeneer_VideoRecvChannel2_Unit* handle, bool on) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoRecvChannel2::ConnectToSend(CVeneer_VideoRecvChannel2_Unit* handle,
                                                 CVeneer_VideoSendChannel2_Unit* send) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoRecvChannel2::DisconnectFromSend(CVeneer_VideoRecvChannel2_Unit* handle,
                                                      CVeneer_VideoSendChannel2_Unit* send) {
  return NotBuiltYet();
}

HRESULT CVeneer_WCLVideoSendChannel::CreateWCLSendChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2,
                                                          CVeneer_WCLVideoSendChannel_Unit** handle) {
  return NotBuiltYet();
}
HRESULT CVeneer_WCLVideoSendChannel::DestroyWCLSendChannel(CVeneer_WCLVideoSendChannel_Unit* handle) {
  return NotBuiltYet();
}
HRESULT CVeneer_WCLVideoSendChannel::SetDumpOption(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_WCLVideoSendChannel::SetEncryption(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t mode) {
  return NotBuiltYet();
}
HRESULT CVeneer_WCLVideoSendChannel::ChannelOp5(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_WCLVideoSendChannel::ChannelOp6(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_WCLVideoSendChannel::ChannelOp7(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_WCLVideoSendChannel::ChannelOp9(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_WCLVideoSendChannel::ChannelOp10(CVeneer_WCLVideoSendChannel_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_WCLVideoSendChannel::ChannelOp11(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_WCLVideoSendChannel::ChannelOp12(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_WCLVideoSendChannel::ChannelOp13(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_WCLVideoSendChannel::ChannelOp14(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_WCLVideoSendChannel::ChannelOp15(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_WCLVideoSendChannel::ChannelOp16(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_WCLVideoSendChannel::ChannelOp17(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                                 uintptr_t v3, uintptr_t v4, uintptr_t v5) {
  return NotBuiltYet();
}
HRESULT CVeneer_WCLVideoSendChannel::ChannelOp18(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_WCLVideoSendChannel::ChannelOp19(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                                 uintptr_t v3) {
  return NotBuiltYet();
}
HRESULT CVeneer_WCLVideoSendChannel::ChannelOp20(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_WCLVideoSendChannel::ChannelOp21(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_WCLVideoSendChannel::ChannelOp22(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                                 uintptr_t v3, uintptr_t v4, uintptr_t v5) {
  return NotBuiltYet();
}
HRESULT CVeneer_WCLVideoSendChannel::ChannelOp23(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_WCLVideoSendChannel::ChannelOp24(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                                 uintptr_t v3, uintptr_t v4, uintptr_t v5, uintptr_t v6, uintptr_t v7,
                                                 uintptr_t v8) {
  return NotBuiltYet();
}
HRESULT CVeneer_WCLVideoSendChannel::ChannelOp25(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_WCLVideoSendChannel::ChannelOp26(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_WCLVideoSendChannel::ChannelOp27(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_WCLVideoSendChannel::ChannelOp28(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_WCLVideoSendChannel::ChannelOp29(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_WCLVideoSendChannel::ChannelOp30(CVeneer_WCLVideoSendChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}

HRESULT CVeneer_WCLVideoRecvChannel::CreateWCLRecvChannel(uint32_t channelId, uintptr_t v1, uintptr_t v2,
                                                          CVeneer_WCLVideoRecvChannel_Unit** handle) {
  return NotBuiltYet();
}
HRESULT CVeneer_WCLVideoRecvChannel::DestroyWCLRecvChannel(CVeneer_WCLVideoRecvChannel_Unit* handle) {
  return NotBuiltYet();
}
HRESULT CVeneer_WCLVideoRecvChannel::SetDumpOption(CVeneer_WCLVideoRecvChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_WCLVideoRecvChannel::ChannelOp3(CVeneer_WCLVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2,
                                                uintptr_t v3) {
  return NotBuiltYet();
}
HRESULT CVeneer_WCLVideoRecvChannel::ChannelOp4(CVeneer_WCLVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_WCLVideoRecvChannel::ChannelOp6(CVeneer_WCLVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_WCLVideoRecvChannel::ChannelOp7(CVeneer_WCLVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_WCLVideoRecvChannel::ChannelOp8(CVeneer_WCLVideoRecvChannel_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_WCLVideoRecvChannel::ChannelOp9(CVeneer_WCLVideoRecvChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_WCLVideoRecvChannel::ChannelOp10(CVeneer_WCLVideoRecvChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_WCLVideoRecvChannel::ChannelOp11(CVeneer_WCLVideoRecvChannel_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_WCLVideoRecvChannel::ChannelOp12(CVeneer_WCLVideoRecvChannel_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}

#pragma GCC diagnostic pop

}  // namespace Veneer

namespace Veneer::detail {

HRESULT NotBuiltYet() { return kNoInterface; }

// The second-video send handle has none of the points the wiring operations reach until its
// facade is built: wiring to it answers 0x80000001.
Pelam::ITqnUnknown* SuiteVideoInput(CVeneer_VideoSendChannel2_Unit*) { return nullptr; }
Pelam::ITqnUnknown* SuiteASInput(CVeneer_VideoSendChannel2_Unit*) { return nullptr; }
Pelam::ITqnUnknown* SuitePortInput(CVeneer_VideoSendChannel2_Unit*, uintptr_t) { return nullptr; }
void ClearSuiteLayoutFlags(CVeneer_VideoSendChannel2_Unit*) {}
HRESULT SetSuiteASContent(CVeneer_VideoSendChannel2_Unit*, bool) { return kNoInterface; }

}  // namespace Veneer::detail
