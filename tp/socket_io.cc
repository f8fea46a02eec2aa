#include "tp/socket_io.h"

#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/uio.h>

#include <cstring>

#include "platform/net/socket_ops.h"
#include "tp/acceptor.h"
#include "util/log.h"
#include "util/result.h"
#include "util/thread/msg.h"
#include "util/thread/thread_wrapper.h"

namespace tqn {

namespace {

bool would_block(int e) { return e == 11 || e == 10036 || e == 10035; }

// Fills up to 16 iovecs from the chain's unread ranges beginning at *cursor, ranges that follow
// each other in memory (the headers of one read block) in one iovec; advances *cursor to the
// first header not placed. The number of iovecs and their byte sum.
size_t gather_joined(msg_db_t** cursor, iovec* out, uint64_t* bytes) {
  size_t n = 0;
  uint64_t total = 0;
  msg_db_t* h = *cursor;
  for (; h; h = h->next()) {
    const uint32_t len = h->length();
    if (len == 0) continue;
    if (n > 0 && static_cast<char*>(out[n - 1].iov_base) + out[n - 1].iov_len == h->rd()) {
      out[n - 1].iov_len += len;
    } else {
      if (n == 16) break;
      out[n++] = {h->rd(), len};
    }
    total += len;
  }
  *cursor = h;
  *bytes = total;
  return n;
}

// Fills up to 16 iovecs from the chain's unread ranges beginning at *cursor, one per range (a
// datagram is the ranges of one call); advances *cursor to the first header not placed. The
// number of ranges and their byte sum.
size_t gather(msg_db_t** cursor, iovec* out, uint64_t* bytes) {
  wsabuf_t items[16];
  uint32_t count = 16, total = 0;
  msg_db_t* next = (*cursor)->fill_buffers(items, &count, &total);
  for (uint32_t i = 0; i < count; ++i) out[i] = {items[i].buf, items[i].len};
  *cursor = next;
  *bytes = total;
  return count;
}

}  // namespace

int compare_bytes(const void* first, const void* second, uint32_t count, int* result,
                  uint32_t bound) {
  if (!first || !second || !result) return 400;
  if (count > bound) return 402;
  *result = 0;
  const uint8_t* a = static_cast<const uint8_t*>(first);
  const uint8_t* b = static_cast<const uint8_t*>(second);
  for (uint32_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) {
      *result = a[i] < b[i] ? -1 : 1;
      break;
    }
  }
  return 0;
}

// ---- shared part ----------------------------------------------------------------------------

socket_io_t::socket_io_t(socket_base_t* socket, async_socket_sink_it* sink, io_repo_t* reactor,
                         socket_ctx_t* local, socket_ctx_t* remote, bool hold_fd, bool datagram)
    : m_reactor(reactor), m_socket(socket), m_local_ctx(local), m_remote_ctx(remote),
      m_hold_fd(hold_fd), m_datagram(datagram) {
  m_sink = sink;
}

socket_io_t::~socket_io_t() {
  if (m_socket && m_socket->is_open()) close(0);
}

uint8_t socket_io_t::read_mask() const {
  uint8_t m = io_mask::close;
  if (m_sink && !m_read_paused) m |= io_mask::read;
  if (m_write_wanted) m |= io_mask::write;
  return m;
}

void socket_io_t::set_sink(async_socket_sink_it* sink) {
  m_sink = sink;
  if (m_reactor && m_socket && m_socket->is_open() && !m_hold_fd)
    m_reactor->set_mask(handle(), read_mask());
}

int socket_io_t::close(int) {
  if (!m_socket || !m_reactor) return rc::not_init;
  if (!m_socket->is_open()) return 0;
  if (m_hold_fd) {
    if (!m_datagram) m_reactor->unregister_io(handle());
    m_socket->detach();
  } else {
    m_reactor->unregister_io(handle());
    m_socket->close();
  }
  return 0;
}

