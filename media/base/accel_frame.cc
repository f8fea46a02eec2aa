#include "media/base/accel_frame.h"

#include <new>

#include "media/base/capture_helpers.h"
#include "platform/clock/clock.h"

namespace Pelam {

namespace {

constexpr uint32_t kIdleLimitMs = 10000;
constexpr uint32_t kSweepIntervalMs = 10000;

// Every release of a device object goes through the shared release helper; the pointer is
// cleared afterwards.
template <class T>
void ReleaseDeviceObject(T*& object) {
  int faulted = 0;
  SehRelease(object, &faulted);
  object = nullptr;
}

}  // namespace

// ---- frames ----

CVideoAccelFrameBase::CVideoAccelFrameBase(CVideoAccelFrameAllocatorBase* allocator) : CRecyclable(allocator) {}

HRESULT CVideoAccelFrameBase::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IVideoAccelFrame::kIID || iid == IID_ITqnUnknown) {
    return GetInterface(static_cast<IVideoAccelFrame*>(this), ppv);
  }
  *ppv = nullptr;
  return PELAM_E_NOINTERFACE;
}

HRESULT CVideoAccelFrameBase::GetFormat(VideoFormat* format) {
  *format = m_format;
  return PELAM_OK;
}

HRESULT CVideoAccelFrameBase::GetRect(PelamRect* rect) {
  *rect = m_rect;
  return PELAM_OK;
}

HRESULT CVideoAccelFrameBase::GetRotation(int32_t* degrees) {
  *degrees = m_rotation;
  return PELAM_OK;
}

HRESULT CVideoAccelFrameBase::SetFormat(const VideoFormat* format) {
  m_format = *format;
  return PELAM_OK;
}

HRESULT CVideoAccelFrameBase::SetRect(const PelamRect* rect) {
  m_rect = *rect;
  return PELAM_OK;
}

HRESULT CVideoAccelFrameBase::SetRotation(int32_t degrees) {
  m_rotation = degrees;
  return PELAM_OK;
}

HRESULT CVideoAccelFrameBase::GetSurface(uint32_t* handle) {
  *handle = m_sharedHandle;
  return PELAM_OK;
}

CVideoAccelFrame_D3d11::CVideoAccelFrame_D3d11(CVideoAccelFrameAllocatorBase* allocator,
                                               plat::gpu::d3d11_texture2d* texture, uint32_t handle,
                                               uint32_t dxgiFormat, uint32_t width, uint32_t height)
    : CVideoAccelFrameBase(allocator), m_pTexture(texture), m_dxgiFormat(dxgiFormat), m_width(width), m_height(height) {
  m_sharedHandle = handle;
}

CVideoAccelFrame_D3d11::~CVideoAccelFrame_D3d11() { ReleaseDeviceObject(m_pTexture); }

CVideoAccelFrame_D3d9Ex::CVideoAccelFrame_D3d9Ex(CVideoAccelFrameAllocatorBase* allocator,
                                                 plat::gpu::d3d9_texture* texture, plat::gpu::d3d9_surface* surface,
                                                 uint32_t handle, uint32_t width, uint32_t height)
    : CVideoAccelFrameBase(allocator), m_pTexture(texture), m_pSurface(surface), m_width(width), m_height(height) {
  m_sharedHandle = handle;
}

CVideoAccelFrame_D3d9Ex::~CVideoAccelFrame_D3d9Ex() {
  ReleaseDeviceObject(m_pSurface);
  ReleaseDeviceObject(m_pTexture);
}

// ---- allocator base ----

CVideoAccelFrameAllocatorBase::CVideoAccelFrameAllocatorBase() {
  m_sweep.idleLimitMs = kIdleLimitMs;
  m_sweep.intervalMs = kSweepIntervalMs;
  m_sweep.lastSweepTick = plat::clock::tick32_ms();
}

CVideoAccelFrameAllocatorBase::~CVideoAccelFrameAllocatorBase() { DestroyFreeFrames(); }

void CVideoAccelFrameAllocatorBase::DestroyFreeFrames() {
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  DestroyAll();
}

HRESULT CVideoAccelFrameAllocatorBase::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IVideoAccelFrameAllocator::kIID) {
    return GetInterface(static_cast<IVideoAccelFrameAllocator*>(this), ppv);
  }
  return CTqnUnknown::QueryInterface(iid, ppv);
}

