/*
 * Chooses the quantiser for each frame and macroblock, either from a fixed QP or by steering
 * towards a bit rate. For a frame the calls run StartFrame, then StartSlice, StartMb and EndMb,
 * EndSlice for the slices, and EndFrame last. StartFrame sets a bit target and a frame QP, the
 * slice and macroblock calls measure the bits spent from bitstream positions, and EndFrame feeds
 * size and average QP into the histories that the next StartFrame reads. A nonzero frame rate has
 * to be in place before Init, and SetMaxSlices before the first slice.
 */
#include "codec/encoder/rate_control.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

#include "codec/encoder/bitstream.h"
#include "codec/frontend/enc_config.h"
#include "codec/util/timing.h"

#define HVQ_SITE_BASE 0xB900

namespace ns_avc {

// ---- factory and base ----

hvqCRateCtrlBase* hvqCRateCtrlBase::Create(hvqCRateCtrlBase* present, uint32_t memory_context,
                                           hvq::Result* result, int mode) {
  if (result) *result = 0;
  // Modes 1 and 2 share one class, so a change between them keeps the object and its history. The
  // new mode is picked up by Init or StartFrame.
  if (present != nullptr && (present->mode_ == 0) == (mode == 0) && mode >= 0 && mode <= 2) {
    return present;
  }
  // The old object is gone from here on, even if the new one cannot be made, so the caller must
  // replace its pointer with the return value.
  delete present;
  hvqCRateCtrlBase* made = nullptr;
  if (mode == 0) {
    made = new (std::nothrow) hvqCDisableRateCtrl(memory_context);
  } else if (mode == 1 || mode == 2) {
    hvq::Result status = 0;
    auto* v = new (std::nothrow) hvqCVideoRateCtrl(memory_context, &status);
    // The constructor reports a failed model allocation through status; the half-built object is
    // deleted here.
    if (v != nullptr && hvq::Failed(status)) {
      delete v;
      if (result) *result = status;
      return nullptr;
    }
    made = v;
  }
  if (made == nullptr) {
    if (result) *result = HVQ_FAIL(hvq::kObjectAlloc);
    return nullptr;
  }
  made->mode_ = static_cast<uint32_t>(mode);
  return made;
}

hvqCRateCtrlBase::hvqCRateCtrlBase(uint32_t memory_context) : memory_context_(memory_context) {}
hvqCRateCtrlBase::~hvqCRateCtrlBase() = default;

uint32_t hvqCRateCtrlBase::Position(const hvqCEncBitstream* bs) {
  return bs != nullptr ? bs->BitPosition() : 0;
}

hvq::Result hvqCRateCtrlBase::SetMaxSlices(int count) {
  if (count < 1) count = 1;
  // An unchanged count keeps the recorded positions; any other count resets them all to zero.
  if (count == max_slices_) return 0;
  for (auto* v : {&slice_start_pos_, &mb_start_pos_, &slice_bits_, &mb_bits_}) v->assign(count, 0);
  max_slices_ = count;
  return 0;
}

hvq::Result hvqCRateCtrlBase::SetSliceCount(int count) {
  // The count in use is held between 1 and the number of allocated slots: 5 slices with 4 slots
  // become 4.
  slice_count_ = count > max_slices_ ? std::max(max_slices_, 1) : std::max(count, 1);
  return 0;
}

hvq::Result hvqCRateCtrlBase::SetTemporalLayers(int count) {
  // The adaptive class derives bits per frame from this rate, and Init fails through this check
  // while it is still zero.
  if (frame_rate_ == 0) return HVQ_FAIL(11);
  if (count < 1 || count > 4) return HVQ_FAIL(85);
  top_layer_ = static_cast<uint8_t>(count - 1);
  // One to four layers repeat every 1, 2, 4 or 8 frames.
  pattern_size_ = static_cast<uint8_t>(1u << (count - 1));
  return 0;
}

int hvqCRateCtrlBase::GetFrameQp() {
  return std::clamp(static_cast<int>(frame_qp_) + qp_offset_, 0, 51);
}

uint32_t hvqCRateCtrlBase::GetSliceBits(int slice, const hvqCEncBitstream* bs) const {
  if (slice < 0 || slice >= max_slices_) return 0;
  // The subtraction is done in unsigned arithmetic, so a start position stored as a negative
  // int32_t still gives the right length.
  return Position(bs) - static_cast<uint32_t>(slice_start_pos_[slice]);
}

hvq::Result hvqCRateCtrlBase::SetMbStats(const hvqCPicStats* stats) {
  if (stats == nullptr) return HVQ_FAIL(hvq::kNullArg);
  // Only the pointer is kept, so the statistics must outlive their use by the slices.
  stats_ = stats;
  return 0;
}

hvq::Result hvqCRateCtrlBase::StartSlice(int, int slice, uint32_t, uint32_t,
                                         const hvqCEncBitstream* bs) {
  if (slice < 0 || slice >= max_slices_) return HVQ_FAIL(hvq::kSize);
  slice_start_pos_[slice] = static_cast<int32_t>(Position(bs));
  return 0;
}

hvq::Result hvqCRateCtrlBase::EndSlice(int, int slice, const hvqCEncBitstream* bs) {
  if (slice < 0 || slice >= max_slices_) return HVQ_FAIL(hvq::kSize);
  // This is a difference of two positions, so both calls must see the same bitstream, with no
  // rewind before the start.
  slice_bits_[slice] = static_cast<int32_t>(Position(bs)) - slice_start_pos_[slice];
  return 0;
}

int hvqCRateCtrlBase::ClipQp(int key_switch, int qp) const {
  // A key QP of 128 or more means that none is set. A configured -1 becomes 255 when TakeFrameArgs
  // narrows it, so the proposed QP is clamped to limits 3 and 4. The general limits 1 and 2 apply
  // afterwards even to a set key QP: 8 becomes 12 when limits_[1] is 12.
  if (key_switch) qp = key_qp_ < 128 ? key_qp_ : std::clamp<int>(qp, limits_[3], limits_[4]);
  if (qp < limits_[1]) return limits_[1];
  return std::min<int>(qp, limits_[2]);
}

void hvqCRateCtrlBase::TakeFrameArgs(const hvqEncLayerConfig& c, int intra, int nonref_skip) {
  key_qp_ = static_cast<uint8_t>(c.ra_fixqp);
  key_switch_ = c.key_due_mark > 0 ? 1 : 0;
  intra_ = intra ? 1 : 0;
  nonref_skip_ = nonref_skip ? 1 : 0;
  // Rates are held in 1/1024 frames per second, so 30 becomes 30720. The bounds keep the result
  // inside uint32_t and away from zero.
  const double r = static_cast<double>(c.frame_rate) * 1024;
  clock_frame_rate_ = r >= 1 ? static_cast<uint32_t>(std::min(r, 4.0e9)) : 1;
}

// ---- fixed QP ----

hvqCDisableRateCtrl::hvqCDisableRateCtrl(uint32_t memory_context)
    : hvqCRateCtrlBase(memory_context) {
  limits_[1] = 12;
  limits_[2] = 51;
  limits_[3] = 12;
  limits_[4] = 51;
}

hvq::Result hvqCDisableRateCtrl::Init(const hvqEncLayerConfig& c) {
  mode_ = static_cast<uint32_t>(c.rc_mode);
  const hvq::Result r = SetTemporalLayers(c.temporal_layers);
  // A configured QP of 0 counts as unset and selects 28. The value is stored even if setting the
  // layers failed; the failure is still returned.
  fixed_qp_ = static_cast<uint8_t>(c.fixqp != 0 ? std::clamp(c.fixqp, 0, 51) : 28);
  return r;
}

hvq::Result hvqCDisableRateCtrl::StartFrame(const hvqEncLayerConfig& c, int intra,
                                            int nonref_skip, int, int layer) {
  TakeFrameArgs(c, intra, nonref_skip);
  if (c.temporal_layers >= 1 && c.temporal_layers <= 4 &&
      (1 << (c.temporal_layers - 1)) != pattern_size_) {
    const hvq::Result r = SetTemporalLayers(c.temporal_layers);
    if (hvq::Failed(r)) return r;
  }
  int q = c.fixqp != 0 ? c.fixqp : 28;
  const int t = top_layer_;
  // Lower layers get a finer QP because other frames build on them. With three layers and QP 28,
  // layer 0 gets 24, layer 1 gets 27 and layer 2 gets 28.
  if (c.temporal_qp && t > 0) q = layer == 0 ? q - t - 2 : q - t + layer;
  if (intra) q += c.intra_qp_delta;
  fixed_qp_ = static_cast<uint8_t>(std::clamp(ClipQp(key_switch_, q), 0, 51));
  return 0;
}

hvq::Result hvqCDisableRateCtrl::EndFrame(int, int32_t* skip_count, uint32_t size) {
  if (skip_count) *skip_count = 0;
  last_frame_size_ = size;
  // The average is the value from GetFrameQp, so it includes the offset or the hint.
  last_frame_qp_ = avg_qp_ = static_cast<uint8_t>(GetFrameQp());
  return 0;
}

hvq::Result hvqCDisableRateCtrl::StartMb(int, uint32_t, int* qp, const hvqCEncBitstream*) {
  if (qp) *qp = fixed_qp_;
  return 0;
}

void hvqCDisableRateCtrl::OnReencode() {
  fixed_qp_ = static_cast<uint8_t>(std::clamp(ClipQp(key_switch_, fixed_qp_ + 1), 0, 51));
}

// An attached hint replaces the fixed QP completely, and qp_offset_ is then not added.
int hvqCDisableRateCtrl::GetFrameQp() {
  // The hint's QP byte comes from a decoded stream: keep it a valid QP.
  if (qp_source_ != nullptr) return std::min(static_cast<int>(*qp_source_), 51);
  return std::clamp(static_cast<int>(fixed_qp_) + qp_offset_, 0, 51);
}

// ---- adaptive ----

hvqCVideoRateCtrl::hvqCVideoRateCtrl(uint32_t memory_context, hvq::Result* status)
    : hvqCRateCtrlBase(memory_context) {
  limits_[1] = 12;
  limits_[2] = 36;
  limits_[3] = 24;
  limits_[4] = 33;
  limits_[5] = 2;
  limits_[6] = 3;
  limits_[9] = 3;
  model_.reset(new (std::nothrow) hvqCFrameQpCalc(memory_context));
  // A constructor cannot return an error; Create reads this status and deletes the object if the
  // model is missing.
  if (status) *status = model_ ? 0 : HVQ_FAIL(hvq::kBufferAlloc);
  // The histories are bounded (nine sizes; the frame starts of two seconds, capped): sized
  // once, so that frames allocate nothing.
  hist_times_.reserve(kHistoryCapacity);
  hist_sizes_.reserve(kHistoryCapacity);
  hist_rates_.reserve(kHistoryCapacity);
  starts_.reserve(kStartsCapacity);
}

hvqCVideoRateCtrl::~hvqCVideoRateCtrl() = default;

uint64_t hvqCVideoRateCtrl::Now() const {
  // With the synthetic clock, time moves only in EndFrame, so decisions do not depend on how fast
  // the machine runs.
  return synthetic_ ? synth_clock_ : ns_util::NowUsFromTicks();
}

uint64_t hvqCVideoRateCtrl::Bpf() const {
  if (frame_rate_ == 0) return 0;
  // frame_rate_ carries a factor of 1024, which the multiplication cancels: 3000000 bits per
  // second at 30720 gives 100000 bits per frame.
  return static_cast<uint64_t>(std::max(bit_rate_, 0)) * 1024 / frame_rate_;
}

hvq::Result hvqCVideoRateCtrl::SetMaxSlices(int count) {
  if (count < 1) count = 1;
  if (count == max_slices_) return 0;
  hvqCRateCtrlBase::SetMaxSlices(count);
  slice_mbs_.assign(count, 0);
  slice_budget_.assign(count, 0);
  slice_left_.assign(count, 0);
  qp_sums_.assign(count, 0);
  mb_counts_.assign(count, 0);
  calcs_.clear();
  for (int i = 0; i < count; ++i) {
    calcs_.emplace_back(new (std::nothrow) hvqCBuQpCalc(memory_context_, limits_));
    if (!calcs_.back()) {
      calcs_.clear();
      // Zero slots make every later slice index fail its range check, so nobody reaches the empty
      // calcs_. It also stops the next call with the same count from returning early.
      max_slices_ = 0;
      return HVQ_FAIL(hvq::kBufferAlloc);
    }
  }
  return model_->SetSliceCount(count);
}

hvq::Result hvqCVideoRateCtrl::SetSliceCount(int count) {
  hvqCRateCtrlBase::SetSliceCount(count);
  // The base class has already limited the count, so the model gets slice_count_ and not the raw
  // argument.
  return model_->SetSliceCount(slice_count_);
}

hvq::Result hvqCVideoRateCtrl::SetFrameRate(uint32_t rate) {
  if (rate == 0) return HVQ_FAIL(86);
  frame_rate_ = rate;
  // The borders are 1.5 and 3 frames per second. Slow streams need a longer window, because the
  // history is used only from three entries on: at 1 frame per second, one second would hold two
  // at most.
  window_us_ = rate < 1536 ? 4000000 : rate < 3072 ? 2000000 : 1000000;
  return 0;
}

hvq::Result hvqCVideoRateCtrl::SetBitrate(int32_t bits) {
  if (frame_rate_ == 0) return HVQ_FAIL(11);
  bit_rate_ = bits;
  return 0;
}

hvq::Result hvqCVideoRateCtrl::SetTemporalLayers(int count) {
  const hvq::Result r = hvqCRateCtrlBase::SetTemporalLayers(count);
  // The frame positions belong to the old pattern length, so the pattern starts over.
  if (hvq::Succeeded(r)) RestartPattern();
  return r;
}

void hvqCVideoRateCtrl::ComputeUnitSize() {
  const int w = width_mbs_;
  const int c = w <= 15 ? 0 : w <= 30 ? 1 : w <= 60 ? 2 : 3;
  static constexpr int kRows[2][4] = {{2, 2, 4, 4}, {1, 1, 2, 2}};
  const int m = mode_ == 2 ? 1 : 0;
  const int rows = screen_ ? (m ? 1 : 2) : kRows[m][c];
  // A unit is a number of whole macroblock rows. At 1280 samples the width is 80 macroblocks, so
  // mode 1 takes 4 rows, or 320 macroblocks, and mode 2 takes 160. The lower bound of 1 covers a
  // zero width.
  unit_size_ = std::max(rows * w, 1);
  // These limits depend on the mode, so a mode change must come through here. Entry 6 is the QP
  // step that ClipQp allows from one frame to the next.
  limits_[6] = mode_ == 2 ? 5 : 3;
  limits_[9] = mode_ == 2 ? 9 : 3;
}

hvq::Result hvqCVideoRateCtrl::Init(const hvqEncLayerConfig& c) {
  mode_ = static_cast<uint32_t>(c.rc_mode);
  model_->Reset();
  intra_count_ = 0;
  std::fill(std::begin(layer_frames_), std::end(layer_frames_), 0);
  // Zero marks that no earlier frame exists, and TimeBudget then returns 0.
  frame_start_ = 0;
  // In AdvancePattern, 255 + 1 is divisible by each possible period, so the first base frame
  // starts the count at 0.
  base_count_ = 255;
  width_mbs_ = std::max(c.coded_width, 0) / 16;
  height_mbs_ = std::max(c.coded_height, 0) / 16;
  mb_count_ = width_mbs_ * height_mbs_;
  ComputeUnitSize();
  hvq::Result r = SetTemporalLayers(c.temporal_layers);
  if (hvq::Failed(r)) return r;
  return SetBitrate(c.bitrate);
}

void hvqCVideoRateCtrl::ComputeCustomWeights() {
  custom_on_ = 0;
  const int top = top_layer_;
  if (top < 1 || top > 2) return;  // defined for two and three layers
  for (int i = top; i >= 1; --i) {
    const int64_t hi = layer_rates_[i], lo = layer_rates_[i - 1];
    if (hi >= 1 && lo >= 1) {
      const int64_t ratio = hi * 1024 / lo;
      // In units of 1/1024, a doubling of the rate is 2048. Ratios within 10 of that count as
      // regular, and the fixed weight table then applies.
      if (ratio < 2038 || ratio > 2058) custom_on_ = 1;
    }
  }
  if (!custom_on_) return;
  const int64_t r0 = layer_rates_[0], r1 = layer_rates_[1], r2 = layer_rates_[2];
  const int64_t q1 = r0 != 0 ? r1 / r0 : 0;
  const int64_t q2 = r1 != 0 ? r2 / r1 : 0;
  const double x = std::max((q1 * 0.5 - 1) * 0.25, 0.0);
  // A layer's rate includes the layers below it, so the differences give the frames that each
  // layer adds.
  int64_t w[3] = {}, piece[3] = {r0, r1 - r0, r2 - r1};
  if (top == 1) {
    // Base layer weight grows with the rate ratio. For 10 and 30 frames per second, q1 is 3, x is
    // 0.125 and the weights are 675 and 400.
    w[0] = static_cast<int64_t>((1 + x) * 600);
    w[1] = 400;
  } else {
    w[0] = static_cast<int64_t>((1 + x) * 400);
    w[1] = static_cast<int64_t>((1 + (q2 * 0.5 - 1) * 0.25) * 300);
    w[2] = 150;
  }
  int64_t norm = 0;
  // Weight times frame rate, summed over the layers, makes the targets add up to the bit rate. In
  // the example the norm is 675 * 10240 + 400 * 20480 = 15104000. At 1000000 bits per second a
  // base frame gets about 45763 bits and an upper one 27119; 10 and 20 of them use up one second's
  // bits.
  for (int i = 0; i <= top; ++i) norm += w[i] * piece[i];
  custom_norm_ = static_cast<int32_t>(std::clamp<int64_t>(norm, INT32_MIN, INT32_MAX));
  for (int i = 0; i < 4; ++i) custom_weight_[i] = i <= top ? static_cast<int32_t>(w[i] * 1024) : 0;
  if (custom_norm_ <= 0) custom_on_ = 0;  // no usable normaliser: the weight table holds
}

void hvqCVideoRateCtrl::AdvancePattern(int layer) {
  // Position 255 means just before the first frame. An intra frame or the end of the pattern sets
  // it, and the addition at the bottom wraps it to 0.
  if (intra_ || (position_ != 255 && position_ >= pattern_length_ - 1)) {
    base_count_ = 0;
    position_ = 255;
  } else if (layer == 0) {
    // The period is the number of base frames in eight frames. With three layers it is 2, so every
    // second base frame starts again at position 0.
    const int period = std::max(8 / std::max<int>(pattern_size_, 1), 1);
    base_count_ = static_cast<uint8_t>((base_count_ + 1) % period);
    if (base_count_ == 0) position_ = 255;
  }
  position_ = static_cast<uint8_t>(position_ + 1);
}

uint32_t hvqCVideoRateCtrl::MeasureFrameRate(uint64_t now) {
  // A clock that stands still or goes back makes the stored starts useless. Only the new one is
  // kept, and 0 tells StartFrame to use the configured rate.
  if (starts_.empty() || now <= starts_.back()) {
    starts_.assign(1, now);
    return 0;
  }
  starts_.erase(std::remove_if(starts_.begin(), starts_.end(),
                               [&](uint64_t t) { return t > now || now - t > 2000000; }),
                starts_.end());
  auto estimate = [&]() -> double {
    if (starts_.size() < 2) return 0;
    int64_t a = 0;
    const size_t n = starts_.size() - 1;
    for (size_t i = 1; i < starts_.size(); ++i)
      a = a * 85 / 100 + static_cast<int64_t>(starts_[i] - starts_[i - 1]);
    // Each older interval loses 15 percent of its weight, and the divisor is the sum of those
    // weights. Intervals of 40000 and then 20000 give 54000 / 1.85 = 29189 microseconds, closer to
    // the newer one than the plain mean.
    const int64_t mean = static_cast<int64_t>(a / ((1 - std::pow(0.85, static_cast<double>(n))) / 0.15));
    return mean != 0 ? 1000000.0 / mean : 0;
  };
  if (starts_.size() >= 2) {
    const double e = estimate();
    // The right side is two mean intervals in microseconds, about 66667 at 30 frames per second. A
    // longer pause empties the list, so the gap is not averaged in as a low rate.
    if (e != 0 && static_cast<double>(now - starts_.back()) >= 2048000000.0 / (e * 1024)) starts_.clear();
  }
  // Dropping the oldest start keeps the vector within its reserved capacity, so the push does not
  // allocate.
  if (starts_.size() >= kStartsCapacity) starts_.erase(starts_.begin());
  starts_.push_back(now);
  if (starts_.size() < 2) return 0;
  return static_cast<uint32_t>(estimate() * 1024);
}

void hvqCVideoRateCtrl::History(int64_t* actual, int64_t* expected) const {
  *actual = *expected = 0;
  for (size_t i = 1; i < hist_times_.size(); ++i) {
    // A size is set against the time since the entry before it, so the first entry only supplies a
    // time. Pairs without progress in time count on neither side.
    if (hist_times_[i] <= hist_times_[i - 1]) continue;
    *actual += hist_sizes_[i];
    *expected += static_cast<int64_t>((hist_times_[i] - hist_times_[i - 1]) * hist_rates_[i] / 1000000);
  }
}

uint32_t hvqCVideoRateCtrl::FrameTarget(int d) {
  int64_t deviation = 0;
  if (hist_times_.size() >= 3) {
    int64_t actual, expected;
    History(&actual, &expected);
    // Positive means that fewer bits were spent than the rate allowed, and it raises the target
    // below.
    deviation = expected - actual;
    // The grade runs from 0 to 3. Spending exactly the expected bits gives 1, 10 percent more
    // gives 2, and 20 percent more gives 3. Intra frames read it in StartFrame.
    overshoot_ = (actual * 12 / 10 >= expected && expected != 0)
                     ? static_cast<uint32_t>(std::clamp<int64_t>(10 * actual / expected - 9, 0, 3))
                     : 0;
  }
  const int p = std::min<int>(position_ == 255 ? 0 : position_, 7);
  int64_t e, f;
  if (custom_on_ && custom_norm_ > 0 && d >= 0 && d <= top_layer_) {
    f = static_cast<int64_t>(custom_weight_[d]) * bit_rate_ / custom_norm_;
    // The deviation is spread over the frames left in the group of eight, so at position 6 half of
    // it goes into this frame.
    e = position_ < 8 ? f + deviation / (8 - p) : f;
  } else {
    const int* w = kWeights[std::min<int>(top_layer_, 3)];
    int64_t sum = 0;
    for (int i = 0; i < 8; ++i) sum += w[i];
    const int64_t bpf = static_cast<int64_t>(Bpf());
    e = (bpf * 8 + deviation) * w[p] / sum;
    // f is the share without any correction, with weights in thousandths of one pattern. It serves
    // as the centre for the bounds below.
    f = static_cast<int64_t>(pattern_size_) * w[p] * bpf / 1000;
  }
  // With f at 30000 and a factor of 1, the target stays between 10000 and 45000, however far the
  // history has drifted.
  const int64_t lo = f / 3 * min_target_factor_, hi = f * 3 / 2;
  int64_t t = e < lo ? lo : std::min(e, hi);
  // The target never becomes 0, because EndFrame leaves frames with a zero target out of the
  // history.
  if (t < 2) t = 1;
  return static_cast<uint32_t>(std::min<int64_t>(t, INT32_MAX));
}

uint64_t hvqCVideoRateCtrl::TimeBudget(uint64_t now) const {
  if (frame_start_ == 0 || now <= frame_start_) return 0;
  // These are the bits that the rate allows for the time since the previous frame's start, scaled
  // by a factor where 1024 means one. A result of 0 tells the callers to ignore this budget.
  uint64_t b = static_cast<uint64_t>(time_budget_q10_) *
               ((now - frame_start_) * static_cast<uint64_t>(std::max(bit_rate_, 0)) / 1000000) / 1024;
  if (screen_) {
    const int p = std::min<int>(position_ == 255 ? 0 : position_, 7);
    const uint64_t t = kWeights[std::min<int>(top_layer_, 3)][p] * Bpf() * pattern_size_ / 1000;
    // For screen content the budget stays between half and four thirds of the frame's weighted
    // share.
    b = std::clamp<uint64_t>(b, t / 2, std::max(t / 2, 4 * t / 3));
  }
  return b;
}

int hvqCVideoRateCtrl::TableQpNow() const {
  return TableQp(static_cast<int64_t>(Bpf()), static_cast<int64_t>(mb_count_) * 256);
}

int hvqCVideoRateCtrl::ClipQp(int key_switch, int qp) const {
  if (key_switch) {
    qp = key_qp_ < 128 ? key_qp_ : std::clamp<int>(qp, limits_[3], limits_[4]);
  } else if (intra_) {
    qp = std::clamp<int>(qp, limits_[3], limits_[4]);
  } else if (!static_content_) {
    // A frame may move only a few steps from the last one. With a last QP of 28, a step of 3 and
    // limits_[11] at 3, the range is 25 to 34. Static frames skip this and meet only the general
    // limits.
    const int lo = last_frame_qp_ + limits_[10] - limits_[6];
    const int hi = last_frame_qp_ + limits_[6] + limits_[11];
    qp = qp < lo ? lo : std::min(qp, hi);
  }
  if (qp < limits_[1]) return limits_[1];
  return std::min<int>(qp, limits_[2]);
}

int hvqCVideoRateCtrl::GetFrameQp() {
  return std::clamp(static_cast<int>(frame_qp_) + qp_offset_, 0, 51);
}

hvq::Result hvqCVideoRateCtrl::StartFrame(const hvqEncLayerConfig& c, int intra, int nonref_skip,
                                          int ref_skip, int layer) {
  // 1-2: arguments and configuration changes.
  TakeFrameArgs(c, intra, nonref_skip);
  // The statements below depend on this order: layers and bit rate are brought up to date before
  // the weights, the measured frame rate and the target are worked out.
  sequence_start_ = c.sequence_start;
  hvq::Result r = 0;
  if (c.temporal_layers < 1 || c.temporal_layers > 4 ||
      (1 << (c.temporal_layers - 1)) != pattern_size_) {
    r = SetTemporalLayers(c.temporal_layers);
    if (hvq::Failed(r)) return r;
  }
  if (c.bitrate != bit_rate_) {
    r = SetBitrate(c.bitrate);
    if (hvq::Failed(r)) return r;
  }
  if (c.temporal_layers >= 2 &&
      !std::equal(std::begin(layer_rates_), std::end(layer_rates_), c.temporal_rate_q10)) {
    std::copy(c.temporal_rate_q10, c.temporal_rate_q10 + 3, layer_rates_);
    ComputeCustomWeights();
  }
  // Create returns the same object for modes 1 and 2, so a switch between them is noticed here.
  if (static_cast<uint32_t>(c.rc_mode) != mode_) {
    mode_ = static_cast<uint32_t>(c.rc_mode);
    ComputeUnitSize();
  }
  if (static_cast<uint32_t>(c.bgd != 0) != static_switch_) static_switch_ = c.bgd != 0 ? 1 : 0;
  // 3: limits and switches.
  limits_[1] = static_cast<uint8_t>(std::clamp(12 + (c.min_qp_raise != 0 ? c.min_qp_raise : floor_raise_), 0, 51));
  limits_[2] = static_cast<uint8_t>(std::clamp(36 + c.max_qp_delta, 0, 51));
  limits_[10] = limits_[11] = 0;
  model_->exponent = static_cast<float>(c.model_exponent_q10) / 1024.0f;
  skip_allowed_ = c.rc_flags & 1;
  high_skip_ = (c.rc_flags >> 3) & 1;
  const int screen = (c.rc_flags >> 1) & 1;
  if (screen != screen_) {
    screen_ = screen;
    ComputeUnitSize();
  }
  synthetic_ = (c.rc_flags >> 2) & 1;
  skip_divisor_ = screen_ ? 4 : 2;
  min_target_factor_ = static_cast<uint32_t>(std::max(c.min_target_factor, 0));
  time_budget_q10_ = c.time_budget_q10;
  // 4.
  if (nonref_skip) return 0;
  // 5: the frame rate.
  const uint64_t now = Now();
  // The call also records this frame's start, so it is made even when ref_skip makes its result
  // unused.
  uint32_t rate = MeasureFrameRate(now);
  if (ref_skip || rate == 0) {
    const double configured = static_cast<double>(c.frame_rate) * 1024;
    rate = static_cast<uint32_t>(std::clamp<double>(std::min<double>(configured, c.rc_max_frame_rate_q10 > 0 ? c.rc_max_frame_rate_q10 : configured), 0, 4.0e9));
  }
  if (rate != frame_rate_) {
    r = SetFrameRate(rate);
    if (hvq::Failed(r)) return r;
  }
  // 6.
  for (auto& calc : calcs_) calc->upper_slack = 0;
  std::fill(qp_sums_.begin(), qp_sums_.end(), 0);
  std::fill(mb_counts_.begin(), mb_counts_.end(), 0);
  std::fill(slice_budget_.begin(), slice_budget_.end(), 0);
  std::fill(slice_mbs_.begin(), slice_mbs_.end(), 0);
  // 7.
  static_content_ = 0;
  ref_skip_ = ref_skip ? 1 : 0;
  if (intra) {
    // The first intra frame after Init has nothing to predict from and runs without the model.
    model_on_ = intra_count_ != 0 ? 1 : 0;
  } else {
    const int64_t pixels = static_cast<int64_t>(mb_count_) * 256;
    // The integer division turns low complexity into 0. At 1280x720 that means below 92160 for
    // normal content and below 460800 for screen content, and the frame is then treated as static.
    const int64_t measure = pixels > 0 ? (screen_ ? 2 : 10) * static_cast<int64_t>(complexity_) / pixels : 0;
    if (ref_skip || measure == 0) {
      static_content_ = 1;
      model_on_ = 0;
    } else {
      model_on_ = 1;
    }
  }
  if (!static_content_) static_over_ = 0;
  // 8.
  if (!ref_skip) AdvancePattern(layer);
  if (intra) {
    // 9.
    const bool model_in_force = model_on_ != 0;
    ++intra_count_;
    // The configured factor applies only when spending is at least 10 percent too high and this is
    // not a sequence start; otherwise an intra frame may use three average frames' bits.
    intra_size_factor_ = static_cast<uint8_t>(
        c.intra_size_factor != 0 && overshoot_ >= 2 && c.sequence_start != 1 ? c.intra_size_factor : 3);
    model_->ClearIntraSums();
    const int extra = c.sequence_start == 1 ? 0 : c.intra_extra_qp_delta;
    limits_[3] = 24;
    limits_[4] = static_cast<uint8_t>(std::clamp(33 + c.intra_qp_delta + extra, 0, 51));
    uint64_t budget = Bpf() * intra_size_factor_;
    int qp;
    if (model_in_force && time_budget_q10_ != 0 && intra_size_factor_ != 0) {
      const uint64_t b = TimeBudget(now) * intra_size_factor_;
      // The time budget can lower the intra budget but never raise it.
      if (b > 0 && b < budget) budget = b;
      qp = model_->IntraQp(static_cast<int64_t>(budget), bit_rate_, frame_rate_, width_mbs_, height_mbs_);
    } else {
      qp = TableQpNow();
    }
    frame_target_ = static_cast<uint32_t>(std::min<uint64_t>(budget, INT32_MAX));
    remaining_ = static_cast<int32_t>(frame_target_);
    if (overshoot_ != 0) {
      const int k = model_in_force ? 0 : c.intra_qp_delta;
      // The deltas come in by thirds of the overshoot grade: an extra of 3 at grade 2 adds 2.
      // While the model is in force, intra_qp_delta acts only through limits_[4].
      qp += static_cast<int>(static_cast<double>(k + extra) * overshoot_ / 3.0);
    }
    frame_qp_ = static_cast<uint8_t>(std::clamp(ClipQp(key_switch_, qp), 0, 51));
    if (!model_on_) last_frame_qp_ = frame_qp_;
    for (auto& calc : calcs_) calc->upper_slack = 3;
  } else {
    // 10.
    uint32_t target = FrameTarget(layer);
    if (time_budget_q10_ > 0) {
      const uint64_t b = TimeBudget(now);
      // Here, too, elapsed time can only reduce the target, and the result remains at least 1.
      if (b >= 1 && b + 1 <= target) target = static_cast<uint32_t>(b);
    }
    frame_target_ = target;
    remaining_ = static_cast<int32_t>(std::min<uint32_t>(target, INT32_MAX));
    if (model_on_) {
      const int l = std::clamp(layer, 0, 3);
      layer_frames_[l] += 1;
      if (complexity_ != 0) model_->PushComplexity(l, static_cast<int32_t>(std::min<uint32_t>(complexity_, INT32_MAX)));
      int qp, outlier = 0;
      const bool first = layer_frames_[l] == 1;
      if (first) {
        // A layer's first frame has no history in the model, so it starts from the last frame's
        // QP. Upper layers add l + 2, which makes 4 for layer 2.
        qp = last_frame_qp_ + (top_layer_ > 0 && l != 0 ? l + 2 : 0);
        // A large complexity raised to the exponent passes INT32_MAX: saturate, as the model does.
        model_->expected_term = SatInt32(std::pow(static_cast<float>(complexity_), model_->exponent));
      } else {
        qp = model_->ComputeQp(l, target, last_frame_qp_, &outlier);
      }
      const int rise = qp - last_frame_qp_;
      // Normally ClipQp allows a rise of limits_[6]. A first frame, an outlier beyond that step or
      // a rise of more than three beyond it widens the upper side by 3, so a sudden change is
      // followed faster.
      if (first || (rise > limits_[6] && outlier) || rise > limits_[6] + 3) {
        limits_[10] = 0;
        limits_[11] = 3;
        for (auto& calc : calcs_) calc->upper_slack = 3;
      }
      frame_qp_ = static_cast<uint8_t>(std::clamp(ClipQp(key_switch_, qp), 0, 51));
      // The step comes from the clipped QP, so the model sees what the frame really starts with.
      model_->frame_qstep = Qstep(frame_qp_);
    } else {
      int qp;
      if (static_over_) {
        qp = std::max<int>(static_qp_, 18);
      } else {
        // Static frames get finer by 3 each time, for example 30, 27, 24, 21, 18, as long as they
        // stay within their target. After an overrun the branch above holds the QP.
        qp = static_qp_ > 21 ? static_qp_ - 3 : 18;
      }
      frame_qp_ = static_qp_ = static_cast<uint8_t>(std::clamp(ClipQp(key_switch_, qp), 0, 51));
    }
  }
  // TimeBudget needs the previous frame's start, so this is stored last.
  frame_start_ = now;
  return 0;
}

int hvqCVideoRateCtrl::SkipCount() const {
  if (hist_times_.size() < 3) return 0;
  int64_t actual, expected;
  History(&actual, &expected);
  const int64_t over = actual - expected;
  const int64_t bpf = static_cast<int64_t>(Bpf());
  // Skipping starts only when the excess is more than skip_divisor_ average frames. The zero test
  // also protects the division below.
  if (bpf * skip_divisor_ >= over || bpf == 0) return 0;
  const int64_t k = over / bpf;
  // With a divisor of 2, an excess of two and a half frames gives 1, and an excess of five gives
  // 3, which is cut to 2.
  return static_cast<int>(std::min<int64_t>((k + skip_divisor_ / 2) / skip_divisor_, 2));
}

hvq::Result hvqCVideoRateCtrl::EndFrame(int layer, int32_t* skip_count, uint32_t size) {
  int32_t out = 0;
  if (skip_count) *skip_count = 0;
  last_frame_size_ = size;
  // This is one frame period in microseconds: 30720 gives 33333.
  const uint64_t step = clock_frame_rate_ != 0 ? 1024000000ull / clock_frame_rate_ : 0;
  if (nonref_skip_) {
    synth_clock_ = synthetic_ && clock_frame_rate_ != 0 ? synth_clock_ + step : 0;
    return 0;
  }
  const uint64_t now = Now();
  if (!ref_skip_) {
    const int64_t pixels = static_cast<int64_t>(mb_count_) * 256;
    if (size < frame_target_ / 5 && (screen_ ? 2 : 10) * static_cast<int64_t>(complexity_ / 10) < pixels &&
        !starts_.empty()) {
      // The start that this frame added in StartFrame is taken back, so tiny frames with little
      // content do not count in the measured frame rate.
      starts_.pop_back();
    }
    if (frame_target_ != 0) {
      hist_times_.push_back(now);
      hist_sizes_.push_back(size);
      hist_rates_.push_back(static_cast<uint32_t>(std::max(bit_rate_, 0)));
      size_t i = 0;
      while (i < hist_times_.size()) {
        // At most eight entries remain; the ninth exists only between the push and this loop. The
        // newest has age 0, so the loop stops before it.
        const bool drop = hist_times_.size() - i > 8 || hist_times_[i] > now ||
                          now - hist_times_[i] > window_us_;
        if (!drop) break;
        ++i;
      }
      // Entries later than now anywhere (a clock that went back) go too.
      hist_times_.erase(hist_times_.begin(), hist_times_.begin() + static_cast<int64_t>(i));
      // The three lists share their indices, so they must lose the same number of entries.
      hist_sizes_.erase(hist_sizes_.begin(), hist_sizes_.begin() + static_cast<int64_t>(i));
      hist_rates_.erase(hist_rates_.begin(), hist_rates_.begin() + static_cast<int64_t>(i));
    }
  }
  uint64_t qsum = 0, count = 0;
  for (int s = 0; s < slice_count_ && s < static_cast<int>(qp_sums_.size()); ++s) {
    qsum += qp_sums_[s];
    count += mb_counts_[s];
  }
  // EndSlice gathered both sums. A frame without counted macroblocks takes 28.
  int avg = count != 0 ? static_cast<int>(qsum / count) : 28;
  avg = avg < limits_[1] ? limits_[1] : std::min<int>(avg, limits_[2]);
  bool kept = false;
  const int l = std::clamp(layer, 0, 3);
  if (model_on_) {
    if (static_content_) {
      static_over_ = frame_target_ < size ? 1 : 0;
    } else if (avg >= 20 || (frame_target_ != 0 && size >= frame_target_ / 2)) {
      kept = true;
      // static_qp_ follows along, so a static frame that comes next continues from this quality.
      last_frame_qp_ = static_qp_ = static_cast<uint8_t>(avg);
      model_->frame_size = size;
      if (!intra_) model_->RecordCoefficient(l);
    } else if (!intra_) {
      model_->DropNewest(l);
    }
  } else if (static_content_) {
    static_over_ = frame_target_ < size ? 1 : 0;
  } else {
    last_frame_qp_ = static_qp_ = frame_qp_;
  }
  if (intra_ && (!model_on_ || kept)) model_->UpdateIntraComplexity();
  const int n = skip_allowed_ ? SkipCount() : 0;
  if (n != 0) {
    // One frame to skip raises the floor by 6 and two raise it by 8. The first value stays until
    // SkipCount returns 0, so the floor does not move from frame to frame.
    if (floor_raise_ == 0) floor_raise_ = 2 * n + 4;
    // Frames are dropped only when the QP is already high; below the threshold the raised floor
    // alone has to bring the rate down.
    out = avg >= (high_skip_ ? 39 : 36) ? n : 0;
  } else {
    floor_raise_ = 0;
  }
  avg_qp_ = static_cast<uint8_t>(avg);
  // Skipped frames take time as well, so the clock moves one period for this frame and one for
  // each skip.
  synth_clock_ = synthetic_ ? synth_clock_ + step * static_cast<uint64_t>(out + 1) : 0;
  if (skip_count) *skip_count = out;
  return 0;
}

hvq::Result hvqCVideoRateCtrl::StartSlice(int slice_type, int slice, uint32_t first, uint32_t last,
                                          const hvqCEncBitstream* bs) {
  // The base call also checks the slice index, so the array accesses below rely on it coming
  // first.
  hvq::Result r = hvqCRateCtrlBase::StartSlice(slice_type, slice, first, last, bs);
  if (hvq::Failed(r)) return r;
  if (nonref_skip_) return 0;
  if (last < first) return HVQ_FAIL(hvq::kSize);
  const int64_t count = static_cast<int64_t>(last) - first + 1;
  const int64_t total = std::max(mb_count_, 1);
  int64_t budget;
  if (slice_count_ == 1) {
    if (remaining_ < 0) {
      // The frame has already overspent. A static slice gets nothing and any other slice gets half
      // its normal share.
      budget = static_content_ ? 0 : (count * frame_target_ / total) / 2;
    } else {
      const int64_t den = total - first;
      // What is left is divided over the macroblocks still to come. If 30000 bits remain and the
      // slice covers 900 of the last 1800 macroblocks, it gets 15000.
      budget = den > 0 ? static_cast<int64_t>(remaining_) * count / den : remaining_;
    }
  } else if (slice_budget_[slice] == 0) {
    // With several slices each takes its share by size. StartFrame zeroes the budgets, so a slice
    // started again in the same frame keeps its first one.
    budget = count * frame_target_ / total;
  } else {
    budget = slice_budget_[slice];
  }
  budget = std::clamp<int64_t>(budget, 0, INT32_MAX);
  slice_budget_[slice] = static_cast<uint32_t>(budget);
  slice_left_[slice] = static_cast<int32_t>(budget);
  slice_mbs_[slice] = 0;
  if (model_on_) {
    r = calcs_[slice]->StartSlice(first, last, unit_size_, static_cast<uint32_t>(budget), frame_qp_,
                                  stats_, static_switch_ ? static_map_ : nullptr, intra_,
                                  static_cast<int64_t>(last) + 1 >= mb_count_);
    if (hvq::Failed(r)) return r;
  }
  return 0;
}

hvq::Result hvqCVideoRateCtrl::StartMb(int slice, uint32_t address, int* qp,
                                       const hvqCEncBitstream* bs) {
  if (slice < 0 || slice >= max_slices_) return HVQ_FAIL(hvq::kSize);
  mb_start_pos_[slice] = static_cast<int32_t>(Position(bs));
  int q = frame_qp_;
  if (!nonref_skip_) {
    if (static_content_ && slice_left_[slice] < 1) {
      // Once a static slice has used up its bits, the QP rises by 9 but never starts below 18: 27
      // becomes 36 and 5 becomes 18, before the limits.
      q = ClipQp(key_switch_, frame_qp_ > 9 ? frame_qp_ + 9 : 18);
    } else if (model_on_) {
      q = calcs_[slice]->MbQp(address);
    }
  }
  if (qp) *qp = q;
  return 0;
}

hvq::Result hvqCVideoRateCtrl::EndMb(int slice, uint32_t, int qp, const hvqCEncBitstream* bs) {
  if (slice < 0 || slice >= max_slices_) return HVQ_FAIL(hvq::kSize);
  if (nonref_skip_) return 0;
  // StartMb stored the position for this slot, so the two calls must alternate within a slice.
  const int32_t bits = static_cast<int32_t>(Position(bs)) - mb_start_pos_[slice];
  mb_bits_[slice] = bits;
  // The balance may become negative; StartMb only asks whether it is below 1.
  slice_left_[slice] -= bits;
  if (model_on_) calcs_[slice]->AccountMb(static_cast<uint32_t>(std::max(bits, 0)), qp);
  slice_mbs_[slice] += 1;
  return 0;
}

hvq::Result hvqCVideoRateCtrl::EndSlice(int slice_type, int slice, const hvqCEncBitstream* bs) {
  hvq::Result r = hvqCRateCtrlBase::EndSlice(slice_type, slice, bs);
  if (hvq::Failed(r)) return r;
  if (nonref_skip_) return 0;
  // With a single slot, the next StartSlice divides what this leaves. With more slots the budgets
  // come from the frame target, and remaining_ is not used.
  if (slice_count_ == 1) remaining_ -= slice_bits_[slice];
  const uint64_t count = slice_mbs_[slice];
  if (model_on_) {
    const uint32_t s = calcs_[slice]->qp_sum();
    // A QP sum of 0 means that the calculator has counted nothing, so the frame QP stands in for
    // each macroblock.
    qp_sums_[slice] += s != 0 ? s : count * frame_qp_;
  } else {
    qp_sums_[slice] = count * frame_qp_;
  }
  mb_counts_[slice] += count;
  // Intra slices also report their macroblocks, QP sum and bits to the model, whose sums
  // StartFrame cleared at the start of the intra frame.
  if (slice_type == 2) {
    model_->AddIntraSlice(static_cast<uint32_t>(count), slice, static_cast<uint32_t>(qp_sums_[slice]),
                          static_cast<uint32_t>(std::max(slice_bits_[slice], 0)));
  }
  return 0;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
