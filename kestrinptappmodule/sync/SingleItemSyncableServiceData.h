// The state data of a private-storage setting that is one item rather than a list (kinds 8,
// 9, 10, 11, 12, 15, 16, 18): do-not-disturb, snooze, the unread position and the like.
//
// Same states and protocol as the list form (SyncableServiceData.h), with four differences:
// one held item instead of a list; one pending-update flag instead of three pending lists,
// which the owning service sets after a successful local UpdateItem before it calls
// MarkChanged; a fixed ten seconds between attempts instead of the back-off; and a successful
// fetch takes a differing server item over even while a local change waits to be stored (the
// state then stays dirty, so the next store sends the server's value back).
#pragma once

#include <cstdint>
#include <vector>

#include "kestrinptappmodule/sync/PSSyncItem.h"
#include "kestrinptappmodule/sync/SyncEntity.h"
#include "kestrinptappmodule/sync/SyncInterfaces.h"
#include "kestrinptappmodule/sync/SyncStateLog.h"
#include "outside/jvt/jvt_time.h"

namespace ns_orva_syncer {

template <int N>
concept SingleItemKind = N == OverallConfig || N == Dnd || N == Snooze || N == InCall ||
                         N == DndNow || N == UnreadPos || N == UnreadBadge || N == HintLine;

template <int N>
  requires SingleItemKind<N>
class SingleItemSyncableData : public SyncStateData {
 public:
  // Seconds between two allowed fetches (or stores).
  static constexpr int64_t kSpacingSeconds = 10;

  SingleItemSyncableData() = default;
  SingleItemSyncableData(const SingleItemSyncableData&) = delete;
  SingleItemSyncableData& operator=(const SingleItemSyncableData&) = delete;
  ~SingleItemSyncableData() override = default;

  // Slots of SyncableServiceDataBase.
  void GetSyncEntity(SyncEntityPtr* out) override;
  void ClearData() override;
  bool ShouldFetch(Jvt::Time now) override;
  bool ShouldStore(Jvt::Time now) override;
  void NotifyFetch(int32_t result, const SyncEntityPtr& entity, bool* changed) override;
  void NotifyStore(int32_t result, const SyncChangeList& changes, bool* changed) override;
  int32_t MarkChanged() override;

  // SetItem with a valid item; an invalid one is refused. Neither state nor flag moves.
  bool UpdateItem(const PSSyncItem_s& newItem);
  // Key triple or maps differ from the held item (the id is not compared).
  bool IsItemChanged(const PSSyncItem_s& other) const;
  // `item` := a copy; `snapshot` := a new entity holding exactly that item.
  void SetItem(const PSSyncItem_s& newItem);
  // `item` := a fresh item with a new id; no snapshot.
  void ClearItem();
  void ForceStore(Jvt::Time now);
  // Takes a fetched list of exactly one item over when it differs from the held one.
  void AdoptFetchedItem(const std::vector<PSSyncItem_s>& fetched);
  void CompleteStore(bool* changed);

  // The owning service reads `item`, `snapshot`, `updatePending` and `loaded`, and sets
  // `updatePending` and `loaded` itself (`state` is in the base).
  PSSyncItem_s item;
  SyncEntityPtr snapshot;
  int32_t updatePending = 0;
  Jvt::Time lastFetchTime;   // when ShouldFetch last allowed a fetch; null: never
  Jvt::Time lastStoreTime;   // when ShouldStore last allowed a store or ForceStore ran
  Jvt::Time lastChangeTime;  // when MarkChanged last ran
  int32_t loaded = 0;

