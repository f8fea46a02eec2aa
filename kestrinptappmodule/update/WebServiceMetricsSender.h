// The send-IM-metrics request of the messenger's web-service interface over the web-service
// module: the broker hands it a data object, the module's request takes it, and the service's
// answer comes back through the web-service result sink (SinkSendIMMetrics) to
// `MetricsCacheBroker::WSResponse_SendIMMetrics`. The messenger binds one to the broker when it
// signs in.
#pragma once

#include "kestrinptappmodule/mmessager/MetricsCacheBroker.h"
#include "outside/websvc/kv_webservice.h"

class CWebServiceMetricsSender final : public ns_orva_messager::IMetricsSender {
 public:
  explicit CWebServiceMetricsSender(KV_webservice::IKVWebServiceAPI* webService)
      : webService_(webService) {}

  bool SendIMMetrics(KV_webservice::IMetricsData* data, Jvt::CStringW* requestId) override {
    KV_webservice::IKVWebServiceMain* main =
        webService_ != nullptr ? webService_->GetMain() : nullptr;
    if (main == nullptr || data == nullptr || requestId == nullptr) return false;
    return main->SendIMMetrics(data, requestId) != 0 && !requestId->IsEmpty();
  }

 private:
  KV_webservice::IKVWebServiceAPI* webService_;
};
