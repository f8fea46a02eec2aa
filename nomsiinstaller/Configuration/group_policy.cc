#include "nomsiinstaller/Configuration/group_policy.h"

#include <cstdio>
#include <cwchar>
#include <string>

#include "nomsiinstaller/Configuration/auto_reboot_utils.h"
#include "nomsiinstaller/Configuration/install_option.h"
#include "nomsiinstaller/Configuration/policy_registry.h"
#include "nomsiinstaller/installer_log.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"

namespace {

namespace reg = plat::registry;
namespace ws = plat::winsys;

constexpr const wchar_t* kBalloonPath = L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";
constexpr const wchar_t* kToastPath = L"Software\\Policies\\Microsoft\\Windows\\CurrentVersion\\PushNotifications";
constexpr const wchar_t* kUpdatePath = L"SOFTWARE\\Policies\\Microsoft\\Windows\\WindowsUpdate\\AU";

// The registry extension and the tool that the policy's Save names.
const ws::guid_t kRegistryExtension = {0x35378EACu, 0x683F, 0x11D2, {0xA8, 0x9A, 0x00, 0xC0, 0x4F, 0xBB, 0xCF, 0xA2}};
const ws::guid_t kPolicyTool = {0xD02B1F73u, 0x3407, 0x48AE, {0xBA, 0x88, 0xE8, 0x21, 0x3C, 0x67, 0x61, 0xF1}};

std::string Narrow(const wchar_t* s) { return plat::text::wide_to_utf8(s ? s : L""); }

std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%x", v);
  return b;
}

// A saved old value: -1 when the record is absent (or when the value itself was absent).
bool ReadOld(const wchar_t* key, int* value) {
  *value = -1;
  return ReadInstallConfigInt(key, value, kInstallOldValuesSection);
}

bool SameSid(const std::wstring& a, const std::wstring& b) { return plat::text::equal_nocase(a, b); }

// The direct root of a user's notification values: HKEY_USERS\<SID>\... or HKEY_CURRENT_USER.
void DirectRoot(const std::wstring& sid, const wchar_t* path, reg::hive* root, std::wstring* full) {
  if (sid.empty()) {
    *root = reg::hive::current_user;
    *full = path;
    return;
  }
  wchar_t buffer[260];
  std::swprintf(buffer, 260, L"%ls\\%ls", sid.c_str(), path);
  *root = reg::hive::users;
  *full = buffer;
}

void WriteOrDelete(reg::hive root, const std::wstring& path, const wchar_t* name, int value, bool* last) {
  *last = value < 0 ? DeleteRegValue(root, path.c_str(), name)
                    : WriteRegDWORD(root, path.c_str(), name, static_cast<uint32_t>(value));
}

std::wstring LogonUserSid() {
  std::wstring user, domain, sid;
  GetOSLogonUser(user, domain, sid);
  return sid;
}

}  // namespace

