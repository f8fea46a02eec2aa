// Personal buddy groups against a scripted XMPP wrapper and sink (one ordered list of calls) over
// a real data model on its own database file.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMPersonalGroupMgr.h"
#include "kestrinptappmodule/mmessager/testing/DataModelFixture.h"
#include "kestrinptappmodule/mmessager/testing/ScriptedXmppWrapper.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;
using testing::Narrow;

// Drives CPersonalGroupMgr with requests, service answers and pushes, then compares what went out
// and what changed in the model. The wrapper and sink doubles both append to one list, so
// comparing it checks the order of calls across the two and that no extra call was made. SetUp
// hands over model_.get() last, after the base SetUp and Start(), and the manager is not ready
// until it has sink, wrapper and data. A request normally leaves a pending entry, and the answer
// with the same request id completes it.
class PersonalGroupTest : public testing::DataModelFixture {
 protected:
  void SetUp() override {
    DataModelFixture::SetUp();
    Start();
    xmpp.calls = &calls;
    sink.calls = &calls;
    mgr.SetSink(&sink);
    mgr.SetXmppWrapper(&xmpp);
    mgr.SetMessengerData(model_.get());
  }

  // The service's answer to a request: the version its group now has.
  void Respond(const CStringW& reqId, const wchar_t* version, int32_t result = 0, const wchar_t* groupId = L"") {
    PersonalGroupResponse_s r;
    r.requestId = reqId;
    r.groupVersion = version;
    r.result = result;
    r.groupId = groupId;
    // The answer is handled inside this call, so tests check groups, calls and database rows right
    // after it without turning a message loop.
    mgr.HandleResponse(r);
  }
  // A personal group made through a create answered with that id, version 1.
  CMessengerBuddyGroup* MakeGroup(const wchar_t* id, const wchar_t* name, std::vector<CStringW> buddies = {}) {
    // The create uses up a request id: after one MakeGroup the test's own first request is r2, not
    // r1.
    CStringW gid, req;
    EXPECT_EQ(1, mgr.CreatePersonalBuddyGroup(name, buddies, gid, req));
    Respond(req, L"1", 0, id);
    // Only the call list is emptied. sink.results still holds the create's result, so a test that
    // counts results must allow for it.
    calls.clear();
    return model_->FindBuddyGroupByGroupID(id);
  }
  // Fills only the group part. A move push is described by its from and to parts, so a test of one
  // builds the struct by hand.
  static PersonalGroupInfo_s Info(const wchar_t* id, const wchar_t* version, std::vector<CStringW> buddies = {},
                                  const wchar_t* name = L"") {
    PersonalGroupInfo_s info;
    info.group.id = id;
    info.group.version = version;
    info.group.name = name;
    info.buddies = std::move(buddies);
    return info;
  }
  // A null group reads as an empty list, so a missing group and one without members look the same
  // here.
  static std::vector<CStringW> Members(CMessengerBuddyGroup* g) { return g ? g->GetBuddyJids() : std::vector<CStringW>{}; }

  // Members are destroyed in reverse order: mgr goes first, while the doubles it points to and the
  // list they write to still exist. Keep mgr last and calls first.
  std::vector<std::string> calls;
  testing::ScriptedXmppWrapper xmpp;
  testing::PersonalGroupSinkDouble sink;
  CPersonalGroupMgr mgr;
};

TEST_F(PersonalGroupTest, CreateSendsUserIdsAndTheAnswerMakesAType500Group) {
  CStringW gid, req;
  ASSERT_EQ(1, mgr.CreatePersonalBuddyGroup(L"Team", {L"ann@corp.test/desk", L"", L"bob@corp.test"}, gid, req));
  EXPECT_EQ("r1", Narrow(req));
  EXPECT_TRUE(gid.IsEmpty());  // this service answers the id
  Respond(req, L"1", 0, L"g1");
  // The request carries only non-empty user ids, while the result hands back the caller's list
  // unchanged, hence the double comma where the blank entry stood. The blank gets no vcard request
  // and does not become a member.
  EXPECT_EQ((std::vector<std::string>{"create owner= name=Team buddies=ann,bob", "vcard ann@corp.test/desk 1",
                                      "vcard bob@corp.test 1", "created g1",
                                      "result action=1 id=g1 req=r1 result=0 buddies=ann@corp.test/desk,,bob@corp.test"}),
            calls);
  CMessengerBuddyGroup* g = model_->FindBuddyGroupByGroupID(L"g1");
  ASSERT_NE(nullptr, g);
  EXPECT_EQ(500, g->GetType());
  EXPECT_EQ("Team", Narrow(g->GetName()));
  EXPECT_EQ("1", Narrow(g->GetVersion()));
  EXPECT_EQ((std::vector<CStringW>{L"ann@corp.test/desk", L"bob@corp.test"}), Members(g));
  EXPECT_TRUE(mgr.PendingRequests().empty());
}

