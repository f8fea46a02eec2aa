// Web join and start actions: the special-mode join, the join by number after an update, the
// join from the command line, the web action's nonce and the answer to leaving a meeting.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/testing/RecordingDouble.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/jvt/app_context.h"
#include "outside/jvt/crypto_util.h"
#include "outside/jvt/services.h"
#include "outside/websvc/user_profile.h"
#include "tools/testing/files.h"

namespace ptapp_test {
namespace {

KVPTAppDoubleAnswers& WebActionsA() { return KVPTAppDoubleAnswersForTesting(); }

// The meeting the conference manager runs: in progress with that number.
void RunMeeting(uint64_t number) {
  WebActionsA().confJoinStates[0] = 2;
  WebActionsA().confActiveNumber = number;
}

TEST_F(PTAppTest, SpecialModeJoinAnswersItsCodes) {
  TestApp app(&factory_);
  app.m_KVWebService = ws_.get();
  WebActionsA().confJoinDetail = 1;
  const Jvt::CStringW pw(L"pw");
  // Nothing to join.
  EXPECT_EQ(app.JoinMeetingBySpecialMode(0, 0, pw, Jvt::CStringW()), 6);
  // In a meeting: it comes to the front; the same number is 17, another 16.
  RunMeeting(555);
  EXPECT_EQ(app.JoinMeetingBySpecialMode(0, 555, pw, Jvt::CStringW()), 17);
  EXPECT_EQ(app.JoinMeetingBySpecialMode(0, 556, pw, Jvt::CStringW()), 16);
  EXPECT_EQ(WebActionsA().detail, std::vector<std::string>(
                            2, "CTQNConfInstanceMgr::ActivateConferenceWindow |555|Web Join"));
  EXPECT_TRUE(WebActionsA().confRequests.empty());
  WebActionsA().confJoinStates[0] = 0;
  // Mode 0 joins with its two option words; a vanity address stands for a missing number.
  WebActionsA().confJoinOk = 1;
  EXPECT_EQ(app.JoinMeetingBySpecialMode(0, 777, pw, Jvt::CStringW()), 0);
  EXPECT_EQ(app.JoinMeetingBySpecialMode(1, 0, pw, Jvt::CStringW(L"v.example.invalid")), 0);
  ASSERT_EQ(WebActionsA().confRequests.size(), 2u);
  EXPECT_NE(WebActionsA().confRequests[0].find("number=777 option=" +
                                     std::to_string((uint64_t{96} << 32) | 130) + " "),
            std::string::npos)
      << WebActionsA().confRequests[0];
  EXPECT_NE(WebActionsA().confRequests[0].find("password=pw"), std::string::npos);
  EXPECT_NE(WebActionsA().confRequests[1].find("number=0 option=6 "), std::string::npos)
      << WebActionsA().confRequests[1];
  EXPECT_NE(WebActionsA().confRequests[1].find("texts=v.example.invalid|"), std::string::npos);
  // Failures: 7, 14 for a refusal while preloading, 8 while an update is forced.
  WebActionsA().confJoinOk = 0;
  const struct {
    int32_t reason;
    int forced;
    int expected;
  } cases[] = {{2, 0, 7}, {4, 0, 14}, {4, 1, 8}, {2, 1, 8}};
  for (const auto& c : cases) {
    WebActionsA().confFailReason = c.reason;
    app.m_webNotifyClientNeedForceUpdate = c.forced;
    EXPECT_EQ(app.JoinMeetingBySpecialMode(0, 777, pw, Jvt::CStringW()), c.expected)
        << c.reason << " " << c.forced;
  }
  app.m_webNotifyClientNeedForceUpdate = 0;
  app.m_KVWebService = nullptr;
}

TEST_F(PTAppTest, SpecialModeIsEnabledByTheAccountsOption) {
  TestApp app(&factory_);
  EXPECT_EQ(app.IsJoinMeetingBySpecialModeEnabled(0), 0);
  KV_webservice::UserProfile profile;
  profile.option3 = 0x800;
  KV_webservice::SignInProfileResult result;
  result.profile = &profile;
  app.m_accountMgr->TakeOverLoginResult(result);
  EXPECT_EQ(app.IsJoinMeetingBySpecialModeEnabled(0), 1);
  EXPECT_EQ(app.IsJoinMeetingBySpecialModeEnabled(1), 0);
}

// The answer to leaving the current meeting: only for an item this object sent and has not
// taken back; an acceptance stops the meeting, then joins (a start when the item's options say
// so); the item goes back to the module either way (ASan: no use after that, no leak).
TEST_F(PTAppTest, WebActionConfirmationJoinsOnlyPendingItems) {
  TestApp app(&factory_);
  app.m_KVWebService = ws_.get();
  RecordingSink sink;
  app.SetPTAppSink(&sink);
  KV_webservice::IKVWebServiceMeeting* meeting = ws_->GetMeeting();
  WebActionsA().confJoinOk = 1;

  KV_webservice::IMeetingItem* start = meeting->CreateMeetingItem(nullptr, 0);
  start->SetMeetingNumber(11);
  start->SetMeetingOption(64 | 6);
  auto* account = new Jvt::UserAccountRecord();
  account->userId = L"other-user";
  app.m_pendingMap[start] = account;
  KV_webservice::IMeetingItem* join = meeting->CreateMeetingItem(nullptr, 0);
  join->SetMeetingNumber(12);
  app.m_pendingMap[join] = nullptr;
  KV_webservice::IMeetingItem* stranger = meeting->CreateMeetingItem(nullptr, 0);

  factory_.log.clear();
  app.OnWebActionConfirmed(start, 1, 0);
  app.OnWebActionConfirmed(start, 1, 0);  // answered already: ignored
  app.OnWebActionConfirmed(stranger, 1, 0);
  ASSERT_EQ(WebActionsA().confRequests.size(), 1u);
  EXPECT_EQ(WebActionsA().confRequests[0], "join reason=1 phone=0 auto=0 id= number=11");
  EXPECT_EQ(std::count(factory_.log.begin(), factory_.log.end(),
                       "CTQNConfInstanceMgr::StopGroupVideoCall"),
            1);
  // A decline joins nothing and gives the item back.
  app.OnWebActionConfirmed(join, 0, 0);
  EXPECT_EQ(WebActionsA().confRequests.size(), 1u);
  EXPECT_TRUE(app.m_pendingMap.empty());
  // A refusal while preloading reaches the meeting's listeners as action 4.
  KV_webservice::IMeetingItem* again = meeting->CreateMeetingItem(nullptr, 0);
  app.m_pendingMap[again] = nullptr;
  WebActionsA().confJoinOk = 0;
  WebActionsA().confFailReason = 4;
  app.OnWebActionConfirmed(again, 1, 0);
  EXPECT_EQ(WebActionsA().confRequests.back(), "join reason=2 phone=0 auto=0 id= number=0");
  EXPECT_EQ(sink.calls.back(), "OnAppEvent(33,0)");
  // Without the module nothing is taken back.
  app.m_pendingMap[stranger] = nullptr;
  app.m_KVWebService = nullptr;
  app.OnWebActionConfirmed(stranger, 1, 0);
  EXPECT_EQ(app.m_pendingMap.size(), 1u);
  app.m_pendingMap.clear();
  meeting->ReleaseMeetingItem(stranger);
}

TEST_F(PTAppTest, JoinByNumberAfterAnUpdate) {
  TestApp app(&factory_);
  app.m_KVWebService = ws_.get();
  WebActionsA().confJoinOk = 1;
  WebActionsA().confJoinDetail = 1;
  EXPECT_EQ(app.HandlePTJoinMeeting(0, Jvt::CStringW(L"pw")), 0);
  EXPECT_TRUE(WebActionsA().confRequests.empty());
  EXPECT_EQ(app.HandlePTJoinMeeting(123, Jvt::CStringW(L"pw")), 1);
  ASSERT_EQ(WebActionsA().confRequests.size(), 1u);
  EXPECT_EQ(WebActionsA().confRequests[0].rfind("join reason=2 phone=0 auto=0 id= number=123 option=6 "
                                      "option2=0 password=pw ",
                                      0),
            0u)
      << WebActionsA().confRequests[0];
  app.m_KVWebService = nullptr;
  EXPECT_EQ(app.HandlePTJoinMeeting(123, Jvt::CStringW(L"pw")), 0);
}

// The application object's own join from the command line (the test object records it).
class CommandLineApp : public TestApp {
 public:
  using TestApp::TestApp;
  void DoWebStartOrJoin() override { CKVPTApp::DoWebStartOrJoin(); }
};

// A join from the command line: the configuration file's meeting, else the launch's own.
TEST_F(PTAppTest, CommandLineJoinReadsTheConfigurationFile) {
  CommandLineApp app(&factory_);
  app.m_KVWebService = ws_.get();
  WebActionsA().confJoinOk = 1;
  WebActionsA().confJoinDetail = 1;
  const std::string path = tqn::test::tmp_path("join.ini");
  const std::wstring wpath(path.begin(), path.end());
  Jvt::IAppContext* config = Jvt::CreateAppContext(wpath.c_str(), 0, 0);
  ASSERT_NE(config, nullptr);
  config->WriteString(L"confid", L"cfg-id", L"DovenaVideo");
  config->WriteInt64(L"confno", 4242, L"DovenaVideo");
  config->WriteString(L"pwd", L"cfg-pw", L"DovenaVideo");
  app.m_launchConfId = L"launch-id";
  app.m_launchConfNo = L"99";
  app.m_launchAction = kLaunchStart;  // not a join: nothing
  app.DoWebStartOrJoin();
  EXPECT_TRUE(WebActionsA().confRequests.empty());
  app.m_launchAction = kLaunchJoin;
  app.m_configFile = wpath.c_str();
  app.DoWebStartOrJoin();
  app.m_configFile.Empty();
  app.DoWebStartOrJoin();
  app.m_launchConfId.Empty();
  app.m_launchConfNo.Empty();
  app.DoWebStartOrJoin();  // nothing named: nothing
  ASSERT_EQ(WebActionsA().confRequests.size(), 2u);
  EXPECT_EQ(WebActionsA().confRequests[0].rfind(
                "join reason=2 phone=0 auto=0 id=cfg-id number=4242 option=6 option2=0 "
                "password=cfg-pw ",
                0),
            0u)
      << WebActionsA().confRequests[0];
  EXPECT_EQ(WebActionsA().confRequests[1].rfind(
                "join reason=2 phone=0 auto=0 id=launch-id number=99 option=6 option2=0 "
                "password= ",
                0),
            0u)
      << WebActionsA().confRequests[1];
  app.m_KVWebService = nullptr;
}

TEST_F(PTAppTest, WebActionNonceMustMatchTheStoredOne) {
  TestApp app(&factory_);
  app.m_KVWebService = ws_.get();
  using Pairs = std::map<Jvt::CStringW, Jvt::CStringW>;
  const Pairs good{{L"cnonce", L"n-1"}};
  EXPECT_EQ(app.VerifyWebActionNonce(good), 0);  // nothing stored
  WebActionsA().confRecords.push_back({L"nonce|lcp.record.section.pt", L"n-1"});
  const struct {
    Pairs pairs;
    int expected;
  } cases[] = {{good, 1},
               {Pairs{{L"cnonce", L"n-2"}}, 0},
               {Pairs{{L"cnonce", L""}}, 0},
               {Pairs{{L"nonce", L"n-1"}}, 0},
               {Pairs{{L"CNONCE", L"n-1"}}, 0},
               {Pairs{}, 0}};
  for (const auto& c : cases) EXPECT_EQ(app.VerifyWebActionNonce(c.pairs), c.expected);
  WebActionsA().confRecords[0].second = L"";
  EXPECT_EQ(app.VerifyWebActionNonce(Pairs{{L"cnonce", L""}}), 0);
  WebActionsA().confRecords[0].second = L"n-1";
  app.m_KVWebService = nullptr;
  EXPECT_EQ(app.VerifyWebActionNonce(good), 0);
}

// The extension pairs of a web action: decoded through the module's text coding; a "tid"
// becomes the join tracking code, and pairs without one leave it as it was.
TEST_F(PTAppTest, ExtensionPairsSetTheJoinTrackingCode) {
  TestApp app(&factory_);
  app.m_KVWebService = ws_.get();
  Jvt::IOrvaCryptoUtil* coding = ws_->GetMain()->GetWebServiceUtility();
  ASSERT_NE(coding, nullptr);
  auto encode = [&](const std::map<std::string, std::string>& pairs) {
    Jvt::CStringA text;
    coding->EncodeExtKeyValuePairs(pairs, &text);
    return Jvt::UTF8ToWide(text.view());
  };
  Jvt::UpdateOrvaJoinMeetingTrackingCode(Jvt::CStringW(L"before"));
  std::map<Jvt::CStringW, Jvt::CStringW> pairs;
  app.HandleExtKeyValurePairsForWebActions(&pairs,
                                           encode({{"cmd", "sim"}, {"cnonce", "n 1&2"}}));
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(W(pairs[Jvt::CStringW(L"cnonce")]), "n 1&2");
  EXPECT_EQ(W(Jvt::GetOrvaJoinMeetingTrackingCode()), "before");
  pairs.clear();
  app.HandleExtKeyValurePairsForWebActions(&pairs, encode({{"tid", "t-\xc3\xa9"}}));
  EXPECT_EQ(W(Jvt::GetOrvaJoinMeetingTrackingCode()), "t-\xc3\xa9");
  // Malformed text gives no pairs and keeps the code.
  pairs.clear();
  app.HandleExtKeyValurePairsForWebActions(&pairs, Jvt::CStringW(L"not*base64"));
  EXPECT_TRUE(pairs.empty());
  EXPECT_EQ(W(Jvt::GetOrvaJoinMeetingTrackingCode()), "t-\xc3\xa9");
  // Without the module nothing is decoded.
  app.m_KVWebService = nullptr;
  app.HandleExtKeyValurePairsForWebActions(&pairs, encode({{"tid", "x"}}));
  EXPECT_TRUE(pairs.empty());
  Jvt::UpdateOrvaJoinMeetingTrackingCode(Jvt::CStringW());
}

// A web start: the data helper decides on the login type by the administrator's policies, then
// on the "email" pair's domain; a refusal reaches the user interface as sign-in error 1 with the
// helper's error or 6001.
TEST_F(PTAppTest, WebStartCheckedByLoginTypeAndDomain) {
  RecordingSink sink;
  using Pairs = std::map<Jvt::CStringW, Jvt::CStringW>;
  const Pairs blocked{{L"email", L"ann@blocked.example"}};
  const Pairs allowed{{L"email", L"Ann@Corp.Test"}};
  const struct {
    const char* policies;
    const wchar_t* type;
    Pairs pairs;
    int expected;
    const char* event;
    const char* handed;  // the address handed on (once the login type passed)
  } cases[] = {
      {"{}", L"2", blocked, 1, nullptr, "ann@blocked.example"},
      {R"({"6": true})", L"2", blocked, 1, nullptr, "ann@blocked.example"},  // Facebook's policy
      {R"({"5": true})", L"2", blocked, 0, "OnLoginError(1,6002)", "kept"},
      {R"({"5": true})", L"1", Pairs{}, 0, "OnLoginError(1,6002)", "kept"},
      {R"({"6": true})", L"0", blocked, 0, "OnLoginError(1,6003)", "kept"},
      {R"({"7": true})", L"101", blocked, 0, "OnLoginError(1,6004)", "kept"},
      {R"({"8": true})", L"100", blocked, 0, "OnLoginError(1,6005)", "kept"},
      // Restricted domains refuse the identities without an e-mail whatever the pairs say...
      {R"({"9": "corp.test"})", L"2", allowed, 0, "OnLoginError(1,6001)", "kept"},
      {R"({"9": "corp.test"})", L"0", allowed, 0, "OnLoginError(1,6001)", "kept"},
      // ... and test the service's own accounts by the pair's address, when there is one.
      {R"({"9": "corp.test"})", L"100", Pairs{}, 1, nullptr, "kept"},
      {R"({"9": "corp.test"})", L"100", allowed, 1, nullptr, "Ann@Corp.Test"},
      {R"({"9": "corp.test"})", L"100", blocked, 0, "OnLoginError(1,6001)", "ann@blocked.example"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.policies) + " " + W(c.type));
    TestApp app(&factory_);
    app.SetPTAppSink(&sink);
    ForcedPolicies policies(&app, c.policies);
    KV_webservice::PTJoinParam param;
    param.snsType = c.type;
    sink.calls.clear();
    Jvt::CStringW email(L"kept");
    EXPECT_EQ(app.CheckCanDoWebStartAction(c.pairs, param, &email), c.expected);
    EXPECT_EQ(sink.calls, c.event != nullptr ? std::vector<std::string>{c.event}
                                             : std::vector<std::string>{});
    EXPECT_EQ(W(email), c.handed);
  }
}

// Several meetings at once: the account's option, else the room's own setting, exactly "true".
TEST_F(PTAppTest, JoinMultiMeetingByOptionOrSetting) {
  TestApp app(&factory_);
  Jvt::IAppContext* context = Jvt::GetAppContext();
  ASSERT_NE(context, nullptr);
  const wchar_t kKey[] = L"com.orva.client.user.joinMultiMeeting";
  context->RemoveKey(kKey, L"DovenaChat");
  EXPECT_EQ(app.IsJoinMultiMeetingEnabled(), 0);
  const struct {
    const wchar_t* value;
    int expected;
  } cases[] = {{L"true", 1}, {L"TRUE", 0}, {L"1", 0}, {L"yes", 0}};
  for (const auto& c : cases) {
    context->WriteString(kKey, c.value, L"DovenaChat");
    EXPECT_EQ(app.IsJoinMultiMeetingEnabled(), c.expected) << W(Jvt::CStringW(c.value));
  }
  context->RemoveKey(kKey, L"DovenaChat");
  KV_webservice::UserProfile profile;
  profile.option3 = 2;
  KV_webservice::SignInProfileResult result;
  result.profile = &profile;
  app.m_accountMgr->TakeOverLoginResult(result);
  EXPECT_EQ(app.IsJoinMultiMeetingEnabled(), 1);
  // A second room process is always one of several.
  app.m_isMultiJoinMeetingProcess = 1;
  EXPECT_EQ(app.CanJoinMultiMeeting(), 1);
}

// The action's URL for a further room process: the keys in their order, empty texts left out,
// "&" only between parameters; the module's own parser reads the same record back.
TEST_F(PTAppTest, LaunchURLRoundTripsThroughTheModulesParser) {
  TestApp app(&factory_);
  KV_webservice::PTJoinParam join;
  join.actionType = 2;
  Jvt::CStringW url;
  EXPECT_EQ(app.BuildLaunchURL(join, &url), 0);  // no module
  app.m_KVWebService = ws_.get();
  ASSERT_EQ(app.BuildLaunchURL(join, &url), 1);
  EXPECT_EQ(W(url), "dovena://www.orva.invalid/join?");
  join.confNo = L"123456789";
  join.meetingPassword = L"p&w=1 %";
  join.snsUserName = L"Ann B\u00e9 & Co=";
  join.currBrowser = L"chrome";
  join.text2 = L"web";
  join.confId = L"id/1";
  ASSERT_EQ(app.BuildLaunchURL(join, &url), 1);
  EXPECT_EQ(W(url),
            "dovena://www.orva.invalid/join?confid=id%2F1&confno=123456789&pwd=p%26w%3D1%20%25&"
            "uname=Ann%20B%C3%A9%20%26%20Co%3D&browser=chrome&from=web");
  KV_webservice::PTJoinParam back;
  ASSERT_EQ(ws_->ParseURLAction(url, &back), 1);
  EXPECT_EQ(back.actionType, 2);
  EXPECT_EQ(W(back.confId), "id/1");
  EXPECT_EQ(W(back.confNo), "123456789");
  EXPECT_EQ(W(back.meetingPassword), "p&w=1 %");
  EXPECT_EQ(W(back.snsUserName), W(join.snsUserName));
  EXPECT_EQ(W(back.currBrowser), "chrome");
  EXPECT_EQ(W(back.text2), "web");
  // A start with every text: all seventeen keys in their order.
  KV_webservice::PTJoinParam start;
  start.actionType = 1;
  Jvt::CStringW* texts[] = {&start.confId,      &start.confNo,         &start.meetingOptions,
                            &start.meetingPassword, &start.panelistKey, &start.webinarToken,
                            &start.snsId,       &start.snsType,        &start.snsToken,
                            &start.refreshToken, &start.snsUserId,     &start.snsUserName,
                            &start.text1,       &start.currBrowser,    &start.keepVoip,
                            &start.text2,       &start.text3};
  int n = 0;
  for (Jvt::CStringW* t : texts) *t = Jvt::CStringW(std::to_wstring(++n));
  ASSERT_EQ(app.BuildLaunchURL(start, &url), 1);
  EXPECT_EQ(W(url),
            "dovena://www.orva.invalid/start?confid=1&confno=2&qc=3&pwd=4&pk=5&tk=6&sid=7&"
            "stype=8&token=9&rtoken=10&uid=11&uname=12&mcv=13&browser=14&keep_voip=15&from=16&"
            "launchtype=17");
  ASSERT_EQ(ws_->ParseURLAction(url, &back), 1);
  EXPECT_EQ(back.actionType, 1);
  EXPECT_EQ(W(back.text3), "17");
  EXPECT_EQ(W(back.refreshToken), "10");
  app.m_KVWebService = nullptr;
}

}  // namespace
}  // namespace ptapp_test
