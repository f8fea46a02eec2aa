/*
 * Shows video frames in a window's view through Direct3D 9, together with overlay bitmaps and a
 * pointer picture. Draw gets a back buffer, brings textures up to date, uploads changed
 * rectangles, composes the scene and presents it; Redraw paints just background and overlays. Two
 * routes share this path: with shaders, frame planes become textures converted on the card, and
 * without them a plain surface is stretched into a render target. m_shadersReady picks the route.
 * Creating or resetting the device is left to the window's thread, while other threads ask for a
 * repaint or give up. The 9Ex class replaces the device life cycle and texture creation and reuses
 * the drawing code.
 */
#include "media/render/render_object_d3d9.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "media/base/capture_helpers.h"
#include "media/engine/module_manager.h"
#include "media/render/draw_d3d9.h"
#include "media/render/draw_permissions.h"
#include "media/render/draw_picture_common.h"
#include "media/render/draw_shaders.h"
#include "media/render/guard.h"
#include "media/render/render_object_d3d9_frame.h"
#include "media/render/render_support.h"

namespace Pelam {

namespace gpu = plat::gpu;
namespace pw = plat::win;

namespace {

using Create9Fn = gpu::direct3d9* (*)(uint32_t sdk);
using Create9ExFn = int32_t (*)(uint32_t sdk, void** out);
using DwmEnabledFn = int32_t (*)(int32_t* enabled);

// Direct3D format numbers of the 24-bit and 16-bit layouts a back buffer may have. UploadPlanes
// uses them to choose bytes per pixel and the converter.
constexpr uint32_t kD3dFmtR8G8B8 = 20, kD3dFmtR5G6B5 = 23, kD3dFmtX1R5G5B5 = 24;
// Slots in m_shaders. Slots 0 to 7 hold the conversion shaders that RenderShaderIndex picks, and
// 11 to 13 the three upscale passes.
constexpr int kPsCopy = 8, kPsModulate = 9, kPsCubic = 10;
// Vertex format flags: a transformed position, one to three coordinate pairs, and a diffuse colour
// in the last. They must match TexVertex and ColorVertex field for field, since the card reads the
// vertices by these flags.
constexpr uint32_t kFvfTex1 = 0x104, kFvfTex2 = 0x204, kFvfTex3 = 0x304, kFvfColorTex1 = 0x144;

// Compares without regard to case. The length test comes first so that the loop can index kName
// without running past its end; the minus one drops the terminating zero.
bool IsBasicRenderDriverName(const std::string& d) {
  static const char kName[] = "microsoft basic render driver";
  if (d.size() != sizeof kName - 1) return false;
  for (size_t i = 0; i < d.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(d[i])) != kName[i]) return false;
  return true;
}

// The conversion shader of a YUV layout: limited range when the frame's videoRange is 1.
int RenderShaderIndex(int format, int range) {
  // I420, YV12 and I444 share base 0, as each supplies three single-channel planes in the same
  // order. NV12 with range 1 gives 3 + 4 = 7; with another range it gives 3.
  const int base = format == kRenderYuy2 ? 1 : format == kRenderUyvy ? 2 : format == kRenderNv12 ? 3 : 0;
  return range == 1 ? base + 4 : base;
}

// 4:2:0 layouts halve the chroma both across and down, 4:2:2 layouts just across. I444 belongs to
// neither group and keeps full-size chroma.
bool Is420(int f) { return f == kRenderI420 || f == kRenderYv12 || f == kRenderNv12; }
bool Is422(int f) { return f == kRenderYuy2 || f == kRenderUyvy; }

// The adapters whose drivers cannot make a mipmapped render target.
bool RefusesAutoMipmaps(const gpu::d3d9_adapter_identifier& id) {
  static const uint32_t kIds[4][4] = {{0x1002, 0x6760, 0x161B103C, 0},
                                      {0x1002, 0x68A0, 0x43A1028, 0},
                                      {0x1002, 0x68D9, 0xE142174B, 0},
                                      {0x1002, 0x6898, 0xB001002, 0}};
  // All four ids must agree, so the same chip on another board or at another revision still gets
  // mipmaps.
  for (const auto& k : kIds)
    if (id.vendor_id == k[0] && id.device_id == k[1] && id.sub_sys_id == k[2] && id.revision == k[3]) return true;
  return false;
}

// One corner of a quad with kSets texture coordinate pairs. The struct is handed to the card as
// raw bytes with sizeof as the stride, so the order and size of the fields are part of the
// contract with the kFvfTex flags.
template <int kSets>
struct TexVertex {
  float pos[4];
  float tex[kSets][2];
};
// A corner that also carries a colour to scale the texture by. The colour has to sit between
// position and coordinates, the order kFvfColorTex1 implies.
struct ColorVertex {
  float pos[4];
  uint32_t color;
  float tex[2];
};

// Corners come out as top left, top right, bottom left, bottom right, and texture coordinates must
// follow the same order. Direct3D 9 puts pixel centres at whole coordinates, so half a pixel is
// taken off: a 640 wide rectangle at 0 spans -0.5 to 639.5. Without that, texels would land
// between pixels and blur. The equal fourth component on each corner keeps the mapping free of
// perspective.
void Positions(const RECT& r, float pos[4][4]) {
  const float xs[4] = {float(r.left), float(r.right), float(r.left), float(r.right)};
  const float ys[4] = {float(r.top), float(r.top), float(r.bottom), float(r.bottom)};
  for (int i = 0; i < 4; ++i) pos[i][0] = xs[i] - 0.5f, pos[i][1] = ys[i] - 0.5f, pos[i][2] = 0.5f, pos[i][3] = 2.0f;
}

// Puts swapped edges in order, so {100, 0, 20, 50} becomes {20, 0, 100, 50}. Mirroring is
// expressed through texture coordinates instead of reversed rectangles.
RECT Normalised(const RECT& r) {
  return RECT{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
              std::max(r.top, r.bottom)};
}

// Where a frame's plane starts (row 0 of the picture) and its byte stride; bottom-up frames
// start at their last row and walk back.
struct PlaneRef {
  const uint8_t* p;
  int stride;
};
// Assumes planes packed one after another with rowPixels as the luma stride. RGB frames don't come
// through here; UploadPlanes hands them to the converters.
PlaneRef FramePlane(const RenderFrameDesc* f, int plane) {
  const int S = f->rowPixels;
  const int H = int(f->height);
  size_t offset = 0;
  int stride = S, rows = H;
  switch (f->format) {
    case kRenderI420:
    case kRenderYv12: {
      // Makes plane 1 the same chroma component for both layouts, which store the two in opposite
      // order. For 640 x 480, plane 1 starts at 307200 in I420 and at 384000 in YV12, with stride
      // 320 and 240 rows. That is why one shader serves both.
      const bool u = (plane == 1) == (f->format == kRenderI420);
      if (plane > 0) offset = u ? size_t(S) * H : size_t(S) * H * 5 / 4, stride = S / 2, rows = H / 2;
      break;
    }
    case kRenderNv12:
      // The chroma plane has half the rows but keeps the full stride, because each sample is a
      // pair of bytes.
      if (plane > 0) offset = size_t(S) * H, rows = H / 2;
      break;
    case kRenderI444:
      offset = size_t(S) * H * plane;
      break;
    default:
      // The packed 4:2:2 layouts: two bytes a pixel in a single plane.
      stride = S * 2;
  }
  const uint8_t* p = f->data + offset;
  // Uses the plane's own row count and stride, so a halved chroma plane starts at its own last row
  // and not at the luma's.
  if (f->bottomUp) return PlaneRef{p + size_t(rows - 1) * stride, -stride};
  return PlaneRef{p, stride};
}


// Hardware vertex processing where the adapter's device transforms and lights; the device never
// changes the window, keeps the caller's floating-point mode and is called from several threads.
uint32_t DeviceCreateFlags(gpu::direct3d9* d3d, uint32_t adapter) {
  gpu::d3d9_caps hal;
  // Software processing is the fallback, and it also stands when the capabilities can't be read.
  uint32_t flags = gpu::d3dcreate_software_vertexprocessing;
  if (gpu::succeeded(d3d->get_device_caps(adapter, gpu::d3ddevtype_hal, &hal)) &&
      (hal.dev_caps & gpu::d3ddevcaps_hwtransformandlight))
    flags = gpu::d3dcreate_hardware_vertexprocessing;
  return flags | gpu::d3dcreate_fpu_preserve | gpu::d3dcreate_multithreaded | gpu::d3dcreate_nowindowchanges;
}

// A windowed swap chain of one discarded back buffer, presented at once.
gpu::present_parameters WindowedPresentParams(int width, int height, uint32_t format, uintptr_t window,
                                              uint32_t presentFlags) {
  gpu::present_parameters params{};
  params.back_buffer_width = uint32_t(width);
  params.back_buffer_height = uint32_t(height);
  params.back_buffer_format = format;
  // The back buffer's contents are undefined after a present, so each composition has to cover the
  // view again. ComposeFrame therefore fills the background wherever the frame doesn't reach.
  params.swap_effect = gpu::d3dswapeffect_discard;
  params.device_window = window;
  params.windowed = true;
  params.flags = presentFlags;
  // Presents don't wait for the vertical blank, so the drawing thread isn't held up by the
  // display's refresh.
  params.presentation_interval = gpu::d3dpresent_interval_immediate;
  return params;
}

}  // namespace

// The texture behind an overlay's or cursor's resource pointer. width and height are the picture's
// size, while desc describes the texture, which FitTextureSize may have made a different size.
// Drawing needs both: the first for the source rectangle, the second to scale coordinates.
struct CRenderObject_Direct3D9::TextureRecord {
  int width = 0, height = 0;
  gpu::surface_desc desc{};
  gpu::d3d9_texture* texture = nullptr;
};

// ---- construction and the Direct3D object ----

CRenderObject_Direct3D9::CRenderObject_Direct3D9(HWND window, IRenderPictureConverter* converter, int mipmap,
                                                 int customBlit, int dcc)
    : CRenderObjectBaseImp(window, converter), m_mipmap(mipmap), m_customBlit(customBlit), m_dcc(dcc) {
  m_dwmapi = plat::module::load("dwmapi.dll");
  // The function is looked up at run time, and the pointer stays null where the library or the
  // symbol is absent. CompositionEnabled reads null as composition being off.
  if (m_dwmapi != nullptr) m_dwmIsCompositionEnabled = plat::module::symbol(m_dwmapi, "DwmIsCompositionEnabled");
}

// Releases from the leaves inward: textures, then the device, then the Direct3D object and its
// library. Clearing the thread id makes IsWindowThread9 false from here on, as no thread has id 0.
void CRenderObject_Direct3D9::Teardown() {
  ClearCursor();
  ReleaseAllOverlayResources(1);
  ReleaseAllDeviceObjects();
  ReleaseDirect3D();
  m_windowThread = 0;
}

CRenderObject_Direct3D9::~CRenderObject_Direct3D9() {
  Teardown();
  // The function pointer leads into this library, so it is cleared along with the handle.
  if (m_dwmapi != nullptr) plat::module::unload(m_dwmapi);
  m_dwmapi = nullptr;
  m_dwmIsCompositionEnabled = nullptr;
}

// Makes just the Direct3D object and notes which thread owns the window. The device itself is
// created by the first AcquireBackBuffer on that thread. Returns 1 on success and 0 on failure.
int CRenderObject_Direct3D9::Init() {
  if (CreateDirect3D() == 0) return 0;
  m_windowThread = pw::window_thread_process_id(m_window, nullptr);
  return 1;
}

