// The adaptors that build a connection's stack from the local context's transport flags: the
// connector adaptor chooses the connector for an outgoing connection, the acceptor adaptor
// creates the listener and, for every accepted connection, the thread-bound socket above the
// raw socket. Network thread only. Stacks of later layers (the packet protocol, proxies
// through libcurl) answer "not supported" (999) until those layers exist.
#pragma once

#include "tp/async_socket.h"
#include "tp/connector.h"

namespace tqn {

class io_adaptor_t {
 public:
  io_adaptor_t(async_socket_it* owner, thread_wrapper_t* network, thread_wrapper_t* owner_thread)
      : m_owner(owner), m_network(network), m_owner_thread(owner_thread) {}
  virtual ~io_adaptor_t() = default;

 protected:
  async_socket_ptr m_owner;
  thread_wrapper_t* m_network;
  thread_wrapper_t* m_owner_thread;
};

class connector_adaptor_t : public io_adaptor_t {
 public:
  using io_adaptor_t::io_adaptor_t;
  int connect(async_socket_sink_it* sink, socket_ctx_t* remote, proxy_ctx_t* proxy,
              ref_auto_ptr<async_connector_t>* first, ref_auto_ptr<async_connector_t>* second);
};

class acceptor_adaptor_t : public io_adaptor_t,
                           public async_socket_sink_it,
                           public ref_count_t<null_lock> {
 public:
  acceptor_adaptor_t(async_socket_it* owner, thread_wrapper_t* network,
                     thread_wrapper_t* owner_thread, async_socket_sink_it* sink);
  TQN_REF_COUNT_IMPL(ref_count_t<null_lock>, async_socket_sink_it)

  int listen(int backlog);
  int close(int reason);

  void on_connect(int, async_socket_it*, thread_wrapper_t*) override {}
  void on_connect_ex(int result, async_socket_it* socket, thread_wrapper_t* thread,
                     socket_ctx_t* remote) override;
  int on_data_indicate(msg_db_t* data, async_socket_it*, socket_ctx_t*) override {
    if (data) data->release();
    return 999;
  }
  void on_send(int, async_socket_it*) override {}
  void on_close(int, async_socket_it*) override {}
  async_socket_it* listener() const { return m_listener.get(); }
  // The listening socket for an option of the listener's own (the children's UDP backlog),
  // else null: the wrapper above passes such options here.
  async_socket_it* listener_for(int option) const {
    const bool own = option == sock_opt::udp_backlog_set || option == sock_opt::udp_backlog_get;
    return own ? m_listener.get() : nullptr;
  }

 protected:
  ~acceptor_adaptor_t() override = default;

 private:
  sink_ref m_sink;
  async_socket_ptr m_listener;
};

using acceptor_adaptor_ptr = ref_auto_ptr<acceptor_adaptor_t>;

}  // namespace tqn
