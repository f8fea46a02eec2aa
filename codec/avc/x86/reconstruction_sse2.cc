// SSE2 routines of the reconstruction tables. The inverse transforms keep 32-bit lanes, as the
// plain routines do, so every coefficient block (conforming or hostile) gives the same samples;
// the scaling kernels split each product so that it fits 32 bits and saturate like the plain
// ones.
#include <emmintrin.h>

#include <cstring>

#include "codec/avc/reconstruction.h"
#include "codec/avc/x86/reconstruction_x86.h"
#include "codec/util/x86/sse2_access.h"

namespace ns_avc {
namespace {

using namespace ns_util::sse2;

// Signed 16-bit lanes 0..3 (Lo) or 4..7 (Hi) widened to 32 bits.
inline __m128i Lo32(__m128i v) { return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16); }
inline __m128i Hi32(__m128i v) { return _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16); }

inline void Transpose4(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
  const __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpacklo_epi32(c, d);
  const __m128i t2 = _mm_unpackhi_epi32(a, b), t3 = _mm_unpackhi_epi32(c, d);
  a = _mm_unpacklo_epi64(t0, t1);
  b = _mm_unpackhi_epi64(t0, t1);
  c = _mm_unpacklo_epi64(t2, t3);
  d = _mm_unpackhi_epi64(t2, t3);
}

// The 4-point inverse transform, lane by lane.
inline void T4(__m128i* d) {
  const __m128i e = _mm_add_epi32(d[0], d[2]), f = _mm_sub_epi32(d[0], d[2]);
  const __m128i g = _mm_sub_epi32(_mm_srai_epi32(d[1], 1), d[3]), h = _mm_add_epi32(d[1], _mm_srai_epi32(d[3], 1));
  d[0] = _mm_add_epi32(e, h);
  d[1] = _mm_add_epi32(f, g);
  d[2] = _mm_sub_epi32(f, g);
  d[3] = _mm_sub_epi32(e, h);
}

// The 8-point inverse transform, lane by lane.
inline void T8(__m128i* d) {
  const __m128i a0 = _mm_add_epi32(d[0], d[4]), a4 = _mm_sub_epi32(d[0], d[4]);
  const __m128i a2 = _mm_sub_epi32(_mm_srai_epi32(d[2], 1), d[6]), a6 = _mm_add_epi32(d[2], _mm_srai_epi32(d[6], 1));
  const __m128i b0 = _mm_add_epi32(a0, a6), b2 = _mm_add_epi32(a4, a2);
  const __m128i b4 = _mm_sub_epi32(a4, a2), b6 = _mm_sub_epi32(a0, a6);
  const __m128i a1 = _mm_sub_epi32(_mm_sub_epi32(_mm_sub_epi32(d[5], d[3]), d[7]), _mm_srai_epi32(d[7], 1));
  const __m128i a3 = _mm_sub_epi32(_mm_sub_epi32(_mm_add_epi32(d[1], d[7]), d[3]), _mm_srai_epi32(d[3], 1));
  const __m128i a5 = _mm_add_epi32(_mm_add_epi32(_mm_sub_epi32(d[7], d[1]), d[5]), _mm_srai_epi32(d[5], 1));
  const __m128i a7 = _mm_add_epi32(_mm_add_epi32(_mm_add_epi32(d[3], d[5]), d[1]), _mm_srai_epi32(d[1], 1));
  const __m128i b1 = _mm_add_epi32(a1, _mm_srai_epi32(a7, 2)), b7 = _mm_sub_epi32(a7, _mm_srai_epi32(a1, 2));
  const __m128i b3 = _mm_add_epi32(a3, _mm_srai_epi32(a5, 2)), b5 = _mm_sub_epi32(_mm_srai_epi32(a3, 2), a5);
  d[0] = _mm_add_epi32(b0, b7);
  d[1] = _mm_add_epi32(b2, b5);
  d[2] = _mm_add_epi32(b4, b3);
  d[3] = _mm_add_epi32(b6, b1);
  d[4] = _mm_sub_epi32(b6, b1);
  d[5] = _mm_sub_epi32(b4, b3);
  d[6] = _mm_sub_epi32(b2, b5);
  d[7] = _mm_sub_epi32(b0, b7);
}

// (r + 32) >> 6 of 32-bit residuals, as 16-bit values (they fit: at most about 6300 for 4x4
// and 20000 for 8x8 blocks of any 16-bit coefficients).
inline __m128i Residual(__m128i lo, __m128i hi) {
  const __m128i r = _mm_set1_epi32(32);
  return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo, r), 6), _mm_srai_epi32(_mm_add_epi32(hi, r), 6));
}