TEST_F(PersonalGroupTest, CreateHandsBackAnIdTheClientWroteAtTheCall) {
  xmpp.createdGroupId = L"g9";
  CStringW gid, req;
  ASSERT_EQ(1, mgr.CreatePersonalBuddyGroup(L"Team", {}, gid, req));
  // No answer has been delivered yet, so the id can only come from the create call itself.
  EXPECT_EQ("g9", Narrow(gid));
}

TEST_F(PersonalGroupTest, AddSendsTheUserIdWhileResultAndModelKeepTheFullJid) {
  CMessengerBuddyGroup* g = MakeGroup(L"g1", L"Team");
  CStringW req;
  ASSERT_EQ(1, mgr.AddBuddyToPersonalBuddyGroup({L"bob@corp.test/phone"}, L"g1", req));
  Respond(req, L"2");
  EXPECT_EQ((std::vector<std::string>{"add id=g1 buddies=bob", "vcard bob@corp.test/phone 1",
                                      "result action=4 id=g1 req=r2 result=0 buddies=bob@corp.test/phone"}),
            calls);
  EXPECT_EQ((std::vector<CStringW>{L"bob@corp.test/phone"}), Members(g));
  EXPECT_EQ("2", Narrow(g->GetVersion()));
  // The membership reaches the database.
  EXPECT_EQ((std::vector<std::string>{"bob@corp.test/phone"}),
            Sql("SELECT k2 FROM rec WHERE fam=5 AND k1='" + std::to_string(g->GetLocalId()) + "' ORDER BY k2"));
}

TEST_F(PersonalGroupTest, PushedUserIdsGetTheClientsDomain) {
  CMessengerBuddyGroup* g = MakeGroup(L"g1", L"Team");
  // MakeGroup left the group at version 1, so version 2 is the direct successor and the change
  // applies.
  EXPECT_EQ(1, mgr.NotifyPersonalGroupInfo(4, Info(L"g1", L"2", {L"carol", L"dave@other.test", L""})));
  EXPECT_EQ((std::vector<CStringW>{L"carol@corp.test", L"dave@other.test"}), Members(g));
  // The trailing comma is the empty third entry: it is reported to the sink still empty, without a
  // domain added.
  EXPECT_EQ((std::vector<std::string>{"vcard carol@corp.test 1", "vcard dave@other.test 1",
                                      "notify action=4 id=g1 buddies=carol@corp.test,dave@other.test,"}),
            calls);
  EXPECT_EQ("x@corp.test", Narrow(mgr.CompleteJid(L"x")));
  // An empty id stays empty instead of turning into a bare "@corp.test".
  EXPECT_EQ("", Narrow(mgr.CompleteJid(L"")));
}

TEST_F(PersonalGroupTest, RenameToAnEmptyNameSendsNothingButLogs) {
  MakeGroup(L"g1", L"Team");
  tqn::test::log_capture log;
  CStringW req;
  EXPECT_EQ(0, mgr.ModifyPersonalBuddyGroupName(L"g1", L"", req));
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(mgr.PendingRequests().empty());
  EXPECT_EQ(1u, log.count("INFO", "[CPersonalGroupMgr::ModifyPersonalBuddyGroupName] groupID:g1 groupName:, request ID:"));
}

