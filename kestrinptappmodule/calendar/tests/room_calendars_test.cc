// The room's calendar helpers on the application object. Exchange: authentication, the
// listing road (find, then get) into calendar events and the meeting items' all-day flags, the
// state edges, create, delete, single, local and batch updates and sign-out; requests go to
// the web-service stand-in's Exchange interface (its script answers whether one went out; the
// results are handed to the helper's sink as the module delivers them on the UI loop). Google:
// the search for the room's two calendars page by page, its cache, the pending operation and
// the local check-in; the application object's Google requests are recorded. The account
// manager is the real one; the user interface is a recording sink.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/calendar/CalendarHelpersTesting.h"
#include "kestrinptappmodule/calendar/GoogleCalendarRequests.h"
#include "kestrinptappmodule/calendar/QMGoogleCalenderHelper.h"
#include "kestrinptappmodule/calendar/QMOutlookCalenderHelper.h"
#include "kestrinptappmodule/calendar/QMPTMeetingMgr.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/jvt/jvt_time.h"
#include "outside/websvc/calendar_wire.h"
#include "outside/websvc/exchange_api.h"
#include "outside/websvc/google_calendar.h"
#include "platform/clock/clock.h"
#include "outside/websvc/tests/script_peer.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/wait.h"

namespace ptapp_test {
namespace {

using KV_webservice::ExchangeCalendarItem;
using Item = KV_webservice::IMeetingItem;
using Script = outside::websvc::Script;

constexpr wchar_t kPassword[] = L"s3cret-Pw!";
constexpr wchar_t kToken[] = L"ews-token-4711";

// The user interface's calendar notices: code, result and the text of 14, 18 and 21.
class NoticeSink final : public RecordingSink {
 public:
  void OnAppEventRecord(int code, int value, const void* record) override {
    std::string n = std::to_string(code) + ":" + std::to_string(value);
    if (code == 14 || code == 18 || code == 21)
      n += ":" + (record != nullptr ? W(*static_cast<const Jvt::CStringW*>(record)) : "null");
    notices.push_back(n);
    if ((code == 12 || code == 13 || code == 15) && record != nullptr) {
      const auto* e = static_cast<const CalendarEventInfo*>(record);
      records.push_back(std::to_string(code) + ":" + W(e->id) + "/" + W(e->subject) + "/" +
                        W(e->ciStatus));
    }
  }
  std::vector<std::string> notices;
  // The event records of 12, 13 and 15: code, id, subject and check-in status.
  std::vector<std::string> records;
};

size_t CountIn(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

ExchangeCalendarItem MakeItem(const wchar_t* id, const wchar_t* ck, const wchar_t* subject,
                              const wchar_t* body, const wchar_t* location, const wchar_t* start,
                              const wchar_t* end, const wchar_t* ciStatus = L"0") {
  ExchangeCalendarItem i;
  i.itemId = id;
  i.changeKey = ck;
  i.subject = subject;
  i.body = body;
  i.location = location;
  i.start = start;
  i.end = end;
  i.organizerEmail = L"boss@example.test";
  i.organizerName = L"Boss";
  i.checkInStatus = ciStatus;
  i.legacyFreeBusyStatus = L"Busy";
  return i;
}

class ExchangeCalendarTest : public PTAppTest {
 protected:
  void SetUp() override {
    PTAppTest::SetUp();
    clock_ = std::make_unique<plat::clock::fake_clock>(1000, 1556704800LL * 1000000LL);
    app_ = std::make_unique<TestApp>(&factory_);
    app_->m_KVWebService = ws_.get();
    app_->m_pKVPTAppSink = &sink_;
    mgr_ = app_->m_meetingMgr;
    ASSERT_NE(mgr_, nullptr);
    Configure(L"https://ews.example.test/EWS/Exchange.asmx");
    mgr_->ConnectHelper(ws_.get(), app_->m_accountMgr);
    helper_ = mgr_->GetExchangeCalendarHelper();
    ASSERT_NE(helper_, nullptr);
    ws_->script().ClearCalls();
  }
  void TearDown() override {
    mgr_->ClearList();
    app_->m_pKVPTAppSink = nullptr;
    app_->m_KVWebService = nullptr;
    app_.reset();
    clock_.reset();
    PTAppTest::TearDown();
  }
  // The room's Exchange configuration in the signed-in account's profile.
  void Configure(const wchar_t* url) {
    SaveActiveAccount(100, L"Room", L"room@example.test");
    KV_webservice::ProfileAmendment a;
    a.userId.Set(L"_magic_uid_");
    a.exchangeManageEmail.Set(L" Room.Res@example.test ");
    a.exchangeRoomEmail.Set(L"room@example.test");
    a.exchangeEMSURL.Set(url);
    a.exchangePassword.Set(kPassword);
    a.exchangeDomain.Set(L" CORP ");
    a.exchangeAccessToken.Set(kToken);
    app_->m_accountMgr->MergeProfileAmendment(nullptr, a);
  }
  std::vector<std::string> Calls() const {
    std::vector<std::string> out;
    for (const auto& c : ws_->script().Calls())
      if (c.op != "GetExchangeWebServiceAPI") out.push_back(c.op + " " + c.args);
    return out;
  }
  size_t CountOf(const std::string& op) const {
    size_t n = 0;
    for (const auto& c : ws_->script().Calls()) n += c.op == op ? 1 : 0;
    return n;
  }
  // Authenticates with bearer offered (method 2); the find request is out afterwards.
  void Authenticate() {
    ASSERT_EQ(helper_->ListOutlookCalendarEvents(), 1);
    helper_->Sink_EWS_GetAuthenticationMethods(nullptr, 0, 0);
    ASSERT_EQ(helper_->GetState(), 2);
  }
  std::vector<std::string> EventTexts() const {
    std::vector<std::string> out;
    for (const CalendarEventInfo& e : helper_->GetEvents())
      out.push_back(W(e.id) + "/" + std::to_string(e.meetNo) + "/" + W(e.ciStatus));
    return out;
  }

  // Runs the UI loop until cond holds; the bound only guards against a hang (requests over
  // TLS to a Python peer on a loaded machine take their time).
  bool PumpUntil(const std::function<bool()>& cond) {
    return tqn::test::wait_until(
        [&] {
          loop_->RunOnce(10);
          return cond();
        },
        180);
  }
  // The calendar service on loopback with the script, the stand-in's wire to it.
  std::unique_ptr<websvc_test::script_peer> StartCalendarService(const std::string& name,
                                                                 const std::string& json,
                                                                 bool trusted = true) {
    websvc_test::certs();
    const std::string script = tqn::test::tmp_path(name + ".json");
    tqn::test::write_file(script, json);
    const tqn::test::issued_cert& cert =
        trusted ? websvc_test::certs().server : websvc_test::certs().untrusted;
    auto fake = std::make_unique<websvc_test::script_peer>(
        CALFAKE_PEER, name,
        std::vector<std::string>{"--cert", cert.cert_file, "--key", cert.key_file, "--script",
                                 script});
    ws_->UseCalendarWire(true);
    return fake;
  }
  // The operations the service recorded, in order ("" for the authentication probe).
  static std::vector<std::string> RecordedOps(const websvc_test::script_peer& fake) {
    std::vector<std::string> ops;
    for (const std::string& line :
         tqn::test::log_lines(tqn::test::read_file(fake.dir() + "/requests.jsonl"))) {
      const size_t at = line.find("\"op\": \"");
      if (at == std::string::npos) continue;
      const size_t from = at + 7;
      ops.push_back(line.substr(from, line.find('"', from) - from));
    }
    return ops;
  }

  NoticeSink sink_;
  std::unique_ptr<plat::clock::fake_clock> clock_;
  std::unique_ptr<TestApp> app_;
  CQMPTMeetingMgr* mgr_ = nullptr;
  CQMOutlookCalenderScheduleHelper* helper_ = nullptr;
};

TEST_F(ExchangeCalendarTest, AuthenticationSelectsTheMethod) {
  struct Row {
    int32_t result, flags, method;
  };
  for (const Row& r : {Row{0, 0, 2}, Row{0, 1, 1}, Row{5, 0, 1}}) {
    CQMOutlookCalenderScheduleHelper h;
    h.SetWebServiceAPI(ws_.get());
    h.SetAccountManager(app_->m_accountMgr);
    ws_->script().ClearCalls();
    ASSERT_EQ(h.ListOutlookCalendarEvents(), 1);
    EXPECT_EQ(h.GetState(), 1);
    h.Sink_EWS_GetAuthenticationMethods(nullptr, r.result, r.flags);
    EXPECT_EQ(h.GetAuthMethod(), r.method) << r.result << " " << r.flags;
    const std::vector<std::string> want{
        "EWS_SetConfiguration CORP\\Room.Res <10 bytes> https://ews.example.test/EWS/Exchange.asmx "
        "<14 bytes>",
        "EWS_GetAuthenticationMethods ",
        "EWS_SetAuthenticationMethod " + std::to_string(r.method),
        "EWS_SetConfiguration CORP\\Room.Res <10 bytes> https://ews.example.test/EWS/Exchange.asmx "
        "<14 bytes>",
        "EWS_FindItem room@example.test  "};
    std::vector<std::string> got;
    for (const auto& c : ws_->script().Calls())
      if (c.op != "GetExchangeWebServiceAPI") got.push_back(c.op + " " + c.args);
    EXPECT_EQ(got, want);
    EXPECT_EQ(h.GetState(), 2);
  }
  EXPECT_EQ(CQMOutlookCalenderScheduleHelper::GetUserNameWithDomain(L"a@b.test", L""),
            Jvt::CStringW(L"a@b.test"));
  EXPECT_EQ(CQMOutlookCalenderScheduleHelper::GetUserNameWithDomain(L"plain", L"D"),
            Jvt::CStringW(L"D\\plain"));
}

// The whole road over the wire: the stand-in sends the probe, find and get over verified HTTPS
// to the calendar service; the helper selects Bearer, lists the service's items with their
// meeting data and notifies 17 once; neither secret reaches a log or the call log.
TEST_F(ExchangeCalendarTest, ListingOverTheWireAgainstTheCalendarService) {
  websvc_test::certs();
  const std::string script = tqn::test::tmp_path("room_calfake.json");
  tqn::test::write_file(script, R"({
    "auth": ["Negotiate", "Bearer"], "user": "CORP\\Room.Res", "password": "s3cret-Pw!",
    "token": "ews-token-4711",
    "items": [
      {"id": "A", "changeKey": "ck-a", "subject": "Standup",
       "body": "Join https://orva.example.test/j/123456789?pwd=abc Powered by Orva", "location": "",
       "start": "2019-05-01T09:00:00Z", "end": "2019-05-01T10:00:00Z", "checkIn": "0"},
      {"id": "B", "changeKey": "ck-b", "subject": "Review", "body": "no link",
       "location": "https://orva.example.test/j/987654321",
       "start": "2019-05-01T11:00:00Z", "end": "2019-05-01T12:00:00Z", "checkIn": "1"}]})");
  const tqn::test::issued_cert& cert = websvc_test::certs().server;
  websvc_test::script_peer fake(CALFAKE_PEER, "room_calfake",
                                {"--cert", cert.cert_file, "--key", cert.key_file, "--script", script});
  ws_->UseCalendarWire(true);
  const Jvt::CStringW url =
      Jvt::UTF8ToWide("https://localhost:" + std::to_string(fake.port()) + "/EWS/Exchange.asmx");
  Configure(url.GetString());
  ASSERT_NE(helper_->ListOutlookCalendarEvents(), 0);
  ASSERT_TRUE(PumpUntil([&] { return !sink_.notices.empty(); }));
  EXPECT_EQ(sink_.notices, std::vector<std::string>{"17:0"});
  EXPECT_EQ(helper_->GetAuthMethod(), 2);
  EXPECT_EQ(EventTexts(), (std::vector<std::string>{"A/123456789/0", "B/987654321/1"}));
  const std::string recorded = tqn::test::read_file(fake.dir() + "/requests.jsonl");
  EXPECT_EQ(CountIn(recorded, "\"op\": \"FindItem\", \"auth\": \"Bearer\", \"auth_ok\": true"), 1u);
  EXPECT_EQ(CountIn(recorded, "\"op\": \"GetItem\", \"auth\": \"Bearer\", \"auth_ok\": true"), 1u);
  const std::string log = tqn::test::memory_log();
  for (const std::string& secret : {W(kPassword), W(kToken)}) {
    EXPECT_EQ(log.find(secret), std::string::npos);
    for (const auto& c : ws_->script().Calls()) EXPECT_EQ(c.args.find(secret), std::string::npos);
  }
}

TEST_F(ExchangeCalendarTest, ListingGivesEventsWithMeetingDataAndSyncsTheItems) {
  Item* allDayItem = ws_->GetMeeting()->CreateMeetingItem(nullptr, 0);
  allDayItem->SetMeetingNumber(123456789);
  allDayItem->SetMeetingType(2);
  std::vector<Item*> items{allDayItem};
  mgr_->RefreshList(items.data(), 1);

  tqn::test::log_capture cap;
  ASSERT_EQ(helper_->ListOutlookCalendarEvents(), 1);
  // While authenticating a listing waits: answered 1, nothing sent.
  const size_t before = Calls().size();
  EXPECT_EQ(helper_->ListOutlookCalendarEvents(), 1);
  EXPECT_EQ(Calls().size(), before);
  helper_->Sink_EWS_GetAuthenticationMethods(nullptr, 0, 0);

  ExchangeCalendarItem a = MakeItem(
      L"A", L"ck-a", L"Standup", L"Join https://orva.example.test/j/123456789?pwd=abc Powered by Orva",
      L"", L"2019-05-01T09:00:00Z", L"2019-05-01T10:00:00Z");
  a.isAllDayEvent = 1;
  a.sensitivity = L"Private";
  const ExchangeCalendarItem b =
      MakeItem(L"B", L"ck-b", L"Review", L"no link here", L"https://orva.example.test/j/987654321",
               L"2019-05-01T11:00:00Z", L"2019-05-01T12:00:00Z");
  const ExchangeCalendarItem c = MakeItem(L"C", L"ck-c", L"Lunch", L"", L"Canteen",
                                          L"2019-05-01T12:00:00Z", L"2019-05-01T13:00:00Z");
  helper_->Sink_EWS_FindItem(nullptr, 0, {a, b, c});
  EXPECT_EQ(helper_->GetState(), 3);
  EXPECT_EQ(Calls().back(), "EWS_GetItems A,B,C  ");
  EXPECT_TRUE(sink_.notices.empty());
  helper_->Sink_EWS_GetItems(nullptr, 0, {a, b, c});
  EXPECT_EQ(helper_->GetState(), 0);
  EXPECT_EQ(sink_.notices, std::vector<std::string>{"17:0"});
  EXPECT_EQ(EventTexts(), (std::vector<std::string>{"A/123456789/0", "B/987654321/0", "C/0/0"}));
  const CalendarEventInfo& ea = helper_->GetEvents()[0];
  EXPECT_EQ(ea.meetPassword, Jvt::CStringW(L"abc"));
  EXPECT_EQ(ea.isPrivate, 1);
  EXPECT_EQ(ea.eventSource, 1);
  EXPECT_EQ(ea.createEmail, Jvt::CStringW(L"boss@example.test"));
  EXPECT_EQ(ea.organizerName, Jvt::CStringW(L"Boss"));
  EXPECT_EQ(allDayItem->GetKeptValue(), 1);
  std::vector<CalendarEventInfo> copied;
  EXPECT_EQ(mgr_->GetOutlookCalendarEvents(&copied), 1);
  EXPECT_EQ(copied.size(), 3u);

  // A check-in made in the room survives a listing that still says 0; without a local
  // check-in the server's value counts.
  EXPECT_EQ(helper_->UpdateEWSOutlookCalendarLocalEvent(L"A", L"ck-a", L"ORVA_CheckInStatus", L"1"),
            1);
  ExchangeCalendarItem b2 = b;
  b2.checkInStatus = L"2";
  ASSERT_EQ(helper_->ListOutlookCalendarEvents(), 1);  // authenticated: find at once
  helper_->Sink_EWS_FindItem(nullptr, 0, {a, b2});
  helper_->Sink_EWS_GetItems(nullptr, 0, {a, b2});
  EXPECT_EQ(EventTexts(), (std::vector<std::string>{"A/123456789/1", "B/987654321/2"}));
  EXPECT_EQ(sink_.notices, (std::vector<std::string>{"17:0", "19:1", "17:0"}));

  // The password and the token never reach the log or the module's call log.
  const std::string log = tqn::test::memory_log();
  for (const std::string& secret : {W(kPassword), W(kToken)}) {
    EXPECT_EQ(log.find(secret), std::string::npos);
    for (const auto& call : ws_->script().Calls()) EXPECT_EQ(call.args.find(secret), std::string::npos);
  }

  // Sign-out forgets the events and the method: the next listing authenticates again.
  helper_->HandleLogout();
  EXPECT_TRUE(helper_->GetEvents().empty());
  EXPECT_EQ(helper_->GetAuthMethod(), 0);
  ws_->script().ClearCalls();
  ASSERT_EQ(helper_->ListOutlookCalendarEvents(), 1);
  EXPECT_EQ(CountOf("EWS_GetAuthenticationMethods"), 1u);
}

TEST_F(ExchangeCalendarTest, FindResultEdges) {
  Authenticate();
  // The server asks for a newer protocol twice: each restarts the listing, no notice.
  helper_->Sink_EWS_FindItem(nullptr, 5030, {});
  helper_->Sink_EWS_FindItem(nullptr, 5030, {});
  EXPECT_EQ(CountOf("EWS_FindItem"), 3u);
  EXPECT_TRUE(sink_.notices.empty());
  const ExchangeCalendarItem a = MakeItem(L"A", L"ck-a", L"x", L"", L"", L"2019-05-01T09:00:00Z",
                                          L"2019-05-01T10:00:00Z");
  helper_->Sink_EWS_FindItem(nullptr, 0, {a});
  helper_->Sink_EWS_GetItems(nullptr, 0, {a});
  ASSERT_EQ(helper_->GetEvents().size(), 1u);

  // A second find while one is out is refused; another error keeps the events and reports
  // the code.
  ASSERT_EQ(helper_->ListOutlookCalendarEvents(), 1);
  EXPECT_EQ(helper_->ListOutlookCalendarEvents(), 0);
  EXPECT_EQ(CountOf("EWS_FindItem"), 4u);
  helper_->Sink_EWS_FindItem(nullptr, 500, {});
  EXPECT_EQ(helper_->GetEvents().size(), 1u);
  EXPECT_EQ(sink_.notices, (std::vector<std::string>{"17:0", "17:500"}));

  // A find result that arrives after a create changed the state is dropped, but the next
  // find may go out.
  ASSERT_EQ(helper_->ListOutlookCalendarEvents(), 1);
  EXPECT_EQ(helper_->CreateOutlookCalendarEvent(L"b", Jvt::Time::FromTimeT(1556704800),
                                                Jvt::Time::FromTimeT(1556708400), L"s", 0, 0,
                                                L"", {}),
            1);
  EXPECT_EQ(helper_->GetState(), 4);
  helper_->Sink_EWS_FindItem(nullptr, 0, {});
  EXPECT_EQ(helper_->IsFindItemSent(), 0);
  EXPECT_EQ(helper_->GetEvents().size(), 1u);
  EXPECT_EQ(sink_.notices.size(), 2u);
  EXPECT_EQ(helper_->ListOutlookCalendarEvents(), 1);

  // An empty find result empties the list and reports it.
  helper_->Sink_EWS_FindItem(nullptr, 0, {});
  EXPECT_TRUE(helper_->GetEvents().empty());
  EXPECT_EQ(sink_.notices.back(), "17:0");

  // A find the module does not take leaves no mark behind.
  Script::rule refused;
  refused.how = Script::answer::refused;
  ws_->script().On("EWS_FindItem", refused);
  EXPECT_EQ(helper_->ListOutlookCalendarEvents(), 0);
  EXPECT_EQ(helper_->IsFindItemSent(), 0);
  ws_->script().On("EWS_FindItem", Script::rule());
  EXPECT_EQ(helper_->ListOutlookCalendarEvents(), 1);
}

TEST_F(ExchangeCalendarTest, AnAuthenticationQueryTheModuleRefusesWaitsForSignOut) {
  Script::rule refused;
  refused.how = Script::answer::refused;
  ws_->script().On("EWS_GetAuthenticationMethods", refused);
  EXPECT_EQ(helper_->ListOutlookCalendarEvents(), 0);
  EXPECT_EQ(helper_->GetState(), 1);
  ws_->script().On("EWS_GetAuthenticationMethods", Script::rule());
  ws_->script().ClearCalls();
  EXPECT_EQ(helper_->ListOutlookCalendarEvents(), 1);
  EXPECT_TRUE(Calls().empty());
  helper_->HandleLogout();
  EXPECT_EQ(helper_->ListOutlookCalendarEvents(), 1);
  EXPECT_EQ(CountOf("EWS_GetAuthenticationMethods"), 1u);

  // Not ready: no room mailbox and no address, nothing sent.
  CQMOutlookCalenderScheduleHelper unwired;
  EXPECT_EQ(unwired.ListOutlookCalendarEvents(), 0);
  EXPECT_EQ(unwired.GetState(), 0);
}

TEST_F(ExchangeCalendarTest, AnHttpAddressGetsNoRequest) {
  Configure(L"http://ews.example.test/EWS/Exchange.asmx");
  tqn::test::log_capture cap;
  EXPECT_EQ(helper_->ListOutlookCalendarEvents(), 0);
  EXPECT_EQ(Calls(), std::vector<std::string>{
                         "EWS_SetConfiguration refused http://ews.example.test/EWS/Exchange.asmx"});
  EXPECT_EQ(cap.count("ERROR", "the EWS address is not https"), 1u);
  helper_->HandleLogout();
  Configure(L"HTTPS://ews.example.test/EWS/Exchange.asmx");
  EXPECT_EQ(helper_->ListOutlookCalendarEvents(), 1);
  EXPECT_EQ(CountOf("EWS_GetAuthenticationMethods"), 1u);
}

// The listing's edges over the wire: the service asks twice for a newer protocol (each find
// goes out again, one notice at the end); a batch update changes the list before its answer; a
// create sent while a find is out drops the find's result but not the next find; a listing
// answered after sign-out does not bring the signed-out calendar back.
TEST_F(ExchangeCalendarTest, ExchangeEdgesOverTheWire) {
  auto fake = StartCalendarService("room_calfake_edges", R"({
    "auth": ["Negotiate", "Bearer"], "user": "CORP\\Room.Res", "password": "s3cret-Pw!",
    "token": "ews-token-4711",
    "items": [
      {"id": "A", "changeKey": "ck-a", "subject": "Standup",
       "body": "Join https://orva.example.test/j/123456789 Powered by Orva", "location": "",
       "start": "2019-05-01T09:00:00Z", "end": "2019-05-01T10:00:00Z", "checkIn": "0"},
      {"id": "B", "changeKey": "ck-b", "subject": "Review", "body": "",
       "location": "https://orva.example.test/j/987654321",
       "start": "2019-05-01T11:00:00Z", "end": "2019-05-01T12:00:00Z", "checkIn": "0"}],
    "faults": {"FindItem": ["version", "version"]}})");
  Configure(Jvt::UTF8ToWide("https://localhost:" + std::to_string(fake->port()) +
                            "/EWS/Exchange.asmx")
                .GetString());

