// The encoder's transform and quantisation kernels and tables: the documented cases and every
// plain routine against a straightforward reference.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "codec/encoder/trans_quant.h"

namespace codec_test {
namespace {

using namespace ns_avc;

TEST(EncTransQuant, TablesAndRounding) {
  const hvqFlatQuantTables& t = FlatQuantTables();
  EXPECT_EQ(t.mf4[0][0], 26214);
  EXPECT_EQ(t.bias4[0][0][0], 1);  // intra at QP 0
  EXPECT_EQ(t.bias4[1][0][0], 0);  // inter
  EXPECT_EQ(t.bias4[0][30][0], 26);
  EXPECT_EQ(t.bias4[1][30][0], 14);
  hvq::Result r = 0;
  hvqCEncTransQuant* tq = hvqCEncTransQuant::Create(nullptr, 0xFFFFFFFFu, &r);
  ASSERT_NE(tq, nullptr);
  EXPECT_EQ(tq->decimate, 0u);
  for (int flat : {1, 0}) {
    tq->SelectTables(flat);
    for (int kind = 0; kind < 2; ++kind) {
      for (int q = 0; q < 52; ++q) {
        for (int k = 0; k < 16; ++k) {
          ASSERT_LE(uint32_t{tq->table4[kind][q].mf[k]} * tq->table4[kind][q].bias[k], 0x8000u);
        }
        for (int k = 0; k < 64; ++k) {
          ASSERT_LE(uint32_t{tq->table8[kind][q].mf[k]} * tq->table8[kind][q].bias[k], 0x8000u);
        }
      }
    }
  }
  // Weighted: position 0 weighs 16 (unchanged), the inter 4x4 corner 90.
  EXPECT_EQ(tq->table4[1][20].mf[0], t.mf4[20][0]);
  EXPECT_EQ(tq->table4[1][20].mf[15], (t.mf4[20][15] * 16 + 45) / 90);
  // Slots without an optimised routine stay plain under any flag word (the optimised slots are
  // checked by the kernel suite).
  EXPECT_EQ(tq->kernels.RunLevel4, &run_level_4_c);
  EXPECT_EQ(tq->kernels.RunLevel64, &run_level_64_c);
  EXPECT_EQ(tq->kernels.ScoreRuns, &run_score_from_runs_c);
  delete tq;
}

TEST(EncTransQuant, DocumentedCases) {
  uint8_t a[64], b[64];
  std::memset(a, 255, sizeof(a));
  std::memset(b, 0, sizeof(b));
  int16_t out[64];
  dct_4x4_c(out, a, 8, b, 8);
  EXPECT_EQ(out[0], 4080);
  for (int k = 1; k < 16; ++k) EXPECT_EQ(out[k], 0) << k;
  dct_8x8_c(out, a, 8, b, 8);
  EXPECT_EQ(out[0], 16320);
  for (int k = 1; k < 64; ++k) EXPECT_EQ(out[k], 0) << k;
  dct_4x4_c(out, a, 8, a, 8);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(out[k], 0);

  // DC Hadamard rounding: a sum of 3 gives 2, -3 gives -1. With mf 65535 and bias 1 the
  // quantiser passes a value through unchanged: ((a + 1) x 65535) >> 16 = a.
  int16_t dc[16] = {3};
  ASSERT_EQ(hadamard_quant_dc_4x4_c(dc, 65535, 1), 1);
  EXPECT_EQ(dc[0], 2);  // (3 + 1) >> 1 = 2
  int16_t neg[16] = {-3};
  hadamard_quant_dc_4x4_c(neg, 65535, 1);
  EXPECT_EQ(neg[0], -1);  // (-3 + 1) >> 1 = -1

  // A single -1 with bias 0 quantises to 0.
  int16_t c[16] = {-1};
  uint16_t mf[16], bias[16] = {};
  for (uint16_t& m : mf) m = 26214;
  EXPECT_EQ(quant_4x4_c(c, mf, bias), 0);
  EXPECT_EQ(c[0], 0);

  // quant_4x4_quad: per-block flags.
  int16_t four[64] = {};
  four[16 + 3] = 100;
  int nz[4] = {9, 9, 9, 9};
  EXPECT_NE(quant_4x4_quad_c(four, nz, mf, bias), 0);
  EXPECT_EQ(nz[0], 0);
  EXPECT_NE(nz[1], 0);
  EXPECT_EQ(nz[2], 0);

  // The OR of the magnitudes tells a block of +-1 levels from one with a larger level.
  int16_t ones[16] = {3, -3, 0, 3};
  uint16_t unit[16];
  for (uint16_t& m : unit) m = 21846;  // about a third
  EXPECT_EQ(quant_4x4_c(ones, unit, bias), 1);
  int16_t two[16] = {6};
  EXPECT_EQ(quant_4x4_c(two, unit, bias), 2);
}

TEST(EncTransQuant, RunLevelAndScores) {
  int16_t level[64];
  uint8_t run[64];
  int32_t last = -1;
  int16_t c[16] = {};
  c[0] = -4;
  EXPECT_EQ(run_level_16_c(level, run, &last, c), 1);
  EXPECT_EQ(last, 0);
  EXPECT_EQ(level[0], -4);
  EXPECT_EQ(run[0], 0);
  EXPECT_EQ(level[1], 2);
  EXPECT_EQ(level[2], 2);
  std::memset(c, 0, sizeof(c));
  c[15] = 1;
  EXPECT_EQ(run_level_16_c(level, run, &last, c), 1);
  EXPECT_EQ(last, 15);
  EXPECT_EQ(run[0], 15);
  c[0] = 7;
  EXPECT_EQ(run_level_16_c(level, run, &last, c), 2);
  EXPECT_EQ(level[0], 1);
  EXPECT_EQ(level[1], 7);
  EXPECT_EQ(run[0], 14);
  EXPECT_EQ(run[1], 0);

  int16_t s[16] = {};
  s[0] = 1;
  EXPECT_EQ(run_score_16_c(s), 3);
  s[0] = 0;
  s[5] = -1;
  EXPECT_EQ(run_score_16_c(s), 1);
  s[5] = 0;
  s[6] = 1;
  EXPECT_EQ(run_score_16_c(s), 0);
  for (int16_t& v : s) v = 1;
  EXPECT_EQ(run_score_16_c(s), 48);

  // run_level_15 and run_score_15 ignore the DC entry before their coefficients.
  int16_t ac[16] = {99, 0, 0, 1};
  EXPECT_EQ(run_level_15_c(level, run, &last, ac + 1), 1);
  EXPECT_EQ(last, 2);
  EXPECT_EQ(run_score_15_c(ac + 1), 2);

  // The score from runs equals the direct score on every block with a level.
  std::mt19937 g(121);
  for (int n = 0; n < 20000; ++n) {
    int16_t b[16] = {};
    const int density = 1 + static_cast<int>(g() % 8);
    for (int16_t& v : b) v = g() % density == 0 ? static_cast<int16_t>(g() % 3) - 1 : 0;
    b[g() % 16] = 1;
    const uint8_t cnt = run_level_16_c(level, run, &last, b);
    ASSERT_EQ(run_score_from_runs_c(run, cnt, static_cast<uint8_t>(last - cnt + 1),
                                    run_score_table_4x4),
              run_score_16_c(b));
  }
}

TEST(EncTransQuant, ScansAndCavlcSplit) {
  EXPECT_EQ(zigzag_8x8_cavlc_order[0], 0);
  EXPECT_EQ(zigzag_8x8_cavlc_order[1], 9);
  EXPECT_EQ(zigzag_8x8_cavlc_order[7], 56);
  EXPECT_EQ(zigzag_8x8_cavlc_order[16], 8);
  EXPECT_EQ(zigzag_8x8_cavlc_order[19], 25);
  int16_t src[64], dst[64];
  for (int i = 0; i < 64; ++i) src[i] = static_cast<int16_t>(i);
  zigzag_8x8_c(dst, src, zigzag_8x8_order);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(dst[i], zigzag_8x8_order[i]);
  int16_t z[64] = {};
  z[9] = 5;  // group 0 only
  int32_t nz[4] = {0, 0, 0, 7};
  zigzag_8x8_cavlc_c(dst, z, nz, zigzag_8x8_cavlc_order);
  EXPECT_NE(nz[0], 0);
  EXPECT_EQ(nz[1], 0);
  EXPECT_EQ(nz[3], 7);  // not cleared
  int16_t s4[16], d4[16];
  for (int i = 0; i < 16; ++i) s4[i] = static_cast<int16_t>(i);
  zigzag_4x4_c(d4, s4);
  EXPECT_EQ(d4[1], 4);
  EXPECT_EQ(d4[15], 15);
}

// Straightforward references from the formulas.
void RefDct4(int16_t out[16], const int d[4][4]) {
  static const int m[4][4] = {{1, 1, 1, 1}, {2, 1, -1, -2}, {1, -1, -1, 1}, {1, -2, 2, -1}};
  for (int u = 0; u < 4; ++u) {
    for (int v = 0; v < 4; ++v) {
      int sum = 0;
      for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) sum += m[v][r] * d[r][c] * m[u][c];
      }
      out[4 * u + v] = static_cast<int16_t>(sum);
    }
  }
}

