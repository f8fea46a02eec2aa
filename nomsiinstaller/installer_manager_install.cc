// The install state machine (commands 1, 2, 3 and 50): one step per tick of the engine window's
// timer. A non-elevated instance hands the work to its elevated copy and waits; the elevated copy
// works from a private copy of the package in a folder only Administrators and SYSTEM may write,
// checked against the digest its parent handed over, so no user's process can change what is
// unpacked and installed.
#include <openssl/rand.h>

#include <cwctype>
#include <memory>
#include <string>
#include <vector>

#include "Common/verify_signature_helper.h"
#include "nomsiinstaller/BrowserEmbedding/browser_emulation.h"
#include "nomsiinstaller/GDRP_UI/gdpr_confirm_window.h"
#include "nomsiinstaller/Include/orva_reg_util.h"
#include "nomsiinstaller/PureClean/user_profile.h"
#include "nomsiinstaller/error_record.h"
#include "nomsiinstaller/firewall_util.h"
#include "nomsiinstaller/elevation_secrets.h"
#include "nomsiinstaller/installer_manager_install.h"
#include "nomsiinstaller/package_7z.h"
#include "nomsiinstaller/installer_log.h"
#include "nomsiinstaller/installer_manager.h"
#include "nomsiinstaller/language.h"
#include "nomsiinstaller/package_cab.h"
#include "nomsiinstaller/product_util.h"
#include "nomsiinstaller/room_launch.h"
#include "platform/clock/clock.h"
#include "platform/process/process.h"
#include "platform/text/text.h"
#include "platform/win/win.h"
#include "platform/winsys/winsys.h"