int socket_io_t::set_opt(int option, void* value) {
  switch (option) {
    case sock_opt::pause_read:
      if (!value) return rc::invalid;
      m_read_paused = *static_cast<int*>(value) != 0;
      if (m_reactor && m_socket && m_socket->is_open() && !m_hold_fd)
        m_reactor->set_mask(handle(), read_mask());
      return 0;
    case sock_opt::change_peer:
      if (!m_socket) return 999;
      m_remote_ctx = static_cast<socket_ctx_t*>(value);
      m_socket->set_peer_ctx(static_cast<socket_ctx_t*>(value));
      return 0;
    case sock_opt::attach_lower: return rc::wrong_state;
    case sock_opt::send_buffer:
      if (!m_socket) return 999;
      plat::net::set_int_option(m_socket->fd(), SOL_SOCKET, SO_SNDBUF,
                                static_cast<int>(reinterpret_cast<intptr_t>(value)));
      return 0;
    case sock_opt::recv_buffer:
      if (!m_socket) return 999;
      plat::net::set_int_option(m_socket->fd(), SOL_SOCKET, SO_RCVBUF,
                                static_cast<int>(reinterpret_cast<intptr_t>(value)));
      return 0;
    case sock_opt::tos_set: {
      if (!m_socket) return 999;
      const int v = value ? *static_cast<int*>(value) : 0;
      m_socket->set_opt(IPPROTO_IP, IP_TOS, &v, 4, false);
      return 0;
    }
    default: return 999;
  }
}

int socket_io_t::get_opt(int option, void* out) {
  if (!out) return rc::invalid;
  switch (option) {
    case sock_opt::local_ctx: *static_cast<socket_ctx_t**>(out) = m_local_ctx.get(); return 0;
    case sock_opt::remote_ctx: *static_cast<socket_ctx_t**>(out) = m_remote_ctx.get(); return 0;
    case sock_opt::copy_before_send: *static_cast<uint8_t*>(out) = 0; return 0;
    default: return 0;
  }
}

int socket_io_t::on_data_indicate(msg_db_t* data, async_socket_it*, socket_ctx_t* peer) {
  if (!m_sink) {
    if (data) data->release();
    return 999;
  }
  return m_sink->on_data_indicate(data, this, peer);
}

int socket_io_t::on_write(io_handle_t h) {
  if (!m_sink) return 999;
  m_write_wanted = false;
  m_reactor->set_mask(h, read_mask());
  m_sink->on_send(0, this);
  return 0;
}

int socket_io_t::on_close(io_handle_t h, uint8_t mask) {
  char bits[9];
  for (int i = 0; i < 8; ++i) bits[i] = (mask & (0x80 >> i)) ? '1' : '0';
  bits[8] = 0;
  TQN_LOG_INFO("socket_io_t::on_close fd = " << static_cast<long>(h) << ", hold_fd = "
               << (m_socket ? m_socket->fd() : -1) << ", close_mask = " << bits
               << ", get_last_errno() = " << plat::net::last_error()
               << ", this = " << static_cast<const void*>(this) << "\n");
  if (!m_socket || !m_reactor) return rc::not_init;
  ref_auto_ptr<socket_io_t> keep(this);
  close(tp_rc::closed_below);
  if (m_sink) m_sink->on_close(tp_rc::closed_below, this);
  return 0;
}

// ---- TCP ----------------------------------------------------------------------------------------

socket_io_tcp_t::socket_io_tcp_t(socket_base_t* socket, async_socket_sink_it* sink,
                                 io_repo_t* reactor, socket_ctx_t* local, socket_ctx_t* remote,
                                 bool hold_fd)
    : socket_io_t(socket, sink, reactor, local, remote, hold_fd, false) {
  if (m_reactor && m_socket && m_socket->is_open())
    m_reactor->register_io(handle(), read_mask(), this);
}

int socket_io_tcp_t::set_opt(int option, void* value) {
  if (option != sock_opt::keepalive) return socket_io_t::set_opt(option, value);
  if (!value) return rc::invalid;
  if (!m_socket || !m_socket->is_open()) return 15;
  const uint32_t ms = *static_cast<uint32_t*>(value) * 1000u;
  plat::net::set_keepalive(m_socket->fd(), ms, ms / 4);
  return 0;
}

socket_io_tcp_t::~socket_io_tcp_t() { msg_db_t::safe_release(&m_spare); }

