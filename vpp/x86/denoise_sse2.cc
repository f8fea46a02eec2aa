/*
 * Filters rows of 8-bit samples eight at a time, either with a 3x3 filter that weights neighbours
 * by closeness in value or with a fixed-weight 5x5 filter. A row function copies the edge samples,
 * hands whole groups of eight to a run kernel through a function pointer and finishes with the
 * scalar 3x3 filter. Neighbours come from the source rows, so the target must not overlap source
 * samples still to be read.
 */
#include <emmintrin.h>

#include <cstddef>

#include "codec/util/x86/sse2_access.h"
#include "vpp/x86/denoise_x86.h"

namespace ns_vpp {

namespace {

namespace s2 = ns_util::sse2;

inline __m128i DnWiden(const uint8_t* p) { return _mm_unpacklo_epi8(s2::Load8(p), _mm_setzero_si128()); }

// Eight sigma-filtered samples. Weights (32 - d)^2 >> 5 from the saturating difference (0 from
// d = 32 on); W, S and S + (256 - W) c stay below 65536 in unsigned 16-bit lanes.
inline __m128i DnSigma8(const uint8_t* s, int st) {
  const __m128i c = DnWiden(s);
  const __m128i k32 = _mm_set1_epi16(32);
  __m128i wsum = _mm_setzero_si128(), acc = _mm_setzero_si128();
  for (int r = -1; r <= 1; ++r) {
    for (int q = -1; q <= 1; ++q) {
      if (r == 0 && q == 0) continue;
      const __m128i n = DnWiden(s + static_cast<ptrdiff_t>(r) * st + q);
      // In each lane one of the two saturating differences is zero, so the OR is the absolute
      // difference.
      const __m128i d = _mm_or_si128(_mm_subs_epu16(n, c), _mm_subs_epu16(c, n));
      const __m128i t = _mm_subs_epu16(k32, d);
      // A difference of 0 gives 32 * 32 >> 5 = 32 and one of 8 gives 24 * 24 >> 5 = 18. Eight
      // neighbours thus reach 256 at most, which keeps `rest` from going negative.
      const __m128i w = _mm_srli_epi16(_mm_mullo_epi16(t, t), 5);
      wsum = _mm_add_epi16(wsum, w);
      acc = _mm_add_epi16(acc, _mm_mullo_epi16(w, n));
    }
  }
  // The centre takes the weight its neighbours leave, so the total is 256 and a shift normalises
  // it. If all neighbours differ by 32 or more, the sample is unchanged.
  const __m128i rest = _mm_sub_epi16(_mm_set1_epi16(256), wsum);
  const __m128i v = _mm_srli_epi16(_mm_add_epi16(acc, _mm_mullo_epi16(rest, c)), 8);
  return _mm_packus_epi16(v, v);
}

// Eight samples of the 5x5 smoothing (weights summing to 64, the sum below 16384).
inline __m128i DnGauss8(const uint8_t* s, int st) {
  static constexpr int16_t kW[5][5] = {
      {1, 1, 2, 1, 1}, {1, 2, 4, 2, 1}, {2, 4, 20, 4, 2}, {1, 2, 4, 2, 1}, {1, 1, 2, 1, 1}};
  __m128i acc = _mm_setzero_si128();
  for (int r = -2; r <= 2; ++r) {
    const uint8_t* row = s + static_cast<ptrdiff_t>(r) * st;
    for (int q = -2; q <= 2; ++q) {
      acc = _mm_add_epi16(acc, _mm_mullo_epi16(DnWiden(row + q), _mm_set1_epi16(kW[r + 2][q + 2])));
    }
  }
  // The shift truncates: no rounding term is added.
  const __m128i v = _mm_srli_epi16(acc, 6);
  return _mm_packus_epi16(v, v);
}

}  // namespace

void Sigma3x3Run_SSE2(const uint8_t* src, uint8_t* dst, int st, int groups) {
  for (int g = 0; g < groups; ++g) s2::Store8(dst + 8 * g, DnSigma8(src + 8 * g, st));
}

void Smooth5x5Run_SSE2(const uint8_t* src, uint8_t* dst, int st, int groups) {
  for (int g = 0; g < groups; ++g) s2::Store8(dst + 8 * g, DnGauss8(src + 8 * g, st));
}

void denoise_row_luma_by_groups(const uint8_t* src, uint8_t* dst, int st, int w, DenoiseGroupsFn run) {
  if (w < 1) return;
  dst[0] = src[0];
  // Width 17 gives one group for samples 1..8, the tail takes 9..15 and sample 16 is copied. The
  // last group reads no further than column w - 1.
  const int groups = w < 10 ? 0 : (w - 2) / 8;
  run(src + 1, dst + 1, st, groups);
  for (int i = 1 + 8 * groups; i <= w - 2; ++i) dst[i] = denoise_smooth3x3_c(src + i, st);
  if (w > 1) dst[w - 1] = src[w - 1];
}

void denoise_row_chroma_by_groups(const uint8_t* src, uint8_t* dst, int st, int w, DenoiseGroupsFn run) {
  if (w < 1) return;
  dst[0] = src[0];
  if (w == 1) return;
  dst[1] = src[1];
  // The 5x5 window needs two columns on each side: at width 12 the one group writes 2..9 and reads
  // 0..11.
  const int groups = w < 12 ? 0 : (w - 4) / 8;
  run(src + 2, dst + 2, st, groups);
  for (int i = 2 + 8 * groups; i <= w - 3; ++i) dst[i] = denoise_smooth3x3_c(src + i, st);
  if (w >= 4) {
    dst[w - 2] = src[w - 2];
    dst[w - 1] = src[w - 1];
  } else if (w == 3) {
    // Here w - 2 is sample 1, copied above, so just the last sample is left.
    dst[2] = src[2];
  }
}

void Sigma3x3Block8_SSE2(const uint8_t* src, uint8_t* dst, int st) { Sigma3x3Run_SSE2(src, dst, st, 1); }

void Smooth5x5Block8_SSE2(const uint8_t* src, uint8_t* dst, int st) { Smooth5x5Run_SSE2(src, dst, st, 1); }

void DenoiseRowSigma_SSE2(const uint8_t* src, uint8_t* dst, int st, int w) {
  denoise_row_luma_by_groups(src, dst, st, w, Sigma3x3Run_SSE2);
}

void DenoiseRowSmooth_SSE2(const uint8_t* src, uint8_t* dst, int st, int w) {
  denoise_row_chroma_by_groups(src, dst, st, w, Smooth5x5Run_SSE2);
}

const DenoiseKernels& DenoiseSse2() {
  static const DenoiseKernels set{Sigma3x3Block8_SSE2, Smooth5x5Block8_SSE2, DenoiseRowSigma_SSE2,
                                  DenoiseRowSmooth_SSE2};
  return set;
}

}  // namespace ns_vpp
