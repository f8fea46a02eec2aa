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

HRESULT CVeneer_VideoCapture::CreateDeviceMaker(Pelam::IVideoCapDeviceMaker** maker) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::ReleaseDeviceMaker(Pelam::IVideoCapDeviceMaker* maker) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::GetDeviceCount(Pelam::IVideoCapDeviceMaker* maker, int32_t* count) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::GetDevice(Pelam::IVideoCapDeviceMaker* maker, uintptr_t index,
                                        Pelam::IVideoCapDevice** device) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::ReleaseDevice(Pelam::IVideoCapDevice* device) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::GetDeviceName(Pelam::IVideoCapDevice* device, char* buffer, int32_t* length) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::GetDevicePath(Pelam::IVideoCapDevice* device, char* buffer, int32_t* length) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::GetDeviceUsbId(Pelam::IVideoCapDevice* device, char* buffer, int32_t* length) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::DeviceOp7(Pelam::IVideoCapDevice* device) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::DeviceOp8(Pelam::IVideoCapDevice* device, uintptr_t v1, uintptr_t v2, uintptr_t v3) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::GetCapabilityCount(Pelam::IVideoCapDevice* device, int32_t* count) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::GetCapability(Pelam::IVideoCapDevice* device, uintptr_t index, void* record) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::DeviceWinOp3(Pelam::IVideoCapDevice* device, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::DeviceWinOp4(Pelam::IVideoCapDevice* device, uintptr_t v1, uintptr_t* out) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::IsSameDevice(Pelam::IVideoCapDevice* device, const char16_t* path) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::StartDeviceNotification() { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::StopDeviceNotification() { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::CreateCaptureHandle(Pelam::IVideoCapDevice* device, const Pelam::VideoFormat* format,
                                                  float rate, CVeneer_VideoCapture_Unit** handle) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::DestroyCaptureHandle(CVeneer_VideoCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::ReopenCapturer(CVeneer_VideoCapture_Unit* handle, const Pelam::VideoFormat* format,
                                             float rate) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::StartCapturer(CVeneer_VideoCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::StopCapturer(CVeneer_VideoCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::CapturerOp8(CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::CapturerOp9(CVeneer_VideoCapture_Unit* handle, uintptr_t* out) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::ExternalSourceOp3(CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::CrossBarOp3(CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::CrossBarOp4(CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2, uintptr_t v3) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::CrossBarOp5(CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::CrossBarOp6(CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::CaptureExtAOp3(CVeneer_VideoCapture_Unit* handle, float f1) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::CaptureExtBOp3(CVeneer_VideoCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::CaptureExtBOp4(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::CaptureExtBOp5(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::AttachKubi(CVeneer_VideoCapture_Unit* handle, uintptr_t mode, const uint32_t* param) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::DetachKubi(CVeneer_VideoCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::KubiControlOp3(CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2,
                                             uintptr_t v3, uintptr_t v4, uintptr_t v5) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::KubiControlOp4(CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2,
                                             uintptr_t v3, uintptr_t v4) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::KubiControlOp5(CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2,
                                             uintptr_t v3, uintptr_t v4) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::KubiControlOp6(CVeneer_VideoCapture_Unit* handle, uint8_t* a, uint8_t* b, uint8_t* c,
                                             uint8_t* d) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::KubiStatusOp3(CVeneer_VideoCapture_Unit* handle, uintptr_t* out) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::KubiStatusOp4(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::KubiStatusOp5(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::KubiSettingsOp3(CVeneer_VideoCapture_Unit* handle, uint8_t* out) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::KubiSettingsOp4(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::KubiSettingsOp5(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::KubiSettingsOp6(CVeneer_VideoCapture_Unit* handle, uint8_t* out) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::HasKubiExtension(CVeneer_VideoCapture_Unit* handle, uint8_t* out) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::KubiExtensionOp3(CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2,
                                               uintptr_t v3, uintptr_t v4) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::KubiExtensionOp4(CVeneer_VideoCapture_Unit* handle, uintptr_t v1, uintptr_t v2,
                                               uintptr_t v3, uintptr_t v4) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::EnableBackgroundExtractor(CVeneer_VideoCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::ExtractorOp3(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::SetExtractorPointFromRenderer(CVeneer_VideoCapture_Unit* handle,
                                                            Pelam::IVideoRenderer* renderer,
                                                            const Pelam::PelamPoint* point, uintptr_t value) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::SetExtractorPoint(CVeneer_VideoCapture_Unit* handle, float x, float y, uintptr_t value) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::ExtractorOp5(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::ExtractorOp6(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::ExtractorOp7(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::DisableBackgroundExtractor(CVeneer_VideoCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::EnableBackgroundReplacer(CVeneer_VideoCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::ReplacerOp3(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::DisableBackgroundReplacer(CVeneer_VideoCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::EnableSmartReplacer(CVeneer_VideoCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::SmartReplacerOp3(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::DisableSmartReplacer(CVeneer_VideoCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::EnableFirstEffect(CVeneer_VideoCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::FirstEffectOp3(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::DisableFirstEffect(CVeneer_VideoCapture_Unit* handle) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::SetSecondEffect(CVeneer_VideoCapture_Unit* handle, bool on) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::CroppingOp3(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::CroppingOp4(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::RotationOp3(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::RotationOp4(CVeneer_VideoCapture_Unit* handle, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::SetDataCallback(CVeneer_VideoCapture_Unit* handle, bool on) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::GetFrameCount(CVeneer_VideoCapture_Unit* handle, uint32_t* count) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::SetRawForwarding(CVeneer_VideoCapture_Unit* handle, bool on) { return NotBuiltYet(); }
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
HRESULT CVeneer_VideoCapture::ConnectToConsumer(CVeneer_VideoCapture_Unit* handle, Pelam::ITqnUnknown* consumer) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::ConnectToConsumer2(CVeneer_VideoCapture_Unit* handle, Pelam::ITqnUnknown* consumer) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::ConnectToSend(CVeneer_VideoCapture_Unit* handle, CVeneer_VideoSendChannel_Unit* send) {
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
HRESULT CVeneer_VideoCapture::DisconnectFromConsumer(CVeneer_VideoCapture_Unit* handle, Pelam::ITqnUnknown* consumer) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::DisconnectFromConsumer2(CVeneer_VideoCapture_Unit* handle, Pelam::ITqnUnknown* consumer) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::DisconnectFromSend(CVeneer_VideoCapture_Unit* handle,
                                                 CVeneer_VideoSendChannel_Unit* send) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::CreateStillImageSource(uintptr_t v1, uintptr_t v2, uintptr_t v3, float rate,
                                                     Pelam::ITqnUnknown** source) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::ReleaseStillImageSource(Pelam::ITqnUnknown* source) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::StartStillImageSource(Pelam::ITqnUnknown* source) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::StopStillImageSource(Pelam::ITqnUnknown* source) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::CreateRCLoginSource(Pelam::ITqnUnknown** source) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::ReleaseRCLoginSource(Pelam::ITqnUnknown* source) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::RCLoginSourceOp6(Pelam::ITqnUnknown* source) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::RCLoginSourceOp7(Pelam::ITqnUnknown* source) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::RCLoginSourceOp8(Pelam::ITqnUnknown* source, uintptr_t v1, uintptr_t v2, uintptr_t v3) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::RCLoginSourceOp9(Pelam::ITqnUnknown* source, uintptr_t v1, uintptr_t v2) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::RCLoginSourceOp10(Pelam::ITqnUnknown* source, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                                uintptr_t v4, uintptr_t v5) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::RCLoginSourceOp11(Pelam::ITqnUnknown* source, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                                uintptr_t v4) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::RCLoginSourceOp12(Pelam::ITqnUnknown* source, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                                uintptr_t v4) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::RCLoginSourceOp13(Pelam::ITqnUnknown* source, uintptr_t v1, uintptr_t v2, uintptr_t v3,
                                                uintptr_t v4) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::RCLoginSourceOp14(Pelam::ITqnUnknown* source, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::CreateMixer(VideoMixerHandle** mixer) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::DestroyMixer(VideoMixerHandle* mixer) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::StartMixer(VideoMixerHandle* mixer) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::StopMixer(VideoMixerHandle* mixer) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::SetMixerLayout(VideoMixerHandle* mixer, uintptr_t index, uintptr_t v1, uintptr_t v2,
                                             uintptr_t v3, float x, float y, float w, float h) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::MixerOp6(VideoMixerHandle* mixer, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::GetMixerLayout(VideoMixerHandle* mixer, uintptr_t index, uintptr_t* a, uintptr_t* b,
                                             uintptr_t* c, float* x, float* y, float* w, float* h) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::SetMixerOutput(VideoMixerHandle* mixer, uintptr_t value, uintptr_t width,
                                             uintptr_t height) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::MixerOp9(VideoMixerHandle* mixer, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::MixerOp10(VideoMixerHandle* mixer, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::MixerOp11(VideoMixerHandle* mixer, uintptr_t v1) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::AddMixerInput(VideoMixerHandle* mixer, uintptr_t key) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::RemoveMixerInput(VideoMixerHandle* mixer, uintptr_t key) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::SetMixerInputLayout(VideoMixerHandle* mixer, uintptr_t key, uint8_t flag, float x,
                                                  float y, float w, float h) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::GetMixerInputLayout(VideoMixerHandle* mixer, uintptr_t key, uint8_t* flag, float* x,
                                                  float* y, float* w, float* h) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::MixerInputOp6(VideoMixerHandle* mixer, uintptr_t key) { return NotBuiltYet(); }
HRESULT CVeneer_VideoCapture::MixerInputOp7(VideoMixerHandle* mixer, uintptr_t key, uintptr_t value) {
  return NotBuiltYet();
}
HRESULT CVeneer_VideoCapture::OnDeviceChanged(const char16_t* devicePath, int removed) { return NotBuiltYet(); }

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

// The second-video send handle and the mixer handle have none of the points the wiring
// operations reach until their facades are built: wiring to them answers 0x80000001.
Pelam::ITqnUnknown* SuiteVideoInput(CVeneer_VideoSendChannel2_Unit*) { return nullptr; }
Pelam::ITqnUnknown* SuiteASInput(CVeneer_VideoSendChannel2_Unit*) { return nullptr; }
Pelam::ITqnUnknown* SuitePortInput(CVeneer_VideoSendChannel2_Unit*, uintptr_t) { return nullptr; }
void ClearSuiteLayoutFlags(CVeneer_VideoSendChannel2_Unit*) {}
HRESULT SetSuiteASContent(CVeneer_VideoSendChannel2_Unit*, bool) { return kNoInterface; }
Pelam::ITqnUnknown* MixerInputPort(VideoMixerHandle*, uintptr_t) { return nullptr; }

}  // namespace Veneer::detail
