// The invitation notification manager as the application object uses it (the accounts and
// notifications subsystem builds it; until then the manager factory gives a double).
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

namespace KV_webservice {
class IKVWebServiceAPI;
}  // namespace KV_webservice
class IOrvaNotificationHelper;
class IOrvaNotificationSink;

namespace ns_orva_messager {

// In the messenger's namespace: the messenger is handed it at start-up.
class COrvaNotificationMgr {
 public:
  virtual ~COrvaNotificationMgr() = default;
  virtual void Init(IOrvaNotificationHelper* helper, IOrvaNotificationSink* sink) = 0;
  virtual void SetWebService(KV_webservice::IKVWebServiceAPI* webService) = 0;
  virtual void SetGatewayHost(const Jvt::CStringW& host) = 0;
  virtual void NotifyNetworkState(uint32_t state) = 0;
  virtual void Stop() = 0;
};

}  // namespace ns_orva_messager

using ns_orva_messager::COrvaNotificationMgr;
