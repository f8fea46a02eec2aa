#include "kestrinptappmodule/PTApp/OrvaRoomMonitor.h"

#include <mutex>
#include <string>
#include <vector>

#include "kestrinptappmodule/PTApp/KVPTAppConstants.h"
#include "kestrinptappmodule/ipc/ModuleInstance.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/services.h"
#include "platform/paths/paths.h"
#include "platform/process/process.h"
#include "platform/text/text.h"

namespace pw = plat::win;
namespace ps = plat::sync;

namespace {

constexpr uint32_t CS_VREDRAW = 0x0001;
constexpr uint32_t CS_HREDRAW = 0x0002;
constexpr uint32_t kNotifyTimeoutMs = 1000;
constexpr uint32_t kStopWaitMs = 5000;
constexpr uint32_t kMutexWaitMs = 3000;
constexpr uint32_t kPauseMs = 1000;

std::wstring Wide(const char* s) { return plat::text::utf8_to_wide(s); }

// The restarted room applications: kept so that each one that ends is reaped. An unreaped
// child would still count as the mutex's living owner, and its crash would never be seen.
struct Children {
  std::mutex mu;
  std::vector<std::unique_ptr<plat::process::process>> list;
  void Add(std::unique_ptr<plat::process::process> p) {
    std::lock_guard<std::mutex> g(mu);
    list.push_back(std::move(p));
  }
  void ReapEnded() {
    std::lock_guard<std::mutex> g(mu);
    for (auto it = list.begin(); it != list.end();) {
      it = (*it)->ended() ? list.erase(it) : it + 1;
    }
  }
};

// An object of the module (not a leaked allocation): the room program unloads the module at
// its end, and nothing may be left behind that only the unloaded module pointed at.
// MonitorRecoveryThread makes it before the monitor, so it is destroyed after it.
Children& RestartedChildren() {
  static Children c;
  return c;
}

}  // namespace

// ---- CHideWnd

CHideWnd::~CHideWnd() {
  if (m_hWnd != 0 && pw::is_window(m_hWnd)) pw::destroy_window(m_hWnd);
}

intptr_t CHideWnd::WndProc(pw::hwnd w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == pw::WM_NCCREATE) {
    const auto* cs = reinterpret_cast<const pw::create_struct*>(lParam);
    auto* self = static_cast<CHideWnd*>(cs != nullptr ? cs->create_params : nullptr);
    pw::set_window_long_ptr(w, pw::GWLP_USERDATA, reinterpret_cast<intptr_t>(self));
    if (self != nullptr) self->m_hWnd = w;
    return pw::def_window_proc(w, message, wParam, lParam);
  }
  auto* self = reinterpret_cast<CHideWnd*>(pw::get_window_long_ptr(w, pw::GWLP_USERDATA));
  if (message == pw::WM_NCDESTROY) {
    pw::set_window_long_ptr(w, pw::GWLP_USERDATA, 0);
    if (self != nullptr && self->m_hWnd == w) self->m_hWnd = 0;
    return pw::def_window_proc(w, message, wParam, lParam);
  }
  if (self == nullptr || message == pw::WM_CREATE || message == pw::WM_DESTROY) {
    return pw::def_window_proc(w, message, wParam, lParam);
  }
  return self->HandleMessage(message, wParam, lParam);
}

// ---- CMonitorRecoveryThread

class CMonitorRecoveryThread::WatchBody final : public Jvt::IThread {
 public:
  explicit WatchBody(CMonitorRecoveryThread* owner) : owner_(owner) {}
  void Run() override {
    owner_->MonitorThreadProc();
    owner_->threadEnded.set();
  }

 private:
  CMonitorRecoveryThread* owner_;
};

CMonitorRecoveryThread::CMonitorRecoveryThread() = default;

CMonitorRecoveryThread::~CMonitorRecoveryThread() {
  SetState(2);
  CloseThread(ps::kInfinite);
}

void CMonitorRecoveryThread::SetState(int32_t value) {
  std::lock_guard<ps::critical_section> g(stateLock);
  if (state != 2) state = value;  // the stop is final
}

int32_t CMonitorRecoveryThread::GetState() {
  std::lock_guard<ps::critical_section> g(stateLock);
  return state;
}

int32_t CMonitorRecoveryThread::GetStateForTesting() { return GetState(); }

