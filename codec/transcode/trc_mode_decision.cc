/*
 * Chooses how a macroblock showing input is coded, preferring what the input stream had already
 * decided. DecideI and DecideP first take a snapshot of the cursor record, because the routines
 * that follow overwrite it. Intra kinds go through DecideIntraKind, which lends the snapshot to
 * the base class's guided routines through the context's hint_block. Inter kinds go through
 * CanReuseMotion to ReuseInputMotion, which recomputes predictors and samples from the output's
 * own neighbours and references. What neither route accepts is decided by the base class's own
 * routines.
 */
#include <cstring>
#include <new>

#include "codec/avc/deblock.h"
#include "codec/avc/inter_pred.h"
#include "codec/transcode/trc_background.h"
#include "codec/transcode/trc_mb_encoder.h"

#define HVQ_SITE_BASE 0x0600

namespace ns_avc {

hvqIEncModeDecision* hvqCTrcScModeDecision::Make(hvqCMbEncoder* encoder, hvq::Result* result) {
  hvqCModeDecision* d = Build(new (std::nothrow) hvqCTrcScModeDecision(), encoder, result);
  // Build reports its own failure through result; below, result is written only when Configure
  // fails.
  if (d == nullptr) return nullptr;
  auto* t = static_cast<hvqCTrcScModeDecision*>(d);
  t->ctx_ = encoder->context();
  const hvq::Result r = t->Configure(1, 3);
  if (hvq::Failed(r)) {
    delete t;
    if (result != nullptr) *result = r;
    return nullptr;
  }
  return t;
}

hvqCTrcScModeDecision::~hvqCTrcScModeDecision() = default;

void hvqCTrcScModeDecision::SnapshotInput() {
  const hvqEncMbCursor& cur = *encoder_->cursor();
  input_kind_ = cur.mb_type[0];
  input_.type = input_kind_;
  input_.intra16_mode = ctx_->intra16Mode;
  input_.chroma_mode = ctx_->chromaMode;
  // The record keeps the Intra 4x4 modes in block order, the guided routines read them in
  // raster order.
  for (int k = 0; k < 16; ++k) input_.intra4_modes[4 * kBlkY[k] + kBlkX[k]] = cur.intra_modes[0][k];
  // Vectors are already in raster order, unlike the Intra 4x4 modes, so they are copied index by
  // index.
  for (int k = 0; k < 16; ++k) {
    input_.mv[k][0] = cur.mv[0][k].x;
    input_.mv[k][1] = cur.mv[0][k].y;
  }
  input_ref_[0] = cur.ref_idx[0][0];
  input_ref_[1] = cur.ref_idx[0][1];
  input_ref_[2] = cur.ref_idx[0][2];
  input_ref_[3] = cur.ref_idx[0][3];
  // Cleared for each macroblock; the routes that take over the input's decision set it to 1.
  reused = 0;
}

// Points the context's hint at the snapshot until RestoreHint puts the old one back. There is one
// saved slot, so the pair must not be nested.
void hvqCTrcScModeDecision::UseInput() {
  saved_hint_ = ctx_->hint_block;
  ctx_->hint_block = &input_;
}

void hvqCTrcScModeDecision::RestoreHint() { ctx_->hint_block = saved_hint_; }

void hvqCTrcScModeDecision::ReuseIntra16x16() {
  UseInput();
  hvqCModeDecision::ReuseIntra16x16();
  RestoreHint();
}

void hvqCTrcScModeDecision::ReuseIntra4x4() {
  UseInput();
  hvqCModeDecision::ReuseIntra4x4();
  RestoreHint();
}

void hvqCTrcScModeDecision::ReuseChroma() {
  UseInput();
  hvqCModeDecision::ReuseChroma();
  RestoreHint();
}

// Handles the intra kinds the output can settle directly and returns false, having done nothing,
// for others, which leaves the caller to run FullIntra. Luma comes first, then best_type and the
// header, then chroma.
bool hvqCTrcScModeDecision::DecideIntraKind(int kind) {
  switch (kind) {
    case MB_I_4x4:
      access_->SetIntra4x4BlockAvail();
      ReuseIntra4x4();
      best_type = 8;
      FinishIntraHeader();
      ReuseChroma();
      reused = 1;
      return true;
    case MB_I_16x16:
      ReuseIntra16x16();
      best_type = 9;
      FinishIntraHeader();
      ReuseChroma();
      reused = 1;
      return true;
    case MB_TEXT:
      // No standard decoder reads text: Intra 4x4, decided anew.
      access_->SetIntra4x4BlockAvail();
      // The largest 32-bit cost, so no figure from an earlier macroblock can compete with this
      // decision.
      best_cost = 0x7FFFFFFF;
      DecideIntra4x4();
      best_type = 8;
      FinishIntraHeader();
      DecideChroma();
      return true;
    default:
      return false;
  }
}

void hvqCTrcScModeDecision::FullIntra() {
  DecideIntra16x16();
  best_type = 9;
  // The 16x16 cost is the standing best when Intra 4x4 is tried, so the order of these calls
  // matters.
  best_cost = A[9];
  TryIntra4x4();
  FinishIntraHeader();
  DecideChroma();
}

hvq::Result hvqCTrcScModeDecision::DecideI() {
  SnapshotInput();
  StartIntraMb();
  // Resets the Intra 16x16 cost left by the previous macroblock; FullIntra reads this entry after
  // its own 16x16 decision.
  A[9] = 0x7FFFFFFF;
  if (!DecideIntraKind(input_kind_)) FullIntra();
  return 0;
}

hvq::Result hvqCTrcScModeDecision::DecideP() {
  SnapshotInput();
  const int kind = input_kind_;
  // Intra kinds and text are settled first and never reach the motion test.
  if (kind >= MB_I_4x4 && kind <= MB_TEXT) {
    StartIntraMb();
    A[9] = 0x7FFFFFFF;
    if (!DecideIntraKind(kind)) FullIntra();
    return 0;
  }
  const hvqEncMbContext& c = *ctx_;
  const bool inter_kind = kind <= MB_P_SKIP || kind == MB_P_16x16_NORES;
  if (inter_kind && frame_ != nullptr && frame_->ref_count > 0) {
    // Without a height set, the picture height is rounded up to whole macroblocks: 1080 lines give
    // 68.
    const int height = height_mbs > 0 ? height_mbs : (c.height + 15) / 16;
    // Limits the status maps to those that exist for references actually in the list.
    const int maps = ref_map_count < frame_->ref_count ? ref_map_count : frame_->ref_count;
    if (CanReuseMotion(kind, input_.mv, input_ref_, c.mb.mb_x, c.mb.mb_y, c.width_mbs, height, mb_status,
                       ref_maps, maps, mv_range_v, reuse_switch != 0, correspondence != 0)) {
      ReuseInputMotion(kind);
      reused = 1;
      return 0;
    }
  }
  // Decided anew: the encoder's own P decision.
  encoder_->cursor()->mb_type[0] = MB_P_16x16;
  return DecidePLevel3();
}

// Codes the input's vectors against the output's predictors: it settles type and references, lists
// the partitions, derives the vector differences, and motion-compensates into the reconstruction.
// The input values are read from the snapshot because the record is rewritten on the way.
void hvqCTrcScModeDecision::ReuseInputMotion(int kind) {
  hvqEncMbContext& c = *ctx_;
  hvqEncMbCursor& cur = *encoder_->cursor();
  UpdateNeighbourAvail();
  qp = cur.qp[0];
  cur.qp_chroma[0] = static_cast<uint8_t>(ChromaQpOf(qp, c.chroma_qp_offset));
  std::memset(c.subMbType, 0, 4);
  std::memset(c.mvdList, 0, sizeof(c.mvdList));
  c.transform8x8 = 0;
  c.cbp = c.cbp_luma = c.cbp_chroma = 0;
  int8_t* ri = cur.ref_idx[0];
  hvqMv* mv = cur.mv[0];
  // The output's own P_Skip prediction (reference 0).
  std::memset(ri, 0, 4);
  access_->LoadNeighbourRefIdx();
  hvqMv skip{};
  access_->PredictPSkipMv(&skip);
  skip_mv[0] = skip.x;
  skip_mv[1] = skip.y;
  const hvqMv v0{input_.mv[0][0], input_.mv[0][1]};
  // The variant with all references at 0 is coded as ordinary 8x8, with its indices forced to 0
  // below.
  int type = kind == MB_P_8x8_REF0 ? MB_P_8x8 : kind;
  marker_ = static_cast<uint8_t>(type);
  if (kind == MB_P_SKIP || kind == MB_P_16x16_NORES) {
    // The decoder derives a skip's vector itself, so the type survives only if the input vector
    // equals the output's prediction; otherwise the vector has to be sent.
    if (kind == MB_P_SKIP && v0 == skip) {
      type = MB_P_SKIP;
      marker_ = MB_P_SKIP;
    } else {
      // Like a skip, without residual, with the vector written out.
      type = MB_P_16x16;
      marker_ = MB_P_16x16_NORES;
    }
  } else {
    for (int q = 0; q < 4; ++q) ri[q] = kind == MB_P_8x8_REF0 ? 0 : input_ref_[q];
    // A 16x16 macroblock has one reference, so the first quadrant's index is spread over all four.
    if (type == MB_P_16x16) std::memset(ri, ri[0], 4);
  }
  cur.mb_type[0] = static_cast<uint8_t>(type);
  // Repeated because the record's type and reference indices may differ from those used for the
  // skip prediction.
  access_->LoadNeighbourRefIdx();
  struct Part {
    int x4, y4, w4, h4, q;
  };
  // Sixteen is the most there can be: four 8x8 blocks of four 4x4 parts. Positions and sizes count
  // 4-sample units, and q is the 8x8 block the part starts in.
  Part part[16];
  int n = 0;
  if (type == MB_P_SKIP) {
    for (int k = 0; k < 16; ++k) mv[k] = skip;
  } else if (type == MB_P_16x16) {
    part[n++] = {0, 0, 4, 4, 0};
  } else if (type == MB_P_16x8) {
    part[n++] = {0, 0, 4, 2, 0};
    part[n++] = {0, 2, 4, 2, 2};
  } else if (type == MB_P_8x16) {
    part[n++] = {0, 0, 2, 4, 0};
    part[n++] = {2, 0, 2, 4, 1};
  } else {
    // The sub-partitioning that reproduces the input's vectors of each 8x8 block.
    auto at = [&](int x4, int y4) { return hvqMv{input_.mv[4 * y4 + x4][0], input_.mv[4 * y4 + x4][1]}; };
    for (int q = 0; q < 4; ++q) {
      const int qx = (q & 1) * 2, qy = (q >> 1) * 2;
      const bool rows = at(qx, qy) == at(qx + 1, qy) && at(qx, qy + 1) == at(qx + 1, qy + 1);
      const bool cols = at(qx, qy) == at(qx, qy + 1) && at(qx + 1, qy) == at(qx + 1, qy + 1);
      // Takes the coarsest split that keeps all four vectors. If the upper two are equal and the
      // lower two are equal but differ from the upper, rows holds and cols does not, giving 1: two
      // 8x4 parts.
      const int sub = rows && cols ? 0 : rows ? 1 : cols ? 2 : 3;
      c.subMbType[q] = static_cast<uint8_t>(sub);
      static const int kSubParts[4] = {1, 2, 2, 4};
      for (int sp = 0; sp < kSubParts[sub]; ++sp) {
        int x4 = qx, y4 = qy, w4 = 2, h4 = 2;
        if (sub == 1) { y4 += sp; h4 = 1; }
        if (sub == 2) { x4 += sp; w4 = 1; }
        if (sub == 3) { x4 += sp & 1; y4 += sp >> 1; w4 = h4 = 1; }
        part[n++] = {x4, y4, w4, h4, q};
      }
    }
  }
  const int shape = type == MB_P_16x8 ? hvqCMbAccess::kShape16x8
                    : type == MB_P_8x16 ? hvqCMbAccess::kShape8x16
                                        : hvqCMbAccess::kShapeGeneral;
  access_->SelectMvPredictor(shape);
  for (int i = 0; i < n; ++i) {
    const Part& p = part[i];
    hvqMv pred{};
    // The first argument is the partition number for the undivided types, so the lower 16x8 part
    // passes 1 although its q is 2; for 8x8 types it is the block.
    access_->PredictMv(type < 3 ? i : p.q, p.x4 * 4, p.y4 * 4, p.w4 * 4, &pred);
    const int k0 = 4 * p.y4 + p.x4;
    const hvqMv v{input_.mv[k0][0], input_.mv[k0][1]};
    const hvqMv d{static_cast<int16_t>(v.x - pred.x), static_cast<int16_t>(v.y - pred.y)};
    // Each partition's vector is stored before the next is predicted, since later predictors draw
    // on earlier partitions. With v (9,-4) and prediction (6,-2), the difference stored is (3,-2).
    for (int yy = 0; yy < p.h4; ++yy) {
      for (int xx = 0; xx < p.w4; ++xx) {
        const int k = 4 * (p.y4 + yy) + p.x4 + xx;
        mv[k] = v;
        c.mvdList[k][0] = d.x;
        c.mvdList[k][1] = d.y;
      }
    }
  }
  c.decisionType = &marker_;
  // The prediction, motion-compensated from the output's references into the reconstruction,
  // one block per partition (every sample of a partition has its vector and reference).
  if (type == MB_P_SKIP) part[n++] = {0, 0, 4, 4, 0};
  const int pw = c.width_mbs * 16, ph = (c.height + 15) / 16 * 16;
  const int mx = c.mb.mb_x * 16, my = c.mb.mb_y * 16;
  const int ys = c.recon_stride, cs = c.recon_stride >> 1;
  // Fits the largest fetch, 16 + 5 = 21 rows of 21 samples, at a stride of 24.
  uint8_t tmp[24 * 21];
  for (int i = 0; i < n; ++i) {
    const Part& pt = part[i];
    const int bx = pt.x4 * 4, by = pt.y4 * 4, bw = pt.w4 * 4, bh = pt.h4 * 4;
    const hvqMv v = mv[4 * pt.y4 + pt.x4];
    int r = ri[(by / 8) * 2 + bx / 8];
    // An index outside the output's list falls back to reference 0, so the array access below
    // stays in bounds.
    if (r < 0 || r >= frame_->ref_count) r = 0;
    const hvqEncRefPlanes& ref = frame_->refs[r];
    int ls = ref.luma_stride;
    // The six-tap filter needs two samples before the block and three after, hence the -2 offsets
    // and + 5 sizes. The shift rounds down, so x = -3 gives whole sample -1 and quarter phase 1.
    const uint8_t* luma = hvqCInterPolate::PlaneBlock(ref.y, &ls, pw, ph, mx + bx + (v.x >> 2) - 2,
                                                      my + by + (v.y >> 2) - 2, bw + 5, bh + 5, tmp, 24);
    inter_->InterpolateLuma(luma + 2 * ls + 2, ls, c.recon[0] + by * ys + bx, ys, v.x & 3, v.y & 3, bw, bh);
    const int cx = mx / 2 + bx / 2, cy = my / 2 + by / 2;
    const uint8_t* planes[2] = {ref.u, ref.v};
    for (int pl = 0; pl < 2; ++pl) {
      int pcs = ref.chroma_stride;
      // Chroma has half the resolution, so the same vector counts eighths: 13 means one whole
      // sample and phase 5. Bilinear filtering needs one extra row and column, and tmp is free
      // again because the luma was already filtered.
      const uint8_t* chroma = hvqCInterPolate::PlaneBlock(planes[pl], &pcs, pw / 2, ph / 2, cx + (v.x >> 3),
                                                          cy + (v.y >> 3), bw / 2 + 1, bh / 2 + 1, tmp, 24);
      inter_->InterpolateChroma(cs, chroma, pcs, c.recon[1 + pl] + (by / 2) * cs + bx / 2, v.x & 7, v.y & 7,
                                bw / 2, bh / 2);
    }
  }
  c.pred_luma = c.recon[0];
  c.pred_luma_stride = ys;
  c.pred_chroma[0] = c.recon[1];
  c.pred_chroma[1] = c.recon[2];
  c.pred_chroma_stride = cs;
  if (cur.cost != nullptr) cur.cost[0] = 0;
  RecordMarker();
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
