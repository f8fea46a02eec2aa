/*
 * Turns platform clock readings into wall time, server-adjusted time, monotonic ticks and calendar
 * fields. Calendar reads go from whole seconds to a std::tm in one shared helper, and the
 * formatting methods pass that std::tm to a second helper that fills the caller's buffer. Server
 * time rests on one process-wide atomic offset, which must be set before the adjusted clock can
 * differ from the local one.
 */
#include "outside/jvt/jvt_time.h"

#include <atomic>
#include <cwchar>

#include "outside/jvt/testing.h"
#include "platform/clock/clock.h"

namespace Jvt {
namespace {

// Server time minus wall clock, in microseconds. Atomic so that threads can set and read it
// without a lock.
std::atomic<int64_t> g_server_offset_us{0};

// Broken-down form of a time in seconds; local or GMT.
bool broken_down(int64_t seconds, bool local, std::tm* out) {
  if (out == nullptr) return false;
  // Keeps the multiplication by 1000000 inside 64 bits; times outside these bounds are reported as
  // failure.
  if (seconds > INT64_MAX / 1000000 || seconds < INT64_MIN / 1000000) return false;
  const int64_t us = seconds * 1000000;
  if (local) return plat::clock::to_local_tm(us, out);
  plat::clock::local_time_t lt;
  if (!plat::clock::to_utc(us, &lt)) return false;
  *out = plat::clock::to_tm(lt);
  out->tm_isdst = 0;
  // Set by hand so that %Z prints GMT. The literal lives for the whole program, so the pointer in
  // *out stays valid after return.
  out->tm_zone = "GMT";
  return true;
}

template <typename Ch>
size_t format_into(const std::tm& tm, Ch* buffer, size_t size, const Ch* pattern) {
  if (buffer == nullptr || size == 0) return 0;
  buffer[0] = Ch(0);
  if (pattern == nullptr) return 0;
  // strftime writes nothing useful when the result does not fit: format into a buffer large
  // enough, then cut to the caller's.
  Ch big[1024];
  size_t n;
  if constexpr (std::is_same_v<Ch, char>)
    n = std::strftime(big, sizeof(big), pattern, &tm);
  else
    n = std::wcsftime(big, sizeof(big) / sizeof(big[0]), pattern, &tm);
  // Leaves room for the terminator: with size 5, "2024-03-01" is cut to "2024" and 4 is returned.
  if (n >= size) n = size - 1;
  for (size_t i = 0; i < n; ++i) buffer[i] = big[i];
  buffer[n] = Ch(0);
  return n;
}

}  // namespace

Time Time::Now() { return Time(plat::clock::real_time_us()); }

Time Time::MM_Now() { return Time(plat::clock::real_time_us() + g_server_offset_us.load()); }

void Time::MM_InitWithServerTime(Time server_now) {
  // Only the difference is kept, so MM_Now goes on running with the wall clock and shifts along
  // when that clock is stepped.
  g_server_offset_us.store(server_now.us_ - plat::clock::real_time_us());
}

TimeDelta Time::MM_ServerOffset() { return TimeDelta::FromMicroseconds(g_server_offset_us.load()); }

time_t Time::ToTimeT() const {
  int64_t s = us_ / 1000000;
  // Division truncates toward zero, so a negative remainder needs one more step down: -1
  // microsecond gives 0 and then -1, while -1000000 gives exactly -1.
  if (us_ % 1000000 < 0) --s;
  return static_cast<time_t>(s);
}

TimeTicks TimeTicks::Now() { return TimeTicks(static_cast<int64_t>(plat::clock::monotonic_us())); }

CTime::CTime(int year, int month, int day, int hour, int minute, int second, int daylight,
             int last) {
  plat::clock::local_time_t lt;
  lt.year = year;
  lt.month = month;
  lt.day = day;
  lt.hour = hour;
  lt.minute = minute;
  lt.second = second;
  int64_t us = 0;
  bool ok;
  if (last == 0) {
    ok = plat::clock::from_utc(lt, &us);
  } else {
    ok = plat::clock::from_local(lt, &us, daylight);
  }
  if (!ok) {
    valid_ = false;
    // 0 is also the real time 1970-01-01 UTC, so callers must ask valid() to tell a failure apart.
    t_ = 0;
    return;
  }
  t_ = us / 1000000;
}

CTime CTime::FromGmtTm(const std::tm& gmt) {
  return CTime(gmt.tm_year + 1900, gmt.tm_mon + 1, gmt.tm_mday, gmt.tm_hour, gmt.tm_min,
               gmt.tm_sec, -1, 0);
}

CTime CTime::GetCurrentTime() { return CTime(GetTickCount()); }

int64_t CTime::GetTickCount() { return Time::Now().ToTimeT(); }

bool CTime::GetLocalTm(std::tm* out) const { return broken_down(t_, true, out); }
bool CTime::GetGmtTm(std::tm* out) const { return broken_down(t_, false, out); }

// Each of these getters repeats the local conversion and answers 0 when it fails. For hour, minute
// and second 0 is also a normal value; GetLocalTm tells the two apart.
int CTime::GetYear() const { std::tm tm{}; return GetLocalTm(&tm) ? tm.tm_year + 1900 : 0; }
int CTime::GetMonth() const { std::tm tm{}; return GetLocalTm(&tm) ? tm.tm_mon + 1 : 0; }
int CTime::GetDay() const { std::tm tm{}; return GetLocalTm(&tm) ? tm.tm_mday : 0; }
int CTime::GetHour() const { std::tm tm{}; return GetLocalTm(&tm) ? tm.tm_hour : 0; }
int CTime::GetMinute() const { std::tm tm{}; return GetLocalTm(&tm) ? tm.tm_min : 0; }
int CTime::GetSecond() const { std::tm tm{}; return GetLocalTm(&tm) ? tm.tm_sec : 0; }
int CTime::GetDayOfWeek() const { std::tm tm{}; return GetLocalTm(&tm) ? tm.tm_wday + 1 : 0; }

size_t CTime::Format(char* buffer, size_t size, const char* pattern) const {
  std::tm tm{};
  if (!GetLocalTm(&tm)) {
    // Ends the buffer even on failure, so the caller does not read old contents as a result.
    if (buffer && size) buffer[0] = 0;
    return 0;
  }
  return format_into(tm, buffer, size, pattern);
}

size_t CTime::Format(wchar_t* buffer, size_t size, const wchar_t* pattern) const {
  std::tm tm{};
  if (!GetLocalTm(&tm)) {
    if (buffer && size) buffer[0] = 0;
    return 0;
  }
  return format_into(tm, buffer, size, pattern);
}

size_t CTime::FormatGmt(char* buffer, size_t size, const char* pattern) const {
  std::tm tm{};
  if (!GetGmtTm(&tm)) {
    if (buffer && size) buffer[0] = 0;
    return 0;
  }
  return format_into(tm, buffer, size, pattern);
}

size_t CTime::FormatGmt(wchar_t* buffer, size_t size, const wchar_t* pattern) const {
  std::tm tm{};
  if (!GetGmtTm(&tm)) {
    if (buffer && size) buffer[0] = 0;
    return 0;
  }
  return format_into(tm, buffer, size, pattern);
}

void CTime::GetTimeZoneText(wchar_t* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  std::tm tm{};
  if (!plat::clock::to_local_tm(Time::Now().ToInternalValue(), &tm)) {
    buffer[0] = 0;
    return;
  }
  const long off = tm.tm_gmtoff;
  // The sign is printed separately, so hours and minutes come from the magnitude: -12600 gives 3
  // and 1800 / 60 = 30, hence "GMT-03:30".
  const long a = off < 0 ? -off : off;
  wchar_t text[96];
  std::swprintf(text, 96, L"GMT%lc%02ld:%02ld (", static_cast<wint_t>(off < 0 ? L'-' : L'+'),
                a / 3600, (a % 3600) / 60);
  std::wstring out = text;
  const char* abbr = tm.tm_zone ? tm.tm_zone : "";
  for (const char* p = abbr; *p; ++p) out += static_cast<wchar_t>(static_cast<unsigned char>(*p));
  out += L')';
  size_t n = out.size() < size - 1 ? out.size() : size - 1;
  for (size_t i = 0; i < n; ++i) buffer[i] = out[i];
  buffer[n] = 0;
}

}  // namespace Jvt

namespace outside::jvt::testing {
void reset_server_time() { Jvt::g_server_offset_us.store(0); }
}  // namespace outside::jvt::testing