// Direct3D 9 ties device creation and reset to the thread that handles the window's messages. The
// AcquireBackBuffer methods ask this before either step and return 1 elsewhere.
bool CRenderObject_Direct3D9::IsWindowThread9() const { return pw::current_thread_id() == m_windowThread; }

int CRenderObject_Direct3D9::CreateDirect3D() {
  m_library = CModuleManager::Instance().AcquireD3D9();
  // On the early returns further down m_library stays set, and ReleaseDirect3D hands the library
  // back later.
  if (m_library == nullptr) return 0;
  auto create = reinterpret_cast<Create9Fn>(m_library->Direct3DCreate9);
  if (create == nullptr) return 0;
  gpu::direct3d9* d3d = nullptr;
  // A creation that faults counts as no object, whatever it may have left in d3d.
  if (!GuardCall([&] { d3d = create(gpu::d3d_sdk_version); })) d3d = nullptr;
  m_d3d = d3d;
  return m_d3d != nullptr ? 1 : 0;
}

// The object goes before the library, since its code lives there.
void CRenderObject_Direct3D9::ReleaseDirect3D() {
  SafeRelease(&m_d3d);
  if (m_library != nullptr) CModuleManager::Instance().ReleaseD3D9(m_library);
  m_library = nullptr;
}

bool CRenderObject_Direct3D9::CompositionEnabled() const {
  if (m_dwmIsCompositionEnabled == nullptr) return false;
  // Starts at 0 so that a call which fails without writing reads as composition off; the call's
  // result isn't looked at.
  int32_t on = 0;
  reinterpret_cast<DwmEnabledFn>(m_dwmIsCompositionEnabled)(&on);
  return on != 0;
}

// Asks for a repaint without erasing the background. This is how another thread gets the window's
// thread to come and do device work that it may not do itself.
void CRenderObject_Direct3D9::InvalidateIfVisible() {
  if (pw::is_visible(m_window)) pw::invalidate_rect(m_window, nullptr, false);
}

// ---- the device ----

uintptr_t CRenderObject_Direct3D9::ViewMonitor() const {
  // The view's corners are mapped from the window to the screen, and the monitor they overlap most
  // is returned. The result is 0 when the view lies off every monitor, which callers take as
  // nothing to draw.
  RECT r;
  RectToWinRect(&m_view, &r);
  pw::point corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
  pw::map_window_points(m_window, 0, corners, 2);
  return pw::monitor_from_rect(pw::rect{corners[0].x, corners[0].y, corners[1].x, corners[1].y},
                               pw::MONITOR_DEFAULTTONULL);
}

uint32_t CRenderObject_Direct3D9::AdapterOfMonitor(uintptr_t monitor) const {
  const uint32_t count = m_d3d->get_adapter_count();
  for (uint32_t i = 0; i < count; ++i)
    if (m_d3d->get_adapter_monitor(i) == monitor) return i;
  // With no adapter matching the monitor, the first one is used.
  return 0;
}

// Asks whether the device can hold overlay textures with and without alpha and can render to a
// texture under the current display format. m_params must already hold that format. The mipmap
// check is made just when m_mipmap is set, so other configurations aren't refused for lacking it.
gpu::hresult CRenderObject_Direct3D9::CheckFormats(uint32_t adapter) {
  const uint32_t display = m_params.back_buffer_format;
  const uint32_t checks[4][2] = {{0, gpu::d3dfmt_a8r8g8b8},
                                 {0, gpu::d3dfmt_x8r8g8b8},
                                 {gpu::d3dusage_rendertarget, gpu::d3dfmt_x8r8g8b8},
                                 {gpu::d3dusage_rendertarget | gpu::d3dusage_autogenmipmap, gpu::d3dfmt_x8r8g8b8}};
  for (int i = 0; i < (m_mipmap ? 4 : 3); ++i) {
    const gpu::hresult hr =
        m_d3d->check_device_format(adapter, gpu::d3ddevtype_hal, display, checks[i][0], gpu::d3drtype_texture,
                                   checks[i][1]);
    if (gpu::failed(hr)) return hr;
  }
  return gpu::s_ok;
}

// Steps after the device exists: capabilities, filtering, formats, shaders, render states.
gpu::hresult CRenderObject_Direct3D9::FinishDevice(uint32_t adapter) {
  // m_caps must be filled first: the filter test below and CreateShaders read it, and so do
  // FitTextureSize and PrepareFrame later.
  gpu::hresult hr = m_device->get_device_caps(&m_caps);
  if (gpu::failed(hr)) return hr;
  const uint32_t linear = gpu::d3dptfiltercaps_minflinear | gpu::d3dptfiltercaps_magflinear;
  // Both directions of linear filtering are needed, because frames and overlays are drawn scaled
  // with a linear filter.
  if ((m_caps.texture_filter_caps & linear) != linear) return gpu::e_fail;
  hr = CheckFormats(adapter);
  if (gpu::failed(hr)) return hr;
  // The outcome isn't an error here. If the shaders can't be made, m_shadersReady stays 0 and
  // frames take the plain surface route.
  CreateShaders();
  m_device->set_render_state(gpu::d3drs_cullmode, gpu::d3dcull_none);
  m_device->set_render_state(gpu::d3drs_lighting, 0);
  return m_device->set_render_state(gpu::d3drs_zenable, 0);
}

gpu::hresult CRenderObject_Direct3D9::CreateDeviceOnMonitor(uintptr_t monitor, int width, int height) {
  const uint32_t adapter = AdapterOfMonitor(monitor);
  gpu::d3d9_adapter_identifier id;
  // Refuses the software adapter, for which drawing here would bring no gain from a graphics card.
  // If the adapter can't be identified, creation goes ahead.
  if (gpu::succeeded(m_d3d->get_adapter_identifier(adapter, 0, &id)) && IsBasicRenderDriverName(id.description))
    return gpu::e_fail;
  gpu::d3d9_display_mode mode;
  gpu::hresult hr = m_d3d->get_adapter_display_mode(adapter, &mode);
  if (gpu::failed(hr)) return hr;
  const uint32_t flags = DeviceCreateFlags(m_d3d, adapter);
  // The back buffer takes the display's own format. ResetDeviceSize later compares against it to
  // notice a change of mode.
  m_params = WindowedPresentParams(width, height, mode.format, m_window,
                                   gpu::d3dpresentflag_video | (IsVistaOrLater() ? 0 : gpu::d3dpresentflag_deviceclip));
  int fault = 0;
  hr = GuardedCreateDevice9(m_d3d, adapter, flags, &m_params, &m_device, &fault);
  // A fault inside the driver is reported apart from the result code and checked first, because hr
  // says nothing reliable after one.
  if (fault) return gpu::e_fail;
  if (gpu::failed(hr)) return hr;
  // Remembered so that AcquireBackBuffer can tell when the view has moved to another monitor and
  // needs a device on that adapter.
  m_deviceMonitor = monitor;
  return FinishDevice(adapter);
}

// The caller must have released the default-pool resources, or Direct3D 9 refuses the reset;
// AcquireBackBuffer does so through ReleaseFrameResources. The display format is read again since
// a mode change may be what lost the device, and the format checks are repeated just when it
// differs.
gpu::hresult CRenderObject_Direct3D9::ResetDeviceSize(int width, int height) {
  const uint32_t adapter = AdapterOfMonitor(m_deviceMonitor);
  gpu::d3d9_display_mode mode;
  gpu::hresult hr = m_d3d->get_adapter_display_mode(adapter, &mode);
  if (gpu::failed(hr)) return hr;
  const bool changed = mode.format != m_params.back_buffer_format;
  m_params.back_buffer_format = mode.format;
  m_params.back_buffer_width = uint32_t(width);
  m_params.back_buffer_height = uint32_t(height);
  int fault = 0;
  hr = GuardedReset9(m_device, &m_params, &fault);
  if (fault) return gpu::e_fail;
  if (gpu::succeeded(hr) && changed) return CheckFormats(adapter);
  return hr;
}

// Shaders go before the device that made them. With m_device null, GetSurfaceSize reports -1, and
// the cleared m_params no longer describe a size that could pass as current.
void CRenderObject_Direct3D9::DestroyDevice() {
  ReleaseShaders();
  m_deviceMonitor = 0;
  SafeRelease(&m_device);
  m_params = gpu::present_parameters{};
  m_caps = gpu::d3d9_caps{};
}

// Empties everything that belongs to the device before dropping it. The cursor object itself
// stays, with its resource cleared, so PreparePointer can rebuild the texture on the next device.
void CRenderObject_Direct3D9::ReleaseAllDeviceObjects() {
  if (m_cursor != nullptr) ReleaseCursorResource(m_cursor);
  ReleaseAllOverlayResources(0);
  ReleaseFrameResources();
  m_deviceLost = 0;
  DestroyDevice();
}

// Brings the device into line with the view and hands out its back buffer. Returns 0 when ready, 1
// when nothing can be drawn now but nothing is broken, and 2 on failure. On 0, *out holds a
// reference the caller must release. A null out means just the upkeep of the device, as in
// SetViewRect.
int CRenderObject_Direct3D9::AcquireBackBuffer(gpu::d3d9_surface** out) {
  const uintptr_t monitor = ViewMonitor();
  if (monitor == 0) return 1;
  const bool onThread = IsWindowThread9();
  // A device belongs to one adapter, so a view dragged to another monitor needs a new one. Off the
  // window's thread the old device is left alone and a repaint is requested.
  if (m_device != nullptr && m_deviceMonitor != monitor) {
    if (!onThread) {
      if (out != nullptr) InvalidateIfVisible();
      return 1;
    }
    ReleaseAllDeviceObjects();
  }
  if (m_device == nullptr) {
    if (!onThread) return 1;
    const gpu::hresult hr = CreateDeviceOnMonitor(monitor, m_view.width, m_view.height);
    if (gpu::failed(hr)) return hr == gpu::d3derr_devicelost ? 1 : 2;
    m_deviceLost = 0;
  }
  // For instance, a device made for 640 x 360 and a view now 800 x 450 leads to a reset below,
  // with no need for a lost device.
  const bool resize = int(m_params.back_buffer_width) != m_view.width ||
                      int(m_params.back_buffer_height) != m_view.height;
  bool reset = resize;
  if (m_deviceLost) {
    if (!onThread) {
      if (out != nullptr && CompositionEnabled()) InvalidateIfVisible();
      return 1;
    }
    const gpu::hresult hr = m_device->test_cooperative_level();
    // Still lost: a reset would fail too, so the caller just tries again later. The not-reset
    // answer below means the device is ready to be brought back.
    if (hr == gpu::d3derr_devicelost) return 1;
    if (hr == gpu::d3derr_devicenotreset) {
      reset = true;
    } else if (gpu::failed(hr)) {
      return 2;
    }
  }
  if (reset) {
    if (!onThread) return 1;
    // Must precede the reset, which fails while default-pool textures exist. The next PrepareFrame
    // finds none, rebuilds them and asks for a full upload, so no stale picture is drawn.
    ReleaseFrameResources();
    const gpu::hresult hr = ResetDeviceSize(m_view.width, m_view.height);
    // Lost again during the reset: the flag makes the next call start from the cooperative-level
    // test instead of using the device.
    if (hr == gpu::d3derr_devicelost) {
      m_deviceLost = 1;
      return 1;
    }
    if (gpu::failed(hr)) return 2;
    m_deviceLost = 0;
  }
  if (out == nullptr) return 0;
  gpu::d3d9_surface* bb = nullptr;
  const gpu::hresult hr = m_device->get_back_buffer(0, 0, 0, &bb);
  if (gpu::succeeded(hr) && bb != nullptr) {
    *out = bb;
    return 0;
  }
  SafeRelease(&bb);
  if (hr == gpu::d3derr_devicelost) {
    m_deviceLost = 1;
    return 1;
  }
  return 2;
}

