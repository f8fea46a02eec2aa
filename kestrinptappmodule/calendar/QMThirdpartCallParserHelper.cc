/*
 * Turns the text of a calendar event into the data needed to join another provider's meeting:
 * provider type, meeting number, dial-in number, SIP address and H.323 address. Rules come as
 * JSON, are sorted by provider into a web map and a built-in local map, and consist of plain
 * keywords and regular expressions. A parse first settles the provider, then reads one field after
 * another, trying the web rules first and the local rules for what is still unset. Both maps and
 * the cache of compiled patterns belong to one shared instance and are used here without a lock,
 * so loading rules and parsing must not overlap.
 */
#include "kestrinptappmodule/calendar/QMThirdpartCallParserHelper.h"

#include <json/json.h>

#include <boost/regex.hpp>
#include <cstdio>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "kestrinptappmodule/calendar/CalendarText.h"
#include "kestrinptappmodule/calendar/CalendarTextConstants.h"
#include "outside/jvt/jvt_log.h"
#include "util/json/json_parse.h"

namespace {

// The JSON member names of the six rule sets, in the order of ThirdPartyParseRule.
constexpr const char* kKeywordName = "meeting_type_keyword";
// Unlike a keyword, which is searched as plain text, a filter is a regular expression. The six
// names serve twice: as the JSON keys read by FillSet and as the rule label in the log lines.
constexpr const char* kFilterName = "meeting_type_filter";
constexpr const char* kMeetingNumberName = "meeting_number";
constexpr const char* kPhoneNumberName = "phone_number";
constexpr const char* kSipAddressName = "sip_address";
constexpr const char* kH323AddressName = "h323_address";

// The calling codes of the country table the parser splits dial-in numbers with. No code is a
// prefix of another.
constexpr int kCallingCodes[] = {
    1,   7,   20,  27,  30,  31,  32,  33,  34,  36,  39,  40,  41,  43,  44,  45,  46,  47,
    48,  49,  51,  52,  53,  54,  55,  56,  57,  58,  60,  61,  62,  63,  64,  65,  66,  81,
    82,  84,  86,  90,  91,  92,  93,  94,  95,  98,  212, 213, 216, 218, 220, 221, 222, 223,
    224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239, 240, 241,
    242, 243, 244, 245, 248, 249, 250, 251, 252, 253, 254, 255, 256, 257, 258, 260, 261, 263,
    264, 265, 266, 267, 268, 269, 290, 291, 297, 298, 299, 350, 351, 352, 353, 354, 355, 356,
    357, 358, 359, 370, 371, 372, 373, 374, 375, 376, 377, 378, 380, 381, 382, 385, 386, 387,
    389, 420, 421, 423, 500, 501, 502, 503, 504, 505, 506, 507, 508, 509, 590, 591, 592, 593,
    594, 595, 597, 598, 599, 670, 672, 673, 674, 675, 676, 677, 678, 679, 680, 681, 682, 683,
    685, 686, 687, 688, 689, 690, 691, 692, 850, 852, 853, 855, 856, 870, 880, 886, 960, 961,
    962, 963, 964, 965, 966, 967, 968, 971, 972, 973, 974, 975, 976, 977, 992, 993, 994, 995,
    996, 998};

// A group that the pattern does not have, or that took no part in the match, gives an empty text.
// Callers can therefore ask for group 2 without knowing which pattern matched.
std::wstring Group(const boost::wsmatch& m, size_t i) {
  return i < m.size() && m[i].matched ? m[i].str() : std::wstring();
}

// A JSON entry as a rule text: texts, numbers and true/false as their text, null as an empty
// text; arrays and objects have none.
bool EntryText(const Json::Value& v, Jvt::CStringW* out) {
  // JsonCpp's asString throws for arrays and objects, so they are turned away before it is called.
  if (v.isArray() || v.isObject()) return false;
  *out = v.isNull() ? Jvt::CStringW() : Jvt::UTF8ToWide(v.asString());
  return true;
}

// Adds to what the set already holds, so several policies can contribute to one rule. Duplicates
// collapse, and the entries are later tried in the order of the set, not in that of the JSON
// array. A name that is absent or does not hold an array changes nothing.
void FillSet(std::set<Jvt::CStringW>& set, const Json::Value& policy, const char* name) {
  if (!policy.isMember(name)) return;
  const Json::Value& list = policy[name];
  if (!list.isArray()) return;
  for (const Json::Value& entry : list) {
    Jvt::CStringW text;
    if (EntryText(entry, &text)) set.insert(text);
  }
}

}  // namespace

// Compiled patterns by their text. A pattern that does not compile maps to null.
struct QMThirdpartyCallParserHelper::CompiledPatterns {
  // An absent key means not compiled yet; a key with a null value means the pattern is not to be
  // used, either because it failed to compile or because a search with it gave up.
  std::map<std::wstring, std::shared_ptr<const boost::wregex>> patterns;

