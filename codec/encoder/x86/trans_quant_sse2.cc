// SSE2 routines of hvqCEncTransQuant: the transforms in 16-bit lanes with in-register
// transposes, the quantisers eight coefficients at a time (unsigned high-half multiply, sign
// from a compare mask), and the run walks over a bit mask of the non-zero coefficients.
#include <immintrin.h>

#include <cstring>

#include "codec/encoder/trans_quant.h"
#include "codec/encoder/x86/trans_quant_x86.h"

namespace ns_avc {
namespace {

inline __m128i Load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(int16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline __m128i Load4(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}

// Eight quantised levels and their magnitudes (in *q).
inline __m128i Quant8(__m128i c, __m128i mf, __m128i bias, __m128i* q) {
  const __m128i m = _mm_srai_epi16(c, 15);
  const __m128i a = _mm_sub_epi16(_mm_xor_si128(c, m), m);
  *q = _mm_mulhi_epu16(_mm_add_epi16(a, bias), mf);
  return _mm_sub_epi16(_mm_xor_si128(*q, m), m);
}

inline int MaxEpi16(__m128i v) {
  v = _mm_max_epi16(v, _mm_srli_si128(v, 8));
  v = _mm_max_epi16(v, _mm_srli_si128(v, 4));
  v = _mm_max_epi16(v, _mm_srli_si128(v, 2));
  return static_cast<int16_t>(_mm_cvtsi128_si32(v));
}
inline int OrEpi16(__m128i v) {
  v = _mm_or_si128(v, _mm_srli_si128(v, 8));
  v = _mm_or_si128(v, _mm_srli_si128(v, 4));
  v = _mm_or_si128(v, _mm_srli_si128(v, 2));
  return _mm_cvtsi128_si32(v) & 0xFFFF;
}

// Transposes the 4x4 blocks held in the low and high halves of four registers.
inline void Transpose4x4Pairs(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
  const __m128i a = _mm_unpacklo_epi16(r0, r1), b = _mm_unpacklo_epi16(r2, r3);
  const __m128i c = _mm_unpackhi_epi16(r0, r1), d = _mm_unpackhi_epi16(r2, r3);
  const __m128i lo01 = _mm_unpacklo_epi32(a, b), lo23 = _mm_unpackhi_epi32(a, b);
  const __m128i hi01 = _mm_unpacklo_epi32(c, d), hi23 = _mm_unpackhi_epi32(c, d);
  r0 = _mm_unpacklo_epi64(lo01, hi01);
  r1 = _mm_unpackhi_epi64(lo01, hi01);
  r2 = _mm_unpacklo_epi64(lo23, hi23);
  r3 = _mm_unpackhi_epi64(lo23, hi23);
}

// The 4-point forward butterfly across four registers.
inline void Dct4(__m128i& d0, __m128i& d1, __m128i& d2, __m128i& d3) {
  const __m128i s03 = _mm_add_epi16(d0, d3), t03 = _mm_sub_epi16(d0, d3);
  const __m128i s12 = _mm_add_epi16(d1, d2), t12 = _mm_sub_epi16(d1, d2);
  d0 = _mm_add_epi16(s03, s12);
  d1 = _mm_add_epi16(_mm_add_epi16(t03, t03), t12);
  d2 = _mm_sub_epi16(s03, s12);
  d3 = _mm_sub_epi16(t03, _mm_add_epi16(t12, t12));
}

// Two 4x4 transforms side by side (columns 0-3 and 4-7 of four rows): out[0..15] the left
// block, out[16..31] the right one.
inline void Dct4x4Pair(int16_t* out, const uint8_t* p1, int s1, const uint8_t* p2, int s2) {
  const __m128i z = _mm_setzero_si128();
  __m128i d[4];
  for (int r = 0; r < 4; ++r) {
    const __m128i a = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p1 + r * s1)), z);
    const __m128i b = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p2 + r * s2)), z);
    d[r] = _mm_sub_epi16(a, b);
  }
  // Vertical first (no 16-bit overflow with 8-bit samples, so the order does not matter).
  Dct4(d[0], d[1], d[2], d[3]);
  Transpose4x4Pairs(d[0], d[1], d[2], d[3]);
  Dct4(d[0], d[1], d[2], d[3]);  // d[u]: frequency u across, lanes v (left block low half)
  Store(out, _mm_unpacklo_epi64(d[0], d[1]));
  Store(out + 8, _mm_unpacklo_epi64(d[2], d[3]));
  Store(out + 16, _mm_unpackhi_epi64(d[0], d[1]));
  Store(out + 24, _mm_unpackhi_epi64(d[2], d[3]));
}

