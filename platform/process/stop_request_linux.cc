#include "platform/process/stop_request.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace plat::process {
namespace {

int g_fd = -1;
volatile sig_atomic_t g_signal = 0;

void on_stop_signal(int sig) {
  // Only async-signal-safe calls here: an eventfd write keeps the fd readable for good.
  const int saved = errno;
  if (g_signal == 0) g_signal = sig;
  uint64_t one = 1;
  ssize_t ignored = ::write(g_fd, &one, sizeof one);
  (void)ignored;
  errno = saved;
}

class stop_waitable : public plat::sync::waitable {
 public:
  stop_waitable() {
    g_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
  }
  int poll_fd() const override { return g_fd; }
  bool try_acquire() override {
    pollfd p{g_fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
  }
};

}  // namespace

plat::sync::waitable& stop_request() {
  static stop_waitable* w = new stop_waitable;  // lives as long as the handlers do
  return *w;
}

int stop_signal_number() { return g_signal; }

}  // namespace plat::process
