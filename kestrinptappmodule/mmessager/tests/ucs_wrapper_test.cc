// The contact-service wrapper's buddy-group sync over the web-service stand-in, whose script
// plays the contact service for request type 5001: pages under one track, the conversion of a
// page into buddy-group updates, the resume from a saved cursor context, late, foreign and
// failed answers, and the heartbeat's sync of pushed groups. The messenger's side is a
// recording sink in mode 2 over a real data model (the buddies the wrapper looks up).
#include <gtest/gtest.h>
#include <json/value.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMUcsWrapper.h"
#include "kestrinptappmodule/mmessager/MMVCardMgr.h"
#include "kestrinptappmodule/mmessager/testing/UcsWrapperFixture.h"
#include "tools/testing/log_capture.h"
#include "util/json/json_parse.h"

namespace ns_orva_messager {
namespace {

using KV_webservice::UcsGroupInfo;
using KV_webservice::UcsMemberItem;
using testing::ucs::G;
using testing::ucs::M;
using testing::ucs::PageAnswer;
using testing::ucs::U8;
using testing::ucs::V;

// A text that does not parse fails the calling test but lets it go on, because ASSERT_TRUE cannot
// be used in a function that returns a value. The field checks that follow may then fail as well.
Json::Value ParseContext(const std::string& text) {
  Json::Value v;
  EXPECT_TRUE(tqn::json::parse(text, &v)) << text;
  return v;
}

class UcsWrapperTest : public testing::ucs::UcsWrapperFixture {};

// ---- pages

TEST_F(UcsWrapperTest, ThreePagesShareOneTrackAndTheLastEndsTheSync) {
  // g9 is cached but not one of my groups, so it must stay out of the requests; g2 is mine but not
  // cached. The requests expected below therefore name g1, g2 and g3, and no g9.
  ucsSink_.cached = {V(L"g1", L"5", L"one"), V(L"g3", L"7", L"three"), V(L"g9", L"1", L"not mine")};
  // A PageAnswer holds the result, the cursor of the next page and the page's groups. Cursor 2
  // here becomes cursor=2 in the second request, the 3 of p2 gives the third request, and the -1
  // of p3 ends the sync.
  PageAnswer p1{0, 2, {G(L"g1", L"6"), G(L"g3", L"8")}};
  p1.groups[0].items = {M(L"a@x.invalid")};
  PageAnswer p2{0, 3, {G(L"g1", L"6")}};
  p2.groups[0].items = {M(L"b@x.invalid")};
  PageAnswer p3{0, -1, {G(L"g3", L"8")}};
  p3.groups[0].items = {M(L"c@x.invalid")};
  // Asked() writes each group as id/localVersion/targetVersion. g1 goes out as g1/5/ first and as
  // g1/5/6 once page one has reported version 6; g2 has neither version and stays g2// throughout.
  service_.answers = {p1, p2, p3};

  wrapper_->SyncBuddyGroupVersions(L"");
  // One Pump carries the sync through its three pages: a follow-up request sent while an answer is
  // handled is itself answered before Pump returns.
  Pump();

  // The first asks with the cached versions of my groups (g2 has none: its id alone); the
  // others ask for the snapshot the first page answered.
  EXPECT_EQ(service_.Asked(), (std::vector<std::string>{"cursor=0 versions=g1/5/,g2//,g3/7/",
                                                        "cursor=2 versions=g1/5/6,g2//,g3/7/8",
                                                        "cursor=3 versions=g1/5/6,g2//,g3/7/8"}));
  ASSERT_EQ(ucsSink_.pages.size(), 3u);
  const Json::Value c1 = ParseContext(ucsSink_.pages[0].context);
  const Json::Value c2 = ParseContext(ucsSink_.pages[1].context);
  ASSERT_TRUE(c1["trackid"].isString());
  EXPECT_FALSE(c1["trackid"].asString().empty());
  // The id is made for the sync, not given by the test, so the checks are that it is filled and
  // that both pages carry the same one.
  EXPECT_EQ(c1["trackid"], c2["trackid"]);
  EXPECT_EQ(c1["cursor"].asInt(), 2);
  EXPECT_EQ(c2["cursor"].asInt(), 3);
  // The context holds what the next request asks with.
  ASSERT_EQ(c2["groups"].size(), 3u);
  EXPECT_EQ(c2["groups"][0]["groupId"].asString(), "g1");
  EXPECT_EQ(c2["groups"][0]["localVersion"].asString(), "5");
  EXPECT_EQ(c2["groups"][0]["targetVersion"].asString(), "6");
  // A version that is not known is left out of the saved context rather than written as an empty
  // text, so the entry for g2 has its id as the single key.
  EXPECT_EQ(c2["groups"][1].getMemberNames(), (std::vector<std::string>{"groupId"}));
  EXPECT_EQ(c2["groups"][2]["targetVersion"].asString(), "8");
  // The last page answered cursor -1, which leaves nothing to resume, so it hands over an empty
  // context. A filled one here would make a later start resume a sync that is already done.
  EXPECT_TRUE(ucsSink_.pages[2].context.empty());
  // Jids() writes group:jid for each member and a bare "g3:" for a group without any. Page one has
  // no members for g3, yet the group must still reach the sink with its new version.
  const std::vector<std::vector<std::string>> jids = {{"g1:a@x.invalid", "g3:"}, {"g1:b@x.invalid"}, {"g3:c@x.invalid"}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ucsSink_.pages[i].responseOk, 1);
    EXPECT_EQ(ucsSink_.pages[i].Jids(), jids[i]);
  }
  EXPECT_EQ(ucsSink_.already, 1);
  // The track has to be released with the last page, since the heartbeat sends nothing while one
  // is open.
  EXPECT_TRUE(wrapper_->tracker()->IsEmpty());
  EXPECT_EQ(wrapper_->IsSyncBuddyGroupVersionsCalled(), 1);
  EXPECT_EQ(wrapper_->fullySynced(), 1);
}

TEST_F(UcsWrapperTest, PagesBecomeMemberActionsInTheirOrder) {
  // Two buddies the messenger knows: one whose vCard texts the service now reports changed,
  // one whose texts it reports as they are.
  COrvaBuddy* known = AddBuddy(L"known@x.invalid", L"kept-known", 2);
  COrvaBuddy* same = AddBuddy(L"same@x.invalid", L"kept-same", 1);
  ASSERT_NE(known, nullptr);
  ASSERT_NE(same, nullptr);
  // Checks the setup first: if the data model could not find the buddy by its jid, the rows with
  // kept texts would fail for a reason that has nothing to do with the wrapper.
  ASSERT_EQ(model_->GetVCardMgr()->FindBuddy(L"known@x.invalid"), known);

  // The third argument comes back as the group's value in statusMap: 3 for g1 and 2 for g2.
  UcsGroupInfo group = G(L"g1", L"9", 3);
  group.items = {M(L"known@x.invalid", 1)};
  group.added = {M(L"new@x.invalid", 2)};
  // The 7 must not come through. Members from items and added keep their second argument as
  // subtype (1 and 2 here), while an updated member is expected with subtype 0.
  UcsMemberItem changed = M(L"known@x.invalid", 7);
  changed.vcardText3 = L"http://pictures.invalid/new";
  UcsMemberItem unchanged = M(L"same@x.invalid");
  unchanged.vcardText1 = same->GetEmail();
  unchanged.vcardText2 = same->GetPhoneNumber();
  unchanged.vcardText3 = same->GetPictureUrl();
  // There is no buddy for the stranger, so there are no kept texts to compare with and the update
  // row stands alone.
  group.updated = {changed, unchanged, M(L"stranger@x.invalid")};
  // The third argument arrives as removedFlag. The order expected is gone0, gone1, gone2, with the
  // unflagged member first, although gone1 is listed ahead of it here.
  group.deleted = {M(L"gone1@x.invalid", 0, 1), M(L"gone0@x.invalid"), M(L"gone2@x.invalid", 0, 1)};
  // A group without an id is dropped together with its members: the page ends up with two updates,
  // and statusMap has no entry under an empty key.
  UcsGroupInfo nameless = G(L"", L"3");
  nameless.items = {M(L"ghost@x.invalid")};
  service_.answers = {PageAnswer{0, -1, {group, nameless, G(L"g2", L"4", 2)}}};

  wrapper_->SyncBuddyGroupVersions(L"");
  Pump();

  ASSERT_EQ(ucsSink_.pages.size(), 1u);
  const auto& page = ucsSink_.pages[0];
  EXPECT_EQ(page.statusMap, (std::map<Jvt::CStringW, int32_t>{{L"g1", 3}, {L"g2", 2}}));
  ASSERT_EQ(page.updates.size(), 2u);
  const BuddyGroupUpdate& u = page.updates[0];
  EXPECT_EQ(U8(u.groupId), "g1");
  EXPECT_EQ(U8(u.name), "g1-name");
  EXPECT_EQ(U8(u.version), "9");
  EXPECT_EQ(u.groupAttribute, 5);
  struct Row {
    const char* jid;
    // Action 0 stands for members from items and added, 1 for updated, 2 for deleted, and 3 for
    // the extra row that follows an update whose vCard texts differ from the buddy's.
    int action, subtype, removedFlag;
    const char* profile1;  // the known buddy's kept vCard text
    int subscription;      // the known buddy's, else 8
    const char* text1;
  };
  // Read from the buddies instead of written as numbers, so the rows compare with what the data
  // model really holds. Members without a buddy are expected with 8, and so is the action 3 row,
  // even though its jid belongs to a known buddy.
  const int knownSub = known->GetSubscription();
  const int sameSub = same->GetSubscription();
  const Row rows[] = {
      {"known@x.invalid", 0, 1, 0, "kept-known", knownSub, "known@x.invalid name"},
      {"new@x.invalid", 0, 2, 0, "", 8, "new@x.invalid name"},
      {"known@x.invalid", 1, 0, 0, "kept-known", knownSub, "known@x.invalid name"},
      {"known@x.invalid", 3, 0, 0, "", 8, ""},
      {"same@x.invalid", 1, 0, 0, "kept-same", sameSub, "same@x.invalid name"},
      {"stranger@x.invalid", 1, 0, 0, "", 8, "stranger@x.invalid name"},
      {"gone0@x.invalid", 2, 0, 0, "", 8, ""},
      {"gone1@x.invalid", 2, 0, 1, "", 8, ""},
      {"gone2@x.invalid", 2, 0, 1, "", 8, ""},
  };
  // An ASSERT, because the loop indexes actions by the number of rows and would read past the end
  // of a shorter list.
  ASSERT_EQ(u.actions.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    const BuddyMemberAction& a = u.actions[i];
    EXPECT_EQ(U8(a.jid), rows[i].jid);
    EXPECT_EQ(a.action, rows[i].action);
    EXPECT_EQ(a.subtype, rows[i].subtype);
    EXPECT_EQ(a.removedFlag, rows[i].removedFlag);
    EXPECT_EQ(U8(a.profile1), rows[i].profile1);
    EXPECT_EQ(a.subscription, rows[i].subscription);
    EXPECT_EQ(U8(a.text1), rows[i].text1);
  }
  // A known buddy's profile texts come along; the member's own texts win over the buddy's.
  EXPECT_EQ(U8(u.actions[0].profile2), U8(known->GetAltPhoneNumber()));
  EXPECT_EQ(U8(u.actions[0].profile4), "saved-known@x.invalid");
  EXPECT_EQ(U8(u.actions[0].text2), "known@x.invalid first");
  EXPECT_EQ(U8(u.actions[2].vcardText3), "http://pictures.invalid/new");
  EXPECT_EQ(U8(page.updates[1].groupId), "g2");
  // g2 came without members and still makes an update, which lets its version reach the messenger.
  EXPECT_TRUE(page.updates[1].actions.empty());
}

TEST_F(UcsWrapperTest, UpdatesBecomeTheDataModelsGroupInfo) {
  BuddyGroupUpdate u;
  u.groupId = L"g1";
  u.name = L"Team";
  u.version = L"9";
  // The groupAttribute value arrives as the option of the group info. personal and fullList are
  // not set from anything filled in here and are expected as 0.
  u.groupAttribute = 1;
  BuddyMemberAction a;
  a.jid = L"m@x.invalid";
  a.text1 = L"Display";
  a.text2 = L"First";
  a.text3 = L"Last";
  a.vcardText1 = L"m@mail.invalid";
  a.vcardText2 = L"+49301";
  a.vcardText3 = L"http://pictures.invalid/m";
  // subtype becomes the kind of the nested buddy record, action keeps its name, and removedFlag
  // becomes accountDeactivated. The 2, 2 and 1 are checked one by one at the end.
  a.subtype = 2;
  a.action = 2;
  a.removedFlag = 1;
  a.profile1 = L"kept";
  a.profile2 = L"+49302";
  a.profile3 = L"100";
  a.profile4 = L"saved";
  a.profile5 = L"{}";
  u.actions = {a};
  const BuddyGroupInfo_s info = ToBuddyGroupInfo(u);
  EXPECT_EQ(U8(info.serverGroupId), "g1");
  EXPECT_EQ(U8(info.name), "Team");
  EXPECT_EQ(U8(info.version), "9");
  EXPECT_EQ(info.option, 1);
  EXPECT_EQ(info.personal, 0);
  EXPECT_EQ(info.fullList, 0);
  ASSERT_EQ(info.members.size(), 1u);
  const GroupBuddyInfo_s& m = info.members[0];
  // Each source text is different, so two fields swapped in the conversion show up as a mismatch.
  // Note that profile1 lands in vcardText, while the three vcardText fields go to email,
  // phoneNumber and avatarUrl.
  const std::vector<std::string> got = {U8(m.jid), U8(m.displayName), U8(m.firstName), U8(m.lastName),
                                        U8(m.avatarUrl), U8(m.buddy.email), U8(m.buddy.phoneNumber),
                                        U8(m.buddy.vcardText), U8(m.buddy.phoneNumber2), U8(m.buddy.pbxNumber),
                                        U8(m.buddy.savedText), U8(m.buddy.extensionJson)};
  EXPECT_EQ(got, (std::vector<std::string>{"m@x.invalid", "Display", "First", "Last", "http://pictures.invalid/m",
                                           "m@mail.invalid", "+49301", "kept", "+49302", "100", "saved", "{}"}));
  EXPECT_EQ(m.action, 2);
  EXPECT_EQ(m.accountDeactivated, 1);
  // The test never sets a.subscription, so the 8 is the default of BuddyMemberAction, the same
  // value that members without a buddy show in the page test.
  EXPECT_EQ(m.subscription, 8);
  EXPECT_EQ(m.buddy.kind, 2);
}

// ---- resume

TEST_F(UcsWrapperTest, ASavedContextResumesOnlyWhileItFitsMyGroups) {
  // There are three outcomes. A context that fits is resumed with its own cursor and versions, one
  // that is refused is replaced by a full sync from cursor 0, and one that parses but names no
  // groups sends nothing, which an empty asked list stands for.
  struct Row {
    const char* name;
    const char* context;
    std::vector<std::string> asked;  // the first request, when any
    const char* log;                 // a line the start writes
  };
  const std::string full = "cursor=0 versions=g1/5/,g2//,g3/7/";
  // The resumed row names g1 and g2 only, and its request does the same: the groups come from the
  // context, not from my groups, so g3 is missing. A cursor given as text is not reported as an
  // error, but it does not count as a cursor and the sync starts at 0. Repeated keys and too deep
  // nesting are refused by the parser, before any group is looked at.
  const Row rows[] = {
      {"resumed", R"({"trackid":"T-saved","cursor":3,"groups":[{"groupId":"g1","localVersion":"5","targetVersion":"6"},{"groupId":"g2"}]})",
       {"cursor=3 versions=g1/5/6,g2//"}, "emit request"},
      {"not my group", R"({"trackid":"T","cursor":3,"groups":[{"groupId":"g1"},{"groupId":"g7"}]})", {full},
       "[COrvaUcsWrapper::IsGoodPagedRequestVersion], failed to find group:g7"},
      {"group without id", R"({"trackid":"T","cursor":3,"groups":[{"localVersion":"1"}]})", {full},
       "[COrvaUcsWrapper::IsGoodPagedRequestVersion], empty group id"},
      {"no groups", R"({"trackid":"T","cursor":3})", {},
       "[COrvaUcsWrapper::RequestSyncBuddyGroups], buddy group versions is empty"},
      {"cursor as text", R"({"trackid":"T","cursor":"3","groups":[{"groupId":"g1"}]})", {full}, "emit request"},
      {"unreadable", "not json at all", {full}, "[COrvaUcsWrapper::ParseCursorContext], failed to parse json"},
      {"too deep", R"({"cursor":3,"groups":[{"groupId":{"a":{"b":"g1"}}}]})", {full},
       "[COrvaUcsWrapper::ParseCursorContext], failed to parse json"},
      {"duplicate key", R"({"cursor":3,"cursor":4,"groups":[{"groupId":"g1"}]})", {full},
       "[COrvaUcsWrapper::ParseCursorContext], failed to parse json"},
  };
  ucsSink_.cached = {V(L"g1", L"5", L""), V(L"g3", L"7", L"")};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row needs a wrapper without a track or a finished sync from the row before, and the
    // counts below expect to see only this row's requests and pages.
    NewWrapper();
    // Cursor 4 promises another page, so the first page carries a context. With -1 the context
    // would be empty and there would be no trackid to compare.
    service_.answers = {PageAnswer{0, 4, {G(L"g1", L"6")}}};
    tqn::test::log_capture log;
    wrapper_->SyncBuddyGroupVersions(Jvt::UTF8ToWide(row.context));
    // The first request leaves within SyncBuddyGroupVersions itself. Reading the list before Pump
    // keeps the follow-up requests out of it.
    const std::vector<std::string> asked = service_.Asked();
    // The range is cut to the shorter of the two lists, so a missing request ends in a readable
    // mismatch instead of an iterator past the end; the size check after it catches surplus
    // requests.
    EXPECT_EQ(std::vector<std::string>(asked.begin(), asked.begin() + std::min(asked.size(), row.asked.size())),
              row.asked);
    EXPECT_EQ(asked.size(), row.asked.size());
    // The rows mix ordinary progress lines with errors, so both levels are added up and one hit at
    // either is enough.
    EXPECT_GE(log.count("INFO", row.log) + log.count("ERROR", row.log), 1u) << row.log;
    Pump();
    if (row.asked.empty()) {
      EXPECT_TRUE(ucsSink_.pages.empty());
      // No request went out, so no track may stay behind; an open one would hold back the
      // heartbeat.
      EXPECT_TRUE(wrapper_->tracker()->IsEmpty());
      continue;
    }
    // The next page's context names the track the sync runs under.
    ASSERT_FALSE(ucsSink_.pages.empty());
    const Json::Value context = ParseContext(ucsSink_.pages[0].context);
    if (std::string(row.name) == "resumed") {
      EXPECT_EQ(context["trackid"].asString(), "T-saved");
    } else {
      // A sync that starts over must not take the track id from the context it refused.
      EXPECT_NE(context["trackid"].asString(), "T");
    }
  }
}

