#include "platform/text/text.h"

#include <gtest/gtest.h>

#include <random>

namespace text_test_cases {

namespace pt = plat::text;

namespace {

const std::string kFffd = "\xEF\xBF\xBD";

struct utf8_case {
  const char* name;
  std::string in;
  std::wstring wide;
};

}  // namespace

TEST(PlatText, Utf8ToWideTable) {
  const utf8_case cases[] = {
      {"ascii", "Larkel.ini", L"Larkel.ini"},
      {"embedded nul", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
      {"two three four bytes", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", L"\u00E4\u20AC\U0001F600"},
      {"lone continuation", "a\x80z", L"a\uFFFDz"},
      {"overlong slash", "\xC0\xAF", L"\uFFFD\uFFFD"},
      {"overlong three byte", "\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
      {"above 10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"truncated at end", "ok\xE2\x82", L"ok\uFFFD"},
      {"truncated then ascii", "\xF0\x9F\x98z", L"\uFFFDz"},
      {"bytes F5-FF", "\xF5\xFF", L"\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pt::utf8_to_wide(c.in), c.wide);
    // Every conversion path agrees with the wide result.
    EXPECT_EQ(pt::utf16_to_wide(pt::utf8_to_utf16(c.in)), c.wide);
    EXPECT_EQ(pt::utf16le_to_wide(pt::utf8_to_utf16le(c.in)), c.wide);
    EXPECT_EQ(pt::is_valid_utf8(c.in), pt::wide_to_utf8(c.wide) == c.in);
  }
}

TEST(PlatText, Utf16LeBytesAndSurrogates) {
  // U+1F600 is the pair D83D DE00; bytes little-endian.
  EXPECT_EQ(pt::wide_to_utf16le(L"A\U0001F600"), std::string("A\0\x3D\xD8\x00\xDE", 6));
  EXPECT_EQ(pt::utf16le_to_utf8(std::string("A\0\x3D\xD8\x00\xDE", 6)), "A\xF0\x9F\x98\x80");
  // Lone high surrogate, lone low surrogate, reversed pair, odd trailing byte.
  const std::u16string bad = {0xD800, u'x', 0xDC00, 0xDC00, 0xD800};
  EXPECT_EQ(pt::utf16_to_wide(bad), L"\uFFFDx\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(pt::utf16le_to_utf8(std::string("a\0b", 3)), "a" + kFffd);
  // wchar_t values that are no code point.
  const std::wstring wbad = {static_cast<wchar_t>(0x110000), static_cast<wchar_t>(0xD800), L'k'};
  EXPECT_EQ(pt::wide_to_utf8(wbad), kFffd + kFffd + "k");
  EXPECT_EQ(pt::wide_to_utf16(wbad), (std::u16string{0xFFFD, 0xFFFD, u'k'}));
}

TEST(PlatText, FileTextWithAndWithoutBom) {
  const std::string text = "[AS]\r\nname=J\xC3\xBCrgen\r\n";
  const pt::encoding encs[] = {pt::encoding::ansi, pt::encoding::utf8_bom, pt::encoding::utf16le};
  for (auto enc : encs) {
    const std::string bytes = pt::encode_file_text(text, enc);
    pt::encoding found{};
    EXPECT_EQ(pt::decode_file_text(bytes, &found), text);
    EXPECT_EQ(found, enc);
  }
  EXPECT_EQ(pt::encode_file_text("a", pt::encoding::utf16le), std::string("\xFF\xFE" "a\0", 4));
  // A file with only a BOM, or a half BOM, never fails.
  EXPECT_EQ(pt::decode_file_text("\xFF\xFE"), "");
  EXPECT_EQ(pt::decode_file_text("\xFF"), kFffd);
  EXPECT_EQ(pt::decode_file_text(""), "");
}

TEST(PlatText, RandomBytesNeverBreakAnything) {
  std::mt19937 rng(12345);
  for (int i = 0; i < 2000; ++i) {
    std::string s(rng() % 24, '\0');
    for (auto& ch : s) ch = static_cast<char>(rng());
    const std::string u8 = pt::utf16le_to_utf8(pt::utf8_to_utf16le(s));
    ASSERT_TRUE(pt::is_valid_utf8(u8));
    ASSERT_EQ(pt::utf8_to_wide(u8), pt::utf8_to_wide(s));
    // Raw bytes read as UTF-16LE always decode to valid text.
    ASSERT_TRUE(pt::is_valid_utf8(pt::utf16le_to_utf8(s)));
    ASSERT_TRUE(pt::is_valid_utf8(pt::sanitize_utf8(s)));
  }
}

TEST(PlatText, CaseInsensitiveNames) {
  EXPECT_TRUE(pt::equal_nocase("Larkel", "LARKEL"));
  EXPECT_TRUE(pt::equal_nocase("\xC3\x84rger", "\xC3\xA4RGER"));  // Ärger / äRGER
  EXPECT_TRUE(pt::equal_nocase(L"\u0394elta", L"\u03B4ELTA"));     // Greek capital/small delta
  EXPECT_FALSE(pt::equal_nocase("abc", "abd"));
  EXPECT_FALSE(pt::equal_nocase("abc", "abcd"));
  EXPECT_EQ(pt::fold_case("AS Key"), "as key");
}

// Upper case follows the simple Unicode mapping, never a locale's rules.
TEST(PlatText, UpperCase) {
  EXPECT_EQ(plat::text::to_upper(std::wstring_view(L"abc\u00e4\u00df\u03c3z09")),
            L"ABC\u00c4\u00df\u03a3Z09");
  EXPECT_EQ(plat::text::to_upper(std::string_view("stra\xc3\x9f" "e \xc3\xa4")),
            "STRA\xc3\x9f" "E \xc3\x84");
  // Ill-formed input survives as U+FFFD.
  EXPECT_EQ(plat::text::to_upper(std::string_view("a\xff")), "A\xef\xbf\xbd");
}

// Code page 1252: ASCII and Latin-1 pass through, 0x80-0x9F are the code page's signs, the five
// undefined bytes stay as their C1 controls.
TEST(PlatText, CodePage1252) {
  EXPECT_EQ(plat::text::cp1252_to_wide(std::string_view("Caf\xe9 \x80 \x85\x99\x9f\x81\x8d\x8f\x90\x9d\xff", 16)),
            L"Caf\u00e9 \u20ac \u2026\u2122\u0178\u0081\u008d\u008f\u0090\u009d\u00ff");
  EXPECT_EQ(plat::text::cp1252_to_utf8("na\xefve \x8a"), "na\xc3\xafve \xc5\xa0");
  EXPECT_EQ(plat::text::cp1252_to_utf8(std::string_view("a\0b", 3)), std::string("a\0b", 3));
}
}  // namespace text_test_cases
