// The room side of the application object: the room settings and profile options from the web,
// the room's requests about itself (remote-control answers, pairing code, room sign-in, SIP
// phone state, signage, meeting details, cluster switch) and the calendar's access tokens, on
// the web-service stand-in's request runner completing on the UI loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppParserRules.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/testing/RecordingDouble.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/mediaapi/MediaAPIRecords.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/jvt/main_store.h"
#include "outside/websvc/app_requests.h"
#include "outside/websvc/push_records.h"
#include "outside/websvc/room_web.h"
#include "platform/clock/clock.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/shell.h"
#include "tools/testing/win_peer.h"

namespace ptapp_test {
namespace {

using outside::websvc::Script;

// A rule that accepts requests of a kind and completes them at the next pass of the UI loop
// with `code`, after `fill` saw (and may answer into) the request.
Script::rule Completing(int code, std::function<void(KV_webservice::BaseRequest&)> fill = {}) {
  Script::rule r;
  r.how = Script::answer::sent;
  // The completion does not run inside the call that sends the request. A test has to drain the
  // loop with DrainQuit() before it looks at results.
  r.delivery = Script::when::next_pump;
  r.code = code;
  r.fill = std::move(fill);
  return r;
}
// A refused request gets no completion, so the rule needs neither a result code nor a delivery
// time.
Script::rule Refused() {
  Script::rule r;
  r.how = Script::answer::refused;
  return r;
}

// The application object with the steps these tests watch recorded.
class RoomApp : public TestApp {
 public:
  using TestApp::TestApp;
  // These overrides replace the real steps with counters and lists, so a test can see that a step
  // was asked for without running it. The option word is a plain member that a test sets before
  // the call.
  void UpdateMeetingMgrAfterLogin() override { ++calendarReloads; }
  void SignMessengerOn(int manual) override { signOns.push_back(manual); }
  int MM_GetClientOptionWord() override { return clientOptionWord; }
  int calendarReloads = 0;
  std::vector<int> signOns;
  int clientOptionWord = 0;
};

// Gives each test a new application object whose sink and web service are assigned straight to its
// members, with no start-up run. Tests script an answer, call the object, drain the loop and then
// compare what the sink, the factory's log and the web service recorded.
class RoomSideTest : public PTAppTest {
 protected:
  void SetUp() override {
    // The base has to run first: the web service used a few lines below is the base fixture's.
    PTAppTest::SetUp();
    app_ = std::make_unique<RoomApp>(&factory_);
    app_->m_pKVPTAppSink = &sink_;
    app_->m_KVWebService = ws_.get();
  }
  void TearDown() override {
    // The application object goes before the base's teardown because it still points at the
    // factory and the web service.
    app_.reset();
    // The parser rules are set through a free function and outlive the application object. Without
    // this step, rules from one test would reach the next.
    KVPTAppSetWebParserRules(Jvt::CStringW());
    PTAppTest::TearDown();
  }
  // The stand-in's calls since the last look, as "Op(args)".
  std::vector<std::string> Calls() {
    // RunRequest entries are left out, so the expected lists name only the operations themselves.
    // Reading also clears the record, which is why some tests call this once just to drop the
    // calls made during their own preparation.
    std::vector<std::string> out;
    for (const auto& c : ws_->script().Calls()) {
      if (c.op != "RunRequest") out.push_back(c.op + "(" + c.args + ")");
    }
    ws_->script().ClearCalls();
    return out;
  }
  // Counts entries that equal the text exactly. The factory's log is not cleared here, so a count
  // covers everything since the test began.
  size_t Logged(const std::string& entry) const {
    return static_cast<size_t>(std::count(factory_.log.begin(), factory_.log.end(), entry));
  }
  size_t SinkCalls(const std::string& call) const {
    return static_cast<size_t>(std::count(sink_.calls.begin(), sink_.calls.end(), call));
  }
  // Runs the room-settings request for "P" with this answer; the sink's calls.
  std::vector<std::string> SettingsAnswer(int code, std::map<Jvt::CStringW, Jvt::CStringW> values,
                                          bool records) {
    // Earlier reports are dropped, so the returned list belongs to this one answer.
    sink_.calls.clear();
    // The answer's values are captured by copy because the script may keep the rule after this
    // method has returned.
    ws_->script().OnRequestType(KV_webservice::GetQRSettingsRequest::kType,
                                Completing(code, [values, records](KV_webservice::BaseRequest& b) {
                                  auto& r = dynamic_cast<KV_webservice::GetQRSettingsRequest&>(b);
                                  r.values = values;
                                  if (records) r.records.push_back({{L"k", L"v"}});
                                }));
    EXPECT_EQ(app_->GetQRSettings(L"P"), 1);
    // GetQRSettings only queues the request. The completion, and with it the reports to the sink,
    // comes while the loop is drained, and the count of 0 below shows that the request was
    // finished.
    DrainQuit();
    EXPECT_EQ(ws_->PendingCount(), 0u);
    return sink_.calls;
  }
  static std::string Python() { return PARLANE_PYTHON; }

  // Declared before app_, so it is destroyed after the application object that holds its address.
  RecordingSink sink_;
  std::unique_ptr<RoomApp> app_;
};

// ---- room settings ----

TEST_F(RoomSideTest, FailedSettingsAnswers) {
  // Code 0 and no settings: the failure report, and the records still go on.
  EXPECT_EQ(SettingsAnswer(0, {}, true),
            (std::vector<std::string>{"OnRoomSettingValue(,,P,0)", "OnRoomSettingRecords(p,P,0)"}));
  // Another code: the failure report only, whatever the answer carries.
  EXPECT_EQ(SettingsAnswer(7, {{L"a", L"b"}}, true),
            (std::vector<std::string>{"OnRoomSettingValue(,,P,7)"}));
}

TEST_F(RoomSideTest, SettingsKeysAreSorted) {
  // The accented letter takes two bytes in UTF-8, so a decoder that treated each byte as one
  // character would be noticed.
  const std::string plain = "h\xc3\xa9llo, white list";
  // Python does the encoding, so the expected value does not come from the same code that decodes
  // it.
  const std::string encoded = tqn::test::sh_out(
      Python() + " -c \"import base64,sys; sys.stdout.write(base64.b64encode("
                 "'h\\u00e9llo, white list'.encode()).decode())\"");
  // An empty result would mean that the command failed. The test must stop then, because an empty
  // white list is a valid input with a different outcome, tested further down.
  ASSERT_FALSE(encoded.empty());
  // Four entries go in and three reports come out. The white list arrives decoded and the entry
  // with the empty key is dropped. The template key written with capitals is reported as an
  // ordinary setting, since only the lower-case spelling goes to the calendar parser.
  std::vector<std::string> calls =
      SettingsAnswer(0,
                     {{L"InternalQRCWhiteList", Jvt::UTF8ToWide(encoded)},
                      {L"Calendar_Parse_Json_Template", L"not the parser's"},
                      {L"other", L"value"},
                      {L"", L"dropped"}},
                     false);
  // Sorted so that the comparison does not depend on the order in which the settings are reported.
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "OnRoomSettingValue(Calendar_Parse_Json_Template,not the parser's,P,0)",
                       "OnRoomSettingValue(InternalQRCWhiteList," + plain + ",P,0)",
                       "OnRoomSettingValue(other,value,P,0)"}));
  EXPECT_EQ(app_->calendarReloads, 0);

  // An empty white list reaches the user interface twice as an empty value; a broken one once.
  EXPECT_EQ(SettingsAnswer(0, {{L"InternalQRCWhiteList", L""}}, false),
            (std::vector<std::string>{"OnRoomSettingValue(InternalQRCWhiteList,,P,0)",
                                      "OnRoomSettingValue(InternalQRCWhiteList,,P,0)"}));
  tqn::test::log_capture cap;
  EXPECT_EQ(SettingsAnswer(0, {{L"InternalQRCWhiteList", L"!!"}}, false),
            (std::vector<std::string>{"OnRoomSettingValue(InternalQRCWhiteList,,P,0)"}));
  // Text that is no valid Base64 leaves one log line that names the key, and the user interface
  // gets a single empty value.
  EXPECT_EQ(cap.count("INFO", "base64 decode failed, key:InternalQRCWhiteList"), 1u);
}

