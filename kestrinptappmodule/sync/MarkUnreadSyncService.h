// The sync service of the user's marks on chat messages (1 marked as unread, 2 starred), kind 3.
//
// The marks manager owns the service: it reads the marks through it, hands it the user's mark
// and unmark actions as local changes followed by StoreNow, and counts a session's unread marks
// with it. Every change is written through to the messenger database at once. The server side
// goes through the web-service module: a fetch is one XMS request of type 1040 answering the
// whole mark set; a store is one mark or unmark call per change, whose completion the manager
// hands back with OnMarkRequestReturned.
//
// A mark is identified by its server time: the data never holds two marks of one server time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "kestrinptappmodule/sync/ListStateData.h"
#include "kestrinptappmodule/sync/SyncServiceBase.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/messenger_records.h"
#include "outside/websvc/mark_web.h"
#include "outside/websvc/xms_requests.h"

namespace KV_webservice {
class IKVWebServiceRequestRunner;
}  // namespace KV_webservice

namespace ns_orva_syncer {

class MarkUnreadSyncService;

struct MarkUnreadTraits {
  using Item = orva_data::MarkUnreadItem_s;
  static constexpr int kKind = MarkUnread;
  static constexpr const char* kClass = "MarkUnreadStateData";
  // A session, a server time and at least one flag.
  static bool IsValid(const Item& m) { return !m.sessionId.IsEmpty() && m.serverTime != 0 && m.flags != 0; }
  static bool Same(const Item& a, const Item& b) { return a.serverTime == b.serverTime; }
};

class MarkUnreadStateData : public ListStateData<MarkUnreadStateData, MarkUnreadTraits> {
 public:
  using Base = ListStateData<MarkUnreadStateData, MarkUnreadTraits>;

  // Slot 2: a new entity of the session's marks; nothing when the session has none.
  void GetSyncEntityFor(const Jvt::CStringW& sessionId, SyncEntityPtr* out) override;
  // 13: how many of the session's marks have a flag of `mask`.
  virtual int64_t CountByKey(const Jvt::CStringW& sessionId, uint64_t mask);

  // As the list data's, keeping the session index and logging each mark.
  bool AddItem(const Item& mark);
  bool RemoveItem(const Item& mark);
  bool SilentAddItem(const Item& mark);
  bool SilentRemoveItem(const Item& mark);
  void ItemsReplaced();

  // Session id -> that session's marks, in the order they came.
  std::map<Jvt::CStringW, std::vector<Item>> sessionIndex;
};

// The fetch of every mark: the 1040 request with the integer parameter 2, completed into the
// service.
class XMS_FetchMarkUnreaded : public KV_webservice::XMS_QueryMarkMessage {
 public:
  using Callback = KV_webservice::HandleCallback<MarkUnreadSyncService, KV_webservice::XMS_QueryMarkMessage>;
  explicit XMS_FetchMarkUnreaded(Callback callback) : callback_(callback) { queryValue = 2; }
  void Complete() override;

 private:
  Callback callback_;
};

// A mark call that went out and waits for its completion.
struct PendingMarkRequest {
  Jvt::CStringW requestId;
  std::vector<orva_data::MarkUnreadItem_s> marks;
  int32_t operation = 0;  // 1 mark, 2 unmark
};

class MarkUnreadServerCommunicator : public ServerComminicator {
 public:
  // What the communicator needs of its service: the requests and call parameters it sends.
  class ReqFactory {
   public:
    virtual ~ReqFactory() = default;
    // A new fetch whose completion goes to the service.
    virtual XMS_FetchMarkUnreaded* CreateFetchRequest() = 0;
    // The mark call of a change: operation 1 for Add, 2 for Delete, 0 otherwise.
    virtual void CreateStoreParams(const SyncChange& change, KV_webservice::MarkMessageParam_s* out) = 0;
  };

  explicit MarkUnreadServerCommunicator(ReqFactory* factory) : factory_(factory) {}
  // Outstanding fetches are taken back: their completions would reach a service that is gone.
  ~MarkUnreadServerCommunicator() override;
  MarkUnreadServerCommunicator(const MarkUnreadServerCommunicator&) = delete;
  MarkUnreadServerCommunicator& operator=(const MarkUnreadServerCommunicator&) = delete;

  // 1 when the request queue took a new fetch; 0 (the request deleted) otherwise.
  int32_t Fetch() override;
  // Not used: 0.
  int32_t StoreChanges(const SyncChangeList& changes) override;
  // One mark call for the change: the mark interface's result code (0 sent; the call is then
  // pending under its request id), -1 when there is no mark interface.
  int32_t StoreChange(const SyncChange& change) override;

