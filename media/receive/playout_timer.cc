/*
 * Works out how many milliseconds a picture or cursor shape waits before delivery. A step takes
 * the media time since the previous picture, scales it by a factor chosen from queue depth or
 * distance to the audio, and subtracts the time already gone since the last scheduled delivery.
 * SetSenderReport and SetAudioClock feed two maps that place picture and audio on the sender's
 * clock, which lets SyncStep and StepAs compare them. Picture steps share one schedule, and cursor
 * steps keep their own. The steps also publish a drop state that AcceptsFrame and ConsumerBusy act
 * on.
 */
#include "media/receive/playout_timer.h"

#include <algorithm>

namespace Pelam {
namespace {

// Indexed by queue depth: the deeper the queue, the smaller the share of the original spacing that
// is kept. Past the end of a picture table the callers use 0.0, which delivers at once, while the
// cursor table continues at 0.8.
constexpr double kPlayDsTable[10] = {0.9, 0.85, 0.8, 0.75, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2};
constexpr double kPlayVideoTable[10] = {1.0, 1.0, 0.95, 0.75, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2};
constexpr double kPlayAsTable[19] = {0.9, 0.9, 0.85, 0.85, 0.8, 0.75, 0.7, 0.6, 0.65, 0.5,
                                    0.45, 0.4, 0.35, 0.3, 0.25, 0.2, 0.15, 0.1, 0.05};
constexpr double kPlayCursorTable[5] = {1.0, 0.95, 0.9, 0.85, 0.8};

// A step of d ms at factor f, as whole ms (d may be any 32-bit value).
// The factors are decimal fractions: the tiny bias keeps 20 x 0.7 at 14 rather than 13.999...
int64_t play_scaled(uint32_t d, double f) { return static_cast<int64_t>(static_cast<double>(d) * f + 1e-9); }

// Signed distance a - b of two 32-bit millisecond times.
int64_t play_since(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }

// Factor for a picture that is lag ms behind the audio. A lag of 400 gives 0.8, so 40 ms of media
// is played in 32 ms.
double play_late_factor(uint64_t lag) {
  return lag > 2000 ? 0.1 : lag > 1000 ? 0.5 : lag > 500 ? 0.6 : lag > 300 ? 0.8 : lag > 100 ? 0.9 : 0.95;
}

}  // namespace

void PlayoutTimer::Init(Variant variant) {
  variant_ = variant;
  senderRate_ = 90000;
  senderMap_.Clear();
  senderMap_.SetUnsignedOnly(false);
  audioMap_.Clear();
  audioMap_.SetUnsignedOnly(variant == Variant::kDs);
  lastRtp_ = lastScheduled_ = averageCost_ = lastDelivery_ = 0;
  started_ = 0;
  lastAudioUpdate_ = lastSenderReport_ = 0;
  state_.store(0);
  catchCount_ = catchDepth_ = catchTime_ = catchLag_ = 0;
  lagging_ = 0;
  cursorLastSender_ = cursorLastScheduled_ = 0;
  lastSyncDisabled_ = 1;
  syncDisabledSince_ = 0;
  firstArrival_ = 0;
  readiness_.store(0);
  lastScheduledSender_ = 0;
}

void PlayoutTimer::InitDs() { Init(Variant::kDs); }
void PlayoutTimer::InitVideo() { Init(Variant::kVideo); }
void PlayoutTimer::InitAsVideo() { Init(Variant::kAsVideo); }
void PlayoutTimer::InitAs() { Init(Variant::kAs); }

void PlayoutTimer::SetSenderReport(uint32_t ntpLow, uint32_t ntpHigh, uint32_t rtp, uint32_t now) {
  // The timestamp is reduced to milliseconds (90000 / 1000 = 90 ticks each) with the divisor
  // MapTimes uses; the two must stay equal or lookups miss the base.
  senderMap_.SetBase(static_cast<uint64_t>(ntpHigh) << 32 | ntpLow, rtp / (senderRate_ / 1000));
  lastSenderReport_ = now;
}

void PlayoutTimer::SetAudioClock(uint32_t low, uint32_t high, uint32_t now) {
  audioMap_.SetBase(static_cast<uint64_t>(high) << 32 | low, now);
  lastAudioUpdate_ = now;
  // An audio clock makes this variant ready at once, without the second of arrivals NoteArrival
  // waits for.
  if (variant_ == Variant::kAsVideo) readiness_.store(2);
}

void PlayoutTimer::ClearMappings() {
  senderMap_.Clear();
  audioMap_.Clear();
}

// A clock that cannot be mapped leaves its flag false and its time 0, so callers must test the
// flag before using the time.
PlayoutTimer::Mapped PlayoutTimer::MapTimes(uint32_t now, uint32_t rtp) const {
  Mapped m;
  uint64_t ntp = 0;
  if (senderMap_.IsValid() && senderMap_.Map(rtp / (senderRate_ / 1000), &ntp)) {
    m.senderKnown = true;
    m.senderTime = ntp_time_to_ms(ntp);
  }
  if (audioMap_.IsValid() && audioMap_.Map(now, &ntp)) {
    m.audioKnown = true;
    m.audioTime = ntp_time_to_ms(ntp);
  }
  return m;
}

// The schedule may lie in the future, which makes the next step's since negative and carries the
// remaining wait over. With now 1000 and offset 14 it is 1014; a picture at 1005 with a scaled
// step of 14 then waits 14 + 9 = 23 and lands on 1028.
uint64_t PlayoutTimer::Commit(uint32_t now, uint32_t rtpMs, int64_t offset) {
  lastScheduled_ = now + static_cast<uint32_t>(offset);
  lastRtp_ = rtpMs;
  return static_cast<uint64_t>(offset);
}

void PlayoutTimer::StepDs(uint32_t now, uint32_t rtp, uint32_t depth, uint8_t mode, bool* known,
                          uint64_t* senderTime, uint64_t* delay) {
  // True only when mode goes from 0 to non-zero, which starts the 3-second window used below.
  if (mode != lastSyncDisabled_ && lastSyncDisabled_ == 0) syncDisabledSince_ = now;
  lastSyncDisabled_ = mode;
  // Both paths share started_, lastRtp_ and lastScheduled_, so a mode change continues the running
  // schedule.
  if (mode == 0) {
    Mapped m;
    *delay = SyncStep(now, rtp, depth, 0, &m);
    *known = m.senderKnown;
    *senderTime = m.senderTime;
    return;
  }
  const Mapped m = MapTimes(now, rtp);
  *known = m.senderKnown;
  *senderTime = m.senderTime;
  const uint32_t rtpMs = rtp / 90;
  if (!started_) {
    started_ = 1;
    *delay = Commit(now, rtpMs, 0);
    return;
  }
  double f = depth < 10 ? kPlayDsTable[depth] : 0.0;
  // For 3 seconds after leaving mode 0 the factor stays at 0.7 or more, so a deep queue drains
  // gradually instead of in one burst.
  if (now - syncDisabledSince_ < 3000 && f < 0.7) f = 0.7;
  const uint32_t d = rtpMs - lastRtp_;
  const int64_t since = play_since(now, lastScheduled_);
  int64_t offset = 0;
  // The subtraction for d is unsigned, so a timestamp that runs backwards becomes huge, fails this
  // test and is delivered at once. Example: d 40 at depth 3 scales to 30, and with since 10 the
  // wait is 20.
  if (d < 300 && since < 300) offset = std::max<int64_t>(play_scaled(d, f) - since, 0);
  state_.store(depth > 100 ? 3 : depth > 15 ? 1 : 0);
  if (offset > 300) offset = 0;
  *delay = Commit(now, rtpMs, offset);
}

// Shared step with three cases: picture level with or ahead of the audio, picture behind it, or no
// usable comparison. The caller receives the mapping with stale clocks already marked unknown.
uint64_t PlayoutTimer::SyncStep(uint32_t now, uint32_t rtp, uint32_t depth, uint64_t queuedBytes, Mapped* mapped) {
  const bool video = variant_ == Variant::kVideo;
  const double* table = video ? kPlayVideoTable : kPlayDsTable;
  // This depth factor takes effect in two places: while lagging_ is set, and for kVideo without
  // sync. The other paths replace it.
  double f = depth < 10 ? table[depth] : 0.0;
  Mapped m = MapTimes(now, rtp);
  const uint32_t sinceAudio = now - lastAudioUpdate_;
  // An audio clock not refreshed for over 5 seconds no longer counts. Until 10 seconds the factor
  // is held at 0.5 or more, which softens the change to unsynchronised playout.
  if (sinceAudio > 5000) {
    m.audioKnown = false;
    if (sinceAudio < 10000) f = std::max(f, 0.5);
  }
  if (now - lastSenderReport_ > 20000) {
    m.senderKnown = false;
    if (sinceAudio < 25000) f = std::max(f, 0.5);
  }
  *mapped = m;
  const uint32_t rtpMs = rtp / 90;
  if (!started_) {
    started_ = 1;
    return Commit(now, rtpMs, 0);
  }
  const uint32_t d = rtpMs - lastRtp_;
  const int64_t since = play_since(now, lastScheduled_);
  // Clocks more than 10 seconds apart are treated as unrelated and take the unsynchronised case.
  const bool sync = m.senderKnown && m.audioKnown &&
                    (m.senderTime > m.audioTime ? m.senderTime - m.audioTime : m.audioTime - m.senderTime) <= 10000;
  int64_t offset = 0;
  if (sync && m.senderTime >= m.audioTime) {
    const int64_t lead = static_cast<int64_t>(std::min<uint64_t>(m.senderTime - m.audioTime, 3000));
    // After a break of about half a second the old spacing means nothing: kVideo delivers at once,
    // the others wait the whole lead to meet the audio.
    if (d > 499 || since >= 500) {
      offset = video ? 0 : lead;
    } else {
      // Factors above 1 stretch the spacing so the audio can catch up. With lead 250 and d 40,
      // kVideo uses 1.1 and gets 44 ms, the others 1.2 and 48 ms.
      if (video) {
        f = lead < 100 ? 1.0 : lead < 300 ? 1.1 : lead < 1000 ? 1.2 : 1.5;
      } else {
        f = lead < 100 ? 1.0 : lead < 150 ? 1.1 : lead < 300 ? 1.2 : lead < 500 ? 1.3 : 2.0;
      }
      offset = std::max<int64_t>(play_scaled(d, f) - since, 0);
      // Waiting longer than the lead would turn an early picture into a late one.
      if (!video) offset = std::min(offset, lead);
    }
    state_.store(0);
    lagging_ = 0;
    catchCount_ = 0;
  } else if (sync) {
    const uint64_t lag = m.audioTime - m.senderTime;
    const int64_t window = video ? 500 : 300;
    if (d < window && since < window) {
      const double g = play_late_factor(lag);
      // While lagging_ is set the smaller factor wins. For kVideo at depth 8 and lag 1500, the
      // table's 0.3 is kept over 0.5.
      if (!(lagging_ && f < g)) f = g;
      offset = std::max<int64_t>(play_scaled(d, f) - since, 0);
    }
    // Depth and lag must both be high to raise the state, so a deep queue alone drops nothing
    // here. For kVideo, depth 45 with lag 2000 gives 2, because 3 needs a lag above 3000.
    if (video) {
      state_.store(depth > 40 && lag > 3000 ? 3 : depth >= 16 && lag > 1000 ? 2 : depth > 10 && lag > 500 ? 1 : 0);
    } else {
      state_.store(depth > 150 && lag > 3000 ? 3 : depth > 50 && lag > 1000 ? 2 : depth > 40 && lag > 500 ? 1 : 0);
    }
    // Detects a receiver that fails to catch up. A lag over 400 with depth over 5 records a
    // baseline; after at least 20 pictures and more than 2 seconds, lagging_ is set if neither
    // depth nor lag has fallen below it. A lag under 100 or a depth under 2 ends the watch or the
    // lagging state.
    if (lagging_) {
      if (lag < 100 || depth < 2) {
        lagging_ = 0;
        catchCount_ = 0;
      }
    } else if (catchCount_ == 0) {
      if (lag > 400 && depth > 5) {
        catchCount_ = 1;
        catchDepth_ = depth;
        catchLag_ = static_cast<uint32_t>(std::min<uint64_t>(lag, 0xFFFFFFFFu));
        catchTime_ = now;
      }
    } else if (catchCount_ < 20 || now - catchTime_ <= 2000) {
      if (lag < 100 || depth < 2) {
        catchCount_ = 0;
      } else {
        ++catchCount_;
      }
    } else if (depth < catchDepth_ || lag < catchLag_) {
      catchCount_ = 0;
    } else {
      lagging_ = 1;
    }
  } else {
    // Without a comparison, queue depth alone sets the pace and the state, except that state 3 of
    // kVideo also needs more than 1048576 queued bytes.
    if (video) {
      if (d < 300 && since < 300) offset = std::max<int64_t>(play_scaled(d, f) - since, 0);
      state_.store(depth > 40 && queuedBytes > 1048576 ? 3 : depth >= 16 ? 2 : depth >= 11 ? 1 : 0);
    } else {
      uint8_t state = 0;
      if (variant_ == Variant::kAsVideo) {
        if (depth > 300) {
          state = 3, f = 0.1;
        } else if (depth > 150) {
          state = 2, f = 0.5;
        } else if (depth > 100) {
          state = 1, f = 0.8;
        } else {
          f = depth > 60 ? 0.9 : 1.0;
        }
      } else if (depth > 60) {
        state = depth >= 150 ? 3 : 2, f = 0.1;
      } else if (depth > 30) {
        state = 1, f = 0.5;
      } else {
        f = depth > 15 ? 0.8 : depth > 10 ? 0.9 : 1.0;
      }
      state_.store(state);
      offset = std::max<int64_t>(play_scaled(d, f) - since, 0);
    }
    lagging_ = 0;
    catchCount_ = 0;
  }
  // Last bound on the wait, needed because some paths above do not limit d. A result of 5000
  // becomes 3000 for kAsVideo and 0 for the others; kVideo already drops anything over 750 to 0.
  if (video) {
    if (offset > 750) offset = 0;
  } else if (variant_ == Variant::kAsVideo) {
    if (offset > 3000) offset = 3000;
  } else if (offset > 3000) {
    offset = 0;
  }
  return Commit(now, rtpMs, offset);
}

bool PlayoutTimer::StepCursor(uint32_t now, uint32_t cursorTime, uint32_t depth, uint64_t* delay) {
  const double factor = depth < 5 ? kPlayCursorTable[depth] : 0.8;
  const uint32_t e = cursorTime - cursorLastSender_;
  // A dropped shape leaves the history and *delay untouched, so e keeps growing from the last
  // accepted shape. At depth 6, shapes 40 and 80 ms after it are dropped, and one at 120 passes.
  if (depth > 5 && e < 100) return false;
  const int64_t since = play_since(now, cursorLastScheduled_);
  int64_t offset = 0;
  if (e <= 199 && since < 200) offset = std::max<int64_t>(play_scaled(e, factor) - since, 0);
  cursorLastScheduled_ = now + static_cast<uint32_t>(offset);
  cursorLastSender_ = cursorTime;
  *delay = static_cast<uint64_t>(offset);
  return true;
}

bool PlayoutTimer::AcceptsFrame(bool reference) const {
  const uint8_t state = state_.load(std::memory_order_relaxed);
  return state == 0 || (state < 3 && reference);
}

// A refusal does not move lastDelivery_, so repeated polling cannot prolong the wait. With an
// average cost of 30, state 1 is busy for the first 60 ms after a delivery, and states 2 and 3 for
// 90.
bool PlayoutTimer::ConsumerBusy(uint32_t now) {
  const uint8_t state = state_.load(std::memory_order_relaxed);
  const uint64_t since = now - lastDelivery_;
  if ((state == 1 && since < 2ull * averageCost_) || (state >= 2 && since < 3ull * averageCost_)) return true;
  lastDelivery_ = now;
  return false;
}

void PlayoutTimer::AddDeliveryCost(uint32_t cost) {
  // Moving average with weight 1/16 for the new cost: 160 followed by 320 gives 150 + 20 = 170.
  // Costs of 2000 or more leave it unchanged.
  if (cost < 2000) averageCost_ = averageCost_ * 15 / 16 + cost / 16;
}

// Returns 0 when the picture is level, late or cannot be compared; known tells only whether the
// sender time is valid. Both output pointers may be null. Unlike SyncStep, no age limit is applied
// to the clocks.
uint64_t PlayoutTimer::AudioLead(uint32_t now, uint32_t rtp, bool* known, uint64_t* senderTime) {
  const Mapped m = MapTimes(now, rtp);
  if (known != nullptr) *known = m.senderKnown;
  if (senderTime != nullptr) *senderTime = m.senderTime;
  return m.senderKnown && m.audioKnown && m.senderTime > m.audioTime ? m.senderTime - m.audioTime : 0;
}

void PlayoutTimer::StepVideo(uint32_t now, uint32_t rtp, uint32_t depth, uint64_t queuedBytes, bool* senderKnown,
                             uint64_t* senderTime, bool* audioKnown, uint64_t* audioTime, uint64_t* delay) {
  Mapped m;
  *delay = SyncStep(now, rtp, depth, queuedBytes, &m);
  *senderKnown = m.senderKnown, *senderTime = m.senderTime, *audioKnown = m.audioKnown, *audioTime = m.audioTime;
}

void PlayoutTimer::StepAsVideo(uint32_t now, uint32_t rtp, uint32_t depth, bool* senderKnown, uint64_t* senderTime,
                               bool* audioKnown, uint64_t* audioTime, uint64_t* delay) {
  Mapped m;
  *delay = SyncStep(now, rtp, depth, 0, &m);
  *senderKnown = m.senderKnown, *senderTime = m.senderTime, *audioKnown = m.audioKnown, *audioTime = m.audioTime;
}

void PlayoutTimer::StepAs(uint32_t now, uint32_t rtp, uint32_t depth, bool* senderKnown, uint64_t* senderTime,
                          bool* audioKnown, uint64_t* audioTime, uint64_t* delay) {
  const Mapped m = MapTimes(now, rtp);
  *senderKnown = m.senderKnown, *senderTime = m.senderTime, *audioKnown = m.audioKnown, *audioTime = m.audioTime;
  const double factor = depth < 19 ? kPlayAsTable[depth] : 0.0;
  const uint32_t rtpMs = rtp / 90;
  const uint32_t step = rtpMs - lastRtp_;
  // Advanced before either branch, so the next step is measured correctly whichever one runs.
  lastRtp_ = rtpMs;
  if (m.senderKnown && m.audioKnown) {
    // Negative while the last scheduled picture is still ahead of the audio, which also passes the
    // test below.
    const int64_t after = static_cast<int64_t>(m.audioTime - lastScheduledSender_);
    uint64_t target = m.senderTime;
    if (step < 300 && after < 300) {
      // Continues the sender-time schedule but never before the audio's present position. With a
      // last schedule of 10000, step 40 at depth 2 adds 34; if the audio is at 10020, the delay is
      // 14.
      target = std::max<uint64_t>(lastScheduledSender_ + static_cast<uint64_t>(play_scaled(step, factor)), m.audioTime);
    }
    // A lead of 5 seconds or more is not waited for: the picture goes out now and the schedule
    // restarts at the audio time.
    if (target > m.audioTime && target - m.audioTime < 5000) {
      *delay = target - m.audioTime;
      lastScheduledSender_ = target;
    } else {
      *delay = 0;
      lastScheduledSender_ = m.audioTime;
    }
    return;
  }
  const int64_t since = play_since(now, lastScheduled_);
  if (step < 300 && since < 300) {
    const int64_t offset = std::max<int64_t>(play_scaled(step, factor) - since, 0);
    lastScheduled_ = now + static_cast<uint32_t>(offset);
    *delay = static_cast<uint64_t>(offset);
  } else {
    lastScheduled_ = now;
    *delay = 0;
  }
}

bool PlayoutTimer::StepCursorAsVideo(uint32_t now, uint32_t cursorTimestamp, uint64_t* delay) {
  const uint32_t s = cursorTimestamp / 90;
  // Zero means no cursor has been scheduled yet; the first one goes out at once and sets the base.
  if (cursorLastScheduled_ == 0) {
    cursorLastSender_ = s;
    cursorLastScheduled_ = now;
    *delay = 0;
    return true;
  }
  // The picture time due at now, extended from the last scheduled picture. If 5000 was scheduled
  // for 9000 and now is 9100, 5100 is expected; a cursor at 5500 is 400 ahead and gets factor 1.1.
  const uint32_t expected = lastRtp_ - lastScheduled_ + now;
  const int64_t ahead = static_cast<int32_t>(s - expected);
  // Stays at 0.5 when no picture has been scheduled or the cursor is 5 seconds or more away from
  // it.
  double factor = 0.5;
  if (lastScheduled_ != 0 && ahead > -5000 && ahead < 5000) {
    if (ahead >= 0) {
      factor = ahead > 2000 ? 2.0 : ahead > 1000 ? 1.5 : ahead > 500 ? 1.2 : ahead > 300 ? 1.1 : 1.0;
    } else {
      const int64_t behind = -ahead;
      factor = behind > 2000 ? 0.2 : behind > 1000 ? 0.5 : behind > 500 ? 0.8 : behind > 300 ? 0.9 : 1.0;
    }
  }
  const int64_t since = play_since(now, cursorLastScheduled_);
  const int64_t offset = std::min<int64_t>(std::max<int64_t>(play_scaled(s - cursorLastSender_, factor) - since, 0), 300);
  cursorLastSender_ = s;
  cursorLastScheduled_ = now + static_cast<uint32_t>(offset);
  *delay = static_cast<uint64_t>(offset);
  return true;
}

// Same rule as ConsumerBusy, but judged by the depth passed in instead of state_.
bool PlayoutTimer::ConsumerBusyAs(uint32_t now, uint32_t depth) {
  const uint64_t since = now - lastDelivery_;
  if ((depth > 10 && since < 2ull * averageCost_) || (depth > 15 && since < 3ull * averageCost_)) return true;
  lastDelivery_ = now;
  return false;
}

void PlayoutTimer::NoteArrival(uint32_t now) {
  if (firstArrival_ == 0) firstArrival_ = now;
  // Evaluated only when something arrives, so readiness needs a later arrival more than 1000 ms
  // after the first.
  if (now - firstArrival_ > 1000) readiness_.store(2);
}

void DelayEstimator::Reset() {
  lastRtp = 0;
  lastArrival = 0;
  accumulated = 0;
  // 51200 / 256 = 200 ms.
  threshold = 51200;
  peak = 0;
  peakTime = 0;
  warmingUp = 1;
}

void DelayEstimator::Update(uint32_t now, uint32_t rtp) {
  // The first packet, or one after 10 silent seconds, restarts the measurement but keeps the
  // learned threshold.
  if ((lastRtp == 0 && lastArrival == 0) || now - lastArrival > 10000) {
    lastRtp = rtp;
    lastArrival = now;
    accumulated = 0;
    peak = 0;
    peakTime = 0;
  }
  const uint32_t elapsed = now - lastArrival;
  // Adds arrival time and subtracts media time. Counting 255 instead of 256 per elapsed
  // millisecond lets old delay leak away slowly. 40 ms of media arriving after 60 ms adds 15300 -
  // 10240 = 5060, nearly 20 ms.
  int64_t acc = static_cast<int64_t>(accumulated) + 255ll * elapsed - 256ll * ((rtp - lastRtp) / 90);
  // The floor of 0 keeps early packets from building credit that would hide later delay.
  accumulated = static_cast<int32_t>(std::clamp<int64_t>(acc, 0, INT32_MAX));
  // The threshold rises at once. A peak recorded below it takes effect here when the decay brings
  // the threshold under that peak.
  if (threshold < accumulated || threshold < peak) {
    threshold = std::max(peak, accumulated);
    peak = 0;
    peakTime = now;
    warmingUp = 0;
  } else if (peak < accumulated && now - peakTime > 15000) {
    peak = accumulated;
  }
  int64_t t = threshold;
  if (warmingUp) {
    if (t <= 51200) {
      warmingUp = 0;
    } else {
      t -= 16ll * elapsed;
    }
  } else if (now - peakTime > 200000 && t > 128000) {
    t -= elapsed;
  }
  threshold = static_cast<int32_t>(t < 0 ? 0 : t);
  lastRtp = rtp;
  lastArrival = now;
}

}  // namespace Pelam
