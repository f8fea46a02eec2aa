/*
 * Lists the Media Foundation cameras and answers questions about each one without keeping its
 * source open. CMFVideoCapDeviceMaker enumerates the activation objects once and wraps each in a
 * CMFVideoCapDevice, which reads its name and link when they are first needed. Media types are
 * read by briefly activating the source and yield two lists: the types themselves, for the
 * capturer to choose from, and merged, filtered capabilities for callers. A device may also be
 * paired with a DirectShow moniker, through which its filter and property pages are reached.
 */
#include "media/capture/mf_video_device.h"

#include <algorithm>

#include "media/base/capture_helpers.h"
#include "media/capture/cap_makers.h"
#include "media/capture/ds_guarded.h"
#include "media/capture/ds_video_caps.h"
#include "media/engine/module_manager.h"
#include "platform/text/text.h"
#include "platform/thread/thread.h"

namespace Pelam {

namespace mf = plat::mf;

namespace {

struct MfSubtypeCode {
  uint32_t fourcc;
  int code;
};

}  // namespace

// Translates a type into the engine's format code and size. The result tells only that this is a
// video type with a frame size: an unlisted subtype gives true with format 0, which callers must
// test. On false *out is cleared.
bool MFCapFormatOfType(mf::media_type* type, VideoCapFormat* out) {
  *out = VideoCapFormat{};
  if (type == nullptr) return false;
  mf::guid major{}, sub{};
  uint32_t w = 0, h = 0;
  if (mf::failed(type->get_guid(mf::mf_mt_major_type(), &major)) || major != mf::mf_media_type_video() ||
      mf::failed(type->get_guid(mf::mf_mt_subtype(), &sub)) ||
      mf::failed(mf::get_attribute_size(type, mf::mf_mt_frame_size(), &w, &h)))
    return false;
  int code = 0;
  if (sub == mf::mf_video_format_rgb24()) {
    uint32_t stride = 0;
    // The stride is stored unsigned but meant as signed. Rows of 640 pixels kept bottom-up have a
    // stride of -1920, held as 4294965376, and give 5; a positive or missing stride gives 6.
    code = mf::succeeded(type->get_uint32(mf::mf_mt_default_stride(), &stride)) && int32_t(stride) < 0 ? 5 : 6;
  } else if (sub == mf::mf_video_format_nv12()) {
    code = 11;
  } else {
    static const MfSubtypeCode kCodes[] = {{mf::mf_fourcc('I', '4', '2', '0'), 1}, {mf::mf_fourcc('I', 'Y', 'U', 'V'), 1},
                                           {mf::mf_fourcc('Y', 'V', '1', '2'), 2}, {mf::mf_fourcc('Y', 'U', 'Y', '2'), 3},
                                           {mf::mf_fourcc('U', 'Y', 'V', 'Y'), 4}, {mf::mf_fourcc('M', 'J', 'P', 'G'), 13},
                                           {mf::mf_fourcc('N', 'V', '1', '2'), 11}};
    for (const auto& c : kCodes) {
      if (sub == mf::mf_video_format_fourcc(c.fourcc)) {
        code = c.code;
        break;
      }
    }
  }
  out->format = code;
  out->reserved = 0;
  out->width = int32_t(w);
  out->height = int32_t(h);
  return true;
}

// Returns the type handler of the first selected stream that gives one, with a reference for the
// caller to release, or null. A stream that fails is passed over and does not end the search.
mf::media_type_handler* MFFirstSelectedHandler(mf::media_source* source) {
  if (source == nullptr) return nullptr;
  mf::presentation_descriptor* pd = nullptr;
  if (mf::failed(source->create_presentation_descriptor(&pd)) || pd == nullptr) return nullptr;
  mf::media_type_handler* handler = nullptr;
  uint32_t count = 0;
  pd->get_stream_descriptor_count(&count);
  for (uint32_t i = 0; i < count && handler == nullptr; ++i) {
    int selected = 0;
    mf::stream_descriptor* sd = nullptr;
    if (mf::failed(pd->get_stream_descriptor_by_index(i, &selected, &sd)) || sd == nullptr) continue;
    if (selected && mf::failed(sd->get_media_type_handler(&handler))) handler = nullptr;
    sd->release();
  }
  pd->release();
  return handler;
}

// ---- CMFVideoCapDevice ----

CMFVideoCapDevice::~CMFVideoCapDevice() {
  for (auto* t : m_mediaTypes) t->release();
  m_mediaTypes.clear();
  if (m_moniker) {
    cap::global_interface_table* table = nullptr;
    // The global table holds its own reference to the moniker, which must be revoked or the
    // moniker would outlive the device. A cookie of 0 means that none was registered.
    if (m_monikerCookie != 0 &&
        cap::succeeded(cap::co_create_instance(cap::clsid_std_global_interface_table, nullptr, cap::clsctx_inproc_server,
                                               cap::iid_global_interface_table, reinterpret_cast<void**>(&table)))) {
      table->revoke_interface_from_global(m_monikerCookie);
      table->release();
    }
    int fault = 0;
    SehRelease(m_moniker, &fault);
  }
  if (m_activate) m_activate->release();
  if (m_module) CModuleManager::Instance().ReleaseMediaFoundation(m_module);
}

HRESULT CMFVideoCapDevice::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IVideoCapDevice::kIID) return GetInterface(static_cast<IVideoCapDevice*>(this), ppv);
  if (iid == IVideoCapDeviceWin::kIID) return GetInterface(static_cast<IVideoCapDeviceWin*>(this), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

HRESULT CMFVideoCapDevice::Create(mf::activate* activate, IVideoCapDevice** out) {
  return CreateInstance<CMFVideoCapDevice>(IVideoCapDevice::kIID, reinterpret_cast<void**>(out),
                                           [activate](CMFVideoCapDevice* d) { return d->Init(activate); });
}

bool CMFVideoCapDevice::Init(mf::activate* activate) {
  m_module = CModuleManager::Instance().AcquireMediaFoundation();
  if (m_module == nullptr || activate == nullptr) return false;
  activate->add_ref();
  m_activate = activate;
  // This platform's activation objects are free-threaded, so the object itself travels between
  // threads; the creating thread is still recorded for the moniker's rule.
  m_activateThread = plat::thread::current_id();
  DetectSpecialFormat();
  return true;
}

// *tried is 0 before the first read, 1 after a good one and -1 after a failed one. Both outcomes
// are final: a text that failed is not asked for again.
bool CMFVideoCapDevice::ReadText(const mf::guid& key, std::u16string* out, int* tried) {
  if (*tried == 0) {
    *tried = -1;
    char* text = nullptr;
    if (m_activate && mf::succeeded(m_activate->get_allocated_string(key, &text, nullptr)) && text) {
      *out = plat::text::utf8_to_utf16(text);
      mf::free_memory(text);
      *tried = 1;
    }
  }
  return *tried == 1;
}

std::u16string CMFVideoCapDevice::CapIdentity() {
  ReadText(mf::mf_devsource_attribute_source_type_vidcap_symbolic_link(), &m_link, &m_linkRead);
  return m_link;
}

std::u16string CMFVideoCapDevice::CapFriendlyName() {
  ReadText(mf::mf_devsource_attribute_friendly_name(), &m_friendlyName, &m_nameRead);
  return m_friendlyName;
}

// The caller gets a reference of its own and must release it. The result is null when the device
// has no activation object.
mf::activate* CMFVideoCapDevice::TakeActivate() {
  if (m_activate) m_activate->add_ref();
  return m_activate;
}

bool CMFVideoCapDevice::SetMoniker(cap::moniker* moniker) {
  if (moniker == nullptr || m_moniker != nullptr) return false;
  uint32_t cookie = 0;
  // Registration comes before any member is set, so a failure leaves the device unpaired and a
  // later call can try again. Once paired, the moniker cannot be replaced.
  if (!RegisterSharedMoniker(moniker, &cookie)) return false;
  m_monikerCookie = cookie;
  m_monikerThread = plat::thread::current_id();
  moniker->add_ref();
  m_moniker = moniker;
  return true;
}

cap::moniker* CMFVideoCapDevice::TakeMoniker() { return TakeSharedMoniker(m_moniker, m_monikerThread, m_monikerCookie); }

cap::base_filter* CMFVideoCapDevice::BindFilter() { return BindFilterOf(TakeMoniker()); }

// Fills both lists on the first good call. An empty capability list counts as not yet read, so a
// failure, or a filter that leaves nothing, causes a fresh read next time.
HRESULT CMFVideoCapDevice::EnsureCapabilities() {
  if (!m_capabilities.empty()) return PELAM_OK;
  mf::activate* activate = TakeActivate();
  if (activate == nullptr) return PELAM_E_FAIL;
  mf::media_source* source = nullptr;
  if (mf::failed(activate->activate_object(mf::iid_media_source(), reinterpret_cast<void**>(&source))) || !source) {
    activate->release();
    return PELAM_E_FAIL;
  }
  activate->detach_object();
  mf::media_type_handler* handler = MFFirstSelectedHandler(source);
  bool ok = handler != nullptr;
  uint32_t count = 0;
  if (ok) ok = mf::succeeded(handler->get_media_type_count(&count));
  // An earlier attempt that ended without capabilities may have left types here. They are released
  // before the refill, so a pointer borrowed from the list does not survive a new read.
  for (auto* t : m_mediaTypes) t->release();
  m_mediaTypes.clear();
  for (uint32_t i = 0; ok && i < count; ++i) {
    mf::media_type* type = nullptr;
    if (mf::failed(handler->get_media_type_by_index(i, &type)) || type == nullptr) {
      ok = false;
      break;
    }
    VideoCapFormat f{};
    uint32_t maxN = 0, maxD = 0, minN = 0, minD = 0;
    // A type without a size or a usable rate range is skipped, while a type that cannot be fetched
    // at all voids the whole read.
    if (!MFCapFormatOfType(type, &f) ||
        mf::failed(mf::get_attribute_size(type, mf::mf_mt_frame_rate_range_max(), &maxN, &maxD)) ||
        mf::failed(mf::get_attribute_size(type, mf::mf_mt_frame_rate_range_min(), &minN, &minD)) || maxD == 0 ||
        minD == 0) {
      type->release();
      continue;
    }
    f.maxFps = float(maxN) / float(maxD);
    f.minFps = float(minN) / float(minD);
    if (f.format != 0) {
      auto same = std::find_if(m_capabilities.begin(), m_capabilities.end(), [&](const VideoCapFormat& c) {
        return c.format == f.format && c.reserved == f.reserved && c.width == f.width && c.height == f.height;
      });
      if (same != m_capabilities.end()) {
        // Types that differ only in rate become one capability with the widest range: 5 to 30 and
        // 15 to 60 merge into 5 to 60.
        same->maxFps = std::max(same->maxFps, f.maxFps);
        same->minFps = std::min(same->minFps, f.minFps);
      } else {
        m_capabilities.push_back(f);
      }
    }
    // The type is kept even when it was merged or has format 0, so indexes in the two lists do not
    // correspond. The list takes over the reference from get_media_type_by_index.
    m_mediaTypes.push_back(type);
  }
  if (ok) {
    activate->shutdown_object();
    // Filtering touches only the capabilities and leaves m_mediaTypes whole, which is why
    // ChooseMediaType checks a request against the capabilities first.
    std::erase_if(m_capabilities, [&](const VideoCapFormat& c) { return !KeepsFormat(c); });
    FilterCapabilitiesBySettings(plat::text::utf16_to_utf8(CapFriendlyName()),
                                 CModuleManager::Instance().Settings(), &m_capabilities, 1);
  } else {
    // A partial list left here would pass for a finished one in the test at the top of the method.
    m_capabilities.clear();
  }
  if (handler) handler->release();
  source->release();
  activate->release();
  if (!ok) return PELAM_E_FAIL;
  return m_capabilities.empty() ? PELAM_E_FAIL : PELAM_OK;
}

HRESULT CMFVideoCapDevice::GetName(char* buffer, int* length) {
  // ReadText is called directly because CapFriendlyName returns an empty text on failure, which
  // could not be told from an empty name.
  if (!ReadText(mf::mf_devsource_attribute_friendly_name(), &m_friendlyName, &m_nameRead)) return PELAM_E_FAIL;
  return CopyCapText(m_friendlyName, buffer, length);
}

HRESULT CMFVideoCapDevice::GetCapability(unsigned index, VideoCapFormat* format) {
  if (format == nullptr) return PELAM_E_INVALIDARG;
  if (Failed(EnsureCapabilities())) return PELAM_E_FAIL;
  if (index >= m_capabilities.size()) return PELAM_E_FAIL;
  *format = m_capabilities[index];
  return PELAM_OK;
}

HRESULT CMFVideoCapDevice::GetPath(char* buffer, int* length) {
  if (!ReadText(mf::mf_devsource_attribute_source_type_vidcap_symbolic_link(), &m_link, &m_linkRead))
    return PELAM_E_FAIL;
  return CopyCapText(m_link, buffer, length);
}

// Compares the texts as they are first, and only if that finds no match swaps the class part of
// this device's link and compares again. PELAM_S_FALSE means another camera; a null path or an
// unreadable link is an error.
HRESULT CMFVideoCapDevice::IsSamePath(const char16_t* path) {
  if (path == nullptr) return PELAM_E_INVALIDARG;
  const std::u16string identity = CapIdentity();
  if (identity.empty()) return PELAM_E_FAIL;
  const HRESULT same = CompareCapPath(identity, path);
  if (same == PELAM_OK) return same;
  // A link under the video-camera class (as Media Foundation lists cameras) names the same camera
  // as a path under the video class.
  std::u16string lower = identity;
  // kCamera is written in lower case and find is exact, so the link's letters A to Z are lowered
  // first.
  for (auto& c : lower)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  constexpr std::u16string_view kCamera = u"#{e5323777-f976-4f5b-9b55-b94699c46e44}";
  constexpr std::u16string_view kVideo = u"#{6994ad05-93ef-11d0-a3cc-00a0c9223196}";
  const size_t at = lower.find(kCamera);
  if (at == std::u16string::npos) return PELAM_S_FALSE;
  lower.replace(at, kCamera.size(), kVideo);
  return CompareCapPath(lower, path) == PELAM_OK ? PELAM_OK : PELAM_S_FALSE;
}

// Property pages are the DirectShow filter's: they run through a DirectShow device on the moniker.
HRESULT CMFVideoCapDevice::HasPropertyPages() {
  // Without a paired moniker there is no filter to ask, and both property page methods fail.
  cap::moniker* m = TakeMoniker();
  if (m == nullptr) return PELAM_E_FAIL;
  IVideoCapDevice* ds = nullptr;
  HRESULT hr = CDSVideoCapDevice::Create(m, &ds);
  m->release();
  if (Failed(hr) || ds == nullptr) return PELAM_E_FAIL;
  hr = ds->HasPropertyPages();
  ds->Release();
  return hr;
}

HRESULT CMFVideoCapDevice::ShowPropertyPages(const char* title, int useTitle, void* owner) {
  cap::moniker* m = TakeMoniker();
  if (m == nullptr) return PELAM_E_FAIL;
  IVideoCapDevice* ds = nullptr;
  HRESULT hr = CDSVideoCapDevice::Create(m, &ds);
  m->release();
  if (Failed(hr) || ds == nullptr) return PELAM_E_FAIL;
  hr = ds->ShowPropertyPages(title, useTitle, owner);
  ds->Release();
  return hr;
}

HRESULT CMFVideoCapDevice::GetCameraType(int* type) {
  if (type == nullptr) return PELAM_E_INVALIDARG;
  *type = ComputeCameraType(CapFriendlyName(), CapIdentity());
  return PELAM_OK;
}

// Both outputs are written together and only after the link has been parsed, so on failure they
// keep their old values.
HRESULT CMFVideoCapDevice::GetUsbIds(int* vendorId, int* productId) {
  if (vendorId == nullptr || productId == nullptr) return PELAM_E_INVALIDARG;
  int v = 0, p = 0;
  if (!ParseUsbIds(CapIdentity(), &v, &p)) return PELAM_E_FAIL;
  *vendorId = v;
  *productId = p;
  return PELAM_OK;
}

HRESULT CMFVideoCapDevice::GetReservedValue(int* value) {
  if (value) *value = 0;
  return PELAM_OK;
}

HRESULT CMFVideoCapDevice::GetCaptureMethod(int* method) {
  if (method) *method = 1;
  return PELAM_OK;
}

HRESULT CMFVideoCapDevice::GetDeviceForMethod(const int* method, IVideoCapDevice** device) {
  return CapDeviceForMethod(this, method, device);
}

// ---- CMFVideoCapDeviceMaker ----

CMFVideoCapDeviceMaker::~CMFVideoCapDeviceMaker() {
  // This gives up only the maker's own references. A device handed out by GetDevice carries one
  // more and can outlive the maker.
  for (auto* d : m_devices) d->Release();
  if (m_module) CModuleManager::Instance().ReleaseMediaFoundation(m_module);
}

HRESULT CMFVideoCapDeviceMaker::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IVideoCapDeviceMaker::kIID) return GetInterface(static_cast<IVideoCapDeviceMaker*>(this), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

HRESULT CMFVideoCapDeviceMaker::Create(IVideoCapDeviceMaker** out) {
  return CreateInstance<CMFVideoCapDeviceMaker>(IVideoCapDeviceMaker::kIID, reinterpret_cast<void**>(out),
                                                [](CMFVideoCapDeviceMaker* m) { return m->Init(); });
}

// The system version is tested before the library is acquired. A system without cameras still
// succeeds, with an empty list.
bool CMFVideoCapDeviceMaker::Init() {
  if (!util_is_windows_version_or_greater(2)) return false;
  m_module = CModuleManager::Instance().AcquireMediaFoundation();
  if (m_module == nullptr) return false;
  auto createAttributes = reinterpret_cast<mf::mf_create_attributes_fn>(m_module->MFCreateAttributes);
  auto enumSources = reinterpret_cast<mf::mf_enum_device_sources_fn>(m_module->MFEnumDeviceSources);
  mf::attributes* attributes = nullptr;
  if (mf::failed(createAttributes(&attributes, 1)) || attributes == nullptr) return false;
  // This attribute limits the enumeration to video capture sources; without it the call would not
  // know which kind to list.
  bool ok = mf::succeeded(attributes->set_guid(mf::mf_devsource_attribute_source_type(),
                                               mf::mf_devsource_attribute_source_type_vidcap_guid()));
  mf::activate** sources = nullptr;
  uint32_t count = 0;
  if (ok) ok = mf::succeeded(enumSources(attributes, &sources, &count));
  attributes->release();
  if (!ok) return false;
  for (uint32_t i = 0; i < count; ++i) {
    IVideoCapDevice* device = nullptr;
    // A camera whose device object cannot be made is left out and the others are still listed. The
    // device takes its own reference in Init, so the enumerated one is released either way, and
    // the array itself is freed after the loop.
    if (Succeeded(CMFVideoCapDevice::Create(sources[i], &device)) && device) m_devices.push_back(device);
    sources[i]->release();
  }
  mf::free_memory(sources);
  SortByCameraClass(&m_devices);
  return true;
}

// The index follows the order that SortByCameraClass set in Init. An index past the end fails with
// *device null; otherwise the caller must release the device.
HRESULT CMFVideoCapDeviceMaker::GetDevice(unsigned index, IVideoCapDevice** device) {
  if (device == nullptr) return PELAM_E_INVALIDARG;
  *device = nullptr;
  if (index >= m_devices.size()) return PELAM_E_FAIL;
  m_devices[index]->AddRef();
  *device = m_devices[index];
  return PELAM_OK;
}

HRESULT CMFVideoCapDeviceMaker::GetDeviceCount(int* count) {
  if (count == nullptr) return PELAM_E_INVALIDARG;
  *count = int(m_devices.size());
  return PELAM_OK;
}

}  // namespace Pelam
