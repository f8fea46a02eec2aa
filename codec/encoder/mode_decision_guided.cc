// The guided decision (level 1): per macroblock it re-uses the hint block and hint record the
// macroblock context points at, checks them against what the neighbourhood allows, and codes
// the macroblock with as little measuring as the hint's flags ask for.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "codec/avc/deblock.h"
#include "codec/encoder/mode_decision.h"
#include "codec/encoder/mode_decision_parts.h"
#include "codec/frontend/enc_config.h"

// Turns a ready-made suggestion for a macroblock into a coded one, searching or measuring only
// where the flags ask. DecideP is the entry: a record with cost bits in a P slice goes through
// DecideFromHintFlags, which compares the permitted types, and otherwise the hinted type is coded
// directly. Inter types need PrepareMbFromHint first, since it sets the reference, search range
// and neighbour state; an evaluation then fills results, A and B, and a finishing step writes the
// macroblock. Hinted intra modes that the available neighbours do not permit are replaced by a
// listed one.
#define HVQ_SITE_BASE 0xB600

namespace ns_avc {
namespace {

using namespace mode_parts;
// Builds the index for the Intra 16x16 and chroma mode lists. Top and left without top-left give 1
// + 2 = 3; all three give 7.
int GuidedMbIndex(uint8_t avail) {
  return ((avail & kTop) ? 1 : 0) + ((avail & kLeft) ? 2 : 0) + ((avail & kTopLeft) ? 4 : 0);
}
int ModeDecisionGuidedBlockIndex(uint8_t avail) { return GuidedMbIndex(avail) + ((avail & kTopRight) ? 8 : 0); }
bool Listed(const hvqModeList& l, int m) {
  for (int i = 0; i < l.count; ++i)
    if (l.modes[i] == m) return true;
  return false;
}
// Division by 4 towards zero.
int FullPart(int v) { return v / 4; }

}  // namespace

const hvqEncHintBlock& hvqCModeDecision::HintBlock() const {
  return *static_cast<const hvqEncHintBlock*>(encoder_->context()->hint_block);
}
const hvqEncHintRecord& hvqCModeDecision::HintRecord() const {
  return *static_cast<const hvqEncHintRecord*>(encoder_->context()->hint_record);
}

// Must succeed before any inter evaluation. It fails when the hinted reference lies outside the
// frame's list or the active count, or when its border-extended copy cannot be made; callers pass
// that failure on without coding the macroblock.
hvq::Result hvqCModeDecision::PrepareMbFromHint() {
  hvqEncMbContext& c = *encoder_->context();
  hvqEncMbCursor& cur = *encoder_->cursor();
  const int idx = HintBlock().ref_index;
  predicted_cost = -1;
  ref_index = coded_ref = static_cast<uint8_t>(idx);
  if (pad_pending_) PadReferences();
  if (frame_ == nullptr || frame_->refs == nullptr || idx >= frame_->ref_count || idx >= c.num_ref_idx_active ||
      !PadReference(idx)) {
    return HVQ_FAIL(kMagHintRefNotReady);
  }
  std::memset(cur.ref_idx[0], idx, 4);
  // The height is rounded up to whole macroblocks, so 1080 lines count as 1088 and the bottom row
  // gets a range that matches its full 16 lines.
  SearchRange(mv_range, c.mb.mb_x, c.mb.mb_y, c.width_mbs * 16, (c.height + 15) / 16 * 16, range);
  preestimate_shift = 0;
  access_->LoadNeighbourRefIdx();
  intra4x4_evaluated = 0;
  motion_inconsistent = 0;
  background_skip = 0;
  return 0;
}

// Evaluates each partition of one inter type at its hinted vector, or at the result of a
// full-sample search, and leaves vector, prediction and cost in results. A[type] and B[type] stay
// 0 unless the cost bit is set, and that 0 matters to the comparison in DecideFromHintFlags.
void hvqCModeDecision::EvalHintPartitions(int type) {
  hvqEncMbContext& c = *encoder_->context();
  hvqEncMbCursor& cur = *encoder_->cursor();
  const hvqEncHintBlock& hb = HintBlock();
  const hvqEncHintRecord& hr = HintRecord();
  const uint16_t bit = static_cast<uint16_t>(1u << type);
  // Sub-sample refinement starts from a full-sample position, so either refinement bit makes the
  // hinted vector drop its fraction first.
  const bool truncate = ((hr.half_bits | hr.quarter_bits) & bit) != 0;
  const bool search = (hr.search_bits & bit) != 0;
  const bool costed = (hr.cost_bits & bit) != 0;
  // P_Skip with exactly this type: its cost counts as 0.
  const bool zero_cost = hr.kind_bits == (kHintSkip | bit);
  std::memset(cur.ref_idx[0], ref_index, 4);
  access_->LoadNeighbourRefIdx();
  access_->SelectMvPredictor(ShapeOf(type));
  A[type] = B[type] = 0;
  B[15 + type] = 0;
  guided_cost_set_[type] = costed ? 1 : 0;
  for (int i = 0; i < kCount[type]; ++i) {
    const int n = kFirst[type] + i;
    const PartGeom& g = kGeom[n];
    hvqMv pred{};
    // The predictor is fetched inside the loop because H.264 predicts a later partition from
    // earlier ones of the same macroblock; their vectors are written to the cursor at the end of
    // each pass.
    access_->PredictMv(i, 4 * g.x4, 4 * g.y4, 4 * g.w4, &pred);
    hvqMeSearch* s = &results[n];
    SetupSearch(s, type, g.x4, g.y4, 4 * g.w4, 4 * g.h4, pred, 0);
    // The split types take the vector of the partition's top-left 4x4 block: the lower 16x8 half
    // starts at x4 = 0, y4 = 2 and so reads entry 8.
    const int16_t* hinted = type == 0 ? hr.mv : hb.mv[4 * g.y4 + g.x4];
    // The vector is in quarter samples and the range in full samples, hence the factor 4 on the
    // limits.
    int vx = std::clamp<int>(hinted[0], 4 * range[0], 4 * range[1]);
    int vy = std::clamp<int>(hinted[1], 4 * range[2], 4 * range[3]);
    if (truncate) {
      // Rounds towards zero: -7 becomes -4, where a right shift would have given -8.
      vx = FullPart(vx) * 4;
      vy = FullPart(vy) * 4;
    }
    if (search) {
      // 16x16 uses candidate list 0, and a split type uses the list of its partition number. With
      // at most four hinted candidates and the predictor, no more than five of the seven slots are
      // filled.
      const int list = type == 0 ? 0 : i;
      int count = 0;
      for (int k = 0; k < std::min<int>(hr.candidate_count[list], 4); ++k) {
        s->candidates[count][0] = static_cast<int16_t>(ClampToRange(hr.candidates[list][k][0] >> 2, range[0], range[1]));
        s->candidates[count][1] = static_cast<int16_t>(ClampToRange(hr.candidates[list][k][1] >> 2, range[2], range[3]));
        ++count;
      }
      const int16_t p[2] = {static_cast<int16_t>(ClampToRange((pred.x + 2) >> 2, range[0], range[1])),
                            static_cast<int16_t>(ClampToRange((pred.y + 2) >> 2, range[2], range[3]))};
      // The rounded predictor goes last, and only if no hinted candidate equals it, so the same
      // position is not measured twice.
      bool listed = false;
      for (int k = 0; k < count; ++k) listed = listed || (s->candidates[k][0] == p[0] && s->candidates[k][1] == p[1]);
      if (!listed) {
        s->candidates[count][0] = p[0];
        s->candidates[count][1] = p[1];
        ++count;
      }
      s->candidate_count = count;
      const hvqCMotionEstimate::Step integer = me_->integer_search;
      if (integer != nullptr) (me_->*integer)(s);
      else me_->EvaluateCandidates(s);
      // Keeps the summed full-sample search cost apart from B[type], which is built from SATD
      // below.
      B[15 + type] += int32_t(s->best_cost);
    } else {
      // Without a search the hinted vector is taken unmeasured. The zero candidate count tells
      // FinishGuidedInter that a position must still be measured before refinement.
      s->best_mv[0] = static_cast<int16_t>(vx);
      s->best_mv[1] = static_cast<int16_t>(vy);
      s->candidate_count = 0;
      s->best_cost = 0;
      s->best_distortion = 0;
    }
    // The prediction at the vector, in the free guided buffer.
    uint8_t* buf = guided_buf_[guided_flip_ ^ 1] + 4 * g.y4 * 16 + 4 * g.x4;
    PredictLuma(g.x4, g.y4, g.w4, g.h4, s->best_mv, buf, 16);
    s->pred = buf;
    s->pred_stride = 16;
    // Replaces the search cost by SATD plus the cost of coding the difference from the predictor.
    // A distortion of 300 and a vector cost of 20 add 320 to B[type].
    if (costed && !zero_cost) {
      const int32_t d = distortion_->Satd()[type](s->src, s->src_stride, buf, 16);
      const int32_t mvc = int32_t(me_->MvCost(qp, s->best_mv[0] - pred.x, s->best_mv[1] - pred.y));
      s->best_cost = uint32_t(d + mvc);
      s->best_distortion = d;
      B[type] += d + mvc;
    }
    for (int y = g.y4; y < g.y4 + g.h4; ++y)
      for (int x = g.x4; x < g.x4 + g.w4; ++x) cur.mv[0][4 * y + x] = hvqMv{s->best_mv[0], s->best_mv[1]};
  }
  A[type] = B[type];
  // Switching buffers here keeps this type's prediction intact while the next type is evaluated.
  // Two buffers suffice because the flag-driven decision evaluates at most 16x16 and one split
  // type.
  guided_flip_ ^= 1;
  if (type == 0) {
    SetCurrentMv(results[0].best_mv);
    (void)c;
  }
}

void hvqCModeDecision::EvalHint16x16() { EvalHintPartitions(0); }
void hvqCModeDecision::EvalHint16x8() { EvalHintPartitions(1); }
void hvqCModeDecision::EvalHint8x16() { EvalHintPartitions(2); }
void hvqCModeDecision::EvalHint8x8() { EvalHintPartitions(3); }

// Accepts P_Skip only if the luma and both chroma residuals against the skip prediction pass the
// quantizer's skip tests; a single failure leaves *accepted at 0 and the current vector untouched.
void hvqCModeDecision::SkipFromHint(int* accepted) {
  hvqEncMbContext& c = *encoder_->context();
  hvqCEncTransQuant& tq = *encoder_->trans_quant();
  *accepted = 0;
  int available = 0;
  SkipPrediction(&available);
  if (!available) return;
  const int cs = c.src_stride >> 1;
  const int qpc = ChromaQpOf(qp, c.chroma_qp_offset);
  if (!(tq.CanSkipLuma(qp, c.src_luma, c.src_stride, skip_luma_, 16) &&
        tq.CanSkipChroma(qpc, c.src_chroma[0], cs, skip_chroma_[0], 8) &&
        tq.CanSkipChroma(qpc, c.src_chroma[1], cs, skip_chroma_[1], 8))) {
    return;
  }
  SetCurrentMv(skip_mv);
  guided_skip_passed = 1;
  *accepted = 1;
}

void hvqCModeDecision::FinishGuidedInter(int type) {
  const hvqEncHintRecord& hr = HintRecord();
  const uint16_t bit = static_cast<uint16_t>(1u << type);
  // Quarter-sample refinement builds on the half-sample result, so the quarter bit alone also
  // turns the half step on.
  const bool half = ((hr.half_bits | hr.quarter_bits) & bit) != 0;
  const bool quarter = (hr.quarter_bits & bit) != 0;
  // With no refinement asked for, the type is completed exactly as evaluated, without the
  // measuring that the last argument controls.
  if (!half && !quarter) {
    FinishInterAt(type, false, false);
    return;
  }
  for (int i = 0; i < kCount[type]; ++i) {
    hvqMeSearch* s = &results[kFirst[type] + i];
    const bool at_pred = s->best_mv[0] == s->pred_mv[0] && s->best_mv[1] == s->pred_mv[1];
    if (type == 0 && guided_skip_passed && at_pred) break;
    // A partition that was not costed or not searched has no usable starting measurement. Its
    // vector lost its fraction in EvalHintPartitions, so the shift below is exact even for
    // negative values: -4 gives -1.
    if (!guided_cost_set_[type] || s->candidate_count == 0) {
      // The refinements start from a measured integer position.
      s->candidates[0][0] = static_cast<int16_t>(s->best_mv[0] >> 2);
      s->candidates[0][1] = static_cast<int16_t>(s->best_mv[1] >> 2);
      s->candidate_count = 1;
      me_->EvaluateCandidates(s);
    }
    // A 16x16 match with zero distortion at the predicted vector cannot get cheaper, so its
    // half-sample step is left out.
    if (type != 0 || s->best_distortion != 0 || !at_pred) me_->HalfSampleRefine(s);
    if (quarter) me_->QuarterSampleRefine(s);
  }
  // Refinement is already done above, so it is switched off here, while measuring stays on because
  // the vectors may have moved.
  FinishInterAt(type, false, true);
}

// Codes one inter type with no comparison against others; a number other than 1, 2 or 3 is treated
// as 16x16.
hvq::Result hvqCModeDecision::GuidedInterType(int type) {
  switch (type) {
    case 1: EvalHint16x8(); break;
    case 2: EvalHint8x16(); break;
    case 3: EvalHint8x8(); break;
    default: EvalHint16x16(); type = 0; break;
  }
  best_type = static_cast<uint8_t>(type);
  best_cost = A[type];
  FinishGuidedInter(type);
  RecordMarker();
  return 0;
}

// Leaves in B[20] the SAD at the full-sample part of the skip vector, plus a vector cost for any
// fraction. A component of -5 splits into -2 full samples and fraction 3, since -2 * 4 + 3 = -5.
void hvqCModeDecision::SkipMotionCost() {
  const hvqEncMbContext& c = *encoder_->context();
  const hvqBlockMeasure sad16 = distortion_->Sad()[kPart16x16];
  // Points at picture sample (0, 0), which lies inside the border, so skip vectors reaching a
  // little outside the picture still address padded samples.
  const uint8_t* base = pad_y_.data() + kLumaBorder * pad_stride_ + kLumaBorder;
  const uint8_t* p = base + (c.mb.mb_y * 16 + (skip_mv[1] >> 2)) * pad_stride_ + c.mb.mb_x * 16 + (skip_mv[0] >> 2);
  B[20] = sad16(c.src_luma, c.src_stride, p, pad_stride_);
  if (((skip_mv[0] | skip_mv[1]) & 3) != 0) B[20] += int32_t(me_->MvCost(qp, -(skip_mv[0] & 3), -(skip_mv[1] & 3)));
}

hvq::Result hvqCModeDecision::DecideP() {
  hvqEncMbContext& c = *encoder_->context();
  if (c.hint_block == nullptr || c.hint_record == nullptr) return HVQ_FAIL(hvq::kNullArg);
  const hvqEncHintBlock& hb = HintBlock();
  const hvqEncHintRecord& hr = HintRecord();
  StartIntraMb();
  guided_skip_passed = 0;
  // No cost of an earlier macroblock is ever compared with.
  A[9] = 0x7FFFFFFF;
  const bool islice = slice_type_ == 2;
  if (hr.cost_bits != 0 && !islice) return DecideFromHintFlags();
  int t = hb.type;
  const bool intra = t >= 8 && t <= 12;
  // An I slice codes intra macroblocks only: an inter hint there gets the full intra decision.
  if (islice && !intra) t = 0xFF;
  // Intra types need neither a reference nor a search range, so they can be coded even when the
  // hinted reference is not ready.
  if (!intra && !islice) {
    access_->UpdateNeighbourSkipFlags();
    const hvq::Result r = PrepareMbFromHint();
    if (hvq::Failed(r)) return r;
  }
  switch (t) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
      // Type 4 is coded as 8x8, the same as type 3.
      return GuidedInterType(t == 4 ? 3 : t);
    case 5: {
      const hvq::Result r = GuidedSkip();
      return r;
    }
    case 8:
      access_->SetIntra4x4BlockAvail();
      ReuseIntra4x4();
      best_type = 8;
      FinishIntraHeader();
      ReuseChroma();
      return 0;
    case 9:
      ReuseIntra16x16();
      best_type = 9;
      FinishIntraHeader();
      ReuseChroma();
      return 0;
    // Only the choice of Intra 4x4 is taken from the hint here; the block modes and the chroma
    // mode are decided anew, unlike case 8, which reuses both.
    case 11:
      access_->SetIntra4x4BlockAvail();
      best_cost = 0x7FFFFFFF;
      DecideIntra4x4();
      best_type = 8;
      FinishIntraHeader();
      DecideChroma();
      return 0;
    default:
      DecideIntra16x16();
      best_type = 9;
      FinishIntraHeader();
      DecideChroma();
      return 0;
  }
}

