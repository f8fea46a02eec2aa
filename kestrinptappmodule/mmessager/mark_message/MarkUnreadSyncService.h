// What the marks manager uses of the mark-unread sync service: the service's operations, its
// listener, its server communicator, the entity helpers of the mark-unread kind, and the hook
// through which the manager's constructor gets its service.
//
// The service itself belongs to the sync services; until it exists the hook gives no service (a
// manager without a service refuses every mark operation), and tests install a double through it.
#pragma once

#include <cstdint>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMarkInterfaces.h"
#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "kestrinptappmodule/sync/SyncEntity.h"
#include "kestrinptappmodule/sync/SyncInterfaces.h"
#include "outside/jvt/jvt_string.h"

namespace KV_webservice {
class IKVWebServiceRequestRunner;
}  // namespace KV_webservice
namespace tqn_xmpp {
class ITQNXmppClient;
}  // namespace tqn_xmpp
namespace orva_data {
class IOrvaMessengerDB;
}  // namespace orva_data

namespace ns_orva_syncer {

// The service's link to the server's private storage.
class MarkUnreadServerCommunicator {
 public:
  virtual ~MarkUnreadServerCommunicator() = default;
  // The channel its requests go through and the client it reaches the server with.
  virtual void SetRequestChannel(KV_webservice::IKVWebServiceRequestRunner* channel,
                                 tqn_xmpp::ITQNXmppClient* client) = 0;
  // Every pending request found through the channel is deleted; the pending list empties.
  virtual void CancelPendingRequests() = 0;
};

class MarkUnreadSyncService {
 public:
  // Told after the service applied a server-side change (a fetch or a push): the marks
  // manager's own listener, so one object can hear both.
  using EventListener = ns_orva_messager::MarkMessageMgr::EventListener;

  virtual ~MarkUnreadSyncService() = default;
  // The entities of kind 3; empty for another kind or while the state data is not ready.
  virtual SyncEntityList GetEntities(int32_t kind) = 0;
  // The session's items whose flags share a bit with mask1 or whose second word with mask2.
  virtual int64_t CountItems(int32_t kind, const Jvt::CStringW& sessionId, uint32_t mask1,
                             uint32_t mask2) = 0;
  // Local add (1) and delete (3) changes; answers 1.
  virtual int32_t ApplyLocalChanges(const SyncChangeList& changes) = 0;
  // Changes that came from the server, not stored back; answers 1.
  virtual int32_t ApplyServerChanges(const SyncChangeList& changes) = 0;
  // Stores when the state is dirty; 0 when nothing was sent.
  virtual int32_t ForceStore() = 0;
  // The state data back to its initial state: the next check fetches everything.
  virtual void ResetState() = 0;
  // A store request of the communicator returned; 0 when no pending request has that id.
  virtual int32_t OnStoreRequestReturn(const Jvt::CStringW& requestId, int32_t result) = 0;
  // The state data; null while the service has none.
  virtual SyncableServiceDataBase* GetStateData() = 0;
  virtual void SetMessengerDB(orva_data::IOrvaMessengerDB* db) = 0;
  virtual MarkUnreadServerCommunicator* GetServerCommunicator() = 0;
  virtual void SetEventListener(EventListener* listener) = 0;
};

// The hook the marks manager's constructor creates its service with; null: no service.
using MarkUnreadSyncServiceFactory = MarkUnreadSyncService* (*)();
// Installs `factory` (null restores the default, which makes none); answers the one before.
MarkUnreadSyncServiceFactory SetMarkUnreadSyncServiceFactory(MarkUnreadSyncServiceFactory factory);
MarkUnreadSyncService* CreateMarkUnreadSyncService();

// A new entity of the mark-unread kind holding a copy of the items (no reference held yet).
inline SyncEntity* MakeMarkUnreadEntity(const std::vector<orva_data::MarkUnreadItem_s>& items) {
  return MakeSyncEntity<MarkUnread>(items);
}

namespace MarkUnreadItem {
// The stored item keeps both flag words in one 64-bit field: the flags in the low half, the
// second word in the high half.
inline uint32_t Flags(const orva_data::MarkUnreadItem_s& item) {
  return static_cast<uint32_t>(item.flags & 0xffffffffu);
}
inline uint32_t SecondFlags(const orva_data::MarkUnreadItem_s& item) {
  return static_cast<uint32_t>(item.flags >> 32);
}
// Copies session id, message id, server time and both flag words; always accepts.
inline int32_t Assign(orva_data::MarkUnreadItem_s& to,
                      const ns_orva_messager::MarkMessageItem_s& from) {
  to.sessionId = from.sessionId;
  to.messageId = from.messageId;
  to.serverTime = from.serverTime;
  to.flags = (static_cast<uint64_t>(static_cast<uint32_t>(from.flags2)) << 32) |
             static_cast<uint32_t>(from.flags);
  return 1;
}
}  // namespace MarkUnreadItem

}  // namespace ns_orva_syncer
