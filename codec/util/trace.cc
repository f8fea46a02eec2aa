/*
 * Holds one sink and one level mask for the whole process and formats messages for that sink in a
 * buffer on the caller's stack. Trace and TraceObj first drop a message that has no sink or no
 * matching level bit, so a disabled trace costs two atomic loads and no formatting. The sink then
 * runs on the calling thread and gets a text that lives only until it returns.
 */
#include "codec/util/trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace ns_util {
namespace {

// Plain process-wide values in spirit (written during set-up); atomics so that a late setter
// racing a decode worker is still defined behaviour.
std::atomic<hvqITraceCallBack*> g_sink{nullptr};
std::atomic<uint32_t> g_mask{0};

}  // namespace

void SetTraceCallBack(hvqITraceCallBack* sink, uint32_t mask) {
  // The mask goes first: a thread that sees the new sink through its acquire load then sees this
  // mask too.
  g_mask.store(mask, std::memory_order_relaxed);
  g_sink.store(sink, std::memory_order_release);
}

hvqITraceCallBack* TraceSink() { return g_sink.load(std::memory_order_acquire); }
uint32_t TraceMask() { return g_mask.load(std::memory_order_relaxed); }

void Trace(int level, const char* format, ...) {
  // Loaded once, so a setter storing null meanwhile cannot turn the call below into a null call.
  hvqITraceCallBack* sink = TraceSink();
  if (sink == nullptr || (static_cast<uint32_t>(level) & TraceMask()) == 0) return;
  char text[kTraceBufferSize];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  int length;
  // vsnprintf returns the length the whole text would need: 5 gives length 6, 3000 gives 2048.
  if (n < 0 || n >= kTraceBufferSize - 1) {
    if (n < 0) text[0] = 0;
    text[kTraceBufferSize - 1] = 0;
    length = kTraceBufferSize;
  } else {
    length = n + 1;
  }
  sink->Trace(level, text, length);
}

void TraceObj(int level, const void* object, const char* format, ...) {
  hvqITraceCallBack* sink = TraceSink();
  if (sink == nullptr || (static_cast<uint32_t>(level) & TraceMask()) == 0) return;
  char text[kTraceBufferSize];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (n < 0) {
    text[0] = 0;
    n = 0;
  }
  // A cut text leaves n at 2047 or more, and text + n could then point past the buffer.
  if (n < kTraceBufferSize - 1) {
    const int m = std::snprintf(text + n, sizeof(text) - static_cast<size_t>(n),
                                " trace=0x%p, this=0x%p", static_cast<const void*>(sink), object);
    if (m < 0) text[n] = 0;
  }
  text[kTraceBufferSize - 1] = 0;
  sink->Trace(level, text, static_cast<int>(std::strlen(text)) + 1);
}

int32_t hvqCNativeTrace::Trace(int level, const char* text, int length) {
  if (text == nullptr || length == 0) return static_cast<int32_t>(0xffdaffc0u);
  const char* tag;
  switch (level) {
    case kTraceDebug: tag = "DEBUG"; break;
    case kTraceWarning: tag = "WARNING"; break;
    case kTraceError: tag = "ERROR"; break;
    case kTraceServer: tag = "SERVER"; break;
    default: tag = "INFO"; break;
  }
  std::printf("[Marvek][%s] %s\n", tag, text);
  return 0;
}

}  // namespace ns_util
