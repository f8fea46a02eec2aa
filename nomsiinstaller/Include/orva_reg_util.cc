#include "nomsiinstaller/Include/orva_reg_util.h"

#include <mutex>
#include <vector>

#include "nomsiinstaller/installer_log.h"
#include "platform/module/module.h"
#include "platform/text/text.h"
#include "platform/winsys/winsys.h"

namespace {

namespace reg = plat::registry;
namespace ws = plat::winsys;

constexpr uint32_t kAccess = reg::key_read | reg::key_write;  // the process's own view
constexpr const wchar_t* kUninstall = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const wchar_t* kRun = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kProtocolExecute = L"Software\\Microsoft\\Internet Explorer\\ProtocolExecute\\radazudovu";
constexpr const wchar_t* kElevationPolicy =
    L"Software\\Microsoft\\Internet Explorer\\Low Rights\\ElevationPolicy\\{E0A093EA-B139-475e-90DA-9C2C5F32490D}";
constexpr const wchar_t* kPostPlatform =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\5.0\\User Agent\\Post Platform";
constexpr const wchar_t* kMimeDatabase = L"MIME\\Database\\Content Type\\application/x-Dovena-scriptable-plugin";

std::mutex g_settings_mu;
OrvaVendorSettings& Settings() {
  static auto* s = new OrvaVendorSettings;
  return *s;
}

std::string N(const std::wstring& s) { return plat::text::wide_to_utf8(s); }
std::string N(const wchar_t* s) { return plat::text::wide_to_utf8(s ? s : L""); }

uint32_t LastError() { return ws::last_error(); }

reg::hive RegisterRoot(bool for_all) { return for_all ? reg::hive::local_machine : reg::hive::current_user; }

long Create(const reg::key_t& parent, const std::wstring& sub, reg::key_t* out) {
  return reg::create_key(parent.root, parent.path.empty() ? N(sub) : parent.path + "\\" + N(sub),
                         kAccess | (parent.view32 ? 0u : reg::key_wow64_64), out, nullptr);
}

long CreateUnder(reg::hive root, const std::wstring& path, reg::key_t* out) {
  return reg::create_key(root, N(path), kAccess, out, nullptr);
}

long SetString(const reg::key_t& k, const char* name, const std::wstring& value) {
  std::string bytes = plat::text::wide_to_utf16le(value);
  bytes.append(2, '\0');
  return reg::set_value(k, name, reg::reg_sz, bytes.data(), bytes.size());
}

long SetDword(const reg::key_t& k, const char* name, uint32_t v) {
  const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  return reg::set_value(k, name, reg::reg_dword, b, 4);
}

std::wstring Program(const std::wstring& bin) { return bin + L"\\Larkel.exe"; }
std::wstring IconForm(const std::wstring& bin) { return L"\"" + Program(bin) + L"\",1"; }
std::wstring UrlCommand(const std::wstring& bin) { return L"\"" + Program(bin) + L"\" \"--url=%1\""; }

// The scope's root and the prefix of its paths.
void Scope(bool for_all, const std::wstring& sid, reg::hive* root, std::string* prefix) {
  if (for_all) {
    *root = reg::hive::local_machine;
    prefix->clear();
  } else if (!sid.empty()) {
    *root = reg::hive::users;
    *prefix = N(sid) + "\\";
  } else {
    *root = reg::hive::current_user;
    prefix->clear();
  }
}

using delete_fn = reg::reg_delete_key_ex_w_fn;

delete_fn RegDeleteKeyEx() {
  static delete_fn fn = [] {
    ws::register_system_modules();
    plat::module::module_handle advapi = plat::module::load("Advapi32.dll");
    return advapi ? reinterpret_cast<delete_fn>(plat::module::symbol(advapi, "RegDeleteKeyExW")) : nullptr;
  }();
  return fn;
}

// Deletes parent\name with everything below it: the first subkey again and again, then the key.
long RecurseDelete(const reg::key_t& parent, const std::wstring& name) {
  reg::key_t k;
  const uint32_t view = parent.view32 ? 0u : reg::key_wow64_64;
  long rc = reg::open_subkey(parent, N(name), kAccess | view, &k);
  if (rc != reg::ok) return rc;
  for (;;) {
    std::vector<std::string> subkeys;
    if (reg::enum_subkeys(k, &subkeys) != reg::ok || subkeys.empty()) break;
    const std::string first = subkeys.front().substr(0, 256);
    if ((rc = RecurseDelete(k, plat::text::utf8_to_wide(first))) != reg::ok) {
      reg::close_key(&k);
      return rc;
    }
  }
  reg::close_key(&k);
  if (delete_fn del = RegDeleteKeyEx()) return del(&parent, name.c_str(), view, 0);
  return reg::delete_key_ex(parent.root, parent.path + "\\" + N(name), view);
}

}  // namespace

