#include "tools/testing/netns.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tools/testing/shell.h"
#include "tools/testing/wait.h"

namespace tqn::test {
namespace {

bool g_entered = false;

// Runs before main when this object is linked, that is when the program calls
// in_private_netns() or makes a peer_netns.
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

peer_netns::peer_netns(const std::string& prefix) : name_(prefix + std::to_string(::getpid())) {
  sh("ip netns del " + name_ + " 2>/dev/null");
  ok_ = sh("ip netns add " + name_) == 0;
}

peer_netns::~peer_netns() { sh("ip netns del " + name_ + " 2>/dev/null"); }

bool wait_link_up(const std::string& dev, const std::string& ns, int seconds) {
  const std::string show = "ip " + (ns.empty() ? std::string() : "-n " + ns + " ") + "-o link show dev " + dev;
  return wait_until([&] { return sh(show + " 2>/dev/null | grep -q ' state UP '") == 0; }, seconds);
}

bool run_in_netns(const std::string& name, const std::function<void()>& fn) {
  bool ran = false;
  std::thread t([&] {
    const int fd = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    if (!entered) return;
    fn();
    ran = true;
  });
  t.join();
  return ran;
}

}  // namespace tqn::test
