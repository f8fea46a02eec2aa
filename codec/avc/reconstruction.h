// Reconstruction (H.264 clauses 8.5.6 to 8.5.15): scaling, the inverse transforms and the
// addition of the prediction, with fast paths for empty, DC-only and one-coefficient blocks
// and four 4x4 blocks of an 8x8 area in one call. hvqCReconstruction scales flat;
// hvqCReconstructionQm with the scaling matrices of a PPS. Every fast path gives the samples of
// the standard process.
//
// Scale tables, one row per QP: flat t4 = normAdjust4x4 << (QP / 6) (coefficient x t4) and
// t8 = normAdjust8x8 << (QP / 6) ((coefficient x t8 + 2) >> 2). Scaled coefficients are
// saturated to 16 bits, so hostile levels cannot overflow the transforms.
#pragma once

#include <cstdint>

#include "codec/api/result.h"

namespace ns_avc {

// One transform block as the residual parsers leave it: raster coefficients (16, or 64 for an
// 8x8 block over four consecutive 4x4 slots), not yet scaled.
struct hvqCoefBlock {
  int16_t* coefs = nullptr;
  uint8_t last_pos = 0;  // raster position of the last non-zero coefficient
  uint8_t nonzero = 0;   // number of non-zero coefficients
};

// Luma table: the 16 luma 4x4 blocks in block index order (8x8 block q is blocks 4q..4q+3),
// then the Intra 16x16 DC block (raster of the 4x4 block grid). Chroma table: Cb blocks 0..3,
// Cb DC, Cr blocks 0..3, Cr DC (2x2 raster).
constexpr int kLumaDcBlock = 16;
constexpr int kChromaCb = 0;
constexpr int kChromaCr = 5;

class hvqCReconstruction {
 public:
  static constexpr hvq::Result kScratchAlloc = 0xFE3FFFEFu;
  static constexpr hvq::Result kQmAlloc1 = 0xF6FCFFEFu;
  static constexpr hvq::Result kQmAlloc2 = 0xF6E5FFEFu;
  static constexpr hvq::Result kQmNullList = 0xF6D9FFBFu;

  using AddDcFn = void (*)(uint8_t* dst, int dst_stride, const uint8_t* pred, int pred_stride, int dc);
  // The inverse transform of a block whose only non-zero coefficient is value, from its
  // position's pattern: v = ((value ^ signs[k]) - signs[k]) >> shifts[k] (+ bias[k]), sample k
  // = Clip1(pred + ((v + 32) >> 6)). Shifts lie in 0..2.
  using PatternBiasFn = void (*)(uint8_t* dst, int dst_stride, const uint8_t* pred, int pred_stride,
                                 const int16_t* signs, const int16_t* shifts, int value, const int16_t* bias);
  using PatternFn = void (*)(uint8_t* dst, int dst_stride, const uint8_t* pred, int pred_stride,
                             const int16_t* signs, const int16_t* shifts, int value);
  using IdctFn = void (*)(uint8_t* dst, int dst_stride, const uint8_t* pred, int pred_stride,
                          const int16_t* coefs);
  using AddDcQuadFn = void (*)(uint8_t* dst, int dst_stride, const uint8_t* pred, int pred_stride,
                               const int32_t* dc4);
  // Scales coefficients in place with a 16-entry (or 64-entry) row of a scale table.
  using DequantFn = void (*)(int16_t* coefs, const int32_t* scale);
  // Inverse DC transforms of 16 luma or 4 chroma levels, scaled by the rounding or shift of the
  // routine's own name and saturated to 16 bits.
  using DcFn = void (*)(int16_t* out, const int16_t* in, int scale);
  // out[k] = (level ^ signs[k]) - signs[k] (+ signs[k + 256], the bias row 512 bytes on).
  using FillFn = void (*)(int16_t* out, const int16_t* signs, int level);

  // Per-block paths chosen by indexing: 0 DC only, 1 one coefficient, 2 full.
  using BlockPathFn = void (*)(hvqCReconstruction* self, uint8_t* dst, int dst_stride, const uint8_t* pred,
                               int pred_stride, int qp, int dc_scaled);
  BlockPathFn block_path[3];