  // Compiles a pattern on its first use and answers from the cache afterwards. The returned
  // pointer belongs to the cache and is valid until the entry is reset or the cache is cleared, so
  // callers must not keep it.
  const boost::wregex* Get(const Jvt::CStringW& pattern, const char* kind, int32_t type) {
    auto it = patterns.find(pattern.str());
    if (it == patterns.end()) {
      std::shared_ptr<const boost::wregex> re;
      try {
        re = std::make_shared<const boost::wregex>(pattern.str());
      } catch (const std::exception&) {
        // The pattern's own text stays out of the log: it may come from anyone's rule text.
        JVT_LOG(2) << "QMThirdpartyCallParserHelper pattern does not compile, skipped, rule = "
                   << kind << ", meetingType = " << type;
      }
      // A failed compile is stored too, as null. Without that entry the same bad pattern would be
      // compiled and logged again for each event.
      it = patterns.emplace(pattern.str(), std::move(re)).first;
    }
    return it->second.get();
  }

  // Searches with the pattern; false when it does not compile or does not match. A search that
  // gives up (Boost's complexity bound, out of stack) counts as no match, and the pattern is
  // dropped until the rules are loaded again, so it costs that once, not once per event.
  bool Search(const Jvt::CStringW& pattern, const std::wstring& text, boost::wsmatch& m,
              const char* kind, int32_t type) {
    const boost::wregex* re = Get(pattern, kind, type);
    if (re == nullptr) return false;
    try {
      // The results in m point into text rather than copying it, so the string must stay alive and
      // unchanged while the caller reads the groups.
      return boost::regex_search(text, m, *re);
    } catch (const std::exception&) {
      JVT_LOG(2) << "QMThirdpartyCallParserHelper search gave up, taken as no match and the "
                    "pattern dropped, rule = "
                 << kind << ", meetingType = " << type;
      // Frees the expression but keeps its key, so Get returns null from now on instead of
      // compiling the pattern again. The pointer re is dead after this line.
      patterns[pattern.str()].reset();
      return false;
    }
  }
};

namespace {

// A search that gives up (too complex, out of stack) counts as no match.
bool Search(const std::wstring& text, boost::wsmatch& m, const boost::wregex& re,
            const char* kind, int32_t type) {
  try {
    return boost::regex_search(text, m, re);
  } catch (const std::exception&) {
    JVT_LOG(2) << "QMThirdpartyCallParserHelper search gave up, taken as no match, rule = "
               << kind << ", meetingType = " << type;
    return false;
  }
}

// Replaces each match in the text. The result is assigned after the replacement has succeeded, so
// *out keeps its old value when false is returned. The replacement text is read as a Boost format
// string, in which a dollar sign would have a special meaning.
bool Replace(const std::wstring& text, const boost::wregex& re, const wchar_t* with,
             std::wstring* out) {
  try {
    *out = boost::regex_replace(text, re, std::wstring(with));
    return true;
  } catch (const std::exception&) {
    JVT_LOG(2) << "QMThirdpartyCallParserHelper replace gave up";
    return false;
  }
}

const boost::wregex& NonDigits() {
  static const boost::wregex re(L"[^0-9]");
  return re;
}

}  // namespace

// The comparison is exact and case-sensitive, and "gotomeeting" stands without the "_meeting"
// ending of the other four. A name not listed here gives None, and the loader then skips that
// policy.
int32_t ThirdPartyMeetingTypeFromName(const std::string& name) {
  if (name == "webex_meeting") return ThirdPartyMeetingType_Webex;
  if (name == "skype_meeting") return ThirdPartyMeetingType_Skype;
  if (name == "gotomeeting") return ThirdPartyMeetingType_GoToMeeting;
  if (name == "teams_meeting") return ThirdPartyMeetingType_Teams;
  if (name == "bluejeans_meeting") return ThirdPartyMeetingType_BlueJeans;
  return ThirdPartyMeetingType_None;
}

