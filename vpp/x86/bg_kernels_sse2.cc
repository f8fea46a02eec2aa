/*
 * Implements the SSE2 kernels of a background-extraction stage: they measure colours, turn colour
 * distance from a key into alpha, smooth and enlarge the mask, and blend or correct 16x16
 * macroblocks with it. The guided-filter kernels form a chain: plane products go through 5x5
 * window sums into a per-cell 3x3 linear solve, whose coefficients are then applied to the colour
 * planes to give alpha. The plane order and the 16-cell layout must agree along that chain. The
 * kernels keep no state between calls and work on the caller's buffers, and BgKernelsSse2
 * publishes them through a constant table whose order is fixed.
 */
#include <emmintrin.h>

#include <cmath>
#include <cstddef>
#include <cstring>

#include "codec/util/copy_mb.h"
#include "codec/util/x86/sse2_access.h"
#include "vpp/bgextract/bg_block_summary.h"
#include "vpp/x86/bg_kernels_x86.h"
#include "vpp/x86/color_kernels_x86.h"
#include "vpp/x86/scale_kernels_x86.h"

namespace ns_vpp {

namespace {

namespace s2 = ns_util::sse2;

template <typename T>
inline T* Bk2Row(T* p, int stride, int row) {
  // The stride counts elements of T, not bytes. It is widened before the multiplication so that
  // the offset is not limited to int, and row may be negative, which the window kernels use to
  // reach rows above the block.
  return p + static_cast<ptrdiff_t>(stride) * row;
}

// Zero extension leaves values 0..255 in signed 16-bit lanes, so later differences can go negative
// without wrapping.
inline __m128i Bk2Widen(__m128i v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
inline __m128i Bk2WidenHi(__m128i v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }

// Signed 32-bit maximum (SSE2 has only the 16-bit one).
inline __m128i Bk2Max32(__m128i a, __m128i b) {
  const __m128i gt = _mm_cmpgt_epi32(a, b);
  return _mm_or_si128(_mm_and_si128(gt, a), _mm_andnot_si128(gt, b));
}

// Low 32 bits of the lane products (the wrapped product the portable int multiply gives).
inline __m128i Bk2Mul32(__m128i a, __m128i b) {
  // _mm_mul_epu32 multiplies only lanes 0 and 2, so the odd lanes are shifted down for a second
  // multiplication. The low 32 bits of a product are the same for signed and unsigned operands,
  // which is why negative factors work here too. The shuffles gather the low halves and the unpack
  // restores lane order.
  const __m128i even = _mm_mul_epu32(a, b);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// Unsigned 32-bit lanes to float, correctly rounded: both halves convert exactly and their sum
// is rounded once.
inline __m128 Bk2U32ToFloat(__m128i v) {
  // A direct conversion would read values from 2^31 upwards as negative. Each 16-bit half fits the
  // 24-bit float mantissa, and scaling by 65536 changes only the exponent, so the final addition
  // is the single place that rounds.
  const __m128 hi = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(v, 16)), _mm_set1_ps(65536.0f));
  const __m128 lo = _mm_cvtepi32_ps(_mm_and_si128(v, _mm_set1_epi32(0xffff)));
  return _mm_add_ps(hi, lo);
}

// Float lanes truncated after limiting to 0..hi (NaN gives 0: the maximum takes its second
// operand when the first is NaN).
inline __m128i Bk2SatTrunc(__m128 v, float hi) {
  // The limit has to come before the conversion, because _mm_cvttps_epi32 returns 0x80000000 for
  // values outside the int range. The operand order of the maximum is what turns NaN into 0.
  return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(hi)));
}

// 32-bit lanes 0..65535 to 16-bit lanes (SSE2 lacks the unsigned 32-bit pack).
inline __m128i Bk2PackU16(__m128i lo, __m128i hi) {
  // The bias moves 0..65535 into the signed range, so the signed pack does not saturate, and the
  // wrapping addition moves it back. For example 65535 becomes 32767, packs unchanged, and returns
  // as 0xffff.
  const __m128i bias = _mm_set1_epi32(32768);
  const __m128i p = _mm_packs_epi32(_mm_sub_epi32(lo, bias), _mm_sub_epi32(hi, bias));
  return _mm_add_epi16(p, _mm_set1_epi16(-32768));
}


// Brightness difference E and chroma sum of squares (not yet clamped) of 16-bit difference
// lanes, as the portable formula: the chroma components wrap to 16 bits before squaring.
inline void Bk2ColourDiff(__m128i dr, __m128i dg, __m128i db, __m128i* e, __m128i* c_lo, __m128i* c_hi) {
  // The 2 rounds before the arithmetic shift by 2, which floors. For dr = 100 and dg = db = 0, E
  // is 102 >> 2 = 25, the chroma parts are 50, -25 and -25, and the sum of squares is 2500 + 625 +
  // 625 = 3750.
  const __m128i two = _mm_set1_epi16(2);
  *e = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(dr, dg), db), two), 2);
  const __m128i cr = _mm_srai_epi16(_mm_add_epi16(_mm_sub_epi16(_mm_sub_epi16(_mm_add_epi16(dr, dr), dg), db), two), 2);
  const __m128i cg = _mm_srai_epi16(_mm_add_epi16(_mm_sub_epi16(_mm_sub_epi16(_mm_add_epi16(dg, dg), db), dr), two), 2);
  const __m128i cb = _mm_srai_epi16(_mm_add_epi16(_mm_sub_epi16(_mm_sub_epi16(_mm_add_epi16(db, db), dg), dr), two), 2);
  // Interleaving red with green lets one madd give cr * cr + cg * cg per 32-bit lane. Blue is
  // paired with zero so that its madd gives the plain square in the same lane order.
  const __m128i rg_lo = _mm_unpacklo_epi16(cr, cg), rg_hi = _mm_unpackhi_epi16(cr, cg);
  const __m128i b_lo = _mm_unpacklo_epi16(cb, _mm_setzero_si128()), b_hi = _mm_unpackhi_epi16(cb, _mm_setzero_si128());
  *c_lo = _mm_add_epi32(_mm_madd_epi16(rg_lo, rg_lo), _mm_madd_epi16(b_lo, b_lo));
  *c_hi = _mm_add_epi32(_mm_madd_epi16(rg_hi, rg_hi), _mm_madd_epi16(b_hi, b_hi));
}

