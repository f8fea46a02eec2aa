/*
 * Smooths a plane with a 5x5 box mean and blends five frames by similarity, in 128-bit vectors.
 * The blend compares the smoothed planes but averages the input planes, then divides by the total
 * weight through a table of 16-bit fixed-point reciprocals. Two helpers serve the AVX2 blend as
 * well: temporal_average_table_fits, which must accept the table before any vector work, and
 * temporal_average_column, which finishes the columns that fill no whole vector. Both blends
 * therefore share one scalar definition of the result.
 */
#include <emmintrin.h>

#include <cstddef>
#include <cstdlib>

#include "codec/util/x86/sse2_access.h"
#include "vpp/x86/temporal_denoise_x86.h"

namespace ns_vpp {

namespace {

namespace s2 = ns_util::sse2;

// Interleaving with zero bytes puts each source byte in the low half of a 16-bit lane, which is
// its unsigned value.
inline __m128i TdWiden8(const uint8_t* p) { return _mm_unpacklo_epi8(s2::Load8(p), _mm_setzero_si128()); }
// Four chroma bytes, each in both 16-bit lanes of a 32-bit lane (lined up with luma pairs).
inline __m128i TdChromaPairs(const uint8_t* p) {
  const __m128i v = _mm_unpacklo_epi8(s2::Load4(p), _mm_setzero_si128());
  return _mm_unpacklo_epi16(v, v);
}
// All-ones where |a - b| <= t.
inline __m128i TdAgree(__m128i a, __m128i b, __m128i t) {
  const __m128i d = _mm_sub_epi16(a, b);
  // SSE2 has no 16-bit absolute value, so the larger of d and -d is taken. Differences of widened
  // bytes stay within -255..255, so the negation cannot overflow.
  const __m128i ad = _mm_max_epi16(d, _mm_sub_epi16(_mm_setzero_si128(), d));
  return _mm_cmpeq_epi16(_mm_cmpgt_epi16(ad, t), _mm_setzero_si128());
}
// Exchanges the two words in each 32-bit lane, so a mask can be ANDed with that of its neighbour
// column.
inline __m128i TdSwapPairs(__m128i v) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
}

}  // namespace

void BoxMean5x5_SSE2(const uint8_t* src, uint8_t* dst, int16_t* tmp, int width, int rows, int stride) {
  // With a width of 0, n would still be 5 and the sums would be read and stored, so widths without
  // output go to the portable routine.
  if (width <= 0) {
    BoxMean5x5(src, dst, tmp, width, rows, stride);
    return;
  }
  // The window of the last column ends at tmp[width + 3]; the sums run one entry further, and tmp
  // and the right margin of src must allow for it.
  const int n = width + 5;
  const __m128i k2621 = _mm_set1_epi16(2621);
  // Column sums of rows -2..2 for columns -2..width + 2.
  int e = 0;
  for (; e + 8 <= n; e += 8) {
    __m128i s = _mm_setzero_si128();
    for (int r = -2; r <= 2; ++r) s = _mm_add_epi16(s, TdWiden8(src + static_cast<ptrdiff_t>(r) * stride - 2 + e));
    s2::Store16(tmp + e, s);
  }
  for (; e < n; ++e) {
    int s = 0;
    for (int r = -2; r <= 2; ++r) s += src[static_cast<ptrdiff_t>(r) * stride - 2 + e];
    tmp[e] = static_cast<int16_t>(s);
  }
  for (int y = 0; y < rows; ++y) {
    uint8_t* out = dst + static_cast<ptrdiff_t>(y) * stride;
    int j = 0;
    for (; j + 8 <= width; j += 8) {
      __m128i b = _mm_add_epi16(_mm_add_epi16(s2::Load16(tmp + j), s2::Load16(tmp + j + 1)),
                                _mm_add_epi16(s2::Load16(tmp + j + 2), s2::Load16(tmp + j + 3)));
      // Five column sums total at most 6375, so neither the additions nor the signed multiply
      // overflow. The high half is the total times 2621 / 65536, close to a division by 25 and
      // rounded down: 2500 gives 99.
      b = _mm_mulhi_epi16(_mm_add_epi16(b, s2::Load16(tmp + j + 4)), k2621);
      s2::Store8(out + j, _mm_packus_epi16(b, b));
    }
    for (; j < width; ++j) {
      const int b = tmp[j] + tmp[j + 1] + tmp[j + 2] + tmp[j + 3] + tmp[j + 4];
      out[j] = static_cast<uint8_t>((b * 2621) >> 16);
    }
    if (y == rows - 1) break;
    // Sliding the window from row y to y + 1 adds row y + 3 and removes row y - 2, two row reads
    // in place of five.
    const uint8_t* below = src + static_cast<ptrdiff_t>(y + 3) * stride - 2;
    const uint8_t* above = src + static_cast<ptrdiff_t>(y - 2) * stride - 2;
    e = 0;
    for (; e + 8 <= n; e += 8) {
      // A column's new sum depends on its own old sum alone, so tmp is updated in place. The sum
      // of six bytes in between is at most 1530.
      s2::Store16(tmp + e, _mm_sub_epi16(_mm_add_epi16(s2::Load16(tmp + e), TdWiden8(below + e)), TdWiden8(above + e)));
    }
    // Continues from where the vectors stopped, up to the same n entries, so the next row finds
    // the whole of tmp moved down.
    for (; e < n; ++e) tmp[e] = static_cast<int16_t>(tmp[e] + below[e] - above[e]);
  }
}

