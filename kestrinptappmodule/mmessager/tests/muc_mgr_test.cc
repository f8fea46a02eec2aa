// The group chat manager against a scripted XMPP wrapper and a recording messenger (one ordered
// list of calls) over a real data model on its own database file and the fake clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMUCMgr.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/testing/DataModelFixture.h"
#include "kestrinptappmodule/mmessager/testing/MUCDoubles.h"
#include "platform/clock/clock.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;
using testing::MucText;

const wchar_t* const kG = L"g1@conference.corp.test";

GroupMemberInfo_s Member(const wchar_t* jid, int32_t role = 50, const wchar_t* name = L"") {
  GroupMemberInfo_s m;
  m.jid = jid;
  m.role = role;
  m.name = name;
  return m;
}

class MUCMgrTest : public testing::DataModelFixture {
 protected:
  void SetUp() override {
    DataModelFixture::SetUp();
    Start();
    Wire();
  }
  void Wire() {
    xmpp.calls = &calls;
    sink.calls = &calls;
    mgr.m_pSink = &sink;
    mgr.m_pWrapper = &xmpp;
    mgr.m_pData = model_.get();
    mgr.SetMyJid(myJid_);
  }
  // Signs me in again on the same file: what was stored comes back.
  void Restart() {
    mgr.m_pData = nullptr;
    Start();
    mgr.m_pData = model_.get();
  }
  COrvaGroup* AddGroup(const wchar_t* id, const wchar_t* version, std::vector<CStringW> members = {},
                       uint64_t option = GroupOption_GroupChat) {
    auto* g = dynamic_cast<COrvaGroup*>(model_->AddOrUpdateGroup(L"owner@corp.test", id, L"Team", version,
                                                                 static_cast<uint32_t>(option), 0));
    if (g && !members.empty()) model_->SetGroupMembers(id, members);
    return g;
  }
  COrvaGroup* Group(const wchar_t* id = kG) { return dynamic_cast<COrvaGroup*>(model_->GetGroupByID(id)); }
  std::vector<std::string> MemberRows(const wchar_t* id = kG) {
    return Sql("SELECT k2 FROM rec WHERE fam=3 AND k1='" + MucText(id) + "' ORDER BY k2");
  }
  std::vector<std::string> MemoryMembers(const wchar_t* id = kG) {
    std::vector<std::string> out;
    if (COrvaGroup* g = Group(id)) {
      for (const CStringW& j : g->GetMemberJIDs()) out.push_back(MucText(j));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  GroupData ListResponse(const CStringW& reqId, const wchar_t* version, std::vector<GroupMemberInfo_s> members,
                         const wchar_t* diff = L"", const wchar_t* marker = L"") {
    GroupData r;
    r.requestID = reqId;
    r.groupInfo.groupID = kG;
    r.groupInfo.version = version;
    r.groupInfo.versionDiff = diff;
    r.groupInfo.chunkMarker = marker;
    r.groupInfo._room_option = GroupOption_GroupChat;
    r.members = std::move(members);
    return r;
  }
  CStringW LastReq() const { return plat::text::utf8_to_wide("q" + std::to_string(xmpp.next)).c_str(); }

  std::vector<std::string> calls;
  testing::ScriptedMUCWrapper xmpp;
  testing::RecordingMUCSink sink;
  CMUCMgr mgr;
};

// ---- Version merge.

TEST_F(MUCMgrTest, VersionRuleTable) {
  struct Case {
    const wchar_t* stored;  // nullptr: the group is not stored
    const wchar_t* diff;
    const wchar_t* version;
    bool ok;
    int applicable;
    const char* newVersion;
  };
  const Case cases[] = {
      {L"7", L"7:9", L"", true, 1, "9"},     {L"7", L"6:9", L"", true, 0, "9"},
      {L"-1", L"", L"12", true, 1, "12"},    {L"", L"", L"12", true, 1, "12"},
      {L"7", L"", L"12", true, 0, "12"},     {L"7", L"7:", L"", false, 0, ""},
      {L"7", L"79", L"", false, 0, ""},      {L"7", L"7:9", L"11", true, 1, "11"},
      {L"-1", L"7:9", L"11", true, 1, "11"}, {L"7", L"", L"x1", false, 0, ""},
      {L"7", L"", L"", false, 0, ""},        {nullptr, L"7:9", L"", true, 0, "9"},
      {L"7", L"a:9", L"", false, 0, ""},
  };
  for (const Case& c : cases) {
    const std::string what = std::string("stored=") + (c.stored ? MucText(c.stored) : "none") + " diff=" +
                              MucText(c.diff) + " version=" + MucText(c.version);
    if (Group()) model_->DeleteSession(kG);
    if (c.stored) {
      ASSERT_NE(nullptr, AddGroup(kG, L"0")) << what;
      Group()->SetVersion(c.stored);
    }
    GroupData r = ListResponse(L"x", c.version, {}, c.diff);
    GroupVersionResult_s out;
    EXPECT_EQ(c.ok, mgr.ProcessVersionResponse(kG, r, out)) << what;
    if (!c.ok) continue;
    EXPECT_EQ(c.applicable, out.applicable) << what;
    EXPECT_EQ(c.newVersion, MucText(out.version)) << what;
  }
}

TEST_F(MUCMgrTest, ForcedSyncStoresUnknownVersionAsksForAllAndReplacesTheMembers) {
  AddGroup(kG, L"15", {L"old@corp.test", L"bob@corp.test"});
  ASSERT_EQ(1, mgr.DoSyncGroupInfo(kG, 1));
  EXPECT_EQ((std::vector<std::string>{"list g1@conference.corp.test v=-1 c=1"}), calls);
  EXPECT_EQ("-1", MucText(Group()->GetVersion()));
  EXPECT_EQ(2, Group()->syncState);
  Restart();
  EXPECT_EQ("-1", MucText(Group()->GetVersion()));  // saved before the answer

  Group()->SetAdmins({L"bob@corp.test"});
  mgr.OnListGroupUsers(0, ListResponse(L"q1", L"16", {Member(L"ann@corp.test", 10), Member(L"bob@corp.test")}));
  EXPECT_EQ("membersReady g1@conference.corp.test", calls.back());
  EXPECT_EQ(3, Group()->syncState);
  EXPECT_EQ(1, Group()->everSynced);
  EXPECT_EQ((std::vector<std::string>{"ann@corp.test", "bob@corp.test"}), MemberRows());
  EXPECT_EQ("ann@corp.test", MucText(Group()->GetOwnerJID()));
  EXPECT_TRUE(Group()->GetAdmins().empty());
  EXPECT_TRUE(mgr.Requests().empty());
  Restart();
  EXPECT_EQ("16", MucText(Group()->GetVersion()));
}

TEST_F(MUCMgrTest, ThreeChunksAreThreeRequestsAndOneMerge) {
  AddGroup(kG, L"-1");
  ASSERT_EQ(1, mgr.DoSyncGroupInfo(kG, 0));
  mgr.OnListGroupUsers(0, ListResponse(L"q1", L"4", {Member(L"a@corp.test", 10)}, L"", L"m1"));
  mgr.OnListGroupUsers(0, ListResponse(L"q2", L"", {Member(L"b@corp.test")}, L"", L"m2"));
  EXPECT_EQ(1u, mgr.Requests().size());
  EXPECT_TRUE(MemberRows().empty());  // nothing merged before the last chunk
  mgr.OnListGroupUsers(0, ListResponse(L"q3", L"", {Member(L"c@corp.test")}));
  EXPECT_EQ((std::vector<std::string>{"list g1@conference.corp.test v=-1 c=1",
                                      "list g1@conference.corp.test v= c=m1",
                                      "list g1@conference.corp.test v= c=m2",
                                      "membersReady g1@conference.corp.test"}),
            calls);
  EXPECT_EQ((std::vector<std::string>{"a@corp.test", "b@corp.test", "c@corp.test"}), MemberRows());
  EXPECT_EQ("4", MucText(Group()->GetVersion()));
  EXPECT_TRUE(mgr.Requests().empty());
}

TEST_F(MUCMgrTest, UpToDateResponseWritesNothingYetReportsReady) {
  AddGroup(kG, L"8", {L"a@corp.test"});
  ASSERT_EQ(1, mgr.DoSyncGroupInfo(kG, 0));
  EXPECT_EQ("list g1@conference.corp.test v=8 c=0", calls.back());
  model_->SetGroupMembers(kG, {L"a@corp.test", L"z@corp.test"});
  mgr.OnListGroupUsers(0, ListResponse(L"q1", L"8", {}));
  EXPECT_EQ("membersReady g1@conference.corp.test", calls.back());
  EXPECT_EQ(3, Group()->syncState);
  EXPECT_EQ((std::vector<std::string>{"a@corp.test", "z@corp.test"}), MemberRows());
}

TEST_F(MUCMgrTest, DiffAppliesOnlyOnItsBase) {
  AddGroup(kG, L"7", {L"a@corp.test", L"b@corp.test"});
  ASSERT_EQ(1, mgr.DoSyncGroupInfo(kG, 0));
  GroupMemberInfo_s gone = Member(L"b@corp.test");
  gone.isRemoved = 1;
  mgr.OnListGroupUsers(0, ListResponse(L"q1", L"", {gone, Member(L"c@corp.test")}, L"7:9"));
  EXPECT_EQ((std::vector<std::string>{"a@corp.test", "c@corp.test"}), MemberRows());
  EXPECT_EQ((std::vector<std::string>{"a@corp.test", "c@corp.test"}), MemoryMembers());
  EXPECT_EQ("9", MucText(Group()->GetVersion()));

  calls.clear();
  ASSERT_EQ(1, mgr.DoSyncGroupInfo(kG, 0));
  mgr.OnListGroupUsers(0, ListResponse(LastReq(), L"", {Member(L"d@corp.test")}, L"6:10"));
  EXPECT_EQ(5, Group()->syncState);
  EXPECT_EQ("9", MucText(Group()->GetVersion()));
  EXPECT_EQ((std::vector<std::string>{"a@corp.test", "c@corp.test"}), MemberRows());
  EXPECT_EQ((std::vector<std::string>{"list g1@conference.corp.test v=9 c=0"}), calls);  // no membersReady
}

TEST_F(MUCMgrTest, SyncRefusals) {
  AddGroup(kG, L"3");
  EXPECT_EQ(0, mgr.DoSyncGroupInfo(L"ann@corp.test", 0));
  ASSERT_EQ(1, mgr.DoSyncGroupInfo(kG, 0));
  EXPECT_EQ(0, mgr.DoSyncGroupInfo(kG, 1));  // one request per group
  xmpp.connected = 0;
  EXPECT_EQ(0, mgr.DoSyncGroupInfo(L"g2@conference.corp.test", 0));
  EXPECT_EQ(1u, calls.size());
  xmpp.connected = 1;
  xmpp.refusals = {1};
  EXPECT_EQ(0, mgr.DoSyncGroupInfo(L"g2@conference.corp.test", 0));
  EXPECT_EQ(1u, mgr.Requests().size());
}

TEST_F(MUCMgrTest, NotFoundDeletesTheGroupAndOtherErrorsLeaveItFailedForTheNextSync) {
  AddGroup(kG, L"3", {L"a@corp.test"});
  AddGroup(L"g2@conference.corp.test", L"3");
  ASSERT_EQ(1, mgr.DoSyncGroupInfo(kG, 0));
  ASSERT_EQ(1, mgr.DoSyncGroupInfo(L"g2@conference.corp.test", 0));
  mgr.OnListGroupUsers(12, ListResponse(L"q1", L"", {}));
  EXPECT_EQ(nullptr, Group());
  EXPECT_EQ((std::vector<std::string>{"g2@conference.corp.test"}), Keys(2));
  EXPECT_TRUE(MemberRows().empty());
  EXPECT_EQ("destroyResult 0 " + MucText(myJid_) + " g1@conference.corp.test Team", calls.back());

  GroupData r = ListResponse(L"q2", L"", {});
  r.groupInfo.groupID = L"g2@conference.corp.test";
  mgr.OnListGroupUsers(5, r);
  EXPECT_EQ(5, Group(L"g2@conference.corp.test")->syncState);
  EXPECT_TRUE(mgr.Requests().empty());
  EXPECT_EQ(1, mgr.DoSyncGroupInfo(L"g2@conference.corp.test", 0));  // the pending sync may ask again
}

// ---- Request life cycle.

TEST_F(MUCMgrTest, ResultsForOtherRequestsChangeNothing) {
  AddGroup(kG, L"3");
  ASSERT_EQ(1, mgr.DoSyncGroupInfo(kG, 0));
  calls.clear();
  mgr.OnListGroupUsers(0, ListResponse(L"", L"4", {Member(L"x@corp.test")}));
  mgr.OnListGroupUsers(0, ListResponse(L"nope", L"4", {Member(L"x@corp.test")}));
  mgr.OnMakeGroup(0, ListResponse(L"q1", L"4", {}));  // a sync request is not a make request
  EXPECT_TRUE(mgr.Requests().empty());
  mgr.OnListGroupUsers(0, ListResponse(L"q1", L"4", {Member(L"x@corp.test")}));  // second answer
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ("3", MucText(Group()->GetVersion()));
  EXPECT_TRUE(MemberRows().empty());
}

TEST_F(MUCMgrTest, MakeGroupSendsAndMergesTheAnswer) {
  model_->AddOrUpdateGroup(L"", L"old@conference.corp.test", L"news", L"1", GroupOption_Channel, 0);
  int32_t conflict = 0;
  MakeGroupSpec_s spec;
  spec.name = L" News ";
  spec.option = GroupOption_Channel;
  EXPECT_EQ(0, mgr.MakeGroupWith(spec, L"m1", {Member(L"a@corp.test")}, false, conflict));
  EXPECT_EQ(1, conflict);
  spec.option = GroupOption_GroupChat;  // group chats may share a name
  EXPECT_EQ(0, mgr.MakeGroupWith(spec, L"m1", {Member(L"x@conference.corp.test")}, false, conflict));
  EXPECT_EQ(0, conflict);
  EXPECT_TRUE(calls.empty());

  xmpp.createdGroupId = kG;
  ASSERT_EQ(1, mgr.MakeGroupWith(spec, L"m1", {Member(L"a@corp.test", 50, L"Ann"), Member(L"b@corp.test")}, true,
                                 conflict));
  EXPECT_EQ("make name= News  me=" + MucText(myJid_) + " members=a@corp.test,b@corp.test option=17 req=m1",
            calls.back());
  calls.clear();
  GroupData answer;
  answer.requestID = L"m1";
  answer.msgtm = L"1700000000123";
  answer.members = {Member(L"b@corp.test")};  // refused
  mgr.OnMakeGroup(0, answer);
  EXPECT_EQ((std::vector<std::string>{"makeResult 0 g1@conference.corp.test by=" + MucText(myJid_) +
                                          "/Me members=a@corp.test/Ann refused=b@corp.test/ msg=m1 e2e=1",
                                      "fetchversion stored="}),
            calls);
  EXPECT_EQ(1700000000123, sink.actions.back().tmServerside);
  ASSERT_NE(nullptr, Group());
  EXPECT_EQ("0", MucText(Group()->GetVersion()));
  EXPECT_EQ(MucText(myJid_), MucText(Group()->GetOwnerJID()));
  EXPECT_TRUE(Group()->IsE2EGroup());
  EXPECT_EQ((std::vector<std::string>{"a@corp.test"}), MemberRows());
}

TEST_F(MUCMgrTest, FailedMakeReportsMeWithTwoSecondsBeforeNow) {
  plat::clock::fake_clock clock;
  xmpp.createdGroupId = kG;
  int32_t conflict = 0;
  MakeGroupSpec_s spec;
  spec.name = L"T";
  spec.option = GroupOption_GroupChat;
  ASSERT_EQ(1, mgr.MakeGroupWith(spec, L"m1", {Member(L"a@corp.test")}, false, conflict));
  GroupData answer;
  answer.requestID = L"m1";
  mgr.OnMakeGroup(11, answer);
  EXPECT_EQ("makeResult 11 g1@conference.corp.test by=" + MucText(myJid_) + "/Me members= refused= msg=m1 e2e=0",
            calls.back());
  EXPECT_EQ((static_cast<int64_t>(Jvt::Time::Now().ToTimeT()) - 2) * 1000, sink.actions.back().tmServerside);
  EXPECT_EQ(nullptr, Group());
}

TEST_F(MUCMgrTest, DisconnectionAnswersEveryPendingRequestWithTen) {
  AddGroup(kG, L"3");
  xmpp.createdGroupId = L"g9@conference.corp.test";
  int32_t conflict = 0;
  MakeGroupSpec_s spec;
  spec.name = L"T";
  spec.option = GroupOption_GroupChat;
  ASSERT_EQ(1, mgr.MakeGroupWith(spec, L"m1", {Member(L"a@corp.test")}, false, conflict));
  ASSERT_EQ(1, mgr.DoSyncGroupInfo(kG, 0));
  mgr.OnGroupListReady();
  calls.clear();
  mgr.NotifyXmppDisconnected();
  EXPECT_EQ((std::vector<std::string>{"makeResult 10 g9@conference.corp.test by=" + MucText(myJid_) +
                                      "/Me members= refused= msg=m1 e2e=0"}),
            calls);
  EXPECT_EQ(4, Group()->syncState);
  EXPECT_TRUE(mgr.Requests().empty());
  EXPECT_EQ(0, mgr.IsGroupListReady());
  // Requests are refused while the connection is down.
  xmpp.connected = 0;
  EXPECT_EQ(0, mgr.MakeGroupWith(spec, L"m2", {Member(L"a@corp.test")}, false, conflict));
  EXPECT_EQ(1u, calls.size());
}

// ---- Group events.

TEST_F(MUCMgrTest, MakeEventForAnUnknownGroupAddsItWithMembersAndOwner) {
  GroupData e = ListResponse(L"", L"5", {Member(L"boss@corp.test", 10), Member(L"b@corp.test")});
  e.groupInfo._name = L"Ops";
  e.operatorJid = L"boss@corp.test";
  e.msgID = L"e1";
  mgr.NotifyGroupInfoUpdated(1, e);
  ASSERT_NE(nullptr, Group());
  EXPECT_EQ("boss@corp.test", MucText(Group()->GetOwnerJID()));
  EXPECT_EQ("Ops", MucText(Group()->GetGroupName()));
  EXPECT_EQ("5", MucText(Group()->GetVersion()));
  EXPECT_EQ((std::vector<std::string>{"b@corp.test", "boss@corp.test"}), MemberRows());
  EXPECT_EQ((std::vector<std::string>{"membersReady g1@conference.corp.test", "fetchversion stored=",
                                      "makeResult 0 g1@conference.corp.test by=boss@corp.test/ "
                                      "members=boss@corp.test/,b@corp.test/ refused= msg=e1 e2e=0"}),
            calls);
  EXPECT_NE(nullptr, model_->GetBuddyByJID(L"b@corp.test", 0));
}

TEST_F(MUCMgrTest, IgnoredEvents) {
  GroupData e = ListResponse(L"", L"5", {Member(L"boss@corp.test", 10)});
  e.operatorJid = myJid_;
  e.historyMsg = 1;
  mgr.NotifyGroupInfoUpdated(1, e);  // my own action read from history
  for (int type : {0, 11, 99}) mgr.NotifyGroupInfoUpdated(type, ListResponse(L"", L"5", {Member(L"x@corp.test")}));
  EXPECT_EQ(nullptr, Group());
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(Keys(2).empty());
}

TEST_F(MUCMgrTest, JidUpgradeEventMovesOnlyLegacyJids) {
  AddGroup(kG, L"3", {L"5551234@corp.test", L"carol@corp.test"});
  GroupMemberInfo_s legacy = Member(L"5551234@corp.test");
  legacy.phoneNumber = L"5551234";
  legacy.newJid = L"dave@corp.test";
  GroupMemberInfo_s other = Member(L"carol@corp.test");
  other.phoneNumber = L"5550000";
  other.newJid = L"mallory@corp.test";
  GroupMemberInfo_s ontoGroup = Member(L"5550001@corp.test");
  ontoGroup.phoneNumber = L"5550001";
  ontoGroup.newJid = L"g7@conference.corp.test";
  mgr.NotifyGroupInfoUpdated(8, ListResponse(L"", L"", {legacy, other, ontoGroup}));
  EXPECT_EQ((std::vector<std::string>{"carol@corp.test", "dave@corp.test"}), MemoryMembers());
  EXPECT_EQ("list g1@conference.corp.test v=3 c=0", calls.back());
}

// ---- Room list.

TEST_F(MUCMgrTest, PushedVersionUsesTheFiftyNineMinuteRule) {
  plat::clock::fake_clock clock;
  model_->SetMUCRoomListVersion(L"v7");
  mgr.UpdateMUCVersionFetchTime();
  clock.advance_ms(30 * 60 * 1000);
  mgr.OnRoomListVersionPush(L"v7");
  EXPECT_EQ((std::vector<std::string>{"groupListReady"}), calls);
  EXPECT_EQ(1, mgr.IsGroupListReady());
  mgr.OnRoomListVersionPush(L"v8");
  EXPECT_EQ("roomlist", calls.back());
  calls.clear();
  clock.advance_ms(30 * 60 * 1000);
  mgr.OnRoomListVersionPush(L"v7");
  EXPECT_EQ((std::vector<std::string>{"roomlist"}), calls);
}

TEST_F(MUCMgrTest, RoomListAddsUpdatesAndRemovesGroups) {
  AddGroup(kG, L"4");
  AddGroup(L"g2@conference.corp.test", L"6");
  AddGroup(L"g3@conference.corp.test", L"2");
  GroupInfo same, differs, fresh;
  same.groupID = kG;
  same.version = L"4";
  same._room_option = GroupOption_GroupChat;
  differs.groupID = L"g2@conference.corp.test";
  differs.version = L"7";
  differs._name = L"Renamed";
  differs._room_option = GroupOption_Channel;
  fresh.groupID = L"g4@conference.corp.test";
  fresh.version = L"1";
  fresh._name = L"New";
  fresh._room_option = GroupOption_GroupChat;
  mgr.SetCanUnstarChannel(0);
  mgr.OnListGroup(L"rl5", {same, differs, fresh});
  EXPECT_EQ(3, Group()->syncState);
  EXPECT_EQ(1, Group()->everSynced);
  EXPECT_EQ(1, Group(L"g2@conference.corp.test")->syncState);
  EXPECT_EQ("Renamed", MucText(Group(L"g2@conference.corp.test")->GetGroupName()));
  EXPECT_EQ(static_cast<uint64_t>(GroupOption_Channel), Group(L"g2@conference.corp.test")->GetGroupOption());
  ASSERT_NE(nullptr, Group(L"g4@conference.corp.test"));
  EXPECT_EQ("-1", MucText(Group(L"g4@conference.corp.test")->GetVersion()));
  EXPECT_EQ(1, Group(L"g4@conference.corp.test")->syncState);
  EXPECT_EQ(nullptr, Group(L"g3@conference.corp.test"));
  EXPECT_EQ((std::vector<std::string>{"g1@conference.corp.test", "g2@conference.corp.test",
                                      "g4@conference.corp.test"}),
            Keys(2));
  EXPECT_EQ("rl5", MucText(model_->GetMUCRoomListVersion()));
  EXPECT_EQ(1, mgr.GetCanUnstarChannel());
  EXPECT_EQ((std::vector<std::string>{"itemReady g1@conference.corp.test", "itemReady g2@conference.corp.test",
                                      "itemReady g4@conference.corp.test"}),
            calls);
  Restart();
  EXPECT_EQ("Renamed", MucText(Group(L"g2@conference.corp.test")->GetGroupName()));

  sink.chatState = 2;
  mgr.OnListGroup(L"rl6", {});
  EXPECT_EQ("-1", MucText(model_->GetMUCRoomListVersion()));
  EXPECT_TRUE(Keys(2).empty());
}

TEST_F(MUCMgrTest, FetchedVersionIsStoredOnlyOnSuccess) {
  GroupListVersionResult_s r;
  r.version = L"v3";
  r.result = 1;
  mgr.OnFetchGroupListVersion(r);
  EXPECT_TRUE(model_->GetMUCRoomListVersion().IsEmpty());
  r.result = 0;
  mgr.OnFetchGroupListVersion(r);
  EXPECT_EQ("v3", MucText(model_->GetMUCRoomListVersion()));
  ASSERT_EQ(1, mgr.RequestGroupListVersion());
  EXPECT_EQ("fetchversion stored=v3", calls.back());
}

}  // namespace
}  // namespace ns_orva_messager
