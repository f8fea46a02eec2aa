// The capture device model: the capability records of cameras and microphones, the device,
// maker and notification interfaces every capture implementation follows, the identity rules
// (name, path, USB ids), the camera classification that orders device lists, the per-hardware
// format restrictions, and the DirectShow devices that carry a device's moniker.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "media/base/ports.h"
#include "media/base/tqn_unknown.h"
#include "media/capture/cap_formats.h"
#include "platform/capture/capture.h"

namespace Pelam {


// One capability of a microphone: channels, samples per second, bits per sample.
using AudioCapFormat = AudioSampleInfo;
static_assert(sizeof(AudioCapFormat) == 12);

class IVideoCapDevice : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("7981FFEF-08D1-4EF5-8D54-4E4F1E0FA329");
  virtual HRESULT GetName(char* buffer, int* length) = 0;
  virtual HRESULT GetCapability(unsigned index, VideoCapFormat* format) = 0;
  virtual HRESULT GetPath(char* buffer, int* length) = 0;
  virtual HRESULT IsSamePath(const char16_t* path) = 0;
  virtual HRESULT HasPropertyPages() = 0;
  virtual HRESULT ShowPropertyPages(const char* title, int useTitle, void* owner) = 0;
  virtual HRESULT GetCameraType(int* type) = 0;
  virtual HRESULT GetUsbIds(int* vendorId, int* productId) = 0;
  virtual HRESULT GetReservedValue(int* value) = 0;

 protected:
  ~IVideoCapDevice() = default;
};

class IVideoCapDeviceWin : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("CEB2B93E-CB0E-4AC2-9DAF-6C9F0BD469DE");
  virtual HRESULT GetCaptureMethod(int* method) = 0;
  virtual HRESULT GetDeviceForMethod(const int* method, IVideoCapDevice** device) = 0;

 protected:
  ~IVideoCapDeviceWin() = default;
};

class IVideoCapDeviceMaker : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("7CADD41F-80B8-45CF-BD01-C59069C4A26D");
  virtual HRESULT GetDevice(unsigned index, IVideoCapDevice** device) = 0;
  virtual HRESULT GetDeviceCount(int* count) = 0;

 protected:
  ~IVideoCapDeviceMaker() = default;
};

class IAudioCapDevice : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("47AB93D6-59D2-4E9C-90D4-02921F50272A");
  virtual HRESULT GetName(char* buffer, int* length) = 0;
  virtual HRESULT GetCapability(unsigned index, AudioCapFormat* format) = 0;
  virtual HRESULT GetPath(char* buffer, int* length) = 0;
  virtual HRESULT IsSamePath(const char16_t* path) = 0;
  virtual HRESULT HasPropertyPages() = 0;
  virtual HRESULT ShowPropertyPages(const char* title, int useTitle, void* owner) = 0;
  virtual HRESULT GetUsbIds(int* vendorId, int* productId) = 0;

 protected:
  ~IAudioCapDevice() = default;
};

// Records from a microphone into its audio output: buffers with the format in use and the
// engine clock's time.
class IAudioCapturer : public IAudioOutput {
 public:
  static constexpr IID kIID = MakeIID("4F502748-9C72-4CE0-B1EB-42AE8CA35D7C");
  virtual HRESULT Start() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT GetFormat(AudioCapFormat* format) = 0;
  virtual HRESULT GetDevice(IAudioCapDevice** device) = 0;

 protected:
  ~IAudioCapturer() = default;
};

class IAudioCapDeviceMaker : public ITqnUnknown {
 public:
  static constexpr IID kIID = MakeIID("73BEEF3E-7D43-4E8C-BD09-1BD76F8E0716");
  virtual HRESULT GetDevice(unsigned index, IAudioCapDevice** device) = 0;
  virtual HRESULT GetDeviceCount(int* count) = 0;

 protected:
  ~IAudioCapDeviceMaker() = default;
};

// Told of every camera that arrives or leaves; its result is ignored.
class IVideoCapDeviceNotificationObserver {
 public:
  virtual HRESULT OnDeviceChanged(const char16_t* devicePath, int removed) = 0;

 protected:
  ~IVideoCapDeviceNotificationObserver() = default;
};

// ---- Identity helpers shared by every device kind ----

// Writes UTF-8 text with its terminator as GetName and GetPath hand it out: with a null buffer
// or a non-positive size *length gets the size needed; a buffer too small gets nothing and
// *length 0.
HRESULT CopyCapText(const std::u16string& text, char* buffer, int* length);
// IsSamePath's comparison of a device's identity string with a path (0 same, 1 not).
HRESULT CompareCapPath(const std::u16string& identity, const char16_t* path);
// The USB ids of a "\\?\usb#vid_xxxx&pid_xxxx..." path; false for any other path.
bool ParseUsbIds(const std::u16string& path, int* vendorId, int* productId);
// The camera class (0 software or virtual, 1 integrated, 2 other, 3 the preferred maker's).
int ComputeCameraClass(const std::u16string& identity, const std::u16string& friendlyName);
// The camera type 0-3 from the friendly name and the ids of the path.
int ComputeCameraType(const std::u16string& friendlyName, const std::u16string& identity);

// ---- Policy templates (DirectShow and Media Foundation devices) ----

// The camera class, computed once. T gives CapIdentity() and CapFriendlyName().
template <class T>
class CVideoCapDevicePolicy {
 public:
  int GetCameraClass() {
    if (m_cameraClass < 0) {
      T* self = static_cast<T*>(this);
      m_cameraClass = ComputeCameraClass(self->CapIdentity(), self->CapFriendlyName());
    }
    return m_cameraClass;
  }

