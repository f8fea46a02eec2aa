// The meeting manager over the web-service stand-in: its requests and the ids it keeps, the
// calendar plug-in's commands with their replies reaching a real window of the plug-in's class
// (a window peer), the routing of the web results to the plug-in or the user interface, and the
// calendar files read back by two iCalendar parsers (libical and Python's icalendar).
#include <gtest/gtest.h>
#include <json/json.h>
#include <libical/ical.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/calendar/CalendarHelpersTesting.h"
#include "kestrinptappmodule/calendar/CalendarNeighbours.h"
#include "kestrinptappmodule/calendar/IcsFile.h"
#include "kestrinptappmodule/calendar/QMPTMeetingMgr.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/meeting_store.h"
#include "outside/websvc/kv_webservice.h"
#include "platform/clock/clock.h"
#include "platform/registry/registry.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/shell.h"
#include "tools/testing/hex.h"
#include "tools/testing/win_peer.h"
#include "util/json/json_parse.h"

namespace ptapp_test {
namespace {

using Item = KV_webservice::IMeetingItem;
using Result = KV_webservice::MeetingWebResult;

// 2019-05-01T10:00:00Z.
constexpr int64_t kTen = 1556704800;
// PluginScript opens its peer window under this class name. Replies sent with an empty window
// argument are expected to arrive there, so the name has to agree with the one the sender looks
// up.
constexpr char kPluginClass[] = "OrvaOutLookPlugin_HostWindow";
// Command writes and Setting reads under this key in the section "OrvaChat". The spelling is part
// of the key: the manager must use the same text, or it would find no command to handle.
constexpr wchar_t kCommandKey[] = L"com.orva.client.schdulePara";

using tqn::test::copydata_line;


// The user interface: meeting events as "code:result", pairing results as "pair:result:active".
class EventSink final : public RecordingSink {
 public:
  // The pointer argument is dropped. Tests compare the whole vector, so both the order and the
  // number of events count, and a test that checks a second step clears the vector first.
  void OnAppEventRecord(int code, int value, const void*) override {
    events.push_back(std::to_string(code) + ":" + std::to_string(value));
  }
  void OnPairingCodeResult(int, int, int result, int active) override {
    events.push_back("pair:" + std::to_string(result) + ":" + std::to_string(active));
  }
  std::vector<std::string> events;
};

// The application object with the real plug-in sender; the replies are also recorded, and the
// meeting-detail request (the room side's) gives an id.
class WebApp final : public TestApp {
 public:
  using TestApp::TestApp;
  // The reply is recorded before it is passed on, so the routing tests can check it in replies
  // with no plug-in window open, while PluginScript reads the same reply from its window.
  int SendActionToCalendarPlugin(int32_t action, const Jvt::CStringW& text,
                                 const Jvt::CStringW& window) override {
    replies.push_back(std::to_string(action) + "|" + W(text));
    return CKVPTApp::SendActionToCalendarPlugin(action, text, window);
  }
  // The id is built from the key, so a test can tell where a stored id came from: key 98765 gives
  // "detail-98765", which PluginScript later finds as the manager's plug-in request id. A null
  // requestId is allowed and skipped.
  int GetMeetingDetail(const Jvt::CStringW& key, int32_t flag, Jvt::CStringW* requestId,
                       const Jvt::CStringW& source, const Jvt::CStringW& extra) override {
    details.push_back(W(key) + "|" + std::to_string(flag) + "|" + W(source) + "|" + W(extra));
    if (requestId != nullptr) *requestId = L"detail-" + key;
    return 1;
  }
  // Records the page in place of opening a browser. The kind goes in front, so opening the address
  // X with kind 5 is kept as "5|X".
  int NavWebWithDefaultBrowser(int kind, const Jvt::CStringW& address) override {
    opened.push_back(std::to_string(kind) + "|" + W(address));
    return 0;
  }
  std::vector<std::string> replies, details, opened;
};

// Puts a real meeting manager between a scripted web service and a recording user interface. Tests
// drive it from both ends: they call a request and read what Calls returns, or they call a static
// Handle function as the web service would and read sink_.events and app_->replies.
class MeetingWebTest : public PTAppTest {
 protected:
  void SetUp() override {
    PTAppTest::SetUp();
    // The wall-clock argument is in microseconds, hence the factor 1000000. Times expected later,
    // such as DTSTAMP 10:00:00 or the last list time kTen + 60, rest on this start value.
    clock_ = std::make_unique<plat::clock::fake_clock>(1000, kTen * 1000000LL);
    app_ = std::make_unique<WebApp>(&factory_);
    app_->m_KVWebService = ws_.get();
    app_->m_pKVPTAppSink = &sink_;
    mgr_ = app_->m_meetingMgr;
    ASSERT_NE(mgr_, nullptr);
    SaveActiveAccount(100, L"Room", L"room@example.test");
    // Calls made while the fixture was being set up are dropped, so that checks on the number of
    // calls or on the first one see the test's own requests.
    ws_->script().ClearCalls();
  }
  void TearDown() override {
    // The order matters: mgr_ is a plain pointer taken from app_, so the list is cleared while the
    // application still exists. The sink and the web service are then detached, so the
    // application's destructor finds null there, and the fake clock stays until the application is
    // gone.
    mgr_->ClearList();
    app_->m_pKVPTAppSink = nullptr;
    app_->m_KVWebService = nullptr;
    app_.reset();
    clock_.reset();
    PTAppTest::TearDown();
  }

  // Makes a 30-minute item that starts at kTen. The tests release an item they made just to pass
  // to a request; an item given to AddToList or put into a Result is left to the manager and must
  // not be released here.
  Item* NewItem(int64_t number, const wchar_t* topic = L"Weekly") {
    Item* item = ws_->GetMeeting()->CreateMeetingItem(nullptr, 0);
    item->SetMeetingNumber(number);
    item->SetTopic(topic);
    item->SetMeetingType(2);
    item->SetStartTime(kTen);
    item->SetDuration(30);
    return item;
  }
  // The arguments of the module's calls of one operation, in order.
  std::vector<std::string> Calls(const std::string& op) const {
    std::vector<std::string> out;
    for (const auto& c : ws_->script().Calls())
      if (c.op == op) out.push_back(c.args);
    return out;
  }
  // Matches a whole field: "number=5" does not match "number=55", and "tsp=" matches an empty
  // value alone. A bar is put in front of args but none behind, so a caller whose field may come
  // last appends "|" itself.
  static bool Has(const std::string& args, const std::string& field) {
    return ("|" + args).find("|" + field + "|") != std::string::npos;
  }
  // If nothing is stored, v stays empty. The tests read "" after a command as the sign that the
  // manager has taken the stored text away, so the same command cannot be handled twice.
  std::string Setting() const {
    Jvt::CStringW v;
    Jvt::GetOrvaAppPropData()->GetStringValue(kCommandKey, &v, L"OrvaChat");
    return W(v);
  }
  // The command as the intake stores it, then the host UI's call of slot 12.
  int32_t Command(const std::string& text) {
    // The temporary wide string lives until the end of this full expression, which keeps the
    // pointer from GetString valid for the whole SetStringValue call.
    Jvt::GetOrvaAppPropData()->SetStringValue(kCommandKey, Jvt::UTF8ToWide(text).GetString(),
                                              L"OrvaChat", 0);
    return static_cast<IKVPTMeetingHelper*>(mgr_)->HandleScheduleCmdFromOutLook();
  }

