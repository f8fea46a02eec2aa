#include "nomsiinstaller/GDRP_UI/gdpr_confirm_window.h"

#include <algorithm>
#include <cwctype>

#include "nomsiinstaller/Configuration/auto_reboot_utils.h"
#include "nomsiinstaller/Configuration/qr_config_helper.h"
#include "nomsiinstaller/GDRP_UI/installer_window.h"
#include "nomsiinstaller/installer_log.h"
#include "nomsiinstaller/language.h"
#include "platform/winsys/winsys.h"

namespace installer {

namespace pw = plat::win;
namespace ws = plat::winsys;
using namespace DuiLib;

namespace {

// The high-performance power scheme {8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C}.
const PowerScheme kHighPerformanceScheme = {0x8C5E7FDA, 0xE8BF, 0x4A96, {0x9A, 0x85, 0xA6, 0xE2, 0x3A, 0x8C, 0x63, 0x5C}};

std::wstring& ServiceSite() {
  static auto* s = new std::wstring(L"https://www.orvarooms.invalid");
  return *s;
}

// Overwrites a copy of a password before it is let go.
void Wipe(std::wstring* s) {
  std::fill(s->begin(), s->end(), L'\0');
  s->clear();
}

const char* Result(bool ok) { return ok ? " -> OK" : " -> Failed"; }

}  // namespace

int64_t ParseWindowOptionFlag(const wchar_t* text) {
  if (!text) return 0;
  const wchar_t* p = text;
  while (*p == L' ' || *p == L'\t') ++p;
  bool negative = false;
  if (*p == L'+' || *p == L'-') negative = *p++ == L'-';
  uint64_t v = 0;
  for (; *p >= L'0' && *p <= L'9'; ++p) v = v * 10 + static_cast<uint64_t>(*p - L'0');  // wraps as the C library's does
  return negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
}

void SplitAccount(const std::wstring& account, std::wstring* domain, std::wstring* user) {
  const size_t slash = account.find(L'\\');
  if (slash == std::wstring::npos) {
    domain->clear();
    *user = account;
  } else {
    *domain = account.substr(0, slash);
    *user = account.substr(slash + 1);
  }
}

bool GetRunningUserDomain(std::wstring* domain) {
  ws::token_handle token = 0;
  if (!ws::open_thread_token(&token) && !ws::open_process_token(0, &token)) return false;
  std::wstring sid, name, found;
  const bool ok = ws::token_user(token, &sid) && ws::lookup_account_sid(sid, &name, &found);
  ws::close_handle(token);
  if (!ok || name.empty() || found.empty()) return false;
  if (name.size() > 260 || found.size() > 260) return false;
  *domain = found;
  return true;
}

// ---- the room options ----

bool CGDPRConfirmWindow::ConfigAutoLogin(const wchar_t* account, const wchar_t* password, std::wstring* sid) {
  if (!account || !password) return false;
  std::wstring domain, user;
  SplitAccount(account, &domain, &user);
  if (!*password) {
    INSTALLER_LOG(ERROR) << "ConfigAutoLogin(): Failed! No password.";
    return false;
  }
  if (domain.empty() && !GetRunningUserDomain(&domain)) {
    INSTALLER_LOG(ERROR) << "ConfigAutoLogin(): Failed to get user name and domain!";
    return false;
  }
  std::wstring found_sid;
  if (!VerifyWindowsUserPass(domain.c_str(), user.c_str(), password, &found_sid)) {
    INSTALLER_LOG(ERROR) << "ConfigAutoLogin(): Failed! Incorrect password.";
    return false;
  }
  if (sid) *sid = found_sid;
  const int r = CQRConfigHelper::GetInstance().EnableOSAutoLogon(user.c_str(), password, domain.c_str(), true, true);
  INSTALLER_LOG(INFO) << "ConfigAutoLogin():" << Result(r == 0);
  return r == 0;
}

void CGDPRConfirmWindow::ConfigWindowsOption(const wchar_t* flags, const wchar_t* user_name, const wchar_t* sid) {
  if (!flags) return;
  INSTALLER_LOG(INFO) << "ConfigWindowsOption(): szWindowOptionFlag:" << flags << " szUserName:"
                      << (user_name ? user_name : L"") << " szOSUserSid:" << (sid ? sid : L"");
  const int64_t v = ParseWindowOptionFlag(flags);
  CQRConfigHelper& helper = CQRConfigHelper::GetInstance();
  auto apply = [&](int64_t bit, const char* name, auto&& call) {
    if (!(v & bit)) return;
    const bool ok = call();
    INSTALLER_LOG(INFO) << "ConfigWindowsOption(): " << name << Result(ok);
  };
  apply(WINDOWS_OPTION_FLAG_ENABLE_HIGH_PERFORMANCE_POWER, "WINDOWS_OPTION_FLAG_ENABLE_HIGH_PERFORMANCE_POWER",
        [&] { return helper.SetHighPerfermanceMode(kHighPerformanceScheme, true); });
  apply(WINDOWS_OPTION_FLAG_AUTOLOCKSCREEN, "WINDOWS_OPTION_FLAG_AUTOLOCKSCREEN",
        [&] { return helper.EnableAutoLockScreen(0, true); });
  apply(WINDOWS_OPTION_FLAG_DISABLE_PASSWORD_WHEN_WAKEUP, "WINDOWS_OPTION_FLAG_DISABLE_PASSWORD_WHEN_WAKEUP",
        [&] { return helper.EnableReloginOnWakeup(0, nullptr, true); });
  apply(WINDOWS_OPTION_FLAG_DISABLE_CORTANA, "WINDOWS_OPTION_FLAG_DISABLE_CORTANA",
        [&] { return helper.EnableCortana(false, true); });
  apply(WINDOWS_OPTION_FLAG_DISABLE_NOTIFICATION, "WINDOWS_OPTION_FLAG_DISABLE_NOTIFICATION", [&] {
    std::wstring account_sid = sid ? sid : L"";
    if (account_sid.empty() && user_name && *user_name) account_sid = GetAccountSid(user_name, nullptr);
    return helper.EnablePushNotification(false, account_sid.empty() ? nullptr : account_sid.c_str());
  });
  apply(WINDOWS_OPTION_FLAG_DISABLE_WINDOWS_UPDATE, "WINDOWS_OPTION_FLAG_DISABLE_WINDOWS_UPDATE",
        [&] { return helper.EnableWindowsAutoUpdate(false); });
  apply(WINDOWS_OPTION_FLAG_DISABLE_HIBERNATION, "WINDOWS_OPTION_FLAG_DISABLE_HIBERNATION",
        [&] { return helper.EnableHibernation(false, true); });
  apply(WINDOWS_OPTION_FLAG_NEVER_SLEEP, "WINDOWS_OPTION_FLAG_NEVER_SLEEP",
        [&] { return helper.SetPutComputerSleepAfterSeconds(0, nullptr, true); });
  apply(WINDOWS_OPTION_FLAG_NEVER_TURNOFF_DISPLAY, "WINDOWS_OPTION_FLAG_NEVER_TURNOFF_DISPLAY",
        [&] { return helper.SetTurnOffDisplayAfterSeconds(0, nullptr, true); });
}

std::wstring CGDPRConfirmWindow::CaptionOf(CControlUI* control) const { return control ? control->GetText() : L""; }

bool CGDPRConfirmWindow::Checked(CCheckBoxUI* box) const { return box && box->GetCheck(); }

bool CGDPRConfirmWindow::StartConfig() {
  CQRConfigHelper& helper = CQRConfigHelper::GetInstance();
  helper.ClearInstallConfigIfNeed();
  auto log = [&](CControlUI* box, bool ok) { INSTALLER_LOG(INFO) << "StartConfig(): " << CaptionOf(box) << Result(ok); };
  if (Checked(m_pHighPerformance)) log(m_pHighPerformance, helper.SetHighPerfermanceMode(kHighPerformanceScheme, true));

  std::wstring user, sid;
  if (Checked(m_pAutoLogin) && m_pUserName && m_pPassword && m_pPasswordError) {
    const std::wstring account = m_pUserName->GetText();
    std::wstring password = m_pPassword->GetText();
    if (account.empty()) {
      m_pUserName->SetBorderColor(0xFFFF0000);
      m_pPasswordError->SetVisible(false);
      Wipe(&password);
      return false;
    }
    m_pUserName->SetBorderColor(0xFF000000);
    std::wstring domain;
    SplitAccount(account, &domain, &user);
    if (domain.empty() && !GetRunningUserDomain(&domain)) {
      INSTALLER_LOG(ERROR) << "StartConfig(): Failed to get user name and domain!";
    } else if (!VerifyWindowsUserPass(domain.c_str(), user.c_str(), password.c_str(), &sid)) {
      INSTALLER_LOG(ERROR) << "StartConfig(): Failed! Incorrect password.";
      m_pPasswordError->SetVisible(true);
      Wipe(&password);
      return false;
    } else {
      m_pPasswordError->SetVisible(false);
      const int r = helper.EnableOSAutoLogon(user.c_str(), password.c_str(), domain.c_str(), true, true);
      log(m_pAutoLogin, r == 0);
      // Verified and handed on: the box and this copy let it go.
      m_pPassword->ClearText();
    }
    Wipe(&password);
  }

  if (Checked(m_pAutoLockScreen)) log(m_pAutoLockScreen, helper.EnableAutoLockScreen(0, true));
  if (Checked(m_pReloginOnWakeup)) log(m_pReloginOnWakeup, helper.EnableReloginOnWakeup(0, nullptr, true));
  if (Checked(m_pCortana)) {
    const bool ok = helper.EnableCortana(false, true);
    if (ok) m_bNeedRestart = true;
    log(m_pCortana, ok);
  }
  if (m_pPushNotification) {
    std::wstring account_sid = sid;
    if (account_sid.empty() && !user.empty()) account_sid = GetAccountSid(user.c_str(), nullptr);
    const bool ok =
        helper.EnablePushNotification(!m_pPushNotification->GetCheck(), account_sid.empty() ? nullptr : account_sid.c_str());
    if (ok) m_bNeedRestart = true;
    log(m_pPushNotification, ok);
  }
  if (Checked(m_pWindowsAutoUpdate)) {
    const bool ok = helper.EnableWindowsAutoUpdate(false);
    if (ok) m_bNeedRestart = true;
    log(m_pWindowsAutoUpdate, ok);
  }
  if (Checked(m_pHibernation)) log(m_pHibernation, helper.EnableHibernation(false, true));
  if (Checked(m_pNeverSleep)) log(m_pNeverSleep, helper.SetPutComputerSleepAfterSeconds(0, nullptr, true));
  if (Checked(m_pNeverTurnOffDisplay)) log(m_pNeverTurnOffDisplay, helper.SetTurnOffDisplayAfterSeconds(0, nullptr, true));
  return true;
}

// ---- the window ----

CGDPRConfirmWindow::CGDPRConfirmWindow() = default;

CGDPRConfirmWindow::~CGDPRConfirmWindow() {
  if (m_hWnd && pw::is_window(m_hWnd)) pw::destroy_window(m_hWnd);
  delete m_pPaintManager;
  m_pPaintManager = nullptr;
}

const wchar_t* CGDPRConfirmWindow::GetWindowClassName() const { return L"gdpr_confirm_wnd_cls"; }
uint32_t CGDPRConfirmWindow::GetClassStyle() const { return CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS; }
void CGDPRConfirmWindow::OnFinalMessage(hwnd) {}
uint16_t CGDPRConfirmWindow::GetSkinRes() const { return kSkinGdprConfirm; }
void CGDPRConfirmWindow::OnCancel() { Close(kGdprResultCancel); }

void CGDPRConfirmWindow::SetServiceSite(const std::wstring& site) { ServiceSite() = site; }

namespace {
const wchar_t* LocalePath(uint16_t langid) {
  switch (langid) {
    case 1031: return L"/de-de/";
    case 1036: return L"/fr-fr/";
    case 1041: return L"/jp-jp/";
    case 1046:
    case 2070: return L"/pt-pt/";
    case 1049: return L"/ru-ru/";
    case 2052: return L"/zh-cn/";
    case 3076: return L"/zh-tw/";
    case 3082: return L"/es-es/";
    default: return nullptr;
  }
}
}  // namespace

std::wstring CGDPRConfirmWindow::TermsUrl(uint16_t langid) {
  const wchar_t* p = LocalePath(langid);
  return ServiceSite() + (p ? std::wstring(p) + L"terms.html" : std::wstring(L"/terms"));
}

std::wstring CGDPRConfirmWindow::PrivacyUrl(uint16_t langid) {
  const wchar_t* p = LocalePath(langid);
  return ServiceSite() + (p ? std::wstring(p) + L"privacy.html" : std::wstring(L"/privacy"));
}

intptr_t CGDPRConfirmWindow::OnCreate() {
  delete m_pPaintManager;
  m_pPaintManager = new CPaintManagerUI();
  m_pPaintManager->Init(m_hWnd);
  CDialogBuilder builder;
  CControlUI* root = builder.Create(GetSkinRes(), L"XML", this, m_pPaintManager);
  if (!root) {
    INSTALLER_LOG(ERROR) << "[CGDPRConfirmWindow::OnCreate] skin " << GetSkinRes() << ": " << builder.GetLastErrorMessage();
  } else {
    m_pPaintManager->AttachDialog(root);
  }
  m_pPaintManager->AddNotifier(this);
  InitControls();
  return 0;
}

void CGDPRConfirmWindow::InitControls() {
  SetIcon(kWindowIcon);
  CPaintManagerUI* pm = m_pPaintManager;
  auto find = [pm](const wchar_t* name) { return pm->FindControl(name); };
  m_pSetupTitle = static_cast<CLabelUI*>(find(L"lb_setup_title"));
  m_pLogo = find(L"image_orva_logo");
  m_pTermService = static_cast<CTextUI*>(find(L"btn_term_service"));
  m_pPrivacyPolicy = static_cast<CTextUI*>(find(L"btn_privacy_policy"));
  m_pCancel = static_cast<CButtonUI*>(find(L"btn_cancel"));
  m_pContinue = static_cast<CButtonUI*>(find(L"btn_continue"));
  m_pPanelGdpr = find(L"panel_gdpr_setting");
  m_pPanelConfig = find(L"panel_sys_config_setting");
  m_pAutoLogin = static_cast<CCheckBoxUI*>(find(L"chk_auto_login"));
  m_pUserNameLabel = static_cast<CLabelUI*>(find(L"lb_user_name"));
  m_pUserName = static_cast<CEditUI*>(find(L"edt_user_name"));
  m_pPasswordLabel = static_cast<CLabelUI*>(find(L"lb_password"));
  m_pPassword = static_cast<CEditUI*>(find(L"edt_password"));
  m_pPasswordError = static_cast<CLabelUI*>(find(L"lb_password_error"));
  m_pAutoLockScreen = static_cast<CCheckBoxUI*>(find(L"chk_disable_auto_lock_screen"));
  m_pReloginOnWakeup = static_cast<CCheckBoxUI*>(find(L"chk_disable_relogin_on_wakeup"));
  m_pCortana = static_cast<CCheckBoxUI*>(find(L"chk_control_Cortana"));
  m_pPushNotification = static_cast<CCheckBoxUI*>(find(L"chk_disable_push_notification"));
  m_pWindowsAutoUpdate = static_cast<CCheckBoxUI*>(find(L"chk_disable_windows_auto_update"));
  m_pHighPerformance = static_cast<CCheckBoxUI*>(find(L"chk_high_performance"));
  m_pHibernation = static_cast<CCheckBoxUI*>(find(L"chk_disable_hibernation"));
  m_pNeverSleep = static_cast<CCheckBoxUI*>(find(L"chk_set_never_sleep"));
  m_pNeverTurnOffDisplay = static_cast<CCheckBoxUI*>(find(L"chk_set_never_turn_off_display"));
  m_pRestartHint = static_cast<CLabelUI*>(find(L"lb_hint_option_need_restart"));

  if (m_pSetupTitle) m_pSetupTitle->SetText(LoadResString(8002));
  // The description's label is as high as its text at the window's width.
  if (auto* license = static_cast<CLabelUI*>(find(L"lb_setup_lisence"))) {
    license->SetText(LoadResString(8007));
    RECT client{};
    pw::get_client_rect(m_hWnd, &client);
    const RECT& pad = license->GetPadding();
    const RECT& text_pad = license->GetTextPadding();
    const int width = client.right - pad.left - pad.right - text_pad.left - text_pad.right;
    const SIZE measured = license->MeasureText(width, 9999);
    license->SetFixedHeightScaled(measured.cy + text_pad.top + text_pad.bottom);
  }
  if (m_pTermService) {
    m_pTermService->SetText(LoadResString(8005));
    m_pTermService->SetVisible(false);
  }
  if (m_pPrivacyPolicy) {
    m_pPrivacyPolicy->SetText(LoadResString(8006));
    m_pPrivacyPolicy->SetVisible(false);
  }
  const struct {
    CControlUI* control;
    int id;
  } captions[] = {{m_pCancel, 8003},          {m_pContinue, 8004},         {m_pAutoLogin, 8008},
                  {m_pUserNameLabel, 8009},   {m_pPasswordLabel, 8010},    {m_pPasswordError, 8021},
                  {m_pAutoLockScreen, 8011},  {m_pReloginOnWakeup, 8012},  {m_pCortana, 8013},
                  {m_pPushNotification, 8014}, {m_pWindowsAutoUpdate, 8015}, {m_pHighPerformance, 8016},
                  {m_pHibernation, 8017},     {m_pNeverSleep, 8018},       {m_pNeverTurnOffDisplay, 8019},
                  {m_pRestartHint, 8022}};
  for (const auto& c : captions) {
    if (c.control) c.control->SetText(LoadResString(c.id));
  }
  if (m_pPasswordError) m_pPasswordError->SetVisible(false);
  for (CControlUI* c : {static_cast<CControlUI*>(m_pUserNameLabel), static_cast<CControlUI*>(m_pPasswordLabel),
                        static_cast<CControlUI*>(m_pPasswordError), static_cast<CControlUI*>(m_pRestartHint)}) {
    if (!c) continue;
    c->SetTabStop(true);
    c->SetFocusFrame(true);
  }
  if (m_pUserName) {
    m_pUserName->SetReadOnly(true);
    m_pUserName->SetBkColor(0xFFD0D0D0);
    m_pUserName->SetNativeEditBkColor(0xFFD0D0D0);
  }
  // The two labels share the wider text's width; the error line starts under the edit boxes.
  if (m_pUserNameLabel && m_pPasswordLabel && m_pPasswordError) {
    const int w1 = m_pUserNameLabel->MeasureText(9999, m_pUserNameLabel->GetFixedHeight() > 0 ? m_pUserNameLabel->GetFixedHeight() : 9999).cx;
    const int w2 = m_pPasswordLabel->MeasureText(9999, m_pPasswordLabel->GetFixedHeight() > 0 ? m_pPasswordLabel->GetFixedHeight() : 9999).cx;
    // Measured in device pixels; set in skin units, which the setters scale.
    const int w = m_pUserNameLabel->UnscaleValue(std::max(w1, w2));
    if (w > 0) {
      m_pUserNameLabel->SetFixedWidth(w);
      m_pPasswordLabel->SetFixedWidth(w);
      m_pPasswordError->SetPadding(RECT{w + 24, 0, 4, 0});
    }
  }
  pm->UpdateLayoutNow();
}

void CGDPRConfirmWindow::SwitchPanel(int type) {
  m_nPanelType = type;
  if (m_pPanelGdpr) m_pPanelGdpr->SetVisible(type == 0);
  if (m_pPanelConfig) m_pPanelConfig->SetVisible(type == 1);
  if (m_pContinue) m_pContinue->SetText(LoadResString(type == 1 ? 8020 : 8004));
  if (type != 1) return;
  OSLogonUser logon;
  GetOSLogonUser(&logon);
  if (logon.user.empty()) return;
  std::wstring shown = logon.user;
  if (!logon.domain.empty()) {
    std::wstring domain = logon.domain;
    if (domain == L".") {
      ws::machine_t machine;
      if (ws::load_machine(&machine)) domain = machine.computer_name.substr(0, 15);
    }
    shown = domain + L"\\" + logon.user;
  }
  if (m_pUserName) m_pUserName->SetText(shown);
  if (m_pPassword) m_pPassword->ClearText();
}

void CGDPRConfirmWindow::OnClick(CControlUI* control) {
  if (!control || !pw::is_window(m_hWnd)) return;
  if (control == m_pCancel && m_pCancel) {
    INSTALLER_LOG(INFO) << "Cancel to setup from GDPR confirm ui.";
    Close(kGdprResultCancel);
  } else if (control == m_pContinue && m_pContinue) {
    INSTALLER_LOG(INFO) << "Continue to setup from GDPR confirm ui. ui type:" << m_nPanelType;
    if (m_nPanelType == 0) {
      SwitchPanel(1);
    } else if (StartConfig()) {
      Close(kGdprResultContinue);
    }
  }
}

void CGDPRConfirmWindow::OnLink(CControlUI* control) {
  const uint16_t lang = CDUIInitializer::GetLanguage();
  const char* what = nullptr;
  std::wstring url;
  if (control && control == m_pTermService) {
    what = "terms of service";
    url = TermsUrl(lang);
  } else if (control && control == m_pPrivacyPolicy) {
    what = "privacy policy";
    url = PrivacyUrl(lang);
  } else {
    return;
  }
  ws::launched_process started;
  const bool ok = ws::shell_execute(L"open", url, L"", &started);
  INSTALLER_LOG(INFO) << (ok ? "Success open " : "failed open ") << what << " page from GDPR confirm ui. url:" << url;
}

void CGDPRConfirmWindow::ForgetControls() {
  m_pSetupTitle = nullptr;
  m_pLogo = nullptr;
  m_pTermService = m_pPrivacyPolicy = nullptr;
  m_pCancel = m_pContinue = nullptr;
  m_pPanelGdpr = m_pPanelConfig = nullptr;
  m_pAutoLogin = nullptr;
  m_pUserNameLabel = m_pPasswordLabel = m_pPasswordError = m_pRestartHint = nullptr;
  m_pUserName = m_pPassword = nullptr;
  m_pAutoLockScreen = m_pReloginOnWakeup = m_pCortana = m_pPushNotification = m_pWindowsAutoUpdate = nullptr;
  m_pHighPerformance = m_pHibernation = m_pNeverSleep = m_pNeverTurnOffDisplay = nullptr;
}

intptr_t CGDPRConfirmWindow::HandleMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  switch (message) {
    case pw::WM_CREATE:
      return OnCreate();
    case pw::WM_DESTROY:
      ForgetControls();
      return pw::def_window_proc(m_hWnd, message, wparam, lparam);
    case pw::WM_CLOSE:
      return pw::def_window_proc(m_hWnd, message, wparam, lparam);
    case pw::WM_LBUTTONDBLCLK:
      if (m_pLogo && m_pPaintManager) {
        const POINT pt{static_cast<int16_t>(lparam & 0xFFFF), static_cast<int16_t>((lparam >> 16) & 0xFFFF)};
        if (m_pPaintManager->FindControl(pt) == m_pLogo) {
          INSTALLER_LOG(INFO) << "skip settings and continue installing.";
          Close(kGdprResultContinue);
        }
      }
      break;
    case WM_UI_CLICK:
      OnClick(reinterpret_cast<CControlUI*>(wparam));
      return 0;
    case WM_UI_LINK:
      OnLink(reinterpret_cast<CControlUI*>(wparam));
      return 0;
    default:
      break;
  }
  intptr_t result = 0;
  if (m_pPaintManager && m_pPaintManager->MessageHandler(message, wparam, lparam, result)) return result;
  return pw::def_window_proc(m_hWnd, message, wparam, lparam);
}

void CGDPRConfirmWindow::Notify(TNotifyUI& msg) {
  RouteDialogNotify(*this, msg);
}

}  // namespace installer
