// Doubles of the marks' neighbours: the mark-unread sync service (made through the manager's
// hook, recording every change it is handed and serving the synced marks a test sets), its
// server communicator, and an XMS request channel that keeps accepted requests until a test
// completes them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kestrinptappmodule/mmessager/mark_message/MarkUnreadSyncService.h"
#include "outside/websvc/kv_webservice.h"
#include "outside/websvc/requests.h"

namespace ns_orva_messager::testing {

class MarkCommunicatorDouble : public ns_orva_syncer::MarkUnreadServerCommunicator {
 public:
  MarkCommunicatorDouble() : MarkUnreadServerCommunicator(nullptr) {}
  int32_t Fetch() override { return 0; }
  int32_t StoreChanges(const ns_orva_syncer::SyncChangeList&) override { return 0; }
  int32_t StoreChange(const ns_orva_syncer::SyncChange&) override { return 0; }
  void SetRequestChannel(KV_webservice::IKVWebServiceRequestRunner* c, KV_webservice::IOrvaMarkMessageAPI* m) override {
    channel = c;
    markApi = m;
  }
  void CancelFetches() override { ++cancels; }
  KV_webservice::IKVWebServiceRequestRunner* channel = nullptr;
  KV_webservice::IOrvaMarkMessageAPI* markApi = nullptr;
  int cancels = 0;
};

class MarkStateDataDouble : public ns_orva_syncer::SyncStateData {
 public:
  void GetSyncEntity(ns_orva_syncer::SyncEntityPtr*) override {}
  void ClearData() override {}
  bool ShouldFetch(Jvt::Time) override { return false; }
  bool ShouldStore(Jvt::Time) override { return false; }
  void NotifyFetch(int32_t, const ns_orva_syncer::SyncEntityPtr&, bool*) override {}
  void NotifyStore(int32_t, const ns_orva_syncer::SyncChangeList&, bool*) override {}
  int32_t MarkChanged() override { return state; }
};

class MarkSyncServiceDouble : public ns_orva_syncer::MarkUnreadSyncService {
 public:
  // One decoded change: its kind and its items.
  struct Change {
    int32_t kind = 0;
    std::vector<orva_data::MarkUnreadItem_s> items;
  };

  // The service the last manager made; null once that manager deleted it.
  static MarkSyncServiceDouble*& Last() {
    static MarkSyncServiceDouble* last = nullptr;
    return last;
  }
  static ns_orva_syncer::MarkUnreadSyncService* Make() { return new MarkSyncServiceDouble; }
  // Installs the hook for the life of the object.
  struct Installed {
    Installed() : before(ns_orva_syncer::SetMarkUnreadSyncServiceFactory(&Make)) {}
    ~Installed() { ns_orva_syncer::SetMarkUnreadSyncServiceFactory(before); }
    ns_orva_syncer::MarkUnreadSyncServiceFactory before;
  };

  MarkSyncServiceDouble() { Last() = this; }
  ~MarkSyncServiceDouble() override {
    if (Last() == this) Last() = nullptr;
  }

  // A synced mark (flags in the low word).
  void AddMark(const wchar_t* session, const wchar_t* message, int64_t time, uint64_t flags) {
    orva_data::MarkUnreadItem_s m;
    m.sessionId = session;
    m.messageId = message;
    m.serverTime = time;
    m.flags = flags;
    marks.push_back(m);
  }

  ns_orva_syncer::SyncEntityList GetEntities(int32_t kind) override {
    ns_orva_syncer::SyncEntityList out;
    if (kind != ns_orva_syncer::MarkUnread) return out;
    if (!marks.empty()) out.emplace_back(ns_orva_syncer::MakeMarkUnreadEntity(marks));
    for (const auto& e : extra) out.push_back(e);
    return out;
  }
  // Records the mask's two words: mask1 the low half, mask2 the high half.
  int64_t CountEntities(int32_t kind, const Jvt::CStringW& session, uint64_t mask) override {
    counted.push_back({kind, static_cast<uint32_t>(mask & 0xffffffffu), static_cast<uint32_t>(mask >> 32)});
    int64_t n = 0;
    for (const auto& m : marks) {
      if (m.sessionId == session && (m.flags & mask) != 0) ++n;
    }
    return kind == ns_orva_syncer::MarkUnread ? n : 0;
  }
  int32_t ApplyLocalChanges(const ns_orva_syncer::SyncChangeList& changes) override {
    Record(changes, local);
    order.push_back("local");
    return 1;
  }
  int32_t ApplyServerChanges(const ns_orva_syncer::SyncChangeList& changes) override {
    Record(changes, server);
    order.push_back("server");
    return 1;
  }
  int32_t StoreNow() override {
    order.push_back("store");
    return 0;
  }
  void ResetState() override { ++resets; }
  int32_t OnMarkRequestReturned(const Jvt::CStringW& id, int32_t result) override {
    storeReturns.emplace_back(id, result);
    return storeAnswer;
  }
  ns_orva_syncer::SyncableServiceDataBase* GetStateData() override { return hasState ? &state : nullptr; }
  void SetMessengerDB(orva_data::IOrvaMessengerDB* d) override {
    db = d;
    ++dbSets;
  }
  ns_orva_syncer::MarkUnreadServerCommunicator* GetServerCommunicator() override { return &comm; }
  void SetEventListener(EventListener* l) override { listener = l; }