TEST_F(RoomSideTest, CameraConfigurationIsStoredAndSentOnlyWhenItDecodes) {
  // Neither an empty nor a malformed value may be stored, sent to the conference or reported to
  // the user interface.
  for (const wchar_t* broken : {L"", L"!!"}) {
    EXPECT_TRUE(SettingsAnswer(0, {{L"CameraConfigList", broken}}, false).empty());
  }
  // A value that decodes to an empty text.
  Script::rule empty;
  // Scripts the decoder itself to answer 0, so that well-formed Base64 leads to an empty text.
  // This is a third way to fail, next to the two broken values above.
  empty.how = Script::answer::value;
  empty.number = 0;
  ws_->script().On("Base64DecodeBytes", empty);
  EXPECT_TRUE(SettingsAnswer(0, {{L"CameraConfigList", L"PGNhbXMvPg=="}}, false).empty());
  // A default rule brings the usual decoding back. Without it the good value below would also
  // decode to nothing.
  ws_->script().On("Base64DecodeBytes", Script::rule());
  // Checked before the good value is sent, so the single entry expected at the end can come only
  // from that one.
  EXPECT_EQ(Logged("CTQNConfInstanceMgr::OnCameraConfigListCommand"), 0u);
  EXPECT_TRUE(app_->m_accountMgr->GetCameraConfigList()->IsEmpty());
  // "<cams/>" in Base64.
  EXPECT_TRUE(SettingsAnswer(0, {{L"CameraConfigList", L"PGNhbXMvPg=="}}, false).empty());
  // The stored text is the decoded one. The user interface hears nothing of this key even when it
  // succeeds.
  EXPECT_EQ(W(*app_->m_accountMgr->GetCameraConfigList()), "<cams/>");
  EXPECT_EQ(Logged("CTQNConfInstanceMgr::OnCameraConfigListCommand"), 1u);
}

TEST_F(RoomSideTest, ParserRulesReloadTheCalendarOnlyWhenTheParserHoldsWebRules) {
  const wchar_t* rules =
      LR"J([{"policy_list":[{"meeting_name":"teams_meeting","meeting_type_keyword":["x"]}]}])J";
  // This spelling of the key is the one that reaches the parser, and valid rules cause one
  // calendar reload.
  SettingsAnswer(0, {{L"calendar_parse_json_template", rules}}, false);
  EXPECT_EQ(app_->calendarReloads, 1);
  // The handler is called directly here, without a request. Text that is not JSON and empty text
  // must both leave the count at 1.
  app_->OnGetQRSettingsWebParserRule(L"not json");
  app_->OnGetQRSettingsWebParserRule(L"");
  EXPECT_EQ(app_->calendarReloads, 1);
}

TEST_F(RoomSideTest, RefusedRequestsAreReleasedAtOnce) {
  // Each request kind that this test sends is scripted to be refused, so the methods below get as
  // far as sending and fail there.
  for (int type : {KV_webservice::GetQRSettingsRequest::kType,
                   KV_webservice::UpdateSIPPhoneStatusRequest::kType,
                   KV_webservice::GetMeetingDetailRequest::kType,
                   KV_webservice::QRSetup_QueryParingCodeRequest::kType,
                   KV_webservice::DownloadFromFileServer::kType,
                   KV_webservice::ResponseToRemoteControl::kType,
                   KV_webservice::FetchInfo4ClusterSwitch::kType,
                   KV_webservice::EWSGetAccessTokenRequest::kType}) {
    ws_->script().OnRequestType(type, Refused());
  }
  app_->m_sipPhoneStatusText = L"pending-1";
  // The cluster switch needs an active account. Without one it would answer 0 before any request
  // was made, and its error line would be missing.
  SaveActiveAccount(100, L"Room", L"room@example.test", L"_magic_uid_");
  // Filled in beforehand to show that a refused request does not hand out a request id.
  Jvt::CStringW id = L"untouched";
  tqn::test::log_capture cap;
  EXPECT_EQ(app_->GetQRSettings(L"P"), 0);
  EXPECT_EQ(app_->UpdateSipPhoneStatus(KV_webservice::OptionalFieldRecord()), 0);
  EXPECT_EQ(app_->GetMeetingDetail(L"123", 1, &id, L"", L""), 0);
  EXPECT_EQ(app_->OrvaPresence_QueryPairingCode(L"p", 1, {}, &id), 0);
  EXPECT_EQ(app_->DownloadDigitalSignage(&id, DigitalSignageItem()), 0);
  EXPECT_EQ(app_->OrvaPresence_ResponseToRemoteControl(KV_webservice::RemoteControlResponse()), 0);
  EXPECT_EQ(app_->NotifyClusterSwitched("cluster-b"), 0);
  app_->RefreshEWSAccessToken();
  // Gives a completion that was queued by mistake the chance to run before the checks.
  DrainQuit();
  EXPECT_EQ(W(id), "untouched");
  // The id of the update still awaited must survive a refused one. If it were overwritten, the
  // answer on its way would no longer be recognised.
  EXPECT_EQ(W(app_->m_sipPhoneStatusText), "pending-1");
  EXPECT_EQ(ws_->PendingCount(), 0u);
  EXPECT_TRUE(sink_.calls.empty());
  EXPECT_EQ(cap.count("ERROR", "[CKVPTApp::GetQRSettings] Failed to emit request"), 1u);
  EXPECT_EQ(cap.count("ERROR", "[CKVPTApp::UpdateSipPhoneStatus] Failed to emit request"), 1u);
  EXPECT_EQ(cap.count("ERROR", "[CKVPTApp::GetMeetingDetail] Failed to emit request"), 1u);
  EXPECT_EQ(cap.count("ERROR", "[CKVPTApp::DownloadDigitalSignage] Failed to emit request"), 1u);
  EXPECT_EQ(cap.count("ERROR", "[CKVPTApp::RefreshEWSAccessToken] Failed to emit request"), 1u);
  EXPECT_EQ(cap.count("ERROR", "[CKVPTApp::NotifyClusterSwitched] Failed to emit request"), 1u);
  // These two methods log the refusal at INFO level and the six above at ERROR, and the test holds
  // both to that.
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::OrvaPresence_QueryPairingCode] Failed to emit request"), 1u);
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::OrvaPresence_ResponseToRemoteControl] Failed to emit request"), 1u);
}

// ---- profile option keys ----

KV_webservice::UserProfileOptionKeysResponse Answer(const wchar_t* key,
                                                     std::vector<const wchar_t*> users = {}) {
  KV_webservice::UserProfileOptionKeysResponse r;
  r.optionKey = key;
  for (const wchar_t* u : users) {
    ScheduleForUser s;
    // text0 is the user's id: it appears as hostId in the JSON sent to the calendar plug-in.
    s.text0 = u;
    r.scheduleFor.push_back(s);
  }
  return r;
}

