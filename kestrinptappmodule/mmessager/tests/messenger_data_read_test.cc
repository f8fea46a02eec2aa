// The data model's start-up read: the buddy-group order and the last-message pairs handed to
// the asynchronous loader.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMMessengerDataRead.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMVCardMgr.h"
#include "kestrinptappmodule/mmessager/testing/FailingMessengerDB.h"
#include "kestrinptappmodule/mmessager/testing/MessengerDataDoubles.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMSyncedLists.h"
#include "outside/jvt/messenger_db.h"
#include "outside/jvt/messenger_records.h"
#include "tools/testing/files.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;

// Fills the group through ReadFrom, the way a database record would, so the sort sees the same
// fields as at start-up.
std::unique_ptr<CMessengerBuddyGroup> Group(int32_t localId, int32_t type, const wchar_t* name) {
  auto g = std::make_unique<CMessengerBuddyGroup>(nullptr);
  orva_data::BuddyGroupRecord_s row;
  row.localId = localId;
  row.type = type;
  row.name = name;
  g->ReadFrom(row);
  return g;
}

// Types other than 0 must not be told apart: ALPHA (500), alpha2 (500), beta (4) and Gamma (4)
// follow by name alone, while Zulu stays before aardvark because both have type 0.
TEST(MessengerDataRead, BuddyGroupsTypeZeroFirstThenNamesWithoutCase) {
  std::vector<std::unique_ptr<CMessengerBuddyGroup>> owned;
  owned.push_back(Group(1, 4, L"beta"));
  owned.push_back(Group(2, 0, L"Zulu"));
  owned.push_back(Group(3, 500, L"ALPHA"));
  owned.push_back(Group(4, 4, L"Gamma"));
  owned.push_back(Group(5, 0, L"aardvark"));
  owned.push_back(Group(6, 500, L"alpha2"));
  std::vector<CMessengerBuddyGroup*> groups;
  for (auto& g : owned) groups.push_back(g.get());
  // Put in the middle, so the null entry has to be moved to reach the end.
  groups.insert(groups.begin() + 2, nullptr);

  SortBuddyGroupsForStartup(groups);

  // Type 0 keeps the read order (equivalent, stable sort); the rest by name ignoring case;
  // the null entry ends up last.
  std::vector<int32_t> order;
  // -99 stands for the null entry, as no group here has that id.
  for (auto* g : groups) order.push_back(g ? g->GetLocalId() : -99);
  EXPECT_EQ(order, (std::vector<int32_t>{2, 5, 3, 6, 1, 4, -99}));
}

// The standard sort algorithms have undefined behaviour when their comparison is not a strict weak
// order. This checks each condition over all triples of a small set: no item before itself, no
// pair before each other both ways, and transitivity of both order and equivalence.
TEST(MessengerDataRead, BuddyGroupOrderIsStrictWeak) {
  std::vector<std::unique_ptr<CMessengerBuddyGroup>> owned;
  owned.push_back(Group(1, 0, L"b"));
  owned.push_back(Group(2, 0, L"A"));
  owned.push_back(Group(3, 4, L"a"));
  owned.push_back(Group(4, 500, L"A"));
  owned.push_back(Group(5, 4, L"B"));
  owned.push_back(Group(6, 50, L""));
  // A null at each end gives a pair of nulls, which must be equivalent to each other. The groups
  // add names differing only in case, such as a and A under types 4 and 500, and an empty name.
  std::vector<const IOrvaBuddyGroup*> items{nullptr};
  for (auto& g : owned) items.push_back(g.get());
  items.push_back(nullptr);

  // Two items are equivalent when neither comes before the other; for the sort this stands in for
  // equality.
  auto equiv = [](const IOrvaBuddyGroup* x, const IOrvaBuddyGroup* y) {
    return !BuddyGroupStartupLess(x, y) && !BuddyGroupStartupLess(y, x);
  };
  const size_t n = items.size();
  for (size_t i = 0; i < n; ++i) {
    ASSERT_FALSE(BuddyGroupStartupLess(items[i], items[i])) << i;
    for (size_t j = 0; j < n; ++j) {
      ASSERT_FALSE(BuddyGroupStartupLess(items[i], items[j]) &&
                   BuddyGroupStartupLess(items[j], items[i])) << i << "," << j;
      for (size_t k = 0; k < n; ++k) {
        if (BuddyGroupStartupLess(items[i], items[j]) && BuddyGroupStartupLess(items[j], items[k])) {
          ASSERT_TRUE(BuddyGroupStartupLess(items[i], items[k])) << i << "," << j << "," << k;
        }
        // Pairwise checks cannot catch this condition. If type 0 groups were equivalent to one
        // another but ranked differently against a third item, it would fail here.
        if (equiv(items[i], items[j]) && equiv(items[j], items[k])) {
          ASSERT_TRUE(equiv(items[i], items[k])) << i << "," << j << "," << k;
        }
      }
    }
  }
}