  std::vector<orva_data::MarkUnreadItem_s> marks;
  ns_orva_syncer::SyncEntityList extra;  // served after the marks (e.g. an entity of another kind)
  std::vector<Change> local, server;
  std::vector<std::string> order;  // "local", "server", "store"
  struct Count {
    int32_t kind;
    uint32_t mask1, mask2;
  };
  std::vector<Count> counted;
  std::vector<std::pair<Jvt::CStringW, int32_t>> storeReturns;
  int32_t storeAnswer = 1;
  int resets = 0;
  int dbSets = 0;
  bool hasState = true;
  MarkStateDataDouble state;
  MarkCommunicatorDouble comm;
  orva_data::IOrvaMessengerDB* db = nullptr;
  EventListener* listener = nullptr;

 private:
  static void Record(const ns_orva_syncer::SyncChangeList& changes, std::vector<Change>& to) {
    for (const auto& c : changes) {
      Change r;
      r.kind = c.type;
      ns_orva_syncer::MarkUnreadEntityCast(c.entity, &r.items);
      to.push_back(std::move(r));
    }
  }
};

// The module's mark interface: keeps the sink it is given and records each call's parameters;
// answers `code` with the next "mark-<n>" id when the code is 0.
class MarkApiDouble : public KV_webservice::IOrvaMarkMessageAPI {
 public:
  void SetMarkSink(KV_webservice::IOrvaMarkMessageSink* s) override { sink = s; }
  int32_t MarkMessages(const KV_webservice::MarkMessageParam_s& params, Jvt::CStringW* requestId) override {
    calls.push_back(params);
    if (code == 0 && requestId != nullptr) *requestId = Jvt::CStringW(L"mark-" + std::to_wstring(calls.size()));
    return code;
  }
  KV_webservice::IOrvaMarkMessageSink* sink = nullptr;
  std::vector<KV_webservice::MarkMessageParam_s> calls;
  int32_t code = 0;
};

// Keeps accepted requests (owning them) under decimal ids "101", "102", ... (as the service numbers them); Finish runs one's
// completion as the module does.
class HoldingRunner : public KV_webservice::IKVWebServiceRequestRunner {
 public:
  ~HoldingRunner() {
    for (auto& [id, r] : pending) delete r;
  }
  int RunRequest(KV_webservice::BaseRequest* request, int flag) override {
    flags.push_back(flag);
    if (!accept) return 0;
    request->requestId = Jvt::CStringW(std::to_wstring(100 + ++next));
    pending[request->requestId] = request;
    return 1;
  }
  KV_webservice::BaseRequest* TakeRequest(const Jvt::CStringW& id, int flag) override {
    taken.emplace_back(id, flag);
    auto it = pending.find(id);
    if (it == pending.end()) return nullptr;
    KV_webservice::BaseRequest* r = it->second;
    pending.erase(it);
    return r;
  }
  // Fills the answer and runs the completion; a request cancelled by then is deleted here.
  template <typename Req>
  bool Finish(const Jvt::CStringW& id, const std::function<void(Req&)>& fill = {}) {
    auto it = pending.find(id);
    if (it == pending.end()) return false;
    KV_webservice::BaseRequest* r = it->second;
    pending.erase(it);
    r->resultCode = 0;
    if (fill) fill(static_cast<Req&>(*r));
    const bool cancelled = r->IsCanceled();
    r->Complete();
    if (cancelled) delete r;
    return true;
  }

  std::map<Jvt::CStringW, KV_webservice::BaseRequest*> pending;
  std::vector<int> flags;
  std::vector<std::pair<Jvt::CStringW, int>> taken;
  bool accept = true;
  int next = 0;
};

}  // namespace ns_orva_messager::testing
