// The web-service result sink with the application object: the sign-in result's table of codes,
// login types and refreshes as one ordered list of UI events and application calls, the
// response object's ownership, the transaction of the success path, the service's configuration
// text, the release note, the download and version chains, the routing to the user interface and
// the stand-in's delivery by place.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppEndpoints.h"
#include "kestrinptappmodule/PTApp/KVPTWebServiceSink.h"
#include "kestrinptappmodule/tests/ptapp_results_fixture.h"
#include "kestrinptappmodule/localshare/LocalShareManagers.h"
#include "kestrinptappmodule/update/PluginDownloadHelpers.h"
#include "outside/websvc/meeting_item.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/jvt/main_db.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/services.h"
#include "outside/websvc/user_profile.h"
#include "outside/websvc/webservice_sink.h"
#include "tools/testing/log_capture.h"

namespace ptapp_test {
namespace {

// The application object with the sign-in steps the sink runs recorded in the shared list.
class SinkApp : public TestApp {
 public:
  explicit SinkApp(RecordingFactory* f) : TestApp(f) {}
  int GetPTLoginType() override { return loginType; }
  CKVPTDataHelper* GetDataHelper() override {
    return noDataHelper ? nullptr : CKVPTApp::GetDataHelper();
  }
  void CopyCurrentUserInfo(const KV_webservice::SignInResult& r) override {
    depthInSuccess = Jvt::db::block_depth();
    Rec("CopyCurrentUserInfo(" + std::string(r.account != nullptr ? "account" : "null") + ")");
  }
  void NotifyWebLoginOK(const KV_webservice::ISignedInAccount*) override { Rec("NotifyWebLoginOK"); }
  void PrepareMeetingImageCaches() override { Rec("PrepareMeetingImageCaches"); }
  int DropWebLoginState() override {
    Rec("DropWebLoginState");
    return CKVPTApp::DropWebLoginState();
  }
  void ScheduleRelogin(int keep) override {
    Rec("ScheduleRelogin(" + std::to_string(keep) + ")");
    CKVPTApp::ScheduleRelogin(keep);
  }
  void NotifyAutoLoginFailed() override {
    Rec("NotifyAutoLoginFailed");
    if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEvent(kAppEventAutoLoginFailed, 3);
  }
  void RemoveSavedAccountsOfCurrentType() override { Rec("RemoveSavedAccountsOfCurrentType"); }
  void ClearRoomPresenceValue() override { Rec("ClearRoomPresenceValue"); }
  void QueryBandwidthLimitListFromWeb() override { Rec("QueryBandwidthLimitListFromWeb"); }
  int SetSSOURL(const Jvt::CStringW& address, int cloud) override {
    Rec("SetSSOURL(" + W(address) + "," + std::to_string(cloud) + ")");
    return 1;
  }