TEST(EncTransQuant, KernelsAgainstReferences) {
  std::mt19937 g(19121);
  for (int n = 0; n < 2000; ++n) {
    uint8_t p1[16 * 16], p2[16 * 16];
    for (uint8_t& v : p1) v = static_cast<uint8_t>(g());
    for (uint8_t& v : p2) v = static_cast<uint8_t>(g());
    int d[4][4];
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) d[r][c] = p1[r * 16 + c] - p2[r * 16 + c];
    }
    int16_t want[16], got[16];
    RefDct4(want, d);
    dct_4x4_c(got, p1, 16, p2, 16);
    ASSERT_EQ(std::memcmp(want, got, sizeof(got)), 0);
    int16_t quad[64];
    dct_4x4_quad_c(quad, p1, 16, p2, 16);
    dct_4x4_c(got, p1 + 4 * 16 + 4, 16, p2 + 4 * 16 + 4, 16);
    ASSERT_EQ(std::memcmp(quad + 48, got, sizeof(got)), 0);

    // 8x8: a difference block that is a sum of two row-wise constant blocks transforms
    // linearly in its DC; here the whole block against the 4x4 DC relation: the 8x8 DC is
    // the sum of the differences.
    int16_t e8[64];
    dct_8x8_c(e8, p1, 16, p2, 16);
    int sum = 0;
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 8; ++c) sum += p1[r * 16 + c] - p2[r * 16 + c];
    }
    ASSERT_EQ(e8[0], static_cast<int16_t>(sum));

    // Quantisation against the formula.
    const int q = static_cast<int>(g() % 52);
    const hvqFlatQuantTables& t = FlatQuantTables();
    int16_t coef[16];
    std::memcpy(coef, want, sizeof(coef));
    int or_levels = 0;
    int16_t ref[16];
    for (int k = 0; k < 16; ++k) {
      const int a = std::abs(want[k]);
      const int lv = static_cast<int>((static_cast<uint32_t>(a + t.bias4[1][q][k]) * t.mf4[q][k]) >> 16);
      ref[k] = static_cast<int16_t>(want[k] < 0 ? -lv : lv);
      or_levels |= lv;
    }
    ASSERT_EQ(quant_4x4_c(coef, t.mf4[q], t.bias4[1][q]), or_levels);
    ASSERT_EQ(std::memcmp(coef, ref, sizeof(ref)), 0);

    // 2x2 chroma DC Hadamard.
    int16_t c4[4] = {static_cast<int16_t>(g() % 2001 - 1000), static_cast<int16_t>(g() % 2001 - 1000),
                     static_cast<int16_t>(g() % 2001 - 1000), static_cast<int16_t>(g() % 2001 - 1000)};
    const int y0 = c4[0] + c4[1] + c4[2] + c4[3], y1 = c4[0] - c4[1] + c4[2] - c4[3];
    hadamard_quant_dc_2x2_c(c4, 32768, 0);
    ASSERT_EQ(c4[0], y0 < 0 ? -((-y0) / 2) : y0 / 2);
    ASSERT_EQ(c4[1], y1 < 0 ? -((-y1) / 2) : y1 / 2);
  }
}

}  // namespace
}  // namespace codec_test

