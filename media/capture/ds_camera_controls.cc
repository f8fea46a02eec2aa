#include "media/capture/ds_camera_controls.h"

#include <cstring>

#include "media/capture/ds_guarded.h"

namespace Pelam {

namespace {

// The camera-control property of each control id (1-10), -1 for unknown ids.
int PtzfProperty(int id) {
  static constexpr int kProperty[] = {0, 1, 2, 3, 6, 10, 11, 12, 13, 16};
  return id >= 1 && id <= 10 ? kProperty[id - 1] : -1;
}

cap::guid PtzfGuid(const IID& iid) {
  cap::guid g;
  static_assert(sizeof g == sizeof iid);
  std::memcpy(&g, &iid, sizeof g);
  return g;
}

}  // namespace

const char* CrossbarPinTypeName(int32_t type) {
  static const char* const kVideo[] = {"Video Tuner",       "Video Composite",        "S-Video",    "Video RGB",
                                       "Video YRYBY",       "Video Serial Digital",   "Video Parallel Digital",
                                       "Video SCSI",        "Video AUX",              "Video 1394", "Video USB",
                                       "Video Decoder",     "Video Encoder"};
  static const char* const kAudio[] = {"Audio Tuner", "Audio Line", "Audio Microphone", "Audio AES/EBU Digital",
                                       "Audio S/PDIF", "Audio SCSI", "Audio AUX",       "Audio 1394",
                                       "Audio USB",   "Audio Decoder"};
  if (type >= 1 && type <= 13) return kVideo[type - 1];
  if (type >= 0x1000 && type <= 0x1009) return kAudio[type - 0x1000];
  return "Unknown Type";
}

CDSVideoCapExtend::~CDSVideoCapExtend() {
  int fault = 0;
  SehRelease(m_cameraControl, &fault);
  SehRelease(m_ksControl, &fault);
  SehRelease(m_topology, &fault);
}

HRESULT CDSVideoCapExtend::NonDelegatingQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IVideoCameraPTZF::kIID) {
    if (m_cameraControl == nullptr) return PELAM_E_NOINTERFACE;
    return GetInterface(static_cast<IVideoCameraPTZF*>(this), ppv);
  }
  if (iid == IVideoCameraXU::kIID) {
    if (m_ksControl == nullptr || m_topology == nullptr) return PELAM_E_NOINTERFACE;
    return GetInterface(static_cast<IVideoCameraXU*>(this), ppv);
  }
  return CTqnUnknown2::NonDelegatingQueryInterface(iid, ppv);
}

HRESULT CDSVideoCapExtend::Create(cap::base_filter* filter, ITqnUnknown* outer, ITqnUnknown** inner) {
  if (inner == nullptr) return PELAM_E_INVALIDARG;
  *inner = nullptr;
  auto* object = new (std::nothrow) CDSVideoCapExtend(outer);
  if (object == nullptr) return PELAM_E_OUTOFMEMORY;
  object->NonDelegatingAddRef();
  if (filter != nullptr) object->Attach(filter);
  *inner = object->GetInner();
  return PELAM_OK;
}

void CDSVideoCapExtend::Attach(cap::base_filter* filter) {
  // A missing interface only means the camera lacks that feature.
  if (cap::failed(filter->query_interface(cap::iid_am_camera_control, reinterpret_cast<void**>(&m_cameraControl))))
    m_cameraControl = nullptr;
  if (cap::succeeded(filter->query_interface(cap::iid_ks_control, reinterpret_cast<void**>(&m_ksControl)))) {
    if (cap::failed(filter->query_interface(cap::iid_ks_topology_info, reinterpret_cast<void**>(&m_topology))))
      m_topology = nullptr;
  } else {
    m_ksControl = nullptr;
  }
}

HRESULT CDSVideoCapExtend::GetValue(int id, int* value) {
  if (m_cameraControl == nullptr) return PELAM_E_FAIL;
  const int property = PtzfProperty(id);
  if (property < 0) return PELAM_E_INVALIDARG;
  int32_t v = 0, flags = 0;
  if (cap::failed(m_cameraControl->get(property, &v, &flags))) return PELAM_E_FAIL;
  if (value != nullptr) *value = v;
  return PELAM_OK;
}

