#include "nomsiinstaller/Configuration/auto_reboot_utils.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "nomsiinstaller/installer_log.h"
#include "nomsiinstaller/product_util.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"

namespace {

namespace reg = plat::registry;
namespace ws = plat::winsys;

constexpr const char* kWinlogon = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
constexpr const char* kLogonUI = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Authentication\\LogonUI";
constexpr const char* kTerminalServer = "SYSTEM\\CurrentControlSet\\Control\\Terminal Server\\";
constexpr size_t kSecretChars = 260;
constexpr size_t kLogonUIBytes = 260;

// A REG_SZ value with its terminating zero, as UTF-16LE.
long WriteString(const reg::key_t& k, const char* name, const wchar_t* value) {
  std::string bytes = plat::text::wide_to_utf16le(value ? value : L"");
  bytes.append(2, '\0');
  return reg::set_value(k, name, reg::reg_sz, bytes.data(), bytes.size());
}

// Reads a string that fits `bytes` (UTF-16 with its terminator); a longer one is refused, so a
// value is never handed on cut.
long ReadString(const reg::key_t& k, const char* name, size_t bytes, std::wstring* out) {
  std::string utf8;
  const long rc = reg::query_string(k, name, bytes, &utf8);
  out->clear();
  if (rc == reg::ok) *out = plat::text::utf8_to_wide(utf8);
  return rc;
}

void CopyOut(const std::wstring& value, wchar_t* buffer, uint32_t bytes) {
  if (!buffer || bytes < 2) return;
  const size_t room = bytes / 2;  // characters with the terminator
  if (value.size() + 1 > room) {
    buffer[0] = 0;
    return;
  }
  std::wmemcpy(buffer, value.data(), value.size());
  buffer[value.size()] = 0;
}

bool RemoteSession() {
  if (ws::get_system_metrics(ws::SM_REMOTESESSION) != 0) return true;
  reg::key_t k;
  if (reg::open_key(reg::hive::local_machine, kTerminalServer, reg::key_read, &k) != reg::ok) return false;
  uint32_t glass = 0, type = 0, size = 4;
  const bool read = reg::query_value(k, "GlassSessionId", &type, &glass, &size) == reg::ok && size == 4;
  reg::close_key(&k);
  if (!read) return false;
  uint32_t own = 0;
  if (!ws::process_id_to_session_id(0, &own)) return false;
  return glass != own;
}

std::wstring SessionText(int info_class) {
  wchar_t* buffer = nullptr;
  uint32_t bytes = 0;
  std::wstring out;
  if (ws::wts_query_session_information(nullptr, ws::WTS_CURRENT_SESSION, info_class, &buffer, &bytes) && buffer) {
    out = buffer;
  }
  if (buffer) ws::wts_free_memory(buffer);
  return out;
}

}  // namespace

uint32_t UpdateDefaultPassword(const wchar_t* password) {
  if (password && std::wcslen(password) > kMaxAutoLogonPassword) {
    // Stored cut, it would log the room on with a password that is not the account's.
    INSTALLER_LOG(ERROR) << "[UpdateDefaultPassword] password too long, dwRetCode=" << ws::ERROR_INVALID_PARAMETER;
    return ws::ERROR_INVALID_PARAMETER;
  }
  ws::lsa_handle policy = 0;
  const ws::ntstatus open = ws::lsa_open_policy(nullptr, ws::POLICY_CREATE_SECRET, &policy);
  if (open != ws::STATUS_SUCCESS) {
    const uint32_t code = ws::lsa_nt_status_to_win_error(open);
    INSTALLER_LOG(ERROR) << "[UpdateDefaultPassword] Failed call to LsaOpenPolicy dwRetCode=" << code;
    return code;
  }
  const wchar_t kName[] = L"DefaultPassword";
  ws::lsa_unicode_string name;
  name.length = static_cast<uint16_t>(2 * (sizeof kName / sizeof kName[0] - 1));
  name.maximum_length = static_cast<uint16_t>(name.length + 2);
  name.buffer = kName;
  ws::ntstatus stored;
  if (password) {
    INSTALLER_LOG(INFO) << "[UpdateDefaultPassword] Setting the secret...";
    wchar_t secret[kSecretChars] = {};
    const size_t n = std::wcslen(password);
    std::wmemcpy(secret, password, n);
    ws::lsa_unicode_string data;
    data.length = static_cast<uint16_t>(2 * n);
    data.maximum_length = static_cast<uint16_t>(data.length + 2);
    data.buffer = secret;
    stored = ws::lsa_store_private_data(policy, &name, &data);
    ::explicit_bzero(secret, sizeof secret);
  } else {
    INSTALLER_LOG(INFO) << "[UpdateDefaultPassword] Clearing the secret...";
    stored = ws::lsa_store_private_data(policy, &name, nullptr);
  }
  ws::lsa_close(policy);
  const uint32_t code = ws::lsa_nt_status_to_win_error(stored);
  if (stored != ws::STATUS_SUCCESS) {
    INSTALLER_LOG(ERROR) << "[UpdateDefaultPassword] Failed call to LsaStorePrivateData dwRetCode=" << code;
  }
  return code;
}

