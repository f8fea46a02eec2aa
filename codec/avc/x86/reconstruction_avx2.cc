// AVX2 routines of the reconstruction tables: the 8x8 inverse transform with eight 32-bit lanes
// per register and the scaling kernels of 64 coefficients, sixteen at a time, with the same
// exact arithmetic as the SSE2 set.
#include <immintrin.h>

#include <cstring>

#include "codec/avc/reconstruction.h"
#include "codec/avc/x86/reconstruction_x86.h"

// Turns blocks of 16-bit coefficients into samples in two separate stages that callers reach
// through function tables. The scaling kernels multiply coefficients in place by table entries, or
// write scaled DC values to a separate array; the transforms then read coefficients, build
// residuals in 32-bit lanes and add them to prediction rows with clipping to 0..255. Templates in
// the unnamed namespace do the work, and the thin external functions fix their shift and table
// size. The two installers at the end store those functions in the caller's tables. No state is
// kept between calls.
#define AVX2 HVQ_TARGET("avx2")

namespace ns_avc {
namespace {

// The memcpy of exactly four bytes permits any alignment and reads nothing beyond the 4-sample
// row.
inline int Load32(const uint8_t* p) {
  int v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store32(uint8_t* p, int v) { std::memcpy(p, &v, 4); }

// Transposes in place in three steps. The unpacks work inside 128-bit halves, so after two rounds
// u[0] holds column 0 of rows 0..3 in its low half and column 4 of the same rows in its high half,
// and u[4] holds the same for rows 4..7.
AVX2 inline void Transpose8(__m256i* r) {
  __m256i t[8], u[8];
  for (int i = 0; i < 8; i += 2) {
    t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
    t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
  }
  for (int i = 0; i < 8; i += 4) {
    u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
    u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
    u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
    u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
  }
  // Selector 0x20 joins the two low halves and gives columns 0..3; 0x31 joins the two high halves
  // and gives columns 4..7.
  for (int i = 0; i < 4; ++i) {
    r[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
    r[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
  }
}

// One 8-point pass over eight independent lanes, where d[k] carries input k and is replaced by
// output k. Even inputs form b0, b2, b4 and b6, odd inputs form b1, b3, b5 and b7, and the last
// step pairs them as sums and differences, so output k and output 7 - k share the same two terms.
AVX2 inline void T8(__m256i* d) {
  const __m256i a0 = _mm256_add_epi32(d[0], d[4]), a4 = _mm256_sub_epi32(d[0], d[4]);
  const __m256i a2 = _mm256_sub_epi32(_mm256_srai_epi32(d[2], 1), d[6]);
  const __m256i a6 = _mm256_add_epi32(d[2], _mm256_srai_epi32(d[6], 1));
  const __m256i b0 = _mm256_add_epi32(a0, a6), b2 = _mm256_add_epi32(a4, a2);
  const __m256i b4 = _mm256_sub_epi32(a4, a2), b6 = _mm256_sub_epi32(a0, a6);
  // The halved term is shifted before it is subtracted. The shift rounds down, so the order
  // matters: for d[7] = 3, -(3 >> 1) is -1 but (-3) >> 1 is -2.
  const __m256i a1 = _mm256_sub_epi32(_mm256_sub_epi32(_mm256_sub_epi32(d[5], d[3]), d[7]), _mm256_srai_epi32(d[7], 1));
  const __m256i a3 = _mm256_sub_epi32(_mm256_sub_epi32(_mm256_add_epi32(d[1], d[7]), d[3]), _mm256_srai_epi32(d[3], 1));
  const __m256i a5 = _mm256_add_epi32(_mm256_add_epi32(_mm256_sub_epi32(d[7], d[1]), d[5]), _mm256_srai_epi32(d[5], 1));
  const __m256i a7 = _mm256_add_epi32(_mm256_add_epi32(_mm256_add_epi32(d[3], d[5]), d[1]), _mm256_srai_epi32(d[1], 1));
  const __m256i b1 = _mm256_add_epi32(a1, _mm256_srai_epi32(a7, 2)), b7 = _mm256_sub_epi32(a7, _mm256_srai_epi32(a1, 2));
  const __m256i b3 = _mm256_add_epi32(a3, _mm256_srai_epi32(a5, 2)), b5 = _mm256_sub_epi32(_mm256_srai_epi32(a3, 2), a5);
  d[0] = _mm256_add_epi32(b0, b7);
  d[1] = _mm256_add_epi32(b2, b5);
  d[2] = _mm256_add_epi32(b4, b3);
  d[3] = _mm256_add_epi32(b6, b1);
  d[4] = _mm256_sub_epi32(b6, b1);
  d[5] = _mm256_sub_epi32(b4, b3);
  d[6] = _mm256_sub_epi32(b2, b5);
  d[7] = _mm256_sub_epi32(b0, b7);
}

// Rows are transformed before columns, and the truncating shifts in T8 make that order part of the
// exact result. With c[0] = 64 and the rest zero, the first pass gives 64 in all of row 0, the
// second gives 64 everywhere, and (64 + 32) >> 6 adds 1 to each sample. Each prediction row is
// loaded before its output row is stored, so dst may equal pred when the strides match.
AVX2 void Idct8(uint8_t* dst, int ds, const uint8_t* pred, int ps, const int16_t* c) {
  __m256i r[8];
  for (int i = 0; i < 8; ++i) r[i] = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 8 * i)));
  Transpose8(r);
  T8(r);  // r[k], lane i: row i's k-th output
  Transpose8(r);
  T8(r);  // r[i], lane j: the residual at row i, column j
  const __m256i round = _mm256_set1_epi32(32);
  for (int i = 0; i < 8; ++i) {
    const __m256i v = _mm256_srai_epi32(_mm256_add_epi32(r[i], round), 6);
    // Packing the two extracted halves with the 128-bit instruction keeps columns 0..7 in order,
    // so no permute is needed here.
    const __m128i res = _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    const __m128i p = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pred + i * ps)), _mm_setzero_si128());
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i * ds), _mm_packus_epi16(_mm_add_epi16(p, res), _mm_setzero_si128()));
  }
  // Clears the upper register halves, which avoids the transition penalty when SSE code runs
  // afterwards.
  _mm256_zeroupper();
}

