// The data model's contact tests and local searches over a prepared model: contacts from a
// real database file, buddy groups, one-to-one and group sessions, chat groups and room
// systems; which passes run, where each stops at the cap (seen in the log) and the robots.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMLocalBuddySearch.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/testing/DataModelFixture.h"
#include "outside/jvt/messenger_db.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;
using DB = orva_data::IOrvaMessengerDB;
using Jids = std::set<CStringW>;

// Checks how a signed-in data model classifies contacts and answers local searches. The contact
// table goes into the database file, the fixture starts the model over it, and SetUp then adds
// sessions, buddy groups and room systems to the running model. Helpers build a request, run the
// JID form or the object form of the search, and turn either result into a set of JIDs to compare.
// Names steer a keyword to one pass: "sam" to the session contacts, "grp" to the company group,
// "room" to the room systems. Tests that count log lines start the capture before searching.
struct Contact {
  const wchar_t* jid;
  const wchar_t* first;
  const wchar_t* last;
  int64_t kind;
  const wchar_t* orgUnits;
};

// The bot rows feed the robot list test: bot2 exists at two hosts to give a repeated robot id, and
// "beta" and "Beta" differ only in case, to give a tie in the name order. Kind 1 marks the robots,
// while listed@h has kind 2, for which GetAllRobotBuddies returns nothing.
const Contact kContacts[] = {
    {L"s1@h", L"Sam", L"One", 0, L""},         {L"s2@h", L"Sam", L"Two", 0, L""},
    {L"s3@h", L"Sam", L"Three", 0, L""},       {L"robot_r@h", L"Sam", L"Robot", 1, L""},
    {L"g1@h", L"Grp", L"Ada", 0, L""},         {L"g2@h", L"Grp", L"Bea", 0, L""},
    {L"g3@h", L"Grp", L"Cy", 0, L""},          {L"co2@h", L"Cole", L"Two", 0, L""},
    {L"org@h", L"Orla", L"Unit", 0, L"U1;U2"}, {L"far@h", L"Fay", L"Far", 0, L"U7"},
    {L"phone@h", L"Pho", L"Ne", 0, L""},       {L"friend@h", L"Fre", L"End", 0, L""},
    {L"bot1@h", L"Zed", L"", 1, L""},          {L"bot2@h", L"alpha", L"", 1, L""},
    {L"bot2@other", L"Alpha2", L"", 1, L""},   {L"bot3@h", L"beta", L"", 1, L""},
    {L"bot4@h", L"Beta", L"", 1, L""},         {L"listed@h", L"Lis", L"Ted", 2, L""},
};

