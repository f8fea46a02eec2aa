/*
 * Computes the block steps of background extraction with AVX2: colour spread, alpha from a key
 * colour, box filters, mask scaling, a guided filter, spill suppression and blending. The guided
 * filter is split into stages that agree on memory layout: products of the planes, 5x5 sums, a
 * solve into four coefficients, and their application to the pixels. The helpers at the top load,
 * pack and do the shared arithmetic, and BgKernelsAvx2 hands the kernels out in one table. No
 * mutable state is kept between calls, so the caller passes each stage's output to the next. The
 * kernels clear the upper register halves before scalar work that follows or before returning.
 */
#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "vpp/bgextract/bg_block_summary.h"
#include "vpp/x86/bg_kernels_x86.h"
#include "vpp/x86/color_kernels_x86.h"
#include "vpp/x86/scale_kernels_x86.h"

namespace ns_vpp {

namespace {

// The stride counts elements of T, not bytes, so a uint32_t plane advances four bytes per unit.
// Widening before the multiplication avoids int overflow, and negative rows reach the border above
// a block.
template <typename T>
inline T* Bk8Row(T* p, int stride, int row) {
  return p + static_cast<ptrdiff_t>(stride) * row;
}

HVQ_TARGET("avx2") inline __m128i Bk8Load16(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
HVQ_TARGET("avx2") inline __m128i Bk8Load8(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
// Touches exactly four bytes, so a 4-wide block at the end of a buffer is not read past. memcpy
// also avoids alignment and aliasing trouble.
HVQ_TARGET("avx2") inline __m128i Bk8Load4(const void* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
HVQ_TARGET("avx2") inline void Bk8Store16(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
HVQ_TARGET("avx2") inline void Bk8Store8(void* p, __m128i v) { _mm_storel_epi64(static_cast<__m128i*>(p), v); }
HVQ_TARGET("avx2") inline void Bk8Store4(void* p, __m128i v) {
  const int32_t x = _mm_cvtsi128_si32(v);
  std::memcpy(p, &x, 4);
}
HVQ_TARGET("avx2") inline __m256i Bk8Load32(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
HVQ_TARGET("avx2") inline void Bk8Store32(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }

// 16 16-bit lanes 0..255 to 16 bytes in order.
HVQ_TARGET("avx2") inline __m128i Bk8Pack16(__m256i v) {
  // packus works within 128-bit halves, leaving the wanted bytes in quadwords 0 and 2. The order
  // 0, 2, 1, 3 given by 0xd8 puts them side by side in the low half.
  return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0xd8));
}
// 8 32-bit lanes to 8 bytes in order (saturated to 0..255).
HVQ_TARGET("avx2") inline __m128i Bk8Pack32(__m256i v) {
  // Saturates in two steps, first to signed 16 bits and then to 0..255: 70000 becomes 32767 and
  // then 255, while -5 becomes 0. The eight bytes appear twice in the result, so callers take the
  // low half.
  const __m128i w = _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  return _mm_packus_epi16(w, w);
}

// AVX2 converts signed integers only, so a sum of 2^31 or more would turn negative. Both 16-bit
// halves convert exactly and rounding happens once, in the final addition.
HVQ_TARGET("avx2") inline __m256 Bk8U32ToFloat(__m256i v) {
  const __m256 hi = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(v, 16)), _mm256_set1_ps(65536.0f));
  const __m256 lo = _mm256_cvtepi32_ps(_mm256_and_si256(v, _mm256_set1_epi32(0xffff)));
  return _mm256_add_ps(hi, lo);
}
// With the zero as second operand of max, a NaN becomes 0 instead of an undefined integer. The
// conversion truncates, so a caller that wants rounding adds 0.5 first.
HVQ_TARGET("avx2") inline __m256i Bk8SatTrunc(__m256 v, float hi) {
  return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(hi)));
}


// E and the unclamped chroma sum of squares of 16 difference lanes (the chroma components wrap
// to 16 bits before squaring, as the portable formula's casts do); the chroma sums of lanes
// 0..3 and 8..11 land in c_lo, those of 4..7 and 12..15 in c_hi.
HVQ_TARGET("avx2") inline void Bk8ColourDiff(__m256i dr, __m256i dg, __m256i db, __m256i* e, __m256i* c_lo,
                                            __m256i* c_hi) {
  // Brightness is (dr + dg + db + 2) >> 2, and each chroma part is twice its own difference less
  // the other two, scaled alike. For dr = 100 and dg = db = 0, e is 25, the chroma parts are 50,
  // -25 and -25, and the sum of squares is 2500 + 625 + 625 = 3750.
  const __m256i two = _mm256_set1_epi16(2);
  *e = _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(dr, dg), db), two), 2);
  const __m256i cr = _mm256_srai_epi16(_mm256_add_epi16(_mm256_sub_epi16(_mm256_sub_epi16(_mm256_add_epi16(dr, dr), dg), db), two), 2);
  const __m256i cg = _mm256_srai_epi16(_mm256_add_epi16(_mm256_sub_epi16(_mm256_sub_epi16(_mm256_add_epi16(dg, dg), db), dr), two), 2);
  const __m256i cb = _mm256_srai_epi16(_mm256_add_epi16(_mm256_sub_epi16(_mm256_sub_epi16(_mm256_add_epi16(db, db), dg), dr), two), 2);
  const __m256i z = _mm256_setzero_si256();
  const __m256i rg_lo = _mm256_unpacklo_epi16(cr, cg), rg_hi = _mm256_unpackhi_epi16(cr, cg);
  // madd squares and adds neighbouring pairs into 32 bits. cb has no partner, so it is interleaved
  // with zero and contributes its own square alone.
  const __m256i b_lo = _mm256_unpacklo_epi16(cb, z), b_hi = _mm256_unpackhi_epi16(cb, z);
  *c_lo = _mm256_add_epi32(_mm256_madd_epi16(rg_lo, rg_lo), _mm256_madd_epi16(b_lo, b_lo));
  *c_hi = _mm256_add_epi32(_mm256_madd_epi16(rg_hi, rg_hi), _mm256_madd_epi16(b_hi, b_hi));
}

