#include "kestrinptappmodule/p2p/testing/FirewallUtilDouble.h"

#include <algorithm>

int OrvaFirewallUtilDouble::IsAppRuleEnabled(const Jvt::CStringW& applicationPath) {
  if (!usable || queryFails) return -1;
  const std::wstring path(applicationPath.view());
  return std::find(enabledRules.begin(), enabledRules.end(), path) != enabledRules.end() ? 1 : 0;
}

int OrvaFirewallUtilDouble::LaunchAddFirewallExceptionInstaller(const Jvt::CStringW& binHome,
                                                                const Jvt::CStringW& installerPath,
                                                                uint32_t* lastError) {
  if (installerPath.IsEmpty()) return 0;
  launches.emplace_back(std::wstring(installerPath.view()),
                        L"/addfwexception --bin_home=\"" + std::wstring(binHome.view()) + L"\"");
  if (!launchSucceeds) {
    if (lastError != nullptr) *lastError = launchError;
    return 0;
  }
  return 1;
}