class DataModelLocalSearchTest : public testing::DataModelFixture {
 protected:
  // The four contacts that get a session here are put in no buddy group, so a hit from the
  // sessions pass can be told from a hit of the groups pass. A test that wants an overlap adds its
  // own group.
  void SetUp() override {
    DataModelFixture::SetUp();
    Start([](DB* db) {
      for (const Contact& c : kContacts) {
        orva_data::BuddyDBRecord_s b;
        b.jid = c.jid;
        b.firstName = c.first;
        b.lastName = c.last;
        b.kind = c.kind;
        b.organisationUnits = c.orgUnits;
        // A failed ASSERT leaves just this lambda, not SetUp, so the steps below would still run.
        ASSERT_TRUE(db->SaveBuddy(b));
      }
    });
    // My units share U2 with org@h (U1;U2) and nothing with far@h (U7). That gives one contact of
    // the same organisation and one that really is not, while contacts with empty units are
    // neither.
    model_->InitMyAccountList(L"U2;U9");
    for (const wchar_t* jid : {L"s1@h", L"s2@h", L"s3@h", L"robot_r@h"}) Session(jid);
    company_ = Group(L"Company", 1, {L"g1@h", L"g2@h", L"g3@h"});
    Group(L"Company two", 2, {L"co2@h"});
    Group(L"Phones", 5, {L"phone@h"});
    Group(L"Friends", 0, {L"friend@h"});
    model_->CreateRoomSystemBuddies({L"Room One", L"Room Two", L"Room Three"});
  }
  COrvaChatSession* Session(const CStringW& id) {
    int32_t created = 0;
    COrvaChatSession* s = model_->GetOrCreateSession(created, id);
    // gtest's fatal checks need a function returning void, so a helper that returns a pointer has
    // to use EXPECT. The JID in the message tells which call failed.
    EXPECT_NE(s, nullptr) << plat::text::wide_to_utf8(id.view());
    return s;
  }
  // The type decides how the members count: 1 and 2 make company contacts, 5 phone contacts and 0
  // friends. 60 and 3 make a robot scope, and 61 is the robot list.
  CMessengerBuddyGroup* Group(const wchar_t* name, int32_t type, std::initializer_list<const wchar_t*> jids) {
    CMessengerBuddyGroup* g = model_->CreateBuddyGroup(name, L"", type);
    EXPECT_NE(g, nullptr);
    for (const wchar_t* jid : jids) g->AddBuddy(jid, 1);
    return g;
  }
  // An empty scope searches across the buddy groups; otherwise it is compared with group ids, as
  // GetId() returns them.
  LocalBuddySearchRequest_s Request(const wchar_t* keyword, uint32_t maximum, const CStringW& scope = {}) {
    LocalBuddySearchRequest_s r;
    r.keyword = keyword;
    r.maxResults = maximum;
    r.scope = scope;
    return r;
  }
  Jids Search(const LocalBuddySearchRequest_s& r) {
    // The set starts with a foreign entry, so a search that added to its output instead of
    // replacing it would fail the comparison in each test that uses this helper.
    Jids out{L"left over"};
    EXPECT_TRUE(model_->LocalStrictSearchBuddies(r, out));
    return out;
  }
  Jids SearchObjects(const LocalBuddySearchRequest_s& r) {
    std::set<IOrvaBuddy*> found;
    EXPECT_TRUE(model_->LocalStrictSearchBuddyObjects(r, found));
    Jids out;
    // A set of pointers is ordered by address, which differs from run to run. Translating to JIDs
    // gives a stable value that compares with the result of the other search form.
    for (IOrvaBuddy* b : found) out.insert(b->GetJid());
    return out;
  }
  // The model makes the JIDs of the room systems itself, so tests name rooms by their place in
  // GetRoomSystemBuddies: 0 is Room One, 1 is Room Two, 2 is Room Three. at() throws if a room is
  // absent.
  Jids RoomSystemJids(std::initializer_list<int> indexes) {
    std::vector<IOrvaBuddy*> rooms;
    model_->GetRoomSystemBuddies(rooms);
    Jids out;
    for (int i : indexes) out.insert(rooms.at(static_cast<size_t>(i))->GetJid());
    return out;
  }
  static Jids Join(Jids a, const Jids& b) {
    a.insert(b.begin(), b.end());
    return a;
  }

  CMessengerBuddyGroup* company_ = nullptr;
};

TEST_F(DataModelLocalSearchTest, ContactTests) {
  struct Case {
    const wchar_t* jid;
    bool company, subscribable, phone, friendGroup, sameOrg, notSameOrg;
  };
  // org@h is a company contact through its unit alone, being in no group, and so can't be
  // subscribed to, unlike the members of the type 1 and type 2 groups. An unknown JID and an empty
  // one get false from each test.
  for (const Case& c : {Case{L"g1@h", true, true, false, false, false, false},
                        Case{L"co2@h", true, true, false, false, false, false},
                        Case{L"org@h", true, false, false, false, true, false},
                        Case{L"far@h", false, false, false, false, false, true},
                        Case{L"phone@h", false, false, true, false, false, false},
                        Case{L"friend@h", false, false, false, true, false, false},
                        Case{L"nobody@h", false, false, false, false, false, false},
                        Case{L"", false, false, false, false, false, false}}) {
    SCOPED_TRACE(plat::text::wide_to_utf8(c.jid));
    EXPECT_EQ(model_->IsCompanyContact(c.jid), c.company);
    EXPECT_EQ(model_->CanSubscribeBuddy(c.jid), c.subscribable);
    EXPECT_EQ(model_->IsSeverSidePhoneContact(c.jid), c.phone);
    EXPECT_EQ(model_->IsFriendGroupContact(c.jid), c.friendGroup);
    EXPECT_EQ(model_->IsSameOrgBuddy(c.jid), c.sameOrg);
    EXPECT_EQ(model_->IsNotSameOrgUnitReally(c.jid), c.notSameOrg);
  }
}

TEST_F(DataModelLocalSearchTest, KeywordsAreLoweredCutAtBlanksAndTrimmed) {
  // Runs of blanks, tabs included, count as one cut, so no empty keyword appears between "one" and
  // "x". Text of blanks alone gives an empty list, not one empty word.
  EXPECT_EQ(COrvaMessengerData::SplitSearchKeywords(L"  Sam \tONE  x"),
            (std::vector<CStringW>{L"sam", L"one", L"x"}));
  EXPECT_TRUE(COrvaMessengerData::SplitSearchKeywords(L"   ").empty());
}

