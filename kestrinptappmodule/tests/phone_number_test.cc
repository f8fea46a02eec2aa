// The country dialling table, phone-number resolution, comparison and formatting.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/calendar/QMPhoneNumberHelper.h"
#include "kestrinptappmodule/calendar/QMPhoneNumberTable.h"
#include "outside/jvt/testing.h"
#include "platform/text/text.h"

namespace {

using OrvaPhoneNumber::CallingCodeList;
using OrvaPhoneNumber::FindCallingCode;
using OrvaPhoneNumber::FindInternationalPrefix;
using OrvaPhoneNumber::InternationalPrefixRows;
using OrvaPhoneNumber::InternationalPrefixTable;
using OrvaPhoneNumber::QMPhoneNumberHelper;

std::string U8(const Jvt::CStringW& s) { return plat::text::wide_to_utf8(s.view()); }
// Tables hold UTF-8 text while the helper takes and returns wide strings; these two convert at the
// border, which also keeps failure messages readable.
Jvt::CStringW W(const std::string& s) { return Jvt::CStringW(plat::text::utf8_to_wide(s)); }

// The host library's log lines while it lives.
class LogLines {
 public:
  // The callback holds a pointer to this object, so the destructor must take it out before lines_
  // goes away. Destroying one instance clears the capture altogether, which is why the tests give
  // each its own block or let it live to the end.
  LogLines() {
    outside::jvt::testing::set_log_capture([this](int, const char* line) {
      std::lock_guard<std::mutex> g(mu_);
      lines_.emplace_back(line);
    });
  }
  ~LogLines() { outside::jvt::testing::set_log_capture(nullptr); }
  // Counts lines that contain the text, not occurrences: a line holding it twice counts once.
  int Count(const std::string& part) const {
    std::lock_guard<std::mutex> g(mu_);
    return static_cast<int>(std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) {
      return l.find(part) != std::string::npos;
    }));
  }
  std::vector<std::string> With(const std::string& part) const {
    std::lock_guard<std::mutex> g(mu_);
    std::vector<std::string> out;
    for (const auto& l : lines_)
      if (l.find(part) != std::string::npos) out.push_back(l);
    return out;
  }

 private:
  // Mutable so that the const readers can lock it too.
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

// --- the country dialling table ---

TEST(PhoneTable, ListsHoldTheirCodesInSearchOrder) {
  QMPhoneNumberHelper helper;  // builds the prefix table
  ASSERT_EQ(CallingCodeList.size(), 216u);
  // The set drops duplicates, so its size of 216 further down proves that the codes are distinct.
  std::set<std::string> codes;
  for (size_t i = 0; i < CallingCodeList.size(); ++i) {
    const std::string code = CallingCodeList[i];
    codes.insert(code);
    // Length comes before value, so "999" may follow "1" and "20", while a plain text sort would
    // mix the lengths.
    if (i > 0) {  // by length, then by value
      const std::string before = CallingCodeList[i - 1];
      EXPECT_TRUE(before.size() < code.size() || (before.size() == code.size() && before < code))
          << before << " before " << code;
    }
    for (const char* other : CallingCodeList)  // no code begins another
      if (other != CallingCodeList[i]) {
        // rfind with position 0 looks only at the start of the code. As no code begins another,
        // digits can match at most one, and the search order cannot change the answer.
        EXPECT_NE(code.rfind(other, 0), 0u) << other << " " << code;
      }
  }
  EXPECT_EQ(codes.size(), 216u);
  EXPECT_EQ(CallingCodeList.front(), std::string("1"));
  EXPECT_EQ(CallingCodeList.back(), std::string("999"));

  ASSERT_EQ(InternationalPrefixTable.size(), 207u);
  // Sets also give the sorted ranges that set_difference requires. The sizes agree with the two
  // differences: 216 codes, less 13 without a row, plus 4 keys that are not codes, makes 207 rows.
  std::set<std::string> keys;
  for (const auto& [key, list] : InternationalPrefixTable) keys.insert(key);
  std::vector<std::string> keyNotCode, codeNotKey;
  std::set_difference(keys.begin(), keys.end(), codes.begin(), codes.end(),
                      std::back_inserter(keyNotCode));
  std::set_difference(codes.begin(), codes.end(), keys.begin(), keys.end(),
                      std::back_inserter(codeNotKey));
  EXPECT_EQ(keyNotCode, (std::vector<std::string>{"6723", "8816", "8817", "88216"}));
  EXPECT_EQ(codeNotKey, (std::vector<std::string>{"254", "672", "800", "808", "878", "881", "882",
                                                  "883", "888", "979", "992", "993", "999"}));
  // Rows of their own, in list order; everyone else dials "00".
  const std::vector<std::pair<std::string, std::vector<std::string>>> own = {
      {"1", {"011"}},
      {"7", {"810", "826", "827", "828", "856", "857", "858"}},
      {"55", {"0014", "0015", "0021", "0023", "0031", "0041"}},
      {"56", {"1690", "1710", "1230", "1200", "1220", "1810"}},
      {"57", {"005", "007", "009", "00414", "00468", "00456", "00444"}},
      {"61", {"0011", "0015", "0014", "0018", "0019"}},
      {"358", {"00", "990", "994", "999"}},
      {"685", {"0"}},
      {"850", {"99"}},
      {"972", {"00", "012", "013", "014", "018"}},
  };
  // Reads with at, which does not add a missing key and so cannot disturb the row counts.
  for (const auto& [key, list] : own) EXPECT_EQ(InternationalPrefixTable.at(key), list) << key;
  // 179 rows hold just "00" and 10 are spelled out above, which leaves 18 of the 207 with other
  // contents, such as 65 and 82, which the lookup test touches.
  size_t doubleZero = 0;
  for (const auto& [key, list] : InternationalPrefixTable)
    if (list == std::vector<std::string>{"00"}) ++doubleZero;
  EXPECT_EQ(doubleZero, 179u + 0u);  // 358 and 972 begin with "00" but hold more
}

