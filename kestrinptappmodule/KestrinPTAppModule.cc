// The module's two exports.
#include <new>

#include "kestrinptappmodule/PTAppModuleClient.h"
#include "outside/jvt/jvt_log.h"

// A failed allocation becomes null, so it does not cross the C interface as an exception. The
// caller holds the object until it passes it to TermModule.
extern "C" __attribute__((visibility("default"))) Jvt::IJvtMessageQueueClient* InitModule() {
  JVT_LOG(1) << "[KestrinPTAppModule.InitModule]";
  try {
    return static_cast<Jvt::IJvtMessageQueueClient*>(new CKVPTAppModuleClient());
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

extern "C" __attribute__((visibility("default"))) int TermModule(
    Jvt::IJvtMessageQueueClient* client) {
  JVT_LOG(1) << "[KestrinPTAppModule.TermModule]";
  // Null is refused with -1; otherwise the object is destroyed here.
  if (client == nullptr) return -1;
  delete client;
  return 0;
}
