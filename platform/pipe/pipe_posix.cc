#include "platform/pipe/pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace plat::pipe {

bool create(handle_t out[2], bool inheritable, bool nonblocking) {
  int flags = (inheritable ? 0 : O_CLOEXEC) | (nonblocking ? O_NONBLOCK : 0);
  int fds[2];
  if (::pipe2(fds, flags) != 0) return false;
  out[0] = fds[0];
  out[1] = fds[1];
  return true;
}

bool close(handle_t h) { return h >= 0 && ::close(h) == 0; }

namespace {
ssize_t result_of(ssize_t n) {
  if (n >= 0) return n;
  return (errno == EAGAIN || errno == EWOULDBLOCK) ? kWouldBlock : kBroken;
}
}  // namespace

ssize_t read(handle_t h, void* buf, size_t len) {
  ssize_t n;
  do {
    n = ::read(h, buf, len);
  } while (n < 0 && errno == EINTR);
  return result_of(n);
}

ssize_t write(handle_t h, const void* data, size_t len) {
  // A pipe without readers raises SIGPIPE for the writing thread: block it around the write and
  // take a pending one back, so a writer sees kBroken, as it would on the system it stands in for.
  sigset_t pipe_only, old;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
  ssize_t n;
  do {
    n = ::write(h, data, len);
  } while (n < 0 && errno == EINTR);
  const int saved = errno;
  if (n < 0 && saved == EPIPE) {
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) && !sigismember(&old, SIGPIPE)) {
      const timespec none{0, 0};
      sigtimedwait(&pipe_only, nullptr, &none);
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return result_of(n);
}

int wait_readable(handle_t h, int timeout_ms) {
  pollfd p{h, POLLIN, 0};
  int n = ::poll(&p, 1, timeout_ms < 0 ? -1 : timeout_ms);
  if (n < 0) return errno == EINTR ? kInterrupted : kFailed;
  if (n == 0) return 0;
  if (p.revents & POLLNVAL) return kFailed;
  return 1;  // data, or the end of the pipe (POLLHUP): a read answers which
}

}  // namespace plat::pipe