void Idct4(uint8_t* dst, int ds, const uint8_t* pred, int ps, const int16_t* c) {
  const __m128i c01 = Load16(c), c23 = Load16(c + 8);
  __m128i r[4] = {Lo32(c01), Hi32(c01), Lo32(c23), Hi32(c23)};
  Transpose4(r[0], r[1], r[2], r[3]);
  T4(r);  // r[k], lane i: row i's k-th output
  Transpose4(r[0], r[1], r[2], r[3]);
  T4(r);  // r[i], lane j: the residual at row i, column j
  for (int i = 0; i < 4; i += 2) {
    const __m128i res = Residual(r[i], r[i + 1]);
    const __m128i p = _mm_unpacklo_epi8(_mm_unpacklo_epi32(Load4(pred + i * ps), Load4(pred + (i + 1) * ps)), Zero());
    const __m128i out = _mm_packus_epi16(_mm_add_epi16(p, res), Zero());
    Store4(dst + i * ds, out);
    Store4(dst + (i + 1) * ds, _mm_srli_si128(out, 4));
  }
}

void AddDc(uint8_t* dst, int ds, const uint8_t* pred, int ps, int v) {
  // Beyond +-255 every sample clips the same way.
  const int clamped = v < -256 ? -256 : (v > 256 ? 256 : v);
  const __m128i dc = _mm_set1_epi16(static_cast<int16_t>(clamped));
  for (int i = 0; i < 4; i += 2) {
    const __m128i p = _mm_unpacklo_epi8(_mm_unpacklo_epi32(Load4(pred + i * ps), Load4(pred + (i + 1) * ps)), Zero());
    const __m128i out = _mm_packus_epi16(_mm_add_epi16(p, dc), Zero());
    Store4(dst + i * ds, out);
    Store4(dst + (i + 1) * ds, _mm_srli_si128(out, 4));
  }
}

// The one-coefficient pattern in 16-bit lanes: the shift chosen by comparing it with 1 and 2;
// (v + 32) >> 6 as ((v >> 5) + 1) >> 1, which cannot wrap.
inline __m128i PatternHalf(__m128i x, const int16_t* signs, const int16_t* shifts, const int16_t* bias) {
  const __m128i s = Load16(signs), sh = Load16(shifts);
  const __m128i n = _mm_sub_epi16(_mm_xor_si128(x, s), s);
  const __m128i one = _mm_set1_epi16(1), two = _mm_set1_epi16(2);
  const __m128i m1 = _mm_cmpeq_epi16(sh, one), m2 = _mm_cmpeq_epi16(sh, two);
  __m128i v = _mm_or_si128(_mm_andnot_si128(_mm_or_si128(m1, m2), n),
                           _mm_or_si128(_mm_and_si128(m1, _mm_srai_epi16(n, 1)), _mm_and_si128(m2, _mm_srai_epi16(n, 2))));
  if (bias) v = _mm_add_epi16(v, Load16(bias));
  return _mm_srai_epi16(_mm_add_epi16(_mm_srai_epi16(v, 5), one), 1);
}

void Pattern(uint8_t* dst, int ds, const uint8_t* pred, int ps, const int16_t* signs, const int16_t* shifts,
             int value, const int16_t* bias) {
  const __m128i x = _mm_set1_epi16(static_cast<int16_t>(value));
  for (int i = 0; i < 4; i += 2) {
    const __m128i res = PatternHalf(x, signs + 4 * i, shifts + 4 * i, bias ? bias + 4 * i : nullptr);
    const __m128i p = _mm_unpacklo_epi8(_mm_unpacklo_epi32(Load4(pred + i * ps), Load4(pred + (i + 1) * ps)), Zero());
    const __m128i out = _mm_packus_epi16(_mm_add_epi16(p, res), Zero());
    Store4(dst + i * ds, out);
    Store4(dst + (i + 1) * ds, _mm_srli_si128(out, 4));
  }
}

// The low 32 bits of each lane times a broadcast value (signed and unsigned alike).
inline __m128i MulLo32(__m128i a, __m128i b) {
  const __m128i even = _mm_mul_epu32(a, b);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)), _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}
inline __m128i Select(__m128i mask, __m128i a, __m128i b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }

