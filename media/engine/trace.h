// The engine's trace: the engine writes no log files itself; it reports through an observer
// that the host program installs, filtered by a category mask and a level mask.
//
// Categories: 1 engine text, 2 processing-library GPU events, 4 in-file codec traces, 8 vision
// engine events, 16 codec-module traces. Levels are single bits: 1, 2, 4, 8.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace Pelam {

class ITraceObserver {
 public:
  virtual void OnTrace(uint32_t category, uint32_t level, const void* data, uint32_t length) = 0;

 protected:
  ~ITraceObserver() = default;
};

class ITraceEventObserver {
 public:
  virtual void OnTraceEvent(uint32_t category, const void* data, uint32_t length) = 0;

 protected:
  ~ITraceEventObserver() = default;
};

constexpr uint32_t kTraceText = 1;
constexpr uint32_t kTraceGpuEvent = 2;
constexpr uint32_t kTraceCodec = 4;
constexpr uint32_t kTraceVisionEvent = 8;
constexpr uint32_t kTraceCodecModule = 16;

constexpr uint32_t kTraceBufferSize = 2048;

// Installs (or with null removes) the observer and sets both masks to all ones. Install it before
// engine threads start and remove it only after they end.
void SetTraceObserver(ITraceObserver* observer);
void SetEventObserver(uint32_t category_mask, ITraceEventObserver* observer);
// Initial masks: every category, levels 2, 4 and 8.
void SetTraceMasks(uint32_t category_mask, uint32_t level_mask);

// Engine text (category 1): formatted into 2048 bytes; the length counts the terminating NUL.
void Trace(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void TraceV(uint32_t level, const char* format, va_list args);
// The same with " this=0x<address>" appended while room is left.
void TraceThis(uint32_t level, const void* object, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// A record of another category, passed through unchanged.
void TraceRecord(uint32_t category, uint32_t level, const void* data, uint32_t length);
void TraceEvent(uint32_t category, const void* data, uint32_t length);

}  // namespace Pelam
