// siphelper: a SIP helper process that simulates call states on command. It connects to the
// module's channel "com.orva.ipc.sipassist_<own pid>" (retrying for up to 20 s; exit 3 when it
// never connects), answers every heartbeat with one, and speaks the telephone's messages
// (docs/telephone.md):
//   dial (number, kind)      -> a call state "dial-<n>", the number, outgoing, ringing
//   network (address, state) -> network applied with the same values
//   stop service             -> service stopped
//   exit                     -> exits 0
// It exits 4 when the channel breaks.
//
// Without SIPHELPER_CONTROL it reports ready as soon as it is connected. With it, the variable
// names a FIFO the test writes lines to (space-separated):
//   ready                                  report ready
//   call <id> <number> <direction> <state> a call state (name empty)
//   silent                                 answer nothing any more (heartbeats included)
//   exit <n>                               end with that code
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kestrinptappmodule/common/qAssistant/sip/SipHelperProtocol.h"
#include "outside/jvt/ipc_channel.h"
#include "outside/jvt/ipc_messages.h"
#include "platform/text/text.h"
#include "tools/ipc_peer/peer_codec.h"

namespace {

namespace sh = ns_phone::sip_helper;
using Jvt::Archive::CJvtArchiveObjHelper;

class SipHelper final : public tqn_ipc::Channel::Listener {
 public:
  bool Connect(int seconds) {
    const std::string name = tqn_ipc::CIPCChannelThread::GenChannelName(
                                 Jvt::CStringA(sh::kChannelPrefix), static_cast<uint32_t>(::getpid()))
                                 .str();
    owned_ = tqn_ipc_peer::connect_retrying(name, this, seconds,
                                            {mu_, cv_, connected_, failed_, channel_});
    return owned_ != nullptr;
  }

  // Blocks until an exit was asked for; its code.
  int WaitExit() {
    std::unique_lock<std::mutex> l(mu_);
    cv_.wait(l, [&] { return exit_code_ >= 0; });
    return exit_code_;
  }
  void Exit(int code) {
    {
      std::lock_guard<std::mutex> l(mu_);
      if (exit_code_ < 0) exit_code_ = code;
    }
    cv_.notify_all();
  }
  void Stop() {
    if (owned_) owned_->Stop();
  }

  void Send(uint32_t code, CJvtArchiveObjHelper* fields) {
    if (silent_) return;
    std::vector<uint8_t> bytes = fields != nullptr ? fields->TakeBytes() : std::vector<uint8_t>();
    std::lock_guard<std::mutex> l(mu_);
    if (channel_ != nullptr) channel_->SendMessageW(sh::MakeMessage(code, bytes));
  }
  void SendCallState(const std::string& id, const std::string& number, int32_t direction,
                     int32_t state) {
    CJvtArchiveObjHelper ar;
    ar.WriteString(Jvt::UTF8ToWide(id));
    ar.WriteString(Jvt::UTF8ToWide(number));
    ar.WriteString(Jvt::CStringW());
    ar.WriteInt32(direction);
    ar.WriteInt32(state);
    Send(sh::kCallState, &ar);
  }
  void SetSilent() { silent_ = true; }

  // tqn_ipc::Channel::Listener
  void OnChannelConnected(int32_t) override {
    {
      std::lock_guard<std::mutex> l(mu_);
      connected_ = true;
    }
    cv_.notify_all();
  }
  void OnChannelError() override {
    bool was_connected;
    {
      std::lock_guard<std::mutex> l(mu_);
      was_connected = connected_;
      failed_ = true;
    }
    cv_.notify_all();
    if (was_connected) Exit(4);
  }
  void OnMessageReceived(Jvt::JvtMQ_Msg* msg, uint32_t type) override {
    uint32_t code = 0;
    if (type == tqn_ipc::kMsgKeepAlive) {
      if (!silent_) {
        std::lock_guard<std::mutex> l(mu_);
        if (channel_ != nullptr) channel_->SendMessageW(Jvt::JvtMQ_Msg::Create(tqn_ipc::kMsgKeepAlive, nullptr, 0));
      }
    } else if (sh::ReadCode(msg, &code)) {
      Handle(code, msg->GetData() + 4, msg->GetSize() - 4);
    }
    msg->Release();
  }

 private:
  void Handle(uint32_t code, const uint8_t* data, size_t size) {
    CJvtArchiveObjHelper in(data, size);
    Jvt::CStringW text;
    int32_t value = 0;
    switch (code) {
      case sh::kDial:
        if (in.ReadString(&text) && in.ReadInt32(&value)) {
          SendCallState("dial-" + std::to_string(++dials_), plat::text::wide_to_utf8(text.view()),
                        ns_phone::kSipCallOutgoing, ns_phone::kSipCallRinging);
        }
        break;
      case sh::kNetworkChanged:
        if (in.ReadString(&text) && in.ReadInt32(&value)) {
          CJvtArchiveObjHelper out;
          out.WriteString(text);
          out.WriteInt32(value);
          Send(sh::kNetworkApplied, &out);
        }
        break;
      case sh::kStopService:
        Send(sh::kServiceStopped, nullptr);
        break;
      case sh::kExit:
        Exit(0);
        break;
      default:
        break;
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  tqn_ipc::CIPCChannelThread* channel_ = nullptr;
  std::unique_ptr<tqn_ipc::CIPCChannelThread> owned_;
  bool connected_ = false;
  bool failed_ = false;
  int exit_code_ = -1;
  int dials_ = 0;
  std::atomic<bool> silent_{false};
};

// Obeys the control FIFO's lines until the process ends.
void ReadControl(int fd, SipHelper* helper) {
  std::string pending;
  char buf[1024];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, -1) < 0) continue;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) continue;
    pending.append(buf, static_cast<size_t>(n));
    size_t eol;
    while ((eol = pending.find('\n')) != std::string::npos) {
      std::istringstream line(pending.substr(0, eol));
      pending.erase(0, eol + 1);
      std::string word;
      line >> word;
      if (word == "ready") {
        helper->Send(sh::kReady, nullptr);
      } else if (word == "call") {
        std::string id, number;
        int32_t direction = 0, state = 0;
        if (line >> id >> number >> direction >> state) helper->SendCallState(id, number, direction, state);
      } else if (word == "silent") {
        helper->SetSilent();
      } else if (word == "exit") {
        int code = 0;
        line >> code;
        helper->Exit(code);
      }
    }
  }
}

}  // namespace

int main() {
  SipHelper helper;
  if (!helper.Connect(20)) return 3;
  const char* control = std::getenv("SIPHELPER_CONTROL");
  if (control == nullptr || *control == '\0') {
    helper.Send(sh::kReady, nullptr);
  } else {
    // Read and write, so the FIFO never reads as ended between the test's writes.
    const int fd = ::open(control, O_RDWR | O_CLOEXEC);
    if (fd < 0) return 5;
    std::thread(ReadControl, fd, &helper).detach();
  }
  const int code = helper.WaitExit();
  helper.Stop();
  // The control reader may still block in poll: end without running its destructors.
  std::_Exit(code);
}
