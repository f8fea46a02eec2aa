// The Direct3D 11 drawing back end: one swap chain, device and pipeline per window, the pictures
// that upload every pixel layout into textures and draw them as one quad each, the edge-directed
// 2x upscaler (three pixel-shader passes or one compute dispatch), the mipmapped and cubic
// down-scaling intermediates, and pictures over textures a hardware decoder shares.
//
// Drawing calls report no errors: a failure or a fault in a guarded call marks the context lost
// for good, which EndDraw and GetDeviceState report.
#pragma once

#include <cstdint>

#include "media/render/draw_interfaces.h"
#include "media/render/draw_permissions.h"
#include "media/render/shader_monitor.h"
#include "platform/gpu/gpu.h"
#include "platform/win/win.h"

namespace Pelam {

struct CD3D11Lib;
struct CDxgiLib;

// One quad: what the pictures hand to the context.
struct D3d11DrawRecord {
  plat::gpu::d3d11_buffer* vertexBuffer = nullptr;
  plat::gpu::d3d11_buffer* pictureBuffer = nullptr;
  plat::gpu::d3d11_buffer* canvasBuffer = nullptr;
  uint32_t samplerSlot = 0;
  plat::gpu::d3d11_sampler_state* sampler = nullptr;
  plat::gpu::d3d11_blend_state* blend = nullptr;
  plat::gpu::d3d11_shader* pixelShader = nullptr;
  uint32_t viewCount = 0;
  plat::gpu::d3d11_view* views[3] = {nullptr, nullptr, nullptr};
  plat::gpu::d3d11_view* target = nullptr;
};

class CDrawCtx_D3d11 final : public CTqnUnknown, public IDrawContext, public IDrawContextD3d11, public IDrawContextAccel {
 public:
  static HRESULT Create(plat::win::hwnd window, const PelamRect* rect, bool vsync, IDrawContext** out);

  HRESULT QueryInterface(REFIID iid, void** ppv) override;
  PELAM_DECLARE_TQN_UNKNOWN()

  // IDrawContext
  HRESULT Resize(const PelamRect* rect) override;
  HRESULT CreatePicture(int layout, int colorRange, const uint32_t size[2], const PelamRect* crop, int streaming,
                        int processing, IDrawPicture** out) override;
  void FillColor(const PelamRect* rect, const PelamColor* color) override;
  void SetClip(const PelamRect* rect) override;
  int BeginDraw() override;
  HRESULT EndDraw() override;
  // IDrawContextD3d11
  int GetDeviceState(int* state) override;
  int Recreate() override;
  // IDrawContextAccel
  HRESULT GetAdapterLuid(int* high, uint32_t* low) override;
  HRESULT CreateAccelPicture(int layout, int colorRange, const uint32_t size[2], const PelamRect* crop, int ignored,
                             IDrawPicture** out) override;

  // For the pictures.
  bool IsLost() const { return m_lost != 0; }
  void SetLost() { m_lost = 1; }
  plat::gpu::d3d11_device* Device() const { return m_device; }
  plat::gpu::d3d11_device_context* Context() const { return m_context; }
  plat::gpu::d3d11_view* BackBufferView() const { return m_backBufferView; }
  plat::gpu::d3d11_buffer* CanvasBuffer() const { return m_canvasBuffer; }
  plat::gpu::d3d11_sampler_state* LinearSampler() const { return m_linearSampler; }
  plat::gpu::d3d11_sampler_state* PointSampler() const { return m_pointSampler; }
  plat::gpu::d3d11_blend_state* BlendState() const { return m_blend; }
  plat::gpu::d3d11_shader* MainVertexShader() const { return m_mainVS; }
  plat::gpu::d3d11_shader* PassVertexShader() const { return m_passVS; }
  // Pixel shader 1-13 of the table; the compute upscaler (null when it could not be made).
  plat::gpu::d3d11_shader* PixelShader(int index) const;
  plat::gpu::d3d11_shader* ComputeShader() const { return m_computeShader; }
  CShaderMonitor& Monitor() { return m_monitor; }
  const DrawPermissions& Permissions() const { return m_permissions; }
  // Draws one quad (binds, draws, unbinds); false when a guarded binding faulted.
  bool RunDrawRecord(const D3d11DrawRecord& record);

