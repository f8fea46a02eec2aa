// The Exchange interface over the wire: the stand-in's requests travel over verified HTTPS to
// the scripted calendar service (tools/calfake) on loopback, one at a time in sending order,
// and their results reach the registered sink on the UI loop. Credentials go only to a peer the
// trust roots vouch for and never into a log or the call log.
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "outside/jvt/jvt_time.h"
#include "outside/jvt/message_loop.h"
#include "outside/websvc/app_sinks.h"
#include "outside/websvc/calendar_wire.h"
#include "outside/websvc/tests/script_peer.h"
#include "outside/websvc/webservice.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/wait.h"
#include "util/json/json_parse.h"

namespace {

using KV_webservice::ExchangeCalendarItem;
using outside::websvc::WebService;

constexpr char kUser[] = "room@example.test";
constexpr char kPassword[] = "Wire-Pw-93!x";
constexpr char kToken[] = "wire-token-5521";
// The waits' hang guard: requests over TLS to a Python peer on a loaded machine take their time.
constexpr int kBound = 180;

std::string U8(const Jvt::CStringW& w) { return Jvt::WideToUTF8(w.GetString()).GetString(); }
Jvt::CStringW W(const std::string& s) { return Jvt::UTF8ToWide(s); }

// The calendar service with its script.
class calfake : public websvc_test::script_peer {
 public:
  calfake(const std::string& script, const tqn::test::issued_cert& cert)
      : script_peer(CALFAKE_PEER, "calfake",
                    {"--cert", cert.cert_file, "--key", cert.key_file, "--script",
                     WriteScript(script)}) {}
  std::string url() const { return "https://localhost:" + std::to_string(port()) + "/EWS/Exchange.asmx"; }
  // The requests recorded so far.
  std::vector<Json::Value> Requests() const {
    std::vector<Json::Value> out;
    std::istringstream in(tqn::test::read_file(dir() + "/requests.jsonl"));
    std::string line;
    while (std::getline(in, line)) {
      Json::Value v;
      if (tqn::json::parse(line, &v)) out.push_back(v);
    }
    return out;
  }

 private:
  static std::string WriteScript(const std::string& text) {
    static int n = 0;
    const std::string path = tqn::test::tmp_path("calfake_script_" + std::to_string(++n) + ".json");
    tqn::test::write_file(path, text);
    return path;
  }
};

class RecordingSink final : public KV_webservice::IOrvaExchangeWebServiceSink {
 public:
  void Sink_EWS_Autodiscover(const void*, int32_t, const Jvt::CStringW&, const Jvt::CStringW&) override {}
  void Sink_EWS_GetAuthenticationMethods(const void*, int32_t result, int32_t flags) override {
    Add("auth", result, std::to_string(flags));
  }
  void Sink_EWS_FindItem(const void*, int32_t result, const std::vector<ExchangeCalendarItem>& items) override {
    Add("find", result, Ids(items));
    last_items = items;
  }
  void Sink_EWS_GetItem(const void*, int32_t, const ExchangeCalendarItem&) override {}
  void Sink_EWS_GetItems(const void*, int32_t result, const std::vector<ExchangeCalendarItem>& items) override {
    Add("get", result, Ids(items));
    last_items = items;
  }
  void Sink_EWS_CreateItem(const void*, int32_t result, const Jvt::CStringW& id, const Jvt::CStringW& ck) override {
    Add("create", result, U8(id) + "/" + U8(ck));
  }
  void Sink_EWS_UpdateItem(const void*, int32_t result, const Jvt::CStringW& id, const Jvt::CStringW& ck) override {
    Add("update", result, U8(id) + "/" + U8(ck));
  }
  void Sink_EWS_UpdateItems(const void*, int32_t result, int32_t count) override {
    Add("updates", result, std::to_string(count));
  }
  void Sink_EWS_DeleteItem(const void*, int32_t result) override { Add("delete", result, ""); }

  std::vector<std::string> results;
  std::vector<ExchangeCalendarItem> last_items;
  std::thread::id ui = std::this_thread::get_id();
  int off_ui = 0;