void CMonitorRecoveryThread::CloseThread(uint32_t timeoutMs) {
  if (threadHandle == nullptr) return;
  if (threadHandle->Join(timeoutMs)) {
    threadHandle.reset();
    threadBody.reset();
  }
}

bool CMonitorRecoveryThread::StartMonitor() {
  // Another monitor holds its mutex already: this one does not start.
  if (ps::named_mutex::open(room_monitor::kMonitorMutexName) != nullptr) {
    JVT_LOG(1) << "[CMonitorRecoveryThread::StartMonitor] another monitor runs";
    CleanUp();
    return false;
  }
  if (threadHandle != nullptr) {
    CleanUp();
    return false;
  }
  KVPTRegisterWindowMessages();
  {
    std::lock_guard<ps::critical_section> g(stateLock);
    state = 0;
  }
  threadEnded.reset();
  watchedMutexName = Wide(room_monitor::kRoomAppMutexName);
  m_className = Wide(room_monitor::kMonitorMutexName) + Wide(room_monitor::kWindowSuffix);
  void* instance = KVPTModuleInstance();
  pw::wnd_class cls;
  cls.style = CS_HREDRAW | CS_VREDRAW;
  cls.proc = &CHideWnd::WndProc;
  cls.instance = instance;
  cls.class_name = m_className;
  pw::wnd_class found;
  bool registered = pw::get_class_info(instance, m_className, &found);
  if (!registered) registered = pw::register_class(cls) != 0;
  if (registered) {
    pw::create_window_ex(0, m_className, L"", pw::WS_POPUP, 0, 0, 0, 0, 0, instance, this);
  }
  if (!registered || m_hWnd == 0) {
    JVT_LOG(3) << "[CMonitorRecoveryThread::StartMonitor] failed to create the window";
    m_className.clear();
    CleanUp();
    return false;
  }
  pw::change_window_message_filter(KVPT_WM_STOPMONITOR(), pw::MSGFLT_ADD);
  pw::change_window_message_filter(KVPT_WM_MONITOR_ACTIVE_NOTIFY(), pw::MSGFLT_ADD);
  bool existed = false;
  instanceMutex = ps::named_mutex::create(room_monitor::kMonitorMutexName, true, &existed);
  if (instanceMutex == nullptr || existed) {
    JVT_LOG(3) << "[CMonitorRecoveryThread::StartMonitor] failed to own the monitor's mutex";
    CleanUp();
    return false;
  }
  threadBody = std::make_unique<WatchBody>(this);
  threadHandle = std::make_unique<Jvt::CThread>();
  if (!threadHandle->Create(threadBody.get(), "room.monitor")) {
    threadHandle.reset();
    threadBody.reset();
    CleanUp();
    return false;
  }
  return true;
}

void CMonitorRecoveryThread::CleanUp() {
  if (m_hWnd != 0 && pw::is_window(m_hWnd)) {
    pw::post_message(m_hWnd, KVPT_WM_STOPMONITOR(), 0, 0);
    pw::destroy_window(m_hWnd);
  }
  m_hWnd = 0;
  if (instanceMutex != nullptr) {
    if (instanceMutex->owned_by_caller()) instanceMutex->release();
    instanceMutex.reset();
  }
}

void CMonitorRecoveryThread::PumpMonitorMessages() {
  const uint32_t stopMsg = KVPT_WM_STOPMONITOR();
  const uint32_t activeMsg = KVPT_WM_MONITOR_ACTIVE_NOTIFY();
  while (m_hWnd != 0 && pw::is_window(m_hWnd)) {
    ps::waitable* objects[1] = {&threadEnded};
    const uint32_t r =
        pw::msg_wait_for_multiple_objects(1, objects, ps::kInfinite, pw::QS_ALLINPUT);
    if (r == ps::wait_object_0) {
      CloseThread(ps::kInfinite);
      break;
    }
    if (r != ps::wait_object_0 + 1) break;
    pw::msg m;
    while (pw::peek_message(&m, 0, 0, 0, pw::PM_REMOVE)) {
      // Only the monitor's own messages and its timers are served here; anything else ends
      // the pass and is dropped.
      if (m.message != stopMsg && m.message != activeMsg && m.message != pw::WM_TIMER) break;
      pw::dispatch_message(&m);
    }
  }
}