TEST_F(RoomSideTest, ProfileOptionAnswersAreFiled) {
  // The option key is compared without regard to case, and each spelling causes the same event 69.
  for (const wchar_t* key : {L"ScheduleFor", L"scheduleFor", L"SCHEDULEFOR"}) {
    sink_.calls.clear();
    app_->WSResponseGetUserProfileAsOptionKeys(L"r1", 0, Answer(key, {L"boss-1"}));
    EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnAppEvent(69,0)"}) << W(Jvt::CStringW(key));
  }
  // Three answers with one user each leave one user, so every answer replaces the list instead of
  // extending it.
  ASSERT_EQ(app_->m_accountMgr->GetScheduleForUsers().size(), 1u);
  // An empty request id while the plug-in's id is empty is stored too.
  app_->WSResponseGetUserProfileAsOptionKeys(L"", 0, Answer(L"ScheduleFor", {L"a", L"b"}));
  EXPECT_EQ(app_->m_accountMgr->GetScheduleForUsers().size(), 2u);

  // Cleared before the bandwidth answer. The single event 67 expected below therefore also shows
  // that the bandwidth answer goes to the conference manager and tells the user interface nothing.
  sink_.calls.clear();
  app_->WSResponseGetUserProfileAsOptionKeys(L"r2", 0, Answer(L"bandwidthlimit"));
  EXPECT_EQ(Logged("CTQNConfInstanceMgr::UpdateBandwidthLimitInfo"), 1u);
  app_->WSResponseGetUserProfileAsOptionKeys(L"r3", 0, Answer(L"CalendarIntegration"));
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnAppEvent(67,0)"});

  // Failures and answers for another user change nothing.
  sink_.calls.clear();
  // A failed code leaves the stored users as they are, even though the answer names no users and
  // would otherwise replace the list.
  app_->WSResponseGetUserProfileAsOptionKeys(L"r4", 5, Answer(L"ScheduleFor"));
  KV_webservice::UserProfileOptionKeysResponse other = Answer(L"ScheduleFor");
  // The user id in the answer counts only while this flag is set. The earlier answers left it
  // unset and were filed without any comparison.
  other.hasUser = true;
  other.user.userId = L"someone-else";
  app_->WSResponseGetUserProfileAsOptionKeys(L"r5", 0, other);
  app_->WSResponseGetUserProfileAsOptionKeys(L"r6", 0, Answer(L"Unknown"));
  EXPECT_TRUE(sink_.calls.empty());
  EXPECT_EQ(app_->m_accountMgr->GetScheduleForUsers().size(), 2u);
  // The signed-in user's own record is filed.
  other.user.userId = app_->m_accountMgr->GetUserID();
  // The same answer as the refused one, now with the active user's id, is accepted.
  app_->WSResponseGetUserProfileAsOptionKeys(L"r7", 0, other);
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnAppEvent(69,0)"});
}

TEST_F(RoomSideTest, ProfileOptionRequests) {
  app_->GetCalendarIntegrationConfig();
  app_->QueryBandwidthLimitListFromWeb();
  ScheduleForUser boss;
  boss.text0 = L"boss-9";
  // The request carries the id of the stored user in front of the argument, so the list has to be
  // filled first.
  app_->m_accountMgr->SetScheduleForUsers({boss});
  app_->GetScheduleForList(L"arg");
  EXPECT_EQ(Calls(), (std::vector<std::string>{"GetUserProfileAsOptionKeys(CalendarIntegration)",
                                               "GetUserProfileAsOptionKeys(BandwidthLimit)",
                                               "GetScheduleForList(boss-9|arg)"}));
  app_->m_accountMgr->UpdateBandwidthLimitListString(nullptr);
  app_->ResetUserBandwidthLimitInfo();
  // Starts with a text of its own, so an empty result proves that the call wrote to it.
  Jvt::CStringW list = L"x";
  app_->m_accountMgr->GetBandwidthLimitListString(&list);
  EXPECT_TRUE(list.IsEmpty());

  tqn::test::log_capture cap;
  app_->m_KVWebService = nullptr;
  app_->GetCalendarIntegrationConfig();
  app_->GetScheduleForList(L"arg");
  app_->QueryBandwidthLimitListFromWeb();
  EXPECT_EQ(app_->GetQRSettings(L"P"), 0);
  // The application object has lost its pointer, but the fixture's web service is still alive and
  // can show that nothing was sent.
  EXPECT_TRUE(Calls().empty());
  // The member name inside the logged text differs from the one set to null above. The text is
  // compared as it stands.
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::GetCalendarIntegrationConfig], m_WBWebService is NULL!"), 1u);
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::GetScheduleForList], m_WBWebService is NULL!"), 1u);
}

// The calendar plug-in's own schedule-for request goes back to its host window as action 11.
TEST_F(RoomSideTest, ScheduleForListReachesTheCalendarPlugin) {
  // A separate program owns a window of the class that the application object looks for. It has to
  // be running before the answer is delivered, and the check that follows makes sure of its one
  // window.
  tqn::test::win_peer plugin(WINPEER, {"--class", "OrvaOutLookPlugin_HostWindow"});
  ASSERT_EQ(plugin.windows().size(), 1u);
  // An answer whose request id equals this one belongs to the plug-in. It is sent to the plug-in's
  // window instead of being filed.
  app_->m_scheduleForRequestId = L"sf-1";
  // The second id contains a quotation mark, which must arrive escaped in the JSON.
  app_->WSResponseGetUserProfileAsOptionKeys(L"sf-1", 0, Answer(L"ScheduleFor", {L"u1", L"u\"2"}));
  EXPECT_EQ(plugin.next("copydata"),
            tqn::test::copydata_line(
                plugin.window(), 11,
                R"({"bosses":[{"availableDialinCountry":{"allCountries":[],"enableIncludeTollFree":0,)"
                R"("hash":"","includedTollfree":0,"selectedCountries":[]},"displayName":"",)"
                R"("email":"","hostId":"u1"},{"availableDialinCountry":{"allCountries":[],)"
                R"("enableIncludeTollFree":0,"hash":"","includedTollfree":0,"selectedCountries":[]},)"
                R"("displayName":"","email":"","hostId":"u\"2"}]})"));
  // An answer for the plug-in causes no event and leaves the stored list alone.
  EXPECT_TRUE(sink_.calls.empty());
  EXPECT_TRUE(app_->m_accountMgr->GetScheduleForUsers().empty());
  // Another id is filed as any answer.
  app_->WSResponseGetUserProfileAsOptionKeys(L"sf-2", 0, Answer(L"ScheduleFor", {L"u3"}));
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnAppEvent(69,0)"});
}

// ---- room presence and device requests ----

TEST_F(RoomSideTest, OnlyTheLatestSipPhoneStatusAnswerCounts) {
  ws_->script().OnRequestType(KV_webservice::UpdateSIPPhoneStatusRequest::kType, Completing(3));
  KV_webservice::OptionalFieldRecord phone;
  phone.texts[0].Set(L"desk");
  phone.flags[0].Set(2);
  tqn::test::log_capture cap;
  // Both updates are sent before the loop runs, so two answers are waiting. The second call stores
  // a new id over the first, and the first answer no longer matches when it arrives.
  EXPECT_EQ(app_->UpdateSipPhoneStatus(phone), 1);
  const Jvt::CStringW first = app_->m_sipPhoneStatusText;
  EXPECT_EQ(app_->UpdateSipPhoneStatus(KV_webservice::OptionalFieldRecord()), 1);
  EXPECT_NE(first, app_->m_sipPhoneStatusText);
  DrainQuit();
  // Two completions give one report, with the scripted code 3. The stored id is then cleared,
  // which means that no update is awaited.
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnUpdateSIPPhoneStatusResult(3)"});
  EXPECT_TRUE(app_->m_sipPhoneStatusText.IsEmpty());
  EXPECT_EQ(ws_->PendingCount(), 0u);
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::UpdateSipPhoneStatus] Name:desk status:2 error:0"), 1u);
  // Fields that were never set are logged as NA and 0.
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::UpdateSipPhoneStatus] Name:NA status:0 error:0"), 1u);
}

