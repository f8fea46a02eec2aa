// The room host: loads a module by absolute path, registers its message-queue client and the
// outside modules with the host library, and delivers the six host messages on the UI thread
// (the main thread, which is also the adopted tqn thread).
//
// Order: Load (InitModule, registration, outside modules) -> NotifyAfterInit -> any of the four
// requested messages -> NotifyBeforeTerm -> Unload (TermModule, unload). Every message is a
// synchronous SyncMessageReceived call whose payload the host library's message classes make.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "outside/jvt/jvt_string.h"

namespace Jvt {
class IJvtMessageQueueClient;
namespace Archive {
class IJvtArchiveObj;
}
}  // namespace Jvt

namespace outside::room {

class ModuleHost {
 public:
  // Sees every message delivered and its answer (the room program prints them).
  using observer_fn = std::function<void(const std::string& line)>;

  explicit ModuleHost(observer_fn observer = {});
  ~ModuleHost();  // Unload when still loaded
  ModuleHost(const ModuleHost&) = delete;
  ModuleHost& operator=(const ModuleHost&) = delete;

  // Loads "<dir>/<name>" ("parlane" -> libparlane.so) from an absolute folder, resolves
  // InitModule and TermModule, registers the returned client under its GetModuleID. False with
  // error() set for a relative folder, a missing file or export, or a null InitModule.
  bool Load(const std::string& dir, const std::string& name = "parlane");
  const std::string& error() const { return error_; }
  Jvt::IJvtMessageQueueClient* client() const { return client_; }
  const std::string& module_id() const { return module_id_; }

  // Registers an outside module (the web service and later doubles); before NotifyAfterInit.
  void AddOutsideModule(Jvt::IJvtMessageQueueClient* module);

  // The host messages; each answers the module's answer (-1 when nothing is loaded).
  int NotifyAfterInit(const std::string& app_name);
  int NotifyAppActive(const std::string& reason);
  int NotifyAppInActive(const std::string& reason);
  int NotifyNetworkState(uint32_t state, uint32_t flag);
  int NotifyAppEvent(uint32_t event_id, const Jvt::CStringW& param);
  int NotifyBeforeTerm(const std::string& app_name);

  // The module's interface for a class id (null for an unknown one or no module).
  void* QueryInterface(const char* class_id);

  // Unregisters, calls TermModule (its answer), then unloads. -1 when nothing was loaded.
  int Unload();

 private:
  int Send(const char* msg_id, const Jvt::Archive::IJvtArchiveObj& payload);
  observer_fn observer_;
  std::string error_;
  std::string module_id_;
  void* handle_ = nullptr;
  Jvt::IJvtMessageQueueClient* client_ = nullptr;
  int (*term_)(Jvt::IJvtMessageQueueClient*) = nullptr;
  std::vector<std::string> outside_ids_;
};

// The room program's main (room --parlane[=PATH]); answers its exit code.
int RoomMain(int argc, char** argv);

}  // namespace outside::room