  // The kernel slots, in table order.
  AddDcFn recon_add_dc_4x4;
  PatternBiasFn recon_add_pattern_bias_4x4;  // one coefficient whose pattern needs its bias row
  PatternFn recon_add_pattern_4x4;           // one coefficient, exact without one
  IdctFn recon_idct4x4_add;
  IdctFn recon_idct4x4_add_quad;
  AddDcQuadFn recon_add_dc_quad;
  IdctFn recon_idct8x8_add;
  DequantFn dequant4x4_mul;       // coef x scale
  DequantFn dequant4x4_mul_quad;  // the same over four blocks with one 16-entry row
  DequantFn dequant8x8_round2;    // (coef x scale + 2) >> 2
  DcFn dequant_dc4x4_round2;      // luma DC, (h x scale + 2) >> 2
  DcFn dequant_dc4x4_mul;         // luma DC, h x scale
  FillFn fill_signed_level;       // luma DC with one coefficient, no correction
  FillFn fill_signed_level_bias;  // luma DC with one coefficient, negative outputs one up
  DcFn dequant_dc2x2_shift1;      // chroma DC, (f x scale) >> 1
  DcFn dequant_dc2x2_mul;         // chroma DC, f x scale

  static constexpr int kSlotCount = 16;

  // A flat object, or a scaling-matrix object when use_qm; null when the object or its
  // scratch cannot be allocated.
  static hvqCReconstruction* Create(hvqCoefBlock* chroma_table, hvqCoefBlock* luma_table, void* alloc_context,
                                    uint32_t cpu_flags, bool use_qm);
  virtual ~hvqCReconstruction();
  hvqCReconstruction(const hvqCReconstruction&) = delete;
  hvqCReconstruction& operator=(const hvqCReconstruction&) = delete;

  // Six 4x4 lists (Intra Y, Cb, Cr, Inter Y, Cb, Cr; 16 bytes each, raster) and two 8x8 lists
  // (Intra Y, Inter Y; may be null). The flat object ignores them.
  virtual void SetScalingMatrices(hvq::Result* result, const uint8_t* const lists4x4[6],
                                  const uint8_t* const lists8x8[2]);
  // One 4x4 luma block of an intra macroblock.
  virtual void ReconLuma4x4(uint8_t* dst, int dst_stride, const uint8_t* pred, int pred_stride, int blk, int qp);
  // One 8x8-transform block of an intra macroblock.
  virtual void ReconLuma8x8T(uint8_t* dst, int dst_stride, const uint8_t* pred, int pred_stride, int blk8,
                             int qp);
  // One 8x8 area of an intra macroblock (8x8 transform or four 4x4 blocks).
  virtual void ReconLuma8x8Area(uint8_t* dst, int dst_stride, const uint8_t* pred, int pred_stride, int blk8,
                                int qp, int transform8x8);
  // The luma of an Intra 16x16 macroblock.
  virtual void ReconIntra16x16(uint8_t* dst, int dst_stride, const uint8_t* pred, int pred_stride, int qp,
                               int ac_present);
  // The luma of an inter macroblock, per 8x8 area by the coded_block_pattern's luma bits.
  virtual void ReconInterLuma(uint8_t* dst, int dst_stride, const uint8_t* pred, int pred_stride, int qp,
                              int cbp_luma, int transform8x8);
  // One chroma plane: table offset kChromaCb or kChromaCr; flags bit 0 residual present,
  // bit 1 AC present; inter 0 or 1.
  virtual void ReconChroma(uint8_t* dst, int dst_stride, const uint8_t* pred, int pred_stride, int table_offset,
                           int qpc, int flags, int inter);

  // Block operations on the current block.
  virtual void Full8x8(uint8_t* dst, int dst_stride, const uint8_t* pred, int pred_stride, int qp);
  virtual void Full4x4(uint8_t* dst, int dst_stride, const uint8_t* pred, int pred_stride, int qp, int dc_scaled);
  virtual void Full4x4Quad(uint8_t* dst, int dst_stride, const uint8_t* pred, int pred_stride, int qp);
  virtual void Full4x4QuadKeepDc(uint8_t* dst, int dst_stride, const uint8_t* pred, int pred_stride, int qp);
  virtual void DcOnlyQuad(uint8_t* dst, int dst_stride, const uint8_t* pred, int pred_stride);
  virtual void DcOnly4x4(uint8_t* dst, int dst_stride, const uint8_t* pred, int pred_stride, int qp,
                         int dc_scaled);
  virtual void OneCoef4x4(uint8_t* dst, int dst_stride, const uint8_t* pred, int pred_stride, int qp);
  // Inverse luma DC transform with scaling; the results go to the DC positions of the 16 blocks.
  virtual void LumaDc(hvqCoefBlock* dc, int qp);
  // 2x2 chroma DC transform; the results go to the DC positions of the plane's four blocks.
  virtual void ChromaDc(hvqCoefBlock* dc, int qpc);

  // Copies an 8x8 prediction area between two strides (also used by the encoder).
  static void CopyArea8x8(uint8_t* dst, int dst_stride, const uint8_t* pred, int pred_stride);

