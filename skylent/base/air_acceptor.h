// The receiver's listening endpoint: one address, port and protocol (TCP or UDP). Accepted
// connections and listen failures go to the sink given to listen (a server's adaptor) on the
// thread that called listen (the server's thread).
#pragma once

#include <cstdint>

#include "tp/async_socket.h"
#include "tp/socket_ctx.h"

namespace tqn {

class air_acceptor_t : public ref_count_t<null_lock> {
 public:
  // Logs the call; the acceptor for the address text (empty or null: every local address),
  // port and protocol, with a count of 0. Null when it cannot be made (a port outside 0-65535).
  static air_acceptor_t* new_instance(int32_t port, bool tcp, const char* address);
  // The same with the transport flags of the listening address (tp_flag: stream for TCP, pkg
  // stacks the packet layer on every accepted socket); the log's protocol is the flags.
  static air_acceptor_t* new_instance(int32_t port, uint32_t flags, const char* address);

  // 12 when already listening (the first sink stays), 2 without a sink or address or when no
  // socket can be made; else the socket's listen. A port in use arrives later at the sink as
  // on_connect_ex(501, null).
  int listen(async_socket_sink_it* sink, int32_t backlog);
  // Forgets the sink and closes the socket: the socket's result, 6 without one.
  int close(int reason);
  int set_option(int option, void* value);
  // Option 2 answers 0 without writing out; the others go to the socket (6 without one).
  int get_option(int option, void* out);

  socket_ctx_t* address() const { return m_address.get(); }
  async_socket_it* socket() const { return m_socket.get(); }

 private:
  explicit air_acceptor_t(socket_ctx_t* address);
  static air_acceptor_t* make_listening(int32_t port, uint32_t flags, const char* host);
  ~air_acceptor_t() override;

  async_socket_ptr m_socket;
  socket_ctx_ptr m_address;
  sink_ref m_sink;
};

}  // namespace tqn
