// The room-alert manager as the application object uses it. The update subsystem builds it;
// until then the manager factory gives a recording double.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/jvt/jvt_string.h"

namespace KV_webservice {
class IKVWebServiceAPI;
}  // namespace KV_webservice
class COrvaAccountManager;
struct AlertEventRecord;

class COrvaRoomsEventLogsMgr {
 public:
  virtual ~COrvaRoomsEventLogsMgr() = default;
  virtual void SetWebService(KV_webservice::IKVWebServiceAPI* webService) = 0;
  virtual void SetAccountManager(COrvaAccountManager* accountMgr) = 0;
  // Drops the web-service pointer and the collected log fields (the map of pending entries).
  virtual void Clear() = 0;
  virtual void LogOrvaAlerts(const AlertEventRecord& alert) = 0;
  virtual void BatchLogOrvaAlerts(const std::vector<AlertEventRecord>& alerts) = 0;
  virtual void PeriodicStep(int64_t now) = 0;
  // The service's answer to a batch of alerts sent under the request id (0 delivered).
  virtual void OnReportEventResult(const Jvt::CStringW& requestId, int32_t result) {
    (void)requestId, (void)result;
  }
};
