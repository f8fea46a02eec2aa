// plat::net - sockets as the system's Winsock code expects them, on BSD sockets.
//
// Every call reports failure as Winsock does: a result of -1 (or false) and an error number
// kept per thread and read with last_error(), already mapped to the Winsock number the code
// branches on (EAGAIN -> 10035, EINPROGRESS -> 10036, ECONNRESET -> 10054...). Sockets are
// close-on-exec. Writing to a peer that has gone returns an error (10054) and never raises
// SIGPIPE. The network core builds its reactor on a poll_set, checked with poll(), below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <sys/socket.h>
#include <sys/types.h>
#include "platform/api.h"

PLAT_API_BEGIN

namespace plat::net {

using socket_t = int;
inline constexpr socket_t kInvalidSocket = -1;

// Winsock error numbers.
enum wsa_error : int {
  kWsaOk = 0,
  kWsaEintr = 10004,
  kWsaEbadf = 10009,
  kWsaEacces = 10013,
  kWsaEfault = 10014,
  kWsaEinval = 10022,
  kWsaEmfile = 10024,
  kWsaEwouldblock = 10035,
  kWsaEinprogress = 10036,
  kWsaEalready = 10037,
  kWsaEnotsock = 10038,
  kWsaEdestaddrreq = 10039,
  kWsaEmsgsize = 10040,
  kWsaEprototype = 10041,
  kWsaEnoprotoopt = 10042,
  kWsaEprotonosupport = 10043,
  kWsaEsocktnosupport = 10044,
  kWsaEopnotsupp = 10045,
  kWsaEpfnosupport = 10046,
  kWsaEafnosupport = 10047,
  kWsaEaddrinuse = 10048,
  kWsaEaddrnotavail = 10049,
  kWsaEnetdown = 10050,
  kWsaEnetunreach = 10051,
  kWsaEnetreset = 10052,
  kWsaEconnaborted = 10053,
  kWsaEconnreset = 10054,
  kWsaEnobufs = 10055,
  kWsaEisconn = 10056,
  kWsaEnotconn = 10057,
  kWsaEshutdown = 10058,
  kWsaEtimedout = 10060,
  kWsaEconnrefused = 10061,
  kWsaEloop = 10062,
  kWsaEnametoolong = 10063,
  kWsaEhostdown = 10064,
  kWsaEhostunreach = 10065,
};

// The Winsock number of an errno value. 0 stays 0; a value with no Winsock twin is returned
// unchanged (all errno values are far below 10000, so it never collides with one).
int winsock_error(int errno_value);

// The last error of a call of this interface on this thread (Winsock number), and its setter.
int last_error();
void set_last_error(int wsa_error);

// Process start-up, as WSAStartup: besides our own calls (which send with MSG_NOSIGNAL), code
// that writes to sockets by itself (a TLS library's socket I/O) must not be killed by SIGPIPE
// either, so SIGPIPE is ignored when it still has its default action. A handler somebody
// installed is left alone. Checked at every call (the default may have come back since).
void startup();

// WSAStartup as code that checks the version asks for it: does what startup() does and answers
// 0 with the version granted in *granted (major in the low byte, minor in the high byte; the
// version asked, 2.2 at most), or a Winsock error. On Linux it always succeeds unless a test
// hook answers for it (a failure, or another version granted).
int startup(uint16_t version, uint16_t* granted);
using startup_hook_fn = int (*)(uint16_t version, uint16_t* granted);
void set_startup_hook(startup_hook_fn fn);  // null: no hook

// A new socket (close-on-exec), non-blocking unless asked otherwise.
socket_t open_socket(int family, int type, int protocol, bool nonblocking = true);
// A connected pair of local sockets (AF_UNIX; SOCK_STREAM or SOCK_DGRAM).
bool socket_pair(int type, socket_t out[2], bool nonblocking = true);
bool set_nonblocking(socket_t s, bool on);
bool close_socket(socket_t s);

// Data transfer. Return the byte count or -1 (last_error() says why: 10035 when a
// non-blocking socket would block, 10054 when the peer is gone). recv returns 0 at the end of
// the stream. EINTR is retried.
ssize_t send(socket_t s, const void* data, size_t len, int flags = 0);
ssize_t send_to(socket_t s, const void* data, size_t len, int flags, const sockaddr* to,
                socklen_t to_len);
ssize_t recv(socket_t s, void* buf, size_t len, int flags = 0);
ssize_t recv_from(socket_t s, void* buf, size_t len, int flags, sockaddr* from,
                  socklen_t* from_len);

// The socket's pending error (SO_ERROR) as a Winsock number, cleared by reading it: how a
// non-blocking connect reports its outcome. -1 when it cannot be read.
int pending_error(socket_t s);

// Readiness events of poll().
enum poll_event : uint32_t {
  kPollRead = 1u << 0,     // data, a connection to accept, or the end of the stream
  kPollWrite = 1u << 1,    // room to write (or a connect finished)
  kPollError = 1u << 2,    // an error is pending (read it with pending_error)
  kPollHangup = 1u << 3,   // the peer closed or the connection broke
  kPollInvalid = 1u << 4,  // not an open descriptor: the caller's table holds a stale entry
};

struct poll_entry {
  socket_t fd = kInvalidSocket;
  uint32_t want = 0;  // kPollRead | kPollWrite
  uint32_t got = 0;   // filled by poll(); error, hang-up and invalid are always reported
};

// Waits until an entry is ready or timeout_ms passes (-1: no limit, 0: just look). Returns
// the number of entries with events, 0 on time-out, -1 on failure (10004 when a signal
// interrupted the wait: the caller loops, as it would after WSAEINTR).
int poll(std::span<poll_entry> entries, int timeout_ms);

// A persistent readiness set (epoll): a descriptor stays in it from add() to remove(), so a
// wait costs what is ready, not what is watched. Level-triggered as poll() is: a ready
// descriptor is reported by every wait until it is no longer ready. Each descriptor carries a
// token that comes back with its events.
// Closing a descriptor takes it out of the set by itself, silently, once no duplicate of it is
// left; while one is, its entry stays and keeps reporting under the token. A caller that may
// meet descriptors closed behind its back finds them with poll() (kPollInvalid), and sheds
// such an entry by making a new set.
class poll_set {
 public:
  struct ready {
    uint64_t token = 0;
    uint32_t got = 0;  // kPollRead | kPollWrite | kPollError | kPollHangup
  };