// The luma DC Hadamard in 32-bit lanes (rows, then columns, as the plain routine): o[i], lane j,
// is output 4 i + j.
inline void Hadamard4(const int16_t* in, __m128i* o) {
  const __m128i lo = Load16(in), hi = Load16(in + 8);
  __m128i r0 = Lo32(lo), r1 = Hi32(lo), r2 = Lo32(hi), r3 = Hi32(hi);
  Transpose4(r0, r1, r2, r3);  // r_k, lane i: element k of row i
  const __m128i s01 = _mm_add_epi32(r0, r1), d01 = _mm_sub_epi32(r0, r1);
  const __m128i s23 = _mm_add_epi32(r2, r3), d23 = _mm_sub_epi32(r2, r3);
  __m128i f0 = _mm_add_epi32(s01, s23), f1 = _mm_sub_epi32(s01, s23);
  __m128i f2 = _mm_sub_epi32(d01, d23), f3 = _mm_add_epi32(d01, d23);
  Transpose4(f0, f1, f2, f3);  // f_i, lane m: row i's output m
  const __m128i t01 = _mm_add_epi32(f0, f1), u01 = _mm_sub_epi32(f0, f1);
  const __m128i t23 = _mm_add_epi32(f2, f3), u23 = _mm_sub_epi32(f2, f3);
  o[0] = _mm_add_epi32(t01, t23);
  o[1] = _mm_sub_epi32(t01, t23);
  o[2] = _mm_sub_epi32(u01, u23);
  o[3] = _mm_add_epi32(u01, u23);
}

// Sat16((h x scale + 2^(S - 1)) >> S) of 32-bit h and a non-negative scale below 2^30: h is first
// clamped to +-ceil(2^(15 + S) / scale), beyond which every result saturates, so the product
// fits 32 bits.
template <int S>
void LumaDc(int16_t* out, const int16_t* in, int scale) {
  __m128i o[4];
  Hadamard4(in, o);
  const int64_t limit = scale > 0 ? ((int64_t{32768} << S) + scale - 1) / scale : (int64_t{1} << 30);
  const __m128i hmax = _mm_set1_epi32(static_cast<int32_t>(limit)), hmin = _mm_set1_epi32(-static_cast<int32_t>(limit));
  const __m128i sc = _mm_set1_epi32(scale), round = _mm_set1_epi32(S > 0 ? 1 << (S > 0 ? S - 1 : 0) : 0);
  for (int i = 0; i < 4; ++i) {
    __m128i h = Select(_mm_cmpgt_epi32(o[i], hmax), hmax, o[i]);
    h = Select(_mm_cmplt_epi32(h, hmin), hmin, h);
    o[i] = _mm_srai_epi32(_mm_add_epi32(MulLo32(h, sc), round), S);
  }
  Store16(out, _mm_packs_epi32(o[0], o[1]));
  Store16(out + 8, _mm_packs_epi32(o[2], o[3]));
}

// out[k] = (level ^ signs[k]) - signs[k] (+ the bias row 256 entries on).
template <bool Bias>
void Fill(int16_t* out, const int16_t* signs, int level) {
  const __m128i l = _mm_set1_epi16(static_cast<int16_t>(level));
  for (int i = 0; i < 16; i += 8) {
    const __m128i s = Load16(signs + i);
    __m128i v = _mm_sub_epi16(_mm_xor_si128(l, s), s);
    if constexpr (Bias) v = _mm_add_epi16(v, Load16(signs + 256 + i));
    Store16(out + i, v);
  }
}

void Idct8(uint8_t* dst, int ds, const uint8_t* pred, int ps, const int16_t* c) {
  __m128i a[8], b[8];  // a: columns 0..3 of rows i (lane i), b: rows 4..7
  __m128i lo[8], hi[8];
  for (int i = 0; i < 8; ++i) {
    const __m128i v = Load16(c + 8 * i);
    lo[i] = Lo32(v);
    hi[i] = Hi32(v);
  }
  // Columns as registers (lanes: rows 0..3 in a, 4..7 in b).
  Transpose4(lo[0], lo[1], lo[2], lo[3]);
  Transpose4(hi[0], hi[1], hi[2], hi[3]);
  Transpose4(lo[4], lo[5], lo[6], lo[7]);
  Transpose4(hi[4], hi[5], hi[6], hi[7]);
  for (int k = 0; k < 4; ++k) {
    a[k] = lo[k];
    a[k + 4] = hi[k];
    b[k] = lo[k + 4];
    b[k + 4] = hi[k + 4];
  }
  T8(a);
  T8(b);
  // Back to rows: lo[i] columns 0..3 of row i, hi[i] columns 4..7.
  Transpose4(a[0], a[1], a[2], a[3]);
  Transpose4(a[4], a[5], a[6], a[7]);
  Transpose4(b[0], b[1], b[2], b[3]);
  Transpose4(b[4], b[5], b[6], b[7]);
  for (int i = 0; i < 4; ++i) {
    lo[i] = a[i];
    hi[i] = a[i + 4];
    lo[i + 4] = b[i];
    hi[i + 4] = b[i + 4];
  }
  T8(lo);
  T8(hi);
  for (int i = 0; i < 8; ++i) {
    const __m128i p = _mm_unpacklo_epi8(Load8(pred + i * ps), Zero());
    Store8(dst + i * ds, _mm_packus_epi16(_mm_add_epi16(p, Residual(lo[i], hi[i])), Zero()));
  }
}

