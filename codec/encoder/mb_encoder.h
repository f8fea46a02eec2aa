// The macroblock encoder: turns the decision made for one macroblock into bits (through the
// syntax and residual writers of the slice's entropy coder) and reconstructed samples (through
// codec V's reconstruction objects), and keeps the per-macroblock planes that later macroblocks,
// deblocking and later pictures read. hvqCScMbEncoder adds the screen-content static-content
// flag of every macroblock.
//
// Per macroblock the slice data loop runs InitMbContext, the handler of the slice type
// (EncodeMb), FinishMb and, after its own bookkeeping, AdvanceMb.
#pragma once

#include <cstdint>

#include "codec/api/result.h"
#include "codec/avc/reconstruction.h"
#include "codec/encoder/mb_context.h"
#include "codec/encoder/mb_syntax.h"
#include "codec/encoder/residual_writer.h"
#include "codec/encoder/text_writer.h"
#include "codec/encoder/trans_quant.h"

namespace ns_avc {

// One reconstructed reference picture as the macroblock layer sees it.
struct hvqEncRefPlanes {
  const uint8_t* y = nullptr;
  const uint8_t* u = nullptr;
  const uint8_t* v = nullptr;
  int32_t luma_stride = 0;
  int32_t chroma_stride = 0;
  // Screen content: the picture's static-content flags, one byte per macroblock.
  const uint8_t* static_flags = nullptr;
  // The reference's class (0: a plain short-term reference) and its source picture (the
  // background path copies from it; null: not kept).
  uint8_t ref_class = 0;
  const uint8_t* source_y = nullptr;
  const uint8_t* source_u = nullptr;
  const uint8_t* source_v = nullptr;
  // Explicit weighted prediction of this reference's luma: y then holds the weighted plane,
  // which motion search reads; the prediction the bitstream describes is the plain plane
  // interpolated first and weighted after, as the decoder computes it.
  uint8_t luma_weighted = 0;
  const uint8_t* plain_y = nullptr;
  int32_t plain_stride = 0;
  int32_t luma_weight = 0, luma_offset = 0, luma_log2_denom = 0;
};

// The facts of the picture being coded that the macroblock encoder and mode decision read.
struct hvqEncFrameRecord {
  uint32_t decimate = 0;        // decimation of inter residuals ("NZ")
  uint32_t text_mb = 0;         // screen content: mode decision may choose text macroblocks
  // Screen content: the CABAC text bin before every intra mb_type. The decoder takes it from
  // the sequence parameter set, so it is the layer's setting for every picture.
  uint32_t text_bin = 0;
  uint32_t scaling_matrix = 0;  // the PPS carries the encoder's scaling matrices
  int8_t chroma_qp_offset = 0;
  // Screen content: the picture's static-content flag plane (one byte per macroblock).
  uint8_t* static_flags = nullptr;
  // Reference list 0.
  const hvqEncRefPlanes* refs = nullptr;
  int32_t ref_count = 0;
};

class hvqCMbEncoder;

// What the macroblock encoder asks of mode decision: the searching decision implements it, and
// the tests' scripted decision stands in where a picture must be coded exactly as written.
class hvqIEncModeDecision {
 public:
  virtual ~hvqIEncModeDecision() = default;
  // Decides the current macroblock for slice type 0 (P) or 2 (I): leaves the type, modes,
  // vectors, reference indices and predictions in the context and planes (Intra 4x4 luma coded
  // and reconstructed block by block).
  virtual hvq::Result Decide(int slice_type) = 0;
  virtual void SetFrame(const hvqEncFrameRecord* frame) = 0;
  // 1 when the coded P_L0_16x16 macroblock is a P_Skip in disguise.
  virtual int CanConvertToSkip() = 0;
};

// Makes the mode decision of a macroblock encoder (called by Init, after the encoder's other
// components exist). Null with *result set on failure.
using hvqEncModeDecisionFactory = hvqIEncModeDecision* (*)(hvqCMbEncoder* encoder,
                                                           hvq::Result* result);

// The raster coefficient tables the reconstruction objects read, with their storage.
struct alignas(32) hvqEncReconCoefs {
  int16_t luma[17][16];
  int16_t chroma[10][16];
  hvqCoefBlock luma_table[17];
  hvqCoefBlock chroma_table[10];
};

class hvqCMbEncoder {
 public:
  using SliceHandler = hvq::Result (hvqCMbEncoder::*)();

