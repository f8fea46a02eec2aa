#include "codec/encoder/trans_quant.h"

#include <cstdlib>
#include <new>

#include "codec/encoder/header_writers.h"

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

int Class4(int u, int v) {
  if (u % 2 == 0 && v % 2 == 0) return 0;
  if (u % 2 == 1 && v % 2 == 1) return 1;
  return 2;
}

int Class8(int i, int j) {
  if (i % 4 == 0 && j % 4 == 0) return 0;
  if (i % 2 == 1 && j % 2 == 1) return 1;
  if (i % 4 == 2 && j % 4 == 2) return 2;
  if ((i % 4 == 0 && j % 2 == 1) || (i % 2 == 1 && j % 4 == 0)) return 3;
  if ((i % 4 == 0 && j % 4 == 2) || (i % 4 == 2 && j % 4 == 0)) return 4;
  return 5;
}

uint16_t RoundDiv(int64_t num, int64_t den) { return static_cast<uint16_t>((num + den / 2) / den); }

}  // namespace

uint16_t QuantBias(int dz, unsigned mf) {
  if (mf == 0) return 0;
  const unsigned a = (static_cast<unsigned>(dz) * 1024 + mf / 2) / mf;
  const unsigned b = 32768 / mf;
  return static_cast<uint16_t>(a < b ? a : b);
}

const hvqFlatQuantTables& FlatQuantTables() {
  static const hvqFlatQuantTables tables = [] {
    hvqFlatQuantTables built{};
    hvqFlatQuantTables* t = &built;
    for (int q = 0; q < 52; ++q) {
      const int m = q % 6, s = q / 6;
      for (int u = 0; u < 4; ++u) {
        for (int v = 0; v < 4; ++v) {
          const int k = 4 * u + v;
          t->mf4[q][k] = RoundDiv(2 * int64_t{kMf4[m][Class4(u, v)]}, int64_t{1} << s);
          t->bias4[0][q][k] = QuantBias(21, t->mf4[q][k]);
          t->bias4[1][q][k] = QuantBias(11, t->mf4[q][k]);
        }
      }
      for (int u = 0; u < 8; ++u) {
        for (int v = 0; v < 8; ++v) {
          const int k = 8 * u + v;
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
  // The optimised sets go over the plain routines in flag order 0x2, 0x8, 0x10, 0x80; none is
  // built yet, so every flag word keeps the plain table.
  (void)cpu_flags;
  t->weighted_mf4 = static_cast<uint16_t(*)[52][16]>(std::calloc(2, sizeof(uint16_t[52][16])));
  t->weighted_bias4 = static_cast<uint16_t(*)[52][16]>(std::calloc(2, sizeof(uint16_t[52][16])));
  t->weighted_mf8 = static_cast<uint16_t(*)[52][64]>(std::calloc(2, sizeof(uint16_t[52][64])));
  t->weighted_bias8 = static_cast<uint16_t(*)[52][64]>(std::calloc(2, sizeof(uint16_t[52][64])));
  if (t->weighted_mf4 == nullptr || t->weighted_bias4 == nullptr || t->weighted_mf8 == nullptr ||
      t->weighted_bias8 == nullptr) {
    delete t;
    *result = HVQ_FAIL(hvq::kBufferAlloc);
    return nullptr;
  }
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

void hvqCEncTransQuant::BuildWeightedTables() {
  const hvqFlatQuantTables& f = FlatQuantTables();
  const uint8_t* w4[2] = {kEncWeightIntra4x4, kEncWeightInter4x4};
  const uint8_t* w8[2] = {kEncWeightIntra8x8, kEncWeightInter8x8};
  const int dz[2] = {21, 11};
  for (int kind = 0; kind < 2; ++kind) {
    for (int q = 0; q < 52; ++q) {
      for (int k = 0; k < 16; ++k) {
        const unsigned w = w4[kind][k];
        const unsigned mf = (f.mf4[q][k] * 16u + w / 2) / w;
        weighted_mf4[kind][q][k] = static_cast<uint16_t>(mf);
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