// Scaling of 8 coefficients by 8 non-negative table entries: Sat16((c x t + r) >> S) with
// r = 2^(S - 1) (0 for S = 0). t = th 2^S + tl gives (c x t + r) >> S = c x th + ((c x tl + r) >> S)
// exactly; th is capped at 32768, which changes no result (from there on every non-zero
// coefficient saturates with its own sign) and keeps c x th within 32 bits.
// L > 0 (with S = 0) scales by t << L.
template <int S, int L = 0>
inline __m128i ScaleEight(__m128i c, __m128i t_lo, __m128i t_hi) {
  const __m128i one = _mm_set1_epi32(1);
  if constexpr (L > 0) {
    static_assert(S == 0);
    t_lo = _mm_slli_epi32(t_lo, L);
    t_hi = _mm_slli_epi32(t_hi, L);
  }
  const __m128i th_lo = _mm_srli_epi32(t_lo, S), th_hi = _mm_srli_epi32(t_hi, S);
  // min(th, 32768) as an unsigned 16-bit lane: saturate th - 1, then add 1.
  const __m128i u = _mm_add_epi16(_mm_packs_epi32(_mm_sub_epi32(th_lo, one), _mm_sub_epi32(th_hi, one)), _mm_set1_epi16(1));
  // Signed c times unsigned u: the unsigned high half less u where c is negative.
  const __m128i pl = _mm_mullo_epi16(c, u);
  const __m128i ph = _mm_sub_epi16(_mm_mulhi_epu16(c, u), _mm_and_si128(_mm_srai_epi16(c, 15), u));
  __m128i lo = _mm_unpacklo_epi16(pl, ph), hi = _mm_unpackhi_epi16(pl, ph);
  if constexpr (S > 0) {
    const __m128i mask = _mm_set1_epi32((1 << S) - 1), round = _mm_set1_epi32(1 << (S - 1));
    const __m128i tl = _mm_packs_epi32(_mm_and_si128(t_lo, mask), _mm_and_si128(t_hi, mask));
    const __m128i sl = _mm_mullo_epi16(c, tl), sh = _mm_mulhi_epi16(c, tl);
    lo = _mm_add_epi32(lo, _mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi16(sl, sh), round), S));
    hi = _mm_add_epi32(hi, _mm_srai_epi32(_mm_add_epi32(_mm_unpackhi_epi16(sl, sh), round), S));
  }
  return _mm_packs_epi32(lo, hi);
}
// N coefficients; the table repeats every TableN entries (16 for the four-block forms).
template <int S, int N, int TableN, int L = 0>
void ScaleK(int16_t* c, const int32_t* t) {
  for (int i = 0; i < N; i += 8) {
    const int32_t* row = t + (i % TableN);
    Store16(c + i, ScaleEight<S, L>(Load16(c + i), Load16(row), Load16(row + 4)));
  }
}

}  // namespace