bool ChangeGroupPolicy(const char* tag, uint32_t section, const std::vector<PolicyValue>& values) {
  const ws::hresult init = ws::co_initialize_ex(ws::COINIT_APARTMENTTHREADED);
  ws::group_policy_object* gpo = nullptr;
  ws::hresult hr = ws::co_create_instance(ws::clsid_group_policy_object(), ws::iid_group_policy_object(), &gpo);
  bool result = true;
  if (ws::FAILED(hr) || !gpo) {
    INSTALLER_LOG(INFO) << tag << "CoCreateInstance, lastError=" << ws::last_error() << ", hr=" << hr;
  } else if (ws::FAILED(hr = gpo->OpenLocalMachineGPO(ws::GPO_OPEN_LOAD_REGISTRY))) {
    INSTALLER_LOG(INFO) << tag << "OpenLocalMachineGPO, lastError=" << ws::last_error() << ", hr=" << hr;
    result = false;
  } else {
    reg::key_t section_key;
    if (ws::FAILED(hr = gpo->GetRegistryKey(section, &section_key))) {
      INSTALLER_LOG(INFO) << tag << "GetRegistryKey, lastError=" << ws::last_error() << ", hr=" << hr;
      result = false;
    } else {
      for (const PolicyValue& v : values) {
        const std::string path = section_key.path + "\\" + Narrow(v.path);
        reg::key_t k;
        if (reg::open_key(section_key.root, path, reg::key_write | reg::key_wow64_64, &k) != reg::ok) {
          INSTALLER_LOG(INFO) << v.missing_line;
          if (reg::create_key(section_key.root, path, reg::key_write | reg::key_wow64_64, &k, nullptr) != reg::ok) {
            INSTALLER_LOG(INFO) << v.create_failed_line;
            result = false;
            break;
          }
        }
        if (v.value < 0) {
          reg::delete_value(k, Narrow(v.name));
        } else {
          const uint32_t d = static_cast<uint32_t>(v.value);
          const uint8_t bytes[4] = {uint8_t(d), uint8_t(d >> 8), uint8_t(d >> 16), uint8_t(d >> 24)};
          reg::set_value(k, Narrow(v.name), reg::reg_dword, bytes, 4);
        }
        reg::close_key(&k);
      }
      reg::close_key(&section_key);
      if (result) {
        hr = gpo->Save(section == ws::GPO_SECTION_MACHINE, true, &kRegistryExtension, &kPolicyTool);
        if (ws::FAILED(hr)) INSTALLER_LOG(INFO) << tag << "Save failed, lastError=" << ws::last_error() << ", hr=" << hr;
      }
    }
  }
  if (gpo) gpo->Release();
  if (ws::SUCCEEDED(init)) ws::co_uninitialize();
  return result;
}

bool EnablePushNotification(bool enable, const wchar_t* sid_in, bool save) {
  const std::wstring sid = sid_in ? sid_in : L"";
  reg::hive root;
  std::wstring balloon, toast;
  DirectRoot(sid, kBalloonPath, &root, &balloon);
  DirectRoot(sid, kToastPath, &root, &toast);
  if (save) {
    SaveInstallConfigBool(L"EnablePushNotification", enable ? 1 : 0);
    SaveInstallConfigString(L"EnablePushNotificationSID", sid.c_str());
    int have = 0;
    if (!ReadInstallConfigInt(L"TaskbarNoNotification", &have, kInstallOldValuesSection)) {
      uint32_t b = 0xFFFFFFFFu, t = 0xFFFFFFFFu;
      ReadRegDWORD(root, balloon.c_str(), L"TaskbarNoNotification", &b);
      ReadRegDWORD(root, toast.c_str(), L"NoToastApplicationNotification", &t);
      SaveInstallConfigInt(L"TaskbarNoNotification", static_cast<int>(b), kInstallOldValuesSection);
      SaveInstallConfigInt(L"NoToastApplicationNotification", static_cast<int>(t), kInstallOldValuesSection);
    }
  }
  const int value = enable ? 0 : 1;
  if (sid.empty() || SameSid(sid, LogonUserSid())) {
    // The policy's user section applies to every user of the PC: only for the one logged on.
    if (!ChangeGroupPolicy("[EnablePushNotification] ", ws::GPO_SECTION_USER,
                           {{kBalloonPath, L"TaskbarNoNotification", value,
                             "[EnablePushNotification] disable balloon notification, setting key does not exist",
                             "[EnablePushNotification] disable balloon notification, failed to create setting key"},
                            {kToastPath, L"NoToastApplicationNotification", value,
                             "[EnablePushNotification] disable toast notification, setting key does not exist",
                             "[EnablePushNotification] disable toast notification, failed to create setting key"}})) {
      return false;
    }
  }
  WriteRegDWORD(root, balloon.c_str(), L"TaskbarNoNotification", static_cast<uint32_t>(value));
  return WriteRegDWORD(root, toast.c_str(), L"NoToastApplicationNotification", static_cast<uint32_t>(value));
}

