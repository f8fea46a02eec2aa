// The messenger's registries of sync services: the services registered one by one, and the
// private-storage services registered as a list (the ones that receive the server's pushes).
// Each is an ordered set of services the hub does not own. The heartbeat ticks them all; a
// private-storage push from another device of the user becomes sync changes for the one
// service of the second registry that owns the pushed key. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/sync/PSSyncItem.h"
#include "kestrinptappmodule/sync/SyncEntity.h"
#include "outside/xenlink/xmpp_records.h"

namespace ns_orva_syncer {
class SyncableService;
class PSSyncableService;
}  // namespace ns_orva_syncer

namespace tqn_xmpp {
struct PrivateStorePush;
}  // namespace tqn_xmpp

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

  // Routes a push: its items become changes per key, each key's list goes to the service
  // that owns the key (ApplyServerChanges). Items without an owner are dropped.
  void OnPrivateStorePush(const tqn_xmpp::PrivateStorePush& push);
  // The changes of a push by key (only keys some service owns).
  void CollectPushChanges(const tqn_xmpp::PrivateStorePush& push,
                          std::map<ns_orva_syncer::PSSyncKey_s, ns_orva_syncer::SyncChangeList>& out);
  // The first service of the second registry (in set order) that owns the key, or null.
  ns_orva_syncer::PSSyncableService* FindPushTarget(const ns_orva_syncer::PSSyncKey_s& key);
  // The change type of a pushed item's kind.
  static int32_t PushChangeType(int32_t kind, const std::string& storageNs, const std::string& elementNs);

 private:
  static size_t Index(Registry registry) { return registry == kPrivateStoreServices ? 1 : 0; }

  std::set<ns_orva_syncer::SyncableService*> m_registries[2];
};

// One namespace element of a private-store fetch answer: its name, namespace, attributes and
// the attributes of each item inside it.
struct PSResultElement_s {
  std::string name;
  std::string ns;
  tqn_xmpp::AttrMap attributes;
  std::vector<tqn_xmpp::AttrMap> items;
};
// The namespace elements of a fetch answer, in order: the children of a storage "query", else
// the answer's one element; nothing for text that does not parse.
std::vector<PSResultElement_s> ParsePSResult(const std::string& xml);
// Whether the answer holds the recent chats ("recentchat") / the starred sessions
// ("starsession").
bool PSResultHasRecentChat(const Jvt::CStringA& xml);
bool PSResultHasStarSession(const Jvt::CStringA& xml);

}  // namespace ns_orva_messager
