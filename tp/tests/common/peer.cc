/*
 * Spawns a program as a direct child with its three standard streams redirected, and ends it
 * again. One pid carries the whole state: a positive value means a child not yet reaped. stop()
 * clears it before signalling, so a later stop(), such as the destructor's, returns at once.
 */
#include "tp/tests/common/peer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <cerrno>

extern char** environ;

namespace tqn::test {

peer_t::peer_t(const std::string& program, const std::vector<std::string>& args,
               const std::string& out_file, const std::string& err_file) {
  std::vector<char*> argv;
  // posix_spawn takes char* by its C signature but does not write to the strings, which the
  // caller's arguments keep alive through the call.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.empty() ? "/dev/null" : out_file.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.empty() ? "/dev/null" : err_file.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  // A failed spawn leaves pid_ at -1, so started() reports it and stop() has nothing to do.
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
}

peer_t::~peer_t() { stop(); }

bool peer_t::signal(int sig) const { return pid_ > 0 && ::kill(pid_, sig) == 0; }

int peer_t::stop() {
  if (pid_ <= 0) return -1;
  const pid_t pid = pid_;
  pid_ = -1;
  // A stopped peer would not act on SIGTERM.
  ::kill(pid, SIGCONT);
  ::kill(pid, SIGTERM);
  int status = -1;
  // Up to five seconds for an orderly end, then no choice.
  for (int i = 0; i < 500; ++i) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return -1;
    const timespec pause{0, 10 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace tqn::test