TEST_F(UcsWrapperTest, AResumedSyncEndsWithAFullOne) {
  ucsSink_.cached = {V(L"g1", L"5", L"")};
  service_.answers = {PageAnswer{0, -1, {G(L"g1", L"6")}}};
  // The context gives g1 no versions, so the resumed request asks with g1//, although the cache
  // holds 5. The cached version appears only in the full request that follows, as g1/5/.
  wrapper_->SyncBuddyGroupVersions(L"{\"trackid\":\"T\",\"cursor\":3,\"groups\":[{\"groupId\":\"g1\"}]}");
  // A resumed sync covers just the groups named in its context, so starting one does not count as
  // the full sync having been called.
  EXPECT_EQ(wrapper_->IsSyncBuddyGroupVersionsCalled(), 0);
  tqn::test::log_capture log;
  Pump();
  EXPECT_EQ(service_.Asked(), (std::vector<std::string>{"cursor=3 versions=g1//", "cursor=0 versions=g1/5/,g2//,g3//"}));
  EXPECT_EQ(log.count("INFO", "try sync buddy group version fully after paged request has done"), 1u);
  // The sink is told once for the two syncs, after the full one and not after the resumed one.
  EXPECT_EQ(ucsSink_.already, 1);
  EXPECT_TRUE(wrapper_->tracker()->IsEmpty());
}

