// The residual writers: walk a macroblock's coefficient blocks in the order of the residual
// syntax and hand each to the syntax writer, the CAVLC form with its coefficient-count context
// (nC), the CABAC form with each block's category and index.
#pragma once

#include <cstdint>

#include "codec/api/result.h"
#include "codec/encoder/mb_context.h"
#include "codec/encoder/mb_syntax.h"
#include "codec/encoder/trans_quant.h"

namespace ns_avc {

class hvqCResidualWriter {
 public:
  // entropy non-zero: the CABAC form, else the CAVLC form. The records are the residual's; the
  // cursor is the macroblock encoder's (its current entries move with every macroblock).
  static hvqCResidualWriter* Create(int entropy, void* alloc_context, hvqEncMbContext* context,
                                    hvqIEncMBSyntax* syntax, hvqEncResidual* residual,
                                    hvqEncMbCursor* cursor, hvq::Result* result);
  virtual ~hvqCResidualWriter() = default;
  hvqCResidualWriter(const hvqCResidualWriter&) = delete;
  hvqCResidualWriter& operator=(const hvqCResidualWriter&) = delete;

  // The Intra 16x16 DC block, then the 16 AC blocks when cbpLuma is non-zero.
  virtual hvq::Result WriteLuma16x16() = 0;
  // The 4x4 blocks (or 8x8 blocks) of every 8x8 block whose cbpLuma bit is set.
  virtual hvq::Result WriteLuma(int transform8x8) = 0;
  // Both DC blocks, then the eight AC blocks when cbpChroma is 2.
  virtual hvq::Result WriteChroma() = 0;

  uint16_t width_mbs = 0;
  uint32_t intra = 0;
  hvqEncMbContext* context = nullptr;
  hvqIEncMBSyntax* syntax = nullptr;
  hvqEncCoeffBlock* luma[17] = {};
  hvqEncCoeffBlock* chroma[2][5] = {};
  hvqEncMbCursor* cursor = nullptr;
  uint8_t* cbp_luma = nullptr;
  uint8_t* cbp_chroma = nullptr;
  uint8_t* neighbour_avail = nullptr;
  void* alloc_context = nullptr;

 protected:
  hvqCResidualWriter() = default;
  void Attach(hvqEncMbContext* ctx, hvqIEncMBSyntax* syn, hvqEncResidual* residual,
              hvqEncMbCursor* cur);
};

class hvqCResidualCAVLCWriter : public hvqCResidualWriter {
 public:
  hvq::Result WriteLuma16x16() override;
  hvq::Result WriteLuma(int transform8x8) override;
  hvq::Result WriteChroma() override;

  // The cache rows of the current macroblock and its neighbours, before a luma or chroma pass.
  void LoadLumaCache();
  void LoadChromaCache();
  // nC of the block at cache row, column (its left and top entries).
  int Nc(int row, int col) const;
};

class hvqCResidualCABACWriter : public hvqCResidualWriter {
 public:
  hvq::Result WriteLuma16x16() override;
  hvq::Result WriteLuma(int transform8x8) override;
  hvq::Result WriteChroma() override;
};

}  // namespace ns_avc
