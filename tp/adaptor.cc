#include "tp/adaptor.h"

#include "tp/acceptor.h"
#include "tp/async_socket_mt.h"
#include "tp/async_socket_st.h"
#include "tp/curl_connector.h"
#include "tp/socket_http_dual.h"
#include "tp/ssl_connector.h"
#include "tp/pkg_cli.h"
#include "tp/pkg_svr.h"
#include "util/log.h"
#include "util/result.h"
#include "util/thread/thread_wrapper.h"

namespace tqn {

int connector_adaptor_t::connect(async_socket_sink_it* sink, socket_ctx_t* remote, proxy_ctx_t* proxy,
                                 ref_auto_ptr<async_connector_t>* first,
                                 ref_auto_ptr<async_connector_t>* second) {
  socket_ctx_t* local = nullptr;
  if (m_owner) m_owner->get_opt(sock_opt::local_ctx, &local);
  if (!local || !remote) return rc::invalid;
  TQN_LOG_INFO("connector_adaptor_t::connect , local_ctx = " << local->to_stream()
               << ", remote_ctx = " << remote->to_stream() << "\n");
  if (first) first->reset();
  if (second) second->reset();
  const uint32_t f = static_cast<uint32_t>(local->m_flags);
  if (proxy && (f & tp_flag::stream)) local->m_flags |= static_cast<int32_t>(tp_flag::curl);
  const uint32_t flags = static_cast<uint32_t>(local->m_flags);
  // HTTP tunnels (single or dual) over TCP or TLS; through proxies they are not supported yet.
  if (tp_flag::has(flags, tp_flag::httpt) && !tp_flag::has(flags, tp_flag::curl)) {
    if (!m_network || !m_network->reactor()) return rc::not_init;
    const bool tls = tp_flag::has(flags, tp_flag::ssl);
    ref_auto_ptr<async_connector_t> c1(tls ? new ssl_connector_t() : new tcp_connector_t()), c2;
    if (tp_flag::has(flags, tp_flag::httpdt)) c2 = tls ? new ssl_connector_t() : new tcp_connector_t();
    int pkg_mode = -1;
    if (flags & tp_flag::pkg) pkg_mode = (tp_flag::has(flags, tp_flag::rlb) ? 2 : 0) + (tp_flag::has(flags, tp_flag::multi) ? 4 : 0);
    return connect_http_tunnel(sink, m_owner.get(), m_network->reactor(), local, remote, c1.get(),
                               c2.get(), first, pkg_mode);
  }
  // Layers that later parts of the library provide.
  if ((flags & (0x4000 | 0x8000 | 0x200 | 0x400)) ||
      ((flags & tp_flag::dtls) && !tp_flag::has(flags, tp_flag::ssl))) {
    return 999;
  }
  ref_auto_ptr<async_connector_t> c;
  // A stream connection through a proxy chain (or with the CURL bits) goes through libcurl.
  if (tp_flag::has(flags, tp_flag::curl) && tp_flag::has(flags, tp_flag::ssl)) c = new curl_ssl_connector_t(proxy);
  else if (tp_flag::has(flags, tp_flag::curl)) c = new curl_connector_t(proxy);
  else if (tp_flag::has(flags, tp_flag::ssl)) c = new ssl_connector_t();
  else if (flags & tp_flag::stream) c = new tcp_connector_t();
  else c = new udp_connector_t();
  if (first) *first = c;
  if (!m_network || !m_network->reactor()) return rc::not_init;
  if (flags & tp_flag::pkg) {
    uint32_t mode = tp_flag::has(flags, tp_flag::rlb) ? 2 : 0;
    if (tp_flag::has(flags, tp_flag::multi)) mode += 4;
    ref_auto_ptr<pkg_cli_t> pkg(new pkg_cli_t(c.get(), mode));
    pkg->set_sink(sink);
    m_owner->set_opt(sock_opt::attach_lower, static_cast<async_socket_it*>(pkg.get()));
    return c->connect(pkg.get(), pkg.get(), m_network->reactor(), remote, local);
  }
  return c->connect(sink, m_owner.get(), m_network->reactor(), remote, local);
}

acceptor_adaptor_t::acceptor_adaptor_t(async_socket_it* owner, thread_wrapper_t* network,
                                       thread_wrapper_t* owner_thread, async_socket_sink_it* sink)
    : io_adaptor_t(owner, network, owner_thread) {
  m_sink = sink;
}

int acceptor_adaptor_t::listen(int backlog) {
  socket_ctx_t* local = nullptr;
  if (m_owner) m_owner->get_opt(sock_opt::local_ctx, &local);
  if (!local) return rc::invalid;
  if (!m_network || m_network->os_thread_id() != plat::thread::current_id()) return rc::wrong_state;
  const uint32_t flags = static_cast<uint32_t>(local->m_flags);
  if (tp_flag::has(flags, tp_flag::ssl)) m_listener = new ssl_acceptor_t(local, m_network->reactor(), this, m_network);
  else if (flags & tp_flag::stream) m_listener = new tcp_acceptor_t(local, m_network->reactor(), this, m_network);
  else m_listener = new udp_acceptor_t(local, m_network->reactor(), this, m_network);
  m_owner->set_opt(sock_opt::attach_lower, m_listener.get());
  return m_listener->listen(this, backlog);
}

int acceptor_adaptor_t::close(int reason) {
  m_owner.reset();
  m_sink.reset();
  if (m_listener) {
    m_listener->close(reason);
    m_listener.reset();
  }
  return 0;
}

void acceptor_adaptor_t::on_connect_ex(int result, async_socket_it* socket, thread_wrapper_t* thread,
                                       socket_ctx_t* remote) {
  if (!m_listener) return;
  ref_auto_ptr<acceptor_adaptor_t> keep(this);
  if (!socket) {
    if (result != 608 && m_sink) m_sink->on_connect_ex(result, nullptr, thread, remote);
    return;
  }
  if (!m_owner) return;
  async_socket_sink_it* top = m_owner->get_sink();
  socket_ctx_t* local = nullptr;
  m_owner->get_opt(sock_opt::local_ctx, &local);
  async_socket_ptr wrapper;
  async_socket_sink_it* wrapper_sink = nullptr;
  if (m_owner_thread == m_network) {
    auto* st = new async_socket_st(local, m_network, true, m_sink.get());
    wrapper = st;
    wrapper_sink = st;
  } else {
    auto* mt = new async_socket_mt(local, m_network, m_owner_thread, true, m_sink.get());
    wrapper = mt;
    wrapper_sink = mt;
  }
  wrapper->set_sink(top);
  const uint32_t flags = local ? static_cast<uint32_t>(local->m_flags) : 0;
  async_socket_sink_it* top_sink = wrapper_sink;
  ref_auto_ptr<pkg_svr_t> pkg;
  if (flags & tp_flag::pkg) {
    pkg = new pkg_svr_t(tp_flag::has(flags, tp_flag::rlb) ? 2 : 0);
    pkg->set_sink(wrapper_sink);
    wrapper->set_opt(sock_opt::attach_lower, static_cast<async_socket_it*>(pkg.get()));
    top_sink = pkg.get();
  } else {
    wrapper->set_opt(sock_opt::attach_lower, socket);
  }
  // HTTP listeners put an adaptor or a server HTTP socket between the connection and the layer
  // above it.
  sink_ref layer;
  async_socket_sink_it* first = make_http_accept_sink(flags, top_sink, local, remote, &layer);
  if (pkg && first == top_sink) pkg->set_opt(sock_opt::attach_lower, socket);
  socket->set_sink(first);
  first->on_connect_ex(0, socket, m_network, remote);
}

}  // namespace tqn
