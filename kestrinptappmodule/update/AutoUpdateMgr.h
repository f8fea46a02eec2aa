// The update manager (`m_autoUpdateMgr`) as the application object uses it. The update
// subsystem builds it; until then the manager factory gives a recording double.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"
#include "outside/jvt/message_loop.h"

namespace KV_webservice {
class IKVWebServiceAPI;
}  // namespace KV_webservice
class IQPAutoUpdageCallback;

class CTQNAutoUpdataMgr : public Jvt::IKVIdleHandler {
 public:
  virtual ~CTQNAutoUpdataMgr() = default;
  virtual void NotifyAfterInit(void* autoUpgradeApi, KV_webservice::IKVWebServiceAPI* webService,
                               IQPAutoUpdageCallback* callback) = 0;
  virtual void Stop() = 0;
  // The texts: 0 client version, 1 new version, 2 further version, 3 description, 4 package
  // check sum, 5 package URL, 6 package name.
  virtual Jvt::CStringW GetText(int32_t which) = 0;
  virtual void SetText(int32_t which, const Jvt::CStringW& text) = 0;
  // 1 downloading, 2 ready, 4 the last check failed.
  virtual int32_t GetCheckState() = 0;
  virtual int64_t GetLastCheckTime() = 0;
  virtual int32_t GetCheckIntervalInMinutes() = 0;
  virtual void SetLastCheckTime(int64_t time) = 0;
  virtual void SetCheckIntervalInMinutes(int32_t minutes) = 0;
  virtual int32_t IsForcedMode() = 0;
  virtual void SetPausedForMeeting(int32_t paused) = 0;
  virtual void SetInstallAfterMeeting(int32_t install) = 0;
  virtual void SetMeetingEndTime(int64_t time) = 0;
  virtual void PauseUpgrade(int32_t pause) = 0;
  // The marks a meeting reads: a download paused for it, an install waiting for its end, and
  // whether the upgrade module is loaded.
  virtual int32_t IsPausedForMeeting() = 0;
  virtual int32_t IsInstallAfterMeeting() = 0;
  virtual int32_t HasUpgradeModule() = 0;
  // 1 when a check was started.
  virtual int32_t CheckForUpdate(int32_t force, int32_t value) = 0;
  virtual void CheckUpdateNow() = 0;  // the forced check
  virtual void NotifyNeedUpdate(int32_t flag) = 0;
  // The manager's int flag the user interface reads (its meaning is the manager's).
  virtual int32_t GetUpdateValue() { return 0; }
};
