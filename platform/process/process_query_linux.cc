#include "platform/process/process_query.h"

#include "platform/process/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plat::process {
namespace {

std::string base_name(const std::string& p) {
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool read_link(const std::string& path, std::string* out) {
  char buf[4096];
  const ssize_t n = ::readlink(path.c_str(), buf, sizeof(buf) - 1);
  if (n <= 0) return false;
  out->assign(buf, static_cast<size_t>(n));
  return true;
}

std::string proc(int32_t pid, const char* what) {
  return "/proc/" + std::to_string(pid) + "/" + what;
}

bool parse_int(const std::string& s, int32_t* v) {
  if (s.empty() || s.size() > 10) return false;
  char* end = nullptr;
  const long x = std::strtol(s.c_str(), &end, 10);
  if (*end != '\0' || x < 0 || x > INT32_MAX) return false;
  *v = static_cast<int32_t>(x);
  return true;
}

std::atomic<void (*)(int32_t)> g_read_hook{nullptr};

// Up to `limit` bytes of a process's /proc file. False when it cannot be opened or read: the
// process may end at any moment, and then its files answer ESRCH to a read.
bool read_proc_file(int32_t pid, const char* what, size_t limit, std::string* out) {
  out->clear();
  const int fd = ::open(proc(pid, what).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  if (auto hook = g_read_hook.load()) hook(pid);
  char buf[4096];
  bool ok = true;
  while (out->size() < limit) {
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit - out->size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    out->append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return ok;
}

// Fields of /proc/<pid>/stat after the command name (which may hold spaces and parentheses,
// so it is skipped up to its last ')').
bool stat_fields(int32_t pid, std::vector<std::string>* out) {
  std::string line;
  if (!read_proc_file(pid, "stat", 4096, &line)) return false;
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return false;
  out->clear();
  size_t pos = close + 1;
  while (pos < line.size()) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    const size_t end = line.find(' ', pos);
    out->push_back(line.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    if (end == std::string::npos) break;
    pos = end;
  }
  return out->size() >= 4;  // state, ppid, pgrp, session, ...
}

int32_t self(int32_t pid) { return pid == 0 ? static_cast<int32_t>(::getpid()) : pid; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_nocase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool image_path(int32_t pid, std::string* out) {
  std::string link;
  if (!read_link(proc(self(pid), "exe"), &link)) return false;
  static const std::string kDeleted = " (deleted)";
  if (link.size() > kDeleted.size() &&
      link.compare(link.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
    link.resize(link.size() - kDeleted.size());
  }
  *out = link;
  return true;
}

std::string executable_name(int32_t pid) {
  std::string path;
  if (image_path(pid, &path)) return base_name(path);
  // argv[0] ends at the first NUL; a path is never longer than PATH_MAX.
  std::string cmdline;
  if (!read_proc_file(self(pid), "cmdline", PATH_MAX, &cmdline)) return {};
  return base_name(cmdline.substr(0, cmdline.find('\0')));
}

bool executable_name_matches(const std::string& exe_name, const std::string& wanted) {
  if (exe_name.empty() || wanted.empty()) return false;
  if (equal_nocase(exe_name, wanted)) return true;
  if (wanted.size() > 4 && equal_nocase(wanted.substr(wanted.size() - 4), ".exe")) {
    return equal_nocase(exe_name, wanted.substr(0, wanted.size() - 4));
  }
  return false;
}

bool enumerate(std::vector<process_entry>* out) {
  out->clear();
  DIR* d = ::opendir("/proc");
  if (!d) return false;
  while (dirent* e = ::readdir(d)) {
    process_entry p;
    if (!parse_int(e->d_name, &p.pid) || p.pid == 0) continue;
    std::vector<std::string> f;
    if (!stat_fields(p.pid, &f)) continue;  // ended meanwhile
    parse_int(f[1], &p.parent_pid);
    p.exe_name = executable_name(p.pid);
    out->push_back(std::move(p));
  }
  ::closedir(d);
  return true;
}

int32_t parent_id(int32_t pid) {
  if (pid == 0) return static_cast<int32_t>(parent_pid());
  std::vector<std::string> f;
  int32_t ppid = 0;
  if (!stat_fields(pid, &f) || !parse_int(f[1], &ppid)) return 0;
  return ppid;
}

int32_t session_id(int32_t pid) {
  const pid_t sid = ::getsid(static_cast<pid_t>(pid));
  return sid < 0 ? -1 : static_cast<int32_t>(sid);
}

int terminate(int32_t pid, const std::string& expected_exe, uint32_t wait_ms) {
  if (pid <= 0) return EINVAL;
  int err = 0;
  std::unique_ptr<process> p = process::open(static_cast<process_id>(pid), &err);
  if (!p) return err != 0 ? err : ESRCH;
  // The handle now names the opened process for good: check it is still the one meant.
  if (!expected_exe.empty() && executable_name(pid) != expected_exe) return ESRCH;
  errno = 0;
  if (!p->send_signal(SIGKILL)) return errno != 0 ? errno : EPERM;
  p->wait(wait_ms);
  return 0;
}

bool is_system_account() { return ::geteuid() == 0; }

void set_proc_read_hook_for_testing(void (*hook)(int32_t pid)) { g_read_hook.store(hook); }

namespace {

// Field `wanted` (3 or later) of /proc/<pid>/stat into buf; nullptr when there is no such
// process or field.
const char* stat_field(int32_t pid, int wanted, char (&buf)[1024]) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return nullptr;
  buf[n] = 0;
  // The command name (field 2) may hold spaces and parentheses: count from the last ')'.
  const char* p = std::strrchr(buf, ')');
  if (p == nullptr) return nullptr;
  int field = 2;
  while (*p && field < wanted) {
    if (*p == ' ') ++field;
    ++p;
  }
  return field == wanted && *p ? p : nullptr;
}

}  // namespace

uint64_t start_time(int32_t pid) {
  char buf[1024];
  const char* p = stat_field(pid, 22, buf);
  return p ? std::strtoull(p, nullptr, 10) : 0;
}

bool is_running(int32_t pid) {
  if (pid <= 0) return false;
  char buf[1024];
  const char* state = stat_field(pid, 3, buf);
  // Z: ended, waiting for its parent; X: being removed.
  return state && *state != 'Z' && *state != 'X';
}

}  // namespace plat::process
