// Microphones through DirectShow: the audio input devices of the system enumerator, each with
// its capabilities read from the capture pin's stream capabilities and the USB ids of its wave-in
// driver's interface path.
#pragma once

#include <vector>

#include "media/capture/cap_device.h"

namespace Pelam {

class CDSAudioCapDevice : public CTqnUnknown, public CDSCapDevice, public IAudioCapDevice {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override;

  static HRESULT Create(plat::capture::moniker* moniker, IAudioCapDevice** out);
  bool Init(plat::capture::moniker* moniker) { return InitMoniker(moniker); }

  // Reads what every device reads, then the wave-in driver's interface path.
  void ReadProperties(plat::capture::property_bag* bag) override;

  // IAudioCapDevice
  HRESULT GetName(char* buffer, int* length) override { return DoGetName(buffer, length); }
  HRESULT GetCapability(unsigned index, AudioCapFormat* format) override;
  HRESULT GetPath(char* buffer, int* length) override { return DoGetPath(buffer, length); }
  HRESULT IsSamePath(const char16_t*) override { return PELAM_OK; }
  HRESULT HasPropertyPages() override { return DoHasPropertyPages(); }
  HRESULT ShowPropertyPages(const char* title, int useTitle, void* owner) override {
    return DoShowPropertyPages(title, useTitle, owner);
  }
  HRESULT GetUsbIds(int* vendorId, int* productId) override;

  HRESULT EnsureCapabilities();

 private:
  std::vector<AudioCapFormat> m_capabilities;
  std::optional<std::u16string> m_waveInPath;
};

class CDSAudioCapDeviceMaker : public CTqnUnknown, public IAudioCapDeviceMaker {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ~CDSAudioCapDeviceMaker() override;

  static HRESULT Create(IAudioCapDeviceMaker** out);
  bool Init();

  HRESULT GetDevice(unsigned index, IAudioCapDevice** device) override;
  HRESULT GetDeviceCount(int* count) override;

 private:
  std::vector<IAudioCapDevice*> m_devices;
};

}  // namespace Pelam
