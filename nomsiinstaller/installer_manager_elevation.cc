// Elevation, relaunch and finishing: the non-elevated instance's hand-over to its elevated copy
// (with the secrets on an inherited pipe, never on the command line), its watch over that
// copy, the end of a successful install, and the capture-service check.
#include <climits>
#include <memory>
#include <string>

#include "nomsiinstaller/dwx_share_wrapper.h"
#include "nomsiinstaller/elevation_secrets.h"
#include "nomsiinstaller/installer_log.h"
#include "nomsiinstaller/installer_manager.h"
#include "nomsiinstaller/product_util.h"
#include "platform/paths/paths.h"
#include "platform/pipe/pipe.h"
#include "platform/process/process.h"
#include "platform/win/win.h"
#include "platform/winsys/winsys.h"

namespace installer {

namespace {

namespace win = plat::win;
namespace ws = plat::winsys;

// The elevated copy's parameters are one text of at most this many characters.
constexpr size_t kMaxParameters = 1022;
constexpr size_t kMaxModulePath = 2048;
constexpr int kElevationFailed = 13003;
// SHChangeNotify's association-changed event, with an item-id list (none).
constexpr uint32_t kShcneAssocChanged = 0x08000000;
constexpr uint32_t kShcnfIdList = 0x0000;

// The package an elevated install takes: the rule of the options record's finishing for
// command 1, whatever this instance's own command is.
std::wstring InstallPackagePath(const std::wstring& image) {
  const size_t slash = image.find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? std::wstring() : image.substr(0, slash + 1);
  for (const wchar_t* name : {L"RadUdad.cab", L"RadUdad_Sip.CAB"}) {
    const std::string mapped = ws::map_path(folder + name);
    if (!mapped.empty() && plat::paths::file_exists(mapped)) return folder + name;
  }
  return folder + L"RadUdad.cab";
}

}  // namespace

void CInstallerManager::TakeParentSecrets(const wchar_t* command_line) {
  if (!command_line || !m_options.IsAdminInstance()) return;
  const std::wstring value = ReadOption(command_line, L"secrets_fd");
  if (value.empty()) return;
  const long long fd = DecimalOf(value);
  // The standard streams are never the parent's pipe.
  if (fd > 2 && fd < INT_MAX && ReadElevationSecrets(static_cast<int>(fd), &m_secrets)) {
    m_options.TakeWindowPassword(m_secrets.window_password);
    INSTALLER_LOG(INFO) << "[CInstallerManager::TakeParentSecrets] password:"
                        << (m_secrets.window_password.empty() ? "absent" : "present")
                        << " package digest:" << (m_secrets.package_sha256.empty() ? "none" : m_secrets.package_sha256);
    return;
  }
  // An announced block that cannot be read must not turn into "no digest, take any package".
  m_secrets = ElevationSecrets();
  m_secrets.package_sha256 = kUnreadableDigest;
  INSTALLER_LOG(ERROR) << "[CInstallerManager::TakeParentSecrets] the parent's secrets could not be read, fd:" << value;
}

bool CInstallerManager::TryLaunchInstallerAsAdmin() {
  INSTALLER_LOG(INFO) << "[CInstallerManager::TryLaunchInstallerAsAdmin]";
  if (m_options.IsAdminInstance()) return true;
  if (LaunchInstallerAsAdmin()) {
    m_nState = 1;
    win::show_window(m_hWnd, win::SW_HIDE);
  } else {
    win::post_message(m_hWnd, WM_INSTALLER_INSTALL_COMPLETE, kElevationFailed, 0);
  }
  return false;
}

bool CInstallerManager::LaunchInstallerAsAdmin() {
  const std::wstring image = ws::module_file_name();
  if (image.empty() || image.size() > kMaxModulePath) {
    INSTALLER_LOG(ERROR) << "[CInstallerManager::LaunchInstallerAsAdmin] Failed to get the installer's own path";
    return false;
  }

  // The secrets go into a pipe the child inherits; the descriptor's number follows
  // "/install_as_admin" at once, ahead of every value a user could have typed.
  ElevationSecrets secrets;
  plat::pipe::handle_t pipe[2] = {plat::pipe::kInvalid, plat::pipe::kInvalid};
  std::wstring params;
  if (m_enCommand == kCommandUninstall) {
    params = L"/uninstall";
    if (m_options.IsKeepData()) params += L" /keep_data";
  } else {
    // Written whole before the child starts: non-blocking, so a block that did not fit fails
    // instead of waiting for a reader that does not exist yet.
    if (!plat::pipe::create(pipe, true, true)) {
      INSTALLER_LOG(ERROR) << "[CInstallerManager::LaunchInstallerAsAdmin] Failed to create the secrets pipe";
      return false;
    }
    params = L"/install_as_admin --secrets_fd=" + std::to_wstring(pipe[0]);
    if (m_options.IsGdprAccepted()) params += L" /accept_gdpr";
    if (m_options.IsSilent()) params += L" /silent";
    if (m_options.IsNoAutorun()) params += L" /no_autorun";
    if (!m_options.GetWindowOptionFlag().empty()) params += L" --window.option.flag=" + m_options.GetWindowOptionFlag();
    const std::wstring& user = m_options.GetWindowUserName();
    const std::wstring& password = m_options.GetWindowPassword();
    if (m_options.IsAutoLoginWindows() && !user.empty() && !password.empty()) {
      // A quote inside the name would end the quoted value early and hand the child another
      // account: refused rather than cut.
      if (user.find(L'\'') != std::wstring::npos) {
        INSTALLER_LOG(ERROR) << "[CInstallerManager::LaunchInstallerAsAdmin] refused: the user name holds a single quote";
        plat::pipe::close(pipe[0]);
        plat::pipe::close(pipe[1]);
        return false;
      }
      params += L" /autologinwindows --window.username='" + user + L"'";
      secrets.window_password = password;
    }
    if (m_options.GetLanguage() != 0) params += L" --lang=" + std::to_wstring(m_options.GetLanguage());
    if (m_options.IsMsiHint()) params += L" /msi_hint";

    const std::wstring package = InstallPackagePath(image);
    if (!FileSha256(package, &secrets.package_sha256)) {
      // Without a digest the elevated copy could not tell this package from one put in its place
      // later: it is told so, and refuses whatever it finds (10109 on its error page).
      secrets.package_sha256 = kUnreadableDigest;
      INSTALLER_LOG(WARNING) << "[CInstallerManager::LaunchInstallerAsAdmin] no digest, the package cannot be read:"
                             << package;
    }
  }
  if (params.size() > kMaxParameters) {
    // Cutting would drop or change options (an account, a language): refused instead.
    INSTALLER_LOG(ERROR) << "[CInstallerManager::LaunchInstallerAsAdmin] refused: the parameters are longer than "
                         << kMaxParameters << " characters:" << params.size();
    if (pipe[0] != plat::pipe::kInvalid) {
      plat::pipe::close(pipe[0]);
      plat::pipe::close(pipe[1]);
    }
    return false;
  }
  if (pipe[1] != plat::pipe::kInvalid && !WriteElevationSecrets(pipe[1], secrets)) {
    INSTALLER_LOG(ERROR) << "[CInstallerManager::LaunchInstallerAsAdmin] Failed to write the secrets";
    plat::pipe::close(pipe[0]);
    return false;
  }
  INSTALLER_LOG(INFO) << "[CInstallerManager::LaunchInstallerAsAdmin] parameters:" << params;

  ws::launched_process child;
  const bool started = ws::shell_execute(L"runas", image, params, &child, ws::kShowNormal);
  // The child holds its own copy of the read end now (or there is no child).
  if (pipe[0] != plat::pipe::kInvalid) plat::pipe::close(pipe[0]);
  if (!started) {
    INSTALLER_LOG(ERROR) << "[CInstallerManager::LaunchInstallerAsAdmin] Failed to execute for:" << ws::last_error();
    return false;
  }
  // Kept, so the wait in state 1 notices a child that ends without reporting.
  m_pElevatedChild = child.handle;
  INSTALLER_LOG(INFO) << "[CInstallerManager::LaunchInstallerAsAdmin] elevated copy started, pid:" << child.pid;
  return true;
}

bool CInstallerManager::PollElevatedChild() {
  if (!m_pElevatedChild) return false;
  if (m_bChildFinished || m_bChildCancelled) {
    // It reported: whatever it does from now on is its own business.
    m_pElevatedChild.reset();
    return false;
  }
  if (!m_pElevatedChild->ended()) return false;
  int code = -1;
  m_pElevatedChild->exit_code(&code);
  INSTALLER_LOG(ERROR) << "[CInstallerManager::PollElevatedChild] the elevated copy (pid " << m_pElevatedChild->id()
                       << ") ended without reporting, exit code:" << code;
  m_pElevatedChild.reset();
  win::post_message(m_hWnd, WM_INSTALLER_INSTALL_COMPLETE, kElevationFailed, 0);
  return true;
}

void CInstallerManager::CleanAndExitInstaller() {
  m_pInstaller->CleanInstallSource();
  ws::sh_change_notify(kShcneAssocChanged, kShcnfIdList, L"");
  m_nState = kStateFinished;
  INSTALLER_LOG(INFO) << "[CInstallerManager::CleanAndExitInstaller]";
  if (m_options.IsAdminInstance()) {
    const std::wstring& data = m_pInstaller->DataPath();
    if (!data.empty()) {
      std::wstring ini = data;
      if (ini.back() != L'\\') ini += L'\\';
      ini += L"Larkel.ini";
      ws::write_private_profile_string(L"DovenaChat", L"need_report_gdpr_accepted", L"true", ini);
    }
    if (win::hwnd parent = win::find_window(kEngineClassNonAdmin, nullptr)) {
      win::send_message(parent, WM_INSTALL_ROOM_CHILD_COMPLETE, 1, 0);
      INSTALLER_LOG(INFO) << "[CInstallerManager::CleanAndExitInstaller] send msg DEF_UNINSTALL_QR_NONADMIN_CLASSNAME to:"
                          << parent;
    } else if (m_options.IsNoAutorun()) {
      INSTALLER_LOG(INFO) << "[CInstallerManager::CleanAndExitInstaller()] no need auto run program!";
    } else {
      if (m_launchRoomClient) m_launchRoomClient();
      INSTALLER_LOG(INFO) << "[CInstallerManager::CleanAndExitInstaller] Cannot find window:" << kEngineClassNonAdmin;
    }
  } else if (m_options.IsNoAutorun()) {
    INSTALLER_LOG(INFO) << "[CInstallerManager::CleanAndExitInstaller()] no need auto run program!";
  } else {
    if (m_launchRoomClient) m_launchRoomClient();
    INSTALLER_LOG(INFO) << "[CInstallerManager::CleanAndExitInstaller] Not admin process, launch PT";
  }
  PostInstallerQuit(g_nExitCode);
}

void CInstallerManager::CheckDwxService() {
  if (!IsWindowsVersionAtLeast(6, 1, 0)) {
    INSTALLER_LOG(INFO) << "[CInstallerManager::CheckDwxService] system is lower than win7.";
    return;
  }
  const std::wstring& bin = m_options.GetBinHome();
  DwxShareAPIWrapper dwx;
  dwx.Init(bin.c_str(), false);
  if (m_enCommand == kCommandUpgrade) {
    int32_t can_install = 0;
    const int query = dwx.QueryCanInstall(&can_install);
    INSTALLER_LOG(INFO) << "[CInstallerManager::CheckDwxService] bin path:" << bin << ",check state ret:" << query
                        << ",can install:" << can_install;
    if (query == 0 && can_install) {
      int32_t code = 0;
      const int ret = dwx.InstallService(&code);
      INSTALLER_LOG(INFO) << "[CInstallerManager::CheckDwxService] install ret:" << ret;
    }
  } else {
    int32_t code = 0;
    const int ret = dwx.InstallService(&code);
    INSTALLER_LOG(INFO) << "[CInstallerManager::CheckDwxService] bin path:" << bin << ",install ret:" << ret
                        << ",original ret:" << code;
  }
  dwx.Unload();
}

}  // namespace installer