// Shows the view's part of the back buffer. Returns 0 when finished, 1 when the caller should go
// round again at once, and 2 on failure.
int CRenderObject_Direct3D9::PresentFrame() {
  RECT r;
  RectToWinRect(&m_view, &r);
  const gpu::rect src{r.left, r.top, r.right, r.bottom};
  int fault = 0;
  const gpu::hresult hr = GuardedPresent9(m_device, &src, &fault);
  if (fault) return 2;
  if (gpu::succeeded(hr)) {
    m_deviceLost = 0;
    return 0;
  }
  if (hr == gpu::d3derr_devicelost) {
    m_deviceLost = 1;
    // Only the window's thread can reset, so it alone is told to retry. Elsewhere this frame is
    // given up, and the next AcquireBackBuffer sees m_deviceLost.
    return IsWindowThread9() ? 1 : 0;
  }
  return 2;
}

// Called after a failed draw to tell a lost device from a real error. True means the loss has been
// recorded and the caller may report success, as a later draw will recover.
bool CRenderObject_Direct3D9::NoteDeviceLoss() {
  if (m_device == nullptr) return false;
  gpu::hresult hr = gpu::e_fail;
  if (!GuardCall([&] { hr = m_device->test_cooperative_level(); })) return false;
  if (hr != gpu::d3derr_devicelost && hr != gpu::d3derr_devicenotreset) return false;
  m_deviceLost = 1;
  return true;
}

int CRenderObject_Direct3D9::SetViewRect(const PelamRect* view) {
  CRenderObjectBaseImp::SetViewRect(view);
  // Resizes the device ahead of the next frame. State 1 counts as success, since a later Draw can
  // finish the work; just state 2 is reported as 0. An empty view leaves the device alone.
  if (m_view.width != 0 && m_view.height != 0) return AcquireBackBuffer(nullptr) == 2 ? 0 : 1;
  return 1;
}

// Reports the largest texture the device takes, or -1 twice while there is no device. out must
// have room for two values.
int* CRenderObject_Direct3D9::GetSurfaceSize(int out[2]) {
  out[0] = m_device != nullptr ? int(m_caps.max_texture_width) : -1;
  out[1] = m_device != nullptr ? int(m_caps.max_texture_height) : -1;
  return out;
}

// ---- shaders ----

void CRenderObject_Direct3D9::CreateShaders() {
  // The shader set is made whole or not at all, because the drawing code checks just
  // m_shadersReady before using the copy, modulate and conversion shaders.
  m_shadersReady = 0;
  const uint32_t version = m_caps.pixel_shader_version;
  // The low word holds the shader model, major byte first, so this asks for at least 2.0. The test
  // further down asks for 3.0 for the optional shaders.
  if (version < 0xFFFF0200u) return;
  // The planar layouts keep luma and chroma in L8 textures, so the shader route makes no sense
  // without that format.
  if (gpu::failed(m_d3d->check_device_format(m_caps.adapter_ordinal, gpu::d3ddevtype_hal, m_params.back_buffer_format,
                                             0, gpu::d3drtype_texture, gpu::d3dfmt_l8)))
    return;
  std::vector<int> order = {kPsCopy, kPsModulate, 0, 1, 2, 3, 4, 5, 6, 7};
  const bool model3 = version >= 0xFFFF0300u;
  // Optional shaders are tried just when configured and supported. A null slot 10 or 11 afterwards
  // is how the drawing code knows to do without them; but once tried, a failure drops the entire
  // set.
  if (m_customBlit && model3) order.push_back(kPsCubic);
  if (m_dcc && model3) order.insert(order.end(), {11, 12, 13});
  for (int index : order) {
    int fault = 0;
    const gpu::hresult hr = GuardedCreatePixelShader9(m_device, RenderObject9ShaderCode(index), &m_shaders[index], &fault);
    if (fault || gpu::failed(hr) || m_shaders[index] == nullptr) {
      m_shaders[index] = nullptr;
      ReleaseShaders();
      return;
    }
  }
  m_monitor.SetWatchedShader(0, &m_shaders[kPsCopy]);
  if (m_shaders[kPsCubic] != nullptr) m_monitor.SetWatchedShader(1, &m_shaders[kPsCubic]);
  if (m_shaders[11] != nullptr) m_monitor.SetWatchedShader(1, &m_shaders[11]);
  m_shadersReady = 1;
}

// Clearing the flag moves PrepareFrame, Upload and ComposeFrame to the plain surface route
// together.
void CRenderObject_Direct3D9::ReleaseShaders() {
  for (auto& s : m_shaders) SafeRelease(&s);
  m_shadersReady = 0;
}

// ---- frame resources ----

void CRenderObject_Direct3D9::ReleaseFrameResources() {
  // Drops whatever depends on the frame's size or layout, including the default-pool textures that
  // stand in the way of a reset. The layout of -1 matches no format, so the next PrepareFrame
  // treats its frame as new.
  SafeRelease(&m_plain);
  for (int i = 0; i < 3; ++i) {
    SafeRelease(&m_planes[i]);
    SafeRelease(&m_staging[i]);
    m_planeDesc[i] = m_stagingDesc[i] = gpu::surface_desc{};
  }
  // The surface is level 0 of m_rt and holds its own reference to it, so releasing just the
  // texture would keep the memory in use.
  SafeRelease(&m_rtSurface);
  SafeRelease(&m_rt);
  for (auto& t : m_dccTargets) SafeRelease(&t);
  m_dccDesc = gpu::surface_desc{};
  // The upscaled luma is gone with its targets, so it must be worked out again even if the next
  // frame hasn't changed.
  m_recompute = 1;
  m_rtDesc = m_plainDesc = gpu::surface_desc{};
  m_layout = -1;
  m_aligned[0] = m_aligned[1] = 0;
  m_texSize[0] = m_texSize[1] = 0;
}

void CRenderObject_Direct3D9::ResetFrame() {
  ReleaseFrameResources();
  CRenderObjectBaseImp::ResetFrame();
}

// Keeps the present target if size and format still fit. The format matters as well as the size,
// because a display mode change alters the back buffer format.
bool CRenderObject_Direct3D9::EnsureRenderTarget(int w, int h) {
  if (m_rt != nullptr && int(m_rtDesc.width) == w && int(m_rtDesc.height) == h &&
      m_rtDesc.format == m_params.back_buffer_format)
    return true;
  SafeRelease(&m_rtSurface);
  SafeRelease(&m_rt);
  uint32_t usage = gpu::d3dusage_rendertarget, levels = 1;
  if (m_mipmap) {
    gpu::d3d9_adapter_identifier id;
    const bool refuses =
        gpu::succeeded(m_d3d->get_adapter_identifier(m_caps.adapter_ordinal, 0, &id)) && RefusesAutoMipmaps(id);
    // Zero levels asks for a full chain, whose smaller levels the driver fills after each draw
    // into level 0. The listed adapters get a single level instead, and shrinking then filters
    // from the full-size picture alone.
    if (!refuses) usage |= gpu::d3dusage_autogenmipmap, levels = 0;
  }
  int fault = 0;
  gpu::hresult hr = GuardedCreateTexture9(m_device, uint32_t(w), uint32_t(h), levels, usage,
                                          m_params.back_buffer_format, gpu::d3dpool_default, &m_rt, &fault);
  if (fault || gpu::failed(hr) || m_rt == nullptr) return false;
  m_rtLevels = int(levels);
  return gpu::succeeded(m_rt->get_surface_level(0, &m_rtSurface)) && gpu::succeeded(m_rt->get_level_desc(0, &m_rtDesc));
}

