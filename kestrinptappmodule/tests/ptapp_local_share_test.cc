// Nearby-room sharing and present to room: the joins, checks and refreshes the local-share
// service asks of the application object, the web service's answers about a room (room
// detection first), the direct share's state, present to room with the shared-sound choice,
// and the room detection's requests and events. No room secret, AES key or IV reaches the log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/testing/RecordingDouble.h"
#include "kestrinptappmodule/localshare/LocalShareManagers.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/jvt/policy.h"
#include "outside/websvc/app_requests.h"
#include "tools/testing/env.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"

namespace ptapp_test {
namespace {

// Replaces two hooks of the app with recorders: share-status changes go to shares and URL actions
// to urlActions, so a test can compare the exact sequence.
class ShareApp : public TestApp {
 public:
  using TestApp::TestApp;
  void OnAppShareStatusChanged(int kind) override { shares.push_back(kind); }
  int RunParsedUrlAction(const KV_webservice::PTJoinParam& record, int* signedIn, int* launch,
                         int* start) override {
    // The three flags are written as digits after the conference number, so "555 000" means that
    // all of them came in as 0.
    urlActions.push_back(W(record.confNo) + " " + std::to_string(*signedIn) +
                         std::to_string(*launch) + std::to_string(*start));
    return 1;
  }
  std::vector<int> shares;
  std::vector<std::string> urlActions;
};

// Returns the arguments of the matching recorded calls, in call order and without the prefix.
// Callers end the prefix with a space, so a method whose name merely begins the same way doesn't
// match.
std::vector<std::string> ShareDetailsOf(const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& d : A().detail) {
    if (d.rfind(prefix, 0) == 0) out.push_back(d.substr(prefix.size()));
  }
  return out;
}

// The same idea for the scripted web service, but the operation name must match in full.
std::vector<std::string> ServiceCalls(outside::websvc::WebService* ws, const std::string& op) {
  std::vector<std::string> out;
  for (const auto& c : ws->script().Calls()) {
    if (c.op == op) out.push_back(c.args);
  }
  return out;
}

class LocalShareTest : public PTAppTest {
 protected:
  void SetUp() override {
    PTAppTest::SetUp();
    // Setting 19 holds the present-to-room sound choice and is stored outside the app. It is
    // emptied before and after each test, since an empty text counts as no choice and a leftover
    // would change the default.
    Jvt::UpdateUserSettingAsText(19, L"", 0);
  }
  void TearDown() override {
    Jvt::UpdateUserSettingAsText(19, L"", 0);
    PTAppTest::TearDown();
  }
  // The service as start-up makes it.
  static void StartService(CKVPTApp* app) {
    app->m_localShareService = app->m_localShareFactory->InitService(app, app);
    // A fatal assertion leaves just this helper, not the test that called it, and it needs a
    // function that returns void.
    ASSERT_NE(app->m_localShareService, nullptr);
  }
};

// ---- joins and checks ----

TEST_F(LocalShareTest, JoinsWithAPairingCodeOrANumber) {
  ShareApp app(&factory_);
  A().confJoinOk = 1;
  A().confJoinDetail = 1;
  localshare_service::PairingCodeInfo code{L"ABC123", L"XYZ789", L"room-s3cret"};
  int32_t reason = -1;
  // Without the web service or a code nothing is asked.
  EXPECT_EQ(app.LSS_JoinMeetingWithParingCode(code, nullptr, &reason), 0);
  app.m_KVWebService = ws_.get();
  EXPECT_EQ(app.LSS_JoinMeetingWithParingCode({L"", L"p", L"s"}, nullptr, &reason), 0);
  EXPECT_EQ(app.LSS_JoinMeetingWithMeetingNumber(0, nullptr, &reason), 0);
  EXPECT_TRUE(A().confRequests.empty());
  tqn::test::log_capture cap;
  // The encryption flag shows up in option2: 1 gives 129, that is 128 on top of the usual 1, while
  // 0 and a null pointer both give 1.
  int32_t encrypted = 1;
  int32_t plain = 0;
  EXPECT_EQ(app.LSS_JoinMeetingWithParingCode(code, &encrypted, &reason), 1);
  EXPECT_EQ(app.LSS_JoinMeetingWithParingCode(code, &plain, &reason), 1);
  EXPECT_EQ(app.LSS_JoinMeetingWithParingCode(code, nullptr, &reason), 1);
  EXPECT_EQ(app.LSS_JoinMeetingWithMeetingNumber(98765, &encrypted, &reason), 1);
  // 33554438 is 33554432 (bit 25) plus 6. The join by number further down has the plain 6, so the
  // high bit marks a join by pairing code.
  const std::string pairing = " option=33554438 option2=";
  ASSERT_EQ(A().confRequests.size(), 4u);
  EXPECT_NE(A().confRequests[0].find("join reason=4 phone=0 auto=0 id= number=0" + pairing +
                                     "129 password= texts=ABC123|"),
            std::string::npos)
      << A().confRequests[0];
  // The space after the 1 matters: without it the text would also match option2=129.
  EXPECT_NE(A().confRequests[1].find(pairing + "1 "), std::string::npos) << A().confRequests[1];
  EXPECT_NE(A().confRequests[2].find(pairing + "1 "), std::string::npos) << A().confRequests[2];
  EXPECT_NE(A().confRequests[3].find("join reason=4 phone=0 auto=0 id= number=98765 option=6 "
                                     "option2=129 password= texts=|"),
            std::string::npos)
      << A().confRequests[3];
  // The room secret appears by its length only.
  EXPECT_EQ(cap.count("INFO", "Code:ABC123 PrevCode:XYZ789 RoomSecret size:11 ret:1"), 3u);
  EXPECT_EQ(tqn::test::memory_log().find("room-s3cret"), std::string::npos);
  // A refused join answers 0 with the conference manager's reason.
  A().confJoinOk = 0;
  A().confFailReason = 3;
  EXPECT_EQ(app.LSS_JoinMeetingWithParingCode(code, nullptr, &reason), 0);
  EXPECT_EQ(reason, 3);
  // Reset so that the second 3 must come from the join by number and not from the call before.
  reason = -1;
  EXPECT_EQ(app.LSS_JoinMeetingWithMeetingNumber(5, nullptr, &reason), 0);
  EXPECT_EQ(reason, 3);
  app.m_KVWebService = nullptr;
}

TEST_F(LocalShareTest, VerifyingAMeetingNumber) {
  ShareApp app(&factory_);
  Jvt::CStringW id(L"old");
  EXPECT_EQ(app.LSS_VerifyMeetingNumber(987, &id), 0);  // no web service
  app.m_KVWebService = ws_.get();
  // Number 0 is turned down before the service is asked, as the empty call list shows.
  EXPECT_EQ(app.LSS_VerifyMeetingNumber(0, &id), 0);
  EXPECT_TRUE(ServiceCalls(ws_.get(), "VerifyMeetingNumber").empty());
  outside::websvc::Script::rule sent;
  sent.number = 1;
  ws_->script().On("VerifyMeetingNumber", sent);
  // The largest 64-bit value shows that the number stays unsigned all the way; read as signed it
  // would be sent as -1.
  EXPECT_EQ(app.LSS_VerifyMeetingNumber(18446744073709551615ull, &id), 1);
  EXPECT_EQ(ServiceCalls(ws_.get(), "VerifyMeetingNumber"),
            std::vector<std::string>{"|18446744073709551615"});
  EXPECT_FALSE(id.IsEmpty());
  // The answer goes to the service, which decides; without it the answer is 0.
  EXPECT_EQ(app.OnVerifyMeetingInfo(id, 0, &sent), 0);
  StartService(&app);
  A().localShareVerifyResult = 1;
  tqn::test::log_capture cap;
  // The return value is the service's own verdict. A null meeting is accepted and logged as NO.
  EXPECT_EQ(app.OnVerifyMeetingInfo(Jvt::CStringW(L"req-5"), 3001, nullptr), 1);
  EXPECT_EQ(ShareDetailsOf("CLocalShareService::OnVerifyMeetingInfo "),
            std::vector<std::string>{"req-5|3001"});
  EXPECT_EQ(cap.count("INFO", "Req:req-5 result:3001 Has Meeting:NO"), 1u);
  app.m_KVWebService = nullptr;
}

// ---- the direct share's state ----

TEST_F(LocalShareTest, ShareStatusChangesOnlyWhenTheCombinedStateChanges) {
  ShareApp app(&factory_);
  // Only state 3 counts as sharing. The first 0 changes nothing, 3 reports 1, 0 reports 2, 3
  // reports 1, the repeated 3 is silent, 1 reports 2 and the last 0 is silent: 1, 2, 1, 2.
  for (int32_t state : {0, 3, 0, 3, 3, 1, 0}) app.LSS_ChangeMeetingState(state);
  EXPECT_EQ(app.shares, (std::vector<int>{1, 2, 1, 2}));
  // The conference manager gets every state, repeats included; just the share-status report is
  // filtered.
  EXPECT_EQ(ShareDetailsOf("CTQNConfInstanceMgr::OnExternalConfStateUpdated "),
            (std::vector<std::string>{"0", "3", "0", "3", "3", "1", "0"}));
  // While the meeting itself shares, the direct share changes nothing.
  app.shares.clear();
  // The combined state is already "sharing" through the meeting, so a direct share that starts and
  // ends inside it makes no difference.
  A().confSharing = 1;
  for (int32_t state : {0, 3, 0}) app.LSS_ChangeMeetingState(state);
  EXPECT_TRUE(app.shares.empty());
  EXPECT_EQ(app.direct_sharing_state_, 0);
}

// ---- the sharing-code refresh: the request is freed exactly once whatever happens ----

TEST_F(LocalShareTest, RefreshRequestRefusedAcceptedOrCancelled) {
  ShareApp app(&factory_);
  Jvt::CStringW id;
  EXPECT_EQ(app.LSS_NotifyQR2RefreshSharingCode(Jvt::CStringW(L"C0DE"), &id), 0);  // no module
  app.m_KVWebService = ws_.get();
  StartService(&app);
  const int type = KV_webservice::NotifyQR2RefreshSharingCodeRequest::kType;
  // The scripted answers below are chosen by this type number, so it is pinned first.
  ASSERT_EQ(type, 102);
  // Refused: deleted here (a leak would show under the sanitizer) and logged.
  outside::websvc::Script::rule refused;
  refused.how = outside::websvc::Script::answer::refused;
  ws_->script().OnRequestType(type, refused);
  {
    tqn::test::log_capture cap;
    EXPECT_EQ(app.LSS_NotifyQR2RefreshSharingCode(Jvt::CStringW(L"C0DE"), &id), 0);
    EXPECT_EQ(cap.count("WARNING", "[CKVPTApp::LSS_NotifyQR2RefreshSharingCode] Failed to emit request"), 1u);
  }
  // Accepted: the completion hands the id and result to the service once.
  outside::websvc::Script::rule answered;
  // The completion waits for the message loop instead of running inside the call, so the caller
  // has its id before the answer comes. That is why nothing is recorded until the loop is pumped.
  answered.delivery = outside::websvc::Script::when::next_pump;
  answered.code = 0;
  ws_->script().OnRequestType(type, answered);
  ASSERT_EQ(app.LSS_NotifyQR2RefreshSharingCode(Jvt::CStringW(L"C0DE"), &id), 1);
  ASSERT_FALSE(id.IsEmpty());
  EXPECT_TRUE(ShareDetailsOf("CLocalShareService::OnNotifyQR2RefreshSharingCode ").empty());
  // More turns than the one delivery needs, so a second completion would show as an extra entry.
  for (int i = 0; i < 3; ++i) loop_->RunOnce(0);
  EXPECT_EQ(ShareDetailsOf("CLocalShareService::OnNotifyQR2RefreshSharingCode "),
            std::vector<std::string>{W(id) + "|0"});
  // Cancelled: the runner frees it and the completion never runs.
  outside::websvc::Script::rule never;
  never.how = outside::websvc::Script::answer::never;
  ws_->script().OnRequestType(type, never);
  // Removes the entry of the accepted request; otherwise the check for no completion would fail on
  // it.
  A().detail.clear();
  ASSERT_EQ(app.LSS_NotifyQR2RefreshSharingCode(Jvt::CStringW(L"C0DE"), &id), 1);
  // The request is still pending, as its rule never answers; it is taken back by id before the
  // loop runs again.
  ws_->TakeRequest(id, 1);
  for (int i = 0; i < 3; ++i) loop_->RunOnce(0);
  EXPECT_TRUE(ShareDetailsOf("CLocalShareService::OnNotifyQR2RefreshSharingCode ").empty());
  // A null request must be tolerated; there is nothing to compare, the call just has to return.
  app.OnNotifyQR2RefreshSharingCode(nullptr);
  app.m_KVWebService = nullptr;
}

// ---- the account, the user interface, the meeting ----

TEST_F(LocalShareTest, UserTextIsTheAccountIdNeverTheRoomToken) {
  ShareApp app(&factory_);
  Jvt::UserAccountRecord r;
  r.loginType = 100;
  r.email = L"room@example.test";
  r.userId = L"_magic_uid_";
  r.accountId = L"acct-42";
  Jvt::GetOrvaAccountManager()->SaveAccount(r, 1);
  Jvt::GetOrvaAccountManager()->SetActiveAccount(100, L"room@example.test");
  // The account gets a room token as well, and the assertion below proves it is there, so the test
  // would notice if the token were returned as the text.
  AmendAccountProfile(app.m_accountMgr, [](KV_webservice::ProfileAmendment* a) {
    a->roomToken.Set(L"room-token-secret");
  });
  ASSERT_EQ(W(*app.m_accountMgr->GetRoomToken()), "room-token-secret");
  Jvt::CStringW text(L"left over");
  app.LSS_GetUserText(&text);
  EXPECT_EQ(W(text), "acct-42");
  // No account was saved under this type and address. The text must then be emptied, not left at
  // "acct-42".
  Jvt::GetOrvaAccountManager()->SetActiveAccount(102, L"");
  app.LSS_GetUserText(&text);
  EXPECT_TRUE(text.IsEmpty());
}

TEST_F(LocalShareTest, SmallHooks) {
  ShareApp app(&factory_);
  EXPECT_EQ(app.GetMediaAPI(), app.m_mediaAPI);
  EXPECT_NE(app.GetMediaAPI(), nullptr);
  // The cast turns the app pointer into its logger base, so that both sides of the comparison have
  // the same type.
  EXPECT_EQ(app.LSS_GetMonitorLogger(), static_cast<IPTMonitorLogger*>(&app));
  app.LSS_NotifyUI(7);  // no sink: nothing
  RecordingSink sink;
  app.SetPTAppSink(&sink);
  app.LSS_NotifyUI(7);
  EXPECT_EQ(sink.calls, std::vector<std::string>{"OnLocalShareEvent(7)"});
  // Clears what the construction recorded, so the next check can demand exactly one call.
  factory_.log.clear();
  app.LSS_StopShareMeeting();
  EXPECT_EQ(factory_.log, std::vector<std::string>{"CTQNConfInstanceMgr::StopGroupVideoCall"});
  KV_webservice::PTJoinParam action;
  action.confNo = L"555";
  EXPECT_EQ(app.LSS_HandleUrlAction(action), 1);
  EXPECT_EQ(app.urlActions, std::vector<std::string>{"555 000"});
  // The sink is declared after the app and so is destroyed first; detaching it keeps the app from
  // holding a dangling pointer.
  app.SetPTAppSink(nullptr);
}

// ---- the web service's answers about a room ----

TEST_F(LocalShareTest, RoomAddressGoesToTheDetectionFirstAndKeysStayOutOfTheLog) {
  ShareApp app(&factory_);
  Jvt::CStringW id;
  EXPECT_EQ(app.RunWebRequest(Jvt::CStringW(L"PAIR1"), &id), 0);  // no module
  app.m_KVWebService = ws_.get();
  // Success means that the query was sent and an id handed out; the address itself arrives later
  // through OrvaPresence_OnGetRoomAddr. A refused query answers 0.
  EXPECT_EQ(app.RunWebRequest(Jvt::CStringW(L"PAIR1"), &id), 1);
  EXPECT_FALSE(id.IsEmpty());
  EXPECT_EQ(ServiceCalls(ws_.get(), "QueryRoomAddress"), std::vector<std::string>{"PAIR1"});
  outside::websvc::Script::rule refused;
  refused.how = outside::websvc::Script::answer::refused;
  ws_->script().On("QueryRoomAddress", refused);
  EXPECT_EQ(app.RunWebRequest(Jvt::CStringW(L"PAIR1"), &id), 0);

  StartService(&app);
  localshare_service::DirectShareEncryption enc{1, "AESKEY-0123456789", "AESIV-987654"};
  tqn::test::log_capture cap;
  // When the detection claims the answer, the local-share service must not hear of it.
  A().detectClaimsRoomAddr = 1;
  app.OrvaPresence_OnGetRoomAddr(Jvt::CStringW(L"r1"), 0, Jvt::CStringW(L"10.0.0.7:8888"),
                                 Jvt::CStringW(L"acct-42"), Jvt::CStringW(L"Board"), enc);
  EXPECT_EQ(ShareDetailsOf("CDetectRoomHelper::OnQueryRoomAddr "),
            std::vector<std::string>{"r1|0|10.0.0.7:8888|acct-42|Board|1|AESKEY-0123456789|AESIV-987654"});
  EXPECT_TRUE(ShareDetailsOf("CLocalShareService::OnQueryRoomAddr ").empty());
  // Unclaimed, the same answer goes on to the service with the key and IV intact; hiding them
  // applies to the log alone.
  A().detectClaimsRoomAddr = 0;
  app.OrvaPresence_OnGetRoomAddr(Jvt::CStringW(L"r2"), 0, Jvt::CStringW(L"10.0.0.7:8888"),
                                 Jvt::CStringW(L"acct-42"), Jvt::CStringW(L"Board"), enc);
  EXPECT_EQ(ShareDetailsOf("CLocalShareService::OnQueryRoomAddr "),
            std::vector<std::string>{"r2|0|10.0.0.7:8888|acct-42|Board|1|AESKEY-0123456789|AESIV-987654"});
  // Both answers are logged, whoever takes them, and the line tells just whether encryption is on.
  EXPECT_EQ(cap.count("INFO", "RoomName:Board enabled ds encrypt:1"), 2u);
  app.OrvaPresence_OnGetSecurityCode(Jvt::CStringW(L"4711"), Jvt::CStringW(L"r3"), 0, enc);
  EXPECT_EQ(cap.count("INFO", "securityCode:4711 directShareAesKey:****** directShareAesIV:******"),
            1u);
  // Searches the whole log text, so a key in a line that the counts above don't look at would be
  // found too.
  const std::string log = tqn::test::memory_log();
  EXPECT_EQ(log.find("AESKEY-0123456789"), std::string::npos);
  EXPECT_EQ(log.find("AESIV-987654"), std::string::npos);
  app.m_KVWebService = nullptr;
}

// ---- present to room ----

TEST_F(LocalShareTest, PresentToRoomWithoutTheService) {
  ShareApp app(&factory_);
  EXPECT_EQ(app.GetLocalShareService(), nullptr);
  tqn::test::log_capture cap;
  localshare_service::PresentToRoomRecord record;
  record.action = 1;
  EXPECT_EQ(app.PresentToRoom(record), 0);
  EXPECT_EQ(app.GetPresentToRoomStatus(), 0);
  // Filled beforehand to show that the failing call empties the output instead of leaving old text
  // in it.
  Jvt::CStringW name(L"left over");
  EXPECT_EQ(app.GetDirectSharingRoomName(&name), 0);
  EXPECT_TRUE(name.IsEmpty());
  for (const char* op : {"PresentToRoom", "GetPresentToRoomStatus", "GetDirectSharingRoomName"}) {
    EXPECT_GE(cap.count("ERROR", std::string("[CKVPTApp::") + op +
                                     "] Please init share-service at first."),
              1u)
        << op;
  }
  // The sound choice is only stored.
  int32_t forced = -1;
  // Reading and storing the sound choice works without the service. forced starts at -1, so the 0
  // must have been written by the call, and a null pointer is accepted further down.
  EXPECT_EQ(app.IsPresentToRoomAudioOn(&forced), 1);  // nothing stored: on
  EXPECT_EQ(forced, 0);
  EXPECT_EQ(app.SetPresentToRoomAudioOn(0), 1);
  EXPECT_EQ(app.IsPresentToRoomAudioOn(&forced), 0);
  EXPECT_EQ(app.SetPresentToRoomAudioOn(1), 1);
  EXPECT_EQ(app.IsPresentToRoomAudioOn(nullptr), 1);
}

TEST_F(LocalShareTest, PresentToRoomThroughTheService) {
  ShareApp app(&factory_);
  StartService(&app);
  EXPECT_EQ(app.GetLocalShareService(), app.m_localShareService);
  localshare_service::PresentToRoomRecord record;
  record.action = 2;
  record.pairingCode = L"PAIR1";
  record.meetingNumber = 123456789012ull;
  // An arbitrary value, to show that the service's result is handed back unchanged.
  A().localSharePresentResult = 9;
  EXPECT_EQ(app.PresentToRoom(record), 9);
  EXPECT_EQ(ShareDetailsOf("CLocalShareService::PresentToRoom "),
            std::vector<std::string>{"2|PAIR1|123456789012|0|0|0"});
  // 12 stands for a share that isn't running yet; 16, used further down, is the status at which a
  // sound change is also sent to the service.
  A().localShareStatus = 12;
  A().localShareRoomName = L"Board";
  EXPECT_EQ(app.GetPresentToRoomStatus(), 12);
  Jvt::CStringW name;
  EXPECT_EQ(app.GetDirectSharingRoomName(&name), 1);
  EXPECT_EQ(W(name), "Board");
  // Not yet sharing: the choice is stored, the sound is not switched.
  EXPECT_EQ(app.SetPresentToRoomAudioOn(0), 1);
  EXPECT_TRUE(ShareDetailsOf("CLocalShareService::TurnOnOffShareAudio ").empty());
  EXPECT_EQ(app.IsPresentToRoomAudioOn(nullptr), 0);
  // Sharing: switched now; a refused switch keeps the choice.
  A().localShareStatus = 16;
  A().localShareAudioResult = 5;
  // The service is asked first and the choice stored after it agrees: result 5 makes this answer 0
  // and leaves the stored value at off.
  EXPECT_EQ(app.SetPresentToRoomAudioOn(1), 0);
  EXPECT_EQ(app.IsPresentToRoomAudioOn(nullptr), 0);
  A().localShareAudioResult = 0;
  EXPECT_EQ(app.SetPresentToRoomAudioOn(1), 1);
  EXPECT_EQ(app.IsPresentToRoomAudioOn(nullptr), 1);
  // Two entries, the refused and the accepted switch to on; the earlier switch to off was just
  // stored and isn't among them.
  EXPECT_EQ(ShareDetailsOf("CLocalShareService::TurnOnOffShareAudio "),
            (std::vector<std::string>{"1", "1"}));
  // The clean-up of the conferences ends the share to the room.
  A().detail.clear();
  // Ending the share is itself a present-to-room request, with action 10, no pairing code, number
  // 0 and the last field set to 1.
  app.CleanUpConferences();
  EXPECT_EQ(ShareDetailsOf("CLocalShareService::PresentToRoom "),
            std::vector<std::string>{"10||0|0|0|1"});
}

TEST_F(LocalShareTest, AForcedSoundPolicyIsNeverOverwritten) {
  ShareApp app(&factory_);
  const std::string path = tqn::test::tmp_path("present_policy.json");
  ASSERT_TRUE(tqn::test::write_file(path, "{\"19\": false}"));
  {
    // The pin holds for this block. The provider reads the file when refreshed, so Refresh must
    // follow the pin.
    tqn::test::env_pin pin("PLAT_JVT_POLICY_FILE", path.c_str());
    ASSERT_TRUE(qpref::GetPolicyProvider()->Refresh());
    int32_t forced = 0;
    EXPECT_EQ(app.IsPresentToRoomAudioOn(&forced), 0);
    EXPECT_EQ(forced, 1);
    // Answers 1 although the policy forces the sound off. The lines below show that nothing was
    // stored and the forced value still holds.
    EXPECT_EQ(app.SetPresentToRoomAudioOn(1), 1);
    Jvt::CStringW stored;
    EXPECT_FALSE(Jvt::QueryUserPolicySetting(19, &stored) && !stored.IsEmpty()) << W(stored);
    EXPECT_EQ(app.IsPresentToRoomAudioOn(&forced), 0);
  }
  // The pin is gone but the provider keeps the policy until it is refreshed. The sound is then on
  // by default, which also confirms that the forced "off" wasn't saved as the user's choice.
  ASSERT_TRUE(qpref::GetPolicyProvider()->Refresh());
  EXPECT_EQ(app.IsPresentToRoomAudioOn(nullptr), 1);
}

// ---- room detection ----

TEST_F(LocalShareTest, RoomDetectionRequestsAndEvents) {
  ShareApp app(&factory_);
  // Both detection calls hand back the helper's answer, and they need neither the web service nor
  // the local-share service, as this test attaches none.
  A().detectAnswer = 4;
  EXPECT_EQ(app.DetectOrvaRoom(2, Jvt::CStringW(L"CODE9")), 4);
  EXPECT_EQ(app.StopDetectingOrvaRoom(Jvt::CStringW(L"det-1")), 4);
  EXPECT_EQ(ShareDetailsOf("CDetectRoomHelper::DetectOrvaRoom "), std::vector<std::string>{"2|CODE9"});
  EXPECT_EQ(ShareDetailsOf("CDetectRoomHelper::StopDetectingOrvaRoom "),
            std::vector<std::string>{"det-1"});
  detect_qr::IDetectRoomObserver* observer = &app;
  // Without a sink the event answers 0; with one, the sink's own answer is returned, 6 below.
  EXPECT_EQ(observer->OnDetectRoomEvent(1, 2, 3), 0);  // no sink
  RecordingSink sink;
  sink.answer = 6;
  app.SetPTAppSink(&sink);
  EXPECT_EQ(observer->OnDetectRoomEvent(1, 2, 3), 6);
  EXPECT_EQ(sink.calls, std::vector<std::string>{"OnDetectRoomEvent(1,2,3)"});
  app.SetPTAppSink(nullptr);
}

}  // namespace
}  // namespace ptapp_test
