// The room-alert manager: removes repeated alerts, limits how often one alert goes out, gathers
// alerts into batches sent at most once a minute through the web-service module, and puts the
// alerts of a failed report back for the next batch. Runs on the host's UI thread: the
// application object's idle operation steps it, the web-service sink brings report results.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"

namespace KV_webservice {
class IKVWebServiceAPI;
}  // namespace KV_webservice
class COrvaAccountManager;
class ITQNPTUserProfile;
struct AlertEventRecord;

// One alert (the application object's batch element carries the same fields in this order).
struct RoomAlert {
  int32_t name = 1;
  int32_t valueType = 1;  // 1 integer value, 2 text value
  int32_t intValue = -1;
  Jvt::CStringW stringValue;
  int32_t appType = -1;
  Jvt::CStringW deviceId;
};

struct RoomAlertKeyState {
  RoomAlert current;
  int32_t pending = 0;
  Jvt::Time lastSentTime;  // zero: never sent
  int32_t lastIntValue = -1;
  Jvt::CStringW lastStringValue;
  int32_t lastAppType = -1;
  Jvt::CStringW lastDeviceId;
};

class COrvaRoomsEventLogsMgr {
 public:
  static constexpr int kAlertNames = 37;  // names 0 to 36

  COrvaRoomsEventLogsMgr() = default;
  virtual ~COrvaRoomsEventLogsMgr() = default;
  COrvaRoomsEventLogsMgr(const COrvaRoomsEventLogsMgr&) = delete;
  COrvaRoomsEventLogsMgr& operator=(const COrvaRoomsEventLogsMgr&) = delete;

  virtual void SetWebService(KV_webservice::IKVWebServiceAPI* webService);
  virtual void SetAccountManager(COrvaAccountManager* accountMgr);
  // Drops the web-service pointer and the alerts collected for the next batch.
  virtual void Clear();
  virtual void LogOrvaAlerts(const AlertEventRecord& alert);
  virtual void BatchLogOrvaAlerts(const std::vector<AlertEventRecord>& alerts);
  // The application object's idle step (now as Jvt::Time's internal value).
  virtual void PeriodicStep(int64_t now);

  void LogOrvaAlerts(const RoomAlert& alert);
  void BatchLogOrvaAlerts(const std::vector<RoomAlert>& alerts);
  void OnIdle(Jvt::Time now);
  // The web-service sink's OrvaPresence_OnReportEvent hands the report's result here.
  virtual void OnReportEventResult(const Jvt::CStringW& requestId, int32_t result);
  // The account texts come from this profile (the account manager's; tests give their own).
  void SetUserProfile(ITQNPTUserProfile* profile) { accountManager = profile; }

  static RoomAlert FromRecord(const AlertEventRecord& record);

  struct Numbered {
    RoomAlert alert;
    uint32_t sequence = 0;
  };

  KV_webservice::IKVWebServiceAPI* webService = nullptr;
  ITQNPTUserProfile* accountManager = nullptr;
  std::map<int32_t, Numbered> batch;
  std::map<Jvt::CStringW, std::vector<Numbered>> sentBatches;
  Jvt::Time lastBatchTime;
  int32_t batchIntervalSeconds = 60;
  std::array<uint32_t, kAlertNames> sequence{};
  std::map<std::string, RoomAlertKeyState> keyStates;

 private:
  void AddToBatch(const RoomAlert& alert);
  void DoSendAlerts(Jvt::Time now);
  bool Ready() const { return webService != nullptr && accountManager != nullptr; }
  static bool ValidName(int32_t name, const char* where);
};
