// The room-alert manager as the application object uses it. The update subsystem builds it;
// until then the manager factory gives a recording double.
#pragma once

#include <cstdint>
#include <vector>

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
};
