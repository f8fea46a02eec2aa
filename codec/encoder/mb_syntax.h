// The macroblock-layer syntax writers: the interface the macroblock encoder and the text writers
// call for every syntax element, and its CAVLC implementations (plain and screen content).
#pragma once

#include <cstdint>

#include "codec/api/result.h"
#include "codec/encoder/bitstream.h"
#include "codec/encoder/cabac_coder.h"
#include "codec/encoder/mb_context.h"
#include "codec/encoder/trans_quant.h"

namespace ns_avc {

// The common part of every syntax writer: its bitstream (set by the slice before the first
// macroblock) and the allocation context.
class hvqCommonEncMBSyntax {
 public:
  void SetBitstream(hvqCEncBitstream* bs) { bitstream = bs; }
  hvqCEncBitstream* bitstream = nullptr;
  void* alloc_context = nullptr;
};

class hvqIEncMBSyntax {
 public:
  virtual ~hvqIEncMBSyntax() = default;
  virtual hvq::Result WriteMbType(int mb_type, int is_i_slice) = 0;
  // The code number of the coded_block_pattern mapping (intra column for I_NxN).
  virtual hvq::Result WriteCbp(int code_num) = 0;
  virtual hvq::Result WriteQpDelta(int delta) = 0;
  virtual hvq::Result WriteTransform8x8Flag(int flag) = 0;
  virtual hvq::Result WritePrevIntraPredFlag(int flag) = 0;
  virtual hvq::Result WriteRemIntraPredMode(int mode) = 0;
  virtual hvq::Result WriteIntraChromaPredMode(int mode) = 0;
  virtual hvq::Result WriteRefIdx(int max_idx, int ref_idx, int part_idx) = 0;
  virtual hvq::Result WriteMvd(int block_idx, const int16_t mvd[2]) = 0;
  virtual hvq::Result WriteSubMbTypes(const uint8_t types[4]) = 0;
  virtual hvq::Result WriteResidualBlock(const hvqEncCoeffBlock* block, int nc,
                                         int max_num_coeff) = 0;
  virtual hvq::Result WriteResidualBlockCabac(const hvqEncCoeffBlock* block, int cat,
                                              int block_idx, int is_intra) = 0;
  virtual int IsCabac() = 0;
  virtual hvq::Result StartSlice(int init_table, int qp) = 0;
  virtual hvq::Result WriteEndOfSlice(int flag) = 0;
  virtual hvq::Result WriteSkipFlag(int flag) = 0;
  virtual void SaveState() = 0;
  virtual void RestoreState() = 0;
};

class hvqCAVLCEncMBSyntax : public hvqIEncMBSyntax, public hvqCommonEncMBSyntax {
 public:
  hvq::Result WriteMbType(int mb_type, int is_i_slice) override;
  hvq::Result WriteCbp(int code_num) override;
  hvq::Result WriteQpDelta(int delta) override;
  hvq::Result WriteTransform8x8Flag(int flag) override;
  hvq::Result WritePrevIntraPredFlag(int flag) override;
  hvq::Result WriteRemIntraPredMode(int mode) override;
  hvq::Result WriteIntraChromaPredMode(int mode) override;
  hvq::Result WriteRefIdx(int max_idx, int ref_idx, int part_idx) override;
  hvq::Result WriteMvd(int block_idx, const int16_t mvd[2]) override;
  hvq::Result WriteSubMbTypes(const uint8_t types[4]) override;
  // nc 17 selects the chroma DC table.
  hvq::Result WriteResidualBlock(const hvqEncCoeffBlock* block, int nc, int max_num_coeff) override;
  hvq::Result WriteResidualBlockCabac(const hvqEncCoeffBlock*, int, int, int) override {
    return 0;
  }
  int IsCabac() override { return 0; }
  hvq::Result StartSlice(int, int) override { return 0; }
  hvq::Result WriteEndOfSlice(int) override { return 0; }
  hvq::Result WriteSkipFlag(int) override { return 0; }
  void SaveState() override {}
  void RestoreState() override {}
  // The text writers' element slots: nothing in the plain writer.
  virtual hvq::Result WriteFlag(int) { return 0; }
  virtual hvq::Result WriteFixed(int, uint32_t) { return 0; }
  virtual hvq::Result WriteSigned(int32_t) { return 0; }
};

class hvqScCAVLCEncMBSyntax : public hvqCAVLCEncMBSyntax {
 public:
  hvq::Result WriteFlag(int bit) override;
  hvq::Result WriteFixed(int n, uint32_t value) override;
  hvq::Result WriteSigned(int32_t value) override;
};

// cabacCodedFlags bits of a macroblock: the luma 4x4 blocks in raster order, the chroma AC blocks
// (Cb then Cr, 2x2 raster), the DC blocks, transform_size_8x8_flag.
enum CabacCodedFlag : uint32_t {
  kCodedCbAc = 1u << 16,
  kCodedCrAc = 1u << 20,
  kCodedLumaDc = 1u << 24,
  kCodedCbDc = 1u << 25,
  kCodedCrDc = 1u << 26,
  kCodedTransform8x8 = 1u << 31,
};

// The CABAC writer's cbp of an I_PCM macroblock: every neighbour test sees all blocks coded.
inline constexpr uint32_t kCabacCbpPcm = 63;

class hvqCABACEncMBSyntax : public hvqIEncMBSyntax, public hvqCommonEncMBSyntax {
 public:
  // The context tables (buffer-allocation kind) and the macroblock context and cursor it reads.
  static hvqCABACEncMBSyntax* Create(int screen_content, void* alloc_context,
                                     hvqEncMbContext* context, hvqEncMbCursor* cursor,
                                     hvq::Result* result);

