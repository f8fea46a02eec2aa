/*
 * Decides macroblock modes for screen content on top of the base decision, adding a text class, a
 * QP refresh for unchanged areas and a search for exact copies in the reference. Decide clears the
 * refresh flag, runs the base decision and stores a word with the QP, intra and refresh state;
 * AdjustBackgroundQp reads words of the same layout for the chosen reference. In P slices, levels
 * 4 and 5 share DecideScP, which must adjust the QP before λ is set and before the background test
 * reads the refresh flag. The search results, costs and saved QP are members, so the steps depend
 * on their order.
 */
#include "codec/encoder/mode_decision_sc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "codec/avc/deblock.h"
#include "codec/encoder/mb_encoder.h"
#include "codec/encoder/sc_enc_slice.h"
#include "codec/frontend/enc_config.h"
#include "codec/util/trace.h"

#define HVQ_SITE_BASE 0xF300

namespace ns_avc {

// Returns null when memory runs out. The caller owns the object.
hvqCModeDecision* NewScModeDecision() { return new (std::nothrow) hvqCScModeDecision(); }

// Reports the last picture's count, which no further SetFrame call would print.
hvqCScModeDecision::~hvqCScModeDecision() { ReportMissingResults(); }

void hvqCScModeDecision::ReportMissingResults() {
  // Unchanged screen areas keep the detector's "no result" value, so a line per macroblock
  // would flood the output on every still screen: one line per picture with the count.
  if (missingResults > 0) {
    ns_util::Trace(ns_util::kTraceWarning, "warning: MB no text detection results (%d macroblocks)",
                   static_cast<int>(missingResults));
  }
  missingResults = 0;
}

void hvqCScModeDecision::SetFrame(const hvqEncFrameRecord* frame) {
  // The count belongs to the previous picture, so it is printed and reset before the new record is
  // set.
  ReportMissingResults();
  hvqCModeDecision::SetFrame(frame);
  // The switches are per picture: read them again from the layer configuration.
  if (const hvqEncLayerConfig* cfg = config()) {
    textSwitch = cfg->md_non_standard == 0 || cfg->frame_value_c == 1 ? 1 : 0;
    refreshSwitch = cfg->quality_refresh;
  }
}

hvq::Result hvqCScModeDecision::Configure(const hvqEncLayerConfig* config) {
  const hvq::Result r = hvqCModeDecision::Configure(config);
  // On failure the switches keep their earlier values.
  if (hvq::Failed(r)) return r;
  textSwitch = config->md_non_standard == 0 || config->frame_value_c == 1 ? 1 : 0;
  refreshSwitch = config->quality_refresh;
  return 0;
}

// Returns null when the encoder is not the screen content one or has no current text planes, so
// callers must check.
TextPlaneRecord* hvqCScModeDecision::LumaTextRecord() const {
  auto* sc = dynamic_cast<hvqCScMbEncoder*>(encoder_);
  return sc != nullptr && sc->current_text() != nullptr ? &sc->current_text()->plane[0] : nullptr;
}

// Returns the class, 0 to 3, where 0 means ordinary content. A null pointer or a value above 3
// counts as a missing result and is also treated as 0, but a detected 0 is not counted. When a
// text record exists, the class is copied there too.
int hvqCScModeDecision::FetchTextResult() {
  if (textSwitch == 1) return 0;
  const auto* in = static_cast<const hvqEncScMbInputs*>(encoder_->context()->sc_inputs);
  TextPlaneRecord* rec = LumaTextRecord();
  const uint8_t* klass = in != nullptr ? in->screen[0] : nullptr;
  if (klass != nullptr && *klass <= 3) {
    if (rec != nullptr) {
      rec->detectedClass() = *klass;
      if (in->screen[1] != nullptr) rec->detectedLevel() = *in->screen[1];
      if (in->screen[2] != nullptr) rec->detectedCount() = *in->screen[2];
    }
    return *klass;
  }
  if (rec != nullptr) rec->detectedClass() = 0;
  ++missingResults;
  return 0;
}

// Tells whether the residual is strong enough for text coding: 1 when enough 8x8 quadrants hold a
// difference of at least t. Level 20 with count 3 gives t = 16, halved to 8, and one quadrant is
// enough; a count above 7 asks for two.
int hvqCScModeDecision::TextResidualTest(int level, int count, const uint8_t* pred, int pred_stride,
                                         const uint8_t* src, int src_stride) {
  int t = level < 16 ? 8 : level < 32 ? 16 : level < 64 ? 32 : 64;
  if (count < 5) t >>= 1;
  int above = 0;
  for (int q = 0; q < 4; ++q) {
    const int x0 = (q & 1) * 8, y0 = (q >> 1) * 8;
    int acc = 0;
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        // OR can replace a maximum here because t is a power of two: the result reaches t exactly
        // when a single difference does. Differences 3 and 4 give 7, still below 8.
        acc |= std::abs(src[(y0 + y) * src_stride + x0 + x] - pred[(y0 + y) * pred_stride + x0 + x]);
      }
    }
    if (acc >= t) ++above;
  }
  return above >= (count > 7 ? 2 : 1) ? 1 : 0;
}

