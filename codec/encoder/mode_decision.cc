#include "codec/encoder/mode_decision.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "codec/avc/deblock.h"
#include "codec/frontend/enc_config.h"

#define HVQ_SITE_BASE 0xB400

namespace ns_avc {
namespace {

constexpr hvqModeList kI16[8] = {{1, {6}}, {2, {5, 0}}, {2, {4, 1}}, {3, {0, 1, 2}},
                                 {1, {6}}, {2, {5, 0}}, {2, {4, 1}}, {4, {0, 1, 2, 3}}};
constexpr hvqModeList kChroma[8] = {{1, {6}}, {2, {5, 2}}, {2, {4, 1}}, {3, {2, 1, 0}},
                                    {1, {6}}, {2, {5, 2}}, {2, {4, 1}}, {4, {2, 1, 0, 3}}};
constexpr hvqModeList kI4[16] = {
    {1, {11}}, {2, {10, 0}}, {3, {9, 1, 8}}, {4, {2, 1, 0, 8}},
    {1, {11}}, {2, {10, 0}}, {3, {9, 1, 8}}, {7, {2, 1, 0, 8, 4, 5, 6}},
    {1, {11}}, {4, {10, 0, 3, 7}}, {3, {9, 1, 8}}, {6, {2, 1, 0, 8, 3, 7}},
    {1, {11}}, {4, {10, 0, 3, 7}}, {3, {9, 1, 8}}, {9, {2, 1, 0, 8, 3, 7, 4, 5, 6}}};

// Length of ue(v) for n.
int UeBits(int n) {
  int log = 0;
  while ((uint32_t(n) + 1) >> (log + 1)) ++log;
  return 2 * log + 1;
}

int MbIndex(uint8_t avail) {
  return ((avail & kTop) ? 1 : 0) + ((avail & kLeft) ? 2 : 0) + ((avail & kTopLeft) ? 4 : 0);
}
int BlockIndex(uint8_t avail) { return MbIndex(avail) + ((avail & kTopRight) ? 8 : 0); }

}  // namespace

const hvqModeList& Intra16x16Modes(int index) { return kI16[index & 7]; }
const hvqModeList& ChromaModes(int index) { return kChroma[index & 7]; }
const hvqModeList& Intra4x4Modes(int index) { return kI4[index & 15]; }
int Intra16x16Number(int m) { return m <= 3 ? m : 2; }
int ChromaNumber(int m) { return m <= 3 ? m : 0; }
int Intra4x4Number(int m) { return m <= 8 ? m : 2; }

int32_t mean_spread_16x16_c(const uint8_t* src, int32_t stride) {
  int32_t sum = 0, squares = 0;
  for (int by = 0; by < 4; ++by)
    for (int bx = 0; bx < 4; ++bx) {
      int32_t s = 0;
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) s += src[(4 * by + y) * stride + 4 * bx + x];
      const int32_t m = s >> 4;
      sum += m;
      squares += m * m;
    }
  return squares - ((sum * sum) >> 4);
}

void SearchRange(int R, int x, int y, int W, int H, int16_t range[4]) {
  range[0] = static_cast<int16_t>(std::max(-R, -16 * (x + 2)) + 19);
  range[1] = static_cast<int16_t>(std::min(W - 16 * x + 16, R) - 19);
  range[2] = static_cast<int16_t>(std::max(-R, -16 * (y + 2)) + 19);
  range[3] = static_cast<int16_t>(std::min(H - 16 * y + 16, R) - 19);
}

