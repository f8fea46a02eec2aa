// The private-sticker sync service on real database files with the fake clock: its state data
// (pending adds that never enter the list), the store of both changes through the delegate, the
// three completions with their writes to the sticker store, server changes, reloading, and the
// Syncer's forwarding to the sticker manager's operations.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "kestrinptappmodule/mmessager/PrivateStickerOperator.h"
#include "kestrinptappmodule/sync/PrivateStickerSyncService.h"
#include "kestrinptappmodule/sync/testing/SyncServiceFixture.h"

namespace ns_orva_syncer {
namespace sticker_sync_test {

using Ids = std::vector<Jvt::CStringW>;
using V = std::vector<std::string>;

constexpr int kStickerFamily = 25;  // the sticker rows of the record table

std::string Join(const Ids& ids) {
  std::string out;
  for (const Jvt::CStringW& id : ids) out += (out.empty() ? "" : ",") + ns_orva_syncer::testing::SyncServiceFixture::U(id);
  return out;
}

SyncChangeList StickerChange(int32_t type, const Ids& ids) {
  return {SyncChange(type, SyncEntityPtr(MakeSyncEntity<PrivateSticker>(ids)))};
}

// The communicator's delegate: each call recorded, answers as set.
class RecordingDelegate : public AsyncServerCommunicator<PrivateSticker>::Delegate {
 public:
  explicit RecordingDelegate(V* calls) : calls_(calls) {}
  int32_t FetchAll() override {
    calls_->push_back("FetchAll");
    return fetchAnswer;
  }
  int32_t AddItems(const Ids& ids) override {
    calls_->push_back("AddItems(" + Join(ids) + ")");
    return addAnswer;
  }
  int32_t RemoveItems(const Ids& ids) override {
    calls_->push_back("RemoveItems(" + Join(ids) + ")");
    return removeAnswer;
  }
  int32_t fetchAnswer = 1;
  int32_t addAnswer = 1;
  int32_t removeAnswer = 1;

 private:
  V* calls_;
};

// The sticker manager's operations as the Syncer calls them; ids starting with "x" fail.
class RecordingOperator : public ns_orva_messager::StickerOperator {
 public:
  int32_t FetchStickers() override {
    calls.push_back("FetchStickers");
    return 1;
  }
  int32_t SetPrivateSticker(const Jvt::CStringW& fileId, Jvt::CStringW& outRequestId) override {
    calls.push_back("SetPrivateSticker(" + ns_orva_syncer::testing::SyncServiceFixture::U(fileId) + ")");
    outRequestId = L"req";
    return Answer(fileId);
  }
  int32_t SetDiscardSticker(const ns_orva_messager::CodeTextPair& sticker, Jvt::CStringW& outRequestId) override {
    calls.push_back("SetDiscardSticker(" + std::to_string(sticker.code) + ":" +
                    ns_orva_syncer::testing::SyncServiceFixture::U(sticker.text1) + ")");
    outRequestId = L"req";
    return Answer(sticker.text1);
  }
  V calls;

 private:
  static int32_t Answer(const Jvt::CStringW& id) { return !id.IsEmpty() && id.GetString()[0] == L'x' ? 0 : 1; }
};

class StickerSyncTest : public ns_orva_syncer::testing::SyncServiceFixture {
 protected:
  void SetUp() override {
    SyncServiceFixture::SetUp();
    svc_ = NewService();
  }
  void TearDown() override {
    svc_.reset();
    SyncServiceFixture::TearDown();
  }
  std::unique_ptr<PrivateStickerSyncService> NewService() {
    auto svc = std::make_unique<PrivateStickerSyncService>();
    svc->SetMessengerDB(Db());
    delegate_ = new RecordingDelegate(&calls_);
    svc->SetDelegate(delegate_);
    return svc;
  }
  // The list as GetEntities hands it out (loading it first).
  std::string Listed() {
    SyncEntityList entities = svc_->GetEntities(PrivateSticker);
    Ids ids;
    if (entities.size() != 1 || !GetSyncEntityData<PrivateSticker>(entities[0], &ids)) return "<none>";
    return Join(ids);
  }
  std::string StoreRows() {
    std::string out;
    for (const std::string& k : Keys(kStickerFamily)) out += (out.empty() ? "" : ",") + k;
    return out;
  }

