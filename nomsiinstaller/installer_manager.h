// The installer manager: the installer's controller. It owns the options record, the product
// installer and the list of installed copies, runs the command one step per tick of the engine
// window's timer, handles the engine messages of its threads and of other instances, and reports
// progress and errors to its window and, in silent conference mode, to the calling program by
// WM_COPYDATA. Its termination helpers use no state of the manager.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "nomsiinstaller/elevation_secrets.h"
#include "nomsiinstaller/kestrin_installer.h"
#include "nomsiinstaller/orva_installer.h"
#include "nomsiinstaller/product_path.h"

namespace plat::process {
class process;
}

namespace installer {

// States shared by the three machines: 1000-1006 are error states (1005 the one set here),
// 2000 finished, 2001 the error shown and the user to choose.
inline constexpr int kStateError = 1005;
inline constexpr int kStateFinished = 2000;
inline constexpr int kStateErrorShown = 2001;
// WM_COPYDATA records to the caller.
inline constexpr uintptr_t kCopyDataError = 20;
inline constexpr uintptr_t kCopyDataProgress = 10;
inline constexpr const wchar_t* kInstallerVersion = L"4.5.5375.1116";
// Where the support button and the 1612 box send the user; settings whose defaults name no real
// host.
inline constexpr const wchar_t* kDefaultFeedbackAddress = L"https://support.orva.invalid";
inline constexpr const wchar_t* kDefaultHelp1612Address = L"https://support.osvendor.invalid/help/error-1612";

class CInstallerManager : public CInstallerManagerBase {
 public:
  explicit CInstallerManager(const wchar_t* command_line);
  ~CInstallerManager() override;

  // ICommunicationInterface, in slot order, then the manager's own two slots.
  void NotifyDataHandler(uint32_t message, uintptr_t wparam, intptr_t lparam) override;
  void NotifyOKButtonClicked() override;
  void NotifyRetryButtonClicked() override;
  // Whether the quit was posted.
  bool NotifyWindowClosing() override;
  void ProcessCommand() override;
  virtual void ShowWorkingStatus();
  virtual void NotifyStepProgress(int total, int done);

  // The window hand-over and the start-up's view.
  void SetInstallerWindow(uintptr_t window) override;
  const InstallerCommandLine& CommandLine() const override { return m_options; }
  int GetCommand() const override { return m_enCommand; }
  void SetTitle(const std::wstring& title) override { m_strTitle = title; }

  // Progress reports: kinds 0 runtime installed (+30), 1 products found (+10), 2 and 3 programs
  // ended (+5), 4 uninstall steps and 5 install steps (total, done).
  void UpdateProgress(int kind, int total = 0, int done = 0);
  void ShowInstallError();
  // The error record (dwData 20, the last error code) to the caller's window, in silent
  // conference mode only; whether it was sent. The three machines' error states send it in
  // place of the error page.
  bool SendErrorToCaller();
  void StartInstallThread();
  void PostUninstallComplete(int code);
  void ProcessAddFirewallException();
  void ProcessInstallOrvaService();
  // Adds the three programs' rules in `bin_folder` (ending with a backslash); true when all were.
  bool AddFirewallExceptions(const std::wstring& bin_folder);
  // Adds the rules here, else starts an elevated firewall command; whether that instance started.
  bool EnsureFirewallExceptions();

  // IoT devices: whether a profile of the user "orvaAdmin" exists, and the "ForceIoT" switch of
  // the logged-on user's settings file (read once per process).
  static bool HasOrvaAdminUser();
  static bool IsForceIotInIni();
  static bool IsIoTDevice();
  static bool IsIoTDeviceWithInvalidExe();
  static bool IsIoTDeviceWithQRShell();
  static bool IsIoTDeviceWithOrvaAdmin();
  // The logged-on user's custom shell; true only when the Shell Launcher gave one.
  static bool GetCurrentUserCustomShell(std::wstring& shell);
  // Makes the shell the logged-on user's custom shell (action 3 on every exit).
  static bool SetCustomShell(const std::wstring& shell);
  // The end of an install or upgrade: the room shell replaces an "invalid.exe" kiosk shell.
  void SetQRShell();

