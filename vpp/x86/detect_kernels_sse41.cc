#include <smmintrin.h>

#include <cstddef>

#include "codec/util/simd_target.h"
#include "vpp/x86/detect_kernels_x86.h"

namespace ns_avc {

namespace {

struct Acc {
  __m128i sum, count, largest;
};

// The largest byte by the horizontal-minimum search on inverted 16-bit words.
HVQ_TARGET("sse4.1") uint32_t Largest(__m128i bytes) {
  const __m128i words = _mm_max_epu16(_mm_cvtepu8_epi16(bytes), _mm_unpackhi_epi8(bytes, _mm_setzero_si128()));
  return 0xFFFFu - (static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_minpos_epu16(_mm_xor_si128(words, _mm_set1_epi16(-1))))) & 0xFFFF);
}

// Adds the steps `d` (bytes outside `valid` zero) to an accumulator: the sum and count of the
// steps of kMinStep or more, the largest over all.
template <int kMinStep>
HVQ_TARGET("sse4.1") void Add(Acc* a, __m128i d, __m128i valid) {
  d = _mm_and_si128(d, valid);
  const __m128i below = _mm_cmpeq_epi8(_mm_subs_epu8(d, _mm_set1_epi8(kMinStep - 1)), _mm_setzero_si128());
  const __m128i counted = _mm_andnot_si128(below, valid);
  a->sum = _mm_add_epi32(a->sum, _mm_sad_epu8(_mm_and_si128(d, counted), _mm_setzero_si128()));
  a->count = _mm_sub_epi8(a->count, counted);  // at most 16 a lane
  a->largest = _mm_max_epu8(a->largest, d);
}

HVQ_TARGET("sse4.1") EdgeRecord Record(const Acc& a) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i c = _mm_sad_epu8(a.count, zero);
  const uint32_t sum = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi32(a.sum, _mm_srli_si128(a.sum, 8))));
  const uint32_t count = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi32(c, _mm_srli_si128(c, 8))));
  return EdgeRecord{static_cast<uint16_t>(sum), static_cast<uint8_t>(count), static_cast<uint8_t>(Largest(a.largest))};
}

HVQ_TARGET("sse4.1") __m128i Sse41AbsDiff(__m128i a, __m128i b) {
  return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
}

// 16x16: one row a load. 8x8: two rows a register (row y in the low, row y + 1 in the high
// eight bytes), the first sample of each row masked out of the horizontal steps.
template <int N, int kMinStep>
HVQ_TARGET("sse4.1") void EdgeStats(EdgeRecord* h, EdgeRecord* v, const uint8_t* src, int stride) {
  const __m128i zero = _mm_setzero_si128();
  Acc ha{zero, zero, zero}, va{zero, zero, zero};
  if (N == 16) {
    const __m128i hvalid = _mm_srli_si128(_mm_set1_epi8(-1), 1);  // steps 0..14
    const __m128i all = _mm_set1_epi8(-1);
    __m128i prev = zero;
    for (int y = 0; y < 16; ++y) {
      const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + static_cast<ptrdiff_t>(y) * stride));
      Add<kMinStep>(&ha, Sse41AbsDiff(row, _mm_srli_si128(row, 1)), hvalid);
      if (y > 0) Add<kMinStep>(&va, Sse41AbsDiff(row, prev), all);
      prev = row;
    }
  } else {
    // Horizontal: the step of sample x and x - 1 for x 1..7 of each row half.
    const __m128i hvalid = _mm_set_epi8(-1, -1, -1, -1, -1, -1, -1, 0, -1, -1, -1, -1, -1, -1, -1, 0);
    const __m128i all = _mm_set1_epi8(-1);
    const __m128i low = _mm_set_epi32(0, 0, -1, -1);
    __m128i prev = zero;
    for (int y = 0; y < 8; y += 2) {
      const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + static_cast<ptrdiff_t>(y) * stride));
      const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + static_cast<ptrdiff_t>(y + 1) * stride));
      const __m128i rows = _mm_unpacklo_epi64(a, b);
      Add<kMinStep>(&ha, Sse41AbsDiff(rows, _mm_slli_si128(rows, 1)), hvalid);
      // Vertical: (row y - 1, row y) and (row y, row y + 1); the first pair exists from y 2 on.
      const __m128i above = _mm_unpacklo_epi64(prev, a);
      Add<kMinStep>(&va, Sse41AbsDiff(rows, above), y == 0 ? _mm_andnot_si128(low, all) : all);
      prev = b;
    }
  }
  *h = Record(ha);
  *v = Record(va);
}

}  // namespace

HVQ_TARGET("sse4.1") void edge_stats_thresh_16x16_sse41(EdgeRecord* h, EdgeRecord* v, const uint8_t* src, int stride,
                                                        int) {
  EdgeStats<16, 2>(h, v, src, stride);
}
HVQ_TARGET("sse4.1") void edge_stats_thresh_8x8_sse41(EdgeRecord* h, EdgeRecord* v, const uint8_t* src, int stride,
                                                      int) {
  EdgeStats<8, 2>(h, v, src, stride);
}
HVQ_TARGET("sse4.1") void edge_stats_16x16_sse41(EdgeRecord* h, EdgeRecord* v, const uint8_t* src, int stride, int) {
  EdgeStats<16, 1>(h, v, src, stride);
}
HVQ_TARGET("sse4.1") void edge_stats_8x8_sse41(EdgeRecord* h, EdgeRecord* v, const uint8_t* src, int stride, int) {
  EdgeStats<8, 1>(h, v, src, stride);
}

const ContentDetectKernels& ContentDetectSse41() {
  static const ContentDetectKernels set = [] {
    ContentDetectKernels k;
    k.edge_thresh_16x16 = edge_stats_thresh_16x16_sse41;
    k.edge_thresh_8x8 = edge_stats_thresh_8x8_sse41;
    k.edge_16x16 = edge_stats_16x16_sse41;
    k.edge_8x8 = edge_stats_8x8_sse41;
    return k;
  }();
  return set;
}

}  // namespace ns_avc
