/*
 * Turns fetch and store calls into private-storage requests: the bound factory builds the request
 * and the runner's matching Run call takes it over. The Run calls return nothing, so an answer of
 * 1 means that a request was handed over or that there was nothing to store, not that the server
 * accepted it. The functions at the end translate between change types and store operations.
 */
#include "kestrinptappmodule/sync/XMPSCommunicator.h"

namespace ns_orva_syncer {

int32_t XMPSCommunicator::Fetch() {
  if (runner == nullptr || factory == nullptr) return 0;
  if (factory->IsBatch()) {
    tqn_xmpp::BatchPSFetchRequest* req = factory->CreateBatchFetchRequest();
    if (req == nullptr) return 0;
    runner->RunBatchFetch(req);
    return 1;
  }
  tqn_xmpp::PSFetchRequest* req = factory->CreateFetchRequest();
  if (req == nullptr) return 0;
  runner->RunFetch(req);
  return 1;
}

int32_t XMPSCommunicator::StoreChanges(const SyncChangeList& changes) {
  if (runner == nullptr || factory == nullptr) return 0;
  // Tested after the pointers, so an empty list still answers 0 while unbound.
  if (changes.empty()) return 1;
  // Both list overloads build a batch store request, so RunBatchStore takes the result even when
  // IsBatch is false.
  tqn_xmpp::BatchPSStoreRequest* req =
      factory->IsBatch() ? factory->CreateBatchStoreRequest(changes) : factory->CreateStoreRequest(changes);
  if (req == nullptr) return 0;
  runner->RunBatchStore(req);
  return 1;
}

int32_t XMPSCommunicator::StoreChange(const SyncChange& change) {
  if (runner == nullptr || factory == nullptr) return 0;
  if (factory->IsBatch()) {
    tqn_xmpp::BatchPSStoreRequest* req = factory->CreateBatchStoreRequest(change);
    if (req == nullptr) return 0;
    runner->RunBatchStore(req);
    return 1;
  }
  tqn_xmpp::PSStoreRequest* req = factory->CreateStoreRequest(change);
  if (req == nullptr) return 0;
  runner->RunStore(req);
  return 1;
}

int32_t PSStoreOperationOf(int32_t changeType) {
  switch (changeType) {
    case Add: return 2;
    case Update: return 4;
    case Delete: return 3;
    default: return 0;
  }
}

const char* PSStoreActionOf(int32_t changeType) {
  switch (changeType) {
    case Add: return "add";
    case Update: return "update";
    case Delete: return "remove";
    default: return "";
  }
}

// Not an exact inverse of PSStoreOperationOf: 1 becomes Add, which maps back to 2.
int32_t PSChangeTypeOf(int32_t operation) {
  switch (operation) {
    case 1:
    case 2: return Add;
    case 3: return Delete;
    case 4: return Update;
    default: return 0;
  }
}

}  // namespace ns_orva_syncer
