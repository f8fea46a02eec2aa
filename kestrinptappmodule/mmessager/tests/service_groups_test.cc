// The contact and request helpers and the group member synchronisation, on the test user's
// signed-in messenger over its own database file.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMAtEventContainer.h"
#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMMUCMgr.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMSearchData.h"
#include "kestrinptappmodule/mmessager/MMSubscribeRequest.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "kestrinptappmodule/mmessager/testing/MUCDoubles.h"
#include "kestrinptappmodule/mmessager/testing/ServiceLayerFixture.h"
#include "kestrinptappmodule/syncgroupmember/SyncGroupMember.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/policy.h"
#include "outside/jvt/testing.h"
#include "platform/text/text.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;
using Jvt::CStringW;

std::string GroupsText(const CStringW& w) { return plat::text::wide_to_utf8(std::wstring(w.view())); }

class ServiceGroupsTest : public testing::ServiceLayerFixture {
 protected:
  CStringW Domain() { return messenger().member_as<COrvaMMXmppWrapper>(M::XmppWrapper)->GetXmppDomain(); }
  COrvaGroup* Group(const CStringW& id, const CStringW& name, const CStringW& version, uint32_t option) {
    return dynamic_cast<COrvaGroup*>(data()->AddOrUpdateGroup(me().jid, id, name, version, option, 0));
  }
  // A known buddy's one-to-one session (null when either cannot be made).
  COrvaChatSession* PeerSession(const CStringW& jid) {
    BuddyInfo_s buddy;
    buddy.jid = jid;
    if (data()->AddOrUpdateBuddy(buddy, 0, 0, 0) == nullptr) return nullptr;
    int32_t created = 0;
    return dynamic_cast<COrvaChatSession*>(data()->GetOrCreateSession(created, jid));
  }
};

// The helpers over the data model: the group form of a short session id first; the request
// counts over kinds and states; -1 deletes nothing; an unchanged account value is not written;
// the pair is read from the database once; only a robot message's body changes.
TEST_F(ServiceGroupsTest, HelpersAnswerOverTheDataModel) {
  messenger().xmppLogin = tqn_xmpp::XmppLoginInfo(L"chat.core.invalid", 5222, me().jid, L"token", 0);
  ASSERT_EQ(0, me().wrapper()->DoSignOn());
  const CStringW domain = Domain();
  ASSERT_FALSE(domain.IsEmpty());
  ASSERT_NE(nullptr, Group(CStringW(L"both@conference.") + domain, L"Both", L"1", 0x10));
  for (const CStringW& jid : {CStringW(L"both@") + domain, CStringW(L"plain@") + domain}) {
    BuddyInfo_s buddy;
    buddy.jid = jid;
    ASSERT_NE(nullptr, data()->AddOrUpdateBuddy(buddy, 0, 0, 0));
  }
  int32_t created = 0;
  for (const CStringW& id : {CStringW(L"both@conference.") + domain, CStringW(L"both@") + domain, CStringW(L"plain@") + domain}) {
    ASSERT_NE(nullptr, data()->GetOrCreateSession(created, id)) << GroupsText(id);
  }
  struct FindCase {
    const wchar_t* key;
    bool found;
    CStringW session;
  } finds[] = {{L"both", true, CStringW(L"both@conference.") + domain},
               {L"plain", true, CStringW(L"plain@") + domain},
               {L"none", false, CStringW()},
               {L"", false, CStringW()}};
  for (const FindCase& c : finds) {
    CStringW out;
    EXPECT_EQ(c.found, static_cast<IReadStateSink&>(messenger()).FindRealSessionID(c.key, out)) << GroupsText(c.key);
    EXPECT_EQ(c.session, out) << GroupsText(c.key);
  }

  data()->BindMsgDB(Recorder().db());
  // (kind, status): new ones are incoming open requests and answered outgoing ones, unread.
  struct Req {
    const wchar_t* jid;
    int32_t kind, status;
  } reqs[] = {{L"r0@x", 0, 0}, {L"r1@x", 0, 1}, {L"r2@x", 1, 1}, {L"r3@x", 2, 1}, {L"r4@x", 1, 0}, {L"r5@x", 0, 0}};
  for (const Req& r : reqs) {
    int32_t unchanged = 0;
    ASSERT_NE(nullptr, data()->AddOrUpdateSubscribeRequest(unchanged, r.jid, r.kind, CStringW(), Jvt::Time::Now(), r.status, 0));
  }
  EXPECT_EQ(6, messenger().GetSubscribeRequestCount());
  EXPECT_EQ(4, messenger().GetNewSubscribeRequestCount());
  EXPECT_EQ(2, messenger().GetSubscribeRequestCountByStatus(0));
  EXPECT_EQ(1, messenger().GetSubscribeRequestCountByStatus(1));
  EXPECT_EQ(1, messenger().HasSubscribeRequestFrom(L"r2@x"));
  EXPECT_EQ(0, messenger().HasSubscribeRequestFrom(L"nobody@x"));
  EXPECT_EQ(nullptr, messenger().GetSubscribeRequestAt(6));
  EXPECT_EQ(nullptr, messenger().GetSubscribeRequestAt(-1));
  ASSERT_NE(nullptr, messenger().GetSubscribeRequestAt(0));

  Recorder().Reset();
  EXPECT_EQ(0, messenger().DeleteSubscribeRequest(-1));
  EXPECT_TRUE(Recorder().CallsOf("DeleteSubscribeRequest").empty());
  EXPECT_EQ(6, messenger().GetSubscribeRequestCount());
  IOrvaSubscribeRequest* first = messenger().GetSubscribeRequestAt(0);
  const CStringW firstJid = first->GetJid();
  EXPECT_EQ(1, messenger().DeleteSubscribeRequest(first->GetRequestId()));
  EXPECT_EQ(5, messenger().GetSubscribeRequestCount());
  EXPECT_EQ(0, messenger().HasSubscribeRequestFrom(firstJid));
  std::vector<orva_data::SubscribeReqDBRecord_s> rows;
  ASSERT_TRUE(Db()->QueryAllSubscribeRequests(&rows));
  EXPECT_EQ(5u, rows.size());

  EXPECT_NE(0, messenger().MarkAllSubscribeRequestsRead());
  EXPECT_EQ(0, messenger().GetNewSubscribeRequestCount());

  const int32_t value = messenger().GetMyAccountValue();
  Recorder().Reset();
  EXPECT_EQ(1, messenger().SetMyAccountValue(value));
  EXPECT_TRUE(Recorder().CallsOf("SetAccountValue").empty());
  EXPECT_EQ(1, messenger().SetMyAccountValue(value + 5));
  EXPECT_EQ(1u, Recorder().CallsOf("SetAccountValue").size());
  EXPECT_EQ(value + 5, messenger().GetMyAccountValue());

  ASSERT_TRUE(Db()->SetAccountValuePair(11, 22));
  int32_t a = 0, b = 0;
  EXPECT_EQ(1, messenger().GetMyAccountValuePair(a, b));
  EXPECT_EQ(1, messenger().GetMyAccountValuePair(a, b));
  EXPECT_EQ(11, a);
  EXPECT_EQ(22, b);
  EXPECT_EQ(1u, Recorder().CallsOf("GetAccountValuePair").size());
  int32_t second = 44;
  EXPECT_EQ(1, messenger().SetMyAccountValuePair(33, second));
  EXPECT_EQ(1, messenger().GetMyAccountValuePair(a, b));
  EXPECT_EQ(33, a);
  EXPECT_EQ(44, b);
  Recorder().FailCall("SetAccountValuePair");
  EXPECT_EQ(0, messenger().SetMyAccountValuePair(55, second));
  EXPECT_EQ(1, messenger().GetMyAccountValuePair(a, b));
  EXPECT_EQ(33, a);
  Recorder().Reset();
  data()->BindMsgDB(Db());
}

