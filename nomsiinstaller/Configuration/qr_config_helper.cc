#include "nomsiinstaller/Configuration/qr_config_helper.h"

#include <cstdio>
#include <cwchar>
#include <vector>

#include "nomsiinstaller/Configuration/auto_reboot_utils.h"
#include "nomsiinstaller/Configuration/group_policy.h"
#include "nomsiinstaller/Configuration/install_option.h"
#include "nomsiinstaller/Configuration/policy_registry.h"
#include "nomsiinstaller/installer_log.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace {

namespace reg = plat::registry;
namespace ws = plat::winsys;

constexpr const wchar_t* kSystemPolicies = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
constexpr const wchar_t* kPowerKey = L"SYSTEM\\CurrentControlSet\\Control\\Power";
constexpr const wchar_t* kCortanaShort = L"SOFTWARE\\Microsoft\\Windows Search";
constexpr const wchar_t* kCortanaLong = L"SOFTWARE\\Policies\\Microsoft\\Windows\\Windows Search";
constexpr uint32_t kSavedBytes = 260;

const wchar_t* Old() { return kInstallOldValuesSection; }

PowerScheme Guid(const wchar_t* text) {
  PowerScheme g;
  ws::clsid_from_string(text, &g);
  return g;
}

// One scheme-bound setting: its identifiers, records and log texts.
struct PowerSetting {
  const wchar_t* subgroup;
  const wchar_t* setting;
  const wchar_t* record;
  const wchar_t* plan_record;
  const char* setter;      // "[EnableReloginOnWakeup] "
  const char* value_text;  // "dwEnable=" / "nSeconds="
  const char* get_no_scheme;
  const char* get_no_value;
};

const PowerSetting kRelogin = {L"{FEA3413E-7E05-4911-9A71-700331F1C294}", L"{0E796BDB-100D-47D6-A2D5-F7D2DAA51F51}",
                               L"ReloginOnWakeup", L"ReloginOnWakeup_PowerPlan", "[EnableReloginOnWakeup] ",
                               "dwEnable=", "[GetReloginOnWakeup] Failed to get active scheme!!",
                               "[GetReloginOnWakeup] Failed to read ac value index"};
const PowerSetting kDisplay = {L"{7516B95F-F776-4464-8C53-06167F40CC99}", L"{3C0BC021-C8A8-4E07-A973-6B14CBCB2B7E}",
                               L"TurnOffDisplayAfterSeconds", L"TurnOffDisplayAfterSeconds_PowerPlan",
                               "[SetTurnOffDisplayAfterSeconds] ", "nSeconds=",
                               "[GetTurnOffDisplayAfterSeconds] failed to get active scheme. dwRet=",
                               "[GetTurnOffDisplayAfterSeconds] Failed to read ac value index"};
const PowerSetting kSleep = {L"{238C9FA8-0AAD-41ED-83F4-97BE242C8F20}", L"{29F6C1DB-86DA-48C5-9FDB-F2B67B1F44DA}",
                             L"PutComputerSleepAfterSeconds", L"PutComputerSleepAfterSeconds_PowerPlan",
                             "[SetPutComputerSleepAfterSeconds] ", "nSeconds=",
                             "[GetPutComputerSleepAfterSeconds] failed to get active scheme. dwRet=",
                             "[GetPutComputerSleepAfterSeconds] Failed to read ac value index"};

bool ActiveScheme(PowerScheme* out, uint32_t* code) {
  ws::guid_t* active = nullptr;
  *code = ws::power_get_active_scheme(nullptr, &active);
  if (*code != 0 || !active) {
    if (*code == 0) *code = ws::ERROR_FILE_NOT_FOUND;
    return false;
  }
  *out = *active;
  ws::local_free(active);
  return true;
}

int64_t ReadSetting(const PowerSetting& s, const PowerScheme* scheme) {
  PowerScheme use;
  if (scheme) {
    use = *scheme;
  } else {
    uint32_t code = 0;
    if (!ActiveScheme(&use, &code)) {
      if (&s == &kRelogin) INSTALLER_LOG(ERROR) << s.get_no_scheme;
      else INSTALLER_LOG(ERROR) << s.get_no_scheme << code;
      return -1;
    }
  }
  const PowerScheme sub = Guid(s.subgroup), set = Guid(s.setting);
  uint32_t v = 0;
  if (ws::power_read_ac_value_index(nullptr, &use, &sub, &set, &v) != 0) {
    INSTALLER_LOG(ERROR) << s.get_no_value;
    return -1;
  }
  return v;
}