int ClampToRange(int v, int lo, int hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

namespace {
void RoundClamp(const int16_t mv[2], const int16_t range[4], int16_t out[2]) {
  out[0] = static_cast<int16_t>(ClampToRange((mv[0] + 2) >> 2, range[0], range[1]));
  out[1] = static_cast<int16_t>(ClampToRange((mv[1] + 2) >> 2, range[2], range[3]));
}
}  // namespace

int StartCandidates(const int16_t pred_mv[2], const int16_t range[4], int16_t out[7][2]) {
  static const int16_t kZero[2] = {0, 0};
  RoundClamp(pred_mv, range, out[0]);
  RoundClamp(kZero, range, out[1]);
  return out[0][0] == out[1][0] && out[0][1] == out[1][1] ? 1 : 2;
}

int AppendCandidate(const int16_t mv[2], const int16_t range[4], int16_t list[7][2], int count) {
  if (count >= 7) return count;
  int16_t c[2];
  RoundClamp(mv, range, c);
  for (int i = 1; i < count; ++i)
    if (list[i][0] == c[0] && list[i][1] == c[1]) return count;
  list[count][0] = c[0];
  list[count][1] = c[1];
  return count + 1;
}

hvqIEncModeDecision* hvqCModeDecision::Make(hvqCMbEncoder* encoder, hvq::Result* result) {
  hvq::Result dummy = 0;
  if (result == nullptr) result = &dummy;
  *result = 0;
  if (encoder == nullptr) {
    *result = HVQ_FAIL(hvq::kNullArg);
    return nullptr;
  }
  auto* d = new (std::nothrow) hvqCModeDecision();
  if (d == nullptr) {
    *result = HVQ_FAIL(hvq::kObjectAlloc);
    return nullptr;
  }
  d->encoder_ = encoder;
  const uint32_t flags = encoder->cpu_flags();
  hvq::Result r = 0;
  d->access_ = hvqCMbAccess::Create(&r, &encoder->context()->mb, &encoder->mbCursor);
  d->intra_ = hvqCIntraPred::Create(encoder->alloc_context(), flags);
  d->inter_ = hvqCInterPolate::Create(&r, encoder->alloc_context(), 16, flags);
  d->distortion_ = hvqCDistortion::Create(flags);
  d->scratch_ = static_cast<uint8_t*>(std::aligned_alloc(32, kScratchBytes));
  if (d->access_ == nullptr || d->intra_ == nullptr || d->inter_ == nullptr || d->distortion_ == nullptr ||
      d->scratch_ == nullptr) {
    delete d;
    *result = HVQ_FAIL(hvq::kObjectAlloc);
    return nullptr;
  }
  d->me_ = hvqCMotionEstimate::Create(flags, 0, d->distortion_, d->inter_, &r);
  if (d->me_ == nullptr) {
    delete d;
    *result = r;
    return nullptr;
  }
  d->copy_mb_ = SelectCopyMb(flags);
  std::memset(d->scratch_, 0, kScratchBytes);
  d->luma_cur_ = d->scratch_;
  d->luma_best_ = d->scratch_ + 256;
  for (int p = 0; p < 2; ++p) {
    d->chroma_cur_[p] = d->scratch_ + 512 + 64 * p;
    d->chroma_best_[p] = d->scratch_ + 640 + 64 * p;
  }
  d->blk_cur_ = d->scratch_ + 768;
  d->blk_best_ = d->scratch_ + 784;
  for (int l = 2; l <= 5; ++l) {
    d->table_[l][2] = l == 2 ? &hvqCModeDecision::DecideISliceLevel2
                    : l == 4 ? &hvqCModeDecision::DecideISliceLevel4
                             : &hvqCModeDecision::DecideISlice;
  }
  // A working default until the layer configuration arrives.
  d->Configure(3, 3);
  return d;
}

hvqCModeDecision::~hvqCModeDecision() {
  delete me_;
  delete distortion_;
  delete access_;
  delete intra_;
  delete inter_;
  std::free(scratch_);
}

hvq::Result hvqCModeDecision::Configure(const hvqEncLayerConfig* config) {
  if (config == nullptr) return HVQ_FAIL(kMagNullConfig);
  return Configure(config->md_level, config->me_level);
}

hvq::Result hvqCModeDecision::Configure(int md, int me) {
  if (md < 1 || md > 5) return HVQ_FAIL(kMagMdLevel);
  if (me < 1 || me > 5) return HVQ_FAIL(kMagMeLevel);
  md_level = md;
  me_level = me;
  for (int s = 0; s < 3; ++s) current_[s] = table_[md][s];
  const hvqBlockMeasure* family = me < 4 ? distortion_->Sad() : distortion_->Satd();
  d16_ = family[kPart16x16];
  d8_ = family[kPart8x8];
  d4_ = family[kPart4x4];
  me_->level = me;
  return me_->SetLevel();
}

hvq::Result hvqCModeDecision::Decide(int slice_type) {
  if (slice_type != 0 && slice_type != 2) return HVQ_FAIL(hvq::kNotAvailable);
  const Routine r = current_[slice_type];
  if (r == nullptr) return HVQ_FAIL(hvq::kNotAvailable);
  return (this->*r)();
}

int hvqCModeDecision::CanConvertToSkip() { return 0; }

void hvqCModeDecision::StartIntraMb() {
  hvqEncMbContext& c = *encoder_->context();
  hvqEncMbCursor& cur = *encoder_->cursor();
  intra4x4_evaluated = 0;
  tried4_first_count = 0;
  qp = cur.qp[0];
  lambda = ModeDecisionLambda()[qp < 0 ? 0 : qp > 51 ? 51 : qp];
  cur.qp_chroma[0] = static_cast<uint8_t>(ChromaQpOf(qp, c.chroma_qp_offset));
  best_cost = 0x7FFFFFFF;
  access_->UpdateNeighbourAvail();
  access_->UpdateIntraNeighbourAvail();
  std::memset(cur.ref_idx[0], -1, 4);
  std::memset(cur.mv[0], 0, sizeof(cur.mv[0]));
  std::memset(c.sub_mb_type, 0, 4);
  std::memset(c.mvd_list, 0, sizeof(c.mvd_list));
  c.transform8x8 = 0;
  c.cbp = c.cbp_luma = c.cbp_chroma = 0;
}

void hvqCModeDecision::WriteIntraMb() {
  hvqEncMbContext& c = *encoder_->context();
  hvqEncMbCursor& cur = *encoder_->cursor();
  cur.mb_type[0] = best_type == 8 ? uint8_t(MB_I_4x4) : uint8_t(MB_I_16x16);
  marker_ = cur.mb_type[0];
  c.decision_type = &marker_;
  if (best_type == 8) {
    c.pred_luma = c.recon[0];  // coded block by block into the reconstruction
    c.pred_luma_stride = c.recon_stride;
  } else {
    c.cbp = c.cbp_luma = 0;
  }
}

hvq::Result hvqCModeDecision::DecideISlice() {
  StartIntraMb();
  DecideIntra16x16();
  best_type = 9;
  best_cost = A[9];
  TryIntra4x4();
  WriteIntraMb();
  DecideChroma();
  return 0;
}

hvq::Result hvqCModeDecision::DecideISliceLevel2() {
  StartIntraMb();
  DecideIntra16x16();
  best_type = 9;
  best_cost = A[9];
  TryIntra4x4IfTextured();
  WriteIntraMb();
  DecideChroma();
  return 0;
}

void hvqCModeDecision::DecideIntra16x16() {
  hvqEncMbContext& c = *encoder_->context();
  const hvqModeList& list = Intra16x16Modes(MbIndex(c.mb.intra_avail));
  int32_t best = 0x7FFFFFFF;
  int best_mode = list.modes[0];
  tried16_count = 0;
  for (int i = 0; i < list.count; ++i) {
    const int m = list.modes[i];
    tried16[tried16_count++] = m;
    intra_->PredictIntra16x16(c.recon_stride, 16, luma_cur_, c.recon[0] - 1, c.top_line_luma, c.top_line_luma - 1, m);
    const int32_t cost = d16_(c.src_luma, c.src_stride, luma_cur_, 16) + lambda * UeBits(Intra16x16Number(m));
    if (cost < best) {
      best = cost;
      best_mode = m;
      std::swap(luma_cur_, luma_best_);
    }
  }
  const int number = Intra16x16Number(best_mode);
  c.intra16_mode = static_cast<uint8_t>(number);
  c.pred_luma = luma_best_;
  c.pred_luma_stride = 16;
  if (me_level < 4) {
    B[24] = best;
    B[9] = distortion_->Satd()[kPart16x16](c.src_luma, c.src_stride, luma_best_, 16) + lambda * UeBits(number);
  } else {
    B[9] = best;
    B[24] = 0;
  }
  A[9] = B[9];
}

void hvqCModeDecision::DecideIntra4x4() {
  hvqEncMbContext& c = *encoder_->context();
  hvqEncMbCursor& cur = *encoder_->cursor();
  hvqCEncTransQuant& tq = *encoder_->trans_quant();
  const int stride = c.recon_stride;
  const bool sad = me_level < 4;
  int32_t total = 24 * lambda, sad_total = 24 * lambda;
  uint8_t cbp = 0;
  tried4_first_count = 0;
  intra4x4_blocks_done = 0;
  for (int k = 0; k < 16; ++k) {
    const uint8_t av = c.mb.blk4x4_avail[k];
    const int pred_mode = access_->PredIntra4x4Mode(k / 4, k % 4);
    const int bx = kBlkX[k], by = kBlkY[k];
    uint8_t* dst = c.recon[0] + by * 4 * stride + bx * 4;
    const uint8_t* top = by == 0 ? c.top_line_luma + 4 * bx : dst - stride;
    const uint8_t* src = c.src_luma + by * 4 * c.src_stride + bx * 4;
    const hvqModeList& list = Intra4x4Modes(BlockIndex(av));
    int32_t best = 0x7FFFFFFF;
    int best_mode = list.modes[0];
    for (int i = 0; i < list.count; ++i) {
      const int m = list.modes[i];
      if (k == 0) tried4_first[tried4_first_count++] = m;
      intra_->PredictIntra4x4(4, stride, top, blk_cur_, dst - 1, top - 1, m, av);
      const int32_t cost = d4_(src, c.src_stride, blk_cur_, 4) +
                           (Intra4x4Number(m) == pred_mode ? lambda : 4 * lambda);
      if (cost < best) {
        best = cost;
        best_mode = m;
        std::swap(blk_cur_, blk_best_);
      }
    }
    const int number = Intra4x4Number(best_mode);
    cur.intra_modes[0][k] = static_cast<uint8_t>(number);
    c.use_pred_mode[k] = number == pred_mode ? 1 : 0;
    c.rem_mode[k] = number < pred_mode ? number : number - 1;
    const int32_t mode_cost = number == pred_mode ? lambda : 4 * lambda;
    if (sad) {
      total += distortion_->Satd()[kPart4x4](src, c.src_stride, blk_best_, 4) + mode_cost;
      sad_total += best;
    } else {
      total += best;
    }
    if (total >= best_cost) {
      A[8] = B[8] = total;
      B[23] = sad ? sad_total : 0;
      return;
    }
    for (int y = 0; y < 4; ++y) std::memcpy(dst + y * stride, blk_best_ + 4 * y, 4);
    tq.QuantIntra4x4Block(src, c.src_stride, dst, stride, qp, k);
    if (encoder_->residual()->luma_rec[k].total_coeff != 0) {
      encoder_->RasterLuma4x4(k);
      encoder_->reconstruction()->ReconLuma4x4(dst, stride, dst, stride, k, qp);
      cbp = static_cast<uint8_t>(cbp | (1 << (k / 4)));
    }
    intra4x4_blocks_done = k + 1;
  }
  c.cbp_luma = cbp;
  c.cbp = cbp;
  A[8] = B[8] = total;
  B[23] = sad ? sad_total : 0;
}

void hvqCModeDecision::TryIntra4x4() {
  hvqEncMbContext& c = *encoder_->context();
  intra4x4_evaluated = 1;
  access_->SetIntra4x4BlockAvail();
  DecideIntra4x4();
  if (A[8] < best_cost) {
    best_type = 8;
    best_cost = A[8];
  } else {
    c.cbp_luma = 0;
    c.cbp_chroma = 0;
    c.cbp = 0;
  }
}

void hvqCModeDecision::TryIntra4x4IfTextured() {
  const hvqEncMbContext& c = *encoder_->context();
  if (TextureMeasure(c.src_luma, c.src_stride) >= 150) TryIntra4x4();
}

void hvqCModeDecision::DecideChroma() {
  hvqEncMbContext& c = *encoder_->context();
  const hvqModeList& list = ChromaModes(MbIndex(c.mb.intra_avail));
  const int cs = c.recon_stride >> 1;
  const uint8_t* tops[2] = {c.top_line_cb, c.top_line_cr};
  int32_t best = 0x7FFFFFFF;
  int best_mode = list.modes[0];
  tried_chroma_count = 0;
  for (int i = 0; i < list.count; ++i) {
    const int m = list.modes[i];
    tried_chroma[tried_chroma_count++] = m;
    int32_t cost = lambda * UeBits(ChromaNumber(m));
    for (int p = 0; p < 2; ++p) {
      intra_->PredictChroma(cs, 8, chroma_cur_[p], c.recon[1 + p] - 1, tops[p], tops[p] - 1, m);
      cost += d8_(c.src_chroma[p], c.src_stride >> 1, chroma_cur_[p], 8);
    }
    if (cost < best) {
      best = cost;
      best_mode = m;
      std::swap(chroma_cur_[0], chroma_best_[0]);
      std::swap(chroma_cur_[1], chroma_best_[1]);
    }
  }
  c.chroma_mode = static_cast<uint8_t>(ChromaNumber(best_mode));
  c.pred_chroma[0] = chroma_best_[0];
  c.pred_chroma[1] = chroma_best_[1];
  c.pred_chroma_stride = 8;
}

}  // namespace ns_avc