bool RestorePushNotification() {
  wchar_t saved[260] = {};
  ReadInstallConfigString(L"EnablePushNotificationSID", saved, 260);
  const std::wstring sid = saved;
  int balloon_old = -1, toast_old = -1;
  const bool have_balloon = ReadOld(L"TaskbarNoNotification", &balloon_old);
  const bool have_toast = ReadOld(L"NoToastApplicationNotification", &toast_old);
  if (!have_balloon && !have_toast) return false;
  if (sid.empty() || SameSid(sid, LogonUserSid())) {
    std::vector<PolicyValue> values;
    if (have_balloon)
      values.push_back({kBalloonPath, L"TaskbarNoNotification", balloon_old,
                        "[EnablePushNotification] disable balloon notification, setting key does not exist",
                        "[EnablePushNotification] disable balloon notification, failed to create setting key"});
    if (have_toast)
      values.push_back({kToastPath, L"NoToastApplicationNotification", toast_old,
                        "[EnablePushNotification] disable toast notification, setting key does not exist",
                        "[EnablePushNotification] disable toast notification, failed to create setting key"});
    // A policy that cannot be had keeps the records for a later restore.
    if (!ChangeGroupPolicy("[EnablePushNotification] ", ws::GPO_SECTION_USER, values)) return false;
  }
  reg::hive root;
  std::wstring balloon, toast;
  DirectRoot(sid, kBalloonPath, &root, &balloon);
  DirectRoot(sid, kToastPath, &root, &toast);
  bool last = true;
  if (have_balloon) WriteOrDelete(root, balloon, L"TaskbarNoNotification", balloon_old, &last);
  if (have_toast) WriteOrDelete(root, toast, L"NoToastApplicationNotification", toast_old, &last);
  ClearInstallConfig(L"TaskbarNoNotification", kInstallOldValuesSection);
  ClearInstallConfig(L"NoToastApplicationNotification", kInstallOldValuesSection);
  return true;
}

namespace {

// The Windows Update service: started (or continued) and set to automatic start when on,
// stopped and disabled when off. A failure is logged and the next step goes on.
void ConfigureUpdateService(bool on) {
  const char* tag = "[EnableWindowsAutoUpdate] ";
  const ws::sc_handle manager = ws::open_sc_manager(nullptr, nullptr, ws::SC_MANAGER_ENUMERATE_SERVICE);
  if (!manager) {
    INSTALLER_LOG(INFO) << tag << "open sc mgr , lastError=" << ws::last_error() << ", hScMgr=" << Hex(manager);
    return;
  }
  const ws::sc_handle service = ws::open_service(manager, L"wuauserv", ws::SERVICE_ALL_ACCESS);
  if (!service) {
    INSTALLER_LOG(INFO) << tag << "open svc , lastError=" << ws::last_error() << ", hScMgr=" << Hex(manager);
    ws::close_service_handle(manager);
    return;
  }
  auto configure = [&] {
    uint32_t needed = 0;
    if (ws::query_service_config(service, nullptr, 0, &needed) || ws::last_error() != ws::ERROR_INSUFFICIENT_BUFFER) {
      INSTALLER_LOG(INFO) << tag << "equery svc config, lastError=" << ws::last_error() << ", hScMgr=" << Hex(manager);
      return;
    }
    std::vector<uint64_t> buffer((needed + 7) / 8);
    auto* config = reinterpret_cast<ws::query_service_config_w*>(buffer.data());
    if (!ws::query_service_config(service, config, needed, &needed)) {
      INSTALLER_LOG(INFO) << tag << "query svc config, lastError=" << ws::last_error() << ", hScMgr=" << Hex(manager);
      return;
    }
    const uint32_t want = on ? ws::SERVICE_AUTO_START : ws::SERVICE_DISABLED;
    if (config->start_type == want) return;
    if (ws::change_service_config(service, ws::SERVICE_NO_CHANGE, want, ws::SERVICE_NO_CHANGE)) {
      INSTALLER_LOG(INFO) << tag << (on ? "enable auto updated successfully" : "disable auto updated successfully");
    } else {
      INSTALLER_LOG(INFO) << tag << "change svc config, lastError=" << ws::last_error() << ", hScMgr=" << Hex(manager);
    }
  };
  // A disabled service cannot start: switching on sets the start type before the start.
  if (on) configure();
  ws::service_status status;
  if (!ws::query_service_status(service, &status)) {
    INSTALLER_LOG(INFO) << tag << "query svc status, lastError=" << ws::last_error() << ", hScMgr=" << Hex(manager);
  } else if (on && status.current_state == ws::SERVICE_STOPPED) {
    if (ws::start_service(service, 0, nullptr)) INSTALLER_LOG(INFO) << tag << "start auto update successfully.";
    else INSTALLER_LOG(INFO) << tag << "start auto update failed, lastError=" << ws::last_error();
  } else if (on && status.current_state == ws::SERVICE_PAUSED) {
    if (ws::control_service(service, ws::SERVICE_CONTROL_CONTINUE, &status))
      INSTALLER_LOG(INFO) << tag << "resume auto update successfully.";
    else
      INSTALLER_LOG(INFO) << tag << "resume auto update failed, lastError=" << ws::last_error();
  } else if (!on && status.current_state == ws::SERVICE_RUNNING) {
    if (ws::control_service(service, ws::SERVICE_CONTROL_STOP, &status))
      INSTALLER_LOG(INFO) << tag << "stop auto update successfully.";
    else
      INSTALLER_LOG(INFO) << tag << "stop auto update failed, lastError=" << ws::last_error();
  }
  if (!on) configure();
  if (!ws::close_service_handle(service))
    INSTALLER_LOG(INFO) << tag << "close svc, lastError=" << ws::last_error() << ", hService=" << Hex(service);
  if (!ws::close_service_handle(manager))
    INSTALLER_LOG(INFO) << tag << "close svc, lastError=" << ws::last_error() << ", hScMgr=" << Hex(manager);
}

}  // namespace

