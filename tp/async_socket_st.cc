#include "tp/async_socket_st.h"

#include "tp/multi_socket.h"

#include "tp/dns_provider.h"
#include "tp/pdu.h"
#include "tp/ssl_ctx.h"
#include "util/log.h"
#include "util/result.h"
#include "util/thread/thread_wrapper.h"

namespace tqn {

int prepare_tunnel(socket_ctx_ptr* local, socket_ctx_t* remote, uint32_t retries) {
  socket_ctx_t* target = remote ? remote->m_next : nullptr;
  if (!target) return rc::invalid;
  socket_ctx_t* old = local->get();
  socket_ctx_ptr copy(socket_ctx_t::clone(old));
  if (!copy) return rc::invalid;
  socket_ctx_t* tail = copy.get();
  for (socket_ctx_t* c = old->m_next; c; c = c->m_next) {
    socket_ctx_t* n = socket_ctx_t::clone(c);
    if (!n) break;
    n->add_ref();
    tail->m_next = n;
    tail = n;
  }
  msg_db_t* msg = msg_db_t::new_instance(kTunnelRequestSize);
  if (!msg) return rc::invalid;
  // The whole request must fit: a truncated one would connect to the wrong place.
  if (write_tunnel_request(msg, target->m_addr_text, retries) != 0) {
    TQN_LOG_ERROR("prepare_tunnel the tunnel request does not fit, target = " << target->m_addr_text.size()
                  << " bytes\n");
    msg->release();
    return rc::invalid;
  }
  if (old->m_outband_db) msg->append(old->m_outband_db->duplicate());
  if (copy->m_outband_db) copy->m_outband_db->release();
  copy->m_outband_db = msg;
  copy->set_ssl_ctx(old->m_ssl_ctx);
  old->set_ssl_ctx(nullptr);
  *local = copy;
  return 0;
}

int read_multi_preamble(socket_ctx_t* remote) {
  multi_preamble_t p;
  return parse_multi_preamble(remote ? remote->m_multi_outband_db : nullptr, &p);
}

async_socket_st::async_socket_st(socket_ctx_t* local, thread_wrapper_t* network, bool secondary,
                                 async_socket_sink_it* accept_guard)
    : m_network(network), m_local_ctx(local), m_secondary(secondary) {
  m_accept_guard = accept_guard;
}

async_socket_st::~async_socket_st() {
  release_timer();
  if (m_observer) m_observer->detach();
}

void async_socket_st::release_timer() {
  // Cancelled, not deleted: this may run inside the timer's own callback.
  if (m_connect_timer) m_connect_timer->cancel();
}

void async_socket_st::drop_lower_objects(int reason) {
  m_lower.reset();
  if (m_connector) m_connector->close(reason);
  if (m_proxy_connector) m_proxy_connector->close(reason);
  m_connector.reset();
  m_proxy_connector.reset();
  if (m_acceptor) m_acceptor->close(reason);
  m_acceptor.reset();
  leave_thread_container(&m_container);
  m_sink.reset();
}

int async_socket_st::connect(socket_ctx_t* remote, async_socket_sink_it* sink, unsigned time_wait,
                             proxy_ctx_t* proxy) {
  if (!remote) return rc::invalid;
  ref_auto_ptr<async_socket_st> keep(this);
  if (!m_secondary && m_local_ctx &&
      tp_flag::tunnel_request(static_cast<uint32_t>(m_local_ctx->m_flags))) {
    socket_ctx_t* target = remote->m_next;
    if (!target) return rc::invalid;
    m_secondary = true;
    if (prepare_tunnel(&m_local_ctx, remote, target->m_retries) != 0) return rc::invalid;
  }
  if (m_local_ctx && tp_flag::has(static_cast<uint32_t>(m_local_ctx->m_flags), tp_flag::ssl) &&
      !ssl_client_ctx_ready())
    return rc::not_init;
  if (m_lower && m_local_ctx && !m_local_ctx->is_stream()) {
    m_remote_ctx = remote;
    return m_lower->set_opt(sock_opt::change_peer, remote);
  }
  if (m_status != 1) {
    if (m_type != 0) return rc::present;
    if (!sink) return rc::invalid;
    if (m_status == 2) return rc::present;
    m_status = 1;
    m_type = 1;
    m_remote_ctx = remote;
    m_proxy_ctx = proxy;
    m_sink = sink;
    release_timer();
    if (!m_connect_timer) m_connect_timer.reset(new timer_elem_t(0, m_network));
    m_connect_timer->schedule(this, time_wait, 0, true);
    if (m_observer) m_observer->detach();
    m_observer = new resolve_observer_t(2, this);
  }
  if (const int r = resolve_step(remote, proxy, m_observer.get(), &m_remote_ctx, &m_proxy_ctx, &m_pending); r != 0)
    return r;
  connector_adaptor_t adaptor(this, m_network, m_network);
  const int r = adaptor.connect(this, m_remote_ctx.get(), m_proxy_ctx.get(), &m_connector, &m_proxy_connector);
  return r == tp_rc::proxy_auth_pending ? 0 : r;
}

int async_socket_st::listen(async_socket_sink_it* sink, int backlog) {
  if (m_local_ctx && tp_flag::has(static_cast<uint32_t>(m_local_ctx->m_flags), tp_flag::ssl) &&
      !ssl_server_ctx_ready())
    return rc::not_init;
  if (m_type != 0) return rc::present;
  if (!sink) return rc::invalid;
  if (m_status == 2) return rc::present;
  m_type = 2;
  if (m_observer) m_observer->detach();
  m_observer = new resolve_observer_t(2, this);
  m_local_ctx->m_options |= kOptBindLocal;
  if (!m_sink) m_sink = sink;
  m_acceptor = new acceptor_adaptor_t(this, m_network, m_network, this);
  const int r = m_acceptor->listen(backlog);
  if (r != 0) {
    m_type = 0;
    m_status = 0;
    on_connect_ex(tp_rc::listen_failed, nullptr, m_network, nullptr);
    return r;
  }
  if (m_local_ctx->m_flags & tp_flag::rlb) return hold_thread_container(&m_container);
  return 0;
}

int async_socket_st::send(msg_db_t* data, async_socket_param_t* param) {
  if (m_status != 2 || !m_lower) return rc::not_init;
  return m_lower->send(data, param);
}

int async_socket_st::send_post(msg_db_t* data, postpone_it* postpone, async_socket_param_t* param) {
  if (!m_lower) {
    if (postpone) postpone->dispose();
    return rc::not_init;
  }
  return m_lower->send_post(data, postpone, param);
}

int async_socket_st::close(int reason) {
  ref_auto_ptr<async_socket_st> keep(this);
  m_status = 3;
  release_timer();
  if (m_observer) m_observer->detach();
  if (m_lower) m_lower->close(reason);
  drop_lower_objects(reason);
  return 0;
}

int async_socket_st::set_opt(int option, void* value) {
  if (!value) return rc::invalid;
  // A protocol layer stacked while connecting is the lower socket from the start, so that a
  // close or the connect time-out reaches it.
  if (option == sock_opt::attach_lower) {
    m_lower = static_cast<async_socket_it*>(value);
    return 0;
  }
  if (option == sock_opt::user_value_set) return m_lower ? 0 : rc::not_init;
  async_socket_it* target = option_target(option);
  return target ? target->set_opt(option, value) : rc::not_init;
}

async_socket_it* async_socket_st::option_target(int option) const {
  if (m_lower) return m_lower.get();
  return m_acceptor ? m_acceptor->listener_for(option) : nullptr;
}

int async_socket_st::get_opt(int option, void* out) {
  if (!out) return rc::invalid;
  switch (option) {
    case sock_opt::local_ctx: *static_cast<socket_ctx_t**>(out) = m_local_ctx.get(); return 0;
    case sock_opt::remote_ctx: *static_cast<socket_ctx_t**>(out) = m_remote_ctx.get(); return 0;
    case sock_opt::owner_thread: *static_cast<thread_wrapper_t**>(out) = m_network; return 0;
    case sock_opt::network_thread: *static_cast<thread_wrapper_t**>(out) = nullptr; return 0;
    case sock_opt::connector_busy: {
      uint8_t busy = 0;
      if (m_connector) busy = m_connector->is_busy();
      else if (m_proxy_connector) busy = m_proxy_connector->is_busy();
      *static_cast<uint8_t*>(out) = busy;
      return 0;
    }
    default: {
      async_socket_it* target = option_target(option);
      return target ? target->get_opt(option, out) : rc::not_init;
    }
  }
}

void async_socket_st::report_failure(int result, thread_wrapper_t* thread, socket_ctx_t* remote) {
  if (!m_sink) return;
  if (m_local_ctx && tp_flag::has(static_cast<uint32_t>(m_local_ctx->m_flags), tp_flag::multi))
    m_sink->on_connect_ex(result, this, thread, remote);
  else
    m_sink->on_connect(result, this, m_network);
}

void async_socket_st::on_connect_ex(int result, async_socket_it* socket, thread_wrapper_t* thread,
                                    socket_ctx_t* remote) {
  ref_auto_ptr<async_socket_st> keep(this);
  if (m_status == 2 || (m_type == 1 && m_status != 1)) return;
  release_timer();
  if (result != 0) {
    m_lower.reset();
    m_status = 3;
    report_failure(result, thread, remote);
    drop_lower_objects(result);
    return;
  }
  m_lower = socket;
  if (m_type != 1 && socket && remote) m_remote_ctx = remote;
  m_status = 2;
  if (!m_sink) return;
  if (m_type != 1 && remote && tp_flag::has(static_cast<uint32_t>(remote->m_flags), tp_flag::multi)) {
    // One connection of a multi-connection group: its group's server becomes the sink.
    if (!enter_multi_group(remote, &m_sink)) {
      m_status = 3;
      close(tp_rc::bad_preamble);
    } else if (m_accept_guard && !m_accept_guard->is_accepting()) {
      close(0);
    } else {
      m_sink->on_connect_ex(0, this, thread, remote);
    }
    return;
  }
  if (m_accept_guard && !m_accept_guard->is_accepting()) {
    close(0);
    return;
  }
  m_sink->on_connect(0, this, m_network);
}

int async_socket_st::on_data_indicate(msg_db_t* data, async_socket_it*, socket_ctx_t* peer) {
  if (!m_sink) {
    if (data) data->release();
    return rc::not_init;
  }
  ref_auto_ptr<async_socket_st> keep(this);
  m_sink->on_data_indicate(data, this, peer);
  if (data) data->release();
  return 0;
}

void async_socket_st::on_send(int code, async_socket_it*) {
  if ((m_status == 1 || m_status == 2) && m_sink) m_sink->on_send(code, this);
}

void async_socket_st::on_close(int reason, async_socket_it*) {
  ref_auto_ptr<async_socket_st> keep(this);
  m_lower.reset();
  if (m_sink) m_sink->on_close(reason, this);
  drop_lower_objects(reason);
}

void async_socket_st::on_error(int sys_err, int user_err, async_socket_it*) {
  if ((m_status == 1 || m_status == 2) && m_sink) m_sink->on_error(sys_err, user_err, this);
}

void async_socket_st::on_timer(timer_it*) {
  ref_auto_ptr<async_socket_st> keep(this);
  if (m_lower) m_lower->close(rc::timeout);
  if (m_status != 1) return;
  uint8_t busy = 0;
  get_opt(sock_opt::connector_busy, &busy);
  if (busy) return;  // the timer fires again after the same interval
  release_timer();
  m_status = 3;
  report_failure(rc::timeout, m_network, m_remote_ctx.get());
  // The attempt ends with the report: its connector must not stay registered in the reactor.
  drop_lower_objects(rc::timeout);
}

void async_socket_st::on_resolved(socket_ctx_t* ctx) {
  if (m_pending) --m_pending;
  if (!ctx) {
    if (m_observer) m_observer->cancel();
    on_connect_ex(tp_rc::resolve_failed, nullptr, m_network, m_remote_ctx.get());
    return;
  }
  if (m_pending == 0) connect(ctx, m_sink.get(), 0, m_proxy_ctx.get());
}

}  // namespace tqn
