#include <smmintrin.h>

#include <cstring>

#include "codec/encoder/x86/adapt_quant_x86.h"
#include "codec/util/simd_target.h"

namespace ns_avc {

namespace {

// Eight values a step: for each of the six thresholds an unsigned compare (the maximum of value
// and threshold equals the value) whose all-ones lanes count -1.
HVQ_TARGET("sse4.1") __m128i Reached(__m128i v, const uint16_t thr[8]) {
  __m128i n = _mm_setzero_si128();
  for (int k = 0; k < 6; ++k) {
    const __m128i t = _mm_set1_epi16(static_cast<short>(thr[k]));
    n = _mm_sub_epi16(n, _mm_cmpeq_epi16(_mm_max_epu16(v, t), v));
  }
  return n;
}

// Stores eight offsets (16-bit lanes, -6..+6) as bytes and returns their sum.
HVQ_TARGET("sse4.1") int32_t StoreOffsets(__m128i off, int8_t* out, int n) {
  alignas(16) int8_t bytes[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(bytes), _mm_packs_epi16(off, off));
  std::memcpy(out, bytes, static_cast<size_t>(n));
  const __m128i sums = _mm_madd_epi16(off, _mm_set1_epi16(1));
  alignas(16) int32_t s[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(s), sums);
  return s[0] + s[1] + s[2] + s[3];
}

// The values of a group: eight loaded, or the last count % 8 copied (the rest 0, whose offsets
// are dropped), so nothing beyond count is read.
HVQ_TARGET("sse4.1") __m128i Values(const uint16_t* v, int n) {
  if (n == 8) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
  alignas(16) uint16_t tail[8] = {};
  std::memcpy(tail, v, static_cast<size_t>(n) * 2);
  return _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
}

}  // namespace

HVQ_TARGET("sse4.1") int32_t aq_classify_sse41(const uint16_t value[], int8_t offset[], const uint16_t thr[8],
                                               int count) {
  const __m128i three = _mm_set1_epi16(3);
  int32_t sum = 0;
  for (int i = 0; i < count; i += 8) {
    const int n = count - i < 8 ? count - i : 8;
    const __m128i off = _mm_sub_epi16(Reached(Values(value + i, n), thr), three);
    if (n < 8) {
      alignas(16) int16_t lanes[8];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), off);
      for (int k = 0; k < n; ++k) offset[i + k] = static_cast<int8_t>(lanes[k]), sum += lanes[k];
    } else {
      sum += StoreOffsets(off, offset + i, 8);
    }
  }
  return sum;
}

HVQ_TARGET("sse4.1") int32_t aq_classify2_sse41(const uint16_t value_a[], const uint16_t value_b[], int8_t offset[],
                                                const uint16_t thr_a[8], const uint16_t thr_b[8], int count) {
  const __m128i six = _mm_set1_epi16(6);
  int32_t sum = 0;
  for (int i = 0; i < count; i += 8) {
    const int n = count - i < 8 ? count - i : 8;
    const __m128i off = _mm_sub_epi16(
        _mm_add_epi16(Reached(Values(value_a + i, n), thr_a), Reached(Values(value_b + i, n), thr_b)), six);
    if (n < 8) {
      alignas(16) int16_t lanes[8];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), off);
      for (int k = 0; k < n; ++k) offset[i + k] = static_cast<int8_t>(lanes[k]), sum += lanes[k];
    } else {
      sum += StoreOffsets(off, offset + i, 8);
    }
  }
  return sum;
}

}  // namespace ns_avc