// Builds sessions s0, s1 and so on. Each index divisible by emptyEvery gets no last message, and
// that includes index 0; with emptyEvery 0 every session has one.
std::vector<orva_data::SessionDBRecord_s> Sessions(int count, int emptyEvery) {
  std::vector<orva_data::SessionDBRecord_s> rows(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    rows[i].sessionId = CStringW(L"s" + std::to_wstring(i));
    // The test for 0 must come first, as it keeps the remainder from dividing by zero.
    if (emptyEvery == 0 || i % emptyEvery != 0)
      rows[i].lastMessageId = CStringW(L"m" + std::to_wstring(i));
  }
  return rows;
}

// Handed to CollectStartupLastMessages as the way to get the two ids out of a row.
SessionLastMessage_s IdsOf(const orva_data::SessionDBRecord_s& row) {
  return {row.sessionId, row.lastMessageId};
}

TEST(MessengerDataRead, LastMessagePairsSkipEmptyAndStopAtTheLimit) {
  // 1,500 sessions, every seventh without a last message: the first 1,024 that have one,
  // in session order.
  const auto rows = Sessions(1500, 7);
  const auto pairs = CollectStartupLastMessages(rows, IdsOf);
  ASSERT_EQ(pairs.size(), kMaxStartupLastMessages);
  size_t next = 0;
  for (const auto& row : rows) {
    // Stops before pairs[next] would run past the end, since rows with a message remain after the
    // limit is reached.
    if (next == pairs.size()) break;
    if (row.lastMessageId.IsEmpty()) continue;
    ASSERT_TRUE(pairs[next].sessionId == row.sessionId) << next;
    ASSERT_TRUE(pairs[next].lastMessageId == row.lastMessageId) << next;
    ++next;
  }
  EXPECT_EQ(next, kMaxStartupLastMessages);
}

TEST(MessengerDataRead, LastMessagePairsBelowTheLimitListEveryNamedSession) {
  // Indexes 0, 2, 4, 6 and 8 have no message, so five of the ten remain.
  EXPECT_EQ(CollectStartupLastMessages(Sessions(10, 2), IdsOf).size(), 5u);
  EXPECT_TRUE(CollectStartupLastMessages(Sessions(0, 0), IdsOf).empty());
  // Exactly the limit, all with a last message: all of them.
  EXPECT_EQ(CollectStartupLastMessages(Sessions(1024, 0), IdsOf).size(), kMaxStartupLastMessages);
}

}  // namespace
}  // namespace ns_orva_messager

