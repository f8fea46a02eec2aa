// A fake call-out server for the tests of the room call-out client. It listens on
// "SSL|RLB|PKG://127.0.0.1:<port>" with the given certificate and key, decodes every message a
// client sends with the call-out message classes and prints it, answers registrations with the
// scripted result, and follows a script on standard input:
//
//   register <n>         answer later registrations with n (0 at start)
//   register none        leave later registrations unanswered
//   status <seq> <n>     send a call status to the latest connection
//   info <seq> <node> <name>   send called-party information to the latest connection
//   raw <hex>            send these bytes as one message to the latest connection
//   close                close every open connection
//   quit                 end
//
// Printed lines: "ready port <n>" once listening, "did <line>" once a script line ran, "accepted", "closed <reason>",
// "register token=<t>", "makecall seq=<n> type=<n> alias=<t> remote=<t> e164=<t> number=<t>
// password_length=<n> encrypt=<n>", "cancel seq=<n>", "unknown type=<n>", "bad message
// type=<n>". All socket work runs on the network thread; standard input is read on the main
// thread and handed over as messages.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "kestrinptappmodule/calendar/callout/CallOutMessages.h"
#include "tools/testing/thread_msg.h"
#include "tp/async_socket.h"
#include "tp/pdu.h"
#include "tp/socket_ctx.h"
#include "tp/tp_start.h"
#include "util/msg_db.h"
#include "util/start.h"
#include "util/thread/thread_wrapper.h"

