// Starting the room client "Larkel.exe" in the logged-on user's session as that user: four ways
// tried in order, never with the installer's own (elevated) rights.
#pragma once

#include <cstdint>
#include <string>

#include "nomsiinstaller/PureClean/impersonation.h"
#include "nomsiinstaller/command_line.h"
#include "platform/winsys/winsys.h"

namespace installer {

void LaunchPTProgram(const InstallerCommandLine& options);
bool LaunchProcessAsCurrentUser(const std::wstring& program, const std::wstring& command_line);
bool Commit_LaunchOrvaApp_Ex(const std::wstring& program, const std::wstring& command_line);
bool LaunchProcessAsCurrentUser_Old(const std::wstring& program, const std::wstring& command_line);
// A primary token of a process of that user (the caller closes it), or 0.
plat::winsys::token_handle GetTokenForSid(const std::wstring& sid);
bool GetProcessSID(uint32_t process, std::wstring* sid);
plat::winsys::token_handle DupProcessToken(uint32_t process);
bool LaunchCommandWithToken(plat::winsys::token_handle token, const std::wstring& program,
                            const std::wstring& command_line);

// Starts a program while the worker impersonates the user: as that user, from the thread's
// token made primary, never with the installer's own token.
class LaunchProcessJob : public qImpersonation::IJob {
 public:
  bool ShouldRun(bool impersonated) override { return impersonated; }
  void Run() override;
  void AfterRun() override {}

  std::wstring m_strApplication;
  std::wstring m_strCommandLine;
  uint32_t m_hProcess = 0;  // the started program's process id, 0 when none
  uint32_t m_dwError = 0;
  // The command line as passed (the first 2047 characters).
  std::wstring m_strPassed;
};

// The ways can be made to fail one by one (tests of the order).
struct LaunchWaysForTesting {
  bool fail_current_user = false;
  bool fail_room_client = false;
  bool fail_console_session = false;
};
void SetLaunchWaysForTesting(const LaunchWaysForTesting& ways);

}  // namespace installer
