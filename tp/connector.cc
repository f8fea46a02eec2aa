#include "tp/connector.h"

#include <netinet/in.h>
#include <netinet/ip.h>

#include "platform/net/socket_ops.h"
#include "tp/socket_io.h"
#include "util/log.h"
#include "util/result.h"
#include "util/thread/thread_wrapper.h"

namespace tqn {

namespace {

bool in_progress(int e) { return e == 11 || e == 10036 || e == 10035; }

}  // namespace

void async_connector_t::read_back_local(socket_base_t* s, socket_ctx_t* local, const char* fail_head) {
  sockaddr_in6 a{};
  socklen_t len = sizeof a;
  if (plat::net::local_address(s->fd(), reinterpret_cast<sockaddr*>(&a), &len)) {
    local->set_sock_addr(reinterpret_cast<sockaddr*>(&a), len);
    local->update_port();
  } else {
    TQN_LOG_ERROR(fail_head << plat::net::last_error() << "\n");
  }
}

void async_connector_t::mark_qos(bool connected) {
  if (!m_socket_handle || m_local_ctx->m_qos_value == 0) return;
  int v = static_cast<int>(m_local_ctx->m_qos_value);
  if (!m_local_ctx->m_qos_replace) {
    const int cur = plat::net::get_tos(m_socket_handle->fd());
    if (cur > 0) v |= cur;
  }
  m_socket_handle->set_opt(IPPROTO_IP, IP_TOS, &v, 4, connected);
}

async_connector_t::async_connector_t() : m_timer(0, thread_wrapper_t::current()) {}

async_connector_t::~async_connector_t() {
  m_timer.cancel();
  drop_socket();
}

void async_connector_t::open(async_socket_sink_it* sink, async_socket_it* owner, io_repo_t* reactor) {
  TQN_LOG_INFO("async_connector_t::open sink = " << static_cast<const void*>(sink) << ", sock = "
               << static_cast<const void*>(owner) << ", io_repo = " << static_cast<const void*>(reactor)
               << ", this = " << static_cast<const void*>(this) << "\n");
  m_sink = sink;
  m_owner = owner;
  m_io_repo = reactor;
}

int async_connector_t::adopt_connected(async_socket_sink_it* sink, async_socket_it* owner, io_repo_t* reactor,
                                       socket_base_t* socket, socket_ctx_t* remote, socket_ctx_t* local) {
  if (!reactor || !socket || !socket->is_open() || !remote || !local) return rc::invalid;
  open(sink, owner, reactor);
  m_local_ctx = local;
  m_remote_ctx = remote;
  drop_socket();
  m_socket_handle = socket;
  m_tcp_handshake_tick.set();
  return m_io_repo->register_io(socket->fd(), io_mask::write | io_mask::close | io_mask::connect, this);
}

void async_connector_t::drop_socket() {
  if (!m_socket_handle) return;
  if (m_io_repo && m_socket_handle->is_open()) m_io_repo->unregister_io(m_socket_handle->fd());
  m_socket_handle->close();
  m_socket_handle.reset();
}

int async_connector_t::close(int) {
  drop_socket();
  m_timer.cancel();
  // The connector's part ends here: no further report reaches the sink or the owner.
  m_sink.reset();
  m_owner.reset();
  return 0;
}

int async_connector_t::reconnect(int reason) {
  sink_ref sink;
  sink = m_sink.get();
  async_socket_ptr owner(m_owner);
  socket_ctx_ptr remote(m_remote_ctx);
  socket_ctx_ptr local(m_local_ctx);
  io_repo_t* reactor = m_io_repo;
  if (!sink || !remote || !local || !reactor) return rc::not_init;
  close(reason);
  return connect(sink.get(), owner.get(), reactor, remote.get(), local.get());
}

int async_connector_t::prepare_socket(socket_ctx_t* remote, bool stream) {
  drop_socket();
  m_local_ctx->m_family = remote->m_family;
  m_socket_handle = new socket_base_t(m_local_ctx.get(), remote);
  if (!m_socket_handle->is_open()) return rc::failed;
  m_socket_handle->set_nonblocking();
  mark_qos(false);
  if (m_local_ctx->m_options & kOptBindLocal) {
    const bool skip = stream &&
                      m_local_ctx->get_display_addr().find("127.0.0.1") != std::string::npos &&
                      remote->get_display_addr().find("127.0.0.1") == std::string::npos;
    if (!stream) {
      TQN_LOG_INFO("udp_connector_t::connect bind case, local_ctx is" << m_local_ctx->to_stream()
                   << ", this = " << static_cast<const void*>(this) << "\n");
    }
    if (!skip) {
      if (const int r = m_socket_handle->bind(); r != 0) return r;
    }
  }
  return 0;
}

int async_connector_t::attempt(socket_ctx_t* remote) {
  for (socket_ctx_t* r = remote; r; r = r->m_next) {
    m_remote_ctx = r;
    if (const int b = prepare_socket(r, true); b != 0) return b;
    m_io_repo->register_io(m_socket_handle->fd(),
                           io_mask::read | io_mask::write | io_mask::close | io_mask::connect, this);
    if (plat::net::connect_socket(m_socket_handle->fd(), r->sock_addr(), r->sock_addr_len()) == 0 ||
        in_progress(plat::net::last_error())) {
      return 0;
    }
    const int err = plat::net::last_error();
    if (r->m_next) {
      TQN_LOG_INFO("async_connector_t::connect failed but has another remote peer, try next, errno = "
                   << err << ", remote_peer = " << r->get_display_addr() << ", m_addr_ver = "
                   << r->m_addr_ver << ", this = " << static_cast<const void*>(this) << "\n");
      continue;
    }
    TQN_LOG_WARNING("async_connector_t::connect failed , errno = "
                    << err << ", remote_peer = " << r->get_display_addr() << ", m_addr_ver = "
                    << r->m_addr_ver << ", this = " << static_cast<const void*>(this) << "\n");
    if (m_sink) m_sink->on_error(err, 0, nullptr);
    drop_socket();
    m_timer.cancel();
    m_timer.schedule(this, 0, 1, true);
    return 0;
  }
  return 0;
}

// ---- TCP ----------------------------------------------------------------------------------------

int tcp_connector_t::connect(async_socket_sink_it* sink, async_socket_it* owner, io_repo_t* reactor,
                             socket_ctx_t* remote, socket_ctx_t* local) {
  if (!local || !remote || !reactor) return rc::invalid;
  open(sink, owner, reactor);
  TQN_LOG_INFO("async_connector_t::connect , sink = " << static_cast<const void*>(sink)
               << ", remote_peer = " << remote->to_stream() << ", local_peer = " << local->to_stream()
               << ", this = " << static_cast<const void*>(this) << "\n");
  m_tcp_handshake_tick.set();
  m_local_ctx = local;
  return attempt(remote);
}

void tcp_connector_t::fail(int code) {
  ref_auto_ptr<async_connector_t> keep(this);
  const int err = plat::net::last_error();
  drop_socket();
  sink_ref sink;
  sink = m_sink.get();
  if (sink) {
    sink->on_error(err, 0, nullptr);
    sink->on_connect_ex(code, nullptr, thread_wrapper_t::current(), m_remote_ctx.get());
  }
}

int tcp_connector_t::on_write(io_handle_t h) {
  ref_auto_ptr<async_connector_t> keep(this);
  if (!m_socket_handle) return 0;
  m_io_repo->unregister_io(h);
  socket_base_ptr base = m_socket_handle;
  m_socket_handle.reset();  // the descriptor belongs to the new socket from here on
  sink_ref sink;
  sink = m_sink.get();
  async_socket_ptr s(new socket_io_tcp_t(base.get(), sink.get(), m_io_repo, m_local_ctx.get(),
                                         m_remote_ctx.get(), false));
  if (m_owner) m_owner->set_opt(sock_opt::attach_lower, s.get());
  const int rcv = plat::net::get_int_option(base->fd(), SOL_SOCKET, SO_RCVBUF);
  const int snd = plat::net::get_int_option(base->fd(), SOL_SOCKET, SO_SNDBUF);
  TQN_LOG_INFO("tcp_connector_t::on_write fd = " << static_cast<long>(h) << ", TCP handshake used = "
               << m_tcp_handshake_tick.elapsed() << ", rcv_buf_size = " << rcv << ", snd_buf_size = "
               << snd << ", this = " << static_cast<const void*>(this) << "\n");
  read_back_local(base.get(), m_local_ctx.get(),
                  "tcp_connector_t::on_write failed to retrive local address, errno = ");
  if (sink) sink->on_connect_ex(0, s.get(), thread_wrapper_t::current(), m_remote_ctx.get());
  return 0;
}

int tcp_connector_t::on_read(io_handle_t h) {
  if (!m_io_repo) return 999;
  if (!m_socket_handle) return 0;
  // The outcome of the connect is its pending error; data from a server that speaks first is
  // left for the new socket.
  const int err = plat::net::pending_error(m_socket_handle->fd());
  if (err == 0) {
    sockaddr_in6 a{};
    socklen_t len = sizeof a;
    if (plat::net::peer_address(m_socket_handle->fd(), reinterpret_cast<sockaddr*>(&a), &len))
      return on_write(h);
    TQN_LOG_INFO("tcp_connector_t::on_read in progress fd = " << static_cast<long>(h)
                 << ", this = " << static_cast<const void*>(this) << "\n");
    return 0;
  }
  TQN_LOG_INFO("tcp_connector_t::on_read fd = " << static_cast<long>(h) << " and something error here "
               << ", errno = " << err << ", this = " << static_cast<const void*>(this) << "\n");
  plat::net::set_last_error(err > 0 ? err : plat::net::last_error());
  fail(tp_rc::connect_failed);
  return 999;
}

int tcp_connector_t::on_close(io_handle_t h, uint8_t mask) {
  if (!m_socket_handle) return 0;
  const int err = plat::net::pending_error(m_socket_handle->fd());
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", mask);
  TQN_LOG_ERROR("tcp_connector_t::on_close handle = " << static_cast<long>(h) << ", mask = " << hex
                << ", errno = " << err << ", this = " << static_cast<const void*>(this) << "\n");
  plat::net::set_last_error(err > 0 ? err : plat::net::last_error());
  fail(tp_rc::closed_below);
  return 0;
}

void tcp_connector_t::timer_work() {
  TQN_LOG_INFO("tcp_connector_t::timer_work who_is = " << m_tcp_handshake_tick.elapsed()
               << ", this = " << static_cast<const void*>(this) << "\n");
  ref_auto_ptr<async_connector_t> keep(this);
  sink_ref sink;
  sink = m_sink.get();
  if (sink) sink->on_connect_ex(tp_rc::connect_failed, nullptr, thread_wrapper_t::current(), m_remote_ctx.get());
}

// ---- UDP ----------------------------------------------------------------------------------------

namespace {

class udp_connected_msg_t final : public msg_it {
 public:
  explicit udp_connected_msg_t(udp_connector_t* c) : msg_it(msg_type::generic), c_(c) {}
  void execute() override { c_->on_message(); }