// A robot message's body is rewritten and stored; a message of another type keeps its body; the
// new body reaches the log only as its length.
TEST_F(ServiceGroupsTest, RobotMessageBodyChangesOnlyForRobotMessages) {
  const CStringW peer = L"robot@core.invalid";
  ASSERT_NE(nullptr, PeerSession(peer));
  struct Case {
    const wchar_t* id;
    int32_t type;
    int32_t answer;
    const wchar_t* bodyAfter;
  } cases[] = {{L"robot-1", 14, 1, L"fresh secret body"}, {L"text-1", 1, 0, L"old body"}};
  for (const Case& c : cases) {
    auto* m = dynamic_cast<COrvaMessage*>(static_cast<IOrvaMMXmppSink&>(messenger()).MakeMessage(peer, 1));
    ASSERT_NE(nullptr, m);
    m->m_messageId = c.id;
    m->m_senderJid = peer;
    m->m_receiverJid = me().jid;
    m->m_type = c.type;
    m->m_body = L"old body";
    int32_t changed = 0;
    ASSERT_TRUE(data()->AddMessage(m, changed, 1));
    EXPECT_EQ(c.answer, messenger().UpdateRobotMessageBody(peer, c.id, L"fresh secret body")) << GroupsText(c.id);
    orva_data::MessageDBRecordEx_s row;
    ASSERT_TRUE(Db()->QueryMessageByGuid(c.id, &row)) << GroupsText(c.id);
    EXPECT_EQ(CStringW(c.bodyAfter), row.body) << GroupsText(c.id);
  }
  EXPECT_EQ(0, messenger().UpdateRobotMessageBody(peer, L"missing", L"x"));
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::UpdateRobotMessageBody] msgID not found, sessionID:" + GroupsText(peer)));
  EXPECT_EQ(1u, log_.count("INFO", "MessageType is not MessageType_CommonAppTemplate, MessageType:1"));
  EXPECT_EQ(0u, log_.count("INFO", "fresh secret body"));
}

// The friend helpers: names from a display name of three words, only for a nameless buddy; a
// friend added and removed tells the UI with the Friends group.
TEST_F(ServiceGroupsTest, FriendHelpersFillNamesAndTellTheUI) {
  BuddyInfo_s info;
  info.jid = L"named@core.invalid";
  IOrvaBuddy* nameless = data()->AddOrUpdateBuddy(info, 0, 0, 0);
  ASSERT_NE(nullptr, nameless);
  messenger().FillBuddyNamesFromDisplayName(L"Ann Marie Smith", nameless);
  IOrvaBuddy* filled = data()->GetBuddyByJID(info.jid, 0);
  EXPECT_EQ(CStringW(L"Ann"), filled->GetFirstName());
  EXPECT_EQ(CStringW(L"Marie Smith"), filled->GetLastName());
  EXPECT_EQ(1, me().ui.count("UI_Slot006"));
  messenger().FillBuddyNamesFromDisplayName(L"Other Name", filled);
  EXPECT_EQ(CStringW(L"Ann"), data()->GetBuddyByJID(info.jid, 0)->GetFirstName());
  EXPECT_EQ(1, me().ui.count("UI_Slot006"));

  messenger().AddFriendBuddy(L"friend@core.invalid", L"Fred", L"fred@mail.invalid");
  CMessengerBuddyGroup* friends = data()->GetFriendsBuddyGroup();
  ASSERT_NE(nullptr, friends);
  EXPECT_TRUE(friends->ContainsBuddy(L"friend@core.invalid"));
  ASSERT_EQ(1u, me().ui.buddiesAddedToGroups.size());
  EXPECT_EQ(CStringW(L"friend@core.invalid"), me().ui.buddiesAddedToGroups[0].first);
  EXPECT_EQ(friends->GetId(), me().ui.buddiesAddedToGroups[0].second);

  messenger().RemoveFriendBuddy(L"stranger@core.invalid");
  EXPECT_EQ(0, me().ui.count("UI_Slot024"));
  messenger().RemoveFriendBuddy(L"friend@core.invalid");
  EXPECT_EQ(1, me().ui.count("UI_Slot024"));
  EXPECT_FALSE(data()->GetFriendsBuddyGroup()->ContainsBuddy(L"friend@core.invalid"));
}