  void set_current(hvqCoefBlock* b) { current_ = b; }
  hvqCoefBlock* luma_table() const { return luma_; }
  hvqCoefBlock* chroma_table() const { return chroma_; }

 protected:
  hvqCReconstruction() = default;
  hvq::Result Init(hvqCoefBlock* chroma_table, hvqCoefBlock* luma_table, void* alloc_context);
  void InstallPortable();
  // Picks the scale tables of a list before the base logic runs: 4x4 list 0..5, 8x8 list 0..1
  // (-1: keep). The flat object has one set of tables.
  virtual void SelectLists(int list4, int list8) {
    (void)list4;
    (void)list8;
  }
  // The scale row and kernel for a 4x4 block, four 4x4 blocks and an 8x8 block at a QP.
  virtual const int32_t* Table4(int qp, DequantFn* kernel, bool quad) const;
  virtual const int32_t* Table8(int qp, DequantFn* kernel) const;
  // The DC kernel of a QP with the scale it takes and the rounding shift its name carries (0
  // for the multiplications): the one-coefficient shortcuts round the same way.
  virtual DcFn LumaDcKernel(int qp, int* scale, int* shift) const;
  virtual DcFn ChromaDcKernel(int qpc, int* scale, int* shift) const;

  void Block4x4(uint8_t* dst, int ds, const uint8_t* pred, int ps, int qp, int dc_scaled, bool i16_block);
  void Area4x4(uint8_t* dst, int ds, const uint8_t* pred, int ps, hvqCoefBlock* first, int qp, bool dc_scaled);
  void InterArea(uint8_t* dst, int ds, const uint8_t* pred, int ps, int blk8, int qp, int transform8x8);

  void* alloc_context_ = nullptr;
  hvqCoefBlock* luma_ = nullptr;
  hvqCoefBlock* chroma_ = nullptr;
  hvqCoefBlock* current_ = nullptr;
  int16_t* dc_out_ = nullptr;   // 16 s16, 32-byte aligned: output of the DC transforms
  int16_t* scratch_ = nullptr;  // 32 s16, 32-byte aligned
};

// Scaling-matrix reconstruction: dequantisation kernels per QP range and per-list tables built
// by SetScalingMatrices (LevelScale = weight x normAdjust for every QP, in the form of the
// range's kernel, k = QP / 6):
//   4x4 rows: QP <= 23 LevelScale << k (round4), 24..47 LevelScale << (k - 4) (mul),
//             >= 48 LevelScale << (k - 8) (shl4);
//   8x8 rows: QP <= 17 LevelScale << k (round6), 18..35 LevelScale << (k - 3) (round3),
//             >= 36 LevelScale << (k - 6) (mul).
// The DC kernels take entry 0 of the 4x4 row, or that entry brought to the form of the
// range's kernel.
class hvqCReconstructionQm : public hvqCReconstruction {
 public:
  // The second kernel table, in order; the copies hold the base table's final choice.
  DequantFn dequant4x4_qm_round4;       // QP <= 23: (coef x scale + 8) >> 4
  DequantFn dequant4x4_mul_copy;        // 24..47: the base table's dequant4x4_mul
  DequantFn dequant4x4_qm_shl4;         // >= 48: (coef x scale) << 4
  DequantFn dequant4x4_qm_round4_quad;  // the same three over four 4x4 blocks
  DequantFn dequant4x4_mul_quad_copy;
  DequantFn dequant4x4_qm_shl4_quad;
  DequantFn dequant8x8_qm_round6;  // QP <= 17: (coef x scale + 32) >> 6
  DequantFn dequant8x8_qm_round3;  // 18..35: (coef x scale + 4) >> 3
  DequantFn dequant8x8_qm_mul;     // >= 36: coef x scale
  DcFn dequant_dc4x4_round6;       // luma DC, QP <= 23: (h x scale + 32) >> 6
  DcFn dequant_dc4x4_round2_copy;  // 24..35
  DcFn dequant_dc4x4_mul_copy;     // >= 36
  DcFn dequant_dc2x2_shift5;       // chroma DC, QPc <= 23: (f x scale) >> 5
  DcFn dequant_dc2x2_shift1_copy;  // 24..29
  DcFn dequant_dc2x2_mul_copy;     // >= 30

  static constexpr int kRangeSlotCount = 15;

  ~hvqCReconstructionQm() override;
  void SetScalingMatrices(hvq::Result* result, const uint8_t* const lists4x4[6],
                          const uint8_t* const lists8x8[2]) override;