// ---- late, foreign and failed answers

TEST_F(UcsWrapperTest, AnAnswerNoTrackHoldsIsDropped) {
  // The answer is a good one with a group in it. If no page arrives, it is because the track is
  // gone and not because there was nothing to deliver.
  service_.answers = {PageAnswer{0, -1, {G(L"g1", L"6")}}};
  wrapper_->SyncBuddyGroupVersions(L"");
  ASSERT_EQ(wrapper_->tracker()->TrackCount(), 1u);
  // The request is still out at this point; its answer is delivered by the Pump below and finds no
  // track for its id.
  wrapper_->OnConnectReturn(7);  // a failed reconnect forgets the track
  tqn::test::log_capture log;
  Pump();
  EXPECT_EQ(log.count("ERROR", "[COrvaUcsWrapper::HandleOnRequestSyncBuddyGroups], untracked reqID:"), 1u);
  EXPECT_TRUE(ucsSink_.pages.empty());
  EXPECT_EQ(ucsSink_.already, 0);
  EXPECT_EQ(service_.Asked().size(), 1u);
}

TEST_F(UcsWrapperTest, AnErrorCodeAnswerUntiesItsTrackAndNothingRetries) {
  // This code fails the request as a whole, so no page comes with it. The result 12 used in the
  // next test sits inside an answer that does carry groups.
  service_.Failing(5003);
  wrapper_->SyncBuddyGroupVersions(L"");
  tqn::test::log_capture log;
  Pump();
  EXPECT_EQ(log.count("ERROR", ", error code:5003"), 1u);
  EXPECT_TRUE(wrapper_->tracker()->IsEmpty());
  EXPECT_TRUE(ucsSink_.pages.empty());
  EXPECT_EQ(service_.Asked().size(), 1u);
  // Nothing finished: the heartbeat stays idle for pushed groups.
  Push(0, {"g1"});
  // The heartbeat waits for a finished full sync, and the failed one does not count, so the
  // request count stays at 1 in spite of the pushed g1.
  wrapper_->HeartBeat();
  EXPECT_EQ(service_.Asked().size(), 1u);
}

