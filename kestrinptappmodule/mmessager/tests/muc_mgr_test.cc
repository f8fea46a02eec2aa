// The group chat manager against a scripted XMPP wrapper and a recording messenger (one ordered
// list of calls) over a real data model on its own database file and the fake clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMUCMgr.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/asyn_data/testing/AsynLoaderDoubles.h"
#include "kestrinptappmodule/mmessager/testing/DataModelFixture.h"
#include "kestrinptappmodule/mmessager/testing/MUCDoubles.h"
#include "platform/clock/clock.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;
using testing::MucText;

const wchar_t* const kG = L"g1@conference.corp.test";

// Builds a member as a server answer would carry it. Role 10 is the one the tests pass for the
// owner: in the forced sync below, ann comes with role 10 and GetOwnerJID then returns her. The
// default of 50 stands for a member without a special place.
GroupMemberInfo_s Member(const wchar_t* jid, int32_t role = 50, const wchar_t* name = L"") {
  GroupMemberInfo_s m;
  m.jid = jid;
  m.role = role;
  m.name = name;
  return m;
}

// Ties a manager to two doubles that write into one list, so a test can compare the order of
// requests to the server and notifications to the messenger in a single vector. The model is the
// real one from the base fixture, which lets the tests check both memory and the rows on file.
class MUCMgrTest : public testing::DataModelFixture {
 protected:
  void SetUp() override {
    DataModelFixture::SetUp();
    // Start has to come before Wire, because Wire copies the raw pointer out of model_.
    Start();
    Wire();
  }
  // The manager gets plain pointers and owns none of these objects. A test that calls Start itself
  // with seeded rows must call Wire again afterwards, or the manager keeps pointing at the model
  // that was replaced.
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
    // Detached first, so that the manager holds no pointer to the old model while Start replaces
    // it. The manager itself is not renewed: its pending requests survive, which is why the forced
    // sync test can still answer q1 after a restart.
    mgr.m_pData = nullptr;
    Start();
    mgr.m_pData = model_.get();
  }
  // Stores a group named Team. An empty member list leaves the stored members alone instead of
  // clearing them, and the result is null when the model returns no group or one of another type.
  COrvaGroup* AddGroup(const wchar_t* id, const wchar_t* version, std::vector<CStringW> members = {},
                       uint64_t option = GroupOption_GroupChat) {
    auto* g = dynamic_cast<COrvaGroup*>(model_->AddOrUpdateGroup(L"owner@corp.test", id, L"Team", version,
                                                                 static_cast<uint32_t>(option), 0));
    if (g && !members.empty()) model_->SetGroupMembers(id, members);
    return g;
  }
  // Looks the group up anew on every call. Tests use this instead of keeping the pointer, since
  // Restart builds a new model and a deleted group must come back as null.
  COrvaGroup* Group(const wchar_t* id = kG) { return dynamic_cast<COrvaGroup*>(model_->GetGroupByID(id)); }
  // Reads the member rows straight from the database file, where k1 is the group ID and k2 the
  // member's JID. This shows what was saved, as opposed to what the group object believes.
  std::vector<std::string> MemberRows(const wchar_t* id = kG) {
    return Sql("SELECT k2 FROM rec WHERE fam=3 AND k1='" + MucText(id) + "' ORDER BY k2");
  }
  // The same list taken from the group object. It is sorted here so that it can be compared with
  // MemberRows and with literals whatever order the object keeps. A group that is not stored gives
  // an empty list.
  std::vector<std::string> MemoryMembers(const wchar_t* id = kG) {
    std::vector<std::string> out;
    if (COrvaGroup* g = Group(id)) {
      for (const CStringW& j : g->GetMemberJIDs()) out.push_back(MucText(j));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // Builds an answer for kG; a test about another group must overwrite groupID. The version can
  // come as a full number in version, as a step such as 7:9 in diff, or both. A marker that is not
  // empty announces that another chunk follows.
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
  // The ID that the scripted wrapper gave to the request just sent, for tests that no longer count
  // requests by hand. After the second sync of a test it is q2.
  CStringW LastReq() const { return plat::text::utf8_to_wide("q" + std::to_string(xmpp.next)).c_str(); }

  // Declared before the doubles that point to it, so it outlives them on destruction.
  std::vector<std::string> calls;
  testing::ScriptedMUCWrapper xmpp;
  testing::RecordingMUCSink sink;
  // Declared last and therefore destroyed first, while the doubles and the model it points to
  // still exist.
  CMUCMgr mgr;
};

// ---- Version merge.

TEST_F(MUCMgrTest, VersionRuleTable) {
  // One row per rule. A diff applies when its base equals the stored version, or when the stored
  // version is unknown, written as -1. A full version without a diff applies just when nothing is
  // known yet, stored as -1 or empty.
  struct Case {
    const wchar_t* stored;  // nullptr: the group is not stored
    const wchar_t* diff;
    const wchar_t* version;
    // Tells whether the version text could be read, which is separate from whether it fits: stored
    // 7 with 6:9 is readable but not applicable.
    bool ok;
    int applicable;
    const char* newVersion;
  };
  // Where both forms are given, the full version names the result: 7:9 with version 11 gives 11,
  // not 9. Texts that are refused are a diff without an end (7:), without a colon (79), with a
  // base that is no number (a:9), a version that is no number (x1), and no version at all.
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
    // Removes the group of the previous row, so that the row with nullptr really runs without a
    // stored group.
    if (Group()) model_->DeleteSession(kG);
    if (c.stored) {
      ASSERT_NE(nullptr, AddGroup(kG, L"0")) << what;
      // Set on the object directly, so that the empty text and -1 reach the rule exactly as the
      // row states them.
      Group()->SetVersion(c.stored);
    }
    GroupData r = ListResponse(L"x", c.version, {}, c.diff);
    GroupVersionResult_s out;
    EXPECT_EQ(c.ok, mgr.ProcessVersionResponse(kG, r, out)) << what;
    // A refused answer leaves nothing to compare; the last two columns of such rows are fillers.
    if (!c.ok) continue;
    EXPECT_EQ(c.applicable, out.applicable) << what;
    EXPECT_EQ(c.newVersion, MucText(out.version)) << what;
  }
}

