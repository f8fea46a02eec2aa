// The Direct3D 9 and 9Ex render objects: a windowed device of their own for a window's view,
// made, reset and re-made only on the window's thread; the frame's plane textures (pixel shaders)
// or an off-screen surface converted by StretchRect (no usable shaders), the intermediate with
// the pointer and the cubic blit, overlays and the pointer as textured quads, presentation and
// the recovery from lost, hung and occluded devices.
#pragma once

#include <cstdint>

#include "media/render/render_object.h"
#include "media/render/shader_monitor.h"
#include "platform/gpu/gpu.h"
#include "platform/module/module.h"

namespace Pelam {

struct CD3D9Lib;

class CRenderObject_Direct3D9 : public CRenderObjectBaseImp {
 public:
  // Writes `rows` rows of `width` pixels from the context (the source pixels) to dst.
  using FillCallback = void (*)(int width, int rows, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride,
                                int* fault);

  CRenderObject_Direct3D9(HWND window, IRenderPictureConverter* converter, int mipmap, int customBlit, int dcc);
  ~CRenderObject_Direct3D9() override;

  // The Direct3D object and the window's thread; 0 when Direct3D 9 (or 9Ex) is missing.
  int Init();

  int Draw(const RenderFrameDesc* frame, const PelamRect* changed, int changedCount, const int* cursorSpace) override;
  int Redraw() override;
  void ResetFrame() override;
  void SetEnhancedScaling(int enable) override { m_enhancedScaling = enable; }
  int SetViewRect(const PelamRect* view) override;
  int IsAccelerated() override { return 1; }
  int* GetSurfaceSize(int out[2]) override;
  void ReleaseOverlayResource(RenderOverlay* overlay) override;
  void ReleaseCursorResource(RenderCursor* cursor) override;

  // 0 ready (*out holds the back buffer when out is given), 1 nothing to draw now, 2 failed.
  virtual int AcquireBackBuffer(plat::gpu::d3d9_surface** out);
  // 0 presented, 1 device trouble on the window's thread (try again), 2 failed.
  virtual int PresentFrame();
  virtual plat::gpu::hresult CreateDeviceOnMonitor(uintptr_t monitor, int width, int height);
  virtual void DestroyDevice();
  virtual int CreateDirect3D();
  virtual void ReleaseDirect3D();
  virtual int CreateTextureFromPixels(int width, int height, FillCallback fill, const void* context, int stride,
                                      int hasAlpha, plat::gpu::d3d9_texture** out, plat::gpu::surface_desc* outDesc);

  bool IsWindowThread9() const;

  // For tests.
  plat::gpu::d3d9_device* DeviceForTesting() const { return m_device; }
  int ShadersReadyForTesting() const { return m_shadersReady; }
  uint32_t PlainSurfaceFormatForTesting() const { return m_plain != nullptr ? m_plainDesc.format : 0; }
  plat::gpu::d3d9_texture* PlaneTextureForTesting(int i) const { return m_planes[i]; }
  const plat::gpu::present_parameters& PresentParamsForTesting() const { return m_params; }
  int WholeUploadsForTesting() const { return m_wholeUploads; }
  int CubicDrawsForTesting() const { return m_cubicDraws; }
  int UpscaleRunsForTesting() const { return m_upscaleRuns; }
  int RenderTargetLevelsForTesting() const { return m_rtLevels; }
  CShaderMonitor& Monitor() { return m_monitor; }

 protected:
  void Teardown();
  void ReleaseAllDeviceObjects();
  void ReleaseFrameResources();
  virtual plat::gpu::hresult ResetDeviceSize(int width, int height);
  // After a failed frame step: true when the device says it is lost (the loss is then noted for
  // the window's thread to recover), so the frame counts as skipped rather than failed.
  virtual bool NoteDeviceLoss();
  // The monitor under the view (0: none).
  uintptr_t ViewMonitor() const;
  uint32_t AdapterOfMonitor(uintptr_t monitor) const;
  plat::gpu::hresult FinishDevice(uint32_t adapter);
  plat::gpu::hresult CheckFormats(uint32_t adapter);
  void InvalidateIfVisible();
  bool CompositionEnabled() const;

  plat::gpu::direct3d9* m_d3d = nullptr;
  plat::gpu::d3d9_device* m_device = nullptr;
  uintptr_t m_deviceMonitor = 0;
  plat::gpu::present_parameters m_params{};
  plat::gpu::d3d9_caps m_caps{};
  CD3D9Lib* m_library = nullptr;
  uint32_t m_windowThread = 0;
  int m_deviceLost = 0;