 private:
  static std::string Ids(const std::vector<ExchangeCalendarItem>& items) {
    std::string s;
    for (const auto& i : items) s += (s.empty() ? "" : ",") + U8(i.itemId);
    return s;
  }
  void Add(const std::string& what, int32_t result, const std::string& detail) {
    if (std::this_thread::get_id() != ui) ++off_ui;
    results.push_back(what + ":" + std::to_string(result) + (detail.empty() ? "" : ":" + detail));
  }
};

const char kScript[] = R"({
  "auth": ["NTLM", "Bearer realm=\"x\""],
  "user": "room@example.test", "password": "Wire-Pw-93!x", "token": "wire-token-5521",
  "items": [
    {"id": "a1", "changeKey": "ck-1", "subject": "Standup", "body": "Join 123 456 789",
     "location": "Room 1", "start": "2026-12-15T09:00:00Z", "end": "2026-12-15T09:30:00Z",
     "organizerEmail": "boss@example.test", "organizerName": "Boss", "checkIn": "0"},
    {"id": "b2", "changeKey": "ck-1", "subject": "All day & more", "body": "",
     "location": "https://meet.example.test/j/987654321", "start": "2026-12-15T00:00:00Z",
     "end": "2026-12-16T00:00:00Z", "organizerEmail": "x@example.test", "organizerName": "X",
     "checkIn": "1", "allDay": true}
  ],
  "faults": %FAULTS%
})";

std::string Script(const std::string& faults = "{}") {
  std::string s = kScript;
  s.replace(s.find("%FAULTS%"), 8, faults);
  return s;
}

class CalendarWire : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { websvc_test::certs(); }
  void SetUp() override {
    loop_ = Jvt::MessageLoop::current();
    Jvt::OrvaWorkerFactory::SetDefaultMessageLoop(loop_);
    ws_ = std::make_unique<WebService>();
    ws_->UseCalendarWire(true);
    ws_->RegisterHelper28(static_cast<KV_webservice::IOrvaExchangeWebServiceSink*>(&sink_));
  }
  void TearDown() override { ws_.reset(); }
  bool PumpUntilResults(size_t n) {
    return tqn::test::wait_until([&] {
      loop_->RunOnce(10);
      return sink_.results.size() >= n;
    }, kBound);
  }
  void Configure(const std::string& url, int method) {
    ASSERT_NE(ws_->EWS_SetConfiguration(W(kUser), W(kPassword), W(url), W(kToken)), 0);
    ws_->EWS_SetAuthenticationMethod(method);
  }
  // A time-out far longer than any test: only the module's end can stop the transfer.
  void transfer_settings_long() {
    outside::websvc::transfer_settings s = ws_->GetTransferSettings();
    s.total_timeout_ms = 3600 * 1000;
    ws_->SetTransferSettings(s);
  }
  ExchangeCalendarItem Ref(const std::string& id, const std::string& ck, const std::string& ci = "") {
    ExchangeCalendarItem i;
    i.itemId = W(id);
    i.changeKey = W(ck);
    i.checkInStatus = W(ci);
    return i;
  }

  Jvt::MessageLoop* loop_ = nullptr;
  RecordingSink sink_;
  std::unique_ptr<WebService> ws_;
};

TEST_F(CalendarWire, ProbeSelectsTheMethodFromTheOfferedSchemes) {
  struct row {
    const char* offered;
    const char* want;
  } rows[] = {{R"(["NTLM", "Bearer realm=\"x\""])", "auth:0:0"},
              {R"(["Basic realm=\"x\"", "NTLM"])", "auth:0:1"},
              {R"(["BearerX"])", "auth:0:1"}};
  for (const row& r : rows) {
    std::string script = Script();
    const std::string from = R"(["NTLM", "Bearer realm=\"x\""])";
    script.replace(script.find(from), from.size(), r.offered);
    calfake fake(script, websvc_test::certs().server);
    sink_.results.clear();
    Configure(fake.url(), 1);
    EXPECT_NE(ws_->EWS_GetAuthenticationMethods({}), 0);
    ASSERT_TRUE(PumpUntilResults(1));
    EXPECT_EQ(sink_.results[0], r.want) << r.offered;
    const auto reqs = fake.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0]["auth"].asString(), "") << "the probe carries no credentials";
  }
  EXPECT_EQ(sink_.off_ui, 0);
}

