#include "kestrinptappmodule/p2p/OrvaFirewallUtil.h"

#include <string>

#include "nomsiinstaller/firewall_util.h"
#include "platform/winsys/winsys.h"

namespace {

// The rule table belongs to the machine of the firewall stand-in; without one there is no table
// to ask (the stand-in would read a file of the current folder).
bool HasFirewallMachine() { return !plat::winsys::root().empty(); }

}  // namespace

bool OrvaInstallerFirewallUtil::IsUsable() {
  if (!HasFirewallMachine()) return false;
  installer::COrvaFirewallUtil util;
  return util.m_bUsable != 0;
}

int OrvaInstallerFirewallUtil::IsAppRuleEnabled(const Jvt::CStringW& applicationPath) {
  if (!HasFirewallMachine()) return -1;
  installer::COrvaFirewallUtil util;
  if (util.m_bUsable == 0) return -1;
  const std::wstring path(applicationPath.view());
  return util.HasFirewallException(path.c_str()) ? 1 : 0;
}

int OrvaInstallerFirewallUtil::LaunchAddFirewallExceptionInstaller(
    const Jvt::CStringW& binHome, const Jvt::CStringW& installerPath, uint32_t* lastError) {
  const std::wstring installer(installerPath.view());
  const std::wstring folder(binHome.view());
  if (installer::LaunchAddFirewallExceptionInstaller(installer.c_str(), 0, folder.c_str())) return 1;
  if (lastError != nullptr) *lastError = plat::winsys::last_error();
  return 0;
}