// The guided filter's solve for four cells: sums s[0..12] as floats, factors f.
struct Bk2Cells {
  // Lane i of each vector belongs to cell i. The cell's model is ar * R + ag * G + ab * B + b.
  __m128 ar, ag, ab, b;
};
// The order of s is fixed: sums of r, g, b, p, then rr, gg, bb, rg, rb, gb, then rp, gp, bp.
// Multiplying by f must turn a sum into a mean, so f has to be the reciprocal of the number of
// samples in the window, otherwise the variances below are wrong.
inline Bk2Cells Bk2Solve(const __m128 s[13], __m128 f) {
  const __m128 mr = _mm_mul_ps(f, s[0]);
  const __m128 mg = _mm_mul_ps(f, s[1]);
  const __m128 mb = _mm_mul_ps(f, s[2]);
  const __m128 mp = _mm_mul_ps(f, s[3]);
  // This constant is added to the diagonal of the covariance matrix only. In a flat window all
  // variances and covariances are 0, the matrix becomes 25 times the identity and the determinant
  // 15625, so the division is defined; the colour coefficients come out 0 and b is the mean of p.
  const __m128 c25 = _mm_set1_ps(25.0f);
  const __m128 vrr = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(f, s[4]), _mm_mul_ps(mr, mr)), c25);
  const __m128 vgg = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(f, s[5]), _mm_mul_ps(mg, mg)), c25);
  const __m128 vbb = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(f, s[6]), _mm_mul_ps(mb, mb)), c25);
  const __m128 vrg = _mm_sub_ps(_mm_mul_ps(f, s[7]), _mm_mul_ps(mr, mg));
  const __m128 vrb = _mm_sub_ps(_mm_mul_ps(f, s[8]), _mm_mul_ps(mr, mb));
  const __m128 vgb = _mm_sub_ps(_mm_mul_ps(f, s[9]), _mm_mul_ps(mg, mb));
  const __m128 cr = _mm_sub_ps(_mm_mul_ps(f, s[10]), _mm_mul_ps(mr, mp));
  const __m128 cg = _mm_sub_ps(_mm_mul_ps(f, s[11]), _mm_mul_ps(mg, mp));
  const __m128 cb = _mm_sub_ps(_mm_mul_ps(f, s[12]), _mm_mul_ps(mb, mp));
  // The k values are the cofactors of the symmetric 3x3 matrix, so six of them describe the whole
  // inverse. The first three also give the determinant by expansion along the first row.
  const __m128 krr = _mm_sub_ps(_mm_mul_ps(vgg, vbb), _mm_mul_ps(vgb, vgb));
  const __m128 krg = _mm_sub_ps(_mm_mul_ps(vgb, vrb), _mm_mul_ps(vbb, vrg));
  const __m128 krb = _mm_sub_ps(_mm_mul_ps(vrg, vgb), _mm_mul_ps(vrb, vgg));
  // Float addition is not associative, so regrouping these sums, or those of the coefficients
  // below, can change the low bits of the result.
  const __m128 det = _mm_add_ps(_mm_add_ps(_mm_mul_ps(vrg, krg), _mm_mul_ps(krr, vrr)), _mm_mul_ps(vrb, krb));
  const __m128 inv_det = _mm_div_ps(_mm_set1_ps(1.0f), det);
  const __m128 kgg = _mm_sub_ps(_mm_mul_ps(vrr, vbb), _mm_mul_ps(vrb, vrb));
  const __m128 kgb = _mm_sub_ps(_mm_mul_ps(vrb, vrg), _mm_mul_ps(vgb, vrr));
  const __m128 kbb = _mm_sub_ps(_mm_mul_ps(vgg, vrr), _mm_mul_ps(vrg, vrg));
  Bk2Cells o;
  o.ar = _mm_mul_ps(inv_det, _mm_add_ps(_mm_add_ps(_mm_mul_ps(krr, cr), _mm_mul_ps(krg, cg)), _mm_mul_ps(krb, cb)));
  o.ag = _mm_mul_ps(inv_det, _mm_add_ps(_mm_add_ps(_mm_mul_ps(krg, cr), _mm_mul_ps(kgg, cg)), _mm_mul_ps(kgb, cb)));
  o.ab = _mm_mul_ps(inv_det, _mm_add_ps(_mm_add_ps(_mm_mul_ps(krb, cr), _mm_mul_ps(kgb, cg)), _mm_mul_ps(kbb, cb)));
  // The offset makes the model pass through the window means: the mean colour maps to the mean of
  // p. It needs the three finished colour coefficients.
  o.b = _mm_sub_ps(_mm_sub_ps(_mm_sub_ps(mp, _mm_mul_ps(mr, o.ar)), _mm_mul_ps(mg, o.ag)), _mm_mul_ps(mb, o.ab));
  return o;
}

// Four bytes widened to float lanes.
inline __m128 Bk2Bytes4(const uint8_t* p) {
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(Bk2Widen(s2::Load4(p)), _mm_setzero_si128()));
}

// One row of four applied values: ((aR * R + aG * G) + aB * B) + b + 0.5, limited, truncated.
inline __m128i Bk2ApplyRow(__m128 ar, __m128 ag, __m128 ab, __m128 bb, const uint8_t* r, const uint8_t* g,
                           const uint8_t* b) {
  const __m128 f = _mm_add_ps(
      _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(ar, Bk2Bytes4(r)), _mm_mul_ps(ag, Bk2Bytes4(g))),
                            _mm_mul_ps(ab, Bk2Bytes4(b))),
                 bb),
      _mm_set1_ps(0.5f));
  return Bk2SatTrunc(f, 255.0f);
}

// With uniform set, c holds just four floats used for all 16 pixels. Otherwise it holds four
// planes of 16 floats (aR, aG, aB, b), with row y starting at 4 * y in each. The alpha plane
// shares the stride of the colour planes.
void Bk2Apply(uint8_t* alpha, uint8_t* summary, const float* c, bool uniform, const uint8_t* r, const uint8_t* g,
              const uint8_t* b, int stride) {
  uint8_t v[16];
  for (int y = 0; y < 4; ++y) {
    __m128 ar, ag, ab, bb;
    if (uniform) {
      ar = _mm_set1_ps(c[0]);
      ag = _mm_set1_ps(c[1]);
      ab = _mm_set1_ps(c[2]);
      bb = _mm_set1_ps(c[3]);
    } else {
      ar = _mm_loadu_ps(c + 4 * y);
      ag = _mm_loadu_ps(c + 16 + 4 * y);
      ab = _mm_loadu_ps(c + 32 + 4 * y);
      bb = _mm_loadu_ps(c + 48 + 4 * y);
    }
    const __m128i w = Bk2ApplyRow(ar, ag, ab, bb, Bk2Row(r, stride, y), Bk2Row(g, stride, y), Bk2Row(b, stride, y));
    // The lanes are already limited to 0..255, so neither saturating pack alters them. Only the
    // low four bytes are used.
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(w, w), w);
    s2::Store4(Bk2Row(alpha, stride, y), bytes);
    s2::Store4(v + 4 * y, bytes);
  }
  // The summary is taken from the compact 16-byte copy, because the rows in the alpha plane lie a
  // stride apart.
  BgApplySummary(v, summary);
}




}  // namespace