TEST_F(CalendarWire, ListingRoundTripWithBasicThenBearer) {
  calfake fake(Script(), websvc_test::certs().server);
  Configure(fake.url(), 1);
  ASSERT_NE(ws_->EWS_FindItem(W("room@example.test"), {}, {}), 0);
  ASSERT_TRUE(PumpUntilResults(1));
  EXPECT_EQ(sink_.results[0], "find:0:a1,b2");
  ASSERT_NE(ws_->EWS_GetItems(sink_.last_items, {}, W("imp@example.test")), 0);
  ASSERT_TRUE(PumpUntilResults(2));
  EXPECT_EQ(sink_.results[1], "get:0:a1,b2");
  ASSERT_EQ(sink_.last_items.size(), 2u);
  const ExchangeCalendarItem& a = sink_.last_items[0];
  EXPECT_EQ(U8(a.subject), "Standup");
  EXPECT_EQ(U8(a.body), "Join 123 456 789");
  EXPECT_EQ(U8(a.location), "Room 1");
  EXPECT_EQ(U8(a.start), "2026-12-15T09:00:00Z");
  EXPECT_EQ(U8(a.organizerEmail), "boss@example.test");
  EXPECT_EQ(U8(a.checkInStatus), "0");
  EXPECT_EQ(a.isAllDayEvent, 0);
  EXPECT_EQ(U8(sink_.last_items[1].subject), "All day & more");
  EXPECT_EQ(U8(sink_.last_items[1].checkInStatus), "1");
  EXPECT_EQ(sink_.last_items[1].isAllDayEvent, 1);

  ws_->EWS_SetAuthenticationMethod(2);
  ASSERT_NE(ws_->EWS_FindItem(W("room@example.test"), {}, {}), 0);
  ASSERT_TRUE(PumpUntilResults(3));
  EXPECT_EQ(sink_.results[2], "find:0:a1,b2");

  const auto reqs = fake.Requests();
  ASSERT_EQ(reqs.size(), 3u);
  const char* ops[] = {"FindItem", "GetItem", "FindItem"};
  const char* schemes[] = {"Basic", "Basic", "Bearer"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(reqs[i]["op"].asString(), ops[i]);
    EXPECT_EQ(reqs[i]["auth"].asString(), schemes[i]);
    EXPECT_TRUE(reqs[i]["auth_ok"].asBool()) << i;
  }
  EXPECT_NE(reqs[0]["body"].asString().find("room@example.test"), std::string::npos);
  EXPECT_NE(reqs[1]["body"].asString().find("imp@example.test"), std::string::npos);
  EXPECT_NE(reqs[1]["body"].asString().find("ORVA_CheckInStatus"), std::string::npos);
}

