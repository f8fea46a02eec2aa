#include "codec/util/copy_mb.h"

#include <cstring>

namespace ns_avc {

void copy_mb_c(uint8_t* dst_y, const uint8_t* src_y, int dst_stride, int src_stride, uint8_t* dst_u,
               const uint8_t* src_u, uint8_t* dst_v, const uint8_t* src_v) {
  for (int y = 0; y < 16; ++y) std::memcpy(dst_y + y * dst_stride, src_y + y * src_stride, 16);
  const int ds = dst_stride / 2, ss = src_stride / 2;
  for (int y = 0; y < 8; ++y) {
    std::memcpy(dst_u + y * ds, src_u + y * ss, 8);
    std::memcpy(dst_v + y * ds, src_v + y * ss, 8);
  }
}

hvqCopyMbFn SelectCopyMb(uint32_t cpu_flags) {
#if defined(__x86_64__)
  if (cpu_flags & 0x2) return copy_mb_sse2;
#endif
  (void)cpu_flags;
  return copy_mb_c;
}

}  // namespace ns_avc