 protected:
  friend class hvqCReconstruction;
  hvqCReconstructionQm() = default;
  void InstallRangeKernels();
  void SelectLists(int list4, int list8) override;
  const int32_t* Table4(int qp, DequantFn* kernel, bool quad) const override;
  const int32_t* Table8(int qp, DequantFn* kernel) const override;
  DcFn LumaDcKernel(int qp, int* scale, int* shift) const override;
  DcFn ChromaDcKernel(int qpc, int* scale, int* shift) const override;

  int32_t* tables4_ = nullptr;  // 6 lists x 52 QPs x 16
  int32_t* tables8_ = nullptr;  // 2 lists x 52 QPs x 64
  const int32_t* cur4_ = nullptr;
  const int32_t* cur8_ = nullptr;
  uint8_t last_lists_[6 * 16 + 2 * 64] = {};  // the lists the tables were built from
};

// The one-coefficient patterns of a 4x4 block at each raster position (signs 0 or -1, shifts
// 0..2, and per value & 3 the bias row that makes the pattern exact, null where none is needed),
// and of the luma DC block (signs, the bias row 512 bytes after them: 1 where the sign is
// negative).
struct hvqOneCoefPatterns {
  alignas(32) int16_t signs[16][16];
  alignas(32) int16_t shifts[16][16];
  alignas(32) int16_t bias[16][4][16];
  bool needs_bias[16][4];
};
struct hvqDcPatterns {
  alignas(32) int16_t signs[16][16];
  alignas(32) int16_t bias[16][16];  // signs[p] + 256 is bias[p]
};
const hvqOneCoefPatterns& OneCoefPatterns();
const hvqDcPatterns& DcPatterns();

// The plain routines of the tables, by name (their optimised twins in x86/reconstruction_x86.h).
// The dequantisation and DC routines saturate their results to 16 bits, so hostile levels
// cannot overflow the transforms.
void recon_add_dc_4x4_c(uint8_t* dst, int dst_stride, const uint8_t* pred, int pred_stride, int dc);
void recon_add_pattern_bias_4x4_c(uint8_t* dst, int dst_stride, const uint8_t* pred, int pred_stride,
                                  const int16_t* signs, const int16_t* shifts, int value, const int16_t* bias);
void recon_add_pattern_4x4_c(uint8_t* dst, int dst_stride, const uint8_t* pred, int pred_stride,
                             const int16_t* signs, const int16_t* shifts, int value);
void recon_idct4x4_add_c(uint8_t* dst, int dst_stride, const uint8_t* pred, int pred_stride, const int16_t* coefs);
void recon_idct4x4_add_quad_c(uint8_t* dst, int dst_stride, const uint8_t* pred, int pred_stride,
                              const int16_t* coefs);
void recon_add_dc_quad_c(uint8_t* dst, int dst_stride, const uint8_t* pred, int pred_stride, const int32_t* dc4);
void recon_idct8x8_add_c(uint8_t* dst, int dst_stride, const uint8_t* pred, int pred_stride, const int16_t* coefs);
void dequant4x4_mul_c(int16_t* coefs, const int32_t* scale);
void dequant4x4_mul_quad_c(int16_t* coefs, const int32_t* scale);
void dequant8x8_round2_c(int16_t* coefs, const int32_t* scale);
void dequant_dc4x4_round2_c(int16_t* out, const int16_t* in, int scale);
void dequant_dc4x4_mul_c(int16_t* out, const int16_t* in, int scale);
void fill_signed_level_c(int16_t* out, const int16_t* signs, int level);
void fill_signed_level_bias_c(int16_t* out, const int16_t* signs, int level);
void dequant_dc2x2_shift1_c(int16_t* out, const int16_t* in, int scale);
void dequant_dc2x2_mul_c(int16_t* out, const int16_t* in, int scale);
void dequant4x4_qm_round4_c(int16_t* coefs, const int32_t* scale);
void dequant4x4_qm_shl4_c(int16_t* coefs, const int32_t* scale);
void dequant4x4_qm_round4_quad_c(int16_t* coefs, const int32_t* scale);
void dequant4x4_qm_shl4_quad_c(int16_t* coefs, const int32_t* scale);
void dequant8x8_qm_round6_c(int16_t* coefs, const int32_t* scale);
void dequant8x8_qm_round3_c(int16_t* coefs, const int32_t* scale);
void dequant8x8_qm_mul_c(int16_t* coefs, const int32_t* scale);
void dequant_dc4x4_round6_c(int16_t* out, const int16_t* in, int scale);
void dequant_dc2x2_shift5_c(int16_t* out, const int16_t* in, int scale);

}  // namespace ns_avc