  // Two version errors, then the listing: three finds, one get, one notice.
  ASSERT_NE(helper_->ListOutlookCalendarEvents(), 0);
  ASSERT_TRUE(PumpUntil([&] { return !sink_.notices.empty(); }));
  EXPECT_EQ(sink_.notices, std::vector<std::string>{"17:0"});
  EXPECT_EQ(RecordedOps(*fake),
            (std::vector<std::string>{"", "FindItem", "FindItem", "FindItem", "GetItem"}));
  EXPECT_EQ(EventTexts(), (std::vector<std::string>{"A/123456789/0", "B/987654321/0"}));

  // The batch update: status and the fourth extra text in the list before the answer.
  CalendarEventInfo a = helper_->GetEvents()[0];
  a.ciStatus = L"1";
  a.extraText4 = L"room note";
  ASSERT_NE(helper_->UpdateEWSOutlookCalendarEvents({a}), 0);
  EXPECT_EQ(helper_->GetState(), 7);
  EXPECT_EQ(helper_->GetEvents()[0].ciStatus, Jvt::CStringW(L"1"));
  EXPECT_EQ(helper_->GetEvents()[0].extraText4, Jvt::CStringW(L"room note"));
  ASSERT_TRUE(PumpUntil([&] { return sink_.notices.size() >= 2; }));
  EXPECT_EQ(sink_.notices.back(), "20:0");
  EXPECT_EQ(helper_->GetState(), 0);