TEST(PhoneTable, LookupsAnswerTheFirstMatch) {
  QMPhoneNumberHelper helper;
  // A code counts only when it stands complete at the very start. "4420" gives 44, but "4" is too
  // short, and "0044", "+44" and "(44)" give nothing because prefixes, plus signs and brackets are
  // not skipped. "44(0)123" works, since what follows the code does not matter.
  const struct {
    const char* digits;
    const char* code;
  } codes[] = {
      {"4420", "44"}, {"14155", "1"}, {"88161", "881"}, {"44(0)123", "44"},
      {"0044", ""},   {"*44", ""},     {"", ""},         {"(44)", ""},
      {"4", ""},      {"21", ""},      {"2", ""},        {"+44", ""},
  };
  for (const auto& c : codes) EXPECT_EQ(FindCallingCode(c.digits), c.code) << c.digits;

  // The digits are matched against the prefixes of the given country: "00196" from 61 gives 0019,
  // while "0044" from 1 finds nothing because that row holds only 011. Country 254 has no row and
  // the empty country has none either, so both miss.
  const struct {
    const char* country;
    const char* digits;
    bool found;
    const char* prefix;
  } prefixes[] = {
      {"1", "01144", true, "011"},  {"61", "00196", true, "0019"}, {"358", "99012", true, "990"},
      {"65", "00811", true, "008"}, {"82", "0029", true, "002"},   {"44", "0049", true, "00"},
      {"254", "0011", false, ""},   {"1", "0044", false, ""},      {"", "00", false, ""},
  };
  for (const auto& p : prefixes) {
    // A miss must leave the output alone, which the preset text makes visible.
    std::string out = "kept";
    EXPECT_EQ(FindInternationalPrefix(p.country, p.digits, &out), p.found) << p.digits;
    EXPECT_EQ(out, p.found ? p.prefix : "kept") << p.digits;
  }
}

TEST(PhoneTable, SecondBuildAddsNothing) {
  QMPhoneNumberHelper first;
  // A copy and not a reference, so that rows added by the later builds would show as a difference.
  const auto before = InternationalPrefixTable;
  QMPhoneNumberHelper second;
  second.SetupTables();
  OrvaPhoneNumber::BuildInternationalPrefixTable();
  EXPECT_EQ(InternationalPrefixTable.size(), 207u);
  EXPECT_EQ(InternationalPrefixTable, before);
  // The comparison above would not notice prefixes that were already doubled when the copy was
  // taken; this looks for repeats inside each list.
  for (const auto& [key, list] : InternationalPrefixTable)
    EXPECT_EQ(std::set<std::string>(list.begin(), list.end()).size(), list.size()) << key;
}