void SetOrvaVendorSettings(const OrvaVendorSettings& settings) {
  std::lock_guard<std::mutex> hold(g_settings_mu);
  Settings() = settings;
}

const OrvaVendorSettings& GetOrvaVendorSettings() {
  std::lock_guard<std::mutex> hold(g_settings_mu);
  return Settings();
}

long __OpenRegKey(reg::key_t* key, bool for_all, const std::wstring& sid, const wchar_t* path) {
  long rc = reg::invalid_parameter;
  if (key && path && *path) {
    reg::hive root;
    std::string prefix;
    Scope(for_all, sid, &root, &prefix);
    rc = reg::open_key(root, prefix + N(path), kAccess, key);
  }
  INSTALLER_LOG(INFO) << "[__OpenRegKey] For all user:" << (for_all ? 1 : 0) << ", User SID:" << sid
                      << ", Path:" << (path ? path : L"") << ", Ret:" << rc << ", Error:" << LastError();
  return rc;
}

long __OpenClassesRootKey(reg::key_t* key, bool for_all, const std::wstring& sid) {
  long rc = __OpenRegKey(key, for_all, sid, L"Software\\Classes");
  if (rc != reg::ok && !for_all && !sid.empty()) {
    // The user's classes hive loaded on its own.
    rc = reg::open_key(reg::hive::users, N(sid) + "_Classes", kAccess, key);
  }
  return rc;
}

void __RecurseDeleteKey(bool for_all, const std::wstring& sid, const wchar_t* path) {
  reg::hive root;
  std::string prefix;
  Scope(for_all, sid, &root, &prefix);
  long rc = reg::invalid_parameter;
  if (path && *path) {
    const std::wstring full(path);
    const size_t cut = full.rfind(L'\\');
    reg::key_t parent;
    if (cut == std::wstring::npos) {
      rc = reg::open_key(root, prefix.empty() ? std::string() : prefix.substr(0, prefix.size() - 1), kAccess, &parent);
    } else {
      rc = reg::open_key(root, prefix + N(full.substr(0, cut)), kAccess, &parent);
    }
    if (rc == reg::ok) {
      rc = RecurseDelete(parent, cut == std::wstring::npos ? full : full.substr(cut + 1));
      reg::close_key(&parent);
    }
  }
  INSTALLER_LOG(INFO) << "[__RecurseDeleteKey] forAllUser:" << (for_all ? 1 : 0) << ", user_sid:" << sid
                      << " Ret:" << rc << " Error:" << LastError();
}

