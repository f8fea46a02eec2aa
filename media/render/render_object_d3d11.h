// The Direct3D 11 render object: one device and swap chain of its own for a window's view, made
// lazily on the window's thread, the frame's dynamic textures, the optional mipmapped
// intermediate, cubic down-scaling blit and edge-directed 2x luma upscaler, overlays and the
// pointer as textured quads, presented with occlusion and device-removal handling.
#pragma once

#include <cstdint>

#include "media/render/render_object.h"
#include "media/render/shader_monitor.h"
#include "platform/gpu/gpu.h"

namespace Pelam {

struct CD3D11Lib;
struct CDxgiLib;

class CRenderObject_Direct3D11 final : public CRenderObjectBaseImp {
 public:
  CRenderObject_Direct3D11(HWND window, IRenderPictureConverter* converter, int mipmap, int cubicBlit, int upscale);
  ~CRenderObject_Direct3D11() override;

  // Takes the module bindings and the window's thread; 0 when Direct3D 11 is missing.
  int Init();
  // 0 ready, 1 nothing to do now, 2 failed.
  int PrepareDevice();

  int Draw(const RenderFrameDesc* frame, const PelamRect* changed, int changedCount, const int* cursorSpace) override;
  int Redraw() override;
  void ResetFrame() override;
  void SetEnhancedScaling(int enable) override { m_enhancedScaling = enable; }
  int SetViewRect(const PelamRect* view) override;
  int IsAccelerated() override { return 1; }
  void ReleaseOverlayResource(RenderOverlay* overlay) override;
  void ReleaseCursorResource(RenderCursor* cursor) override;

  // For tests.
  bool IsWindowThread() const;
  bool HasDevice() const { return m_device != nullptr; }
  int UpscaleRunsForTesting() const { return m_upscaleRuns; }
  int CubicDrawsForTesting() const { return m_cubicDraws; }
  void ShownPartForTesting(PelamRect* shown, int texture[2]) const {
    *shown = m_shown;
    texture[0] = m_texWidth, texture[1] = m_texHeight;
  }
  plat::gpu::d3d11_device* DeviceForTesting() const { return m_device; }
  CShaderMonitor& Monitor() { return m_monitor; }

 private:
  struct Quad;
  bool CreateDevice(uintptr_t monitor, int width, int height);
  bool ResizeSwapChain(int width, int height);
  void ReleaseDeviceObjects();
  void ReleaseFrameResources();
  // The frame's texture views and textures.
  void ReleaseTextureSet();
  // The upscaler's work textures, their views and its unordered-access view.
  void ReleaseUpscalerWork();
  bool MakeTextureSet(const RenderFrameDesc* frame, bool* fresh);
  bool MakeUpscaler();
  bool MakeIntermediate(bool needed);
  bool MakeFrameQuad(const RenderFrameDesc* frame);
  bool Upload(const RenderFrameDesc* frame);
  bool PrepareOverlays();
  bool PreparePointer(const int* cursorSpace);
  bool DrawFrame(const Quad& quad, plat::gpu::d3d11_buffer* canvas);
  bool RenderScene(bool withFrame);
  bool Present();
  bool DrawQuad(const Quad& quad, plat::gpu::d3d11_buffer* canvas, plat::gpu::d3d11_shader* shader,
                std::initializer_list<plat::gpu::d3d11_view*> views, uint32_t samplerSlot,
                plat::gpu::d3d11_sampler_state* sampler, plat::gpu::d3d11_blend_state* blend);

  CDxgiLib* m_dxgiLib = nullptr;
  CD3D11Lib* m_d3d11Lib = nullptr;
  plat::gpu::dxgi_swap_chain* m_swapChain = nullptr;
  plat::gpu::d3d11_device* m_device = nullptr;
  uintptr_t m_monitorHandle = 0;
  int m_chainWidth = 0;
  int m_chainHeight = 0;
  plat::gpu::d3d11_device_context* m_context = nullptr;
  plat::gpu::d3d11_view* m_backBufferView = nullptr;
  plat::gpu::d3d11_rasterizer_state* m_rasterizer = nullptr;
  plat::gpu::d3d11_blend_state* m_blend = nullptr;
  plat::gpu::d3d11_shader* m_pixelShaders[13] = {};
  plat::gpu::d3d11_shader* m_computeShader = nullptr;
  plat::gpu::d3d11_sampler_state* m_linearSampler = nullptr;
  plat::gpu::d3d11_sampler_state* m_pointSampler = nullptr;
  plat::gpu::d3d11_shader* m_mainVS = nullptr;
  plat::gpu::d3d11_shader* m_passVS = nullptr;
  plat::gpu::d3d11_input_layout* m_inputLayout = nullptr;
  plat::gpu::d3d11_buffer* m_canvasBuffer = nullptr;
  // The texture set of the current frame.
  int m_texFormat = -1;
  int m_texVideoRange = 0;
  PelamRect m_shown{0, 0, 0, 0};
  int m_texWidth = 0;
  int m_texHeight = 0;
  plat::gpu::d3d11_texture2d* m_textures[3] = {};
  plat::gpu::d3d11_view* m_views[3] = {};
  // The intermediate.
  plat::gpu::d3d11_texture2d* m_interTexture = nullptr;
  plat::gpu::d3d11_view* m_interView = nullptr;
  plat::gpu::d3d11_view* m_interTarget = nullptr;
  // The upscaler.
  int m_recompute = 1;
  plat::gpu::d3d11_buffer* m_upQuad = nullptr;
  plat::gpu::d3d11_buffer* m_upBuffers[3] = {};
  plat::gpu::d3d11_texture2d* m_work[3] = {};
  plat::gpu::d3d11_view* m_workViews[3] = {};
  plat::gpu::d3d11_view* m_workTargets[3] = {};
  plat::gpu::d3d11_view* m_workUav = nullptr;
  int m_upSize[2] = {0, 0};
  RenderFrameDesc m_frame{};
  plat::gpu::d3d11_buffer* m_cubicBuffer = nullptr;
  plat::gpu::d3d11_buffer* m_interQuad = nullptr;
  plat::gpu::d3d11_buffer* m_interPicture = nullptr;
  plat::gpu::d3d11_buffer* m_interCanvas = nullptr;
  uint32_t m_windowThread = 0;
  int m_occluded = 0;
  int m_mipmap;
  int m_cubicBlit;
  int m_upscale;
  int m_enhancedScaling = 0;
  CShaderMonitor m_monitor;
  int m_quadDst[4] = {0, 0, 0, 0};
  float m_quadTex[8] = {};
  plat::gpu::d3d11_buffer* m_frameQuad = nullptr;
  plat::gpu::d3d11_buffer* m_framePicture = nullptr;
  int m_upscaleRuns = 0;
  int m_cubicDraws = 0;
};

// The accelerated creation functions: Accel lets the edge-directed upscaler follow "dccupsample"
// (mipmap and cubic blit off), AccelEx the mipmapped intermediate and the cubic blit follow
// "mipmap" and "customblt" (upscaler off). Null for "method" "gdi", in a remote session, or when
// no accelerated object starts: the host then uses CreateRenderObjectGdi.
CRenderObject* CreateRenderObjectAccel(HWND window, IRenderPictureConverter* converter);
CRenderObject* CreateRenderObjectAccelEx(HWND window, IRenderPictureConverter* converter);

}  // namespace Pelam