// A buddy moved to its new JID: the user interface re-reads the old and the new JID's buddy and
// the session list; an upgrade without a new JID, to the same JID or without a user interface
// tells nothing.
TEST_F(ServiceGroupsTest, AJidUpgradeTellsTheUserInterfaceBothJidsAndTheSessionList) {
  const CStringW old = L"5551234@core.invalid", fresh = L"new@core.invalid";
  me().ui.calls.clear();
  me().ui.transfers.clear();
  messenger().NotifyBuddyJIDUpgraded(L"5551234", old, fresh);
  EXPECT_EQ((std::vector<std::string>{"UI_Slot006", "UI_Slot006", "Indicate_SessionListUpdated"}), me().ui.calls);
  EXPECT_EQ((std::vector<std::string>{"6(5551234@core.invalid)", "6(new@core.invalid)"}), me().ui.transfers);

  struct Quiet {
    CStringW old, fresh;
    bool ui;
  } quiet[] = {{old, CStringW(), true}, {fresh, fresh, true}, {old, fresh, false}};
  for (const Quiet& q : quiet) {
    messenger().SetMsgUI(q.ui ? &me().ui : nullptr);
    me().ui.calls.clear();
    messenger().NotifyBuddyJIDUpgraded(L"5551234", q.old, q.fresh);
    EXPECT_TRUE(me().ui.calls.empty()) << GroupsText(q.old) << " -> " << GroupsText(q.fresh);
  }
  messenger().SetMsgUI(&me().ui);
}

// The data model and its sessions reach the messenger itself: a JID upgrade, a moved read time
// and released messages reach the user interface; a session's history end time comes from the
// history-sync helper; a group session sends no value to a peer.
TEST_F(ServiceGroupsTest, TheDataModelsEventsReachTheMessenger) {
  COrvaChatSession* session = PeerSession(L"peer@core.invalid");
  ASSERT_NE(nullptr, session);

  me().ui.calls.clear();
  data()->HandleBuddyJIDUpgrade(L"5550000", L"5550000@core.invalid", L"moved@core.invalid");
  EXPECT_EQ(2, me().ui.count("UI_Slot006"));
  EXPECT_EQ(1, me().ui.count("Indicate_SessionListUpdated"));

  me().ui.readTimes.clear();
  session->SetReadedTime(1700000000000);
  EXPECT_EQ((std::vector<std::string>{"peer@core.invalid:1700000000000"}), me().ui.readTimes);

  me().ui.calls.clear();
  EXPECT_NE(0, data()->ReleaseSessionMessages(session));
  EXPECT_EQ(1, me().ui.count("NotifySessionMessagesChanged"));

  // No range of the session fetched yet: its history ends at the next whole second.
  int64_t end = 0;
  EXPECT_TRUE(session->QueryHistorySyncTime(end));
  EXPECT_GT(end, 0);
  EXPECT_EQ(0, end % 1000);

  ASSERT_NE(nullptr, Group(L"team@conference.core.invalid", L"Team", L"1", 0x10));
  int32_t created = 0;
  auto* group = dynamic_cast<COrvaChatSession*>(data()->GetOrCreateSession(created, L"team@conference.core.invalid"));
  ASSERT_NE(nullptr, group);
  EXPECT_EQ(0, group->ForwardValueToPeer(4));
}

// A group made with end-to-end encryption gets its key made once; a member change that
// succeeded has its members' key bindings checked; the UI hears of both either way.
TEST_F(ServiceGroupsTest, MakeGroupAndMemberChangeAskTheEndToEndContext) {
  ASSERT_NE(nullptr, messenger().member_as<CMSGE2EContext>(M::E2EContext));
  IMUCSink& sink = messenger();
  GroupActionInfo_s info;
  info.groupId = L"made@conference.core.invalid";
  info.members = {{L"a@core.invalid", L"A"}, {L"b@core.invalid", L"B"}};
  const std::string keyLine =
      "[CMSGE2EContext::CreateKeyForSession] sessionID:" + GroupsText(info.groupId) + " Notify peer:1 inputThreadID: For V2:1";
  sink.NotifyMakeGroupResult(info, 0);
  EXPECT_EQ(0u, log_.count("INFO", keyLine));
  sink.NotifyMakeGroupResult(info, 1);
  EXPECT_EQ(1u, log_.count("INFO", keyLine));
  EXPECT_EQ(1u, log_.count("INFO", "[CMUCMgr::OnMakeGroup] E2E Group, GroupID:" + GroupsText(info.groupId) + " Create key success? "));
  EXPECT_EQ(2, me().ui.count("NotifyMakeGroupResult"));

  const std::string bindingLine = "[CMSGE2EContext::E2Ev2_CheckKeyBindingForBuddies] Session:" + GroupsText(info.groupId);
  info.code = 5;
  sink.NotifyInviteResult(info);
  EXPECT_EQ(0u, log_.count("INFO", bindingLine));
  info.code = 0;
  sink.NotifyInviteResult(info);
  EXPECT_EQ(1u, log_.count("INFO", bindingLine));
  EXPECT_EQ(2, me().ui.count("NotifyMemberChangeResult"));
}

// The public-room search data the messenger hands out is its member; a join's answer reaches
// the search's listener.
TEST_F(ServiceGroupsTest, PublicRoomSearchDataAndJoinAnswers) {
  auto* search = messenger().member_as<COrvaPublicRoomSearchData>(M::PublicRoomSearchData);
  ASSERT_NE(nullptr, search);
  EXPECT_EQ(search, static_cast<IOrvaMessenger&>(messenger()).Messenger_Slot46());
  struct Listener final : IOrvaPublicRoomSearchListener {
    void OnPublicRoomListResult(int32_t, int32_t, int32_t) override {}
    void OnJoinPublicRoomResult(const CStringW& room, int32_t error) override { answers.emplace_back(room, error); }
    std::vector<std::pair<CStringW, int32_t>> answers;
  } listener;
  static_cast<IMUCSink&>(messenger()).Confirm_JoinPublicRoom(L"r@conference.core.invalid", 7);  // no listener yet
  search->SetListener(&listener);
  static_cast<IMUCSink&>(messenger()).Confirm_JoinPublicRoom(L"r@conference.core.invalid", 3);
  search->SetListener(nullptr);
  ASSERT_EQ(1u, listener.answers.size());
  EXPECT_EQ(CStringW(L"r@conference.core.invalid"), listener.answers[0].first);
  EXPECT_EQ(3, listener.answers[0].second);
  EXPECT_EQ(0, messenger().JoinPublicRoom(L""));
}