int socket_io_tcp_t::on_read(io_handle_t h) {
  if (!m_sink || m_read_paused) {
    // Leave the data in the socket, and stop asking for it until a sink is set.
    if (m_reactor) m_reactor->set_mask(h, read_mask());
    return 0;
  }
  ref_auto_ptr<socket_io_t> keep(this);
  // The reactor reports one readiness per pass and reading comes first: under a steady inflow a
  // pending write would never hear that the socket drained. Give it its turn here.
  if (m_write_wanted) on_write(h);
  // A few reads per readiness event: the reactor comes back while data is left.
  for (int round = 0; round < 4 && m_sink && !m_read_paused && m_socket && m_socket->is_open(); ++round) {
    const uint32_t size = m_read_blocks * kReadSize;
    if (m_spare && m_spare->capacity() != size) msg_db_t::safe_release(&m_spare);
    msg_db_t* db = m_spare ? m_spare : msg_db_t::new_instance(size);
    m_spare = nullptr;
    if (!db) return 0;
    const ssize_t n = m_socket->recv(db->wr(), size);
    if (n > 0) {
      db->commit_write(static_cast<uint32_t>(n));
      socket_ctx_t* peer = (m_local_ctx && (m_local_ctx->m_flags & tp_flag::peer_addr))
                               ? m_remote_ctx.get() : nullptr;
      const bool drained = static_cast<uint32_t>(n) < size;
      const uint32_t used = static_cast<uint32_t>((static_cast<uint64_t>(n) + kReadSize - 1) / kReadSize);
      m_read_blocks = drained ? used : (m_read_blocks * 2 < kReadBlocks ? m_read_blocks * 2 : kReadBlocks);
      const int r = m_sink->on_data_indicate(db, this, peer);
      if (drained) return r;
      continue;
    }
    const int err = plat::net::last_error();
    m_spare = db;  // kept for the next read
    if (n < 0 && would_block(err)) return 0;  // nothing there: not an error
    m_sink->on_error(err, 0, this);
    if (n == 0) {
      TQN_LOG_WARNING("socket_io_t::on_read has been close normally, fd = "
                      << static_cast<long>(h) << ", errno = " << err
                      << ", this = " << static_cast<const void*>(this) << "\n");
      socket_io_t::on_close(h, static_cast<uint8_t>(0));
      return 0;
    }
    TQN_LOG_ERROR("socket_io_t::on_read fd = " << static_cast<long>(h) << ", errno = " << err
                  << ", this = " << static_cast<const void*>(this) << "\n");
    socket_io_t::on_close(h, io_mask::close);
    return -1;
  }
  return 0;
}

int socket_io_tcp_t::send_post(msg_db_t* data, postpone_it* postpone, async_socket_param_t* param) {
  if (!data || !param) return rc::invalid;
  if (postpone) {
    postpone->before_send(data);
    postpone->dispose();
  }
  if (!m_socket || !m_socket->is_open()) return rc::not_init;
  uint64_t sent = 0;
  msg_db_t* cursor = data;
  while (cursor) {
    iovec v[16];
    uint64_t offered = 0;
    const size_t n = gather_joined(&cursor, v, &offered);
    if (n == 0 || offered == 0) return 0;
    const ssize_t took = m_socket->send_vec(v, n);
    if (took <= 0) {
      const int err = plat::net::last_error();
      if (would_block(err)) {
        param->m_send_len = static_cast<uint32_t>(sent);
        m_write_wanted = true;
        m_reactor->set_mask(handle(), read_mask());
        return rc::would_block;
      }
      if (m_sink) m_sink->on_error(err, 0, this);
      TQN_LOG_ERROR("socket_io_tcp_t::send closed , all_req = "
                    << data->total_length() << ", write_bytes = " << static_cast<long>(took)
                    << ", total_sent_bytes = " << static_cast<unsigned long long>(sent)
                    << ", param->m_send_len = " << param->m_send_len << ", errno = " << err
                    << ", this = " << static_cast<const void*>(this) << "\n");
      close(999);
      return 999;
    }
    sent += static_cast<uint64_t>(took);
    if (static_cast<uint64_t>(took) < offered) {
      param->m_send_len = static_cast<uint32_t>(sent);
      if (m_socket->is_open()) {
        m_write_wanted = true;
        m_reactor->set_mask(handle(), read_mask());
      }
      return rc::would_block;
    }
  }
  return 0;
}

// ---- UDP ----------------------------------------------------------------------------------------

