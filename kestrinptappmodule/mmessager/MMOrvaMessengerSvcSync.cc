// Registration of the sync services with the messenger's hub. The hub keeps service pointers
// it does not own, each at most once per registry; without a hub all three do nothing.
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMSyncableServiceHub.h"

namespace ns_orva_messager {
namespace {
using M = MessengerMember;
}  // namespace

// One service: the registry of the services registered one by one (ticked by the heartbeat).
bool COrvaMessenger::RegisterSyncableService(ns_orva_syncer::SyncableService* service) {
  auto* hub = member_as<SyncableServiceHub>(M::SyncableServiceHub);
  return hub != nullptr && hub->AddService(SyncableServiceHub::kSingleServices, service);
}

// A list: the private-storage services, which also receive the server's pushes. Nulls and
// services already there are skipped; the rest go in list order.
int32_t COrvaMessenger::RegisterSyncableServices(const std::vector<ns_orva_syncer::SyncableService*>& services) {
  auto* hub = member_as<SyncableServiceHub>(M::SyncableServiceHub);
  if (hub == nullptr) return 0;
  for (ns_orva_syncer::SyncableService* service : services) {
    hub->AddService(SyncableServiceHub::kPrivateStoreServices, service);
  }
  return 1;
}

// Leaves whichever registry holds the service; an unknown service changes nothing.
void COrvaMessenger::UnregisterSyncableService(ns_orva_syncer::SyncableService* service) {
  auto* hub = member_as<SyncableServiceHub>(M::SyncableServiceHub);
  if (hub == nullptr || service == nullptr) return;
  hub->RemoveService(SyncableServiceHub::kSingleServices, service);
  hub->RemoveService(SyncableServiceHub::kPrivateStoreServices, service);
}

}  // namespace ns_orva_messager
