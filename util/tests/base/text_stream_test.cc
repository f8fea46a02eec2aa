#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "util/str_util.h"
#include "util/text_stream.h"

namespace {

using tqn::text_stream_t;

std::string text_of(const text_stream_t& s) { return std::string(s.c_str(), s.length()); }

TEST(TextStream, OneByteBufferHasNoRoom) {
  char buf[1] = {'x'};
  text_stream_t s(buf, 1);
  s << "abc" << 5 << std::string("d") << 'e' << 1.5;
  EXPECT_EQ(s.length(), 0u);
  EXPECT_EQ(buf[0], 0);
}

TEST(TextStream, IntegerRoomRules) {
  struct Case {
    uint32_t size;  // buffer size: room = size - 1
    uint8_t value;
    const char* want;
    bool ok;
  };
  const Case cases[] = {{4, 255, "", false}, {5, 255, "255", true}, {4, 7, "", false}};
  for (const auto& c : cases) {
    char buf[16];
    text_stream_t s(buf, c.size);
    s << c.value;
    EXPECT_EQ(text_of(s), c.want) << c.size;
    EXPECT_EQ(s.ok(), c.ok) << c.size;
  }
}

TEST(TextStream, IntegersPerRadix) {
  struct Case {
    int radix;
    void (*write)(text_stream_t&);
    const char* want;
  };
  const Case cases[] = {
      {10, [](text_stream_t& s) { s << static_cast<int8_t>(-128); }, "-128"},
      {10, [](text_stream_t& s) { s << int64_t{INT64_MIN}; },
       "-9223372036854775808"},
      {10, [](text_stream_t& s) { s << uint64_t{UINT64_MAX}; },
       "18446744073709551615"},
      {10, [](text_stream_t& s) { s << 0u; }, "0"},
      {16, [](text_stream_t& s) { s << uint8_t{0xAB}; }, "AB"},
      {16, [](text_stream_t& s) { s << int16_t{-1}; }, "FFFF"},
      {16, [](text_stream_t& s) { s << uint64_t{0x0123456789ABCDEFull}; },
       "0123456789ABCDEF"},
      {256, [](text_stream_t& s) { s << 0xBEEFu; }, "0000beef"},
      {2, [](text_stream_t& s) { s << uint8_t{5}; }, "00000101"},
      {2, [](text_stream_t& s) { s << uint16_t{0x8001}; },
       "1000000000000001"},
      {8, [](text_stream_t& s) { s << 8; }, "10"},
      {8, [](text_stream_t& s) { s << 0; }, "0"},
      {8, [](text_stream_t& s) { s << -9; }, "-11"},
  };
  for (const auto& c : cases) {
    char buf[128];
    text_stream_t s(buf, sizeof buf);
    s.set_radix(c.radix);
    c.write(s);
    EXPECT_EQ(text_of(s), c.want) << "radix " << c.radix;
    EXPECT_TRUE(s.ok());
  }
}

TEST(TextStream, StringsAreCutOrDropped) {
  char buf[6];  // room 5
  text_stream_t s(buf, sizeof buf);
  s << std::string("abcdef");  // one longer than the room: nothing
  EXPECT_EQ(text_of(s), "");
  s << "abcdef";  // C string: all but the last byte
  EXPECT_EQ(text_of(s), "abcde");
  EXPECT_EQ(buf[5], 0);
  s.reset();
  s << std::string("abcde");
  EXPECT_EQ(text_of(s), "abcde");
  s.reset();
  s << static_cast<const char*>(nullptr) << "x";
  EXPECT_EQ(text_of(s), "x");
}

TEST(TextStream, HexStrings) {
  char buf[64];
  text_stream_t s(buf, sizeof buf);
  s.set_radix(16);
  s << "A\x01";
  EXPECT_EQ(text_of(s), "410100");  // the terminating zero too
  s.reset();
  s.set_radix(256);
  s << std::string("\xff\x0a", 2);
  EXPECT_EQ(text_of(s), "ff0a");
}

TEST(TextStream, BoolFloatsPointers) {
  char buf[128];
  text_stream_t s(buf, sizeof buf);
  s << true << " " << false << " " << 1.5f << " " << -2.0 << " " << 0.00005;
  EXPECT_EQ(text_of(s), "true false 1.50 -2.0000 0.0001");
  s.reset();
  s << reinterpret_cast<const void*>(uintptr_t{0x1234});
  EXPECT_EQ(text_of(s), "0x0000000000001234");  // pointer-width digits
  s.reset();
  s << 1e30;  // beyond 2^63: the C library's two-decimal form
  EXPECT_EQ(text_of(s), "1000000000000000019884624838656.00");
  EXPECT_EQ(s.length(), std::string(buf).size());

  char small[6];  // room 5
  text_stream_t t(small, sizeof small);
  t << 12.5f;  // needs 2 + 3 + 1
  EXPECT_EQ(text_of(t), "");
  t << 2.5f;
  EXPECT_EQ(text_of(t), "2.50");
}

TEST(TextStream, IdsTimesAndAddresses) {
  char buf[128];
  text_stream_t s(buf, sizeof buf);
  s << tqn::uuid128_t{0x0123456789ABCDEFull, 0xFEDCBA9876543210ull};
  EXPECT_EQ(text_of(s), "01234567-89AB-CDEF-FEDC-BA9876543210");
  s.reset();
  plat::clock::local_time_t t;
  t.year = 2021;
  t.month = 3;
  t.day = 7;
  t.hour = 9;
  t.minute = 5;
  t.second = 7;
  t.millisecond = 42;
  s << t;
  EXPECT_EQ(text_of(s), "3/7/2021 9:5:7:42");
  s.reset();
  s << tqn::gmt_time_t{t};
  EXPECT_EQ(text_of(s), "3/7/2021 9:5:7:42 GMT");
  s.reset();
  s << tqn::ipv6_groups_t{{0xfe80, 0, 0, 0, 0, 0, 0, 1}};
  EXPECT_EQ(text_of(s), "FE80:0000:0000:0000:0000:0000:0000:0001");
}

TEST(StrUtil, HexAndUpperCase) {
  char buf[17];
  uint32_t size = 16;
  EXPECT_EQ(tqn::hex64_to_text(1, buf, &size), 3);
  EXPECT_EQ(size, 17u);
  size = 17;
  EXPECT_EQ(tqn::hex64_to_text(0xABCull, buf, &size), 0);
  EXPECT_STREQ(buf, "0000000000000ABC");

  char text[] = "abc-xyz\0def";
  EXPECT_EQ(tqn::to_upper_in_place(text, sizeof text), text);
  EXPECT_STREQ(text, "ABC-XYZ");
  EXPECT_EQ(text[8], 'd');  // stops at the first zero
  char part[] = "abcd";
  tqn::to_upper_in_place(part, 2);
  EXPECT_STREQ(part, "ABcd");
  EXPECT_EQ(tqn::to_upper_in_place(nullptr, 3), nullptr);

  char mixed[] = "MiXeD-9\0ZZ";
  EXPECT_EQ(tqn::str_tolower(mixed, sizeof mixed), mixed);
  EXPECT_STREQ(mixed, "mixed-9");
  EXPECT_EQ(mixed[8], 'Z');
  char head[] = "ABCD";
  tqn::str_tolower(head, 3);
  EXPECT_STREQ(head, "abcD");
  EXPECT_EQ(tqn::str_tolower(nullptr, 3), nullptr);
}

}  // namespace
