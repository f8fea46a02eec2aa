/*
 * Draws video frames into a window through Direct3D 9, or through its Ex variant in a derived
 * class that replaces just the steps that differ. Creation takes the d3d9 library, makes the
 * Direct3D object, then the device, its shaders and the processing permissions. A frame runs from
 * BeginDraw through fills, clips and draw records to EndDraw, which presents it. Two flags tie the
 * methods together: m_checkNeeded means the device or monitor must be looked at again, and m_lost
 * means the context has given up. No method here clears m_lost, and the drawing calls do nothing
 * once it is set. Calls into Direct3D mostly run under a guard that turns a fault into an ordinary
 * failure.
 */
#include "media/render/draw_d3d9.h"

#include <algorithm>
#include <new>

#include "media/base/capture_helpers.h"
#include "media/engine/engine_settings.h"
#include "media/engine/module_manager.h"
#include "media/render/draw_shaders.h"
#include "media/render/guard.h"
#include "media/render/render_support.h"

namespace Pelam {

namespace gpu = plat::gpu;
namespace pw = plat::win;

namespace {

// Both PresentBackBuffer versions count this result as a presented frame and do not ask for a
// device check.
constexpr gpu::hresult kPresentFailedQuietly = static_cast<gpu::hresult>(0x88760872u);

using Create9Fn = gpu::direct3d9* (*)(uint32_t sdk);
using Create9ExFn = int32_t (*)(uint32_t sdk, void** out);

gpu::rect ToGpuRect(const RECT& r) { return gpu::rect{r.left, r.top, r.right, r.bottom}; }

}  // namespace

// ---- guarded calls ----

gpu::hresult GuardedCreateDevice9(gpu::direct3d9* d3d, uint32_t adapter, uint32_t flags,
                                  gpu::present_parameters* params, gpu::d3d9_device** out, int* fault) {
  // The focus window is 0, which Direct3D 9 accepts for a windowed device as long as params names
  // a device window.
  return GuardedCall(fault, [&] { return d3d->create_device(adapter, gpu::d3ddevtype_hal, 0, flags, params, out); });
}

gpu::hresult GuardedCreateDeviceEx9(gpu::direct3d9ex* d3d, uint32_t adapter, uint32_t flags,
                                    gpu::present_parameters* params, gpu::d3d9ex_device** out, int* fault) {
  // The null argument is the full-screen display mode, which must be null for a windowed device.
  return GuardedCall(fault,
                     [&] { return d3d->create_device_ex(adapter, gpu::d3ddevtype_hal, 0, flags, params, nullptr, out); });
}

gpu::hresult GuardedReset9(gpu::d3d9_device* device, gpu::present_parameters* params, int* fault) {
  return GuardedCall(fault, [&] { return device->reset(params); });
}

gpu::hresult GuardedResetEx9(gpu::d3d9ex_device* device, gpu::present_parameters* params, int* fault) {
  return GuardedCall(fault, [&] { return device->reset_ex(params, nullptr); });
}

gpu::hresult GuardedPresentRects9(gpu::d3d9_device* device, const gpu::rect* src, const gpu::rect* dst, int* fault) {
  // A window override of 0 presents to the device window given in the present parameters.
  return GuardedCall(fault, [&] { return device->present(src, dst, 0, nullptr); });
}

gpu::hresult GuardedPresentExRects9(gpu::d3d9ex_device* device, const gpu::rect* src, const gpu::rect* dst,
                                    int* fault) {
  return GuardedCall(fault, [&] { return device->present_ex(src, dst, 0, nullptr, 0); });
}

gpu::hresult GuardedPresent9(gpu::d3d9_device* device, const gpu::rect* src, int* fault) {
  // With no destination rectangle the source is stretched over the whole client area, unlike
  // GuardedPresentRects9.
  return GuardedCall(fault, [&] { return device->present(src, nullptr, 0, nullptr); });
}

gpu::hresult GuardedCreateTexture9(gpu::d3d9_device* device, uint32_t width, uint32_t height, uint32_t levels,
                                   uint32_t usage, uint32_t format, uint32_t pool, gpu::d3d9_texture** out,
                                   int* fault) {
  return GuardedCall(fault,
                     [&] { return device->create_texture(width, height, levels, usage, format, pool, out, nullptr); });
}

gpu::hresult GuardedGetLevelDesc9(gpu::d3d9_texture* texture, gpu::surface_desc* desc, int* fault) {
  return GuardedCall(fault, [&] { return texture->get_level_desc(0, desc); });
}

gpu::hresult GuardedLockTexture9(gpu::d3d9_texture* texture, gpu::locked_rect* locked, uint32_t flags, int* fault) {
  // Locks the whole of level 0; other mip levels are not reachable through this helper.
  return GuardedCall(fault, [&] { return texture->lock_rect(0, locked, nullptr, flags); });
}

gpu::hresult GuardedLockTextureDiscard9(gpu::d3d9_texture* texture, gpu::locked_rect* locked, int* fault) {
  // Direct3D 9 accepts a discard lock only on a dynamic texture. The old contents are gone, so the
  // caller must write every pixel it needs.
  return GuardedLockTexture9(texture, locked, gpu::d3dlock_discard, fault);
}

gpu::hresult GuardedUnlockTexture9(gpu::d3d9_texture* texture, int* fault) {
  return GuardedCall(fault, [&] { return texture->unlock_rect(0); });
}

gpu::hresult GuardedCreateVertexBuffer9(gpu::d3d9_device* device, uint32_t length, uint32_t fvf, uint32_t pool,
                                        gpu::d3d9_vertex_buffer** out, int* fault) {
  // Write-only usage means the memory returned by a later lock must not be read back.
  return GuardedCall(
      fault, [&] { return device->create_vertex_buffer(length, gpu::d3dusage_writeonly, fvf, pool, out, nullptr); });
}

gpu::hresult GuardedLockVertexBuffer9(gpu::d3d9_vertex_buffer* buffer, uint32_t size, void** out, int* fault) {
  // Locks from the start of the buffer; a size of 0 locks all of it.
  return GuardedCall(fault, [&] { return buffer->lock(0, size, out, 0); });
}

gpu::hresult GuardedUnlockVertexBuffer9(gpu::d3d9_vertex_buffer* buffer, int* fault) {
  return GuardedCall(fault, [&] { return buffer->unlock(); });
}

gpu::hresult GuardedDrawPrimitive9(gpu::d3d9_device* device, uint32_t type, uint32_t start, uint32_t count,
                                   int* fault) {
  return GuardedCall(fault, [&] { return device->draw_primitive(type, start, count); });
}

gpu::hresult GuardedDrawQuad9(gpu::d3d9_device* device, const void* vertices, uint32_t stride, int* fault) {
  // A strip of 2 triangles reads 4 vertices, so vertices must hold 4 * stride bytes: 80 bytes for
  // a stride of 20. Direct3D 9 also clears stream 0 after such a draw, so a later buffered draw
  // has to set its stream again.
  return GuardedCall(fault, [&] { return device->draw_primitive_up(gpu::d3dpt_trianglestrip, 2, vertices, stride); });
}

gpu::hresult GuardedCreatePixelShader9(gpu::d3d9_device* device, const void* code, gpu::d3d9_pixel_shader** out,
                                       int* fault) {
  return GuardedCall(fault, [&] { return device->create_pixel_shader(code, out); });
}

gpu::hresult GuardedUpdateTexture9(gpu::d3d9_device* device, gpu::d3d9_texture* src, gpu::d3d9_texture* dst,
                                   int* fault) {
  // Direct3D 9 requires src to be in system memory and dst in the default pool.
  return GuardedCall(fault, [&] { return device->update_texture(src, dst); });
}

// ---- creation ----

template <class T>
HRESULT CDrawCtx_D3d9::CreateAs(pw::hwnd window, const PelamRect* rect, bool vsync, IDrawContext** out) {
  // Once past this check, *out is null on every failure before the final QueryInterface.
  if (out == nullptr) return PELAM_E_INVALIDARG;
  *out = nullptr;
  const PelamRect r = rect != nullptr ? *rect : PelamRect{0, 0, 0, 0};
  auto* ctx = new (std::nothrow) T(window, r, vsync);
  if (ctx == nullptr) return PELAM_E_OUTOFMEMORY;
  // Holds a reference for the length of the set-up. Both exits release it, so after success only
  // the reference taken by QueryInterface is left with the caller, and after failure the object
  // goes away.
  ctx->AddRef();
  bool ok = false;
  // A fault anywhere in the set-up is a failed set-up.
  if (!GuardCall([&] { ok = ctx->Initialize(); })) ok = false;
  if (!ok) {
    ctx->Release();
    return PELAM_E_FAIL;
  }
  const HRESULT hr = ctx->QueryInterface(IDrawContext::kIID, reinterpret_cast<void**>(out));
  ctx->Release();
  return hr;
}

HRESULT CDrawCtx_D3d9::Create(pw::hwnd window, const PelamRect* rect, bool vsync, IDrawContext** out) {
  return CreateAs<CDrawCtx_D3d9>(window, rect, vsync, out);
}

HRESULT CDrawCtx_D3d9Ex::Create(pw::hwnd window, const PelamRect* rect, bool vsync, IDrawContext** out) {
  return CreateAs<CDrawCtx_D3d9Ex>(window, rect, vsync, out);
}

CDrawCtx_D3d9::CDrawCtx_D3d9(pw::hwnd window, const PelamRect& rect, bool vsync)
    : m_window(window), m_rect(rect), m_vsync(vsync ? 1 : 0) {}

// Inside a destructor this is the base version, even for an Ex object, so the derived destructor
// has to release its own references first. For an Ex object the base clean-up therefore runs
// twice.
CDrawCtx_D3d9::~CDrawCtx_D3d9() { Cleanup(); }

CDrawCtx_D3d9Ex::CDrawCtx_D3d9Ex(pw::hwnd window, const PelamRect& rect, bool vsync)
    : CDrawCtx_D3d9(window, rect, vsync) {
  // Recreate relies on this flag to cast to the derived class, so it may be set only on a real
  // CDrawCtx_D3d9Ex.
  m_isEx = true;
}

CDrawCtx_D3d9Ex::~CDrawCtx_D3d9Ex() { Cleanup(); }

void CDrawCtx_D3d9::Cleanup() {
  // Device first, then the Direct3D object, then the library: the code behind both objects lives
  // in that library, so it must be given back last.
  ReleaseDevice();
  m_rect = PelamRect{0, 0, 0, 0};
  SafeRelease(&m_d3d);
  if (m_library != nullptr) {
    CModuleManager::Instance().ReleaseD3D9(m_library);
    // Stops the second pass from an Ex object's destructors from giving the library back twice.
    m_library = nullptr;
  }
}

void CDrawCtx_D3d9Ex::Cleanup() {
  // These are the extra references held beside m_d3d and m_device. The base still holds one on
  // each object, so neither dies here and the base keeps the device-before-Direct3D order.
  SafeRelease(&m_d3dEx);
  SafeRelease(&m_deviceEx);
  CDrawCtx_D3d9::Cleanup();
}

HRESULT CDrawCtx_D3d9::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IDrawContext::kIID) return GetInterface(static_cast<IDrawContext*>(this), ppv);
  if (iid == IDrawContextD3d9::kIID) return GetInterface(static_cast<IDrawContextD3d9*>(this), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

// Gives null for an index outside 0 to 13, and also for 10 to 13 on a device without shader model
// 3.0, so callers must check the result.
gpu::d3d9_pixel_shader* CDrawCtx_D3d9::Shader(int index) const {
  return index >= 0 && index < 14 ? m_shaders[index] : nullptr;
}

bool CDrawCtx_D3d9::Initialize() {
  // A failure at any step leaves what was acquired in the members; CreateAs then releases the
  // object and its clean-up frees them.
  m_library = CModuleManager::Instance().AcquireD3D9();
  if (m_library == nullptr || !CreateD3d()) return false;
  return OpenDevice();
}

bool CDrawCtx_D3d9::CreateD3d() {
  auto create = reinterpret_cast<Create9Fn>(m_library->Direct3DCreate9);
  if (create == nullptr) return false;
  m_d3d = create(gpu::d3d_sdk_version);
  return m_d3d != nullptr;
}

bool CDrawCtx_D3d9Ex::CreateD3d() {
  auto create = reinterpret_cast<Create9ExFn>(m_library->Direct3DCreate9Ex);
  // The Ex entry point exists only from Windows Vista on, so its absence is an ordinary failure.
  if (create == nullptr) return false;
  void* made = nullptr;
  if (gpu::failed(create(gpu::d3d_sdk_version, &made)) || made == nullptr) return false;
  m_d3dEx = static_cast<gpu::direct3d9ex*>(made);
  m_d3dEx->add_ref();  // d3d holds its own reference to the same object
  m_d3d = m_d3dEx;
  return true;
}

// Maps the opposite corners of m_rect from window to screen coordinates. With m_rect at 10,20
// sized 640 x 480 and the client area starting at 100,100, the corners 10,20 and 650,500 become
// 110,120 and 750,600. With orNull, a rectangle off every monitor gives 0; otherwise it gives the
// primary monitor.
uintptr_t CDrawCtx_D3d9::WindowMonitor(bool orNull) const {
  pw::point corners[2] = {{m_rect.x, m_rect.y}, {m_rect.x + m_rect.width, m_rect.y + m_rect.height}};
  pw::map_window_points(m_window, 0, corners, 2);
  const pw::rect r{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  return pw::monitor_from_rect(r, orNull ? pw::MONITOR_DEFAULTTONULL : pw::MONITOR_DEFAULTTOPRIMARY);
}

// Uses the adapter recorded in m_caps when the device was created, so the answer follows the
// device and not the window.
uintptr_t CDrawCtx_D3d9::AdapterMonitor() const {
  return m_d3d != nullptr ? m_d3d->get_adapter_monitor(m_caps.adapter_ordinal) : 0;
}

bool CDrawCtx_D3d9::OpenDevice() {
  const int size[2] = {m_rect.width, m_rect.height};
  bool ok = false;
  // Falls back to the primary monitor, so a device can be made while the window is off screen. The
  // guard matters to Recreate, which calls this without one of its own.
  if (!GuardCall([&] { ok = CreateDevice(WindowMonitor(false), size); })) ok = false;
  return ok;
}

bool CDrawCtx_D3d9::IsAdapterUsable(uint32_t adapter) {
  gpu::d3d9_adapter_identifier id;
  // An adapter that cannot be identified is refused; CreateDevice does not go on to try another.
  if (gpu::failed(m_d3d->get_adapter_identifier(adapter, 0, &id))) return false;
  const bool basic = IsBasicRenderDriverId(id.vendor_id, id.device_id);
  // The Basic Render Driver draws in software: only when the settings ask for Direct3D 9.
  return !basic || CModuleManager::Instance().Settings().d3d_api == 1;
}

bool CDrawCtx_D3d9::MakeDevice(uint32_t adapter, uint32_t flags) {
  int fault = 0;
  const gpu::hresult hr = GuardedCreateDevice9(m_d3d, adapter, flags, &m_presentParams, &m_device, &fault);
  return !fault && gpu::succeeded(hr) && m_device != nullptr;
}

bool CDrawCtx_D3d9Ex::MakeDevice(uint32_t adapter, uint32_t flags) {
  int fault = 0;
  const gpu::hresult hr = GuardedCreateDeviceEx9(m_d3dEx, adapter, flags, &m_presentParams, &m_deviceEx, &fault);
  if (fault || gpu::failed(hr) || m_deviceEx == nullptr) return false;
  // m_deviceEx and m_device point to the same object and each owns a reference. ReleaseDevice
  // drops only the one in m_device.
  m_deviceEx->add_ref();
  m_device = m_deviceEx;
  return true;
}

bool CDrawCtx_D3d9::CreateDevice(uintptr_t monitor, const int size[2]) {
  // Stays 0, the default adapter, when no adapter drives the given monitor.
  uint32_t adapter = 0;
  const uint32_t count = m_d3d->get_adapter_count();
  for (uint32_t i = 0; i < count; ++i) {
    if (m_d3d->get_adapter_monitor(i) == monitor) {
      adapter = i;
      break;
    }
  }
  if (!IsAdapterUsable(adapter)) return false;
  gpu::d3d9_caps hal;
  // Software vertex processing is the fallback when the caps cannot be read or show no hardware
  // transform and lighting.
  uint32_t flags = gpu::d3dcreate_software_vertexprocessing;
  if (gpu::succeeded(m_d3d->get_device_caps(adapter, gpu::d3ddevtype_hal, &hal)) &&
      (hal.dev_caps & gpu::d3ddevcaps_hwtransformandlight)) {
    flags = gpu::d3dcreate_hardware_vertexprocessing;
  }
  // Without fpu_preserve, Direct3D 9 may switch the calling thread's floating-point unit to single
  // precision, which would affect unrelated code on that thread.
  flags |= gpu::d3dcreate_fpu_preserve | gpu::d3dcreate_multithreaded | gpu::d3dcreate_nowindowchanges;

  m_presentParams = gpu::present_parameters{};
  // A negative size becomes 0 instead of wrapping to a huge unsigned value. For a windowed device
  // Direct3D takes a 0 from the client area and writes the size it used back into m_presentParams.
  m_presentParams.back_buffer_width = static_cast<uint32_t>(std::max(size[0], 0));
  m_presentParams.back_buffer_height = static_cast<uint32_t>(std::max(size[1], 0));
  m_presentParams.back_buffer_format = gpu::d3dfmt_unknown;
  m_presentParams.swap_effect = gpu::d3dswapeffect_discard;
  m_presentParams.device_window = m_window;
  m_presentParams.windowed = true;
  m_presentParams.flags = gpu::d3dpresentflag_video;
  if (!util_is_windows_version_or_greater(0)) m_presentParams.flags |= gpu::d3dpresentflag_deviceclip;
  m_presentParams.presentation_interval = m_vsync ? gpu::d3dpresent_interval_default
                                                  : gpu::d3dpresent_interval_immediate;
  if (!MakeDevice(adapter, flags)) return false;

  // The order matters: CheckTextureFormats needs the adapter ordinal from m_caps and the back
  // buffer format filled in by device creation, and CreateShaders needs the shader version from
  // m_caps.
  if (gpu::failed(m_device->get_device_caps(&m_caps)) || !CheckTextureFormats() || !CreateShaders()) return false;
  // Quads are drawn flat in their given order, so culling, lighting and depth testing are turned
  // off.
  m_device->set_render_state(gpu::d3drs_cullmode, gpu::d3dcull_none);
  m_device->set_render_state(gpu::d3drs_lighting, 0);
  m_device->set_render_state(gpu::d3drs_zenable, 0);
  ReadRenderSettings();
  m_checkNeeded = 0;
  return true;
}

bool CDrawCtx_D3d9::CheckTextureFormats() {
  static constexpr uint32_t kFormats[] = {gpu::d3dfmt_a8r8g8b8, gpu::d3dfmt_x8r8g8b8, gpu::d3dfmt_l8,
                                          gpu::d3dfmt_a8l8};
  // All four formats must be usable as textures; a single refusal fails the device.
  for (uint32_t f : kFormats) {
    if (gpu::failed(m_d3d->check_device_format(m_caps.adapter_ordinal, gpu::d3ddevtype_hal,
                                               m_presentParams.back_buffer_format, 0, gpu::d3drtype_texture, f))) {
      return false;
    }
  }
  return true;
}

bool CDrawCtx_D3d9::CreateShaders() {
  // The low word holds the version, major byte first: 0xFFFF0200 is pixel shader 2.0, the minimum
  // here, and 0xFFFF0300 is 3.0.
  if (m_caps.pixel_shader_version < 0xFFFF0200u) return false;
  const bool model3 = m_caps.pixel_shader_version >= 0xFFFF0300u;
  // Creation order: the copies first, then the conversions, then the model 3.0 shaders.
  static constexpr int kOrder[] = {8, 9, 0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13};
  gpu::d3d9_pixel_shader* made[14] = {};
  bool ok = true;
  for (int index : kOrder) {
    // Stopping at the first model 3.0 index works only because kOrder puts 10 to 13 last. Their
    // slots stay null and this is not an error.
    if (index >= 10 && !model3) break;
    int fault = 0;
    const gpu::hresult hr = GuardedCreatePixelShader9(m_device, D3d9ShaderCode(index), &made[index], &fault);
    if (fault || gpu::failed(hr) || made[index] == nullptr) {
      made[index] = nullptr;
      ok = false;
      break;
    }
  }
  if (!ok) {
    // All or nothing: m_shaders is written only after each wanted shader was made, so a failure
    // leaves no partial set.
    for (auto& s : made) SafeRelease(&s);
    return false;
  }
  for (int i = 0; i < 14; ++i) m_shaders[i] = made[i];
  return true;
}

void CDrawCtx_D3d9::ReadRenderSettings() {
  gpu::d3d9_adapter_identifier id;
  DrawAdapterIdentity identity;
  const bool known = gpu::succeeded(m_d3d->get_adapter_identifier(m_caps.adapter_ordinal, 0, &id));
  if (known) {
    identity.description = id.description;
    identity.vendor = id.vendor_id;
    identity.device = id.device_id;
    identity.subsystem = id.sub_sys_id;
    identity.revision = id.revision;
  }
  // With an unidentified adapter the decision gets null instead of a half-filled identity.
  const DrawPermissions p = DecideD3d9Permissions(CModuleManager::Instance().Settings(), known ? &identity : nullptr);
  m_dccAllowed = p.upscale;
  m_mipmapAllowed = p.mipmap;
  m_cubicBlitAllowed = p.cubic;
}

// Leaves m_d3d and the library in place so that Recreate can open a new device on them. Clearing
// the caps and present parameters keeps values of the old device from being used.
void CDrawCtx_D3d9::ReleaseDevice() {
  for (auto& s : m_shaders) SafeRelease(&s);
  SafeRelease(&m_device);
  m_presentParams = gpu::present_parameters{};
  m_caps = gpu::d3d9_caps{};
}

// ---- the steps ----

bool CDrawCtx_D3d9::ResetBackBuffer(const int size[2]) {
  if (m_device == nullptr) return false;
  // Direct3D writes the format it picked back into the structure, so each reset has to ask for
  // unknown again.
  m_presentParams.back_buffer_format = gpu::d3dfmt_unknown;
  m_presentParams.back_buffer_width = static_cast<uint32_t>(std::max(size[0], 0));
  m_presentParams.back_buffer_height = static_cast<uint32_t>(std::max(size[1], 0));
  int fault = 0;
  const gpu::hresult hr = GuardedReset9(m_device, &m_presentParams, &fault);
  if (fault) return false;
  // A lost device cannot be reset yet. This counts as success with a check pending, so the context
  // survives until CheckDevice reports that a reset is possible.
  if (hr == gpu::d3derr_devicelost) {
    m_checkNeeded = 1;
    return true;
  }
  if (gpu::failed(hr)) return false;
  m_checkNeeded = 0;
  return true;
}

bool CDrawCtx_D3d9Ex::ResetBackBuffer(const int size[2]) {
  if (m_deviceEx == nullptr) return false;
  m_presentParams.back_buffer_format = gpu::d3dfmt_unknown;
  m_presentParams.back_buffer_width = static_cast<uint32_t>(std::max(size[0], 0));
  m_presentParams.back_buffer_height = static_cast<uint32_t>(std::max(size[1], 0));
  int fault = 0;
  const gpu::hresult hr = GuardedResetEx9(m_deviceEx, &m_presentParams, &fault);
  // Unlike the base version, any failed reset is final here, a lost device included.
  if (fault || gpu::failed(hr)) return false;
  m_checkNeeded = 0;
  return true;
}

// The source starts at the back buffer's origin, while the destination is m_rect's place in the
// window.
void CDrawCtx_D3d9::PresentRects(gpu::rect* src, gpu::rect* dst) const {
  RECT dstRect;
  RectToWinRect(&m_rect, &dstRect);
  *src = gpu::rect{0, 0, m_rect.width, m_rect.height};
  *dst = ToGpuRect(dstRect);
}

bool CDrawCtx_D3d9::PresentBackBuffer() {
  gpu::rect src{}, dst{};
  PresentRects(&src, &dst);
  int fault = 0;
  const gpu::hresult hr = GuardedPresentRects9(m_device, &src, &dst, &fault);
  if (fault) return false;
  // These two failures drop the frame without giving up the context or asking for a check.
  if (gpu::succeeded(hr) || hr == gpu::e_fail || hr == kPresentFailedQuietly) return true;
  // Returning true keeps EndDraw from setting m_lost; the pending check makes it return 1 instead.
  if (hr == gpu::d3derr_devicelost) {
    m_checkNeeded = 1;
    return true;
  }
  return false;
}

bool CDrawCtx_D3d9Ex::PresentBackBuffer() {
  gpu::rect src{}, dst{};
  PresentRects(&src, &dst);
  int fault = 0;
  const gpu::hresult hr = GuardedPresentExRects9(m_deviceEx, &src, &dst, &fault);
  if (fault) return false;
  if (gpu::failed(hr)) {
    if (hr == gpu::e_fail || hr == kPresentFailedQuietly) return true;
    if (hr == gpu::d3derr_devicelost || hr == gpu::d3derr_devicehung) {
      m_checkNeeded = 1;
      return true;
    }
    return false;
  }
  // Both are success codes, so the failure test above lets them through and they need this test of
  // their own.
  if (hr == gpu::s_present_mode_changed || hr == gpu::s_present_occluded) m_checkNeeded = 1;
  return true;
}

// Answers what it can without calling the device: 4 for a context given up, 1 for a window on no
// monitor, 2 for a window on a monitor other than the device's, 0 when no check is pending. A
// result of -1 means the caller must ask the device.
int CDrawCtx_D3d9::CheckWithoutDevice() {
  if (m_lost) return 4;
  const uintptr_t monitor = WindowMonitor(true);
  if (monitor == 0) return 1;
  if (monitor != AdapterMonitor()) return 2;
  if (!m_checkNeeded) return 0;
  return -1;
}

int CDrawCtx_D3d9::CheckDevice() {
  const int settled = CheckWithoutDevice();
  if (settled >= 0) return settled;
  gpu::hresult hr = gpu::e_fail;
  // A fault is treated as e_fail, which ends below in state 4.
  if (!GuardCall([&] { hr = m_device->test_cooperative_level(); })) hr = gpu::e_fail;
  if (gpu::succeeded(hr)) {
    m_checkNeeded = 0;
    return 0;
  }
  // Lost and not yet resettable gives 1; ready for a reset gives 3. m_checkNeeded stays set in
  // both cases, so the next call asks again.
  if (hr == gpu::d3derr_devicelost) return 1;
  if (hr == gpu::d3derr_devicenotreset) return 3;
  m_lost = 1;
  return 4;
}

int CDrawCtx_D3d9Ex::CheckDevice() {
  const int settled = CheckWithoutDevice();
  if (settled >= 0) return settled;
  gpu::hresult hr = gpu::e_fail;
  if (!GuardCall([&] { hr = m_deviceEx->check_device_state(m_window); })) hr = gpu::e_fail;
  // For an Ex device these share state 2 with a changed monitor, whereas the base version reports
  // a lost device as 1.
  if (hr == gpu::d3derr_devicelost || hr == gpu::d3derr_devicehung) return 2;
  if (gpu::failed(hr)) {
    m_lost = 1;
    return 4;
  }
  if (hr == gpu::s_present_occluded) return 1;
  if (hr == gpu::s_present_mode_changed) return 3;
  // Only a plain s_ok ends the checking. Another success code still returns 0 but leaves the check
  // pending.
  if (hr == gpu::s_ok) m_checkNeeded = 0;
  return 0;
}

// ---- IDrawContext ----

HRESULT CDrawCtx_D3d9::Resize(const PelamRect* rect) {
  if (rect == nullptr) return PELAM_E_INVALIDARG;
  // The new rectangle is kept even when the context is lost. A failed reset is not returned to the
  // caller either: it shows up as m_lost, through GetDeviceState or the next BeginDraw.
  m_rect = *rect;
  if (m_lost) return PELAM_OK;
  const int size[2] = {rect->width, rect->height};
  bool ok = false;
  if (!GuardCall([&] { ok = ResetBackBuffer(size); }) || !ok) m_lost = 1;
  return PELAM_OK;
}

HRESULT CDrawCtx_D3d9::CreatePicture(int layout, int colorRange, const uint32_t size[2], const PelamRect* crop,
                                     int streaming, int processing, IDrawPicture** out) {
  // Accepted ranges are 0 to 1 for streaming, 0 to 4 for processing and 1 to 10 for layout. A
  // rejected call leaves *out untouched.
  if (streaming < 0 || streaming > 1 || processing < 0 || processing > 4) return PELAM_E_INVALIDARG;
  if (layout < 1 || layout > 10) return PELAM_E_INVALIDARG;
  if (out == nullptr || size == nullptr || crop == nullptr) return PELAM_E_INVALIDARG;
  // The picture receives the processing that was granted, not the one asked for.
  return CreateD3d9Picture(this, layout, colorRange, size, crop, streaming, GrantProcessing(processing), out);
}

int CDrawCtx_D3d9::GrantProcessing(int request) const {
  return NarrowProcessing(request, Permissions());
}

void CDrawCtx_D3d9::FillColor(const PelamRect* rect, const PelamColor* color) {
  if (m_lost || rect == nullptr || color == nullptr) return;
  RECT r;
  RectToWinRect(rect, &r);
  const gpu::rect area = ToGpuRect(r);
  // Packs an opaque colour, for example red 255, green 128, blue 0 into 0xFFFF8000. Each channel
  // must stay within 0 to 255 or it would carry into the next one.
  const uint32_t argb = 0xFF000000u + color->red * 65536u + color->green * 256u + color->blue;
  // get_render_target hands out a reference; the holder gives it back on every path, even when the
  // fill fails.
  Held<gpu::d3d9_surface> target;
  bool ok = false;
  GuardCall([&] {
    ok = gpu::succeeded(m_device->get_render_target(0, &target.p)) &&
         gpu::succeeded(m_device->color_fill(target.p, &area, argb));
  });
  if (!ok) m_lost = 1;
}

void CDrawCtx_D3d9::SetClip(const PelamRect* rect) {
  if (m_lost || rect == nullptr) return;
  // A clip reaching past the back buffer is its part inside it (Direct3D 9 refuses a viewport
  // outside the target).
  const int bw = static_cast<int>(m_presentParams.back_buffer_width);
  const int bh = static_cast<int>(m_presentParams.back_buffer_height);
  // With a 640 x 480 back buffer, a clip at -10,20 sized 100 x 50 gives x0 = 0, y0 = 20, x1 = 90
  // and y1 = 70, so the viewport is 90 x 50 at 0,20. Using x0 and y0 as lower bounds for the far
  // edges keeps the unsigned width and height from wrapping.
  const int x0 = std::clamp(rect->x, 0, bw), y0 = std::clamp(rect->y, 0, bh);
  const int x1 = std::clamp(rect->x + std::max(rect->width, 0), x0, bw);
  const int y1 = std::clamp(rect->y + std::max(rect->height, 0), y0, bh);
  gpu::d3d9_viewport vp{static_cast<uint32_t>(x0), static_cast<uint32_t>(y0), static_cast<uint32_t>(x1 - x0),
                        static_cast<uint32_t>(y1 - y0), 0.0f, 1.0f};
  gpu::hresult hr = gpu::e_fail;
  if (!GuardCall([&] { hr = m_device->set_viewport(&vp); }) || gpu::failed(hr)) m_lost = 1;
}

int CDrawCtx_D3d9::BeginDraw() {
  if (m_lost) return 0;
  bool ok = false;
  GuardCall([&] {
    // Each frame starts on the whole back buffer, whatever the last clip was.
    gpu::d3d9_viewport all{0, 0, m_presentParams.back_buffer_width, m_presentParams.back_buffer_height, 0.0f, 1.0f};
    m_device->set_viewport(&all);
    // A clear without rectangles covers only the current viewport, so the viewport has to be
    // widened first. Returning early leaves ok false, which marks the context lost.
    if (gpu::failed(m_device->clear(0, nullptr, gpu::d3dclear_target, 0xFF000000u, 1.0f, 0))) return;
    m_monitor.BeginFrame();
    ok = gpu::succeeded(m_device->begin_scene());
  });
  if (!ok) m_lost = 1;
  return ok ? 1 : 0;
}

// Returns PELAM_E_FAIL when the context is lost, PELAM_OK when all is well, and 1 when the frame
// went through but the caller should look at GetDeviceState.
HRESULT CDrawCtx_D3d9::EndDraw() {
  if (m_lost) return PELAM_E_FAIL;
  bool ok = false;
  GuardCall([&] { ok = gpu::succeeded(m_device->end_scene()) && PresentBackBuffer(); });
  if (!ok) {
    m_lost = 1;
    return PELAM_E_FAIL;
  }
  m_monitor.EndFrame();
  if (m_checkNeeded) return 1;
  // Checked on every frame, so dragging the window to another monitor is noticed even though
  // presenting still succeeds.
  const uintptr_t monitor = WindowMonitor(true);
  if (monitor == 0 || monitor != AdapterMonitor()) {
    m_checkNeeded = 1;
    return 1;
  }
  return PELAM_OK;
}

// ---- IDrawContextD3d9 ----

void CDrawCtx_D3d9::IsEx(int* isEx) {
  if (isEx != nullptr) *isEx = m_isEx ? 1 : 0;
}

// States: 0 usable, 1 nothing to do but wait, 2 the device no longer fits or has failed and needs
// recreating, 3 a reset is needed, 4 given up. A fault during the check is final.
int CDrawCtx_D3d9::GetDeviceState(int* state) {
  int s = 4;
  if (!GuardCall([&] { s = CheckDevice(); })) {
    m_lost = 1;
    s = 4;
  }
  if (state != nullptr) *state = s;
  return s;
}

int CDrawCtx_D3d9::Recreate() {
  if (m_lost) return 0;
  ReleaseDevice();
  // The Ex device has a second reference that ReleaseDevice does not drop. Left in place, it would
  // keep the old device alive and be overwritten by the new one.
  if (m_isEx) SafeRelease(&static_cast<CDrawCtx_D3d9Ex*>(this)->m_deviceEx);
  // Picks the adapter again from the window's present monitor, and clears m_checkNeeded when it
  // succeeds.
  if (!OpenDevice()) {
    m_lost = 1;
    return 0;
  }
  return 1;
}

// Resets at the current m_rect size. It can return 1 with the device still lost, in which case
// m_checkNeeded stays set.
int CDrawCtx_D3d9::ResetDevice() {
  if (m_lost) return 0;
  const int size[2] = {m_rect.width, m_rect.height};
  bool ok = false;
  if (!GuardCall([&] { ok = ResetBackBuffer(size); }) || !ok) {
    m_lost = 1;
    return 0;
  }
  return 1;
}

// Applies a record's state, draws, then unbinds. Render and sampler states are not put back, so
// each record must set every state it depends on.
bool CDrawCtx_D3d9::RunDrawRecord(const D3d9DrawRecord* r) {
  if (r == nullptr || m_device == nullptr) return false;
  gpu::d3d9_device* d = m_device;
  bool drawn = false;
  // A fault in a state call counts as one in the draw: nothing is unbound then.
  const bool ran = GuardCall([&] {
    d->set_pixel_shader(r->pixelShader);
    for (uint32_t i = 0; i < r->renderStateCount; ++i) d->set_render_state(r->renderStates[i][0], r->renderStates[i][1]);
    for (uint32_t t = 0; t < r->textureCount; ++t) {
      const D3d9TextureBinding& b = r->textures[t];
      d->set_texture(b.stage, b.texture);
      for (uint32_t k = 0; k < b.samplerStateCount; ++k)
        d->set_sampler_state(b.stage, b.samplerStates[k][0], b.samplerStates[k][1]);
    }
    d->set_stream_source(0, r->vertexBuffer, r->offset, r->stride);
    d->set_fvf(r->fvf);
    int fault = 0;
    GuardedDrawPrimitive9(d, r->primitiveType, r->startVertex, r->primitiveCount, &fault);
    // Only a fault counts as not drawn; the draw's own result code is not looked at.
    drawn = fault == 0;
  });
  if (!ran || !drawn) return false;
  // A Direct3D 9 device holds references to what is bound, so unbinding lets the textures and the
  // shader be freed by their owners. A fault here does not change the result, as the draw has
  // already been issued.
  GuardCall([&] {
    for (uint32_t t = 0; t < r->textureCount; ++t) d->set_texture(r->textures[t].stage, nullptr);
    d->set_pixel_shader(nullptr);
  });
  return true;
}

}  // namespace Pelam
