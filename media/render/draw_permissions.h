// Which picture processing a Direct3D drawing context grants on this machine: the [render]
// switches of the settings file first, then the deny rules for adapters, drivers and processors
// known to draw the processing wrongly or too slowly. Also the Direct3D 9 texture-size rule.
#pragma once

#include <cstdint>
#include <string>

namespace Pelam {

struct CEngineSettings;
class CGpuInfo;
struct GpuDriverVersion;

struct DrawPermissions {
  uint8_t upscale = 0;  // processing 1
  uint8_t mipmap = 0;   // processing 2
  uint8_t cubic = 0;    // processing 3
};

// What a context can read of its adapter.
struct DrawAdapterIdentity {
  std::string description;
  uint32_t vendor = 0;
  uint32_t device = 0;
  uint32_t subsystem = 0;
  uint32_t revision = 0;
};

// The Direct3D 11 deny rules, given the adapter's description, its driver version and the
// processor's brand text.
bool UpscalerDenied(const std::string& description, const GpuDriverVersion& driver, const std::string& cpuBrand);
bool ProcessingDenied(const std::string& description, const GpuDriverVersion& driver);

// The Direct3D 11 context's permissions. adapter null: its identity could not be read. The rules
// allow on Windows 8 or later, and whenever the description or driver version cannot be had.
DrawPermissions DecideD3d11Permissions(const CEngineSettings& settings, const DrawAdapterIdentity* adapter,
                                       const CGpuInfo& gpuInfo);

// A processing request narrowed by the permissions (also the Direct3D 9 GrantProcessing).
int NarrowProcessing(int request, const DrawPermissions& p);

// Direct3D 9: false for the adapters whose mipmaps are known bad; true when the identity
// cannot be read (adapter null).
bool IsMipmapGpuAllowed(const DrawAdapterIdentity* adapter);
DrawPermissions DecideD3d9Permissions(const CEngineSettings& settings, const DrawAdapterIdentity* adapter);

// Direct3D 9 texture capabilities the size rule reads.
constexpr uint32_t kD3dTexCapsPow2 = 0x2;
constexpr uint32_t kD3dTexCapsSquareOnly = 0x20;
constexpr uint32_t kD3dTexCapsNonPow2Conditional = 0x100;

// The texture size a Direct3D 9 device accepts for a wanted size.
void FitTextureSize(const int wanted[2], int out[2], uint32_t textureCaps, bool mipmapped);

}  // namespace Pelam