TEST_F(CalendarWire, CreateUpdateDeleteKeepTheServiceState) {
  calfake fake(Script(), websvc_test::certs().server);
  Configure(fake.url(), 2);
  const Jvt::Time start = Jvt::Time::FromTimeT(1797325200);  // 2026-12-15 09:00 UTC
  const Jvt::Time end = Jvt::Time::FromTimeT(1797327000);
  // Sent back to back: the results come in sending order.
  ASSERT_NE(ws_->EWS_CreateItem(W("Instant <body>"), start, end, W("room@example.test"), {},
                                W("Instant Meeting"), 0, {}, 0, W("Room"),
                                {W("guest@example.test")}),
            0);
  ASSERT_NE(ws_->EWS_UpdateItem(W("ORVA_CheckInStatus"), W("1"), {}, W("new-1"), W("ck-1"), {}, {}), 0);
  ASSERT_NE(ws_->EWS_DeleteItem(W("a1"), W("stale"), {}, {}), 0);
  ASSERT_NE(ws_->EWS_DeleteRecurringItem(W("b2"), W("ck-1"), {}, {}), 0);
  ASSERT_NE(ws_->EWS_UpdateItems({Ref("a1", "ck-1", "1"), Ref("gone", "ck-1", "1")}, {}), 0);
  ASSERT_TRUE(PumpUntilResults(5));
  EXPECT_EQ(sink_.results[0], "create:0:new-1/ck-1");
  EXPECT_EQ(sink_.results[1], "update:0:new-1/ck-2");
  EXPECT_NE(sink_.results[2], "delete:0") << "a stale change key deletes nothing";
  EXPECT_EQ(sink_.results[3], "delete:0");
  EXPECT_EQ(sink_.results[4], "updates:0:1");

  ASSERT_NE(ws_->EWS_FindItem(W("room@example.test"), {}, {}), 0);
  ASSERT_TRUE(PumpUntilResults(6));
  EXPECT_EQ(sink_.results[5], "find:0:a1,new-1");
  ASSERT_NE(ws_->EWS_GetItems(sink_.last_items, {}, {}), 0);
  ASSERT_TRUE(PumpUntilResults(7));
  ASSERT_EQ(sink_.last_items.size(), 2u);
  EXPECT_EQ(U8(sink_.last_items[0].checkInStatus), "1");
  EXPECT_EQ(U8(sink_.last_items[1].subject), "Instant Meeting");
  EXPECT_EQ(U8(sink_.last_items[1].body), "Instant <body>");
  EXPECT_EQ(U8(sink_.last_items[1].checkInStatus), "1");
  EXPECT_EQ(U8(sink_.last_items[1].start), "2026-12-15T09:00:00Z");
  const auto reqs = fake.Requests();
  ASSERT_GE(reqs.size(), 4u);
  EXPECT_NE(reqs[3]["body"].asString().find("RecurringMasterItemId"), std::string::npos);
  EXPECT_EQ(sink_.off_ui, 0);
}

TEST_F(CalendarWire, ServiceFaultsMapToResultCodes) {
  calfake fake(Script(R"({"FindItem": ["version", "401", "500"]})"), websvc_test::certs().server);
  Configure(fake.url(), 1);
  for (int i = 0; i < 4; ++i) ASSERT_NE(ws_->EWS_FindItem(W("room@example.test"), {}, {}), 0);
  ASSERT_TRUE(PumpUntilResults(4));
  EXPECT_EQ(sink_.results[0], "find:5030");
  EXPECT_EQ(sink_.results[1], "find:" + std::to_string(outside::websvc::kWireUnauthorized));
  EXPECT_EQ(sink_.results[2], "find:" + std::to_string(outside::websvc::kWireServiceError));
  EXPECT_EQ(sink_.results[3], "find:0:a1,b2");
}

TEST_F(CalendarWire, WrongCertificateAuthorityGetsNoCredentials) {
  calfake fake(Script(), websvc_test::certs().untrusted);
  Configure(fake.url(), 1);
  ASSERT_NE(ws_->EWS_GetAuthenticationMethods({}), 0);
  ASSERT_NE(ws_->EWS_FindItem(W("room@example.test"), {}, {}), 0);
  ws_->EWS_SetAuthenticationMethod(2);
  ASSERT_NE(ws_->EWS_FindItem(W("room@example.test"), {}, {}), 0);
  ASSERT_TRUE(PumpUntilResults(3));
  const std::string failed = std::to_string(outside::websvc::kWireNoAnswer);
  EXPECT_EQ(sink_.results[0], "auth:" + failed + ":1");
  EXPECT_EQ(sink_.results[1], "find:" + failed);
  EXPECT_EQ(sink_.results[2], "find:" + failed);
  EXPECT_TRUE(fake.Requests().empty()) << "no request reached a peer the roots do not vouch for";
}