// Samples the four corners and the point (8, 8) of a 16x16 block and reports the largest absolute
// brightness difference and the largest chroma sum of squares over the pairs of samples. Planes
// must therefore be readable up to row 15 and column 15.
void BlockColorSpread_SSE2(int32_t* max_brightness, int32_t* max_chroma, const uint8_t* r, const uint8_t* g,
                           const uint8_t* b, int stride) {
  // The five samples and the ten pairs (j, i), i < j, in 16 lanes; the last six lanes repeat
  // the first pair.
  static const int kPos[5][2] = {{0, 0}, {15, 0}, {0, 15}, {15, 15}, {8, 8}};
  // Lanes 10 to 15 only fill up the second vector; repeating a pair cannot change a maximum.
  static const int kFirst[16] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 3, 0, 0, 0, 0, 0, 0};
  static const int kSecond[16] = {1, 2, 3, 4, 2, 3, 4, 3, 4, 4, 1, 1, 1, 1, 1, 1};
  int16_t sr[5], sg[5], sb[5];
  for (int i = 0; i < 5; ++i) {
    sr[i] = Bk2Row(r, stride, kPos[i][0])[kPos[i][1]];
    sg[i] = Bk2Row(g, stride, kPos[i][0])[kPos[i][1]];
    sb[i] = Bk2Row(b, stride, kPos[i][0])[kPos[i][1]];
  }
  alignas(16) int16_t dr[16], dg[16], db[16];
  for (int l = 0; l < 16; ++l) {
    // The direction of the subtraction matters because the rounding in Bk2ColourDiff is not
    // symmetric: a component sum of 2 gives E = 1, while -2 gives 0.
    dr[l] = static_cast<int16_t>(sr[kSecond[l]] - sr[kFirst[l]]);
    dg[l] = static_cast<int16_t>(sg[kSecond[l]] - sg[kFirst[l]]);
    db[l] = static_cast<int16_t>(sb[kSecond[l]] - sb[kFirst[l]]);
  }
  __m128i best_e = _mm_setzero_si128(), best_c = _mm_setzero_si128();
  for (int h = 0; h < 16; h += 8) {
    __m128i e, c_lo, c_hi;
    Bk2ColourDiff(s2::Load16(dr + h), s2::Load16(dg + h), s2::Load16(db + h), &e, &c_lo, &c_hi);
    // The absolute value is the larger of e and -e. E stays within -191..191 here, so the negation
    // cannot overflow.
    best_e = _mm_max_epi16(best_e, _mm_max_epi16(e, _mm_sub_epi16(_mm_setzero_si128(), e)));
    best_c = Bk2Max32(best_c, Bk2Max32(c_lo, c_hi));
  }
  // Folds eight lanes to four, two and one. The byte shifts bring in zeros, which do no harm
  // because both maxima started at zero.
  best_e = _mm_max_epi16(best_e, _mm_srli_si128(best_e, 8));
  best_e = _mm_max_epi16(best_e, _mm_srli_si128(best_e, 4));
  best_e = _mm_max_epi16(best_e, _mm_srli_si128(best_e, 2));
  best_c = Bk2Max32(best_c, _mm_srli_si128(best_c, 8));
  best_c = Bk2Max32(best_c, _mm_srli_si128(best_c, 4));
  // The sum can exceed 16 bits: the samples (0, 255, 255) and (255, 0, 0) give 255, -127 and -127,
  // so 65025 + 2 * 16129 = 97283, which is reported as 65535.
  const int c = _mm_cvtsi128_si32(best_c);
  *max_brightness = static_cast<int16_t>(_mm_cvtsi128_si32(best_e));
  *max_chroma = c > 65535 ? 65535 : c;
}

// Fills 181 radii from two quarter ellipses that meet at index 90: one runs from b at index 0
// towards a, the other from c towards d at index 180. The radius is a * b / sqrt(b * b * sin2 + a
// * a * cos2), so the two tables must already hold squares. They are read at indices 1 to 89.
void BuildEllipseRadii_SSE2(uint16_t* radii, uint16_t a, uint16_t b, uint16_t c, uint16_t d, const float* cos2,
                            const float* sin2) {
  const int m = (a + c + 1) >> 1;
  radii[0] = b;
  radii[180] = d;
  radii[90] = static_cast<uint16_t>(m);
  const float fa = a, fb = b, fc = c, fd = d;
  const __m128 ab = _mm_set1_ps(fa * fb), bb = _mm_set1_ps(fb * fb), aa = _mm_set1_ps(fa * fa);
  const __m128 cd = _mm_set1_ps(fc * fd), dd = _mm_set1_ps(fd * fd), cc = _mm_set1_ps(fc * fc);
  const __m128 half = _mm_set1_ps(0.5f);
  int i = 1;
  // Steps through i = 1, 5, ..., 85, which covers 1 to 88 and leaves index 89 for the scalar loop.
  for (; i + 4 <= 90; i += 4) {
    const __m128 s = _mm_loadu_ps(sin2 + i), co = _mm_loadu_ps(cos2 + i);
    const __m128 lo =
        _mm_add_ps(_mm_div_ps(ab, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(bb, s), _mm_mul_ps(aa, co)))), half);
    const __m128 hi =
        _mm_add_ps(_mm_div_ps(cd, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dd, s), _mm_mul_ps(cc, co)))), half);
    // If both axes of a quarter are zero the quotient is 0 / 0, and the NaN becomes radius 0.
    // Results above 65535 are limited so that they fit the 16-bit table.
    const __m128i vlo = Bk2SatTrunc(lo, 65535.0f), vhi = Bk2SatTrunc(hi, 65535.0f);
    s2::Store8(radii + i, Bk2PackU16(vlo, vlo));
    // radii[180 - i - k] for k = 0..3 lie downwards in memory: reversed lanes.
    s2::Store8(radii + 177 - i, Bk2PackU16(_mm_shuffle_epi32(vhi, _MM_SHUFFLE(0, 1, 2, 3)), vhi));
  }
  // The tail uses the same limiting conversion as the vector loop, so NaN and large values end the
  // same way at each index.
  for (; i < 90; ++i) {
    const float lo = fa * fb / std::sqrt(fb * fb * sin2[i] + fa * fa * cos2[i]) + 0.5f;
    const float hi = fc * fd / std::sqrt(fd * fd * sin2[i] + fc * fc * cos2[i]) + 0.5f;
    radii[i] = static_cast<uint16_t>(_mm_cvtsi128_si32(Bk2SatTrunc(_mm_set_ss(lo), 65535.0f)));
    radii[180 - i] = static_cast<uint16_t>(_mm_cvtsi128_si32(Bk2SatTrunc(_mm_set_ss(hi), 65535.0f)));
  }
  // Softens the step where the two quarters meet, so it has to run after both loops have stored
  // their values. With a = 100 and c = 200, m is 150, h is 25 and h2 is 12: values near 100 at 88
  // and 89 become about 112 and 125, and values near 200 at 91 and 92 become about 175 and 188.
  const int h = (c - m) >> 1;
  const int h2 = h >> 1;
  radii[91] = static_cast<uint16_t>(radii[91] - h);
  radii[89] = static_cast<uint16_t>(radii[89] + h);
  radii[92] = static_cast<uint16_t>(radii[92] - h2);
  radii[88] = static_cast<uint16_t>(radii[88] + h2);
}

