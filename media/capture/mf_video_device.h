// Cameras found through Media Foundation: the device (identity from the activation object's
// attributes, capabilities from the media types of its media source, a DirectShow moniker it may
// be given so that property pages and camera controls reach the camera's DirectShow filter) and
// the maker that lists them.
#pragma once

#include <string>
#include <vector>

#include "media/capture/cap_device.h"
#include "platform/mf/mf.h"

namespace Pelam {

struct CMediaFoundationLib;

// The format code of a media type: subtype, width and height (0 format when the subtype is not
// a capture format or the attributes cannot be read: false).
bool MFCapFormatOfType(plat::mf::media_type* type, VideoCapFormat* out);

// The media type handler of a media source's first selected stream (one reference), or null.
plat::mf::media_type_handler* MFFirstSelectedHandler(plat::mf::media_source* source);

class CMFVideoCapDevice : public CTqnUnknown,
                          public CVideoCapDevicePolicy<CMFVideoCapDevice>,
                          public CVideoCapSpecialFmtDeviceProcess<CMFVideoCapDevice>,
                          public IVideoCapDevice,
                          public IVideoCapDeviceWin {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ~CMFVideoCapDevice() override;

  static HRESULT Create(plat::mf::activate* activate, IVideoCapDevice** out);
  bool Init(plat::mf::activate* activate);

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

  // Keeps the DirectShow moniker of the same camera (once); false when it cannot be registered.
  bool SetMoniker(plat::capture::moniker* moniker);
  // The activation object / moniker with one reference, or null.
  plat::mf::activate* TakeActivate();
  plat::capture::moniker* TakeMoniker();
  // The camera's DirectShow source filter through the moniker (one reference), or null.
  plat::capture::base_filter* BindFilter();

  // Reads the capabilities when the list is empty; the failure code otherwise.
  HRESULT EnsureCapabilities();
  const std::vector<VideoCapFormat>& Capabilities() const { return m_capabilities; }
  const std::vector<plat::mf::media_type*>& MediaTypes() const { return m_mediaTypes; }
  CMediaFoundationLib* Module() const { return m_module; }

  std::u16string CapIdentity();
  std::u16string CapFriendlyName();

 private:
  bool ReadText(const plat::mf::guid& key, std::u16string* out, int* tried);

  CMediaFoundationLib* m_module = nullptr;
  plat::mf::activate* m_activate = nullptr;
  uint64_t m_activateThread = 0;
  plat::capture::moniker* m_moniker = nullptr;
  uint32_t m_monikerCookie = 0;
  uint64_t m_monikerThread = 0;
  std::u16string m_link;
  std::u16string m_friendlyName;
  int m_linkRead = 0;  // 1 read, -1 unreadable
  int m_nameRead = 0;
  std::vector<VideoCapFormat> m_capabilities;
  std::vector<plat::mf::media_type*> m_mediaTypes;
};

class CMFVideoCapDeviceMaker : public CTqnUnknown, public IVideoCapDeviceMaker {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  ~CMFVideoCapDeviceMaker() override;

  // 0x80000003 null out, 0x80000002 without memory, 0x80000001 when Media Foundation is missing,
  // older than Windows 8, or the enumeration fails.
  static HRESULT Create(IVideoCapDeviceMaker** out);
  bool Init();

  HRESULT GetDevice(unsigned index, IVideoCapDevice** device) override;
  HRESULT GetDeviceCount(int* count) override;

 private:
  CMediaFoundationLib* m_module = nullptr;
  std::vector<IVideoCapDevice*> m_devices;
};

}  // namespace Pelam
