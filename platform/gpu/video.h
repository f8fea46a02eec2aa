// simulation only: no GPU is used.
//
// What a hardware video decoder asks of the graphics stack beyond rendering. This part holds
// the adapter identifier of a Direct3D 9Ex adapter; the video-decoding devices themselves are
// registered by a test-support target (without it there is no video decoding and the graphics
// stack answers as a machine without it).
#pragma once

#include <cstdint>

#include "platform/gpu/gpu.h"

namespace plat::gpu {

// IDirect3D9Ex::GetAdapterLUID: the locally unique identifier of the adapter behind a Direct3D
// 9 ordinal (one ordinal per monitor an adapter drives); d3derr_invalidcall for an unknown
// ordinal. The call "GetAdapterLUID" can be made to fail for tests.
hresult d3d9ex_get_adapter_luid(const direct3d9ex* d3d, uint32_t adapter, uint64_t* luid);

}  // namespace plat::gpu