  // A create while the find is out: the find's result is dropped (no 17), its mark cleared;
  // the create enters the list by start and notifies 18 with its number.
  ASSERT_NE(helper_->ListOutlookCalendarEvents(), 0);
  EXPECT_EQ(helper_->IsFindItemSent(), 1);
  ASSERT_NE(helper_->CreateOutlookCalendarEvent(
                L"https://orva.example.test/j/555000111?pwd=pw1", Jvt::Time::FromTimeT(1556704800),
                Jvt::Time::FromTimeT(1556708400), L"Instant Meeting", 0, 3, L"me@example.test",
                {L"x@example.test"}), 0);
  EXPECT_EQ(helper_->GetState(), 4);
  ASSERT_TRUE(PumpUntil([&] { return sink_.notices.size() >= 3; }));
  EXPECT_EQ(sink_.notices, (std::vector<std::string>{"17:0", "20:0", "18:0:555000111"}));
  EXPECT_EQ(helper_->IsFindItemSent(), 0);
  EXPECT_EQ(helper_->GetState(), 0);
  EXPECT_EQ(EventTexts(), (std::vector<std::string>{"A/123456789/1", "new-1/555000111/0",
                                                    "B/987654321/0"}));
  // The next listing goes out and reads the service's state (in the service's order): the
  // batch's check-in and the created item with its number from the body.
  ASSERT_NE(helper_->ListOutlookCalendarEvents(), 0);
  ASSERT_TRUE(PumpUntil([&] { return sink_.notices.size() >= 4; }));
  EXPECT_EQ(sink_.notices.back(), "17:0");
  EXPECT_EQ(EventTexts(), (std::vector<std::string>{"A/123456789/1", "B/987654321/0",
                                                    "new-1/555000111/0"}));
  std::vector<std::string> ops = RecordedOps(*fake);
  EXPECT_EQ(std::vector<std::string>(ops.begin() + 5, ops.end()),
            (std::vector<std::string>{"UpdateItem", "FindItem", "CreateItem", "FindItem",
                                      "GetItem"}));