namespace {
// (g * (255 - a) + f * a + 128) >> 8 on 8 widened lanes, g where a is 0 and f where a is 255.
inline __m128i Bk2Mix(__m128i f, __m128i g, __m128i a) {
  // The largest sum is 255 * 255 + 128 = 65153, which fits 16 bits only as an unsigned value; the
  // shift must stay a logical one.
  const __m128i mixed = _mm_srli_epi16(
      _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(g, _mm_sub_epi16(_mm_set1_epi16(255), a)), _mm_mullo_epi16(f, a)),
                    _mm_set1_epi16(128)),
      8);
  // Shifting by 8 divides by 256, not 255, so the formula alone would darken unmixed pixels: g =
  // 255 with a = 0 gives 65153 >> 8 = 254. The two masks put the exact source value back at both
  // ends.
  const __m128i zero = _mm_cmpeq_epi16(a, _mm_setzero_si128());
  const __m128i full = _mm_cmpeq_epi16(a, _mm_set1_epi16(255));
  __m128i out = _mm_or_si128(_mm_and_si128(zero, g), _mm_andnot_si128(zero, mixed));
  out = _mm_or_si128(_mm_and_si128(full, f), _mm_andnot_si128(full, out));
  return out;
}
// The sums of the 2x2 groups of two mask rows (16 bytes each) as 8 lanes.
inline __m128i Bk2QuadSum(const uint8_t* a0, const uint8_t* a1) {
  // The rows are added first, then madd with ones adds horizontal neighbours. A group reaches at
  // most 4 * 255 = 1020, so the signed pack keeps it intact.
  const __m128i r0 = s2::Load16(a0), r1 = s2::Load16(a1);
  const __m128i lo = _mm_add_epi16(Bk2Widen(r0), Bk2Widen(r1));
  const __m128i hi = _mm_add_epi16(Bk2WidenHi(r0), Bk2WidenHi(r1));
  const __m128i one = _mm_set1_epi16(1);
  return _mm_packs_epi32(_mm_madd_epi16(lo, one), _mm_madd_epi16(hi, one));
}
}  // namespace

// Alpha 255 selects the foreground and 0 the background. One full-resolution mask serves both luma
// and the half-size chroma planes.
void BlendMacroblock_SSE2(uint8_t* dst_y, uint8_t* dst_u, uint8_t* dst_v, int dst_stride, const uint8_t* fg_y,
                          const uint8_t* fg_u, const uint8_t* fg_v, int fg_stride, const uint8_t* bg_y,
                          const uint8_t* bg_u, const uint8_t* bg_v, int bg_stride, const uint8_t* alpha,
                          int alpha_stride) {
  for (int y = 0; y < 16; ++y) {
    const __m128i a = s2::Load16(Bk2Row(alpha, alpha_stride, y));
    const __m128i f = s2::Load16(Bk2Row(fg_y, fg_stride, y));
    const __m128i g = s2::Load16(Bk2Row(bg_y, bg_stride, y));
    const __m128i lo = Bk2Mix(Bk2Widen(f), Bk2Widen(g), Bk2Widen(a));
    const __m128i hi = Bk2Mix(Bk2WidenHi(f), Bk2WidenHi(g), Bk2WidenHi(a));
    s2::Store16(Bk2Row(dst_y, dst_stride, y), _mm_packus_epi16(lo, hi));
  }
  // The chroma planes have no stride parameters of their own; their rows are taken to lie half a
  // luma stride apart.
  const int dcs = dst_stride >> 1, fcs = fg_stride >> 1, bcs = bg_stride >> 1;
  for (int y = 0; y < 8; ++y) {
    const __m128i q = Bk2QuadSum(Bk2Row(alpha, alpha_stride, 2 * y), Bk2Row(alpha, alpha_stride, 2 * y + 1));
    // Rounded mean of the four mask values over a chroma sample: 255, 255, 0, 0 gives 512 >> 2 =
    // 128. Four times 255 gives 1022 >> 2 = 255, so fully opaque areas still take the exact
    // foreground path in Bk2Mix.
    const __m128i a = _mm_srli_epi16(_mm_add_epi16(q, _mm_set1_epi16(2)), 2);
    const __m128i u = Bk2Mix(Bk2Widen(s2::Load8(Bk2Row(fg_u, fcs, y))), Bk2Widen(s2::Load8(Bk2Row(bg_u, bcs, y))), a);
    const __m128i v = Bk2Mix(Bk2Widen(s2::Load8(Bk2Row(fg_v, fcs, y))), Bk2Widen(s2::Load8(Bk2Row(bg_v, bcs, y))), a);
    s2::Store8(Bk2Row(dst_u, dcs, y), _mm_packus_epi16(u, u));
    s2::Store8(Bk2Row(dst_v, dcs, y), _mm_packus_epi16(v, v));
  }
}


// Replaces each pixel by the rounded mean of its eight neighbours, leaving out the pixel itself.
// The source must be readable one row and one column beyond the block on each side.
void SmoothMask4x4_SSE2(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride) {
  // The object smooths this mask in place, where each output reads the ones written before it
  // (the row above, the left neighbour): per row, the seven other terms in vector lanes, loaded
  // after the row above was written, then the left neighbour in output order.
  for (int y = 0; y < 4; ++y) {
    const uint8_t* up = Bk2Row(src, src_stride, y - 1);
    const uint8_t* mid = Bk2Row(src, src_stride, y);
    const uint8_t* down = Bk2Row(src, src_stride, y + 1);
    // The 4 is the rounding term for the shift by 3. The right neighbours are loaded before this
    // row is stored, so they are still unsmoothed when dst and src are the same.
    __m128i s = _mm_add_epi16(_mm_set1_epi16(4), Bk2Widen(s2::Load4(mid + 1)));
    for (int dx = -1; dx <= 1; ++dx) {
      s = _mm_add_epi16(s, _mm_add_epi16(Bk2Widen(s2::Load4(up + dx)), Bk2Widen(s2::Load4(down + dx))));
    }
    alignas(16) uint16_t part[8];
    s2::Store16(part, s);
    uint8_t* out = Bk2Row(dst, dst_stride, y);
    // Must run from left to right and read mid[x - 1] from memory. In place, with a left neighbour
    // of 80 and all else 0, the first output is 84 >> 3 = 10 and the second, which reads that 10,
    // is 14 >> 3 = 1.
    for (int x = 0; x < 4; ++x) out[x] = static_cast<uint8_t>((part[x] + mid[x - 1]) >> 3);
  }
}

namespace {
// Horizontal 5-sums of a row's columns -2..5 (8 widened lanes): lanes 0..3 hold the four
// windows.
inline __m128i Bk2Five(__m128i w) {
  // A shift of two bytes moves by one lane, so lane x adds up lanes x to x + 4. Lanes 4 to 7 run
  // off the end of the vector and hold partial sums that must not be used.
  return _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(w, _mm_srli_si128(w, 2)), _mm_add_epi16(_mm_srli_si128(w, 4), _mm_srli_si128(w, 6))),
                       _mm_srli_si128(w, 8));
}
// The 5x5 window sums of a 4x4 block of bytes, one vector of 4 16-bit lanes per row.
inline void Bk2Box5x5(__m128i out[4], const uint8_t* src, int src_stride) {
  // h[y] belongs to source row y - 2, so output row y adds h[y] to h[y + 4]. Computing the eight
  // horizontal sums once lets the four output rows share them. A window sum is at most 25 * 255 =
  // 6375 and fits 16 bits.
  __m128i h[8];
  for (int y = 0; y < 8; ++y) h[y] = Bk2Five(Bk2Widen(s2::Load8(Bk2Row(src, src_stride, y - 2) - 2)));
  for (int y = 0; y < 4; ++y) {
    out[y] = _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(h[y], h[y + 1]), _mm_add_epi16(h[y + 2], h[y + 3])), h[y + 4]);
  }
}
}  // namespace