// The account holds four different tokens, and the login type decides which one goes out: 0 sends
// the Facebook token, 2 the Google token, 101 the web sign-in token, and 100 and 96 the account's
// own.
TEST_F(RoomSideTest, ClusterSwitchSendsTheLoginTokenOfTheAccountsType) {
  struct Case {
    int type;
    const char* expected;
  } cases[] = {{0, "fb-token"}, {2, "google-token"}, {101, "web-token"}, {100, "own-token"},
               {96, "own-token"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Jvt::UserAccountRecord r;
    r.loginType = c.type;
    r.email = L"room@example.test";
    r.facebookId = L"fb-id";
    r.profile.snsEmail = L"room@example.test";
    r.facebookToken = L"fb-token";
    r.googleAccessToken = L"google-token";
    r.ssoToken = L"web-token";
    r.localToken = "own-token";
    ASSERT_TRUE(Jvt::GetOrvaAccountManager()->SaveAccount(r, 1));
    // A Facebook account is activated by its Facebook id, the others by their e-mail.
    Jvt::GetOrvaAccountManager()->SetActiveAccount(c.type, c.type == 0 ? L"fb-id" : L"room@example.test");
    // The rule writes into this variable by reference while the loop is drained, so it has to live
    // until after DrainQuit().
    std::string sent;
    ws_->script().OnRequestType(KV_webservice::FetchInfo4ClusterSwitch::kType,
                                Completing(0, [&sent](KV_webservice::BaseRequest& b) {
                                  auto& q = dynamic_cast<KV_webservice::FetchInfo4ClusterSwitch&>(b);
                                  // The token travels in the second text and the cluster's name in
                                  // a narrow one. Joined with an at sign, one comparison covers
                                  // both.
                                  sent = W(q.texts1[1]) + "@" + std::string(q.narrow1.view());
                                }));
    tqn::test::log_capture cap;
    EXPECT_EQ(app_->NotifyClusterSwitched("cluster-b"), 1);
    DrainQuit();
    EXPECT_EQ(sent, std::string(c.expected) + "@cluster-b");
    EXPECT_EQ(cap.count("INFO", c.expected), 0u);  // the token is never logged
  }
  // Without an active account there is nothing to send.
  Jvt::GetOrvaAccountManager()->SetActiveAccount(102, L"");
  EXPECT_EQ(app_->NotifyClusterSwitched("cluster-c"), 0);
}

TEST_F(RoomSideTest, ClusterSwitchAnswerTakesTheNewTokensOnlyOnSuccess) {
  Jvt::UserAccountRecord room;
  room.loginType = 100;
  room.email = L"room@example.test";
  room.localToken = "old-user-token";
  ASSERT_TRUE(Jvt::GetOrvaAccountManager()->SaveAccount(room, 1));
  Jvt::GetOrvaAccountManager()->SetActiveAccount(100, L"room@example.test");
  // Reads the account from the store each time, so the check sees what was saved and not a value
  // kept in memory.
  auto storedUserToken = [] {
    Jvt::UserAccountRecord r;
    Jvt::GetOrvaAccountManager()->ReadActiveAccount(&r);
    return std::string(r.localToken.view());
  };
  // The failing code runs first because it must find the old token still stored. In the other
  // order the success would already have replaced it.
  for (int code : {5, 0}) {
    SCOPED_TRACE(code);
    KVPTAppDoubleAnswersForTesting().confAccountInfo.clear();
    app_->signOns.clear();
    app_->m_pushNotificationURL = L"https://old.example.test/q";
    // The handler is called directly and receives the request, and the test does not touch it
    // afterwards.
    auto* request = new KV_webservice::FetchInfo4ClusterSwitch();
    request->resultCode = code;
    request->texts2[0] = L"user-token-secret";
    request->texts2[1] = L"https://push.example.test/q?token=abc";
    request->texts3[0] = L"xmpp-token-secret";
    tqn::test::log_capture cap;
    app_->OnFetchInfo4ClusterSwitch(request);
    // Both tokens have 17 characters, and only these sizes are logged, for the failing code as
    // well.
    EXPECT_EQ(cap.count("INFO", "XMPP Token Size:17 User Token size:17 Qpns Notify URL:"), 1u);
    // Both tokens end in this text, so one search covers the two of them.
    EXPECT_EQ(cap.count("INFO", "token-secret"), 0u);
    EXPECT_EQ(cap.count("INFO", "token=abc"), 0u);
    if (code == 0) {
      EXPECT_EQ(storedUserToken(), "user-token-secret");
      // The address is stored with its query, although the query is kept out of the log.
      EXPECT_EQ(W(app_->m_pushNotificationURL), "https://push.example.test/q?token=abc");
      EXPECT_EQ(KVPTAppDoubleAnswersForTesting().confAccountInfo.size(), 1u);
      EXPECT_EQ(W(app_->m_accountMgr->GetXmppToken()), "xmpp-token-secret");
      // Success signs the messenger on once, with manual set to 0, so that the new tokens come
      // into use.
      EXPECT_EQ(app_->signOns, std::vector<int>{0});
    } else {
      EXPECT_EQ(storedUserToken(), "old-user-token");
      EXPECT_EQ(W(app_->m_pushNotificationURL), "https://old.example.test/q");
      EXPECT_TRUE(KVPTAppDoubleAnswersForTesting().confAccountInfo.empty());
      EXPECT_TRUE(app_->signOns.empty());
    }
  }
}

TEST_F(RoomSideTest, SignageDownloadCarriesTheResumeFlag) {
  DigitalSignageItem item;
  item.url = L"https://files.example.test/a.mp4";
  item.localPath = L"signage/a.mp4";
  item.numbers[0] = 1;
  item.numbers[3] = 4;
  // The two words differ in bit 2 alone. 4 has it set and the request's resume flag becomes 1; 0
  // leaves the flag at 0.
  for (int word : {0, 4}) {
    SCOPED_TRACE(word);
    app_->clientOptionWord = word;
    std::string seen;
    ws_->script().OnRequestType(KV_webservice::DownloadFromFileServer::kType,
                                Completing(0, [&seen](KV_webservice::BaseRequest& b) {
                                  auto& q = dynamic_cast<KV_webservice::DownloadFromFileServer&>(b);
                                  // The two numbers are written without a separator, so 1 and 4
                                  // read as 14: the item's first and fourth number reached the
                                  // request.
                                  seen = std::to_string(q.resume) + "|" + std::to_string(q.numbers[0]) +
                                         std::to_string(q.numbers[3]);
                                }));
    sink_.calls.clear();
    Jvt::CStringW id;
    EXPECT_EQ(app_->DownloadDigitalSignage(&id, item), 1);
    DrainQuit();
    EXPECT_EQ(seen, std::string(word == 4 ? "1" : "0") + "|14");
    // The report repeats the id that the call handed out, which lets the user interface match a
    // finished download to its request.
    EXPECT_EQ(sink_.calls,
              std::vector<std::string>{"OnDigitalSignageDownloaded(" + W(id) +
                                       ",https://files.example.test/a.mp4,signage/a.mp4,0)"});
  }
}

TEST_F(RoomSideTest, MeetingDetailRequestTexts) {
  std::vector<std::string> seen;
  ws_->script().OnRequestType(KV_webservice::GetMeetingDetailRequest::kType,
                              Completing(0, [&seen](KV_webservice::BaseRequest& b) {
                                auto& q = dynamic_cast<KV_webservice::GetMeetingDetailRequest&>(b);
                                seen.push_back(W(q.texts[0]) + "|" + W(q.texts[1]) + "|" +
                                               W(q.texts[2]) + "|" + W(q.texts[3]));
                              }));
  Jvt::CStringW id;
  // The second argument 1 puts the word invitation into the second text, and 0 leaves that text
  // empty. The last two arguments go to the third and fourth texts, which gives
  // 123|invitation|two| here.
  EXPECT_EQ(app_->GetMeetingDetail(L"123", 1, &id, L"two", L""), 1);
  EXPECT_FALSE(id.IsEmpty());
  // The same output variable is used again. The first request still completes properly, so it does
  // not depend on the caller keeping the id.
  EXPECT_EQ(app_->GetMeetingDetail(L"456", 0, &id, L"", L"three"), 1);
  DrainQuit();
  EXPECT_EQ(seen, (std::vector<std::string>{"123|invitation|two|", "456|||three"}));
  EXPECT_EQ(ws_->PendingCount(), 0u);
  // The meeting manager tells the user interface 25 for an invitation's details, else 24.
  EXPECT_EQ(sink_.calls, (std::vector<std::string>{"OnAppEventRecord(25,0,p)",
                                                   "OnAppEventRecord(24,0,p)"}));
}

// Only the exact marker makes the answer an invitation's; the return code passes unchanged.
TEST_F(RoomSideTest, MeetingDetailAnswerIsAnInvitationOnlyForTheExactMarker) {
  struct Case {
    const wchar_t* marker;
    int code;
    const char* expected;
  } cases[] = {{L"invitation", 0, "OnAppEventRecord(25,0,p)"},
               {L"invitation", 3001, "OnAppEventRecord(25,3001,p)"},
               {L"Invitation", 0, "OnAppEventRecord(24,0,p)"},
               {L"invitation ", 0, "OnAppEventRecord(24,0,p)"},
               {L"invitations", 0, "OnAppEventRecord(24,0,p)"},
               {L"", 3001, "OnAppEventRecord(24,3001,p)"}};
  // Calls the handler directly, without the runner, so that any marker can be combined with any
  // code.
  auto answer = [this](const wchar_t* marker, int code) {
    auto* r = new KV_webservice::GetMeetingDetailRequest();
    r->requestId = L"md-1";
    r->texts[1] = marker;
    r->resultCode = code;
    app_->OnGetMeetingDetailDone(r);  // releases it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(W(Jvt::CStringW(c.marker)) + "/" + std::to_string(c.code));
    sink_.calls.clear();
    answer(c.marker, c.code);
    EXPECT_EQ(sink_.calls, std::vector<std::string>{c.expected});
  }
  // Without the meeting manager the answer is only released.
  CQMPTMeetingMgr* kept = app_->m_meetingMgr;
  // The manager is only taken away for these two calls, and its pointer is put back before the
  // checks so that the rest of the object's life goes on as usual.
  app_->m_meetingMgr = nullptr;
  sink_.calls.clear();
  tqn::test::log_capture cap;
  answer(L"invitation", 0);
  // A null request is accepted and does nothing.
  app_->OnGetMeetingDetailDone(nullptr);
  app_->m_meetingMgr = kept;
  EXPECT_TRUE(sink_.calls.empty());
  // Neither call leaves a log line, so the handler returns before it writes one.
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::OnGetMeetingDetailDone]"), 0u);
}

