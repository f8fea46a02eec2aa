// The feedback text and its answer, room alerts, this device's registration with the
// notification server (push-kit records refused, update or clear decided from the stored
// token), the voice-call token, the pending push values and the notification helper's answers.
// Tokens and credentials reach the log as lengths only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/testing/RecordingDouble.h"
#include "kestrinptappmodule/calendar/InvitationEvent.h"
#include "kestrinptappmodule/tests/ptapp_results_fixture.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "outside/jvt/services.h"
#include "tools/testing/log_capture.h"

namespace ptapp_test {
namespace {

KVPTAppDoubleAnswers& PushHooksA() { return KVPTAppDoubleAnswersForTesting(); }

using PushHooksTest = AppResultsTest<>;

TEST_F(PushHooksTest, FeedbackTextAndItsAnswer) {
  SaveActiveAccount(100, L"Room", L"room@example.test", L"123");
  EXPECT_EQ(app_->SendFeedback(L"abc", 0, 5), 0);  // no web-service module
  app_->m_KVWebService = ws_.get();
  tqn::test::log_capture cap;
  EXPECT_EQ(app_->SendFeedback(L"", 0, 5), 0);
  EXPECT_EQ(cap.count("WARNING", "[CKVPTApp::SendFeedback] feedback is empty"), 1u);
  EXPECT_EQ(app_->SendFeedback(L"abc", 0, 5), 1);
  const std::string version = W(Jvt::GetCurrentVersion());
  const std::vector<std::string> sent = WebArgs("SendFeedback");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], "abc\r\n[MeetingID:] [MyOrvaID:123][Version:" + version +
                         "] [IsLeaving:No]|0|5");
  const Jvt::CStringW first = app_->m_feedbackRequestId;
  PushHooksA().confActiveId = L"m-9";
  EXPECT_EQ(app_->SendFeedback(L"x", 1, 0), 1);
  EXPECT_EQ(WebArgs("SendFeedback").back(),
            "x\r\n[MeetingID:m-9] [MyOrvaID:123][Version:" + version + "] [IsLeaving:Yes]|0|0");
  // Only the last request's answer reaches the user interface.
  app_->SinkSendFeedback(first, 3);
  EXPECT_TRUE(sink_.calls.empty());
  app_->SinkSendFeedback(app_->m_feedbackRequestId, 3);
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnAppEvent(29,3)"});
  // With the account's option bit 24 set nothing goes out.
  SetAccountOptionWords(app_->m_accountMgr, uint64_t{1} << 24, 0);
  ASSERT_EQ(app_->MeetingOrAccountOptionBit24(), 1);
  EXPECT_EQ(app_->SendFeedback(L"abc", 0, 5), 0);
  EXPECT_EQ(WebArgs("SendFeedback").size(), 2u);
}

TEST_F(PushHooksTest, AlertsReachTheRoomEventLog) {
  app_->LogOrvaAlerts(7, 42, 3, L"t1");
  app_->LogOrvaStringAlert(8, L"v", 4, L"t2");
  AlertEventRecord a;
  a.value1 = 9;
  app_->BatchLogOrvaAlerts({a, a});
  EXPECT_EQ(Details("COrvaRoomsEventLogsMgr::LogOrvaAlerts "),
            (std::vector<std::string>{"7|1|42||3|t1", "8|2|-1|v|4|t2"}));
  EXPECT_EQ(Details("COrvaRoomsEventLogsMgr::BatchLogOrvaAlerts ").size(), 2u);
}

TEST_F(PushHooksTest, DeviceRegistrationTable) {
  const std::string set = "COrvaNotificationMgr::NOS_Mobile_SetDeviceToken";
  const std::string update = "COrvaNotificationMgr::NOS_Mobile_UpdateDeviceToken";
  const std::string clear = "COrvaNotificationMgr::NOS_Mobile_ClearDeviceToken";
  const std::string refresh = "COrvaMMXmppWrapper::RefreshPushRegistration";
  tqn::test::log_capture cap;
  for (int32_t type : {16, 128}) {
    NOSDeviceRecord r;
    r.deviceType = type;
    r.deviceId = L"d";
    r.deviceToken = L"t";
    EXPECT_EQ(app_->NOS_SetDeviceInfo(r), 0);
  }
  EXPECT_EQ(cap.count("INFO", "PUSHKIT service should not call this."), 2u);
  EXPECT_EQ(Count(refresh), 0u);
  EXPECT_TRUE(app_->m_nosDeviceInfo.deviceToken.IsEmpty());

  app_->NOS_RegisterDevice(L"tok-1", L"dev-1", L"");
  EXPECT_EQ(Count(set), 1u);
  app_->NOS_UpdateDevice(L"tok-2", L"dev-1", L"extra");  // a stored token: an update
  EXPECT_EQ(Count(update), 1u);
  EXPECT_EQ(W(app_->m_nosDeviceInfo.texts[0]), "extra");
  app_->NOS_RegisterDevice(L"tok-3", L"", L"");  // a token without a device id
  EXPECT_EQ(Count(clear), 1u);
  app_->NOS_ClearDevice();
  EXPECT_EQ(Count(clear), 2u);
  EXPECT_EQ(Count(set), 1u);
  EXPECT_EQ(Count(update), 1u);
  EXPECT_EQ(Count(refresh), 4u);  // every record that was taken
}