// Makes the textures or surface the frame needs. Returns -1 if it can't be drawn, 0 if the
// existing contents still hold and changed rectangles are enough, and 1 if the whole frame must be
// uploaded. The crop sums are taken in 64 bits so that large values can't wrap past the bounds
// check.
int CRenderObject_Direct3D9::PrepareFrame(const RenderFrameDesc* f) {
  const int format = f->format;
  const bool known = format == kRenderRgb32 || format == kRenderRgb24 || format == kRenderI420 ||
                     format == kRenderYv12 || Is422(format) || format == kRenderNv12 || format == kRenderI444;
  if (!known || f->data == nullptr) return -1;
  // A crop outside the frame would read past its planes.
  if (f->cropX < 0 || f->cropY < 0 || f->cropWidth <= 0 || f->cropHeight <= 0 ||
      int64_t(f->cropX) + f->cropWidth > f->rowPixels || int64_t(f->cropY) + f->cropHeight > int64_t(f->height))
    return -1;
  const PelamRect crop{f->cropX, f->cropY, f->cropWidth, f->cropHeight};
  PelamRect shown;
  int aligned[2];
  // shown receives the crop's place inside the texture, and aligned the size of the area the
  // texture has to hold.
  AlignCropRect(format, &crop, &shown, aligned);
  if (aligned[0] <= 0 || aligned[1] <= 0) return -1;
  int tex[2];
  FitTextureSize(aligned, tex, m_caps.texture_caps, m_mipmap != 0);
  bool fresh = false;
  if (m_shadersReady) {
    // The comparison below looks at sizes and not formats. Without this release, going from I420
    // to NV12 at one size would keep a one-byte plane where NV12 needs byte pairs.
    if (m_layout != format) {
      for (int i = 0; i < 3; ++i) {
        SafeRelease(&m_planes[i]);
        SafeRelease(&m_staging[i]);
        m_planeDesc[i] = m_stagingDesc[i] = gpu::surface_desc{};
      }
    } else if (aligned[0] != m_aligned[0] || aligned[1] != m_aligned[1]) {
      // The textures may still fit, but the picture's area inside them has changed, so old pixels
      // are in the wrong place.
      fresh = true;
    }
    struct Want {
      int w, h;
      uint32_t format;
    } want[3] = {};
    int count = 1;
    const int w = tex[0], h = tex[1];
    if (format == kRenderRgb32 || format == kRenderRgb24) {
      want[0] = {w, h, m_params.back_buffer_format};
    } else if (format == kRenderI420 || format == kRenderYv12) {
      // A texture size of 640 x 360 gives luma of 640 x 360 and two chroma planes of 320 x 180.
      want[0] = {w, h, gpu::d3dfmt_l8}, want[1] = want[2] = {w / 2, h / 2, gpu::d3dfmt_l8}, count = 3;
    } else if (Is422(format)) {
      // A four-byte texel holds two pixels, so an aligned area of 640 x 360 becomes 320 x 360. The
      // halved size is fitted on its own rather than halving tex.
      const int half[2] = {aligned[0] / 2, aligned[1]};
      int t[2];
      FitTextureSize(half, t, m_caps.texture_caps, m_mipmap != 0);
      want[0] = {t[0], t[1], gpu::d3dfmt_a8r8g8b8};
    } else if (format == kRenderNv12) {
      // The second plane has two channels a texel, one for each of the interleaved chroma bytes.
      want[0] = {w, h, gpu::d3dfmt_l8}, want[1] = {w / 2, h / 2, gpu::d3dfmt_a8l8}, count = 2;
    } else {
      want[0] = want[1] = want[2] = {w, h, gpu::d3dfmt_l8}, count = 3;
    }
    bool same = m_planes[0] != nullptr;
    for (int i = 0; i < count && same; ++i)
      same = m_planes[i] != nullptr && int(m_planeDesc[i].width) == want[i].w && int(m_planeDesc[i].height) == want[i].h;
    if (!same) {
      fresh = true;
      for (int i = 0; i < 3; ++i) {
        SafeRelease(&m_planes[i]);
        SafeRelease(&m_staging[i]);
        m_planeDesc[i] = m_stagingDesc[i] = gpu::surface_desc{};
      }
      // Creates one texture and reads its description. Sizes are held to at least 1, since halving
      // a size of 1 gives 0.
      auto make = [&](uint32_t usage, uint32_t pool, gpu::d3d9_texture** t, gpu::surface_desc* d, const Want& x) {
        int fault = 0;
        gpu::hresult hr = GuardedCreateTexture9(m_device, uint32_t(std::max(x.w, 1)), uint32_t(std::max(x.h, 1)), 1,
                                                usage, x.format, pool, t, &fault);
        if (fault || gpu::failed(hr) || *t == nullptr) return *t = nullptr, false;
        hr = GuardedGetLevelDesc9(*t, d, &fault);
        return !fault && gpu::succeeded(hr);
      };
      // Dynamic textures can be locked in video memory directly. If the device lacks them or one
      // can't be made, all are dropped and plain textures are paired with system memory copies,
      // which UploadPlanes fills and then transfers.
      bool dynamic = (m_caps.caps2 & gpu::d3dcaps2_dynamictextures) != 0;
      for (int i = 0; i < count && dynamic; ++i)
        dynamic = make(gpu::d3dusage_dynamic, gpu::d3dpool_default, &m_planes[i], &m_planeDesc[i], want[i]);
      if (!dynamic) {
        for (int i = 0; i < 3; ++i) SafeRelease(&m_planes[i]);
        for (int i = 0; i < count; ++i) {
          if (!make(0, gpu::d3dpool_default, &m_planes[i], &m_planeDesc[i], want[i]) ||
              !make(0, gpu::d3dpool_systemmem, &m_staging[i], &m_stagingDesc[i], want[i]))
            return -1;
        }
      }
    }
    if ((format == kRenderI420 || format == kRenderYv12) && m_dcc) {
      // Targets for the upscale passes: two at the luma texture's size and one at twice that in
      // both directions, so 640 x 360 leads to 1280 x 720. New targets hold no picture, hence the
      // full upload and the recompute flag.
      if (m_dccTargets[0] == nullptr || int(m_dccDesc.width) != w || int(m_dccDesc.height) != h) {
        for (auto& t : m_dccTargets) SafeRelease(&t);
        m_dccDesc = gpu::surface_desc{};
        fresh = true;
        m_recompute = 1;
        if ((m_caps.caps2 & gpu::d3dcaps2_dynamictextures) == 0) return -1;
        const int sizes[3][2] = {{w, h}, {w, h}, {2 * w, 2 * h}};
        for (int i = 0; i < 3; ++i) {
          int fault = 0;
          const gpu::hresult hr = GuardedCreateTexture9(m_device, uint32_t(sizes[i][0]), uint32_t(sizes[i][1]), 1,
                                                        gpu::d3dusage_rendertarget, gpu::d3dfmt_a8r8g8b8,
                                                        gpu::d3dpool_default, &m_dccTargets[i], &fault);
          if (fault || gpu::failed(hr) || m_dccTargets[i] == nullptr) {
            for (auto& t : m_dccTargets) SafeRelease(&t);
            return -1;
          }
        }
        int fault = 0;
        if (gpu::failed(GuardedGetLevelDesc9(m_dccTargets[0], &m_dccDesc, &fault)) || fault) return -1;
      }
    }
    // An RGB copy is needed to build mipmaps, to draw the pointer in frame pixels, or to feed the
    // cubic shader. Without these the planes go straight to the back buffer, which is also the one
    // route that may use the upscale passes.
    const bool needIntermediate = m_mipmap || m_cursor != nullptr || m_shaders[kPsCubic] != nullptr;
    if (needIntermediate) {
      if (!EnsureRenderTarget(tex[0], tex[1])) return -1;
    } else {
      SafeRelease(&m_rtSurface);
      SafeRelease(&m_rt);
      m_rtDesc = gpu::surface_desc{};
    }
  } else {
    // A surface in a FourCC format, whose code is above 0xFF, doesn't depend on the display. One
    // in an RGB format must still equal the back buffer's, so a mode change forces a new surface.
    const bool keep = m_plain != nullptr && int(m_plainDesc.width) == aligned[0] &&
                      int(m_plainDesc.height) == aligned[1] && m_layout == format &&
                      (m_plainDesc.format > 0xFF || m_plainDesc.format == m_params.back_buffer_format);
    if (!keep) {
      SafeRelease(&m_plain);
      m_plainDesc = gpu::surface_desc{};
      fresh = true;
      std::vector<uint32_t> candidates;
      if (format == kRenderRgb32 || format == kRenderRgb24) {
        candidates.push_back(m_params.back_buffer_format);
      } else {
        static const char* kNames[] = {"I420", "YV12", "YUY2", "UYVY", "NV12"};
        // Indexing by the distance from kRenderI420 relies on the five formats having consecutive
        // values in the order of the table. I444 is looked up apart.
        const char* name = format == kRenderI444 ? "I444" : kNames[format - kRenderI420];
        // The first letter goes in the lowest byte, so "NV12" becomes 0x3231564E.
        const uint32_t fourcc = uint32_t(name[0]) | uint32_t(name[1]) << 8 | uint32_t(name[2]) << 16 |
                                uint32_t(name[3]) << 24;
        const uint32_t* list = nullptr;
        const int n = GetSurfaceFourccs(&list, fourcc);
        if (n <= 0) return -1;
        candidates.assign(list, list + n);
        // The display's own format comes last, as a fallback when the driver takes none of the YUV
        // surfaces; UploadFrameToSurface is told which format was chosen.
        candidates.push_back(m_params.back_buffer_format);
      }
      // The first format the driver accepts wins, so the order of the candidates is the order of
      // preference.
      for (uint32_t c : candidates) {
        gpu::d3d9_surface* s = nullptr;
        if (GuardCall([&] {
              if (gpu::failed(m_device->create_offscreen_plain_surface(uint32_t(aligned[0]), uint32_t(aligned[1]), c,
                                                                       gpu::d3dpool_default, &s, nullptr)))
                s = nullptr;
            }) &&
            s != nullptr) {
          m_plain = s;
          break;
        }
      }
      if (m_plain == nullptr || gpu::failed(m_plain->get_desc(&m_plainDesc))) return -1;
    }
    // On this route the target is required, because ComposeFrame converts the surface by
    // stretching it into m_rt.
    if (!EnsureRenderTarget(tex[0], tex[1])) return -1;
  }
  // Recorded after the steps that can fail, so these fields describe the frame whose resources
  // were really prepared. UploadPlanes and ComposeFrame rely on them.
  m_layout = format;
  m_shown = shown;
  m_aligned[0] = aligned[0], m_aligned[1] = aligned[1];
  m_texSize[0] = tex[0], m_texSize[1] = tex[1];
  return fresh ? 1 : 0;
}

// Copies the changed rectangles of every plane into the plane textures.
bool CRenderObject_Direct3D9::UploadPlanes(const RenderFrameDesc* f, const PelamRect* rects, int count, bool whole) {
  const int format = f->format;
  const bool rgb = format == kRenderRgb32 || format == kRenderRgb24;
  const int planes = rgb || Is422(format) ? 1 : format == kRenderNv12 ? 2 : 3;
  for (int p = 0; p < planes; ++p) {
    // With a staging copy the pixels go there first, and a transfer at the end of the loop brings
    // them to the plane.
    gpu::d3d9_texture* target = m_staging[p] != nullptr ? m_staging[p] : m_planes[p];
    const gpu::surface_desc& desc = m_staging[p] != nullptr ? m_stagingDesc[p] : m_planeDesc[p];
    uint32_t flags = 0;
    // Staging copies don't mark the whole texture as changed; the rectangles written are added by
    // hand so that the transfer moves just those. Discard is used for a full upload alone, since
    // it throws away the old contents that a partial upload still needs.
    if (m_staging[p] != nullptr) flags = gpu::d3dlock_no_dirty_update;
    else if (whole) flags = gpu::d3dlock_discard;
    gpu::locked_rect locked;
    int fault = 0;
    gpu::hresult hr = GuardedCall(&fault, [&] { return target->lock_rect(0, &locked, nullptr, flags); });
    if (fault || gpu::failed(hr) || locked.bits == nullptr) return false;
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
      int size[2] = {rects[i].width, rects[i].height};
      int position[2] = {m_shown.x + rects[i].x, m_shown.y + rects[i].y};
      int source[2] = {f->cropX + rects[i].x, f->cropY + rects[i].y};
      // May adjust size, position and source together to suit the layout, so the clipping to the
      // aligned area has to come after it.
      AlignCropOrigin(size, position, source, format, format);
      size[0] = std::min(size[0], m_aligned[0] - position[0]);
      size[1] = std::min(size[1], m_aligned[1] - position[1]);
      if (size[0] <= 0 || size[1] <= 0) continue;
      uint8_t* bits = static_cast<uint8_t*>(locked.bits);
      if (rgb) {
        // The texture's format picks the conversion.
        int fconv = 0;
        const uint32_t fmt = desc.format;
        // Bytes per texel, used to find the first byte of the rectangle: 3 for 24-bit, 2 for the
        // 16-bit formats and 4 otherwise.
        const int bpp = fmt == kD3dFmtR8G8B8 ? 3 : (fmt == kD3dFmtR5G6B5 || fmt == kD3dFmtX1R5G5B5) ? 2 : 4;
        uint8_t* at = bits + size_t(position[1]) * locked.pitch + size_t(position[0]) * bpp;
        if (fmt == gpu::d3dfmt_x8r8g8b8 || fmt == gpu::d3dfmt_a8r8g8b8) {
          ConvertFrameToRgb32(f, source[0], source[1], size[0], size[1], at, locked.pitch, &fconv);
        } else if (fmt == kD3dFmtR8G8B8) {
          ConvertFrameToRgb24(f, source[0], source[1], size[0], size[1], at, locked.pitch, &fconv);
        } else if (fmt == kD3dFmtR5G6B5) {
          ConvertFrameToRgb565(f, source[0], source[1], size[0], size[1], at, locked.pitch, &fconv);
        } else if (fmt == kD3dFmtX1R5G5B5) {
          ConvertFrameToRgb555(f, source[0], source[1], size[0], size[1], at, locked.pitch, &fconv);
        } else {
          ok = false;
          // Leaves the loop instead of the method, so the texture is still unlocked below.
          break;
        }
        ok = fconv == 0;
      } else {
        // The plane's units: chroma halved for subsampled layouts; the packed texture holds
        // two pixels a texel.
        const bool chroma = p > 0 && format != kRenderI444;
        const int sx = chroma || Is422(format) ? 2 : 1;
        const int sy = chroma && Is420(format) ? 2 : 1;
        const int bpt = Is422(format) ? 4 : (p > 0 && format == kRenderNv12) ? 2 : 1;
        const PlaneRef src = FramePlane(f, p);
        // Origins round down and sizes round up, so an odd edge keeps its chroma. In a 4:2:0
        // chroma plane a 33 x 17 rectangle at 16, 8 becomes 17 x 9 at 8, 4.
        const int x0 = position[0] / sx, y0 = position[1] / sy, w = (size[0] + sx - 1) / sx, h = (size[1] + sy - 1) / sy;
        const int fx = source[0] / sx, fy = source[1] / sy;
        const int texW = int(desc.width), texH = int(desc.height);
        const int alignedW = (m_aligned[0] + sx - 1) / sx, alignedH = (m_aligned[1] + sy - 1) / sy;
        // Where the rectangle reaches the picture's right or bottom edge, up to two further texels
        // repeat the last one, if the texture has room. An aligned width of 636 in a 640 wide
        // texture gets 2, and one that fills the texture gets 0. Linear filtering at the edge
        // would otherwise blend in leftover texels.
        const int padX = x0 + w >= alignedW ? std::min(2, texW - alignedW) : 0;
        const int padY = y0 + h >= alignedH ? std::min(2, texH - alignedH) : 0;
        ok = GuardCall([&] {
          for (int row = 0; row < h; ++row) {
            uint8_t* d = bits + size_t(y0 + row) * locked.pitch + size_t(x0) * bpt;
            // The row offset is signed because bottom-up frames have a negative stride.
            std::memcpy(d, src.p + ptrdiff_t(fy + row) * src.stride + size_t(fx) * bpt, size_t(w) * bpt);
            for (int k = 0; k < padX; ++k) std::memcpy(d + size_t(w + k) * bpt, d + size_t(w - 1) * bpt, size_t(bpt));
          }
          // Copies the last row after its right-hand padding is in place, so the corner is filled
          // as well.
          for (int k = 0; k < padY; ++k)
            std::memcpy(bits + size_t(y0 + h + k) * locked.pitch + size_t(x0) * bpt,
                        bits + size_t(y0 + h - 1) * locked.pitch + size_t(x0) * bpt, size_t(w + padX) * bpt);
        });
        if (ok && m_staging[p] != nullptr) {
          // Includes the padding, or the transfer would leave the repeated texels behind.
          const gpu::rect dirty{x0, y0, x0 + w + padX, y0 + h + padY};
          m_staging[p]->add_dirty_rect(&dirty);
        }
        // YUV planes have reported their changed area in plane units. The code after this branch
        // works in whole pixels and is meant for RGB.
        continue;
      }
      if (ok && m_staging[p] != nullptr) {
        const gpu::rect dirty{position[0], position[1], position[0] + size[0], position[1] + size[1]};
        m_staging[p]->add_dirty_rect(&dirty);
      }
    }
    // Runs even when a copy failed, so the texture isn't left locked.
    GuardedCall(&fault, [&] { return target->unlock_rect(0); });
    if (!ok || fault) return false;
    if (m_staging[p] != nullptr) {
      hr = GuardedUpdateTexture9(m_device, m_staging[p], m_planes[p], &fault);
      if (fault || gpu::failed(hr)) return false;
    }
  }
  return true;
}

