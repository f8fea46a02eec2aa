// The application object's one-step forwards to the web-service module, its small result relays
// and hooks, the ping list, the saved meeting numbers, the meeting backgrounds, the messenger
// companions' wiring and the do-not-disturb switching.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/PTApp/KVPTWebServiceSink.h"
#include "kestrinptappmodule/mmessager/FileManagers.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMXMSHistoryAdaptor.h"
#include "kestrinptappmodule/mmessager/MessagingExtras.h"
#include "kestrinptappmodule/mmessager/UnsupportMessage/UnsupportMessageMgrImpl.h"
#include "kestrinptappmodule/p2p/P2PManagers.h"
#include "kestrinptappmodule/sync/PrivateStickerSyncService.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "kestrinptappmodule/tests/served_folder.h"
#include "kestrinptappmodule/xmpp/XmppManagers.h"
#include "outside/jvt/extra_stores.h"
#include "outside/jvt/messenger_db.h"
#include "outside/jvt/services.h"
#include "outside/websvc/app_requests.h"
#include "outside/websvc/user_profile.h"
#include "platform/clock/clock.h"
#include "tools/testing/env.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/shell.h"
#include "tools/testing/wait.h"

namespace ptapp_test {
namespace {

using outside::websvc::Script;

// Builds one scripted answer for the fake web service in a single expression. The defaults leave
// number 0, an empty text and no delivery, so a test spells out just the fields that matter to it.
Script::rule Rule(Script::answer how, int64_t number = 0, const std::string& text = "",
                  Script::when delivery = Script::when::nothing) {
  Script::rule r;
  r.how = how;
  r.number = number;
  r.text = text;
  r.delivery = delivery;
  return r;
}

// ---- doubles ----

// The messenger's presence as the do-not-disturb checks move it.
class PresenceMessenger final : public WrapperDoubleMessenger {
 public:
  using WrapperDoubleMessenger::WrapperDoubleMessenger;
  int32_t GetMyPresence() override { return presence; }
  // Stores the new presence and also appends it to changes, even when the value is the same as
  // before, so a second switch to 4 shows up as {4, 4}. Tests that assign presence directly
  // imitate a change by hand, which leaves no entry in changes.
  int32_t SetMyPresence(int32_t p) override {
    presence = p;
    changes.push_back(p);
    return 1;
  }
  int32_t GetMyStateFlag() override { return stateFlag; }
  int32_t presence = 1;
  int32_t stateFlag = 0;
  std::vector<int32_t> changes;
};

// Notification settings whose three do-not-disturb answers are plain fields a test can set between
// checks. The set-up calls write through log, which starts null, so WebFactory points it at its
// wiring list before handing the object out.
class Settings final : public ns_im_notification::NotificationSettingMgrImpl {
 public:
  void Setup(void*) override { log->push_back("Settings::Setup"); }
  void RegisterWithMessenger(ns_orva_messager::COrvaMessenger*) override {
    log->push_back("Settings::Register");
  }
  void* GetMessageFilter() override { return nullptr; }
  void AddListener(SettingEventListener* l) override { listener = l; }
  void RemoveListener(SettingEventListener*) override { listener = nullptr; }
  void NotifyAppInActive() override {}
  int32_t IsInDNDWindow() override { return inWindow; }
  int32_t IsSnoozed() override { return snoozed; }
  int32_t IsDNDTurnedOffNow() override { return offNow; }
  // Counted rather than acted on. The do-not-disturb tests read this counter to tell a check that
  // ran from one the throttle stopped, even when the presence itself did not change.
  int32_t Operation18() override {
    ++op18;
    return 0;
  }
  void GetKind3GroupSessions(std::vector<Jvt::CStringW>&) override {}
  void GetKind2GroupSessions(std::vector<Jvt::CStringW>&) override {}
  int32_t TestSessionSetting(const Jvt::CStringW&) override { return 0; }
  std::vector<std::string>* log = nullptr;
  SettingEventListener* listener = nullptr;
  int32_t inWindow = 0, snoozed = 0, offNow = 0;
  int op18 = 0;
};

// Writes into the same wiring list as the settings, crawler and sticker doubles, so one vector
// shows the order of calls across all four managers.
class FileContent final : public ns_orva_messager::MSGFileContentMgr {
 public:
  void Init() override { log->push_back("FileContent::Init"); }
  void SetMode(int32_t mode) override {
    log->push_back("FileContent::SetMode " + std::to_string(mode));
  }
  std::vector<std::string>* log = nullptr;
};

class Crawler final : public ns_orva_messager::LinkCrawlerImpl {
 public:
  void Setup(void*, void*, void*, void*, const wchar_t*) override { log->push_back("Crawler::Setup"); }
  void Start() override { log->push_back("Crawler::Start"); }
  void Stop() override {}
  std::vector<std::string>* log = nullptr;
};

class Stickers final : public ns_orva_messager::PrivateStickerMgrImp {
 public:
  void Init(ns_orva_messager::MSGFileContentMgr* f) override {
    // Records whether a file-content manager was handed over, which lets a test see that the
    // sticker manager is still initialised, with null, when there is none.
    log->push_back(std::string("Stickers::Init ") + (f != nullptr ? "files" : "null"));
  }
  void* GetSyncService() override { return nullptr; }
  void ReceiveEvent(int32_t kind, const Jvt::CStringW& text, int64_t a, int64_t b,
                    int32_t flag) override {
    log->push_back("Stickers::Event " + std::to_string(kind) + " " + W(text) + " " +
                   std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(flag));
  }
  std::vector<std::string>* log = nullptr;
};

// The update manager's forced check and the ping-list manager, counted.
class PingList final : public COrvaPingListManager {
 public:
  void NotifyAfterInit(IOrvaPingListSink*) override {}
  void Stop() override {}
  Jvt::CStringW GetPendingRequestId() override { return pending; }
  void SetPendingRequestId(const Jvt::CStringW& id) override { pending = id; }
  int32_t GetFailureCount() override { return failures; }
  void GetList(std::vector<Jvt::CStringW>*) override {}
  // Splits the two outcomes by the text: an empty one counts as a failure, any other is kept as a
  // list. The application object's failure report therefore shows up in failures and not in taken.
  void TakeList(const Jvt::CStringW& text) override {
    if (text.IsEmpty()) {
      ++failures;
    } else {
      taken.push_back(W(text));
    }
  }
  void IdleStep() override {}
  int32_t GetFirstTwo(Jvt::CStringW*, Jvt::CStringW*) override { return 0; }
  void Remove(const Jvt::CStringW&) override {}
  Jvt::CStringW pending;
  int failures = 0;
  std::vector<std::string> taken;
};

// Hands the application object doubles that log their calls, or null where a flag says so. The
// factory keeps plain pointers for the tests to look through while the objects live with the
// application object, so after MakeApp() a test must take the pointers again.
class WebFactory : public RecordingFactory {
 public:
  ns_orva_messager::COrvaMessenger* CreateMessenger() override {
    if (noMessenger) return nullptr;
    messenger = new PresenceMessenger(&log);
    return messenger;
  }
  ns_im_notification::NotificationSettingMgrImpl* CreateNotificationSettingMgr() override {
    if (noSettings) return nullptr;
    // The settings pointer is not assigned on this path nor on the null one above. A test that
    // turns realSettings on reads the manager from app_->m_notificationSettingMgr instead.
    if (realSettings) return new ns_im_notification::NotificationSettingMgrImpl;
    settings = new Settings;
    settings->log = &wiring;
    return settings;
  }
  ns_orva_messager::MSGFileContentMgr* CreateFileContentMgr() override {
    if (noFileContent) return nullptr;
    auto* f = new FileContent;
    f->log = &wiring;
    return f;
  }
  ns_orva_messager::LinkCrawlerImpl* CreateLinkCrawler() override {
    auto* c = new Crawler;
    c->log = &wiring;
    return c;
  }
  ns_orva_messager::PrivateStickerMgrImp* CreatePrivateStickerMgr() override {
    auto* s = new Stickers;
    s->log = &wiring;
    return s;
  }
  COrvaPingListManager* CreatePingListMgr() override {
    pingList = new PingList;
    return pingList;
  }
  PresenceMessenger* messenger = nullptr;
  Settings* settings = nullptr;
  PingList* pingList = nullptr;
  std::vector<std::string> wiring;
  bool noMessenger = false;
  bool noSettings = false;
  bool realSettings = false;
  bool noFileContent = false;
};

class WebApp : public TestApp {
 public:
  using TestApp::TestApp;
  // Notes the request as "option,reason" and answers 1 in place of signing out, so a test can
  // check which log-out was asked for while the object stays usable.
  int Logout(int option, int reason) override {
    logouts.push_back(std::to_string(option) + "," + std::to_string(reason));
    return 1;
  }
  // Returns a copy, so a test may edit backgrounds between two download rounds without touching
  // entries already handed out.
  std::vector<VideoBackgroundEntry> VideoBackgroundEntries() override { return backgrounds; }
  int HasVirtualBackgroundOption() override { return backgroundOption; }
  int backgroundOption = 0;
  std::vector<std::string> logouts;
  std::vector<VideoBackgroundEntry> backgrounds;
};

// Fixture for the tests below: it owns the factory, a recording UI sink and an application object
// joined to the fake web service ws_. Everything the object does is then read back from three
// places: the module's recorded calls, the sink's calls and the factory's log.
class WebSideTest : public PTAppTest {
 protected:
  // MakeApp() reads ws_, so the base fixture has to be set up first.
  void SetUp() override {
    PTAppTest::SetUp();
    MakeApp();
  }
  void TearDown() override {
    // The sink was registered by raw pointer, so the module has to forget it before route_ is
    // destroyed. It also goes before the application object does, as results that came through it
    // later would have nowhere to arrive. Tests that did not call RouteResults() skip this.
    if (route_ != nullptr) ws_->UnregisterSink(route_.get());
    app_.reset();
    PTAppTest::TearDown();
  }
  // Finished downloads reach the application object as in the room program: through its
  // result sink, registered with the module.
  void RouteResults() {
    // A failed ASSERT in here leaves this helper, not the test that called it. TearDown() undoes
    // the registration.
    route_ = std::make_unique<CKVPTWebServiceSink>();
    ASSERT_EQ(ws_->RegisterSink(route_.get()), 1);
  }
  // Runs the UI loop until no background download is pending.
  bool BackgroundDownloadsEnded() {
    // The results arrive while the loop runs, so each poll gives it a turn before looking at the
    // list. The answer tells whether the list emptied in time, and callers assert it.
    return tqn::test::wait_until([&] {
      loop_->RunOnce(5);
      return app_->m_backgroundDownloads.size() == 0u;
    });
  }
  // Counts the recorded downloads without clearing them, unlike Calls(). A test that wants the
  // number for one round clears the script's calls itself first.
  size_t Downloads() {
    size_t n = 0;
    for (const auto& c : ws_->script().Calls()) n += c.op == "DownloadFile" ? 1 : 0;
    return n;
  }
  void MakeApp() {
    // Drops the old object before the new one is built; the assignment alone would construct the
    // second while the first is still alive. Calling this again is how a test applies factory
    // flags that take effect during construction.
    app_.reset();
    app_ = std::make_unique<WebApp>(&web_factory_);
    app_->m_pKVPTAppSink = &sink_;
    app_->m_KVWebService = ws_.get();
  }
  // The calls the fake recorded since the last look, as "Op(args)".
  std::vector<std::string> Calls() {
    // Reading also empties the recording, so a bare Calls() is used to discard what the set-up or
    // an earlier step left behind.
    std::vector<std::string> out;
    for (const auto& c : ws_->script().Calls()) out.push_back(c.op + "(" + c.args + ")");
    ws_->script().ClearCalls();
    return out;
  }
  // Counts over the whole factory log, which is not cleared between steps. A second send therefore
  // reads as 2, not as 1.
  size_t ConfCalls(const std::string& op) {
    return static_cast<size_t>(std::count(web_factory_.log.begin(), web_factory_.log.end(),
                                          "CTQNConfInstanceMgr::" + op));
  }

