/*
 * Draws video pictures into a window through a Direct3D 11 device and swap chain, and tracks
 * whether that device is still usable. Create builds the context, a picture's draws go through
 * RunDrawRecord between BeginDraw and EndDraw, and EndDraw presents the back buffer. Two flags
 * steer this: m_lost, once set, is not cleared here and makes drawing calls give up, while
 * m_checkNeeded asks for a closer look, which GetDeviceState takes. Device calls that may fault
 * run inside Guard, whose false result is handled like a failed call.
 */
#include "media/render/draw_d3d11.h"

#include <functional>
#include <new>

#include "media/base/capture_helpers.h"
#include "media/engine/module_manager.h"
#include "media/render/draw_shaders.h"
#include "media/render/guard.h"
#include "media/render/render_support.h"

namespace Pelam {

namespace gpu = plat::gpu;
namespace pw = plat::win;

namespace {

constexpr gpu::hresult kD3dDeviceRemoved = static_cast<gpu::hresult>(0x88760870u);

using CreateFactoryFn = int32_t (*)(const void* riid, void** factory);

bool Guard(const std::function<void()>& call) { return GuardCall(call); }

bool IsBasicRenderDriver(const gpu::adapter_desc& d) {
  return IsBasicRenderDriverId(d.vendor_id, d.device_id);
}

}  // namespace

gpu::hresult GuardedPresentDxgi(gpu::dxgi_swap_chain* chain, uint32_t flags, int* fault) {
  // Linux has no stack guard page to restore after an overflow; a fault is the device's own.
  return GuardedCall(fault, [&] { return chain->present(0, flags); });
}

// Passing null for fault is allowed when the caller does not care; a local then takes the result.
// Otherwise *fault ends as 0 for a completed update and 1 for a faulted one.
void GuardedUpdateSubresource(gpu::d3d11_device_context* context, gpu::d3d11_buffer* resource, const void* data,
                              int* fault) {
  int local = 0;
  if (fault == nullptr) fault = &local;
  *fault = 0;
  if (!Guard([&] { context->update_subresource(resource, data); })) *fault = 1;
}

HRESULT CDrawCtx_D3d11::Create(pw::hwnd window, const PelamRect* rect, bool vsync, IDrawContext** out) {
  if (out == nullptr) return PELAM_E_INVALIDARG;
  *out = nullptr;
  const PelamRect r = rect != nullptr ? *rect : PelamRect{0, 0, 0, 0};
  auto* ctx = new (std::nothrow) CDrawCtx_D3d11(window, r, vsync);
  if (ctx == nullptr) return PELAM_E_OUTOFMEMORY;
  // The reference is taken before anything can fail, so the failure path below needs only Release,
  // and the destructor gives back whichever of the two libraries was acquired.
  ctx->AddRef();
  CModuleManager& mm = CModuleManager::Instance();
  ctx->m_dxgiLib = mm.AcquireDxgi();
  ctx->m_d3d11Lib = mm.AcquireD3D11();
  if (ctx->m_dxgiLib == nullptr || ctx->m_d3d11Lib == nullptr ||
      !ctx->Initialise(ctx->WindowMonitor(false), r.width, r.height)) {
    ctx->Release();
    return PELAM_E_FAIL;
  }
  *out = static_cast<IDrawContext*>(ctx);
  return PELAM_OK;
}

CDrawCtx_D3d11::CDrawCtx_D3d11(pw::hwnd window, const PelamRect& rect, bool vsync)
    : m_window(window), m_rect(rect), m_vsync(vsync ? 1 : 0) {}

// Device objects go first because their code lives in the libraries released after them.
CDrawCtx_D3d11::~CDrawCtx_D3d11() {
  ReleaseDeviceObjects();
  CModuleManager& mm = CModuleManager::Instance();
  if (m_dxgiLib != nullptr) mm.ReleaseDxgi(m_dxgiLib);
  if (m_d3d11Lib != nullptr) mm.ReleaseD3D11(m_d3d11Lib);
}

HRESULT CDrawCtx_D3d11::QueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return PELAM_E_POINTER;
  if (iid == IDrawContext::kIID) return GetInterface(static_cast<IDrawContext*>(this), ppv);
  if (iid == IDrawContextD3d11::kIID) return GetInterface(static_cast<IDrawContextD3d11*>(this), ppv);
  if (iid == IDrawContextAccel::kIID) return GetInterface(static_cast<IDrawContextAccel*>(this), ppv);
  return CTqnUnknown::QueryInterface(iid, ppv);
}