bool CMonitorRecoveryThread::RunMonitorAndRecover() {
  if (!StartMonitor()) return false;
  PumpMonitorMessages();
  if (m_hWnd != 0) pw::send_message(m_hWnd, KVPT_WM_STOPMONITOR(), 1, 0);
  CloseThread(ps::kInfinite);
  CleanUp();
  return true;
}

intptr_t CMonitorRecoveryThread::HandleMessage(uint32_t message, uintptr_t wParam, intptr_t) {
  if (message == KVPT_WM_STOPMONITOR()) {
    if (threadHandle != nullptr) {
      SetState(2);
      if (wParam != 0) CloseThread(kStopWaitMs);
    }
  } else if (message == KVPT_WM_MONITOR_ACTIVE_NOTIFY()) {
    SetState(1);
  }
  return 1;
}

void CMonitorRecoveryThread::MonitorThreadProc() {
  if (watchedMutexName.empty()) return;
  const std::string name = plat::text::wide_to_utf8(watchedMutexName);
  std::unique_ptr<ps::named_mutex> held;
  for (;;) {
    RestartedChildren().ReapEnded();
    NotifyMonitorActive(watchedMutexName);
    const int32_t s = GetState();
    if (s == 2) break;
    if (s == 0) {
      Jvt::CThread::Sleep(kPauseMs);
      if (auto m = ps::named_mutex::open(name)) {
        held = std::move(m);
        SetState(1);
      }
      continue;
    }
    if (held == nullptr) {
      held = ps::named_mutex::open(name);
      if (held == nullptr) break;  // gone after its active notice
    }
    const uint32_t r = held->wait(kMutexWaitMs);
    if (r == ps::wait_abandoned_0) {
      // Ended without releasing: a crash or a kill. The mutex is let go at once so that the
      // restarted application can own it.
      JVT_LOG(1) << "[CMonitorRecoveryThread::MonitorThreadProc] room application ended "
                    "without releasing its mutex";
      SetState(0);
      held->release();
      held.reset();
      Jvt::CThread::Sleep(kPauseMs);
      if (RestartRoomApplication()) continue;
      break;
    }
    if (r == ps::wait_object_0) {
      // Released: the room application ended normally.
      held->release();
      held.reset();
      break;
    }
  }
}

bool CMonitorRecoveryThread::RestartRoomApplication() {
  if (ps::named_mutex::open(room_monitor::kInstallerMutexName) != nullptr) {
    JVT_LOG(1) << "[CMonitorRecoveryThread::RestartRoomApplication] the installer runs; no restart";
    return true;
  }
  // Always the running executable, never a program looked up by name.
  const std::string program = plat::paths::program_path();
  std::vector<std::string> args{room_monitor::kRoomProgramName};
  const std::string extra = plat::text::wide_to_utf8(restartArguments);
  size_t start = 0;
  while (start < extra.size()) {
    const size_t end = extra.find(' ', start);
    const std::string word = extra.substr(start, end == std::string::npos ? end : end - start);
    if (!word.empty()) args.push_back(word);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  int error = 0;
  auto child =
      program.empty() ? nullptr : plat::process::process::spawn(program, args, {}, &error);
  if (child == nullptr) {
    JVT_LOG(3) << "[CMonitorRecoveryThread::RestartRoomApplication] failed to start, error:"
               << error;
    return false;
  }
  const int32_t pid = static_cast<int32_t>(child->id());
  RestartedChildren().Add(std::move(child));
  Jvt::OpenLogChannelForProcess(pid, 0);
  JVT_LOG(1) << "[CMonitorRecoveryThread::RestartRoomApplication] started pid:" << pid;
  return true;
}

CMonitorRecoveryThread& MonitorRecoveryThread() {
  RestartedChildren();
  static CMonitorRecoveryThread monitor;
  return monitor;
}

bool RunMonitorAndRecover() { return MonitorRecoveryThread().RunMonitorAndRecover(); }

void NotifyMonitorActive(const std::wstring& mutexName) {
  const std::wstring cls = mutexName + Wide(room_monitor::kWindowSuffix);
  const pw::hwnd w = pw::find_window(cls.c_str(), nullptr);
  if (w == 0) return;
  intptr_t result = 0;
  pw::send_message_timeout(w, KVPT_WM_MONITOR_ACTIVE_NOTIFY(), 0, 0, pw::SMTO_ABORTIFHUNG,
                           kNotifyTimeoutMs, &result);
}