namespace codec_test {
namespace {

// The rows of the 4x4 forward transform: a residual A x m[v] (rows) x m[u] (columns) transforms
// to a single coefficient (u, v) of A x |m[v]|^2 x |m[u]|^2.
constexpr int kM[4][4] = {{1, 1, 1, 1}, {2, 1, -1, -2}, {1, -1, -1, 1}, {1, -2, 2, -1}};

struct Mb {
  uint8_t src[16 * 16];
  uint8_t pred[16 * 16];
  Mb() {
    std::memset(src, 128, sizeof(src));
    std::memset(pred, 128, sizeof(pred));
  }
  // Adds A x basis(u, v) to the 4x4 block at raster (bx, by).
  void Basis(int bx, int by, int u, int v, int a, int stride = 16) {
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) {
        uint8_t& s = src[(by * 4 + r) * stride + bx * 4 + c];
        s = static_cast<uint8_t>(s + a * kM[v][r] * kM[u][c]);
      }
    }
  }
};

struct Tq {
  hvqCEncTransQuant* tq = hvqCEncTransQuant::Create(nullptr, 0, nullptr);
  hvqEncResidual res{};
  uint8_t counts[24] = {};
  Tq() {
    res.Bind(counts);
    tq->SetResidual(&res);
  }
  ~Tq() { delete tq; }
};