// Which requests need a usable connection, and which inputs each one needs.
TEST_F(PersonalGroupTest, RequestsByConnectionAndInput) {
  struct Case {
    const char* what;
    int32_t connected;
    std::function<int32_t(CStringW&)> call;
    int32_t sent;
    const char* clientCall;  // "" when the client is not called
  };
  CStringW gid;
  // With the connection down, create, rename, delete and add are refused before the client is
  // called, but remove and move still go out and become pending. Neither g1 nor g2 exists in the
  // model here, so sending these requests does not depend on a local group.
  const std::vector<Case> cases = {
      {"create down", 0, [&](CStringW& r) { return mgr.CreatePersonalBuddyGroup(L"T", {L"a@x"}, gid, r); }, 0, ""},
      {"rename down", 0, [&](CStringW& r) { return mgr.ModifyPersonalBuddyGroupName(L"g1", L"N", r); }, 0, ""},
      {"delete down", 0, [&](CStringW& r) { return mgr.DeletePersonalBuddyGroup(L"g1", r); }, 0, ""},
      {"add down", 0, [&](CStringW& r) { return mgr.AddBuddyToPersonalBuddyGroup({L"a@x"}, L"g1", r); }, 0, ""},
      {"remove down", 0, [&](CStringW& r) { return mgr.RemoveBuddyToPersonalBuddyGroup({L"a@x"}, L"g1", r); }, 1,
       "remove id=g1 buddies=a"},
      {"move down", 0, [&](CStringW& r) { return mgr.MoveBuddyFromPersonalBuddyGroup({L"a@x"}, L"g1", L"g2", r); }, 1,
       "move from=g1 to=g2 buddies=a"},
      {"delete no id", 1, [&](CStringW& r) { return mgr.DeletePersonalBuddyGroup(L"", r); }, 0, ""},
      {"add no buddies", 1, [&](CStringW& r) { return mgr.AddBuddyToPersonalBuddyGroup({}, L"g1", r); }, 0, ""},
      {"remove no buddies", 1, [&](CStringW& r) { return mgr.RemoveBuddyToPersonalBuddyGroup({}, L"g1", r); }, 0, ""},
      {"move no to", 1, [&](CStringW& r) { return mgr.MoveBuddyFromPersonalBuddyGroup({L"a@x"}, L"g1", L"", r); }, 0, ""},
      {"delete up", 1, [&](CStringW& r) { return mgr.DeletePersonalBuddyGroup(L"g1", r); }, 1, "delete id=g1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    calls.clear();
    xmpp.connected = c.connected;
    // Nothing answers the requests sent here, so pending entries pile up from case to case and
    // only the difference can be checked.
    const size_t pendingBefore = mgr.PendingRequests().size();
    CStringW req;
    EXPECT_EQ(c.sent, c.call(req));
    EXPECT_EQ(std::string(c.clientCall).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.clientCall},
              calls);
    EXPECT_EQ(pendingBefore + (c.sent ? 1 : 0), mgr.PendingRequests().size());
  }
  // A refusal of the client leaves nothing pending.
  xmpp.connected = 1;
  xmpp.refusals = {1};
  CStringW req;
  const size_t pendingBefore = mgr.PendingRequests().size();
  EXPECT_EQ(0, mgr.DeletePersonalBuddyGroup(L"g1", req));
  EXPECT_EQ(pendingBefore, mgr.PendingRequests().size());
}

TEST_F(PersonalGroupTest, NothingWorksUntilSinkWrapperAndDataAreSet) {
  CPersonalGroupMgr bare;
  bare.SetSink(&sink);
  bare.SetXmppWrapper(&xmpp);
  CStringW gid, req;
  EXPECT_FALSE(bare.IsReady());
  EXPECT_EQ(0, bare.CreatePersonalBuddyGroup(L"T", {}, gid, req));
  // Remove goes out even without a connection, as the table of the previous test shows, so its 0
  // here comes from the missing data alone.
  EXPECT_EQ(0, bare.RemoveBuddyToPersonalBuddyGroup({L"a@x"}, L"g1", req));
  EXPECT_EQ(0, bare.NotifyPersonalGroupInfo(4, Info(L"g1", L"2", {L"a"})));
  EXPECT_TRUE(calls.empty());
}

TEST_F(PersonalGroupTest, CreateAnswerForAnExistingGroupOnlyReports) {
  CMessengerBuddyGroup* g = MakeGroup(L"g1", L"Team", {L"ann@corp.test"});
  CStringW gid, req;
  ASSERT_EQ(1, mgr.CreatePersonalBuddyGroup(L"Other", {L"bob@corp.test"}, gid, req));
  Respond(req, L"1", 0, L"g1");
  // Neither a "created" notice nor a vcard request for bob appears: the answer names a group the
  // model already has, so just the result is passed on.
  EXPECT_EQ((std::vector<std::string>{"create owner= name=Other buddies=bob",
                                      "result action=1 id=g1 req=r2 result=0 buddies=bob@corp.test"}),
            calls);
  EXPECT_EQ("Team", Narrow(g->GetName()));
  EXPECT_EQ((std::vector<CStringW>{L"ann@corp.test"}), Members(g));
}

TEST_F(PersonalGroupTest, FailedAnswerReachesTheSinkAndChangesNothing) {
  CMessengerBuddyGroup* g = MakeGroup(L"g1", L"Team");
  CStringW req;
  ASSERT_EQ(1, mgr.ModifyPersonalBuddyGroupName(L"g1", L"New", req));
  // Version 2 would follow the local 1, so it is the non-zero result, not the version rule, that
  // keeps the rename out.
  Respond(req, L"2", 1);
  EXPECT_EQ("Team", Narrow(g->GetName()));
  EXPECT_EQ("1", Narrow(g->GetVersion()));
  ASSERT_EQ(1u, sink.results.size() - 1);  // the create's, then this one
  EXPECT_EQ(1, sink.results.back().result);
  // Respond sets no action, so the 2 comes from what the manager remembered about the pending
  // rename.
  EXPECT_EQ(2, sink.results.back().action);
}

