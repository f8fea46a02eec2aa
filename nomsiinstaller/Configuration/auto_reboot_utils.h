// Windows' automatic log-on for the room's account (the Winlogon values and the LSA secret that
// holds the password), the check of an account's password, and the user logged on to Windows.
// The Winlogon and LogonUI keys are used in the 64-bit view. No function logs a password.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The longest password the secret's 260-character buffer holds.
inline constexpr size_t kMaxAutoLogonPassword = 259;

// 0 on success; -1 without a user name for enabling or when the Winlogon key cannot be opened;
// 87 for a password longer than kMaxAutoLogonPassword (nothing written); else the code of the
// write that failed. Disabling leaves an empty "DefaultPassword" secret.
int EnableOSAutoLogon(const wchar_t* user, const wchar_t* password, const wchar_t* domain, bool enable);
// Stores the password as the secret "DefaultPassword" (an empty one stores an empty secret);
// null deletes it. The Windows error code, 0 on success; 87 for a password that is too long.
uint32_t UpdateDefaultPassword(const wchar_t* password);
// True when Windows accepts the credentials for an interactive log-on, or refuses them only for
// an account restriction (1327); *sid gets the account's SID whenever a token was obtained.
bool VerifyWindowsUserPass(const wchar_t* domain, const wchar_t* user, const wchar_t* password, std::wstring* sid);
// The account's SID as text ("" when the name does not resolve); *domain the account's domain.
std::wstring GetAccountSid(const wchar_t* name, std::wstring* domain);

// The user logged on to Windows: a remote session's user, else LogonUI's last user, else the
// owner of the desktop shell; any part may be empty.
struct OSLogonUser {
  std::wstring user;
  std::wstring domain;
  std::wstring sid;
};
void GetOSLogonUser(OSLogonUser* out);
void GetOSLogonUser(std::wstring& user, std::wstring& domain, std::wstring& sid);

// Fills the buffers (sizes in bytes of UTF-16: 260 holds 129 characters and the terminator)
// with DefaultUserName, DefaultDomainName and AutoAdminLogon; a value that cannot be read, or
// does not fit, reads as empty. The buffers stay as they are when the key does not open.
void GetOSAutoLogonValues(wchar_t* user, uint32_t user_bytes, wchar_t* domain, uint32_t domain_bytes,
                          wchar_t* auto_admin_logon, uint32_t auto_bytes);
bool IsOSEnabledAutoLogon();