void CVideoAccelFrameAllocatorBase::SetSweep(uint32_t idleLimitMs, uint32_t sweepIntervalMs) {
  std::lock_guard<plat::sync::critical_section> lock(m_lock);
  m_sweep.idleLimitMs = idleLimitMs;
  m_sweep.intervalMs = sweepIntervalMs;
  m_sweep.lastSweepTick = plat::clock::tick32_ms();
}

HRESULT CVideoAccelFrameAllocatorBase::HandOut(CVideoAccelFrameBase* frame, IVideoAccelFrame** out) {
  CTqnUnknown::AddRef();
  SetRefCount(frame, 1);
  *out = frame;
  return PELAM_OK;
}

void CVideoAccelFrameAllocatorBase::Recycle(CRecyclable* item) {
  auto* frame = static_cast<CVideoAccelFrameBase*>(item);
  {
    std::lock_guard<plat::sync::critical_section> lock(m_lock);
    m_nSwept.fetch_add(static_cast<int32_t>(SweepAndPush(m_sweep, frame)));
  }
  CTqnUnknown::Release();
}

// ---- Direct3D 11 ----

CVideoAccelFrameAllocator_D3d11::CVideoAccelFrameAllocator_D3d11(plat::gpu::d3d11_device* device)
    : m_pDevice(device) {
  if (m_pDevice != nullptr) {
    m_pDevice->add_ref();
    m_pDevice->get_immediate_context(&m_pContext);
  }
}

CVideoAccelFrameAllocator_D3d11::~CVideoAccelFrameAllocator_D3d11() {
  DestroyFreeFrames();
  ReleaseDeviceObject(m_pContext);
  ReleaseDeviceObject(m_pDevice);
}

HRESULT CVideoAccelFrameAllocator_D3d11::Alloc(plat::gpu::object* source, IVideoAccelFrame** out) {
  auto* texture = dynamic_cast<plat::gpu::d3d11_texture2d*>(source);
  if (texture == nullptr || out == nullptr) return PELAM_E_FAIL;
  // A lost device can make nothing a renderer could open; pooled textures are dead too.
  if (m_pDevice->get_device_removed_reason() != plat::gpu::s_ok) return PELAM_E_FAIL;
  plat::gpu::texture2d_desc desc;
  texture->get_desc(&desc);
  if (desc.format != plat::gpu::dxgi_format_b8g8r8a8_unorm && desc.format != plat::gpu::dxgi_format_nv12) {
    return PELAM_E_FAIL;
  }
  CVideoAccelFrame_D3d11* frame = TakeFree<CVideoAccelFrame_D3d11>(
      [&](const CVideoAccelFrame_D3d11& f) { return f.Matches(desc.format, desc.width, desc.height); });
  if (frame == nullptr) {
    plat::gpu::texture2d_desc want;
    want.width = desc.width;
    want.height = desc.height;
    want.mip_levels = 1;
    want.array_size = 1;
    want.format = desc.format;
    want.sample_count = 1;
    want.sample_quality = 0;
    want.usage = plat::gpu::d3d11_usage_default;
    want.bind_flags = 0;
    want.cpu_access_flags = 0;
    want.misc_flags = plat::gpu::d3d11_resource_misc_shared;
    plat::gpu::d3d11_texture2d* created = nullptr;
    if (plat::gpu::failed(m_pDevice->create_texture2d(want, nullptr, &created))) return PELAM_E_FAIL;
    uint32_t handle = 0;
    if (plat::gpu::failed(created->get_shared_handle(&handle))) {
      ReleaseDeviceObject(created);
      return PELAM_E_FAIL;
    }
    frame = new (std::nothrow) CVideoAccelFrame_D3d11(this, created, handle, desc.format, desc.width, desc.height);
    if (frame == nullptr) {
      ReleaseDeviceObject(created);
      return PELAM_E_FAIL;
    }
    m_nCreated.fetch_add(1);
  }
  return HandOut(frame, out);
}

HRESULT CreateVideoAccelFrameAllocator_D3d11(plat::gpu::d3d11_device* device, IVideoAccelFrameAllocator** out) {
  return CreateInstance<CVideoAccelFrameAllocator_D3d11>(
      IVideoAccelFrameAllocator::kIID, reinterpret_cast<void**>(out),
      [device](CVideoAccelFrameAllocator_D3d11*) { return device != nullptr; }, device);
}