// Tells whether the reciprocals a blend can look up fit a signed 16-bit lane. Frame 0 weighs 4 and
// frames 1 to 4 add 4, 3, 2 and 1 if they agree, so the total runs from 4 to 14 and other entries
// are not examined. A table of 65536 / w passes, with 16384 at w = 4 and 4681 at w = 14.
bool temporal_average_table_fits(const int32_t* div) {
  for (int w = 4; w < 15; ++w) {
    if (div[w] < 0 || div[w] > 32767) return false;
  }
  return true;
}

// Blends one 2x2 luma block and its U and V samples, where i and j are the chroma row and column.
// This is the scalar form of one 32-bit lane group in the vector loops, so a change to weights,
// comparison or rounding here must be made in both of them too.
void temporal_average_column(const TemporalAverageArgs& a, int i, int j) {
  const int ls = a.stride, cs = a.stride / 2;
  // A threshold entry covers 16x16 luma samples, or 8x8 chroma samples: i = 8, j = 9 is luma row
  // 16, so map row 1 and entry 1.
  const int map_row = (2 * i) / 16;
  const ptrdiff_t mo = static_cast<ptrdiff_t>(map_row) * a.thr_stride + (j >> 3);
  const int Tl = a.thr_y[mo], Tu = a.thr_u[mo], Tv = a.thr_v[mo];
  const ptrdiff_t l0 = static_cast<ptrdiff_t>(2 * i) * ls + 2 * j, l1 = l0 + ls;
  const ptrdiff_t c = static_cast<ptrdiff_t>(i) * cs + j;
  const uint8_t* s0 = a.smooth[0][0];
  const int s00 = s0[l0], s01 = s0[l0 + 1], s10 = s0[l1], s11 = s0[l1 + 1];
  const int su = a.smooth[0][1][c], sv = a.smooth[0][2][c];
  const uint8_t* i0 = a.in[0][0];
  int q00 = 4 * i0[l0], q01 = 4 * i0[l0 + 1], q10 = 4 * i0[l1], q11 = 4 * i0[l1 + 1];
  int qu = 4 * a.in[0][1][c], qv = 4 * a.in[0][2][c];
  int w = 4;
  for (int k = 1; k <= 4; ++k) {
    const uint8_t* sk = a.smooth[k][0];
    // One sample of the six beyond its threshold drops frame k for the whole block; a difference
    // equal to the threshold still agrees.
    if (std::abs(sk[l0] - s00) > Tl || std::abs(sk[l0 + 1] - s01) > Tl || std::abs(sk[l1] - s10) > Tl ||
        std::abs(sk[l1 + 1] - s11) > Tl || std::abs(a.smooth[k][1][c] - su) > Tu ||
        std::abs(a.smooth[k][2][c] - sv) > Tv) {
      continue;
    }
    const int n = 5 - k;
    const uint8_t* ik = a.in[k][0];
    q00 += n * ik[l0];
    q01 += n * ik[l0 + 1];
    q10 += n * ik[l1];
    q11 += n * ik[l1 + 1];
    qu += n * a.in[k][1][c];
    qv += n * a.in[k][2][c];
    w += n;
  }
  // Adding half the weight before the multiply rounds to nearest. If frame 0 holds 100 and just
  // frame 1 agrees with 110, then q = 400 + 440 = 840 and w = 8; with div[8] = 8192, (840 + 4) *
  // 8192 >> 16 gives 105.
  const int half = w >> 1, rc = a.div[w];
  uint8_t* d0 = a.out_y + static_cast<ptrdiff_t>(2 * i) * a.out_y_stride + 2 * j;
  uint8_t* d1 = d0 + a.out_y_stride;
  d0[0] = static_cast<uint8_t>(((q00 + half) * rc) >> 16);
  d0[1] = static_cast<uint8_t>(((q01 + half) * rc) >> 16);
  d1[0] = static_cast<uint8_t>(((q10 + half) * rc) >> 16);
  d1[1] = static_cast<uint8_t>(((q11 + half) * rc) >> 16);
  a.out_u[static_cast<ptrdiff_t>(i) * a.out_u_stride + j] = static_cast<uint8_t>(((qu + half) * rc) >> 16);
  a.out_v[static_cast<ptrdiff_t>(i) * a.out_v_stride + j] = static_cast<uint8_t>(((qv + half) * rc) >> 16);
}

