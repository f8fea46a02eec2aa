// simulation only: no GPU is used.
#include "platform/gpu/video.h"

namespace plat::gpu {

hresult d3d9ex_get_adapter_luid(const direct3d9ex* d3d, uint32_t adapter, uint64_t* luid) {
  if (d3d == nullptr || luid == nullptr) return d3derr_invalidcall;
  hresult code;
  if (take_injection("GetAdapterLUID", &code)) return code;
  uint32_t ordinal = 0;
  for (const adapter_config& a : adapters()) {
    for (size_t m = 0; m < a.monitors.size(); ++m, ++ordinal) {
      if (ordinal == adapter) {
        *luid = a.desc.luid;
        return s_ok;
      }
    }
  }
  return d3derr_invalidcall;
}

}  // namespace plat::gpu
