#include "nomsiinstaller/GDRP_UI/installer_window.h"

#include <string>

#include "nomsiinstaller/installer_log.h"
#include "nomsiinstaller/kestrin_installer.h"
#include "nomsiinstaller/language.h"

namespace installer {

namespace pw = plat::win;
using namespace DuiLib;

CInstallerWindow::CInstallerWindow(bool elevated) : m_bElevated(elevated) {}

CInstallerWindow::~CInstallerWindow() {
  // The window goes first, so no message reaches a paint manager that is gone.
  if (m_hWnd && pw::is_window(m_hWnd)) pw::destroy_window(m_hWnd);
  delete m_pPaintManager;
  m_pPaintManager = nullptr;
}

const wchar_t* CInstallerWindow::GetWindowClassName() const {
  return m_bElevated ? kEngineClassAdmin : kEngineClassNonAdmin;
}

uint32_t CInstallerWindow::GetClassStyle() const { return CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS; }

void CInstallerWindow::OnFinalMessage(hwnd) {}

intptr_t CInstallerWindow::OnCreate() {
  delete m_pPaintManager;
  m_pPaintManager = new CPaintManagerUI();
  m_pPaintManager->Init(m_hWnd);
  CDialogBuilder builder;
  CControlUI* root = builder.Create(GetSkinRes(), L"XML", this, m_pPaintManager);
  if (!root) {
    INSTALLER_LOG(ERROR) << "[CInstallerWindow::OnCreate] skin " << GetSkinRes() << ": " << builder.GetLastErrorMessage();
  } else {
    m_pPaintManager->AttachDialog(root);
  }
  m_pPaintManager->AddNotifier(this);
  InitControls();
  return 0;
}

void CInstallerWindow::InitControls() {
  SetIcon(kWindowIcon);
  m_pStatusLabel = static_cast<CLabelUI*>(m_pPaintManager->FindControl(L"lb_StatusLabel"));
  m_pFileLabel = static_cast<CLabelUI*>(m_pPaintManager->FindControl(L"lb_FileLabel"));
  m_pProgressPanel = m_pPaintManager->FindControl(L"panel_progress_bar");
  m_pProgress = static_cast<CProgressUI*>(m_pPaintManager->FindControl(L"progress_installer"));
  m_pActionPanel = m_pPaintManager->FindControl(L"panel_installer_action");
  m_pRetryButton = static_cast<CButtonUI*>(m_pPaintManager->FindControl(L"btn_installer_retry"));
  m_pSupportButton = static_cast<CButtonUI*>(m_pPaintManager->FindControl(L"btn_installer_get_support"));
  if (m_pStatusLabel) m_pStatusLabel->SetText(LoadResString(106));
  const std::wstring retry = LoadResString(118), support = LoadResString(119);
  if (m_pRetryButton && !retry.empty()) m_pRetryButton->SetText(retry);
  if (m_pSupportButton && !support.empty()) m_pSupportButton->SetText(support);
}

void CInstallerWindow::SetStatus(const wchar_t* text, intptr_t code) {
  if (!text || !m_pStatusLabel || !m_pProgressPanel) return;
  m_pStatusLabel->SetVisible(true);
  m_pStatusLabel->SetText(text);
  if (code == kStatusCodeNoDiskSpace) {
    m_pStatusLabel->SetFixedHeight(50);
    m_pProgressPanel->SetVisible(false);
  } else {
    m_pStatusLabel->SetFixedHeight(20);
    m_pProgressPanel->SetVisible(true);
  }
}

void CInstallerWindow::SetProgress(int total, int current) {
  if (m_pProgress) {
    if (total != m_pProgress->GetMaxValue()) {
      m_pProgress->SetMinValue(0);
      m_pProgress->SetMaxValue(total);
    }
    m_pProgress->SetValue(current);
  }
  if (m_pFileLabel) {
    const int64_t percent = total == 0 ? 0 : int64_t(current) * 100 / total;
    m_pFileLabel->SetText(std::to_wstring(percent) + L"%");
  }
}

void CInstallerWindow::OnClick(CControlUI* control) {
  if (!control || !pw::is_window(m_hWnd)) return;
  if (control == m_pRetryButton && m_pRetryButton) {
    INSTALLER_LOG(INFO) << "Retry to install.";
    if (m_pCommunication) m_pCommunication->NotifyRetryButtonClicked();
    if (m_pFileLabel) m_pFileLabel->SetVisible(true);
    SetProgress(100, 0);
    if (m_pProgressPanel) m_pProgressPanel->SetVisible(true);
    const std::wstring installing = LoadResString(107);
    if (!installing.empty()) SetStatus(installing.c_str(), 0);
    if (m_pActionPanel) m_pActionPanel->SetVisible(false);
  } else if (control == m_pSupportButton && m_pSupportButton) {
    INSTALLER_LOG(INFO) << "Goto support site.";
    if (m_pCommunication) m_pCommunication->NotifyOKButtonClicked();
  }
}

void CInstallerWindow::OnClose() {
  // Whether the close ended the run: only then has a waiting parent anything to hear.
  const bool ended = m_pCommunication && m_pCommunication->NotifyWindowClosing();
  const hwnd parent = pw::find_window(kEngineClassNonAdmin, nullptr);
  // An elevated child still running goes on installing: telling its parent "cancelled" would
  // make the parent exit while the child later starts the client itself. The non-elevated
  // instance's own window is told as before, so a waiting parent can still be closed.
  if (parent && (parent == m_hWnd || ended)) {
    pw::send_message(parent, WM_INSTALL_ROOM_CHILD_COMPLETE, 2, 0);
    INSTALLER_LOG(INFO) << "[CInstallerManager::cancel from OnClose] send msg DEF_UNINSTALL_QR_NONADMIN_CLASSNAME to:"
                        << parent;
  }
}

intptr_t CInstallerWindow::HandleMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  switch (message) {
    case pw::WM_CREATE:
      return OnCreate();
    case pw::WM_DESTROY:
      m_pStatusLabel = m_pFileLabel = nullptr;
      m_pProgressPanel = m_pActionPanel = nullptr;
      m_pProgress = nullptr;
      m_pRetryButton = m_pSupportButton = nullptr;
      return pw::def_window_proc(m_hWnd, message, wparam, lparam);
    case pw::WM_CLOSE:
      OnClose();
      return 0;
    case WM_INSTALLER_SET_STATUS:
      SetStatus(reinterpret_cast<const wchar_t*>(wparam), lparam);
      return 0;
    case WM_INSTALLER_SET_FILE_TEXT:
      if (wparam && m_pFileLabel) m_pFileLabel->SetText(reinterpret_cast<const wchar_t*>(wparam));
      return 0;
    case WM_INSTALLER_SET_PROGRESS:
      SetProgress(static_cast<int>(wparam), static_cast<int>(lparam));
      return 0;
    case WM_INSTALLER_SHOW_ACTIONS:
      if (m_pFileLabel) m_pFileLabel->SetVisible(false);
      if (lparam != 0 && m_pActionPanel) m_pActionPanel->SetVisible(true);
      return 0;
    case WM_ADD_FW_COMPLETE:
    case WM_INSTALL_SERVICE_COMPLETE:
    case WM_INSTALL_ROOM_CHILD_COMPLETE:
    case WM_INSTALLER_UNINSTALL_COMPLETE:
    case WM_INSTALLER_INSTALL_COMPLETE:
    case WM_INSTALLER_STEP_PROGRESS:
      if (m_pCommunication) m_pCommunication->NotifyDataHandler(message, wparam, lparam);
      return 0;
    case WM_UI_CLICK:
      OnClick(reinterpret_cast<CControlUI*>(wparam));
      return 0;
    case pw::WM_TIMER:
      if (m_pCommunication) m_pCommunication->ProcessCommand();
      break;
    default:
      break;
  }
  intptr_t result = 0;
  if (m_pPaintManager && m_pPaintManager->MessageHandler(message, wparam, lparam, result)) return result;
  return pw::def_window_proc(m_hWnd, message, wparam, lparam);
}

void CInstallerWindow::Notify(TNotifyUI& msg) {
  RouteDialogNotify(*this, msg);
}

void PostUiNotify(DuiLib::hwnd window, const TNotifyUI& msg) {
  if (msg.sType == L"link") {
    pw::post_message(window, WM_UI_LINK, reinterpret_cast<uintptr_t>(msg.pSender), static_cast<intptr_t>(msg.wParam));
  } else if (msg.sType == L"click") {
    pw::post_message(window, WM_UI_CLICK, reinterpret_cast<uintptr_t>(msg.pSender), 0);
  }
}

}  // namespace installer