// A linear model for eight cells: alpha is estimated as ar * r + ag * g + ab * b + b, the last
// term being the offset. GuidedApplyBlock4x4_AVX2 evaluates it in that form.
struct Bk8Cells {
  __m256 ar, ag, ab, b;
};
// Fits alpha to the colour by least squares over a window. s[0..2] are the sums of r, g and b,
// s[3] that of p, and s[4..12] those of the nine products in the order GuidedProducts8x8_AVX2
// writes them. f turns sums into means, so it must be one over the window's pixel count.
HVQ_TARGET("avx2") inline Bk8Cells Bk8Solve(const __m256 s[13], __m256 f) {
  const __m256 mr = _mm256_mul_ps(f, s[0]);
  const __m256 mg = _mm256_mul_ps(f, s[1]);
  const __m256 mb = _mm256_mul_ps(f, s[2]);
  const __m256 mp = _mm256_mul_ps(f, s[3]);
  const __m256 c25 = _mm256_set1_ps(25.0f);
  // Adding 25 to the three variances keeps the matrix invertible where the colour is flat. With
  // zero covariances the determinant is then 25 * 25 * 25 = 15625, the slopes are 0 and the offset
  // is the mean of p.
  const __m256 vrr = _mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(f, s[4]), _mm256_mul_ps(mr, mr)), c25);
  const __m256 vgg = _mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(f, s[5]), _mm256_mul_ps(mg, mg)), c25);
  const __m256 vbb = _mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(f, s[6]), _mm256_mul_ps(mb, mb)), c25);
  const __m256 vrg = _mm256_sub_ps(_mm256_mul_ps(f, s[7]), _mm256_mul_ps(mr, mg));
  const __m256 vrb = _mm256_sub_ps(_mm256_mul_ps(f, s[8]), _mm256_mul_ps(mr, mb));
  const __m256 vgb = _mm256_sub_ps(_mm256_mul_ps(f, s[9]), _mm256_mul_ps(mg, mb));
  const __m256 cr = _mm256_sub_ps(_mm256_mul_ps(f, s[10]), _mm256_mul_ps(mr, mp));
  const __m256 cg = _mm256_sub_ps(_mm256_mul_ps(f, s[11]), _mm256_mul_ps(mg, mp));
  const __m256 cb = _mm256_sub_ps(_mm256_mul_ps(f, s[12]), _mm256_mul_ps(mb, mp));
  // The k values are cofactors of the covariance matrix. It is symmetric, so six of them describe
  // the whole inverse once divided by the determinant.
  const __m256 krr = _mm256_sub_ps(_mm256_mul_ps(vgg, vbb), _mm256_mul_ps(vgb, vgb));
  const __m256 krg = _mm256_sub_ps(_mm256_mul_ps(vgb, vrb), _mm256_mul_ps(vbb, vrg));
  const __m256 krb = _mm256_sub_ps(_mm256_mul_ps(vrg, vgb), _mm256_mul_ps(vrb, vgg));
  // Float addition is not associative: regrouping these terms can change the last bits of the
  // result, and with them how closely vector columns agree with columns solved by GuidedSolveRows.
  const __m256 det =
      _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(vrg, krg), _mm256_mul_ps(krr, vrr)), _mm256_mul_ps(vrb, krb));
  const __m256 inv_det = _mm256_div_ps(_mm256_set1_ps(1.0f), det);
  const __m256 kgg = _mm256_sub_ps(_mm256_mul_ps(vrr, vbb), _mm256_mul_ps(vrb, vrb));
  const __m256 kgb = _mm256_sub_ps(_mm256_mul_ps(vrb, vrg), _mm256_mul_ps(vgb, vrr));
  const __m256 kbb = _mm256_sub_ps(_mm256_mul_ps(vgg, vrr), _mm256_mul_ps(vrg, vrg));
  Bk8Cells o;
  o.ar = _mm256_mul_ps(inv_det, _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(krr, cr), _mm256_mul_ps(krg, cg)),
                                              _mm256_mul_ps(krb, cb)));
  o.ag = _mm256_mul_ps(inv_det, _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(krg, cr), _mm256_mul_ps(kgg, cg)),
                                              _mm256_mul_ps(kgb, cb)));
  o.ab = _mm256_mul_ps(inv_det, _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(krb, cr), _mm256_mul_ps(kgb, cg)),
                                              _mm256_mul_ps(kbb, cb)));
  // The offset makes the model pass through the window's means, so it needs the three finished
  // slopes.
  o.b = _mm256_sub_ps(_mm256_sub_ps(_mm256_sub_ps(mp, _mm256_mul_ps(mr, o.ar)), _mm256_mul_ps(mg, o.ag)),
                      _mm256_mul_ps(mb, o.ab));
  return o;
}

// Rows y and y + 1 of four bytes as 8 float lanes.
HVQ_TARGET("avx2") inline __m256 Bk8Bytes2x4(const uint8_t* p, int stride, int y) {
  const __m128i v = _mm_unpacklo_epi32(Bk8Load4(Bk8Row(p, stride, y)), Bk8Load4(Bk8Row(p, stride, y + 1)));
  return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(v));
}

// 16-bit window sums of 5 columns (lanes 0..3 of each 128-bit half) of a row's columns -2..5.
HVQ_TARGET("avx2") inline __m128i Bk8Five(__m128i w) {
  // Lane i becomes the sum of lanes i to i + 4. Lanes 4..7 are partial because zeros are shifted
  // in: with input lanes of 10, lanes 0..3 give 50 but lane 4 gives 40. Callers must ignore the
  // upper four.
  return _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(w, _mm_srli_si128(w, 2)),
                                     _mm_add_epi16(_mm_srli_si128(w, 4), _mm_srli_si128(w, 6))),
                       _mm_srli_si128(w, 8));
}
// 5x5 window sums of a 4x4 block of bytes: out[0] rows 0 and 1, out[1] rows 2 and 3 (a row's
// four 16-bit sums at the bottom of its 128-bit half).
HVQ_TARGET("avx2") inline void Bk8Box5x5(__m256i out[2], const uint8_t* src, int src_stride) {
  // Reads rows and columns -2..5 around the block, so two valid pixels are needed on each side.
  __m128i h[8];
  for (int y = 0; y < 8; ++y) h[y] = Bk8Five(_mm_cvtepu8_epi16(Bk8Load8(Bk8Row(src, src_stride, y - 2) - 2)));
  __m256i hh[7];
  // Pairing row y with y + 1 lets five additions yield two output rows at once: the low halves add
  // rows y..y+4, the high halves y+1..y+5. A sum reaches at most 25 * 255 = 6375, well within 16
  // bits.
  for (int y = 0; y < 7; ++y) hh[y] = _mm256_set_m128i(h[y + 1], h[y]);
  for (int p = 0; p < 2; ++p) {
    const int y = 2 * p;
    out[p] = _mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(hh[y], hh[y + 1]), _mm256_add_epi16(hh[y + 2], hh[y + 3])),
                              hh[y + 4]);
  }
}