// Lowers the QP by 3 but not below 18, then keeps it within -26 to +25 of the slice QP. For q = 30
// and slice QP 30 the result is 27; for q = 24 and slice QP 50 it is 24, since 21 would be too far
// away.
int hvqCScModeDecision::RefreshQp(int q, int slice_qp) {
  int n = q > 21 ? q - 3 : 18;
  if (n < slice_qp - 26) n = slice_qp - 26;
  if (n > slice_qp + 25) n = slice_qp + 25;
  return n;
}

void hvqCScModeDecision::AdjustBackgroundQp(int q, int colocated_intra, int colocated_refreshed,
                                            int slice_qp) {
  hvqEncMbContext& c = *encoder_->context();
  hvqEncMbCursor& cur = *encoder_->cursor();
  // Saved ahead of the early returns, so RestoreTextQp finds a valid value whichever way this
  // method ends.
  savedQp = cur.qp[0];
  refreshFlag = 0;
  const hvqEncLayerConfig* cfg = config();
  if (cfg == nullptr) return;
  if (c.coding_kind == 4 && cfg->md_quality == 0) return;
  if (refreshSwitch == 0 && cfg->rc_mode == 0) return;
  const int state = c.scSkipKind != nullptr ? *c.scSkipKind : 0;
  const int mb = c.mb.mb_y * c.width_mbs + c.mb.mb_x;
  const bool bgd_static = cfg->bgd == 1 && c.static_map != nullptr && c.static_map[mb] != 0;
  // An earlier refresh blocks only the first case; a macroblock marked static by background
  // detection can be refreshed again.
  if (!((state == 1 && colocated_refreshed == 0) || bgd_static)) return;
  refreshFlag = 1;
  if (refreshSwitch == 1) {
    const int n = RefreshQp(q, slice_qp);
    // The refresh must gain at least 3 steps. A co-located QP of 21 gives 18 and passes, while 20
    // also gives 18 and is dropped, leaving the QP as it was.
    if (q - n > 2) {
      cur.qp[0] = static_cast<uint8_t>(n);
      cur.qp_chroma[0] = static_cast<uint8_t>(ChromaQpOf(n, c.chroma_qp_offset));
    } else {
      refreshFlag = 0;
    }
    return;
  }
  const int own = cur.qp[0];
  // Without the refresh switch the QP is not changed. The flag stays set only if the macroblock's
  // own QP already improves on q: by any amount over an intra one, by at least 3 and with q above
  // 18 over an inter one.
  const bool keep = colocated_intra ? own < q : (q - own >= 3 && q > 18);
  if (!keep) refreshFlag = 0;
}

