// The state data of the message marks and the private stickers: a list of items, the local
// additions and removals the server has not acknowledged yet, the sync state, the times of the
// last allowed fetch, store and local change, and the retry back-off.
//
// It differs from the generic list data (SyncableServiceData) in two rules. A store that is not
// due yet still steps the store interval at every check, so a store that keeps failing soon
// waits six hours between tries and only an explicit store sends sooner. A fetch merged into
// dirty data is a plain merge: every fetched item not held comes in and every held item not
// fetched goes, whatever is pending.
//
// `Derived` is the concrete class (it may index the items: its SilentAddItem and
// SilentRemoveItem hide these and call them, and ItemsReplaced rebuilds its indexes);
// `Traits` says what an item is: Item, kKind (its entity kind), kClass (the class name of the
// log lines), IsValid (item) and Same (a, b), the identity; optionally kQuietStore (true: no
// line for an acknowledged store of a non-empty change list).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "kestrinptappmodule/sync/SyncEntity.h"
#include "kestrinptappmodule/sync/SyncInterfaces.h"
#include "kestrinptappmodule/sync/SyncRetryBackoff.h"
#include "kestrinptappmodule/sync/SyncStateLog.h"
#include "outside/jvt/jvt_time.h"

namespace ns_orva_syncer {

template <typename Derived, typename Traits>
class ListStateData : public SyncStateData {
 public:
  using Item = typename Traits::Item;
  using ItemList = std::vector<Item>;
  static constexpr int kKind = Traits::kKind;

  ListStateData() = default;
  ListStateData(const ListStateData&) = delete;
  ListStateData& operator=(const ListStateData&) = delete;

  // Slots of SyncableServiceDataBase.
  void GetSyncEntity(SyncEntityPtr* out) override {
    if (out) *out = MakeSyncEntity<kKind>(items);
  }
  void ClearData() override {
    items.clear();
    removed.clear();
    added.clear();
    state = Initial;
    self().ItemsReplaced();
  }
  bool ShouldFetch(Jvt::Time now) override {
    if (state != Initial && state != DirtyBeforeFetch) return false;
    if (!lastFetchTime.is_null()) {
      const int64_t elapsed = (now - lastFetchTime).InSeconds();
      // A clock that went back allows at once.
      if (elapsed >= 0 && !backoff.CheckAndAdvance(SyncRetryBackoff::kFetch, elapsed)) return false;
    }
    lastFetchTime = now;
    return true;
  }
  bool ShouldStore(Jvt::Time now) override {
    if (state != Dirty) return false;
    if (!lastStoreTime.is_null()) {
      const int64_t elapsed = (now - lastStoreTime).InSeconds();
      if (elapsed >= 0 && elapsed < backoff.AdvanceStoreDelay()) return false;
    }
    lastStoreTime = now;
    return true;
  }
  void NotifyFetch(int32_t result, const SyncEntityPtr& entity, bool* changed) override {
    if (result != 0) return;
    backoff.ResetDelay(SyncRetryBackoff::kFetch);
    const int32_t old = state;
    ItemList fetched;
    GetSyncEntityData<kKind>(entity, &fetched);  // another class: no items
    if (old == Initial || old == Clean) {
      ReplaceItems(fetched);
      state = Clean;
    } else {
      for (const Item& f : fetched)
        if (!Contains(items, f)) self().SilentAddItem(f);
      const ItemList held = items;
      for (const Item& h : held)
        if (!Contains(fetched, h)) self().SilentRemoveItem(h);
      state = Dirty;
    }
    loaded = 1;
    if (changed) *changed = state != old;
    state_log::FetchNotified(Traits::kClass, old, state);
  }
  void NotifyStore(int32_t result, const SyncChangeList& changes, bool* changed) override {
    if (result != 0) {
      state = Dirty;
      return;
    }
    backoff.ResetDelay(SyncRetryBackoff::kStore);
    if (changes.empty()) {
      state_log::EmptyStoreAcknowledged(Traits::kClass);
      return;
    }
    // A kind whose traits set kQuietStore logs only the empty acknowledgement.
    if constexpr (!requires { requires Traits::kQuietStore; }) {
      state_log::StoreNotified(Traits::kClass, changes.size());
    }
    for (const SyncChange& change : changes) {
      ItemList* pending = change.type == Add ? &added : change.type == Delete ? &removed : nullptr;
      if (pending == nullptr) continue;
      ItemList acknowledged;
      GetSyncEntityData<kKind>(change.entity, &acknowledged);
      for (const Item& item : acknowledged) {
        auto it = FindIn(*pending, item);
        if (it != pending->end()) pending->erase(it);
      }
    }
    if (!HasPendingChanges()) EndStore(lastChangeTime, lastStoreTime, changed);
  }
  int32_t MarkChanged() override {
    const int32_t old = state;
    lastChangeTime = Jvt::Time::Now();
    if (state == Initial) state = DirtyBeforeFetch;
    else if (state == Clean) state = Dirty;
    return old;
  }

