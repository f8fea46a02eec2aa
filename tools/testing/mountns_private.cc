#include <sched.h>
#include <sys/mount.h>

#include <cstdio>

#include "tools/testing/mountns.h"

namespace tqn::test {
namespace {

bool g_entered = false;

// Runs before main when this object is linked, that is when the program calls in_private_mountns().
struct enter_mountns {
  enter_mountns() {
    if (::unshare(CLONE_NEWNS) != 0) {
      std::perror("unshare(CLONE_NEWNS)");
      return;
    }
    // Nothing mounted here may reach the machine's namespace.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      std::perror("mount(MS_PRIVATE)");
      return;
    }
    g_entered = true;
  }
} g_enter;

}  // namespace

bool in_private_mountns() { return g_entered; }

bool bind_mount(const std::string& from, const std::string& onto) {
  if (!g_entered) return false;
  return ::mount(from.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

}  // namespace tqn::test