TEST_F(DataModelLocalSearchTest, TheSessionsPassEndsTheWholeSearchAtTheCap) {
  tqn::test::log_capture log;
  // Three contacts named Sam have sessions, so a cap of 2 is reached inside the sessions pass with
  // s3@h still to come.
  EXPECT_EQ(Search(Request(L"sam", 2)), (Jids{L"s1@h", L"s2@h"}));
  EXPECT_EQ(log.count("INFO", "[COrvaMessengerData LocalStrictSearchBuddies] sessions, already hit 2results, break. 1"), 1u);
  // Lines about a group have "[" right after the function name, whereas the cap lines have "]"
  // there, so this text counts group lines alone.
  EXPECT_EQ(log.count("INFO", "COrvaMessengerData LocalStrictSearchBuddies["), 0u);  // no group looked at

  EXPECT_EQ(SearchObjects(Request(L"sam", 2)), (Jids{L"s1@h", L"s2@h"}));
  // The object form ends its line with 2 and the JID form with 1, so one capture can serve both
  // searches.
  EXPECT_EQ(log.count("INFO", "sessions, already hit 2results, break. 2"), 1u);

  EXPECT_TRUE(Search(Request(L"sam", 0)).empty());  // maximum 0: nothing, and the output emptied
}

TEST_F(DataModelLocalSearchTest, TheGroupsPassStopsEachGroupAtTheCap) {
  // This group repeats two company contacts, g3@h first. If the cap were counted afresh for each
  // group, g3@h would get into the result.
  Group(L"More", 1, {L"g3@h", L"g2@h"});
  tqn::test::log_capture log;
  // "grp" matches no session contact: the groups pass adds the first two of the company group,
  // then every further group with contacts (four of them) writes its two lines and adds nothing.
  EXPECT_EQ(Search(Request(L"grp", 2)), (Jids{L"g1@h", L"g2@h"}));
  EXPECT_EQ(log.count("INFO", "[COrvaMessengerData LocalStrictSearchBuddies] already hit 2results, break. 1"), 5u);
  EXPECT_EQ(log.count("INFO", "COrvaMessengerData LocalStrictSearchBuddies[More,2] LargeGroup0"), 1u);

  // Scoped to one group: only its contacts (and the sessions, which match nothing here).
  EXPECT_EQ(Search(Request(L"", 10, company_->GetId())),
            Join({L"s1@h", L"s2@h", L"s3@h", L"g1@h", L"g2@h", L"g3@h"}, RoomSystemJids({0, 1, 2})));
}

TEST_F(DataModelLocalSearchTest, TheRoomSystemPassEndsAtTheCap) {
  tqn::test::log_capture log;
  EXPECT_EQ(Search(Request(L"room", 2)), RoomSystemJids({0, 1}));
  EXPECT_EQ(log.count("INFO", "[COrvaMessengerData LocalStrictSearchBuddies] already hit 2results, break. 3"), 1u);
  // Two words, of which Room One holds "room" but no "t". Its absence shows that matching the
  // first word is not enough; the cap of 5 plays no part.
  EXPECT_EQ(SearchObjects(Request(L"room t", 5)), RoomSystemJids({1, 2}));
}

TEST_F(DataModelLocalSearchTest, ARobotGroupScopeSkipsTheSessions) {
  // s1@h and s2@h also match "sam" through their sessions, so either of them in the result would
  // mean that the sessions pass had run.
  for (int32_t type : {60, 3}) {
    SCOPED_TRACE(type);
    CMessengerBuddyGroup* robots = Group(L"Robots", type, {L"s3@h", L"bot1@h"});
    // s3@h is both a session contact and in the group: only the group pass finds it.
    EXPECT_EQ(Search(Request(L"sam", 10, robots->GetId())), (Jids{L"s3@h"}));
    // Removing the group lets the round for type 3 start from the same groups as the round for
    // type 60.
    EXPECT_TRUE(model_->RemoveBuddyGroup(robots));
  }
}

// An unknown scope is not treated as an empty one: the empty keyword matches everybody, yet no
// contact known only through a group comes back.
TEST_F(DataModelLocalSearchTest, AScopeNamingNoGroupSearchesSessionsAndRoomSystemsOnly) {
  EXPECT_EQ(Search(Request(L"", 100, L"987654")),
            Join({L"s1@h", L"s2@h", L"s3@h"}, RoomSystemJids({0, 1, 2})));
}

