#include "kestrinptappmodule/update/RoomsEventLogsMgr.h"

#include <cstdio>

#include "kestrinptappmodule/PTApp/KVPTAppRecords.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "outside/jvt/jvt_log.h"
#include "outside/websvc/kv_webservice.h"

namespace {

// Alerts that go out again even when nothing changed.
bool AlwaysResent(int32_t name) {
  switch (name) {
    case 9: case 10: case 11: case 12: case 13: case 30: case 31: case 35:
      return true;
    default:
      return false;
  }
}

std::string KeyOf(const RoomAlert& a) {
  char key[32];
  std::snprintf(key, sizeof key, "%d;%d", a.name, a.appType);
  return key;
}

int64_t WholeSeconds(Jvt::Time later, Jvt::Time earlier) { return (later - earlier).InSeconds(); }

void RecordSent(RoomAlertKeyState& s, const RoomAlert& a, Jvt::Time now) {
  s.lastIntValue = a.intValue;
  s.lastStringValue = a.stringValue;
  s.lastAppType = a.appType;
  s.lastDeviceId = a.deviceId;
  s.lastSentTime = now;
}

}  // namespace

RoomAlert COrvaRoomsEventLogsMgr::FromRecord(const AlertEventRecord& r) {
  RoomAlert a;
  a.name = r.value1;
  a.valueType = r.value2;
  a.intValue = r.value3;
  a.stringValue = r.text1;
  a.appType = r.value4;
  a.deviceId = r.text2;
  return a;
}

bool COrvaRoomsEventLogsMgr::ValidName(int32_t name, const char* where) {
  if (name >= 0 && name < kAlertNames) return true;
  // The sequence counters cover names 0 to 36 only.
  JVT_LOG(2) << "[COrvaRoomsEventLogsMgr::" << where << "] alert name out of range, dropped: " << name;
  return false;
}

void COrvaRoomsEventLogsMgr::SetWebService(KV_webservice::IKVWebServiceAPI* service) { webService = service; }

void COrvaRoomsEventLogsMgr::SetAccountManager(COrvaAccountManager* mgr) { accountManager = mgr; }

void COrvaRoomsEventLogsMgr::Clear() {
  webService = nullptr;
  batch.clear();
}

void COrvaRoomsEventLogsMgr::LogOrvaAlerts(const AlertEventRecord& alert) { LogOrvaAlerts(FromRecord(alert)); }

void COrvaRoomsEventLogsMgr::BatchLogOrvaAlerts(const std::vector<AlertEventRecord>& alerts) {
  std::vector<RoomAlert> converted;
  converted.reserve(alerts.size());
  for (const AlertEventRecord& r : alerts) converted.push_back(FromRecord(r));
  BatchLogOrvaAlerts(converted);
}

void COrvaRoomsEventLogsMgr::PeriodicStep(int64_t now) { OnIdle(Jvt::Time::FromInternalValue(now)); }

void COrvaRoomsEventLogsMgr::AddToBatch(const RoomAlert& alert) {
  Numbered n;
  n.alert = alert;
  n.sequence = sequence[static_cast<size_t>(alert.name)]++;
  batch[alert.name] = std::move(n);
}

void COrvaRoomsEventLogsMgr::LogOrvaAlerts(const RoomAlert& alert) {
  if (!Ready() || alert.name == 1) return;
  if (!ValidName(alert.name, "LogOrvaAlerts")) return;
  const Jvt::Time now = Jvt::Time::Now();
  RoomAlertKeyState& s = keyStates[KeyOf(alert)];
  const bool everSent = !s.lastSentTime.is_null();
  if (alert.valueType == 1 && everSent && !AlwaysResent(alert.name) && alert.intValue == s.lastIntValue &&
      alert.intValue == s.current.intValue && alert.appType == s.lastAppType && alert.appType == s.current.appType &&
      alert.deviceId == s.lastDeviceId && alert.deviceId == s.current.deviceId) {
    JVT_LOG(1) << "COrvaRoomsEventLogsMgr::LogOrvaAlerts,  already sent, dropping. name:" << alert.name
               << ", value:" << alert.intValue << ", appType:" << alert.appType << ", deviceId:" << alert.deviceId;
    return;
  }
  if (!everSent || WholeSeconds(now, s.lastSentTime) >= 60 || alert.name == 35) {
    s.current = alert;
    s.pending = 0;
    RecordSent(s, alert, now);
    AddToBatch(alert);
    DoSendAlerts(now);
    return;
  }
  s.current = alert;
  s.pending = 1;
  if (alert.valueType == 1 && !AlwaysResent(alert.name) && alert.intValue == s.lastIntValue &&
      alert.appType == s.lastAppType && alert.deviceId == s.lastDeviceId) {
    s.pending = 0;
  }
}

