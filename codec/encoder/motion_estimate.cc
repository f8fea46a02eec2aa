/*
 * Finds the motion vector with the lowest cost for one luma block, where cost is block distortion
 * plus a table price for the vector's difference from its prediction. Create builds the price
 * tables and the per-level routine tables, and SetLevel copies one level's entries into the
 * pointers that Search calls. Search then runs an integer step, a half-sample step and a
 * quarter-sample step on a single hvqMeSearch record, each starting from the best vector, cost and
 * prediction pointer the previous one left there. AxisLineSearch is a separate entry that scans
 * only the vertical and horizontal axes through the zero vector.
 */
#include "codec/encoder/motion_estimate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "codec/util/cpu.h"
#include "codec/util/simd_target.h"
#if HVQ_X86_KERNELS
#include "codec/encoder/x86/motion_estimate_x86.h"
#endif

#define HVQ_SITE_BASE 0xAC00

namespace ns_avc {
namespace {

constexpr uint32_t kMagLevel = 93;  // 0xffa3: level out of range

// One lambda per QP, doubling every 6 steps: QP 12 gives 1, QP 30 gives 8 and QP 51 gives 91. Low
// QPs round to 0 (QP 0 is 0.25), so the floor of 1 keeps vector bits from becoming free.
struct LambdaTable {
  uint8_t v[52];
  LambdaTable() {
    for (int q = 0; q < 52; ++q) v[q] = uint8_t(std::max(1L, std::lround(std::exp2((q - 12) / 6.0))));
  }
};

// Signed Exp-Golomb length of a vector difference.
int MvdBits(int d) {
  // Positive differences take the odd codes and the others the even ones. For d = 3 the code is 5,
  // code + 1 = 6 has its top bit at position 2, and the length is 5 bits; d = 0 costs 1 bit.
  const uint32_t code = d > 0 ? uint32_t(2 * d - 1) : uint32_t(-2 * d);
  int log = 0;
  while ((code + 1) >> (log + 1)) ++log;
  return 2 * log + 1;
}

// Half-sample offsets (quarter units) in test order; the quarter step uses them halved.
constexpr int kHalf[8][2] = {{-2, 0}, {0, 2}, {2, 0}, {0, -2}, {-2, 2}, {2, 2}, {2, -2}, {-2, -2}};
// Direction codes of the diamond: packed cost = cost x 16 + code; centre 0 wins ties.
constexpr int kDiamond[4][3] = {{0, -1, 1}, {0, 1, 3}, {-1, 0, 4}, {1, 0, 12}};

}  // namespace

const uint8_t* ModeDecisionLambda() {
  static const LambdaTable table;
  return table.v;
}

// Tests whole groups of eight and compares with the threshold only between groups, so up to seven
// positions past a good match are still measured. The caller has to compare the returned cost with
// its own best. Costs are read without clamping, so x_index + 4 * x must stay inside the row.
void me_line_search_h_c(int count, const uint8_t* src, int src_stride, const uint8_t* ref, int ref_stride,
                        hvqBlockMeasure sad, const uint16_t* mv_cost, int x_index, int y_index,
                        uint32_t threshold, uint32_t* best_cost, int* best_offset) {
  *best_cost = 0xFFFFFF;
  int best = 0;
  const int groups = std::abs(count) / 8;
  for (int g = 0; g < groups; ++g) {
    // Both directions include offset 0: count 16 covers 0..7 then 8..15, while count -16 covers
    // -7..0 then -15..-8. Inside a group the scan runs left to right and the leftmost of equal
    // costs wins.
    const int first = count > 0 ? 8 * g : -8 * g - 7;
    uint32_t group_cost = 0xFFFFFFFFu;
    int group_x = 0;
    for (int x = first; x < first + 8; ++x) {
      const uint32_t c = uint32_t(sad(src, src_stride, ref + x, ref_stride)) + mv_cost[x_index + 4 * x] +
                         mv_cost[y_index];
      if (c < group_cost) group_cost = c, group_x = x;
    }
    if (group_cost < *best_cost) {
      *best_cost = group_cost;
      best = group_x;
      if (group_cost <= threshold) break;
    }
  }
  *best_offset = best;
}

// Walks from row 0 to row count inclusive, so count 0 still measures one position. When nothing
// beats the incoming cost, best_cost is unchanged and the offset is 0; the caller must therefore
// test the cost, not the offset.
void me_step_search_v_c(int count, const uint8_t* src, int src_stride, const uint8_t* ref, int ref_stride,
                        hvqBlockMeasure sad, const uint16_t* mv_cost, int x_index, int y_index,
                        uint32_t threshold, uint32_t* best_cost, int* best_offset) {
  int best = 0;
  const int step = count < 0 ? -1 : 1;
  for (int k = 0;; k += step) {
    const uint32_t c = uint32_t(sad(src, src_stride, ref + k * ref_stride, ref_stride)) + mv_cost[x_index] +
                       mv_cost[y_index + 4 * k];
    if (c < *best_cost) {
      *best_cost = c;
      best = k;
      if (c <= threshold) break;
    }
    if (k == count) break;
  }
  *best_offset = best;
}

hvqCMotionEstimate* hvqCMotionEstimate::Create(uint32_t cpu_flags, int owner_tag, const hvqCDistortion* distortion,
                                               hvqCInterPolate* interpolate, hvq::Result* result) {
  if (result) *result = 0;
  auto* me = new (std::nothrow) hvqCMotionEstimate();
  if (me == nullptr) {
    if (result) *result = HVQ_FAIL(hvq::kObjectAlloc);
    return nullptr;
  }
  me->owner_tag = owner_tag;
  me->distortion = distortion;
  me->interpolate = interpolate;
  const size_t bytes = size_t(52) * kCostRow * sizeof(uint16_t);  // 1,732,328
  // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding up to 32.
  me->cost_block_ = static_cast<uint16_t*>(std::aligned_alloc(32, (bytes + 31) & ~size_t(31)));
  me->own_interp_ = static_cast<uint8_t*>(std::aligned_alloc(32, 4 * kInterpStride * 16));
  if (me->cost_block_ == nullptr || me->own_interp_ == nullptr) {
    // The destructor frees both buffers, and free accepts null, so a half-finished object can be
    // deleted here.
    delete me;
    if (result) *result = HVQ_FAIL(hvq::kBufferAlloc);
    return nullptr;
  }
  const uint8_t* lambda = ModeDecisionLambda();
  int bits[kCostRow];
  // Bit lengths do not depend on QP, so they are computed once and scaled by each row's lambda.
  // The largest entry is 29 bits times 91 = 2639, which fits 16 bits.
  for (int d = -kCostRange; d <= kCostRange; ++d) bits[d + kCostRange] = MvdBits(d);
  for (int q = 0; q < 52; ++q) {
    uint16_t* row = me->cost_block_ + size_t(q) * kCostRow;
    for (int i = 0; i < kCostRow; ++i) row[i] = uint16_t(bits[i] * lambda[q]);
    // The stored pointer is the middle of the row, so a signed difference from -kCostRange to
    // kCostRange indexes it directly.
    me->cost_rows_[q] = row + kCostRange;
  }
  for (int i = 0; i < 4; ++i) me->interp[i] = me->own_interp_ + i * kInterpStride * 16;
  // Level 0 keeps null entries, which makes Search evaluate the candidates only and skip both
  // refinements. Levels 4 and 5 use SATD for the quarter step, while the half step stays on SAD.
  for (int l = 1; l <= 5; ++l) {
    me->integer_step[l] = &hvqCMotionEstimate::DiamondSearch;
    me->half_step[l] = &hvqCMotionEstimate::HalfSampleRefine;
    me->quarter_step[l] = &hvqCMotionEstimate::QuarterSampleRefineStep;
    me->half_families[l] = distortion ? distortion->Sad() : nullptr;
    me->quarter_families4[l] = distortion ? (l >= 4 ? distortion->Satd() : distortion->Sad()) : nullptr;
    me->quarter_families8[l] = distortion ? (l >= 4 ? distortion->SatdH8() : distortion->Sad()) : nullptr;
  }
  me->line_group = me_line_search_h_c;
#if HVQ_X86_KERNELS
  if (cpu_flags & ns_util::kCpuSse41) me->line_group = me_line_search_h_16x16_sse41;
#endif
  me->line_step = me_step_search_v_c;
  return me;
}

hvqCMotionEstimate::~hvqCMotionEstimate() {
  std::free(cost_block_);
  std::free(own_interp_);
}

// Must run after level or the per-level tables change, because the search reads only the selected
// pointers.
hvq::Result hvqCMotionEstimate::SetLevel() {
  if (level < 0 || level > 5) return HVQ_FAIL(kMagLevel);
  integer_search = integer_step[level];
  refine_half = half_step[level];
  refine_quarter = quarter_step[level];
  half_family = half_families[level];
  quarter_family4 = quarter_families4[level];
  quarter_family8 = quarter_families8[level];
  return 0;
}

uint32_t hvqCMotionEstimate::MvCost(int qp, int dx, int dy) const {
  const uint16_t* row = CostRow(qp);
  dx = std::clamp(dx, -kCostRange, kCostRange);
  dy = std::clamp(dy, -kCostRange, kCostRange);
  return uint32_t(row[dx]) + row[dy];
}

uint32_t hvqCMotionEstimate::IntegerCost(const hvqMeSearch& s, const uint16_t* row, int x, int y,
                                         uint32_t* dist) const {
  const uint8_t* p = s.ref + y * s.ref_stride + x;
  *dist = uint32_t(distortion->Sad()[s.block_size](s.src, s.src_stride, p, s.ref_stride));
  return *dist + row[std::clamp(4 * x - s.pred_mv[0], -kCostRange, kCostRange)] +
         row[std::clamp(4 * y - s.pred_mv[1], -kCostRange, kCostRange)];
}

// Recovers the pure distortion by subtracting the same clamped prices that were added to the cost,
// so it must be called with the row of the search's QP after the final vector is set.
void hvqCMotionEstimate::FinishResult(hvqMeSearch* s, const uint16_t* row) const {
  s->best_distortion = int32_t(s->best_cost - row[std::clamp(s->best_mv[0] - s->pred_mv[0], -kCostRange, kCostRange)] -
                               row[std::clamp(s->best_mv[1] - s->pred_mv[1], -kCostRange, kCostRange)]);
}

void hvqCMotionEstimate::EvaluateCandidates(hvqMeSearch* s) {
  const uint16_t* row = CostRow(s->qp);
  s->best_cost = 0xFFFFFFFFu;
  // An empty list still evaluates the zero vector, so the result is always a real position.
  const int count = std::clamp(s->candidate_count, 0, 7);
  static const int16_t kZero[2] = {0, 0};
  for (int i = 0; i < std::max(count, 1); ++i) {
    const int16_t* c = count ? s->candidates[i] : kZero;
    uint32_t dist;
    const uint32_t cost = IntegerCost(*s, row, c[0], c[1], &dist);
    if (cost < s->best_cost) {
      s->best_cost = cost;
      // Candidates are full samples and the result is quarter samples: candidate (3, -2) is stored
      // as (12, -8).
      s->best_mv[0] = int16_t(4 * c[0]);
      s->best_mv[1] = int16_t(4 * c[1]);
      s->best_ref = s->ref + c[1] * s->ref_stride + c[0];
      s->best_ref_stride = s->ref_stride;
    }
    if (s->best_cost <= s->threshold && count) break;
  }
  FinishResult(s, row);
  s->best_half = 0;
  s->centre_plane = 0;
  // Until a refinement wins, the prediction is the reference picture itself, not a copy in an
  // interpolation buffer.
  s->pred = s->best_ref;
  s->pred_stride = s->best_ref_stride;
}

void hvqCMotionEstimate::DiamondSearch(hvqMeSearch* s) {
  const uint16_t* row = CostRow(s->qp);
  const uint32_t saved_threshold = s->threshold;
  // Each of the two vector prices is at least 1, so no cost can reach 0 and the loop cannot stop
  // early. The caller's threshold is put back before it is tested below.
  s->threshold = 0;  // every candidate, no early stop
  EvaluateCandidates(s);
  s->threshold = saved_threshold;
  // The record is already complete at this point, since EvaluateCandidates filled in the
  // distortion and prediction.
  if ((level == 1 || level == 2) && s->best_cost < s->threshold) return;
  const hvqFourNeighbourSad x4 = distortion->SadX4(s->block_size);
  // Each move strictly lowers the cost, so the walk cannot cycle. The limit of 16 steps keeps the
  // result within 16 full samples of the best candidate.
  for (int step = 0; step < 16; ++step) {
    int32_t d[4];
    x4(s->src, s->src_stride, s->best_ref, s->best_ref_stride, d);
    // The centre has code 0, so a neighbour must be strictly cheaper to win, and equal neighbours
    // are ordered by code. With the centre at 100 (1600 packed), up and right at 99 pack to 1585
    // and 1596, and up wins.
    uint64_t best = uint64_t(s->best_cost) * 16;
    int winner = -1;
    for (int k = 0; k < 4; ++k) {
      const int mx = s->best_mv[0] + 4 * kDiamond[k][0], my = s->best_mv[1] + 4 * kDiamond[k][1];
      const uint64_t cost = uint64_t(uint32_t(d[k])) + row[std::clamp(mx - s->pred_mv[0], -kCostRange, kCostRange)] +
                            row[std::clamp(my - s->pred_mv[1], -kCostRange, kCostRange)];
      const uint64_t packed = cost * 16 + uint64_t(kDiamond[k][2]);
      if (packed < best) best = packed, winner = k;
    }
    if (winner < 0) break;
    s->best_cost = uint32_t(best >> 4);
    s->best_mv[0] = int16_t(s->best_mv[0] + 4 * kDiamond[winner][0]);
    s->best_mv[1] = int16_t(s->best_mv[1] + 4 * kDiamond[winner][1]);
    s->best_ref += kDiamond[winner][1] * s->best_ref_stride + kDiamond[winner][0];
  }
  FinishResult(s, row);
  s->pred = s->best_ref;
  s->pred_stride = s->best_ref_stride;
}

// The shift rounds down and the mask gives a fraction of 0..3, which also holds for negative
// vectors: -5 becomes integer -2 with fraction 3, since -8 + 3 = -5.
void hvqCMotionEstimate::Predict(const hvqMeSearch& s, int mvx, int mvy, uint8_t* dst) const {
  const uint8_t* p = s.ref + (mvy >> 2) * s.ref_stride + (mvx >> 2);
  interpolate->InterpolateLuma(p, s.ref_stride, dst, kInterpStride, mvx & 3, mvy & 3, s.width, s.height);
}

void hvqCMotionEstimate::HalfSampleRefine(hvqMeSearch* s) {
  if (s->half_count == 0) return;
  const uint16_t* row = CostRow(s->qp);
  const hvqBlockMeasure sad = (half_family ? half_family : distortion->Sad())[s->block_size];
  const int n = s->half_count >= 8 ? 8 : 4;
  // The centre is fixed for the whole loop, so all offsets are tested around the integer position,
  // not around the latest winner.
  const int cx = s->best_mv[0], cy = s->best_mv[1];
  uint8_t* cur = interp[0];
  uint8_t* best_buf = interp[1];
  int winner = 0;
  for (int k = 0; k < n; ++k) {
    const int mx = cx + kHalf[k][0], my = cy + kHalf[k][1];
    Predict(*s, mx, my, cur);
    const uint32_t cost = uint32_t(sad(s->src, s->src_stride, cur, kInterpStride)) +
                          row[std::clamp(mx - s->pred_mv[0], -kCostRange, kCostRange)] +
                          row[std::clamp(my - s->pred_mv[1], -kCostRange, kCostRange)];
    if (cost < s->best_cost) {
      s->best_cost = cost;
      winner = k + 1;
      // Swapping the pointers keeps the winning samples in best_buf and hands the old buffer to
      // the next prediction, without copying.
      std::swap(cur, best_buf);
    }
  }
  s->centre_plane = n == 8;
  s->best_half = winner;
  if (winner) {
    s->best_mv[0] = int16_t(cx + kHalf[winner - 1][0]);
    s->best_mv[1] = int16_t(cy + kHalf[winner - 1][1]);
    s->pred = best_buf;
    s->pred_stride = kInterpStride;
  }
  FinishResult(s, row);
}

// Needs the record as the earlier steps left it: best_cost, best_mv and pred must describe the
// same position, because pred is the centre that gets measured again.
hvq::Result hvqCMotionEstimate::QuarterSampleRefine(hvqMeSearch* s) {
  if (s->best_half < 0 || s->best_half > 8) return HVQ_FAIL(hvq::kNotAvailable);
  if (s->quarter_count == 0) return 0;
  const uint16_t* row = CostRow(s->qp);
  const hvqBlockMeasure* family = s->transform8x8 ? quarter_family8 : quarter_family4;
  if (family == nullptr) family = distortion->Sad();
  const hvqBlockMeasure measure = family[s->block_size];
  // Where the family is not the SAD the half step measured with, the centre is measured again
  // so that candidates compete on one measure.
  if (family != distortion->Sad() && family != half_family) {
    s->best_cost = uint32_t(measure(s->src, s->src_stride, s->pred, s->pred_stride)) +
                   row[std::clamp(s->best_mv[0] - s->pred_mv[0], -kCostRange, kCostRange)] +
                   row[std::clamp(s->best_mv[1] - s->pred_mv[1], -kCostRange, kCostRange)];
  }
  const int n = s->quarter_count >= 8 ? 8 : 4;
  const int cx = s->best_mv[0], cy = s->best_mv[1];
  // Buffers 2 and 3 are used because pred may still point into the half-sample buffers and must
  // survive when no quarter position wins.
  uint8_t* cur = interp[2];
  uint8_t* best_buf = interp[3];
  int winner = 0;
  for (int k = 0; k < n; ++k) {
    const int mx = cx + kHalf[k][0] / 2, my = cy + kHalf[k][1] / 2;
    Predict(*s, mx, my, cur);
    const uint32_t cost = uint32_t(measure(s->src, s->src_stride, cur, kInterpStride)) +
                          row[std::clamp(mx - s->pred_mv[0], -kCostRange, kCostRange)] +
                          row[std::clamp(my - s->pred_mv[1], -kCostRange, kCostRange)];
    if (cost < s->best_cost) {
      s->best_cost = cost;
      winner = k + 1;
      std::swap(cur, best_buf);
    }
  }
  if (winner) {
    s->best_mv[0] = int16_t(cx + kHalf[winner - 1][0] / 2);
    s->best_mv[1] = int16_t(cy + kHalf[winner - 1][1] / 2);
    s->pred = best_buf;
    s->pred_stride = kInterpStride;
  }
  FinishResult(s, row);
  return 0;
}

void hvqCMotionEstimate::QuarterSampleRefineStep(hvqMeSearch* s) { QuarterSampleRefine(s); }

// The order is fixed, as each refinement searches around the vector already in the record.
void hvqCMotionEstimate::Search(hvqMeSearch* s) {
  if (integer_search) (this->*integer_search)(s);
  else EvaluateCandidates(s);
  if (refine_half) (this->*refine_half)(s);
  if (refine_quarter) (this->*refine_quarter)(s);
}

// Handles 16x16 blocks only. The candidates go first, and each line is scanned only while the best
// cost is still above the threshold, so a good candidate skips all four scans.
hvq::Result hvqCMotionEstimate::AxisLineSearch(hvqMeSearch* s) {
  if (s->block_size != 0) return HVQ_FAIL(hvq::kNotAvailable);
  const uint16_t* row = CostRow(s->qp);
  EvaluateCandidates(s);
  const hvqBlockMeasure sad = distortion->Sad()[0];
  const int px = s->pred_mv[0], py = s->pred_mv[1];
  auto accept = [&](int x, int y, uint32_t cost) {
    s->best_cost = cost;
    s->best_mv[0] = int16_t(4 * x);
    s->best_mv[1] = int16_t(4 * y);
    s->best_ref = s->ref + y * s->ref_stride + x;
    s->best_ref_stride = s->ref_stride;
  };
  // Vertical at x = 0: downward, then upward.
  for (const int count : {std::min<int>(s->range[3], 128), std::max<int>(s->range[2], -128)}) {
    if (s->best_cost <= s->threshold) break;
    uint32_t cost = s->best_cost;
    int offset = 0;
    // The indices are the price differences at vector zero, 0 - px and 0 - py; the scanners add 4
    // per full sample moved.
    line_step(count, s->src, s->src_stride, s->ref, s->ref_stride, sad, row, -px, -py, s->threshold, &cost,
              &offset);
    if (cost < s->best_cost) accept(0, offset, cost);
  }
  // Horizontal at y = 0: rightward, then leftward, in whole groups of eight.
  const hvqLineScan group = s->qp > 40 ? me_line_search_h_c : line_group;
  // Division truncates toward zero, so the scan stays inside the range: a limit of -20 becomes -16
  // and covers -15..0. Limits under eight samples give 0 and skip that side.
  for (const int count : {std::min<int>(s->range[1], 128) / 8 * 8, std::max<int>(s->range[0], -128) / 8 * 8}) {
    if (s->best_cost <= s->threshold) break;
    if (count == 0) continue;
    // The starting value does not matter because the horizontal scanner resets it; any replacement
    // for line_group must do the same, or the comparison below would accept a false cost of 0.
    uint32_t cost = 0;
    int offset = 0;
    group(count, s->src, s->src_stride, s->ref, s->ref_stride, sad, row, -px, -py, s->threshold, &cost, &offset);
    if (cost < s->best_cost) accept(offset, 0, cost);
  }
  FinishResult(s, row);
  s->best_half = 0;
  s->centre_plane = 0;
  s->pred = s->best_ref;
  s->pred_stride = s->best_ref_stride;
  return 0;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
