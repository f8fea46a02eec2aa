/*
 * Moves the process into a new network namespace from a static object's constructor and records in
 * one flag whether that and raising loopback both worked; the shell helpers' children inherit the
 * namespace.
 */
#include "tp/tests/common/netns.h"

#include <sched.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

namespace tqn::test {
namespace {

bool g_entered = false;

struct enter_netns {
  enter_netns() {
    if (::unshare(CLONE_NEWNET) != 0) {
      std::perror("unshare(CLONE_NEWNET)");
      return;
    }
    g_entered = std::system("ip link set lo up") == 0;
  }
} g_enter;

}  // namespace

bool in_private_netns() { return g_entered; }

int sh(const std::string& command) {
  const int st = std::system(command.c_str());
  // A child ended by a signal has no exit status; -1 cannot be mistaken for one.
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