  void Rec(const std::string& s) {
    if (rec != nullptr) rec->push_back(s);
  }
  std::vector<std::string>* rec = nullptr;
  int loginType = 2;
  bool noDataHelper = false;
  int depthInSuccess = -1;
};

// The user interface's sink, with the operations the result sink adds recorded too.
class SinkUI : public RecordingSink {
 public:
  void OnRoomList(const std::vector<KV_webservice::RoomListEntry>& rooms) override {
    out->push_back("OnRoomList(" + std::to_string(rooms.size()) + ")");
  }
  void OnNewReleaseNote(const KV_webservice::ReleaseNoteRecord*, const Jvt::CStringW& note) override {
    out->push_back("OnNewReleaseNote(" + W(note) + ")");
  }
  void OnReleaseNoteText(const Jvt::CStringW& text) override {
    out->push_back("OnReleaseNoteText(" + W(text) + ")");
  }
  void OnProfileChanged() override { out->push_back("OnProfileChanged"); }
  void OnReleaseNoteChecked() override { out->push_back("OnReleaseNoteChecked"); }
  void OnDownloadResult(const Jvt::CStringW& id, const Jvt::CStringW& path, int result) override {
    out->push_back("OnDownloadResult(" + W(id) + "," + W(path) + "," + std::to_string(result) + ")");
  }
  void OnDownloadResultDone(const Jvt::CStringW& id, const Jvt::CStringW& path,
                            int result) override {
    out->push_back("OnDownloadResultDone(" + W(id) + "," + W(path) + "," +
                   std::to_string(result) + ")");
  }
  void OnVersionAnswer(const Jvt::CStringW& v, const Jvt::CStringW& url, const Jvt::CStringW& notes,
                       const KV_webservice::VersionResultRecord* r, int result) override {
    out->push_back("OnVersionAnswer(" + W(v) + "," + W(url) + "," + W(notes) + "," +
                   (r != nullptr ? W(r->requestId) : "null") + "," + std::to_string(result) + ")");
  }
  void OnVersionAnswerDone(const Jvt::CStringW& v, const Jvt::CStringW&, const Jvt::CStringW&,
                           const KV_webservice::VersionResultRecord*, int result) override {
    out->push_back("OnVersionAnswerDone(" + W(v) + "," + std::to_string(result) + ")");
  }
  int PromptProxyCredentials(const Jvt::CStringW& host, int port,
                             const Jvt::CStringW& description) override {
    out->push_back("PromptProxyCredentials(" + W(host) + "," + std::to_string(port) + "," +
                   W(description) + ")");
    return 7;
  }
  void OnPendingRequestResult(int result) override {
    out->push_back("OnPendingRequestResult(" + std::to_string(result) + ")");
  }
  void OnRoomInfoUpdated(int result) override {
    out->push_back("OnRoomInfoUpdated(" + std::to_string(result) + ")");
  }
  void OnWebServiceNotice(intptr_t a, intptr_t b) override {
    out->push_back("OnWebServiceNotice(" + std::to_string(a) + "," + std::to_string(b) + ")");
  }
  void OnRoomAccountTexts(int result, const Jvt::CStringW& a, const Jvt::CStringW& t) override {
    out->push_back("OnRoomAccountTexts(" + std::to_string(result) + "," + W(a) + "," + W(t) + ")");
  }
};

// A response that counts its deletions.
class CountedResponse final : public KV_webservice::LoginResponse {
 public:
  explicit CountedResponse(int* deletions) : deletions_(deletions) {}
  ~CountedResponse() override { ++*deletions_; }

 private:
  int* deletions_;
};

class WebServiceSinkTest : public AppResultsTest<SinkApp, SinkUI> {
 protected:
  void SetUp() override {
    AppResultsTest::SetUp();
    sink_.out = &log_;
    app_->rec = &log_;
    ws_sink_ = new CKVPTWebServiceSink();
    // The application object deletes the sink it holds (this one in place of the white-label
    // sink its construction made).
    delete app_->m_psoFeatureObject;
    app_->m_psoFeatureObject = ws_sink_;
  }

  // One sign-in result through the sink: the list with event 66 written as "66".
  std::vector<std::string> Login(int code, bool response, int loginType, int sessionState,
                                 const wchar_t* ssoURL = L"") {
    app_->loginType = loginType;
    app_->m_reloginFlag = sessionState;
    log_.clear();
    KV_webservice::LoginResult record;
    record.result = code;
    if (response) record.response = new KV_webservice::LoginResponse();
    record.ssoURL = ssoURL;
    ws_sink_->SinkLogin(&record);
    EXPECT_EQ(record.response, nullptr);
    std::vector<std::string> out = log_;
    const std::string event66 =
        "OnAppEvent(66," + std::to_string(static_cast<int>(reinterpret_cast<intptr_t>(&record))) +
        ")";
    for (auto& s : out) {
      if (s == event66) s = "66";
    }
    return out;
  }

