// The CABAC macroblock-layer syntax reader and residual parser (H.264 clause 9.3 for frame
// macroblocks of I and P slices, 4:2:0, with the 8x8 transform), and the screen-content reader
// with its text-macroblock bin and raw engine access.
//
// The reader keeps the neighbour facts it needs in the macroblock planes the cursor points at:
// mb_type, chroma_mode, cbp (bits 0..3 luma per 8x8 quadrant, bits 4..5 the chroma value; an
// I_PCM macroblock holds 0x2F), ref_idx, mvd and cbf. The cbf word holds the coded_block_flag
// of every block of the macroblock (kCbf* below) and, in bit 31, transform_size_8x8_flag. The
// macroblock decoder fills mb_type, chroma_mode, cbp, ref_idx and mvd as it goes; the residual
// reader sets the cbf bits itself.
//
// Values a hostile stream can stretch without bound (unary prefixes of ref_idx, mb_qp_delta,
// mvd and level suffixes) are capped; a cap that is hit marks the reader failed and moves the
// slice's bit reader past its end, so the slice loop refuses the slice as an overrun.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "codec/avc/cabac.h"
#include "codec/avc/mb_syntax.h"

namespace ns_avc {

// Kind of a CABAC binarization that runs beyond every legal value.
constexpr uint32_t kKindCabacCode = 209;  // 0xFF2F

// ctxBlockCat values of ReadResidualBlock.
enum CabacBlockCat : int {
  kCatLumaDc = 0,    // index unused
  kCatLumaAc = 1,    // index: 4x4 block in raster order (4 * y + x)
  kCatLuma4x4 = 2,   // index: as kCatLumaAc
  kCatChromaDc = 3,  // index: 0 Cb, 1 Cr
  kCatChromaAc = 4,  // index: 4 * component + raster 2x2 position
  kCatLuma8x8 = 5,   // index: 8x8 quadrant
};

// Bits of the cbf plane word.
enum CbfBit : uint32_t {
  kCbfLumaDc = 1u << 16,
  kCbfChromaDc = 1u << 17,  // Cb; Cr is the next bit
  kCbfChromaAc = 1u << 19,  // Cb 0..3 then Cr 0..3
  kCbfTransform8x8 = 1u << 31,
};

// The mb_flags argument of ReadResidualBlock.
enum ResidualMbFlag : uint32_t { kResidualIntraMb = 1 };

constexpr int kCabacContexts = 460;

// The cbf words of the left and top macroblocks as the coded_block_flag contexts of the
// macroblock being read see them: an unavailable neighbour counts every block coded for an
// intra macroblock and none for an inter one, an I_PCM neighbour every block coded.
struct hvqCbfNeighbours {
  uint32_t left = 0;
  uint32_t top = 0;
};

class hvqCABACDecMBSyntax : public hvqIDecMBSyntax, public hvqCommonDecMBSyntax {
 public:
  // Creation as the macroblock decoder does it; null with *result set when out of memory.
  static hvqCABACDecMBSyntax* Create(hvq::Result* result, hvqMbContext* context,
                                     hvqMbInfoCursor** cursor_holder, bool screen_content);
  hvqCABACDecMBSyntax(hvqMbContext* context, hvqMbInfoCursor** cursor_holder);

