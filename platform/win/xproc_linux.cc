// Windows of other processes: each published window listens on a Unix stream socket named by
// its handle in the window folder (runtime folder/"tqn-win", private to the user). One server
// thread per process accepts and reads every window's connections; calls it reads are queued
// on the window's thread like sends and posts within the process, and the thread that runs the
// procedure writes the answer. A sender keeps one connection per window and thread, so its
// posts and sends arrive in the order made; while it waits for an answer it runs the calls
// sent to its own thread (a nested send back to it goes on).
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/paths/paths.h"
#include "platform/sync/sync.h"
#include "platform/text/text.h"
#include "platform/thread/thread.h"
#include "platform/win/win.h"
#include "platform/win/win_frame.h"
#include "platform/win/win_internal.h"
#include "platform/win/win_testing.h"

namespace plat::win {
namespace {

thread_local uint32_t t_last_error = 0;
std::atomic<uint32_t> g_send_timeout_ms{30000};

std::mutex g_log_mu;
std::function<void(int, const std::string&)>* g_log_hook = nullptr;

void log_line(int level, const std::string& text) {
  std::lock_guard<std::mutex> lk(g_log_mu);
  if (g_log_hook && *g_log_hook) {
    (*g_log_hook)(level, text);
    return;
  }
  std::fprintf(stderr, "[%d] plat::win: %s\n", level, text.c_str());
}

std::string errno_text(int e) {
  char buf[128];
  return std::string(strerror_r(e, buf, sizeof buf));
}

// ---- the window folder ----

std::string window_folder(std::string* error) {
  const std::string base = plat::paths::runtime_dir();
  if (base.empty()) {
    *error = "no runtime folder";
    return std::string();
  }
  const std::string dir = plat::paths::join(base, "tqn-win");
  if (!plat::paths::socket_dir_fits(dir)) {
    *error = "window folder " + dir + " leaves no room for 64-byte socket names";
    return std::string();
  }
  if (!plat::paths::ensure_private_dir(dir)) {
    const int e = errno;
    if (e == EPERM)
      *error = "window folder " + dir + " belongs to another user";
    else if (e == ELOOP || e == ENOTDIR)
      *error = "window folder " + dir + " is not a real folder (a link or a file)";
    else
      *error = "window folder " + dir + " cannot be made private: " + errno_text(e);
    return std::string();
  }
  return dir;
}

std::string checked_folder() {
  std::string error;
  std::string dir = window_folder(&error);
  if (dir.empty()) log_line(3, error + "; nothing is published there");
  return dir;
}

bool socket_address(const std::string& dir, hwnd w, sockaddr_un* a) {
  const std::string path = dir + "/" + std::to_string(w);
  std::memset(a, 0, sizeof *a);
  a->sun_family = AF_UNIX;
  if (path.size() >= sizeof a->sun_path) return false;
  std::memcpy(a->sun_path, path.data(), path.size());
  return true;
}

bool write_all(int fd, const std::string& data) {
  size_t off = 0;
  while (off < data.size()) {
    const ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n > 0) {
      off += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 5000) <= 0) return false;  // a reader that takes nothing for 5 s is gone
      continue;
    }
    return false;
  }
  return true;
}

uint32_t peer_uid(int fd, pid_t* pid) {
  ucred cred{};
  socklen_t cl = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &cl) != 0) return UINT32_MAX;
  if (pid) *pid = cred.pid;
  return cred.uid;
}

// ---- the server: listeners and the connections of this process's windows ----

struct connection {
  int fd = -1;
  hwnd window = 0;
  std::mutex write_mu;
  bool closed = false;  // under write_mu; the fd is closed by the server thread only
  std::string in;

  void answer(uint64_t id, uint8_t status, intptr_t result) {
    frame::record r;
    r.kind = frame::reply;
    r.id = id;
    r.status = status;
    r.result = static_cast<uint64_t>(result);
    const std::string f = frame::encode(r);
    std::lock_guard<std::mutex> lk(write_mu);
    if (!closed) write_all(fd, f);
  }
};

