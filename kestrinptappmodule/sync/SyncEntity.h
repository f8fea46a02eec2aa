// The sync framework's vocabulary: kinds, counted entities, changes.
//
// Data travels between a sync service, its state data and its server link as entities: an
// entity carries the kind number and, in its concrete class SyncEntityImp<N>, the whole list of
// items of kind N. Entities are counted (a plain integer: everything runs on the module's UI
// thread) and held through SyncEntityPtr; a change pairs a change type with an entity.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "kestrinptappmodule/sync/PSSyncItem.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/messenger_records.h"

namespace ns_orva_syncer {

// There is no kind 0 and no kind 4.
enum SyncDataKind : int32_t {
  PrivateSticker = 1,
  CallHistory = 2,
  MarkUnread = 3,
  MucNotify = 5,
  NotifyPersons = 6,
  NotifyKeywords = 7,
  OverallConfig = 8,
  Dnd = 9,
  Snooze = 10,
  InCall = 11,
  DndNow = 12,
  RecentChat = 13,
  StarSession = 14,
  UnreadPos = 15,
  UnreadBadge = 16,
  ChannelUnreadBadge = 17,
  HintLine = 18,
};

enum SyncChangeType : int32_t { Add = 1, Update = 2, Delete = 3, OverWrite = 4 };

// The state of a service's data, shared by every state-data class.
enum SyncDataState : int32_t { Initial = 0, Clean = 1, Dirty = 2, DirtyBeforeFetch = 3 };

// The item type of each kind. Kinds 0 and 4 have none, so they have no entity class either.
template <int N>
struct SyncItemOf;
template <>
struct SyncItemOf<1> { using type = Jvt::CStringW; };  // a sticker file id
template <>
struct SyncItemOf<2> { using type = orva_data::CallHistoryInfo; };
template <>
struct SyncItemOf<3> { using type = orva_data::MarkUnreadItem_s; };
template <int N>
  requires(N >= 5 && N <= 18)
struct SyncItemOf<N> { using type = PSSyncItem_s; };

template <int N>
using SyncItem = typename SyncItemOf<N>::type;

class SyncEntity {
 public:
  explicit SyncEntity(int32_t kind) : kind_(kind) {}
  SyncEntity(const SyncEntity&) = delete;
  SyncEntity& operator=(const SyncEntity&) = delete;
  virtual ~SyncEntity() = default;
  // A new entity of the same kind and data, with a reference count of 0.
  virtual SyncEntity* Clone() const = 0;

  int32_t kind() const { return kind_; }
  int32_t ref_count() const { return ref_count_; }
  void AddRef() { ++ref_count_; }
  // Drops one reference; the last one destroys the entity.
  void Release() {
    if (--ref_count_ <= 0) delete this;
  }

 private:
  int32_t kind_;
  int32_t ref_count_ = 0;
};

template <int N>
class SyncEntityImp final : public SyncEntity {
 public:
  using Item = SyncItem<N>;
  explicit SyncEntityImp(std::vector<Item> items) : SyncEntity(N), items_(std::move(items)) {}
  SyncEntity* Clone() const override { return new SyncEntityImp<N>(items_); }
  std::vector<Item> GetData() const { return items_; }
  const std::vector<Item>& items() const { return items_; }

 private:
  std::vector<Item> items_;
};

// A counted reference; may be empty.
class SyncEntityPtr {
 public:
  SyncEntityPtr() = default;
  SyncEntityPtr(SyncEntity* e) : e_(e) {  // NOLINT: taking a factory's result is the common use
    if (e_) e_->AddRef();
  }
  SyncEntityPtr(const SyncEntityPtr& o) : SyncEntityPtr(o.e_) {}
  SyncEntityPtr(SyncEntityPtr&& o) noexcept : e_(std::exchange(o.e_, nullptr)) {}
  ~SyncEntityPtr() { Release(); }

  // The new entity gains its reference before the old one loses its own, so assigning the
  // entity already held changes nothing.
  SyncEntityPtr& operator=(SyncEntity* e) {
    if (e == e_) return *this;
    if (e) e->AddRef();
    SyncEntity* old = std::exchange(e_, e);
    if (old) old->Release();
    return *this;
  }
  SyncEntityPtr& operator=(const SyncEntityPtr& o) { return *this = o.e_; }
  SyncEntityPtr& operator=(SyncEntityPtr&& o) noexcept {
    if (this != &o) {
      Release();
      e_ = std::exchange(o.e_, nullptr);
    }
    return *this;
  }

  // Drops this reference; the reference is empty afterwards.
  void Release() {
    if (SyncEntity* e = std::exchange(e_, nullptr)) e->Release();
  }
  SyncEntity* get() const { return e_; }
  SyncEntity* operator->() const { return e_; }
  explicit operator bool() const { return e_ != nullptr; }

 private:
  SyncEntity* e_ = nullptr;
};

struct SyncChange {
  SyncChange() = default;
  SyncChange(int32_t type_, SyncEntityPtr entity_) : type(type_), entity(std::move(entity_)) {}
  int32_t type = 0;  // a SyncChangeType
  SyncEntityPtr entity;
};

using SyncChangeList = std::vector<SyncChange>;
using SyncEntityList = std::vector<SyncEntityPtr>;

// A new entity of kind N holding a copy of the items; nobody holds it yet (count 0).
template <int N>
SyncEntity* MakeSyncEntity(const std::vector<SyncItem<N>>& items) {
  return new SyncEntityImp<N>(items);
}

// When the entity is a SyncEntityImp<N> (by its class, not its kind field), replaces *items
// by a copy of its list and answers true; otherwise leaves *items alone and answers false.
template <int N>
bool GetSyncEntityData(const SyncEntityPtr& entity, std::vector<SyncItem<N>>* items) {
  const auto* imp = dynamic_cast<const SyncEntityImp<N>*>(entity.get());
  if (!imp || !items) return false;
  *items = imp->GetData();
  return true;
}

// The extractor of kind 3 under its own name.
inline bool MarkUnreadEntityCast(const SyncEntityPtr& entity,
                                 std::vector<orva_data::MarkUnreadItem_s>* items) {
  return GetSyncEntityData<3>(entity, items);
}

}  // namespace ns_orva_syncer