void BoxMean5x5Block4x4_SSE2(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride) {
  // In place as the object calls it: per row, the window's terms that no earlier output of the
  // row can have changed in vector lanes (the rows above loaded after they were written), then
  // the two left terms of the row itself in output order.
  for (int y = 0; y < 4; ++y) {
    __m128i s = _mm_setzero_si128();
    // The loads stay inside the row loop on purpose: with dst equal to src, the two rows above
    // must already contain this call's output. Computing all horizontal sums up front, as
    // Bk2Box5x5 does, would give another result in place.
    for (int dy = -2; dy <= 2; ++dy) {
      if (dy != 0) s = _mm_add_epi16(s, Bk2Five(Bk2Widen(s2::Load8(Bk2Row(src, src_stride, y + dy) - 2))));
    }
    const uint8_t* mid = Bk2Row(src, src_stride, y);
    const __m128i w = Bk2Widen(s2::Load8(mid - 2));
    // Lane 0 of w is column -2, so shifts of 2, 3 and 4 lanes give the columns x, x + 1 and x + 2,
    // none of them stored yet when pixel x is written.
    s = _mm_add_epi16(s, _mm_add_epi16(_mm_srli_si128(w, 4), _mm_add_epi16(_mm_srli_si128(w, 6), _mm_srli_si128(w, 8))));
    alignas(16) uint16_t part[8];
    s2::Store16(part, s);
    uint8_t* out = Bk2Row(dst, dst_stride, y);
    // 41 / 1024 stands in for 1 / 25, and 512 rounds. A window full of 255 gives 6375 * 41 + 512 =
    // 261887, and >> 10 brings back 255.
    for (int x = 0; x < 4; ++x) out[x] = static_cast<uint8_t>(((part[x] + mid[x - 2] + mid[x - 1]) * 41 + 512) >> 10);
  }
}

void BoxSum5x5Block4x4_SSE2(uint32_t* sums, int sums_stride, const uint8_t* src, int src_stride) {
  __m128i s[4];
  Bk2Box5x5(s, src, src_stride);
  // The sums are widened because the solve kernels read 32-bit cells; sums_stride counts those
  // cells.
  for (int y = 0; y < 4; ++y) s2::Store16(Bk2Row(sums, sums_stride, y), _mm_unpacklo_epi16(s[y], _mm_setzero_si128()));
}

void BoxSum5x5Block4x4U16_SSE2(uint32_t* sums, int sums_stride, const uint16_t* src, int src_stride) {
  // The additions use 32-bit lanes, since 25 values of up to 65535 can reach 1638375.
  __m128i h[8];
  for (int y = 0; y < 8; ++y) {
    const __m128i w = s2::Load16(Bk2Row(src, src_stride, y - 2) - 2);
    const __m128i lo = _mm_unpacklo_epi16(w, _mm_setzero_si128());
    const __m128i hi = _mm_unpackhi_epi16(w, _mm_setzero_si128());
    // SSE2 shifts cannot cross two registers, so each shifted window is joined from the end of lo
    // and the start of hi: s1 holds columns 1 to 4 of the eight loaded, s2v 2 to 5, s3 3 to 6, and
    // hi itself is 4 to 7.
    const __m128i s1 = _mm_or_si128(_mm_srli_si128(lo, 4), _mm_slli_si128(hi, 12));
    const __m128i s2v = _mm_or_si128(_mm_srli_si128(lo, 8), _mm_slli_si128(hi, 8));
    const __m128i s3 = _mm_or_si128(_mm_srli_si128(lo, 12), _mm_slli_si128(hi, 4));
    h[y] = _mm_add_epi32(_mm_add_epi32(_mm_add_epi32(lo, s1), _mm_add_epi32(s2v, s3)), hi);
  }
  for (int y = 0; y < 4; ++y) {
    const __m128i v = _mm_add_epi32(_mm_add_epi32(_mm_add_epi32(h[y], h[y + 1]), _mm_add_epi32(h[y + 2], h[y + 3])), h[y + 4]);
    s2::Store16(Bk2Row(sums, sums_stride, y), v);
  }
}

uint32_t AlphaFromAngle4x4_SSE2(const uint8_t* r, const uint8_t* g, const uint8_t* b, int stride,
                                const uint8_t* key, const uint32_t* thresholds, uint8_t* alpha, int alpha_stride) {
  // The distances in vector lanes; the hue sector, the angle table and the threshold entries are
  // per-pixel lookups, taken by the portable measure of each pixel.
  uint8_t v[16];
  const __m128i kr = _mm_set1_epi16(key[0]), kg = _mm_set1_epi16(key[1]), kb = _mm_set1_epi16(key[2]);
  for (int y = 0; y < 4; ++y) {
    const uint8_t* pr = Bk2Row(r, stride, y);
    const uint8_t* pg = Bk2Row(g, stride, y);
    const uint8_t* pb = Bk2Row(b, stride, y);
    const __m128i dr = _mm_sub_epi16(Bk2Widen(s2::Load4(pr)), kr);
    const __m128i dg = _mm_sub_epi16(Bk2Widen(s2::Load4(pg)), kg);
    const __m128i db = _mm_sub_epi16(Bk2Widen(s2::Load4(pb)), kb);
    const __m128i rg = _mm_unpacklo_epi16(dr, dg);
    const __m128i b0 = _mm_unpacklo_epi16(db, _mm_setzero_si128());
    // Squared RGB distance to the key. Its root plus 0.5, truncated, is at most 442.
    const __m128i sq = _mm_add_epi32(_mm_madd_epi16(rg, rg), _mm_madd_epi16(b0, b0));
    const __m128i dist =
        _mm_cvttps_epi32(_mm_add_ps(_mm_sqrt_ps(_mm_cvtepi32_ps(sq)), _mm_set1_ps(0.5f)));
    alignas(16) int32_t d32[4];
    s2::Store16(d32, dist);
    for (int x = 0; x < 4; ++x) {
      const uint8_t px[3] = {pr[x], pg[x], pb[x]};
      int16_t hue, angle, distance;
      // Hue and angle pick the table entry; the distance compared below is the one from the vector
      // lanes.
      ColorAngleDistance(px, &hue, &angle, &distance, key);
      const int dd = d32[x];
      // The table has 181 entries per hue. An entry packs the lower limit into its low 16 bits and
      // the upper limit into its high 16 bits.
      const uint32_t e = thresholds[hue * 181 + angle];
      const int lo = static_cast<int>(e & 0xffff), hi = static_cast<int>(e >> 16);
      int out;
      // Testing lo first and hi second leaves lo < dd < hi for the ramp, so its divisor is never
      // zero, even for an entry with lo >= hi. With lo = 20, hi = 60 and dd = 30 the result is (10
      // * 255 + 20) / 40 = 64.
      if (dd <= lo) {
        out = 0;
      } else if (dd >= hi) {
        out = 255;
      } else {
        out = ((dd - lo) * 255 + (hi - lo) / 2) / (hi - lo);
      }
      v[4 * y + x] = static_cast<uint8_t>(out);
      Bk2Row(alpha, alpha_stride, y)[x] = static_cast<uint8_t>(out);
    }
  }
  return BgBlockSummary(v);
}

