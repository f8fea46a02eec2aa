// Copy of one macroblock: a 16x16 luma block and the two 8x8 chroma blocks, the chroma strides
// being half the luma strides. The mode decision uses it to replace a macroblock by the
// background, the virtual-background code as its block copy.
#pragma once

#include <cstdint>

namespace ns_avc {

using hvqCopyMbFn = void (*)(uint8_t* dst_y, const uint8_t* src_y, int dst_stride, int src_stride,
                             uint8_t* dst_u, const uint8_t* src_u, uint8_t* dst_v, const uint8_t* src_v);

void copy_mb_c(uint8_t* dst_y, const uint8_t* src_y, int dst_stride, int src_stride, uint8_t* dst_u,
               const uint8_t* src_u, uint8_t* dst_v, const uint8_t* src_v);
#if defined(__x86_64__)
// The same copy with 16- and 8-byte moves; identical results.
void copy_mb_sse2(uint8_t* dst_y, const uint8_t* src_y, int dst_stride, int src_stride, uint8_t* dst_u,
                  const uint8_t* src_u, uint8_t* dst_v, const uint8_t* src_v);
#endif
// The routine for a CPU flag word (copy_mb_sse2 with flag 0x2 where it exists).
hvqCopyMbFn SelectCopyMb(uint32_t cpu_flags);

}  // namespace ns_avc
