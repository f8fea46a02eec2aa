// Resolution, comparison and formatting of phone numbers.
#include "kestrinptappmodule/calendar/QMPhoneNumberHelper.h"

#include <string>
#include <string_view>

#include "kestrinptappmodule/calendar/QMPhoneNumberTable.h"
#include "outside/jvt/jvt_log.h"

namespace OrvaPhoneNumber {

namespace {

// Numbers whose collected text is at most this long are short (internal) numbers.
constexpr size_t kShortLength = 6;
// Collected characters after which a "-" starts the extension.
constexpr size_t kExtensionAfter = 10;

// ASCII digits only. Digits of other scripts fail here, so CleanPhoneNumber refuses a number that
// contains them, and its narrowing casts never lose anything.
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Drops "/" and ASCII white space, keeps digits and "*-+().", refuses anything else.
bool CleanPhoneNumber(const Jvt::CStringW& number, std::string* cleaned) {
  if (number.IsEmpty()) return false;
  // The result can still be empty after success: input made only of spaces passes, and
  // ResolvePhoneNumber then gives a record with an empty national number.
  cleaned->clear();
  cleaned->reserve(static_cast<size_t>(number.GetLength()));
  for (wchar_t c : number.view()) {
    switch (c) {
      case L'/': case L' ': case L'\t': case L'\n': case L'\v': case L'\f': case L'\r':
        break;
      case L'*': case L'-': case L'+': case L'(': case L')': case L'.':
        cleaned->push_back(static_cast<char>(c));
        break;
      default:
        if (!IsDigit(c)) return false;
        cleaned->push_back(static_cast<char>(c));
        break;
    }
  }
  return true;
}

// The caller's codes are compared with the table's ASCII keys: a character outside ASCII can
// match nothing, so it becomes one that is never in a key.
std::string Narrow(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t c : text) out.push_back(c > 0 && c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// Widens byte by byte, which is right for ASCII only; the text passed in here comes from cleaned
// numbers and calling codes.
Jvt::CStringW Widen(std::string_view text) {
  return Jvt::CStringW(std::wstring(text.begin(), text.end()));
}

// An empty prefix matches every text. AdoptLocalContext meets this case when the caller has no
// area code, and then ends up with an empty area and nothing cut off.
bool BeginsWith(const Jvt::CStringW& text, const Jvt::CStringW& prefix) {
  return text.view().substr(0, prefix.view().size()) == prefix.view();
}

// The length warnings; they never change the record.
void CheckResolvedNumber(const PhoneNumberInfo& record) {
  const size_t national = record.national_number.view().size();
  const size_t code = record.country_code.view().size();
  if (national < 3) JVT_LOG(1) << "phone number too short: " << record.input_number << " ";
  // 15 digits is the E.164 limit for country code and national number together. The extension is
  // not counted.
  if (code + national > 15) JVT_LOG(1) << "phone number too long: " << record.input_number << " ";
  if (record.country_code == kNanpCountryCode && national > 10)
    JVT_LOG(1) << "too long us number: " << record.input_number << " ";
  if (national == 0) JVT_LOG(1) << "national_number is empty: " << record.input_number << " ";
}

// True for a number that carries the NANP code itself, or that carries no code while the caller is
// in the NANP. A number with another country's code is not NANP, wherever the caller is.
bool IsNanp(const PhoneNumberInfo& record, const Jvt::CStringW& countryCode) {
  return (countryCode == kNanpCountryCode && record.country_code.IsEmpty()) ||
         record.country_code == kNanpCountryCode;
}

}  // namespace

QMPhoneNumberHelper::QMPhoneNumberHelper() { BuildInternationalPrefixTable(); }

void QMPhoneNumberHelper::SetupTables() { BuildInternationalPrefixTable(); }

// Valid means only that ResolvePhoneNumber accepts the text: it is not empty and holds no refused
// character. A number that is too long or too short merely logs a warning and still counts as
// valid.
int QMPhoneNumberHelper::IsValidPhoneNumber(const Jvt::CStringW& number,
                                            const Jvt::CStringW& countryCode,
                                            const Jvt::CStringW& areaCode) {
  PhoneNumberInfo scratch;
  return ResolvePhoneNumber(scratch, number, countryCode, areaCode);
}

// Looks at the raw text, not the cleaned one, so a separator disqualifies it: "1234" is short,
// "12-34" is not.
int QMPhoneNumberHelper::IsShortNumber(const Jvt::CStringW& number) {
  const std::wstring_view text = number.view();
  if (text.empty() || text.size() > kShortLength || text[0] == L'+') return 0;
  for (wchar_t c : text)
    if (!IsDigit(c)) return 0;
  return 1;
}

// Answers 0 for equal and 2 for different; 1 is left to the callers for a number that cannot be
// resolved. ResolvePhoneNumber does not fill area_code, so for its records these three fields
// cover the whole number.
int QMPhoneNumberHelper::CompareResolvedNumbers(const PhoneNumberInfo& record1,
                                                const PhoneNumberInfo& record2) {
  const bool same = record1.country_code == record2.country_code &&
                    record1.national_number == record2.national_number &&
                    record1.extension == record2.extension;
  return same ? 0 : 2;
}

int QMPhoneNumberHelper::ComparePhoneNumbers(const Jvt::CStringW& number1,
                                             const Jvt::CStringW& number2,
                                             const Jvt::CStringW& countryCode1,
                                             const Jvt::CStringW& areaCode1,
                                             const Jvt::CStringW& countryCode2,
                                             const Jvt::CStringW& areaCode2) {
  // Identical text is equal before any resolving, so even text that ResolvePhoneNumber would
  // refuse matches itself. Two empty numbers do not take this path and end as 1.
  if (!number1.IsEmpty() && number1 == number2) return 0;
  PhoneNumberInfo record1, record2;
  if (ResolvePhoneNumber(record1, number1, countryCode1, areaCode1) == 0 ||
      ResolvePhoneNumber(record2, number2, countryCode2, areaCode2) == 0)
    return 1;
  return CompareResolvedNumbers(record1, record2);
}

// Compares without a caller's country, so a code may sit in country_code on one side and still be
// part of national_number on the other. Results are 0, 1 and 2 as in ComparePhoneNumbers.
int QMPhoneNumberHelper::CompareNumbersWithoutContext(const Jvt::CStringW& number1,
                                                      const Jvt::CStringW& number2,
                                                      int lenient) {
  if (!number1.IsEmpty() && number1 == number2) return 0;
  const Jvt::CStringW none;
  PhoneNumberInfo record1, record2;
  if (ResolvePhoneNumber(record1, number1, none, none) == 0 ||
      ResolvePhoneNumber(record2, number2, none, none) == 0)
    return 1;
  // Joining the fields removes that difference: "+12125550100" splits into "1" and "2125550100",
  // while "12125550100" may stay whole, yet both join to the same digits. Extensions are not
  // looked at in this step.
  if (record1.country_code + record1.area_code + record1.national_number ==
      record2.country_code + record2.area_code + record2.national_number)
    return 0;
  if (lenient == 0 || (!record1.country_code.IsEmpty() && !record2.country_code.IsEmpty()))
    return CompareResolvedNumbers(record1, record2);
  // Lenient, with a code missing on at least one side: the code is left out. "+12125550100" and
  // "2125550100" are equal here but different when lenient is 0.
  return record1.area_code + record1.national_number ==
                 record2.area_code + record2.national_number
             ? 0
             : 2;
}

// Works in two passes: the loop collects digits from the cleaned text and splits off an extension,
// then the collected text is divided into country code and national number. The area code plays no
// part and area_code stays empty; AdoptLocalContext fills it where wanted. Returns 0 only for text
// CleanPhoneNumber refuses, and then leaves out untouched.
int QMPhoneNumberHelper::ResolvePhoneNumber(PhoneNumberInfo& out, const Jvt::CStringW& number,
                                            const Jvt::CStringW& countryCode,
                                            const Jvt::CStringW& /*areaCode*/) {
  std::string text;
  if (!CleanPhoneNumber(number, &text)) return 0;

  PhoneNumberInfo record;
  record.input_number = number;
  std::string collected;
  collected.reserve(text.size());
  std::string extension;
  std::string code;  // a calling code taken at once from a short "+" number
  bool international = false;

  size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    const bool digit = c >= '0' && c <= '9';
    if (at + 1 == text.size() && !digit) {  // a trailing separator or "*" is never collected
      ++at;
      continue;
    }
    // Earlier dashes are mere grouping; once ten characters are collected, a dash ends the number.
    // "212-555-0100-42" gives "2125550100" with extension "42". The rule above has already skipped
    // a dash at the very end.
    if (collected.size() >= kExtensionAfter && c == '-') {
      for (size_t i = at + 1; i < text.size(); ++i)
        if (text[i] >= '0' && text[i] <= '9') extension.push_back(text[i]);
      break;
    }
    if (at == 0 && c == '+') {
      const std::string found = FindCallingCode(std::string_view(text).substr(1));
      if (found.empty()) {
        JVT_LOG(1) << "[QMPhoneNumberHelper::ResolvePhoneNumber] found invalid country code: "
                   << number << " ";
        PhoneNumberInfo invalid;
        // With an unknown calling code the number is kept exactly as typed, separators included,
        // and without a country code. The result is still 1, so callers have something to show.
        invalid.national_number = number;
        invalid.input_number = number;
        out = invalid;
        return 1;
      }
      international = true;
      // The "+" is counted, so at most five characters follow the code and the record ends in the
      // short branch below, which does not look for a code. Hence it is taken now: "+44123" has 6
      // - 2 = 4, giving code "44" and number "123". Longer numbers restart after the "+", and
      // their code is split off later.
      if (text.size() - found.size() <= kShortLength) {
        code = found;
        at = 1 + found.size();
      } else {
        at = 1;
      }
      continue;
    }
    if (text.compare(at, 3, kTrunkZeroText) == 0) {
      // Kept whole, and the only way a parenthesis gets into the collected text; the "(0)" test
      // near the end depends on it. Its three characters count towards the ten that precede an
      // extension.
      collected.append(kTrunkZeroText);
      at += 3;
      continue;
    }
    // Everything else is dropped here: parentheses, dots, early dashes and any "+" that is not at
    // the start.
    if (digit || c == '*') collected.push_back(c);
    ++at;
  }
  record.country_code = Widen(code);
  record.extension = Widen(extension);

