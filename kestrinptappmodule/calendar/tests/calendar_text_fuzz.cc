// A rule text and a description (the input split at its first NUL, both UTF-8) through the web
// rules and the three readers of event text: no input may crash or stall them.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

#include "kestrinptappmodule/calendar/QMGoogleCalenderHelper.h"
#include "kestrinptappmodule/calendar/QMOutlookCalenderHelper.h"
#include "kestrinptappmodule/calendar/QMThirdpartCallParserHelper.h"
#include "outside/jvt/jvt_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The initializer of a function-local static runs once, on the first input, so the log level is
  // raised before any parsing starts and is not set again for later inputs.
  static const bool quiet = [] {
    logging::SetMinLogLevel(3);
    return true;
  }();
  (void)quiet;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  // Without a NUL, nul is npos and substr(0, npos) takes the whole input as rule text, leaving the
  // description empty. The input "ab", NUL, "cd" gives the rules "ab" and the description "cd".
  const std::string_view rules = input.substr(0, nul);
  const std::string_view description =
      nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
  const Jvt::CStringW text = Jvt::UTF8ToWide(description);

  QMThirdpartyCallParserHelper* parser = QMThirdpartyCallParserHelper::GetInstance();
  parser->SetWebParserRuleData(Jvt::UTF8ToWide(rules));

  CQMOutlookCalenderScheduleHelper outlook;
  Jvt::CStringW link, password, sip, h323;
  int64_t meetNo = 0, thirdpartyMeetNo = 0;
  int32_t provider = 0;
  std::set<Jvt::CStringW> phones;
  outlook.ParseEventContentsFromEWSCalendar(text, link, meetNo, thirdpartyMeetNo, password,
                                            provider, phones, sip, h323);

  CQMGoogleCalenderScheduleHelper google;
  Jvt::CStringW link2, password2, sip2, h3232;
  int64_t meetNo2 = 0, thirdpartyMeetNo2 = 0;
  int32_t provider2 = 0;
  std::set<Jvt::CStringW> phones2;
  google.ParseEventContentsFromGoogleCalendar(link2, meetNo2, text, password2, provider2,
                                              thirdpartyMeetNo2, phones2, sip2, h3232);
  google.ParseEventAsConferenceData(thirdpartyMeetNo2, text, text, text, provider2, phones2);
  // The parser is one shared instance, so rules left in it would carry over into the next input
  // and make its outcome depend on the inputs before it.
  parser->ClearWebParserRuleData();
  return 0;
}