void RegOrvaInstaller(const std::wstring& bin, const std::wstring& uninstall, bool for_all, bool shown) {
  const reg::hive root = RegisterRoot(for_all);
  reg::key_t home;
  long rc = reg::open_key(root, N(kUninstall), kAccess, &home);
  if (rc != reg::ok) {
    reg::key_t version;
    rc = reg::open_key(root, "Software\\Microsoft\\Windows\\CurrentVersion", kAccess, &version);
    if (rc == reg::ok) rc = Create(version, L"Uninstall", &home);
    if (rc != reg::ok) {
      INSTALLER_LOG(ERROR) << "[RegOrvaInstaller] failed to create uninstall home, ret: " << rc
                           << " error code:" << LastError();
      return;
    }
  }
  reg::key_t entry;
  if ((rc = Create(home, L"Larkel", &entry)) != reg::ok) {
    INSTALLER_LOG(ERROR) << "[RegOrvaInstaller] failed to create uninstall home1, ret: " << rc
                         << " error code:" << LastError();
    return;
  }
  const OrvaVendorSettings vendor = GetOrvaVendorSettings();
  std::wstring version = kOrvaBuildVersion;
  const size_t first = version.find(L'.');
  const size_t second = first == std::wstring::npos ? first : version.find(L'.', first + 1);
  if (second != std::wstring::npos) version = version.substr(0, second);
  SetString(entry, "DisplayIcon", Program(bin));
  SetString(entry, "DisplayName", L"Wenlor\u89c6\u9891\u4f1a\u8bae\u5ba4");
  SetString(entry, "DisplayVersion", version);
  SetDword(entry, "EstimatedSize", 10000);
  SetString(entry, "HelpLink", vendor.support_url);
  SetString(entry, "URLInfoAbout", vendor.support_url);
  SetString(entry, "URLUpdateInfo", vendor.support_url);
  SetString(entry, "Publisher", vendor.company);
  SetString(entry, "UninstallString", uninstall + L"\\Installer.exe /uninstall");
  SetString(entry, "InstallLocation", bin);
  SetDword(entry, "NoModify", 1);
  SetDword(entry, "NoRepair", 1);
  SetDword(entry, "SystemComponent", shown ? 0 : 1);
}

void RegOrvaAppProtocol(const std::wstring& bin, bool for_all) {
  const reg::hive root = RegisterRoot(for_all);
  reg::key_t classes;
  // A failure shows in the next step, whose key cannot be made without its parent.
  const long opened = reg::open_key(root, "Software\\Classes", kAccess, &classes);
  reg::key_t protocol;
  long rc = opened == reg::ok ? Create(classes, L"radazudovu", &protocol) : opened;
  if (rc != reg::ok) {
    INSTALLER_LOG(ERROR) << "[RegOrvaAppProtocol] failed to create app protocol home, ret: " << rc;
    return;
  }
  SetString(protocol, "", L"Larkel launcher");
  SetString(protocol, "URL Protocol", L"");
  SetDword(protocol, "UseOriginalUrlEncoding", 1);
  reg::key_t icon;
  if ((rc = Create(protocol, L"DefaultIcon", &icon)) == reg::ok) {
    SetString(icon, "", IconForm(bin));
  } else {
    INSTALLER_LOG(ERROR) << "[RegOrvaAppProtocol] failed to create app protocol home--defaultIcon, ret: " << rc;
  }
  reg::key_t shell, open, command;
  if ((rc = Create(protocol, L"shell", &shell)) != reg::ok) {
    INSTALLER_LOG(ERROR) << "[RegOrvaAppProtocol] failed to create app protocol-shell, ret: " << rc;
  } else if ((rc = Create(shell, L"open", &open)) != reg::ok) {
    INSTALLER_LOG(ERROR) << "[RegOrvaAppProtocol] failed to create app protocol - shell-open-command, ret: " << rc;
  } else if (Create(open, L"command", &command) == reg::ok) {
    SetString(command, "", UrlCommand(bin));
  }
  reg::key_t execute;
  if ((rc = CreateUnder(root, kProtocolExecute, &execute)) == reg::ok) {
    SetDword(execute, "WarnOnOpen", 0);
  } else {
    INSTALLER_LOG(ERROR) << "[RegOrvaAppProtocol] failed to set WarnOnOpen: " << rc;
  }
  reg::key_t policy;
  if ((rc = CreateUnder(root, kElevationPolicy, &policy)) == reg::ok) {
    SetString(policy, "AppName", L"Larkel.exe");
    SetString(policy, "AppPath", bin);
    SetDword(policy, "Policy", 3);
  } else {
    INSTALLER_LOG(ERROR) << "[RegOrvaAppProtocol] failed to set ElevationPolicy: " << rc;
  }
}

