/*
 * Runs one TLS session over one non-blocking TCP descriptor and passes plain data, send readiness,
 * errors and closure to a sink. The reactor calls on_read, on_write and on_close; until
 * m_connected is set, reads and writes go to handshake_event instead. The server class steps
 * SSL_accept from those events under one timer, while the client class starts out connected. A
 * send that blocks records what it waits for in m_write_wanted or m_write_on_read, and a later
 * event answers with on_send(0). m_hold_fd at -1 and a null m_ssl mark a closed object, and
 * callbacks hold a reference because the sink may drop the last one.
 */
#include "tp/ssl_io.h"

#include <openssl/err.h>

#include <cerrno>

#include "platform/net/socket_ops.h"
#include "util/log.h"
#include "util/result.h"
#include "util/thread/thread_wrapper.h"

namespace tqn {

namespace {

// Read when an ssl_svr_t is constructed, so a new value leaves handshakes already running on their
// old limit.
std::atomic<uint32_t> g_handshake_timeout_ms{ssl_svr_t::kHandshakeTimeoutMs};

}  // namespace

// ---- common part ----------------------------------------------------------------------------

ssl_io_t::ssl_io_t(socket_base_t* socket, SSL* ssl, async_socket_sink_it* sink, io_repo_t* reactor,
                   socket_ctx_t* local, socket_ctx_t* remote, ssl_ctx_t* ctx, bool keep_fd)
    : m_ssl(ssl), m_socket(socket), m_reactor(reactor), m_local_ctx(local), m_remote_ctx(remote),
      m_ssl_ctx(ctx), m_keep_fd(keep_fd) {
  m_sink = sink;
  if (m_socket && m_socket->is_open()) {
    m_hold_fd = m_socket->fd();
    // The buffers are to be at least 64 KiB. Linux sizes a TCP socket's buffers itself and grows
    // them far beyond that under load; setting a size would stop that, so they are left alone.
  }
}

ssl_io_t::~ssl_io_t() {
  // The derived part is gone by now, so this runs ssl_io_t::close even for an ssl_svr_t.
  if (m_ssl || m_hold_fd != -1) close(0);
  msg_db_t::safe_release(&m_spare);
}

uint8_t ssl_io_t::mask() const {
  uint8_t m = io_mask::read | io_mask::close;
  // Write interest is added only while a write waits: an idle socket is nearly always writable and
  // would keep reporting.
  if (m_write_wanted) m |= io_mask::write;
  return m;
}

void ssl_io_t::update_mask() {
  if (m_reactor && m_hold_fd != -1) m_reactor->set_mask(m_hold_fd, mask());
}

// Callers zero errno before the OpenSSL call and read this right after it, so neither a stale nor
// a later value is reported.
int ssl_io_t::sys_error() { return plat::net::winsock_error(errno); }

void ssl_io_t::export_error() {
  if (m_ssl_ctx) m_ssl_ctx->export_ssl_error();
  else ERR_clear_error();
}

// The hook runs and is disposed of before the send, whatever the send then returns. A remainder
// sent later through send does not pass through it again.
int ssl_io_t::send_post(msg_db_t* data, postpone_it* postpone, async_socket_param_t* param) {
  if (postpone) {
    postpone->before_send(data);
    postpone->dispose();
  }
  return send(data, param);
}

// The caller keeps ownership of data on every path. On would_block, m_send_len tells how many
// bytes were taken, and the caller resends from there after on_send(0).
int ssl_io_t::send(msg_db_t* data, async_socket_param_t* param) {
  if (!m_ssl) return rc::not_init;
  if (!data) return rc::invalid;
  const uint32_t total = data->total_length();
  if (total == 0) return 0;
  // One contiguous range: a chain whose ranges follow each other in memory (one header, or the
  // headers of one read block) is written in place.
  msg_db_t* flat = nullptr;
  const char* p = data->rd();
  const char* end = p + data->length();
  // Headers of 2047, 2047 and 906 bytes lying back to back move end to p + 5000, which equals p +
  // total, so no copy is made. The first gap sets end to null, which stops the loop and forces
  // linearize. Empty headers are skipped, so where they point does not matter.
  for (const msg_db_t* h = data->next(); h && end; h = h->next()) {
    if (h->length() == 0) continue;
    end = h->rd() == end ? end + h->length() : nullptr;
  }
  if (end != p + total) {
    flat = data->linearize();
    if (!flat) return rc::full;
    p = flat->rd();
  }
  uint32_t done = 0;
  bool blocked_write = false, blocked_read = false;
  int result = 0;
  while (done < total) {
    // SSL_get_error also looks at the thread's error queue, so an entry left by another session
    // would make a good call look failed.
    ERR_clear_error();
    errno = 0;
    const int n = SSL_write(m_ssl, p + done, static_cast<int>(total - done));
    const int err = SSL_get_error(m_ssl, n);
    if (err == SSL_ERROR_NONE) {
      if (n <= 0) break;
      done += static_cast<uint32_t>(n);
      continue;
    }
    if (err == SSL_ERROR_WANT_WRITE) {
      blocked_write = true;
      break;
    }
    if (err == SSL_ERROR_WANT_READ) {  // the session needs the peer's data first
      blocked_read = true;
      break;
    }
    // The session stays open here and the sink is not called; the caller learns of the failure
    // from the result.
    if (err == SSL_ERROR_SYSCALL) {
      export_error();
      result = tls_rc::write_failed;
    } else if (err == SSL_ERROR_ZERO_RETURN) {
      result = tls_rc::peer_closed;
    } else {
      const int sys = sys_error();
      // The sink may drop the last reference in on_error, and export_error and close still need
      // the object.
      ref_auto_ptr<ssl_io_t> keep(this);
      if (m_sink) m_sink->on_error(sys, err, this);
      export_error();
      close(tls_rc::write_failed);
      result = tls_rc::write_failed;
    }
    break;
  }
  // Only locals are used from here to the return of a failed result, because keep may just have
  // released the object.
  if (flat) flat->release();
  if (result != 0) return result;
  if (done == total) return 0;
  if (param) param->m_send_len = done;
  if (blocked_write) {
    m_write_wanted = true;
    update_mask();
  } else if (blocked_read) {
    // No mask change is needed, as read interest is permanent. on_read clears the flag and calls
    // on_send(0).
    m_write_on_read = true;
  }
  return rc::would_block;
}

// Does not notify the sink; callers do that afterwards. A second call finds nothing open and
// returns not_init. m_connected is left as it was, so it says that the handshake finished, not
// that the session is still open.
int ssl_io_t::close(int) {
  if (!m_ssl && m_hold_fd == -1) return rc::not_init;
  int result = 0;
  if (m_socket) {
    // Unregistered before the descriptor closes, because the system may hand the same number to a
    // new connection at once.
    if (m_reactor && m_socket->is_open()) m_reactor->unregister_io(m_socket->fd());
    // The socket object shuts the session down and frees it with the descriptor.
    m_socket->close();
    m_socket.reset();
  } else {
    if (m_reactor && m_hold_fd != -1) m_reactor->unregister_io(m_hold_fd);
    // With m_keep_fd set, neither the session nor the descriptor is freed here. Both classes below
    // pass false.
    if (!m_keep_fd && m_hold_fd != -1) {
      if (m_ssl) {
        // SSL_shutdown writes its closing alert through the descriptor, so it has to come before
        // close_socket.
        SSL_shutdown(m_ssl);
        SSL_free(m_ssl);
      }
      if (!plat::net::close_socket(m_hold_fd)) result = rc::failed;
    }
  }
  m_hold_fd = -1;
  m_ssl = nullptr;
  m_write_wanted = false;
  m_write_on_read = false;
  msg_db_t::safe_release(&m_spare);
  return result;
}

void ssl_io_t::on_close(int reason, async_socket_it*) {
  ref_auto_ptr<ssl_io_t> keep(this);
  close(reason);
  if (m_sink) m_sink->on_close(reason, this);
}

// Ownership of the block passes to the caller, which sends it up or puts it back in m_spare.
msg_db_t* ssl_io_t::take_read_block() {
  msg_db_t* db = m_spare;
  m_spare = nullptr;
  return db ? db : msg_db_t::new_instance(kChunkSize);
}

int ssl_io_t::on_read(io_handle_t) {
  ref_auto_ptr<ssl_io_t> keep(this);
  if (!m_connected) {
    handshake_event();
    return tls_rc::not_connected;
  }
  uint32_t delivered = 0;
  int result = 0;
  socket_ctx_t* peer =
      (m_local_ctx && (m_local_ctx->m_flags & tp_flag::peer_addr)) ? m_remote_ctx.get() : nullptr;
  // Past the budget, only what the session already decrypted is taken: no readiness event
  // would come for it.
  while (m_ssl && m_sink && (delivered < kReadBudget || SSL_pending(m_ssl) > 0)) {
    msg_db_t* db = take_read_block();
    if (!db) {
      result = rc::full;
      break;
    }
    // The session decrypts into the block straight away, a record at a time, until the block is
    // full or the session wants more from the peer; the block goes up as one chain.
    uint32_t got = 0;
    int n = 0, err = SSL_ERROR_NONE;
    while (got < kChunkSize) {
      ERR_clear_error();
      errno = 0;
      // SSL_read returns at most one record. With two records of 16384 bytes waiting, the calls
      // give 16384 and then 16368, which fills the block; the last 16 bytes stay in the session,
      // where SSL_pending finds them.
      n = SSL_read(m_ssl, db->wr() + got, static_cast<int>(kChunkSize - got));
      err = SSL_get_error(m_ssl, n);
      if (err != SSL_ERROR_NONE || n <= 0) break;
      got += static_cast<uint32_t>(n);
    }
    // What the failing call left to report, taken before the sink runs and changes it.
    const int sys = sys_error();
    const bool failed = err != SSL_ERROR_NONE && err != SSL_ERROR_WANT_READ &&
                        err != SSL_ERROR_WANT_WRITE && err != SSL_ERROR_ZERO_RETURN;
    if (failed) export_error();
    if (got > 0) {
      delivered += got;
      // The block now belongs to the sink and is not touched again. 5000 bytes go up as pieces of
      // 2047, 2047 and 906. An err that ended the inner loop is handled below, after the data:
      // bytes followed by a clean shutdown give on_data_indicate, then on_close.
      m_sink->on_data_indicate(db->commit_pieces(got, kReadSize), this, peer);
      if (err == SSL_ERROR_NONE) continue;  // the block was filled
      if (!m_ssl || !m_sink) break;         // the sink closed the session
    } else {
      // Nothing came: the block waits for the next readiness event.
      m_spare = db;
      if (err == SSL_ERROR_NONE) break;
    }
    if (err == SSL_ERROR_WANT_READ) break;
    if (err == SSL_ERROR_WANT_WRITE) {  // the session must send first (renegotiation)
      m_write_wanted = true;
      update_mask();
      break;
    }
    if (err == SSL_ERROR_ZERO_RETURN) {
      TQN_LOG_WARNING("ssl_io_t::on_read ssl clean shutdown, ssl_err = " << err << ", get_last_errno() = "
                      << sys << ", this = " << static_cast<const void*>(this) << "\n");
      // Closed first: the descriptor stays readable at its end and would report again.
      close(tls_rc::peer_closed);
      m_sink->on_close(tls_rc::peer_closed, this);
      result = tls_rc::peer_closed;
      break;
    }
    // Any other outcome ends the session, also a library error seen while the last system
    // error says "would block": it is not a retryable condition.
    TQN_LOG_ERROR("ssl_io_t::on_read ssl socket closed exception, ssl_err = "
                  << err << ", m_ssl_ctx = " << static_cast<const void*>(m_ssl_ctx.get())
                  << ", get_last_errno() = " << sys << ", read_bytes = " << n
                  << ", this = " << static_cast<const void*>(this) << "\n");
    m_sink->on_error(sys, err, this);
    close(tp_rc::closed_below);
    // Tested again because on_error may have changed the sink.
    if (m_sink) m_sink->on_close(tp_rc::closed_below, this);
    result = tls_rc::read_failed;
    break;
  }
  if (m_write_on_read && m_ssl && m_sink && result == 0) {
    // Cleared before the callback, since the sink may send from inside it and block on a read
    // again.
    m_write_on_read = false;
    m_sink->on_send(0, this);
  }
  return result;
}

int ssl_io_t::on_write(io_handle_t) {
  ref_auto_ptr<ssl_io_t> keep(this);
  if (!m_connected) {
    handshake_event();
    return tls_rc::not_connected;
  }
  if (!m_sink) return rc::failed;
  // Cleared before on_send: a send made inside the callback may block and set the flag anew, and
  // clearing it afterwards would lose that wake-up.
  m_write_wanted = false;
  update_mask();
  m_sink->on_send(0, this);
  return 0;
}

int ssl_io_t::on_close(io_handle_t h, uint8_t close_mask) {
  char bits[9];
  // Highest bit first, so 0x05 prints as 00000101.
  for (int i = 0; i < 8; ++i) bits[i] = (close_mask & (0x80 >> i)) ? '1' : '0';
  bits[8] = 0;
  TQN_LOG_WARNING("ssl_io_t::on_close fd = " << static_cast<long>(h) << ", hold_fd = " << m_hold_fd
                  << ", close_mask = " << bits << ", errno = " << sys_error()
                  << ", this = " << static_cast<const void*>(this) << "\n");
  ref_auto_ptr<ssl_io_t> keep(this);
  // A session already closed from this side stops here, so the sink is not told twice.
  if (m_hold_fd == -1 || !m_reactor) return rc::not_init;
  close(tp_rc::closed_below);
  if (m_sink) m_sink->on_close(tp_rc::closed_below, this);
  return 0;
}

// What value holds depends on the option: a context pointer for change_peer, a pointer to a count
// of seconds for keepalive, and for the buffer sizes the number itself cast to a pointer.
int ssl_io_t::set_opt(int option, void* value) {
  switch (option) {
    case sock_opt::attach_lower: return 0;
    case sock_opt::change_peer:
      if (!m_socket) return rc::failed;
      m_remote_ctx = static_cast<socket_ctx_t*>(value);
      m_socket->set_peer_ctx(static_cast<socket_ctx_t*>(value));
      return 0;
    case sock_opt::keepalive: {
      if (!value) return rc::invalid;
      if (!m_socket || !m_socket->is_open()) return 15;
      // 60 seconds become 60000 ms, with 15000 ms as the last argument.
      const uint32_t ms = *static_cast<uint32_t*>(value) * 1000u;
      plat::net::set_keepalive(m_socket->fd(), ms, ms / 4);
      return 0;
    }
    case sock_opt::send_buffer:
    case sock_opt::recv_buffer:
      if (!m_socket || !m_socket->is_open()) return rc::failed;
      plat::net::set_int_option(m_socket->fd(), SOL_SOCKET,
                                option == sock_opt::send_buffer ? SO_SNDBUF : SO_RCVBUF,
                                static_cast<int>(reinterpret_cast<intptr_t>(value)));
      return 0;
    default: return rc::failed;
  }
}

// The type behind out follows the option. Contexts come back as plain pointers with no reference
// added for the caller.
int ssl_io_t::get_opt(int option, void* out) {
  if (!out) return rc::invalid;
  switch (option) {
    case sock_opt::local_ctx: *static_cast<socket_ctx_t**>(out) = m_local_ctx.get(); return 0;
    case sock_opt::remote_ctx: *static_cast<socket_ctx_t**>(out) = m_remote_ctx.get(); return 0;
    case sock_opt::copy_before_send: *static_cast<uint8_t*>(out) = 0; return 0;
    default: return rc::invalid;
  }
}

// ---- client ---------------------------------------------------------------------------------

ssl_cli_t::ssl_cli_t(SSL* ssl, socket_base_t* socket, async_socket_sink_it* sink, io_repo_t* reactor,
                     socket_ctx_t* local, socket_ctx_t* remote,
                     std::unique_ptr<ssl_verify_request_t> request)
    : ssl_io_t(socket, ssl, sink, reactor, local, remote, ssl_cli_ctx_t::existing(), false),
      m_request(std::move(request)) {
  if (!m_socket || !m_socket->is_open()) return;
  m_socket->set_nonblocking();
  // From here the socket object frees the session when it closes, which is why close leaves
  // SSL_free out on that path.
  m_socket->set_ssl(ssl);
  if (m_reactor) {
    // The descriptor may still have a handler from the connect phase; it goes before this object
    // registers.
    m_reactor->unregister_io(m_hold_fd);
    m_reactor->register_io(m_hold_fd, mask(), this);
  }
  // The session arrives with its handshake done, so the first read event goes straight to data.
  m_connected = true;
}

ssl_cli_t::~ssl_cli_t() {
  // The session (freed with the socket) points at the request: close before it goes.
  if (m_ssl || m_hold_fd != -1) close(0);
}

void ssl_cli_t::on_connect_ex(int, async_socket_it*, thread_wrapper_t* thread, socket_ctx_t* remote) {
  ref_auto_ptr<ssl_io_t> keep(this);
  if (m_sink) m_sink->on_connect_ex(0, this, thread, remote);
}

// ---- server ---------------------------------------------------------------------------------

void ssl_svr_t::set_handshake_timeout_ms(uint32_t ms) { g_handshake_timeout_ms = ms; }
uint32_t ssl_svr_t::handshake_timeout_ms() { return g_handshake_timeout_ms.load(); }

ssl_svr_t::ssl_svr_t(socket_base_t* socket, async_socket_sink_it* sink, io_repo_t* reactor,
                     socket_ctx_t* local, socket_ctx_t* remote)
    : ssl_io_t(socket, nullptr, sink, reactor, local, remote, ssl_svr_ctx_t::existing(), false),
      m_thread(thread_wrapper_t::current()) {
  // The object holds itself so that it outlives its creator's reference while the handshake runs.
  // abandon and the successful end of handshake_step drop the hold.
  m_self = this;
  if (!m_socket || !m_socket->is_open()) return;
  m_socket->set_nonblocking();
  if (m_reactor) m_reactor->register_io(m_hold_fd, mask(), this);
  // Without a context m_ssl stays null, and the first handshake_step turns that into
  // ctx_not_created for the sink.
  SSL_CTX* ctx = m_ssl_ctx ? m_ssl_ctx->get_ctx() : nullptr;
  if (ctx) m_ssl = SSL_new(ctx);
  if (m_ssl) {
    m_socket->set_ssl(m_ssl);
    SSL_set_app_data(m_ssl, m_ssl_ctx->server_request());
    SSL_set_fd(m_ssl, m_hold_fd);
  }
  m_timer.reset(new timer_elem_t(0, m_thread));
  // One limit for the whole handshake, 300000 ms by default: later steps do not reschedule it, so
  // a slow peer cannot extend it by sending a little at a time.
  m_timer->schedule(this, handshake_timeout_ms(), 1, true);
}

ssl_svr_t::~ssl_svr_t() { m_timer.reset(); }

int ssl_svr_t::close(int reason) {
  // Closing during the handshake also ends its time limit. After a completed handshake the timer
  // is already gone and this does nothing.
  m_timer.reset();
  return ssl_io_t::close(reason);
}

void ssl_svr_t::on_connect_ex(int, async_socket_it*, thread_wrapper_t* thread, socket_ctx_t*) {
  // The thread is only passed on to the sink; steps driven by reactor events use the one that
  // constructed the object.
  handshake_step(thread ? thread : m_thread);
}

void ssl_svr_t::handshake_event() { handshake_step(m_thread); }

// The order matters: the sink is copied to a local reference, the session closes, and only then is
// the sink told. With m_hold_fd at -1, a handshake_step or on_close arriving from inside those
// callbacks returns early. Dropping m_self comes last and may leave keep as the final reference.
void ssl_svr_t::abandon(int sys_err, int code, int reason) {
  ref_auto_ptr<ssl_svr_t> keep(this);
  sink_ref sink;
  sink = m_sink.get();
  close(reason);
  if (sink) {
    sink->on_error(sys_err, code, this);
    sink->on_close(reason, this);
  }
  m_sink.reset();
  m_self.reset();
}

// Called once per event until the handshake ends; SSL_accept resumes where it stopped.
void ssl_svr_t::handshake_step(thread_wrapper_t* thread) {
  if (m_connected || m_hold_fd == -1) return;
  ref_auto_ptr<ssl_svr_t> keep(this);
  if (!m_ssl) {  // no server context to make a session from
    abandon(0, tls_rc::ctx_not_created, tp_rc::closed_below);
    return;
  }
  ERR_clear_error();
  errno = 0;
  const int rc = SSL_accept(m_ssl);
  if (rc != 1) {
    const int err = SSL_get_error(m_ssl, rc);
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
      // Assigned both ways, so a step that now waits for the peer also removes the write interest
      // of an earlier one.
      m_write_wanted = err == SSL_ERROR_WANT_WRITE;
      update_mask();
      return;
    }
    const int sys = sys_error();
    export_error();
    abandon(sys, err, tp_rc::closed_below);
    return;
  }
  // Checked after SSL_accept, when the peer's handshake data is in, and before the sink hears of
  // the connection. A nonzero result becomes the code given to on_error.
  if (const int r = m_ssl_ctx ? m_ssl_ctx->peer_check(m_ssl) : 0; r != 0) {
    const int sys = sys_error();
    export_error();
    abandon(sys, r, tp_rc::closed_below);
    return;
  }
  // Set before the sink runs, so events from now on count as data and on_timer ignores a late
  // expiry.
  m_connected = true;
  m_write_wanted = false;
  update_mask();
  m_timer.reset();
  // The sink has to take its reference during this call, because the self-hold goes right after
  // it.
  if (m_sink) m_sink->on_connect_ex(0, this, thread, m_remote_ctx.get());
  // The connection belongs to whoever the sink gave it to.
  m_self.reset();
}

int ssl_svr_t::on_close(io_handle_t h, uint8_t close_mask) {
  // A finished session reports on_close alone; an unfinished handshake goes through abandon, which
  // reports on_error first.
  if (m_connected) return ssl_io_t::on_close(h, close_mask);
  TQN_LOG_WARNING("ssl_io_t::on_close fd = " << static_cast<long>(h) << ", hold_fd = " << m_hold_fd
                  << ", handshake not done, this = " << static_cast<const void*>(this) << "\n");
  if (m_hold_fd == -1) return rc::not_init;
  abandon(sys_error(), 0, tp_rc::closed_below);
  return 0;
}

void ssl_svr_t::on_timer(timer_it*) {
  if (m_connected) return;
  TQN_LOG_WARNING("ssl_svr_t::timer_work handshake timed out, hold_fd = " << m_hold_fd
                  << ", this = " << static_cast<const void*>(this) << "\n");
  // The time-out serves as both the error code and the close reason, with the Winsock time-out
  // number as the system error.
  abandon(plat::net::kWsaEtimedout, rc::timeout, rc::timeout);
}

}  // namespace tqn