  // The factory and the sink are declared ahead of app_, so they outlive it on destruction; the
  // application object holds pointers to both.
  WebFactory web_factory_;
  RecordingSink sink_;
  std::unique_ptr<WebApp> app_;
  std::unique_ptr<CKVPTWebServiceSink> route_;
};

// ---- forwarders ----

TEST_F(WebSideTest, ForwardersHandTheirValuesToTheModuleAndAnswerZeroWithoutIt) {
  // One row per forwarder: a call with distinct argument values, so that a swapped pair would
  // show, and the single module call it must cause. Forwarders that return nothing are wrapped to
  // answer 1, which lets them share the loop. The mail's body is recorded by its length, hence
  // "body" as <4 bytes>.
  struct Case {
    const char* what;
    std::function<int(CKVPTApp*)> call;
    std::string recorded;
  } cases[] = {
      {"presence 0", [](CKVPTApp* a) { return a->OrvaPresence_ForwardPlace0(3, 4); }, "PresencePlace0(3|4)"},
      {"presence 1", [](CKVPTApp* a) { return a->OrvaPresence_ForwardPlace1(); }, "PresencePlace1()"},
      {"ping refresh", [](CKVPTApp* a) { return a->RefreshPingList(); }, "RequestPingList(1)"},
      {"network 3", [](CKVPTApp* a) { return a->ForwardToNetworkPlace3(1, 2, 3, 4, 5, 6); }, "NetworkPlace3(1|2|3|4|5|6)"},
      {"network 6", [](CKVPTApp* a) { return a->ForwardToNetworkPlace6(1, 2, 3, 4, 5); }, "NetworkPlace6(1|2|3|4|5)"},
      {"sign-in 6", [](CKVPTApp* a) { return a->ForwardToSignInPlace6(7, 8, 9, 10); }, "SignInPlace6(7|8|9|10||out)"},
      {"upload", [](CKVPTApp* a) { return a->UploadPicture(L"/pics/me.png"); }, "UploadPicture(/pics/me.png)"},
      {"name", [](CKVPTApp* a) { return a->UpdateProfileName(L"Ann", L"Lee"); }, "UpdateProfileName(Ann|Lee)"},
      {"network 4", [](CKVPTApp* a) { int32_t v = 42; return a->MM_ForwardToNetworkPlace4(&v, 1, 2, 3, 4); }, "NetworkPlace4(42|1|2|3|4)"},
      {"sign-in 34", [](CKVPTApp* a) { return a->MM_ForwardToSignInPlace34(5, 6); }, "SignInPlace34(5|6)"},
      {"main 74", [](CKVPTApp* a) { return a->MM_ForwardToWebServicePlace74(7, 8); }, "MainPlace74(7|8)"},
      {"sign-in 27", [](CKVPTApp* a) { a->MM_ForwardToSignInPlace27(); return 1; }, "SignInPlace27(out)"},
      {"network 8", [](CKVPTApp* a) { a->MM_ForwardToNetworkPlace8(); return 1; }, "NetworkPlace8(out)"},
      {"sign-in 39", [](CKVPTApp* a) { return a->ForwardWebServiceOp39(1, 2); }, "SignInPlace39(1|2)"},
      {"sign-in 40", [](CKVPTApp* a) { return a->ForwardWebServiceOp40(3, 4); }, "SignInPlace40(3|4)"},
      {"sign-in 41", [](CKVPTApp* a) { return a->ForwardWebServiceOp41(5, 6, 7); }, "SignInPlace41(5|6|7)"},
      {"query 58", [](CKVPTApp* a) { return a->QueryWebService58(); }, "Query58(|0)"},
      {"language", [](CKVPTApp* a) { return a->SetLanguageID(1033); }, "SetLanguageID(1033)"},
      {"mail", [](CKVPTApp* a) { return a->SendEmail_179(L"a@b.test", L"Hi", L"body", L"", 2); }, "SendEmail(a@b.test|Hi|<4 bytes>||0|2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Discards calls from the previous row or the set-up, so the comparison below also proves that
    // the forwarder made exactly one call.
    Calls();
    EXPECT_EQ(c.call(app_.get()), 1);
    EXPECT_EQ(Calls(), std::vector<std::string>{c.recorded});
  }
  // The module's answer is handed back unchanged.
  ws_->script().On("NetworkPlace3", Rule(Script::answer::value, 7));
  // The rows above all answer 1, which a hard-coded success would satisfy as well; 7 can come from
  // nowhere but the module.
  EXPECT_EQ(app_->ForwardToNetworkPlace3(1, 2, 3, 4, 5, 6), 7);

  // SetLanguageID looks the module up again; the others simply answer 0.
  app_->m_KVWebService = nullptr;
  // Clearing the member alone would not do here: SetLanguageID would find the registered module
  // again and answer 1, where this round expects 0.
  JvtMQ_GetService()->UnregisterModule(KV_webservice::kWebServiceModuleId);
  Calls();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " without module");
    // rfind(text, 0) == 0 is a starts-with test, as it looks at position 0 alone. The two rows it
    // picks out are the forwarders without a result, whose wrappers answer 1 whether or not a
    // module was there.
    EXPECT_EQ(c.call(app_.get()), c.recorded.rfind("SignInPlace27", 0) == 0 ||
                                          c.recorded.rfind("NetworkPlace8", 0) == 0
                                      ? 1
                                      : 0);
  }
  EXPECT_TRUE(Calls().empty());
  ASSERT_TRUE(JvtMQ_GetService()->RegisterModule(ws_.get()));
  // With the module registered again, this call both succeeds and puts it back into
  // m_KVWebService, which the next line checks. The cast picks the interface the member points to,
  // so the same base pointers are compared.
  EXPECT_EQ(app_->SetLanguageID(7), 1);
  EXPECT_EQ(app_->m_KVWebService, static_cast<KV_webservice::IKVWebServiceAPI*>(ws_.get()));
}

TEST_F(WebSideTest, ReportsMailsAndQueriesLogTheirWayWithAndWithoutModule) {
  tqn::test::log_capture cap;
  Jvt::CStringW id;
  EXPECT_EQ(app_->SendReport(L"room report", &id), 1);
  // The request id is filled by the call above, so the expected line can be put together only
  // afterwards.
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::SendReport] Send report room report return:1 request id:" + W(id)), 1u);
  EXPECT_EQ(app_->QuerySSOVanityURL(L"a@b.test", &id, 2), 1);
  // The vendor argument is kept as well as sent: the 2 passed above becomes the account manager's
  // cloud type.
  EXPECT_EQ(app_->m_accountMgr->GetSSOCloudType(), 2);
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::QuerySSOVanityURL] Email: a@b.test Vendor:2 ReqID:" + W(id) + " Ret:1"), 1u);
  EXPECT_EQ(app_->SDK_Auth(L"key", L"sdk-secret"), 1);
  // The key pair goes to the module, but the secret half must not turn up in the log.
  EXPECT_EQ(tqn::test::count_in_log("sdk-secret"), 0);
  Jvt::CStringW url;
  EXPECT_EQ(app_->GetMarketplaceURL(&url), 0);  // no stored address
  app_->m_marketplaceURL = L"https://market.example.test/?a=1";
  ws_->script().On("GetWebToken", Rule(Script::answer::value, 0, "tok"));
  EXPECT_EQ(app_->GetMarketplaceURL(&url), 1);
  // The stored address already has a query part, so the token follows after an ampersand: "?a=1"
  // and "tok" give "?a=1&tok".
  EXPECT_EQ(W(url), "https://market.example.test/?a=1&tok");

  app_->m_KVWebService = nullptr;
  EXPECT_EQ(app_->SendReport(L"r", &id), 0);
  EXPECT_EQ(app_->SendEmail_179(L"a", L"b", L"c", L"", 0), 0);
  EXPECT_EQ(app_->SDK_Auth(L"a", L"b"), 0);
  EXPECT_EQ(app_->QuerySSOVanityURL(L"x@y.test", &id, 1), 0);
  WStringPair where;
  EXPECT_EQ(app_->GetIPLocation(&where, 0), 0);
  EXPECT_EQ(app_->GetMarketplaceURL(&url), 0);
  // The variable still held the address from the successful call, so this shows that a failed call
  // empties its output instead of leaving an old address behind.
  EXPECT_TRUE(url.IsEmpty());
  // Each refused call logs one error line of its own. The capture has run since the start of the
  // test, so a count of 1 also shows that the successful calls earlier logged none of these.
  for (const char* line : {"[CKVPTApp::SendReport] Please Init web service first",
                           "[CKVPTApp::SendEmail] Please Init web service first",
                           "[CKVPTApp::SDK_Auth] Please Init web service first",
                           "[CKVPTApp::QuerySSOVanityURL] Failed for no web-service obj, Email: x@y.test",
                           "[CKVPTApp::GetIPLocation] Failed for no web-service obj"}) {
    EXPECT_EQ(cap.count("ERROR", line), 1u) << line;
  }
}