socket_io_udp_t::socket_io_udp_t(udp_acceptor_t* listener, socket_base_t* socket,
                                 async_socket_sink_it* sink, io_repo_t* reactor,
                                 socket_ctx_t* local, socket_ctx_t* remote, bool hold_fd)
    : socket_io_t(socket, sink, reactor, local, remote, hold_fd, true), m_listener(listener) {
  if (m_listener) {
    m_listener->add_ref();
    m_backlog.set_limits(m_listener->backlog_limits());
  }
  if (!hold_fd && m_reactor && m_socket && m_socket->is_open())
    m_reactor->register_io(handle(), read_mask(), this);
  if (m_socket && m_socket->is_open()) {
    m_rcv_buf = plat::net::get_int_option(m_socket->fd(), SOL_SOCKET, SO_RCVBUF);
    m_snd_buf = plat::net::get_int_option(m_socket->fd(), SOL_SOCKET, SO_SNDBUF);
  }
}

socket_io_udp_t::~socket_io_udp_t() {
  if (m_socket && m_socket->is_open()) close(0);
  leave_listener();
}

void socket_io_udp_t::leave_listener() {
  if (!m_listener) return;
  udp_acceptor_t* l = m_listener;
  m_listener = nullptr;
  l->remove_peer(m_remote_ctx.get());
  l->release();
}

int socket_io_udp_t::close(int reason) {
  const int r = socket_io_t::close(reason);
  m_backlog.clear();
  leave_listener();
  return r;
}

int socket_io_udp_t::set_opt(int option, void* value) {
  switch (option) {
    case sock_opt::udp_backlog_set:
      if (!value) return rc::invalid;
      report_drops(m_backlog.set_limits(*static_cast<const udp_backlog_limits_t*>(value)));
      return 0;
    case sock_opt::pause_read: {
      const int r = socket_io_t::set_opt(option, value);
      if (r == 0 && !m_read_paused && !m_backlog.empty()) schedule_drain();
      return r;
    }
    default: return socket_io_t::set_opt(option, value);
  }
}

int socket_io_udp_t::get_opt(int option, void* out) {
  if (option != sock_opt::udp_backlog_get) return socket_io_t::get_opt(option, out);
  if (!out) return rc::invalid;
  *static_cast<udp_backlog_state_t*>(out) = m_backlog.state();
  return 0;
}

int socket_io_udp_t::on_data_indicate(msg_db_t* data, async_socket_it* socket, socket_ctx_t* peer) {
  if (!data || !m_sink || (!m_read_paused && m_backlog.empty()))
    return socket_io_t::on_data_indicate(data, socket, peer);
  report_drops(m_backlog.push(data, peer));
  if (!m_read_paused) schedule_drain();
  return 0;
}

namespace {
struct drain_op {
  void operator()(socket_io_udp_t* s) const { s->drain_backlog(); }
};
using drain_msg_t = deferred_msg_op_t<socket_io_udp_t, ref_auto_ptr<socket_io_udp_t>, drain_op>;
}  // namespace

void socket_io_udp_t::schedule_drain() {
  if (m_drain_posted) return;
  if (thread_wrapper_t* t = thread_wrapper_t::current()) {
    msg_it* m = new drain_msg_t(this);
    if (t->enqueue_msg(m) == 0) {
      m_drain_posted = true;
      return;
    }
    m->release();
  }
  drain_backlog();  // no queue takes it: at once
}

void socket_io_udp_t::drain_backlog() {
  m_drain_posted = false;
  ref_auto_ptr<socket_io_t> keep(this);
  udp_backlog_t::entry_t e;
  while (!m_read_paused && m_sink && m_socket && m_socket->is_open() && m_backlog.pop(&e))
    m_sink->on_data_indicate(e.data, this, e.peer.get());
}

void socket_io_udp_t::report_drops(uint32_t n) {
  if (n && m_listener) m_listener->note_backlog_drops(n, m_remote_ctx.get());
}