TEST_F(CalendarWire, PlainHttpAddressSendsNothing) {
  calfake fake(Script(), websvc_test::certs().server);
  std::string url = fake.url();
  url.replace(0, 5, "http");
  EXPECT_EQ(ws_->EWS_SetConfiguration(W(kUser), W(kPassword), W(url), W(kToken)), 0);
  EXPECT_EQ(ws_->EWS_GetAuthenticationMethods({}), 0);
  EXPECT_EQ(ws_->EWS_FindItem(W("room@example.test"), {}, {}), 0);
  for (int i = 0; i < 5; ++i) loop_->RunOnce(10);
  EXPECT_TRUE(sink_.results.empty());
  EXPECT_TRUE(fake.Requests().empty());
}

// The module ends while a request waits for an answer that never comes: the end does not wait
// for the transfer's time-out, and nothing reaches the sink afterwards.
TEST_F(CalendarWire, EndingTheModuleStopsARequestInFlight) {
  calfake fake(Script(R"({"FindItem": ["never"]})"), websvc_test::certs().server);
  transfer_settings_long();
  Configure(fake.url(), 1);
  ASSERT_NE(ws_->EWS_FindItem(W("room@example.test"), {}, {}), 0);
  ASSERT_TRUE(tqn::test::wait_until([&] { return fake.Requests().size() == 1; }, kBound));
  ws_.reset();
  for (int i = 0; i < 5; ++i) loop_->RunOnce(10);
  EXPECT_TRUE(sink_.results.empty());
}

TEST_F(CalendarWire, LogsAndCallLogCarryNoSecrets) {
  calfake fake(Script(), websvc_test::certs().server);
  const std::string before = tqn::test::memory_log();
  Configure(fake.url(), 1);
  ws_->EWS_GetAuthenticationMethods({});
  ws_->EWS_FindItem(W("room@example.test"), {}, {});
  ws_->EWS_SetAuthenticationMethod(2);
  ws_->EWS_FindItem(W("room@example.test"), {}, {});
  ASSERT_TRUE(PumpUntilResults(3));
  EXPECT_EQ(sink_.results[2], "find:0:a1,b2");
  const std::string log = tqn::test::memory_log();
  for (const std::string& secret : {std::string(kPassword), std::string(kToken)}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    for (const auto& c : ws_->script().Calls()) EXPECT_EQ(c.args.find(secret), std::string::npos) << c.op;
  }
  EXPECT_GT(log.size(), 0u);
  (void)before;
}

// The Google operations against the same service.
class GoogleSink final : public KV_webservice::IOrvaGoogleAPISink {
 public:
  void Sink_GA_GetAccessToken(const Jvt::CStringW&, int, const Jvt::CStringW&, const Jvt::CStringW&,
                              int, const Jvt::CStringW&, int64_t) override {}
  void Sink_GA_RefreshAccessToken(const Jvt::CStringW&, int, const Jvt::CStringW&,
                                  const Jvt::CStringW&, int, int64_t) override {}
  void Sink_GA_RefreshAccessTokenEx(const Jvt::CStringW&, int, const Jvt::CStringW&,
                                    const Jvt::CStringW&, const Jvt::CStringW&, int,
                                    int64_t) override {}
  void Sink_GA_GetUserProfile(const Jvt::CStringW&, int, const GoogleUserProfile&) override {}
  void Sink_GA_ListCalendarEvents(int32_t result,
                                  const std::vector<KV_webservice::GoogleCalendarEventData>& e) override {
    std::string ids;
    for (const auto& x : e) ids += (ids.empty() ? "" : ",") + U8(x.id);
    results.push_back("events:" + std::to_string(result) + ":" + ids);
    events = e;
  }
  void Sink_GA_GetCalendarList(int32_t result, const Jvt::CStringW& next,
                               const std::vector<KV_webservice::GoogleCalendarListEntry>& page) override {
    std::string ids;
    for (const auto& x : page) ids += (ids.empty() ? "" : ",") + U8(x.id) + (x.primary ? "*" : "");
    results.push_back("list:" + std::to_string(result) + ":" + ids + ":" + U8(next));
  }
  void Event(const char* what, int32_t result, const KV_webservice::GoogleCalendarEventData* e) {
    results.push_back(std::string(what) + ":" + std::to_string(result) +
                      (e != nullptr ? ":" + U8(e->id) + ":" + U8(e->checkInStatus) : ""));
  }
  void Sink_GC_Events_Insert(int32_t r, const KV_webservice::GoogleCalendarEventData* e) override { Event("insert", r, e); }
  void Sink_GC_Events_Update(int32_t r, const KV_webservice::GoogleCalendarEventData* e) override { Event("update", r, e); }
  void Sink_GC_Events_Patch(int32_t r, const KV_webservice::GoogleCalendarEventData* e) override { Event("patch", r, e); }
  void Sink_GC_Events_Delete(int32_t r) override { results.push_back("delete:" + std::to_string(r)); }
  void Sink_GC_Events_Batch(int32_t r) override { results.push_back("batch:" + std::to_string(r)); }