TEST_F(WebSideTest, ResultsAndMeetingMessagesReachTheUserInterface) {
  // The seven relays are called in a fixed order and the sink's list is compared as a whole, so a
  // missing, doubled or reordered notification fails the test.
  app_->OnSendReport(L"r1", 0);
  app_->OnQuerySSOVanityURL(L"r2", 0, L"https://sso.example.test");
  app_->OnNetworkSwitched(1, L"10.0.0.9");
  app_->OnMeetingProcessEvent(1, 2, 3);
  MeetingProcessRecord record;
  app_->OnMeetingProcessRecord(record);
  app_->NotifyLocalAddressChanged(L"10.0.0.1", L"10.0.0.2");
  app_->NotifyPBXCallStatusChange(1);
  EXPECT_EQ(sink_.calls, (std::vector<std::string>{
                             "OnSendReportResult(r1,0)", "OnQuerySSOVanityURLResult(r2,0,https://sso.example.test)",
                             "OnNetworkChanged()", "OnMeetingProcessEvent(1,2,3)", "OnMeetingProcessRecord(p)",
                             "OnLocalAddressChanged(10.0.0.1,10.0.0.2)", "OnAppEvent(72,0)"}));
  // A network switch goes two ways: the UI is told without details, as the empty argument list
  // above shows, and the meeting processes are sent their own message.
  EXPECT_EQ(ConfCalls("SendNetworkSwitch"), 1u);
  EXPECT_EQ(app_->OpenDialPad(L"user-9"), 1);
  EXPECT_EQ(ConfCalls("SendOpenDialPadMsgToMeeting"), 1u);
  // Without a UI sink the relays only log.
  app_->m_pKVPTAppSink = nullptr;
  // The earlier calls are still in the list, so it is emptied before the relay runs without a
  // sink.
  sink_.calls.clear();
  app_->OnSendReport(L"r3", 1);
  EXPECT_TRUE(sink_.calls.empty());
}

TEST_F(WebSideTest, GoogleCalendarDeleteGoesThroughTheApplicationObject) {
  // The free function and the member must give the same answer. This makes two deletes, which is
  // why the recording is discarded before the single one below is counted.
  EXPECT_EQ(PTApp_DeleteGoogleCalendarEvent(L"cal", L"ev"), app_->GC_DeleteEvent(L"cal", L"ev"));
  Calls();
  PTApp_DeleteGoogleCalendarEvent(L"cal", L"ev-2");
  const std::vector<std::string> calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  // Only the operation's name is compared; the arguments are left open.
  EXPECT_EQ(calls[0].rfind("GC_Events_Delete(", 0), 0u);
  app_->m_KVWebService = nullptr;
  // Without the module both calendar calls answer 0 and nothing is recorded.
  EXPECT_EQ(PTApp_DeleteGoogleCalendarEvent(L"cal", L"ev"), 0);
  EXPECT_EQ(app_->GA_ListCalendars(L""), 0);
  EXPECT_TRUE(Calls().empty());
}

TEST_F(WebSideTest, UploadWithoutPathLeavesTheRequestIdAlone) {
  // Despite its name the member holds the id of the upload request here: a started upload
  // overwrites it with one that begins with "fw-". The odd starting value shows whether a refused
  // call touched it.
  app_->m_uploadPictureURL = L"earlier";
  // An empty path is turned down before the module is asked, so the earlier request's id stays
  // valid for its answer.
  EXPECT_EQ(app_->UploadPicture(L""), 0);
  EXPECT_EQ(W(app_->m_uploadPictureURL), "earlier");
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(app_->UploadPicture(L"/p.png"), 1);
  EXPECT_EQ(W(app_->m_uploadPictureURL).rfind("fw-", 0), 0u);
}

TEST_F(WebSideTest, NetworkEntryQueryFillsOutputsOnlyFromAFirstEntry) {
  // Every output starts from a recognisable value, so a field that was left alone can be told from
  // one that was filled with an empty or zero result.
  int32_t kind = -1, port = -1;
  Jvt::CStringA host("keep"), user("keep"), text("keep");
  // Answer 1 without entries: outputs unchanged.
  EXPECT_EQ(app_->QueryNetworkEntry("k", &kind, &host, &port, &user, &text), 1);
  EXPECT_EQ(kind, -1);
  EXPECT_EQ(std::string(host.view()), "keep");
  ws_->script().On("QueryNetworkEntries",
                   Rule(Script::answer::sent, 0, "2,h1,8080,u1,t1;3,h2,1,u2,t2"));
  EXPECT_EQ(app_->QueryNetworkEntry("k", &kind, &host, &port, &user, &text), 1);
  // Entries are separated by semicolons and their fields by commas, in the order kind, host, port,
  // user, text. From "2,h1,8080,u1,t1;3,h2,1,u2,t2" the outputs take the first entry and ignore
  // the one with kind 3.
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(std::string(host.view()), "h1");
  EXPECT_EQ(port, 8080);
  EXPECT_EQ(std::string(user.view()), "u1");
  EXPECT_EQ(std::string(text.view()), "t1");
  // Another answer than 1 leaves them and is handed back.
  kind = -1;
  ws_->script().On("QueryNetworkEntries",
                   Rule(Script::answer::value, 5, "9,h9,9,u9,t9"));
  // The scripted text does hold an entry, with kind 9, yet an answer of 5 keeps it from being
  // read. Success here is exactly 1, not any value other than 0.
  EXPECT_EQ(app_->QueryNetworkEntry("k", &kind, &host, &port, &user, &text), 5);
  EXPECT_EQ(kind, -1);
}

