// What the module does as it loads: the two window-message ids are registered and the module's
// instance is recorded.
#include "kestrinptappmodule/PTApp/KVPTAppConstants.h"
#include "kestrinptappmodule/ipc/QPPTAppIPCWin.h"

namespace {

struct RegisterAtLoad {
  RegisterAtLoad() {
    KVPTRecordModuleInstance();
    KVPTRegisterWindowMessages();
  }
} g_register_at_load;

}  // namespace
