/*
 * Checks the string classes: printf-style Format with checked argument types, number parsing, URL
 * encoding, editing operations and conversion between UTF-8 and wide text. Most expectations are
 * fixed tables. URL encoding is compared with Python, run through a shell, and the conversions
 * with those of plat::text, so a change in either of these can also fail a test here.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/testing.h"
#include "platform/text/text.h"
#include "tools/testing/shell.h"

namespace {

using Jvt::CStringA;
using Jvt::CStringW;

TEST(JvtFormat, NarrowTable) {
  const CStringW wide(L"w\u00e9de");
  const CStringA narrow("n\xc3\xa4rrow");
  struct row {
    std::string want;
    CStringA got;
    bool ok;
  };
  // Formats into a fresh string and returns the answer together with the text, so each row of the
  // table carries both.
  auto f = [](auto&&... a) {
    CStringA s;
    const bool ok = s.Format(a...);
    return std::make_pair(ok, s);
  };
  // In a narrow Format, %s takes narrow text, while %S and %ls take wide text and write it as
  // UTF-8. "\xc3\xa9" and "de" are separate literals because d and e are hex digits and would
  // extend the escape. "%4.2s" first cuts "abcdef" to "ab", then pads it to 4. Integers are
  // checked for size but not for sign, so -1 under %u prints 4294967295.
  const std::pair<std::string, std::pair<bool, CStringA>> rows[] = {
      {"[n\xc3\xa4rrow]", f("[%s]", narrow)},
      {"[w\xc3\xa9" "de]", f("[%S]", wide)},
      {"[w\xc3\xa9" "de]", f("[%ls]", L"w\u00e9de")},
      {"[n\xc3\xa4rrow]", f("[%hs]", "n\xc3\xa4rrow")},
      {"[-9223372036854775808|9223372036854775807]",
       f("[%I64d|%I64d]", INT64_MIN, INT64_MAX)},
      {"[18446744073709551615|FFFFFFFFFFFFFFFF]", f("[%I64u|%I64X]", UINT64_MAX, UINT64_MAX)},
      {"[   42|42   |00042]", f("[%5d|%-5d|%05d]", 42, 42, 42)},
      {"[abc|  ab]", f("[%.3s|%4.2s]", "abcdef", "abcdef")},
      {"[  7]", f("[%*d]", 3, 7)},
      {"[3.14|ffffffff|4294967295]", f("[%.2f|%x|%u]", 3.14159, -1, -1)},
      {"[(null)]", f("[%s]", static_cast<const char*>(nullptr))},
      {"[x|100%]", f("[%c|100%%]", 'x')},
      {"[-1|4294967295]", f("[%d|%u]", -1, 0xFFFFFFFFu)},
  };
  for (const auto& [want, got] : rows) {
    EXPECT_TRUE(got.first) << want;
    EXPECT_EQ(std::string(got.second.GetString()), want);
  }
}

TEST(JvtFormat, WideTable) {
  CStringW s;
  // In a wide Format the two swap: %s takes wide text and %S narrow.
  ASSERT_TRUE(s.Format(L"[%s|%S|%I64d|%5.1f]", CStringW(L"\u4e2d"), "n\xc3\xa4", int64_t{-5}, 2.25));
  // 2.25 is exact in binary and so a true tie, which rounds to the even digit: 2.2, padded to 5
  // characters.
  EXPECT_EQ(s.str(), L"[\u4e2d|n\u00e4|-5|  2.2]");
  // %hs and %ws name the width themselves, and standard strings are accepted as arguments
  // directly.
  ASSERT_TRUE(s.Format(L"%hs/%ws", std::string("a"), std::wstring(L"b")));
  EXPECT_EQ(s.str(), L"a/b");
}

// A mismatch answers false, keeps the text and logs a level-3 line.
TEST(JvtFormat, MismatchAnswersFalse) {
  std::vector<std::string> lines;
  // Keeps level 3 only, so lines logged at other levels don't disturb the count.
  outside::jvt::testing::set_log_capture([&](int level, const char* line) {
    if (level == 3) lines.push_back(line);
  });
  CStringA s("keep");
  EXPECT_FALSE(s.Format("%s", L"wide"));           // wide text for a narrow %s
  EXPECT_FALSE(s.Format("%d", "text"));            // text for %d
  EXPECT_FALSE(s.Format("%d", int64_t{1}));        // 64-bit value for %d
  EXPECT_FALSE(s.Format("%d %d", 1));              // too few
  EXPECT_FALSE(s.Format("%d", 1, 2));              // too many
  EXPECT_FALSE(s.Format("%n", 1));                 // %n refused
  EXPECT_FALSE(s.Format("%f", 1));                 // int for %f
  CStringW w(L"keep");
  EXPECT_FALSE(w.Format(L"%s", "narrow"));         // narrow text for a wide %s
  // The capture refers to the local vector, so it is removed before that goes out of scope.
  outside::jvt::testing::set_log_capture(nullptr);
  EXPECT_EQ(s.str(), "keep");
  EXPECT_EQ(w.str(), L"keep");
  // Seven failures on s and one on w, each logging exactly one line.
  EXPECT_EQ(lines.size(), 8u);
}

// The whole text must be a number: at most one sign, then decimal digits, with no blanks and no
// overflow. On failure the value becomes 0 instead of keeping the 99 it starts with.
TEST(JvtString, StringToInt64Table) {
  struct row {
    const char* text;
    bool ok;
    int64_t value;
  };
  const row rows[] = {
      {"0", true, 0},
      {"+17", true, 17},
      {"-17", true, -17},
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0},
      {"-9223372036854775809", false, 0},
      {"99999999999999999999", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"12a", false, 0},
      {"0x10", false, 0},
      {"+-1", false, 0},
  };
  for (const auto& r : rows) {
    int64_t v = 99;
    EXPECT_EQ(Jvt::StringToInt64(std::string_view(r.text), &v), r.ok) << r.text;
    EXPECT_EQ(v, r.value) << r.text;
    // The rows are plain ASCII, so widening them character by character gives the same text for
    // the wide overload.
    std::wstring w(r.text, r.text + std::char_traits<char>::length(r.text));
    v = 99;
    EXPECT_EQ(Jvt::StringToInt64(std::wstring_view(w), &v), r.ok) << r.text;
  }
  int i = 5;
  // One more than INT_MAX, so it is refused and i goes from 5 to 0; INT_MIN below still fits.
  EXPECT_FALSE(Jvt::StringToInt(std::string_view("2147483648"), &i));
  EXPECT_EQ(i, 0);
  EXPECT_TRUE(Jvt::StringToInt(std::string_view("-2147483648"), &i));
  EXPECT_EQ(i, INT_MIN);
}

// Our encoding agrees with Python's quote(safe="-._~") on every byte value.
TEST(JvtString, UrlEncodingAgreesWithPython) {
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  // The null comes before "end", so an encoder that stopped at it would lose the last letters and
  // differ from Python.
  all += std::string("\0end", 4);
  // The bytes travel as hex because a command line can't carry a null and the shell would act on
  // quotes.
  std::string hex;
  for (unsigned char c : all) {
    char b[3];
    std::snprintf(b, sizeof(b), "%02x", c);
    hex += b;
  }
  const std::string py = tqn::test::sh_out(
      std::string(JVT_PYTHON) + " -c 'import sys,urllib.parse;sys.stdout.write(urllib.parse.quote(bytes.fromhex(\"" +
      hex + "\"), safe=\"-._~\"))'");
  EXPECT_EQ(Jvt::jvt_urlenc(all), py);
  // The length is given because the decoded text contains a null, where a plain C string would
  // end.
  EXPECT_EQ(std::string(Jvt::URL2A(Jvt::jvt_urlenc(all)).GetString(), all.size()), all);
  // A malformed escape decodes as itself.
  EXPECT_EQ(Jvt::URL2A("%zz%4").str(), "%zz%4");
  // Lower-case hex digits decode too, although the encoder matches Python and writes upper case.
  EXPECT_EQ(Jvt::URL2A("a%20b%2f").str(), "a b/");
}

TEST(JvtString, Operations) {
  CStringW s(L"  Hello, World  ");
  s.Trim();
  EXPECT_EQ(s.str(), L"Hello, World");
  EXPECT_EQ(s.Find(L"World"), 7);
  EXPECT_EQ(s.Find(L'z'), -1);
  EXPECT_EQ(s.Replace(L"o", L"0"), 2);
  EXPECT_EQ(s.str(), L"Hell0, W0rld");
  // An empty search text matches nothing; treating it as found everywhere would never finish.
  EXPECT_EQ(s.Replace(L"", L"x"), 0);
  CStringW u(L"stra\u00dfe \u00e4");
  u.MakeUpper();
  // The sharp s stays, as its usual capital form is two letters and the mapping is one character
  // to one.
  EXPECT_EQ(u.str(), L"STRA\u00dfE \u00c4");
  EXPECT_EQ(CStringW(L"\u00c4bc").CompareNoCase(L"\u00e4BC"), 0);
  EXPECT_EQ(CStringA("abcdef").Mid(2, 3).str(), "cde");
  // A count or start beyond the end is cut to the text: Right(5) of "abc" is all of it, Mid(9) is
  // empty.
  EXPECT_EQ(CStringA("abc").Right(5).str(), "abc");
  EXPECT_EQ(CStringA("abc").Mid(9).str(), "");
  EXPECT_EQ(Jvt::QMMD5Hex("abc").str(), "900150983cd24fb0d6963f7d28e17f72");
  Jvt::CStringW w;
  // Code page 936 answers false even for a plain "x"; 65001, which is UTF-8, converts.
  EXPECT_FALSE(Jvt::MultiByteToWide("x", &w, 936));
  EXPECT_TRUE(Jvt::MultiByteToWide("\xe4\xb8\xad", &w, 65001));
  EXPECT_EQ(w.str(), L"\u4e2d");
}

}  // namespace

namespace {

TEST(JvtString, Utf8AndWideConversionsAgreeWithThePlatformOnesForEveryText) {
  // ASCII takes the short way; a text with any other byte anywhere converts as the platform's
  // conversion does (replacement of malformed sequences included).
  std::string ascii;
  for (int c = 0; c < 0x80; ++c) ascii += static_cast<char>(c);
  EXPECT_EQ(Jvt::UTF8ToWide(ascii).str(), plat::text::utf8_to_wide(ascii));
  // The text starts with a null byte, so a length of 128 shows that conversion goes by size and
  // not by terminator.
  EXPECT_EQ(Jvt::UTF8ToWide(ascii).GetLength(), 128);
  EXPECT_EQ(Jvt::WideToUTF8(Jvt::UTF8ToWide(ascii).view()).str(), ascii);
  EXPECT_TRUE(Jvt::UTF8ToWide("").IsEmpty());
  // Besides valid text there is a lead byte without its follower, a lone continuation byte, a byte
  // UTF-8 never uses and an overlong slash. The last three put the non-ASCII byte after ASCII runs
  // of 700, 20 and 15 characters, so the short way has to notice it wherever it stands.
  const std::string texts[] = {"caf\xc3\xa9 au lait", "\xe4\xbd\xa0\xe5\xa5\xbd", "end \xf0\x9f\x98\x80",
                               "bad \xc3 lead", "lone \x80 byte", "\xff", "over\xc0\xaflong",
                               std::string(700, 'a') + "\xc3\xa9",
                               std::string(20, 'a') + "\xc3\xa9" + std::string(40, 'b'),
                               std::string(15, 'a') + "\x80" + std::string(16, 'b')};
  for (const std::string& t : texts) {
    const CStringW wide = Jvt::UTF8ToWide(t);
    EXPECT_EQ(wide.str(), plat::text::utf8_to_wide(t)) << t;
    // Compared with the platform's result and not with t, since malformed input does not come back
    // as the bytes it was.
    EXPECT_EQ(Jvt::WideToUTF8(wide.view()).str(), plat::text::wide_to_utf8(wide.str())) << t;
  }
  // A fixed answer, since agreement alone would also hold if both conversions were wrong in the
  // same way.
  EXPECT_EQ(Jvt::UTF8ToWide("caf\xc3\xa9").str(), std::wstring(L"caf\u00e9"));
}

}  // namespace