TEST_F(UcsWrapperTest, AResultErrorFallsBackToAFullSyncOnlyBeforeOne) {
  ucsSink_.cached = {V(L"g1", L"5", L"")};
  PageAnswer failed{12, -1, {G(L"g1", L"6")}};
  failed.groups[0].items = {M(L"a@x.invalid")};
  service_.answers = {failed};
  wrapper_->SyncBuddyGroupVersions(L"{\"trackid\":\"T\",\"cursor\":3,\"groups\":[{\"groupId\":\"g1\"}]}");
  Pump();
  EXPECT_EQ(service_.Asked(), (std::vector<std::string>{"cursor=3 versions=g1//", "cursor=0 versions=g1/5/,g2//,g3//"}));
  ASSERT_EQ(ucsSink_.pages.size(), 2u);
  // The failed page still hands its groups over, without a context and not as answered.
  EXPECT_EQ(ucsSink_.pages[0].responseOk, 0);
  EXPECT_TRUE(ucsSink_.pages[0].context.empty());
  EXPECT_EQ(ucsSink_.pages[0].Jids(), (std::vector<std::string>{"g1:a@x.invalid"}));
  EXPECT_EQ(ucsSink_.pages[1].responseOk, 1);
  EXPECT_EQ(ucsSink_.already, 1);

  // After the full sync a failed answer is not followed by another.
  service_.answers = {PageAnswer{12, -1, {}}};
  Push(0, {"g2"});
  wrapper_->HeartBeat();
  Pump();
  // The three are the resumed request, the full one and the heartbeat's. A fourth would mean that
  // the failure had started yet another full sync.
  EXPECT_EQ(service_.Asked().size(), 3u);
  EXPECT_EQ(ucsSink_.pages.size(), 3u);
  EXPECT_TRUE(wrapper_->tracker()->IsEmpty());
}

