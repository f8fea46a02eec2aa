/*
 * Turns link and address messages from the kernel's rtnetlink groups into change notices of two
 * kinds. A registration owns a thread that polls the netlink socket together with an eventfd and
 * runs the callback after each drained batch; cancelling signals the eventfd, joins the thread and
 * then frees both descriptors. The one-shot form has no thread: the caller arms a socket, polls it
 * in wait() and gives it up once a change is seen. Message contents are not parsed, only their
 * arrival counts.
 */
#include "platform/net/net_change.h"

#include <errno.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "platform/net/net.h"
#include "platform/thread/thread.h"

namespace plat::net {
namespace {

std::atomic<int> g_change_api{0};
std::atomic<int> g_arm_error{0};

int open_route_socket() {
  // Non-blocking mode is what ends drain(): its last recv fails with EAGAIN instead of waiting for
  // another message.
  int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd < 0) return -1;
  sockaddr_nl sa{};
  sa.nl_family = AF_NETLINK;
  // The groups are joined by the bind below, so changes made before it are not queued.
  sa.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads every queued message; true when at least one was read (or the queue overflowed, which
// means changes were lost and must be looked at).
bool drain(int fd) {
  alignas(nlmsghdr) char buf[16384];
  bool any = false;
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    if (n > 0) {
      any = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Reading the overflow error clears it, so the loop goes on to whatever is still queued.
    if (n < 0 && errno == ENOBUFS) {
      any = true;
      continue;
    }
    return any;
  }
}

}  // namespace

class change_registration {
 public:
  change_registration(int fd, int stop_fd, change_callback fn, void* context)
      : fd_(fd), stop_fd_(stop_fd), fn_(fn), context_(context) {}
  ~change_registration() {
    ::close(fd_);
    ::close(stop_fd_);
  }
  bool start() { return thread_.start([this] { run(); }, "net.change"); }
  // The eventfd is not read anywhere, so it stays readable and the request is still seen if the
  // thread is inside the callback now. The join must come before the destructor closes the
  // descriptors the thread polls.
  void stop() {
    uint64_t one = 1;
    (void)!::write(stop_fd_, &one, sizeof(one));
    thread_.join();
  }

 private:
  void run() {
    for (;;) {
      pollfd p[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
      int r = ::poll(p, 2, -1);
      if (r < 0 && errno == EINTR) continue;
      // Stop is tested first, so a change that arrives together with it no longer runs the
      // callback.
      if (r < 0 || (p[1].revents & POLLIN)) return;
      if ((p[0].revents & (POLLIN | POLLERR)) && drain(fd_)) fn_(context_);
    }
  }

  int fd_;
  int stop_fd_;
  change_callback fn_;
  void* context_;
  plat::thread::thread thread_;
};

change_registration* register_interface_change(change_callback fn, void* context) {
  if (!fn || g_change_api.load() != 0) {
    set_last_error(10022);  // WSAEINVAL
    return nullptr;
  }
  int fd = open_route_socket();
  if (fd < 0) {
    set_last_error(10055);  // WSAENOBUFS
    return nullptr;
  }
  int stop_fd = ::eventfd(0, EFD_CLOEXEC);
  if (stop_fd < 0) {
    ::close(fd);
    set_last_error(10055);
    return nullptr;
  }
  auto* reg = new change_registration(fd, stop_fd, fn, context);
  if (!reg->start()) {
    delete reg;
    set_last_error(10055);
    return nullptr;
  }
  return reg;
}

void cancel_interface_change(change_registration* registration) {
  if (!registration) return;
  registration->stop();
  delete registration;
}

int addr_change_t::arm() {
  if (int e = g_arm_error.load()) return e;
  if (fd_ >= 0) return kPending;  // stays armed until it fires
  fd_ = open_route_socket();
  return fd_ >= 0 ? kPending : 8;  // ERROR_NOT_ENOUGH_MEMORY
}

bool addr_change_t::wait(uint32_t ms) {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  // 0xFFFFFFFF becomes -1 here, which poll takes as no limit. A time-out or an interrupted wait
  // answers false and leaves the socket armed.
  int r = ::poll(&p, 1, static_cast<int>(ms));
  if (r <= 0) return false;
  if (!drain(fd_)) return false;
  close();  // one-shot: the next change needs a new arm()
  return true;
}

void addr_change_t::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void set_change_api_hook(int change_api) { g_change_api.store(change_api); }
int change_api_hook() { return g_change_api.load(); }
void set_arm_error_hook(int arm_error) { g_arm_error.store(arm_error); }

}  // namespace plat::net