struct listener {
  int fd = -1;
  hwnd window = 0;
  std::string path;
};

class server_t {
 public:
  server_t() {
    ep_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kWakeTag;
    ::epoll_ctl(ep_, EPOLL_CTL_ADD, wake_, &ev);
  }

  void add_listener(hwnd w, int fd, const std::string& path) {
    std::lock_guard<std::mutex> lk(mu_);
    if (!started_) {
      started_ = true;
      thread_.start([this] { run(); }, "win-ipc");
      std::atexit([] { instance().stop(); });
    }
    listeners_[fd] = listener{fd, w, path};
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kListenTag | uint64_t(uint32_t(fd));
    ::epoll_ctl(ep_, EPOLL_CTL_ADD, fd, &ev);
  }

  void remove_window(hwnd w) {
    std::lock_guard<std::mutex> lk(mu_);
    for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
      if (it->second.window != w) continue;
      ::epoll_ctl(ep_, EPOLL_CTL_DEL, it->first, nullptr);
      ::unlink(it->second.path.c_str());
      ::close(it->first);
      listeners_.erase(it);
      break;
    }
    // Senders connected to the window see the end of their connection.
    for (auto& [fd, c] : conns_) {
      if (c->window != w) continue;
      std::lock_guard<std::mutex> wl(c->write_mu);
      if (!c->closed) ::shutdown(c->fd, SHUT_RDWR);
    }
  }

  void stop() {
    {
      std::lock_guard<std::mutex> lk(mu_);
      if (!started_ || stopping_) return;
      stopping_ = true;
      for (auto& [fd, l] : listeners_) ::unlink(l.path.c_str());
    }
    const uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    thread_.join();
  }

  static server_t& instance() {
    static server_t* s = new server_t;  // lives as long as the process
    return *s;
  }

 private:
  static constexpr uint64_t kWakeTag = 1ull << 62;
  static constexpr uint64_t kListenTag = 1ull << 61;

  void run() {
    epoll_event evs[32];
    for (;;) {
      const int n = ::epoll_wait(ep_, evs, 32, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      for (int i = 0; i < n; ++i) {
        const uint64_t tag = evs[i].data.u64;
        if (tag == kWakeTag) {
          std::lock_guard<std::mutex> lk(mu_);
          if (stopping_) return;
          continue;
        }
        if (tag & kListenTag) {
          accept_on(static_cast<int>(tag & 0xFFFFFFFF));
          continue;
        }
        read_on(static_cast<int>(tag & 0xFFFFFFFF));
      }
    }
  }

  void accept_on(int lfd) {
    hwnd window = 0;
    {
      std::lock_guard<std::mutex> lk(mu_);
      auto it = listeners_.find(lfd);
      if (it == listeners_.end()) return;
      window = it->second.window;
    }
    for (;;) {
      const int fd = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) return;
      pid_t pid = 0;
      const uint32_t uid = peer_uid(fd, &pid);
      if (uid != ::geteuid()) {
        // Another user's process: closed before anything is read or queued.
        log_line(3, "window " + std::to_string(window) + ": refused a connection of uid " + std::to_string(uid) +
                        " (process " + std::to_string(pid) + ")");
        ::close(fd);
        continue;
      }
      auto c = std::make_shared<connection>();
      c->fd = fd;
      c->window = window;
      std::lock_guard<std::mutex> lk(mu_);
      conns_[fd] = c;
      epoll_event ev{};
      ev.events = EPOLLIN | EPOLLRDHUP;
      ev.data.u64 = uint64_t(uint32_t(fd));
      ::epoll_ctl(ep_, EPOLL_CTL_ADD, fd, &ev);
    }
  }

  void close_conn(const std::shared_ptr<connection>& c) {
    std::lock_guard<std::mutex> lk(mu_);
    ::epoll_ctl(ep_, EPOLL_CTL_DEL, c->fd, nullptr);
    conns_.erase(c->fd);
    std::lock_guard<std::mutex> wl(c->write_mu);
    c->closed = true;
    ::close(c->fd);
  }

  void read_on(int fd) {
    std::shared_ptr<connection> c;
    {
      std::lock_guard<std::mutex> lk(mu_);
      auto it = conns_.find(fd);
      if (it == conns_.end()) return;
      c = it->second;
    }
    bool end = false;
    for (;;) {
      char buf[65536];
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n > 0) {
        c->in.append(buf, size_t(n));
        if (!consume(c)) return;  // closed for a bad frame
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      end = true;
      break;
    }
    if (end) {
      if (!c->in.empty())
        log_line(3, "window " + std::to_string(c->window) + ": connection ended inside a frame");
      close_conn(c);
    }
  }

  // Handles every complete frame of the connection; false when it was closed.
  bool consume(const std::shared_ptr<connection>& c) {
    size_t off = 0;
    for (;;) {
      frame::record r;
      size_t used = 0;
      const char* why = nullptr;
      const auto res = frame::parse(reinterpret_cast<const uint8_t*>(c->in.data()) + off, c->in.size() - off, &r,
                                    &used, &why);
      if (res == frame::parse_result::need_more) break;
      if (res == frame::parse_result::bad || !handle(c, std::move(r), &why)) {
        log_line(3, "window " + std::to_string(c->window) + ": " + (why ? why : "bad frame") + "; connection closed");
        close_conn(c);
        return false;
      }
      off += used;
    }
    c->in.erase(0, off);
    return true;
  }

  bool handle(const std::shared_ptr<connection>& c, frame::record r, const char** why) {
    const hwnd w = c->window;
    switch (r.kind) {
      case frame::query: {
        detail::local_info li;
        if (!detail::local_window_info(w, &li)) {
          c->answer(r.id, frame::gone, 0);
          return true;
        }
        frame::record a;
        a.kind = frame::info;
        a.id = r.id;
        a.pid = plat::thread::current_process_id();
        a.thread = li.thread;
        a.class_utf16le = plat::text::wide_to_utf16le(li.class_name);
        a.title_utf16le = plat::text::wide_to_utf16le(li.title);
        a.flags = li.style;
        const std::string f = frame::encode(a);
        std::lock_guard<std::mutex> lk(c->write_mu);
        if (!c->closed) write_all(c->fd, f);
        return true;
      }
      case frame::post:
        if (r.message == WM_COPYDATA) {
          *why = "WM_COPYDATA posted";
          return false;
        }
        detail::queue_remote_post(w, r.message, static_cast<uintptr_t>(r.wparam), static_cast<intptr_t>(r.lparam));
        return true;
      case frame::send:
      case frame::copydata: {
        if (r.kind == frame::send && r.message == WM_COPYDATA) {
          *why = "WM_COPYDATA without its bytes";
          return false;
        }
        const uint64_t id = r.id;
        const bool abort_if_hung = (r.flags & SMTO_ABORTIFHUNG) != 0;
        auto rec = std::make_shared<frame::record>(std::move(r));
        auto run = [c, w, id, rec]() -> intptr_t {
          intptr_t result = 0;
          if (rec->kind == frame::copydata) {
            // The copy ends in one zero byte that cbData does not count, so a reader that takes
            // the bytes as a zero-terminated text stops inside the copy.
            const uint32_t size = static_cast<uint32_t>(rec->bytes.size());
            rec->bytes.push_back('\0');
            copy_data_struct cds{static_cast<uintptr_t>(rec->data_word), size, size ? rec->bytes.data() : nullptr};
            result = detail::call_window(w, WM_COPYDATA, static_cast<uintptr_t>(rec->wparam),
                                         reinterpret_cast<intptr_t>(&cds));
          } else {
            result = detail::call_window(w, rec->message, static_cast<uintptr_t>(rec->wparam),
                                         static_cast<intptr_t>(rec->lparam));
          }
          c->answer(id, frame::ok, result);
          return result;
        };
        switch (detail::queue_remote_send(w, abort_if_hung, std::move(run))) {
          case detail::queue_result::ok:
            break;
          case detail::queue_result::hung:
            c->answer(id, frame::hung, 0);
            break;
          case detail::queue_result::dead:
            c->answer(id, frame::gone, 0);
            break;
        }
        return true;
      }
      default:
        *why = "frame of a kind a window does not take";
        return false;
    }
  }

  std::mutex mu_;
  int ep_ = -1;
  int wake_ = -1;
  bool started_ = false;
  bool stopping_ = false;
  plat::thread::thread thread_;
  std::unordered_map<int, listener> listeners_;
  std::unordered_map<int, std::shared_ptr<connection>> conns_;
};

