#include "tools/testing/proc.h"

#include <dirent.h>

namespace tqn::test {
namespace {

int entries(const char* dir) {
  int n = 0;
  if (DIR* d = opendir(dir)) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

}  // namespace

// The descriptor that reads the folder counts too (compare counts, or allow for it).
int open_fd_count() { return entries("/proc/self/fd"); }

int thread_count() { return entries("/proc/self/task"); }

}  // namespace tqn::test
