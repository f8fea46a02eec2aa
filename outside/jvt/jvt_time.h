// Jvt times, all read from plat::clock (so the fake test clock drives every one of them).
//
//   Time       signed 64-bit microseconds since 1970-01-01 UTC (the wall clock; may step back)
//   TimeDelta  a signed span in microseconds; the In* conversions truncate toward zero
//   TimeTicks  the only monotonic clock: never steps back, also when the wall clock does
//   CTime      the calendar helper: a time in whole seconds since 1970 with local and GMT
//              broken-down forms and strftime-style formatting
// Local time follows the process's TZ.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <ctime>

namespace Jvt {

// v * unit, held at the ends of the 64-bit range instead of overflowing: seconds and
// milliseconds reach these conversions from records and peers, and a far-off time must stay a
// far-off time, never wrap into the past.
constexpr int64_t SaturatingScale(int64_t v, int64_t unit) {
  constexpr int64_t kMax = INT64_MAX;
  constexpr int64_t kMin = INT64_MIN;
  if (v > kMax / unit) return kMax;
  if (v < kMin / unit) return kMin;
  return v * unit;
}

class TimeDelta {
 public:
  constexpr TimeDelta() = default;
  static constexpr TimeDelta FromDays(int64_t v) { return TimeDelta(SaturatingScale(v, 86400000000LL)); }
  static constexpr TimeDelta FromHours(int64_t v) { return TimeDelta(SaturatingScale(v, 3600000000LL)); }
  static constexpr TimeDelta FromMinutes(int64_t v) { return TimeDelta(SaturatingScale(v, 60000000LL)); }
  static constexpr TimeDelta FromSeconds(int64_t v) { return TimeDelta(SaturatingScale(v, 1000000LL)); }
  static constexpr TimeDelta FromMilliseconds(int64_t v) { return TimeDelta(SaturatingScale(v, 1000LL)); }
  static constexpr TimeDelta FromMicroseconds(int64_t v) { return TimeDelta(v); }

  constexpr int InDays() const { return static_cast<int>(us_ / 86400000000LL); }
  constexpr int InHours() const { return static_cast<int>(us_ / 3600000000LL); }
  constexpr int InMinutes() const { return static_cast<int>(us_ / 60000000LL); }
  constexpr int64_t InSeconds() const { return us_ / 1000000LL; }
  constexpr int64_t InMilliseconds() const { return us_ / 1000LL; }
  constexpr int64_t InMicroseconds() const { return us_; }
  constexpr int64_t ToInternalValue() const { return us_; }

  constexpr TimeDelta operator+(TimeDelta o) const { return TimeDelta(us_ + o.us_); }
  constexpr TimeDelta operator-(TimeDelta o) const { return TimeDelta(us_ - o.us_); }
  constexpr TimeDelta operator-() const { return TimeDelta(-us_); }
  constexpr bool operator==(const TimeDelta&) const = default;
  constexpr auto operator<=>(const TimeDelta&) const = default;

 private:
  constexpr explicit TimeDelta(int64_t us) : us_(us) {}
  int64_t us_ = 0;
};

class Time {
 public:
  constexpr Time() = default;
  static Time Now();
  // Now() plus the offset that MM_InitWithServerTime set (0 until then): the service's clock.
  static Time MM_Now();
  // Takes the service's current time: the offset becomes server_now - Now() (either sign).
  static void MM_InitWithServerTime(Time server_now);
  static TimeDelta MM_ServerOffset();

  static constexpr Time FromInternalValue(int64_t us) { return Time(us); }
  static constexpr Time FromTimeT(time_t t) { return Time(SaturatingScale(static_cast<int64_t>(t), 1000000LL)); }
  constexpr int64_t ToInternalValue() const { return us_; }
  // Whole seconds, rounded toward minus infinity (so a time before 1970 never rounds up).
  time_t ToTimeT() const;
  constexpr bool is_null() const { return us_ == 0; }

  constexpr Time operator+(TimeDelta d) const { return Time(us_ + d.InMicroseconds()); }
  constexpr Time operator-(TimeDelta d) const { return Time(us_ - d.InMicroseconds()); }
  constexpr TimeDelta operator-(Time o) const { return TimeDelta::FromMicroseconds(us_ - o.us_); }
  constexpr bool operator==(const Time&) const = default;
  constexpr auto operator<=>(const Time&) const = default;

 private:
  constexpr explicit Time(int64_t us) : us_(us) {}
  int64_t us_ = 0;
};

class TimeTicks {
 public:
  constexpr TimeTicks() = default;
  static TimeTicks Now();
  constexpr int64_t ToInternalValue() const { return us_; }
  constexpr TimeTicks operator+(TimeDelta d) const { return TimeTicks(us_ + d.InMicroseconds()); }
  constexpr TimeDelta operator-(TimeTicks o) const { return TimeDelta::FromMicroseconds(us_ - o.us_); }
  constexpr bool operator==(const TimeTicks&) const = default;
  constexpr auto operator<=>(const TimeTicks&) const = default;

 private:
  constexpr explicit TimeTicks(int64_t us) : us_(us) {}
  int64_t us_ = 0;
};

// Broken-down time as the host passes it (the fields of struct tm: year since 1900, month
// 0-11, day of week 0 Sunday).
class CTime {
 public:
  CTime() = default;
  explicit CTime(int64_t seconds) : t_(seconds) {}
  // The calendar constructor. daylight: -1 unknown (the C library decides), 0 standard time,
  // 1 daylight time. last: 0 the fields are UTC, 1 they are local time (normalised: month 13 is
  // January of the next year; a local time inside a spring-forward gap moves forward by the
  // gap). An impossible value gives time 0 and valid() false.
  CTime(int year, int month, int day, int hour, int minute, int second, int daylight = -1,
        int last = 1);
  // From a GMT broken-down time (struct tm fields, tm_year since 1900, tm_mon 0-11).
  static CTime FromGmtTm(const std::tm& gmt);
  static CTime GetCurrentTime();
  static CTime GetCurrentGmtTime() { return GetCurrentTime(); }
  // The wall clock in whole seconds since 1970 (follows a wall-clock step back).
  static int64_t GetTickCount();

  int64_t GetTime() const { return t_; }
  bool valid() const { return valid_; }
  Time ToJvtTime() const { return Time::FromTimeT(static_cast<time_t>(t_)); }

  // Local and GMT broken-down forms; false when the time cannot be broken down.
  bool GetLocalTm(std::tm* out) const;
  bool GetGmtTm(std::tm* out) const;
  int GetYear() const;    // local
  int GetMonth() const;   // 1-12
  int GetDay() const;
  int GetHour() const;
  int GetMinute() const;
  int GetSecond() const;
  int GetDayOfWeek() const;  // 1 Sunday - 7 Saturday

  // strftime patterns into the caller's buffer of `size` characters: the result is cut to
  // size-1 characters and always terminated (never written past the buffer); answers the
  // length written. Local / GMT.
  size_t Format(char* buffer, size_t size, const char* pattern) const;
  size_t Format(wchar_t* buffer, size_t size, const wchar_t* pattern) const;
  size_t FormatGmt(char* buffer, size_t size, const char* pattern) const;
  size_t FormatGmt(wchar_t* buffer, size_t size, const wchar_t* pattern) const;

  // The local time zone as text: "GMT+08:00" style with the zone's abbreviation in brackets
  // behind it ("GMT-05:00 (EST)").
  static void GetTimeZoneText(wchar_t* buffer, size_t size);

 private:
  int64_t t_ = 0;
  bool valid_ = true;
};

}  // namespace Jvt