// Gives the built-in rules in the same JSON form as the web rules, so one loader serves both. The
// raw strings need the delimiter J because many patterns contain a closing parenthesis followed by
// a quote, which would end a plain raw string. The patterns are in lower case because the event
// text is lowered before the search. The pointer refers to a static string and must not be freed.
const char* QMThirdpartyCallParserHelper::LocalRuleText() {
  using namespace calendar_text;
  // Patterns stand as in JSON: "\\" is one backslash of the expression.
  static const std::string text =
      std::string(R"J([{"account_id": "all", "company_name": "all",
 "policy_list": [
  {"meeting_name": "webex_meeting",
   "meeting_type_keyword": [")J") + kWebexWebDomain + R"J(", "join webex meeting"],
   "meeting_number": ["meeting number[^0-9]+([0-9 -]+)", "event number[^0-9]+([0-9 -]+)",
                      "access code[^0-9]+([0-9 -]+)"],
   "phone_number": ["join by phone[^0-9]+([0-9 -]+)",
                    "join the audio conference only[^0-9]+([0-9 -]+)"],
   "sip_address": ["dial sip:[ ]*([0-9a-z@._-]+)", "dial[^0-9]+([0-9]+@[0-9a-z._-]+)"],
   "h323_address": ["dial[^0-9a-z.]*([0-9a-z._-]+)([^0-9]+)enter your meeting number"]},
  {"meeting_name": "gotomeeting",
   "meeting_type_keyword": [")J" + kGoToMeetingWebDomain + R"J(", ")J" + kGoToWebinarWebDomain +
      R"J("],
   "meeting_number": ["access code[^0-9]+([0-9 -]+)", "/join/([0-9]+)"],
   "phone_number": ["dial in using your phone[^0-9]+([0-9 ()+-]+)",
                    "to use your telephone[^0-9]+([0-9 ()+-]+)"],
   "h323_address": ["dial[^0-9]*[0-9]+@([0-9a-z._-]+)", "dial[^0-9a-z.]*([0-9a-z._-]+)[ ]*#"]},
  {"meeting_name": "skype_meeting",
   "meeting_type_keyword": ["join skype meeting"],
   "meeting_type_filter": [":\\s(\\d+)[\\s\\S]+@(\\S+)[^0-9]*(...{20})"],
   "meeting_number": ["participant code:([0-9 ]+)", "conference id:([0-9 ]+)"],
   "phone_number": ["join by phone[^0-9]+([0-9 ()+-]+)"],
   "sip_address": ["sip and h.323 systems can call[ :]*([0-9a-z@._-]*(<conference id>[0-9a-z@._-]*)*)",
                   "join with a video conferencing device[^0-9]+([0-9]+@[0-9a-z._-]+).*vtc conference id:[^0-9]*([0-9]+)",
                   "connect by dialing the skype[^0-9]+([0-9]+@[0-9a-z._-]+)",
                   "connect by dialing the skype[ ]*(<conference id>@[0-9a-z._-]+)"]},
  {"meeting_name": "teams_meeting",
   "meeting_type_keyword": [")J" + kTeamsWebHost + R"J(", "join microsoft teams meeting"],
   "meeting_number": ["conference id:([0-9 ]+)"],
   "phone_number": ["\\+([0-9 -]+)"],
   "sip_address": ["join with a video conferencing device[^0-9]+([0-9]+@[0-9a-z._-]+).*vtc conference id:[^0-9]*([0-9]+)",
                   "join with a video conferencing device[^0-9]*(teams@[0-9a-z._-]+).*vtc conference id:[^0-9]*([0-9]+)"]},
  {"meeting_name": "bluejeans_meeting",
   "meeting_type_keyword": [")J" + kBlueJeansWebDomain + R"J("],
   "meeting_number": ["meeting id:([0-9 ]+)"],
   "phone_number": ["\\+([0-9 .-]+)"],
   "sip_address": ["room system[^0-9a-z]*([0-9a-z ._-]+)"]}
 ]}])J";
  return text.c_str();
}

QMThirdpartyCallParserHelper* QMThirdpartyCallParserHelper::GetInstance() {
  // Created on first use and kept until the process ends (never destroyed: calendar helpers
  // may still parse while static objects go).
  static QMThirdpartyCallParserHelper* instance = [] {
    // The built-in rules are loaded before the pointer is handed out, so even the first parse has
    // its fallback. The initialiser of the static runs once, also when several threads arrive
    // together.
    auto* p = new QMThirdpartyCallParserHelper();
    p->FormatLocalParseRuleMap();
    return p;
  }();
  return instance;
}

// Loads no rules itself; GetInstance does that right afterwards.
QMThirdpartyCallParserHelper::QMThirdpartyCallParserHelper()
    : m_compiled(std::make_unique<CompiledPatterns>()) {
  calendar_text::ReloadSettings();
}

// Defaulted here because CompiledPatterns is a complete type at this point, which the unique_ptr
// needs in order to delete it.
QMThirdpartyCallParserHelper::~QMThirdpartyCallParserHelper() = default;

void QMThirdpartyCallParserHelper::FormatLocalParseRuleMap() {
  FormatParseRuleMapWithJsonString(localRuleMap, Jvt::UTF8ToWide(LocalRuleText()));
}

// Replaces the web rules as a whole. An empty or unreadable text leaves the web map empty, and
// parsing then works with the built-in rules alone.
void QMThirdpartyCallParserHelper::SetWebParserRuleData(const Jvt::CStringW& strJson) {
  JVT_LOG(1) << "QMThirdpartyCallParserHelper::SetWebParserRuleData, strJson =" << strJson;
  calendar_text::ReloadSettings();
  // Patterns of the old web rules go with them; the built-in ones are compiled again on use.
  m_compiled->patterns.clear();
  FormatParseRuleMapWithJsonString(webRuleMap, strJson);
}

