// The codec's thin wrappers over threads, events and locks (on plat::thread and plat::sync),
// through which the worker pool and the hardware-decoder probe start and synchronise threads.
// Every operation that can fail returns 0 or a codec result with the failed-system-call kind.
#pragma once

#include <cstdint>
#include <optional>

#include "codec/api/result.h"
#include "platform/sync/sync.h"
#include "platform/thread/thread.h"

namespace ns_util {

// A thread started by StartThread: its handle, then its identifier.
struct hvqThreadRecord {
  plat::thread::thread* handle = nullptr;
  uint32_t id = 0;
};

// An auto-reset event made by CreateAutoEvent (null when none).
using hvqEvent = plat::sync::event*;

// A critical section made by InitLock and freed by DeleteLock.
struct hvqLock {
  std::optional<plat::sync::critical_section> section;
};

constexpr hvq::Result kStartThreadFailed = 0xFFCFFEFFu;
constexpr hvq::Result kStartDetachedFailed = 0xFFC4FEFFu;
constexpr hvq::Result kCreateEventFailed = 0xFF84FEFFu;
constexpr hvq::Result kSignalEventFailed = 0xFF72FEFFu;
constexpr hvq::Result kWaitEventFailed = 0xFF65FEFFu;

// Starts routine(arg) on a new thread and fills the record.
hvq::Result StartThread(void* arg, void (*routine)(void*), hvqThreadRecord* out);
// Starts routine(arg) on a thread nobody joins (the hardware-decoder probe).
hvq::Result StartDetachedThread(void (*routine)(void*), void* arg);
// With a handle: enters and leaves the lock, waits for the thread without time-out, enters and
// leaves the lock again and closes the handle; then clears handle and identifier.
void JoinThread(hvqThreadRecord* record, hvqLock* lock);

hvq::Result CreateAutoEvent(hvqEvent* out);
// Closes a non-null event and clears the variable.
void CloseEventHandle(hvqEvent* event);
hvq::Result SignalEvent(hvqEvent* event);
// Leaves the lock (held by the caller), waits without time-out, enters it again.
hvq::Result WaitEventUnlocked(hvqEvent* event, hvqLock* lock);

void InitLock(hvqLock* lock);
void DeleteLock(hvqLock* lock);
inline void Lock(hvqLock* lock) { lock->section->enter(); }
inline void Unlock(hvqLock* lock) { lock->section->leave(); }

}  // namespace ns_util
