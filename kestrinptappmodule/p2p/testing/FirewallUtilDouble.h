// The P2P probing's firewall gate in tests: a rule table, failures and recorded installer
// starts that the test sets.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kestrinptappmodule/p2p/OrvaFirewallUtil.h"

class OrvaFirewallUtilDouble final : public IOrvaFirewallUtil {
 public:
  bool IsUsable() override { return usable; }
  int IsAppRuleEnabled(const Jvt::CStringW& applicationPath) override;
  int LaunchAddFirewallExceptionInstaller(const Jvt::CStringW& binHome,
                                          const Jvt::CStringW& installerPath,
                                          uint32_t* lastError) override;

  bool usable = true;
  bool queryFails = false;
  std::vector<std::wstring> enabledRules;  // programs with an enabled allow rule
  bool launchSucceeds = true;
  uint32_t launchError = 5;
  // Each start: the installer path and its parameters.
  std::vector<std::pair<std::wstring, std::wstring>> launches;
};