  // A screen-content encoder when mode is 1, else the plain one; Init runs before it returns.
  // Null with *result the failure's kind (object-allocation when nothing more specific).
  static hvqCMbEncoder* Create(void* alloc_context, int mode, uint32_t cpu_flags,
                               hvqEncMbContext* context, hvq::Result* result);
  // The factory Init uses for mode decision (the searching decision unless replaced); null:
  // Init fails with the not-initialised kind.
  static void SetModeDecisionFactory(hvqEncModeDecisionFactory factory);
  static hvqEncModeDecisionFactory ModeDecisionFactory();

  // Slots, in order.
  virtual ~hvqCMbEncoder();
  virtual hvq::Result SetFrame(const hvqEncFrameRecord* frame);
  virtual hvq::Result StartSlice(int init_table, int qp);
  virtual void SelectEntropyCoder(int cabac);
  virtual hvq::Result Init();
  virtual void Release();
  virtual hvq::Result FinishMb();
  virtual hvq::Result EncodeIntraMb();

  hvqCMbEncoder(const hvqCMbEncoder&) = delete;
  hvqCMbEncoder& operator=(const hvqCMbEncoder&) = delete;

  // Line buffers for a picture width in samples; buffer-allocation kind with none left.
  hvq::Result AllocLineBuffers(int width);
  void FreeLineBuffers();
  // The slice's bitstream, for both syntax writers.
  void SetBitstream(hvqCEncBitstream* bs);
  void BindMbPlanes(hvqEncMbPlanes* planes, int mb_addr, int width_mbs);
  void InitMbContext();
  // The handler of the slice type (0 P, 2 I); other types write nothing.
  hvq::Result EncodeMb(int slice_type);
  hvq::Result EncodeISlice();
  hvq::Result EncodePSlice();
  hvq::Result EncodeInterMb();
  void AdvanceMb();
  hvq::Result WriteSkipRun();

  // The quantised coefficients of the residual buffers handed to the reconstruction tables in
  // raster order: one Intra 4x4 block (block order), the inter luma (4x4 or 8x8 transform), the
  // Intra 16x16 luma (DC and AC), one chroma plane (DC and AC).
  void RasterLuma4x4(int block);
  void RasterInterLuma(int transform8x8);
  void RasterIntra16x16();
  void RasterChroma(int plane);

  hvqCEncTransQuant* trans_quant() const { return transQuant; }
  hvqCReconstruction* reconstruction() const { return recon; }
  hvqEncMbContext* context() const { return mbContext; }
  hvqEncMbCursor* cursor() const { return mbCursor; }
  hvqIEncMBSyntax* syntax() const { return syntaxWriter; }
  hvqIEncModeDecision* mode_decision() const { return modeDecision; }
  const hvqEncFrameRecord* frame() const { return frameRecord; }
  uint32_t cpu_flags() const { return cpuFlags; }
  void* alloc_context() const { return allocContext; }
  int screen_content() const { return screenContent; }
  int cabac() const { return static_cast<int>(isCabac); }
  // Storage behind the cursor's totalCoeff entry before the first BindMbPlanes.
  hvqEncResidual* residual() const { return coeffs; }

