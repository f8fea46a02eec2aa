#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

#include "util/str_util.h"

namespace {

TEST(StrUtilText, TrimAndSplit) {
  EXPECT_EQ(tqn::str_trim("  a b \t\n"), "a b");
  EXPECT_EQ(tqn::str_trim_left("  a "), "a ");
  EXPECT_EQ(tqn::str_trim_right("  a "), "  a");
  EXPECT_EQ(tqn::str_trim(" \t "), "");
  std::vector<std::string> list = {"old"};
  tqn::str_split(" a ; ;b;; c d ;", list, ';');
  EXPECT_EQ(list, (std::vector<std::string>{"a", "b", "c d"}));
  tqn::str_split("", list, ';');
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(tqn::str_equal_nocase("Host", "hOST"));
  EXPECT_TRUE(tqn::str_equal_nocase("", ""));
  EXPECT_FALSE(tqn::str_equal_nocase("Host", "Hos"));
  EXPECT_FALSE(tqn::str_equal_nocase("a@", "a`"));  // letters only: '@' and '`' differ by the case bit
  EXPECT_FALSE(tqn::str_equal_nocase("\xC3\x84", "\xC3\xA4"));  // no folding beyond ASCII
}

TEST(StrUtilText, WideNarrowAreUtf8) {
  char* narrow = nullptr;
  uint32_t n = 0;
  ASSERT_EQ(tqn::wide_to_narrow(L"Gr\u00fc\u00dfe \u20ac", &narrow, &n), 0);
  EXPECT_STREQ(narrow, "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac");
  EXPECT_EQ(n, std::strlen(narrow));
  wchar_t* wide = nullptr;
  ASSERT_EQ(tqn::narrow_to_wide(narrow, &wide, &n), 0);
  EXPECT_EQ(std::wstring(wide), L"Gr\u00fc\u00dfe \u20ac");
  EXPECT_EQ(n, 7u);
  delete[] narrow;
  delete[] wide;
  EXPECT_EQ(tqn::wide_to_narrow(nullptr, &narrow, &n), 2);
  EXPECT_EQ(tqn::narrow_to_wide(nullptr, &wide, &n), 2);
}

TEST(StrUtilText, Gcd) {
  const struct { uint32_t a, b, want; } cases[] = {
      {12, 18, 6}, {18, 12, 6}, {0, 5, 5}, {7, 0, 7}, {0, 0, 0}, {17, 5, 1}, {1024, 48, 16},
      {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}};
  for (const auto& c : cases) EXPECT_EQ(tqn::gcd(c.a, c.b), c.want) << c.a << " " << c.b;
}

TEST(StrUtilAddress, TextChecksAndConversions) {
  EXPECT_TRUE(tqn::is_ipv4_text("10.1.2.3"));
  EXPECT_TRUE(tqn::is_ipv4_text("255.255.255.255"));
  EXPECT_FALSE(tqn::is_ipv4_text("10.1.2"));
  EXPECT_FALSE(tqn::is_ipv4_text("host"));
  EXPECT_FALSE(tqn::is_ipv4_text(nullptr));
  EXPECT_TRUE(tqn::is_ipv6_text("fe80::1"));
  EXPECT_TRUE(tqn::is_ipv6_text("[fe80::1%4]:443"));
  EXPECT_FALSE(tqn::is_ipv6_text("[fe80::1"));
  EXPECT_FALSE(tqn::is_ipv6_text("10.1.2.3"));
  EXPECT_EQ(tqn::colon_count("a:b::c"), 3u);

  uint8_t a4[4];
  EXPECT_EQ(tqn::text_to_address(AF_INET, "192.168.0.7", a4), 1);
  EXPECT_EQ(a4[0], 192);
  EXPECT_EQ(a4[3], 7);
  uint8_t a6[16];
  EXPECT_EQ(tqn::text_to_address(AF_INET6, "::1", a6), 1);
  EXPECT_EQ(a6[15], 1);
  EXPECT_EQ(tqn::text_to_address(AF_INET, "::1", a6), 0);
  EXPECT_EQ(tqn::text_to_address(AF_UNIX, "x", a6), 0);
  const std::string long_text(80, '1');
  EXPECT_EQ(tqn::text_to_address(AF_INET6, long_text.c_str(), a6), 0);
  char buf[64];
  EXPECT_STREQ(tqn::address_to_text(AF_INET, a4, buf), "192.168.0.7");
  EXPECT_STREQ(tqn::address_to_text(AF_INET6, a6, buf), "::1");
  EXPECT_EQ(tqn::address_to_text(AF_UNIX, a6, buf), nullptr);
}

TEST(StrUtilAddress, ExpandIpv6) {
  const struct { const char* text; const char* address; const char* zone; } cases[] = {
      {"[fe80::1%4]", "fe80:0000:0000:0000:0000:0000:0000:1", "4"},
      {"fe80::1", "fe80:0000:0000:0000:0000:0000:0000:1", ""},
      {"::1", "0000:0000:0000:0000:0000:0000:0000:1", ""},
      {"1::", "1:0000:0000:0000:0000:0000:0000:0000", ""},
      {"1:2::3:4", "1:2:0000:0000:0000:0000:3:4", ""},
      {"::ffff:1.2.3.4", "0000:0000:0000:0000:0000:ffff:1.2.3.4", ""},
      {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8", ""},
  };
  for (const auto& c : cases) {
    std::string address, zone;
    tqn::expand_ipv6(c.text, &address, &zone);
    EXPECT_EQ(address, c.address) << c.text;
    EXPECT_EQ(zone, c.zone) << c.text;
  }
}

TEST(StrUtilAddress, MatchingLists) {
  EXPECT_TRUE(tqn::ipv4_matches("10.1.2.3", "10.0.0.0/8"));
  EXPECT_FALSE(tqn::ipv4_matches("10.1.2.3", "10.0.0.0/16"));
  EXPECT_TRUE(tqn::ipv4_matches("10.1.2.3", "0.0.0.0/0"));
  EXPECT_FALSE(tqn::ipv4_matches("10.1.2.3", "10.0.0.0/33"));
  EXPECT_FALSE(tqn::ipv4_matches("10.1.2.3", "10.0.0.0/x"));
  EXPECT_FALSE(tqn::ipv4_matches("host", "10.0.0.0/8"));
  EXPECT_TRUE(tqn::ipv4_matches(" 10.1.2.3 ", "10.1.2.3"));
  EXPECT_TRUE(tqn::address_in_list("192.168.1.9", "10.0.0.0/8; 192.168.0.0/16", ';'));
  EXPECT_FALSE(tqn::address_in_list("172.16.0.1", "10.0.0.0/8; 192.168.0.0/16", ';'));
  EXPECT_FALSE(tqn::address_in_list("::1", "::1", ';'));

  const struct { const char* text; const char* pattern; bool want; } cases[] = {
      {"a.b.c", "*.b.c", true},   {"a.b", "a?b", true},          {"ab", "a?b", false},
      {"anything", "*", true},    {"x.example.com", "*.example.com", true},
      {"example.com", "*.example.com", false}, {"a.com.com", "*.com", true},
      {"host1.lan", "host*", true}, {"myhost", "host*", false}, {"abcabd", "a*d", true},
      {"abcabe", "a*d", false},   {"aXbYc", "a*b*c", true},      {"ab", "ab", true},
      {"", "*", true},            {"", "a*", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tqn::wildcard_match(c.text, c.pattern), c.want) << c.text << " ~ " << c.pattern;
  }
  EXPECT_TRUE(tqn::host_in_list("intra.corp", "localhost, *.corp", ','));
  EXPECT_FALSE(tqn::host_in_list("www.org", "localhost, *.corp", ','));
}

TEST(StrUtilAddress, RandomIdFillsSixteenBytes) {
  uint8_t a[16] = {}, b[16] = {};
  tqn::random_id(a);
  tqn::random_id(b);
  EXPECT_NE(std::memcmp(a, b, 16), 0);
  // Each 32-bit word is two 15-bit values: bits 15 and 31 are always clear.
  for (int w = 0; w < 4; ++w) {
    uint32_t v;
    std::memcpy(&v, a + 4 * w, 4);
    EXPECT_EQ(v & 0x80008000u, 0u);
  }
}

}  // namespace