// Drops the web rules and leaves the local map as it is. Clearing the cache also gives built-in
// patterns that were dropped after a failed search another chance.
void QMThirdpartyCallParserHelper::ClearWebParserRuleData() {
  webRuleMap.clear();
  m_compiled->patterns.clear();
  calendar_text::ReloadSettings();
}

// Clears the map before anything can fail, so each early return leaves it empty rather than
// holding old rules. Unusable policies inside a valid text are skipped one by one.
void QMThirdpartyCallParserHelper::FormatParseRuleMapWithJsonString(ThirdPartyParseRuleMap& map,
                                                                    const Jvt::CStringW& json) {
  map.clear();
  if (json.IsEmpty()) return;
  const Jvt::CStringA utf8 = Jvt::WideToUTF8(json.view());
  Json::Value root;
  if (!tqn::json::parse(std::string_view(utf8.GetString(), static_cast<size_t>(utf8.GetLength())), &root)) return;
  if (!root.isArray()) return;
  JVT_LOG(1) << "QMThirdpartyCallParserHelper::FormatParseRuleMapWithJsonString, json array data size = "
             << root.size();
  // An array with more than two accounts is refused as a whole; its first two entries are not
  // taken instead.
  if (root.size() > 2) return;
  for (const Json::Value& account : root) {
    // Looking up a member by name is an error in JsonCpp when the value is, say, a text or a
    // number, so the kind is checked first.
    if (!account.isObject()) continue;
    const Json::Value& policies = account["policy_list"];
    // An account without a policy array ends the loading, while an account that is not an object
    // is merely skipped. Rules already taken from an earlier account stay in the map.
    if (!policies.isArray()) break;
    for (const Json::Value& policy : policies) {
      if (!policy.isObject()) continue;
      const Json::Value& name = policy["meeting_name"];
      if (!name.isString()) continue;
      const int32_t type = ThirdPartyMeetingTypeFromName(name.asString());
      if (type == ThirdPartyMeetingType_None) continue;
      AddParseRule(map, type, policy);
    }
  }
  // Success is judged by the outcome: at least one policy had a known meeting name.
  if (!map.empty()) {
    JVT_LOG(1) << "QMThirdpartyCallParserHelper::FormatParseRuleMapWithJsonString Succ";
    PrintFullParseRule(map);
  }
}

void QMThirdpartyCallParserHelper::AddParseRule(ThirdPartyParseRuleMap& map, int32_t type,
                                                const Json::Value& policy) {
  auto it = map.find(type);
  if (it != map.end()) {
    // A second policy for the same type is merged into the first. If one account gives the keyword
    // "a" and the next gives "b", the type ends up with both.
    FillParseRuleFromJson(it->second, policy);
    return;
  }
  ThirdPartyParseRule rule;
  // The workers read the type from the rule itself for their log lines, so it has to agree with
  // the key under which the rule is stored.
  rule.meetingType = type;
  FillParseRuleFromJson(rule, policy);
  map.emplace(type, std::move(rule));
}

void QMThirdpartyCallParserHelper::FillParseRuleFromJson(ThirdPartyParseRule& rule,
                                                         const Json::Value& policy) {
  FillSet(rule.meetingTypeKeyWords, policy, kKeywordName);
  FillSet(rule.meetingTypeFilters, policy, kFilterName);
  FillSet(rule.meetingNumberRules, policy, kMeetingNumberName);
  FillSet(rule.phoneNumberRules, policy, kPhoneNumberName);
  FillSet(rule.sipAddressRules, policy, kSipAddressName);
  FillSet(rule.h323AddressRules, policy, kH323AddressName);
}

void QMThirdpartyCallParserHelper::PrintFullParseRule(const ThirdPartyParseRuleMap& map) {
  const auto print = [](const char* kind, const std::set<Jvt::CStringW>& set) {
    for (const Jvt::CStringW& entry : set)
      JVT_LOG(1) << "PrintFullParseRule " << kind << "_rule = " << entry;
  };
  for (const auto& [type, rule] : map) {
    JVT_LOG(1) << "PrintFullParseRule meeting_type" << type;
    print(kKeywordName, rule.meetingTypeKeyWords);
    print(kFilterName, rule.meetingTypeFilters);
    print(kMeetingNumberName, rule.meetingNumberRules);
    print(kPhoneNumberName, rule.phoneNumberRules);
    print(kSipAddressName, rule.sipAddressRules);
    print(kH323AddressName, rule.h323AddressRules);
  }
}