  // For tests.
  bool OnDefaultAdapter() const { return m_onDefaultAdapter != 0; }
  int CheckNeeded() const { return m_checkNeeded; }

 private:
  CDrawCtx_D3d11(plat::win::hwnd window, const PelamRect& rect, bool vsync);
  ~CDrawCtx_D3d11() override;

  bool Initialise(uintptr_t monitor, int width, int height);
  bool InitialiseDevice(uintptr_t monitor, int width, int height);
  void ReleaseDeviceObjects();
  bool ResizeBackBuffer(int width, int height);
  bool PresentBackBuffer();
  // The monitor holding the drawing rectangle (0 when none and `orNull`).
  uintptr_t WindowMonitor(bool orNull) const;
  // 1 found, 0 not found, -1 the enumeration failed.
  int AdapterShowsMonitor(uintptr_t monitor) const;
  void DecidePermissions();

  DrawPermissions m_permissions;
  CDxgiLib* m_dxgiLib = nullptr;
  CD3D11Lib* m_d3d11Lib = nullptr;
  plat::gpu::dxgi_swap_chain* m_swapChain = nullptr;
  plat::gpu::d3d11_device* m_device = nullptr;
  plat::gpu::d3d11_device_context* m_context = nullptr;
  plat::gpu::d3d11_view* m_backBufferView = nullptr;
  plat::gpu::d3d11_rasterizer_state* m_rasterizer = nullptr;
  plat::gpu::d3d11_blend_state* m_blend = nullptr;
  uint8_t m_onDefaultAdapter = 0;
  plat::win::hwnd m_window;
  PelamRect m_rect;
  uint8_t m_vsync;
  plat::gpu::d3d11_shader* m_pixelShaders[13] = {};
  plat::gpu::d3d11_shader* m_computeShader = nullptr;
  plat::gpu::d3d11_sampler_state* m_linearSampler = nullptr;
  plat::gpu::d3d11_sampler_state* m_pointSampler = nullptr;
  plat::gpu::d3d11_shader* m_mainVS = nullptr;
  plat::gpu::d3d11_shader* m_passVS = nullptr;
  plat::gpu::d3d11_input_layout* m_inputLayout = nullptr;
  plat::gpu::d3d11_buffer* m_canvasBuffer = nullptr;
  int m_checkNeeded = 0;
  int m_lost = 0;
  CShaderMonitor m_monitor;
};

// The guarded device calls of the Direct3D 11 back end: the result is preset to E_FAIL and the
// fault flag to 0; a fault inside the call sets the flag and answers E_FAIL.
plat::gpu::hresult GuardedPresentDxgi(plat::gpu::dxgi_swap_chain* chain, uint32_t flags, int* fault);
void GuardedUpdateSubresource(plat::gpu::d3d11_device_context* context, plat::gpu::d3d11_buffer* resource,
                              const void* data, int* fault);

// Makes the picture class for a layout and a narrowed processing request.
HRESULT CreateD3d11Picture(CDrawCtx_D3d11* context, int layout, int colorRange, const uint32_t size[2],
                           const PelamRect* crop, int streaming, int processing, IDrawPicture** out);
HRESULT CreateD3d11AccelPicture(CDrawCtx_D3d11* context, int layout, int colorRange, const uint32_t size[2],
                                const PelamRect* crop, IDrawPicture** out);

// For tests: how often a WithDcc picture ran its upscaler (-1 for other pictures), and whether a
// Processing picture draws through the cubic blit (-1 for other pictures).
int D3d11UpscaleRunsForTesting(IDrawPicture* picture);
int D3d11UsesCubicForTesting(IDrawPicture* picture);

}  // namespace Pelam
