// The SIP helper-process manager: starts the administrator's helper program once SIP calling is
// available, serves its channel, keeps the heartbeat and ends it.
#include <csignal>
#include <utility>

#include "kestrinptappmodule/common/qAssistant/sip/PhoneManagers.h"
#include "kestrinptappmodule/common/qAssistant/sip/SipHelperProtocol.h"
#include "outside/jvt/app_context.h"
#include "outside/jvt/ipc_messages.h"
#include "outside/jvt/jvt_log.h"
#include "platform/process/process.h"
#include "platform/text/text.h"

namespace ns_phone {

namespace {

constexpr const wchar_t* kSettingsSection = L"OrvaTelephone";
constexpr const wchar_t* kHelperProgramKey = L"sip.helper.program";
// Real time an exiting helper gets at the application's end before it is killed.
constexpr uint32_t kTermWaitMs = 2000;

}  // namespace

OrvaAssistantAppMgr::OrvaAssistantAppMgr() {
  service_.SetHelperLink(this);
  if (Jvt::IAppContext* context = Jvt::GetAppContext()) {
    context->ReadString(kHelperProgramKey, &program_, kSettingsSection);
    program_.Trim();
  }
  if (!program_.IsEmpty()) {
    JVT_LOG(1) << "[OrvaAssistantAppMgr::OrvaAssistantAppMgr] SIP helper: " << program_;
  } else {
    JVT_LOG(1) << "[OrvaAssistantAppMgr::OrvaAssistantAppMgr] no SIP helper program: telephone calls are unavailable";
  }
}

OrvaAssistantAppMgr::~OrvaAssistantAppMgr() {
  if (helper_ != nullptr) KillAndReap();
  if (channel_ != nullptr) channel_->Stop();
  channel_.reset();
  std::lock_guard<std::mutex> l(received_.lock);
  for (auto& [msg, type] : received_.messages) msg->Release();
  received_.messages.clear();
}

bool OrvaAssistantAppMgr::HasCallServiceMgr() { return true; }

CSipCallServiceMgr* OrvaAssistantAppMgr::GetSipCallServiceMgr() { return &service_; }

void OrvaAssistantAppMgr::SetCallServiceApp(IKVPTAppAPI* app) { service_.SetPTAppAPI(app); }

void OrvaAssistantAppMgr::SetCallServiceWebService(KV_webservice::IKVWebServiceAPI* webService) {
  service_.SetWebServiceAPI(webService);
}

uint32_t OrvaAssistantAppMgr::GetHelperProcessId() const {
  return helper_ != nullptr ? helper_->id() : 0;
}

void OrvaAssistantAppMgr::StartHelper() {
  started_ = true;
  const std::string path = plat::text::wide_to_utf8(program_.view());
  // The administrator's program, by its full path and without a shell.
  if (path.empty() || path[0] != '/') {
    JVT_LOG(3) << "[OrvaAssistantAppMgr::StartHelper] the helper program is not a full path";
    return;
  }
  int error = 0;
  helper_ = plat::process::process::spawn(path, {path}, {}, &error);
  if (helper_ == nullptr) {
    JVT_LOG(3) << "[OrvaAssistantAppMgr::StartHelper] cannot start the helper, error:" << error;
    return;
  }
  const Jvt::CStringA name = tqn_ipc::CIPCChannelThread::GenChannelName(
      Jvt::CStringA(sip_helper::kChannelPrefix), helper_->id());
  auto channel = std::make_unique<tqn_ipc::CIPCChannelThread>(
      name.str().c_str(), 1, static_cast<tqn_ipc::Channel::Listener*>(this), 1);
  if (!channel->IsServerGood() || !channel->Start()) {
    JVT_LOG(3) << "[OrvaAssistantAppMgr::StartHelper] channel not served";
    KillAndReap();
    helper_.reset();
    return;
  }
  channel_ = std::move(channel);
  const Jvt::Time now = Jvt::Time::Now();
  startedAt_ = lastHeard_ = lastHeartbeat_ = now;
  JVT_LOG(1) << "[OrvaAssistantAppMgr::StartHelper] pid:" << helper_->id();
}

void OrvaAssistantAppMgr::PeriodicStep() {
  if (!started_ && !program_.IsEmpty() && service_.GetConfiguration()->IsSipCallAvailable() != 0) {
    StartHelper();
  }
  if (helper_ != nullptr) {
    DrainReceived();
    const Jvt::Time now = Jvt::Time::Now();
    if (helper_->ended()) {
      HelperGone("the helper ended");
    } else if (exitAsked_) {
      if (now >= exitDeadline_) {
        KillAndReap();
        HelperGone("the helper did not exit");
      }
    } else if (now - lastHeard_ >= Jvt::TimeDelta::FromSeconds(kSilenceSeconds)) {
      KillAndReap();
      HelperGone("the helper stopped answering");
    } else if (connected_ &&
               now - lastHeartbeat_ >= Jvt::TimeDelta::FromSeconds(kHeartbeatSeconds)) {
      lastHeartbeat_ = now;
      if (channel_ != nullptr) {
        channel_->SendMessageW(Jvt::JvtMQ_Msg::Create(tqn_ipc::kMsgKeepAlive, nullptr, 0));
      }
    }
  }
  service_.PeriodicWork();
}

void OrvaAssistantAppMgr::OnAppWillTerm() {
  started_ = true;  // nothing starts any more
  if (helper_ == nullptr) return;
  JVT_LOG(1) << "[OrvaAssistantAppMgr::OnAppWillTerm] ask the helper to exit";
  SendToHelper(sip_helper::kExit, {});
  if (helper_->wait(kTermWaitMs) != plat::sync::wait_object_0) KillAndReap();
  HelperGone("the application ends");
}

bool OrvaAssistantAppMgr::SendToHelper(uint32_t code, std::vector<uint8_t> fields) {
  if (channel_ == nullptr || !connected_) return false;
  Jvt::JvtMQ_Msg* msg = sip_helper::MakeMessage(code, fields);
  return msg != nullptr && channel_->SendMessageW(msg) == 1;
}

void OrvaAssistantAppMgr::StopHelper() {
  if (helper_ == nullptr || exitAsked_) return;
  if (!SendToHelper(sip_helper::kExit, {})) {
    KillAndReap();
    HelperGone("the helper was stopped");
    return;
  }
  exitAsked_ = true;
  exitDeadline_ = Jvt::Time::Now() + Jvt::TimeDelta::FromSeconds(kExitGraceSeconds);
}

void OrvaAssistantAppMgr::DrainReceived() {
  std::vector<std::pair<Jvt::JvtMQ_Msg*, uint32_t>> messages;
  bool connected = false;
  bool broken = false;
  {
    std::lock_guard<std::mutex> l(received_.lock);
    messages.swap(received_.messages);
    connected = std::exchange(received_.connected, false);
    broken = std::exchange(received_.broken, false);
  }
  const Jvt::Time now = Jvt::Time::Now();
  if (connected) {
    connected_ = true;
    lastHeard_ = now;
    service_.OnHelperConnected();
  }
  for (auto& [msg, type] : messages) {
    lastHeard_ = now;
    uint32_t code = 0;
    if (type == tqn_ipc::kMsgKeepAlive) {
      ++heartbeatsAnswered_;
      JVT_LOG(0) << "[OrvaAssistantAppMgr::PeriodicStep] heartbeat answered";
    } else if (sip_helper::ReadCode(msg, &code)) {
      service_.OnHelperMessage(code, msg->GetData() + 4, msg->GetSize() - 4);
    } else {
      JVT_LOG(2) << "[OrvaAssistantAppMgr::PeriodicStep] unknown message:" << type;
    }
    msg->Release();
  }
  if (broken) {
    connected_ = false;
    JVT_LOG(2) << "[OrvaAssistantAppMgr::PeriodicStep] the helper's channel broke";
  }
}

void OrvaAssistantAppMgr::KillAndReap() {
  if (helper_ == nullptr) return;
  if (!helper_->ended()) helper_->send_signal(SIGKILL);
  helper_->wait(kTermWaitMs);
}

void OrvaAssistantAppMgr::HelperGone(const char* why) {
  JVT_LOG(2) << "[OrvaAssistantAppMgr::PeriodicStep] helper stopped: " << why;
  if (channel_ != nullptr) channel_->Stop();
  channel_.reset();
  {
    std::lock_guard<std::mutex> l(received_.lock);
    for (auto& [msg, type] : received_.messages) msg->Release();
    received_.messages.clear();
    received_.connected = received_.broken = false;
  }
  helper_.reset();  // reaps the ended child
  connected_ = false;
  exitAsked_ = false;
  service_.OnHelperStopped();
}

// ---- the channel thread

void OrvaAssistantAppMgr::OnMessageReceived(Jvt::JvtMQ_Msg* msg, uint32_t type_id) {
  if (msg == nullptr) return;
  std::lock_guard<std::mutex> l(received_.lock);
  received_.messages.emplace_back(msg, type_id);
}

void OrvaAssistantAppMgr::OnChannelConnected(int32_t) {
  std::lock_guard<std::mutex> l(received_.lock);
  received_.connected = true;
}

void OrvaAssistantAppMgr::OnChannelError() {
  std::lock_guard<std::mutex> l(received_.lock);
  received_.broken = true;
}

}  // namespace ns_phone
