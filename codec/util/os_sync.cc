/*
 * Forwards to the platform's threads, events and locks and turns their failures into codec
 * results.
 */
#include "codec/util/os_sync.h"

#include <new>

namespace ns_util {

// On success the record owns the thread object until JoinThread deletes it; on failure the record
// is left untouched.
hvq::Result StartThread(void* arg, void (*routine)(void*), hvqThreadRecord* out) {
  if (routine == nullptr || out == nullptr) return kStartThreadFailed;
  auto* t = new (std::nothrow) plat::thread::thread();
  if (t == nullptr) return kStartThreadFailed;
  if (!t->start([routine, arg] { routine(arg); }, "hvq-worker")) {
    delete t;
    return kStartThreadFailed;
  }
  out->handle = t;
  out->id = static_cast<uint32_t>(t->id());
  return 0;
}

hvq::Result StartDetachedThread(void (*routine)(void*), void* arg) {
  if (routine == nullptr) return kStartDetachedFailed;
  plat::thread::thread t;
  if (!t.start([routine, arg] { routine(arg); }, "hvq-probe")) return kStartDetachedFailed;
  // t is destroyed on return, so the running thread is separated from it first.
  t.detach();
  return 0;
}

void JoinThread(hvqThreadRecord* record, hvqLock* lock) {
  if (record->handle != nullptr) {
    Lock(lock);
    Unlock(lock);
    record->handle->join(plat::sync::kInfinite);
    Lock(lock);
    Unlock(lock);
    delete record->handle;
  }
  record->handle = nullptr;
  record->id = 0;
}

hvq::Result CreateAutoEvent(hvqEvent* out) {
  *out = new (std::nothrow) plat::sync::event(false, false);
  return *out ? 0 : kCreateEventFailed;
}

void CloseEventHandle(hvqEvent* event) {
  delete *event;
  *event = nullptr;
}

hvq::Result SignalEvent(hvqEvent* event) {
  if (*event == nullptr) return kSignalEventFailed;
  (*event)->set();
  return 0;
}

// The lock is held again on every return, failures included. Others may enter it before the waiter
// does, so callers must test their condition again. A signal set between Unlock and the wait is
// kept by the event.
hvq::Result WaitEventUnlocked(hvqEvent* event, hvqLock* lock) {
  if (*event == nullptr) return kWaitEventFailed;
  Unlock(lock);
  const uint32_t r = (*event)->wait(plat::sync::kInfinite);
  Lock(lock);
  return r == plat::sync::wait_object_0 ? 0 : kWaitEventFailed;
}

void InitLock(hvqLock* lock) { lock->section.emplace(); }
void DeleteLock(hvqLock* lock) { lock->section.reset(); }

}  // namespace ns_util