  // Local edits: the item becomes pending and the data changed.
  bool AddItem(const Item& item) {
    if (!Traits::IsValid(item) || Contains(items, item) || Contains(added, item)) return false;
    self().SilentAddItem(item);
    added.push_back(item);
    MarkChanged();
    return true;
  }
  bool RemoveItem(const Item& item) {
    if (!Traits::IsValid(item) || !Contains(items, item) || Contains(removed, item)) return false;
    self().SilentRemoveItem(item);
    removed.push_back(item);
    MarkChanged();
    return true;
  }
  // The server's changes and merges: the items only.
  bool SilentAddItem(const Item& item) {
    if (!Traits::IsValid(item) || Contains(items, item)) return false;
    items.push_back(item);
    return true;
  }
  bool SilentRemoveItem(const Item& item) { return EraseItem(item, nullptr); }
  // A store starts now, whatever the back-off says (only while dirty).
  void ForceStore(Jvt::Time now) {
    if (state == Dirty) {
      lastStoreTime = now;
      return;
    }
    state_log::ForceStoreNotDirty(Traits::kClass);
  }

  // The held item of the same identity, or null.
  const Item* Find(const Item& item) const {
    auto it = FindIn(items, item);
    return it == items.end() ? nullptr : &*it;
  }
  bool HasPendingChanges() const { return !added.empty() || !removed.empty(); }
  // The loaded items replace the held ones (invalid and repeated identities left out).
  void ReplaceItems(const ItemList& list) {
    items.clear();
    for (const Item& item : list)
      if (Traits::IsValid(item) && !Contains(items, item)) items.push_back(item);
    self().ItemsReplaced();
  }

  // Run after `items` was replaced or emptied as a whole; nothing to rebuild by default.
  void ItemsReplaced() {}

  // `state` is in the base.
  ItemList items;
  ItemList removed;  // pending deletes
  ItemList added;    // pending adds
  Jvt::Time lastFetchTime;   // when ShouldFetch last allowed a fetch; null: never
  Jvt::Time lastStoreTime;   // when ShouldStore last allowed a store or ForceStore ran
  Jvt::Time lastChangeTime;  // when MarkChanged last ran
  int32_t loaded = 0;
  SyncRetryBackoff backoff;

 protected:
  // Removes the held item of the item's identity (a copy to *erased); false when invalid or absent.
  bool EraseItem(const Item& item, Item* erased) {
    if (!Traits::IsValid(item)) return false;
    auto it = FindIn(items, item);
    if (it == items.end()) return false;
    if (erased) *erased = *it;
    items.erase(it);
    return true;
  }
  static typename ItemList::const_iterator FindIn(const ItemList& list, const Item& item) {
    for (auto it = list.begin(); it != list.end(); ++it)
      if (Traits::Same(*it, item)) return it;
    return list.end();
  }
  static typename ItemList::iterator FindIn(ItemList& list, const Item& item) {
    for (auto it = list.begin(); it != list.end(); ++it)
      if (Traits::Same(*it, item)) return it;
    return list.end();
  }
  static bool Contains(const ItemList& list, const Item& item) {
    return FindIn(list, item) != list.end();
  }

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
};

}  // namespace ns_orva_syncer