void TemporalBlend_SSE2(const TemporalAverageArgs& a) {
  if (!temporal_average_table_fits(a.div)) {
    TemporalBlend(a);
    return;
  }
  const int ls = a.stride, cs = a.stride / 2;
  // Rows and columns are handled in pairs, so an odd last luma row or column is not written.
  const int cw = a.width / 2;
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < a.rows / 2; ++i) {
    const ptrdiff_t map = static_cast<ptrdiff_t>((2 * i) / 16) * a.thr_stride;
    const ptrdiff_t l0 = static_cast<ptrdiff_t>(2 * i) * ls, l1 = l0 + ls;
    const ptrdiff_t c = static_cast<ptrdiff_t>(i) * cs;
    uint8_t* d0 = a.out_y + static_cast<ptrdiff_t>(2 * i) * a.out_y_stride;
    uint8_t* d1 = d0 + a.out_y_stride;
    uint8_t* du = a.out_u + static_cast<ptrdiff_t>(i) * a.out_u_stride;
    uint8_t* dv = a.out_v + static_cast<ptrdiff_t>(i) * a.out_v_stride;
    int j = 0;
    // 4 chroma samples (8 luma columns of two rows) per step; one threshold entry covers them.
    for (; j + 4 <= cw; j += 4) {
      const ptrdiff_t x = 2 * j;
      const __m128i tl = _mm_set1_epi16(a.thr_y[map + (j >> 3)]);
      const __m128i tu = _mm_set1_epi16(a.thr_u[map + (j >> 3)]);
      const __m128i tv = _mm_set1_epi16(a.thr_v[map + (j >> 3)]);
      const __m128i s0a = TdWiden8(a.smooth[0][0] + l0 + x), s0b = TdWiden8(a.smooth[0][0] + l1 + x);
      const __m128i s0u = TdChromaPairs(a.smooth[0][1] + c + j), s0v = TdChromaPairs(a.smooth[0][2] + c + j);
      __m128i qa = _mm_slli_epi16(TdWiden8(a.in[0][0] + l0 + x), 2);
      __m128i qb = _mm_slli_epi16(TdWiden8(a.in[0][0] + l1 + x), 2);
      __m128i qu = _mm_slli_epi16(TdChromaPairs(a.in[0][1] + c + j), 2);
      __m128i qv = _mm_slli_epi16(TdChromaPairs(a.in[0][2] + c + j), 2);
      __m128i w = _mm_set1_epi16(4);
      for (int k = 1; k <= 4; ++k) {
        __m128i m = _mm_and_si128(TdAgree(TdWiden8(a.smooth[k][0] + l0 + x), s0a, tl),
                                  TdAgree(TdWiden8(a.smooth[k][0] + l1 + x), s0b, tl));
        // The mask already joins the two luma rows; joining it with its swapped self covers all
        // four luma samples of the block.
        m = _mm_and_si128(m, TdSwapPairs(m));
        m = _mm_and_si128(m, TdAgree(TdChromaPairs(a.smooth[k][1] + c + j), s0u, tu));
        m = _mm_and_si128(m, TdAgree(TdChromaPairs(a.smooth[k][2] + c + j), s0v, tv));
        // The mask turns the weight 5 - k into zero where the frame disagrees, so sums and total
        // weight need no branch. Sums reach at most 14 * 255 = 3570, far below the signed 16-bit
        // limit.
        const __m128i n = _mm_and_si128(m, _mm_set1_epi16(static_cast<int16_t>(5 - k)));
        qa = _mm_add_epi16(qa, _mm_mullo_epi16(n, TdWiden8(a.in[k][0] + l0 + x)));
        qb = _mm_add_epi16(qb, _mm_mullo_epi16(n, TdWiden8(a.in[k][0] + l1 + x)));
        qu = _mm_add_epi16(qu, _mm_mullo_epi16(n, TdChromaPairs(a.in[k][1] + c + j)));
        qv = _mm_add_epi16(qv, _mm_mullo_epi16(n, TdChromaPairs(a.in[k][2] + c + j)));
        w = _mm_add_epi16(w, n);
      }
      // The reciprocal per lane (pairs hold one weight).
      const int w0 = _mm_extract_epi16(w, 0), w1 = _mm_extract_epi16(w, 2);
      const int w2 = _mm_extract_epi16(w, 4), w3 = _mm_extract_epi16(w, 6);
      // The cast keeps the value, since the table check at the top admitted just entries from 0 to
      // 32767.
      const auto r = [&](int wt) { return static_cast<int16_t>(a.div[wt]); };
      // _mm_set_epi16 takes its arguments from the highest lane down, so w3 comes first and each
      // reciprocal fills both lanes of its pair.
      const __m128i rc = _mm_set_epi16(r(w3), r(w3), r(w2), r(w2), r(w1), r(w1), r(w0), r(w0));
      const __m128i half = _mm_srli_epi16(w, 1);
      const __m128i ya = _mm_mulhi_epi16(_mm_add_epi16(qa, half), rc);
      const __m128i yb = _mm_mulhi_epi16(_mm_add_epi16(qb, half), rc);
      s2::Store8(d0 + x, _mm_packus_epi16(ya, ya));
      s2::Store8(d1 + x, _mm_packus_epi16(yb, yb));
      // The two lanes of a chroma pair hold equal results; the shift leaves one per 32-bit lane,
      // ready to be packed to four bytes.
      __m128i u = _mm_srli_epi32(_mm_mulhi_epi16(_mm_add_epi16(qu, half), rc), 16);
      __m128i v = _mm_srli_epi32(_mm_mulhi_epi16(_mm_add_epi16(qv, half), rc), 16);
      u = _mm_packs_epi32(u, zero);
      v = _mm_packs_epi32(v, zero);
      s2::Store4(du + j, _mm_packus_epi16(u, u));
      s2::Store4(dv + j, _mm_packus_epi16(v, v));
    }
    // Takes the up to three chroma columns left over: with cw = 6 the vectors cover 0 to 3 and
    // this loop does 4 and 5.
    for (; j < cw; ++j) temporal_average_column(a, i, j);
  }
}

const TemporalDenoiseKernels& TemporalDenoiseSse2() {
  // Built once, on the first call, and kept for the rest of the program, so callers may hold on to
  // the reference.
  static const TemporalDenoiseKernels set = [] {
    TemporalDenoiseKernels k;
    // The block differences keep the portable routines, which the kernel bench shows faster.
    k.BoxMean5x5 = BoxMean5x5_SSE2;
    k.TemporalBlend = TemporalBlend_SSE2;
    return k;
  }();
  return set;
}

}  // namespace ns_vpp
