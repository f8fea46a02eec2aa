// The Exchange calendar helper's reading of event text: the own service's meeting number,
// personal link and password, else the outside service's dial-in data.
#include "kestrinptappmodule/calendar/QMOutlookCalenderHelper.h"

#include "kestrinptappmodule/calendar/CalendarText.h"
#include "kestrinptappmodule/calendar/QMThirdpartCallParserHelper.h"
#include "outside/jvt/jvt_log.h"

// Reads one event text in two tiers. The own service's link is scanned first, and a meeting number
// or a personal link from that scan settles the event, after which only the password is still
// looked for. With neither, the text goes to the outside dial-in parser, which fills the
// third-party outputs. The two Parse methods below are thin wrappers over the shared scanners in
// calendar_text and can also be called alone, so a caller may read the number without the
// password.
int32_t CQMOutlookCalenderScheduleHelper::ParseEventContentsFromEWSCalendar(
    const Jvt::CStringW& text, Jvt::CStringW& meetPersonalLink, int64_t& meetNo,
    int64_t& thirdpartyMeetNo, Jvt::CStringW& meetPassword, int32_t& serviceProvider,
    std::set<Jvt::CStringW>& thirdpartyPhoneNumbers, Jvt::CStringW& thirdpartyMeetSipAddress,
    Jvt::CStringW& thirdpartyMeetH323Address) {
  // Cleared before the scan, so an event with an own meeting comes back with provider 0 and
  // outside number 0, even when the caller reuses its variables.
  serviceProvider = 0;
  thirdpartyMeetNo = 0;
  ParseOrvaMeetingNumberFromEWSCalendar(meetNo, text, meetPersonalLink);
  // Either result is enough: a personal link with number 0 still counts as an own meeting and
  // skips the dial-in parser.
  if (meetNo <= 0 && meetPersonalLink.IsEmpty()) {
    meetNo = 0;
    meetPersonalLink.Empty();
    QMThirdpartyCallParserHelper::GetInstance()->ParseEventContentsFromCalendarDescription(
        thirdpartyPhoneNumbers, serviceProvider, text, thirdpartyMeetNo, thirdpartyMeetSipAddress,
        thirdpartyMeetH323Address);
    JVT_LOG(1) << "CQMOutlookCalenderScheduleHelper::ParseEventContentsFromEWSCalendar(), meetNo = "
               << static_cast<long long>(meetNo) << ", meetPersonalLink = " << meetPersonalLink
               << ", serviceProvider = " << serviceProvider
               << ", thirdpartyMeetNo = " << static_cast<long long>(thirdpartyMeetNo)
               << ", thirdpartyMeetSipAddress = " << thirdpartyMeetSipAddress
               << ", thirdpartyMeetH323Address = " << thirdpartyMeetH323Address;
    return 1;
  }
  ParseOrvaMeetingPasswordFromGoogleCalendar(text, meetPassword);
  return 1;
}

int32_t CQMOutlookCalenderScheduleHelper::ParseOrvaMeetingNumberFromEWSCalendar(
    int64_t& meetNo, const Jvt::CStringW& text, Jvt::CStringW& meetPersonalLink) {
  calendar_text::ScanMeetingLink(
      "CQMOutlookCalenderScheduleHelper::ParseOrvaMeetingNumberFromEWSCalendar()", text, &meetNo,
      &meetPersonalLink, nullptr);
  return 1;
}

int32_t CQMOutlookCalenderScheduleHelper::ParseOrvaMeetingPasswordFromGoogleCalendar(
    const Jvt::CStringW& text, Jvt::CStringW& meetPassword) {
  calendar_text::ScanMeetingPassword(
      "CQMOutlookCalenderScheduleHelper::ParseOrvaMeetingPasswordFromGoogleCalendar()", text,
      &meetPassword);
  return 1;
}