// ---- the sender side ----

struct client_conn {
  int fd = -1;
  bool busy = false;
  std::string in;
};

struct client_cache {
  std::unordered_map<hwnd, client_conn> conns;
  ~client_cache() {
    for (auto& [w, c] : conns)
      if (c.fd >= 0) ::close(c.fd);
  }
};

thread_local client_cache t_clients;
std::atomic<uint64_t> g_next_call_id{1};

// A connection to another process's window, its listener checked to be of this user; -1 with
// the last error set otherwise. A socket whose owner died is removed.
int connect_window(hwnd w) {
  std::string error;
  const std::string dir = window_folder(&error);
  if (dir.empty()) {
    log_line(3, error + "; no window is reached through it");
    t_last_error = ERROR_ACCESS_DENIED;
    return -1;
  }
  sockaddr_un a;
  if (w < detail::kPublishedBase || w > 0xFFFFFFFFu || !socket_address(dir, w, &a)) {
    t_last_error = ERROR_INVALID_WINDOW_HANDLE;
    return -1;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    t_last_error = ERROR_INVALID_WINDOW_HANDLE;
    return -1;
  }
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    const int e = errno;
    ::close(fd);
    if (e == ECONNREFUSED) ::unlink(a.sun_path);  // its process died: never a window again
    t_last_error = ERROR_INVALID_WINDOW_HANDLE;
    return -1;
  }
  pid_t pid = 0;
  const uint32_t uid = peer_uid(fd, &pid);
  if (uid != ::geteuid()) {
    log_line(3, "window " + std::to_string(w) + " belongs to uid " + std::to_string(uid) + "; nothing sent");
    ::close(fd);
    t_last_error = ERROR_ACCESS_DENIED;
    return -1;
  }
  return fd;
}

