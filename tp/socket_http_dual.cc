#include "tp/socket_http_dual.h"

#include <fcntl.h>

#include <atomic>

#include "platform/net/net.h"
#include "tp/pkg_cli.h"
#include "tp/socket_http_adaptor.h"
#include "tp/socket_io.h"
#include "util/log.h"
#include "util/result.h"
#include "util/thread/msg.h"
#include "util/thread/thread_wrapper.h"

namespace tqn {

namespace {

const void* ptr(const void* p) { return p; }

std::atomic<uint32_t> g_cache_cap{socket_http_dual_t::kDefaultCacheCap};
std::atomic<uint32_t> g_pairing_ms{socket_http_dual_t::kDefaultPairingMs};

// The registry's lock and the registry while it exists.
std::mutex g_registry_lock;
http_dual_container* g_registry = nullptr;

// A server half that arrived on another network thread than its tunnel's: the connection (a
// duplicate of its descriptor) moves to the tunnel's thread and is attached there.
class http_join_msg_t final : public msg_it {
 public:
  http_join_msg_t(socket_http_dual_t* tunnel, plat::net::socket_t fd, socket_ctx_t* local,
                  socket_ctx_t* remote, uint32_t mode, const uuid_t& uuid, const uuid_t& session,
                  bool sending, std::string rest)
      : msg_it(msg_type::generic), tunnel_(tunnel), fd_(fd), local_(local), remote_(remote),
        mode_(mode), uuid_(uuid), session_(session), sending_(sending), rest_(std::move(rest)) {}
  ~http_join_msg_t() override {
    if (fd_ != plat::net::kInvalidSocket) plat::net::close_socket(fd_);
  }
  void execute() override {
    thread_wrapper_t* me = thread_wrapper_t::current();
    io_repo_t* reactor = me ? me->reactor() : nullptr;
    // A tunnel that ended meanwhile takes nobody: the descriptor is closed with the message.
    if (!reactor || !tunnel_ || tunnel_->session_key() == 0) return;
    socket_base_ptr base(new socket_base_t(local_.get(), fd_, remote_.get(), false));
    fd_ = plat::net::kInvalidSocket;
    base->set_nonblocking();
    async_socket_ptr raw(new socket_io_tcp_t(base.get(), nullptr, reactor, local_.get(), remote_.get(), false));
    socket_http_ptr h(socket_http_t::new_joined(raw.get(), tunnel_.get(), local_.get(), remote_.get(),
                                                mode_, uuid_, session_));
    raw->set_sink(h.get());
    socket_http_dual_t::attach(tunnel_.get(), h.get(), sending_);
    if (sending_) h->send_response();
    tunnel_->on_connect_ex(0, h.get(), me, remote_.get());
    if (!rest_.empty()) {
      msg_db_t* db = msg_db_t::new_instance(static_cast<uint32_t>(rest_.size()));
      if (!db) return;
      db->_write(rest_.data(), static_cast<uint32_t>(rest_.size()), nullptr);
      h->on_data_indicate(db, raw.get(), nullptr);
    }
  }

 private:
  socket_http_dual_ptr tunnel_;
  plat::net::socket_t fd_;
  socket_ctx_ptr local_;
  socket_ctx_ptr remote_;
  uint32_t mode_;
  uuid_t uuid_;
  uuid_t session_;
  bool sending_;
  std::string rest_;
};

}  // namespace

// ---- registry -----------------------------------------------------------------------------------

http_dual_container* http_dual_container::acquire() {
  std::lock_guard<std::mutex> hold(g_registry_lock);
  if (!g_registry) g_registry = new http_dual_container();
  ++g_registry->m_count;
  return g_registry;
}

void http_dual_container::release() {
  std::lock_guard<std::mutex> hold(g_registry_lock);
  if (--m_count > 0) return;
  if (g_registry == this) g_registry = nullptr;
  delete this;
}

int http_dual_container::register_tunnel(uint64_t session_key, const uuid_t& uuid,
                                         socket_http_dual_t* tunnel) {
  if (!tunnel) return rc::invalid;
  std::lock_guard<std::mutex> hold(g_registry_lock);
  std::vector<entry_t>& list = m_map[session_key];
  for (const entry_t& e : list) {
    if (uuid_compare(e.uuid, uuid) == 0) return rc::present;
  }
  tunnel->add_ref();
  list.push_back({uuid, tunnel});
  return 0;
}

int http_dual_container::unregister(uint64_t session_key, const uuid_t& uuid) {
  socket_http_dual_t* gone = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_registry_lock);
    auto it = m_map.find(session_key);
    if (it == m_map.end()) return rc::not_found;
    std::vector<entry_t>& list = it->second;
    for (auto e = list.begin(); e != list.end(); ++e) {
      if (uuid_compare(e->uuid, uuid) != 0) continue;
      gone = e->tunnel;
      list.erase(e);
      break;
    }
    if (list.empty()) m_map.erase(it);
  }
  if (!gone) return rc::not_found;
  gone->release();  // outside the lock: the tunnel's end releases the registry
  return 0;
}