namespace {

std::mutex g_out;

void Print(const std::string& line) {
  std::lock_guard<std::mutex> hold(g_out);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

class FakeServer final : public tqn::async_socket_sink_it {
 public:
  void* query_it(uint32_t, int) override { return nullptr; }

  void on_connect(int result, tqn::async_socket_it* socket, tqn::thread_wrapper_t*) override {
    if (result != 0 || socket == nullptr) return;
    socket->add_ref();
    open_.push_back(socket);
    Print("accepted");
  }
  int on_data_indicate(tqn::msg_db_t* data, tqn::async_socket_it* socket, tqn::socket_ctx_t*) override {
    if (data == nullptr) return 0;
    uint32_t type = 0;
    if (CallPDUBase::PeekType(data, &type) != 0) {
      Print("bad message type=?");
      return 0;
    }
    tqn::msg_db_reader_t reader(data);
    switch (type) {
      case callout::kTypeRegister: {
        CallClientRegister m;
        if (m.Decode(reader, false) != 0) return Bad(type);
        Print("register token=" + m.m_token);
        if (registerAnswer_ >= 0) Send(socket, CallClientRegisterRes(static_cast<uint32_t>(registerAnswer_)));
        break;
      }
      case callout::kTypeMakeCall: {
        CallMakeCall m;
        if (m.Decode(reader, false) != 0) return Bad(type);
        Print("makecall seq=" + std::to_string(m.m_call_seq) + " type=" + std::to_string(m.m_info.m_call_type) +
              " alias=" + m.m_info.m_alias + " remote=" + m.m_info.m_remote_party + " e164=" + m.m_info.m_e164 +
              " number=" + m.m_info.m_meeting_number +
              " password_length=" + std::to_string(m.m_info.m_password.size()) +
              " encrypt=" + std::to_string(m.m_info.m_encrypt));
        break;
      }
      case callout::kTypeCancelCall: {
        CallCancelCall m;
        if (m.Decode(reader, false) != 0) return Bad(type);
        Print("cancel seq=" + std::to_string(m.m_call_seq));
        break;
      }
      default: Print("unknown type=" + std::to_string(type)); break;
    }
    return 0;
  }
  void on_send(int, tqn::async_socket_it*) override {}
  void on_close(int reason, tqn::async_socket_it* socket) override {
    for (auto it = open_.begin(); it != open_.end(); ++it) {
      if (*it != socket) continue;
      (*it)->release();
      open_.erase(it);
      break;
    }
    Print("closed " + std::to_string(reason));
  }

  // Script commands, on the network thread.
  void Command(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "register") {
      std::string v;
      in >> v;
      registerAnswer_ = v == "none" ? -1 : std::atoi(v.c_str());
    } else if (word == "status") {
      uint32_t seq = 0, status = 0;
      in >> seq >> status;
      if (!open_.empty()) Send(open_.back(), CallMakeCallResult(seq, status));
    } else if (word == "info") {
      uint32_t seq = 0;
      CallClientInfo info;
      in >> seq >> info.node_id;
      std::getline(in >> std::ws, info.user_name);
      if (!open_.empty()) Send(open_.back(), CallClientInfoUpdate(seq, info));
    } else if (word == "raw") {
      std::string hex;
      in >> hex;
      std::string bytes;
      for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      if (!open_.empty() && !bytes.empty()) SendBytes(open_.back(), bytes);
    } else if (word == "close") {
      std::vector<tqn::async_socket_it*> all;
      all.swap(open_);
      for (tqn::async_socket_it* s : all) {
        s->close(0);
        s->release();
      }
      Print("closed by script");
    }
  }
  void CloseAll() {
    for (tqn::async_socket_it* s : open_) {
      s->close(0);
      s->release();
    }
    open_.clear();
  }

 private:
  int Bad(uint32_t type) {
    Print("bad message type=" + std::to_string(type));
    return 0;
  }
  void Send(tqn::async_socket_it* socket, const CallPDUBase& m) {
    tqn::msg_db_t* block = m.EncodeToBlock();
    if (block == nullptr) return;
    const int r = socket->send(block, nullptr);
    if (r != tqn::tp_rc::handed_down) block->release();
  }
  void SendBytes(tqn::async_socket_it* socket, const std::string& bytes) {
    tqn::msg_db_t* block = tqn::msg_db_t::new_instance(static_cast<uint32_t>(bytes.size()));
    uint32_t n = 0;
    block->_write(bytes.data(), static_cast<uint32_t>(bytes.size()), &n);
    const int r = socket->send(block, nullptr);
    if (r != tqn::tp_rc::handed_down) block->release();
  }

  std::vector<tqn::async_socket_it*> open_;
  int registerAnswer_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::string port, cert, key;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--port") port = argv[i + 1];
    else if (name == "--cert") cert = argv[i + 1];
    else if (name == "--key") key = argv[i + 1];
  }
  if (port.empty() || cert.empty() || key.empty()) {
    std::fprintf(stderr, "usage: callout_fake --port <n> --cert <file> --key <file>\n");
    return 2;
  }
  tqn::util_init();
  if (tqn::tp_init(17, 0, nullptr, key.c_str(), cert.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, 0) != 0) {
    std::fprintf(stderr, "callout_fake: TLS set-up failed\n");
    return 1;
  }
  tqn::thread_wrapper_t* network = tqn::network_thread(nullptr);
  FakeServer server;
  tqn::async_socket_it* listener = nullptr;
  int listened = -1;
  tqn::test::run_on(network, [&] {
    tqn::socket_ctx_t* local = tqn::socket_ctx_t::from_text("SSL|RLB|PKG://127.0.0.1:" + port, 0, 0);
    if (local == nullptr) return;
    local->add_ref();
    listener = tqn::async_socket_it::new_instance(local, nullptr);
    local->release();
    if (listener == nullptr) return;
    listener->add_ref();
    listened = listener->listen(&server, 16);
  });
  if (listened != 0) {
    std::fprintf(stderr, "callout_fake: cannot listen on port %s (%d)\n", port.c_str(), listened);
    return 1;
  }
  Print("ready port " + port);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "quit") break;
    tqn::test::run_on(network, [&server, line] { server.Command(line); });
    Print("did " + line);
  }
  tqn::test::run_on(network, [&] {
    server.CloseAll();
    listener->close(0);
    listener->release();
  });
  tqn::tp_uninit();
  tqn::util_uninit();
  return 0;
}