namespace installer {

namespace win = plat::win;
namespace ws = plat::winsys;

namespace {

// Process-wide values of the install machine: the re-entry guard and the unpack retries.
bool g_bInstallBusy = false;
int g_nUnpackRetries = 0;
// The running runtime installer (its id is the manager's m_hRuntimeProcess).
std::shared_ptr<plat::process::process> g_runtimeProcess;
std::function<void(CGDPRConfirmWindow&)> g_consentHook;

// The programs whose allow rule state 40 looks for: those that get one.
constexpr const wchar_t* kRuledPrograms[] = {L"Larkel.exe", L"qrskylent.exe", L"qaapi.exe"};

// Clears the busy flag however the step ends.
struct BusyGuard {
  BusyGuard() { g_bInstallBusy = true; }
  ~BusyGuard() { g_bInstallBusy = false; }
};

std::wstring FolderOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring FileNameOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring Lower(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

std::wstring WithoutTrailingSeparators(std::wstring s) {
  while (!s.empty() && (s.back() == L'\\' || s.back() == L'/')) s.pop_back();
  return s;
}

// Whether `folder` is `top` or lies below it (letter case ignored).
bool IsUnder(const std::wstring& folder, const std::wstring& top) {
  const std::wstring f = Lower(WithoutTrailingSeparators(folder)), t = Lower(WithoutTrailingSeparators(top));
  if (t.empty() || f.size() < t.size() || f.compare(0, t.size(), t) != 0) return false;
  return f.size() == t.size() || f[t.size()] == L'\\' || f[t.size()] == L'/';
}

std::string HexOf(const unsigned char* bytes, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

}  // namespace

void SetConsentWindowHookForTesting(std::function<void(CGDPRConfirmWindow&)> hook) { g_consentHook = std::move(hook); }

bool IsInstallMachineBusyForTesting() { return g_bInstallBusy; }

void ResetInstallMachineForTesting() {
  g_bInstallBusy = false;
  g_nUnpackRetries = 0;
  g_runtimeProcess.reset();
}

// The private folder: "C:\Windows\Temp\" and a random name, writable only by Administrators and
// SYSTEM. The package is copied into it and the copy checked against the parent's digest; every
// later step reads the copy. False (10109 recorded, nothing changed) when that cannot be done.
bool PreparePrivatePackage(CInstallerManager& m, const std::wstring& package, std::wstring* copy) {
  COrvaInstaller& inst = *m.m_pInstaller;
  inst.RemovePrivateFolder();  // a retry starts from a fresh folder
  auto refuse = [&](const std::wstring& why, uint32_t system_error) {
    INSTALLER_LOG(ERROR) << "[CInstallerManager::ProcessInstallCommand] package refused:" << package << " (" << why
                         << ")";
    ErrorOccur(OrvaInstaller::kPackageRefused, 2, L"[CInstallerManager::ProcessInstallCommand] package refused", static_cast<int>(system_error),
               package);
    inst.RemovePrivateFolder();
    m.m_nLastError = OrvaInstaller::kPackageRefused;
    return false;
  };
  unsigned char random[12];
  if (RAND_bytes(random, sizeof random) != 1) return refuse(L"no random name", 0);
  const std::wstring temp = ws::windows_directory() + L"\\Temp";
  if (ws::get_file_attributes(temp) == ws::INVALID_FILE_ATTRIBUTES && !ws::create_directory(temp))
    return refuse(L"no temporary folder", ws::last_error());
  const std::wstring folder = temp + L"\\orva_" + plat::text::utf8_to_wide(HexOf(random, sizeof random));
  if (!ws::create_private_directory(folder)) return refuse(L"private folder not made", ws::last_error());
  inst.SetPrivateFolder(folder);
  *copy = folder + L"\\" + FileNameOf(package);
  if (!ws::copy_file(package, *copy, true)) return refuse(L"copy failed", ws::last_error());
  std::string digest;
  if (!FileSha256(*copy, &digest)) return refuse(L"copy unreadable", ws::last_error());
  if (!m.m_secrets.package_sha256.empty() && digest != m.m_secrets.package_sha256)
    return refuse(L"digest mismatch", 0);
  INSTALLER_LOG(INFO) << "[CInstallerManager::ProcessInstallCommand] package copied to:" << *copy
                      << (m.m_secrets.package_sha256.empty() ? " (no digest handed over)" : " (digest checked)");
  return true;
}

namespace {

// The runtime step: starts the runtime installer, then polls it once per tick.
void StepRuntime(CInstallerManager& m) {
  if (!g_runtimeProcess) {
    const std::wstring source = FolderOf(ws::module_file_name()) + L"vcredist_x86.exe";
    const std::wstring& folder = m.m_pInstaller->PrivateFolder();
    const std::wstring copy = folder.empty() ? std::wstring() : folder + L"\\vcredist_x86.exe";
    uint32_t error = 0;
    bool accepted = false;
    if (copy.empty()) {
      error = ws::ERROR_PATH_NOT_FOUND;
    } else if (!ws::copy_file(source, copy, false)) {
      error = ws::last_error();
    } else {
      // Only the copy in the private folder runs, and only when it carries the publisher's
      // signature: the folder beside the installer may be writable by anyone.
      const std::wstring mapped = plat::text::utf8_to_wide(ws::map_path(copy));
      accepted = !mapped.empty() && verify_signature_helper::is_signed_by_orva(mapped.c_str());
      if (!accepted) {
        error = ws::ERROR_ACCESS_DENIED;
        INSTALLER_LOG(ERROR) << "[CInstallerManager::LaunchVS2008RedInstaller] not signed by the publisher:" << copy;
      }
    }
    ws::launched_process p;
    if (accepted && !ws::create_process(copy, copy + L" /q", &p)) error = ws::last_error();
    if (!accepted || !p.handle) {
      INSTALLER_LOG(ERROR) << "[CInstallerManager::LaunchVS2008RedInstaller] Failed created a process:" << error;
      m.m_nState = 5;
      return;
    }
    g_runtimeProcess = p.handle;
    m.m_hRuntimeProcess = p.pid;
    return;  // stays in 4
  }
  if (!g_runtimeProcess->ended()) {
    ws::output_debug_string(L"[CInstallerManager::IsAppRunning] Return TRUE");
    return;  // polled again next tick; the UI thread never waits for it
  }
  ws::output_debug_string(L"[CInstallerManager::IsAppRunning] Return FALSE");
  g_runtimeProcess.reset();
  m.m_hRuntimeProcess = 0;
  if (IsVC2008RuntimeRegistered() && IsVC2008RuntimeInSxS()) m.UpdateProgress(0);
  m.m_nState = 5;
}

// Whether Windows Installer knows a product of the room's upgrade code, installed (state 5) or
// installed for another user (state 2).
bool MsiProductOfUpgradeCodeFound() {
  const wchar_t* kUpgradeCode = L"{F209929A-557A-4F8E-B453-6B668E1B9799}";
  wchar_t product[39] = {};
  for (uint32_t i = 0; ws::msi_enum_related_products_w(kUpgradeCode, 0, i, product) == 0; ++i) {
    const int state = ws::msi_query_product_state_w(product);
    if (state == ws::INSTALLSTATE_ABSENT || state == ws::INSTALLSTATE_DEFAULT) return true;
  }
  return false;
}

void LogProducts(const InstallationList& list) {
  for (size_t i = 0; i < list.size(); ++i) {
    // A copy found by its folder is an installed copy.
    INSTALLER_LOG(INFO) << "[CInstallerManager::ProcessInstallCommand] Found product " << i
                        << " state:" << ws::INSTALLSTATE_DEFAULT << " at: " << list[i].path;
  }
}

}  // namespace

// The receiver package into existing installations (command 50).
static void StepReceiverPackage(CInstallerManager& m) {
  std::vector<std::wstring> targets;
  auto add = [&](const std::wstring& folder) {
    if (folder.empty()) return;
    for (const std::wstring& t : targets) {
      if (Lower(WithoutTrailingSeparators(t)) == Lower(WithoutTrailingSeparators(folder))) return;
    }
    targets.push_back(folder);
  };
  std::wstring running;
  if (FindRunningInstance(&running)) add(running);
  std::wstring program_files_x86;
  ws::sh_get_special_folder_path(&program_files_x86, ws::CSIDL_PROGRAM_FILESX86, false);
  for (const InstallationRecord& r : m.m_installed) {
    const std::wstring folder = plat::text::utf8_to_wide(r.path);
    if (!IsUnder(folder, program_files_x86)) add(folder);
  }
  if (targets.empty()) {
    INSTALLER_LOG(ERROR) << "[CInstallerManager::ProcessInstallCommand] no installation to update";
    m.m_nLastError = 13001;
    m.m_nState = kStateError;
    return;
  }
  std::wstring copy;
  if (!PreparePrivatePackage(m, m.m_options.GetPackagePath(), &copy)) {
    m.m_nState = kStateError;
    return;
  }
  for (const std::wstring& target : targets) {
    const int r = COrvaCabPackageHelper().ExtractCabFile(copy, WithoutTrailingSeparators(target));
    INSTALLER_LOG(INFO) << "[CInstallerManager::ProcessInstallCommand] receiver package into:" << target << " ret:" << r;
    if (r != 0) {
      m.m_pInstaller->RemovePrivateFolder();
      m.m_nLastError = 13002;
      m.m_nState = kStateError;
      return;
    }
  }
  m.m_pInstaller->RemovePrivateFolder();
  m.m_nState = kStateFinished;
  if (win::hwnd client = win::find_window(L"QPToolBarParentWndClass", nullptr))
    win::send_message(client, kMsgReceiverPackageInstalled, 0, 0);
  PostInstallerQuit(g_nExitCode);
}

void CInstallerManager::ProcessInstallCommand() {
  if (g_bInstallBusy) return;
  BusyGuard busy;
  switch (m_nState) {
    case 0: {
      if (!TryLaunchInstallerAsAdmin()) return;
      if (m_enCommand != kCommandInstallSkylent) {
        std::wstring copy;
        if (!PreparePrivatePackage(*this, m_options.GetPackagePath(), &copy)) {
          m_nState = kStateError;
          return;
        }
      }
      if (m_enCommand == kCommandInstall) {
        if (m_options.IsGdprAccepted()) {
          std::wstring sid;
          bool logged_on = false;
          const std::wstring& user = m_options.GetWindowUserName();
          const std::wstring& password = m_options.GetWindowPassword();
          if (m_options.IsAutoLoginWindows() && !user.empty() && !password.empty()) {
            logged_on = CGDPRConfirmWindow::ConfigAutoLogin(user.c_str(), password.c_str(), &sid);
            INSTALLER_LOG(INFO) << "[CInstallerManager::CGDPRConfirmWindow::ConfigAutoLogin] set_windows_auto_login:"
                                << m_options.IsAutoLoginWindows() << " un:" << user << " ret:" << logged_on
                                << " sid:" << sid;
          }
          const std::wstring& flag = m_options.GetWindowOptionFlag();
          if (!flag.empty()) {
            std::wstring name;
            if (m_options.IsAutoLoginWindows() && !user.empty() && !password.empty()) {
              const size_t slash = user.find(L'\\');
              name = slash == std::wstring::npos ? user : user.substr(slash + 1);
            }
            CGDPRConfirmWindow::ConfigWindowsOption(flag.c_str(), name.c_str(), sid.c_str());
            INSTALLER_LOG(INFO) << "[CInstallerManager::CGDPRConfirmWindow::ConfigWindowsOption] str_windows_option_flag:"
                                << flag;
          }
        } else {
          auto consent = std::make_unique<CGDPRConfirmWindow>();
          consent->Create(0, LoadResString(8001),
                          DuiLib::WS_POPUPWINDOW | DuiLib::WS_CLIPCHILDREN | DuiLib::WS_CLIPSIBLINGS | DuiLib::WS_DLGFRAME,
                          DuiLib::WS_EX_WINDOWEDGE, 0, 0, 0, 0);
          consent->CenterWindow();
          if (g_consentHook) g_consentHook(*consent);
          const uint32_t result = consent->ShowModal();
          if (result != kGdprResultContinue) {
            INSTALLER_LOG(INFO) << "[CInstallerManager::Init cancel from GDPR ui] user cancel to confirm GDPR.";
            m_pInstaller->CleanInstallSource();
            m_nState = kStateFinished;
            if (win::hwnd parent = win::find_window(kEngineClassNonAdmin, nullptr)) {
              win::send_message(parent, WM_INSTALL_ROOM_CHILD_COMPLETE, 2, 0);
              INSTALLER_LOG(INFO) << "[CInstallerManager::cancel from GDPR ui] send msg DEF_UNINSTALL_QR_NONADMIN_CLASSNAME to:"
                                  << parent;
            }
            g_nExitCode = 2;
            PostInstallerQuit(2);
            if (win::is_window(consent->GetHWND())) win::destroy_window(consent->GetHWND());
            return;
          }
          if (win::is_window(consent->GetHWND())) win::destroy_window(consent->GetHWND());
        }
      }
      if (!m_options.IsSilent()) win::show_window(m_hWnd, win::SW_SHOW);
      if (m_enCommand == kCommandInstallSkylent) m_nState = 30;
      else m_nState = m_options.InstallRuntime() ? 4 : 5;
      return;
    }
    case 1:
      if (m_bChildFinished) {
        if (!m_options.IsNoAutorun()) {
          if (m_launchRoomClient) m_launchRoomClient();
        } else {
          INSTALLER_LOG(INFO) << "[CInstallerManager::ProcessInstallCommand()] no need auto run program!";
        }
        PostInstallerQuit(g_nExitCode);
        INSTALLER_LOG(INFO) << "[CInstallerManager::ProcessInstallCommand] m_room_child_install_complete, end launch PT";
      }
      if (m_bChildCancelled) {
        PostInstallerQuit(g_nExitCode);
        INSTALLER_LOG(INFO) << "[CInstallerManager::ProcessInstallCommand] m_room_child_install_cancel, exit!";
      }
      // A child that ended without reporting is not waited for forever: the check posts 2125
      // with 13003 itself.
      if (!m_bChildFinished && !m_bChildCancelled) PollElevatedChild();
      return;
    case 4:
      StepRuntime(*this);
      return;
    case 5:
      m_nState = 30;
      return;
    case 30: {
      m_installed.clear();
      m_pInstaller->FindInstalledCopies(&m_installed, true);
      if (m_enCommand == kCommandInstallSkylent) {
        StepReceiverPackage(*this);
        return;
      }
      TerminateProductApps();
      TerminateConfApp();
      bool cleaned = false;
      try {
        orva_cleaner::CPerUserCleaner cleaner;
        cleaned = cleaner.DoClean(true);
      } catch (...) {
        // The cleanup of other profiles must never end the install.
        cleaned = false;
      }
      INSTALLER_LOG(ERROR)
          << "[CInstallerManager] before install new version, clean all old versions under each user profile, ret:"
          << cleaned;
      std::wstring folder;
      // The copy in the private folder (made in state 0), never the file beside the installer.
      const std::wstring& folder_private = m_pInstaller->PrivateFolder();
      if (folder_private.empty()) {
        m_nLastError = OrvaInstaller::kPackageRefused;
        m_nState = kStateError;
        return;
      }
      const std::wstring package = folder_private + L"\\" + FileNameOf(m_options.GetPackagePath());
      if (!m_pInstaller->PrepareInstallResources(package, &folder, true)) {
        InstallErrorRecord last;
        if (GetLastErrorRecord(&last)) m_nLastError = last.code;
        m_nState = kStateError;
        return;
      }
      const std::wstring bare = WithoutTrailingSeparators(folder);
      const bool bin = bare.size() >= 3 && Lower(bare.substr(bare.size() - 3)) == L"bin";
      if (!bin && g_nUnpackRetries < 2) {
        ++g_nUnpackRetries;
        INSTALLER_LOG(WARNING) << "[CInstallerManager::ProcessInstallCommand] program folder not ending in bin, retry:"
                               << g_nUnpackRetries << " folder:" << folder;
        return;  // the whole state runs again next tick
      }
      m_options.SetBinHome(folder);
      m_nState = 40;
      return;
    }
    case 40: {
      bool missing = false;
      if (m_options.GetActionCode() == kActionNone && !IsPreVista(false) && InitFirewallUtil()) {
        const std::wstring& bin = m_options.GetBinHome();
        for (const wchar_t* program : kRuledPrograms) {
          if (!HasAppFirewallException((bin + program).c_str())) {
            missing = true;
            break;
          }
        }
        UninitFirewallUtil();
        if (missing && EnsureFirewallExceptions()) {
          m_nFirewallWaitTick = plat::clock::tick_ms();
          m_nState = 10;
          return;
        }
      }
      INSTALLER_LOG(ERROR) << "[CInstallerManager::ProcessInstallCommand] didn't launch installer as administrator, required:"
                           << missing;
      m_nState = 50;
      return;
    }
    case 10:
      if (m_bFirewallDone || plat::clock::tick_ms() - m_nFirewallWaitTick > 5000) m_nState = 50;
      return;
    case 50:
      LogProducts(m_installed);
      m_bTwoPhase = !m_installed.empty();
      m_nState = m_bTwoPhase ? 53 : 56;
      return;
    case 53:
      UninstallOldVersion();
      // The result arrives as 2124 after this step; its handler moves on from 54.
      if (m_nState == 53) m_nState = 54;
      return;
    case 54:
    case 57:
      return;
    case 56:
      StartInstallThread();
      if (m_nState == 56) m_nState = 57;
      return;
    case 58: {
      const bool shown = !m_options.IsMsiHint() && !MsiProductOfUpgradeCodeFound();
      RegOrvaInstaller(m_pInstaller->GetBinPath(true), m_pInstaller->GetUninstallPath(true), true, shown);
      PrsBrowserEmulation::RegBrowserFeatures(true);
      const std::wstring sid = GetCurrentUserSid();
      RegAppProtocolAndAutoStart(m_pInstaller->GetBinPath(true), !IsIoTDeviceWithOrvaAdmin(), !m_options.IsNoAutorun(),
                                 sid);
      SetQRShell();
      CheckDwxService();
      // The bar, and a caller in silent conference mode, see the finished install at 100.
      m_nProgressBase = m_nProgressTotal - m_nUninstallShare - m_nInstallShare;
      UpdateProgress(-1);
      CleanAndExitInstaller();
      return;
    }
    case kStateFinished:
      PostInstallerQuit(g_nExitCode);
      return;
    default:
      if (m_nState >= 1000 && m_nState <= 1006) {
        INSTALLER_LOG(ERROR) << "[CInstallerManager::ProcessInstallCommand] Error, install state is:" << m_nState;
        // Nothing of this run stays in the private folder; a retry makes a new one.
        m_pInstaller->RemovePrivateFolder();
        if (SendErrorToCaller()) {
          PostInstallerQuit(g_nExitCode);
          return;
        }
        ShowInstallError();
        win::show_window(m_hWnd, win::SW_SHOW);
        m_nState = kStateErrorShown;
      }
      return;
  }
}

}  // namespace installer