  std::vector<std::string> results;
  std::vector<KV_webservice::GoogleCalendarEventData> events;
};

const char kGoogleScript[] = R"({
  "token": "wire-token-5521",
  "google": {
    "calendarPages": [[{"id": "room-res@resource.test", "summary": "Room 1", "accessRole": "owner"}],
                      [{"id": "me@example.test", "summary": "Me", "accessRole": "owner", "primary": true}]],
    "events": {"room-res@resource.test": [
      {"id": "e2", "summary": "Later", "description": "Meeting ID: 987 654 3210",
       "start": {"dateTime": "2026-12-15T11:00:00Z"}, "end": {"dateTime": "2026-12-15T12:00:00Z"},
       "organizer": {"email": "boss@example.test", "displayName": "Boss"},
       "conferenceData": {"conferenceId": "abc-defg-hij", "conferenceSolution": {"name": "Other Meet"},
                          "entryPoints": [{"entryPointType": "video", "uri": "https://x.test"},
                                          {"entryPointType": "phone", "uri": "tel:+1-555-0100"}]}},
      {"id": "e1", "summary": "Day", "start": {"date": "2026-12-15"}, "end": {"date": "2026-12-16"},
       "extendedProperties": {"shared": {"ORVA_CheckInStatus": "1"}}}
    ]}
  },
  "faults": %FAULTS%
})";

std::string GoogleScript(const std::string& faults = "{}") {
  std::string s = kGoogleScript;
  s.replace(s.find("%FAULTS%"), 8, faults);
  return s;
}

class GoogleWire : public CalendarWire {
 protected:
  void SetUp() override {
    CalendarWire::SetUp();
    ws_->RegisterGoogleAPISink(&google_);
  }
  void UseFake(const calfake& fake) {
    ws_->SetGoogleBaseAddress("https://localhost:" + std::to_string(fake.port()));
  }
  bool PumpUntilGoogle(size_t n) {
    return tqn::test::wait_until([&] {
      loop_->RunOnce(10);
      return google_.results.size() >= n;
    }, kBound);
  }
  GoogleSink google_;
};