  std::vector<std::string> log_;
  CKVPTWebServiceSink* ws_sink_ = nullptr;
};

using V = std::vector<std::string>;

TEST_F(WebServiceSinkTest, SuccessRunsTheStepsInOrderAndSignsTheSessionIn) {
  EXPECT_EQ(Login(0, true, 2, 0),
            (V{"66", "CopyCurrentUserInfo(account)", "NotifyWebLoginOK", "PrepareMeetingImageCaches",
               "OnAppEvent(7,0)", "OnAppEvent(12,0)", "QueryBandwidthLimitListFromWeb",
               "OnAppEvent(0,0)"}));
  EXPECT_EQ(app_->m_reloginFlag, 2);
  EXPECT_EQ(ws_sink_->retryCount(), 0);
  // The success path's writes are inside one main-database transaction, closed afterwards.
  EXPECT_GT(app_->depthInSuccess, 0);
  EXPECT_EQ(Jvt::db::block_depth(), 0);

  // A refresh raises neither event 7 nor the result event.
  EXPECT_EQ(Login(0, true, 0, 1),
            (V{"66", "CopyCurrentUserInfo(account)", "NotifyWebLoginOK", "PrepareMeetingImageCaches",
               "OnAppEvent(12,0)", "QueryBandwidthLimitListFromWeb"}));
}

TEST_F(WebServiceSinkTest, RoomListAnswerOnlyReachesTheUserInterface) {
  app_->m_reloginFlag = 0;
  log_.clear();
  KV_webservice::LoginResult record;
  record.result = 0;
  auto* response = new KV_webservice::LoginResponse();
  response->roomListResponse = true;
  response->roomList = {{L"r1", L"Room 1", L"a1"}, {L"r2", L"Room 2", L"a2"}};
  record.response = response;
  ws_sink_->SinkLogin(&record);
  ASSERT_EQ(log_.size(), 2u);
  EXPECT_EQ(log_[0].rfind("OnAppEvent(66,", 0), 0u);
  EXPECT_EQ(log_[1], "OnRoomList(2)");
  EXPECT_EQ(app_->m_reloginFlag, 0);
  EXPECT_EQ(record.response, nullptr);
}

TEST_F(WebServiceSinkTest, RoomPresenceIsEmptiedBeforeTheErrorPath) {
  for (int code : {1002, 1012}) {
    EXPECT_EQ(Login(code, false, 100, 0),
              (V{"66", "ClearRoomPresenceValue", "DropWebLoginState",
                 "RemoveSavedAccountsOfCurrentType", "OnAppEvent(8,2)",
                 "OnAppEvent(0," + std::to_string(code) + ")"}))
        << code;
  }
}

TEST_F(WebServiceSinkTest, GoogleResult1006RetriesElevenTimesThenGivesUp) {
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(Login(1006, false, 2, 0), (V{"66", "ScheduleRelogin(0)"})) << i;
  }
  EXPECT_EQ(ws_sink_->retryCount(), 11);
  EXPECT_EQ(Login(1006, false, 2, 0),
            (V{"66", "DropWebLoginState", "RemoveSavedAccountsOfCurrentType", "OnAppEvent(8,3)",
               "OnAppEvent(0,1006)"}));
  // A success starts the count again.
  Login(0, true, 2, 0);
  EXPECT_EQ(ws_sink_->retryCount(), 0);
  EXPECT_EQ(Login(1006, false, 2, 0), (V{"66", "ScheduleRelogin(0)"}));
}

TEST_F(WebServiceSinkTest, FacebookRefreshWith1006RaisesOneFailureAndTheResult) {
  const V out = Login(1006, false, 0, 1);
  EXPECT_EQ(out, (V{"66", "DropWebLoginState", "NotifyAutoLoginFailed", "OnAppEvent(8,3)",
                    "OnAppEvent(0,1006)"}));
  EXPECT_EQ(std::count(out.begin(), out.end(), "OnAppEvent(8,3)"), 1);
}

TEST_F(WebServiceSinkTest, ServiceAccountErrorsRemoveTheSavedSignIn) {
  for (int type : {100, 101, 98, 97}) {
    EXPECT_EQ(Login(1001, false, type, 0),
              (V{"66", "DropWebLoginState", "RemoveSavedAccountsOfCurrentType", "OnAppEvent(8,2)",
                 "OnAppEvent(0,1001)"}))
        << type;
  }
}

TEST_F(WebServiceSinkTest, CodesWithOnlyTheResultEvent) {
  for (int code : {2006, 2012, 1133}) {
    EXPECT_EQ(Login(code, false, 2, 0), (V{"66", "OnAppEvent(0," + std::to_string(code) + ")"}))
        << code;
  }
}

TEST_F(WebServiceSinkTest, SingleSignOnAddressWithAndWithoutTheGovernmentSuffix) {
  const std::string gov = W(ReadKVPTAppEndpoints().govDomain);
  ASSERT_FALSE(gov.empty());
  const std::string govUrl = "https://sso." + gov + "/saml";
  EXPECT_EQ(Login(2011, false, 2, 0, plat::text::utf8_to_wide(govUrl).c_str()),
            (V{"66", "SetSSOURL(" + govUrl + ",2)", "OnAppEvent(0,2011)"}));
  EXPECT_EQ(Login(2011, false, 2, 0, L"https://sso.example.test/saml"),
            (V{"66", "SetSSOURL(https://sso.example.test/saml,0)", "OnAppEvent(0,2011)"}));
  EXPECT_EQ(Login(2011, false, 2, 0), (V{"66", "OnAppEvent(0,2011)"}));
}

TEST_F(WebServiceSinkTest, AccountGoneEndsTheSignInAndRemovesIt) {
  for (int code : {2025, 2026}) {
    EXPECT_EQ(Login(code, false, 100, 0),
              (V{"66", "DropWebLoginState", "RemoveSavedAccountsOfCurrentType",
                 "OnAppEvent(0," + std::to_string(code) + ")"}))
        << code;
  }
}

TEST_F(WebServiceSinkTest, ErrorRangeEdges) {
  for (int code : {-1, 100, 4999}) {
    EXPECT_EQ(Login(code, false, 2, 0),
              (V{"66", "DropWebLoginState", "RemoveSavedAccountsOfCurrentType", "OnAppEvent(8,3)",
                 "OnAppEvent(0," + std::to_string(code) + ")"}))
        << code;
  }
  for (int code : {99, 5000, 0}) {
    EXPECT_EQ(Login(code, false, 2, 0),
              (V{"66", "DropWebLoginState", "ScheduleRelogin(0)",
                 "OnAppEvent(0," + std::to_string(code) + ")"}))
        << code;
  }
}

TEST_F(WebServiceSinkTest, OtherCodesByLoginTypeAndRefresh) {
  struct Case {
    int type;
    int state;
    V expected;
  };
  const std::vector<Case> cases = {
      {0, 1, {"66", "DropWebLoginState", "ScheduleRelogin(1)"}},
      {2, 1, {"66", "DropWebLoginState", "ScheduleRelogin(1)"}},
      {0, 0, {"66", "DropWebLoginState", "ScheduleRelogin(0)", "OnAppEvent(0,5003)"}},
      {100, 0, {"66", "DropWebLoginState", "OnAppEvent(37,0)", "OnAppEvent(0,5003)"}},
      {101, 0, {"66", "DropWebLoginState", "OnAppEvent(37,0)", "OnAppEvent(0,5003)"}},
      {98, 0, {"66", "DropWebLoginState", "OnAppEvent(37,0)", "OnAppEvent(0,5003)"}},
      {97, 0,
       {"66", "DropWebLoginState", "OnAppEvent(37,0)", "ScheduleRelogin(0)", "OnAppEvent(0,5003)"}},
      {100, 1, {"66", "DropWebLoginState"}},
      {97, 1, {"66", "DropWebLoginState", "ScheduleRelogin(0)"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Login(5003, false, c.type, c.state), c.expected) << c.type << "/" << c.state;
  }
}

TEST_F(WebServiceSinkTest, WithoutUISinkTheResultIsIgnoredAndTheResponseStays) {
  app_->SetPTAppSink(nullptr);
  int deletions = 0;
  KV_webservice::LoginResult record;
  record.result = 0;
  record.response = new CountedResponse(&deletions);
  app_->m_reloginFlag = 0;
  ws_sink_->SinkLogin(&record);
  EXPECT_EQ(deletions, 0);
  EXPECT_NE(record.response, nullptr);
  EXPECT_EQ(app_->m_reloginFlag, 0);
  EXPECT_TRUE(log_.empty());
  // With the sink back it is handled and deleted once.
  app_->SetPTAppSink(&sink_);
  ws_sink_->SinkLogin(&record);
  EXPECT_EQ(deletions, 1);
  EXPECT_EQ(record.response, nullptr);
  ws_sink_->SinkLogin(&record);
  EXPECT_EQ(deletions, 1);
}

TEST_F(WebServiceSinkTest, WithoutDataHelperSuccessOnlySignsTheSessionIn) {
  app_->noDataHelper = true;
  EXPECT_EQ(Login(0, true, 2, 0), (V{"66"}));
  EXPECT_EQ(app_->m_reloginFlag, 2);
}

TEST_F(WebServiceSinkTest, GlobalConfigurationStoresKeyedPiecesAndLogsTheRest) {
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  ASSERT_NE(props, nullptr);
  props->RemoveValue(L"a", L"OrvaChat");
  props->RemoveValue(L"b", L"OrvaChat");
  const int missesBefore = tqn::test::count_in_log("Miss key or value");
  CKVPTWebServiceSink::ParseGlobalConfiguration(L"a=1;;  b = 2 ;c");
  Jvt::CStringW a, b;
  EXPECT_EQ(props->GetStringValue(L"a", &a, L"OrvaChat"), 1);
  EXPECT_EQ(props->GetStringValue(L"b", &b, L"OrvaChat"), 1);
  EXPECT_EQ(W(a), "1");
  EXPECT_EQ(W(b), "2");
  EXPECT_EQ(tqn::test::count_in_log("Miss key or value") - missesBefore, 2);
  EXPECT_EQ(props->KeyExists(L"c", L"OrvaChat"), false);

  const int before = tqn::test::count_in_log("ParseGlobalConfiguration");
  CKVPTWebServiceSink::ParseGlobalConfiguration(L"");
  EXPECT_EQ(tqn::test::count_in_log("ParseGlobalConfiguration"), before);
}

TEST_F(WebServiceSinkTest, ReleaseNoteOfTheRunningVersionOnlyTellsTheProfile) {
  KV_webservice::ReleaseNoteRecord r;
  r.latestVersion = Jvt::GetCurrentVersion();
  r.note = L"notes";
  ws_sink_->SinkGetReleaseNote(L"id", 1, &r);
  EXPECT_EQ(log_, (V{"OnProfileChanged", "OnReleaseNoteChecked"}));

  log_.clear();
  r.latestVersion = L"99.0.0";
  KV_webservice::UserSubProfile sub;
  r.subProfile = &sub;
  r.text4 = L"fourth";
  ws_sink_->SinkGetReleaseNote(L"id", 1, &r);
  EXPECT_EQ(log_, (V{"OnNewReleaseNote(notes)", "OnReleaseNoteText(fourth)", "OnProfileChanged",
                     "OnReleaseNoteChecked"}));
}

TEST_F(WebServiceSinkTest, DownloadAndVersionAnswersReachTheUserInterfaceWhenNobodyTakesThem) {
  ws_sink_->SinkDownloadFileResult(L"dl-9", L"/x/file", 3);
  EXPECT_EQ(log_, (V{"OnDownloadResult(dl-9,/x/file,3)", "OnDownloadResultDone(dl-9,/x/file,3)"}));
  log_.clear();
  KV_webservice::VersionResultRecord rec;
  rec.requestId = L"v-1";
  ws_sink_->SinkQueryVersionResult(L"2.0", L"https://dl.example.test/p", L"n", &rec, 0);
  EXPECT_EQ(log_, (V{"OnVersionAnswer(2.0,https://dl.example.test/p,n,v-1,0)",
                     "OnVersionAnswerDone(2.0,0)"}));
}

// A plug-in helper that takes the answers of its own request id.
class TakingOutlookHelper final : public COutlookPluginDownloadHelper {
 public:
  void SetWebService(KV_webservice::IKVWebServiceAPI*) override {}
  int32_t CheckTimer(int64_t) override { return 0; }
  void CheckVersion() override {}
  int32_t HandleDownloadFileResponse(const Jvt::CStringW& id, int32_t) override {
    return id == L"mine" ? 1 : 0;
  }
  int32_t HandleVersionResponse(const Jvt::CStringW&, const Jvt::CStringW&, const Jvt::CStringW&,
                                const KV_webservice::VersionResultRecord* r, int32_t) override {
    return r != nullptr && r->requestId == L"mine" ? 1 : 0;
  }
};

TEST_F(WebServiceSinkTest, ChainsStopAtTheFirstTakerButOwnDownloadsGoOn) {
  TakingOutlookHelper taker;
  COutlookPluginDownloadHelper* saved = app_->m_outlookPluginHelper;
  app_->m_outlookPluginHelper = &taker;
  ws_sink_->SinkDownloadFileResult(L"mine", L"/p", 0);
  KV_webservice::VersionResultRecord mine;
  mine.requestId = L"mine";
  ws_sink_->SinkQueryVersionResult(L"3.0", L"u", L"n", &mine, 0);
  EXPECT_TRUE(log_.empty());
  app_->m_outlookPluginHelper = saved;

  // The application object's own download (its picture: event 12) does not end the search.
  app_->m_requestMyPictureID = L"pic-1";
  ws_sink_->SinkDownloadFileResult(L"pic-1", L"/pic", 0);
  EXPECT_EQ(log_, (V{"OnAppEvent(12,0)", "OnDownloadResult(pic-1,/pic,0)",
                     "OnDownloadResultDone(pic-1,/pic,0)"}));
}

// A local-share service that claims the verification of its own request.
class VerifyingShare final : public localshare_service::CLocalShareService {
 public:
  void Stop() override {}
  void NotifyCallState(int32_t) override {}
  void OnNotifyQR2RefreshSharingCode(const Jvt::CStringW&, int32_t) override {}
  void OnQueryRoomAddr(const Jvt::CStringW&, int32_t, const Jvt::CStringW&, const Jvt::CStringW&,
                       const Jvt::CStringW&,
                       const localshare_service::DirectShareEncryption&) override {}
  int32_t OnVerifyMeetingInfo(const Jvt::CStringW& id, int32_t) override {
    return id == L"verify-1" ? 1 : 0;
  }
  int32_t PresentToRoom(const localshare_service::PresentToRoomRecord&) override { return 0; }
  int32_t TurnOnOffShareAudio(int32_t) override { return 0; }
  int32_t GetSharingStatus() override { return 0; }
  Jvt::CStringW GetSharingRoomName() override { return {}; }
  void PeriodicStep() override {}
  int32_t DirectShareByUrlAction(const KV_webservice::PTJoinParam&) override { return 0; }
};

TEST_F(WebServiceSinkTest, MeetingObjectOfAVerificationGoesBackToTheFactory) {
  VerifyingShare share;
  app_->m_localShareService = &share;
  app_->m_KVWebService = ws_.get();
  const int before = outside::websvc::MeetingItem::LiveCountForTesting();
  KV_webservice::IMeetingItem* item = ws_->GetMeeting()->CreateMeetingItem(nullptr, 0);
  ASSERT_NE(item, nullptr);
  ASSERT_EQ(outside::websvc::MeetingItem::LiveCountForTesting(), before + 1);
  ws_sink_->SinkGetMeetingObject(L"verify-1", 0, item);
  EXPECT_EQ(outside::websvc::MeetingItem::LiveCountForTesting(), before);
  app_->m_localShareService = nullptr;
}

TEST_F(WebServiceSinkTest, RoutingToTheUserInterfaceKeepsTheValues) {
  ws_sink_->SinkUIEvent40(5, 140);
  ws_sink_->SinkUIEvent41(5, 141);
  ws_sink_->SinkUIEvent42(5, 142);
  ws_sink_->SinkUIEvent43(5, 143);
  ws_sink_->SinkUIEvent73();
  ws_sink_->NotifyClientNeedForceUpdate();
  ws_sink_->SinkGetJoinMeetingURL(L"id", 17, L"u");
  ws_sink_->OrvaPresence_OnUpdateInfo(L"id", 65);
  ws_sink_->SinkWebServiceNotice(731, 732);
  ws_sink_->SinkRoomAccountTexts(0, L"room-addr", L"room-tok");
  EXPECT_EQ(ws_sink_->PromptToInputUserNamePasswordForProxyServer(L"proxy", 8080, L"d"), 7);
  EXPECT_EQ(log_, (V{"OnAppEvent(40,140)", "OnAppEvent(41,141)", "OnAppEvent(42,142)",
                     "OnAppEvent(43,143)", "OnAppEvent(73,0)", "OnAppEvent(74,1)",
                     "OnAppEvent(2,17)", "OnRoomInfoUpdated(65)", "OnWebServiceNotice(731,732)",
                     "OnRoomAccountTexts(0,room-addr,room-tok)",
                     "PromptProxyCredentials(proxy,8080,d)"}));
  EXPECT_EQ(W(*app_->m_accountMgr->GetRoomAddress()), "room-addr");
  EXPECT_EQ(W(*app_->m_accountMgr->GetRoomToken()), "room-tok");

  ws_sink_->SinkSetFourValues(1, 2, 3, 4);
  EXPECT_EQ(app_->m_webFourValues[0], 1);
  EXPECT_EQ(app_->m_webFourValues[3], 4);

  app_->m_reloginFlag = 2;
  ws_sink_->SinkRefreshLoginNeeded();
  EXPECT_EQ(app_->m_reloginFlag, 1);
}

TEST_F(WebServiceSinkTest, PendingRequestResultOnlyForThePendingId) {
  app_->m_pendingWebRequestId = L"pend-1";
  ws_sink_->SinkPendingRequestResult(L"other", 5, 0);
  ws_sink_->SinkPendingRequestResult(L"", 6, 0);
  ws_sink_->SinkPendingRequestResult(L"pend-1", 7, 0);
  EXPECT_EQ(log_, (V{"OnPendingRequestResult(7)"}));
}

TEST_F(WebServiceSinkTest, WithoutApplicationObjectEverySlotDoesNothing) {
  CKVPTApp* saved = g_app;
  g_app = nullptr;
  CKVPTWebServiceSink sink;
  KV_webservice::LoginResult record;
  record.result = 0;
  record.response = new KV_webservice::LoginResponse();
  EXPECT_EQ(sink.SinkLogin(&record), 0);
  EXPECT_NE(record.response, nullptr);  // stays with the record
  delete record.response;
  EXPECT_EQ(sink.SinkUIEvent40(0, 1), 0);
  EXPECT_EQ(sink.PromptToInputUserNamePasswordForProxyServer(L"h", 1, L"d"), 0);
  Jvt::CStringW device = L"untouched";
  EXPECT_EQ(sink.GetDeviceIdentity(&device, nullptr), 0);
  EXPECT_EQ(W(device), "untouched");
  EXPECT_EQ(sink.SinkDownloadFileResult(L"id", L"p", 0), 0);
  KV_webservice::ReleaseNoteRecord note;
  note.latestVersion = L"99";
  EXPECT_EQ(sink.SinkGetReleaseNote(L"id", 1, &note), 0);
  EXPECT_EQ(sink.SinkRefreshLoginNeeded(), 0);
  EXPECT_EQ(sink.SinkPendingRequestResult(L"", 0, 0), 0);
  g_app = saved;
  EXPECT_TRUE(log_.empty());
}

TEST_F(WebServiceSinkTest, TheStandInDeliversBySlot) {
  auto* main = ws_->GetMain();
  ASSERT_EQ(main->RegisterSink(ws_sink_->WebServiceSink()), 1);
  ws_->Deliver([](KV_webservice::IKVWebServiceSink* s) { s->SinkUIEvent42(0, 4242); });
  EXPECT_TRUE(log_.empty());  // runs on the UI loop
  DrainQuit();
  EXPECT_EQ(log_, (V{"OnAppEvent(42,4242)"}));
  main->UnregisterSink(ws_sink_);
}

// The registration calls of one start-up, in order.
std::vector<std::string> Registrations(const std::vector<std::string>& calls) {
  std::vector<std::string> out;
  for (const auto& c : calls) {
    if (c == "SetFeatureObject" || c == "RegisterSink" || c == "RegisterAppInstance") {
      out.push_back(c);
    }
  }
  return out;
}

TEST_F(WebServiceSinkTest, StartUpRegistersTheFeatureObjectsSinkOnceItHasOne) {
  // A feature object without a result sink yet: nothing is registered.
  struct NoSinkYet : CKVPTApp::FeatureObject {};
  NoSinkYet bare;
  app_->m_psoFeatureObject = &bare;
  ws_->script().ClearCalls();
  app_->NotifyAfterAppInit();
  EXPECT_EQ(Registrations(WebServiceCalls()), (V{"SetFeatureObject", "RegisterAppInstance"}));
  EXPECT_EQ(ws_->SinkCount(), 0u);
  app_->NotifyBeforeAppTerm();

  // With the sink: registered right after the feature object, before the other sinks.
  app_->m_psoFeatureObject = ws_sink_;
  ws_->script().ClearCalls();
  app_->NotifyAfterAppInit();
  EXPECT_EQ(Registrations(WebServiceCalls()),
            (V{"SetFeatureObject", "RegisterSink", "RegisterAppInstance"}));
  ASSERT_EQ(ws_->SinkCount(), 1u);
  // A result the service delivers reaches the application object's user interface.
  DrainQuit();
  log_.clear();
  ws_->Deliver([](KV_webservice::IKVWebServiceSink* s) { s->SinkUIEvent42(0, 4242); });
  DrainQuit();
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "OnAppEvent(42,4242)"), 1);

  // The shutdown detaches the service, which drops the sink.
  app_->NotifyBeforeAppTerm();
  EXPECT_EQ(ws_->SinkCount(), 0u);
}

}  // namespace
}  // namespace ptapp_test