// Shader numbers start at 1 and the table at 0, so number 13 reads slot 12. Any number outside 1
// to 13 gives null, including 14, the compute shader, which has its own field.
gpu::d3d11_shader* CDrawCtx_D3d11::PixelShader(int index) const {
  return index >= 1 && index <= 13 ? m_pixelShaders[index - 1] : nullptr;
}

// Maps the drawing rectangle's two corners from window to screen coordinates and asks which
// monitor holds it. With a client origin of (100, 100), a 300x200 rectangle at (10, 20) becomes
// (110, 120) to (410, 320). When it touches no monitor, orNull gives 0 and otherwise the primary
// monitor is returned, which set-up needs as a starting point.
uintptr_t CDrawCtx_D3d11::WindowMonitor(bool orNull) const {
  pw::point corners[2] = {{m_rect.x, m_rect.y}, {m_rect.x + m_rect.width, m_rect.y + m_rect.height}};
  pw::map_window_points(m_window, 0, corners, 2);
  const pw::rect r{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  return pw::monitor_from_rect(r, orNull ? pw::MONITOR_DEFAULTTONULL : pw::MONITOR_DEFAULTTOPRIMARY);
}

// Returns 1 when the device's adapter drives the monitor, 0 when its whole output list was read
// without a match, and -1 when that could not be found out. Callers compare with 0, so an unknown
// answer is not taken for a move to another adapter.
int CDrawCtx_D3d11::AdapterShowsMonitor(uintptr_t monitor) const {
  if (m_device == nullptr) return -1;
  int found = -1;
  Held<gpu::dxgi_adapter> adapter;
  Held<gpu::dxgi_output> output;
  // A fault while enumerating counts as a failed enumeration.
  Guard([&] {
    if (gpu::failed(m_device->get_adapter(&adapter.p))) return;
    for (uint32_t i = 0;; ++i) {
      // enum_outputs overwrites the pointer, so the previous output's reference has to be dropped
      // first.
      if (output.p != nullptr) output.p->release();
      output.p = nullptr;
      const gpu::hresult hr = adapter.p->enum_outputs(i, &output.p);
      // Only the end of the list proves that the monitor is absent; other errors leave the answer
      // at -1.
      if (hr == gpu::dxgi_error_not_found) {
        found = 0;
        return;
      }
      if (gpu::failed(hr)) return;
      if (output.p->monitor() == monitor) {
        found = 1;
        return;
      }
    }
  });
  return found;
}

bool CDrawCtx_D3d11::Initialise(uintptr_t monitor, int width, int height) {
  bool ok = false;
  // A fault anywhere in the set-up is a failed set-up.
  if (!Guard([&] { ok = InitialiseDevice(monitor, width, height); })) ok = false;
  // InitialiseDevice returns from the middle on failure and leaves what it had created in the
  // members, so the clean-up for all its exits is here.
  if (!ok) ReleaseDeviceObjects();
  return ok;
}

bool CDrawCtx_D3d11::InitialiseDevice(uintptr_t monitor, int width, int height) {
  auto createFactory = reinterpret_cast<CreateFactoryFn>(m_dxgiLib->CreateDXGIFactory);
  void* made = nullptr;
  if (createFactory == nullptr || gpu::failed(createFactory(nullptr, &made)) || made == nullptr) return false;
  gpu::dxgi_factory* factory = static_cast<gpu::dxgi_factory*>(made);
  struct FactoryHold {
    gpu::dxgi_factory* f;
    ~FactoryHold() { f->release(); }
  } holdFactory{factory};

  // The adapter driving the window's monitor.
  gpu::dxgi_adapter* adapter = nullptr;
  // The search stops at the first match or when enumeration fails. A matching candidate keeps its
  // reference, which passes to holdAdapter below; the others are released in the same round.
  for (uint32_t a = 0; adapter == nullptr; ++a) {
    gpu::dxgi_adapter* candidate = nullptr;
    if (gpu::failed(factory->enum_adapters(a, &candidate))) break;
    for (uint32_t o = 0;; ++o) {
      gpu::dxgi_output* output = nullptr;
      if (gpu::failed(candidate->enum_outputs(o, &output))) break;
      const bool match = output->monitor() == monitor;
      output->release();
      if (match) {
        adapter = candidate;
        break;
      }
    }
    if (adapter == nullptr) candidate->release();
  }
  struct AdapterHold {
    gpu::dxgi_adapter* a;
    ~AdapterHold() {
      if (a) a->release();
    }
  } holdAdapter{adapter};
  if (adapter != nullptr) {
    gpu::adapter_desc d;
    if (gpu::failed(adapter->get_desc(&d)) || IsBasicRenderDriver(d)) return false;
  }

  static constexpr uint32_t kLevels[] = {gpu::d3d_feature_level_11_1, gpu::d3d_feature_level_11_0,
                                         gpu::d3d_feature_level_10_1, gpu::d3d_feature_level_10_0};
  // Direct3D 11 rejects an explicit adapter combined with the hardware driver type, so a chosen
  // adapter needs the unknown type. With no adapter, the hardware type lets the runtime take its
  // default one.
  const uint32_t type = adapter != nullptr ? gpu::d3d_driver_type_unknown : gpu::d3d_driver_type_hardware;
  uint32_t level = 0;
  gpu::hresult hr = m_d3d11Lib->D3D11CreateDevice(adapter, type, nullptr, 0, kLevels, 4, 7, &m_device, &level,
                                                   &m_context);
  if (hr == gpu::e_invalidarg) {
    // A runtime that does not know 11.1.
    hr = m_d3d11Lib->D3D11CreateDevice(adapter, type, nullptr, 0, kLevels + 1, 3, 7, &m_device, &level, &m_context);
  }
  if (gpu::failed(hr) || m_device == nullptr || m_context == nullptr) return false;

  // On the default adapter no monitor match was found to begin with, so EndDraw and GetDeviceState
  // skip their adapter comparison when this is set.
  m_onDefaultAdapter = adapter == nullptr ? 1 : 0;
  // The default adapter can be identified only once the device exists. It must pass the same test
  // as a matched one, and an unreadable description also fails the set-up.
  if (adapter == nullptr) {
    Held<gpu::dxgi_adapter> own;
    gpu::adapter_desc d;
    const bool read = gpu::succeeded(m_device->get_adapter(&own.p)) && gpu::succeeded(own.p->get_desc(&d));
    if (!read || IsBasicRenderDriver(d)) return false;
  }

  gpu::swap_chain_desc sd;
  // Sizes below 1 are raised to 1 before the unsigned cast, which would turn -1 into 4294967295.
  sd.width = static_cast<uint32_t>(std::max(width, 1));
  sd.height = static_cast<uint32_t>(std::max(height, 1));
  sd.format = gpu::dxgi_format_b8g8r8a8_unorm;
  sd.output_window = m_window;
  if (gpu::failed(factory->create_swap_chain(m_device, sd, &m_swapChain))) return false;
  factory->make_window_association(m_window, gpu::dxgi_mwa_no_window_changes);

  Held<gpu::d3d11_texture2d> back;
  if (gpu::failed(m_swapChain->get_buffer(0, &back.p))) return false;
  if (gpu::failed(m_device->create_render_target_view(back.p, &m_backBufferView))) return false;

  gpu::sampler_desc linear;
  linear.filter = gpu::d3d11_filter_min_mag_mip_linear;
  gpu::sampler_desc point;
  point.filter = gpu::d3d11_filter_min_mag_mip_point;
  const gpu::shader_code* mainCode = D3d11VertexShaderCode(false);
  const gpu::shader_code* passCode = D3d11VertexShaderCode(true);
  if (gpu::failed(m_device->create_sampler_state(linear, &m_linearSampler)) ||
      gpu::failed(m_device->create_sampler_state(point, &m_pointSampler)) ||
      gpu::failed(m_device->create_input_layout(mainCode, sizeof *mainCode, &m_inputLayout)) ||
      gpu::failed(m_device->create_vertex_shader(mainCode, sizeof *mainCode, &m_mainVS)) ||
      gpu::failed(m_device->create_vertex_shader(passCode, sizeof *passCode, &m_passVS))) {
    return false;
  }
  static constexpr int kOrder[] = {9, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13};
  // Shader number n is stored in slot n - 1, the mapping PixelShader relies on. A single failure
  // among the thirteen fails the set-up.
  for (int index : kOrder) {
    const gpu::shader_code* code = D3d11ShaderCode(index);
    if (gpu::failed(m_device->create_pixel_shader(code, sizeof *code, &m_pixelShaders[index - 1]))) return false;
  }
  // Without the compute upscaler the pixel-shader passes run instead.
  const gpu::shader_code* compute = D3d11ShaderCode(14);
  if (gpu::failed(m_device->create_compute_shader(compute, sizeof *compute, &m_computeShader))) {
    m_computeShader = nullptr;
  }

  // These bindings stay on the context between frames. RunDrawRecord sets no input layout,
  // topology or vertex shader itself and draws four vertices, which as a strip make one rectangle.
  m_context->ia_set_input_layout(m_inputLayout);
  m_context->ia_set_primitive_topology(gpu::d3d11_primitive_topology_trianglestrip);
  m_context->vs_set_shader(m_mainVS);

  gpu::buffer_desc cb;
  // Four floats fill the buffer; Direct3D 11 requires constant buffer sizes to be multiples of 16.
  cb.byte_width = 16;
  cb.bind_flags = gpu::d3d11_bind_constant_buffer;
  const float canvas[4] = {static_cast<float>(width), static_cast<float>(height), 0, 0};
  gpu::subresource_data init{canvas, 16};
  if (gpu::failed(m_device->create_buffer(cb, &init, &m_canvasBuffer))) return false;

  gpu::rasterizer_desc rd;
  rd.scissor_enable = true;
  if (gpu::failed(m_device->create_rasterizer_state(rd, &m_rasterizer))) return false;
  m_context->rs_set_state(m_rasterizer);
  gpu::blend_desc bd;
  bd.blend_enable = true;
  if (gpu::failed(m_device->create_blend_state(bd, &m_blend))) return false;

  DecidePermissions();
  m_checkNeeded = 0;
  return true;
}

// Works out which processing the adapter may be used for; CreatePicture narrows its requests by
// the result. It needs m_device, and runs again on Recreate because the new adapter may differ. If
// the adapter cannot be read, the decision is made with a null identity.
void CDrawCtx_D3d11::DecidePermissions() {
  CModuleManager& mm = CModuleManager::Instance();
  Held<gpu::dxgi_adapter> adapter;
  gpu::adapter_desc d;
  DrawAdapterIdentity identity;
  bool known = false;
  if (gpu::succeeded(m_device->get_adapter(&adapter.p)) && gpu::succeeded(adapter.p->get_desc(&d))) {
    identity.description = d.description;
    identity.vendor = d.vendor_id;
    identity.device = d.device_id;
    identity.subsystem = d.sub_sys_id;
    identity.revision = d.revision;
    known = true;
  }
  m_permissions = DecideD3d11Permissions(mm.Settings(), known ? &identity : nullptr, mm.GpuInfo());
}

// Copes with a partly built set and may run twice, as after a failed Initialise followed by the
// destructor, so it depends on SafeRelease leaving each pointer null. Bindings are cleared before
// the objects are released, and the device goes last.
void CDrawCtx_D3d11::ReleaseDeviceObjects() {
  if (m_context != nullptr) {
    Guard([&] {
      m_context->om_set_render_targets(0, nullptr);
      m_context->vs_set_shader(nullptr);
      m_context->ia_set_input_layout(nullptr);
    });
  }
  SafeRelease(&m_canvasBuffer);
  for (auto& s : m_pixelShaders) SafeRelease(&s);
  SafeRelease(&m_computeShader);
  SafeRelease(&m_mainVS);
  SafeRelease(&m_passVS);
  SafeRelease(&m_linearSampler);
  SafeRelease(&m_pointSampler);
  SafeRelease(&m_inputLayout);
  SafeRelease(&m_blend);
  SafeRelease(&m_rasterizer);
  SafeRelease(&m_backBufferView);
  SafeRelease(&m_context);
  SafeRelease(&m_swapChain);
  SafeRelease(&m_device);
}

bool CDrawCtx_D3d11::ResizeBackBuffer(int width, int height) {
  bool ok = false;
  const bool ran = Guard([&] {
    // DXGI refuses to resize while references to the back buffer remain, so the target is unbound
    // and its view released first. A failure after this leaves no view, which is why Resize then
    // marks the context lost.
    m_context->om_set_render_targets(0, nullptr);
    SafeRelease(&m_backBufferView);
    // Zero for the buffer count and format keeps the existing ones.
    if (gpu::failed(m_swapChain->resize_buffers(0, static_cast<uint32_t>(std::max(width, 1)),
                                                static_cast<uint32_t>(std::max(height, 1)), 0, 0))) {
      return;
    }
    Held<gpu::d3d11_texture2d> back;
    if (gpu::failed(m_swapChain->get_buffer(0, &back.p))) return;
    if (gpu::failed(m_device->create_render_target_view(back.p, &m_backBufferView))) return;
    m_context->om_set_render_targets(1, &m_backBufferView);
    const float canvas[4] = {static_cast<float>(width), static_cast<float>(height), 0, 0};
    int fault = 0;
    GuardedUpdateSubresource(m_context, m_canvasBuffer, canvas, &fault);
    if (fault) return;
    m_checkNeeded = 0;
    ok = true;
  });
  return ran && ok;
}

// Reports success even when the back buffer could not be resized. The caller learns of the loss
// from the next BeginDraw, EndDraw or GetDeviceState.
HRESULT CDrawCtx_D3d11::Resize(const PelamRect* rect) {
  if (rect == nullptr) return PELAM_E_INVALIDARG;
  m_rect = *rect;
  if (m_lost) return PELAM_OK;
  if (!ResizeBackBuffer(rect->width, rect->height)) m_lost = 1;
  return PELAM_OK;
}

HRESULT CDrawCtx_D3d11::CreatePicture(int layout, int colorRange, const uint32_t size[2], const PelamRect* crop,
                                      int streaming, int processing, IDrawPicture** out) {
  if (streaming < 0 || streaming > 1 || processing < 0 || processing > 4) return PELAM_E_INVALIDARG;
  if (layout < 1 || layout > 10) return PELAM_E_INVALIDARG;
  if (out == nullptr || size == nullptr || crop == nullptr) return PELAM_E_INVALIDARG;
  // The request is cut down to what m_permissions allows, so the picture may get less processing
  // than was asked for.
  return CreateD3d11Picture(this, layout, colorRange, size, crop, streaming, NarrowProcessing(processing, m_permissions),
                            out);
}

void CDrawCtx_D3d11::FillColor(const PelamRect*, const PelamColor*) {}

// Turns position and size into edges: x 10, y 20, width 30, height 40 becomes 10, 20, 40, 60. The
// clip lasts until the next SetClip or BeginDraw; null leaves it unchanged.
void CDrawCtx_D3d11::SetClip(const PelamRect* rect) {
  if (m_lost || rect == nullptr) return;
  const gpu::rect r{rect->x, rect->y, rect->x + rect->width, rect->y + rect->height};
  m_context->rs_set_scissor_rects(1, &r);
}

int CDrawCtx_D3d11::BeginDraw() {
  if (m_lost) return 0;
  const float black[4] = {0, 0, 0, 1};
  // A clear ignores viewport and scissor, so parts of the back buffer outside m_rect turn black
  // too.
  m_context->clear_render_target_view(m_backBufferView, black);
  m_context->om_set_render_targets(1, &m_backBufferView);
  gpu::viewport vp;
  vp.x = static_cast<float>(m_rect.x);
  vp.y = static_cast<float>(m_rect.y);
  vp.width = static_cast<float>(m_rect.width);
  vp.height = static_cast<float>(m_rect.height);
  m_context->rs_set_viewports(1, &vp);
  // Until a clip is set the whole back buffer may be drawn (the scissor test is always on).
  const gpu::rect all{0, 0, m_rect.x + m_rect.width, m_rect.y + m_rect.height};
  m_context->rs_set_scissor_rects(1, &all);
  m_monitor.BeginFrame();
  return 1;
}

bool CDrawCtx_D3d11::PresentBackBuffer() {
  gpu::hresult hr = gpu::e_fail;
  if (!Guard([&] { hr = m_swapChain->present(m_vsync ? 1 : 0, 0); })) return false;
  // Occluded is a success code, so it must be tested before the general success check or it would
  // pass unnoticed. The frame counts as presented, but m_checkNeeded is raised.
  if (hr == gpu::dxgi_status_occluded) {
    m_checkNeeded = 1;
    return true;
  }
  if (gpu::succeeded(hr)) return true;
  if (hr == gpu::dxgi_error_device_removed || hr == kD3dDeviceRemoved) m_device->get_device_removed_reason();
  return false;
}

// Returns PELAM_E_FAIL when the context is lost, 1 when the frame was presented but GetDeviceState
// should be asked, and PELAM_OK otherwise.
HRESULT CDrawCtx_D3d11::EndDraw() {
  if (m_lost) return PELAM_E_FAIL;
  m_context->om_set_render_targets(0, nullptr);
  if (!PresentBackBuffer()) {
    m_lost = 1;
    return PELAM_E_FAIL;
  }
  m_monitor.EndFrame();
  if (m_checkNeeded) return 1;
  const uintptr_t monitor = WindowMonitor(true);
  // Monitor 0 means the rectangle has left every monitor. A monitor known to belong to another
  // adapter raises the flag as well.
  if (monitor == 0 || (!m_onDefaultAdapter && AdapterShowsMonitor(monitor) == 0)) {
    m_checkNeeded = 1;
    return 1;
  }
  return PELAM_OK;
}

// States are 0 for ready, 1 for not visible, 2 for a monitor on another adapter and 3 for lost.
// The tests run in order, so a lost context reports 3 wherever its window is, and the swap chain
// is probed only when m_checkNeeded is set.
int CDrawCtx_D3d11::GetDeviceState(int* state) {
  int s;
  if (m_lost) {
    s = 3;
  } else if (WindowMonitor(true) == 0) {
    s = 1;
  } else if (!m_checkNeeded) {
    s = 0;
  } else if (!m_onDefaultAdapter && AdapterShowsMonitor(WindowMonitor(true)) == 0) {
    s = 2;
  } else {
    gpu::hresult hr = gpu::e_fail;
    // A test present reports the swap chain's status without showing a frame. Success is what
    // clears m_checkNeeded here.
    if (!Guard([&] { hr = m_swapChain->present(1, gpu::dxgi_present_test); })) {
      s = 3;  // the lost flag stays as it is
    } else if (hr == gpu::dxgi_status_occluded) {
      s = 1;
    } else if (gpu::succeeded(hr)) {
      m_checkNeeded = 0;
      s = 0;
    } else {
      if (hr == gpu::dxgi_error_device_removed || hr == kD3dDeviceRemoved) m_device->get_device_removed_reason();
      m_lost = 1;
      s = 3;
    }
  }
  if (state != nullptr) *state = s;
  return s;
}

// Rebuilds everything on the adapter that drives the window's current monitor, using the last size
// given to Resize. A context already lost is refused, and a failed rebuild makes it lost.
int CDrawCtx_D3d11::Recreate() {
  if (m_lost) return 0;
  ReleaseDeviceObjects();
  if (!Initialise(WindowMonitor(false), m_rect.width, m_rect.height)) {
    m_lost = 1;
    return 0;
  }
  return 1;
}

HRESULT CDrawCtx_D3d11::GetAdapterLuid(int* high, uint32_t* low) {
  if (m_device == nullptr) return PELAM_E_FAIL;
  Held<gpu::dxgi_adapter> adapter;
  gpu::adapter_desc d;
  bool ok = false;
  Guard([&] { ok = gpu::succeeded(m_device->get_adapter(&adapter.p)) && gpu::succeeded(adapter.p->get_desc(&d)); });
  if (!ok) return PELAM_E_FAIL;
  // The 64-bit identifier is split in halves: 0x0000000200000001 gives high 2 and low 1. Either
  // pointer may be null.
  if (high != nullptr) *high = static_cast<int>(static_cast<uint32_t>(d.luid >> 32));
  if (low != nullptr) *low = static_cast<uint32_t>(d.luid);
  return PELAM_OK;
}

// Accepts just the two layouts tested below and ignores the streaming argument.
HRESULT CDrawCtx_D3d11::CreateAccelPicture(int layout, int colorRange, const uint32_t size[2], const PelamRect* crop,
                                           int, IDrawPicture** out) {
  if (layout != kDrawRgb32 && layout != kDrawNv12) return PELAM_E_INVALIDARG;
  if (out == nullptr || size == nullptr || crop == nullptr) return PELAM_E_INVALIDARG;
  return CreateD3d11AccelPicture(this, layout, colorRange, size, crop, out);
}

// Binds the record's target, buffers, views and shader, then draws one strip. Canvas constants go
// in vertex slot 0 and picture constants in slot 1. Returns false if binding the views, drawing or
// unbinding them faults.
bool CDrawCtx_D3d11::RunDrawRecord(const D3d11DrawRecord& r) {
  gpu::d3d11_device_context* c = m_context;
  c->om_set_render_targets(1, &r.target);
  c->ia_set_vertex_buffers(0, r.vertexBuffer, sizeof(gpu::vertex), 0);
  c->vs_set_constant_buffers(0, 1, &r.canvasBuffer);
  c->vs_set_constant_buffers(1, 1, &r.pictureBuffer);
  if (!Guard([&] { c->ps_set_shader_resources(0, r.viewCount, r.views); })) return false;
  gpu::d3d11_sampler_state* sampler = r.sampler;
  c->ps_set_samplers(r.samplerSlot, 1, &sampler);
  c->ps_set_shader(r.pixelShader);
  c->om_set_blend_state(r.blend, 0xFFFFFFFFu);
  // A faulted draw does not return at once, because the views must still be unbound.
  bool drawn = Guard([&] { c->draw(4, 0); });
  // A texture left bound as shader input could not serve as the target of a later pass. The array
  // holds three nulls, so viewCount must not exceed 3.
  gpu::d3d11_view* none[3] = {nullptr, nullptr, nullptr};
  if (!Guard([&] { c->ps_set_shader_resources(0, r.viewCount, none); })) return false;
  return drawn;
}

}  // namespace Pelam
