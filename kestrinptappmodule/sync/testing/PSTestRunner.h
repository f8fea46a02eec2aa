// Test runners of private-storage requests.
//
// PSClientRunner does what the messenger's XMPP wrapper does for the sync services: hands each
// request to an XMPP client, keeps it under the id the client gave (a tracker refusing empty or
// known ids), fills it from the client's answers and calls Done; and, as the messenger's sync
// hub does, hands the client's private-storage pushes to the services that handle their key.
// Its three On* calls are the client sink's slots 23, 24 and 25, forwarded by the test's sink.
//
// RecordingPSRunner keeps every request it is given, in order, for a test to read and complete.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMXmppTrackers.h"
#include "kestrinptappmodule/sync/SyncInterfaces.h"
#include "outside/xenlink/xmpp_client.h"
#include "outside/xenlink/xmpp_records.h"

namespace ns_orva_syncer::testing {

// The hub's change type of a pushed operation: 1 Update (OverWrite for the starred sessions in
// "jabber:iq:private"), 2 Add, 3 Delete, 4 Update, else 0.
int32_t PushChangeType(const std::string& storageNs, const std::string& elementNs, int32_t operation);

class PSClientRunner : public tqn_xmpp::PrivateStoreReqRunner {
 public:
  explicit PSClientRunner(tqn_xmpp::ITQNXmppClient* client) : client_(client) {}

  void RunBatchStore(tqn_xmpp::BatchPSStoreRequest* req) override;
  void RunBatchFetch(tqn_xmpp::BatchPSFetchRequest* req) override;
  void RunStore(tqn_xmpp::PSStoreRequest* req) override;
  void RunFetch(tqn_xmpp::PSFetchRequest* req) override;

  // Slot 23: a single fetch gets the items' attributes and the element's; a batch fetch none.
  void OnFetchResponse(const tqn_xmpp::WText& reqId, const std::string& xml);
  // Slot 24.
  void OnResult(const tqn_xmpp::WText& reqId, int32_t result);
  // Slot 25, as the sync hub routes it. Services are not owned.
  void AddService(PSSyncableService* service) { services_.push_back(service); }
  void OnPush(const tqn_xmpp::PrivateStorePush& push);

  size_t InFlight() const { return tracker_.size(); }
  int refused = 0;  // requests the client or the tracker refused (deleted without Done)

 private:
  template <typename R>
  void Track(R* req, int32_t rc, const tqn_xmpp::WText& id);

  tqn_xmpp::ITQNXmppClient* client_;
  ns_orva_messager::PSRequestTracker tracker_;
  std::vector<PSSyncableService*> services_;
};

class RecordingPSRunner : public tqn_xmpp::PrivateStoreReqRunner {
 public:
  void RunBatchStore(tqn_xmpp::BatchPSStoreRequest* req) override { Keep(req, "batchstore"); }
  void RunBatchFetch(tqn_xmpp::BatchPSFetchRequest* req) override { Keep(req, "batchfetch"); }
  void RunStore(tqn_xmpp::PSStoreRequest* req) override { Keep(req, "store"); }
  void RunFetch(tqn_xmpp::PSFetchRequest* req) override { Keep(req, "fetch"); }

  // Hands the oldest request back (the caller completes or deletes it); null when none is kept.
  tqn_xmpp::PSRequest* Take();
  template <typename R>
  R* TakeAs() {
    return dynamic_cast<R*>(Take());
  }

  std::vector<std::string> runs;  // "fetch", "store", "batchstore", "batchfetch" per call
  std::vector<std::unique_ptr<tqn_xmpp::PSRequest>> kept;

 private:
  void Keep(tqn_xmpp::PSRequest* req, const char* what) {
    runs.emplace_back(what);
    kept.emplace_back(req);
  }
};

// A listener that counts the kinds it was told.
struct PSCountingListener : PSSyncableService::EventListener {
  int32_t OnPrivateStoreDataUpdated(int32_t kind) override {
    told.push_back(kind);
    return 0;
  }
  std::vector<int32_t> told;
};

}  // namespace ns_orva_syncer::testing
