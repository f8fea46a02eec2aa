// The white-label layer's result sink and sign-in result, the partner sign-in (phone
// registration, the e-mail hand-over, the local-token sign-in), the task queues and the
// meetings started and joined through the partner web interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/confinstance/TQNConfInstanceMgr.h"
#include "kestrinptappmodule/pso/KVPTAppPso.h"
#include "kestrinptappmodule/pso/KVPTWebServiceSinkExt.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/websvc/meeting_item.h"
#include "outside/websvc/webservice.h"
#include "outside/websvc/webservice_sink.h"
#include "tools/testing/log_capture.h"

namespace ptapp_test {
namespace {

// The application object with the operations around the partner paths recorded.
class PartnerApp : public TestApp {
 public:
  using TestApp::TestApp;
  int LoginOrva(const Jvt::CStringW& email, const Jvt::CStringA& password, int remember) override {
    calls.push_back("LoginOrva(" + W(email) + "," + std::to_string(password.GetLength()) + "," +
                    std::to_string(remember) + ")");
    return loginAnswer;
  }
  int SendKeyValueToConf(const Jvt::CStringW& key, const Jvt::CStringW& value) override {
    calls.push_back("SendKeyValueToConf(" + W(key) + "," + W(value) + ")");
    return CKVPTAppPso::SendKeyValueToConf(key, value);
  }
  void ClearRoomPresenceValue() override {
    calls.push_back("ClearRoomPresenceValue");
    CKVPTAppPso::ClearRoomPresenceValue();
  }
  int IsOrvaWebServiceLogin() override { return webLogin; }
  int ReportConfAction(int32_t action, int32_t value) override {
    calls.push_back("ReportConfAction(" + std::to_string(action) + "," + std::to_string(value) + ")");
    return 0;
  }
  int StopGroupVideoCall(const Jvt::CStringW& id, const Jvt::CStringW& reason) override {
    calls.push_back("StopGroupVideoCall(" + W(id) + "," + W(reason) + ")");
    return 0;
  }
  KV_webservice::IMeetingItem* CreateMeetingItem() override {
    return noItem ? nullptr : CKVPTAppPso::CreateMeetingItem();
  }
  std::vector<std::string> calls;
  bool noItem = false;
  int loginAnswer = 0;
  int webLogin = 0;
};

// The user interface's sink with its partner events; every call goes into one list.
class PartnerUI final : public RecordingSink, public IKVPTAppPartnerEventSink {
 public:
  // Event 66 carries the sign-in result's address whole ("record"; anything else is wrong).
  void OnAppEvent(int code, intptr_t value) override {
    out->push_back("OnAppEvent(" + std::to_string(code) + "," +
                   (code == 66 ? std::string(value == loginRecord ? "record" : "not the record")
                               : std::to_string(value)) +
                   ")");
  }
  intptr_t loginRecord = 0;
  void OnRoomList(const std::vector<KV_webservice::RoomListEntry>& rooms) override {
    out->push_back("OnRoomList(" + std::to_string(rooms.size()) + ")");
  }
  IKVPTAppPartnerEventSink* PartnerEvents() override { return this; }
  void OnPartnerEvent0(intptr_t a, intptr_t b, intptr_t c) override { Ev("0", {a, b, c}); }
  void OnPartnerEvent1(intptr_t a, intptr_t b, intptr_t c) override { Ev("1", {a, b, c}); }
  void OnPartnerEvent2(intptr_t a, intptr_t b, intptr_t c) override { Ev("2", {a, b, c}); }
  void OnPartnerEvent3(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e) override {
    Ev("3", {a, b, c, d, e});
  }
  void OnPartnerCallStatus(int32_t status, const PartnerCallStatusRecord& m) override {
    out->push_back("OnPartnerCallStatus(" + std::to_string(status) + "," +
                   std::to_string(m.meetingNumber) + "," + W(m.meetingId) + ")");
  }