bool http_dual_container::lookup(uint64_t session_key, const uuid_t& uuid, socket_http_dual_ptr* tunnel) {
  std::lock_guard<std::mutex> hold(g_registry_lock);
  auto it = m_map.find(session_key);
  if (it != m_map.end()) {
    for (const entry_t& e : it->second) {
      if (uuid_compare(e.uuid, uuid) != 0) continue;
      if (tunnel) *tunnel = e.tunnel;
      return true;
    }
  }
  if (tunnel) tunnel->reset();
  return false;
}

size_t http_dual_container::listed() {
  std::lock_guard<std::mutex> hold(g_registry_lock);
  if (!g_registry) return 0;
  size_t n = 0;
  for (const auto& kv : g_registry->m_map) n += kv.second.size();
  return n;
}

// ---- tunnel -------------------------------------------------------------------------------------

void socket_http_dual_t::set_limits(uint32_t cache_cap, uint32_t pairing_ms) {
  g_cache_cap = cache_cap;
  g_pairing_ms = pairing_ms;
}
uint32_t socket_http_dual_t::cache_cap() { return g_cache_cap.load(); }
uint32_t socket_http_dual_t::pairing_ms() { return g_pairing_ms.load(); }

socket_http_dual_t::socket_http_dual_t(socket_http_t* first, bool sending, uint64_t session_key,
                                       async_socket_sink_it* upper, async_connector_t* post_connector,
                                       async_connector_t* get_connector, const uuid_t& uuid)
    : m_thread(thread_wrapper_t::current()), m_post_connector(post_connector),
      m_get_connector(get_connector), m_uuid(uuid), m_session_key(session_key) {
  m_upper = upper;
  if (sending) m_post_socket = first;
  else m_get_socket = first;
  if (first) m_session_id = first->session_id();
  m_registry = http_dual_container::acquire();
  TQN_LOG_INFO("socket_http_dual_t::socket_http_dual_t(), first = " << ptr(first) << ", sending = "
               << sending << ", session_key = " << session_key << ", uuid = " << uuid << ", sink = "
               << ptr(upper) << ", this = " << ptr(this) << "\n");
  // Client tunnels stay out of the registry: it pairs the halves that a server accepts, and a
  // process that both connects and listens must not pair its own requests with its own tunnel.
  if (is_server()) {
    m_registered = m_registry->register_tunnel(session_key, uuid, this) == 0;
    m_timer.schedule(this, pairing_ms(), 1, true);
  }
}

socket_http_dual_t::~socket_http_dual_t() {
  TQN_LOG_INFO("socket_http_dual_t::~socket_http_dual_t(), uuid = " << m_uuid
               << ", this = " << ptr(this) << "\n");
  if (m_cache_db) m_cache_db->release();
  if (m_registry) m_registry->release();
}

void socket_http_dual_t::leave_registry() {
  if (m_registered && m_registry) m_registry->unregister(m_session_key, m_uuid);
  m_registered = false;
  m_session_key = 0;
}