// --- resolution ---

struct Resolved {
  // The first two members are input, the typed number and the caller's country code; the other
  // three are the expected parts.
  const char* number;
  const char* caller;
  const char* country;
  const char* national;
  const char* extension;
};

TEST(PhoneResolve, SplitsNumbersAsTyped) {
  QMPhoneNumberHelper helper;
  // The caller's country decides what a prefix is. 011 44 1234567890 from country 1 loses 011 and
  // yields code 44, but from 44, whose prefix is 00, all the digits stay national. The bracketed 0
  // in +44 (0)123 456 789 is kept for a caller in 44 and dropped for one in 1. Without a plus or
  // prefix no code is taken, so 12345678901 stays whole. In 1234567890-12 the tail becomes an
  // extension, while the hyphens of 123-456-7890 are mere separators.
  const Resolved cases[] = {
      {"+1 (123) 456-7890", "1", "1", "1234567890", ""},
      {"011 44 1234567890", "1", "44", "1234567890", ""},
      {"011 44 1234567890", "44", "", "011441234567890", ""},
      {"+44 (0)123 456 789", "44", "44", "0123456789", ""},
      {"+44 (0)123 456 789", "1", "44", "123456789", ""},
      {"12345678901", "1", "", "12345678901", ""},
      {"+44 1234", "1", "44", "1234", ""},
      {"+44", "1", "44", "", ""},
      {"+0 123 456 7890", "1", "", "+0 123 456 7890", ""},
      {"1234567890-12", "1", "", "1234567890", "12"},
      {"123-456-7890", "1", "", "1234567890", ""},
      {"1234*", "1", "", "1234", ""},
      {"*123*", "1", "", "*123", ""},
      {"001234", "358", "", "001234", ""},
      // A long "+" text whose separators leave six characters keeps the code in the number.
      {"+441-2-3-4", "1", "", "441234", ""},
      // A known prefix is dropped even when no calling code follows it.
      {"00 0123 45678", "49", "", "012345678", ""},
      {"1/2\t3 4\r5\n6\v7\f8", "1", "", "12345678", ""},
  };
  for (const Resolved& c : cases) {
    PhoneNumberInfo r;
    // Resolution clears this field and does not fill it, although an area code of 650 is passed
    // in; adding the local area is the work of AdoptLocalContext.
    r.area_code = L"untouched by resolution";
    ASSERT_EQ(helper.ResolvePhoneNumber(r, W(c.number), W(c.caller), L"650"), 1) << c.number;
    EXPECT_EQ(U8(r.country_code), c.country) << c.number << " / " << c.caller;
    EXPECT_EQ(U8(r.national_number), c.national) << c.number << " / " << c.caller;
    EXPECT_EQ(U8(r.extension), c.extension) << c.number;
    EXPECT_TRUE(r.area_code.IsEmpty()) << c.number;
    // The text is kept exactly as typed, separators included.
    EXPECT_EQ(U8(r.input_number), c.number);
    EXPECT_EQ(helper.IsValidPhoneNumber(W(c.number), W(c.caller), L""), 1) << c.number;
  }
}

TEST(PhoneResolve, RejectedNumbersLeaveTheRecord) {
  QMPhoneNumberHelper helper;
  // Refused are letters, service codes with #, empty text, commas, digits of other scripts and the
  // no-break space. A refusal answers 0 and must not touch the record, which the preset texts
  // show.
  for (const wchar_t* bad : {L"123 x 45", L"*#9666#", L"", L"12,34", L"١٢٣٤", L"123\u00a0456"}) {
    PhoneNumberInfo r;
    r.national_number = L"kept";
    r.input_number = L"kept too";
    EXPECT_EQ(helper.ResolvePhoneNumber(r, bad, L"1", L""), 0);
    EXPECT_EQ(r.national_number, L"kept");
    EXPECT_EQ(r.input_number, L"kept too");
    EXPECT_EQ(helper.IsValidPhoneNumber(bad, L"1", L""), 0);
    // Comparisons answer 1 when either side is rejected, apart from 0 for equal and 2 for
    // different. The bad number stands first here and second in the next call, so both sides are
    // covered.
    EXPECT_EQ(helper.ComparePhoneNumbers(bad, L"1234", L"1", L"", L"1", L""), 1);
    EXPECT_EQ(helper.CompareNumbersWithoutContext(L"1234", bad, 1), 1);
  }
}

