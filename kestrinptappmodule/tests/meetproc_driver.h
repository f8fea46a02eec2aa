// A meetproc started through plat::process with its control socket in the test's folder: the
// test reads the lines it reports and gives it commands. The peer guard kills and reaps it when
// the driver ends, whoever holds its process handle by then.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kestrinptappmodule/confinstance/TQNConfInstance.h"
#include "platform/process/process.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "tools/testing/wait.h"

namespace conf_test {

class MeetProcDriver {
 public:
  static constexpr int kHang = 120;  // guard of every wait, never a timing rule

  // switches: "--name=value" words after the program.
  explicit MeetProcDriver(const std::vector<std::string>& switches = {},
                          plat::process::spawn_options options = {}) {
    if (!Listen(1)) return;
    std::vector<std::string> argv{MEETPROC_PROGRAM};
    argv.insert(argv.end(), switches.begin(), switches.end());
    options.env_set.push_back("MEETPROC_CONTROL=" + path_);
    proc_ = plat::process::process::spawn(MEETPROC_PROGRAM, argv, options);
    if (!proc_) return;
    pid_ = proc_->id();
    guard_ = std::make_unique<tqn::test::child_guard>(static_cast<pid_t>(pid_));
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, kHang * 1000) != 1) return;
    control_fd_ = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (control_fd_ < 0) return;
    reader_ = std::thread([this] { Read(); });
  }

  // Meetprocs that another process starts (the room program's module): this driver only
  // listens; whoever starts the program gives it MEETPROC_CONTROL=ControlPath(). AcceptNext()
  // gives the driver of the next meetproc that connects; not being our child, the peer guard
  // watches it by the pid of its "hello" and ends it with the driver.
  struct ListenOnly {};
  explicit MeetProcDriver(ListenOnly) { Listen(8); }
  const std::string& ControlPath() const { return path_; }
  std::unique_ptr<MeetProcDriver> AcceptNext() {
    pollfd p{listen_fd_, POLLIN, 0};
    if (listen_fd_ < 0 || ::poll(&p, 1, kHang * 1000) != 1) return nullptr;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return nullptr;
    std::unique_ptr<MeetProcDriver> d(new MeetProcDriver(Accepted{fd}));
    if (!d->WaitLine("hello\t")) return nullptr;
    d->pid_ = static_cast<uint32_t>(std::stoul(d->With("hello\t").front().substr(6)));
    d->guard_ = std::make_unique<tqn::test::child_guard>(static_cast<pid_t>(d->pid_));
    return d;
  }
  ~MeetProcDriver() {
    if (guard_) guard_->stop();
    if (control_fd_ >= 0) ::shutdown(control_fd_, SHUT_RDWR);
    if (reader_.joinable()) reader_.join();
    if (control_fd_ >= 0) ::close(control_fd_);
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  MeetProcDriver(const MeetProcDriver&) = delete;
  MeetProcDriver& operator=(const MeetProcDriver&) = delete;

  bool ok() const { return control_fd_ >= 0 && WaitLine("ready"); }
  uint32_t pid() const { return pid_; }
  tqn::test::child_guard& guard() { return *guard_; }

  // The process data for BindProcessInfo (the handle moves into it).
  ConfProcessInfo TakeInfo(int32_t runAsAdmin = 0) {
    ConfProcessInfo info;
    info.processId = pid_;
    info.runAsAdmin = runAsAdmin;
    info.handle = std::move(proc_);
    return info;
  }

  // The exit code once the process ended by itself (the handle not taken), else -1.
  int WaitExitCode() {
    int code = -1;
    if (proc_ && proc_->wait(kHang * 1000) == plat::sync::wait_object_0) proc_->exit_code(&code);
    return code;
  }

  bool Cmd(const std::string& line) {
    const std::string l = line + "\n";
    return ::send(control_fd_, l.data(), l.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(l.size());
  }
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> g(mu_);
    return lines_;
  }
  // Lines that begin with prefix, in order.
  std::vector<std::string> With(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& l : Lines())
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  size_t Count(const std::string& prefix) const { return With(prefix).size(); }
  bool WaitLine(const std::string& prefix, size_t count = 1) const {
    return tqn::test::wait_until([&] { return Count(prefix) >= count; }, kHang);
  }
  std::string Dump() const {
    std::string all;
    for (const std::string& l : Lines()) all += l + "\n";
    return all;
  }

 private:
  struct Accepted {
    int fd;
  };
  explicit MeetProcDriver(Accepted a) : control_fd_(a.fd) {
    reader_ = std::thread([this] { Read(); });
  }

  bool Listen(int backlog) {
    static std::atomic<int> n{0};
    path_ = tqn::test::tmp_path("meetproc_" + std::to_string(::getpid()) + "_" +
                                std::to_string(n++) + ".sock");
    ::unlink(path_.c_str());
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    return listen_fd_ >= 0 &&
           ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
           ::listen(listen_fd_, backlog) == 0;
  }

  void Read() {
    std::string pending;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::recv(control_fd_, buf, sizeof buf, 0);
      if (n <= 0) return;
      pending.append(buf, static_cast<size_t>(n));
      for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
        std::lock_guard<std::mutex> g(mu_);
        lines_.push_back(pending.substr(0, nl));
        pending.erase(0, nl + 1);
      }
    }
  }

  std::string path_;
  int listen_fd_ = -1;
  int control_fd_ = -1;
  uint32_t pid_ = 0;
  std::unique_ptr<plat::process::process> proc_;
  std::unique_ptr<tqn::test::child_guard> guard_;
  std::thread reader_;
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace conf_test