TEST_F(UcsWrapperTest, TheHeartBeatSyncsPushedGroupsOnlyAfterTheFullSyncAndBetweenTracks) {
  // The heartbeat takes its versions from here: g2 goes out as g2/4/, and g3, which has no entry,
  // as g3//.
  ucsSink_.groupVersions = {{L"g2", L"4"}};
  // This push comes too early to be sent but is not lost: it stays queued across the full sync and
  // is what the first tick after it asks for.
  Push(0, {"g2"});
  wrapper_->HeartBeat();  // before the full sync
  EXPECT_TRUE(service_.Asked().empty());
  wrapper_->SyncBuddyGroupVersions(L"");
  Pump();
  ASSERT_EQ(ucsSink_.already, 1);

  // A refused emission keeps the pushed groups for the next tick.
  service_.Refusing();
  wrapper_->HeartBeat();
  EXPECT_EQ(service_.Asked().back(), "cursor=0 versions=g2/4/");
  EXPECT_EQ(wrapper_->pendingSyncGroups(), (std::set<Jvt::CStringW>{L"g2"}));
  service_.Answering();
  wrapper_->HeartBeat();
  // Refused attempts are recorded too, so the three are the full sync, the refused g2 and the
  // accepted g2.
  EXPECT_EQ(service_.Asked().size(), 3u);
  // The queue is emptied when the request is accepted, not when its answer arrives. A group pushed
  // in between is therefore kept for a tick of its own.
  EXPECT_TRUE(wrapper_->pendingSyncGroups().empty());
  // While that track is open the next pushed group waits.
  Push(0, {"g3"});
  wrapper_->HeartBeat();
  EXPECT_EQ(service_.Asked().size(), 3u);
  // Delivering the answer for g2 closes its track, which frees the next tick to send g3.
  Pump();
  wrapper_->HeartBeat();
  EXPECT_EQ(service_.Asked().back(), "cursor=0 versions=g3//");
  Pump();
  EXPECT_EQ(ucsSink_.already, 1);  // told once
}

