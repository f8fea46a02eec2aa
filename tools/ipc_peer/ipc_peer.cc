// The channel peer: one end of a host IPC channel, driven by lines on standard input and
// reporting on standard output (one line per event, flushed).
//
//   jvt_ipc_peer connect|serve <channel> [--ack] [--folder <dir>]
//     connect: the meeting process's side; serve: the module's side (binds at once).
//     A "{pid}" in the channel name stands for this process's id.
//     --ack: answer every received message other than IGotIt with IGotIt.
//     --folder: sockets in <dir> (permissive), as the tests' folder hook.
//     --deferred: the channel starts on the input line "start" (a test names a channel after
//                 this process first, then lets it connect).
//
// Input lines, fields separated by tabs:
//   send <class> <value>...   a message of the class (CKVMBMessage_ prefix optional), its
//                             fields in order
//   raw <type id> <hex>       a message of any type with the given payload
//   policy-set <id> <text>    stores a user policy value with notify; the policy-setting
//                             observer hands it to the channel's adaptor (30010)
//   policy-init               sends every user policy value (30011)
//   policy-get <id>           prints "policy <id> <value> forced=<0|1>" or "policy <id> none"
//   start                     starts a deferred channel
//   quit
// Output: "serving", "not-good", "connected <pid>", "error", "sent <type>", "refused <type>",
// "recv <type> <class> <field>=<value>..." (texts as UTF-8), "recv <type> raw <size>",
// "bad-input <line>".
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "outside/jvt/ipc_channel.h"
#include "outside/jvt/ipc_messages.h"
#include "outside/jvt/ipc_testing.h"
#include "outside/jvt/policy.h"
#include "outside/jvt/policy_ipc.h"
#include "tools/ipc_peer/peer_codec.h"
#include "platform/text/text.h"

