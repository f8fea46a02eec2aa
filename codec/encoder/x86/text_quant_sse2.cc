#include "codec/encoder/x86/text_quant_x86.h"
#include "codec/util/x86/sse2_access.h"

namespace ns_avc {

using namespace ns_util::sse2;

namespace {

// The comparison byte: a range is within the threshold when it is at most this (every range is
// at most 255, so a larger threshold is 255).
__m128i ThresholdBytes(uint32_t threshold) { return _mm_set1_epi8(static_cast<char>(threshold > 255 ? 255 : threshold)); }

// Bit i set when byte i of range is at most the threshold bytes.
int WithinMask(__m128i range, __m128i thr) { return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(range, thr), range)); }
// Number of zero bytes among the low `n` bytes.
int ZeroCount(__m128i range, int n) { return __builtin_popcount(_mm_movemask_epi8(_mm_cmpeq_epi8(range, Zero())) & ((1 << n) - 1)); }

// Transposes sixteen 16-byte rows in place.
void Transpose16(__m128i r[16]) {
  __m128i a[16], b[16];
  for (int i = 0; i < 8; ++i) {
    a[i] = _mm_unpacklo_epi8(r[2 * i], r[2 * i + 1]);
    a[i + 8] = _mm_unpackhi_epi8(r[2 * i], r[2 * i + 1]);
  }
  for (int h = 0; h < 2; ++h)
    for (int i = 0; i < 4; ++i) {
      b[8 * h + i] = _mm_unpacklo_epi16(a[8 * h + 2 * i], a[8 * h + 2 * i + 1]);
      b[8 * h + i + 4] = _mm_unpackhi_epi16(a[8 * h + 2 * i], a[8 * h + 2 * i + 1]);
    }
  for (int q = 0; q < 4; ++q)
    for (int i = 0; i < 2; ++i) {
      a[4 * q + i] = _mm_unpacklo_epi32(b[4 * q + 2 * i], b[4 * q + 2 * i + 1]);
      a[4 * q + i + 2] = _mm_unpackhi_epi32(b[4 * q + 2 * i], b[4 * q + 2 * i + 1]);
    }
  // a[4q] and a[4q + 1] hold columns 4q and 4q + 1 (rows 0-7, rows 8-15), a[4q + 2] and
  // a[4q + 3] columns 4q + 2 and 4q + 3; the last stage joins the row halves.
  for (int q = 0; q < 4; ++q) {
    r[4 * q] = _mm_unpacklo_epi64(a[4 * q], a[4 * q + 1]);
    r[4 * q + 1] = _mm_unpackhi_epi64(a[4 * q], a[4 * q + 1]);
    r[4 * q + 2] = _mm_unpacklo_epi64(a[4 * q + 2], a[4 * q + 3]);
    r[4 * q + 3] = _mm_unpackhi_epi64(a[4 * q + 2], a[4 * q + 3]);
  }
}

}  // namespace

uint32_t text_flat_lines_16x16_sse2(const uint8_t* pix, int stride, uint32_t threshold, uint16_t counts[2],
                                    uint8_t ranges[32]) {
  __m128i r[16];
  __m128i cmax = Zero(), cmin = _mm_set1_epi8(-1);
  for (int i = 0; i < 16; ++i) {
    r[i] = Load16(pix + i * stride);
    cmax = _mm_max_epu8(cmax, r[i]);
    cmin = _mm_min_epu8(cmin, r[i]);
  }
  Transpose16(r);
  __m128i rmax = Zero(), rmin = _mm_set1_epi8(-1);
  for (int i = 0; i < 16; ++i) {
    rmax = _mm_max_epu8(rmax, r[i]);
    rmin = _mm_min_epu8(rmin, r[i]);
  }
  const __m128i rows = _mm_sub_epi8(rmax, rmin), cols = _mm_sub_epi8(cmax, cmin);
  Store16(ranges, rows);
  Store16(ranges + 16, cols);
  const __m128i thr = ThresholdBytes(threshold);
  counts[0] = static_cast<uint16_t>(counts[0] + ZeroCount(rows, 16));
  counts[1] = static_cast<uint16_t>(counts[1] + ZeroCount(cols, 16));
  return static_cast<uint32_t>(WithinMask(rows, thr)) | static_cast<uint32_t>(WithinMask(cols, thr)) << 16;
}

