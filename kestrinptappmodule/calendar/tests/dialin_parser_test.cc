// The dial-in parser: built-in rules over one invitation per outside service, precedence of web
// rules, rule texts of the wrong shape, hostile patterns, and the dial-in number forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrinptappmodule/calendar/tests/calendar_test_support.h"
#include "tools/testing/log_capture.h"

namespace calendar_test {
namespace {

using Set = std::set<Jvt::CStringW>;

struct ServiceCase {
  const char* file;
  int32_t type;
  int64_t number;
  Set phones;
  const wchar_t* sip;
  const wchar_t* h323;
};

class DialInParserTest : public ParserTest {};

TEST_F(DialInParserTest, EachServiceInvitationYieldsItsDialInData) {
  const std::vector<ServiceCase> cases = {
      {"webex.txt", 1, 123456789, {L"1-408-525-6800"}, L"123456789@acme.webex.com",
       L"173.243.2.68"},
      {"gotomeeting.html", 3, 987654321, {L"1 (571) 317-3122"}, L"", L"67.217.95.2"},
      // The placeholder gets the meeting number the local rules find.
      {"skype.txt", 2, 556, {L"1 (425) 555-0100"}, L"556@meet.contoso.com", L""},
      // The VTC id goes before the at sign.
      {"skype_vtc.txt", 2, 4455, {L"44 20 7946 0000"}, L"12345.987@vtc.contoso.com", L""},
      // "teams@" becomes the VTC id.
      {"teams.txt", 4, 123456789, {L"1 929-555-0142"}, L"42@vtc.contoso.com", L""},
      // The first of two room names, behind the meeting number.
      {"bluejeans.txt", 5, 111, {L"1 408 740 7256"}, L"111@bjn.vc", L""},
  };
  for (const ServiceCase& c : cases) {
    SCOPED_TRACE(c.file);
    const DialIn d = ParseDialIn(Invitation(c.file));
    EXPECT_EQ(d.type, c.type);
    EXPECT_EQ(d.number, c.number);
    EXPECT_EQ(d.phones, c.phones);
    EXPECT_EQ(Narrow(d.sip), Narrow(c.sip));
    EXPECT_EQ(Narrow(d.h323), Narrow(c.h323));
  }
}

TEST_F(DialInParserTest, TextCasesOfTheRules) {
  struct Case {
    const wchar_t* text;
    int32_t type;
    int64_t number;
    const wchar_t* sip;
  };
  const Case cases[] = {
      // Blanks of the capture are removed.
      {L"JOIN Webex Meeting\nMeeting number: 1 2 3\n", 1, 123, L""},
      // Two services' keywords: the lower type, whatever the order.
      {L"join microsoft teams meeting ... join webex meeting", 1, 0, L""},
      {L"Join Skype Meeting or join webex meeting", 1, 0, L""},
      {L"https://x.bluejeans.com/1 join skype meeting", 2, 0, L""},
      // A Skype placeholder stays when the local rules find no number.
      {L"Join Skype Meeting\nConnect by dialing the Skype <conference id>@meet.example.com", 2, 0,
       L"<conference id>@meet.example.com"},
      // The BlueJeans SIP host stands alone.
      {L"https://bluejeans.com/5 Room System: x.sip.bjn.vc or 1.2.3.4\nmeeting id: 5", 5, 5,
       L"5@sip.bjn.vc"},
      // The Skype filter names the service without a keyword.
      {L"dial-in: 1234 and call room@meet.example.com to join 0123456789abcdefghij", 2, 0, L""},
      {L"", 0, 0, L""},
      {L"lunch with the team", 0, 0, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    const DialIn d = ParseDialIn(c.text);
    EXPECT_EQ(d.type, c.type);
    EXPECT_EQ(d.number, c.number);
    EXPECT_EQ(Narrow(d.sip), Narrow(c.sip));
  }
}

TEST_F(DialInParserTest, BuiltInRulesHoldTheFivePoliciesInSetOrder) {
  const ThirdPartyParseRuleMap& local = Parser()->GetLocalRuleMap();
  ASSERT_EQ(local.size(), 5u);
  int32_t expected = 1;
  for (const auto& [type, rule] : local) EXPECT_EQ(rule.meetingType, expected++) << type;
  const ThirdPartyParseRule& webex = local.at(1);
  ASSERT_EQ(webex.meetingNumberRules.size(), 3u);
  EXPECT_EQ(Narrow(*webex.meetingNumberRules.begin()), "access code[^0-9]+([0-9 -]+)");
  const ThirdPartyParseRule& skype = local.at(2);
  EXPECT_EQ(Narrow(*skype.meetingTypeFilters.begin()), ":\\s(\\d+)[\\s\\S]+@(\\S+)[^0-9]*(...{20})");
  EXPECT_EQ(Narrow(*skype.sipAddressRules.begin()),
            "connect by dialing the skype[ ]*(<conference id>@[0-9a-z._-]+)");
  EXPECT_EQ(Narrow(*local.at(4).phoneNumberRules.begin()), "\\+([0-9 -]+)");
  EXPECT_TRUE(local.at(5).h323AddressRules.empty());
}

TEST_F(DialInParserTest, WebKeywordDecidesAndLocalRulesFillWhatWebRulesLeft) {
  // A Teams set with keywords only: the type comes from the web keyword (before the local
  // Webex keyword), the phone number and meeting number from the local Teams rules.
  Parser()->SetWebParserRuleData(
      LR"J([{"account_id":"a","company_name":"c","policy_list":[
            {"meeting_name":"teams_meeting","meeting_type_keyword":["our video bridge"]}]}])J");
  ASSERT_EQ(Parser()->GetWebRuleMap().size(), 1u);
  const Jvt::CStringW text =
      L"Our Video Bridge (join webex meeting)\n+44 20 7946 0000\nConference ID: 321 654";
  DialIn d = ParseDialIn(text);
  EXPECT_EQ(d.type, 4);
  EXPECT_EQ(d.number, 321654);
  EXPECT_EQ(d.phones, Set{L"44 20 7946 0000"});

