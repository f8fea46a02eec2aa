/*
 * Transforms the difference between source and prediction, quantises it and packs the surviving
 * coefficients as levels and runs for the entropy coder. Create installs the kernels and builds
 * the tables; the Quant methods then fill the bound residual, the per-block counts and the coded
 * block pattern, while the CanSkip methods repeat the inter decisions without storing a result. A
 * residual must be attached before any Quant method, which otherwise returns an error. The scan
 * buffer is shared by both groups, so one object cannot serve two threads at once.
 */
#include "codec/encoder/trans_quant.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "codec/encoder/header_writers.h"
#include "codec/encoder/x86/trans_quant_x86.h"
#include "codec/util/cpu.h"

#define HVQ_SITE_BASE 0x8800

namespace ns_avc {
namespace {

// The forward quantisation coefficients of 4x4 positions (both frequencies even, both odd,
// mixed) and of the six position classes of the 8x8 transform.
constexpr int kMf4[6][3] = {{13107, 5243, 8066}, {11916, 4660, 7490}, {10082, 4194, 6554},
                            {9362, 3647, 5825},  {8192, 3355, 5243},  {7282, 2893, 4559}};
constexpr int kMf8[6][6] = {{13107, 11428, 20972, 12222, 16777, 15481},
                            {11916, 10826, 19174, 11058, 14980, 14290},
                            {10082, 8943, 15978, 9675, 12710, 11985},
                            {9362, 8228, 14913, 8931, 11984, 11259},
                            {8192, 7346, 13159, 7740, 10486, 9777},
                            {7282, 6428, 11570, 6830, 9118, 8640}};

// Picks the column of kMf4: position (0, 2) is class 0, (1, 3) class 1 and (0, 1) class 2.
int Class4(int u, int v) {
  if (u % 2 == 0 && v % 2 == 0) return 0;
  if (u % 2 == 1 && v % 2 == 1) return 1;
  return 2;
}

// Picks the column of kMf8. The tests exclude each other, so their order does not matter; what is
// left for 5 is one index odd and the other 2 modulo 4, such as (1, 2).
int Class8(int i, int j) {
  if (i % 4 == 0 && j % 4 == 0) return 0;
  if (i % 2 == 1 && j % 2 == 1) return 1;
  if (i % 4 == 2 && j % 4 == 2) return 2;
  if ((i % 4 == 0 && j % 2 == 1) || (i % 2 == 1 && j % 4 == 0)) return 3;
  if ((i % 4 == 0 && j % 4 == 2) || (i % 4 == 2 && j % 4 == 0)) return 4;
  return 5;
}

// Rounds halves up for non-negative input: 5243 / 2 gives 2622. The largest value passed in is 2 *
// 13107 = 26214, which fits 16 bits.
uint16_t RoundDiv(int64_t num, int64_t den) { return static_cast<uint16_t>((num + den / 2) / den); }

}  // namespace

// Finds the bias whose product with mf comes near dz * 1024, so the rounding offset stays about
// the same fraction at every QP. For dz 21 and mf 1024 the result is 21. The second bound keeps
// bias times mf at or below 32768, so an mf above 32768 gets a bias of 0; an mf of 0 returns early
// to avoid the division.
uint16_t QuantBias(int dz, unsigned mf) {
  if (mf == 0) return 0;
  const unsigned a = (static_cast<unsigned>(dz) * 1024 + mf / 2) / mf;
  const unsigned b = 32768 / mf;
  return static_cast<uint16_t>(a < b ? a : b);
}

// Built once on first use and kept for the life of the program, with the language guarding
// concurrent first calls. SelectTables keeps pointers into it, so it must not move or be rebuilt.
const hvqFlatQuantTables& FlatQuantTables() {
  static const hvqFlatQuantTables tables = [] {
    hvqFlatQuantTables built{};
    hvqFlatQuantTables* t = &built;
    for (int q = 0; q < 52; ++q) {
      // The multiplier repeats in six rows and halves for every six QP steps: QP 28 uses row 4
      // divided by 16.
      const int m = q % 6, s = q / 6;
      for (int u = 0; u < 4; ++u) {
        for (int v = 0; v < 4; ++v) {
          const int k = 4 * u + v;
          // The 4x4 multipliers are stored doubled. At QP 28, position 0, this is 2 * 8192 / 16 =
          // 1024, with a bias of 21 for intra and 11 for inter.
          t->mf4[q][k] = RoundDiv(2 * int64_t{kMf4[m][Class4(u, v)]}, int64_t{1} << s);
          t->bias4[0][q][k] = QuantBias(21, t->mf4[q][k]);
          t->bias4[1][q][k] = QuantBias(11, t->mf4[q][k]);
        }
      }
      for (int u = 0; u < 8; ++u) {
        for (int v = 0; v < 8; ++v) {
          const int k = 8 * u + v;
          // Not doubled, unlike the 4x4 table: QP 28, position 0, gives 8192 / 16 = 512 and an
          // intra bias of 42.
          t->mf8[q][k] = RoundDiv(kMf8[m][Class8(u, v)], int64_t{1} << s);
          t->bias8[0][q][k] = QuantBias(21, t->mf8[q][k]);
          t->bias8[1][q][k] = QuantBias(11, t->mf8[q][k]);
        }
      }
    }
    return built;
  }();
  return tables;
}

hvqCEncTransQuant* hvqCEncTransQuant::Create(void* alloc_context, uint32_t cpu_flags,
                                             hvq::Result* result) {
  hvq::Result dummy = 0;
  if (result == nullptr) result = &dummy;
  *result = 0;
  auto* t = new (std::nothrow) hvqCEncTransQuant();
  if (t == nullptr) {
    *result = HVQ_FAIL(hvq::kObjectAlloc);
    return nullptr;
  }
  t->alloc_context = alloc_context;
  hvqTransQuantKernels& k = t->kernels;
  // Every slot listed here gets a plain routine first, so a processor without the optimised sets
  // still has one to call.
  k.DcHadamardQuant16 = hadamard_quant_dc_4x4_c;
  k.DcHadamardQuant4 = hadamard_quant_dc_2x2_c;
  k.Dct4x4 = dct_4x4_c;
  k.Dct4x4x4 = dct_4x4_quad_c;
  k.Dct8x8 = dct_8x8_c;
  k.Quant4x4 = quant_4x4_c;
  k.Quant4x4x4 = quant_4x4_quad_c;
  k.Quant8x8 = quant_8x8_c;
  k.Zigzag4x4 = zigzag_4x4_c;
  k.Zigzag8x8 = zigzag_8x8_c;
  k.Split8x8 = zigzag_8x8_cavlc_c;
  k.RunLevel4 = run_level_4_c;
  k.RunLevel16 = run_level_16_c;
  k.RunLevel15 = run_level_15_c;
  k.RunLevel64 = run_level_64_c;
  k.Score16 = run_score_16_c;
  k.Score15 = run_score_15_c;
  k.ScoreRuns = run_score_from_runs_c;
  // The optimised sets go over the plain routines in flag order 0x2, 0x8, 0x10, 0x80, each
  // overwriting only the slots it has a routine for.
#if HVQ_X86_KERNELS
  if (cpu_flags & ns_util::kCpuSse2) InstallTransQuantSse2(&k);
  if (cpu_flags & ns_util::kCpuSsse3) InstallTransQuantSsse3(&k);
  if (cpu_flags & ns_util::kCpuSse41) InstallTransQuantSse41(&k);
  if (cpu_flags & ns_util::kCpuAvx2) InstallTransQuantAvx2(&k);
#else
  (void)cpu_flags;
#endif
  // Each table is indexed by kind (0 intra, 1 inter), QP and position. The object owns these
  // blocks, and the destructor releases them with free.
  t->weighted_mf4 = static_cast<uint16_t(*)[52][16]>(std::calloc(2, sizeof(uint16_t[52][16])));
  t->weighted_bias4 = static_cast<uint16_t(*)[52][16]>(std::calloc(2, sizeof(uint16_t[52][16])));
  t->weighted_mf8 = static_cast<uint16_t(*)[52][64]>(std::calloc(2, sizeof(uint16_t[52][64])));
  t->weighted_bias8 = static_cast<uint16_t(*)[52][64]>(std::calloc(2, sizeof(uint16_t[52][64])));
  // All four pointers are assigned before this test, so deleting the object after a partial
  // failure frees the blocks that were obtained, and free ignores the null ones.
  if (t->weighted_mf4 == nullptr || t->weighted_bias4 == nullptr || t->weighted_mf8 == nullptr ||
      t->weighted_bias8 == nullptr) {
    delete t;
    *result = HVQ_FAIL(hvq::kBufferAlloc);
    return nullptr;
  }
  // Builds the weighted set up front but starts with the flat one, so switching later needs no
  // allocation.
  t->BuildWeightedTables();
  t->SelectTables(1);
  return t;
}

hvqCEncTransQuant::~hvqCEncTransQuant() {
  std::free(weighted_mf4);
  std::free(weighted_bias4);
  std::free(weighted_mf8);
  std::free(weighted_bias8);
}

// Derives the weighted multipliers from the flat ones; the index order of the weights and of dz is
// intra, then inter.
void hvqCEncTransQuant::BuildWeightedTables() {
  const hvqFlatQuantTables& f = FlatQuantTables();
  const uint8_t* w4[2] = {kEncWeightIntra4x4, kEncWeightInter4x4};
  const uint8_t* w8[2] = {kEncWeightIntra8x8, kEncWeightInter8x8};
  const int dz[2] = {21, 11};
  for (int kind = 0; kind < 2; ++kind) {
    for (int q = 0; q < 52; ++q) {
      for (int k = 0; k < 16; ++k) {
        const unsigned w = w4[kind][k];
        // A weight of 16 leaves the multiplier unchanged and a larger one lowers it: 1024 with
        // weight 24 becomes 683. The weight is a divisor and must not be 0.
        const unsigned mf = (f.mf4[q][k] * 16u + w / 2) / w;
        weighted_mf4[kind][q][k] = static_cast<uint16_t>(mf);
        // The bias is computed again because it depends on the multiplier; keeping the flat bias
        // would shift the rounding point.
        weighted_bias4[kind][q][k] = QuantBias(dz[kind], mf);
      }
      for (int k = 0; k < 64; ++k) {
        const unsigned w = w8[kind][k];
        const unsigned mf = (f.mf8[q][k] * 16u + w / 2) / w;
        weighted_mf8[kind][q][k] = static_cast<uint16_t>(mf);
        weighted_bias8[kind][q][k] = QuantBias(dz[kind], mf);
      }
    }
  }
}

// Only redirects the row pointers, so switching is cheap and copies no coefficients. The luma and
// chroma DC transforms take their values from the flat tables directly and are unaffected by this
// choice.
void hvqCEncTransQuant::SelectTables(int flat) {
  const hvqFlatQuantTables& f = FlatQuantTables();
  for (int kind = 0; kind < 2; ++kind) {
    for (int q = 0; q < 52; ++q) {
      if (flat) {
        table4[kind][q] = {f.mf4[q], f.bias4[kind][q]};
        table8[kind][q] = {f.mf8[q], f.bias8[kind][q]};
      } else {
        table4[kind][q] = {weighted_mf4[kind][q], weighted_bias4[kind][q]};
        table8[kind][q] = {weighted_mf8[kind][q], weighted_bias8[kind][q]};
      }
    }
  }
}

}  // namespace ns_avc

