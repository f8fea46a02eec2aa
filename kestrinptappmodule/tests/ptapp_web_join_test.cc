// Web joins and starts: the running meeting only comes to the front, another meeting makes the
// user interface ask first, a start runs under the page's account, and a switch of account
// stores the page's token.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/testing/RecordingDouble.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/jvt/services.h"
#include "outside/websvc/meeting_item.h"
#include "platform/process/process.h"
#include "tools/testing/files.h"
#include "tools/testing/wait.h"
#include "util/json/json_parse.h"

namespace ptapp_test {
namespace {

using Pairs = std::map<Jvt::CStringW, Jvt::CStringW>;

KVPTAppDoubleAnswers& WebJoinA() { return KVPTAppDoubleAnswersForTesting(); }

void RunMeeting(uint64_t number, const wchar_t* id) {
  WebJoinA().confJoinStates[0] = 2;
  WebJoinA().confActiveNumber = number;
  WebJoinA().confActiveId = Jvt::CStringW(id);
}

size_t Count(const std::vector<std::string>& v, const std::string& s) {
  return static_cast<size_t>(std::count(v.begin(), v.end(), s));
}

class WebJoinTest : public PTAppTest {
 protected:
  void SetUp() override {
    PTAppTest::SetUp();
    app_ = std::make_unique<TestApp>(&factory_);
    app_->m_KVWebService = ws_.get();
    app_->SetPTAppSink(&sink_);
    WebJoinA().confJoinOk = 1;
    WebJoinA().confJoinDetail = 1;
  }
  void TearDown() override {
    // Items still waiting for an answer go back to the module.
    for (auto& [item, account] : app_->m_pendingMap) {
      delete account;
      ws_->GetMeeting()->ReleaseMeetingItem(item);
    }
    app_->m_pendingMap.clear();
    app_->m_KVWebService = nullptr;
    app_.reset();
    PTAppTest::TearDown();
  }
  std::unique_ptr<TestApp> app_;
  RecordingSink sink_;
};

// The running meeting is the request's only when the number (else the id) matches and, in a
// webinar, the request keeps the room's role: a panelist key for an attendee, or none for a
// panelist, needs a new join.
TEST_F(WebJoinTest, RequestForActiveMeetingByNumberIdAndWebinarRole) {
  RunMeeting(555, L"ID-A");
  outside::websvc::MeetingItem active;
  WebJoinA().confActiveItem = &active;
  const struct {
    const wchar_t* confNo;
    const wchar_t* confId;
    const wchar_t* panelistKey;
    int32_t webinar, attendee;
    int expected;
  } cases[] = {
      {L"", L"", L"", 0, 0, 1},          {L"555", L"", L"", 0, 0, 1},
      {L"556", L"ID-A", L"", 0, 0, 0},   {L"555", L"ID-B", L"", 0, 0, 1},  // number decides
      {L"", L"ID-A", L"", 0, 0, 1},      {L"", L"ID-B", L"", 0, 0, 0},
      {L"555", L"", L"pk", 1, 1, 0},     {L"555", L"", L"", 1, 1, 1},
      {L"555", L"", L"pk", 1, 0, 1},     {L"555", L"", L"", 1, 0, 0},
      {L"555", L"", L"pk", 0, 1, 1},
  };
  for (const auto& c : cases) {
    active.SetServiceValue(94, c.webinar);
    active.SetServiceValue(116, c.attendee);
    KV_webservice::PTJoinParam param;
    param.confNo = c.confNo;
    param.confId = c.confId;
    EXPECT_EQ(app_->IsRequestForActiveMeeting(param.confNo, Jvt::CStringW(c.panelistKey), param),
              c.expected)
        << W(param.confNo) << "/" << W(param.confId) << "/" << c.webinar << c.attendee;
  }
  WebJoinA().confActiveItem = nullptr;
}

TEST_F(WebJoinTest, OtherMeetingActionOnlyWhileAMeetingRuns) {
  KV_webservice::PTJoinParam param;
  param.confNo = L"777";
  EXPECT_EQ(app_->IsOtherMeetingAction(param), 0);  // nothing runs
  RunMeeting(555, L"ID-A");
  EXPECT_EQ(app_->IsOtherMeetingAction(param), 1);
  param.confNo = L"555";
  EXPECT_EQ(app_->IsOtherMeetingAction(param), 0);
  WebJoinA().confJoinStates[0] = 1;  // still joining counts as running
  param.confNo = L"";
  param.confId = L"ID-B";
  EXPECT_EQ(app_->IsOtherMeetingAction(param), 1);
}

TEST_F(WebJoinTest, JoinForTheRunningMeetingOnlyBringsItToTheFront) {
  RunMeeting(555, L"ID-A");
  KV_webservice::PTJoinParam param;
  param.confNo = L"555";
  app_->ReceivedWebJoinAction(param, Pairs{{L"app", L"whiteboard"}});
  EXPECT_EQ(WebJoinA().detail,
            std::vector<std::string>{"CTQNConfInstanceMgr::ActivateConferenceWindow |555|Web Join"});
  EXPECT_TRUE(WebJoinA().confRequests.empty());
  EXPECT_TRUE(sink_.calls.empty());
  EXPECT_TRUE(app_->m_pendingMap.empty());
}

// Another meeting runs: the user interface gets the item and the join waits for its answer;
// an acceptance stops the current meeting and joins once, a repeated answer is ignored.
TEST_F(WebJoinTest, JoinWhileAnotherMeetingRunsWaitsForTheAnswer) {
  RunMeeting(555, L"ID-A");
  KV_webservice::PTJoinParam param;
  param.confNo = L"777";
  param.meetingPassword = L"pw";
  app_->ReceivedWebJoinAction(param, Pairs{});
  ASSERT_EQ(sink_.calls, std::vector<std::string>{"OnAppEventData(7,0,p)"});
  ASSERT_EQ(app_->m_pendingMap.size(), 1u);
  KV_webservice::IMeetingItem* item = app_->m_pendingMap.begin()->first;
  EXPECT_EQ(app_->m_pendingMap.begin()->second, nullptr);
  EXPECT_TRUE(WebJoinA().confRequests.empty());
  factory_.log.clear();
  app_->OnWebActionConfirmed(item, 1, 0);
  app_->OnWebActionConfirmed(item, 1, 0);
  EXPECT_EQ(Count(factory_.log, "CTQNConfInstanceMgr::StopGroupVideoCall"), 1u);
  ASSERT_EQ(WebJoinA().confRequests.size(), 1u);
  EXPECT_EQ(WebJoinA().confRequests[0].rfind("join reason=2 phone=0 auto=0 id= number=777 option=6 ", 0),
            0u)
      << WebJoinA().confRequests[0];
  EXPECT_NE(WebJoinA().confRequests[0].find("password=pw"), std::string::npos);
  EXPECT_TRUE(app_->m_pendingMap.empty());
}

TEST_F(WebJoinTest, JoinWithoutMeetingJoinsByKindAndFillsTheItem) {
  KV_webservice::PTJoinParam param;
  param.confNo = L"777";
  param.meetingOptions = L"1024";
  param.snsUserName = L"Ann";
  app_->ReceivedWebJoinAction(param, Pairs{});
  param.int2 = 1;  // the start flag
  app_->ReceivedWebJoinAction(param, Pairs{});
  EXPECT_EQ(sink_.calls, std::vector<std::string>(2, "OnAppEventData(15,0,null)"));
  ASSERT_EQ(WebJoinA().confRequests.size(), 2u);
  EXPECT_EQ(WebJoinA().confRequests[0].rfind("join reason=2 phone=0 auto=0 id= number=777 option=6 "
                                      "option2=1024 ",
                                      0),
            0u)
      << WebJoinA().confRequests[0];
  EXPECT_EQ(WebJoinA().confRequests[1].rfind("join reason=1 phone=0 auto=0 id= number=777 option=70 ", 0),
            0u)
      << WebJoinA().confRequests[1];
  // No account without the page's user and a further process's access key.
  EXPECT_EQ(WebJoinA().confJoinAccounts, std::vector<std::string>(2, "null"));
}

// A further meeting process joins under the page's user with the access key it was given and
// keeps the options its launch set.
TEST_F(WebJoinTest, JoinOfAFurtherProcessCarriesTheAccount) {
  app_->m_isMultiJoinMeetingProcess = 1;
  app_->m_multiJoinQAK = Jvt::CStringA("qak-1");
  KV_webservice::PTJoinParam param;
  param.confId = L"ID-Z";
  param.snsType = L"2";
  param.snsUserId = L"u-7";
  param.snsToken = L"tok";
  app_->ReceivedWebJoinAction(param, Pairs{});
  ASSERT_EQ(WebJoinA().confRequests.size(), 1u);
  EXPECT_EQ(WebJoinA().confRequests[0].rfind("join reason=2 phone=0 auto=0 id=ID-Z number=0 option=0 ", 0),
            0u)
      << WebJoinA().confRequests[0];
  EXPECT_EQ(WebJoinA().confJoinAccounts, std::vector<std::string>{"2|u-7|tok|qak-1"});
}

TEST_F(WebJoinTest, LaunchSourceNamesTheClientOrTheUrlScheme) {
  outside::websvc::MeetingItem item;
  KV_webservice::PTJoinParam param;
  app_->FillLaunchSource(Pairs{{L"uss", L"s-1"}}, &item, param);
  EXPECT_EQ(W(item.LaunchSource().uss), "s-1");
  EXPECT_EQ(W(item.LaunchSource().source), "urlscheme");
  param.int4 = 1;
  app_->FillLaunchSource(Pairs{}, &item, param);
  EXPECT_EQ(W(item.LaunchSource().uss), "");
  EXPECT_EQ(W(item.LaunchSource().source), "client");
  app_->FillLaunchSource(Pairs{}, nullptr, param);  // no item: nothing
}

KV_webservice::PTJoinParam StartParam() {
  KV_webservice::PTJoinParam param;
  param.actionType = 1;
  param.snsType = L"100";
  param.snsUserId = L"u-9";
  param.snsToken = L"secret-token";
  param.confNo = L"888";
  return param;
}

TEST_F(WebJoinTest, StartWithoutMeetingJoinsAsStartUnderThePagesAccount) {
  KV_webservice::PTJoinParam param = StartParam();
  param.extParams["qak"] = "qak-ext";
  app_->CKVPTApp::ReceivedWebStartAction(param, Pairs{});
  app_->CKVPTApp::ReceivedWebStartAction(param, Pairs{{L"qak", L"qak-pair"}});  // the pair wins
  EXPECT_EQ(sink_.calls, std::vector<std::string>(2, "OnAppEventData(15,0,null)"));
  ASSERT_EQ(WebJoinA().confRequests.size(), 2u);
  EXPECT_EQ(WebJoinA().confRequests[0].rfind("join reason=1 phone=0 auto=0 id= number=888 option=70 ", 0),
            0u)
      << WebJoinA().confRequests[0];
  EXPECT_EQ(WebJoinA().confJoinAccounts, (std::vector<std::string>{"100|u-9|secret-token|qak-ext",
                                                             "100|u-9|secret-token|qak-pair"}));
  // Without a credential, or refused by the data helper, nothing starts.
  WebJoinA().confRequests.clear();
  KV_webservice::PTJoinParam bare = StartParam();
  bare.snsToken = L"";
  app_->CKVPTApp::ReceivedWebStartAction(bare, Pairs{});
  ForcedPolicies workEmailDisabled(app_.get(), R"({"8": true})");
  app_->CKVPTApp::ReceivedWebStartAction(StartParam(), Pairs{});
  EXPECT_TRUE(WebJoinA().confRequests.empty());
  EXPECT_EQ(sink_.calls.back(), "OnLoginError(1,6005)");
}

// A start while another meeting runs waits for the answer with its account; the record is
// used by the join after acceptance and freed once (ASan).
TEST_F(WebJoinTest, StartWhileAnotherMeetingRunsPendsWithItsAccount) {
  RunMeeting(555, L"ID-A");
  app_->CKVPTApp::ReceivedWebStartAction(StartParam(), Pairs{{L"qak", L"q"}});
  ASSERT_EQ(sink_.calls, std::vector<std::string>{"OnAppEventData(7,0,p)"});
  ASSERT_EQ(app_->m_pendingMap.size(), 1u);
  ASSERT_NE(app_->m_pendingMap.begin()->second, nullptr);
  app_->OnWebActionConfirmed(app_->m_pendingMap.begin()->first, 1, 0);
  ASSERT_EQ(WebJoinA().confRequests.size(), 1u);
  EXPECT_EQ(WebJoinA().confRequests[0].rfind("join reason=1 ", 0), 0u) << WebJoinA().confRequests[0];
  EXPECT_EQ(WebJoinA().confJoinAccounts, std::vector<std::string>{"100|u-9|secret-token|q"});
  // The same meeting (by number or id) only comes to the front; so does a start naming none.
  WebJoinA().detail.clear();
  sink_.calls.clear();
  KV_webservice::PTJoinParam same = StartParam();
  same.confNo = L"555";
  app_->CKVPTApp::ReceivedWebStartAction(same, Pairs{});
  same.confNo = L"";
  same.confId = L"ID-A";
  app_->CKVPTApp::ReceivedWebStartAction(same, Pairs{});
  same.confId = L"";
  app_->CKVPTApp::ReceivedWebStartAction(same, Pairs{});
  EXPECT_EQ(Count(WebJoinA().detail, "CTQNConfInstanceMgr::ActivateConferenceWindow |555|Web Join"), 3u);
  EXPECT_TRUE(sink_.calls.empty());
  EXPECT_EQ(WebJoinA().confRequests.size(), 1u);
}

TEST_F(WebJoinTest, SwitchAccountStoresThePagesTokenAndPassesTheAccessKey) {
  COrvaAccountManager* accounts = app_->m_accountMgr;
  ASSERT_NE(accounts, nullptr);
  // Already that user: nothing stored, nothing signed in.
  Jvt::UserAccountRecord me;
  me.loginType = 2;
  me.userId = L"u-1";
  me.profile.snsEmail = L"me@example.invalid";
  ASSERT_EQ(accounts->AccountStore_SaveAndActivate(me), 1);
  KV_webservice::PTJoinParam param;
  param.snsType = L"2";
  param.snsUserId = L"u-1";
  param.snsToken = L"tok";
  Jvt::CStringW text;
  factory_.log.clear();
  EXPECT_EQ(app_->SwitchAccount(param, &text, Pairs{}), 0);
  EXPECT_TRUE(WebJoinA().confAccountInfo.empty());
  Jvt::UserAccountRecord active;
  ASSERT_EQ(accounts->AccountStore_ReadActiveAccount(&active), 1);
  EXPECT_TRUE(active == me);

  // Unknown type: 0, nothing stored.
  param.snsType = L"55";
  param.snsUserId = L"u-2";
  EXPECT_EQ(app_->SwitchAccount(param, &text, Pairs{}), 0);
  ASSERT_EQ(accounts->AccountStore_ReadActiveAccount(&active), 1);
  EXPECT_TRUE(active == me);

  // Facebook ("0") and Google ("1", "2") tokens live an hour from now.
  const struct {
    const wchar_t* type;
    int32_t loginType;
    const wchar_t* user;
  } cases[] = {{L"0", 0, L"u-3"}, {L"1", 2, L"u-4"}, {L"2", 2, L"u-5"}};
  for (const auto& c : cases) {
    WebJoinA().confAccountInfo.clear();
    param.snsType = c.type;
    param.snsId = L"sns-3";
    param.snsUserId = c.user;
    param.snsToken = L"page-token";
    param.extParams["qak"] = "qak-ext";
    const int64_t before = Jvt::Time::Now().ToTimeT();
    EXPECT_EQ(app_->SwitchAccount(param, &text, Pairs{{L"qak", L"qak-pair"}}), 1) << W(c.type);
    const int64_t after = Jvt::Time::Now().ToTimeT();
    Jvt::UserAccountRecord stored;
    ASSERT_EQ(accounts->AccountStore_ReadActiveAccount(&stored), 1);
    EXPECT_EQ(stored.loginType, c.loginType);
    EXPECT_EQ(stored.tokenExpiresIn, 3600) << W(c.type);
    EXPECT_GE(stored.tokenCreateTime.ToTimeT(), before);
    EXPECT_LE(stored.tokenCreateTime.ToTimeT(), after);
    EXPECT_EQ(W(c.loginType == 0 ? stored.facebookToken : stored.googleAccessToken), "page-token");
    EXPECT_EQ(W(stored.userId), W(Jvt::CStringW(c.user)));
    EXPECT_EQ(WebJoinA().confAccountInfo, std::vector<std::string>{"2|qak-pair"}) << W(c.type);
  }
  // Without the pair the URL's own "qak" is taken.
  WebJoinA().confAccountInfo.clear();
  param.snsType = L"100";
  param.snsUserId = L"u-6";
  EXPECT_EQ(app_->SwitchAccount(param, &text, Pairs{}), 1);
  EXPECT_EQ(WebJoinA().confAccountInfo, std::vector<std::string>{"2|qak-ext"});
}

TEST_F(WebJoinTest, SwitchAccountActionTellsTheInterfaceWhenNothingSwitched) {
  KV_webservice::PTJoinParam param;  // no credential: no switch
  param.snsType = L"2";
  app_->CKVPTApp::ReceivedWebSwitchAccountAction(param, Pairs{});
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnAppEvent(38,0)"});
  // In a meeting the user interface is left alone; a refused start tells only the error.
  sink_.calls.clear();
  RunMeeting(1, L"x");
  app_->CKVPTApp::ReceivedWebSwitchAccountAction(param, Pairs{});
  WebJoinA().confJoinStates[0] = 0;
  ForcedPolicies googleDisabled(app_.get(), R"({"5": true})");
  app_->CKVPTApp::ReceivedWebSwitchAccountAction(param, Pairs{});
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnLoginError(1,6002)"});
}

// The further process gets "mpid" and "MultiJoinMeeting" on its command line; the URL with
// its password and the access key only through the pipe.
TEST_F(WebJoinTest, FurtherProcessGetsTheActionThroughThePipe) {
  const std::string out = tqn::test::tmp_path("launch_probe.out");
  const std::string script = tqn::test::tmp_path("launch_probe.sh");
  ASSERT_TRUE(WriteSecretsProbeScript(script, out));
  Jvt::SetRoomProgramForTesting(script);
  const int pid = app_->LaunchProcessForAction(Jvt::CStringW(L"dovena://h/join?confno=5&pwd=PW-SECRET"));
  Jvt::SetRoomProgramForTesting("");
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(tqn::test::wait_until([&] { return !tqn::test::read_file(out).empty(); }));
  const std::string text = tqn::test::read_file(out);
  const std::string first = text.substr(0, text.find('\n'));
  EXPECT_NE(first.find("--mpid=" + std::to_string(plat::process::current_pid()) +
                       " --MultiJoinMeeting=true --secrets-fd="),
            std::string::npos)
      << first;
  EXPECT_EQ(first.find("PW-SECRET"), std::string::npos);
  EXPECT_NE(text.find("dovena://h/join?confno=5&pwd=PW-SECRET"), std::string::npos) << text;
}

TEST_F(WebJoinTest, ExtActionCommands) {
  auto parse = [](const char* text) {
    Json::Value v;
    tqn::json::parse(text, &v);
    return v;
  };
  EXPECT_EQ(app_->HandleExtActionCommand(parse(R"({"app":"x"})")), 0);
  WebJoinA().confRecords.push_back({L"nonce|lcp.record.section.pt", L"n-1"});
  factory_.log.clear();
  // A wrong or missing nonce shares nothing, but the command is handled.
  EXPECT_EQ(app_->HandleExtActionCommand(parse(R"({"cmd":"sim","app":"a","cnonce":"bad"})")), 1);
  EXPECT_EQ(app_->HandleExtActionCommand(parse(R"({"cmd":"sim","app":"a"})")), 1);
  EXPECT_EQ(Count(factory_.log, "CTQNConfInstanceMgr::StartAppShare"), 0u);
  EXPECT_EQ(app_->HandleExtActionCommand(parse(R"({"cmd":"sim","app":"a","cnonce":"n-1"})")), 1);
  EXPECT_EQ(Count(factory_.log, "CTQNConfInstanceMgr::StartAppShare"), 1u);
  // "ds": the interface's event and the launch mark.
  EXPECT_EQ(app_->HandleExtActionCommand(parse(R"({"cmd":"ds"})")), 1);
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnAppEvent(71,0)"});
  Jvt::CStringW mark;
  ASSERT_TRUE(Jvt::GetOrvaAppPropData()->GetStringValue(L"com.orva.client.launchAction", &mark,
                                                         L"OrvaChat"));
  EXPECT_EQ(W(mark), "url-ds");
  // A save answer from a meeting goes to its chat ("from" in any letter case); commands are
  // compared exactly.
  EXPECT_EQ(app_->HandleExtActionCommand(parse(R"({"cmd":"uic","from":"MEETING","result":"r"})")),
            1);
  EXPECT_EQ(Count(factory_.log, "CTQNConfInstanceMgr::Save3rdPartyFileInMeetingChat"), 1u);
  EXPECT_EQ(app_->HandleExtActionCommand(parse(R"({"cmd":"DS"})")), 1);
  EXPECT_EQ(sink_.calls.size(), 1u);
}

}  // namespace
}  // namespace ptapp_test