bool EnableWindowsAutoUpdate(int mode, bool save) {
  const bool on = mode == 1 || mode == 2;
  if (save) {
    SaveInstallConfigBool(L"EnableWindowsAutoUpdate", on ? 1 : 0);
    int have = 0;
    if (!ReadInstallConfigInt(L"NoAutoUpdate", &have, kInstallOldValuesSection)) {
      uint32_t v = 0xFFFFFFFFu;
      ReadRegDWORD(reg::hive::local_machine, kUpdatePath, L"NoAutoUpdate", &v);
      SaveInstallConfigInt(L"NoAutoUpdate", static_cast<int>(v), kInstallOldValuesSection);
    }
  }
  ConfigureUpdateService(on);
  const int64_t value = mode == 2 ? -1 : (on ? 0 : 1);
  if (!ChangeGroupPolicy("[EnableWindowsAutoUpdate] ", ws::GPO_SECTION_MACHINE,
                         {{kUpdatePath, L"NoAutoUpdate", value, "[EnableWindowsAutoUpdate] setting key does not exist",
                           "[EnableWindowsAutoUpdate] failed to create setting key"}})) {
    return false;
  }
  if (mode == 2) return DeleteRegValue(reg::hive::local_machine, kUpdatePath, L"NoAutoUpdate");
  return WriteRegDWORD(reg::hive::local_machine, kUpdatePath, L"NoAutoUpdate", static_cast<uint32_t>(value));
}

bool RestoreWindowsAutoUpdate() {
  int saved = -1;
  if (!ReadOld(L"NoAutoUpdate", &saved)) return false;
  const int mode = saved == 0 ? 1 : saved == 1 ? 0 : 2;
  // The record goes once the change went through, so a policy that cannot be had now leaves it
  // for a later restore.
  const bool ok = EnableWindowsAutoUpdate(mode, false);
  if (ok) ClearInstallConfig(L"NoAutoUpdate", kInstallOldValuesSection);
  return ok;
}