 private:
  static constexpr const char* kClass = "SingleItemSyncableData";
  static bool IsDue(Jvt::Time now, Jvt::Time* last);
};

template <int N>
  requires SingleItemKind<N>
void SingleItemSyncableData<N>::GetSyncEntity(SyncEntityPtr* out) {
  if (out) *out = snapshot;
}

template <int N>
  requires SingleItemKind<N>
bool SingleItemSyncableData<N>::UpdateItem(const PSSyncItem_s& newItem) {
  if (!newItem.IsValid()) return false;
  SetItem(newItem);
  return true;
}

template <int N>
  requires SingleItemKind<N>
bool SingleItemSyncableData<N>::IsItemChanged(const PSSyncItem_s& other) const {
  return !(other == item);
}

template <int N>
  requires SingleItemKind<N>
void SingleItemSyncableData<N>::SetItem(const PSSyncItem_s& newItem) {
  item = newItem;
  snapshot = MakeSyncEntity<N>({item});
}

template <int N>
  requires SingleItemKind<N>
void SingleItemSyncableData<N>::ClearItem() {
  item = PSSyncItem_s();
  snapshot.Release();
}

template <int N>
  requires SingleItemKind<N>
void SingleItemSyncableData<N>::ForceStore(Jvt::Time now) {
  if (state == Dirty) {
    lastStoreTime = now;
    return;
  }
  state_log::ForceStoreNotDirty(kClass);
}

template <int N>
  requires SingleItemKind<N>
bool SingleItemSyncableData<N>::IsDue(Jvt::Time now, Jvt::Time* last) {
  if (!last->is_null()) {
    const int64_t elapsed = (now - *last).InSeconds();
    // A clock that went back allows at once.
    if (elapsed >= 0 && elapsed < kSpacingSeconds) return false;
  }
  *last = now;
  return true;
}

template <int N>
  requires SingleItemKind<N>
bool SingleItemSyncableData<N>::ShouldFetch(Jvt::Time now) {
  if (state != Initial && state != DirtyBeforeFetch) return false;
  return IsDue(now, &lastFetchTime);
}

template <int N>
  requires SingleItemKind<N>
bool SingleItemSyncableData<N>::ShouldStore(Jvt::Time now) {
  if (state != Dirty) return false;
  return IsDue(now, &lastStoreTime);
}

template <int N>
  requires SingleItemKind<N>
int32_t SingleItemSyncableData<N>::MarkChanged() {
  const int32_t old = state;
  lastChangeTime = Jvt::Time::Now();
  if (state == Initial) state = DirtyBeforeFetch;
  else if (state == Clean) state = Dirty;
  return old;
}

template <int N>
  requires SingleItemKind<N>
void SingleItemSyncableData<N>::AdoptFetchedItem(const std::vector<PSSyncItem_s>& fetched) {
  if (fetched.size() == 1 && IsItemChanged(fetched.front())) SetItem(fetched.front());
}

template <int N>
  requires SingleItemKind<N>
void SingleItemSyncableData<N>::NotifyFetch(int32_t result, const SyncEntityPtr& entity,
                                            bool* changed) {
  if (result != 0) return;
  const int32_t old = state;
  if (old == Initial || old == Clean || old == Dirty || old == DirtyBeforeFetch) {
    std::vector<PSSyncItem_s> fetched;
    GetSyncEntityData<N>(entity, &fetched);  // another kind or none: no item
    AdoptFetchedItem(fetched);
    state = (old == Initial || old == Clean) ? Clean : Dirty;
  }
  loaded = 1;
  if (changed) *changed = state != old;
  state_log::FetchNotified(kClass, old, state);
}

template <int N>
  requires SingleItemKind<N>
void SingleItemSyncableData<N>::NotifyStore(int32_t result, const SyncChangeList& changes,
                                            bool* changed) {
  if (result != 0) {
    state = Dirty;
    return;
  }
  if (changes.empty()) {
    state_log::EmptyStoreAcknowledged(kClass);
    return;
  }
  for (const SyncChange& change : changes)
    if (change.type == Update) updatePending = 0;
  if (updatePending == 0) CompleteStore(changed);
}

template <int N>
  requires SingleItemKind<N>
void SingleItemSyncableData<N>::CompleteStore(bool* changed) {
  EndStore(lastChangeTime, lastStoreTime, changed);
}

template <int N>
  requires SingleItemKind<N>
void SingleItemSyncableData<N>::ClearData() {
  updatePending = 0;
  ClearItem();
  state = Initial;
}

// The kinds in use are instantiated once, in SyncStateData.cc.
extern template class SingleItemSyncableData<OverallConfig>;
extern template class SingleItemSyncableData<Dnd>;
extern template class SingleItemSyncableData<Snooze>;
extern template class SingleItemSyncableData<InCall>;
extern template class SingleItemSyncableData<DndNow>;
extern template class SingleItemSyncableData<UnreadPos>;
extern template class SingleItemSyncableData<UnreadBadge>;
extern template class SingleItemSyncableData<HintLine>;

}  // namespace ns_orva_syncer
