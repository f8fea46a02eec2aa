#include "nomsiinstaller/installer_manager.h"

#include <cstdio>

#include "nomsiinstaller/dwx_share_wrapper.h"
#include "nomsiinstaller/firewall_util.h"
#include "nomsiinstaller/installer_log.h"
#include "nomsiinstaller/language.h"
#include "nomsiinstaller/product_util.h"
#include "nomsiinstaller/room_launch.h"
#include "platform/win/win.h"
#include "platform/winsys/winsys.h"

namespace installer {

namespace win = plat::win;
namespace ws = plat::winsys;

CInstallerManager* CInstallerManager::s_pInstance = nullptr;

namespace {

// The programs that get a firewall rule, with the rule's name.
constexpr struct {
  const wchar_t* program;
  const wchar_t* rule;
} kFirewallPrograms[] = {
    {L"Larkel.exe", L"Larkel"},
    {L"qrskylent.exe", L"Skylent service for Larkel"},
    {L"qaapi.exe", L"Orva Rooms Controlling service"},
};

// The engine window of the waiting instance: class "orvanet Installer Engine", title string 101.
win::hwnd WaitingEngineWindow() {
  std::wstring title = LoadResString(101);
  return win::find_window(kEngineClassAdmin, title.c_str());
}

// Logs a change of the state made while it lives ("[<where>] state:A -> B"), so a run's path can
// be read from the log afterwards.
class StateChangeNote {
 public:
  StateChangeNote(const char* where, const int& state) : m_where(where), m_state(state), m_before(state) {}
  ~StateChangeNote() {
    if (m_state != m_before) INSTALLER_LOG(INFO) << "[" << m_where << "] state:" << m_before << " -> " << m_state;
  }
  StateChangeNote(const StateChangeNote&) = delete;
  StateChangeNote& operator=(const StateChangeNote&) = delete;

 private:
  const char* m_where;
  const int& m_state;
  int m_before;
};

}  // namespace

CInstallerManager::CInstallerManager(const wchar_t* command_line)
    : m_options(command_line), m_pInstaller(std::make_unique<COrvaInstaller>()) {
  m_launchRoomClient = [this] { LaunchPTProgram(m_options); };
  INSTALLER_LOG(INFO) << "[Installer Version]: " << kInstallerVersion;
  TakeParentSecrets(command_line);
  s_pInstance = this;
}

CInstallerManager::~CInstallerManager() {
  if (s_pInstance == this) s_pInstance = nullptr;
}

void CInstallerManager::SetInstallerWindow(uintptr_t window) {
  m_options.Finish();
  m_hWnd = window;
  m_pInstaller->SetNotifyWindow(window);
  m_enCommand = m_options.GetCommand();
  if (m_enCommand == kCommandUpgrade) m_bTwoPhase = true;
  m_pInstaller->SetUninstallFlags(m_enCommand == kCommandUninstall, m_options.IsKeepData());
}

void CInstallerManager::SetStatus(const std::wstring& text, int code) {
  if (text.empty()) return;
  win::send_message(m_hWnd, WM_INSTALLER_SET_STATUS, reinterpret_cast<uintptr_t>(text.c_str()), code);
}

bool CInstallerManager::SilentConference() const { return m_options.GetConfMode() == L"silent"; }

void CInstallerManager::SendToCaller(uintptr_t kind, int32_t value) {
  win::hwnd caller = m_options.GetIpcWindow();
  if (!caller) return;
  // Four little-endian bytes, whatever the host's order.
  const uint32_t v = static_cast<uint32_t>(value);
  const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                            static_cast<uint8_t>(v >> 24)};
  win::copy_data_struct cds;
  cds.data = kind;
  cds.size = sizeof bytes;
  cds.bytes = bytes;
  win::send_message(caller, win::WM_COPYDATA, 0, reinterpret_cast<intptr_t>(&cds));
}

bool CInstallerManager::SendErrorToCaller() {
  if (!SilentConference() || !m_options.GetIpcWindow()) return false;
  SendToCaller(kCopyDataError, m_nLastError);
  return true;
}

