// The Direct3D 9 and 9Ex drawing back ends: one device per window with its back buffer, the
// fourteen pixel shaders, the processing allow flags and the pictures that upload every pixel
// layout into textures and draw them as one pre-transformed quad each (with the 2x upscaler and
// the mipmapped and cubic two-pass variants).
//
// Drawing calls report no errors: a failure or a fault in a guarded call marks the context lost
// for good, which EndDraw (0x80000001) and GetDeviceState (4) report.
#pragma once

#include <cstdint>

#include "media/render/draw_interfaces.h"
#include "media/render/draw_permissions.h"
#include "media/render/shader_monitor.h"
#include "platform/gpu/gpu.h"
#include "platform/win/win.h"

namespace Pelam {

struct CD3D9Lib;

// One texture stage of a draw with its sampler states (state, value pairs).
struct D3d9TextureBinding {
  uint32_t stage = 0;
  plat::gpu::d3d9_texture* texture = nullptr;
  uint32_t samplerStateCount = 0;
  const uint32_t (*samplerStates)[2] = nullptr;
};

// One draw, built by the pictures and run by RunDrawRecord.
struct D3d9DrawRecord {
  plat::gpu::d3d9_vertex_buffer* vertexBuffer = nullptr;
  uint32_t offset = 0;
  uint32_t stride = 0;
  uint32_t fvf = 0;
  plat::gpu::d3d9_pixel_shader* pixelShader = nullptr;
  uint32_t textureCount = 0;
  const D3d9TextureBinding* textures = nullptr;
  uint32_t renderStateCount = 0;
  const uint32_t (*renderStates)[2] = nullptr;
  uint32_t primitiveType = plat::gpu::d3dpt_trianglestrip;
  uint32_t startVertex = 0;
  uint32_t primitiveCount = 2;
};

class CDrawCtx_D3d9 : public CTqnUnknown, public IDrawContext, public IDrawContextD3d9 {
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
  // IDrawContextD3d9
  void IsEx(int* isEx) override;
  int GetDeviceState(int* state) override;
  int Recreate() override;
  int ResetDevice() override;

  // The context's own steps, replaced by the 9Ex form.
  virtual bool CreateDevice(uintptr_t monitor, const int size[2]);
  virtual bool ResetBackBuffer(const int size[2]);
  virtual bool PresentBackBuffer();
  virtual int CheckDevice();

  // For the pictures.
  bool RunDrawRecord(const D3d9DrawRecord* record);
  int GrantProcessing(int request) const;
  bool IsLost() const { return m_lost != 0; }
  void SetLost() { m_lost = 1; }
  bool IsExContext() const { return m_isEx; }
  plat::gpu::d3d9_device* Device() const { return m_device; }
  const plat::gpu::d3d9_caps& Caps() const { return m_caps; }
  uint32_t BackBufferFormat() const { return m_presentParams.back_buffer_format; }
  // Shader 0-13 of the table (10-13 null below pixel shader 3.0).
  plat::gpu::d3d9_pixel_shader* Shader(int index) const;
  CShaderMonitor& Monitor() { return m_monitor; }

  // For tests.
  int CheckNeeded() const { return m_checkNeeded; }
  DrawPermissions Permissions() const { return DrawPermissions{m_dccAllowed, m_mipmapAllowed, m_cubicBlitAllowed}; }

 protected:
  CDrawCtx_D3d9(plat::win::hwnd window, const PelamRect& rect, bool vsync);
  ~CDrawCtx_D3d9() override;
  // The whole back buffer and where it goes on the window, for a present.
  void PresentRects(plat::gpu::rect* src, plat::gpu::rect* dst) const;
  // What CheckDevice settles without asking the device (lost, off every monitor, on another
  // adapter's monitor, nothing to check); -1 when the device must be asked.
  int CheckWithoutDevice();

  template <class T>
  static HRESULT CreateAs(plat::win::hwnd window, const PelamRect* rect, bool vsync, IDrawContext** out);
  bool Initialize();
  // Direct3DCreate9 (the 9Ex form: Direct3DCreate9Ex).
  virtual bool CreateD3d();
  // The device of the 9Ex form; the plain one makes it with CreateDevice.
  virtual bool MakeDevice(uint32_t adapter, uint32_t flags);
  virtual void Cleanup();
  bool OpenDevice();
  void ReleaseDevice();
  bool IsAdapterUsable(uint32_t adapter);
  bool CheckTextureFormats();
  bool CreateShaders();
  void ReadRenderSettings();
  // The monitor holding the drawing rectangle (0 when none and `orNull`).
  uintptr_t WindowMonitor(bool orNull) const;
  uintptr_t AdapterMonitor() const;

  uint8_t m_dccAllowed = 0;
  uint8_t m_mipmapAllowed = 0;
  uint8_t m_cubicBlitAllowed = 0;
  CD3D9Lib* m_library = nullptr;
  plat::gpu::direct3d9* m_d3d = nullptr;
  plat::win::hwnd m_window;
  PelamRect m_rect;
  uint8_t m_vsync;
  plat::gpu::d3d9_device* m_device = nullptr;
  plat::gpu::present_parameters m_presentParams;
  plat::gpu::d3d9_caps m_caps;
  plat::gpu::d3d9_pixel_shader* m_shaders[14] = {};
  int m_checkNeeded = 0;
  int m_lost = 0;
  CShaderMonitor m_monitor;
  bool m_isEx = false;
};

class CDrawCtx_D3d9Ex final : public CDrawCtx_D3d9 {
 public:
  static HRESULT Create(plat::win::hwnd window, const PelamRect* rect, bool vsync, IDrawContext** out);