int EnableOSAutoLogon(const wchar_t* user, const wchar_t* password, const wchar_t* domain, bool enable) {
  INSTALLER_LOG(INFO) << "[EnableOSAutoLogon] enable=" << (enable ? 1 : 0);
  if (enable && (!user || !*user)) {
    INSTALLER_LOG(ERROR) << "[EnableOSAutoLogon] no userName or password";
    return -1;
  }
  if (enable && password && std::wcslen(password) > kMaxAutoLogonPassword) {
    INSTALLER_LOG(ERROR) << "[EnableOSAutoLogon] failed to write DefaultPassword. ret:" << ws::ERROR_INVALID_PARAMETER;
    return static_cast<int>(ws::ERROR_INVALID_PARAMETER);
  }
  reg::key_t k;
  long rc = reg::open_key(reg::hive::local_machine, kWinlogon, reg::key_read | reg::key_write | reg::key_wow64_64, &k);
  if (rc != reg::ok) {
    INSTALLER_LOG(ERROR) << "[EnableOSAutoLogon] cannot open the register key. ret:" << rc;
    return -1;
  }
  if (enable) {
    if ((rc = WriteString(k, "DefaultUserName", user)) != reg::ok) {
      INSTALLER_LOG(ERROR) << "[EnableOSAutoLogon] failed to write DefaultUserName. ret:" << rc;
      reg::close_key(&k);
      return static_cast<int>(rc);
    }
    if (domain && *domain) {
      if ((rc = WriteString(k, "DefaultDomainName", domain)) != reg::ok) {
        INSTALLER_LOG(ERROR) << "[EnableOSAutoLogon] failed to write DefaultDomainName. ret:" << rc;
        reg::close_key(&k);
        return static_cast<int>(rc);
      }
    } else {
      reg::delete_value(k, "DefaultDomainName");  // a missing value is no failure
    }
    if (const uint32_t code = UpdateDefaultPassword(password)) {
      INSTALLER_LOG(ERROR) << "[EnableOSAutoLogon] failed to write DefaultPassword. ret:" << code;
      reg::close_key(&k);
      return static_cast<int>(code);
    }
    if ((rc = WriteString(k, "AutoAdminLogon", L"1")) != reg::ok) {
      INSTALLER_LOG(ERROR) << "[EnableOSAutoLogon] failed to write AutoAdminLogon. ret:" << rc;
      reg::close_key(&k);
      return static_cast<int>(rc);
    }
  } else {
    reg::delete_value(k, "AutoAdminLogon");
    reg::delete_value(k, "DefaultUserName");
    reg::delete_value(k, "DefaultDomainName");
    UpdateDefaultPassword(L"");
  }
  reg::close_key(&k);
  INSTALLER_LOG(ERROR) << "[EnableOSAutoLogon] write all values successfully";
  return 0;
}

bool VerifyWindowsUserPass(const wchar_t* domain, const wchar_t* user, const wchar_t* password, std::wstring* sid) {
  INSTALLER_LOG(INFO) << "[VerifyWindowsUserPass] GetCurrentUserAndDomain szUser=" << (user ? user : L"")
                      << ", szDomain=" << (domain ? domain : L"");
  if (!user || !*user) return false;
  const wchar_t* where = domain && *domain ? domain : L".";
  ws::token_handle token = 0;
  const bool ok = ws::logon_user(user, where, password ? password : L"", ws::LOGON32_LOGON_INTERACTIVE,
                                 ws::LOGON32_PROVIDER_DEFAULT, &token);
  const uint32_t error = ws::last_error();
  char handle[16];
  std::snprintf(handle, sizeof handle, "%x", token);
  INSTALLER_LOG(INFO) << "[VerifyWindowsUserPass] LogonUser, ret=" << (ok ? 1 : 0) << ", handle=0x" << handle
                      << ", userName=" << user << ", szDomain=" << where << " dwError:" << error;
  if (token) {
    std::wstring account;
    if (ws::token_user(token, &account) && sid) {
      std::wstring text;
      if (ws::convert_sid_to_string_sid(account, &text)) *sid = text;
    }
    ws::close_handle(token);
  }
  if (error == ws::ERROR_ACCOUNT_RESTRICTION) return true;
  return ok;
}