HVQ_TARGET("avx2") inline __m256i Bk8Mix(__m256i f, __m256i g, __m256i a) {
  // The weighted sum peaks at 255 * 255 + 128 = 65153, which fits 16 bits only as unsigned, hence
  // the logical shift.
  const __m256i mixed = _mm256_srli_epi16(
      _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(g, _mm256_sub_epi16(_mm256_set1_epi16(255), a)),
                                        _mm256_mullo_epi16(f, a)),
                       _mm256_set1_epi16(128)),
      8);
  // Dividing by 256 instead of 255 loses a little at the ends: f = 255 with a = 255 would give
  // 65153 >> 8 = 254. Alpha 0 and 255 therefore copy g and f unchanged.
  const __m256i zero = _mm256_cmpeq_epi16(a, _mm256_setzero_si256());
  const __m256i full = _mm256_cmpeq_epi16(a, _mm256_set1_epi16(255));
  return _mm256_blendv_epi8(_mm256_blendv_epi8(mixed, g, zero), f, full);
}

// The 2x2 group sums of rows 2y, 2y + 1 of a 16-wide mask as 8 32-bit lanes in order.
HVQ_TARGET("avx2") inline __m256i Bk8QuadSum(const uint8_t* a0, const uint8_t* a1) {
  const __m256i s = _mm256_add_epi16(_mm256_cvtepu8_epi16(Bk8Load16(a0)), _mm256_cvtepu8_epi16(Bk8Load16(a1)));
  return _mm256_madd_epi16(s, _mm256_set1_epi16(1));
}




}  // namespace

// Samples the four corners and the pixel at (8, 8) of a 16x16 block and reports the largest
// brightness and chroma differences between two of them.
HVQ_TARGET("avx2") void BlockColorSpread_AVX2(int32_t* max_brightness, int32_t* max_chroma, const uint8_t* r,
                                              const uint8_t* g, const uint8_t* b, int stride) {
  static const int kPos[5][2] = {{0, 0}, {15, 0}, {0, 15}, {15, 15}, {8, 8}};
  // Lanes 0..9 of the two index tables list the ten pairs of the five samples. Lanes 10..15 repeat
  // pair (0, 1), which fills the vector without affecting a maximum.
  static const int kFirst[16] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 3, 0, 0, 0, 0, 0, 0};
  // The direction of a pair matters, since the rounding is not symmetric: a difference sum of 2
  // gives brightness 1, but -2 gives 0.
  static const int kSecond[16] = {1, 2, 3, 4, 2, 3, 4, 3, 4, 4, 1, 1, 1, 1, 1, 1};
  int16_t sr[5], sg[5], sb[5];
  for (int i = 0; i < 5; ++i) {
    sr[i] = Bk8Row(r, stride, kPos[i][0])[kPos[i][1]];
    sg[i] = Bk8Row(g, stride, kPos[i][0])[kPos[i][1]];
    sb[i] = Bk8Row(b, stride, kPos[i][0])[kPos[i][1]];
  }
  alignas(32) int16_t dr[16], dg[16], db[16];
  for (int l = 0; l < 16; ++l) {
    dr[l] = static_cast<int16_t>(sr[kSecond[l]] - sr[kFirst[l]]);
    dg[l] = static_cast<int16_t>(sg[kSecond[l]] - sg[kFirst[l]]);
    db[l] = static_cast<int16_t>(sb[kSecond[l]] - sb[kFirst[l]]);
  }
  __m256i e, c_lo, c_hi;
  Bk8ColourDiff(Bk8Load32(dr), Bk8Load32(dg), Bk8Load32(db), &e, &c_lo, &c_hi);
  const __m256i ae = _mm256_abs_epi16(e);
  __m128i be = _mm_max_epi16(_mm256_castsi256_si128(ae), _mm256_extracti128_si256(ae, 1));
  be = _mm_max_epi16(be, _mm_srli_si128(be, 8));
  be = _mm_max_epi16(be, _mm_srli_si128(be, 4));
  be = _mm_max_epi16(be, _mm_srli_si128(be, 2));
  // A maximum does not depend on lane order, so the scattered chroma lanes need no rearranging
  // before they are folded down.
  const __m256i mc = _mm256_max_epi32(c_lo, c_hi);
  __m128i bc = _mm_max_epi32(_mm256_castsi256_si128(mc), _mm256_extracti128_si256(mc, 1));
  bc = _mm_max_epi32(bc, _mm_srli_si128(bc, 8));
  bc = _mm_max_epi32(bc, _mm_srli_si128(bc, 4));
  // The sum can exceed 16 bits: dr = 255 with dg = db = -255 gives 65025 + 16129 + 16129 = 97283,
  // which is reported as 65535.
  const int c = _mm_cvtsi128_si32(bc);
  *max_brightness = static_cast<uint16_t>(_mm_cvtsi128_si32(be));
  *max_chroma = c > 65535 ? 65535 : c;
  _mm256_zeroupper();
}