// The group-chat manager's results and events reach the user interface with their arguments as
// they came, and nothing happens while no user interface is set; a failed group message is
// told as a failed send.
TEST_F(ServiceGroupsTest, GroupChatEventsReachTheUserInterfaceAsTheyCame) {
  IMUCSink& sink = messenger();
  const CStringW g = L"team@conference.core.invalid";
  const Jvt::Time at = Jvt::Time::FromInternalValue(1700000000123000);
  GroupActionInfo_s action;
  action.groupId = g;
  action.code = 7;
  action.members = {{L"a@core.invalid", L"A"}, {L"b@core.invalid", L"B"}};
  GroupEditInfo_s edit;
  edit.groupId = g;
  edit.name = L"Renamed";
  edit.option = 0x11;
  const std::string when = "1700000000123";
  struct Row {
    std::function<void()> fire;
    std::string heard;
  } rows[] = {
      {[&] { sink.NotifyQuitGroupResult(5, me().jid, g, at); },
       "NotifyQuitGroupResult(" + GroupsText(me().jid) + "," + GroupsText(g) + ",5," + when + ")"},
      {[&] { sink.MUCSink_Slot05(); }, "NotifyGroupEvent05()"},
      {[&] { sink.MUCSink_Slot06(); }, "NotifyGroupEvent06()"},
      {[&] { sink.NotifyGroupPropertyChanged(3, edit); }, "NotifyGroupPropertyChanged(" + GroupsText(g) + ",Renamed,3,17)"},
      {[&] { sink.NotifyRemoveResult(action); }, "NotifyRemoveResult(" + GroupsText(g) + ",7,2)"},
      {[&] { sink.OnGroupDestroyedByOwner(g, L"Team", at); },
       "NotifyGroupDestroyedByOwner(" + GroupsText(g) + ",Team," + when + ")"},
      {[&] { sink.NotifyDestroyGroupResult(0, me().jid, g, L"Team", at); },
       "NotifyDestroyGroupResult(" + GroupsText(me().jid) + "," + GroupsText(g) + ",Team,0," + when + ")"},
      {[&] { sink.NotifyAdminsAssigned(action); }, "NotifyAdminsAssigned(" + GroupsText(g) + ",7,2)"},
      {[&] { sink.OnGroupChatHistorySent(g); }, "NotifyGroupChatHistorySent(" + GroupsText(g) + ")"},
      {[&] { sink.OnGroupListChanged(); }, "NotifyGroupListChanged()"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.heard);
    me().ui.groupEvents.clear();
    me().ui.calls.clear();
    r.fire();
    EXPECT_EQ(std::vector<std::string>{r.heard}, me().ui.groupEvents);
    EXPECT_EQ(1u, me().ui.calls.size());
  }
  sink.OnGroupMessageFailed(g, L"m-1", 12);
  using StateChange = testing::RecordingMessengerUI::StateChange;
  EXPECT_EQ((std::vector<StateChange>{{g, L"m-1", 12}}), me().ui.stateChanges);

  messenger().SetMsgUI(nullptr);
  me().ui.calls.clear();
  for (const Row& r : rows) r.fire();
  sink.OnGroupMessageFailed(g, L"m-2", 4);
  EXPECT_TRUE(me().ui.calls.empty());
  messenger().SetMsgUI(&me().ui);
}

// The chat policy: the host's policy 39 disabling chat gives 2, unset or false gives 1; the
// group-chat manager reads it through the messenger as its sink.
TEST_F(ServiceGroupsTest, ChatStateFollowsTheDisableChatPolicy) {
  IMUCSink& sink = messenger();
  auto* muc = messenger().member_as<CMUCMgr>(M::MUCMgr);
  ASSERT_NE(nullptr, muc);
  struct Row {
    const char* forced;  // null: no forced policy
    int32_t state;
  } rows[] = {{nullptr, 1}, {"{\"39\": true}", 2}, {"{\"39\": false}", 1}, {"{\"40\": true}", 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.forced != nullptr ? r.forced : "none");
    qpref::GetPolicyProvider()->Refresh();  // without a policy file no policy is forced
    if (r.forced != nullptr) ASSERT_TRUE(outside::jvt::testing::push_policies(r.forced));
    EXPECT_EQ(r.state, sink.GetIMChatState());
    EXPECT_EQ(r.state == 2, muc->IsIMChatDisabled());
  }
  qpref::GetPolicyProvider()->Refresh();
}

// The friend-request flag word is the number the data keeps for my JID: a new word is kept and
// written under my JID, the same word writes nothing, a failed write is the database's answer;
// without the data model the answer is 1.
TEST_F(ServiceGroupsTest, NewRequestFlagIsTheWordKeptForMyJid) {
  COrvaMessenger& real = messenger();  // the test messenger records its own calls of it
  data()->BindMsgDB(Recorder().db());
  Recorder().Reset();
  const int32_t word = real.GetMyAccountValue();
  EXPECT_EQ(1, real.COrvaMessenger::SetNewRequestFlag(word));
  EXPECT_TRUE(Recorder().CallsOf("SetAccountValue").empty());
  EXPECT_EQ(1, real.COrvaMessenger::SetNewRequestFlag(word + 1));
  EXPECT_EQ(1u, Recorder().CallsOf("SetAccountValue").size());
  EXPECT_EQ(word + 1, real.GetMyAccountValue());
  int32_t stored = word;
  ASSERT_NE(0, Db()->GetAccountValue(me().jid, &stored));
  EXPECT_EQ(word + 1, stored);
  EXPECT_EQ(1, real.COrvaMessenger::SetNewRequestFlag(word + 1));
  EXPECT_EQ(1u, Recorder().CallsOf("SetAccountValue").size());
  Recorder().FailCall("SetAccountValue");
  EXPECT_EQ(0, real.COrvaMessenger::SetNewRequestFlag(word));
  Recorder().Reset();
  data()->BindMsgDB(Db());

  COrvaMessenger bare;  // only the messenger's own members: no data model
  EXPECT_EQ(1, bare.SetNewRequestFlag(3));
}