// Sixteen coefficients by sixteen table entries, as the SSE2 ScaleEight.
template <int S, int L = 0>
AVX2 inline __m256i ScaleSixteen(__m256i c, __m256i t_lo, __m256i t_hi) {
  // Table entries must be non-negative, and with L > 0 must stay so after the left shift. For S =
  // 2, c = 5, t = 7 the split is th = 1 and tl = 3, giving 5 + ((15 + 2) >> 2) = 9, the same as
  // (35 + 2) >> 2.
  const __m256i one = _mm256_set1_epi32(1);
  if constexpr (L > 0) {
    static_assert(S == 0);
    t_lo = _mm256_slli_epi32(t_lo, L);
    t_hi = _mm256_slli_epi32(t_hi, L);
  }
  const __m256i th_lo = _mm256_srli_epi32(t_lo, S), th_hi = _mm256_srli_epi32(t_hi, S);
  // The pack works per 128-bit half; the permute puts the sixteen entries back in order.
  const __m256i u = _mm256_add_epi16(
      _mm256_permute4x64_epi64(_mm256_packs_epi32(_mm256_sub_epi32(th_lo, one), _mm256_sub_epi32(th_hi, one)), 0xD8),
      _mm256_set1_epi16(1));
  // u is an unsigned lane that can be 32768, hence the unsigned high product and its correction
  // for negative c. For c = -2, u = 3 the unsigned high half is 2, less 3 is -1, and with the low
  // half 65530 the pair reads as -6.
  const __m256i pl = _mm256_mullo_epi16(c, u);
  const __m256i ph = _mm256_sub_epi16(_mm256_mulhi_epu16(c, u), _mm256_and_si256(_mm256_srai_epi16(c, 15), u));
  // These unpacks leave products 0..3 and 8..11 in lo, 4..7 and 12..15 in hi. The final pack works
  // on the same halves and undoes that split, so the result needs no permute, unlike the table
  // entries, which arrive as 0..7 and 8..15.
  __m256i lo = _mm256_unpacklo_epi16(pl, ph), hi = _mm256_unpackhi_epi16(pl, ph);
  if constexpr (S > 0) {
    const __m256i mask = _mm256_set1_epi32((1 << S) - 1), round = _mm256_set1_epi32(1 << (S - 1));
    const __m256i tl = _mm256_permute4x64_epi64(
        _mm256_packs_epi32(_mm256_and_si256(t_lo, mask), _mm256_and_si256(t_hi, mask)), 0xD8);
    // The remainder tl is below 2^S, so it is a small positive signed lane and the plain signed
    // high product is correct.
    const __m256i sl = _mm256_mullo_epi16(c, tl), sh = _mm256_mulhi_epi16(c, tl);
    lo = _mm256_add_epi32(lo, _mm256_srai_epi32(_mm256_add_epi32(_mm256_unpacklo_epi16(sl, sh), round), S));
    hi = _mm256_add_epi32(hi, _mm256_srai_epi32(_mm256_add_epi32(_mm256_unpackhi_epi16(sl, sh), round), S));
  }
  return _mm256_packs_epi32(lo, hi);
}
template <int S, int TableN, int L = 0>
AVX2 void Scale64(int16_t* c, const int32_t* t) {
  for (int i = 0; i < 64; i += 16) {
    // With TableN = 16 the offset is 0 on each turn, so four 4x4 blocks share one table; with
    // TableN = 64 it follows i and each coefficient has its own entry.
    const int32_t* row = t + (i % TableN);
    __m256i* p = reinterpret_cast<__m256i*>(c + i);
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 8));
    _mm256_storeu_si256(p, ScaleSixteen<S, L>(_mm256_loadu_si256(p), lo, hi));
  }
  _mm256_zeroupper();
}

