// The synced session lists, the black list with the block-all setting and the blocked users:
// one table drives the shared state machine through every list.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMSyncedLists.h"
#include "platform/clock/clock.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager {
namespace {

using Jvt::CStringW;
using Ids = std::vector<CStringW>;

// One synced list seen through its own operations.
struct ListOps {
  const char* name;
  std::function<void(const Ids&)> init;
  std::function<bool(const CStringW&)> add;  // null: the list has no add of its own
  std::function<bool(const CStringW&)> remove;
  // The bool is an output. It tells whether the sync state moved, not whether the list did.
  std::function<void(const Ids&, bool&)> fetch;
  std::function<void(bool&)> store;
  std::function<Ids()> list;
  std::function<int32_t()> state;
  std::function<void(int32_t)> setState;
  // Hands out a reference, so a test can write lastChangeTime and lastStoreTime directly and set
  // up any order of change and store.
  std::function<SyncedListState_s&()> sync;
};

// Owns the three objects that the table's functions work on. Those functions capture this, so a
// Lists must stay in place and outlive the vectors that all() returns.
struct Lists {
  COrvaSavedSessionData saved;
  COrvaLastOpendedSessionData opened;
  CRidiDeveData black;
  std::vector<ListOps> all() {
    return {
        {"saved", [this](const Ids& l) { saved.InitSavedList(l); },
         [this](const CStringW& id) { return saved.AddToSavedList(id); },
         [this](const CStringW& id) { return saved.RemoveFromSavedList(id); },
         [this](const Ids& l, bool& c) { saved.NotifyFetch(l, c); },
         [this](bool& c) { saved.NotifyStore(c); }, [this] { return saved.GetList(); },
         [this] { return saved.GetSyncState(); }, [this](int32_t s) { saved.SetSyncState(s); },
         [this]() -> SyncedListState_s& { return saved.Sync(); }},
        {"last opened", [this](const Ids& l) { opened.InitLastOpenedList(l); }, nullptr, nullptr,
         [this](const Ids& l, bool& c) { opened.NotifyFetch(l, c); },
         [this](bool& c) { opened.NotifyStore(c); }, [this] { return opened.GetList(); },
         [this] { return opened.GetSyncState(); }, [this](int32_t s) { opened.SetSyncState(s); },
         [this]() -> SyncedListState_s& { return opened.Sync(); }},
        {"black", [this](const Ids& l) { black.InitBlackList(l); },
         [this](const CStringW& id) { return black.AddToBlackList(id); },
         [this](const CStringW& id) { return black.RemoveFromBlackList(id); },
         [this](const Ids& l, bool& c) { black.NotifyFetchSuccess(l, c); },
         [this](bool& c) { black.NotifyStoreSuccess(c); }, [this] { return black.GetList(); },
         [this] { return black.GetSyncState(); }, [this](int32_t s) { black.SetSyncState(s); },
         [this]() -> SyncedListState_s& { return black.Sync(); }},
    };
  }
};

// The blocked users as a fourth list: their list changes only through fetches and the silent
// forms, so the table's add and remove are left out and the list's own tests follow.
ListOps BlockedOps(COrvaBlockUserData& b) {
  // The functions keep a reference to b, so the caller's object must live as long as the returned
  // ListOps.
  return {"blocked", [&b](const Ids& l) { b.InitBlockUsers(l); }, nullptr, nullptr,
          [&b](const Ids& l, bool& c) { b.NotifyFetch(l, c); }, [&b](bool& c) { b.NotifyStore(c); },
          [&b] { return b.GetBlockedList(); }, [&b] { return b.GetSyncState(); },
          [&b](int32_t s) { b.SetSyncState(s); }, [&b]() -> SyncedListState_s& { return b.Sync(); }};
}

// The rows show what the states stand for: 0 is not fetched yet, 1 is in step with the server, 2
// has changes still to store, and 3 was changed before the first fetch. So a change takes 0 to 3
// but 1 to 2, and a list in 3 must be fetched before a store can bring it to 1.
TEST(SyncedListTest, TransitionTableOnEveryList) {
  // Time moves only through advance_ms, so the order of change and store times below is fixed and
  // does not hang on how fast the test runs.
  plat::clock::fake_clock clock;
  // from state: after a change, after a fetch, after a store.
  const struct { int32_t from; int32_t changed; int32_t fetched; int32_t stored; } table[] = {
      {0, 3, 1, 1}, {1, 2, 1, 1}, {2, 2, 2, 1}, {3, 3, 2, 3}};
  for (const auto& row : table) {
    // New objects for each row. Within a row the same list goes through all the steps, so each
    // step sets its own starting state again.
    Lists lists;
    COrvaBlockUserData blocked;
    std::vector<ListOps> all = lists.all();
    all.push_back(BlockedOps(blocked));
    for (ListOps& ops : all) {
      SCOPED_TRACE(std::string(ops.name) + " from " + std::to_string(row.from));
      // A change.
      ops.init({L"a", L"b"});
      // Must come after init, which puts the state back to 0.
      ops.setState(row.from);
      // MarkChanged is called directly because two of the four lists have no add or remove in the
      // table.
      ops.sync().MarkChanged();
      EXPECT_EQ(row.changed, ops.state());
      EXPECT_FALSE(ops.sync().lastChangeTime.is_null());

      // A fetch: states 0 and 1 take the server's list, 2 and 3 merge.
      ops.init({L"a", L"b"});
      ops.setState(row.from);
      bool changed = false;
      ops.fetch({L"c", L"a"}, changed);
      EXPECT_EQ(row.fetched, ops.state());
      // From state 1 the list is replaced by the server's and changed is still false, since 1
      // stays 1. Only 0 to 1 and 3 to 2 report a change.
      EXPECT_EQ(row.fetched != row.from, changed);
      // Taking the server's list keeps its order, c then a. A merge keeps the local order and
      // appends what is new, so {a, b} with {c, a} gives {a, b, c}, with a kept once.
      const Ids expected = row.from <= 1 ? Ids{L"c", L"a"} : Ids{L"a", L"b", L"c"};
      EXPECT_EQ(expected, ops.list());

      // A store with no change since its start.
      ops.init({L"a"});
      ops.setState(row.from);
      // The change is stamped 1 ms before the store starts, so the store covers it and state 2 may
      // go to 1.
      ops.sync().lastChangeTime = Jvt::Time::Now();
      clock.advance_ms(1);
      ops.sync().lastStoreTime = Jvt::Time::Now();
      changed = false;
      ops.store(changed);
      EXPECT_EQ(row.stored, ops.state());
      EXPECT_EQ(row.stored != row.from, changed);
      EXPECT_EQ(Ids{L"a"}, ops.list());

      // A change after the store's start keeps a dirty list dirty.
      ops.setState(row.from);
      clock.advance_ms(1);
      // Now the change is 1 ms later than lastStoreTime, so the finished store did not carry it.
      // Only state 2 ends differently from the step before: it stays 2 instead of going to 1.
      ops.sync().lastChangeTime = Jvt::Time::Now();
      ops.store(changed);
      EXPECT_EQ(row.from == 2 ? 2 : row.stored, ops.state());
    }
  }
}

TEST(SyncedListTest, OtherStatesAreLeftAlone) {
  Lists lists;
  for (ListOps& ops : lists.all()) {
    ops.init({L"a"});
    // 7 stands for any value outside 0 to 3. A change, a fetch and a store must all pass it by
    // without touching the list.
    ops.setState(7);
    ops.sync().MarkChanged();
    // Starts as true so that the check below proves the fetch writes false itself instead of
    // leaving the output alone.
    bool changed = true;
    ops.fetch({L"z"}, changed);
    EXPECT_FALSE(changed);
    ops.store(changed);
    EXPECT_FALSE(changed);
    EXPECT_EQ(7, ops.state()) << ops.name;
    EXPECT_EQ(Ids{L"a"}, ops.list()) << ops.name;
  }
}

TEST(SyncedListTest, RefusedEditsLeaveTheState) {
  tqn::test::log_capture logs;
  Lists lists;
  for (ListOps& ops : lists.all()) {
    // An empty std::function tests false, so the last opened list is skipped. The saved and the
    // black list remain, which is why the log counts at the end are 2.
    if (!ops.add) continue;
    SCOPED_TRACE(ops.name);
    ops.init({L"a"});
    bool changed = false;
    // Brings the list from 0 to 1, the state in which an accepted edit shows as a move to 2.
    ops.fetch({L"a"}, changed);
    ASSERT_EQ(1, ops.state());
    EXPECT_FALSE(ops.add(L""));
    EXPECT_FALSE(ops.add(L"a"));
    EXPECT_FALSE(ops.remove(L""));
    EXPECT_FALSE(ops.remove(L"A"));  // exact comparison
    EXPECT_EQ(1, ops.state());
    // Neither the fetch nor a refused edit stamps a change time. A stamp here could make a later
    // store look older than a change that never happened.
    EXPECT_TRUE(ops.sync().lastChangeTime.is_null());
    EXPECT_TRUE(ops.add(L"b"));
    EXPECT_EQ(2, ops.state());
    EXPECT_TRUE(ops.remove(L"a"));
    EXPECT_EQ(Ids{L"b"}, ops.list());
  }
  // One line per list, from the second add of "a" and from the removal of "A". The empty ids are
  // refused without either message, or the counts would be higher.
  EXPECT_EQ(2u, logs.count("WARNING", "Failed due to session is already in list"));
  EXPECT_EQ(2u, logs.count("WARNING", "Failed due to session is not in list"));
}

TEST(SyncedListTest, LocalAddBeforeFirstFetchIsMergedAndStored) {
  COrvaSavedSessionData saved;
  saved.InitSavedList({L"old"});
  EXPECT_TRUE(saved.AddToSavedList(L"mine"));
  EXPECT_EQ(3, saved.GetSyncState());
  bool changed = false;
  // The local list is {old, mine} in state 3, so the fetch merges: s1 is appended and mine is not
  // doubled. The result differs from the server's list, so the state becomes 2 and a store is
  // still due.
  saved.NotifyFetch({L"s1", L"mine"}, changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ((Ids{L"old", L"mine", L"s1"}), saved.GetList());
  EXPECT_EQ(2, saved.GetSyncState());
  // Init always starts over at 0; ClearAll keeps the state.
  saved.ClearAll();
  EXPECT_TRUE(saved.GetList().empty());
  EXPECT_EQ(2, saved.GetSyncState());
  saved.InitSavedList({});
  EXPECT_EQ(0, saved.GetSyncState());
}

// A true answer also starts the pause, so asking is not free of effects: a caller that gets true
// is expected to fetch.
TEST(SyncedListTest, NeedFetchPausesTenSeconds) {
  plat::clock::fake_clock clock;
  for (int32_t state : {0, 1, 2, 3}) {
    COrvaSavedSessionData saved;
    saved.SetSyncState(state);
    const Jvt::Time start = Jvt::Time::Now();
    // States 1 and 2 have had their fetch, so NeedFetch refuses them whatever the time.
    const bool may = state == 0 || state == 3;
    EXPECT_EQ(may, saved.NeedFetch(start)) << state;
    if (!may) continue;
    EXPECT_FALSE(saved.NeedFetch(start + Jvt::TimeDelta::FromMilliseconds(9999)));
    // The refused call at 9999 ms did not restart the pause, or this one, 1 ms later, would be
    // refused too.
    EXPECT_TRUE(saved.NeedFetch(start + Jvt::TimeDelta::FromSeconds(10)));
    // The clock stepped back: no pause holds it.
    EXPECT_TRUE(saved.NeedFetch(start - Jvt::TimeDelta::FromSeconds(60)));
    // The true answer at start - 60 s became the new reference, and this is only 5 s after it, so
    // the pause holds again.
    EXPECT_FALSE(saved.NeedFetch(start - Jvt::TimeDelta::FromSeconds(55)));
  }
  COrvaBlockUserData blocked;
  const Jvt::Time now = Jvt::Time::Now();
  EXPECT_TRUE(blocked.NeedFetch(now));
  EXPECT_FALSE(blocked.NeedFetch(now));
}

TEST(SyncedListTest, LocalDeletedSessions) {
  COrvaLocalMiscData misc;
  misc.MarkAsDelete_InitAllSessions({L"a", L"b"});
  EXPECT_TRUE(misc.MarkAsDelete_Prob(L"a"));
  // Add and Remove return whether the set changed, so marking a twice or removing it twice gives
  // false the second time.
  EXPECT_FALSE(misc.MarkAsDelete_Add(L"a"));
  EXPECT_TRUE(misc.MarkAsDelete_Add(L"c"));
  EXPECT_TRUE(misc.MarkAsDelete_Remove(L"a"));
  EXPECT_FALSE(misc.MarkAsDelete_Remove(L"a"));
  EXPECT_FALSE(misc.MarkAsDelete_Prob(L"a"));
  misc.MarkAsDelete_ClearAll();
  EXPECT_FALSE(misc.MarkAsDelete_Prob(L"c"));
}

// AddBlockUser and UnBlockUser only queue a request and mark the list changed. The blocked list
// itself moves after the store, through the silent forms.
TEST(BlockUserTest, PendingListsWaitForTheStore) {
  plat::clock::fake_clock clock;
  tqn::test::log_capture logs;
  COrvaBlockUserData b;
  b.InitBlockUsers({L"old@x"});
  bool changed = false;
  b.NotifyFetch({L"old@x", L"srv@x"}, changed);
  ASSERT_EQ(1, b.GetSyncState());

  EXPECT_FALSE(b.AddBlockUser(L""));
  // Checked against the blocked list that the fetch left, {old@x, srv@x}. A refused call queues
  // nothing and leaves the state at 1.
  EXPECT_FALSE(b.AddBlockUser(L"old@x"));
  EXPECT_FALSE(b.UnBlockUser(L"none@x"));
  EXPECT_EQ(1, b.GetSyncState());
  EXPECT_TRUE(b.GetPendingRemoved().empty());
  EXPECT_EQ(1u, logs.count("WARNING", "old@x already blocked."));
  EXPECT_EQ(1u, logs.count("WARNING", "none@x NOT exist."));

  EXPECT_TRUE(b.AddBlockUser(L"new@x"));
  // Until the store is through, the old answer holds both ways: new@x is not blocked yet and old@x
  // still is.
  EXPECT_FALSE(b.IsBlockedUser(L"new@x"));
  EXPECT_TRUE(b.UnBlockUser(L"old@x"));
  EXPECT_TRUE(b.IsBlockedUser(L"old@x"));
  EXPECT_EQ(2, b.GetSyncState());
  EXPECT_EQ(Ids{L"new@x"}, b.GetPendingAdded());
  EXPECT_EQ(Ids{L"old@x"}, b.GetPendingRemoved());

  // The store started before a later change: the state stays 2, the pending lists empty.
  b.Sync().lastStoreTime = Jvt::Time::Now();
  clock.advance_ms(5);
  b.Sync().lastChangeTime = Jvt::Time::Now();
  // Copied before NotifyStore, which empties both pending lists. Taken afterwards, the ids to
  // apply would be lost.
  const Ids added = b.GetPendingAdded();
  const Ids removed = b.GetPendingRemoved();
  b.NotifyStore(changed);
  // The change is 5 ms later than the store's start, so the state goes from 2 to 2 and no change
  // is reported.
  EXPECT_FALSE(changed);
  EXPECT_EQ(2, b.GetSyncState());
  EXPECT_TRUE(b.GetPendingAdded().empty());
  EXPECT_TRUE(b.GetPendingRemoved().empty());
  // What the messenger data then applies.
  for (const CStringW& jid : added) EXPECT_TRUE(b.SilentAddBlockUser(jid));
  for (const CStringW& jid : removed) EXPECT_TRUE(b.SilentUnBlockUser(jid));
  EXPECT_TRUE(b.IsBlockedUser(L"new@x"));
  EXPECT_FALSE(b.IsBlockedUser(L"old@x"));
  EXPECT_FALSE(b.IsBlockedUser(L""));
  EXPECT_FALSE(b.SilentAddBlockUser(L"new@x"));
  EXPECT_FALSE(b.SilentUnBlockUser(L"old@x"));
  EXPECT_EQ(1u, logs.count("WARNING", "user NOT blocked:old@x"));
  // The silent forms change the list without marking it changed, so applying a stored request does
  // not ask for another store.
  EXPECT_EQ(2, b.GetSyncState());
}

// NotifyPush only decides whether the caller may apply the pushed ids. It says yes in state 1
// alone: 0 and 3 still wait for a fetch, and 2 holds local changes that are not stored.
TEST(BlockUserTest, PushesApplyOnlyWhenClean) {
  tqn::test::log_capture logs;
  for (int32_t state : {0, 1, 2, 3}) {
    COrvaBlockUserData b;
    b.SetSyncState(state);
    // Both start as true, so the empty push must write false to each.
    bool apply = true, changed = true;
    b.NotifyPush({}, apply, changed);
    EXPECT_FALSE(apply);
    EXPECT_FALSE(changed);
    b.NotifyPush({L"p@x"}, apply, changed);
    EXPECT_EQ(state == 1, apply) << state;
    EXPECT_FALSE(changed);
    EXPECT_EQ(state, b.GetSyncState());
  }
  EXPECT_EQ(4u, logs.count("INFO", "nothing pushed."));
}

TEST(BlockAllTest, SetFetchAndStore) {
  CRidiDeveData d;
  EXPECT_EQ(1, d.BlockAll_Set(2, 1, 1));
  // A first setting before any fetch goes from 0 to 3, the same step the lists take.
  EXPECT_EQ(3, d.GetBlockAllState());
  d.SetBlockAllState(1);
  EXPECT_EQ(1, d.BlockAll_Set(2, 1, 1));
  EXPECT_EQ(1, d.GetBlockAllState());  // the same values do not dirty it
  BlockAllRecord_s withHours{2, 1, 1, 22, 6};
  d.SetBlockAll(withHours);
  d.BlockAll_Set(2, 1, 1);  // equal flags but hours set: stored again with the hours cleared
  EXPECT_EQ(0, d.GetBlockAll().hourStart);
  EXPECT_EQ(2, d.GetBlockAllState());

  // Fetched actions: flags by action, state 0/1 -> 1 and 2/3 -> 2.
  const struct { int32_t action; int32_t blockAll; int32_t night; } actions[] = {
      {1, 0, 0}, {2, 1, 1}, {3, 7, 7}, {4, 0, 0}, {5, 0, 0}};
  for (const auto& a : actions) {
    for (int32_t state : {0, 1, 2, 3}) {
      CRidiDeveData f;
      // The seed values occur in no other row: 9 makes every fetched action a new one, and 7 shows
      // which actions write the flags. Action 3 leaves both at 7, while 2 sets them to 1 and 1, 4
      // and 5 clear them.
      f.SetBlockAll(BlockAllRecord_s{9, 7, 7, 22, 6});
      f.SetBlockAllState(state);
      bool stateChanged = false, actionChanged = false;
      f.BlockAll_NotifyFetch(a.action, false, stateChanged, actionChanged);
      EXPECT_EQ(a.action, f.GetBlockAll().action);
      EXPECT_EQ(a.blockAll, f.GetBlockAll().blockAll) << a.action;
      EXPECT_EQ(a.night, f.GetBlockAll().night) << a.action;
      // A fetch keeps the hours, unlike BlockAll_Set, which clears them.
      EXPECT_EQ(22, f.GetBlockAll().hourStart);
      EXPECT_TRUE(actionChanged);
      const int32_t expected = state <= 1 ? 1 : 2;
      EXPECT_EQ(expected, f.GetBlockAllState());
      // As with the lists, only 0 to 1 and 3 to 2 count as a state change.
      EXPECT_EQ(expected != state, stateChanged);
      // The same action again is no action change.
      f.BlockAll_NotifyFetch(a.action, false, stateChanged, actionChanged);
      EXPECT_FALSE(actionChanged);
      // An error flag changes nothing, outputs included.
      stateChanged = actionChanged = true;
      f.BlockAll_NotifyFetch(1, true, stateChanged, actionChanged);
      EXPECT_EQ(a.action, f.GetBlockAll().action);
      EXPECT_TRUE(stateChanged && actionChanged);
    }
  }

  for (int32_t state : {0, 1, 2, 3}) {
    CRidiDeveData s;
    s.SetBlockAllState(state);
    bool changed = false;
    s.BlockAll_NotifyStore(false, changed);
    // No time is compared here: a store without the flag takes 0, 1 and 2 to 1, and 3 stays
    // because the setting was never fetched.
    const int32_t expected = state == 3 ? 3 : 1;
    EXPECT_EQ(expected, s.GetBlockAllState());
    EXPECT_EQ(expected != state, changed);
    changed = false;
    s.BlockAll_NotifyStore(true, changed);
    // With the flag set the state becomes 2 from 1 and from 3 alike, so the setting is due for
    // storing again. changed stays false even though the state moved.
    EXPECT_EQ(2, s.GetBlockAllState());
    EXPECT_FALSE(changed);
  }
}

}  // namespace
}  // namespace ns_orva_messager