  std::unique_ptr<plat::clock::fake_clock> clock_;
  std::unique_ptr<WebApp> app_;
  EventSink sink_;
  // Not owned: it points at the application's manager and dangles once app_ has been reset.
  CQMPTMeetingMgr* mgr_ = nullptr;
};

// ---- requests ----

TEST_F(MeetingWebTest, RequestsKeepTheLatestIdOfTheirKind) {
  EXPECT_EQ(mgr_->GetMeetingInfo(11), 1);
  const Jvt::CStringW first = mgr_->requestId();
  EXPECT_EQ(mgr_->GetMeetingInfo(12), 1);
  EXPECT_FALSE(mgr_->requestId() == first);
  EXPECT_EQ(Calls("GetMeetingInfo"), (std::vector<std::string>{"11", "12"}));

  // The personal meeting's edit keeps its own id; the general one stays.
  const Jvt::CStringW general = mgr_->requestId();
  Item* personal = NewItem(900);
  personal->SetPersonalMeeting(1);
  EXPECT_EQ(mgr_->EditMeeting(personal, L"UTC", L"UTC"), 1);
  EXPECT_EQ(mgr_->requestId(), general);
  EXPECT_FALSE(mgr_->pmiRequestId().IsEmpty());
  personal->Release();

  // A refused request answers 0 and keeps the id it had.
  outside::websvc::Script::rule refused;
  refused.how = outside::websvc::Script::answer::refused;
  // The rule is set for one operation, so the status, PMI and meeting-object requests further down
  // are still answered normally.
  ws_->script().On("DeleteMeeting", refused);
  EXPECT_EQ(mgr_->DeleteMeeting(5), 0);
  EXPECT_EQ(mgr_->requestId(), general);

  EXPECT_EQ(mgr_->GetMeetingStatus(L"a", L"b"), 1);
  EXPECT_EQ(Calls("GetMeetingStatus"), std::vector<std::string>{"a|b"});
  EXPECT_EQ(mgr_->ModifyPMI(1, 2, 3, 4), 1);
  EXPECT_EQ(Calls("ModifyPMI"), std::vector<std::string>{"1|2|3|4"});
  // The meeting object's id is not kept.
  const Jvt::CStringW before = mgr_->requestId();
  // The id is read again just before this call, so the comparison does not depend on whether the
  // status and PMI requests above changed it.
  EXPECT_EQ(mgr_->RequestMeetingObject(77), 1);
  EXPECT_EQ(Calls("GetMeetingObject"), std::vector<std::string>{"77"});
  EXPECT_EQ(mgr_->requestId(), before);
}

TEST_F(MeetingWebTest, RecordingRequestsAndTheirFlags) {
  // A sync while one runs sends nothing and asks for another round.
  EXPECT_EQ(mgr_->SyncLocalRec2Web(), 1);
  EXPECT_EQ(mgr_->IsSyncingRecords(), 1);
  // The mark is put to 0 first, so the 1 found below can come only from the second sync call. That
  // call still answers 1 although no second request reaches the web service.
  mgr_->SetRecordSyncMark(0);
  EXPECT_EQ(mgr_->SyncLocalRec2Web(), 1);
  EXPECT_EQ(Calls("SyncLocalRec2Web").size(), 1u);
  EXPECT_EQ(mgr_->GetRecordSyncMark(), 1);
  CQMPTMeetingMgr::HandleSyncLocalRec2Web(mgr_, nullptr, 0);
  EXPECT_EQ(mgr_->IsSyncingRecords(), 0);

  // The cloud recordings are asked for only with the account's cloud-recording option.
  EXPECT_EQ(mgr_->ListCMR(), 0);
  EXPECT_TRUE(Calls("ListCMR").empty());
  // 0x10000000 is bit 28 of the first option word. Before it is set, ListCMR answers 0 and sends
  // nothing; with it the request goes out and the listing flag stays up until the result handler
  // runs.
  SetAccountOptionWords(app_->m_accountMgr, 0x10000000ULL, 0);
  EXPECT_EQ(mgr_->ListCMR(), 1);
  EXPECT_EQ(mgr_->IsListingCMR(), 1);
  Jvt::IQMMeetingHistoryData* store = Jvt::GetMeetingHistoryData();
  ASSERT_NE(store, nullptr);
  // The null in the middle checks that the handler passes over a missing entry. The first item
  // must still be found by its record id afterwards.
  std::vector<Jvt::MeetingHistoryItem*> list = {store->CreateItem(), nullptr, store->CreateItem()};
  CQMPTMeetingMgr::HandleListCMR(&list, mgr_, 0);
  EXPECT_EQ(mgr_->IsListingCMR(), 0);
  EXPECT_EQ(sink_.events, std::vector<std::string>{"5:0"});
  EXPECT_NE(mgr_->GetRecordingById(list[0]->GetRecordId()), nullptr);
  mgr_->ClearRecordings();
}

TEST_F(MeetingWebTest, ScheduleAppliesTheAccountsAudioRules) {
  app_->m_accountMgr->SetOtherTeleConfInfo(L"Dial 555");
  struct Row {
    const wchar_t* text;
    const char* sent;
  } rows[] = {{L"Dial 555", "thirdPartyAudioInfo="}, {L"Dial 777", "thirdPartyAudioInfo=Dial 777"}};
  // Item text equal to the account's own text is sent as empty: "Dial 555" gives
  // "thirdPartyAudioInfo=", while "Dial 777" differs from the account's text and goes out
  // unchanged.
  for (const Row& r : rows) {
    ws_->script().ClearCalls();
    Item* item = NewItem(0);
    item->SetThirdPartyAudio(1);
    item->SetThirdPartyAudioInfo(r.text);
    item->SetShareOnly(1);
    Jvt::CStringW id;
    EXPECT_EQ(mgr_->ScheduleMeeting(item, L"Europe/Berlin", L"someone", L"W. Europe", &id), 1);
    EXPECT_EQ(id, mgr_->requestId());
    const std::vector<std::string> calls = Calls("ScheduleMeeting");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(Has(calls[0], r.sent)) << calls[0];
    // Third-party audio sends both other audio kinds as off, although the item never set them, and
    // it overrides the share-only flag that was set to 1 above.
    for (const char* f : {"computerAudioOff=1", "telephoneAudioOff=1", "shareOnly=0",
                          "scheduleFor=someone", "tz=Europe/Berlin"}) {
      EXPECT_TRUE(Has(calls[0] + "|", f)) << f << " in " << calls[0];
    }
    item->Release();
  }
}

// Telephone audio off and computer audio on for an account without telephone audio, unless
// its option bit 25 keeps the item's choice.
TEST_F(MeetingWebTest, AccountWithoutTelephoneAudio) {
  AmendAccountProfile(app_->m_accountMgr, [](KV_webservice::ProfileAmendment* a) {
    a->disablePSTN.Set(1);
  });
  ASSERT_EQ(app_->m_accountMgr->IsPSTNDisabled(), 1);
  struct Row {
    uint64_t userOption;
    const char* computer;
    const char* telephone;
  } rows[] = {{0, "computerAudioOff=0", "telephoneAudioOff=1"},
              {uint64_t{1} << 25, "computerAudioOff=1", "telephoneAudioOff=0"}};
  for (const Row& r : rows) {
    SetAccountOptionWords(app_->m_accountMgr, r.userOption, 0);
    ws_->script().ClearCalls();
    Item* item = NewItem(0);
    // The item asks for the reverse of what the account rule gives, so a rewrite shows up in both
    // fields. With option 0, computer and telephone "off" change from 1 and 0 to 0 and 1; with bit
    // 25 they are sent as 1 and 0.
    item->SetComputerAudioOff(1);
    item->SetTelephoneAudioOff(0);
    EXPECT_EQ(mgr_->EditMeeting(item, L"UTC", L"UTC"), 1);
    const std::string sent = Calls("EditMeeting").at(0);
    EXPECT_TRUE(Has(sent, r.computer) && Has(sent, r.telephone)) << sent;
    item->Release();
  }
}

TEST_F(MeetingWebTest, EditSendsTheOriginalNumberAndSwitchesOffAPersonalIdWithoutOne) {
  Item* item = NewItem(900);
  item->SetUsePMI(1);
  item->SetOriginalMeetingNumber(4711);
  // The item's own number is 900, yet the request carries the original number 4711. Because there
  // is an original number, the personal-id flag is still set on the item after the call.
  EXPECT_EQ(mgr_->EditMeeting(item, L"UTC", L"UTC"), 1);
  EXPECT_TRUE(Has(Calls("EditMeeting").at(0), "number=4711"));
  EXPECT_EQ(item->IsUsePMI(), 1);
  Item* bare = NewItem(901);
  bare->SetUsePMI(1);
  EXPECT_EQ(mgr_->EditMeeting(bare, L"UTC", L"UTC"), 1);
  EXPECT_TRUE(Has(Calls("EditMeeting").at(1), "usePMI=1"));  // sent as it was
  // The flag is cleared on the caller's item after the request has taken its data, so from here on
  // the item no longer shows what was sent.
  EXPECT_EQ(bare->IsUsePMI(), 0);
  item->Release();
  bare->Release();
}

TEST_F(MeetingWebTest, WebPagesAndTheSignInQuery) {
  ws_->SetWebDomain(L"https://web.example.test");
  outside::websvc::Script::rule query;
  query.how = outside::websvc::Script::answer::value;
  query.text = "zak=SECRET-Q";
  ws_->script().On("GetSignInQuery", query);
  tqn::test::log_capture cap;
  Jvt::CStringW url;
  EXPECT_EQ(mgr_->GetEditWebinarURL(&url, 123456789), 1);
  // The address has no query yet, so the sign-in query is joined with "?". The log line checked
  // below stops right after that "?", which keeps the query's value out of the log.
  EXPECT_EQ(W(url), "https://web.example.test/webinar/123456789/edit?zak=SECRET-Q");
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::GetEditWebinarURL] URLhttps://web.example.test/webinar/"
                              "123456789/edit?"),
            1u);
  EXPECT_EQ(tqn::test::count_in_log("SECRET-Q"), 0);
  Jvt::CStringW page = L"https://web.example.test/profile?x=1";
  EXPECT_EQ(mgr_->AppendWebSignInQuery(&page), 1);
  // This address already has "?x=1", so the query is joined with "&" here. A second "?" would make
  // the sign-in data part of the value of x.
  EXPECT_EQ(W(page), "https://web.example.test/profile?x=1&zak=SECRET-Q");
  EXPECT_EQ(mgr_->OpenEditWebinarPage(5), 1);
  EXPECT_EQ(app_->opened,
            std::vector<std::string>{"5|https://web.example.test/webinar/5/edit?zak=SECRET-Q"});

  Item* item = NewItem(1);
  EXPECT_EQ(mgr_->AddToGoogleCalendar(item), 0);  // no address from the module
  item->SetGoogleCalendarURL(L"https://calendar.example.test/add");
  EXPECT_EQ(mgr_->AddToGoogleCalendar(item), 1);
  EXPECT_EQ(app_->opened.back(), "5|https://calendar.example.test/add");
  item->Release();

  // With the web service detached, the calls that need it must answer 0, or null for a new item,
  // before they use the pointer. ws_ still owns the object, so nothing is freed by this line.
  app_->m_KVWebService = nullptr;
  EXPECT_EQ(mgr_->GetEditWebinarURL(&url, 1), 0);
  EXPECT_EQ(mgr_->AppendWebSignInQuery(&page), 0);
  EXPECT_EQ(mgr_->CreateMeetingItem(nullptr, 0), nullptr);
}

