// What the video send channel decides per frame before it sends: the send budget (a leaky bucket
// that lets the frames more receivers need pass first) and the layer priority map (which
// receiver takes which spatial layer, and how much each temporal layer matters to it).
//
// No thread and no lock: the owning send channel serialises every call.
#pragma once

#include <cstdint>

#include "media/send/encode_controller.h"

namespace Pelam {

// Priorities 0 (every receiver needs the frame) to 14 have a threshold; 15 means no receiver
// needs it.
inline constexpr uint32_t kSendPriorityLevels = 15;
inline constexpr uint8_t kPriorityNotNeeded = 15;

class SendBudget {
 public:
  SendBudget() { Recompute(); }
  // Bits per second; the last bandwidth report's.
  void SetRate(uint32_t bps);
  void SetFactor(float factor);
  uint32_t Rate() const { return rate_; }
  // The fill level a frame of priority p may find and still pass; 0 above 14.
  uint32_t Threshold(uint32_t priority) const { return priority < kSendPriorityLevels ? thresholds_[priority] : 0; }
  // Drains by the time since the last charge (empties after more than 1500 ms), then tests the
  // frame: 0 it passes (its bytes are added), 1 it fails (its bytes are still added for priority 0
  // or with `always`). Priorities above 14 are never tested and never charged: no threshold
  // exists for them.
  int Charge(uint32_t now_ms, uint32_t bytes, uint32_t priority, bool always);
  uint64_t Level() const { return level_; }
  // Forgets what is in the bucket, as after a long pause.
  void Empty() { level_ = 0; }

 private:
  void Recompute();

  uint64_t level_ = 0;
  uint32_t rate_ = 512000;
  float factor_ = 1.0f;
  uint32_t thresholds_[kSendPriorityLevels] = {};
  uint32_t last_ms_ = 0;
  bool has_last_ = false;
};

// A receiver of the video stream as the session describes it (16 bytes).
struct VideoReceiverInfo {
  int32_t width = 0;
  int32_t height = 0;
  float frame_rate = 0;
  uint32_t other = 0;
};
static_assert(sizeof(VideoReceiverInfo) == 16, "a receiver record is 16 bytes");

class LayerPriorityMap {
 public:
  static constexpr uint32_t kMaxReceivers = 8;
  static constexpr uint32_t kMaxOverrides = 5;
  static constexpr uint32_t kTemporalSlots = 4;

  // The record the encoder uses; rebuilds the map.
  void SetParams(const EncodeParamRecord& record);
  // Only the rates of the record changed.
  void SetRates(const EncodeParamRecord& record);
  // 1 to 8 receivers; other counts leave the list as it was. False when ignored.
  bool SetReceivers(const VideoReceiverInfo* receivers, uint32_t count);
  // Entry i names the receiver whose size receiver i takes; more than 5 entries are ignored.
  bool SetOverride(const uint8_t* list, uint32_t count);
  void SetFitWithin(bool on);

  // The nibbles of (layer, temporal layer), one per receiver; the receiver count. With
  // `key_base` (a key frame of layer 0 while the fit-within flag is set) every needed entry
  // becomes 0.
  uint32_t Lookup(uint32_t layer, uint32_t temporal, uint8_t* nibbles, bool key_base = false) const;
  // The smallest nibble of (layer, temporal layer); false when no receivers are set.
  bool Priority(uint32_t layer, uint32_t temporal, uint8_t* priority) const;
  // The layer that serves a receiver of at most this size; -1 before the map is built.
  int32_t ReceiverKeyLayer(int32_t width, int32_t height) const;

  bool Built() const { return built_; }
  uint32_t ReceiverCount() const { return receiver_count_; }
  uint8_t ChosenLayer(uint32_t receiver) const { return receiver < kMaxReceivers ? chosen_[receiver] : 0; }
  uint8_t Entry(uint32_t layer, uint32_t temporal, uint32_t receiver) const {
    return layer < kEncodeMaxLayers && temporal < kTemporalSlots && receiver < kMaxReceivers
               ? table_[layer][temporal][receiver]
               : kPriorityNotNeeded;
  }

 private:
  void Rebuild();
  uint8_t HighestWithin(int32_t width, int32_t height) const;

  EncodeParamRecord record_;
  bool have_record_ = false, built_ = false, fit_within_ = false;
  float rates_[kEncodeMaxLayers] = {};
  VideoReceiverInfo receivers_[kMaxReceivers];
  uint32_t receiver_count_ = 0;
  uint8_t chosen_[kMaxReceivers] = {};
  uint8_t overrides_[kMaxOverrides] = {};
  uint32_t override_count_ = 0;
  uint8_t table_[kEncodeMaxLayers][kTemporalSlots][kMaxReceivers] = {};
};

}  // namespace Pelam