bool CRenderObject_Direct3D9::Upload(const RenderFrameDesc* f, const PelamRect* rects, int count) {
  if (count <= 0) return true;
  // Whole means a single rectangle covering the crop exactly. Several rectangles that add up to
  // the crop don't count, so they don't discard the old contents.
  const bool whole = count == 1 && rects[0].x == 0 && rects[0].y == 0 && rects[0].width == f->cropWidth &&
                     rects[0].height == f->cropHeight;
  if (whole) ++m_wholeUploads;
  // Kept for DrawFrameQuad, which chooses the conversion shader by it after the frame descriptor's
  // pixels have been copied.
  m_range = f->videoRange;
  if (m_shadersReady) {
    if (!UploadPlanes(f, rects, count, whole)) return false;
    // The luma has changed, so the upscale targets no longer match it.
    if (f->format == kRenderI420 || f->format == kRenderYv12) m_recompute = 1;
    return true;
  }
  gpu::locked_rect locked;
  int fault = 0;
  // The surface is locked once for all the rectangles, and unlocked below whether or not they were
  // copied.
  gpu::hresult hr = GuardedCall(&fault, [&] { return m_plain->lock_rect(&locked, 0); });
  if (fault || gpu::failed(hr) || locked.bits == nullptr) return false;
  bool ok = true;
  for (int i = 0; i < count && ok; ++i)
    ok = UploadFrameToSurface(this, m_plainDesc.format, static_cast<uint8_t*>(locked.bits), locked.pitch,
                              int(m_plainDesc.height), f, rects[i], m_shown.x + rects[i].x, m_shown.y + rects[i].y);
  GuardedCall(&fault, [&] { return m_plain->unlock_rect(); });
  return ok && !fault;
}

// ---- textures from pixels, overlays and the pointer ----

int CRenderObject_Direct3D9::CreateTextureFromPixels(int width, int height, FillCallback fill, const void* context,
                                                     int stride, int hasAlpha, gpu::d3d9_texture** out,
                                                     gpu::surface_desc* outDesc) {
  // Makes an overlay or pointer texture and lets fill copy the pixels in. The managed pool keeps
  // it across a device reset, which is why a reset has to drop just the frame's resources. Returns
  // 1 on success; *out is left untouched on failure, so the caller has nothing to release.
  const int wanted[2] = {width, height};
  int size[2];
  FitTextureSize(wanted, size, m_caps.texture_caps, false);
  gpu::d3d9_texture* t = nullptr;
  int fault = 0;
  gpu::hresult hr = GuardedCreateTexture9(m_device, uint32_t(size[0]), uint32_t(size[1]), 1, 0,
                                          hasAlpha ? gpu::d3dfmt_a8r8g8b8 : gpu::d3dfmt_x8r8g8b8, gpu::d3dpool_managed,
                                          &t, &fault);
  if (fault || gpu::failed(hr) || t == nullptr) return 0;
  gpu::locked_rect locked;
  hr = GuardedLockTexture9(t, &locked, 0, &fault);
  if (fault || gpu::failed(hr)) {
    SafeRelease(&t);
    return 0;
  }
  int copyFault = 0;
  fill(width, height, static_cast<const uint8_t*>(context), stride, static_cast<uint8_t*>(locked.bits), locked.pitch,
       &copyFault);
  // Unlocked before the copy's outcome is judged, so the failure path doesn't release a locked
  // texture.
  GuardedUnlockTexture9(t, &fault);
  if (copyFault || fault || gpu::failed(GuardedGetLevelDesc9(t, outDesc, &fault)) || fault) {
    SafeRelease(&t);
    return 0;
  }
  *out = t;
  return 1;
}

// Clearing the pointer marks the overlay as needing a texture, and PrepareOverlays then rebuilds
// it. An overlay without one is left as it is.
void CRenderObject_Direct3D9::ReleaseOverlayResource(RenderOverlay* overlay) {
  auto* r = static_cast<TextureRecord*>(overlay->resource);
  if (r == nullptr) return;
  SafeRelease(&r->texture);
  delete r;
  overlay->resource = nullptr;
}

void CRenderObject_Direct3D9::ReleaseCursorResource(RenderCursor* cursor) {
  auto* r = static_cast<TextureRecord*>(cursor->resource);
  if (r == nullptr) return;
  SafeRelease(&r->texture);
  delete r;
  cursor->resource = nullptr;
}

bool CRenderObject_Direct3D9::PrepareOverlays() {
  for (auto& [key, overlay] : m_overlays) {
    // Overlays that already have a texture are skipped, so bitmaps are read once per device and
    // not once per frame.
    if (overlay.resource != nullptr) continue;
    pw::dib_section ds{};
    // Gives the number of bytes filled in. A DIB section fills the whole structure and a
    // device-dependent bitmap just its first part, which the alpha test below makes use of.
    const int got = pw::get_object(overlay.bitmap, sizeof ds, &ds);
    if (got == 0) return false;
    pw::bitmap_info_header info;
    info.width = ds.bm.width;
    // A negative height asks for rows from the top down, the order the texture needs.
    info.height = -std::abs(ds.bm.height);
    int virtualAlloc = 0;
    uint8_t* rows = ReadBitmapBits(&info, overlay.bitmap, &virtualAlloc);
    if (rows == nullptr) return false;
    auto* r = new (std::nothrow) TextureRecord;
    const int w = ds.bm.width, h = std::abs(ds.bm.height);
    // Alpha is believed just for 32-bit DIB sections; other bitmaps become opaque textures.
    const bool alpha = got == int(sizeof ds) && ds.bm.bits_pixel == 32;
    const bool ok = r != nullptr &&
                    CreateTextureFromPixels(w, h, GuardedCopyRgb32Rows, rows, w * 4, alpha, &r->texture, &r->desc) == 1;
    delete[] rows;
    if (!ok) {
      delete r;
      return false;
    }
    r->width = w, r->height = h;
    overlay.resource = r;
  }
  return true;
}

bool CRenderObject_Direct3D9::PreparePointer() {
  // Nothing to do without a cursor or when its texture is still there. Shapes other than 1 or 32
  // bits a pixel are refused below, which makes Draw fail.
  if (m_cursor == nullptr || m_cursor->resource != nullptr) return true;
  const RenderCursorShape& s = m_cursor->shape;
  if (s.width <= 0 || s.height <= 0 || s.xorBits == nullptr || (s.bitsPerPixel != 1 && s.bitsPerPixel != 32))
    return false;
  std::vector<uint8_t> px(size_t(s.width) * s.height * 4, 0);
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      uint8_t* d = &px[(size_t(y) * s.width + x) * 4];
      if (s.bitsPerPixel == 32) {
        const uint8_t* p = s.xorBits + size_t(y) * s.rowBytes + size_t(x) * 4;
        // Colours are multiplied by alpha because DrawTextureQuad adds the source as it is: 200 at
        // alpha 128 gives 25600 >> 8 = 100. Shifting instead of dividing by 255 turns 255 at full
        // alpha into 254.
        d[0] = uint8_t((p[0] * p[3]) >> 8), d[1] = uint8_t((p[1] * p[3]) >> 8), d[2] = uint8_t((p[2] * p[3]) >> 8);
        d[3] = p[3];
      } else {
        const int a = s.andMask != nullptr ? TestBit(x, s.andMask + size_t(y) * s.rowBytes) : 0;
        const int b = TestBit(x, s.xorBits + size_t(y) * s.rowBytes);
        // AND 0 gives an opaque pixel, white for XOR 1 and black for XOR 0. AND 1 with XOR 0 is
        // transparent. AND 1 with XOR 1 would invert the screen, which blending can't do, so it is
        // drawn black. A shape with no AND mask is opaque throughout.
        const uint32_t v = a == 0 ? (b ? 0xFFFFFFFFu : 0xFF000000u) : (b ? 0xFF000000u : 0u);
        std::memcpy(d, &v, 4);
      }
    }
  }
  auto* r = new (std::nothrow) TextureRecord;
  if (r == nullptr || CreateTextureFromPixels(s.width, s.height, GuardedCopyRgb32Rows, px.data(), s.width * 4, 1,
                                              &r->texture, &r->desc) != 1) {
    delete r;
    return false;
  }
  r->width = s.width, r->height = s.height;
  m_cursor->resource = r;
  return true;
}

// ---- composing ----

