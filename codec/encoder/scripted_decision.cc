/*
 * Turns one script entry per macroblock into a finished mode decision, written to the encoder's
 * context, its cursor and the reconstructed planes. Decide picks the entry by macroblock address
 * and takes one of two paths. Intra macroblocks are predicted straight into the reconstructed
 * planes, and Intra 4x4 blocks are also quantised and rebuilt there; inter macroblocks get
 * references and vectors from DecideInter, then samples from MotionCompensate. A script must be
 * set before Decide runs, and inter samples also need a frame record with references. DecideInter
 * leaves the skip vector behind for CanConvertToSkip, so that test only means something after an
 * inter macroblock was decided.
 */
#include "codec/encoder/scripted_decision.h"

#include <cstring>
#include <new>

#include "codec/avc/deblock.h"

#define HVQ_SITE_BASE 0xA800

namespace ns_avc {

namespace {

// The index into the DC mode tables: 0 with neither neighbour, 1 with top only, 2 with left only,
// 3 with both.
int AvailIndex(uint8_t avail) { return ((avail & kLeft) ? 2 : 0) + ((avail & kTop) ? 1 : 0); }

}  // namespace

hvqIEncModeDecision* hvqCScriptedModeDecision::Make(hvqCMbEncoder* encoder, hvq::Result* result) {
  hvq::Result dummy = 0;
  if (result == nullptr) result = &dummy;
  *result = 0;
  if (encoder == nullptr) {
    *result = HVQ_FAIL(hvq::kNullArg);
    return nullptr;
  }
  auto* d = new (std::nothrow) hvqCScriptedModeDecision();
  if (d == nullptr) {
    *result = HVQ_FAIL(hvq::kObjectAlloc);
    return nullptr;
  }
  d->encoder_ = encoder;
  hvq::Result r = 0;
  // The access object is bound to the encoder's own macroblock context and cursor, so its updates
  // are what Decide reads through encoder_. Failure is judged by the null pointers below, not by
  // r.
  d->access_ = hvqCMbAccess::Create(&r, &encoder->context()->mb, &encoder->mbCursor);
  d->intra_ = hvqCIntraPred::Create(encoder->alloc_context(), encoder->cpu_flags());
  d->inter_ = hvqCInterPolate::Create(&r, encoder->alloc_context(), 16, encoder->cpu_flags());
  if (d->access_ == nullptr || d->intra_ == nullptr || d->inter_ == nullptr) {
    delete d;
    *result = HVQ_FAIL(hvq::kObjectAlloc);
    return nullptr;
  }
  return d;
}

hvqCScriptedModeDecision::~hvqCScriptedModeDecision() {
  delete access_;
  delete intra_;
  delete inter_;
}

hvqCScriptedModeDecision* hvqCScriptedModeDecision::FromEncoder(hvqCMbEncoder* encoder) {
  // The cast gives null when the encoder runs another kind of decision, so the caller has to
  // check.
  return encoder == nullptr ? nullptr
                            : dynamic_cast<hvqCScriptedModeDecision*>(encoder->mode_decision());
}

int hvqCScriptedModeDecision::CanConvertToSkip() {
  const hvqEncMbCursor& cur = *encoder_->cursor();
  const hvqEncMbContext& c = *encoder_->context();
  // A skipped macroblock transmits no residual, reference or vector difference, so all three must
  // equal what a decoder infers: no coefficients, reference 0 and the skip vector.
  if (cur.mb_type[0] != MB_P_16x16 || cur.ref_idx[0][0] != 0 || c.cbp != 0) return 0;
  return cur.mv[0][0] == skip_mv_ ? 1 : 0;
}

hvq::Result hvqCScriptedModeDecision::Decide(int slice_type) {
  hvqEncMbContext& c = *encoder_->context();
  hvqEncMbCursor& cur = *encoder_->cursor();
  const int addr = c.mb.mb_y * c.width_mbs + c.mb.mb_x;
  // A script shorter than the picture fails at the first address it lacks, before the context is
  // touched.
  if (script_ == nullptr || addr < 0 || addr >= static_cast<int>(script_->size())) {
    return HVQ_FAIL(hvq::kNotReady);
  }
  // A copy, since the type may be replaced below and the script is const.
  hvqEncScriptedMb s = (*script_)[static_cast<size_t>(addr)];
  // An I slice takes intra macroblocks only; CABAC has no binarisation for P_8x8ref0.
  if (slice_type == 2 && !IsIntraMb(s.type)) s.type = MB_I_16x16;
  if (s.type == MB_P_8x8_REF0 && encoder_->cabac()) s.type = MB_P_8x8;
  access_->UpdateNeighbourAvail();
  cur.qp[0] = s.qp;
  cur.qp_chroma[0] = static_cast<uint8_t>(ChromaQpOf(s.qp, c.chroma_qp_offset));
  // Keeps the scripted type before MB_P_16x16_NORES is folded into MB_P_16x16. The context
  // receives a pointer to this member, so the value holds only until the next Decide.
  marker_ = s.type;
  c.decisionType = &marker_;
  cur.mb_type[0] = s.type == MB_P_16x16_NORES ? static_cast<uint8_t>(MB_P_16x16) : s.type;
  c.transform8x8 = s.transform8x8 && c.allow8x8 ? 1 : 0;
  c.pred_luma = c.recon[0];
  c.pred_luma_stride = c.recon_stride;
  c.pred_chroma[0] = c.recon[1];
  c.pred_chroma[1] = c.recon[2];
  c.pred_chroma_stride = c.recon_stride >> 1;
  std::memset(c.subMbType, 0, 4);
  std::memset(c.mvdList, 0, sizeof(c.mvdList));
  if (IsIntraMb(cur.mb_type[0])) {
    // Reference -1 and zero vectors mark the macroblock as intra for the vector prediction of its
    // neighbours.
    std::memset(cur.ref_idx[0], -1, 4);
    std::memset(cur.mv[0], 0, sizeof(cur.mv[0]));
    access_->UpdateIntraNeighbourAvail();
    c.transform8x8 = 0;
    if (cur.mb_type[0] == MB_I_4x4) DecideIntra4x4(s);
    // For Intra 4x4 the luma is already finished and this adds the chroma only.
    if (cur.mb_type[0] == MB_I_4x4 || cur.mb_type[0] == MB_I_16x16) PredictIntra16x16AndChroma(s);
    return 0;
  }
  DecideInter(s);
  MotionCompensate();
  return 0;
}

void hvqCScriptedModeDecision::DecideIntra4x4(const hvqEncScriptedMb& s) {
  hvqEncMbContext& c = *encoder_->context();
  hvqEncMbCursor& cur = *encoder_->cursor();
  hvqCEncTransQuant& tq = *encoder_->trans_quant();
  const int stride = c.recon_stride;
  const int qp = cur.qp[0];
  access_->SetIntra4x4BlockAvail();
  uint8_t cbp = 0;
  // The blocks must be handled strictly in this order: each one is predicted from pixels and modes
  // that earlier blocks have just left behind.
  for (int k = 0; k < 16; ++k) {
    const uint8_t av = c.mb.blk4x4_avail[k];
    const int pred = access_->PredIntra4x4Mode(k / 4, k % 4);
    int mode = s.intra_modes[k] % 9;
    if (!CheckIntraNxNPredMode(av, mode)) mode = 2;
    cur.intra_modes[0][k] = static_cast<uint8_t>(mode);
    c.usePredMode[k] = mode == pred ? 1 : 0;
    // The remaining mode skips the predicted one. With pred 2, mode 1 is sent as 1 and mode 5 as
    // 4.
    c.remMode[k] = mode < pred ? mode : mode - 1;
    const int bx = kBlkX[k], by = kBlkY[k];
    uint8_t* dst = c.recon[0] + by * 4 * stride + bx * 4;
    // The first block row takes its upper neighbours from the separate top line; lower rows read
    // the reconstruction of the block above.
    const uint8_t* top = by == 0 ? c.topLineLuma + 4 * bx : dst - stride;
    const uint8_t* top_left = top - 1;
    // Only the predictor sees the DC variant that suits the available neighbours; the stored mode
    // stays 2.
    const int m = mode == 2 ? kDcModeForNxN[AvailIndex(av)] : mode;
    intra_->PredictIntra4x4(stride, stride, top, dst, dst - 1, top_left, m, av);
    tq.QuantIntra4x4Block(c.src_luma + by * 4 * c.src_stride + bx * 4, c.src_stride, dst, stride,
                          qp, k);
    // Without coefficients the prediction in dst already is the reconstruction. Otherwise the
    // residual is added in place and the bit of the 8x8 quadrant is set, so block 6 sets bit 1.
    if (encoder_->residual()->luma_rec[k].total_coeff != 0) {
      encoder_->RasterLuma4x4(k);
      encoder_->reconstruction()->ReconLuma4x4(dst, stride, dst, stride, k, qp);
      cbp = static_cast<uint8_t>(cbp | (1 << (k / 4)));
    }
  }
  c.cbp = cbp;
  c.cbp_luma = cbp;
}

void hvqCScriptedModeDecision::PredictIntra16x16AndChroma(const hvqEncScriptedMb& s) {
  hvqEncMbContext& c = *encoder_->context();
  hvqEncMbCursor& cur = *encoder_->cursor();
  const uint8_t av = c.mb.intra_avail;
  if (cur.mb_type[0] == MB_I_16x16) {
    int mode = s.intra16_mode & 3;
    if (!CheckIntra16x16PredMode(av, mode)) mode = 2;
    c.intra16Mode = static_cast<uint8_t>(mode);
    const int m = mode == 2 ? kDcModeFor16x16[AvailIndex(av)] : mode;
    intra_->PredictIntra16x16(c.recon_stride, c.recon_stride, c.recon[0], c.recon[0] - 1,
                              c.topLineLuma, c.topLineLuma - 1, m);
  }
  // DC is mode 0 for chroma but mode 2 for luma, hence the different fallback.
  int chroma = s.chroma_mode & 3;
  if (!CheckChromaPredMode(av, chroma)) chroma = 0;
  c.chromaMode = static_cast<uint8_t>(chroma);
  const int m = chroma == 0 ? kDcModeForChroma[AvailIndex(av)] : chroma;
  const int cs = c.recon_stride >> 1;
  const uint8_t* tops[2] = {c.topLineCb, c.topLineCr};
  for (int p = 0; p < 2; ++p) {
    intra_->PredictChroma(cs, cs, c.recon[1 + p], c.recon[1 + p] - 1, tops[p], tops[p] - 1, m);
  }
}

void hvqCScriptedModeDecision::DecideInter(const hvqEncScriptedMb& s) {
  hvqEncMbContext& c = *encoder_->context();
  hvqEncMbCursor& cur = *encoder_->cursor();
  const int t = cur.mb_type[0];
  const int refs = frame_ != nullptr && frame_->ref_count > 0 ? frame_->ref_count : 1;
  // An index outside the frame's list or the active count falls back to reference 0.
  auto ref = [&](int i) {
    const int r = s.ref_idx[i & 3];
    return static_cast<int8_t>(r < 0 || r >= refs || r >= c.num_ref_idx_active ? 0 : r);
  };
  int8_t* ri = cur.ref_idx[0];
  std::memset(ri, 0, 4);
  if (t == MB_P_16x16 && !s.at_skip_mv && marker_ != MB_P_16x16_NORES) std::memset(ri, ref(0), 4);
  if (t == MB_P_16x8) {
    ri[0] = ri[1] = ref(0);
    ri[2] = ri[3] = ref(1);
  }
  if (t == MB_P_8x16) {
    ri[0] = ri[2] = ref(0);
    ri[1] = ri[3] = ref(1);
  }
  if (t == MB_P_8x8) {
    for (int q = 0; q < 4; ++q) ri[q] = ref(q);
  }
  access_->LoadNeighbourRefIdx();
  // The P_Skip vector (reference 0) for the skip test and the skip-like macroblocks.
  {
    // The skip vector is predicted as for reference 0, so the real indices are set aside, and the
    // neighbour cache is reloaded both before and after.
    int8_t saved[4];
    std::memcpy(saved, ri, 4);
    std::memset(ri, 0, 4);
    access_->LoadNeighbourRefIdx();
    access_->PredictPSkipMv(&skip_mv_);
    std::memcpy(ri, saved, 4);
    access_->LoadNeighbourRefIdx();
  }
  hvqMv* mv = cur.mv[0];
  if (t == MB_P_SKIP) {
    for (int k = 0; k < 16; ++k) mv[k] = skip_mv_;
    return;
  }
  struct Part {
    // Position and size in units of 4 samples; q is the 8x8 quadrant of the partition's first
    // block.
    int x4, y4, w4, h4, q;
  };
  Part part[16];
  int n = 0;
  static const int kSubParts[4] = {1, 2, 2, 4};
  if (t == MB_P_16x16) {
    part[n++] = {0, 0, 4, 4, 0};
  } else if (t == MB_P_16x8) {
    part[n++] = {0, 0, 4, 2, 0};
    part[n++] = {0, 2, 4, 2, 2};
  } else if (t == MB_P_8x16) {
    part[n++] = {0, 0, 2, 4, 0};
    part[n++] = {2, 0, 2, 4, 1};
  } else {
    for (int q = 0; q < 4; ++q) {
      const int sub = s.sub_mb_type[q] & 3;
      c.subMbType[q] = static_cast<uint8_t>(sub);
      const int qx = (q & 1) * 2, qy = (q >> 1) * 2;
      // Quadrant 3 with sub type 2 starts at (2, 2) and gives two parts, 1 wide and 2 high, at x4
      // = 2 and 3.
      for (int sp = 0; sp < kSubParts[sub]; ++sp) {
        int x4 = qx, y4 = qy, w4 = 2, h4 = 2;
        if (sub == 1) { y4 += sp; h4 = 1; }
        if (sub == 2) { x4 += sp; w4 = 1; }
        if (sub == 3) { x4 += sp & 1; y4 += sp >> 1; w4 = h4 = 1; }
        part[n++] = {x4, y4, w4, h4, q};
      }
    }
  }
  const int shape = t == MB_P_16x8 ? hvqCMbAccess::kShape16x8
                  : t == MB_P_8x16 ? hvqCMbAccess::kShape8x16
                                   : hvqCMbAccess::kShapeGeneral;
  access_->SelectMvPredictor(shape);
  const bool at_skip = t == MB_P_16x16 && (s.at_skip_mv || marker_ == MB_P_16x16_NORES);
  for (int i = 0; i < n; ++i) {
    const Part& p = part[i];
    hvqMv pred{};
    access_->PredictMv(t < 3 ? i : p.q, p.x4 * 4, p.y4 * 4, p.w4 * 4, &pred);
    hvqMv d{s.mvd[i][0], s.mvd[i][1]};
    if (at_skip) {
      // The difference is chosen so that the sum lands on the skip vector: skip (4, -2) with pred
      // (6, 0) gives d = (-2, -2).
      d = hvqMv{static_cast<int16_t>(skip_mv_.x - pred.x), static_cast<int16_t>(skip_mv_.y - pred.y)};
    }
    const hvqMv v{static_cast<int16_t>(pred.x + d.x), static_cast<int16_t>(pred.y + d.y)};
    for (int yy = 0; yy < p.h4; ++yy) {
      for (int xx = 0; xx < p.w4; ++xx) {
        const int k = 4 * (p.y4 + yy) + p.x4 + xx;
        // Stored before the next partition is predicted, because that prediction may use this
        // vector.
        mv[k] = v;
        c.mvdList[k][0] = d.x;
        c.mvdList[k][1] = d.y;
      }
    }
  }
}

void hvqCScriptedModeDecision::MotionCompensate() {
  hvqEncMbContext& c = *encoder_->context();
  hvqEncMbCursor& cur = *encoder_->cursor();
  // Without references the reconstructed planes are left as they are.
  if (frame_ == nullptr || frame_->refs == nullptr || frame_->ref_count < 1) return;
  // The height is rounded up to whole macroblocks: 1080 becomes 1088.
  const int pw = c.width_mbs * 16, ph = (c.height + 15) / 16 * 16;
  const int mx = c.mb.mb_x * 16, my = c.mb.mb_y * 16;
  const int ys = c.recon_stride, cs = c.recon_stride >> 1;
  uint8_t tmp[16 * 16];
  for (int k = 0; k < 16; ++k) {
    const int bx = (k & 3) * 4, by = (k >> 2) * 4;
    const hvqMv v = cur.mv[0][k];
    int r = cur.ref_idx[0][(by / 8) * 2 + bx / 8];
    if (r < 0 || r >= frame_->ref_count) r = 0;
    const hvqEncRefPlanes& ref = frame_->refs[r];
    int ls = ref.luma_stride;
    // The six-tap luma filter needs 2 samples before and 3 after a 4x4 block, so 9x9 samples are
    // fetched from 2 to the left and above. PlaneBlock may change ls, so the stride is read after
    // the call. A quarter-sample vector of -5 splits into -2 whole samples and fraction 3.
    const uint8_t* luma = hvqCInterPolate::PlaneBlock(ref.y, &ls, pw, ph, mx + bx + (v.x >> 2) - 2,
                                                      my + by + (v.y >> 2) - 2, 9, 9, tmp, 16);
    inter_->InterpolateLuma(luma + 2 * ls + 2, ls, c.recon[0] + by * ys + bx, ys, v.x & 3, v.y & 3,
                            4, 4);
    const int cx = mx / 2 + bx / 2, cy = my / 2 + by / 2;
    const uint8_t* planes[2] = {ref.u, ref.v};
    for (int p = 0; p < 2; ++p) {
      int pcs = ref.chroma_stride;
      // At half resolution the same vector counts eighths of a sample. Bilinear filtering of a 2x2
      // block needs one extra row and column, hence 3x3.
      const uint8_t* chroma = hvqCInterPolate::PlaneBlock(
          planes[p], &pcs, pw / 2, ph / 2, cx + (v.x >> 3), cy + (v.y >> 3), 3, 3, tmp, 16);
      inter_->InterpolateChroma(cs, chroma, pcs, c.recon[1 + p] + (by / 2) * cs + bx / 2, v.x & 7,
                                v.y & 7, 2, 2);
    }
  }
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