TEST_F(UcsWrapperTest, ARefusedFollowUpKeepsItsTrackUntilAFailedReconnect) {
  wrapper_->SyncBuddyGroupVersions(L"");
  Pump();
  ASSERT_EQ(ucsSink_.already, 1);
  // The pushed group's sync answers a first page; the script refuses the follow-up.
  PageAnswer first{0, 2, {G(L"g1", L"6")}};
  service_.answers = {first};
  // The heartbeat's own request is accepted and answered; only the request for cursor 2 that
  // follows from that answer is refused.
  service_.refuseAfterAnswer = true;
  Push(1, {"g1"});
  wrapper_->HeartBeat();
  tqn::test::log_capture log;
  Pump();
  EXPECT_EQ(log.count("ERROR", "[COrvaUcsWrapper::RequestSyncBuddyGroups], failed to emit request, reqID:"), 1u);
  // The refused follow-up will never be answered, so no completion can close this track. It blocks
  // the heartbeat until a failed reconnect clears it, as the steps below show.
  EXPECT_EQ(wrapper_->tracker()->TrackCount(), 1u);
  service_.Answering();
  Push(1, {"g2"});
  const size_t asked = service_.Asked().size();
  wrapper_->HeartBeat();
  EXPECT_EQ(service_.Asked().size(), asked);
  // A reconnect that worked changes nothing; a failed one starts over, my groups kept.
  wrapper_->OnConnectReturn(0);
  EXPECT_EQ(wrapper_->tracker()->TrackCount(), 1u);
  EXPECT_EQ(wrapper_->pendingSyncGroups(), (std::set<Jvt::CStringW>{L"g2"}));
  // Any code other than 0 used here counts as a failure, 3 as well as the 7 further up. It drops
  // the track, the queue and both sync flags together, so the next start is a full one.
  wrapper_->OnConnectReturn(3);
  EXPECT_TRUE(wrapper_->tracker()->IsEmpty());
  EXPECT_TRUE(wrapper_->pendingSyncGroups().empty());
  EXPECT_EQ(wrapper_->fullySynced(), 0);
  EXPECT_EQ(wrapper_->IsSyncBuddyGroupVersionsCalled(), 0);
  EXPECT_EQ(wrapper_->userGroups(), (std::set<Jvt::CStringW>{L"g1", L"g2", L"g3"}));
  Push(1, {"g2"});
  wrapper_->HeartBeat();
  // g2 is pushed again and no track is open, yet nothing is sent, because the finished full sync
  // was forgotten with the rest.
  EXPECT_EQ(service_.Asked().size(), asked);
}