  // A web set with its own patterns answers first.
  Parser()->SetWebParserRuleData(
      LR"J([{"policy_list":[{"meeting_name":"teams_meeting",
            "meeting_type_keyword":["our video bridge"],
            "meeting_number":["bridge no\\.([0-9]+)"], "sip_address":["sip=([a-z@.]+)"]}]}])J");
  d = ParseDialIn(L"our video bridge bridge no.42 conference id: 7 sip=room@x.example");
  EXPECT_EQ(d.type, 4);
  EXPECT_EQ(d.number, 42);
  EXPECT_EQ(Narrow(d.sip), "room@x.example");

  // Several at signs of a Skype address each get the VTC id.
  Parser()->SetWebParserRuleData(
      LR"J([{"policy_list":[{"meeting_name":"skype_meeting",
            "sip_address":["vtc ([0-9a-z@.]+) id ([0-9]+)"]}]}])J");
  d = ParseDialIn(L"Join Skype Meeting VTC 77@a@b.example ID 987");
  EXPECT_EQ(Narrow(d.sip), "77.987@a.987@b.example");

  Parser()->ClearWebParserRuleData();
  EXPECT_TRUE(Parser()->GetWebRuleMap().empty());
  d = ParseDialIn(text);
  EXPECT_EQ(d.type, 1);
  EXPECT_EQ(d.number, 0);
}

TEST_F(DialInParserTest, RuleTextsOfTheWrongShape) {
  struct Case {
    const wchar_t* json;
    size_t webSets;
  };
  const Case cases[] = {
      // Three accounts: the whole text is ignored.
      {LR"J([{"policy_list":[{"meeting_name":"teams_meeting","meeting_type_keyword":["a"]}]},
            {"policy_list":[]},{"policy_list":[]}])J",
       0},
      // Not an array at the top.
      {LR"J({"policy_list":[{"meeting_name":"teams_meeting","meeting_type_keyword":["a"]}]})J", 0},
      // The second account's policy_list is not an array: the first account's policies stay.
      {LR"J([{"policy_list":[{"meeting_name":"teams_meeting","meeting_type_keyword":["a"]}]},
            {"policy_list":{"meeting_name":"skype_meeting"}}])J",
       1},
      // Unknown meeting names, policies and accounts that are not objects are skipped; two
      // policies of one name merge.
      {LR"J([7, {"policy_list":["x", {"meeting_name":"unknown_meeting"},
            {"meeting_name":"webex_meeting","meeting_number":["a([0-9]+)"]},
            {"meeting_name":"webex_meeting","meeting_number":["b([0-9]+)", ["nested"], 5, null]}]}])J",
       1},
      {L"[", 0},
      {L"", 0},
      {L"[]", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.json));
    Parser()->SetWebParserRuleData(c.json);
    EXPECT_EQ(Parser()->GetWebRuleMap().size(), c.webSets);
  }
  // Nested deeper than the reader goes.
  Parser()->SetWebParserRuleData(Jvt::CStringW(std::wstring(5000, L'[') + std::wstring(5000, L']')));
  EXPECT_TRUE(Parser()->GetWebRuleMap().empty());
  // The merged Webex set of the fourth text: entries of both policies, numbers and null as
  // texts, the array entry left out.
  Parser()->SetWebParserRuleData(cases[3].json);
  const Set& numbers = Parser()->GetWebRuleMap().at(1).meetingNumberRules;
  EXPECT_EQ(numbers, (Set{L"", L"5", L"a([0-9]+)", L"b([0-9]+)"}));
  // A web load replaces, never adds to, the web rules.
  Parser()->SetWebParserRuleData(cases[2].json);
  EXPECT_EQ(Parser()->GetWebRuleMap().count(1), 0u);
}