void COrvaRoomsEventLogsMgr::BatchLogOrvaAlerts(const std::vector<RoomAlert>& alerts) {
  for (const RoomAlert& a : alerts) {
    if (!ValidName(a.name, "BatchLogOrvaAlerts")) continue;
    AddToBatch(a);
    JVT_LOG(1) << "COrvaRoomsEventLogsMgr::BatchLogOrvaAlerts name: " << a.name << ", value type: " << a.valueType
               << ", int value: " << a.intValue << ", string value: " << a.stringValue;
  }
  DoSendAlerts(Jvt::Time::Now());
}

void COrvaRoomsEventLogsMgr::OnIdle(Jvt::Time now) {
  if (!Ready()) return;
  for (auto& [key, s] : keyStates) {
    if (s.pending != 0 && WholeSeconds(now, s.lastSentTime) > 60) {
      s.pending = 0;
      RecordSent(s, s.current, now);
      AddToBatch(s.current);
    }
  }
  if (batch.empty()) return;
  if (!lastBatchTime.is_null()) {
    if (lastBatchTime > now) {
      // The clock went back: the next batch may go a minute from now.
      lastBatchTime = now - Jvt::TimeDelta::FromSeconds(60);
      return;
    }
    if (WholeSeconds(now, lastBatchTime) < batchIntervalSeconds) return;
  }
  DoSendAlerts(now);
}

void COrvaRoomsEventLogsMgr::DoSendAlerts(Jvt::Time now) {
  if (!Ready()) return;
  KV_webservice::EventReport report;
  report.kind = 3;
  report.userId = accountManager->GetUserID();
  report.accountId = accountManager->GetAccountId();
  report.roomName = accountManager->GetRoomName();
  std::vector<Numbered> carried;
  for (const auto& [name, n] : batch) {
    const RoomAlert& a = n.alert;
    KV_webservice::EventReportAlert r;
    r.name = a.name;
    r.valueType = a.valueType;
    r.intValue = a.intValue;
    r.stringValue = a.stringValue;
    r.appType = a.appType;
    r.deviceId = a.deviceId;
    report.alerts.push_back(r);
    carried.push_back(n);
    JVT_LOG(1) << "COrvaRoomsEventLogsMgr::DoSendAlerts,  name:" << a.name << ", value type:" << a.valueType
               << ", value:" << a.intValue << ", appType:" << a.appType << ", deviceId:" << a.deviceId
               << ", stringValue:" << a.stringValue;
  }
  KV_webservice::IKVWebServicePresence* presence = webService->GetPresence();
  Jvt::CStringW requestId;
  const int sent = presence != nullptr ? presence->ReportEvent(report, &requestId) : 0;
  lastBatchTime = now;
  if (sent == 0) return;  // the alerts stay for the next minute
  batch.clear();
  sentBatches[requestId] = std::move(carried);
}

void COrvaRoomsEventLogsMgr::OnReportEventResult(const Jvt::CStringW& requestId, int32_t result) {
  auto it = sentBatches.find(requestId);
  if (it == sentBatches.end()) return;
  if (result != 0) {
    for (const Numbered& old : it->second) {
      const int32_t name = old.alert.name;
      auto held = batch.find(name);
      if (held == batch.end()) {
        // Only while no newer alert of that name was taken since.
        if (sequence[static_cast<size_t>(name)] == old.sequence + 1) batch[name] = old;
      } else if (held->second.sequence < old.sequence) {
        held->second = old;
      }
    }
  }
  sentBatches.erase(it);
}