TEST(PhoneResolve, WarningsAreLoggedWithTheNumber) {
  QMPhoneNumberHelper helper;
  PhoneNumberInfo r;
  {
    LogLines log;
    ASSERT_EQ(helper.ResolvePhoneNumber(r, L"+44", L"1", L""), 1);
    // One number can cause several warnings: +44 is too short and also has an empty national part.
    // Neither refuses it, as the result is still 1.
    EXPECT_EQ(log.Count("phone number too short: +44 "), 1);
    EXPECT_EQ(log.Count("national_number is empty: +44 "), 1);
    EXPECT_EQ(log.Count("QMPhoneNumberHelper"), 2);  // the source of both lines
    EXPECT_EQ(log.Count("too long"), 0);
  }
  {
    LogLines log;
    // After +1 come 11 digits, one more than the usual ten. The number is still accepted and only
    // logged; the same holds for the 15 digits after +49 below.
    ASSERT_EQ(helper.ResolvePhoneNumber(r, L"+1 234 567 8901 2", L"1", L""), 1);
    EXPECT_EQ(log.Count("too long us number: +1 234 567 8901 2 "), 1);
    ASSERT_EQ(helper.ResolvePhoneNumber(r, L"+49 1234 5678 9012 345", L"1", L""), 1);
    EXPECT_EQ(log.Count("phone number too long: +49 1234 5678 9012 345 "), 1);
    ASSERT_EQ(helper.ResolvePhoneNumber(r, L"+0 12", L"1", L""), 1);
    EXPECT_EQ(log.Count("[QMPhoneNumberHelper::ResolvePhoneNumber] found invalid country code: +0 12 "), 1);
    EXPECT_EQ(log.Count("phone number too short"), 0);  // the invalid code ends resolution
  }
}