TEST_F(PersonalGroupTest, AnswerToAnotherRequestIsIgnoredWithTheWarning) {
  MakeGroup(L"g1", L"Team");
  CStringW req;
  ASSERT_EQ(1, mgr.DeletePersonalBuddyGroup(L"g1", req));
  tqn::test::log_capture log;
  calls.clear();
  // An unknown request id must not use up the pending delete: the real answer further down still
  // has to find its entry.
  Respond(L"r99", L"2");
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(1u, log.count("INFO", "[CPersonalGroupMgr::OnPersonalGroupResponse] Warning: not my request. Just ignore"));
  EXPECT_EQ(1u, mgr.PendingRequests().size());
  EXPECT_NE(nullptr, model_->FindBuddyGroupByGroupID(L"g1"));
  // Read the local id now: the next answer removes the group from the model, and the database
  // check needs the id afterwards.
  const int32_t localId = model_->FindBuddyGroupByGroupID(L"g1")->GetLocalId();
  Respond(req, L"2");
  EXPECT_EQ(nullptr, model_->FindBuddyGroupByGroupID(L"g1"));
  EXPECT_EQ("0", Sql("SELECT count(*) FROM rec WHERE fam=4 AND k1='" + std::to_string(localId) + "'").at(0));
}

// Local version 7: 8 and 7 apply, 6 is older, 9 means a change was missed.
TEST_F(PersonalGroupTest, PushedRenameFollowsTheVersionRule) {
  struct Case {
    const wchar_t* incoming;
    bool applied;
    std::vector<std::string> calls;
  };
  // The sink is notified in each case, applied or not. Only the gap, 7 to 9, also sends a sync
  // first, and that carries the local version 7 rather than the pushed 9.
  const std::vector<Case> cases = {
      {L"8", true, {"notify action=2 id=g1 buddies="}},
      {L"7", true, {"notify action=2 id=g1 buddies="}},
      {L"6", false, {"notify action=2 id=g1 buddies="}},
      {L"9", false, {"sync id=g1 version=7 type=500", "notify action=2 id=g1 buddies="}},
  };
  CMessengerBuddyGroup* g = MakeGroup(L"g1", L"Team");
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.incoming));
    // An applied case changes both name and version, so they are put back to keep the cases
    // independent of each other.
    g->SetName(L"Team");
    g->SetVersion(L"7");
    calls.clear();
    mgr.NotifyPersonalGroupInfo(2, Info(L"g1", c.incoming, {}, L"Renamed"));
    EXPECT_EQ(c.applied ? "Renamed" : "Team", Narrow(g->GetName()));
    EXPECT_EQ(c.applied ? Narrow(c.incoming) : "7", Narrow(g->GetVersion()));
    EXPECT_EQ(c.calls, calls);
  }
  // A group without a version always asks again.
  g->SetVersion(L"");
  calls.clear();
  mgr.NotifyPersonalGroupInfo(5, Info(L"g1", L"1", {L"a@corp.test"}));
  EXPECT_EQ((std::vector<std::string>{"sync id=g1 version= type=500", "notify action=5 id=g1 buddies=a@corp.test"}),
            calls);
}

TEST_F(PersonalGroupTest, MoveWithAGapInTheFromGroupStillAddsToTheToGroup) {
  CMessengerBuddyGroup* from = MakeGroup(L"g1", L"A", {L"ann@corp.test"});
  CMessengerBuddyGroup* to = MakeGroup(L"g2", L"B");
  PersonalGroupInfo_s info;
  info.buddies = {L"ann"};
  info.from.id = L"g1";
  info.from.version = L"5";  // local 1: a gap
  info.to.id = L"g2";
  info.to.version = L"2";
  // Each side is judged by its own version. For g1 the step from 1 to 5 is a gap, so ann stays
  // there and a sync is requested; for g2 the step from 1 to 2 follows, so ann is added. Until g1
  // is synced she is in both. The notice has an empty id because info.group was never filled.
  mgr.NotifyPersonalGroupInfo(6, info);
  EXPECT_EQ((std::vector<CStringW>{L"ann@corp.test"}), Members(from));
  EXPECT_EQ((std::vector<CStringW>{L"ann@corp.test"}), Members(to));
  EXPECT_EQ("1", Narrow(from->GetVersion()));
  EXPECT_EQ("2", Narrow(to->GetVersion()));
  EXPECT_EQ((std::vector<std::string>{"sync id=g1 version=1 type=500", "notify action=6 id= buddies=ann@corp.test"}),
            calls);
}