  uint32_t ReadMbType(int is_intra_slice) override;
  uint32_t ReadCbp() override;
  int32_t ReadQpDelta() override;
  uint32_t ReadTransform8x8Flag() override;
  uint32_t ReadPrevIntraPredFlag() override { return Bin(68); }
  uint32_t ReadRemIntraPredMode() override;
  uint32_t ReadIntraChromaPredMode() override;
  uint32_t ReadRefIdx(int largest, int part8x8) override;
  void ReadMvd(int blk4x4, hvqMv* out) override;
  void ReadSubMbTypes(uint8_t* out4) override;
  hvq::Result ReadResidual4x4Cavlc(hvqResidualBlock*, int, int) override { return 0; }
  hvq::Result ReadChromaDcCavlc(hvqResidualBlock*) override { return 0; }
  hvq::Result ReadResidualBlock(hvqResidualBlock* block, int cat, int index,
                                uint32_t mb_flags) override;
  // The residual block of one category with the neighbours' cbf words of the macroblock taken
  // once (the residual parser's road; ReadResidualBlock takes them per block).
  template <int Cat>
  hvq::Result ReadCategoryBlock(hvqResidualBlock* block, int index, const hvqCbfNeighbours& nb);
  // The same with the coefficients at their raster positions (an AC block's first position
  // stays empty): the residual steps' road. Into a parser's block (last is still the scan
  // position) or straight into a reconstruction table entry (the count and the raster position
  // of the last coefficient; a chroma DC entry holds 4 coefficients).
  template <int Cat, class Dest>
  hvq::Result ReadRasterBlock(Dest* block, int index, const hvqCbfNeighbours& nb);
  // The same against the macroblock's cbf word held by the caller (*own: the steps keep it in a
  // register over a macroblock and store it once).
  template <int Cat, class Dest>
  hvq::Result ReadStepBlock(Dest* block, int index, const hvqCbfNeighbours& nb, uint32_t* own);
  // The same with the coded_block_flag decoded on an engine the caller holds in a local over a
  // whole step (taken from engine() and handed back there, so the flags of uncoded blocks never
  // touch memory); a coded block is read on the BMI2 road when kBmi2, else on the plain one.
  template <int Cat, bool kBmi2, class Dest>
  hvq::Result ReadStepBlockOn(hvqCabacEngine& e, Dest* block, int index, const hvqCbfNeighbours& nb,
                              uint32_t* own);
  hvqCabacEngine& engine() { return engine_; }
  hvqCbfNeighbours CbfNeighbours(uint32_t mb_flags) const;
  void InitSlice(int table_set, int slice_qp) override;
  // Once a macroblock (the slice loops call them on this class, so they are inline here).
  inline uint32_t ReadSkipFlag() final;
  int IsCabac() const override { return 1; }
  int EndOfSlice() final { return static_cast<int>(engine_.DecodeTerminate()); }

  // Raw access of the screen-content reader (0 and nothing in this class).
  virtual uint32_t ReadBypassBit() { return 0; }
  virtual uint32_t ReadBin(uint8_t*) { return 0; }
  virtual uint32_t ReadBypassBits(int) { return 0; }
  virtual int32_t ReadBypassSe() { return 0; }
  virtual void SetTextEnabled(int) {}
  // The intra mb_type: offset of the first bin and of the bins for the luma flag, the chroma
  // flag, the chroma value and the two prediction-mode bins.
  virtual uint32_t ReadIntraMbType(const int* contexts);

  // A macroblock that carried no mb_qp_delta (a text macroblock): the next one's mb_qp_delta
  // context sees a zero delta.
  void ClearQpDeltaContext() { prev_qp_delta_nonzero_ = false; }
  // Restarts the engine behind I_PCM samples (contexts untouched); the reader must stand at
  // the first byte after the samples.
  void RestartEngine() { engine_.Start(reader); }
  // True once a capped binarization ran out (the slice reader has been moved past its end).
  bool failed() const { return failed_; }
  // True once the engine used bits past the slice data (the reader itself runs ahead of it).
  bool Overrun() const { return engine_.Overrun(); }
  const uint8_t* contexts() const { return contexts_; }
  // True when coded blocks take the BMI2 road.
  bool bmi2_road() const { return bmi2_; }

 protected:
  uint32_t Bin(int ctx) { return engine_.DecodeDecision(&contexts_[ctx]); }
  void Fail();
  // A block whose coded_block_flag is set (or an 8x8 block, which has none), in scan or raster
  // order. Raster blocks take the second road when the processor has BMI2 and LZCNT and the
  // feature word reaches AVX2 when the reader is made: the same body compiled with the shifts
  // that leave the flags alone.
  template <int Cat, bool Raster = false, class Dest = hvqResidualBlock>
  hvq::Result ReadCodedBlock(Dest* block);
  template <int Cat, class Dest>
  hvq::Result ReadCodedBlockBmi2(Dest* block);
  template <int Cat, bool Raster, class Dest>
  hvq::Result CodedBlock(hvqCabacEngine& e, Dest* block);
  // The coded_block_flag of a block against the cbf word *own; false when it is clear (the
  // block is cleared then).
  template <int Cat, class Dest>
  bool BlockCoded(hvqCabacEngine& e, Dest* block, int index, const hvqCbfNeighbours& nb, uint32_t* own);
  hvqMbInfoCursor& cur() const { return **cursor_holder_; }
  // Availability of the left and top macroblocks.
  bool HasLeft() const { return (context_->neighbour_avail & kLeft) != 0; }
  bool HasTop() const { return (context_->neighbour_avail & kTop) != 0; }
  int Width() const { return context_->mb_width; }