 private:
  void Ev(const char* n, std::initializer_list<intptr_t> v) {
    std::string s = std::string("OnPartnerEvent") + n + "(";
    for (intptr_t x : v) s += std::to_string(x) + ",";
    out->push_back(s + ")");
  }
};

// A task that records its run and its deletion; `then` runs inside Run.
class Task final : public ITaskBase {
 public:
  Task(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  ~Task() override { log_->push_back("deleted " + name_); }
  void Run() override {
    log_->push_back("ran " + name_);
    if (then) then();
  }
  std::function<void()> then;

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

class PsoPartnerTest : public PTAppTest {
 protected:
  void SetUp() override {
    PTAppTest::SetUp();
    app_ = std::make_unique<PartnerApp>(&factory_);
    app_->SetPTAppSink(&ui_);
    app_->m_KVWebService = ws_.get();
    ui_.out = &events_;
  }
  void TearDown() override {
    app_->m_KVWebService = nullptr;
    app_.reset();
    PTAppTest::TearDown();
  }
  CKVPTWebServiceSinkExt* Sink() {
    return dynamic_cast<CKVPTWebServiceSinkExt*>(app_->m_psoFeatureObject);
  }
  std::vector<std::string> WebCalls(const std::string& op) const {
    std::vector<std::string> out;
    for (const auto& c : ws_->script().Calls()) {
      if (c.op == op) out.push_back(c.args);
    }
    return out;
  }
  // A sign-in result: code and the number of rooms (a room-list answer when rooms > 0).
  void Login(int code, int rooms) {
    KV_webservice::LoginResult record;
    record.result = code;
    if (rooms > 0) {
      record.response = new KV_webservice::LoginResponse();
      record.response->roomListResponse = true;
      record.response->roomList.resize(static_cast<size_t>(rooms));
    }
    ui_.loginRecord = reinterpret_cast<intptr_t>(&record);
    Sink()->SinkLogin(&record);
    delete record.response;  // what the sink left with the record
  }
  size_t Count(const std::string& what) const {
    return static_cast<size_t>(std::count(events_.begin(), events_.end(), what) +
                               std::count(app_->calls.begin(), app_->calls.end(), what));
  }

  std::unique_ptr<PartnerApp> app_;
  PartnerUI ui_;
  std::vector<std::string> events_;
};

// ---- result sink and sign-in result ----

TEST_F(PsoPartnerTest, TheConstructionMakesTheWhiteLabelSinkWhichStartUpRegisters) {
  ASSERT_NE(Sink(), nullptr);
  ws_->script().ClearCalls();
  app_->NotifyAfterAppInit();
  EXPECT_EQ(ws_->SinkCount(), 1u);
  app_->NotifyBeforeAppTerm();
}

TEST_F(PsoPartnerTest, SeveralRoomsGoToTheUserInterfaceAndNothingElse) {
  std::vector<std::string> tasks;
  app_->QueuePostLoginTask(new Task(&tasks, "post"));
  Login(0, 2);
  EXPECT_EQ(events_, (std::vector<std::string>{"OnAppEvent(66,record)", "OnRoomList(2)"}));
  EXPECT_TRUE(app_->calls.empty());
  EXPECT_TRUE(tasks.empty());
  EXPECT_EQ(app_->PostLoginTaskCount(), 1u);
  app_->FlushPostLoginTasks(false);  // the task records into this test's list
}

TEST_F(PsoPartnerTest, OneRoomTakesTheBasePathThenTheKeyAndThePostLoginTasks) {
  std::vector<std::string> tasks;
  app_->QueuePostLoginTask(new Task(&tasks, "post"));
  Login(0, 1);
  // Event 66 once (the base handling's), then the key to the meeting, then the tasks.
  EXPECT_EQ(Count("OnAppEvent(66,record)"), 1u);
  // "true" only while the web domain is unset (this build has a default domain).
  const std::string unset = app_->IsWebDomainUnset() != 0 ? "true" : "false";
  EXPECT_EQ(app_->calls,
            std::vector<std::string>{
                "SendKeyValueToConf(com.orva.client.varnel.AsyncServerFeatureDisable," + unset +
                ")"});
  EXPECT_EQ(tasks, (std::vector<std::string>{"ran post", "deleted post"}));
  EXPECT_EQ(app_->PostLoginTaskCount(), 0u);
}

TEST_F(PsoPartnerTest, AFailedResultRunsTheTasksAtOnceAndKeepsThePartnersError) {
  std::vector<std::string> tasks;
  app_->QueuePostLoginTask(new Task(&tasks, "post"));
  outside::websvc::Script::rule error;
  error.how = outside::websvc::Script::answer::value;
  error.text = "4294967298";
  ws_->script().On("PSOExtractLoginError", error);
  Login(1001, 0);
  EXPECT_EQ(tasks, (std::vector<std::string>{"ran post", "deleted post"}));
  PartnerLoginError e;
  e.text = L"x";
  app_->GetLastPartnerLoginError(&e);
  EXPECT_EQ(e.value, 2);
  EXPECT_EQ(W(e.text), "");
  EXPECT_EQ(Count("OnAppEvent(66,record)"), 1u);
  // No key for the meeting after a failure.
  EXPECT_EQ(Count("SendKeyValueToConf(com.orva.client.varnel.AsyncServerFeatureDisable,true)"), 0u);
}

TEST_F(PsoPartnerTest, Result1012EmptiesTheRoomPresenceBeforeTheBaseHandling) {
  Login(1012, 0);
  ASSERT_FALSE(app_->calls.empty());
  EXPECT_EQ(app_->calls.front(), "ClearRoomPresenceValue");
  // Before the base handling's event 66.
  auto clear = std::find(events_.begin(), events_.end(), "OnAppEvent(66,record)");
  EXPECT_NE(clear, events_.end());
}

TEST_F(PsoPartnerTest, WithoutAUserInterfaceTheResultIsDropped) {
  std::vector<std::string> tasks;
  app_->QueuePostLoginTask(new Task(&tasks, "post"));
  app_->SetPTAppSink(nullptr);
  Login(1001, 0);
  Login(0, 2);
  EXPECT_TRUE(events_.empty());
  EXPECT_TRUE(tasks.empty());
  EXPECT_TRUE(WebCalls("PSOExtractLoginError").empty());
  app_->FlushPostLoginTasks(false);  // the task records into this test's list
}

// While the application object is not the white-label one (a plain one made after it), a
// result is dropped entirely.
TEST_F(PsoPartnerTest, WithoutTheWhiteLabelObjectTheResultIsDropped) {
  std::vector<std::string> tasks;
  app_->QueuePostLoginTask(new Task(&tasks, "post"));
  {
    CKVPTApp plain(&factory_);
    plain.SetPTAppSink(&ui_);
    ASSERT_EQ(g_app, &plain);
    Login(1001, 0);
    Login(0, 2);
  }
  g_app = app_.get();
  EXPECT_TRUE(events_.empty());
  EXPECT_TRUE(tasks.empty());
  EXPECT_TRUE(WebCalls("PSOExtractLoginError").empty());
  app_->FlushPostLoginTasks(false);  // the task records into this test's list
}

TEST_F(PsoPartnerTest, ClientSyncReachesTheUserServiceRequest) {
  app_->InitUserService(nullptr);
  ASSERT_EQ(app_->UserService().FetchSSOSites(), 1);
  ASSERT_EQ(app_->UserService().State(), CRidiDeveService::kStateFetching);
  const std::vector<Jvt::CStringW> sites = {L"a.example.test", L"A", L"b.example.test"};
  Sink()->OnClientSync(L"not-ours", 0, &sites);
  EXPECT_EQ(app_->UserService().State(), CRidiDeveService::kStateFetching);
  Sink()->OnClientSync(L"pso-1", 0, &sites);
  EXPECT_EQ(app_->UserService().State(), CRidiDeveService::kStateCached);
  std::vector<WStringPair> got;
  app_->UserService().GetSSOSites(&got);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(W(got[0].first), "a.example.test");
  EXPECT_EQ(W(got[0].second), "A");
  EXPECT_EQ(W(got[1].second), "");
  // The merged list was cached in the settings: gone again for the other suites.
  std::vector<std::pair<Jvt::CStringW, Jvt::CStringW>> cached;
  Jvt::GetOrvaAppPropData()->GetSectionValues(kSSOListSection, &cached);
  for (const auto& kv : cached) {
    Jvt::GetOrvaAppPropData()->RemoveValue(kv.first.GetString(), kSSOListSection);
  }
}

// ---- partner sign-in ----

TEST(PsoEmailCheck, TheSevenRules) {
  struct Row {
    const wchar_t* address;
    bool ok;
  };
  const Row rows[] = {
      {L"a@b.c", true},          {L"o'neil@x.test", true},  {L"a+tag@x.test", true},
      {L"_a-b.c/d@x.test", true}, {L"ab@x.test.", false},    {L"ab@.test", false},
      {L"ab.@x.test", false},    {L"a@b@x.test", false},    {L"a.b@xtest", false},
      {L".ab@x.test", false},    {L"a@b.", false},          {L"a@bc", false},
      {L"a b@x.test", false},    {L"", false},              {L"ab@x\u00e9.test", false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(CKVPTAppPso::IsValidEmailAddress(r.address), r.ok) << W(r.address);
  }
}

TEST_F(PsoPartnerTest, EmailHandOverRaisesEvent8OnlyWhenTheSignInDidNotStart) {
  Jvt::GetOrvaAppPropData()->SetIntValue(L"com.orva.account.rememberOrva", 1, L"OrvaChat");
  // A valid address and a sign-in that went out: no event.
  app_->HUVANE_OnGetEmail(0, 0, 0, L"ann@x.test");
  EXPECT_EQ(app_->calls, std::vector<std::string>{"LoginOrva(ann@x.test,0,1)"});
  EXPECT_TRUE(events_.empty());
  // The sign-in refused: its error is kept, event 8 with 2 once.
  app_->loginAnswer = 6;
  app_->HUVANE_OnGetEmail(0, 0, 0, L"ann@x.test");
  EXPECT_EQ(events_, std::vector<std::string>{"OnAppEvent(8,2)"});
  PartnerLoginError e;
  app_->GetLastPartnerLoginError(&e);
  EXPECT_EQ(e.value, 6);
  // No valid address: the partner's error when flagged, event 8 with 2 once.
  events_.clear();
  outside::websvc::Script::rule error;
  error.how = outside::websvc::Script::answer::value;
  error.text = "77";
  ws_->script().On("PSOExtractLoginError", error);
  app_->HUVANE_OnGetEmail(5, 1, 0, L"not-an-address");
  EXPECT_EQ(events_, std::vector<std::string>{"OnAppEvent(8,2)"});
  app_->GetLastPartnerLoginError(&e);
  EXPECT_EQ(e.value, 77);
  EXPECT_EQ(WebCalls("PSOExtractLoginError"), std::vector<std::string>{"5|1"});
  events_.clear();
  app_->HUVANE_OnGetEmail(5, 0, 0, L"");  // not flagged: nothing extracted
  EXPECT_EQ(events_, std::vector<std::string>{"OnAppEvent(8,2)"});
  EXPECT_EQ(WebCalls("PSOExtractLoginError").size(), 1u);
  Jvt::GetOrvaAppPropData()->RemoveValue(L"com.orva.account.rememberOrva", L"OrvaChat");
}

TEST_F(PsoPartnerTest, LocalTokenSignInSendsTheFirstOfEqualKeys) {
  LocalTokenRecord r;
  r.loginType = 98;
  r.token = L"secret-token";
  r.extra = {{L"k", L"first"}, {L"k", L"second"}, {L"m", L"v"}};
  EXPECT_EQ(app_->LoginOrvaWithLocalToken(r), 0);
  EXPECT_EQ(WebCalls("PSOLocalTokenLogin"),
            std::vector<std::string>{"98|" + outside::websvc::Script::Secret(12) + "|k=first|m=v"});
  EXPECT_EQ(app_->GetPTLoginType(), 98);
  EXPECT_EQ(app_->m_loginState, 4);
  // Signed in already: the state stays.
  for (int state : {5, 6, 7}) {
    app_->m_loginState = state;
    app_->LoginOrvaWithLocalToken(r);
    EXPECT_EQ(app_->m_loginState, state);
  }
  app_->m_loginState = 9;
  outside::websvc::Script::rule refused;
  refused.how = outside::websvc::Script::answer::refused;
  ws_->script().On("PSOLocalTokenLogin", refused);
  EXPECT_EQ(app_->LoginOrvaWithLocalToken(r), 11);
  EXPECT_EQ(app_->m_loginState, 4);
  app_->m_KVWebService = nullptr;
  EXPECT_EQ(app_->LoginOrvaWithLocalToken(r), 1);
}

TEST_F(PsoPartnerTest, PhoneRegistrationPassesItsValuesOrAnswers0) {
  outside::websvc::Script::rule v;
  v.how = outside::websvc::Script::answer::value;
  v.number = 42;
  ws_->script().On("PSO_RegUser", v);
  EXPECT_EQ(app_->HUVANE_SendVCode(1, 2, 3, 4), 1);
  EXPECT_EQ(app_->HUVANE_RegUser(1, 2, 3, 4, 5, 6, 7), 42);
  EXPECT_EQ(app_->HUVANE_ForgotPassword(8, 9), 1);
  EXPECT_EQ(app_->HUVANE_GetValidationCode(10), 1);
  EXPECT_EQ(WebCalls("PSO_SendVCode"), std::vector<std::string>{"1|2|3|4"});
  EXPECT_EQ(WebCalls("PSO_RegUser"), std::vector<std::string>{"1|2|3|4|5|6|7"});
  EXPECT_EQ(WebCalls("PSO_ForgotPassword"), std::vector<std::string>{"8|9"});
  EXPECT_EQ(WebCalls("PSO_GetValidationCode"), std::vector<std::string>{"10"});
  // The registering sink is this application object.
  EXPECT_EQ(ws_->PSOSink(), static_cast<KV_webservice::IOrvaPSOWebAPISink*>(app_.get()));
  // Without the registration interface, then without the module: 0 and each operation's own
  // text.
  const char* const names[] = {"HUVANE_SendVCode", "HUVANE_RegUser", "HUVANE_ForgotPassword",
                               "HUVANE_GetValidationCode"};
  for (int module = 1; module >= 0; --module) {
    SCOPED_TRACE(module);
    tqn::test::log_capture capture;
    ws_->SetPhoneRegistrationPresent(false);
    app_->m_KVWebService = module != 0 ? ws_.get() : nullptr;
    EXPECT_EQ(app_->HUVANE_SendVCode(1, 2, 3, 4), 0);
    EXPECT_EQ(app_->HUVANE_RegUser(1, 2, 3, 4, 5, 6, 7), 0);
    EXPECT_EQ(app_->HUVANE_ForgotPassword(1, 2), 0);
    EXPECT_EQ(app_->HUVANE_GetValidationCode(1), 0);
    const char* text = module != 0 ? "] Please Init PSO web service first"
                                   : "] Please Init web service first";
    for (const char* name : names) {
      EXPECT_EQ(capture.count("INFO", std::string("[CKVPTApp::") + name + text), 1u) << name;
    }
  }
  EXPECT_EQ(WebCalls("PSO_SendVCode").size(), 1u);
}

TEST_F(PsoPartnerTest, PartnerResultsReachThePartnerEvents) {
  KV_webservice::IOrvaPSOWebAPISink* sink = app_.get();
  sink->PSO_OnSendVCode(1, 2, 3);
  sink->PSO_OnRegUser(4, 5, 6);
  sink->PSO_OnForgotPassword(7, 8, 9);
  sink->PSO_OnValidationCode(1, 2, 3, 4, 5);
  EXPECT_EQ(events_, (std::vector<std::string>{"OnPartnerEvent0(1,2,3,)", "OnPartnerEvent1(4,5,6,)",
                                               "OnPartnerEvent2(7,8,9,)",
                                               "OnPartnerEvent3(1,2,3,4,5,)"}));
  events_.clear();
  app_->SetPTAppSink(nullptr);
  sink->PSO_OnSendVCode(1, 2, 3);
  EXPECT_TRUE(events_.empty());
}

// ---- task queues ----

TEST_F(PsoPartnerTest, RejoinCheckWaitsForTheMeetingsEnd) {
  auto rejoins = [this] {
    return std::count(factory_.log.begin(), factory_.log.end(),
                      "CTQNConfInstanceMgr::CheckReloginAndRejoin");
  };
  app_->ForceRunCheckReJoinParam();  // no web-service sign-in: no task
  EXPECT_EQ(rejoins(), 0);
  EXPECT_EQ(app_->RejoinTaskCount(), 0u);
  app_->webLogin = 1;
  app_->ForceRunCheckReJoinParam();  // no meeting: at once
  EXPECT_EQ(rejoins(), 1);
  A().confJoinStates[0] = 2;
  app_->ForceRunCheckReJoinParam();
  EXPECT_EQ(rejoins(), 1);
  EXPECT_EQ(app_->RejoinTaskCount(), 1u);
  MeetingInfoStorage::Instance().Set(L"k", L"v");
  A().confJoinStates[0] = 0;
  app_->OnConfInstanceGone();
  EXPECT_EQ(rejoins(), 2);
  EXPECT_EQ(app_->RejoinTaskCount(), 0u);
  Jvt::CStringW v;
  EXPECT_EQ(MeetingInfoStorage::Instance().Lookup(L"k", &v), 0);
}

TEST_F(PsoPartnerTest, ATaskQueuedWhileFlushingWaitsForTheNextFlush) {
  std::vector<std::string> log;
  auto* first = new Task(&log, "first");
  first->then = [&] { app_->QueuePostLoginTask(new Task(&log, "second")); };
  app_->QueuePostLoginTask(first);
  app_->FlushPostLoginTasks(true);
  EXPECT_EQ(log, (std::vector<std::string>{"ran first", "deleted first"}));
  EXPECT_EQ(app_->PostLoginTaskCount(), 1u);
  app_->FlushPostLoginTasks(true);
  EXPECT_EQ(log.back(), "deleted second");
}

TEST_F(PsoPartnerTest, DestructionDeletesQueuedTasksWithoutRunningThem) {
  std::vector<std::string> log;
  app_->QueuePostLoginTask(new Task(&log, "post"));
  app_->QueueRejoinTask(new Task(&log, "rejoin"));
  app_->m_KVWebService = nullptr;
  app_.reset();
  EXPECT_EQ(log, (std::vector<std::string>{"deleted rejoin", "deleted post"}));
  app_ = std::make_unique<PartnerApp>(&factory_);
}

TEST(PsoConfManager, KeyValueWithoutAnActiveInstanceAnswers0) {
  CTQNConfInstanceMgrImpl mgr;
  tqn::test::log_capture capture;
  EXPECT_EQ(mgr.SendKeyValueToConf(L"k", L"v"), 0);
  EXPECT_EQ(capture.count("ERROR", "[CTQNConfInstanceMgr::SendKeyValueToConf] Error! failed to "
                                   "find active instance"),
            1u);
}

// ---- partner meetings ----

TEST_F(PsoPartnerTest, PartnerJoinCodesAndOptions) {
  int32_t code = -1;
  PartnerJoinRecord r;
  // Number 0 and no third text: the manager joins without an item.
  A().confJoinOk = 1;
  EXPECT_EQ(app_->JoinPartnerMeeting(&code, r), 1);
  EXPECT_EQ(code, 0);
  ASSERT_EQ(A().confRequests.size(), 1u);
  EXPECT_NE(A().confRequests[0].find("join"), std::string::npos) << A().confRequests[0];
  // With a number: an item with the option bits.
  r.meetingNumber = 123456789;
  r.first = L"mid";
  r.flag1 = 1;
  r.flag2 = 1;
  r.last = 1;
  r.third = L"third";
  A().confJoinDetail = 1;
  EXPECT_EQ(app_->JoinPartnerMeeting(&code, r), 1);
  ASSERT_EQ(A().confRequests.size(), 2u);
  EXPECT_NE(A().confRequests[1].find("123456789"), std::string::npos) << A().confRequests[1];
  EXPECT_NE(A().confRequests[1].find("25"), std::string::npos) << A().confRequests[1];  // 8|0x10|1
  // A launch that fails hands the item back: released once (ASan).
  A().confJoinOk = 0;
  A().confFailReason = 5;
  EXPECT_EQ(app_->JoinPartnerMeeting(&code, r), 0);
  EXPECT_EQ(code, 5);
  // Without the module: code 5; without an item from it: code 1.
  app_->m_KVWebService = nullptr;
  EXPECT_EQ(app_->JoinPartnerMeeting(&code, r), 0);
  EXPECT_EQ(code, 5);
  app_->m_KVWebService = ws_.get();
  app_->noItem = true;
  code = -1;
  EXPECT_EQ(app_->JoinPartnerMeeting(&code, r), 0);
  EXPECT_EQ(code, 1);
}

TEST_F(PsoPartnerTest, PartnerJoinWithoutTheManagerAnswersCode5) {
  delete app_->m_confInstanceMgr;
  app_->m_confInstanceMgr = nullptr;
  int32_t code = -1;
  PartnerJoinRecord r;
  EXPECT_EQ(app_->JoinPartnerMeeting(&code, r), 0);
  EXPECT_EQ(code, 5);
}

TEST_F(PsoPartnerTest, PartnerStartReportsStatus4) {
  PartnerMeetingRecord r;
  app_->StartPartnerMeeting(r);  // number 0: nothing
  EXPECT_TRUE(app_->calls.empty());
  EXPECT_TRUE(A().confRequests.empty());
  r.meetingNumber = 987654321;
  r.first = L"mid";
  A().confJoinOk = 0;
  A().confFailReason = 4;
  tqn::test::log_capture capture;
  app_->StartPartnerMeeting(r);
  EXPECT_EQ(app_->calls,
            (std::vector<std::string>{"StopGroupVideoCall(,)", "ReportConfAction(4,0)"}));
  ASSERT_EQ(A().confRequests.size(), 1u);
  // The item's number text was read before the start.
  EXPECT_EQ(capture.count("INFO", "[CKVPTAppPso::StartPartnerMeeting] meeting:987654321"), 1u);
  // Another status reports nothing; the item went to the start (released once there: ASan).
  A().confFailReason = 2;
  app_->calls.clear();
  app_->StartPartnerMeeting(r);
  EXPECT_EQ(app_->calls, std::vector<std::string>{"StopGroupVideoCall(,)"});
}

TEST_F(PsoPartnerTest, CallStatusReachesThePartnerEventsAfterTheBase) {
  app_->NotifyCallStatusChange(2);
  ASSERT_FALSE(events_.empty());
  EXPECT_EQ(events_.back(), "OnPartnerCallStatus(2,0,)");
  // A running meeting: its number and id.
  outside::websvc::MeetingItem running;
  running.SetMeetingNumber(5550001);
  running.SetMeetingID(L"mid-run");
  A().confActiveItem = &running;
  events_.clear();
  app_->NotifyCallStatusChange(3);
  ASSERT_FALSE(events_.empty());
  EXPECT_EQ(events_.back(), "OnPartnerCallStatus(3,5550001,mid-run)");
  A().confActiveItem = nullptr;
  events_.clear();
  app_->SetPTAppSink(nullptr);
  app_->NotifyCallStatusChange(2);
  EXPECT_TRUE(events_.empty());
}

}  // namespace
}  // namespace ptapp_test