hvq::Result hvqCModeDecision::GuidedSkip() {
  const hvqEncMbContext& c = *encoder_->context();
  const hvqEncHintRecord& hr = HintRecord();
  // P_Skip predicts from reference 0 only: a hint on another reference is coded as 16x16.
  if (ref_index != 0) return GuidedInterType(0);
  int available = 0;
  SkipPrediction(&available);
  // Only full-sample parts are compared: components 5 and 7 both give 1 and match, while 8 gives 2
  // and does not.
  const bool same = FullPart(skip_mv[0]) == FullPart(hr.mv[0]) && FullPart(skip_mv[1]) == FullPart(hr.mv[1]);
  const int hx = FullPart(hr.mv[0]), hy = FullPart(hr.mv[1]);
  const bool inside = hx >= range[0] && hx <= range[1] && hy >= range[2] && hy <= range[3];
  // No residual test is made here, unlike in SkipFromHint: the hint is followed as long as skip is
  // permitted and its vector fits. Otherwise the macroblock becomes 16x16.
  if (c.no_skip == 0 && available && same && inside) {
    SetCurrentMv(skip_mv);
    SkipMotionCost();
    best_type = 5;
    FinishSkip();
    RecordMarker();
    return 0;
  }
  return GuidedInterType(0);
}