TEST_F(WebSideTest, Base64AgreesWithPythonAndAlwaysReleasesTheBuffer) {
  std::string big(1 << 20, '\0');
  // As 131 is odd, the sequence runs through all 256 byte values before it repeats: 7, 138, 13 and
  // so on. The large input thus covers each byte value, zero included, over 1 MiB.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131 + 7) & 0xff);
  // Lengths 1, 2 and 3 end in two, one and no padding characters. The fourth input needs its
  // length spelled out, because it begins with a zero byte where a plain literal would end.
  const std::string inputs[] = {"a", "ab", "abc", std::string("\x00\xff\x10\x80", 4), big};
  // mktemp prints a newline after the path. It is stripped because the path is joined into file
  // names and shell commands below.
  const std::string dir = tqn::test::sh_out("mktemp -d | tr -d '\\n'");
  for (const std::string& in : inputs) {
    SCOPED_TRACE(in.size());
    {
      // The inner block closes the stream, so the bytes are on disk before Python opens the file.
      std::ofstream f(dir + "/in", std::ios::binary);
      f.write(in.data(), static_cast<std::streamsize>(in.size()));
    }
    // The input travels through a file and not through the command line, where zero bytes and
    // shell characters could not pass unchanged.
    const std::string reference = tqn::test::sh_out(
        "/usr/bin/python3 -c 'import base64,sys; sys.stdout.write(base64.b64encode(open(sys.argv[1],\"rb\").read()).decode())' " +
        dir + "/in");
    Jvt::CStringA encoded;
    // The counter runs on across inputs, so each round compares with its own starting value: one
    // buffer from encoding plus one from decoding makes 2.
    const int freed = ws_->FreedBuffers();
    // The length is passed along because the input may contain zero bytes. The encoded text below
    // has none, so c_str() is enough there.
    ASSERT_EQ(app_->Base64Encode(Jvt::CStringA(in.data(), static_cast<int>(in.size())), &encoded), 1);
    EXPECT_EQ(std::string(encoded.view()), reference);
    Jvt::CStringA decoded;
    ASSERT_EQ(app_->Base64Decode(Jvt::CStringA(reference.c_str()), &decoded), 1);
    EXPECT_EQ(std::string(decoded.view()), in);
    EXPECT_EQ(ws_->FreedBuffers(), freed + 2);
  }
  tqn::test::sh("rm -rf " + dir);

  Jvt::CStringA out("keep");
  // Empty input answers 0 in both directions and leaves the output as it was.
  EXPECT_EQ(app_->Base64Encode(Jvt::CStringA(), &out), 0);
  EXPECT_EQ(app_->Base64Decode(Jvt::CStringA(), &out), 0);
  EXPECT_EQ(std::string(out.view()), "keep");
  // A negative length is a failure, and the buffer still goes back to the module.
  for (const char* op : {"Base64EncodeBytes", "Base64DecodeBytes"}) {
    SCOPED_TRACE(op);
    ws_->script().On(op, Rule(Script::answer::value, -5));
    // Taken anew for each direction, because the first round has already raised the counter by
    // one.
    const int freed = ws_->FreedBuffers();
    const int answer = std::string(op) == "Base64EncodeBytes"
                           ? app_->Base64Encode(Jvt::CStringA("abc"), &out)
                           : app_->Base64Decode(Jvt::CStringA("YWJj"), &out);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(std::string(out.view()), "keep");
    EXPECT_EQ(ws_->FreedBuffers(), freed + 1);
  }
  // The messenger decodes mention sets through the module's accessor to the application object.
  ws_->script().On("Base64DecodeBytes", Script::rule());
  Jvt::CStringA mentions;
  // This goes through the free function, which finds the application object on its own. The text
  // decodes to a JSON array with one address, as the next line shows.
  EXPECT_EQ(PTApp_Base64Decode(Jvt::CStringA("WyJhQGIiXQ=="), &mentions), 1);
  EXPECT_EQ(std::string(mentions.view()), "[\"a@b\"]");
  app_->m_KVWebService = nullptr;
  // Without a module neither the member nor the free function has anything to decode with, and
  // both answer 0.
  EXPECT_EQ(app_->Base64Encode(Jvt::CStringA("abc"), &out), 0);
  EXPECT_EQ(PTApp_Base64Decode(Jvt::CStringA("YWJj"), &mentions), 0);
}

TEST_F(WebSideTest, PresenceSignInOrOutAndProxyCredentials) {
  EXPECT_EQ(app_->OrvaPresence_SignInOrOut(L"", 0), 1);
  EXPECT_EQ(app_->OrvaPresence_SignInOrOut(L"room-7", 1), 1);
  // Both calls end in the same log-out, option 0 with reason 102: neither the text nor the flag
  // changes what is requested.
  EXPECT_EQ(app_->logouts, (std::vector<std::string>{"0,102", "0,102"}));

  // The meeting processes get the credentials also without the module.
  app_->m_KVWebService = nullptr;
  app_->SetProxyCredentials(L"proxy.test", 3128, L"u", L"secret-pw", 0);
  // The count is 1 here and 2 after the second call, because the factory log keeps growing.
  EXPECT_EQ(ConfCalls("SendProxySettings"), 1u);
  EXPECT_TRUE(Calls().empty());
  app_->m_KVWebService = ws_.get();
  app_->SetProxyCredentials(L"proxy.test", 3128, L"u", L"secret-pw", 0);
  EXPECT_EQ(ConfCalls("SendProxySettings"), 2u);
  // The password is recorded by its length alone: "secret-pw" is 9 bytes.
  EXPECT_EQ(Calls(), std::vector<std::string>{"SetProxyCredentials(proxy.test|3128|u|<9 bytes>|0|1)"});
}

TEST_F(WebSideTest, ProfileRecordMergesItsBitsBeforeItGoesOut) {
  KV_webservice::PresenceProfileRecord record;
  // A record without changed bits is still sent; it appears below with a count of 0.
  EXPECT_EQ(app_->OrvaPresence_SendProfileRecord(record), 1);
  record.changedBits = {{1, 0x10, 1}};
  // Read after the first send and just before the second, so the difference is due to the one
  // changed bit alone.
  const uint64_t before = app_->m_accountMgr->GetUserOption();
  EXPECT_EQ(app_->OrvaPresence_SendProfileRecord(record), 1);
  // The bit goes into the account's own option word as part of sending: whatever was set before
  // stays, and 0x10 is added.
  EXPECT_EQ(app_->m_accountMgr->GetUserOption(), before | 0x10);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"SendProfileRecord(0|out)", "SendProfileRecord(1|out)"}));
}

TEST_F(WebSideTest, DeviceInfoRequestIsReleasedOnceEitherWay) {
  // Left empty for the first calls, which is why the log line shows DeviceID:NULL. Filling
  // texts[0] later supplies the id that is logged.
  KV_webservice::OptionalFieldRecord device;
  {
    // This capture ends with the block, before the next one is opened for the successful requests.
    tqn::test::log_capture cap;
    // A refused request gets no answer later, so the sending side has to release it on the spot
    // and log the failure.
    ws_->script().OnRequestType(7, Rule(Script::answer::refused));
    EXPECT_EQ(app_->OrvaPresence_UpdateDeviceInfo(2, device), 0);  // ASan sees a leak otherwise
    EXPECT_EQ(cap.count("ERROR", "[CKVPTApp::OrvaPresence_UpdateDeviceInfo] Failed to emit request"), 1u);
  }
  ws_->script().OnRequestType(7, Rule(Script::answer::sent, 0, "", Script::when::next_pump));
  tqn::test::log_capture cap;
  // The answer 1 means the request went out. Its result is scripted for the next pump, so the UI
  // hears nothing until DrainQuit() runs the loop.
  EXPECT_EQ(app_->OrvaPresence_UpdateDeviceInfo(2, device), 1);
  EXPECT_EQ(cap.count("INFO", " Action:2 DeviceID:NULL"), 1u);
  device.texts[0].Set(L"dev-1");
  EXPECT_EQ(app_->OrvaPresence_UpdateDeviceInfo(3, device), 1);
  EXPECT_EQ(cap.count("INFO", " Action:3 DeviceID:dev-1"), 1u);
  DrainQuit();
  // Both requests are answered through the same sink call, and with the pending count at 0 below
  // neither is left waiting.
  EXPECT_EQ(std::count(sink_.calls.begin(), sink_.calls.end(), "OnUpdateDeviceInfoResult(0,p)"), 2);
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::OnQRUpdateDeviceInfoRequestDone] return:0 Action:3 DeviceID:dev-1"), 1u);
  EXPECT_EQ(ws_->PendingCount(), 0u);
}

