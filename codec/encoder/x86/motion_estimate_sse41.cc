#include <smmintrin.h>

#include <cstddef>
#include <cstdlib>

#include "codec/encoder/x86/motion_estimate_x86.h"
#include "codec/util/simd_target.h"

namespace ns_avc {

namespace {

// SADs of the 16x16 block at src against the eight reference blocks starting at ref + 0..7, in
// 16-bit lanes (at most 65280 each). Per row four multiple-SAD instructions, one per four source
// bytes; the reference bytes 8..22 come from a load at 7 shifted by one byte, so nothing past
// the last candidate's block is read.
HVQ_TARGET("sse4.1") __m128i GroupSads(const uint8_t* src, int src_stride, const uint8_t* ref, int ref_stride) {
  __m128i acc = _mm_setzero_si128();
  for (int y = 0; y < 16; ++y) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + static_cast<ptrdiff_t>(y) * src_stride));
    const uint8_t* r = ref + static_cast<ptrdiff_t>(y) * ref_stride;
    const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
    const __m128i r1 = _mm_srli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 7)), 1);
    acc = _mm_add_epi16(acc, _mm_mpsadbw_epu8(r0, s, 0));
    acc = _mm_add_epi16(acc, _mm_mpsadbw_epu8(r0, s, 5));
    acc = _mm_add_epi16(acc, _mm_mpsadbw_epu8(r1, s, 2));
    acc = _mm_add_epi16(acc, _mm_mpsadbw_epu8(r1, s, 7));
  }
  return acc;
}

}  // namespace

HVQ_TARGET("sse4.1") void me_line_search_h_16x16_sse41(int count, const uint8_t* src, int src_stride,
                                                       const uint8_t* ref, int ref_stride, hvqBlockMeasure,
                                                       const uint16_t* mv_cost, int x_index, int y_index,
                                                       uint32_t threshold, uint32_t* best_cost, int* best_offset) {
  *best_cost = 0xFFFFFF;
  int best = 0;
  const int groups = std::abs(count) / 8;
  const uint32_t y_cost = mv_cost[y_index];
  for (int g = 0; g < groups; ++g) {
    const int first = count > 0 ? 8 * g : -8 * g - 7;
    alignas(16) uint16_t sads[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(sads), GroupSads(src, src_stride, ref + first, ref_stride));
    uint32_t group_cost = 0xFFFFFFFFu;
    int group_x = 0;
    for (int k = 0; k < 8; ++k) {
      const int x = first + k;
      const uint32_t c = uint32_t(sads[k]) + mv_cost[x_index + 4 * x] + y_cost;
      if (c < group_cost) group_cost = c, group_x = x;
    }
    if (group_cost < *best_cost) {
      *best_cost = group_cost;
      best = group_x;
      if (group_cost < threshold) break;
    }
  }
  *best_offset = best;
}

}  // namespace ns_avc