  // Sign-out while the items are being fetched: the list and the method are forgotten, the
  // answer of the signed-out listing changes nothing, and the next listing authenticates again.
  ASSERT_NE(helper_->ListOutlookCalendarEvents(), 0);
  ASSERT_TRUE(PumpUntil([&] { return helper_->GetState() == 3; }));
  helper_->HandleLogout();
  EXPECT_TRUE(helper_->GetEvents().empty());
  EXPECT_EQ(helper_->GetAuthMethod(), 0);
  ASSERT_NE(helper_->ListOutlookCalendarEvents(), 0);
  EXPECT_EQ(helper_->GetState(), 1);
  ASSERT_TRUE(PumpUntil([&] {
    return helper_->GetAuthMethod() == 2 && helper_->GetState() == 0 &&
           !helper_->GetEvents().empty();
  }));
  EXPECT_EQ(sink_.notices.size(), 5u) << "one notice for the new listing only";
  EXPECT_EQ(sink_.notices.back(), "17:0");
  ops = RecordedOps(*fake);
  EXPECT_EQ(std::vector<std::string>(ops.begin() + 10, ops.end()),
            (std::vector<std::string>{"FindItem", "GetItem", "", "FindItem", "GetItem"}));
}

// A calendar service whose certificate no trusted authority issued gets nothing, no
// credentials least of all; the helper reports the failure.
TEST_F(ExchangeCalendarTest, AServiceOutsideTheTrustRootsGetsNoCredentials) {
  auto fake = StartCalendarService("room_calfake_untrusted", R"({
    "auth": ["Bearer"], "user": "CORP\\Room.Res", "password": "s3cret-Pw!",
    "token": "ews-token-4711", "items": []})", false);
  Configure(Jvt::UTF8ToWide("https://localhost:" + std::to_string(fake->port()) +
                            "/EWS/Exchange.asmx")
                .GetString());
  ASSERT_NE(helper_->ListOutlookCalendarEvents(), 0);
  ASSERT_TRUE(PumpUntil([&] { return !sink_.notices.empty(); }));
  EXPECT_EQ(sink_.notices,
            std::vector<std::string>{"17:" + std::to_string(outside::websvc::kWireNoAnswer)});
  EXPECT_EQ(helper_->GetAuthMethod(), 1);
  EXPECT_EQ(RecordedOps(*fake), std::vector<std::string>{});
}

TEST_F(ExchangeCalendarTest, CreateDeleteAndUpdate) {
  auto ev = [](const wchar_t* id, int64_t no, const wchar_t* start, const wchar_t* name = L"") {
    CalendarEventInfo e;
    e.id = id;
    e.changeKey = Jvt::CStringW(L"ck-") + id;
    e.meetNo = no;
    e.startTime = start;
    e.endTime = start;
    e.createEmail = L"Room.Res@example.test";
    e.createName = name;
    return e;
  };
  SetCalendarEventsForTesting(helper_, {ev(L"A", 111111111, L"2019-05-01T09:00:00Z"),
                                        ev(L"B", 222222222, L"2019-05-01T12:00:00Z", L"Room")});
  const Jvt::Time start = Jvt::Time::FromTimeT(1556704800);  // 10:00
  const Jvt::Time end = Jvt::Time::FromTimeT(1556708400);

  // "Instant Meeting" with a number and password: sent, added by start, 18 with its number.
  EXPECT_EQ(helper_->CreateOutlookCalendarEvent(
                L"https://orva.example.test/j/555000111?pwd=pw1", start, end, L"Instant Meeting",
                0, 3, L"me@example.test", {L"x@example.test"}),
            1);
  EXPECT_EQ(helper_->GetState(), 4);
  EXPECT_EQ(Calls().back(),
            "EWS_CreateItem body=<45 bytes> 1556704800 1556708400 room@example.test  Instant "
            "Meeting 0  3 me@example.test attendees=1");
  helper_->Sink_EWS_CreateItem(nullptr, 0, L"N", L"ck-N");
  EXPECT_EQ(EventTexts(), (std::vector<std::string>{"A/111111111/", "N/555000111/0",
                                                    "B/222222222/"}));
  EXPECT_EQ(helper_->GetEvents()[1].createName, Jvt::CStringW(L"Room"));
  EXPECT_EQ(helper_->GetEvents()[1].meetPassword, Jvt::CStringW(L"pw1"));
  EXPECT_EQ(sink_.notices.back(), "18:0:555000111");
  EXPECT_EQ(helper_->GetState(), 0);

  // "Powered by Orva" without a number after a create with a password: no password.
  EXPECT_EQ(helper_->CreateOutlookCalendarEvent(L"Powered by Orva", start, end, L"Weekly", 1, 0,
                                                L"", {}),
            1);
  helper_->Sink_EWS_CreateItem(nullptr, 0, L"P", L"ck-P");
  ASSERT_EQ(helper_->GetEvents().size(), 4u);
  for (const CalendarEventInfo& e : helper_->GetEvents())
    if (e.id == Jvt::CStringW(L"P")) {
      EXPECT_TRUE(e.meetPassword.IsEmpty());
    }
  EXPECT_EQ(sink_.notices.back(), "18:0:0");
  // A second event without a number is not added; neither is one of another source.
  EXPECT_EQ(helper_->CreateOutlookCalendarEvent(L"Powered by Orva", start, end, L"Again", 0, 0,
                                                L"", {}),
            1);
  helper_->Sink_EWS_CreateItem(nullptr, 0, L"Q", L"ck-Q");
  EXPECT_EQ(helper_->CreateOutlookCalendarEvent(L"plain", start, end, L"Other", 0, 0, L"", {}), 1);
  helper_->Sink_EWS_CreateItem(nullptr, 0, L"R", L"ck-R");
  EXPECT_EQ(helper_->GetEvents().size(), 4u);
  EXPECT_EQ(sink_.notices.back(), "18:0:0");

  // Delete: a stale change key removes nothing here; the right one removes the event.
  EXPECT_EQ(helper_->DeleteOutlookCalendarEvent(L"A", L"stale", 0), 1);
  EXPECT_EQ(Calls().back(), "EWS_DeleteItem A stale  ");
  helper_->Sink_EWS_DeleteItem(nullptr, 0);
  EXPECT_EQ(helper_->GetEvents().size(), 4u);
  EXPECT_EQ(sink_.notices.back(), "21:0:0");
  EXPECT_EQ(helper_->DeleteOutlookCalendarEvent(L"A", L"ck-A", 1), 1);
  EXPECT_EQ(Calls().back(), "EWS_DeleteRecurringItem A ck-A  ");
  helper_->Sink_EWS_DeleteItem(nullptr, 0);
  EXPECT_EQ(helper_->GetEvents().size(), 3u);
  EXPECT_EQ(sink_.notices.back(), "21:0:111111111");

  // A check-in update changes the list in advance; the module's result follows.
  EXPECT_EQ(helper_->UpdateEWSOutlookCalendarEvent(L"B", L"ck-B", L"ORVA_CheckInStatus", L"2"), 1);
  EXPECT_EQ(Calls().back(), "EWS_UpdateItem ORVA_CheckInStatus=2  B ck-B  ");
  EXPECT_EQ(helper_->GetState(), 6);
  helper_->Sink_EWS_UpdateItem(nullptr, 0, L"B", L"ck-B2");
  EXPECT_EQ(sink_.notices.back(), "19:0");
  EXPECT_EQ(helper_->GetState(), 0);
  // An update the module cannot send falls back to the local list: 19 with 1.
  Script::rule refused;
  refused.how = Script::answer::refused;
  ws_->script().On("EWS_UpdateItem", refused);
  EXPECT_EQ(helper_->UpdateEWSOutlookCalendarEvent(L"B", L"ck-B", L"ORVA_CheckInStatus", L"3"), 1);
  EXPECT_EQ(sink_.notices.back(), "19:1");
  // A local update of another property changes nothing: 19 with 0.
  EXPECT_EQ(helper_->UpdateEWSOutlookCalendarLocalEvent(L"B", L"ck-B", L"Other", L"9"), 0);
  EXPECT_EQ(sink_.notices.back(), "19:0");

  // A batch update copies status and the fourth extra text in advance and reports 20.
  CalendarEventInfo batch = ev(L"N", 0, L"");
  batch.ciStatus = L"4";
  batch.extraText4 = L"room note";
  EXPECT_EQ(helper_->UpdateEWSOutlookCalendarEvents({batch}), 1);
  EXPECT_EQ(Calls().back(), "EWS_UpdateItems N:4 ");
  helper_->Sink_EWS_UpdateItems(nullptr, 0, 1);
  EXPECT_EQ(sink_.notices.back(), "20:0");
  for (const CalendarEventInfo& e : helper_->GetEvents()) {
    if (e.id == Jvt::CStringW(L"N")) {
      EXPECT_EQ(e.ciStatus, Jvt::CStringW(L"4"));
      EXPECT_EQ(e.extraText4, Jvt::CStringW(L"room note"));
    }
    if (e.id == Jvt::CStringW(L"B")) {
      EXPECT_EQ(e.ciStatus, Jvt::CStringW(L"3"));
    }
  }
}

