// Inbound allow rules of the Windows Firewall for the room programs: COrvaFirewallUtil over the
// firewall's COM interface, a process-wide instance reached through four free functions, and the
// start of an elevated, hidden installer that adds the rules when this process may not.
#pragma once

#include <cstdint>
#include <string>

#include "platform/winsys/winsys.h"

namespace installer {

class COrvaFirewallUtil {
 public:
  COrvaFirewallUtil();
  ~COrvaFirewallUtil();
  COrvaFirewallUtil(const COrvaFirewallUtil&) = delete;
  COrvaFirewallUtil& operator=(const COrvaFirewallUtil&) = delete;

  bool AddFirewallException(const wchar_t* program, const wchar_t* rule_name);
  // Whether an enabled allow rule names exactly this program path (letter case included).
  bool HasFirewallException(const wchar_t* program);

  plat::winsys::hresult m_hrComInit = 0;
  int32_t m_bUsable = 1;
  plat::winsys::net_fw_policy2* m_pNetFwPolicy2 = nullptr;
};

// Adds one inbound allow rule for the program under the name; 0 when it was added.
plat::winsys::hresult AddFirewallRule(const wchar_t* rule_name, plat::winsys::net_fw_policy2* policy,
                                      const wchar_t* program);

extern COrvaFirewallUtil* g_pFirewallUtil;
bool InitFirewallUtil();
bool AddAppFirewallException(const wchar_t* program, const wchar_t* rule_name);
bool HasAppFirewallException(const wchar_t* program);
void UninitFirewallUtil();

// Starts the installer elevated and hidden with "/addfwexception --bin_home="<folder>"" (the
// folder made when missing, in its short form where it has one); true when it started.
bool LaunchAddFirewallExceptionInstaller(const wchar_t* installer, uintptr_t owner, const wchar_t* bin_folder);
// The folder's short form (made first when missing), or "" on failure.
std::wstring GetShortFolderPath(const wchar_t* folder);

}  // namespace installer
