// The private lists of the data model on real messenger database files (rows read back with
// sqlite3): the black list, saved and last-opened sessions, blocked users and block-all with
// their stored sync states, the store throttle, local lists A and B, the session option words
// and texts, the chat groups' time stamps and the cached value pair.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/testing/DataModelFixture.h"
#include "outside/jvt/messenger_db.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;
using DB = orva_data::IOrvaMessengerDB;
using Ids = std::vector<CStringW>;

// Model times are counted in microseconds. kOneSecond is an int64_t, so the products below are
// computed in 64 bits: kT0 comes to 1,700,000,000,000,000, far beyond the range of an int.
constexpr int64_t kOneSecond = 1000000;
constexpr int64_t kHour = 3600 * kOneSecond;
constexpr int64_t kT0 = 1700000000 * kOneSecond;

// Every test begins with a started model on the file of myJid_. A test that needs rows in place
// before the model reads them calls Start again with a callback, which receives the database.
// Starting again with the same JID keeps the rows already in the file.
class DataModelPrivateListsTest : public testing::DataModelFixture {
 protected:
  void SetUp() override {
    DataModelFixture::SetUp();
    Start();
  }
  // The list's rows, in key order.
  std::vector<std::string> Rows(int32_t list) {
    // List rows sit in family 20, with the list number as text in k1 and the id in k2. Sorting by
    // k2 makes the expectations independent of the order in which ids were added.
    return Sql("SELECT k2 FROM rec WHERE fam=20 AND k1='" + std::to_string(list) + "' ORDER BY k2");
  }
  // Counts the rows instead of reading the state, so a state that was never written differs from a
  // stored 0. A count query yields one row even without a match, so at(0) holds.
  std::string StateRows(int32_t kind) {
    return Sql("SELECT count(*) FROM rec WHERE fam=21 AND k1='sync' AND k2='" + std::to_string(kind) + "'").at(0);
  }
  // The start value -1 keeps a failed read from passing as state 0.
  int32_t StoredState(int32_t kind) {
    int32_t state = -1;
    EXPECT_TRUE(Db()->GetSyncState(kind, &state)) << kind;
    return state;
  }
  // The values come in the order action, block-all, night, start hour, end hour. An empty vector
  // means the setting could not be read, which the fetch test uses to express "no setting row".
  std::vector<int32_t> StoredBlockAll() {
    orva_data::BlockAllSettings_s v;
    if (!Db()->GetBlockAll(&v)) return {};
    return {v.v[0], v.v[1], v.v[2], v.v[3], v.v[4]};
  }
};

// The black list and the saved sessions behave alike towards the database.
struct UserList {
  const char* name;
  int32_t list;
  // The sync state has its own numbering: list selects the rows of family 20, kind the state row
  // of family 21.
  int32_t kind;
  std::function<bool(COrvaMessengerData&, const Ids&)> add, remove;
  // The int32_t is the error code of the fetch; 0 means success.
  std::function<bool(COrvaMessengerData&, int32_t, const Ids&)> fetch;
};

// The callbacks take the model as an argument, so one entry can run against model_ and against a
// bare model that was never started.
std::vector<UserList> UserLists() {
  return {
      {"black list", DB::kBlackList, kSyncKind_BlackList,
       [](COrvaMessengerData& m, const Ids& v) { return m.AddToBlackList(v); },
       [](COrvaMessengerData& m, const Ids& v) { return m.RemoveFromBlackList(v); },
       [](COrvaMessengerData& m, int32_t e, const Ids& v) { return m.BlackList_NotifyFetch(e, v); }},
      {"saved sessions", DB::kSavedSessions, kSyncKind_SavedSessions,
       [](COrvaMessengerData& m, const Ids& v) { return m.AddToSavedList(v); },
       [](COrvaMessengerData& m, const Ids& v) { return m.RemoveFromSavedList(v); },
       [](COrvaMessengerData& m, int32_t e, const Ids& v) { return m.SavedSessions_NotifyFetch(e, v); }},
  };
}