TEST_F(WebSideTest, PingListAnswersAgainstThePendingRequest) {
  PingList* list = web_factory_.pingList;
  ASSERT_NE(list, nullptr);
  // A row gives the waiting id, the id that is answered, the error and the text, then the state
  // expected afterwards. The two ids decide whether the answer belongs to the waiting request; the
  // error decides whether its text counts as a list.
  struct Case {
    const char* pending;
    const char* answered;
    int32_t error;
    const char* text;
    const char* pendingAfter;
    int failures;
    size_t taken;
  } cases[] = {
      {"r1", "r1", 0, "a;b", "", 0, 1},    // the pending answer hands over its list
      {"r1", "r1", 5, "a;b", "", 1, 0},    // a failure of the pending one counts
      {"r1", "r2", 0, "c", "r1", 0, 1},    // another request's list is still taken
      {"r1", "r2", 5, "c", "r1", 0, 0},    // and its failure is not counted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.answered) + "/" + std::to_string(c.error));
    // The state is set directly for each row, so the rows do not depend on one another or on their
    // order.
    list->pending = Jvt::UTF8ToWide(c.pending);
    list->failures = 0;
    list->taken.clear();
    sink_.calls.clear();
    app_->OnPingListResult(Jvt::UTF8ToWide(c.answered), c.error, Jvt::UTF8ToWide(c.text));
    EXPECT_EQ(W(list->pending), c.pendingAfter);
    EXPECT_EQ(list->failures, c.failures);
    EXPECT_EQ(list->taken.size(), c.taken);
    // The UI event is sent in all four rows and carries the error, whether or not the answer
    // belonged to the waiting request.
    EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnAppEvent(63," + std::to_string(c.error) + ")"});
  }
  // The forced-update flag asks the update manager instead of the service.
  Jvt::CStringW id;
  Calls();
  app_->m_webNotifyClientNeedForceUpdate = 1;
  // 0 means that no ping list was requested: the update check took its place, and the empty
  // recording below confirms it.
  EXPECT_EQ(app_->RequestPingList(&id), 0);
  EXPECT_EQ(std::count(web_factory_.log.begin(), web_factory_.log.end(), "CTQNAutoUpdataMgr::CheckUpdateNow"), 1);
  EXPECT_TRUE(Calls().empty());
  app_->m_webNotifyClientNeedForceUpdate = 0;
  EXPECT_EQ(app_->RequestPingList(&id), 1);
  // Recorded with 0 here, whereas RefreshPingList() in the forwarder table goes out with 1.
  EXPECT_EQ(Calls(), std::vector<std::string>{"RequestPingList(0)"});
  EXPECT_FALSE(id.IsEmpty());
}

// ---- results and hooks ----

TEST_F(WebSideTest, SavedMeetingNumbersSplitTrimAndClear) {
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  ASSERT_NE(props, nullptr);
  const Jvt::CStringW key = app_->SavedMeetingIdKey(false);
  EXPECT_EQ(W(key), "com.orva.client.saved.meetingid");
  // Splitting "1; 2;;3 ; " at the semicolons gives "1", " 2", "", "3 " and " ". Trimming and
  // dropping what is then empty leaves 1, 2 and 3.
  props->SetStringValue(key.GetString(), L"1; 2;;3 ; ", L"OrvaChat", 0);
  std::vector<Jvt::CStringW> numbers;
  EXPECT_EQ(app_->GetUserInputMeetingNumber(&numbers), 1);
  ASSERT_EQ(numbers.size(), 3u);
  EXPECT_EQ(W(numbers[0]) + W(numbers[1]) + W(numbers[2]), "123");

  // A signed-in user's own key; the plain one is read when the user's is missing.
  SaveActiveAccount(100, L"Ann", L"ann@example.test", L"user-1");
  const Jvt::CStringW mine = app_->SavedMeetingIdKey(true);
  ASSERT_FALSE(mine.IsEmpty());
  EXPECT_EQ(W(mine).rfind("com.orva.client.saved.meetingid.", 0), 0u);
  numbers.clear();
  // The user's own key does not exist yet, so this answer comes from the plain key written above.
  EXPECT_EQ(app_->GetUserInputMeetingNumber(&numbers), 1);
  EXPECT_EQ(numbers.size(), 3u);
  props->SetStringValue(mine.GetString(), L"9", L"OrvaChat", 0);
  numbers.clear();
  app_->GetUserInputMeetingNumber(&numbers);
  // Once the user's key exists it replaces the plain list and is not merged with it: 9 alone, not
  // 1, 2, 3 and 9.
  ASSERT_EQ(numbers.size(), 1u);
  EXPECT_EQ(W(numbers[0]), "9");

  // Clearing must empty both keys. If the plain one stayed, the read below would fall back to it
  // and bring 1, 2 and 3 back.
  EXPECT_EQ(app_->ClearUserInputMeetingNumber(), 1);
  Jvt::CStringW left;
  // Accepts either outcome of clearing, a key that is gone or one that holds an empty text.
  EXPECT_EQ(props->GetStringValue(mine.GetString(), &left, L"OrvaChat") != 0 && !left.IsEmpty(), false);
  EXPECT_EQ(props->GetStringValue(key.GetString(), &left, L"OrvaChat") != 0 && !left.IsEmpty(), false);
  numbers.clear();
  app_->GetUserInputMeetingNumber(&numbers);
  EXPECT_TRUE(numbers.empty());
}

TEST_F(WebSideTest, IPLocationCacheAndProfileFieldAnswers) {
  WStringPair where;
  app_->OnQueryIPLocation(L"r", 0, L"10.0.0.1", L"Oslo");
  app_->OnQueryIPLocation(L"r", 4, L"10.0.0.2", L"Nowhere");  // a failure keeps the cache
  Calls();
  // With 0 the stored pair is enough and no query goes out. With 1, as below, the module is
  // queried even though a pair is stored.
  EXPECT_EQ(app_->GetIPLocation(&where, 0), 1);
  EXPECT_EQ(W(where.first) + "|" + W(where.second), "10.0.0.1|Oslo");
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(app_->GetIPLocation(&where, 1), 1);
  EXPECT_EQ(Calls(), std::vector<std::string>{"QueryIPLocation()"});

  sink_.calls.clear();
  tqn::test::log_capture cap;
  // Used for its address alone, as the pointer that identifies the request; the sink records it as
  // p.
  int request = 0;
  app_->HandleProfileFieldUpdated(L"", &request, 0, 3);
  EXPECT_EQ(cap.count("INFO", "UpdateUserToken"), 0u);  // an empty text changes nothing
  // With type 3 and result 0 the text is taken as the new user token. Nobody is signed in, so the
  // account manager refuses it with the error line checked next, and the UI is told all the same.
  app_->HandleProfileFieldUpdated(L"new-user-token-value", &request, 0, 3);
  EXPECT_EQ(cap.count("ERROR", "[COrvaAccountManager::UpdateUserToken] Please call this after login."), 1u);
  // With a result other than 0 the text is a message for the user, so it goes to the UI and,
  // unlike the token, into the log.
  app_->HandleProfileFieldUpdated(L"Name is taken", &request, 1102, 2);
  EXPECT_EQ(sink_.calls, (std::vector<std::string>{"OnProfileFieldUpdated(p,0,3,)",
                                                   "OnProfileFieldUpdated(p,0,3,new-user-token-value)",
                                                   "OnProfileFieldUpdated(p,1102,2,Name is taken)"}));
  EXPECT_EQ(tqn::test::count_in_log("new-user-token-value"), 0);
  EXPECT_EQ(cap.count("INFO", "type:2 result:1102, Error message:Name is taken"), 1u);
}

TEST_F(WebSideTest, XmsSecretAndItsRenewal) {
  Jvt::CStringA secret;
  tqn::test::log_capture cap;
  // Without a stored secret the call answers 0 and logs the error, which keeps a caller from going
  // on with an empty one.
  EXPECT_EQ(app_->MicroService_GetXmppSecret(&secret), 0);
  EXPECT_EQ(cap.count("ERROR", "No XMS secret, please contact XMPP service admin."), 1u);
  app_->m_xmsSecret = "xms-secret-123";
  EXPECT_EQ(app_->MicroService_GetXmppSecret(&secret), 1);
  EXPECT_EQ(std::string(secret.view()), "xms-secret-123");
  EXPECT_EQ(tqn::test::count_in_log("xms-secret-123"), 0);
  // The recording wrapper reports a disconnected XMPP: nothing is asked of it.
  web_factory_.log.clear();
  // Answers 0 even though renewal is asked for with 1; the log was cleared above so that the count
  // covers this call alone.
  EXPECT_EQ(app_->MicroService_NeedToRenewXMSSecret(1), 0);
  EXPECT_EQ(std::count(web_factory_.log.begin(), web_factory_.log.end(), "COrvaMMXmppWrapper::RenewXmsSecret"), 0);
}

