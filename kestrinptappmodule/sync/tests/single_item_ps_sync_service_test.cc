// The single-item private-storage services on the fake clock: the keys and requests of the
// eight kinds, the life cycle from unattached to stored, the edge cases of server and local
// changes, conflicts with the server's value, and requests that outlive their service. Requests
// are seen by a recording runner; the messenger database is a real file behind a double that
// records each call.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/testing/FailingMessengerDB.h"
#include "kestrinptappmodule/sync/PSRows.h"
#include "kestrinptappmodule/sync/SingleItemPrivateStoreSyncService.h"
#include "kestrinptappmodule/sync/testing/PSTestRunner.h"
#include "kestrinptappmodule/sync/testing/SyncServiceFixture.h"

namespace ns_orva_syncer {
namespace {

using ns_orva_messager::testing::FailingMessengerDB;
using testing::PSCountingListener;
using testing::RecordingPSRunner;
using SIDndService = SingleItemPSSyncService<Dnd>;

PSSyncItem_s SIItem(PSAttrMap values) {
  PSSyncItem_s r;
  PSSyncItemKey::MakeDnd(&r.key);
  r.attributes = std::move(values);
  return r;
}

template <int N = Dnd>
SyncChange SIChange(int32_t type, const std::vector<PSSyncItem_s>& items) {
  return SyncChange(type, SyncEntityPtr(MakeSyncEntity<N>(items)));
}

// A listener that writes its name into a shared record, to see the order of registration.
struct SINamedListener : PSSyncableService::EventListener {
  SINamedListener(std::string n, std::vector<std::string>* r) : name(std::move(n)), record(r) {}
  int32_t OnPrivateStoreDataUpdated(int32_t kind) override {
    record->push_back(name + ":" + std::to_string(kind));
    return 0;
  }
  std::string name;
  std::vector<std::string>* record;
};

// ---- the eight kinds

template <int N>
void SIExpectKind(const char* element, const char* elementNs, const char* storageNs) {
  SCOPED_TRACE(element);
  SingleItemPSSyncService<N> svc;
  PSSyncKey_s key;
  key.element = Jvt::UTF8ToWide(element);
  key.elementNs = Jvt::UTF8ToWide(elementNs);
  key.storageNs = Jvt::UTF8ToWide(storageNs);
  EXPECT_TRUE(svc.HandlesKey(key));
  EXPECT_TRUE(svc.key() == key);
  PSSyncKey_s otherStorage = key;
  otherStorage.storageNs = key.storageNs == kPSPrivateNs ? kPSNotifyNs : kPSPrivateNs;
  EXPECT_FALSE(svc.HandlesKey(otherStorage));
  EXPECT_EQ(svc.communicator()->factory, static_cast<XMPSCommunicator::ReqFactory*>(&svc));
  EXPECT_EQ(nullptr, svc.communicator()->runner);
  EXPECT_EQ(nullptr, svc.localStore()->db);

  EXPECT_FALSE(svc.IsBatch());
  std::unique_ptr<tqn_xmpp::PSFetchRequest> fetch(svc.CreateFetchRequest());
  ASSERT_NE(nullptr, fetch);
  EXPECT_EQ(tqn_xmpp::PSRequest::kFetch, fetch->type);
  EXPECT_EQ(storageNs, fetch->storageNamespace);
  EXPECT_EQ(element, fetch->element);
  EXPECT_EQ(elementNs, fetch->elementNamespace);

  // The item's values go on the element under the kind's key, whatever key the item names.
  PSSyncItem_s item;
  PSSyncItemKey::MakeHintLine(&item.key);
  item.attributes = {{"on", "1"}, {"t", "\xc3\xa9t\xc3\xa9"}};
  std::unique_ptr<tqn_xmpp::PSStoreRequest> store(svc.CreateStoreRequest(SIChange<N>(Update, {item})));
  ASSERT_NE(nullptr, store);
  EXPECT_EQ(tqn_xmpp::PSRequest::kStore, store->type);
  EXPECT_EQ(storageNs, store->storageNamespace);
  EXPECT_EQ(element, store->element);
  EXPECT_EQ(elementNs, store->elementNamespace);
  EXPECT_EQ(item.attributes, store->extraAttributes);
  EXPECT_TRUE(store->items.empty());
  EXPECT_EQ(0, store->operation);
  EXPECT_EQ("", store->action);
  EXPECT_EQ(1, store->flag);

  EXPECT_EQ(nullptr, svc.CreateStoreRequest(SyncChangeList{}));
  EXPECT_EQ(nullptr, svc.CreateBatchFetchRequest());
  EXPECT_EQ(nullptr, svc.CreateBatchStoreRequest(SyncChangeList{}));
  EXPECT_EQ(nullptr, svc.CreateBatchStoreRequest(SIChange<N>(Update, {item})));
  EXPECT_EQ(2u, svc.RequestsInFlight());
}

TEST(SingleItemPSKindsTest, KeysAndRequestsOfTheEightKinds) {
  SIExpectKind<OverallConfig>("overallconfig", "orva:notify:overallconfig", "jabber:iq:private");
  SIExpectKind<Dnd>("dnd", "orva:notify:dnd", "orva:iq:notify");
  SIExpectKind<Snooze>("snooze", "orva:notify:snooze", "orva:iq:notify");
  SIExpectKind<InCall>("in_call", "orva:notify:incall", "jabber:iq:private");
  SIExpectKind<DndNow>("dndnow", "orva:notify:dndnow", "orva:iq:notify");
  SIExpectKind<UnreadPos>("unreadpos", "orva:iq:unreadpos", "jabber:iq:private");
  SIExpectKind<UnreadBadge>("unreadbadge", "orva:iq:unreadbadge", "jabber:iq:private");
  SIExpectKind<HintLine>("hintline", "orva:iq:hintline", "jabber:iq:private");
}

// ---- the service of one kind

class SingleItemPSServiceTest : public testing::SyncServiceFixture {
 protected:
  void SetUp() override {
    SyncServiceFixture::SetUp();
    dbDouble_ = std::make_unique<FailingMessengerDB>(Db());
    svc_ = std::make_unique<SIDndService>();
    svc_->AddEventListener(&listener_);
  }
  void TearDown() override {
    svc_.reset();
    dbDouble_.reset();
    SyncServiceFixture::TearDown();
  }
  void Attach() {
    svc_->communicator()->runner = &runner_;
    svc_->localStore()->db = dbDouble_->db();
  }
  // Attached and loaded from an empty database; nothing recorded yet.
  void Loaded() {
    Attach();
    ASSERT_EQ(1u, svc_->GetEntities(Dnd).size());
    dbDouble_->Reset();
    logs_.clear();
  }
  // The oldest kept request, completed with these element values and this result.
  void CompleteFetch(const PSAttrMap& values, int32_t result = 0) {
    std::unique_ptr<tqn_xmpp::PSRequest> owned(runner_.Take());
    auto* fetch = dynamic_cast<tqn_xmpp::PSFetchRequest*>(owned.get());
    ASSERT_NE(nullptr, fetch);
    fetch->containerAttributes = values;
    fetch->result = result;
    owned.release()->Done();
  }
  // Attached, loaded and fetched as `fetched`, then a local change to `local` stored at once:
  // that store, still out (the caller completes it).
  tqn_xmpp::PSStoreRequest* StoreOut(const PSAttrMap& fetched, const PSAttrMap& local) {
    Loaded();
    EXPECT_EQ(1, svc_->SyncIfDue());
    CompleteFetch(fetched);
    EXPECT_EQ(1, svc_->ApplyLocalChanges({SIChange(Update, {SIItem(local)})}));
    EXPECT_EQ(1, svc_->StoreNow());
    return TakeStore();
  }
  // The oldest kept request, which must be a store; the caller completes it.
  tqn_xmpp::PSStoreRequest* TakeStore() { return runner_.TakeAs<tqn_xmpp::PSStoreRequest>(); }
  void CompleteStore(tqn_xmpp::PSStoreRequest* req, int32_t result) {
    ASSERT_NE(nullptr, req);
    req->result = result;
    req->Done();
  }
  // The kind's rows in the file, as their value maps.
  std::vector<PSAttrMap> Rows() {
    MessengerDBLink direct{Db()};
    std::vector<PSSyncItem_s> items;
    EXPECT_EQ(1, ReadRows(&direct, svc_->key(), &items));
    std::vector<PSAttrMap> out;
    for (const PSSyncItem_s& i : items) out.push_back(i.attributes);
    return out;
  }
  std::vector<std::string> SavedStates() { return dbDouble_->CallsOf("PS_SaveSyncState"); }
  static std::string Saved(int state) { return "PS_SaveSyncState(mm_ps_dnd,com.orva.us.ps.dnd," + std::to_string(state) + ")"; }
  PSAttrMap Held() { return svc_->data()->item.attributes; }