TEST_F(DataModelLocalSearchTest, PrefixedRobotsOutsideTheRobotListLeaveOnlyTheJidForm) {
  // The two forms differ on purpose here: robot_r@h has a session and matches the keyword, but
  // while it is outside the robot list the JID form drops it and the object form keeps it.
  // GetSessionBuddies drops it too, hence 3 of the 4 sessions.
  EXPECT_EQ(Search(Request(L"robot", 10)), Jids{});
  EXPECT_EQ(SearchObjects(Request(L"robot", 10)), Jids{L"robot_r@h"});
  std::vector<IOrvaBuddy*> sessionBuddies;
  EXPECT_TRUE(model_->GetSessionBuddies(sessionBuddies));
  EXPECT_EQ(sessionBuddies.size(), 3u);

  // Joining a type 61 group is what lifts the exclusion; neither the contact nor its session
  // changes.
  Group(L"Robot list", 61, {L"robot_r@h"});
  EXPECT_EQ(Search(Request(L"robot", 10)), Jids{L"robot_r@h"});
  sessionBuddies.clear();
  EXPECT_TRUE(model_->GetSessionBuddies(sessionBuddies));
  EXPECT_EQ(sessionBuddies.size(), 4u);
}

TEST_F(DataModelLocalSearchTest, AllRobotBuddies) {
  Session(L"bot1@h");
  std::vector<IOrvaBuddy*> out;
  // With no robot list yet, asking for a robot's own JID gives just that robot.
  EXPECT_TRUE(model_->GetAllRobotBuddies(out, L"bot1@h"));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]->GetJid(), L"bot1@h");

  out.clear();
  Group(L"Robot list", 61, {L"bot1@h", L"bot2@h", L"bot4@h"});
  EXPECT_TRUE(model_->GetAllRobotBuddies(out, L"listed@h"));  // kind 2: nothing
  EXPECT_TRUE(out.empty());

  ASSERT_NE(model_->AddOrUpdateGroup(L"o@h", L"team@conference.h", L"Team", L"1", 0, 0), nullptr);
  // Traced: the list gives bot1, bot2 and bot4. Of the members, s1@h is no robot, bot2@other
  // repeats the id bot2, bot1@h is there already, and bot3@h is new. Sorting by name without case
  // gives alpha, Beta, beta, Zed, with the listed bot4@h ahead of bot3@h.
  ASSERT_TRUE(model_->SetGroupMembers(L"team@conference.h", {L"s1@h", L"bot2@other", L"bot3@h", L"bot1@h"}));
  EXPECT_TRUE(model_->GetAllRobotBuddies(out, L"team@conference.h"));
  // bot2@other has the robot id of the listed bot2@h; "beta" and "Beta" keep their order.
  std::vector<std::wstring> jids;
  for (IOrvaBuddy* b : out) jids.push_back(b->GetJid().str());
  EXPECT_EQ(jids, (std::vector<std::wstring>{L"bot2@h", L"bot4@h", L"bot3@h", L"bot1@h"}));
}

TEST_F(DataModelLocalSearchTest, ChatGroupsByMembersAndMemberSearch) {
  ASSERT_NE(model_->AddOrUpdateGroup(L"o@h", L"a@conference.h", L"Alpha room", L"1", 0, 0), nullptr);
  ASSERT_TRUE(model_->SetGroupMembers(L"a@conference.h", {L"s1@h", L"g1@h", L"g2@h"}));
  CStringW id;
  // The members must match as a whole but in no particular order. One more (g3@h) or one fewer
  // (g1@h) finds nothing and leaves the id untouched.
  EXPECT_TRUE(model_->FindGroupWithMembers({L"g2@h", L"s1@h", L"g1@h"}, id));
  EXPECT_EQ(id, L"a@conference.h");
  CStringW none;
  EXPECT_FALSE(model_->FindGroupWithMembers({L"g2@h", L"s1@h", L"g1@h", L"g3@h"}, none));
  EXPECT_FALSE(model_->FindGroupWithMembers({L"g2@h", L"s1@h"}, none));
  EXPECT_TRUE(none.IsEmpty());

  std::vector<std::pair<CStringW, CStringW>> members;
  // An empty keyword is refused here, whereas the local buddy search takes it as matching
  // everybody.
  EXPECT_FALSE(model_->SearchGroupMembers(Request(L"", 5), members));
  EXPECT_TRUE(model_->SearchGroupMembers(Request(L"grp", 5), members));
  EXPECT_EQ(members, (std::vector<std::pair<CStringW, CStringW>>{{L"a@conference.h", L"g1@h"},
                                                                  {L"a@conference.h", L"g2@h"}}));
}