void CInstallerManager::NotifyDataHandler(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  const int code = static_cast<int>(wparam);
  const StateChangeNote note("CInstallerManager::NotifyDataHandler", m_nState);
  switch (message) {
    case WM_INSTALLER_UNINSTALL_COMPLETE:
      INSTALLER_LOG(INFO) << "[CInstallerManager::NotifyDataHandler] MSG: WM_INSTALLER_UNINSTALL_COMPLETE, ret=" << code
                          << " m_enCommand=" << m_enCommand << " success=" << (code == 0 ? 1 : 0);
      m_nLastError = code;
      if (code != 0) {
        m_nState = kStateError;
      } else if (m_enCommand == kCommandInstall || m_enCommand == 3 || m_enCommand == kCommandUpgrade) {
        m_nState = 56;
      } else {
        m_nState = 55;
        SetStatus(LoadResString(109), 0);
        win::send_message(m_hWnd, WM_INSTALLER_SET_PROGRESS, 100, 100);
        win::send_message(m_hWnd, WM_INSTALLER_SHOW_ACTIONS, 0, 0);
      }
      break;
    case WM_INSTALLER_INSTALL_COMPLETE:
      INSTALLER_LOG(INFO) << "[CInstallerManager::NotifyDataHandler] MSG: WM_INSTALLER_INSTALL_COMPLETE, ret = " << code
                          << " m_enCommand=" << m_enCommand << " success=" << (code == 0 ? 1 : 0);
      m_nLastError = code;
      m_nState = code == 0 ? 58 : kStateError;
      break;
    case WM_INSTALLER_STEP_PROGRESS:
      UpdateProgress(5, static_cast<int>(wparam), static_cast<int>(lparam));
      break;
    case WM_ADD_FW_COMPLETE:
      INSTALLER_LOG(INFO) << "[CInstallerManager::NotifyDataHandler] MSG: WM_ADD_FW_COMPLETE, success=" << wparam;
      m_bFirewallDone = true;
      break;
    case WM_INSTALL_SERVICE_COMPLETE:
      INSTALLER_LOG(INFO) << "[CInstallerManager::NotifyDataHandler] MSG: WM_INSTALL_SERVICE_COMPLETE, success="
                          << wparam;
      m_bServiceDone = true;
      break;
    case WM_INSTALL_ROOM_CHILD_COMPLETE:
      INSTALLER_LOG(INFO) << "[CInstallerManager::NotifyDataHandler] MSG: WM_INSTALL_ROOM_CHILD_COMPLETE, success="
                          << wparam;
      m_bChildFinished = wparam == 1;
      m_bChildCancelled = wparam == 2;
      g_nExitCode = code;
      break;
    default:
      break;  // 2024 and 2131 are not acted upon
  }
}

void CInstallerManager::UpdateProgress(int kind, int total, int done) {
  switch (kind) {
    case 0: m_nProgressBase += 30; break;
    case 1: m_nProgressBase += 10; break;
    case 2:
    case 3: m_nProgressBase += 5; break;
    case 4:
    case 5: {
      // The file steps share what the fixed steps leave of the bar, less 5 for the finish.
      if (m_nProgressRange == 0) {
        m_nProgressRange = m_nProgressTotal - m_nProgressBase - 5;
        if (m_bTwoPhase) m_nProgressRange /= 2;
      }
      // A report without a total moves nothing (the division has nothing to scale).
      int step = total > 0 ? static_cast<int>(static_cast<int64_t>(m_nProgressRange) * done / total) : 0;
      if (step > m_nProgressRange) step = m_nProgressRange;
      if (kind == 5) {
        if (step > m_nInstallShare) m_nInstallShare = step;
      } else if (step > m_nInstallShare) {
        m_nUninstallShare = step;
      }
      break;
    }
    default: break;
  }
  const int position = m_nProgressBase + m_nUninstallShare + m_nInstallShare;
  win::send_message(m_hWnd, WM_INSTALLER_SET_PROGRESS, 100, position);
  if (SilentConference()) SendToCaller(kCopyDataProgress, position);
}

