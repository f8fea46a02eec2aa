#include "tp/socket_http_adaptor.h"

#include <cstring>

#include "tp/socket_http.h"
#include "util/log.h"
#include "util/result.h"
#include "util/thread/thread_wrapper.h"

namespace tqn {

namespace {

const void* socket_http_adaptor_ptr(const void* p) { return p; }

bool is_http(const std::string& s) {
  for (const char* method : {"GET ", "POST ", "CONNECT "}) {
    if (s.compare(0, std::strlen(method), method) == 0) return true;
  }
  return false;
}

}  // namespace

socket_http_adaptor_t::socket_http_adaptor_t(async_socket_sink_it* listener_sink, socket_ctx_t* local)
    : m_local_ctx(local) {
  m_listener_sink = listener_sink;
}

socket_http_adaptor_t::~socket_http_adaptor_t() = default;

void socket_http_adaptor_t::cancel_timer() {
  // Cancelled, not deleted: this may run inside the timer's own callback.
  if (m_timer && m_timer->is_scheduled()) m_timer->cancel();
}

void socket_http_adaptor_t::on_connect_ex(int result, async_socket_it* socket, thread_wrapper_t* thread,
                                          socket_ctx_t* remote) {
  ref_auto_ptr<socket_http_adaptor_t> keep(this);
  if (result != 0) {
    if (m_listener_sink) m_listener_sink->on_connect_ex(result, socket, thread, remote);
    m_accepted.reset();
    m_listener_sink.reset();
    return;
  }
  if (!m_timer) m_timer.reset(new timer_elem_t(0, thread_wrapper_t::current()));
  if (!m_timer->is_scheduled()) m_timer->schedule(this, kClassifyTimeoutMs, 1, true);
  m_accepted = socket;
  m_remote_ctx = remote;
}

int socket_http_adaptor_t::on_data_indicate(msg_db_t* data, async_socket_it*, socket_ctx_t* peer) {
  ref_auto_ptr<socket_http_adaptor_t> keep(this);
  if (!data) return 0;
  const size_t before = m_received.size();
  const uint32_t n = data->total_length();
  m_received.resize(before + n);
  if (n) data->peek(&m_received[before], n, 0);
  data->release();
  if (m_received.size() < kSniffBytes || !m_accepted || !m_listener_sink) return 0;
  // Classified: the connection is handed on and the adaptor's part, its timer included, ends.
  cancel_timer();
  async_socket_ptr accepted = m_accepted;
  m_accepted.reset();
  sink_ref listener;
  listener = m_listener_sink.get();
  m_listener_sink.reset();
  msg_db_t* bytes = msg_db_t::new_instance(static_cast<uint32_t>(m_received.size()));
  if (!bytes) {
    accepted->close(rc::failed);
    listener->on_close(rc::failed, accepted.get());
    return 0;
  }
  bytes->_write(m_received.data(), static_cast<uint32_t>(m_received.size()), nullptr);
  const bool http = is_http(m_received);
  m_received.clear();
  TQN_LOG_INFO("socket_http_adaptor_t::on_data_indicate, http = " << http << ", socket = "
               << socket_http_adaptor_ptr(accepted.get()) << ", this = " << socket_http_adaptor_ptr(this) << "\n");
  if (http) {
    socket_http_ptr h(new socket_http_t(listener.get(), m_local_ctx.get(), m_remote_ctx.get(),
                                        socket_http_t::server, uuid_t(), uuid_t()));
    accepted->set_sink(h.get());
    h->on_connect_ex(0, accepted.get(), nullptr, m_remote_ctx.get());
    h->on_data_indicate(bytes, accepted.get(), peer);
  } else {
    accepted->set_sink(listener.get());
    listener->on_connect_ex(0, accepted.get(), nullptr, m_remote_ctx.get());
    listener->on_data_indicate(bytes, accepted.get(), peer);
  }
  return 0;
}

void socket_http_adaptor_t::on_close(int reason, async_socket_it* socket) {
  ref_auto_ptr<socket_http_adaptor_t> keep(this);
  cancel_timer();
  if (m_accepted) {
    async_socket_ptr accepted = m_accepted;
    m_accepted.reset();
    accepted->close(reason);
  }
  sink_ref listener;
  listener = m_listener_sink.get();
  m_listener_sink.reset();
  if (listener) listener->on_close(reason, socket);
}

void socket_http_adaptor_t::timer_work() {
  ref_auto_ptr<socket_http_adaptor_t> keep(this);
  TQN_LOG_WARNING("socket_http_adaptor_t::timer_work nothing to classify in time, close it, received = "
                  << m_received.size() << ", this = " << socket_http_adaptor_ptr(this) << "\n");
  if (m_accepted) {
    async_socket_ptr accepted = m_accepted;
    m_accepted.reset();
    accepted->close(rc::timeout);
  }
  sink_ref listener;
  listener = m_listener_sink.get();
  m_listener_sink.reset();
  if (listener) listener->on_close(rc::timeout, nullptr);
}

int socket_http_adaptor_t::set_opt(int option, void* value) {
  return m_accepted ? m_accepted->set_opt(option, value) : rc::failed;
}

int socket_http_adaptor_t::get_opt(int option, void* out) {
  return m_accepted ? m_accepted->get_opt(option, out) : rc::failed;
}

}  // namespace tqn
