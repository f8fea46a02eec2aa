// The calendar plug-in's meeting and alternative-host JSON, compared with the expected objects
// in jq's canonical form (sorted keys, compact), and the launcher message's "from" reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTAppWebStart.h"
#include "kestrinptappmodule/calendar/CalendarNeighbours.h"
#include "outside/websvc/meeting_item.h"
#include "platform/text/text.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/peer.h"

namespace {

// Checks the JSON text built from a meeting item and from a list of alternative hosts, and the
// number read out of a launcher message. JSON answers pass through an external jq process, which
// also proves that they parse, and are then compared whole or searched for a member. One meeting
// item serves the whole first test, so what is set early still holds in the later audio rows.
std::string N(const Jvt::CStringW& w) { return plat::text::wide_to_utf8(w.view()); }

// jq's canonical form of a JSON text.
std::string Canonical(const std::string& json) {
  // The counter gives each call its own input and output file. It is raised for the first name and
  // reused for the second, so these two statements must keep their order.
  static int n = 0;
  const std::string in = tqn::test::tmp_path("jq_in_" + std::to_string(++n) + ".json");
  const std::string out = tqn::test::tmp_path("jq_out_" + std::to_string(n) + ".txt");
  EXPECT_TRUE(tqn::test::write_file(in, json));
  // The -S option sorts the keys, so member order cannot fail a comparison. The -c option drops
  // spaces, which the audio rows rely on when they search for text such as "audioOption":2.
  tqn::test::peer_t jq(PSO_JQ, {"-cS", ".", in}, out);
  EXPECT_TRUE(jq.wait_exit());
  return jq.output();
}

// One audio case: the settings put on the item, then the member that must appear and its number.
// withTsp picks which of the two option members is written.
struct Audio {
  const wchar_t* tsp;
  int computerOff, phoneOff, thirdParty;
  bool withTsp;
  const char* member;
  int value;
};

TEST(MeetingInfoJson, MembersAndAudioOptions) {
  outside::websvc::MeetingItem item;
  // Starts with text of its own, so a refused call that cleared or overwrote the output would
  // show.
  std::string json = "untouched";
  EXPECT_FALSE(CMeetingInfoSerializer::GetMeetingInfoInJson(nullptr, false, &json));
  EXPECT_FALSE(CMeetingInfoSerializer::GetMeetingInfoInJson(&item, false, &json));  // number 0
  EXPECT_EQ(json, "untouched");

  item.SetMeetingNumber(98765432101LL);
  item.SetOriginalMeetingNumber(1234567890);
  item.SetMeetingType(3);
  item.SetStartTime(1700000000);
  item.SetDuration(45);
  // The quote and the non-ASCII letter need correct encoding. The expected raw string holds them
  // as JSON escapes, and jq brings both spellings to one form.
  item.SetPassword(L"p\u00e4ss\"w");
  item.SetJoinBeforeHost(1);
  // The setter says "off" while the JSON member says "enable", so 1 here must come out as false.
  item.SetHostVideoOff(1);
  item.SetUsePMI(1);
  item.SetOnlySignedInUsers(1);
  item.SetRestrictJoinDomains(L"example.test");
  item.SetTopic(L"Plan \u2014 review");
  item.SetServiceText(27, L"https://example.test/j/98765432101");
  item.SetServiceText(122, L"Join us\nhere");
  item.SetThirdPartyAudioInfo(L"dial 555");
  ASSERT_TRUE(CMeetingInfoSerializer::GetMeetingInfoInJson(&item, false, &json));
  // The invitation text set above contains a line break, so this also shows that it is written as
  // an escape.
  EXPECT_EQ(json.find('\n'), std::string::npos);  // one line
  EXPECT_EQ(Canonical(json), Canonical(R"({
      "meetingKey": "98765432101", "originalMeetingNumber": "1234567890", "recurrence": true,
      "startTime": "1700000000", "duration": "45", "meetingPassword": "p\u00e4ss\"w",
      "enableJBH": true, "enableHostVideo": false, "enableParticipantsVideo": true,
      "enableVoIP": true, "enableTelephony": true, "usePMI": true,
      "isSignedInUsersMeetingOn": true, "restrictJoinDomains": "example.test",
      "subject": "Plan \u2014 review", "joinUrl": "https://example.test/j/98765432101",
      "invitationEmail": "Join us\nhere", "enable3rdPartyAudio": false,
      "thirdPartyAudio": "dial 555", "audioOption": 2})"));

  // With TSP, tsp1 gives 4 and tsp2 gives 5, or 1 and 2 once computer audio is off; other names
  // give 3, and letter case is ignored. Without TSP, third-party audio gives 3, both kinds on 2,
  // phone off 1, computer off 0.
  const Audio rows[] = {
      {L"tsp1", 0, 0, 0, true, "tspAudioOption", 4}, {L"TSP1", 1, 0, 0, true, "tspAudioOption", 1},
      {L"Tsp2", 0, 0, 0, true, "tspAudioOption", 5}, {L"tsp2", 1, 0, 0, true, "tspAudioOption", 2},
      {L"tsp3", 0, 0, 0, true, "tspAudioOption", 3}, {L"", 1, 0, 0, true, "tspAudioOption", 3},
      {L"tsp1", 0, 0, 1, false, "audioOption", 3},   {L"", 1, 0, 0, false, "audioOption", 0},
      {L"", 0, 0, 0, false, "audioOption", 2},       {L"", 0, 1, 0, false, "audioOption", 1},
  };
  for (const Audio& r : rows) {
    // Each row sets all four inputs again, because the item still carries the values of the row
    // before.
    item.SetTspAudioOption(r.tsp);
    item.SetComputerAudioOff(r.computerOff);
    item.SetTelephoneAudioOff(r.phoneOff);
    item.SetThirdPartyAudio(r.thirdParty);
    ASSERT_TRUE(CMeetingInfoSerializer::GetMeetingInfoInJson(&item, r.withTsp, &json));
    SCOPED_TRACE(json);
    const std::string jqOut = Canonical(json);
    EXPECT_NE(jqOut.find("\"" + std::string(r.member) + "\":" + std::to_string(r.value)),
              std::string::npos);
    // The two members exclude each other. The opening quote keeps the search for audioOption from
    // matching inside the longer name.
    const char* other = r.withTsp ? "\"audioOption\"" : "\"tspAudioOption\"";
    EXPECT_EQ(jqOut.find(other), std::string::npos);
    EXPECT_NE(jqOut.find(std::string("\"enableVoIP\":") + (r.computerOff ? "false" : "true")),
              std::string::npos);
  }
}

TEST(MeetingInfoJson, AlternativeHosts) {
  Jvt::CStringW text;
  tqn::test::log_capture cap;
  // An empty list still succeeds, but yields the JSON value null instead of an object with an
  // empty array.
  EXPECT_EQ(CMeetingInfoSerializer::GetAlterHostsJson({}, &text), 1);
  EXPECT_EQ(N(text), "null");

  ScheduleForUser named;
  // The padding around these texts must be trimmed, and the two name parts are joined by one
  // space: "  Ann " and " Lee  " become "Ann Lee".
  named.text0 = L" uid-1 ";
  named.texts[0] = L" boss@example.test ";
  named.texts[1] = L"  Ann ";
  named.texts[2] = L" Lee  ";
  named.value1 = 5551234;
  named.lists.text = L"h1";
  named.lists.number1 = 1;
  named.lists.number2 = 0;
  named.lists.list1 = {L"US", L"DE"};
  named.lists.list2 = {L"DE"};
  ScheduleForUser blank;
  blank.text0 = L"uid-2";
  // Both name parts are blank here, so the trimmed e-mail address becomes the display name.
  blank.texts[0] = L"  second@example.test\t";
  blank.texts[1] = L"   ";
  blank.texts[2] = L"";
  ScheduleForUser firstOnly;
  firstOnly.text0 = L"uid-3";
  firstOnly.texts[1] = L" Bo ";
  firstOnly.texts[2] = L"  ";
  // A negative number leaves pmi out, just as the unset one does in the entry before.
  firstOnly.value1 = -4;
  EXPECT_EQ(CMeetingInfoSerializer::GetAlterHostsJson({named, blank, firstOnly}, &text), 1);
  const char* dialEmpty =
      R"({"hash":"","includedTollfree":0,"enableIncludeTollFree":0,"allCountries":[],"selectedCountries":[]})";
  EXPECT_EQ(Canonical(N(text)),
            Canonical(std::string(R"({"bosses":[
      {"displayName":"Ann Lee","email":"boss@example.test","hostId":"uid-1","pmi":"5551234",
       "availableDialinCountry":{"hash":"h1","includedTollfree":1,"enableIncludeTollFree":0,
                                 "allCountries":["US","DE"],"selectedCountries":["DE"]}},
      {"displayName":"second@example.test","email":"second@example.test","hostId":"uid-2",
       "availableDialinCountry":)") + dialEmpty + R"(},
      {"displayName":"Bo","email":"","hostId":"uid-3","availableDialinCountry":)" + dialEmpty +
                      "}]}"));
}

TEST(LauncherMessage, FromMember) {
  // Numbers keep their low 32 bits: 4294967297 is 2^32 + 1 and gives 1. Digits in a string are
  // read the same way, and text that is no object gives 1.
  const struct {
    const wchar_t* text;
    int32_t from;
  } cases[] = {{LR"({"from":4294967297})", 1}, {L"[]", 1}, {LR"({"from":"4294967298"})", 2},
               {LR"({"from":7})", 7}, {LR"({"from":-1})", -1}};
  for (const auto& c : cases) EXPECT_EQ(GetLauncherMessageFrom(c.text), c.from) << N(c.text);
}

}  // namespace