TEST_F(WebSideTest, DeviceIdentifierIsTheEncodedHashOfTheMac) {
  const Jvt::CStringW mac = Jvt::GetMacAddress();
  Jvt::CStringW id;
  app_->GetDeviceIdentifier(&id);
  // On a machine without a readable MAC address the identifier is the room device id from the
  // conference manager, so the test checks that branch and stops there.
  if (mac.IsEmpty()) {
    EXPECT_EQ(id, app_->m_confInstanceMgr->GetRoomDeviceId());
    return;
  }
  // The identifier is the SHA-256 digest of the address text, taken in binary and then encoded as
  // Base64. Encoding the digest's hex form would give a different text.
  const std::string reference = tqn::test::sh_out(
      "/usr/bin/python3 -c 'import base64,hashlib,sys; sys.stdout.write(base64.b64encode(hashlib.sha256(sys.argv[1].encode()).digest()).decode())' " +
      W(mac));
  EXPECT_EQ(W(id), reference);
}

TEST_F(WebSideTest, DeviceLocaleGoesToEveryMeetingWithTheWebDomain) {
  // A locale of 0 counts as not set: the call answers 0 and sends nothing to the meetings.
  app_->m_deviceLocale = 0;
  EXPECT_EQ(app_->PushDeviceLocaleToMeetings(), 0);
  EXPECT_EQ(ConfCalls("SendDeviceLocale"), 0u);
  app_->m_deviceLocale = 1041;
  ws_->SetWebDomain(L"https://web.example.test");
  EXPECT_EQ(app_->PushDeviceLocaleToMeetings(), 1);
  EXPECT_EQ(ConfCalls("SendDeviceLocale"), 1u);
  // One push sends two messages, the locale and the web domain that the module was given above.
  EXPECT_EQ(ConfCalls("SwitchWebDomain"), 1u);
}

// The downloads are real transfers from a loopback server whose results come back through
// the module: a missing picture (404) is fetched once more from its second address.
TEST_F(WebSideTest, BackgroundDownloadRetriesOnceFromItsSecondAddress) {
  Jvt::IQMMeetingWebImageCache* cache = Jvt::GetMeetingWebImageCache();
  Jvt::IQMVideoBackgroundData* store = Jvt::GetVideoBackgroundData();
  ASSERT_NE(cache, nullptr);
  ASSERT_NE(store, nullptr);
  ServedFolder http("background_served");
  ASSERT_TRUE(http.ok());
  RouteResults();
  // Put() is called for a.jpg alone, so the addresses built for missing.jpg and gone.jpg lead to
  // no file and fail as the test needs.
  const std::string served = http.Put("a.jpg", "jpeg");
  const Jvt::CStringW missing = Jvt::UTF8ToWide(http.Url("missing.jpg"));
  const Jvt::CStringW gone = Jvt::UTF8ToWide(http.Url("gone.jpg"));
  // Of the three entries one can start a download: the second is passed over for its leading 1,
  // the third for its empty address.
  app_->backgrounds = {{0, missing, L"Beach", L"", gone},
                       {1, L"https://img.invalid/skip.jpg", L"Skip", L"", L""},
                       {0, L"", L"Empty", L"", L""}};
  // Without the account's option nothing is downloaded.
  app_->DownloadVideoBackgroundImages();
  EXPECT_TRUE(app_->m_backgroundDownloads.size() == 0u);
  app_->backgroundOption = 1;
  app_->DownloadVideoBackgroundImages();
  ASSERT_EQ(app_->m_backgroundDownloads.size(), 1u);
  // A copy, because the record leaves the list when its download ends.
  const ImageDownloadRecord first = *app_->m_backgroundDownloads.records()[0];
  EXPECT_EQ(first.index, 1);
  // Asking again while it is pending starts nothing new.
  app_->DownloadVideoBackgroundImages();
  EXPECT_EQ(app_->m_backgroundDownloads.size(), 1u);
  // An answer for a request that is not in the list changes nothing and returns 0.
  EXPECT_EQ(app_->OnVideoBackgroundImageDownloaded(L"unknown", L"", 0), 0);

  // Both addresses missing: one retry, then the download ends; nothing is registered.
  ASSERT_TRUE(BackgroundDownloadsEnded());
  // Two transfers in all: the first address and one retry from the second. The repeated call made
  // while the first was pending added none.
  EXPECT_EQ(Downloads(), 2u);
  EXPECT_FALSE(cache->KnowsUrl(missing.GetString()));

  // The second address serves the picture: it is registered in the cache and the store under
  // the entry's address.
  ws_->script().ClearCalls();
  app_->backgrounds[0].secondUrl = Jvt::UTF8ToWide(served);
  // The entry that failed before may start again, as it is neither in the list nor known to the
  // cache.
  app_->DownloadVideoBackgroundImages();
  ASSERT_EQ(app_->m_backgroundDownloads.size(), 1u);
  // Copied before the wait, since the local path is needed after the list has been emptied.
  const ImageDownloadRecord retried = *app_->m_backgroundDownloads.records()[0];
  ASSERT_TRUE(BackgroundDownloadsEnded());
  // Again the failed first address and one retry, counted from the ClearCalls() above.
  EXPECT_EQ(Downloads(), 2u);
  EXPECT_EQ(tqn::test::read_file(W(retried.localPath)), "jpeg");
  EXPECT_TRUE(cache->KnowsUrl(missing.GetString()));
  EXPECT_GE(store->GetCount(), 1);
}

// Each started download is one record of the list, filled as the web list entry gives it; a
// download without a second address ends at its first failure, and one that left no file (or
// an empty one) leaves the list without registering anything.
TEST_F(WebSideTest, BackgroundDownloadRecordsAndTheirEnds) {
  Jvt::IQMMeetingWebImageCache* cache = Jvt::GetMeetingWebImageCache();
  ASSERT_NE(cache, nullptr);
  // The result sink is not registered in this test, so the records change only through the answers
  // handed in by hand below.
  app_->backgroundOption = 1;
  app_->backgrounds = {{1, L"https://img.invalid/skip.jpg", L"Skip", L"", L""},
                       {0, L"https://img.invalid/b.jpg", L"Hills", L"https://img.invalid/b_t.jpg",
                        L""},
                       {0, L"https://img.invalid/c.jpg", L"Lake", L"", L"https://img2.invalid/c.jpg"}};
  app_->DownloadVideoBackgroundImages();
  ASSERT_EQ(app_->m_backgroundDownloads.size(), 2u);
  const ImageDownloadRecord hills = *app_->m_backgroundDownloads.records()[0];
  EXPECT_EQ(hills.kind, 1);
  EXPECT_EQ(W(hills.url), "https://img.invalid/b.jpg");
  EXPECT_EQ(W(hills.name), "Hills");
  EXPECT_EQ(W(hills.extra), "https://img.invalid/b_t.jpg");
  EXPECT_EQ(hills.state, 0);
  EXPECT_TRUE(hills.note.IsEmpty());
  // The index is the entry's position in the web list, counted from 1 with skipped entries
  // included. Hills is second although it is the first record, and Lake is third.
  EXPECT_EQ(hills.index, 2);
  EXPECT_EQ(hills.flag, 1);
  EXPECT_TRUE(hills.secondUrl.IsEmpty());
  EXPECT_EQ(hills.retry, 0);
  EXPECT_FALSE(hills.downloadRequestId.IsEmpty());
  EXPECT_EQ(W(hills.localPath).rfind(W(Jvt::GetDefaultVideoBackgroundFolder()), 0), 0u);
  const ImageDownloadRecord lake = *app_->m_backgroundDownloads.records()[1];
  EXPECT_EQ(lake.index, 3);
  EXPECT_EQ(W(lake.secondUrl), "https://img2.invalid/c.jpg");
  // The retry count starts at 1 when the entry has a second address and at 0 when it has none, so
  // it states how many further attempts are left.
  EXPECT_EQ(lake.retry, 1);
  EXPECT_NE(lake.downloadRequestId, hills.downloadRequestId);
  EXPECT_TRUE(app_->m_backgroundDownloads.FindByUrl(L"https://img.invalid/c.jpg"));

  // No second address: the first failure ends the download.
  EXPECT_EQ(app_->OnVideoBackgroundImageDownloaded(hills.downloadRequestId, L"", 7), 1);
  ASSERT_EQ(app_->m_backgroundDownloads.size(), 1u);
  EXPECT_EQ(app_->m_backgroundDownloads.FindByRequest(hills.downloadRequestId), nullptr);
  // Success without a file: the record goes, the cache learns nothing.
  { std::ofstream(std::string(Jvt::WideToUTF8(lake.localPath.view()).GetString())); }
  // The empty file was created just above under the record's own path. An error of 0 is thus not
  // enough to register a picture; the file must have content too.
  EXPECT_EQ(app_->OnVideoBackgroundImageDownloaded(lake.downloadRequestId, L"", 0), 1);
  EXPECT_EQ(app_->m_backgroundDownloads.size(), 0u);
  EXPECT_FALSE(cache->KnowsUrl(L"https://img.invalid/c.jpg"));
  // The same answer again finds nothing.
  EXPECT_EQ(app_->OnVideoBackgroundImageDownloaded(lake.downloadRequestId, L"", 0), 0);
}

