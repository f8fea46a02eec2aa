// Automatic busy presence on the test user's signed-in messenger over the real data model: the
// free/busy events and the telephone's call changes against the chat connection, the chosen
// mode, my presence and sub-state, the application's meeting source, call and busy answers;
// what the server received, what the user interface and the outside client's mirror were told.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kestrinptappmodule/3rdIntegration/PresenceFor3rdMgr.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/testing/ServiceLayerFixture.h"

namespace ns_orva_messager {
namespace busy_presence_test {
namespace {

using M = MessengerMember;

// The mirror's status before each event: no mapping answers it.
constexpr int32_t kUntold = 99;

class BusyPresenceTest : public testing::ServiceLayerFixture {
 protected:
  PresenceFor3rdMgr* Mirror() { return messenger().member_as<PresenceFor3rdMgr>(M::PresenceFor3rdMgr); }
  // The chosen mode, then my presence and sub-state as the server last had them; nothing sent
  // or told so far.
  void Prepare(bool connected, int32_t chosen, int32_t presence, int32_t subState) {
    me().client->connectionState = 1;
    messenger().SetMyPresence(chosen);
    me().client->connectionState = connected ? 1 : 0;
    data()->SetMyPresence({presence, subState});
    me().client->calls.clear();
    me().ui.myPresences.clear();
    ASSERT_NE(nullptr, Mirror());
    Mirror()->NotifyPresenceChange(kUntold);
  }
};

struct Row {
  const char* name;
  bool connected;
  int32_t chosen, presence, subState;  // before the event
  int32_t meetingSource, inCall, roomBusy;  // the application's answers
  bool call;  // through the telephone's call change, else a meeting event (source 2)
  int32_t busy;
  int32_t result;
  // What was applied (mode, sub-state), the record the server got and the mirror's status;
  // nothing when empty.
  std::optional<std::pair<int32_t, int32_t>> applied;
  const char* sent;
  int32_t mirror;
};

TEST_F(BusyPresenceTest, EachStateAndEventGivesThePresenceOfItsReasonOrNothing) {
  const std::vector<Row> rows = {
      {"busy while disconnected", false, 3, 3, 0, 2, 0, 0, false, 1, 0, {}, "", kUntold},
      {"free while disconnected", false, 3, 2, 1, 0, 0, 0, false, 0, 0, {}, "", kUntold},
      {"available turns busy, meeting", true, 3, 3, 0, 2, 0, 0, false, 1, 1, {{2, 1}}, "3/1/15", 3},
      {"away turns busy, calendar", true, 1, 1, 0, 1, 0, 0, false, 1, 1, {{2, 2}}, "3/2/15", 7},
      {"special meeting state", true, 3, 3, 0, 4, 0, 0, false, 1, 1, {{2, 4}}, "3/4/15", 7},
      {"busy for the same reason", true, 3, 2, 1, 2, 0, 0, false, 1, 1, {}, "", kUntold},
      {"busy for another reason", true, 3, 2, 1, 4, 0, 0, false, 1, 1, {{2, 4}}, "3/4/15", 7},
      {"do not disturb stays", true, 4, 4, 0, 2, 0, 0, false, 1, 1, {}, "", kUntold},
      {"offline stays", true, 0, 0, 0, 2, 0, 0, false, 1, 1, {}, "", kUntold},
      {"chosen mode out of range", true, 7, 3, 0, 2, 0, 0, false, 1, 1, {}, "", kUntold},
      {"chosen mode negative", true, -1, 3, 0, 2, 0, 0, false, 1, 1, {}, "", kUntold},
      {"a call", true, 3, 3, 0, 0, 1, 0, true, 1, 1, {{2, 3}}, "3/3/15", 3},
      {"source 4 wins over a call", true, 3, 3, 0, 4, 1, 0, true, 1, 1, {{2, 4}}, "3/4/15", 7},
      {"source 2 wins over a call", true, 3, 3, 0, 2, 1, 0, true, 1, 1, {{2, 1}}, "3/1/15", 3},
      {"a call wins over source 1", true, 3, 3, 0, 1, 1, 0, true, 1, 1, {{2, 3}}, "3/3/15", 3},
      {"free, chosen 0 gives available", true, 0, 2, 1, 0, 0, 0, false, 0, 1, {{3, 0}}, "0/0/15", 1},
      {"free, chosen away", true, 1, 2, 1, 0, 0, 0, false, 0, 1, {{1, 0}}, "2/0/15", 6},
      {"free, chosen do not disturb", true, 4, 2, 3, 0, 0, 0, true, 0, 1, {{4, 0}}, "4/0/15", 4},
      {"free while not busy", true, 3, 3, 0, 0, 0, 0, false, 0, 1, {}, "", kUntold},
      {"free, chosen mode out of range", true, 5, 2, 1, 0, 0, 0, false, 0, 1, {}, "", kUntold},
      {"call ends in a meeting", true, 3, 2, 3, 2, 0, 1, true, 0, 1, {{2, 1}}, "3/1/15", 3},
      {"call ends in a meeting, same reason", true, 3, 2, 1, 2, 0, 1, true, 0, 1, {}, "", kUntold},
      {"meeting ends during a call", true, 3, 2, 1, 0, 1, 0, false, 0, 1, {{2, 3}}, "3/3/15", 3},
      {"calendar still busy, out of range chosen", true, 9, 2, 3, 1, 0, 1, false, 0, 1, {{2, 2}}, "3/2/15", 7},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Prepare(r.connected, r.chosen, r.presence, r.subState);
    me().util.meetingSource = r.meetingSource;
    me().util.inPbxCall = r.inCall;
    me().util.roomBusy = r.roomBusy;
    const int32_t result = r.call ? messenger().NotifyPBXCallStatusChange(r.busy)
                                  : static_cast<::IOrvaFreeBusyListener&>(messenger()).OnFreeBusyEvent(2, r.busy);
    EXPECT_EQ(r.result, result);
    EXPECT_EQ(r.sent, me().client->LastArgs("Presence.SetMyPresence"));
    EXPECT_EQ(r.sent[0] == '\0' ? 0 : 1, me().client->Count("Presence.SetMyPresence"));
    EXPECT_EQ(r.mirror, Mirror()->GetCurrentStatus());
    if (r.applied) {
      EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{*r.applied}), me().ui.myPresences);
      EXPECT_EQ(*r.applied, data()->GetMyPresencePair());
    } else {
      EXPECT_TRUE(me().ui.myPresences.empty());
      EXPECT_EQ(std::make_pair(r.presence, r.subState), data()->GetMyPresencePair());
    }
    // The chosen mode is never changed by busy presence.
    EXPECT_EQ(r.chosen, messenger().GetChosenPresence());
  }
}

TEST_F(BusyPresenceTest, EventsAndCallChangesAreLoggedWithTheirValues) {
  Prepare(true, 3, 3, 0);
  me().util.inPbxCall = 1;
  EXPECT_EQ(1, messenger().NotifyPBXCallStatusChange(1));
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::NotifyPBXCallStatusChange] bInPbxCall:1, IsInPBXCall:1"));
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::OnFreeBusyEvent] Source:3 Busy:1"));
  EXPECT_EQ(1, static_cast<::IOrvaFreeBusyListener&>(messenger()).OnFreeBusyEvent(4, 1));
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::OnFreeBusyEvent] Source:4 Busy:1"));
}