// ---- Google ----

// The application object's Google requests, recorded; each answers `answer` unless its name is
// refused.
class RecordingGoogleRequests final : public IQMGoogleCalendarRequests {
 public:
  int32_t GA_ListCalendars(const Jvt::CStringW& pageToken) override {
    return Record("ListCalendars " + W(pageToken));
  }
  int32_t GA_ListCalendarEvents(const Jvt::CStringW& calendarId) override {
    return Record("ListCalendarEvents " + W(calendarId));
  }
  int32_t GC_InsertEvent(const Jvt::CStringW& calendarId, const Jvt::CStringW& resourceEmail,
                         const Jvt::CStringW&, int64_t, int64_t, const Jvt::CStringW&, bool,
                         const Jvt::CStringW& summary, const Jvt::CStringW&,
                         const std::vector<Jvt::CStringW>&) override {
    return Record("InsertEvent " + W(calendarId) + " " + W(resourceEmail) + " " + W(summary));
  }
  int32_t GC_UpdateEvent(const Jvt::CStringW& calendarId, const Jvt::CStringW& eventId,
                         const Jvt::CStringW&, const Jvt::CStringW&, int64_t, int64_t,
                         const Jvt::CStringW&) override {
    return Record("UpdateEvent " + W(calendarId) + " " + W(eventId));
  }
  int32_t GC_DeleteEvent(const Jvt::CStringW& calendarId, const Jvt::CStringW& eventId) override {
    return Record("DeleteEvent " + W(calendarId) + " " + W(eventId));
  }
  int32_t GC_PatchEvent(const Jvt::CStringW& calendarId, const Jvt::CStringW& eventId,
                        const Jvt::CStringW& name, const Jvt::CStringW& value,
                        const Jvt::CStringW&) override {
    return Record("PatchEvent " + W(calendarId) + " " + W(eventId) + " " + W(name) + "=" +
                  W(value));
  }
  int32_t GC_PatchEvents(const Jvt::CStringW& calendarId,
                         const std::vector<KV_webservice::GoogleCalendarEventData>& events) override {
    std::string ids;
    for (const auto& e : events) ids += " " + W(e.id) + ":" + W(e.checkInStatus);
    return Record("PatchEvents " + W(calendarId) + ids);
  }

  std::vector<std::string> calls;
  int32_t answer = 1;
  std::string refused;  // a request name answered 0

 private:
  int32_t Record(const std::string& call) {
    calls.push_back(call);
    return call.rfind(refused + " ", 0) == 0 && !refused.empty() ? 0 : answer;
  }
};

using Page = std::vector<KV_webservice::GoogleCalendarListEntry>;

KV_webservice::GoogleCalendarListEntry Entry(const wchar_t* summary, const wchar_t* id,
                                             const wchar_t* role = L"reader", int32_t primary = 0) {
  KV_webservice::GoogleCalendarListEntry e;
  e.summary = summary;
  e.id = id;
  e.accessRole = role;
  e.primary = primary;
  return e;
}

class GoogleCalendarTest : public ExchangeCalendarTest {
 protected:
  void SetUp() override {
    ExchangeCalendarTest::SetUp();
    Room(L"Board Room");
    SetGoogleCalendarRequestsForTesting(&requests_);
    google_ = mgr_->GetGoogleCalendarHelper();
    ASSERT_NE(google_, nullptr);
    google_->HandleLogout();  // no cache from earlier tests
  }
  void TearDown() override {
    SetGoogleCalendarRequestsForTesting(nullptr);
    ExchangeCalendarTest::TearDown();
  }
  void Room(const wchar_t* name, const wchar_t* configuredResource = L"") {
    KV_webservice::ProfileAmendment a;
    a.userId.Set(L"_magic_uid_");
    a.roomName.Set(name);
    a.qrCalenderResourseId.Set(configuredResource);
    a.exchangeManageEmail.Set(L"");
    a.exchangeRoomEmail.Set(L"");
    a.exchangeEMSURL.Set(L"");
    a.roomResourceEmail.Set(L"account@example.test");
    app_->m_accountMgr->MergeProfileAmendment(nullptr, a);
  }
  static Jvt::CStringW Setting(const wchar_t* key) {
    Jvt::CStringW v;
    Jvt::GetOrvaAppPropData()->GetStringValue(key, &v, L"OrvaChat");
    return v;
  }
  // The calendar service with the calendar list's pages and an event on each listed calendar;
  // the helper's requests go to it through the module's Google API object with the room's
  // token, its answers come back through the application object's Google result sink.
  std::unique_ptr<websvc_test::script_peer> StartGoogleService(const std::string& name,
                                                               const std::string& pages,
                                                               const std::string& faults,
                                                               bool trusted = true) {
    const std::string event = R"([{"id": "e1", "summary": "Standup",
        "start": {"dateTime": "2019-05-01T09:00:00Z"}, "end": {"dateTime": "2019-05-01T10:00:00Z"}}])";
    std::string events;
    for (const char* id : {"res@resource.test", "configured@resource.test", "second@x.test"})
      events += std::string(events.empty() ? "" : ", ") + "\"" + id + "\": " + event;
    auto fake = StartCalendarService(
        name, R"({"token": "gtok-31337", "faults": )" + faults +
                  R"(, "google": {"calendarPages": )" + pages + R"(, "events": {)" + events +
                  "}}}",
        trusted);
    SetGoogleCalendarRequestsForTesting(nullptr);  // the module's own requests
    KV_webservice::ProfileAmendment google;
    google.userId.Set(L"_magic_uid_");
    google.qpGoogleAccessToken.Set(L"gtok-31337");
    app_->m_accountMgr->MergeProfileAmendment(nullptr, google);
    ws_->SetGoogleBaseAddress("https://localhost:" + std::to_string(fake->port()));
    ws_->RegisterGoogleAPISink(static_cast<KV_webservice::IOrvaGoogleAPISink*>(app_.get()));
    return fake;
  }
  // A search that ends on its first page with both calendars.
  void FindAtOnce() {
    google_->HandleListGoogleCalendars(
        L"", 0, {Entry(L"Board Room", L"res@resource.test"), Entry(L"Me", L"me@x.test", L"owner", 1)});
  }

  RecordingGoogleRequests requests_;
  CQMGoogleCalenderScheduleHelper* google_ = nullptr;
};