inline void Transpose8x8(__m128i* r) {
  __m128i a[8], b[8];
  for (int i = 0; i < 8; i += 2) {
    a[i] = _mm_unpacklo_epi16(r[i], r[i + 1]);
    a[i + 1] = _mm_unpackhi_epi16(r[i], r[i + 1]);
  }
  // a[0]: r0/r1 columns 0-3, a[1]: columns 4-7, a[2]: r2/r3 columns 0-3, ...
  for (int i = 0; i < 8; i += 4) {
    b[i] = _mm_unpacklo_epi32(a[i], a[i + 2]);      // columns 0,1 of rows i..i+3
    b[i + 1] = _mm_unpackhi_epi32(a[i], a[i + 2]);  // columns 2,3
    b[i + 2] = _mm_unpacklo_epi32(a[i + 1], a[i + 3]);  // columns 4,5
    b[i + 3] = _mm_unpackhi_epi32(a[i + 1], a[i + 3]);  // columns 6,7
  }
  for (int k = 0; k < 4; ++k) {
    r[2 * k] = _mm_unpacklo_epi64(b[k], b[k + 4]);
    r[2 * k + 1] = _mm_unpackhi_epi64(b[k], b[k + 4]);
  }
}

// The 8-point forward transform across eight registers.
inline void Dct8(__m128i* d) {
  const __m128i s07 = _mm_add_epi16(d[0], d[7]), s16 = _mm_add_epi16(d[1], d[6]);
  const __m128i s25 = _mm_add_epi16(d[2], d[5]), s34 = _mm_add_epi16(d[3], d[4]);
  const __m128i a0 = _mm_add_epi16(s07, s34), a1 = _mm_add_epi16(s16, s25);
  const __m128i a2 = _mm_sub_epi16(s07, s34), a3 = _mm_sub_epi16(s16, s25);
  const __m128i t07 = _mm_sub_epi16(d[0], d[7]), t16 = _mm_sub_epi16(d[1], d[6]);
  const __m128i t25 = _mm_sub_epi16(d[2], d[5]), t34 = _mm_sub_epi16(d[3], d[4]);
  const __m128i a4 = _mm_add_epi16(_mm_add_epi16(t16, t25), _mm_add_epi16(t07, _mm_srai_epi16(t07, 1)));
  const __m128i a5 = _mm_sub_epi16(_mm_sub_epi16(t07, t34), _mm_add_epi16(t25, _mm_srai_epi16(t25, 1)));
  const __m128i a6 = _mm_sub_epi16(_mm_add_epi16(t07, t34), _mm_add_epi16(t16, _mm_srai_epi16(t16, 1)));
  const __m128i a7 = _mm_add_epi16(_mm_sub_epi16(t16, t25), _mm_add_epi16(t34, _mm_srai_epi16(t34, 1)));
  d[0] = _mm_add_epi16(a0, a1);
  d[1] = _mm_add_epi16(a4, _mm_srai_epi16(a7, 2));
  d[2] = _mm_add_epi16(a2, _mm_srai_epi16(a3, 1));
  d[3] = _mm_add_epi16(a5, _mm_srai_epi16(a6, 2));
  d[4] = _mm_sub_epi16(a0, a1);
  d[5] = _mm_sub_epi16(a6, _mm_srai_epi16(a5, 2));
  d[6] = _mm_sub_epi16(_mm_srai_epi16(a2, 1), a3);
  d[7] = _mm_sub_epi16(_mm_srai_epi16(a4, 2), a7);
}

