// The country dialling table: which leading digits of a number are a country calling code, and
// which international (exit) prefixes a caller of a country dials before a foreign number. The
// data is compiled in; the prefix map is filled once, when the application object makes its
// phone-number helper, and only read afterwards (no lock: it never changes once filled).
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace OrvaPhoneNumber {

// The country calling codes, by length and then by value: the order of the search. No entry is
// a prefix of another, so at most one entry begins a given digit string.
inline constexpr size_t kCallingCodeCount = 216;
extern const std::array<const char*, kCallingCodeCount> CallingCodeList;

// Calling code (exact key) -> the international prefixes of a caller there, in trial order.
// Empty from load until BuildInternationalPrefixTable; released when the module unloads.
using PrefixTable = std::map<std::string, std::vector<std::string>>;
extern PrefixTable InternationalPrefixTable;

// The rows the prefix table is built from, in their order: a calling code and its prefixes
// separated by ','.
struct PrefixRow {
  const char* code;
  const char* prefixes;
};
inline constexpr size_t kPrefixRowCount = 207;
extern const std::array<PrefixRow, kPrefixRowCount> InternationalPrefixRows;

// Fills the prefix table; does nothing when it already holds a key.
void BuildInternationalPrefixTable();

// The calling code that begins the digit string, or empty (always for "", "0...", "*...",
// "(..."). Characters after the code may be anything.
std::string FindCallingCode(std::string_view digits);

// The first international prefix of the caller's country that begins the digit string: written
// to *prefix with true; false (and *prefix untouched) when the country has no prefixes or none
// matches.
bool FindInternationalPrefix(std::string_view countryCode, std::string_view digits,
                             std::string* prefix);

// A trunk zero written in parentheses, and the calling code of the North American plan.
inline constexpr char kTrunkZeroText[] = "(0)";
inline constexpr wchar_t kNanpCountryCode[] = L"1";

}  // namespace OrvaPhoneNumber
