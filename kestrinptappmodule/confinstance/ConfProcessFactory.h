// Starting the meeting process: normally, or elevated through the capture-service library.
#pragma once

#include <cstdint>
#include <string>

#include "outside/jvt/jvt_string.h"
#include "outside/jvt/services.h"
#include "platform/module/module.h"

class IDwxHelper;
struct ConfProcessInfo;

// The binding of the capture-service library, loaded from a folder. Releasing it frees the
// library and then removes the files it lists (none unless a caller names them).
class DwxShareAPIWrapper {
 public:
  static constexpr size_t kPathChars = 520;

  DwxShareAPIWrapper() = default;
  ~DwxShareAPIWrapper() { Release(); }
  DwxShareAPIWrapper(const DwxShareAPIWrapper&) = delete;
  DwxShareAPIWrapper& operator=(const DwxShareAPIWrapper&) = delete;

  // 1 when the library and its helper are held (at once when held already); 0 for a null
  // folder or when either is missing.
  int32_t Init(const wchar_t* folder);
  void Release();
  IDwxHelper* Helper() const { return helper_; }
  // Names a file to remove on release (index 0-2; longer paths are cut).
  void SetFileToRemove(int index, const wchar_t* path);
  // Files that could not be removed and were left for removal at the next restart.
  static const std::vector<Jvt::CStringW>& RemovalsAtRestart();

 private:
  static void RemoveFile(const wchar_t* path);

  wchar_t files_[3][kPathChars] = {};
  plat::module::module_handle module_ = nullptr;
  IDwxHelper* helper_ = nullptr;
};

namespace ProcessFactory {

// Starts the program with the command-line text (the program path, blanks, the switches):
// elevated through the capture service when elevate is set and that works, else normally (its
// arguments are the text's split under Windows' rules, and the secrets travel in a
// "--secrets-fd" pipe). 1 with the process in *info; 0 with the start's error in
// info->errorCode.
int32_t MakeProcessWithCmd(const Jvt::CStringW& programPath, const Jvt::CStringW& commandLine,
                           int32_t elevate, ConfProcessInfo* info,
                           const Jvt::SecretItems& secrets = {});

}  // namespace ProcessFactory

// The elevated start through the capture-service library of the module's folder: 1 with the
// process (opened for waiting only) in *info, else 0 with the elevator marked broken. *code
// (optional) gets 0, or 2 (no library or helper), 5 (no service), 6 (no launcher) or 7 (the
// start failed).
int32_t MakeAdminProcessWithCmd(const Jvt::CStringW& programPath, const Jvt::CStringW& commandLine,
                                ConfProcessInfo* info, int32_t* code = nullptr);

// The folder of the file this module was loaded from (no trailing separator).
Jvt::CStringW GetConfModuleFolder();
// Tests only: answers this folder instead (empty: the real one again).
void SetConfModuleFolderForTesting(const Jvt::CStringW& folder);
// Tests only: how many elevated starts were recorded as allowed to take the foreground.
int32_t AllowedForegroundCountForTesting();
// The host's "foreground may be taken by this process" permission; recorded only.
void AllowConfProcessForeground(uint32_t processId);