void socket_http_dual_t::withdraw() {
  ref_auto_ptr<socket_http_dual_t> keep(this);
  m_timer.cancel();
  m_upper = nullptr;
  m_post_socket.reset();
  m_get_socket.reset();
  leave_registry();
}

int socket_http_dual_t::send_post(msg_db_t* data, postpone_it* postpone, async_socket_param_t* param) {
  if (!m_post_socket) {
    if (postpone) postpone->dispose();
    return rc::missing;
  }
  return m_post_socket->send_post(data, postpone, param);
}

int socket_http_dual_t::close(int reason) {
  ref_auto_ptr<socket_http_dual_t> keep(this);
  TQN_LOG_INFO("socket_http_dual_t::close, reason = " << reason << ", this = " << ptr(this) << "\n");
  if (m_post_socket) m_post_socket->close(reason);
  if (m_get_socket) m_get_socket->close(reason);
  if (reason == 509) {
    if (m_post_connector) m_post_connector->close(reason);
    if (m_get_connector) m_get_connector->close(reason);
  } else {
    m_post_socket.reset();
    m_get_socket.reset();
    leave_registry();
    if (m_post_connector) m_post_connector->close(reason);
    if (m_get_connector) m_get_connector->close(reason);
    m_post_connector.reset();
    m_get_connector.reset();
    m_timer.cancel();
    if (m_cache_db) m_cache_db->release();
    m_cache_db = nullptr;
  }
  m_post_done = false;
  m_get_done = false;
  return 0;
}

int socket_http_dual_t::set_opt(int option, void* value) {
  if (!m_post_socket && !m_get_socket) return rc::missing;
  if (m_post_socket) m_post_socket->set_opt(option, value);
  if (m_get_socket) m_get_socket->set_opt(option, value);
  return 0;
}

int socket_http_dual_t::get_opt(int option, void* out) {
  if (m_post_socket && m_post_done) return m_post_socket->get_opt(option, out);
  if (m_get_socket && m_get_done) return m_get_socket->get_opt(option, out);
  return rc::missing;
}

int socket_http_dual_t::connect(async_socket_sink_it* sink, async_socket_it* owner, io_repo_t* reactor,
                                socket_ctx_t* remote, socket_ctx_t* local) {
  ref_auto_ptr<socket_http_dual_t> keep(this);
  TQN_LOG_INFO("socket_http_dual_t::connect, m_post_connector.get() = " << ptr(m_post_connector.get())
               << ", m_get_connector.get() = " << ptr(m_get_connector.get()) << ", this = " << ptr(this)
               << "\n");
  if (!m_post_connector || !m_get_connector || !m_post_socket || !m_get_socket) return rc::missing;
  open(sink, owner, reactor);
  m_local_ctx = local;
  m_remote_ctx = remote;
  leave_registry();
  if (m_cache_db) m_cache_db->release();
  m_cache_db = nullptr;
  m_cache_len = 0;
  m_session_id = uuid_create();
  m_uuid = uuid_create();
  m_session_key = m_session_id.first;
  for (socket_http_t* s : {m_post_socket.get(), m_get_socket.get()}) {
    s->set_opt(http_opt::session_id, &m_session_id);
    s->set_opt(http_opt::uuid, &m_uuid);
  }
  m_post_done = false;
  m_get_done = false;
  const int rv1 = m_post_connector->connect(m_post_socket.get(), m_post_socket.get(), reactor, remote, local);
  const int rv2 = m_get_connector ? m_get_connector->connect(m_get_socket.get(), m_get_socket.get(), reactor,
                                                             remote, local)
                                  : rc::missing;
  if (rv1 != 0 || rv2 != 0) {
    TQN_LOG_WARNING("socket_http_dual_t::connect failed, _rv1 = " << rv1 << ", _rv2 = " << rv2
                    << ", this = " << ptr(this) << "\n");
    return rv1 != 0 ? rv1 : rv2;
  }
  return 0;
}

void socket_http_dual_t::flush_cache(socket_ctx_t* peer) {
  if (!m_cache_db || !m_upper) return;
  msg_db_t* cache = m_cache_db;
  m_cache_db = nullptr;
  m_cache_len = 0;
  m_upper->on_data_indicate(cache, this, peer);
}