AVX2 inline void Transpose4(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
  const __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpacklo_epi32(c, d);
  const __m128i t2 = _mm_unpackhi_epi32(a, b), t3 = _mm_unpackhi_epi32(c, d);
  a = _mm_unpacklo_epi64(t0, t1);
  b = _mm_unpackhi_epi64(t0, t1);
  c = _mm_unpacklo_epi64(t2, t3);
  d = _mm_unpackhi_epi64(t2, t3);
}

// Two horizontally adjacent 4x4 blocks at once: 32-bit lanes, block a in the low half of each
// register and block b in the high half (the unpacks and the transform work per half).
AVX2 inline void TransposeHalves(__m256i* r) {
  // The same steps as Transpose4, carried out in each half, so lanes of block a never mix with
  // those of block b.
  const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpacklo_epi32(r[2], r[3]);
  const __m256i t2 = _mm256_unpackhi_epi32(r[0], r[1]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
  r[0] = _mm256_unpacklo_epi64(t0, t1);
  r[1] = _mm256_unpackhi_epi64(t0, t1);
  r[2] = _mm256_unpacklo_epi64(t2, t3);
  r[3] = _mm256_unpackhi_epi64(t2, t3);
}
// One 4-point pass on both blocks, in place. With only d[1] = 3 set, g is 1 and h is 3, so the
// outputs are 3, 1, -1, -3.
AVX2 inline void T4(__m256i* d) {
  const __m256i e = _mm256_add_epi32(d[0], d[2]), f = _mm256_sub_epi32(d[0], d[2]);
  const __m256i g = _mm256_sub_epi32(_mm256_srai_epi32(d[1], 1), d[3]);
  const __m256i h = _mm256_add_epi32(d[1], _mm256_srai_epi32(d[3], 1));
  d[0] = _mm256_add_epi32(e, h);
  d[1] = _mm256_add_epi32(f, g);
  d[2] = _mm256_sub_epi32(f, g);
  d[3] = _mm256_sub_epi32(e, h);
}
// The residuals (r + 32) >> 6 of blocks a and b: r[i] holds row i of a (low half) and of b.
AVX2 inline void Residuals4Pair(const int16_t* ca, const int16_t* cb, __m256i* r) {
  for (int i = 0; i < 4; ++i) {
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(ca + 4 * i));
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + 4 * i));
    // Joining the two 4-coefficient rows before widening is what places block a in the low half
    // and block b in the high half.
    r[i] = _mm256_cvtepi16_epi32(_mm_unpacklo_epi64(a, b));
  }
  TransposeHalves(r);
  T4(r);  // r[k], lane i of each half: row i's k-th output
  TransposeHalves(r);
  T4(r);  // r[i], lane j of each half: the residual at row i, column j
  const __m256i round = _mm256_set1_epi32(32);
  for (int i = 0; i < 4; ++i) r[i] = _mm256_srai_epi32(_mm256_add_epi32(r[i], round), 6);
}
// Rows i and i + 1 of the 8x4 area (a left, b right) added to the prediction and stored.
AVX2 inline void AddRowsPair(uint8_t* dst, int ds, const uint8_t* pred, int ps, __m256i r0, __m256i r1) {
  // Packed per half: [a row i, a row i + 1 | b row i, b row i + 1]; ordered as two 8-sample rows.
  const __m256i res = _mm256_permute4x64_epi64(_mm256_packs_epi32(r0, r1), 0xD8);
  const __m128i p = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pred)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pred + ps)));
  // The widened prediction has row i in the low half and row i + 1 in the high half, matching the
  // permuted residual.
  const __m256i sum = _mm256_add_epi16(_mm256_cvtepu8_epi16(p), res);
  // The pack repeats each row within its half, so the low eight bytes of each half are a complete
  // output row.
  const __m256i out = _mm256_packus_epi16(sum, sum);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(out));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + ds), _mm256_extracti128_si256(out, 1));
}
// Coefficient blocks come in raster order, 16 apart: the first two cover the top 8x4 area, the
// last two the bottom one, which starts four rows down in both dst and pred.
AVX2 void Idct4Quad(uint8_t* dst, int ds, const uint8_t* pred, int ps, const int16_t* c) {
  for (int half = 0; half < 2; ++half) {
    __m256i r[4];
    Residuals4Pair(c + 32 * half, c + 32 * half + 16, r);
    uint8_t* d = dst + 4 * half * ds;
    const uint8_t* p = pred + 4 * half * ps;
    AddRowsPair(d, ds, p, ps, r[0], r[1]);
    AddRowsPair(d + 2 * ds, ds, p + 2 * ps, ps, r[2], r[3]);
  }
  _mm256_zeroupper();
}
// Single-block overload for Idct4. Its arithmetic must stay equal to the 256-bit version, or a
// block would decode differently alone and as part of a quad.
AVX2 inline void T4(__m128i* d) {
  const __m128i e = _mm_add_epi32(d[0], d[2]), f = _mm_sub_epi32(d[0], d[2]);
  const __m128i g = _mm_sub_epi32(_mm_srai_epi32(d[1], 1), d[3]), h = _mm_add_epi32(d[1], _mm_srai_epi32(d[3], 1));
  d[0] = _mm_add_epi32(e, h);
  d[1] = _mm_add_epi32(f, g);
  d[2] = _mm_sub_epi32(f, g);
  d[3] = _mm_sub_epi32(e, h);
}
// One block: the coefficients widened sixteen at a time (unaligned), the two passes on its
// four rows, the rounding and the addition sixteen samples at a time: the four prediction rows
// gathered into one register, the result rows scattered as dwords.
AVX2 void Idct4(uint8_t* dst, int ds, const uint8_t* pred, int ps, const int16_t* c) {
  const __m256i c01 = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c)));
  const __m256i c23 = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 8)));
  // Each widened register carries two rows, the lower-numbered one in its low half.
  __m128i r[4] = {_mm256_castsi256_si128(c01), _mm256_extracti128_si256(c01, 1), _mm256_castsi256_si128(c23),
                  _mm256_extracti128_si256(c23, 1)};
  Transpose4(r[0], r[1], r[2], r[3]);
  T4(r);
  Transpose4(r[0], r[1], r[2], r[3]);
  T4(r);
  const __m256i round = _mm256_set1_epi32(32);
  // The cast leaves the upper half undefined, and the insert then fills it with the next row.
  const __m256i r01 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_inserti128_si256(_mm256_castsi128_si256(r[0]), r[1], 1), round), 6);
  const __m256i r23 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_inserti128_si256(_mm256_castsi128_si256(r[2]), r[3], 1), round), 6);
  const __m256i res = _mm256_permute4x64_epi64(_mm256_packs_epi32(r01, r23), 0xD8);  // rows 0..3 in order
  // All four prediction rows are read before the first store, so writing over the prediction is
  // fine.
  const __m128i p = _mm_setr_epi32(Load32(pred), Load32(pred + ps), Load32(pred + 2 * ps), Load32(pred + 3 * ps));
  const __m256i sum = _mm256_add_epi16(_mm256_cvtepu8_epi16(p), res);
  const __m128i out = _mm_packus_epi16(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
  Store32(dst, _mm_cvtsi128_si32(out));
  Store32(dst + ds, _mm_extract_epi32(out, 1));
  Store32(dst + 2 * ds, _mm_extract_epi32(out, 2));
  Store32(dst + 3 * ds, _mm_extract_epi32(out, 3));
  _mm256_zeroupper();
}