// The list asks from the start of the local day, also one minute before midnight.
TEST_F(MeetingWebTest, ListingStartsAtLocalMidnight) {
  struct Row {
    const char* tz;
    int64_t at;     // 2019-05-01 23:59:00 local
    int64_t from;   // 2019-05-01 00:00:00 local
  } rows[] = {{"UTC", 1556755140, 1556668800}, {"America/New_York", 1556769540, 1556683200}};
  // In both rows the two times are 86340 seconds apart, which is 23 hours and 59 minutes. New
  // York's midnight is 14400 seconds after the UTC one, so a list that started at UTC midnight
  // would fail the second row.
  for (const Row& r : rows) {
    tqn::test::env_pin zone("TZ", r.tz);
    // Changing TZ in the environment is not enough: tzset makes the C library read it again, and
    // localtime_r is not required to do so by itself.
    tzset();
    clock_->set_real_time_us(r.at * 1000000LL);
    ws_->script().ClearCalls();
    EXPECT_EQ(mgr_->ListMeetingUpcoming(0), 1);
    EXPECT_EQ(Calls("ListMeetingUpcoming"),
              std::vector<std::string>{"from=" + std::to_string(r.from) + "|to=-1|option=2"})
        << r.tz;
    EXPECT_EQ(mgr_->IsListingMeetings(), 1);
    EXPECT_EQ(mgr_->listOption(), 0);
    // The old zone is restored by hand, before tzset, so the C library picks it up. Left to the
    // destructor, the restore would come after tzset, and the library could keep the row's zone.
    zone.restore();
    tzset();
  }
}

// ---- the plug-in's commands, replies through a real window of the plug-in's class ----