  hvqCabacEngine engine_;
  uint8_t contexts_[kCabacContexts] = {};
  hvqMbContext* context_;
  hvqMbInfoCursor** cursor_holder_;
  bool not_pcm_ = true;
  bool prev_qp_delta_nonzero_ = false;
  bool failed_ = false;
  bool bmi2_ = false;  // the block reader's road, fixed when the reader is made
};

// Inline: each residual step takes the neighbours once before its block loop.
inline hvqCbfNeighbours hvqCABACDecMBSyntax::CbfNeighbours(uint32_t mb_flags) const {
  const hvqMbInfoCursor& c = cur();
  const uint32_t absent = (mb_flags & kResidualIntraMb) != 0 ? ~0u : 0u;
  const int w = Width();
  hvqCbfNeighbours nb;
  nb.left = !HasLeft() ? absent : (c.mb_type[-1] == MB_I_PCM ? ~0u : c.cbf[-1]);
  nb.top = !HasTop() ? absent : (c.mb_type[-w] == MB_I_PCM ? ~0u : c.cbf[-w]);
  return nb;
}

// mb_skip_flag: its context counts the left and top neighbours that are there and not skipped.
inline uint32_t hvqCABACDecMBSyntax::ReadSkipFlag() {
  const hvqMbInfoCursor& c = cur();
  const uint32_t avail = context_->neighbour_avail;
  int inc = 0;
  if ((avail & kLeft) && c.mb_type[-1] != MB_P_SKIP) ++inc;
  if ((avail & kTop) && c.mb_type[-Width()] != MB_P_SKIP) ++inc;
  const uint32_t skip = Bin(11 + inc);
  if (skip) prev_qp_delta_nonzero_ = false;
  return skip;
}

class hvqScCABACDecMBSyntax : public hvqCABACDecMBSyntax {
 public:
  using hvqCABACDecMBSyntax::hvqCABACDecMBSyntax;
  uint32_t ReadBypassBit() override { return engine_.DecodeBypass(); }
  uint32_t ReadBin(uint8_t* context) override { return engine_.DecodeDecision(context); }
  uint32_t ReadBypassBits(int n) override;
  int32_t ReadBypassSe() override;
  void SetTextEnabled(int enabled) override { text_enabled_ = enabled; }
  uint32_t ReadIntraMbType(const int* contexts) override;
  void InitSlice(int table_set, int slice_qp) override;
  const uint8_t* text_contexts() const { return text_contexts_; }

 private:
  uint8_t text_contexts_[3] = {68, 9, 89};
  int32_t text_enabled_ = 1;
};

class hvqCResidualCABACParser : public hvqCResidualParser {
 public:
  hvqCResidualCABACParser(hvqMbContext* context, hvqMbInfoCursor** cursor_holder,
                          hvqIDecMBSyntax* syntax, hvqMbCoefficients* coefficients)
      : hvqCResidualParser(context, cursor_holder, syntax, coefficients),
        cabac_(dynamic_cast<hvqCABACDecMBSyntax*>(syntax)) {}
  hvq::Result ParseIntra16x16(const hvqResidualState& s) override;
  hvq::Result ParseLuma(const hvqResidualState& s) override;
  hvq::Result ParseChroma(const hvqResidualState& s) override;
  // kResidualIntraMb when the macroblock being read is intra.
  void set_mb_flags(uint32_t flags) { mb_flags_ = flags; }

