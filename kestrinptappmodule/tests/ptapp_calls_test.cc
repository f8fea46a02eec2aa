// Video calls and meeting state: the call type's meeting option, invitations through the social
// roster, the result codes of a failed start, the join with a meeting item, and the state the
// user interface reads from the conference-instance manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/confinstance/ConfItemHandOver.h"
#include "kestrinptappmodule/PTApp/KVPTAppEndpoints.h"
#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/testing/RecordingDouble.h"
#include "kestrinptappmodule/tests/ptapp_test_support.h"
#include "kestrinptappmodule/xmpp/XmppManagers.h"
#include "tools/testing/log_capture.h"

namespace ptapp_test {
namespace {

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
  // The clean-up ends a share to a room through present to room (action 10), which needs the
  // local-share service.
  EXPECT_EQ(cap.count("ERROR", "[CKVPTApp::PresentToRoom] Please init share-service at first."),
            1u);
}

// The join reads the item, reports the manager's reason and hands the item over: the double
// takes it as the manager does (kept on success, released on a failure but 5), and an item
// the manager leaves with the caller (5) is released by the application object. ASan sees a
// second release or a leak.
TEST_F(PTAppTest, JoinWithMeetingItemReadsTheItemAndHandsItOver) {
  TestApp app(&factory_);
  app.m_KVWebService = ws_.get();
  auto newItem = [this] {
    KV_webservice::IMeetingItem* item = ws_->GetMeeting()->CreateMeetingItem(nullptr, 0);
    item->SetMeetingID(L"mid-1");
    item->SetMeetingNumber(123456789);
    return item;
  };
  VideoCallJoinParam join(3, 1, 0);
  int32_t reason = -1;
  A().confFailReason = 4;
  EXPECT_EQ(app.JoinWithMeetingItem(newItem(), &app, join, &reason), 0);
  EXPECT_EQ(reason, 4);
  A().confFailReason = kConfJoinItemKept;
  EXPECT_EQ(app.JoinWithMeetingItem(newItem(), &app, join, &reason), 0);
  EXPECT_EQ(reason, kConfJoinItemKept);
  A().confJoinOk = 1;
  EXPECT_EQ(app.JoinWithMeetingItem(newItem(), &app, join, &reason), 1);
  ASSERT_EQ(A().confRequests.size(), 3u);
  EXPECT_EQ(A().confRequests[2], "join reason=3 phone=1 auto=0 id=mid-1 number=123456789");
  EXPECT_EQ(app.JoinWithMeetingItem(nullptr, &app, join, &reason), 0);
  app.m_KVWebService = nullptr;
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


// An instant meeting needs neither a number nor the module: it is launched without an item.
TEST_F(PTAppTest, InstantStartLaunchesWithoutAnItemEvenWithoutTheModule) {
  TestApp app(&factory_);
  A().confJoinOk = 1;
  int32_t reason = -1;
  EXPECT_EQ(app.StartMeetingWithParams(&reason, SpecialJoinParam()), 1);
  EXPECT_EQ(reason, 0);
  ASSERT_EQ(A().confRequests.size(), 1u);
  EXPECT_EQ(A().confRequests[0], "join reason=4 phone=0 auto=0 item=null");
  // A failed launch gives the manager's reason, never 5.
  A().confJoinOk = 0;
  A().confFailReason = 4;
  EXPECT_EQ(app.StartMeetingWithParams(&reason, SpecialJoinParam()), 0);
  EXPECT_EQ(reason, 4);
  // A number without the module cannot make an item.
  SpecialJoinParam numbered;
  numbered.meetingNumber = 42;
  EXPECT_EQ(app.StartMeetingWithParams(&reason, numbered), 0);
  EXPECT_EQ(reason, 5);
  SpecialJoinParam vanity;
  vanity.vanityUrl = L"room.example.invalid";
  EXPECT_EQ(app.StartMeetingWithParams(&reason, vanity), 0);
  EXPECT_EQ(reason, 5);
  EXPECT_EQ(A().confRequests.size(), 2u);
}

// The item carries the number, the option (6 for 0), the password and the second option from
// the two flags; the launch record carries the vanity address and the texts behind the int.
TEST_F(PTAppTest, StartWithParamsFillsTheItemAndTheLaunchRecord) {
  TestApp app(&factory_);
  app.m_KVWebService = ws_.get();
  A().confJoinOk = 1;
  A().confJoinDetail = 1;
  const struct {
    uint64_t option;
    int32_t videoOff, audio;
    const wchar_t* password;
    std::string expected;
  } cases[] = {
      {0, 0, 0, L"", "option=6 option2=0 password="},
      {0, 1, 0, L"pw", "option=6 option2=8 password=pw"},
      {0, 0, 1, L"", "option=6 option2=16 password="},
      {3, 1, 1, L"", "option=3 option2=24 password="},
  };
  for (const auto& c : cases) {
    A().confRequests.clear();
    SpecialJoinParam p;
    p.userName = L"Room 4";
    p.meetingNumber = 9876543210;
    p.password = c.password;
    p.videoOff = c.videoOff;
    p.audio = c.audio;
    p.vanityUrl = L"v.example.invalid";
    p.value = 7;
    p.text4 = L"four";
    p.requestId = L"req-1";
    p.meetingOption = c.option;
    int32_t reason = -1;
    EXPECT_EQ(app.StartMeetingWithParams(&reason, p), 1);
    EXPECT_EQ(reason, 0);
    ASSERT_EQ(A().confRequests.size(), 1u);
    EXPECT_EQ(A().confRequests[0],
              "join reason=4 phone=0 auto=0 id= number=9876543210 " + c.expected +
                  " texts=v.example.invalid|7|four|req-1 room=|0|0");
  }
  // The short form goes through the same start.
  A().confRequests.clear();
  int32_t reason = -1;
  EXPECT_EQ(app.StartMeetingWithArgs(&reason, Jvt::CStringW(L"n"), 55, Jvt::CStringW(L"p"), 1, 0),
            1);
  ASSERT_EQ(A().confRequests.size(), 1u);
  EXPECT_EQ(A().confRequests[0],
            "join reason=4 phone=0 auto=0 id= number=55 option=6 option2=8 password=p "
            "texts=|0|| room=|0|0");
  app.m_KVWebService = nullptr;
}

TEST_F(PTAppTest, StartWithRoomSettingsCopiesTheHolderAndSetsNoNumber) {
  TestApp app(&factory_);
  A().confJoinOk = 1;
  A().confJoinDetail = 1;
  SpecialJoinParam p;
  p.meetingNumber = 77;
  p.password = L"secret";
  p.audio = 1;
  RoomSettingsHolder holder;
  holder.text = "settings";
  holder.settings.texts[0].Set(Jvt::CStringW(L"first"));
  holder.value1 = 3;
  holder.value2 = 4;
  int32_t reason = -1;
  // Without the module nothing happens and the reason stays.
  EXPECT_EQ(app.StartMeetingWithRoomSettings(&reason, p, holder), 0);
  EXPECT_EQ(reason, -1);
  EXPECT_TRUE(A().confRequests.empty());
  app.m_KVWebService = ws_.get();
  EXPECT_EQ(app.StartMeetingWithRoomSettings(&reason, p, holder), 1);
  ASSERT_EQ(A().confRequests.size(), 1u);
  EXPECT_EQ(A().confRequests[0],
            "join reason=4 phone=0 auto=0 id= number=0 option=6 option2=16 password= "
            "texts=|0|| room=settings|3|4");
  app.m_KVWebService = nullptr;
}

TEST_F(PTAppTest, PrepareConfSettingByMode) {
  TestApp app(&factory_);
  const struct {
    int32_t mode;
    std::vector<std::string> calls;
    std::vector<std::string> requests;
  } cases[] = {
      {0,
       {"CTQNConfInstanceMgr::OnAccountInfoUpdated", "CTQNConfInstanceMgr::SendPrepareSettingMessage"},
       {"prepare audio active=1 tab=2"}},
      {1, {"CTQNConfInstanceMgr::SendPrepareSettingMessage"}, {"prepare audio active=0 tab=2"}},
      {2, {}, {}},
  };
  for (const auto& c : cases) {
    factory_.log.clear();
    A().confRequests.clear();
    EXPECT_EQ(app.PrepareConfSetting(Jvt::CStringW(L"audio"), 2, c.mode), 0);
    EXPECT_EQ(factory_.log, c.calls) << c.mode;
    EXPECT_EQ(A().confRequests, c.requests) << c.mode;
  }
}

TEST_F(PTAppTest, MessagesToTheMeetingProcessForwardTheirValues) {
  TestApp app(&factory_);
  app.SendInviteWinStatus(0x1234, 5, 6, -7);
  app.LeaveDeadlockConfInstance(4321);
  EXPECT_EQ(A().confRequests,
            (std::vector<std::string>{"invitewin 4660 5 6 -7", "leavedeadlock 4321"}));
}

}  // namespace
}  // namespace ptapp_test
