/*
 * Passes engine text, records and events to the observers the host has installed. The observer
 * pointers and masks are process-wide atomics, read afresh on each call without a lock. Text is
 * first checked against the filters, then formatted into a stack buffer and handed over
 * synchronously; records and events skip the formatting and go on with the caller's pointer and
 * length. An observer must therefore copy whatever it wants to keep.
 */
#include "media/engine/trace.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace Pelam {
namespace {

std::atomic<ITraceObserver*> g_observer{nullptr};
std::atomic<uint32_t> g_category_mask{0xFFFFFFFFu};
std::atomic<uint32_t> g_level_mask{14u};
std::atomic<ITraceEventObserver*> g_event_observer{nullptr};
std::atomic<uint32_t> g_event_mask{0xFFFFFFFFu};

// Returns the observer if engine text of this level is wanted, else null, so callers can skip the
// formatting.
ITraceObserver* text_observer(uint32_t level) {
  ITraceObserver* o = g_observer.load(std::memory_order_acquire);
  if (o == nullptr) return nullptr;
  if ((g_category_mask.load(std::memory_order_relaxed) & kTraceText) == 0) return nullptr;
  if ((g_level_mask.load(std::memory_order_relaxed) & level) == 0) return nullptr;
  return o;
}

// Formats into buf (kTraceBufferSize bytes); returns the text length (at most size - 1).
size_t format_into(char* buf, const char* format, va_list args) {
  int n = std::vsnprintf(buf, kTraceBufferSize, format ? format : "", args);
  if (n < 0) {
    buf[kTraceBufferSize - 1] = '\0';
    return std::strlen(buf);
  }
  // vsnprintf returns the length the full text would have had: 3000 characters report 3000, but
  // 2047 are in the buffer.
  return static_cast<size_t>(n) >= kTraceBufferSize ? kTraceBufferSize - 1 : static_cast<size_t>(n);
}

}  // namespace

void SetTraceObserver(ITraceObserver* observer) {
  // Both masks are stored before the release store of the pointer, so a thread that loads the new
  // observer also sees them open. Narrower masks must be set after this call, or they are
  // overwritten.
  g_category_mask.store(0xFFFFFFFFu, std::memory_order_relaxed);
  g_level_mask.store(0xFFFFFFFFu, std::memory_order_relaxed);
  g_observer.store(observer, std::memory_order_release);
}

void SetEventObserver(uint32_t category_mask, ITraceEventObserver* observer) {
  g_event_mask.store(category_mask, std::memory_order_relaxed);
  g_event_observer.store(observer, std::memory_order_release);
}

void SetTraceMasks(uint32_t category_mask, uint32_t level_mask) {
  g_category_mask.store(category_mask, std::memory_order_relaxed);
  g_level_mask.store(level_mask, std::memory_order_relaxed);
}

void TraceV(uint32_t level, const char* format, va_list args) {
  ITraceObserver* o = text_observer(level);
  if (o == nullptr) return;
  char buf[kTraceBufferSize];
  size_t len = format_into(buf, format, args);
  o->OnTrace(kTraceText, level, buf, static_cast<uint32_t>(len + 1));
}

void Trace(uint32_t level, const char* format, ...) {
  // Leaves early before touching the arguments; TraceV repeats the check because it can also be
  // called directly.
  if (text_observer(level) == nullptr) return;
  va_list args;
  va_start(args, format);
  TraceV(level, format, args);
  va_end(args);
}

void TraceThis(uint32_t level, const void* object, const char* format, ...) {
  ITraceObserver* o = text_observer(level);
  if (o == nullptr) return;
  char buf[kTraceBufferSize];
  va_list args;
  va_start(args, format);
  size_t len = format_into(buf, format, args);
  va_end(args);
  if (kTraceBufferSize - 1 - len >= 1) {
    int n = std::snprintf(buf + len, kTraceBufferSize - len, " this=0x%016" PRIXPTR,
                          reinterpret_cast<uintptr_t>(object));
    // The address may be cut, so the length is measured again: after 2040 characters just "
    // this=0" fits.
    if (n > 0) len = std::strlen(buf);
  }
  o->OnTrace(kTraceText, level, buf, static_cast<uint32_t>(len + 1));
}

void TraceRecord(uint32_t category, uint32_t level, const void* data, uint32_t length) {
  ITraceObserver* o = g_observer.load(std::memory_order_acquire);
  if (o == nullptr) return;
  // One shared bit is enough here, while TraceEvent wants every bit of the category in its mask:
  // with mask 2, an event of category 10 is dropped.
  if ((g_category_mask.load(std::memory_order_relaxed) & category) == 0) return;
  if ((g_level_mask.load(std::memory_order_relaxed) & level) == 0) return;
  o->OnTrace(category, level, data, length);
}

void TraceEvent(uint32_t category, const void* data, uint32_t length) {
  ITraceEventObserver* o = g_event_observer.load(std::memory_order_acquire);
  if (o == nullptr) return;
  if ((g_event_mask.load(std::memory_order_relaxed) & category) != category) return;
  o->OnTraceEvent(category, data, length);
}

}  // namespace Pelam
