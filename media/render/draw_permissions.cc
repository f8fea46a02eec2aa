/*
 * Turns the settings switches and an adapter's identity into yes/no grants for the three kinds of
 * processing, and narrows a request to what was granted. In both Decide functions an explicit
 * enable or disable value wins over the deny rules. The Direct3D 11 path looks up the driver
 * version only when a switch leaves the choice open; the Direct3D 9 path compares adapter ids for
 * mipmaps alone. FitTextureSize is independent of the grants.
 */
#include "media/render/draw_permissions.h"

#include <optional>

#include "media/base/capture_helpers.h"
#include "media/engine/engine_settings.h"
#include "media/engine/gpu_info.h"

namespace Pelam {

namespace {

constexpr uint32_t kSwitchEnable = 1;
constexpr uint32_t kSwitchDisable = 2;

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

bool UpscalerDenied(const std::string& description, const GpuDriverVersion& driver, const std::string& cpuBrand) {
  if ((description == "Intel(R) HD Graphics 4000" || description == "Intel(R) HD Graphics") &&
      driver.numbers[0] <= 8 && driver.numbers[1] <= 15 && driver.numbers[2] <= 10) {
    return true;
  }
  // The processor test ignores the adapter, but DecideD3d11Permissions gets here only after it has
  // found a driver version.
  return Contains(cpuBrand, "i3-4030U") || Contains(cpuBrand, "i3-4330");
}

bool ProcessingDenied(const std::string& description, const GpuDriverVersion& driver) {
  return Contains(description, "Intel(R)") && driver.numbers[0] == 8 && driver.numbers[1] == 15 &&
         driver.numbers[2] == 10 && driver.numbers[3] == 1749;
}

DrawPermissions DecideD3d11Permissions(const CEngineSettings& settings, const DrawAdapterIdentity* adapter,
                                       const CGpuInfo& gpuInfo) {
  // The adapter's description and driver version are read once for the whole decision.
  bool looked = false;
  std::optional<GpuDriverVersion> driver;
  auto denied = [&](bool upscaler) {
    if (util_is_windows_version_or_greater(2)) return false;
    if (!looked) {
      // Set before the lookup, so a failed lookup is not repeated for the next switch.
      looked = true;
      GpuDriverVersion v;
      if (adapter != nullptr && !adapter->description.empty() &&
          gpuInfo.FindGpuDriver(adapter->description, adapter->vendor, adapter->device, adapter->subsystem,
                                adapter->revision, &v)) {
        driver = v;
      }
    }
    // An unknown driver means not denied. This also protects the dereferences below, because
    // driver is set only when adapter is non-null.
    if (!driver) return false;
    return upscaler ? UpscalerDenied(adapter->description, *driver, gpuInfo.GetCpuName())
                    : ProcessingDenied(adapter->description, *driver);
  };
  auto decide = [&](uint32_t value, bool upscaler) -> uint8_t {
    if (value == kSwitchEnable) return 1;
    if (value == kSwitchDisable) return 0;
    // Values other than enable and disable leave the decision to the deny rules.
    return denied(upscaler) ? 0 : 1;
  };
  DrawPermissions p;
  p.upscale = decide(settings.dcc_upsample, true);
  p.mipmap = decide(settings.mipmap, false);
  p.cubic = decide(settings.custom_blit, false);
  return p;
}

int NarrowProcessing(int request, const DrawPermissions& p) {
  switch (request) {
    case 1:
      return p.upscale ? 1 : 0;
    case 2:
      return p.mipmap ? 2 : 0;
    case 3:
      return p.cubic ? 3 : 0;
    case 4:
      // Request 4 needs both grants and falls back to the one that is left: with mipmap 0 and
      // cubic 1 it becomes 3.
      if (p.mipmap && p.cubic) return 4;
      if (p.mipmap) return 2;
      if (p.cubic) return 3;
      return 0;
    default:
      return 0;
  }
}

bool IsMipmapGpuAllowed(const DrawAdapterIdentity* adapter) {
  if (adapter == nullptr) return true;
  struct Row {
    uint32_t vendor, device, subsystem, revision;
  };
  static constexpr Row kDenied[] = {
      {0x1002, 0x6760, 0x161B103C, 0},
      {0x1002, 0x68A0, 0x43A1028, 0},
      {0x1002, 0x68D9, 0xE142174B, 0},
      {0x1002, 0x6898, 0xB001002, 0},
  };
  for (const Row& r : kDenied) {
    if (adapter->vendor == r.vendor && adapter->device == r.device && adapter->subsystem == r.subsystem &&
        adapter->revision == r.revision) {
      return false;
    }
  }
  return true;
}

DrawPermissions DecideD3d9Permissions(const CEngineSettings& settings, const DrawAdapterIdentity* adapter) {
  DrawPermissions p;
  p.upscale = settings.dcc_upsample != kSwitchDisable;
  p.cubic = settings.custom_blit != kSwitchDisable;
  if (settings.mipmap == kSwitchEnable) {
    p.mipmap = 1;
  } else if (settings.mipmap == kSwitchDisable) {
    p.mipmap = 0;
  } else {
    p.mipmap = IsMipmapGpuAllowed(adapter);
  }
  return p;
}

void FitTextureSize(const int wanted[2], int out[2], uint32_t textureCaps, bool mipmapped) {
  out[0] = wanted[0];
  out[1] = wanted[1];
  // With the conditional flag set, sizes that are not powers of two are kept unless the texture
  // has mipmaps. Otherwise 640 x 360 becomes 1024 x 512.
  if ((textureCaps & kD3dTexCapsPow2) && (!(textureCaps & kD3dTexCapsNonPow2Conditional) || mipmapped)) {
    for (int k = 0; k < 2; ++k) {
      int p = 1;
      while (p < out[k] && p < (1 << 30)) p <<= 1;
      out[k] = p;
    }
  }
  // Done after the rounding, so the larger side is already a power of two where one is required:
  // 1024 x 512 becomes 1024 x 1024.
  if (textureCaps & kD3dTexCapsSquareOnly) {
    int side = out[0] > out[1] ? out[0] : out[1];
    out[0] = out[1] = side;
  }
}

}  // namespace Pelam
