#include "kestrinptappmodule/ipc/ModuleInstance.h"

#include <dlfcn.h>

namespace {
void* g_moduleInstance = nullptr;
}  // namespace

void KVPTRecordModuleInstance() {
  // The base address of the object file this code is in: the module's own instance.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&KVPTRecordModuleInstance), &info) != 0) {
    g_moduleInstance = info.dli_fbase;
  }
}

void* KVPTModuleInstance() {
  if (g_moduleInstance == nullptr) KVPTRecordModuleInstance();
  return g_moduleInstance;
}
