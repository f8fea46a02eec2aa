// ns_util::hvqCErrHelp - the event reporter through which every diagnostic text of a decoder or
// encoder leaves the codec, into the caller's hvqIEventCallBack.
#pragma once

#include <atomic>
#include <cstdint>

#include "codec/api/hvq_codec.h"

namespace ns_util {

class hvqCErrHelp {
 public:
  explicit hvqCErrHelp(hvqIEventCallBack* sink = nullptr) : sink_(sink) {}
  virtual ~hvqCErrHelp() = default;

  void SetSink(hvqIEventCallBack* sink) { sink_ = sink; }
  hvqIEventCallBack* Sink() const { return sink_; }

  // Formats one text (at most 62 characters; a longer one arrives empty with length 0) and
  // hands it to the sink as event type 1. With rate_limit set, a report within 5 s of the last
  // rate-limited report is dropped; reports without the flag neither look at nor move that
  // time. Without a sink nothing happens. Never fails back to the caller.
  void Report(bool rate_limit, const char* format, ...) __attribute__((format(printf, 3, 4)));

  static constexpr int64_t kRateLimitUs = 5000000;

 private:
  hvqIEventCallBack* sink_;  // not owned
  // Microseconds of the last rate-limited report (0 = none). Written by the decode workers
  // as well as the calling thread: a lost update only lets one extra report through.
  std::atomic<uint64_t> last_limited_us_{0};
};

}  // namespace ns_util
