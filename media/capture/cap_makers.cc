/*
 * Builds lists of cameras from DirectShow and Media Foundation and decides which of the two serves
 * a given camera. The DirectShow maker enumerates monikers, drops unwanted sources and sorts the
 * rest by class. The hybrid maker starts from that list and either swaps single cameras for their
 * Media Foundation twins or merges both lists. Twins are found by comparing device paths with the
 * interface class masked. Lists own one reference per device, so a pointer that moves between them
 * takes its reference along or needs a new one.
 */
#include "media/capture/cap_makers.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "media/capture/ds_guarded.h"
#include "media/capture/ds_video_capturer.h"
#include "media/capture/mf_video_capturer.h"
#include "media/capture/mf_video_device.h"
#include "media/engine/engine_settings.h"
#include "media/engine/module_manager.h"

namespace Pelam {

namespace {

// This is the number used in the settings, not the method number used by the devices and by
// CapDeviceForMethod, where Media Foundation is 1. InitHybrid translates between the two.
constexpr uint32_t kCaptureMethodMf = 2;  // "video capture" / "method" = "mf"

// Lower-case ASCII.
std::string CapLowerAscii(std::string s) {
  // The cast matters for UTF-8 names: a byte above 127 can be a negative char, and tolower is
  // undefined for negative values other than EOF.
  for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool EqualsNoCaseBytes(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CapLowerAscii(a) == CapLowerAscii(b);
}

// The path of a device as GetPath hands it out into a 500-byte buffer; false when unreadable.
bool ReadDevicePath(IVideoCapDevice* d, std::string* out) {
  char buffer[500] = {};
  int length = int(sizeof buffer);
  // GetPath reports length 0 when the path does not fit the buffer, so an overlong path counts as
  // unreadable instead of being compared in part.
  if (d == nullptr || Failed(d->GetPath(buffer, &length)) || length <= 0) return false;
  out->assign(buffer, strnlen(buffer, sizeof buffer));
  return true;
}

// Blanks the first interface class found (capture, video, video-camera, in that order).
std::string NormaliseClass(std::string path) {
  // The same camera is published under a different interface class by each API, so its paths can
  // differ in this part alone.
  static const char* const kClasses[] = {"#{65e8773d-8f56-11d0-a3b9-00a0c9223196}",
                                         "#{6994ad05-93ef-11d0-a3cc-00a0c9223196}",
                                         "#{e5323777-f976-4f5b-9b55-b94699c46e44}"};
  // The search runs on a lower-case copy, but the replacement is made in the original. The
  // position fits both because lowering works byte by byte and keeps the length.
  const std::string lower = CapLowerAscii(path);
  for (const char* c : kClasses) {
    const size_t at = lower.find(c);
    if (at != std::string::npos) {
      path.replace(at, std::strlen(c), "#{00000000-0000-0000-0000-000000000000}");
      break;
    }
  }
  return path;
}

// The class getter is not part of IVideoCapDevice, hence the casts to the concrete devices. Any
// other implementation counts as class 0 and sorts last.
int CameraClassOf(IVideoCapDevice* d) {
  if (auto* ds = dynamic_cast<CDSVideoCapDevice*>(d)) return ds->GetCameraClass();
  if (auto* mfd = dynamic_cast<CMFVideoCapDevice*>(d)) return mfd->GetCameraClass();
  return 0;
}

// The DirectShow exclusions: no identity, the two software sources, no friendly name, or a
// Video for Windows driver's filter.
bool IsExcluded(CDSVideoCapDevice* d) {
  const std::u16string identity = d->CapIdentity();
  if (identity.empty()) return true;
  static constexpr std::u16string_view kSoftware[] = {
      u"@device:sw:{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\{80FDF9B0-32FD-457b-8BE7-D367F3854959}",
      u"@device:sw:{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\{80FDF9B1-32FD-457b-8BE7-D367F3854959}"};
  // Lowers A to Z only, independent of locale, so that the class ids in the identity match in
  // either letter case.
  auto lower = [](std::u16string s) {
    for (auto& c : s)
      if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return s;
  };
  for (auto s : kSoftware)
    if (lower(identity) == lower(std::u16string(s))) return true;
  // The friendly name must be readable from the property bag itself (the device names a
  // nameless camera for display, which does not count here).
  bool named = false;
  // Without a moniker or a readable bag, named stays false and the device is excluded.
  if (cap::moniker* m = d->TakeMoniker()) {
    cap::property_bag* bag = nullptr;
    if (cap::succeeded(m->bind_to_storage(nullptr, nullptr, cap::iid_property_bag, reinterpret_cast<void**>(&bag))) &&
        bag) {
      cap::variant value;
      named = cap::succeeded(bag->read(u"FriendlyName", &value)) && value.vt == cap::vt_bstr;
      bag->release();
    }
    m->release();
  }
  if (!named) return true;
  const std::u16string friendly = d->CapFriendlyName();
  return friendly.find(u"(VFW)") != std::u16string::npos || friendly.find(u"[VFW]") != std::u16string::npos;
}

void ReleaseAll(std::vector<IVideoCapDevice*>* list) {
  for (auto* d : *list) d->Release();
  list->clear();
}

// The devices of a maker, one reference each.
std::vector<IVideoCapDevice*> TakeDevices(IVideoCapDeviceMaker* maker) {
  std::vector<IVideoCapDevice*> list;
  int count = 0;
  if (maker == nullptr || Failed(maker->GetDeviceCount(&count))) return list;
  for (int i = 0; i < count; ++i) {
    IVideoCapDevice* d = nullptr;
    if (Succeeded(maker->GetDevice(unsigned(i), &d)) && d) list.push_back(d);
  }
  return list;
}

// Hands a DirectShow device's moniker to its Media Foundation twin.
void GiveMoniker(IVideoCapDevice* dsDevice, IVideoCapDevice* mfDevice) {
  auto* ds = dynamic_cast<CDSVideoCapDevice*>(dsDevice);
  auto* mfd = dynamic_cast<CMFVideoCapDevice*>(mfDevice);
  if (!ds || !mfd) return;
  if (cap::moniker* m = ds->TakeMoniker()) {
    mfd->SetMoniker(m);
    m->release();
  }
}

}  // namespace

// Cameras whose path cannot be read never match, not even themselves. The plain comparison comes
// first; the masked one then matches twins that differ in interface class.
bool IsSameCamera(IVideoCapDevice* a, IVideoCapDevice* b) {
  std::string pa, pb;
  if (!ReadDevicePath(a, &pa) || !ReadDevicePath(b, &pb)) return false;
  return EqualsNoCaseBytes(pa, pb) || EqualsNoCaseBytes(NormaliseClass(pa), NormaliseClass(pb));
}

// Highest class first. The sort is stable, so equal classes keep their enumeration order: classes
// 1, 3, 0, 3 become 3, 3, 1, 0 with the two 3s in their old order.
void SortByCameraClass(std::vector<IVideoCapDevice*>* devices) {
  std::stable_sort(devices->begin(), devices->end(),
                   [](IVideoCapDevice* x, IVideoCapDevice* y) { return CameraClassOf(x) > CameraClassOf(y); });
}

// Finds the device that serves the same camera through the wanted method, 1 for Media Foundation
// and any other value for DirectShow. On success the caller owns one reference; on failure a
// non-null out holds null.
HRESULT CapDeviceForMethod(IVideoCapDevice* device, const int* method, IVideoCapDevice** out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  *out = nullptr;
  if (device == nullptr || method == nullptr) return PELAM_E_INVALIDARG;
  IVideoCapDeviceWin* win = nullptr;
  if (Failed(device->QueryInterface(IVideoCapDeviceWin::kIID, reinterpret_cast<void**>(&win))) || !win)
    return PELAM_E_FAIL;
  // Starts at -1 so that a call that leaves it unwritten matches neither method 0 nor 1.
  int own = -1;
  win->GetCaptureMethod(&own);
  win->Release();
  // The device already uses the wanted method, so it is returned itself and no new enumeration is
  // made.
  if (own == *method) {
    device->AddRef();
    *out = device;
    return PELAM_OK;
  }
  IVideoCapDeviceMaker* maker = nullptr;
  const HRESULT made =
      *method == 1 ? CMFVideoCapDeviceMaker::Create(&maker) : CDSVideoCapDeviceMaker::Create(&maker);
  if (Failed(made) || maker == nullptr) return PELAM_E_FAIL;
  std::vector<IVideoCapDevice*> list = TakeDevices(maker);
  maker->Release();
  for (auto* candidate : list) {
    if (IsSameCamera(candidate, device)) {
      if (*method == 1) GiveMoniker(device, candidate);
      // This extra reference keeps the chosen device alive when ReleaseAll drops those of the list
      // below.
      candidate->AddRef();
      *out = candidate;
      break;
    }
  }
  ReleaseAll(&list);
  return *out ? PELAM_OK : PELAM_E_FAIL;
}

// ---- the DirectShow maker ----

CDSVideoCapDeviceMaker::~CDSVideoCapDeviceMaker() { ReleaseAll(&m_devices); }

HRESULT CDSVideoCapDeviceMaker::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IVideoCapDeviceMaker::kIID) return GetInterface(static_cast<IVideoCapDeviceMaker*>(this), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

HRESULT CDSVideoCapDeviceMaker::Create(IVideoCapDeviceMaker** out) {
  return CreateInstance<CDSVideoCapDeviceMaker>(IVideoCapDeviceMaker::kIID, reinterpret_cast<void**>(out),
                                                [](CDSVideoCapDeviceMaker* m) { return m->Init(); });
}

bool CDSVideoCapDeviceMaker::Init() {
  cap::create_dev_enum* devEnum = nullptr;
  if (cap::failed(cap::co_create_instance(cap::clsid_system_device_enum, nullptr, cap::clsctx_all,
                                          cap::iid_create_dev_enum, reinterpret_cast<void**>(&devEnum))))
    return false;
  int fault = 0;
  cap::enum_moniker* monikers = nullptr;
  const cap::hresult hr = SehCreateClassEnumerator(devEnum, cap::clsid_video_input_device_category, &monikers, &fault);
  SehRelease(devEnum, &fault);
  if (cap::failed(hr) || fault) {
    // An enumerator may have been handed out despite the failure, so it is released before giving
    // up.
    if (monikers) SehRelease(monikers, &fault);
    return false;
  }
  // Windows reports an empty category as success with a null enumerator. Returning true makes this
  // a valid maker with zero devices, not a failure.
  if (monikers == nullptr) return true;  // no camera
  cap::moniker* m = nullptr;
  uint32_t got = 0;
  while (monikers->next(1, &m, &got) == cap::s_ok && got == 1) {
    IVideoCapDevice* device = nullptr;
    // A moniker that yields no device is skipped and the enumeration goes on. The loop's own
    // moniker reference is released either way.
    if (Succeeded(CDSVideoCapDevice::Create(m, &device)) && device) {
      if (IsExcluded(static_cast<CDSVideoCapDevice*>(device))) device->Release();
      else m_devices.push_back(device);
    }
    m->release();
  }
  monikers->release();
  SortByCameraClass(&m_devices);
  return true;
}

HRESULT CDSVideoCapDeviceMaker::GetDevice(unsigned index, IVideoCapDevice** device) {
  if (device == nullptr) return PELAM_E_INVALIDARG;
  *device = nullptr;
  // The index is unsigned, so a negative number converted by a caller becomes huge and fails here
  // as well.
  if (index >= m_devices.size()) return PELAM_E_FAIL;
  m_devices[index]->AddRef();
  *device = m_devices[index];
  return PELAM_OK;
}

HRESULT CDSVideoCapDeviceMaker::GetDeviceCount(int* count) {
  if (count == nullptr) return PELAM_E_INVALIDARG;
  *count = int(m_devices.size());
  return PELAM_OK;
}

// ---- the empty maker ----

HRESULT CEmptyVideoCapDeviceMaker::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IVideoCapDeviceMaker::kIID) return GetInterface(static_cast<IVideoCapDeviceMaker*>(this), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

// Serves as the last link of the creation chains: callers get a working maker that reports no
// cameras.
HRESULT CEmptyVideoCapDeviceMaker::Create(IVideoCapDeviceMaker** out) {
  return CreateInstance<CEmptyVideoCapDeviceMaker>(IVideoCapDeviceMaker::kIID, reinterpret_cast<void**>(out), kNoInit);
}

HRESULT CEmptyVideoCapDeviceMaker::GetDevice(unsigned, IVideoCapDevice** device) {
  if (device == nullptr) return PELAM_E_INVALIDARG;
  *device = nullptr;
  return PELAM_E_FAIL;
}

HRESULT CEmptyVideoCapDeviceMaker::GetDeviceCount(int* count) {
  if (count == nullptr) return PELAM_E_INVALIDARG;
  *count = 0;
  return PELAM_OK;
}

// ---- the hybrid maker ----

std::vector<std::pair<std::string, int>> BuildCaptureMethodList() {
  std::vector<std::pair<std::string, int>> list;
  for (const auto& [name, value] : ReadSettingSection("video capture method")) {
    const std::string v = CapLowerAscii(value);
    if (v == "ds") list.emplace_back(name, 0);
    else if (v == "mf") list.emplace_back(name, 1);
  }
  for (const char* builtIn : {"HP HD Webcam [Fixed]", "HP HD Camera", "Microsoft Camera Front"})
    list.emplace_back(builtIn, 1);
  return list;
}

HRESULT CHybridVideoCapDeviceMaker::Create(IVideoCapDeviceMaker** out) {
  return CreateInstance<CHybridVideoCapDeviceMaker>(IVideoCapDeviceMaker::kIID, reinterpret_cast<void**>(out),
                                                    [](CHybridVideoCapDeviceMaker* m) { return m->InitHybrid(); });
}

HRESULT CHybridVideoCapDeviceMaker::CreateMergeAll(IVideoCapDeviceMaker** out) {
  return CreateInstance<CHybridVideoCapDeviceMaker>(IVideoCapDeviceMaker::kIID, reinterpret_cast<void**>(out),
                                                    [](CHybridVideoCapDeviceMaker* m) { return m->InitMergeAll(); });
}

// Keeps the order and number of the DirectShow list, so a camera known only to Media Foundation
// does not appear. Each camera whose wanted method differs from its own costs a fresh enumeration
// in CapDeviceForMethod.
bool CHybridVideoCapDeviceMaker::InitHybrid() {
  IVideoCapDeviceMaker* ds = nullptr;
  if (Failed(CDSVideoCapDeviceMaker::Create(&ds)) || ds == nullptr) return false;
  std::vector<IVideoCapDevice*> list = TakeDevices(ds);
  ds->Release();
  const auto methods = BuildCaptureMethodList();
  const int defaultMethod = CModuleManager::Instance().Settings().capture_method == kCaptureMethodMf ? 1 : 0;
  for (auto* d : list) {
    char buffer[500] = {};
    int length = int(sizeof buffer);
    IVideoCapDevice* chosen = d;
    if (Succeeded(d->GetName(buffer, &length))) {
      const std::string name(buffer, strnlen(buffer, sizeof buffer));
      int method = defaultMethod;
      for (const auto& [entry, m] : methods) {
        if (EqualsNoCaseBytes(entry, name)) {
          method = m;
          break;
        }
      }
      IVideoCapDevice* twin = nullptr;
      if (Succeeded(CapDeviceForMethod(d, &method, &twin)) && twin) {
        chosen = twin;
      } else {
        // No twin was found, so the original device stays in the list. It needs a reference of its
        // own because ReleaseAll drops the one held by the temporary list; a twin already arrives
        // with one.
        d->AddRef();
      }
      m_devices.push_back(chosen);
    } else {
      d->AddRef();
      m_devices.push_back(d);
    }
  }
  ReleaseAll(&list);
  return true;
}

// Media Foundation devices come first, then the DirectShow devices without a twin, with no new
// sort. DirectShow A, B, C and Media Foundation B, D give B, D, A, C, where B is the Media
// Foundation device.
bool CHybridVideoCapDeviceMaker::InitMergeAll() {
  IVideoCapDeviceMaker* ds = nullptr;
  if (Failed(CDSVideoCapDeviceMaker::Create(&ds)) || ds == nullptr) return false;
  std::vector<IVideoCapDevice*> dsList = TakeDevices(ds);
  ds->Release();
  std::vector<IVideoCapDevice*> mfList;
  IVideoCapDeviceMaker* mfMaker = nullptr;
  if (Succeeded(CMFVideoCapDeviceMaker::Create(&mfMaker)) && mfMaker) {
    mfList = TakeDevices(mfMaker);
    mfMaker->Release();
  }
  if (mfList.empty()) {
    m_devices = std::move(dsList);
    return true;
  }
  // Marks twins already claimed, so two DirectShow entries with the same path cannot both be
  // dropped for one Media Foundation device.
  std::vector<bool> mfTaken(mfList.size(), false);
  std::vector<IVideoCapDevice*> unmatched;
  for (auto* d : dsList) {
    bool found = false;
    for (size_t i = 0; i < mfList.size() && !found; ++i) {
      if (!mfTaken[i] && IsSameCamera(d, mfList[i])) {
        GiveMoniker(d, mfList[i]);
        mfTaken[i] = true;
        found = true;
      }
    }
    // A matched device gives up its reference here, while an unmatched one carries it into
    // m_devices. The pointers in dsList must not be used after this loop.
    if (found) d->Release();
    else unmatched.push_back(d);
  }
  m_devices = std::move(mfList);
  m_devices.insert(m_devices.end(), unmatched.begin(), unmatched.end());
  return true;
}

// ---- chains and the capturer by method ----

HRESULT CreateHybridFirstVideoCapDeviceMaker(IVideoCapDeviceMaker** out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  HRESULT hr = CHybridVideoCapDeviceMaker::Create(out);
  if (Failed(hr)) hr = CMFVideoCapDeviceMaker::Create(out);
  if (Failed(hr)) hr = CEmptyVideoCapDeviceMaker::Create(out);
  return hr;
}

HRESULT CreateDSFirstVideoCapDeviceMaker(IVideoCapDeviceMaker** out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  HRESULT hr = CDSVideoCapDeviceMaker::Create(out);
  if (Failed(hr)) hr = CMFVideoCapDeviceMaker::Create(out);
  if (Failed(hr)) hr = CEmptyVideoCapDeviceMaker::Create(out);
  return hr;
}

HRESULT CreateVideoCapturerByMethod(IVideoCapDevice* device, const VideoCapFormat* format, float fps, IClock* clock,
                                    IVideoFrameAllocator* allocator, IVideoCapturer** out) {
  if (device == nullptr) return PELAM_E_INVALIDARG;
  IVideoCapDeviceWin* win = nullptr;
  const HRESULT hr = device->QueryInterface(IVideoCapDeviceWin::kIID, reinterpret_cast<void**>(&win));
  if (Failed(hr)) return hr;
  // The default of 0 selects DirectShow if the device leaves the method unwritten.
  int method = 0;
  win->GetCaptureMethod(&method);
  win->Release();
  if (method == 1) return CreateMFVideoCapturer(device, format, fps, clock, allocator, out);
  return CreateDSVideoCapturer(device, format, fps, clock, allocator, out);
}

}  // namespace Pelam
