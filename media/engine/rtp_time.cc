/*
 * Converts between engine milliseconds, RTP stamps and NTP time by holding one matching pair as a
 * base and extending a straight line from it. The send clock joins an NTP line and an RTP line, so
 * it answers only once both SetBase and Update have been called since the last rate change or
 * reset. The receive clock keeps two separate NTP lines. The frame-rate classes share no state
 * with the clocks.
 */
#include "media/engine/rtp_time.h"

#include "platform/clock/clock.h"

// One second, 1 << 32, gives 1024 - 16 - 8 = 1000.
uint64_t ntp_time_to_ms(uint64_t t) { return (t >> 22) - (t >> 28) - (t >> 29); }

namespace Pelam {

uint64_t NtpTimeNow() {
  uint64_t ft = plat::clock::unix_us_to_filetime(plat::clock::real_time_us());
  constexpr uint64_t kSeconds1601To1900 = 9435484800ULL;
  uint64_t seconds = ft / 10000000ULL - kSeconds1601To1900;
  uint64_t rest = ft % 10000000ULL;
  // The remainder is below 10000000, so the shift fits in 64 bits; half a second, 5000000, becomes
  // 0x80000000.
  uint64_t fraction = (rest << 32) / 10000000ULL;
  return (seconds << 32) | (fraction & 0xFFFFFFFFULL);
}

void CRtpStampConverter::SetBase(uint32_t rtp, uint32_t time_ms) {
  base_rtp_ = rtp;
  base_time_ = time_ms;
  valid_ = true;
}

uint32_t CRtpStampConverter::ToRtp(uint32_t time_ms) const {
  return (rate_ / 1000u) * (time_ms - base_time_) + base_rtp_;
}

void CRtpStampConverter::Reset() {
  valid_ = false;
  rate_ = 1000;
}

void CRtpTimeMapper::SetBase(uint64_t ntp, uint32_t time_ms) {
  base_ntp_ = ntp;
  base_time_ = time_ms;
  valid_ = true;
}

bool CRtpTimeMapper::Map(uint32_t time_ms, uint64_t* ntp) const {
  if (ntp == nullptr) return false;
  // The subtraction wraps, so a base of 0xFFFFFFF0 and a time of 0x10 are 32 ms apart.
  uint32_t udiff = time_ms - base_time_;
  if (unsigned_only_) {
    *ntp = base_ntp_ + (static_cast<uint64_t>(udiff) << 32) / 1000u;
    return true;
  }
  int32_t diff = static_cast<int32_t>(udiff);
  if (diff >= 0) {
    *ntp = base_ntp_ + (static_cast<uint64_t>(diff) << 32) / 1000u;
    return true;
  }
  // Widening before the negation keeps the most negative 32-bit difference from overflowing.
  uint64_t back = (static_cast<uint64_t>(-static_cast<int64_t>(diff)) << 32) / 1000u;
  if (back > base_ntp_) return false;
  *ntp = base_ntp_ - back;
  return true;
}

void CRtpSendClock::SetBase(uint64_t ntp, uint32_t time_ms) {
  mapper_.SetBase(ntp, time_ms);
  // The converter's new base lies on its old line, so RTP output does not jump when the NTP base
  // moves.
  if (converter_.IsValid()) converter_.SetBase(converter_.ToRtp(time_ms), time_ms);
}

void CRtpSendClock::Update(uint32_t rtp, uint32_t time_ms) {
  converter_.SetBase(rtp, time_ms);
  uint64_t ntp = 0;
  if (mapper_.IsValid() && mapper_.Map(time_ms, &ntp)) mapper_.SetBase(ntp, time_ms);
}

bool CRtpSendClock::MapPair(uint32_t time_ms, uint64_t* ntp, uint32_t* rtp) const {
  if (!IsValid() || ntp == nullptr || rtp == nullptr) return false;
  if (!mapper_.Map(time_ms, ntp)) return false;
  *rtp = converter_.ToRtp(time_ms);
  return true;
}

void CRtpSendClock::SetVideoRate() {
  mapper_.Clear();
  converter_.Reset();
  // Must follow the converter's Reset, which puts the rate back to 1000.
  converter_.SetVideoRate();
  mapper_.SetUnsignedOnly(true);
}

void CRtpSendClock::Reset() {
  mapper_.Clear();
  mapper_.SetUnsignedOnly(false);
  converter_.Reset();
}

void CRtpClock::SetBase(uint64_t ntp, uint32_t rtp) { stream_.SetBase(ntp, rtp / (rate_ / 1000u)); }

bool CRtpClock::RtpToMs(uint32_t rtp, uint64_t* ms) const {
  if (ms == nullptr || !stream_.IsValid()) return false;
  uint64_t ntp = 0;
  if (!stream_.Map(rtp / (rate_ / 1000u), &ntp)) return false;
  *ms = ntp_time_to_ms(ntp);
  return true;
}

void CRtpClock::SetLocalBase(uint64_t ntp, uint32_t time_ms) { local_.SetBase(ntp, time_ms); }

bool CRtpClock::RtpToMsLocal(uint32_t time_ms, uint64_t* ms) const {
  if (ms == nullptr || !local_.IsValid()) return false;
  uint64_t ntp = 0;
  if (!local_.Map(time_ms, &ntp)) return false;
  *ms = ntp_time_to_ms(ntp);
  return true;
}

void CRtpClock::SetVideoRate() {
  stream_.Clear();
  local_.Clear();
  rate_ = 90000;
  // Only the local mapping turns unsigned; an RTP stamp earlier than its base still maps
  // backwards.
  local_.SetUnsignedOnly(true);
}

void CRtpClock::Reset() {
  stream_.Clear();
  local_.Clear();
  local_.SetUnsignedOnly(false);
  rate_ = 1000;
}

void CFrameRateMeter::Count(uint32_t time_ms, bool compute) {
  if (!started_) {
    started_ = true;
    window_start_ = time_ms;
    last_time_ = time_ms;
    frames_ = 1;
    rate_ = -1.0f;
    gap_ = false;
    return;
  }
  if (time_ms - last_time_ <= 1000u) {
    ++frames_;
    gap_ = false;
    uint32_t elapsed = time_ms - window_start_;
    if (compute && elapsed >= 1000u) {
      rate_ = static_cast<float>(frames_) * 1000.0f / static_cast<float>(elapsed);
      window_start_ = time_ms;
      frames_ = 0;
    }
  } else {
    window_start_ = time_ms;
    frames_ = 1;
    // A single gap keeps the old rate; a second one in a row means frames arrive more than a
    // second apart, reported as 1.
    if (gap_ && compute) rate_ = 1.0f;
    gap_ = true;
  }
  last_time_ = time_ms;
}

float CFrameRateMeter::Update(uint32_t time_ms) {
  Count(time_ms, true);
  return rate_;
}

void CFrameRateMeter::Tick(uint32_t time_ms) { Count(time_ms, false); }

float CFrameRateMeter::GetRate(uint32_t time_ms) {
  if (!started_) return rate_;
  uint32_t elapsed = time_ms - window_start_;
  if (elapsed >= 1000u) {
    rate_ = static_cast<float>(frames_) * 1000.0f / static_cast<float>(elapsed);
    window_start_ = time_ms;
    frames_ = 0;
  }
  return rate_;
}

bool CFrameRateLimiter::ShouldDrop(uint32_t time_ms) {
  if (window_start_ == 0 || static_cast<int32_t>(time_ms - window_start_) < 0) {
    window_start_ = time_ms;
    accepted_ = 1;
    return false;
  }
  // At 30 per second, 33 ms allows 0.99 and the second frame is dropped; 34 ms allows 1.02 and it
  // is kept.
  float allowed = static_cast<float>(time_ms - window_start_) * rate_ / 1000.0f;
  if (allowed < static_cast<float>(accepted_)) return true;
  ++accepted_;
  // After the 61st accepted frame the next call opens a new window, which caps the burst allowed
  // after a pause.
  if (accepted_ > 60) window_start_ = 0;
  return false;
}

}  // namespace Pelam
