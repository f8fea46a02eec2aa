// The sending half of the IM metrics broker: whether a request is out, how many attempts failed
// and when the last one ended, and the list of day entries built for the next send.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

class MetricsCache;
class MetricsCacheList;
namespace KV_webservice {
class IKVWebServiceMain;
class IMetricsData;
}  // namespace KV_webservice

namespace ns_orva_messager {

class MetricsDataState {
 public:
  // After a failed or rejected request the next attempt waits this long.
  static constexpr int64_t kRetryMinutes = 1440;

  MetricsDataState(Jvt::CStringW* listText, MetricsCache* liveCache);
  ~MetricsDataState();
  MetricsDataState(const MetricsDataState&) = delete;
  MetricsDataState& operator=(const MetricsDataState&) = delete;

  // Non-zero when there is something to send; *data then receives the filled data object (or
  // null when it could not be filled). 0 while a failure is younger than 1440 minutes, without
  // the web service, or while the stored list and the live cache cover a day or less.
  int NeedSendData(KV_webservice::IMetricsData** data);
  // Deletes the list built for sending (its entries; the live cache stays).
  void DropList();

  Jvt::CStringW* listText;
  MetricsCache* liveCache;
  bool inFlight = false;
  int32_t failureCount = 0;
  int64_t lastAttempt = 0;  // seconds since 1970 of the last finished attempt; 0 when none
  // Fetched from the application object when first needed; tests set it.
  KV_webservice::IKVWebServiceMain* webService = nullptr;
  MetricsCacheList* list = nullptr;
};

}  // namespace ns_orva_messager