// Alpha is 0 close to the key, 255 outside the outer limits, and in between a product of two
// ramps, one in brightness and one in chroma. The low and high brightness sides have separate
// limits and divisors.
uint32_t AlphaFromDistance4x4_SSE2(const uint8_t* r, const uint8_t* g, const uint8_t* b, int stride,
                                   uint8_t* alpha, int alpha_stride, uint8_t key_r, uint8_t key_g, uint8_t key_b,
                                   const uint8_t* sqrt_table, int16_t inner_low, int16_t inner_high,
                                   int16_t chroma_inner, int16_t chroma_outer, int16_t outer_low,
                                   int16_t outer_high) {
  const int span = (chroma_outer - chroma_inner) & 0xff;
  // The divisor is the brightness margin times the chroma margin, kept to 16 bits, so that the
  // ramp reaches 255 where both differences reach their outer limits.
  unsigned g_low = static_cast<uint16_t>((inner_low - outer_low) * span);
  unsigned g_high = static_cast<uint16_t>((outer_high - inner_high) * span);
  if (g_low == 0) g_low = 1;  // as the portable form: a zero divisor counts as 1
  if (g_high == 0) g_high = 1;
  // E and C of all 16 pixels in vector lanes; the square-root table is read per pixel.
  const __m128i kr = _mm_set1_epi16(key_r), kg = _mm_set1_epi16(key_g), kb = _mm_set1_epi16(key_b);
  alignas(16) int16_t e16[16];
  alignas(16) int32_t c32[16];
  // Two rows of four pixels share one vector, so each pass fills eight entries; 4 * y is the pixel
  // index of the first one.
  for (int y = 0; y < 4; y += 2) {
    const __m128i pr = _mm_unpacklo_epi32(s2::Load4(Bk2Row(r, stride, y)), s2::Load4(Bk2Row(r, stride, y + 1)));
    const __m128i pg = _mm_unpacklo_epi32(s2::Load4(Bk2Row(g, stride, y)), s2::Load4(Bk2Row(g, stride, y + 1)));
    const __m128i pb = _mm_unpacklo_epi32(s2::Load4(Bk2Row(b, stride, y)), s2::Load4(Bk2Row(b, stride, y + 1)));
    __m128i e, c_lo, c_hi;
    Bk2ColourDiff(_mm_sub_epi16(Bk2Widen(pr), kr), _mm_sub_epi16(Bk2Widen(pg), kg), _mm_sub_epi16(Bk2Widen(pb), kb),
                  &e, &c_lo, &c_hi);
    s2::Store16(e16 + 4 * y, e);
    s2::Store16(c32 + 4 * y, c_lo);
    s2::Store16(c32 + 4 * y + 4, c_hi);
  }
  uint8_t v[16];
  for (int i = 0; i < 16; ++i) {
    // Limits the index, so sqrt_table needs entries for 0 to 65535.
    const int c = c32[i] > 65535 ? 65535 : c32[i];
    const int t = sqrt_table[c];
    const int16_t e = e16[i];
    int out;
    // The outer limits are tested first and therefore win over the inner ones: a pixel with
    // suitable brightness still becomes 255 when its chroma is too far away.
    if (e < outer_low || e > outer_high || t > chroma_outer) {
      out = 255;
    } else if (t <= chroma_inner || (inner_low <= e && e <= inner_high)) {
      out = 0;
    } else {
      // With chroma limits 10 and 30, inner_low = -10 and outer_low = -30, g_low is 20 * 20 = 400.
      // A pixel with t = 20 and e = -20 gives 10 * 10 * 255 / 400 = 63. The 64-bit product leaves
      // room for the multiplications.
      const int64_t ramp = e < inner_low ? int64_t{t - chroma_inner} * (inner_low - e) * 255 / g_low
                                         : int64_t{t - chroma_inner} * (e - inner_high) * 255 / g_high;
      // The limit is needed because a wrapped divisor, or one replaced by 1, can push the quotient
      // past 255.
      out = ramp < 0 ? 0 : (ramp > 255 ? 255 : static_cast<int>(ramp));
    }
    v[i] = static_cast<uint8_t>(out);
    Bk2Row(alpha, alpha_stride, i >> 2)[i & 3] = static_cast<uint8_t>(out);
  }
  return BgBlockSummary(v);
}

void UpscaleMask4x_SSE2(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride) {
  // Output column 4x + i takes its own sample x and, for i = 0, 1, the left neighbour, for
  // i = 2, 3 the right one, with the weights 5, 7, 7, 5 and 3, 1, 1, 3 (eighths).
  const __m128i w_self = _mm_set_epi16(5, 7, 7, 5, 5, 7, 7, 5);
  const __m128i w_side = _mm_set_epi16(3, 1, 1, 3, 3, 1, 1, 3);
  // _mm_set_epi16 lists the highest lane first, so this mask selects lanes 2, 3, 6 and 7, the two
  // right-hand columns of each sample. The two weight vectors are symmetric and read the same
  // either way.
  const __m128i right = _mm_set_epi16(-1, -1, 0, 0, -1, -1, 0, 0);
  // Horizontal passes of source rows -1..4: 16 lanes in two halves.
  __m128i h[6][2];
  // All six rows are filtered before anything is stored. The source must be readable one sample
  // beyond the 4x4 block on each side.
  for (int y = -1; y <= 4; ++y) {
    const uint8_t* row = Bk2Row(src, src_stride, y);
    const __m128i self = Bk2Widen(s2::Load4(row)), left = Bk2Widen(s2::Load4(row - 1)), rt = Bk2Widen(s2::Load4(row + 1));
    // Each sample four times: lanes 4x..4x+3 hold sample x.
    const __m128i self2 = _mm_unpacklo_epi16(self, self), left2 = _mm_unpacklo_epi16(left, left),
                  rt2 = _mm_unpacklo_epi16(rt, rt);
    for (int half = 0; half < 2; ++half) {
      const __m128i s4 = half == 0 ? _mm_unpacklo_epi32(self2, self2) : _mm_unpackhi_epi32(self2, self2);
      const __m128i l4 = half == 0 ? _mm_unpacklo_epi32(left2, left2) : _mm_unpackhi_epi32(left2, left2);
      const __m128i r4 = half == 0 ? _mm_unpacklo_epi32(rt2, rt2) : _mm_unpackhi_epi32(rt2, rt2);
      const __m128i side = _mm_or_si128(_mm_and_si128(right, r4), _mm_andnot_si128(right, l4));
      // The weights add up to 8 and the result stays scaled by 8. With a left sample of 0 and an
      // own sample of 80, columns 0 and 1 hold 400 and 560, which end as 50 and 70 if the rows are
      // equal.
      h[y + 1][half] = _mm_add_epi16(_mm_mullo_epi16(s4, w_self), _mm_mullo_epi16(side, w_side));
    }
  }
  static const int kSelf[4] = {5, 7, 7, 5};
  // Output rows 0 and 1 of a sample lean on the source row above, 2 and 3 on the row below. The
  // index into h is one higher than the source row because h[0] is row -1.
  static const int kSide[4] = {-1, -1, 1, 1};
  for (int y = 0; y < 4; ++y) {
    for (int j = 0; j < 4; ++j) {
      const __m128i wy0 = _mm_set1_epi16(static_cast<int16_t>(kSelf[j]));
      const __m128i wy1 = _mm_set1_epi16(static_cast<int16_t>(8 - kSelf[j]));
      __m128i o[2];
      for (int half = 0; half < 2; ++half) {
        const __m128i s = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(h[y + 1][half], wy0),
                                                      _mm_mullo_epi16(h[y + 1 + kSide[j]][half], wy1)),
                                        _mm_set1_epi16(32));
        // Removes both factors of 8 at once, after 32 was added for rounding. The largest sum, 255
        // * 64 + 32 = 16352, fits a 16-bit lane.
        o[half] = _mm_srli_epi16(s, 6);
      }
      s2::Store16(Bk2Row(dst, dst_stride, 4 * y + j), _mm_packus_epi16(o[0], o[1]));
    }
  }
}

