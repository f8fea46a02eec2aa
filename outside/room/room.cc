// The room program: the host of libparlane.so and the outside modules. The main thread is the
// UI thread and the adopted tqn thread; one loop (Jvt::MessageLoop) runs it, and one stop path
// ends it: a stop request (SIGINT, SIGTERM) or the module's quit ends the loop, then
// notifyBeforeTerm, TermModule, the unload, exit 0.
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <string>
#include <string_view>

#include "outside/autoupgrade/autoupgrade.h"
#include "outside/jvt/app_context.h"
#include "outside/jvt/message_loop.h"
#include "outside/jvt/message_queue.h"
#include "outside/jvt/services.h"
#include "outside/media/media_module.h"
#include "outside/room/host_notification.h"
#include "outside/room/module_host.h"
#include "outside/room/ptapp_sink.h"
#include "platform/module/module.h"
#include "platform/paths/paths.h"
#include "platform/process/stop_request.h"
#include "util/start.h"

namespace outside::room {

namespace {

void Print(const std::string& line) {
  std::printf("room: %s\n", line.c_str());
  std::fflush(stdout);
}

// The UI provider the module's application object is given: the room has no window, so it
// prints what it is asked.
class PrintingUI final : public Jvt::IKVUIProvider {
 public:
  void ShowMainWindow(int show, int reason, int flags) override {
    Print("ShowMainWindow(" + std::to_string(show) + ", " + std::to_string(reason) + ", " +
          std::to_string(flags) + ")");
  }
};

// An outside module loaded from beside the program (the web service).
class OutsideModule {
 public:
  bool Load(const std::string& name, const char* init_name, const char* term_name) {
    handle_ = plat::module::load(plat::paths::program_dir() + "/" + name);
    if (handle_ == nullptr) {
      Print("no " + name + " module: " + plat::module::last_error_text());
      return false;
    }
    auto init = reinterpret_cast<Jvt::IJvtMessageQueueClient* (*)()>(
        plat::module::symbol(handle_, init_name));
    term_ = reinterpret_cast<int (*)(Jvt::IJvtMessageQueueClient*)>(
        plat::module::symbol(handle_, term_name));
    client_ = init != nullptr && term_ != nullptr ? init() : nullptr;
    if (client_ == nullptr) {
      Print("the " + name + " module does not start");
      plat::module::unload(handle_);
      handle_ = nullptr;
      return false;
    }
    return true;
  }
  Jvt::IJvtMessageQueueClient* client() const { return client_; }
  // Ends the module; its library stays mapped until the process exits: the transfer
  // libraries beneath it keep thread-local data that the exit handlers still walk.
  ~OutsideModule() {
    if (client_ != nullptr) term_(client_);
  }

 private:
  plat::module::module_handle handle_ = nullptr;
  Jvt::IJvtMessageQueueClient* client_ = nullptr;
  int (*term_)(Jvt::IJvtMessageQueueClient*) = nullptr;
};

// "--parlane" or "--parlane=PATH": true when given; PATH into *path.
bool FindParlaneSwitch(int argc, char** argv, std::string* path) {
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--parlane") return true;
    if (a.substr(0, 10) == "--parlane=") {
      *path = std::string(a.substr(10));
      return true;
    }
  }
  return false;
}

// The module file "<dir>/lib<name>.so" as folder and name.
bool SplitModulePath(const std::string& path, std::string* dir, std::string* name) {
  if (path.empty() || path[0] != '/') return false;
  const size_t slash = path.rfind('/');
  const std::string file = path.substr(slash + 1);
  if (file.size() <= 6 || file.compare(0, 3, "lib") != 0 ||
      file.compare(file.size() - 3, 3, ".so") != 0) {
    return false;
  }
  *dir = slash == 0 ? "/" : path.substr(0, slash);
  *name = file.substr(3, file.size() - 6);
  return true;
}

// The telephone runs its calls in a SIP helper program that this build does not ship: the
// module starts the one the settings name ("sip.helper.program" of "OrvaTelephone"). Without a
// runnable one, one line says that calling is unavailable.
void ReportTelephone() {
  Jvt::CStringW program;
  if (Jvt::IAppContext* context = Jvt::GetAppContext()) {
    context->ReadString(L"sip.helper.program", &program, L"OrvaTelephone");
    program.Trim();
  }
  if (program.IsEmpty()) {
    Print("telephone: calling is unavailable: no SIP helper program is configured (sip.helper.program), and "
          "this build ships none");
    return;
  }
  const std::string path(Jvt::WideToUTF8(program.view()).view());
  if (path[0] != '/' || ::access(path.c_str(), X_OK) != 0) {
    Print("telephone: calling is unavailable: the SIP helper program " + path + " cannot be run");
  }
}

}  // namespace

