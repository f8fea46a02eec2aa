/*
 * Wraps the BSD socket calls so that each outcome lands in a per-thread error slot holding Winsock
 * numbers. The transfer and socket calls finish through fail(), which translates errno, or ok(),
 * which clears the slot, so a caller must read last_error() before its next call on that thread.
 * Start-up is separate: it deals with SIGPIPE for the whole process and negotiates a version word,
 * or lets a hook answer. poll() translates its entries to pollfd records and back.
 */
#include "platform/net/net.h"
#include <atomic>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace plat::net {
namespace {

thread_local int t_last_error = 0;

// Records the current errno and returns `result` (the failure value of the caller).
template <typename T>
T fail(T result) {
  // errno must still be that of the failed call, so nothing that could change it may run between
  // that call and this one.
  t_last_error = winsock_error(errno);
  return result;
}

// Success also resets the slot: after a good call last_error() is 0, not the number of an older
// failure.
template <typename T>
T ok(T result) {
  t_last_error = 0;
  return result;
}

}  // namespace

int winsock_error(int e) {
  // Several errno values can share one number, as EMFILE and ENFILE both give 10024, so the
  // mapping cannot be reversed. ENOENT has no case and comes back as it is.
  switch (e) {
    case 0: return kWsaOk;
    case EINTR: return kWsaEintr;
    case EBADF: return kWsaEbadf;
    case EACCES:
    case EPERM: return kWsaEacces;
    case EFAULT: return kWsaEfault;
    case EINVAL: return kWsaEinval;
    case EMFILE:
    case ENFILE: return kWsaEmfile;
    case EAGAIN: return kWsaEwouldblock;  // EWOULDBLOCK is the same value here
    case EINPROGRESS: return kWsaEinprogress;
    case EALREADY: return kWsaEalready;
    case ENOTSOCK: return kWsaEnotsock;
    case EDESTADDRREQ: return kWsaEdestaddrreq;
    case EMSGSIZE: return kWsaEmsgsize;
    case EPROTOTYPE: return kWsaEprototype;
    case ENOPROTOOPT: return kWsaEnoprotoopt;
    case EPROTONOSUPPORT: return kWsaEprotonosupport;
    case ESOCKTNOSUPPORT: return kWsaEsocktnosupport;
    case EOPNOTSUPP: return kWsaEopnotsupp;
    case EPFNOSUPPORT: return kWsaEpfnosupport;
    case EAFNOSUPPORT: return kWsaEafnosupport;
    case EADDRINUSE: return kWsaEaddrinuse;
    case EADDRNOTAVAIL: return kWsaEaddrnotavail;
    case ENETDOWN: return kWsaEnetdown;
    case ENETUNREACH: return kWsaEnetunreach;
    case ENETRESET: return kWsaEnetreset;
    case ECONNABORTED: return kWsaEconnaborted;
    case ECONNRESET:
    case EPIPE: return kWsaEconnreset;  // writing to a peer that has gone
    case ENOBUFS:
    case ENOMEM: return kWsaEnobufs;
    case EISCONN: return kWsaEisconn;
    case ENOTCONN: return kWsaEnotconn;
    case ESHUTDOWN: return kWsaEshutdown;
    case ETIMEDOUT: return kWsaEtimedout;
    case ECONNREFUSED: return kWsaEconnrefused;
    case ELOOP: return kWsaEloop;
    case ENAMETOOLONG: return kWsaEnametoolong;
    case EHOSTDOWN: return kWsaEhostdown;
    case EHOSTUNREACH: return kWsaEhostunreach;
    default: return e;
  }
}

int last_error() { return t_last_error; }
void set_last_error(int wsa_error) { t_last_error = wsa_error; }

// Checked at every start, not once per process: the default action may have come back since an
// earlier start (a library stopped and started again under a host that reset it), and a start
// must leave the process safe from a write to a vanished peer all the same.
void startup() {
  static std::mutex mu;
  std::lock_guard<std::mutex> lock(mu);
  struct sigaction old{};
  // The handler field is meaningful only without SA_SIGINFO, since the two handler forms may share
  // storage; the flag test keeps a three-argument handler from being taken for the default.
  if (::sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL &&
      (old.sa_flags & SA_SIGINFO) == 0) {
    struct sigaction ign{};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    ::sigaction(SIGPIPE, &ign, nullptr);
  }
}

namespace {
std::atomic<startup_hook_fn> g_startup_hook{nullptr};
}  // namespace

void set_startup_hook(startup_hook_fn fn) { g_startup_hook.store(fn); }