// Undoes a refresh QP for text macroblocks. The cursor's luma QP, the member qp and the chroma QP
// must change together, as later steps read them separately.
void hvqCScModeDecision::RestoreTextQp() {
  hvqEncMbContext& c = *encoder_->context();
  hvqEncMbCursor& cur = *encoder_->cursor();
  if (savedQp == cur.qp[0]) return;
  cur.qp[0] = savedQp;
  qp = savedQp;
  cur.qp_chroma[0] = static_cast<uint8_t>(ChromaQpOf(savedQp, c.chroma_qp_offset));
}

void hvqCScModeDecision::SetTextMb() {
  best_type = 12;
  best_cost = 0;
}

// Prefers the reference's source picture, so the values show how the content changed rather than
// the coding error. Without it the base method's values are used.
void hvqCScModeDecision::GetQuadrantActivity(int32_t out[4]) {
  const hvqEncMbContext& c = *encoder_->context();
  const hvqEncFrameRecord* f = frame_;
  if (f == nullptr || f->refs == nullptr || f->ref_count < 1 || f->refs[0].source_y == nullptr) {
    hvqCModeDecision::GetQuadrantActivity(out);
    return;
  }
  const hvqEncRefPlanes& r = f->refs[0];
  const uint8_t* ref = r.source_y + c.mb.mb_y * 16 * r.luma_stride + c.mb.mb_x * 16;
  const hvqBlockMeasure sad8 = distortion_->Sad()[kPart8x8];
  for (int i = 0; i < 4; ++i) {
    const int ox = 8 * (i & 1), oy = 8 * (i >> 1);
    out[i] = sad8(c.src_luma + oy * c.src_stride + ox, c.src_stride, ref + oy * r.luma_stride + ox, r.luma_stride);
  }
}

// Relies on AdjustBackgroundQp having run for this macroblock: a refresh needs a residual and so
// must not take the background path. With background detection on, the static map has to agree as
// well.
int hvqCScModeDecision::TestBackgroundSkip() {
  const hvqEncMbContext& c = *encoder_->context();
  if (c.scSkipKind == nullptr || *c.scSkipKind == 0) return 0;
  const hvqEncLayerConfig* cfg = config();
  const int mb = c.mb.mb_y * c.width_mbs + c.mb.mb_x;
  if (cfg != nullptr && cfg->bgd == 1 && (c.static_map == nullptr || c.static_map[mb] == 0)) return 0;
  if (refreshFlag) return 0;
  // Kind 2 is a moved block, so it takes the same path without setting this flag.
  if (*c.scSkipKind == 1) background_skip = 1;
  return 1;
}

hvq::Result hvqCScModeDecision::DecideISlice() {
  StartIntraMb();
  savedQp = encoder_->cursor()->qp[0];
  if (FetchTextResult() != 0) {
    // A text macroblock ends the decision here; the base intra trials do not run.
    SetTextMb();
    WriteIntraMb();
    return 0;
  }
  return hvqCModeDecision::DecideISlice();
}

hvq::Result hvqCScModeDecision::DecideISliceLevel4() {
  StartIntraMb();
  // Text-class macroblocks are coded as Intra 4x4 at this level.
  FinishIntraDecision(FetchTextResult() == 0);
  return 0;
}

const hvqEncScMbInputs* hvqCScModeDecision::Inputs() const {
  return static_cast<const hvqEncScMbInputs*>(encoder_->context()->sc_inputs);
}

