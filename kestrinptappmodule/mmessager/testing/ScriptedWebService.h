// The web-service stand-in as the application object's module, for one test: the messenger's
// requests reach its script while the object lives.
#pragma once

#include "kestrinptappmodule/PTAppAccessors.h"
#include "outside/jvt/message_loop.h"
#include "outside/websvc/webservice.h"

namespace ns_orva_messager::testing {

class ScriptedWebService {
 public:
  ScriptedWebService() {
    Jvt::OrvaWorkerFactory::SetDefaultMessageLoop(Jvt::MessageLoop::current());
    PTApp_SetServicesTestOverride(true, &ws, nullptr);
  }
  ~ScriptedWebService() { PTApp_SetServicesTestOverride(false, nullptr, nullptr); }
  ScriptedWebService(const ScriptedWebService&) = delete;
  ScriptedWebService& operator=(const ScriptedWebService&) = delete;
  outside::websvc::WebService ws;
};

}  // namespace ns_orva_messager::testing
