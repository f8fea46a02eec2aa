/*
 * Codes canvas macroblocks of the transcoder's output: Create fills two handler tables indexed by
 * slice type and runs Allocate and then Init, which swaps in the transcoder's decision. For a
 * macroblock that shows input, LoadInputMb copies the input's choices into entry 0 of the cursor
 * record, where the decision picks them up. EncodeBackgroundMb instead dispatches to a fixed rule
 * that fills the same record, context and reconstruction and writes the syntax. Both paths share
 * mbContext, mbCursor and coeffs, so the position, strides and reconstruction pointers must be set
 * before either is called.
 */
#include "codec/transcode/trc_mb_encoder.h"

#include <cstring>
#include <new>

#include "codec/avc/deblock.h"
#include "codec/avc/intra_pred.h"
#include "codec/encoder/trans_quant_kernels.h"
#include "codec/transcode/trc_background.h"

#define HVQ_SITE_BASE 0x0400

namespace ns_avc {

namespace {

// Remembers the first failure of a run of writes and ignores later results, so a sequence can be
// written straight through and checked once at its end.
struct First {
  hvq::Result r = 0;
  void operator()(hvq::Result x) {
    if (r == 0 && hvq::Failed(x)) r = x;
  }
};

// Index into the DC mode tables: 0 no neighbour, 1 top only, 2 left only, 3 both.
int AvailIndex(uint8_t avail) { return ((avail & kLeft) ? 2 : 0) + ((avail & kTop) ? 1 : 0); }

// Neighbours by address, as the decision finds them: another slice's worker may be writing its
// own entries of the slice-id plane.
void SetNeighbourAvail(hvqEncMbContext& c) {
  const int w = c.width_mbs, x = c.mb.mb_x, y = c.mb.mb_y, addr = y * w + x;
  // The slice's first macroblock address is slice_num minus one, and a neighbour with a lower
  // address lies in another slice. With width 10 and slice_num 26 the first address is 25:
  // macroblock (4,3) at address 34 has no top neighbour (24) but does have a top right one (25).
  const int first = c.slice_num > 0 ? c.slice_num - 1 : 0;
  uint8_t a = 0;
  if (x > 0 && addr - 1 >= first) a |= kLeft;
  if (y > 0 && addr - w >= first) a |= kTop;
  if (x > 0 && y > 0 && addr - w - 1 >= first) a |= kTopLeft;
  if (y > 0 && x < w - 1 && addr - w + 1 >= first) a |= kTopRight;
  c.mb.neighbour_avail = a;
}

// Brings the QP difference into -26..25, the range the syntax element allows; the decoder adds it
// modulo 52. From 10 to 45 the difference 35 becomes -17, and 10 - 17 + 52 gives 45 again.
int QpDelta(int qp, int prev) {
  int d = qp - prev;
  if (d < -26) d += 52;
  if (d > 25) d -= 52;
  return d;
}

}  // namespace

hvqCTrcScMbEncoder* hvqCTrcScMbEncoder::Create(void* alloc_context, uint32_t cpu_flags,
                                               hvqEncMbContext* context, hvq::Result* result) {
  hvq::Result dummy = 0;
  if (result == nullptr) result = &dummy;
  *result = 0;
  if (context == nullptr) {
    *result = HVQ_FAIL(hvq::kNullArg);
    return nullptr;
  }
  auto* e = new (std::nothrow) hvqCTrcScMbEncoder();
  if (e == nullptr) {
    *result = HVQ_FAIL(hvq::kObjectAlloc);
    return nullptr;
  }
  // Both tables are indexed by slice type, 0 for P and 2 for I. Slot 1 stays null because B slices
  // are not produced.
  e->sliceHandlers[0] = &hvqCMbEncoder::EncodePSlice;
  e->sliceHandlers[1] = nullptr;
  e->sliceHandlers[2] = &hvqCMbEncoder::EncodeISlice;
  e->backgroundHandlers[0] = static_cast<SliceHandler>(&hvqCTrcScMbEncoder::EncodeBackgroundMbP);
  e->backgroundHandlers[1] = nullptr;
  e->backgroundHandlers[2] = static_cast<SliceHandler>(&hvqCTrcScMbEncoder::EncodeBackgroundMbI);
  e->allocContext = alloc_context;
  e->cpuFlags = cpu_flags;
  e->screenContent = 0;
  e->mbContext = context;
  // Members must be filled before this point, since Allocate and Init work from them. After a
  // failure the delete runs Release once more, which finds the pointers of this class already
  // null.
  hvq::Result r = e->Allocate();
  if (!hvq::Failed(r)) r = e->Init();
  if (hvq::Failed(r)) {
    delete e;
    *result = r;
    return nullptr;
  }
  return e;
}

hvqCTrcScMbEncoder::~hvqCTrcScMbEncoder() { hvqCTrcScMbEncoder::Release(); }

hvq::Result hvqCTrcScMbEncoder::Init() {
  hvq::Result r = hvqCMbEncoder::Init();
  if (hvq::Failed(r)) return r;
  // Undoes a partly finished Init. The failure already held in r takes precedence; the given kind
  // is used only when r reports none.
  auto fail = [&](hvq::Result kind) {
    Release();
    return hvq::Failed(r) ? r : kind;
  };
  // The decision the base made with the installed factory gives way to the transcoder's.
  delete modeDecision;
  modeDecision = hvqCTrcScModeDecision::Make(this, &r);
  if (modeDecision == nullptr) return fail(HVQ_FAIL(hvq::kObjectAlloc));
  access_ = hvqCMbAccess::Create(&r, &mbContext->mb, &mbCursor);
  intra_ = hvqCIntraPred::Create(allocContext, cpuFlags);
  if (access_ == nullptr || intra_ == nullptr) return fail(HVQ_FAIL(hvq::kObjectAlloc));
  return 0;
}

// Can be repeated on this class's members, as each pointer is nulled after its delete.
// modeDecision is cleared before the base step runs, so the base cannot touch the deleted
// decision.
void hvqCTrcScMbEncoder::Release() {
  delete modeDecision;
  modeDecision = nullptr;
  delete access_;
  access_ = nullptr;
  delete intra_;
  intra_ = nullptr;
  hvqCMbEncoder::Release();
}

// Null when the installed decision is absent or is not the transcoder's.
hvqCTrcScModeDecision* hvqCTrcScMbEncoder::trc_decision() const {
  return dynamic_cast<hvqCTrcScModeDecision*>(modeDecision);
}

hvq::Result hvqCTrcScMbEncoder::EncodeBackgroundMb(int slice_type) {
  sliceType = slice_type;
  // A slice type without a background coder counts as success, and nothing is written for the
  // macroblock.
  if (slice_type < 0 || slice_type > 2 || backgroundHandlers[slice_type] == nullptr) return 0;
  if (residualWriter == nullptr || access_ == nullptr) return HVQ_FAIL(hvq::kNotInitialised);
  return (this->*backgroundHandlers[slice_type])();
}

void hvqCTrcScMbEncoder::LoadInputMb(const hvqMbInfoPlanes& input, int a, int kind, uint32_t status,
                                     int slice_type, uint32_t static_flag) {
  hvqEncMbCursor& cur = *mbCursor;
  if ((status & 0xF) == 1) {
    std::memcpy(cur.intra_modes[0], input.intra_modes[a], 16);
    std::memcpy(cur.mv[0], input.mv[a], sizeof(cur.mv[0]));
    std::memcpy(cur.ref_idx[0], input.ref_idx[a], 4);
    cur.mb_type[0] = static_cast<uint8_t>(kind);
  }
  // Read after the copy above, so it is the given kind for status 1 and the kind already in the
  // record otherwise.
  const int k = cur.mb_type[0];
  int qp = k == MB_TEXT ? 18 : k == MB_CHANGED ? 24 : input.qp[a];
  if (slice_type == 2 && static_flag != 0) qp = 18;
  cur.qp[0] = static_cast<uint8_t>(qp);
  cur.qp_chroma[0] = ChromaQp(qp);
}

bool hvqCTrcScMbEncoder::NeighbourIsBackground(int dx, int dy) const {
  if (statusMap == nullptr) return false;
  const int x = mbContext->mb.mb_x + dx, y = mbContext->mb.mb_y + dy;
  // The callers ask for the row above or the same row, so the lower edge of the map needs no test.
  if (x < 0 || y < 0 || x >= widthMbs) return false;
  return (statusMap[y * widthMbs + x] & 0xF) == 0;
}

// Predicts by rule directly into the reconstruction, lets CodeFlatIntra16x16 derive modes, QP and
// DC levels from the predicted samples, adds the residual if there is one, then writes the syntax
// elements in stream order.
hvq::Result hvqCTrcScMbEncoder::EncodeBackgroundMbI() {
  hvqEncMbContext& c = *mbContext;
  hvqEncMbCursor& cur = *mbCursor;
  isISlice = 1;
  residualWriter->intra = 1;
  intraOffset = 0;
  SetNeighbourAvail(c);
  access_->UpdateIntraNeighbourAvail();
  const uint8_t av = c.mb.intra_avail;
  const bool top = (av & kTop) != 0, left = (av & kLeft) != 0;
  // Index -1 marks the macroblock as intra for later neighbours that predict vectors from it.
  std::memset(cur.ref_idx[0], -1, 4);
  std::memset(cur.mv[0], 0, sizeof(cur.mv[0]));
  std::memset(c.subMbType, 0, 4);
  std::memset(c.mvdList, 0, sizeof(c.mvdList));
  c.transform8x8 = 0;
  cur.mb_type[0] = MB_I_16x16;
  marker_ = MB_I_16x16;
  // The context keeps a pointer, so the marker is a member and not a local that would vanish on
  // return.
  c.decisionType = &marker_;
  // The top neighbour wins over the left one; the left is looked at only when the top is missing
  // or shows content.
  const bool top_bg = top && NeighbourIsBackground(0, -1);
  const bool left_bg = !top_bg && left && NeighbourIsBackground(-1, 0);
  // The prediction of the mode the rule picks goes straight into the reconstruction.
  const int luma_mode = top_bg ? 0 : left_bg ? 1 : 2;
  // The two syntax elements number their modes differently: vertical is 0 for luma but 2 for
  // chroma, horizontal is 1 for both, DC is 2 for luma and 0 for chroma.
  const int chroma_mode = top_bg ? 2 : left_bg ? 1 : 0;
  // DC prediction has variants for missing neighbours. The variant only selects the predictor; the
  // mode written to the stream comes from the coded result below.
  const int m16 = luma_mode == 2 ? kDcModeFor16x16[AvailIndex(av)] : luma_mode;
  const int mc = chroma_mode == 0 ? kDcModeForChroma[AvailIndex(av)] : chroma_mode;
  const int ys = c.recon_stride, cs = ys >> 1;
  // Left samples are read from the reconstruction itself, top samples from the separate line
  // buffers.
  intra_->PredictIntra16x16(ys, ys, c.recon[0], c.recon[0] - 1, c.topLineLuma, c.topLineLuma - 1, m16);
  const uint8_t* tops[2] = {c.topLineCb, c.topLineCr};
  for (int p = 0; p < 2; ++p) {
    intra_->PredictChroma(cs, cs, c.recon[1 + p], c.recon[1 + p] - 1, tops[p], tops[p] - 1, mc);
  }
  int chroma_dc[2][4];
  for (int p = 0; p < 2; ++p) {
    // One sample stands for each 4x4 chroma block of the flat prediction, in raster order: i = 3
    // reads row 4, column 4.
    for (int i = 0; i < 4; ++i) chroma_dc[p][i] = c.recon[1 + p][(i / 2) * 4 * cs + (i % 2) * 4];
  }
  const hvqFlatIntra16x16 f =
      CodeFlatIntra16x16(top_bg, left_bg, top || left, c.qpPrev, c.recon[0][0], chroma_dc);
  c.intra16Mode = static_cast<uint8_t>(f.luma_mode);
  c.chromaMode = static_cast<uint8_t>(f.chroma_mode);
  cur.qp[0] = static_cast<uint8_t>(f.qp);
  cur.qp_chroma[0] = ChromaQp(f.qp);
  // The residual: one luma DC level at position 0, the chroma DC levels, no AC anywhere.
  hvqEncResidual& r = *coeffs;
  // coeffs outlives the macroblock, so levels and counts left by the previous one must be cleared
  // before the residual is written.
  std::memset(r.luma, 0, sizeof(r.luma));
  std::memset(r.luma_dc, 0, sizeof(r.luma_dc));
  std::memset(r.chroma, 0, sizeof(r.chroma));
  for (int k = 0; k < 16; ++k) r.luma_rec[k].total_coeff = r.luma_rec[k].total_zeros = 0;
  for (int p = 0; p < 2; ++p) {
    for (int j = 0; j < 5; ++j) r.chroma_rec[p][j].total_coeff = r.chroma_rec[p][j].total_zeros = 0;
  }
  std::memset(cur.nz_count[0], 0, 24);
  r.luma_rec[16].total_coeff = r.luma_rec[16].total_zeros = 0;
  if (f.residual && f.luma_dc_level != 0) {
    r.luma_dc[0] = f.luma_dc_level;
    int32_t last = 0;
    hvqEncCoeffBlock& b = r.luma_rec[16];
    b.total_coeff = run_level_16_c(b.levels, b.runs, &last, r.luma_dc);
    // Zeros before the last level: its position plus one, less the number of levels. A single
    // level at position 0 gives 0 + 1 - 1 = 0.
    b.total_zeros = static_cast<uint8_t>(last + 1 - b.total_coeff);
    r.last[16] = last;
  }
  c.cbp_luma = 0;
  c.cbp_chroma = static_cast<uint8_t>(f.residual ? f.chroma_cbp : 0);
  for (int p = 0; p < 2 && c.cbp_chroma != 0; ++p) {
    std::memcpy(r.chroma_dc[p], f.chroma_dc[p], sizeof(r.chroma_dc[p]));
    int32_t last = 0;
    hvqEncCoeffBlock& b = r.chroma_rec[p][4];
    b.total_coeff = run_level_4_c(b.levels, b.runs, &last, r.chroma_dc[p]);
    b.total_zeros = static_cast<uint8_t>(last + 1 - b.total_coeff);
    // Positions 0 to 16 belong to luma, followed by five per chroma plane with DC as the fifth,
    // hence 21 for Cb and 26 for Cr.
    r.last[17 + 5 * p + 4] = last;
  }
  c.cbp = static_cast<uint8_t>(c.cbp_chroma << 4);
  c.pred_luma = c.recon[0];
  c.pred_luma_stride = ys;
  c.pred_chroma[0] = c.recon[1];
  c.pred_chroma[1] = c.recon[2];
  c.pred_chroma_stride = cs;
  // Without a residual the prediction already in place is the final reconstruction.
  if (f.residual) {
    RasterIntra16x16();
    recon->ReconIntra16x16(c.recon[0], ys, c.recon[0], ys, f.qp, 0);
    ReconstructChroma(1);
  }
  First w;
  // Intra 16x16 packs mode and chroma pattern into the type: mode 2 with chroma pattern 1 gives 1
  // + 2 + 4 = 7. The luma pattern is zero here and adds nothing.
  w(syntaxWriter->WriteMbType(1 + f.luma_mode + 4 * c.cbp_chroma, 1));
  w(syntaxWriter->WriteIntraChromaPredMode(c.chromaMode));
  if (isCabac) cur.cbp[0] = c.cbp;
  // Intra 16x16 carries a QP delta and the luma DC block even when there is no residual, so both
  // are written unconditionally.
  w(syntaxWriter->WriteQpDelta(QpDelta(f.qp, c.qpPrev)));
  w(residualWriter->WriteLuma16x16());
  if (c.cbp_chroma != 0) w(residualWriter->WriteChroma());
  return w.r;
}

// Copies the co-located macroblock of reference 0 with a zero vector and no residual, as a skip
// where the skip prediction allows it and otherwise as 16x16, then leaves the syntax to
// EncodeInterMb.
hvq::Result hvqCTrcScMbEncoder::EncodeBackgroundMbP() {
  hvqEncMbContext& c = *mbContext;
  hvqEncMbCursor& cur = *mbCursor;
  isISlice = 0;
  residualWriter->intra = 0;
  intraOffset = 5;
  const hvqEncFrameRecord* f = frameRecord;
  if (f == nullptr || f->refs == nullptr || f->ref_count < 1 || f->refs[0].y == nullptr) {
    return HVQ_FAIL(hvq::kNotReady);
  }
  SetNeighbourAvail(c);
  // Without a residual no QP delta is sent, so the macroblock has to keep the QP of its
  // predecessor.
  cur.qp[0] = static_cast<uint8_t>(c.qpPrev);
  cur.qp_chroma[0] = ChromaQp(c.qpPrev);
  std::memset(cur.ref_idx[0], 0, 4);
  std::memset(cur.mv[0], 0, sizeof(cur.mv[0]));
  std::memset(c.subMbType, 0, 4);
  std::memset(c.mvdList, 0, sizeof(c.mvdList));
  c.transform8x8 = 0;
  access_->LoadNeighbourRefIdx();
  hvqMv skip{};
  access_->PredictPSkipMv(&skip);
  // A decoder moves a skipped macroblock by the predicted vector, so a skip is a plain copy only
  // when that prediction is zero.
  if (skip.x == 0 && skip.y == 0) {
    cur.mb_type[0] = MB_P_SKIP;
    marker_ = MB_P_SKIP;
  } else {
    cur.mb_type[0] = MB_P_16x16;
    marker_ = MB_P_16x16_NORES;
    access_->SelectMvPredictor(hvqCMbAccess::kShapeGeneral);
    hvqMv pred{};
    access_->PredictMv(0, 0, 0, 16, &pred);
    for (int k = 0; k < 16; ++k) {
      // The wanted vector is zero, so the difference is the negated prediction: (6,-2) is coded as
      // (-6,2).
      c.mvdList[k][0] = static_cast<int16_t>(-pred.x);
      c.mvdList[k][1] = static_cast<int16_t>(-pred.y);
    }
  }
  c.decisionType = &marker_;
  // The prediction is reference 0 at the same place: the reconstruction.
  const hvqEncRefPlanes& ref = f->refs[0];
  const int x = c.mb.mb_x, y = c.mb.mb_y;
  for (int r = 0; r < 16; ++r) {
    std::memcpy(c.recon[0] + r * c.recon_stride, ref.y + (y * 16 + r) * ref.luma_stride + x * 16, 16);
  }
  const uint8_t* planes[2] = {ref.u, ref.v};
  for (int p = 0; p < 2; ++p) {
    for (int r = 0; r < 8; ++r) {
      std::memcpy(c.recon[1 + p] + r * (c.recon_stride >> 1),
                  planes[p] + (y * 8 + r) * ref.chroma_stride + x * 8, 8);
    }
  }
  c.pred_luma = c.recon[0];
  c.pred_luma_stride = c.recon_stride;
  c.pred_chroma[0] = c.recon[1];
  c.pred_chroma[1] = c.recon[2];
  c.pred_chroma_stride = c.recon_stride >> 1;
  c.cbp = c.cbp_luma = c.cbp_chroma = 0;
  std::memset(cur.nz_count[0], 0, 24);
  return EncodeInterMb();
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