// Bit i set when coef[i] is not zero (sixteen coefficients from p).
inline unsigned NonZeroMask(const int16_t* p) {
  const __m128i b = _mm_packs_epi16(Load(p), Load(p + 8));
  return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, _mm_setzero_si128()))) & 0xFFFFu;
}

// The walk of the run-level extraction over the mask of coefficients 0..n-1 at coef.
inline uint8_t RunLevelFromMask(int16_t level[], uint8_t run[], int32_t* last, const int16_t* coef,
                                unsigned mask) {
  level[1] = level[2] = 2;
  int top = mask != 0 ? 31 - __builtin_clz(mask) : 0;
  *last = top;
  level[0] = coef[top];
  mask &= (1u << top) - 1;
  int count = 1;
  while (mask != 0) {
    const int i = 31 - __builtin_clz(mask);
    level[count] = coef[i];
    run[count - 1] = static_cast<uint8_t>(top - i - 1);
    ++count;
    top = i;
    mask ^= 1u << i;
  }
  run[count - 1] = static_cast<uint8_t>(top);
  return static_cast<uint8_t>(count);
}

// The 4x4 score table extended with zeros, so that any gap indexes it.
constexpr uint8_t kScore[32] = {3, 2, 2, 1, 1, 1};

inline uint8_t RunScoreFromMask(unsigned mask) {
  unsigned score = 0;
  int prev = -1;
  while (mask != 0) {
    const int i = __builtin_ctz(mask);
    score += kScore[i - prev - 1];
    prev = i;
    mask &= mask - 1;
  }
  return static_cast<uint8_t>(score);
}

// dst[i] = src[order[i]] for eight consecutive outputs.
inline __m128i Gather8(const int16_t* src, const uint8_t* order) {
  __m128i v = _mm_cvtsi32_si128(static_cast<uint16_t>(src[order[0]]));
  v = _mm_insert_epi16(v, src[order[1]], 1);
  v = _mm_insert_epi16(v, src[order[2]], 2);
  v = _mm_insert_epi16(v, src[order[3]], 3);
  v = _mm_insert_epi16(v, src[order[4]], 4);
  v = _mm_insert_epi16(v, src[order[5]], 5);
  v = _mm_insert_epi16(v, src[order[6]], 6);
  v = _mm_insert_epi16(v, src[order[7]], 7);
  return v;
}

}  // namespace