  if (collected.size() <= kShortLength) {
    // Short numbers get no prefix or code search, so an internal number such as "1234" is never
    // cut apart.
    record.national_number = Widen(collected);
  } else {
    std::string_view rest(collected);
    if (!international) {
      std::string prefix;
      // More than six characters must remain after the access prefix, and again after the calling
      // code, or the prefix is taken as part of a local number. If "011" is found for
      // "011442079460958", 12 remain, then 10 after "44", so "011" is dropped and the rest is read
      // as international.
      if (FindInternationalPrefix(Narrow(countryCode.view()), rest, &prefix) &&
          rest.size() - prefix.size() > kShortLength) {
        const std::string follows = FindCallingCode(rest.substr(prefix.size()));
        if (rest.size() - follows.size() - prefix.size() > kShortLength) {
          international = true;
          rest.remove_prefix(prefix.size());
        }
      }
    }
    if (international) {
      const std::string calling = FindCallingCode(rest);
      if (!calling.empty()) {
        record.country_code = Widen(calling);
        record.national_number = Widen(rest.substr(calling.size()));
      }
    }
    // Reached with an empty field when the number is not international or no calling code was
    // found; the whole remaining text is then the national number.
    if (record.national_number.IsEmpty()) record.national_number = Widen(rest);
    if (BeginsWith(record.national_number, L"(0)")) {
      std::wstring& national = record.national_number.str();
      // For "+44 (0)20 7946 0958" the national part is "(0)2079460958": a caller in "44" gets
      // "02079460958", a caller in "1" gets "2079460958".
      if (countryCode == record.country_code)
        national.replace(0, 3, L"0");  // the caller's own country keeps its trunk zero
      else
        national.erase(0, 3);
    }
  }