 protected:
  int m_cameraClass = -1;
};

// The per-hardware format rules: seven (detector, filter) pairs in table order.
struct SpecialFmtRule {
  bool (*detect)(const std::u16string& identity, const std::u16string& friendlyName);
  bool (*keep)(const VideoCapFormat& format);
};
const SpecialFmtRule* SpecialFmtRules();  // seven entries
int DetectSpecialFmtRule(const std::u16string& identity, const std::u16string& friendlyName);

template <class T>
class CVideoCapSpecialFmtDeviceProcess {
 public:
  CVideoCapSpecialFmtDeviceProcess() {
    const SpecialFmtRule* table = SpecialFmtRules();
    for (int i = 0; i < 7; ++i) m_rules[i] = table[i];
  }
  // Runs the detectors once, right after creation.
  void DetectSpecialFormat() {
    T* self = static_cast<T*>(this);
    m_ruleIndex = -1;
    for (int i = 0; i < 7; ++i) {
      if (m_rules[i].detect(self->CapIdentity(), self->CapFriendlyName())) {
        m_ruleIndex = i;
        break;
      }
    }
  }
  bool HasSpecialFormat() const { return m_ruleIndex >= 0; }
  int SpecialFormatRule() const { return m_ruleIndex; }
  // True when no rule applies or the rule keeps `format`.
  bool KeepsFormat(const VideoCapFormat& format) const {
    return m_ruleIndex < 0 || m_rules[m_ruleIndex].keep(format);
  }

 protected:
  int m_ruleIndex = -1;
  SpecialFmtRule m_rules[7];
};

// ---- DirectShow devices ----

// Polymorphic base of the DirectShow devices: the moniker, shared between threads through the
// global interface table, and the properties read from it once.
class CDSCapDevice {
 public:
  virtual ~CDSCapDevice();
  virtual void ReadProperties(plat::capture::property_bag* bag);

  // Keeps the moniker and registers it; false when that fails or faults.
  bool InitMoniker(plat::capture::moniker* moniker);
  // The moniker with one reference (directly on the creating thread, else from the table).
  plat::capture::moniker* TakeMoniker();
  // A freshly bound source filter with one reference, or null.
  plat::capture::base_filter* BindFilter();
  void EnsureProperties();
  // The device path, or the display name of a device without one; empty when neither is known.
  std::u16string CapIdentity();
  std::u16string CapFriendlyName();

  // Shared operations of the video and audio devices.
  HRESULT DoGetName(char* buffer, int* length);
  HRESULT DoGetPath(char* buffer, int* length);
  HRESULT DoHasPropertyPages();
  HRESULT DoShowPropertyPages(const char* title, int useTitle, void* owner);

 protected:
  plat::capture::moniker* m_moniker = nullptr;
  uint32_t m_cookie = 0;
  uint64_t m_ownerThread = 0;
  std::optional<std::u16string> m_friendlyName;
  std::optional<std::u16string> m_devicePath;
  std::optional<std::u16string> m_displayName;
  int m_propertiesRead = 0;
};

// One media type of a camera and the stream capabilities behind it (none for types listed
// without them).
struct DSMediaTypeEntry {
  plat::capture::am_media_type type{};
  std::optional<plat::capture::video_stream_config_caps> caps;
};

class CDSVideoCapDevice : public CTqnUnknown,
                          public CDSCapDevice,
                          public IVideoCapDevice,
                          public IVideoCapDeviceWin,
                          public CVideoCapDevicePolicy<CDSVideoCapDevice>,
                          public CVideoCapSpecialFmtDeviceProcess<CDSVideoCapDevice> {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ~CDSVideoCapDevice() override;

  // Creation by the maker, one per moniker.
  static HRESULT Create(plat::capture::moniker* moniker, IVideoCapDevice** out);
  bool Init(plat::capture::moniker* moniker);

  // IVideoCapDevice
  HRESULT GetName(char* buffer, int* length) override;
  HRESULT GetCapability(unsigned index, VideoCapFormat* format) override;
  HRESULT GetPath(char* buffer, int* length) override;
  HRESULT IsSamePath(const char16_t* path) override;
  HRESULT HasPropertyPages() override;
  HRESULT ShowPropertyPages(const char* title, int useTitle, void* owner) override;
  HRESULT GetCameraType(int* type) override;
  HRESULT GetUsbIds(int* vendorId, int* productId) override;
  HRESULT GetReservedValue(int* value) override;
  // IVideoCapDeviceWin
  HRESULT GetCaptureMethod(int* method) override;
  HRESULT GetDeviceForMethod(const int* method, IVideoCapDevice** device) override;

  // The device kind (1 tape, 2 software source, 3 hardware, 4 the screen source), computed
  // with an opened filter; 0 when it cannot be told.
  int GetDeviceKind(plat::capture::base_filter* filter);
  // Lists and filters the capabilities when the list is empty; the failure code otherwise.
  HRESULT EnsureCapabilities();
  const std::vector<VideoCapFormat>& Capabilities() const { return m_capabilities; }
  const std::vector<DSMediaTypeEntry>& MediaTypes() const { return m_mediaTypes; }

 private:
  int m_deviceKind = 0;
  std::vector<VideoCapFormat> m_capabilities;
  std::vector<DSMediaTypeEntry> m_mediaTypes;
};

}  // namespace Pelam