namespace ns_orva_messager {
namespace {

// Follows the groups from the rows to the sorted list, then repeats the read with a failing
// members query and with a closed database. Each successful read appends new groups that the
// caller owns, so the test deletes them before the next one.
TEST(MessengerDataRead, BuddyGroupsReadFromTheDatabaseWithMembersThenSorted) {
  orva_data::IOrvaMessengerDB* db = Jvt::msgdb::instance();
  orva_data::MsgDBOpenInfo_s info;
  info.myJid = L"groupsread@test.invalid";
  info.mode = 1;
  ASSERT_NE(0, db->InitDBFile(info));

  struct Source {
    int32_t type;
    const wchar_t* name;
    std::vector<CStringW> members;
  };
  // The order matters, because the second read is compared with this table by index. Dave@h and
  // dave@h differ only in case, so a reader that folded case would lose one of them.
  const std::vector<Source> sources = {
      {500, L"zeta", {L"Bob@h", L"alice@h"}},
      {0, L"Friends", {L"carol@h"}},
      {4, L"Alpha", {}},
      {500, L"alpha B", {L"Dave@h", L"dave@h"}},
  };
  // Local ids are given out by the database, so they are noted by name for the comparison after
  // sorting.
  std::map<std::wstring, int32_t> ids;
  for (const Source& s : sources) {
    orva_data::BuddyGroupRecord_s row;
    row.name = s.name;
    row.type = s.type;
    const int id = db->AddBuddyGroup(row);
    ASSERT_GE(id, 0);
    ids[s.name] = id;
    if (!s.members.empty()) {
      ASSERT_NE(0, db->AddBuddyGroupMembers(id, {s.members.begin(), s.members.end()}));
    }
  }

  std::vector<CMessengerBuddyGroup*> groups;
  ASSERT_TRUE(ReadBuddyGroupsFromDB(*db, nullptr, groups));
  ASSERT_EQ(groups.size(), sources.size());
  SortBuddyGroupsForStartup(groups);
  std::vector<std::wstring> names;
  for (auto* g : groups) names.emplace_back(g->GetName().GetString());
  // Friends leads through its type 0; the rest go by name ignoring case, and Alpha precedes alpha
  // B as the shorter of two equal beginnings.
  EXPECT_EQ(names, (std::vector<std::wstring>{L"Friends", L"Alpha", L"alpha B", L"zeta"}));
  // Members come back exactly as stored, names in mixed case kept apart.
  for (auto* g : groups) {
    EXPECT_EQ(g->GetLocalId(), ids[g->GetName().GetString()]);
    // Compared as sets, so the order of the members within a group is not tested.
    std::set<CStringW> got(g->GetBuddyJids().begin(), g->GetBuddyJids().end());
    for (const Source& s : sources) {
      if (s.name != std::wstring(g->GetName().GetString())) continue;
      EXPECT_EQ(got, std::set<CStringW>(s.members.begin(), s.members.end())) << s.name;
    }
  }
  for (auto* g : groups) delete g;
  groups.clear();

  // A database without the one-read of every group's members is asked group by group, with the
  // same result; a group whose members cannot be read starts without members.
  {
    testing::FailingMessengerDB wrapper(db);
    // Makes the first members query fail, which belongs to the first group read, zeta.
    wrapper.FailCall("QueryBuddyGroupMembers", 1);
    ASSERT_TRUE(ReadBuddyGroupsFromDB(*wrapper.db(), nullptr, groups));
    ASSERT_EQ(groups.size(), sources.size());
    // One query for each group, so the failure of the first does not end the loop.
    EXPECT_EQ(wrapper.CallsOf("QueryBuddyGroupMembers").size(), sources.size());
    for (size_t i = 0; i < groups.size(); ++i) {
      // These groups are not sorted, so groups[i] still matches sources[i]. The conditional yields
      // a temporary copy, and binding it to a const reference keeps it alive to the end of the
      // loop body.
      const std::vector<CStringW>& want = i == 0 ? std::vector<CStringW>{} : sources[i].members;
      std::set<CStringW> got(groups[i]->GetBuddyJids().begin(), groups[i]->GetBuddyJids().end());
      EXPECT_EQ(got, std::set<CStringW>(want.begin(), want.end())) << sources[i].name;
    }
    for (auto* g : groups) delete g;
    groups.clear();
  }

  // A closed database: the query fails and nothing is appended.
  db->SignOff();
  // Lives on the stack and must not be deleted with the others. It shows that a failed read also
  // leaves earlier entries of the vector in place.
  CMessengerBuddyGroup keep(nullptr);
  groups.push_back(&keep);
  EXPECT_FALSE(ReadBuddyGroupsFromDB(*db, nullptr, groups));
  EXPECT_EQ(groups.size(), 1u);
}

}  // namespace
}  // namespace ns_orva_messager