// My member record is my own contact's JID, name and number, into the caller's record (its role
// stays); without my contact there is none.
TEST_F(ServiceGroupsTest, MyMemberRecordComesFromMyOwnContact) {
  IOrvaBuddy* myself = messenger().GetMyself();
  ASSERT_NE(nullptr, myself);
  GroupMemberInfo_s mine;
  mine.role = 10;
  ASSERT_TRUE(static_cast<IMUCSink&>(messenger()).GetMyselfMemberInfo(mine));
  EXPECT_EQ(me().jid, mine.jid);
  EXPECT_EQ(myself->GetDisplayName(), mine.name);
  EXPECT_EQ(myself->GetPhoneNumber(), mine.second);
  EXPECT_EQ(10, mine.role);

  COrvaMessenger bare;  // no data model: no contact of mine
  GroupMemberInfo_s none;
  EXPECT_FALSE(static_cast<IMUCSink&>(bare).GetMyselfMemberInfo(none));
  EXPECT_TRUE(none.jid.IsEmpty());
}

// Whichever way a group's details arrive, the messages held back for it join its session and
// are announced, the mentions held back join its mention list, and the group waits for the
// rest of its details under the urgent type.
TEST_F(ServiceGroupsTest, AGroupsDetailsLetWhatWaitedForItThrough) {
  IMUCSink& sink = messenger();
  struct Row {
    const char* slot;
    std::function<void(const CStringW&)> ready;
  } rows[] = {{"OnGroupMembersReady", [&](const CStringW& g) { sink.OnGroupMembersReady(g); }},
              {"OnGroupListItemReady", [&](const CStringW& g) { sink.OnGroupListItemReady(g); }}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.slot);
    const CStringW g = CStringW(plat::text::utf8_to_wide(std::string(r.slot) + "@conference.core.invalid").c_str());
    const CStringW id = g + L"#1";
    auto* m = dynamic_cast<COrvaMessage*>(static_cast<IOrvaMMXmppSink&>(messenger()).MakeMessage(g, 1));
    ASSERT_NE(nullptr, m);
    m->m_messageId = id;
    m->m_senderJid = L"b@core.invalid";
    m->m_receiverJid = me().jid;
    m->m_groupJid = g;
    m->m_type = MessageType_Text;
    m->m_state = 2;
    m->m_body = L"early";
    m->m_messageTime = Jvt::Time::Now();
    m->SetServerTime(Jvt::Time::MM_Now().ToInternalValue() / 1000);
    ASSERT_EQ(1, static_cast<IOrvaMMXmppSink&>(messenger()).E2E_HandleMessageReceived(m, L"", L"", L"", 0));
    ASSERT_EQ(1u, messenger().PendingGroupMessages().count(g));
    tqn_xmpp::AtMessageInfo mention;
    mention.time = Jvt::Time::MM_Now().ToInternalValue() / 1000;
    mention.sessionId = g;
    mention.messageId = id;
    mention.senderJid = L"b@core.invalid";
    SetAtEventIdOf(mention, L"ev-1");
    mention.mentions = {me().jid};
    messenger().PendingAtEvent_Add(mention, g);

    ASSERT_NE(nullptr, Group(g, L"Team", L"-1", 0x10));
    me().ui.calls.clear();
    me().ui.newMessages.clear();
    r.ready(g);
    EXPECT_EQ(0u, messenger().PendingGroupMessages().count(g));
    EXPECT_EQ(0u, messenger().PendingAtEvents().count(g));
    COrvaChatSession* session = data()->FindChatSessionByID(g);
    ASSERT_NE(nullptr, session);
    EXPECT_NE(nullptr, session->FindCachedMessageByXMPPGuid(id));
    using NewMessage = testing::RecordingMessengerUI::NewMessage;
    EXPECT_EQ((std::vector<NewMessage>{{g, L"b@core.invalid", id}}), me().ui.newMessages);
    EXPECT_EQ(1, me().ui.count("NotifyAtEventsChanged"));
    EXPECT_EQ(1u, messenger().PendingSyncGroupInfoCount(100));
    messenger().ResetPendingSyncGroupInfoList();
  }
}

// A member whose account is gone is a deactivated account everywhere: stored with status 2, its
// conversation removed and unstarred, the user interface told once; a second notice changes
// nothing.
TEST_F(ServiceGroupsTest, AMembersRemovedAccountIsDeactivated) {
  const CStringW g = L"team@conference.core.invalid", gone = L"gone@core.invalid";
  BuddyInfo_s buddy;
  buddy.jid = gone;
  ASSERT_NE(nullptr, data()->AddOrUpdateBuddy(buddy, 0, 0, 0));
  int32_t created = 0;
  ASSERT_NE(nullptr, data()->GetOrCreateSession(created, gone));
  me().ui.calls.clear();
  messenger().calls.clear();
  static_cast<IMUCSink&>(messenger()).OnGroupMemberAccountRemoved(g, gone);
  EXPECT_EQ(2, data()->GetBuddyByJID(gone, 0)->GetAccountStatus());
  std::vector<orva_data::BuddyDBRecord_s> rows;
  ASSERT_TRUE(Db()->QueryAllBuddies(&rows));
  const auto row = std::find_if(rows.begin(), rows.end(), [&](const orva_data::BuddyDBRecord_s& r) { return r.jid == gone; });
  ASSERT_NE(rows.end(), row);
  EXPECT_EQ(2, row->accountStatus);
  EXPECT_EQ(nullptr, data()->FindChatSessionByID(gone));
  EXPECT_EQ(1, messenger().count("SetSessionStar(" + GroupsText(gone) + ",0)"));
  EXPECT_EQ(1, me().ui.count("UI_Slot128"));
  static_cast<IMUCSink&>(messenger()).OnGroupMemberAccountRemoved(g, gone);
  EXPECT_EQ(1, me().ui.count("UI_Slot128"));
}

