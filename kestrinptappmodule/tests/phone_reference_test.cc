// Our plus form against libphonenumber's E.164 form: every example number (fixed line and
// mobile) of every region the library knows, written in its international format, resolves
// with an empty dialling context to the same "+" text, except where a rule of ours says
// otherwise; each such region is listed below with the rule.
#include <gtest/gtest.h>
#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/calendar/QMPhoneNumberHelper.h"
#include "kestrinptappmodule/calendar/QMPhoneNumberTable.h"
#include "platform/text/text.h"

namespace {

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

std::string PhoneReferenceU8(const Jvt::CStringW& s) { return plat::text::wide_to_utf8(s.view()); }
Jvt::CStringW PhoneReferenceW(const std::string& s) { return Jvt::CStringW(plat::text::utf8_to_wide(s)); }

bool InOurList(int code) {
  const std::string text = std::to_string(code);
  for (const char* c : OrvaPhoneNumber::CallingCodeList)
    if (text == c) return true;
  return false;
}

// Regions whose calling code our table lacks: their numbers take the invalid-code path.
const std::set<std::string> kCodeMissing = {
    "XK",  // 383
};

// Other differences and the rule of ours that causes each (region -> rule).
const std::map<std::string, std::string> kExplained = {
    // "+375 15 245-09-11": the dash after "375 15 245-09" follows ten collected digits, so
    // resolution takes the last two digits as an extension.
    {"BY", "a dash after ten collected digits starts an extension"},
};

struct Sample {
  std::string region, kind, international, e164;
};

std::vector<Sample> Samples() {
  PhoneNumberUtil* util = PhoneNumberUtil::GetInstance();
  std::set<std::string> regions;
  util->GetSupportedRegions(&regions);
  std::vector<Sample> out;
  for (const std::string& region : regions) {
    for (auto [type, kind] : {std::pair{PhoneNumberUtil::FIXED_LINE, "fixed"},
                              std::pair{PhoneNumberUtil::MOBILE, "mobile"}}) {
      PhoneNumber number;
      if (!util->GetExampleNumberForType(region, type, &number)) continue;
      Sample s{region, kind, "", ""};
      util->Format(number, PhoneNumberUtil::INTERNATIONAL, &s.international);
      util->Format(number, PhoneNumberUtil::E164, &s.e164);
      out.push_back(s);
    }
  }
  return out;
}

TEST(PhoneReference, PlusFormAgreesWithTheLibrary) {
  OrvaPhoneNumber::QMPhoneNumberHelper helper;
  PhoneNumberUtil* util = PhoneNumberUtil::GetInstance();
  const std::vector<Sample> samples = Samples();
  ASSERT_GT(samples.size(), 400u);
  std::set<std::string> missingSeen, explainedSeen;
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.region + " " + s.kind + " " + s.international);
    const int code = util->GetCountryCodeForRegion(s.region);
    PhoneNumberInfo record;
    ASSERT_EQ(helper.ResolvePhoneNumber(record, PhoneReferenceW(s.international), L"", L""), 1);
    Jvt::CStringW ours = L"none";
    const int made = helper.GetE164Number(ours, PhoneReferenceW(s.international), L"", L"");
    if (!InOurList(code)) {
      // The invalid-code path: the number unchanged, no plus form.
      missingSeen.insert(s.region);
      EXPECT_TRUE(kCodeMissing.count(s.region)) << "calling code " << code << " is not ours";
      EXPECT_EQ(PhoneReferenceU8(record.national_number), s.international);
      EXPECT_TRUE(record.country_code.IsEmpty());
      EXPECT_EQ(made, 0);
      EXPECT_EQ(ours, L"none");
      continue;
    }
    if (made == 1 && PhoneReferenceU8(ours) == s.e164) continue;
    explainedSeen.insert(s.region);
    EXPECT_TRUE(kExplained.count(s.region))
        << "ours " << (made ? PhoneReferenceU8(ours) : std::string("(none)")) << ", the library's " << s.e164;
    // The extension rule moves the last digits out of the number and nothing else.
    EXPECT_EQ(PhoneReferenceU8(ours) + PhoneReferenceU8(record.extension), s.e164);
  }
  // The lists name no region that agrees (so they stay true as either side changes).
  for (const std::string& r : kCodeMissing) EXPECT_TRUE(missingSeen.count(r)) << r << " is ours";
  for (const auto& [r, why] : kExplained) EXPECT_TRUE(explainedSeen.count(r)) << r << " agrees";
}

}  // namespace
