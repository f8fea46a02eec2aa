// The state data of a sync service whose data is a list of items: the call history (kind 2)
// and the private-storage lists (kinds 5, 6, 7, 13, 14, 17).
//
// The object holds the local items, a counted snapshot entity of them, the local changes the
// server has not acknowledged yet (added, removed, updated), the sync state, the times of the
// last allowed fetch, store and local change, and the retry back-off. Its service asks it
// whether a fetch or store is due, feeds it the results, applies local edits through AddItem,
// RemoveItem and UpdateItem (they become pending) and the server's changes through the Silent
// forms (they do not).
//
// Items are found by identity (the call id, or the "v" attribute of a private-storage item);
// every lookup takes the first match in list order. A fetched list is taken over as it is, so
// it may hold several items of one identity.
//
// Times: `now` is what the caller passes; MarkChanged reads Jvt::Time::Now. Elapsed times are
// whole seconds, truncated toward zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kestrinptappmodule/sync/PSSyncItem.h"
#include "kestrinptappmodule/sync/SyncEntity.h"
#include "kestrinptappmodule/sync/SyncInterfaces.h"
#include "kestrinptappmodule/sync/SyncRetryBackoff.h"
#include "kestrinptappmodule/sync/SyncStateLog.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/messenger_records.h"

namespace ns_orva_syncer {

// How a list kind recognises its items.
template <int N>
struct SyncListItemTraits;

// The call history: a record is its call id, the first text.
template <>
struct SyncListItemTraits<CallHistory> {
  using Item = orva_data::CallHistoryInfo;
  using Key = std::wstring;
  static bool IsValid(const Item& item) { return !item.texts[0].IsEmpty(); }
  static bool Matches(const Item& a, const Item& b) { return a.texts[0] == b.texts[0]; }
  static Key KeyOf(const Item& item) {
    return Key(item.texts[0].GetString(), static_cast<size_t>(item.texts[0].GetLength()));
  }
};

// The private-storage lists: valid with a full key triple, identified by GetItemValue.
template <int N>
  requires(N == MucNotify || N == NotifyPersons || N == NotifyKeywords || N == RecentChat ||
           N == StarSession || N == ChannelUnreadBadge)
struct SyncListItemTraits<N> {
  using Item = PSSyncItem_s;
  using Key = std::string;
  static bool IsValid(const Item& item) { return item.IsValid(); }
  static bool Matches(const Item& a, const Item& b) { return GetItemValue(a) == GetItemValue(b); }
  static Key KeyOf(const Item& item) { return GetItemValue(item); }
};

template <int N>
class SyncableServiceData : public SyncStateData {
 public:
  using Traits = SyncListItemTraits<N>;
  using Item = typename Traits::Item;
  using ItemList = std::vector<Item>;
  static_assert(std::is_same_v<Item, SyncItem<N>>);

  SyncableServiceData() = default;
  SyncableServiceData(const SyncableServiceData&) = delete;
  SyncableServiceData& operator=(const SyncableServiceData&) = delete;
  ~SyncableServiceData() override = default;

  // Slots of SyncableServiceDataBase.
  void GetSyncEntity(SyncEntityPtr* out) override;
  void ClearData() override;
  bool ShouldFetch(Jvt::Time now) override;
  bool ShouldStore(Jvt::Time now) override;
  void NotifyFetch(int32_t result, const SyncEntityPtr& entity, bool* changed) override;
  void NotifyStore(int32_t result, const SyncChangeList& changes, bool* changed) override;
  int32_t MarkChanged() override;

  // Local edits: pending until a store acknowledges them; each calls MarkChanged.
  bool AddItem(const Item& item);
  bool RemoveItem(const Item& item);
  bool UpdateItem(const Item& item);
  // The server's changes: `items` only.
  bool SilentAddItem(const Item& item);
  bool SilentRemoveItem(const Item& item);
  bool SilentUpdateItem(const Item& item);

