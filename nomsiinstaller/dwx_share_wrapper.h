// The capture-service wrapper: loads the room product's capture engine ("DwxShare.dll") from a
// folder, or from copies in the temporary folder, and lets its helper install, query or remove
// the capture service. Results: 0 done, 1 the engine's call failed, 2 the engine is not loaded.
#pragma once

#include <cstdint>
#include <string>

#include "kestrinptappmodule/confinstance/DwxShareAPI.h"

namespace installer {

class DwxShareAPIWrapper {
 public:
  DwxShareAPIWrapper() = default;
  ~DwxShareAPIWrapper();
  DwxShareAPIWrapper(const DwxShareAPIWrapper&) = delete;
  DwxShareAPIWrapper& operator=(const DwxShareAPIWrapper&) = delete;

  bool Init(const wchar_t* folder, bool copy_to_temp);
  bool IsLoaded() const { return m_hModule != nullptr && m_pHelper != nullptr; }
  int InstallService(int32_t* code);
  int QueryCanInstall(int32_t* flag);
  int RemoveService();
  void Unload();

  std::wstring m_strTempDll, m_strTempInstaller, m_strTempCrashReport;
  void* m_hModule = nullptr;
  IDwxHelper* m_pHelper = nullptr;

 private:
  // The helper's install service: 0 with it in *out, else the engine's code.
  int32_t Service(IDwxInstallService** out);
};

}  // namespace installer