TEST(PhoneCompare, ComparisonsWithAndWithoutContext) {
  QMPhoneNumberHelper helper;
  // In the first row only one side has a country code. With context that counts as different,
  // since the caller's code is not filled in, and so it does in strict mode; lenient mode ignores
  // a code missing on one side. Two given codes that differ, as with +44 and +1, are different in
  // lenient mode too. The extension 55 counts only in the comparison with context.
  const struct {
    const wchar_t* a;
    const wchar_t* b;
    int withContext;  // both with caller code 1, no area code
    int lenient;
    int strict;
  } cases[] = {
      {L"+1 123 456 7890", L"(123) 456-7890", 2, 0, 2},
      {L"+1 123 456 7890-55", L"+1 123 456 7890", 2, 0, 0},
      {L"+1 123 456 7890", L"+1 123 456 7890", 0, 0, 0},
      {L"1234567890", L"123-456-7890", 0, 0, 0},
      {L"+44 20 1234 5678", L"+1 20 1234 5678", 2, 2, 2},
      {L"(123) 456-7890", L"(123) 456-7891", 2, 2, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(helper.ComparePhoneNumbers(c.a, c.b, L"1", L"", L"1", L""), c.withContext) << U8(c.a);
    EXPECT_EQ(helper.CompareNumbersWithoutContext(c.a, c.b, 1), c.lenient) << U8(c.a);
    EXPECT_EQ(helper.CompareNumbersWithoutContext(c.a, c.b, 0), c.strict) << U8(c.a);
  }
  // The same empty text is not "the same number": both are rejected.
  EXPECT_EQ(helper.ComparePhoneNumbers(L"", L"", L"1", L"", L"1", L""), 1);
  // Records: country code, national number and extension count; area code and input do not.
  PhoneNumberInfo a, b;
  a.national_number = b.national_number = L"5678901";
  a.area_code = L"234";
  a.input_number = L"x";
  EXPECT_EQ(helper.CompareResolvedNumbers(a, b), 0);
  b.extension = L"1";
  EXPECT_EQ(helper.CompareResolvedNumbers(a, b), 2);
}

TEST(PhoneCompare, ShortNumbers) {
  QMPhoneNumberHelper helper;
  // Short means one to six plain digits. A plus sign, star, letter or space makes the answer 0, as
  // the text is not cleaned of separators first.
  const struct {
    const wchar_t* number;
    int isShort;
  } cases[] = {{L"1234", 1}, {L"+123", 0}, {L"1234567", 0}, {L"12a", 0}, {L"", 0},
               {L"123456", 1}, {L"0", 1}, {L"12 34", 0}, {L"*12", 0}};
  for (const auto& c : cases) EXPECT_EQ(helper.IsShortNumber(c.number), c.isShort) << U8(c.number);
}

// --- formatting ---

TEST(PhoneFormat, DisplayDialAndPlusForms) {
  QMPhoneNumberHelper helper;
  // With 567-8901, caller 1 and area 234, the display form gains the area, the dial form keeps the
  // digits as typed, and the plus form becomes +12345678901. A local number is shown without its
  // country code for 1 but with it for 49 and 86. The area 30 is left off 123456789, which would
  // be too long with it. 1234 is short and +44 has no national part, so neither has a plus form.
  const struct {
    const char* number;
    const char* caller;
    const char* area;
    // The same rule holds for the dial and plus forms: null expects result 0 and an output that
    // still reads "kept".
    const char* display;  // null: result 0
    const char* dial;
    const char* e164;
  } cases[] = {
      {"+1 (234) 567-8901", "1", "650", "+1 (234) 567-8901", "+12345678901", "+12345678901"},
      {"(234) 567-8901", "1", "650", "(234) 567-8901", "2345678901", "+12345678901"},
      {"567-8901", "1", "234", "(234) 567-8901", "5678901", "+12345678901"},
      {"567-8901", "1", "", "567-8901", "5678901", "+15678901"},
      {"12345678901", "1", "", "+1 (234) 567-8901", "12345678901", "+12345678901"},
      {"+1 567 8901", "44", "", "567-8901", "+15678901", "+15678901"},
      {"1234567", "49", "30", "+49 30 1234567", "1234567", "+49301234567"},
      {"123456789", "49", "30", "+49 123456789", "123456789", "+49123456789"},
      {"30 1234 5678", "49", "30", "+49 30 12345678", "3012345678", "+493012345678"},
      {"12345678", "86", "10", "+86 10 12345678", "12345678", "+861012345678"},
      {"123456789", "86", "10", "+86 123456789", "123456789", "+86123456789"},
      {"+44 (0)123 456 789", "44", "", "+44 0123456789", "+440123456789", "+440123456789"},
      {"1234", "1", "", "1234", "1234", nullptr},
      {"+44", "1", "", "+44 ", "+44", nullptr},
      {"+1 234 567 8901", "1", "", "+1 (234) 567-8901", "+12345678901", "+12345678901"},
      {"123 x 4567", "1", "", nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    Jvt::CStringW display = L"kept", dial = L"kept", e164 = L"kept";
    EXPECT_EQ(helper.ResolveAndFormatPhoneNumber(display, W(c.number), W(c.caller), W(c.area)),
              c.display ? 1 : 0) << c.number;
    EXPECT_EQ(helper.ResolveAndFormatCalloutPeerUri(dial, W(c.number), W(c.caller), W(c.area)),
              c.dial ? 1 : 0) << c.number;
    EXPECT_EQ(helper.GetE164Number(e164, W(c.number), W(c.caller), W(c.area)), c.e164 ? 1 : 0)
        << c.number;
    EXPECT_EQ(U8(display), c.display ? c.display : "kept") << c.number;
    EXPECT_EQ(U8(dial), c.dial ? c.dial : "kept") << c.number;
    EXPECT_EQ(U8(e164), c.e164 ? c.e164 : "kept") << c.number;
  }
}

TEST(PhoneFormat, LocalContextKeepsToTheLengthLimits) {
  // The sums in the rows add the lengths of area, national number and country code. The limit is
  // 11 for country 1 and 12 for 49. Above it the area is left out but the country code is still
  // adopted, so 123456789 gets 49 and no 30.
  const struct {
    const char* caller;
    const char* area;
    const char* national;
    const char* country;  // after adoption
    const char* areaOut;
    const char* nationalOut;
  } cases[] = {
      {"49", "30", "1234567", "49", "30", "1234567"},        // 2 + 7 + 2 = 11 <= 12
      {"49", "30", "123456789", "49", "", "123456789"},      // 2 + 9 + 2 = 13 > 12
      {"49", "30", "12345678", "49", "30", "12345678"},      // 2 + 8 + 2 = 12
      {"1", "234", "5678901", "1", "234", "5678901"},        // 3 + 7 + 1 = 11 <= 11
      {"1", "650", "2345678901", "1", "", "2345678901"},     // 3 + 10 + 1 = 14 > 11
      {"1", "650", "16502345678", "1", "650", "2345678"},    // code and area split off
      {"1", "", "123456", "", "", "123456"},                 // short numbers gain nothing
      {"44", "20", "2012345", "44", "", "2012345"},          // begins with the area already
  };
  for (const auto& c : cases) {
    PhoneNumberInfo r;
    r.national_number = W(c.national);
    // Changes the record in place. For 16502345678 the caller's own code 1 and area 650 are taken
    // off the front, leaving 2345678, so that neither is written twice later.
    QMPhoneNumberHelper::AdoptLocalContext(W(c.caller), W(c.area), r);
    EXPECT_EQ(U8(r.country_code), c.country) << c.national;
    EXPECT_EQ(U8(r.area_code), c.areaOut) << c.national;
    EXPECT_EQ(U8(r.national_number), c.nationalOut) << c.national;
  }
  PhoneNumberInfo done;
  done.area_code = L"30";
  done.national_number = L"1234567";
  QMPhoneNumberHelper::AdoptLocalContext(L"49", L"89", done);
  EXPECT_TRUE(done.country_code.IsEmpty());  // a record with an area code is left alone
}

TEST(PhoneFormat, RecordsTheCallerCompleted) {
  QMPhoneNumberHelper helper;
  // Filled by hand, without resolution, to show how the formatters treat an area code that is
  // already there.
  PhoneNumberInfo r;
  r.national_number = L"5678901";
  r.area_code = L"234";
  Jvt::CStringW out;
  // The missing country code is taken from the caller only when this fits the record: caller 1
  // gives +1, 234 and the number, whereas caller 44 further down gets the bare 5678901.
  EXPECT_EQ(helper.FormatCalloutPeerUri(out, r, L"1", L""), 1);
  EXPECT_EQ(out, L"+12345678901");
  // The record's own area 234 wins over the 650 passed in.
  EXPECT_EQ(helper.FormatPhoneNumber(out, r, L"1", L"650"), 1);
  EXPECT_EQ(out, L"(234) 567-8901");
  EXPECT_EQ(helper.FormatCalloutPeerUri(out, r, L"44", L""), 1);
  EXPECT_EQ(out, L"5678901");
  r.country_code = L"49";
  r.area_code = L"30";
  EXPECT_EQ(helper.FormatPhoneNumber(out, r, L"1", L""), 1);
  EXPECT_EQ(out, L"+49 30 5678901");
  EXPECT_EQ(helper.FormatE164Number(out, r), 1);
  EXPECT_EQ(out, L"+49305678901");
  r.national_number.Empty();
  // Reset because out still holds the previous number; an empty national part must give 0 and
  // leave this text in place.
  out = L"kept";
  EXPECT_EQ(helper.FormatE164Number(out, r), 0);
  EXPECT_EQ(out, L"kept");
}

TEST(PhoneFormat, LogLines) {
  QMPhoneNumberHelper helper;
  LogLines log;
  Jvt::CStringW out;
  ASSERT_EQ(helper.ResolveAndFormatPhoneNumber(out, L"(234) 567-8901", L"1", L""), 1);
  const auto lines = log.With("[QMPhoneNumberHelper::FormatPhoneNumber]");
  ASSERT_EQ(lines.size(), 1u);
  // The input is logged as country, area and national number with bars between them. For a number
  // typed without a code the first two are empty, hence "||2345678901"; the +44 number below gives
  // "44||0123456789".
  const std::string want =
      "[QMPhoneNumberHelper::FormatPhoneNumber] in: ||2345678901, out:(234) 567-8901 ";
  EXPECT_NE(lines[0].find(want), std::string::npos) << lines[0];
  // After the expected text only line ends may follow, so an extra field added to the message
  // would fail here.
  EXPECT_EQ(lines[0].substr(lines[0].find(want) + want.size()).find_first_not_of("\r\n"),
            std::string::npos) << lines[0];
  ASSERT_EQ(helper.ResolveAndFormatCalloutPeerUri(out, L"+44 (0)123 456 789", L"44", L""), 1);
  EXPECT_EQ(log.Count("[QMPhoneNumberHelper::FormatCalloutPeerUri] in: 44||0123456789, "
                      "out:+440123456789 "), 1);
}

}  // namespace
