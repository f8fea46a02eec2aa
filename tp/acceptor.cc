#include "tp/acceptor.h"

#include <netinet/in.h>
#include <netinet/ip.h>

#include <cstring>

#include "platform/net/socket_ops.h"
#include "tp/socket_io.h"
#include "tp/ssl_io.h"
#include "util/log.h"
#include "util/result.h"
#include "util/thread/thread_wrapper.h"

namespace tqn {

namespace {

constexpr uint32_t kFirstBackoffMs = 50;
constexpr uint32_t kMaxBackoffMs = 1000;

}  // namespace

async_acceptor_t::async_acceptor_t(socket_ctx_t* local, io_repo_t* reactor,
                                   async_socket_sink_it* sink, thread_wrapper_t* thread)
    : m_reactor(reactor), m_thread(thread ? thread : thread_wrapper_t::current()),
      m_local_ctx(local) {
  m_sink = sink;
}

async_acceptor_t::~async_acceptor_t() {
  if (m_socket && m_socket->is_open()) {
    if (m_reactor) m_reactor->unregister_io(handle());
    m_socket->close();
  }
}

int async_acceptor_t::on_close(io_handle_t h, uint8_t) {
  if (m_reactor) m_reactor->unregister_io(h);
  return 999;
}

int async_acceptor_t::open_and_bind() {
  if (!m_local_ctx) return rc::invalid;
  m_socket = new socket_base_t(m_local_ctx.get(), nullptr);
  if (!m_socket->is_open()) return rc::failed;
  m_socket->set_nonblocking();
  return m_socket->bind();
}

// ---- TCP ----------------------------------------------------------------------------------------

tcp_acceptor_t::tcp_acceptor_t(socket_ctx_t* local, io_repo_t* reactor, async_socket_sink_it* sink,
                               thread_wrapper_t* thread)
    : async_acceptor_t(local, reactor, sink, thread) {}

tcp_acceptor_t::~tcp_acceptor_t() = default;

int tcp_acceptor_t::listen(async_socket_sink_it*, int backlog) {
  if (const int r = open_and_bind(); r != 0) return r;
  if (m_reactor->register_io(handle(), io_mask::read | io_mask::close | io_mask::accept, this) != 0)
    return rc::failed;
  if (!plat::net::listen_socket(m_socket->fd(), backlog > 0 ? backlog : SOMAXCONN)) return rc::failed;
  if (m_local_ctx->m_qos_value != 0) {
    const int v = 0;
    m_socket->set_opt(IPPROTO_IP, IP_TOS, &v, 4, false);
  }
  return 0;
}

void tcp_acceptor_t::on_timer(timer_it*) {
  // The back-off ended: listen again; the next failure pauses for longer.
  m_paused = false;
  if (m_socket && m_socket->is_open())
    m_reactor->set_mask(handle(), io_mask::read | io_mask::close | io_mask::accept);
  release();  // the back-off's reference; may be the last
}

int tcp_acceptor_t::on_read(io_handle_t h) {
  ref_auto_ptr<async_acceptor_t> keep(this);
  socket_ctx_t* l = m_local_ctx.get();
  socket_ctx_ptr local(socket_ctx_t::from_host(l->m_host.c_str(), l->m_port,
                                               static_cast<uint32_t>(l->m_flags), l->m_options,
                                               l->m_retries));
  socket_ctx_ptr remote(socket_ctx_t::from_host("0.0.0.0", 0, static_cast<uint32_t>(l->m_flags),
                                                l->m_options, 0));
  sockaddr_in6 peer{};
  socklen_t plen = sizeof peer;
  const plat::net::socket_t fd =
      plat::net::accept_socket(m_socket->fd(), reinterpret_cast<sockaddr*>(&peer), &plen);
  if (fd == plat::net::kInvalidSocket) {
    const int err = plat::net::last_error();
    switch (err) {
      case plat::net::kWsaEwouldblock:
      case plat::net::kWsaEconnreset:
      case plat::net::kWsaEconnaborted:  // the peer gave up before we accepted: keep listening
        return tp_rc::accept_failed;
      case plat::net::kWsaEmfile:
      case plat::net::kWsaEnobufs: {
        // Out of descriptors or memory: the connection stays queued, so read interest would spin.
        // Pause it, and listen again after a growing back-off.
        m_backoff_ms = m_backoff_ms ? std::min(m_backoff_ms * 2, kMaxBackoffMs) : kFirstBackoffMs;
        TQN_LOG_WARNING("tcp_acceptor_t::on_read accept paused, errno = "
                        << err << ", backoff_ms = " << m_backoff_ms
                        << ", this = " << static_cast<const void*>(this) << "\n");
        m_reactor->set_mask(h, io_mask::close);
        m_paused = true;
        // The listener stays alive while its back-off runs: on_timer drops this reference.
        if (!m_backoff) m_backoff.reset(new timer_elem_t(0, thread_wrapper_t::current()));
        if (!m_backoff->is_scheduled()) {
          add_ref();
          if (m_backoff->schedule(this, m_backoff_ms, 1, true) != 0) on_timer(nullptr);
        }
        return tp_rc::accept_failed;
      }
      default:
        TQN_LOG_ERROR("tcp_acceptor_t::on_read accept failed, errno = "
                      << err << ", this = " << static_cast<const void*>(this) << "\n");
        m_reactor->unregister_io(h);
        if (m_sink) m_sink->on_connect_ex(tp_rc::accept_failed, nullptr, m_thread, nullptr);
        return 999;
    }
  }
  m_backoff_ms = 0;
  remote->set_sock_addr(reinterpret_cast<sockaddr*>(&peer), plen);
  remote->update_port();
  if (l->m_host == "0.0.0.0" || l->m_host == "::") {
    sockaddr_in6 me{};
    socklen_t mlen = sizeof me;
    if (plat::net::local_address(fd, reinterpret_cast<sockaddr*>(&me), &mlen)) {
      local->set_sock_addr(reinterpret_cast<sockaddr*>(&me), mlen);
      local->update_port();
    }
  }
  socket_base_ptr base(new socket_base_t(local.get(), fd, remote.get(), false));
  base->set_nonblocking();
  deliver(base.get(), local.get(), remote.get());
  return 0;
}

void tcp_acceptor_t::deliver(socket_base_t* base, socket_ctx_t* local, socket_ctx_t* remote) {
  async_socket_ptr s(new socket_io_tcp_t(base, m_sink.get(), m_reactor, local, remote, false));
  if (m_sink) m_sink->on_connect_ex(0, s.get(), m_thread, remote);
}

void ssl_acceptor_t::deliver(socket_base_t* base, socket_ctx_t* local, socket_ctx_t* remote) {
  // The TLS socket holds itself until its handshake ends; the sink hears of it only then.
  ref_auto_ptr<ssl_svr_t> s(new ssl_svr_t(base, m_sink.get(), m_reactor, local, remote));
  s->on_connect_ex(0, nullptr, m_thread, remote);
}

// ---- UDP ----------------------------------------------------------------------------------------

udp_acceptor_t::udp_acceptor_t(socket_ctx_t* local, io_repo_t* reactor, async_socket_sink_it* sink,
                               thread_wrapper_t* thread)
    : async_acceptor_t(local, reactor, sink, thread) {}

udp_acceptor_t::~udp_acceptor_t() = default;

int udp_acceptor_t::listen(async_socket_sink_it*, int) {
  if (const int r = open_and_bind(); r != 0) return r;
  m_closed = 0;
  if (m_local_ctx->m_qos_value != 0) {
    const int v = 0;
    m_socket->set_opt(IPPROTO_IP, IP_TOS, &v, 4, false);
  }
  if (m_reactor->register_io(handle(), io_mask::read | io_mask::close, this) != 0) return rc::failed;
  return 0;
}

int udp_acceptor_t::set_opt(int option, void* value) {
  if (!value) return rc::invalid;
  switch (option) {
    case sock_opt::tos_set: m_tos = *static_cast<uint32_t*>(value); return 0;
    case sock_opt::udp_backlog_set: {
      m_backlog_limits = *static_cast<const udp_backlog_limits_t*>(value);
      for (const peer4& p : m_v4) p.child->set_opt(option, &m_backlog_limits);
      for (const peer6& p : m_v6) p.child->set_opt(option, &m_backlog_limits);
      return 0;
    }
    default: return 999;
  }
}

int udp_acceptor_t::get_opt(int option, void* out) {
  if (!out) return rc::invalid;
  switch (option) {
    case sock_opt::tos_get: *static_cast<uint32_t*>(out) = m_tos; return 0;
    case sock_opt::udp_backlog_get: {
      udp_backlog_state_t all;
      all.limits = m_backlog_limits;
      all.dropped = m_backlog_dropped;
      auto add = [&all](socket_io_udp_t* child) {
        udp_backlog_state_t one;
        child->get_opt(sock_opt::udp_backlog_get, &one);
        all.queued += one.queued;
        all.queued_bytes += one.queued_bytes;
      };
      for (const peer4& p : m_v4) add(p.child);
      for (const peer6& p : m_v6) add(p.child);
      *static_cast<udp_backlog_state_t*>(out) = all;
      return 0;
    }
    default: return 999;
  }
}

void udp_acceptor_t::note_backlog_drops(uint32_t n, const socket_ctx_t* sender) {
  m_backlog_dropped += n;
  uint32_t since_last = 0;
  if (!m_drop_report.add(n, &since_last)) return;
  TQN_LOG_WARNING("udp_acceptor_t::note_backlog_drops a child's backlog is full, dropped the "
                  "oldest datagrams: " << since_last << " since the last report, " << m_backlog_dropped
                  << " in all, last sender " << (sender ? sender->to_stream() : std::string("?"))
                  << ", this = " << static_cast<const void*>(this) << "\n");
}

socket_io_udp_t* udp_acceptor_t::find(const sockaddr* from) {
  if (from->sa_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(from);
    for (const peer4& p : m_v4)
      if (p.port == a->sin_port && p.addr == a->sin_addr.s_addr) return p.child;
  } else {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(from);
    for (const peer6& p : m_v6)
      if (p.port == a->sin6_port && std::memcmp(p.addr, &a->sin6_addr, 16) == 0) return p.child;
  }
  return nullptr;
}

int udp_acceptor_t::remove_peer(const socket_ctx_t* sender) {
  if (!sender) return rc::not_found;
  const sockaddr* from = sender->sock_addr();
  if (from->sa_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(from);
    for (auto it = m_v4.begin(); it != m_v4.end(); ++it) {
      if (it->port == a->sin_port && it->addr == a->sin_addr.s_addr) {
        m_v4.erase(it);
        return 0;
      }
    }
  } else {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(from);
    for (auto it = m_v6.begin(); it != m_v6.end(); ++it) {
      if (it->port == a->sin6_port && std::memcmp(it->addr, &a->sin6_addr, 16) == 0) {
        m_v6.erase(it);
        return 0;
      }
    }
  }
  return rc::not_found;
}

int udp_acceptor_t::on_read(io_handle_t) {
  if (!m_socket) return rc::missing;
  ref_auto_ptr<async_acceptor_t> keep(this);
  msg_db_t* db = msg_db_t::new_instance(socket_io_t::kReadSize);
  if (!db) return 0;
  sockaddr_in6 from{};
  socklen_t flen = m_local_ctx->m_addr_ver == 1 ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  bool truncated = false;
  const ssize_t n = m_socket->recv_from(db->wr(), reinterpret_cast<sockaddr*>(&from), &flen, &truncated);
  if (n < 0) {
    db->release();
    return 999;
  }
  if (truncated) {
    // Longer than a datagram of this protocol: dropped, the listener goes on.
    ++m_oversized;
    TQN_LOG_WARNING("udp_acceptor_t::on_read oversized datagram dropped, this = "
                    << static_cast<const void*>(this) << "\n");
    db->release();
    return 0;
  }
  db->commit_write(static_cast<uint32_t>(n));
  if (socket_io_udp_t* child = find(reinterpret_cast<sockaddr*>(&from))) {
    ref_auto_ptr<socket_io_t> hold(child);
    return child->on_data_indicate(db, child, nullptr);
  }
  socket_ctx_ptr sender(socket_ctx_t::new_instance(reinterpret_cast<sockaddr*>(&from),
                                                   static_cast<uint32_t>(m_local_ctx->m_flags), 0));
  if (m_closed || !sender) {
    ++m_dropped;
    db->release();
    return 0;
  }
  socket_base_ptr base(new socket_base_t(m_local_ctx.get(), m_socket->fd(), sender.get(), false));
  base->set_nonblocking();
  ref_auto_ptr<socket_io_udp_t> child(new socket_io_udp_t(this, base.get(), m_sink.get(), m_reactor,
                                                          m_local_ctx.get(), sender.get(), true));
  if (from.sin6_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&from);
    m_v4.push_back({a->sin_port, a->sin_addr.s_addr, child.get()});
  } else {
    peer6 p{from.sin6_port, {}, child.get()};
    std::memcpy(p.addr, &from.sin6_addr, 16);
    m_v6.push_back(p);
  }
  if (m_sink) m_sink->on_connect_ex(0, child.get(), m_thread, sender.get());
  return child->on_data_indicate(db, child.get(), sender.get());
}

}  // namespace tqn
