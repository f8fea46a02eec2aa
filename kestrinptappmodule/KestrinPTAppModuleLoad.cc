// What the module does as it loads: the two window-message ids are registered.
#include "kestrinptappmodule/PTApp/KVPTAppConstants.h"

namespace {

struct RegisterAtLoad {
  RegisterAtLoad() { KVPTRegisterWindowMessages(); }
} g_register_at_load;

}  // namespace
