// The room driver's main: the room program's start-up and end (one loop on the main thread, the
// outside modules registered before the module starts, the module's sink and UI provider), with
// the web-service stand-in made here so that the driver answers the module's service requests,
// and a reader thread that hands each line of standard input to the loop.
#include "kestrinptappmodule/tests/room_driver/room_driver.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "kestrinptappmodule/PTApp/KVPTAppAPI.h"
#include "outside/autoupgrade/autoupgrade.h"
#include "outside/jvt/message_loop.h"
#include "outside/jvt/message_queue.h"
#include "outside/jvt/services.h"
#include "outside/media/media_module.h"
#include "outside/room/host_notification.h"
#include "outside/room/module_host.h"
#include "outside/room/ptapp_sink.h"
#include "outside/websvc/webservice.h"
#include "platform/paths/paths.h"
#include "platform/process/stop_request.h"
#include "tools/testing/files.h"
#include "tools/testing/log_read.h"
#include "util/start.h"

namespace room_driver {

namespace {

std::mutex& EmitLock() {
  static std::mutex mu;
  return mu;
}

std::map<std::string, Command>& Table() {
  static std::map<std::string, Command> table;
  return table;
}

std::vector<std::function<void(Driver&)>>& AfterCommand() {
  static std::vector<std::function<void(Driver&)>> hooks;
  return hooks;
}

std::vector<std::function<void(Driver&)>>& BeforeUnload() {
  static std::vector<std::function<void(Driver&)>> hooks;
  return hooks;
}

// The reader thread posts no line once the loop has ended.
std::mutex& ReaderLock() {
  static std::mutex mu;
  return mu;
}
bool& ReaderClosed() {
  static bool closed = false;
  return closed;
}

// The UI provider the module's application object is given: it records what it is asked.
class RecordingUI final : public Jvt::IKVUIProvider {
 public:
  void ShowMainWindow(int show, int reason, int flags) override {
    Emit("room: ShowMainWindow(" + std::to_string(show) + ", " + std::to_string(reason) + ", " +
         std::to_string(flags) + ")");
  }
};

// name, then up to `count` arguments, the last taking the rest of the line.
Args Split(const std::string& rest, int count) {
  Args out;
  size_t at = 0;
  while (count > 0 && at <= rest.size()) {
    if (count == 1) {
      out.push_back(rest.substr(at));
      break;
    }
    const size_t space = rest.find(' ', at);
    if (space == std::string::npos) {
      out.push_back(rest.substr(at));
      break;
    }
    out.push_back(rest.substr(at, space - at));
    at = space + 1;
    --count;
  }
  return out;
}

void RunLine(Driver& d, const std::string& line) {
  if (line.empty()) return;
  const size_t space = line.find(' ');
  const std::string name = line.substr(0, space);
  const auto it = Table().find(name);
  if (it == Table().end()) {
    Emit("error " + name + " unknown command");
    return;
  }
  const Command& c = it->second;
  const Args args = Split(space == std::string::npos ? std::string() : line.substr(space + 1), c.args);
  if (static_cast<int>(args.size()) != c.args) {
    Emit("error " + name + " takes " + std::to_string(c.args) + " arguments");
    return;
  }
  try {
    const std::string answer = c.run(d, args);
    Emit("ok " + name + (answer.empty() ? "" : " " + answer));
  } catch (const Failure& f) {
    Emit("error " + name + " " + f.what);
  }
  for (auto& hook : AfterCommand()) hook(d);
}

// The driver's own commands: the end, and a marker the test waits on to know that every line
// before it has been handled.
const RegisterCommands kBuiltIn({
    {"quit", 0, [](Driver&, const Args&) {
       Jvt::MessageLoop::current()->Quit();
       return std::string();
     }},
    {"mark", 1, [](Driver&, const Args& a) { return a[0]; }},
    // memory: the driver process's resident memory and its peak so far, "<rss kB> <peak kB>".
    {"memory", 0, [](Driver&, const Args&) {
       std::string rss = "0", peak = "0";
       for (const std::string& l : tqn::test::log_lines(tqn::test::read_file("/proc/self/status"))) {
         if (l.rfind("VmRSS:", 0) == 0) rss = std::to_string(std::atoll(l.c_str() + 6));
         if (l.rfind("VmHWM:", 0) == 0) peak = std::to_string(std::atoll(l.c_str() + 6));
       }
       return rss + " " + peak;
     }},
    // log <text>: the module's log lines (the host library's memory log) holding the text, each
    // as a "log ..." line; the answer is their count. For a failing test's diagnosis.
    {"log", 1, [](Driver&, const Args& a) {
       int n = 0;
       for (const std::string& l : tqn::test::memory_log_lines()) {
         if (l.find(a[0]) == std::string::npos) continue;
         Emit("log " + l);
         ++n;
       }
       return std::to_string(n);
     }},
});

}  // namespace

RegisterCommands::RegisterCommands(std::vector<Command> commands) {
  for (Command& c : commands) Table().emplace(c.name, std::move(c));
}

void Emit(const std::string& line) {
  std::lock_guard<std::mutex> hold(EmitLock());
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string U8(const Jvt::CStringW& text) { return std::string(Jvt::WideToUTF8(text.view()).GetString()); }
Jvt::CStringW W(const std::string& text) { return Jvt::UTF8ToWide(text); }
std::string Join(const std::vector<Jvt::CStringW>& texts) {
  std::string out;
  for (const Jvt::CStringW& t : texts) out += (out.empty() ? "" : ",") + U8(t);
  return out;
}

void OnAfterCommand(std::function<void(Driver&)> fn) { AfterCommand().push_back(std::move(fn)); }
void OnBeforeUnload(std::function<void(Driver&)> fn) { BeforeUnload().push_back(std::move(fn)); }

namespace {

int Main(int argc, char** argv) {
  std::string module;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a.substr(0, 10) == "--parlane=") module = std::string(a.substr(10));
  }
  const size_t slash = module.rfind('/');
  if (module.empty() || module[0] != '/' || slash == std::string::npos ||
      module.compare(slash + 1, 3, "lib") != 0 || module.size() < slash + 8 ||
      module.compare(module.size() - 3, 3, ".so") != 0) {
    std::fprintf(stderr, "usage: room_driver --parlane=/absolute/path/libNAME.so [--name=value ...]\n");
    return 2;
  }
  const std::string dir = slash == 0 ? "/" : module.substr(0, slash);
  const std::string name = module.substr(slash + 4, module.size() - slash - 7);

  tqn::util_init();
  Jvt::CommandLine::Init(argc, argv);
  Jvt::MessageLoop* loop = Jvt::MessageLoop::current();
  loop->AttachTqnThread();
  Jvt::OrvaWorkerFactory::SetDefaultMessageLoop(loop);
  plat::sync::waitable& stop = plat::process::stop_request();
  loop->AddWaitable(&stop, [loop] {
    Emit("room: stop requested");
    loop->Quit();
  });

  int exit_code = 0;
  IKVPTAppSink* sink = nullptr;  // outlives the module: it may call the sink until it unloads
  {
    outside::websvc::WebService websvc;
    websvc.UseCalendarWire(true);
    outside::media::MediaModule media;
    outside::room::RoomNotification notification;
    outside::autoupgrade::AutoUpgrade upgrade(
        plat::paths::join(plat::paths::app_data_root(), "Larkel", "AutoUpgrade"));
    upgrade.Script().answer = outside::autoupgrade::script::release::none;
    outside::room::ModuleHost host([](const std::string& line) { Emit("room: " + line); });
    Driver d;
    d.host = &host;
    d.ws = &websvc;
    if (!host.Load(dir, name)) {
      std::fprintf(stderr, "room_driver: %s\n", host.error().c_str());
      exit_code = 1;
    } else {
      // The module stays mapped after its unload (its end runs as before): the record pools it
      // keeps for the process's life stay reachable, and a sanitizer report can name the
      // module's code.
      ::dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
      host.AddOutsideModule(&websvc);
      host.AddOutsideModule(&media);
      host.AddOutsideModule(&notification);
      host.AddOutsideModule(&upgrade);
      RecordingUI ui;
      sink = outside::room::MakePrintingSink(0);
      if (void* p = host.QueryInterface("ruvevu.class.IKVAppProvider")) {
        static_cast<Jvt::IKVAppProvider*>(p)->UpdateUIProvider(&ui);
      }
      if (void* p = host.QueryInterface("ruvevu.class.IKVPTAppAPI")) {
        d.api = static_cast<IKVPTAppAPI*>(p);
        Emit("room: sink registered: " + std::to_string(outside::room::RegisterPrintingSink(p, sink)));
      }
      host.NotifyAfterInit("room");
      // Standard input is read on a thread of its own; each line runs on the loop, in order. Its
      // end is the end of the driver, as "quit" is.
      std::thread reader([loop, &d] {
        std::string line;
        while (std::getline(std::cin, line)) {
          std::lock_guard<std::mutex> hold(ReaderLock());
          if (ReaderClosed()) return;
          loop->PostTask([&d, line] { RunLine(d, line); });
        }
        std::lock_guard<std::mutex> hold(ReaderLock());
        if (!ReaderClosed()) loop->PostTask([loop] { loop->Quit(); });
      });
      reader.detach();
      Emit("ready");
      const int rc = Jvt::RunMainMessageLoop();
      {
        std::lock_guard<std::mutex> hold(ReaderLock());
        ReaderClosed() = true;
      }
      Emit("room: main loop ended (" + std::to_string(rc) + ")");
      for (auto& hook : BeforeUnload()) hook(d);
      host.NotifyBeforeTerm("room");
      host.Unload();
      for (int i = 0; i < 3; ++i) loop->RunOnce(0);
    }
  }
  outside::room::FreePrintingSink(sink);
  loop->RemoveWaitable(&stop);
  tqn::util_uninit();
  Emit("room: ended");
  // The reader may still wait on standard input: it posts nothing more, and the process ends
  // without waiting for it.
  return exit_code;
}

}  // namespace
}  // namespace room_driver

int main(int argc, char** argv) { return room_driver::Main(argc, argv); }