int hadamard_quant_dc_4x4_sse2(int16_t dc[16], uint16_t mf, uint16_t bias) {
  // Rows j of x (x[4j + m]) transposed to registers by m, the four rows in the low halves.
  __m128i x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dc));
  __m128i x1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dc + 4));
  __m128i x2 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dc + 8));
  __m128i x3 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dc + 12));
  Transpose4x4Pairs(x0, x1, x2, x3);  // x_m, lane j
  // First pass: t_i, lane j.
  const __m128i s02 = _mm_add_epi16(x0, x2), s13 = _mm_add_epi16(x1, x3);
  const __m128i d02 = _mm_sub_epi16(x0, x2), d13 = _mm_sub_epi16(x1, x3);
  __m128i t0 = _mm_add_epi16(s02, s13), t1 = _mm_add_epi16(d02, d13);
  __m128i t2 = _mm_sub_epi16(d02, d13), t3 = _mm_sub_epi16(s02, s13);
  Transpose4x4Pairs(t0, t1, t2, t3);  // t0..t3 now a, b, c, d of the second pass, lane i
  const __m128i g = _mm_add_epi16(t0, t2), h = _mm_add_epi16(t1, t3);
  const __m128i e = _mm_sub_epi16(t0, t2), f = _mm_sub_epi16(t1, t3);
  // The rounded halvings in 32 bits.
  auto wide = [](__m128i v) { return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16); };
  const __m128i one = _mm_set1_epi32(1);
  auto half = [&](__m128i a, __m128i b, bool add) {
    const __m128i s = add ? _mm_add_epi32(wide(a), wide(b)) : _mm_sub_epi32(wide(a), wide(b));
    return _mm_srai_epi32(_mm_add_epi32(s, one), 1);
  };
  __m128i y0 = _mm_packs_epi32(half(g, h, true), _mm_setzero_si128());
  __m128i y1 = _mm_packs_epi32(half(e, f, true), _mm_setzero_si128());
  __m128i y2 = _mm_packs_epi32(half(e, f, false), _mm_setzero_si128());
  __m128i y3 = _mm_packs_epi32(half(g, h, false), _mm_setzero_si128());
  Transpose4x4Pairs(y0, y1, y2, y3);  // y_i: the four outputs of row i
  const __m128i vmf = _mm_set1_epi16(static_cast<int16_t>(mf));
  const __m128i vbias = _mm_set1_epi16(static_cast<int16_t>(bias));
  __m128i q0, q1;
  Store(dc, Quant8(_mm_unpacklo_epi64(y0, y1), vmf, vbias, &q0));
  Store(dc + 8, Quant8(_mm_unpacklo_epi64(y2, y3), vmf, vbias, &q1));
  return MaxEpi16(_mm_max_epi16(q0, q1));
}

int hadamard_quant_dc_2x2_sse2(int16_t dc[4], uint16_t mf, uint16_t bias) {
  const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dc));
  // (c0 + c2, c1 + c3, c0 - c2, c1 - c3), then the pair sums and differences.
  const __m128i hi = _mm_shufflelo_epi16(c, _MM_SHUFFLE(1, 0, 3, 2));
  const __m128i sd = _mm_unpacklo_epi32(_mm_add_epi16(c, hi), _mm_sub_epi16(c, hi));  // s0 s1 d0 d1
  const __m128i sw = _mm_shufflelo_epi16(sd, _MM_SHUFFLE(2, 3, 0, 1));                 // s1 s0 d1 d0
  // y0 = s0 + s1, y1 = s0 - s1, y2 = d0 + d1, y3 = d0 - d1.
  const __m128i sum = _mm_add_epi16(sd, sw), diff = _mm_sub_epi16(sd, sw);
  const __m128i y = _mm_unpacklo_epi16(_mm_shufflelo_epi16(sum, _MM_SHUFFLE(2, 2, 2, 0)),
                                       _mm_shufflelo_epi16(diff, _MM_SHUFFLE(2, 2, 2, 0)));
  __m128i q;
  const __m128i lv = Quant8(y, _mm_set1_epi16(static_cast<int16_t>(mf)), _mm_set1_epi16(static_cast<int16_t>(bias)), &q);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dc), lv);
  return MaxEpi16(_mm_unpacklo_epi64(q, _mm_setzero_si128()));
}

void dct_4x4_sse2(int16_t out[16], const uint8_t* pix1, int stride1, const uint8_t* pix2, int stride2) {
  const __m128i z = _mm_setzero_si128();
  __m128i d[4];
  for (int r = 0; r < 4; ++r) {
    d[r] = _mm_sub_epi16(_mm_unpacklo_epi8(Load4(pix1 + r * stride1), z), _mm_unpacklo_epi8(Load4(pix2 + r * stride2), z));
  }
  Dct4(d[0], d[1], d[2], d[3]);
  Transpose4x4Pairs(d[0], d[1], d[2], d[3]);
  Dct4(d[0], d[1], d[2], d[3]);
  Store(out, _mm_unpacklo_epi64(d[0], d[1]));
  Store(out + 8, _mm_unpacklo_epi64(d[2], d[3]));
}

void dct_4x4_quad_sse2(int16_t out[64], const uint8_t* pix1, int stride1, const uint8_t* pix2, int stride2) {
  Dct4x4Pair(out, pix1, stride1, pix2, stride2);
  Dct4x4Pair(out + 32, pix1 + 4 * stride1, stride1, pix2 + 4 * stride2, stride2);
}

