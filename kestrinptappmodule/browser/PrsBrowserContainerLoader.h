// Loads the embedded browser engine once per process and resolves its four entry points (a
// missing one stays null). The library stays loaded for the life of the process.
#pragma once

#include <cstdint>

#include "kestrinptappmodule/browser/PrsBrowserContainer.h"

class CPrsBrowserContainerLoader {
 public:
  static CPrsBrowserContainerLoader& Instance();
  // 1 when the library is (already or now) loaded, else 0.
  int32_t Init();
  bool IsLoaded() const { return m_loaded; }

  PrsInitContainerEnvFn m_initEnv = nullptr;
  PrsUninitContainerEnvFn m_uninitEnv = nullptr;
  PrsCreateContainerFn m_createContainer = nullptr;
  PrsDestroyContainerFn m_destroyContainer = nullptr;

  // Tests: forget the library (it stays mapped) so the next Init loads it again.
  void ResetForTesting();

 private:
  bool m_loaded = false;
  void* m_module = nullptr;
};

inline constexpr const char kBrowserEngineDll[] = "JvtBrowserEngine.dll";