TEST_F(GoogleCalendarTest, TheSearchPagesUntilBothCalendarsAreFoundAndCachesTheRoomCalendar) {
  EXPECT_EQ(google_->ListGoogleCalendarEvents(), 1);
  EXPECT_EQ(google_->GetPendingOperation(), 1);
  google_->HandleListGoogleCalendars(L"p2", 0, {Entry(L"Board Room", L"res@resource.test")});
  google_->HandleListGoogleCalendars(L"p3", 0, {Entry(L"Other", L"o@x.test", L"owner", 0)});
  google_->HandleListGoogleCalendars(L"", 0, {Entry(L"Me", L"me@x.test", L"owner", 1)});
  EXPECT_EQ(requests_.calls,
            (std::vector<std::string>{"ListCalendars ", "ListCalendars p2", "ListCalendars p3",
                                      "ListCalendarEvents res@resource.test"}));
  EXPECT_EQ(google_->GetCachedCalendarID(), Jvt::CStringW(L"me@x.test"));
  EXPECT_EQ(google_->GetCachedResourceEmail(), Jvt::CStringW(L"res@resource.test"));
  EXPECT_EQ(google_->GetState(), 1);
  EXPECT_EQ(google_->IsFindingRoom(), 0);
  EXPECT_EQ(Setting(L"com.orva.cache.googlecalendar.roomname"), Jvt::CStringW(L"Board Room"));
  EXPECT_EQ(Setting(L"com.orva.cache.googlecalendar.calendarID"),
            Jvt::CStringW(L"res@resource.test"));
  EXPECT_TRUE(sink_.notices.empty());

  // After a restart the cached room calendar lists at once; a create searches first (the own
  // calendar is not cached) and goes out when the search ends.
  CQMGoogleCalenderScheduleHelper restarted;
  requests_.calls.clear();
  EXPECT_EQ(restarted.ListGoogleCalendarEvents(), 1);
  EXPECT_EQ(restarted.CreateGoogleCalendarEvent(L"body", 1, 2, L"", 0, L"Sync", L"", {}), 1);
  EXPECT_EQ(requests_.calls, (std::vector<std::string>{"ListCalendarEvents res@resource.test",
                                                       "ListCalendars "}));
  restarted.HandleListGoogleCalendars(
      L"", 0, {Entry(L"Board Room", L"res@resource.test"), Entry(L"Me", L"me@x.test", L"owner", 1)});
  EXPECT_EQ(requests_.calls.back(), "InsertEvent me@x.test res@resource.test Sync");

  // Another room's cache is not used.
  Room(L"Small Room");
  CQMGoogleCalenderScheduleHelper other;
  requests_.calls.clear();
  EXPECT_EQ(other.ListGoogleCalendarEvents(), 1);
  EXPECT_EQ(requests_.calls, std::vector<std::string>{"ListCalendars "});

  // Sign-out forgets the calendars and empties the cache.
  google_->HandleLogout();
  EXPECT_TRUE(google_->GetCachedCalendarID().IsEmpty());
  EXPECT_TRUE(Setting(L"com.orva.cache.googlecalendar.roomname").IsEmpty());
  EXPECT_TRUE(Setting(L"com.orva.cache.googlecalendar.calendarID").IsEmpty());
}

// The whole road over the wire: the application object's requests go with the room's token to
// the module's Google API object, over verified HTTPS to the calendar service; its answers come
// back through the application object's Google result sink into the helper, which finds both
// calendars on two pages and lists the room calendar's events.
TEST_F(GoogleCalendarTest, SearchAndListingOverTheWireAgainstTheCalendarService) {
  websvc_test::certs();
  SetGoogleCalendarRequestsForTesting(nullptr);  // the module's own requests
  KV_webservice::ProfileAmendment google;
  google.userId.Set(L"_magic_uid_");
  google.qpGoogleAccessToken.Set(L"gtok-31337");
  app_->m_accountMgr->MergeProfileAmendment(nullptr, google);
  const std::string script = tqn::test::tmp_path("room_calfake_google.json");
  tqn::test::write_file(script, R"({"token": "gtok-31337", "google": {
    "calendarPages": [[{"id": "res@resource.test", "summary": "Board Room"}],
                      [{"id": "me@x.test", "summary": "Me", "accessRole": "owner", "primary": true}]],
    "events": {"res@resource.test": [
      {"id": "o", "summary": "Standup", "description": "https://orva.example.test/j/987654321",
       "start": {"dateTime": "2019-05-01T09:00:00Z"}, "end": {"dateTime": "2019-05-01T10:00:00Z"}},
      {"id": "p", "summary": "Lunch", "start": {"dateTime": "2019-05-01T11:00:00Z"},
       "end": {"dateTime": "2019-05-01T12:00:00Z"}},
      {"id": "w", "summary": "Partner call", "start": {"date": "2019-05-01"},
       "end": {"date": "2019-05-02"},
       "conferenceData": {"conferenceId": "123456789", "conferenceSolution": {"name": "Webex Meetings"},
         "entryPoints": [{"entryPointType": "phone", "uri": "tel:+1-415-555-0100"}]}}]}}})");
  const tqn::test::issued_cert& cert = websvc_test::certs().server;
  websvc_test::script_peer fake(CALFAKE_PEER, "room_calfake_google",
                                {"--cert", cert.cert_file, "--key", cert.key_file, "--script", script});
  ws_->UseCalendarWire(true);
  ws_->SetGoogleBaseAddress("https://localhost:" + std::to_string(fake.port()));
  ws_->RegisterGoogleAPISink(static_cast<KV_webservice::IOrvaGoogleAPISink*>(app_.get()));

  EXPECT_NE(google_->ListGoogleCalendarEvents(), 0);
  ASSERT_TRUE(PumpUntil([&] { return !sink_.notices.empty(); }));
  EXPECT_EQ(sink_.notices, std::vector<std::string>{"11:0"});
  EXPECT_EQ(google_->GetCachedResourceEmail(), Jvt::CStringW(L"res@resource.test"));
  EXPECT_EQ(google_->GetCachedCalendarID(), Jvt::CStringW(L"me@x.test"));
  // The service's order; a booking without meeting data kept, an outside meeting by its
  // conference data.
  ASSERT_EQ(google_->GetEvents().size(), 3u);
  EXPECT_EQ(google_->GetEvents()[0].meetNo, 987654321);
  EXPECT_EQ(W(google_->GetEvents()[1].id), "p");
  EXPECT_EQ(google_->GetEvents()[1].meetNo, 0);
  EXPECT_EQ(W(google_->GetEvents()[2].id), "w");
  EXPECT_EQ(google_->GetEvents()[2].serviceProvider, 1);
  EXPECT_EQ(google_->GetEvents()[2].thirdpartyMeetNo, 123456789);
  EXPECT_EQ(google_->GetEvents()[2].isAllDayEvent, 1);
  const std::string recorded = tqn::test::read_file(fake.dir() + "/requests.jsonl");
  EXPECT_EQ(CountIn(recorded, "\"op\": \"calendarList\", \"auth\": \"Bearer\", \"auth_ok\": true"), 2u);
  EXPECT_EQ(CountIn(recorded, "\"op\": \"events.list\", \"auth\": \"Bearer\", \"auth_ok\": true"), 1u);
  EXPECT_EQ(tqn::test::memory_log().find("gtok-31337"), std::string::npos);
  for (const auto& c : ws_->script().Calls()) EXPECT_EQ(c.args.find("gtok-31337"), std::string::npos);
}

// The search's edges over the wire: each row a calendar service of its own with the room's
// calendar list in pages; the helper asks page by page and ends as the row says.
TEST_F(GoogleCalendarTest, SearchEdgesOverTheWire) {
  struct Row {
    const char* name;
    const char* pages;   // the calendar list's pages (JSON)
    const char* faults;  // the service's faults (JSON)
    const wchar_t* configured;
    std::vector<std::string> notices;
    std::vector<std::string> ops;
    std::string resource, calendar;  // what the helper keeps
    bool trusted = true;             // the service's certificate from a trusted authority
  };
  const char* kPrimary = R"({"id": "me@x.test", "summary": "Me", "accessRole": "owner", "primary": true})";
  auto pages = [&](std::string text) {
    for (size_t at = text.find("PRIMARY"); at != std::string::npos; at = text.find("PRIMARY"))
      text.replace(at, 7, kPrimary);
    return text;
  };
  const std::vector<Row> rows = {
      {"the room's calendar on page 1, the own on page 3",
       R"([[{"id": "res@resource.test", "summary": "Board Room"}],
           [{"id": "o@x.test", "summary": "Other", "accessRole": "owner"}], [PRIMARY]])",
       "{}", L"", {"11:0"}, {"calendarList", "calendarList", "calendarList", "events.list"},
       "res@resource.test", "me@x.test"},
      {"a failed page", R"([[{"id": "res@resource.test", "summary": "Board Room"}], [PRIMARY]])",
       R"({"calendarList": ["pass", "500"]})", L"", {"11:5017"}, {"calendarList", "calendarList"},
       "", ""},
      {"the last page without the room's calendar",
       R"([[{"id": "o@x.test", "summary": "Other"}], [PRIMARY]])", "{}", L"", {"11:5016"},
       {"calendarList", "calendarList"}, "", ""},
      {"a configured resource wins over the room's name",
       R"([[{"id": "named@x.test", "summary": "Board Room"}, PRIMARY]])", "{}",
       L"configured@resource.test", {"11:0"}, {"calendarList", "events.list"},
       "configured@resource.test", "me@x.test"},
      {"the later of two calendars named like the room",
       R"([[{"id": "first@x.test", "summary": "Board Room"}],
           [{"id": "second@x.test", "summary": "Board Room"}, PRIMARY]])",
       "{}", L"", {"11:0"}, {"calendarList", "calendarList", "events.list"}, "second@x.test",
       "me@x.test"},
      {"a service outside the trust roots gets no token",
       R"([[{"id": "res@resource.test", "summary": "Board Room"}, PRIMARY]])", "{}", L"",
       {"11:5017"}, {}, "", "", false},
  };
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Room(L"Board Room", r.configured);
    google_->HandleLogout();
    sink_.notices.clear();
    auto fake = StartGoogleService("room_calfake_search_" + std::to_string(++n), pages(r.pages),
                                   r.faults, r.trusted);
    ASSERT_NE(google_->ListGoogleCalendarEvents(), 0);
    ASSERT_TRUE(PumpUntil([&] { return !sink_.notices.empty(); }));
    EXPECT_EQ(sink_.notices, r.notices);
    EXPECT_EQ(RecordedOps(*fake), r.ops);
    EXPECT_EQ(W(google_->GetCachedResourceEmail()), r.resource);
    EXPECT_EQ(W(google_->GetCachedCalendarID()), r.calendar);
    EXPECT_EQ(google_->IsFindingRoom(), 0);
    const std::string recorded = tqn::test::read_file(fake->dir() + "/requests.jsonl");
    if (!r.ops.empty() && r.ops.back() == "events.list") {
      // The listing went to the chosen calendar; the cache names room and calendar.
      std::string path = "/calendars/" + r.resource + "/events";
      path.replace(path.find('@'), 1, "%40");
      EXPECT_NE(recorded.find(path), std::string::npos) << recorded;
      EXPECT_EQ(Setting(L"com.orva.cache.googlecalendar.roomname"), Jvt::CStringW(L"Board Room"));
      EXPECT_EQ(W(Setting(L"com.orva.cache.googlecalendar.calendarID")), r.resource);
    }
    if (r.ops.size() > 1 && r.ops[1] == "calendarList") {
      EXPECT_NE(recorded.find("calendarList?pageToken=1"), std::string::npos) << recorded;
    }
  }
}

