// CInstallerWindow: the progress window of a running command (status line, progress bar with a
// percentage line, Retry and Get Support after a failure), built from skin 9002. It owns no
// logic: the installer manager drives it with messages 2126-2129 and is called back through
// ICommunicationInterface for the timer, the close request, the two buttons and the engine
// messages that reach the window.
#pragma once

#include <cstdint>

#include "nomsiinstaller/communication.h"
#include "outside/uikit/UIlib.h"

namespace installer {

// The progress window's own messages (beside the engine's in communication.h).
constexpr uint32_t WM_INSTALLER_SET_FILE_TEXT = 2127;
constexpr uint32_t WM_UI_CLICK = 3025;
constexpr uint32_t WM_UI_LINK = 3026;
// The status code that asks for the tall status line without the bar (no disk space).
constexpr int kStatusCodeNoDiskSpace = 10016;
// The windows' skins and icon.
constexpr uint16_t kSkinGdprConfirm = 9001;
constexpr uint16_t kSkinInstallerWindow = 9002;
constexpr uint16_t kWindowIcon = 201;

// Posts a kit notification back to the window for its own code to answer: a link (with the
// link's index) as WM_UI_LINK, a click as WM_UI_CLICK; other notifications are left.
void PostUiNotify(DuiLib::hwnd window, const DuiLib::TNotifyUI& msg);

// The installer's dialog windows route kit notifications alike: OK and Cancel to their
// handlers, anything else to the window's hook and then back to the window.
template <class Window>
void RouteDialogNotify(Window& window, DuiLib::TNotifyUI& msg) {
  if (msg.sType == L"dialogidok") {
    window.OnOK();
  } else if (msg.sType == L"dialogidcancel") {
    window.OnCancel();
  } else {
    window.OnNotifyHook(msg);
    PostUiNotify(window.GetHWND(), msg);
  }
}

class CInstallerWindow : public DuiLib::CWindowWnd, public DuiLib::INotifyUI, public DuiLib::IDialogBuilderCallback {
 public:
  explicit CInstallerWindow(bool elevated);
  ~CInstallerWindow() override;

  // The manager the window reaches; set by the creator right after creation, not owned.
  void SetCommunication(ICommunicationInterface* manager) { m_pCommunication = manager; }
  DuiLib::CPaintManagerUI* GetPaintManager() const { return m_pPaintManager; }

  const wchar_t* GetWindowClassName() const override;
  uint32_t GetClassStyle() const override;
  intptr_t HandleMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) override;
  void OnFinalMessage(DuiLib::hwnd w) override;
  virtual uint16_t GetSkinRes() const { return kSkinInstallerWindow; }
  virtual void InitControls();
  virtual void OnNotifyHook(DuiLib::TNotifyUI&) {}
  virtual void OnOK() {}
  virtual void OnCancel() {}

  void Notify(DuiLib::TNotifyUI& msg) override;
  DuiLib::CControlUI* CreateControl(const wchar_t*) override { return nullptr; }

 private:
  intptr_t OnCreate();
  void OnClose();
  void SetStatus(const wchar_t* text, intptr_t code);
  void SetProgress(int total, int current);
  void OnClick(DuiLib::CControlUI* control);

  bool m_bElevated;
  ICommunicationInterface* m_pCommunication = nullptr;
  DuiLib::CPaintManagerUI* m_pPaintManager = nullptr;
  DuiLib::CLabelUI* m_pStatusLabel = nullptr;
  DuiLib::CLabelUI* m_pFileLabel = nullptr;
  DuiLib::CControlUI* m_pProgressPanel = nullptr;
  DuiLib::CProgressUI* m_pProgress = nullptr;
  DuiLib::CControlUI* m_pActionPanel = nullptr;
  DuiLib::CButtonUI* m_pRetryButton = nullptr;
  DuiLib::CButtonUI* m_pSupportButton = nullptr;
};

}  // namespace installer
