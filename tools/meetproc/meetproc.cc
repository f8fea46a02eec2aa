// meetproc: a stand-in for the meeting process. It connects to the module's channel
// "com.orva.ipc.confapp_<own pid>" (retrying for up to --connect-seconds, default 20; exit 3
// when it never connects) and then either plays a meeting by itself or obeys a test.
//
// Switches are read through the host's command line, so a --secrets-fd pipe is merged into them.
// "--action": a value other than "preload" (or none) is a direct launch.
//
// Playing (no MEETPROC_CONTROL): NotifyConfStart once connected; a keep-alive every 5 s; the
// selection acknowledgement (10033) once both the launch parameters (10038) and the selection
// (10020) arrived, then statuses 2, 13, 14; a direct launch plays statuses 2, 13, 14 at its first
// 10038. NotifyLeaveConf: status 15, NotifyConfStop, exit 0 once the module acknowledged the
// stop (or 10 s later). Media requests are answered
// "nothing detected".
//
// Driven (MEETPROC_CONTROL names a Unix stream socket the test listens on): reports
//   hello <pid> / cmdline <hex of /proc/self/cmdline> / switch <name> <value>... / ready
// then "connected <pid>" or "connect-failed", every received message as
//   recv <type> <class> <field>=<value>...   (recv <type> raw <size> when it does not parse)
// with a 10038 followed by "lcp type <n>", "lcp-int <name> <v>", "lcp-text <name> <v>",
// "lcp-record <section> <key> <value>", "lcp-item <meeting id> <number> <option>" when the
// parameters carry a meeting item, and "lcp-end" (or "lcp-bad"), and obeys lines:
//   send <class> <value>...     a message (fields in order)       -> sent|refused <type>
//   raw <type> [<hex>]          any type with that payload
//   status <n> [<id> <number>]  NotifyConferenceStatus
//   keepalive on|off            a keep-alive every 5 s (off at start)
//   autoack on|off              the selection acknowledgement after 10038 and 10020 (off)
//   media <code> <data> <0|1>   answers the next media request so (else it stays unanswered)
//   silent                      stops sending anything by itself (keep-alives, answers)
//   crash                       SIGKILL to itself
//   exit <n>                    ends with that code
//   repeat <n> <line>           the line n times, "{i}" in it replaced by 0 .. n-1
// Fields are tab-separated; texts are UTF-8.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "outside/jvt/ipc_channel.h"
#include "outside/jvt/ipc_messages.h"
#include "outside/jvt/services.h"
#include "outside/websvc/launch_param.h"
#include "platform/text/text.h"
#include "tools/ipc_peer/peer_codec.h"

