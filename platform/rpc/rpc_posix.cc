// plat::rpc on Unix stream sockets. One accept thread per endpoint, one thread per connection;
// each connection serves its calls in order. The process-wide run time keeps the endpoints,
// the registered interfaces and every connection's context handles under one mutex.
#include "platform/rpc/rpc.h"

#include <openssl/rand.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>
#include <fcntl.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include "platform/paths/paths.h"
#include "platform/rpc/rpc_testing.h"
#include "platform/rpc/unix_socket.h"
#include "platform/thread/thread.h"

namespace plat::rpc {
namespace {

using detail::read_all;
using detail::write_all;

bool name_ok(const std::string& name) { return detail::name_ok(name, kMaxEndpointName); }

constexpr uint8_t kVersion = 1;
constexpr uint8_t kKindRequest = 1;
constexpr uint8_t kKindResponse = 2;
// The client's limit on a reply, 268435456 bytes, tested before the body buffer is allocated. The
// limit on requests is set per endpoint instead.
constexpr size_t kMaxReply = 256u << 20;
constexpr size_t kMaxConnections = 256;
// version, kind, reserved(2), call id
constexpr size_t kHeader = 8;

using ctx_key = std::array<uint8_t, 16>;

// --- folders and names ---

std::mutex g_folder_mu;
std::string g_test_folder;
bool g_test_permissive = false;

struct endpoint_location {
  std::string path;
  bool permissive = false;
};

// Turns an endpoint name into a socket path for server and client alike, so both reach the same
// file as long as they see the same folder. The name is checked first because it becomes the last
// part of the path; the length is checked last because it depends on the folder.
status_t locate(const std::string& name, endpoint_location* out) {
  if (!name_ok(name)) return status_invalid_endpoint_format;
  std::string folder;
  {
    std::lock_guard<std::mutex> l(g_folder_mu);
    folder = g_test_folder;
    out->permissive = g_test_permissive;
  }
  // Without a test folder the per-user one is used and the permissive flag is dropped, as it
  // counts only together with a test folder.
  if (folder.empty()) {
    folder = runtime_folder();
    out->permissive = false;
    if (folder.empty()) return status_cant_create_endpoint;
  }
  out->path = folder + "/" + name;
  if (out->path.size() > detail::max_socket_path()) return status_invalid_endpoint_format;
  return status_ok;
}

// --- byte helpers ---

void put32(block* b, uint32_t v) {
  // Least significant byte first, whatever the host's byte order: 0x01020304 is appended as 04 03
  // 02 01.
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Expects an empty buffer. Leaves four bytes for the length and appends the eight that kHeader
// counts. seal must come after the last append, because it takes the length from the final size.
void frame_header(block* b, uint8_t kind, uint32_t call_id) {
  b->resize(4);  // length, filled in by seal
  b->push_back(kVersion);
  b->push_back(kind);
  b->push_back(0);
  b->push_back(0);
  put32(b, call_id);
}

// The stored length leaves out its own four bytes. A request with one 5-byte block has 8 header,
// 16 uuid, 4 version, 4 procedure, 16 handle, 4 count and 4 + 5 block bytes: 61 is stored and 65
// bytes are sent.
void seal(block* b) {
  const uint32_t len = static_cast<uint32_t>(b->size() - 4);
  for (int i = 0; i < 4; ++i) (*b)[i] = static_cast<uint8_t>(len >> (8 * i));
}

void put_blocks(block* b, const std::vector<block>& blocks) {
  put32(b, static_cast<uint32_t>(blocks.size()));
  for (const auto& x : blocks) {
    put32(b, static_cast<uint32_t>(x.size()));
    b->insert(b->end(), x.begin(), x.end());
  }
}

// Reads what put_blocks wrote. The count and the lengths come from the peer, so they are compared
// with the bytes left before memory is sized by them: with 8 bytes left, a count of 3 is refused
// because 8 / 4 is 2. On false, out may already hold some blocks.
bool get_blocks(reader* r, std::vector<block>* out) {
  const uint32_t n = r->u32();
  // Every block needs at least its 4-byte length: bounds the count by the frame.
  if (!r->ok() || n > r->remaining() / 4) return false;
  out->resize(n);
  for (auto& x : *out) {
    const uint32_t len = r->u32();
    if (!r->ok() || len > r->remaining()) return false;
    x.resize(len);
    r->bytes(x.data(), len);
  }
  return r->ok();
}

block response_frame(uint32_t call_id, status_t status, bool ctx_changed, const ctx_key& ctx,
                     const std::vector<block>& results) {
  block b;
  frame_header(&b, kKindResponse, call_id);
  put32(&b, static_cast<uint32_t>(status));
  b.push_back(ctx_changed ? 1 : 0);
  b.insert(b.end(), ctx.begin(), ctx.end());
  // A failed call carries a count of zero, even if the routine had pushed results before it
  // failed.
  put_blocks(&b, status == status_ok ? results : std::vector<block>{});
  seal(&b);
  return b;
}

// Sends a status with no results and no handle change. Call id 0 marks a refusal of the connection
// as a whole; the client numbers its calls from 1 and so can tell the two apart.
void send_fault(int fd, uint32_t call_id, status_t status) {
  block b = response_frame(call_id, status, false, ctx_key{}, {});
  write_all(fd, b.data(), b.size());
}

// --- the server run time ---

struct iface_entry {
  interface_spec spec;
  // Calls now inside dispatch, guarded by the run time's mutex. unregister_interface waits for
  // this to fall.
  int inflight = 0;
  // Set before unregister_interface starts to wait. find_iface skips such an entry, so new calls
  // are refused and the same id can be registered again while the old entry drains.
  bool removed = false;
};

struct ctx_entry {
  void* value = nullptr;
  // Shared, so the rundown function stays reachable after the interface leaves the list. It is
  // also compared on lookup, which refuses a handle made by another interface.
  std::shared_ptr<iface_entry> iface;
};

struct endpoint;

struct connection {
  int fd = -1;
  int32_t pid = 0;
  uint32_t uid = 0;
  // Not owned. close_endpoint joins the connection threads before the endpoint is destroyed, so
  // the pointer is valid for as long as the thread runs.
  endpoint* ep = nullptr;
  std::map<ctx_key, ctx_entry> contexts;  // guarded by the run time's mutex
  plat::thread::thread thread;  // counted, so OpenSSL's state outlives it at exit
  bool finished = false;  // guarded by the run time's mutex
};

struct endpoint {
  std::string name;
  std::string path;
  int listen_fd = -1;
  int lock_fd = -1;
  // Written once by close_endpoint. The accept loop polls it without reading it and the connection
  // threads hand it to read_all, so a single write has to stop them all.
  int wake_fd = -1;
  // Signalled by each connection thread as it ends, so the accept thread joins it at once:
  // finished threads neither pile up nor outlive the process unjoined.
  int reap_fd = -1;
  size_t max_request = kDefaultMaxRequest;
  plat::thread::thread thread;  // counted, so OpenSSL's state outlives it at exit
  std::list<std::shared_ptr<connection>> conns;  // guarded by the run time's mutex
};

struct runtime {
  std::mutex mu;
  // Notified whenever a call leaves dispatch; unregister_interface sleeps on it.
  std::condition_variable cv;
  std::map<std::string, std::unique_ptr<endpoint>> endpoints;
  std::vector<std::shared_ptr<iface_entry>> ifaces;
};

runtime& rt() {
  // Never destroyed: connection threads may still touch it while the process exits.
  static runtime* r = new runtime;
  return *r;
}

// The interface whose routine this thread is running (to let a routine unregister its own
// interface without waiting for itself).
thread_local iface_entry* t_current_iface = nullptr;

class call_impl final : public call {
 public:
  call_impl(uint32_t proc, std::vector<block> args, void* ctx, int32_t pid, uint32_t uid)
      : proc_(proc), args_(std::move(args)), ctx_(ctx), pid_(pid), uid_(uid) {}
  uint32_t procedure() const override { return proc_; }
  const std::vector<block>& args() const override { return args_; }
  std::vector<block>& results() override { return results_; }
  void* context() const override { return ctx_; }
  void set_context(void* value) override {
    new_ctx_ = value;
    ctx_changed_ = true;
  }
  int32_t client_pid() const override { return pid_; }
  uint32_t client_uid() const override { return uid_; }

  // Kept apart from new_ctx_ because null has a meaning of its own: set_context(nullptr) closes
  // the handle, while a routine that does not call set_context leaves it as it was.
  bool ctx_changed_ = false;
  void* new_ctx_ = nullptr;

 private:
  uint32_t proc_;
  std::vector<block> args_;
  std::vector<block> results_;
  void* ctx_;
  int32_t pid_;
  uint32_t uid_;
};

// The caller holds r.mu. The returned pointer keeps the entry alive after the mutex is released,
// even if the entry is removed from the list meanwhile.
std::shared_ptr<iface_entry> find_iface(runtime& r, const interface_id& id) {
  for (auto& e : r.ifaces) {
    if (!e->removed && e->spec.id == id) return e;
  }
  return nullptr;
}

// Serves one request frame; returns the response frame.
block serve_request(connection& c, uint32_t call_id, reader& rd) {
  // The fields are read without a check after each one: a reader that runs short yields zeros and
  // stays failed, so the test after get_blocks covers them too.
  interface_id id;
  rd.bytes(id.uuid, 16);
  id.major = rd.u16();
  id.minor = rd.u16();
  const uint32_t proc = rd.u32();
  ctx_key key{};
  rd.bytes(key.data(), key.size());
  std::vector<block> args;
  // A malformed body is answered and the connection goes on, because the whole frame has been read
  // and the next one starts at a known place.
  if (!get_blocks(&rd, &args) || !rd.done()) {
    return response_frame(call_id, status_protocol_error, false, key, {});
  }
  runtime& r = rt();
  std::shared_ptr<iface_entry> iface;
  void* ctx_value = nullptr;
  const bool key_null = key == ctx_key{};
  {
    std::lock_guard<std::mutex> l(r.mu);
    iface = find_iface(r, id);
    if (!iface) return response_frame(call_id, status_unknown_if, false, key, {});
    const auto& takes = iface->spec.procedure_takes_context;
    if (proc >= takes.size() || !iface->spec.dispatch) {
      return response_frame(call_id, status_procnum_out_of_range, false, key, {});
    }
    // The key is turned into a pointer here, so the routine gets a value that was stored on this
    // connection for this interface. An all-zero key stands for no handle and has its own status.
    if (takes[proc]) {
      if (key_null) return response_frame(call_id, status_null_context, false, key, {});
      auto it = c.contexts.find(key);
      if (it == c.contexts.end() || it->second.iface != iface) {
        return response_frame(call_id, status_invalid_handle, false, key, {});
      }
      ctx_value = it->second.value;
    }
    // Counted under the same lock as the lookup. unregister_interface therefore either sees this
    // call and waits for it, or has marked the entry first and the lookup above finds nothing.
    ++iface->inflight;
  }
  const bool takes_ctx = iface->spec.procedure_takes_context[proc];
  call_impl call_obj(proc, std::move(args), ctx_value, c.pid, c.uid);
  iface_entry* outer = t_current_iface;
  t_current_iface = iface.get();
  // Runs without the mutex, so a slow routine does not hold up other connections and a routine can
  // itself register or unregister an interface.
  const status_t st = iface->spec.dispatch(call_obj);
  t_current_iface = outer;

  bool changed = false;
  ctx_key out_key = key;
  {
    std::lock_guard<std::mutex> l(r.mu);
    if (st == status_ok && call_obj.ctx_changed_) {
      changed = true;
      // Looked up again instead of keeping the earlier iterator: the routine may have unregistered
      // its own interface, which erases that interface's handles from this map.
      auto it = takes_ctx ? c.contexts.find(key) : c.contexts.end();
      // Three outcomes: null closes the handle and sends zeros back, a handle still in the map
      // keeps its key and gets the new pointer, and in the remaining case a new key is made.
      if (call_obj.new_ctx_ == nullptr) {
        if (it != c.contexts.end()) c.contexts.erase(it);
        out_key = ctx_key{};
      } else if (it != c.contexts.end()) {
        it->second.value = call_obj.new_ctx_;
      } else {
        // Repeats until the key is neither all zeros, which would read as no handle, nor already
        // in use on this connection.
        do {
          if (RAND_bytes(out_key.data(), static_cast<int>(out_key.size())) != 1) {
            // No randomness: fall back to a counter, still unique on this connection.
            static uint64_t counter = 0;
            ++counter;
            out_key = ctx_key{};
            std::memcpy(out_key.data(), &counter, sizeof(counter));
          }
        } while (out_key == ctx_key{} || c.contexts.count(out_key) != 0);
        c.contexts[out_key] = ctx_entry{call_obj.new_ctx_, iface};
      }
    }
    // Lowered under the mutex, so a waiting unregister_interface cannot miss the change between
    // testing the count and going to sleep.
    --iface->inflight;
  }
  r.cv.notify_all();
  return response_frame(call_id, st, changed, out_key, call_obj.results());
}

// Runs down every handle still open on the connection.
void rundown_connection(connection& c) {
  runtime& r = rt();
  // Entries are copied and the map is cleared under the mutex, then the callbacks run without it,
  // so a rundown can call back into the run time. The copies keep their interfaces alive
  // meanwhile.
  std::vector<ctx_entry> open;
  {
    std::lock_guard<std::mutex> l(r.mu);
    for (auto& kv : c.contexts) {
      if (!kv.second.iface->removed) open.push_back(kv.second);
    }
    c.contexts.clear();
  }
  for (auto& e : open) {
    if (e.iface->spec.rundown) e.iface->spec.rundown(e.value);
  }
}

// Body of a connection thread: reads a frame, answers it, then reads the next. Leaving the loop by
// whatever path runs down the handles before finished is set. The descriptor is only shut down
// here; whoever joins the thread closes it.
void connection_loop(std::shared_ptr<connection> c) {
  const size_t max_request = c->ep->max_request;
  const int wake = c->ep->wake_fd;
  for (;;) {
    uint8_t len_bytes[4];
    if (read_all(c->fd, len_bytes, 4, wake) != 1) break;
    // The top byte is widened before the shift, since as a promoted int a value of 0x80 or more
    // would be shifted into the sign bit.
    const uint32_t len = static_cast<uint32_t>(len_bytes[0]) | (len_bytes[1] << 8) |
                         (len_bytes[2] << 16) | (static_cast<uint32_t>(len_bytes[3]) << 24);
    if (len > max_request) {
      // Not read: the stream cannot be resynchronised, so the connection ends here.
      send_fault(c->fd, 0, status_request_too_large);
      break;
    }
    if (len < kHeader) {
      send_fault(c->fd, 0, status_protocol_error);
      break;
    }
    block body(len);
    if (read_all(c->fd, body.data(), len, wake) != 1) break;
    reader rd(body);
    const uint8_t version = rd.u8();
    const uint8_t kind = rd.u8();
    rd.u16();
    const uint32_t call_id = rd.u32();
    if (version != kVersion || kind != kKindRequest) {
      send_fault(c->fd, call_id, status_protocol_error);
      break;
    }
    block resp = serve_request(*c, call_id, rd);
    if (!write_all(c->fd, resp.data(), resp.size())) break;
  }
  rundown_connection(*c);
  ::shutdown(c->fd, SHUT_RDWR);
  {
    std::lock_guard<std::mutex> l(rt().mu);
    c->finished = true;
  }
  // The endpoint closes reap_fd only after joining this thread, so the descriptor is still open.
  uint64_t one = 1;
  if (::write(c->ep->reap_fd, &one, sizeof(one)) < 0) {
    // An eventfd write only fails on overflow, which a count of ended connections cannot reach.
  }
}

// Joins and drops finished connections. Called with the mutex held; joining a finished thread
// does not wait for anything that needs the mutex (the thread only sets `finished` last).
std::vector<std::shared_ptr<connection>> take_finished(endpoint& ep) {
  std::vector<std::shared_ptr<connection>> done;
  for (auto it = ep.conns.begin(); it != ep.conns.end();) {
    if ((*it)->finished) {
      done.push_back(*it);
      it = ep.conns.erase(it);
    } else {
      ++it;
    }
  }
  return done;
}

// Called without the mutex. A thread found here has set finished but may not have returned yet, so
// the join waits only for its last few steps.
void reap(std::vector<std::shared_ptr<connection>>& done) {
  for (auto& c : done) {
    c->thread.join();
    ::close(c->fd);
  }
  done.clear();
}

// Body of the accept thread. Each wakeup looks at the stop signal first, then collects ended
// connections, and only then accepts, so a stop wins over a waiting client.
void accept_loop(endpoint* ep) {
  runtime& r = rt();
  for (;;) {
    pollfd pf[3] = {{ep->listen_fd, POLLIN, 0}, {ep->wake_fd, POLLIN, 0}, {ep->reap_fd, POLLIN, 0}};
    int pr = ::poll(pf, 3, -1);
    if (pr < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (pf[1].revents & POLLIN) break;
    if (pf[2].revents & POLLIN) {
      uint64_t ended = 0;
      if (::read(ep->reap_fd, &ended, sizeof(ended)) < 0) {
        // Nothing to read (already drained): the finished flags below still tell.
      }
    }
    std::vector<std::shared_ptr<connection>> done;
    {
      std::lock_guard<std::mutex> l(r.mu);
      done = take_finished(*ep);
    }
    // Done before accepting, so ended connections no longer count against kMaxConnections when a
    // new client is weighed.
    reap(done);
    if (!(pf[0].revents & (POLLIN | POLLERR | POLLHUP))) continue;
    int fd = ::accept4(ep->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int32_t peer_pid = 0;
    uint32_t peer_uid = 0;
    // The peer must run under this process's effective user id. A refused peer gets a status with
    // call id 0 and no thread is started for it.
    if (!detail::peer_credentials(fd, &peer_pid, &peer_uid) || peer_uid != ::geteuid()) {
      send_fault(fd, 0, status_access_denied);
      ::close(fd);
      continue;
    }
    auto c = std::make_shared<connection>();
    c->fd = fd;
    c->pid = peer_pid;
    c->uid = peer_uid;
    c->ep = ep;
    std::lock_guard<std::mutex> l(r.mu);
    if (ep->conns.size() >= kMaxConnections) {
      send_fault(fd, 0, status_server_too_busy);
      ::close(fd);
      continue;
    }
    ep->conns.push_back(c);
    // Started with the mutex held. The new thread needs that mutex to set finished, so no one can
    // try to join it before start has returned. The lambda's copy of c keeps the connection alive
    // while the loop runs.
    c->thread.start([c] { connection_loop(c); }, "plat.rpc.conn");
  }
}

// Takes an endpoint already out of the map and must be called without the mutex, which the ending
// threads need. The accept thread is joined first, so no connection can be added after the list is
// swapped out. The event descriptors are closed last because those threads use them until they
// end.
void close_endpoint(std::unique_ptr<endpoint> ep) {
  uint64_t one = 1;
  if (::write(ep->wake_fd, &one, sizeof(one)) < 0) {
    // An eventfd write only fails on overflow, which cannot happen with one write.
  }
  ep->thread.join();
  std::list<std::shared_ptr<connection>> conns;
  {
    std::lock_guard<std::mutex> l(rt().mu);
    conns.swap(ep->conns);
  }
  for (auto& c : conns) {
    c->thread.join();
    ::close(c->fd);
  }
  ::close(ep->wake_fd);
  ::close(ep->reap_fd);
  detail::held_socket held{ep->listen_fd, ep->lock_fd};
  detail::release_held(ep->path, &held);  // releases the endpoint for other processes
}

}  // namespace

// --- public: names, folders ---

bool interface_id::parse(const std::string& text, uint16_t maj, uint16_t min, interface_id* out) {
  // Accepts the 36-character form with dashes at 8, 13, 18 and 23, in either letter case. On
  // failure out->uuid may be partly written, while major and minor are left alone.
  if (text.size() != 36) return false;
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return false;
      continue;
    }
    const char c = text[i];
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else return false;
    // The first digit of a pair assigns the byte and so clears what was there; the second is or-ed
    // in. "73" gives 0x70, then 0x73.
    if (n % 2 == 0) out->uuid[n / 2] = static_cast<uint8_t>(v << 4);
    else out->uuid[n / 2] |= static_cast<uint8_t>(v);
    ++n;
  }
  out->major = maj;
  out->minor = min;
  return n == 32;
}

// The minor version counts as well, so 1.0 and 1.1 are different interfaces.
bool interface_id::operator==(const interface_id& o) const {
  return std::memcmp(uuid, o.uuid, 16) == 0 && major == o.major && minor == o.minor;
}

bool context_handle::is_null() const {
  for (uint8_t b : bytes) {
    if (b != 0) return false;
  }
  return true;
}

bool context_handle::operator==(const context_handle& o) const {
  return std::memcmp(bytes, o.bytes, 16) == 0;
}

std::string runtime_folder() { return detail::private_runtime_folder("tqn-rpc"); }

// Applies to paths worked out from now on; endpoints and connections already open keep their
// sockets.
void testing::set_endpoint_folder(const std::string& folder, bool permissive) {
  std::lock_guard<std::mutex> l(g_folder_mu);
  g_test_folder = folder;
  g_test_permissive = permissive;
  if (!folder.empty() && permissive) ::chmod(folder.c_str(), 0777);
}

// --- public: server ---

status_t use_endpoint(const std::string& name, size_t max_request) {
  endpoint_location loc;
  status_t st = locate(name, &loc);
  if (st != status_ok) return st;
  runtime& r = rt();
  // Held until the endpoint is in the map, so two threads cannot both pass the duplicate check for
  // one name.
  std::lock_guard<std::mutex> l(r.mu);
  if (r.endpoints.count(name) != 0) return status_duplicate_endpoint;

  auto ep = std::make_unique<endpoint>();
  ep->name = name;
  ep->path = loc.path;
  ep->max_request = max_request;
  detail::held_socket held;
  switch (detail::hold_and_listen(loc.path, loc.permissive, 64, &held)) {
    case detail::hold_result::ok: break;
    case detail::hold_result::busy:
    case detail::hold_result::failed: return status_cant_create_endpoint;
  }
  ep->listen_fd = held.listen_fd;
  ep->lock_fd = held.lock_fd;
  ep->wake_fd = ::eventfd(0, EFD_CLOEXEC);
  // Non-blocking, unlike wake_fd, because the accept loop reads this one and must not hang if the
  // count is already zero.
  ep->reap_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (ep->wake_fd < 0 || ep->reap_fd < 0) {
    if (ep->wake_fd >= 0) ::close(ep->wake_fd);
    if (ep->reap_fd >= 0) ::close(ep->reap_fd);
    detail::release_held(loc.path, &held);
    return status_cant_create_endpoint;
  }
  // The endpoint itself stays where it is when its unique_ptr moves into the map, so the thread's
  // raw pointer remains valid until close_endpoint is done.
  endpoint* raw = ep.get();
  ep->thread.start([raw] { accept_loop(raw); }, "plat.rpc.accept");
  r.endpoints[name] = std::move(ep);
  return status_ok;
}

status_t register_interface(const interface_spec& spec) {
  runtime& r = rt();
  std::lock_guard<std::mutex> l(r.mu);
  if (find_iface(r, spec.id)) return status_already_registered;
  auto e = std::make_shared<iface_entry>();
  e->spec = spec;
  r.ifaces.push_back(e);
  return status_ok;
}

// Marks the entry, waits for its running calls, takes its handles out of the connections and then
// drops it. Marking comes first so that the count can only fall. With rundown_contexts false the
// handles are dropped without a callback.
status_t unregister_interface(const interface_id& id, bool rundown_contexts) {
  runtime& r = rt();
  std::shared_ptr<iface_entry> e;
  std::vector<void*> to_run_down;
  {
    std::unique_lock<std::mutex> l(r.mu);
    e = find_iface(r, id);
    if (!e) return status_unknown_if;
    e->removed = true;
    // A routine that unregisters its own interface is itself counted. With only that call running,
    // inflight is 1 and own is 1, so the wait ends at once instead of blocking on itself.
    const int own = (t_current_iface == e.get()) ? 1 : 0;
    r.cv.wait(l, [&] { return e->inflight <= own; });
    for (auto& kv : r.endpoints) {
      for (auto& c : kv.second->conns) {
        for (auto it = c->contexts.begin(); it != c->contexts.end();) {
          if (it->second.iface == e) {
            to_run_down.push_back(it->second.value);
            it = c->contexts.erase(it);
          } else {
            ++it;
          }
        }
      }
    }
    for (auto it = r.ifaces.begin(); it != r.ifaces.end(); ++it) {
      if (*it == e) {
        r.ifaces.erase(it);
        break;
      }
    }
  }
  // Runs after the mutex is released, so the callbacks can use the run time. e still owns the spec
  // although the list has let go of it.
  if (rundown_contexts && e->spec.rundown) {
    for (void* v : to_run_down) e->spec.rundown(v);
  }
  return status_ok;
}

// The map is emptied under the mutex and the endpoints are closed outside it, because the threads
// being joined need it to finish. A second call finds an empty map and does nothing. A dispatch
// routine cannot call this, as it would wait for its own thread.
void stop_all_endpoints() {
  std::map<std::string, std::unique_ptr<endpoint>> eps;
  {
    std::lock_guard<std::mutex> l(rt().mu);
    eps.swap(rt().endpoints);
  }
  for (auto& kv : eps) close_endpoint(std::move(kv.second));
}

// --- public: client ---

struct binding::state {
  std::mutex mu;
  int fd = -1;
  // Starts at 1 because an answer with id 0 is a refusal of the connection.
  uint32_t next_call = 1;
};

binding::binding(std::string endpoint) : endpoint_(std::move(endpoint)), state_(new state) {}

binding::~binding() { disconnect(); }

status_t binding::compose(const std::string& endpoint, std::unique_ptr<binding>* out) {
  if (out == nullptr) return status_invalid_parameter;
  if (!name_ok(endpoint)) return status_invalid_endpoint_format;
  out->reset(new binding(endpoint));
  return status_ok;
}

// Closing the socket ends the connection on the server, which then runs down its handles. call
// holds the same mutex for its whole length, so this waits for a running call.
void binding::disconnect() {
  std::lock_guard<std::mutex> l(state_->mu);
  if (state_->fd >= 0) {
    ::close(state_->fd);
    state_->fd = -1;
  }
}

status_t binding::connect_locked() {
  endpoint_location loc;
  status_t st = locate(endpoint_, &loc);
  // A client with no usable folder cannot reach a server, so the status about creating an endpoint
  // is replaced by one that fits a caller.
  if (st != status_ok) return st == status_cant_create_endpoint ? status_server_unavailable : st;
  const int fd = detail::connect_socket(loc.path);
  if (fd < 0) return status_server_unavailable;
  state_->fd = fd;
  return status_ok;
}

// Sends one request and waits for its answer under the binding's mutex, so calls from several
// threads take turns. It connects when no socket is open. results is cleared at the start and,
// like *ctx, filled only on success; a null ctx sends an all-zero handle.
status_t binding::call(const interface_id& iface, uint32_t procedure, context_handle* ctx,
                       const std::vector<block>& args, std::vector<block>* results) {
  std::lock_guard<std::mutex> l(state_->mu);
  if (results) results->clear();
  if (state_->fd < 0) {
    status_t st = connect_locked();
    if (st != status_ok) return st;
  }
  const uint32_t call_id = state_->next_call++;
  block req;
  frame_header(&req, kKindRequest, call_id);
  req.insert(req.end(), iface.uuid, iface.uuid + 16);
  req.push_back(static_cast<uint8_t>(iface.major));
  req.push_back(static_cast<uint8_t>(iface.major >> 8));
  req.push_back(static_cast<uint8_t>(iface.minor));
  req.push_back(static_cast<uint8_t>(iface.minor >> 8));
  put32(&req, procedure);
  if (ctx) req.insert(req.end(), ctx->bytes, ctx->bytes + 16);
  else req.insert(req.end(), 16, 0);
  put_blocks(&req, args);
  seal(&req);
  // Used where the stream can no longer be relied on. The next call then opens a new connection,
  // on which handles from the old one are unknown.
  auto fail = [&](status_t st) {
    ::close(state_->fd);
    state_->fd = -1;
    return st;
  };
  // A failed send still reads: the server may have refused the connection or the request
  // with an answer that is waiting in the socket.
  const bool sent = write_all(state_->fd, req.data(), req.size());
  uint8_t len_bytes[4];
  if (read_all(state_->fd, len_bytes, 4, -1) != 1) return fail(status_call_failed);
  const uint32_t len = static_cast<uint32_t>(len_bytes[0]) | (len_bytes[1] << 8) |
                       (len_bytes[2] << 16) | (static_cast<uint32_t>(len_bytes[3]) << 24);
  if (len < kHeader || len > kMaxReply) return fail(status_protocol_error);
  block body(len);
  if (read_all(state_->fd, body.data(), len, -1) != 1) return fail(status_call_failed);
  reader rd(body);
  const uint8_t version = rd.u8();
  const uint8_t kind = rd.u8();
  rd.u16();
  const uint32_t resp_id = rd.u32();
  const status_t status = static_cast<status_t>(rd.u32());
  const uint8_t changed = rd.u8();
  context_handle new_ctx;
  rd.bytes(new_ctx.bytes, 16);
  std::vector<block> res;
  if (version != kVersion || kind != kKindResponse || !get_blocks(&rd, &res) || !rd.done()) {
    return fail(status_protocol_error);
  }
  if (resp_id == 0) {
    // A refusal of the whole connection (peer check, size limit, busy): it ends here.
    return fail(status != status_ok ? status : status_protocol_error);
  }
  if (resp_id != call_id) return fail(status_protocol_error);
  if (!sent) return fail(status_call_failed);
  // The call was answered properly, so the connection and its handles stay usable. *ctx keeps its
  // value.
  if (status != status_ok) return status;
  if (changed && ctx) *ctx = new_ctx;
  if (results) *results = std::move(res);
  return status_ok;
}

// --- argument blocks ---

writer& writer::u8(uint8_t v) {
  buf_.push_back(v);
  return *this;
}
writer& writer::u16(uint16_t v) {
  buf_.push_back(static_cast<uint8_t>(v));
  buf_.push_back(static_cast<uint8_t>(v >> 8));
  return *this;
}
writer& writer::u32(uint32_t v) {
  put32(&buf_, v);
  return *this;
}
// The low half goes first: 0x0000000100000002 becomes 02 00 00 00 01 00 00 00.
writer& writer::u64(uint64_t v) {
  u32(static_cast<uint32_t>(v));
  return u32(static_cast<uint32_t>(v >> 32));
}
writer& writer::bytes(const void* data, size_t len) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // With a zero length, data may be null and no arithmetic is done on it.
  if (len) buf_.insert(buf_.end(), p, p + len);
  return *this;
}

// The bounds check behind the other reads. It hands out a pointer into the buffer without copying.
// A read that is too long also discards what was left, so later reads of one byte or more fail
// too.
bool reader::take(size_t n, const uint8_t** at) {
  if (!ok_ || n > left_) {
    ok_ = false;
    left_ = 0;
    return false;
  }
  *at = p_;
  p_ += n;
  left_ -= n;
  return true;
}

uint8_t reader::u8() {
  const uint8_t* a;
  return take(1, &a) ? a[0] : 0;
}
uint16_t reader::u16() {
  const uint8_t* a;
  return take(2, &a) ? static_cast<uint16_t>(a[0] | (a[1] << 8)) : 0;
}
uint32_t reader::u32() {
  const uint8_t* a;
  if (!take(4, &a)) return 0;
  return static_cast<uint32_t>(a[0]) | (static_cast<uint32_t>(a[1]) << 8) |
         (static_cast<uint32_t>(a[2]) << 16) | (static_cast<uint32_t>(a[3]) << 24);
}
uint64_t reader::u64() {
  // Two statements fix the order of the reads, which operands of a single expression would not.
  const uint64_t lo = u32();
  const uint64_t hi = u32();
  return lo | (hi << 32);
}
bool reader::bytes(void* out, size_t len) {
  const uint8_t* a;
  if (!take(len, &a)) {
    // The output is zeroed on failure, so a caller that checks later does not work with
    // uninitialised bytes.
    if (len) std::memset(out, 0, len);
    return false;
  }
  if (len) std::memcpy(out, a, len);
  return true;
}

}  // namespace plat::rpc
