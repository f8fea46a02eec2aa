#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "vpp/x86/detect_kernels_x86.h"

namespace ns_avc {

namespace {

__m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
__m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
__m128i AbsDiff(__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)); }
uint32_t Sum16(__m128i sad) { return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi32(sad, _mm_srli_si128(sad, 8)))); }

// 1 when some row or column of the 16x16 block has no step above kMaxStep: the rows' steps are
// tested as they are loaded, the columns by an AND over all row pairs at the end.
template <int kMaxStep>
int LineTest16(const uint8_t* src, int stride) {
  const __m128i zero = _mm_setzero_si128(), limit = _mm_set1_epi8(static_cast<char>(kMaxStep));
  __m128i prev = Load16(src), columns = _mm_set1_epi8(-1);
  for (int y = 0;; ++y) {
    // Step x: |v[x + 1] - v[x]| for x 0..14 (byte 15 compares with the shifted-in zero: ignored).
    const __m128i steps = AbsDiff(prev, _mm_srli_si128(prev, 1));
    if ((_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(steps, limit), zero)) & 0x7FFF) == 0x7FFF) return 1;
    if (y == 15) break;
    const __m128i next = Load16(src + static_cast<ptrdiff_t>(y + 1) * stride);
    columns = _mm_and_si128(columns, _mm_cmpeq_epi8(_mm_subs_epu8(AbsDiff(next, prev), limit), zero));
    prev = next;
  }
  return _mm_movemask_epi8(columns) != 0 ? 1 : 0;
}

}  // namespace

int smooth_line_test_16x16_sse2(const uint8_t* src, int stride, int) { return LineTest16<1>(src, stride); }
int flat_line_test_16x16_sse2(const uint8_t* src, int stride, int) { return LineTest16<0>(src, stride); }

// Sums of the maps' bytes by sums of absolute differences against zero (exact for any byte
// values), the union count from a zero test of the OR of the four maps; added to the counts as
// the plain routine adds.
void colour_presence_count_sse2(uint32_t* counts, const uint8_t* m0, const uint8_t* m1, const uint8_t* m2,
                                const uint8_t* m3) {
  const __m128i zero = _mm_setzero_si128();
  __m128i s0 = zero, s1 = zero, s2 = zero, s3 = zero, none = zero;
  for (int i = 0; i < 256; i += 16) {
    const __m128i a = Load16(m0 + i), b = Load16(m1 + i), c = Load16(m2 + i), d = Load16(m3 + i);
    s0 = _mm_add_epi32(s0, _mm_sad_epu8(a, zero));
    s1 = _mm_add_epi32(s1, _mm_sad_epu8(b, zero));
    s2 = _mm_add_epi32(s2, _mm_sad_epu8(c, zero));
    s3 = _mm_add_epi32(s3, _mm_sad_epu8(d, zero));
    const __m128i empty = _mm_cmpeq_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)), zero);
    none = _mm_add_epi32(none, _mm_sad_epu8(_mm_and_si128(empty, _mm_set1_epi8(1)), zero));
  }
  counts[0] += Sum16(s0);
  counts[1] += Sum16(s1);
  counts[2] += Sum16(s2);
  counts[3] += Sum16(s3);
  counts[4] += 256 - Sum16(none);
}

// Two blocks a step from 16-byte rows, an odd last block from 8-byte rows; each block's sum
// compared with the threshold as the plain routine compares (signed, widened).
int count_changed_blocks_8x8_sse2(int across, int down, const uint8_t* cur, int cur_stride, const uint8_t* ref,
                                  int ref_stride, int threshold) {
  int changed = 0;
  for (int by = 0; by < down; ++by) {
    const uint8_t* c = cur + static_cast<ptrdiff_t>(by) * 8 * cur_stride;
    const uint8_t* r = ref + static_cast<ptrdiff_t>(by) * 8 * ref_stride;
    int bx = 0;
    for (; bx + 2 <= across; bx += 2) {
      __m128i s = _mm_setzero_si128();
      for (int y = 0; y < 8; ++y) {
        s = _mm_add_epi32(s, _mm_sad_epu8(Load16(c + static_cast<ptrdiff_t>(y) * cur_stride + bx * 8),
                                          Load16(r + static_cast<ptrdiff_t>(y) * ref_stride + bx * 8)));
      }
      const int64_t left = _mm_cvtsi128_si32(s), right = _mm_cvtsi128_si32(_mm_srli_si128(s, 8));
      changed += (left > threshold) + (right > threshold);
    }
    if (bx < across) {
      __m128i s = _mm_setzero_si128();
      for (int y = 0; y < 8; ++y) {
        s = _mm_add_epi32(s, _mm_sad_epu8(Load8(c + static_cast<ptrdiff_t>(y) * cur_stride + bx * 8),
                                          Load8(r + static_cast<ptrdiff_t>(y) * ref_stride + bx * 8)));
      }
      changed += static_cast<int64_t>(_mm_cvtsi128_si32(s)) > threshold;
    }
  }
  return changed;
}

const ContentDetectKernels& ContentDetectSse2() {
  static const ContentDetectKernels set = [] {
    ContentDetectKernels k;
    k.colour_count = colour_presence_count_sse2;
    k.smooth_line_16x16 = smooth_line_test_16x16_sse2;
    k.flat_line_16x16 = flat_line_test_16x16_sse2;
    return k;
  }();
  return set;
}

const SceneChangeKernels& SceneChangeSse2() {
  static const SceneChangeKernels set{count_changed_blocks_8x8_sse2};
  return set;
}

}  // namespace ns_avc