TEST_F(PushHooksTest, VoiceCallTokenOnlyOnTopOfADeviceTokenAndOnce) {
  EXPECT_EQ(app_->NOS_UpdateVoipToken(L"voip-secret-1"), 0);
  app_->NOS_RegisterDevice(L"tok-1", L"dev-1", L"");
  tqn::test::log_capture cap;
  EXPECT_EQ(app_->NOS_UpdateVoipToken(L"voip-secret-1"), 1);
  EXPECT_EQ(app_->m_nosDeviceInfo.deviceType, 16);
  EXPECT_EQ(W(app_->m_nosDeviceInfo.furtherToken), "voip-secret-1");
  EXPECT_EQ(app_->NOS_UpdateVoipToken(L"voip-secret-2"), 0);
  EXPECT_EQ(W(app_->m_nosDeviceInfo.furtherToken), "voip-secret-1");
  EXPECT_EQ(tqn::test::count_in_log("voip-secret"), 0);
  EXPECT_EQ(cap.count("INFO", "CKVPTApp::NOS_UpdateVoipToken(), PUSHKIT voiptoken:len:13"), 1u);
}

TEST_F(PushHooksTest, NosDeviceIdIsFilledOnceFromTheRoomDeviceId) {
  EXPECT_EQ(W(app_->GetNOSDeviceID(0)), "room-device");
  app_->m_nosDeviceInfo.deviceId = L"given";
  EXPECT_EQ(W(app_->GetNOSDeviceID(0)), "given");
}

TEST_F(PushHooksTest, PendingValues) {
  EXPECT_EQ(app_->RegisterPushDeviceValue(), 0);  // an ordinary device: nothing pending
  app_->m_nosDeviceInfo.deviceType = 16;
  EXPECT_EQ(app_->RegisterPushDeviceValue(), 1);
  ASSERT_EQ(app_->m_stringSet.size(), 1u);
  const Jvt::CStringW id = *app_->m_stringSet.begin();
  app_->OnPendingValueResult(L"other", 0);
  EXPECT_TRUE(sink_.calls.empty());
  app_->OnPendingValueResult(id, 0);
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnAppEvent(65,0)"});

  // A failure finishes the set: later ids are ignored until the next registration.
  sink_.calls.clear();
  app_->RegisterPushDeviceValue();
  app_->m_stringSet.insert(L"second");
  app_->OnPendingValueResult(id, 1);
  EXPECT_EQ(sink_.calls, std::vector<std::string>{"OnAppEvent(65,1)"});
  EXPECT_EQ(app_->m_reserved0, 1);
  app_->OnPendingValueResult(L"second", 0);
  EXPECT_EQ(sink_.calls.size(), 1u);
  app_->RegisterPushDeviceValue();
  EXPECT_EQ(app_->m_reserved0, 0);
}

TEST_F(PushHooksTest, HelperAnswersAndForwards) {
  const InvitationEventInfo record;
  app_->OnInvitationEventHandled(9, nullptr);
  app_->OnInvitationEventHandled(9, &record);
  app_->ForwardNotificationToUI(1, 2, 3, 4);
  EXPECT_EQ(sink_.calls, (std::vector<std::string>{"OnInvitationHandled(9,0,p)",
                                                   "OnNotificationForwarded(1,2,3,4)"}));
  Jvt::CStringW cred = L"kept";
  tqn::test::log_capture cap;
  EXPECT_EQ(app_->GetCredentialForNOS(&cred), 0);
  EXPECT_TRUE(cred.IsEmpty());
  Jvt::UserAccountRecord r;
  r.loginType = 100;
  r.email = L"n@example.test";
  r.nosCredential = L"nos-cred-secret";
  Jvt::GetOrvaAccountManager()->SaveAccount(r, 1);
  Jvt::GetOrvaAccountManager()->SetActiveAccount(100, L"n@example.test");
  EXPECT_EQ(app_->GetCredentialForNOS(&cred), 1);
  EXPECT_EQ(W(cred), "nos-cred-secret");
  EXPECT_EQ(tqn::test::count_in_log("nos-cred-secret"), 0);
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::GetCredentialForNOS] cred is:len:15"), 1u);

  uint64_t number = 77;
  Jvt::CStringW meetingId = L"none";
  EXPECT_EQ(app_->GetActiveMeetingNumberAndID(&number, &meetingId), 0);
  EXPECT_EQ(number, 77u);
  EXPECT_EQ(W(meetingId), "none");

  app_->OnMessageReceived(L"src", L"body", 2, L"Ann");
  app_->NOS_MessageNotificationReceived(1, L"b", L"s", L"n");
  EXPECT_EQ(Count("COrvaMMXmppWrapper::ReceivedMessageNotification"), 2u);
  EXPECT_EQ(app_->NOS_NotificationReceived(0, L"n"), 0);
  EXPECT_EQ(Count("COrvaNotificationMgr::NOS_Mobile_NotificationReceived"), 1u);
}

}  // namespace
}  // namespace ptapp_test
