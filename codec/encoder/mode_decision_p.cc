// The P-slice routines of the searching decision (levels 2-5): the common start with the
// background path, the motion-consistency test, the intra-against-inter arbitration, the
// quadrant analysis and the per-level decision orders.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codec/encoder/mode_decision.h"
#include "codec/encoder/mode_decision_parts.h"
#include "codec/frontend/enc_config.h"

#define HVQ_SITE_BASE 0xB500

namespace ns_avc {

// Returns 1 when only one side moves noticeably, the prediction (a, b, pre) or the chosen vectors
// (E, F), and the two are not close. The limits are in quarter samples, so "moving" means more
// than 9, or 2.25 samples. With a = 12 and the rest 0, the sides disagree and |0 - 12| is not
// under 4, giving 1. With a = 10 and E = G = 8 they also disagree, but the gap of 2 gives 0.
int MotionInconsistent(int a, int b, int pre_x, int pre_y, int E, int F, int G, int H) {
  const bool N = std::abs(a) > 9 || std::abs(b) > 9 || std::abs(pre_x) > 9 || std::abs(pre_y) > 9;
  const bool M = E > 9 || F > 9;
  return N != M && !(std::abs(G - a) < 4 && std::abs(H - b) < 4) ? 1 : 0;
}

// Strict comparison, so a tie stays with inter. For an inter cost of 1000, intra wins below 1500
// when motion is inconsistent, below 1000 at QP above 28, and below 800 otherwise. The 64-bit
// copies keep the multiplications from overflowing on costs near the int32 limit.
bool IntraWins(int32_t l, int32_t h, int inconsistent, int qp) {
  const int64_t L = l, Hh = h;
  if (inconsistent) return 2 * L < 3 * Hh;
  if (qp > 28) return L < Hh;
  return 5 * L < 4 * Hh;
}

// The spread is summed in units of 64, so small differences vanish. The pattern has one bit per
// quadrant strictly above the mean, with a[0] as bit 8 and a[3] as bit 1. For {640, 640, 0, 0} the
// mean is 320, the spread is 4 * 25 = 100 and the pattern is 12: the top half differs from the
// bottom half.
void QuadrantPattern(const int32_t a[4], int* homogeneous, int* pattern) {
  const int32_t m = (a[0] + a[1] + a[2] + a[3]) >> 2;
  int32_t spread = 0;
  for (int i = 0; i < 4; ++i) {
    const int32_t d = (a[i] >> 6) - (m >> 6);
    spread += d * d;
  }
  *homogeneous = spread <= 19 ? 1 : 0;
  *pattern = 8 * (m < a[0]) + 4 * (m < a[1]) + 2 * (m < a[2]) + (m < a[3]);
}

void hvqCModeDecision::UpdateNeighbourAvail() {
  hvqEncMbContext& c = *encoder_->context();
  const int w = c.width_mbs;
  const int x = c.mb.mb_x, y = c.mb.mb_y;
  const int addr = y * w + x;
  // Addresses only: another slice's worker may be writing its own entries of the slice-id plane.
  const int first = c.slice_num > 0 ? c.slice_num - 1 : 0;
  // A neighbour counts when it is inside the picture and not before the slice's first address.
  // With w = 10, slice_num = 16 and address 25, first is 15: left (24), top (15) and top-right
  // (16) qualify, top-left (14) does not.
  uint8_t a = 0;
  if (x > 0 && addr - 1 >= first) a |= kLeft;
  if (y > 0 && addr - w >= first) a |= kTop;
  if (x > 0 && y > 0 && addr - w - 1 >= first) a |= kTopLeft;
  if (y > 0 && x < w - 1 && addr - w + 1 >= first) a |= kTopRight;
  c.mb.neighbour_avail = a;
}

// Uses the precomputed values when there are any; otherwise takes the SAD of each 8x8 quadrant
// against the padded luma plane at the same position. The order is top-left, top-right,
// bottom-left, bottom-right, which QuadrantPattern's bits rely on.
void hvqCModeDecision::GetQuadrantActivity(int32_t out[4]) {
  const hvqEncMbContext& c = *encoder_->context();
  const int addr = c.mb.mb_y * c.width_mbs + c.mb.mb_x;
  if (c.quadrant_activity != nullptr) {
    for (int i = 0; i < 4; ++i) out[i] = c.quadrant_activity[addr][i];
    return;
  }
  const uint8_t* ref = pad_y_.data() + (kLumaBorder + c.mb.mb_y * 16) * pad_stride_ + kLumaBorder + c.mb.mb_x * 16;
  const hvqBlockMeasure sad8 = distortion_->Sad()[kPart8x8];
  for (int i = 0; i < 4; ++i) {
    const int ox = 8 * (i & 1), oy = 8 * (i >> 1);
    out[i] = sad8(c.src_luma + oy * c.src_stride + ox, c.src_stride, ref + oy * pad_stride_ + ox, pad_stride_);
  }
}

// Accepts only a macroblock marked static whose neighbourhood predicts less than one whole sample
// of motion. The later tests refuse when the co-located macroblock was coded too coarsely, since a
// copy without residual would keep that quality.
int hvqCModeDecision::TestBackgroundSkip() {
  const hvqEncMbContext& c = *encoder_->context();
  if (config_ == nullptr || config_->bgd == 0 || c.static_map == nullptr) return 0;
  const size_t addr = static_cast<size_t>(c.mb.mb_y * c.width_mbs + c.mb.mb_x);
  if (c.static_map[addr] == 0) return 0;
  // The fallbacks cover planes that are not filled yet: the current QP makes the QP comparisons
  // neutral, and 0xFF counts as not intra.
  const int col_qp = addr < qp_plane_.size() ? qp_plane_[addr] : qp;
  const uint8_t col_type = addr < marker_plane_.size() ? marker_plane_[addr] : 0xFF;
  if (config_->bgd_ltr != 0 && c.capture_flags != nullptr && c.capture_flags[addr] != 0 && qp < col_qp) return 0;
  access_->LoadNeighbourMaxMv();
  hvqMv r{};
  access_->PredictMvRange(&r, 0);
  // No pre-estimated vectors reach the decision: they count as (0, 0).
  if (std::abs(r.x) >= 4 || std::abs(r.y) >= 4) return 0;
  if (c.coding_kind != 4 || config_->md_quality != 0) {
    const bool col_intra = col_type != 0xFF && IsIntraMb(col_type);
    if (col_intra && qp < col_qp) return 0;
    // At QP 26 a co-located QP of 28 is still accepted and 29 is refused. A co-located QP of 18 or
    // lower is fine enough at any current QP.
    if (!col_intra && col_qp > qp + 2 && col_qp > 18) return 0;
  }
  background_skip = 1;
  return 1;
}

// Types 0 and 5 have a single vector, so G and H keep its sign. For the split types E and F are
// the largest component magnitudes over the partitions, and G and H the smallest. Other types
// leave all four at 0.
void hvqCModeDecision::TestMotionConsistency(int t) {
  access_->LoadNeighbourMaxMv();
  hvqMv r{};
  access_->PredictMvRange(&r, 0);
  int E = 0, F = 0, G = 0, H = 0;
  if (t == 0 || t == 5) {
    const int16_t* v = t == 0 ? results[0].best_mv : skip_mv;
    G = v[0];
    H = v[1];
    E = std::abs(G);
    F = std::abs(H);
  } else if (t >= 1 && t <= 3) {
    using mode_parts::kCount;
    using mode_parts::kFirst;
    G = H = 0x7FFF;
    for (int i = 0; i < kCount[t]; ++i) {
      const int16_t* v = results[kFirst[t] + i].best_mv;
      E = std::max(E, std::abs(int{v[0]}));
      F = std::max(F, std::abs(int{v[1]}));
      G = std::min(G, std::abs(int{v[0]}));
      H = std::min(H, std::abs(int{v[1]}));
    }
  }
  motion_inconsistent = MotionInconsistent(r.x, r.y, 0, 0, E, F, G, H);
}

// False means the macroblock is finished: either *r holds the failure, or the background path has
// already encoded it and *r is the success code. Callers must then return *r without evaluating
// anything more.
bool hvqCModeDecision::StartPMb(hvq::Result* r, int* eval_skip) {
  *r = 0;
  StartIntraMb();  // λ, QP, best cost, neighbour availability
  access_->UpdateNeighbourSkipFlags();
  *r = PrepareMb();
  if (hvq::Failed(*r)) return false;
  if (TestBackgroundSkip()) {
    static const int16_t kZero[2] = {0, 0};
    EncodeBackgroundMb(kZero);
    return false;
  }
  *eval_skip = SkipWorthTesting();
  return true;
}

int hvqCModeDecision::SkipWorthTesting() const {
  const hvqEncMbContext& c = *encoder_->context();
  const size_t addr = static_cast<size_t>(c.mb.mb_y * c.width_mbs + c.mb.mb_x);
  const uint8_t col = addr < marker_plane_.size() ? marker_plane_[addr] : 0xFF;
  const uint8_t cls = frame_ != nullptr && frame_->refs != nullptr ? frame_->refs[0].ref_class : 0;
  return ((cls == 0 || cls == 4) && IsSkipLikeMb(col)) || c.mb.skip_like_neighbours != 0 ||
                 c.mb.neighbour_avail == 0
             ? 1
             : 0;
}

// Keeps the earlier type on a tie, while TakeIfNotDearer gives a tie to the type tried last. The
// order of the calls therefore matters.
void hvqCModeDecision::TakeIfLower(int type) {
  if (A[type] < best_cost) {
    best_type = static_cast<uint8_t>(type);
    best_cost = A[type];
  }
}

void hvqCModeDecision::TakeIfNotDearer(int type) {
  if (A[type] <= best_cost) {
    best_type = static_cast<uint8_t>(type);
    best_cost = A[type];
  }
}

void hvqCModeDecision::RefineEightFirst() {
  EvalP8x8();
  // The 8x8 blocks' vector costs beyond the first: when 8x8 cannot win even without them,
  // the other partitionings are not tried either.
  const int32_t extra = int32_t(results[6].best_cost) - results[6].best_distortion +
                        int32_t(results[7].best_cost) - results[7].best_distortion;
  // results[6] and results[7] are the second and third 8x8 blocks, as type 3 starts at entry 5.
  // With a best cost of 1000 and vector costs of 12 and 10, the search ends here once A[3] reaches
  // 1022. At 1010 type 3 is not taken, but the two-part splits are still tried.
  if (int64_t{A[3]} >= int64_t{best_cost} + extra) return;
  TakeIfLower(3);
  EvalP16x8();
  TakeIfNotDearer(1);
  EvalP8x16();
  TakeIfNotDearer(2);
}

// Clears what the inter trials left in the cursor. Reference index -1 means "no reference", so
// later vector prediction does not take this intra macroblock's neighbours' data from a rejected
// trial.
void hvqCModeDecision::WriteIntraInP() {
  hvqEncMbContext& c = *encoder_->context();
  hvqEncMbCursor& cur = *encoder_->cursor();
  std::memset(cur.ref_idx[0], -1, 4);
  std::memset(cur.mv[0], 0, sizeof(cur.mv[0]));
  std::memset(c.mvdList, 0, sizeof(c.mvdList));
  c.transform8x8 = 0;
  if (cur.cost != nullptr) cur.cost[0] = 0;
  cur.qp[0] = static_cast<uint8_t>(qp);
  StoreSad(0);
  WriteIntraMb();
}

void hvqCModeDecision::FinishIntraInP() {
  WriteIntraInP();
  DecideChroma();
}

void hvqCModeDecision::FinishPMb() {
  if (best_type == 5) {
    FinishSkip();
  } else if (best_type >= 8) {
    FinishIntraInP();
    return;  // WriteIntraMb recorded the marker
  } else {
    FinishInter(best_type);
  }
  RecordMarker();
}

hvq::Result hvqCModeDecision::DecidePLevel5() {
  hvq::Result r = 0;
  int eval_skip = 0;
  if (!StartPMb(&r, &eval_skip)) return r;
  int skip = 0;
  if (eval_skip) EvalSkipFull(&skip);
  if (skip) {
    // Lowers both cost measures, because A ranks the inter types while B is what IntraWins
    // compares later.
    const int32_t bonus = qp > 32 ? 0 : 8 * lambda;
    A[5] -= bonus;
    B[5] -= bonus;
    best_type = 5;
    best_cost = A[5];
  }
  predicted_cost = int32_t(access_->PredictNeighbourCost(ref_index));
  EvalP16x16();
  TakeIfLower(0);
  EvalP16x8();
  TakeIfLower(1);
  EvalP8x16();
  TakeIfLower(2);
  EvalP8x8();
  TakeIfLower(3);
  // The inter winner is set aside and the best cost raised to the maximum, so the intra types
  // compete only with each other until IntraWins decides between the two groups.
  const uint8_t inter_type = best_type;
  const int32_t inter_cost = best_cost;
  best_cost = 0x7FFFFFFF;
  access_->UpdateIntraNeighbourAvail();
  DecideIntra16x16();
  best_type = 9;
  best_cost = A[9];
  TryIntra4x4();
  TestMotionConsistency(inter_type);
  if (!IntraWins(B[best_type], B[inter_type], motion_inconsistent, qp)) {
    best_type = inter_type;
    best_cost = inter_cost;
  }
  FinishPMb();
  return 0;
}

hvq::Result hvqCModeDecision::DecidePLevel4() {
  hvq::Result r = 0;
  int eval_skip = 0;
  if (!StartPMb(&r, &eval_skip)) return r;
  const hvqEncMbContext& c = *encoder_->context();
  int skip = 0;
  if (eval_skip) EvalSkipFull(&skip);
  if (!skip) {
    predicted_cost = int32_t(access_->PredictNeighbourCost(ref_index));
    EvalP16x16();
    TakeIfLower(0);
  } else {
    best_type = 5;
    best_cost = A[5];
    // When all_skipped is set, the skip is final and the intra and partition trials are saved.
    if (c.mb.all_skipped) {
      FinishSkip();
      RecordMarker();
      return 0;
    }
  }
  const uint8_t inter_type = best_type;
  const int32_t inter_cost = best_cost;
  best_cost = 0x7FFFFFFF;
  access_->UpdateIntraNeighbourAvail();
  DecideIntra16x16();
  best_type = 9;
  best_cost = A[9];
  TestMotionConsistency(inter_type);
  // Intra 4x4 is tried ahead of the arbitration only for textured blocks at higher QP with a hint
  // that inter may fail. Otherwise it waits until Intra 16x16 has won, and the intra4x4_evaluated
  // flag prevents a second run.
  if (qp > 23 && TextureMeasure(c.src_luma, c.src_stride) >= 150 &&
      (motion_inconsistent || c.mb.any_intra_neighbour)) {
    TryIntra4x4();
  }
  if (IntraWins(B[best_type], B[inter_type], motion_inconsistent, qp)) {
    if (!intra4x4_evaluated) TryIntra4x4();
  } else {
    best_type = inter_type;
    best_cost = inter_cost;
    if (best_type != 5) RefineEightFirst();
  }
  FinishPMb();
  return 0;
}

hvq::Result hvqCModeDecision::DecidePLevel3() {
  hvq::Result r = 0;
  int eval_skip = 0;
  if (!StartPMb(&r, &eval_skip)) return r;
  const hvqEncMbContext& c = *encoder_->context();
  int skip = 0;
  if (eval_skip) EvalSkipFull(&skip);
  if (!skip) {
    predicted_cost = int32_t(access_->PredictNeighbourCost(ref_index));
    EvalP16x16();
    TakeIfLower(0);
  } else {
    best_type = 5;
    best_cost = A[5];
    if (c.mb.all_skipped) {
      FinishSkip();
      RecordMarker();
      return 0;
    }
  }
  access_->UpdateIntraNeighbourAvail();
  DecideIntra16x16();
  TestMotionConsistency(best_type);
  // B[9] is compared directly, with best_type still naming the inter winner, so the inter result
  // needs no saving at this level.
  if (IntraWins(B[9], B[best_type], motion_inconsistent, qp)) {
    best_type = 9;
    best_cost = A[9];
    TryIntra4x4IfTextured();
  } else if (best_type != 5) {
    EvalP8x8();
    const int32_t extra = int32_t(results[6].best_cost) - results[6].best_distortion +
                          int32_t(results[7].best_cost) - results[7].best_distortion;
    if (int64_t{A[3]} < int64_t{best_cost} + extra) {
      TakeIfLower(3);
      int32_t activity[4];
      GetQuadrantActivity(activity);
      QuadrantPattern(activity, &quadrant_homogeneous, &quadrant_pattern);
      // Only a split that matches the activity is tried: 3 and 12 separate bottom from top, 5 and
      // 10 separate right from left. Diagonal and single-quadrant patterns keep the result so far.
      if (!quadrant_homogeneous) {
        if (quadrant_pattern == 3 || quadrant_pattern == 12) {
          EvalP16x8();
          TakeIfNotDearer(1);
        } else if (quadrant_pattern == 5 || quadrant_pattern == 10) {
          EvalP8x16();
          TakeIfNotDearer(2);
        }
      }
    }
  }
  FinishPMb();
  return 0;
}

hvq::Result hvqCModeDecision::DecidePLevel2() {
  hvq::Result r = 0;
  int eval_skip = 0;
  if (!StartPMb(&r, &eval_skip)) return r;
  const hvqEncMbContext& c = *encoder_->context();
  int skip = 0;
  // Differs from level 3 in using the fast skip test and in reading the quadrant pattern before
  // any 8x8 trial.
  if (eval_skip) EvalSkipFast(&skip);
  if (!skip) {
    predicted_cost = int32_t(access_->PredictNeighbourCost(ref_index));
    EvalP16x16();
    TakeIfLower(0);
  } else {
    best_type = 5;
    best_cost = A[5];
    if (c.mb.all_skipped) {
      FinishSkip();
      RecordMarker();
      return 0;
    }
  }
  access_->UpdateIntraNeighbourAvail();
  DecideIntra16x16();
  TestMotionConsistency(best_type);
  if (IntraWins(B[9], B[best_type], motion_inconsistent, qp)) {
    best_type = 9;
    best_cost = A[9];
    if (TextureMeasure(c.src_luma, c.src_stride) >= 150 && (motion_inconsistent || c.mb.any_intra_neighbour)) {
      TryIntra4x4();
    }
  } else if (best_type != 5) {
    int32_t activity[4];
    GetQuadrantActivity(activity);
    QuadrantPattern(activity, &quadrant_homogeneous, &quadrant_pattern);
    const int p = quadrant_pattern;
    if (quadrant_homogeneous || p == 0) {
    } else if (p == 3 || p == 12) {
      EvalP16x8();
      TakeIfLower(1);
    } else if (p == 5 || p == 10) {
      EvalP8x16();
      TakeIfLower(2);
    } else if (p == 6 || p == 9) {
      // Patterns 6 and 9 are the diagonals, which neither two-part split can separate. The final
      // branch gets the patterns with one or three quadrants above the mean.
      EvalP8x8();
      TakeIfLower(3);
    } else {
      RefineEightFirst();
    }
  }
  FinishPMb();
  return 0;
}

// Codes the macroblock without residual, as P_Skip when mv equals the skip vector of reference 0,
// and otherwise as 16x16 with an explicit vector.
void hvqCModeDecision::EncodeBackgroundMb(const int16_t mv[2]) {
  hvqEncMbContext& c = *encoder_->context();
  hvqEncMbCursor& cur = *encoder_->cursor();
  const hvqBlockMeasure sad16 = distortion_->Sad()[kPart16x16];
  int available = 0;
  if (ref_index == 0) SkipPrediction(&available);
  // skip_mv is read only after SkipPrediction ran and reported it available; the order of the
  // conditions ensures this.
  if (ref_index != 0 || !available || mv[0] != skip_mv[0] || mv[1] != skip_mv[1]) {
    hvqMeSearch* s = &results[0];
    std::memset(s, 0, sizeof(*s));
    access_->SelectMvPredictor(hvqCMbAccess::kShapeGeneral);
    hvqMv pred{};
    access_->PredictMv(0, 0, 0, 16, &pred);
    s->best_mv[0] = mv[0];
    s->best_mv[1] = mv[1];
    PredictLuma(0, 0, 4, 4, mv, part_pred_, 16);
    B[15] = sad16(c.src_luma, c.src_stride, part_pred_, 16) +
            int32_t(me_->MvCost(qp, mv[0] - pred.x, mv[1] - pred.y));
    s->best_cost = uint32_t(B[15]);
    FinishInterAt(0, false);
    StoreSad(0);
    marker_ = MB_P_16x16_NORES;
    c.transform8x8 = 0;
  } else {
    const uint8_t* base = pad_y_.data() + kLumaBorder * pad_stride_ + kLumaBorder;
    const uint8_t* p = base + (c.mb.mb_y * 16 + (mv[1] >> 2)) * pad_stride_ + c.mb.mb_x * 16 + (mv[0] >> 2);
    B[20] = sad16(c.src_luma, c.src_stride, p, pad_stride_);
    FinishSkip();
    StoreSad(0);
    marker_ = MB_P_16x16_NORES;
  }
  SetCurrentMv(mv);
  std::memset(cur.nz_count[0], 0, 24);
  c.cbp = c.cbp_luma = c.cbp_chroma = 0;
  c.decisionType = &marker_;
  RecordMarker();
  // Background detection proper: the current source takes the reference's source samples, so
  // the next picture's analysis sees the background unchanged.
  const hvqEncRefPlanes* ref = frame_ != nullptr && frame_->refs != nullptr ? &frame_->refs[ref_index] : nullptr;
  if (config_ != nullptr && config_->bgd == 1 && c.coding_kind != 4 && ref != nullptr && ref->source_y != nullptr &&
      ref->source_u != nullptr && ref->source_v != nullptr && c.src_write[0] != nullptr && c.src_write[1] != nullptr &&
      c.src_write[2] != nullptr) {
    const int ls = c.src_stride, cs = ls >> 1;
    const int x = c.mb.mb_x * 16 + (mv[0] >> 2), y = c.mb.mb_y * 16 + (mv[1] >> 2);
    // Chroma has half the luma resolution: mv[0] = 8 moves luma by 2 samples and chroma by 1.
    const int cx = c.mb.mb_x * 8 + (mv[0] >> 3), cy = c.mb.mb_y * 8 + (mv[1] >> 3);
    // The source planes have no border to read from, so the block must lie fully inside the
    // macroblock-aligned picture; a height of 1080 is rounded up to 1088.
    if (x >= 0 && y >= 0 && x + 16 <= c.width_mbs * 16 && y + 16 <= (c.height + 15) / 16 * 16) {
      // Both sides are walked with the current source's strides, so the reference's source planes
      // must share that layout.
      copy_mb_(c.src_write[0], ref->source_y + y * ls + x, ls, ls, c.src_write[1], ref->source_u + cy * cs + cx,
               c.src_write[2], ref->source_v + cy * cs + cx);
    }
  }
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
