#include "tp/ssl_connector.h"

#include <openssl/err.h>

#include <cerrno>
#include <cstdio>

#include "platform/net/socket_ops.h"
#include "tp/ssl_io.h"
#include "tp/ssl_trace.h"
#include "util/log.h"
#include "util/result.h"
#include "util/thread/thread_wrapper.h"

namespace tqn {

namespace {

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

ssl_connector_t::~ssl_connector_t() { free_session(); }

void ssl_connector_t::free_session() {
  if (m_ssl) {
    SSL_free(m_ssl);
    m_ssl = nullptr;
  }
  // The request goes after the session that points to it.
  m_verify_args.reset();
}

int ssl_connector_t::close(int reason) {
  free_session();
  return tcp_connector_t::close(reason);
}

int ssl_connector_t::on_write(io_handle_t h) {
  ref_auto_ptr<async_connector_t> keep(this);
  if (!m_socket_handle) return 0;
  if (!m_tcp_up) {
    m_tcp_up = true;
    TQN_LOG_INFO("ssl_connector_t::on_write fd = " << static_cast<long>(h) << ", TCP handshake used = "
                 << m_tcp_handshake_tick.elapsed() << ", this = " << static_cast<const void*>(this) << "\n");
    m_ssl_handshake_tick.set();
    sockaddr_in6 a{};
    socklen_t len = sizeof a;
    if (plat::net::local_address(m_socket_handle->fd(), reinterpret_cast<sockaddr*>(&a), &len)) {
      m_local_ctx->set_sock_addr(reinterpret_cast<sockaddr*>(&a), len);
      m_local_ctx->update_port();
    } else {
      TQN_LOG_ERROR("ssl_connector_t::on_write failed to retrive local address, errno = "
                    << plat::net::last_error() << "\n");
    }
  }
  m_io_repo->set_mask(h, io_mask::read | io_mask::close | io_mask::connect);
  return ssl_connect();
}

int ssl_connector_t::on_read(io_handle_t h) {
  // Readable before the TCP connection was seen up: the TCP probe decides (it comes back
  // through on_write when the connection is there).
  if (!m_tcp_up) return tcp_connector_t::on_read(h);
  ref_auto_ptr<async_connector_t> keep(this);
  return ssl_connect();
}

int ssl_connector_t::on_close(io_handle_t h, uint8_t mask) {
  if (!m_tcp_up) return tcp_connector_t::on_close(h, mask);
  ref_auto_ptr<async_connector_t> keep(this);
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", mask);
  TQN_LOG_ERROR("ssl_connector_t::on_close handle = " << static_cast<long>(h) << ", mask = " << hex
                << ", errno = " << plat::net::last_error() << ", this = " << static_cast<const void*>(this) << "\n");
  free_session();
  drop_socket();
  sink_ref sink;
  sink = m_sink.get();
  if (!sink) return rc::missing;
  sink->on_connect_ex(tp_rc::closed_below, nullptr, thread_wrapper_t::current(), m_remote_ctx.get());
  return 0;
}

int ssl_connector_t::ssl_connect() {
  if (!m_socket_handle || !m_socket_handle->is_open()) return rc::not_init;
  if (!m_ssl) {
    // The TLS context the address context carries, else the process-wide client context.
    ssl_ctx_t* carried = m_local_ctx ? m_local_ctx->m_ssl_ctx : nullptr;
    if (carried && carried->is_setup()) {
      m_ctx = carried;
    } else {
      carried = nullptr;
      ssl_cli_ctx_t* cli = ssl_cli_ctx_t::existing();
      m_ctx = (cli && cli->is_setup()) ? cli : nullptr;
    }
    if (!m_ctx) {
      TQN_LOG_ERROR("ssl_connector_t::ssl_connect() no TLS context, this = " << static_cast<const void*>(this) << "\n");
      fail_handshake(0, 0);
      return rc::not_init;
    }
    const std::string host = m_remote_ctx ? m_remote_ctx->m_host : std::string();
    m_verify_args = std::make_unique<ssl_verify_request_t>();
    m_verify_args->m_callback = m_local_ctx->m_verify_callback;
    if (carried) {
      m_verify_args->m_verify_mode = carried->verify_mode();
    } else {
      m_verify_args->m_verify_mode = m_local_ctx->m_verify_mode;
      m_verify_args->m_verify_param = m_local_ctx->m_verify_param;
    }
    m_verify_args->m_accepted_fingerprints = m_ctx->accepted_fingerprints();
    m_verify_args->m_host = host;
    m_ssl = SSL_new(m_ctx->get_ctx());
    if (!m_ssl) {
      m_ctx->export_ssl_error();
      return fail_handshake(SSL_ERROR_SSL, 0);
    }
    SSL_set_app_data(m_ssl, m_verify_args.get());
    SSL_set_connect_state(m_ssl);
    SSL_set_fd(m_ssl, m_socket_handle->fd());
    TQN_LOG_INFO("ssl_connector_t::ssl_connect() connect to " << lower(host) << ", verify mode:"
                 << m_verify_args->m_verify_mode << ", this = " << static_cast<const void*>(this) << "\n");
    if (m_remote_ctx) {
      std::string sni = host;
      const ssl_service_names_t names = ssl_service_names();
      if (!names.tunnel_host.empty() && !names.service_host.empty() && host == names.tunnel_host)
        sni = names.service_host;
      if (SSL_set_tlsext_host_name(m_ssl, sni.c_str()) != 1) {
        TQN_LOG_WARNING("ssl_connector_t::ssl_connect() set server name failed, this = "
                        << static_cast<const void*>(this) << "\n");
        ERR_clear_error();
      }
    }
    SSL_set_msg_callback(m_ssl, &ssl_session_msg_trace);
    if (SSL_set_msg_callback_arg(m_ssl, this) != 1) {
      TQN_LOG_INFO("ssl_connector_t::ssl_connect() failed to regist SSL callback args, m_ssl = "
                   << static_cast<const void*>(m_ssl) << ", this = " << static_cast<const void*>(this) << "\n");
    }
  }
  ERR_clear_error();
  errno = 0;
  const int rt = SSL_connect(m_ssl);
  if (rt == 1) {
    const plat::net::socket_t fd = m_socket_handle->fd();
    m_io_repo->unregister_io(fd);
    std::string subject;
    m_ctx->export_peer_certificate(m_ssl, &subject);
    const std::string remote_text = m_remote_ctx ? m_remote_ctx->to_stream() : std::string("NULL");
    TQN_LOG_INFO("ssl_connector_t::on_connect_ex successful, cipher=" << SSL_get_cipher_name(m_ssl)
                 << ", version = " << SSL_get_version(m_ssl) << ",SSL handshake used = "
                 << m_ssl_handshake_tick.elapsed() << ", ssl_subject = " << subject
                 << ", remote_ctx = \"" << remote_text << "\", this = " << static_cast<const void*>(this) << "\n");
    // Only certificates other than the service's own are recorded; the certificate's names are
    // compared, not searched for in the summary.
    X509* peer = SSL_get1_peer_certificate(m_ssl);
    const bool own = ssl_cert_is_service_own(peer, ssl_service_names());
    X509_free(peer);
    if (!subject.empty() && !own) m_local_ctx->m_ssl_subject = subject;
    socket_base_ptr base = m_socket_handle;
    m_socket_handle.reset();  // the descriptor and the session belong to the TLS socket now
    SSL* session = m_ssl;
    m_ssl = nullptr;
    sink_ref sink;
    sink = m_sink.get();
    async_socket_ptr s(new ssl_cli_t(session, base.get(), sink.get(), m_io_repo, m_local_ctx.get(),
                                     m_remote_ctx.get(), std::move(m_verify_args)));
    if (m_owner) m_owner->set_opt(sock_opt::attach_lower, s.get());
    static_cast<ssl_cli_t*>(s.get())->on_connect_ex(0, nullptr, thread_wrapper_t::current(), m_remote_ctx.get());
    return 0;
  }
  const int err = SSL_get_error(m_ssl, rt);
  if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
    ++m_pending_steps;
    TQN_LOG_INFO("ssl_connector_t::ssl_connect() in progress, result = " << tls_rc::in_progress
                 << ", ssl_err = " << err << ", this = " << static_cast<const void*>(this) << "\n");
    uint8_t mask = io_mask::read | io_mask::close | io_mask::connect;
    if (err == SSL_ERROR_WANT_WRITE) mask |= io_mask::write;
    m_io_repo->set_mask(m_socket_handle->fd(), mask);
    return tls_rc::in_progress;
  }
  return fail_handshake(err, rt);
}

int ssl_connector_t::fail_handshake(int ssl_err, int rt) {
  const int sys = plat::net::winsock_error(errno);
  m_result = m_verify_args ? m_verify_args->m_error : 0;
  if (m_result != 0) {
    ssl_ctx_t* carried = m_local_ctx ? m_local_ctx->m_ssl_ctx : nullptr;
    if (carried) {
      carried->set_last_summary(m_verify_args->m_cert_summary);
      carried->export_ssl_error(static_cast<unsigned long>(m_result));
    } else if (m_local_ctx) {
      m_local_ctx->m_cert_summary = m_verify_args->m_cert_summary;
      export_ssl_error(m_local_ctx.get(), static_cast<unsigned long>(m_result));
    }
  }
  TQN_LOG_ERROR("ssl_connector_t::ssl_connect() failed, ssl_err = " << ssl_err << ", rt = " << rt
                << ", get_last_errno() = " << sys << ", this = " << static_cast<const void*>(this) << "\n");
  if (m_ctx) m_ctx->export_ssl_error();
  else ERR_clear_error();
  sink_ref sink;
  sink = m_sink.get();
  if (sink) sink->on_error(sys, m_result, nullptr);
  free_session();
  drop_socket();
  m_timer.cancel();
  m_timer.schedule(this, 0, 1, true);
  return rc::failed;
}

void ssl_connector_t::timer_work() {
  TQN_LOG_INFO("ssl_connector_t::timer_work who_is = " << m_tcp_handshake_tick.elapsed()
               << ", this = " << static_cast<const void*>(this) << "\n");
  ref_auto_ptr<async_connector_t> keep(this);
  sink_ref sink;
  sink = m_sink.get();
  if (sink)
    sink->on_connect_ex(m_result != 0 ? m_result : tls_rc::handshake_failed, nullptr,
                        thread_wrapper_t::current(), m_remote_ctx.get());
}

}  // namespace tqn
