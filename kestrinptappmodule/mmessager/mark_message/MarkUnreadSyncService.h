// What the marks manager uses of the mark-unread sync service: the service itself, the hook
// through which the manager's constructor gets its service, and the entity helpers of the
// mark-unread kind.
//
// By default the hook makes the real service; tests install a double through it.
#pragma once

#include <cstdint>
#include <vector>

#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "kestrinptappmodule/sync/MarkUnreadSyncService.h"
#include "kestrinptappmodule/sync/SyncEntity.h"

namespace ns_orva_syncer {

// The hook the marks manager's constructor creates its service with.
using MarkUnreadSyncServiceFactory = MarkUnreadSyncService* (*)();
// Installs `factory` (null restores the default, which makes a MarkUnreadSyncService); answers
// the one before.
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
// The count mask of both words: mask1 in the low half, mask2 in the high half.
inline uint64_t Mask(uint32_t mask1, uint32_t mask2) {
  return (static_cast<uint64_t>(mask2) << 32) | mask1;
}
// Copies session id, message id, server time and both flag words; always accepts.
inline int32_t Assign(orva_data::MarkUnreadItem_s& to,
                      const ns_orva_messager::MarkMessageItem_s& from) {
  to.sessionId = from.sessionId;
  to.messageId = from.messageId;
  to.serverTime = from.serverTime;
  to.flags = Mask(static_cast<uint32_t>(from.flags), static_cast<uint32_t>(from.flags2));
  return 1;
}
}  // namespace MarkUnreadItem

}  // namespace ns_orva_syncer
