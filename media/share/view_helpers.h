// Small free helpers of the share view's drawing: rectangles from edges, and Direct3D 11 and
// DXGI objects made through entry points bound at run time (the engine's module manager).
#pragma once

#include <cstdint>

#include "media/base/tqn_unknown.h"

namespace plat::gpu {
class d3d11_device;
class d3d11_device_context;
}  // namespace plat::gpu
namespace plat::win {
struct rect;
}  // namespace plat::win

namespace Pelam {

struct PelamRect;

// {x, y, width, height} of a rectangle given by its edges. A negative width lowers x by one and a
// negative height lowers y by one; the negative size is kept.
void RectFromEdges(PelamRect* out, const plat::win::rect* edges);

// D3D11CreateDevice as bound (adapter, driver type, software module, flags, feature levels,
// count, SDK version, out device, out level, out context).
using D3D11CreateDeviceEntry = int32_t (*)(void* adapter, uint32_t driverType, void* software, uint32_t flags,
                                           const uint32_t* levels, uint32_t count, uint32_t sdkVersion,
                                           plat::gpu::d3d11_device** device, uint32_t* level,
                                           plat::gpu::d3d11_device_context** context);
// CreateDXGIFactory as bound (interface identifier, out factory).
using CreateDXGIFactoryEntry = int32_t (*)(const void* iid, void** factory);

// The identifier of IDXGIFactory.
inline constexpr IID kIID_IDXGIFactory = MakeIID("7B7166EC-21C7-44AE-B21A-C9AE321AE369");

// Calls the bound entry point without a software module, with flags 0 and SDK version 7; its
// answer, or 0x80000003 without an entry point.
int32_t CreateD3D11Device(D3D11CreateDeviceEntry entry, void* adapter, uint32_t driverType, const uint32_t* levels,
                          uint32_t count, plat::gpu::d3d11_device** device, uint32_t* level,
                          plat::gpu::d3d11_device_context** context);
// Calls the bound entry point for an IDXGIFactory; its answer, or 0x80000003 without an entry
// point.
int32_t CreateDxgiFactory(CreateDXGIFactoryEntry entry, void** factory);

}  // namespace Pelam