// One 4x4 block: sixteen coefficients in one register.
template <int S>
AVX2 void Scale16(int16_t* c, const int32_t* t) {
  __m256i* p = reinterpret_cast<__m256i*>(c);
  const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t));
  const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + 8));
  _mm256_storeu_si256(p, ScaleSixteen<S>(_mm256_loadu_si256(p), lo, hi));
  _mm256_zeroupper();
}


// The luma DC Hadamard in 32-bit lanes, rows then columns: o[0] outputs 0..7, o[1] 8..15.
AVX2 inline void Hadamard4(const int16_t* in, __m256i* o) {
  const __m256i all = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
  const __m256i all2 = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8)));
  __m128i r0 = _mm256_castsi256_si128(all), r1 = _mm256_extracti128_si256(all, 1);
  __m128i r2 = _mm256_castsi256_si128(all2), r3 = _mm256_extracti128_si256(all2, 1);
  Transpose4(r0, r1, r2, r3);
  // First pass, on rows: f0 to f3 take the sign patterns + + + +, + + - -, + - - + and + - + -. A
  // 16-bit input grows to at most 16 x 32768 = 2^19 over both passes, well within a lane.
  const __m128i s01 = _mm_add_epi32(r0, r1), d01 = _mm_sub_epi32(r0, r1);
  const __m128i s23 = _mm_add_epi32(r2, r3), d23 = _mm_sub_epi32(r2, r3);
  __m128i f0 = _mm_add_epi32(s01, s23), f1 = _mm_sub_epi32(s01, s23);
  __m128i f2 = _mm_sub_epi32(d01, d23), f3 = _mm_add_epi32(d01, d23);
  Transpose4(f0, f1, f2, f3);
  // Rows 0 and 1 of the result in one register, rows 2 and 3 in the other.
  const __m256i a = _mm256_inserti128_si256(_mm256_castsi128_si256(f0), f0, 1);
  const __m256i b = _mm256_inserti128_si256(_mm256_castsi128_si256(f1), f1, 1);
  const __m256i c = _mm256_inserti128_si256(_mm256_castsi128_si256(f2), f2, 1);
  const __m256i d = _mm256_inserti128_si256(_mm256_castsi128_si256(f3), f3, 1);
  // Signs per half: row 0 (+ + + +) and row 1 (+ + - -); row 2 (+ - - +) and row 3 (+ - + -).
  const __m256i t = _mm256_add_epi32(a, b);
  const __m256i u = _mm256_sub_epi32(a, b);
  // _mm256_sign_epi32 negates where the control is negative, so one add or subtract serves two
  // rows: o[0] becomes a + b + c + d in its low half and a + b - c - d in its high half.
  const __m256i neg_hi = _mm256_setr_epi32(1, 1, 1, 1, -1, -1, -1, -1);
  const __m256i cd_p = _mm256_add_epi32(c, d), cd_m = _mm256_sub_epi32(c, d);
  o[0] = _mm256_add_epi32(t, _mm256_sign_epi32(cd_p, neg_hi));
  o[1] = _mm256_sub_epi32(u, _mm256_sign_epi32(cd_m, neg_hi));
}