bool WriteSetting(const PowerSetting& s, uint32_t value, const PowerScheme* scheme, bool save) {
  PowerScheme use;
  if (scheme) {
    use = *scheme;
  } else {
    uint32_t code = 0;
    if (!ActiveScheme(&use, &code)) {
      INSTALLER_LOG(ERROR) << s.setter << "failed to get active scheme. dwRet=" << code;
      return false;
    }
  }
  const std::wstring text = PowerSchemeText(use);
  INSTALLER_LOG(INFO) << s.setter << s.value_text << value << ", powerPlan=" << text
                      << ", bSaveRestorePoint=" << (save ? 1 : 0);
  int have = 0;
  if (save && !ReadInstallConfigInt(s.record, &have, Old())) {
    SaveInstallConfigString(s.plan_record, text.c_str(), Old());
    const int64_t current = ReadSetting(s, &use);
    if (current < 0 && &s == &kRelogin) {
      ClearInstallConfig(s.record, Old());
    } else {
      SaveInstallConfigInt(s.record, static_cast<int>(current), Old());
    }
  }
  const PowerScheme sub = Guid(s.subgroup), set = Guid(s.setting);
  const uint32_t rc = ws::power_write_ac_value_index(nullptr, &use, &sub, &set, value);
  INSTALLER_LOG(ERROR) << s.setter << "dwRet=" << rc;
  return rc == 0;
}

bool RestoreSetting(const PowerSetting& s, bool (CQRConfigHelper::*set)(uint32_t, const PowerScheme*, bool)) {
  int value = -1;
  if (!ReadInstallConfigInt(s.record, &value, Old())) return false;
  wchar_t plan[64] = {};
  PowerScheme scheme;
  bool ok = false;
  if (value >= 0 && ReadInstallConfigString(s.plan_record, plan, 64, Old()) && PowerSchemeFromText(plan, &scheme)) {
    ok = (CQRConfigHelper::GetInstance().*set)(static_cast<uint32_t>(value), &scheme, false);
  }
  ClearInstallConfig(s.record, Old());
  ClearInstallConfig(s.plan_record, Old());
  return ok;
}

std::vector<PolicyValue> CortanaValues(int64_t short_value, int64_t long_value) {
  std::vector<PolicyValue> v;
  if (short_value != INT64_MIN)
    v.push_back({kCortanaShort, L"AllowCortana", short_value, "[EnableCortana] short path, setting key does not exist",
                 "[EnableCortana] short path, failed to create setting key"});
  if (long_value != INT64_MIN)
    v.push_back({kCortanaLong, L"AllowCortana", long_value, "[EnableCortana] long path, setting key does not exist",
                 "[EnableCortana] long path, failed to create setting key"});
  return v;
}

}  // namespace

