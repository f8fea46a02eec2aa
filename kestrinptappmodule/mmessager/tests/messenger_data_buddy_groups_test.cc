// Buddy groups in the data model: roster names, local ids, look-ups, memberships in memory,
// in real database files (checked with sqlite3) and towards the event distributor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMBuddyGroupNames.h"
#include "kestrinptappmodule/mmessager/MMBuddyGroupSync.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/testing/DataModelFixture.h"
#include "outside/jvt/messenger_db.h"
#include "platform/text/text.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;
using DB = orva_data::IOrvaMessengerDB;

// Two "##" separators are counted from the right, so a name may contain "##" itself: "A##B##3##x"
// gives name "A##B", type 3 and id "x". With a single separator there is no type or id, and the
// text after it is dropped, as in "A##B" giving "A". A type part that is empty or no number
// becomes 0 while the id is kept, as in "X####7".
TEST(BuddyGroupNames, ParseTable) {
  struct Case {
    const wchar_t* raw;
    const wchar_t* name;
    int32_t type;
    const wchar_t* id;
  };
  COrvaMessengerData model;
  for (const Case& c : {Case{L"Team##2##abc", L"Team", 2, L"abc"}, Case{L"A##B##3##x", L"A##B", 3, L"x"},
                        Case{L"Plain", L"Plain", 0, L""}, Case{L"A##B", L"A", 0, L""},
                        Case{L"N##t##x", L"N", 0, L"x"}, Case{L"####", L"", 0, L""},
                        Case{L"X####7", L"X", 0, L"7"}}) {
    SCOPED_TRACE(plat::text::wide_to_utf8(c.raw));
    for (int pass = 0; pass < 2; ++pass) {  // the second answer comes from the cache
      BuddyGroupNameInfo_s info;
      ASSERT_TRUE(model.ParseBuddyGroupName(c.raw, info));
      EXPECT_EQ(info.name, c.name);
      EXPECT_EQ(info.type, c.type);
      EXPECT_EQ(info.serverGroupId, c.id);
    }
  }
  BuddyGroupNameInfo_s info;
  // An empty raw name is refused by the return value, unlike "####", which parses into an empty
  // name with type 0.
  EXPECT_FALSE(model.ParseBuddyGroupName(L"", info));
}