// As the SSE2 routines: h clamped where every result saturates, then the 32-bit product.
template <int S>
AVX2 void LumaDc(int16_t* out, const int16_t* in, int scale) {
  __m256i o[2];
  Hadamard4(in, o);
  // Rounds the quotient up so that a clamped value still saturates. For S = 2 and scale = 100 the
  // limit is 1311, and (131100 + 2) >> 2 = 32775 packs to 32767. A scale of 0 takes the other
  // branch, which avoids the division; the products are then all zero.
  const int64_t limit = scale > 0 ? ((int64_t{32768} << S) + scale - 1) / scale : (int64_t{1} << 30);
  const __m256i hmax = _mm256_set1_epi32(static_cast<int32_t>(limit));
  const __m256i hmin = _mm256_set1_epi32(-static_cast<int32_t>(limit));
  // The inner conditional keeps the shift count non-negative when S is 0, since the unselected arm
  // is still compiled.
  const __m256i sc = _mm256_set1_epi32(scale), round = _mm256_set1_epi32(S > 0 ? 1 << (S > 0 ? S - 1 : 0) : 0);
  for (int i = 0; i < 2; ++i) {
    const __m256i h = _mm256_max_epi32(_mm256_min_epi32(o[i], hmax), hmin);
    o[i] = _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(h, sc), round), S);
  }
  // The pack saturates to 16 bits but interleaves the halves as 0..3, 8..11, 4..7, 12..15; 0xD8
  // swaps the middle quarters back. The input was read in full by Hadamard4, so out may be the
  // same array.
  const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(o[0], o[1]), 0xD8);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
  _mm256_zeroupper();
}