void MultiplyPlanes_SSE2(uint16_t* dst, const uint8_t* a, const uint8_t* b, int stride, int rows, int cols) {
  for (int y = 0; y < rows; ++y) {
    const uint8_t* ra = Bk2Row(a, stride, y);
    const uint8_t* rb = Bk2Row(b, stride, y);
    uint16_t* d = Bk2Row(dst, stride, y);
    int x = 0;
    // Only whole groups of 16 are loaded, so nothing is read past cols; narrower planes go
    // entirely through the scalar loop. The low half of the product is enough, as 255 * 255 =
    // 65025 fits an unsigned 16-bit value.
    for (; x + 16 <= cols; x += 16) {
      const __m128i va = s2::Load16(ra + x), vb = s2::Load16(rb + x);
      s2::Store16(d + x, _mm_mullo_epi16(Bk2Widen(va), Bk2Widen(vb)));
      s2::Store16(d + x + 8, _mm_mullo_epi16(Bk2WidenHi(va), Bk2WidenHi(vb)));
    }
    for (; x < cols; ++x) d[x] = static_cast<uint16_t>(ra[x] * rb[x]);
  }
}

void GuidedProducts8x8_SSE2(uint16_t* products, const uint8_t* r, const uint8_t* g, const uint8_t* b,
                            const uint8_t* p, int stride) {
  // The pairs give rr, gg, bb, rg, rb, gb, rp, gp, bp, the order Bk2Solve expects in s[4] to
  // s[12]. Changing it here means changing it there.
  const uint8_t* const first[9] = {r, g, b, r, r, g, r, g, b};
  const uint8_t* const second[9] = {r, g, b, g, b, b, p, p, p};
  for (int k = 0; k < 9; ++k) {
    for (int y = 0; y < 8; ++y) {
      const __m128i va = Bk2Widen(s2::Load8(Bk2Row(first[k], stride, y)));
      const __m128i vb = Bk2Widen(s2::Load8(Bk2Row(second[k], stride, y)));
      // Each product fills a packed 8x8 plane of 64 values. That is the area
      // BoxSum5x5Block4x4U16_SSE2 reads for a 4x4 block when src points at row 2, column 2 of the
      // plane.
      s2::Store16(products + 64 * k + 8 * y, _mm_mullo_epi16(va, vb));
    }
  }
}

void GuidedSolveBlock4x4_SSE2(float* coefficients, const uint32_t* sums, const float* factors) {
  // Just four factors are read, one per column, and they serve all four rows.
  const __m128 f = _mm_loadu_ps(factors);
  for (int i = 0; i < 16; i += 4) {
    __m128 s[13];
    // The sums are 13 consecutive planes of 16 cells, and the four output planes below also lie 16
    // floats apart, which is the layout Bk2Apply reads when uniform is false.
    for (int k = 0; k < 13; ++k) s[k] = Bk2U32ToFloat(s2::Load16(sums + 16 * k + i));
    const Bk2Cells o = Bk2Solve(s, f);
    _mm_storeu_ps(coefficients + i, o.ar);
    _mm_storeu_ps(coefficients + 16 + i, o.ag);
    _mm_storeu_ps(coefficients + 32 + i, o.ab);
    _mm_storeu_ps(coefficients + 48 + i, o.b);
  }
}

void GuidedApplyBlock4x4_SSE2(uint8_t* alpha, uint8_t* summary, const float* coefficients, const uint8_t* r,
                              const uint8_t* g, const uint8_t* b, int stride) {
  Bk2Apply(alpha, summary, coefficients, false, r, g, b, stride);
}

void GuidedApplyUniform4x4_SSE2(uint8_t* alpha, uint8_t* summary, const float* coefficient_set, const uint8_t* r,
                                const uint8_t* g, const uint8_t* b, int stride) {
  Bk2Apply(alpha, summary, coefficient_set, true, r, g, b, stride);
}

