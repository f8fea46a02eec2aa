// The web-service result sink with the application object: the sign-in result's table of codes,
// login types and refreshes as one ordered list of UI events and application calls, the
// response object's ownership, the transaction of the success path, the service's configuration
// text, the release note, the download and version chains, the routing to the user interface and
// the stand-in's delivery by place.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppEndpoints.h"
#include "kestrinptappmodule/PTApp/KVPTWebServiceSink.h"
#include "kestrinptappmodule/tests/ptapp_results_fixture.h"
#include "kestrinptappmodule/localshare/LocalShareInterfaces.h"
#include "kestrinptappmodule/localshare/LocalShareManagers.h"
#include "kestrinptappmodule/mmessager/MetricsCacheBroker.h"
#include "kestrinptappmodule/update/PluginDownloadHelpers.h"
#include "kestrinptappmodule/update/RoomsEventLogsMgr.h"
#include "kestrinptappmodule/update/WebServiceMetricsSender.h"
#include "outside/websvc/meeting_item.h"
#include "kestrinptappmodule/mmessager/MMBuddyInterfaces.h"
#include "kestrinptappmodule/mmessager/MMSearchData.h"
#include "kestrinptappmodule/mmessager/MemberFactory/OrvaMessengerMemberFactory.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "kestrinptappmodule/tests/served_folder.h"
#include "outside/jvt/extra_stores.h"
#include "outside/jvt/main_db.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/services.h"
#include "outside/websvc/room_web.h"
#include "outside/websvc/user_profile.h"
#include "outside/websvc/webservice_sink.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/wait.h"

namespace ptapp_test {
namespace {

// The application object with the sign-in steps the sink runs recorded in the shared list.
class SinkApp : public TestApp {
 public:
  explicit SinkApp(RecordingFactory* f) : TestApp(f) {}
  // Fixes the login type from loginType instead of the session. The sink's error path branches on
  // this value, so Login sets it before it hands over a result.
  int GetPTLoginType() override { return loginType; }
  // Gives null when noDataHelper is set, otherwise the real helper. That is how a test takes away
  // the object the success path needs before it can run its steps.
  CKVPTDataHelper* GetDataHelper() override {
    return noDataHelper ? nullptr : CKVPTApp::GetDataHelper();
  }
  // Stands in for the copy and stores nothing. It reads the transaction depth here because the
  // transaction is open only while the success path runs; a test that asked afterwards would see
  // 0.
  void CopyCurrentUserInfo(const KV_webservice::SignInResult& r) override {
    depthInSuccess = Jvt::db::block_depth();
    Rec("CopyCurrentUserInfo(" + std::string(r.account != nullptr ? "account" : "null") + ")");
  }
  void NotifyWebLoginOK(const KV_webservice::ISignedInAccount*) override { Rec("NotifyWebLoginOK"); }
  void PrepareMeetingImageCaches() override { Rec("PrepareMeetingImageCaches"); }
  // Records first and then runs the real step, so whatever that step adds to the shared list comes
  // after its own name. Swapping the two lines would change the order the tests compare.
  int DropWebLoginState() override {
    Rec("DropWebLoginState");
    return CKVPTApp::DropWebLoginState();
  }
  // Keeps the value of keep in the entry, since the tests tell ScheduleRelogin(1) from
  // ScheduleRelogin(0). The real scheduling still runs afterwards.
  void ScheduleRelogin(int keep) override {
    Rec("ScheduleRelogin(" + std::to_string(keep) + ")");
    CKVPTApp::ScheduleRelogin(keep);
  }
  // Replaces the base step but still raises the failure event itself with the value 3, which the
  // list shows as OnAppEvent(8,3). A sink that raised the event as well as calling this would
  // therefore leave two such entries.
  void NotifyAutoLoginFailed() override {
    Rec("NotifyAutoLoginFailed");
    if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEvent(kAppEventAutoLoginFailed, 3);
  }
  void RemoveSavedAccountsOfCurrentType() override { Rec("RemoveSavedAccountsOfCurrentType"); }
  void ClearRoomPresenceValue() override { Rec("ClearRoomPresenceValue"); }
  void QueryBandwidthLimitListFromWeb() override { Rec("QueryBandwidthLimitListFromWeb"); }
  // Records the address with the number the sink derived from it and reports success without
  // storing anything, so one case cannot influence the next through a saved address.
  int SetSSOURL(const Jvt::CStringW& address, int cloud) override {
    Rec("SetSSOURL(" + W(address) + "," + std::to_string(cloud) + ")");
    return 1;
  }
  // Records the three values and reports success without running the base operation. An empty
  // window text shows up as nothing between the last comma and the bracket.
  int SendActionToCalendarPlugin(int32_t action, const Jvt::CStringW& text,
                                 const Jvt::CStringW& window) override {
    Rec("SendActionToCalendarPlugin(" + std::to_string(action) + "," + W(text) + "," + W(window) +
        ")");
    return 1;
  }
  // Hands out the test's messenger when one is set, otherwise the application object's own. The
  // pointer is borrowed, and the tests point it at objects on their stack.
  ns_orva_messager::COrvaMessenger* GetMessenger() override {
    return messenger != nullptr ? messenger : CKVPTApp::GetMessenger();
  }
  ns_orva_messager::COrvaMessenger* messenger = nullptr;

  // The application-object operations the sink forwards to: with forwardsRecorded set, each
  // records its arguments (pointers and references by address) instead of running.
  void SinkSendClientLogs(const Jvt::CStringW& id) override {
    // The early return hands over to the base operation, which is legal in a void function because
    // the base returns void too. The forwarding overrides below follow the same pattern, so tests
    // that leave forwardsRecorded unset still run the real code.
    if (!forwardsRecorded) return CKVPTApp::SinkSendClientLogs(id);
    // Only the id can be recorded, because this operation takes no result. The sink's slot does
    // receive one, so the value 361 in the forwarding table is expected to vanish.
    Rec("SinkSendClientLogs(" + W(id) + ")");
  }
  void SinkSendFeedback(const Jvt::CStringW& id, int32_t result) override {
    if (!forwardsRecorded) return CKVPTApp::SinkSendFeedback(id, result);
    Rec("SinkSendFeedback(" + W(id) + "," + std::to_string(result) + ")");
  }
  void WSResponseRegisterPhoneNumber(const Jvt::CStringW& id, int32_t result, int32_t sms,
                                     const Jvt::CStringW& number, const Jvt::CStringW& country,
                                     const Jvt::CStringW& token,
                                     const Jvt::CStringW& jid) override {
    if (!forwardsRecorded) {
      return CKVPTApp::WSResponseRegisterPhoneNumber(id, result, sms, number, country, token, jid);
    }
    Rec("WSResponseRegisterPhoneNumber(" + W(id) + "," + std::to_string(result) + "," +
        std::to_string(sms) + "," + W(number) + "," + W(country) + "," + W(token) + "," + W(jid) +
        ")");
  }
  void WSResponseVerifyPhoneNumber(const Jvt::CStringW& id, int32_t result,
                                   const Jvt::CStringW& token, const Jvt::CStringW& jid) override {
    if (!forwardsRecorded) return CKVPTApp::WSResponseVerifyPhoneNumber(id, result, token, jid);
    Rec("WSResponseVerifyPhoneNumber(" + W(id) + "," + std::to_string(result) + "," + W(token) +
        "," + W(jid) + ")");
  }
  void WSResponseMatchPhoneNumbers(const Jvt::CStringW& id, int32_t result,
                                   const std::vector<Jvt::ABMatchEntry>& matched) override {
    // The matches are flattened in their given order as number/jid/name with a semicolon after
    // each. Two entries give "+100/a@x/Ann;+200/b@x/Bo;", so a lost, swapped or reordered entry
    // changes the text.
    if (!forwardsRecorded) return CKVPTApp::WSResponseMatchPhoneNumbers(id, result, matched);
    std::string entries;
    for (const auto& e : matched) entries += W(e.number) + "/" + W(e.jid) + "/" + W(e.name) + ";";
    Rec("WSResponseMatchPhoneNumbers(" + W(id) + "," + std::to_string(result) + "," + entries +
        ")");
  }
  void WSResponse_MM_RefreshToken(const Jvt::CStringW& id, int32_t result,
                                  const Jvt::CStringW& token) override {
    if (!forwardsRecorded) return CKVPTApp::WSResponse_MM_RefreshToken(id, result, token);
    Rec("WSResponse_MM_RefreshToken(" + W(id) + "," + std::to_string(result) + "," + W(token) +
        ")");
  }
  void WSResponse_MM_RevokeToken(const Jvt::CStringW& id, int32_t result) override {
    if (!forwardsRecorded) return CKVPTApp::WSResponse_MM_RevokeToken(id, result);
    Rec("WSResponse_MM_RevokeToken(" + W(id) + "," + std::to_string(result) + ")");
  }
  void WSResponseUploadPicture(const KV_webservice::ISignedInAccount* account,
                               const Jvt::CStringW& id, const Jvt::CStringW& path,
                               int32_t result) override {
    // The account is written as an address and never followed. The forwarding test passes a
    // pointer that does not lead to a real account, so reading through it here would be undefined.
    if (!forwardsRecorded) return CKVPTApp::WSResponseUploadPicture(account, id, path, result);
    Rec("WSResponseUploadPicture(" + At(account) + "," + W(id) + "," + W(path) + "," +
        std::to_string(result) + ")");
  }
  void WSResponseUpdateProfile(const KV_webservice::ISignedInAccount* account,
                               const Jvt::CStringW& id, int32_t result) override {
    if (!forwardsRecorded) return CKVPTApp::WSResponseUpdateProfile(account, id, result);
    Rec("WSResponseUpdateProfile(" + At(account) + "," + W(id) + "," + std::to_string(result) +
        ")");
  }
  void WSResponseGetUserProfile(const KV_webservice::UserProfile* profile,
                                int32_t result) override {
    if (!forwardsRecorded) return CKVPTApp::WSResponseGetUserProfile(profile, result);
    Rec("WSResponseGetUserProfile(" + At(profile) + "," + std::to_string(result) + ")");
  }
  void OrvaPresence_OnGetSecurityCode(const Jvt::CStringW& code, const Jvt::CStringW& id,
                                      int32_t result,
                                      const localshare_service::DirectShareEncryption& key) override {
    // The key arrives by reference, and its address is what gets recorded. The entry matches only
    // if the sink passed on the very object it was given; a copy made on the way would have
    // another address.
    if (!forwardsRecorded) return CKVPTApp::OrvaPresence_OnGetSecurityCode(code, id, result, key);
    Rec("OrvaPresence_OnGetSecurityCode(" + W(code) + "," + W(id) + "," + std::to_string(result) +
        "," + At(&key) + ")");
  }
  void OrvaPresence_OnGetRoomAddr(const Jvt::CStringW& id, int32_t result,
                                  const Jvt::CStringW& address, const Jvt::CStringW& account,
                                  const Jvt::CStringW& name,
                                  const localshare_service::DirectShareEncryption& key) override {
    if (!forwardsRecorded) {
      return CKVPTApp::OrvaPresence_OnGetRoomAddr(id, result, address, account, name, key);
    }
    Rec("OrvaPresence_OnGetRoomAddr(" + W(id) + "," + std::to_string(result) + "," + W(address) +
        "," + W(account) + "," + W(name) + "," + At(&key) + ")");
  }
  void HandleProfileFieldUpdated(const Jvt::CStringW& text, const void* request, int32_t result,
                                 int32_t type) override {
    // The request is an untyped pointer, so its address is the one thing that can be compared. The
    // text, result and type are recorded by value around it.
    if (!forwardsRecorded) return CKVPTApp::HandleProfileFieldUpdated(text, request, result, type);
    Rec("HandleProfileFieldUpdated(" + W(text) + "," + At(request) + "," +
        std::to_string(result) + "," + std::to_string(type) + ")");
  }
  void OnSendReport(const Jvt::CStringW& id, int32_t result) override {
    if (!forwardsRecorded) return CKVPTApp::OnSendReport(id, result);
    Rec("OnSendReport(" + W(id) + "," + std::to_string(result) + ")");
  }
  void OnQuerySSOVanityURL(const Jvt::CStringW& id, int32_t result,
                           const Jvt::CStringW& url) override {
    if (!forwardsRecorded) return CKVPTApp::OnQuerySSOVanityURL(id, result, url);
    Rec("OnQuerySSOVanityURL(" + W(id) + "," + std::to_string(result) + "," + W(url) + ")");
  }
  void OnServiceAccountGetAccessToken(const Jvt::CStringW& token, const Jvt::CStringW& id,
                                      int32_t result, int32_t interval) override {
    if (!forwardsRecorded) {
      return CKVPTApp::OnServiceAccountGetAccessToken(token, id, result, interval);
    }
    Rec("OnServiceAccountGetAccessToken(" + W(token) + "," + W(id) + "," +
        std::to_string(result) + "," + std::to_string(interval) + ")");
  }
  void OnQueryIPLocation(const Jvt::CStringW& id, int32_t result, const Jvt::CStringW& ip,
                         const Jvt::CStringW& location) override {
    if (!forwardsRecorded) return CKVPTApp::OnQueryIPLocation(id, result, ip, location);
    Rec("OnQueryIPLocation(" + W(id) + "," + std::to_string(result) + "," + W(ip) + "," +
        W(location) + ")");
  }
  void WSResponseGetUserProfileAsOptionKeys(
      const Jvt::CStringW& id, int32_t result,
      const KV_webservice::UserProfileOptionKeysResponse& response) override {
    if (!forwardsRecorded) {
      return CKVPTApp::WSResponseGetUserProfileAsOptionKeys(id, result, response);
    }
    // The response is identified by address for the same reason as the encryption key: the test
    // wants the same object, and its contents play no part.
    Rec("WSResponseGetUserProfileAsOptionKeys(" + W(id) + "," + std::to_string(result) + "," +
        At(&response) + ")");
  }
  void OnNetworkSwitched(int32_t state, const Jvt::CStringW& address) override {
    if (!forwardsRecorded) return CKVPTApp::OnNetworkSwitched(state, address);
    Rec("OnNetworkSwitched(" + std::to_string(state) + "," + W(address) + ")");
  }
  void OnProxyDetectCompleteAfterNetworkChanged(int32_t state) override {
    if (!forwardsRecorded) return CKVPTApp::OnProxyDetectCompleteAfterNetworkChanged(state);
    Rec("OnProxyDetectCompleteAfterNetworkChanged(" + std::to_string(state) + ")");
  }
  void OnQpnsNotifyURLRefreshedByXmppRefreshToken(const Jvt::CStringW& url,
                                                  int32_t result) override {
    if (!forwardsRecorded) return CKVPTApp::OnQpnsNotifyURLRefreshedByXmppRefreshToken(url, result);
    Rec("OnQpnsNotifyURLRefreshedByXmppRefreshToken(" + W(url) + "," + std::to_string(result) +
        ")");
  }
  void User_OnRefreshQAKReturn(int32_t result, const Jvt::CStringA& key) override {
    if (!forwardsRecorded) return CKVPTApp::User_OnRefreshQAKReturn(result, key);
    Rec("User_OnRefreshQAKReturn(" + std::to_string(result) + "," + key.GetString() + ")");
  }
  // Turns a pointer into text that can be compared, with "null" for a null pointer. The tests
  // build their expected entries with this same function, so both sides agree on the form. The
  // integer type is pointer-sized, which keeps the full address.
  static std::string At(const void* p) {
    return p == nullptr ? "null" : "@" + std::to_string(reinterpret_cast<uintptr_t>(p));
  }
  // Off by default, so the forwards run the real operations. The forwarding test switches it on
  // and puts it back before it ends.
  bool forwardsRecorded = false;