TEST_F(MeetingWebTest, PluginScript) {
  tqn::test::win_peer plugin(WINPEER, {"--class", kPluginClass});
  ASSERT_EQ(plugin.windows().size(), 1u);
  const auto reply = [&]() { return plugin.next("copydata"); };
  const auto expect = [&](uint32_t action, const std::string& text) {
    return copydata_line(plugin.window(), action, text);
  };
  // A reply that must not come: the next one seen is a marker sent after it.
  const auto nothing_then_marker = [&]() {
    // The qualified call goes past WebApp's override, so the marker is not added to app_->replies.
    // If the command before it did send a reply, reply() returns that one first, the comparison
    // fails and the result is false.
    app_->CKVPTApp::SendActionToCalendarPlugin(99, L"marker", Jvt::CStringW());
    return reply() == expect(99, "marker");
  };

  EXPECT_EQ(Command("5"), 1);
  EXPECT_EQ(reply(), expect(5, "1; version"));
  EXPECT_EQ(Setting(), "");
  EXPECT_EQ(Command("7"), 0);
  // The reply is compared byte for byte, spelling and blank included, so a change to the manager's
  // wording has to be made here too.
  EXPECT_EQ(reply(), expect(7, "0; Invaid Parameters"));
  EXPECT_EQ(Command("7;x"), 1);
  EXPECT_TRUE(nothing_then_marker());
  EXPECT_EQ(Setting(), "");

  // Legacy schedule: recurring, 60 minutes, no password, the default topic (and its mark).
  uint8_t mark = 0;
  PsoFeatureSwitch(21, 1, &mark);
  ws_->script().ClearCalls();
  tqn::test::log_capture cap;
  // The fields after the action 1 are: number 0, recurring 1 (sent as type 3), the start, 60
  // minutes, the time zone, an empty password (hasPassword=0), five flags and an empty topic, for
  // which "[New Orva Meeting]" is sent.
  EXPECT_EQ(Command("1;0;1;1556704800;60;America/New_York;;1;1;1;1;1;"), 1);
  std::vector<std::string> sent = Calls("ScheduleMeeting");
  ASSERT_EQ(sent.size(), 1u);
  for (const char* f : {"number=0", "type=3", "start=1556704800", "duration=60", "hasPassword=0",
                        "topic=[New Orva Meeting]", "jbh=1", "hostVideoOff=0",
                        "tz=America/New_York"}) {
    EXPECT_TRUE(Has(sent[0] + "|", f)) << f << " in " << sent[0];
  }
  // The same switch is called before and after the command, but only the second call's mark is
  // checked. It must be 1 because the command left the topic empty and the default one was used.
  PsoFeatureSwitch(21, 1, &mark);
  EXPECT_EQ(mark, 1);
  EXPECT_EQ(Setting(), "");
  EXPECT_FALSE(mgr_->pluginRequestId().IsEmpty());

  // The current form: the audio option (the TSP option null), the appointment's id, the source;
  // the password reaches the module but not the log.
  ws_->script().ClearCalls();
  EXPECT_EQ(Command("1;;;;;;;;;;;;;{\"apptInfo\":{\"recurrence\":false,\"startTime\":\"1556704800\","
                    "\"duration\":\"45\",\"timezone\":\"UTC\",\"subject\":\"Plan\","
                    "\"olApptUUID\":\"U-77\",\"qmSrc\":\"ibmNotes\"},\"setting\":{"
                    "\"meetingPassword\":\"PW-SECRET-9\",\"tspAudioOption\":null,"
                    "\"audioOption\":3,\"thirdPartyAudio\":\"Dial 555\","
                    "\"alternateHosts\":[\"a@example.test\",\"b@example.test\"],"
                    "\"trackingFields\":[{\"id\":\"t\",\"trackingField\":\"Cost\","
                    "\"trackingValue\":\"42\",\"required\":true}]}}"),
            1);
  sent = Calls("ScheduleMeeting");
  ASSERT_EQ(sent.size(), 1u);
  for (const char* f : {"topic=Plan", "type=2", "duration=45", "hasPassword=1",
                        "password=<11 bytes>", "computerAudioOff=1", "telephoneAudioOff=1",
                        "thirdPartyAudio=1", "thirdPartyAudioInfo=Dial 555", "tsp=",
                        "source=NotesPlugin", "alternateHosts=2", "hasAlternateHosts=1",
                        "trackingFields=1", "ext={\"olApptUUID\":\"U-77\"}", "tz=UTC"}) {
    EXPECT_TRUE(Has(sent[0] + "|", f)) << f << " in " << sent[0];
  }
  EXPECT_EQ(tqn::test::count_in_log("PW-SECRET-9"), 0);
  EXPECT_GE(cap.count("INFO", "\"meetingPassword\":\"<redacted>\""), 1u);
  // The legacy password field and a join link's "pwd=" value are not logged with the command.
  EXPECT_EQ(Command("1;0;0;1556704800;30;UTC;LEGACY-PW-1;0;0;0;0;0;See "
                    "https://example.test/j/1?pwd=LINK-PW-2&x=1"),
            1);
  const std::string all = tqn::test::memory_log();
  size_t lines = 0;
  // Goes through every log line of the command intake, from the earlier commands too: none may
  // contain either secret. The search restarts one character behind the last hit, so it moves on
  // each time.
  for (size_t at = all.find("HandleScheduleCmdFromOutLook] parameters "); at != std::string::npos;
       at = all.find("HandleScheduleCmdFromOutLook] parameters ", at + 1)) {
    // On a last line without a line end, find gives npos; npos - at is still a huge count, and
    // substr cuts it to what is left of the text.
    const std::string line = all.substr(at, all.find('\n', at) - at);
    EXPECT_EQ(line.find("LEGACY-PW-1"), std::string::npos) << line;
    EXPECT_EQ(line.find("LINK-PW-2"), std::string::npos) << line;
    // Both redactions have to be in the same line, which picks out the command just sent. The
    // final count of 1 shows that it was logged, and logged once.
    if (line.find("UTC;<redacted>;0") != std::string::npos &&
        line.find("pwd=<redacted>&x=1") != std::string::npos) {
      ++lines;
    }
  }
  EXPECT_EQ(lines, 1u);

  // "meetingKey" of a listed meeting edits a copy of it: the listed item stays as it is.
  Item* listed = NewItem(123456789, L"Listed");
  KV_webservice::MeetingJoinInfo join;
  join.joinUrl = L"https://example.test/j/123456789";
  listed->SetJoinInfo(join);
  // From here the list holds the item. The plain pointer is used again for the topic check and the
  // encoding, so it must not be used after the delete result below has taken the meeting off the
  // list.
  mgr_->AddToList(listed);
  ws_->script().ClearCalls();
  EXPECT_EQ(Command("2;;;;;;;;;;;;;{\"meetingKey\":\"123456789\",\"apptInfo\":{\"subject\":\"New\"}}"),
            1);
  sent = Calls("EditMeeting");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(Has(sent[0], "number=123456789") && Has(sent[0], "topic=New")) << sent[0];
  EXPECT_EQ(W(listed->GetTopic()), "Listed");
  EXPECT_TRUE(Calls("ScheduleMeeting").empty());

  // A payload that is no JSON goes to the module's decoder: an encoded item is scheduled as it
  // is, anything else schedules nothing.
  Jvt::CStringW encoded;
  mgr_->GetMeetingItemText(listed, &encoded);
  // Cleared after the item has been encoded, so the counts below cover the command alone. The
  // action is 2, so the decoded item goes out as an edit and keeps the topic "Listed".
  ws_->script().ClearCalls();
  EXPECT_EQ(Command("2;;;;;;;;;;;;;" + W(encoded)), 1);
  EXPECT_EQ(Calls("DecodeMeetingItemText").size(), 1u);
  ASSERT_EQ(Calls("EditMeeting").size(), 1u);
  EXPECT_TRUE(Has(Calls("EditMeeting")[0], "topic=Listed"));
  ws_->script().ClearCalls();
  EXPECT_EQ(Command("1;;;;;;;;;;;;;not json at all"), 0);
  EXPECT_EQ(Calls("DecodeMeetingItemText").size(), 1u);
  EXPECT_TRUE(Calls("ScheduleMeeting").empty() && Calls("EditMeeting").empty());

  // A web error of the plug-in's schedule: the error and the module's text.
  EXPECT_EQ(Command("1;0;0;1556704800;30;UTC;;0;0;0;0;0;Topic"), 1);
  Result error;
  error.kind = 1;
  error.errorText = L"Bad time";
  // The handler is given the id the manager holds for the plug-in's latest request; with another
  // id the result would go to the user interface. The Result is on the stack and has to last for
  // this call only.
  CQMPTMeetingMgr::HandleScheduleMeeting(mgr_->pluginRequestId(), &error, mgr_, 3001);
  // This is the first reply read since the marker, so the schedule and edit commands in between,
  // including the one with an unreadable payload, sent nothing when they were taken. A schedule is
  // answered when its web result arrives.
  EXPECT_EQ(reply(), expect(1, "0;Error 3001;Bad time"));

  // Delete answers the number text once the result is there.
  ws_->script().ClearCalls();
  EXPECT_EQ(Command("3;123456789;msOutlook"), 1);
  EXPECT_EQ(Calls("DeleteMeetingFromPlugin"), std::vector<std::string>{"123456789|OutlookPlugin"});
  // Code 0 also takes meeting 123456789 off the manager's list, which is why the count drops to 0.
  // The reply repeats the number without a status in front.
  CQMPTMeetingMgr::HandleDeleteMeeting(mgr_->pluginRequestId(), mgr_, 0, 123456789);
  EXPECT_EQ(reply(), expect(3, "123456789"));
  EXPECT_EQ(mgr_->GetMeetingCount(), 0);
  EXPECT_EQ(Command("3;;msOutlook"), 0);
  EXPECT_EQ(reply(), expect(3, "0; Invaid Parameters"));

  // Details: no personal meeting number; a number goes to the room side's request.
  EXPECT_EQ(Command("4;pmi;msOutlook"), 0);
  EXPECT_EQ(reply(), expect(4, "0; Invaid Parameters"));
  // The number, the source and the fifth field reach the request, and the fourth is dropped:
  // "98765", "ibmNotes" and "extra" arrive as "98765|0|NotesPlugin|extra".
  EXPECT_EQ(Command("4;98765;ibmNotes;ignored;extra"), 1);
  EXPECT_EQ(app_->details, std::vector<std::string>{"98765|0|NotesPlugin|extra"});
  EXPECT_EQ(W(mgr_->pluginRequestId()), "detail-98765");

  // The meeting of a mail-client appointment.
  EXPECT_EQ(Command("10;"), 0);
  EXPECT_EQ(reply(), expect(10, "0; Invaid Parameters"));
  Item* appt = NewItem(5550001, L"Appointment");
  mgr_->SetExtInfoValue(appt, "olApptUUID", "U-1");
  mgr_->AddToList(appt);
  EXPECT_EQ(Command("10;U-1"), 1);
  const std::string composed = reply();
  // Only parts of this reply are compared: the window and the action 10 at the front, then the
  // number and "0;" as hex inside the data. The text that follows them is left open.
  EXPECT_EQ(composed.rfind("copydata " + std::to_string(plugin.window()) + " 0 10 ", 0), 0u)
      << composed;
  EXPECT_NE(composed.find(tqn::test::to_hex("5550001;0;")), std::string::npos);
  // The data is printed as hex, so "00" at the end is the closing zero byte that is sent along
  // with the text.
  EXPECT_EQ(composed.substr(composed.size() - 2), "00");
  EXPECT_EQ(Command("10;unknown"), 0);
  EXPECT_EQ(reply(), expect(10, "0; Invaid Parameters"));
  EXPECT_EQ(Setting(), "");
}