void socket_http_dual_t::on_connect_ex(int result, async_socket_it* socket, thread_wrapper_t* thread,
                                       socket_ctx_t* remote) {
  ref_auto_ptr<socket_http_dual_t> keep(this);
  if (!m_upper) return;
  TQN_LOG_INFO("socket_http_dual_t::on_connect_ex, reason = " << result << ", socket = " << ptr(socket)
               << ", m_post_socket.get() = " << ptr(m_post_socket.get()) << ", m_get_socket.get() = "
               << ptr(m_get_socket.get()) << ", m_cache_db = " << ptr(m_cache_db) << ", m_post_done = "
               << m_post_done << ", m_get_done = " << m_get_done << ", this = " << ptr(this) << "\n");
  const bool post = socket && socket == static_cast<async_socket_it*>(m_post_socket.get());
  const bool get = socket && socket == static_cast<async_socket_it*>(m_get_socket.get());
  if (!post && !get) return;  // a socket this tunnel has let go
  if (result != 0) {
    fail(result, thread, remote, false);
    return;
  }
  if (post) m_post_done = true;
  if (get) m_get_done = true;
  if (!m_post_done || !m_get_done) return;
  m_timer.cancel();
  sink_ref upper;
  upper = m_upper.get();
  upper->on_connect_ex(0, this, thread, remote);
  flush_cache(nullptr);
}

void socket_http_dual_t::fail(int code, thread_wrapper_t* thread, socket_ctx_t* remote, bool as_close) {
  ref_auto_ptr<socket_http_dual_t> keep(this);
  if (m_cache_db) m_cache_db->release();
  m_cache_db = nullptr;
  m_cache_len = 0;
  const bool both = m_post_done && m_get_done;
  if (!m_post_done && m_post_connector) m_post_connector->close(code);
  if (!m_get_done && m_get_connector) m_get_connector->close(code);
  // Every half ends: one still in its header exchange would otherwise hold its connection.
  if (m_get_socket) m_get_socket->close(code);
  if (m_post_socket) m_post_socket->close(code);
  m_post_done = false;
  m_get_done = false;
  m_timer.cancel();
  if (is_server()) {
    // A server tunnel is not reconnected: it ends here.
    leave_registry();
    m_post_socket.reset();
    m_get_socket.reset();
  }
  sink_ref upper;
  upper = m_upper.get();
  if (!upper) return;
  if (both) upper->on_close(code, this);
  else upper->on_connect_ex(as_close && code == 0 ? http_rc::closed_early : code, this, thread, remote);
}

int socket_http_dual_t::on_data_indicate(msg_db_t* data, async_socket_it* socket, socket_ctx_t* peer) {
  ref_auto_ptr<socket_http_dual_t> keep(this);
  if (!m_upper) {
    if (data) data->release();
    return rc::missing;
  }
  if (!data) return 0;
  if (m_post_done && m_get_done) {
    flush_cache(peer);
    return m_upper ? m_upper->on_data_indicate(data, this, peer) : (data->release(), rc::missing);
  }
  m_cache_len += data->total_length();
  if (m_cache_db) m_cache_db->append(data);
  else m_cache_db = data;
  if (m_cache_len > cache_cap()) {
    TQN_LOG_ERROR("socket_http_dual_t::on_data_indicate data before the other half exceeds the cap, "
                  "close it, cached = " << m_cache_len << ", cap = " << cache_cap() << ", socket = "
                  << ptr(socket) << ", this = " << ptr(this) << "\n");
    fail(http_rc::bad_header, nullptr, nullptr, false);
  }
  return 0;
}

void socket_http_dual_t::on_send(int code, async_socket_it*) {
  if (m_upper) m_upper->on_send(code, this);
}