  // The reconstruction's coefficient tables (luma and chroma, as hvqCReconstruction takes
  // them), as the CAVLC parser takes them: once set, the steps write the blocks there (raster
  // coefficients, counts and last raster positions) instead of into the parser's own blocks,
  // which they then leave as they are. Null for the parser's own blocks.
  void set_tables(hvqCoefBlock* luma_table, hvqCoefBlock* chroma_table) {
    luma_table_ = luma_table;
    chroma_table_ = chroma_table;
  }
  bool writes_tables() const { return luma_table_ != nullptr; }

 private:
  // Runs a step body on the road the reader and the tables allow: any reader through the
  // interface, the CABAC reader's own engine for the parser's blocks, or for the tables its
  // engine held over the step, compiled on the reader's road.
  template <class Steps>
  hvq::Result Run(Steps&& steps);
  // The steps' bodies on the parser's own blocks or on the tables, each block read by rd
  // against the macroblock's cbf word *own.
  template <bool kTables, class Blocks>
  hvq::Result Intra16x16Steps(const hvqResidualState& s, Blocks& rd, uint32_t* own);
  template <bool kTables, class Blocks>
  hvq::Result LumaSteps(const hvqResidualState& s, Blocks& rd, uint32_t* own);
  template <bool kTables, class Blocks>
  hvq::Result ChromaSteps(const hvqResidualState& s, Blocks& rd, uint32_t* own);
  hvqCbfNeighbours Neighbours(uint32_t flags) const {
    return cabac_ != nullptr ? cabac_->CbfNeighbours(flags) : hvqCbfNeighbours{};
  }

  hvqCABACDecMBSyntax* cabac_;  // null when the reader is not this class's
  uint32_t mb_flags_ = 0;
  hvqCoefBlock* luma_table_ = nullptr;
  hvqCoefBlock* chroma_table_ = nullptr;
};

// ctxIdxInc of significant_coeff_flag and last_significant_coeff_flag of frame-coded 8x8 blocks
// by scan position, shared by the decoder's reader and the encoder's writer.
extern const uint8_t kCabacSig8x8Inc[63];
extern const uint8_t kCabacLast8x8Inc[63];

// ctxIdxInc of ref_idx's first bin from the left and top 8x8 partitions (q: the 8x8 quadrant),
// shared by the decoder's reader and the encoder's writer: a skipped neighbour counts as 0.
inline int CabacRefIdxInc(const hvqMbInfoCursor& c, int q, int width, bool has_left,
                          bool has_top) {
  int a = 0, b = 0;
  if (q & 1) a = c.ref_idx[0][q - 1] > 0;
  else if (has_left && c.mb_type[-1] != MB_P_SKIP) a = c.ref_idx[-1][q + 1] > 0;
  if (q >= 2) b = c.ref_idx[0][q - 2] > 0;
  else if (has_top && c.mb_type[-width] != MB_P_SKIP) b = c.ref_idx[-width][q + 2] > 0;
  return a + 2 * b;
}

// ctxIdxInc of the first mvd bin of each component (0 x, 1 y) of the 4x4 block blk (raster),
// from the absolute mvd sums of its left and top neighbours; shared as above.
inline void CabacMvdInc(const hvqMbInfoCursor& c, int blk, int width, bool has_left, bool has_top,
                        int inc[2]) {
  const int x = blk & 3, y = blk >> 2;
  // A missing neighbour reads as a zero difference, so both sums are formed without a branch.
  static constexpr hvqMv kNone{};
  const hvqMv& left = x > 0 ? c.mvd[0][blk - 1] : (has_left ? c.mvd[-1][blk + 3] : kNone);
  const hvqMv& top = y > 0 ? c.mvd[0][blk - 4] : (has_top ? c.mvd[-width][blk + 12] : kNone);
  const int sx = std::abs(left.x) + std::abs(top.x);
  const int sy = std::abs(left.y) + std::abs(top.y);
  inc[0] = (sx > 2) + (sx > 32);
  inc[1] = (sy > 2) + (sy > 32);
}

// The initial context byte of ctxIdx for a table set (0..2 cabac_init_idc, 3 I slices) and QP.
uint8_t CabacInitialContext(int table_set, int qp, int ctx_idx);

}  // namespace ns_avc
