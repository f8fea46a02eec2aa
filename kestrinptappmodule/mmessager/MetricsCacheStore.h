// The metrics broker's view of the messenger's data object: the signed-in user's JID, the
// stored list of day entries ("pending" metrics) and the live cache, in the messenger database.
#pragma once

#include "kestrinptappmodule/mmessager/MetricsCacheBroker.h"

namespace ns_orva_messager {

class COrvaMessengerData;
class IOrvaMessagerUtil;

class MessengerDataMetricsStore final : public IMetricsCacheStore {
 public:
  explicit MessengerDataMetricsStore(COrvaMessengerData* data) : data_(data) {}
  Jvt::CStringW GetMyJID() override;
  int32_t LoadMetricsCacheList(Jvt::CStringW& out) override;
  int32_t SaveMetricsCacheList(const Jvt::CStringW& text) override;
  int32_t LoadLiveMetricsCache(Jvt::CStringW& out) override;
  int32_t SaveLiveMetricsCache(const Jvt::CStringW& text) override;

 private:
  COrvaMessengerData* data_;
};

// The broker's web-service interface over the application's messenger utility, which sends the
// request through the web-service module.
class MessengerUtilMetricsSender final : public IMetricsSender {
 public:
  explicit MessengerUtilMetricsSender(IOrvaMessagerUtil* util) : util_(util) {}
  bool SendIMMetrics(KV_webservice::IMetricsData* data, Jvt::CStringW* requestId) override;

 private:
  IOrvaMessagerUtil* util_;
};

}  // namespace ns_orva_messager