void recon_add_dc_4x4_sse2(uint8_t* d, int ds, const uint8_t* p, int ps, int v) { AddDc(d, ds, p, ps, v); }
void recon_add_pattern_bias_4x4_sse2(uint8_t* d, int ds, const uint8_t* p, int ps, const int16_t* signs,
                                     const int16_t* shifts, int value, const int16_t* bias) {
  Pattern(d, ds, p, ps, signs, shifts, value, bias);
}
void recon_add_pattern_4x4_sse2(uint8_t* d, int ds, const uint8_t* p, int ps, const int16_t* signs,
                                const int16_t* shifts, int value) {
  Pattern(d, ds, p, ps, signs, shifts, value, nullptr);
}
void recon_idct4x4_add_sse2(uint8_t* d, int ds, const uint8_t* p, int ps, const int16_t* c) { Idct4(d, ds, p, ps, c); }
void recon_idct4x4_add_quad_sse2(uint8_t* d, int ds, const uint8_t* p, int ps, const int16_t* c) {
  for (int k = 0; k < 4; ++k) Idct4(d + (k >> 1) * 4 * ds + (k & 1) * 4, ds, p + (k >> 1) * 4 * ps + (k & 1) * 4, ps, c + 16 * k);
}
void recon_add_dc_quad_sse2(uint8_t* d, int ds, const uint8_t* p, int ps, const int32_t* v) {
  for (int k = 0; k < 4; ++k) AddDc(d + (k >> 1) * 4 * ds + (k & 1) * 4, ds, p + (k >> 1) * 4 * ps + (k & 1) * 4, ps, v[k]);
}
void recon_idct8x8_add_sse2(uint8_t* d, int ds, const uint8_t* p, int ps, const int16_t* c) { Idct8(d, ds, p, ps, c); }
void dequant4x4_mul_sse2(int16_t* c, const int32_t* t) { ScaleK<0, 16, 16>(c, t); }
void dequant4x4_mul_quad_sse2(int16_t* c, const int32_t* t) { ScaleK<0, 64, 16>(c, t); }
void dequant8x8_round2_sse2(int16_t* c, const int32_t* t) { ScaleK<2, 64, 64>(c, t); }
void dequant4x4_qm_round4_sse2(int16_t* c, const int32_t* t) { ScaleK<4, 16, 16>(c, t); }
void dequant4x4_qm_round4_quad_sse2(int16_t* c, const int32_t* t) { ScaleK<4, 64, 16>(c, t); }
void dequant8x8_qm_round6_sse2(int16_t* c, const int32_t* t) { ScaleK<6, 64, 64>(c, t); }

void dequant4x4_qm_shl4_sse2(int16_t* c, const int32_t* t) { ScaleK<0, 16, 16, 4>(c, t); }
void dequant4x4_qm_shl4_quad_sse2(int16_t* c, const int32_t* t) { ScaleK<0, 64, 16, 4>(c, t); }
void dequant8x8_qm_round3_sse2(int16_t* c, const int32_t* t) { ScaleK<3, 64, 64>(c, t); }
void dequant8x8_qm_mul_sse2(int16_t* c, const int32_t* t) { ScaleK<0, 64, 64>(c, t); }
void dequant_dc4x4_round2_sse2(int16_t* out, const int16_t* in, int scale) { LumaDc<2>(out, in, scale); }
void dequant_dc4x4_mul_sse2(int16_t* out, const int16_t* in, int scale) { LumaDc<0>(out, in, scale); }
void dequant_dc4x4_round6_sse2(int16_t* out, const int16_t* in, int scale) { LumaDc<6>(out, in, scale); }
void fill_signed_level_sse2(int16_t* out, const int16_t* signs, int level) { Fill<false>(out, signs, level); }
void fill_signed_level_bias_sse2(int16_t* out, const int16_t* signs, int level) { Fill<true>(out, signs, level); }

void InstallReconstructionSse2(hvqCReconstruction* r) {
  r->recon_add_dc_4x4 = recon_add_dc_4x4_sse2;
  r->recon_add_pattern_bias_4x4 = recon_add_pattern_bias_4x4_sse2;
  r->recon_add_pattern_4x4 = recon_add_pattern_4x4_sse2;
  r->recon_idct4x4_add = recon_idct4x4_add_sse2;
  r->recon_idct4x4_add_quad = recon_idct4x4_add_quad_sse2;
  r->recon_add_dc_quad = recon_add_dc_quad_sse2;
  r->recon_idct8x8_add = recon_idct8x8_add_sse2;
  r->dequant4x4_mul = dequant4x4_mul_sse2;
  r->dequant4x4_mul_quad = dequant4x4_mul_quad_sse2;
  r->dequant8x8_round2 = dequant8x8_round2_sse2;
  r->dequant_dc4x4_round2 = dequant_dc4x4_round2_sse2;
  r->dequant_dc4x4_mul = dequant_dc4x4_mul_sse2;
  r->fill_signed_level = fill_signed_level_sse2;
  r->fill_signed_level_bias = fill_signed_level_bias_sse2;
}

void InstallReconstructionQmSse2(hvqCReconstructionQm* r) {
  r->dequant4x4_qm_round4 = dequant4x4_qm_round4_sse2;
  r->dequant4x4_qm_shl4 = dequant4x4_qm_shl4_sse2;
  r->dequant4x4_qm_round4_quad = dequant4x4_qm_round4_quad_sse2;
  r->dequant4x4_qm_shl4_quad = dequant4x4_qm_shl4_quad_sse2;
  r->dequant8x8_qm_round6 = dequant8x8_qm_round6_sse2;
  r->dequant8x8_qm_round3 = dequant8x8_qm_round3_sse2;
  r->dequant8x8_qm_mul = dequant8x8_qm_mul_sse2;
  r->dequant_dc4x4_round6 = dequant_dc4x4_round6_sse2;
}

}  // namespace ns_avc
