#include "tools/testing/proc.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace tqn::test {
namespace {

// The entries of a /proc folder; with sockets_only, only the descriptors that are sockets.
int entries(const char* dir, bool sockets_only = false) {
  int n = 0;
  if (DIR* d = opendir(dir)) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      if (!sockets_only) {
        ++n;
        continue;
      }
      char target[16];
      const ssize_t len = ::readlinkat(dirfd(d), e->d_name, target, sizeof target);
      n += len >= 7 && std::memcmp(target, "socket:", 7) == 0;
    }
    closedir(d);
  }
  return n;
}

}  // namespace

// The descriptor that reads the folder counts too (compare counts, or allow for it).
int open_fd_count() { return entries("/proc/self/fd"); }

int open_socket_count() { return entries("/proc/self/fd", true); }

int thread_count() { return entries("/proc/self/task"); }

int current_thread_id() { return int(::gettid()); }

bool thread_sleeps(int tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", tid);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[512];
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return false;
  buf[n] = 0;
  // The state follows the last ')' (the name in parentheses may hold anything).
  const char* close = std::strrchr(buf, ')');
  return close != nullptr && close[1] == ' ' && (close[2] == 'S' || close[2] == 'D');
}

}  // namespace tqn::test
