// The hub's tick over its registries.
#include "kestrinptappmodule/mmessager/MMSyncableServiceHub.h"

#include <vector>

#include "kestrinptappmodule/sync/SyncInterfaces.h"

namespace ns_orva_messager {

void SyncableServiceHub::TickAll() {
  for (const std::set<ns_orva_syncer::SyncableService*>& registry : m_registries) {
    // A copy: a service's step may register or unregister services.
    const std::vector<ns_orva_syncer::SyncableService*> services(registry.begin(), registry.end());
    for (ns_orva_syncer::SyncableService* service : services) service->SyncIfDue();
  }
}

}  // namespace ns_orva_messager