  // Does nothing until a list is attached. The object exists before SetUp sets rec, and the one
  // created at the end of the parked sign-in test never gets a list, so a call in either state
  // must not fail.
  void Rec(const std::string& s) {
    if (rec != nullptr) rec->push_back(s);
  }
  // Borrowed from the fixture, which points it at the same list the user interface's sink writes
  // to.
  std::vector<std::string>* rec = nullptr;
  int loginType = 2;
  bool noDataHelper = false;
  // Holds -1 until CopyCurrentUserInfo has run, so a success path that skipped the copy cannot
  // pass the check for a depth above 0.
  int depthInSuccess = -1;
};

// The user interface's sink, with the operations the result sink adds recorded too.
class SinkUI : public RecordingSink {
 public:
  // Event 66 points at the sign-in result record for the call: read it back.
  void OnAppEvent(int code, intptr_t value) override {
    // The record lives only as long as the call that raises the event, so its result is read now
    // and kept as a plain number. Reading it later through a saved pointer would touch a dead
    // object. The event is still recorded afterwards like the others.
    if (code == 66) event66Result = reinterpret_cast<const KV_webservice::LoginResult*>(value)->result;
    RecordingSink::OnAppEvent(code, value);
  }
  // Starts at a value that no test uses as a result code, so a missing event 66 cannot look like a
  // match.
  int event66Result = INT32_MIN;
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
  void OnNetworkStateChanged(int state) override {
    out->push_back("OnNetworkStateChanged(" + std::to_string(state) + ")");
  }
  void OnReleaseNoteChecked() override { out->push_back("OnReleaseNoteChecked"); }
  // The sink reports a download in two calls, this one and OnDownloadResultDone. They get
  // different names in the list so that the tests can check that both arrive and in which order.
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
    // The record is identified by its request id, and a null record is written as "null" instead
    // of being followed.
    out->push_back("OnVersionAnswer(" + W(v) + "," + W(url) + "," + W(notes) + "," +
                   (r != nullptr ? W(r->requestId) : "null") + "," + std::to_string(result) + ")");
  }
  void OnVersionAnswerDone(const Jvt::CStringW& v, const Jvt::CStringW&, const Jvt::CStringW&,
                           const KV_webservice::VersionResultRecord*, int result) override {
    // Keeps only the version and the result; the address, the notes and the record are already
    // checked through the OnVersionAnswer entry.
    out->push_back("OnVersionAnswerDone(" + W(v) + "," + std::to_string(result) + ")");
  }
  int PromptProxyCredentials(const Jvt::CStringW& host, int port,
                             const Jvt::CStringW& description) override {
    out->push_back("PromptProxyCredentials(" + W(host) + "," + std::to_string(port) + "," +
                   W(description) + ")");
    // An arbitrary value that differs from the 0 the sink returns when it has no application
    // object. The routing test expects it back, which proves that the sink passes on the user
    // interface's answer.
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
  // The counter belongs to the test and is held by pointer, because it has to be read after the
  // response is gone.
  explicit CountedResponse(int* deletions) : deletions_(deletions) {}
  // Runs even when the object is deleted through a base pointer, since the base destructor is
  // virtual. A count of 1 means deleted once, 0 means leaked or still owned, and 2 would mean a
  // double deletion.
  ~CountedResponse() override { ++*deletions_; }

 private:
  int* deletions_;
};

// Joins the recording application object, the recording user interface and a real result sink on
// one list, log_. Because both recorders write to it, a test can compare the order of application
// calls and interface events against each other, which two separate lists could not show.
class WebServiceSinkTest : public AppResultsTest<SinkApp, SinkUI> {
 protected:
  // The base set-up comes first because the application object must exist before its fields are
  // set. Both recorders get their list before any test body runs.
  void SetUp() override {
    AppResultsTest::SetUp();
    sink_.out = &log_;
    app_->rec = &log_;
    // Allocated with plain new because the application object takes it over below and deletes it
    // later.
    ws_sink_ = new CKVPTWebServiceSink();
    // The application object deletes the sink it holds (this one in place of the white-label
    // sink its construction made).
    delete app_->m_psoFeatureObject;
    // From here on ws_sink_ is a borrowed pointer. It becomes invalid as soon as app_ is
    // destroyed, and deleting it in a test would free it twice.
    app_->m_psoFeatureObject = ws_sink_;
  }

  // One sign-in result through the sink: the list with event 66 written as "66".
  std::vector<std::string> Login(int code, bool response, int loginType, int sessionState,
                                 const wchar_t* ssoURL = L"") {
    // The login type and the session state are set before every call because the sink may have
    // changed the state while handling the previous result. A success, for example, leaves
    // m_reloginFlag at 2.
    app_->loginType = loginType;
    app_->m_reloginFlag = sessionState;
    log_.clear();
    KV_webservice::LoginResult record;
    record.result = code;
    // Has to come from the heap: the sink takes the response over and deletes it. Without the flag
    // it stays null, which the sink does not treat as a success even for code 0.
    if (response) record.response = new KV_webservice::LoginResponse();
    record.ssoURL = ssoURL;
    ws_sink_->SinkLogin(&record);
    // After handling, the record must no longer name the response, or its owner could delete it
    // again. The check also holds for calls that started without one.
    EXPECT_EQ(record.response, nullptr);
    std::vector<std::string> out = log_;
    // Event 66 carries the record's address, which differs from run to run, so the exact text is
    // built here and swapped for "66" below. An entry with a different or shortened address would
    // not match and would make the comparison fail.
    const std::string event66 =
        "OnAppEvent(66," + std::to_string(reinterpret_cast<intptr_t>(&record)) + ")";
    for (auto& s : out) {
      if (s == event66) s = "66";
    }
    return out;
  }