// Members of another type than expected read as absent; a payload nested too deep is no JSON.
TEST_F(MeetingWebTest, MalformedPayloadsScheduleNothingOrReadAsAbsent) {
  // The JSON itself is valid, so the command is still taken and answers 1. With each member read
  // as absent, the number is 0 and the topic is the default one.
  EXPECT_EQ(Command("1;;;;;;;;;;;;;{\"apptInfo\":\"x\",\"setting\":[1],\"meetingKey\":{},"
                    "\"originalMeetingNumber\":[],\"proto\":7}"),
            1);
  ASSERT_EQ(Calls("ScheduleMeeting").size(), 1u);
  EXPECT_TRUE(Has(Calls("ScheduleMeeting")[0], "number=0") &&
              Has(Calls("ScheduleMeeting")[0], "topic=[New Orva Meeting]"));
  ws_->script().ClearCalls();
  // Since the reader refuses this depth, the text takes the same way as any payload that is no
  // JSON: it goes to the decoder once, which makes no item of it, and the command answers 0.
  EXPECT_EQ(Command("1;;;;;;;;;;;;;" + std::string(200, '[') + std::string(200, ']')), 0);
  EXPECT_EQ(Calls("DecodeMeetingItemText").size(), 1u);
  EXPECT_TRUE(Calls("ScheduleMeeting").empty());
  EXPECT_EQ(Command("1;;;;;;;;;;;;;"), 0);  // an empty payload
  EXPECT_EQ(Setting(), "");
}

// ---- routing of the web results ----

TEST_F(MeetingWebTest, ResultsReachThePluginOrTheUserInterfaceNeverBoth) {
  EXPECT_EQ(Command("1;0;0;1556704800;30;UTC;;0;0;0;0;0;Topic"), 1);
  const Jvt::CStringW plugin = mgr_->pluginRequestId();
  Item* item = NewItem(111);
  KV_webservice::MeetingJoinInfo join;
  join.joinUrl = L"https://example.test/j/111";
  item->SetJoinInfo(join);
  Result r;
  r.item = item;
  // The id matches the plug-in's request, so the reply carries the number and the join link, and
  // event 0 is not raised. Event 4 still comes, because the new meeting also goes into the list
  // that the user interface shows.
  CQMPTMeetingMgr::HandleScheduleMeeting(plugin, &r, mgr_, 0);
  EXPECT_EQ(app_->replies, std::vector<std::string>{"1|111;https://example.test/j/111"});
  EXPECT_EQ(sink_.events, std::vector<std::string>{"4:0"});
  EXPECT_EQ(mgr_->GetMeetingCount(), 1);

  app_->replies.clear();
  sink_.events.clear();
  Result r2;
  r2.item = NewItem(222);
  // An id the manager did not store for the plug-in sends the result to the user interface: event
  // 0 for the schedule first, then event 4. No reply is made.
  CQMPTMeetingMgr::HandleScheduleMeeting(L"another", &r2, mgr_, 0);
  EXPECT_TRUE(app_->replies.empty());
  EXPECT_EQ(sink_.events, (std::vector<std::string>{"0:0", "4:0"}));

  // Deletes and a meeting object of another id: the user interface, or nothing.
  sink_.events.clear();
  // The delete failed with 1001, so meeting 222 stays and the list still has two entries. The user
  // interface gets the code in event 3, with no event 4 after it.
  CQMPTMeetingMgr::HandleDeleteMeeting(L"another", mgr_, 1001, 222);
  EXPECT_EQ(sink_.events, std::vector<std::string>{"3:1001"});
  EXPECT_EQ(mgr_->GetMeetingCount(), 2);
  CQMPTMeetingMgr::HandleGetMeetingObject(mgr_, NewItem(1), L"another", 0);
  EXPECT_TRUE(app_->replies.empty());
  // With the plug-in's id a failure is answered in the error form of action 4. No text from the
  // web module comes with this result, so the reply ends after the code.
  CQMPTMeetingMgr::HandleGetMeetingObject(mgr_, nullptr, plugin, 3002);
  EXPECT_EQ(app_->replies, std::vector<std::string>{"4|0;Error 3002"});
}

TEST_F(MeetingWebTest, EditResults) {
  // Success without an item is 5003.
  CQMPTMeetingMgr::HandleEditMeeting(mgr_, nullptr, L"ui", 0);
  EXPECT_EQ(sink_.events, std::vector<std::string>{"2:5003"});

  // Two edits of one meeting leave one entry, the newer one.
  sink_.events.clear();
  mgr_->AddToList(NewItem(333, L"Old"));
  Result a, b;
  a.item = NewItem(333, L"First");
  b.item = NewItem(333, L"Second");
  // The result's item takes the place of the listed entry with the same number, so "Old" gives way
  // to "First" and then to "Second", and the count stays 1. Each result raises event 2 and then
  // event 4.
  CQMPTMeetingMgr::HandleEditMeeting(mgr_, &a, L"ui", 0);
  CQMPTMeetingMgr::HandleEditMeeting(mgr_, &b, L"ui", 0);
  ASSERT_EQ(mgr_->GetMeetingCount(), 1);
  EXPECT_EQ(W(mgr_->GetMeetingAt(0)->GetTopic()), "Second");
  EXPECT_EQ(sink_.events, (std::vector<std::string>{"2:0", "4:0", "2:0", "4:0"}));

  // The plug-in's failed edit: the error form with the module's text.
  EXPECT_EQ(Command("2;333;0;1556704800;30;UTC;;0;0;0;0;0;T"), 1);
  Result error;
  error.kind = 1;
  error.errorText = L"No such meeting";
  CQMPTMeetingMgr::HandleEditMeeting(mgr_, &error, mgr_->pluginRequestId(), 3001);
  EXPECT_EQ(app_->replies.back(), "2|0;Error 3001;No such meeting");
}