// Blends a 16x16 luma block and its two 8x8 chroma blocks. Alpha 255 keeps the foreground and 0
// shows the background.
HVQ_TARGET("avx2") void BlendMacroblock_AVX2(uint8_t* dst_y, uint8_t* dst_u, uint8_t* dst_v, int dst_stride,
                                             const uint8_t* fg_y, const uint8_t* fg_u, const uint8_t* fg_v,
                                             int fg_stride, const uint8_t* bg_y, const uint8_t* bg_u,
                                             const uint8_t* bg_v, int bg_stride, const uint8_t* alpha,
                                             int alpha_stride) {
  for (int y = 0; y < 16; ++y) {
    const __m256i a = _mm256_cvtepu8_epi16(Bk8Load16(Bk8Row(alpha, alpha_stride, y)));
    const __m256i f = _mm256_cvtepu8_epi16(Bk8Load16(Bk8Row(fg_y, fg_stride, y)));
    const __m256i g = _mm256_cvtepu8_epi16(Bk8Load16(Bk8Row(bg_y, bg_stride, y)));
    Bk8Store16(Bk8Row(dst_y, dst_stride, y), Bk8Pack16(Bk8Mix(f, g, a)));
  }
  // Chroma rows lie half a luma stride apart, while alpha is read at luma resolution throughout.
  const int dcs = dst_stride >> 1, fcs = fg_stride >> 1, bcs = bg_stride >> 1;
  for (int y = 0; y < 8; y += 2) {
    // Two chroma rows a step: 16 lanes, row y in the low half.
    const __m256i q0 = Bk8QuadSum(Bk8Row(alpha, alpha_stride, 2 * y), Bk8Row(alpha, alpha_stride, 2 * y + 1));
    const __m256i q1 = Bk8QuadSum(Bk8Row(alpha, alpha_stride, 2 * y + 2), Bk8Row(alpha, alpha_stride, 2 * y + 3));
    // packs interleaves the halves of q0 and q1. The permute restores order, so the eight sums for
    // row y fill the low half and match the lanes of two_rows.
    const __m256i q = _mm256_permute4x64_epi64(_mm256_packs_epi32(q0, q1), 0xd8);
    // Rounded mean of four alphas: 255, 255, 0, 0 gives 512 >> 2 = 128. A sum of 1019 still rounds
    // to 255, so the foreground chroma is copied exactly.
    const __m256i a = _mm256_srli_epi16(_mm256_add_epi16(q, _mm256_set1_epi16(2)), 2);
    // A lambda is a function of its own and does not take over the enclosing target, so it carries
    // the attribute itself.
    auto two_rows = [&](const uint8_t* p, int s) HVQ_TARGET("avx2") {
      return _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(Bk8Load8(Bk8Row(p, s, y)), Bk8Load8(Bk8Row(p, s, y + 1))));
    };
    const __m128i u = Bk8Pack16(Bk8Mix(two_rows(fg_u, fcs), two_rows(bg_u, bcs), a));
    const __m128i v = Bk8Pack16(Bk8Mix(two_rows(fg_v, fcs), two_rows(bg_v, bcs), a));
    Bk8Store8(Bk8Row(dst_u, dcs, y), u);
    Bk8Store8(Bk8Row(dst_u, dcs, y + 1), _mm_srli_si128(u, 8));
    Bk8Store8(Bk8Row(dst_v, dcs, y), v);
    Bk8Store8(Bk8Row(dst_v, dcs, y + 1), _mm_srli_si128(v, 8));
  }
  _mm256_zeroupper();
}


HVQ_TARGET("avx2") void BoxMean5x5Block4x4_AVX2(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride) {
  // In place as the object calls it: the four other rows of each output row's windows as two
  // row pairs summed in one vector (loaded after the rows above were written), the row's own
  // right terms beside them, then its two left terms in output order.
  for (int y = 0; y < 4; ++y) {
    auto five = [&](int dy) HVQ_TARGET("avx2") {
      return Bk8Five(_mm_cvtepu8_epi16(Bk8Load8(Bk8Row(src, src_stride, y + dy) - 2)));
    };
    // When dst and src are the same plane, rows y - 2 and y - 1 already hold filtered values from
    // earlier passes. Computing the four rows in parallel from the original pixels would change
    // the result.
    const __m256i pairs = _mm256_add_epi16(_mm256_set_m128i(five(-1), five(-2)), _mm256_set_m128i(five(2), five(1)));
    const uint8_t* mid = Bk8Row(src, src_stride, y);
    const __m128i w = _mm_cvtepu8_epi16(Bk8Load8(mid - 2));
    const __m128i s = _mm_add_epi16(
        _mm_add_epi16(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1)),
        _mm_add_epi16(_mm_srli_si128(w, 4), _mm_add_epi16(_mm_srli_si128(w, 6), _mm_srli_si128(w, 8))));
    alignas(16) uint16_t part[8];
    Bk8Store16(part, s);
    uint8_t* out = Bk8Row(dst, dst_stride, y);
    // mid[x - 2] and mid[x - 1] are read after the previous outputs were stored, so in place they
    // are filtered values too. The factor 41 / 1024 stands in for 1 / 25: a sum of 2500 gives
    // 103012 >> 10 = 100, and the largest, 6375, gives 255.
    for (int x = 0; x < 4; ++x) out[x] = static_cast<uint8_t>(((part[x] + mid[x - 2] + mid[x - 1]) * 41 + 512) >> 10);
  }
  _mm256_zeroupper();
}

HVQ_TARGET("avx2") void BoxSum5x5Block4x4_AVX2(uint32_t* sums, int sums_stride, const uint8_t* src, int src_stride) {
  __m256i s[2];
  Bk8Box5x5(s, src, src_stride);
  for (int p = 0; p < 2; ++p) {
    // Keeps the four complete sums at the bottom of each half and widens them to 32 bits. The
    // partial sums above them drop out, and each half remains one output row.
    const __m256i v = _mm256_unpacklo_epi16(s[p], _mm256_setzero_si256());
    Bk8Store16(Bk8Row(sums, sums_stride, 2 * p), _mm256_castsi256_si128(v));
    Bk8Store16(Bk8Row(sums, sums_stride, 2 * p + 1), _mm256_extracti128_si256(v, 1));
  }
  _mm256_zeroupper();
}