std::wstring PowerSchemeText(const PowerScheme& g) {
  wchar_t buffer[64];
  std::swprintf(buffer, 64, L"%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", g.data1, g.data2, g.data3, g.data4[0],
                g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  return buffer;
}

bool PowerSchemeFromText(const std::wstring& text, PowerScheme* out) {
  return ws::clsid_from_string(L"{" + text + L"}", out) == ws::S_OK;
}

CQRConfigHelper& CQRConfigHelper::GetInstance() {
  static CQRConfigHelper instance;
  return instance;
}

void CQRConfigHelper::ClearInstallConfigIfNeed() { ::ClearInstallConfigIfNeed(); }

bool CQRConfigHelper::EnableAutoLockScreen(int seconds, bool save) {
  INSTALLER_LOG(INFO) << "[EnableAutoLockScreen] seconds=" << seconds << ", bSaveRestorePoint=" << (save ? 1 : 0);
  int have = 0;
  if (save && !ReadInstallConfigInt(L"AutoLockScreen", &have, Old())) {
    uint32_t v = 0xFFFFFFFFu;
    ReadRegDWORD(reg::hive::local_machine, kSystemPolicies, L"InactivityTimeoutSecs", &v);
    SaveInstallConfigInt(L"AutoLockScreen", static_cast<int>(v), Old());
  }
  reg::key_t k;
  long rc = reg::open_key(reg::hive::local_machine, plat::text::wide_to_utf8(kSystemPolicies),
                          reg::key_read | reg::key_write | reg::key_wow64_64, &k);
  if (rc != reg::ok) {
    INSTALLER_LOG(ERROR) << "[EnableAutoLockScreen] cannot open the register key. ret:" << rc;
    return false;
  }
  if (seconds < 0) {
    rc = reg::delete_value(k, "InactivityTimeoutSecs");
  } else {
    const uint32_t v = static_cast<uint32_t>(seconds);
    const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    rc = reg::set_value(k, "InactivityTimeoutSecs", reg::reg_dword, bytes, 4);
    if (rc != reg::ok) {
      INSTALLER_LOG(ERROR) << "[EnableAutoLockScreen] failed to write InactivityTimeoutSecs. ret:" << rc;
      reg::close_key(&k);
      return false;
    }
  }
  reg::close_key(&k);
  INSTALLER_LOG(INFO) << "[EnableAutoLockScreen] write all values successfully";
  return rc == reg::ok;
}

bool CQRConfigHelper::GetActivePowerPlan(std::wstring* text) {
  PowerScheme s;
  uint32_t code = 0;
  if (!ActiveScheme(&s, &code)) {
    INSTALLER_LOG(ERROR) << "[GetActivePowerPlan] Failed to get active scheme!!";
    return false;
  }
  *text = PowerSchemeText(s);
  return true;
}

bool CQRConfigHelper::SetHighPerfermanceMode(const PowerScheme& scheme, bool save) {
  INSTALLER_LOG(INFO) << "[SetHighPerfermanceMode] powerPlan=" << PowerSchemeText(scheme)
                      << ", bSaveRestorePoint=" << (save ? 1 : 0);
  wchar_t have[64];
  if (save && !ReadInstallConfigString(L"PowerPlan", have, 64, Old())) {
    std::wstring active;
    if (GetActivePowerPlan(&active)) SaveInstallConfigString(L"PowerPlan", active.c_str(), Old());
    else ClearInstallConfig(L"PowerPlan", Old());
  }
  const uint32_t rc = ws::power_set_active_scheme(nullptr, &scheme);
  INSTALLER_LOG(ERROR) << "[SetPowerPlanMode] dwRet=" << rc;
  return rc == 0;
}

bool CQRConfigHelper::GetPowercfgPath(wchar_t* path, size_t capacity) {
  std::wstring system;
  if (!path || !ws::sh_get_special_folder_path(&system, ws::CSIDL_SYSTEM, false)) {
    INSTALLER_LOG(ERROR) << "[GetPowercfgPath] failed to get system path";
    return false;
  }
  const std::wstring full = system + L"\\powercfg.exe";
  if (full.size() + 1 > capacity) return false;
  std::wmemcpy(path, full.c_str(), full.size() + 1);
  return true;
}

bool CQRConfigHelper::EnableHibernation(bool enable, bool save) {
  INSTALLER_LOG(INFO) << "[EnableHibernation] bEnable=" << (enable ? 1 : 0) << ", bSaveRestorePoint=" << (save ? 1 : 0);
  wchar_t powercfg[1024];
  if (!GetPowercfgPath(powercfg, 1024)) return false;
  int have = 0;
  if (save && !ReadInstallConfigInt(L"HibernateEnabled", &have, Old())) {
    uint32_t v = 0xFFFFFFFFu;
    ReadRegDWORD(reg::hive::local_machine, kPowerKey, L"HibernateEnabled", &v);
    SaveInstallConfigInt(L"HibernateEnabled", static_cast<int>(v), Old());
  }
  ws::launched_process p;
  const bool started = ws::shell_execute(L"open", powercfg, enable ? L"/hibernate on" : L"/hibernate off", &p) &&
                       p.pid != 0;
  INSTALLER_LOG(INFO) << "[EnableHibernation] success=" << (started ? 1 : 0);
  return started;
}

int64_t CQRConfigHelper::GetReloginOnWakeup(const PowerScheme* scheme) { return ReadSetting(kRelogin, scheme); }
int64_t CQRConfigHelper::GetTurnOffDisplayAfterSeconds(const PowerScheme* scheme) {
  return ReadSetting(kDisplay, scheme);
}
int64_t CQRConfigHelper::GetPutComputerSleepAfterSeconds(const PowerScheme* scheme) {
  return ReadSetting(kSleep, scheme);
}

bool CQRConfigHelper::EnableReloginOnWakeup(uint32_t value, const PowerScheme* scheme, bool save) {
  return WriteSetting(kRelogin, value, scheme, save);
}
bool CQRConfigHelper::SetTurnOffDisplayAfterSeconds(uint32_t seconds, const PowerScheme* scheme, bool save) {
  return WriteSetting(kDisplay, seconds, scheme, save);
}
bool CQRConfigHelper::SetPutComputerSleepAfterSeconds(uint32_t seconds, const PowerScheme* scheme, bool save) {
  return WriteSetting(kSleep, seconds, scheme, save);
}

int CQRConfigHelper::EnableOSAutoLogon(const wchar_t* user, const wchar_t* password, const wchar_t* domain, bool enable,
                                       bool save) {
  wchar_t have[16];
  if (save && !ReadInstallConfigString(L"OSAutoLogon.Saved", have, 16, Old())) {
    wchar_t name[kSavedBytes / 2] = {}, dom[kSavedBytes / 2] = {}, flag[kSavedBytes / 2] = {};
    GetOSAutoLogonValues(name, kSavedBytes, dom, kSavedBytes, flag, kSavedBytes);
    SaveInstallConfigString(L"OSAutoLogon.Saved", L"true", Old());
    SaveInstallConfigString(L"OSAutoLogon.DefUserName", name, Old());
    SaveInstallConfigString(L"OSAutoLogon.DefDomainName", dom, Old());
    SaveInstallConfigString(L"OSAutoLogon.AutoAdminLogon", flag, Old());
  }
  return ::EnableOSAutoLogon(user, password, domain, enable);
}

bool CQRConfigHelper::EnableCortana(bool enable, bool save) {
  int have = 0;
  if (save && !ReadInstallConfigInt(L"GlobalAllowCortana", &have, Old())) {
    uint32_t s = 0xFFFFFFFFu, l = 0xFFFFFFFFu;
    ReadRegDWORD(reg::hive::local_machine, kCortanaShort, L"AllowCortana", &s);
    ReadRegDWORD(reg::hive::local_machine, kCortanaLong, L"AllowCortana", &l);
    SaveInstallConfigInt(L"GlobalAllowCortana", static_cast<int>(s), Old());
    SaveInstallConfigInt(L"PolicyAllowCortana", static_cast<int>(l), Old());
  }
  const int value = enable ? 1 : 0;
  if (!ChangeGroupPolicy("[EnableCortana] ", ws::GPO_SECTION_MACHINE, CortanaValues(value, value))) return false;
  WriteRegDWORD(reg::hive::local_machine, kCortanaShort, L"AllowCortana", value);
  return WriteRegDWORD(reg::hive::local_machine, kCortanaLong, L"AllowCortana", value);
}

bool CQRConfigHelper::EnablePushNotification(bool enable, const wchar_t* sid) {
  return ::EnablePushNotification(enable, sid, true);
}

bool CQRConfigHelper::EnableWindowsAutoUpdate(bool enable) { return ::EnableWindowsAutoUpdate(enable ? 1 : 0, true); }

bool CQRConfigHelper::RestoreAutoLockScreen() {
  int value = -1;
  if (!ReadInstallConfigInt(L"AutoLockScreen", &value, Old())) return false;
  const bool ok = EnableAutoLockScreen(value < 0 ? -1 : value, false);
  ClearInstallConfig(L"AutoLockScreen", Old());
  return ok;
}

bool CQRConfigHelper::RestoreReloginOnWakeup() {
  return RestoreSetting(kRelogin, &CQRConfigHelper::EnableReloginOnWakeup);
}
bool CQRConfigHelper::RestoreTurnOffDisplayAfterSeconds() {
  return RestoreSetting(kDisplay, &CQRConfigHelper::SetTurnOffDisplayAfterSeconds);
}
bool CQRConfigHelper::RestorePutComputerSleepAfterSeconds() {
  return RestoreSetting(kSleep, &CQRConfigHelper::SetPutComputerSleepAfterSeconds);
}

bool CQRConfigHelper::RestoreOSAutoLogon() {
  wchar_t saved[16];
  if (!ReadInstallConfigString(L"OSAutoLogon.Saved", saved, 16, Old())) return false;
  wchar_t name[kSavedBytes / 2] = {}, dom[kSavedBytes / 2] = {}, flag[kSavedBytes / 2] = {};
  GetOSAutoLogonValues(name, kSavedBytes, dom, kSavedBytes, flag, kSavedBytes);
  wchar_t old_name[kSavedBytes] = {}, old_dom[kSavedBytes] = {}, old_flag[kSavedBytes] = {};
  ReadInstallConfigString(L"OSAutoLogon.DefUserName", old_name, kSavedBytes, Old());
  ReadInstallConfigString(L"OSAutoLogon.DefDomainName", old_dom, kSavedBytes, Old());
  ReadInstallConfigString(L"OSAutoLogon.AutoAdminLogon", old_flag, kSavedBytes, Old());
  bool ok = true;
  if (std::wcscmp(name, old_name) != 0 || std::wcscmp(dom, old_dom) != 0 || std::wcscmp(flag, old_flag) != 0) {
    // The earlier password cannot come back: log-on is switched off instead.
    ok = ::EnableOSAutoLogon(nullptr, nullptr, nullptr, false) == 0;
  }
  for (const wchar_t* key : {L"OSAutoLogon.Saved", L"OSAutoLogon.DefUserName", L"OSAutoLogon.DefDomainName",
                             L"OSAutoLogon.AutoAdminLogon"}) {
    ClearInstallConfig(key, Old());
  }
  return ok;
}

bool CQRConfigHelper::RestoreCortana() {
  int short_old = -1, long_old = -1;
  const bool have_short = ReadInstallConfigInt(L"GlobalAllowCortana", &short_old, Old());
  const bool have_long = ReadInstallConfigInt(L"PolicyAllowCortana", &long_old, Old());
  if (!have_short && !have_long) return true;
  if (!ChangeGroupPolicy("[EnableCortana] ", ws::GPO_SECTION_MACHINE,
                         CortanaValues(have_short ? short_old : INT64_MIN, have_long ? long_old : INT64_MIN))) {
    return false;  // the records stay for a later restore
  }
  if (have_short) {
    if (short_old < 0) DeleteRegValue(reg::hive::local_machine, kCortanaShort, L"AllowCortana");
    else WriteRegDWORD(reg::hive::local_machine, kCortanaShort, L"AllowCortana", static_cast<uint32_t>(short_old));
  }
  if (have_long) {
    if (long_old < 0) DeleteRegValue(reg::hive::local_machine, kCortanaLong, L"AllowCortana");
    else WriteRegDWORD(reg::hive::local_machine, kCortanaLong, L"AllowCortana", static_cast<uint32_t>(long_old));
  }
  ClearInstallConfig(L"GlobalAllowCortana", Old());
  ClearInstallConfig(L"PolicyAllowCortana", Old());
  return true;
}

bool CQRConfigHelper::RestoreHibernation() {
  int value = -1;
  if (!ReadInstallConfigInt(L"HibernateEnabled", &value, Old())) return false;
  bool ok;
  if (value == 0 || value == 1) ok = EnableHibernation(value == 1, false);
  else if (value < 0) ok = DeleteRegValue(reg::hive::local_machine, kPowerKey, L"HibernateEnabled");
  else ok = WriteRegDWORD(reg::hive::local_machine, kPowerKey, L"HibernateEnabled", static_cast<uint32_t>(value));
  ClearInstallConfig(L"HibernateEnabled", Old());
  return ok;
}

bool CQRConfigHelper::RestorePushNotification() { return ::RestorePushNotification(); }
bool CQRConfigHelper::RestoreWindowsAutoUpdate() { return ::RestoreWindowsAutoUpdate(); }

bool CQRConfigHelper::RestorePowerPlan() {
  wchar_t text[64] = {};
  PowerScheme scheme;
  if (!ReadInstallConfigString(L"PowerPlan", text, 64, Old()) || !PowerSchemeFromText(text, &scheme)) return false;
  return SetHighPerfermanceMode(scheme, false);  // "PowerPlan" stays in the file
}

void CQRConfigHelper::RestoreSystemConfig() {
  RestoreAutoLockScreen();
  RestoreReloginOnWakeup();
  RestoreOSAutoLogon();
  RestoreCortana();
  RestoreHibernation();
  RestoreTurnOffDisplayAfterSeconds();
  RestorePutComputerSleepAfterSeconds();
  RestorePushNotification();
  RestoreWindowsAutoUpdate();
  RestorePowerPlan();
}
