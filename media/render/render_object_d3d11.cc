/*
 * Draws video frames, overlays and a pointer into one window with Direct3D 11, and holds the
 * factory functions that choose between this back end and the Direct3D 9 ones. Draw records the
 * frame and its changed area, has PrepareDevice bring up the device and swap chain, refreshes
 * overlay, pointer, texture and quad resources, uploads the pixels if needed, then runs
 * RenderScene and Present. Textures, vertex buffers and constant buffers persist between frames,
 * with cached copies of their contents so that unchanged ones are not rewritten. Device creation
 * and resizing happen only on the window's own thread. Calls that may fault run inside guards,
 * which turn the fault into a failure result.
 */
#include "media/render/render_object_d3d11.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "media/engine/engine_settings.h"
#include "media/engine/gpu_info.h"
#include "media/engine/module_manager.h"
#include "media/engine/pixel_routines.h"
#include "media/render/draw_d3d11.h"
#include "media/render/draw_shaders.h"
#include "media/render/guard.h"
#include "media/render/render_object_d3d9.h"
#include "media/render/render_support.h"

namespace Pelam {

namespace gpu = plat::gpu;
namespace pw = plat::win;

namespace {

// PrepareDevice and Present treat this code exactly like the DXGI device-removed error.
constexpr gpu::hresult kD3dDeviceRemoved = static_cast<gpu::hresult>(0x88760870u);
using CreateFactoryFn = int32_t (*)(const void* riid, void** factory);

// Compares the whole name without regard to case. The length check comes first so that the loop
// index stays inside kName, whose sizeof also counts the terminating zero.
bool IsBasicRenderDriver(const std::string& description) {
  static const char kName[] = "microsoft basic render driver";
  if (description.size() != sizeof kName - 1) return false;
  for (size_t i = 0; i < description.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(description[i])) != kName[i]) return false;
  return true;
}

// The unit quad's vertices with colour (a, a, a, a) and the given texture coordinates.
void QuadVertices(const float tex[8], float alpha, gpu::vertex v[4]) {
  // Corners in clip space, in triangle-strip order: top left, top right, bottom left, bottom
  // right. Every array of eight texture coordinates passed in must follow the same order.
  static const float kPos[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
  for (int i = 0; i < 4; ++i)
    v[i] = gpu::vertex{{kPos[i][0], kPos[i][1], 0.5f, 1.0f}, {alpha, alpha, alpha, alpha}, {tex[2 * i], tex[2 * i + 1]}};
}

// The whole texture, corner by corner in the order of kPos.
constexpr float kUnitTex[8] = {0, 0, 1, 0, 0, 1, 1, 1};

// Creates a buffer of the given size, filled from init when there is one. Constant buffers here
// are 16 or 32 bytes because Direct3D 11 wants their size in multiples of 16.
bool MakeBuffer(gpu::d3d11_device* d, uint32_t bytes, uint32_t bind, const void* init, gpu::d3d11_buffer** out) {
  gpu::buffer_desc desc;
  desc.byte_width = bytes;
  desc.bind_flags = bind;
  gpu::subresource_data data{init, bytes};
  return gpu::succeeded(d->create_buffer(desc, init ? &data : nullptr, out));
}

// Replaces the whole buffer, so data must be at least as long as the buffer was made; no size is
// passed that could limit the read. Returns false when the guarded call faulted.
bool Update(gpu::d3d11_device_context* c, gpu::d3d11_buffer* b, const void* data) {
  int fault = 0;
  GuardedUpdateSubresource(c, b, data, &fault);
  return fault == 0;
}

// A dynamic texture with its view.
bool MakeDynamic(gpu::d3d11_device* d, int w, int h, uint32_t format, gpu::d3d11_texture2d** t, gpu::d3d11_view** v) {
  gpu::texture2d_desc desc;
  // Callers pass halved sizes for chroma planes, so a width of 1 arrives as 0; the texture is then
  // made 1 wide, since a zero size is not valid.
  desc.width = uint32_t(std::max(w, 1));
  desc.height = uint32_t(std::max(h, 1));
  desc.format = format;
  // Dynamic usage with CPU write access is what allows Upload to map the texture with
  // write-discard.
  desc.usage = gpu::d3d11_usage_dynamic;
  desc.cpu_access_flags = gpu::d3d11_cpu_access_write;
  desc.bind_flags = gpu::d3d11_bind_shader_resource;
  return gpu::succeeded(d->create_texture2d(desc, nullptr, t)) &&
         gpu::succeeded(d->create_shader_resource_view(*t, 0, v));
}

// The record of an overlay or of the pointer.
struct QuadRecord {
  // Owns its four device objects. A null texture in an existing record means that creation failed,
  // and the pointer code relies on this to skip it.
  int texWidth = 0, texHeight = 0;
  gpu::d3d11_texture2d* texture = nullptr;
  gpu::d3d11_view* view = nullptr;
  gpu::d3d11_buffer* vertices = nullptr;
  gpu::d3d11_buffer* picture = nullptr;
  // dst and alpha mirror what the picture and vertex buffers currently hold, which lets
  // UpdateRecord leave unchanged buffers alone.
  int dst[4] = {0, 0, 0, 0};
  int alpha = 255;
  void Release() {
    SafeRelease(&texture);
    SafeRelease(&view);
    SafeRelease(&vertices);
    SafeRelease(&picture);
  }
};

// Builds texture, view and both buffers from 32-bit pixels with tightly packed rows. On failure
// the objects made so far stay in the record, and the caller must call Release on it.
bool MakeRecord(gpu::d3d11_device* d, const uint8_t* pixels, int w, int h, uint32_t format, int alpha,
                const PelamRect& place, QuadRecord* r) {
  r->texWidth = w, r->texHeight = h;
  gpu::texture2d_desc desc;
  desc.width = uint32_t(w);
  desc.height = uint32_t(h);
  desc.format = format;
  desc.bind_flags = gpu::d3d11_bind_shader_resource;
  gpu::subresource_data init{pixels, uint32_t(w) * 4};
  if (gpu::failed(d->create_texture2d(desc, &init, &r->texture)) ||
      gpu::failed(d->create_shader_resource_view(r->texture, 0, &r->view))) {
    return false;
  }
  gpu::vertex v[4];
  // Opacity travels in the vertex colour, so changing it rewrites only the vertices: alpha 51
  // gives 0.2 in all four components.
  QuadVertices(kUnitTex, alpha / 255.0f, v);
  const float pic[4] = {float(place.x), float(place.y), float(place.width), float(place.height)};
  r->dst[0] = place.x, r->dst[1] = place.y, r->dst[2] = place.width, r->dst[3] = place.height;
  r->alpha = alpha;
  return MakeBuffer(d, sizeof v, gpu::d3d11_bind_vertex_buffer, v, &r->vertices) &&
         MakeBuffer(d, 16, gpu::d3d11_bind_constant_buffer, pic, &r->picture);
}

// Rewrites a record's placement and alpha when they changed.
bool UpdateRecord(gpu::d3d11_device_context* c, QuadRecord* r, const PelamRect& place, int alpha) {
  const int dst[4] = {place.x, place.y, place.width, place.height};
  if (std::memcmp(dst, r->dst, sizeof dst) != 0) {
    const float pic[4] = {float(place.x), float(place.y), float(place.width), float(place.height)};
    if (!Update(c, r->picture, pic)) return false;
    // The cached value changes only after the buffer update worked, so a failed update is tried
    // again on the next call.
    std::memcpy(r->dst, dst, sizeof dst);
  }
  if (alpha != r->alpha) {
    gpu::vertex v[4];
    QuadVertices(kUnitTex, alpha / 255.0f, v);
    if (!Update(c, r->vertices, v)) return false;
    r->alpha = alpha;
  }
  return true;
}

// The pointer's pixels as premultiplied BGRA; false for a depth other than 1 and 32 bits.
bool PointerPixels(const RenderCursorShape& s, std::vector<uint8_t>* out) {
  // An empty shape or a missing colour mask counts as failure, which makes the whole Draw fail
  // through PreparePointer.
  if (s.width <= 0 || s.height <= 0 || s.xorBits == nullptr) return false;
  out->assign(size_t(s.width) * s.height * 4, 0);
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      uint8_t* d = &(*out)[(size_t(y) * s.width + x) * 4];
      if (s.bitsPerPixel == 32) {
        const uint8_t* p = s.xorBits + size_t(y) * s.rowBytes + size_t(x) * 4;
        // Each colour is multiplied by its alpha and divided by 256 with a shift: a value of 200
        // at alpha 128 becomes 25600 >> 8 = 100.
        d[0] = uint8_t((p[0] * p[3]) >> 8), d[1] = uint8_t((p[1] * p[3]) >> 8), d[2] = uint8_t((p[2] * p[3]) >> 8);
        d[3] = p[3];
      } else if (s.bitsPerPixel == 1) {
        // Without an AND mask every pixel counts as opaque, because its AND bit is then taken as
        // 0.
        const int a = s.andMask != nullptr ? TestBit(x, s.andMask + size_t(y) * s.rowBytes) : 0;
        const int b = TestBit(x, s.xorBits + size_t(y) * s.rowBytes);
        // AND 0 gives opaque white or black according to the XOR bit. AND 1 with XOR 0 is fully
        // transparent, and AND 1 with XOR 1, which classically inverts the screen, is drawn as
        // opaque black.
        const uint32_t px = a == 0 ? (b ? 0xFFFFFFFFu : 0xFF000000u) : (b ? 0xFF000000u : 0u);
        std::memcpy(d, &px, 4);
      } else {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

// A borrowed pair of buffers for one draw call: the vertices and the destination rectangle. It
// owns neither, so whoever made the buffers must keep them alive during the draw.
struct CRenderObject_Direct3D11::Quad {
  gpu::d3d11_buffer* vertices;
  gpu::d3d11_buffer* picture;
};

CRenderObject_Direct3D11::CRenderObject_Direct3D11(HWND window, IRenderPictureConverter* converter, int mipmap,
                                                   int cubicBlit, int upscale)
    : CRenderObjectBaseImp(window, converter), m_mipmap(mipmap), m_cubicBlit(cubicBlit), m_upscale(upscale) {}

// The records must go here, because ReleaseOverlayResource and ReleaseCursorResource are pure
// virtual in the base and these overrides are out of reach once this destructor has ended. Device
// objects are released before the libraries that contain their code.
CRenderObject_Direct3D11::~CRenderObject_Direct3D11() {
  ClearCursor();
  ReleaseAllOverlayResources(1);
  ReleaseDeviceObjects();
  CModuleManager& mm = CModuleManager::Instance();
  if (m_d3d11Lib != nullptr) mm.ReleaseD3D11(m_d3d11Lib);
  if (m_dxgiLib != nullptr) mm.ReleaseDxgi(m_dxgiLib);
  m_windowThread = 0;
}

// Only acquires the two libraries and remembers the window's thread; the device itself is made
// later by PrepareDevice. When it returns 0, a library already acquired stays in its member and
// the destructor gives it back.
int CRenderObject_Direct3D11::Init() {
  CModuleManager& mm = CModuleManager::Instance();
  m_dxgiLib = mm.AcquireDxgi();
  if (m_dxgiLib == nullptr) return 0;
  m_d3d11Lib = mm.AcquireD3D11();
  if (m_d3d11Lib == nullptr) return 0;
  m_windowThread = pw::window_thread_process_id(m_window, nullptr);
  return 1;
}

// The thread is the one read in Init, so before Init this does not tell anything useful.
bool CRenderObject_Direct3D11::IsWindowThread() const { return pw::current_thread_id() == m_windowThread; }

// Clearing resource makes PrepareOverlays build a new record from the bitmap at the next draw. An
// overlay that was never drawn has none, and nothing happens.
void CRenderObject_Direct3D11::ReleaseOverlayResource(RenderOverlay* overlay) {
  auto* r = static_cast<QuadRecord*>(overlay->resource);
  if (r == nullptr) return;
  r->Release();
  delete r;
  overlay->resource = nullptr;
}

void CRenderObject_Direct3D11::ReleaseCursorResource(RenderCursor* cursor) {
  auto* r = static_cast<QuadRecord*>(cursor->resource);
  if (r == nullptr) return;
  r->Release();
  delete r;
  cursor->resource = nullptr;
}

void CRenderObject_Direct3D11::ReleaseTextureSet() {
  for (int i = 0; i < 3; ++i) {
    SafeRelease(&m_views[i]);
    SafeRelease(&m_textures[i]);
  }
}

// Drops both variants of the upscaler's work textures. The constant buffers and the quad stay,
// since MakeUpscaler can update those in place.
void CRenderObject_Direct3D11::ReleaseUpscalerWork() {
  for (int i = 0; i < 3; ++i) {
    SafeRelease(&m_workTargets[i]);
    SafeRelease(&m_workViews[i]);
    SafeRelease(&m_work[i]);
  }
  SafeRelease(&m_workUav);
}

// Releases everything that depends on the frame's format or size, but keeps the device, shaders
// and swap chain.
void CRenderObject_Direct3D11::ReleaseFrameResources() {
  ReleaseTextureSet();
  ReleaseUpscalerWork();
  for (int i = 0; i < 3; ++i) SafeRelease(&m_upBuffers[i]);
  SafeRelease(&m_upQuad);
  SafeRelease(&m_interTarget);
  SafeRelease(&m_interView);
  SafeRelease(&m_interTexture);
  SafeRelease(&m_interQuad);
  SafeRelease(&m_interPicture);
  SafeRelease(&m_interCanvas);
  SafeRelease(&m_frameQuad);
  SafeRelease(&m_framePicture);
  SafeRelease(&m_cubicBuffer);
  // Format -1 means that no texture set exists. With the sizes zeroed as well, the next frame
  // rebuilds its textures and is uploaded in full.
  m_texFormat = -1;
  m_shown = PelamRect{0, 0, 0, 0};
  m_texWidth = m_texHeight = 0;
  m_upSize[0] = m_upSize[1] = 0;
  m_recompute = 1;
}

// The dirty area can be dropped together with the textures because new textures force a full
// upload in Draw anyway.
void CRenderObject_Direct3D11::ResetFrame() {
  ReleaseFrameResources();
  m_dirty.Clear();
}

// Overlay and pointer records belong to this device, so they are released with it and rebuilt on
// the next one. Pointers are left null, which makes a second call harmless and lets PrepareDevice
// see that a device has to be created.
void CRenderObject_Direct3D11::ReleaseDeviceObjects() {
  if (m_cursor != nullptr) ReleaseCursorResource(m_cursor);
  ReleaseAllOverlayResources(0);
  ReleaseFrameResources();
  m_monitorHandle = 0;
  SafeRelease(&m_canvasBuffer);
  SafeRelease(&m_mainVS);
  SafeRelease(&m_passVS);
  SafeRelease(&m_inputLayout);
  SafeRelease(&m_linearSampler);
  SafeRelease(&m_pointSampler);
  for (auto& s : m_pixelShaders) SafeRelease(&s);
  SafeRelease(&m_computeShader);
  SafeRelease(&m_blend);
  SafeRelease(&m_rasterizer);
  SafeRelease(&m_backBufferView);
  SafeRelease(&m_context);
  SafeRelease(&m_swapChain);
  SafeRelease(&m_device);
}

// Brings the device to the new size at once instead of waiting for the next frame. Only a real
// failure (state 2) gives 0; an empty view, an off-screen window or a call from another thread
// gives 1.
int CRenderObject_Direct3D11::SetViewRect(const PelamRect* view) {
  CRenderObjectBaseImp::SetViewRect(view);
  if (view != nullptr && view->width != 0 && view->height != 0) return PrepareDevice() == 2 ? 0 : 1;
  return 1;
}

// Returns 0 when drawing can go on, 1 when there is nothing to draw on at the moment and the
// caller should report success, and 2 on failure.
int CRenderObject_Direct3D11::PrepareDevice() {
  RECT r;
  RectToWinRect(&m_view, &r);
  pw::point corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
  // The view is in client coordinates, while monitors are looked up in screen coordinates.
  pw::map_window_points(m_window, 0, corners, 2);
  const uintptr_t monitor =
      pw::monitor_from_rect(pw::rect{corners[0].x, corners[0].y, corners[1].x, corners[1].y}, pw::MONITOR_DEFAULTTONULL);
  // The view touches no monitor, so drawing is skipped without an error.
  if (monitor == 0) return 1;
  bool create = m_device == nullptr;
  if (!create) {
    if (m_occluded) {
      int fault = 0;
      // A test present shows nothing and only reports whether the window is still hidden. Until it
      // stops reporting occlusion, frames are skipped before any upload or drawing.
      const gpu::hresult hr = GuardedPresentDxgi(m_swapChain, gpu::dxgi_present_test, &fault);
      if (fault) return 2;
      if (hr == gpu::dxgi_error_device_removed || hr == kD3dDeviceRemoved) {
        m_device->get_device_removed_reason();
        return 2;
      }
      // The occluded status is a success code, so it passes this test and needs its own check on
      // the next line.
      if (gpu::failed(hr)) return 2;
      if (hr == gpu::dxgi_status_occluded) return 1;
      m_occluded = 0;
    }
    // The size check comes before the thread check: once the chain fits the view, frames may be
    // drawn from any thread, and only creation and resizing are tied to the window's thread.
    if (m_chainWidth == m_view.width && m_chainHeight == m_view.height) return 0;
  }
  if (!IsWindowThread()) {
    // Device work belongs to the window's thread: its paint handling draws later.
    if (pw::is_visible(m_window)) pw::invalidate_rect(m_window, nullptr, false);
    return 1;
  }
  if (create) {
    // Clears leftovers such as overlay records, so that nothing from an earlier device is mixed
    // with the new one.
    ReleaseDeviceObjects();
    bool ok = false;
    if (!GuardCall([&] { ok = CreateDevice(monitor, m_view.width, m_view.height); }) || !ok) {
      ReleaseDeviceObjects();
      return 2;
    }
    return 0;
  }
  // A resize failure is reported but keeps the device, unlike a failed creation, which releases
  // everything made so far.
  bool ok = false;
  if (!GuardCall([&] { ok = ResizeSwapChain(m_view.width, m_view.height); }) || !ok) return 2;
  return 0;
}

// Makes the device on the adapter that drives the given monitor, then the swap chain, shaders and
// fixed states. It may stop halfway with some members set; PrepareDevice then cleans up with
// ReleaseDeviceObjects.
bool CRenderObject_Direct3D11::CreateDevice(uintptr_t monitor, int width, int height) {
  auto createFactory = reinterpret_cast<CreateFactoryFn>(m_dxgiLib->CreateDXGIFactory);
  void* made = nullptr;
  if (createFactory == nullptr || gpu::failed(createFactory(nullptr, &made)) || made == nullptr) return false;
  Held<gpu::dxgi_factory> factory;
  factory.p = static_cast<gpu::dxgi_factory*>(made);
  Held<gpu::dxgi_adapter> adapter;
  // Goes through adapters and their outputs until one output shows the wanted monitor. The
  // matching candidate passes to adapter, which keeps its reference; each other candidate is
  // released at the end of its round.
  for (uint32_t a = 0; adapter.p == nullptr; ++a) {
    gpu::dxgi_adapter* candidate = nullptr;
    if (factory.p->enum_adapters(a, &candidate) == gpu::dxgi_error_not_found || candidate == nullptr) break;
    for (uint32_t o = 0;; ++o) {
      Held<gpu::dxgi_output> output;
      if (gpu::failed(candidate->enum_outputs(o, &output.p))) break;
      if (output.p->monitor() == monitor) {
        adapter.p = candidate;
        break;
      }
    }
    if (adapter.p == nullptr) candidate->release();
  }
  if (adapter.p != nullptr) {
    gpu::adapter_desc d;
    // The software adapter is refused, so creation fails rather than drawing on the processor.
    // When no adapter matched the monitor, the same test is made further down on the adapter the
    // device chose.
    if (gpu::succeeded(adapter.p->get_desc(&d)) && IsBasicRenderDriver(d.description)) return false;
  }
  static constexpr uint32_t kLevels[] = {gpu::d3d_feature_level_11_1, gpu::d3d_feature_level_11_0,
                                         gpu::d3d_feature_level_10_1, gpu::d3d_feature_level_10_0};
  // Direct3D requires the unknown driver type when an adapter is named, and a real type when it is
  // null.
  const uint32_t type = adapter.p != nullptr ? gpu::d3d_driver_type_unknown : gpu::d3d_driver_type_hardware;
  uint32_t level = 0;
  gpu::hresult hr = m_d3d11Lib->D3D11CreateDevice(adapter.p, type, nullptr, 0, kLevels, 4, 7, &m_device, &level,
                                                   &m_context);
  // Runtimes that do not know feature level 11.1 reject the whole list with this error, so the
  // second try leaves out the first entry and passes the remaining three.
  if (hr == gpu::e_invalidarg) {
    hr = m_d3d11Lib->D3D11CreateDevice(adapter.p, type, nullptr, 0, kLevels + 1, 3, 7, &m_device, &level, &m_context);
  }
  if (gpu::failed(hr) || m_device == nullptr || m_context == nullptr) return false;
  if (adapter.p == nullptr) {
    Held<gpu::dxgi_adapter> own;
    gpu::adapter_desc d;
    if (gpu::failed(m_device->get_adapter(&own.p)) || gpu::failed(own.p->get_desc(&d)) ||
        IsBasicRenderDriver(d.description)) {
      return false;
    }
  }
  gpu::swap_chain_desc sd;
  sd.width = uint32_t(width);
  sd.height = uint32_t(height);
  sd.format = gpu::dxgi_format_r8g8b8a8_unorm;
  sd.output_window = m_window;
  if (gpu::failed(factory.p->create_swap_chain(m_device, sd, &m_swapChain))) return false;
  // Stops DXGI from watching the window's messages and changing the window by itself, for instance
  // on Alt+Enter.
  factory.p->make_window_association(m_window, gpu::dxgi_mwa_no_window_changes);
  Held<gpu::d3d11_texture2d> back;
  if (gpu::failed(m_swapChain->get_buffer(0, &back.p)) ||
      gpu::failed(m_device->create_render_target_view(back.p, &m_backBufferView))) {
    return false;
  }
  gpu::viewport vp;
  vp.width = float(width);
  vp.height = float(height);
  m_context->rs_set_viewports(1, &vp);
  gpu::sampler_desc linear, point;
  point.filter = gpu::d3d11_filter_min_mag_mip_point;
  const gpu::shader_code* mainCode = D3d11VertexShaderCode(false);
  if (gpu::failed(m_device->create_sampler_state(linear, &m_linearSampler)) ||
      gpu::failed(m_device->create_sampler_state(point, &m_pointSampler)) ||
      gpu::failed(m_device->create_input_layout(mainCode, sizeof *mainCode, &m_inputLayout)) ||
      gpu::failed(m_device->create_vertex_shader(mainCode, sizeof *mainCode, &m_mainVS))) {
    return false;
  }
  // Shader numbers start at 1 and are stored at number - 1. Numbers 10 to 12 exist only with
  // upscaling and 13 only with the cubic blit, so a null m_pixelShaders[12] tells later code that
  // cubic scaling is off.
  std::vector<int> order = {9, 1, 2, 3, 4, 5, 6, 7, 8};
  if (m_upscale) order.insert(order.end(), {10, 11, 12});
  if (m_cubicBlit) order.push_back(13);
  for (int index : order) {
    const gpu::shader_code* code = D3d11ShaderCode(index);
    if (gpu::failed(m_device->create_pixel_shader(code, sizeof *code, &m_pixelShaders[index - 1]))) return false;
  }
  if (m_upscale) {
    const gpu::shader_code* pass = D3d11VertexShaderCode(true);
    if (gpu::failed(m_device->create_vertex_shader(pass, sizeof *pass, &m_passVS))) return false;
    const gpu::shader_code* compute = D3d11ShaderCode(14);
    // Failure here is not an error: a null compute shader makes MakeUpscaler and DrawFrame use the
    // three pixel-shader passes.
    if (gpu::failed(m_device->create_compute_shader(compute, sizeof *compute, &m_computeShader))) {
      m_computeShader = nullptr;  // the pixel-shader passes instead
    }
  }
  // These bindings are made once and hold for every later draw. DrawFrame changes the vertex
  // shader for its passes and therefore has to put m_mainVS back.
  m_context->ia_set_input_layout(m_inputLayout);
  m_context->ia_set_primitive_topology(gpu::d3d11_primitive_topology_trianglestrip);
  m_context->vs_set_shader(m_mainVS);
  // The canvas is the size in pixels against which destination rectangles are placed, so it has to
  // follow every resize of the chain.
  const float canvas[4] = {float(width), float(height), 0, 0};
  if (!MakeBuffer(m_device, 16, gpu::d3d11_bind_constant_buffer, canvas, &m_canvasBuffer)) return false;
  gpu::rasterizer_desc rd;
  if (gpu::failed(m_device->create_rasterizer_state(rd, &m_rasterizer))) return false;
  m_context->rs_set_state(m_rasterizer);
  gpu::blend_desc bd;
  bd.blend_enable = true;
  if (gpu::failed(m_device->create_blend_state(bd, &m_blend))) return false;
  // Size and state are recorded last, once everything exists, since PrepareDevice takes a matching
  // chain size to mean that the device is ready.
  m_monitorHandle = monitor;
  m_chainWidth = width;
  m_chainHeight = height;
  m_occluded = 0;
  return true;
}

bool CRenderObject_Direct3D11::ResizeSwapChain(int width, int height) {
  // DXGI refuses to resize while anything still refers to the old back buffer, so the target is
  // unbound and its view released first.
  m_context->om_set_render_targets(0, nullptr);
  SafeRelease(&m_backBufferView);
  // Zero for the buffer count and the format keeps the existing ones.
  if (gpu::failed(m_swapChain->resize_buffers(0, uint32_t(width), uint32_t(height), 0, 0))) return false;
  Held<gpu::d3d11_texture2d> back;
  if (gpu::failed(m_swapChain->get_buffer(0, &back.p)) ||
      gpu::failed(m_device->create_render_target_view(back.p, &m_backBufferView))) {
    return false;
  }
  const float canvas[4] = {float(width), float(height), 0, 0};
  if (!Update(m_context, m_canvasBuffer, canvas)) return false;
  // RenderScene builds its viewport from these two values, so no viewport needs to be set here.
  m_chainWidth = width;
  m_chainHeight = height;
  m_occluded = 0;
  return true;
}

// ---- the frame ----

bool CRenderObject_Direct3D11::MakeTextureSet(const RenderFrameDesc* frame, bool* fresh) {
  *fresh = false;
  // Makes the textures fit the frame's format and aligned size. fresh comes back true when their
  // old content cannot be used, which makes Draw upload the frame whatever the dirty area says.
  const int format = frame->format;
  const PelamRect crop{frame->cropX, frame->cropY, frame->cropWidth, frame->cropHeight};
  PelamRect shown;
  int aligned[2];
  // shown is the visible crop in texture coordinates, and aligned is the texture size needed to
  // hold it. The texture can therefore be larger than the picture.
  AlignCropRect(format, &crop, &shown, aligned);
  // The upscaler's work textures go too, as they were computed from the luma of the old format.
  if (m_texFormat >= 0 && m_texFormat != format) {
    ReleaseTextureSet();
    ReleaseUpscalerWork();
  } else if (m_texFormat == format && (shown.width != m_shown.width || shown.height != m_shown.height)) {
    *fresh = true;
  }
  const int W = aligned[0], H = aligned[1];
  if (m_textures[0] == nullptr || m_texWidth != W || m_texHeight != H) {
    ReleaseTextureSet();
    gpu::d3d11_device* d = m_device;
    bool ok;
    switch (format) {
      case kRenderRgb32:
      case kRenderRgb24:
        ok = MakeDynamic(d, W, H, gpu::dxgi_format_b8g8r8a8_unorm, &m_textures[0], &m_views[0]);
        break;
      case kRenderI420:
      case kRenderYv12:
        ok = MakeDynamic(d, W, H, gpu::dxgi_format_r8_unorm, &m_textures[0], &m_views[0]) &&
             MakeDynamic(d, W / 2, H / 2, gpu::dxgi_format_r8_unorm, &m_textures[1], &m_views[1]) &&
             MakeDynamic(d, W / 2, H / 2, gpu::dxgi_format_r8_unorm, &m_textures[2], &m_views[2]);
        break;
      case kRenderYuy2:
      case kRenderUyvy:
        // Packed 4:2:2 is stored twice, as two bytes per pixel for luma and as four bytes per
        // pixel pair for chroma. A 640-pixel row is 1280 bytes in both: 640 x 2 and 320 x 4.
        ok = MakeDynamic(d, W, H, gpu::dxgi_format_r8g8_unorm, &m_textures[0], &m_views[0]) &&
             MakeDynamic(d, W / 2, H, gpu::dxgi_format_b8g8r8a8_unorm, &m_textures[1], &m_views[1]);
        break;
      case kRenderNv12:
        ok = MakeDynamic(d, W, H, gpu::dxgi_format_r8_unorm, &m_textures[0], &m_views[0]) &&
             MakeDynamic(d, W / 2, H / 2, gpu::dxgi_format_r8g8_unorm, &m_textures[1], &m_views[1]);
        break;
      case kRenderI444:
        ok = MakeDynamic(d, W, H, gpu::dxgi_format_r8_unorm, &m_textures[0], &m_views[0]) &&
             MakeDynamic(d, W, H, gpu::dxgi_format_r8_unorm, &m_textures[1], &m_views[1]) &&
             MakeDynamic(d, W, H, gpu::dxgi_format_r8_unorm, &m_textures[2], &m_views[2]);
        break;
      default:
        return false;
    }
    if (!ok) return false;
    *fresh = true;
  }
  m_texWidth = W, m_texHeight = H;
  if (m_upscale && (format == kRenderI420 || format == kRenderYv12) && !MakeUpscaler()) return false;
  // The intermediate picture at frame size is needed for mip levels, for blending the pointer in
  // frame pixels and as source of the cubic blit. Without any of these the frame is drawn straight
  // to the window.
  const bool needed = m_mipmap || m_cursor != nullptr || m_pixelShaders[12] != nullptr;
  if (!MakeIntermediate(needed)) return false;
  // Format and shown area are stored only after all resources exist; MakeFrameQuad, Upload and
  // DrawFrame read them later in the same Draw.
  m_texFormat = format;
  m_shown = shown;
  return true;
}

// Prepares textures that hold the luma at twice its size; chroma is not upscaled. Compute needs
// one such texture, while the pixel-shader way needs two intermediate steps at the original size
// as well.
bool CRenderObject_Direct3D11::MakeUpscaler() {
  const int W = m_texWidth, H = m_texHeight;
  gpu::d3d11_device* d = m_device;
  // The work textures can be missing although the size is the same, for example after a change to
  // another format and back. Then only the textures are rebuilt and the constant buffers stay.
  const bool resized = m_upSize[0] != W || m_upSize[1] != H;
  if (m_work[0] == nullptr || resized) {
    ReleaseUpscalerWork();
    // New work textures hold no result yet, so the next DrawFrame has to run the upscaler even
    // without a new upload.
    m_recompute = 1;
    if (m_computeShader != nullptr) {
      gpu::texture2d_desc t;
      t.width = uint32_t(2 * W), t.height = uint32_t(2 * H);
      t.format = gpu::dxgi_format_r8_unorm;
      t.bind_flags = gpu::d3d11_bind_shader_resource | gpu::d3d11_bind_unordered_access;
      if (gpu::failed(d->create_texture2d(t, nullptr, &m_work[0])) ||
          gpu::failed(d->create_shader_resource_view(m_work[0], 0, &m_workViews[0])) ||
          gpu::failed(d->create_unordered_access_view(m_work[0], &m_workUav))) {
        return false;
      }
    } else {
      const int sizes[3][2] = {{W, H}, {W, H}, {2 * W, 2 * H}};
      for (int i = 0; i < 3; ++i) {
        gpu::texture2d_desc t;
        t.width = uint32_t(sizes[i][0]), t.height = uint32_t(sizes[i][1]);
        t.format = gpu::dxgi_format_b8g8r8a8_unorm;
        t.bind_flags = gpu::d3d11_bind_shader_resource | gpu::d3d11_bind_render_target;
        if (gpu::failed(d->create_texture2d(t, nullptr, &m_work[i])) ||
            gpu::failed(d->create_shader_resource_view(m_work[i], 0, &m_workViews[i])) ||
            gpu::failed(d->create_render_target_view(m_work[i], &m_workTargets[i]))) {
          return false;
        }
      }
    }
  }
  const float w = float(std::abs(W)), h = float(std::abs(H));
  const float b0[4] = {w, h, 1 / w, 1 / h};
  const float b1[4] = {1 / w, 1 / h, 2 / w, 2 / h};
  // Centres of the first four texels across and down in the doubled picture. With w = 320 the
  // horizontal values are 0.5/640, 1.5/640, 2.5/640 and 3.5/640.
  const float b2[8] = {0.5f / (2 * w), 0.5f / (2 * h), 1.5f / (2 * w), 1.5f / (2 * h),
                       2.5f / (2 * w), 2.5f / (2 * h), 3.5f / (2 * w), 3.5f / (2 * h)};
  if (m_upQuad == nullptr) {
    gpu::vertex v[4];
    QuadVertices(kUnitTex, 1.0f, v);
    if (!MakeBuffer(d, sizeof v, gpu::d3d11_bind_vertex_buffer, v, &m_upQuad) ||
        !MakeBuffer(d, 16, gpu::d3d11_bind_constant_buffer, b0, &m_upBuffers[0]) ||
        !MakeBuffer(d, 16, gpu::d3d11_bind_constant_buffer, b1, &m_upBuffers[1]) ||
        !MakeBuffer(d, 32, gpu::d3d11_bind_constant_buffer, b2, &m_upBuffers[2])) {
      return false;
    }
  } else if (resized) {
    if (!Update(m_context, m_upBuffers[0], b0) || !Update(m_context, m_upBuffers[1], b1) ||
        !Update(m_context, m_upBuffers[2], b2)) {
      return false;
    }
  }
  // Stored last, so after a failed update the sizes still differ and the next call tries again.
  m_upSize[0] = W, m_upSize[1] = H;
  return true;
}

// Keeps a render target of the texture's size together with its own quad and canvas, or releases
// all of them when not needed. An existing one of the right size is reused.
bool CRenderObject_Direct3D11::MakeIntermediate(bool needed) {
  if (!needed) {
    SafeRelease(&m_interTarget);
    SafeRelease(&m_interView);
    SafeRelease(&m_interTexture);
    SafeRelease(&m_interQuad);
    SafeRelease(&m_interPicture);
    SafeRelease(&m_interCanvas);
    return true;
  }
  if (m_interTexture != nullptr) {
    gpu::texture2d_desc have;
    m_interTexture->get_desc(&have);
    if (int(have.width) == m_texWidth && int(have.height) == m_texHeight) return true;
    // Calls itself to release the old set before one of the new size is made.
    MakeIntermediate(false);
  }
  gpu::texture2d_desc t;
  t.width = uint32_t(m_texWidth), t.height = uint32_t(m_texHeight);
  t.format = gpu::dxgi_format_b8g8r8x8_unorm;
  t.bind_flags = gpu::d3d11_bind_shader_resource | gpu::d3d11_bind_render_target;
  if (m_mipmap) {
    // Zero mip levels asks for the full chain down to 1 x 1, and the flag is required for
    // generate_mips in RenderScene.
    t.mip_levels = 0;
    t.misc_flags = gpu::d3d11_resource_misc_generate_mips;
  }
  gpu::vertex v[4];
  QuadVertices(kUnitTex, 1.0f, v);
  // The quad covers the whole canvas, so the frame is drawn here one to one and unrotated;
  // scaling, cropping and turning are left to the final step.
  const float pic[4] = {0, 0, float(m_texWidth), float(m_texHeight)};
  const float canvas[4] = {float(m_texWidth), float(m_texHeight), 0, 0};
  return gpu::succeeded(m_device->create_texture2d(t, nullptr, &m_interTexture)) &&
         gpu::succeeded(m_device->create_shader_resource_view(m_interTexture, 0, &m_interView)) &&
         gpu::succeeded(m_device->create_render_target_view(m_interTexture, &m_interTarget)) &&
         MakeBuffer(m_device, sizeof v, gpu::d3d11_bind_vertex_buffer, v, &m_interQuad) &&
         MakeBuffer(m_device, 16, gpu::d3d11_bind_constant_buffer, pic, &m_interPicture) &&
         MakeBuffer(m_device, 16, gpu::d3d11_bind_constant_buffer, canvas, &m_interCanvas);
}

// Works out which part of the texture goes where in the window, including rotation and mirroring,
// and writes only the buffers whose content changed. It needs m_shown and the texture size, so
// MakeTextureSet must run first.
bool CRenderObject_Direct3D11::MakeFrameQuad(const RenderFrameDesc* frame) {
  const PelamRect view{0, 0, m_view.width, m_view.height};
  PelamRect part, dst;
  LayoutRotated(frame->rotation, m_shown, view, &part, &dst);
  XFORM xf;
  TextureTransform(int(m_flipHorizontal), int(m_flipVertical), frame->rotation, &xf);
  RECT r;
  RectToWinRect(&part, &r);
  const float W = float(std::max(m_texWidth, 1)), H = float(std::max(m_texHeight, 1));
  ScaleTextureTranslation(&xf, r.right / W, r.bottom / H);
  // The part's corners as fractions of the texture, in the vertex order of kPos. A part from
  // column 0 to 320 of a 640-wide texture gives 0 to 0.5. Rotation and mirroring then move only
  // these coordinates, not the quad itself.
  float tex[8] = {r.left / W, r.top / H, r.right / W, r.top / H, r.left / W, r.bottom / H, r.right / W, r.bottom / H};
  for (int i = 0; i < 4; ++i) ApplyXform(&xf, &tex[2 * i + 1], &tex[2 * i]);
  const int dstRect[4] = {dst.x, dst.y, dst.width, dst.height};
  const float pic[4] = {float(dst.x), float(dst.y), float(dst.width), float(dst.height)};
  const float cubic[4] = {float(m_texWidth), float(m_texHeight), float(dst.width), float(dst.height)};
  gpu::vertex v[4];
  QuadVertices(tex, 1.0f, v);
  if (m_frameQuad == nullptr) {
    if (!MakeBuffer(m_device, sizeof v, gpu::d3d11_bind_vertex_buffer, v, &m_frameQuad) ||
        !MakeBuffer(m_device, 16, gpu::d3d11_bind_constant_buffer, pic, &m_framePicture)) {
      return false;
    }
    if (m_cubicBlit && !MakeBuffer(m_device, 16, gpu::d3d11_bind_constant_buffer, cubic, &m_cubicBuffer)) return false;
  } else {
    if (std::memcmp(tex, m_quadTex, sizeof tex) != 0 && !Update(m_context, m_frameQuad, v)) return false;
    if (std::memcmp(dstRect, m_quadDst, sizeof dstRect) != 0) {
      if (!Update(m_context, m_framePicture, pic)) return false;
      if (m_cubicBuffer != nullptr && !Update(m_context, m_cubicBuffer, cubic)) return false;
    }
  }
  // The cache is also read elsewhere: DrawFrame and RenderScene take the destination size from
  // m_quadDst to decide on scaling.
  std::memcpy(m_quadDst, dstRect, sizeof dstRect);
  std::memcpy(m_quadTex, tex, sizeof tex);
  return true;
}

// Copies the frame into the mapped textures. Write-discard throws away the old content, so the
// whole picture is copied even for a small change; the dirty area decides only whether an upload
// happens, not how much is copied.
bool CRenderObject_Direct3D11::Upload(const RenderFrameDesc* f) {
  auto map = [&](int i, gpu::mapped_subresource* m) {
    gpu::hresult hr = gpu::e_fail;
    return GuardCall([&] { hr = m_context->map(m_textures[i], 0, gpu::d3d11_map_write_discard, 0, m); }) &&
           gpu::succeeded(hr);
  };
  auto unmap = [&](int i) { m_context->unmap(m_textures[i], 0); };
  const int W = m_texWidth, H = m_texHeight;
  // Position in the frame of the texture's first pixel. With cropX 13 and the shown area starting
  // at column 1 of the texture, x0 is 12.
  const int x0 = f->cropX - m_shown.x, y0 = f->cropY - m_shown.y;
  const int stride = f->rowPixels;
  // The aligned texture can reach past the frame's edge, so the copy is cut to the columns and
  // rows the frame has. If nothing is left, this counts as success.
  const int w = std::min(W, stride - x0), h = std::min(H, int(f->height) - y0);
  if (w <= 0 || h <= 0) return true;
  int fault = 0;
  gpu::mapped_subresource m[3];
  switch (f->format) {
    case kRenderRgb32:
    case kRenderRgb24:
      if (!map(0, &m[0])) return false;
      ConvertFrameToRgb32(f, f->cropX, f->cropY, f->cropWidth, f->cropHeight, static_cast<uint8_t*>(m[0].data),
                          int(m[0].row_pitch), &fault);
      unmap(0);
      break;
    case kRenderI420:
    case kRenderYv12:
    case kRenderI444: {
      const bool planar444 = f->format == kRenderI444;
      // For 640 x 480 in 4:2:0 the luma takes 307200 bytes, the first chroma plane starts there,
      // and the second starts 76800 bytes later at 384000. In 4:4:4 all three planes have the same
      // size and stride.
      const size_t luma = size_t(stride) * f->height;
      const int cs = planar444 ? stride : stride / 2;
      const size_t chroma = planar444 ? luma : luma / 4;
      const uint8_t* y = f->data + size_t(y0) * stride + x0;
      const size_t co = planar444 ? size_t(y0) * stride + x0 : size_t(y0 / 2) * cs + x0 / 2;
      const uint8_t* c1 = f->data + luma + co;
      const uint8_t* c2 = f->data + luma + chroma + co;
      // YV12 stores V before U. Swapping the pointers here gives both formats the same texture
      // order, so they share a shader.
      const uint8_t* u = f->format == kRenderYv12 ? c2 : c1;
      const uint8_t* v = f->format == kRenderYv12 ? c1 : c2;
      for (int i = 0; i < 3; ++i)
        if (!map(i, &m[i])) return false;
      auto* d0 = static_cast<uint8_t*>(m[0].data);
      auto* d1 = static_cast<uint8_t*>(m[1].data);
      auto* d2 = static_cast<uint8_t*>(m[2].data);
      if (planar444) {
        GuardedCopyPlanes3(w, h, y, u, v, stride, stride, stride, d0, d1, d2, int(m[0].row_pitch), int(m[1].row_pitch),
                           int(m[2].row_pitch), &fault);
      } else {
        GuardedCopyI420(w, h, y, u, v, stride, cs, cs, d0, d1, d2, int(m[0].row_pitch), int(m[1].row_pitch),
                        int(m[2].row_pitch), &fault);
        // The upscaled luma was made from the previous picture and has to be computed again.
        m_recompute = 1;
      }
      for (int i = 0; i < 3; ++i) unmap(i);
      break;
    }
    case kRenderYuy2:
    case kRenderUyvy: {
      const uint8_t* src = f->data + (size_t(y0) * stride + x0) * 2;
      // The same source rows go into both textures, which differ only in how many bytes they read
      // as one texel.
      for (int i = 0; i < 2 && !fault; ++i) {
        if (!map(i, &m[i])) return false;
        GuardedCopyRows16(w, h, src, stride * 2, static_cast<uint8_t*>(m[i].data), int(m[i].row_pitch), &fault);
        unmap(i);
      }
      break;
    }
    case kRenderNv12: {
      const uint8_t* y = f->data + size_t(y0) * stride + x0;
      // Chroma rows have the full stride in bytes but only half the count. x0 is added unhalved
      // because a U and V pair takes two bytes: column 12 is pair 6, at byte 12.
      const uint8_t* uv = f->data + size_t(stride) * f->height + size_t(y0 / 2) * stride + x0;
      if (!map(0, &m[0])) return false;
      if (!map(1, &m[1])) {
        unmap(0);
        return false;
      }
      // Y rows into the luma texture, the interleaved chroma rows into the R8G8 texture.
      RunGuarded(h, &fault, [&](int n) {
        CopyRows(static_cast<uint8_t*>(m[0].data), y, stride, int(m[0].row_pitch), w, n);
        CopyRowsHalfHeight(n, static_cast<uint8_t*>(m[1].data), uv, stride, int(m[1].row_pitch), w);
      });
      unmap(0);
      unmap(1);
      break;
    }
    default:
      return false;
  }
  // Checked only after unmapping, since a texture must not stay mapped when it is used for
  // drawing.
  if (fault) return false;
  // Belongs to the uploaded pixels, not to the latest frame description: DrawFrame uses it to pick
  // the colour conversion for what is in the textures.
  m_texVideoRange = f->videoRange;
  return true;
}

// ---- overlays and the pointer ----

bool CRenderObject_Direct3D11::PrepareOverlays() {
  // Gives each overlay an up-to-date record. The bitmap is read only when the record is first
  // made; afterwards only placement and opacity are followed, so later changes to the bitmap's
  // pixels do not show.
  const PelamRect view{0, 0, m_view.width, m_view.height};
  for (auto& [key, overlay] : m_overlays) {
    const PelamRect place = PlaceOverlay(view, overlay);
    auto* r = static_cast<QuadRecord*>(overlay.resource);
    if (r != nullptr) {
      if (!UpdateRecord(m_context, r, place, overlay.alpha)) return false;
      continue;
    }
    pw::dib_section ds{};
    const int got = pw::get_object(overlay.bitmap, sizeof ds, &ds);
    if (got == 0) return false;
    pw::bitmap_info_header info;
    info.width = ds.bm.width;
    // A negative height asks for rows from top to bottom, which is the order a texture expects.
    info.height = -std::abs(ds.bm.height);
    int virtualAlloc = 0;
    uint8_t* rows = ReadBitmapBits(&info, overlay.bitmap, &virtualAlloc);
    if (rows == nullptr) return false;
    // GetObject fills the full structure only for a DIB section. Just those with 32 bits use their
    // alpha channel; other bitmaps get the X8 format, which ignores the fourth byte and draws them
    // opaque.
    const bool alpha = got == int(sizeof ds) && ds.bm.bits_pixel == 32;
    r = new (std::nothrow) QuadRecord;
    bool ok = r != nullptr &&
              MakeRecord(m_device, rows, ds.bm.width, std::abs(ds.bm.height),
                         alpha ? gpu::dxgi_format_b8g8r8a8_unorm : gpu::dxgi_format_b8g8r8x8_unorm, overlay.alpha,
                         place, r);
    // Texture creation has already copied the pixels, so the rows can go whether or not it worked.
    delete[] rows;
    if (!ok) {
      if (r != nullptr) r->Release();
      delete r;
      return false;
    }
    overlay.resource = r;
  }
  return true;
}

bool CRenderObject_Direct3D11::PreparePointer(const int* cursorSpace) {
  // Without a pointer or a coordinate space there is nothing to place, and that is not an error.
  if (m_cursor == nullptr || cursorSpace == nullptr) return true;
  PelamRect p = PlacePointer(m_cursor->position, m_frame.cropWidth, m_frame.cropHeight, cursorSpace);
  // The pointer is drawn into the intermediate picture, so its position is moved from the crop's
  // origin to the shown area's place in the texture.
  p.x += m_shown.x;
  p.y += m_shown.y;
  auto* r = static_cast<QuadRecord*>(m_cursor->resource);
  // An emptied record from an earlier failure counts as done, so creation is not tried again on
  // every frame.
  if (r != nullptr) return r->texture == nullptr || UpdateRecord(m_context, r, p, 255);
  std::vector<uint8_t> pixels;
  if (!PointerPixels(m_cursor->shape, &pixels)) return false;
  r = new (std::nothrow) QuadRecord;
  if (r == nullptr) return false;
  // A texture that cannot be made leaves the pointer invisible until its shape changes.
  if (!MakeRecord(m_device, pixels.data(), m_cursor->shape.width, m_cursor->shape.height,
                  gpu::dxgi_format_b8g8r8a8_unorm, 255, p, r)) {
    r->Release();
  }
  m_cursor->resource = r;
  return true;
}

// ---- drawing ----

bool CRenderObject_Direct3D11::DrawQuad(const Quad& quad, gpu::d3d11_buffer* canvas, gpu::d3d11_shader* shader,
                                        std::initializer_list<gpu::d3d11_view*> views, uint32_t samplerSlot,
                                        gpu::d3d11_sampler_state* sampler, gpu::d3d11_blend_state* blend) {
  gpu::d3d11_device_context* c = m_context;
  // There is room for three views, the most that a caller passes; unused ones stay null, as for
  // formats with fewer planes.
  gpu::d3d11_view* bound[3] = {nullptr, nullptr, nullptr};
  uint32_t n = 0;
  for (gpu::d3d11_view* v : views) bound[n++] = v;
  return GuardCall([&] {
    c->ia_set_vertex_buffers(0, quad.vertices, sizeof(gpu::vertex), 0);
    c->vs_set_constant_buffers(0, 1, &canvas);
    c->vs_set_constant_buffers(1, 1, &quad.picture);
    c->ps_set_shader_resources(0, n, bound);
    c->ps_set_samplers(samplerSlot, 1, &sampler);
    c->ps_set_shader(shader);
    // A null blend state overwrites the target. Only overlays and the pointer pass m_blend.
    c->om_set_blend_state(blend, 0xFFFFFFFFu);
    c->draw(4, 0);
    gpu::d3d11_view* none[3] = {nullptr, nullptr, nullptr};
    // Views are unbound after each draw, because Direct3D does not let a texture be read while it
    // is a render target, and the intermediate and work textures switch between both roles.
    c->ps_set_shader_resources(0, 3, none);
  });
}

// Draws the uploaded planes as RGB into whichever target is bound, window or intermediate. Small
// 4:2:0 pictures that are being enlarged can have their luma upscaled first.
bool CRenderObject_Direct3D11::DrawFrame(const Quad& quad, gpu::d3d11_buffer* canvas) {
  const int f = m_texFormat;
  const bool limited = m_texVideoRange == 1;
  int shader;
  switch (f) {
    // Each limited-range shader has the number of its full-range partner plus 4. RGB needs no
    // conversion and uses number 9.
    case kRenderYuy2: shader = limited ? 6 : 2; break;
    case kRenderUyvy: shader = limited ? 7 : 3; break;
    case kRenderNv12: shader = limited ? 8 : 4; break;
    case kRenderI420:
    case kRenderYv12:
    case kRenderI444: shader = limited ? 5 : 1; break;
    default: shader = 9; break;
  }
  gpu::d3d11_shader* ps = m_pixelShaders[shader - 1];
  const int64_t area = int64_t(m_texWidth) * m_texHeight;
  const int64_t target = std::llabs(int64_t(m_quadDst[2]) * m_quadDst[3]);
  const int verdict = m_monitor.GetVerdict();
  // Upscaling needs a 4:2:0 planar format, a real enlargement and a small source: 640 x 480 =
  // 307200 is within the limit, 1280 x 720 = 921600 is not. The frame and the monitor's verdict
  // must also allow it.
  const bool upscale = (f == kRenderI420 || f == kRenderYv12) && m_upscale && (verdict == -1 || verdict == 1) &&
                       area < target && area <= 518400 && m_frame.enhanceAllowed != 0 && m_work[0] != nullptr;
  if (!upscale) return DrawQuad(quad, canvas, ps, {m_views[0], m_views[1], m_views[2]}, 0, m_linearSampler, nullptr);
  m_monitor.SetActiveIndex(1);
  gpu::d3d11_device_context* c = m_context;
  const int W = m_texWidth, H = m_texHeight;
  if (m_computeShader != nullptr) {
    if (m_recompute) {
      // The compute shader takes the highest column and row index as integers. They overwrite the
      // floats that MakeUpscaler put in this buffer, so the write has to come after it and before
      // each dispatch.
      const int32_t size[4] = {W - 1, H - 1, 0, 0};
      if (!Update(c, m_upBuffers[0], size)) return false;
      const bool ran = GuardCall([&] {
        c->cs_set_shader(m_computeShader);
        c->cs_set_shader_resources(0, 1, &m_views[0]);
        c->cs_set_unordered_access_views(0, 1, &m_workUav);
        c->cs_set_constant_buffers(0, 1, &m_upBuffers[0]);
        // Groups of 16 pixels, rounded up so that the edge is covered: a width of 650 gives 665 /
        // 16 = 41 groups.
        c->dispatch(uint32_t(W + 15) / 16, uint32_t(H + 15) / 16, 1);
        gpu::d3d11_view* none[1] = {nullptr};
        c->cs_set_shader_resources(0, 1, none);
        // The output must be unbound before the draw below can read the same texture through
        // m_workViews[0].
        c->cs_set_unordered_access_views(0, 1, none);
        gpu::d3d11_buffer* noBuffer = nullptr;
        c->cs_set_constant_buffers(0, 1, &noBuffer);
      });
      if (!ran) return false;
      ++m_upscaleRuns;
    }
    m_recompute = 0;
    // The doubled luma takes the place of the first plane. Texture coordinates are fractions, so
    // the same quad fits both sizes.
    return DrawQuad(quad, canvas, ps, {m_workViews[0], m_views[1], m_views[2]}, 0, m_linearSampler, nullptr);
  }
  // Pixel-shader passes.
  gpu::d3d11_view* savedTarget = nullptr;
  // The passes draw into their own targets, so the caller's target and viewport are saved here and
  // put back afterwards. The getter adds a reference, which the release below gives back.
  c->om_get_render_targets(1, &savedTarget);
  gpu::viewport savedVp;
  uint32_t vpCount = 1;
  c->rs_get_viewports(&vpCount, &savedVp);
  bool ok = true;
  if (m_recompute) {
    c->vs_set_shader(m_passVS);
    // The passes use m_passVS and give no picture rectangle.
    const Quad up{m_upQuad, nullptr};
    auto pass = [&](int target, int w, int h, int buffer, int shaderIndex, std::initializer_list<gpu::d3d11_view*> in) {
      c->om_set_render_targets(1, &m_workTargets[target]);
      gpu::viewport vp;
      vp.width = float(w), vp.height = float(h);
      c->rs_set_viewports(1, &vp);
      c->ps_set_constant_buffers(0, 1, &m_upBuffers[buffer]);
      return DrawQuad(up, m_canvasBuffer, m_pixelShaders[shaderIndex - 1], in, 8, m_pointSampler, nullptr);
    };
    // The first pass reads the luma, the second reads the luma and the first result, both at the
    // original size, and the third turns the second result into the doubled picture. The order
    // matters because each pass reads what the one before wrote.
    ok = pass(0, W, H, 0, 10, {m_views[0]}) && pass(1, W, H, 1, 11, {m_views[0], m_workViews[0]}) &&
         pass(2, 2 * W, 2 * H, 2, 12, {m_workViews[1]});
    // Restored even when a pass failed, since no other drawing code sets the main vertex shader
    // again.
    c->vs_set_shader(m_mainVS);
    ++m_upscaleRuns;
  }
  c->om_set_render_targets(1, &savedTarget);
  if (vpCount) c->rs_set_viewports(1, &savedVp);
  SafeRelease(&savedTarget);
  if (!ok) return false;
  // Cleared only after success, so a failed run is repeated; while it is 0, the finished luma is
  // reused for frames without changes.
  m_recompute = 0;
  return DrawQuad(quad, canvas, ps, {m_workViews[2], m_views[1], m_views[2]}, 0, m_linearSampler, nullptr);
}

// Composes the window's content: the frame, directly or through the intermediate picture, then the
// overlays. With withFrame false only the overlays are drawn over what the target already holds.
bool CRenderObject_Direct3D11::RenderScene(bool withFrame) {
  gpu::d3d11_device_context* c = m_context;
  gpu::viewport chain;
  chain.width = float(m_chainWidth), chain.height = float(m_chainHeight);
  auto bindBack = [&] {
    c->om_set_render_targets(1, &m_backBufferView);
    c->rs_set_viewports(1, &chain);
  };
  bindBack();
  if (withFrame && m_textures[0] != nullptr) {
    const Quad frameQuad{m_frameQuad, m_framePicture};
    if (m_interTexture == nullptr) {
      if (!DrawFrame(frameQuad, m_canvasBuffer)) return false;
    } else {
      c->om_set_render_targets(1, &m_interTarget);
      gpu::viewport vp;
      vp.width = float(m_texWidth), vp.height = float(m_texHeight);
      c->rs_set_viewports(1, &vp);
      if (!DrawFrame(Quad{m_interQuad, m_interPicture}, m_interCanvas)) return false;
      // The pointer is blended in frame pixels, before scaling, so it is cropped, scaled and
      // turned together with the picture.
      if (m_cursor != nullptr) {
        auto* r = static_cast<QuadRecord*>(m_cursor->resource);
        if (r != nullptr && r->texture != nullptr &&
            !DrawQuad(Quad{r->vertices, r->picture}, m_interCanvas, m_pixelShaders[8], {r->view}, 0, m_linearSampler,
                      m_blend)) {
          return false;
        }
      }
      // Has to follow all drawing into the top level, or the smaller levels would lack the pointer
      // or show the previous frame.
      if (m_mipmap) c->generate_mips(m_interView);
      bindBack();
      const bool turned = m_frame.rotation == 1 || m_frame.rotation == 3;
      const float dw = float(m_quadDst[2]), dh = float(m_quadDst[3]);
      const float tw = float(m_texWidth), th = float(m_texHeight);
      // How many source pixels fall on one window pixel, taking the smaller of the two directions.
      // 1920 x 1080 shown at 960 x 540 gives 2. For a quarter turn the source's height is compared
      // with the target's width.
      const float f = turned ? std::min(th / dw, tw / dh) : std::min(th / dh, tw / dw);
      const int verdict = m_monitor.GetVerdict();
      // A zero-size destination gives an infinite or undefined factor: no cubic blit then.
      if (m_pixelShaders[12] != nullptr && m_enhancedScaling == 1 && (verdict == -1 || verdict == 1) &&
          std::isfinite(f) && f > 1.0f && f < 4.0f) {
        m_monitor.SetActiveIndex(1);
        c->ps_set_constant_buffers(0, 1, &m_cubicBuffer);
        ++m_cubicDraws;
        if (!DrawQuad(frameQuad, m_canvasBuffer, m_pixelShaders[12], {m_interView}, 8, m_pointSampler, nullptr)) {
          return false;
        }
      } else if (!DrawQuad(frameQuad, m_canvasBuffer, m_pixelShaders[8], {m_interView}, 0, m_linearSampler,
                           nullptr)) {
        return false;
      }
    }
  }
  // Overlays are drawn in ascending key order, so where two overlap the one with the higher key is
  // on top. They are placed in window pixels and are not scaled with the frame.
  for (auto& [key, overlay] : m_overlays) {
    auto* r = static_cast<QuadRecord*>(overlay.resource);
    // Bit 4 hides an overlay. Its record is still kept up to date, so it can be shown again
    // without reading the bitmap.
    if ((overlay.anchors & 0x10) || r == nullptr) continue;
    if (!DrawQuad(Quad{r->vertices, r->picture}, m_canvasBuffer, m_pixelShaders[8], {r->view}, 0, m_linearSampler,
                  m_blend)) {
      return false;
    }
  }
  c->om_set_render_targets(0, nullptr);
  return true;
}

// An occluded window counts as success, but sets the flag that makes PrepareDevice test before the
// next drawing.
bool CRenderObject_Direct3D11::Present() {
  int fault = 0;
  const gpu::hresult hr = GuardedPresentDxgi(m_swapChain, 0, &fault);
  if (fault) return false;
  if (hr == gpu::dxgi_status_occluded) {
    m_occluded = 1;
    return true;
  }
  if (gpu::succeeded(hr)) return true;
  if (hr == gpu::dxgi_error_device_removed || hr == kD3dDeviceRemoved) m_device->get_device_removed_reason();
  return false;
}

// Returns 0 only on failure or without a frame; 1 can also mean that nothing had to be drawn. The
// frame's pixels are read only inside this call.
int CRenderObject_Direct3D11::Draw(const RenderFrameDesc* frame, const PelamRect* changed, int changedCount,
                                   const int* cursorSpace) {
  if (frame == nullptr) return 0;
  // Later steps read crop size, rotation and the enhancement flag from this copy. It copies the
  // data pointer, not the pixels.
  m_frame = *frame;
  const PelamRect bounds{0, 0, frame->cropWidth, frame->cropHeight};
  m_dirty.SetBounds(&bounds);
  // Changes are added before any early return, so those of a skipped frame remain and cause an
  // upload once drawing is possible again.
  m_dirty.AddRects(changed, changedCount);
  if (m_view.width == 0 || m_view.height == 0) return 1;
  m_monitor.BeginFrame();
  const int state = PrepareDevice();
  if (state == 1) return 1;
  if (state == 2) return 0;
  bool ok = false;
  const bool ran = GuardCall([&] {
    if (!PrepareOverlays() || !PreparePointer(cursorSpace)) return;
    bool fresh = false;
    if (!MakeTextureSet(frame, &fresh) || !MakeFrameQuad(frame)) return;
    int count = 0;
    RECT bounding;
    // Fresh textures need the whole picture, so the rectangles matter only for reused ones. With
    // none, the upload is skipped and the old texture content is drawn again.
    if (!fresh) m_dirty.TakeRects(&count, &bounding);
    if ((fresh || count > 0) && !Upload(frame)) return;
    // Cleared only after the upload worked, and before drawing, because the textures are then up
    // to date even if presenting fails.
    m_dirty.Clear();
    const uint32_t bg = m_backgroundColor;
    // Red is in the lowest byte, as in a Windows COLORREF: 0x000080FF gives red 1.0, green about
    // 0.5 and blue 0.
    const float colour[4] = {(bg & 0xFF) / 255.0f, ((bg >> 8) & 0xFF) / 255.0f, ((bg >> 16) & 0xFF) / 255.0f, 1.0f};
    m_context->clear_render_target_view(m_backBufferView, colour);
    ok = RenderScene(true) && Present();
  });
  if (!ran || !ok) return 0;
  m_monitor.EndFrame();
  return 1;
}

// Repaints the background and the overlays without the frame or the pointer. The dirty area is
// left alone, so the next Draw still uploads what changed.
int CRenderObject_Direct3D11::Redraw() {
  if (m_view.width == 0 || m_view.height == 0) return 1;
  const int state = PrepareDevice();
  if (state == 1) return 1;
  if (state == 2) return 0;
  bool ok = false;
  GuardCall([&] {
    if (!PrepareOverlays()) return;
    const uint32_t bg = m_backgroundColor;
    const float colour[4] = {(bg & 0xFF) / 255.0f, ((bg >> 8) & 0xFF) / 255.0f, ((bg >> 16) & 0xFF) / 255.0f, 1.0f};
    m_context->clear_render_target_view(m_backBufferView, colour);
    ok = RenderScene(false) && Present();
  });
  return ok ? 1 : 0;
}

// ---- the accelerated creation functions ----

namespace {

// The back-end choice with the processing flags (mipmap, cubic blit, upscale).
CRenderObject* CreateAccelerated(HWND window, IRenderPictureConverter* converter, int mipmap, int cubic,
                                 int upscale) {
  CModuleManager& mm = CModuleManager::Instance();
  const CEngineSettings& s = mm.Settings();
  // Returns null when acceleration is switched off or the session is a remote one; the caller gets
  // no accelerated object then.
  if (s.render_method == 2 || pw::get_system_metrics(pw::SM_REMOTESESSION) != 0) return nullptr;
  bool try11;
  if (s.d3d_api == 1) {
    try11 = false;
  } else if (s.d3d_api == 2) {
    try11 = true;
  } else {
    // Without a fixed API in the settings, Direct3D 11 is tried unless the processor's name
    // contains one of two listed strings.
    const std::string brand = mm.GpuInfo().GetCpuName();
    try11 = brand.find("Intel(R) Core(TM)2 Duo") == std::string::npos &&
            brand.find("Pentium(R) Dual-Core") == std::string::npos;
  }
  if (try11) {
    auto* o = new (std::nothrow) CRenderObject_Direct3D11(window, converter, mipmap, cubic, upscale);
    // Init of the Direct3D 11 object succeeds once both libraries are loaded, so falling through
    // to Direct3D 9 covers missing libraries. A device that cannot be created shows up later, as a
    // failed Draw or SetViewRect.
    if (o != nullptr && o->Init() == 1) return o;
    delete o;
  }
  // Then Direct3D 9Ex, then plain Direct3D 9 (same drawing, older device model).
  {
    auto* o = new (std::nothrow) CRenderObject_Direct3D9Ex(window, converter, mipmap, cubic, upscale);
    if (o != nullptr && o->Init() == 1) return o;
    delete o;
  }
  auto* o = new (std::nothrow) CRenderObject_Direct3D9(window, converter, mipmap, cubic, upscale);
  if (o != nullptr && o->Init() == 1) return o;
  delete o;
  return nullptr;
}

}  // namespace

// The variant with luma upscaling and without mip levels or cubic blit, so the intermediate
// picture is used only while a pointer is set. The value 2 in the setting turns upscaling off.
CRenderObject* CreateRenderObjectAccel(HWND window, IRenderPictureConverter* converter) {
  const int upscale = CModuleManager::Instance().Settings().dcc_upsample != 2 ? 1 : 0;
  return CreateAccelerated(window, converter, 0, 0, upscale);
}

// The opposite choice: mip levels and cubic blit, each unless its setting is 2, and no upscaling.
CRenderObject* CreateRenderObjectAccelEx(HWND window, IRenderPictureConverter* converter) {
  const CEngineSettings& s = CModuleManager::Instance().Settings();
  return CreateAccelerated(window, converter, s.mipmap != 2 ? 1 : 0, s.custom_blit != 2 ? 1 : 0, 0);
}

}  // namespace Pelam