// The counter belongs to the process, so only a fresh process shows its first value.
TEST(BuddyGroupLocalIdsDeathTest, FirstUnstoredIdsInAFreshProcess) {
  // The threadsafe style runs the test binary anew for the child process, so the counter starts
  // from its first value there. A plain fork would inherit whatever ids earlier tests in this
  // process had already used up.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Expectations inside the child would not reach the parent, so the result travels as the exit
  // code: 0 when both groups exist with the ids 2^30 + 1 and 2^30 + 2, otherwise 1. Without a
  // database the ids come from this counter.
  EXPECT_EXIT(
      {
        COrvaMessengerData model;  // no database
        CMessengerBuddyGroup* a = model.CreateBuddyGroup(L"A", L"", 0);
        CMessengerBuddyGroup* b = model.CreateBuddyGroup(L"B", L"", 0);
        std::exit(a && b && a->GetLocalId() == 1073741825 && b->GetLocalId() == 1073741826 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

class DataModelBuddyGroupsTest : public testing::DataModelFixture {
 protected:
  // The four rows cover the cases that removal treats differently: plain contacts (ann, cat), one
  // with subscription 9 (bob) and a robot. The tests count on the model knowing all four as
  // buddies, so changing a value here changes what they exercise.
  void SetUp() override {
    DataModelFixture::SetUp();
    Start([](DB* db) {
      for (const auto& [jid, sub] : std::vector<std::pair<const wchar_t*, int>>{
               {L"ann@h", 1}, {L"bob@h", 9}, {L"robot_x@h", 1}, {L"cat@h", 1}}) {
        orva_data::BuddyDBRecord_s b;
        b.jid = jid;
        b.subscription = sub;
        // rfind with start position 0 can match at the very beginning only, which makes this a
        // prefix test. The robot gets its kind by hand because the row goes straight into the
        // database and not through the model.
        if (std::wstring(jid).rfind(L"robot_", 0) == 0) b.kind = 1;
        db->SaveBuddy(b);
      }
    });
  }
  // Membership as the file has it: family 5 rows carry the group's local id in k1 and the member's
  // JID in k2. Sorting by k2 lets the tests compare lists without depending on the order of
  // insertion. ContainsBuddy answers for memory, so the two together show whether both sides
  // agree.
  std::vector<std::string> Members(CMessengerBuddyGroup* g) {
    return Sql("SELECT k2 FROM rec WHERE fam=5 AND k1='" + std::to_string(g->GetLocalId()) + "' ORDER BY k2");
  }
};

TEST_F(DataModelBuddyGroupsTest, LookupsAndWellKnownGroups) {
  // This group bears the name of the friends group but has type 500. The friends look-up below
  // must pass it by and yield a group of type 0, which shows that it does not settle for the name.
  CMessengerBuddyGroup* mine = model_->CreateBuddyGroup(L"Friends", L"", 500);
  ASSERT_NE(mine, nullptr);
  CMessengerBuddyGroup* friends = model_->GetFriendsBuddyGroup();
  ASSERT_NE(friends, nullptr);
  EXPECT_NE(friends, mine);
  EXPECT_EQ(friends->GetType(), 0);
  EXPECT_EQ(model_->GetFriendsBuddyGroup(), friends);
  // The argument says whether a missing group may be made: 0 just looks and gives null, 1 creates
  // the group on demand. The order matters, because after the next line the look-up with 0 would
  // find one.
  EXPECT_EQ(model_->GetFavoritesBuddyGroup(0), nullptr);
  EXPECT_EQ(model_->GetFavoritesBuddyGroup(1)->GetType(), 4);
  EXPECT_EQ(model_->GetAutoAcceptBuddyGroup(1)->GetType(), 50);
  EXPECT_EQ(model_->GetAddressBookBuddyGroup(1)->GetName(), L"##ORVA_ADRESS_BG_##");
  // Five groups exist by now: mine, friends, favourites, auto-accept and address book. Of these
  // the one with type 500 counts as personal, and the same five are the rows counted next.
  std::vector<CMessengerBuddyGroup*> personal;
  model_->GetPersonalBuddyGroups(personal);
  EXPECT_EQ(personal, std::vector<CMessengerBuddyGroup*>{mine});

  // Stored with the database's local ids.
  EXPECT_EQ(Sql("SELECT count(*) FROM rec WHERE fam=4").at(0), "5");
  EXPECT_EQ(model_->GetBuddyGroupByLocalIDString(friends->GetId()), friends);
  // Text that is not a number and empty text both yield null and do not fall back to some group;
  // the same holds for an id that is not in use, such as -1.
  EXPECT_EQ(model_->GetBuddyGroupByLocalIDString(L"x"), nullptr);
  EXPECT_EQ(model_->GetBuddyGroupByLocalIDString(L""), nullptr);
  EXPECT_EQ(model_->FindBuddyGroupByLocalID(-1), nullptr);

  // The robots group has type 3 and is asked for with 60 and the bare domain: "dom" finds the
  // group whose id is "qm.dom". This first look-up also fills the cache that the one after
  // SetGroupId relies on, since the new id would no longer match.
  CMessengerBuddyGroup* robots = model_->CreateBuddyGroup(L"Bots", L"qm.dom", 3);
  EXPECT_EQ(model_->GetBuddyGroupByType(60, L"dom"), robots);
  robots->SetGroupId(L"elsewhere");
  EXPECT_EQ(model_->GetBuddyGroupByType(60, L""), robots);  // from the cache
  EXPECT_EQ(model_->GetBuddyGroupByType(77, L""), nullptr);
  EXPECT_EQ(model_->FindBuddyGroup(L"whatever", L"elsewhere"), robots);  // id wins over name

  // A roster name finds, retypes and renames its server group; nothing new is made.
  CMessengerBuddyGroup* team = model_->CheckBuddyGroup(L"Team##2##srv1");
  ASSERT_NE(team, nullptr);
  EXPECT_EQ(team->GetType(), 2);
  EXPECT_EQ(model_->CheckBuddyGroup(L"Team B##1##srv1"), team);
  EXPECT_EQ(team->GetName(), L"Team B");
  EXPECT_EQ(team->GetType(), 1);
  EXPECT_EQ(model_->CheckBuddyGroup(L""), nullptr);
}

// Removal returns the group when the JID was a member, and null when it was not or when no group
// is given. What happens to the buddy itself depends on its subscription and on whether another
// group still holds it.
TEST_F(DataModelBuddyGroupsTest, RemovingFromTheOnlyGroup) {
  CMessengerBuddyGroup* team = model_->CheckBuddyGroup(L"Team##2##srv1");
  for (const wchar_t* jid : {L"ann@h", L"bob@h", L"robot_x@h", L"cat@h"}) {
    // AddBuddy enters the member in memory and AddBuddyToGroupInDB writes its row. Both are done
    // here so that the removals below have something to take away on either side.
    ASSERT_TRUE(team->AddBuddy(jid, 1));
    model_->AddBuddyToGroupInDB(team, jid);
  }
  // The sessions are opened so that their disappearance can be seen below. Clearing the events
  // afterwards keeps anything raised by this preparation out of the exact list compared at the
  // end.
  int32_t created = 0;
  model_->GetOrCreateSession(created, L"robot_x@h");
  model_->GetOrCreateSession(created, L"ann@h");
  msgEvents_.events.clear();

  EXPECT_EQ(model_->RemoveBuddyFromBuddyGroup(team, L"bob@h", 0), team);  // state 9: row deleted
  EXPECT_TRUE(Sql("SELECT k1 FROM rec WHERE fam=1 AND k1='bob@h'").empty());
  EXPECT_EQ(model_->RemoveBuddyFromBuddyGroup(team, L"ann@h", 1), team);  // saved, unsubscribed
  orva_data::BuddyDBRecord_s row;
  static_cast<COrvaBuddy*>(model_->GetBuddyByJID(L"ann@h", 1))->WriteTo(&row);
  EXPECT_EQ(row.subscription, 0);
  EXPECT_EQ(row.accountStatus, 2);
  EXPECT_EQ(model_->FindChatSessionByID(L"ann@h"), nullptr);  // unsubscribed: session gone
  EXPECT_EQ(model_->RemoveBuddyFromBuddyGroup(team, L"robot_x@h", 0), team);
  EXPECT_EQ(model_->FindChatSessionByID(L"robot_x@h"), nullptr);
  EXPECT_EQ(model_->RemoveBuddyFromBuddyGroup(team, L"robot_x@h", 0), nullptr);  // not a member now
  EXPECT_EQ(model_->RemoveBuddyFromBuddyGroup(nullptr, L"cat@h", 0), nullptr);
  // Nothing but the removal calls touched the rows since the setup, so the one row left shows that
  // each successful removal deletes its membership row as well.
  EXPECT_EQ(Members(team), std::vector<std::string>{"cat@h"});
  // Each successful removal raised one event with action 2, in the order of the calls. The two
  // calls that returned null raised none.
  EXPECT_EQ(msgEvents_.events, (std::vector<std::string>{"company:bob@h:2", "company:ann@h:2",
                                                         "company:robot_x@h:2"}));

  // Still in another group: no save, no deletion.
  CMessengerBuddyGroup* other = model_->CheckBuddyGroup(L"Other##1##srv2");
  ASSERT_TRUE(other->AddBuddy(L"cat@h", 1));
  EXPECT_EQ(model_->RemoveBuddyFromBuddyGroup(team, L"cat@h", 0), team);
  // The record still holds ann's subscription 0 from above, so the 1 expected here must come from
  // cat's own data.
  static_cast<COrvaBuddy*>(model_->GetBuddyByJID(L"cat@h", 1))->WriteTo(&row);
  EXPECT_EQ(row.subscription, 1);
}

TEST_F(DataModelBuddyGroupsTest, ApplyGroupsOfABuddyAndFavourites) {
  std::set<CStringW> ids;
  // An empty list of groups does not leave the buddy without one: ann lands in the friends group.
  // The id set stays empty, because it reports groups that were named in the list.
  model_->SetBuddyGroupsOfBuddy(L"ann@h", {}, 0, ids);
  CMessengerBuddyGroup* friends = model_->GetFriendsBuddyGroup();
  EXPECT_TRUE(friends->ContainsBuddy(L"ann@h"));
  EXPECT_TRUE(ids.empty());

  ids.clear();
  // "Favorites" creates its group on demand, while a roster name whose server id is unknown is
  // skipped and creates nothing, so just one id comes back.
  model_->SetBuddyGroupsOfBuddy(L"ann@h", {L"Favorites", L"Unknown##1##nope"}, 1, ids);
  CMessengerBuddyGroup* favorites = model_->GetFavoritesBuddyGroup(0);
  ASSERT_NE(favorites, nullptr);
  EXPECT_EQ(ids, std::set<CStringW>{favorites->GetId()});
  EXPECT_EQ(Members(favorites), std::vector<std::string>{"ann@h"});
  // The events were not cleared in this test, so the single entry also shows that the first call,
  // which put ann among the friends, reported nothing.
  EXPECT_EQ(msgEvents_.events, std::vector<std::string>{"friends:ann@h:1"});

  ids.clear();
  // The list is the complete new state and not an addition: leaving out "Favorites" takes ann out
  // of that group in memory, in the file and with a removal event.
  model_->SetBuddyGroupsOfBuddy(L"ann@h", {L"Friends"}, 1, ids);
  EXPECT_FALSE(favorites->ContainsBuddy(L"ann@h"));
  EXPECT_TRUE(Members(favorites).empty());
  EXPECT_EQ(msgEvents_.events.back(), "friends:ann@h:2");
  EXPECT_EQ(ids, std::set<CStringW>{friends->GetId()});

  // These calls return true when they changed something. Adding twice, adding an unknown JID and
  // removing twice therefore all give false.
  EXPECT_TRUE(model_->AddBuddyToFavorites(L"bob@h"));
  EXPECT_FALSE(model_->AddBuddyToFavorites(L"bob@h"));
  EXPECT_FALSE(model_->AddBuddyToFavorites(L"stranger@h"));
  EXPECT_TRUE(model_->RemoveBuddyFromFavorites(L"bob@h"));
  EXPECT_FALSE(model_->RemoveBuddyFromFavorites(L"bob@h"));
  EXPECT_TRUE(model_->AddBuddyToAutoAccept(L"bob@h"));
  EXPECT_TRUE(model_->RemoveBuddyFromAutoAccept(L"bob@h"));
}

TEST_F(DataModelBuddyGroupsTest, RemoveGroupsRaisesOneEventPerMember) {
  CMessengerBuddyGroup* team = model_->CheckBuddyGroup(L"Team##3##srv1");
  // A second group that is not in the list of ids, to show that the removal leaves other groups
  // alone.
  CMessengerBuddyGroup* keep = model_->CheckBuddyGroup(L"Keep##1##srv2");
  for (const wchar_t* jid : {L"ann@h", L"cat@h"}) {
    team->AddBuddy(jid, 1);
    model_->AddBuddyToGroupInDB(team, jid);
  }
  // Type 3 is not enough for the robots look-up: with the id "srv1" the group does not answer to
  // the domain "srv1", whereas "qm.dom" answered to "dom".
  EXPECT_EQ(model_->GetBuddyGroupByType(60, L"srv1"), nullptr);
  msgEvents_.events.clear();
  // The id is taken beforehand, because the checks after the removal go by id; the model no longer
  // finds the group, so the pointer should not be used any more.
  const int32_t id = team->GetLocalId();
  model_->RemoveBuddyGroups({id});
  EXPECT_EQ(msgEvents_.events, (std::vector<std::string>{"company:ann@h:2", "company:cat@h:2"}));
  EXPECT_EQ(model_->FindBuddyGroupByLocalID(id), nullptr);
  EXPECT_EQ(model_->FindBuddyGroupByGroupID(L"srv2"), keep);
  // The group's row (family 4) and its membership rows (family 5) share the local id in k1, so one
  // query covers both. A leftover of either kind would make the count greater than 0.
  EXPECT_EQ(Sql("SELECT count(*) FROM rec WHERE fam IN (4,5) AND k1='" + std::to_string(id) + "'").at(0), "0");
  model_->RemoveBuddyGroups({});
}

TEST_F(DataModelBuddyGroupsTest, FriendMembershipWrittenOnceAndReadBack) {
  model_->AddBuddyToFriendBuddyGroupInMemCache(L"ann@h");  // memory only
  CMessengerBuddyGroup* friends = model_->GetFriendsBuddyGroup();
  EXPECT_TRUE(Members(friends).empty());
  // Writing the same membership twice and then an empty JID must still leave exactly one row.
  model_->AddBuddyToFriendBuddyGroupInDB(L"ann@h");
  model_->AddBuddyToFriendBuddyGroupInDB(L"ann@h");
  model_->AddBuddyToFriendBuddyGroupInDB(L"");
  EXPECT_EQ(Members(friends), std::vector<std::string>{"ann@h"});

  Start([](DB*) {});
  // The group is looked up anew after the reopen instead of using the earlier pointer, so the
  // membership seen here was loaded from the file.
  CMessengerBuddyGroup* again = model_->GetFriendsBuddyGroup();
  EXPECT_TRUE(again->ContainsBuddy(L"ann@h"));
  EXPECT_EQ(Members(again), std::vector<std::string>{"ann@h"});
}

TEST_F(DataModelBuddyGroupsTest, GroupUpdateVersionsAndRemovals) {
  struct Case {
    const wchar_t* combined;
    int32_t flag;
    const wchar_t* stored;
  };
  // With the flag set, the part after the colon wins: "7:9" stores 9. If that part is empty, as in
  // "7:", or the flag is 0, the plain version 5 is stored. All three passes hit the same group, so
  // the second one also overwrites the 9 with 5, and the group row count stays at 1.
  for (const Case& c : {Case{L"7:9", 1, L"9"}, Case{L"7:", 1, L"5"}, Case{L"7:9", 0, L"5"}}) {
    BuddyGroupInfo_s info;
    info.name = L"Team##2##srv1";
    info.serverGroupId = L"srv1";
    info.version = L"5";
    info.combinedVersion = c.combined;
    info.hasCombinedVersion = c.flag;
    std::vector<BuddyGroupChange_s> changes;
    ASSERT_TRUE(model_->BuddyGroupUpdated(info, changes));
    ASSERT_EQ(changes.size(), 1u);
    CMessengerBuddyGroup* g = model_->FindBuddyGroupByGroupID(L"srv1");
    orva_data::BuddyGroupRecord_s row;
    g->WriteTo(row);
    EXPECT_EQ(row.version, c.stored);
    EXPECT_EQ(Sql("SELECT count(*) FROM rec WHERE fam=4").at(0), "1");
  }

  // Favourites without members and without the group: nothing made, nothing reported.
  BuddyGroupInfo_s fav;
  fav.personal = 1;
  fav.name = L"Favorites";
  std::vector<BuddyGroupChange_s> changes;
  EXPECT_FALSE(model_->BuddyGroupUpdated(fav, changes));
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(model_->GetFavoritesBuddyGroup(0), nullptr);

  // A user's group whose version did not change keeps its members despite the full-list flag.
  CMessengerBuddyGroup* mine = model_->CreateBuddyGroup(L"Mine", L"p1", 500);
  mine->AddBuddy(L"ann@h", 1);
  orva_data::BuddyGroupRecord_s row;
  // The version is set by a round trip: write the group into a record, change the version there
  // and read it back. The update below then carries the same version, 3.
  mine->WriteTo(row);
  row.version = L"3";
  mine->ReadFrom(row);
  BuddyGroupInfo_s same;
  same.name = L"Mine##500##p1";
  same.serverGroupId = L"p1";
  same.version = L"3";
  // A full list without members would otherwise empty the group, as the full list in the next test
  // pushes out the members it does not name. The equal version is what keeps ann in.
  same.fullList = 1;
  ASSERT_TRUE(model_->BuddyGroupUpdated(same, changes));
  EXPECT_TRUE(mine->ContainsBuddy(L"ann@h"));

  // Removal with the deactivated flag, and a refresh.
  CMessengerBuddyGroup* team = model_->FindBuddyGroupByGroupID(L"srv1");
  team->AddBuddy(L"cat@h", 1);
  GroupBuddyInfo_s gone;
  gone.jid = L"cat@h";
  gone.action = 2;
  gone.accountDeactivated = 1;
  EXPECT_TRUE(model_->SaveGroupBuddyInfo(gone, team));
  EXPECT_FALSE(team->ContainsBuddy(L"cat@h"));
  EXPECT_EQ(model_->GetBuddyByJID(L"cat@h", 1)->GetAccountStatus(), 2);
  GroupBuddyInfo_s refresh;
  refresh.jid = L"ann@h";
  refresh.action = 3;
  // A refresh asks for a buddy the model knows, not for a member of the group: ann is in "Mine"
  // and not in this team, yet the call succeeds, while the stranger below is refused.
  EXPECT_TRUE(model_->SaveGroupBuddyInfo(refresh, team));
  EXPECT_TRUE(static_cast<COrvaBuddy*>(model_->GetBuddyByJID(L"ann@h", 1))->GetVCardSuccessTime().is_null());
  refresh.jid = L"stranger@h";
  EXPECT_FALSE(model_->SaveGroupBuddyInfo(refresh, team));
  refresh.action = 7;
  EXPECT_FALSE(model_->SaveGroupBuddyInfo(refresh, team));
}

TEST_F(DataModelBuddyGroupsTest, GroupUpdateAddsMembers) {
  CMessengerBuddyGroup* team = model_->CheckBuddyGroup(L"Team##2##srv1");
  // These two stand for the old state. The full list below names neither, so both must be gone
  // from memory after the update and from the rows once the transitions are applied.
  team->AddBuddy(L"ann@h", 1);
  team->AddBuddy(L"cat@h", 1);
  model_->AddBuddyToGroupInDB(team, L"ann@h");
  model_->AddBuddyToGroupInDB(team, L"cat@h");
  GroupBuddyInfo_s one;
  one.jid = L"new1@h";
  one.action = 0;
  one.displayName = L"New One";
  one.subscription = 1;
  one.avatarUrl = L"http://pic/n1";
  GroupBuddyInfo_s two;
  two.jid = L"new2@h";
  // Action 1 counts as an addition here just as action 0 does: both members appear among the added
  // ones, in list order.
  two.action = 1;
  two.firstName = L"Two";
  BuddyGroupInfo_s info;
  info.name = L"Team##2##srv1";
  info.serverGroupId = L"srv1";
  info.version = L"8";
  info.fullList = 1;
  info.members = {one, two};
  std::vector<BuddyGroupChange_s> changes;
  ASSERT_TRUE(model_->BuddyGroupUpdated(info, changes));
  ASSERT_EQ(changes.size(), 1u);
  ASSERT_EQ(changes[0].added.size(), 2u);
  EXPECT_EQ(changes[0].added[0].jid, L"new1@h");
  EXPECT_EQ(changes[0].added[1].jid, L"new2@h");
  EXPECT_EQ(team->GetBuddyJids(), (std::vector<CStringW>{L"new1@h", L"new2@h"}));
  // The members reach their rows with the recorded transitions.
  ASSERT_TRUE(model_->SyncGroupBuddies_ApplyTransitionData(0, 0));
  EXPECT_EQ(Members(team), (std::vector<std::string>{"new1@h", "new2@h"}));
  IOrvaBuddy* n1 = model_->GetBuddyByJID(L"new1@h", 1);
  ASSERT_NE(n1, nullptr);
  EXPECT_EQ(n1->GetFirstName(), L"New One");  // the display name without names
  EXPECT_EQ(n1->GetPictureUrl(), L"http://pic/n1");
  EXPECT_EQ(model_->GetBuddyByJID(L"new2@h", 1)->GetFirstName(), L"Two");
  EXPECT_EQ(Sql("SELECT count(*) FROM rec WHERE fam=1 AND k1 IN ('new1@h','new2@h')").at(0), "2");

  // A member the group holds already: the buddy is updated, the change reports nothing.
  one.displayName = L"Renamed";
  info.fullList = 0;
  info.members = {one};
  changes.clear();
  ASSERT_TRUE(model_->BuddyGroupUpdated(info, changes));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_TRUE(changes[0].added.empty());
  EXPECT_EQ(n1->GetFirstName(), L"Renamed");
  std::vector<orva_data::BuddyDBRecord_s> rows;
  Db()->QueryAllBuddies(&rows);
  // The loop does not report a missing row; that the row exists was already settled by the count
  // of family 1 rows above.
  for (const auto& r : rows) {
    if (r.jid == L"new1@h") {
      EXPECT_EQ(r.firstName, L"Renamed");
    }
  }

  // A robot group's members are listed robots; a member without a JID is left out.
  BuddyGroupInfo_s bots;
  bots.name = L"Bots##3##qm.dom";
  bots.serverGroupId = L"qm.dom";
  GroupBuddyInfo_s bot;
  bot.jid = L"robot_z@h";
  GroupBuddyInfo_s nobody;
  // The bot comes without a kind, so both robot marks checked below are set by the update itself.
  bots.members = {bot, nobody};
  changes.clear();
  ASSERT_TRUE(model_->BuddyGroupUpdated(bots, changes));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].added.size(), 1u);
  ASSERT_NE(model_->GetBuddyByJID(L"robot_z@h", 1), nullptr);
  EXPECT_EQ(model_->GetBuddyByJID(L"robot_z@h", 1)->IsRobotListed(), 1);
  EXPECT_EQ(model_->GetBuddyByJID(L"robot_z@h", 1)->IsRobot(), 1);
}

TEST_F(DataModelBuddyGroupsTest, RosterNameClearsPendingRemoval) {
  // A group marked for removal that turns up again under its roster name is still wanted, so the
  // look-up returns the same object and resets the mark.
  CMessengerBuddyGroup* team = model_->CheckBuddyGroup(L"Team##2##srv1");
  team->SetPendingRemoval(1);
  EXPECT_EQ(model_->CheckBuddyGroup(L"Team##2##srv1"), team);
  EXPECT_EQ(team->IsPendingRemoval(), 0);
}

TEST_F(DataModelBuddyGroupsTest, TransitionsAppliedAndKeysGone) {
  CMessengerBuddyGroup* team = model_->CheckBuddyGroup(L"Team##2##srv1");
  const int32_t id = team->GetLocalId();
  team->AddBuddy(L"old@h", 1);
  model_->AddBuddyToGroupInDB(team, L"old@h");
  ASSERT_TRUE(model_->SyncGroupBuddies_SaveSessionID(L"sess-1"));
  ASSERT_TRUE(model_->SyncGroupBuddies_SaveCursorContext(L"cursor-1"));
  CStringW text;
  ASSERT_TRUE(model_->SyncGroupBuddies_GetCursorContext(text));
  EXPECT_EQ(text, L"cursor-1");
  // In these recorded changes action 0 adds and 1 removes, unlike in GroupBuddyInfo_s, where 1
  // adds and 2 removes. Mixing up the two scales would turn an addition into a removal.
  for (const auto& [jid, action] : std::vector<std::pair<const wchar_t*, int>>{
           {L"new@h", 0}, {L"old@h", 1}, {L"two@h", 0}}) {
    orva_data::BuddyGroupMemberChange_s ch;
    ch.localId = id;
    ch.jid = jid;
    ch.action = action;
    ASSERT_TRUE(Db()->SaveBuddyGroupMemberChange(ch));
  }
  // The new version goes to the stored row alone, so memory does not know it yet. Applying the
  // transitions has to bring 42 from the file into the group and into the pending group infos,
  // which is checked below.
  orva_data::BuddyGroupRecord_s row;
  team->WriteTo(row);
  row.version = L"42";
  ASSERT_TRUE(Db()->UpdateBuddyGroup(row));

  EXPECT_TRUE(model_->SyncGroupBuddies_ApplyTransitionData(1, 1));
  EXPECT_EQ(Members(team), (std::vector<std::string>{"new@h", "two@h"}));
  EXPECT_TRUE(team->ContainsBuddy(L"new@h"));
  EXPECT_FALSE(team->ContainsBuddy(L"old@h"));
  team->WriteTo(row);
  EXPECT_EQ(row.version, L"42");
  // Stays false when the group has no pending entry at all, so a missing entry fails the test just
  // like a wrong version.
  bool pendingHasVersion = false;
  for (const auto& p : model_->GetPendingBuddyGroupInfos()) {
    if (p.localId == id) pendingHasVersion = p.version == L"42";
  }
  EXPECT_TRUE(pendingHasVersion);
  EXPECT_EQ(Sql("SELECT count(*) FROM rec WHERE fam=21 AND k2 LIKE 'key_sync_group_buddies%'").at(0), "0");
  EXPECT_EQ(Sql("SELECT count(*) FROM rec WHERE fam=6").at(0), "0");
  EXPECT_EQ(model_->SyncGroupBuddies_GetSessionID(text), 0);

  // A model without a database refuses to apply or to save anything and says so by its return
  // value.
  COrvaMessengerData bare;
  EXPECT_FALSE(bare.SyncGroupBuddies_ApplyTransitionData(1, 1));
  EXPECT_EQ(bare.SyncGroupBuddies_SaveSessionID(L"x"), 0);
}

TEST_F(DataModelBuddyGroupsTest, PictureDownloadsAndAccountStatusWriteTheRow) {
  // The record keeps picture paths of files that exist only.
  const CStringW folder = model_->GetUserDataFolder();
  const CStringW small = folder + L"ann.png", big = folder + L"ann-big.png";
  for (const CStringW& f : {small, big}) std::ofstream(plat::text::wide_to_utf8(f.view())) << "png";
  ASSERT_EQ(model_->BuddyAvatarDownloaded(L"ann@h", small), model_->GetBuddyByJID(L"ann@h", 1));
  ASSERT_NE(model_->BuddyBigPicDownloaded(L"ann@h", big), nullptr);
  EXPECT_EQ(model_->BuddyAvatarDownloaded(L"stranger@h", L"/x"), nullptr);
  // The odd start value shows that the call writes the flag in both directions: 1 when the status
  // becomes 2, then 0 when the same status arrives again.
  int32_t changed = 7;
  EXPECT_EQ(model_->BuddyAccountStatusUpdated(myJid_, 2, changed), nullptr);
  EXPECT_EQ(model_->BuddyAccountStatusUpdated(L"stranger@h", 2, changed), nullptr);
  ASSERT_NE(model_->BuddyAccountStatusUpdated(L"ann@h", 2, changed), nullptr);
  EXPECT_EQ(changed, 1);
  model_->BuddyAccountStatusUpdated(L"ann@h", 2, changed);
  EXPECT_EQ(changed, 0);

  std::vector<orva_data::BuddyDBRecord_s> rows;
  ASSERT_TRUE(Db()->QueryAllBuddies(&rows));
  // If ann's row were missing, this record would keep its defaults and the comparisons below would
  // fail.
  orva_data::BuddyDBRecord_s row;
  for (const auto& r : rows) {
    if (r.jid == L"ann@h") row = r;
  }
  EXPECT_EQ(row.localAvatarPath, small);
  EXPECT_EQ(row.localBigPicturePath, big);
  EXPECT_EQ(row.accountStatus, 2);
}

TEST_F(DataModelBuddyGroupsTest, SortingPutsFriendsFirstThenNames) {
  // The groups are made in the order zeta, Alpha, Friends, the reverse of what is expected, so an
  // unsorted list cannot pass. By name alone "Alpha" would come before "Friends"; the friends
  // group leads regardless, and the types 500 and 3 of the others do not decide their order.
  model_->CreateBuddyGroup(L"zeta", L"", 500);
  model_->CreateBuddyGroup(L"Alpha", L"s1", 3);
  CMessengerBuddyGroup* friends = model_->GetFriendsBuddyGroup();
  int32_t changed = 0;
  model_->SortAllBuddyGroups(changed);
  std::vector<std::wstring> names;
  for (CMessengerBuddyGroup* g : model_->GetBuddyGroups()) names.push_back(g->GetName().str());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"Friends", L"Alpha", L"zeta"}));
  EXPECT_EQ(model_->GetBuddyGroupAt(0), friends);
}

}  // namespace
}  // namespace ns_orva_messager
