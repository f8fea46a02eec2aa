// The messenger's registries of sync services: the services registered one by one, and the
// private-storage services registered as a list (the ones that receive the server's pushes).
// Each is an ordered set of services the hub does not own. This is the hub's bookkeeping as the
// messenger's set-ups use it and the heartbeat's tick; routing the pushes comes with its own
// change. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>

namespace ns_orva_syncer {
class SyncableService;
}  // namespace ns_orva_syncer

namespace ns_orva_messager {

class SyncableServiceHub {
 public:
  enum Registry : int32_t { kSingleServices = 0, kPrivateStoreServices = 1 };

  SyncableServiceHub() = default;
  virtual ~SyncableServiceHub() = default;
  SyncableServiceHub(const SyncableServiceHub&) = delete;
  SyncableServiceHub& operator=(const SyncableServiceHub&) = delete;

  // False when the service is null or already registered there.
  bool AddService(Registry registry, ns_orva_syncer::SyncableService* service) {
    return service != nullptr && m_registries[Index(registry)].insert(service).second;
  }
  // True when the service was registered there and is not any more.
  bool RemoveService(Registry registry, ns_orva_syncer::SyncableService* service) {
    return m_registries[Index(registry)].erase(service) != 0;
  }
  bool HasService(Registry registry, ns_orva_syncer::SyncableService* service) const {
    return m_registries[Index(registry)].count(service) != 0;
  }
  size_t ServiceCount(Registry registry) const { return m_registries[Index(registry)].size(); }
  // Empties both registries (the services stay their owners'): the first step after a web
  // sign-in, before the messenger registers its services again.
  void ClearRegistries() {
    for (std::set<ns_orva_syncer::SyncableService*>& r : m_registries) r.clear();
  }
  // One periodic step of every service: the first registry's, then the second's (a service in
  // both is ticked twice). The heartbeat calls it while connected.
  void TickAll();

 private:
  static size_t Index(Registry registry) { return registry == kPrivateStoreServices ? 1 : 0; }

  std::set<ns_orva_syncer::SyncableService*> m_registries[2];
};

}  // namespace ns_orva_messager