  // The manager's binding: the request queue fetches go to and the module's mark interface.
  virtual void SetRequestChannel(KV_webservice::IKVWebServiceRequestRunner* runner,
                                 KV_webservice::IOrvaMarkMessageAPI* markApi);
  // Takes every outstanding fetch back from the queue and deletes it; none completes.
  virtual void CancelFetches();

  // The fetch of that id completed.
  void FetchEnded(const Jvt::CStringW& requestId) { fetches_.erase(requestId); }
  // Moves the pending call of that id out; false when none.
  bool TakePending(const Jvt::CStringW& requestId, PendingMarkRequest* out);

  const std::map<Jvt::CStringW, PendingMarkRequest>& pending() const { return pending_; }
  const std::set<Jvt::CStringW>& fetches() const { return fetches_; }

 private:
  ReqFactory* factory_;                                         // the service
  KV_webservice::IKVWebServiceRequestRunner* runner_ = nullptr;  // not owned
  KV_webservice::IOrvaMarkMessageAPI* markApi_ = nullptr;        // not owned
  std::map<Jvt::CStringW, PendingMarkRequest> pending_;
  std::set<Jvt::CStringW> fetches_;
};

class MarkUnreadSyncService : public SyncServiceBase, public MarkUnreadServerCommunicator::ReqFactory {
 public:
  // Told that mark data is ready: after each server change applied and each successful fetch.
  class EventListener {
   public:
    virtual ~EventListener() = default;
    virtual void OnMarkUnreadDataReady() = 0;
  };

  MarkUnreadSyncService();
  ~MarkUnreadSyncService() override;
  MarkUnreadSyncService(const MarkUnreadSyncService&) = delete;
  MarkUnreadSyncService& operator=(const MarkUnreadSyncService&) = delete;

  // Server changes: Add, Update and Delete to their handlers while ready (each followed by the
  // listener); others are skipped. 1.
  int32_t ApplyServerChanges(const SyncChangeList& changes) override;
  // Local changes: Add and Delete to their handlers; 4 without state data, 3 while the marks
  // cannot be loaded, else 1.
  int32_t ApplyLocalChanges(const SyncChangeList& changes) override;
  // The list of the session's entity (a null entry when it has no marks); kind 3, when ready.
  SyncEntityList GetEntitiesByKey(int32_t kind, const Jvt::CStringW& sessionId) override;
  // The session's marks with a flag of `mask`; kind 3, when ready; else 0.
  int64_t CountEntities(int32_t kind, const Jvt::CStringW& sessionId, uint64_t mask) override;
  void ResetState() override;

  // The manager's binding.
  virtual int32_t OnMarkRequestReturned(const Jvt::CStringW& requestId, int32_t result);
  virtual SyncableServiceDataBase* GetStateData();
  virtual void SetMessengerDB(orva_data::IOrvaMessengerDB* db);
  virtual MarkUnreadServerCommunicator* GetServerCommunicator();
  virtual void SetEventListener(EventListener* listener);

  // ReqFactory
  XMS_FetchMarkUnreaded* CreateFetchRequest() override;
  void CreateStoreParams(const SyncChange& change, KV_webservice::MarkMessageParam_s* out) override;

  // The fetch completion: the fetched marks into the state data and, when that changed its
  // state, into the database; deletes the request.
  void OnMarkUnreadFetched(KV_webservice::XMS_QueryMarkMessage* request);

  // 1 when the marks are in memory (read from the database on first use).
  bool InitStateData() override;

  // The change handlers: 1 when every mark was applied, else 0.
  int32_t HandleAddSync(const SyncChange& change);
  int32_t HandleUpdateSync(const SyncChange& change);
  int32_t HandleDeleteSync(const SyncChange& change);
  int32_t DoAddChange(const SyncChange& change);
  int32_t DoDeleteChange(const SyncChange& change);

  MarkUnreadStateData* data() { return data_.get(); }
  orva_data::IOrvaMessengerDB* db() const { return dbLink_.db; }

 protected:
  SyncableServiceDataBase* StateData() override { return data_.get(); }
  ServerComminicator* Communicator() override { return comm_.get(); }
  bool HasPendingChanges() override { return data_ && data_->HasPendingChanges(); }
  void ForceStoreAt(Jvt::Time now) override { data_->ForceStore(now); }
  int32_t StorePending() override;
  SyncChangeList SnapshotChanges(const SyncEntityList& entities) override;

  std::unique_ptr<MarkUnreadStateData> data_;
  MessengerDBLink dbLink_;
  std::unique_ptr<MarkUnreadServerCommunicator> comm_;

 private:
  // Add (OR the flags into a held mark of the same time) and Delete (clear them; a mark left
  // without flags goes), locally (`local`: the mark becomes pending) or from the server.
  int32_t AddMarks(const SyncChange& change, bool local);
  int32_t DeleteMarks(const SyncChange& change, bool local);

  EventListener* listener_ = nullptr;  // not owned
};

}  // namespace ns_orva_syncer
