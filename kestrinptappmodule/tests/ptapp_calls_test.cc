// Video calls and meeting state: the call type's meeting option, invitations through the social
// roster, the result codes of a failed start, the join with a meeting item, and the state the
// user interface reads from the conference-instance manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppEndpoints.h"
#include "kestrinptappmodule/RecordingDouble.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "kestrinptappmodule/xmpp/XmppManagers.h"
#include "tools/testing/log_capture.h"

namespace ptapp_test {
namespace {

KVPTAppDoubleAnswers& A() { return KVPTAppDoubleAnswersForTesting(); }

TEST_F(PTAppTest, CallTypeGivesTheMeetingOptionAndPassesUnchanged) {
  TestApp app(&factory_);
  A().roster.push_back({L"ann@x.test", L"Ann", L"https://p.test/ann.png"});
  A().confStartOk = 1;
  const struct {
    int type;
    uint64_t option;
  } cases[] = {{0, 3}, {1, 7}, {2, 11}, {3, 6}, {4, 10}, {5, 4106}, {6, 2}, {9, 6}};
  for (const auto& c : cases) {
    A().confRequests.clear();
    EXPECT_EQ(app.InviteToVideoCall(Jvt::CStringW(L"ann@x.test"), Jvt::CStringW(L"topic"), c.type),
              0);
    ASSERT_EQ(A().confRequests.size(), 1u) << c.type;
    EXPECT_EQ(A().confRequests[0],
              "start option=" + std::to_string(c.option) + " number=0 type=" +
                  std::to_string(c.type) +
                  " extra=0 caption=topic invitee=Ann|ann@x.test|https://p.test/ann.png|")
        << c.type;
  }
}

TEST_F(PTAppTest, InviteWithAnUnknownOrEmptyJidStartsNothing) {
  TestApp app(&factory_);
  A().confStartOk = 1;
  EXPECT_EQ(app.InviteToVideoCall(Jvt::CStringW(), Jvt::CStringW(L"t"), 1), 1);
  EXPECT_EQ(app.InviteToVideoCall(Jvt::CStringW(L"nobody@x.test"), Jvt::CStringW(L"t"), 1), 1);
  EXPECT_EQ(app.InviteToVideoCall(static_cast<ITQNBuddyItem*>(nullptr), Jvt::CStringW(L"t"), 1),
            1);
  EXPECT_TRUE(A().confRequests.empty());
  EXPECT_EQ(app.CallBuddyByJID(Jvt::CStringW(), 1), 1);
  EXPECT_EQ(app.CallBuddyByJID(Jvt::CStringW(L"nobody@x.test"), 1), 1);
  A().roster.push_back({L"ann@x.test", L"Ann", L""});
  EXPECT_EQ(app.CallBuddyByJID(Jvt::CStringW(L"ann@x.test"), 1), 10);
  EXPECT_EQ(app.CallBuddy(nullptr, 0), 10);
  EXPECT_EQ(app.HangupScreenShare(nullptr, nullptr), 10);
  EXPECT_TRUE(A().confRequests.empty());
}

// A failed start frees the record (ASan sees a leak or a double free) and answers its tail.
TEST_F(PTAppTest, FailedStartAnswersItsTail) {
  TestApp app(&factory_);
  A().roster.push_back({L"ann@x.test", L"Ann", L""});
  const struct {
    int forceUpdate;
    int32_t reason;
    int expected;
  } cases[] = {{1, 4, 8}, {1, 0, 8}, {0, 4, 14}, {0, 5, 7}, {0, 0, 7}};
  for (const auto& c : cases) {
    app.m_webNotifyClientNeedForceUpdate = c.forceUpdate;
    A().confFailReason = c.reason;
    EXPECT_EQ(app.InviteToVideoCall(Jvt::CStringW(L"ann@x.test"), Jvt::CStringW(), 1), c.expected)
        << c.forceUpdate << "," << c.reason;
  }
  EXPECT_EQ(A().confRequests.size(), 5u);
  EXPECT_EQ(CKVPTApp::JoinFailedResult(4), 14);
  EXPECT_EQ(CKVPTApp::JoinFailedResult(5), 2);
  EXPECT_EQ(CKVPTApp::JoinFailedResult(0), 2);
}

TEST_F(PTAppTest, CallStatusMergesTheTwoJoinStates) {
  TestApp app(&factory_);
  const struct {
    int a, b, status;
  } cases[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 1}, {1, 2, 2}, {2, 0, 2}, {3, 0, 1}};
  for (const auto& c : cases) {
    A().confJoinStates[0] = c.a;
    A().confJoinStates[1] = c.b;
    EXPECT_EQ(app.GetCallStatus(), c.status) << c.a << "," << c.b;
  }
}

TEST_F(PTAppTest, StateOperationsForwardToTheConferenceManager) {
  TestApp app(&factory_);
  Jvt::CStringW id(L"left over");
  EXPECT_EQ(app.GetActiveMeetingID(&id), 1);
  EXPECT_TRUE(id.IsEmpty());
  EXPECT_EQ(app.StopGroupVideoCall(Jvt::CStringW(L"m"), Jvt::CStringW(L"r")), 6);
  A().confStopOk = 1;
  EXPECT_EQ(app.StopGroupVideoCall(Jvt::CStringW(L"m"), Jvt::CStringW(L"r")), 0);
  factory_.log.clear();
  tqn::test::log_capture cap;
  app.CleanUpConferences();
  EXPECT_EQ(factory_.log, std::vector<std::string>{"CTQNConfInstanceMgr::CleanUp"});
  EXPECT_EQ(cap.count("INFO", "[CKVPTApp::PresentToRoom] action:10 code length:0 values:0,0,0,1"),
            1u);
}

TEST_F(PTAppTest, JoinWithMeetingItemReadsTheItemAndReportsTheFailReason) {
  TestApp app(&factory_);
  KV_webservice::IMeetingItem* item = ws_->GetMeeting()->CreateMeetingItem(nullptr, 0);
  ASSERT_NE(item, nullptr);
  item->SetMeetingID(L"mid-1");
  item->SetMeetingNumber(123456789);
  VideoCallJoinParam join(3, 1, 0);
  int32_t reason = -1;
  A().confFailReason = 4;
  EXPECT_EQ(app.JoinWithMeetingItem(item, &app, join, &reason), 0);
  EXPECT_EQ(reason, 4);
  A().confJoinOk = 1;
  EXPECT_EQ(app.JoinWithMeetingItem(item, &app, join, &reason), 1);
  ASSERT_EQ(A().confRequests.size(), 2u);
  EXPECT_EQ(A().confRequests[1], "join reason=3 phone=1 auto=0 id=mid-1 number=123456789");
  // The item is left as it was.
  EXPECT_EQ(item->GetMeetingID(), Jvt::CStringW(L"mid-1"));
  EXPECT_EQ(item->GetMeetingNumber(), 123456789);
  EXPECT_EQ(app.JoinWithMeetingItem(nullptr, &app, join, &reason), 0);
  ws_->GetMeeting()->ReleaseMeetingItem(item);
}

}  // namespace
}  // namespace ptapp_test

namespace ptapp_test {
namespace {

TEST_F(PTAppTest, BuildMeetingJoinURLIsTheWebDomainWithTheNumber) {
  TestApp app(&factory_);
  EXPECT_TRUE(app.BuildMeetingJoinURL(0).IsEmpty());
  // Without the module: the white-label web site of the endpoints.
  const std::string expected =
      W(ReadKVPTAppEndpoints().whiteLabelWebAddress) + "/j/18446744073709551615";
  EXPECT_EQ(W(app.BuildMeetingJoinURL(UINT64_MAX)), expected);
  app.m_KVWebService = ws_.get();
  const std::string domain = W(ws_->GetMain()->GetWebDomain(0));
  EXPECT_EQ(W(app.BuildMeetingJoinURL(1234567890)), domain + "/j/1234567890");
  app.m_KVWebService = nullptr;
}

}  // namespace
}  // namespace ptapp_test