void dct_8x8_sse2(int16_t out[64], const uint8_t* pix1, int stride1, const uint8_t* pix2, int stride2) {
  const __m128i z = _mm_setzero_si128();
  __m128i d[8];
  for (int r = 0; r < 8; ++r) {
    const __m128i a = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pix1 + r * stride1)), z);
    const __m128i b = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pix2 + r * stride2)), z);
    d[r] = _mm_sub_epi16(a, b);
  }
  // Rows first (the shifts make the order matter): lanes become rows, then columns.
  Transpose8x8(d);
  Dct8(d);  // d[u]: lane r = h[r][u]
  Transpose8x8(d);
  Dct8(d);  // d[v]: lane u = out[8u + v]
  Transpose8x8(d);
  for (int u = 0; u < 8; ++u) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * u), d[u]);
}

int quant_4x4_sse2(int16_t coef[16], const uint16_t mf[16], const uint16_t bias[16]) {
  __m128i q0, q1;
  Store(coef, Quant8(Load(coef), Load(reinterpret_cast<const int16_t*>(mf)), Load(reinterpret_cast<const int16_t*>(bias)), &q0));
  Store(coef + 8, Quant8(Load(coef + 8), Load(reinterpret_cast<const int16_t*>(mf + 8)),
                         Load(reinterpret_cast<const int16_t*>(bias + 8)), &q1));
  return MaxEpi16(_mm_max_epi16(q0, q1));
}

int quant_4x4_quad_sse2(int16_t coef[64], int nz[4], const uint16_t mf[16], const uint16_t bias[16]) {
  int any = 0;
  for (int b = 0; b < 4; ++b) {
    nz[b] = quant_4x4_sse2(coef + 16 * b, mf, bias);
    any |= nz[b];
  }
  return any;
}

int quant_8x8_sse2(int16_t coef[64], const uint16_t mf[64], const uint16_t bias[64]) {
  __m128i acc = _mm_setzero_si128();
  for (int i = 0; i < 64; i += 8) {
    __m128i q;
    Store(coef + i, Quant8(Load(coef + i), Load(reinterpret_cast<const int16_t*>(mf + i)),
                           Load(reinterpret_cast<const int16_t*>(bias + i)), &q));
    acc = _mm_or_si128(acc, q);
  }
  return OrEpi16(acc);
}

void zigzag_4x4_sse2(int16_t dst[16], const int16_t src[16]) {
  // dst 0..7 = 0 4 1 2 5 8 12 9; dst 8..15 = 6 3 7 10 13 14 11 15. Words are moved into place by
  // shuffles and byte shifts and picked with lane masks.
  const __m128i lo = Load(src), hi = Load(src + 8);
  auto lanes = [](int m) {
    return _mm_setr_epi16(m & 1 ? -1 : 0, m & 2 ? -1 : 0, m & 4 ? -1 : 0, m & 8 ? -1 : 0, m & 16 ? -1 : 0,
                          m & 32 ? -1 : 0, m & 64 ? -1 : 0, m & 128 ? -1 : 0);
  };
  // p = s0 s0 s1 s2 | s4 s5 s5 s5; p >> 3 words puts s4 in lane 1 and s5 in lane 4.
  const __m128i p = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lo, _MM_SHUFFLE(2, 1, 0, 0)), _MM_SHUFFLE(1, 1, 1, 0));
  // r = s8 s12 s9 s13 s10 s14 s11 s15; shifted up five words: s8 s12 s9 in lanes 5-7.
  const __m128i r = _mm_unpacklo_epi16(hi, _mm_srli_si128(hi, 8));
  const __m128i out0 = _mm_or_si128(_mm_or_si128(_mm_and_si128(p, lanes(0x0D)), _mm_and_si128(_mm_srli_si128(p, 6), lanes(0x12))),
                                    _mm_slli_si128(r, 10));
  // Lanes 0 and 2: s6 and s7 from the high half; lane 1: s3.
  const __m128i q = _mm_srli_si128(_mm_shufflehi_epi16(lo, _MM_SHUFFLE(2, 3, 2, 2)), 8);  // s6 s6 s7 s6
  // Lanes 4, 5, 7: s13 s14 s15; lane 6: s11; lane 3: s10.
  const __m128i h = _mm_shufflehi_epi16(hi, _MM_SHUFFLE(3, 0, 2, 1));  // .. | s13 s14 s12 s15
  __m128i out1 = _mm_or_si128(_mm_and_si128(q, lanes(0x05)), _mm_and_si128(_mm_srli_si128(lo, 4), lanes(0x02)));
  out1 = _mm_or_si128(out1, _mm_and_si128(h, lanes(0xB0)));
  out1 = _mm_or_si128(out1, _mm_and_si128(_mm_slli_si128(hi, 6), lanes(0x40)));
  out1 = _mm_or_si128(out1, _mm_and_si128(_mm_slli_si128(hi, 2), lanes(0x08)));
  Store(dst, out0);
  Store(dst + 8, out1);
}

