// IoT detection: the logged-on user, the "orvaAdmin" profile and the two "ForceIoT" switches.
#include <atomic>
#include <memory>

#include "nomsiinstaller/Configuration/auto_reboot_utils.h"
#include "nomsiinstaller/PureClean/user_profile.h"
#include "nomsiinstaller/installer_log.h"
#include "nomsiinstaller/installer_manager.h"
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

}  // namespace installer
