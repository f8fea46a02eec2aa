/*
 * Paces video frames with a bucket that fills by frame bytes and drains with time, and works out
 * how much each layer matters to the receivers. The map's setters store their input and run
 * Rebuild, which picks one spatial layer per receiver and then fills the nibble table that the
 * lookups read. Priority returns the lowest nibble on the same 0 to 15 scale that Charge takes.
 * The table holds only 15s until SetParams has supplied a record with a valid layer count.
 */
#include "media/send/send_budget.h"

#include <cmath>
#include <cstdlib>

namespace Pelam {

// ---- SendBudget -------------------------------------------------------------------------------

void SendBudget::SetRate(uint32_t bps) {
  rate_ = bps;
  Recompute();
}

void SendBudget::SetFactor(float factor) {
  // NaN, infinite, zero and negative factors become 0, which makes the thresholds 0, so a tested
  // frame then passes only into an empty bucket.
  factor_ = std::isfinite(factor) && factor > 0 ? factor : 0.0f;
  Recompute();
}

void SendBudget::Recompute() {
  const double scaled = static_cast<double>(rate_ / 8) * factor_;
  const uint64_t a = scaled >= 4294967295.0 ? 4294967295u : static_cast<uint64_t>(scaled);
  thresholds_[0] = static_cast<uint32_t>(a);
  for (uint32_t i = 1; i < kSendPriorityLevels; ++i) {
    // From priority 1 on the thresholds fall in a straight line to a quarter of a. At 512000 bit/s
    // and factor 1, a is 64000 bytes: priority 1 gets 16000 + 29714 = 45714, 7 gets 32000 and 14
    // gets 16000.
    thresholds_[i] = static_cast<uint32_t>(a / 4 + ((14 - i) * a / 2) / 14);
  }
}

int SendBudget::Charge(uint32_t now_ms, uint32_t bytes, uint32_t priority, bool always) {
  // Unsigned subtraction keeps the gap right when the millisecond counter wraps.
  const uint32_t elapsed = now_ms - last_ms_;
  if (has_last_ && elapsed <= 1500) {
    const uint64_t drained = static_cast<uint64_t>(elapsed) * rate_ / 8000;
    level_ = drained >= level_ ? 0 : level_ - drained;
  } else {
    level_ = 0;
  }
  last_ms_ = now_ms;
  has_last_ = true;
  if (priority >= kSendPriorityLevels) return 0;
  // The level is tested before the bytes go in, so a frame may overshoot its threshold by its
  // whole size.
  if (thresholds_[priority] >= level_) {
    level_ += bytes;
    return 0;
  }
  if (priority == 0 || always) level_ += bytes;
  return 1;
}

// ---- LayerPriorityMap -------------------------------------------------------------------------

void LayerPriorityMap::SetParams(const EncodeParamRecord& record) {
  record_ = record;
  // Must be set before SetRates, which otherwise returns early and skips Rebuild.
  have_record_ = true;
  SetRates(record);
}

void LayerPriorityMap::SetRates(const EncodeParamRecord& record) {
  if (!have_record_) return;
  const float rate = record.common.source_frame_rate;
  for (int i = 0; i < kEncodeMaxLayers; ++i) {
    record_.layers[i].frame_rate = record.layers[i].frame_rate;
    rates_[i] = std::fmin(rate, record.layers[i].frame_rate);
  }
  record_.common.source_frame_rate = rate;
  Rebuild();
}

bool LayerPriorityMap::SetReceivers(const VideoReceiverInfo* receivers, uint32_t count) {
  if (receivers == nullptr || count == 0 || count > kMaxReceivers) return false;
  for (uint32_t i = 0; i < count; ++i) receivers_[i] = receivers[i];
  receiver_count_ = count;
  Rebuild();
  return true;
}

bool LayerPriorityMap::SetOverride(const uint8_t* list, uint32_t count) {
  if (count > kMaxOverrides || (count != 0 && list == nullptr)) return false;
  for (uint32_t i = 0; i < count; ++i) overrides_[i] = list[i];
  override_count_ = count;
  Rebuild();
  return true;
}

void LayerPriorityMap::SetFitWithin(bool on) {
  fit_within_ = on;
  Rebuild();
}

uint8_t LayerPriorityMap::HighestWithin(int32_t width, int32_t height) const {
  const int32_t n = record_.common.spatial_layer_num;
  for (int32_t l = n - 1; l >= 0; --l) {
    if (record_.layers[l].target_width <= width && record_.layers[l].target_height <= height) {
      return static_cast<uint8_t>(l);
    }
  }
  return 0;
}

void LayerPriorityMap::Rebuild() {
  built_ = false;
  for (auto& layer : table_) {
    for (auto& temporal : layer) {
      for (auto& nibble : temporal) nibble = kPriorityNotNeeded;
    }
  }
  const int32_t n = record_.common.spatial_layer_num;
  if (!have_record_ || n < 1 || n > kEncodeMaxLayers) return;
  for (uint32_t j = 0; j < receiver_count_; ++j) {
    const VideoReceiverInfo& r = receivers_[j];
    if (fit_within_) {
      chosen_[j] = HighestWithin(r.width, r.height);
      continue;
    }
    int32_t best = -1;
    int64_t best_distance = 0;
    float best_rate_gap = 0;
    for (int32_t l = n - 1; l >= 0; --l) {
      const hvqEncSpatialParam& p = record_.layers[l];
      const int64_t distance = std::llabs(int64_t{p.target_width} - r.width) + std::llabs(int64_t{p.target_height} - r.height);
      const float rate_gap = std::fabs(rates_[l] - r.frame_rate);
      // Size distance decides, then the frame rate gap, then the bitrate. The scan runs downwards
      // and only a strict improvement replaces best, so on a full tie the higher layer stays.
      bool better = best < 0 || distance < best_distance;
      if (!better && distance == best_distance) {
        better = rate_gap < best_rate_gap ||
                 (rate_gap == best_rate_gap && p.bitrate > record_.layers[best].bitrate);
      }
      if (better) {
        best = l;
        best_distance = distance;
        best_rate_gap = rate_gap;
      }
    }
    chosen_[j] = static_cast<uint8_t>(best < 0 ? 0 : best);
  }
  for (uint32_t i = 0; i < override_count_ && i < receiver_count_; ++i) {
    const uint32_t k = overrides_[i];
    if (k == i || k >= receiver_count_) continue;
    // Takes receiver k's size rather than chosen_[k], so overrides don't chain. This applies with
    // fit_within_ off as well.
    chosen_[i] = HighestWithin(receivers_[k].width, receivers_[k].height);
  }
  for (int32_t i = 0; i < n; ++i) {
    int32_t t = record_.layers[i].temporal_layer_num;
    if (t < 1) t = 1;
    if (t > static_cast<int32_t>(kTemporalSlots)) t = kTemporalSlots;
    const float rate = rates_[i];
    for (uint32_t j = 0; j < receiver_count_; ++j) {
      if (chosen_[j] != i) continue;
      const float want = receivers_[j].frame_rate;
      int32_t c = t - 1;
      if (!(want >= rate)) {
        float best_gap = 0;
        for (int32_t m = 0; m < t; ++m) {
          // Counts temporal layers as equal steps of the rate: with rate 30 and t 3 they reach 10,
          // 20 and 30, so a want of 22 gives gaps 12, 2 and 8 and c becomes 1.
          const float gap = std::fabs(rate / static_cast<float>(t) * static_cast<float>(m + 1) - want);
          if (m == 0 || gap < best_gap) {
            best_gap = gap;
            c = m;
          }
        }
      }
      for (int32_t k = 0; k <= c; ++k) {
        // Temporal layers above c keep 15. For c = 2 the entries are 0, 5, 10, or 3, 6, 9 for
        // layer 0 with fit_within_, where Lookup can still lower them to 0 for key frames. Neither
        // form exceeds 12, so a needed layer can't be mistaken for kPriorityNotNeeded.
        table_[i][k][j] = static_cast<uint8_t>(fit_within_ && i == 0 ? (15 / (c + 2)) * (k + 1) : (15 / (c + 1)) * k);
      }
    }
  }
  built_ = true;
}

uint32_t LayerPriorityMap::Lookup(uint32_t layer, uint32_t temporal, uint8_t* nibbles, bool key_base) const {
  for (uint32_t j = 0; j < receiver_count_; ++j) {
    uint8_t v = Entry(layer, temporal, j);
    if (key_base && fit_within_ && layer == 0 && v != kPriorityNotNeeded) v = 0;
    if (nibbles != nullptr) nibbles[j] = v;
  }
  return receiver_count_;
}

bool LayerPriorityMap::Priority(uint32_t layer, uint32_t temporal, uint8_t* priority) const {
  if (receiver_count_ == 0) return false;
  uint8_t low = kPriorityNotNeeded;
  for (uint32_t j = 0; j < receiver_count_; ++j) {
    const uint8_t v = Entry(layer, temporal, j);
    if (v < low) low = v;
  }
  *priority = low;
  return true;
}

int32_t LayerPriorityMap::ReceiverKeyLayer(int32_t width, int32_t height) const {
  if (!built_ || receiver_count_ == 0) return -1;
  // The last receiver in the list that fits wins, not the largest; if none fits, the first
  // receiver's layer is the answer.
  for (int32_t j = static_cast<int32_t>(receiver_count_) - 1; j >= 0; --j) {
    if (receivers_[j].width <= width && receivers_[j].height <= height) return chosen_[j];
  }
  return chosen_[0];
}

}  // namespace Pelam
