// CGDPRConfirmWindow: the consent window of an interactive first install (the terms, then the
// room options), built from skin 9001 and run modally; and the room options themselves, which
// an unattended install applies from its command line through the same static operations.
#pragma once

#include <cstdint>
#include <string>

#include "outside/uikit/UIlib.h"

namespace installer {

// The window option flags: one bit each in the decimal number given as "window.option.flag".
constexpr int64_t WINDOWS_OPTION_FLAG_AUTOLOCKSCREEN = 0x001;
constexpr int64_t WINDOWS_OPTION_FLAG_DISABLE_PASSWORD_WHEN_WAKEUP = 0x002;
constexpr int64_t WINDOWS_OPTION_FLAG_DISABLE_CORTANA = 0x004;
constexpr int64_t WINDOWS_OPTION_FLAG_DISABLE_NOTIFICATION = 0x008;
constexpr int64_t WINDOWS_OPTION_FLAG_DISABLE_WINDOWS_UPDATE = 0x010;
constexpr int64_t WINDOWS_OPTION_FLAG_ENABLE_HIGH_PERFORMANCE_POWER = 0x020;
constexpr int64_t WINDOWS_OPTION_FLAG_DISABLE_HIBERNATION = 0x040;
constexpr int64_t WINDOWS_OPTION_FLAG_NEVER_SLEEP = 0x080;
constexpr int64_t WINDOWS_OPTION_FLAG_NEVER_TURNOFF_DISPLAY = 0x100;

// The flag text as a signed 64-bit decimal number: leading blanks, an optional sign, digits;
// 0 when there are none.
int64_t ParseWindowOptionFlag(const wchar_t* text);
// An account text split at its first backslash into domain and user; without one the domain
// is empty and the whole text is the user.
void SplitAccount(const std::wstring& account, std::wstring* domain, std::wstring* user);
// The domain of the account running the installer (the thread's token, else the process's);
// false when its name or domain cannot be found.
bool GetRunningUserDomain(std::wstring* domain);

// The consent window's results.
constexpr uint32_t kGdprResultContinue = 1;
constexpr uint32_t kGdprResultCancel = 2;

class CGDPRConfirmWindow : public DuiLib::CWindowWnd, public DuiLib::INotifyUI, public DuiLib::IDialogBuilderCallback {
 public:
  CGDPRConfirmWindow();
  ~CGDPRConfirmWindow() override;

  const wchar_t* GetWindowClassName() const override;
  uint32_t GetClassStyle() const override;
  intptr_t HandleMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) override;
  void OnFinalMessage(DuiLib::hwnd w) override;
  virtual uint16_t GetSkinRes() const;
  virtual void InitControls();
  virtual void OnNotifyHook(DuiLib::TNotifyUI&) {}
  virtual void OnOK() {}
  virtual void OnCancel();

  void Notify(DuiLib::TNotifyUI& msg) override;
  DuiLib::CControlUI* CreateControl(const wchar_t*) override { return nullptr; }

  // Automatic Windows log-on for an account text and password; *sid the account's SID.
  static bool ConfigAutoLogin(const wchar_t* account, const wchar_t* password, std::wstring* sid);
  // Applies the flagged window options in their fixed order.
  static void ConfigWindowsOption(const wchar_t* flags, const wchar_t* user_name, const wchar_t* sid);
  // "Apply and Continue": true when the window may close.
  bool StartConfig();

  bool NeedRestart() const { return m_bNeedRestart; }
  int GetPanelType() const { return m_nPanelType; }
  DuiLib::CPaintManagerUI* GetPaintManager() const { return m_pPaintManager; }

  // The terms and privacy pages for a UI language on the service's site.
  static std::wstring TermsUrl(uint16_t langid);
  static std::wstring PrivacyUrl(uint16_t langid);
  // The service's site (scheme and host, no trailing slash); an ".invalid" host until set.
  static void SetServiceSite(const std::wstring& site);

 private:
  intptr_t OnCreate();
  void SwitchPanel(int type);
  void OnClick(DuiLib::CControlUI* control);
  void OnLink(DuiLib::CControlUI* control);
  void ForgetControls();
  std::wstring CaptionOf(DuiLib::CControlUI* control) const;
  bool Checked(DuiLib::CCheckBoxUI* box) const;

  DuiLib::CPaintManagerUI* m_pPaintManager = nullptr;
  int m_nPanelType = 0;
  bool m_bNeedRestart = false;

  DuiLib::CLabelUI* m_pSetupTitle = nullptr;
  DuiLib::CControlUI* m_pLogo = nullptr;
  DuiLib::CTextUI* m_pTermService = nullptr;
  DuiLib::CTextUI* m_pPrivacyPolicy = nullptr;
  DuiLib::CButtonUI* m_pCancel = nullptr;
  DuiLib::CButtonUI* m_pContinue = nullptr;
  DuiLib::CControlUI* m_pPanelGdpr = nullptr;
  DuiLib::CControlUI* m_pPanelConfig = nullptr;
  DuiLib::CCheckBoxUI* m_pAutoLogin = nullptr;
  DuiLib::CLabelUI* m_pUserNameLabel = nullptr;
  DuiLib::CEditUI* m_pUserName = nullptr;
  DuiLib::CLabelUI* m_pPasswordLabel = nullptr;
  DuiLib::CEditUI* m_pPassword = nullptr;
  DuiLib::CLabelUI* m_pPasswordError = nullptr;
  DuiLib::CCheckBoxUI* m_pAutoLockScreen = nullptr;
  DuiLib::CCheckBoxUI* m_pReloginOnWakeup = nullptr;
  DuiLib::CCheckBoxUI* m_pCortana = nullptr;
  DuiLib::CCheckBoxUI* m_pPushNotification = nullptr;
  DuiLib::CCheckBoxUI* m_pWindowsAutoUpdate = nullptr;
  DuiLib::CCheckBoxUI* m_pHighPerformance = nullptr;
  DuiLib::CCheckBoxUI* m_pHibernation = nullptr;
  DuiLib::CCheckBoxUI* m_pNeverSleep = nullptr;
  DuiLib::CCheckBoxUI* m_pNeverTurnOffDisplay = nullptr;
  DuiLib::CLabelUI* m_pRestartHint = nullptr;
};

}  // namespace installer
