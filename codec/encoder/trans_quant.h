// The encoder's transform-and-quantisation object: its eighteen-slot kernel table, the flat
// quantisation tables (dead zones 21/64 intra, 11/64 inter) and the tables weighted by the
// encoder's scaling matrices, and the per-QP table pointers the quantisers use.
#pragma once

#include <cstdint>

#include "codec/api/result.h"
#include "codec/encoder/trans_quant_kernels.h"

namespace ns_avc {

struct hvqTransQuantKernels {
  int (*DcHadamardQuant16)(int16_t dc[16], uint16_t mf, uint16_t bias);
  int (*DcHadamardQuant4)(int16_t dc[4], uint16_t mf, uint16_t bias);
  void (*Dct4x4)(int16_t out[16], const uint8_t* pix1, int stride1, const uint8_t* pix2,
                 int stride2);
  void (*Dct4x4x4)(int16_t out[64], const uint8_t* pix1, int stride1, const uint8_t* pix2,
                   int stride2);
  void (*Dct8x8)(int16_t out[64], const uint8_t* pix1, int stride1, const uint8_t* pix2,
                 int stride2);
  int (*Quant4x4)(int16_t coef[16], const uint16_t mf[16], const uint16_t bias[16]);
  int (*Quant4x4x4)(int16_t coef[64], int nz[4], const uint16_t mf[16], const uint16_t bias[16]);
  int (*Quant8x8)(int16_t coef[64], const uint16_t mf[64], const uint16_t bias[64]);
  void (*Zigzag4x4)(int16_t dst[16], const int16_t src[16]);
  void (*Zigzag8x8)(int16_t dst[64], const int16_t src[64], const uint8_t order[64]);
  void (*Split8x8)(int16_t dst[64], const int16_t src[64], int32_t nz[4], const uint8_t order[64]);
  uint8_t (*RunLevel4)(int16_t level[], uint8_t run[], int32_t* last, const int16_t coef[4]);
  uint8_t (*RunLevel16)(int16_t level[], uint8_t run[], int32_t* last, const int16_t coef[16]);
  uint8_t (*RunLevel15)(int16_t level[], uint8_t run[], int32_t* last, const int16_t coef[15]);
  uint8_t (*RunLevel64)(int16_t level[], uint8_t run[], int32_t* last, const int16_t coef[64]);
  uint8_t (*Score16)(const int16_t coef[16]);
  uint8_t (*Score15)(const int16_t coef[15]);
  uint8_t (*ScoreRuns)(const uint8_t run[], uint8_t count, uint8_t zeros, const uint8_t table[]);
};

// The flat tables: [intra 0 / inter 1][qp] rows in the coefficient layout. The multipliers are
// the same for intra and inter.
struct hvqFlatQuantTables {
  uint16_t mf4[52][16];
  uint16_t bias4[2][52][16];
  uint16_t mf8[52][64];
  uint16_t bias8[2][52][64];
};
const hvqFlatQuantTables& FlatQuantTables();

// A coded block in run-level form: levels (the last coefficient in scan order first), the zeros
// before each level in the same order, total_coeff and total_zeros.
struct hvqEncCoeffBlock {
  int16_t* levels;
  uint8_t* runs;
  uint8_t total_coeff;
  uint8_t total_zeros;
};

// The macroblock encoder's residual buffers that the quantisers fill: coefficients in the
// coefficient layout (luma 4x4 blocks and 8x8 blocks in the standard's block order, the Intra
// 16x16 DC block, per chroma plane four AC blocks and the DC block), the run-level records (17
// luma: 16 blocks in block order, then the DC; 2 x 5 chroma: four AC blocks, then the DC) with
// their level and run storage, the last scan position of each block, and the cursor's
// totalCoeff entry (16 luma counts in raster order, then Cb, Cr).
struct hvqEncResidual {
  int16_t luma[16][16];
  int16_t luma8x8[4][64];
  int16_t luma_dc[16];
  int16_t chroma[2][4][16];
  int16_t chroma_dc[2][4];
  hvqEncCoeffBlock luma_rec[17];
  hvqEncCoeffBlock chroma_rec[2][5];
  int16_t levels[17 + 10][64];
  uint8_t runs[17 + 10][64];
  int32_t last[17 + 10];
  uint8_t* total_coeff;  // the cursor's 24 entries
  // Binds the records to their storage.
  void Bind(uint8_t* counts);
};

// Raster position (row x 4 + column) of a luma 4x4 block given in the standard's block order.
inline int LumaRaster(int block) {
  const int x = ((block >> 2) & 1) * 2 + (block & 1);
  const int y = ((block >> 3) & 1) * 2 + ((block >> 1) & 1);
  return y * 4 + x;
}

class hvqCEncTransQuant {
 public:
  // The plain kernels, then the optimised sets by CPU flag (0x2, 0x8, 0x10, 0x80 in that
  // order); the weighted tables; the flat tables selected.
  static hvqCEncTransQuant* Create(void* alloc_context, uint32_t cpu_flags, hvq::Result* result);
  virtual ~hvqCEncTransQuant();
  hvqCEncTransQuant(const hvqCEncTransQuant&) = delete;
  hvqCEncTransQuant& operator=(const hvqCEncTransQuant&) = delete;

