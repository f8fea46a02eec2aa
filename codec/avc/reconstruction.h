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

  using AddDcFn = void (*)(uint8_t* dst, int dst_stride, const uint8_t* pred, int pred_stride, int v);
  // The only non-zero coefficient at raster position pos, already scaled.
  using OneCoefFn = void (*)(uint8_t* dst, int dst_stride, const uint8_t* pred, int pred_stride, int pos,
                             int value);
  using IdctFn = void (*)(uint8_t* dst, int dst_stride, const uint8_t* pred, int pred_stride,
                          const int16_t* coefs);
  using AddDcQuadFn = void (*)(uint8_t* dst, int dst_stride, const uint8_t* pred, int pred_stride,
                               const int32_t* v);
  // Scales coefficients in place with a 16-entry (or 64-entry) row of a scale table.
  using ScaleFn = void (*)(int16_t* coefs, const int32_t* table);
  // Inverse DC transforms of the transformed values f, saturated to 16 bits: luma
  // (f x scale + 2^(shift - 1)) >> shift, chroma (f x scale) >> shift.
  using DcFn = void (*)(int16_t* out, const int16_t* in, int scale, int shift);

  // Per-block paths chosen by indexing: 0 DC only, 1 one coefficient, 2 full.
  using BlockPathFn = void (*)(hvqCReconstruction* self, uint8_t* dst, int dst_stride, const uint8_t* pred,
                               int pred_stride, int qp, int dc_scaled);
  BlockPathFn block_path[3];

  // The kernel slots, in table order.
  AddDcFn AddDc4x4;
  OneCoefFn AddOneCoefA;
  OneCoefFn AddOneCoefB;
  IdctFn Idct4x4Add;
  IdctFn Idct4x4AddQuad;
  AddDcQuadFn AddDcQuad;
  IdctFn Idct8x8Add;
  ScaleFn Scale4x4;
  ScaleFn Scale4x4Quad;
  ScaleFn Scale8x8;
  DcFn LumaDcLowQp;
  DcFn LumaDcHighQp;
  DcFn LumaDcOneCoefA;
  DcFn LumaDcOneCoefB;
  DcFn ChromaDcLowQp;
  DcFn ChromaDcHighQp;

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
  // The scale row and kernel for a 4x4 block, four 4x4 blocks, an 8x8 block and the DCs at a QP.
  virtual const int32_t* Table4(int qp, ScaleFn* kernel, bool quad) const;
  virtual const int32_t* Table8(int qp, ScaleFn* kernel) const;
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

// Scaling-matrix reconstruction: scale kernels per QP range and per-list tables built by
// SetScalingMatrices (LevelScale = weight x normAdjust for every QP; rows below QP 24 hold
// LevelScale << (QP / 6) for the rounding kernels, rows from 24 on LevelScale << (QP / 6 - 4)
// for the plain multiplication of the flat kernels).
class hvqCReconstructionQm : public hvqCReconstruction {
 public:
  // Range kernels, in order.
  ScaleFn Scale4x4Low;       // QP <= 23
  ScaleFn Scale4x4High;      // QP >= 48
  ScaleFn Scale4x4QuadLow;   // QP <= 23
  ScaleFn Scale4x4QuadHigh;  // QP >= 48
  ScaleFn Scale8x8Low;       // QP <= 17
  ScaleFn Scale8x8Mid;       // 18..35
  ScaleFn Scale8x8High;      // >= 36
  DcFn LumaDcLow;            // QP <= 23
  DcFn ChromaDcLow;          // QPc <= 23

  static constexpr int kRangeSlotCount = 9;

  ~hvqCReconstructionQm() override;
  void SetScalingMatrices(hvq::Result* result, const uint8_t* const lists4x4[6],
                          const uint8_t* const lists8x8[2]) override;

 protected:
  friend class hvqCReconstruction;
  hvqCReconstructionQm() = default;
  void InstallRangeKernels();
  void SelectLists(int list4, int list8) override;
  const int32_t* Table4(int qp, ScaleFn* kernel, bool quad) const override;
  const int32_t* Table8(int qp, ScaleFn* kernel) const override;
  DcFn LumaDcKernel(int qp, int* scale, int* shift) const override;
  DcFn ChromaDcKernel(int qpc, int* scale, int* shift) const override;

  int32_t* tables4_ = nullptr;  // 6 lists x 52 QPs x 16
  int32_t* tables8_ = nullptr;  // 2 lists x 52 QPs x 64
  const int32_t* cur4_ = nullptr;
  const int32_t* cur8_ = nullptr;
  uint8_t last_lists_[6 * 16 + 2 * 64] = {};  // the lists the tables were built from
};

// The plain routines of the tables, by name (their optimised twins in x86/reconstruction_x86.h).
// The two one-coefficient slots share their plain routine's body; the DC transforms round by
// the shift of their name (the base table's slots 2 and 1, the scaling-matrix object's low-QP
// slots 6 and 5); the scaling-matrix object's three 8x8 ranges share dequant8x8_qm_round6_c,
// their tables being scaled for it.
void recon_add_dc_4x4_c(uint8_t* dst, int dst_stride, const uint8_t* pred, int pred_stride, int v);
void recon_add_pattern_bias_4x4_c(uint8_t* dst, int dst_stride, const uint8_t* pred, int pred_stride, int pos,
                                  int value);
void recon_add_pattern_4x4_c(uint8_t* dst, int dst_stride, const uint8_t* pred, int pred_stride, int pos, int value);
void recon_idct4x4_add_c(uint8_t* dst, int dst_stride, const uint8_t* pred, int pred_stride, const int16_t* coefs);
void recon_idct4x4_add_quad_c(uint8_t* dst, int dst_stride, const uint8_t* pred, int pred_stride,
                              const int16_t* coefs);
void recon_add_dc_quad_c(uint8_t* dst, int dst_stride, const uint8_t* pred, int pred_stride, const int32_t* v);
void recon_idct8x8_add_c(uint8_t* dst, int dst_stride, const uint8_t* pred, int pred_stride, const int16_t* coefs);
void dequant4x4_mul_c(int16_t* coefs, const int32_t* table);
void dequant4x4_mul_quad_c(int16_t* coefs, const int32_t* table);
void dequant8x8_round2_c(int16_t* coefs, const int32_t* table);
void dequant4x4_qm_round4_c(int16_t* coefs, const int32_t* table);
void dequant4x4_qm_round4_quad_c(int16_t* coefs, const int32_t* table);
void dequant8x8_qm_round6_c(int16_t* coefs, const int32_t* table);
void dequant_dc4x4_round2_c(int16_t* out, const int16_t* in, int scale, int shift);
void dequant_dc4x4_round6_c(int16_t* out, const int16_t* in, int scale, int shift);
void dequant_dc2x2_shift1_c(int16_t* out, const int16_t* in, int scale, int shift);
void dequant_dc2x2_shift5_c(int16_t* out, const int16_t* in, int scale, int shift);

}  // namespace ns_avc