// The public-room search goes page by page over the XMPP client: each page is asked for with
// the token of the one before, its rooms reach the search and its listener, an answer to
// another request changes nothing; no connection or a refusing client starts nothing.
TEST_F(ServiceGroupsTest, PublicRoomsAreSearchedPageByPageOverTheClient) {
  auto* search = messenger().member_as<COrvaPublicRoomSearchData>(M::PublicRoomSearchData);
  ASSERT_NE(nullptr, search);
  struct Listener final : IOrvaPublicRoomSearchListener {
    void OnPublicRoomListResult(int32_t result, int32_t before, int32_t count) override {
      pages.push_back({result, before, count});
    }
    void OnJoinPublicRoomResult(const CStringW&, int32_t) override {}
    std::vector<std::vector<int32_t>> pages;
  } listener;
  search->SetListener(&listener);
  testing::ScriptedXmppClient& client = *me().client;
  auto room = [](const wchar_t* jid, const wchar_t* name) {
    tqn_xmpp::XmppGroupInfo info;
    info.jid = jid;
    info.name = name;
    info.options = 0x8;
    return info;
  };

  messenger().connectionGood = false;
  EXPECT_FALSE(search->SearchPublicRoom("team", 2));
  EXPECT_EQ(0, client.Count("SearchPublicRooms"));
  messenger().connectionGood = true;
  client.results["SearchPublicRooms"] = 4;
  EXPECT_FALSE(search->SearchPublicRoom("team", 2));
  EXPECT_FALSE(search->IsSearching());
  client.results.erase("SearchPublicRooms");

  client.ids = {L"rooms-1", L"rooms-2"};
  ASSERT_TRUE(search->SearchPublicRoom("team", 2));
  EXPECT_EQ("team|2|", client.LastArgs("SearchPublicRooms"));
  COrvaMMXmppWrapper* wrapper = me().wrapper();
  wrapper->OnPublicRoomList(L"other", 0, {room(L"x@conference.core.invalid", L"X")}, L"");
  EXPECT_TRUE(listener.pages.empty());
  wrapper->OnPublicRoomList(L"rooms-1", 0, {room(L"a@conference.core.invalid", L"Team A"),
                                            room(L"b@conference.core.invalid", L"Team B")}, L"page-2");
  EXPECT_EQ((std::vector<std::vector<int32_t>>{{0, 0, 2}}), listener.pages);
  ASSERT_EQ(2, search->GetRoomCount());
  GroupInfo first;
  search->GetRoomAt(first, 0);
  EXPECT_EQ(CStringW(L"a@conference.core.invalid"), first.groupID);
  EXPECT_EQ(CStringW(L"Team A"), first._name);
  EXPECT_EQ(0x8u, first._room_option);
  EXPECT_TRUE(search->HasNextPage());

  ASSERT_TRUE(search->GetNextPage());
  EXPECT_EQ("team|2|page-2", client.LastArgs("SearchPublicRooms"));
  wrapper->OnPublicRoomList(L"rooms-2", 0, {room(L"c@conference.core.invalid", L"Team C")}, L"");
  EXPECT_EQ((std::vector<std::vector<int32_t>>{{0, 0, 2}, {0, 2, 1}}), listener.pages);
  EXPECT_EQ(3, search->GetRoomCount());
  EXPECT_FALSE(search->HasNextPage());
  EXPECT_NE(nullptr, search->FindRoom(L"c@conference.core.invalid"));
  EXPECT_EQ(nullptr, search->FindRoom(L"x@conference.core.invalid"));
  search->SetListener(nullptr);
}

// The readiness listener the suites give the synchronizer.
struct ReadyGroups final : IGroupMemberReadyListener {
  void OnGroupMemberReady(const CStringW& groupId) override { ready.push_back(groupId); }
  std::vector<CStringW> ready;
};

class GroupMemberSyncTest : public ServiceGroupsTest {
 protected:
  void Bind() {
    sync.Start(messenger().member_as<CMUCMgr>(M::MUCMgr), data());
    sync.loader()->InitDB(Recorder().db());
    sync.SetGroupMemberReadyListener(&listener);
  }
  std::vector<CStringW> Members(const CStringW& id) {
    auto* g = dynamic_cast<COrvaGroup*>(data()->GetGroupByID(id));
    return g != nullptr ? g->GetMemberJIDs() : std::vector<CStringW>();
  }
  SyncGroupMemberImpl sync;
  ReadyGroups listener;
};