  bool Contains(const ItemList& list, const Item& item) const;
  bool HasPendingChanges() const;
  // A new entity of the pending list; false (and `out` untouched) when the list is empty.
  bool GetAddedEntity(SyncEntityPtr* out) const;
  bool GetRemovedEntity(SyncEntityPtr* out) const;
  bool GetUpdatedEntity(SyncEntityPtr* out) const;
  // A store starts now, whatever the back-off says (only while dirty).
  void ForceStore(Jvt::Time now);
  // `snapshot` := a new entity of `items`. Run after every change of `items`, so a reference
  // handed out earlier keeps the data set it was taken from. An owner that changed `items`
  // itself calls it too: it also forgets the identities indexed for the old list.
  void RebuildSnapshot();

  // A fetched list against dirty local data: server-only items come in unless removed
  // locally, local-only items go unless added locally, items on both sides keep local values.
  void MergeFetched(const ItemList& fetched);
  // Ends a store that left nothing pending.
  void CompleteStore(bool* changed);

  // The owning service reads `items`, `snapshot` and `loaded`; loading its own store, it
  // replaces `items`, calls RebuildSnapshot and sets `loaded`. `state` is in the base.
  ItemList items;
  SyncEntityPtr snapshot;
  ItemList added;
  ItemList removed;
  ItemList updated;
  Jvt::Time lastFetchTime;   // when ShouldFetch last allowed a fetch; null: never
  Jvt::Time lastStoreTime;   // when ShouldStore last allowed a store or ForceStore ran
  Jvt::Time lastChangeTime;  // when MarkChanged last ran
  int32_t loaded = 0;
  SyncRetryBackoff backoff;

 private:
  static constexpr const char* kClass = "SyncableServiceData";
  using Key = typename Traits::Key;

  // How many items of each identity a list holds, so that adding one item to a long list does
  // not scan it (loading a list one AddItem at a time would otherwise be quadratic twice over).
  // Kept up to date by the changes this class makes; built again from the list when it was
  // dropped or when the list's length no longer matches (the list is a public field).
  struct KeyIndex {
    std::unordered_map<Key, uint32_t> counts;
    size_t length = 0;
    bool built = false;
    void Drop() {
      counts.clear();
      built = false;
    }
    KeyIndex& For(const ItemList& list) {
      if (!built || length != list.size()) {
        counts.clear();
        for (const Item& item : list) ++counts[Traits::KeyOf(item)];
        length = list.size();
        built = true;
      }
      return *this;
    }
    bool Has(const Key& key) const { return counts.find(key) != counts.end(); }
    // After the list had `key` appended or one item of it erased.
    void Appended(const Key& key) {
      if (!built) return;
      ++counts[key];
      ++length;
    }
    void Erased(const Key& key) {
      if (!built) return;
      auto it = counts.find(key);
      if (it == counts.end()) return Drop();
      if (--it->second == 0) counts.erase(it);
      --length;
    }
  };
  KeyIndex itemKeys_;
  KeyIndex addedKeys_;

