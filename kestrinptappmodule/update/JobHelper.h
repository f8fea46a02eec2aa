// The small jobs of a job process as the application object uses them. Their subsystem builds
// them; until then the manager factory gives a recording double.
#pragma once

#include <vector>

#include "outside/jvt/jvt_string.h"

namespace KV_webservice {
class IKVWebServiceAPI;
}  // namespace KV_webservice

class COrvaJobHelper {
 public:
  virtual ~COrvaJobHelper() = default;
  virtual void InstallRoomAppShortcut() = 0;
  virtual void StartMonitorAndRecoverRooms() = 0;
  // Starts the memory-log uploads through the web-service module's log-upload interface; the
  // ids of the started uploads.
  virtual std::vector<Jvt::CStringW> UploadMemoryLogs(KV_webservice::IKVWebServiceAPI* webService) = 0;
};
