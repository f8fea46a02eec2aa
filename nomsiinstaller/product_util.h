// Small services the installer's flows share: the installed room client and its start as the
// desktop user with its launch parameters, the install location, run-time, rights and version
// checks, text conversions, URL encoding and the shell's desktop and Start-menu folders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "nomsiinstaller/product_path.h"
#include "platform/winsys/winsys.h"

namespace installer {

// Where GetInstallPath writes, and how.
struct InstallPathRequest {
  char* buffer = nullptr;
  size_t size = 0;
  bool create_folder = false;
  bool skip_registry = false;
};

class CPluginImpHelper {
 public:
  static constexpr size_t kMaxNameBytes = 127;
  static constexpr size_t kMaxValueBytes = 2047;

  CPluginImpHelper();
  ~CPluginImpHelper();

  // Stores one launch parameter (see the store's size rules in the .cc).
  void SetLaunchParam(const char* name, const char* value, bool decode);
  const char* GetLaunchParam(const char* name) const;
  size_t GetLaunchParamCount() const { return m_params.size(); }
  bool GetLaunchParamAt(size_t i, const char** name, const char** value) const;

  // "InstallLocation" of "Software\Microsoft\Windows\CurrentVersion\Uninstall\Larkel" in HKLM
  // (administrator) or HKCU: REG_SZ or REG_EXPAND_SZ that fits the buffer.
  bool ReadInstallLocation(char* buffer, size_t size, bool administrator);
  bool GetInstallPath(int kind, const InstallPathRequest& request);
  // 0 when the client was started, else 1.
  int LaunchPTApp(int kind, const char* command_line, bool encode_all, bool skip_registry);

  ProductPathHelper* PathHelper(int kind);

 private:
  std::unique_ptr<ProductPathHelper> m_pPathHelper;
  std::vector<std::pair<std::string, std::string>> m_params;
};

// The process's one helper.
CPluginImpHelper& PluginImpHelper();

// Starts a program as the user of the desktop shell: through "open" for a standard user, else
// with CreateProcessWithTokenW and the shell's token.
bool LaunchAsShellUser(const wchar_t* file, const wchar_t* parameters, const wchar_t* folder, int show_command);
// A primary token of the desktop shell's user (the owner of the "Shell_TrayWnd" window); 0 when
// there is none. The caller closes it.
plat::winsys::token_handle GetShellUserToken();
bool IsUserAdmin();
bool IsVC2008RuntimeRegistered();
bool IsVC2008RuntimeInSxS();
bool GetOSVersion(uint32_t* platform, uint32_t* major, uint32_t* minor);
bool IsPreVista(bool default_answer);
bool IsWindowsVersionOrGreater(uint32_t major, uint32_t minor, uint16_t service_pack_major);
bool IsWindows7OrLater();
bool IsWindowsVersionAtLeast(uint32_t major, uint32_t minor, uint16_t service_pack_major);
bool IsDiskFull();
bool GetDesktopFolder(std::wstring* buffer, bool all_users);
bool GetProgramsFolder(std::wstring* buffer, bool all_users);

// Writes a shortcut file (see the .cc); S_OK or the failing step's result, E_INVALIDARG for a
// missing target or link file, a null text or a negative show command or icon index.
plat::winsys::hresult CreateShortCut(const wchar_t* target, const wchar_t* arguments, const wchar_t* link_file,
                                     const wchar_t* description, int show_command, const wchar_t* working_folder,
                                     const wchar_t* icon_file, int icon_index, bool app_id);

// Conversions; each returns a new[] buffer the caller frees with delete[], null for a null input.
// ANSI is UTF-8 in this build.
wchar_t* AnsiToWide(const char* text);
char* WideToAnsi(const wchar_t* text);
char* WideToUtf8(const wchar_t* text);     // null for an empty input too
wchar_t* Utf8ToWide(const char* text);     // null for an empty input too

// Letters, digits, '-', '.', '_' stay; a blank is "%20"; any other byte "%xx" (lower case).
// out holds 3 bytes per input byte plus one. False for a null text or buffer or a short buffer.
bool UrlEncode(const char* text, char* out, size_t length);
// "%" and two hexadecimal digits become that byte; new[] buffer, null for a null text.
char* UrlDecode(const char* text);

}  // namespace installer
