// The update manager, the plug-in download helpers, the room-alert manager, the forced-update
// helper and the job helpers as the application object uses them (the update subsystem builds
// them; until then the manager factory gives doubles).
#pragma once

#include <vector>

#include "outside/jvt/jvt_string.h"
#include "outside/jvt/message_loop.h"

namespace KV_webservice {
class IKVWebServiceAPI;
}  // namespace KV_webservice
namespace Jvt {
class CommandLine;
}  // namespace Jvt
class IQPAutoUpdageCallback;
class IOrvaForceUpdateHandler;

class CTQNAutoUpdataMgr : public Jvt::IKVIdleHandler {
 public:
  virtual ~CTQNAutoUpdataMgr() = default;
  virtual void NotifyAfterInit(void* autoUpgradeApi, KV_webservice::IKVWebServiceAPI* webService,
                               IQPAutoUpdageCallback* callback) = 0;
  virtual void Stop() = 0;
};

class COutlookPluginDownloadHelper {
 public:
  virtual ~COutlookPluginDownloadHelper() = default;
  virtual void SetWebService(KV_webservice::IKVWebServiceAPI* webService) = 0;
};

class CLyncPluginDownloadHelper : public Jvt::IKVIdleHandler {
 public:
  virtual ~CLyncPluginDownloadHelper() = default;
  virtual void SetWebService(KV_webservice::IKVWebServiceAPI* webService) = 0;
};

class COrvaRoomsEventLogsMgr {
 public:
  virtual ~COrvaRoomsEventLogsMgr() = default;
  virtual void SetWebService(KV_webservice::IKVWebServiceAPI* webService) = 0;
  // Drops the web-service pointer and the collected log fields.
  virtual void Clear() = 0;
};

class COrvaForceUpdateHelper {
 public:
  virtual ~COrvaForceUpdateHelper() = default;
  // Whether the version text is newer than the running client.
  virtual bool IsNewerVersion(const Jvt::CStringW& version) = 0;
  virtual void ClearAllActions() = 0;
  // Takes a command line as a pending action (it runs after the update); true when taken.
  virtual bool AddCommandLineAction(const Jvt::CStringW& commandLine) = 0;
  // Takes the stored action of that number out of the client action data and replays it
  // through the handler; true when one was found.
  virtual bool ReplayStoredAction(int actionId, IOrvaForceUpdateHandler* handler) = 0;
};

// The small jobs of a job process.
class COrvaJobHelper {
 public:
  virtual ~COrvaJobHelper() = default;
  virtual void InstallRoomAppShortcut() = 0;
  virtual void StartMonitorAndRecoverRooms() = 0;
  // Starts the memory-log uploads through the web-service module's log-upload interface; the
  // ids of the started uploads.
  virtual std::vector<Jvt::CStringW> UploadMemoryLogs(KV_webservice::IKVWebServiceAPI* webService) = 0;
};