TEST_F(PersonalGroupTest, MoveAnswerMovesWhenBothVersionsFollow) {
  CMessengerBuddyGroup* from = MakeGroup(L"g1", L"A", {L"ann@corp.test", L"bob@corp.test"});
  CMessengerBuddyGroup* to = MakeGroup(L"g2", L"B");
  CStringW req;
  ASSERT_EQ(1, mgr.MoveBuddyFromPersonalBuddyGroup({L"ann@corp.test"}, L"g1", L"g2", req));
  // Built by hand because Respond has no from and to versions. Both groups stand at 1, so 2
  // follows on each side and ann leaves g1 and joins g2.
  PersonalGroupResponse_s r;
  r.requestId = req;
  r.groupVersion = L"2";
  r.fromGroupVersion = L"2";
  r.toGroupVersion = L"2";
  r.value1 = 11;
  r.value2 = 22;
  mgr.HandleResponse(r);
  EXPECT_EQ((std::vector<CStringW>{L"bob@corp.test"}), Members(from));
  EXPECT_EQ((std::vector<CStringW>{L"ann@corp.test"}), Members(to));
  ASSERT_FALSE(sink.results.empty());
  // The answer carried no group ids: these come from the pending request, while value1 and value2
  // are passed through from the answer.
  EXPECT_EQ("g1", Narrow(sink.results.back().fromGroupId));
  EXPECT_EQ("g2", Narrow(sink.results.back().toGroupId));
  EXPECT_EQ(11, sink.results.back().value1);
  EXPECT_EQ(22, sink.results.back().value2);
}

TEST_F(PersonalGroupTest, UnknownPushedActionAppliesNothingButIsReported) {
  CMessengerBuddyGroup* g = MakeGroup(L"g1", L"Team");
  // Version 2 would be accepted after 1, so the unknown action alone stops the change. The buddy's
  // domain is still completed before the sink hears of it.
  mgr.NotifyPersonalGroupInfo(9, Info(L"g1", L"2", {L"ann"}));
  EXPECT_TRUE(Members(g).empty());
  EXPECT_EQ((std::vector<std::string>{"notify action=9 id=g1 buddies=ann@corp.test"}), calls);
}

TEST(PersonalGroupNames, MakeGroupXmppName) {
  EXPECT_EQ("Team##500##g1", Narrow(MakeGroupXmppName(L"Team", L"g1")));
  // If either part is empty the whole name is empty, so no half-built name such as "##500##g1"
  // comes out.
  EXPECT_EQ("", Narrow(MakeGroupXmppName(L"", L"g1")));
  EXPECT_EQ("", Narrow(MakeGroupXmppName(L"Team", L"")));
  EXPECT_EQ("ann", Narrow(StripJidDomain(L"ann@corp.test/desk")));
  EXPECT_EQ("ann", Narrow(StripJidDomain(L"ann")));
}

TEST(PersonalGroupNames, CompareBuddyGroupOrder) {
  CMessengerBuddyGroup zeroZ(nullptr), upper(nullptr), lower(nullptr), other(nullptr);
  zeroZ.SetName(L"zzz");
  upper.SetName(L"TEAM");
  upper.SetType(500);
  lower.SetName(L"team");
  lower.SetType(500);
  other.SetName(L"Alpha");
  other.SetType(2);
  // Type decides before name: zeroZ keeps its default type and sorts ahead of type 2, although
  // "zzz" comes after "Alpha".
  EXPECT_TRUE(CompareBuddyGroupOrder(&zeroZ, &other));
  EXPECT_FALSE(CompareBuddyGroupOrder(&other, &zeroZ));
  // With equal types, names that differ only in case are equivalent: neither sorts before the
  // other.
  EXPECT_FALSE(CompareBuddyGroupOrder(&upper, &lower));
  EXPECT_FALSE(CompareBuddyGroupOrder(&lower, &upper));
  EXPECT_TRUE(CompareBuddyGroupOrder(&other, &lower));
  // A null on either side gives false, so the comparison never places a null before or after a
  // group.
  EXPECT_FALSE(CompareBuddyGroupOrder(nullptr, &lower));
  EXPECT_FALSE(CompareBuddyGroupOrder(&lower, nullptr));
}

}  // namespace
}  // namespace ns_orva_messager