// Takes 16-bit input such as the products of two byte planes. One window can reach 25 * 65025 =
// 1625625, so the additions run in 32 bits. Like the byte form, it reads a two-element border
// around the block.
HVQ_TARGET("avx2") void BoxSum5x5Block4x4U16_AVX2(uint32_t* sums, int sums_stride, const uint16_t* src,
                                                  int src_stride) {
  // Horizontal 5-sums of each source row (columns -2..5 widened to 32 bits), vertical by pairs.
  __m128i h[8];
  for (int y = 0; y < 8; ++y) {
    const __m256i w = _mm256_cvtepu16_epi32(Bk8Load16(Bk8Row(src, src_stride, y - 2) - 2));
    __m256i acc = w;
    // The permute moves lane k + i to lane i across the 128-bit boundary, which a byte shift
    // cannot do. The upper four lanes get filler and are cut off below.
    for (int k = 1; k < 5; ++k) acc = _mm256_add_epi32(acc, _mm256_permutevar8x32_epi32(w, _mm256_setr_epi32(k, k + 1, k + 2, k + 3, 0, 0, 0, 0)));
    h[y] = _mm256_castsi256_si128(acc);
  }
  for (int p = 0; p < 2; ++p) {
    const int y = 2 * p;
    __m256i v = _mm256_set_m128i(h[y + 1], h[y]);
    for (int k = 1; k < 5; ++k) v = _mm256_add_epi32(v, _mm256_set_m128i(h[y + 1 + k], h[y + k]));
    Bk8Store16(Bk8Row(sums, sums_stride, y), _mm256_castsi256_si128(v));
    Bk8Store16(Bk8Row(sums, sums_stride, y + 1), _mm256_extracti128_si256(v, 1));
  }
  _mm256_zeroupper();
}

HVQ_TARGET("avx2") uint32_t AlphaFromAngle4x4_AVX2(const uint8_t* r, const uint8_t* g, const uint8_t* b, int stride,
                                                   const uint8_t* key, const uint32_t* thresholds, uint8_t* alpha,
                                                   int alpha_stride) {
  // Distances of all 16 pixels in vector lanes; the hue sector, the angle table and the threshold
  // entries are per-pixel lookups, taken by the portable measure of each pixel.
  alignas(32) int32_t d32[16];
  const __m256i kr = _mm256_set1_epi32(key[0]), kg = _mm256_set1_epi32(key[1]), kb = _mm256_set1_epi32(key[2]);
  for (int y = 0; y < 4; y += 2) {
    const __m256i dr = _mm256_sub_epi32(_mm256_cvtepu8_epi32(_mm_unpacklo_epi32(Bk8Load4(Bk8Row(r, stride, y)), Bk8Load4(Bk8Row(r, stride, y + 1)))), kr);
    const __m256i dg = _mm256_sub_epi32(_mm256_cvtepu8_epi32(_mm_unpacklo_epi32(Bk8Load4(Bk8Row(g, stride, y)), Bk8Load4(Bk8Row(g, stride, y + 1)))), kg);
    const __m256i db = _mm256_sub_epi32(_mm256_cvtepu8_epi32(_mm_unpacklo_epi32(Bk8Load4(Bk8Row(b, stride, y)), Bk8Load4(Bk8Row(b, stride, y + 1)))), kb);
    const __m256i sq = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(dr, dr), _mm256_mullo_epi32(dg, dg)),
                                        _mm256_mullo_epi32(db, db));
    // Adding 0.5 before truncation rounds the root to nearest. The squares sum to at most 3 *
    // 65025 = 195075, which float holds exactly.
    const __m256i dist =
        _mm256_cvttps_epi32(_mm256_add_ps(_mm256_sqrt_ps(_mm256_cvtepi32_ps(sq)), _mm256_set1_ps(0.5f)));
    Bk8Store32(d32 + 4 * y, dist);
  }
  _mm256_zeroupper();  // the lookups below run the portable measure
  // A packed copy of the block in row order, because the summary takes 16 consecutive bytes while
  // alpha is written with a stride.
  uint8_t v[16];
  for (int i = 0; i < 16; ++i) {
    const int y = i >> 2, x = i & 3;
    const uint8_t px[3] = {Bk8Row(r, stride, y)[x], Bk8Row(g, stride, y)[x], Bk8Row(b, stride, y)[x]};
    int16_t hue, angle, distance;
    // Supplies the hue and angle that select the threshold. The distance it returns is not used;
    // the vector result in d32 is.
    ColorAngleDistance(px, &hue, &angle, &distance, key);
    const int dd = d32[i];
    // The table holds 181 angles per hue. An entry packs the distance up to which alpha is 0 in
    // its low 16 bits and the one from which it is 255 in the high 16.
    const uint32_t e = thresholds[hue * 181 + angle];
    const int lo = static_cast<int>(e & 0xffff), hi = static_cast<int>(e >> 16);
    int out;
    if (dd <= lo) {
      out = 0;
    } else if (dd >= hi) {
      out = 255;
    } else {
      // The earlier tests leave lo < dd < hi, so the divisor is at least 2. With lo = 20, hi = 60
      // and dd = 30 this is (2550 + 20) / 40 = 64.
      out = ((dd - lo) * 255 + (hi - lo) / 2) / (hi - lo);
    }
    v[i] = static_cast<uint8_t>(out);
    Bk8Row(alpha, alpha_stride, y)[x] = static_cast<uint8_t>(out);
  }
  return BgBlockSummary(v);
}