hvq::Result hvqCScModeDecision::Decide(int slice_type) {
  // Intra slices do not call AdjustBackgroundQp, so a flag left from an earlier macroblock would
  // otherwise end up in the stored word.
  refreshFlag = 0;
  const hvq::Result r = hvqCModeDecision::Decide(slice_type);
  if (hvq::Failed(r)) return r;
  const hvqEncScMbInputs* in = Inputs();
  // Read after the decision has finished, because RestoreTextQp may still change the QP and the
  // type is known only then.
  if (in != nullptr && in->recon_word != nullptr) {
    const hvqEncMbCursor& cur = *encoder_->cursor();
    *in->recon_word = kScWordValid | (cur.qp[0] & kScWordQpMask) | (IsIntraMb(cur.mb_type[0]) ? kScWordIntra : 0u) |
                      (refreshFlag ? kScWordRefreshed : 0u);
  }
  return 0;
}

hvq::Result hvqCScModeDecision::PrepareMb() {
  const hvq::Result r = hvqCModeDecision::PrepareMb();
  if (hvq::Failed(r)) return r;
  const hvqEncScMbInputs* in = Inputs();
  const int idx = in != nullptr && in->ref_choice != nullptr ? *in->ref_choice : 0;
  if (idx == 0) return 0;
  const hvqEncMbContext& c = *encoder_->context();
  // The index is checked against both the frame's references and the active count before
  // PadReference sees it.
  if (frame_ == nullptr || idx >= frame_->ref_count || idx >= c.num_ref_idx_active || !PadReference(idx)) {
    return HVQ_FAIL(kMagRefNotReady);
  }
  // Both members and the cursor must name the new reference before the neighbours' indices are
  // loaded, as vector prediction compares them.
  ref_index = coded_ref = static_cast<uint8_t>(idx);
  std::memset(encoder_->cursor()->ref_idx[0], idx, 4);
  access_->LoadNeighbourRefIdx();
  return 0;
}

void hvqCScModeDecision::AdjustBackgroundQp() {
  const hvqEncScMbInputs* in = Inputs();
  const int idx = in != nullptr && in->ref_choice != nullptr ? *in->ref_choice : 0;
  const uint32_t word = in != nullptr && idx < hvqCEncSliceData::kMaxRefs && in->ref_word[idx] != nullptr
                            ? *in->ref_word[idx]
                            : 0u;
  if ((word & kScWordValid) == 0) {
    // Nothing known of the co-located macroblock: no refresh.
    savedQp = encoder_->cursor()->qp[0];
    refreshFlag = 0;
    return;
  }
  // A valid word implies that `in` is not null, so it needs no check here. A negative slice QP
  // means none was given, and the macroblock's own QP is used.
  const int slice_qp = in->slice_qp >= 0 ? in->slice_qp : encoder_->cursor()->qp[0];
  AdjustBackgroundQp(static_cast<int>(word & kScWordQpMask), (word & kScWordIntra) != 0 ? 1 : 0,
                     (word & kScWordRefreshed) != 0 ? 1 : 0, slice_qp);
}

