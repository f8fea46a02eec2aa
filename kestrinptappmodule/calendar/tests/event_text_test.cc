// Meeting data from event text: the Exchange helper's link, personal-link and password rules,
// and the Google helper's conference data and host tests (own domains and partner hosts set
// through the endpoint settings).
#include <gtest/gtest.h>

#include <string>

#include "kestrinptappmodule/calendar/QMGoogleCalenderHelper.h"
#include "kestrinptappmodule/calendar/QMOutlookCalenderHelper.h"
#include "kestrinptappmodule/calendar/tests/calendar_test_support.h"

namespace calendar_test {
namespace {

using Set = std::set<Jvt::CStringW>;

// One record's outputs of the Exchange reading.
struct EventData {
  Jvt::CStringW link;
  int64_t meetNo = -1;
  int64_t thirdpartyMeetNo = -1;
  Jvt::CStringW password;
  int32_t serviceProvider = -1;
  Set phones;
  Jvt::CStringW sip;
  Jvt::CStringW h323;
};

EventData ReadEws(const Jvt::CStringW& text) {
  CQMOutlookCalenderScheduleHelper helper;
  EventData e;
  EXPECT_EQ(helper.ParseEventContentsFromEWSCalendar(text, e.link, e.meetNo, e.thirdpartyMeetNo,
                                                     e.password, e.serviceProvider, e.phones,
                                                     e.sip, e.h323),
            1);
  return e;
}

class EventTextTest : public ParserTest {};

TEST_F(EventTextTest, ExchangeLinkAndPasswordRules) {
  const std::wstring run1025(1025, L'p');
  struct Case {
    std::wstring text;
    int64_t meetNo;
    const wchar_t* link;
    std::wstring password;
  };
  const Case cases[] = {
      {L"Join: https://us02.orva.example/j/1234567890?pwd=AbC.d_e-f%2B+x&uname=z now",
       1234567890, L"", L"AbC.d_e-f%2B+x"},
      // Without a scheme the link is not looked at.
      {L"us02.orva.example/j/1234567890?pwd=abc", 0, L"", L""},
      // 8 and 13 digits are no meeting number; a later token may give one.
      {L"https://h.example/j/12345678 https://h.example/j/1234567890123 "
       L"https://h.example/j/123456789",
       123456789, L"", L""},
      // Nine zeros are no meeting number.
      {L"https://h.example/j/000000000 https://h.example/j/987654321", 987654321, L"", L""},
      {L"https://h.example/w/12345678901 x", 12345678901, L"", L""},
      {L"https://h.example/s/123456789012", 123456789012, L"", L""},
      // "/j/" before "/w/" in one token.
      {L"https://h.example/w/111111111/j/222222222", 222222222, L"", L""},
      {L"https://h.example/my/First.Last-Name?pwd=Zz9", 0, L"first.last", L"Zz9"},
      {L"see http://h.example/my/  ", 0, L"", L""},
      // A personal link that begins with a digit ends the scan.
      {L"https://h.example/my/9room https://h.example/j/1234567890", 0, L"", L""},
      // An invalid "/j/" keeps "/my/" of the same token out of play.
      {L"https://h.example/j/123/my/name https://h.example/my/other", 0, L"other", L""},
      {L"https://h.example/j/123/my/name", 0, L"", L""},
      // A line break does not split: only the first "/j/" of the token counts.
      {L"https://h.example/j/1111111111\nhttps://h.example/j/2222222222", 1111111111, L"", L""},
      {L"https://h.example/j/12\nhttps://h.example/j/2222222222", 0, L"", L""},
      // Tabs do not split either; blanks do, and empty tokens are skipped.
      {L"x  \thttps://h.example/j/333333333", 333333333, L"", L""},
      // "?pwd=" wins over an earlier "&pwd=".
      {L"https://h.example/j/1234567890?a=1&pwd=early then https://h.example/x?pwd=late!",
       1234567890, L"", L"late"},
      {L"https://h.example/j/1234567890&pwd=amp", 1234567890, L"", L"amp"},
      // A password that runs to the end of the text and is longer than 1024 characters is
      // dropped; the same run followed by a blank is kept.
      {L"https://h.example/j/1234567890?pwd=" + run1025, 1234567890, L"", L""},
      {L"https://h.example/j/1234567890?pwd=" + run1025 + L" ", 1234567890, L"", run1025},
      {L"https://h.example/j/1234567890?pwd=" + std::wstring(1024, L'q'), 1234567890, L"",
       std::wstring(1024, L'q')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(Jvt::CStringW(c.text.substr(0, 120))));
    const EventData e = ReadEws(Jvt::CStringW(c.text));
    EXPECT_EQ(e.meetNo, c.meetNo);
    EXPECT_EQ(Narrow(e.link), Narrow(c.link));
    EXPECT_EQ(Narrow(e.password), Narrow(Jvt::CStringW(c.password)));
  }
}

TEST_F(EventTextTest, ExchangeOwnMeetingNeverReachesTheDialInParser) {
  const Jvt::CStringW webex = Invitation("webex.txt");
  EventData e = ReadEws(L"https://h.example/j/1234567890 " + webex);
  EXPECT_EQ(e.meetNo, 1234567890);
  EXPECT_EQ(e.serviceProvider, 0);
  EXPECT_EQ(e.thirdpartyMeetNo, 0);
  EXPECT_TRUE(e.phones.empty());
  EXPECT_TRUE(e.sip.IsEmpty());

  // Without one the outside service's data is read, and no password.
  e = ReadEws(webex);
  EXPECT_EQ(e.meetNo, 0);
  EXPECT_EQ(e.serviceProvider, 1);
  EXPECT_EQ(e.thirdpartyMeetNo, 123456789);
  EXPECT_EQ(e.phones, Set{L"1-408-525-6800"});
  EXPECT_EQ(Narrow(e.sip), "123456789@acme.webex.com");
  EXPECT_EQ(Narrow(e.h323), "173.243.2.68");
  EXPECT_TRUE(e.password.IsEmpty());
}

TEST_F(EventTextTest, ExchangeWorkersCalledDirectly) {
  CQMOutlookCalenderScheduleHelper helper;
  int64_t meetNo = 5;
  Jvt::CStringW link = L"old";
  EXPECT_EQ(helper.ParseOrvaMeetingNumberFromEWSCalendar(meetNo, L"", link), 1);
  EXPECT_EQ(meetNo, 0);
  EXPECT_TRUE(link.IsEmpty());
  Jvt::CStringW password = L"old";
  EXPECT_EQ(helper.ParseOrvaMeetingPasswordFromGoogleCalendar(L"no key here", password), 1);
  EXPECT_TRUE(password.IsEmpty());
}

class GoogleEventTest : public ParserTest {
 protected:
  void SetUp() override {
    ParserTest::SetUp();
    SetEndpoint(L"calendar.domain1", L".orvameet.example");
    SetEndpoint(L"calendar.domain2", L".orvagov.example");
    SetEndpoint(L"calendar.partner1", L"fenlowe-a.orvameet.example");
    SetEndpoint(L"calendar.partner2", L"fenlowe-b.example");
    SetEndpoint(L"calendar.partner3", L"fenlowe-c.example");
    SetEndpoint(L"calendar.partner4", L"fenlowe-d.example");
  }
  CQMGoogleCalenderScheduleHelper helper;
};

TEST_F(GoogleEventTest, ConferenceData) {
  struct Case {
    const wchar_t* id;
    const wchar_t* provider;
    const wchar_t* phone;
    bool taken;
    int32_t serviceProvider;
    int64_t number;
    Set phones;
  };
  const Case cases[] = {
      {L"123456789", L"Orva Meeting", L"tel:+1-555-0100", false, 0, 0, {}},
      {L"123456789", L"oRVA mEETING", L"tel:+1-555-0100", false, 0, 0, {}},
      {L"987654321", L"Webex Meetings", L"tel:+1-415-555-0100", true, 1, 987654321,
       {L"1-415-555-0100"}},
      {L"555000111", L"GoToMeeting", L"tel:+4420794600", true, 3, 555000111, {L"44 20794600"}},
      {L"987654321", L"webex", L"tel:+1-415-555-0100", false, 0, 987654321, {}},
      {L"987654321", L"Another Conferencing", L"tel:+1-415-555-0100", false, 0, 987654321, {}},
      {L"abc", L"Webex", L"tel:+1-415-555-0100", false, 1, 0, {}},
      {L"", L"Webex", L"tel:+1-415-555-0100", false, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.provider));
    int64_t number = 0;
    int32_t provider = 0;
    Set phones;
    EXPECT_EQ(helper.ParseEventAsConferenceData(number, c.id, c.provider, c.phone, provider,
                                                phones),
              c.taken);
    EXPECT_EQ(provider, c.serviceProvider);
    EXPECT_EQ(number, c.number);
    EXPECT_EQ(phones, c.phones);
  }
}

TEST_F(GoogleEventTest, DescriptionHostTests) {
  struct Case {
    const wchar_t* text;
    int64_t meetNo;
    const wchar_t* link;
  };
  const Case cases[] = {
      // An own-domain link ends the search before a later partner link.
      {L"https://us02.orvameet.example/w/5 then https://fenlowe-b.example/j/1234567890", 0, L""},
      {L"https://fenlowe-b.example/j/1234567890?pwd=x", 1234567890, L""},
      // A partner host inside an own domain is still read.
      {L"https://fenlowe-a.orvameet.example/j/1234567890", 1234567890, L""},
      {L"https://other.example/j/12345678901", 12345678901, L""},
      {L"https://other.example/my/Room.One", 0, L"room.one"},
      // The host tests are case-sensitive.
      {L"https://US02.ORVAMEET.EXAMPLE/j/1234567890", 1234567890, L""},
      {L"https://us02.orvagov.example/j/1234567890", 0, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    int64_t meetNo = -1;
    Jvt::CStringW link = L"old";
    EXPECT_EQ(helper.ParseOrvaMeetingNumberFromGoogleCalendar(c.text, meetNo, link), 1);
    EXPECT_EQ(meetNo, c.meetNo);
    EXPECT_EQ(Narrow(link), Narrow(c.link));
  }
}

TEST_F(GoogleEventTest, DescriptionReading) {
  Jvt::CStringW link, password, sip, h323;
  int64_t meetNo = 0, thirdpartyMeetNo = 7;
  int32_t provider = 9;
  Set phones;
  // Own service: link and password, the outside fields reset.
  EXPECT_TRUE(helper.ParseEventContentsFromGoogleCalendar(
      link, meetNo, L"https://fenlowe-c.example/j/1234567890?pwd=Pw1 ", password, provider,
      thirdpartyMeetNo, phones, sip, h323));
  EXPECT_EQ(meetNo, 1234567890);
  EXPECT_EQ(Narrow(password), "Pw1");
  EXPECT_EQ(provider, 0);
  EXPECT_EQ(thirdpartyMeetNo, 0);

  // An outside service's meeting answers true with its data.
  meetNo = 0;
  password.Empty();
  EXPECT_TRUE(helper.ParseEventContentsFromGoogleCalendar(link, meetNo, Invitation("webex.txt"),
                                                          password, provider, thirdpartyMeetNo,
                                                          phones, sip, h323));
  EXPECT_EQ(meetNo, 0);
  EXPECT_TRUE(link.IsEmpty());
  EXPECT_EQ(provider, 1);
  EXPECT_EQ(thirdpartyMeetNo, 123456789);
  EXPECT_EQ(phones, Set{L"1-408-525-6800"});
  EXPECT_EQ(Narrow(sip), "123456789@acme.webex.com");
  EXPECT_EQ(Narrow(h323), "173.243.2.68");
  EXPECT_TRUE(password.IsEmpty());

  // A plain booking stays too.
  Set none;
  Jvt::CStringW s2, h2;
  EXPECT_TRUE(helper.ParseEventContentsFromGoogleCalendar(link, meetNo, L"Team lunch", password,
                                                          provider, thirdpartyMeetNo, none, s2,
                                                          h2));
  EXPECT_EQ(provider, 0);
  EXPECT_EQ(thirdpartyMeetNo, 0);

  Jvt::CStringW pw;
  EXPECT_EQ(Narrow(helper.ParseOrvaMeetingPasswordFromGoogleCalendar(L"a&pwd=b c", pw)),
            "a&pwd=b c");
  EXPECT_EQ(Narrow(pw), "b");
}

}  // namespace
}  // namespace calendar_test