void CInstallerManager::NotifyStepProgress(int total, int done) {
  if (m_nState == 54) UpdateProgress(4, total, done);
  else if (m_nState == 57) UpdateProgress(5, total, done);
}

void CInstallerManager::ShowWorkingStatus() {
  int id = m_enCommand == kCommandUpgrade ? 108 : m_enCommand == kCommandUninstall ? 111 : 107;
  SetStatus(LoadResString(id), 0);
}

void CInstallerManager::ShowInstallError() {
  std::wstring text = LoadResString(110);
  size_t at = text.find(L"%d");
  if (at != std::wstring::npos) text.replace(at, 2, std::to_wstring(m_nLastError));
  switch (m_nLastError) {
    case 1601: text = LoadResString(113); break;
    case 1618: text = LoadResString(114); break;
    case 1619: text = LoadResString(115); break;
    case 10016: text = LoadResString(121); break;
    default: break;
  }
  SetStatus(text, m_nLastError);
  win::send_message(m_hWnd, WM_INSTALLER_SET_PROGRESS, 100, 100);
  m_nErrorPage = 3;
  win::send_message(m_hWnd, WM_INSTALLER_SHOW_ACTIONS, 3, 1);
  if (m_nLastError == 1612) {
    int answer = win::message_box(m_hWnd,
                                  L"Issue:\r\nUnable to update Orva. Windows display error 1612.\r\n\r\nSolution:\r\n"
                                  L"Visit Microsoft Support and run Microsoft Fixit to resolve this issue.",
                                  L"Orva Quick Helper", win::MB_YESNO | win::MB_ICONINFORMATION);
    if (answer == win::IDYES) {
      ws::launched_process p;
      ws::shell_execute(L"open", m_strHelp1612Address, L"", &p);
    }
  }
}

void CInstallerManager::StartInstallThread() {
  ShowWorkingStatus();
  int error = 0;
  if (!m_pInstaller->StartInstall(error)) {
    win::post_message(m_hWnd, WM_INSTALLER_INSTALL_COMPLETE, static_cast<uintptr_t>(error), 0);
  }
}

void CInstallerManager::PostUninstallComplete(int code) {
  win::post_message(m_hWnd, WM_INSTALLER_UNINSTALL_COMPLETE, static_cast<uintptr_t>(code), 0);
}

void CInstallerManager::NotifyOKButtonClicked() {
  if (m_nErrorPage == 3) {
    uint32_t platform = 0, major = 0, minor = 0;
    GetOSVersion(&platform, &major, &minor);
    wchar_t query[160];
    std::swprintf(query, sizeof query / sizeof query[0], L"/feed?os=win&v=%d_%d_%d&err=%d&state=%d",
                  static_cast<int>(platform), static_cast<int>(major), static_cast<int>(minor), m_nLastError, m_nState);
    ws::launched_process p;
    ws::shell_execute(L"open", m_strFeedbackAddress + query, L"", &p);
    win::hwnd parent = win::find_window(kEngineClassNonAdmin, nullptr);
    if (parent) {
      win::send_message(parent, WM_INSTALL_ROOM_CHILD_COMPLETE, 1, 0);
      INSTALLER_LOG(INFO)
          << "[CInstallerManager::Installer failed and goto support web site] send msg DEF_UNINSTALL_QR_NONADMIN_CLASSNAME to:"
          << parent;
    }
    g_nExitCode = 2;
    PostInstallerQuit(2);
    return;
  }
  if (m_nState == kStateFinished && m_launchRoomClient) m_launchRoomClient();
  INSTALLER_LOG(INFO) << "[CInstallerManager::NotifyOKButtonClicked] Post Quit message due to user 'Cancel' action.";
  PostInstallerQuit(g_nExitCode);
}

void CInstallerManager::NotifyRetryButtonClicked() {
  m_nProgressBase = 0;
  m_nInstallShare = 0;
  m_nUninstallShare = 0;
  switch (m_enCommand) {
    case kCommandInstall:
    case 3:
    case kCommandUpgrade: m_nState = 0; break;
    case kCommandUninstall: m_nState = 50; break;
    case kCommandInstallSkylent: m_nState = 30; break;
    default: break;
  }
}