// Returns a reference to the caller's own meetingType. An empty description resets meetingNumber
// and leaves the other arguments as they were; a text of no known provider also sets meetingType
// to 0. The phone set and the two addresses are not cleared here, so they should arrive empty: an
// entry already present would keep the local rules for that field from running.
int32_t& QMThirdpartyCallParserHelper::ParseEventContentsFromCalendarDescription(
    std::set<Jvt::CStringW>& phoneNumbers, int32_t& meetingType,
    const Jvt::CStringW& description, int64_t& meetingNumber, Jvt::CStringW& sipAddress,
    Jvt::CStringW& h323Address) {
  meetingNumber = 0;
  if (description.IsEmpty()) return meetingType;
  JVT_LOG(1) << "QMThirdpartyCallParserHelper::ParseEventContentsFromCalendarDescription(), description = "
             << calendar_text::LogText(description);
  // Keywords and patterns are matched with case, so the text is lowered once for all of them. It
  // follows that a web rule with a capital letter finds nothing, and that the addresses found come
  // out in lower case.
  Jvt::CStringW lower = calendar_text::Bounded(description);
  lower.MakeLower();

  const bool web = !webRuleMap.empty();
  int32_t type = 0;
  // Keywords of both sources go before filters of either, so a plain provider name in the text
  // outweighs a pattern that merely fits its layout. A step runs only while the type is still 0.
  if (web) type = GetThirdPartyMeetingTypeWithKeyWordWebRule(lower);
  if (type == 0) type = GetThirdPartyMeetingTypeWithKeyWordLocalRule(lower);
  if (type == 0 && web) type = GetThirdPartyMeetingTypeWithFilterWebRule(lower);
  if (type == 0) type = GetThirdPartyMeetingTypeWithFilterLocalRule(lower);
  meetingType = type;
  if (type == 0) return meetingType;
  JVT_LOG(1) << "QMThirdpartyCallParserHelper::ParseEventContentsFromCalendarDescription(), thirdPartyMeetServiceProvider = "
             << type;

  Jvt::CStringW trimmed;
  // Tags are removed for this one type. Doing it for Skype would also delete the literal
  // "<conference id>" that its SIP patterns look for, because it has the shape of a tag.
  if (type == ThirdPartyMeetingType_GoToMeeting) trimmed = TrimDescription(lower);
  const Jvt::CStringW& work = type == ThirdPartyMeetingType_GoToMeeting ? trimmed : lower;
  if (web) ParseMeetingNumberWithWebRule(work, type, meetingNumber);
  // The fallback works field by field, so a web rule may supply the number while the local rules
  // supply the SIP address. What counts is the value, not the worker's result: 0 or an empty text
  // means not found, even after a pattern has matched.
  if (meetingNumber == 0) ParseMeetingNumberWithLocalRule(work, type, meetingNumber);
  if (web) ParseCallNumbersWithWebRule(work, type, phoneNumbers);
  if (phoneNumbers.empty()) ParseCallNumbersWithLocalRule(work, type, phoneNumbers);
  if (web) ParseSipAddressWithWebRule(sipAddress, work, type);
  if (sipAddress.IsEmpty()) ParseSipAddressWithLocalRule(sipAddress, work, type);
  if (web) ParseH323AddressWithWebRule(work, type, h323Address);
  if (h323Address.IsEmpty()) ParseH323AddressWithLocalRule(work, type, h323Address);
  return meetingType;
}

// Adds at most one number to the set and keeps those already there. The result is 1 whether or not
// a number was found, so callers have to look at the set.
int32_t QMThirdpartyCallParserHelper::ParseCallNumberFromConferenceData(
    const Jvt::CStringW& phoneEntry, std::set<Jvt::CStringW>& phoneNumbers) {
  Jvt::CStringW entry = calendar_text::Bounded(phoneEntry);
  entry.MakeLower();
  // The part before the group takes the plus sign, so "tel:+12025550123" captures "12025550123",
  // which is stored as "1 2025550123". A number written with dashes, such as "1-202-555-0123", is
  // stored as it stands.
  static const boost::wregex tel(L"tel:[^0-9]+([0-9 ()+-]+)");
  boost::wsmatch m;
  if (Search(entry.str(), m, tel, "conference_data", 0)) {
    Jvt::CStringW number(Group(m, 1));
    TrimDialNumber(number);
    number = SplitCountryCode(number);
    if (!number.IsEmpty()) phoneNumbers.insert(number);
  }
  return 1;
}

// ---- meeting type ----

int32_t QMThirdpartyCallParserHelper::GetThirdPartyMeetingTypeWithKeyWordWebRule(
    const Jvt::CStringW& text) {
  return GetThirdPartyMeetingTypeWithKeyWordRule(webRuleMap, text);
}
int32_t QMThirdpartyCallParserHelper::GetThirdPartyMeetingTypeWithKeyWordLocalRule(
    const Jvt::CStringW& text) {
  return GetThirdPartyMeetingTypeWithKeyWordRule(localRuleMap, text);
}
int32_t QMThirdpartyCallParserHelper::GetThirdPartyMeetingTypeWithFilterWebRule(
    const Jvt::CStringW& text) {
  return GetThirdPartyMeetingTypeWithFilterRule(webRuleMap, text);
}
int32_t QMThirdpartyCallParserHelper::GetThirdPartyMeetingTypeWithFilterLocalRule(
    const Jvt::CStringW& text) {
  return GetThirdPartyMeetingTypeWithFilterRule(localRuleMap, text);
}