TEST_F(DataModelLocalSearchTest, SessionAndGroupMemberSearches) {
  ASSERT_NE(model_->AddOrUpdateGroup(L"o@h", L"a@conference.h", L"Alpha Room", L"1", 0, 0), nullptr);
  Session(L"a@conference.h");
  std::vector<CStringW> ids;
  EXPECT_TRUE(model_->SearchSessionsByKeyword(L"ALPHA", ids));
  EXPECT_EQ(ids, std::vector<CStringW>{L"a@conference.h"});
  // The list still holds the hit from the search above, so this also shows that a refused search
  // empties its output.
  EXPECT_FALSE(model_->SearchSessionsByKeyword(L"", ids));
  EXPECT_TRUE(ids.empty());

  Jids found{L"left over"};
  EXPECT_TRUE(model_->SearchBuddyGroupMembers(L"GRP", found, L""));
  EXPECT_EQ(found, (Jids{L"g1@h", L"g2@h", L"g3@h"}));
  // An unknown group is no failure: the call returns true and clears the earlier hits.
  EXPECT_TRUE(model_->SearchBuddyGroupMembers(L"grp", found, L"no such group"));
  EXPECT_TRUE(found.empty());

  Jids company;
  EXPECT_TRUE(model_->GetCompanyBuddies(company));
  // Collected by group, so phone@h (type 5) is in although IsCompanyContact denies it, and org@h
  // is out although IsCompanyContact accepts it. Friends are left out.
  EXPECT_EQ(company, (Jids{L"g1@h", L"g2@h", L"g3@h", L"co2@h", L"phone@h"}));
}

// The notes session (my own JID) is added for the label or my name, and once more when it
// also passes the group test.
TEST_F(DataModelLocalSearchTest, GroupSessionsMayListTheNotesSessionTwice) {
  // Giving a chat group my own JID makes the notes session count as a group, and its name holds
  // the keyword, so it passes both tests.
  ASSERT_NE(model_->AddOrUpdateGroup(L"o@h", myJid_, L"Notes crew", L"1", 0, 0), nullptr);
  ASSERT_NE(model_->AddOrUpdateGroup(L"o@h", L"n@conference.h", L"Other notes", L"1", 0, 0), nullptr);
  COrvaChatSession* notes = Session(myJid_);
  ASSERT_NE(notes, nullptr);
  Session(L"n@conference.h");
  std::vector<CStringW> ids;
  EXPECT_TRUE(model_->SearchGroupSessions(L"My Notes", L"NOTES", ids, 1));
  ASSERT_TRUE(notes->IsGroup());
  EXPECT_EQ(ids, (std::vector<CStringW>{myJid_, myJid_, L"n@conference.h"}));
  EXPECT_TRUE(model_->SearchGroupSessions(L"My Notes", L"notes", ids, 0));
  EXPECT_EQ(ids.back(), L"n@conference.h");
  EXPECT_FALSE(model_->SearchGroupSessions(L"My Notes", L"", ids, 1));
  EXPECT_TRUE(ids.empty());
}

TEST_F(DataModelLocalSearchTest, OnlineAvailableAlertsAreTheOnlineContactsWithAnAlert) {
  // Robots count as online on the desktop; s1@h has no device online.
  for (const wchar_t* jid : {L"bot1@h", L"s1@h"}) {
    // The lookup returns the interface, and the alert setter is reached through the concrete
    // class. An expiry one hour ahead can't lapse while the test runs.
    auto* buddy = dynamic_cast<COrvaBuddy*>(model_->GetBuddyByJID(jid, 1));
    ASSERT_NE(buddy, nullptr);
    buddy->SetAvailableAlertExpiry(Jvt::Time::MM_Now() + Jvt::TimeDelta::FromHours(1));
  }
  std::vector<CStringW> out{L"left over"};
  EXPECT_TRUE(model_->GetOnlineAvailableAlertBuddies(out));
  EXPECT_EQ(out, std::vector<CStringW>{L"bot1@h"});
}

}  // namespace
}  // namespace ns_orva_messager