// After binding, the messenger's two passes read only memberless groups with a known version,
// chats and rooms each once; a read under way refuses a second; a group with members keeps
// them but still finishes and notifies; unbinding forgets the database.
TEST_F(GroupMemberSyncTest, BoundPassesReadMemberlessGroupsWithAKnownVersion) {
  const CStringW chat = L"chat@conference.core.invalid", room = L"room@conference.core.invalid",
                 unknownVersion = L"unk@conference.core.invalid", emptyVersion = L"empty@conference.core.invalid",
                 full = L"full@conference.core.invalid";
  ASSERT_NE(nullptr, Group(chat, L"Chat", L"5", 0x10));
  ASSERT_NE(nullptr, Group(room, L"Room", L"3", 0x8));
  ASSERT_NE(nullptr, Group(unknownVersion, L"Unk", L"-1", 0x10));
  ASSERT_NE(nullptr, Group(emptyVersion, L"Empty", L"", 0x10));
  ASSERT_NE(nullptr, Group(full, L"Full", L"7", 0x10));
  ASSERT_TRUE(data()->SetGroupMembers(full, {L"kept@core.invalid"}));
  for (const CStringW& id : {chat, room, unknownVersion, emptyVersion, full}) {
    ASSERT_TRUE(Db()->SaveGroupMembers(id, {L"a@core.invalid", L"b@core.invalid"}));
  }
  Bind();
  messenger().AsyncReadAllMUCMembers(&sync);
  messenger().AsyncReadAllRoomMembers(&sync);
  const std::vector<std::string> expected = {"AsynQueryAllGroupMembers(" + GroupsText(chat) + ",_)",
                                             "AsynQueryAllGroupMembers(" + GroupsText(room) + ",_)"};
  EXPECT_EQ(expected, Recorder().CallsOf("AsynQueryAllGroupMembers"));
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::AsyncReadAllMUCMembers] async read muc:" + GroupsText(chat)));
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessenger::AsyncReadAllRoomMembers] async read room:" + GroupsText(room)));

  EXPECT_EQ(0, sync.AsynQueryAllGroupMembers(chat));
  EXPECT_EQ(0, sync.SyncQueryAllGroupMembers(chat));
  EXPECT_EQ(1u, log_.count("INFO", "[AsynGroupMemberLoader::AsynQueryAllGroupMembers] another query on-going, retry later. groupID:" + GroupsText(chat)));
  EXPECT_EQ(1u, log_.count("INFO", "[AsynGroupMemberLoader::SyncQueryAllGroupMembers] another query on-going, retry later. groupID:" + GroupsText(chat)));
  EXPECT_TRUE(Recorder().CallsOf("QueryAllGroupMembers").empty());

  ASSERT_TRUE(Pump([&] { return listener.ready.size() == 2; }));
  const std::vector<CStringW> read = {L"a@core.invalid", L"b@core.invalid"};
  EXPECT_EQ(read, Members(chat));
  EXPECT_EQ(read, Members(room));
  EXPECT_EQ(1u, log_.count("INFO", "[COrvaMessengerData::InitGroupMemberFromDB] Readed group:" + GroupsText(chat) +
                                       ", buddy count:2, group version:5, group name:Chat, buddyCountBeforeInitMembers:0"));

  EXPECT_EQ(1, sync.SyncQueryAllGroupMembers(full));
  EXPECT_EQ(std::vector<CStringW>{L"kept@core.invalid"}, Members(full));
  EXPECT_EQ(full, listener.ready.back());
  EXPECT_EQ(0, sync.loader()->IsReadUnderWay(full));

  sync.Stop();
  EXPECT_EQ(nullptr, sync.loader()->db());
  EXPECT_EQ(0, sync.AsynQueryAllGroupMembers(unknownVersion));
  EXPECT_EQ(0, sync.NeedAsynReadGroupMember(chat));
  EXPECT_EQ(0, sync.SyncGroupMemberFromMUC(chat));
}

// A start the database refuses and an answer for a group the container does not know both end
// the group's read, so the next read goes.
TEST_F(GroupMemberSyncTest, RefusedStartsAndUnapplicableAnswersClearTheMark) {
  const CStringW chat = L"refused@conference.core.invalid", gone = L"gone@conference.core.invalid";
  ASSERT_NE(nullptr, Group(chat, L"Chat", L"5", 0x10));
  ASSERT_TRUE(Db()->SaveGroupMembers(gone, {L"a@core.invalid"}));
  Bind();
  Recorder().FailCall("AsynQueryAllGroupMembers", 1);
  EXPECT_EQ(0, sync.AsynQueryAllGroupMembers(chat));
  EXPECT_FALSE(sync.loader()->IsReadUnderWay(chat));
  EXPECT_NE(0, sync.AsynQueryAllGroupMembers(chat));
  ASSERT_TRUE(Pump([&] { return !listener.ready.empty(); }));

  EXPECT_NE(0, sync.AsynQueryAllGroupMembers(gone));
  ASSERT_TRUE(Pump([&] { return !sync.loader()->IsReadUnderWay(gone); }));
  EXPECT_EQ(1u, log_.count("INFO", "[AsynGroupMemberLoader::OnQueryAllGroupMembers] groupID:" + GroupsText(gone) + ", members.size:1"));
  EXPECT_NE(0, sync.AsynQueryAllGroupMembers(gone));
  sync.Stop();
}

// Whether a group's members must come over XMPP.
TEST_F(GroupMemberSyncTest, NeedSyncGroupMemberFromXmppFollowsNameMembersAndVersion) {
  struct Case {
    const wchar_t* id;
    const wchar_t* name;
    const wchar_t* version;
    bool members;
    int32_t need;
  } cases[] = {
      {L"unknown@conference.core.invalid", nullptr, L"1", false, 1},
      {L"noname@conference.core.invalid", L"", L"1", true, 1},
      {L"members@conference.core.invalid", L"G", L"-1", true, 0},
      {L"known@conference.core.invalid", L"G", L"4", false, 0},
      {L"minus@conference.core.invalid", L"G", L"-1", false, 1},
      {L"blank@conference.core.invalid", L"G", L"", false, 1},
  };
  for (const Case& c : cases) {
    if (c.name == nullptr) continue;
    ASSERT_NE(nullptr, Group(c.id, c.name, c.version, 0x10)) << GroupsText(c.id);
    if (c.members) { ASSERT_TRUE(data()->SetGroupMembers(c.id, {L"m@core.invalid"})); }
  }
  Bind();
  for (const Case& c : cases) EXPECT_EQ(c.need, sync.NeedSyncGroupMemberFromXmpp(c.id)) << GroupsText(c.id);
  sync.Stop();
  EXPECT_EQ(1, sync.NeedSyncGroupMemberFromXmpp(L"known@conference.core.invalid"));
}