TEST(EncTransQuant, InterLumaDecimation) {
  // QP 20: a coefficient of 16 x 2 = 32 (inter rounding 4) quantises to 1.
  for (uint32_t decimate : {0u, 1u}) {
    Tq t;
    t.tq->decimate = decimate;
    Mb mb;
    mb.Basis(0, 0, 0, 2, 2);  // scan position 3: one +-1 after three zeros, score 1
    uint8_t cbp = 0;
    ASSERT_EQ(t.tq->QuantInterLuma(&cbp, 0, 20, mb.src, 16, mb.pred, 16, 0), 0u);
    EXPECT_EQ(cbp & 15, decimate ? 0 : 1) << decimate;
    EXPECT_EQ(t.counts[0], decimate ? 0 : 1);
    if (!decimate) {
      EXPECT_EQ(t.res.luma_rec[0].total_coeff, 1);
      EXPECT_EQ(t.res.luma_rec[0].total_zeros, 3);
      EXPECT_EQ(t.res.luma_rec[0].levels[0], 1);
    }
  }
  // Scores 5 and 0 with two zero blocks: a total of 5 drops all luma; 6 keeps it.
  for (int extra : {0, 1}) {
    Tq t;
    t.tq->decimate = 1;
    Mb mb;
    mb.Basis(0, 0, 0, 0, 2);  // scan 0: 3
    mb.Basis(0, 0, 0, 1, 1);  // scan 2: 2 (one zero before it)
    if (extra) mb.Basis(1, 0, 0, 0, 2);  // another block of the same 8x8: +3
    mb.Basis(2, 0, 3, 0, 1);  // second 8x8 block: a level after six zeros, score 0
    uint8_t cbp = 0;
    ASSERT_EQ(t.tq->QuantInterLuma(&cbp, 0, 20, mb.src, 16, mb.pred, 16, 0), 0u);
    EXPECT_EQ(cbp & 15, extra ? 1 : 0) << extra;
    EXPECT_EQ(t.counts[0], extra ? 2 : 0);
    EXPECT_EQ(t.counts[2], 0);  // the score-0 block is dropped either way
  }
  // A level above 1 keeps the block whatever its score.
  Tq t;
  t.tq->decimate = 1;
  Mb mb;
  mb.Basis(3, 3, 0, 2, 6);  // 96 + 4 -> level 3
  uint8_t cbp = 0;
  ASSERT_EQ(t.tq->QuantInterLuma(&cbp, 0, 20, mb.src, 16, mb.pred, 16, 1), 0u);
  EXPECT_EQ(cbp & 15, 8);
  EXPECT_EQ(t.counts[15], 1);
  EXPECT_EQ(t.tq->CanSkipLuma(20, mb.src, 16, mb.pred, 16), 0);
  Mb flat;
  EXPECT_EQ(t.tq->CanSkipLuma(20, flat.src, 16, flat.pred, 16), 1);
  Mb single;
  single.Basis(0, 0, 0, 2, 2);
  EXPECT_EQ(t.tq->CanSkipLuma(20, single.src, 16, single.pred, 16), 1);
  t.tq->decimate = 0;
  EXPECT_EQ(t.tq->CanSkipLuma(20, single.src, 16, single.pred, 16), 0);
}

