// The call-history sync service on real messenger database files: local changes and their
// results, the rows written (also for a record the state data refused), server changes, the
// store that sends nothing, the lookup by call id, reloading; and the snapshot merge of the
// services' common base.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "kestrinptappmodule/mmessager/testing/FailingMessengerDB.h"
#include "kestrinptappmodule/sync/CallSyncService.h"
#include "kestrinptappmodule/sync/MarkUnreadSyncService.h"
#include "kestrinptappmodule/sync/testing/SyncServiceFixture.h"

namespace ns_orva_syncer {
namespace {

using orva_data::CallHistoryInfo;

constexpr int kCallFamily = 23;  // the call-history rows of the record table

// The integers differ from one another by default, so a conversion that swaps two fields shows up.
// The first text is the call id by which records are told apart.
CallHistoryInfo Call(const wchar_t* id, const wchar_t* peer = L"peer", int32_t value1 = 1) {
  CallHistoryInfo c;
  c.value1 = value1;
  c.value2 = 2;
  c.texts[0] = id;
  c.texts[1] = peer;
  c.texts[4] = L"fifth";
  c.texts[7] = L"eighth";
  c.value3 = 3;
  c.value4 = 4;
  c.value5 = 5;
  c.value6 = 6;
  return c;
}

// All calls share one entity in one change. Tests that need several changes take element 0 of
// another such list and append it.
SyncChangeList Change(int32_t type, const std::vector<CallHistoryInfo>& calls) {
  return {SyncChange(type, SyncEntityPtr(MakeSyncEntity<CallHistory>(calls)))};
}

// Keeps the order of the records, so comparisons against it check the order as well as the
// content.
std::vector<std::string> Ids(const std::vector<CallHistoryInfo>& calls) {
  std::vector<std::string> out;
  for (const auto& c : calls) out.push_back(testing::SyncServiceFixture::U(c.texts[0]));
  return out;
}

// Takes the change lists handed to it and answers `answer`.
struct RecordingProcessor : SyncChangeProcessor {
  int32_t ApplyServerChanges(const SyncChangeList&) override { return 1; }
  int32_t ApplyLocalChanges(const SyncChangeList& changes) override {
    lists.push_back(changes);
    return answer;
  }
  SyncEntityList GetEntities(int32_t) override { return {}; }
  std::vector<SyncChangeList> lists;
  int32_t answer = 1;
};

class CallSyncTest : public testing::SyncServiceFixture {
 protected:
  // The base opens the database file first; only then is there an open database to bind.
  void SetUp() override {
    SyncServiceFixture::SetUp();
    svc_.SetMessengerDB(Db());
  }
  // Reads the state data directly and so does not cause a load: it is empty until something else
  // has loaded the records.
  std::vector<std::string> Held() { return Ids(svc_.data()->items); }

