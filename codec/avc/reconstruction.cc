/*
 * Rebuilds blocks of samples by scaling coefficient levels, applying the inverse transform and
 * adding the result to a prediction. The Recon operations first select scaling lists, then run the
 * DC transform where there is one, and then choose per block or per 8x8 area between a copy, a
 * DC-only add, a one-coefficient pattern and the full transform. Kernels are reached through
 * function pointers that Create fills, with a scale row and its kernel chosen together from the
 * QP. The block operations work on current_, which has to be set before they are called.
 * Dequantisation overwrites the coefficients, so a block's levels can be used only once.
 */
#include "codec/avc/reconstruction.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "codec/avc/x86/reconstruction_x86.h"
#include "codec/util/cpu.h"
#include "codec/util/memory.h"

namespace ns_avc {
namespace {

// Rows are QP % 6. Columns are the position classes told apart by Norm4: both coordinates even,
// both odd, mixed.
constexpr uint8_t kNorm4[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16},
                                  {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};
constexpr uint8_t kNorm8[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26},
                                  {26, 23, 42, 24, 33, 31}, {28, 25, 45, 26, 35, 33},
                                  {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};
// Position 5 is row 1, column 1, both odd, so it takes column 1 of the table. The classes are
// symmetric in row and column, so a transposed coefficient order gives the same factor.
inline int Norm4(int m, int pos) {
  const int i = pos / 4, j = pos % 4;
  if (!(i & 1) && !(j & 1)) return kNorm4[m][0];
  if ((i & 1) && (j & 1)) return kNorm4[m][1];
  return kNorm4[m][2];
}
// Sorts an 8x8 position into one of six classes, testing the coordinates modulo 4. Position 0 is
// class 0, 9 (1,1) class 1, 18 (2,2) class 2, 1 (0,1) class 3, 2 (0,2) class 4 and 10 (1,2) class
// 5. As in Norm4, swapping row and column changes nothing.
inline int Norm8(int m, int pos) {
  const int i = pos / 8, j = pos % 8;
  int k;
  if (i % 4 == 0 && j % 4 == 0) k = 0;
  else if ((i & 1) && (j & 1)) k = 1;
  else if (i % 4 == 2 && j % 4 == 2) k = 2;
  else if ((i % 4 == 0 && (j & 1)) || ((i & 1) && j % 4 == 0)) k = 3;
  else if ((i % 4 == 0 && j % 4 == 2) || (i % 4 == 2 && j % 4 == 0)) k = 4;
  else k = 5;
  return kNorm8[m][k];
}

// Scale rows for a flat weight of 16, with that factor left out, so t4 is a plain multiplier. At
// QP 28 the remainder is 4 and the quotient 4, so position 0 holds 16 << 4 = 256. t8 still needs
// the rounded shift by 2 that dequant8x8_round2 applies.
struct FlatTables {
  int32_t t4[52][16];
  int32_t t8[52][64];
  FlatTables() {
    for (int qp = 0; qp < 52; ++qp) {
      for (int p = 0; p < 16; ++p) t4[qp][p] = Norm4(qp % 6, p) << (qp / 6);
      for (int p = 0; p < 64; ++p) t8[qp][p] = Norm8(qp % 6, p) << (qp / 6);
    }
  }
};
const FlatTables& Flat() {
  // Built on the first call and constant afterwards; Init makes that call before blocks are
  // processed.
  static const FlatTables t;
  return t;
}

// Block index of the 4x4 block at raster position (row r, column c) of a macroblock.
constexpr uint8_t kBlockOfRaster[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};

inline uint8_t Clip1(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
// Takes 64 bits because the scaled products passed in can exceed 32 bits before they are limited.
inline int16_t Sat16(int64_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

// ---- kernels

void AddDc(uint8_t* dst, int ds, const uint8_t* pred, int ps, int v) {
  // v is the finished residual, already rounded and shifted by the caller. It can be negative,
  // hence the clip at both ends.
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) dst[y * ds + x] = Clip1(pred[y * ps + x] + v);
  }
}

// Rows first, then columns. The halvings round down, so changing the order of the passes or
// regrouping terms would change results. Rounding and the shift by 6 come once, at the end: a lone
// DC of 64 reaches the 16 outputs as 64, and (64 + 32) >> 6 adds 1 to each sample. A sample's
// prediction is read just before the same position is written, so dst may equal pred when the
// strides match.
void Idct4(uint8_t* dst, int ds, const uint8_t* pred, int ps, const int16_t* c) {
  int t[16];
  for (int i = 0; i < 4; ++i) {
    const int d0 = c[4 * i], d1 = c[4 * i + 1], d2 = c[4 * i + 2], d3 = c[4 * i + 3];
    const int e = d0 + d2, f = d0 - d2, g = (d1 >> 1) - d3, h = d1 + (d3 >> 1);
    t[4 * i] = e + h;
    t[4 * i + 1] = f + g;
    t[4 * i + 2] = f - g;
    t[4 * i + 3] = e - h;
  }
  for (int j = 0; j < 4; ++j) {
    const int d0 = t[j], d1 = t[4 + j], d2 = t[8 + j], d3 = t[12 + j];
    const int e = d0 + d2, f = d0 - d2, g = (d1 >> 1) - d3, h = d1 + (d3 >> 1);
    const int out[4] = {e + h, f + g, f - g, e - h};
    for (int i = 0; i < 4; ++i) dst[i * ds + j] = Clip1(pred[i * ps + j] + ((out[i] + 32) >> 6));
  }
}

// The one-coefficient pattern: sign and shift in 16-bit lanes as the optimised routines keep
// them; (v + 32) >> 6 is exact in int.
void Pattern(uint8_t* dst, int ds, const uint8_t* pred, int ps, const int16_t* signs, const int16_t* shifts,
             int value, const int16_t* bias) {
  const int16_t x = static_cast<int16_t>(value);
  for (int k = 0; k < 16; ++k) {
    // With sign -1 this is a two's complement negation, with sign 0 it leaves x alone. -32768
    // would negate to itself in 16 bits, which is why OneCoef4x4 sends that value elsewhere.
    const int16_t n = static_cast<int16_t>((x ^ signs[k]) - signs[k]);
    int16_t v = static_cast<int16_t>(n >> shifts[k]);
    // Corrects the places where negating before the shift rounds differently from the transform,
    // which halves first and negates later.
    if (bias) v = static_cast<int16_t>(v + bias[k]);
    const int y = k >> 2, xx = k & 3;
    dst[y * ds + xx] = Clip1(pred[y * ps + xx] + ((v + 32) >> 6));
  }
}

void Idct4Quad(uint8_t* dst, int ds, const uint8_t* pred, int ps, const int16_t* c) {
  for (int k = 0; k < 4; ++k) {
    // k runs left to right, then down: 1 is the top right block, 2 the bottom left. The
    // coefficients of the four blocks must lie back to back, 16 apart.
    const int off_d = (k >> 1) * 4 * ds + (k & 1) * 4, off_p = (k >> 1) * 4 * ps + (k & 1) * 4;
    Idct4(dst + off_d, ds, pred + off_p, ps, c + 16 * k);
  }
}

void AddDcQuadK(uint8_t* dst, int ds, const uint8_t* pred, int ps, const int32_t* v) {
  for (int k = 0; k < 4; ++k) {
    AddDc(dst + (k >> 1) * 4 * ds + (k & 1) * 4, ds, pred + (k >> 1) * 4 * ps + (k & 1) * 4, ps, v[k]);
  }
}

// One 8-point pass. The a and b values with even numbers come from the even inputs and those with
// odd numbers from the odd inputs; the last eight lines join the two halves. The shifts stand in
// for multiplications and round down, so terms must not be merged. A lone d[0] comes out unchanged
// at the eight outputs.
void Idct8Line(const int* d, int* o) {
  const int a0 = d[0] + d[4], a4 = d[0] - d[4];
  const int a2 = (d[2] >> 1) - d[6], a6 = d[2] + (d[6] >> 1);
  const int b0 = a0 + a6, b2 = a4 + a2, b4 = a4 - a2, b6 = a0 - a6;
  const int a1 = -d[3] + d[5] - d[7] - (d[7] >> 1);
  const int a3 = d[1] + d[7] - d[3] - (d[3] >> 1);
  const int a5 = -d[1] + d[7] + d[5] + (d[5] >> 1);
  const int a7 = d[3] + d[5] + d[1] + (d[1] >> 1);
  const int b1 = a1 + (a7 >> 2), b7 = a7 - (a1 >> 2), b3 = a3 + (a5 >> 2), b5 = (a3 >> 2) - a5;
  o[0] = b0 + b7;
  o[1] = b2 + b5;
  o[2] = b4 + b3;
  o[3] = b6 + b1;
  o[4] = b6 - b1;
  o[5] = b4 - b3;
  o[6] = b2 - b5;
  o[7] = b0 - b7;
}

void Idct8(uint8_t* dst, int ds, const uint8_t* pred, int ps, const int16_t* c) {
  // 32-bit intermediates, since sums of 16-bit coefficients do not fit in 16 bits. The column pass
  // needs the complete row pass, so the whole block is held here.
  int t[64];
  for (int i = 0; i < 8; ++i) {
    int d[8];
    for (int j = 0; j < 8; ++j) d[j] = c[8 * i + j];
    Idct8Line(d, t + 8 * i);
  }
  for (int j = 0; j < 8; ++j) {
    int d[8], o[8];
    for (int i = 0; i < 8; ++i) d[i] = t[8 * i + j];
    Idct8Line(d, o);
    for (int i = 0; i < 8; ++i) dst[i * ds + j] = Clip1(pred[i * ps + j] + ((o[i] + 32) >> 6));
  }
}

// Sat16(((c x t + 2^(S - 1)) >> S) << L) (no rounding for S = 0); N coefficients, the row
// repeating every TN entries (16 for the four-block forms).
template <int S, int L, int N, int TN>
void Dequant(int16_t* c, const int32_t* t) {
  for (int i = 0; i < N; ++i) {
    // Skipping zeros changes no result, as the rounding term alone shifts down to 0.
    if (!c[i]) continue;
    int64_t p = int64_t{c[i]} * t[i % TN];
    // The arithmetic shift rounds halves upwards for both signs: with S = 2, a product of 30 gives
    // 32 >> 2 = 8 and -30 gives -28 >> 2 = -7.
    if constexpr (S > 0) p = (p + (int64_t{1} << (S - 1))) >> S;
    // Multiplies by a power of two because p may be negative. Saturation comes last, after the
    // left scaling.
    c[i] = Sat16(p * (int64_t{1} << L));
  }
}

// The 4x4 Hadamard of the luma DC levels (rows, then columns, in 32 bits), then
// Sat16((h x scale + 2^(S - 1)) >> S), no rounding for S = 0.
template <int S>
void LumaDcK(int16_t* out, const int16_t* in, int scale) {
  int f[16];
  for (int i = 0; i < 4; ++i) {
    const int a = in[4 * i], b = in[4 * i + 1], c = in[4 * i + 2], d = in[4 * i + 3];
    f[4 * i] = a + b + c + d;
    f[4 * i + 1] = a + b - c - d;
    f[4 * i + 2] = a - b - c + d;
    f[4 * i + 3] = a - b + c - d;
  }
  // The inner condition keeps the shift count from being -1 when S is 0, since the expression is
  // compiled for that case too.
  const int64_t round = S > 0 ? int64_t{1} << (S > 0 ? S - 1 : 0) : 0;
  for (int j = 0; j < 4; ++j) {
    const int a = f[j], b = f[4 + j], c = f[8 + j], d = f[12 + j];
    const int g[4] = {a + b + c + d, a + b - c - d, a - b - c + d, a - b + c - d};
    // The products are formed in 64 bits, so a large DC sum is limited by Sat16 and does not
    // overflow first.
    for (int i = 0; i < 4; ++i) out[4 * i + j] = Sat16((int64_t{g[i]} * scale + round) >> S);
  }
}

// The 2x2 chroma DC transform, then Sat16((f x scale) >> S).
template <int S>
void ChromaDcK(int16_t* out, const int16_t* in, int scale) {
  // Inputs 3, 1, 0, 0 give 4, 2, 4, 2. With scale 10 and S = 1 the outputs are 20, 10, 20, 10. No
  // rounding term is added, so odd products round down.
  const int f[4] = {in[0] + in[1] + in[2] + in[3], in[0] - in[1] + in[2] - in[3], in[0] + in[1] - in[2] - in[3],
                    in[0] - in[1] - in[2] + in[3]};
  for (int i = 0; i < 4; ++i) out[i] = Sat16((int64_t{f[i]} * scale) >> S);
}

void Fill(int16_t* out, const int16_t* signs, int level, bool bias) {
  const int16_t l = static_cast<int16_t>(level);
  for (int k = 0; k < 16; ++k) {
    // signs must point at a row of hvqDcPatterns::signs when bias is set: 256 entries further on
    // lies the bias row of the same position, a distance pinned by the static_assert below. It
    // adds 1 to the negated outputs only.
    out[k] = static_cast<int16_t>(((l ^ signs[k]) - signs[k]) + (bias ? signs[k + 256] : 0));
  }
}

void Copy4(uint8_t* dst, int ds, const uint8_t* pred, int ps) {
  for (int y = 0; y < 4; ++y) std::memcpy(dst + y * ds, pred + y * ps, 4);
}

// ---- per-block path trampolines

void PathDc(hvqCReconstruction* r, uint8_t* d, int ds, const uint8_t* p, int ps, int qp, int dc_scaled) {
  // These three functions give the member routines one common signature, so that Block4x4 can pick
  // a path by index from block_path.
  r->DcOnly4x4(d, ds, p, ps, qp, dc_scaled);
}
void PathOne(hvqCReconstruction* r, uint8_t* d, int ds, const uint8_t* p, int ps, int qp, int) {
  // dc_scaled is dropped without loss: Block4x4 comes here only when no non-zero DC has been
  // scaled beforehand, so there is no DC to protect from dequantisation.
  r->OneCoef4x4(d, ds, p, ps, qp);
}
void PathFull(hvqCReconstruction* r, uint8_t* d, int ds, const uint8_t* p, int ps, int qp, int dc_scaled) {
  r->Full4x4(d, ds, p, ps, qp, dc_scaled);
}

// Offset of 4x4 block k within an 8x8 area: k = 3 at stride 32 is 4 * 32 + 4 = 132. Off8 does the
// same for the 8x8 areas of a macroblock.
inline int Off(int k, int stride) { return (k >> 1) * 4 * stride + (k & 1) * 4; }
inline int Off8(int q, int stride) { return (q >> 1) * 8 * stride + (q & 1) * 8; }

}  // namespace

// ---------------------------------------------------------------- the plain routines, by name

void recon_add_dc_4x4_c(uint8_t* dst, int ds, const uint8_t* pred, int ps, int dc) { AddDc(dst, ds, pred, ps, dc); }
void recon_add_pattern_bias_4x4_c(uint8_t* dst, int ds, const uint8_t* pred, int ps, const int16_t* signs,
                                  const int16_t* shifts, int value, const int16_t* bias) {
  Pattern(dst, ds, pred, ps, signs, shifts, value, bias);
}
void recon_add_pattern_4x4_c(uint8_t* dst, int ds, const uint8_t* pred, int ps, const int16_t* signs,
                             const int16_t* shifts, int value) {
  Pattern(dst, ds, pred, ps, signs, shifts, value, nullptr);
}
void recon_idct4x4_add_c(uint8_t* dst, int ds, const uint8_t* pred, int ps, const int16_t* c) {
  Idct4(dst, ds, pred, ps, c);
}
void recon_idct4x4_add_quad_c(uint8_t* dst, int ds, const uint8_t* pred, int ps, const int16_t* c) {
  Idct4Quad(dst, ds, pred, ps, c);
}
void recon_add_dc_quad_c(uint8_t* dst, int ds, const uint8_t* pred, int ps, const int32_t* dc4) {
  AddDcQuadK(dst, ds, pred, ps, dc4);
}
void recon_idct8x8_add_c(uint8_t* dst, int ds, const uint8_t* pred, int ps, const int16_t* c) {
  Idct8(dst, ds, pred, ps, c);
}
// The number after round or shift in these names is S, and after shl it is L. The quad forms cover
// 64 coefficients while repeating one 16-entry row.
void dequant4x4_mul_c(int16_t* c, const int32_t* t) { Dequant<0, 0, 16, 16>(c, t); }
void dequant4x4_mul_quad_c(int16_t* c, const int32_t* t) { Dequant<0, 0, 64, 16>(c, t); }
void dequant8x8_round2_c(int16_t* c, const int32_t* t) { Dequant<2, 0, 64, 64>(c, t); }
void dequant_dc4x4_round2_c(int16_t* out, const int16_t* in, int scale) { LumaDcK<2>(out, in, scale); }
void dequant_dc4x4_mul_c(int16_t* out, const int16_t* in, int scale) { LumaDcK<0>(out, in, scale); }
void fill_signed_level_c(int16_t* out, const int16_t* signs, int level) { Fill(out, signs, level, false); }
void fill_signed_level_bias_c(int16_t* out, const int16_t* signs, int level) { Fill(out, signs, level, true); }
void dequant_dc2x2_shift1_c(int16_t* out, const int16_t* in, int scale) { ChromaDcK<1>(out, in, scale); }
void dequant_dc2x2_mul_c(int16_t* out, const int16_t* in, int scale) { ChromaDcK<0>(out, in, scale); }
void dequant4x4_qm_round4_c(int16_t* c, const int32_t* t) { Dequant<4, 0, 16, 16>(c, t); }
void dequant4x4_qm_shl4_c(int16_t* c, const int32_t* t) { Dequant<0, 4, 16, 16>(c, t); }
void dequant4x4_qm_round4_quad_c(int16_t* c, const int32_t* t) { Dequant<4, 0, 64, 16>(c, t); }
void dequant4x4_qm_shl4_quad_c(int16_t* c, const int32_t* t) { Dequant<0, 4, 64, 16>(c, t); }
void dequant8x8_qm_round6_c(int16_t* c, const int32_t* t) { Dequant<6, 0, 64, 64>(c, t); }
void dequant8x8_qm_round3_c(int16_t* c, const int32_t* t) { Dequant<3, 0, 64, 64>(c, t); }
void dequant8x8_qm_mul_c(int16_t* c, const int32_t* t) { Dequant<0, 0, 64, 64>(c, t); }
void dequant_dc4x4_round6_c(int16_t* out, const int16_t* in, int scale) { LumaDcK<6>(out, in, scale); }
void dequant_dc2x2_shift5_c(int16_t* out, const int16_t* in, int scale) { ChromaDcK<5>(out, in, scale); }

// ---------------------------------------------------------------- one-coefficient patterns

// The residuals (before rounding) of the 4x4 inverse transform, as Idct4 forms them.
static void Residuals4(const int* c, int* r) {
  // Must stay arithmetically identical to Idct4, because the pattern tables derived from it stand
  // in for that transform.
  int t[16];
  for (int i = 0; i < 4; ++i) {
    const int d0 = c[4 * i], d1 = c[4 * i + 1], d2 = c[4 * i + 2], d3 = c[4 * i + 3];
    const int e = d0 + d2, f = d0 - d2, g = (d1 >> 1) - d3, h = d1 + (d3 >> 1);
    t[4 * i] = e + h;
    t[4 * i + 1] = f + g;
    t[4 * i + 2] = f - g;
    t[4 * i + 3] = e - h;
  }
  for (int j = 0; j < 4; ++j) {
    const int d0 = t[j], d1 = t[4 + j], d2 = t[8 + j], d3 = t[12 + j];
    const int e = d0 + d2, f = d0 - d2, g = (d1 >> 1) - d3, h = d1 + (d3 >> 1);
    r[j] = e + h;
    r[4 + j] = f + g;
    r[8 + j] = f - g;
    r[12 + j] = e - h;
  }
}

const hvqOneCoefPatterns& OneCoefPatterns() {
  // Derives the tables by running the transform on one coefficient at a time, so signs, shifts and
  // corrections follow from the arithmetic and are not typed in.
  static const hvqOneCoefPatterns p = [] {
    hvqOneCoefPatterns t{};
    for (int pos = 0; pos < 16; ++pos) {
      int c[16] = {}, r[16];
      c[pos] = 4096;  // every output is +-4096 >> shift exactly
      Residuals4(c, r);
      for (int k = 0; k < 16; ++k) {
        t.signs[pos][k] = static_cast<int16_t>(r[k] < 0 ? -1 : 0);
        const int mag = r[k] < 0 ? -r[k] : r[k];
        // A coefficient is halved at most once in each pass, so the magnitude is 4096, 2048 or
        // 1024, giving shifts 0, 1 and 2.
        t.shifts[pos][k] = static_cast<int16_t>(mag == 4096 ? 0 : (mag == 2048 ? 1 : 2));
      }
      // The correction depends on the value modulo 4 only.
      for (int m = 0; m < 4; ++m) {
        // 4000 is a multiple of 4, so x & 3 equals m, the index OneCoef4x4 later forms from the
        // real value.
        const int x = 4000 + m;
        c[pos] = x;
        Residuals4(c, r);
        bool any = false;
        for (int k = 0; k < 16; ++k) {
          // What Pattern computes without bias. For position 1 and value 5 the third output of a
          // row is -(5 >> 1) = -2 in the transform, but -5 >> 1 = -3 here, so the bias is +1.
          const int plain = ((x ^ t.signs[pos][k]) - t.signs[pos][k]) >> t.shifts[pos][k];
          t.bias[pos][m][k] = static_cast<int16_t>(r[k] - plain);
          any = any || r[k] != plain;
        }
        // Lets OneCoef4x4 use the shorter kernel when the row for this position and remainder is
        // all zeros.
        t.needs_bias[pos][m] = any;
      }
    }
    return t;
  }();
  return p;
}

const hvqDcPatterns& DcPatterns() {
  static const hvqDcPatterns p = [] {
    hvqDcPatterns t{};
    for (int pos = 0; pos < 16; ++pos) {
      int16_t in[16] = {}, out[16];
      // A single 1 makes the sixteen outputs +1 or -1, so their signs are the pattern for this
      // position. The bias marks the negative outputs, the ones that need +1 on an exact half.
      in[pos] = 1;
      LumaDcK<0>(out, in, 1);
      for (int k = 0; k < 16; ++k) {
        t.signs[pos][k] = static_cast<int16_t>(out[k] < 0 ? -1 : 0);
        t.bias[pos][k] = static_cast<int16_t>(out[k] < 0 ? 1 : 0);
      }
    }
    return t;
  }();
  return p;
}

// ---------------------------------------------------------------- creation

static_assert(offsetof(hvqDcPatterns, bias) - offsetof(hvqDcPatterns, signs) == 512,
              "fill_signed_level_bias reads the bias row 512 bytes after the signs");

// Fills the whole base table, so it has to run before the SIMD installers; run later, it would
// undo their choices. The block_path order is what Block4x4 indexes: 0 DC only, 1 one coefficient,
// 2 full.
void hvqCReconstruction::InstallPortable() {
  block_path[0] = PathDc;
  block_path[1] = PathOne;
  block_path[2] = PathFull;
  recon_add_dc_4x4 = recon_add_dc_4x4_c;
  recon_add_pattern_bias_4x4 = recon_add_pattern_bias_4x4_c;
  recon_add_pattern_4x4 = recon_add_pattern_4x4_c;
  recon_idct4x4_add = recon_idct4x4_add_c;
  recon_idct4x4_add_quad = recon_idct4x4_add_quad_c;
  recon_add_dc_quad = recon_add_dc_quad_c;
  recon_idct8x8_add = recon_idct8x8_add_c;
  dequant4x4_mul = dequant4x4_mul_c;
  dequant4x4_mul_quad = dequant4x4_mul_quad_c;
  dequant8x8_round2 = dequant8x8_round2_c;
  dequant_dc4x4_round2 = dequant_dc4x4_round2_c;
  dequant_dc4x4_mul = dequant_dc4x4_mul_c;
  fill_signed_level = fill_signed_level_c;
  fill_signed_level_bias = fill_signed_level_bias_c;
  dequant_dc2x2_shift1 = dequant_dc2x2_shift1_c;
  dequant_dc2x2_mul = dequant_dc2x2_mul_c;
}

// After the base table: the copies take the base table's final choice.
void hvqCReconstructionQm::InstallRangeKernels() {
  dequant4x4_qm_round4 = dequant4x4_qm_round4_c;
  // In the middle QP range the scale row already contains the full shift, so the base table's
  // plain multiply does the job.
  dequant4x4_mul_copy = dequant4x4_mul;
  dequant4x4_qm_shl4 = dequant4x4_qm_shl4_c;
  dequant4x4_qm_round4_quad = dequant4x4_qm_round4_quad_c;
  dequant4x4_mul_quad_copy = dequant4x4_mul_quad;
  dequant4x4_qm_shl4_quad = dequant4x4_qm_shl4_quad_c;
  dequant8x8_qm_round6 = dequant8x8_qm_round6_c;
  dequant8x8_qm_round3 = dequant8x8_qm_round3_c;
  dequant8x8_qm_mul = dequant8x8_qm_mul_c;
  dequant_dc4x4_round6 = dequant_dc4x4_round6_c;
  dequant_dc4x4_round2_copy = dequant_dc4x4_round2;
  dequant_dc4x4_mul_copy = dequant_dc4x4_mul;
  dequant_dc2x2_shift5 = dequant_dc2x2_shift5_c;
  dequant_dc2x2_shift1_copy = dequant_dc2x2_shift1;
  dequant_dc2x2_mul_copy = dequant_dc2x2_mul;
}

hvq::Result hvqCReconstruction::Init(hvqCoefBlock* chroma_table, hvqCoefBlock* luma_table, void* alloc_context) {
  chroma_ = chroma_table;
  luma_ = luma_table;
  alloc_context_ = alloc_context;
  // Sixteen 16-bit entries: LumaDc uses them all, ChromaDc the first four. The two block tables
  // stay the caller's; the destructor frees only these two allocations.
  dc_out_ = static_cast<int16_t*>(ns_util::AlignedCalloc(16 * 2, 0, 0));
  scratch_ = static_cast<int16_t*>(ns_util::AlignedCalloc(32 * 2, 0, 0));
  (void)Flat();
  (void)OneCoefPatterns();
  (void)DcPatterns();
  // If one allocation fails the other is kept here; Create deletes the object, and the destructor
  // frees both pointers.
  return dc_out_ && scratch_ ? 0 : kScratchAlloc;
}

hvqCReconstruction* hvqCReconstruction::Create(hvqCoefBlock* chroma_table, hvqCoefBlock* luma_table,
                                               void* alloc_context, uint32_t cpu_flags, bool use_qm) {
  hvqCReconstruction* r;
  // Kept beside the base pointer because the scaling-matrix slots exist only in the derived class
  // and are installed through it.
  hvqCReconstructionQm* qm = nullptr;
  if (use_qm) {
    qm = new (std::nothrow) hvqCReconstructionQm();
    r = qm;
  } else {
    r = new (std::nothrow) hvqCReconstruction();
  }
  if (!r) return nullptr;
  // The base table (plain, then SSE2, then AVX2 over it), then the scaling-matrix slots the
  // same way; their copies of base slots carry the base's final choice.
  r->InstallPortable();
#if HVQ_X86_KERNELS
  if (cpu_flags & ns_util::kCpuSse2) InstallReconstructionSse2(r);
  if (cpu_flags & ns_util::kCpuAvx2) InstallReconstructionAvx2(r);
#endif
  if (qm) {
    qm->InstallRangeKernels();
#if HVQ_X86_KERNELS
    if (cpu_flags & ns_util::kCpuSse2) InstallReconstructionQmSse2(qm);
    if (cpu_flags & ns_util::kCpuAvx2) InstallReconstructionQmAvx2(qm);
#endif
  }
  (void)cpu_flags;
  // Init comes after the tables are filled. On failure the caller gets null, never a
  // half-initialised object.
  if (hvq::Failed(r->Init(chroma_table, luma_table, alloc_context))) {
    delete r;
    return nullptr;
  }
  return r;
}

hvqCReconstruction::~hvqCReconstruction() {
  ns_util::AlignedFree(dc_out_);
  ns_util::AlignedFree(scratch_);
}

hvqCReconstructionQm::~hvqCReconstructionQm() {
  ns_util::AlignedFree(tables4_);
  ns_util::AlignedFree(tables8_);
}

void hvqCReconstruction::SetScalingMatrices(hvq::Result* result, const uint8_t* const*, const uint8_t* const*) {
  // With flat scaling there is nothing to build, so the lists are ignored and success is reported.
  if (result) *result = 0;
}

void hvqCReconstructionQm::SetScalingMatrices(hvq::Result* result, const uint8_t* const lists4x4[6],
                                              const uint8_t* const lists8x8[2]) {
  if (result) *result = 0;
  // The six 4x4 lists are required, and they are checked before anything is changed, so a null one
  // leaves the earlier tables in use.
  for (int l = 0; l < 6; ++l) {
    if (!lists4x4 || !lists4x4[l]) {
      if (result) *result = kQmNullList;
      return;
    }
  }
  // Layout: six 4x4 lists of 16 bytes, then two 8x8 lists of 64 from byte 96, 224 bytes in all. An
  // absent 8x8 list becomes flat 16.
  uint8_t lists[sizeof(last_lists_)];
  for (int l = 0; l < 6; ++l) std::memcpy(lists + 16 * l, lists4x4[l], 16);
  for (int l = 0; l < 2; ++l) {
    if (lists8x8 && lists8x8[l]) std::memcpy(lists + 96 + 64 * l, lists8x8[l], 64);
    else std::memset(lists + 96 + 64 * l, 16, 64);
  }
  // Unchanged lists keep the built tables and also the current selection. The test of tables4_
  // forces a build the first time, when last_lists_ has no tables behind it.
  if (tables4_ && std::memcmp(lists, last_lists_, sizeof(lists)) == 0) return;
  if (!tables4_) {
    tables4_ = static_cast<int32_t*>(ns_util::AlignedMalloc(6 * 52 * 16 * 4, 0, 0));
    if (!tables4_) {
      if (result) *result = kQmAlloc1;
      return;
    }
    tables8_ = static_cast<int32_t*>(ns_util::AlignedMalloc(2 * 52 * 64 * 4, 0, 0));
    if (!tables8_) {
      // Both tables exist or neither does. Other methods test only tables4_, so it must not stay
      // set without tables8_.
      ns_util::AlignedFree(tables4_);
      tables4_ = nullptr;
      if (result) *result = kQmAlloc2;
      return;
    }
  }
  std::memcpy(last_lists_, lists, sizeof(lists));
  // Each row in the form of its range's kernel (see the class).
  for (int l = 0; l < 6; ++l) {
    for (int qp = 0; qp < 52; ++qp) {
      // The row takes as much of the shift as its kernel leaves over. QP 20, weight 16, position
      // 0: (16 * 13) << 3 = 1664, and the kernel's >> 4 gives 104, equal to the flat 13 << 3. QP
      // 30: (16 * 10) << 1 = 320 needs no further shift. From 48 the kernel shifts left by 4.
      // Changing a limit here means changing it in Table4 and both DC selectors.
      const int k = qp / 6, sh = qp <= 23 ? k : (qp <= 47 ? k - 4 : k - 8);
      for (int p = 0; p < 16; ++p) {
        tables4_[(l * 52 + qp) * 16 + p] = (lists[16 * l + p] * Norm4(qp % 6, p)) << sh;
      }
    }
  }
  for (int l = 0; l < 2; ++l) {
    for (int qp = 0; qp < 52; ++qp) {
      // The 8x8 ranges differ: up to 17 the kernel shifts right by 6, up to 35 by 3, above that
      // not at all. QP 24 with weight 16 at position 0: (16 * 20) << 1 = 640, and 640 >> 3 = 80,
      // the same as the flat 320 >> 2. Table8 must use the same limits.
      const int k = qp / 6, sh = qp <= 17 ? k : (qp <= 35 ? k - 3 : k - 6);
      for (int p = 0; p < 64; ++p) {
        tables8_[(l * 52 + qp) * 64 + p] = (lists[96 + 64 * l + p] * Norm8(qp % 6, p)) << sh;
      }
    }
  }
  // A rebuild returns the selection to list 0 of each kind, whatever SelectLists chose before.
  cur4_ = tables4_;
  cur8_ = tables8_;
}

// ---------------------------------------------------------------- scale selection

const int32_t* hvqCReconstruction::Table4(int qp, DequantFn* kernel, bool quad) const {
  *kernel = quad ? dequant4x4_mul_quad : dequant4x4_mul;
  // qp indexes the table directly and must lie in 0..51.
  return Flat().t4[qp];
}
const int32_t* hvqCReconstruction::Table8(int qp, DequantFn* kernel) const {
  *kernel = dequant8x8_round2;
  return Flat().t8[qp];
}
// Flat luma DC: (h x t4 + 2) >> 2 up to QP 8, h x (t4 / 4) above (t4 is a multiple of 4 there).
hvqCReconstruction::DcFn hvqCReconstruction::LumaDcKernel(int qp, int* scale, int* shift) const {
  // At QP 8 the entry is 13 << 1 = 26, which 4 does not divide, so the rounded form is needed. At
  // QP 9 it is 14 << 1 = 28, and the scale becomes 7 exactly.
  const int t = Flat().t4[qp][0];
  if (qp <= 8) {
    *scale = t;
    *shift = 2;
    return dequant_dc4x4_round2;
  }
  *scale = t >> 2;
  *shift = 0;
  return dequant_dc4x4_mul;
}
// Flat chroma DC: (f x normAdjust) >> 1 below QPc 6, f x (normAdjust << (QPc / 6 - 1)) from 6.
hvqCReconstruction::DcFn hvqCReconstruction::ChromaDcKernel(int qpc, int* scale, int* shift) const {
  // From QPc 6 the entry has been shifted left at least once, so halving is exact: at QPc 8, 26
  // becomes 13. Below 6 it may be odd, such as 11 or 13, and the halving must wait until after the
  // product.
  const int t = Flat().t4[qpc][0];
  if (qpc < 6) {
    *scale = t;
    *shift = 1;
    return dequant_dc2x2_shift1;
  }
  *scale = t >> 1;
  *shift = 0;
  return dequant_dc2x2_mul;
}

void hvqCReconstructionQm::SelectLists(int list4, int list8) {
  // Before the tables exist there is nothing to select. A negative index leaves that kind's
  // selection alone, which callers use when they need only one of the two.
  if (!tables4_) return;
  if (list4 >= 0) cur4_ = tables4_ + list4 * 52 * 16;
  if (list8 >= 0) cur8_ = tables8_ + list8 * 52 * 64;
}
const int32_t* hvqCReconstructionQm::Table4(int qp, DequantFn* kernel, bool quad) const {
  // The limits 23 and 47 match the row forms built in SetScalingMatrices. Row and kernel only give
  // the right result as a pair. cur4_ must already be set, so the tables have to be built before
  // the first block.
  if (qp <= 23) *kernel = quad ? dequant4x4_qm_round4_quad : dequant4x4_qm_round4;
  else if (qp <= 47) *kernel = quad ? dequant4x4_mul_quad_copy : dequant4x4_mul_copy;
  else *kernel = quad ? dequant4x4_qm_shl4_quad : dequant4x4_qm_shl4;
  return cur4_ + qp * 16;
}
const int32_t* hvqCReconstructionQm::Table8(int qp, DequantFn* kernel) const {
  *kernel = qp <= 17 ? dequant8x8_qm_round6 : (qp <= 35 ? dequant8x8_qm_round3 : dequant8x8_qm_mul);
  return cur8_ + qp * 64;
}
// Luma DC with the list's weight w of position 0, LevelScale = w x normAdjust: QP <= 23
// (h x LevelScale << k + 32) >> 6; 24..35 (h x LevelScale << (k - 4) + 2) >> 2; from 36
// h x LevelScale << (k - 6). The row entry is in its 4x4 range's form.
hvqCReconstruction::DcFn hvqCReconstructionQm::LumaDcKernel(int qp, int* scale, int* shift) const {
  const int t = cur4_[qp * 16];
  if (qp <= 23) {
    *scale = t;
    *shift = 6;
    return dequant_dc4x4_round6;
  }
  // From 36 to 47 the row holds a shift of k - 4 where k - 6 is wanted, so t >> 2 is exact: k is
  // at least 6. From 48 it holds k - 8, so t << 2 supplies the remaining two bits.
  if (qp <= 35) {
    *scale = t;
    *shift = 2;
    return dequant_dc4x4_round2_copy;
  }
  *scale = qp <= 47 ? t >> 2 : t << 2;
  *shift = 0;
  return dequant_dc4x4_mul_copy;
}
// Chroma DC: QPc <= 23 (f x LevelScale << k) >> 5; 24..29 (f x LevelScale) >> 1; from 30
// f x LevelScale << (k - 5).
hvqCReconstruction::DcFn hvqCReconstructionQm::ChromaDcKernel(int qpc, int* scale, int* shift) const {
  const int t = cur4_[qpc * 16];
  if (qpc <= 23) {
    *scale = t;
    *shift = 5;
    return dequant_dc2x2_shift5;
  }
  // In this range k is 4 and the row carries no shift. From 30 to 47 the row has k - 4 where k - 5
  // is wanted, so t >> 1 is exact; from 48 it has k - 8, hence t << 3.
  if (qpc <= 29) {
    *scale = t;
    *shift = 1;
    return dequant_dc2x2_shift1_copy;
  }
  *scale = qpc <= 47 ? t >> 1 : t << 3;
  *shift = 0;
  return dequant_dc2x2_mul_copy;
}

// ---------------------------------------------------------------- block operations

void hvqCReconstruction::CopyArea8x8(uint8_t* dst, int ds, const uint8_t* pred, int ps) {
  for (int y = 0; y < 8; ++y) std::memcpy(dst + y * ds, pred + y * ps, 8);
}

void hvqCReconstruction::Full8x8(uint8_t* dst, int ds, const uint8_t* pred, int ps, int qp) {
  DequantFn k;
  const int32_t* t = Table8(qp, &k);
  // Scales 64 coefficients in place from current_, which therefore has to be the first of the four
  // blocks of the area.
  k(current_->coefs, t);
  recon_idct8x8_add(dst, ds, pred, ps, current_->coefs);
}

void hvqCReconstruction::Full4x4(uint8_t* dst, int ds, const uint8_t* pred, int ps, int qp, int dc_scaled) {
  DequantFn k;
  const int32_t* t = Table4(qp, &k, false);
  int16_t* c = current_->coefs;
  // Saved first because the kernel scales the whole block in place. A DC that came from a DC
  // transform is already at its final scale and would otherwise be scaled twice.
  const int16_t dc = c[0];
  k(c, t);
  if (dc_scaled) c[0] = dc;
  recon_idct4x4_add(dst, ds, pred, ps, c);
}

void hvqCReconstruction::Full4x4Quad(uint8_t* dst, int ds, const uint8_t* pred, int ps, int qp) {
  DequantFn k;
  const int32_t* t = Table4(qp, &k, true);
  k(current_->coefs, t);
  recon_idct4x4_add_quad(dst, ds, pred, ps, current_->coefs);
}

void hvqCReconstruction::Full4x4QuadKeepDc(uint8_t* dst, int ds, const uint8_t* pred, int ps, int qp) {
  DequantFn k;
  const int32_t* t = Table4(qp, &k, true);
  int16_t* c = current_->coefs;
  // The DC of the four blocks, 16 coefficients apart. They are put back after scaling for the same
  // reason as in Full4x4.
  const int16_t dc[4] = {c[0], c[16], c[32], c[48]};
  k(c, t);
  for (int i = 0; i < 4; ++i) c[16 * i] = dc[i];
  recon_idct4x4_add_quad(dst, ds, pred, ps, c);
}

void hvqCReconstruction::DcOnlyQuad(uint8_t* dst, int ds, const uint8_t* pred, int ps) {
  const int16_t* c = current_->coefs;
  // A lone DC passes both transform passes unchanged, so the block has one constant residual: a DC
  // of 100 gives 132 >> 6 = 2.
  const int32_t v[4] = {(c[0] + 32) >> 6, (c[16] + 32) >> 6, (c[32] + 32) >> 6, (c[48] + 32) >> 6};
  recon_add_dc_quad(dst, ds, pred, ps, v);
}

void hvqCReconstruction::DcOnly4x4(uint8_t* dst, int ds, const uint8_t* pred, int ps, int qp, int dc_scaled) {
  int16_t* c = current_->coefs;
  // A DC that did not go through a DC transform is still a raw level and has to be scaled here.
  if (!dc_scaled) {
    DequantFn k;
    const int32_t* t = Table4(qp, &k, false);
    k(c, t);
  }
  const int v = (c[0] + 32) >> 6;
  // A zero residual may be skipped only when working in place. With a separate dst the add of 0 is
  // what copies the prediction.
  if (v == 0 && dst == pred) return;
  recon_add_dc_4x4(dst, ds, pred, ps, v);
}

// The single coefficient's pattern, with the bias row its value needs (the full transform for
// -32768, whose negation leaves 16 bits).
void hvqCReconstruction::OneCoef4x4(uint8_t* dst, int ds, const uint8_t* pred, int ps, int qp) {
  DequantFn k;
  const int32_t* t = Table4(qp, &k, false);
  int16_t* c = current_->coefs;
  // With one non-zero coefficient the last position is its position. The mask keeps the index
  // within the 16 pattern rows.
  const int pos = current_->last_pos & 15;
  k(c, t);
  // Read after the kernel has run: the pattern is applied to the scaled value, and its low two
  // bits select the bias row.
  const int v = c[pos];
  if (v == -32768) {
    recon_idct4x4_add(dst, ds, pred, ps, c);
    return;
  }
  const hvqOneCoefPatterns& p = OneCoefPatterns();
  if (p.needs_bias[pos][v & 3]) {
    recon_add_pattern_bias_4x4(dst, ds, pred, ps, p.signs[pos], p.shifts[pos], v, p.bias[pos][v & 3]);
  } else {
    recon_add_pattern_4x4(dst, ds, pred, ps, p.signs[pos], p.shifts[pos], v);
  }
}

// One non-zero coefficient: every output is +-level of its rounding, the negative ones one up
// when the product sits exactly half way (their rounding goes the other way); levels near the
// 16-bit limits take the transform.
void hvqCReconstruction::LumaDc(hvqCoefBlock* dc, int qp) {
  int scale, shift;
  DcFn k = LumaDcKernel(qp, &scale, &shift);
  int16_t* out = dc_out_;
  bool done = false;
  if (dc->nonzero == 1) {
    const int pos = dc->last_pos & 15;
    const int64_t p = int64_t{dc->coefs[pos]} * scale;
    const int64_t half = shift > 0 ? int64_t{1} << (shift - 1) : 0;
    const int64_t level = (p + half) >> shift;
    // Leaves room to negate the level and add 1 within 16 bits: -32766 becomes 32766, and with the
    // bias 32767. Beyond that the transform runs and saturates.
    if (level >= -32766 && level <= 32766) {
      // Position 0 has a positive sign in all sixteen outputs, so no pattern is needed.
      if (pos == 0) {
        for (int i = 0; i < 16; ++i) out[i] = static_cast<int16_t>(level);
      } else {
        // True when the product is exactly half way. Level 1 at flat QP 0 has scale 10 and shift
        // 2: (10 + 2) >> 2 = 3, but the negative outputs are (-10 + 2) >> 2 = -2, one above -3.
        const bool bias = shift > 0 && (p & ((int64_t{1} << shift) - 1)) == half;
        (bias ? fill_signed_level_bias : fill_signed_level)(out, DcPatterns().signs[pos], static_cast<int>(level));
      }
      done = true;
    }
  }
  if (!done) k(out, dc->coefs, scale);
  // The transform output is in raster order, the block table in coding order: raster entry 2, in
  // the top row, goes to block 4.
  for (int i = 0; i < 16; ++i) luma_[kBlockOfRaster[i]].coefs[0] = out[i];
}

void hvqCReconstruction::ChromaDc(hvqCoefBlock* dc, int qpc) {
  int scale, shift;
  DcFn k = ChromaDcKernel(qpc, &scale, &shift);
  k(dc_out_, dc->coefs, scale);
  // The four blocks that receive the values lie directly before the DC block in the table, so dc
  // must be an entry of that table and not a copy.
  for (int i = 0; i < 4; ++i) (dc - 4 + i)->coefs[0] = dc_out_[i];
}

// ---------------------------------------------------------------- composed operations

// One 4x4 block (current block): s = 1 when its DC was scaled by a DC transform and is not 0.
void hvqCReconstruction::Block4x4(uint8_t* dst, int ds, const uint8_t* pred, int ps, int qp, int s,
                                  bool dc_scaled) {
  // nonzero does not include a DC delivered by a DC transform, so s adds it. A block with one AC
  // level and such a DC has n = 2 and takes the full path.
  const int n = current_->nonzero + s;
  if (n == 0) {
    if (dst != pred) Copy4(dst, ds, pred, ps);
    return;
  }
  if (n == 1) {
    // When s is set, the single value is the DC, whatever last_pos says. Otherwise last_pos
    // decides between the DC path and the pattern path.
    const int path = (s || current_->last_pos == 0) ? 0 : 1;
    block_path[path](this, dst, ds, pred, ps, qp, dc_scaled ? 1 : 0);
    return;
  }
  block_path[2](this, dst, ds, pred, ps, qp, dc_scaled ? 1 : 0);
}

// The four 4x4 blocks of an 8x8 area, from first: one quad call when at least two are busy.
void hvqCReconstruction::Area4x4(uint8_t* dst, int ds, const uint8_t* pred, int ps, hvqCoefBlock* first, int qp,
                                 bool dc_scaled) {
  int busy = 0;
  for (int k = 0; k < 4; ++k) {
    const int s = dc_scaled && first[k].coefs[0] != 0 ? 1 : 0;
    // Only blocks with two or more values count as busy; the others have cheaper paths of their
    // own.
    busy += first[k].nonzero + s > 1 ? 1 : 0;
  }
  // The quad routines read four blocks starting from current_. Blocks in the group without
  // coefficients simply get their prediction back.
  current_ = first;
  if (busy >= 2) {
    if (dc_scaled) Full4x4QuadKeepDc(dst, ds, pred, ps, qp);
    else Full4x4Quad(dst, ds, pred, ps, qp);
    return;
  }
  for (int k = 0; k < 4; ++k) {
    current_ = first + k;
    // Worked out again for each block because s is not stored. A scaled DC of 0 counts as no
    // coefficient, so the block can still take the copy path.
    const int s = dc_scaled && first[k].coefs[0] != 0 ? 1 : 0;
    Block4x4(dst + Off(k, ds), ds, pred + Off(k, ps), ps, qp, s, dc_scaled);
  }
}

void hvqCReconstruction::InterArea(uint8_t* dst, int ds, const uint8_t* pred, int ps, int blk8, int qp,
                                   int transform8x8) {
  // The 8x8 transform uses the storage of four 4x4 blocks as one set of 64 coefficients, and it
  // runs without a look at nonzero.
  if (transform8x8) {
    current_ = &luma_[4 * blk8];
    Full8x8(dst, ds, pred, ps, qp);
    return;
  }
  Area4x4(dst, ds, pred, ps, &luma_[4 * blk8], qp, false);
}

void hvqCReconstruction::ReconLuma4x4(uint8_t* dst, int ds, const uint8_t* pred, int ps, int blk, int qp) {
  // List 0 for the 4x4 tables; the -1 leaves the 8x8 selection as it was. In the flat class the
  // list choice has no effect on the scale rows.
  SelectLists(0, -1);
  current_ = &luma_[blk];
  Block4x4(dst, ds, pred, ps, qp, 0, false);
}

void hvqCReconstruction::ReconLuma8x8T(uint8_t* dst, int ds, const uint8_t* pred, int ps, int blk8, int qp) {
  SelectLists(-1, 0);
  current_ = &luma_[4 * blk8];
  Full8x8(dst, ds, pred, ps, qp);
}

void hvqCReconstruction::ReconLuma8x8Area(uint8_t* dst, int ds, const uint8_t* pred, int ps, int blk8, int qp,
                                          int transform8x8) {
  // Both kinds are selected because transform8x8 decides only inside InterArea which of them is
  // used.
  SelectLists(0, 0);
  InterArea(dst, ds, pred, ps, blk8, qp, transform8x8);
}

void hvqCReconstruction::ReconIntra16x16(uint8_t* dst, int ds, const uint8_t* pred, int ps, int qp,
                                         int ac_present) {
  SelectLists(0, -1);
  hvqCoefBlock* dc = &luma_[kLumaDcBlock];
  // Must come before the area loop, since it writes the first coefficient of the sixteen luma
  // blocks, which the loop then reads.
  if (dc->nonzero) LumaDc(dc, qp);
  for (int q = 0; q < 4; ++q) {
    uint8_t* d = dst + Off8(q, ds);
    const uint8_t* p = pred + Off8(q, ps);
    hvqCoefBlock* first = &luma_[4 * q];
    // Without AC levels the scaled DCs are final, so dequantisation and the transform are skipped
    // for the area.
    if (!ac_present) {
      int live = 0;
      // Counts the DCs that still change samples after rounding. Values from -32 to 31 round to 0;
      // 32 gives 1 and -33 gives -1.
      for (int k = 0; k < 4; ++k) live += ((first[k].coefs[0] + 32) >> 6) != 0 ? 1 : 0;
      current_ = first;
      if (live >= 2) {
        DcOnlyQuad(d, ds, p, ps);
        continue;
      }
      for (int k = 0; k < 4; ++k) {
        current_ = first + k;
        // The final 1 marks the DC as scaled, so that DcOnly4x4 does not dequantise it again.
        DcOnly4x4(d + Off(k, ds), ds, p + Off(k, ps), ps, qp, 1);
      }
      continue;
    }
    Area4x4(d, ds, p, ps, first, qp, true);
  }
}

void hvqCReconstruction::ReconInterLuma(uint8_t* dst, int ds, const uint8_t* pred, int ps, int qp, int cbp_luma,
                                        int transform8x8) {
  // Inter blocks use 4x4 list 3 and 8x8 list 1, where the intra luma operation uses 4x4 list 0.
  SelectLists(3, 1);
  for (int q = 0; q < 4; ++q) {
    uint8_t* d = dst + Off8(q, ds);
    const uint8_t* p = pred + Off8(q, ps);
    // Bit q of cbp_luma says whether 8x8 area q has a residual. A clear bit leaves only the
    // prediction, and nothing at all to do when that is already in place.
    if (cbp_luma & (1 << q)) InterArea(d, ds, p, ps, q, qp, transform8x8);
    else if (d != p) CopyArea8x8(d, ds, p, ps);
  }
}

void hvqCReconstruction::ReconChroma(uint8_t* dst, int ds, const uint8_t* pred, int ps, int table_offset, int qpc,
                                     int flags, int inter) {
  // Bit 0 stands for a residual at all, bit 1 for AC levels. Bit 1 is looked at only when bit 0 is
  // set.
  if (!(flags & 1)) {
    if (dst != pred) CopyArea8x8(dst, ds, pred, ps);
    return;
  }
  // Picks 4x4 list 1 or 2 for intra and 4 or 5 for inter, the higher one for kChromaCr. It has to
  // precede ChromaDc, which takes its scale from the selected list.
  SelectLists((inter ? 3 : 0) + (table_offset == kChromaCr ? 2 : 1), -1);
  hvqCoefBlock* first = &chroma_[table_offset];
  // The DC block follows the four blocks of its component, the layout ChromaDc relies on when it
  // steps back by 4.
  hvqCoefBlock* dc = first + 4;
  if (dc->nonzero) ChromaDc(dc, qpc);
  if (flags & 2) {
    Area4x4(dst, ds, pred, ps, first, qpc, true);
    return;
  }
  int live = 0;
  // Same choice as in ReconIntra16x16 without AC: at least two live DCs take the quad add, fewer
  // go block by block so that in-place zero blocks cost nothing.
  for (int k = 0; k < 4; ++k) live += ((first[k].coefs[0] + 32) >> 6) != 0 ? 1 : 0;
  current_ = first;
  if (live >= 2) {
    DcOnlyQuad(dst, ds, pred, ps);
    return;
  }
  for (int k = 0; k < 4; ++k) {
    current_ = first + k;
    DcOnly4x4(dst + Off(k, ds), ds, pred + Off(k, ps), ps, qpc, 1);
  }
}

}  // namespace ns_avc