void socket_http_dual_t::on_close(int reason, async_socket_it* socket) {
  ref_auto_ptr<socket_http_dual_t> keep(this);
  if (!m_upper) return;
  const bool ours = socket && (socket == static_cast<async_socket_it*>(m_post_socket.get()) ||
                               socket == static_cast<async_socket_it*>(m_get_socket.get()));
  if (!ours) return;
  TQN_LOG_INFO("socket_http_dual_t::on_close, reason = " << reason << ", socket = " << ptr(socket)
               << ", this = " << ptr(this) << "\n");
  fail(reason, nullptr, nullptr, true);
}

void socket_http_dual_t::on_error(int sys_err, int user_err, async_socket_it*) {
  if (m_upper) m_upper->on_error(sys_err, user_err, this);
}

void socket_http_dual_t::timer_work() {
  ref_auto_ptr<socket_http_dual_t> keep(this);
  if (m_post_done && m_get_done) return;
  TQN_LOG_WARNING("socket_http_dual_t::timer_work the other half did not arrive in time, close it, uuid = "
                  << m_uuid << ", this = " << ptr(this) << "\n");
  fail(http_rc::header_timeout, nullptr, nullptr, false);
}

int socket_http_dual_t::attach(socket_http_dual_t* t, socket_http_t* socket, bool sending) {
  if (!t) return rc::invalid;
  socket_http_ptr& mine = sending ? t->m_post_socket : t->m_get_socket;
  socket_http_ptr& other = sending ? t->m_get_socket : t->m_post_socket;
  bool& mine_done = sending ? t->m_post_done : t->m_get_done;
  bool& other_done = sending ? t->m_get_done : t->m_post_done;
  if (mine) {
    mine->close(0);
    mine_done = false;
    if (other) {
      other->close(0);
      other.reset();
      other_done = false;
    }
  }
  mine = socket;
  if (t->is_server() && !(t->m_post_done && t->m_get_done) && !t->m_timer.is_scheduled())
    t->m_timer.schedule(t, pairing_ms(), 1, true);
  return 0;
}

// ---- the server socket's side of the pairing -------------------------------------------------

void socket_http_t::join_tunnel(const http_header_t& h, const std::string& rest) {
  // The server sends on the connection that came with GET and receives on the POST one.
  const bool sending = h.kind == http_header_t::get;
  const uint64_t key = h.session_id.first;
  socket_http_dual_ptr tunnel;
  sink_ref upper;
  upper = m_sink.get();
  // Looking up and registering are two steps: when both halves arrive at once on two network
  // threads, each may find nothing and make a tunnel. The one whose tunnel did not get into
  // the registry lets it go and looks again, so the halves meet in the registered one.
  for (int attempt = 0;; ++attempt) {
    http_dual_container* registry = http_dual_container::acquire();
    const bool found = registry->lookup(key, h.uuid, &tunnel);
    registry->release();
    if (found) break;
    tunnel = new socket_http_dual_t(this, sending, key, upper.get(), nullptr, nullptr, h.uuid);
    if (tunnel->registered()) {
      if (sending) send_response();
      m_sink = tunnel.get();
      return;
    }
    tunnel->withdraw();
    tunnel.reset();
    if (attempt == 2) {
      TQN_LOG_ERROR("socket_http_t::join_tunnel cannot register or find the tunnel, uuid = " << h.uuid
                    << ", this = " << ptr(this) << "\n");
      fail(http_rc::bad_header);
      return;
    }
  }
  thread_wrapper_t* here = thread_wrapper_t::current();
  if (!tunnel->thread() || tunnel->thread() == here) {
    socket_http_dual_t::attach(tunnel.get(), this, sending);
    if (upper) upper->on_connect_ex(http_rc::joined_tunnel, nullptr, nullptr, nullptr);
    if (sending) send_response();
    m_sink = tunnel.get();
    return;
  }
  // The tunnel lives on another network thread: the connection moves there. Its descriptor is
  // duplicated for that thread's reactor and this thread's socket is closed.
  auto* raw = dynamic_cast<socket_io_t*>(m_lower.get());
  const plat::net::socket_t fd =
      raw && raw->base() && raw->base()->is_open() ? ::fcntl(raw->base()->fd(), F_DUPFD_CLOEXEC, 0)
                                                   : plat::net::kInvalidSocket;
  if (fd == plat::net::kInvalidSocket) {
    TQN_LOG_ERROR("socket_http_t::join_tunnel cannot move the connection to the tunnel's thread, this = "
                  << ptr(this) << "\n");
    fail(http_rc::bad_header);
    return;
  }
  TQN_LOG_INFO("socket_http_t::join_tunnel the tunnel runs on another thread, hand over, tunnel = "
               << ptr(tunnel.get()) << ", this = " << ptr(this) << "\n");
  msg_it* m = new http_join_msg_t(tunnel.get(), fd, raw->local_ctx(), raw->remote_ctx(), m_mode, m_uuid,
                                  m_session_id, sending, rest);
  if (tunnel->thread()->enqueue_msg(m) != 0) m->release();
  m_handed_over = true;
  async_socket_ptr lower = m_lower;
  m_lower.reset();
  lower->close(0);
  if (upper) upper->on_connect_ex(http_rc::joined_tunnel, nullptr, nullptr, nullptr);
  m_sink.reset();
}

