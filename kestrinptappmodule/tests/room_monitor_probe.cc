// Plays both sides of the room-application monitor in the monitor's tests, reporting to the
// test's control socket ($ROOM_PROBE_CONTROL, a Unix stream socket), one line per event:
//
//   probe --monitor   runs the monitor job (RunMonitorAndRecover): "monitor <pid>", then each
//                     of the monitor's log lines as "log <line>", and "monitor-end <result>".
//   probe [anything]  the room application (as the monitor restarts it: argv "Larkel.exe"
//                     alone): takes the room application's mutex, owns its "_WND" window, sends
//                     the active notice to the monitor, reports "room <pid> <argv...>", then
//                     "notice" for each active notice the monitor sends it. It obeys the lines
//                     "exit" (release the mutex and exit normally) and "stop-monitor" (the stop
//                     message with parameter 1 to the monitor's window).
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "kestrinptappmodule/PTApp/KVPTAppConstants.h"
#include "kestrinptappmodule/PTApp/OrvaRoomMonitor.h"
#include "outside/jvt/services.h"
#include "platform/process/process.h"
#include "platform/sync/sync.h"
#include "platform/text/text.h"
#include "platform/win/win.h"
#include "tools/testing/log_read.h"

namespace pw = plat::win;

namespace {

int g_control = -1;
std::mutex g_sendLock;

void Report(const std::string& line) {
  std::lock_guard<std::mutex> g(g_sendLock);
  const std::string text = line + "\n";
  size_t done = 0;
  while (g_control >= 0 && done < text.size()) {
    const ssize_t n = ::send(g_control, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

bool Connect() {
  const char* path = std::getenv("ROOM_PROBE_CONTROL");
  if (path == nullptr || std::strlen(path) >= sizeof(sockaddr_un::sun_path)) return false;
  g_control = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path);
  return g_control >= 0 &&
         ::connect(g_control, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

std::string Pid() { return std::to_string(plat::process::current_pid()); }

int RunMonitor() {
  Report("monitor " + Pid());
  // The monitor's own log lines go to the test as they are written.
  std::atomic<bool> done{false};
  std::thread forward([&] {
    size_t sent = 0;
    for (bool last = false; !last;) {
      last = done.load();
      const auto lines = tqn::test::memory_log_lines();
      for (size_t i = sent; i < lines.size(); ++i) {
        if (lines[i].find("[CMonitorRecoveryThread::") != std::string::npos) Report("log " + lines[i]);
      }
      sent = std::max(sent, lines.size());
      if (!last) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const bool result = RunMonitorAndRecover();
  done.store(true);
  forward.join();
  Report("monitor-end " + std::to_string(result ? 1 : 0));
  return result ? 0 : 1;
}

intptr_t RoomWndProc(pw::hwnd w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == KVPT_WM_MONITOR_ACTIVE_NOTIFY()) {
    Report("notice");
    return 1;
  }
  return pw::def_window_proc(w, message, wParam, lParam);
}

int RunRoom(const std::string& args) {
  bool existed = false;
  auto mutex = plat::sync::named_mutex::create(room_monitor::kRoomAppMutexName, true, &existed);
  if (mutex == nullptr) return 3;
  if (existed) {
    const uint32_t r = mutex->wait(10000);
    if (r != plat::sync::wait_object_0 && r != plat::sync::wait_abandoned_0) return 4;
  }
  const std::wstring cls = plat::text::utf8_to_wide(room_monitor::kRoomAppMutexName) +
                           plat::text::utf8_to_wide(room_monitor::kWindowSuffix);
  pw::wnd_class c;
  c.proc = &RoomWndProc;
  c.class_name = cls;
  if (pw::register_class(c) == 0) return 5;
  const pw::hwnd w = pw::create_window_ex(0, cls, L"", pw::WS_POPUP, 0, 0, 0, 0, 0, nullptr, nullptr);
  if (w == 0) return 6;
  NotifyMonitorActive(plat::text::utf8_to_wide(room_monitor::kMonitorMutexName));
  Report("room " + Pid() + " " + args);

  plat::sync::fd_waitable control(g_control, plat::sync::waitable::readable);
  std::string pending;
  for (;;) {
    plat::sync::waitable* objects[1] = {&control};
    const uint32_t r =
        pw::msg_wait_for_multiple_objects(1, objects, plat::sync::kInfinite, pw::QS_ALLINPUT);
    if (r == plat::sync::wait_object_0 + 1) {
      pw::msg m;
      while (pw::peek_message(&m, 0, 0, 0, pw::PM_REMOVE)) pw::dispatch_message(&m);
      continue;
    }
    if (r != plat::sync::wait_object_0) return 7;
    char buf[256];
    const ssize_t n = ::recv(g_control, buf, sizeof buf, 0);
    if (n <= 0) break;  // the test went away: end normally
    pending.append(buf, static_cast<size_t>(n));
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (line == "exit") {
        mutex->release();
        return 0;
      }
      if (line == "stop-monitor") {
        const std::wstring monitor = plat::text::utf8_to_wide(room_monitor::kMonitorMutexName) +
                                     plat::text::utf8_to_wide(room_monitor::kWindowSuffix);
        intptr_t result = 0;
        const pw::hwnd mw = pw::find_window(monitor.c_str(), nullptr);
        const bool sent = mw != 0 && pw::send_message_timeout(mw, KVPT_WM_STOPMONITOR(), 1, 0,
                                                              pw::SMTO_NORMAL, 10000, &result);
        Report(sent ? "stop-sent" : "stop-failed");
      }
    }
  }
  mutex->release();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Jvt::CommandLine::Init(argc, argv);
  if (!Connect()) return 2;
  if (argc > 1 && std::strcmp(argv[1], "--monitor") == 0) return RunMonitor();
  std::string args = argv[0];
  for (int i = 1; i < argc; ++i) args += std::string(" ") + argv[i];
  return RunRoom(args);
}