void CopyToAccelFrame_D3d11(plat::gpu::d3d11_device_context* context, plat::gpu::d3d11_texture2d* source,
                            uint32_t subresource, IVideoAccelFrame* frame) {
  auto* target = dynamic_cast<CVideoAccelFrame_D3d11*>(frame);
  if (target == nullptr || source == nullptr) return;
  plat::gpu::d3d11_device_context* own = nullptr;
  if (context == nullptr) {
    plat::gpu::d3d11_device* device = nullptr;
    source->get_device(&device);
    device->get_immediate_context(&own);
    ReleaseDeviceObject(device);
    context = own;
  }
  context->copy_subresource_region(target->Texture(), 0, 0, 0, 0, source, subresource, nullptr);
  ReleaseDeviceObject(own);
}

// ---- Direct3D 9Ex ----

CVideoAccelFrameAllocator_D3d9Ex::CVideoAccelFrameAllocator_D3d9Ex(plat::gpu::d3d9ex_device* device)
    : m_pDevice(device) {
  if (m_pDevice != nullptr) m_pDevice->add_ref();
}

CVideoAccelFrameAllocator_D3d9Ex::~CVideoAccelFrameAllocator_D3d9Ex() {
  DestroyFreeFrames();
  ReleaseDeviceObject(m_pDevice);
}

HRESULT CVideoAccelFrameAllocator_D3d9Ex::Alloc(plat::gpu::object* source, IVideoAccelFrame** out) {
  auto* surface = dynamic_cast<plat::gpu::d3d9_surface*>(source);
  if (surface == nullptr || out == nullptr) return PELAM_E_FAIL;
  if (m_pDevice->check_device_state() != plat::gpu::s_ok) return PELAM_E_FAIL;
  plat::gpu::surface_desc desc;
  if (plat::gpu::failed(surface->get_desc(&desc))) return PELAM_E_FAIL;
  if (desc.format != plat::gpu::d3dfmt_a8r8g8b8 && desc.format != plat::gpu::d3dfmt_nv12) return PELAM_E_FAIL;
  CVideoAccelFrame_D3d9Ex* frame = TakeFree<CVideoAccelFrame_D3d9Ex>(
      [&](const CVideoAccelFrame_D3d9Ex& f) { return f.Matches(desc.width, desc.height); });
  if (frame == nullptr) {
    plat::gpu::d3d9_texture* texture = nullptr;
    uint32_t handle = 0;
    if (plat::gpu::failed(m_pDevice->create_texture(desc.width, desc.height, 1, plat::gpu::d3dusage_rendertarget,
                                                    plat::gpu::d3dfmt_a8r8g8b8, plat::gpu::d3dpool_default,
                                                    &texture, &handle))) {
      return PELAM_E_FAIL;
    }
    plat::gpu::d3d9_surface* level0 = nullptr;
    if (plat::gpu::failed(texture->get_surface_level(0, &level0))) {
      ReleaseDeviceObject(texture);
      return PELAM_E_FAIL;
    }
    frame = new (std::nothrow) CVideoAccelFrame_D3d9Ex(this, texture, level0, handle, desc.width, desc.height);
    if (frame == nullptr) {
      ReleaseDeviceObject(level0);
      ReleaseDeviceObject(texture);
      return PELAM_E_FAIL;
    }
    m_nCreated.fetch_add(1);
  }
  return HandOut(frame, out);
}

HRESULT CreateVideoAccelFrameAllocator_D3d9Ex(plat::gpu::d3d9ex_device* device, IVideoAccelFrameAllocator** out) {
  return CreateInstance<CVideoAccelFrameAllocator_D3d9Ex>(
      IVideoAccelFrameAllocator::kIID, reinterpret_cast<void**>(out),
      [device](CVideoAccelFrameAllocator_D3d9Ex*) { return device != nullptr; }, device);
}

bool CopyToAccelFrame_D3d9Ex(IVideoAccelFrame* frame, plat::gpu::d3d9ex_device* device,
                             plat::gpu::d3d9_surface* source) {
  auto* target = dynamic_cast<CVideoAccelFrame_D3d9Ex*>(frame);
  if (target == nullptr || source == nullptr) return false;
  plat::gpu::d3d9ex_device* own = nullptr;
  if (device == nullptr) {
    if (plat::gpu::failed(source->get_device(&own))) return false;
    device = own;
  }
  const bool ok = device->stretch_rect(source, nullptr, target->Surface(), nullptr, plat::gpu::d3dtexf_point) ==
                  plat::gpu::s_ok;
  ReleaseDeviceObject(own);
  return ok;
}

}  // namespace Pelam
