// ns_util trace: the process-wide trace sink of the codec and its default printing sink.
#pragma once

#include <cstdint>

#include "codec/api/hvq_codec.h"

namespace ns_util {

enum TraceLevel : int {
  kTraceDebug = 1,
  kTraceInfo = 2,
  kTraceWarning = 4,
  kTraceError = 8,
  kTraceServer = 16,
};

// Stores sink and mask process-wide (hosts set them during set-up); null switches tracing off.
void SetTraceCallBack(hvqITraceCallBack* sink, uint32_t mask);
hvqITraceCallBack* TraceSink();
uint32_t TraceMask();

constexpr int kTraceBufferSize = 2048;

// Formats at most 2047 characters; a longer text is cut there and passed with length 2048,
// otherwise the length counts the terminator. Nothing without a sink or when level & mask is 0.
void Trace(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// As Trace, and appends " trace=0x%p, this=0x%p" (sink, object) when there is room.
void TraceObj(int level, const void* object, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The default sink: prints "[Marvek][LEVEL] text" to standard output.
class hvqCNativeTrace : public hvqITraceCallBack {
 public:
  int32_t Trace(int level, const char* text, int length) override;
};

}  // namespace ns_util