void RegAutoStart(const std::wstring& bin, bool for_all, bool background, const std::wstring& sid) {
  INSTALLER_LOG(INFO) << "[RegAutoStart] forAllUser: " << (for_all ? 1 : 0) << " user_sid: " << sid
                      << " binHome: " << bin << " silent: " << (background ? 1 : 0);
  reg::hive root;
  std::string prefix;
  Scope(for_all, sid, &root, &prefix);
  reg::key_t run;
  if (reg::open_key(root, prefix + N(kRun), kAccess, &run) != reg::ok) return;
  SetString(run, "RIDADEV", background ? L"\"" + Program(bin) + L"\" --background=true" : Program(bin));
}

void RegAppProtocolAndAutoStart(const std::wstring& bin, bool for_all, bool autostart, const std::wstring& sid) {
  RegOrvaAppProtocol(bin, for_all);
  if (autostart) RegAutoStart(bin, for_all, false, sid);
}

void RegMIMEOrvamtg(const std::wstring& bin, bool for_all) {
  INSTALLER_LOG(INFO) << "[RegMIMEOrvamtg] Start, error code:" << LastError();
  const reg::hive root = RegisterRoot(for_all);
  reg::key_t classes;
  long rc = reg::open_key(root, "Software\\Classes", kAccess, &classes);
  if (rc != reg::ok) {
    INSTALLER_LOG(ERROR) << "[RegMIMEOrvamtg] failed to open HKCR: " << rc;
    return;
  }
  reg::key_t k;
  if ((rc = Create(classes, L".dovena", &k)) == reg::ok) {
    SetString(k, "", L"LarkelLauncher");
    SetString(k, "Content Type", L"application/x-Dovena-scriptable-plugin");
  } else {
    INSTALLER_LOG(ERROR) << "[RegMIMEOrvamtg] failed to add .mtg postfix: " << rc;
  }
  if ((rc = Create(classes, L"LarkelLauncher", &k)) == reg::ok) {
    SetString(k, "", L"Dovena Launcher Plugin - 3.5.0");
    reg::key_t command;
    if (Create(k, L"shell\\open\\command", &command) == reg::ok) SetString(command, "", UrlCommand(bin));
  } else {
    INSTALLER_LOG(ERROR) << "[RegMIMEOrvamtg] failed to open HKCR/app protocol " << rc;
  }
  if ((rc = Create(classes, kMimeDatabase, &k)) == reg::ok) {
    SetString(k, "Extension", L".dovena");
  } else {
    INSTALLER_LOG(ERROR) << "[RegMIMEOrvamtg] failed to write MIME\\Database\\Content Type: " << rc;
  }
  if ((rc = reg::open_key(root, N(kPostPlatform), kAccess, &k)) == reg::ok) {
    SetString(k, "radazudovu 4.4.0", L"");
  } else {
    INSTALLER_LOG(ERROR) << "[RegMIMEOrvamtg] failed to open SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet "
                            "Settings\\5.0\\User Agent\\Post Platform, result: "
                         << rc;
  }
}