  // The three state machines, one step per timer tick (install: commands 1, 2, 3 and 50).
  void ProcessInstallCommand();
  void ProcessUpgradeCommand();
  void ProcessUnInstallCommand();
  // Elevation, relaunch and finishing.
  bool TryLaunchInstallerAsAdmin();
  bool LaunchInstallerAsAdmin();
  void CleanAndExitInstaller();
  void UninstallOldVersion();
  void CheckDwxService();
  // The waiting parent's look at its elevated child (state 1, every tick): when the child has
  // ended without reporting WM_INSTALL_ROOM_CHILD_COMPLETE, logs it, posts
  // WM_INSTALLER_INSTALL_COMPLETE with 13003 and returns true (once); false otherwise.
  bool PollElevatedChild();
  // The elevated copy (construction): reads, once, the block its parent announced with
  // "--secrets_fd=" (only together with "/install_as_admin"), closes the descriptor and hands
  // the password to the options record.
  void TakeParentSecrets(const wchar_t* command_line);

  static CInstallerManager* Instance() { return s_pInstance; }
  // The support and help addresses (settings).
  void SetSupportAddresses(std::wstring feedback, std::wstring help_1612) {
    m_strFeedbackAddress = std::move(feedback);
    m_strHelp1612Address = std::move(help_1612);
  }
  // Starts the room client when a finished run is confirmed (LaunchPTProgram).
  std::function<void()> m_launchRoomClient;

  // Ends every process whose executable is named `name` (without regard to case); true when
  // each was ended (or none runs, or the list cannot be read).
  // Ends every process whose executable is named `name` (without regard to case); true when
  // each was ended (or none runs, or the list cannot be read).
  static bool TerminateApp(const wchar_t* name);
  // Waits in 500 ms steps, up to about 15 s, until no room application runs.
  static bool TerminateConfApp();

  std::wstring m_strTitle;
  InstallerCommandLine m_options;
  uintptr_t m_hWnd = 0;
  int m_enCommand = 0;
  int m_nState = 0;
  int m_nLastError = 0;
  int m_nErrorPage = 0;
  int m_nProgressTotal = 100;
  int m_nProgressBase = 0;
  int m_nProgressRange = 0;
  int m_nInstallShare = 0;
  int m_nUninstallShare = 0;
  bool m_bTwoPhase = false;
  bool m_bFirewallDone = false;
  bool m_bServiceDone = false;
  bool m_bChildFinished = false;
  bool m_bChildCancelled = false;
  uint64_t m_nFirewallWaitTick = 0;
  uint64_t m_nServiceWaitTick = 0;
  uint32_t m_hRuntimeProcess = 0;
  std::unique_ptr<COrvaInstaller> m_pInstaller;
  InstallationList m_installed;
  // What the parent handed over through the inherited pipe (elevated instance only).
  ElevationSecrets m_secrets;
  // The elevated copy this instance started, kept until it reports or ends.
  std::shared_ptr<plat::process::process> m_pElevatedChild;

 private:
  void SetStatus(const std::wstring& text, int code);
  bool SilentConference() const;
  void SendToCaller(uintptr_t kind, int32_t value);

  std::wstring m_strFeedbackAddress = kDefaultFeedbackAddress;
  std::wstring m_strHelp1612Address = kDefaultHelp1612Address;
  static CInstallerManager* s_pInstance;
};

// Asks the process's windows to close, then ends it after 2 s; true when it is gone or cannot
// be opened.
bool TerminateProcessById(uint32_t pid);
// Ends the product's programs; the answer is that for the room application.
bool TerminateProductApps();
// The folder (no trailing backslash) of a running room application.
bool FindRunningInstance(std::wstring* out);

// The SID of the user logged on to Windows ("" when unknown).
std::wstring GetCurrentUserSid();
// The DWORD "ForceIoT" of "SOFTWARE\OrvaRooms" in the logged-on user's hive is not 0.
bool IsForceIotInRegistry();

}  // namespace installer