TEST_F(MeetingWebTest, PersonalMeetingResults) {
  Item* personal = NewItem(900, L"My room");
  personal->SetPersonalMeeting(1);
  mgr_->AddToList(personal);
  // This item shares the number 900 with the personal meeting but is a meeting of its own, with
  // 7001 as its original number. It is there to show what happens to such items when the personal
  // number changes.
  Item* usesId = NewItem(900, L"Uses my id");
  usesId->SetUsePMI(1);
  usesId->SetOriginalMeetingNumber(7001);
  mgr_->AddToList(usesId);
  mgr_->RefreshList(std::vector<Item*>{}.data(), 0);  // keeps the list: no items given
  ASSERT_EQ(mgr_->GetMeetingCount(), 2);

  // An edit of the personal meeting (its own id): event 9.
  Item* edited = NewItem(900, L"My room");
  edited->SetPersonalMeeting(1);
  // The request has to go out first: it stores the personal-meeting id that HandleEditMeeting
  // compares below. Without that match the result would be told as an ordinary edit, event 2, in
  // place of event 9.
  EXPECT_EQ(mgr_->EditMeeting(edited, L"UTC", L"UTC"), 1);
  edited->Release();
  Result r;
  r.item = NewItem(900, L"My room, renamed");
  r.item->SetPersonalMeeting(1);
  CQMPTMeetingMgr::HandleEditMeeting(mgr_, &r, mgr_->pmiRequestId(), 0);
  EXPECT_EQ(sink_.events, (std::vector<std::string>{"9:0", "4:0"}));

  // A new personal meeting number: event 10, the items using the id follow it.
  sink_.events.clear();
  Result m;
  m.item = NewItem(950, L"My room");
  m.item->SetPersonalMeeting(1);
  CQMPTMeetingMgr::HandleModifyPMI(0, &m, mgr_, 1);
  EXPECT_EQ(sink_.events, (std::vector<std::string>{"10:0", "4:0"}));
  EXPECT_EQ(mgr_->pmiNumber(), 950);
  // The listed object itself is changed, so the pointer from above still serves. Number and id
  // text both move from 900 to 950, and after that no entry answers to 900.
  EXPECT_EQ(usesId->GetMeetingNumber(), 950);
  EXPECT_EQ(W(usesId->GetMeetingID()), "950");
  EXPECT_EQ(mgr_->GetMeetingByNumber(900), nullptr);

  sink_.events.clear();
  CQMPTMeetingMgr::HandleModifyPMI(0, nullptr, mgr_, 1);
  EXPECT_EQ(sink_.events, std::vector<std::string>{"10:5003"});
}

TEST_F(MeetingWebTest, ListResults) {
  std::vector<Item*> items = {NewItem(1), NewItem(2)};
  mgr_->ListMeetingUpcoming(0);
  CQMPTMeetingMgr::HandleListMeeting(items.data(), mgr_, 0, 2);
  EXPECT_EQ(mgr_->GetMeetingCount(), 2);
  // A request with 0 leaves the option at 0, as ListingStartsAtLocalMidnight checks, so this 1 is
  // set by the successful result and not by the call above.
  EXPECT_EQ(mgr_->listOption(), 1);

  // A failed list keeps the list, ends the listing, still matches the calendar and tells the
  // code.
  mgr_->ListMeetingUpcoming(1);
  sink_.events.clear();
  // Moves the clock on by 60 seconds, so the last list time of this failed result differs from the
  // one of the successful list at kTen.
  clock_->advance_us(60 * 1000000LL);
  tqn::test::log_capture cap;
  CQMPTMeetingMgr::HandleListMeeting(nullptr, mgr_, 1006, 0);
  EXPECT_EQ(mgr_->GetMeetingCount(), 2);
  EXPECT_EQ(mgr_->IsListingMeetings(), 0);
  EXPECT_EQ(sink_.events, std::vector<std::string>{"4:1006"});
  EXPECT_EQ(cap.count("INFO", "SyncupEventInfoToMeetingItem: no calendar events!"), 1u);
  EXPECT_EQ(mgr_->lastListTime(), kTen + 60);
}

TEST_F(MeetingWebTest, DetailResultsAndPairing) {
  Item* listed = NewItem(444, L"Listed");
  // The value is set on the listed item alone. When the refreshed item takes its place, the 7 has
  // to be carried over, or it would be lost with the old object.
  listed->SetKeptValue(7);
  mgr_->AddToList(listed);
  Result r;
  r.item = NewItem(444, L"Refreshed");
  CQMPTMeetingMgr::HandleGetMeetingInfo(L"ui", mgr_, 0, &r, 0);
  ASSERT_EQ(mgr_->GetMeetingCount(), 1);
  EXPECT_EQ(W(mgr_->GetMeetingAt(0)->GetTopic()), "Refreshed");
  EXPECT_EQ(mgr_->GetMeetingAt(0)->GetKeptValue(), 7);
  Result other;
  other.item = NewItem(445);
  // The last argument chooses the event: 0 gives 24, as in the calls before and after, and 1 gives
  // 25. The event comes even though meeting 445 is not listed.
  CQMPTMeetingMgr::HandleGetMeetingInfo(L"ui", mgr_, 0, &other, 1);  // not listed: freed
  EXPECT_EQ(mgr_->GetMeetingCount(), 1);
  CQMPTMeetingMgr::HandleGetMeetingInfo(L"ui", mgr_, 3001, nullptr, 0);
  EXPECT_EQ(sink_.events, (std::vector<std::string>{"24:0", "25:0", "24:3001"}));

  sink_.events.clear();
  SetPairingRequestIdsForTesting(mgr_, L"pair-listed", L"pair-active");
  CQMPTMeetingMgr::HandleParingCode(L"unknown", mgr_, 0);
  EXPECT_TRUE(sink_.events.empty());
  // The stored id that matches decides the last field: the first id gives 0 and the second gives
  // 1, so the result 3001 for "pair-active" is told as "pair:3001:1".
  CQMPTMeetingMgr::HandleParingCode(L"pair-listed", mgr_, 0);
  CQMPTMeetingMgr::HandleParingCode(L"pair-active", mgr_, 3001);
  EXPECT_EQ(sink_.events, (std::vector<std::string>{"pair:0:0", "pair:3001:1"}));
  // Without a stored id an empty id matches nothing.
  SetPairingRequestIdsForTesting(mgr_, L"", L"");
  CQMPTMeetingMgr::HandleParingCode(L"", mgr_, 0);
  EXPECT_EQ(sink_.events.size(), 2u);
}