  void SnapshotItems();
  // The first item of the list that matches, or end.
  static typename ItemList::iterator Find(ItemList& list, const Item& item);
  static typename ItemList::const_iterator Find(const ItemList& list, const Item& item);
  bool PendingEntity(const ItemList& list, SyncEntityPtr* out) const;
  bool IsDue(Jvt::Time now, Jvt::Time* last, int32_t operation);
};

template <int N>
typename SyncableServiceData<N>::ItemList::iterator SyncableServiceData<N>::Find(
    ItemList& list, const Item& item) {
  for (auto it = list.begin(); it != list.end(); ++it)
    if (Traits::Matches(*it, item)) return it;
  return list.end();
}

template <int N>
typename SyncableServiceData<N>::ItemList::const_iterator SyncableServiceData<N>::Find(
    const ItemList& list, const Item& item) {
  for (auto it = list.begin(); it != list.end(); ++it)
    if (Traits::Matches(*it, item)) return it;
  return list.end();
}

template <int N>
void SyncableServiceData<N>::GetSyncEntity(SyncEntityPtr* out) {
  if (out) *out = snapshot;
}

template <int N>
bool SyncableServiceData<N>::Contains(const ItemList& list, const Item& item) const {
  return Find(list, item) != list.end();
}

template <int N>
bool SyncableServiceData<N>::HasPendingChanges() const {
  return !added.empty() || !removed.empty() || !updated.empty();
}

template <int N>
bool SyncableServiceData<N>::AddItem(const Item& item) {
  if (!Traits::IsValid(item)) return false;
  const Key key = Traits::KeyOf(item);
  if (itemKeys_.For(items).Has(key) || addedKeys_.For(added).Has(key)) return false;
  SilentAddItem(item);
  added.push_back(item);
  addedKeys_.Appended(key);
  MarkChanged();
  return true;
}

template <int N>
bool SyncableServiceData<N>::RemoveItem(const Item& item) {
  if (!Traits::IsValid(item) || !Contains(items, item)) return false;
  SilentRemoveItem(item);
  if (!Contains(removed, item)) removed.push_back(item);
  MarkChanged();
  return true;
}

template <int N>
bool SyncableServiceData<N>::UpdateItem(const Item& item) {
  if (!Traits::IsValid(item) || !Contains(items, item)) return false;
  SilentUpdateItem(item);
  if (!Contains(updated, item)) updated.push_back(item);
  MarkChanged();
  return true;
}

template <int N>
bool SyncableServiceData<N>::SilentAddItem(const Item& item) {
  if (!Traits::IsValid(item)) return false;
  const Key key = Traits::KeyOf(item);
  if (itemKeys_.For(items).Has(key)) return false;
  items.push_back(item);
  itemKeys_.Appended(key);
  SnapshotItems();
  return true;
}

template <int N>
bool SyncableServiceData<N>::SilentRemoveItem(const Item& item) {
  if (!Traits::IsValid(item)) return false;
  auto it = Find(items, item);
  if (it == items.end()) return false;
  itemKeys_.For(items);
  const Key key = Traits::KeyOf(*it);
  items.erase(it);
  itemKeys_.Erased(key);
  SnapshotItems();
  return true;
}

template <int N>
bool SyncableServiceData<N>::SilentUpdateItem(const Item& item) {
  if (!Traits::IsValid(item)) return false;
  auto it = Find(items, item);
  if (it == items.end()) return false;
  *it = item;  // same identity: the index stands
  SnapshotItems();
  return true;
}

template <int N>
bool SyncableServiceData<N>::PendingEntity(const ItemList& list, SyncEntityPtr* out) const {
  if (list.empty()) return false;
  if (out) *out = MakeSyncEntity<N>(list);
  return true;
}

template <int N>
bool SyncableServiceData<N>::GetAddedEntity(SyncEntityPtr* out) const {
  return PendingEntity(added, out);
}

template <int N>
bool SyncableServiceData<N>::GetRemovedEntity(SyncEntityPtr* out) const {
  return PendingEntity(removed, out);
}

template <int N>
bool SyncableServiceData<N>::GetUpdatedEntity(SyncEntityPtr* out) const {
  return PendingEntity(updated, out);
}

template <int N>
void SyncableServiceData<N>::RebuildSnapshot() {
  itemKeys_.Drop();
  SnapshotItems();
}

template <int N>
void SyncableServiceData<N>::SnapshotItems() {
  snapshot = MakeSyncEntity<N>(items);
}

template <int N>
int32_t SyncableServiceData<N>::MarkChanged() {
  const int32_t old = state;
  lastChangeTime = Jvt::Time::Now();
  if (state == Initial) state = DirtyBeforeFetch;
  else if (state == Clean) state = Dirty;
  return old;
}

template <int N>
bool SyncableServiceData<N>::IsDue(Jvt::Time now, Jvt::Time* last, int32_t operation) {
  if (!last->is_null()) {
    const int64_t elapsed = (now - *last).InSeconds();
    // A clock that went back allows at once.
    if (elapsed >= 0 && !backoff.CheckAndAdvance(operation, elapsed)) return false;
  }
  *last = now;
  return true;
}

template <int N>
bool SyncableServiceData<N>::ShouldFetch(Jvt::Time now) {
  if (state != Initial && state != DirtyBeforeFetch) return false;
  return IsDue(now, &lastFetchTime, SyncRetryBackoff::kFetch);
}

template <int N>
bool SyncableServiceData<N>::ShouldStore(Jvt::Time now) {
  if (state != Dirty) return false;
  return IsDue(now, &lastStoreTime, SyncRetryBackoff::kStore);
}

template <int N>
void SyncableServiceData<N>::ForceStore(Jvt::Time now) {
  if (state == Dirty) {
    lastStoreTime = now;
    return;
  }
  state_log::ForceStoreNotDirty(kClass);
}

template <int N>
void SyncableServiceData<N>::NotifyFetch(int32_t result, const SyncEntityPtr& entity,
                                         bool* changed) {
  if (result != 0) return;
  backoff.ResetDelay(SyncRetryBackoff::kFetch);
  const int32_t old = state;
  ItemList fetched;
  GetSyncEntityData<N>(entity, &fetched);  // another kind or none: no items
  if (old == Initial || old == Clean) {
    items = std::move(fetched);
    RebuildSnapshot();  // a new list: its index too
    state = Clean;
  } else if (old == Dirty || old == DirtyBeforeFetch) {
    MergeFetched(fetched);
    state = Dirty;
  }
  loaded = 1;
  if (changed) *changed = state != old;
  state_log::FetchNotified(kClass, old, state, items.size());
}

template <int N>
void SyncableServiceData<N>::MergeFetched(const ItemList& fetched) {
  // As SilentAddItem of each server-only item not pending removal (one per identity, in
  // fetched order), then SilentRemoveItem of each local-only item not pending as an add, with
  // one snapshot at the end: nothing can take a reference in between.
  std::unordered_set<Key> fetched_keys, removed_keys;
  for (const Item& f : fetched) fetched_keys.insert(Traits::KeyOf(f));
  for (const Item& r : removed) removed_keys.insert(Traits::KeyOf(r));
  const KeyIndex& added_index = addedKeys_.For(added);
  itemKeys_.For(items);
  bool changed = false;
  for (const Item& f : fetched) {
    if (!Traits::IsValid(f)) continue;
    Key key = Traits::KeyOf(f);
    if (itemKeys_.Has(key) || removed_keys.count(key)) continue;
    items.push_back(f);
    itemKeys_.Appended(key);
    changed = true;
  }
  const size_t before = items.size();
  std::erase_if(items, [&](const Item& l) {
    const Key key = Traits::KeyOf(l);
    return Traits::IsValid(l) && !fetched_keys.count(key) && !added_index.Has(key);
  });
  if (items.size() != before) {
    itemKeys_.Drop();
    changed = true;
  }
  if (changed) SnapshotItems();
}

template <int N>
void SyncableServiceData<N>::NotifyStore(int32_t result, const SyncChangeList& changes,
                                         bool* changed) {
  if (result != 0) {
    state = Dirty;
    return;
  }
  backoff.ResetDelay(SyncRetryBackoff::kStore);
  if (changes.empty()) {
    state_log::EmptyStoreAcknowledged(kClass);
    return;
  }
  for (const SyncChange& change : changes) {
    ItemList* pending = change.type == Add      ? &added
                        : change.type == Update ? &updated
                        : change.type == Delete ? &removed
                                                : nullptr;
    if (!pending) continue;
    ItemList acknowledged;
    GetSyncEntityData<N>(change.entity, &acknowledged);
    for (const Item& item : acknowledged) {
      auto it = Find(*pending, item);
      if (it == pending->end()) continue;
      if (pending == &added) addedKeys_.For(added).Erased(Traits::KeyOf(*it));
      pending->erase(it);
    }
  }
  if (!HasPendingChanges()) CompleteStore(changed);
}

template <int N>
void SyncableServiceData<N>::CompleteStore(bool* changed) {
  EndStore(lastChangeTime, lastStoreTime, changed);
}

template <int N>
void SyncableServiceData<N>::ClearData() {
  items.clear();
  itemKeys_.Drop();
  snapshot.Release();
  added.clear();
  addedKeys_.Drop();
  removed.clear();
  state = Initial;
  lastFetchTime = Jvt::Time();
  lastStoreTime = Jvt::Time();
}

// The kinds in use are instantiated once, in SyncStateData.cc.
extern template class SyncableServiceData<CallHistory>;
extern template class SyncableServiceData<MucNotify>;
extern template class SyncableServiceData<NotifyPersons>;
extern template class SyncableServiceData<NotifyKeywords>;
extern template class SyncableServiceData<RecentChat>;
extern template class SyncableServiceData<StarSession>;
extern template class SyncableServiceData<ChannelUnreadBadge>;

}  // namespace ns_orva_syncer