  // The single ordered list for both recorders. Tests that look at several steps clear it between
  // them, otherwise earlier entries would still be in front.
  std::vector<std::string> log_;
  CKVPTWebServiceSink* ws_sink_ = nullptr;
};

using V = std::vector<std::string>;

// Fixes the whole order for a fresh sign-in: event 66, then the account copy and notifications,
// then events 7 and 12, and the result event last. The session state moves from 0 to 2.
TEST_F(WebServiceSinkTest, SuccessRunsTheStepsInOrderAndSignsTheSessionIn) {
  EXPECT_EQ(Login(0, true, 2, 0),
            (V{"66", "CopyCurrentUserInfo(account)", "NotifyWebLoginOK", "PrepareMeetingImageCaches",
               "OnAppEvent(7,0)", "OnAppEvent(12,0)", "QueryBandwidthLimitListFromWeb",
               "OnAppEvent(0,0)"}));
  EXPECT_EQ(app_->m_reloginFlag, 2);
  // The depth was stored inside CopyCurrentUserInfo during the call, while the next check asks for
  // it now. Together they show that the block was open for the copy and has been closed since.
  EXPECT_EQ(ws_sink_->retryCount(), 0);
  // The success path's writes are inside one main-database transaction, closed afterwards.
  EXPECT_GT(app_->depthInSuccess, 0);
  EXPECT_EQ(Jvt::db::block_depth(), 0);

  // A refresh raises neither event 7 nor the result event.
  EXPECT_EQ(Login(0, true, 0, 1),
            (V{"66", "CopyCurrentUserInfo(account)", "NotifyWebLoginOK", "PrepareMeetingImageCaches",
               "OnAppEvent(12,0)", "QueryBandwidthLimitListFromWeb"}));
}

// A response marked as a room-list answer takes a path of its own: the list goes to the user
// interface and the sign-in steps are skipped. The session state therefore stays 0 although the
// result code is 0.
TEST_F(WebServiceSinkTest, RoomListAnswerOnlyReachesTheUserInterface) {
  app_->m_reloginFlag = 0;
  log_.clear();
  KV_webservice::LoginResult record;
  record.result = 0;
  // Handed to the sink, which deletes it on this path too, as the null check at the end shows.
  auto* response = new KV_webservice::LoginResponse();
  response->roomListResponse = true;
  response->roomList = {{L"r1", L"Room 1", L"a1"}, {L"r2", L"Room 2", L"a2"}};
  record.response = response;
  ws_sink_->SinkLogin(&record);
  // Asserted before the entries are read, because indexing a shorter list would be undefined.
  ASSERT_EQ(log_.size(), 2u);
  // Calling rfind with position 0 tests only the start of the text, so the record's changing
  // address after the comma does not matter.
  EXPECT_EQ(log_[0].rfind("OnAppEvent(66,", 0), 0u);
  EXPECT_EQ(log_[1], "OnRoomList(2)");
  EXPECT_EQ(app_->m_reloginFlag, 0);
  EXPECT_EQ(record.response, nullptr);
}

// For login type 100, these two codes clear the presence value before the sign-in state is
// dropped. The rest of the list equals the ordinary error path for that type, which the code 1001
// shows without the clearing step.
TEST_F(WebServiceSinkTest, RoomPresenceIsEmptiedBeforeTheErrorPath) {
  for (int code : {1002, 1012}) {
    EXPECT_EQ(Login(code, false, 100, 0),
              (V{"66", "ClearRoomPresenceValue", "DropWebLoginState",
                 "RemoveSavedAccountsOfCurrentType", "OnAppEvent(8,2)",
                 "OnAppEvent(0," + std::to_string(code) + ")"}))
        << code;
  }
}

// Calls 1 to 11 each schedule another attempt and raise no result event. The count is then 11, and
// the twelfth call takes the error path: it drops the state, removes the saved sign-in and raises
// events 8 and 0.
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
  // Without this reset the next 1006 would still find the count at its limit and give up at once.
  // The check that follows proves that scheduling works again.
  EXPECT_EQ(ws_sink_->retryCount(), 0);
  EXPECT_EQ(Login(1006, false, 2, 0), (V{"66", "ScheduleRelogin(0)"}));
}

// The same code 1006 is not retried for login type 0 during a refresh. The state is dropped and
// the automatic sign-in reported as failed, and here the result event follows although a refresh
// normally leaves it out.
TEST_F(WebServiceSinkTest, FacebookRefreshWith1006RaisesOneFailureAndTheResult) {
  const V out = Login(1006, false, 0, 1);
  EXPECT_EQ(out, (V{"66", "DropWebLoginState", "NotifyAutoLoginFailed", "OnAppEvent(8,3)",
                    "OnAppEvent(0,1006)"}));
  // The recording NotifyAutoLoginFailed raises the event once by itself. A second entry would mean
  // that the sink raised it too and the user would be told twice.
  EXPECT_EQ(std::count(out.begin(), out.end(), "OnAppEvent(8,3)"), 1);
}

// For these four types the failure event carries 2, while login type 2 gets 3 for codes in the
// same range, as the range test shows.
TEST_F(WebServiceSinkTest, ServiceAccountErrorsRemoveTheSavedSignIn) {
  for (int type : {100, 101, 98, 97}) {
    EXPECT_EQ(Login(1001, false, type, 0),
              (V{"66", "DropWebLoginState", "RemoveSavedAccountsOfCurrentType", "OnAppEvent(8,2)",
                 "OnAppEvent(0,1001)"}))
        << type;
  }
}

// These codes leave the session alone: nothing is dropped, removed or scheduled. They lie inside
// the range 100 to 4999, so the sink has to pick them out before it applies the general rule.
TEST_F(WebServiceSinkTest, CodesWithOnlyTheResultEvent) {
  for (int code : {2006, 2012, 1133}) {
    EXPECT_EQ(Login(code, false, 2, 0), (V{"66", "OnAppEvent(0," + std::to_string(code) + ")"}))
        << code;
  }
}

TEST_F(WebServiceSinkTest, SingleSignOnAddressWithAndWithoutTheGovernmentSuffix) {
  // The suffix is read from the same configuration that the application uses, so the test keeps
  // working when the configured domain changes.
  const std::string gov = W(ReadKVPTAppEndpoints().govDomain);
  ASSERT_FALSE(gov.empty());
  const std::string govUrl = "https://sso." + gov + "/saml";
  // An address whose host ends in the configured suffix is stored with 2, and another host with 0.
  // With no address at all SetSSOURL is not called, but the result event is raised in all three
  // cases.
  EXPECT_EQ(Login(2011, false, 2, 0, plat::text::utf8_to_wide(govUrl).c_str()),
            (V{"66", "SetSSOURL(" + govUrl + ",2)", "OnAppEvent(0,2011)"}));
  EXPECT_EQ(Login(2011, false, 2, 0, L"https://sso.example.test/saml"),
            (V{"66", "SetSSOURL(https://sso.example.test/saml,0)", "OnAppEvent(0,2011)"}));
  EXPECT_EQ(Login(2011, false, 2, 0), (V{"66", "OnAppEvent(0,2011)"}));
}

// Ends like the general error path with one difference: event 8 is not raised. Since 2025 and 2026
// lie between 100 and 4999, they too must be handled before the range rule.
TEST_F(WebServiceSinkTest, AccountGoneEndsTheSignInAndRemovesIt) {
  for (int code : {2025, 2026}) {
    EXPECT_EQ(Login(code, false, 100, 0),
              (V{"66", "DropWebLoginState", "RemoveSavedAccountsOfCurrentType",
                 "OnAppEvent(0," + std::to_string(code) + ")"}))
        << code;
  }
}

// The general error path takes codes from 100 to 4999, both ends included, and the negative code
// -1. It removes the saved sign-in and raises event 8 with 3 for login type 2.
TEST_F(WebServiceSinkTest, ErrorRangeEdges) {
  for (int code : {-1, 100, 4999}) {
    EXPECT_EQ(Login(code, false, 2, 0),
              (V{"66", "DropWebLoginState", "RemoveSavedAccountsOfCurrentType", "OnAppEvent(8,3)",
                 "OnAppEvent(0," + std::to_string(code) + ")"}))
        << code;
  }
  // Just outside the range the saved sign-in is kept and another attempt is scheduled. Code 0
  // belongs here because Login passes no response: a success code without its response is handled
  // as a failure.
  for (int code : {99, 5000, 0}) {
    EXPECT_EQ(Login(code, false, 2, 0),
              (V{"66", "DropWebLoginState", "ScheduleRelogin(0)",
                 "OnAppEvent(0," + std::to_string(code) + ")"}))
        << code;
  }
}

// Code 5003 lies above the error range, so the outcome depends on the login type and on whether
// the session is refreshing. The state is dropped in each row; the table fixes what comes after
// it.
TEST_F(WebServiceSinkTest, OtherCodesByLoginTypeAndRefresh) {
  struct Case {
    int type;
    int state;
    V expected;
  };
  // State 1 leaves out the result event. Types 0 and 2 then schedule with 1 instead of 0. Types
  // 98, 100 and 101 raise event 37 at state 0 and schedule nothing, while 97 does both; at state 1
  // type 97 still schedules but with 0.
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
    // The type and state are printed on failure, since the rows share one code and the lists alone
    // would not say which row broke.
    EXPECT_EQ(Login(5003, false, c.type, c.state), c.expected) << c.type << "/" << c.state;
  }
}

TEST_F(WebServiceSinkTest, WithoutUISinkTheResultIsIgnoredAndTheResponseStays) {
  // The sink returns before it does anything when there is no user interface: not even event 66 is
  // raised, and the response stays with the caller.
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
  // This pass finds a null response and has nothing to delete. Had the previous call left the old
  // pointer in the record, the response would be deleted a second time here.
  ws_sink_->SinkLogin(&record);
  EXPECT_EQ(deletions, 1);
}

// Without the helper the account steps and the events after 66 are skipped, the result event
// included. The session state still becomes 2, so the session counts as signed in.
TEST_F(WebServiceSinkTest, WithoutDataHelperSuccessOnlySignsTheSessionIn) {
  app_->noDataHelper = true;
  EXPECT_EQ(Login(0, true, 2, 0), (V{"66"}));
  EXPECT_EQ(app_->m_reloginFlag, 2);
}

TEST_F(WebServiceSinkTest, GlobalConfigurationStoresKeyedPiecesAndLogsTheRest) {
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  ASSERT_NE(props, nullptr);
  // The property store may still hold these keys from earlier use, and the checks below would then
  // pass without the parser having written anything.
  props->RemoveValue(L"a", L"OrvaChat");
  props->RemoveValue(L"b", L"OrvaChat");
  // The log grows over the whole test program, so the test compares counts before and after
  // instead of expecting a fixed number.
  const int missesBefore = tqn::test::count_in_log("Miss key or value");
  // Splitting at the semicolons gives "a=1", an empty piece, "  b = 2 " and "c". The first and
  // third are stored with the blanks around key and value removed. The empty piece and "c" have no
  // key and value, which makes the two logged misses.
  CKVPTWebServiceSink::ParseGlobalConfiguration(L"a=1;;  b = 2 ;c");
  Jvt::CStringW a, b;
  EXPECT_EQ(props->GetStringValue(L"a", &a, L"OrvaChat"), 1);
  EXPECT_EQ(props->GetStringValue(L"b", &b, L"OrvaChat"), 1);
  EXPECT_EQ(W(a), "1");
  EXPECT_EQ(W(b), "2");
  EXPECT_EQ(tqn::test::count_in_log("Miss key or value") - missesBefore, 2);
  EXPECT_EQ(props->KeyExists(L"c", L"OrvaChat"), false);

  const int before = tqn::test::count_in_log("ParseGlobalConfiguration");
  // Empty text returns before the parser writes its first log line, so the count must not move.
  CKVPTWebServiceSink::ParseGlobalConfiguration(L"");
  EXPECT_EQ(tqn::test::count_in_log("ParseGlobalConfiguration"), before);
}