// A listing and then a create during one search: only the create goes out, to the own
// calendar, once the search ends; a resumed create the module refuses reports its code with
// 5015.
TEST_F(GoogleCalendarTest, OperationsWaitingForTheSearchOverTheWire) {
  const std::string list = R"([[{"id": "res@resource.test", "summary": "Board Room"},
    {"id": "me@x.test", "summary": "Me", "accessRole": "owner", "primary": true}]])";
  {
    auto fake = StartGoogleService("room_calfake_waiting", list, "{}");
    const int before =
        tqn::test::count_in_log("CQMPTMeetingMgr::HandleInsertGoogleCalendarEvent(), result = 0");
    ASSERT_NE(google_->ListGoogleCalendarEvents(), 0);
    ASSERT_NE(google_->CreateGoogleCalendarEvent(L"Powered by Orva", 1556704800, 1556708400, L"",
                                                 0, L"Sync", L"", {}), 0);
    // The insert's result comes back through the meeting manager to the helper (notice 12).
    ASSERT_TRUE(PumpUntil([&] {
      return tqn::test::count_in_log(
                 "CQMPTMeetingMgr::HandleInsertGoogleCalendarEvent(), result = 0") > before;
    }));
    EXPECT_EQ(RecordedOps(*fake), (std::vector<std::string>{"calendarList", "events.insert"}));
    const std::string recorded = tqn::test::read_file(fake->dir() + "/requests.jsonl");
    EXPECT_NE(recorded.find("/calendars/me%40x.test/events"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("res@resource.test"), std::string::npos);
    EXPECT_EQ(sink_.notices, std::vector<std::string>{"12:0"});
    sink_.notices.clear();
  }
  {
    google_->HandleLogout();
    auto fake = StartGoogleService("room_calfake_refused", list, "{}");
    Script::rule refused;
    refused.how = Script::answer::refused;
    ws_->script().On("GC_Events_Insert", refused);
    ASSERT_NE(google_->CreateGoogleCalendarEvent(L"b", 1556704800, 1556708400, L"", 0, L"S", L"",
                                                 {}), 0);
    ASSERT_TRUE(PumpUntil([&] { return !sink_.notices.empty(); }));
    EXPECT_EQ(sink_.notices, std::vector<std::string>{"12:5015"});
    EXPECT_EQ(RecordedOps(*fake), std::vector<std::string>{"calendarList"});
    ws_->script().On("GC_Events_Insert", Script::rule());
  }
}

TEST_F(GoogleCalendarTest, OneSearchAtATimeAndTheLastPendingOperationIsSent) {
  EXPECT_EQ(google_->ListGoogleCalendarEvents(), 1);
  EXPECT_EQ(google_->CreateGoogleCalendarEvent(L"b", 1, 2, L"", 1, L"New", L"", {}), 1);
  EXPECT_EQ(google_->GetPendingOperation(), 2);
  FindAtOnce();
  EXPECT_EQ(requests_.calls, (std::vector<std::string>{
                                 "ListCalendars ", "InsertEvent me@x.test res@resource.test New"}));
  EXPECT_EQ(google_->GetState(), 0);
}