// Looks for a 16x16 block whose luma and chroma equal the current source. On a miss, the best
// vector is scored against the reconstruction as an inter 16x16 candidate. On a hit, A[0], B[0]
// and the cursor's vectors are not set, so the caller must encode the vector directly or pass it
// to EvalGivenVector16x16.
void hvqCScModeDecision::ExactMatchSearch(int* exact) {
  hvqEncMbContext& c = *encoder_->context();
  hvqEncMbCursor& cur = *encoder_->cursor();
  *exact = 0;
  const hvqEncRefPlanes* r = frame_ != nullptr && frame_->refs != nullptr && ref_index < frame_->ref_count
                                 ? &frame_->refs[ref_index]
                                 : nullptr;
  const int col = c.mb.mb_x, row = c.mb.mb_y;
  const int W = c.width_mbs * 16, H = (c.height + 15) / 16 * 16;
  const int ls = c.src_stride, cs = ls >> 1;
  // The source pictures have no border: the block stays inside the picture (a margin for the
  // diamond walk would keep edge macroblocks from ever matching in place).
  int16_t saved_range[4];
  // The narrowed range applies to this search only; the last line restores it for the later
  // partition searches.
  std::memcpy(saved_range, range, sizeof(range));
  // Limits are in whole samples. In column 2 the block can move at most 32 to the left, whatever
  // mv_range allows.
  range[0] = static_cast<int16_t>(std::max(-mv_range, -16 * col));
  range[1] = static_cast<int16_t>(std::min(W - 16 * col - 16, mv_range));
  range[2] = static_cast<int16_t>(std::max(-mv_range, -16 * row));
  range[3] = static_cast<int16_t>(std::min(H - 16 * row - 16, mv_range));
  std::memset(cur.ref_idx[0], ref_index, 4);
  access_->LoadNeighbourRefIdx();
  access_->SelectMvPredictor(hvqCMbAccess::kShapeGeneral);
  hvqMv pred{};
  access_->PredictMv(0, 0, 0, 16, &pred);
  hvqMeSearch* s = &results[0];
  std::memset(s, 0, sizeof(*s));
  s->block_size = 0;
  s->qp = qp;
  s->width = s->height = 16;
  s->src = c.src_luma;
  s->src_stride = ls;
  // Without the reference's source picture the reconstruction stands in.
  const bool have_source = r != nullptr && r->source_y != nullptr && r->source_u != nullptr && r->source_v != nullptr;
  const uint8_t* pad_base = pad_y_.data() + kLumaBorder * pad_stride_ + kLumaBorder;
  if (have_source) {
    s->ref = r->source_y + row * 16 * ls + col * 16;
    s->ref_stride = ls;
  } else {
    s->ref = pad_base + row * 16 * pad_stride_ + col * 16;
    s->ref_stride = pad_stride_;
  }
  s->pred_mv[0] = pred.x;
  s->pred_mv[1] = pred.y;
  std::memcpy(s->range, range, sizeof(range));
  s->threshold = 0;
  s->candidate_count = StartCandidates(s->pred_mv, range, s->candidates);
  const int addr = row * c.width_mbs + col;
  const int neighbours[2] = {(c.mb.neighbour_avail & kLeft) ? addr - 1 : -1,
                             (c.mb.neighbour_avail & kTop) ? addr - c.width_mbs : -1};
  for (int a : neighbours) {
    // Unavailable neighbours carry -1 and are passed over, as are addresses beyond the vector
    // plane.
    if (a < 0 || static_cast<size_t>(a) >= current_mv_.size()) continue;
    const hvqMv v = current_mv_[static_cast<size_t>(a)];
    const int16_t mv[2] = {v.x, v.y};
    s->candidate_count = AppendCandidate(mv, range, s->candidates, s->candidate_count);
  }
  const int sel = config_ != nullptr ? config_->mv_range_set : 1;
  // The costly line search runs only where column and row are both multiples of sel, which the
  // mask needs to be a power of two. With sel = 4 these are columns and rows 0, 4, 8 and so on;
  // elsewhere only the candidates are measured, and the neighbours' vectors spread a match found
  // earlier.
  if (((sel - 1) & col) != 0 || ((sel - 1) & row) != 0) {
    me_->EvaluateCandidates(s);
  } else {
    me_->AxisLineSearch(s);
  }
  const int16_t mv[2] = {s->best_mv[0], s->best_mv[1]};
  const hvqBlockMeasure sad8 = distortion_->Sad()[kPart8x8];
  // Chroma is compared only after luma matched fully, since equal luma alone could hide a colour
  // change.
  if (s->best_distortion == 0) {
    if (have_source) {
      const int cx = col * 8 + (mv[0] >> 3), cy = row * 8 + (mv[1] >> 3);
      *exact = sad8(c.src_chroma[0], cs, r->source_u + cy * cs + cx, cs) == 0 &&
                       sad8(c.src_chroma[1], cs, r->source_v + cy * cs + cx, cs) == 0
                   ? 1
                   : 0;
    } else {
      uint8_t u[64], v[64];
      uint8_t* ch[2] = {u, v};
      PredictChroma(0, 0, 4, 4, mv, ch, 8);
      *exact = sad8(c.src_chroma[0], cs, u, 8) == 0 && sad8(c.src_chroma[1], cs, v, 8) == 0 ? 1 : 0;
    }
  }
  // From here on the result describes the reconstructed reference (what the bitstream predicts
  // from and what a refinement would walk).
  s->ref = pad_base + row * 16 * pad_stride_ + col * 16;
  s->ref_stride = pad_stride_;
  s->best_ref = s->ref + (mv[1] >> 2) * pad_stride_ + (mv[0] >> 2);
  s->best_ref_stride = pad_stride_;
  s->best_half = 0;
  s->half_count = me_level == 5 ? 8 : 4;
  s->quarter_count = me_level == 5 ? 8 : 4;
  if (!*exact) {
    PredictLuma(0, 0, 4, 4, mv, given_pred_, 16);
    const int32_t mvc = int32_t(me_->MvCost(qp, mv[0] - pred.x, mv[1] - pred.y));
    const int32_t satd = distortion_->Satd()[kPart16x16](c.src_luma, ls, given_pred_, 16);
    B[15] = distortion_->Sad()[kPart16x16](c.src_luma, ls, given_pred_, 16) + mvc;
    A[0] = B[0] = satd + mvc;
    // From level 4 on, the record carries SATD costs like the A and B values set above, instead of
    // the search's own measure.
    if (me_level >= 4) {
      s->best_cost = uint32_t(A[0]);
      s->best_distortion = satd;
    }
    s->pred = given_pred_;
    s->pred_stride = 16;
    for (int k = 0; k < 16; ++k) cur.mv[0][k] = hvqMv{mv[0], mv[1]};
  }
  SetCurrentMv(mv);
  std::memcpy(range, saved_range, sizeof(range));
}

