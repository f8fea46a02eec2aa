// The registry entries through which Windows knows the installed room product - the Uninstall
// entry, the URL protocol "radazudovu", the start at log-on, the per-user product keys, and the
// MIME type, browser plug-in and recording-file classes the module also offers - written and
// removed per scope, in the process's registry view:
//   for all users              HKEY_LOCAL_MACHINE\path
//   a user SID                 HKEY_USERS\<SID>\path
//   neither                    HKEY_CURRENT_USER\path
// The registering operations know only the first and the last row. Nothing returns a result to
// its caller except the key-opening functions; every failure is logged.
#pragma once

#include <string>

#include "platform/registry/registry.h"

// The build's version, the same as the program's file version.
inline constexpr const wchar_t* kOrvaBuildVersion = L"4.5.5375.1116";

// The vendor's details the entries carry: a setting, with these defaults.
struct OrvaVendorSettings {
  std::wstring support_url = L"https://support.orva.invalid/";  // HelpLink, URLInfoAbout, URLUpdateInfo
  std::wstring company = L"Orva Technology Co., Ltd.";         // Publisher, the plug-in's Vendor
  std::wstring web_domain = L"orva.invalid";                    // in the plug-in's identifier
};
void SetOrvaVendorSettings(const OrvaVendorSettings& settings);
const OrvaVendorSettings& GetOrvaVendorSettings();

void RegOrvaInstaller(const std::wstring& bin_home, const std::wstring& uninstall_home, bool for_all_users, bool shown);
void RegOrvaAppProtocol(const std::wstring& bin_home, bool for_all_users);
void RegAutoStart(const std::wstring& bin_home, bool for_all_users, bool background, const std::wstring& user_sid);
void RegAppProtocolAndAutoStart(const std::wstring& bin_home, bool for_all_users, bool autostart,
                                const std::wstring& user_sid);
void RegMIMEOrvamtg(const std::wstring& bin_home, bool for_all_users);
void RegNPPlugin(const std::wstring& bin_home, bool for_all_users);
// kind 1 "PerInstall", 2 "PerDevice"; nothing for kind 0 or an empty name or data.
void RegProductConfig(int kind, bool for_all_users, const std::wstring& name, const std::wstring& data,
                      const std::wstring& subkey);
void BindOrvaTranscoderFile(const std::wstring& bin_home, bool for_all_users);

void UnRegOrvaInstaller(const std::wstring& user_sid, bool for_all_users);
void UnRegOrvaAppProtocol(bool for_all_users, const std::wstring& user_sid);
void UnRegAutoStart(bool for_all_users, const std::wstring& user_sid);
void UnRegAppProtocolAndAutoStart(bool for_all_users, const std::wstring& user_sid);
void UnregProductConfig(int kind, bool for_all_users, const std::wstring& user_sid);
void UnbindOrvaTranscoderFile(bool for_all_users, const std::wstring& user_sid);
void UnregMIMEOrvamtg(bool for_all_users, const std::wstring& user_sid);
void UnRegNPPlugin(bool for_all_users, const std::wstring& user_sid);

// The Windows error code (0 = opened); 87 for a missing path.
long __OpenRegKey(plat::registry::key_t* key, bool for_all_users, const std::wstring& user_sid, const wchar_t* path);
// The scope's "Software\Classes", for a user SID falling back to HKEY_USERS\<SID>_Classes; the
// code of the last attempt.
long __OpenClassesRootKey(plat::registry::key_t* key, bool for_all_users, const std::wstring& user_sid);
// Deletes the path in the scope with all its subkeys; a missing path does nothing.
void __RecurseDeleteKey(bool for_all_users, const std::wstring& user_sid, const wchar_t* path);