// Compares each pixel with the key in brightness and chroma. Close to the key alpha is 0, beyond
// the outer limits it is 255, and in between it ramps.
HVQ_TARGET("avx2") uint32_t AlphaFromDistance4x4_AVX2(const uint8_t* r, const uint8_t* g, const uint8_t* b,
                                                      int stride, uint8_t* alpha, int alpha_stride, uint8_t key_r,
                                                      uint8_t key_g, uint8_t key_b, const uint8_t* sqrt_table,
                                                      int16_t inner_low, int16_t inner_high, int16_t chroma_inner,
                                                      int16_t chroma_outer, int16_t outer_low, int16_t outer_high) {
  const int span = (chroma_outer - chroma_inner) & 0xff;
  // The divisors are the brightness margin times the chroma margin, cut to 16 bits. Limits of -10
  // and -30 with chroma limits of 10 and 30 give 20 * 20 = 400.
  unsigned g_low = static_cast<uint16_t>((inner_low - outer_low) * span);
  unsigned g_high = static_cast<uint16_t>((outer_high - inner_high) * span);
  if (g_low == 0) g_low = 1;  // as the portable form: a zero divisor counts as 1
  if (g_high == 0) g_high = 1;
  auto plane = [&](const uint8_t* p) HVQ_TARGET("avx2") {
    const __m128i lo = _mm_unpacklo_epi32(Bk8Load4(Bk8Row(p, stride, 0)), Bk8Load4(Bk8Row(p, stride, 1)));
    const __m128i hi = _mm_unpacklo_epi32(Bk8Load4(Bk8Row(p, stride, 2)), Bk8Load4(Bk8Row(p, stride, 3)));
    return _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(lo, hi));
  };
  __m256i e, c_lo, c_hi;
  Bk8ColourDiff(_mm256_sub_epi16(plane(r), _mm256_set1_epi16(key_r)), _mm256_sub_epi16(plane(g), _mm256_set1_epi16(key_g)),
                _mm256_sub_epi16(plane(b), _mm256_set1_epi16(key_b)), &e, &c_lo, &c_hi);
  alignas(32) int16_t e16[16];
  alignas(32) int32_t cl[8], ch[8];
  Bk8Store32(e16, e);
  Bk8Store32(cl, c_lo);
  Bk8Store32(ch, c_hi);
  _mm256_zeroupper();
  uint8_t v[16];
  for (int i = 0; i < 16; ++i) {
    // c_lo holds pixels 0..3 and 8..11, c_hi 4..7 and 12..15.
    const int half = i >> 3, j = i & 7;
    const int c32 = j < 4 ? cl[4 * half + j] : ch[4 * half + j - 4];
    // The cap bounds the lookup index, so sqrt_table must have 65536 entries.
    const int c = c32 > 65535 ? 65535 : c32;
    const int t = sqrt_table[c];
    const int16_t ev = e16[i];
    int out;
    // The outer limits are tested first, so a pixel too bright or too dark for them is opaque even
    // if its chroma matches the key.
    if (ev < outer_low || ev > outer_high || t > chroma_outer) {
      out = 255;
    } else if (t <= chroma_inner || (inner_low <= ev && ev <= inner_high)) {
      out = 0;
    } else {
      // The ramp multiplies the chroma excess by the brightness excess. With the limits above, t =
      // 20 and ev = -20 give 10 * 10 * 255 / 400 = 63. The 64-bit product leaves room for extreme
      // limits, and the clamp covers divisors that were cut to 16 bits.
      const int64_t ramp = ev < inner_low ? int64_t{t - chroma_inner} * (inner_low - ev) * 255 / g_low
                                          : int64_t{t - chroma_inner} * (ev - inner_high) * 255 / g_high;
      out = ramp < 0 ? 0 : (ramp > 255 ? 255 : static_cast<int>(ramp));
    }
    v[i] = static_cast<uint8_t>(out);
    Bk8Row(alpha, alpha_stride, i >> 2)[i & 3] = static_cast<uint8_t>(out);
  }
  return BgBlockSummary(v);
}

// Enlarges a 4x4 mask to 16x16 with separable linear weights. It reads one sample beyond the block
// on all four sides, corners included, so that border must be filled beforehand.
HVQ_TARGET("avx2") void UpscaleMask4x_AVX2(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride) {
  // Output column 4x + i: own sample x and, for i = 0, 1, the left neighbour, for i = 2, 3 the
  // right one, weights 5, 7, 7, 5 and 3, 1, 1, 3 (eighths); 16 lanes a row.
  const __m256i w_self = _mm256_setr_epi16(5, 7, 7, 5, 5, 7, 7, 5, 5, 7, 7, 5, 5, 7, 7, 5);
  const __m256i w_side = _mm256_setr_epi16(3, 1, 1, 3, 3, 1, 1, 3, 3, 1, 1, 3, 3, 1, 1, 3);
  const __m256i right = _mm256_setr_epi16(0, 0, -1, -1, 0, 0, -1, -1, 0, 0, -1, -1, 0, 0, -1, -1);
  // Byte x to lanes 4x..4x+3.
  const __m128i spread = _mm_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
  // h[y + 1] holds source row y, widened to 16 columns and still scaled by 8. With own sample 80
  // and left neighbour 0, column 0 is 5 * 80 = 400, which stands for 50.
  __m256i h[6];
  for (int y = -1; y <= 4; ++y) {
    const uint8_t* row = Bk8Row(src, src_stride, y);
    const __m256i s4 = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(Bk8Load4(row), spread));
    const __m256i l4 = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(Bk8Load4(row - 1), spread));
    const __m256i r4 = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(Bk8Load4(row + 1), spread));
    const __m256i side = _mm256_blendv_epi8(l4, r4, right);
    h[y + 1] = _mm256_add_epi16(_mm256_mullo_epi16(s4, w_self), _mm256_mullo_epi16(side, w_side));
  }
  static const int kSelf[4] = {5, 7, 7, 5};
  static const int kSide[4] = {-1, -1, 1, 1};
  for (int y = 0; y < 4; ++y) {
    // Output rows 0 and 1 of a group mix in the source row above, rows 2 and 3 the one below. Both
    // passes have weights adding to 8, so adding 32 and shifting by 6 rounds correctly and leaves
    // a flat mask unchanged.
    for (int j = 0; j < 4; ++j) {
      const __m256i s = _mm256_add_epi16(
          _mm256_add_epi16(_mm256_mullo_epi16(h[y + 1], _mm256_set1_epi16(static_cast<int16_t>(kSelf[j]))),
                           _mm256_mullo_epi16(h[y + 1 + kSide[j]], _mm256_set1_epi16(static_cast<int16_t>(8 - kSelf[j])))),
          _mm256_set1_epi16(32));
      Bk8Store16(Bk8Row(dst, dst_stride, 4 * y + j), Bk8Pack16(_mm256_srli_epi16(s, 6)));
    }
  }
  _mm256_zeroupper();
}

