// Macroblock-layer syntax readers.
//
// hvqIDecMBSyntax is the one reader interface the macroblock decoder calls for either entropy
// mode; hvqCAVLCDecMBSyntax reads Exp-Golomb and fixed-length elements and CAVLC residual blocks
// (H.264 clause 9.2), its screen-content subclass adds the raw reads of the text macroblocks.
// hvqCResidualCAVLCParser reads the residual of one macroblock block by block, computing nC
// from the neighbour coefficient counts, and stores coefficients (in raster order) and counts
// where reconstruction, deblocking and later macroblocks find them.
//
// Count layout in the nz_count plane: 16 luma 4x4 blocks in raster order, then 4 Cb and 4 Cr AC
// blocks (raster order within each 2x2). An 8x8-transform quadrant read in CAVLC keeps the
// individual count of each of its four interleaved 4x4 blocks (their coeff_token depends on
// them); deblocking treats such a quadrant as coded when any of the four counts is non-zero.
#pragma once

#include <cstdint>
#include <cstring>

#include "codec/api/result.h"
#include "codec/avc/bitstream.h"
#include "codec/avc/mb_info.h"

namespace ns_avc {

struct hvqCoefBlock;

// Refusal kinds (magnitudes) of the residual readers.
enum ResidualKind : uint32_t {
  kKindRunBefore = 208,      // 0xFF30
  kKindTotalZeros = 207,     // 0xFF31
  kKindBadNc = 206,          // 0xFF32
  kKindLevelPrefix = 205,          // 0xFF33: level_prefix beyond any legal level
  kKindCoeffToken = 204,     // 0xFF34
  kKindZerosLeft = 203,      // 0xFF35
};

// One residual block: its coefficients, the number of non-zero coefficients and the last scan
// position with a coefficient. The interface's block reads store the coefficients at their scan
// positions; the CAVLC and CABAC residual steps store them in raster order (an 8x8 block's
// four interleaved 4x4 blocks in the 8x8 raster), as the reconstruction takes them, and both
// write the reconstruction's own tables when they have them.
struct hvqResidualBlock {
  int16_t coeff[64];
  uint8_t total;
  uint8_t last;
};

// Empties a block of up to 16 coefficients (4x4 and DC blocks; 8x8 blocks are cleared whole by
// their reader).
inline void ClearBlock(hvqResidualBlock* b) {
  std::memset(b->coeff, 0, 16 * sizeof(int16_t));
  b->total = 0;
  b->last = 0;
}

class hvqIDecMBSyntax {
 public:
  virtual ~hvqIDecMBSyntax() = default;
  virtual uint32_t ReadMbType(int is_intra_slice) = 0;
  virtual uint32_t ReadCbp() = 0;
  virtual int32_t ReadQpDelta() = 0;
  virtual uint32_t ReadTransform8x8Flag() = 0;
  virtual uint32_t ReadPrevIntraPredFlag() = 0;
  virtual uint32_t ReadRemIntraPredMode() = 0;
  virtual uint32_t ReadIntraChromaPredMode() = 0;
  virtual uint32_t ReadRefIdx(int largest, int part8x8) = 0;
  virtual void ReadMvd(int blk4x4, hvqMv* out) = 0;
  virtual void ReadSubMbTypes(uint8_t* out4) = 0;
  virtual hvq::Result ReadResidual4x4Cavlc(hvqResidualBlock* block, int nc, int max_coeff) = 0;
  virtual hvq::Result ReadChromaDcCavlc(hvqResidualBlock* block) = 0;
  virtual hvq::Result ReadResidualBlock(hvqResidualBlock* block, int cat, int index,
                                        uint32_t mb_flags) = 0;
  virtual void InitSlice(int table_set, int slice_qp) = 0;
  virtual uint32_t ReadSkipFlag() = 0;
  virtual int IsCabac() const = 0;
  virtual int EndOfSlice() = 0;
};

class hvqCommonDecMBSyntax {
 public:
  virtual ~hvqCommonDecMBSyntax() = default;
  hvqCDecBitstream* reader = nullptr;  // the slice's reader, set before each slice
};

class hvqCAVLCDecMBSyntax : public hvqIDecMBSyntax, public hvqCommonDecMBSyntax {
 public:
  uint32_t ReadMbType(int) override { return reader->ReadUe(); }
  uint32_t ReadCbp() override { return reader->ReadUe(); }
  int32_t ReadQpDelta() override { return reader->ReadSe(); }
  uint32_t ReadTransform8x8Flag() override { return reader->ReadBit(); }
  uint32_t ReadPrevIntraPredFlag() override { return reader->ReadBit(); }
  uint32_t ReadRemIntraPredMode() override { return reader->ReadBits(3); }
  uint32_t ReadIntraChromaPredMode() override { return reader->ReadUe(); }
  uint32_t ReadRefIdx(int largest, int) override { return reader->ReadTe(largest); }
  void ReadMvd(int, hvqMv* out) override;
  void ReadSubMbTypes(uint8_t* out4) override;
  hvq::Result ReadResidual4x4Cavlc(hvqResidualBlock* block, int nc, int max_coeff) override;
  hvq::Result ReadChromaDcCavlc(hvqResidualBlock* block) override {
    return ReadResidual4x4Cavlc(block, -1, 4);
  }
  hvq::Result ReadResidualBlock(hvqResidualBlock*, int, int, uint32_t) override { return 0; }
  void InitSlice(int, int) override {}
  uint32_t ReadSkipFlag() override { return 0; }
  int IsCabac() const override { return 0; }
  int EndOfSlice() override { return reader->MoreRbspData() ? 0 : 1; }
  // Raw reads of the screen-content text macroblocks (0 in this class).
  virtual uint32_t ReadRawBit() { return 0; }
  virtual uint32_t ReadRawBits(int) { return 0; }
  virtual int32_t ReadRawSe() { return 0; }
};

class hvqScCAVLCDecMBSyntax : public hvqCAVLCDecMBSyntax {
 public:
  uint32_t ReadRawBit() override { return reader->ReadBit(); }
  uint32_t ReadRawBits(int n) override { return reader->ReadBits(n > 16 ? 16 : n); }
  int32_t ReadRawSe() override { return reader->ReadSe(); }
};

// coded_block_pattern of a CAVLC codeNum (H.264 Table 9-4, 4:2:0): Intra_4x4/8x8 and Inter.
extern const uint8_t kCbpIntra[48];
extern const uint8_t kCbpInter[48];

// Coefficients of one macroblock.
struct hvqMbCoefficients {
  hvqResidualBlock luma[16];      // raster order of the 4x4 blocks (the 8x8 blocks use 0, 2, 8, 10)
  hvqResidualBlock luma_dc;       // Intra16x16DCLevel
  hvqResidualBlock chroma_dc[2];
  hvqResidualBlock chroma_ac[8];  // Cb 0..3, Cr 4..7
};

// What the residual parser needs to know of the macroblock.
struct hvqResidualState {
  uint8_t cbp_luma = 0;     // bits 0..3 per 8x8 quadrant
  uint8_t cbp_chroma = 0;   // 0, 1 or 2
  uint8_t transform8x8 = 0;
};

class hvqCResidualParser {
 public:
  hvqCResidualParser(hvqMbContext* context, hvqMbInfoCursor** cursor_holder,
                     hvqIDecMBSyntax* syntax, hvqMbCoefficients* coefficients)
      : context_(context), cursor_holder_(cursor_holder), syntax_(syntax), coeff_(coefficients) {}
  virtual ~hvqCResidualParser() = default;
  virtual hvq::Result ParseIntra16x16(const hvqResidualState& s) = 0;
  virtual hvq::Result ParseLuma(const hvqResidualState& s) = 0;
  virtual hvq::Result ParseChroma(const hvqResidualState& s) = 0;
  void set_syntax(hvqIDecMBSyntax* syntax) { syntax_ = syntax; }

