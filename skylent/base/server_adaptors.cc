#include "skylent/base/server_adaptors.h"

#include "Common/print_message.h"

namespace tqn {

namespace {

// Wraps an accepted socket in the transport and hands it to the server. A transport the server
// did not keep (a refused connection) is closed here: the socket holds it as its sink, so its
// release alone would not end the connection.
void hand_over(transport_t* made, async_socket_it* socket, thread_wrapper_t* thread,
               socket_ctx_t* remote) {
  ref_auto_ptr<transport_t> transport(made);
  socket->set_sink(transport.get());
  transport->on_connect_ex(0, socket, thread, remote);
  // Ours and the socket's: nobody else keeps it.
  if (transport->socket() && transport->count() <= 2) transport->close(0);
}

}  // namespace

void* server_adaptor_base_t::query_it(uint32_t iid, int version) {
  if (iid == kIidMain && version == kIidMainVersion) return static_cast<async_socket_sink_it*>(this);
  return ref_count_t<null_lock>::query_it(iid, version);
}

void protocol_server_adaptor_t::on_connect_ex(int result, async_socket_it* socket,
                                              thread_wrapper_t* thread, socket_ctx_t* remote) {
  ref_auto_ptr<base_transport_t> server(m_server.get());
  if (result != 0) {
    if (server) server->on_connect(result, nullptr);
    return;
  }
  if (!socket || !server) return;
  transport_t* t = make_transport();
  if (!t) {
    socket->close(0);
    return;
  }
  hand_over(t, socket, thread, remote);
}

sk_airtune_server_adaptor::~sk_airtune_server_adaptor() {
  print_message(__FILE__, "sk_airtune_server_adaptor::~sk_airtune_server_adaptor", 1,
                "airtune server adaptor release");
}
transport_t* sk_airtune_server_adaptor::make_transport() {
  return new airtune_protocol_transport_t(m_server.get());
}

sk_airplay_server_adaptor::~sk_airplay_server_adaptor() {
  print_message(__FILE__, "sk_airplay_server_adaptor::~sk_airplay_server_adaptor", 1,
                "airplay server adaptor release");
}
transport_t* sk_airplay_server_adaptor::make_transport() {
  return new protocol_transport_t(m_server.get());
}

sk_airplay_mirror_server_adaptor::~sk_airplay_mirror_server_adaptor() {
  print_message(__FILE__, "sk_airplay_mirror_server_adaptor::~sk_airplay_mirror_server_adaptor", 1,
                "airplay mirror server adaptor release");
}
transport_t* sk_airplay_mirror_server_adaptor::make_transport() {
  return new protocol_transport_t(m_server.get());
}

// ---- sk_av_server_adaptor ---------------------------------------------------------------------

sk_av_server_adaptor::~sk_av_server_adaptor() {
  print_message(__FILE__, "sk_av_server_adaptor::~sk_av_server_adaptor", 1,
                "av server adaptor release: %d", m_kind);
  if (m_current) m_current->close(0);
}

void sk_av_server_adaptor::on_connect_ex(int result, async_socket_it* socket,
                                         thread_wrapper_t* thread, socket_ctx_t* remote) {
  ref_auto_ptr<sk_av_server_adaptor> keep(this);
  if (result != 0) {
    ref_auto_ptr<transport_t> current(m_current.get());
    if (current) current->on_connect_ex(result, nullptr, thread, remote);
    return;
  }
  if (!socket || !m_server) return;
  ref_auto_ptr<transport_t> t(new raw_transport_t(m_server.get()));
  m_current = t.get();  // the previous one is released
  socket->set_sink(t.get());
  t->on_connect_ex(0, socket, thread, remote);
}

int sk_av_server_adaptor::on_data_indicate(msg_db_t* data, async_socket_it* socket, socket_ctx_t* peer) {
  ref_auto_ptr<transport_t> current(m_current.get());
  if (!current) return air_rc::no_socket;
  return current->on_data_indicate(data, socket, peer);
}

void sk_av_server_adaptor::on_send(int code, async_socket_it* socket) {
  ref_auto_ptr<transport_t> current(m_current.get());
  if (current) current->on_send(code, socket);
}

void sk_av_server_adaptor::on_close(int reason, async_socket_it* socket) {
  ref_auto_ptr<transport_t> current(m_current.get());
  if (current) current->on_close(reason, socket);
}

}  // namespace tqn