void hvqCModeDecision::FinishIntraHeader() {
  if (slice_type_ == 2) {
    WriteIntraMb();
    return;
  }
  WriteIntraInP();
}

hvq::Result hvqCModeDecision::DecideFromHintFlags() {
  const hvqEncHintRecord& hr = HintRecord();
  const uint16_t kind = hr.kind_bits;
  // 0xFF marks that nothing has been chosen yet; the check after all evaluations relies on it.
  best_type = 0xFF;
  best_cost = 0x7FFFFFFF;
  // The low byte holds the inter and skip kinds. A record with intra kinds only therefore never
  // depends on the reference being ready.
  if ((kind & 0xFF) != 0) {
    access_->UpdateNeighbourSkipFlags();
    const hvq::Result r = PrepareMbFromHint();
    if (hvq::Failed(r)) return r;
  }
  if ((kind & kHintSkip) && ref_index == 0) {
    int available = 0;
    SkipPrediction(&available);
    const bool same = FullPart(skip_mv[0]) == FullPart(hr.mv[0]) && FullPart(skip_mv[1]) == FullPart(hr.mv[1]);
    int skippable = 0;
    // A non-zero check_skip replaces the vector match, but the residual tests in SkipFromHint
    // still have to pass.
    if (available && (hr.check_skip != 0 || same)) SkipFromHint(&skippable);
    if (skippable) {
      // Its own motion cost, never one left from an earlier macroblock.
      SkipMotionCost();
      A[5] = 0;
      best_type = 5;
      FinishSkip();
      RecordMarker();
      return 0;
    }
  }
  auto take = [&](int type) {
    // A type without its cost bit is taken outright and sets best_cost to 0, so a later costed
    // type cannot undercut it. A costed type must be strictly lower: 16x8 at 900 does not displace
    // 16x16 at 900.
    if (!(hr.cost_bits & (1u << type)) || A[type] < best_cost) {
      best_type = static_cast<uint8_t>(type);
      best_cost = A[type];
    }
  };
  if (kind & kHint16x16) {
    EvalHint16x16();
    take(0);
  }
  if (kind & kHintIntra16) {
    access_->UpdateIntraNeighbourAvail();
    DecideIntra16x16();
  }
  // DecideP set A[9] to the maximum, so this fails when Intra 16x16 was not evaluated. Intra 4x4
  // is tried only after Intra 16x16 has won.
  if (A[9] < best_cost) {
    best_type = 9;
    best_cost = A[9];
    if (kind & (kHintIntra4a | kHintIntra4b)) TryIntra4x4();
  }
  // At most one split type is evaluated, in this order of preference: if all three bits are set,
  // only 16x8 is.
  if (kind & kHint16x8) {
    EvalHint16x8();
    take(1);
  } else if (kind & kHint8x16) {
    EvalHint8x16();
    take(2);
  } else if (kind & kHint8x8) {
    EvalHint8x8();
    take(3);
  }
  if (best_type == 0xFF) {
    // Nothing the hint allowed could be coded: the full Intra 16x16 decision.
    DecideIntra16x16();
    best_type = 9;
  }
  if (best_type >= 8) {
    FinishIntraHeader();
    DecideChroma();
    return 0;
  }
  FinishGuidedInter(best_type);
  RecordMarker();
  return 0;
}