TEST_F(MeetingWebTest, GoogleResultsGoOnToTheHelper) {
  SetCachedCalendarIdForTesting(mgr_->GetGoogleCalendarHelper(), L"room@resource.test");
  tqn::test::log_capture cap;
  app_->Sink_GC_Events_Insert(5019, nullptr);
  app_->Sink_GC_Events_Update(5019, nullptr);
  app_->Sink_GC_Events_Patch(5019, nullptr);
  app_->Sink_GC_Events_Delete(5019);
  // Patch and batch results write the same log line, so the batch gets 5018 while the others get
  // 5019. With one code for both, the line would be counted twice and the check for exactly one
  // would fail.
  app_->Sink_GC_Events_Batch(5018);
  for (const char* line : {"CQMPTMeetingMgr::HandleInsertGoogleCalendarEvent(), result = 5019",
                           "CQMPTMeetingMgr::HandleUpdateGoogleCalendarEvent(), result = 5019",
                           "CQMPTMeetingMgr::HandlePatchGoogleCalendarEvent(), result = 5019",
                           "CQMPTMeetingMgr::HandleDeleteGoogleCalendarEvent(), result = 5019",
                           "CQMPTMeetingMgr::HandlePatchGoogleCalendarEvent(), result = 5018"}) {
    EXPECT_EQ(cap.count("INFO", line), 1u) << line;
  }
  // The helper told the user interface of each failure (12 to 16).
  for (const char* e : {"12:5019", "13:5019", "15:5019", "14:5019", "16:5018"}) {
    EXPECT_NE(std::find(sink_.events.begin(), sink_.events.end(), e), sink_.events.end()) << e;
  }
}

// ---- calendar files ----

struct Read {
  std::string version, description, summary, location, organizer;
  int64_t start = 0, end = 0;
};

// Reads one event into plain values. A text that cannot be parsed gives a default Read, whose
// empty version then fails the comparison in the test.
Read ReadWithLibical(const std::string& text) {
  Read out;
  icalcomponent* root = icalparser_parse_string(text.c_str());
  if (root == nullptr) return out;
  if (icalproperty* v = icalcomponent_get_first_property(root, ICAL_VERSION_PROPERTY)) {
    out.version = icalproperty_get_version(v);
  }
  icalcomponent* ev = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT);
  if (ev != nullptr) {
    // libical gives a null pointer for a property that is not there, and building a std::string
    // from null is undefined, so null becomes "".
    auto s = [](const char* p) { return std::string(p != nullptr ? p : ""); };
    out.description = s(icalcomponent_get_description(ev));
    out.summary = s(icalcomponent_get_summary(ev));
    out.location = s(icalcomponent_get_location(ev));
    if (icalproperty* o = icalcomponent_get_first_property(ev, ICAL_ORGANIZER_PROPERTY)) {
      out.organizer = s(icalproperty_get_organizer(o));
    }
    icaltimezone* utc = icaltimezone_get_utc_timezone();
    out.start = icaltime_as_timet_with_zone(icalcomponent_get_dtstart(ev), utc);
    out.end = icaltime_as_timet_with_zone(icalcomponent_get_dtend(ev), utc);
  }
  // The strings libical returned belong to this component tree. They have been copied into out by
  // now, so the tree can be freed; freeing it earlier would leave them dangling.
  icalcomponent_free(root);
  return out;
}

Read ReadWithPython(const std::string& path) {
  // The path stands between single quotes in a shell command, so it must not contain a single
  // quote itself. The script prints the event as one JSON object; a member missing from it reads
  // as "" or 0.
  const std::string json =
      tqn::test::sh_out(std::string(PARLANE_PYTHON) + " " + ICS_READ_PY + " '" + path + "'");
  Json::Value v;
  tqn::json::parse(json, &v);
  Read out;
  out.version = v["version"].asString();
  out.description = v["description"].asString();
  out.summary = v["summary"].asString();
  out.location = v["location"].asString();
  out.organizer = v["organizer"].asString();
  out.start = v["dtstart"].asInt64();
  out.end = v["dtend"].asInt64();
  return out;
}

class IcsFileTest : public MeetingWebTest {
 protected:
  void SetUp() override {
    MeetingWebTest::SetUp();
    // Both variables point into the test's temporary folder, so the files and the version key are
    // written there and not to the real documents folder or registry. They are pinned after the
    // base set-up and restored before the base tear-down.
    docs_ = std::make_unique<tqn::test::env_pin>("XDG_DOCUMENTS_DIR",
                                                 tqn::test::tmp_path("docs").c_str());
    registry_ = std::make_unique<tqn::test::env_pin>("PLAT_REGISTRY_ROOT",
                                                     tqn::test::tmp_path("registry").c_str());
    tqn::test::sh("mkdir -p '" + tqn::test::tmp_path("docs") + "'");
  }
  void TearDown() override {
    registry_.reset();
    docs_.reset();
    MeetingWebTest::TearDown();
  }
  // The mail program's version key (null removes it).
  static void SetVersion(const char* value) {
    namespace reg = plat::registry;
    // The key is removed first, so a value from an earlier row cannot survive into the next one,
    // and a null value leaves no key at all.
    reg::delete_key(reg::hive::classes_root, "Outlook.Application\\CurVer", reg::key_all_access);
    if (value == nullptr) return;
    reg::key_t k;
    bool created = false;
    ASSERT_EQ(reg::create_key(reg::hive::classes_root, "Outlook.Application\\CurVer",
                              reg::key_all_access, &k, &created),
              reg::ok);
    std::vector<uint8_t> utf16;
    // Widens ASCII to little-endian UTF-16 by putting a zero byte behind each character: "9x"
    // becomes 39 00 78 00, then 00 00 as the end. This does not hold for characters beyond ASCII.
    for (const char* p = value; *p != 0; ++p) utf16.insert(utf16.end(), {uint8_t(*p), 0});
    utf16.insert(utf16.end(), {0, 0});
    ASSERT_EQ(reg::set_value(k, "", reg::reg_sz, utf16.data(), utf16.size()), reg::ok);
  }
  // Writes the item's file; its path, or "" when it was not written.
  std::string Write(Item* item, const wchar_t* name) {
    Jvt::CStringW n = name;
    // The name goes in by address and comes back as the full path of the written file, which is
    // why n is returned and not the name that was passed.
    if (!WriteIcsFile(item, &n, mgr_)) return "";
    return W(n);
  }
  std::unique_ptr<tqn::test::env_pin> docs_, registry_;
};

TEST_F(IcsFileTest, VersionFromTheRegistry) {
  struct Row {
    const char* value;
    // The number is expected from the digits behind the last dot. "9x" has no dot and stops at the
    // x, giving 9, while "Outlook.Application" ends in no number and counts as 0, the same as an
    // empty value or a missing key.
    int32_t version;
  } rows[] = {{"Outlook.Application.16", 16}, {"Outlook.Application.11", 11}, {"", 0},
              {"Outlook.Application", 0},     {"9x", 9},                       {nullptr, 0}};
  for (const Row& r : rows) {
    SetVersion(r.value);
    EXPECT_EQ(GetOutlookMajorVersion(), r.version) << (r.value != nullptr ? r.value : "no key");
  }
}