TEST_F(WebServiceSinkTest, ReleaseNoteOfTheRunningVersionOnlyTellsTheProfile) {
  KV_webservice::ReleaseNoteRecord r;
  // The version offered equals the running one, so the note is withheld. The profile change and
  // the final check event are still raised, in that order.
  r.latestVersion = Jvt::GetCurrentVersion();
  r.note = L"notes";
  ws_sink_->SinkGetReleaseNote(L"id", 1, &r);
  EXPECT_EQ(log_, (V{"OnProfileChanged", "OnReleaseNoteChecked"}));

  log_.clear();
  // A version above the running one. The record now also has a sub-profile and a fourth text, and
  // the list shows the note first, then that text, then the two events from the first case.
  r.latestVersion = L"99.0.0";
  KV_webservice::UserSubProfile sub;
  r.subProfile = &sub;
  r.text4 = L"fourth";
  ws_sink_->SinkGetReleaseNote(L"id", 1, &r);
  EXPECT_EQ(log_, (V{"OnNewReleaseNote(notes)", "OnReleaseNoteText(fourth)", "OnProfileChanged",
                     "OnReleaseNoteChecked"}));
}

TEST_F(WebServiceSinkTest, DownloadAndVersionAnswersReachTheUserInterfaceWhenNobodyTakesThem) {
  // No helper claims this id, so the answer travels the whole chain and ends at the user interface
  // as a pair of calls.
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
  int32_t NeedCheck(int64_t) override { return 0; }
  void RequestVersion() override {}
  // Answering 1 means that the download belongs to this helper and ends the search; 0 lets the
  // sink ask the next one.
  int32_t HandleDownloadFileResponse(const Jvt::CStringW& id, int32_t) override {
    return id == L"mine" ? 1 : 0;
  }
  int32_t HandleVersionResponse(const Jvt::CStringW&, const Jvt::CStringW&, const Jvt::CStringW&,
                                const KV_webservice::VersionResultRecord* r, int32_t) override {
    // The record is tested for null before its id is read, so an answer without a record simply is
    // not claimed.
    return r != nullptr && r->requestId == L"mine" ? 1 : 0;
  }
};

TEST_F(WebServiceSinkTest, ChainsStopAtTheFirstTakerButOwnDownloadsGoOn) {
  TakingOutlookHelper taker;
  // The real helper is put back before the test goes on, because the application object would
  // otherwise keep a pointer to an object on this test's stack.
  COutlookPluginDownloadHelper* saved = app_->m_outlookPluginHelper;
  app_->m_outlookPluginHelper = &taker;
  ws_sink_->SinkDownloadFileResult(L"mine", L"/p", 0);
  KV_webservice::VersionResultRecord mine;
  mine.requestId = L"mine";
  ws_sink_->SinkQueryVersionResult(L"3.0", L"u", L"n", &mine, 0);
  // Both answers were claimed, so neither of them may reach the user interface.
  EXPECT_TRUE(log_.empty());
  app_->m_outlookPluginHelper = saved;

  // The application object's own download (its picture: event 12) does not end the search.
  app_->m_requestMyPictureID = L"pic-1";
  // The id matches the stored picture request, which raises event 12. Unlike a claim by a helper,
  // this does not stop the answer, and both download calls still follow.
  ws_sink_->SinkDownloadFileResult(L"pic-1", L"/pic", 0);
  EXPECT_EQ(log_, (V{"OnAppEvent(12,0)", "OnDownloadResult(pic-1,/pic,0)",
                     "OnDownloadResultDone(pic-1,/pic,0)"}));
}

// A download the module finishes reaches the application object through its result sink, as
// in the room program: the user's own picture (event 12) and then the user interface.
TEST_F(WebServiceSinkTest, AFinishedDownloadReachesTheApplicationObjectThroughTheModule) {
  ServedFolder http("ws_sink_served");
  // Without the served folder there is nothing to download and the wait further down would only
  // run into its limit.
  ASSERT_TRUE(http.ok());
  const std::string url = http.Put("me.png", "picture");
  const std::string path = tqn::test::tmp_path("ws_sink_me.png");
  KV_webservice::IKVWebServiceMain* main = ws_->GetMain();
  ASSERT_EQ(main->RegisterSink(ws_sink_), 1);
  log_.clear();
  // The request id is written straight into the application object's picture field. That has to
  // happen before the result arrives, because the sink recognises the picture by comparing the
  // finished download's id with this field.
  ASSERT_EQ(main->DownloadFile(Jvt::UTF8ToWide(url), Jvt::UTF8ToWide(path),
                               &app_->m_requestMyPictureID), 1);
  const std::string id = W(app_->m_requestMyPictureID);
  ASSERT_FALSE(id.empty());
  EXPECT_TRUE(log_.empty());  // nothing before the transfer ends
  const std::string done = "OnDownloadResultDone(" + id + "," + path + ",0)";
  // The result is delivered on the loop, so the condition has to run the loop itself. It waits for
  // the last of the expected entries; waiting for an earlier one could stop before the list is
  // complete.
  EXPECT_TRUE(tqn::test::wait_until([&] {
    loop_->RunOnce(5);
    return std::count(log_.begin(), log_.end(), done) != 0;
  }));
  // The module must not keep a pointer to the sink, which the application object deletes when the
  // fixture ends.
  main->UnregisterSink(ws_sink_);
  EXPECT_EQ(log_, (V{"OnAppEvent(12,0)", "OnDownloadResult(" + id + "," + path + ",0)", done}));
  EXPECT_EQ(tqn::test::read_file(path), "picture");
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
  // Claims the one id that the test uses by returning 1. Other ids give 0, as a service without
  // such a request would.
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
  // The sink needs the service to give the meeting object back, so the application object has to
  // know it before the answer arrives.
  app_->m_KVWebService = ws_.get();
  // Counts relative to what is alive already, so objects left from elsewhere do not disturb the
  // result.
  const int before = outside::websvc::MeetingItem::LiveCountForTesting();
  KV_webservice::IMeetingItem* item = ws_->GetMeeting()->CreateMeetingItem(nullptr, 0);
  ASSERT_NE(item, nullptr);
  ASSERT_EQ(outside::websvc::MeetingItem::LiveCountForTesting(), before + 1);
  // The sink gives the object back once the local-share service has claimed the verification. The
  // test must not release it as well, and the live count falling to its old value shows that it
  // was released exactly here.
  ws_sink_->SinkGetMeetingObject(L"verify-1", 0, item);
  EXPECT_EQ(outside::websvc::MeetingItem::LiveCountForTesting(), before);
  // The share object is on this stack frame, so the application object must let go of it before
  // the test returns.
  app_->m_localShareService = nullptr;
}

TEST_F(WebServiceSinkTest, RoutingToTheUserInterfaceKeepsTheValues) {
  // The first argument is dropped and the second becomes the event's value: (5, 140) is recorded
  // as OnAppEvent(40,140). Different numbers per call make a crossed route visible.
  ws_sink_->SinkUIEvent40(5, 140);
  ws_sink_->SinkUIEvent41(5, 141);
  ws_sink_->SinkUIEvent42(5, 142);
  ws_sink_->SinkUIEvent43(5, 143);
  ws_sink_->SinkUIEvent73();
  ws_sink_->NotifyClientNeedForceUpdate();
  // Only the result 17 goes into event 2; the id and the address do not travel with it.
  ws_sink_->SinkGetJoinMeetingURL(L"id", 17, L"u");
  ws_sink_->OrvaPresence_OnUpdateInfo(L"id", 65);
  ws_sink_->SinkWebServiceNotice(731, 732);
  ws_sink_->SinkRoomAccountTexts(0, L"room-addr", L"room-tok");
  // The return value comes from the user interface's recorder, so the sink has to hand back the
  // answer it gets and not a fixed one.
  EXPECT_EQ(ws_sink_->PromptToInputUserNamePasswordForProxyServer(L"proxy", 8080, L"d"), 7);
  EXPECT_EQ(log_, (V{"OnAppEvent(40,140)", "OnAppEvent(41,141)", "OnAppEvent(42,142)",
                     "OnAppEvent(43,143)", "OnAppEvent(73,0)", "OnAppEvent(74,1)",
                     "OnAppEvent(2,17)", "OnRoomInfoUpdated(65)", "OnWebServiceNotice(731,732)",
                     "OnRoomAccountTexts(0,room-addr,room-tok)",
                     "PromptProxyCredentials(proxy,8080,d)"}));
  // With result 0 the two texts are also stored in the account manager, besides being shown. The
  // forwarding test covers the failed answer, which is not stored.
  EXPECT_EQ(W(*app_->m_accountMgr->GetRoomAddress()), "room-addr");
  EXPECT_EQ(W(*app_->m_accountMgr->GetRoomToken()), "room-tok");

  ws_sink_->SinkSetFourValues(1, 2, 3, 4);
  // The first and last elements are enough to catch a shift or a reversed order.
  EXPECT_EQ(app_->m_webFourValues[0], 1);
  EXPECT_EQ(app_->m_webFourValues[3], 4);

  // A session that is signed in, state 2, goes to state 1, the value that makes the sink treat the
  // next result as a refresh.
  app_->m_reloginFlag = 2;
  ws_sink_->SinkRefreshLoginNeeded();
  EXPECT_EQ(app_->m_reloginFlag, 1);
}

// Three answers arrive but only the one whose id equals the pending one is passed on. An empty id
// does not match while a request is pending.
TEST_F(WebServiceSinkTest, PendingRequestResultOnlyForThePendingId) {
  app_->m_pendingWebRequestId = L"pend-1";
  ws_sink_->SinkPendingRequestResult(L"other", 5, 0);
  ws_sink_->SinkPendingRequestResult(L"", 6, 0);
  ws_sink_->SinkPendingRequestResult(L"pend-1", 7, 0);
  EXPECT_EQ(log_, (V{"OnPendingRequestResult(7)"}));
}