void hvqCModeDecision::ReuseIntra16x16() {
  hvqEncMbContext& c = *encoder_->context();
  const int index = GuidedMbIndex(c.mb.intra_avail);
  const hvqModeList& list = Intra16x16Modes(index);
  int m = HintBlock().intra16_mode;
  // The hint's DC mode does not say which neighbours it averages, so it is mapped to the variant
  // for those present: both 2, top only 5, left only 4, none 6.
  if (m == 2) {
    const bool top = c.mb.intra_avail & kTop, left = c.mb.intra_avail & kLeft;
    m = top && left ? 2 : top ? 5 : left ? 4 : 6;
  }
  if (!Listed(list, m)) m = list.modes[0];
  intra_->PredictIntra16x16(c.recon_stride, 16, luma_cur_, c.recon[0] - 1, c.topLineLuma, c.topLineLuma - 1, m);
  // The swap makes the new prediction the best one without copying; pred_luma must be set
  // afterwards to point at it.
  std::swap(luma_cur_, luma_best_);
  c.intra16Mode = static_cast<uint8_t>(Intra16x16Number(m));
  c.pred_luma = luma_best_;
  c.pred_luma_stride = 16;
}

void hvqCModeDecision::ReuseChroma() {
  hvqEncMbContext& c = *encoder_->context();
  const hvqModeList& list = ChromaModes(GuidedMbIndex(c.mb.intra_avail));
  int m = HintBlock().chroma_mode;
  // DC is number 0 for chroma, not 2 as for luma, but the variants for missing neighbours are the
  // same.
  if (m == 0) {
    const bool top = c.mb.intra_avail & kTop, left = c.mb.intra_avail & kLeft;
    m = top && left ? 0 : top ? 5 : left ? 4 : 6;
  }
  if (!Listed(list, m)) m = list.modes[0];
  const int cs = c.recon_stride >> 1;
  const uint8_t* tops[2] = {c.topLineCb, c.topLineCr};
  for (int p = 0; p < 2; ++p) {
    intra_->PredictChroma(cs, 8, chroma_cur_[p], c.recon[1 + p] - 1, tops[p], tops[p] - 1, m);
    std::swap(chroma_cur_[p], chroma_best_[p]);
  }
  c.chromaMode = static_cast<uint8_t>(ChromaNumber(m));
  c.pred_chroma[0] = chroma_best_[0];
  c.pred_chroma[1] = chroma_best_[1];
  c.pred_chroma_stride = 8;
}

