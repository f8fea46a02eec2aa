// The small jobs of a job process: the desktop shortcut, the room-application monitor and the
// memory-log upload.
#pragma once

#include <vector>

#include "kestrinptappmodule/update/JobHelper.h"

class COrvaJobHelperImpl final : public COrvaJobHelper {
 public:
  // Writes the room application's desktop shortcut.
  void InstallRoomAppShortcut() override;
  // Runs the room-application monitor until it ends.
  void StartMonitorAndRecoverRooms() override;
  // The web-service module of this system offers no memory-log upload: no upload is started.
  std::vector<Jvt::CStringW> UploadMemoryLogs(KV_webservice::IKVWebServiceAPI* webService) override;
};