TEST_F(DataModelPrivateListsTest, AddAndRemoveWriteOneRowEachAndTheState) {
  for (const UserList& l : UserLists()) {
    SCOPED_TRACE(l.name);
    // The file's rows survive this restart, but each pass uses its own list and kind, so both
    // begin without rows.
    Start(myJid_, {});
    EXPECT_TRUE(l.add(*model_, {}));
    EXPECT_EQ(StateRows(l.kind), "0");  // an empty vector writes nothing

    EXPECT_TRUE(l.add(*model_, {L"a@h", L"b@h"}));
    EXPECT_EQ(Rows(l.list), (std::vector<std::string>{"a@h", "b@h"}));
    // No fetch has succeeded yet, so a change leads to ChangedEarly. After a successful fetch a
    // change leads to Dirty instead, as the blocked users test shows.
    EXPECT_EQ(StoredState(l.kind), SyncState_ChangedEarly);
    EXPECT_TRUE(l.add(*model_, {L"a@h"}));  // already held: nothing to write
    EXPECT_EQ(Rows(l.list).size(), 2u);

    // Removing an id that was never listed is no error: zz@h is passed over and only the row of
    // a@h goes.
    EXPECT_TRUE(l.remove(*model_, {L"a@h", L"zz@h"}));
    EXPECT_EQ(Rows(l.list), (std::vector<std::string>{"b@h"}));

    // Without an open database an empty vector still succeeds, as there is nothing to write, while
    // a real id makes the call fail.
    COrvaMessengerData bare;
    EXPECT_TRUE(l.add(bare, {}));
    EXPECT_FALSE(l.add(bare, {L"a@h"}));
  }
  // model_ is still the one from the last pass, saved sessions, where b@h was left in the list.
  EXPECT_TRUE(model_->IsSavedSession(L"b@h"));
  EXPECT_FALSE(model_->IsSavedSession(L""));
}

// A failed fetch must leave both the rows and the state alone. A successful one replaces the whole
// list instead of merging into it, so old@h disappears when x@h and y@h arrive.
TEST_F(DataModelPrivateListsTest, FetchWritesOnlyWhenTheStateChangesAndLeavesTheRowsAsMemory) {
  // Holds only what a fetch needs, so the last-opened sessions can join without add and remove
  // callbacks.
  struct Fetcher {
    const char* name;
    int32_t list, kind;
    std::function<bool(COrvaMessengerData&, int32_t, const Ids&)> fetch;
  };
  std::vector<Fetcher> fetchers;
  for (const UserList& l : UserLists()) fetchers.push_back({l.name, l.list, l.kind, l.fetch});
  fetchers.push_back({"last opened", DB::kLastOpenedSessions, kSyncKind_LastOpenedSessions,
                      [](COrvaMessengerData& m, int32_t e, const Ids& v) { return m.LastOpenedSessions_NotifyFetch(e, v); }});
  for (const Fetcher& f : fetchers) {
    SCOPED_TRACE(f.name);
    // A row the server no longer has, read at sign-in (state 0).
    Start(myJid_, [&](DB* db) { db->SetList(f.list, {L"old@h"}); });
    EXPECT_FALSE(f.fetch(*model_, 1, {L"x@h"}));
    EXPECT_EQ(Rows(f.list), (std::vector<std::string>{"old@h"}));
    EXPECT_EQ(StateRows(f.kind), "0");

    EXPECT_TRUE(f.fetch(*model_, 0, {L"x@h", L"y@h"}));
    EXPECT_EQ(Rows(f.list), (std::vector<std::string>{"x@h", "y@h"}));
    EXPECT_EQ(StoredState(f.kind), SyncState_Clean);
  }
}

