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

class hvqCEncTransQuant {
 public:
  // The plain kernels, then the optimised sets by CPU flag (0x2, 0x8, 0x10, 0x80 in that order;
  // none is built yet); the weighted tables; the flat tables selected.
  static hvqCEncTransQuant* Create(void* alloc_context, uint32_t cpu_flags, hvq::Result* result);
  virtual ~hvqCEncTransQuant();
  hvqCEncTransQuant(const hvqCEncTransQuant&) = delete;
  hvqCEncTransQuant& operator=(const hvqCEncTransQuant&) = delete;

  // 1: the flat tables; 0: the weighted ones (a PPS with scaling matrices).
  void SelectTables(int flat);

  struct TableRow {
    const uint16_t* mf;
    const uint16_t* bias;
  };

  // Fields (in order).
  hvqTransQuantKernels kernels{};
  TableRow table4[2][52]{};  // [intra 0 / inter 1][qp]
  TableRow table8[2][52]{};
  uint16_t (*weighted_mf4)[52][16] = nullptr;    // [2]
  uint16_t (*weighted_bias4)[52][16] = nullptr;  // [2]
  uint16_t (*weighted_mf8)[52][64] = nullptr;    // [2]
  uint16_t (*weighted_bias8)[52][64] = nullptr;  // [2]
  uint32_t decimate = 0;
  void* alloc_context = nullptr;

 private:
  hvqCEncTransQuant() = default;
  void BuildWeightedTables();
};

// min(nearest integer to dz x 1024 / mf, 32768 div mf).
uint16_t QuantBias(int dz, unsigned mf);

}  // namespace ns_avc