  // 1: the flat tables; 0: the weighted ones (a PPS with scaling matrices).
  void SelectTables(int flat);
  // The macroblock encoder's buffers (set before the operations below).
  void SetResidual(hvqEncResidual* residual) { this->residual = residual; }

  // One Intra 4x4 block (standard block order) with the intra tables; no decimation.
  hvq::Result QuantIntra4x4Block(const uint8_t* src, int src_stride, const uint8_t* pred,
                                 int pred_stride, int qp, int block);
  // The Intra 16x16 luma: DC block and AC blocks; luma cbp 15 or 0 into *cbp.
  hvq::Result QuantIntra16x16(uint8_t* cbp, const uint8_t* src, int src_stride,
                              const uint8_t* pred, int pred_stride, int qp);
  // The four 8x8 luma blocks of an inter macroblock with decimation; luma cbp bits into *cbp.
  hvq::Result QuantInterLuma(uint8_t* cbp, int transform8x8, int qp, const uint8_t* src,
                             int src_stride, const uint8_t* pred, int pred_stride, int cabac);
  // One chroma plane (0 Cb, 1 Cr); the chroma cbp (bits 4-5) is the larger of the planes'.
  hvq::Result QuantChroma(uint8_t* cbp, const uint8_t* src, int src_stride, const uint8_t* pred,
                          int pred_stride, int qp_chroma, int intra, int plane);
  // 1 when an inter residual would be dropped entirely (luma 16x16; one chroma plane 8x8).
  int CanSkipLuma(int qp, const uint8_t* src, int src_stride, const uint8_t* pred,
                  int pred_stride);
  int CanSkipChroma(int qp_chroma, const uint8_t* src, int src_stride, const uint8_t* pred,
                    int pred_stride);

  struct TableRow {
    const uint16_t* mf;
    const uint16_t* bias;
  };

  // Fields (in order).
  hvqTransQuantKernels kernels{};
  hvqEncResidual* residual = nullptr;
  TableRow table4[2][52]{};  // [intra 0 / inter 1][qp]
  TableRow table8[2][52]{};
  uint16_t (*weighted_mf4)[52][16] = nullptr;    // [2]
  uint16_t (*weighted_bias4)[52][16] = nullptr;  // [2]
  uint16_t (*weighted_mf8)[52][64] = nullptr;    // [2]
  uint16_t (*weighted_bias8)[52][64] = nullptr;  // [2]
  int16_t scratch[64] = {};
  int16_t scan[64] = {};
  uint32_t decimate = 0;
  void* alloc_context = nullptr;

 private:
  // Scans and packs a 4x4 block (start 0) or its AC part (start 1) into record slot `rec`.
  uint8_t Pack4x4(const int16_t* coef, int rec, int ac);
  hvqCEncTransQuant() = default;
  void BuildWeightedTables();
};

// min(nearest integer to dz x 1024 / mf, 32768 div mf).
uint16_t QuantBias(int dz, unsigned mf);

}  // namespace ns_avc