// The group-info queue on the fake clock, driven by the heartbeat, over the real group-chat
// manager whose requests the scripted wrapper records ("list <group> ...").
class GroupInfoQueueTest : public ServiceGroupsTest {
 protected:
  void SetUp() override {
    UseFakeClock();
    ServiceGroupsTest::SetUp();
    xmpp_.calls = &calls_;
    xmpp_.connected = 1;
    Muc()->m_pWrapper = &xmpp_;
    messenger().connectionGood = true;
    messenger().realGroupInfoQueue = true;
  }
  CMUCMgr* Muc() { return messenger().member_as<CMUCMgr>(M::MUCMgr); }
  IMUCSink& Sink() { return messenger(); }
  // The groups asked for since the last look, in order.
  std::vector<std::string> Requested() {
    std::vector<std::string> out;
    for (const std::string& c : calls_) {
      if (c.rfind("list ", 0) == 0) out.push_back(c.substr(5, c.find(' ', 5) - 5));
    }
    calls_.clear();
    return out;
  }
  void Beat() { messenger().HeartBeat(); }
  void AdvanceMs(uint64_t ms) { clock_->advance_ms(ms); }

  std::vector<std::string> calls_;
  testing::ScriptedMUCWrapper xmpp_;
};

std::vector<std::string> Jids(std::initializer_list<const char*> ids) { return {ids.begin(), ids.end()}; }

TEST_F(GroupInfoQueueTest, GroupsQueueByPriorityAndAreAskedForOneAStepAtTheirPace) {
  const CStringW held = L"a-held@conference.core.invalid", starred = L"b-star@conference.core.invalid",
                 option1 = L"c-opt1@conference.core.invalid", plain = L"d-plain@conference.core.invalid",
                 known = L"e-known@conference.core.invalid";
  ASSERT_NE(nullptr, Group(held, L"Held", L"-1", 0x10));
  ASSERT_NE(nullptr, Group(starred, L"Star", L"", 0x11));
  ASSERT_NE(nullptr, Group(option1, L"Opt", L"-1", 0x11));
  ASSERT_NE(nullptr, Group(plain, L"Plain", L"-1", 0x8));
  ASSERT_NE(nullptr, Group(known, L"Known", L"4", 0x10));
  // Not a group JID, an unknown group and a group whose details are known never queue.
  Sink().AddToPendingSyncGroupInfoList(L"someone@core.invalid", 100);
  Sink().AddToPendingSyncGroupInfoList(L"nobody@conference.core.invalid", 100);
  Sink().AddToPendingSyncGroupInfoList(known, 100);
  EXPECT_FALSE(messenger().IsPendingSyncGroupInfoDue());

  Sink().AddToPendingSyncGroupInfoList(held, 100);
  messenger().AddSessionGroupsToPendingSync({starred, L"peer@core.invalid"});
  messenger().FillPendingSyncGroupInfoList();
  Sink().AddGroupToPendingSync(plain);  // already waiting under 600: no second entry
  Sink().AddToPendingSyncGroupInfoList(plain, 550);  // any type the manager asks for
  EXPECT_EQ(1u, messenger().PendingSyncGroupInfoCount(100));
  EXPECT_EQ(1u, messenger().PendingSyncGroupInfoCount(300));
  EXPECT_EQ(2u, messenger().PendingSyncGroupInfoCount(500));  // the starred group again, by the full pass
  EXPECT_EQ(1u, messenger().PendingSyncGroupInfoCount(550));
  EXPECT_EQ(2u, messenger().PendingSyncGroupInfoCount(600));
  EXPECT_EQ(0u, messenger().PendingSyncGroupInfoCount(400));

  // Lowest type first, one a step; 300 ms apart while 100, 300 or 400 wait, 900 ms after.
  Beat();
  EXPECT_EQ(Jids({"a-held@conference.core.invalid"}), Requested());
  AdvanceMs(299);
  Beat();
  EXPECT_TRUE(Requested().empty());
  AdvanceMs(1);
  Beat();
  EXPECT_EQ(Jids({"b-star@conference.core.invalid"}), Requested());
  AdvanceMs(300);
  Beat();
  EXPECT_TRUE(Requested().empty());
  AdvanceMs(599);
  Beat();
  EXPECT_TRUE(Requested().empty());
  // The starred group waits under 500 too but no longer needs its details: skipped and gone,
  // and the next one is asked for in the same step.
  AdvanceMs(1);
  Beat();
  EXPECT_EQ(Jids({"c-opt1@conference.core.invalid"}), Requested());
  EXPECT_EQ(0u, messenger().PendingSyncGroupInfoCount(500));

  // With the connection down a step only takes its time.
  messenger().connectionGood = false;
  AdvanceMs(900);
  Beat();
  EXPECT_TRUE(Requested().empty());
  EXPECT_EQ(1u, messenger().PendingSyncGroupInfoCount(550));
  messenger().connectionGood = true;
  AdvanceMs(899);
  Beat();
  EXPECT_TRUE(Requested().empty());
  // A clock stepped back passes at once.
  clock_->set_real_time_us(plat::clock::real_time_us() - 60 * 1000000LL);
  Beat();
  EXPECT_EQ(Jids({"d-plain@conference.core.invalid"}), Requested());
  // The held and the plain group wait under 600 as well: each was requested once, both are
  // skipped now.
  EXPECT_EQ(2u, messenger().PendingSyncGroupInfoCount(600));
  AdvanceMs(900);
  Beat();
  EXPECT_TRUE(Requested().empty());
  EXPECT_EQ(0u, messenger().PendingSyncGroupInfoCount(600));
  EXPECT_FALSE(messenger().IsPendingSyncGroupInfoDue());
}

// Sign-out empties the queue and forgets the step time.
TEST_F(GroupInfoQueueTest, SignOffEmptiesTheQueue) {
  const CStringW group = L"g@conference.core.invalid";
  ASSERT_NE(nullptr, Group(group, L"G", L"-1", 0x10));
  Sink().AddToPendingSyncGroupInfoList(group, 400);
  ASSERT_TRUE(messenger().IsPendingSyncGroupInfoDue());
  messenger().SignOff();
  EXPECT_EQ(0u, messenger().PendingSyncGroupInfoCount(400));
  EXPECT_FALSE(messenger().IsPendingSyncGroupInfoDue());
}

}  // namespace
}  // namespace ns_orva_messager
