// The sync service of the user's private stickers, kind 1: the list of sticker file ids kept in
// step between the messenger database's sticker store and the service.
//
// The service sends nothing itself: its communicator hands fetches and stores to a delegate
// that the sticker manager installs (StickerCommunicator::Syncer), which asks the manager to
// fetch, make or discard stickers through the web service; the manager reports each result
// back through the three completions. A sticker added locally is pending under the file id of
// its source file and enters the list only when the service confirms it under its new sticker
// file id.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kestrinptappmodule/sync/ListStateData.h"
#include "kestrinptappmodule/sync/SyncServiceBase.h"
#include "outside/jvt/jvt_string.h"

namespace orva_data {
class IOrvaStickerStore;
}  // namespace orva_data
namespace ns_orva_messager {
class StickerOperator;
}  // namespace ns_orva_messager

namespace ns_orva_syncer {

struct PrivateStickerTraits {
  using Item = Jvt::CStringW;
  static constexpr int kKind = PrivateSticker;
  static constexpr const char* kClass = "PrivateStickerStateData";
  static constexpr bool kQuietStore = true;
  static bool IsValid(const Item& id) { return !id.IsEmpty(); }
  static bool Same(const Item& a, const Item& b) { return a == b; }
};

class PrivateStickerStateData : public ListStateData<PrivateStickerStateData, PrivateStickerTraits> {
 public:
  using Base = ListStateData<PrivateStickerStateData, PrivateStickerTraits>;

  // A source file id becomes a pending add (not in the list, not pending yet); the list itself
  // waits for the confirmed sticker file id. 1, or 0 when refused.
  bool AddItem(const Item& sourceFileId);
  // As the list data's (the id leaves the list and becomes a pending delete), logged.
  bool RemoveItem(const Item& stickerFileId);
  bool SilentAddItem(const Item& stickerFileId);
  // Logs "cannot find sticker:" for an id not in the list.
  bool SilentRemoveItem(const Item& stickerFileId);
};

// The messenger database's sticker store as the service uses it; null until bound.
class StickerDataModel {
 public:
  void Bind(orva_data::IOrvaStickerStore* store) { store_ = store; }
  orva_data::IOrvaStickerStore* store() const { return store_; }
  // Each nonzero on success, 0 without a store.
  int32_t GetAll(std::vector<Jvt::CStringW>* ids);
  int32_t Add(const Jvt::CStringW& id);
  int32_t Remove(const Jvt::CStringW& id);
  int32_t SaveState(int32_t state);

 private:
  orva_data::IOrvaStickerStore* store_ = nullptr;  // not owned
};

template <int N>
class AsyncServerCommunicator;

// The sticker link: every request goes to the delegate.
template <>
class AsyncServerCommunicator<PrivateSticker> : public ServerComminicator {
 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;  // 0
    virtual int32_t FetchAll() = 0;  // 1
    virtual int32_t AddItems(const std::vector<Jvt::CStringW>& ids) = 0;  // 2
    virtual int32_t RemoveItems(const std::vector<Jvt::CStringW>& ids) = 0;  // 3
  };

  // The delegate's FetchAll; 0 without a delegate.
  int32_t Fetch() override;
  // Not used: 0.
  int32_t StoreChanges(const SyncChangeList& changes) override;
  // Add to AddItems, Delete to RemoveItems with the entity's ids; 0 without a delegate, for an
  // entity of another class or another change type.
  int32_t StoreChange(const SyncChange& change) override;

  // Takes the delegate over (the one before is deleted); null removes it.
  void SetDelegate(Delegate* delegate) { delegate_.reset(delegate); }
  Delegate* delegate() const { return delegate_.get(); }

 private:
  std::unique_ptr<Delegate> delegate_;
};

namespace StickerCommunicator {

// The delegate aimed at the sticker manager's operations (not owned).
class Syncer : public AsyncServerCommunicator<PrivateSticker>::Delegate {
 public:
  explicit Syncer(ns_orva_messager::StickerOperator* target) : target_(target) {}
  // The manager's FetchStickers.
  int32_t FetchAll() override;
  // SetPrivateSticker for each id in order, every one tried; 1 when all went out.
  int32_t AddItems(const std::vector<Jvt::CStringW>& ids) override;
  // SetDiscardSticker for each id (a sticker record carrying it), every one tried.
  int32_t RemoveItems(const std::vector<Jvt::CStringW>& ids) override;
  ns_orva_messager::StickerOperator* target() const { return target_; }

 private:
  ns_orva_messager::StickerOperator* target_;
};

}  // namespace StickerCommunicator

class PrivateStickerSyncService : public SyncServiceBase {
 public:
  PrivateStickerSyncService();
  ~PrivateStickerSyncService() override;
  PrivateStickerSyncService(const PrivateStickerSyncService&) = delete;
  PrivateStickerSyncService& operator=(const PrivateStickerSyncService&) = delete;

  // Add, Update and Delete to their server handlers once the list is loaded (read from the
  // store on first use); 1.
  int32_t ApplyServerChanges(const SyncChangeList& changes) override;
  // Add, Update and Delete to their local handlers while the list is loaded (this does not
  // load it); 1.
  int32_t ApplyLocalChanges(const SyncChangeList& changes) override;
  // 0 without state data or communicator; 1 with nothing pending; else ForceStore now and store.
  int32_t StoreNow() override;
  // No effect: the list is fetched once per service lifetime unless its data is cleared.
  void ResetState() override {}

  // The manager's binding: the messenger database's sticker store (null unbinds) and the
  // communicator's delegate (taken over).
  void SetMessengerDB(orva_data::IOrvaMessengerDB* db);
  void SetDelegate(AsyncServerCommunicator<PrivateSticker>::Delegate* delegate);

  // The completions of the manager's requests.
  int32_t OnStickersFetched(int32_t result, const std::vector<Jvt::CStringW>& ids);
  int32_t OnPrivateStickerSet(const Jvt::CStringW& stickerFileId, int32_t result,
                              const Jvt::CStringW& sourceFileId);
  int32_t OnPrivateStickerDiscarded(const Jvt::CStringW& stickerFileId, int32_t result);

  // 1 when the list is in memory (read from the store on first use).
  bool InitStateData() override;

  // The change handlers: 1 when every id was applied, else 0.
  int32_t HandleAddSync(const SyncChange& change);
  int32_t DoAddChange(const SyncChange& change);
  int32_t HandleDeleteSync(const SyncChange& change);
  int32_t DoDeleteChange(const SyncChange& change);
  int32_t HandleUpdateSync(const SyncChange& change);
  int32_t DoUpdateChange(const SyncChange& change);

  PrivateStickerStateData* data() { return data_.get(); }
  StickerDataModel* dataModel() { return model_.get(); }
  AsyncServerCommunicator<PrivateSticker>* communicator() { return comm_.get(); }

 protected:
  SyncableServiceDataBase* StateData() override { return data_.get(); }
  ServerComminicator* Communicator() override { return comm_.get(); }
  bool HasPendingChanges() override { return data_ && data_->HasPendingChanges(); }
  void ForceStoreAt(Jvt::Time now) override { data_->ForceStore(now); }
  // An Add change of the pending adds, then a Delete change of the pending deletes, both sent
  // also when empty; 1 when both went out.
  int32_t StorePending() override;
  SyncChangeList SnapshotChanges(const SyncEntityList& entities) override;

 private:
  std::unique_ptr<PrivateStickerStateData> data_;
  std::unique_ptr<AsyncServerCommunicator<PrivateSticker>> comm_;
  std::unique_ptr<StickerDataModel> model_;
};

}  // namespace ns_orva_syncer