// The shared stride counts elements, so rows of dst are twice as many bytes apart as those of a
// and b. A product is at most 65025 and fits 16 bits. Elements past cols are left untouched.
HVQ_TARGET("avx2") void MultiplyPlanes_AVX2(uint16_t* dst, const uint8_t* a, const uint8_t* b, int stride, int rows,
                                            int cols) {
  for (int y = 0; y < rows; ++y) {
    const uint8_t* ra = Bk8Row(a, stride, y);
    const uint8_t* rb = Bk8Row(b, stride, y);
    uint16_t* d = Bk8Row(dst, stride, y);
    int x = 0;
    // For 56 columns this loop handles 32, the next one 16, and the scalar loop the last 8.
    for (; x + 32 <= cols; x += 32) {
      Bk8Store32(d + x, _mm256_mullo_epi16(_mm256_cvtepu8_epi16(Bk8Load16(ra + x)), _mm256_cvtepu8_epi16(Bk8Load16(rb + x))));
      Bk8Store32(d + x + 16,
                 _mm256_mullo_epi16(_mm256_cvtepu8_epi16(Bk8Load16(ra + x + 16)), _mm256_cvtepu8_epi16(Bk8Load16(rb + x + 16))));
    }
    for (; x + 16 <= cols; x += 16) {
      Bk8Store32(d + x, _mm256_mullo_epi16(_mm256_cvtepu8_epi16(Bk8Load16(ra + x)), _mm256_cvtepu8_epi16(Bk8Load16(rb + x))));
    }
    for (; x < cols; ++x) d[x] = static_cast<uint16_t>(ra[x] * rb[x]);
  }
  _mm256_zeroupper();
}

// Writes nine 8x8 planes of 64 products back to back: rr, gg, bb, rg, rb, gb, rp, gp, bp. Such a
// plane is just the area BoxSum5x5Block4x4U16_AVX2 reads around a 4x4 block that starts at element
// 18, row 2 and column 2, with stride 8.
HVQ_TARGET("avx2") void GuidedProducts8x8_AVX2(uint16_t* products, const uint8_t* r, const uint8_t* g,
                                               const uint8_t* b, const uint8_t* p, int stride) {
  const uint8_t* const first[9] = {r, g, b, r, r, g, r, g, b};
  const uint8_t* const second[9] = {r, g, b, g, b, b, p, p, p};
  for (int k = 0; k < 9; ++k) {
    for (int y = 0; y < 8; y += 2) {
      const __m256i va = _mm256_cvtepu8_epi16(
          _mm_unpacklo_epi64(Bk8Load8(Bk8Row(first[k], stride, y)), Bk8Load8(Bk8Row(first[k], stride, y + 1))));
      const __m256i vb = _mm256_cvtepu8_epi16(
          _mm_unpacklo_epi64(Bk8Load8(Bk8Row(second[k], stride, y)), Bk8Load8(Bk8Row(second[k], stride, y + 1))));
      Bk8Store32(products + 64 * k + 8 * y, _mm256_mullo_epi16(va, vb));
    }
  }
  _mm256_zeroupper();
}

HVQ_TARGET("avx2") void GuidedSolveBlock4x4_AVX2(float* coefficients, const uint32_t* sums, const float* factors) {
  const __m128 f4 = _mm_loadu_ps(factors);
  // A vector covers two rows of four cells, so the four per-column factors are repeated in both
  // halves.
  const __m256 f = _mm256_set_m128(f4, f4);
  for (int i = 0; i < 16; i += 8) {
    __m256 s[13];
    // The sums are 13 consecutive planes of 16 cells, and i selects a pair of rows within plane k.
    // The coefficients leave in the same style, as four planes of 16 floats.
    for (int k = 0; k < 13; ++k) s[k] = Bk8U32ToFloat(Bk8Load32(sums + 16 * k + i));
    const Bk8Cells o = Bk8Solve(s, f);
    _mm256_storeu_ps(coefficients + i, o.ar);
    _mm256_storeu_ps(coefficients + 16 + i, o.ag);
    _mm256_storeu_ps(coefficients + 32 + i, o.ab);
    _mm256_storeu_ps(coefficients + 48 + i, o.b);
  }
  _mm256_zeroupper();
}

HVQ_TARGET("avx2") void GuidedApplyBlock4x4_AVX2(uint8_t* alpha, uint8_t* summary, const float* c, const uint8_t* r,
                                                 const uint8_t* g, const uint8_t* b, int stride) {
  uint8_t v[16];
  for (int y = 0; y < 4; y += 2) {
    // Evaluates the model for two rows at a time, reading the coefficients in the plane order of
    // GuidedSolveBlock4x4_AVX2. The final 0.5 turns the later truncation into rounding.
    const __m256 f = _mm256_add_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(c + 4 * y), Bk8Bytes2x4(r, stride, y)),
                                                  _mm256_mul_ps(_mm256_loadu_ps(c + 16 + 4 * y), Bk8Bytes2x4(g, stride, y))),
                                    _mm256_mul_ps(_mm256_loadu_ps(c + 32 + 4 * y), Bk8Bytes2x4(b, stride, y))),
                      _mm256_loadu_ps(c + 48 + 4 * y)),
        _mm256_set1_ps(0.5f));
    // The fit can overshoot the byte range, so it is clamped first: -3 becomes 0 and 300 becomes
    // 255.
    const __m128i bytes = Bk8Pack32(Bk8SatTrunc(f, 255.0f));
    Bk8Store4(Bk8Row(alpha, stride, y), bytes);
    Bk8Store4(Bk8Row(alpha, stride, y + 1), _mm_srli_si128(bytes, 4));
    Bk8Store8(v + 4 * y, bytes);
  }
  _mm256_zeroupper();
  BgApplySummary(v, summary);
}

