#include "kestrinptappmodule/confinstance/ConfProcessFactory.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <system_error>

#include "kestrinptappmodule/confinstance/ConfElevator.h"
#include "kestrinptappmodule/confinstance/DwxShareAPI.h"
#include "kestrinptappmodule/confinstance/TQNConfInstance.h"
#include "outside/jvt/jvt_log.h"
#include "platform/paths/paths.h"
#include "platform/process/command_line.h"
#include "platform/process/process.h"
#include "platform/text/text.h"

namespace {

Jvt::CStringW& ModuleFolderOverride() {
  static Jvt::CStringW folder;
  return folder;
}

std::vector<Jvt::CStringW>& Removals() {
  static std::vector<Jvt::CStringW> files;
  return files;
}

int32_t& ForegroundCount() {
  static int32_t count = 0;
  return count;
}

std::string Narrow(const Jvt::CStringW& w) { return plat::text::wide_to_utf8(w.view()); }

}  // namespace

Jvt::CStringW GetConfModuleFolder() {
  if (!ModuleFolderOverride().IsEmpty()) return ModuleFolderOverride();
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&GetConfModuleFolder), &info) != 0 &&
      info.dli_fname != nullptr && info.dli_fname[0] != '\0') {
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::canonical(info.dli_fname, ec);
    if (!ec) return Jvt::CStringW(plat::text::utf8_to_wide(file.parent_path().string()));
  }
  return Jvt::CStringW(plat::text::utf8_to_wide(plat::paths::program_dir()));
}

void SetConfModuleFolderForTesting(const Jvt::CStringW& folder) { ModuleFolderOverride() = folder; }

void AllowConfProcessForeground(uint32_t processId) {
  // Window focus belongs to the window system here: the permission is only recorded.
  ++ForegroundCount();
  JVT_LOG(0) << "[AllowConfProcessForeground] pid:" << processId;
}

int32_t AllowedForegroundCountForTesting() { return ForegroundCount(); }

// --- DwxShareAPIWrapper ---

int32_t DwxShareAPIWrapper::Init(const wchar_t* folder) {
  if (module_ != nullptr && helper_ != nullptr) return 1;
  if (folder == nullptr) return 0;
  // Bounded as the search-folder buffer of the original start: 260 characters.
  wchar_t dir[260] = {};
  std::wcsncpy(dir, folder, 259);
  const size_t used = std::wcslen(dir);
  if (used + 1 < 260) dir[used] = L'\\';
  std::wstring name(dir);
  name += L"DwxShare.dll";
  if (module_ == nullptr) module_ = plat::module::load(plat::text::wide_to_utf8(name));
  helper_ = nullptr;
  if (module_ != nullptr) {
    if (auto create = reinterpret_cast<dwx_create_helper_fn>(
            plat::module::symbol(module_, "dwx_create_helper"))) {
      create(&helper_);
    }
  }
  return module_ != nullptr && helper_ != nullptr ? 1 : 0;
}

void DwxShareAPIWrapper::SetFileToRemove(int index, const wchar_t* path) {
  if (index < 0 || index > 2) return;
  std::wcsncpy(files_[index], path != nullptr ? path : L"", kPathChars - 1);
  files_[index][kPathChars - 1] = L'\0';
}

const std::vector<Jvt::CStringW>& DwxShareAPIWrapper::RemovalsAtRestart() { return Removals(); }

void DwxShareAPIWrapper::RemoveFile(const wchar_t* path) {
  const std::string file = plat::text::wide_to_utf8(path);
  if (::unlink(file.c_str()) == 0 || errno == ENOENT) return;
  // Not removable where it is: move it under a fresh temporary name and remove it there.
  std::string temp;
  const int fd = plat::paths::create_temp_file(plat::paths::temp_dir(), "dwx", ".tmp", &temp);
  if (fd >= 0) {
    ::close(fd);
    ::unlink(temp.c_str());
    if (std::rename(file.c_str(), temp.c_str()) == 0) {
      if (::unlink(temp.c_str()) != 0) {
        Removals().emplace_back(plat::text::utf8_to_wide(temp));
      }
      return;
    }
  }
  // Nothing removes a file at the next restart here: the wish is recorded only.
  Removals().emplace_back(path);
}

