// IoT detection: the logged-on user, the "orvaAdmin" profile and the two "ForceIoT" switches.
#include <atomic>
#include <cwctype>
#include <memory>

#include "nomsiinstaller/Configuration/auto_reboot_utils.h"
#include "nomsiinstaller/Include/orva_reg_util.h"
#include "nomsiinstaller/PureClean/user_profile.h"
#include "nomsiinstaller/installer_log.h"
#include "nomsiinstaller/installer_manager.h"
#include "nomsiinstaller/product_util.h"
#include "nomsiinstaller/shell_launcher.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"

namespace installer {

namespace reg = plat::registry;
namespace ws = plat::winsys;

std::wstring GetCurrentUserSid() {
  OSLogonUser user;
  GetOSLogonUser(&user);
  INSTALLER_LOG(INFO) << "[GetCurrentUserSid] userName:" << user.user << ", sid=" << user.sid
                      << ", domain=" << user.domain;
  return user.sid;
}

bool CInstallerManager::HasOrvaAdminUser() {
  orva_cleaner::CPerUserCleaner cleaner;
  cleaner.RefreshProfiles();
  for (CUserProfile* p : cleaner.profiles()) {
    if (p && plat::text::equal_nocase(p->user_name(), L"orvaAdmin")) {
      INSTALLER_LOG(INFO) << "[HasOrvaAdminUser] yes";
      return true;
    }
  }
  INSTALLER_LOG(INFO) << "[HasOrvaAdminUser] no";
  return false;
}

bool IsForceIotInRegistry() {
  std::wstring sid = GetCurrentUserSid();
  if (sid.empty()) return false;
  reg::key_t k;
  if (reg::open_key(reg::hive::users, plat::text::wide_to_utf8(sid) + "\\SOFTWARE\\OrvaRooms", reg::key_read, &k) != 0) {
    return false;
  }
  uint32_t type = 0, value = 0, size = sizeof value;
  long r = reg::query_value(k, "ForceIoT", &type, &value, &size);
  reg::close_key(&k);
  if (r != 0 || type != reg::reg_dword || size != sizeof value || value == 0) return false;
  INSTALLER_LOG(INFO) << "[IsForceIotInRegistry] force IoT in registry";
  return true;
}

bool CInstallerManager::IsForceIotInIni() {
  // 0 not yet read, 1 false, 2 true: the file is read on the first call of the run only.
  static std::atomic<int> s_result{0};
  if (int r = s_result.load()) return r == 2;
  bool force = false;
  std::wstring sid = GetCurrentUserSid();
  orva_cleaner::CPerUserCleaner cleaner;
  cleaner.RefreshProfiles();
  for (CUserProfile* p : cleaner.profiles()) {
    if (!p || sid.empty() || p->sid() != sid) continue;
    std::wstring value;
    ws::get_private_profile_string(L"OrvaChat", L"ForceIoT", L"false", &value, 16,
                                   p->app_data_path() + L"\\OrvaRooms\\data\\Orvanet.ini");
    if (plat::text::equal_nocase(value, L"true")) {
      INSTALLER_LOG(INFO) << "[IsForceIotInIni] force IoT in property file";
      force = true;
    }
    break;
  }
  s_result.store(force ? 2 : 1);
  return force;
}

namespace {

std::wstring Lower(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

bool KioskShellNaming(const wchar_t* program, const char* log_name) {
  std::wstring shell;
  bool has = CInstallerManager::GetCurrentUserCustomShell(shell);
  if (has) INSTALLER_LOG(INFO) << "[" << log_name << "] shell=" << shell;
  std::wstring lower = Lower(shell);
  bool iot = has && lower.find(L"explorer.exe") == std::wstring::npos &&
             lower.find(L"powershell.exe") == std::wstring::npos && lower.find(program) != std::wstring::npos;
  INSTALLER_LOG(INFO) << "[" << log_name << "] bIoT=" << iot;
  return iot;
}

}  // namespace

bool CInstallerManager::GetCurrentUserCustomShell(std::wstring& shell) {
  shell.clear();
  ShellLauncher launcher;
  bool enabled = false;
  if (!ShellLauncher::IsFeatureEnabled() || !launcher.IsEnabled(enabled) || !enabled) return false;
  int32_t action = 0;
  return launcher.GetCustomShell(GetCurrentUserSid(), shell, action);
}

bool CInstallerManager::IsIoTDevice() {
  bool iot = IsForceIotInRegistry() || IsForceIotInIni();
  if (!iot) {
    std::wstring shell;
    if (GetCurrentUserCustomShell(shell)) {
      INSTALLER_LOG(INFO) << "[IsIoTDevice] shell=" << shell;
      std::wstring lower = Lower(shell);
      iot = lower.find(L"explorer.exe") == std::wstring::npos && lower.find(L"powershell.exe") == std::wstring::npos;
    }
  }
  INSTALLER_LOG(INFO) << "[IsIoTDevice] bIoT=" << iot;
  return iot;
}

bool CInstallerManager::IsIoTDeviceWithInvalidExe() { return KioskShellNaming(L"invalid.exe", "IsIoTDeviceWithInvalidExe"); }

bool CInstallerManager::IsIoTDeviceWithQRShell() { return KioskShellNaming(L"qrshell.exe", "IsIoTDeviceWithQRShell"); }

bool CInstallerManager::IsIoTDeviceWithOrvaAdmin() { return IsIoTDevice() && HasOrvaAdminUser(); }

bool CInstallerManager::SetCustomShell(const std::wstring& shell) {
  if (shell.empty()) return false;
  ShellLauncher launcher;
  const std::wstring sid = GetCurrentUserSid();
  std::wstring current;
  int32_t action = 0;
  if (launcher.GetCustomShell(sid, current, action)) {
    if (plat::text::equal_nocase(current, shell) && action == 3) return true;
    if (!launcher.RemoveCustomShell(sid)) {
      INSTALLER_LOG(ERROR) << "[CInstallerManager::SetCustomShell] Failed to RemoveCustomShell";
      return false;
    }
  }
  if (!launcher.SetCustomShell(sid, shell)) {
    INSTALLER_LOG(ERROR) << "[CInstallerManager::SetCustomShell] Failed to SetCustomShell shell=" << shell;
    return false;
  }
  return true;
}

void CInstallerManager::SetQRShell() {
  const bool admin = IsUserAdmin();
  const std::wstring sid = GetCurrentUserSid();
  if (IsIoTDeviceWithInvalidExe()) {
    std::wstring folder = m_pInstaller->GetShellPath(admin);
    if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    const std::wstring shell = folder + L"\\qrshell.exe";
    if (ws::get_file_attributes(shell) == ws::INVALID_FILE_ATTRIBUTES) {
      INSTALLER_LOG(ERROR) << "[CInstallerManager::SetQRShell] shell does not exist, shell=" << shell;
      return;
    }
    if (SetCustomShell(shell)) {
      UnRegAutoStart(false, sid);
      UnRegAutoStart(true, L"");
    } else {
      INSTALLER_LOG(ERROR) << "[CInstallerManager::SetQRShell] failed to set custom shell";
    }
  } else if (IsIoTDeviceWithQRShell()) {
    UnRegAutoStart(false, sid);
    UnRegAutoStart(true, L"");
  }
}

}  // namespace installer