TEST_F(WebServiceSinkTest, WithoutApplicationObjectEverySlotDoesNothing) {
  // The saved pointer is put back further down. Only non-fatal checks are used in between, because
  // a fatal one would leave the function early and the later tests without an application object.
  CKVPTApp* saved = g_app;
  g_app = nullptr;
  // A separate sink on the stack, so nothing here depends on the one the application object owns.
  CKVPTWebServiceSink sink;
  KV_webservice::LoginResult record;
  record.result = 0;
  record.response = new KV_webservice::LoginResponse();
  EXPECT_EQ(sink.SinkLogin(&record), 0);
  EXPECT_NE(record.response, nullptr);  // stays with the record
  delete record.response;
  EXPECT_EQ(sink.SinkUIEvent40(0, 1), 0);
  EXPECT_EQ(sink.PromptToInputUserNamePasswordForProxyServer(L"h", 1, L"d"), 0);
  // Filled in beforehand, so that the check afterwards can tell an untouched output from one that
  // was emptied.
  Jvt::CStringW device = L"untouched";
  EXPECT_EQ(sink.GetDeviceIdentity(&device, nullptr), 0);
  EXPECT_EQ(W(device), "untouched");
  EXPECT_EQ(sink.SinkDownloadFileResult(L"id", L"p", 0), 0);
  KV_webservice::ReleaseNoteRecord note;
  note.latestVersion = L"99";
  EXPECT_EQ(sink.SinkGetReleaseNote(L"id", 1, &note), 0);
  EXPECT_EQ(sink.SinkRefreshLoginNeeded(), 0);
  EXPECT_EQ(sink.SinkPendingRequestResult(L"", 0, 0), 0);
  // The rest of the table, in its order.
  const size_t factoryCalls = rf_.log.size();
  EXPECT_EQ(sink.SinkEndPointUpdated(0, nullptr), 0);
  // The sum stands for three checks at once and works as long as the results are not of opposite
  // sign.
  EXPECT_EQ(sink.SinkUIEvent41(0, 1) + sink.SinkUIEvent42(0, 1) + sink.SinkUIEvent43(0, 1), 0);
  EXPECT_EQ(sink.SinkLogout(0, 5), 0);
  EXPECT_EQ(sink.SinkListMeeting(L"r", 0, nullptr, 0), 0);
  EXPECT_EQ(sink.SinkListCMR(L"r", 0, nullptr, 0), 0);
  EXPECT_EQ(sink.SinkSyncLocalRec2Web(nullptr, 0), 0);
  EXPECT_EQ(sink.SinkDelLocalRecFrmWeb(nullptr, 0), 0);
  EXPECT_EQ(sink.SinkGetJoinMeetingURL(L"r", 0, L"u"), 0);
  EXPECT_EQ(sink.SinkScheduleMeeting(L"r", 0, nullptr), 0);
  EXPECT_EQ(sink.SinkStartInstantMeeting(L"r", 0, 0, 0), 0);
  EXPECT_EQ(sink.SinkPreScheduleMeeting(L"r", 0, 0, 0), 0);
  EXPECT_EQ(sink.SinkGetMeetingObject(L"r", 0, nullptr), 0);
  EXPECT_EQ(sink.SinkCheckMeetingStatus(L"r", 0, 0), 0);
  EXPECT_EQ(sink.SinkEditMeeting(L"r", 0, nullptr), 0);
  EXPECT_EQ(sink.SinkGetAccountInfo(L"r", 0, nullptr), 0);
  EXPECT_EQ(sink.SinkDeleteMeeting(L"r", 0, 1), 0);
  KV_webservice::VersionResultRecord version;
  EXPECT_EQ(sink.SinkQueryVersionResult(L"1", L"u", L"n", &version, 0), 0);
  EXPECT_EQ(sink.SinkSendClientLogs(L"r", 0) + sink.SinkSendFeedback(L"r", 0), 0);
  EXPECT_EQ(sink.NotifyClientNeedForceUpdate(), 0);
  EXPECT_EQ(sink.Sink_GetMeetingInviteUrl(L"r", 0, L"u"), 0);
  EXPECT_EQ(sink.SinkRegisterPhoneNumber(L"r", 0, 1, L"p", L"c", L"t", L"j"), 0);
  EXPECT_EQ(sink.SinkUnRegisterPhoneNumber(L"r", 0), 0);
  EXPECT_EQ(sink.SinkVerifyPhoneNumber(L"r", 0, L"t", L"j"), 0);
  EXPECT_EQ(sink.SinkMatchPhoneNumbers(L"r", 0, {}), 0);
  EXPECT_EQ(sink.SinkRefreshToken(L"r", 0, L"t") + sink.SinkRevokeToken(L"r", 0), 0);
  EXPECT_EQ(sink.SinkCertSigned(L"r", 0, nullptr), 0);
  EXPECT_EQ(sink.OnModifiedPMI(L"r", 0, nullptr), 0);
  EXPECT_EQ(sink.SinkSetFourValues(1, 2, 3, 4), 0);
  EXPECT_EQ(sink.SinkUploadPicture(nullptr, L"r", L"p", 0), 0);
  EXPECT_EQ(sink.SinkUpdateProfile(nullptr, L"r", 0), 0);
  EXPECT_EQ(sink.SinkGetUserProfile(L"r", nullptr, 0), 0);
  EXPECT_EQ(sink.SinkVanityURLUpdate(L"u", 1, L"v"), 0);
  EXPECT_EQ(sink.SinkRoomAccountTexts(0, L"a", L"t"), 0);
  EXPECT_EQ(sink.OrvaPresence_OnGetSecurityCode(L"r", 0, L"c", L"s", nullptr, 0), 0);
  EXPECT_EQ(sink.OrvaPresence_OnGetRoomAddr(L"r", 0, L"a", L"i", L"n", nullptr), 0);
  EXPECT_EQ(sink.OrvaPresence_OnUpdateInfo(L"r", 0), 0);
  EXPECT_EQ(sink.OnBindPairingCode(L"r", 0), 0);
  EXPECT_EQ(sink.OnQueryIPLocation(L"t", nullptr, 0, 1), 0);
  EXPECT_EQ(sink.SinkWebServiceNotice(1, 2), 0);
  EXPECT_EQ(sink.SinkSendReport(L"r", 0), 0);
  EXPECT_EQ(sink.SinkAddBuddyByEmail(L"r", 0, nullptr), 0);
  EXPECT_EQ(sink.SinkQuerySSOVanityURL(L"r", 0, L"u"), 0);
  EXPECT_EQ(sink.SinkListFileInfo(L"r", 0, nullptr) + sink.SinkShareFile(L"r", 0, nullptr) +
                sink.SinkUnshareFile(L"r", 0, nullptr) + sink.SinkRenameFile(L"r", 0, nullptr, 0),
            0);
  EXPECT_EQ(sink.SinkSearchFileContent(L"r", 0, nullptr) +
                sink.SinkSearchMessageContent(L"r", 0, nullptr) +
                sink.SinkListFileAttachInfo(L"r", 0, nullptr),
            0);
  EXPECT_EQ(sink.SinkServiceAccountAccessToken(L"t", L"r", 0, 1), 0);
  EXPECT_EQ(sink.SinkQueryIPLocation(L"r", 0, L"ip", L"loc"), 0);
  EXPECT_EQ(sink.SinkGetUserProfileAsOptionKeys(L"r", 0, nullptr), 0);
  EXPECT_EQ(sink.SinkNetworkStateChanged(1, L"a"), 0);
  EXPECT_EQ(sink.SinkProxyDetectComplete(1), 0);
  EXPECT_EQ(sink.SinkQpnsURLRefreshed(L"u", 0), 0);
  EXPECT_EQ(sink.SinkRefreshQAK(0, Jvt::CStringA("k")), 0);
  EXPECT_EQ(sink.SinkUIEvent73(), 0);
  g_app = saved;
  EXPECT_TRUE(log_.empty());
  // The recording factory's log has not grown, so no slot created anything through it while g_app
  // was null. The four values were not written to the saved object either.
  EXPECT_EQ(rf_.log.size(), factoryCalls);
  EXPECT_EQ(app_->m_webFourValues[0], 0);
}

TEST_F(WebServiceSinkTest, MeetingResultsLogTheirBeginAndEndLines) {
  // A call together with the log lines it must write, given as text to be counted in the log.
  struct Case {
    std::function<void()> call;
    std::vector<std::string> lines;
  };
  // Each call gets a result code of its own, so a line can only be counted for the call that wrote
  // it. Lists are passed as null with a count of 0, and the sink has to cope with that.
  const std::vector<Case> cases = {
      {[&] { ws_sink_->SinkLogout(0, 91); },
       {"[CKVPTWebServiceSink::SinkLogout] result=91", "[CKVPTWebServiceSink::SinkLogout] End"}},
      {[&] { ws_sink_->SinkListMeeting(L"r", 121, nullptr, 0); },
       {"[CKVPTWebServiceSink::SinkListMeeting] result=121 meetingCount=0",
        "[CKVPTWebServiceSink::SinkListMeeting] End"}},
      {[&] { ws_sink_->SinkListCMR(L"r", 131, nullptr, 0); },
       {"[CKVPTWebServiceSink::SinkListCMR] result=131 RecodingCount=0",
        "[CKVPTWebServiceSink::SinkListCMR] End"}},
      {[&] { ws_sink_->SinkSyncLocalRec2Web(nullptr, 141); },
       {"[CKVPTWebServiceSink::SinkSyncLocalRec2Web] result=141",
        "[CKVPTWebServiceSink::SinkSyncLocalRec2Web] End"}},
      {[&] { ws_sink_->SinkDelLocalRecFrmWeb(nullptr, 151); },
       {"[CKVPTWebServiceSink::SinkDelLocalRecFrmWeb] result=151",
        "[CKVPTWebServiceSink::SinkDelLocalRecFrmWeb] End"}},
      {[&] { ws_sink_->SinkGetJoinMeetingURL(L"r", 171, L"u"); },
       {"[CKVPTWebServiceSink::SinkGetJoinMeetingURL] Begin result=171",
        "[CKVPTWebServiceSink::SinkGetJoinMeetingURL] End"}},
      {[&] { ws_sink_->SinkScheduleMeeting(L"r", 181, nullptr); },
       {"[CKVPTWebServiceSink::SinkScheduleMeeting] Begin result=181",
        "[CKVPTWebServiceSink::SinkScheduleMeeting] End"}},
      {[&] { ws_sink_->SinkStartInstantMeeting(L"r", 191, 0, 0); },
       {"[CKVPTWebServiceSink::SinkStartInstantMeeting] Begin result=191",
        "[CKVPTWebServiceSink::SinkStartInstantMeeting] End"}},
      {[&] { ws_sink_->SinkPreScheduleMeeting(L"r", 201, 0, 0); },
       {"[CKVPTWebServiceSink::SinkPreScheduleMeeting] Begin result=201",
        "[CKVPTWebServiceSink::SinkPreScheduleMeeting] End"}},
      {[&] { ws_sink_->SinkCheckMeetingStatus(L"r", 251, 0); },
       {"[CKVPTWebServiceSink::SinkCheckMeetingStatus] result=251"}},
      {[&] { ws_sink_->SinkDeleteMeeting(L"r", 301, 77); },
       {"[CKVPTWebServiceSink::SinkDeleteMeeting] result=301meetingNo=77"}},
      {[&] { ws_sink_->Sink_GetMeetingInviteUrl(L"r", 421, L"https://m.example.test/i"); },
       {"[CKVPTWebServiceSink::Sink_GetMeetingInviteUrl] Result:421 url:https://m.example.test/i"}},
      {[&] { ws_sink_->OnModifiedPMI(L"r", 551, nullptr); },
       {"[CKVPTWebServiceSink::OnModifiedPMI] result=551"}},
      {[&] { ws_sink_->OnBindPairingCode(L"r", 681); },
       {"[CKVPTWebServiceSink::OnBindPairingCode] result=681"}},
      {[&] { ws_sink_->OrvaPresence_OnReportEvent(L"alert-1", 621); },
       {"[CKVPTWebServiceSink::OrvaPresence_OnReportEvent] REQID:alert-1 Result:621"}},
  };
  for (const Case& c : cases) {
    std::vector<int> before;
    // The counts are taken before the call, because the log may hold the same text from earlier
    // tests. Exactly one new line is expected for each text, so both a missing line and a repeated
    // one fail.
    for (const auto& l : c.lines) before.push_back(tqn::test::count_in_log(l));
    c.call();
    for (size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(tqn::test::count_in_log(c.lines[i]) - before[i], 1) << c.lines[i];
    }
  }
}

