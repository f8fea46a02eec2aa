/*
 * Loads the browser engine through one shared instance and looks up its entry points by exported
 * name. Init has to succeed before the function pointers are used, as they are null until then.
 * Its result covers only the load, not the lookups, so test a pointer before calling it.
 */
#include "kestrinptappmodule/browser/PrsBrowserContainerLoader.h"

#include "outside/jvt/jvt_log.h"
#include "platform/module/module.h"

CPrsBrowserContainerLoader& CPrsBrowserContainerLoader::Instance() {
  static CPrsBrowserContainerLoader loader;
  return loader;
}

int32_t CPrsBrowserContainerLoader::Init() {
  if (m_loaded) return 1;
  plat::module::module_handle m = plat::module::load(kBrowserEngineDll);
  if (m == nullptr) {
    JVT_LOG(3) << "[CPrsBrowserContainerLoader::Init] Error, failed to load dll:"
               << kBrowserEngineDll;
    // m_loaded is still false here, so a later Init tries the load again.
    return 0;
  }
  m_loaded = true;
  m_module = m;
  m_initEnv = reinterpret_cast<PrsInitContainerEnvFn>(plat::module::symbol(m, "PrsInitContainerEnv"));
  m_uninitEnv =
      reinterpret_cast<PrsUninitContainerEnvFn>(plat::module::symbol(m, "PrsUninitContainerEnv"));
  m_createContainer =
      reinterpret_cast<PrsCreateContainerFn>(plat::module::symbol(m, "PrsCreateContainer"));
  m_destroyContainer =
      reinterpret_cast<PrsDestroyContainerFn>(plat::module::symbol(m, "PrsDestroyContainer"));
  return 1;
}

// The pointers go together with the handle because they point into the library being released.
void CPrsBrowserContainerLoader::ResetForTesting() {
  if (m_module != nullptr) plat::module::unload(static_cast<plat::module::module_handle>(m_module));
  m_module = nullptr;
  m_loaded = false;
  m_initEnv = nullptr;
  m_uninitEnv = nullptr;
  m_createContainer = nullptr;
  m_destroyContainer = nullptr;
}
