/*
 * Turns bit budgets into QPs by treating bits times quantiser step as a cost that stays steady
 * while the step changes, so a predicted cost divided by the bits to spend gives the step. The
 * frame model keeps rings of complexities and coefficients per layer for inter frames, and a
 * running cost for intra frames. ComputeQp leaves its expected term behind for RecordCoefficient,
 * which compares it with the coded frame. Inside a slice the unit model does the same on a smaller
 * scale: StartSlice measures the units, then MbQp and AccountMb alternate per macroblock, so the
 * cost of finished units sets the QP of the next.
 */
#include "codec/encoder/rate_model.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "codec/util/memory.h"

#define HVQ_SITE_BASE 0xBA00

namespace ns_avc {

namespace {

// Quantiser steps of QP 0 to 5 times 1024, so QP 4 is a step of exactly 1.0. Neighbours differ by
// the sixth root of two, which is why six QPs double the step.
constexpr uint32_t kT[6] = {645, 724, 812, 912, 1024, 1149};

}  // namespace

// QP 28 is 4 * 6 + 4, so it gives 1024 << 4 = 16384. The clamp keeps the table index and the shift
// valid for a QP out of range.
uint32_t Qstep(int qp) {
  qp = std::clamp(qp, 0, 51);
  return kT[qp % 6] << (qp / 6);
}

// A step between two QPs goes to the coarser one, apart from remainders lost in the halving. For
// 20000, five halvings leave 625 and add 30; 625 is below the first table entry, so the result is
// 30, whose step is 20640.
int QpFromQstep(int64_t s) {
  if (s < 645) return 0;
  if (s > 207871) return 51;
  int qp = 0;
  while (s >= 1150) {
    s /= 2;
    qp += 6;
  }
  int i = 0;
  while (i < 5 && kT[i] < s) ++i;
  return std::min(qp + i, 51);
}

// Starting QP without any history, from the frame area and the bits per 1024 pixels. With 17066
// bits for 640x480, the area falls in class 2 and b is 56, above 50 but not above 90, so the QP is
// 30. An area of zero counts as no bits in the smallest class and gives 28.
int TableQp(int64_t bpf, int64_t pixels) {
  static constexpr int kThr[4][3] = {{500, 750, 1000}, {200, 300, 400}, {50, 90, 130}, {30, 60, 100}};
  static constexpr int kQp[4][4] = {{28, 26, 24, 22}, {30, 28, 26, 24}, {32, 30, 28, 26}, {34, 32, 30, 28}};
  const int c = pixels < 28800 ? 0 : pixels < 115200 ? 1 : pixels < 460800 ? 2 : 3;
  const int64_t b = pixels > 0 ? bpf * 1024 / pixels : 0;
  for (int i = 0; i < 3; ++i)
    if (b <= kThr[c][i]) return kQp[c][i];
  return kQp[c][3];
}

// ---- frame QP model ----

hvqCFrameQpCalc::hvqCFrameQpCalc(uint32_t memory_context) : memory_context_(memory_context) {
  // Filled from the oldest slot down to slot 0, the newest, which therefore weighs most. The slow
  // weights grow by half per step (16, 24, 36), the fast ones double (16, 32, 64).
  uint64_t s = 16, f = 16;
  for (int i = kHistory - 1; i >= 0; --i) {
    slow_[i] = s;
    fast_[i] = f;
    s = s * 3 / 2;
    f *= 2;
  }
}

hvqCFrameQpCalc::~hvqCFrameQpCalc() { ns_util::AlignedFree(slice_sums_); }

// With the counts at zero ComputeQp falls back to the caller's default QP until both rings of a
// layer hold a value again. The intra complexity is not touched.
void hvqCFrameQpCalc::Reset() {
  std::memset(cx_write_, 0, sizeof(cx_write_));
  std::memset(cx_count_, 0, sizeof(cx_count_));
  std::memset(cf_write_, 0, sizeof(cf_write_));
  std::memset(cf_count_, 0, sizeof(cf_count_));
  std::memset(complexity_, 0, sizeof(complexity_));
  std::memset(coefficient_, 0, sizeof(coefficient_));
}

// An unchanged count keeps the array and the sums in it. Otherwise the count is zeroed before the
// allocation, so after a failure the loops over slices see none and never touch the null pointer.
hvq::Result hvqCFrameQpCalc::SetSliceCount(int n) {
  if (n == slice_count_ && (slice_sums_ != nullptr || n == 0)) return 0;
  ns_util::AlignedFree(slice_sums_);
  slice_sums_ = nullptr;
  slice_count_ = 0;
  if (n <= 0) return 0;
  slice_sums_ = static_cast<uint64_t*>(
      ns_util::AlignedCalloc(static_cast<int64_t>(n) * 8, memory_context_, 0));
  if (slice_sums_ == nullptr) return HVQ_FAIL(hvq::kBufferAlloc);
  slice_count_ = n;
  return 0;
}

// AddIntraSlice accumulates, so the sums have to be cleared before the slices of another frame are
// added.
void hvqCFrameQpCalc::ClearIntraSums() {
  if (slice_sums_ != nullptr) std::memset(slice_sums_, 0, static_cast<size_t>(slice_count_) * 8);
}

// Weighted mean of the newest count values, w[0] belonging to the newest. With band set, values
// far from the mean are left out and the rest averaged again; outlier reports whether the newest
// was among those left out. An empty ring gives 1.
int64_t hvqCFrameQpCalc::RobustMean(const int32_t* ring, int write, int count,
                                    const uint64_t* w, bool band, int* outlier) {
  if (count <= 0) return 1;
  // The write index points at the next free slot, so the newest value sits one before it. Adding
  // twice the ring size keeps the operand of % positive.
  auto at = [&](int k) { return static_cast<int64_t>(ring[(write - 1 - k + 2 * kHistory) % kHistory]); };
  if (count == 1) return at(0);
  int64_t sw = 0, swv = 0;
  for (int k = 0; k < count; ++k) {
    sw += static_cast<int64_t>(w[k]);
    swv += static_cast<int64_t>(w[k]) * at(k);
  }
  const int64_t m = sw != 0 ? swv / sw : 1;
  if (!band) return m;
  double dev = 0;
  for (int k = 0; k < count; ++k) {
    const int64_t d = (at(k) - m) / 1024;
    dev += static_cast<double>(w[k]) * static_cast<double>(d * d);
  }
  // The half narrows the band to about 0.7 standard deviations. Deviations were divided by 1024
  // before squaring, so a weighted variance of 200 gives a root of 10 and a band of 10240.
  const double s = sw != 0 ? std::sqrt(dev / static_cast<double>(sw) * 0.5) : 0.0;
  const int64_t b = static_cast<int64_t>(s * 1024);
  int64_t iw = 0, iwv = 0;
  for (int k = 0; k < count; ++k) {
    const int64_t v = at(k);
    if (v < m - b || v > m + b) {
      if (k == 0 && outlier) *outlier = 1;
      continue;
    }
    iw += static_cast<int64_t>(w[k]);
    iwv += static_cast<int64_t>(w[k]) * v;
  }
  // The band can reject everything. Take 102400 (newest) and 0 with weights 3 and 2: the mean is
  // 61440, the band about 35471, and both values lie outside. The newest then stands alone and is
  // not reported as an outlier.
  if (iw == 0) {
    if (outlier) *outlier = 0;
    return at(0);
  }
  return iwv / iw;
}

// The step is complexity^exponent * coefficient / target. If a frame with term 5000 took 40000 at
// step 16384 (QP 28), its coefficient is 131072; the same term with a target of 20000 then gives
// step 32768, QP 34. Half the bits cost six QPs.
int hvqCFrameQpCalc::ComputeQp(int layer, int64_t target, int default_qp, int* outlier) {
  if (outlier) *outlier = 0;
  if (layer < 0 || layer >= kLayers) return default_qp;
  if (cx_count_[layer] == 0 || cf_count_[layer] == 0) return default_qp;
  int flag = 0, ignored = 0;
  int64_t c = RobustMean(complexity_[layer], cx_write_[layer], cx_count_[layer], slow_, true, &flag);
  int64_t k = RobustMean(coefficient_[layer], cf_write_[layer], cf_count_[layer], slow_, true, &ignored);
  // The newest complexity broke away from the history, so the banded mean would have ignored it.
  // Both rings are averaged again with the fast weights and no band, which lets the newest values
  // dominate.
  if (flag) {
    if (outlier) *outlier = 1;
    c = RobustMean(complexity_[layer], cx_write_[layer], cx_count_[layer], fast_, false, nullptr);
    k = RobustMean(coefficient_[layer], cf_write_[layer], cf_count_[layer], fast_, false, nullptr);
  }
  const float x = std::pow(static_cast<float>(c < 0 ? 0 : c), exponent);
  const int64_t term = static_cast<int64_t>(x);
  expected_term = static_cast<int32_t>(std::min<int64_t>(term, INT32_MAX));
  if (target <= 0) return 51;  // nothing to spend: the coarsest step
  return QpFromQstep(term * k / target);
}

void hvqCFrameQpCalc::PushComplexity(int layer, int32_t v) {
  if (layer < 0 || layer >= kLayers) return;
  complexity_[layer][cx_write_[layer]] = v;
  cx_write_[layer] = static_cast<uint8_t>((cx_write_[layer] + 1) % kHistory);
  if (cx_count_[layer] < kHistory) ++cx_count_[layer];
}

// Solves the ComputeQp formula for the coefficient. frame_size and frame_qstep must describe the
// coded frame and expected_term must come from the same frame's ComputeQp, or the ratio mixes two
// frames. A term that is not positive stores 1 and avoids the division.
void hvqCFrameQpCalc::RecordCoefficient(int layer) {
  if (layer < 0 || layer >= kLayers) return;
  uint64_t k = expected_term > 0 ? static_cast<uint64_t>(frame_size) * frame_qstep /
                                       static_cast<uint64_t>(expected_term)
                                 : 1;
  if (k > INT32_MAX) k = INT32_MAX;
  coefficient_[layer][cf_write_[layer]] = static_cast<int32_t>(k);
  cf_write_[layer] = static_cast<uint8_t>((cf_write_[layer] + 1) % kHistory);
  if (cf_count_[layer] < kHistory) ++cf_count_[layer];
}

// Takes back the last PushComplexity: the write index steps back, wrapping from 0 to the last
// slot, and the next push overwrites the value. The coefficient ring stays as it is.
void hvqCFrameQpCalc::DropNewest(int layer) {
  if (layer < 0 || layer >= kLayers) return;
  cx_write_[layer] = static_cast<uint8_t>(cx_write_[layer] == 0 ? kHistory - 1 : cx_write_[layer] - 1);
  if (cx_count_[layer] > 0) --cx_count_[layer];
}

// Zero means no measurement yet, so the first sum is taken whole; later ones are averaged in, for
// example 800 followed by 400 gives 600.
void hvqCFrameQpCalc::UpdateIntraComplexity() {
  uint64_t s = 0;
  for (int i = 0; i < slice_count_; ++i) s += slice_sums_[i];
  intra_complexity = intra_complexity == 0 ? s : (intra_complexity + s) / 2;
}

// 100 macroblocks with a QP sum of 2800 average QP 28, step 16384; 5000 bits then add 81920000 to
// the slice.
void hvqCFrameQpCalc::AddIntraSlice(uint32_t mb_count, int slice, uint32_t qp_sum,
                                    uint32_t slice_bits) {
  if (slice < 0 || slice >= slice_count_ || mb_count == 0) return;
  slice_sums_[slice] += static_cast<uint64_t>(slice_bits) * Qstep(static_cast<int>(qp_sum / mb_count));
}

// With a complexity of 81920000 and a budget of 2500 the step is 32768, QP 34. Without a
// measurement or a budget the QP comes from the bits per frame and the frame area, at 256 pixels a
// macroblock.
int hvqCFrameQpCalc::IntraQp(int64_t budget, int64_t bit_rate, int64_t frame_rate_q10,
                             int width_mbs, int height_mbs) const {
  if (budget > 0 && intra_complexity != 0) {
    return QpFromQstep(static_cast<int64_t>(intra_complexity / static_cast<uint64_t>(budget)));
  }
  const int64_t bpf = frame_rate_q10 > 0 ? bit_rate * 1024 / frame_rate_q10 : bit_rate;
  return TableQp(bpf, static_cast<int64_t>(width_mbs) * height_mbs * 256);
}

// ---- basic units ----

hvqCBuQpCalc::hvqCBuQpCalc(uint32_t memory_context, const uint8_t* qp_limits)
    : memory_context_(memory_context), limits_(qp_limits) {
  // Runs from 2048 down to 1, so the nearest finished unit counts twice as much as the one before
  // it.
  for (int i = 0; i < 12; ++i) weights_[i] = 2048u >> i;
}

hvqCBuQpCalc::~hvqCBuQpCalc() { FreeArrays(); }

// Zeroing the capacity makes the next Setup allocate again, and the null pointers keep a second
// call from freeing the arrays twice.
void hvqCBuQpCalc::FreeArrays() {
  ns_util::AlignedFree(load_);
  ns_util::AlignedFree(activity_);
  ns_util::AlignedFree(non_static_);
  load_ = nullptr;
  activity_ = nullptr;
  non_static_ = nullptr;
  capacity_ = 0;
}

hvq::Result hvqCBuQpCalc::StartSlice(uint32_t first, uint32_t last, int unit_size,
                                     uint32_t budget, int frame_qp, const hvqCPicStats* stats,
                                     const uint8_t* static_map, int intra, int last_slice) {
  if (unit_size < 1) unit_size = 1;
  // The nominal unit budget from the previous set-up's units (none on the first: no feedback).
  const int64_t den = static_cast<int64_t>(unit_size) * (unit_count_ - 1) + last_size_;
  nominal_ = unit_count_ > 0 && den > 0
                 ? static_cast<uint32_t>(static_cast<uint64_t>(budget) * unit_size / den)
                 : 0;
  budget_ = budget;
  bits_left_ = static_cast<int32_t>(std::min<uint32_t>(budget, INT32_MAX));
  bits_used_ = 0;
  frame_qp_ = unit_qp_ = static_cast<uint8_t>(std::clamp(frame_qp, 0, 51));
  static_map_ = static_map;
  static_mode_ = static_map != nullptr ? 1 : 0;
  stats_ = stats;
  last_slice_ = last_slice ? 1 : 0;
  intra_ = intra ? 1 : 0;
  return Prepare(first, last, unit_size);
}

// The range includes last. For 99 macroblocks in units of 10 there are 10 units and the last holds
// 9; a range that divides evenly has a full last unit. Arrays only grow, so a shorter slice reuses
// them.
hvq::Result hvqCBuQpCalc::Setup(uint32_t first, uint32_t last) {
  if (last < first) return HVQ_FAIL(hvq::kSize);
  first_ = first;
  last_ = last;
  const int64_t count = static_cast<int64_t>(last) - first + 1;
  last_size_ = static_cast<int32_t>(count % unit_size_);
  if (last_size_ == 0) last_size_ = unit_size_;
  const int32_t units = static_cast<int32_t>((count + unit_size_ - 1) / unit_size_);
  if (units > capacity_) {
    FreeArrays();
    load_ = static_cast<uint64_t*>(ns_util::AlignedCalloc(static_cast<int64_t>(units) * 8, memory_context_, 0));
    activity_ = static_cast<int32_t*>(ns_util::AlignedCalloc(static_cast<int64_t>(units) * 4, memory_context_, 0));
    non_static_ = static_cast<uint32_t*>(ns_util::AlignedCalloc(static_cast<int64_t>(units) * 4, memory_context_, 0));
    if (!load_ || !activity_ || !non_static_) {
      FreeArrays();
      // With no units MbQp answers the frame QP and AccountMb adds no load, so neither touches the
      // freed arrays.
      unit_count_ = 0;
      return HVQ_FAIL(hvq::kBufferAlloc);
    }
    capacity_ = units;
  }
  unit_count_ = units;
  std::memset(load_, 0, static_cast<size_t>(units) * 8);
  current_ = 0;
  qp_sum_ = 0;
  return 0;
}

hvq::Result hvqCBuQpCalc::Prepare(uint32_t first, uint32_t last, int unit_size) {
  unit_size_ = unit_size < 1 ? 1 : unit_size;
  const hvq::Result r = Setup(first, last);
  if (hvq::Failed(r)) return r;
  const hvqStatSad8x8* sad = stats_ != nullptr ? stats_->sad8x8() : nullptr;
  const hvqStatSum* sum = stats_ != nullptr ? stats_->sum() : nullptr;
  const hvqStatSqSum* sq = stats_ != nullptr ? stats_->sq_sum() : nullptr;
  for (int u = 0; u < unit_count_; ++u) {
    const uint32_t a = first + static_cast<uint32_t>(u) * unit_size_;
    const uint32_t b = std::min<uint32_t>(a + unit_size_ - 1, last);
    non_static_[u] = 0;
    if (intra_) {
      // Sum of squared deviations of the unit's samples from the unit's mean.
      int64_t s = 0, q = 0;
      if (sum != nullptr && sq != nullptr) {
        for (uint32_t mb = a; mb <= b; ++mb) {
          s += sum[mb];
          q += sq[mb];
        }
      }
      const int64_t samples = static_cast<int64_t>(b - a + 1) * 256;
      // With 128 samples of 10 and 128 of 20, s is 3840 and q is 64000, so the result is 64000 -
      // 57600 = 6400, or 25 per sample. A flat unit gives 0.
      const int64_t dev = q - s * s / samples;
      activity_[u] = static_cast<int32_t>(std::clamp<int64_t>(dev, 0, INT32_MAX));
    } else {
      int64_t act = 0;
      for (uint32_t mb = a; mb <= b; ++mb) {
        // Static macroblocks add no activity, so their unit draws a smaller share of the bits. The
        // count of the others is kept in static mode alone and MbQp uses it to scale loads.
        if (static_mode_ && static_map_[mb]) continue;
        if (static_mode_) ++non_static_[u];
        if (sad != nullptr) act += sad[mb].sad[0] + sad[mb].sad[1] + sad[mb].sad[2] + sad[mb].sad[3];
      }
      activity_[u] = static_cast<int32_t>(std::min<int64_t>(act, INT32_MAX));
    }
  }
  return 0;
}

// The last unit gets all that is left. Others share by activity, held between half and twice the
// even share: with 9000 bits left, three equal units and activities 100, 400 and 500, the first
// would get 900 but is raised to 1500.
int64_t hvqCBuQpCalc::UnitTarget(int i) const {
  if (i == unit_count_ - 1) return bits_left_;
  int64_t total = 0;
  for (int u = i; u < unit_count_; ++u) total += activity_[u];
  const int64_t left = unit_count_ - i;
  const int64_t den = static_cast<int64_t>(unit_size_) * (left - 1) + last_size_;
  const int64_t even = den > 0 ? static_cast<int64_t>(unit_size_) * bits_left_ / den : 0;
  if (total == 0) return even;
  const int64_t t = static_cast<int64_t>(activity_[i]) * bits_left_ / total;
  return std::clamp(t, even / 2, 2 * even);
}

// The step from the previous unit and the distance from the frame QP are limited first, the range
// limits last, so those prevail. Unless this is the last slice, u, the number of units left,
// narrows the range towards the frame QP: at frame QP 28 three units left allow 25 to 31, one
// allows 27 to 29. Once an inter slice is overspent, the lower bound is the frame QP itself.
int hvqCBuQpCalc::Clip(int q, int u, int last_slice) const {
  const int frame = frame_qp_;
  q = std::clamp(q, unit_qp_ - limits_[kLimitUnitStep], unit_qp_ + limits_[kLimitUnitStep]);
  const int dev_lo = frame - limits_[kLimitUnitDeviation] + lower_slack;
  const int dev_hi = frame + limits_[kLimitUnitDeviation] + upper_slack;
  q = std::max(q, dev_lo);
  q = std::min(q, dev_hi);
  int lo, hi;
  if (intra_) {
    lo = limits_[kLimitIntraMinQp];
    hi = limits_[kLimitIntraMaxQp];
    if (!last_slice) {
      lo = std::max(lo, frame - u);
      hi = std::min(hi, frame + u);
    }
  } else if (bits_left_ >= 0) {
    lo = limits_[kLimitMinQp];
    hi = limits_[kLimitMaxQp];
    if (!last_slice) {
      lo = std::max(lo, frame - u);
      hi = std::min(hi, frame + u);
    }
  } else {
    lo = frame;
    hi = std::min<int>(limits_[kLimitMaxQp], frame + u);
  }
  return q < lo ? lo : std::min(q, hi);
}

// The QP is decided on the first macroblock of a unit and repeated for the others. That call also
// moves current_, the unit AccountMb charges, so macroblocks must be asked for in order. The first
// unit has no history and takes the frame QP.
int hvqCBuQpCalc::MbQp(uint32_t address) {
  if (address < first_ || unit_count_ == 0) return frame_qp_;
  const uint32_t offset = address - first_;
  const int i = static_cast<int>(offset / static_cast<uint32_t>(unit_size_));
  if (i == 0) return frame_qp_;
  if (offset % static_cast<uint32_t>(unit_size_) != 0 || i >= unit_count_) return unit_qp_;
  current_ = i;
  const int64_t t = UnitTarget(i);
  int q;
  if (bits_left_ < 0 || t <= 0) {
    q = unit_qp_ + 2;
  } else {
    const bool per_mb = static_mode_ && !intra_;
    uint64_t terms = 0, sw = 0;
    const int back = std::min(i, 12);
    for (int k = 0; k < back; ++k) {
      const int j = i - 1 - k;
      // A unit that spent no bits says nothing about cost, so it is left out of both the sum and
      // the weights.
      if (load_[j] == 0) continue;
      if (per_mb) {
        if (non_static_[j] == 0) continue;
        terms += weights_[k] * load_[j] / non_static_[j];
      } else {
        terms += weights_[k] * load_[j];
      }
      sw += weights_[k];
    }
    if (sw == 0) {
      q = unit_qp_ - 2;
    } else {
      uint64_t p = terms / sw;
      // In static mode the mean load is per coded macroblock and has to be multiplied by this
      // unit's count. A fully static unit gets zero here and so keeps the previous unit's QP.
      if (per_mb) p *= non_static_[i];
      if (i == unit_count_ - 1) p = p * static_cast<uint64_t>(last_size_) / static_cast<uint64_t>(unit_size_);
      int64_t qstep = static_cast<int64_t>(p / static_cast<uint64_t>(t));
      if (qstep != 0) {
        if (nominal_ != 0) {
          const int64_t b = nominal_;
          // Corrects the step by how far spending is off the nominal pace, within about 20
          // percent. With a nominal 1000, four units done and 4400 bits used, d is 102 and the
          // factor 1126, so a step of 16384 becomes 18016 and QP 28 turns into 29.
          const int64_t d = (static_cast<int64_t>(bits_used_) - b * i) * 1024 / (4 * b);
          const int64_t factor = std::clamp<int64_t>(1024 + d, 819, 1228);
          qstep = qstep * factor / 1024;
        }
        q = QpFromQstep(qstep);
      } else {
        q = unit_qp_;
      }
    }
  }
  const int qp = Clip(q, unit_count_ - i, last_slice_);
  unit_qp_ = static_cast<uint8_t>(std::clamp(qp, 0, 51));
  return unit_qp_;
}

// Call after MbQp for the same macroblock. The load uses the step of the unit's QP, while mb_qp
// enters only the QP sum. bits_left_ may go negative, which makes MbQp raise the QP at the next
// unit.
void hvqCBuQpCalc::AccountMb(uint32_t bits, int mb_qp) {
  bits_used_ += bits;
  bits_left_ -= static_cast<int32_t>(std::min<uint32_t>(bits, INT32_MAX));
  if (load_ != nullptr && current_ < unit_count_) {
    load_[current_] += static_cast<uint64_t>(bits) * Qstep(unit_qp_);
  }
  qp_sum_ += static_cast<uint32_t>(mb_qp);
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
