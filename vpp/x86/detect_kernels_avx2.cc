/*
 * Counts the 8x8 blocks that differ between two pictures by summing absolute differences per block
 * and comparing each sum with a fixed limit. Each row of blocks is split into single blocks, then
 * steps of four that share one 256-bit register.
 */
#include <immintrin.h>

#include <cstddef>

#include "codec/util/simd_target.h"
#include "vpp/x86/detect_kernels_x86.h"

namespace ns_avc {

namespace {
constexpr int64_t kChangeLimit = 320;  // the only threshold the scene-change detector passes
}  // namespace

// The remainder (blocks across modulo 4) one block at a time, then four blocks a step from
// 32-byte rows; every block's sum compared with 320.
HVQ_TARGET("avx2") int count_changed_blocks_8x8_avx2(int across, int down, const uint8_t* cur, int cur_stride,
                                                     const uint8_t* ref, int ref_stride, int) {
  int changed = 0;
  // Seven blocks across give three single ones and one step of four. Doing the remainder first
  // makes the last 32-byte load end exactly at the last block.
  const int rest = across > 0 ? across % 4 : 0;
  for (int by = 0; by < down; ++by) {
    const uint8_t* c = cur + static_cast<ptrdiff_t>(by) * 8 * cur_stride;
    const uint8_t* r = ref + static_cast<ptrdiff_t>(by) * 8 * ref_stride;
    for (int bx = 0; bx < rest; ++bx) {
      __m128i s = _mm_setzero_si128();
      for (int y = 0; y < 8; ++y) {
        s = _mm_add_epi32(s, _mm_sad_epu8(
                                 _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + static_cast<ptrdiff_t>(y) * cur_stride + bx * 8)),
                                 _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + static_cast<ptrdiff_t>(y) * ref_stride + bx * 8))));
      }
      changed += _mm_cvtsi128_si32(s) > kChangeLimit;
    }
    for (int bx = rest; bx + 4 <= across; bx += 4) {
      __m256i s = _mm256_setzero_si256();
      for (int y = 0; y < 8; ++y) {
        s = _mm256_add_epi32(
            s, _mm256_sad_epu8(
                   _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + static_cast<ptrdiff_t>(y) * cur_stride + bx * 8)),
                   _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + static_cast<ptrdiff_t>(y) * ref_stride + bx * 8))));
      }
      // Each 64-bit lane holds one block's sum, at most 64 * 255 = 16320, so the 32-bit additions
      // never carry. A sum of 320 is not counted, 321 is.
      const __m256i over = _mm256_cmpgt_epi64(s, _mm256_set1_epi64x(kChangeLimit));
      // One sign bit per lane: sums 100, 320, 321 and 900 set two bits and add 2.
      changed += __builtin_popcount(static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(over))));
    }
  }
  // Clears the upper register halves so that SSE code run afterwards avoids transition penalties.
  _mm256_zeroupper();
  return changed;
}

const SceneChangeKernels& SceneChangeAvx2() {
  static const SceneChangeKernels set{count_changed_blocks_8x8_avx2};
  return set;
}

}  // namespace ns_avc