TEST_F(DataModelPrivateListsTest, StoreThrottleOfSavedSessionsAndBlockedUsers) {
  struct Case {
    const char* name;
    // The fetch has to come first: it makes the list clean, and the add then makes it dirty. An
    // add on its own would give ChangedEarly.
    std::function<void(COrvaMessengerData&)> makeDirty;
    // A true answer is not a mere query: it also records now as the time of the store, from which
    // the next interval is measured.
    std::function<bool(COrvaMessengerData&, int64_t)> shouldStore;
  };
  const std::vector<Case> cases = {
      {"saved sessions",
       [](COrvaMessengerData& m) {
         m.SavedSessions_NotifyFetch(0, {});
         m.AddToSavedList({L"s@h"});
       },
       [](COrvaMessengerData& m, int64_t now) { return m.SavedSessions_ShouldStore(now); }},
      {"blocked users",
       [](COrvaMessengerData& m) {
         m.BlockUsers_NotifyFetch(0, {});
         m.BlockUsers_Add({L"s@h"});
       },
       [](COrvaMessengerData& m, int64_t now) { return m.BlockUsers_ShouldStore(now); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(myJid_, {});
    EXPECT_FALSE(c.shouldStore(*model_, kT0));  // state 0
    c.makeDirty(*model_);
    EXPECT_TRUE(c.shouldStore(*model_, kT0));
    // One microsecond short of the limit: 9,999,999 after the store at kT0 is refused, 10,000,000
    // is accepted. The refused call does not restart the interval, otherwise the next line would
    // fail.
    EXPECT_FALSE(c.shouldStore(*model_, kT0 + 9 * kOneSecond + kOneSecond - 1));
    EXPECT_TRUE(c.shouldStore(*model_, kT0 + 10 * kOneSecond));
    // A clock that went back allows a store, even by half a second.
    EXPECT_TRUE(c.shouldStore(*model_, kT0 + 10 * kOneSecond - kOneSecond / 2));

    Start(myJid_, {});
    // The empty fetch inside also drops the s@h that the first half saved. Without that, adding it
    // again would change nothing and the saved sessions would stay clean.
    c.makeDirty(*model_);
    EXPECT_TRUE(c.shouldStore(*model_, kT0));
    EXPECT_FALSE(c.shouldStore(*model_, kT0 + 9 * kOneSecond));
  }
  // State 1: never.
  Start(myJid_, {});
  // A fetched list without local changes has nothing to send, so even 100 seconds of waiting do
  // not allow a store.
  model_->SavedSessions_NotifyFetch(0, {L"a@h"});
  EXPECT_FALSE(model_->SavedSessions_ShouldStore(kT0));
  EXPECT_FALSE(model_->SavedSessions_ShouldStore(kT0 + 100 * kOneSecond));
}

// Unlike the black list, blocked users reach the rows only once the server confirms. Until then
// Add and Remove fill two pending lists, and NotifyStore with error 0 applies both and reports
// them.
TEST_F(DataModelPrivateListsTest, BlockedUsersStoreResultAppliesBothPendingListsAndWritesEachRow) {
  ASSERT_TRUE(model_->BlockUsers_NotifyFetch(0, {L"a@h", L"keep@h"}));
  EXPECT_EQ(Rows(DB::kBlockedUsers), (std::vector<std::string>{"a@h", "keep@h"}));
  EXPECT_EQ(StoredState(kSyncKind_BlockedUsers), SyncState_Clean);
  ASSERT_TRUE(model_->BlockUsers_Add({L"b@h"}));
  ASSERT_TRUE(model_->BlockUsers_Remove({L"a@h"}));
  EXPECT_EQ(StoredState(kSyncKind_BlockedUsers), SyncState_Dirty);
  // Nothing reaches the rows before the server stored it.
  EXPECT_EQ(Rows(DB::kBlockedUsers), (std::vector<std::string>{"a@h", "keep@h"}));

  // The stale entry tells two outcomes apart: a failed store leaves it in place, a successful one
  // replaces the vector instead of appending to it.
  Ids added{L"stale"};
  Ids removed;
  EXPECT_FALSE(model_->BlockUsers_NotifyStore(1, added, removed));  // a failed store changes nothing
  EXPECT_EQ(added, Ids{L"stale"});
  EXPECT_EQ(Rows(DB::kBlockedUsers), (std::vector<std::string>{"a@h", "keep@h"}));

  EXPECT_TRUE(model_->BlockUsers_NotifyStore(0, added, removed));
  EXPECT_EQ(added, Ids{L"b@h"});
  EXPECT_EQ(removed, Ids{L"a@h"});
  EXPECT_EQ(Rows(DB::kBlockedUsers), (std::vector<std::string>{"b@h", "keep@h"}));
  EXPECT_EQ(StoredState(kSyncKind_BlockedUsers), SyncState_Clean);

  // The next sign-in reads what memory held.
  Start(myJid_, {});
  EXPECT_EQ(Rows(DB::kBlockedUsers), (std::vector<std::string>{"b@h", "keep@h"}));
}

TEST_F(DataModelPrivateListsTest, APushAppliesOnlyWhileTheListIsClean) {
  Ids added, removed;
  // The second member of the push selects the operation: 0 adds the ids, 1 removes them.
  EXPECT_FALSE(model_->BlockUsers_NotifyPush({{L"p@h"}, 0}, added, removed));  // state 0
  EXPECT_TRUE(added.empty());
  EXPECT_TRUE(Rows(DB::kBlockedUsers).empty());

  ASSERT_TRUE(model_->BlockUsers_NotifyFetch(0, {L"a@h"}));
  EXPECT_TRUE(model_->BlockUsers_NotifyPush({{L"p@h", L"a@h"}, 0}, added, removed));
  EXPECT_EQ(added, Ids{L"p@h"});  // a@h was there already
  EXPECT_EQ(Rows(DB::kBlockedUsers), (std::vector<std::string>{"a@h", "p@h"}));
  // zz@h is not blocked, so removed reports a@h alone: the outputs name real changes, not what the
  // push asked for.
  EXPECT_TRUE(model_->BlockUsers_NotifyPush({{L"a@h", L"zz@h"}, 1}, added, removed));
  EXPECT_EQ(removed, Ids{L"a@h"});
  EXPECT_EQ(Rows(DB::kBlockedUsers), (std::vector<std::string>{"p@h"}));

  ASSERT_TRUE(model_->BlockUsers_Add({L"q@h"}));  // state 2: the next fetch brings pushes
  // Emptied by hand so that a leftover p@h from the first push cannot spoil the check that a
  // refused push reports nothing.
  added.clear();
  EXPECT_FALSE(model_->BlockUsers_NotifyPush({{L"r@h"}, 0}, added, removed));
  EXPECT_TRUE(added.empty());
}

TEST_F(DataModelPrivateListsTest, BlockAllSetStoresHoursZero) {
  Start(myJid_, [](DB* db) {
    orva_data::BlockAllSettings_s v;
    v.v[0] = 5;
    v.v[3] = 22;
    v.v[4] = 7;
    db->SetBlockAll(v);
  });
  int32_t a = -1, b = -1, n = -1, hs = -1, he = -1;
  EXPECT_TRUE(model_->BlockAll_Get(a, b, n, hs, he));
  EXPECT_EQ((std::vector<int32_t>{a, b, n, hs, he}), (std::vector<int32_t>{5, 0, 0, 22, 7}));

  // Set takes three values and replaces the whole record, so the hours 22 and 7 read at the start
  // become 0 in memory and in the row.
  EXPECT_TRUE(model_->BlockAll_Set(2, 1, 1));
  EXPECT_EQ(StoredBlockAll(), (std::vector<int32_t>{2, 1, 1, 0, 0}));
  EXPECT_TRUE(model_->BlockAll_Get(a, b, n, hs, he));
  EXPECT_EQ((std::vector<int32_t>{a, b, n, hs, he}), (std::vector<int32_t>{2, 1, 1, 0, 0}));

  // Without a database Set fails before it touches memory: Get still succeeds and returns the
  // record put in directly, hours included.
  COrvaMessengerData bare;
  bare.GetUserData().SetBlockAll(BlockAllRecord_s{4, 0, 1, 3, 4});
  EXPECT_FALSE(bare.BlockAll_Set(2, 1, 1));
  EXPECT_TRUE(bare.BlockAll_Get(a, b, n, hs, he));
  EXPECT_EQ((std::vector<int32_t>{a, b, n, hs, he}), (std::vector<int32_t>{4, 0, 1, 3, 4}));
}

TEST_F(DataModelPrivateListsTest, FetchedBlockAllActionsStoreTheirSettingAndTheState) {
  struct Case {
    int32_t action;
    std::vector<int32_t> stored;  // empty: no setting row
  };
  // Only action 2 switches on the two flags behind it. Action 3 leaves no setting row, yet the
  // state becomes clean as for the others.
  for (const Case& c : {Case{1, {1, 0, 0, 0, 0}}, Case{2, {2, 1, 1, 0, 0}}, Case{3, {}}, Case{4, {4, 0, 0, 0, 0}},
                        Case{5, {5, 0, 0, 0, 0}}}) {
    SCOPED_TRACE(c.action);
    // Sharing a file would let the state row of one case break the "0" check of the next, and an
    // older setting row would hide that action 3 stores none.
    Start(CStringW(std::to_wstring(c.action)) + myJid_, {});  // a file of its own
    EXPECT_FALSE(model_->BlockAll_NotifyFetch(1, c.action));  // error: nothing
    EXPECT_EQ(StateRows(kSyncKind_BlockAll), "0");
    EXPECT_TRUE(model_->BlockAll_NotifyFetch(0, c.action));
    EXPECT_EQ(StoredBlockAll(), c.stored);
    EXPECT_EQ(StoredState(kSyncKind_BlockAll), SyncState_Clean);
  }
}

TEST_F(DataModelPrivateListsTest, LocalListsAreReadAtTheirFirstUseOnly) {
  struct Case {
    const char* name;
    // Writes straight to the database, both to seed it and to change it without the model's
    // knowledge. The brackets in (db->*c.set)(...) are needed because a call binds tighter than
    // ->*.
    int (DB::*set)(const CStringW&, int32_t);
    int32_t list;
    std::function<bool(COrvaMessengerData&, const CStringW&)> is;
    std::function<bool(COrvaMessengerData&, const CStringW&, int32_t)> setIn;
    std::function<bool(COrvaMessengerData&)> load;
  };
  const std::vector<Case> cases = {
      {"A", &DB::IdListA_Set, DB::kIdListA, [](COrvaMessengerData& m, const CStringW& j) { return m.IsInLocalListA(j); },
       [](COrvaMessengerData& m, const CStringW& j, int32_t a) { return m.SetInLocalListA(j, a); },
       [](COrvaMessengerData& m) { return m.LoadLocalListA(); }},
      {"B", &DB::IdListB_Set, DB::kIdListB, [](COrvaMessengerData& m, const CStringW& j) { return m.IsInLocalListB(j); },
       [](COrvaMessengerData& m, const CStringW& j, int32_t a) { return m.SetInLocalListB(j, a); },
       [](COrvaMessengerData& m) { return m.LoadLocalListB(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(myJid_, [&](DB* db) { (db->*c.set)(L"x@h", 1); });
    // This first question loads the list; later ones are answered from memory, so the row of
    // late@h written next goes unseen.
    EXPECT_TRUE(c.is(*model_, L"x@h"));
    ASSERT_TRUE((Db()->*c.set)(L"late@h", 1));  // behind the model's back
    EXPECT_FALSE(c.is(*model_, L"late@h"));

    EXPECT_TRUE(c.setIn(*model_, L"z@h", 1));
    EXPECT_TRUE(c.setIn(*model_, L"x@h", 0));
    EXPECT_TRUE(c.is(*model_, L"z@h"));
    EXPECT_FALSE(c.is(*model_, L"x@h"));
    // late@h survives although memory does not know it, which shows that setIn changes the one row
    // it is given and does not rewrite the list from memory.
    EXPECT_EQ(Rows(c.list), (std::vector<std::string>{"late@h", "z@h"}));

    EXPECT_TRUE(c.load(*model_));  // an explicit load reads the rows again
    EXPECT_TRUE(c.is(*model_, L"late@h"));

    COrvaMessengerData bare;
    EXPECT_FALSE(c.load(bare));
    EXPECT_FALSE(c.setIn(bare, L"x@h", 1));
    EXPECT_FALSE(c.is(bare, L"x@h"));
  }
}

// Only the lowest bit of the word is the switch; the others must survive a change. A session with
// no stored word counts as on, whereas a stored word with that bit clear counts as off.
TEST_F(DataModelPrivateListsTest, SessionOptionWords) {
  Start(myJid_, [](DB* db) { db->SetGroupOption(L"six@h", 6); });
  struct Step {
    const wchar_t* session;
    int32_t set;  // -1: only read
    bool expect;
  };
  // The steps build on each other. new@h has no word and reads true, then follows what is set.
  // six@h holds 6, binary 110, so it reads false until setting it makes the word 7, binary 111.
  for (const Step& s : {Step{L"new@h", -1, true}, Step{L"new@h", 0, false}, Step{L"new@h", 1, true},
                        Step{L"six@h", -1, false}, Step{L"six@h", 1, true}}) {
    SCOPED_TRACE(plat::text::wide_to_utf8(s.session));
    if (s.set >= 0) {
      EXPECT_TRUE(model_->SetSessionOption(s.session, s.set));
    }
    EXPECT_EQ(model_->IsSessionOptionSet(s.session), s.expect);
  }
  EXPECT_FALSE(model_->IsSessionOptionSet(L""));
  EXPECT_FALSE(model_->SetSessionOption(L"", 1));
  // On again keeps the other bits, also after the next sign-in.
  Start(myJid_, {});
  std::map<CStringW, int32_t> words;
  ASSERT_TRUE(Db()->QueryGroupOptionMap(&words));
  EXPECT_EQ(words[L"six@h"], 7);
  EXPECT_EQ(words[L"new@h"], 1);
  EXPECT_TRUE(model_->IsSessionOptionSet(L"six@h"));
  // Switching off clears the lowest bit alone: 7 goes back to 6, not to 0.
  EXPECT_TRUE(model_->SetSessionOption(L"six@h", 0));
  ASSERT_TRUE(Db()->QueryGroupOptionMap(&words));
  EXPECT_EQ(words[L"six@h"], 6);
}

TEST_F(DataModelPrivateListsTest, SessionTexts) {
  CStringW text;
  EXPECT_FALSE(model_->GetSessionText(L"s@h", text));
  EXPECT_TRUE(model_->SetSessionText(L"s@h", L"draft"));
  EXPECT_TRUE(model_->GetSessionText(L"s@h", text));
  EXPECT_EQ(text, L"draft");
  EXPECT_EQ(Sql("SELECT count(*) FROM rec WHERE fam=21 AND k2='session_text:s@h'").at(0), "1");
  // An empty text deletes the row instead of storing an empty one, and a later read then answers
  // false.
  EXPECT_TRUE(model_->SetSessionText(L"s@h", L""));
  EXPECT_FALSE(model_->GetSessionText(L"s@h", text));
  EXPECT_EQ(Sql("SELECT count(*) FROM rec WHERE fam=21 AND k2='session_text:s@h'").at(0), "0");

  COrvaMessengerData bare;  // the text is kept in memory all the same
  EXPECT_FALSE(bare.SetSessionText(L"s@h", L"t"));
  EXPECT_TRUE(bare.GetSessionText(L"s@h", text));
  EXPECT_EQ(text, L"t");
}

TEST_F(DataModelPrivateListsTest, GroupTimeStamps) {
  // The first check of a group only records the given time and answers false, as there is nothing
  // to compare with.
  EXPECT_FALSE(model_->CheckGroupTimeStamp(L"g@conference", kT0));  // first: recorded
  int64_t stored = 0;
  ASSERT_TRUE(Db()->GetGroupTime(L"g@conference", &stored));
  EXPECT_EQ(stored, kT0);
  // The limit is 145 hours: one microsecond less answers false, the full span true. The refused
  // check must not move the stored time, or the next line would measure only one microsecond.
  EXPECT_FALSE(model_->CheckGroupTimeStamp(L"g@conference", kT0 + 144 * kHour + kHour - 1));
  EXPECT_TRUE(model_->CheckGroupTimeStamp(L"g@conference", kT0 + 145 * kHour));

  // A stored value the model did not write is read each time, never kept.
  ASSERT_TRUE(Db()->SetGroupTime(L"h@conference", kT0 - 145 * kHour));
  EXPECT_TRUE(model_->CheckGroupTimeStamp(L"h@conference", kT0));
  ASSERT_TRUE(Db()->SetGroupTime(L"h@conference", kT0 - kHour));
  EXPECT_FALSE(model_->CheckGroupTimeStamp(L"h@conference", kT0));

  EXPECT_TRUE(model_->SetGroupTimeStamp(L"h@conference", kT0 - 200 * kHour));
  EXPECT_TRUE(model_->CheckGroupTimeStamp(L"h@conference", kT0));
  // A time of 0 and an empty group id are refused by both calls or by the check, and a model
  // without a database answers false as well.
  EXPECT_FALSE(model_->SetGroupTimeStamp(L"h@conference", 0));
  EXPECT_FALSE(model_->CheckGroupTimeStamp(L"", kT0));
  EXPECT_FALSE(model_->CheckGroupTimeStamp(L"h@conference", 0));
  COrvaMessengerData bare;
  EXPECT_FALSE(bare.CheckGroupTimeStamp(L"h@conference", kT0));
}

// A miss is not remembered: after the first false answer the pair 3, 4 is still found once it is
// stored. From then on memory answers, so the later 5, 6 in the database is not seen.
TEST_F(DataModelPrivateListsTest, CachedValuePairIsReadOnce) {
  int32_t a = -1, b = -1;
  EXPECT_FALSE(model_->GetCachedValuePair(a, b));  // nothing stored: outputs untouched
  EXPECT_EQ(a, -1);
  ASSERT_TRUE(Db()->SetAccountValuePair(3, 4));
  EXPECT_TRUE(model_->GetCachedValuePair(a, b));
  EXPECT_EQ(std::make_pair(a, b), std::make_pair(3, 4));
  ASSERT_TRUE(Db()->SetAccountValuePair(5, 6));
  EXPECT_TRUE(model_->GetCachedValuePair(a, b));
  EXPECT_EQ(std::make_pair(a, b), std::make_pair(3, 4));
  COrvaMessengerData bare;
  EXPECT_FALSE(bare.GetCachedValuePair(a, b));
}

}  // namespace
}  // namespace ns_orva_messager
