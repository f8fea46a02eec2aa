/*
 * Sets up stream sockets on file paths for a server and its clients, and moves whole buffers over
 * them. A server passes the held_socket filled by hold_and_listen back to release_held with the
 * same path; a client needs just connect_socket. Both ends build their address in make_addr, so
 * one length limit covers them.
 */
#include "platform/rpc/unix_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/paths/paths.h"

namespace plat::rpc::detail {
namespace {

bool make_addr(const std::string& path, sockaddr_un* addr) {
  // The copy below brings no terminating zero; this clearing supplies it. On Linux sun_path has
  // 108 bytes, so a path of 107 passes and one of 108 is refused.
  std::memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  if (path.size() > max_socket_path()) return false;
  std::memcpy(addr->sun_path, path.data(), path.size());
  return true;
}

}  // namespace

bool name_ok(const std::string& name, size_t max_len) {
  // With no leading dot and no '/' accepted, a name stays a single path component and cannot be
  // "." or "..".
  if (name.empty() || name.size() > max_len || name[0] == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::string private_runtime_folder(const char* sub) {
  const std::string base = plat::paths::runtime_dir();
  if (base.empty()) return std::string();
  const std::string dir = plat::paths::join(base, sub);
  // Endpoint names must fit beside the folder in a socket address.
  if (!plat::paths::socket_dir_fits(dir)) return std::string();
  return plat::paths::ensure_private_dir(dir) ? dir : std::string();
}

// The path and its terminating zero must fit the address.
size_t max_socket_path() { return sizeof(sockaddr_un{}.sun_path) - 1; }

hold_result hold_and_listen(const std::string& path, bool permissive, int backlog, held_socket* out) {
  sockaddr_un addr;
  if (!make_addr(path, &addr)) return hold_result::failed;
  const std::string lock_path = path + ".lock";
  const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return hold_result::failed;
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(lock_fd);
    return hold_result::busy;
  }
  ::unlink(path.c_str());  // stale socket of a dead server, if any
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // On Linux bind creates the file with the socket's mode less the umask, so this keeps it from
  // being wider than asked until chmod runs. chmod then restores what the umask took: 0666 under
  // umask 022 is bound as 0644.
  if (fd >= 0) ::fchmod(fd, permissive ? 0666 : 0600);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::chmod(path.c_str(), permissive ? 0666 : 0600) != 0 || ::listen(fd, backlog) != 0) {
    if (fd >= 0) ::close(fd);
    ::close(lock_fd);
    return hold_result::failed;
  }
  out->listen_fd = fd;
  out->lock_fd = lock_fd;
  return hold_result::ok;
}

void release_held(const std::string& path, held_socket* s) {
  // Unlink while the lock is still held: once it is free, a new server may have bound this path
  // and would lose its socket.
  if (s->listen_fd >= 0) {
    ::unlink(path.c_str());
    ::close(s->listen_fd);
  }
  if (s->lock_fd >= 0) ::close(s->lock_fd);
  s->listen_fd = s->lock_fd = -1;
}

int connect_socket(const std::string& path) {
  sockaddr_un addr;
  if (!make_addr(path, &addr)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool peer_credentials(int fd, int32_t* pid, uint32_t* uid) {
  ucred cred{};
  socklen_t cl = sizeof(cred);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &cl) != 0) return false;
  *pid = cred.pid;
  *uid = cred.uid;
  return true;
}

bool write_all(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

int read_all(int fd, uint8_t* p, size_t n, int wake_fd) {
  size_t got = 0;
  while (got < n) {
    if (wake_fd >= 0) {
      pollfd pf[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
      const int r = ::poll(pf, 2, -1);
      if (r < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      // Tested before fd is read, so a wake-up wins even when data is waiting.
      if (pf[1].revents & POLLIN) return -1;
    }
    const ssize_t r = ::recv(fd, p + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // End of stream after 3 of 8 bytes is an error, because the caller would get a cut-off buffer.
    if (r == 0) return got == 0 ? 0 : -1;
    got += static_cast<size_t>(r);
  }
  return 1;
}

}  // namespace plat::rpc::detail