namespace {

using namespace Jvt::Archive;
using tqn_ipc_peer::codec;
using tqn_ipc_peer::from_hex;
using tqn_ipc_peer::from_text;
using tqn_ipc_peer::make_codecs;
using tqn_ipc_peer::show_policy;
using tqn_ipc_peer::split_tabs;

std::mutex g_out_mu;

void say(const std::string& line) {
  std::lock_guard<std::mutex> l(g_out_mu);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

class peer final : public tqn_ipc::Channel::Listener,
                   public Jvt::IPolicySettingIPCAdaptor,
                   public Jvt::IPolicySettingObserver {
 public:
  peer(bool ack) : ack_(ack), codecs_(make_codecs()) {}
  void set_channel(tqn_ipc::CIPCChannelThread* c) { channel_ = c; }
  const std::map<uint32_t, codec>& codecs() const { return codecs_; }

  void OnMessageReceived(Jvt::JvtMQ_Msg* msg, uint32_t type) override {
    std::string shown;
    if (type == tqn_ipc::kMsgPolicyUpdated) {
      CKVMBMessage_PolicyUpdated m;
      if (m.ParseMsg(msg)) shown = show_policy(m.Get_Entries(), m.GetArchiveName());
      HandlePolicyUpdatedMessage(msg);
    } else if (type == tqn_ipc::kMsgInitUserPolicySettings) {
      CKVMBMessage_InitUserPolicySettings m;
      if (m.ParseMsg(msg)) shown = show_policy(m.Get_Entries(), m.GetArchiveName());
      HandleInitUserPolicySettingsMessage(msg);
    } else if (auto it = codecs_.find(type); it != codecs_.end()) {
      shown = it->second.show(msg);
    }
    if (shown.empty()) shown = "raw\t" + std::to_string(msg->GetSize());
    say("recv\t" + std::to_string(type) + "\t" + shown);
    if (ack_ && type != tqn_ipc::kMsgIGotIt) channel_->SendMessageW(CKVMBMessage_IGotIt().FlatternToMsg());
    msg->Release();
  }
  void OnChannelConnected(int32_t pid) override { say("connected\t" + std::to_string(pid)); }
  void OnChannelError() override { say("error"); }

  int SendPolicyIPCMessage(Jvt::JvtMQ_Msg* msg) override {
    const uint32_t type = msg->GetTypeID();
    const int r = channel_->SendMessageW(msg);
    say(std::string(r ? "sent\t" : "refused\t") + std::to_string(type));
    return r;
  }
  void OnPolicySettingChanged(int policy_id) override { OnUserManualPolicyUpdated(policy_id); }

 private:
  bool ack_;
  std::map<uint32_t, codec> codecs_;
  tqn_ipc::CIPCChannelThread* channel_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s connect|serve <channel> [--ack] [--folder <dir>]\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  bool ack = false;
  bool deferred = false;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ack") == 0) {
      ack = true;
    } else if (std::strcmp(argv[i], "--deferred") == 0) {
      deferred = true;
    } else if (std::strcmp(argv[i], "--folder") == 0 && i + 1 < argc) {
      outside::jvt::testing::set_channel_folder(argv[++i], true);
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (mode != "connect" && mode != "serve") return 2;
  std::string name = argv[2];
  if (const size_t at = name.find("{pid}"); at != std::string::npos)
    name.replace(at, 5, std::to_string(::getpid()));
  peer p(ack);
  tqn_ipc::CIPCChannelThread channel(name.c_str(), mode == "serve" ? 1 : 0, &p, 1);
  p.set_channel(&channel);
  if (mode == "serve") say(channel.IsServerGood() ? "serving" : "not-good");
  if (!channel.IsServerGood() || (!deferred && !channel.Start())) return 1;
  Jvt::RegisterPolicySettingObserver(&p);

  std::string line;
  while (std::getline(std::cin, line)) {
    const std::vector<std::string> f = split_tabs(line);
    if (f[0] == "quit") break;
    if (f[0] == "start" && f.size() == 1) {
      if (!channel.Start()) say("bad-input\t" + line);
      continue;
    }
    if (f[0] == "send" && f.size() >= 2) {
      Jvt::JvtMQ_Msg* msg = tqn_ipc_peer::make_message(
          p.codecs(), f[1], std::vector<std::string>(f.begin() + 2, f.end()));
      if (msg == nullptr) {
        say("bad-input\t" + line);
        continue;
      }
      const uint32_t type = msg->GetTypeID();
      say(std::string(channel.SendMessageW(msg) ? "sent\t" : "refused\t") + std::to_string(type));
    } else if (f[0] == "raw" && (f.size() == 2 || f.size() == 3)) {
      uint32_t type = 0;
      std::vector<uint8_t> bytes;
      if (!from_text(f[1], &type) || (f.size() == 3 && !from_hex(f[2], &bytes))) {
        say("bad-input\t" + line);
        continue;
      }
      Jvt::JvtMQ_Msg* msg = Jvt::JvtMQ_Msg::Create(type, bytes.data(), bytes.size());
      say(std::string(channel.SendMessageW(msg) ? "sent\t" : "refused\t") + std::to_string(type));
    } else if (f[0] == "policy-set" && f.size() == 3) {
      int32_t id = 0;
      if (!from_text(f[1], &id) || !Jvt::UpdateUserSettingAsText(id, Jvt::CStringW(plat::text::utf8_to_wide(f[2])), 1))
        say("bad-input\t" + line);
    } else if (f[0] == "policy-init" && f.size() == 1) {
      p.InitRemoteUserPolicySettings();
    } else if (f[0] == "policy-get" && f.size() == 2) {
      int32_t id = 0;
      Jvt::CStringW v;
      bool forced = false;
      if (!from_text(f[1], &id)) {
        say("bad-input\t" + line);
      } else if (Jvt::QueryStringPolicyValueFromMemory(id, &v, &forced)) {
        say("policy\t" + f[1] + "\t" + plat::text::wide_to_utf8(v.view()) + "\tforced=" + (forced ? "1" : "0"));
      } else {
        say("policy\t" + f[1] + "\tnone");
      }
    } else {
      say("bad-input\t" + line);
    }
  }
  Jvt::UnregisterPolicySettingObserver(&p);
  channel.Stop();
  return 0;
}
