// Skylent, the screen-mirroring receiver: the process frame. It reads the start-up switches the
// room application passes, serves the receiver interface on its RPC thread, tells the room
// application it is ready, runs the main window's message loop, and ends cleanly.
//
//   -evtname NAME       ready event, opened by name
//   -event N            ready event as an inherited descriptor (used when -evtname is missing
//                       or cannot be opened)
//   -exitevtname NAME   exit event, opened by name
//   -exitevent N        exit event as an inherited descriptor (fallback as above)
//   -pid N              the parent process whose end also ends Skylent
//   --publish           advertise on the host's own system bus (real rooms only; otherwise
//                       DNS-SD is refused there, and only a private bus is used)
//
// Switches are compared case-sensitively as whole arguments; a switch's value is the argument
// after it. On this system an "inherited handle" is a descriptor the parent left open across
// exec: the descriptor of a named event (plat::sync::named_event::handle_fd(), passed with
// plat::process::spawn_options::inherit_fds), so both switch forms reach the same event.
//
// The program ends when the exit event is set, when the parent process ends, when the room
// application's last receiver instance is run down, or on SIGINT/SIGTERM: each closes the main
// window (message 1035), which ends the loop. Without usable events the RPC thread gives up at
// once and the program runs until its window is closed or it is stopped. Everything is logged
// to the problem log (skylent-problem.log in the Larkel log folder).
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

#include "Common/log/dwx_logger.h"
#include "Common/print_message.h"
#include "Common/rpc_impl.h"
#include "media/engine/content.h"
#include "media/engine/trace.h"
#include "platform/dnssd/dnssd.h"
#include "platform/process/process.h"
#include "platform/process/process_query.h"
#include "platform/process/stop_request.h"
#include "platform/sync/sync.h"
#include "platform/text/text.h"
#include "platform/thread/thread.h"
#include "platform/win/win.h"
#include "skylent/app/crash_hook.h"
#include "skylent/app/if_skylent_impl.h"
#include "skylent/app/main_window.h"
#include "skylent/app/receiver_servers.h"
#include "skylent/app/windows/winhelper.h"
#include "platform/module/module.h"
#include "skylent/app/skylent_rpc.h"
#include "util/start.h"
#include "liveplay/liveplay.h"
#include "skylent/server/server_protocol.h"

namespace {

using plat::sync::named_event;

constexpr size_t kMaxLoggedArgument = 260;
constexpr uint32_t kFail = 0x80004005;  // E_FAIL
constexpr uint32_t kRpcThreadWaitMs = 10000;
constexpr uint32_t kBonjourThreadWaitMs = 2000;

#define APP_LOG(...) print_message(__FILE__, __func__, 1, __VA_ARGS__)

std::vector<std::string> g_args;

// The media engine's trace observer: the receiver keeps no engine trace.
class CPelamTrace final : public Pelam::ITraceObserver {
 public:
  void OnTrace(uint32_t, uint32_t, const void*, uint32_t) override {}
};

// The argument after the first `name`, or nullptr when the switch or its value is missing.
const std::string* switch_value(const std::vector<std::string>& args, const char* name) {
  for (size_t i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == name) return &args[i + 1];
  }
  return nullptr;
}

// The leading decimal number of text, as the C run-time's string-to-integer conversions read
// it: leading white space, an optional sign, digits up to the first other character; 0 when
// there are none; clamped at the 64-bit limits.
int64_t leading_int64(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint64_t value = 0;
  bool overflow = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    if (value > (static_cast<uint64_t>(INT64_MAX) - digit) / 10) {
      overflow = true;
      break;
    }
    value = value * 10 + digit;
  }
  if (overflow) return negative ? INT64_MIN : INT64_MAX;
  return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

// The event named after name_switch, else the event behind the descriptor after value_switch.
std::unique_ptr<named_event> get_event_from_command_line(const std::vector<std::string>& args,
                                                         const char* value_switch,
                                                         const char* name_switch) {
  const std::string* name = switch_value(args, name_switch);
  const std::string* value = switch_value(args, value_switch);
  std::unique_ptr<named_event> ev;
  int64_t number = 0;
  if (name) ev = named_event::open(*name);
  if (!ev && value) {
    number = leading_int64(*value);
    // Only a descriptor that really is one of our named events is taken; anything else (a
    // number that is no descriptor, standard input, a file) is refused.
    if (number > 2 && number <= INT_MAX) {
      ev = named_event::from_fd(static_cast<int>(number));
      if (ev) ::close(static_cast<int>(number));  // adopted: our duplicate is the handle now
    }
  }
  const std::string shown = name ? name->substr(0, kMaxLoggedArgument) : std::string();
  APP_LOG("%s: %s, %s: %d", name_switch, shown.c_str(), value_switch, ev ? ev->handle_fd() : 0);
  return ev;
}

