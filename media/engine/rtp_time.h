// Clock conversions between engine milliseconds, RTP time and NTP time, and frame-rate meters.
// Single-thread objects owned by their channel.
#pragma once

#include <cstdint>

// 32.32 fixed-point NTP time to milliseconds: (t >> 22) - (t >> 28) - (t >> 29), which is
// t * 1000 / 2^32 up to the truncation of each shift.
uint64_t ntp_time_to_ms(uint64_t ntp);

namespace Pelam {

// The current system time as a 32.32 NTP value (seconds since 1900).
uint64_t NtpTimeNow();

// Engine milliseconds to RTP time at a clock rate.
class CRtpStampConverter {
 public:
  void SetBase(uint32_t rtp, uint32_t time_ms);
  // (rate / 1000) * (time - base time) + base RTP value, in 32-bit wrap-around.
  uint32_t ToRtp(uint32_t time_ms) const;
  void SetVideoRate() { rate_ = 90000; }
  void Reset();
  bool IsValid() const { return valid_; }
  uint32_t Rate() const { return rate_; }

 private:
  bool valid_ = false;
  uint32_t base_rtp_ = 0;
  uint32_t rate_ = 1000;
  uint32_t base_time_ = 0;
};

// Engine milliseconds to NTP time, anchored at one pair.
class CRtpTimeMapper {
 public:
  void SetBase(uint64_t ntp, uint32_t time_ms);
  // base + (time - base time) * 2^32 / 1000. The difference is unsigned when the mapper is
  // unsigned-only, signed otherwise; a result that would fall below 0 gives false.
  bool Map(uint32_t time_ms, uint64_t* ntp) const;
  void Clear() { valid_ = false; }
  void SetUnsignedOnly(bool on) { unsigned_only_ = on; }
  bool IsValid() const { return valid_; }

 private:
  bool valid_ = false;
  bool unsigned_only_ = false;
  uint64_t base_ntp_ = 0;
  uint32_t base_time_ = 0;
};

// The clock of a sending channel: NTP and RTP time of any engine time.
class CRtpSendClock {
 public:
  void SetBase(uint64_t ntp, uint32_t time_ms);
  void Update(uint32_t rtp, uint32_t time_ms);
  bool IsValid() const { return mapper_.IsValid() && converter_.IsValid(); }
  bool MapPair(uint32_t time_ms, uint64_t* ntp, uint32_t* rtp) const;
  void SetVideoRate();
  void Reset();

 private:
  CRtpTimeMapper mapper_;
  CRtpStampConverter converter_;
};

// The clock of a receiving channel: the stream mapping from sender reports and a local mapping.
class CRtpClock {
 public:
  void SetBase(uint64_t ntp, uint32_t rtp);
  bool RtpToMs(uint32_t rtp, uint64_t* ms) const;
  void SetLocalBase(uint64_t ntp, uint32_t time_ms);
  bool RtpToMsLocal(uint32_t time_ms, uint64_t* ms) const;
  void SetVideoRate();
  void Reset();

 private:
  uint32_t rate_ = 1000;
  CRtpTimeMapper stream_;
  CRtpTimeMapper local_;
};

// Frames per second over windows of at least one second.
class CFrameRateMeter {
 public:
  // Counts a frame at `time_ms`; returns the rate (-1.0 until the first full window).
  float Update(uint32_t time_ms);
  // Counts a frame without computing the rate.
  void Tick(uint32_t time_ms);
  // The rate as of `time_ms`: computed when a full window has passed, else the last rate.
  float GetRate(uint32_t time_ms);

 private:
  void Count(uint32_t time_ms, bool compute);
  uint32_t window_start_ = 0;
  uint32_t last_time_ = 0;
  uint32_t frames_ = 0;
  float rate_ = -1.0f;
  bool started_ = false;
  bool gap_ = false;
};

// Keeps at most `rate` frames per second, measured from the start of its window.
class CFrameRateLimiter {
 public:
  explicit CFrameRateLimiter(float rate = 30.0f) : rate_(rate) {}
  void SetRate(float rate) { rate_ = rate; }
  bool ShouldDrop(uint32_t time_ms);

 private:
  uint32_t window_start_ = 0;
  uint32_t accepted_ = 0;
  float rate_;
};

}  // namespace Pelam