TEST_F(IcsFileTest, CalendarProgramsReadBackWhatWasWritten) {
  const std::string ascii150(150, 'x');
  std::wstring wide100;
  // Mixes characters of two and three UTF-8 octets, 50 of each, which makes 250 octets. Folding
  // therefore has to count octets, since 100 characters would suggest far shorter lines.
  for (int i = 0; i < 100; ++i) wide100 += (i % 2 == 0) ? L'\u00e9' : L'\u6f22';
  struct Row {
    const char* name;
    std::wstring description;
    std::wstring topic;
    bool personal;
  } rows[] = {
      {"normal", L"Join the weekly meeting", L"Weekly", false},
      {"personal", L"My room", L"Personal", true},
      {"specials", L"a;b,c\\d", L"Plan, review; ship\r\nX-INJECTED:1", false},
      {"crlf", L"line one\r\nline two\rthree", L"T", false},
      {"ascii150", std::wstring(ascii150.begin(), ascii150.end()), L"T", false},
      {"wide100", wide100, L"T", false},
  };
  for (const char* version : {"Outlook.Application.11", "Outlook.Application.16"}) {
    SetVersion(version);
    // The last digit tells the two version texts apart: "11" ends in 1 and "16" in 6. A third
    // version ending in 1 would be taken for the old one.
    const bool old = std::string(version).back() == '1';
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(r.name) + " " + version);
      Item* item = NewItem(123456789, r.topic.c_str());
      item->SetServiceText(122, r.description.c_str());
      item->SetServiceText(27, L"https://example.test/j/123456789?pwd=x;y,z");
      item->SetStartTime(kTen + 3600);
      item->SetDuration(45);
      item->SetPersonalMeeting(r.personal ? 1 : 0);
      const std::string path = Write(item, Jvt::UTF8ToWide(r.name).GetString());
      item->Release();
      ASSERT_FALSE(path.empty());
      const std::string text = tqn::test::read_file(path);
      ASSERT_EQ(text.rfind("BEGIN:VCALENDAR\n", 0), 0u);
      ASSERT_EQ(text.substr(text.size() - 13), "END:VCALENDAR");  // no line end after it
      EXPECT_EQ(text.find("\xef\xbb\xbf"), std::string::npos);
      // Physical lines: at most 75 octets each.
      size_t start = 0;
      while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // Folded lines end in CR LF and the property lines in LF alone, so a CR left by the split
        // is dropped before measuring. The blank that opens a continuation line stays and counts
        // towards the 75 octets.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        EXPECT_LE(line.size(), 75u) << line;
        start = end + 1;
      }
      // The "specials" topic contains a line break followed by "X-INJECTED:1". Written raw, that
      // rest would begin a line of its own and be read as a separate property; escaped, it stays
      // part of the summary.
      EXPECT_EQ(text.find("\nX-INJECTED"), std::string::npos);

      const std::string description = W(Jvt::CStringW(r.description.c_str()));
      std::string lf = description;  // line breaks read back as LF
      // Pairs go first, then single CRs. The other way round, each CR LF would turn into two line
      // feeds and the "crlf" row would expect an extra empty line.
      for (size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.replace(at, 2, "\n");
      for (char& c : lf)
        if (c == '\r') c = '\n';
      std::string topic = W(Jvt::CStringW(r.topic.c_str()));
      for (size_t at; (at = topic.find("\r\n")) != std::string::npos;) topic.replace(at, 2, "\n");
      // A personal meeting ignores the item's start and length: it runs from the current clock
      // time for one hour, 10:00 to 11:00. The others use the item, 11:00 plus 45 minutes, so they
      // end at 11:45.
      const int64_t begin = r.personal ? kTen : kTen + 3600;
      const int64_t finish = r.personal ? kTen + 3600 : kTen + 3600 + 45 * 60;
      // The old program's file names the account's mail address as organizer, and the newer one
      // leaves the address empty. The calendar version changes with it, 1.0 against 2.0.
      const std::string organizer = old ? "mailto:room@example.test" : "mailto:";
      for (const Read& read : {ReadWithLibical(text), ReadWithPython(path)}) {
        EXPECT_EQ(read.version, old ? "1.0" : "2.0");
        EXPECT_EQ(read.description, lf);
        EXPECT_EQ(read.summary, topic);
        EXPECT_EQ(read.location, "https://example.test/j/123456789?pwd=x;y,z");
        EXPECT_EQ(read.start, begin);
        EXPECT_EQ(read.end, finish);
        EXPECT_EQ(read.organizer, organizer);
      }
    }
  }
}

TEST_F(IcsFileTest, TheFilesLinesByteForByte) {
  // Without the key the version is 0, and the file takes the same form as for 16: VERSION:2.0 and
  // an empty organizer.
  SetVersion(nullptr);
  Item* item = NewItem(123456789, L"T");
  item->SetServiceText(122, std::wstring(150, L'x').c_str());
  item->SetServiceText(27, L"https://example.test/j/1");
  // An empty name makes the file take the meeting number as its name, here "123456789.ics".
  const std::string path = Write(item, L"");
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.substr(path.rfind('/') + 1), "123456789.ics");
  const std::string text = tqn::test::read_file(path);
  // The fold positions follow from 72 octets of content in a line: "DESCRIPTION:" has 12, so 60
  // x's fit behind it, then 72 behind the blank, then the remaining 18, which makes 150.
  const std::string x72(72, 'x');
  const std::string expected_start =
      "BEGIN:VCALENDAR\nVERSION:2.0\nMETHOD:PUBLISH\nBEGIN:VEVENT\nCLASS:PUBLIC\n"
      "DTSTAMP:20190501T100000Z\nCREATED:20190501T100000Z\n"
      "DESCRIPTION:" + std::string(60, 'x') + "\r\n " + x72 + "\r\n " + std::string(18, 'x') +
      "\nDTEND:20190501T103000Z\nDTSTART:20190501T100000Z\nLOCATION:https://example.test/j/1\n"
      "ORGANIZER:mailto:\nATTENDEE;RSVP=TRUE:mailto:\nSUMMARY;LANGUAGE=us-EN:T\nUID:{";
  // The comparison stops at "UID:{" because the text inside the braces is not known to the test.
  // The next check takes up again behind the closing brace and its line end.
  EXPECT_EQ(text.substr(0, expected_start.size()), expected_start);
  EXPECT_EQ(text.substr(text.find("}\n") + 2),
            "BEGIN:VALARM\nTRIGGER:-PT10M\nACTION:DISPLAY\nDESCRIPTION:Reminder\nEND:VALARM\n"
            "END:VEVENT\nEND:VCALENDAR");
  // The description escapes, in one line.
  item->SetServiceText(122, L"a;b,c\\d");
  const std::string second = tqn::test::read_file(Write(item, L"second"));
  EXPECT_NE(second.find("\nDESCRIPTION:a\\;b\\,c\\\\d\n"), std::string::npos);
  // A name that climbs out of the folder writes nothing.
  EXPECT_EQ(Write(item, L"..\\escape"), "");
  EXPECT_EQ(mgr_->CreateIcsFileFromMeeting(nullptr, L"x"), 0);
  EXPECT_EQ(mgr_->CreateIcsFileFromMeeting(item, L"third"), 1);
  EXPECT_FALSE(tqn::test::read_file(tqn::test::tmp_path("docs") + "/third.ics").empty());
  item->Release();
}

TEST(IcsFold, NeverSplitsAUtf8Sequence) {
  std::string line = "DESCRIPTION:";
  // The line has 12 + 40 * 3 = 132 octets, more than the 75 allowed, so at least one fold must
  // fall among the three-octet characters.
  for (int i = 0; i < 40; ++i) line += "\xe6\xbc\xa2";  // 3 octets each
  const std::string folded = ics::FoldLine(line);
  size_t start = 0;
  std::string joined;
  while (start <= folded.size()) {
    size_t end = folded.find("\r\n ", start);
    const std::string part = folded.substr(start, end == std::string::npos ? end : end - start);
    // The search text "\r\n " takes the blank of a continuation line away with it, so every part
    // but the first gets 1 added to its length.
    EXPECT_LE(part.size() + (start == 0 ? 0 : 1), 75u);
    // UTF-8 octets inside a sequence have the top bits 10. Here a character is E6 BC A2, so a part
    // starting at BC would give BC & C0 = 80 and show a fold in the middle of it.
    EXPECT_NE(static_cast<unsigned char>(part[0]) & 0xC0, 0x80u) << "starts inside a sequence";
    joined += part;
    if (end == std::string::npos) break;
    // Skips the three characters CR, LF and blank. Without them the joined parts must give back
    // the line unchanged, so folding neither drops nor adds content.
    start = end + 3;
  }
  EXPECT_EQ(joined, line);
}

}  // namespace
}  // namespace ptapp_test