bool CRenderObject_Direct3D9::DrawTextureQuad(gpu::d3d9_texture* texture, const RECT& dst, const RECT& src, float texW,
                                              float texH, int rotation, bool blended, uint32_t alpha,
                                              gpu::d3d9_pixel_shader* shader, const float* c0, bool point) {
  float tc[4][2];
  ComputeQuadTexCoords(Normalised(src), rotation, FlipVertical() != 0 && rotation >= 0 && false, false, texW, texH, tc);
  float pos[4][4];
  Positions(Normalised(dst), pos);
  gpu::d3d9_device* d = m_device;
  const uint32_t filter = point ? gpu::d3dtexf_point : gpu::d3dtexf_linear;
  d->set_texture(0, texture);
  d->set_sampler_state(0, gpu::d3dsamp_minfilter, filter);
  d->set_sampler_state(0, gpu::d3dsamp_magfilter, filter);
  // The mip filter matters when m_rt has a generated chain, where it smooths a shrunken picture.
  // Point sampling goes with the cubic shader, which gets texels unblended.
  d->set_sampler_state(0, gpu::d3dsamp_mipfilter, point ? gpu::d3dtexf_none : gpu::d3dtexf_linear);
  d->set_sampler_state(0, gpu::d3dsamp_addressu, gpu::d3dtaddress_clamp);
  d->set_sampler_state(0, gpu::d3dsamp_addressv, gpu::d3dtaddress_clamp);
  d->set_render_state(gpu::d3drs_alphablendenable, blended ? 1 : 0);
  // One and inverse source alpha is the blend for colours already multiplied by alpha; the
  // pointer's pixels are prepared that way.
  d->set_render_state(gpu::d3drs_srcblend, gpu::d3dblend_one);
  d->set_render_state(gpu::d3drs_destblend, gpu::d3dblend_invsrcalpha);
  d->set_pixel_shader(shader);
  if (c0 != nullptr) d->set_pixel_shader_constant_f(0, c0, 1);
  int fault = 0;
  gpu::hresult hr;
  if (blended || shader == m_shaders[kPsModulate]) {
    ColorVertex v[4];
    // Spreads the alpha over all four channels, so 128 becomes 0x80808080. Colour and alpha have
    // to fade together for premultiplied pixels. The value must stay within 0 to 255, or it would
    // spill into the neighbouring channels.
    const uint32_t colour = alpha * 0x01010101u;
    for (int i = 0; i < 4; ++i) {
      std::memcpy(v[i].pos, pos[i], sizeof pos[i]);
      v[i].color = colour, v[i].tex[0] = tc[i][0], v[i].tex[1] = tc[i][1];
    }
    d->set_fvf(kFvfColorTex1);
    hr = GuardedDrawQuad9(d, v, sizeof v[0], &fault);
  } else {
    TexVertex<1> v[4];
    for (int i = 0; i < 4; ++i) {
      std::memcpy(v[i].pos, pos[i], sizeof pos[i]);
      v[i].tex[0][0] = tc[i][0], v[i].tex[0][1] = tc[i][1];
    }
    d->set_fvf(kFvfTex1);
    hr = GuardedDrawQuad9(d, v, sizeof v[0], &fault);
  }
  // Shader and blending are switched off again, so later draws don't inherit them.
  d->set_pixel_shader(nullptr);
  d->set_render_state(gpu::d3drs_alphablendenable, 0);
  return !fault && gpu::succeeded(hr);
}

// Draws the frame's planes straight into dst with the layout's conversion shader.
bool CRenderObject_Direct3D9::UpscalePass(gpu::d3d9_texture* target, int shader, const float* constants,
                                          uint32_t count, gpu::d3d9_texture* stage0, gpu::d3d9_texture* stage1,
                                          int outW, int outH, float u, float v) {
  // Runs one pass over up to two source textures into the top-left outW x outH pixels of target.
  // It leaves the render target changed, and RunUpscalePasses puts the old one back.
  gpu::d3d9_device* d = m_device;
  Held<gpu::d3d9_surface> surface;
  if (gpu::failed(target->get_surface_level(0, &surface.p)) || gpu::failed(d->set_render_target(0, surface.p)))
    return false;
  for (uint32_t s = 0; s < 2; ++s) {
    d->set_texture(s, s == 0 ? stage0 : stage1);
    // Point sampling hands the shaders exact texels instead of blends of neighbours.
    d->set_sampler_state(s, gpu::d3dsamp_minfilter, gpu::d3dtexf_point);
    d->set_sampler_state(s, gpu::d3dsamp_magfilter, gpu::d3dtexf_point);
    d->set_sampler_state(s, gpu::d3dsamp_mipfilter, gpu::d3dtexf_none);
    d->set_sampler_state(s, gpu::d3dsamp_addressu, gpu::d3dtaddress_clamp);
    d->set_sampler_state(s, gpu::d3dsamp_addressv, gpu::d3dtaddress_clamp);
  }
  d->set_pixel_shader(m_shaders[shader]);
  d->set_pixel_shader_constant_f(0, constants, count);
  float pos[4][4];
  Positions(RECT{0, 0, outW, outH}, pos);
  const float tc[4][2] = {{0, 0}, {u, 0}, {0, v}, {u, v}};
  TexVertex<3> q[4];
  for (int i = 0; i < 4; ++i)
    for (int p = 0; p < 3; ++p) std::memcpy(q[i].pos, pos[i], 16), std::memcpy(q[i].tex[p], tc[i], 8);
  d->set_fvf(kFvfTex3);
  int fault = 0;
  const gpu::hresult hr = GuardedDrawQuad9(d, q, sizeof q[0], &fault);
  // The first target is read here by the second pass. It must not stay bound when a later run
  // renders into it.
  d->set_texture(1, nullptr);
  return !fault && gpu::succeeded(hr);
}

bool CRenderObject_Direct3D9::RunUpscalePasses(int w, int h) {
  gpu::d3d9_device* d = m_device;
  Held<gpu::d3d9_surface> saved;
  if (gpu::failed(d->get_render_target(0, &saved.p))) return false;
  const float W = float(w), H = float(h);
  const float c1[4] = {W, H, 1 / W, 1 / H};
  const float c2[4] = {1 / W, 1 / H, 2 / W, 2 / H};
  const float c3[8] = {0.25f / W, 0.25f / H, 0.75f / W, 0.75f / H, 1.25f / W, 1.25f / H, 1.75f / W, 1.75f / H};
  // The passes cover the shown size in the targets' top-left corner.
  const float u = W / float(m_dccDesc.width), v = H / float(m_dccDesc.height);
  // The order is fixed: the first pass reads the luma, the second the luma and the first result,
  // and the third draws the second result at double size. A failure stops the chain.
  const bool ok = UpscalePass(m_dccTargets[0], 11, c1, 1, m_planes[0], nullptr, w, h, u, v) &&
                  UpscalePass(m_dccTargets[1], 12, c2, 1, m_planes[0], m_dccTargets[0], w, h, u, v) &&
                  UpscalePass(m_dccTargets[2], 13, c3, 2, m_dccTargets[1], nullptr, 2 * w, 2 * h, u, v);
  ++m_upscaleRuns;
  // Restored after failure too, because the caller's frame quad must go to the target that was set
  // before.
  d->set_render_target(0, saved.p);
  return ok;
}

bool CRenderObject_Direct3D9::DrawFrameQuad(const RECT& dstIn, const PelamRect& srcPart, int rotation,
                                            bool mayUpscale) {
  // Draws srcPart of the prepared planes into dstIn on the current render target. It applies flips
  // and rotation through the texture coordinates and converts to RGB in the shader, so it needs
  // the shaders and an upload beforehand.
  const RECT dst = Normalised(dstIn);
  RECT src;
  RectToWinRect(&srcPart, &src);
  src = Normalised(src);
  const int format = m_layout;
  const bool fv = FlipVertical() != 0, fh = FlipHorizontal() != 0;
  gpu::d3d9_device* d = m_device;
  float pos[4][4];
  Positions(dst, pos);
  int fault = 0;
  gpu::hresult hr = gpu::e_fail;
  for (uint32_t s = 0; s < 3; ++s) d->set_texture(s, nullptr);
  auto linear = [&](uint32_t stage, uint32_t filter) {
    d->set_sampler_state(stage, gpu::d3dsamp_minfilter, filter);
    d->set_sampler_state(stage, gpu::d3dsamp_magfilter, filter);
    d->set_sampler_state(stage, gpu::d3dsamp_addressu, gpu::d3dtaddress_clamp);
    d->set_sampler_state(stage, gpu::d3dsamp_addressv, gpu::d3dtaddress_clamp);
  };
  d->set_render_state(gpu::d3drs_alphablendenable, 0);
  if (format == kRenderRgb32 || format == kRenderRgb24) {
    float tc[4][2];
    ComputeQuadTexCoords(src, rotation, fv, fh, float(m_planeDesc[0].width), float(m_planeDesc[0].height), tc);
    TexVertex<1> v[4];
    for (int i = 0; i < 4; ++i) std::memcpy(v[i].pos, pos[i], 16), std::memcpy(v[i].tex[0], tc[i], 8);
    d->set_texture(0, m_planes[0]);
    linear(0, gpu::d3dtexf_linear);
    d->set_pixel_shader(m_shaders[kPsCopy]);
    d->set_fvf(kFvfTex1);
    hr = GuardedDrawQuad9(d, v, sizeof v[0], &fault);
  } else if (Is422(format)) {
    // Texture columns hold two pixels each, so the left edge rounds down and the right edge up: 10
    // to 641 becomes 5 to 321.
    const RECT half{src.left / 2, src.top, (src.right + 1) / 2, src.bottom};
    float tc[4][2];
    ComputeQuadTexCoords(half, rotation, fv, fh, float(m_planeDesc[0].width), float(m_planeDesc[0].height), tc);
    TexVertex<1> v[4];
    for (int i = 0; i < 4; ++i) std::memcpy(v[i].pos, pos[i], 16), std::memcpy(v[i].tex[0], tc[i], 8);
    d->set_texture(0, m_planes[0]);
    // Filtering between texels would mix the luma of separate pixel pairs, so the packed layouts
    // are sampled by point.
    linear(0, gpu::d3dtexf_point);
    d->set_pixel_shader(m_shaders[RenderShaderIndex(format, m_range)]);
    const float c0[4] = {float(m_planeDesc[0].width), float(m_planeDesc[0].height), 0, 0};
    d->set_pixel_shader_constant_f(0, c0, 1);
    d->set_fvf(kFvfTex1);
    hr = GuardedDrawQuad9(d, v, sizeof v[0], &fault);
  } else {
    const bool nv12 = format == kRenderNv12;
    // The edge-directed 2x luma: I420 and YV12 shown larger, up to 960 x 540 source pixels.
    bool upscale = false;
    if (mayUpscale && (format == kRenderI420 || format == kRenderYv12) && m_dcc && m_shaders[11] != nullptr &&
        m_dccTargets[2] != nullptr && m_frame.enhanceAllowed != 0) {
      const int verdict = m_monitor.GetVerdict();
      // Absolute values, since a mirrored part may have negative sides. A 640 x 360 source
      // (230400) shown at 1280 x 720 (921600) qualifies; a 1280 x 720 source is over the limit
      // however large it is shown.
      const int64_t area = std::llabs(int64_t(srcPart.width) * srcPart.height);
      const int64_t target = int64_t(dst.right - dst.left) * (dst.bottom - dst.top);
      upscale = (verdict == -1 || verdict == 1) && area < target && area <= 518400;
    }
    if (upscale) {
      m_monitor.SelectShader(&m_shaders[11]);
      // The passes run again just after the luma or its targets changed, so drawing an unchanged
      // frame reuses the result. After a failure the flag stays set and the next draw tries again.
      if (m_recompute && !RunUpscalePasses(std::abs(srcPart.width), std::abs(srcPart.height))) return false;
      m_recompute = 0;
    }
    const RECT chroma = format == kRenderI444 ? src : RECT{src.left / 2, src.top / 2, src.right / 2, src.bottom / 2};
    float t[3][4][2];
    ComputeQuadTexCoords(src, rotation, fv, fh, float(m_planeDesc[0].width), float(m_planeDesc[0].height), t[0]);
    for (int p = 1; p < (nv12 ? 2 : 3); ++p)
      ComputeQuadTexCoords(chroma, rotation, fv, fh, float(m_planeDesc[p].width), float(m_planeDesc[p].height), t[p]);
    for (uint32_t s = 0; s < (nv12 ? 2u : 3u); ++s) d->set_texture(s, m_planes[s]), linear(s, gpu::d3dtexf_linear);
    // The doubled luma replaces plane 0 with the same coordinates. They are fractions of the
    // texture's size, and both textures cover the same picture area.
    if (upscale) d->set_texture(0, m_dccTargets[2]);
    d->set_pixel_shader(m_shaders[RenderShaderIndex(format, m_range)]);
    if (nv12) {
      TexVertex<2> v[4];
      for (int i = 0; i < 4; ++i)
        std::memcpy(v[i].pos, pos[i], 16), std::memcpy(v[i].tex[0], t[0][i], 8), std::memcpy(v[i].tex[1], t[1][i], 8);
      d->set_fvf(kFvfTex2);
      hr = GuardedDrawQuad9(d, v, sizeof v[0], &fault);
    } else {
      TexVertex<3> v[4];
      for (int i = 0; i < 4; ++i)
        for (int p = 0; p < 3; ++p) std::memcpy(v[i].pos, pos[i], 16), std::memcpy(v[i].tex[p], t[p][i], 8);
      d->set_fvf(kFvfTex3);
      hr = GuardedDrawQuad9(d, v, sizeof v[0], &fault);
    }
  }
  d->set_pixel_shader(nullptr);
  // Stages 1 and 2 are emptied so that the following single-texture draws don't carry the chroma
  // planes along.
  for (uint32_t s = 1; s < 3; ++s) d->set_texture(s, nullptr);
  return !fault && gpu::succeeded(hr);
}

