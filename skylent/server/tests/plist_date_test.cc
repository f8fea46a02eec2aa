// Date text round trips in the process's time zone: CTest runs this program once per TZ value
// (each its own process), so no test changes TZ in a running, threaded program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/clock/clock.h"
#include "skylent/server/plist/plist.h"

namespace {

TEST(PlistDate, TextCountsTheSameInEveryTimeZone) {
  std::printf("TZ=%s\n", std::getenv("TZ") ? std::getenv("TZ") : "(unset)");
  struct row {
    const char* text;
    int64_t count;
  };
  // Winter and summer dates, a leap day, the ends of days around the zones' shifts.
  const row rows[] = {
      {"2014-03-05T10:20:30Z", 1394014830}, {"2014-07-01T00:00:00Z", 1404172800},
      {"2016-02-29T23:59:59Z", 1456790399}, {"1970-01-01T00:00:00Z", 0},
      {"2001-01-01T00:00:00Z", 978307200},  {"2023-03-26T01:30:00Z", 1679794200},
      {"2023-10-29T01:30:00Z", 1698543000}, {"2038-01-19T03:14:08Z", 2147483648},
  };
  for (const auto& r : rows) {
    Plist::Date d(0);
    d.set_time_from_xml_convention(r.text);
    EXPECT_EQ(d.time_as_epoch(), r.count) << r.text;
    EXPECT_EQ(d.time_as_xml_convention(), r.text);
    // Through the binary form and back.
    std::vector<char> bin;
    Plist::serialize_binary(d, bin);
    const boost::any back = Plist::parse(bin.data(), static_cast<int64_t>(bin.size()));
    EXPECT_EQ(boost::any_cast<Plist::Date>(back).time_as_epoch(), r.count);
  }
}

// The local time's daylight-saving flag, which Plist::Date::set takes from the current time.
TEST(PlistDate, LocalTimeCarriesTheDaylightSavingFlag) {
  const char* tz = std::getenv("TZ");
  plat::clock::local_time_t winter, summer;
  ASSERT_TRUE(plat::clock::to_local(int64_t{1389000000} * 1000000, &winter));  // January 2014
  ASSERT_TRUE(plat::clock::to_local(int64_t{1404172800} * 1000000, &summer));  // July 2014
  const std::string zone = tz ? tz : "";
  if (zone == "Europe/Berlin" || zone == "America/Los_Angeles") {
    EXPECT_FALSE(winter.is_dst);
    EXPECT_TRUE(summer.is_dst);
  } else if (zone == "Australia/Lord_Howe") {
    EXPECT_TRUE(winter.is_dst);
    EXPECT_FALSE(summer.is_dst);
  } else {
    EXPECT_FALSE(winter.is_dst);
    EXPECT_FALSE(summer.is_dst);
  }
}

}  // namespace
