// The Shell Launcher of Windows' IoT editions through WMI (class "WESL_UserSetting" in
// "root\standardcimv2\embedded"): set, read and remove a user's custom shell, read the default
// shell, and read or switch the feature. Every operation opens its own connection.
#pragma once

#include <cstdint>
#include <string>

namespace installer {

class ShellLauncher {
 public:
  ShellLauncher();
  ~ShellLauncher();
  ShellLauncher(const ShellLauncher&) = delete;
  ShellLauncher& operator=(const ShellLauncher&) = delete;

  static bool IsFeatureEnabled();
  bool SetCustomShell(const std::wstring& sid, const std::wstring& shell);
  bool GetCustomShell(const std::wstring& sid, std::wstring& shell, int32_t& default_action);
  bool RemoveCustomShell(const std::wstring& sid);
  bool GetDefaultShell(std::wstring& shell, int32_t& default_action);
  bool IsEnabled(bool& enabled);
  bool SetEnabled(bool enabled);

 private:
  bool m_bComInitialized = false;
};

}  // namespace installer