TEST_F(RoomSideTest, PairingCodeAddress) {
  Script::rule text;
  text.how = Script::answer::value;
  text.text = "pair.example.test";
  ws_->script().On("GetText76", text);
  std::string seen;
  ws_->script().OnRequestType(KV_webservice::QRSetup_QueryParingCodeRequest::kType,
                              Completing(0, [&seen](KV_webservice::BaseRequest& b) {
                                auto& q = dynamic_cast<KV_webservice::QRSetup_QueryParingCodeRequest&>(b);
                                seen = W(q.text1) + " flags=" + std::to_string(q.flags);
                                // The rule writes the answer into the request itself, where the
                                // completion handler reads the code and its lifetime. Both appear
                                // in the log line checked below.
                                q.text2 = L"123456";
                                q.value = 300;
                              }));
  tqn::test::log_capture cap;
  Jvt::CStringW id;
  EXPECT_EQ(app_->OrvaPresence_QueryPairingCode(L"https://", 8443, {}, &id), 1);
  DrainQuit();
  EXPECT_EQ(seen, "https://pair.example.test:8443 flags=2");
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnQueryPairingCodeResult(0,p)"});
  EXPECT_EQ(cap.count("INFO", " Pairing Code:123456 Second to live:300"), 1u);
}

// A sent sign-in moves the states 0 and 9 to 4 but leaves 5, 6 and 7 as they are. A refused one
// leaves state 0 unchanged.
TEST_F(RoomSideTest, RoomLoginMovesTheSignInStateOnlyWhenSent) {
  struct Case {
    int before;
    bool sent;
    int after;
  } cases[] = {{0, true, 4}, {9, true, 4}, {5, true, 5}, {6, true, 6}, {7, true, 7}, {0, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.before) + (c.sent ? " sent" : " refused"));
    // A default rule lets the call through, and the rule is set anew in each pass, so the refusal
    // applies to its own case alone.
    ws_->script().On("RoomLogin", c.sent ? Script::rule() : Refused());
    Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
    ASSERT_NE(props, nullptr);
    // The stored properties outlive a pass. The device id is written again each time so that its
    // removal can be seen, and the remember flag starts at 0 so that the change to 1 can be seen.
    props->SetStringValue(L"orvarooms.device.id", L"dev-old", L"OrvaChat", 0);
    props->SetIntValue(L"com.orva.account.rememberOrva", 0, L"OrvaChat");
    app_->m_loginState = c.before;
    Jvt::CStringW id;
    EXPECT_EQ(app_->OrvaPresence_Login(L"arg", &id), c.sent ? 1 : 0);
    EXPECT_EQ(app_->m_loginState, c.after);
    // These effects do not depend on the sending: the login type, the cleared device id, the
    // remember flag and the login time are also expected after a refused sign-in. Only the state
    // and the request id tell the two outcomes apart.
    EXPECT_EQ(app_->m_currentLoginType, 100);
    EXPECT_EQ(id.IsEmpty(), !c.sent);
    Jvt::CStringW device;
    props->GetStringValue(L"orvarooms.device.id", &device, L"OrvaChat");
    EXPECT_TRUE(device.IsEmpty());
    int32_t remember = 0;
    props->GetIntValue(L"com.orva.account.rememberOrva", &remember, L"OrvaChat");
    EXPECT_EQ(remember, 1);
    int64_t last = 0;
    props->GetInt64Value(L"com.orva.client.lastLoginTime", &last, L"OrvaChat");
    EXPECT_GT(last, 0);
  }
}

// Each method has to check for the web service before it uses it. They answer 0, hand out no id
// and leave the sign-in state alone.
TEST_F(RoomSideTest, WithoutTheModuleNothingIsSent) {
  app_->m_KVWebService = nullptr;
  Jvt::CStringW id;
  app_->m_loginState = 0;
  EXPECT_EQ(app_->OrvaPresence_Login(L"a", &id), 0);
  EXPECT_EQ(app_->m_loginState, 0);
  EXPECT_EQ(app_->OrvaPresence_QueryPairingCode(L"p", 1, {}, &id), 0);
  EXPECT_EQ(app_->OrvaPresence_ResponseToRemoteControl(KV_webservice::RemoteControlResponse()), 0);
  EXPECT_EQ(app_->UpdateSipPhoneStatus(KV_webservice::OptionalFieldRecord()), 0);
  EXPECT_EQ(app_->DownloadDigitalSignage(&id, DigitalSignageItem()), 0);
  EXPECT_EQ(app_->GetMeetingDetail(L"1", 0, &id, L"", L""), 0);
  EXPECT_EQ(app_->NotifyClusterSwitched("c"), 0);
  app_->RefreshEWSAccessToken();
  EXPECT_TRUE(id.IsEmpty());
  EXPECT_TRUE(ws_->script().Calls().empty());
}

TEST_F(RoomSideTest, RemoteControlAcknowledgementEndToEnd) {
  std::string seen;
  ws_->script().OnRequestType(KV_webservice::ResponseToRemoteControl::kType,
                              Completing(0, [&seen](KV_webservice::BaseRequest& b) {
                                auto& q = dynamic_cast<KV_webservice::ResponseToRemoteControl&>(b);
                                seen = W(q.text1) + ":" + std::to_string(q.value1);
                              }));
  KV_webservice::RemoteControlRequest r;
  r.type = 5;
  r.requestId = L"rc-77";
  r.options.Set(1);
  Jvt::CStringA text;
  // The request is serialised by the web service's own utility, so the text has the form the
  // receiver parses and the test need not spell it out.
  ASSERT_EQ(ws_->GetWebServiceUtility()->SerializeRemoteControlRequest(r, &text), 1);
  tqn::test::log_capture cap;
  // The request enters as a named event, the way the application object is notified. It is parsed
  // and acknowledged with its own id, so rc-77 must come back in the answer that is sent.
  app_->NotifyEvent(WStringPair{L"RemoteControlRequestProto", Jvt::UTF8ToWide(text.view())});
  DrainQuit();
  EXPECT_EQ(seen, "rc-77:2");
  EXPECT_EQ(ws_->PendingCount(), 0u);
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::OnResponseRemoteControlRequestDone] return:0"), 1u);
  // The id is logged twice in the whole exchange, while the user interface hears nothing of it.
  EXPECT_EQ(cap.count("INFO", " RC Request ID:rc-77"), 2u);
  EXPECT_TRUE(sink_.calls.empty());
}

// ---- calendar access tokens ----