// The flag 1 makes the manager forget version 15 before it asks, so the request goes out with v=-1
// and c=1. Because -1 is on file before the answer comes, a client that stops in between asks for
// the full list again instead of trusting old members.
TEST_F(MUCMgrTest, ForcedSyncStoresUnknownVersionAsksForAllAndReplacesTheMembers) {
  AddGroup(kG, L"15", {L"old@corp.test", L"bob@corp.test"});
  ASSERT_EQ(1, mgr.DoSyncGroupInfo(kG, 1));
  EXPECT_EQ((std::vector<std::string>{"list g1@conference.corp.test v=-1 c=1"}), calls);
  EXPECT_EQ("-1", MucText(Group()->GetVersion()));
  // syncState reads 2 while the request is out and 3 once the answer has been merged.
  EXPECT_EQ(2, Group()->syncState);
  Restart();
  EXPECT_EQ("-1", MucText(Group()->GetVersion()));  // saved before the answer

  // Planted so that the answer has an admin to clear. It is set after Restart, since the reload
  // made a new group object.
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

// Each chunk with a marker triggers a follow-up request that carries the marker in c= and an empty
// version. The members are gathered in the manager until a chunk without a marker arrives, so an
// interrupted list never leaves half a group stored.
TEST_F(MUCMgrTest, ThreeChunksAreThreeRequestsAndOneMerge) {
  AddGroup(kG, L"-1");
  ASSERT_EQ(1, mgr.DoSyncGroupInfo(kG, 0));
  mgr.OnListGroupUsers(0, ListResponse(L"q1", L"4", {Member(L"a@corp.test", 10)}, L"", L"m1"));
  mgr.OnListGroupUsers(0, ListResponse(L"q2", L"", {Member(L"b@corp.test")}, L"", L"m2"));
  // The follow-up takes the place of the request it continues, so after two chunks one request is
  // pending, not three.
  EXPECT_EQ(1u, mgr.Requests().size());
  EXPECT_TRUE(MemberRows().empty());  // nothing merged before the last chunk
  mgr.OnListGroupUsers(0, ListResponse(L"q3", L"", {Member(L"c@corp.test")}));
  EXPECT_EQ((std::vector<std::string>{"list g1@conference.corp.test v=-1 c=1",
                                      "list g1@conference.corp.test v= c=m1",
                                      "list g1@conference.corp.test v= c=m2",
                                      "membersReady g1@conference.corp.test"}),
            calls);
  EXPECT_EQ((std::vector<std::string>{"a@corp.test", "b@corp.test", "c@corp.test"}), MemberRows());
  // The version came with the first chunk alone. It has to be kept through the empty versions of
  // the second and third.
  EXPECT_EQ("4", MucText(Group()->GetVersion()));
  EXPECT_TRUE(mgr.Requests().empty());
}

// An answer that repeats the stored version, here 8, means there is nothing to change. Its empty
// member list must not be taken for an empty group.
TEST_F(MUCMgrTest, UpToDateResponseWritesNothingYetReportsReady) {
  AddGroup(kG, L"8", {L"a@corp.test"});
  ASSERT_EQ(1, mgr.DoSyncGroupInfo(kG, 0));
  EXPECT_EQ("list g1@conference.corp.test v=8 c=0", calls.back());
  // Adds a member behind the manager's back. If the empty answer were merged as a full list, a and
  // z would both vanish from the rows.
  model_->SetGroupMembers(kG, {L"a@corp.test", L"z@corp.test"});
  mgr.OnListGroupUsers(0, ListResponse(L"q1", L"8", {}));
  EXPECT_EQ("membersReady g1@conference.corp.test", calls.back());
  EXPECT_EQ(3, Group()->syncState);
  EXPECT_EQ((std::vector<std::string>{"a@corp.test", "z@corp.test"}), MemberRows());
}

// The two halves differ in the base alone. 7:9 meets stored version 7 and is merged; 6:10 meets
// stored version 9 and must be dropped whole, because the changes between the two versions are not
// known here.
TEST_F(MUCMgrTest, DiffAppliesOnlyOnItsBase) {
  AddGroup(kG, L"7", {L"a@corp.test", L"b@corp.test"});
  ASSERT_EQ(1, mgr.DoSyncGroupInfo(kG, 0));
  GroupMemberInfo_s gone = Member(L"b@corp.test");
  // In a diff a member is added unless this flag is set, so b leaves while c joins and a, which is
  // not mentioned, stays.
  gone.isRemoved = 1;
  mgr.OnListGroupUsers(0, ListResponse(L"q1", L"", {gone, Member(L"c@corp.test")}, L"7:9"));
  EXPECT_EQ((std::vector<std::string>{"a@corp.test", "c@corp.test"}), MemberRows());
  EXPECT_EQ((std::vector<std::string>{"a@corp.test", "c@corp.test"}), MemoryMembers());
  EXPECT_EQ("9", MucText(Group()->GetVersion()));

  calls.clear();
  ASSERT_EQ(1, mgr.DoSyncGroupInfo(kG, 0));
  // The result code is 0, yet the sync counts as failed: syncState becomes 5, d is not added and
  // version 9 stays, so the next request still starts from what is really stored.
  mgr.OnListGroupUsers(0, ListResponse(LastReq(), L"", {Member(L"d@corp.test")}, L"6:10"));
  EXPECT_EQ(5, Group()->syncState);
  EXPECT_EQ("9", MucText(Group()->GetVersion()));
  EXPECT_EQ((std::vector<std::string>{"a@corp.test", "c@corp.test"}), MemberRows());
  EXPECT_EQ((std::vector<std::string>{"list g1@conference.corp.test v=9 c=0"}), calls);  // no membersReady
}

// A refused sync returns 0 and leaves no request behind. The cases are an ID that is no group, a
// group that already has a request out, a missing connection and a wrapper that does not take the
// request.
TEST_F(MUCMgrTest, SyncRefusals) {
  AddGroup(kG, L"3");
  EXPECT_EQ(0, mgr.DoSyncGroupInfo(L"ann@corp.test", 0));
  ASSERT_EQ(1, mgr.DoSyncGroupInfo(kG, 0));
  EXPECT_EQ(0, mgr.DoSyncGroupInfo(kG, 1));  // one request per group
  xmpp.connected = 0;
  // Uses another group on purpose: with kG the refusal could come from its pending request and
  // would prove nothing about the connection.
  EXPECT_EQ(0, mgr.DoSyncGroupInfo(L"g2@conference.corp.test", 0));
  EXPECT_EQ(1u, calls.size());
  xmpp.connected = 1;
  // Scripts one refusal by the wrapper itself, with the connection up.
  xmpp.refusals = {1};
  EXPECT_EQ(0, mgr.DoSyncGroupInfo(L"g2@conference.corp.test", 0));
  // The one left is the request for kG. Had the refused one been recorded, g2 could not be asked
  // for again.
  EXPECT_EQ(1u, mgr.Requests().size());
}

// Result 12 means that the server no longer has the group, so it is removed here with its members.
// Another error says nothing about the group and must leave it stored.
TEST_F(MUCMgrTest, NotFoundDeletesTheGroupAndOtherErrorsLeaveItFailedForTheNextSync) {
  AddGroup(kG, L"3", {L"a@corp.test"});
  AddGroup(L"g2@conference.corp.test", L"3");
  ASSERT_EQ(1, mgr.DoSyncGroupInfo(kG, 0));
  ASSERT_EQ(1, mgr.DoSyncGroupInfo(L"g2@conference.corp.test", 0));
  mgr.OnListGroupUsers(12, ListResponse(L"q1", L"", {}));
  EXPECT_EQ(nullptr, Group());
  EXPECT_EQ((std::vector<std::string>{"g2@conference.corp.test"}), Keys(2));
  EXPECT_TRUE(MemberRows().empty());
  // Reported as a successful destroy with my JID as the actor. The name Team is still in the
  // report although the group is gone by then.
  EXPECT_EQ("destroyResult 0 " + MucText(myJid_) + " g1@conference.corp.test Team", calls.back());

  GroupData r = ListResponse(L"q2", L"", {});
  // ListResponse fills in kG, so the ID of the second group has to be put over it.
  r.groupInfo.groupID = L"g2@conference.corp.test";
  mgr.OnListGroupUsers(5, r);
  // This 5 is the state, not the result code passed above; a diff on the wrong base ends in the
  // same state with result 0.
  EXPECT_EQ(5, Group(L"g2@conference.corp.test")->syncState);
  EXPECT_TRUE(mgr.Requests().empty());
  // Works because the failed request was taken off the list; a leftover entry would block the
  // group under the rule of one request per group.
  EXPECT_EQ(1, mgr.DoSyncGroupInfo(L"g2@conference.corp.test", 0));  // the pending sync may ask again
}

// ---- Request life cycle.

TEST_F(MUCMgrTest, ResultsForOtherRequestsChangeNothing) {
  // Answers are matched by request ID. An empty or unknown ID is ignored, and a known ID that
  // arrives through the wrong callback uses up the request without acting on it.
  AddGroup(kG, L"3");
  ASSERT_EQ(1, mgr.DoSyncGroupInfo(kG, 0));
  calls.clear();
  mgr.OnListGroupUsers(0, ListResponse(L"", L"4", {Member(L"x@corp.test")}));
  mgr.OnListGroupUsers(0, ListResponse(L"nope", L"4", {Member(L"x@corp.test")}));
  mgr.OnMakeGroup(0, ListResponse(L"q1", L"4", {}));  // a sync request is not a make request
  // The make callback has consumed q1 although it was a sync, so the proper answer on the next
  // line finds no request and changes nothing.
  EXPECT_TRUE(mgr.Requests().empty());
  mgr.OnListGroupUsers(0, ListResponse(L"q1", L"4", {Member(L"x@corp.test")}));  // second answer
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ("3", MucText(Group()->GetVersion()));
  EXPECT_TRUE(MemberRows().empty());
}

TEST_F(MUCMgrTest, MakeGroupSendsAndMergesTheAnswer) {
  // A channel whose name differs from the requested one in case and outer blanks. It still
  // conflicts, so names are compared trimmed and without regard to case.
  model_->AddOrUpdateGroup(L"", L"old@conference.corp.test", L"news", L"1", GroupOption_Channel, 0);
  int32_t conflict = 0;
  MakeGroupSpec_s spec;
  spec.name = L" News ";
  spec.option = GroupOption_Channel;
  EXPECT_EQ(0, mgr.MakeGroupWith(spec, L"m1", {Member(L"a@corp.test")}, false, conflict));
  // The output tells a name conflict apart from other refusals, since both return 0.
  EXPECT_EQ(1, conflict);
  spec.option = GroupOption_GroupChat;  // group chats may share a name
  // Refused for another reason: the sole invited JID is a group, so nobody is left to invite. The
  // conflict flag of the call before is set back to 0.
  EXPECT_EQ(0, mgr.MakeGroupWith(spec, L"m1", {Member(L"x@conference.corp.test")}, false, conflict));
  EXPECT_EQ(0, conflict);
  EXPECT_TRUE(calls.empty());

  // Makes the wrapper name the room at the time of the request. The answer below carries no group
  // ID, so the manager has to remember this one.
  xmpp.createdGroupId = kG;
  ASSERT_EQ(1, mgr.MakeGroupWith(spec, L"m1", {Member(L"a@corp.test", 50, L"Ann"), Member(L"b@corp.test")}, true,
                                 conflict));
  // The name goes out with its blanks; trimming serves the comparison alone.
  EXPECT_EQ("make name= News  me=" + MucText(myJid_) + " members=a@corp.test,b@corp.test option=17 req=m1",
            calls.back());
  calls.clear();
  GroupData answer;
  answer.requestID = L"m1";
  answer.msgtm = L"1700000000123";
  // The answer lists those who were not let in. What is stored is the request minus this list: a
  // and b were asked for, b was refused, a remains.
  answer.members = {Member(L"b@corp.test")};  // refused
  mgr.OnMakeGroup(0, answer);
  // The names come from the request, as the answer has none: Ann was given there and b had no
  // name. The version of the room list is fetched afterwards, because the new group has changed
  // that list.
  EXPECT_EQ((std::vector<std::string>{"makeResult 0 g1@conference.corp.test by=" + MucText(myJid_) +
                                          "/Me members=a@corp.test/Ann refused=b@corp.test/ msg=m1 e2e=1",
                                      "fetchversion stored="}),
            calls);
  // The text in msgtm is read as milliseconds and passed on unchanged.
  EXPECT_EQ(1700000000123, sink.actions.back().tmServerside);
  ASSERT_NE(nullptr, Group());
  // The answer brought no version, so the group starts at 0 with me as its owner.
  EXPECT_EQ("0", MucText(Group()->GetVersion()));
  EXPECT_EQ(MucText(myJid_), MucText(Group()->GetOwnerJID()));
  EXPECT_TRUE(Group()->IsE2EGroup());
  EXPECT_EQ((std::vector<std::string>{"a@corp.test"}), MemberRows());
}

// A client that names the new room only in its answer: the result, the stored group and its
// members are under the answer's group ID.
TEST_F(MUCMgrTest, MakeGroupTakesTheGroupIdFromTheAnswerWhenTheRequestHasNone) {
  int32_t conflict = 0;
  MakeGroupSpec_s spec;
  spec.name = L"Team";
  spec.option = GroupOption_GroupChat;
  ASSERT_EQ(1, mgr.MakeGroupWith(spec, L"m1", {Member(L"a@corp.test", 50, L"Ann"), Member(L"b@corp.test", 50, L"Bo")},
                                 false, conflict));
  calls.clear();
  GroupData answer;
  answer.requestID = L"m1";
  answer.groupInfo.groupID = kG;
  mgr.OnMakeGroup(0, answer);
  // Checked as an assertion, because calls.front on an empty vector would be undefined.
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ("makeResult 0 g1@conference.corp.test by=" + MucText(myJid_) +
                "/Me members=a@corp.test/Ann,b@corp.test/Bo refused= msg=m1 e2e=0",
            calls.front());
  ASSERT_NE(nullptr, Group());
  EXPECT_EQ("Team", MucText(Group()->GetGroupName()));
  EXPECT_EQ((std::vector<std::string>{"a@corp.test", "b@corp.test"}), MemberRows());
  // Guards against a group stored under the empty ID that the request still had.
  EXPECT_EQ(nullptr, model_->GetGroupByID(L""));
}

TEST_F(MUCMgrTest, FailedMakeReportsMeWithTwoSecondsBeforeNow) {
  // Holds the time still, so that the expected value computed below and the one the manager
  // computed use the same instant.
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
  // Without a server time the report uses the present one, cut to whole seconds, less two, in
  // milliseconds. At second 1000 that would be 998000.
  EXPECT_EQ((static_cast<int64_t>(Jvt::Time::Now().ToTimeT()) - 2) * 1000, sink.actions.back().tmServerside);
  EXPECT_EQ(nullptr, Group());
}

// A lost connection gives each pending request the answer 10, so that nobody waits for a reply
// that cannot come. A make is reported to the messenger; a sync shows its failure in syncState 4
// alone.
TEST_F(MUCMgrTest, DisconnectionAnswersEveryPendingRequestWithTen) {
  AddGroup(kG, L"3");
  xmpp.createdGroupId = L"g9@conference.corp.test";
  int32_t conflict = 0;
  MakeGroupSpec_s spec;
  spec.name = L"T";
  spec.option = GroupOption_GroupChat;
  ASSERT_EQ(1, mgr.MakeGroupWith(spec, L"m1", {Member(L"a@corp.test")}, false, conflict));
  ASSERT_EQ(1, mgr.DoSyncGroupInfo(kG, 0));
  // Sets the ready flag, so that the check below can show the disconnection clearing it. The call
  // it causes is dropped by the clear that follows.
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
  // Still the one makeResult from the disconnection: the refused request was neither sent nor
  // reported.
  EXPECT_EQ(1u, calls.size());
}

// ---- Group events.

TEST_F(MUCMgrTest, MakeEventForAnUnknownGroupAddsItWithMembersAndOwner) {
  // An event can tell of a group this client has never seen. It is then built from the event:
  // name, version, members and owner. Here boss is both the operator and the member with role 10,
  // so the test does not tell which of the two made him owner.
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
  // The data is complete before the messenger is told of the new group, so a listener that looks
  // it up on makeResult finds members and owner. The message ID of the event comes back as msg.
  EXPECT_EQ((std::vector<std::string>{"membersReady g1@conference.corp.test", "fetchversion stored=",
                                      "makeResult 0 g1@conference.corp.test by=boss@corp.test/ "
                                      "members=boss@corp.test/,b@corp.test/ refused= msg=e1 e2e=0"}),
            calls);
  // Members of the group become known as buddies too, not just as group rows.
  EXPECT_NE(nullptr, model_->GetBuddyByJID(L"b@corp.test", 0));
}

TEST_F(MUCMgrTest, IgnoredEvents) {
  GroupData e = ListResponse(L"", L"5", {Member(L"boss@corp.test", 10)});
  e.operatorJid = myJid_;
  // Both conditions count: DestroyEventOfAnotherMember shows that a history event whose operator
  // is not me is still carried out.
  e.historyMsg = 1;
  mgr.NotifyGroupInfoUpdated(1, e);  // my own action read from history
  // Types without a handler must not create the group, even with members in the event.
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
  // The number matches here, but the new JID is a group and can never stand for a person, so
  // nothing is moved.
  ontoGroup.newJid = L"g7@conference.corp.test";
  mgr.NotifyGroupInfoUpdated(8, ListResponse(L"", L"", {legacy, other, ontoGroup}));
  EXPECT_EQ((std::vector<std::string>{"carol@corp.test", "dave@corp.test"}), MemoryMembers());
  // The event has no version, so the manager also asks the server for the members, starting from
  // the stored version 3.
  EXPECT_EQ("list g1@conference.corp.test v=3 c=0", calls.back());
}

// ---- Room list.

TEST_F(MUCMgrTest, PushedVersionUsesTheFiftyNineMinuteRule) {
  // A pushed version that equals the stored one spares the room list request, but just while the
  // last fetch is recent. At 30 minutes v7 is enough to report the list as ready.
  plat::clock::fake_clock clock;
  model_->SetMUCRoomListVersion(L"v7");
  mgr.UpdateMUCVersionFetchTime();
  clock.advance_ms(30 * 60 * 1000);
  mgr.OnRoomListVersionPush(L"v7");
  EXPECT_EQ((std::vector<std::string>{"groupListReady"}), calls);
  EXPECT_EQ(1, mgr.IsGroupListReady());
  // A different version asks for the list at any age.
  mgr.OnRoomListVersionPush(L"v8");
  EXPECT_EQ("roomlist", calls.back());
  calls.clear();
  clock.advance_ms(30 * 60 * 1000);
  // Now 60 minutes after the recorded fetch. The version still matches, yet the list is requested
  // because the limit has passed.
  mgr.OnRoomListVersionPush(L"v7");
  EXPECT_EQ((std::vector<std::string>{"roomlist"}), calls);
}

// The incoming list is complete, so it is compared with what is stored in both directions. kG is
// unchanged, g2 has moved from version 6 to 7, g4 is new, and g3 is not listed and therefore goes.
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
  // Set to 0 so that the 1 found afterwards must come from the list.
  mgr.SetCanUnstarChannel(0);
  mgr.OnListGroup(L"rl5", {same, differs, fresh});
  // Equal versions mean that the members are current, so the group counts as synced without a
  // request of its own.
  EXPECT_EQ(3, Group()->syncState);
  EXPECT_EQ(1, Group()->everSynced);
  // State 1 marks a group whose members still have to be fetched. Name and option come with the
  // list and are taken over at once.
  EXPECT_EQ(1, Group(L"g2@conference.corp.test")->syncState);
  EXPECT_EQ("Renamed", MucText(Group(L"g2@conference.corp.test")->GetGroupName()));
  EXPECT_EQ(static_cast<uint64_t>(GroupOption_Channel), Group(L"g2@conference.corp.test")->GetGroupOption());
  ASSERT_NE(nullptr, Group(L"g4@conference.corp.test"));
  // The server's version 1 is not stored, because the members are not here yet. With 1 on file the
  // next sync would look up to date and the group would stay without members; -1 asks for the full
  // list.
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
  // An empty list removes the remaining groups. In this chat state the list version is saved as -1
  // instead of rl6, so it will not match a version pushed later.
  mgr.OnListGroup(L"rl6", {});
  EXPECT_EQ("-1", MucText(model_->GetMUCRoomListVersion()));
  EXPECT_TRUE(Keys(2).empty());
}

