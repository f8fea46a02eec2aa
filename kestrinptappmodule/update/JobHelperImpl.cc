#include "kestrinptappmodule/update/JobHelperImpl.h"

#include "kestrinptappmodule/PTApp/OrvaRoomMonitor.h"
#include "kestrinptappmodule/PTApp/OrvaSystemUtil.h"
#include "outside/jvt/jvt_log.h"

void COrvaJobHelperImpl::InstallRoomAppShortcut() {
  const bool ok = InstallDesktopShortcut();
  JVT_LOG(ok ? 1 : 3) << "[COrvaJobHelper::InstallRoomAppShortcut] installed:" << ok;
}

void COrvaJobHelperImpl::StartMonitorAndRecoverRooms() {
  const bool ok = RunMonitorAndRecover();
  JVT_LOG(1) << "[COrvaJobHelper::StartMonitorAndRecoverRooms] monitor ran:" << ok;
}

std::vector<Jvt::CStringW> COrvaJobHelperImpl::UploadMemoryLogs(
    KV_webservice::IKVWebServiceAPI* webService) {
  JVT_LOG(1) << "[COrvaJobHelper::UploadMemoryLogs] no memory-log upload offered, web service:"
             << (webService != nullptr);
  return {};
}
