// The IM metrics cache the application object, the conference-instance manager and the
// messenger share (made after sign-in, freed by the application object). The accounts
// subsystem builds it.
#pragma once

#include <cstdint>

namespace ns_orva_messager {

class MetricsCacheBroker {
 public:
  virtual ~MetricsCacheBroker() = default;
  virtual void AddFirstCount(int64_t count) = 0;
  virtual void AddSecondCount(int64_t count) = 0;
};

}  // namespace ns_orva_messager