TEST_F(WebSideTest, RoomLogoGoesToTheDocumentsFolder) {
  app_->DownloadRoomLogo(L"");
  EXPECT_TRUE(app_->m_roomLogoPath.IsEmpty());
  app_->DownloadRoomLogo(L"https://logo.invalid/l.png");
  // The file name is partly generated, so the folder is checked as a prefix and the fixed part of
  // the name separately.
  const std::string path = W(app_->m_roomLogoPath);
  const std::string folder = W(Jvt::CFileName::GetSpecialFolder(Jvt::CFileName::kDocuments));
  EXPECT_EQ(path.rfind(folder, 0), 0u);
  EXPECT_NE(path.find("/roomlogo_"), std::string::npos);
  EXPECT_EQ(W(app_->m_roomLogoURL), "https://logo.invalid/l.png");
  EXPECT_FALSE(app_->m_roomLogoRequestId.IsEmpty());
}

// ---- companions and do-not-disturb ----

TEST(ManagerFactoryTest, TheStickerManagerIsTheRealOneWithItsSyncService) {
  CKVPTAppManagerFactory factory;
  // The caller owns what the factory creates, so the manager is released at the end of the test.
  std::unique_ptr<ns_orva_messager::PrivateStickerMgrImp> mgr(factory.CreatePrivateStickerMgr());
  ASSERT_NE(mgr, nullptr);
  EXPECT_NE(mgr->syncService, nullptr);
  EXPECT_EQ(mgr->GetSyncService(), static_cast<ns_orva_syncer::SyncableService*>(mgr->syncService));
}

TEST_F(WebSideTest, CompanionsAreWiredInOrderAndSkippedWhenMissing) {
  KV_webservice::LoginFeatureHolder features;
  struct Mode {
    uint8_t flag;
    int32_t option;
    int32_t word;
    int mode;
  } modes[] = {{1, 1, 0x80, 2}, {0, 1, 0x80, 1}, {1, 0, 0x80, 1}, {1, 1, 0x40, 1}};
  // Mode 2 needs all three: the flag, the option and bit 0x80 in the word. Each later row breaks
  // one of them and falls back to 1; the last has 0x40, which sets another bit.
  for (const Mode& m : modes) {
    features.flag = m.flag;
    features.features.values1[0] = m.option;
    features.features.values2[0] = m.word;
    EXPECT_EQ(CKVPTApp::FileContentModeOf(features), m.mode);
  }
  // Drops what building the application object may have written, so the list below holds these
  // five calls alone.
  web_factory_.wiring.clear();
  features.flag = 1;
  features.features.values1[0] = 1;
  features.features.values2[0] = 0x80;
  app_->ConfigureFileContentMgr(features);
  app_->ConfigurePrivateStickerMgr();
  app_->ConfigureMessengerSyncService();
  app_->ConfigureNotificationSettings();
  app_->ConfigureLinkCrawler();
  EXPECT_EQ(web_factory_.wiring,
            (std::vector<std::string>{"FileContent::Init", "FileContent::SetMode 2",
                                      "Stickers::Init files", "Settings::Setup",
                                      "Settings::Register", "Crawler::Setup", "Crawler::Start"}));
  // The messenger starts the sticker manager's web requests.
  ASSERT_NE(web_factory_.messenger, nullptr);
  // The cast converts to the delegate base before comparing, since a base inside the messenger may
  // lie at another address than the object itself.
  EXPECT_EQ(app_->m_privateStickerMgr->operationDelegate,
            static_cast<ns_orva_messager::StickerOperationDelegate*>(web_factory_.messenger));
  // ... and hands the manager the results of sent stickers.
  EXPECT_EQ(web_factory_.messenger->GetPrivateStickerListener(), app_->m_privateStickerMgr->GetOperationCallBack());

  // The sign-in runs them in this order.
  web_factory_.wiring.clear();
  // Called without a feature set, so the file-content mode is 1 here and not the 2 of the direct
  // call above.
  app_->AttachCompanionsAfterLogin(nullptr);
  EXPECT_EQ(web_factory_.wiring,
            (std::vector<std::string>{"FileContent::Init", "FileContent::SetMode 1",
                                      "Stickers::Init files", "Settings::Setup",
                                      "Settings::Register", "Crawler::Setup", "Crawler::Start"}));

  web_factory_.noFileContent = true;
  web_factory_.noSettings = true;
  // The flags act while the managers are created, so the application object has to be built again
  // after they are set.
  MakeApp();
  web_factory_.wiring.clear();
  app_->ConfigureFileContentMgr(features);
  app_->ConfigureNotificationSettings();
  app_->ConfigurePrivateStickerMgr();
  // The missing managers add no lines, and the sticker manager is still initialised, with null in
  // place of the file-content manager.
  EXPECT_EQ(web_factory_.wiring, std::vector<std::string>{"Stickers::Init null"});
}

// The unsupported-message manager hears the messenger's history adaptor from sign-in on, and no
// longer once the application object has released it.
TEST_F(WebSideTest, TheUnsupportedMessageManagerListensFromSignInUntilReleased) {
  struct UI final : ns_unsupport_message::IUnsupportMessageUICallback {
    void OnUnsupportMessageSearched(int32_t, const Jvt::CStringW&, const Jvt::CStringW& session,
                                    const Jvt::CStringW& message) override {
      heard.push_back(W(session) + " " + W(message));
    }
    std::vector<std::string> heard;
  } ui;
  ns_unsupport_message::UnsupportMessageMgrImpl* mgr = app_->GetUnsupportMessageMgr();
  ASSERT_NE(mgr, nullptr);
  ASSERT_NE(web_factory_.messenger, nullptr);
  // The suite's messenger is made without one: it gets the history adaptor of this build.
  auto* history = new ns_orva_messager::XMSHistoryMessageAdaptor;
  // The messenger takes ownership through the deleter given here, so the test must not delete the
  // adaptor and may use its pointer while the messenger lives.
  web_factory_.messenger->set_member(
      ns_orva_messager::MessengerMember::XMSHistoryMessageAdaptor,
      {history, [](void* p) { delete static_cast<ns_orva_messager::XMSHistoryMessageAdaptor*>(p); }});
  ns_orva_messager::XMSAdaptorEvent_s event;
  event.key.kind = ns_unsupport_message::kXMSEventUnsupported;
  event.sessionId = L"a@h";
  event.returnedIds = {L"m1"};

  app_->AttachCompanionsAfterLogin(nullptr);
  // The callback is a local object, so the manager must be released before this test ends, as it
  // is below.
  mgr->SetUICallback(&ui);
  history->GetListenerMgr()->NotifyEvent(event);
  EXPECT_EQ(ui.heard, std::vector<std::string>{"a@h m1"});

  app_->ReleaseUnsupportMessageMgr();
  EXPECT_EQ(app_->GetUnsupportMessageMgr(), nullptr);
  history->GetListenerMgr()->NotifyEvent(event);  // reaches no released listener
  // Still the one message from before the release: the manager took itself off the adaptor's
  // listener list.
  EXPECT_EQ(ui.heard.size(), 1u);
}

// Fixture for the do-not-disturb checks, with a clock the tests move by hand. It keeps short names
// for the messenger and settings doubles of the application object built in SetUp(); after another
// MakeApp() they have to be fetched again.
class DndTest : public WebSideTest {
 protected:
  void SetUp() override {
    // Installed before the application object is built, so that times it takes from the start come
    // from the fake clock. TearDown() goes the other way round and removes the clock last.
    clock_ = std::make_unique<plat::clock::fake_clock>();
    WebSideTest::SetUp();
    m_ = web_factory_.messenger;
    s_ = web_factory_.settings;
    ASSERT_NE(m_, nullptr);
    ASSERT_NE(s_, nullptr);
  }
  void TearDown() override {
    WebSideTest::TearDown();
    clock_.reset();
  }
  std::unique_ptr<plat::clock::fake_clock> clock_;
  PresenceMessenger* m_ = nullptr;
  Settings* s_ = nullptr;
};

TEST_F(DndTest, EntryIsThrottledAndWaitsForThePresenceChangeInterval) {
  s_->inWindow = 1;
  // The first check runs at once: it switches the presence to 4 and calls operation 18 once.
  app_->CheckIfTurnToDND();
  EXPECT_EQ(m_->changes, std::vector<int32_t>{4});
  EXPECT_EQ(s_->op18, 1);
  // Back to available by hand; a check within 10 s does nothing.
  m_->presence = 1;
  clock_->advance_ms(5000);
  app_->CheckIfTurnToDND();
  // The unchanged counter shows that the check was skipped as a whole, not merely that the
  // presence was left alone.
  EXPECT_EQ(s_->op18, 1);
  EXPECT_EQ(m_->changes.size(), 1u);
  // 15 s after the change: checked, but the presence waits for 20 s.
  clock_->advance_ms(10000);
  app_->CheckIfTurnToDND();
  EXPECT_EQ(s_->op18, 2);
  EXPECT_EQ(m_->changes.size(), 1u);
  // Now 25 s have passed since the switch and 10 s since the last check, so neither interval holds
  // any longer and 4 is set again.
  clock_->advance_ms(10000);
  app_->CheckIfTurnToDND();
  EXPECT_EQ(m_->changes, (std::vector<int32_t>{4, 4}));
}

