/*
 * Checks rectangle rotation inside a frame and the conversions between wide, UTF-8 and narrow
 * text. The rotation tests reuse w and h as in-out arguments, so they must be reset wherever an
 * earlier quarter turn has swapped them.
 */
#include "media/engine/runtime_helpers.h"

#include <gtest/gtest.h>

#include <string>

namespace Pelam {
namespace runtime_helpers_test_cases {
namespace {

TEST(RotateRect, QuarterTurns) {
  int32_t w = 100, h = 50;
  PelamRect r = RotateRect({0, 0, 10, 20}, 90, &w, &h);
  // The new x is the frame height less the old y and height, 50 - 0 - 20 = 30; the new y is the
  // old x.
  EXPECT_EQ(r, (PelamRect{30, 0, 20, 10}));
  EXPECT_EQ(w, 50);
  EXPECT_EQ(h, 100);
  w = 100, h = 50;
  EXPECT_EQ(RotateRect({5, 6, 10, 20}, 180, &w, &h), (PelamRect{85, 24, 10, 20}));
  EXPECT_EQ(w, 100);
  EXPECT_EQ(RotateRect({5, 6, 10, 20}, 270, &w, &h), (PelamRect{6, 85, 20, 10}));
  EXPECT_EQ(w, 50);
  w = 100, h = 50;
  // An angle that is not a quarter turn leaves both the rectangle and the frame size alone.
  EXPECT_EQ(RotateRect({5, 6, 10, 20}, 45, &w, &h), (PelamRect{5, 6, 10, 20}));
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 50);
  // Four quarter turns bring the rectangle back.
  PelamRect back{7, 3, 11, 13};
  for (int i = 0; i < 4; ++i) back = RotateRect(back, 90, &w, &h);
  EXPECT_EQ(back, (PelamRect{7, 3, 11, 13}));
}

TEST(TextHelpers, SizesAndConversions) {
  const wchar_t* text = L"K\u00e4se \u20ac";
  EXPECT_EQ(util_w2utf8(text, nullptr, 0), 10);  // 9 bytes of UTF-8 and the NUL
  char buf[32];
  ASSERT_EQ(util_w2utf8(text, buf, sizeof buf), 10);
  EXPECT_EQ(std::string(buf), "K\xc3\xa4se \xe2\x82\xac");
  EXPECT_EQ(util_w2utf8(text, buf, 5), 0);  // too small
  EXPECT_EQ(util_w2utf8(nullptr, buf, sizeof buf), 0);

  wchar_t wbuf[16];
  // A null target asks for the size needed: four characters and the NUL.
  EXPECT_EQ(util_utf8_to_w("K\xc3\xa4se", nullptr, -1), 5);
  ASSERT_EQ(util_utf8_to_w("K\xc3\xa4se", wbuf, 16), 5);
  EXPECT_EQ(std::wstring(wbuf), L"K\u00e4se");

  // Filled with 'x' so that the NUL expected after the failed conversion must have been written by
  // the call.
  char a[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(util_w2a(a, L"toolong", sizeof a, 0), nullptr);
  EXPECT_EQ(a[0], '\0');
  EXPECT_EQ(util_w2a(a, L"ok", sizeof a, 0), a);
  EXPECT_STREQ(a, "ok");
  EXPECT_EQ(util_w2a(nullptr, L"ok", 4, 0), nullptr);
}

}  // namespace
}  // namespace runtime_helpers_test_cases
}  // namespace Pelam