// The first type in map order with a keyword in the text wins, even if a later type would fit as
// well. Keywords are plain substrings, so a dot in a domain stands for itself alone.
int32_t QMThirdpartyCallParserHelper::GetThirdPartyMeetingTypeWithKeyWordRule(
    const ThirdPartyParseRuleMap& map, const Jvt::CStringW& text) {
  for (const auto& [type, rule] : map) {
    for (const Jvt::CStringW& keyword : rule.meetingTypeKeyWords) {
      // An empty keyword would name every text; it names none.
      if (keyword.IsEmpty() || text.str().find(keyword.str()) == std::wstring::npos) continue;
      JVT_LOG(1) << "QMThirdpartyCallParserHelper::GetThirdPartyMeetingTypeWithKeyWordRule meetingType = "
                 << type;
      return type;
    }
  }
  return 0;
}

// Asks only whether a pattern matches; its groups are not read. Rules that do not compile are
// passed over, and the next one is tried.
int32_t QMThirdpartyCallParserHelper::GetThirdPartyMeetingTypeWithFilterRule(
    const ThirdPartyParseRuleMap& map, const Jvt::CStringW& text) {
  for (const auto& [type, rule] : map) {
    for (const Jvt::CStringW& pattern : rule.meetingTypeFilters) {
      boost::wsmatch m;
      if (!m_compiled->Search(pattern, text.str(), m, kFilterName, type)) continue;
      JVT_LOG(1) << "QMThirdpartyCallParserHelper::GetThirdPartyMeetingTypeWithFilterRule meetingType = "
                 << type;
      return type;
    }
  }
  return 0;
}

// ---- fields by source ----

bool QMThirdpartyCallParserHelper::ParseMeetingNumberWithWebRule(const Jvt::CStringW& text,
                                                                 int32_t type, int64_t& number) {
  // Web rules may cover just some of the types. For a type they lack, the number stays untouched
  // and false is returned, which lets the caller go on to the local rules.
  auto it = webRuleMap.find(type);
  return type != 0 && it != webRuleMap.end() && ParseMeetingNumberWithRule(text, it->second, number);
}
bool QMThirdpartyCallParserHelper::ParseMeetingNumberWithLocalRule(const Jvt::CStringW& text,
                                                                   int32_t type,
                                                                   int64_t& number) {
  auto it = localRuleMap.find(type);
  return type != 0 && it != localRuleMap.end() &&
         ParseMeetingNumberWithRule(text, it->second, number);
}
bool QMThirdpartyCallParserHelper::ParseCallNumbersWithWebRule(
    const Jvt::CStringW& text, int32_t type, std::set<Jvt::CStringW>& phoneNumbers) {
  auto it = webRuleMap.find(type);
  return type != 0 && it != webRuleMap.end() &&
         ParseCallNumbersWithRule(text, it->second, phoneNumbers);
}
bool QMThirdpartyCallParserHelper::ParseCallNumbersWithLocalRule(
    const Jvt::CStringW& text, int32_t type, std::set<Jvt::CStringW>& phoneNumbers) {
  auto it = localRuleMap.find(type);
  return type != 0 && it != localRuleMap.end() &&
         ParseCallNumbersWithRule(text, it->second, phoneNumbers);
}
int32_t QMThirdpartyCallParserHelper::ParseSipAddressWithWebRule(Jvt::CStringW& address,
                                                                 const Jvt::CStringW& text,
                                                                 int32_t type) {
  auto it = webRuleMap.find(type);
  if (type == 0 || it == webRuleMap.end()) return 0;
  // The type goes along with the rule because it decides how the captured address is rewritten.
  return ParseSipAddressWithRule(address, it->second, text, type);
}
int32_t QMThirdpartyCallParserHelper::ParseSipAddressWithLocalRule(Jvt::CStringW& address,
                                                                   const Jvt::CStringW& text,
                                                                   int32_t type) {
  auto it = localRuleMap.find(type);
  if (type == 0 || it == localRuleMap.end()) return 0;
  return ParseSipAddressWithRule(address, it->second, text, type);
}
int32_t QMThirdpartyCallParserHelper::ParseH323AddressWithWebRule(const Jvt::CStringW& text,
                                                                  int32_t type,
                                                                  Jvt::CStringW& address) {
  auto it = webRuleMap.find(type);
  if (type == 0 || it == webRuleMap.end()) return 0;
  return ParseH323AddressWithRule(text, it->second, address);
}
int32_t QMThirdpartyCallParserHelper::ParseH323AddressWithLocalRule(const Jvt::CStringW& text,
                                                                    int32_t type,
                                                                    Jvt::CStringW& address) {
  auto it = localRuleMap.find(type);
  if (type == 0 || it == localRuleMap.end()) return 0;
  return ParseH323AddressWithRule(text, it->second, address);
}

