/*
 * Supplies notifier_pair_t with its primitives over a pair of stream sockets. Each one translates
 * the platform's results into the base class's codes: would-block becomes kNothing, other read or
 * write errors become kBroken, and a failed poll becomes abandoned or failed.
 */
#include "util/thread/notifier_sock.h"

#include "platform/net/net.h"
#include "platform/os/os.h"
#include "util/result.h"

namespace tqn {

int notifier_sock_t::open() {
  const plat::os::version_t v = plat::os::identity().version;
  if (v.major == 6 && v.minor <= 3) return rc::failed;
  return notifier_pair_t::open();
}

bool notifier_sock_t::make_pair(int out[2]) { return plat::net::socket_pair(SOCK_STREAM, out, true); }

void notifier_sock_t::close_end(int fd) { plat::net::close_socket(fd); }

long notifier_sock_t::read_bytes(int fd, void* buf, size_t len) {
  ssize_t n = plat::net::recv(fd, buf, len);
  if (n >= 0) return static_cast<long>(n);
  return plat::net::last_error() == plat::net::kWsaEwouldblock ? kNothing : kBroken;
}

long notifier_sock_t::write_bytes(int fd, const void* data, size_t len) {
  ssize_t n = plat::net::send(fd, data, len);
  if (n >= 0) return static_cast<long>(n);
  return plat::net::last_error() == plat::net::kWsaEwouldblock ? kNothing : kBroken;
}

int notifier_sock_t::wait_readable(int fd, int ms) {
  plat::net::poll_entry e;
  e.fd = fd;
  e.want = plat::net::kPollRead;
  int n = plat::net::poll({&e, 1}, ms);
  if (n == 0) return 0;
  if (n < 0) return plat::net::last_error() == plat::net::kWsaEintr ? rc::abandoned : rc::failed;
  // Readable together with a hangup still counts as 1, so the read that follows takes what is left
  // or meets the end of the stream. An error or invalid bit overrides readability.
  if ((e.got & plat::net::kPollRead) && !(e.got & (plat::net::kPollError | plat::net::kPollInvalid))) return 1;
  return rc::failed;
}

}  // namespace tqn
