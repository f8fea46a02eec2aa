/*
 * Plain C++ versions of the forward transform, quantisation, scan, run-level and scoring steps,
 * with signatures that fit the slots of hvqTransQuantKernels. A residual block goes through them
 * in that order: transform of the pixel difference, quantisation in place, reordering into scan
 * order, then packing or scoring of the scanned levels. The transforms write coefficients with the
 * horizontal frequency as the major index, and the scan tables are built for that layout, so the
 * two must change together. Nothing is kept between calls: the only shared data are constant
 * tables, and results go to the caller's buffers.
 */
#include "codec/encoder/trans_quant_kernels.h"

namespace ns_avc {
namespace {

// Quantises the magnitude and puts the sign back, so c and -c give mirrored levels; shifting a
// negative product would round away from zero instead. Example: c = -100, bias = 1, mf = 13107
// gives 101 x 13107 = 1323807, shifted to 20, so the level is -20.
inline int16_t Quant(int c, unsigned mf, unsigned bias) {
  const uint32_t a = static_cast<uint32_t>(c < 0 ? -c : c);
  const uint32_t q = ((a + bias) * mf) >> 16;
  return static_cast<int16_t>(c < 0 ? -static_cast<int32_t>(q) : static_cast<int32_t>(q));
}

// Walks from the highest coefficient down, so run[k] counts the zeros just below level[k] in scan
// order. Example: {5, 0, 0, -1} gives last 3, levels -1, 5, runs 2, 0 and count 2. An all-zero
// block still returns count 1 with level 0, so emptiness must be known from the quantiser's
// result.
uint8_t RunLevel(int16_t level[], uint8_t run[], int32_t* last, const int16_t* coef, int n) {
  // Written before the real levels, which overwrite them. With fewer than three coefficients the
  // leftover slots hold 2, so a scan for leading levels of plus or minus 1 stops there. The level
  // array needs three entries even for a short block.
  level[1] = level[2] = 2;
  int i = n - 1;
  while (i > 0 && coef[i] == 0) --i;
  *last = i;
  level[0] = coef[i];
  int count = 1, zeros = 0;
  for (--i; i >= 0; --i) {
    if (coef[i] != 0) {
      level[count] = coef[i];
      run[count - 1] = static_cast<uint8_t>(zeros);
      ++count;
      zeros = 0;
    } else {
      ++zeros;
    }
  }
  run[count - 1] = static_cast<uint8_t>(zeros);
  return static_cast<uint8_t>(count);
}

// Adds a weight for each non-zero coefficient, chosen by the zeros since the previous one; the
// magnitude is ignored and trailing zeros add nothing. Non-zeros at positions 0 and 3 score 3 + 2
// = 5.
uint8_t RunScore(const int16_t* coef, int n) {
  unsigned score = 0, gap = 0;
  for (int i = 0; i < n; ++i) {
    if (coef[i] != 0) {
      score += run_score_table_4x4[gap < 16 ? gap : 15];
      gap = 0;
    } else {
      ++gap;
    }
  }
  return static_cast<uint8_t>(score);
}

// Deals an 8x8 scan out into four interleaved 16-entry scans: group g takes every fourth position
// starting at g, so v[16] is zz[1].
struct CavlcOrder {
  uint8_t v[64];
  constexpr CavlcOrder(const uint8_t* zz) : v() {
    for (int g = 0; g < 4; ++g) {
      for (int k = 0; k < 16; ++k) v[16 * g + k] = zz[4 * k + g];
    }
  }
};

}  // namespace

// Entries are horizontal frequency x 4 + vertical frequency, the layout dct_4x4_c writes; the
// second entry, 4, is therefore the first horizontal frequency.
const uint8_t zigzag_4x4_order[16] = {0, 4, 1, 2, 5, 8, 12, 9, 6, 3, 7, 10, 13, 14, 11, 15};
const uint8_t zigzag_8x8_order[64] = {
    0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40, 33, 26, 19, 12, 5,  6,
    13, 20, 27, 34, 41, 48, 56, 49, 42, 35, 28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58,
    51, 44, 37, 30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63};
namespace {
// Holds the same values as zigzag_8x8_order and feeds the compile-time CAVLC table, so an edit to
// one must be made in both.
constexpr uint8_t kZz8[64] = {
    0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40, 33, 26, 19, 12, 5,  6,
    13, 20, 27, 34, 41, 48, 56, 49, 42, 35, 28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58,
    51, 44, 37, 30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63};
constexpr CavlcOrder kCavlc(kZz8);
}  // namespace
const uint8_t zigzag_8x8_cavlc_order[64] = {
#define E(i) kCavlc.v[i]
#define E8(i) E(i), E(i + 1), E(i + 2), E(i + 3), E(i + 4), E(i + 5), E(i + 6), E(i + 7)
    E8(0), E8(8), E8(16), E8(24), E8(32), E8(40), E8(48), E8(56)
#undef E8
#undef E
};
const uint8_t run_score_table_4x4[16] = {3, 2, 2, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// The 32 entries not listed are zero, so gaps of 24 or more cost nothing.
const uint8_t run_score_table_8x8[64] = {3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1,
                                         1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0};

// Works in place and transposes: the frequency along the input's rows becomes the major output
// index. Returns 1 if a level is non-zero, else 0.
int hadamard_quant_dc_4x4_c(int16_t dc[16], uint16_t mf, uint16_t bias) {
  int16_t t[4][4];
  for (int j = 0; j < 4; ++j) {
    const int x0 = dc[4 * j], x1 = dc[4 * j + 1], x2 = dc[4 * j + 2], x3 = dc[4 * j + 3];
    t[j][0] = static_cast<int16_t>(x0 + x1 + x2 + x3);
    t[j][1] = static_cast<int16_t>(x0 + x1 - x2 - x3);
    t[j][2] = static_cast<int16_t>(x0 - x1 - x2 + x3);
    t[j][3] = static_cast<int16_t>(x0 - x1 + x2 - x3);
  }
  int nz = 0;
  for (int i = 0; i < 4; ++i) {
    const int16_t a = t[0][i], b = t[1][i], c = t[2][i], d = t[3][i];
    const int16_t g = static_cast<int16_t>(a + c), h = static_cast<int16_t>(b + d);
    const int16_t e = static_cast<int16_t>(a - c), f = static_cast<int16_t>(b - d);
    // The sums are formed as int before halving. DC terms of up to 16 x 255 = 4080 make g and h
    // reach 32640, which fits 16 bits, but g + h does not.
    const int y[4] = {(g + h + 1) >> 1, (e + f + 1) >> 1, (e - f + 1) >> 1, (g - h + 1) >> 1};
    for (int k = 0; k < 4; ++k) {
      dc[4 * i + k] = Quant(y[k], mf, bias);
      nz |= dc[4 * i + k];
    }
  }
  return nz != 0;
}

int hadamard_quant_dc_2x2_c(int16_t dc[4], uint16_t mf, uint16_t bias) {
  const int c0 = dc[0], c1 = dc[1], c2 = dc[2], c3 = dc[3];
  // All four inputs are read before dc is overwritten. Unlike the 4x4 case there is no halving, so
  // the caller's mf and bias must allow for the larger gain.
  const int16_t y[4] = {static_cast<int16_t>(c0 + c1 + c2 + c3),
                        static_cast<int16_t>(c0 - c1 + c2 - c3),
                        static_cast<int16_t>(c0 + c1 - c2 - c3),
                        static_cast<int16_t>(c0 - c1 - c2 + c3)};
  int nz = 0;
  for (int k = 0; k < 4; ++k) {
    dc[k] = Quant(y[k], mf, bias);
    nz |= dc[k];
  }
  return nz != 0;
}

// Transforms pix1 - pix2, rows first, then columns. The result is not normalised: a constant
// difference of 1 gives a DC of 16, and the scaling is left to the quantiser's multipliers.
void dct_4x4_c(int16_t out[16], const uint8_t* pix1, int stride1, const uint8_t* pix2,
               int stride2) {
  int16_t h[4][4];
  for (int r = 0; r < 4; ++r) {
    int16_t d[4];
    for (int c = 0; c < 4; ++c) d[c] = static_cast<int16_t>(pix1[r * stride1 + c] - pix2[r * stride2 + c]);
    const int16_t s03 = static_cast<int16_t>(d[0] + d[3]), t03 = static_cast<int16_t>(d[0] - d[3]);
    const int16_t s12 = static_cast<int16_t>(d[1] + d[2]), t12 = static_cast<int16_t>(d[1] - d[2]);
    h[r][0] = static_cast<int16_t>(s03 + s12);
    h[r][1] = static_cast<int16_t>(2 * t03 + t12);
    h[r][2] = static_cast<int16_t>(s03 - s12);
    h[r][3] = static_cast<int16_t>(t03 - 2 * t12);
  }
  for (int u = 0; u < 4; ++u) {
    const int16_t e0 = h[0][u], e1 = h[1][u], e2 = h[2][u], e3 = h[3][u];
    const int16_t s03 = static_cast<int16_t>(e0 + e3), t03 = static_cast<int16_t>(e0 - e3);
    const int16_t s12 = static_cast<int16_t>(e1 + e2), t12 = static_cast<int16_t>(e1 - e2);
    out[4 * u + 0] = static_cast<int16_t>(s03 + s12);
    out[4 * u + 1] = static_cast<int16_t>(2 * t03 + t12);
    out[4 * u + 2] = static_cast<int16_t>(s03 - s12);
    out[4 * u + 3] = static_cast<int16_t>(t03 - 2 * t12);
  }
}

// Blocks are stored top left, top right, bottom left, bottom right, 16 coefficients each.
void dct_4x4_quad_c(int16_t out[64], const uint8_t* pix1, int stride1, const uint8_t* pix2,
                    int stride2) {
  dct_4x4_c(out, pix1, stride1, pix2, stride2);
  dct_4x4_c(out + 16, pix1 + 4, stride1, pix2 + 4, stride2);
  dct_4x4_c(out + 32, pix1 + 4 * stride1, stride1, pix2 + 4 * stride2, stride2);
  dct_4x4_c(out + 48, pix1 + 4 * stride1 + 4, stride1, pix2 + 4 * stride2 + 4, stride2);
}

namespace {

// One 8-point pass; a constant line of 1 gives y[0] = 8. The lambda s16 narrows to 16 bits, while
// s16_ is the sum of samples 1 and 6.
void Dct8Line(const int16_t d[8], int16_t y[8]) {
  auto s16 = [](int v) { return static_cast<int16_t>(v); };
  const int16_t s07 = s16(d[0] + d[7]), s16_ = s16(d[1] + d[6]), s25 = s16(d[2] + d[5]),
                s34 = s16(d[3] + d[4]);
  const int16_t a0 = s16(s07 + s34), a1 = s16(s16_ + s25), a2 = s16(s07 - s34),
                a3 = s16(s16_ - s25);
  const int16_t t07 = s16(d[0] - d[7]), t16 = s16(d[1] - d[6]), t25 = s16(d[2] - d[5]),
                t34 = s16(d[3] - d[4]);
  // The halved terms make factors of 1.5 without multiplying. The shift rounds down, so t07 = -3
  // contributes -3 - 2 = -5.
  const int16_t a4 = s16(t16 + t25 + t07 + (t07 >> 1));
  const int16_t a5 = s16(t07 - t34 - t25 - (t25 >> 1));
  const int16_t a6 = s16(t07 + t34 - t16 - (t16 >> 1));
  const int16_t a7 = s16(t16 - t25 + t34 + (t34 >> 1));
  y[0] = s16(a0 + a1);
  y[1] = s16(a4 + (a7 >> 2));
  y[2] = s16(a2 + (a3 >> 1));
  y[3] = s16(a5 + (a6 >> 2));
  y[4] = s16(a0 - a1);
  y[5] = s16(a6 - (a5 >> 2));
  y[6] = s16((a2 >> 1) - a3);
  y[7] = s16((a4 >> 2) - a7);
}

}  // namespace

void dct_8x8_c(int16_t out[64], const uint8_t* pix1, int stride1, const uint8_t* pix2,
               int stride2) {
  int16_t h[8][8];
  for (int r = 0; r < 8; ++r) {
    int16_t d[8];
    for (int c = 0; c < 8; ++c) d[c] = static_cast<int16_t>(pix1[r * stride1 + c] - pix2[r * stride2 + c]);
    Dct8Line(d, h[r]);
  }
  for (int u = 0; u < 8; ++u) {
    int16_t col[8], y[8];
    // Dct8Line needs contiguous input, so each column is copied out first.
    for (int r = 0; r < 8; ++r) col[r] = h[r][u];
    Dct8Line(col, y);
    for (int v = 0; v < 8; ++v) out[8 * u + v] = y[v];
  }
}

int quant_4x4_c(int16_t coef[16], const uint16_t mf[16], const uint16_t bias[16]) {
  int nz = 0;
  for (int k = 0; k < 16; ++k) {
    coef[k] = Quant(coef[k], mf[k], bias[k]);
    // ORs magnitudes, not signed levels, so the result also tells size: 1 means every non-zero
    // level is plus or minus 1, while levels 1 and -2 give 3.
    nz |= coef[k] < 0 ? -coef[k] : coef[k];
  }
  return nz;
}

int quant_4x4_quad_c(int16_t coef[64], int nz[4], const uint16_t mf[16], const uint16_t bias[16]) {
  int any = 0;
  for (int b = 0; b < 4; ++b) {
    nz[b] = quant_4x4_c(coef + 16 * b, mf, bias);
    any |= nz[b];
  }
  return any;
}

int quant_8x8_c(int16_t coef[64], const uint16_t mf[64], const uint16_t bias[64]) {
  int nz = 0;
  for (int k = 0; k < 64; ++k) {
    coef[k] = Quant(coef[k], mf[k], bias[k]);
    nz |= coef[k] < 0 ? -coef[k] : coef[k];
  }
  return nz;
}

void zigzag_4x4_c(int16_t dst[16], const int16_t src[16]) {
  for (int i = 0; i < 16; ++i) dst[i] = src[zigzag_4x4_order[i]];
}

void zigzag_8x8_c(int16_t dst[64], const int16_t src[64], const uint8_t order[64]) {
  for (int i = 0; i < 64; ++i) dst[i] = src[order[i]];
}

// The order table decides the split: each run of 16 outputs is one 4x4 block's scan. dst and src
// must not overlap.
void zigzag_8x8_cavlc_c(int16_t dst[64], const int16_t src[64], int32_t nz[4],
                        const uint8_t order[64]) {
  for (int i = 0; i < 64; ++i) {
    dst[i] = src[order[i]];
    // Only ORs into nz, so the caller must clear the four entries first. Signed values are merged,
    // so just zero or non-zero is meaningful.
    nz[i >> 4] |= dst[i];
  }
}

uint8_t run_level_4_c(int16_t level[], uint8_t run[], int32_t* last, const int16_t coef[4]) {
  return RunLevel(level, run, last, coef, 4);
}
uint8_t run_level_16_c(int16_t level[], uint8_t run[], int32_t* last, const int16_t coef[16]) {
  return RunLevel(level, run, last, coef, 16);
}
// For a block without its DC: last counts from the first coefficient passed, so it lies in 0 to
// 14.
uint8_t run_level_15_c(int16_t level[], uint8_t run[], int32_t* last, const int16_t coef[15]) {
  return RunLevel(level, run, last, coef, 15);
}
uint8_t run_level_64_c(int16_t level[], uint8_t run[], int32_t* last, const int16_t coef[64]) {
  return RunLevel(level, run, last, coef, 64);
}
uint8_t run_score_16_c(const int16_t coef[16]) { return RunScore(coef, 16); }
uint8_t run_score_15_c(const int16_t coef[15]) { return RunScore(coef, 15); }

// Gives RunScore's result from packed runs when given the same table. The final run is not read
// but derived as zeros minus the others, so zeros must be the total below the last coefficient.
// For runs {2, 0} and zeros 2, the 4x4 table gives 2 + 3 = 5.
uint8_t run_score_from_runs_c(const uint8_t run[], uint8_t count, uint8_t zeros,
                              const uint8_t table[]) {
  uint8_t score = 0, sum = 0;
  for (int k = 0; k + 1 < count; ++k) {
    score = static_cast<uint8_t>(score + table[run[k]]);
    sum = static_cast<uint8_t>(sum + run[k]);
  }
  return static_cast<uint8_t>(score + table[static_cast<uint8_t>(zeros - sum)]);
}

}  // namespace ns_avc