  // Fields (in order).
  SliceHandler sliceHandlers[3] = {};
  void* allocContext = nullptr;
  uint32_t cpuFlags = 0;
  const hvqEncFrameRecord* frameRecord = nullptr;
  int32_t screenContent = 0;
  hvqIEncModeDecision* modeDecision = nullptr;
  hvqCReconstruction* recon = nullptr;
  hvqCEncTransQuant* transQuant = nullptr;
  hvqEncMbContext* mbContext = nullptr;
  hvqCResidualWriter* residualWriter = nullptr;
  uint32_t isCabac = 0;
  hvqIEncMBSyntax* syntaxWriter = nullptr;
  hvqCEncBitstream* bitstream = nullptr;
  hvqCReconstruction* reconFlat = nullptr;
  hvqCReconstruction* reconQm = nullptr;
  hvqCAVLCEncMBSyntax* cavlcSyntax = nullptr;
  hvqCABACEncMBSyntax* cabacSyntax = nullptr;
  hvqCResidualWriter* cavlcResidual = nullptr;
  hvqCResidualWriter* cabacResidual = nullptr;
  hvqEncMbCursor* mbCursor = nullptr;
  uint16_t widthMbs = 0;
  int32_t sliceType = 0;
  uint8_t intraOffset = 0;
  hvqEncResidual* coeffs = nullptr;
  hvqEncReconCoefs* reconCoefs = nullptr;
  uint8_t* lineLuma = nullptr;
  uint8_t* lineCb = nullptr;
  uint8_t* lineCr = nullptr;
  uint32_t* lineCounts = nullptr;
  int32_t lineWidth = 0;
  uint32_t isISlice = 0;
  // Count storage the quantisers write to before the first BindMbPlanes.
  uint8_t spareCounts[24] = {};

 protected:
  hvqCMbEncoder() = default;
  // Allocations of Create (cursor and coefficient buffers).
  hvq::Result Allocate();
  hvq::Result EncodeSkip();
  hvq::Result EncodePcm();
  hvq::Result WriteMbPred();
  hvq::Result WriteSubMbPred();
  // mb_qp_delta and the residual of a macroblock with a coded cbp (step 8 of the inter path).
  hvq::Result WriteQpAndResidual();
  void KeepPreviousQp();
  void ClearCountRows(uint8_t value);
  void CopyMvd();
  void ReconstructInter();
  void ReconstructChroma(int intra);
  hvq::Result ChromaResidual(int intra);
  uint8_t ChromaQp(int qp) const;
};

class hvqCEncTextQuantRecon;

// The screen-content macroblock encoder: text macroblocks (quantised from the source, coded by
// the text writer of the slice's entropy coder), the text bin of the CABAC writer and the
// static-content flag of every macroblock.
class hvqCScMbEncoder : public hvqCMbEncoder {
 public:
  ~hvqCScMbEncoder() override;
  hvq::Result SetFrame(const hvqEncFrameRecord* frame) override;
  hvq::Result StartSlice(int init_table, int qp) override;
  void SelectEntropyCoder(int cabac) override;
  hvq::Result Init() override;
  void Release() override;
  hvq::Result FinishMb() override;
  hvq::Result EncodeIntraMb() override;

  // The static-content flag of the finished macroblock (step 6 of FinishMb).
  uint8_t StaticFlag() const;
  // The record the next text macroblock fills; mode decision puts the content detector's
  // measures into its luma plane.
  TextMbRecord* current_text() const { return textCurrent; }
  hvqCEncTextWriter* text_writer() const { return textWriter; }

  hvqCEncTextQuantRecon* textQuant = nullptr;
  hvqCEncTextWriter* textWriter = nullptr;
  hvqCEncTextWriterCavlc* textCavlc = nullptr;
  hvqCEncTextWriterCabac* textCabac = nullptr;
  TextMbRecord* textCurrent = nullptr;
  TextMbRecord* textPrevious = nullptr;

 protected:
  friend class hvqCMbEncoder;
  hvqCScMbEncoder() = default;
  hvq::Result EncodeTextMb();
};

}  // namespace ns_avc