int socket_io_udp_t::on_read(io_handle_t h) {
  if (!m_sink) {
    if (m_reactor) m_reactor->set_mask(h, read_mask());
    return 0;
  }
  ref_auto_ptr<socket_io_t> keep(this);
  msg_db_t* db = msg_db_t::new_instance(kReadSize);
  if (!db) return 0;
  const uint32_t flags = m_local_ctx ? static_cast<uint32_t>(m_local_ctx->m_flags) : 0;
  const bool want_from = (flags & tp_flag::peer_addr) || (flags & tp_flag::udp_follow_none);
  sockaddr_in6 from{};
  socklen_t from_len = sizeof from;
  bool truncated = false;
  const ssize_t n = m_socket->recv_from(db->wr(), want_from ? reinterpret_cast<sockaddr*>(&from) : nullptr,
                                        want_from ? &from_len : nullptr, &truncated);
  if (n < 0) {
    const int err = plat::net::last_error();
    db->release();
    if (would_block(err)) return rc::pending;
    if (err == plat::net::kWsaEnetreset || err == plat::net::kWsaEconnrefused) {
      // An ICMP message about an earlier datagram: never a reason to close.
      TQN_LOG_WARNING("socket_io_udp_t::on_read, skip " << err << " fd = " << static_cast<long>(h)
                      << ", errno = " << err << ", this = " << static_cast<const void*>(this) << "\n");
      return rc::pending;
    }
    m_sink->on_error(err, 0, this);
    TQN_LOG_WARNING("socket_io_udp_t::on_read fd = " << static_cast<long>(h) << ", errno = " << err
                    << ", this = " << static_cast<const void*>(this) << "\n");
    socket_io_t::on_close(h, io_mask::close);
    return -1;
  }
  if (truncated) {
    ++m_drop_oversized;
    TQN_LOG_WARNING("socket_io_udp_t::on_read oversized datagram dropped, fd = "
                    << static_cast<long>(h) << ", this = " << static_cast<const void*>(this) << "\n");
    db->release();
    return 0;
  }
  db->commit_write(static_cast<uint32_t>(n));
  socket_ctx_t* peer = nullptr;
  socket_ctx_ptr sender;
  if (want_from) {
    sender = socket_ctx_t::new_instance(reinterpret_cast<sockaddr*>(&from),
                                        static_cast<uint32_t>(m_local_ctx->m_flags), 0);
    if (flags & tp_flag::udp_follow_none) {
      if (m_remote_ctx && sender) {
        const uint32_t count = sender->m_addr_ver == 1 ? 4 : 16;
        const void* a = sender->m_addr_ver == 1 ? static_cast<const void*>(&sender->m_addr.v4.sin_addr)
                                                : static_cast<const void*>(&sender->m_addr.v6.sin6_addr);
        const void* b = m_remote_ctx->m_addr_ver == 1
                            ? static_cast<const void*>(&m_remote_ctx->m_addr.v4.sin_addr)
                            : static_cast<const void*>(&m_remote_ctx->m_addr.v6.sin6_addr);
        int diff = 0;
        if (compare_bytes(a, b, count, &diff, count) != 0 || diff != 0 ||
            sender->m_port != m_remote_ctx->m_port) {
          db->release();
          return 0;
        }
      }
      sender.reset();
      peer = (flags & tp_flag::peer_addr) ? m_remote_ctx.get() : nullptr;
    } else if (sender) {
      // The socket follows its latest sender.
      m_remote_ctx = sender.get();
      m_socket->set_peer_ctx(sender.get());
      peer = (flags & tp_flag::peer_addr) ? m_remote_ctx.get() : nullptr;
    }
  }
  return m_sink->on_data_indicate(db, this, peer);
}

int socket_io_udp_t::send_post(msg_db_t* data, postpone_it* postpone, async_socket_param_t* param) {
  if (!data || !param) return rc::invalid;
  if (postpone) {
    postpone->before_send(data);
    postpone->dispose();
  }
  if (!m_socket || !m_socket->is_open()) return rc::not_init;
  const uint32_t q = m_local_ctx ? m_local_ctx->m_qos_value : 0;
  uint32_t last = m_tos;
  if (m_listener) m_listener->get_opt(sock_opt::tos_get, &last);
  if (q != last) {
    if (m_listener) m_listener->set_opt(sock_opt::tos_set, const_cast<uint32_t*>(&q));
    else m_tos = q;
    const int v = static_cast<int>(q);
    m_socket->set_opt(IPPROTO_IP, IP_TOS, &v, 4, false);
  }
  msg_db_t* cursor = data;
  while (cursor) {
    iovec v[16];
    uint64_t offered = 0;
    const size_t n = gather(&cursor, v, &offered);
    if (n == 0) break;
    if (m_socket->send_to(v, n) < 0) {
      const int err = plat::net::last_error();
      if (err == 10035) ++m_drop_block;
      else if (err == 11 || err == 10036) ++m_drop_other;
    }
  }
  return 0;
}

}  // namespace tqn