std::wstring GetAccountSid(const wchar_t* name, std::wstring* domain) {
  std::wstring sid, found_domain;
  if (!name || !ws::lookup_account_name(name, &sid, &found_domain)) {
    INSTALLER_LOG(ERROR) << "[GetAccountSid] failed to Get LookupAccountName.";
    if (domain) domain->clear();
    return std::wstring();
  }
  if (domain) *domain = found_domain;
  std::wstring text;
  return ws::convert_sid_to_string_sid(sid, &text) ? text : std::wstring();
}

void GetOSLogonUser(OSLogonUser* out) {
  *out = OSLogonUser{};
  if (RemoteSession()) {
    out->user = SessionText(ws::WTSUserName);
    out->domain = SessionText(ws::WTSDomainName);
    out->sid = GetAccountSid(out->user.c_str(), &out->domain);
  }
  if (!out->user.empty() && !out->sid.empty()) return;

  reg::key_t k;
  long rc = reg::open_key(reg::hive::local_machine, kLogonUI, reg::key_read | reg::key_write | reg::key_wow64_64, &k);
  if (rc != reg::ok) {
    INSTALLER_LOG(ERROR) << "[GetOSLogonUser] cannot open the register key. ret:" << rc;
  } else {
    std::wstring last, last_sid;
    if ((rc = ReadString(k, "LastLoggedOnUser", kLogonUIBytes, &last)) != reg::ok) {
      INSTALLER_LOG(ERROR) << "[GetOSLogonUser] failed to Get LastLoggedOnUser. ret:" << rc;
    } else if ((rc = ReadString(k, "LastLoggedOnUserSID", kLogonUIBytes, &last_sid)) != reg::ok) {
      INSTALLER_LOG(ERROR) << "[GetOSLogonUser] failed to Get LastLoggedOnUserSID. ret:" << rc;
    } else {
      out->sid = last_sid;
      if (!last_sid.empty() && !last.empty()) {
        const size_t slash = last.find(L'\\');
        if (slash != std::wstring::npos) {
          out->domain = last.substr(0, slash);
          out->user = last.substr(slash + 1);
        } else {
          out->user = last;
        }
      }
    }
    reg::close_key(&k);
    if (!out->user.empty() && !out->sid.empty()) return;
  }

  const ws::token_handle token = installer::GetShellUserToken();
  if (!token) return;
  std::wstring account;
  if (ws::token_user(token, &account)) {
    std::wstring name, domain;
    if (ws::lookup_account_sid(account, &name, &domain)) {
      out->user = name;
      out->domain = domain;
    }
    std::wstring text;
    out->sid = ws::convert_sid_to_string_sid(account, &text) ? text : std::wstring();
  }
  ws::close_handle(token);
}

void GetOSLogonUser(std::wstring& user, std::wstring& domain, std::wstring& sid) {
  OSLogonUser u;
  GetOSLogonUser(&u);
  user = u.user;
  domain = u.domain;
  sid = u.sid;
}

void GetOSAutoLogonValues(wchar_t* user, uint32_t user_bytes, wchar_t* domain, uint32_t domain_bytes,
                          wchar_t* auto_admin_logon, uint32_t auto_bytes) {
  reg::key_t k;
  const long rc = reg::open_key(reg::hive::local_machine, kWinlogon, reg::key_read | reg::key_wow64_64, &k);
  if (rc != reg::ok) {
    INSTALLER_LOG(ERROR) << "IsOSEnabledAutoLogon. Cannot open the Winlogon register key. ret:" << rc;
    return;
  }
  std::wstring v;
  ReadString(k, "AutoAdminLogon", auto_bytes, &v);
  CopyOut(v, auto_admin_logon, auto_bytes);
  ReadString(k, "DefaultUserName", user_bytes, &v);
  CopyOut(v, user, user_bytes);
  ReadString(k, "DefaultDomainName", domain_bytes, &v);
  CopyOut(v, domain, domain_bytes);
  reg::close_key(&k);
}

bool IsOSEnabledAutoLogon() {
  reg::key_t k;
  long rc = reg::open_key(reg::hive::local_machine, kWinlogon, reg::key_read | reg::key_wow64_64, &k);
  if (rc != reg::ok) {
    INSTALLER_LOG(ERROR) << "IsOSEnabledAutoLogon. Cannot open the Winlogon register key. ret:" << rc;
    return false;
  }
  std::wstring v;
  rc = ReadString(k, "AutoAdminLogon", 128, &v);
  reg::close_key(&k);
  if (rc != reg::ok) {
    INSTALLER_LOG(ERROR) << "IsOSEnabledAutoLogon. Cannot get AutoLogon flag. ret:" << rc;
    return false;
  }
  return v == L"1";
}