TEST_F(WebServiceSinkTest, TheStandInDeliversBySlot) {
  auto* main = ws_->GetMain();
  // Registers the interface that the feature object offers for its sink; the removal at the end
  // names the sink directly, so both must lead to the same object.
  ASSERT_EQ(main->RegisterSink(ws_sink_->WebServiceSink()), 1);
  // Only queues the call. The list stays empty until DrainQuit runs the loop, which shows that
  // results do not arrive in the middle of the caller's own work.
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
    // Keeps the order and also repeated entries, so a sink registered twice would show up as two
    // entries.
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
  // Replaces the owned sink for a while with an object on the stack. The real one has to be put
  // back before the fixture ends, or the application object would delete the wrong object.
  app_->m_psoFeatureObject = &bare;
  ws_->script().ClearCalls();
  app_->NotifyAfterAppInit();
  EXPECT_EQ(Registrations(WebServiceCalls()), (V{"SetFeatureObject", "RegisterAppInstance"}));
  EXPECT_EQ(ws_->SinkCount(), 0u);
  // Ends the first start-up so that the second one begins detached and its registrations are
  // counted from nothing.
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
  // The start-up may have raised events of its own while the loop ran, so the list is emptied
  // before the delivered result is looked for. For the same reason only that entry is counted
  // afterwards.
  log_.clear();
  ws_->Deliver([](KV_webservice::IKVWebServiceSink* s) { s->SinkUIEvent42(0, 4242); });
  DrainQuit();
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "OnAppEvent(42,4242)"), 1);

  // The shutdown detaches the service, which drops the sink.
  app_->NotifyBeforeAppTerm();
  // The sink is never unregistered by name here; the shutdown alone has to remove it.
  EXPECT_EQ(ws_->SinkCount(), 0u);
}

TEST_F(WebServiceSinkTest, Event66CarriesTheWholeAddressOfTheRecord) {
  // The record lives on the stack of a 64-bit process: a value cut to 32 bits could not be
  // read back.
  EXPECT_EQ(Login(1133, false, 2, 0), (V{"66", "OnAppEvent(0,1133)"}));
  // The value was read through the pointer during the event, so it can only be 1133 if the whole
  // address came through.
  EXPECT_EQ(sink_.event66Result, 1133);
}

// A messenger that records the two results the sink hands it as they came.
class ResultMessenger final : public DirectoryMessenger {
 public:
  void WSResponse_SharedResult(const Jvt::CStringW& id, int32_t result,
                               const void* answer) override {
    // The answer is untyped, so the entry tells only whether there was one.
    calls.push_back("SharedResult(" + W(id) + "," + std::to_string(result) + "," +
                    (answer != nullptr ? "answer" : "null") + ")");
  }
  std::vector<std::string> calls;
};

// A metrics broker that records the service's answers.
class AnsweredMetrics final : public ns_orva_messager::MetricsCacheBroker {
 public:
  void AddFirstCount(int64_t) override {}
  void AddSecondCount(int64_t) override {}
  void WSResponse_SendIMMetrics(const Jvt::CStringW& id, int32_t result) override {
    // Joins the id and the result with a bar, so that one comparison covers both.
    calls.push_back(W(id) + "|" + std::to_string(result));
  }
  std::vector<std::string> calls;
};

// The send-IM-metrics request of the web-service module: its answer comes back on the UI loop
// through the registered result sink to the application object's metrics broker.
TEST_F(WebServiceSinkTest, MetricsAnswerOfTheModuleReachesTheBroker) {
  // Owned by the test, while the application object only borrows it. The pointer is cleared at the
  // end, before the broker is destroyed.
  auto metrics = std::make_unique<AnsweredMetrics>();
  app_->m_metricsCache = metrics.get();
  ASSERT_EQ(ws_->GetMain()->RegisterSink(ws_sink_), 1);
  CWebServiceMetricsSender sender(ws_.get());
  KV_webservice::IMetricsData* data = ws_->CreateMetricsData();
  KV_webservice::IMetricsItem* item = ws_->CreateMetricsItem();
  item->SetJid(L"room@chat.example");
  data->AppendItem(item);
  using outside::websvc::Script;
  const auto rule_of = [](Script::answer how, Script::when delivery, int code) {
    Script::rule r;
    r.how = how;
    r.delivery = delivery;
    r.code = code;
    return r;
  };
  // One request that is answered with 0 and one that fails with 500. In both cases the broker must
  // get the id that the sender was given and the result as text.
  const std::pair<Script::rule, std::string> rows[] = {
      {rule_of(Script::answer::sent, Script::when::next_pump, 0), "0"},
      {rule_of(Script::answer::fail, Script::when::next_pump, 500), "500"},
  };
  for (const auto& [rule, result] : rows) {
    ws_->script().On("SendIMMetrics", rule);
    Jvt::CStringW id;
    ASSERT_TRUE(sender.SendIMMetrics(data, &id));
    ASSERT_FALSE(id.IsEmpty());
    // The answer must not be there before the loop runs. The list may already hold the previous
    // row's answer, so the test looks at the last entry instead of requiring an empty list.
    EXPECT_TRUE(metrics->calls.empty() || metrics->calls.back() != W(id) + "|" + result);
    DrainQuit();
    ASSERT_FALSE(metrics->calls.empty());
    EXPECT_EQ(metrics->calls.back(), W(id) + "|" + result);
  }
  // A refused request has no id and no answer.
  ws_->script().On("SendIMMetrics", rule_of(Script::answer::refused, Script::when::nothing, 0));
  // Filled beforehand to show that a refused request empties the id; an old one left in place
  // could be taken for a request still under way.
  Jvt::CStringW id = L"stale";
  EXPECT_FALSE(sender.SendIMMetrics(data, &id));
  EXPECT_TRUE(id.IsEmpty());
  DrainQuit();
  // One answer from each of the two rows and none from the refused request.
  EXPECT_EQ(metrics->calls.size(), 2u);
  ws_->ReleaseMetricsData(data);
  ws_->GetMain()->UnregisterSink(ws_sink_);
  app_->m_metricsCache = nullptr;
}

// The messenger's contact search through the module and back through the sink's operation 53:
// the people the service found (a line without a JID skipped) become the search's results and
// the user interface is told the search key and the number matched; an answer to another search
// changes nothing.
TEST_F(WebServiceSinkTest, AContactSearchAnswerReachesTheMessengersSearchResults) {
  // The prefix tells the two search kinds apart: 25 for the first key and 26 for the second.
  struct SearchUI : ns_orva_messager::IOrvaMessengerUI {
    void UI_Slot025(const Jvt::CStringW& key, int32_t value) override {
      calls.push_back("25:" + W(key) + ":" + std::to_string(value));
    }
    void UI_Slot026(const Jvt::CStringW& key, int32_t value) override {
      calls.push_back("26:" + W(key) + ":" + std::to_string(value));
    }
    std::vector<std::string> calls;
  } ui;
  // The product's messenger (its search data among its members).
  struct SearchMessenger : ns_orva_messager::COrvaMessenger {
    // Built with the production factory, because the test reads the real search data member; a
    // recording member would not keep the people found.
    SearchMessenger() : COrvaMessenger(ns_orva_messager::ProductionMessengerMemberFactory()) {}
  } messenger;
  app_->messenger = &messenger;
  app_->m_KVWebService = ws_.get();
  messenger.SetupAfterAppInit(app_.get(), nullptr, nullptr, nullptr);
  messenger.SetMsgUI(&ui);
  ASSERT_EQ(ws_->GetMain()->RegisterSink(ws_sink_), 1);
  outside::websvc::Script::rule answer;
  answer.delivery = outside::websvc::Script::when::next_pump;
  // Becomes the total that the user interface is told. It is deliberately unlike the two usable
  // lines below, so a total computed from the list would be noticed.
  answer.code = 7;
  // Lines are separated by line breaks and fields by bars, with the JID first. The second line
  // starts with a bar, so its JID is empty and the person is skipped: three lines give two
  // results.
  answer.text = "ann@orva.test|ann@mail.test|Ann|Ash|https://p.test/ann.png|5550100|5550101|44|8001\n"
                "|no-jid@mail.test|Nobody\n"
                "bo@orva.test|bo@mail.test|Bo";
  ws_->script().On("SearchContacts", answer);
  ASSERT_TRUE(messenger.SearchBuddyByFirstKey(L"an"));
  EXPECT_EQ(WebArgs("SearchContacts"), (V{"an|"}));
  DrainQuit();
  EXPECT_EQ(ui.calls, (V{"25:an:7"}));
  auto* search = messenger.member_as<ns_orva_messager::COrvaMessengerSearchData>(
      ns_orva_messager::MessengerMember::SearchData);
  ASSERT_NE(search, nullptr);
  // Fatal, because the next lines read entries 0 and 1.
  ASSERT_EQ(search->GetBuddyCount(), 2);
  EXPECT_EQ(W(search->GetBuddyAt(0)->GetJid()), "ann@orva.test");
  EXPECT_EQ(W(search->GetBuddyAt(1)->GetJid()), "bo@orva.test");
  EXPECT_EQ(search->GetTotalCount(), 7);

  // A second search: the first one's late answer is not taken.
  ASSERT_TRUE(messenger.SearchBuddyBySecondKey(L"bo@mail.test"));
  // The second search is still waiting for its own answer. An answer with an unknown id must not
  // finish it or tell the user interface anything, so the call count stays at 1.
  ws_sink_->SinkMessengerResult(L"not-this-search", 1, {});
  EXPECT_EQ(ui.calls.size(), 1u);
  DrainQuit();
  EXPECT_EQ(ui.calls, (V{"25:an:7", "26:bo@mail.test:7"}));
  // Detaches the recorder before the two local objects go out of scope.
  messenger.SetMsgUI(nullptr);
}