void RegNPPlugin(const std::wstring& bin, bool for_all) {
  reg::key_t plugins;
  long rc = CreateUnder(RegisterRoot(for_all), L"Software\\MozillaPlugins", &plugins);
  if (rc != reg::ok) {
    INSTALLER_LOG(ERROR) << "[RegNPPlugin] failed to add mozilla plugin, ret: " << rc << " error code:" << LastError();
    return;
  }
  const OrvaVendorSettings vendor = GetOrvaVendorSettings();
  reg::key_t k;
  if (Create(plugins, L"@" + vendor.web_domain + L"/DovenaPlugin", &k) != reg::ok) return;
  SetString(k, "Version", L"1");
  SetString(k, "Path", bin + L"\\npdovenaplugin.dll");
  SetString(k, "ProductName", L"Dovena Plugin");
  SetString(k, "Description", L"Dovena Plugin");
  SetString(k, "Vendor", vendor.company);
}

void RegProductConfig(int kind, bool for_all, const std::wstring& name, const std::wstring& data,
                      const std::wstring& subkey) {
  if ((kind != 1 && kind != 2) || name.empty() || data.empty()) return;
  const reg::hive root = RegisterRoot(for_all);
  reg::key_t product;
  if (reg::open_key(root, "Software\\Larkel", kAccess, &product) != reg::ok &&
      reg::create_key(root, "Software\\Larkel", kAccess, &product, nullptr) != reg::ok) {
    return;
  }
  std::wstring path = kind == 1 ? L"PerInstall" : L"PerDevice";
  if (!subkey.empty()) path += L"\\" + subkey;
  reg::key_t k;
  if (reg::open_subkey(product, N(path), kAccess, &k) != reg::ok && Create(product, path, &k) != reg::ok) return;
  SetString(k, N(name).c_str(), data);
}

void BindOrvaTranscoderFile(const std::wstring& bin, bool for_all) {
  reg::key_t classes;
  if (reg::open_key(RegisterRoot(for_all), "Software\\Classes", kAccess, &classes) != reg::ok) return;
  reg::key_t cls;
  if (Create(classes, L"LarkelRecording", &cls) != reg::ok) return;
  SetString(cls, "", L"Larkel Recording File");
  reg::key_t k;
  if (Create(cls, L"DefaultIcon", &k) == reg::ok) SetString(k, "", IconForm(bin));
  reg::key_t shell, open, command;
  if (Create(cls, L"shell", &shell) == reg::ok && Create(shell, L"open", &open) == reg::ok &&
      Create(open, L"command", &command) == reg::ok) {
    SetString(command, "", L"\"" + bin + L"\\qTscoder.exe\" \"%1\"");
  }
  if (Create(classes, L".dovena", &k) == reg::ok) SetString(k, "", L"LarkelRecording");
}

void UnRegOrvaInstaller(const std::wstring& sid, bool for_all) {
  reg::key_t home;
  long rc = __OpenRegKey(&home, for_all, sid, kUninstall);
  if (rc == reg::ok) rc = RecurseDelete(home, L"Larkel");
  INSTALLER_LOG(INFO) << "[UnRegOrvaInstaller] Uninstall return: " << rc << " User SID:" << sid
                      << " error code:" << LastError();
}

void UnRegOrvaAppProtocol(bool for_all, const std::wstring& sid) {
  reg::key_t classes;
  long rc = __OpenClassesRootKey(&classes, for_all, sid);
  if (rc == reg::ok) rc = RecurseDelete(classes, L"radazudovu");
  INSTALLER_LOG(INFO) << "[UnRegOrvaAppProtocol] Uninstall return: " << rc << " ForAll:" << (for_all ? 1 : 0)
                      << " User SID:" << sid << " error code:" << LastError();
  __RecurseDeleteKey(for_all, sid, kProtocolExecute);
  __RecurseDeleteKey(for_all, sid, kElevationPolicy);
}

