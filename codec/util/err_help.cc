/*
 * Formats a message into a zeroed record on the stack and passes it to the sink by a direct call,
 * after an optional rate check that may drop it.
 */
#include "codec/util/err_help.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/clock/clock.h"

namespace ns_util {

void hvqCErrHelp::Report(bool rate_limit, const char* format, ...) {
  if (sink_ == nullptr) return;
  const uint64_t now = plat::clock::tick32_ms() * uint64_t{1000};
  if (rate_limit) {
    const uint64_t last = last_limited_us_.load(std::memory_order_relaxed);
    if (last != 0 && static_cast<int32_t>(static_cast<uint32_t>(now - last)) <= kRateLimitUs) {
      return;
    }
    last_limited_us_.store(now, std::memory_order_relaxed);
  }
  hvqEventRecord record;
  std::memset(&record, 0, sizeof(record));
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(record.text, 63, format, args);
  va_end(args);
  // vsnprintf returns the untruncated length, so 63 or more means the text was cut. "abc" goes out
  // with length 4, the terminator included.
  if (n < 0 || n >= 63) {
    std::memset(record.text, 0, sizeof(record.text));
    record.length = 0;
  } else {
    record.length = n + 1;
  }
  sink_->OnEvent(kEventTypeText, &record);
}

}  // namespace ns_util