// Shifts the colour by the spill coefficients in proportion to transparency, in fixed point with 7
// fractional bits. Where alpha is 255 the source passes through unchanged.
HVQ_TARGET("avx2") void SuppressSpillMacroblock_AVX2(uint8_t* dst_y, uint8_t* dst_u, uint8_t* dst_v, int dst_stride,
                                                     const uint8_t* src_y, const uint8_t* src_u,
                                                     const uint8_t* src_v, int src_stride, const uint8_t* alpha,
                                                     int alpha_stride, const int32_t* spill) {
  // 32-bit products: any coefficient gives the portable result.
  const __m256i ky = _mm256_set1_epi32(spill[0]), ku = _mm256_set1_epi32(spill[1]), kv = _mm256_set1_epi32(spill[2]);
  const __m256i m255 = _mm256_set1_epi32(255);
  for (int y = 0; y < 16; ++y) {
    const uint8_t* a = Bk8Row(alpha, alpha_stride, y);
    const uint8_t* s = Bk8Row(src_y, src_stride, y);
    __m256i o[2];
    for (int h = 0; h < 2; ++h) {
      // d runs from 0 at alpha 255 down to -255 at alpha 0. With spill[0] = 64 and alpha 127, the
      // luma changes by (64 * -128) >> 7 = -64.
      const __m256i d = _mm256_sub_epi32(_mm256_cvtepu8_epi32(Bk8Load8(a + 8 * h)), m255);
      o[h] = _mm256_add_epi32(_mm256_cvtepu8_epi32(Bk8Load8(s + 8 * h)), _mm256_srai_epi32(_mm256_mullo_epi32(ky, d), 7));
    }
    Bk8Store16(Bk8Row(dst_y, dst_stride, y),
               _mm_unpacklo_epi64(Bk8Pack32(o[0]), Bk8Pack32(o[1])));
  }
  const int dcs = dst_stride >> 1, scs = src_stride >> 1;
  for (int y = 0; y < 8; ++y) {
    // (2 + sum of (255 - a)) >> 2 = (1022 - sum of a) >> 2.
    const __m256i q = Bk8QuadSum(Bk8Row(alpha, alpha_stride, 2 * y), Bk8Row(alpha, alpha_stride, 2 * y + 1));
    const __m256i w = _mm256_srli_epi32(_mm256_sub_epi32(_mm256_set1_epi32(1022), q), 2);
    // Chroma subtracts a shifted positive weight while luma adds a shifted negative one, and the
    // arithmetic shift rounds down in both. With a coefficient of 1 and a weight of 1, luma drops
    // by 1 but chroma stays.
    const __m256i ou = _mm256_sub_epi32(_mm256_cvtepu8_epi32(Bk8Load8(Bk8Row(src_u, scs, y))),
                                        _mm256_srai_epi32(_mm256_mullo_epi32(ku, w), 7));
    const __m256i ov = _mm256_sub_epi32(_mm256_cvtepu8_epi32(Bk8Load8(Bk8Row(src_v, scs, y))),
                                        _mm256_srai_epi32(_mm256_mullo_epi32(kv, w), 7));
    Bk8Store8(Bk8Row(dst_u, dcs, y), Bk8Pack32(ou));
    Bk8Store8(Bk8Row(dst_v, dcs, y), Bk8Pack32(ov));
  }
  _mm256_zeroupper();
}

// Solves a whole area instead of one block. The 13 sum planes start plane_stride elements apart,
// and row_stride serves both the sums and the outputs.
HVQ_TARGET("avx2") void GuidedSolveRows_AVX2(float* a_r, float* a_g, float* a_b, float* b, const float* factors,
                                             const uint32_t* sums, int plane_stride, int width, int height,
                                             int row_stride) {
  // The vector loop applies this one factor to all its cells, unlike the block form with its
  // factor per column.
  const __m256 f = _mm256_set1_ps(factors[0]);
  // Rounds the width down to a multiple of 8, and a width of zero or less gives 0. For 20 columns,
  // 16 are solved here and 4 are left to the portable function.
  const int whole = width > 0 ? width & ~7 : 0;
  if (whole > 0) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < whole; x += 8) {
        const ptrdiff_t at = static_cast<ptrdiff_t>(row_stride) * y + x;
        __m256 s[13];
        for (int k = 0; k < 13; ++k) s[k] = Bk8U32ToFloat(Bk8Load32(sums + static_cast<ptrdiff_t>(plane_stride) * k + at));
        const Bk8Cells o = Bk8Solve(s, f);
        _mm256_storeu_ps(a_r + at, o.ar);
        _mm256_storeu_ps(a_g + at, o.ag);
        _mm256_storeu_ps(a_b + at, o.ab);
        _mm256_storeu_ps(b + at, o.b);
      }
    }
  }
  _mm256_zeroupper();
  if (whole < width) {
    // Advancing the pointers by whole columns is enough to address the remainder, since both
    // strides stay the same.
    GuidedSolveRows(a_r + whole, a_g + whole, a_b + whole, b + whole, factors, sums + whole, plane_stride,
                    width - whole, height, row_stride);
  }
}



// Entries are matched to the table's members by position, so a null slot must keep its place or
// the kernels behind it move to the wrong members. The table is built once, and the reference
// stays valid for later calls.
const hvqBgKernels& BgKernelsAvx2() {
  // Slots 1, 2, 4, 5, 19, 20, 21 and 22 have no form of this set.
  static const hvqBgKernels k = {
      BlockColorSpread_AVX2,       nullptr,                   nullptr,
      BlendMacroblock_AVX2,        nullptr,                   nullptr,
      BoxMean5x5Block4x4_AVX2,     AlphaFromAngle4x4_AVX2,    AlphaFromDistance4x4_AVX2,
      UpscaleMask4x_AVX2,          Downscale4to1_AVX2,       MultiplyPlanes_AVX2,
      GuidedProducts8x8_AVX2,      GuidedSolveBlock4x4_AVX2,  GuidedApplyBlock4x4_AVX2,
      SuppressSpillMacroblock_AVX2, BoxSum5x5Block4x4_AVX2,   BoxSum5x5Block4x4U16_AVX2,
      GuidedSolveRows_AVX2,        nullptr,                   nullptr,
      nullptr,                     nullptr,                   PlanarRgbToI420_AVX2<1>};
  return k;
}

}  // namespace ns_vpp