namespace ns_orva_messager {
namespace {

// Owns every object that ReadMiscFromDB fills. Targets() hands out pointers to the members, so
// they are valid only as long as this struct lives and is not moved.
struct MiscTargets {
  CRidiDeveData user;
  COrvaSavedSessionData saved;
  COrvaLastOpendedSessionData lastOpened;
  COrvaBlockUserData blocked;
  COrvaLocalMiscData misc;
  // A value that the reader would not produce here, so the 0 expected for a closed database proves
  // that it was written and not just left alone.
  int32_t number = -7;
  StartupMiscTargets_s Targets() { return {&user, &saved, &lastOpened, &blocked, &misc, &number}; }
};

TEST(MessengerDataRead, MiscListsAndValuesReadFromTheDatabase) {
  using DB = orva_data::IOrvaMessengerDB;
  DB* db = Jvt::msgdb::instance();
  orva_data::MsgDBOpenInfo_s info;
  info.myJid = L"miscread@test.invalid";
  info.mode = 1;
  ASSERT_NE(0, db->InitDBFile(info));
  // b2 is stored before b1 on purpose: the list must come back in stored order, not sorted by id.
  ASSERT_NE(0, db->SetList(DB::kBlackList, {L"b2@h", L"b1@h"}));
  ASSERT_NE(0, db->SetList(DB::kSavedSessions, {L"s1", L"g1@conf"}));
  ASSERT_NE(0, db->SetList(DB::kLastOpenedSessions, {L"s3"}));
  ASSERT_NE(0, db->SetList(DB::kBlockedUsers, {L"x@h"}));
  orva_data::BlockAllSettings_s values;
  // Five different values, 1 to 5, so that two swapped fields would show.
  for (int i = 0; i < 5; ++i) values.v[i] = i + 1;
  ASSERT_NE(0, db->SetBlockAll(values));
  ASSERT_NE(0, db->SetAccountValue(L"miscread@test.invalid", 42));
  // A second account's value in the same file; the read must pick the 42 that belongs to the JID
  // it is given.
  ASSERT_NE(0, db->SetAccountValue(L"other@test.invalid", 9));
  ASSERT_NE(0, db->AddDeletedSession(L"gone1"));
  ASSERT_NE(0, db->AddDeletedSession(L"gone2"));

  MiscTargets t;
  ReadMiscFromDB(*db, L"miscread@test.invalid", t.Targets());
  EXPECT_EQ(t.user.GetList(), (std::vector<CStringW>{L"b2@h", L"b1@h"}));
  EXPECT_EQ(t.saved.GetList(), (std::vector<CStringW>{L"s1", L"g1@conf"}));
  EXPECT_EQ(t.lastOpened.GetList(), (std::vector<CStringW>{L"s3"}));
  EXPECT_TRUE(t.blocked.IsBlockedUser(L"x@h"));
  const BlockAllRecord_s& r = t.user.GetBlockAll();
  EXPECT_EQ((std::vector<int32_t>{r.action, r.blockAll, r.night, r.hourStart, r.hourEnd}),
            (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(t.number, 42);
  // Answers true for the two deleted ids and false for s1, which is only a saved session.
  EXPECT_TRUE(t.misc.MarkAsDelete_Prob(L"gone1"));
  EXPECT_TRUE(t.misc.MarkAsDelete_Prob(L"gone2"));
  EXPECT_FALSE(t.misc.MarkAsDelete_Prob(L"s1"));

  // A closed database: every list empty, values zero, nothing else disturbed.
  db->SignOff();
  // Fresh targets, so nothing from the first read can pass for a result of the second.
  MiscTargets empty;
  ReadMiscFromDB(*db, L"miscread@test.invalid", empty.Targets());
  EXPECT_TRUE(empty.user.GetList().empty());
  EXPECT_TRUE(empty.saved.GetList().empty());
  EXPECT_TRUE(empty.lastOpened.GetList().empty());
  EXPECT_FALSE(empty.blocked.IsBlockedUser(L"x@h"));
  EXPECT_EQ(empty.user.GetBlockAll().action, 0);
  EXPECT_EQ(empty.number, 0);
  EXPECT_FALSE(empty.misc.MarkAsDelete_Prob(L"gone1"));
}

}  // namespace
}  // namespace ns_orva_messager

namespace ns_orva_messager {
namespace {

TEST(MessengerDataRead, GroupsReadFromTheDatabaseWithTheOptionHighWordZero) {
  // A default record yields a null pointer instead of a group, so callers have to check the
  // result.
  EXPECT_EQ(ImpDataToGroup(orva_data::GroupDBRecord_s{}, nullptr), nullptr);

  orva_data::IOrvaMessengerDB* db = Jvt::msgdb::instance();
  orva_data::MsgDBOpenInfo_s info;
  info.myJid = L"groupread@test.invalid";
  info.mode = 1;
  ASSERT_NE(0, db->InitDBFile(info));
  orva_data::GroupDBRecord_s a;
  a.groupId = L"g1@conf";
  a.name = L"Team";
  a.ownerJid = L"boss@h";
  a.version = L"v7";
  // Widening the signed -1 directly to 64 bits would extend the sign and set the high word too.
  // The expected 0xFFFFFFFF holds only if the value passes through an unsigned 32-bit type.
  a.optionLow = -1;  // every low bit set
  a.admins = {L"boss@h", L"dep@h"};
  orva_data::GroupDBRecord_s b;
  b.groupId = L"g2@conf";
  b.name = L"Other";
  ASSERT_NE(0, db->SaveGroup(a));
  ASSERT_NE(0, db->SaveGroup(b));

  // The map holds plain pointers and does not free them, so the test deletes each group before it
  // clears the map.
  std::map<CStringW, COrvaGroup*> groups;
  ASSERT_TRUE(ReadGroupsFromDB(*db, nullptr, groups));
  ASSERT_EQ(groups.size(), 2u);
  COrvaGroup* g = groups.at(L"g1@conf");
  EXPECT_TRUE(g->GetGroupID() == L"g1@conf");
  EXPECT_TRUE(g->GetGroupName() == L"Team");
  EXPECT_TRUE(g->GetOwnerJID() == L"boss@h");
  EXPECT_TRUE(g->GetVersion() == L"v7");
  EXPECT_EQ(g->GetAdmins(), (std::set<CStringW>{L"boss@h", L"dep@h"}));
  EXPECT_EQ(g->GetGroupOption(), 0xFFFFFFFFull);
  EXPECT_EQ(groups.at(L"g2@conf")->GetGroupOption(), 0u);
  for (auto& [id, group] : groups) delete group;
  groups.clear();

  // After SignOff the read fails and the map stays as it was, here empty.
  db->SignOff();
  EXPECT_FALSE(ReadGroupsFromDB(*db, nullptr, groups));
  EXPECT_TRUE(groups.empty());
}

}  // namespace
}  // namespace ns_orva_messager

namespace ns_orva_messager {
namespace {

TEST(MessengerDataRead, BuddiesReadFromTheDatabaseIntoTheStore) {
  orva_data::IOrvaMessengerDB* db = Jvt::msgdb::instance();
  orva_data::MsgDBOpenInfo_s info;
  info.myJid = L"buddyread@test.invalid";
  info.mode = 1;
  ASSERT_NE(0, db->InitDBFile(info));
  for (const wchar_t* jid : {L"a@h", L"b@h"}) {
    orva_data::BuddyDBRecord_s row;
    row.jid = jid;
    row.firstName = L"First";
    ASSERT_NE(0, db->SaveBuddy(row));
  }

  // Declared before both stores and therefore destroyed after them, so the pointer passed to the
  // reader stays valid while they exist.
  testing::MsgContextDouble context;
  COrvaVCardMgr store;
  ASSERT_TRUE(ReadBuddiesFromDB(*db, &context, true, store));
  EXPECT_EQ(store.GetBuddyCount(), 2u);
  ASSERT_NE(store.FindBuddy(L"a@h"), nullptr);
  EXPECT_TRUE(store.FindBuddy(L"a@h")->GetJid() == L"a@h");
  // A second read finds every JID known: the store keeps its buddies, the new records are
  // freed (LeakSanitizer would see them otherwise).
  COrvaBuddy* kept = store.FindBuddy(L"b@h");
  ASSERT_TRUE(ReadBuddiesFromDB(*db, &context, true, store));
  EXPECT_EQ(store.GetBuddyCount(), 2u);
  // Compares the pointer, not the contents: had the second read replaced the buddy with an equal
  // one, pointers held elsewhere would dangle.
  EXPECT_EQ(store.FindBuddy(L"b@h"), kept);

  db->SignOff();
  COrvaVCardMgr empty;
  EXPECT_FALSE(ReadBuddiesFromDB(*db, &context, true, empty));
  EXPECT_EQ(empty.GetBuddyCount(), 0u);
}

}  // namespace
}  // namespace ns_orva_messager

namespace ns_orva_messager {
namespace {

// One recorded call of the upgrade function. The texts are copied, so they can be checked after
// the call has returned.
struct UpgradeCall {
  std::wstring phone, oldJid, myJid;
  bool dbOpenAtCall = false;
};
// RecordUpgrade is a plain function without a place for test state, so its calls are collected
// here. Each case clears the vector first.
std::vector<UpgradeCall> g_upgrades;

int RecordUpgrade(const CStringW& phone, const CStringW& oldJid, const CStringW& myJid) {
  // path_for_tests() is empty while no database file is open, which is how the moment of the call
  // is recorded.
  g_upgrades.push_back({phone.GetString(), oldJid.GetString(), myJid.GetString(),
                        !Jvt::msgdb::path_for_tests().empty()});
  return 1;
}

// The upgrade must run before the file is opened, and only when both the phone and the old JID are
// given. The four cases cover every combination of empty and filled.
TEST(MessengerDataRead, JidUpgradeOnlyWithBothTextsAndBeforeTheFileOpens) {
  orva_data::IOrvaMessengerDB* db = Jvt::msgdb::instance();
  orva_data::MsgDBOpenInfo_s info;
  info.myJid = L"upgrade@test.invalid";
  info.mode = 1;
  struct Case {
    const wchar_t* phone;
    const wchar_t* oldJid;
    bool upgrades;
  };
  for (const Case& c : {Case{L"", L"", false}, Case{L"123", L"", false}, Case{L"", L"old@h", false},
                        Case{L"123", L"old@h", true}}) {
    g_upgrades.clear();
    // Opening succeeds in all four cases; the texts decide only whether the upgrade is called, not
    // whether the file opens.
    ASSERT_TRUE(OpenForStartupRead(*db, info, c.phone, c.oldJid, &RecordUpgrade));
    // Closes the file before the next case. If it stayed open, the path would not be empty and
    // dbOpenAtCall would reflect the earlier case.
    db->SignOff();
    ASSERT_EQ(g_upgrades.size(), c.upgrades ? 1u : 0u) << c.phone << "/" << c.oldJid;
    if (c.upgrades) {
      EXPECT_EQ(g_upgrades[0].phone, L"123");
      EXPECT_EQ(g_upgrades[0].oldJid, L"old@h");
      EXPECT_EQ(g_upgrades[0].myJid, L"upgrade@test.invalid");
      EXPECT_FALSE(g_upgrades[0].dbOpenAtCall);
    }
  }
}

TEST(MessengerDataRead, ANonDatabaseFileFailsTheOpen) {
  orva_data::IOrvaMessengerDB* db = Jvt::msgdb::instance();
  orva_data::MsgDBOpenInfo_s info;
  info.myJid = L"notadb@test.invalid";
  info.mode = 1;
  // A first, normal open creates the file and makes its path known. With both texts empty the
  // upgrade is not called, so a null function is accepted.
  ASSERT_TRUE(OpenForStartupRead(*db, info, L"", L"", nullptr));
  // Read while the file is open, since the path is empty after SignOff.
  const std::string path = Jvt::msgdb::path_for_tests();
  ASSERT_FALSE(path.empty());
  db->SignOff();
  // Written after the file is closed. 4,096 times 'x' lacks the header that every SQLite database
  // begins with, so the next open has to fail.
  ASSERT_TRUE(tqn::test::write_file(path, std::string(4096, 'x')));
  EXPECT_FALSE(OpenForStartupRead(*db, info, L"", L"", nullptr));
  // Still usable: a reader answers failure and adds nothing.
  std::map<CStringW, COrvaGroup*> groups;
  EXPECT_FALSE(ReadGroupsFromDB(*db, nullptr, groups));
  EXPECT_TRUE(groups.empty());
  db->SignOff();
}

}  // namespace
}  // namespace ns_orva_messager