TEST(EncTransQuant, InterLuma8x8UnderCabacAndCavlc) {
  for (int cabac : {0, 1}) {
    Tq t;
    Mb mb;
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 8; ++c) mb.src[r * 16 + c] = static_cast<uint8_t>(128 + (r * 8 + c) % 23 - 11);
    }
    uint8_t cbp = 0;
    ASSERT_EQ(t.tq->QuantInterLuma(&cbp, 1, 10, mb.src, 16, mb.pred, 16, cabac), 0u);
    EXPECT_EQ(cbp & 15, 1);
    if (cabac) {
      EXPECT_EQ(t.counts[0], t.counts[1]);
      EXPECT_EQ(t.counts[0], t.counts[4]);
      EXPECT_GT(t.counts[0], 4);
    } else {
      int sum = t.counts[0] + t.counts[1] + t.counts[4] + t.counts[5];
      int nonzero = 0;
      for (int k = 0; k < 64; ++k) nonzero += t.res.luma8x8[0][k] != 0;
      EXPECT_EQ(sum, nonzero);
    }
  }
}

TEST(EncTransQuant, ChromaDecimationAndDc) {
  // Chroma QP 20; the first AC position (scan 1) of each block is coefficient (u 1, v 0).
  {
    Tq t;
    t.tq->decimate = 1;
    Mb mb;
    for (int b = 0; b < 4; ++b) mb.Basis(b & 1, b >> 1, 1, 0, 1);  // 40 + 4: level 1, score 3
    uint8_t cbp = 0;
    ASSERT_EQ(t.tq->QuantChroma(&cbp, mb.src, 16, mb.pred, 16, 20, 0, 0), 0u);
    EXPECT_EQ(cbp, 0x20);  // 12 > 3 keeps the AC
    EXPECT_EQ(t.counts[16], 1);
  }
  {
    Tq t;
    t.tq->decimate = 1;
    Mb mb;
    mb.Basis(0, 0, 1, 1, 1);  // AC scan 3 (zigzag position 4): score 1
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) mb.src[r * 16 + c] = static_cast<uint8_t>(mb.src[r * 16 + c] + 10);
    }
    uint8_t cbp = 0x20;  // the other plane's AC
    ASSERT_EQ(t.tq->QuantChroma(&cbp, mb.src, 16, mb.pred, 16, 20, 0, 1), 0u);
    EXPECT_EQ(cbp, 0x20);  // the larger of the two planes
    EXPECT_EQ(t.counts[20], 0);  // AC dropped
    EXPECT_GT(t.res.chroma_rec[1][4].total_coeff, 0);  // DC kept
    uint8_t alone = 0;
    ASSERT_EQ(t.tq->QuantChroma(&alone, mb.src, 16, mb.pred, 16, 20, 0, 1), 0u);
    EXPECT_EQ(alone, 0x10);
    EXPECT_EQ(t.tq->CanSkipChroma(20, mb.src, 16, mb.pred, 16), 0);  // DC answers 0
    Mb ac;
    ac.Basis(0, 0, 1, 1, 1);
    EXPECT_EQ(t.tq->CanSkipChroma(20, ac.src, 16, ac.pred, 16), 1);
  }
}

TEST(EncTransQuant, Intra16x16WithZeroAcCodesItsDc) {
  Tq t;
  Mb mb;
  for (int b = 0; b < 16; ++b) {
    const int bx = b & 3, by = b >> 2;
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) mb.src[(by * 4 + r) * 16 + bx * 4 + c] = static_cast<uint8_t>(100 + 5 * b);
    }
  }
  uint8_t cbp = 0x20;
  ASSERT_EQ(t.tq->QuantIntra16x16(&cbp, mb.src, 16, mb.pred, 16, 26), 0u);
  EXPECT_EQ(cbp, 0x20);  // luma cbp 0, chroma bits untouched
  EXPECT_GT(t.res.luma_rec[16].total_coeff, 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(t.counts[i], 0);
  Mb noisy;
  noisy.Basis(1, 2, 2, 3, 20);
  ASSERT_EQ(t.tq->QuantIntra16x16(&cbp, noisy.src, 16, noisy.pred, 16, 26), 0u);
  EXPECT_EQ(cbp & 15, 15);
  EXPECT_EQ(t.counts[2 * 4 + 1], 1);

  // An Intra 4x4 block: no decimation, its count at the raster position.
  Mb one;
  one.Basis(1, 0, 0, 2, 2);  // standard block 1 = raster (1, 0)
  ASSERT_EQ(t.tq->QuantIntra4x4Block(one.src + 4, 16, one.pred + 4, 16, 20, 1), 0u);
  EXPECT_EQ(t.counts[1], 1);
  EXPECT_EQ(LumaRaster(2), 4);
  EXPECT_EQ(LumaRaster(5), 3);
}

}  // namespace
}  // namespace codec_test