TEST_F(DndTest, WallClockStepsDoNotHoldTheThrottles) {
  s_->inWindow = 1;
  app_->CheckIfTurnToDND();
  // Set by hand, so that a second switch would be visible as another entry in changes.
  m_->presence = 1;
  const int64_t now = static_cast<int64_t>(clock_->now_us());
  // Moves the real-time reading to a fixed moment less one hour, 3600 * 1000 * 1000 microseconds.
  clock_->set_real_time_us(1615107907042000LL - 3600LL * 1000 * 1000);
  (void)now;
  clock_->advance_ms(20000);
  // The 20 s advanced above satisfy both intervals in spite of the step, so the throttles have to
  // measure elapsed time and not the wall clock.
  app_->CheckIfTurnToDND();
  EXPECT_EQ(m_->changes, (std::vector<int32_t>{4, 4}));
}

TEST_F(DndTest, OfflineNeverEntersAndTheSettingsDecide) {
  // Entry needs a presence other than 0 and 4, and either a snooze or a window that is not turned
  // off for now. Turning it off does not cancel a snooze: {1, 0, 1, 1} still enters, but without
  // operation 18.
  struct Case {
    int32_t presence, inWindow, snoozed, offNow;
    bool enters;
    int op18;
  } cases[] = {
      {0, 1, 0, 0, false, 0},  // offline
      {4, 1, 0, 0, false, 0},  // already there
      {1, 0, 0, 0, false, 0},  // neither in range
      {1, 1, 0, 1, false, 0},  // in the window, turned off for now
      {1, 0, 1, 0, true, 1},   // snoozed
      {1, 0, 1, 1, true, 0},   // snoozed, turned off for now: no operation 18
      {2, 1, 0, 0, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.presence) + std::to_string(c.inWindow) +
                 std::to_string(c.snoozed) + std::to_string(c.offNow));
    // The fake clock stands still in this loop, so clearing the three times is what keeps one case
    // from throttling the next.
    app_->m_lastTurnToDNDTime = app_->m_lastPresenceChangeTime = app_->m_lastLeaveDNDTime = 0;
    m_->presence = c.presence;
    m_->changes.clear();
    s_->op18 = 0;
    s_->inWindow = c.inWindow;
    s_->snoozed = c.snoozed;
    s_->offNow = c.offNow;
    app_->CheckIfTurnToDND();
    EXPECT_EQ(m_->changes, c.enters ? std::vector<int32_t>{4} : std::vector<int32_t>{});
    EXPECT_EQ(s_->op18, c.op18);
  }
}

TEST_F(DndTest, LeavingRestoresTheRightPresence) {
  // Leaving is held back by a snooze, or by the window unless it is turned off for now. Otherwise
  // a join state of 2 gives presence 2, and outside a meeting the state flag decides between 1 and
  // 3.
  struct Case {
    int32_t joinState, stateFlag, snoozed, inWindow, offNow;
    std::vector<int32_t> changes;
  } cases[] = {
      {2, 0, 0, 0, 0, {2}},  // in a meeting
      {0, 1, 0, 0, 0, {1}},
      {0, 0, 0, 0, 0, {3}},
      {0, 0, 1, 0, 0, {}},   // still snoozed
      {0, 0, 0, 1, 0, {}},   // still in the window
      {0, 1, 0, 1, 1, {1}},  // in the window but turned off for now
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.joinState) + std::to_string(c.stateFlag) +
                 std::to_string(c.snoozed) + std::to_string(c.inWindow));
    app_->m_lastTurnToDNDTime = app_->m_lastPresenceChangeTime = app_->m_lastLeaveDNDTime = 0;
    KVPTAppDoubleAnswersForTesting().confJoinStates[0] = c.joinState;
    // Each case starts in do-not-disturb, the presence that is to be left.
    m_->presence = 4;
    m_->stateFlag = c.stateFlag;
    m_->changes.clear();
    s_->snoozed = c.snoozed;
    s_->inWindow = c.inWindow;
    s_->offNow = c.offNow;
    app_->CheckIfTurnOffDND();
    EXPECT_EQ(m_->changes, c.changes);
  }
  // The join states live in a shared object outside the fixture, so the value is put back for the
  // tests that run later.
  KVPTAppDoubleAnswersForTesting().confJoinStates[0] = 0;
}

TEST_F(DndTest, ASettingEventLetsBothChecksRunAtOnce) {
  s_->inWindow = 1;
  app_->CheckIfTurnToDND();
  ASSERT_EQ(m_->changes.size(), 1u);
  // Turned off for now: leaving is due but both throttles still hold.
  s_->offNow = 1;
  // One second is well inside the 10 s and 20 s intervals, so the check below changes nothing
  // although leaving is due.
  clock_->advance_ms(1000);
  app_->CheckIfTurnOffDND();
  EXPECT_EQ(m_->changes.size(), 1u);
  ASSERT_NE(app_->m_notificationSettingListener, nullptr);
  app_->m_notificationSettingListener->OnDNDNowSettingApplied();
  // The event makes the checks run without waiting: the presence goes from 4 to 3, the value for
  // no meeting and a state flag of 0.
  EXPECT_EQ(m_->changes, (std::vector<int32_t>{4, 3}));
}

// The real settings manager decides, over the test user's messenger database in Kolkata: its
// window 22:00-07:00 turns the presence to do-not-disturb at 23:30, not at 07:00, and not once
// it is turned off for now.
TEST_F(DndTest, TheRealSettingsWindowEntersDoNotDisturb) {
  // The window is given in local time, so the zone is pinned to keep the result independent of the
  // machine's own.
  tqn::test::tz_pin tz("Asia/Kolkata");
  orva_data::MsgDBOpenInfo_s info;
  info.myJid = L"dnd.window@test.invalid";
  info.mode = 1;
  // The real settings manager works over this database, so it is opened before the application
  // object is built again.
  ASSERT_NE(Jvt::msgdb::instance()->InitDBFile(info), 0);
  web_factory_.realSettings = true;
  MakeApp();
  // MakeApp() replaced the messenger, so the pointer from SetUp() is taken anew. s_ belongs to the
  // former object and is not used from here on.
  m_ = web_factory_.messenger;
  ns_im_notification::NotificationSettingMgrImpl* settings = app_->m_notificationSettingMgr;
  ASSERT_NE(settings, nullptr);
  settings->RegisterWithMessenger(nullptr);
  // Start and end are minutes after midnight: 22 * 60 = 1320 and 7 * 60 = 420. The start is later
  // than the end, so the window runs across midnight.
  ASSERT_TRUE(settings->adaptor()->ApplySettings(ns_im_notification::DndSetting_s{1, 22 * 60, 7 * 60}));
  // 2021-03-07 in UTC+5:30.
  auto at = [&](int hour, int minute) {
    // Turns local time into UTC by taking off 19800 s, which is 5.5 hours, and then into
    // microseconds. For 23:30 that is the day's start plus 84600 s less 19800 s, or 18:00 UTC.
    // Hours above 23 reach the next day: 24 + 7 is 07:00 there.
    clock_->set_real_time_us((1615075200LL + hour * 3600LL + minute * 60LL - 19800LL) * 1000000LL);
    // The clock jumps between the calls, also backwards, so the throttle times are cleared to let
    // each check decide by the window alone.
    app_->m_lastTurnToDNDTime = app_->m_lastPresenceChangeTime = app_->m_lastLeaveDNDTime = 0;
    m_->presence = 1;
    m_->changes.clear();
    app_->CheckIfTurnToDND();
    return m_->changes;
  };
  EXPECT_EQ(at(23, 30), std::vector<int32_t>{4});
  EXPECT_EQ(at(24 + 7, 0), std::vector<int32_t>{});
  // Together with the line above this fixes the edge: 06:59 is still inside, 07:00 is already
  // outside.
  EXPECT_EQ(at(24 + 6, 59), std::vector<int32_t>{4});
  ASSERT_TRUE(settings->TurnOffDNDForNow());
  // The same minute as before, so turning the window off is the one thing that can have changed
  // the result.
  EXPECT_EQ(at(24 + 6, 59), std::vector<int32_t>{});
  // The application object and its settings manager go before the database is signed off. The
  // reset in TearDown() then finds nothing left to do.
  app_.reset();
  Jvt::msgdb::instance()->SignOff();
}

}  // namespace
}  // namespace ptapp_test