uint32_t text_flat_lines_8x8_sse2(const uint8_t* pix, int stride, uint32_t threshold, uint16_t counts[2],
                                  uint8_t ranges[16]) {
  __m128i r[8];
  __m128i cmax = Zero(), cmin = _mm_set1_epi8(-1);
  for (int i = 0; i < 8; ++i) {
    r[i] = Load8(pix + i * stride);
    cmax = _mm_max_epu8(cmax, r[i]);
    cmin = _mm_min_epu8(cmin, r[i]);
  }
  // 8x8 transpose: each result register holds two transposed rows (two columns of the block).
  const __m128i a0 = _mm_unpacklo_epi8(r[0], r[1]), a1 = _mm_unpacklo_epi8(r[2], r[3]);
  const __m128i a2 = _mm_unpacklo_epi8(r[4], r[5]), a3 = _mm_unpacklo_epi8(r[6], r[7]);
  const __m128i b0 = _mm_unpacklo_epi16(a0, a1), b1 = _mm_unpackhi_epi16(a0, a1);
  const __m128i b2 = _mm_unpacklo_epi16(a2, a3), b3 = _mm_unpackhi_epi16(a2, a3);
  const __m128i c0 = _mm_unpacklo_epi32(b0, b2), c1 = _mm_unpackhi_epi32(b0, b2);
  const __m128i c2 = _mm_unpacklo_epi32(b1, b3), c3 = _mm_unpackhi_epi32(b1, b3);
  __m128i rmax = _mm_max_epu8(_mm_max_epu8(c0, c1), _mm_max_epu8(c2, c3));
  __m128i rmin = _mm_min_epu8(_mm_min_epu8(c0, c1), _mm_min_epu8(c2, c3));
  rmax = _mm_max_epu8(rmax, _mm_srli_si128(rmax, 8));
  rmin = _mm_min_epu8(rmin, _mm_srli_si128(rmin, 8));
  const __m128i rows = _mm_sub_epi8(rmax, rmin), cols = _mm_sub_epi8(cmax, cmin);
  const __m128i both = _mm_unpacklo_epi64(rows, cols);
  Store16(ranges, both);
  const __m128i thr = ThresholdBytes(threshold);
  const int within = WithinMask(both, thr);
  const int zeros = _mm_movemask_epi8(_mm_cmpeq_epi8(both, Zero()));
  counts[0] = static_cast<uint16_t>(counts[0] + __builtin_popcount(zeros & 0xFF));
  counts[1] = static_cast<uint16_t>(counts[1] + __builtin_popcount(zeros >> 8 & 0xFF));
  return static_cast<uint32_t>(within & 0xFF) | static_cast<uint32_t>(within >> 8 & 0xFF) << 16;
}

namespace {
// Row sums in the low 16 bits, column sums in the high 16 bits, each range clipped to
// threshold + 1 (unclipped from a threshold of 255 on).
__m128i ClipBytes(uint32_t threshold) { return _mm_set1_epi8(static_cast<char>(threshold >= 255 ? 255 : threshold + 1)); }
}  // namespace

uint32_t text_range_sums_8x8_sse2(const uint8_t ranges[16], uint32_t threshold) {
  const __m128i s = _mm_sad_epu8(_mm_min_epu8(Load16(ranges), ClipBytes(threshold)), Zero());
  const uint32_t r = static_cast<uint32_t>(_mm_cvtsi128_si32(s));
  const uint32_t c = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(s, 8)));
  return c << 16 | r;
}

uint32_t text_range_sums_16x16_sse2(const uint8_t ranges[32], uint32_t threshold) {
  const __m128i clip = ClipBytes(threshold);
  const __m128i rs = _mm_sad_epu8(_mm_min_epu8(Load16(ranges), clip), Zero());
  const __m128i cs = _mm_sad_epu8(_mm_min_epu8(Load16(ranges + 16), clip), Zero());
  const uint32_t r = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi32(rs, _mm_srli_si128(rs, 8))));
  const uint32_t c = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi32(cs, _mm_srli_si128(cs, 8))));
  return c << 16 | r;
}

}  // namespace ns_avc