TEST_F(UcsWrapperTest, NothingHappensOutsideTheContactServiceMode) {
  ucsSink_.mode = 1;
  wrapper_->SyncBuddyGroupVersions(L"");
  // Outside mode 2 a push is not even queued, so a later switch of mode would not find old groups
  // waiting.
  Push(0, {"g1"});
  wrapper_->HeartBeat();
  EXPECT_TRUE(service_.Asked().empty());
  EXPECT_TRUE(wrapper_->pendingSyncGroups().empty());
  EXPECT_EQ(wrapper_->IsSyncBuddyGroupVersionsCalled(), 0);
}

TEST_F(UcsWrapperTest, WithoutTheWebServiceNothingIsEmitted) {
  // With true and two null services the application exists but offers neither the web service nor
  // the push manager. With false, further down, there is no application instance at all, and a
  // different line is logged.
  PTApp_SetServicesTestOverride(true, nullptr, nullptr);
  tqn::test::log_capture log;
  wrapper_->SyncBuddyGroupVersions(L"");
  EXPECT_EQ(log.count("ERROR", "[COrvaUcsWrapper::RequestSyncBuddyGroups], GetKVWebService failed"), 1u);
  EXPECT_EQ(log.count("ERROR", "[COrvaUcsWrapper::SignOnQpns], GetQpnsMgr failed"), 1u);
  // A request that could not be emitted must leave no track, since no answer would ever close it.
  EXPECT_TRUE(wrapper_->tracker()->IsEmpty());
  PTApp_SetServicesTestOverride(false, nullptr, nullptr);
  wrapper_->SyncBuddyGroupVersions(L"");
  EXPECT_EQ(log.count("ERROR", "[COrvaUcsWrapper::SignOnQpns], PTApp GetInstance failed"), 1u);
}

