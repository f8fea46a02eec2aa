/*
 * Turns edges into a position and a size, and makes Direct3D 11 and DXGI objects by calling entry
 * points that the caller supplies, whose result codes are passed on unchanged.
 */
#include "media/share/view_helpers.h"

#include "media/base/video_frame.h"
#include "platform/win/win.h"

namespace Pelam {

namespace {
constexpr uint32_t kD3D11SdkVersion = 7;
}  // namespace

void RectFromEdges(PelamRect* out, const plat::win::rect* edges) {
  out->x = edges->left;
  out->y = edges->top;
  out->width = edges->right - edges->left;
  out->height = edges->bottom - edges->top;
  // Edges 10, 10, 5, 20 give width -5 and so x = 9; a width of zero moves nothing.
  if (out->width < 0) out->x -= 1;
  if (out->height < 0) out->y -= 1;
}

int32_t CreateD3D11Device(D3D11CreateDeviceEntry entry, void* adapter, uint32_t driverType, const uint32_t* levels,
                          uint32_t count, plat::gpu::d3d11_device** device, uint32_t* level,
                          plat::gpu::d3d11_device_context** context) {
  if (entry == nullptr) return PELAM_E_INVALIDARG;
  return entry(adapter, driverType, nullptr, 0, levels, count, kD3D11SdkVersion, device, level, context);
}

int32_t CreateDxgiFactory(CreateDXGIFactoryEntry entry, void** factory) {
  if (entry == nullptr) return PELAM_E_INVALIDARG;
  return entry(&kIID_IDXGIFactory, factory);
}

}  // namespace Pelam
