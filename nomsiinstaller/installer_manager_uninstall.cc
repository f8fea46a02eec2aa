// The uninstall state machine (command 4) and the removal of older products that the install
// and upgrade machines share.
#include <string>

#include "nomsiinstaller/BrowserEmbedding/browser_emulation.h"
#include "nomsiinstaller/Include/orva_reg_util.h"
#include "nomsiinstaller/dwx_share_wrapper.h"
#include "nomsiinstaller/installer_log.h"
#include "nomsiinstaller/installer_manager.h"
#include "nomsiinstaller/product_util.h"
#include "platform/text/text.h"
#include "platform/win/win.h"

namespace installer {

namespace {

namespace win = plat::win;

constexpr int kUninstallElevationFailed = 13003;
constexpr int kTerminateFailed = 3000;
// A copy found on disk is installed: the Windows Installer's "default" state.
constexpr int kFoundCopyState = 5;

// Process-wide, like the machine it guards: a tick that arrives inside a nested loop of a step
// returns at once.
bool g_bUninstallBusy = false;

// The per-user or machine-wide registrations and the shortcuts, with an empty user identifier.
void RemoveRegistrations(COrvaInstaller* installer, bool all_users) {
  UnRegOrvaInstaller(L"", all_users);
  PrsBrowserEmulation::UnregBrowserFeatures(all_users, L"");
  UnRegAppProtocolAndAutoStart(all_users, L"");
  installer->RemoveShortcuts(all_users);
}

}  // namespace

void CInstallerManager::UninstallOldVersion() {
  ShowWorkingStatus();
  const bool apps_ended = TerminateProductApps();
  UpdateProgress(2);
  const bool conf_ended = TerminateConfApp();
  UpdateProgress(3);
  if (!apps_ended || !conf_ended) {
    PostUninstallComplete(kTerminateFailed);
    return;
  }
  const bool all_users = IsUserAdmin();
  RemoveRegistrations(m_pInstaller.get(), all_users);
  int error = 0;
  if (!m_pInstaller->UninstallProducts(m_installed, error)) {
    INSTALLER_LOG(ERROR) << "[CInstallerManager::UninstallOldVersion] Failed to uninstall, err:" << error;
  }
  PostUninstallComplete(0);
}

void CInstallerManager::ProcessUnInstallCommand() {
  if (g_bUninstallBusy) return;
  g_bUninstallBusy = true;
  switch (m_nState) {
    case 0: {
      if (IsUserAdmin()) {
        INSTALLER_LOG(INFO) << "[ProcessUnInstallCommand, Current process is admin privilege]";
        m_nState = 50;
        win::show_window(m_hWnd, win::SW_SHOW);
        break;
      }
      INSTALLER_LOG(INFO) << "[ProcessUnInstallCommand, TryLaunchInstallerAsAdmin]";
      // The elevated copy runs the single-instance check, and this instance only ends after
      // the launch: still holding the claim, it would make a copy that starts quicker than
      // this process ends stop as a second instance, and nothing would be removed. The claim
      // goes first, and comes back when no copy starts.
      const bool held = ReleaseSingleInstance();
      if (LaunchInstallerAsAdmin()) {
        win::show_window(m_hWnd, win::SW_HIDE);
        RemoveRegistrations(m_pInstaller.get(), false);
        m_nState = 55;
        PostInstallerQuit(g_nExitCode);
        INSTALLER_LOG(INFO) << "[ProcessUnInstallCommand, Start Installer as Admin, clear all install info for the "
                               "current user, exit current process]";
        // Nothing waits for an uninstalling copy: it is not watched.
        m_pElevatedChild.reset();
      } else {
        if (held && !TakeSingleInstance()) {
          INSTALLER_LOG(WARNING) << "[ProcessUnInstallCommand] another instance took the single-instance claim";
        }
        if (m_hWnd && win::is_window(m_hWnd)) {
          win::post_message(m_hWnd, WM_INSTALLER_INSTALL_COMPLETE, kUninstallElevationFailed, 0);
        }
      }
      break;
    }
    case 50: {
      m_installed.clear();
      m_pInstaller->FindInstalledCopies(&m_installed, true);
      for (size_t i = 0; i < m_installed.size(); ++i) {
        INSTALLER_LOG(INFO) << " Found product " << i << " state:" << kFoundCopyState
                            << " at: " << m_installed[i].path;
      }
      if (!m_installed.empty()) {
        m_nState = 53;
        UpdateProgress(1);
      } else {
        RemoveRegistrations(m_pInstaller.get(), true);
        m_nState = 55;
      }
      UnregProductConfig(1, false, L"");
      break;
    }
    case 53:
      if (!m_installed.empty() && IsWindowsVersionAtLeast(6, 1, 0)) {
        // The capture service goes first, through the engine of the copy about to be removed;
        // a failure does not stop the uninstall.
        const std::wstring folder = plat::text::utf8_to_wide(m_installed.front().path);
        DwxShareAPIWrapper dwx;
        dwx.Init(folder.c_str(), true);
        dwx.RemoveService();
        dwx.Unload();
      }
      UninstallOldVersion();
      m_nState = 54;
      break;
    case 54:
      break;  // WM_INSTALLER_UNINSTALL_COMPLETE moves the machine on
    case 55:
      INSTALLER_LOG(ERROR) << "[CInstallerManager::ProcessUnInstallCommand] State is: INSTALLSTATE_UNINSTALLED";
      PostInstallerQuit(g_nExitCode);
      break;
    default:
      if (m_nState >= 1000 && m_nState <= 1006) {
        INSTALLER_LOG(ERROR) << "[CInstallerManager::ProcessUnInstallCommand] Error, install state is:" << m_nState;
        ShowInstallError();
        win::show_window(m_hWnd, win::SW_SHOW);
        m_nState = kStateErrorShown;
      }
      break;
  }
  g_bUninstallBusy = false;
}

}  // namespace installer