  // is_open() is false when the system gave no set (last_error() says why).
  poll_set();
  ~poll_set();
  poll_set(const poll_set&) = delete;
  poll_set& operator=(const poll_set&) = delete;
  bool is_open() const { return fd_ >= 0; }
  // The set's own descriptor: a number closed behind a caller's back may come back as this one.
  int descriptor() const { return fd_; }

  // want: kPollRead | kPollWrite; error and hang-up are always reported. false on failure:
  // 10009 not an open descriptor, 10013 a descriptor no set can watch (a regular file, which
  // poll() reports as always ready), ENOENT (modify, remove: not in the set), EEXIST (add:
  // already in it).
  bool add(socket_t fd, uint32_t want, uint64_t token);
  bool modify(socket_t fd, uint32_t want, uint64_t token);
  bool remove(socket_t fd);

  // Waits until a descriptor is ready or timeout_ms passes (-1: no limit, 0: just look), and
  // fills out with up to out.size() ready ones. Returns their number, 0 on time-out, -1 on
  // failure (10004 when a signal interrupted the wait).
  int wait(std::span<ready> out, int timeout_ms);

 private:
  int fd_ = -1;
  void* events_ = nullptr;  // the system's event records, as many as the largest wait asked
  size_t capacity_ = 0;
};

}  // namespace plat::net

PLAT_API_END