TEST_F(RoomSideTest, ServiceAccountTokenAnswers) {
  SaveActiveAccount(100, L"Room", L"room@example.test", L"_magic_uid_");
  // The two flags stand for Exchange and Google, in that order, so this room starts with a Google
  // calendar.
  SetAccountCalendars(app_->m_accountMgr, false, true);
  tqn::test::log_capture cap;
  app_->OnServiceAccountGetAccessToken(L"tok-SECRET", L"q1", 0, 0);
  EXPECT_EQ(W(app_->m_accountMgr->GetRoomGoogleAccessToken()), "tok-SECRET");
  EXPECT_EQ(Logged("CQMPTMeetingMgr::ListGoogleCalendarEvents"), 1u);
  // The token has 10 characters, and the log shows that length instead of the text.
  EXPECT_EQ(cap.count("INFO", "ReqID:q1 result:0 Token length:10 Interval:0"), 1u);
  EXPECT_EQ(cap.count("INFO", "[COrvaAccountManager::OrvaPresence_SetGoogleAccessToken] Token "
                              "Size:10 Interval:0"),
            1u);
  EXPECT_EQ(cap.count("INFO", "tok-SECRET"), 0u);
  // The interval in the answer was 0, and a refresh deadline is set all the same.
  EXPECT_NE(app_->m_accountMgr->GetGoogleRefreshDeadline().ToInternalValue(), 0);
  // 1012: no further refresh; other failures and an empty token change nothing.
  app_->OnServiceAccountGetAccessToken(L"", L"q2", 0, 0);
  app_->OnServiceAccountGetAccessToken(L"t", L"q3", 7, 0);
  EXPECT_NE(app_->m_accountMgr->GetGoogleRefreshDeadline().ToInternalValue(), 0);
  // Code 1012 clears the deadline to 0, so no refresh falls due any more. Code 7 just before left
  // it standing.
  app_->OnServiceAccountGetAccessToken(L"", L"q4", 1012, 0);
  EXPECT_EQ(app_->m_accountMgr->GetGoogleRefreshDeadline().ToInternalValue(), 0);
  // Without a Google calendar (the room uses Exchange) the events are not listed again.
  SetAccountCalendars(app_->m_accountMgr, true, false);
  ASSERT_EQ(app_->m_accountMgr->IsGoogleCalendarIntegration(), 0);
  app_->OnServiceAccountGetAccessToken(L"tok-2", L"q5", 0, 0);
  // The count is still 1 from the first answer: with Exchange in use, the new token does not list
  // Google events.
  EXPECT_EQ(Logged("CQMPTMeetingMgr::ListGoogleCalendarEvents"), 1u);
}

TEST_F(RoomSideTest, GoogleTokenRefreshGoesThroughTheServiceAccount) {
  Jvt::UserAccountRecord room;
  room.loginType = 100;
  room.email = L"room@example.test";
  room.localToken = "stored-token";
  ASSERT_TRUE(Jvt::GetOrvaAccountManager()->SaveAccount(room, 1));
  Jvt::GetOrvaAccountManager()->SetActiveAccount(100, L"room@example.test");
  app_->m_accountMgr->SetRoomPresenceValue(L"presence-100", 100);
  // Drops the calls made while the account was prepared.
  Calls();
  tqn::test::log_capture cap;
  app_->RefreshGoogleAccessToken(1, 0);
  EXPECT_EQ(Calls(), std::vector<std::string>{
                         "ServiceAccountGetAccessToken(<12 bytes>|presence-100)"});
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::RefreshGoogleAccessToken] refresh_service_token:1 force:0"), 1u);
  // Suppressed: an unforced refresh outside the service does nothing, not even its line.
  app_->m_suppressGoogleTokenRefresh = 1;
  // With both arguments 0 the suppression applies. The log count stays at 1, which shows that the
  // method leaves before its first log line.
  app_->RefreshGoogleAccessToken(0, 0);
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::RefreshGoogleAccessToken]"), 1u);
  // A refresh through the service passes the suppression. It accounts for the one call counted
  // below, because the refresh before it sent nothing.
  app_->RefreshGoogleAccessToken(1, 0);
  EXPECT_EQ(Calls().size(), 1u);
}

// The idle tick refreshes a due token of the room's service account through the service.
TEST_F(RoomSideTest, IdleTickRefreshesTheDueServiceToken) {
  // From here on time moves only when the test advances it, so whether the token is due does not
  // depend on how fast the test runs.
  plat::clock::fake_clock clock;
  Jvt::UserAccountRecord room;
  room.loginType = 100;
  room.email = L"room@example.test";
  room.userId = L"_magic_uid_";
  room.localToken = "stored-token-1";
  ASSERT_TRUE(Jvt::GetOrvaAccountManager()->SaveAccount(room, 1));
  Jvt::GetOrvaAccountManager()->SetActiveAccount(100, L"room@example.test");
  SetAccountCalendars(app_->m_accountMgr, false, true);
  app_->m_accountMgr->SetRoomPresenceValue(L"presence-100", 100);
  // The token is given an interval of 60 seconds, counted from the fake clock's present time.
  app_->m_accountMgr->OrvaPresence_SetGoogleAccessToken(L"old", 60);
  auto refreshes = [this] {
    size_t n = 0;
    // The stored token has 14 characters, and only its size is recorded. Calls() clears what it
    // reads, so each count covers the time since the previous one.
    for (const std::string& c : Calls()) n += c == "ServiceAccountGetAccessToken(<14 bytes>|presence-100)";
    return n;
  };
  Calls();
  tqn::test::log_capture cap;
  app_->OnIdle();
  EXPECT_EQ(refreshes(), 0u);
  // 61 seconds are past the 60-second interval. The first tick, without any waiting, sent nothing.
  clock.advance_ms(61000);
  app_->OnIdle();
  EXPECT_EQ(refreshes(), 1u);
  // The account manager's flag (through the service) with force 0.
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::RefreshGoogleAccessToken] refresh_service_token:1 force:0"), 1u);
}

TEST_F(RoomSideTest, RefusedCredentialsRefreshOnlyWhenTheTokenIsDue) {
  plat::clock::fake_clock clock;
  SaveActiveAccount(100, L"Room", L"room@example.test", L"_magic_uid_");
  SetAccountCalendars(app_->m_accountMgr, false, true);
  // An interval of 3000 seconds keeps the token valid until the clock is advanced further down.
  app_->m_accountMgr->OrvaPresence_SetGoogleAccessToken(L"fresh", 3000);
  Calls();
  tqn::test::log_capture cap;
  // Result 5018 means that the listing was refused. The token is not due yet, so a new one would
  // not help: the user is pointed to the calendar's access rights and nothing is requested.
  app_->Sink_GA_ListCalendarEvents(5018, {});
  EXPECT_EQ(cap.count("WARNING", "but not because token was expired! Please ask the user check his "
                                 "calendar access privilege."),
            1u);
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::Sink_GA_ListCalendarEvents] result=5018 eventscount=0"), 1u);
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::Sink_GA_ListCalendarEvents] End"), 1u);
  EXPECT_TRUE(Calls().empty());
  // The events still went to the Google calendar helper.
  const std::string routed =
      "CQMGoogleCalenderScheduleHelper::HandleListGoogleCalendarEvents(), result = 5018";
  EXPECT_EQ(cap.count("INFO", routed), 1u);
  // Another result asks nothing of the account manager.
  app_->Sink_GA_ListCalendarEvents(0, {});
  EXPECT_EQ(cap.count("WARNING", "not because token was expired"), 1u);
  // Once the token is due the refusal refreshes it through the service, forced; the events
  // are routed all the same.
  clock.advance_ms(3001 * 1000);
  // The clock has moved 3001 seconds, one past the interval. The same result now asks for a new
  // token, and the count of warnings stays at 1.
  app_->Sink_GA_ListCalendarEvents(5018, {});
  EXPECT_EQ(cap.count("WARNING", "not because token was expired"), 1u);
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::RefreshGoogleAccessToken] refresh_service_token:1 force:1"), 1u);
  const std::vector<std::string> calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  // Only the operation is compared, because this test does not fix its arguments.
  EXPECT_EQ(calls[0].rfind("ServiceAccountGetAccessToken(", 0), 0u) << calls[0];
  // The searched text contains result 5018, so it counts the first and the last call but not the
  // one with result 0.
  EXPECT_EQ(cap.count("INFO", routed), 2u);
}

