#include "nomsiinstaller/product_util.h"

#include <cstring>

#include "platform/module/module.h"
#include "platform/os/os.h"
#include "platform/process/command_line.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/win/win.h"

namespace installer {
namespace ws = plat::winsys;
namespace reg = plat::registry;
namespace {

constexpr const char* kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Larkel";

std::wstring ProductUtilWide(const std::string& s) { return plat::text::utf8_to_wide(s); }
std::string ProductUtilNarrow(const std::wstring& s) { return plat::text::wide_to_utf8(s); }

// A registry string as Windows keeps it (UTF-16LE, usually with its terminator) in UTF-8.
std::string RegistryText(const std::vector<uint8_t>& data) {
  std::wstring w;
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    wchar_t c = static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
    if (c == 0) break;
    w += c;
  }
  return ProductUtilNarrow(w);
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The debugger lines of the launch carry the client's launch parameters: its secrets go out as
// "<redacted>".
std::wstring Redacted(const std::wstring& text) {
  std::wstring out = plat::process::redact_option_values(text, {L"pwd", L"tk", L"token"});
  return plat::process::redact_query_values(out, {L"pwd", L"tk", L"token"});
}

std::string Encoded(const std::string& value) {
  std::string out(value.size() * 3 + 1, '\0');
  if (!UrlEncode(value.c_str(), out.data(), out.size())) return std::string();
  out.resize(std::strlen(out.c_str()));
  return out;
}

}  // namespace

// ---- CPluginImpHelper ----

CPluginImpHelper::CPluginImpHelper() = default;
CPluginImpHelper::~CPluginImpHelper() = default;

CPluginImpHelper& PluginImpHelper() {
  static auto* helper = new CPluginImpHelper();
  return *helper;
}

ProductPathHelper* CPluginImpHelper::PathHelper(int kind) {
  if (!m_pPathHelper) m_pPathHelper = std::make_unique<ProductPathHelper>(kind);
  return m_pPathHelper.get();
}

void CPluginImpHelper::SetLaunchParam(const char* name, const char* value, bool decode) {
  if (!name) return;
  std::unique_ptr<char[]> decoded;
  if (decode && value) {
    decoded.reset(UrlDecode(value));
    value = decoded.get();
  }
  bool fits = value && std::strlen(name) <= kMaxNameBytes && std::strlen(value) <= kMaxValueBytes;
  for (auto& [n, v] : m_params) {
    if (n == name) {
      v = fits ? value : "";
      return;
    }
  }
  if (fits) m_params.emplace_back(name, value);
}

const char* CPluginImpHelper::GetLaunchParam(const char* name) const {
  if (!name) return nullptr;
  for (const auto& [n, v] : m_params) {
    if (n == name) return v.c_str();
  }
  return nullptr;
}

bool CPluginImpHelper::GetLaunchParamAt(size_t i, const char** name, const char** value) const {
  if (i >= m_params.size()) return false;
  if (name) *name = m_params[i].first.c_str();
  if (value) *value = m_params[i].second.c_str();
  return true;
}

bool CPluginImpHelper::ReadInstallLocation(char* buffer, size_t size, bool administrator) {
  if (!buffer || size == 0) return false;
  reg::key_t k;
  if (reg::open_key(administrator ? reg::hive::local_machine : reg::hive::current_user, kUninstallKey, reg::key_read,
                    &k) != reg::ok) {
    return false;
  }
  uint32_t type = 0;
  std::vector<uint8_t> data;
  if (reg::query_value(k, "InstallLocation", &type, &data) != reg::ok) return false;
  if (type != reg::reg_sz && type != reg::reg_expand_sz) return false;
  std::string text = RegistryText(data);
  if (text.size() + 1 > size) return false;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

bool CPluginImpHelper::GetInstallPath(int kind, const InstallPathRequest& request) {
  if (!request.buffer || request.size == 0) return false;
  ProductPathHelper* paths = PathHelper(kind);
  if (!request.skip_registry) {
    std::vector<char> location(request.size, '\0');
    if (ReadInstallLocation(location.data(), location.size(), IsUserAdmin())) {
      InstallationList found;
      // The location must hold the room product's files (an empty sub-folder name).
      if (paths->CheckInstallFolder(location.data(), "", &found) && !found.empty()) {
        std::memcpy(request.buffer, location.data(), std::strlen(location.data()) + 1);
        ws::output_debug_string(L"[CPluginImpHelper::GetInstallPath] Get Install Path:" + ProductUtilWide(location.data()));
        return true;
      }
    }
  }
  InstallationList copies;
  paths->FindInstallFoldersInOrder(&copies);
  if (copies.empty() || copies[0].path.size() + 1 > request.size) return false;
  std::memcpy(request.buffer, copies[0].path.c_str(), copies[0].path.size() + 1);
  if (request.create_folder) ws::create_directory(ProductUtilWide(copies[0].path));
  return true;
}

int CPluginImpHelper::LaunchPTApp(int kind, const char* command_line, bool encode_all, bool skip_registry) {
  std::string url = "dovena://win.launch?";
  for (const auto& [name, value] : m_params) {
    url += name + "=" + (name == "uname" && !encode_all ? value : Encoded(value)) + "&";
  }
  char folder[1024] = {};
  InstallPathRequest request;
  request.buffer = folder;
  request.size = sizeof folder;
  request.skip_registry = skip_registry;
  if (!GetInstallPath(kind, request)) {
    ws::output_debug_string(L"[CPluginImpHelper::LaunchPTApp] Error, failed to get install paht");
    return 1;
  }
  std::string program = std::string(folder) + "\\" + "Larkel.exe";
  std::string args;
  if (command_line && *command_line) {
    args = command_line;
  } else if (!m_params.empty()) {
    args = " --url=" + url;  // with the blank that joins it to the program: two blanks
  }
  std::string line = args.empty() ? program : program + " " + args;
  ws::output_debug_string(Redacted(L"[CPluginImpHelper::LaunchPTApp] To call API ShellExecuteA, program:" +
                                   ProductUtilWide(program) + L"cmd line:" + ProductUtilWide(line)));
  std::unique_ptr<wchar_t[]> wide_program(AnsiToWide(program.c_str()));
  if (!wide_program) {
    ws::output_debug_string(L"[CPluginImpHelper::LaunchPTApp] failed to lauch app, ChA2W error");
    return 1;
  }
  std::wstring wide_args = ProductUtilWide(args);
  return LaunchAsShellUser(wide_program.get(), wide_args.c_str(), nullptr, 1 /* SW_SHOWNORMAL */) ? 0 : 1;
}

// ---- free functions ----

ws::token_handle GetShellUserToken() {
  plat::win::hwnd tray = plat::win::find_window(L"Shell_TrayWnd", nullptr);
  if (!tray) return 0;
  uint32_t pid = 0;
  plat::win::window_thread_process_id(tray, &pid);
  ws::token_handle process_token = 0, primary = 0;
  if (pid == 0 || !ws::open_process_token(pid, &process_token)) return 0;
  bool ok = ws::duplicate_token_ex(process_token, ws::TokenPrimary, &primary);
  ws::close_handle(process_token);
  return ok ? primary : 0;
}

bool LaunchAsShellUser(const wchar_t* file, const wchar_t* parameters, const wchar_t* folder, int show_command) {
  if (!file) return false;
  std::wstring params = parameters ? parameters : L"";
  if (!IsUserAdmin()) {
    ws::launched_process p;
    return ws::shell_execute(L"open", file, params, &p, show_command);
  }
  ws::token_handle token = GetShellUserToken();
  if (!token) return false;
  ws::register_system_modules();
  static plat::module::module_handle advapi = plat::module::load("ADVAPI32.dll");
  auto create = advapi ? reinterpret_cast<ws::create_process_with_token_w_fn>(
                             plat::module::symbol(advapi, "CreateProcessWithTokenW"))
                       : nullptr;
  if (!create) {
    ws::close_handle(token);
    return false;
  }
  // The client gets the line the launch composed: the program and its arguments.
  std::wstring line = std::wstring(file) + (params.empty() ? L"" : L" " + params);
  std::vector<wchar_t> buffer(line.begin(), line.end());
  buffer.push_back(0);
  ws::process_information info;
  int ok = create(token, ws::LOGON_WITH_PROFILE, file, buffer.data(), 0x20 /* NORMAL_PRIORITY_CLASS */, nullptr,
                  folder, nullptr, &info);
  ws::close_handle(token);
  return ok != 0;
}

bool IsUserAdmin() {
  ws::token_handle t = 0;
  if (!ws::open_process_token(0, &t)) return false;
  bool member = false;
  bool ok = ws::check_token_membership(t, ws::kAdministratorsSid, &member);
  ws::close_handle(t);
  return ok && member;
}

bool IsVC2008RuntimeRegistered() {
  static const char* const kCodes[] = {
      "{FF66E9F6-83E7-3A3E-AF14-8DE9A809A6A4}", "{9A25302D-30C0-39D9-BD6F-21E6EC160475}",
      "{1F1C2DFC-2D24-3E06-BCB8-725134ADF989}", "{9BE518E6-ECC6-35A9-88E4-87755C07200F}"};
  for (const char* code : kCodes) {
    reg::key_t k;
    std::string path = std::string("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + code;
    if (reg::open_key(reg::hive::local_machine, path, reg::key_read, &k) == reg::ok) return true;
  }
  return false;
}

bool IsVC2008RuntimeInSxS() {
  ws::find_data d;
  ws::find_handle h = ws::find_first_file(ws::windows_directory() + L"\\winsxs\\x86_microsoft.vc90.crt_*", &d);
  if (!h) return false;
  ws::find_close(h);
  return true;
}

bool GetOSVersion(uint32_t* platform, uint32_t* major, uint32_t* minor) {
  plat::os::identity_t id = plat::os::identity();
  if (platform) *platform = id.platform_id;
  if (major) *major = id.reported.major;
  if (minor) *minor = id.reported.minor;
  return true;
}

bool IsPreVista(bool default_answer) {
  uint32_t platform = 0, major = 0, minor = 0;
  if (!GetOSVersion(&platform, &major, &minor)) return default_answer;
  switch (platform) {
    case 0:  // Win32s
    case 1:  // Windows 9x
      return true;
    case 2:  // NT
      return major <= 5;
    default:
      return default_answer;
  }
}

bool IsWindowsVersionOrGreater(uint32_t major, uint32_t minor, uint16_t service_pack_major) {
  ws::register_system_modules();
  plat::module::module_handle ntdll = plat::module::load("ntdll.dll");
  if (!ntdll) return false;
  auto get = reinterpret_cast<ws::rtl_get_version_fn>(plat::module::symbol(ntdll, "RtlGetVersion"));
  ws::rtl_os_version_info info;
  info.size = sizeof info;
  bool ok = get && get(&info) == 0;
  plat::module::unload(ntdll);
  if (!ok) return false;
  if (info.major != major) return info.major > major;
  if (info.minor != minor) return info.minor > minor;
  return info.service_pack_major >= service_pack_major;
}

bool IsWindows7OrLater() { return IsWindowsVersionOrGreater(6, 1, 0); }

bool IsWindowsVersionAtLeast(uint32_t major, uint32_t minor, uint16_t service_pack_major) {
  return plat::os::is_version_at_least(major, minor, service_pack_major);
}

bool IsDiskFull() { return ws::last_error() == ws::ERROR_DISK_FULL; }

bool GetDesktopFolder(std::wstring* buffer, bool all_users) {
  if (!buffer) return false;
  return ws::sh_get_special_folder_path(buffer, all_users ? ws::CSIDL_COMMON_DESKTOPDIRECTORY : ws::CSIDL_DESKTOP,
                                        true);
}

bool GetProgramsFolder(std::wstring* buffer, bool all_users) {
  if (!buffer) return false;
  return ws::sh_get_special_folder_path(buffer, all_users ? ws::CSIDL_COMMON_PROGRAMS : ws::CSIDL_PROGRAMS, true);
}

ws::hresult CreateShortCut(const wchar_t* target, const wchar_t* arguments, const wchar_t* link_file,
                           const wchar_t* description, int show_command, const wchar_t* working_folder,
                           const wchar_t* icon_file, int icon_index, bool app_id) {
  ws::hresult init = ws::co_initialize_ex(ws::COINIT_APARTMENTTHREADED);
  ws::hresult hr = ws::E_INVALIDARG;
  bool valid = target && *target && link_file && *link_file && arguments && description && working_folder &&
               icon_file && show_command >= 0 && icon_index >= 0;
  if (valid) {
    ws::shell_link link;
    if (app_id && IsWindows7OrLater()) {
      // Failures here are ignored.
      if (ws::SUCCEEDED(link.SetAppUserModelID(L"Dovena.Larkel"))) link.Commit();
    }
    hr = link.SetPath(target);
    if (ws::SUCCEEDED(hr)) hr = link.SetArguments(arguments);
    if (ws::SUCCEEDED(hr) && *description) hr = link.SetDescription(description);
    if (ws::SUCCEEDED(hr) && *working_folder) hr = link.SetWorkingDirectory(working_folder);
    if (ws::SUCCEEDED(hr) && *icon_file) hr = link.SetIconLocation(icon_file, icon_index);
    if (ws::SUCCEEDED(hr) && show_command > 0) hr = link.SetShowCmd(show_command);
    if (ws::SUCCEEDED(hr)) hr = link.Save(link_file, true);
  }
  // Only a successful initialisation is undone: another mode's initialisation is the thread's.
  if (ws::SUCCEEDED(init)) ws::co_uninitialize();
  return hr;
}

wchar_t* AnsiToWide(const char* text) {
  if (!text) return nullptr;
  std::wstring w = ProductUtilWide(text);
  auto* out = new wchar_t[w.size() + 1];
  std::memcpy(out, w.c_str(), (w.size() + 1) * sizeof(wchar_t));
  return out;
}

char* WideToAnsi(const wchar_t* text) {
  if (!text) return nullptr;
  std::string n = ProductUtilNarrow(text);
  // Room for four bytes per character, as the ANSI buffer has.
  size_t room = std::wcslen(text) * 4 + 1;
  auto* out = new char[room > n.size() + 1 ? room : n.size() + 1];
  std::memcpy(out, n.c_str(), n.size() + 1);
  return out;
}

char* WideToUtf8(const wchar_t* text) {
  if (!text || !*text) return nullptr;
  std::string n = ProductUtilNarrow(text);
  auto* out = new char[n.size() + 1];
  std::memcpy(out, n.c_str(), n.size() + 1);
  return out;
}

wchar_t* Utf8ToWide(const char* text) {
  if (!text || !*text) return nullptr;
  return AnsiToWide(text);
}

bool UrlEncode(const char* text, char* out, size_t length) {
  if (!text || !out) return false;
  size_t n = std::strlen(text);
  if (length < n * 3 + 1) return false;
  static const char kHex[] = "0123456789abcdef";
  size_t o = 0;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_';
    if (plain) {
      out[o++] = static_cast<char>(c);
    } else if (c == ' ') {
      out[o++] = '%';
      out[o++] = '2';
      out[o++] = '0';
    } else {
      out[o++] = '%';
      out[o++] = kHex[c >> 4];
      out[o++] = kHex[c & 15];
    }
  }
  out[o] = '\0';
  return true;
}

char* UrlDecode(const char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text);
  auto* out = new char[n + 1];
  size_t o = 0;
  for (size_t i = 0; i < n; ++i) {
    if (text[i] == '%' && i + 2 < n && Hex(text[i + 1]) >= 0 && Hex(text[i + 2]) >= 0) {
      out[o++] = static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2]));
      i += 2;
    } else {
      out[o++] = text[i];
    }
  }
  out[o] = '\0';
  return out;
}

}  // namespace installer