  bool ResetBackBuffer(const int size[2]) override;
  bool PresentBackBuffer() override;
  int CheckDevice() override;

 private:
  friend class CDrawCtx_D3d9;
  CDrawCtx_D3d9Ex(plat::win::hwnd window, const PelamRect& rect, bool vsync);
  ~CDrawCtx_D3d9Ex() override;
  bool CreateD3d() override;
  bool MakeDevice(uint32_t adapter, uint32_t flags) override;
  void Cleanup() override;

  plat::gpu::direct3d9ex* m_d3dEx = nullptr;
  plat::gpu::d3d9ex_device* m_deviceEx = nullptr;
};

// The guarded device calls of the Direct3D 9 back ends: the result is preset to E_FAIL and the
// fault flag to 0; a fault inside the call sets the flag and answers E_FAIL.
namespace gpu9 = plat::gpu;
gpu9::hresult GuardedCreateDevice9(gpu9::direct3d9* d3d, uint32_t adapter, uint32_t flags,
                                   gpu9::present_parameters* params, gpu9::d3d9_device** out, int* fault);
gpu9::hresult GuardedCreateDeviceEx9(gpu9::direct3d9ex* d3d, uint32_t adapter, uint32_t flags,
                                     gpu9::present_parameters* params, gpu9::d3d9ex_device** out, int* fault);
gpu9::hresult GuardedReset9(gpu9::d3d9_device* device, gpu9::present_parameters* params, int* fault);
gpu9::hresult GuardedResetEx9(gpu9::d3d9ex_device* device, gpu9::present_parameters* params, int* fault);
gpu9::hresult GuardedPresentRects9(gpu9::d3d9_device* device, const gpu9::rect* src, const gpu9::rect* dst,
                                   int* fault);
gpu9::hresult GuardedPresentExRects9(gpu9::d3d9ex_device* device, const gpu9::rect* src, const gpu9::rect* dst,
                                     int* fault);
gpu9::hresult GuardedPresent9(gpu9::d3d9_device* device, const gpu9::rect* src, int* fault);
gpu9::hresult GuardedCreateTexture9(gpu9::d3d9_device* device, uint32_t width, uint32_t height, uint32_t levels,
                                    uint32_t usage, uint32_t format, uint32_t pool, gpu9::d3d9_texture** out,
                                    int* fault);
gpu9::hresult GuardedGetLevelDesc9(gpu9::d3d9_texture* texture, gpu9::surface_desc* desc, int* fault);
gpu9::hresult GuardedLockTexture9(gpu9::d3d9_texture* texture, gpu9::locked_rect* locked, uint32_t flags, int* fault);
gpu9::hresult GuardedLockTextureDiscard9(gpu9::d3d9_texture* texture, gpu9::locked_rect* locked, int* fault);
gpu9::hresult GuardedUnlockTexture9(gpu9::d3d9_texture* texture, int* fault);
gpu9::hresult GuardedCreateVertexBuffer9(gpu9::d3d9_device* device, uint32_t length, uint32_t fvf, uint32_t pool,
                                         gpu9::d3d9_vertex_buffer** out, int* fault);
gpu9::hresult GuardedLockVertexBuffer9(gpu9::d3d9_vertex_buffer* buffer, uint32_t size, void** out, int* fault);
gpu9::hresult GuardedUnlockVertexBuffer9(gpu9::d3d9_vertex_buffer* buffer, int* fault);
gpu9::hresult GuardedDrawPrimitive9(gpu9::d3d9_device* device, uint32_t type, uint32_t start, uint32_t count,
                                    int* fault);
gpu9::hresult GuardedDrawQuad9(gpu9::d3d9_device* device, const void* vertices, uint32_t stride, int* fault);
gpu9::hresult GuardedCreatePixelShader9(gpu9::d3d9_device* device, const void* code, gpu9::d3d9_pixel_shader** out,
                                        int* fault);
gpu9::hresult GuardedUpdateTexture9(gpu9::d3d9_device* device, gpu9::d3d9_texture* src, gpu9::d3d9_texture* dst,
                                    int* fault);

// Makes the picture class for a layout and a granted processing request.
HRESULT CreateD3d9Picture(CDrawCtx_D3d9* context, int layout, int colorRange, const uint32_t size[2],
                          const PelamRect* crop, int streaming, int processing, IDrawPicture** out);

// For tests: how often a WithDcc picture ran its passes, whether a Processing picture draws
// through the cubic blit, and the allocated size of a picture's first texture (-1 / false for
// pictures without them).
int D3d9UpscaleRunsForTesting(IDrawPicture* picture);
int D3d9UsesCubicForTesting(IDrawPicture* picture);
bool D3d9TextureSizeForTesting(IDrawPicture* picture, int size[2]);

}  // namespace Pelam