TEST_F(RoomSideTest, ExchangeTokenAnswers) {
  tqn::test::log_capture cap;
  // Builds an answer on the heap and passes it to the handler, which the test leaves to deal with
  // it. The interval is the same for each case, so the outcomes differ by code and token alone.
  auto answer = [&](int code, const wchar_t* token) {
    auto* r = new KV_webservice::EWSGetAccessTokenRequest();
    r->resultCode = code;
    r->text = token;
    r->interval = 600;
    app_->OnEWSGetAccessTokenDone(r);
  };
  // Code 0 with an empty token is treated as a failure: an error is logged and the refresh
  // interval is reset.
  answer(0, L"");
  EXPECT_EQ(cap.count("ERROR", "[CKVPTApp::OnEWSGetAccessTokenDone] token is empty, reset access token interval"), 1u);
  EXPECT_EQ(cap.count("INFO", "[COrvaAccountManager::RestEWSAccessTokenInterval]"), 1u);
  answer(9, L"");
  EXPECT_EQ(cap.count("INFO", "[COrvaAccountManager::RestEWSAccessTokenInterval]"), 2u);
  Calls();
  // Code 4038 asks for the calendar configuration again and does not reset the interval, so the
  // reset count stays at 2.
  answer(4038, L"");
  EXPECT_EQ(Calls(), std::vector<std::string>{"GetUserProfileAsOptionKeys(CalendarIntegration)"});
  EXPECT_EQ(cap.count("INFO", "[COrvaAccountManager::RestEWSAccessTokenInterval]"), 2u);
  answer(0, L"ews-token");
  EXPECT_EQ(W(*app_->m_accountMgr->GetEWSAccessToken()), "ews-token");
  EXPECT_EQ(cap.count("INFO", "ews-token"), 0u);

  // The request itself: accepted, completed on the loop, released.
  ws_->script().OnRequestType(KV_webservice::EWSGetAccessTokenRequest::kType,
                              Completing(0, [](KV_webservice::BaseRequest& b) {
                                auto& q = dynamic_cast<KV_webservice::EWSGetAccessTokenRequest&>(b);
                                q.text = L"ews-2";
                              }));
  app_->RefreshEWSAccessToken();
  DrainQuit();
  EXPECT_EQ(W(*app_->m_accountMgr->GetEWSAccessToken()), "ews-2");
  EXPECT_EQ(ws_->PendingCount(), 0u);
}

// ---- small queries and forwards ----

TEST_F(RoomSideTest, OptionBitTests) {
  // The item was made by the web service and has to be released through it, so the pointer carries
  // its own deleter instead of using delete.
  std::unique_ptr<KV_webservice::IMeetingItem, std::function<void(KV_webservice::IMeetingItem*)>>
      meeting(ws_->CreateMeetingItem(nullptr, 0),
              [this](KV_webservice::IMeetingItem* m) { ws_->ReleaseMeetingItem(m); });
  ASSERT_NE(meeting, nullptr);
  struct Case {
    const char* name;
    std::function<int()> op;
    int accountBit;  // -1: none
    int meetingBit;  // -1: none
  } cases[] = {
      {"166", [this] { return app_->MeetingOrAccountOptionBit12(); }, 12, 12},
      {"169", [this] { return app_->AccountOptionBit0(); }, 0, -1},
      {"173", [this] { return app_->AccountOptionBit57(); }, 57, -1},
      {"174", [this] { return app_->MeetingOptionBit36(); }, -1, 36},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The four combinations of account bit and meeting bit are tried for each method. For
    // MeetingOrAccountOptionBit12 either bit is enough, while the others react to the one source
    // they have.
    for (bool account : {false, true}) {
      for (bool withMeeting : {false, true}) {
        // The shift is done on a 64-bit value because bits such as 57 lie beyond a 32-bit integer.
        const uint64_t word = c.accountBit >= 0 && account ? uint64_t{1} << c.accountBit : 0;
        SetAccountOptionWords(app_->m_accountMgr, word, 0);
        meeting->SetMeetingOption(c.meetingBit >= 0 && withMeeting
                                      ? static_cast<int64_t>(uint64_t{1} << c.meetingBit)
                                      : 0);
        KVPTAppDoubleAnswersForTesting().confActiveItem = withMeeting ? meeting.get() : nullptr;
        const int expected = (c.accountBit >= 0 && account) || (c.meetingBit >= 0 && withMeeting);
        EXPECT_EQ(c.op(), expected) << account << withMeeting;
      }
    }
  }
  // The shared answers would otherwise still point at the meeting item after it is released at the
  // end of the test.
  KVPTAppDoubleAnswersForTesting().confActiveItem = nullptr;
  // A missing account manager counts as clear.
  SetAccountOptionWords(app_->m_accountMgr, ~uint64_t{0}, 0);
  COrvaAccountManager* kept = app_->m_accountMgr;
  app_->m_accountMgr = nullptr;
  EXPECT_EQ(app_->AccountOptionBit0(), 0);
  EXPECT_EQ(app_->AccountOptionBit57(), 0);
  EXPECT_EQ(app_->MeetingOrAccountOptionBit12(), 0);
  app_->m_accountMgr = kept;
}

// 181-185: the account manager's option-2 tests (181 also needs the saved account's flag clear).
TEST_F(RoomSideTest, AccountManagerOptionForwards) {
  constexpr uint64_t b18 = uint64_t{1} << 18, b19 = uint64_t{1} << 19, b21 = uint64_t{1} << 21,
                     b62 = uint64_t{1} << 62, b63 = uint64_t{1} << 63;
  struct Case {
    uint64_t option2;
    int expected[5];  // 181, 182, 183, 184, 185
  } cases[] = {
      {0, {0, 1, 1, 1, 0}},
      {b18 | b19 | b21 | b62 | b63, {1, 0, 0, 0, 1}},
      {b19 | b63, {0, 0, 1, 0, 0}},
      {b19 | b62, {0, 0, 0, 1, 0}},
  };
  Jvt::UserAccountRecord r;
  r.loginType = 100;
  r.email = L"room@example.test";
  // Kept at 0 so that the first column depends on the option word alone. The flag's own effect is
  // tested near the end.
  r.canUpgrade = 0;
  ASSERT_TRUE(Jvt::GetOrvaAccountManager()->SaveAccount(r, 1));
  Jvt::GetOrvaAccountManager()->SetActiveAccount(100, L"room@example.test");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option2);
    SetAccountOptionWords(app_->m_accountMgr, 0, c.option2);
    // The numbers in the table are 16 above those in the method names: AccountOp165Test is column
    // 181 and AccountOp169 is column 185. The last two rows both keep b19 and swap b63 for b62,
    // which moves the 1 from column 183 to 184. The two tests therefore read different bits.
    EXPECT_EQ(app_->AccountOp165Test(), c.expected[0]);
    EXPECT_EQ(app_->AccountOp166(), c.expected[1]);
    EXPECT_EQ(app_->AccountOp167(), c.expected[2]);
    EXPECT_EQ(app_->AccountOp168(), c.expected[3]);
    EXPECT_EQ(app_->AccountOp169(), c.expected[4]);
  }
  // 183 is the account manager's test, not the cloud-recording option (167), which the meeting
  // manager asks through its accessor.
  SetAccountOptionWords(app_->m_accountMgr, uint64_t{1} << 28, b19 | b62);
  EXPECT_EQ(app_->AccountOp167(), 0);
  EXPECT_EQ(app_->AccountOptionBit28(), 1);
  EXPECT_EQ(PTApp_HasCloudRecordingOption(), 1);
  SetAccountOptionWords(app_->m_accountMgr, 0, 0);
  EXPECT_EQ(PTApp_HasCloudRecordingOption(), 0);
  // A saved account that can still upgrade fails 181.
  r.canUpgrade = 1;
  ASSERT_TRUE(Jvt::GetOrvaAccountManager()->SaveAccount(r, 1));
  Jvt::GetOrvaAccountManager()->SetActiveAccount(100, L"room@example.test");
  SetAccountOptionWords(app_->m_accountMgr, 0, b18);
  // Bit 18 is set, as in the table row that gave 1. The saved flag is the reason for the 0 here.
  EXPECT_EQ(app_->AccountOp165Test(), 0);
  // Without the account manager every one answers 0.
  COrvaAccountManager* kept = app_->m_accountMgr;
  app_->m_accountMgr = nullptr;
  EXPECT_EQ(app_->AccountOp165Test() + app_->AccountOp166() + app_->AccountOp167() +
                app_->AccountOp168() + app_->AccountOp169(),
            0);
  app_->m_accountMgr = kept;
}