int startup(uint16_t version, uint16_t* granted) {
  startup();
  // The hook replaces only the version answer; the SIGPIPE step above has already run. The hook
  // must fill *granted itself.
  if (const startup_hook_fn hook = g_startup_hook.load(); hook != nullptr) {
    return hook(version, granted);
  }
  // Version words hold the major number in the low byte; anything above 2.2 gets 2.2.
  const uint16_t highest = 0x0202;
  // The major number is compared first, then the minor. 0x0302 is 2.3 and is granted as 0x0202;
  // 0x0101 is 1.1 and is granted unchanged.
  const bool above = (version & 0xFF) > 2 || ((version & 0xFF) == 2 && (version >> 8) > 2);
  if (granted != nullptr) *granted = above ? highest : version;
  return kWsaOk;
}

socket_t open_socket(int family, int type, int protocol, bool nonblocking) {
  // Passing both flags at creation leaves no moment in which another thread's fork and exec could
  // inherit the descriptor.
  const int s = ::socket(family, type | SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0), protocol);
  return s < 0 ? fail(kInvalidSocket) : ok(s);
}

bool socket_pair(int type, socket_t out[2], bool nonblocking) {
  // A local array keeps out untouched when the call fails.
  int fds[2];
  if (::socketpair(AF_UNIX, type | SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0), 0, fds) != 0)
    return fail(false);
  out[0] = fds[0];
  out[1] = fds[1];
  return ok(true);
}

bool set_nonblocking(socket_t s, bool on) {
  const int flags = ::fcntl(s, F_GETFL);
  if (flags < 0) return fail(false);
  const int want = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  // The second system call is skipped when the mode is already the one asked for. The other status
  // flags are carried over from the value read.
  if (want != flags && ::fcntl(s, F_SETFL, want) != 0) return fail(false);
  return ok(true);
}

bool close_socket(socket_t s) {
  // Linux releases the descriptor even when close reports EINTR: never retry.
  if (::close(s) != 0 && errno != EINTR) return fail(false);
  return ok(true);
}

ssize_t send(socket_t s, const void* data, size_t len, int flags) {
  for (;;) {
    const ssize_t n = ::send(s, data, len, flags | MSG_NOSIGNAL);
    if (n >= 0) return ok(n);
    // EINTR means that nothing was sent; an interruption after part of the data returns the short
    // count above instead. Repeating the whole range therefore duplicates no bytes.
    if (errno != EINTR) return fail(ssize_t{-1});
  }
}

ssize_t send_to(socket_t s, const void* data, size_t len, int flags, const sockaddr* to,
                socklen_t to_len) {
  for (;;) {
    const ssize_t n = ::sendto(s, data, len, flags | MSG_NOSIGNAL, to, to_len);
    if (n >= 0) return ok(n);
    if (errno != EINTR) return fail(ssize_t{-1});
  }
}

ssize_t recv(socket_t s, void* buf, size_t len, int flags) {
  for (;;) {
    const ssize_t n = ::recv(s, buf, len, flags);
    // Zero takes this path too, so the end of a stream leaves last_error() at 0 and only the count
    // tells it from data.
    if (n >= 0) return ok(n);
    if (errno != EINTR) return fail(ssize_t{-1});
  }
}

ssize_t recv_from(socket_t s, void* buf, size_t len, int flags, sockaddr* from,
                  socklen_t* from_len) {
  for (;;) {
    const ssize_t n = ::recvfrom(s, buf, len, flags, from, from_len);
    if (n >= 0) return ok(n);
    if (errno != EINTR) return fail(ssize_t{-1});
  }
}

int pending_error(socket_t s) {
  int err = 0;
  socklen_t len = sizeof(err);
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return fail(-1);
  // The socket's error is the result, while last_error() is 0 because the read worked. A refused
  // connect returns 10061, and no pending error returns 0.
  return ok(winsock_error(err));
}

int poll(std::span<poll_entry> entries, int timeout_ms) {
  std::vector<pollfd> fds(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    // The system poll skips negative descriptors, so an entry left at kInvalidSocket reports
    // nothing, not even kPollInvalid.
    fds[i].fd = entries[i].fd;
    fds[i].events = static_cast<short>(((entries[i].want & kPollRead) ? POLLIN : 0) |
                                       ((entries[i].want & kPollWrite) ? POLLOUT : 0));
    entries[i].got = 0;
  }
  const int n = ::poll(fds.data(), fds.size(), timeout_ms < 0 ? -1 : timeout_ms);
  // EINTR is not retried here, because starting again with the full time-out would stretch the
  // wait. Every got is already 0 at this point, so no stale events remain.
  if (n < 0) return fail(-1);
  for (size_t i = 0; i < entries.size(); ++i) {
    const short r = fds[i].revents;
    uint32_t got = 0;
    if (r & (POLLIN | POLLPRI)) got |= kPollRead;
    if (r & POLLOUT) got |= kPollWrite;
    if (r & POLLERR) got |= kPollError;
    if (r & POLLHUP) got |= kPollHangup;
    if (r & POLLNVAL) got |= kPollInvalid;
    entries[i].got = got;
  }
  return ok(n);
}

}  // namespace plat::net
