/*
 * Forwards the broker's storage and send calls to the messenger's data object and utility and
 * keeps no state beyond those two pointers; without a data object the user reads as empty and each
 * load or save answers 0, the broker's value for failure.
 */
#include "kestrinptappmodule/mmessager/MetricsCacheStore.h"

#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"

namespace ns_orva_messager {

Jvt::CStringW MessengerDataMetricsStore::GetMyJID() {
  return data_ != nullptr ? data_->GetMyJID() : Jvt::CStringW();
}
int32_t MessengerDataMetricsStore::LoadMetricsCacheList(Jvt::CStringW& out) {
  return data_ != nullptr ? data_->LoadMyPendingMetrics(out) : 0;
}
int32_t MessengerDataMetricsStore::SaveMetricsCacheList(const Jvt::CStringW& text) {
  return data_ != nullptr ? data_->SaveMyPendingMetrics(text) : 0;
}
int32_t MessengerDataMetricsStore::LoadLiveMetricsCache(Jvt::CStringW& out) {
  return data_ != nullptr ? data_->LoadMyMetricsCache(out) : 0;
}
int32_t MessengerDataMetricsStore::SaveLiveMetricsCache(const Jvt::CStringW& text) {
  return data_ != nullptr ? data_->SaveMyMetricsCache(text) : 0;
}

bool MessengerUtilMetricsSender::SendIMMetrics(KV_webservice::IMetricsData* data, Jvt::CStringW* requestId) {
  if (util_ == nullptr || data == nullptr || requestId == nullptr) return false;
  // A request counts as created only with a non-empty id, since the broker matches the later
  // answer by it.
  return util_->MM_SendIMMetrics(data, requestId) && !requestId->IsEmpty();
}

}  // namespace ns_orva_messager
