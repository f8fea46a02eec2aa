// The Google calendar helper's reading of an event: its conference data, then its description
// (the own service's link and password, else the outside service's dial-in data).
#include "kestrinptappmodule/calendar/QMGoogleCalenderHelper.h"

#include "kestrinptappmodule/calendar/CalendarText.h"
#include "kestrinptappmodule/calendar/QMThirdpartCallParserHelper.h"
#include "outside/jvt/jvt_log.h"

// Turns an event's conference data or its description text into meeting numbers, a link, a
// password and dial-in data. The list handler asks the conference reader first and turns to the
// description when that answers false. The description reader looks for the own service's link and
// hands the text to the shared dial-in parser when there is none. Results leave through reference
// parameters; no member of the helper is read or changed here.
bool CQMGoogleCalenderScheduleHelper::ParseEventAsConferenceData(
    int64_t& thirdpartyMeetNo, const Jvt::CStringW& confId, const Jvt::CStringW& confProviderName,
    const Jvt::CStringW& confPhoneEntry, int32_t& serviceProvider,
    std::set<Jvt::CStringW>& thirdpartyPhoneNumbers) {
  JVT_LOG(1) << "CQMGoogleCalenderScheduleHelper::ParseEventAsConferenceData, confId = " << confId
             << ", confProviderName = " << confProviderName;
  if (confId.IsEmpty()) return false;
  // A meeting of the room's own service is read from the description.
  if (confProviderName.CompareNoCase(L"Orva Meeting") == 0) return false;
  // Starts at 0, so a conversion that writes nothing leaves a number the test below refuses.
  int64_t number = 0;
  Jvt::StringToInt64(Jvt::WideToUTF8(confId.view()).view(), &number);
  thirdpartyMeetNo = number;
  // A part of the name is enough: "Webex Meetings" counts as Webex, while the own service's name
  // above must match whole.
  if (confProviderName.Find(L"Webex") >= 0) {
    serviceProvider = ThirdPartyMeetingType_Webex;
  } else if (confProviderName.Find(L"GoToMeeting") >= 0) {
    serviceProvider = ThirdPartyMeetingType_GoToMeeting;
  } else {
    serviceProvider = ThirdPartyMeetingType_None;
  }
  JVT_LOG(1) << "CQMGoogleCalenderScheduleHelper::HandleListGoogleCalendarEvents third party provider:"
             << serviceProvider << "meetNo:" << static_cast<long long>(thirdpartyMeetNo);
  // Both outputs are already written when this answers false. The description reader sets them
  // back to 0 before it looks for itself.
  if (thirdpartyMeetNo <= 0 || serviceProvider < 1) return false;
  QMThirdpartyCallParserHelper::GetInstance()->ParseCallNumberFromConferenceData(
      confPhoneEntry, thirdpartyPhoneNumbers);
  return true;
}

bool CQMGoogleCalenderScheduleHelper::ParseEventContentsFromGoogleCalendar(
    Jvt::CStringW& meetPersonalLink, int64_t& meetNo, const Jvt::CStringW& description,
    Jvt::CStringW& meetPassword, int32_t& serviceProvider, int64_t& thirdpartyMeetNo,
    std::set<Jvt::CStringW>& thirdpartyPhoneNumbers, Jvt::CStringW& thirdpartyMeetSipAddress,
    Jvt::CStringW& thirdpartyMeetH323Address) {
  serviceProvider = 0;
  thirdpartyMeetNo = 0;
  const Jvt::CStringW text = description;
  ParseOrvaMeetingNumberFromGoogleCalendar(text, meetNo, meetPersonalLink);
  // A personal link can come without a number, so either one counts as the own service's meeting.
  // The dial-in parser is then not asked, and the provider stays 0.
  if (meetNo > 0 || !meetPersonalLink.IsEmpty()) {
    ParseOrvaMeetingPasswordFromGoogleCalendar(text, meetPassword);
    return true;
  }
  // Reached with a number of 0 or less and an empty link; a negative number becomes 0 here.
  meetNo = 0;
  meetPersonalLink.Empty();
  QMThirdpartyCallParserHelper::GetInstance()->ParseEventContentsFromCalendarDescription(
      thirdpartyPhoneNumbers, serviceProvider, text, thirdpartyMeetNo, thirdpartyMeetSipAddress,
      thirdpartyMeetH323Address);
  JVT_LOG(1) << "CQMGoogleCalenderScheduleHelper::ParseEventContentsFromGoogleCalendar(), meetNo = "
             << static_cast<long long>(meetNo) << ", meetPersonalLink = " << meetPersonalLink
             << ", serviceProvider = " << serviceProvider
             << ", thirdpartyMeetNo = " << static_cast<long long>(thirdpartyMeetNo)
             << ", thirdpartyMeetSipAddress = " << thirdpartyMeetSipAddress
             << ", thirdpartyMeetH323Address = " << thirdpartyMeetH323Address;
  // An event without own-service data (an outside service's meeting, a plain booking) stays
  // in the room's list, as it does for Exchange rooms.
  return true;
}

int32_t CQMGoogleCalenderScheduleHelper::ParseOrvaMeetingNumberFromGoogleCalendar(
    const Jvt::CStringW& description, int64_t& meetNo, Jvt::CStringW& meetPersonalLink) {
  const calendar_text::HostTests hosts = calendar_text::ReadHostTests();
  calendar_text::ScanMeetingLink(
      "CQMGoogleCalenderScheduleHelper::ParseOrvaMeetingNumberFromGoogleCalendar()", description,
      &meetNo, &meetPersonalLink, &hosts);
  // The answer is 1 whether or not a link was found, so callers test meetNo and meetPersonalLink
  // instead.
  return 1;
}

Jvt::CStringW CQMGoogleCalenderScheduleHelper::ParseOrvaMeetingPasswordFromGoogleCalendar(
    const Jvt::CStringW& description, Jvt::CStringW& meetPassword) {
  calendar_text::ScanMeetingPassword(
      "CQMGoogleCalenderScheduleHelper::ParseOrvaMeetingPasswordFromGoogleCalendar()",
      description, &meetPassword);
  // The return value is the unchanged description; the password is in meetPassword.
  return description;
}