// Shifts luma and chroma in proportion to how transparent the pixel is, using one coefficient per
// plane in 1/128 units. Where alpha is 255 the source passes through unchanged.
void SuppressSpillMacroblock_SSE2(uint8_t* dst_y, uint8_t* dst_u, uint8_t* dst_v, int dst_stride,
                                  const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v,
                                  int src_stride, const uint8_t* alpha, int alpha_stride, const int32_t* spill) {
  // Products in 32-bit lanes, so any coefficient gives the portable result.
  const __m128i ky = _mm_set1_epi32(spill[0]), ku = _mm_set1_epi32(spill[1]), kv = _mm_set1_epi32(spill[2]);
  const __m128i zero = _mm_setzero_si128();
  for (int y = 0; y < 16; ++y) {
    const __m128i a = s2::Load16(Bk2Row(alpha, alpha_stride, y));
    const __m128i s = s2::Load16(Bk2Row(src_y, src_stride, y));
    const __m128i m255 = _mm_set1_epi16(255);
    // Gives alpha - 255, from -255 to 0. With spill[0] = 64 and alpha 155 this is -100, the
    // product -6400 >> 7 is -50, and a luma of 200 becomes 150.
    const __m128i d_lo = _mm_sub_epi16(Bk2Widen(a), m255), d_hi = _mm_sub_epi16(Bk2WidenHi(a), m255);
    const __m128i s_lo = Bk2Widen(s), s_hi = Bk2WidenHi(s);
    __m128i o[4];
    const __m128i d16[2] = {d_lo, d_hi}, s16[2] = {s_lo, s_hi};
    for (int h = 0; h < 2; ++h) {
      // Pairing a lane with itself and shifting right arithmetically by 16 sign-extends it to 32
      // bits.
      const __m128i d0 = _mm_srai_epi32(_mm_unpacklo_epi16(d16[h], d16[h]), 16);
      const __m128i d1 = _mm_srai_epi32(_mm_unpackhi_epi16(d16[h], d16[h]), 16);
      o[2 * h] = _mm_add_epi32(_mm_unpacklo_epi16(s16[h], zero), _mm_srai_epi32(Bk2Mul32(ky, d0), 7));
      o[2 * h + 1] = _mm_add_epi32(_mm_unpackhi_epi16(s16[h], zero), _mm_srai_epi32(Bk2Mul32(ky, d1), 7));
    }
    s2::Store16(Bk2Row(dst_y, dst_stride, y),
                _mm_packus_epi16(_mm_packs_epi32(o[0], o[1]), _mm_packs_epi32(o[2], o[3])));
  }
  const int dcs = dst_stride >> 1, scs = src_stride >> 1;
  for (int y = 0; y < 8; ++y) {
    // (2 + sum of (255 - a)) >> 2 = (1022 - sum of a) >> 2.
    const __m128i q = Bk2QuadSum(Bk2Row(alpha, alpha_stride, 2 * y), Bk2Row(alpha, alpha_stride, 2 * y + 1));
    // The group sum is at most 1020, so the subtraction cannot go below 2 and the logical shift is
    // correct. Four alphas of 155 give (1022 - 620) >> 2 = 100.
    const __m128i w = _mm_srli_epi16(_mm_sub_epi16(_mm_set1_epi16(1022), q), 2);
    const __m128i w0 = _mm_unpacklo_epi16(w, zero), w1 = _mm_unpackhi_epi16(w, zero);
    const uint8_t* const srcs[2] = {Bk2Row(src_u, scs, y), Bk2Row(src_v, scs, y)};
    uint8_t* const dsts[2] = {Bk2Row(dst_u, dcs, y), Bk2Row(dst_v, dcs, y)};
    const __m128i ks[2] = {ku, kv};
    for (int p = 0; p < 2; ++p) {
      const __m128i s = Bk2Widen(s2::Load8(srcs[p]));
      // Chroma subtracts a shifted product of the positive weight, whereas luma adds one of the
      // negative weight. The shift floors, so the two forms round differently: a product of 1
      // shifts to 0, but -1 shifts to -1.
      const __m128i o0 = _mm_sub_epi32(_mm_unpacklo_epi16(s, zero), _mm_srai_epi32(Bk2Mul32(ks[p], w0), 7));
      const __m128i o1 = _mm_sub_epi32(_mm_unpackhi_epi16(s, zero), _mm_srai_epi32(Bk2Mul32(ks[p], w1), 7));
      const __m128i o16 = _mm_packs_epi32(o0, o1);
      s2::Store8(dsts[p], _mm_packus_epi16(o16, o16));
    }
  }
}

void GuidedSolveRows_SSE2(float* a_r, float* a_g, float* a_b, float* b, const float* factors,
                          const uint32_t* sums, int plane_stride, int width, int height, int row_stride) {
  // A single factor serves every cell, unlike the 4x4 solve, which takes one per column.
  const __m128 f = _mm_set1_ps(factors[0]);
  // Rounds down to a multiple of 4, so a width of 10 gives 8 columns here and 2 for the call
  // below. A width of zero or less gives 0, and then neither branch runs.
  const int whole = width > 0 ? width & ~3 : 0;
  if (whole > 0) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < whole; x += 4) {
        const ptrdiff_t at = static_cast<ptrdiff_t>(row_stride) * y + x;
        __m128 s[13];
        for (int k = 0; k < 13; ++k) s[k] = Bk2U32ToFloat(s2::Load16(sums + static_cast<ptrdiff_t>(plane_stride) * k + at));
        const Bk2Cells o = Bk2Solve(s, f);
        _mm_storeu_ps(a_r + at, o.ar);
        _mm_storeu_ps(a_g + at, o.ag);
        _mm_storeu_ps(a_b + at, o.ab);
        _mm_storeu_ps(b + at, o.b);
      }
    }
  }
  // The remaining columns go to GuidedSolveRows with every plane pointer moved by the same amount.
  // Strides stay as they are, so the cells keep their places in the planes.
  if (whole < width) {
    GuidedSolveRows(a_r + whole, a_g + whole, a_b + whole, b + whole, factors, sums + whole, plane_stride,
                    width - whole, height, row_stride);
  }
}



void CopyMacroblockRows_SSE2(uint8_t* dst_y, const uint8_t* src_y, int dst_stride, int src_stride,
                             uint8_t* dst_u, const uint8_t* src_u, uint8_t* dst_v, const uint8_t* src_v,
                             int rows) {
  if (rows <= 0) return;
  // At most one macroblock of 16 rows is copied, however many are asked for. Chroma gets half the
  // rows, rounded down: 7 luma rows go with 3 chroma rows.
  const int n = rows > 16 ? 16 : rows;
  for (int y = 0; y < n; ++y) s2::Store16(Bk2Row(dst_y, dst_stride, y), s2::Load16(Bk2Row(src_y, src_stride, y)));
  const int dcs = dst_stride >> 1, scs = src_stride >> 1;
  for (int y = 0; y < (n >> 1); ++y) {
    s2::Store8(Bk2Row(dst_u, dcs, y), s2::Load8(Bk2Row(src_u, scs, y)));
    s2::Store8(Bk2Row(dst_v, dcs, y), s2::Load8(Bk2Row(src_v, scs, y)));
  }
}

// The initialiser is positional, so an entry must stay in its slot and match that slot's
// signature. The null slots cannot be called through and need a routine from elsewhere. The table
// is built once and the returned reference stays valid for the life of the program.
const hvqBgKernels& BgKernelsSse2() {
  // Slots 4, 20 and 21 keep their portable routines, which the kernel bench shows faster.
  static const hvqBgKernels k = {
      BlockColorSpread_SSE2,     BuildEllipseRadii_SSE2,      ns_avc::copy_mb_sse2,
      BlendMacroblock_SSE2,      nullptr,                     SmoothMask4x4_SSE2,
      BoxMean5x5Block4x4_SSE2,   AlphaFromAngle4x4_SSE2,      AlphaFromDistance4x4_SSE2,
      UpscaleMask4x_SSE2,        Downscale4to1_SSE2,         MultiplyPlanes_SSE2,
      GuidedProducts8x8_SSE2,    GuidedSolveBlock4x4_SSE2,    GuidedApplyBlock4x4_SSE2,
      SuppressSpillMacroblock_SSE2, BoxSum5x5Block4x4_SSE2,   BoxSum5x5Block4x4U16_SSE2,
      GuidedSolveRows_SSE2,      GuidedApplyUniform4x4_SSE2,  nullptr,
      nullptr,                   CopyMacroblockRows_SSE2,     PlanarRgbToI420_SSE2<1>};
  return k;
}

}  // namespace ns_vpp