 protected:
  hvqMbInfoCursor& cur() const { return **cursor_holder_; }
  hvqMbContext* context_;
  hvqMbInfoCursor** cursor_holder_;
  hvqIDecMBSyntax* syntax_;
  hvqMbCoefficients* coeff_;
};

class hvqCResidualCAVLCParser : public hvqCResidualParser {
 public:
  hvqCResidualCAVLCParser(hvqMbContext* context, hvqMbInfoCursor** cursor_holder,
                          hvqIDecMBSyntax* syntax, hvqMbCoefficients* coefficients);
  hvq::Result ParseIntra16x16(const hvqResidualState& s) override;
  hvq::Result ParseLuma(const hvqResidualState& s) override;
  hvq::Result ParseChroma(const hvqResidualState& s) override;

  // nC of luma 4x4 block (x, y) or chroma AC block (x, y) of component c, from this
  // macroblock's counts and its left and top neighbours (64 = not available).
  int LumaNc(int x, int y) const;
  int ChromaNc(int c, int x, int y) const;

  // The reconstruction's coefficient tables (luma and chroma, as hvqCReconstruction takes
  // them): once set, the steps write the blocks there (raster coefficients, counts and last
  // raster positions) instead of into the parser's own blocks, which they then leave as they
  // are. Null for the parser's own blocks.
  void set_tables(hvqCoefBlock* luma_table, hvqCoefBlock* chroma_table) {
    luma_table_ = luma_table;
    chroma_table_ = chroma_table;
  }
  bool writes_tables() const { return luma_table_ != nullptr; }
  // Parse-only decoding, which reconstructs nothing: the steps read every block as before and
  // keep only the coefficient counts in the planes (for the neighbours' nC); no coefficient is
  // stored, neither in the tables nor in the parser's own blocks.
  void set_counts_only(bool on) { counts_only_ = on; }
  bool counts_only() const { return counts_only_; }

 private:
  // The CAVLC reader's bit reader when the syntax reader is the CAVLC reader (its blocks are
  // then read on one bit window per step), else null (blocks through the interface).
  hvqCDecBitstream* WindowReader() const;

  hvqCAVLCDecMBSyntax* cavlc_;  // null when the reader is not this class's
  hvqCoefBlock* luma_table_ = nullptr;
  hvqCoefBlock* chroma_table_ = nullptr;
  bool counts_only_ = false;
};

}  // namespace ns_avc