TEST_F(BusyPresenceTest, WithoutAUserInterfaceTheChangeStillReachesTheServerAndTheMirror) {
  Prepare(true, 3, 3, 0);
  messenger().SetMsgUI(nullptr);
  me().util.meetingSource = 2;
  EXPECT_EQ(1, static_cast<::IOrvaFreeBusyListener&>(messenger()).OnFreeBusyEvent(2, 1));
  EXPECT_EQ("3/1/15", me().client->LastArgs("Presence.SetMyPresence"));
  EXPECT_EQ(3, Mirror()->GetCurrentStatus());
  EXPECT_TRUE(me().ui.myPresences.empty());
}

TEST_F(BusyPresenceTest, MyPresenceIsAnnouncedAgainOnlyToAUserInterface) {
  Prepare(true, 3, 2, 3);
  messenger().NotifyMyPresence();
  EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{2, 3}}), me().ui.myPresences);
  EXPECT_EQ(3, Mirror()->GetCurrentStatus());
  EXPECT_EQ(0, me().client->Count("Presence.SetMyPresence"));
  // Disconnected my presence reads 0 (offline), the sub-state stays.
  me().client->connectionState = 0;
  me().ui.myPresences.clear();
  messenger().NotifyMyPresence();
  EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{0, 3}}), me().ui.myPresences);
  EXPECT_EQ(5, Mirror()->GetCurrentStatus());
  // No user interface: nothing at all.
  Mirror()->NotifyPresenceChange(kUntold);
  messenger().SetMsgUI(nullptr);
  messenger().NotifyMyPresence();
  EXPECT_EQ(kUntold, Mirror()->GetCurrentStatus());
}

TEST_F(BusyPresenceTest, AFailedTokenRefreshRestartsTheConnectionBookkeepingOnce) {
  COrvaMMXmppWrapper* wrapper = me().wrapper();
  ASSERT_NE(nullptr, wrapper);
  const int64_t before = wrapper->tokenFailureCount();
  messenger().NotifyTokenRefreshFailed();
  EXPECT_EQ(before + 1, wrapper->tokenFailureCount());
  EXPECT_NE(0, wrapper->needRefreshToken());
  EXPECT_FALSE(wrapper->reconnectStamp().is_null());
  // A messenger without its data (no JID known) has nothing to restart.
  COrvaMessenger bare;
  bare.NotifyTokenRefreshFailed();
  EXPECT_EQ(0, static_cast<::IOrvaFreeBusyListener&>(bare).OnFreeBusyEvent(2, 1));
}

}  // namespace
}  // namespace busy_presence_test
}  // namespace ns_orva_messager
