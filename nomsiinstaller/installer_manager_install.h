// What the install state machine (installer_manager_install.cc) offers beside the manager's own
// operations: the private copy of the package, the message to the running room client, and the
// hooks its tests drive the machine with.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace installer {

class CInstallerManager;
class CGDPRConfirmWindow;

// Sent to the running room client's "QPToolBarParentWndClass" window once the receiver package
// is in place (both parameters 0).
inline constexpr uint32_t kMsgReceiverPackageInstalled = 9916;

// Makes a fresh private folder ("C:\Windows\Temp\" and a random name, writable only by
// Administrators and SYSTEM), copies the package into it and checks the copy against the digest
// the parent handed over (when there is one). On success *copy is the copy's path and the
// product installer unpacks into the folder; otherwise "package refused:" is logged, 10109
// recorded and made the last error, and the folder is gone again.
bool PreparePrivatePackage(CInstallerManager& manager, const std::wstring& package, std::wstring* copy);

// Tests: a function called with the consent window after it was made and before its modal run
// (posted clicks and keys drive it); the busy flag; and a fresh machine (busy flag, unpack
// retries, runtime process) for the next manager of the test process.
void SetConsentWindowHookForTesting(std::function<void(CGDPRConfirmWindow&)> hook);
bool IsInstallMachineBusyForTesting();
void ResetInstallMachineForTesting();

}  // namespace installer