// Scores a known vector without searching and fills results[0] as a search would, so that the
// partition trials and the finishing steps can use it. The vector is in quarter samples.
void hvqCScModeDecision::EvalGivenVector16x16(const int16_t mv[2]) {
  hvqEncMbContext& c = *encoder_->context();
  hvqEncMbCursor& cur = *encoder_->cursor();
  std::memset(cur.ref_idx[0], ref_index, 4);
  access_->LoadNeighbourRefIdx();
  access_->SelectMvPredictor(hvqCMbAccess::kShapeGeneral);
  hvqMv pred{};
  access_->PredictMv(0, 0, 0, 16, &pred);
  hvqMeSearch* s = &results[0];
  std::memset(s, 0, sizeof(*s));
  s->qp = qp;
  s->width = s->height = 16;
  s->src = c.src_luma;
  s->src_stride = c.src_stride;
  s->ref = pad_y_.data() + (kLumaBorder + c.mb.mb_y * 16) * pad_stride_ + kLumaBorder + c.mb.mb_x * 16;
  s->ref_stride = pad_stride_;
  s->best_ref = s->ref + (mv[1] >> 2) * pad_stride_ + (mv[0] >> 2);
  s->best_ref_stride = pad_stride_;
  std::memcpy(s->range, range, sizeof(range));
  s->best_mv[0] = mv[0];
  s->best_mv[1] = mv[1];
  s->pred_mv[0] = pred.x;
  s->pred_mv[1] = pred.y;
  s->half_count = s->quarter_count = me_level == 5 ? 8 : 4;
  PredictLuma(0, 0, 4, 4, mv, given_pred_, 16);
  s->pred = given_pred_;
  s->pred_stride = 16;
  const int32_t mvc = int32_t(me_->MvCost(qp, mv[0] - pred.x, mv[1] - pred.y));
  const int32_t satd = distortion_->Satd()[kPart16x16](c.src_luma, c.src_stride, given_pred_, 16);
  B[15] = distortion_->Sad()[kPart16x16](c.src_luma, c.src_stride, given_pred_, 16) + mvc;
  A[0] = B[0] = satd + mvc;
  s->best_cost = uint32_t(A[0]);
  s->best_distortion = satd;
  for (int k = 0; k < 16; ++k) cur.mv[0][k] = hvqMv{mv[0], mv[1]};
  SetCurrentMv(mv);
}