// The messenger's add-by-e-mail request through the module and back through the sink: the JID
// the service found reaches the messenger with the request's id; an answer without a record
// names no JID.
TEST_F(WebServiceSinkTest, AddByEmailAnswerCarriesTheFoundJidToTheMessenger) {
  ResultMessenger messenger;
  app_->messenger = &messenger;
  app_->m_KVWebService = ws_.get();
  ASSERT_EQ(ws_->GetMain()->RegisterSink(ws_sink_), 1);
  outside::websvc::Script::rule answer;
  answer.delivery = outside::websvc::Script::when::next_pump;
  answer.text = "bee@orva.test";
  ws_->script().On("AddContactByEmail", answer);
  // Counts only what is logged from here on, which lets the checks use exact numbers.
  tqn::test::log_capture log;
  EXPECT_EQ(messenger.AddBuddyByEmail(L"b@mail.test"), 1);
  EXPECT_EQ(WebArgs("AddContactByEmail"), (V{"b@mail.test"}));
  DrainQuit();
  EXPECT_EQ(log.count("INFO", "[COrvaMessenger::WSResponse_AddBuddyByEmail], reqID:fw-"), 1u);
  EXPECT_EQ(log.count("INFO", ", buddyJID:bee@orva.test, result0"), 1u);
  // No warning means that the id in the answer was the one the messenger had remembered for its
  // request.
  EXPECT_EQ(log.count("WARNING", "invalid reqID"), 0u);
  // An answer with a foreign id and no record: it is logged with an empty JID, and the messenger
  // also warns that it does not know the request.
  ws_sink_->SinkAddBuddyByEmail(L"other", 3, nullptr);
  EXPECT_EQ(log.count("INFO", "[COrvaMessenger::WSResponse_AddBuddyByEmail], reqID:other, buddyJID:, result3"), 1u);
  EXPECT_EQ(log.count("WARNING", "[COrvaMessenger::WSResponse_AddBuddyByEmail], invalid reqID:other"), 1u);
  ws_->GetMain()->UnregisterSink(ws_sink_);
  app_->messenger = nullptr;
}

TEST_F(WebServiceSinkTest, ResultsForTheManagersReachThemUnchanged) {
  KVPTAppDoubleAnswersForTesting().detail.clear();
  ResultMessenger messenger;
  app_->messenger = &messenger;
  auto metrics = std::make_unique<AnsweredMetrics>();
  app_->m_metricsCache = metrics.get();
  // Only its address matters, as an answer that is not null. Nothing reads the value.
  const int answer = 0;

  ws_sink_->SinkNotificationRegister(L"reg-39", 391, L"data-39");
  ws_sink_->SinkFetchNOSCredential(L"cred-41", 411, L"secret-41");
  ws_sink_->OrvaPresence_OnReportEvent(L"alert-62", 621);
  // The first two numbers do not reach the calendar plug-in. The application object is called with
  // the action 9, the text and an empty window, as the list below shows.
  ws_sink_->SinkDoAppAction(1, 2, L"calendar-76");
  ws_sink_->SinkSendIMMetrics(L"metrics-78", 781);
  ws_sink_->SinkPostTextRequest(L"file-86", 861, 862);
  ws_sink_->SinkMessengerAndTelephoneResult(L"both-88", 881, &answer);

  // The credential comes before the request id in the manager's call although the sink receives it
  // last, so the entry reads secret-41 and then cred-41.
  EXPECT_EQ(Details("COrvaNotificationMgr::"),
            (V{"WSRet_NotificationRegister reg-39|391|data-39",
               "WSRet_FetchNOSCredential secret-41|cred-41|411"}));
  EXPECT_EQ(Count("COrvaRoomsEventLogsMgr::OnReportEventResult"), 1u);
  // One result goes to two places, the call service and the messenger, and both have to get the
  // same three values.
  EXPECT_EQ(Details("CSipCallServiceMgr::"), (V{"WSResponse_SharedResult both-88|881|answer"}));
  EXPECT_EQ(messenger.calls, (V{"SharedResult(both-88,881,answer)"}));
  EXPECT_EQ(metrics->calls, (V{"metrics-78|781"}));
  EXPECT_EQ(Count("PrivateStickerMgrImp::ReceiveEvent"), 1u);
  EXPECT_EQ(log_, (V{"SendActionToCalendarPlugin(9,calendar-76,)"}));

  // Managers that are absent are skipped.
  KVPTAppDoubleAnswersForTesting().detail.clear();
  app_->m_metricsCache = nullptr;
  // The managers are only set aside, and they are put back at the end so that the application
  // object is left as it was found.
  COrvaRoomsEventLogsMgr* alerts = app_->m_roomEventLogsMgr;
  COrvaNotificationMgr* notifications = app_->m_notificationMgr;
  app_->m_roomEventLogsMgr = nullptr;
  app_->m_notificationMgr = nullptr;
  KVPTAppDoubleAnswersForTesting().callServiceMgr = false;
  ws_sink_->SinkNotificationRegister(L"reg", 1, L"d");
  ws_sink_->SinkFetchNOSCredential(L"cred", 1, L"c");
  ws_sink_->OrvaPresence_OnReportEvent(L"alert", 1);
  ws_sink_->SinkSendIMMetrics(L"metrics", 1);
  ws_sink_->SinkMessengerAndTelephoneResult(L"both", 1, nullptr);
  EXPECT_TRUE(KVPTAppDoubleAnswersForTesting().detail.empty());
  // Clearing the details does not reset this count, so 1 is the call from the first half and
  // proves that none was added.
  EXPECT_EQ(Count("COrvaRoomsEventLogsMgr::OnReportEventResult"), 1u);
  // The missing call service must not keep the result from the messenger, which is still called,
  // now with a null answer.
  EXPECT_EQ(messenger.calls.back(), "SharedResult(both,1,null)");
  EXPECT_EQ(metrics->calls.size(), 1u);
  KVPTAppDoubleAnswersForTesting().callServiceMgr = true;
  app_->m_roomEventLogsMgr = alerts;
  app_->m_notificationMgr = notifications;
  app_->messenger = nullptr;
}

