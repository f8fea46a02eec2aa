#include "tools/testing/peer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tools/testing/files.h"
#include "tools/testing/wait.h"

extern char** environ;

namespace tqn::test {

peer_t::peer_t(const std::string& program, const std::vector<std::string>& args, const std::string& out_file,
               const std::string& err_file)
    : out_file_(out_file) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  spawn(argv, false, err_file);
}

peer_t::peer_t(const std::vector<std::string>& argv, const std::string& out_file) : out_file_(out_file) {
  if (!argv.empty()) spawn(argv, true, {});
}

void peer_t::spawn(const std::vector<std::string>& argv, bool stdin_pipe, const std::string& err_file) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The test's end of the pipe is close-on-exec: no other peer may hold it open, or the peer
  // would never see the end of its input.
  int in[2] = {-1, -1};
  if (stdin_pipe && ::pipe2(in, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_pipe)
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_file_.empty() ? "/dev/null" : out_file_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (stdin_pipe)
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, err_file.empty() ? "/dev/null" : err_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
    pid_ = pid;
    started_ = true;
  }
  posix_spawn_file_actions_destroy(&actions);
  if (stdin_pipe) {
    ::close(in[0]);
    if (started_)
      stdin_fd_ = in[1];
    else
      ::close(in[1]);
  }
}

peer_t::~peer_t() { stop(); }

bool peer_t::reap(bool block) {
  if (pid_ <= 0) return true;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return false;
  status_ = r == pid_ ? status : -1;
  pid_ = -1;
  return true;
}

bool peer_t::running() { return !reap(false); }

bool peer_t::signal(int sig) const { return pid_ > 0 && ::kill(pid_, sig) == 0; }

bool peer_t::wait_exit(int seconds) {
  return wait_until([this] { return reap(false); }, seconds);
}

int peer_t::stop() {
  close_stdin();
  if (reap(false)) return status_;
  // A stopped peer would not act on SIGTERM.
  ::kill(pid_, SIGCONT);
  ::kill(pid_, SIGTERM);
  // An orderly end first, then no choice.
  if (!wait_exit(5)) {
    ::kill(pid_, SIGKILL);
    reap(true);
  }
  return status_;
}

bool peer_t::write_stdin(const std::string& text) {
  if (stdin_fd_ < 0) return false;
  // A peer that has ended leaves the pipe without a reader: the write must fail the test's step,
  // not end the test program with SIGPIPE. The signal is blocked for this thread around the
  // write, and one it raised is taken back before the mask is restored.
  sigset_t pipe_only, old;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
  size_t done = 0;
  bool broken = false;
  while (done < text.size()) {
    const ssize_t n = ::write(stdin_fd_, text.data() + done, text.size() - done);
    if (n > 0) done += static_cast<size_t>(n);
    else if (n < 0 && errno == EINTR) continue;
    else {
      broken = n < 0 && errno == EPIPE;
      break;
    }
  }
  if (broken && !sigismember(&old, SIGPIPE)) {
    sigset_t pending;
    sigpending(&pending);
    const timespec none{0, 0};
    if (sigismember(&pending, SIGPIPE)) sigtimedwait(&pipe_only, nullptr, &none);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return done == text.size();
}

void peer_t::close_stdin() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  stdin_fd_ = -1;
}

std::string peer_t::output() const { return read_file(out_file_); }

bool peer_t::wait_output(const std::string& text, int seconds) const {
  return wait_until([&] { return output().find(text) != std::string::npos; }, seconds);
}

int run_program(const std::vector<std::string>& argv, const std::string& out_file) {
  if (argv.empty()) return -1;
  peer_t p(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()), out_file);
  // A tool that hangs is stopped (and fails the step) rather than hanging the test.
  if (!p.started() || !p.wait_exit(300)) return -1;
  const int st = p.exit_status();
  return st != -1 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

child_guard::child_guard(pid_t pid) : pid_(pid) {
  if (pid > 0) pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

child_guard::~child_guard() {
  stop();
  if (pidfd_ >= 0) ::close(pidfd_);
}

bool child_guard::running() const {
  if (pidfd_ < 0) return false;
  pollfd p{pidfd_, POLLIN, 0};
  return ::poll(&p, 1, 0) == 0;
}

bool child_guard::wait_exit(int seconds) const {
  return wait_until([&] { return !running(); }, seconds);
}

int child_guard::stop() {
  if (pidfd_ < 0) return status_;
  if (running()) ::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
  siginfo_t info{};
  // P_PIDFD reaps exactly this child; ECHILD when another reaper took it first.
  if (::waitid(static_cast<idtype_t>(3 /* P_PIDFD */), static_cast<id_t>(pidfd_), &info,
               WEXITED) == 0) {
    status_ = info.si_code == CLD_EXITED ? (info.si_status & 0xff) << 8 : info.si_status & 0x7f;
  } else {
    wait_until([&] { return !running(); }, 30);
  }
  ::close(pidfd_);
  pidfd_ = -1;
  return status_;
}

}  // namespace tqn::test