// ---- stacks -------------------------------------------------------------------------------------

int connect_http_tunnel(async_socket_sink_it* sink, async_socket_it* owner, io_repo_t* reactor,
                        socket_ctx_t* local, socket_ctx_t* remote, async_connector_t* connector,
                        async_connector_t* second, ref_auto_ptr<async_connector_t>* first,
                        int pkg_mode) {
  if (!local || !remote || !connector || !reactor) return rc::invalid;
  const uuid_t none;
  const bool dual = tp_flag::has(static_cast<uint32_t>(local->m_flags), tp_flag::httpdt);
  if (dual && !second) return rc::failed;
  socket_http_ptr single, post, get;
  socket_http_dual_ptr tunnel;
  async_connector_t* bottom = connector;  // what the owner keeps and the packet client reconnects
  if (dual) {
    post = new socket_http_t(nullptr, local, remote, socket_http_t::upload, none, none);
    get = new socket_http_t(nullptr, local, remote, socket_http_t::download, none, none);
    tunnel = new socket_http_dual_t(post.get(), true, 0, nullptr, connector, second, none);
    socket_http_dual_t::attach(tunnel.get(), get.get(), false);
    post->set_sink(tunnel.get());
    get->set_sink(tunnel.get());
    bottom = tunnel.get();
  }
  // The layer directly above the tunnel: the packet client, or the given sink.
  async_socket_sink_it* above = sink;
  async_socket_it* above_owner = owner;
  ref_auto_ptr<pkg_cli_t> pkg;
  if (pkg_mode >= 0) {
    pkg = new pkg_cli_t(bottom, static_cast<uint32_t>(pkg_mode));
    pkg->set_sink(sink);
    if (owner) owner->set_opt(sock_opt::attach_lower, static_cast<async_socket_it*>(pkg.get()));
    above = pkg.get();
    above_owner = pkg.get();
  }
  if (first) *first = bottom;
  if (dual) {
    tunnel->set_sink(above);
    if (above_owner) above_owner->set_opt(sock_opt::attach_lower, static_cast<async_socket_it*>(tunnel.get()));
    return tunnel->connect(above, above_owner, reactor, remote, local);
  }
  single = new socket_http_t(above, local, remote, socket_http_t::single, uuid_create(), none);
  if (above_owner) above_owner->set_opt(sock_opt::attach_lower, static_cast<async_socket_it*>(single.get()));
  return connector->connect(single.get(), single.get(), reactor, remote, local);
}

async_socket_sink_it* make_http_accept_sink(uint32_t flags, async_socket_sink_it* top, socket_ctx_t* local,
                                            socket_ctx_t* remote, sink_ref* hold) {
  if (tp_flag::has(flags, tp_flag::http_adaptor)) {
    auto* a = new socket_http_adaptor_t(top, local);
    *hold = a;
    return a;
  }
  if (tp_flag::has(flags, tp_flag::httpt)) {
    auto* s = new socket_http_t(top, local, remote, socket_http_t::server, uuid_t(), uuid_t());
    *hold = s;
    return s;
  }
  return top;
}

}  // namespace tqn
