/*
 * Chooses how each macroblock is coded and leaves the choice, with its prediction, vectors and
 * side data, in the encoder's shared context and cursor. Configure selects the decision routine
 * per slice type and the cost functions; Decide then runs the routine. Intra decisions reset the
 * macroblock, score luma candidates, commit the winner and pick chroma last. Inter decisions need
 * SetFrame per picture and PrepareMb per macroblock; the evaluation methods then fill search
 * results, which one of the finishing methods commits. Per-macroblock planes of SAD, marker and QP
 * carry over to the next picture for its skip tests.
 */
#include "codec/encoder/mode_decision.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "codec/avc/deblock.h"
#include "codec/encoder/mode_decision_parts.h"
#include "codec/frontend/enc_config.h"
#include "codec/util/cpu.h"
#include "codec/util/simd_target.h"
#if HVQ_X86_KERNELS
#include "codec/encoder/x86/mode_decision_x86.h"
#endif

#define HVQ_SITE_BASE 0xB400

namespace ns_avc {
namespace {

// Each row is a count and the modes to try, indexed by MbIndex: top 1, left 2, top-left 4. Only
// row 7, with all three neighbours, tries mode 3. Numbers above 3 select predictor variants that
// the bitstream writes as mode 2. Order matters, since the first mode wins ties and the batch
// routines look for fixed runs.
constexpr hvqModeList kI16[8] = {{1, {6}}, {2, {5, 0}}, {2, {4, 1}}, {3, {0, 1, 2}},
                                 {1, {6}}, {2, {5, 0}}, {2, {4, 1}}, {4, {0, 1, 2, 3}}};
// Indexed like the 16x16 lists, but here the variants above 3 are written as mode 0.
constexpr hvqModeList kChroma[8] = {{1, {6}}, {2, {5, 2}}, {2, {4, 1}}, {3, {2, 1, 0}},
                                    {1, {6}}, {2, {5, 2}}, {2, {4, 1}}, {4, {2, 1, 0, 3}}};
// Indexed by BlockIndex, where the top-right neighbour adds 8. Modes 3 and 7 appear only in rows
// with top and top-right; modes 4, 5 and 6 need top, left and top-left together. Numbers above 8
// are written as mode 2.
constexpr hvqModeList kI4[16] = {
    {1, {11}}, {2, {10, 0}}, {3, {9, 1, 8}}, {4, {2, 1, 0, 8}},
    {1, {11}}, {2, {10, 0}}, {3, {9, 1, 8}}, {7, {2, 1, 0, 8, 4, 5, 6}},
    {1, {11}}, {4, {10, 0, 3, 7}}, {3, {9, 1, 8}}, {6, {2, 1, 0, 8, 3, 7}},
    {1, {11}}, {4, {10, 0, 3, 7}}, {3, {9, 1, 8}}, {9, {2, 1, 0, 8, 3, 7, 4, 5, 6}}};

// Length of ue(v) for n.
int UeBits(int n) {
  // The result is 2 * floor(log2(n + 1)) + 1: 1 bit for 0, 3 bits for 1 and 2, 5 bits for 3.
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

// The later assignment wins, so AVX2 takes precedence over SSE2, and the plain routine remains
// when neither flag is set.
hvqCModeDecision::TextureFn hvqCModeDecision::SelectTextureMeasure(uint32_t cpu_flags) {
  TextureFn f = mean_spread_16x16_c;
#if HVQ_X86_KERNELS
  if (cpu_flags & ns_util::kCpuSse2) f = mean_spread_16x16_sse2;
  if (cpu_flags & ns_util::kCpuAvx2) f = mean_spread_16x16_avx2;
#else
  (void)cpu_flags;
#endif
  return f;
}

// Measures how much the sixteen 4x4 block means differ: the sum of their squares less the square
// of their sum over 16. Eight means of 100 and eight of 110 give 176800 - 176400 = 400; a flat
// macroblock gives 0. Detail inside a 4x4 block does not show, as only its mean enters.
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

// Gives the allowed full-sample displacements as min x, max x, min y, max y relative to the
// macroblock. Each side is limited by R and by the distance to 32 samples outside the picture,
// then pulled in by 19. With R = 64, x = 0 and W = 1280 the horizontal range is -13 to 45.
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
// Turns quarter-sample vectors into full samples, halves rounding up: 5 becomes 1, 6 becomes 2 and
// -6 becomes -1. Clamping follows the rounding, so the result is within range.
void RoundClamp(const int16_t mv[2], const int16_t range[4], int16_t out[2]) {
  out[0] = static_cast<int16_t>(ClampToRange((mv[0] + 2) >> 2, range[0], range[1]));
  out[1] = static_cast<int16_t>(ClampToRange((mv[1] + 2) >> 2, range[2], range[3]));
}
}  // namespace

// Entry 0 is the predictor and entry 1 the zero vector. When both round to the same position the
// returned count of 1 hides the second.
int StartCandidates(const int16_t pred_mv[2], const int16_t range[4], int16_t out[7][2]) {
  static const int16_t kZero[2] = {0, 0};
  RoundClamp(pred_mv, range, out[0]);
  RoundClamp(kZero, range, out[1]);
  return out[0][0] == out[1][0] && out[0][1] == out[1][1] ? 1 : 2;
}

// Returns the new count. A full list of seven, or a vector equal to an entry from index 1 on,
// leaves the list unchanged. The comparison is made after rounding, so vectors that differ only in
// their fraction count as one.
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
  // Screen-content layers get the decision with text macroblocks.
  hvqCModeDecision* d = encoder->screen_content() == 1 ? NewScModeDecision() : new (std::nothrow) hvqCModeDecision();
  return Build(d, encoder, result);
}

// Takes ownership of d: on every failure it is deleted and null is returned. Subclass objects come
// through here as well, so they get the same helpers and routine table.
hvqCModeDecision* hvqCModeDecision::Build(hvqCModeDecision* d, hvqCMbEncoder* encoder, hvq::Result* result) {
  hvq::Result dummy = 0;
  if (result == nullptr) result = &dummy;
  *result = 0;
  if (d == nullptr || encoder == nullptr) {
    delete d;
    *result = HVQ_FAIL(d == nullptr ? hvq::kObjectAlloc : hvq::kNullArg);
    return nullptr;
  }
  d->encoder_ = encoder;
  const uint32_t flags = encoder->cpu_flags();
  hvq::Result r = 0;
  d->access_ = hvqCMbAccess::Create(&r, &encoder->context()->mb, &encoder->mbCursor);
  d->intra_ = hvqCIntraPred::Create(encoder->alloc_context(), flags);
  d->inter_ = hvqCInterPolate::Create(&r, encoder->alloc_context(), 16, flags);
  d->distortion_ = hvqCDistortion::Create(flags);
  // Allocated with aligned_alloc, hence released with std::free and not delete.
  d->scratch_ = static_cast<uint8_t*>(std::aligned_alloc(32, kScratchBytes));
  if (d->access_ == nullptr || d->intra_ == nullptr || d->inter_ == nullptr || d->distortion_ == nullptr ||
      d->scratch_ == nullptr) {
    delete d;
    *result = HVQ_FAIL(hvq::kObjectAlloc);
    return nullptr;
  }
  // The motion search is built from the distortion and interpolation objects, so it can only be
  // made once both are known to exist.
  d->me_ = hvqCMotionEstimate::Create(flags, 0, d->distortion_, d->inter_, &r);
  if (d->me_ == nullptr) {
    delete d;
    *result = r;
    return nullptr;
  }
  // Slot 1, the texture measure: plain, then SSE2 (0x2), then AVX2 (0x80); slot 2, the copy:
  // plain, then SSE2.
  d->texture_ = SelectTextureMeasure(flags);
  d->copy_mb_ = SelectCopyMb(flags);
  std::memset(d->scratch_, 0, kScratchBytes);
  // The scratch area holds pairs of current and best buffers: luma at 0 and 256, chroma at 512 and
  // 640, 4x4 blocks at 768 and 784, for 800 bytes in use. Cr sits 64 bytes after Cb in each chroma
  // pair, which the batch routine in DecideChroma relies on.
  d->luma_cur_ = d->scratch_;
  d->luma_best_ = d->scratch_ + 256;
  for (int p = 0; p < 2; ++p) {
    d->chroma_cur_[p] = d->scratch_ + 512 + 64 * p;
    d->chroma_best_[p] = d->scratch_ + 640 + 64 * p;
  }
  d->blk_cur_ = d->scratch_ + 768;
  d->blk_best_ = d->scratch_ + 784;
  // Member-function pointers to virtual operations call the override of a subclass.
  d->table_[1][0] = &hvqCModeDecision::DecideP;
  // The table is indexed by decision level, then by slice type, 0 for P and 2 for I. Decide
  // rejects slice type 1 before it looks at the table.
  d->table_[1][2] = &hvqCModeDecision::DecideI;
  d->table_[2][0] = &hvqCModeDecision::DecidePLevel2;
  d->table_[3][0] = &hvqCModeDecision::DecidePLevel3;
  d->table_[4][0] = &hvqCModeDecision::DecidePLevel4;
  d->table_[5][0] = &hvqCModeDecision::DecidePLevel5;
  d->table_[2][2] = &hvqCModeDecision::DecideISliceLevel2;
  d->table_[3][2] = &hvqCModeDecision::DecideISlice;
  d->table_[4][2] = &hvqCModeDecision::DecideISliceLevel4;
  d->table_[5][2] = &hvqCModeDecision::DecideISlice;
  // A working default until the layer configuration arrives.
  d->Configure(3, 3);
  return d;
}

hvqCModeDecision::~hvqCModeDecision() {
  // The motion search refers to the distortion and interpolation objects, so it goes before them.
  delete me_;
  delete distortion_;
  delete access_;
  delete intra_;
  delete inter_;
  std::free(scratch_);
}

// Keeps the pointer itself, so the configuration must stay alive as long as it is used. A vector
// range of zero or less leaves the present one in force.
hvq::Result hvqCModeDecision::Configure(const hvqEncLayerConfig* config) {
  if (config == nullptr) return HVQ_FAIL(kMagNullConfig);
  config_ = config;
  const hvq::Result r = Configure(config->md_level, config->me_level);
  if (r == 0 && config->mv_range > 0) mv_range = config->mv_range;
  return r;
}

hvq::Result hvqCModeDecision::Configure(int md, int me) {
  // Both levels are checked before anything changes, so a rejected call leaves the previous
  // configuration working.
  if (md < 1 || md > 5) return HVQ_FAIL(kMagMdLevel);
  if (me < 1 || me > 5) return HVQ_FAIL(kMagMeLevel);
  md_level = md;
  me_level = me;
  for (int s = 0; s < 3; ++s) current_[s] = table_[md][s];
  // Motion levels 1 to 3 compare candidates by SAD, 4 and 5 by SATD. The batch intra routines have
  // to follow the same choice, or their costs could not be compared with those found mode by mode.
  const hvqBlockMeasure* family = me < 4 ? distortion_->Sad() : distortion_->Satd();
  d16_ = family[kPart16x16];
  d8_ = family[kPart8x8];
  d4_ = family[kPart4x4];
  i16_ = distortion_->IntraBest16x16(me >= 4);
  ichroma_ = distortion_->IntraBestChroma(me >= 4);
  i4four_ = distortion_->IntraBest4(me >= 4);
  i4three_ = distortion_->IntraBest3(me >= 4);
  i4two_ = distortion_->IntraBest2(me >= 4);
  // SetLevel takes no argument, so the level has to be stored first.
  me_->level = me;
  return me_->SetLevel();
}

hvq::Result hvqCModeDecision::Decide(int slice_type) {
  if (slice_type != 0 && slice_type != 2) return HVQ_FAIL(hvq::kNotAvailable);
  slice_type_ = slice_type;
  const Routine r = current_[slice_type];
  if (r == nullptr) return HVQ_FAIL(hvq::kNotAvailable);
  return (this->*r)();
}

// Puts the macroblock into a neutral intra state before any candidate is scored. The QP is read
// from the cursor, so it must be set beforehand. Reference indices become -1 and vectors zero, so
// that later neighbours see no motion here, and best_cost starts at the maximum so that the first
// candidate can win.
void hvqCModeDecision::StartIntraMb() {
  hvqEncMbContext& c = *encoder_->context();
  hvqEncMbCursor& cur = *encoder_->cursor();
  intra4x4_evaluated = 0;
  tried4_first_count = 0;
  tried16_count = 0;
  qp = cur.qp[0];
  lambda = ModeDecisionLambda()[qp < 0 ? 0 : qp > 51 ? 51 : qp];
  cur.qp_chroma[0] = static_cast<uint8_t>(ChromaQpOf(qp, c.chroma_qp_offset));
  best_cost = 0x7FFFFFFF;
  UpdateNeighbourAvail();
  access_->UpdateIntraNeighbourAvail();
  std::memset(cur.ref_idx[0], -1, 4);
  std::memset(cur.mv[0], 0, sizeof(cur.mv[0]));
  std::memset(c.subMbType, 0, 4);
  std::memset(c.mvdList, 0, sizeof(c.mvdList));
  c.transform8x8 = 0;
  c.cbp = c.cbp_luma = c.cbp_chroma = 0;
}

// Commits the luma choice: best_type 8 is I_4x4, 12 is text and any other value is I_16x16. It
// must run once best_type is final, because it also records the marker and QP for the next
// picture.
void hvqCModeDecision::WriteIntraMb() {
  hvqEncMbContext& c = *encoder_->context();
  hvqEncMbCursor& cur = *encoder_->cursor();
  cur.mb_type[0] = best_type == 8 ? uint8_t(MB_I_4x4) : best_type == 12 ? uint8_t(MB_TEXT) : uint8_t(MB_I_16x16);
  marker_ = cur.mb_type[0];
  c.decisionType = &marker_;
  RecordMarker();  // an intra macroblock is no co-located P_Skip for the next picture
  if (best_type == 8) {
    c.pred_luma = c.recon[0];  // coded block by block into the reconstruction
    c.pred_luma_stride = c.recon_stride;
  } else {
    c.cbp = c.cbp_luma = 0;
  }
}

hvq::Result hvqCModeDecision::DecideISlice() {
  StartIntraMb();
  FinishIntraDecision(true);
  return 0;
}

// Without the 16x16 step the 4x4 trial competes with whatever best_cost already holds, so the
// caller must have set best_type and best_cost. Scoring 16x16 first gives the 4x4 trial a bound to
// stop at. Chroma is independent of the luma choice and comes last.
void hvqCModeDecision::FinishIntraDecision(bool with_16x16) {
  if (with_16x16) {
    DecideIntra16x16();
    best_type = 9;
    best_cost = A[9];
  }
  TryIntra4x4();
  WriteIntraMb();
  DecideChroma();
}

// Differs from DecideISlice only in trying 4x4 prediction solely on macroblocks with enough
// texture.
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

// Scores the modes the neighbours allow and keeps two prediction buffers: each trial goes to
// luma_cur_, and a swap makes it luma_best_ when it wins, so no samples are copied.
void hvqCModeDecision::DecideIntra16x16() {
  hvqEncMbContext& c = *encoder_->context();
  const hvqModeList& list = Intra16x16Modes(MbIndex(c.mb.intra_avail));
  int32_t best = 0x7FFFFFFF;
  int best_mode = list.modes[0];
  tried16_count = 0;
  int i = 0;
  // With both neighbours the run vertical, horizontal, DC is scored in one call when the
  // routine exists (the same choice, costs and prediction); plane follows mode by mode.
  if (i16_ != nullptr && list.count >= 3 && list.modes[0] == 0 && list.modes[1] == 1 && list.modes[2] == 2) {
    // The array enters with each mode's bit cost, lambda times 1, 3 and 3, and returns with full
    // costs. The routine leaves the winning prediction in luma_cur_, so the swap protects it from
    // the plane trial.
    int32_t costs[3] = {lambda * UeBits(0), lambda * UeBits(1), lambda * UeBits(2)};
    best_mode = i16_(luma_cur_, 16, c.src_luma, c.src_stride, c.recon[0] - 1, c.recon_stride, c.topLineLuma, costs);
    best = costs[best_mode];
    std::swap(luma_cur_, luma_best_);
    for (; i < 3; ++i) tried16[tried16_count++] = list.modes[i];
  }
  for (; i < list.count; ++i) {
    const int m = list.modes[i];
    tried16[tried16_count++] = m;
    // The row above comes from the saved top line, while the left column is read from the
    // reconstruction just outside the macroblock.
    intra_->PredictIntra16x16(c.recon_stride, 16, luma_cur_, c.recon[0] - 1, c.topLineLuma, c.topLineLuma - 1, m);
    const int32_t cost = d16_(c.src_luma, c.src_stride, luma_cur_, 16) + lambda * UeBits(Intra16x16Number(m));
    // The strict comparison keeps the earlier mode on a tie.
    if (cost < best) {
      best = cost;
      best_mode = m;
      std::swap(luma_cur_, luma_best_);
    }
  }
  const int number = Intra16x16Number(best_mode);
  c.intra16Mode = static_cast<uint8_t>(number);
  c.pred_luma = luma_best_;
  c.pred_luma_stride = 16;
  // At SAD levels the winner is measured again with SATD, since the 4x4 total it will be compared
  // with is also made of SATD values.
  if (me_level < 4) {
    B[24] = best;
    B[9] = distortion_->Satd()[kPart16x16](c.src_luma, c.src_stride, luma_best_, 16) + lambda * UeBits(number);
  } else {
    B[9] = best;
    B[24] = 0;
  }
  A[9] = B[9];
}

// Returns how many modes from position i one batch call can score, or 0 to score a single mode.
// The longest list, 2 1 0 8 3 7 4 5 6, splits into runs of 4, 2 and 3 when all three routines
// exist.
int hvqCModeDecision::RunAt(const hvqModeList& list, int i) const {
  const int left = list.count - i;
  const uint8_t* m = &list.modes[i];
  if (i4four_ != nullptr && left >= 4 && m[0] == 2 && m[1] == 1 && m[2] == 0 && m[3] == 8) return 4;
  if (i4three_ != nullptr && left >= 3 && m[0] == 4 && m[1] == 5 && m[2] == 6) return 3;
  if (i4two_ != nullptr && left >= 2 && m[0] == 3 && m[1] == 7) return 2;
  return 0;
}

// Decides and codes the sixteen blocks in order: each is predicted from reconstructed samples of
// earlier ones, so it must be quantised and rebuilt before the next is scored. The trial works
// directly in the reconstruction picture and overwrites the luma there even if 4x4 loses in the
// end.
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
    // Blocks in the first row take their upper samples from the saved top line; the others use the
    // row just reconstructed inside the macroblock.
    const uint8_t* top = by == 0 ? c.topLineLuma + 4 * bx : dst - stride;
    const uint8_t* src = c.src_luma + by * 4 * c.src_stride + bx * 4;
    const hvqModeList& list = Intra4x4Modes(BlockIndex(av));
    int32_t best = 0x7FFFFFFF;
    int best_mode = list.modes[0];
    for (int i = 0; i < list.count;) {
      // A run the distortion table scores in one call (2 1 0 8, 4 5 6 or 3 7): its cheapest
      // mode (the first on ties) against the best so far, as mode by mode. Totals stay far
      // below 65,536 (a 4x4 SATD is at most 8,160, a mode cost at most 4 x 255).
      const int run = RunAt(list, i);
      if (run > 0) {
        int32_t costs[4];
        for (int j = 0; j < run; ++j) {
          // The predicted mode costs one flag bit; any other needs the flag and three mode bits,
          // hence lambda against 4 * lambda.
          costs[j] = Intra4x4Number(list.modes[i + j]) == pred_mode ? lambda : 4 * lambda;
          if (k == 0) tried4_first[tried4_first_count++] = list.modes[i + j];
        }
        const uint32_t r = run == 4   ? i4four_(blk_cur_, 4, src, c.src_stride, dst - 1, stride, top, costs)
                           : run == 3 ? i4three_(blk_cur_, 4, src, c.src_stride, dst - 1, stride, top, top - 1, costs)
                                      : i4two_(blk_cur_, 4, src, c.src_stride, top, av, costs);
        // The batch routines pack their answer: cost in the upper 16 bits, mode in the low byte.
        const int32_t cost = static_cast<int32_t>(r >> 16);
        if (cost < best) {
          best = cost;
          best_mode = static_cast<int>(r & 0xFF);
          std::swap(blk_cur_, blk_best_);
        }
        i += run;
        continue;
      }
      const int m = list.modes[i++];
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
    // Stored at once, because the predicted modes of later blocks depend on it.
    cur.intra_modes[0][k] = static_cast<uint8_t>(number);
    c.usePredMode[k] = number == pred_mode ? 1 : 0;
    // The predicted mode itself is signalled by the flag, so the numbers above it move down by
    // one: with prediction 4, mode 7 is sent as 6 and mode 2 stays 2.
    c.remMode[k] = number < pred_mode ? number : number - 1;
    const int32_t mode_cost = number == pred_mode ? lambda : 4 * lambda;
    if (sad) {
      total += distortion_->Satd()[kPart4x4](src, c.src_stride, blk_best_, 4) + mode_cost;
      sad_total += best;
    } else {
      total += best;
    }
    // The total can only grow, so the trial stops once it reaches the best cost. The stored total
    // then fails the caller's strict comparison, and intra4x4_blocks_done tells how many blocks
    // were reconstructed.
    if (total >= best_cost) {
      A[8] = B[8] = total;
      B[23] = sad ? sad_total : 0;
      return;
    }
    // The prediction is placed in the picture first, since quantisation and reconstruction both
    // read it there. A block without coefficients is then already finished.
    for (int y = 0; y < 4; ++y) std::memcpy(dst + y * stride, blk_best_ + 4 * y, 4);
    tq.QuantIntra4x4Block(src, c.src_stride, dst, stride, qp, k);
    if (encoder_->residual()->luma_rec[k].total_coeff != 0) {
      encoder_->RasterLuma4x4(k);
      encoder_->reconstruction()->ReconLuma4x4(dst, stride, dst, stride, k, qp);
      // One cbp bit covers four consecutive blocks in coding order: block 5 sets bit 1.
      cbp = static_cast<uint8_t>(cbp | (1 << (k / 4)));
    }
    intra4x4_blocks_done = k + 1;
  }
  c.cbp_luma = cbp;
  c.cbp = cbp;
  A[8] = B[8] = total;
  B[23] = sad ? sad_total : 0;
}