HRESULT CDSVideoCapExtend::SetValue(int id, int value) {
  if (m_cameraControl == nullptr) return PELAM_E_FAIL;
  const int property = PtzfProperty(id);
  if (property < 0) return PELAM_E_INVALIDARG;
  int32_t current = 0, flags = 0;
  if (cap::failed(m_cameraControl->get(property, &current, &flags))) return PELAM_E_FAIL;
  // A control the camera runs itself is left alone.
  if (flags & cap::camera_control_flags_auto) return PELAM_E_FAIL;
  const int32_t setFlags = id <= 5 ? cap::camera_control_flags_manual
                                   : cap::camera_control_flags_manual | cap::camera_control_flags_relative;
  return cap::succeeded(m_cameraControl->set(property, value, setFlags)) ? PELAM_OK : PELAM_E_FAIL;
}

HRESULT CDSVideoCapExtend::GetRange(int id, int* min, int* max, int* step, int* defaultValue) {
  const int property = PtzfProperty(id);
  if (property < 0) return PELAM_E_INVALIDARG;
  if (m_cameraControl == nullptr) return PELAM_E_FAIL;
  int32_t lo = 0, hi = 0, st = 0, def = 0, caps = 0;
  if (cap::failed(m_cameraControl->get_range(property, &lo, &hi, &st, &def, &caps))) return PELAM_E_FAIL;
  if (min) *min = lo;
  if (max) *max = hi;
  if (step) *step = st;
  if (defaultValue) *defaultValue = def;
  return PELAM_OK;
}

HRESULT CDSVideoCapExtend::KsRequest(const IID* unit, int nodeId, uint32_t id, uint32_t kind, void* data, int size,
                                     uint32_t* returned) {
  if (m_ksControl == nullptr || unit == nullptr) return PELAM_E_FAIL;
  cap::ksp_node request{};
  request.set = PtzfGuid(*unit);
  request.id = id;
  request.flags = cap::ksproperty_type_topology | kind;
  request.node_id = static_cast<uint32_t>(nodeId);
  request.reserved = 0;
  return m_ksControl->ks_property(&request, sizeof request, data, static_cast<uint32_t>(size < 0 ? 0 : size), returned);
}

HRESULT CDSVideoCapExtend::FindUnit(const IID* unit, int* nodeId) {
  if (m_topology == nullptr || m_ksControl == nullptr) return PELAM_E_FAIL;
  uint32_t count = 0;
  if (cap::failed(m_topology->get_num_nodes(&count))) return PELAM_E_FAIL;
  for (uint32_t i = 0; i < count; ++i) {
    cap::guid type{};
    if (cap::failed(m_topology->get_node_type(i, &type)) || type != cap::ksnodetype_dev_specific) continue;
    uint32_t returned = 0;
    if (cap::succeeded(KsRequest(unit, int(i), 0, cap::ksproperty_type_setsupport, nullptr, 0, &returned))) {
      if (nodeId != nullptr) *nodeId = static_cast<int>(i);
      return PELAM_OK;
    }
  }
  return PELAM_S_FALSE;
}

HRESULT CDSVideoCapExtend::SetControl(const IID* unit, int nodeId, int selector, void* data, int size) {
  uint32_t returned = 0;
  return cap::succeeded(KsRequest(unit, nodeId, uint32_t(selector), cap::ksproperty_type_set, data, size, &returned))
             ? PELAM_OK
             : PELAM_E_FAIL;
}

HRESULT CDSVideoCapExtend::GetControl(const IID* unit, int nodeId, int selector, void* data, int size) {
  uint32_t returned = 0;
  const cap::hresult hr = KsRequest(unit, nodeId, uint32_t(selector), cap::ksproperty_type_get, data, size, &returned);
  // A short answer is no answer: the caller reads a fixed-size control.
  return cap::succeeded(hr) && size >= 0 && returned == uint32_t(size) ? PELAM_OK : PELAM_E_FAIL;
}

}  // namespace Pelam
