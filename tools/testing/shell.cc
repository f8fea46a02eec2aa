/*
 * Runs command lines and turns their result into an exit code or captured text.
 */
#include "tools/testing/shell.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

namespace tqn::test {

int sh(const std::string& command) {
  const int st = std::system(command.c_str());
  // A command ending with exit 3 gives 3; a shell killed by a signal gives -1.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string sh_out(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

}  // namespace tqn::test