  RecordingPSRunner runner_;
  PSCountingListener listener_;
  std::unique_ptr<FailingMessengerDB> dbDouble_;
  std::unique_ptr<SIDndService> svc_;
};

TEST_F(SingleItemPSServiceTest, LifeCycleFromUnattachedToStored) {
  // Created and unattached: nothing to read, nothing sent.
  EXPECT_TRUE(svc_->GetEntities(Dnd).empty());
  EXPECT_EQ(3, svc_->ApplyLocalChanges({SIChange(Update, {SIItem({{"on", "1"}})})}));
  EXPECT_EQ(0, svc_->SyncIfDue());
  EXPECT_EQ(0, svc_->StoreNow());
  EXPECT_TRUE(runner_.runs.empty());

  // Attached: the first heartbeat fetches, one 3 s later does not, one 12 s after the first
  // does again.
  std::vector<std::string> told;
  SINamedListener first("first", &told), second("second", &told);
  svc_ = std::make_unique<SIDndService>();
  svc_->AddEventListener(&first);
  svc_->AddEventListener(&second);
  Attach();
  EXPECT_EQ(1, svc_->SyncIfDue());
  clock_.advance_ms(3000);
  EXPECT_EQ(0, svc_->SyncIfDue());
  clock_.advance_ms(9000);
  EXPECT_EQ(1, svc_->SyncIfDue());
  EXPECT_EQ((std::vector<std::string>{"fetch", "fetch"}), runner_.runs);
  EXPECT_EQ(2u, svc_->RequestsInFlight());

  // The first answer: state 1, the row and the state value written, the listeners told in order.
  CompleteFetch({{"on", "1"}, {"from", "22:00"}});
  EXPECT_EQ(Clean, svc_->data()->state);
  EXPECT_EQ(1, svc_->data()->loaded);
  EXPECT_EQ((PSAttrMap{{"from", "22:00"}, {"on", "1"}}), Held());
  EXPECT_EQ((std::vector<PSAttrMap>{{{"from", "22:00"}, {"on", "1"}}}), Rows());
  EXPECT_EQ((std::vector<std::string>{Saved(1)}), SavedStates());
  EXPECT_EQ((std::vector<std::string>{"mm_ps_dnd|com.orva.us.ps.dnd"}),
            Sql("SELECT replace(k2, char(31), '|') FROM rec WHERE k1='ps_state'"));
  EXPECT_EQ((std::vector<std::string>{"first:9", "second:9"}), told);
  // The late second answer with the same values changes nothing but is told all the same.
  CompleteFetch({{"on", "1"}, {"from", "22:00"}});
  EXPECT_EQ(4u, told.size());
  EXPECT_EQ(0u, svc_->RequestsInFlight());
  EXPECT_EQ(0, svc_->SyncIfDue());

  // A local change: the row at once, the update pending, the store at once.
  dbDouble_->Reset();
  EXPECT_EQ(1, svc_->ApplyLocalChanges({SIChange(Update, {SIItem({{"on", "0"}})})}));
  EXPECT_EQ((std::vector<PSAttrMap>{{{"on", "0"}}}), Rows());
  EXPECT_EQ(1, svc_->data()->updatePending);
  EXPECT_EQ(Dirty, svc_->data()->state);
  EXPECT_EQ(1, svc_->StoreNow());
  EXPECT_EQ("store", runner_.runs.back());
  tqn_xmpp::PSStoreRequest* store = TakeStore();
  ASSERT_NE(nullptr, store);
  EXPECT_EQ((tqn_xmpp::AttrMap{{"on", "0"}}), store->extraAttributes);

  // Refused: still dirty and pending, no state value (the state did not move); the heartbeat
  // 10 s after the attempt sends it again.
  CompleteStore(store, 1);
  EXPECT_EQ(Dirty, svc_->data()->state);
  EXPECT_EQ(1, svc_->data()->updatePending);
  EXPECT_TRUE(SavedStates().empty());
  clock_.advance_ms(5000);
  EXPECT_EQ(0, svc_->SyncIfDue());
  clock_.advance_ms(5000);
  EXPECT_EQ(1, svc_->SyncIfDue());
  // Acknowledged: the store completes and the state value that moved is saved.
  CompleteStore(TakeStore(), 0);
  EXPECT_EQ(Clean, svc_->data()->state);
  EXPECT_EQ(0, svc_->data()->updatePending);
  EXPECT_EQ((std::vector<std::string>{Saved(1)}), SavedStates());
  EXPECT_EQ(4u, told.size()) << "a store tells nobody";
  EXPECT_EQ(0u, svc_->RequestsInFlight());
}

// The stored copy is read at the first need, once: exactly one row is the held item, none or
// several hold the empty item; a database that refuses the read leaves the service unloaded
// until a later read succeeds.
TEST_F(SingleItemPSServiceTest, TheStoredItemIsReadOnceAtTheFirstNeed) {
  struct Case {
    const char* name;
    std::vector<PSAttrMap> rows;
    bool refuseFirstRead;
    PSAttrMap held;
  };
  const Case cases[] = {
      {"no row", {}, false, {}},
      {"one row", {{{"on", "1"}, {"from", "22:00"}}}, false, {{"from", "22:00"}, {"on", "1"}}},
      {"two rows", {{{"on", "1"}}, {{"on", "2"}}}, false, {}},
      {"refused, then one row", {{{"on", "1"}}}, true, {{"on", "1"}}},
  };
  MessengerDBLink direct{Db()};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    svc_ = std::make_unique<SIDndService>();
    ASSERT_EQ(1, DeleteRows(&direct, svc_->key()));
    for (const PSAttrMap& row : k.rows) ASSERT_EQ(1, InsertRow(&direct, SIItem(row)));
    Attach();
    dbDouble_->Reset();
    if (k.refuseFirstRead) {
      dbDouble_->FailCall("PS_QueryRows", 1);
      EXPECT_TRUE(svc_->GetEntities(Dnd).empty());
      EXPECT_EQ(0, svc_->data()->loaded);
      EXPECT_EQ(Initial, svc_->data()->state);
    }
    const SyncEntityList entities = svc_->GetEntities(Dnd);
    ASSERT_EQ(1u, entities.size());
    EXPECT_EQ(1, svc_->data()->loaded);
    EXPECT_EQ(k.held, Held());
    std::vector<PSSyncItem_s> inEntity;
    ASSERT_TRUE(GetSyncEntityData<Dnd>(entities[0], &inEntity));
    ASSERT_EQ(1u, inEntity.size());
    EXPECT_EQ(k.held, inEntity[0].attributes);
    // Loading moves neither the state nor the pending flag, and it happens once.
    EXPECT_EQ(Initial, svc_->data()->state);
    EXPECT_EQ(0, svc_->data()->updatePending);
    ASSERT_EQ(1, InsertRow(&direct, SIItem({{"on", "later"}})));
    EXPECT_EQ(1u, svc_->GetEntities(Dnd).size());
    EXPECT_EQ(k.held, Held());
    EXPECT_EQ(k.refuseFirstRead ? 2u : 1u, dbDouble_->CallsOf("PS_QueryRows").size());
  }
}

TEST_F(SingleItemPSServiceTest, AddAndDeleteChangesAreNotTheServicesBusiness) {
  Loaded();
  const PSAttrMap before = Held();
  for (int32_t type : {Add, Delete}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(1, svc_->ApplyServerChanges({SIChange(type, {SIItem({{"on", "1"}})})}));
    EXPECT_EQ(2, svc_->ApplyLocalChanges({SIChange(type, {SIItem({{"on", "1"}})})}));
  }
  EXPECT_TRUE(listener_.told.empty());
  EXPECT_EQ(before, Held());
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(0, svc_->data()->updatePending);
  // The status is the last change's.
  EXPECT_EQ(1, svc_->ApplyLocalChanges({SIChange(Add, {}), SIChange(Update, {SIItem({{"on", "1"}})})}));
  EXPECT_EQ(2, svc_->ApplyLocalChanges({SIChange(Update, {SIItem({{"on", "1"}})}), SIChange(Delete, {})}));
  EXPECT_EQ(0, svc_->ApplyLocalChanges({}));
}

TEST_F(SingleItemPSServiceTest, AServerUpdateWaitsForTheFirstLoad) {
  Attach();
  const SyncChange pushed = SIChange(Update, {SIItem({{"on", "1"}})});
  EXPECT_EQ(1, svc_->ApplyServerChanges({pushed}));
  EXPECT_TRUE(listener_.told.empty());
  EXPECT_EQ(0, svc_->data()->loaded);
  EXPECT_TRUE(Rows().empty());

  ASSERT_EQ(1u, svc_->GetEntities(Dnd).size());  // loads the (empty) local copy
  EXPECT_EQ(1, svc_->ApplyServerChanges({pushed}));
  EXPECT_EQ((std::vector<int32_t>{Dnd}), listener_.told);
  EXPECT_EQ((PSAttrMap{{"on", "1"}}), Held());
  EXPECT_EQ((std::vector<PSAttrMap>{{{"on", "1"}}}), Rows());
  // A server update moves neither the state nor the pending flag.
  EXPECT_EQ(Initial, svc_->data()->state);
  EXPECT_EQ(0, svc_->data()->updatePending);
  EXPECT_EQ(1, Logged("[SingleItemPSSyncService::HandleUpdateSync] 1 items need update. "));
  // The same item again: logged as no change, written and told all the same.
  EXPECT_EQ(1, svc_->ApplyServerChanges({pushed}));
  EXPECT_EQ(1, Logged("[SingleItemPSSyncService::HandleUpdateSync] no need to update. "));
  EXPECT_EQ(2u, listener_.told.size());
  // An invalid pushed item: its row is written, the held item stays, nobody is told.
  PSSyncItem_s bad = SIItem({{"on", "2"}});
  bad.key.elementNs = L"";
  EXPECT_EQ(1, svc_->ApplyServerChanges({SIChange(Update, {bad})}));
  EXPECT_EQ(1, Logged("[SingleItemPSSyncService::HandleUpdateSync] UpdateItem failed. "));
  EXPECT_EQ((PSAttrMap{{"on", "1"}}), Held());
  EXPECT_EQ(2u, listener_.told.size());
  // An entity of another kind: nothing applied.
  EXPECT_EQ(0, svc_->HandleUpdateSync(SIChange<HintLine>(Update, {SIItem({{"on", "3"}})})));
  EXPECT_EQ(0, svc_->HandleUpdateSync(SIChange(OverWrite, {})));
  EXPECT_EQ(1, Logged("[SingleItemPSSyncService::HandleUpdateSync] change type NOT match. "));
  EXPECT_EQ(0, svc_->HandleOverWriteSync(SIChange(Update, {})));
  EXPECT_EQ(1, Logged("[SingleItemPSSyncService::HandleOverWriteSync] change type NOT match. "));
}

TEST_F(SingleItemPSServiceTest, AnEqualLocalItemIsWrittenAndStoredAllTheSame) {
  Loaded();
  ASSERT_EQ(1, svc_->ApplyServerChanges({SIChange(Update, {SIItem({{"on", "1"}})})}));
  dbDouble_->Reset();
  EXPECT_EQ(1, svc_->ApplyLocalChanges({SIChange(Update, {SIItem({{"on", "1"}})})}));
  EXPECT_EQ(1, Logged("[SingleItemPSSyncService::DoUpdateChange] no need to update. "));
  EXPECT_EQ(1u, dbDouble_->CallsOf("PS_DeleteRows").size());
  EXPECT_EQ(1u, dbDouble_->CallsOf("PS_InsertRow").size());
  EXPECT_EQ(1, svc_->data()->updatePending);
  EXPECT_EQ(1, svc_->StoreNow());
  EXPECT_EQ((std::vector<std::string>{"store"}), runner_.runs);
}

TEST_F(SingleItemPSServiceTest, OtherKindsListenersAndAnIdleStore) {
  Loaded();
  EXPECT_TRUE(svc_->GetEntities(HintLine).empty());
  EXPECT_TRUE(svc_->GetEntities(OverallConfig).empty());
  EXPECT_EQ(1u, svc_->GetEntities(Dnd).size());

  PSCountingListener twice;
  svc_->AddEventListener(nullptr);
  svc_->AddEventListener(&twice);
  svc_->AddEventListener(&twice);
  ASSERT_EQ(1, svc_->ApplyServerChanges({SIChange(Update, {SIItem({{"on", "1"}})})}));
  EXPECT_EQ((std::vector<int32_t>{Dnd, Dnd}), twice.told);
  EXPECT_EQ((std::vector<int32_t>{Dnd}), listener_.told);

  // Nothing pending: nothing stored.
  EXPECT_EQ(0, svc_->StoreNow());
  EXPECT_TRUE(runner_.runs.empty());
  EXPECT_EQ(0, Logged("ForceStore"));
}

TEST_F(SingleItemPSServiceTest, AChangeBeforeTheFirstFetchIsStoredAndTheFetchFollows) {
  Attach();
  EXPECT_EQ(1, svc_->ApplyLocalChanges({SIChange(Update, {SIItem({{"on", "1"}})})}));
  EXPECT_EQ(DirtyBeforeFetch, svc_->data()->state);
  EXPECT_EQ(1, svc_->StoreNow());
  EXPECT_EQ(1, Logged("[SingleItemSyncableData::ForceStore] state NOT dirty, ignore."));
  EXPECT_EQ((std::vector<std::string>{"store"}), runner_.runs);
  EXPECT_EQ(1, svc_->SyncIfDue());
  EXPECT_EQ((std::vector<std::string>{"store", "fetch"}), runner_.runs);
}

TEST_F(SingleItemPSServiceTest, SeveralItemsInOneLocalChange) {
  PSSyncItem_s invalid = SIItem({{"on", "bad"}});
  invalid.key.element = L"";
  const PSSyncItem_s a = SIItem({{"on", "a"}}), b = SIItem({{"on", "b"}}), c = SIItem({{"on", "c"}});
  struct Case {
    const char* name;
    std::vector<PSSyncItem_s> items;
    int32_t answer;
    PSAttrMap held;
    std::vector<PSAttrMap> rows;  // under the kind's key
  };
  const Case cases[] = {
      {"all valid", {a, b, c}, 1, {{"on", "c"}}, {{{"on", "c"}}}},
      {"second invalid", {a, invalid, c}, 0, {{"on", "c"}}, {{{"on", "c"}}}},
      // The invalid third clears the kind's rows and is written (under its own empty key)
      // before it is judged; the held item is the second.
      {"third invalid", {a, b, invalid}, 0, {{"on", "b"}}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    svc_ = std::make_unique<SIDndService>();
    Loaded();
    EXPECT_EQ(k.answer, svc_->ApplyLocalChanges({SIChange(Update, k.items)}) == 1 ? 1 : 0);
    EXPECT_EQ(k.answer, svc_->DoUpdateChange(SIChange(Update, k.items)));
    EXPECT_EQ(k.held, Held());
    EXPECT_EQ(k.rows, Rows());
    // Each item clears the kind's rows and writes its own, in order.
    const std::vector<std::string> perItem = {"PS_DeleteRows(orva:iq:notify,dnd,orva:notify:dnd)", "PS_InsertRow(_)"};
    std::vector<std::string> want;
    for (int round = 0; round < 2; ++round)
      for (size_t i = 0; i < k.items.size(); ++i) want.insert(want.end(), perItem.begin(), perItem.end());
    EXPECT_EQ(want, dbDouble_->Calls());
    EXPECT_EQ(2, Logged("[SingleItemPSSyncService::DoUpdateChange] 3 items need update. "));
    EXPECT_EQ(k.answer == 1 ? 0 : 2, Logged("[SingleItemPSSyncService::DoUpdateChange] UpdateItem failed. "));
    EXPECT_EQ(1, svc_->data()->updatePending);
  }
}

TEST_F(SingleItemPSServiceTest, WhatTheServiceCannotReadOrStore) {
  Loaded();
  // An entity of another kind: no local change, and a store request with empty texts.
  EXPECT_EQ(2, svc_->ApplyLocalChanges({SIChange<HintLine>(Update, {SIItem({{"on", "1"}})})}));
  EXPECT_TRUE(dbDouble_->Calls().empty());
  std::unique_ptr<tqn_xmpp::PSStoreRequest> req(
      svc_->CreateStoreRequest(SIChange<HintLine>(Update, {SIItem({{"on", "1"}})})));
  ASSERT_NE(nullptr, req);
  EXPECT_EQ(1, Logged("[SingleItemPSSyncService<T>::CreateStoreRequest] cannot parse data. "));
  EXPECT_EQ("", req->element);
  EXPECT_EQ("", req->storageNamespace);
  EXPECT_TRUE(req->extraAttributes.empty());
  // Two items of the kind: an empty request, no log line.
  req.reset(svc_->CreateStoreRequest(SIChange(Update, {SIItem({{"on", "1"}}), SIItem({{"on", "2"}})})));
  EXPECT_EQ("", req->element);
  EXPECT_TRUE(req->extraAttributes.empty());
  EXPECT_EQ(1, Logged("cannot parse data."));
  // Null completions are ignored.
  svc_->OnFetchDone(nullptr);
  svc_->OnStoreDone(nullptr);
  EXPECT_TRUE(listener_.told.empty());
}

TEST_F(SingleItemPSServiceTest, AFailedFetchKeepsItemStateAndRowsButTellsTheListeners) {
  Loaded();
  ASSERT_EQ(1, svc_->ApplyServerChanges({SIChange(Update, {SIItem({{"on", "1"}})})}));
  listener_.told.clear();
  dbDouble_->Reset();
  ASSERT_EQ(1, svc_->SyncIfDue());
  CompleteFetch({{"on", "9"}}, 5);
  EXPECT_EQ((PSAttrMap{{"on", "1"}}), Held());
  EXPECT_EQ(Initial, svc_->data()->state);
  EXPECT_EQ((std::vector<PSAttrMap>{{{"on", "1"}}}), Rows());
  EXPECT_TRUE(dbDouble_->CallsOf("PS_DeleteRows").empty());
  EXPECT_EQ((std::vector<std::string>{Saved(0)}), SavedStates());
  EXPECT_EQ((std::vector<int32_t>{Dnd}), listener_.told);
  // Tried again 10 s after the attempt.
  clock_.advance_ms(9000);
  EXPECT_EQ(0, svc_->SyncIfDue());
  clock_.advance_ms(1000);
  EXPECT_EQ(1, svc_->SyncIfDue());
}

TEST_F(SingleItemPSServiceTest, TheServersOlderValueWinsOverAnUnsentChange) {
  Loaded();
  ASSERT_EQ(1, svc_->SyncIfDue());
  ASSERT_EQ(1, svc_->ApplyLocalChanges({SIChange(Update, {SIItem({{"on", "mine"}})})}));
  CompleteFetch({{"on", "server"}});
  EXPECT_EQ((PSAttrMap{{"on", "server"}}), Held());
  EXPECT_EQ(1, svc_->data()->updatePending);
  EXPECT_EQ(Dirty, svc_->data()->state);
  EXPECT_EQ((std::vector<PSAttrMap>{{{"on", "server"}}}), Rows());
  ASSERT_EQ(1, svc_->StoreNow());
  std::unique_ptr<tqn_xmpp::PSStoreRequest> store(TakeStore());
  ASSERT_NE(nullptr, store);
  EXPECT_EQ((tqn_xmpp::AttrMap{{"on", "server"}}), store->extraAttributes);
}

// A store acknowledged after the held item moved on completes nothing: the held item stays
// pending and goes out when the next store is due, so the server ends with what this device
// holds.
TEST_F(SingleItemPSServiceTest, AnAcknowledgementOfValuesNoLongerHeldKeepsTheStorePending) {
  struct Case {
    const char* name;
    std::function<void()> whileOut;  // runs while the store of {"on": "A"} is out
    PSAttrMap held;                  // what the next store carries
  };
  const Case cases[] = {
      {"a later local change whose store is refused",
       [this] {
         ASSERT_EQ(1, svc_->ApplyLocalChanges({SIChange(Update, {SIItem({{"on", "B"}})})}));
         ASSERT_EQ(1, svc_->StoreNow());
         CompleteStore(TakeStore(), 1);
       },
       {{"on", "B"}}},
      {"a push", [this] { ASSERT_EQ(1, svc_->ApplyServerChanges({SIChange(Update, {SIItem({{"on", "C"}})})})); },
       {{"on", "C"}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    svc_ = std::make_unique<SIDndService>();
    tqn_xmpp::PSStoreRequest* first = StoreOut({{"on", "0"}}, {{"on", "A"}});
    k.whileOut();
    dbDouble_->Reset();
    CompleteStore(first, 0);
    EXPECT_EQ(k.held, Held());
    EXPECT_EQ(1, svc_->data()->updatePending);
    EXPECT_EQ(Dirty, svc_->data()->state);
    EXPECT_TRUE(SavedStates().empty());
    clock_.advance_ms(10000);
    ASSERT_EQ(1, svc_->SyncIfDue());
    tqn_xmpp::PSStoreRequest* again = TakeStore();
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(k.held, again->extraAttributes);
    CompleteStore(again, 0);
    EXPECT_EQ(0, svc_->data()->updatePending);
    EXPECT_EQ(Clean, svc_->data()->state);
    EXPECT_EQ((std::vector<std::string>{Saved(1)}), SavedStates());
    EXPECT_EQ(0u, svc_->RequestsInFlight());
  }
}

TEST_F(SingleItemPSServiceTest, AnOverwriteDropsTheItemAndTheNextHeartbeatFetches) {
  tqn_xmpp::PSStoreRequest* out = StoreOut({{"on", "1"}}, {{"on", "2"}});
  listener_.told.clear();
  dbDouble_->Reset();
  EXPECT_EQ(1, svc_->ApplyServerChanges({SIChange(OverWrite, {})}));
  EXPECT_EQ(1, Logged("[SingleItemPSSyncService::HandleOverWriteSync] "));
  EXPECT_EQ((std::vector<int32_t>{Dnd}), listener_.told);
  EXPECT_EQ(Initial, svc_->data()->state);
  EXPECT_EQ(0, svc_->data()->updatePending);
  EXPECT_TRUE(Held().empty());
  EXPECT_FALSE(svc_->data()->item.IsValid());
  const SyncEntityList entities = svc_->GetEntities(Dnd);
  ASSERT_EQ(1u, entities.size());
  EXPECT_FALSE(entities[0]) << "no entity after an overwrite";
  EXPECT_TRUE(dbDouble_->Calls().empty()) << "the rows are not touched";
  EXPECT_EQ((std::vector<PSAttrMap>{{{"on", "2"}}}), Rows());
  EXPECT_EQ(0, svc_->StoreNow());
  // The store that was out when the overwrite came is acknowledged: it completes nothing, the
  // fetch still follows.
  CompleteStore(out, 0);
  EXPECT_EQ(Initial, svc_->data()->state);
  clock_.advance_ms(10000);
  EXPECT_EQ(1, svc_->SyncIfDue());
  EXPECT_EQ("fetch", runner_.runs.back());
}

TEST_F(SingleItemPSServiceTest, ResetFetchesAgainWithTheItemKept) {
  Loaded();
  ASSERT_EQ(1, svc_->SyncIfDue());
  CompleteFetch({{"on", "1"}});
  EXPECT_EQ(0, svc_->SyncIfDue());
  svc_->ResetState();
  EXPECT_EQ(Initial, svc_->data()->state);
  EXPECT_EQ((PSAttrMap{{"on", "1"}}), Held());
  clock_.advance_ms(10000);
  EXPECT_EQ(1, svc_->SyncIfDue());
}

// Every road that replaces the item's row clears the old one and writes the new one in one
// transaction: seen from another connection at the moment of the write (where a crash would
// leave the file), the old row is still there.
TEST_F(SingleItemPSServiceTest, TheOldRowStaysOnDiskUntilTheNewOneIsWritten) {
  constexpr int kPSRowFamily = 26;  // the record family of private-storage rows
  struct Road {
    const char* name;
    std::function<void()> replace;  // writes {"on": "new"}
  };
  const Road roads[] = {
      {"local change",
       [this] {
         EXPECT_EQ(1, svc_->ApplyLocalChanges({SIChange(Update, {SIItem({{"on", "new"}})})}));
       }},
      {"pushed update",
       [this] {
         EXPECT_EQ(1, svc_->ApplyServerChanges({SIChange(Update, {SIItem({{"on", "new"}})})}));
       }},
      {"fetched item",
       [this] {
         ASSERT_EQ(1, svc_->SyncIfDue());
         CompleteFetch({{"on", "new"}});
       }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    svc_ = std::make_unique<SIDndService>();
    Loaded();
    ASSERT_EQ(1, svc_->ApplyServerChanges({SIChange(Update, {SIItem({{"on", "old"}})})}));
    ASSERT_EQ((std::vector<PSAttrMap>{{{"on", "old"}}}), Rows());
    std::vector<size_t> onDisk;
    dbDouble_->BeforeCall("PS_InsertRow", [&] { onDisk.push_back(Keys(kPSRowFamily).size()); });
    road.replace();
    EXPECT_EQ((std::vector<size_t>{1}), onDisk) << "the cleared row was already gone from the file";
    EXPECT_EQ((std::vector<PSAttrMap>{{{"on", "new"}}}), Rows());
    EXPECT_EQ(1u, Keys(kPSRowFamily).size());
    dbDouble_->Reset();
  }
}

TEST_F(SingleItemPSServiceTest, RequestsOutliveTheirService) {
  Loaded();
  ASSERT_EQ(1, svc_->SyncIfDue());
  ASSERT_EQ(1, svc_->ApplyLocalChanges({SIChange(Update, {SIItem({{"on", "1"}})})}));
  ASSERT_EQ(1, svc_->StoreNow());
  ASSERT_EQ(2u, svc_->RequestsInFlight());
  listener_.told.clear();
  svc_.reset();
  // Each completes into nothing and frees itself (the sanitizers see any use or leak).
  dbDouble_->Reset();
  CompleteFetch({{"on", "2"}});
  CompleteStore(TakeStore(), 0);
  EXPECT_TRUE(listener_.told.empty());
  EXPECT_TRUE(dbDouble_->Calls().empty());
  EXPECT_TRUE(runner_.kept.empty());
}

}  // namespace
}  // namespace ns_orva_syncer