TEST_F(GoogleWire, CalendarListPagesEventsAndChangesRoundTrip) {
  calfake fake(GoogleScript(R"({"events.list": ["401"]})"), websvc_test::certs().server);
  UseFake(fake);
  const Jvt::CStringW token = W(kToken), cal = W("room-res@resource.test");
  ASSERT_NE(ws_->GA_GetCalendarList(token, {}), 0);
  ASSERT_NE(ws_->GA_GetCalendarList(token, W("1")), 0);
  ASSERT_NE(ws_->GA_ListCalendarEvents(token, cal), 0);  // the scripted 401
  ASSERT_NE(ws_->GA_ListCalendarEvents(token, cal), 0);
  ASSERT_TRUE(PumpUntilGoogle(4));
  EXPECT_EQ(google_.results[0], "list:0:room-res@resource.test:1");
  EXPECT_EQ(google_.results[1], "list:0:me@example.test*:");
  EXPECT_EQ(google_.results[2], "events:5018:");
  EXPECT_EQ(google_.results[3], "events:0:e2,e1") << "the service's order";
  ASSERT_EQ(google_.events.size(), 2u);
  EXPECT_EQ(U8(google_.events[0].confId), "abc-defg-hij");
  EXPECT_EQ(U8(google_.events[0].confProviderName), "Other Meet");
  EXPECT_EQ(U8(google_.events[0].confPhoneEntry), "tel:+1-555-0100");
  EXPECT_EQ(U8(google_.events[0].organizerEmail), "boss@example.test");
  EXPECT_EQ(U8(google_.events[0].start), "2026-12-15T11:00:00Z");
  EXPECT_EQ(google_.events[1].isAllDayEvent, 1);
  EXPECT_EQ(U8(google_.events[1].checkInStatus), "1");

  KV_webservice::GoogleCalendarEventData ev;
  ev.summary = W("Instant Meeting");
  ev.description = W("secret agenda");
  ev.start = W("2026-12-15T09:00:00Z");
  ev.end = W("2026-12-15T09:30:00Z");
  ASSERT_NE(ws_->GC_Events_Insert(token, cal, ev, {W("guest@example.test")}), 0);
  ASSERT_NE(ws_->GC_Events_Patch(token, cal, W("g-new-1"), W("ORVA_CheckInStatus"), W("1")), 0);
  KV_webservice::GoogleCalendarEventData a, b;
  a.id = W("e1");
  a.checkInStatus = W("0");
  b.id = W("e2");
  b.checkInStatus = W("2");
  ASSERT_NE(ws_->GC_Events_Batch(token, cal, {a, b}), 0);
  ASSERT_NE(ws_->GC_Events_Delete(token, cal, W("unknown")), 0);
  ASSERT_NE(ws_->GC_Events_Delete(token, cal, W("g-new-1")), 0);
  ASSERT_NE(ws_->GA_ListCalendarEvents(token, cal), 0);
  ASSERT_TRUE(PumpUntilGoogle(10));
  EXPECT_EQ(google_.results[4], "insert:0:g-new-1:0");
  EXPECT_EQ(google_.results[5], "patch:0:g-new-1:1");
  EXPECT_EQ(google_.results[6], "batch:0");
  EXPECT_EQ(google_.results[7], "delete:" + std::to_string(outside::websvc::kWireServiceError));
  EXPECT_EQ(google_.results[8], "delete:0");
  EXPECT_EQ(google_.results[9], "events:0:e2,e1");
  ASSERT_EQ(google_.events.size(), 2u);
  EXPECT_EQ(U8(google_.events[0].checkInStatus), "2");
  EXPECT_EQ(U8(google_.events[1].checkInStatus), "0");

  for (const auto& r : fake.Requests()) {
    EXPECT_EQ(r["auth"].asString(), "Bearer") << r["path"].asString();
    EXPECT_TRUE(r["auth_ok"].asBool());
  }
  for (const auto& c : ws_->script().Calls()) {
    EXPECT_EQ(c.args.find(kToken), std::string::npos) << c.op;
    EXPECT_EQ(c.args.find("secret agenda"), std::string::npos) << c.op;
  }
  EXPECT_EQ(tqn::test::memory_log().find(kToken), std::string::npos);
}

TEST_F(GoogleWire, WrongCertificateAuthorityGetsNoToken) {
  calfake fake(GoogleScript(), websvc_test::certs().untrusted);
  UseFake(fake);
  ASSERT_NE(ws_->GA_GetCalendarList(W(kToken), {}), 0);
  ASSERT_TRUE(PumpUntilGoogle(1));
  EXPECT_EQ(google_.results[0], "list:" + std::to_string(outside::websvc::kWireNoAnswer) + "::");
  EXPECT_TRUE(fake.Requests().empty());
}

TEST_F(GoogleWire, NonHttpsBaseAddressSendsNothing) {
  ws_->SetGoogleBaseAddress("http://localhost:1");
  EXPECT_EQ(ws_->GA_GetCalendarList(W(kToken), {}), 0);
}

}  // namespace
