// The private-storage services' link to the server: hands requests that its service's factory
// builds to the XMPP wrapper's request runner. Neither pointer is owned; both are null until
// bound, and every operation then answers 0.
#pragma once

#include <cstdint>

#include "kestrinptappmodule/sync/SyncInterfaces.h"
#include "outside/xenlink/xmpp_records.h"

namespace ns_orva_syncer {

class XMPSCommunicator : public ServerComminicator {
 public:
  // Implemented by every private-storage service. Each request-making slot answers a new
  // request that the caller takes over, or null when it cannot build one.
  class ReqFactory {
   public:
    virtual ~ReqFactory() = default;
    // 1: false in every service.
    virtual bool IsBatch() = 0;
    // 2
    virtual tqn_xmpp::PSFetchRequest* CreateFetchRequest() = 0;
    // 3: a change list goes out as one batch store request.
    virtual tqn_xmpp::BatchPSStoreRequest* CreateStoreRequest(const SyncChangeList& changes) = 0;
    // 4
    virtual tqn_xmpp::PSStoreRequest* CreateStoreRequest(const SyncChange& change) = 0;
    // 5
    virtual tqn_xmpp::BatchPSFetchRequest* CreateBatchFetchRequest() = 0;
    // 6
    virtual tqn_xmpp::BatchPSStoreRequest* CreateBatchStoreRequest(
        const SyncChangeList& changes) = 0;
    // 7
    virtual tqn_xmpp::BatchPSStoreRequest* CreateBatchStoreRequest(const SyncChange& change) = 0;
  };

  int32_t Fetch() override;
  int32_t StoreChanges(const SyncChangeList& changes) override;
  int32_t StoreChange(const SyncChange& change) override;

  tqn_xmpp::PrivateStoreReqRunner* runner = nullptr;  // the wrapper's; bound after sign-on
  ReqFactory* factory = nullptr;                      // the owning service's
};

}  // namespace ns_orva_syncer