// A failed fetch may still carry a version text. Storing it would make a later push of v3 look
// already known, although the list was never read for it.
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

namespace ns_orva_messager {
namespace {

// ---- Property edits and destroying.

class MUCEditTest : public MUCMgrTest {
 protected:
  // Adds the admin double that takes property edits, admin changes, removals, quits and destroys.
  // It writes into the same list of calls, so their order against sync requests and notifications
  // stays visible.
  void SetUp() override {
    MUCMgrTest::SetUp();
    admin.calls = &calls;
    xmpp.admin = &admin;
  }
  // An answer that carries no group ID. The manager has to find the group and the wanted change
  // through the request ID.
  GroupData Iq(const CStringW& reqId, int32_t result, const wchar_t* version = L"") {
    GroupData r;
    r.requestID = reqId;
    r.result = result;
    r.groupInfo.version = version;
    return r;
  }
  testing::ScriptedGroupChatAdmin admin;
};

TEST_F(MUCEditTest, PropertyRuleTable) {
  // Each row turns the settings dialog's wishes into at most one request. The sent option starts
  // at 8 for a channel, plus 4 for the same organisation, 2 for public and 32 when new members may
  // not see the history: 8+4 gives 12, 8+4+2 gives 14, 8+32 gives 40.
  struct Case {
    uint64_t old;
    const wchar_t* name;
    int isPublic, sameOrg, seeHistory, plain;
    const char* sent;  // "" when refused or nothing to do
  };
  // Bits outside the dialog, such as 0x40 in 0x50, are not carried over. Nothing is sent for a
  // public group that is not limited to the organisation, for a channel that should turn back into
  // a plain chat, for an empty name, or when nothing differs. A new name and a new option together
  // travel in one properties request.
  const Case cases[] = {
      {0x10, L"Team", 0, 1, 1, 0, "option g1@conference.corp.test low=12 high=0"},
      {0x50, L"Team", 0, 1, 1, 0, "option g1@conference.corp.test low=12 high=0"},
      {0x08, L"Team", 1, 0, 1, 0, ""},
      {0x08, L"Team", 1, 1, 1, 0, "option g1@conference.corp.test low=14 high=0"},
      {0x08, L"Team", 0, 0, 1, 1, ""},
      {0x10, L"Team", 1, 0, 1, 1, ""},
      {0x10, L"Team", 0, 0, 1, 1, ""},
      {0x10, L"Other", 0, 0, 1, 1, "rename g1@conference.corp.test name=Other"},
      {0x10, L"Other", 0, 0, 0, 0, "properties g1@conference.corp.test name=Other option=40"},
      {0x0E, L"Team", 0, 0, 1, 0, "option g1@conference.corp.test low=8 high=0"},
      {0x10, L"", 0, 0, 1, 1, ""},
  };
  for (const Case& c : cases) {
    model_->DeleteSession(kG);
    AddGroup(kG, L"3", {}, c.old);
    calls.clear();
    GroupSummary_s s;
    s.name = c.name;
    s.isPublic = c.isPublic;
    s.isRestrictSameOrg = c.sameOrg;
    s.isNewMemberCanSeeMessageHistory = c.seeHistory;
    s.isPlainGroupChat = c.plain;
    CStringW req;
    const int32_t sent = mgr.ModifyGroupProperty(kG, s, req);
    const std::string what = "old=" + std::to_string(c.old) + " name=" + MucText(c.name);
    // The return value must agree with the calls: 1 exactly when something went out.
    EXPECT_EQ(std::string(c.sent).empty() ? 0 : 1, sent) << what;
    EXPECT_EQ(std::string(c.sent).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.sent}, calls)
        << what;
    // Drops the request this row left pending, so the next row starts clean. The manager then has
    // to be told my JID again.
    mgr.Reset();
    mgr.SetMyJid(myJid_);
  }
}

// Both groups here are plain chats. Making a chat with a used name is allowed, but renaming one to
// a used name is not.
TEST_F(MUCEditTest, RenameToAUsedNameIsRefused) {
  AddGroup(kG, L"3");
  model_->AddOrUpdateGroup(L"", L"g2@conference.corp.test", L"Taken", L"1", GroupOption_GroupChat, 0);
  CStringW req;
  EXPECT_EQ(0, mgr.ModifyGroupName(kG, L"Taken", req));
  EXPECT_TRUE(calls.empty());
  xmpp.connected = 0;
  // The name is free this time, so the missing connection is the sole reason to refuse.
  EXPECT_EQ(0, mgr.ModifyGroupName(kG, L"Free", req));
  EXPECT_TRUE(calls.empty());
}

// The new name is stored when the result arrives, not when the request is sent. The edit IDs start
// with a, since they come from the admin double, while list and invite requests count with q.
TEST_F(MUCEditTest, RenameResultStoresNameAndVersionAndNotifiesOnce) {
  AddGroup(kG, L"3");
  CStringW req;
  ASSERT_EQ(1, mgr.ModifyGroupName(kG, L"Renamed", req));
  EXPECT_EQ("a1", MucText(req));
  GroupData iq = Iq(req, 0);
  iq.groupInfo.versionDiff = L"3:4";  // on top of my version: no member sync needed
  mgr.OnMUCIQHandled(iq);
  mgr.OnMUCIQHandled(iq);  // a second answer is not mine
  // n and o tell which parts were changed. For a rename the option is reported as 0 with o=0, so a
  // listener must not take that 0 for the group's option.
  EXPECT_EQ((std::vector<std::string>{"rename g1@conference.corp.test name=Renamed",
                                      "propertyChanged 0 g1@conference.corp.test name=Renamed option=0 by=" +
                                          MucText(myJid_) + "/ n=1 o=0"}),
            calls);
  Restart();
  EXPECT_EQ("Renamed", MucText(Group()->GetGroupName()));
  EXPECT_EQ("4", MucText(Group()->GetVersion()));

  // Another client's rename event for the name I already have tells nobody.
  calls.clear();
  GroupData e;
  e.groupInfo.groupID = kG;
  e.groupInfo._name = L"Renamed";
  e.groupInfo.versionDiff = L"4:5";
  mgr.NotifyGroupInfoUpdated(6, e);
  EXPECT_TRUE(calls.empty());
}

TEST_F(MUCEditTest, FailedOptionChangeKeepsTheOptionAndReportsTheCode) {
  AddGroup(kG, L"3");
  CStringW req;
  // The option is passed as a low and a high half of 32 bits each; 0x0C appears as 12 in the
  // report.
  ASSERT_EQ(1, mgr.ModifyGroupOption(kG, 0x0C, 0, req));
  mgr.OnMUCIQHandled(Iq(req, 7));
  EXPECT_EQ(static_cast<uint64_t>(GroupOption_GroupChat), Group()->GetGroupOption());
  // The failed report still names the option that was wanted, with code 7 beside it. What is in
  // force has to be read from the group, which is unchanged.
  EXPECT_EQ("propertyChanged 7 g1@conference.corp.test name= option=12 by=" + MucText(myJid_) + "/ n=0 o=1",
            calls.back());

  // A successful one whose version does not apply stores the option and asks for the members.
  ASSERT_EQ(1, mgr.ModifyGroupOption(kG, 0x0C, 0, req));
  calls.clear();
  GroupData iq = Iq(req, 0);
  // The base 5 does not meet stored version 3. The option is known from the request and can be
  // stored, but members may have changed in between, hence the list request from version 3.
  iq.groupInfo.versionDiff = L"5:6";
  mgr.OnMUCIQHandled(iq);
  EXPECT_EQ(0x0Cu, Group()->GetGroupOption());
  // The first call, so the sync is requested before the messenger hears of the change.
  EXPECT_EQ("list g1@conference.corp.test v=3 c=0", calls.front());
  Restart();
  EXPECT_EQ(0x0Cu, Group()->GetGroupOption());
}

TEST_F(MUCEditTest, DestroyKeepsTheGroupOnFailureAndDeletesItOnSuccess) {
  AddGroup(kG, L"3", {L"a@corp.test"});
  int32_t created = 0;
  // Opens a chat session on the group, since a destroy has to remove that along with the group
  // data.
  ASSERT_NE(nullptr, model_->GetOrCreateSession(created, kG));
  ASSERT_EQ(1, mgr.DestroyGroup(kG));
  // A failed destroy leaves both the group and its chat in place. The user is still told, and the
  // group chats are still refreshed.
  mgr.OnMUCIQHandled(Iq(L"a1", 3));
  EXPECT_NE(nullptr, Group());
  EXPECT_NE(nullptr, model_->FindChatSessionByID(kG));
  EXPECT_EQ((std::vector<std::string>{"destroy g1@conference.corp.test",
                                      "destroyResult 3 " + MucText(myJid_) + " g1@conference.corp.test Team",
                                      "refreshGroupChats"}),
            calls);
  calls.clear();
  ASSERT_EQ(1, mgr.DestroyGroup(kG));
  // The second destroy has its own ID, a2. The answer to a1 used up the first request.
  mgr.OnMUCIQHandled(Iq(L"a2", 0));
  EXPECT_EQ(nullptr, Group());
  EXPECT_EQ(nullptr, model_->FindChatSessionByID(kG));
  EXPECT_TRUE(Keys(2).empty());
  EXPECT_TRUE(Keys(7).empty());
  // groupListChanged comes ahead of the result, and the name is still reported after the group has
  // been deleted, so it must be read beforehand.
  EXPECT_EQ((std::vector<std::string>{"destroy g1@conference.corp.test", "groupListChanged",
                                      "destroyResult 0 " + MucText(myJid_) + " g1@conference.corp.test Team",
                                      "fetchversion stored=", "refreshGroupChats"}),
            calls);
}

// Someone else destroyed the group, so the messenger gets destroyedByOwner instead of the result
// of a request. The event comes from history and still counts.
TEST_F(MUCEditTest, DestroyEventOfAnotherMember) {
  AddGroup(kG, L"3");
  GroupData e;
  e.groupInfo.groupID = kG;
  e.groupInfo._name = L"Team";
  e.historyMsg = 1;
  mgr.NotifyGroupInfoUpdated(5, e);
  EXPECT_EQ(nullptr, Group());
  EXPECT_EQ((std::vector<std::string>{"groupListChanged", "destroyedByOwner g1@conference.corp.test Team",
                                      "refreshGroupChats"}),
            calls);
  calls.clear();
  // A repeated event finds no stored group and stays silent, so the user is not told twice.
  mgr.NotifyGroupInfoUpdated(5, e);  // no longer stored: nothing
  EXPECT_TRUE(calls.empty());
}

TEST_F(MUCEditTest, DisconnectionAnswersEditsWithTen) {
  AddGroup(kG, L"3");
  AddGroup(L"g2@conference.corp.test", L"3");
  CStringW req;
  ASSERT_EQ(1, mgr.ModifyGroupName(kG, L"New", req));
  ASSERT_EQ(1, mgr.ModifyGroupOption(kG, 0x0C, 0, req));
  ASSERT_EQ(1, mgr.DestroyGroup(L"g2@conference.corp.test"));
  // An edit of both parts at once. The modified flags decide which fields count, and they return
  // as n=1 o=1 in the report.
  GroupInfo change;
  change._name = L"Both";
  change._room_option = 0x08;
  change._name_modified = 1;
  change._option_modified = 1;
  ASSERT_EQ(1, mgr.DoModifyGroupProperty(kG, change, req));
  calls.clear();
  mgr.NotifyXmppDisconnected();
  // The answers follow the order in which the requests were sent. The rename and the destroy name
  // me as the actor, while the option and the combined edit leave by empty.
  EXPECT_EQ((std::vector<std::string>{
                "propertyChanged 10 g1@conference.corp.test name=New option=0 by=" + MucText(myJid_) + "/ n=1 o=0",
                "propertyChanged 10 g1@conference.corp.test name= option=12 by=/ n=0 o=1",
                "destroyResult 10 " + MucText(myJid_) + " g2@conference.corp.test Team", "refreshGroupChats",
                "propertyChanged 10 g1@conference.corp.test name=Both option=8 by=/ n=1 o=1"}),
            calls);
  // None of the edits was confirmed, so the old name stays and the second group is not deleted.
  EXPECT_EQ("Team", MucText(Group()->GetGroupName()));
  EXPECT_NE(nullptr, Group(L"g2@conference.corp.test"));
  EXPECT_TRUE(mgr.Requests().empty());
}

// A subject change sets the group's name. The second delivery finds the name already in place and
// tells nobody, and a group that is not stored is ignored.
TEST_F(MUCEditTest, SubjectChangeNotifiesOnce) {
  AddGroup(kG, L"3", {}, 0x08);
  const Jvt::Time t = Jvt::Time::FromTimeT(1700000000);
  mgr.OnGroupDNChanged(0, kG, L"eve@corp.test", L"Topic", t);
  mgr.OnGroupDNChanged(0, kG, L"eve@corp.test", L"Topic", t);
  mgr.OnGroupDNChanged(0, L"none@conference.corp.test", L"eve@corp.test", L"Topic", t);
  EXPECT_EQ((std::vector<std::string>{"propertyChanged 0 g1@conference.corp.test name=Topic option=8 "
                                      "by=eve@corp.test/ n=1 o=0"}),
            calls);
  // The event time is handed over in milliseconds: 1700000000 seconds times 1000.
  EXPECT_EQ(1700000000000, sink.edits.back().tmServerside);
  Restart();
  EXPECT_EQ("Topic", MucText(Group()->GetGroupName()));
}

}  // namespace
}  // namespace ns_orva_messager