// Predicts, quantizes and reconstructs the blocks in coding order, because each later block
// predicts from the finished samples of earlier ones. Splitting this into separate passes would
// change the predictions.
void hvqCModeDecision::ReuseIntra4x4() {
  hvqEncMbContext& c = *encoder_->context();
  hvqEncMbCursor& cur = *encoder_->cursor();
  hvqCEncTransQuant& tq = *encoder_->trans_quant();
  const hvqEncHintBlock& hb = HintBlock();
  const int stride = c.recon_stride;
  uint8_t cbp = 0;
  for (int k = 0; k < 16; ++k) {
    const uint8_t av = c.mb.blk4x4_avail[k];
    const int pred_mode = access_->PredIntra4x4Mode(k / 4, k % 4);
    const int bx = kBlkX[k], by = kBlkY[k];
    uint8_t* dst = c.recon[0] + by * 4 * stride + bx * 4;
    // Blocks in the first row read the line above the macroblock from its own buffer; the other
    // rows read samples just reconstructed in this macroblock.
    const uint8_t* top = by == 0 ? c.topLineLuma + 4 * bx : dst - stride;
    const uint8_t* src = c.src_luma + by * 4 * c.src_stride + bx * 4;
    const hvqModeList& list = Intra4x4Modes(ModeDecisionGuidedBlockIndex(av));
    // Hinted modes are in raster order while k runs in coding order, so the index is built from
    // the block position.
    int m = hb.intra4_modes[4 * by + bx];
    if (m == 2) {
      const bool t = av & kTop, l = av & kLeft;
      m = t && l ? 2 : t ? 10 : l ? 9 : 11;
    }
    if (!Listed(list, m)) m = list.modes[0];
    intra_->PredictIntra4x4(4, stride, top, blk_best_, dst - 1, top - 1, m, av);
    const int number = Intra4x4Number(m);
    cur.intra_modes[0][k] = static_cast<uint8_t>(number);
    c.usePredMode[k] = number == pred_mode ? 1 : 0;
    // H.264 leaves the predicted mode out of the remaining numbers: with prediction 5, mode 3 is
    // sent as 3 and mode 7 as 6. When both are equal, usePredMode applies instead.
    c.remMode[k] = number < pred_mode ? number : number - 1;
    // The prediction is placed in the picture first, so a block without coefficients is already
    // complete and needs no reconstruction.
    for (int y = 0; y < 4; ++y) std::memcpy(dst + y * stride, blk_best_ + 4 * y, 4);
    tq.QuantIntra4x4Block(src, c.src_stride, dst, stride, qp, k);
    if (encoder_->residual()->luma_rec[k].total_coeff != 0) {
      encoder_->RasterLuma4x4(k);
      encoder_->reconstruction()->ReconLuma4x4(dst, stride, dst, stride, k, qp);
      // One bit covers four consecutive blocks, an 8x8 quadrant: block 6 sets bit 1.
      cbp = static_cast<uint8_t>(cbp | (1 << (k / 4)));
    }
  }
  c.cbp_luma = cbp;
  // Only luma bits are present at this point.
  c.cbp = cbp;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