// ---- rule-set workers ----

bool QMThirdpartyCallParserHelper::ParseMeetingNumberWithRule(const Jvt::CStringW& text,
                                                              const ThirdPartyParseRule& rule,
                                                              int64_t& number) {
  // Goes on to the next pattern until one yields a number, so a match with an empty group or
  // without digits does not end the search. The caller's number is written only on success.
  for (const Jvt::CStringW& pattern : rule.meetingNumberRules) {
    boost::wsmatch m;
    if (!m_compiled->Search(pattern, text.str(), m, kMeetingNumberName, rule.meetingType))
      continue;
    const std::wstring captured = Group(m, 1);
    if (captured.empty()) continue;
    JVT_LOG(1) << "QMThirdpartyCallParserHelper::ParseMeetingNumberWithRule(), meeting number string = "
               << captured;
    // Blanks and dashes inside the captured text are dropped before the conversion: "123 456-789"
    // becomes "123456789" and then the value 123456789.
    std::wstring digits;
    if (!Replace(captured, NonDigits(), L"", &digits) || digits.empty()) continue;
    int64_t value = 0;
    // Digits that the conversion refuses are treated like a failed match, and the next pattern
    // gets its turn.
    if (!Jvt::StringToInt64(std::wstring_view(digits), &value)) continue;
    number = value;
    JVT_LOG(1) << "QMThirdpartyCallParserHelper::ParseMeetingNumberWithRule(), meeting number = "
               << static_cast<long long>(value);
    return true;
  }
  return false;
}

// Although the result is a set, one call adds at most one number: the first pattern that yields a
// non-empty text ends the loop.
bool QMThirdpartyCallParserHelper::ParseCallNumbersWithRule(
    const Jvt::CStringW& text, const ThirdPartyParseRule& rule,
    std::set<Jvt::CStringW>& phoneNumbers) {
  for (const Jvt::CStringW& pattern : rule.phoneNumberRules) {
    boost::wsmatch m;
    if (!m_compiled->Search(pattern, text.str(), m, kPhoneNumberName, rule.meetingType))
      continue;
    Jvt::CStringW number(Group(m, 1));
    // Must come before SplitCountryCode, which takes any blank or dash as a sign of a grouped
    // number. The capture "12025550123 " would keep its trailing blank and would not be split;
    // trimmed first, it becomes "1 2025550123".
    TrimDialNumber(number);
    number = SplitCountryCode(number);
    if (number.IsEmpty()) continue;
    phoneNumbers.insert(number);
    JVT_LOG(1) << "QMThirdpartyCallParserHelper::ParseCallNumbersWithRule(), dialNumber = "
               << number;
    return true;
  }
  return false;
}

// Works in two stages: the first matching pattern supplies the raw address from group 1, then the
// address is completed according to its content and the meeting type. Returns 0 with the address
// untouched when no pattern matches, otherwise 1.
int32_t QMThirdpartyCallParserHelper::ParseSipAddressWithRule(Jvt::CStringW& address,
                                                              const ThirdPartyParseRule& rule,
                                                              const Jvt::CStringW& text,
                                                              int32_t type) {
  // Declared outside the loop because group 2 is still needed after the matching pattern has been
  // found.
  boost::wsmatch m;
  bool found = false;
  for (const Jvt::CStringW& pattern : rule.sipAddressRules) {
    if (m_compiled->Search(pattern, text.str(), m, kSipAddressName, rule.meetingType)) {
      found = true;
      break;
    }
  }
  if (!found) return 0;
  address = Group(m, 1);
  JVT_LOG(1) << "QMThirdpartyCallParserHelper::ParseSipAddressWithRule(), sipAddress = "
             << address;
  // The placeholder stands in the event text itself and is filled with the number that the local
  // rules find in the same text. With "conference id: 123 456", the address "<conference id>@host"
  // becomes "123456@host".
  if (address.Find(L"<conference id>") >= 0) {
    int64_t number = 0;
    ParseMeetingNumberWithLocalRule(text, type, number);
    if (number > 0) address.Replace(L"<conference id>", Jvt::Int64ToStringW(number));
  } else if ((type == ThirdPartyMeetingType_Teams || type == ThirdPartyMeetingType_Skype) &&
             m.size() >= 3) {
    // Boost counts groups that did not take part as well, so a size of 3 says that the pattern has
    // a second group, not that this group holds anything.
    const Jvt::CStringW vtc(Group(m, 2));
    // The Skype pattern for "sip and h.323 systems can call" has a second group for the
    // placeholder, not for a conference id. It is empty when the address has no placeholder, and
    // the address is then left alone.
    if (!vtc.IsEmpty()) {
      // The general form is tested second because it would also fit here and give
      // "teams.123@host". With the id 123, "teams@host" becomes "123@host", while "555@host"
      // becomes "555.123@host".
      if (address.Find(L"teams@") >= 0) {
        address.Replace(L"teams@", vtc + L"@");
      } else {
        address.Replace(L"@", L"." + vtc + L"@");
      }
      JVT_LOG(1) << "QMThirdpartyCallParserHelper::ParseSipAddressWithRule() Teams & Skype meeting, sipAddress = "
                 << address << ", VTC confid = " << vtc;
    }
  } else if (type == ThirdPartyMeetingType_BlueJeans) {
    // The pattern allows blanks, so the capture can run on into the words after the host. If the
    // known host occurs anywhere in it, the address is cut down to that host.
    if (address.Find(calendar_text::kBlueJeansSipHost) >= 0) {
      address = calendar_text::kBlueJeansSipHost;
    } else {
      // Where alternatives are listed, the first one is kept: "host1 or host2" becomes "host1".
      const int orAt = address.Find(L" or ");
      if (orAt >= 0) {
        Jvt::CStringW first = address.Left(orAt);
        first.TrimRight(L" ");
        if (!first.IsEmpty()) address = first;
      }
    }
    int64_t number = 0;
    ParseMeetingNumberWithLocalRule(text, ThirdPartyMeetingType_BlueJeans, number);
    // Comes after the host has been cut down, so the number is joined to a finished host: 123456
    // and "host1" give "123456@host1". Without a number the bare host remains.
    if (number > 0) address = Jvt::Int64ToStringW(number) + L"@" + address;
    JVT_LOG(1) << "QMThirdpartyCallParserHelper::ParseSipAddressWithRule(), Bluejeans meeting sipAddress = "
               << address;
  }
  return 1;
}

