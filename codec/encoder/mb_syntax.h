// The macroblock-layer syntax writers: the interface the macroblock encoder and the text writers
// call for every syntax element, and its CAVLC implementations (plain and screen content).
#pragma once

#include <cstdint>

#include "codec/api/result.h"
#include "codec/encoder/bitstream.h"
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

// The coded_block_pattern code number of Table 9-4 (the inverse of the decoder's mapping): the
// intra column for I_NxN, the inter column otherwise.
int CbpCodeNum(int intra, int cbp);

}  // namespace ns_avc
