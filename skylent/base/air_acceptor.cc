#include "skylent/base/air_acceptor.h"

#include "Common/print_message.h"
#include "skylent/base/transport.h"

namespace tqn {

air_acceptor_t* air_acceptor_t::new_instance(int32_t port, bool tcp, const char* address) {
  const char* host = address ? address : "";
  print_message(__FILE__, "air_acceptor_t::new_instance", 1,
                "air_acceptor_t::new_instance: %d, %s, protocol = %d", port, host, tcp ? 1 : 0);
  if (port < 0 || port > 65535) return nullptr;
  return make_listening(port, tcp ? tp_flag::stream : 0u, host);
}

air_acceptor_t* air_acceptor_t::new_instance(int32_t port, uint32_t flags, const char* address) {
  const char* host = address ? address : "";
  print_message(__FILE__, "air_acceptor_t::new_instance", 1,
                "air_acceptor_t::new_instance: %d, %s, protocol = %d", port, host,
                static_cast<int>(flags));
  if (port < 0 || port > 65535) return nullptr;
  return make_listening(port, flags, host);
}

air_acceptor_t* air_acceptor_t::make_listening(int32_t port, uint32_t flags, const char* host) {
  socket_ctx_ptr ctx(socket_ctx_t::from_host(host, static_cast<uint16_t>(port), flags,
                                             kOptBindLocal, static_cast<unsigned>(-1)));
  if (!ctx) return nullptr;
  return new air_acceptor_t(ctx.get());
}

air_acceptor_t::air_acceptor_t(socket_ctx_t* address) : m_address(address) {
  print_message(__FILE__, "air_acceptor_t::air_acceptor_t", 1, "air_acceptor_t::air_acceptor_t()");
}

air_acceptor_t::~air_acceptor_t() {
  print_message(__FILE__, "air_acceptor_t::~air_acceptor_t", 1, "air_acceptor_t::~air_acceptor_t()");
  if (m_sink && m_socket) m_socket->close(0);
}

int air_acceptor_t::listen(async_socket_sink_it* sink, int32_t backlog) {
  if (m_sink) return air_rc::not_supported;
  if (!sink || !m_address) return air_rc::missing_argument;
  m_socket = async_socket_it::new_instance(m_address.get(), nullptr);
  if (!m_socket) return air_rc::missing_argument;  // and not listening: a later listen may try again
  m_sink = sink;
  return m_socket->listen(sink, backlog);
}

int air_acceptor_t::close(int reason) {
  m_sink.reset();
  if (!m_socket) return air_rc::no_socket;
  return m_socket->close(reason);
}

int air_acceptor_t::set_option(int option, void* value) {
  if (!m_socket) return air_rc::no_socket;
  return m_socket->set_opt(option, value);
}

int air_acceptor_t::get_option(int option, void* out) {
  if (option == sock_opt::local_ctx) return 0;
  if (!m_socket) return air_rc::no_socket;
  return m_socket->get_opt(option, out);
}

}  // namespace tqn