void hvqCScModeDecision::FinishStatic() {
  FinishInterAt(0, false);
  RecordMarker();
}

hvq::Result hvqCScModeDecision::DecideScP(bool text_allowed) {
  hvqEncMbContext& c = *encoder_->context();
  hvqEncScMbInputs* in = const_cast<hvqEncScMbInputs*>(Inputs());
  static const int16_t kZero[2] = {0, 0};
  const int state = c.scSkipKind != nullptr ? *c.scSkipKind : 0;
  const bool is_static = state == 1 || state == 2;
  int16_t init[2] = {0, 0};
  // Kind 2 stores its vector in whole samples: a stored -3 becomes -12 quarter samples. Other
  // kinds start from the zero vector.
  if (state == 2 && in != nullptr && in->block_word != nullptr) {
    int16_t stored[2];
    std::memcpy(stored, in->block_word, sizeof(stored));
    init[0] = static_cast<int16_t>(4 * stored[0]);
    init[1] = static_cast<int16_t>(4 * stored[1]);
  }
  exactMark = 0;
  // Has to come before StartIntraMb, which derives λ from the QP, and before TestBackgroundSkip,
  // which reads the refresh flag.
  AdjustBackgroundQp();
  // The common start, λ at the adjusted QP.
  StartIntraMb();
  access_->UpdateNeighbourSkipFlags();
  const hvq::Result r = PrepareMb();
  if (hvq::Failed(r)) return r;
  if (TestBackgroundSkip()) {
    EncodeBackgroundMb(init);
    // The vector plane feeds the candidates of later exact searches, so zero is recorded there in
    // place of the copy's vector.
    SetCurrentMv(kZero);
    return 0;
  }
  const int klass = FetchTextResult();
  const int level = in != nullptr && in->screen[1] != nullptr ? *in->screen[1] : 0;
  const int count = in != nullptr && in->screen[2] != nullptr ? *in->screen[2] : 0;
  // Text where level 5 makes it; level 4 tries Intra 4x4 there instead.
  auto take_text = [&]() {
    if (text_allowed) {
      RestoreTextQp();
      SetTextMb();
      return;
    }
    TryIntra4x4();
    if (best_type < 8) RefineEightFirst();
  };
  if (klass != 0) {
    bool given = is_static;
    int exact = 0;
    if (!is_static) {
      ExactMatchSearch(&exact);
      if (exact) {
        const int16_t found[2] = {results[0].best_mv[0], results[0].best_mv[1]};
        // Records the match as kind 2 and stores its vector in whole samples, the form read back
        // at the top of this method.
        if (c.scSkipKind != nullptr) *c.scSkipKind = 2;
        if (in != nullptr && in->block_word != nullptr) {
          const int16_t stored[2] = {static_cast<int16_t>(found[0] >> 2), static_cast<int16_t>(found[1] >> 2)};
          std::memcpy(in->block_word, stored, sizeof(stored));
        }
        // A plain copy is enough unless a refresh is due; then the found vector is kept as a given
        // one and a residual can be coded at the new QP.
        if (refreshFlag == 0) {
          EncodeBackgroundMb(found);
          SetCurrentMv(kZero);
          return 0;
        }
        init[0] = found[0];
        init[1] = found[1];
        given = true;
      } else {
        TakeIfLower(0);
        // EvalP16x16 overwrites results[0] and these costs, so the exact search's values are put
        // aside first.
        savedB15 = B[15];
        savedA0 = A[0];
        saved16 = results[0];
        predicted_cost = int32_t(access_->PredictNeighbourCost(ref_index));
        EvalP16x16();
        // The exact search's vector returns only if it is strictly cheaper. All parts of its state
        // go back together, and exactMark makes the ending below use that vector through
        // FinishStatic.
        if (best_cost < A[0]) {
          results[0] = saved16;
          A[0] = B[0] = savedA0;
          B[15] = savedB15;
          exactMark = 1;
          for (int k = 0; k < 16; ++k) encoder_->cursor()->mv[0][k] = hvqMv{saved16.best_mv[0], saved16.best_mv[1]};
          SetCurrentMv(saved16.best_mv);
        } else {
          best_type = 0;
          best_cost = A[0];
        }
        const hvqMeSearch& s16 = results[0];
        // A strong residual selects text coding at once; otherwise Intra 16x16 is weighed against
        // inter first, and the partitions are tried only if inter holds.
        if (TextResidualTest(level, count, s16.pred, s16.pred_stride, c.src_luma, c.src_stride)) {
          take_text();
        } else {
          access_->UpdateIntraNeighbourAvail();
          DecideIntra16x16();
          if (A[9] < best_cost) {
            if (text_allowed) {
              take_text();
            } else {
              best_type = 9;
              best_cost = A[9];
              TryIntra4x4();
            }
          } else {
            RefineEightFirst();
          }
        }
      }
    }
    // A known vector needs neither a search nor the Intra 16x16 trial; only the residual test can
    // turn it into text.
    if (given) {
      EvalGivenVector16x16(init);
      TakeIfLower(0);
      if (TextResidualTest(level, count, given_pred_, 16, c.src_luma, c.src_stride)) take_text();
      SetCurrentMv(kZero);
    }
    // The exact and static cases keep their vector and bypass FinishPMb. Type 12 is written
    // directly, because FinishPMb would also run the chroma decision for it.
    if (best_type == 0 && (is_static || exact || exactMark)) {
      FinishStatic();
    } else if (best_type == 12) {
      WriteIntraInP();
    } else {
      FinishPMb();
    }
    return 0;
  }
  // Class 0.
  int skipped = 0;
  // Static macroblocks use the given vector and skip both the P_Skip test and the search.
  if (is_static) {
    EvalGivenVector16x16(init);
    TakeIfLower(0);
    SetCurrentMv(kZero);
  } else {
    // P_Skip predicts from reference 0 only.
    if (ref_index == 0 && SkipWorthTesting()) EvalSkipFull(&skipped);
    if (skipped) {
      best_type = 5;
      best_cost = A[5];
      if (c.mb.all_skipped) {
        FinishSkip();
        RecordMarker();
        return 0;
      }
    } else {
      predicted_cost = int32_t(access_->PredictNeighbourCost(ref_index));
      EvalP16x16();
      TakeIfLower(0);
    }
  }
  const uint8_t inter_type = best_type;
  const int32_t inter_cost = best_cost;
  access_->UpdateIntraNeighbourAvail();
  DecideIntra16x16();
  TestMotionConsistency(inter_type);
  // Costs are compared through B. The inter type and cost are restored below if intra loses.
  if (IntraWins(B[9], B[inter_type], motion_inconsistent, qp)) {
    best_type = 9;
    best_cost = A[9];
    TryIntra4x4();
  } else {
    best_type = inter_type;
    best_cost = inter_cost;
    // Splitting is pointless for static content, which one vector already describes, and for a
    // chosen P_Skip.
    if (!is_static && best_type != 5) RefineEightFirst();
  }
  if (best_type == 0 && is_static) {
    FinishStatic();
  } else {
    FinishPMb();
  }
  return 0;
}

// Level 5 may code type 12; level 4 tries Intra 4x4 in its place.
hvq::Result hvqCScModeDecision::DecidePLevel5() { return DecideScP(true); }

hvq::Result hvqCScModeDecision::DecidePLevel4() { return DecideScP(false); }

}  // namespace ns_avc

#undef HVQ_SITE_BASE