namespace ns_avc {

// Points the records at this object's own level and run storage, so moving or copying the residual
// afterwards would leave them aimed at the old one. The counts stay with the caller and need at
// least 24 entries: 16 luma, then 4 for each chroma plane.
void hvqEncResidual::Bind(uint8_t* counts) {
  for (int i = 0; i < 17; ++i) luma_rec[i] = {levels[i], runs[i], 0, 0};
  for (int p = 0; p < 2; ++p) {
    // Slots run on from the 17 luma ones, five to a plane, so the second plane starts at 22.
    for (int i = 0; i < 5; ++i) chroma_rec[p][i] = {levels[17 + 5 * p + i], runs[17 + 5 * p + i], 0, 0};
  }
  total_coeff = counts;
}

namespace {

// Record slots: luma 0..15 blocks, 16 DC; chroma 17 + 5 x plane + (0..3 AC, 4 DC).
hvqEncCoeffBlock& Rec(hvqEncResidual* r, int slot) {
  // Slot 23, for example, is plane 1, AC block 1: (23 - 17) / 5 = 1 and (23 - 17) % 5 = 1.
  if (slot < 17) return r->luma_rec[slot];
  return r->chroma_rec[(slot - 17) / 5][(slot - 17) % 5];
}

}  // namespace

// Scans a quantised block and stores its levels and runs in the given slot. With ac set, the scan
// starts at its second entry, because the DC is coded elsewhere. Callers come here only for blocks
// with a nonzero level.
uint8_t hvqCEncTransQuant::Pack4x4(const int16_t* coef, int rec, int ac) {
  kernels.Zigzag4x4(scan, coef);
  hvqEncCoeffBlock& b = Rec(residual, rec);
  int32_t last = 0;
  const uint8_t count = ac ? kernels.RunLevel15(b.levels, b.runs, &last, scan + 1)
                           : kernels.RunLevel16(b.levels, b.runs, &last, scan);
  residual->last[rec] = last;
  b.total_coeff = count;
  // Zeros before the last nonzero level: for 5, 0, 0, -1 the last index is 3 and the count 2,
  // leaving 2 zeros.
  b.total_zeros = static_cast<uint8_t>(last + 1 - count);
  return count;
}

// Handles one block at a time, unlike the other Quant methods, and leaves the coded block pattern
// to the caller.
hvq::Result hvqCEncTransQuant::QuantIntra4x4Block(const uint8_t* src, int src_stride,
                                                  const uint8_t* pred, int pred_stride, int qp,
                                                  int block) {
  if (residual == nullptr) return HVQ_FAIL(hvq::kNullArg);
  qp = qp < 0 ? 0 : qp > 51 ? 51 : qp;
  block &= 15;
  int16_t* coef = residual->luma[block];
  kernels.Dct4x4(coef, src, src_stride, pred, pred_stride);
  const TableRow& t = table4[0][qp];
  uint8_t count = 0;
  if (kernels.Quant4x4(coef, t.mf, t.bias) != 0) {
    count = Pack4x4(coef, block, 0);
  } else {
    // Only the count is reset; levels and runs keep old contents, so a user of the record must
    // look at the count first.
    residual->luma_rec[block].total_coeff = 0;
  }
  // Records are kept in block order but these counts in raster order, hence the index conversion.
  residual->total_coeff[LumaRaster(block)] = count;
  return 0;
}

// Every block must be transformed before the DC step, since that step gathers one value from each
// of the 16.
hvq::Result hvqCEncTransQuant::QuantIntra16x16(uint8_t* cbp, const uint8_t* src, int src_stride,
                                               const uint8_t* pred, int pred_stride, int qp) {
  if (residual == nullptr || cbp == nullptr) return HVQ_FAIL(hvq::kNullArg);
  qp = qp < 0 ? 0 : qp > 51 ? 51 : qp;
  hvqEncResidual& r = *residual;
  for (int a = 0; a < 4; ++a) {
    const int ox = (a & 1) * 8, oy = (a >> 1) * 8;
    kernels.Dct4x4x4(r.luma[4 * a], src + oy * src_stride + ox, src_stride,
                     pred + oy * pred_stride + ox, pred_stride);
  }
  // The DCs go in in raster order (block at column x, row y to element 4y + x): the DC
  // transform hands its result back transposed (horizontal frequency u, vertical v at 4u + v),
  // the layout of every other coefficient block here. Entering them transposed as well would
  // code the transposed DC matrix, which decodes each block with another block's mean.
  for (int b = 0; b < 16; ++b) {
    r.luma_dc[LumaRaster(b)] = r.luma[b][0];
    // Cleared so that the AC quantiser reports and packs AC levels only.
    r.luma[b][0] = 0;
  }
  const hvqFlatQuantTables& f = FlatQuantTables();
  // The DC uses half the multiplier and twice the bias, which keeps the rounding fraction: at QP
  // 28, 1024 with 21 becomes 512 with 42, and both products are 21504.
  if (kernels.DcHadamardQuant16(r.luma_dc, static_cast<uint16_t>(f.mf4[qp][0] >> 1),
                                static_cast<uint16_t>(2 * f.bias4[0][qp][0])) != 0) {
    Pack4x4(r.luma_dc, 16, 0);
  } else {
    r.luma_rec[16].total_coeff = 0;
  }
  const TableRow& t = table4[0][qp];
  // One nonzero AC level anywhere sets all four luma bits of the pattern, and none clears them. A
  // DC that is nonzero on its own does not count, and the chroma bits are kept.
  int any = 0;
  for (int a = 0; a < 4; ++a) {
    int nz[4] = {};
    kernels.Quant4x4x4(r.luma[4 * a], nz, t.mf, t.bias);
    for (int j = 0; j < 4; ++j) {
      const int b = 4 * a + j;
      uint8_t count = 0;
      if (nz[j] != 0) {
        count = Pack4x4(r.luma[b], b, 1);
        any = 1;
      } else {
        r.luma_rec[b].total_coeff = 0;
      }
      // This count covers the AC levels only; those of the DC block stay in record 16.
      r.total_coeff[LumaRaster(b)] = count;
    }
  }
  *cbp = static_cast<uint8_t>((*cbp & 0xF0) | (any ? 15 : 0));
  return 0;
}

// Works through the four 8x8 quarters and, when decimate is set, drops those with only a few
// scattered levels of magnitude 1, which cost more bits than they are worth. A second test can
// then drop the whole macroblock.
hvq::Result hvqCEncTransQuant::QuantInterLuma(uint8_t* cbp, int transform8x8, int qp,
                                              const uint8_t* src, int src_stride,
                                              const uint8_t* pred, int pred_stride, int cabac) {
  if (residual == nullptr || cbp == nullptr) return HVQ_FAIL(hvq::kNullArg);
  qp = qp < 0 ? 0 : qp > 51 ? 51 : qp;
  hvqEncResidual& r = *residual;
  int score[4] = {};
  uint8_t luma_cbp = 0;
  for (int i = 0; i < 4; ++i) {
    const int ox = (i & 1) * 8, oy = (i >> 1) * 8;
    const uint8_t* s = src + oy * src_stride + ox;
    const uint8_t* p = pred + oy * pred_stride + ox;
    int or_levels = 0;
    int nz[4] = {};
    if (transform8x8) {
      kernels.Dct8x8(r.luma8x8[i], s, src_stride, p, pred_stride);
      const TableRow& t = table8[1][qp];
      or_levels = kernels.Quant8x8(r.luma8x8[i], t.mf, t.bias);
    } else {
      kernels.Dct4x4x4(r.luma[4 * i], s, src_stride, p, pred_stride);
      const TableRow& t = table4[1][qp];
      or_levels = kernels.Quant4x4x4(r.luma[4 * i], nz, t.mf, t.bias);
    }
    // Empties one quarter: the counts, so that nothing is coded, and the coefficients of the
    // transform in use, so that nothing remains for reconstruction. The 64 values cover four
    // adjacent 4x4 blocks.
    auto clear = [&] {
      for (int j = 0; j < 4; ++j) {
        r.luma_rec[4 * i + j].total_coeff = 0;
        r.total_coeff[LumaRaster(4 * i + j)] = 0;
      }
      if (transform8x8) {
        std::memset(r.luma8x8[i], 0, sizeof(r.luma8x8[i]));
      } else {
        std::memset(r.luma[4 * i], 0, sizeof(int16_t) * 64);
      }
    };
    if (or_levels == 0) {
      clear();
      score[i] = 0;
      continue;
    }
    // Pack the block (and score it when only +-1 levels are there).
    int s_i = 0;
    // The 8x8 runs go to local arrays first, because the score is needed with either entropy coder
    // but only CABAC stores them as one block.
    if (transform8x8) {
      int16_t lv[64];
      uint8_t rn[64];
      int32_t last = 0;
      kernels.Zigzag8x8(scratch, r.luma8x8[i], zigzag_8x8_order);
      const uint8_t count64 = kernels.RunLevel64(lv, rn, &last, scratch);
      s_i = kernels.ScoreRuns(rn, count64, static_cast<uint8_t>(last - count64 + 1),
                              run_score_table_8x8);
      if (cabac) {
        // CABAC codes the 64 coefficients as a single block, so the quarter's first record takes
        // them all and needs room for 64 levels and runs.
        hvqEncCoeffBlock& b = r.luma_rec[4 * i];
        std::memcpy(b.levels, lv, sizeof(lv));
        std::memcpy(b.runs, rn, sizeof(rn));
        b.total_coeff = count64;
        b.total_zeros = static_cast<uint8_t>(last + 1 - count64);
        r.last[4 * i] = last;
        // All four positions get the full count, so a lookup at any of them sees the quarter as
        // coded.
        for (int j = 0; j < 4; ++j) r.total_coeff[LumaRaster(4 * i + j)] = count64;
      } else {
        int32_t groups[4] = {};
        // CAVLC has no 64-coefficient block, so the quarter is dealt out into four groups of 16.
        // They fill scan one after another, which therefore needs 64 entries.
        kernels.Split8x8(scan, r.luma8x8[i], groups, zigzag_8x8_cavlc_order);
        for (int j = 0; j < 4; ++j) {
          hvqEncCoeffBlock& b = r.luma_rec[4 * i + j];
          uint8_t count = 0;
          if (groups[j] != 0) {
            int32_t gl = 0;
            count = kernels.RunLevel16(b.levels, b.runs, &gl, scan + 16 * j);
            b.total_zeros = static_cast<uint8_t>(gl + 1 - count);
            r.last[4 * i + j] = gl;
          }
          b.total_coeff = count;
          r.total_coeff[LumaRaster(4 * i + j)] = count;
        }
      }
    } else {
      for (int j = 0; j < 4; ++j) {
        const int b = 4 * i + j;
        uint8_t count = 0;
        if (nz[j] != 0) {
          count = Pack4x4(r.luma[b], b, 0);
          const hvqEncCoeffBlock& rec = r.luma_rec[b];
          // The quarter's score is the sum over its 4x4 blocks, and blocks without levels add
          // nothing.
          s_i += kernels.ScoreRuns(rec.runs, count, rec.total_zeros, run_score_table_4x4);
        } else {
          r.luma_rec[b].total_coeff = 0;
        }
        r.total_coeff[LumaRaster(b)] = count;
      }
    }
    // A level above 1, or decimation being off, keeps the quarter. Its score of 9 alone exceeds
    // the macroblock limit of 5, so the later test cannot remove it.
    if (or_levels > 1 || !decimate) {
      score[i] = 9;
      luma_cbp = static_cast<uint8_t>(luma_cbp | (1 << i));
    } else if (s_i > 4) {
      score[i] = s_i;
      luma_cbp = static_cast<uint8_t>(luma_cbp | (1 << i));
    } else {
      clear();
      score[i] = 0;
    }
  }
  // A quarter that passed its own test can still fall here: scores 5, 0, 0, 0 add up to 5 and
  // everything is dropped, while a single 6 survives.
  if (decimate && score[0] + score[1] + score[2] + score[3] <= 5) {
    luma_cbp = 0;
    for (int i = 0; i < 16; ++i) {
      r.total_coeff[i] = 0;
      r.luma_rec[i].total_coeff = 0;
    }
    // Both coefficient arrays are cleared, whichever transform was used.
    std::memset(r.luma, 0, sizeof(r.luma));
    std::memset(r.luma8x8, 0, sizeof(r.luma8x8));
  }
  *cbp = static_cast<uint8_t>((*cbp & 0xF0) | luma_cbp);
  return 0;
}

// Handles one chroma plane per call. Its level is 0 for nothing, 1 for DC only and 2 for AC, and
// is merged into bits 4 and 5 of the pattern, so the caller has to clear those bits before the
// first plane.
hvq::Result hvqCEncTransQuant::QuantChroma(uint8_t* cbp, const uint8_t* src, int src_stride,
                                           const uint8_t* pred, int pred_stride, int qp_chroma,
                                           int intra, int plane) {
  if (residual == nullptr || cbp == nullptr) return HVQ_FAIL(hvq::kNullArg);
  const int qc = qp_chroma < 0 ? 0 : qp_chroma > 51 ? 51 : qp_chroma;
  plane &= 1;
  const int kind = intra ? 0 : 1;
  hvqEncResidual& r = *residual;
  int16_t(*blocks)[16] = r.chroma[plane];
  kernels.Dct4x4x4(blocks[0], src, src_stride, pred, pred_stride);
  int16_t* dc = r.chroma_dc[plane];
  for (int j = 0; j < 4; ++j) {
    dc[j] = blocks[j][0];
    // The DC is taken out before the AC quantiser runs; otherwise it would be counted twice.
    blocks[j][0] = 0;
  }
  const hvqFlatQuantTables& f = FlatQuantTables();
  // Slot 21 for plane 0 and 26 for plane 1.
  const int dc_rec = 17 + 5 * plane + 4;
  const bool dc_nz = kernels.DcHadamardQuant4(dc, static_cast<uint16_t>(f.mf4[qc][0] >> 1),
                                              static_cast<uint16_t>(2 * f.bias4[kind][qc][0])) != 0;
  if (dc_nz) {
    hvqEncCoeffBlock& b = r.chroma_rec[plane][4];
    int32_t last = 0;
    // The four DC values are packed in storage order, without a zigzag scan.
    b.total_coeff = kernels.RunLevel4(b.levels, b.runs, &last, dc);
    b.total_zeros = static_cast<uint8_t>(last + 1 - b.total_coeff);
    r.last[dc_rec] = last;
  } else {
    r.chroma_rec[plane][4].total_coeff = 0;
  }
  const TableRow& t = table4[kind][qc];
  int nz[4] = {};
  const int or_levels = kernels.Quant4x4x4(blocks[0], nz, t.mf, t.bias);
  int value = dc_nz ? 1 : 0;
  // Drops the AC levels only. The DC has already been moved to its own array, so it survives even
  // though all 64 values are cleared.
  auto clear_ac = [&] {
    for (int j = 0; j < 4; ++j) {
      r.chroma_rec[plane][j].total_coeff = 0;
      r.total_coeff[16 + 4 * plane + j] = 0;
    }
    std::memset(blocks, 0, sizeof(int16_t) * 64);
  };
  if (or_levels == 0) {
    clear_ac();
  } else {
    int score = 0;
    for (int j = 0; j < 4; ++j) {
      uint8_t count = 0;
      if (nz[j] != 0) {
        count = Pack4x4(blocks[j], 17 + 5 * plane + j, 1);
        const hvqEncCoeffBlock& rec = r.chroma_rec[plane][j];
        score += kernels.ScoreRuns(rec.runs, count, rec.total_zeros, run_score_table_4x4);
      } else {
        r.chroma_rec[plane][j].total_coeff = 0;
      }
      r.total_coeff[16 + 4 * plane + j] = count;
    }
    // AC levels of magnitude 1 stay only with a score of 4 or more; at 3 they are cleared and the
    // plane falls back to 1 or 0, depending on its DC.
    if (or_levels > 1 || !decimate || score > 3) {
      value = 2;
    } else {
      clear_ac();
    }
  }
  // The larger level wins, so a plane with DC only does not lower the 2 set by the other plane.
  const int current = (*cbp >> 4) & 3;
  const int combined = value > current ? value : current;
  *cbp = static_cast<uint8_t>((*cbp & 0x0F) | (combined << 4));
  return 0;
}

// Returns 1 when QuantInterLuma with the 4x4 transform would drop every level. It applies the same
// limits but quantises into a local array, leaving the residual untouched.
int hvqCEncTransQuant::CanSkipLuma(int qp, const uint8_t* src, int src_stride,
                                   const uint8_t* pred, int pred_stride) {
  qp = qp < 0 ? 0 : qp > 51 ? 51 : qp;
  const TableRow& t = table4[1][qp];
  int total = 0;
  int16_t coef[64];
  for (int i = 0; i < 4; ++i) {
    const int ox = (i & 1) * 8, oy = (i >> 1) * 8;
    kernels.Dct4x4x4(coef, src + oy * src_stride + ox, src_stride, pred + oy * pred_stride + ox,
                     pred_stride);
    int nz[4] = {};
    const int or_levels = kernels.Quant4x4x4(coef, nz, t.mf, t.bias);
    // A single level above 1 would be kept, so the remaining quarters need not be examined.
    if (or_levels > 1 || (or_levels != 0 && !decimate)) return 0;
    int s = 0;
    for (int j = 0; j < 4; ++j) {
      if (nz[j] == 0) continue;
      kernels.Zigzag4x4(scan, coef + 16 * j);
      s += kernels.Score16(scan);
    }
    // Quarters scoring 4 or less would be cleared, so they do not count: 4, 4, 4, 4 totals 0 and
    // can be skipped, while 5, 5, 0, 0 totals 10 and cannot.
    if (s > 4) total += s;
    if (total > 5) return 0;
  }
  return 1;
}

// The chroma counterpart for one plane, using the inter bias. Any nonzero DC rules out skipping,
// since QuantChroma never drops the DC.
int hvqCEncTransQuant::CanSkipChroma(int qp_chroma, const uint8_t* src, int src_stride,
                                     const uint8_t* pred, int pred_stride) {
  const int qc = qp_chroma < 0 ? 0 : qp_chroma > 51 ? 51 : qp_chroma;
  int16_t coef[64];
  int16_t dc[4];
  kernels.Dct4x4x4(coef, src, src_stride, pred, pred_stride);
  for (int j = 0; j < 4; ++j) {
    dc[j] = coef[16 * j];
    coef[16 * j] = 0;
  }
  const hvqFlatQuantTables& f = FlatQuantTables();
  if (kernels.DcHadamardQuant4(dc, static_cast<uint16_t>(f.mf4[qc][0] >> 1),
                               static_cast<uint16_t>(2 * f.bias4[1][qc][0])) != 0) {
    return 0;
  }
  const TableRow& t = table4[1][qc];
  int nz[4] = {};
  const int or_levels = kernels.Quant4x4x4(coef, nz, t.mf, t.bias);
  if (or_levels == 0) return 1;
  if (or_levels > 1 || !decimate) return 0;
  int sum = 0;
  // Stops early once the sum reaches 7, where the limit of 3 is already exceeded and further
  // blocks are not needed.
  for (int j = 0; j < 4 && sum < 7; ++j) {
    if (nz[j] == 0) continue;
    kernels.Zigzag4x4(scan, coef + 16 * j);
    // The scan is scored from its second entry because the DC was removed above.
    sum += kernels.Score15(scan + 1);
  }
  return sum < 4 ? 1 : 0;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