// A connection for one call: the thread's cached one, or a fresh one while the cached one
// waits for an answer further up the stack.
class call_conn {
 public:
  explicit call_conn(hwnd w) : w_(w) {
    auto it = t_clients.conns.find(w);
    if (it != t_clients.conns.end() && !it->second.busy) {
      // A cached connection whose window went away reads as ended: make a new one.
      pollfd p{it->second.fd, POLLIN, 0};
      if (::poll(&p, 1, 0) == 0) {
        c_ = &it->second;
      } else {
        ::close(it->second.fd);
        t_clients.conns.erase(it);
      }
    }
    if (!c_) {
      const int fd = connect_window(w);
      if (fd < 0) return;
      if (t_clients.conns.count(w) == 0) {
        c_ = &t_clients.conns[w];
        c_->fd = fd;
      } else {
        own_.fd = fd;
        c_ = &own_;
      }
    }
    c_->busy = true;
  }
  ~call_conn() {
    if (!c_) return;
    c_->busy = false;
    if (c_ == &own_) {
      ::close(own_.fd);
    } else if (broken_) {
      ::close(c_->fd);
      t_clients.conns.erase(w_);
    }
  }
  bool ok() const { return c_ != nullptr; }
  client_conn& get() { return *c_; }
  // The connection is out of step (a time-out) or ended: it is not used again.
  void drop() { broken_ = true; }

