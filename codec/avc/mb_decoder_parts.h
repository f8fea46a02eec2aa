// The parts of one macroblock decoder, for the decoder and the classes derived from it (the
// screen-content macroblock decoder); nothing else includes this.
#pragma once

#include <memory>

#include "codec/avc/cabac_syntax.h"
#include "codec/avc/intra_pred.h"
#include "codec/avc/inter_pred.h"
#include "codec/avc/mb_decoder.h"
#include "codec/avc/reconstruction.h"
#include "codec/util/weighted_predict.h"

namespace ns_avc {

struct hvqCMbDecoder::Parts {
  hvqMbContext ctx;
  hvqMbInfoCursor cursor;
  hvqMbInfoCursor* cursor_ptr = &cursor;
  std::unique_ptr<hvqCMbAccess> access;
  std::unique_ptr<hvqCAVLCDecMBSyntax> cavlc;
  std::unique_ptr<hvqCResidualCAVLCParser> residual;
  std::unique_ptr<hvqCABACDecMBSyntax> cabac;
  std::unique_ptr<hvqCResidualCABACParser> cabac_residual;
  hvqMbCoefficients coeff;
  uint8_t i16_mode = 0;
  uint8_t chroma_mode = 0;
  uint8_t cbp = 0;
  // Prediction, interpolation, weighting and reconstruction; the reconstruction reads the
  // coefficient tables below (raster coefficients, not yet scaled).
  std::unique_ptr<hvqCIntraPred> intra;
  std::unique_ptr<hvqCInterPolate> inter;
  std::unique_ptr<hvqCWeightedPredict> weight;
  std::unique_ptr<hvqCReconstruction> recon;
  std::unique_ptr<hvqCReconstruction> recon_qm;
  hvqCReconstruction* recon_cur = nullptr;
  hvqCoefBlock luma_tab[17];
  hvqCoefBlock chroma_tab[10];
  alignas(32) int16_t luma_coefs[17 * 16];
  alignas(32) int16_t chroma_coefs[2 * (64 + 4)];
};

}  // namespace ns_avc