bool CRenderObject_Direct3D9::FillView(gpu::d3d9_surface* target) {
  RECT r;
  RectToWinRect(&m_view, &r);
  const gpu::rect area{r.left, r.top, r.right, r.bottom};
  const uint32_t bg = m_backgroundColor;
  // The background has red in its lowest byte and Direct3D wants it third, so red and blue change
  // places: 0x112233 becomes 0xFF332211.
  const uint32_t colour = 0xFF000000u | (bg & 0xFF) << 16 | (bg & 0xFF00) | ((bg >> 16) & 0xFF);
  return gpu::succeeded(m_device->color_fill(target, &area, colour));
}

bool CRenderObject_Direct3D9::DrawOverlays() {
  for (auto& [key, overlay] : m_overlays) {
    auto* r = static_cast<TextureRecord*>(overlay.resource);
    // Overlays with this anchor bit set are left out, as are those without a texture.
    if ((overlay.anchors & 0x10) != 0 || r == nullptr) continue;
    PelamRect place = PlaceOverlay(m_view, overlay);
    RECT dst;
    RectToWinRect(&place, &dst);
    // The source is the bitmap's own size; the texture size passed below turns it into
    // coordinates, so unused texture area isn't shown.
    const RECT src{0, 0, r->width, r->height};
    gpu::d3d9_pixel_shader* shader = m_shadersReady ? m_shaders[kPsModulate] : nullptr;
    if (!DrawTextureQuad(r->texture, dst, src, float(r->desc.width), float(r->desc.height), -1, true, overlay.alpha,
                         shader, nullptr, false))
      return false;
  }
  return true;
}

bool CRenderObject_Direct3D9::DrawPointer(const int* cursorSpace) {
  // Draws into the frame-sized target before scaling, so the pointer is scaled and rotated with
  // the picture. With no cursor, no cursor space or an empty placement it succeeds without
  // drawing.
  if (m_cursor == nullptr || cursorSpace == nullptr) return true;
  auto* r = static_cast<TextureRecord*>(m_cursor->resource);
  if (r == nullptr) return true;
  PelamRect p = PlacePointer(m_cursor->position, m_frame.cropWidth, m_frame.cropHeight, cursorSpace);
  if (p.width == 0 || p.height == 0) return true;
  // Moves the pointer from crop coordinates to where the crop sits in the texture.
  p.x += m_shown.x, p.y += m_shown.y;
  RECT dst;
  RectToWinRect(&p, &dst);
  const RECT src{0, 0, r->width, r->height};
  return DrawTextureQuad(r->texture, dst, src, float(r->desc.width), float(r->desc.height), -1, true, 255,
                         m_shadersReady ? m_shaders[kPsModulate] : nullptr, nullptr, false);
}

bool CRenderObject_Direct3D9::ComposeFrame(gpu::d3d9_surface* backBuffer, int mode, int rotation,
                                           const int* cursorSpace) {
  // Mode 1 paints background and overlays, other modes the frame. A colour fill needs no scene, so
  // without overlays no scene is opened.
  if (mode == 1 && m_overlays.empty()) return FillView(backBuffer);
  gpu::d3d9_device* d = m_device;
  if (gpu::failed(d->begin_scene())) return false;
  bool ok = true;
  if (mode == 1) {
    ok = gpu::succeeded(d->set_render_target(0, backBuffer)) && FillView(backBuffer) && DrawOverlays();
  } else {
    // The frame's source part and where it goes in the view.
    const PelamRect source{m_shown.x, m_shown.y, m_frame.cropWidth, m_frame.cropHeight};
    PelamRect part, dest;
    LayoutRotated(rotation, source, m_view, &part, &dest);
    // The background fill is skipped when the frame hides the whole view. Otherwise the bars
    // beside it would show undefined pixels.
    const bool covers = dest.x <= m_view.x && dest.y <= m_view.y && dest.x + dest.width >= m_view.x + m_view.width &&
                        dest.y + dest.height >= m_view.y + m_view.height;
    RECT dst;
    RectToWinRect(&dest, &dst);
    if (m_rt != nullptr) {
      if (!m_shadersReady) {
        const gpu::rect whole{0, 0, int(m_plainDesc.width), int(m_plainDesc.height)};
        // The stretch keeps the size and serves to convert the surface's format to the target's.
        ok = gpu::succeeded(d->stretch_rect(m_plain, &whole, m_rtSurface, &whole, gpu::d3dtexf_point));
      } else {
        ok = gpu::succeeded(d->set_render_target(0, m_rtSurface));
        const PelamRect all{0, 0, m_texSize[0], m_texSize[1]};
        RECT full;
        RectToWinRect(&all, &full);
        // The entire texture is converted one to one, with no rotation, because the second draw
        // below scales and rotates. The upscale is barred here.
        ok = ok && DrawFrameQuad(full, all, 0, false);
      }
      // The target is set again for the pointer, since on the plain surface route nothing has
      // selected it yet.
      ok = ok && gpu::succeeded(d->set_render_target(0, m_rtSurface)) && DrawPointer(cursorSpace);
      ok = ok && gpu::succeeded(d->set_render_target(0, backBuffer)) && (covers || FillView(backBuffer));
      if (ok && dest.width != 0 && dest.height != 0) {
        RECT src;
        RectToWinRect(&part, &src);
        float m = 0;
        {
          const float sw = float(std::abs(part.width)), sh = float(std::abs(part.height));
          float dw = float(std::abs(dest.width)), dh = float(std::abs(dest.height));
          if (rotation & 1) std::swap(dw, dh);
          // Source pixels per destination pixel, on the axis that shrinks less. 1920 x 1080 shown
          // at 960 x 540 gives 2, which qualifies for the cubic shader; 640 x 360 shown at 1280 x
          // 720 gives 0.5 and takes the plain copy. Quarter turns swap the destination's sides
          // first.
          m = std::min(sw / dw, sh / dh);
        }
        const int verdict = m_monitor.GetVerdict();
        const bool cubic = m_shaders[kPsCubic] != nullptr && m_enhancedScaling == 1 && (verdict == -1 || verdict == 1) &&
                           m > 1.0f && m < 4.0f;
        gpu::d3d9_pixel_shader* shader = m_shadersReady ? m_shaders[cubic ? kPsCubic : kPsCopy] : nullptr;
        const float c0[4] = {float(std::abs(part.width)), float(std::abs(part.height)), float(std::abs(dest.width)),
                             float(std::abs(dest.height))};
        ok = DrawTextureQuad(m_rt, dst, src, float(m_rtDesc.width), float(m_rtDesc.height), rotation, false, 255,
                             shader, cubic ? c0 : nullptr, cubic);
        if (cubic) ++m_cubicDraws;
        if (m_shadersReady) m_monitor.SelectShader(&m_shaders[cubic ? kPsCubic : kPsCopy]);
      }
    } else {
      ok = gpu::succeeded(d->set_render_target(0, backBuffer)) && (covers || FillView(backBuffer));
      if (ok && dest.width != 0 && dest.height != 0) ok = DrawFrameQuad(dst, part, rotation, true);
    }
    // Overlays come last and in view coordinates, so they lie over the frame and aren't scaled
    // with it.
    ok = ok && DrawOverlays();
  }
  // The scene is closed after a failed draw as well, because the device would refuse the next
  // begin_scene otherwise.
  const bool ended = gpu::succeeded(d->end_scene());
  return ok && ended;
}

// ---- the frame cycle ----

int CRenderObject_Direct3D9::Draw(const RenderFrameDesc* frame, const PelamRect* changed, int changedCount,
                                  const int* cursorSpace) {
  // Draws one frame. Returns 1 if it was shown or put off, and 0 on failure. The descriptor is
  // kept because composing reads the crop and enhanceAllowed from it.
  m_frame = *frame;
  const PelamRect bounds{0, 0, frame->cropWidth, frame->cropHeight};
  m_dirty.SetBounds(&bounds);
  // Changes are collected before the early returns below, so a frame that can't be drawn now
  // leaves its rectangles for the next one.
  if (changed != nullptr && changedCount > 0) m_dirty.AddRects(changed, changedCount);
  if (m_view.width == 0 || m_view.height == 0) return 1;
  // A second attempt follows when PresentFrame returns 1. AcquireBackBuffer then has its chance to
  // recover the device.
  for (int attempt = 0; attempt < 2; ++attempt) {
    m_monitor.BeginFrame();
    gpu::d3d9_surface* backBuffer = nullptr;
    const int state = AcquireBackBuffer(&backBuffer);
    if (state == 1) return 1;
    if (state == 2) return 0;
    // Gives the back buffer back at the end of each attempt. The next attempt may reset the
    // device, which fails while a reference to its back buffer is held.
    Held<gpu::d3d9_surface> held;
    held.p = backBuffer;
    bool ok = false;
    int presented = 2;
    // An early return or a fault leaves ok false, and the code after the guard sorts out what that
    // means.
    GuardCall([&] {
      if (!PrepareOverlays() || !PreparePointer()) return;
      const int fresh = PrepareFrame(frame);
      if (fresh < 0) return;
      if (fresh == 1) {
        // New textures hold no picture, so the collected rectangles don't matter and the full crop
        // is sent.
        if (!Upload(frame, &bounds, 1)) return;
      } else {
        int count = 0;
        RECT bounding;
        const PelamRect* rects = m_dirty.TakeRects(&count, &bounding);
        if (rects != nullptr && count > 0 && !Upload(frame, rects, count)) return;
      }
      // Cleared after the upload has succeeded; until then the rectangles are kept for another
      // try.
      m_dirty.Clear();
      if (!ComposeFrame(backBuffer, 0, frame->rotation, cursorSpace)) return;
      presented = PresentFrame();
      ok = presented != 2;
    });
    // A failure counts as an error unless presenting didn't happen or failed and the device turns
    // out to be lost. In that case 1 is returned and a later draw recovers.
    if (!ok) return presented != 2 || !NoteDeviceLoss() ? 0 : 1;
    // The monitor closes its measurement just for frames that were presented, not for those about
    // to be retried.
    if (presented == 0) m_monitor.EndFrame();
    if (presented != 1) return 1;
  }
  return 1;
}

// Repaints without a frame, using the same retry and result codes as Draw. The pointer isn't
// drawn, and the collected rectangles are left for the next Draw.
int CRenderObject_Direct3D9::Redraw() {
  for (int attempt = 0; attempt < 2; ++attempt) {
    gpu::d3d9_surface* backBuffer = nullptr;
    const int state = AcquireBackBuffer(&backBuffer);
    if (state == 1) return 1;
    if (state == 2) return 0;
    Held<gpu::d3d9_surface> held;
    held.p = backBuffer;
    int presented = 2;
    GuardCall([&] {
      if (!PrepareOverlays() || !ComposeFrame(backBuffer, 1, 0, nullptr)) return;
      presented = PresentFrame();
    });
    if (presented == 2) return NoteDeviceLoss() ? 1 : 0;
    if (presented == 0) return 1;
  }
  return 1;
}

