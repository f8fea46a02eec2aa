#include "tools/testing/proc.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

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

}  // namespace tqn::test