// Writes sixteen values of one magnitude without branches: a sign entry of 0 keeps the level and
// -1 negates it, as (5 ^ -1) + 1 = -5. With Bias, sixteen more entries are read 256 past signs and
// added with 16-bit wraparound.
template <bool Bias>
AVX2 void Fill(int16_t* out, const int16_t* signs, int level) {
  const __m256i l = _mm256_set1_epi16(static_cast<int16_t>(level));
  const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(signs));
  __m256i v = _mm256_sub_epi16(_mm256_xor_si256(l, s), s);
  if constexpr (Bias) v = _mm256_add_epi16(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(signs + 256)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
  _mm256_zeroupper();
}

}  // namespace

void recon_idct8x8_add_avx2(uint8_t* d, int ds, const uint8_t* p, int ps, const int16_t* c) { Idct8(d, ds, p, ps, c); }
// The template arguments are the rounding shift, the table length and, where given, a left shift
// of the table.
void dequant4x4_mul_quad_avx2(int16_t* c, const int32_t* t) { Scale64<0, 16>(c, t); }
void dequant8x8_round2_avx2(int16_t* c, const int32_t* t) { Scale64<2, 64>(c, t); }
void dequant4x4_qm_round4_quad_avx2(int16_t* c, const int32_t* t) { Scale64<4, 16>(c, t); }
void dequant8x8_qm_round6_avx2(int16_t* c, const int32_t* t) { Scale64<6, 64>(c, t); }

