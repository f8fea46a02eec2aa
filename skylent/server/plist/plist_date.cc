#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/clock/clock.h"
#include "skylent/server/plist/plist.h"

namespace Plist {

Date::Date() {
  const int64_t us = plat::clock::real_time_us();
  m_time = us >= 0 ? us / 1000000 : -((-us + 999999) / 1000000);
}

void Date::set(int month, int day, int year, int hour, int minute, int second, bool utc) {
  std::tm t{};
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_year = year - 1900;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // The daylight-saving flag of the current local time.
  t.tm_isdst = plat::clock::local_now().is_dst ? 1 : 0;
  time_t result;
  if (!utc) {
    result = mktime(&t);
  } else {
    // Read as local standard time, then moved by the zone's offset at that moment, so that
    // the fields count as UTC.
    t.tm_isdst = 0;
    const time_t as_local = mktime(&t);
    std::tm g{};
    if (!gmtime_r(&as_local, &g)) throw Error("Plist::Date::set() date invalid");
    g.tm_isdst = 0;
    const time_t back = mktime(&g);
    result = as_local + (as_local - back);
  }
  if (result < -1) throw Error("Plist::Date::set() date invalid");
  m_time = static_cast<int64_t>(result);
}

std::string Date::time_as_xml_convention() const {
  plat::clock::local_time_t u;
  constexpr int64_t kLimit = INT64_MAX / 1000000;
  if (m_time > kLimit || m_time < -kLimit || !plat::clock::to_utc(m_time * 1000000, &u))
    throw Error("Plist::Date: time cannot be written");
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", u.year, u.month, u.day,
                u.hour, u.minute, u.second);
  return text;
}

void Date::set_time_from_xml_convention(const std::string& text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ", &year, &month, &day, &hour, &minute,
                  &second) != 6)
    throw Error("Plist: XML date text invalid");
  set(month, day, year, hour, minute, second, true);
}

void Date::set_time_from_apple_epoch(double seconds) {
  const double v = seconds + static_cast<double>(kAppleEpoch);
  // -2^63 <= v < 2^63, and NaN fails both.
  if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0))
    throw Error("Plist: date out of range");
  m_time = static_cast<int64_t>(v);
}

}  // namespace Plist