 private:
  hwnd w_;
  client_conn* c_ = nullptr;
  client_conn own_;
  bool broken_ = false;
};

// Waits for the answer to call `id`, running calls sent to this thread meanwhile.
bool await_answer(call_conn& cc, uint64_t id, uint32_t timeout_ms, frame::record* out) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  const int qfd = detail::own_queue_fd();
  client_conn& c = cc.get();
  detail::own_queue_waiting(1);
  struct done_waiting {
    ~done_waiting() { detail::own_queue_waiting(-1); }
  } guard;
  for (;;) {
    size_t used = 0;
    frame::record r;
    const auto res = frame::parse(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size(), &r, &used, nullptr);
    if (res == frame::parse_result::bad) {
      cc.drop();
      t_last_error = ERROR_INVALID_WINDOW_HANDLE;
      return false;
    }
    if (res == frame::parse_result::complete) {
      c.in.erase(0, used);
      if (r.id == id) {
        *out = std::move(r);
        return true;
      }
      continue;  // an answer nobody waits for any more
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      cc.drop();
      t_last_error = ERROR_TIMEOUT;
      return false;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    pollfd p[2] = {{c.fd, POLLIN, 0}, {qfd, POLLIN, 0}};
    const int n = ::poll(p, qfd >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left, 60000)));
    if (n < 0 && errno != EINTR) {
      cc.drop();
      t_last_error = ERROR_INVALID_WINDOW_HANDLE;
      return false;
    }
    if (n > 0 && (p[1].revents & POLLIN)) detail::run_own_sent();
    if (n > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      char buf[4096];
      const ssize_t got = ::recv(c.fd, buf, sizeof buf, 0);
      if (got > 0) {
        c.in.append(buf, size_t(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        cc.drop();  // the window's process ended or closed the connection
        t_last_error = ERROR_INVALID_WINDOW_HANDLE;
        return false;
      }
    }
  }
}

bool call(hwnd w, const frame::record& req, uint32_t timeout_ms, frame::record* answer) {
  call_conn cc(w);
  if (!cc.ok()) return false;
  if (!write_all(cc.get().fd, frame::encode(req))) {
    cc.drop();
    t_last_error = ERROR_INVALID_WINDOW_HANDLE;
    return false;
  }
  if (!answer) return true;
  return await_answer(cc, req.id, timeout_ms, answer);
}

}  // namespace