namespace {

using namespace Jvt::Archive;

constexpr uint32_t kMsgNotifyConfSelected = 10020;
constexpr uint32_t kMsgNotifyLeaveConf = 10022;
constexpr uint32_t kMsgUpdateLaunchConfParam = 10038;
constexpr int kKeepAliveSeconds = 5;

std::string hex_of(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::string u8(const std::wstring& w) { return plat::text::wide_to_utf8(w); }

class MeetProc final : public tqn_ipc::Channel::Listener {
 public:
  MeetProc(int control_fd, bool direct)
      : control_fd_(control_fd), direct_(direct), codecs_(tqn_ipc_peer::make_codecs()) {
    playing_ = control_fd < 0;
    keep_alive_ = playing_;
    auto_ack_ = playing_;
  }

  // Connects, retrying until the deadline; false when it never did.
  bool Connect(int seconds) {
    const std::string name =
        tqn_ipc::CIPCChannelThread::GenChannelName(Jvt::CStringA("com.orva.ipc.confapp_"),
                                                   static_cast<uint32_t>(::getpid()))
            .str();
    owned_ = tqn_ipc_peer::connect_retrying(name, this, seconds,
                                            {mu_, cv_, connected_, failed_, channel_});
    return owned_ != nullptr;
  }

  void Stop() {
    if (owned_) owned_->Stop();
  }

  // tqn_ipc::Channel::Listener
  void OnChannelConnected(int32_t pid) override {
    {
      std::lock_guard<std::mutex> l(mu_);
      connected_ = true;
    }
    cv_.notify_all();
    Say("connected\t" + std::to_string(pid));
  }
  void OnChannelError() override {
    {
      std::lock_guard<std::mutex> l(mu_);
      failed_ = true;
      if (connected_) lost_ = true;
    }
    cv_.notify_all();
    Say("error");
  }
  void OnMessageReceived(Jvt::JvtMQ_Msg* msg, uint32_t type) override {
    std::string shown;
    if (auto it = codecs_.find(type); it != codecs_.end()) shown = it->second.show(msg);
    if (shown.empty()) shown = "raw\t" + std::to_string(msg->GetSize());
    // A media request is decided before it is reported: a test that sees it may arm the answer
    // for the next one only.
    if (type == tqn_ipc::kMsgMediaAPIRequest) OnMediaRequest(msg);
    Say("recv\t" + std::to_string(type) + "\t" + shown);
    if (type == kMsgUpdateLaunchConfParam) OnLaunchParam(msg);
    if (type == kMsgNotifyConfSelected) {
      std::lock_guard<std::mutex> l(mu_);
      selected_ = true;
    }
    if (type == kMsgNotifyLeaveConf && playing_ && !silent_) {
      SendStatus(15);
      CKVMBMessage_NotifyConfStop stop;
      stop.Set_ProcessID(static_cast<uint32_t>(::getpid()));
      stop.Set_ProcessName(Jvt::CStringA("meetproc"));
      Send(stop.FlatternToMsg());
      // The channel drops what is still queued when it stops: the module's answer to the stop
      // tells that both went out.
      leave_pending_ = true;
    } else if (type == tqn_ipc::kMsgIGotIt && leave_pending_) {
      leave_ = true;
    }
    MaybeStartMeeting();
    msg->Release();
  }

  // The playing start: the announcement.
  void Announce() {
    CKVMBMessage_NotifyConfStart start;
    start.Set_ProcessID(static_cast<uint32_t>(::getpid()));
    start.Set_ProcessName(Jvt::CStringA("meetproc"));
    Send(start.FlatternToMsg());
  }

  // One control line (or nothing when there is no control socket).
  void Command(const std::string& line) {
    const std::vector<std::string> f = tqn_ipc_peer::split_tabs(line);
    if (f[0] == "repeat" && f.size() >= 3) {
      uint32_t times = 0;
      if (!tqn_ipc_peer::from_text(f[1], &times)) return Say("bad-input\t" + line);
      const std::string rest = line.substr(f[0].size() + f[1].size() + 2);
      for (uint32_t i = 0; i < times; ++i) {
        std::string one = rest;
        for (size_t at; (at = one.find("{i}")) != std::string::npos;) {
          one.replace(at, 3, std::to_string(i));
        }
        Command(one);
      }
    } else if (f[0] == "send" && f.size() >= 2) {
      Jvt::JvtMQ_Msg* msg = tqn_ipc_peer::make_message(
          codecs_, f[1], std::vector<std::string>(f.begin() + 2, f.end()));
      if (msg == nullptr) return Say("bad-input\t" + line);
      Send(msg);
    } else if (f[0] == "raw" && (f.size() == 2 || f.size() == 3)) {
      uint32_t type = 0;
      std::vector<uint8_t> bytes;
      if (!tqn_ipc_peer::from_text(f[1], &type) ||
          (f.size() == 3 && !tqn_ipc_peer::from_hex(f[2], &bytes))) {
        return Say("bad-input\t" + line);
      }
      Send(Jvt::JvtMQ_Msg::Create(type, bytes.data(), bytes.size()));
    } else if (f[0] == "status" && (f.size() == 2 || f.size() == 4)) {
      uint32_t status = 0;
      int64_t number = 0;
      if (!tqn_ipc_peer::from_text(f[1], &status) ||
          (f.size() == 4 && !tqn_ipc_peer::from_text(f[3], &number))) {
        return Say("bad-input\t" + line);
      }
      SendStatus(status, f.size() == 4 ? f[2] : std::string(), number);
    } else if ((f[0] == "keepalive" || f[0] == "autoack") && f.size() == 2 &&
               (f[1] == "on" || f[1] == "off")) {
      (f[0] == "keepalive" ? keep_alive_ : auto_ack_) = f[1] == "on";
      Say("ok\t" + line);
    } else if (f[0] == "media" && f.size() == 4) {
      uint32_t code = 0;
      int32_t in_meeting = 0;
      if (!tqn_ipc_peer::from_text(f[1], &code) || !tqn_ipc_peer::from_text(f[3], &in_meeting)) {
        return Say("bad-input\t" + line);
      }
      std::lock_guard<std::mutex> l(mu_);
      media_armed_ = true;
      media_code_ = code;
      media_data_ = f[2];
      media_in_meeting_ = in_meeting;
      Say("ok\t" + line);
    } else if (f[0] == "silent" && f.size() == 1) {
      silent_ = true;
      Say("ok\t" + line);
    } else if (f[0] == "crash" && f.size() == 1) {
      ::kill(::getpid(), SIGKILL);
    } else if (f[0] == "exit" && f.size() == 2) {
      int32_t code = 0;
      if (!tqn_ipc_peer::from_text(f[1], &code)) return Say("bad-input\t" + line);
      exit_code_ = code;
      leave_ = true;
    } else {
      Say("bad-input\t" + line);
    }
  }

  void KeepAliveTick() {
    if (keep_alive_ && !silent_) Send(Jvt::JvtMQ_Msg::Create(tqn_ipc::kMsgKeepAlive, nullptr, 0));
  }

  bool leaving() const { return leave_; }
  bool leave_pending() const { return leave_pending_; }
  bool lost() {
    std::lock_guard<std::mutex> l(mu_);
    return lost_;
  }
  int exit_code() const { return exit_code_; }

  void Say(const std::string& line) {
    std::lock_guard<std::mutex> l(say_mu_);
    const std::string text = line + "\n";
    if (control_fd_ >= 0) {
      size_t done = 0;
      while (done < text.size()) {
        const ssize_t n = ::send(control_fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
    }
  }

 private:
  void Send(Jvt::JvtMQ_Msg* msg) {
    const uint32_t type = msg->GetTypeID();
    tqn_ipc::CIPCChannelThread* channel = nullptr;
    {
      std::lock_guard<std::mutex> l(mu_);
      channel = channel_;
    }
    const int ok = channel != nullptr ? channel->SendMessageW(msg) : (msg->Release(), 0);
    // Keep-alives are reported only when refused: a flood would drown the control lines.
    if (type != tqn_ipc::kMsgKeepAlive || !ok) {
      Say(std::string(ok ? "sent\t" : "refused\t") + std::to_string(type));
    }
  }

  void SendStatus(uint32_t status, const std::string& id = {}, int64_t number = 0) {
    CKVMBMessage_NotifyConferenceStatus m;
    m.Set_MeetingID(Jvt::CStringW(plat::text::utf8_to_wide(id)));
    m.Set_MeetingNumber(number);
    m.Set_status(status);
    Send(m.FlatternToMsg());
  }

  void OnLaunchParam(const Jvt::JvtMQ_Msg* msg) {
    CKVMBMessage_UpdateLaunchConfParam m;
    outside::websvc::LaunchConfParam param;
    if (!m.ParseMsg(msg) || param.LoadFromBase64(m.Get_B64String()) == 0) {
      Say("lcp-bad");
      return;
    }
    Say("lcp\ttype\t" + std::to_string(param.GetLaunchType()));
    for (const auto& [name, v] : param.Ints()) Say("lcp-int\t" + name + "\t" + std::to_string(v));
    for (const auto& [name, v] : param.Texts()) Say("lcp-text\t" + name + "\t" + u8(v));
    for (const auto& [where, v] : param.Records()) {
      Say("lcp-record\t" + u8(where.first) + "\t" + u8(where.second) + "\t" + u8(v));
    }
    if (const KV_webservice::IMeetingItem* item = param.GetMeetingItem()) {
      Say("lcp-item\t" + u8(std::wstring(item->GetMeetingID().view())) + "\t" +
          std::to_string(item->GetMeetingNumber()) + "\t" +
          std::to_string(item->GetMeetingOption()));
    }
    Say("lcp-end");
    std::lock_guard<std::mutex> l(mu_);
    have_param_ = true;
  }

  void OnMediaRequest(const Jvt::JvtMQ_Msg* msg) {
    CKVMBMessage_MediaAPIRequest request;
    if (!request.ParseMsg(msg) || silent_) return;
    uint32_t code = 0;
    std::string data = "nothing detected";
    int32_t in_meeting = 0;
    {
      std::lock_guard<std::mutex> l(mu_);
      if (!playing_ && !media_armed_) return;
      if (media_armed_) {
        code = media_code_;
        data = media_data_;
        in_meeting = media_in_meeting_;
        media_armed_ = false;
      }
    }
    CKVMBMessage_MediaAPIResponse response;
    response.Set_requestID(request.Get_requestID());
    response.Set_response_code(code);
    response.Set_response_data(Jvt::CStringA(data));
    response.Set_in_meeting(in_meeting);
    Send(response.FlatternToMsg());
  }

  // Runs on the channel thread after each message.
  void MaybeStartMeeting() {
    bool ack = false;
    bool statuses = false;
    {
      std::lock_guard<std::mutex> l(mu_);
      if (silent_ || started_ || !have_param_) return;
      if (selected_ && auto_ack_) {
        ack = true;
        statuses = playing_;
      } else if (direct_ && playing_ && !selected_) {
        statuses = true;
      }
      if (!ack && !statuses) return;
      started_ = true;
    }
    if (ack) {
      CKVMBMessage_NotifyReceivedSelectMe m;
      m.Set_Ack(Jvt::CStringW(L"selected"));
      Send(m.FlatternToMsg());
    }
    if (statuses) {
      for (uint32_t s : {2u, 13u, 14u}) SendStatus(s);
    }
  }

  const int control_fd_;
  const bool direct_;
  const std::map<uint32_t, tqn_ipc_peer::codec> codecs_;
  std::mutex mu_;
  std::mutex say_mu_;
  std::condition_variable cv_;
  tqn_ipc::CIPCChannelThread* channel_ = nullptr;
  std::unique_ptr<tqn_ipc::CIPCChannelThread> owned_;
  bool connected_ = false;
  bool failed_ = false;
  bool lost_ = false;
  bool have_param_ = false;
  bool selected_ = false;
  bool started_ = false;
  bool playing_ = false;
  std::atomic<bool> keep_alive_{false};
  std::atomic<bool> auto_ack_{false};
  std::atomic<bool> silent_{false};
  std::atomic<bool> leave_{false};
  std::atomic<bool> leave_pending_{false};
  std::atomic<int> exit_code_{0};
  bool media_armed_ = false;
  uint32_t media_code_ = 0;
  std::string media_data_;
  int32_t media_in_meeting_ = 0;
};

int ConnectControl(const char* path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof addr.sun_path) return ::close(fd), -1;
  std::strcpy(addr.sun_path, path);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return ::close(fd), -1;
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  Jvt::CommandLine::Init(argc, argv);
  const Jvt::CommandLine* cl = Jvt::CommandLine::ForCurrentProcess();
  int connect_seconds = 20;
  if (cl->HasSwitch("connect-seconds")) {
    int32_t v = 0;
    if (tqn_ipc_peer::from_text(cl->GetSwitchValueASCII("connect-seconds"), &v) && v > 0) {
      connect_seconds = v;
    }
  }
  const std::string action = cl->GetSwitchValueASCII("action");
  const bool direct = !action.empty() && action != "preload";

  int control = -1;
  if (const char* path = std::getenv("MEETPROC_CONTROL"); path != nullptr && *path != '\0') {
    control = ConnectControl(path);
    if (control < 0) {
      std::fprintf(stderr, "meetproc: cannot reach the control socket %s\n", path);
      return 2;
    }
  }
  MeetProc proc(control, direct);
  if (control >= 0) {
    proc.Say("hello\t" + std::to_string(::getpid()));
    std::ifstream f("/proc/self/cmdline", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    proc.Say("cmdline\t" + hex_of(raw));
    for (const auto& [name, value] : cl->GetSwitches()) proc.Say("switch\t" + name + "\t" + value);
    proc.Say("ready");
  }
  if (!proc.Connect(connect_seconds)) {
    proc.Say("connect-failed");
    return 3;
  }
  if (control < 0) proc.Announce();

  // Control lines are read on their own thread; the main thread keeps time.
  std::thread reader;
  std::atomic<bool> control_closed{false};
  if (control >= 0) {
    reader = std::thread([&] {
      std::string pending;
      char buf[4096];
      for (;;) {
        const ssize_t n = ::recv(control, buf, sizeof buf, 0);
        if (n <= 0) break;
        pending.append(buf, static_cast<size_t>(n));
        for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
          const std::string line = pending.substr(0, nl);
          pending.erase(0, nl + 1);
          if (!line.empty()) proc.Command(line);
          if (proc.leaving()) return;
        }
      }
      control_closed = true;
    });
  }
  auto next_keep_alive = std::chrono::steady_clock::now() + std::chrono::seconds(kKeepAliveSeconds);
  std::chrono::steady_clock::time_point leave_by{};
  while (!proc.leaving() && !control_closed && !proc.lost()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (proc.leave_pending()) {
      // Bounded: a module that never answers still lets the process end.
      if (leave_by == std::chrono::steady_clock::time_point{}) {
        leave_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      } else if (std::chrono::steady_clock::now() >= leave_by) {
        break;
      }
    }
    if (std::chrono::steady_clock::now() >= next_keep_alive) {
      proc.KeepAliveTick();
      next_keep_alive += std::chrono::seconds(kKeepAliveSeconds);
    }
  }
  // Queued messages go out before the channel closes: the channel flushes on Stop.
  proc.Stop();
  if (control >= 0) {
    ::shutdown(control, SHUT_RDWR);
    if (reader.joinable()) reader.join();
    ::close(control);
  }
  return proc.exit_code();
}