  V calls_;
  RecordingDelegate* delegate_ = nullptr;  // the service's
  std::unique_ptr<PrivateStickerSyncService> svc_;
};

TEST_F(StickerSyncTest, ALocalAddStaysPendingUntilTheSetConfirmsItUnderItsNewId) {
  ASSERT_EQ(Listed(), "");
  EXPECT_EQ(svc_->ApplyLocalChanges(StickerChange(Add, {L"src1"})), 1);
  // The source file id is pending and never in the list.
  EXPECT_EQ(Listed(), "");
  EXPECT_EQ(Join(svc_->data()->added), "src1");
  EXPECT_EQ(svc_->data()->state, DirtyBeforeFetch);
  EXPECT_EQ(Logged("[PrivateStickerStateData::AddItem] sticker file ID:src1"), 1);
  // Adding it again, or an empty id, is refused.
  EXPECT_FALSE(svc_->data()->AddItem(L"src1"));
  EXPECT_FALSE(svc_->data()->AddItem(L""));

  // Storing sends the Add change and the (empty) Delete change, in that order.
  EXPECT_EQ(svc_->StoreNow(), 1);
  EXPECT_EQ(calls_, (V{"AddItems(src1)", "RemoveItems()"}));

  svc_->data()->state = Dirty;  // as after the first fetch
  EXPECT_EQ(svc_->OnPrivateStickerSet(L"new1", 0, L"src1"), 1);
  EXPECT_TRUE(svc_->data()->added.empty());
  EXPECT_EQ(Listed(), "new1");
  EXPECT_EQ(StoreRows(), "new1");
  EXPECT_EQ(svc_->data()->state, Clean);
  EXPECT_EQ(Logged("[PrivateStickerSyncService::OnPrivateStickerSet] result: 0stickers file ID: new1, orig file ID: src1"), 1);
  // An acknowledged store of a non-empty change list writes no count line.
  EXPECT_EQ(Logged("sync change list size"), 0);

  // The list survives a restart: a new service reads it from the store.
  svc_ = NewService();
  EXPECT_EQ(Listed(), "new1");
  EXPECT_EQ(Logged("[StickerDataModel::GetAll] return count: 1ret: 1"), 1);
}

TEST_F(StickerSyncTest, StoreNowWithNothingPendingAnswersOneAndSendsNothing) {
  ASSERT_EQ(Listed(), "");
  EXPECT_EQ(svc_->StoreNow(), 1);
  EXPECT_TRUE(calls_.empty());
  // Without a delegate a store goes nowhere and fails; the data stays pending.
  svc_->ApplyLocalChanges(StickerChange(Add, {L"src"}));
  svc_->SetDelegate(nullptr);
  EXPECT_EQ(svc_->StoreNow(), 0);
  EXPECT_EQ(svc_->communicator()->Fetch(), 0);
  EXPECT_EQ(Join(svc_->data()->added), "src");
}

TEST_F(StickerSyncTest, AStoreWithOnlyDeletesStillSendsAnEmptyAddFirst) {
  ASSERT_EQ(Listed(), "");
  svc_->ApplyServerChanges(StickerChange(Add, {L"s1", L"s2"}));
  svc_->data()->state = Clean;
  EXPECT_EQ(svc_->ApplyLocalChanges(StickerChange(Delete, {L"s1"})), 1);
  EXPECT_EQ(Listed(), "s2");
  EXPECT_EQ(Join(svc_->data()->removed), "s1");
  EXPECT_EQ(svc_->data()->state, Dirty);

  // Due by the schedule: the first store goes at once.
  EXPECT_EQ(svc_->SyncIfDue(), 1);  // the fetch of state 0 was not due: the state is 2
  EXPECT_EQ(calls_, (V{"AddItems()", "RemoveItems(s1)"}));

  // One of the two failing fails the store.
  calls_.clear();
  delegate_->addAnswer = 0;
  EXPECT_EQ(svc_->StoreNow(), 0);
  EXPECT_EQ(calls_, (V{"AddItems()", "RemoveItems(s1)"}));

  // The discard completes: the id is gone from the store too.
  EXPECT_EQ(svc_->OnPrivateStickerDiscarded(L"s1", 0), 0);  // no longer in the list
  EXPECT_TRUE(svc_->data()->removed.empty());
  EXPECT_EQ(StoreRows(), "s2");
}

TEST_F(StickerSyncTest, AFailedSetThatCarriesAnIdStillAddsItToTheListAndTheStore) {
  ASSERT_EQ(Listed(), "");
  svc_->ApplyLocalChanges(StickerChange(Add, {L"src"}));
  EXPECT_EQ(svc_->OnPrivateStickerSet(L"new", 7, L"src"), 1);
  EXPECT_EQ(Listed(), "new");
  EXPECT_EQ(StoreRows(), "new");
  // The failed store keeps the source pending and the data dirty.
  EXPECT_EQ(Join(svc_->data()->added), "src");
  EXPECT_EQ(svc_->data()->state, Dirty);
  // Without a sticker id nothing happens.
  EXPECT_EQ(svc_->OnPrivateStickerSet(L"", 0, L"src"), 0);
  EXPECT_EQ(Join(svc_->data()->added), "src");
}

TEST_F(StickerSyncTest, ADiscardOfAnIdNotInTheListLogsAndStillRemovesItsRow) {
  ASSERT_EQ(Listed(), "");
  ASSERT_NE(Db()->GetStickerStore()->Add(L"ghost"), 0);  // a row the list never loaded
  EXPECT_EQ(svc_->OnPrivateStickerDiscarded(L"ghost", 0), 0);
  EXPECT_EQ(Logged("[PrivateStickerStateData::SilentRemoveItem] cannot find sticker:ghost"), 1);
  EXPECT_EQ(StoreRows(), "");
  EXPECT_EQ(svc_->OnPrivateStickerDiscarded(L"", 0), 0);
}

TEST_F(StickerSyncTest, ServerChangesApplySilentlyAndWriteThroughToTheStore) {
  ASSERT_NE(Db()->GetStickerStore()->Add(L"old"), 0);
  EXPECT_EQ(svc_->ApplyServerChanges(StickerChange(Add, {L"a", L"old"})), 1);  // loads first
  EXPECT_EQ(Listed(), "old,a");
  EXPECT_EQ(StoreRows(), "old,a");
  EXPECT_FALSE(svc_->data()->HasPendingChanges());
  EXPECT_EQ(svc_->data()->state, Initial);
  EXPECT_EQ(svc_->ApplyServerChanges(StickerChange(Delete, {L"old", L"none"})), 1);
  EXPECT_EQ(Listed(), "a");
  EXPECT_EQ(StoreRows(), "a");
  EXPECT_FALSE(svc_->data()->HasPendingChanges());

  // The handlers by their types, each logged.
  const SyncChange add = StickerChange(Add, {L"b"})[0];
  const SyncChange del = StickerChange(Delete, {L"b"})[0];
  const SyncChange upd = StickerChange(Update, {L"b"})[0];
  struct Case {
    int32_t (PrivateStickerSyncService::*handler)(const SyncChange&);
    const SyncChange* change;
    int32_t answer;
    const char* line;
  };
  const Case cases[] = {
      {&PrivateStickerSyncService::HandleAddSync, &del, 0, "[PrivateStickerSyncService::HandleAddSync] change type NOT match."},
      {&PrivateStickerSyncService::HandleDeleteSync, &add, 0, "[PrivateStickerSyncService::HandleDeleteSync] change type NOT match."},
      {&PrivateStickerSyncService::HandleUpdateSync, &upd, 0, "[PrivateStickerSyncService::HandleUpdateSync]"},
      {&PrivateStickerSyncService::HandleUpdateSync, &add, 0, "[PrivateStickerSyncService::HandleUpdateSync] change type NOT match."},
      {&PrivateStickerSyncService::DoUpdateChange, &upd, 0, "[PrivateStickerSyncService::DoUpdateChange]"},
      {&PrivateStickerSyncService::HandleAddSync, &add, 1, "[PrivateStickerSyncService::HandleAddSync]"},
      {&PrivateStickerSyncService::HandleDeleteSync, &del, 1, "[PrivateStickerSyncService::HandleDeleteSync]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    logs_.clear();
    EXPECT_EQ((svc_.get()->*c.handler)(*c.change), c.answer);
    EXPECT_EQ(Logged(c.line), 1);
  }
  // An entity of another class is unreadable.
  const SyncChange marks(Add, SyncEntityPtr(MakeSyncEntity<MarkUnread>({})));
  EXPECT_EQ(svc_->HandleAddSync(marks), 0);
  EXPECT_EQ(svc_->communicator()->StoreChange(marks), 0);
  EXPECT_TRUE(calls_.empty());
}

TEST_F(StickerSyncTest, AFetchReplacesTheListOnceAndMergesIntoDirtyData) {
  ASSERT_EQ(Listed(), "");
  EXPECT_EQ(svc_->SyncIfDue(), 1);
  EXPECT_EQ(calls_, V{"FetchAll"});
  // A failed fetch changes nothing.
  EXPECT_EQ(svc_->OnStickersFetched(5, {L"f1"}), 1);
  EXPECT_EQ(Listed(), "");
  EXPECT_EQ(svc_->OnStickersFetched(0, {L"f1", L"f2"}), 1);
  EXPECT_EQ(Listed(), "f1,f2");
  EXPECT_EQ(StoreRows(), "f1,f2");
  EXPECT_EQ(svc_->data()->state, Clean);
  EXPECT_EQ(Logged("[PrivateStickerSyncService::OnStickersFetched] result: 0stickers count: 2"), 1);

  // A second fetch while dirty: fetched ids come in, held ones not fetched go.
  svc_->ApplyLocalChanges(StickerChange(Delete, {L"f1"}));
  EXPECT_EQ(svc_->OnStickersFetched(0, {L"f2", L"f3"}), 1);
  EXPECT_EQ(Listed(), "f2,f3");
  EXPECT_EQ(svc_->data()->state, Dirty);
}

// A processor that keeps the changes it is handed.
class KeepingProcessor : public SyncChangeProcessor {
 public:
  int32_t ApplyServerChanges(const SyncChangeList&) override { return 0; }
  int32_t ApplyLocalChanges(const SyncChangeList& changes) override {
    for (const SyncChange& c : changes) {
      Ids ids;
      GetSyncEntityData<PrivateSticker>(c.entity, &ids);
      got.push_back(std::to_string(c.type) + ":" + Join(ids));
    }
    return 1;
  }
  SyncEntityList GetEntities(int32_t) override { return {}; }
  V got;
};

TEST_F(StickerSyncTest, ASnapshotMergeHandsTheDifferenceToTheProcessor) {
  svc_->ApplyServerChanges(StickerChange(Add, {L"a", L"b"}));
  KeepingProcessor processor;
  const SyncEntityList snapshot{SyncEntityPtr(MakeSyncEntity<PrivateSticker>({L"b", L"c"}))};
  EXPECT_EQ(svc_->MergeSnapshot(PrivateSticker, snapshot, &processor), 0);
  EXPECT_EQ(processor.got, (V{"1:c", "3:a"}));
  EXPECT_EQ(svc_->MergeSnapshot(MarkUnread, snapshot, &processor), 2);
  EXPECT_EQ(svc_->MergeSnapshot(PrivateSticker, {}, &processor), 0);
  EXPECT_EQ(svc_->MergeSnapshot(PrivateSticker, snapshot, nullptr), 3);
  EXPECT_EQ(processor.got.size(), 2u);
  EXPECT_TRUE(svc_->GetEntities(MarkUnread).empty());
}

TEST_F(StickerSyncTest, TheSyncerTriesEveryIdAndAnswersWhetherAllWentOut) {
  RecordingOperator mgr;
  StickerCommunicator::Syncer syncer(&mgr);
  EXPECT_EQ(syncer.FetchAll(), 1);
  EXPECT_EQ(syncer.AddItems({L"a", L"xb", L"c"}), 0);
  EXPECT_EQ(syncer.AddItems({}), 1);
  EXPECT_EQ(syncer.RemoveItems({L"xa", L"b"}), 0);
  EXPECT_EQ(syncer.RemoveItems({L"b"}), 1);
  EXPECT_EQ(mgr.calls, (V{"FetchStickers", "SetPrivateSticker(a)", "SetPrivateSticker(xb)", "SetPrivateSticker(c)",
                          "SetDiscardSticker(0:xa)", "SetDiscardSticker(0:b)", "SetDiscardSticker(0:b)"}));
  StickerCommunicator::Syncer none(nullptr);
  EXPECT_EQ(none.FetchAll(), 0);
  EXPECT_EQ(none.AddItems({L"a"}), 0);
}

}  // namespace sticker_sync_test
}  // namespace ns_orva_syncer