namespace detail {

void set_last_error(uint32_t e) { t_last_error = e; }
uint32_t default_send_timeout_ms() { return g_send_timeout_ms.load(); }

hwnd xproc_publish() {
  const std::string dir = checked_folder();
  if (dir.empty()) return 0;
  for (int attempt = 0; attempt < 64; ++attempt) {
    uint32_t v = 0;
    if (::getrandom(&v, sizeof v, 0) != sizeof v) return 0;
    const hwnd w = kPublishedBase | (v & 0x7FFFFFFF);
    if (w == 0xFFFFFFFFu) continue;
    sockaddr_un a;
    if (!socket_address(dir, w, &a)) return 0;
    // The socket listens under a private name first and only then takes the window's name: a
    // finder that met the name while it was bound but not yet listening would be refused and
    // remove it as a dead process's, and the window would never be found.
    sockaddr_un tmp;
    std::memset(&tmp, 0, sizeof tmp);
    tmp.sun_family = AF_UNIX;
    const std::string tmp_path = dir + "/.new-" + std::to_string(::getpid()) + "-" + std::to_string(w);
    if (tmp_path.size() >= sizeof tmp.sun_path) return 0;
    std::memcpy(tmp.sun_path, tmp_path.data(), tmp_path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return 0;
    ::unlink(tmp.sun_path);  // one left by a process of the same id that died here
    if (::bind(fd, reinterpret_cast<sockaddr*>(&tmp), sizeof tmp) != 0) {
      const int e = errno;
      ::close(fd);
      log_line(3, std::string("window socket cannot be bound: ") + errno_text(e));
      return 0;
    }
    ::chmod(tmp.sun_path, 0600);
    if (::listen(fd, 64) != 0) {
      ::unlink(tmp.sun_path);
      ::close(fd);
      return 0;
    }
    // link() makes the name ours or fails: a name in use (or left by a dead process) is
    // skipped; finders remove the stale ones.
    const int linked = ::link(tmp.sun_path, a.sun_path);
    const int e = errno;
    ::unlink(tmp.sun_path);
    if (linked != 0) {
      ::close(fd);
      if (e == EEXIST) continue;
      log_line(3, std::string("window socket cannot be named: ") + errno_text(e));
      return 0;
    }
    server_t::instance().add_listener(w, fd, a.sun_path);
    return w;
  }
  return 0;
}

void xproc_unpublish(hwnd w) { server_t::instance().remove_window(w); }

bool remote_is_window(hwnd w) {
  const int fd = connect_window(w);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

namespace {

// The info answer of another process's window.
bool query_remote(hwnd w, frame::record* a) {
  frame::record req;
  req.kind = frame::query;
  req.id = g_next_call_id++;
  if (!call(w, req, g_send_timeout_ms.load(), a)) return false;
  if (a->kind != frame::info) {
    t_last_error = ERROR_INVALID_WINDOW_HANDLE;
    return false;
  }
  return true;
}

}  // namespace

bool remote_info(hwnd w, uint32_t* pid, uint32_t* thread, std::wstring* class_name, std::wstring* title) {
  frame::record a;
  if (!query_remote(w, &a)) return false;
  if (pid) *pid = a.pid;
  if (thread) *thread = a.thread;
  if (class_name) *class_name = plat::text::utf16le_to_wide(a.class_utf16le);
  if (title) *title = plat::text::utf16le_to_wide(a.title_utf16le);
  return true;
}

bool remote_style(hwnd w, uint32_t* style) {
  frame::record a;
  if (!query_remote(w, &a)) return false;
  *style = a.flags;
  return true;
}

bool remote_post(hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  frame::record req;
  req.kind = frame::post;
  req.id = g_next_call_id++;
  req.message = message;
  req.wparam = wparam;
  req.lparam = static_cast<uint64_t>(lparam);
  return call(w, req, 0, nullptr);
}

bool remote_send(hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam, uint32_t flags, uint32_t timeout_ms,
                 intptr_t* result) {
  *result = 0;
  frame::record req, a;
  req.id = g_next_call_id++;
  req.flags = flags;
  req.message = message;
  req.wparam = wparam;
  if (message == WM_COPYDATA) {
    const auto* cds = reinterpret_cast<const copy_data_struct*>(lparam);
    if (!cds || cds->size > kMaxCopyData || (cds->size && !cds->bytes)) {
      t_last_error = ERROR_INVALID_PARAMETER;  // nothing is sent
      return false;
    }
    req.kind = frame::copydata;
    req.data_word = cds->data;
    req.bytes.assign(static_cast<const char*>(cds->bytes), cds->size);
  } else {
    req.kind = frame::send;
    req.lparam = static_cast<uint64_t>(lparam);
  }
  if (!call(w, req, timeout_ms, &a)) return false;
  if (a.kind != frame::reply || a.status == frame::gone) {
    t_last_error = ERROR_INVALID_WINDOW_HANDLE;
    return false;
  }
  if (a.status == frame::hung) {
    t_last_error = ERROR_TIMEOUT;
    return false;
  }
  *result = static_cast<intptr_t>(a.result);
  return true;
}

}  // namespace detail

uint32_t last_error() { return t_last_error; }

void set_cross_process_send_timeout(uint32_t ms) { g_send_timeout_ms = ms; }

bool send_message_timeout(hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam, uint32_t flags,
                          uint32_t timeout_ms, intptr_t* result) {
  intptr_t r = 0;
  bool ok = false;
  if (detail::is_local(w)) {
    r = send_message(w, message, wparam, lparam);
    ok = true;
  } else if (w >= detail::kPublishedBase) {
    ok = detail::remote_send(w, message, wparam, lparam, flags, timeout_ms, &r);
  } else {
    t_last_error = ERROR_INVALID_WINDOW_HANDLE;
  }
  if (result) *result = ok ? r : 0;
  return ok;
}

namespace {

// Every window handle in the window folder, stale sockets included.
std::vector<hwnd> folder_handles() {
  std::vector<hwnd> out;
  std::string error;
  const std::string dir = window_folder(&error);
  if (dir.empty()) return out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(e->d_name, &end, 10);
    if (errno || !end || *end || e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    if (v < detail::kPublishedBase || v > 0xFFFFFFFFull) continue;
    out.push_back(static_cast<hwnd>(v));
  }
  ::closedir(d);
  return out;
}

// Every top-level window of the user: this process's own first, then those of others.
std::vector<hwnd> all_top_level() {
  std::vector<hwnd> out = detail::local_top_level();
  for (hwnd w : folder_handles())
    if (std::find(out.begin(), out.end(), w) == out.end()) out.push_back(w);
  return out;
}

bool info_of(hwnd w, std::wstring* cls, std::wstring* title) {
  detail::local_info li;
  if (detail::local_window_info(w, &li)) {
    *cls = li.class_name;
    *title = li.title;
    return true;
  }
  return detail::remote_info(w, nullptr, nullptr, cls, title);
}

}  // namespace

hwnd find_window(const wchar_t* class_name, const wchar_t* title) {
  for (hwnd w : all_top_level()) {
    std::wstring cls, t;
    if (!info_of(w, &cls, &t)) continue;  // gone (its socket is removed when stale)
    if (class_name && !plat::text::equal_nocase(std::wstring_view(class_name), cls)) continue;
    if (title && t != title) continue;
    return w;
  }
  return 0;
}

bool enum_windows(enum_windows_proc proc, intptr_t lparam) {
  if (!proc) return false;
  for (hwnd w : all_top_level()) {
    if (!detail::is_local(w) && !detail::remote_is_window(w)) continue;
    if (!proc(w, lparam)) break;
  }
  return true;
}

int get_class_name(hwnd w, wchar_t* buffer, int max_count) {
  if (!buffer || max_count <= 0) return 0;
  std::wstring cls, title;
  if (!info_of(w, &cls, &title)) {
    buffer[0] = 0;
    t_last_error = ERROR_INVALID_WINDOW_HANDLE;
    return 0;
  }
  const size_t n = std::min(cls.size(), size_t(max_count - 1));
  std::memcpy(buffer, cls.data(), n * sizeof(wchar_t));
  buffer[n] = 0;
  return static_cast<int>(n);
}

bool change_window_message_filter(uint32_t, uint32_t flag) {
  return flag == MSGFLT_ADD || flag == MSGFLT_REMOVE;
}

// ---- registered messages: one table per user, in the window folder, under flock ----

uint32_t register_window_message(const std::wstring& name) {
  if (name.empty()) {
    t_last_error = ERROR_INVALID_PARAMETER;
    return 0;
  }
  static std::mutex mu;
  static std::unordered_map<std::string, uint32_t>* known = new std::unordered_map<std::string, uint32_t>;
  // Names are kept as hex of their case-folded UTF-8: any name fits on one line.
  std::string key;
  static const char* hex = "0123456789abcdef";
  for (unsigned char ch : plat::text::wide_to_utf8(plat::text::fold_case(name))) {
    key.push_back(hex[ch >> 4]);
    key.push_back(hex[ch & 15]);
  }
  std::lock_guard<std::mutex> lk(mu);
  if (auto it = known->find(key); it != known->end()) return it->second;
  const std::string dir = checked_folder();
  if (dir.empty()) return 0;
  const int fd = ::open((dir + "/messages").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return 0;
  uint32_t id = 0;
  if (::flock(fd, LOCK_EX) == 0) {
    std::string all;
    char buf[65536];
    ssize_t n;
    while ((n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(all.size()))) > 0) all.append(buf, size_t(n));
    uint32_t index = 0;
    size_t pos = 0;
    while (pos < all.size()) {
      size_t nl = all.find('\n', pos);
      if (nl == std::string::npos) break;  // a line cut short by a crash is not an entry
      if (all.compare(pos, nl - pos, key) == 0) {
        id = 0xC000 + index;
        break;
      }
      ++index;
      pos = nl + 1;
    }
    if (!id && index < 0x4000) {
      const std::string line = key + "\n";
      if (::pwrite(fd, line.data(), line.size(), static_cast<off_t>(pos)) == static_cast<ssize_t>(line.size())) {
        ::ftruncate(fd, static_cast<off_t>(pos + line.size()));
        id = 0xC000 + index;
      }
    }
    ::flock(fd, LOCK_UN);
  }
  ::close(fd);
  if (id) (*known)[key] = id;
  return id;
}

uint32_t msg_wait_for_multiple_objects(uint32_t count, plat::sync::waitable* const* objects, uint32_t timeout_ms,
                                       uint32_t wake_mask) {
  const bool with_queue = (wake_mask & QS_ALLINPUT) != 0;
  if (with_queue && queue_has_input()) return plat::sync::wait_object_0 + count;
  std::vector<plat::sync::waitable*> objs(objects, objects + count);
  plat::sync::fd_waitable queue(queue_descriptor(), plat::sync::waitable::readable);
  // Window timers become input when they fall due: on the fake clock its moves wake the wait,
  // on the real clock the wait ends at the next due time.
  const bool timers = with_queue && (wake_mask & QS_TIMER) != 0;
  plat::sync::event clock_moved(false, false);
  std::optional<plat::clock::change_watch> watch;
  if (with_queue) objs.push_back(&queue);
  if (timers && plat::clock::is_fake()) {
    watch.emplace([&clock_moved] { clock_moved.set(); });
    objs.push_back(&clock_moved);
  }
  detail::own_queue_waiting(1);
  struct done_waiting {
    ~done_waiting() { detail::own_queue_waiting(-1); }
  } guard;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    uint32_t ms = timeout_ms;
    if (timeout_ms != plat::sync::kInfinite) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      ms = spent.count() >= timeout_ms ? 0 : timeout_ms - static_cast<uint32_t>(spent.count());
    }
    bool capped = false;
    if (timers && !plat::clock::is_fake()) {
      const uint64_t next = queue_next_timer_us(), now = plat::clock::monotonic_us();
      if (next != UINT64_MAX) {
        const uint64_t until = next > now ? (next - now + 999) / 1000 : 0;
        if (until < ms) {
          ms = static_cast<uint32_t>(until);
          capped = true;
        }
      }
    }
    const uint32_t r = plat::sync::wait_any(objs.data(), objs.size(), ms);
    if (r < plat::sync::wait_object_0 + count) return r;
    if (r == plat::sync::wait_failed) return r;
    // The queue, a clock move or a timer's due time: input only when the queue holds some now
    // (a readiness left from input another call took is none).
    if (with_queue && queue_has_input()) return plat::sync::wait_object_0 + count;
    if (r == plat::sync::wait_timeout && !capped) return r;
  }
}

// ---- test hooks ----

void set_log_hook_for_testing(std::function<void(int, const std::string&)> hook) {
  std::lock_guard<std::mutex> lk(g_log_mu);
  if (!g_log_hook) g_log_hook = new std::function<void(int, const std::string&)>;
  *g_log_hook = std::move(hook);
}

std::string window_folder_for_testing(std::string* error) {
  std::string e;
  std::string dir = window_folder(&e);
  if (error) *error = e;
  return dir;
}

}  // namespace plat::win