// Multiplies by 16 times the table entry without rounding: c = 3 and t = 10 give 480.
void dequant4x4_qm_shl4_quad_avx2(int16_t* c, const int32_t* t) { Scale64<0, 16, 4>(c, t); }
void dequant8x8_qm_round3_avx2(int16_t* c, const int32_t* t) { Scale64<3, 64>(c, t); }
void dequant8x8_qm_mul_avx2(int16_t* c, const int32_t* t) { Scale64<0, 64>(c, t); }

void recon_idct4x4_add_avx2(uint8_t* d, int ds, const uint8_t* p, int ps, const int16_t* c) { Idct4(d, ds, p, ps, c); }
void recon_idct4x4_add_quad_avx2(uint8_t* d, int ds, const uint8_t* p, int ps, const int16_t* c) {
  Idct4Quad(d, ds, p, ps, c);
}
void dequant4x4_qm_round4_avx2(int16_t* c, const int32_t* t) { Scale16<4>(c, t); }
// The three DC variants differ only in the final rounding shift, which also sets the clamp limit
// in LumaDc.
void dequant_dc4x4_round2_avx2(int16_t* out, const int16_t* in, int scale) { LumaDc<2>(out, in, scale); }
void dequant_dc4x4_mul_avx2(int16_t* out, const int16_t* in, int scale) { LumaDc<0>(out, in, scale); }
void dequant_dc4x4_round6_avx2(int16_t* out, const int16_t* in, int scale) { LumaDc<6>(out, in, scale); }
void fill_signed_level_avx2(int16_t* out, const int16_t* signs, int level) { Fill<false>(out, signs, level); }
void fill_signed_level_bias_avx2(int16_t* out, const int16_t* signs, int level) { Fill<true>(out, signs, level); }

// Sets only the entries that have a routine here and leaves the others as they were, such as
// recon_add_dc_4x4 and dequant4x4_mul. InstallReconstructionSse2 fills those too, but also writes
// every entry set here, so it must run before this one for both sets to take effect. The stored
// functions execute AVX2 instructions and need a CPU that has them.
void InstallReconstructionAvx2(hvqCReconstruction* r) {
  r->recon_idct4x4_add = recon_idct4x4_add_avx2;
  r->recon_idct4x4_add_quad = recon_idct4x4_add_quad_avx2;
  r->recon_idct8x8_add = recon_idct8x8_add_avx2;
  r->dequant4x4_mul_quad = dequant4x4_mul_quad_avx2;
  r->dequant8x8_round2 = dequant8x8_round2_avx2;
  r->dequant_dc4x4_round2 = dequant_dc4x4_round2_avx2;
  r->dequant_dc4x4_mul = dequant_dc4x4_mul_avx2;
  r->fill_signed_level = fill_signed_level_avx2;
  r->fill_signed_level_bias = fill_signed_level_bias_avx2;
}

// The same layering applies to this table: dequant4x4_qm_shl4 is not touched and keeps whatever
// was installed earlier.
void InstallReconstructionQmAvx2(hvqCReconstructionQm* r) {
  r->dequant4x4_qm_round4 = dequant4x4_qm_round4_avx2;
  r->dequant_dc4x4_round6 = dequant_dc4x4_round6_avx2;
  r->dequant4x4_qm_round4_quad = dequant4x4_qm_round4_quad_avx2;
  r->dequant4x4_qm_shl4_quad = dequant4x4_qm_shl4_quad_avx2;
  r->dequant8x8_qm_round6 = dequant8x8_qm_round6_avx2;
  r->dequant8x8_qm_round3 = dequant8x8_qm_round3_avx2;
  r->dequant8x8_qm_mul = dequant8x8_qm_mul_avx2;
}

}  // namespace ns_avc
