// The desktop plug-ins' download helpers as the application object uses them. The update
// subsystem builds them; until then the manager factory gives recording doubles.
#pragma once

#include <cstdint>

#include "outside/jvt/message_loop.h"

namespace KV_webservice {
class IKVWebServiceAPI;
}  // namespace KV_webservice

class COutlookPluginDownloadHelper {
 public:
  virtual ~COutlookPluginDownloadHelper() = default;
  virtual void SetWebService(KV_webservice::IKVWebServiceAPI* webService) = 0;
  // 1 when it never checked or 43200 s passed since (the check time becomes now), combined
  // with whether a check is possible.
  virtual int32_t CheckTimer(int64_t now) = 0;
  // Stores the installed plug-in's version and asks for the plug-in's version file.
  virtual void CheckVersion() = 0;
};

class CLyncPluginDownloadHelper : public Jvt::IKVIdleHandler {
 public:
  virtual ~CLyncPluginDownloadHelper() = default;
  virtual void SetWebService(KV_webservice::IKVWebServiceAPI* webService) = 0;
};