// A wrapper that goes while its request is out takes the request back: no completion reaches it.
TEST_F(UcsWrapperTest, AWrapperThatGoesTakesItsRequestsBack) {
  wrapper_->SyncBuddyGroupVersions(L"");
  // The wrapper is destroyed between sending and answering. Its completion would otherwise run on
  // a deleted object when Pump delivers the answer.
  wrapper_.reset();
  Pump();
  EXPECT_TRUE(ucsSink_.pages.empty());
  bool taken = false;
  // The request has to be taken back with flag 1, so the recorded arguments are searched for it as
  // well as the operation's name.
  for (const auto& c : ws_.script().Calls()) taken = taken || (c.op == "TakeRequest" && c.args.find("flag=1") != std::string::npos);
  EXPECT_TRUE(taken);
}

// ---- notifications

TEST_F(UcsWrapperTest, NotificationsAreReadStrictly) {
  struct Row {
    const char* text;
    const char* log;  // empty: accepted
    std::set<Jvt::CStringW> queued;
  };
  // The type must be a whole number: both "0" as text and 1.0 are refused. Type 0 queues whatever
  // group ids it names, even x9, which is not mine, and skips entries that are not text, such as 5
  // and null. Type 1 queues my groups only and logs the others, so the last row has both a log
  // line and a queued g1.
  const Row rows[] = {
      {"", "[COrvaUcsWrapper::ParseNotification], empty notification", {}},
      {"not json", "[COrvaUcsWrapper::ParseNotification], failed to parse json", {}},
      {"[1]", "[COrvaUcsWrapper::ParseNotification], failed to parse json", {}},
      {R"({"encoding":"json","encoding":"json","event":{"type":0,"groups":["g1"]}})",
       "[COrvaUcsWrapper::ParseNotification], failed to parse json", {}},
      {R"({"event":{"type":0,"groups":["g1"]}})", "[COrvaUcsWrapper::ParseNotification], invalid event", {}},
      {R"({"encoding":"xml","event":{"type":0,"groups":["g1"]}})", "[COrvaUcsWrapper::ParseNotification], invalid event", {}},
      {R"({"encoding":"json"})", "[COrvaUcsWrapper::ParseNotification], invalid event", {}},
      {R"({"encoding":"json","event":[0]})", "[COrvaUcsWrapper::ParseNotification], invalid event", {}},
      {R"({"encoding":"json","event":{"groups":["g1"]}})", "[COrvaUcsWrapper::OnPushData], invalid nofitication type:", {}},
      {R"({"encoding":"json","event":{"type":"0","groups":["g1"]}})", "[COrvaUcsWrapper::OnPushData], invalid nofitication type:", {}},
      {R"({"encoding":"json","event":{"type":1.0,"groups":["g1"]}})", "[COrvaUcsWrapper::OnPushData], invalid nofitication type:", {}},
      {R"({"encoding":"json","event":{"type":2,"groups":["g1"]}})", "[COrvaUcsWrapper::OnPushData], invalid nofitication type:", {}},
      {R"({"encoding":"json","event":{"type":0,"groups":["g1",5,null,"x9"]}})", "", {L"g1", L"x9"}},
      {R"({"encoding":"json","event":{"type":1,"groups":["g1","other"]}})", "[COrvaUcsWrapper::OnPushData], unsub group id:other", {L"g1"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    NewWrapper();
    tqn::test::log_capture log;
    wrapper_->OnPushData(16, Jvt::UTF8ToWide(row.text));
    EXPECT_EQ(wrapper_->pendingSyncGroups(), row.queued);
    if (row.log[0] != '\0') {
      EXPECT_EQ(log.count("ERROR", row.log), 1u);
    }
  }
  // Another category is not read, although it shares the bit.
  NewWrapper();
  // 17 is 16 plus 1, so a test of the single bit would let it through. The same kind of text is
  // queued under 16, which shows that the category is compared as a whole value.
  wrapper_->OnPushData(17, L"{\"encoding\":\"json\",\"event\":{\"type\":0,\"groups\":[\"g1\"]}}");
  EXPECT_TRUE(wrapper_->pendingSyncGroups().empty());
}

}  // namespace
}  // namespace ns_orva_messager