bool CInstallerManager::NotifyWindowClosing() {
  // A command without a machine (51, 52, unknown) takes no step that a close could interrupt,
  // and nothing else would ever end its run: the close ends it.
  bool idle = true;
  for (int command : {int(kCommandInstall), 2, 3, int(kCommandUninstall), int(kCommandUpgrade),
                      int(kCommandAddFirewallException), int(kCommandInstallService), int(kCommandInstallSkylent)}) {
    if (m_enCommand == command) idle = false;
  }
  if (m_nState < 1000 && !idle) return false;
  PostInstallerQuit(g_nExitCode);
  return true;
}

void CInstallerManager::ProcessCommand() {
  if (g_bQuit) return;
  const StateChangeNote note("CInstallerManager::ProcessCommand", m_nState);
  switch (m_enCommand) {
    case kCommandAddFirewallException: ProcessAddFirewallException(); break;
    case kCommandInstallService: ProcessInstallOrvaService(); break;
    case kCommandInstall:
    case 2:
    case 3:
    case kCommandInstallSkylent: ProcessInstallCommand(); break;
    case kCommandUninstall: ProcessUnInstallCommand(); break;
    case kCommandUpgrade: ProcessUpgradeCommand(); break;
    // 51, 52 and unknown commands never do anything: such a run stays idle until it is closed.
    default: break;
  }
}

void CInstallerManager::ProcessAddFirewallException() {
  if (IsWindowsVersionAtLeast(6, 1, 0)) {
    DwxShareAPIWrapper dwx;
    const std::wstring& src = m_options.GetSrcHome();
    dwx.Init(src.c_str(), true);
    int32_t error = 0;
    int ret = dwx.InstallService(&error);
    INSTALLER_LOG(INFO) << "[CInstallerManager::ProcessAddFirewallException] Src path:" << src;
    INSTALLER_LOG(INFO) << "[CInstallerManager::ProcessAddFirewallException] dwx service install ret:" << ret
                        << " Error:" << error;
    dwx.Unload();
  }
  bool added = AddFirewallExceptions(m_options.GetBinHome());
  if (win::hwnd w = WaitingEngineWindow()) win::send_message(w, WM_ADD_FW_COMPLETE, added ? 1 : 0, 0);
  PostInstallerQuit(g_nExitCode);
}

void CInstallerManager::ProcessInstallOrvaService() {
  DwxShareAPIWrapper dwx;
  dwx.Init(m_options.GetBinHome().c_str(), false);
  int32_t error = 0;
  int ret = dwx.InstallService(&error);
  INSTALLER_LOG(INFO) << "[CInstallerManager::ProcessInstallOrvaService] Error:" << error << " Ret:" << ret;
  // Success needs the service installed: an engine that was not loaded installs nothing, even
  // though no call of it failed.
  bool installed = ret == 0 && error == 0;
  if (win::hwnd w = WaitingEngineWindow()) win::send_message(w, WM_INSTALL_SERVICE_COMPLETE, installed ? 1 : 0, 0);
  PostInstallerQuit(g_nExitCode);
  dwx.Unload();
}

bool CInstallerManager::AddFirewallExceptions(const std::wstring& bin_folder) {
  if (IsPreVista(false)) return true;
  InitFirewallUtil();
  bool all = true;
  for (const auto& p : kFirewallPrograms) {
    std::wstring program = bin_folder + p.program;
    if (!AddAppFirewallException(program.c_str(), p.rule)) all = false;
  }
  UninitFirewallUtil();
  return all;
}

bool CInstallerManager::EnsureFirewallExceptions() {
  const std::wstring& bin = m_options.GetBinHome();
  if (AddFirewallExceptions(bin)) {
    if (win::hwnd w = WaitingEngineWindow()) win::post_message(w, WM_ADD_FW_COMPLETE, 1, 0);
    return false;
  }
  return LaunchAddFirewallExceptionInstaller(ws::module_file_name().c_str(), m_hWnd, bin.c_str());
}

}  // namespace installer