#include "kestrinptappmodule/mmessager/MMSearchData.h"
#include "kestrinptappmodule/mmessager/testing/SearchUtilDouble.h"

namespace ns_orva_messager {
namespace {

// ---- Membership, admins and public-room joins.

class MUCMembershipTest : public MUCMgrTest {
 protected:
  // Wired like the edit tests, because removals, quits and admin changes go to the admin double,
  // while invites go to the wrapper.
  void SetUp() override {
    MUCMgrTest::SetUp();
    admin.calls = &calls;
    xmpp.admin = &admin;
  }
  // An event caused by boss, who is not me. noVersionFetch keeps the room list version request out
  // of calls, which the make event test, without the flag, does record.
  GroupData Event(const wchar_t* msgId, const wchar_t* diff, std::vector<GroupMemberInfo_s> members) {
    GroupData e;
    e.msgID = msgId;
    e.operatorJid = L"boss@corp.test";
    e.groupInfo.groupID = kG;
    e.groupInfo.versionDiff = diff;
    e.groupInfo._room_option = GroupOption_GroupChat;
    e.members = std::move(members);
    e.noVersionFetch = 1;
    return e;
  }
  // Marks someone who joined through the event itself. These are the members the messenger is told
  // about.
  static GroupMemberInfo_s NewMember(const wchar_t* jid) {
    GroupMemberInfo_s m = Member(jid);
    m.isNewMember = 1;
    return m;
  }
  testing::ScriptedGroupChatAdmin admin;
};

// The second copy has base 3 while 4 is already stored. It must be known as a repeat, or it would
// queue a sync as the event with 9:10 does further down.
TEST_F(MUCMembershipTest, InviteEventDeliveredTwiceAddsAndNotifiesOnce) {
  AddGroup(kG, L"3", {L"a@corp.test"});
  GroupData e = Event(L"e1", L"3:4", {NewMember(L"d@corp.test")});
  mgr.NotifyGroupInfoUpdated(2, e);
  mgr.NotifyGroupInfoUpdated(2, e);
  EXPECT_EQ((std::vector<std::string>{"inviteResult 0 g1@conference.corp.test by=boss@corp.test/ "
                                      "members=d@corp.test/ refused= msg=e1"}),
            calls);
  EXPECT_EQ((std::vector<std::string>{"a@corp.test", "d@corp.test"}), MemberRows());
  EXPECT_EQ("4", MucText(Group()->GetVersion()));

  // Only old members: the data follows, nobody is told.
  calls.clear();
  mgr.NotifyGroupInfoUpdated(2, Event(L"e2", L"4:5", {Member(L"a@corp.test"), Member(L"e@corp.test")}));
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ((std::vector<std::string>{"a@corp.test", "d@corp.test", "e@corp.test"}), MemberRows());

  // A diff on another base queues the group for the messenger's pending sync.
  mgr.NotifyGroupInfoUpdated(2, Event(L"e3", L"9:10", {Member(L"f@corp.test")}));
  EXPECT_EQ((std::vector<std::string>{"pendingSync g1@conference.corp.test 550"}), calls);
  // The group waits in state 1 for that sync; no list request is sent from here.
  EXPECT_EQ(1, Group()->syncState);
}

// Requests that end up without anyone to act on return 0 and send nothing: a group as invitee, an
// empty list, a stranger to be removed, no admins, no group ID.
TEST_F(MUCMembershipTest, RequestsThatWouldSendNothing) {
  AddGroup(kG, L"3", {L"a@corp.test"});
  CStringW req;
  EXPECT_EQ(0, mgr.AddBuddyToGroup({Member(L"x@conference.corp.test")}, kG, req));
  EXPECT_EQ(0, mgr.AddBuddyToGroup({}, kG, req));
  EXPECT_EQ(0, mgr.RemoveBuddies({Member(L"stranger@corp.test")}, kG, req));
  EXPECT_EQ(0, mgr.AssignGroupAdmin(kG, {}, req, 0));
  EXPECT_EQ(0, mgr.QuitGroup(L"", req));
  EXPECT_TRUE(calls.empty());
  // Remove and quit go out even while the connection is down; invite does not.
  xmpp.connected = 0;
  EXPECT_EQ(0, mgr.AddBuddyToGroup({Member(L"b@corp.test")}, kG, req));
  EXPECT_EQ(1, mgr.RemoveBuddies({Member(L"a@corp.test")}, kG, req));
  EXPECT_EQ(1, mgr.QuitGroup(kG, req));
  EXPECT_EQ((std::vector<std::string>{"remove g1@conference.corp.test a@corp.test",
                                      "quit g1@conference.corp.test"}),
            calls);
}

// As with a new group, the answer names those who were refused. Of b and c, c is refused, so b is
// stored under version 4 and reported with the name Bob from the request.
TEST_F(MUCMembershipTest, InviteResultMergesAddedAndReportsRefused) {
  AddGroup(kG, L"3", {L"a@corp.test"});
  CStringW req;
  ASSERT_EQ(1, mgr.AddBuddyToGroup({Member(L"b@corp.test", 50, L"Bob"), Member(L"c@corp.test")}, kG, req));
  GroupData r;
  r.requestID = req;
  r.groupInfo.versionDiff = L"3:4";
  r.members = {Member(L"c@corp.test")};
  mgr.OnInviteBuddies(0, r);
  EXPECT_EQ("inviteResult 0 g1@conference.corp.test by=" + MucText(myJid_) +
                "/Me members=b@corp.test/Bob refused=c@corp.test/ msg=q1",
            calls.back());
  EXPECT_EQ((std::vector<std::string>{"a@corp.test", "b@corp.test"}), MemberRows());
  EXPECT_EQ("q1", MucText(sink.actions.back().requestId));
}

// Code 11 on a removal is treated as done: the report says 0, b is taken out and the version moves
// to 4.
TEST_F(MUCMembershipTest, RemoveResultElevenIsSuccess) {
  AddGroup(kG, L"3", {L"a@corp.test", L"b@corp.test"});
  CStringW req;
  ASSERT_EQ(1, mgr.RemoveBuddies({Member(L"b@corp.test")}, kG, req));
  GroupData r;
  r.requestID = req;
  r.groupInfo.versionDiff = L"3:4";
  mgr.OnRemoveBuddies(11, r);
  EXPECT_EQ("removeResult 0 g1@conference.corp.test by=" + MucText(myJid_) +
                "/Me members=b@corp.test/ refused= msg=a1",
            calls.back());
  EXPECT_EQ((std::vector<std::string>{"a@corp.test"}), MemberRows());
  EXPECT_EQ("4", MucText(Group()->GetVersion()));
}

// Unlike a failed destroy, a quit cut off by the disconnection still removes the chat here. The
// messenger receives code 10 together with the removal.
TEST_F(MUCMembershipTest, QuitWithTenStillDeletesTheSession) {
  AddGroup(kG, L"3", {L"a@corp.test"});
  int32_t created = 0;
  ASSERT_NE(nullptr, model_->GetOrCreateSession(created, kG));
  CStringW req;
  ASSERT_EQ(1, mgr.QuitGroup(kG, req));
  calls.clear();
  mgr.NotifyXmppDisconnected();
  EXPECT_EQ((std::vector<std::string>{"groupListChanged", "sessionRemoved g1@conference.corp.test",
                                      "quitResult 10 " + MucText(myJid_) + " g1@conference.corp.test",
                                      "refreshGroupChats"}),
            calls);
  EXPECT_EQ(nullptr, model_->FindChatSessionByID(kG));
  EXPECT_TRUE(Keys(7).empty());
}

// Three kinds of membership requests are open at once, and each gets its own report with code 10.
// Three calls in all shows that nothing else happens, and neither members nor admins change.
TEST_F(MUCMembershipTest, DisconnectionAnswersInviteRemoveAndAdminsWithTen) {
  AddGroup(kG, L"3", {L"a@corp.test"});
  CStringW req;
  ASSERT_EQ(1, mgr.AddBuddyToGroup({Member(L"b@corp.test")}, kG, req));
  ASSERT_EQ(1, mgr.RemoveBuddies({Member(L"a@corp.test")}, kG, req));
  ASSERT_EQ(1, mgr.AssignGroupAdmin(kG, {Member(L"a@corp.test")}, req, 1));
  calls.clear();
  mgr.NotifyXmppDisconnected();
  std::vector<std::string> codes;
  for (const GroupActionInfo_s& a : sink.actions) codes.push_back(std::to_string(a.code));
  EXPECT_EQ((std::vector<std::string>{"10", "10", "10"}), codes);
  EXPECT_EQ(3u, calls.size());
  EXPECT_EQ((std::vector<std::string>{"a@corp.test"}), MemberRows());
  EXPECT_TRUE(Group()->GetAdmins().empty());
  EXPECT_TRUE(mgr.Requests().empty());
}

TEST_F(MUCMembershipTest, AdminsResultAndHistoryEventUpdateTheAdminSet) {
  AddGroup(kG, L"3", {L"a@corp.test", L"b@corp.test"});
  CStringW req;
  ASSERT_EQ(1, mgr.AssignGroupAdmin(kG, {Member(L"a@corp.test")}, req, 0));
  EXPECT_EQ("admins g1@conference.corp.test a@corp.test v2=0", calls.back());
  GroupData iq;
  iq.requestID = req;
  iq.groupInfo.versionDiff = L"3:4";
  mgr.OnMUCIQHandled(iq);
  EXPECT_EQ((std::set<CStringW>{L"a@corp.test"}), Group()->GetAdmins());
  EXPECT_EQ("adminsAssigned 0 g1@conference.corp.test by=" + MucText(myJid_) +
                "/Me members=a@corp.test/ refused= msg=a1",
            calls.back());
  // The version fetch stands directly before the admin notification in the list.
  EXPECT_EQ("fetchversion stored=", calls[calls.size() - 2]);

  GroupData e = Event(L"e9", L"4:5", {Member(L"b@corp.test")});
  e.operatorJid = L"a@corp.test";
  e.historyMsg = 1;
  // The event names the new admins as a whole, so the set goes from a to b instead of growing to
  // both. It is saved, as the restart shows.
  mgr.NotifyGroupInfoUpdated(10, e);
  EXPECT_EQ((std::set<CStringW>{L"b@corp.test"}), Group()->GetAdmins());
  Restart();
  EXPECT_EQ((std::set<CStringW>{L"b@corp.test"}), Group()->GetAdmins());
}

TEST_F(MUCMembershipTest, PublicRoomJoinGoesThroughItsStates) {
  const wchar_t* kRoom = L"pub@conference.corp.test";
  testing::SearchUtilDouble util;
  COrvaPublicRoomSearchData rooms;
  rooms.SetSearchProvider(&util);
  // A public room has to be known from a search before it can be joined. The answer must carry the
  // search's own ID, here search-1, and the room found holds the name and option used later.
  ASSERT_TRUE(rooms.SearchPublicRoom("pub", 10));
  GroupInfo room;
  room.groupID = kRoom;
  room._name = L"Public";
  room._room_option = 0x0E;
  rooms.OnGetPublicRoomList(L"search-1", 0, {room}, "");
  ASSERT_NE(nullptr, rooms.FindRoom(kRoom));
  mgr.m_pPublicRooms = &rooms;

  // For a room the search did not find, the request is finished at once and no record is kept.
  EXPECT_EQ(1, mgr.ProcessJoinRoomRequest(L"unknown@conference.corp.test", 1, 0).done);
  EXPECT_EQ(1, mgr.ProcessJoinRoomRequest(L"unknown@conference.corp.test", 0, 0).done);
  EXPECT_TRUE(mgr.JoinRequests().empty());

  // Joining means inviting myself. Until the invite is answered the request is neither done nor
  // successful, just handled, and its record is in state 5.
  JoinRoomResult_s r = mgr.ProcessJoinRoomRequest(kRoom, 0, 0);
  EXPECT_EQ((std::vector<int32_t>{0, 0, 1}), (std::vector<int32_t>{r.done, r.success, r.handled}));
  ASSERT_EQ(1u, mgr.JoinRequests().size());
  EXPECT_EQ(5, mgr.JoinRequests().begin()->second->state);
  EXPECT_EQ("invite pub@conference.corp.test " + MucText(myJid_), calls.back());

  // A failed answer (8) keeps the record; asking again starts over.
  GroupData answer;
  answer.requestID = L"q1";
  mgr.OnInviteBuddies(3, answer);
  EXPECT_EQ(8, mgr.JoinRequests().begin()->second->state);
  EXPECT_EQ("joinConfirmed pub@conference.corp.test 3", calls.back());
  // Starts over from the kept record with a new invite, q2.
  ASSERT_EQ(0, mgr.ProcessJoinRoomRequest(kRoom, 0, 0).done);
  calls.clear();
  answer.requestID = L"q2";
  mgr.OnInviteBuddies(0, answer);
  EXPECT_TRUE(mgr.JoinRequests().empty());
  ASSERT_NE(nullptr, Group(kRoom));
  // Stored with -1, because nothing is known of the members yet; the list request with v=-1 below
  // fetches them. The option 0x0E is the one from the search result.
  EXPECT_EQ("-1", MucText(Group(kRoom)->GetVersion()));
  EXPECT_EQ(0x0Eu, Group(kRoom)->GetGroupOption());
  EXPECT_EQ((std::vector<std::string>{"joinConfirmed pub@conference.corp.test 0",
                                      "list pub@conference.corp.test v=-1 c=1", "fetchversion stored="}),
            calls);  // no invite notification for my own join
}

// The member left because the account was removed. It is announced as such and then reported as a
// removal with b as actor and member; the event's member has no name, so Bob comes from the
// operator. The repeated event adds nothing, and b also leaves the admin set.
TEST_F(MUCMembershipTest, QuitEventOfAMemberWithItsAccountGone) {
  AddGroup(kG, L"3", {L"a@corp.test", L"b@corp.test"});
  Group()->SetAdmins({L"b@corp.test"});
  GroupData e = Event(L"e5", L"3:4", {Member(L"b@corp.test")});
  e.operatorJid = L"b@corp.test";
  e.operatorName = L"Bob";
  e.accountRemoved = 1;
  mgr.NotifyGroupInfoUpdated(4, e);
  mgr.NotifyGroupInfoUpdated(4, e);
  EXPECT_EQ((std::vector<std::string>{"accountRemoved g1@conference.corp.test b@corp.test",
                                      "removeResult 0 g1@conference.corp.test by=b@corp.test/Bob "
                                      "members=b@corp.test/Bob refused= msg=e5"}),
            calls);
  EXPECT_EQ((std::vector<std::string>{"a@corp.test"}), MemberRows());
  EXPECT_TRUE(Group()->GetAdmins().empty());
}

}  // namespace
}  // namespace ns_orva_messager

