// The resource record's texts: bounded copies, whole characters, replacement of broken network
// names, and writers racing the painting.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "skylent/app/windows/sk_resource.h"

namespace {

struct SkResourceTest : ::testing::Test {
  void SetUp() override { sk_resource::instance().reset_for_testing(); }
  void TearDown() override { sk_resource::instance().reset_for_testing(); }
};

TEST_F(SkResourceTest, CopiesAreBounded) {
  sk_resource& r = sk_resource::instance();
  r.set_service_name(std::wstring(200, L'n').c_str());
  EXPECT_EQ(r.service_name(), std::wstring(63, L'n'));
  r.set_wifi_name(std::string(100, 'w').c_str());
  EXPECT_EQ(r.wifi_name().size(), 63u);
  r.set_passcode("12345678901234567890");
  EXPECT_EQ(r.passcode(), "123456789012345");
  r.set_passcode(nullptr);  // null keeps the text
  EXPECT_EQ(r.passcode(), "123456789012345");
}

TEST(SkCutUtf8, NeverSplitsACharacter) {
  struct row {
    std::string in;
    size_t max;
    std::string out;
  } rows[] = {
      {"abc", 5, "abc"},
      {"ab\xC3\xA4", 3, "ab"},              // a two-byte character across the cut
      {"a\xE2\x82\xAC" "b", 3, "a"},        // three bytes
      {"a\xF0\x9F\x98\x80", 4, "a"},        // four bytes
      {"\xFF\xFF\xFF\xFF", 2, "\xFF\xFF"},  // not UTF-8: cut where asked
  };
  for (const auto& r : rows) EXPECT_EQ(sk_cut_utf8(r.in, r.max), r.out) << r.in;
}

TEST_F(SkResourceTest, BrokenNetworkNamesDrawReplacementCharacters) {
  sk_resource& r = sk_resource::instance();
  r.set_wifi_name("Caf\xE9 \xC3\xA4");
  EXPECT_EQ(r.wifi_name_wide(), std::wstring(L"Caf\uFFFD \u00e4"));
}

// Writers on other threads while a painter reads: every read is one whole text.
TEST_F(SkResourceTest, WritersRaceThePainter) {
  sk_resource& r = sk_resource::instance();
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) {
      r.set_service_name(i % 2 ? L"first name" : L"the second name");
      r.set_wifi_name(i % 2 ? "net-a" : "network-b");
    }
    stop = true;
  });
  while (!stop) {
    const std::wstring s = r.service_name();
    EXPECT_TRUE(s.empty() || s == L"first name" || s == L"the second name");
    const std::string w = r.wifi_name();
    EXPECT_TRUE(w.empty() || w == "net-a" || w == "network-b");
  }
  writer.join();
}

}  // namespace