void DwxShareAPIWrapper::Release() {
  if (module_ != nullptr) plat::module::unload(module_);
  for (auto& f : files_) {
    if (f[0] != L'\0') RemoveFile(f);
  }
  module_ = nullptr;
  helper_ = nullptr;
}

// --- starts ---

int32_t MakeAdminProcessWithCmd(const Jvt::CStringW& programPath, const Jvt::CStringW& commandLine,
                                ConfProcessInfo* info, int32_t* code) {
  DwxShareAPIWrapper wrapper;
  int32_t error = 0;
  uint32_t pid = 0;
  if (wrapper.Init(GetConfModuleFolder().GetString()) == 0 || wrapper.Helper() == nullptr) {
    error = 2;
  } else {
    IDwxService* service = nullptr;
    if (wrapper.Helper()->GetService(&service) != 0 || service == nullptr) {
      error = 5;
    } else if (IDwxProcessLauncher* launcher = service->GetProcessLauncher(); launcher == nullptr) {
      error = 6;
    } else if (launcher->StartProcess(programPath.GetString(), commandLine.GetString(), 1, 0, 0,
                                      &pid, 0) != 0) {
      error = 7;
    }
  }
  if (code != nullptr) *code = error;
  if (error == 0) {
    info->runAsAdmin = 1;
    info->processId = pid;
    // Opened for waiting only, as SYNCHRONIZE access would be.
    info->handle = plat::process::process::open(pid);
    wrapper.Release();
    return 1;
  }
  SetElevatorBroken();
  JVT_LOG(3) << "[MakeAdminProcessWithCmd] fail to launch app with service, error:" << error;
  wrapper.Release();
  return 0;
}

namespace ProcessFactory {

int32_t MakeProcessWithCmd(const Jvt::CStringW& programPath, const Jvt::CStringW& commandLine,
                           int32_t elevate, ConfProcessInfo* info,
                           const Jvt::SecretItems& secrets) {
  JVT_LOG(1) << "[ProcessFactory::MakeProcessWithCmd] App:" << programPath
             << " Cmd:" << commandLine;
  JVT_LOG(1) << "[ProcessFactory::MakeProcessWithCmd] Run as amin:" << elevate;
  if (elevate != 0 && MakeAdminProcessWithCmd(programPath, commandLine, info) == 1) {
    JVT_LOG(1) << "[ProcessFactory::MakeProcessWithCmd] Successfully create a run-as-admin process:"
               << info->processId;
    return 1;
  }
  JVT_LOG(1) << "[CKVPTApp::LaunchConferenceApp] file path is:" << programPath
             << "comand line is " << commandLine;
  std::vector<std::string> argv;
  for (const std::wstring& a : plat::process::split_command_line(commandLine.view())) {
    argv.push_back(plat::text::wide_to_utf8(a));
  }
  if (argv.empty()) argv.push_back(Narrow(programPath));
  int err = 0;
  std::unique_ptr<plat::process::process> p =
      Jvt::SpawnWithSecrets(Narrow(programPath), argv, secrets, &err);
  if (!p) {
    info->errorCode = static_cast<uint32_t>(err != 0 ? err : ENOENT);
    JVT_LOG(3) << "[ProcessFactory::MakeProcessWithCmd] Failed created a process:"
               << info->errorCode;
    return 0;
  }
  info->processId = p->id();
  JVT_LOG(1) << "[ProcessFactory::MakeProcessWithCmd] Successfully created a process:"
             << info->processId;
  info->handle = std::move(p);
  return 1;
}

}  // namespace ProcessFactory
