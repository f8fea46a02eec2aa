// The dial-in parser of outside conference services: which service (Webex, Skype, GoToMeeting,
// Teams, BlueJeans) an event's text names, and that service's meeting number, dial-in numbers,
// SIP and H.323 addresses. Rules are keywords and regular expressions grouped by service; the
// built-in rules (local) and the rules the web settings deliver (web) share one JSON form. Web
// rules are tried first; local rules fill what they left empty.
//
// One parser per process, used on the application object's thread only. Rule texts come from
// the web: every pattern is compiled and run under a guard (a pattern that does not compile is
// skipped; a search that gives up counts as no match), and event texts are cut to a bound first.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "outside/jvt/jvt_string.h"

namespace Json {
class Value;
}  // namespace Json

enum ThirdPartyMeetingType : int32_t {
  ThirdPartyMeetingType_None = 0,
  ThirdPartyMeetingType_Webex = 1,
  ThirdPartyMeetingType_Skype = 2,
  ThirdPartyMeetingType_GoToMeeting = 3,
  ThirdPartyMeetingType_Teams = 4,
  ThirdPartyMeetingType_BlueJeans = 5,
};

// The type a rule text's "meeting_name" names; 0 for an unknown name.
int32_t ThirdPartyMeetingTypeFromName(const std::string& meetingName);

// The rules of one service. Sets are ordered by the wide text's ordinal less-than: rules are
// tried in that order, not in the order of the rule text.
struct ThirdPartyParseRule {
  int32_t meetingType = 0;
  std::set<Jvt::CStringW> meetingTypeKeyWords;  // "meeting_type_keyword" (plain texts)
  std::set<Jvt::CStringW> meetingTypeFilters;   // "meeting_type_filter"
  std::set<Jvt::CStringW> meetingNumberRules;   // "meeting_number"
  std::set<Jvt::CStringW> phoneNumberRules;     // "phone_number"
  std::set<Jvt::CStringW> sipAddressRules;      // "sip_address"
  std::set<Jvt::CStringW> h323AddressRules;     // "h323_address"
};

using ThirdPartyParseRuleMap = std::map<int32_t, ThirdPartyParseRule>;

class QMThirdpartyCallParserHelper {
 public:
  // The process's parser; the first call creates it and loads the built-in rules.
  static QMThirdpartyCallParserHelper* GetInstance();

  // Replaces the web rules by those of a JSON rule text.
  void SetWebParserRuleData(const Jvt::CStringW& strJson);
  // Empties the web rules (sign-out).
  void ClearWebParserRuleData();

  // Reads an event description. The caller presets the type to 0 and passes empty outputs;
  // numbers are inserted into phoneNumbers. Answers the type output.
  int32_t& ParseEventContentsFromCalendarDescription(std::set<Jvt::CStringW>& phoneNumbers,
                                                     int32_t& meetingType,
                                                     const Jvt::CStringW& description,
                                                     int64_t& meetingNumber,
                                                     Jvt::CStringW& sipAddress,
                                                     Jvt::CStringW& h323Address);
  // Reads a conference-data phone entry ("tel:..."); inserts the number. Answers 1.
  int32_t ParseCallNumberFromConferenceData(const Jvt::CStringW& phoneEntry,
                                            std::set<Jvt::CStringW>& phoneNumbers);

  const ThirdPartyParseRuleMap& GetLocalRuleMap() const { return localRuleMap; }
  const ThirdPartyParseRuleMap& GetWebRuleMap() const { return webRuleMap; }

  // The built-in rule text (JSON).
  static const char* LocalRuleText();

  // Number formatting of a dial-in capture; public for their tests.
  static void TrimDialNumber(Jvt::CStringW& number);
  static Jvt::CStringW SplitCountryCode(const Jvt::CStringW& number);

  QMThirdpartyCallParserHelper(const QMThirdpartyCallParserHelper&) = delete;
  QMThirdpartyCallParserHelper& operator=(const QMThirdpartyCallParserHelper&) = delete;

 private:
  struct CompiledPatterns;

  QMThirdpartyCallParserHelper();
  ~QMThirdpartyCallParserHelper();

  void FormatLocalParseRuleMap();

  int32_t GetThirdPartyMeetingTypeWithKeyWordWebRule(const Jvt::CStringW& text);
  int32_t GetThirdPartyMeetingTypeWithKeyWordLocalRule(const Jvt::CStringW& text);
  int32_t GetThirdPartyMeetingTypeWithFilterWebRule(const Jvt::CStringW& text);
  int32_t GetThirdPartyMeetingTypeWithFilterLocalRule(const Jvt::CStringW& text);
  bool ParseMeetingNumberWithWebRule(const Jvt::CStringW& text, int32_t type, int64_t& number);
  bool ParseMeetingNumberWithLocalRule(const Jvt::CStringW& text, int32_t type,
                                       int64_t& number);
  bool ParseCallNumbersWithWebRule(const Jvt::CStringW& text, int32_t type,
                                   std::set<Jvt::CStringW>& phoneNumbers);
  bool ParseCallNumbersWithLocalRule(const Jvt::CStringW& text, int32_t type,
                                     std::set<Jvt::CStringW>& phoneNumbers);
  int32_t ParseSipAddressWithWebRule(Jvt::CStringW& address, const Jvt::CStringW& text,
                                     int32_t type);
  int32_t ParseSipAddressWithLocalRule(Jvt::CStringW& address, const Jvt::CStringW& text,
                                       int32_t type);
  int32_t ParseH323AddressWithWebRule(const Jvt::CStringW& text, int32_t type,
                                      Jvt::CStringW& address);
  int32_t ParseH323AddressWithLocalRule(const Jvt::CStringW& text, int32_t type,
                                        Jvt::CStringW& address);

  int32_t GetThirdPartyMeetingTypeWithKeyWordRule(const ThirdPartyParseRuleMap& map,
                                                  const Jvt::CStringW& text);
  int32_t GetThirdPartyMeetingTypeWithFilterRule(const ThirdPartyParseRuleMap& map,
                                                 const Jvt::CStringW& text);
  bool ParseMeetingNumberWithRule(const Jvt::CStringW& text, const ThirdPartyParseRule& rule,
                                  int64_t& number);
  bool ParseCallNumbersWithRule(const Jvt::CStringW& text, const ThirdPartyParseRule& rule,
                                std::set<Jvt::CStringW>& phoneNumbers);
  int32_t ParseSipAddressWithRule(Jvt::CStringW& address, const ThirdPartyParseRule& rule,
                                  const Jvt::CStringW& text, int32_t type);
  int32_t ParseH323AddressWithRule(const Jvt::CStringW& text, const ThirdPartyParseRule& rule,
                                   Jvt::CStringW& address);

  Jvt::CStringW TrimDescription(const Jvt::CStringW& description);
  void PrintFullParseRule(const ThirdPartyParseRuleMap& map);
  void FormatParseRuleMapWithJsonString(ThirdPartyParseRuleMap& map, const Jvt::CStringW& json);
  void AddParseRule(ThirdPartyParseRuleMap& map, int32_t type, const Json::Value& policy);
  void FillParseRuleFromJson(ThirdPartyParseRule& rule, const Json::Value& policy);

  ThirdPartyParseRuleMap localRuleMap;
  ThirdPartyParseRuleMap webRuleMap;
  // Compiled patterns by their text; a pattern that does not compile is kept as such, so it is
  // reported once.
  std::unique_ptr<CompiledPatterns> m_compiled;
};