// Every slot that forwards to an operation of the application object, fed values of its own:
// the target receives them unchanged and in its own order (pointers and references as the very
// objects the service passed), and slots with a second target reach it after the first.
TEST_F(WebServiceSinkTest, ForwardsToTheApplicationObjectKeepEveryValue) {
  app_->forwardsRecorded = true;
  KVPTAppDoubleAnswersForTesting().detail.clear();
  const auto at = [](const void* p) { return SinkApp::At(p); };
  // Stand-ins for the service's records: only their addresses travel.
  const int accountBytes = 0;
  // The pointer is only passed on and compared. It does not lead to an account, so code that
  // followed it on this route would break the test.
  const auto* account = reinterpret_cast<const KV_webservice::ISignedInAccount*>(&accountBytes);
  KV_webservice::UserProfile profile;
  localshare_service::DirectShareEncryption key;
  KV_webservice::UserProfileOptionKeysResponse optionKeys;
  const int requestBytes = 0;
  const std::vector<Jvt::ABMatchEntry> matched = {{L"+100", L"a@x", L"Ann"}, {L"+200", L"b@x", L"Bo"}};

  // The slot number serves only as a label in failure messages; the call and its expected entries
  // do the checking.
  struct Row {
    int slot;
    std::function<int()> call;
    V expected;
  };
  // The arguments are derived from the slot number, such as reg-46, 461 and 462, so a value from
  // another slot or in the wrong position is easy to recognise. An empty expected list means that
  // the sink must forward nothing.
  const std::vector<Row> rows = {
      {36, [&] { return ws_sink_->SinkSendClientLogs(L"logs-36", 361); },
       {"SinkSendClientLogs(logs-36)"}},
      {38, [&] { return ws_sink_->SinkSendFeedback(L"feedback-38", 381); },
       {"SinkSendFeedback(feedback-38,381)"}},
      {46,
       [&] {
         return ws_sink_->SinkRegisterPhoneNumber(L"reg-46", 461, 462, L"+46", L"SE", L"tok-46",
                                                  L"jid-46");
       },
       {"WSResponseRegisterPhoneNumber(reg-46,461,462,+46,SE,tok-46,jid-46)"}},
      {48, [&] { return ws_sink_->SinkVerifyPhoneNumber(L"verify-48", 481, L"tok-48", L"jid-48"); },
       {"WSResponseVerifyPhoneNumber(verify-48,481,tok-48,jid-48)"}},
      {49, [&] { return ws_sink_->SinkMatchPhoneNumbers(L"match-49", 491, matched); },
       {"WSResponseMatchPhoneNumbers(match-49,491,+100/a@x/Ann;+200/b@x/Bo;)"}},
      {50, [&] { return ws_sink_->SinkRefreshToken(L"refresh-50", 501, L"tok-50"); },
       {"WSResponse_MM_RefreshToken(refresh-50,501,tok-50)"}},
      {51, [&] { return ws_sink_->SinkRevokeToken(L"revoke-51", 511); },
       {"WSResponse_MM_RevokeToken(revoke-51,511)"}},
      {57, [&] { return ws_sink_->SinkUploadPicture(account, L"upload-57", L"pic-57.png", 571); },
       {"WSResponseUploadPicture(" + at(account) + ",upload-57,pic-57.png,571)"}},
      {58, [&] { return ws_sink_->SinkUpdateProfile(account, L"update-58", 581); },
       {"WSResponseUpdateProfile(" + at(account) + ",update-58,581)"}},
      {59, [&] { return ws_sink_->SinkGetUserProfile(L"profile-59", &profile, 591); },
       {"WSResponseGetUserProfile(" + at(&profile) + ",591)", "OnProfileChanged"}},
      {61, [&] { return ws_sink_->SinkRoomAccountTexts(611, L"addr-61", L"tok-61"); },
       {"OnRoomAccountTexts(611,addr-61,tok-61)"}},
      {63,
       [&] {
         // The application object gets the code before the request id, the reverse of the order
         // received. The fourth text and the last number, string-63 and 632, are not passed on.
         return ws_sink_->OrvaPresence_OnGetSecurityCode(L"code-req-63", 631, L"code-63",
                                                         L"string-63", &key, 632);
       },
       {"OrvaPresence_OnGetSecurityCode(code-63,code-req-63,631," + at(&key) + ")"}},
      {63, [&] {
         // The target takes the key by reference and a null pointer cannot supply one, so the sink
         // has to stop before the call. The null key of the next slot and the null response
         // further down follow the same rule.
         return ws_sink_->OrvaPresence_OnGetSecurityCode(L"r", 1, L"c", L"s", nullptr, 0);
       }, {}},
      {64,
       [&] {
         return ws_sink_->OrvaPresence_OnGetRoomAddr(L"addr-req-64", 641, L"addr-64", L"acct-64",
                                                     L"name-64", &key);
       },
       {"OrvaPresence_OnGetRoomAddr(addr-req-64,641,addr-64,acct-64,name-64," + at(&key) + ")"}},
      {64, [&] {
         return ws_sink_->OrvaPresence_OnGetRoomAddr(L"r", 1, L"a", L"i", L"n", nullptr);
       }, {}},
      {72, [&] { return ws_sink_->OnQueryIPLocation(L"text-72", &requestBytes, 721, 722); },
       {"HandleProfileFieldUpdated(text-72," + at(&requestBytes) + ",721,722)"}},
      {74, [&] { return ws_sink_->SinkSendReport(L"report-74", 741); },
       {"OnSendReport(report-74,741)"}},
      {79, [&] { return ws_sink_->SinkQuerySSOVanityURL(L"vanity-79", 791, L"https://v79"); },
       {"OnQuerySSOVanityURL(vanity-79,791,https://v79)"}},
      {89, [&] { return ws_sink_->SinkServiceAccountAccessToken(L"tok-89", L"sa-89", 891, 892); },
       {"OnServiceAccountGetAccessToken(tok-89,sa-89,891,892)"}},
      {90, [&] { return ws_sink_->SinkQueryIPLocation(L"ip-90", 901, L"10.0.0.90", L"loc-90"); },
       {"OnQueryIPLocation(ip-90,901,10.0.0.90,loc-90)"}},
      {91, [&] { return ws_sink_->SinkGetUserProfileAsOptionKeys(L"keys-91", 911, &optionKeys); },
       {"WSResponseGetUserProfileAsOptionKeys(keys-91,911," + at(&optionKeys) + ")"}},
      {91, [&] { return ws_sink_->SinkGetUserProfileAsOptionKeys(L"keys", 1, nullptr); }, {}},
      {92, [&] { return ws_sink_->SinkNetworkStateChanged(921, L"net-92"); },
       {"OnNetworkSwitched(921,net-92)", "OnNetworkStateChanged(921)",
        "CSipCallServiceMgr::OnNetWorkStateChanged net-92|921"}},
      {93, [&] { return ws_sink_->SinkProxyDetectComplete(931); },
       {"OnProxyDetectCompleteAfterNetworkChanged(931)"}},
      {94, [&] { return ws_sink_->SinkQpnsURLRefreshed(L"https://q94", 941); },
       {"OnQpnsNotifyURLRefreshedByXmppRefreshToken(https://q94,941)"}},
      {95, [&] { return ws_sink_->SinkRefreshQAK(951, Jvt::CStringA("qak-95")); },
       {"User_OnRefreshQAKReturn(951,qak-95)"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("slot " + std::to_string(row.slot));
    log_.clear();
    // Both records are emptied for each row, or the entries of the previous row would appear in
    // this one.
    KVPTAppDoubleAnswersForTesting().detail.clear();
    EXPECT_EQ(row.call(), 0);
    V got = log_;
    // The call service's entries are kept in a separate list and come back without their prefix.
    // They are appended with it after the entries of log_, so a row always names them last.
    for (const auto& d : Details("CSipCallServiceMgr::")) got.push_back("CSipCallServiceMgr::" + d);
    EXPECT_EQ(got, row.expected);
  }
  // A failed room-account answer reaches the user interface but is not stored.
  EXPECT_NE(W(*app_->m_accountMgr->GetRoomAddress()), "addr-61");
  // Later calls in the fixture's end then reach the real operations again.
  app_->forwardsRecorded = false;
}

TEST_F(WebServiceSinkTest, WithoutApplicationObjectTheNewRoutesCallNothing) {
  // Saved and restored around non-fatal checks only, so the pointer is put back whatever fails.
  CKVPTApp* saved = g_app;
  g_app = nullptr;
  KVPTAppDoubleAnswersForTesting().detail.clear();
  CKVPTWebServiceSink sink;
  EXPECT_EQ(sink.SinkNotificationRegister(L"r", 1, L"d"), 0);
  EXPECT_EQ(sink.SinkFetchNOSCredential(L"r", 1, L"c"), 0);
  EXPECT_EQ(sink.SinkMessengerResult(L"r", 1, {}), 0);
  EXPECT_EQ(sink.OrvaPresence_OnReportEvent(L"r", 1), 0);
  EXPECT_EQ(sink.SinkDoAppAction(0, 0, L"t"), 0);
  EXPECT_EQ(sink.SinkSendIMMetrics(L"r", 1), 0);
  EXPECT_EQ(sink.SinkPostTextRequest(L"t", 1, 2), 0);
  EXPECT_EQ(sink.SinkMessengerAndTelephoneResult(L"r", 1, nullptr), 0);
  KV_webservice::LoginResult record;
  record.response = new KV_webservice::LoginResponse();
  // Parking needs an application object to hold the result. Without one it returns 0 and leaves
  // the response in the record, so the caller still has to delete it.
  EXPECT_EQ(CKVPTWebServiceSink::ParkLoginForConsent(&record), 0);
  EXPECT_NE(record.response, nullptr);  // stays with the record
  delete record.response;
  g_app = saved;
  EXPECT_TRUE(log_.empty());
  EXPECT_TRUE(KVPTAppDoubleAnswersForTesting().detail.empty());
}

// A sign-in result parked for the user's privacy consent: agreeing hands it to the sink's
// sign-in handling as if it had just arrived, once; refusing drops it; either way its response
// object is deleted exactly once.
TEST_F(WebServiceSinkTest, ConsentDeliversTheParkedSignInAgainOnce) {
  int deletions = 0;
  KV_webservice::LoginResult record;
  record.result = 0;
  record.response = new CountedResponse(&deletions);
  app_->loginType = 2;
  app_->m_reloginFlag = 0;
  // Parking moves the response out of the record into the application object. The record can then
  // go away while the user decides, and nothing is shown yet.
  ASSERT_EQ(CKVPTWebServiceSink::ParkLoginForConsent(&record), 1);
  EXPECT_EQ(record.response, nullptr);  // the parked result owns it now
  ASSERT_NE(app_->m_pendingLoginResponse.user, nullptr);
  EXPECT_TRUE(log_.empty());

  app_->OnUserAgreeGDPR();
  ASSERT_FALSE(log_.empty());
  // The result is delivered again from a record of the application object's own, so its address is
  // unknown here and only the start of the entry is compared.
  EXPECT_EQ(log_.front().rfind("OnAppEvent(66,", 0), 0u);
  // The same steps as for a success that was never parked, with the login type 2 and the state 0
  // set above.
  EXPECT_EQ(std::vector<std::string>(log_.begin() + 1, log_.end()),
            (V{"CopyCurrentUserInfo(account)", "NotifyWebLoginOK", "PrepareMeetingImageCaches",
               "OnAppEvent(7,0)", "OnAppEvent(12,0)", "QueryBandwidthLimitListFromWeb",
               "OnAppEvent(0,0)"}));
  EXPECT_EQ(sink_.event66Result, 0);
  EXPECT_EQ(app_->m_reloginFlag, 2);
  EXPECT_EQ(deletions, 1);
  EXPECT_EQ(app_->m_pendingLoginResponse.user, nullptr);

  // A second answer finds nothing.
  log_.clear();
  // The parked response was taken out by the first answer, so neither agreeing nor refusing again
  // may deliver it or delete it a second time.
  app_->OnUserAgreeGDPR();
  app_->OnUserDisagreeGDPR();
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(deletions, 1);
}

TEST_F(WebServiceSinkTest, RefusedOrReplacedParkedSignInsAreDroppedOnce) {
  int first = 0, second = 0;
  KV_webservice::LoginResult a, b;
  a.result = 0;
  a.response = new CountedResponse(&first);
  b.result = 0;
  b.response = new CountedResponse(&second);
  ASSERT_EQ(CKVPTWebServiceSink::ParkLoginForConsent(&a), 1);
  // There is room for one parked result. Parking the second deletes the first, whose counter goes
  // to 1, while the second stays alive until the user answers.
  ASSERT_EQ(CKVPTWebServiceSink::ParkLoginForConsent(&b), 1);
  EXPECT_EQ(first, 1);  // the unanswered one is dropped
  EXPECT_EQ(second, 0);
  app_->OnUserDisagreeGDPR();
  EXPECT_EQ(second, 1);
  // A single entry, which comes from the refusal. The replaced result went away without telling
  // the user interface.
  EXPECT_EQ(log_, (V{"OnLoginDiscarded()"}));

  // Parked while the user interface is gone: agreeing leaves the result unhandled and still
  // deletes its response once.
  int third = 0;
  KV_webservice::LoginResult c;
  c.result = 0;
  c.response = new CountedResponse(&third);
  ASSERT_EQ(CKVPTWebServiceSink::ParkLoginForConsent(&c), 1);
  // The sink ignores a result without a user interface and leaves its response alone, so in this
  // case the application object has to delete it after the delivery.
  app_->SetPTAppSink(nullptr);
  log_.clear();
  app_->OnUserAgreeGDPR();
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(third, 1);
  app_->SetPTAppSink(&sink_);

  // A result left parked at the application object's end is released with it.
  int fourth = 0;
  KV_webservice::LoginResult d;
  d.result = 0;
  d.response = new CountedResponse(&fourth);
  ASSERT_EQ(CKVPTWebServiceSink::ParkLoginForConsent(&d), 1);
  // Destroying the application object must release the parked response, and it also deletes the
  // result sink. The pointer to that sink is cleared next so that nothing can use it.
  app_.reset();  // deletes its result sink too
  ws_sink_ = nullptr;
  EXPECT_EQ(fourth, 1);
  // Gives the fixture a live object again, since its end would otherwise find app_ empty.
  app_ = std::make_unique<SinkApp>(&rf_);
}

// The report result reaches the real alert manager: a rejected report's alerts are put back for
// the next batch, an accepted one is only forgotten, a foreign id changes nothing.
TEST_F(WebServiceSinkTest, RejectedRoomAlertReportIsPutBack) {
  // A manager of the test's own, so that its batches can be set up and inspected directly.
  COrvaRoomsEventLogsMgr alerts;
  RoomAlert camera;
  camera.name = 4;
  camera.intValue = 7;
  camera.deviceId = L"cam-1";
  RoomAlert mic = camera;
  mic.name = 5;
  // Two reports are on their way, each with one alert: name 4 with the number 2, and name 5 with
  // the number 1.
  alerts.sentBatches[L"alert-1"] = {COrvaRoomsEventLogsMgr::Numbered{camera, 2}};
  alerts.sentBatches[L"alert-2"] = {COrvaRoomsEventLogsMgr::Numbered{mic, 1}};
  // No newer alert of either name was taken since.
  alerts.sequence[4] = 3;
  alerts.sequence[5] = 2;
  // The application object gets its own manager back however the test ends.
  struct Swap {
    CKVPTApp* app;
    COrvaRoomsEventLogsMgr* saved;
    // Runs also when a fatal check ends the test early. The guard is declared after the manager
    // and so destroyed before it, which means that the application object never points at a
    // manager that is gone.
    ~Swap() { app->m_roomEventLogsMgr = saved; }
  } swap{app_.get(), app_->m_roomEventLogsMgr};
  app_->m_roomEventLogsMgr = &alerts;
  // An unknown id leaves both sent reports in place and puts nothing back, even though the result
  // is not 0.
  EXPECT_EQ(ws_sink_->OrvaPresence_OnReportEvent(L"alert-9", 1), 0);
  EXPECT_EQ(alerts.sentBatches.size(), 2u);
  EXPECT_TRUE(alerts.batch.empty());
  // A result other than 0 moves the report's alert back to the waiting batch, filed under its name
  // 4. The alert keeps its value 7 and its old number 2.
  EXPECT_EQ(ws_sink_->OrvaPresence_OnReportEvent(L"alert-1", 621), 0);
  ASSERT_EQ(alerts.batch.size(), 1u);
  EXPECT_EQ(alerts.batch.at(4).alert.intValue, 7);
  EXPECT_EQ(alerts.batch.at(4).sequence, 2u);
  // Result 0 removes the report from the sent ones without putting it back, so the waiting batch
  // still holds only the alert of the rejected report.
  EXPECT_EQ(ws_sink_->OrvaPresence_OnReportEvent(L"alert-2", 0), 0);
  EXPECT_TRUE(alerts.sentBatches.empty());
  EXPECT_EQ(alerts.batch.size(), 1u);
}

}  // namespace
}  // namespace ptapp_test
