#include "outside/room/module_host.h"

#include <utility>

#include "outside/jvt/host_messages.h"
#include "outside/jvt/message_queue.h"
#include "platform/module/module.h"

namespace outside::room {

namespace {

using Jvt::Archive::CKVMBMessage_NotifyAfterInit;
using Jvt::Archive::CKVMBMessage_NotifyAppActive;
using Jvt::Archive::CKVMBMessage_NotifyAppEvent;
using Jvt::Archive::CKVMBMessage_NotifyAppInActive;
using Jvt::Archive::CKVMBMessage_NotifyBeforeTerm;
using Jvt::Archive::CKVMBMessage_NotifyNetworkStateChanged;

using Jvt::HostMessage::kAfterInit;
using Jvt::HostMessage::kAppActive;
using Jvt::HostMessage::kAppEvent;
using Jvt::HostMessage::kAppInActive;
using Jvt::HostMessage::kBeforeTerm;
using Jvt::HostMessage::kNetworkState;

}  // namespace

ModuleHost::ModuleHost(observer_fn observer) : observer_(std::move(observer)) {}

ModuleHost::~ModuleHost() {
  if (client_ != nullptr || handle_ != nullptr) Unload();
}

bool ModuleHost::Load(const std::string& dir, const std::string& name) {
  error_.clear();
  if (handle_ != nullptr) {
    error_ = "a module is loaded already";
    return false;
  }
  // Never a search path: the folder must be absolute and the name a plain file name.
  if (dir.empty() || dir[0] != '/' || name.empty() || name.find('/') != std::string::npos) {
    error_ = "the module folder must be an absolute path: " + dir;
    return false;
  }
  const std::string path = dir + "/" + name;
  auto* handle = plat::module::load(path);
  if (handle == nullptr) {
    error_ = "cannot load " + plat::module::resolve(path) + ": " + plat::module::last_error_text();
    return false;
  }
  using init_fn = Jvt::IJvtMessageQueueClient* (*)();
  using term_fn = int (*)(Jvt::IJvtMessageQueueClient*);
  auto init = reinterpret_cast<init_fn>(plat::module::symbol(handle, "InitModule"));
  auto term = reinterpret_cast<term_fn>(plat::module::symbol(handle, "TermModule"));
  if (init == nullptr || term == nullptr) {
    error_ = std::string("the module has no ") + (init == nullptr ? "InitModule" : "TermModule") +
             " export";
    plat::module::unload(handle);
    return false;
  }
  Jvt::IJvtMessageQueueClient* client = init();
  if (observer_) observer_("InitModule -> " + std::string(client != nullptr ? "client" : "null"));
  if (client == nullptr) {
    error_ = "InitModule answered no module";
    plat::module::unload(handle);
    return false;
  }
  const char* id = client->GetModuleID();
  module_id_ = id != nullptr ? id : "";
  if (observer_) observer_("module id: " + module_id_);
  if (!JvtMQ_GetService()->RegisterModule(client)) {
    error_ = "cannot register the module under \"" + module_id_ + "\"";
    const int rc = term(client);
    if (observer_) observer_("TermModule -> " + std::to_string(rc));
    plat::module::unload(handle);
    module_id_.clear();
    return false;
  }
  handle_ = handle;
  client_ = client;
  term_ = term;
  return true;
}

void ModuleHost::AddOutsideModule(Jvt::IJvtMessageQueueClient* module) {
  if (module == nullptr) return;
  if (JvtMQ_GetService()->RegisterModule(module)) {
    outside_ids_.emplace_back(module->GetModuleID());
    if (observer_) observer_("outside module: " + outside_ids_.back());
  }
}

int ModuleHost::Send(const char* msg_id, const Jvt::Archive::IJvtArchiveObj& payload) {
  if (client_ == nullptr) return -1;
  Jvt::JvtMQ_Msg* msg = Jvt::Archive::FlatternToMsg(payload);
  if (msg == nullptr) return -1;
  const int rc = JvtMQ_GetService()->SendSyncMessage(module_id_.c_str(), msg_id, msg);
  msg->Release();
  if (observer_) observer_(std::string(msg_id) + " -> " + std::to_string(rc));
  return rc;
}

int ModuleHost::NotifyAfterInit(const std::string& app_name) {
  CKVMBMessage_NotifyAfterInit m;
  m.Set_AppName(Jvt::CStringA(app_name.c_str()));
  return Send(kAfterInit, m);
}

int ModuleHost::NotifyAppActive(const std::string& reason) {
  CKVMBMessage_NotifyAppActive m;
  m.Set_Reason(Jvt::CStringA(reason.c_str()));
  return Send(kAppActive, m);
}

int ModuleHost::NotifyAppInActive(const std::string& reason) {
  CKVMBMessage_NotifyAppInActive m;
  m.Set_Reason(Jvt::CStringA(reason.c_str()));
  return Send(kAppInActive, m);
}

int ModuleHost::NotifyNetworkState(uint32_t state, uint32_t flag) {
  CKVMBMessage_NotifyNetworkStateChanged m;
  m.Set_State(state);
  m.Set_Flag(flag);
  return Send(kNetworkState, m);
}

int ModuleHost::NotifyAppEvent(uint32_t event_id, const Jvt::CStringW& param) {
  CKVMBMessage_NotifyAppEvent m;
  m.Set_EventID(event_id);
  m.Set_Param(param);
  return Send(kAppEvent, m);
}

int ModuleHost::NotifyBeforeTerm(const std::string& app_name) {
  CKVMBMessage_NotifyBeforeTerm m;
  m.Set_AppName(Jvt::CStringA(app_name.c_str()));
  return Send(kBeforeTerm, m);
}

void* ModuleHost::QueryInterface(const char* class_id) {
  void* p = client_ != nullptr ? client_->QueryInterfaceByClassID(class_id) : nullptr;
  if (observer_) {
    observer_(std::string("class id ") + (class_id != nullptr ? class_id : "(null)") + " -> " +
              (p != nullptr ? "interface" : "null"));
  }
  return p;
}

int ModuleHost::Unload() {
  if (client_ == nullptr) return -1;
  Jvt::IJvtMQService* mq = JvtMQ_GetService();
  mq->UnregisterModule(module_id_.c_str());
  for (const auto& id : outside_ids_) mq->UnregisterModule(id.c_str());
  outside_ids_.clear();
  const int rc = term_(client_);
  if (observer_) observer_("TermModule -> " + std::to_string(rc));
  client_ = nullptr;
  term_ = nullptr;
  plat::module::unload(static_cast<plat::module::module_handle>(handle_));
  handle_ = nullptr;
  if (observer_) observer_("unloaded " + module_id_);
  module_id_.clear();
  return rc;
}

}  // namespace outside::room