// Takes over best_type and best_cost only when 4x4 is strictly cheaper. Otherwise the coded block
// pattern is cleared, so that nothing of the losing trial reaches the bitstream.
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
  // Below 150 the block means hardly differ, and the 4x4 trial, which codes all its blocks, is
  // left out.
  if (TextureMeasure(c.src_luma, c.src_stride) >= 150) TryIntra4x4();
}

// Cb and Cr share one mode, so the cost of a mode is the sum over both planes plus its bits.
void hvqCModeDecision::DecideChroma() {
  hvqEncMbContext& c = *encoder_->context();
  const hvqModeList& list = ChromaModes(MbIndex(c.mb.intra_avail));
  const int cs = c.recon_stride >> 1;
  const uint8_t* tops[2] = {c.topLineCb, c.topLineCr};
  int32_t best = 0x7FFFFFFF;
  int best_mode = list.modes[0];
  tried_chroma_count = 0;
  int i = 0;
  // Vertical, horizontal, DC in one call (both planes at once, Cr 64 bytes after Cb, as the
  // prediction buffers are paired); plane follows mode by mode.
  if (ichroma_ != nullptr && list.count >= 3 && list.modes[0] == 2 && list.modes[1] == 1 && list.modes[2] == 0 &&
      chroma_cur_[1] == chroma_cur_[0] + 64) {
    int32_t costs[3] = {lambda * UeBits(0), lambda * UeBits(1), lambda * UeBits(2)};
    best_mode = ichroma_(chroma_cur_[0], c.src_chroma[0], c.src_stride >> 1, c.src_chroma[1], c.src_stride >> 1,
                         c.recon[1] - 1, cs, c.recon[2] - 1, cs, tops[0], tops[1], costs);
    best = costs[best_mode];
    // Both planes are swapped together, here and in the loop below, which keeps Cr 64 bytes after
    // Cb for the next batch call.
    std::swap(chroma_cur_[0], chroma_best_[0]);
    std::swap(chroma_cur_[1], chroma_best_[1]);
    for (; i < 3; ++i) tried_chroma[tried_chroma_count++] = list.modes[i];
  }
  for (; i < list.count; ++i) {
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
  c.chromaMode = static_cast<uint8_t>(ChromaNumber(best_mode));
  c.pred_chroma[0] = chroma_best_[0];
  c.pred_chroma[1] = chroma_best_[1];
  c.pred_chroma_stride = 8;
}

}  // namespace ns_avc