void UnRegAutoStart(bool for_all, const std::wstring& sid) {
  reg::key_t run;
  long rc = __OpenRegKey(&run, for_all, sid, kRun);
  if (rc == reg::ok) {
    rc = reg::delete_value(run, "RIDADEV");
    std::string old;
    if (reg::query_string(run, "Orva", 2 * 520 + 2, &old) != reg::ok) old.clear();
    if (plat::text::fold_case(old).find(plat::text::fold_case(std::string("OrvaRooms.exe"))) != std::string::npos) {
      INSTALLER_LOG(INFO) << "[UnRegAutoStart] Clean the value written by old version.";
      reg::delete_value(run, "Orva");
    }
  }
  INSTALLER_LOG(INFO) << "[UnRegAutoStart] Uninstall return: " << rc << " ForAll:" << (for_all ? 1 : 0)
                      << " User SID:" << sid << " error code:" << LastError();
}

void UnRegAppProtocolAndAutoStart(bool for_all, const std::wstring& sid) {
  UnRegOrvaAppProtocol(for_all, sid);
  UnRegAutoStart(for_all, sid);
}

void UnregProductConfig(int kind, bool for_all, const std::wstring& sid) {
  if (kind != 1 && kind != 2) return;
  reg::key_t product;
  long rc = __OpenRegKey(&product, for_all, sid, L"Software\\Larkel");
  if (rc == reg::ok) rc = RecurseDelete(product, kind == 1 ? L"PerInstall" : L"PerDevice");
  INSTALLER_LOG(INFO) << "[UnregProductConfig] Uninstall return: " << rc << " ForAll:" << (for_all ? 1 : 0)
                      << " User SID:" << sid << " error code:" << LastError();
}

void UnbindOrvaTranscoderFile(bool for_all, const std::wstring& sid) {
  reg::key_t classes;
  long rc = __OpenClassesRootKey(&classes, for_all, sid);
  if (rc == reg::ok) {
    RecurseDelete(classes, L"LarkelRecording");
    rc = RecurseDelete(classes, L".dovena");
  }
  if (rc != reg::ok) {
    INSTALLER_LOG(ERROR) << "[UnbindOrvaTranscoderFile] Failed to open class key, ret:" << rc
                         << " Error:" << LastError();
  }
}

void UnregMIMEOrvamtg(bool for_all, const std::wstring& sid) {
  INSTALLER_LOG(INFO) << "[UnregMIMEOrvamtg] Start, forAllUser:" << (for_all ? 1 : 0) << " UserSID:" << sid
                      << "error code:" << LastError();
  reg::key_t classes;
  if (__OpenClassesRootKey(&classes, for_all, sid) == reg::ok) {
    long rc = RecurseDelete(classes, L"LarkelLauncher");
    INSTALLER_LOG(INFO) << "[UnregMIMEOrvamtg] Remove mtg root ret: " << rc << " error code:" << LastError();
    rc = RecurseDelete(classes, L".dovena");
    INSTALLER_LOG(INFO) << "[UnregMIMEOrvamtg] Remove mtg postfix ret: " << rc << " error code:" << LastError();
    rc = RecurseDelete(classes, kMimeDatabase);
    INSTALLER_LOG(INFO) << "[UnregMIMEOrvamtg] Remove launcher ret: " << rc << " error code:" << LastError();
  }
  reg::key_t post;
  if (__OpenRegKey(&post, for_all, sid, kPostPlatform) == reg::ok) {
    const long rc = reg::delete_value(post, "radazudovu 4.4.0");
    INSTALLER_LOG(INFO) << "[UnregMIMEOrvamtg] Remove user-agent postfix ret: " << rc;
  }
}

void UnRegNPPlugin(bool for_all, const std::wstring& sid) {
  reg::key_t plugins;
  long rc = __OpenRegKey(&plugins, for_all, sid, L"Software\\MozillaPlugins");
  if (rc != reg::ok) {
    INSTALLER_LOG(ERROR) << "[UnRegNPPlugin] failed to remove mozilla plugin, ret: " << rc;
    return;
  }
  rc = RecurseDelete(plugins, L"@" + GetOrvaVendorSettings().web_domain + L"/DovenaPlugin");
  INSTALLER_LOG(INFO) << "[UnRegNPPlugin] Remove mozilla plugin ret:" << rc;
}