  CheckResolvedNumber(record);
  out = record;
  return 1;
}

void QMPhoneNumberHelper::AdoptLocalContext(const Jvt::CStringW& countryCode,
                                            const Jvt::CStringW& areaCode,
                                            PhoneNumberInfo& record) {
  // A record that already names a country or area is left alone; the caller's codes only fill in
  // what the number did not say.
  if (!record.country_code.IsEmpty() || !record.area_code.IsEmpty()) return;
  std::wstring& national = record.national_number.str();
  const size_t codeLength = countryCode.view().size();
  const size_t areaLength = areaCode.view().size();
  // Ten or more digits may already start with the caller's codes, which then move to their own
  // fields. With "1" and "212", "12125550100" becomes code "1", area "212" and number "5550100".
  // The reference is to the record's own string, so the area test sees it already shortened.
  if (national.size() >= 10) {
    if (FindCallingCode(Narrow(national)) == Narrow(countryCode.view())) {
      record.country_code = countryCode;
      national.erase(0, codeLength);
    }
    // At least seven digits must be left after the area code; otherwise the matching digits stay
    // in the number.
    if (BeginsWith(record.national_number, areaCode) && national.size() > areaLength + 6) {
      record.area_code = areaCode;
      national.erase(0, areaLength);
    }
  }
  // Numbers of six digits or fewer get no country code, so FormatE164Number later refuses them.
  if (record.country_code.IsEmpty() && national.size() > kShortLength) {
    record.country_code = countryCode;
    if (record.area_code.IsEmpty() && !BeginsWith(record.national_number, areaCode)) {
      const size_t limit = record.country_code == kNanpCountryCode ? 11 : 12;
      // The area code is added only if the total stays within the limit. With "1" and "212",
      // "5550100" makes 3 + 7 + 1 = 11 and gets the area; "6505550100" makes 14 and does not.
      if (areaLength + national.size() + record.country_code.view().size() <= limit)
        record.area_code = areaCode;
    }
  }
}

// Gives 0, with out unchanged, for refused text and also for a number that still has no country
// code after the caller's context is applied, such as a short one.
int QMPhoneNumberHelper::GetE164Number(Jvt::CStringW& out, const Jvt::CStringW& number,
                                       const Jvt::CStringW& countryCode,
                                       const Jvt::CStringW& areaCode) {
  PhoneNumberInfo record;
  if (ResolvePhoneNumber(record, number, countryCode, areaCode) == 0) return 0;
  AdoptLocalContext(countryCode, areaCode, record);
  return FormatE164Number(out, record);
}

int QMPhoneNumberHelper::FormatE164Number(Jvt::CStringW& out, const PhoneNumberInfo& record) {
  if (record.country_code.IsEmpty() || record.national_number.IsEmpty()) return 0;
  out = L"+" + record.country_code + record.area_code + record.national_number;
  return 1;
}

int QMPhoneNumberHelper::ResolveAndFormatPhoneNumber(Jvt::CStringW& out,
                                                     const Jvt::CStringW& number,
                                                     const Jvt::CStringW& countryCode,
                                                     const Jvt::CStringW& areaCode) {
  PhoneNumberInfo record;
  if (ResolvePhoneNumber(record, number, countryCode, areaCode) == 0) return 0;
  // NANP numbers skip this step because FormatPhoneNumber uses an empty country code to choose the
  // local layout; adopting the code first could turn "(212) 555-0100" into the "+1" form.
  if (!IsNanp(record, countryCode)) AdoptLocalContext(countryCode, areaCode, record);
  return FormatPhoneNumber(out, record, countryCode, areaCode);
}

// Picks the first layout that fits, so the order of the branches matters: the NANP shapes of 11,
// 10 and 7 digits come before the general one with a code.
int QMPhoneNumberHelper::FormatPhoneNumber(Jvt::CStringW& out, const PhoneNumberInfo& record,
                                           const Jvt::CStringW& countryCode,
                                           const Jvt::CStringW& areaCode) {
  const std::wstring_view n = record.national_number.view();
  const bool nanp = IsNanp(record, countryCode);
  const bool hasCode = !record.country_code.IsEmpty();
  std::wstring text;
  auto part = [&n](size_t from, size_t count) { return n.substr(from, count); };
  if (nanp && n.size() == 11 && FindCallingCode(Narrow(n)) == "1") {
    // The leading "1" is still inside the number, so the parts start at index 1 and the literal
    // "+1" replaces it: "12125550100" gives "+1 (212) 555-0100".
    text.append(L"+1 (").append(part(1, 3)).append(L") ").append(part(4, 3)).append(L"-")
        .append(part(7, 4));
  } else if (countryCode == kNanpCountryCode && !hasCode && n.size() == 10) {
    text.append(L"(").append(part(0, 3)).append(L") ").append(part(3, 3)).append(L"-")
        .append(part(6, 4));
  } else if (n.size() == 10 && record.country_code == kNanpCountryCode) {
    text.append(L"+").append(record.country_code.view()).append(L" (").append(part(0, 3))
        .append(L") ").append(part(3, 3)).append(L"-").append(part(6, 4));
  } else if (nanp && n.size() == 7) {
    // The record's own area code wins over the caller's. "5550100" with "212" gives "(212)
    // 555-0100", and with neither code just "555-0100".
    const std::wstring_view area =
        !record.area_code.IsEmpty() ? record.area_code.view() : areaCode.view();
    if (!area.empty()) text.append(L"(").append(area).append(L") ");
    text.append(part(0, 3)).append(L"-").append(part(3, 4));
  } else if (hasCode) {
    text.append(L"+").append(record.country_code.view()).append(L" ")
        .append(record.area_code.view());
    // The second space is added only with an area code, which avoids a double one: "+44 20
    // 79460958" with area "20", "+44 2079460958" without.
    if (!record.area_code.IsEmpty()) text.append(L" ");
    text.append(n);
  } else {
    text.assign(n);
  }
  // Logged before the text is moved into out, after which its content can no longer be relied on.
  JVT_LOG(1) << "[QMPhoneNumberHelper::FormatPhoneNumber] in: " << record.country_code << "|"
             << record.area_code << "|" << record.national_number << ", out:" << text << " ";
  out = Jvt::CStringW(std::move(text));
  return 1;
}

// Dials the number as resolved, without AdoptLocalContext: "+1 212 555 0100" gives "+12125550100",
// while "1234" goes out unchanged, so internal numbers keep their form.
int QMPhoneNumberHelper::ResolveAndFormatCalloutPeerUri(Jvt::CStringW& out,
                                                        const Jvt::CStringW& number,
                                                        const Jvt::CStringW& countryCode,
                                                        const Jvt::CStringW& areaCode) {
  PhoneNumberInfo record;
  if (ResolvePhoneNumber(record, number, countryCode, areaCode) == 0) return 0;
  return FormatCalloutPeerUri(out, record, countryCode, areaCode);
}

// Prefers the record's own code, and uses the caller's NANP code only for seven digits with a
// known area: "212" and "5550100" give "+12125550100". Anything else goes out as the bare national
// number, so the result is always 1.
int QMPhoneNumberHelper::FormatCalloutPeerUri(Jvt::CStringW& out, const PhoneNumberInfo& record,
                                              const Jvt::CStringW& countryCode,
                                              const Jvt::CStringW& /*areaCode*/) {
  if (!record.country_code.IsEmpty())
    out = L"+" + record.country_code + record.area_code + record.national_number;
  else if (countryCode == kNanpCountryCode && record.national_number.GetLength() == 7 &&
           !record.area_code.IsEmpty())
    out = L"+" + countryCode + record.area_code + record.national_number;
  else
    out = record.national_number;
  JVT_LOG(1) << "[QMPhoneNumberHelper::FormatCalloutPeerUri] in: " << record.country_code << "|"
             << record.area_code << "|" << record.national_number << ", out:" << out << " ";
  return 1;
}

}  // namespace OrvaPhoneNumber
