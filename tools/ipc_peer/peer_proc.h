// The channel peer program (or the meeting-process stand-in) as a test's far end: started with
// plat::process, so a test can hand its process to the code under test, with a pipe to its
// command input and its output in a file of the test's folder; always killed and reaped.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/process/process.h"
#include "tools/testing/files.h"
#include "tools/testing/wait.h"

namespace ipc_peer_test {

// The guard of every wait on a peer, never a timing rule.
constexpr int kPeerHang = 120;

class peer_proc {
 public:
  // `args` follow the program's name; `env` entries are "NAME=value".
  peer_proc(const std::string& program, std::vector<std::string> args, std::vector<std::string> env = {}) {
    static std::atomic<int> n{0};
    out_ = tqn::test::tmp_path("ipc_peer_" + std::to_string(::getpid()) + "_" + std::to_string(n++) + ".out");
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    plat::process::spawn_options o;
    o.stdin_fd = in[0];
    o.stdout_fd = out;
    o.stderr_fd = out;
    o.env_set = std::move(env);
    args.insert(args.begin(), program);
    proc_ = plat::process::process::spawn(program, args, o);
    ::close(in[0]);
    if (out >= 0) ::close(out);
    in_ = in[1];
  }
  peer_proc(const peer_proc&) = delete;
  peer_proc& operator=(const peer_proc&) = delete;
  ~peer_proc() {
    if (in_ >= 0) ::close(in_);
    if (proc_) {
      proc_->send_signal(SIGKILL);
      proc_->wait(plat::sync::kInfinite);
    }
  }

  bool ok() const { return proc_ != nullptr; }
  uint32_t pid() const { return proc_->id(); }
  plat::process::process& proc() { return *proc_; }

  // One command line to the peer.
  void line(const std::string& text) {
    // A peer that already ended closes its input: the write then fails with EPIPE and the test
    // reports what the peer printed, instead of the whole suite dying of SIGPIPE.
    static const bool no_sigpipe = (::signal(SIGPIPE, SIG_IGN), true);
    (void)no_sigpipe;
    const std::string l = text + "\n";
    ASSERT_EQ(::write(in_, l.data(), l.size()), static_cast<ssize_t>(l.size()))
        << "peer input closed (" << std::strerror(errno) << "); peer output:\n" << output();
  }
  std::string output() const { return tqn::test::read_file(out_); }
  size_t count(const std::string& text) const {
    const std::string all = output();
    size_t n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  }
  bool wait_output(const std::string& text) const { return wait_count(text, 1); }
  bool wait_count(const std::string& text, size_t n) const {
    return tqn::test::wait_until([&] { return count(text) >= n; }, kPeerHang);
  }

 private:
  std::string out_;
  int in_ = -1;
  std::unique_ptr<plat::process::process> proc_;
};

}  // namespace ipc_peer_test
