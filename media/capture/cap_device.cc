#include "media/capture/cap_device.h"

#include <cstring>

#include "media/capture/cap_makers.h"
#include "media/capture/ds_guarded.h"
#include "platform/text/text.h"
#include "platform/thread/thread.h"

namespace Pelam {

namespace {

char16_t CapLowerChar(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

std::u16string CapLower(std::u16string s) {
  for (char16_t& c : s) c = CapLowerChar(c);
  return s;
}

bool CapEqualsNoCase(const std::u16string& a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (CapLowerChar(a[i]) != CapLowerChar(b[i])) return false;
  }
  return true;
}

bool CapStartsNoCase(const std::u16string& a, std::u16string_view prefix) {
  return a.size() >= prefix.size() && CapEqualsNoCase(a.substr(0, prefix.size()), prefix);
}

bool CapContains(const std::u16string& a, std::u16string_view part) { return a.find(part) != std::u16string::npos; }

int CapHexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Up to four hexadecimal digits, as a %04hx field reads them; false without one.
bool CapScanHex4(const std::u16string& s, size_t* pos, int* value) {
  int v = 0;
  int digits = 0;
  while (digits < 4 && *pos < s.size() && CapHexValue(s[*pos]) >= 0) {
    v = v * 16 + CapHexValue(s[*pos]);
    ++*pos;
    ++digits;
  }
  if (digits == 0) return false;
  *value = v;
  return true;
}

bool CapHasUsbIds(const std::u16string& identity, int vid, int pid) {
  int v = 0, p = 0;
  return ParseUsbIds(identity, &v, &p) && v == vid && p == pid;
}

// The per-hardware rules.
constexpr std::u16string_view kRule0PathCapture =
    u"\\\\?\\pci#ven_1131&dev_7160&subsys_12abf50a&rev_03#6&18ce0a54&0&000800e1#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\{6f814be9-9af6-43cf-9249-c0340100021c}";
constexpr std::u16string_view kRule0PathVideo =
    u"\\\\?\\pci#ven_1131&dev_7160&subsys_12abf50a&rev_03#6&18ce0a54&0&000800e1#{e5323777-f976-4f5b-9b55-b94699c46e44}\\{6f814be9-9af6-43cf-9249-c0340100021c}";
constexpr std::u16string_view kRule5PathA =
    u"\\\\?\\display#int3470#4&12e90977&0&uid13424#{e5323777-f976-4f5b-9b55-b94699c46e44}\\{649de5b5-df74-4c87-a104-168e88f607dc}";
constexpr std::u16string_view kRule5PathB =
    u"\\\\?\\display#int3470#4&12e90977&0&uid13424#{e5323777-f976-4f5b-9b55-b94699c46e44}\\{8f80ed42-946e-4a08-a7c4-b34db9e5d536}";

bool CapSize(const VideoCapFormat& f, int w, int h) { return f.width == w && f.height == h; }

const SpecialFmtRule kSpecialFmtRules[7] = {
    {[](const std::u16string& id, const std::u16string&) {
       return CapEqualsNoCase(id, kRule0PathCapture) || CapEqualsNoCase(id, kRule0PathVideo);
     },
     [](const VideoCapFormat& f) { return CapSize(f, 1920, 1080); }},
    {[](const std::u16string& id, const std::u16string&) { return CapHasUsbIds(id, 0x04B4, 0x00F9); },
     [](const VideoCapFormat& f) { return CapSize(f, 1920, 1080) || CapSize(f, 1280, 720); }},
    {[](const std::u16string& id, const std::u16string&) { return CapHasUsbIds(id, 0x03B4, 0x02F9); },
     [](const VideoCapFormat& f) { return CapSize(f, 1920, 1080) || CapSize(f, 1280, 720); }},
    {[](const std::u16string& id, const std::u16string& name) {
       return CapHasUsbIds(id, 0x095D, 0x9101) && name == u"Polycom CX5000 Active Speaker Video";
     },
     [](const VideoCapFormat& f) { return CapSize(f, 1280, 720); }},
    {[](const std::u16string& id, const std::u16string&) { return CapHasUsbIds(id, 0x04F2, 0xB169); },
     [](const VideoCapFormat& f) { return f.format != kCapFormatMJPG; }},
    {[](const std::u16string& id, const std::u16string&) {
       return CapEqualsNoCase(id, kRule5PathA) || CapEqualsNoCase(id, kRule5PathB);
     },
     [](const VideoCapFormat& f) {
       if (f.format == kCapFormatNV12) return CapSize(f, 1920, 1440) || CapSize(f, 1920, 1080);
       if (f.format == kCapFormatYUY2) return CapSize(f, 1920, 1440) || CapSize(f, 1280, 720) || CapSize(f, 640, 480);
       return false;
     }},
    {[](const std::u16string& id, const std::u16string&) { return CapHasUsbIds(id, 0x1778, 0x0208); },
     [](const VideoCapFormat& f) { return !(CapSize(f, 640, 480) && f.format != kCapFormatYUY2); }},
};

}  // namespace

HRESULT CopyCapText(const std::u16string& text, char* buffer, int* length) {
  if (length == nullptr) return PELAM_E_INVALIDARG;
  const std::string utf8 = plat::text::utf16_to_utf8(text);
  const int needed = static_cast<int>(utf8.size() + 1);
  if (buffer == nullptr || *length <= 0) {
    *length = needed;
    return PELAM_OK;
  }
  if (*length < needed) {
    *length = 0;
    return PELAM_OK;
  }
  std::memcpy(buffer, utf8.c_str(), static_cast<size_t>(needed));
  *length = needed;
  return PELAM_OK;
}

HRESULT CompareCapPath(const std::u16string& identity, const char16_t* path) {
  if (path == nullptr) return PELAM_E_INVALIDARG;
  if (identity.empty()) return PELAM_S_FALSE;
  const std::u16string other(path);
  if (CapEqualsNoCase(identity, other)) return PELAM_OK;
  // A path written with the video interface class names the same camera as one listed under the
  // capture interface class: only the device's own string is rewritten.
  std::u16string lower = CapLower(identity);
  constexpr std::u16string_view kCaptureClass = u"#{65e8773d-8f56-11d0-a3b9-00a0c9223196}";
  constexpr std::u16string_view kVideoClass = u"#{6994ad05-93ef-11d0-a3cc-00a0c9223196}";
  const size_t at = lower.find(kCaptureClass);
  if (at == std::u16string::npos) return PELAM_S_FALSE;
  lower.replace(at, kCaptureClass.size(), kVideoClass);
  return CapEqualsNoCase(lower, other) ? PELAM_OK : PELAM_S_FALSE;
}

bool ParseUsbIds(const std::u16string& path, int* vendorId, int* productId) {
  const std::u16string lower = CapLower(path);
  constexpr std::u16string_view kPrefix = u"\\\\?\\usb#vid_";
  if (lower.compare(0, kPrefix.size(), kPrefix) != 0) return false;
  size_t pos = kPrefix.size();
  int vid = 0, pid = 0;
  if (!CapScanHex4(lower, &pos, &vid)) return false;
  constexpr std::u16string_view kPid = u"&pid_";
  if (lower.compare(pos, kPid.size(), kPid) != 0) return false;
  pos += kPid.size();
  if (!CapScanHex4(lower, &pos, &pid)) return false;
  *vendorId = vid;
  *productId = pid;
  return true;
}

int ComputeCameraClass(const std::u16string& identity, const std::u16string& friendlyName) {
  static constexpr std::u16string_view kSoftwareNames[] = {u"VaryCam", u"ScreenCamera", u"CyberLink Webcam Splitter",
                                                           u"CyberLink YouCam", u"screen-capture-recorder"};
  static constexpr std::u16string_view kSoftwareParts[] = {u"e2esoft vcam", u"virtual", u"split", u"multi",
                                                           u"multy",        u"many",    u"magic"};
  const std::u16string lowerName = CapLower(friendlyName);
  bool software = CapContains(identity, u"@device:sw:");
  for (auto n : kSoftwareNames) software = software || CapEqualsNoCase(friendlyName, n);
  for (auto p : kSoftwareParts) software = software || CapContains(lowerName, p);
  if (software) return 0;
  if (CapEqualsNoCase(friendlyName, u"Integrated Camera") || CapContains(lowerName, u"integrated")) return 1;
  int vid = 0, pid = 0;
  if (ParseUsbIds(identity, &vid, &pid) && vid == 0x046D) return 3;
  return 2;
}

int ComputeCameraType(const std::u16string& friendlyName, const std::u16string& identity) {
  static constexpr std::u16string_view kType2Prefixes[] = {
      u"Microsoft LifCam Studio", u"Logitech Webcam Pro 9000", u"Blackmagic", u"BCC950 ConferenceCam",
      u"TANGDBERG HD",            u"Microsoft LifeCam Cinema"};
  static constexpr std::u16string_view kType2Makers[] = {u"Microsoft", u"Logitech", u"FaceTime", u"Live! Cam"};
  static constexpr std::u16string_view kType2Parts[] = {u"conference", u"usb 3.0", u"usb3.0"};
  for (auto p : kType2Prefixes) {
    if (CapStartsNoCase(friendlyName, p)) return 2;
  }
  if (CapContains(friendlyName, u"HD")) {
    for (auto m : kType2Makers) {
      if (CapContains(friendlyName, m)) return 2;
    }
  }
  const std::u16string lower = CapLower(friendlyName);
  for (auto p : kType2Parts) {
    if (CapContains(lower, p)) return 2;
  }
  int vid = 0, pid = 0;
  if (!ParseUsbIds(identity, &vid, &pid)) return 0;
  static constexpr std::pair<int, int> kType3[] = {{0x2B93, 0x0001}, {0x2B93, 0x0002}, {0x046D, 0x0853}};
  static constexpr std::pair<int, int> kType1[] = {{0x25C1, 0x0004}, {0x1CE2, 0x4887}, {0x1CE2, 0x4888}, {0x1CE2, 0x4889}};
  for (auto [v, p] : kType3) {
    if (v == vid && p == pid) return 3;
  }
  for (auto [v, p] : kType1) {
    if (v == vid && p == pid) return 1;
  }
  return 0;
}

const SpecialFmtRule* SpecialFmtRules() { return kSpecialFmtRules; }

int DetectSpecialFmtRule(const std::u16string& identity, const std::u16string& friendlyName) {
  for (int i = 0; i < 7; ++i) {
    if (kSpecialFmtRules[i].detect(identity, friendlyName)) return i;
  }
  return -1;
}

// ---- CDSCapDevice ----

CDSCapDevice::~CDSCapDevice() {
  if (m_cookie != 0) {
    cap::global_interface_table* table = nullptr;
    if (cap::succeeded(cap::co_create_instance(cap::clsid_std_global_interface_table, nullptr, cap::clsctx_inproc_server,
                                               cap::iid_global_interface_table, reinterpret_cast<void**>(&table)))) {
      table->revoke_interface_from_global(m_cookie);
      table->release();
    }
    m_cookie = 0;
  }
  int fault = 0;
  SehRelease(m_moniker, &fault);
  m_moniker = nullptr;
}

bool CDSCapDevice::InitMoniker(cap::moniker* moniker) {
  if (moniker == nullptr) return false;
  m_moniker = moniker;
  m_moniker->add_ref();
  if (!RegisterSharedMoniker(m_moniker, &m_cookie)) return false;
  m_ownerThread = plat::thread::current_id();
  return true;
}

cap::moniker* CDSCapDevice::TakeMoniker() { return TakeSharedMoniker(m_moniker, m_ownerThread, m_cookie); }

cap::base_filter* CDSCapDevice::BindFilter() { return BindFilterOf(TakeMoniker()); }

void CDSCapDevice::ReadProperties(cap::property_bag* bag) {
  cap::variant value;
  if (cap::succeeded(bag->read(u"FriendlyName", &value)) && value.vt == cap::vt_bstr)
    m_friendlyName = value.bstr;
  else
    m_friendlyName = u"nameless";
  cap::variant path;
  if (cap::succeeded(bag->read(u"DevicePath", &path)) && path.vt == cap::vt_bstr) m_devicePath = path.bstr;
}

void CDSCapDevice::EnsureProperties() {
  if (m_propertiesRead) return;
  m_propertiesRead = 1;  // never retried, whether or not the read works
  cap::moniker* m = TakeMoniker();
  if (m == nullptr) return;
  cap::property_bag* bag = nullptr;
  if (cap::succeeded(m->bind_to_storage(nullptr, nullptr, cap::iid_property_bag, reinterpret_cast<void**>(&bag))) &&
      bag != nullptr) {
    ReadProperties(bag);
    bag->release();
  }
  m->release();
}

std::u16string CDSCapDevice::CapIdentity() {
  EnsureProperties();
  if (m_devicePath) return *m_devicePath;
  if (!m_displayName) {
    cap::moniker* m = TakeMoniker();
    if (m == nullptr) return {};
    char16_t* name = nullptr;
    if (cap::succeeded(m->get_display_name(nullptr, nullptr, &name)) && name != nullptr) {
      m_displayName = std::u16string(name);
      cap::co_task_mem_free(name);
    }
    m->release();
  }
  return m_displayName.value_or(std::u16string());
}

std::u16string CDSCapDevice::CapFriendlyName() {
  EnsureProperties();
  return m_friendlyName.value_or(std::u16string());
}

HRESULT CDSCapDevice::DoGetName(char* buffer, int* length) {
  EnsureProperties();
  if (!m_friendlyName) return PELAM_E_FAIL;
  return CopyCapText(*m_friendlyName, buffer, length);
}

HRESULT CDSCapDevice::DoGetPath(char* buffer, int* length) {
  const std::u16string identity = CapIdentity();
  if (identity.empty()) return PELAM_E_FAIL;
  return CopyCapText(identity, buffer, length);
}

HRESULT CDSCapDevice::DoHasPropertyPages() {
  cap::base_filter* filter = BindFilter();
  if (filter == nullptr) return PELAM_E_FAIL;
  cap::specify_property_pages* pages = nullptr;
  const bool has = cap::succeeded(filter->query_interface(cap::iid_specify_property_pages, reinterpret_cast<void**>(&pages)));
  int fault = 0;
  if (has) SehRelease(pages, &fault);
  SehRelease(filter, &fault);
  return has ? PELAM_OK : PELAM_S_FALSE;
}

HRESULT CDSCapDevice::DoShowPropertyPages(const char* title, int useTitle, void* owner) {
  cap::base_filter* filter = BindFilter();
  if (filter == nullptr) return PELAM_E_FAIL;
  int fault = 0;
  HRESULT result = PELAM_E_FAIL;
  cap::specify_property_pages* pages = nullptr;
  if (cap::succeeded(filter->query_interface(cap::iid_specify_property_pages, reinterpret_cast<void**>(&pages)))) {
    cap::filter_info info{};
    if (cap::succeeded(filter->query_filter_info(&info))) {
      if (info.graph) SehRelease(info.graph, &fault);
      cap::cauuid list{0, nullptr};
      if (cap::succeeded(pages->get_pages(&list))) {
        // A given title is the caption; without one (or with an empty one) the filter's name.
        std::u16string caption = (title != nullptr && useTitle) ? plat::text::utf8_to_utf16(title) : std::u16string();
        if (caption.empty()) caption = info.name;
        cap::unknown* object = filter;
        cap::ole_create_property_frame(owner, 0, 0, caption.c_str(), 1, &object, list.count, list.elems,
                                       cap::get_user_default_lcid(), 0, nullptr);
        cap::co_task_mem_free(list.elems);
        result = PELAM_OK;
      }
    }
    SehRelease(pages, &fault);
  }
  SehRelease(filter, &fault);
  return result;
}

// ---- CDSVideoCapDevice ----

CDSVideoCapDevice::~CDSVideoCapDevice() {
  for (auto& entry : m_mediaTypes) cap::free_media_type(&entry.type);
}

HRESULT CDSVideoCapDevice::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IVideoCapDevice::kIID) return GetInterface(static_cast<IVideoCapDevice*>(this), ppv);
  if (iid == IVideoCapDeviceWin::kIID) return GetInterface(static_cast<IVideoCapDeviceWin*>(this), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

HRESULT CDSVideoCapDevice::Create(cap::moniker* moniker, IVideoCapDevice** out) {
  return CreateInstance<CDSVideoCapDevice>(IVideoCapDevice::kIID, reinterpret_cast<void**>(out),
                                           [moniker](CDSVideoCapDevice* d) { return d->Init(moniker); });
}

bool CDSVideoCapDevice::Init(cap::moniker* moniker) {
  if (!InitMoniker(moniker)) return false;
  DetectSpecialFormat();
  return true;
}

HRESULT CDSVideoCapDevice::GetName(char* buffer, int* length) { return DoGetName(buffer, length); }

HRESULT CDSVideoCapDevice::GetCapability(unsigned index, VideoCapFormat* format) {
  if (format == nullptr) return PELAM_E_INVALIDARG;
  if (HRESULT hr = EnsureCapabilities(); Failed(hr)) return hr;
  if (index >= m_capabilities.size()) return PELAM_E_FAIL;
  *format = m_capabilities[index];
  return PELAM_OK;
}

HRESULT CDSVideoCapDevice::GetPath(char* buffer, int* length) { return DoGetPath(buffer, length); }

HRESULT CDSVideoCapDevice::IsSamePath(const char16_t* path) {
  if (path == nullptr) return PELAM_E_INVALIDARG;
  const std::u16string identity = CapIdentity();
  if (identity.empty()) return PELAM_E_FAIL;
  return CompareCapPath(identity, path);
}

HRESULT CDSVideoCapDevice::HasPropertyPages() { return DoHasPropertyPages(); }

HRESULT CDSVideoCapDevice::ShowPropertyPages(const char* title, int useTitle, void* owner) {
  return DoShowPropertyPages(title, useTitle, owner);
}

HRESULT CDSVideoCapDevice::GetCameraType(int* type) {
  if (type == nullptr) return PELAM_E_INVALIDARG;
  *type = ComputeCameraType(CapFriendlyName(), CapIdentity());
  return PELAM_OK;
}

HRESULT CDSVideoCapDevice::GetUsbIds(int* vendorId, int* productId) {
  if (vendorId == nullptr || productId == nullptr) return PELAM_E_INVALIDARG;
  int v = 0, p = 0;
  if (!ParseUsbIds(CapIdentity(), &v, &p)) return PELAM_E_FAIL;
  *vendorId = v;
  *productId = p;
  return PELAM_OK;
}

HRESULT CDSVideoCapDevice::GetReservedValue(int* value) {
  if (value) *value = 0;
  return PELAM_OK;
}

HRESULT CDSVideoCapDevice::GetCaptureMethod(int* method) {
  if (method) *method = 0;
  return PELAM_OK;
}

HRESULT CDSVideoCapDevice::GetDeviceForMethod(const int* method, IVideoCapDevice** device) {
  return CapDeviceForMethod(this, method, device);
}

int CDSVideoCapDevice::GetDeviceKind(cap::base_filter* filter) {
  if (m_deviceKind != 0) return m_deviceKind;
  if (filter == nullptr) return 0;
  cap::unknown* transport = nullptr;
  int kind = 3;
  if (cap::succeeded(filter->query_interface(cap::iid_am_ext_transport, reinterpret_cast<void**>(&transport)))) {
    int fault = 0;
    SehRelease(transport, &fault);
    kind = 1;
  } else {
    const std::u16string identity = CapIdentity();
    if (identity == u"@device:sw:{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\{31AECBB3-3467-4DEC-B784-E811F9A9767D}")
      kind = 4;
    else if (CapContains(identity, u"@device:sw:"))
      kind = 2;
  }
  m_deviceKind = kind;
  return kind;
}

}  // namespace Pelam
