// The upgrade machine (command 8): the room client or a caller upgrades the product with the
// rights the installer already has - machine-wide for an administrator, for the current user
// otherwise - without an elevated copy and without the consent window. Its window is shown from
// the first step whatever the switches say, and it starts the room client itself at the end.
#include "nomsiinstaller/installer_manager.h"

#include <cwctype>

#include "nomsiinstaller/BrowserEmbedding/browser_emulation.h"
#include "nomsiinstaller/Include/orva_reg_util.h"
#include "nomsiinstaller/error_record.h"
#include "nomsiinstaller/firewall_util.h"
#include "nomsiinstaller/installer_log.h"
#include "nomsiinstaller/product_util.h"
#include "platform/clock/clock.h"
#include "platform/text/text.h"
#include "platform/win/win.h"
#include "platform/winsys/winsys.h"

namespace installer {

namespace win = plat::win;
namespace ws = plat::winsys;

namespace {

// Process-wide values of this machine: the re-entry guard (a tick arriving inside a modal loop
// of a step returns at once) and the count of unpack retries.
bool g_bUpgradeBusy = false;
int g_nUpgradeUnpackRetries = 0;

// The programs whose firewall rules the upgrade looks for: the three that get one. Looking for
// a program that never gets a rule would make every upgrade add the three again.
constexpr const wchar_t* kRuledPrograms[] = {L"Larkel.exe", L"qrskylent.exe", L"qaapi.exe"};

constexpr const wchar_t* kUpgradeCode = L"{F209929A-557A-4F8E-B453-6B668E1B9799}";
constexpr uint32_t kShcneAssocChanged = 0x08000000;
constexpr uint32_t kShcnfIdList = 0;

// Whether the Uninstall entry is listed among the installed programs: only without "/msi_hint"
// and when Windows Installer knows no product of the upgrade code that is installed for another
// user (2) or for this one (5).
bool UninstallEntryShown(const InstallerCommandLine& options) {
  if (options.IsMsiHint()) return false;
  wchar_t product[39] = {};
  for (uint32_t i = 0; ws::msi_enum_related_products_w(kUpgradeCode, 0, i, product) == 0; ++i) {
    const int state = ws::msi_query_product_state_w(product);
    if (state == ws::INSTALLSTATE_ABSENT || state == ws::INSTALLSTATE_DEFAULT) return false;
  }
  return true;
}

// The folder without a trailing backslash or slash ends in "bin", in any case.
bool EndsInBin(std::wstring folder) {
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  if (folder.size() < 3) return false;
  std::wstring tail = folder.substr(folder.size() - 3);
  for (wchar_t& c : tail) c = static_cast<wchar_t>(std::towlower(c));
  return tail == L"bin";
}

}  // namespace

void CInstallerManager::ProcessUpgradeCommand() {
  if (g_bUpgradeBusy) return;
  g_bUpgradeBusy = true;
  switch (m_nState) {
    case 0: {
      win::show_window(m_hWnd, win::SW_SHOW);
      ShowWorkingStatus();
      m_installed.clear();
      m_pInstaller->FindInstalledCopies(&m_installed, IsUserAdmin());
      for (size_t i = 0; i < m_installed.size(); ++i) {
        // A copy found on disk is an installed one (Windows Installer's "default" state).
        INSTALLER_LOG(INFO) << " Found product " << i << " state:" << ws::INSTALLSTATE_DEFAULT
                            << " at: " << m_installed[i].path;
      }
      m_nState = 30;
      break;
    }
    case 30: {
      const bool admin = IsUserAdmin();
      std::wstring folder;
      if (m_pInstaller->PrepareInstallResources(m_options.GetPackagePath(), &folder, admin)) {
        if (!EndsInBin(folder) && g_nUpgradeUnpackRetries < 2) {
          ++g_nUpgradeUnpackRetries;
          break;  // the whole state runs again on the next tick
        }
        m_options.SetBinHome(folder);
        m_nState = admin ? 40 : 53;
        INSTALLER_LOG(INFO) << " CInstallerManager::ProcessUpgradeCommand() INSTALLSTATE_PREPARING_PACKAGE, bIsAdminPrivilege:"
                            << (admin ? 1 : 0) << " destBinPath:" << folder;
      } else {
        InstallErrorRecord record;
        if (GetLastErrorRecord(&record)) m_nLastError = record.code;
        m_nState = kStateError;
      }
      break;
    }
    case 40: {
      bool missing = false;
      if (!IsPreVista(false) && InitFirewallUtil()) {
        for (const wchar_t* program : kRuledPrograms) {
          const std::wstring path = m_options.GetBinHome() + program;
          if (!HasAppFirewallException(path.c_str())) {
            missing = true;
            break;
          }
        }
        UninitFirewallUtil();
      }
      if (missing && EnsureFirewallExceptions()) {
        m_nFirewallWaitTick = plat::clock::tick_ms();
        m_nState = 10;
      } else {
        INSTALLER_LOG(ERROR) << "[CInstallerManager::ProcessUpgradeCommand] didn't launch installer as administrator, required:"
                             << (missing ? 1 : 0);
        m_nState = 53;
      }
      break;
    }
    case 10:
      if (m_bFirewallDone || plat::clock::tick_ms() - m_nFirewallWaitTick > 5000) m_nState = 53;
      break;
    case 53:
      UnregProductConfig(1, IsUserAdmin(), L"");
      if (!m_installed.empty()) {
        // The removal's result message moves the machine on from 54 (to 56, or the error state).
        m_nState = 54;
        UninstallOldVersion();
      } else {
        m_nState = 56;
      }
      break;
    case 56:
      StartInstallThread();
      m_nState = 57;
      break;
    case 58: {
      const bool admin = IsUserAdmin();
      const bool shown = UninstallEntryShown(m_options);
      const std::wstring bin = m_pInstaller->GetBinPath(admin);
      RegOrvaInstaller(bin, m_pInstaller->GetUninstallPath(admin), admin, shown);
      PrsBrowserEmulation::RegBrowserFeatures(admin);
      const std::wstring sid = GetCurrentUserSid();
      RegAppProtocolAndAutoStart(bin, admin && !IsIoTDeviceWithOrvaAdmin(), !m_options.IsNoAutorun(), sid);
      SetQRShell();
      CheckDwxService();
      m_pInstaller->CleanInstallSource();
      ws::sh_change_notify(kShcneAssocChanged, kShcnfIdList, L"");
      m_nState = kStateFinished;
      if (m_options.IsNoAutorun()) {
        INSTALLER_LOG(INFO) << "[CInstallerManager::ProcessUpgradeCommand()] no need auto run program!";
      } else if (m_launchRoomClient) {
        m_launchRoomClient();
      }
      INSTALLER_LOG(INFO) << "[CInstallerManager::ProcessUpgradeCommand] Post Quit message due to install success.";
      PostInstallerQuit(g_nExitCode);
      break;
    }
    default:
      if (m_nState >= 1000 && m_nState <= 1006) {
        ShowInstallError();
        win::show_window(m_hWnd, win::SW_SHOW);
        m_nState = kStateErrorShown;
      }
      break;  // 54 and 57 wait for their messages; 2000 and 2001 do nothing
  }
  g_bUpgradeBusy = false;
}

}  // namespace installer
