#include "nomsiinstaller/kestrin_installer.h"

#include <memory>

#include "nomsiinstaller/GDRP_UI/installer_window.h"
#include "nomsiinstaller/installer_log.h"
#include "nomsiinstaller/installer_manager.h"
#include "nomsiinstaller/res/resources.h"
#include "platform/clock/clock.h"
#include "platform/sync/sync.h"
#include "platform/text/text.h"
#include "platform/win/win.h"
#include "platform/winsys/winsys.h"

namespace installer {

namespace win = plat::win;

void* g_hInstance = nullptr;
CKestrinInstaller* g_pKestrinInstaller = nullptr;
uintptr_t g_hEngineWindow = 0;
bool g_bQuit = false;
int g_nExitCode = 0;

namespace {

using DuiLib::WS_CAPTION;
using DuiLib::WS_CLIPCHILDREN;
using DuiLib::WS_CLIPSIBLINGS;
using DuiLib::WS_EX_WINDOWEDGE;
using DuiLib::WS_POPUP;
using DuiLib::WS_SYSMENU;

// Held until the process ends: the single-instance mutex and the clean-up event.
std::unique_ptr<plat::sync::named_mutex>& InstanceMutex() {
  static auto* m = new std::unique_ptr<plat::sync::named_mutex>();
  return *m;
}
std::unique_ptr<plat::sync::named_event>& CleanupEvent() {
  static auto* e = new std::unique_ptr<plat::sync::named_event>();
  return *e;
}

std::string Narrow(const wchar_t* w) { return plat::text::wide_to_utf8(w); }

void CentreInWorkArea(win::hwnd w) {
  win::rect r;
  win::monitor_info mi;
  if (!win::window_rect(w, &r)) return;
  win::hmonitor m = win::monitor_from_window(w, win::MONITOR_DEFAULTTOPRIMARY);
  if (!win::get_monitor_info(m, &mi)) return;
  const win::rect& wa = mi.work;
  int32_t width = r.right - r.left, height = r.bottom - r.top;
  auto place = [](int32_t lo, int32_t hi, int32_t size) {
    int32_t pos = (lo + hi) / 2 - size / 2;
    if (pos < lo) pos = lo;
    if (pos + size > hi) pos = hi - size;
    return pos;
  };
  win::move_window(w, place(wa.left, wa.right, width), place(wa.top, wa.bottom, height), width, height, false);
}

}  // namespace

bool TakeSingleInstance() {
  const std::string name = Narrow(kInstallerMutexName);
  if (plat::sync::named_mutex::open(name) != nullptr) return false;
  bool existed = false;
  auto m = plat::sync::named_mutex::create(name, false, &existed);
  if (!m || existed) return false;
  uint32_t r = m->wait(10000);
  if (r != plat::sync::wait_object_0 && r != plat::sync::wait_abandoned_0) return false;
  InstanceMutex() = std::move(m);
  return true;
}

bool ReleaseSingleInstance() {
  std::unique_ptr<plat::sync::named_mutex>& m = InstanceMutex();
  if (!m) return false;
  m->release();
  m.reset();
  return true;
}

void PostInstallerQuit(int exit_code) {
  g_bQuit = true;
  win::post_quit_message(exit_code);
}

std::string MainTimeText() {
  plat::clock::local_time_t t = plat::clock::local_now();
  return std::to_string(t.year) + "/" + std::to_string(t.month) + "/" + std::to_string(t.day) + "-" +
         std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" + std::to_string(t.millisecond);
}

// ---- CKestrinInstaller ----

CKestrinInstaller::CKestrinInstaller(const wchar_t* command_line)
    : m_pManager(std::make_unique<CInstallerManager>(command_line)) {
  g_pKestrinInstaller = this;
}

CKestrinInstaller::~CKestrinInstaller() {
  DestroyEngineWindow();
  m_pManager.reset();
  if (g_pKestrinInstaller == this) g_pKestrinInstaller = nullptr;
}

bool CKestrinInstaller::CheckSingleInstance() {
  const InstallerCommandLine& options = m_pManager->CommandLine();
  int command = options.GetCommand();
  if (command == kCommandAddFirewallException || command == kCommandInstallService || options.IsAdminInstance()) {
    return true;
  }
  const bool pass = TakeSingleInstance();
  if (!pass) {
    win::hwnd other = win::find_window(kEngineClassAdmin, nullptr);
    if (other) win::post_message(other, WM_INSTALLER_SECOND_INSTANCE, 0, 0);
  }
  return pass;
}

bool CKestrinInstaller::Init() {
  int command = m_pManager->CommandLine().GetCommand();
  int id = 101;
  switch (command) {
    case kCommandUpgrade: id = 102; break;
    case kCommandUninstall: id = 103; break;
    case kCommandAddFirewallException: id = 112; break;
    case kCommandInstallSkylent: id = 120; break;
    case kCommandInstallService: id = 122; break;
    default: break;
  }
  std::wstring title = LoadResString(id);
  if (title.empty()) title = std::wstring(L"Orva Video Meeting") + L" Installer";
  m_pManager->SetTitle(title);

  if (!m_hWnd) {
    // The engine window is the progress window, created hidden.
    m_pWindow = std::make_unique<CInstallerWindow>(m_pManager->CommandLine().IsAdminInstance());
    m_hWnd = m_pWindow->Create(0, title, WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU,
                               WS_EX_WINDOWEDGE, 0, 0, 0, 0);
    if (!m_hWnd) {
      m_pWindow.reset();
      INSTALLER_LOG(ERROR) << "[CKestrinInstaller::Init] Fail to create window.";
      return false;
    }
    m_pWindow->SetCommunication(m_pManager.get());
    g_hEngineWindow = m_hWnd;
  }
  win::send_message(m_hWnd, win::WM_SETICON, win::ICON_SMALL,
                    reinterpret_cast<intptr_t>(plat::winsys::load_icon(g_hInstance, kIconSmall)));
  win::send_message(m_hWnd, win::WM_SETICON, win::ICON_BIG,
                    reinterpret_cast<intptr_t>(plat::winsys::load_icon(g_hInstance, kIconLarge)));
  m_pManager->SetInstallerWindow(m_hWnd);
  if (command == kCommandAddFirewallException || command == kCommandInstallService) {
    INSTALLER_LOG(INFO) << "[CKestrinInstaller::Init] No UI for special command:" << command;
  } else {
    CentreInWorkArea(m_hWnd);
    win::set_window_pos_top(m_hWnd);
    win::show_window(m_hWnd, win::SW_HIDE);
    INSTALLER_LOG(INFO) << "[CKestrinInstaller::Init] Created window:" << m_hWnd;
  }
  win::set_timer(m_hWnd, kEngineTimerId, kEngineTimerMs);
  return true;
}

void CKestrinInstaller::DestroyEngineWindow() {
  if (m_hWnd && win::is_window(m_hWnd)) {
    win::kill_timer(m_hWnd, kEngineTimerId);
    win::destroy_window(m_hWnd);
  }
  m_pWindow.reset();
  if (g_hEngineWindow == m_hWnd) g_hEngineWindow = 0;
  m_hWnd = 0;
}

int wWinMain(void* instance, void* /*prev_instance*/, const wchar_t* command_line, int /*show_command*/) {
  g_hInstance = instance;
  RegisterResources(instance);
  DuiLib::CPaintManagerUI::SetInstance(instance);
  std::wstring_view line = command_line ? command_line : L"";
  bool cleanup = line.find(L"/cleanupinstallfolder") != std::wstring_view::npos;
  if (cleanup) CleanupEvent() = plat::sync::named_event::create(Narrow(kCleanupEventName), false, true);
  OpenInstallerLog(cleanup);
  INSTALLER_LOG(INFO) << "[Main] start, current time: [" << MainTimeText() << "]";
  if (!line.empty()) INSTALLER_LOG(INFO) << "[Main] Command line parameter:" << RedactCommandLine(line);

  auto ui = std::make_unique<CDUIInitializer>();
  std::wstring lang = ReadQuotedOption(line, L"lang");
  ui->LoadLanguage(lang.empty() ? 0 : static_cast<uint16_t>(DecimalOf(lang)));

  auto app = std::make_unique<CKestrinInstaller>(command_line);
  if (!app->CheckSingleInstance()) {
    INSTALLER_LOG(INFO) << "[Main] stop for not first instance, current time: [" << MainTimeText() << "]";
    CloseInstallerLog();
    app.reset();
    ui.reset();
    return 0;
  }
  if (!app->Init()) {
    INSTALLER_LOG(INFO) << "[Main] stop for failed to init, current time: [" << MainTimeText() << "]";
    CloseInstallerLog();
    app.reset();
    ui.reset();
    return 0;
  }
  win::msg m;
  while (!g_bQuit) {
    int r = win::get_message(&m, 0, 0, 0);
    if (r <= 0) break;
    if (!DuiLib::CPaintManagerUI::TranslateMessage(&m)) {
      win::translate_message(&m);
      win::dispatch_message(&m);
    }
  }
  app->DestroyEngineWindow();
  INSTALLER_LOG(INFO) << "[Main] stop, current time: [" << MainTimeText() << "]";
  CloseInstallerLog();
  int exit_code = g_nExitCode;
  app.reset();
  ui.reset();
  return exit_code;
}

}  // namespace installer