  hvq::Result WriteMbType(int mb_type, int is_i_slice) override;
  // The cbp itself (bits 0-3 luma, 4-5 chroma).
  hvq::Result WriteCbp(int cbp) override;
  hvq::Result WriteQpDelta(int delta) override;
  hvq::Result WriteTransform8x8Flag(int flag) override;
  hvq::Result WritePrevIntraPredFlag(int flag) override;
  hvq::Result WriteRemIntraPredMode(int mode) override;
  hvq::Result WriteIntraChromaPredMode(int mode) override;
  hvq::Result WriteRefIdx(int max_idx, int ref_idx, int part_idx) override;
  hvq::Result WriteMvd(int block_idx, const int16_t mvd[2]) override;
  hvq::Result WriteSubMbTypes(const uint8_t types[4]) override;
  hvq::Result WriteResidualBlock(const hvqEncCoeffBlock*, int, int) override { return 0; }
  // cat 0..5; block_idx: raster 4x4 index (1, 2), chroma plane (3), 4 x plane + block (4), the
  // first 4x4 block of the 8x8 block in block order (5).
  hvq::Result WriteResidualBlockCabac(const hvqEncCoeffBlock* block, int cat, int block_idx,
                                      int is_intra) override;
  int IsCabac() override { return 1; }
  hvq::Result StartSlice(int init_table, int qp) override;
  hvq::Result WriteEndOfSlice(int flag) override;
  hvq::Result WriteSkipFlag(int flag) override;
  void SaveState() override { coder.SaveState(); }
  void RestoreState() override { coder.RestoreState(); }
  // The text writers' element slots: nothing in the plain writer.
  virtual hvq::Result WriteBypassFlag(int) { return 0; }
  virtual hvq::Result WriteBin(int, uint8_t*) { return 0; }
  virtual hvq::Result WriteBypassBits(int, uint32_t) { return 0; }
  virtual hvq::Result WriteSignedBypass(int32_t) { return 0; }
  virtual void SetTextEnabled(int) {}
  // The intra binarisation: contexts of the prefix, luma cbp, the two chroma bins and the two
  // prediction-mode bins.
  virtual hvq::Result WriteIntraMbType(int mb_type, int ctx_prefix, int ctx_luma, int ctx_chroma1,
                                       int ctx_chroma2, int ctx_mode1, int ctx_mode2);
  // The coder restarts behind I_PCM samples.
  void ResetCoder() { coder.ResetCoder(); }

  // initStates, the coder state with its saved copy, and ctx live in the coder.
  hvqCabacEncCoder coder;
  uint32_t notPcm = 0;
  uint32_t prevNotPcm = 0;
  hvqEncMbContext* context = nullptr;
  hvqEncMbCursor* cursor = nullptr;

 protected:
  hvqCABACEncMBSyntax() = default;
  void Bin(int ctx_idx, int bin) { coder.EncodeDecision(&coder.ctx[ctx_idx], bin); }
  bool HasLeft() const { return (context->mb.neighbour_avail & kLeft) != 0; }
  bool HasTop() const { return (context->mb.neighbour_avail & kTop) != 0; }
  int Width() const { return context->width_mbs; }
};

class hvqScCABACEncMBSyntax : public hvqCABACEncMBSyntax {
 public:
  hvq::Result StartSlice(int init_table, int qp) override;
  hvq::Result WriteBypassFlag(int bit) override;
  hvq::Result WriteBin(int bin, uint8_t* ctx_byte) override;
  hvq::Result WriteBypassBits(int n, uint32_t value) override;
  hvq::Result WriteSignedBypass(int32_t value) override;
  void SetTextEnabled(int flag) override { textEnabled = flag != 0 ? 1u : 0u; }
  hvq::Result WriteIntraMbType(int mb_type, int ctx_prefix, int ctx_luma, int ctx_chroma1,
                               int ctx_chroma2, int ctx_mode1, int ctx_mode2) override;

  uint8_t textCtx[3] = {68, 9, 89};
  uint32_t textEnabled = 1;
};

// The coded_block_pattern code number of Table 9-4 (the inverse of the decoder's mapping): the
// intra column for I_NxN, the inter column otherwise.
int CbpCodeNum(int intra, int cbp);

}  // namespace ns_avc