 private:
  struct TextureRecord;
  void CreateShaders();
  void ReleaseShaders();
  // 1 made anew, 0 kept, -1 failed.
  int PrepareFrame(const RenderFrameDesc* frame);
  bool EnsureRenderTarget(int w, int h);
  bool Upload(const RenderFrameDesc* frame, const PelamRect* rects, int count);
  bool UploadPlanes(const RenderFrameDesc* frame, const PelamRect* rects, int count, bool whole);
  bool PrepareOverlays();
  bool PreparePointer();
  bool ComposeFrame(plat::gpu::d3d9_surface* backBuffer, int mode, int rotation, const int* cursorSpace);
  bool DrawTextureQuad(plat::gpu::d3d9_texture* texture, const RECT& dst, const RECT& src, float texW, float texH,
                       int rotation, bool blended, uint32_t alpha, plat::gpu::d3d9_pixel_shader* shader,
                       const float* c0, bool point);
  bool DrawFrameQuad(const RECT& dst, const PelamRect& srcPart, int rotation, bool mayUpscale);
  // The three edge-directed passes into the upscaler's targets (only after new frame data).
  bool RunUpscalePasses(int w, int h);
  bool UpscalePass(plat::gpu::d3d9_texture* target, int shader, const float* constants, uint32_t count,
                   plat::gpu::d3d9_texture* stage0, plat::gpu::d3d9_texture* stage1, int outW, int outH, float u,
                   float v);
  bool DrawOverlays();
  bool DrawPointer(const int* cursorSpace);
  bool FillView(plat::gpu::d3d9_surface* target);

  plat::module::module_handle m_dwmapi = nullptr;
  void* m_dwmIsCompositionEnabled = nullptr;
  int m_mipmap;
  int m_customBlit;
  int m_dcc;
  int m_enhancedScaling = 0;
  CShaderMonitor m_monitor;
  RenderFrameDesc m_frame{};
  // The frame path.
  plat::gpu::d3d9_pixel_shader* m_shaders[14] = {};
  int m_shadersReady = 0;
  plat::gpu::d3d9_texture* m_rt = nullptr;
  plat::gpu::d3d9_surface* m_rtSurface = nullptr;
  plat::gpu::surface_desc m_rtDesc{};
  int m_rtLevels = 0;
  int m_layout = -1;
  int m_range = 0;
  PelamRect m_shown{0, 0, 0, 0};
  int m_aligned[2] = {0, 0};
  int m_texSize[2] = {0, 0};
  plat::gpu::d3d9_surface* m_plain = nullptr;
  plat::gpu::surface_desc m_plainDesc{};
  plat::gpu::d3d9_texture* m_planes[3] = {};
  plat::gpu::d3d9_texture* m_staging[3] = {};
  plat::gpu::surface_desc m_planeDesc[3] = {};
  plat::gpu::surface_desc m_stagingDesc[3] = {};
  // The upscaler: recompute after new data, targets A, B (w x h) and C (2w x 2h).
  int m_recompute = 1;
  plat::gpu::d3d9_texture* m_dccTargets[3] = {};
  plat::gpu::surface_desc m_dccDesc{};
  int m_upscaleRuns = 0;
  int m_wholeUploads = 0;
  int m_cubicDraws = 0;
};

class CRenderObject_Direct3D9Ex final : public CRenderObject_Direct3D9 {
 public:
  CRenderObject_Direct3D9Ex(HWND window, IRenderPictureConverter* converter, int mipmap, int customBlit, int dcc);
  ~CRenderObject_Direct3D9Ex() override;

  int AcquireBackBuffer(plat::gpu::d3d9_surface** out) override;
  int PresentFrame() override;
  plat::gpu::hresult CreateDeviceOnMonitor(uintptr_t monitor, int width, int height) override;
  void DestroyDevice() override;
  int CreateDirect3D() override;
  void ReleaseDirect3D() override;
  int CreateTextureFromPixels(int width, int height, FillCallback fill, const void* context, int stride, int hasAlpha,
                              plat::gpu::d3d9_texture** out, plat::gpu::surface_desc* outDesc) override;

  int CheckStateForTesting() const { return m_checkState; }

 protected:
  plat::gpu::hresult ResetDeviceSize(int width, int height) override;
  bool NoteDeviceLoss() override;

 private:
  plat::gpu::direct3d9ex* m_d3dEx = nullptr;
  plat::gpu::d3d9ex_device* m_deviceEx = nullptr;
  int m_checkState = 0;
};

}  // namespace Pelam