TEST_F(GoogleCalendarTest, SearchOutcomes) {
  struct Row {
    const char* name;
    std::vector<Page> pages;  // the last one arrives with an empty next-page token
    const wchar_t* configured;
    std::string resource;     // empty: not found
    std::string calendar;
  };
  const std::vector<Row> rows = {
      {"configured resource wins",
       {{Entry(L"Board Room", L"named@x.test"), Entry(L"Me", L"me@x.test", L"owner", 1)}},
       L"configured@resource.test", "configured@resource.test", "me@x.test"},
      {"later of two named like the room",
       {{Entry(L"Board Room", L"first@x.test")},
        {Entry(L"Board Room", L"second@x.test"), Entry(L"Me", L"me@x.test", L"owner", 1)}},
       L"", "second@x.test", "me@x.test"},
      {"account e-mail when no primary owner",
       {{Entry(L"Board Room", L"r@x.test"), Entry(L"Me", L"me@x.test", L"owner", 0)}},
       L"", "r@x.test", "account@example.test"},
      {"room calendar missing", {{Entry(L"Me", L"me@x.test", L"owner", 1)}}, L"", "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Room(L"Board Room", r.configured);
    google_->HandleLogout();
    sink_.notices.clear();
    ASSERT_EQ(google_->ListGoogleCalendarEvents(), 1);
    for (size_t i = 0; i < r.pages.size(); ++i)
      google_->HandleListGoogleCalendars(i + 1 < r.pages.size() ? L"more" : L"", 0, r.pages[i]);
    EXPECT_EQ(W(google_->GetCachedResourceEmail()), r.resource);
    EXPECT_EQ(W(google_->GetCachedCalendarID()), r.calendar);
    EXPECT_EQ(sink_.notices,
              r.resource.empty() ? std::vector<std::string>{"11:5016"} : std::vector<std::string>{});
    EXPECT_EQ(google_->IsFindingRoom(), 0);
  }

  // A failed page ends the search with (11, 5017), also while a create waits.
  Room(L"Board Room");
  google_->HandleLogout();
  sink_.notices.clear();
  ASSERT_EQ(google_->CreateGoogleCalendarEvent(L"b", 1, 2, L"", 0, L"S", L"", {}), 1);
  google_->HandleListGoogleCalendars(L"", 500, {});
  EXPECT_EQ(sink_.notices, std::vector<std::string>{"11:5017"});
  EXPECT_EQ(google_->GetPendingOperation(), 2);
  EXPECT_EQ(google_->IsFindingRoom(), 0);
  // The resumed request that cannot be sent: its own code with 5015.
  requests_.refused = "InsertEvent";
  ASSERT_EQ(google_->CreateGoogleCalendarEvent(L"b", 1, 2, L"", 0, L"S", L"", {}), 1);
  FindAtOnce();
  EXPECT_EQ(sink_.notices.back(), "12:5015");
  // Once the calendars are known, a request that is not sent answers 0 and tells nothing.
  EXPECT_EQ(google_->CreateGoogleCalendarEvent(L"b", 1, 2, L"", 0, L"S", L"", {}), 0);
  EXPECT_EQ(sink_.notices.size(), 2u);
  // A first page the application cannot request ends the search at once.
  google_->HandleLogout();
  requests_.refused = "ListCalendars";
  EXPECT_EQ(google_->ListGoogleCalendarEvents(), 0);
  EXPECT_EQ(google_->IsFindingRoom(), 0);
  // Without a room nothing is sent.
  requests_.refused.clear();
  requests_.calls.clear();
  Room(L"");
  EXPECT_EQ(google_->ListGoogleCalendarEvents(), 0);
  EXPECT_TRUE(requests_.calls.empty());
}

TEST_F(GoogleCalendarTest, ACheckInTheServiceCannotTakeCountsInTheRoom) {
  FindAtOnce();  // no operation pending: nothing sent
  EXPECT_TRUE(requests_.calls.empty());
  CalendarEventInfo e;
  e.id = L"ev1";
  e.subject = L"Standup";
  e.meetNo = 123456789;
  e.ciStatus = L"0";
  SetCalendarEventsForTesting(google_, {e});
  requests_.refused = "PatchEvent";
  EXPECT_EQ(google_->PatchGoogleCalendarEvent(L"ev1", L"ORVA_CheckInStatus", L"1", L""), 1);
  EXPECT_EQ(requests_.calls.back(), "PatchEvent res@resource.test ev1 ORVA_CheckInStatus=1");
  EXPECT_EQ(google_->GetEvents()[0].ciStatus, Jvt::CStringW(L"1"));
  EXPECT_EQ(sink_.notices, std::vector<std::string>{"15:0"});
  // The notice's record is the event's own fields without its id.
  EXPECT_EQ(sink_.records, std::vector<std::string>{"15:/Standup/"});
  EXPECT_EQ(google_->GetPendingOperation(), 0);
  // Another property is not patched locally.
  EXPECT_EQ(google_->PatchGoogleCalendarEvent(L"ev1", L"Other", L"1", L""), 0);
  EXPECT_EQ(sink_.notices.size(), 1u);

  // A batch patch copies the status and the fourth extra text in advance.
  requests_.refused.clear();
  CalendarEventInfo p;
  p.id = L"ev1";
  p.ciStatus = L"2";
  p.extraText4 = L"note";
  EXPECT_EQ(google_->PatchGoogleCalendarEvents(L"ignored", {p}), 1);
  EXPECT_EQ(requests_.calls.back(), "PatchEvents res@resource.test ev1:2");
  EXPECT_EQ(google_->GetEvents()[0].ciStatus, Jvt::CStringW(L"2"));
  EXPECT_EQ(google_->GetEvents()[0].extraText4, Jvt::CStringW(L"note"));
  google_->HandlePatchGoogleCalendarEvents(0);
  EXPECT_EQ(sink_.notices.back(), "16:0");
  // A delete goes to the own calendar with a calendar choice, else to the room's.
  EXPECT_EQ(google_->DeleteGoogleCalendarEvent(L"ev1", 1), 1);
  EXPECT_EQ(requests_.calls.back(), "DeleteEvent me@x.test ev1");
  EXPECT_EQ(google_->DeleteGoogleCalendarEvent(L"ev1", 0), 1);
  EXPECT_EQ(requests_.calls.back(), "DeleteEvent res@resource.test ev1");
  EXPECT_EQ(google_->UpdateGoogleCalendarEvent(L"ev1", L"b", 1, 2, L""), 1);
  EXPECT_EQ(requests_.calls.back(), "UpdateEvent me@x.test ev1");

  // Results that arrive after sign-out are dropped without a notice; a batch patch's list
  // stays as it was.
  EXPECT_EQ(google_->PatchGoogleCalendarEvents(L"ignored", {p}), 1);
  const size_t notices = sink_.notices.size();
  google_->HandleLogout();
  google_->HandlePatchGoogleCalendarEvents(0);
  ASSERT_EQ(google_->GetPatchList().size(), 1u);
  EXPECT_EQ(google_->GetPatchList()[0].id, Jvt::CStringW(L"ev1"));
  google_->HandleDeleteGoogleCalendarEvent(0);
  google_->HandleListGoogleCalendarEvents({}, 0);
  EXPECT_EQ(sink_.notices.size(), notices);
}

KV_webservice::GoogleCalendarEventData GoogleEvent(const wchar_t* id, const wchar_t* summary,
                                                   const wchar_t* description,
                                                   const wchar_t* start) {
  KV_webservice::GoogleCalendarEventData d;
  d.id = id;
  d.summary = summary;
  d.description = description;
  d.start = start;
  d.end = start;
  return d;
}

TEST_F(GoogleCalendarTest, EventResults) {
  FindAtOnce();
  Item* item = ws_->GetMeeting()->CreateMeetingItem(nullptr, 0);
  item->SetMeetingNumber(987654321);
  item->SetMeetingType(2);
  std::vector<Item*> items{item};
  mgr_->RefreshList(items.data(), 1);
  KV_webservice::ProfileAmendment google;
  google.userId.Set(L"_magic_uid_");
  google.qpGoogleAccessToken.Set(L"gtok");
  app_->m_accountMgr->MergeProfileAmendment(nullptr, google);

  // The list keeps the service's order; an outside meeting by its conference data, the own
  // service's by its link, a booking without meeting data kept.
  ASSERT_EQ(google_->ListGoogleCalendarEvents(), 1);
  EXPECT_EQ(google_->GetState(), 1);
  auto webex = GoogleEvent(L"w", L"Partner call", L"", L"2019-05-01T12:00:00Z");
  webex.confProviderName = L"Webex Meetings";
  webex.confId = L"123456789";
  webex.confPhoneEntry = L"tel:+1-415-555-0100";
  auto own = GoogleEvent(L"o", L"Standup", L"https://orva.example.test/j/987654321?pwd=pw",
                         L"2019-05-01T09:00:00Z");
  own.isAllDayEvent = 1;
  own.checkInStatus = L"0";
  auto plain = GoogleEvent(L"p", L"Lunch", L"", L"2019-05-01T11:00:00Z");
  google_->HandleListGoogleCalendarEvents({webex, own, plain}, 0);
  EXPECT_EQ(google_->GetState(), 0);
  ASSERT_EQ(google_->GetEvents().size(), 3u);
  EXPECT_EQ(google_->GetEvents()[0].serviceProvider, 1);
  EXPECT_EQ(google_->GetEvents()[0].thirdpartyMeetNo, 123456789);
  EXPECT_EQ(google_->GetEvents()[1].meetNo, 987654321);
  EXPECT_EQ(google_->GetEvents()[1].meetPassword, Jvt::CStringW(L"pw"));
  EXPECT_EQ(google_->GetEvents()[2].meetNo, 0);
  EXPECT_EQ(item->GetKeptValue(), 1);  // the meeting item took the all-day flag
  EXPECT_EQ(sink_.notices, std::vector<std::string>{"11:0"});

  // A room check-in survives a listing that still says 0; a failed listing keeps the list.
  EXPECT_EQ(google_->PatchGoogleCalendarLocalEvents(L"o", L"ORVA_CheckInStatus", L"1"), 1);
  google_->HandleListGoogleCalendarEvents({own}, 0);
  ASSERT_EQ(google_->GetEvents().size(), 1u);
  EXPECT_EQ(google_->GetEvents()[0].ciStatus, Jvt::CStringW(L"1"));
  google_->HandleListGoogleCalendarEvents({}, 5018);
  EXPECT_EQ(google_->GetEvents().size(), 1u);
  EXPECT_EQ(sink_.notices.back(), "11:5018");

  // Inserts: added by start when they are the room's own; the notice always goes.
  sink_.notices.clear();
  sink_.records.clear();
  auto instant = GoogleEvent(L"i", L"Instant Meeting",
                             L"https://orva.example.test/j/555000111?pwd=x", L"2019-05-01T08:00:00Z");
  google_->HandleInsertGoogleCalendarEvent(&instant, 0);
  auto foreign = GoogleEvent(L"f", L"Other", L"no link", L"2019-05-01T07:00:00Z");
  google_->HandleInsertGoogleCalendarEvent(&foreign, 0);
  auto powered1 = GoogleEvent(L"a", L"A", L"Powered by Orva", L"2019-05-01T10:00:00Z");
  auto powered2 = GoogleEvent(L"b", L"B", L"Powered by Orva", L"2019-05-01T10:30:00Z");
  google_->HandleInsertGoogleCalendarEvent(&powered1, 0);
  google_->HandleInsertGoogleCalendarEvent(&powered2, 0);  // meetNo 0 is listed already
  std::vector<std::string> ids;
  for (const CalendarEventInfo& e : google_->GetEvents()) ids.push_back(W(e.id));
  EXPECT_EQ(ids, (std::vector<std::string>{"i", "o", "a"}));
  EXPECT_EQ(sink_.notices, (std::vector<std::string>{"12:0", "12:0", "12:0", "12:0"}));
  EXPECT_EQ(sink_.records, (std::vector<std::string>{"12:i/Instant Meeting/", "12:f/Other/",
                                                     "12:a/A/", "12:b/B/"}));

  // Delete: the meeting number of the event, "0" for an unknown one.
  ASSERT_EQ(google_->DeleteGoogleCalendarEvent(L"i", 0), 1);
  google_->HandleDeleteGoogleCalendarEvent(0);
  ASSERT_EQ(google_->DeleteGoogleCalendarEvent(L"nope", 0), 1);
  google_->HandleDeleteGoogleCalendarEvent(0);
  EXPECT_EQ(google_->GetEvents().size(), 2u);
  EXPECT_EQ(sink_.notices[4], "14:0:555000111");
  EXPECT_EQ(sink_.notices[5], "14:0:0");
}

}  // namespace
}  // namespace ptapp_test