  CallSyncService svc_;
};

TEST_F(CallSyncTest, LocalChangesAnswerPerTheLastChange) {
  // Stands between the service and the real database so that the calls made can be counted, while
  // the rows still reach the file.
  ns_orva_messager::testing::FailingMessengerDB db(Db());
  svc_.SetMessengerDB(db.db());
  EXPECT_EQ(svc_.ApplyLocalChanges({}), 0);
  EXPECT_EQ(svc_.ApplyLocalChanges(Change(Add, {Call(L"c1")})), 1);
  EXPECT_EQ(Keys(kCallFamily), std::vector<std::string>{"c1"});

  // A present call id: refused by the state data, yet its insert is issued (and refused by the
  // table, so no second row).
  db.Reset();
  EXPECT_EQ(svc_.ApplyLocalChanges(Change(Add, {Call(L"c1", L"other")})), 2);
  EXPECT_EQ(db.CallsOf("InsertCallHistory").size(), 1u);
  EXPECT_EQ(Keys(kCallFamily), std::vector<std::string>{"c1"});
  EXPECT_EQ(Logged("[CallSyncService::DoAddChange] AddItem failed with call id : c1"), 1);

  // The last change decides; other types fail.
  SyncChangeList failThenAdd = Change(Update, {Call(L"absent")});
  failThenAdd.push_back(Change(Add, {Call(L"c2")})[0]);
  EXPECT_EQ(svc_.ApplyLocalChanges(failThenAdd), 1);
  SyncChangeList addThenFail = Change(Add, {Call(L"c3")});
  addThenFail.push_back(Change(Delete, {Call(L"absent")})[0]);
  EXPECT_EQ(svc_.ApplyLocalChanges(addThenFail), 2);
  EXPECT_EQ(svc_.ApplyLocalChanges(Change(OverWrite, {Call(L"c4")})), 2);
  // c3 is held although its list answered 2: the failing deletion after it does not undo the add.
  // c4 is missing because its change type was refused.
  EXPECT_EQ(Held(), (std::vector<std::string>{"c1", "c2", "c3"}));
  EXPECT_EQ(Keys(kCallFamily), (std::vector<std::string>{"c1", "c2", "c3"}));

  // Updates and deletions are written through.
  EXPECT_EQ(svc_.ApplyLocalChanges(Change(Update, {Call(L"c2", L"renamed")})), 1);
  EXPECT_EQ(svc_.ApplyLocalChanges(Change(Delete, {Call(L"c1")})), 1);
  std::vector<CallHistoryInfo> rows;
  ASSERT_NE(Db()->QueryAllCallHistory(&rows), 0);
  // The updated c2 keeps its place ahead of c3, so an update does not move a row to the end.
  ASSERT_EQ(Ids(rows), (std::vector<std::string>{"c2", "c3"}));
  EXPECT_EQ(U(rows[0].texts[1]), "renamed");
  EXPECT_EQ(svc_.data()->state, DirtyBeforeFetch);
}

TEST_F(CallSyncTest, NotReadyAnswersThreePerChangeUnboundAndFourWithoutStateData) {
  svc_.SetMessengerDB(nullptr);
  SyncChangeList two = Change(Add, {Call(L"c1")});
  two.push_back(Change(Delete, {Call(L"c1")})[0]);
  EXPECT_EQ(svc_.ApplyLocalChanges(two), 3);
  // Two changes give two failed attempts to load, one for each. Counting before the GetEntities
  // call below keeps that call out of the number.
  EXPECT_EQ(Logged("[CallSyncService::InitStateData] init data failed."), 2);
  EXPECT_TRUE(svc_.GetEntities(CallHistory).empty());
  EXPECT_TRUE(Keys(kCallFamily).empty());

  // Releases the state data during construction, so that the calls below meet a service without
  // any.
  struct NoData : CallSyncService {
    NoData() { data_.reset(); }
  } bare;
  // This service was given no database either, yet the same list answers 4 and not 3: missing
  // state data takes precedence over a missing database.
  EXPECT_EQ(bare.ApplyLocalChanges(two), 4);
  EXPECT_EQ(bare.DoAddChange(two[0]), 0);
  EXPECT_EQ(bare.SyncIfDue(), 0);
  EXPECT_EQ(bare.StoreNow(), 0);
}

TEST_F(CallSyncTest, ServerChangesApplyWithoutPendingAndAnUpdateChangesNothing) {
  EXPECT_EQ(svc_.ApplyServerChanges(Change(Add, {Call(L"c1")})), 1);
  EXPECT_TRUE(Held().empty());  // not loaded yet: skipped
  // This call loads the records. The answer is one entity for the whole list, so its size is 1
  // however many calls are held.
  ASSERT_EQ(svc_.GetEntities(CallHistory).size(), 1u);

  EXPECT_EQ(svc_.ApplyServerChanges(Change(Add, {Call(L"c1"), Call(L"c2")})), 1);
  EXPECT_EQ(Held(), (std::vector<std::string>{"c1", "c2"}));
  EXPECT_EQ(Keys(kCallFamily), (std::vector<std::string>{"c1", "c2"}));
  // The handler itself answers 0 for an update, while ApplyServerChanges answers 1 for the same
  // change: its answer does not pass on the handler's result.
  EXPECT_EQ(svc_.HandleUpdateSync(Change(Update, {Call(L"c1", L"renamed")})[0]), 0);
  EXPECT_EQ(svc_.ApplyServerChanges(Change(Update, {Call(L"c1", L"renamed")})), 1);
  EXPECT_EQ(U(svc_.data()->items[0].texts[1]), "peer");
  EXPECT_EQ(svc_.ApplyServerChanges(Change(Delete, {Call(L"c1")})), 1);
  EXPECT_EQ(Keys(kCallFamily), std::vector<std::string>{"c2"});
  // Unlike local changes, server changes leave nothing to send back, so the state is still the one
  // the data started with.
  EXPECT_FALSE(svc_.data()->HasPendingChanges());
  EXPECT_EQ(svc_.data()->state, Initial);

  // Called directly with the wrong change type, each handler answers 0 and logs the mismatch.
  EXPECT_EQ(svc_.HandleAddSync(Change(Delete, {})[0]), 0);
  EXPECT_EQ(svc_.HandleDeleteSync(Change(Add, {})[0]), 0);
  EXPECT_EQ(Logged("[CallSyncService::HandleAddSync] change type NOT match."), 1);
  EXPECT_EQ(Logged("[CallSyncService::HandleDeleteSync] change type NOT match."), 1);
  // One line comes from the direct call above and one from the update passed through
  // ApplyServerChanges.
  EXPECT_EQ(Logged("[CallSyncService::HandleUpdateSync]"), 2);
}

TEST_F(CallSyncTest, StoreNowWithPendingChangesSendsNothingAndKeepsThem) {
  ASSERT_EQ(svc_.ApplyLocalChanges(Change(Add, {Call(L"c1")})), 1);
  // A local change before the first fetch leaves the state at DirtyBeforeFetch, which ForceStore
  // does not count as dirty. Nothing is sent, and c1 stays in the added list.
  EXPECT_EQ(svc_.StoreNow(), 0);
  EXPECT_EQ(Logged("[SyncableServiceData::ForceStore] state NOT dirty, ignore."), 1);
  EXPECT_EQ(Ids(svc_.data()->added), std::vector<std::string>{"c1"});
  // The heartbeat's fetch reaches nothing either; the data stays changed before its first fetch.
  EXPECT_EQ(svc_.SyncIfDue(), 0);
  EXPECT_EQ(svc_.data()->state, DirtyBeforeFetch);
  CallSyncService none;
  EXPECT_EQ(none.StoreNow(), 0);  // nothing pending
}

TEST_F(CallSyncTest, FindByCallIdNeverLoads) {
  CallHistoryInfo found;
  // Written to the database behind the service's back. The lookup misses it until GetEntities has
  // loaded the rows, which shows that the lookup searches only what is already in memory.
  Db()->InsertCallHistory(Call(L"c1", L"stored"));
  EXPECT_EQ(FindByCallId(&svc_, L"c1", &found), 0);
  ASSERT_EQ(svc_.GetEntities(CallHistory).size(), 1u);
  EXPECT_EQ(FindByCallId(&svc_, L"c1", &found), 1);
  EXPECT_EQ(U(found.texts[1]), "stored");
  // An empty id, an unknown id and a null service all answer 0, even with records loaded.
  EXPECT_EQ(FindByCallId(&svc_, L"", &found), 0);
  EXPECT_EQ(FindByCallId(&svc_, L"c9", &found), 0);
  EXPECT_EQ(FindByCallId(nullptr, L"c1", &found), 0);
}

TEST_F(CallSyncTest, ASecondServiceOnTheSameFileHoldsTheSameRecordsInOrder) {
  // The ids are deliberately out of alphabetical order, so the check below tells the order of
  // writing from a sorted one. The -7 shows that a negative value survives the file.
  svc_.ApplyLocalChanges(Change(Add, {Call(L"c3"), Call(L"c1"), Call(L"c2", L"x", -7)}));
  CallSyncService again;
  again.SetMessengerDB(Db());
  SyncEntityList all = again.GetEntities(CallHistory);
  ASSERT_EQ(all.size(), 1u);
  std::vector<CallHistoryInfo> calls;
  ASSERT_TRUE(GetSyncEntityData<CallHistory>(all[0], &calls));
  EXPECT_EQ(Ids(calls), (std::vector<std::string>{"c3", "c1", "c2"}));
  EXPECT_EQ(calls[2].value1, -7);
  // A service answers only for its own kind; asking this one for marks gives no entity at all, not
  // an empty one.
  EXPECT_TRUE(again.GetEntities(MarkUnread).empty());
}

// Needs no database, hence a plain test without the fixture. The negative values check the sign
// when widening: a 32-bit -2 widened without its sign would read 4294967294. The value -6000000000
// lies below the 32-bit minimum of -2147483648, so it comes back intact only if all 64 bits are
// carried both ways.
TEST(CallHistoryRow, ConversionsCopyEveryFieldWideningTheIntegers) {
  CallHistoryInfo info = Call(L"c1", L"peer", -2);
  info.value5 = -5;
  info.value6 = -6000000000LL;
  CallHistoryRow_s row;
  ASSERT_TRUE(CallHistoryToRow(info, &row));
  EXPECT_EQ(row.value1, -2);
  EXPECT_EQ(row.value5, -5);
  EXPECT_EQ(row.value6, -6000000000LL);
  CallHistoryInfo back;
  ASSERT_TRUE(CallHistoryFromRow(row, &back));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(back.texts[i], info.texts[i]) << i;
  EXPECT_EQ(back.value1, info.value1);
  EXPECT_EQ(back.value2, info.value2);
  EXPECT_EQ(back.value3, info.value3);
  EXPECT_EQ(back.value4, info.value4);
  EXPECT_EQ(back.value5, info.value5);
  EXPECT_EQ(back.value6, info.value6);
}

// ---- the snapshot merge

TEST_F(CallSyncTest, MergeSnapshotHandsTheProcessorTheDifference) {
  // These two records are what every case below is compared with. The recording processor applies
  // nothing, so they stay the same from case to case.
  ASSERT_EQ(svc_.ApplyLocalChanges(Change(Add, {Call(L"c1"), Call(L"c2")})), 1);
  // Even an empty list of calls gives one entity here. That differs from a snapshot without
  // entities, as the cases show.
  auto Snapshot = [](const std::vector<CallHistoryInfo>& calls) {
    return SyncEntityList{SyncEntityPtr(MakeSyncEntity<CallHistory>(calls))};
  };
  CallHistoryInfo c1Other = Call(L"c1");
  c1Other.texts[4] = L"ignored";
  c1Other.texts[7] = L"ignored too";
  CallHistoryInfo c2Changed = Call(L"c2", L"changed");

  // The two answers count in opposite ways: a processor answering 1 has succeeded and the merge
  // then answers 0, while a processor answering 2 makes the merge answer 1. The merge's 2 and 3
  // stand for a wrong kind and a null processor, and nothing is handed over then.
  struct Case {
    const char* name;
    int32_t kind;
    SyncEntityList entities;
    bool withProcessor;
    int32_t processorAnswer;
    int32_t result;
    // The lists handed over: per change, "type:ids".
    std::vector<std::vector<std::string>> handed;
  };
  // Type 1 lists what to add and type 3 what to delete. With c1 and c2 held and a snapshot of c1,
  // a changed c2 and c9, c1 matches and drops out, c2 is both added and deleted, and c9 is added.
  // An entity with no calls deletes c1 and c2, whereas no entity at all hands over nothing and
  // answers 0.
  const Case cases[] = {
      {"wrong kind", MarkUnread, Snapshot({Call(L"c1")}), true, 1, 2, {}},
      {"no entities", CallHistory, {}, true, 1, 0, {}},
      {"no processor", CallHistory, Snapshot({Call(L"c1")}), false, 1, 3, {}},
      {"equal, but for the fifth and eighth text", CallHistory, Snapshot({c1Other, Call(L"c2")}), true, 1, 0,
       {{"1:", "3:"}}},
      {"a differing record is in both", CallHistory, Snapshot({Call(L"c1"), c2Changed, Call(L"c9")}), true, 1, 0,
       {{"1:c2,c9", "3:c2"}}},
      {"the processor fails", CallHistory, Snapshot({}), true, 2, 1, {{"1:", "3:c1,c2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingProcessor processor;
    processor.answer = c.processorAnswer;
    EXPECT_EQ(svc_.MergeSnapshot(c.kind, c.entities, c.withProcessor ? &processor : nullptr), c.result);
    std::vector<std::vector<std::string>> handed;
    for (const SyncChangeList& list : processor.lists) {
      std::vector<std::string> changes;
      for (const SyncChange& change : list) {
        std::vector<CallHistoryInfo> calls;
        // The result is not checked: a change without calls leaves the list empty and is written
        // as the bare type, such as "1:".
        GetSyncEntityData<CallHistory>(change.entity, &calls);
        std::string ids;
        for (const std::string& id : Ids(calls)) ids += (ids.empty() ? "" : ",") + id;
        changes.push_back(std::to_string(change.type) + ":" + ids);
      }
      handed.push_back(changes);
    }
    EXPECT_EQ(handed, c.handed);
  }

  // Items that cannot be loaded: an empty list goes to the processor.
  CallSyncService unbound;
  RecordingProcessor processor;
  EXPECT_EQ(unbound.MergeSnapshot(CallHistory, Snapshot({Call(L"c1")}), &processor), 0);
  ASSERT_EQ(processor.lists.size(), 1u);
  // The list holds no changes at all, unlike the one for an equal snapshot, which carries an empty
  // add and an empty delete.
  EXPECT_TRUE(processor.lists[0].empty());
}

TEST_F(CallSyncTest, MarkSnapshotsCompareEveryField) {
  MarkUnreadSyncService marks;
  marks.SetMessengerDB(Db());
  orva_data::MarkUnreadItem_s m;
  m.sessionId = L"s@h";
  m.serverTime = 100;
  m.flags = 1;
  marks.ApplyLocalChanges({SyncChange(Add, SyncEntityPtr(MakeSyncEntity<MarkUnread>({m})))});
  orva_data::MarkUnreadItem_s starred = m;
  // Differs from the held mark in its flags alone, 2 against 1. That is enough to make it another
  // record, so one add and one delete are expected, while the unchanged mark gives none of either.
  starred.flags = 2;
  for (const auto& [given, adds, deletes] : {std::tuple{m, 0u, 0u}, std::tuple{starred, 1u, 1u}}) {
    RecordingProcessor processor;
    EXPECT_EQ(marks.MergeSnapshot(MarkUnread, {SyncEntityPtr(MakeSyncEntity<MarkUnread>({given}))}, &processor), 0);
    ASSERT_EQ(processor.lists.size(), 1u);
    // Both changes are present even when there is no difference, so the add can be read at index 0
    // and the delete at index 1.
    ASSERT_EQ(processor.lists[0].size(), 2u);
    std::vector<orva_data::MarkUnreadItem_s> a, d;
    ASSERT_TRUE(MarkUnreadEntityCast(processor.lists[0][0].entity, &a));
    ASSERT_TRUE(MarkUnreadEntityCast(processor.lists[0][1].entity, &d));
    EXPECT_EQ(processor.lists[0][0].type, Add);
    EXPECT_EQ(a.size(), adds);
    EXPECT_EQ(d.size(), deletes);
  }
}

}  // namespace
}  // namespace ns_orva_syncer