#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "tools/testing/env.h"

namespace ns_orva_messager {
namespace {

// ---- A one-to-one history into a new group.

class GroupChatHistoryTest : public ::testing::Test {
 protected:
  // Adds a message to the one-to-one chat with ann. owned_ keeps the object alive, while list_
  // holds the plain pointers that the code under test receives, in the order of the calls.
  COrvaMessage* Add(const wchar_t* sender, const wchar_t* body, int64_t seconds, bool e2e = false) {
    auto m = std::make_unique<COrvaMessage>(L"ann@corp.test", nullptr, nullptr);
    m->m_senderName = sender;
    m->m_senderJid = std::wstring(sender) + L"@corp.test";
    m->SetBody(body);
    m->m_messageTime = Jvt::Time::FromTimeT(static_cast<time_t>(seconds));
    if (e2e) m->m_flags |= MessageFlag_E2E;
    owned_.push_back(std::move(m));
    list_.push_back(owned_.back().get());
    return owned_.back().get();
  }
  // Returns just the texts, after checking that each one is addressed to the new group.
  std::vector<std::string> Bodies(bool e2eGroup) {
    std::vector<std::string> out;
    for (const SendFileParam_s& s : CMUCMgr::GroupChatHistoryTexts(kG, list_, e2eGroup)) {
      EXPECT_EQ(MucText(kG), MucText(s.sessionId));
      out.push_back(MucText(s.body));
    }
    return out;
  }
  std::vector<std::unique_ptr<COrvaMessage>> owned_;
  std::vector<IOrvaMessage*> list_;
};

TEST_F(GroupChatHistoryTest, GoldenTextInTwoTimeZones) {
  const int64_t t0 = 1700000000;  // 2023-11-14 22:13:20 UTC
  // Messages in a row from one sender share a single line with the name; a new one starts when the
  // sender changes, as at four.
  Add(L"A", L"one", t0);
  Add(L"A", L"two", t0 + 61);
  list_.push_back(nullptr);  // absent entries are skipped
  Add(L"A", L"three", t0 + 3600);
  Add(L"B", L"four", t0 + 86400);
  Add(L"B", L"five", t0 + 86401);
  tqn::test::tz_pin tz("UTC");
  EXPECT_EQ((std::vector<std::string>{"A\r  11-14 22:13:20: one\r  11-14 22:14:21: two\r  11-14 23:13:20: three\r"
                                      "B\r  11-15 22:13:20: four\r  11-15 22:13:21: five\r"}),
            Bodies(false));
  // The text shows local time, so the same instants move by eight hours: 22:13:20 on 11-14 becomes
  // 06:13:20 on 11-15.
  tz.set("Asia/Shanghai");
  EXPECT_EQ((std::vector<std::string>{"A\r  11-15 06:13:20: one\r  11-15 06:14:21: two\r  11-15 07:13:20: three\r"
                                      "B\r  11-16 06:13:20: four\r  11-16 06:13:21: five\r"}),
            Bodies(false));
  // The items carry the instant whatever the zone.
  const auto texts = CMUCMgr::GroupChatHistoryTexts(kG, list_, false);
  // Five of the six entries, as the null one gives no item.
  ASSERT_EQ(5u, texts.front().historyItems.size());
  EXPECT_EQ(t0, texts.front().historyItems.front().time.GetTime());
  EXPECT_EQ("B@corp.test", MucText(texts.front().historyItems.back().senderJid));
}

TEST_F(GroupChatHistoryTest, LongHistoryIsCutAndTheRunContinuesWithoutItsName) {
  tqn::test::tz_pin tz("UTC");
  const std::wstring body(1000, L'x');
  // Each line takes 1019 characters: 18 for the time, 1000 for the body and one for the line end.
  // With the two for the name, four lines make 4078, still within 4095; the fifth brings 5097 and
  // closes the text.
  for (int i = 0; i < 6; ++i) Add(L"A", body.c_str(), 1700000000 + i);
  const auto texts = CMUCMgr::GroupChatHistoryTexts(kG, list_, false);
  ASSERT_EQ(2u, texts.size());
  EXPECT_GT(texts[0].body.GetLength(), 4095);
  EXPECT_EQ(L'A', texts[0].body.GetAt(0));
  EXPECT_EQ(5u, texts[0].historyItems.size());  // cut right after the line that passed 4095
  EXPECT_EQ(1u, texts[1].historyItems.size());
  // The sixth message opens the second text with its time, since the sender is still A and the
  // name is not repeated.
  EXPECT_EQ("  11-14 22:13:25: ", MucText(texts[1].body.Left(18)));
}

TEST_F(GroupChatHistoryTest, EndToEndMessagesOnlyGoIntoAnEndToEndGroup) {
  tqn::test::tz_pin tz("UTC");
  Add(L"A", L"plain", 1700000000);
  Add(L"A", L"secret", 1700000001, true);
  EXPECT_EQ((std::vector<std::string>{"A\r  11-14 22:13:20: plain\r"}), Bodies(false));
  EXPECT_EQ((std::vector<std::string>{"A\r  11-14 22:13:20: plain\r  11-14 22:13:21: secret\r"}), Bodies(true));
  // With the secret message alone no text is produced at all, instead of one with an empty body.
  list_ = {list_[1]};
  EXPECT_TRUE(Bodies(false).empty());
}

TEST_F(MUCMgrTest, EmptyOneToOneSessionSendsNothing) {
  AddGroup(kG, L"0");
  // The group exists, so it is the empty ID of the one-to-one chat that leaves nothing to send.
  mgr.SendGroupChatHistory(kG, L"");
  EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace ns_orva_messager

namespace ns_orva_messager {
namespace {

// ---- Message errors.

TEST_F(MUCMgrTest, MessageErrorsMarkTheMessageAndAskForASync) {
  const int64_t now = Jvt::Time::Now().ToInternalValue();
  // The model takes the stored send infos from its loader, which hands over the rows.
  testing::ScopedRecordingAsynLoaders loaders;
  // Seeds two sent messages with their send infos before the model opens the file. A failed
  // assertion leaves this lambda alone, not the whole test.
  Start([&](DB* db) {
    for (const wchar_t* id : {L"m1", L"m2"}) {
      orva_data::MessageDBRecordEx_s row;
      row.messageId = id;
      row.peerJid = kG;
      row.isMine = 1;
      row.state = 1;
      row.messageTime = now;
      ASSERT_TRUE(db->AddMessage(row));
      orva_data::MessageSendInfo_s info;
      info.messageId = id;
      info.sessionId = kG;
      info.sendTime = now - 1000000;  // sent a second before the message's time
      ASSERT_TRUE(db->AddMessageSendInfo(info));
    }
  });
  // Start has replaced the model from SetUp, so the manager must be pointed at the new one.
  Wire();
  // Not null once the model has asked for its send info loader. The rows are then filled in and
  // marked as loaded by hand, as no background work runs here.
  ASSERT_NE(nullptr, loaders.sendInfos());
  Db()->QueryAllMessageSendInfos(&loaders.sendInfos()->rows);
  loaders.sendInfos()->loaded = true;
  AddGroup(kG, L"3");
  // Reads the rows again on each call, so it shows what is on file at that moment.
  const auto sendTimes = [&] {
    std::vector<std::string> out;
    std::vector<orva_data::MessageSendInfo_s> rows;
    Db()->QueryAllMessageSendInfos(&rows);
    for (const auto& r : rows) out.push_back(MucText(r.messageId) + "@" + std::to_string(r.sendTime));
    std::sort(out.begin(), out.end());
    return out;
  };
  // No error code, no group or no message ID: in none of these is there a message to mark, so
  // nothing is sent or reported.
  mgr.NotifyMUCError(kG, 0, L"m1");
  mgr.NotifyMUCError(L"", 11, L"m1");
  mgr.NotifyMUCError(kG, 11, L"");
  EXPECT_TRUE(calls.empty());

  mgr.NotifyMUCError(kG, 11, L"m1");
  ASSERT_NE(nullptr, model_->FindSessionMessage(kG, L"m1"));
  // Code 11 puts the message in state 4, while 12 below gives state 5. Both also ask for a sync,
  // as the error suggests that the stored group is out of date.
  EXPECT_EQ(4, model_->FindSessionMessage(kG, L"m1")->GetMessageState());
  EXPECT_EQ((std::vector<std::string>{"messageFailed g1@conference.corp.test m1 11",
                                      "list g1@conference.corp.test v=3 c=0"}),
            calls);
  // A failed message keeps its send info, now under the message's time; the rows say so.
  EXPECT_EQ((std::vector<std::string>{"m1", "m2"}), Sql("SELECT k1 FROM rec WHERE fam=15 ORDER BY k1"));
  // m1 moves by one second, from now minus 1000000 to now; m2 has not failed yet and keeps its
  // earlier time.
  EXPECT_EQ((std::vector<std::string>{"m1@" + std::to_string(now), "m2@" + std::to_string(now - 1000000)}),
            sendTimes());
  // Clears the sync that the first error started. With it still pending, the second error could
  // not send its own list request.
  mgr.Reset();
  mgr.SetMyJid(myJid_);
  calls.clear();
  mgr.NotifyMUCError(kG, 12, L"m2");
  EXPECT_EQ(5, model_->FindSessionMessage(kG, L"m2")->GetMessageState());
  EXPECT_EQ((std::vector<std::string>{"messageFailed g1@conference.corp.test m2 12",
                                      "list g1@conference.corp.test v=3 c=0"}),
            calls);
  // A message the group refuses for good loses its send info.
  EXPECT_EQ((std::vector<std::string>{"m1"}), Sql("SELECT k1 FROM rec WHERE fam=15 ORDER BY k1"));
  Restart();  // the states were saved
  EXPECT_EQ(4, model_->FindSessionMessage(kG, L"m1")->GetMessageState());
  EXPECT_EQ(5, model_->FindSessionMessage(kG, L"m2")->GetMessageState());
}

}  // namespace
}  // namespace ns_orva_messager