// The RPC thread: serves the receiver interface until the exit event is set or the parent
// ends, then closes the main window.
uint32_t start_rpc_server(if_main_window* window) {
  const int32_t session = plat::process::session_id(0);
  if (session < 0) return kFail;
  const std::vector<std::string>& args = g_args;
  for (size_t i = 0; i < args.size(); ++i) {
    APP_LOG("param[%d]: %s", static_cast<int>(i), args[i].substr(0, kMaxLoggedArgument).c_str());
  }
  std::unique_ptr<named_event> ready = get_event_from_command_line(args, "-event", "-evtname");
  std::unique_ptr<named_event> exit_event =
      get_event_from_command_line(args, "-exitevent", "-exitevtname");
  if (!ready || !exit_event) return kFail;
  // The exit event lives in its slot from now on: whoever closes it takes it out first.
  named_event* exit_view = exit_event.get();
  skylent_rpc::store_exit_event(std::move(exit_event));

  const uint32_t probe = ready->wait(0);
  APP_LOG("event handle ok: %d, %d", ready->handle_fd(), static_cast<int>(probe));
  if (probe == plat::sync::wait_failed) {
    skylent_rpc::take_exit_event();
    return kFail;
  }

  std::unique_ptr<plat::process::process> parent;
  const std::string* pid_text = switch_value(args, "-pid");
  const int64_t pid = pid_text ? leading_int64(*pid_text) : 0;
  if (pid > 0 && pid <= INT32_MAX) {
    parent = plat::process::process::open(static_cast<plat::process::process_id>(pid));
  }

  const std::wstring endpoint =
      L"skylent" + std::to_wstring(session) + std::to_wstring(::getpid());
  rpc_impl server;
  const int32_t started = server.start_server(&skylent_rpc::receiver_spec(), endpoint);
  // Ready is set whatever the start gave: the room application must not take it as success.
  ready->set();
  ready.reset();
  APP_LOG("rpc server is listening...: %d, %d, %x, %s", 1, started,
          parent ? static_cast<unsigned>(pid) : 0u, plat::text::wide_to_utf8(endpoint).c_str());

  uint32_t result = 0;
  if (started == 0) {
    std::vector<plat::sync::waitable*> objects{exit_view};
    if (parent) objects.push_back(parent.get());
    result = plat::sync::wait_any(objects.data(), objects.size(), plat::sync::kInfinite);
    if (parent && (result == plat::sync::wait_object_0 + 1 || result == plat::sync::wait_failed)) {
      APP_LOG("The parent process quits unexpectedly: %d", static_cast<int>(result));
    }
  }
  parent.reset();
  skylent_rpc::take_exit_event();
  APP_LOG("rpc server result: %d, wait result: %d", started, static_cast<int>(result));
  if (window != nullptr) {
    const uintptr_t hwnd = window->get_hwnd();
    APP_LOG("post close window message: %p, %x", reinterpret_cast<void*>(hwnd), kMsgCloseWindow);
    plat::win::post_message(hwnd, kMsgCloseWindow, 0, 0);
  }
  server.stop();
  return static_cast<uint32_t>(started);
}

// The responder thread: runs the library's responder until dnssd_service_stop.
uint32_t start_bonjour_server(plat::module::module_handle module) {
  if (module == nullptr) return 0;
  auto start = reinterpret_cast<int (*)()>(plat::module::symbol(module, "dnssd_service_start"));
  APP_LOG("start own bonjour server.");
  if (start != nullptr) start();
  return 0;
}