// ---- the 9Ex object ----

CRenderObject_Direct3D9Ex::CRenderObject_Direct3D9Ex(HWND window, IRenderPictureConverter* converter, int mipmap,
                                                     int customBlit, int dcc)
    : CRenderObject_Direct3D9(window, converter, mipmap, customBlit, dcc) {}

// Teardown has to run here: once the base destructor is entered, virtual calls reach the base
// versions and the Ex references would be left over. The base destructor's own Teardown then finds
// the device and library pointers already null.
CRenderObject_Direct3D9Ex::~CRenderObject_Direct3D9Ex() { Teardown(); }

int CRenderObject_Direct3D9Ex::CreateDirect3D() {
  m_library = CModuleManager::Instance().AcquireD3D9();
  if (m_library == nullptr) return 0;
  auto create = reinterpret_cast<Create9ExFn>(m_library->Direct3DCreate9Ex);
  // Without this entry point in the library the Ex object can't be made, and Init reports 0.
  if (create == nullptr) return 0;
  void* made = nullptr;
  int32_t hr = gpu::e_fail;
  if (!GuardCall([&] { hr = create(gpu::d3d_sdk_version, &made); }) || gpu::failed(hr) || made == nullptr) return 0;
  m_d3dEx = static_cast<gpu::direct3d9ex*>(made);
  // m_d3d and m_d3dEx point at one object and each is released on its own, so it needs a second
  // reference.
  m_d3dEx->add_ref();
  m_d3d = m_d3dEx;
  return 1;
}

void CRenderObject_Direct3D9Ex::ReleaseDirect3D() {
  // Drops the Ex reference first; the base then drops the other one and the library, which must
  // outlive both.
  SafeRelease(&m_d3dEx);
  CRenderObject_Direct3D9::ReleaseDirect3D();
}

void CRenderObject_Direct3D9Ex::DestroyDevice() {
  CRenderObject_Direct3D9::DestroyDevice();
  // The base has released m_device, and this gives up the second reference that
  // CreateDeviceOnMonitor took.
  SafeRelease(&m_deviceEx);
  m_checkState = 0;
}

gpu::hresult CRenderObject_Direct3D9Ex::CreateDeviceOnMonitor(uintptr_t monitor, int width, int height) {
  const uint32_t adapter = AdapterOfMonitor(monitor);
  gpu::d3d9_adapter_identifier id;
  if (gpu::succeeded(m_d3dEx->get_adapter_identifier(adapter, 0, &id)) && IsBasicRenderDriverName(id.description))
    return gpu::e_fail;
  gpu::d3d9_display_mode_ex mode;
  // The structure's size in bytes, six 32-bit fields, which Direct3D checks before filling it in.
  mode.size = 24;
  gpu::hresult hr = m_d3dEx->get_adapter_display_mode_ex(adapter, &mode, nullptr);
  if (gpu::failed(hr)) return hr;
  const uint32_t flags = DeviceCreateFlags(m_d3dEx, adapter);
  m_params = WindowedPresentParams(width, height, mode.format, m_window,
                                   gpu::d3dpresentflag_video);
  int fault = 0;
  hr = GuardedCreateDeviceEx9(m_d3dEx, adapter, flags, &m_params, &m_deviceEx, &fault);
  if (fault) return gpu::e_fail;
  if (gpu::failed(hr)) return hr;
  // Shared by m_device, through which the base class draws, and m_deviceEx, so each gets its own
  // reference.
  m_deviceEx->add_ref();
  m_device = m_deviceEx;
  m_deviceMonitor = monitor;
  hr = FinishDevice(adapter);
  m_checkState = 0;
  return hr;
}

// Follows the same steps as the base version with the Ex calls, but the frame's textures need not
// be released beforehand.
gpu::hresult CRenderObject_Direct3D9Ex::ResetDeviceSize(int width, int height) {
  const uint32_t adapter = AdapterOfMonitor(m_deviceMonitor);
  gpu::d3d9_display_mode_ex mode;
  mode.size = 24;
  gpu::hresult hr = m_d3dEx->get_adapter_display_mode_ex(adapter, &mode, nullptr);
  if (gpu::failed(hr)) return hr;
  const bool changed = mode.format != m_params.back_buffer_format;
  m_params.back_buffer_format = mode.format;
  m_params.back_buffer_width = uint32_t(width);
  m_params.back_buffer_height = uint32_t(height);
  int fault = 0;
  hr = GuardedResetEx9(m_deviceEx, &m_params, &fault);
  if (fault) return gpu::e_fail;
  if (gpu::succeeded(hr) && changed) return CheckFormats(adapter);
  return hr;
}

// Same results as the base version. It starts out assuming that a new device is needed and steps
// down to a reset or to ready when the present device allows it.
int CRenderObject_Direct3D9Ex::AcquireBackBuffer(gpu::d3d9_surface** out) {
  const uintptr_t monitor = ViewMonitor();
  if (monitor == 0) return 1;
  enum { kRecreate, kReset, kReady } step = kRecreate;
  if (m_deviceEx != nullptr && m_deviceMonitor == monitor) {
    bool goOn = true;
    // The device state is queried just after a present or NoteDeviceLoss has reported trouble, so
    // normal frames don't pay for it.
    if (m_checkState) {
      const gpu::hresult hr = m_deviceEx->check_device_state(m_window);
      if (hr == gpu::d3derr_devicelost || hr == gpu::d3derr_devicehung) {
        // step is still kRecreate here, so a lost or hung device is replaced rather than reset.
        goOn = false;
      } else if (gpu::failed(hr)) {
        return 2;
      } else if (hr == gpu::s_present_occluded) {
        return 1;
      } else if (hr == gpu::s_present_mode_changed) {
        step = kReset, goOn = false;
      } else if (hr == gpu::s_ok) {
        m_checkState = 0;
      }
    }
    if (goOn) {
      step = int(m_params.back_buffer_width) == m_view.width && int(m_params.back_buffer_height) == m_view.height
                 ? kReady
                 : kReset;
    }
  }
  if (step != kReady) {
    if (!IsWindowThread9()) {
      if (out != nullptr) InvalidateIfVisible();
      return 1;
    }
    gpu::hresult hr;
    if (step == kRecreate) {
      ReleaseAllDeviceObjects();
      hr = CreateDeviceOnMonitor(monitor, m_view.width, m_view.height);
    } else {
      // Unlike the base class, frame resources are kept, since an Ex reset doesn't require
      // default-pool textures to be released.
      hr = ResetDeviceSize(m_view.width, m_view.height);
    }
    if (gpu::failed(hr)) return 2;
    m_checkState = 0;
  }
  if (out == nullptr) return 0;
  gpu::d3d9_surface* bb = nullptr;
  const gpu::hresult hr = m_deviceEx->get_back_buffer(0, 0, 0, &bb);
  if (gpu::succeeded(hr) && bb != nullptr) {
    *out = bb;
    return 0;
  }
  SafeRelease(&bb);
  return 2;
}

// The Ex counterpart looks for a lost or hung device. Setting m_checkState makes the next
// AcquireBackBuffer query the state and rebuild.
bool CRenderObject_Direct3D9Ex::NoteDeviceLoss() {
  if (m_deviceEx == nullptr) return false;
  gpu::hresult hr = gpu::e_fail;
  if (!GuardCall([&] { hr = m_deviceEx->check_device_state(m_window); })) return false;
  if (hr != gpu::d3derr_devicelost && hr != gpu::d3derr_devicehung) return false;
  m_checkState = 1;
  return true;
}

int CRenderObject_Direct3D9Ex::PresentFrame() {
  RECT r;
  RectToWinRect(&m_view, &r);
  const gpu::rect src{r.left, r.top, r.right, r.bottom};
  int fault = 0;
  const gpu::hresult hr =
      GuardedCall(&fault, [&] { return m_deviceEx->present_ex(&src, nullptr, 0, nullptr, 0); });
  if (fault) return 2;
  // Mode change and occlusion are success codes, so they have to be caught before the general test
  // below would take them for a shown frame.
  if (hr == gpu::d3derr_devicelost || hr == gpu::d3derr_devicehung || hr == gpu::s_present_mode_changed ||
      hr == gpu::s_present_occluded) {
    m_checkState = 1;
    return IsWindowThread9() ? 1 : 0;
  }
  return gpu::failed(hr) ? 2 : 0;
}

int CRenderObject_Direct3D9Ex::CreateTextureFromPixels(int width, int height, FillCallback fill, const void* context,
                                                       int stride, int hasAlpha, gpu::d3d9_texture** out,
                                                       gpu::surface_desc* outDesc) {
  // Ex devices have no managed pool, so the texture lives in the default pool and is filled by a
  // transfer from system memory. As in the base version, *out is written just on success.
  const int wanted[2] = {width, height};
  int size[2];
  FitTextureSize(wanted, size, m_caps.texture_caps, false);
  const uint32_t format = hasAlpha ? gpu::d3dfmt_a8r8g8b8 : gpu::d3dfmt_x8r8g8b8;
  gpu::d3d9_texture* final = nullptr;
  gpu::d3d9_texture* sys = nullptr;
  // Releases whichever of the two textures exist, so each error exit can use it at whatever point
  // it is reached.
  auto fail = [&] {
    SafeRelease(&sys);
    SafeRelease(&final);
    return 0;
  };
  int fault = 0;
  gpu::hresult hr = GuardedCreateTexture9(m_device, uint32_t(size[0]), uint32_t(size[1]), 1, 0, format,
                                          gpu::d3dpool_default, &final, &fault);
  if (fault || gpu::failed(hr) || final == nullptr) return fail();
  // When the texture size equals the picture's, the caller's pixels are wrapped instead of copied
  // and fill isn't called. That relies on rows packed at width * 4 bytes, which is what both
  // callers pass, and on the pixels staying in place until sys is released below.
  if (size[0] == width && size[1] == height && stride > 0) {
    if (!GuardCall([&] {
          hr = m_deviceEx->create_texture_on_user_memory(uint32_t(width), uint32_t(height), format,
                                                          const_cast<void*>(context), &sys);
        }) ||
        gpu::failed(hr) || sys == nullptr)
      return fail();
  } else {
    // The texture is of another size than the picture, so a system memory texture is filled
    // through the callback with its own pitch.
    hr = GuardedCreateTexture9(m_device, uint32_t(size[0]), uint32_t(size[1]), 1, 0, format, gpu::d3dpool_systemmem,
                               &sys, &fault);
    if (fault || gpu::failed(hr) || sys == nullptr) return fail();
    gpu::locked_rect locked;
    hr = GuardedLockTexture9(sys, &locked, 0, &fault);
    if (fault || gpu::failed(hr)) return fail();
    int copyFault = 0;
    fill(width, height, static_cast<const uint8_t*>(context), stride, static_cast<uint8_t*>(locked.bits),
         locked.pitch, &copyFault);
    GuardedUnlockTexture9(sys, &fault);
    if (copyFault || fault) return fail();
  }
  hr = GuardedUpdateTexture9(m_device, sys, final, &fault);
  if (fault || gpu::failed(hr)) return fail();
  hr = GuardedGetLevelDesc9(final, outDesc, &fault);
  if (fault || gpu::failed(hr)) return fail();
  // The pixels are in final now, and the caller may free its buffer after this returns.
  SafeRelease(&sys);
  *out = final;
  return 1;
}

}  // namespace Pelam