TEST_F(DialInParserTest, HostilePatternsFinishAndOtherPatternsAnswer) {
  tqn::test::log_capture cap;
  Parser()->SetWebParserRuleData(
      LR"J([{"policy_list":[{"meeting_name":"teams_meeting",
            "meeting_type_keyword":["zebrastripe"],
            "meeting_type_filter":["("],
            "meeting_number":["(", "(a+)+$", "conference id:([0-9 ]+)"],
            "phone_number":["(a+)+$", "dial ([0-9]+)"],
            "sip_address":["(a+)+$", "sip ([a-z]+@[a-z.]+)"],
            "h323_address":["(a+)+$", "[", "h323 ([0-9.]+)"]}]}])J");
  const std::wstring text = L"ZebraStripe conference id: 777 dial 0550100 sip room@x.example "
                            L"h323 10.0.0.1 " +
                            std::wstring(4096, L'a') + L"!";
  const DialIn d = ParseDialIn(Jvt::CStringW(text));
  EXPECT_EQ(d.type, 4);
  EXPECT_EQ(d.number, 777);
  EXPECT_EQ(d.phones, Set{L"0550100"});
  EXPECT_EQ(Narrow(d.sip), "room@x.example");
  EXPECT_EQ(Narrow(d.h323), "10.0.0.1");
  // The bad patterns are reported once each, without the description.
  EXPECT_GE(cap.count("WARNING", "does not compile"), 1u);
  // The runaway search ended by Boost's complexity bound counted as no match, and the pattern
  // is not run again until the rules are loaded again.
  const size_t gaveUp = cap.count("WARNING", "search gave up");
  EXPECT_GE(gaveUp, 1u);
  const DialIn again = ParseDialIn(Jvt::CStringW(text));
  EXPECT_EQ(again.number, 777);
  EXPECT_EQ(Narrow(again.h323), "10.0.0.1");
  EXPECT_EQ(cap.count("WARNING", "search gave up"), gaveUp);
  EXPECT_EQ(tqn::test::count_in_log("zebrastripe conference"), 0);
  EXPECT_EQ(tqn::test::count_in_log("ZebraStripe"), 0);
  EXPECT_EQ(tqn::test::count_in_log(std::string(64, 'a')), 0);
}

TEST_F(DialInParserTest, TextsAreCutAtTheBound) {
  SetSetting(calendar_text::kMaxTextKey, 64);
  Parser()->ClearWebParserRuleData();  // reads the settings again
  const std::wstring pad(100, L'x');
  EXPECT_EQ(ParseDialIn(Jvt::CStringW(L"join webex meeting " + pad)).type, 1);
  EXPECT_EQ(ParseDialIn(Jvt::CStringW(pad + L" join webex meeting")).type, 0);
}

TEST_F(DialInParserTest, DescriptionsAreLoggedByLengthOrRedacted) {
  const Jvt::CStringW text = L"join webex meeting https://h.example/j/1?pwd=Secret9&PWD=two x";
  {
    tqn::test::log_capture cap;
    ParseDialIn(text);
    EXPECT_EQ(tqn::test::count_in_log("Secret9"), 0);
    EXPECT_GE(cap.count("INFO", "description = (62 characters)"), 1u);
  }
  SetSetting(calendar_text::kLogTextKey, 1);
  calendar_text::ReloadSettings();
  EXPECT_EQ(Narrow(calendar_text::LogText(text)),
            "join webex meeting https://h.example/j/1?pwd=<redacted>&PWD=<redacted> x");
}

TEST(DialInNumberTest, TrimAndCountryCode) {
  struct Case {
    const wchar_t* capture;
    const wchar_t* number;
  };
  const Case cases[] = {
      {L"- 441 ", L"44 1"},
      {L"1 234-567", L"1 234-567"},
      {L"8816123", L"8816123"},  // no calling code of the parser's own table
      {L"14085551234", L"1 4085551234"},
      {L"3801234", L"380 1234"},
      {L"(571) 317", L"(571) 317"},
      {L" - ", L""},
      {L"44", L"44"},
  };
  for (const Case& c : cases) {
    Jvt::CStringW n = c.capture;
    QMThirdpartyCallParserHelper::TrimDialNumber(n);
    EXPECT_EQ(Narrow(QMThirdpartyCallParserHelper::SplitCountryCode(n)), Narrow(c.number))
        << Narrow(c.capture);
  }
}

TEST(DialInNumberTest, ConferenceDataPhoneEntry) {
  struct Case {
    const wchar_t* entry;
    Set numbers;
  };
  const Case cases[] = {
      {L"tel:+1-415-555-0100", {L"1-415-555-0100"}},
      {L"TEL:+4420794600", {L"44 20794600"}},
      {L"tel:", {}},
      {L"sip:123@x", {}},
      {L"", {}},
  };
  for (const Case& c : cases) {
    Set out;
    EXPECT_EQ(QMThirdpartyCallParserHelper::GetInstance()->ParseCallNumberFromConferenceData(
                  c.entry, out),
              1);
    EXPECT_EQ(out, c.numbers) << Narrow(c.entry);
  }
}

}  // namespace
}  // namespace calendar_test
