// The IM metrics cache the application object, the conference-instance manager and the
// messenger share (made after sign-in, freed by the application object). The accounts
// subsystem builds it.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

namespace ns_orva_messager {

class MetricsCacheBroker {
 public:
  virtual ~MetricsCacheBroker() = default;
  virtual void AddFirstCount(int64_t count) = 0;
  virtual void AddSecondCount(int64_t count) = 0;
  // The service's answer to the metrics the broker sent under the request id (0 stored).
  virtual void WSResponse_SendIMMetrics(const Jvt::CStringW& requestId, int32_t result) {
    (void)requestId, (void)result;
  }
};

// The cache counts in pairs of 32-bit halves packed into one 64-bit word (low half first).
inline void AddCountPairs(MetricsCacheBroker* cache, int32_t firstLow, int32_t firstHigh,
                          int32_t secondLow, int32_t secondHigh) {
  auto pack = [](int32_t low, int32_t high) {
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(low)) |
                                static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32);
  };
  cache->AddFirstCount(pack(firstLow, firstHigh));
  cache->AddSecondCount(pack(secondLow, secondHigh));
}

}  // namespace ns_orva_messager