// Takes group 1 of the first pattern that matches, even if that group is empty; the caller checks
// the address itself before it tries the local rules. Further groups in a pattern merely bridge
// the text up to a later phrase and are not read.
int32_t QMThirdpartyCallParserHelper::ParseH323AddressWithRule(const Jvt::CStringW& text,
                                                               const ThirdPartyParseRule& rule,
                                                               Jvt::CStringW& address) {
  for (const Jvt::CStringW& pattern : rule.h323AddressRules) {
    boost::wsmatch m;
    if (!m_compiled->Search(pattern, text.str(), m, kH323AddressName, rule.meetingType))
      continue;
    address = Group(m, 1);
    JVT_LOG(1) << "QMThirdpartyCallParserHelper::ParseH323AddressWithRule(), h323Address = "
               << address;
    return 1;
  }
  return 0;
}

// ---- text helpers ----

Jvt::CStringW QMThirdpartyCallParserHelper::TrimDescription(const Jvt::CStringW& description) {
  // Line breaks and spans turn into a blank before the other tags are deleted, since plain
  // deletion would join the words on either side. "code:<br>123<b>456</b>" becomes "code:
  // 123<b>456</b>" and then "code: 123456".
  static const boost::wregex breaks(L"(<br>)|(<span>)");
  // The lazy form stops at the nearest closing bracket. A greedy one would delete everything from
  // the first tag to the last, including the text between them.
  static const boost::wregex tags(L"<.*?>");
  std::wstring spaced;
  if (!Replace(description.str(), breaks, L" ", &spaced)) return description;
  if (spaced.empty()) return description;
  std::wstring plain;
  // If a replacement gives up or nothing but tags was there, the untrimmed text is returned, so
  // the rules still have something to search.
  if (!Replace(spaced, tags, L"", &plain) || plain.empty()) return description;
  Jvt::CStringW trimmed(std::move(plain));
  JVT_LOG(1) << "QMThirdpartyCallParserHelper::TrimDescription(), trimDescription = "
             << calendar_text::LogText(trimmed);
  return trimmed;
}

// Strips the two ends only. Blanks and dashes inside the number stay, because they show
// SplitCountryCode that it is already grouped.
void QMThirdpartyCallParserHelper::TrimDialNumber(Jvt::CStringW& number) { number.Trim(L" -"); }

Jvt::CStringW QMThirdpartyCallParserHelper::SplitCountryCode(const Jvt::CStringW& number) {
  // A number with a blank or a dash inside is already grouped; it stays as it is, as does one
  // without a known calling code.
  if (number.Find(L' ') >= 0 || number.Find(L'-') >= 0) return number;
  // Since no code begins another, at most one entry can fit and the order of the table does not
  // affect the result. "442079460123" becomes "44 2079460123", and "1(202)5550123" becomes "1
  // (202)5550123". No code starts with 0, so a number with a leading zero is returned unchanged.
  for (const int code : kCallingCodes) {
    const std::wstring prefix = std::to_wstring(code);
    // The number has to be longer than the code; a text that is just "44" would otherwise come
    // back with a blank and nothing after it.
    if (number.GetLength() > static_cast<int>(prefix.size()) &&
        number.str().compare(0, prefix.size(), prefix) == 0) {
      return Jvt::CStringW(prefix) + L" " + number.Mid(static_cast<int>(prefix.size()));
    }
  }
  return number;
}