int RoomMain(int argc, char** argv) {
  std::string module_path;
  if (!FindParlaneSwitch(argc, argv, &module_path)) {
    std::fprintf(stderr, "usage: room --parlane[=/absolute/path/libNAME.so] [--name=value ...]\n");
    return 2;
  }
  std::string dir = plat::paths::program_dir();
  std::string name = "parlane";
  if (!module_path.empty() && !SplitModulePath(module_path, &dir, &name)) {
    std::fprintf(stderr, "room: the module must be given as an absolute path to lib<name>.so: %s\n",
                 module_path.c_str());
    return 2;
  }

  tqn::util_init();
  Jvt::CommandLine::Init(argc, argv);
  Jvt::MessageLoop* loop = Jvt::MessageLoop::current();
  loop->AttachTqnThread();
  Jvt::OrvaWorkerFactory::SetDefaultMessageLoop(loop);
  plat::sync::waitable& stop = plat::process::stop_request();
  loop->AddWaitable(&stop, [loop] {
    Print("stop requested (signal " + std::to_string(plat::process::stop_signal_number()) + ")");
    loop->Quit();
  });

  int exit_code = 0;
  IKVPTAppSink* sink = nullptr;  // outlives the module: it may call the sink until it unloads
  {
    OutsideModule websvc;
    outside::media::MediaModule media;  // outlives the host, which unregisters it
    // The room's notification object: a module's notices (a received chat message) are kept
    // there, the room having no desktop to show them on.
    RoomNotification notification;
    // The auto-upgrade module: the stand-in, which knows no package to offer, so a check the
    // module asks for is answered "no new version". Its working folders live in the user's
    // data folder, and it erases nothing outside it.
    outside::autoupgrade::AutoUpgrade upgrade(
        plat::paths::join(plat::paths::app_data_root(), "Larkel", "AutoUpgrade"));
    upgrade.Script().answer = outside::autoupgrade::script::release::none;
    upgrade.SetObserver([](const std::string& call) { Print("autoupgrade " + call); });
    ModuleHost host(Print);
    if (!host.Load(dir, name)) {
      std::fprintf(stderr, "room: %s\n", host.error().c_str());
      exit_code = 1;
    } else {
      // The outside modules are known before the module starts.
      if (websvc.Load("kvwebservice", "KVWebService_InitModule", "KVWebService_TermModule")) {
        host.AddOutsideModule(websvc.client());
      }
      host.AddOutsideModule(&media);
      host.AddOutsideModule(&notification);
      host.AddOutsideModule(&upgrade);
      PrintingUI ui;
      int sink_answer = 0;
      Jvt::StringToInt(Jvt::CommandLine::ForCurrentProcess()->GetSwitchValueASCII(
                           "room-sink-answer"),
                       &sink_answer);
      sink = MakePrintingSink(sink_answer);
      for (const char* id : {"ruvevu.class.IKVPTAppAPI", "ruvevu.class.IKVAppProvider",
                             "ruvevu.class.CLASS_ID_IKVIdleHandler", "ruvevu.class.Unknown"}) {
        void* p = host.QueryInterface(id);
        if (p != nullptr && std::strcmp(id, "ruvevu.class.IKVAppProvider") == 0) {
          static_cast<Jvt::IKVAppProvider*>(p)->UpdateUIProvider(&ui);
        }
        if (p != nullptr && std::strcmp(id, "ruvevu.class.IKVPTAppAPI") == 0) {
          Print("sink registered: " + std::to_string(RegisterPrintingSink(p, sink)));
        }
      }
      host.NotifyAfterInit("room");
      ReportTelephone();
      const int rc = Jvt::RunMainMessageLoop();
      Print("main loop ended (" + std::to_string(rc) + ")");
      host.NotifyBeforeTerm("room");
      host.Unload();
      // Whatever was posted before the end runs now, against the unloaded module's absence:
      // what belonged to it was dropped by its detach and must stay so.
      for (int i = 0; i < 3; ++i) loop->RunOnce(0);
    }
  }
  FreePrintingSink(sink);
  loop->RemoveWaitable(&stop);
  tqn::util_uninit();
  return exit_code;
}

}  // namespace outside::room