void zigzag_8x8_sse2(int16_t dst[64], const int16_t src[64], const uint8_t*) {
  for (int i = 0; i < 64; i += 8) Store(dst + i, Gather8(src, zigzag_8x8_order + i));
}

void zigzag_8x8_cavlc_sse2(int16_t dst[64], const int16_t src[64], int32_t nz[4], const uint8_t*) {
  for (int g = 0; g < 4; ++g) {
    const __m128i a = Gather8(src, zigzag_8x8_cavlc_order + 16 * g);
    const __m128i b = Gather8(src, zigzag_8x8_cavlc_order + 16 * g + 8);
    Store(dst + 16 * g, a);
    Store(dst + 16 * g + 8, b);
    // The group's OR as a sign-extended 16-bit value, as the plain routine accumulates it.
    nz[g] |= static_cast<int16_t>(OrEpi16(_mm_or_si128(a, b)));
  }
}

uint8_t run_level_16_sse2(int16_t level[], uint8_t run[], int32_t* last, const int16_t coef[16]) {
  return RunLevelFromMask(level, run, last, coef, NonZeroMask(coef));
}

uint8_t run_level_15_sse2(int16_t level[], uint8_t run[], int32_t* last, const int16_t coef[15]) {
  // The sixteen entries from the DC before coef; its bit is dropped.
  return RunLevelFromMask(level, run, last, coef, NonZeroMask(coef - 1) >> 1);
}

uint8_t run_score_16_sse2(const int16_t coef[16]) { return RunScoreFromMask(NonZeroMask(coef)); }

uint8_t run_score_15_sse2(const int16_t coef[15]) { return RunScoreFromMask(NonZeroMask(coef - 1) >> 1); }

void InstallTransQuantSse2(hvqTransQuantKernels* k) {
  k->DcHadamardQuant16 = hadamard_quant_dc_4x4_sse2;
  k->DcHadamardQuant4 = hadamard_quant_dc_2x2_sse2;
  k->Dct4x4 = dct_4x4_sse2;
  k->Dct4x4x4 = dct_4x4_quad_sse2;
  k->Dct8x8 = dct_8x8_sse2;
  k->Quant4x4 = quant_4x4_sse2;
  k->Quant4x4x4 = quant_4x4_quad_sse2;
  k->Quant8x8 = quant_8x8_sse2;
  k->Zigzag4x4 = zigzag_4x4_sse2;
  k->Zigzag8x8 = zigzag_8x8_sse2;
  k->Split8x8 = zigzag_8x8_cavlc_sse2;
  k->RunLevel16 = run_level_16_sse2;
  k->RunLevel15 = run_level_15_sse2;
  k->Score16 = run_score_16_sse2;
  k->Score15 = run_score_15_sse2;
}

}  // namespace ns_avc
