#include "platform/process/process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

extern char** environ;

namespace plat::process {
namespace {

int pidfd_open(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// The child's environment: the caller's, with options applied (later entries win).
std::vector<std::string> child_environment(const spawn_options& o) {
  std::vector<std::string> order;
  std::map<std::string, std::string> entries;
  auto put = [&](const std::string& entry) {
    std::string name = entry.substr(0, entry.find('='));
    if (entries.find(name) == entries.end()) order.push_back(name);
    entries[name] = entry;
  };
  for (char** e = environ; e && *e; ++e) put(*e);
  for (const auto& e : o.env_set) {
    if (e.find('=') != std::string::npos && e[0] != '=') put(e);
  }
  for (const auto& n : o.env_unset) entries.erase(n);
  std::vector<std::string> out;
  for (const auto& n : order) {
    auto it = entries.find(n);
    if (it != entries.end()) out.push_back(it->second);
  }
  return out;
}

}  // namespace

spawn_options::spawn_options() = default;
spawn_options::spawn_options(const spawn_options&) = default;
spawn_options::spawn_options(spawn_options&&) noexcept = default;
spawn_options& spawn_options::operator=(const spawn_options&) = default;
spawn_options& spawn_options::operator=(spawn_options&&) noexcept = default;
spawn_options::~spawn_options() = default;

process_id current_pid() { return static_cast<process_id>(::getpid()); }

process_id parent_pid() { return static_cast<process_id>(::getppid()); }

std::unique_ptr<process> process::spawn(const std::string& path,
                                        const std::vector<std::string>& args,
                                        const spawn_options& options, int* error) {
  int dummy;
  int& err = error ? *error : dummy;
  err = 0;
  if (path.empty()) {
    err = ENOENT;
    return nullptr;
  }

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);

  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.new_session) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr, flags);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);

  if (options.stdin_fd >= 0) posix_spawn_file_actions_adddup2(&fa, options.stdin_fd, 0);
  if (options.stdout_fd >= 0) posix_spawn_file_actions_adddup2(&fa, options.stdout_fd, 1);
  if (options.stderr_fd >= 0) posix_spawn_file_actions_adddup2(&fa, options.stderr_fd, 2);
  // dup2 of a descriptor onto itself clears its close-on-exec flag in the child only.
  for (int fd : options.inherit_fds) {
    if (fd >= 0) posix_spawn_file_actions_adddup2(&fa, fd, fd);
  }
  if (!options.working_dir.empty()) {
    posix_spawn_file_actions_addchdir_np(&fa, options.working_dir.c_str());
  }

  std::vector<std::string> argv_s = args;
  if (argv_s.empty()) argv_s.push_back(path);
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s = child_environment(options);
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, path.c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    err = rc;
    return nullptr;
  }
  // The child cannot be reaped by anyone else before we wait for it, so its pid stays valid
  // for pidfd_open even if it has ended already.
  int pidfd = pidfd_open(pid);
  if (pidfd < 0) {
    err = errno;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return nullptr;
  }
  return std::unique_ptr<process>(new process(static_cast<process_id>(pid), pidfd, true));
}

std::unique_ptr<process> process::open(process_id pid, int* error) {
  int dummy;
  int& err = error ? *error : dummy;
  err = 0;
  if (pid == 0 || pid > 0x7fffffffu) {
    err = ESRCH;
    return nullptr;
  }
  int pidfd = pidfd_open(static_cast<pid_t>(pid));
  if (pidfd < 0) {
    err = errno == EINVAL ? ESRCH : errno;
    return nullptr;
  }
  // A child of ours opened by id is still only watched: its reaping belongs to whoever
  // started it.
  return std::unique_ptr<process>(new process(pid, pidfd, false));
}

process::~process() {
  if (child_) reap();
  ::close(pidfd_);
}

bool process::ended() const {
  pollfd p{pidfd_, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

bool process::reap() {
  std::lock_guard<std::mutex> lock(mu_);
  if (reaped_) return true;
  siginfo_t info{};
  if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info,
               WEXITED | WNOHANG) != 0) {
    return false;
  }
  if (info.si_pid == 0) return false;  // still running
  status_code_ = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
  reaped_ = true;
  return true;
}

bool process::exit_code(int* code) {
  if (!child_ || !ended() || !reap()) return false;
  if (code) *code = status_code_;
  return true;
}

bool process::send_signal(int signal) {
  return ::syscall(SYS_pidfd_send_signal, pidfd_, signal, nullptr, 0) == 0;
}

}  // namespace plat::process