TEST_F(RoomSideTest, StateAndSignInTests) {
  for (int state : {0, 3, 4, 7, 9}) {
    // The state is written directly. The limit lies between 3 and 4, and 4 already counts as
    // above.
    app_->m_loginState = state;
    EXPECT_EQ(app_->StateAbove3(), state > 3 ? 1 : 0) << state;
  }
  // 219: signed in, the messenger ready and bit 0 of the client option word.
  app_->m_loginState = 5;
  app_->clientOptionWord = 1;
  EXPECT_EQ(app_->Op219Test(), 0);  // the messenger is not ready
  // Giving the account manager a jid and a token is what makes the messenger ready for this test.
  app_->m_accountMgr->SetMyJID(L"room@xmpp.example.test", L"xmpp-token");
  EXPECT_EQ(app_->Op219Test(), 1);
  // From here each condition is taken away on its own while the others hold: first the option bit,
  // then the state.
  app_->clientOptionWord = 0;
  EXPECT_EQ(app_->Op219Test(), 0);
  app_->clientOptionWord = 1;
  // State 4 is not enough here, although StateAbove3 already answers 1 for it.
  app_->m_loginState = 4;
  EXPECT_EQ(app_->Op219Test(), 0);
}

TEST_F(RoomSideTest, ForwardsToTheManagers) {
  // Cleared because the next comparison covers the whole list of details.
  KVPTAppDoubleAnswersForTesting().detail.clear();
  EXPECT_EQ(app_->SendDeviceCommandAnswer(1), 1);
  EXPECT_EQ(app_->SendDeviceCommandAnswer(0), 1);
  // Of the three values tried, only 1 is sent as an acceptance; 2 is sent as a decline, just like
  // 0. The return value says 1 in each case and does not tell which was sent.
  EXPECT_EQ(app_->SendDeviceCommandAnswer(2), 1);
  EXPECT_EQ(KVPTAppDoubleAnswersForTesting().detail,
            (std::vector<std::string>{"CTQNConfInstanceMgr::SendDeviceCommand accept",
                                      "CTQNConfInstanceMgr::SendDeviceCommand decline",
                                      "CTQNConfInstanceMgr::SendDeviceCommand decline"}));
  EXPECT_EQ(app_->RecoverPreloadProcess(), 1);
  EXPECT_EQ(Logged("CTQNConfInstanceMgr::RecoverPreloadProcess"), 1u);
  EXPECT_EQ(app_->SendUpdateUserNameResponse(1, 2, L"n"), 1);
  EXPECT_EQ(Logged("CTQNConfInstanceMgr::SendUpdateUserNameResponse"), 1u);
  // One body for both interfaces: the manager's device id.
  const std::string id = W(app_->m_confInstanceMgr->GetRoomDeviceId());
  // Two of the object's interfaces declare this method. The casts choose one interface each, and
  // both have to give the manager's answer.
  EXPECT_EQ(W(static_cast<IKVPTAppAPIExt*>(app_.get())->GetRoomDeviceId()), id);
  EXPECT_EQ(W(static_cast<KV_webservice::IOrvaAppInstance*>(app_.get())->GetRoomDeviceId()), id);
  // Both sides are compared as the runner interface, because the web service's base parts can have
  // different addresses.
  EXPECT_EQ(static_cast<IWebReqRunnerProvider*>(app_.get())->GetRequestRunner(),
            static_cast<KV_webservice::IKVWebServiceRequestRunner*>(ws_.get()));
  // The manager's own media-API worker and policy-setting observer.
  pt_media::MediaAPIRequest mediaRequest;
  // The 0 is the answer to the request and does not mean that it was dropped: the log below shows
  // that it reached the manager.
  EXPECT_EQ(static_cast<pt_media::IMediaAPIWorker*>(app_.get())->ForwardMediaAPIRequest(&mediaRequest),
            0);
  EXPECT_EQ(Logged("CTQNConfInstanceMgr::ForwardMediaAPIRequest"), 1u);
  static_cast<Jvt::IPolicySettingObserver*>(app_.get())->OnPolicySettingChanged(14);
  EXPECT_EQ(KVPTAppDoubleAnswersForTesting().detail.back(),
            "CTQNConfInstanceMgr::OnPolicySettingChanged 14");
  // The manager's question for the user's security id gets the messenger utility's text.
  Jvt::CStringW sid;
  Jvt::CStringW expected;
  // The expected text is fetched at run time, since the test does not know it in advance.
  app_->MM_GetUserSID(&expected);
  ITQNConfInstanceMgrSink* confSink = app_.get();
  EXPECT_EQ(confSink->ForwardToMessagerUtil32(&sid), 1);
  EXPECT_FALSE(sid.IsEmpty());
  EXPECT_EQ(W(sid), W(expected));
  // A null output is answered with 0 instead of being written to.
  EXPECT_EQ(confSink->ForwardToMessagerUtil32(nullptr), 0);
  EXPECT_EQ(app_->StoreIdNamesRecord(3, L"a", L"b"), 1);
  EXPECT_EQ(W(app_->m_idNamesSecond), "b");
  app_->m_KVWebService = nullptr;
  EXPECT_EQ(static_cast<IWebReqRunnerProvider*>(app_.get())->GetRequestRunner(), nullptr);
}

TEST_F(RoomSideTest, MeetingNoticesAroundTheBusyValue) {
  Calls();
  KVPTAppDoubleAnswersForTesting().confJoinStates[0] = 0;
  // Value 0 while no meeting is active sends the ended notice and records the time at which it was
  // sent.
  EXPECT_EQ(app_->SetValue189(0), 1);
  EXPECT_EQ(Calls(), std::vector<std::string>{"NotifyMeetingEnded()"});
  EXPECT_NE(app_->m_meetingEndedNoticeTime.ToInternalValue(), 0);
  // While a meeting runs or joins, no ended notice.
  for (int state : {1, 2}) {
    // One of the two conference states is enough to hold the notice back: the other is still 0
    // here, and both 1 and 2 count as busy.
    KVPTAppDoubleAnswersForTesting().confJoinStates[1] = state;
    app_->SetValue189(0);
    EXPECT_TRUE(Calls().empty()) << state;
  }
  EXPECT_EQ(app_->SetValue189(5), 1);
  EXPECT_EQ(app_->m_value189, 5);
  // The started notice goes out although the second state is still 2 from the loop, so it does not
  // depend on the join states.
  EXPECT_EQ(Calls(), std::vector<std::string>{"NotifyMeetingStarted()"});
  // With the mark set, repeating the same value sends no further notice.
  app_->m_meetingNoticeMark = 1;
  app_->SetValue189(5);
  EXPECT_TRUE(Calls().empty());
  app_->m_KVWebService = nullptr;
  // The answer is 0 because no notice can be sent, but the new value is stored all the same.
  EXPECT_EQ(app_->SetValue189(7), 0);
  EXPECT_EQ(app_->m_value189, 7);
}

TEST_F(RoomSideTest, ActiveAccountAndPushHelperAnswers) {
  EXPECT_EQ(W(app_->ActiveAccountUserId()), "");
  // Without an active account the login type is 102, the same value that stands for no usable
  // login elsewhere in these tests.
  EXPECT_EQ(app_->ActiveAccountLoginType(), 102);
  SaveActiveAccount(100, L"Room", L"room@example.test", L"uid-100");
  EXPECT_EQ(W(app_->ActiveAccountUserId()), "uid-100");
  EXPECT_EQ(app_->ActiveAccountLoginType(), 100);
  ns_qpns::IQpnsHelper* qpns = app_.get();
  app_->m_pushNotificationURL = L"https://push.example.test";
  // This method answers a fixed text in spite of its name.
  EXPECT_EQ(W(qpns->QpnsEmptyText()), "OrvaChat_pc");
  EXPECT_EQ(W(qpns->QpnsNotifyURL()), "https://push.example.test");
  // Compared with the account manager's own answer, so the test holds whatever e-mail the manager
  // reports.
  EXPECT_EQ(W(qpns->QpnsAccountOp41()), W(app_->m_accountMgr->GetEmail()));
}

}  // namespace
}  // namespace ptapp_test
