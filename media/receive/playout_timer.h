// Playout timing of the receive channels: how long a decoded picture waits before delivery so
// that pictures follow the sender's timing, catch up smoothly when the receiver falls behind,
// drop work when the backlog grows, and stay in step with the audio when an audio clock is
// given. Times are local milliseconds passed in by the caller (the session's clock), so every
// rule is a function of its inputs.
#pragma once

#include <atomic>
#include <cstdint>

#include "media/engine/rtp_time.h"

namespace Pelam {

class PlayoutTimer {
 public:
  PlayoutTimer() { InitDs(); }

  void InitDs();
  void InitVideo();
  void InitAsVideo();
  void InitAs();

  void SetSenderReport(uint32_t ntpLow, uint32_t ntpHigh, uint32_t rtp, uint32_t now);
  void SetAudioClock(uint32_t low, uint32_t high, uint32_t now);
  // Forgets both mappings (the channel stops).
  void ClearMappings();

  // The desktop-share picture step; mode 0 keeps the picture in step with the audio.
  void StepDs(uint32_t now, uint32_t rtp, uint32_t depth, uint8_t mode, bool* known, uint64_t* senderTime,
              uint64_t* delay);
  // False when the cursor shape is dropped.
  bool StepCursor(uint32_t now, uint32_t cursorTime, uint32_t depth, uint64_t* delay);
  // State 0 takes every frame, 1 and 2 only reference frames, 3 none.
  bool AcceptsFrame(bool reference) const;
  bool ConsumerBusy(uint32_t now);
  void AddDeliveryCost(uint32_t cost);
  uint64_t AudioLead(uint32_t now, uint32_t rtp, bool* known, uint64_t* senderTime);

  void StepVideo(uint32_t now, uint32_t rtp, uint32_t depth, uint64_t queuedBytes, bool* senderKnown,
                 uint64_t* senderTime, bool* audioKnown, uint64_t* audioTime, uint64_t* delay);
  void StepAsVideo(uint32_t now, uint32_t rtp, uint32_t depth, bool* senderKnown, uint64_t* senderTime,
                   bool* audioKnown, uint64_t* audioTime, uint64_t* delay);
  void StepAs(uint32_t now, uint32_t rtp, uint32_t depth, bool* senderKnown, uint64_t* senderTime, bool* audioKnown,
              uint64_t* audioTime, uint64_t* delay);
  bool StepCursorAsVideo(uint32_t now, uint32_t cursorTimestamp, uint64_t* delay);
  bool ConsumerBusyAs(uint32_t now, uint32_t depth);
  void NoteArrival(uint32_t now);

  uint8_t State() const { return state_.load(std::memory_order_relaxed); }
  bool Ready() const { return readiness_.load(std::memory_order_relaxed) == 2; }
  bool Lagging() const { return lagging_ != 0; }
  uint32_t AverageDeliveryCost() const { return averageCost_; }

  enum class Variant : uint8_t { kDs, kVideo, kAsVideo, kAs };

 private:
  struct Mapped {
    bool senderKnown = false;
    uint64_t senderTime = 0;
    bool audioKnown = false;
    uint64_t audioTime = 0;
  };
  void Init(Variant variant);
  Mapped MapTimes(uint32_t now, uint32_t rtp) const;
  uint64_t SyncStep(uint32_t now, uint32_t rtp, uint32_t depth, uint64_t queuedBytes, Mapped* mapped);
  // Stores the schedule (an offset from now) and the picture's time; the delay.
  uint64_t Commit(uint32_t now, uint32_t rtpMs, int64_t offset);

  Variant variant_ = Variant::kDs;
  uint32_t senderRate_ = 90000;
  CRtpTimeMapper senderMap_;
  CRtpTimeMapper audioMap_;
  uint32_t lastRtp_ = 0;
  uint32_t lastScheduled_ = 0;
  uint32_t averageCost_ = 0;
  uint32_t lastDelivery_ = 0;
  uint8_t started_ = 0;
  uint32_t lastAudioUpdate_ = 0;
  uint32_t lastSenderReport_ = 0;
  std::atomic<uint8_t> state_{0};  // read by the packet path
  uint32_t catchCount_ = 0;
  uint32_t catchDepth_ = 0;
  uint32_t catchTime_ = 0;
  uint32_t catchLag_ = 0;
  uint8_t lagging_ = 0;
  uint32_t cursorLastSender_ = 0;
  uint32_t cursorLastScheduled_ = 0;
  uint8_t lastSyncDisabled_ = 1;
  uint32_t syncDisabledSince_ = 0;
  uint32_t firstArrival_ = 0;
  std::atomic<uint8_t> readiness_{0};
  uint64_t lastScheduledSender_ = 0;  // the AS step's schedule in sender time
};

// The arrival-delay estimator of the AS-video channels; delays in 1/256 ms.
class DelayEstimator {
 public:
  DelayEstimator() { Reset(); }
  void Reset();
  void Update(uint32_t now, uint32_t rtp);

  uint32_t lastRtp = 0;
  uint32_t lastArrival = 0;
  int32_t accumulated = 0;
  int32_t threshold = 51200;
  int32_t peak = 0;
  uint32_t peakTime = 0;
  uint8_t warmingUp = 1;
};

}  // namespace Pelam