int Run() {
  if (g_args.size() == 1) set_launched_with_arguments(false);
  for (size_t i = 1; i < g_args.size(); ++i) {
    if (g_args[i] == "--publish") plat::dnssd::set_publication(true);
  }
  APP_LOG("publish on the host bus: %d", plat::dnssd::publication() ? 1 : 0);
  skylent_rpc::set_instance_factory([] { return new dwx_object<if_skylent_impl>(); });
  winhelper::install_receiver_services();
  sk_set_servers_factory(&sk_make_real_servers);
  sk_set_asproxy_factory(&sk_make_asproxy);

  // Without the system's responder a private one runs on its own thread.
  plat::module::module_handle responder = nullptr;
  plat::thread::thread bonjour_thread;
  bool bonjour_started = false;
  if (!winhelper::is_bonjour_service_running()) {
    // The responder library serves nothing on this system's network: without avahi-daemon no
    // sender finds the receiver, and whoever reads the log must learn why.
    APP_LOG("no DNS-SD responder is running (start avahi-daemon): the receiver is not "
            "discoverable; senders cannot find it until the responder runs");
    responder = plat::module::load("dunmere.dll");
    bonjour_started = bonjour_thread.start([responder] { start_bonjour_server(responder); },
                                           "skylent.bonjour");
  }
  if_main_window* window = main_window::instance();
  const uintptr_t hwnd = window->create();
  APP_LOG("create main window: %x", static_cast<unsigned>(hwnd));

  plat::thread::thread rpc_thread;
  std::atomic<uint32_t> rpc_result{0};
  rpc_thread.start(
      [&rpc_result, window] {
        const uint32_t r = start_rpc_server(window);
        rpc_result.store(r);
        APP_LOG("rpc thread end: %x", r);
      },
      "skylent.rpc");
  APP_LOG("create rpc thread: %d", static_cast<int>(rpc_thread.id()));

  // SIGINT/SIGTERM close the main window as the RPC thread's 1035 would.
  plat::sync::event loop_done(true, false);
  plat::thread::thread stop_watch;
  stop_watch.start([&loop_done, hwnd] {
    plat::sync::waitable* objects[] = {&plat::process::stop_request(), &loop_done};
    if (plat::sync::wait_any(objects, 2, plat::sync::kInfinite) == plat::sync::wait_object_0) {
      plat::win::post_message(hwnd, kMsgCloseWindow, 0, 0);
    }
  }, "skylent.stop");

  int result = 0;
  if (hwnd != 0) {
    plat::win::msg m;
    int got = 0;
    while ((got = plat::win::get_message(&m, 0, 0, 0)) > 0) {
      plat::win::translate_message(&m);
      plat::win::dispatch_message(&m);
    }
    result = got == 0 ? static_cast<int>(m.wparam) : 0;
  }
  loop_done.set();
  stop_watch.join();

  APP_LOG("stop bonjour server: %p", static_cast<void*>(responder));
  if (responder != nullptr) {
    auto stop = reinterpret_cast<void (*)()>(plat::module::symbol(responder, "dnssd_service_stop"));
    if (stop != nullptr) stop();
  }
  if (bonjour_started) {
    if (bonjour_thread.join(kBonjourThreadWaitMs)) {
      if (responder != nullptr) plat::module::unload(responder);
    } else {
      // Its library stays loaded: the thread may still run in it.
      APP_LOG("bonjour thread did not end in %d ms", static_cast<int>(kBonjourThreadWaitMs));
      bonjour_thread.detach();
    }
  } else if (responder != nullptr) {
    plat::module::unload(responder);
  }

  // Release the RPC thread from its wait (through the slot: it may have closed the event).
  skylent_rpc::set_exit_event();
  if (!rpc_thread.join(kRpcThreadWaitMs)) {
    APP_LOG("rpc thread did not end in %d ms", static_cast<int>(kRpcThreadWaitMs));
    rpc_thread.detach();
  } else {
    APP_LOG("rpc thread result: %x", rpc_result.load());
    // The RPC server has stopped and run down the receiver instances, whose servers and players
    // called the main window: it may now be destroyed at exit. A thread left running keeps it.
    main_window::callers_stopped();
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  plat::process::stop_request();  // SIGINT/SIGTERM end the program cleanly, not at once
  g_args.assign(argv, argv + argc);
  crash_hook::install();
  // Names folder and file of the problem log for the crash reporter only.
  static dwx_log_file crash_log_names(L"skylent-problem", L"", L"log", 0x4000000, 1);
  crash_hook::add_log_folder(crash_log_names.log_folder(), crash_log_names.file_name());
  tqn::util_init();
  dwx_util::set_module_path(nullptr);
  CPelamTrace trace;
  Pelam::SetTraceObserver(&trace);
  Pelam::GContent* content = Pelam::GetContent(0);
  if (content) content->Init();
  // The servers make their media player from the player library.
  sk_set_player_factory({&ns_liveplay::create_liveplay, &ns_liveplay::destroy_liveplay});
  // The room display: the windows go to the X display of the session when there is one.
  if (const char* display = std::getenv("DISPLAY"); display != nullptr && *display != '\0') {
    const bool shown = plat::win::use_x11_display(display);
    APP_LOG("x display: %s, %d", std::string(display).substr(0, kMaxLoggedArgument).c_str(), shown ? 1 : 0);
  }
  const int result = Run();
  if (content) content->Uninit();
  Pelam::SetTraceObserver(nullptr);
  APP_LOG("skylent exe quit: %d", result);
  tqn::util_uninit();
  crash_hook::uninstall();
  return result;
}