 private:
  ref_auto_ptr<udp_connector_t> c_;
};

}  // namespace

int udp_connector_t::connect(async_socket_sink_it* sink, async_socket_it* owner, io_repo_t* reactor,
                             socket_ctx_t* remote, socket_ctx_t* local) {
  if (!local || !remote || !reactor) return rc::invalid;
  open(sink, owner, reactor);
  TQN_LOG_INFO("udp_connector_t::connect , sink = " << static_cast<const void*>(sink)
               << ", remote_peer = " << remote->to_stream() << ", local_peer = " << local->to_stream()
               << ", this = " << static_cast<const void*>(this) << "\n");
  m_local_ctx = local;
  for (socket_ctx_t* r = remote; r; r = r->m_next) {
    m_remote_ctx = r;
    if (const int b = prepare_socket(r, false); b != 0) return b;
    plat::net::set_int_option(m_socket_handle->fd(), SOL_SOCKET, SO_SNDBUF, 65536);
    plat::net::set_int_option(m_socket_handle->fd(), SOL_SOCKET, SO_RCVBUF, 65536);
    const bool no_connect = (m_local_ctx->m_flags & tp_flag::peer_addr) ||
                            (m_local_ctx->m_options & kOptBindLocal);
    if (!no_connect) {
      if (plat::net::connect_socket(m_socket_handle->fd(), r->sock_addr(), r->sock_addr_len()) != 0 &&
          !in_progress(plat::net::last_error())) {
        const int err = plat::net::last_error();
        if (r->m_next) {
          TQN_LOG_INFO("async_connector_t::connect failed but has next peer try it, errno = "
                       << err << ", remote_peer->m_addr_ver = " << r->m_addr_ver
                       << ", remote_peer->get_display_addr() = " << r->get_display_addr()
                       << ", this = " << static_cast<const void*>(this) << "\n");
          if (m_sink) m_sink->on_error(err, 0, nullptr);
          continue;
        }
        if (m_sink) m_sink->on_error(err, 0, nullptr);
        TQN_LOG_INFO("async_connector_t::connect failed,  , remote_peer->m_addr_ver = "
                     << r->m_addr_ver << ", remote_peer->get_display_addr() = " << r->get_display_addr()
                     << ", get_last_errno() = " << err << ", this = " << static_cast<const void*>(this) << "\n");
        return -1;
      }
      read_back_local(m_socket_handle.get(), m_local_ctx.get(),
                      "udp_connector_t::connect failed to retrive local address, errno = ");
    }
    thread_wrapper_t* me = thread_wrapper_t::current();
    udp_connected_msg_t* msg = new udp_connected_msg_t(this);
    if (!me || me->post_msg(msg) != 0) {
      msg->release();
      m_timer.cancel();
      m_timer.schedule(this, 0, 1, true);
    }
    return 0;
  }
  return -1;
}

void udp_connector_t::on_message() {
  TQN_LOG_INFO("udp_connector_t::on_message , m_socket_handle.get() = "
               << static_cast<const void*>(m_socket_handle.get()) << ", m_sink = "
               << static_cast<const void*>(m_sink.get()) << ", this = " << static_cast<const void*>(this) << "\n");
  if (!m_socket_handle || !m_sink) {
    TQN_LOG_INFO("udp_connector_t::on_message already has been canceled, this = "
                 << static_cast<const void*>(this) << "\n");
    return;
  }
  timer_work();
}

void udp_connector_t::timer_work() {
  if (!m_socket_handle || !m_sink) return;
  ref_auto_ptr<async_connector_t> keep(this);
  socket_base_ptr base = m_socket_handle;
  m_socket_handle.reset();
  sink_ref sink;
  sink = m_sink.get();
  async_socket_ptr s(new socket_io_udp_t(nullptr, base.get(), sink.get(), m_io_repo,
                                         m_local_ctx.get(), m_remote_ctx.get(), false));
  if (m_owner) m_owner->set_opt(sock_opt::attach_lower, s.get());
  sink->on_connect_ex(0, s.get(), thread_wrapper_t::current(), m_remote_ctx.get());
}

}  // namespace tqn