namespace ns_avc {
namespace {

// A plane copied into a buffer with `border` samples on every side, edges repeated (the
// reference as the decoder's prediction sees it beyond the picture).
void PadPlane(const uint8_t* src, int stride, int w, int h, int border, std::vector<uint8_t>* out,
              int32_t* out_stride) {
  // For a width of 64 and a border of 32 each output row has 128 samples. base points at picture
  // sample (0, 0), so negative coordinates reach into the border.
  const int ps = w + 2 * border;
  out->resize(static_cast<size_t>(ps) * (h + 2 * border));
  uint8_t* base = out->data() + border * ps + border;
  for (int y = -border; y < h + border; ++y) {
    // Clamping the row index repeats the first and last rows above and below the picture; the two
    // memset calls do the same sideways.
    const uint8_t* row = src + std::clamp(y, 0, h - 1) * stride;
    uint8_t* d = base + y * ps;
    std::memset(d - border, row[0], border);
    std::memcpy(d, row, w);
    std::memset(d + w, row[w - 1], border);
  }
  *out_stride = ps;
}

}  // namespace

// Only notes the new picture; the padding waits for PrepareMb. The record is kept by pointer and
// must stay valid while the picture is being decided.
void hvqCModeDecision::SetFrame(const hvqEncFrameRecord* frame) {
  frame_ = frame;
  ref_ready_ = 0;
  pad_pending_ = 1;  // the picture size is known by the first macroblock
}

void hvqCModeDecision::PadReferences() {
  pad_pending_ = 0;
  const hvqEncMbContext& c = *encoder_->context();
  const int count = c.width_mbs * ((c.height + 15) / 16);
  // The SAD, marker and QP planes are rebuilt only when the macroblock count changes, because
  // their content from the previous picture is what the skip tests need. current_mv_ belongs to
  // one picture and is cleared each time.
  if (count > 0 && static_cast<int>(sad_plane_.size()) != count) {
    sad_plane_.assign(static_cast<size_t>(count), 0);
    marker_plane_.assign(static_cast<size_t>(count), 0xFF);
    qp_plane_.assign(static_cast<size_t>(count), 0);
  }
  current_mv_.assign(static_cast<size_t>(count), hvqMv{});
  stored_sad_ = sad_plane_.empty() ? nullptr : sad_plane_.data();
  // Index 0 may now name another picture, so the remembered index is dropped to force new padding.
  padded_ref_ = -1;
  ref_ready_ = PadReference(0) ? 1 : 0;
}

// One set of padded planes serves all references: asking for the index already held costs nothing,
// asking for another overwrites it. An unusable index or missing plane returns false and leaves
// the padded planes alone.
bool hvqCModeDecision::PadReference(int idx) {
  if (idx == padded_ref_) return true;
  const hvqEncMbContext& c = *encoder_->context();
  const int count = c.width_mbs * ((c.height + 15) / 16);
  if (frame_ == nullptr || frame_->refs == nullptr || idx < 0 || idx >= frame_->ref_count || count <= 0) return false;
  const hvqEncRefPlanes& r = frame_->refs[idx];
  if (r.y == nullptr || r.u == nullptr || r.v == nullptr) return false;
  // Sizes are rounded up to whole macroblocks, so a height of 1080 becomes 1088, and the reference
  // planes must hold that many rows.
  const int w = c.width_mbs * 16, h = (c.height + 15) / 16 * 16;
  PadPlane(r.y, r.luma_stride, w, h, kLumaBorder, &pad_y_, &pad_stride_);
  PadPlane(r.u, r.chroma_stride, w / 2, h / 2, kChromaBorder, &pad_u_, &pad_cstride_);
  PadPlane(r.v, r.chroma_stride, w / 2, h / 2, kChromaBorder, &pad_v_, &pad_cstride_);
  // The unweighted plane has the same width and border, so its stride equals pad_stride_, which
  // PredictLuma uses for both.
  if (r.luma_weighted && r.plain_y != nullptr) {
    int32_t plain_stride = 0;
    PadPlane(r.plain_y, r.plain_stride, w, h, kLumaBorder, &pad_plain_y_, &plain_stride);
  }
  padded_ref_ = idx;
  return true;
}

// Takes ownership of d. The new motion search is made before anything is released, so if that
// fails d is deleted and the old pair stays in use. Configure then reloads the measure pointers
// that still refer to the deleted object.
void hvqCModeDecision::ReplaceDistortion(hvqCDistortion* d) {
  if (d == nullptr) return;
  // The motion search keeps family pointers into the table: it is made again over the new one.
  hvq::Result r = 0;
  hvqCMotionEstimate* me = hvqCMotionEstimate::Create(encoder_->cpu_flags(), 0, d, inter_, &r);
  if (me == nullptr) {
    delete d;
    return;
  }
  delete me_;
  me_ = me;
  delete distortion_;
  distortion_ = d;
  Configure(md_level, me_level);
}

// Has to run for each inter macroblock before the evaluation methods, which depend on the range
// and the padded reference set here. It fails if reference 0 cannot be used.
hvq::Result hvqCModeDecision::PrepareMb() {
  hvqEncMbContext& c = *encoder_->context();
  hvqEncMbCursor& cur = *encoder_->cursor();
  predicted_cost = -1;
  ref_index = coded_ref = 0;
  if (pad_pending_) PadReferences();
  // Asked for again on each macroblock, since an earlier one may have left another reference in
  // the padded planes.
  if (!ref_ready_ || !PadReference(0)) return HVQ_FAIL(kMagRefNotReady);
  std::memset(cur.ref_idx[0], 0, 4);
  SearchRange(mv_range, c.mb.mb_x, c.mb.mb_y, c.width_mbs * 16, (c.height + 15) / 16 * 16, range);
  preestimate_shift = 0;
  access_->LoadNeighbourRefIdx();
  intra4x4_evaluated = 0;
  motion_inconsistent = 0;
  background_skip = 0;
  return 0;
}

void hvqCModeDecision::PredictLuma(int x4, int y4, int w4, int h4, const int16_t mv[2], uint8_t* dst,
                                   int stride) const {
  const hvqEncMbContext& c = *encoder_->context();
  const hvqEncRefPlanes* r = frame_ != nullptr && frame_->refs != nullptr && padded_ref_ >= 0 &&
                                     padded_ref_ < frame_->ref_count
                                 ? &frame_->refs[padded_ref_]
                                 : nullptr;
  const bool weighted = r != nullptr && r->luma_weighted && r->plain_y != nullptr;
  // A weighted reference: the plain plane interpolated, then weighted sample by sample (the
  // weighted plane's interpolation would round differently from the decoder's).
  const uint8_t* base = (weighted ? pad_plain_y_.data() : pad_y_.data()) + kLumaBorder * pad_stride_ + kLumaBorder;
  // The shift gives the full-sample part and the low two bits the fraction: 13 is 3 and 1/4, and
  // -5 is -2 and 3/4. dst is the partition's own corner, whereas PredictChroma expects the
  // macroblock's corner.
  const int px = c.mb.mb_x * 16 + 4 * x4 + (mv[0] >> 2), py = c.mb.mb_y * 16 + 4 * y4 + (mv[1] >> 2);
  inter_->InterpolateLuma(base + py * pad_stride_ + px, pad_stride_, dst, stride, mv[0] & 3, mv[1] & 3, 4 * w4,
                          4 * h4);
  if (weighted) WeightLuma(*r, dst, stride, 4 * w4, 4 * h4);
}

void WeightLuma(const hvqEncRefPlanes& r, uint8_t* dst, int stride, int w, int h) {
  const int d = r.luma_log2_denom;
  // Half the divisor is added before the shift; a denominator of 0 has no shift and so no
  // rounding. With denominator 5, weight 40 and offset 2, sample 100 becomes (4000 + 16) >> 5 =
  // 125, then 127.
  const int round = d >= 1 ? 1 << (d - 1) : 0;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = dst + y * stride;
    for (int x = 0; x < w; ++x) {
      const int v = d >= 1 ? ((row[x] * r.luma_weight + round) >> d) + r.luma_offset
                           : row[x] * r.luma_weight + r.luma_offset;
      row[x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
  }
}

void hvqCModeDecision::PredictChroma(int x4, int y4, int w4, int h4, const int16_t mv[2], uint8_t* dst[2],
                                     int stride) const {
  const hvqEncMbContext& c = *encoder_->context();
  const uint8_t* planes[2] = {pad_u_.data() + kChromaBorder * pad_cstride_ + kChromaBorder,
                              pad_v_.data() + kChromaBorder * pad_cstride_ + kChromaBorder};
  // Block by block (2x2 chroma samples per 4x4 luma block), as the decoder predicts them.
  for (int by = y4; by < y4 + h4; ++by)
    for (int bx = x4; bx < x4 + w4; ++bx) {
      // Chroma has half the resolution, so the same vector counts in eighths of a sample: 13 is 1
      // and 5/8.
      const int cx = c.mb.mb_x * 8 + 2 * bx + (mv[0] >> 3), cy = c.mb.mb_y * 8 + 2 * by + (mv[1] >> 3);
      for (int p = 0; p < 2; ++p) {
        inter_->InterpolateChroma(stride, planes[p] + cy * pad_cstride_ + cx, pad_cstride_,
                                  dst[p] + 2 * by * stride + 2 * bx, mv[0] & 7, mv[1] & 7, 2, 2);
      }
    }
}

void hvqCModeDecision::StoreSad(uint32_t sad) {
  const hvqEncMbContext& c = *encoder_->context();
  if (stored_sad_ != nullptr) stored_sad_[c.mb.mb_y * c.width_mbs + c.mb.mb_x] = sad;
}

// Builds the prediction a P_Skip macroblock would get. The reference indices are zeroed first
// because the skip vector is derived for reference 0. skip_mv is written even when the block is
// found unavailable.
void hvqCModeDecision::SkipPrediction(int* available) {
  hvqEncMbContext& c = *encoder_->context();
  hvqEncMbCursor& cur = *encoder_->cursor();
  std::memset(cur.ref_idx[0], 0, 4);
  access_->LoadNeighbourRefIdx();
  hvqMv v{};
  access_->PredictPSkipMv(&v);
  skip_mv[0] = v.x;
  skip_mv[1] = v.y;
  const int W = c.width_mbs * 16, H = (c.height + 15) / 16 * 16;
  // The block may start at most 29 samples before the picture and 12 past its far edge, where it
  // ends 28 beyond; outside these limits nothing is predicted.
  const int sx = (v.x >> 2) + 16 * c.mb.mb_x, sy = (v.y >> 2) + 16 * c.mb.mb_y;
  *available = !(sx < -29 || sx > W + 12 || sy < -29 || sy > H + 12);
  if (!*available) return;
  PredictLuma(0, 0, 4, 4, skip_mv, skip_luma_, 16);
  uint8_t* ch[2] = {skip_chroma_[0], skip_chroma_[1]};
  PredictChroma(0, 0, 4, 4, skip_mv, ch, 8);
}

// Judges the prediction left by SkipPrediction. Only an accepted skip changes the stored vector,
// SAD and costs; a refusal leaves them for the other modes.
bool hvqCModeDecision::SkipAccepted(bool fast) {
  hvqEncMbContext& c = *encoder_->context();
  hvqCEncTransQuant& tq = *encoder_->trans_quant();
  const hvqBlockMeasure* sad = distortion_->Sad();
  const int cs = c.src_stride >> 1;
  const uint32_t s16 = uint32_t(sad[kPart16x16](c.src_luma, c.src_stride, skip_luma_, 16));
  const uint32_t total = s16 + uint32_t(sad[kPart8x8](c.src_chroma[0], cs, skip_chroma_[0], 8)) +
                         uint32_t(sad[kPart8x8](c.src_chroma[1], cs, skip_chroma_[1], 8));
  skip_tests_run = 0;
  bool accepted = false;
  if (fast) {
    // The quick route accepts a perfect match, a SAD below the predicted skip cost, or a
    // co-located macroblock that was skipped with a larger SAD. The last test reads the previous
    // picture's value, so it has to come before StoreSad overwrites it.
    const int addr = c.mb.mb_y * c.width_mbs + c.mb.mb_x;
    const uint32_t threshold = access_->PredictSkipCost(0);
    accepted = total == 0 || total < threshold ||
               (stored_sad_ != nullptr && static_cast<size_t>(addr) < marker_plane_.size() &&
                marker_plane_[static_cast<size_t>(addr)] == MB_P_SKIP && stored_sad_[addr] > total);
  }
  if (!accepted) {
    skip_tests_run = 1;
    const int qpc = ChromaQpOf(qp, c.chroma_qp_offset);
    // Without a quick acceptance all three planes must pass the quantiser's test; the first
    // failure ends it.
    accepted = tq.CanSkipLuma(qp, c.src_luma, c.src_stride, skip_luma_, 16) &&
               tq.CanSkipChroma(qpc, c.src_chroma[0], cs, skip_chroma_[0], 8) &&
               tq.CanSkipChroma(qpc, c.src_chroma[1], cs, skip_chroma_[1], 8);
  }
  if (!accepted) return false;
  SetCurrentMv(skip_mv);
  B[30] = int32_t(s16);
  StoreSad(total);
  // The low two bits of both components are zero only for a full-sample vector, where the SAD
  // already measured can be used as it is.
  if (((skip_mv[0] | skip_mv[1]) & 3) == 0) {
    B[20] = B[30];
  } else {
    // The integer part's SAD plus the cost of the fractional parts against it.
    const uint8_t* base = pad_y_.data() + kLumaBorder * pad_stride_ + kLumaBorder;
    const uint8_t* p = base + (c.mb.mb_y * 16 + (skip_mv[1] >> 2)) * pad_stride_ + c.mb.mb_x * 16 + (skip_mv[0] >> 2);
    B[20] = sad[kPart16x16](c.src_luma, c.src_stride, p, pad_stride_) +
            int32_t(me_->MvCost(qp, -(skip_mv[0] & 3), -(skip_mv[1] & 3)));
  }
  A[5] = B[5] = distortion_->Satd()[kPart16x16](c.src_luma, c.src_stride, skip_luma_, 16);
  return true;
}

void hvqCModeDecision::EvalSkipFull(int* accepted) {
  int available = 0;
  SkipPrediction(&available);
  *accepted = available && SkipAccepted(false) ? 1 : 0;
}

// Allows the SAD shortcuts in SkipAccepted, where EvalSkipFull relies on the quantiser's test
// alone.
void hvqCModeDecision::EvalSkipFast(int* accepted) {
  int available = 0;
  SkipPrediction(&available);
  *accepted = available && SkipAccepted(true) ? 1 : 0;
}

// Describes one partition for the motion search. Source and reference pointers both start at the
// partition's corner, the reference one in the padded plane at the zero vector. The candidate list
// starts with the predictor and the zero vector.
void hvqCModeDecision::SetupSearch(hvqMeSearch* s, int bs, int x4, int y4, int w, int h, const hvqMv& pred,
                                   uint32_t threshold) {
  const hvqEncMbContext& c = *encoder_->context();
  std::memset(s, 0, sizeof(*s));
  s->block_size = bs;
  s->qp = qp;
  s->width = w;
  s->height = h;
  s->src = c.src_luma + 4 * y4 * c.src_stride + 4 * x4;
  s->src_stride = c.src_stride;
  s->ref = pad_y_.data() + (kLumaBorder + c.mb.mb_y * 16 + 4 * y4) * pad_stride_ + kLumaBorder + c.mb.mb_x * 16 +
           4 * x4;
  s->ref_stride = pad_stride_;
  s->pred_mv[0] = pred.x;
  s->pred_mv[1] = pred.y;
  std::memcpy(s->range, range, sizeof(range));
  s->threshold = threshold;
  s->candidate_count = StartCandidates(s->pred_mv, range, s->candidates);
  s->preestimate_shift = preestimate_shift;
  // Only level 5 examines all eight surrounding positions in each sub-sample step; the other
  // levels use four.
  s->half_count = me_level == 5 ? 8 : 4;
  s->quarter_count = me_level == 5 ? 8 : 4;
}

using namespace mode_parts;

// Searches every partition of one shape and adds up the costs. Each vector found is written to the
// cursor before the next partition starts, because the next prediction may depend on it.
void hvqCModeDecision::EvalPartitions(int type) {
  hvqEncMbCursor& cur = *encoder_->cursor();
  hvqEncMbContext& c = *encoder_->context();
  std::memset(cur.ref_idx[0], 0, 4);
  access_->LoadNeighbourRefIdx();
  access_->SelectMvPredictor(ShapeOf(type));
  const uint32_t pc = predicted_cost < 0 ? 0u : uint32_t(predicted_cost);
  // The predicted cost is for the whole macroblock, so halves get half and quarters a quarter: 800
  // becomes 400 or 200. A negative value means that none is known and gives 0.
  const uint32_t threshold = type == 0 ? pc : type == 3 ? pc / 4 : pc / 2;
  B[15 + type] = 0;
  B[type] = 0;
  for (int i = 0; i < kCount[type]; ++i) {
    const int n = kFirst[type] + i;
    const PartGeom& g = kGeom[n];
    hvqMv pred{};
    access_->PredictMv(i, 4 * g.x4, 4 * g.y4, 4 * g.w4, &pred);
    hvqMeSearch* s = &results[n];
    SetupSearch(s, type, g.x4, g.y4, 4 * g.w4, 4 * g.h4, pred, threshold);
    if (type == 0) {
      // Neighbours' current vectors as further candidates.
      const int addr = c.mb.mb_y * c.width_mbs + c.mb.mb_x;
      const int neighbours[2] = {(c.mb.neighbour_avail & kLeft) ? addr - 1 : -1,
                                 (c.mb.neighbour_avail & kTop) ? addr - c.width_mbs : -1};
      // Unavailable neighbours are marked -1 and passed over. Their vectors are in quarter
      // samples, which AppendCandidate rounds and clamps.
      for (int a : neighbours) {
        if (a < 0 || static_cast<size_t>(a) >= current_mv_.size()) continue;
        const hvqMv v = current_mv_[static_cast<size_t>(a)];
        const int16_t mv[2] = {v.x, v.y};
        s->candidate_count = AppendCandidate(mv, range, s->candidates, s->candidate_count);
      }
    }
    const hvqCMotionEstimate::Step integer = me_->integer_search;
    if (integer != nullptr) (me_->*integer)(s);
    else me_->EvaluateCandidates(s);
    // Summed before any sub-sample refinement, so this is the full-sample cost that FinishInterAt
    // later stores in the cursor.
    B[15 + type] += int32_t(s->best_cost);
    // Levels 1 and 2 put the half-sample step off until FinishInterAt, so only the shape that is
    // finally chosen pays for it.
    if (me_level > 2) me_->HalfSampleRefine(s);
    const int32_t satd = distortion_->Satd()[type](s->src, s->src_stride, s->pred, s->pred_stride);
    const int32_t mvc = int32_t(me_->MvCost(qp, s->best_mv[0] - s->pred_mv[0], s->best_mv[1] - s->pred_mv[1]));
    B[type] += satd + mvc;
    // From level 4 on the sub-sample search compares SATD costs, so its starting values have to be
    // in the same measure.
    if (me_level >= 4) {
      s->best_cost = uint32_t(satd + mvc);
      s->best_distortion = satd;
    }
    for (int y = g.y4; y < g.y4 + g.h4; ++y)
      for (int x = g.x4; x < g.x4 + g.w4; ++x) cur.mv[0][4 * y + x] = hvqMv{s->best_mv[0], s->best_mv[1]};
  }
  A[type] = B[type];
  // Lets the macroblocks to the right and below use this vector as a search candidate.
  if (type == 0) SetCurrentMv(results[0].best_mv);
}

void hvqCModeDecision::SetCurrentMv(const int16_t mv[2]) {
  const hvqEncMbContext& c = *encoder_->context();
  const size_t addr = static_cast<size_t>(c.mb.mb_y * c.width_mbs + c.mb.mb_x);
  if (addr < current_mv_.size()) current_mv_[addr] = hvqMv{mv[0], mv[1]};
}

void hvqCModeDecision::EvalP16x16() { EvalPartitions(0); }
void hvqCModeDecision::EvalP16x8() { EvalPartitions(1); }
void hvqCModeDecision::EvalP8x16() { EvalPartitions(2); }
void hvqCModeDecision::EvalP8x8() { EvalPartitions(3); }

void hvqCModeDecision::FinishInter(int type) { FinishInterAt(type, true); }

// Commits the chosen shape: refines its vectors, predicts into the reconstruction and fills the
// fields the encoder reads. With measure false it stops before the transform choice and the SAD
// record.
void hvqCModeDecision::FinishInterAt(int type, bool refine, bool measure) {
  hvqEncMbContext& c = *encoder_->context();
  hvqEncMbCursor& cur = *encoder_->cursor();
  std::memset(cur.ref_idx[0], coded_ref, 4);
  access_->LoadNeighbourRefIdx();
  access_->SelectMvPredictor(ShapeOf(type));
  std::memset(c.mvdList, 0, sizeof(c.mvdList));
  std::memset(c.subMbType, 0, 4);
  const int ys = c.recon_stride, cs = c.recon_stride >> 1;
  for (int i = 0; i < kCount[type]; ++i) {
    const int n = kFirst[type] + i;
    const PartGeom& g = kGeom[n];
    hvqMeSearch* s = &results[n];
    // The prediction seen by the bitstream: neighbours and earlier partitions as finally coded.
    hvqMv pred{};
    // The predictor is derived again because refinement can change an earlier partition's vector,
    // and the coded difference must be taken against what the decoder will derive.
    access_->PredictMv(i, 4 * g.x4, 4 * g.y4, 4 * g.w4, &pred);
    s->pred_mv[0] = pred.x;
    s->pred_mv[1] = pred.y;
    if (refine) {
      if (me_level <= 2) me_->HalfSampleRefine(s);
      me_->QuarterSampleRefine(s);
    }
    const hvqMv v{s->best_mv[0], s->best_mv[1]};
    for (int y = g.y4; y < g.y4 + g.h4; ++y)
      for (int x = g.x4; x < g.x4 + g.w4; ++x) {
        const int k = 4 * y + x;
        cur.mv[0][k] = v;
        // The vector and its difference are repeated for every 4x4 block of the partition, since
        // neighbours and the CABAC contexts look them up block by block.
        c.mvdList[k][0] = static_cast<int16_t>(v.x - pred.x);
        c.mvdList[k][1] = static_cast<int16_t>(v.y - pred.y);
      }
    PredictLuma(g.x4, g.y4, g.w4, g.h4, s->best_mv, c.recon[0] + 4 * g.y4 * ys + 4 * g.x4, ys);
    uint8_t* ch[2] = {c.recon[1], c.recon[2]};
    PredictChroma(g.x4, g.y4, g.w4, g.h4, s->best_mv, ch, cs);
  }
  cur.mb_type[0] = static_cast<uint8_t>(type);
  marker_ = static_cast<uint8_t>(type);
  c.decisionType = &marker_;
  cur.qp[0] = static_cast<uint8_t>(qp);
  c.pred_luma = c.recon[0];
  c.pred_luma_stride = ys;
  c.pred_chroma[0] = c.recon[1];
  c.pred_chroma[1] = c.recon[2];
  c.pred_chroma_stride = cs;
  if (cur.cost != nullptr) cur.cost[0] = uint32_t(B[15 + type]);
  // Transform size: the 8x8 transform when its Hadamard measure is strictly smaller.
  c.transform8x8 = 0;
  if (!measure) return;
  if (c.transform_8x8_mode && c.allow8x8) {
    const int32_t satd = distortion_->Satd()[kPart16x16](c.src_luma, c.src_stride, c.recon[0], ys);
    const int32_t sa8d = distortion_->SatdH8()[kPart16x16](c.src_luma, c.src_stride, c.recon[0], ys);
    if (sa8d < satd) {
      c.transform8x8 = 1;
      // The cost is lowered by the gain only where it is compared in SATD terms; the prediction
      // itself does not change.
      if ((type == 0 && me_level >= 3) || me_level >= 4) A[type] += sa8d - satd;
    }
  }
  // Only a 16x16 macroblock on reference 0 leaves a SAD, as that is the form a skip takes and the
  // fast skip test of the next picture compares against it.
  if (type == 0 && coded_ref == 0) {
    const hvqBlockMeasure* sad = distortion_->Sad();
    StoreSad(uint32_t(sad[kPart16x16](c.src_luma, c.src_stride, c.recon[0], ys) +
                      sad[kPart8x8](c.src_chroma[0], c.src_stride >> 1, c.recon[1], cs) +
                      sad[kPart8x8](c.src_chroma[1], c.src_stride >> 1, c.recon[2], cs)));
  }
}

// Relies on the buffers and vector left by SkipPrediction, so no other skip prediction may come in
// between. A skip has no residual, which is why counts, patterns and vector differences are all
// zeroed.
void hvqCModeDecision::FinishSkip() {
  hvqEncMbContext& c = *encoder_->context();
  hvqEncMbCursor& cur = *encoder_->cursor();
  cur.mb_type[0] = MB_P_SKIP;
  marker_ = MB_P_SKIP;
  c.decisionType = &marker_;
  if (cur.cost != nullptr) cur.cost[0] = uint32_t(B[20]);
  const hvqMv v{skip_mv[0], skip_mv[1]};
  for (int k = 0; k < 16; ++k) cur.mv[0][k] = v;
  std::memset(cur.ref_idx[0], 0, 4);
  std::memset(c.mvdList, 0, sizeof(c.mvdList));
  std::memset(c.subMbType, 0, 4);
  // A background skip keeps the co-located macroblock's QP for the next picture's tests.
  const size_t addr = static_cast<size_t>(c.mb.mb_y * c.width_mbs + c.mb.mb_x);
  cur.qp[0] = static_cast<uint8_t>(background_skip && addr < qp_plane_.size() ? qp_plane_[addr] : qp);
  // The 24 entries are the 16 luma and 8 chroma blocks; later neighbours use them to choose their
  // coefficient tables.
  std::memset(cur.nz_count[0], 0, 24);
  c.cbp = c.cbp_luma = c.cbp_chroma = 0;
  c.transform8x8 = 0;
  // The skip prediction is the reconstruction.
  const int ys = c.recon_stride, cs = c.recon_stride >> 1;
  for (int y = 0; y < 16; ++y) std::memcpy(c.recon[0] + y * ys, skip_luma_ + 16 * y, 16);
  for (int p = 0; p < 2; ++p)
    for (int y = 0; y < 8; ++y) std::memcpy(c.recon[1 + p] + y * cs, skip_chroma_[p] + 8 * y, 8);
  c.pred_luma = c.recon[0];
  c.pred_luma_stride = ys;
  c.pred_chroma[0] = c.recon[1];
  c.pred_chroma[1] = c.recon[2];
  c.pred_chroma_stride = cs;
}

// Has to run after the type and QP are final, since it copies both into the planes the next
// picture reads.
void hvqCModeDecision::RecordMarker() {
  const hvqEncMbContext& c = *encoder_->context();
  const size_t addr = static_cast<size_t>(c.mb.mb_y * c.width_mbs + c.mb.mb_x);
  // The planes are sized by the first P slice; an I picture before it records as well, so
  // that its macroblocks' QPs are the co-located ones of the next picture (not 0).
  const size_t count = static_cast<size_t>(c.width_mbs) * ((c.height + 15) / 16);
  // A new macroblock count makes old entries meaningless, so all planes restart; marker 0xFF
  // matches no skipped macroblock.
  if (count > 0 && marker_plane_.size() != count) {
    sad_plane_.assign(count, 0);
    marker_plane_.assign(count, 0xFF);
    qp_plane_.assign(count, 0);
  }
  if (addr < marker_plane_.size()) marker_plane_[addr] = marker_;
  if (addr < qp_plane_.size()) qp_plane_[addr] = encoder_->cursor()->qp[0];
}

// Applies once the residual is known, because the cbp must be zero. Comparing the first block's
// vector is enough, as a 16x16 partition gives all sixteen blocks the same one.
int hvqCModeDecision::CanConvertToSkip() {
  const hvqEncMbCursor& cur = *encoder_->cursor();
  const hvqEncMbContext& c = *encoder_->context();
  if (cur.mb_type[0] != MB_P_16x16 || cur.ref_idx[0][0] != 0 || c.cbp != 0) return 0;
  hvqMv v{};
  access_->PredictPSkipMv(&v);
  return cur.mv[0][0] == v ? 1 : 0;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
