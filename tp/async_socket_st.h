// The socket an application gets when it creates a socket on the network thread itself. It owns
// no operating-system socket: it drives a connector or acceptor adaptor, takes the socket they
// produce as its lower socket, forwards the application's calls down and the lower socket's
// events up. It adds the connect time-out, asynchronous name resolution, the TUNNEL request and
// the accept guard. Network thread only: no messages, no locks.
#pragma once

#include <cstdint>
#include <memory>

#include "tp/adaptor.h"
#include "tp/async_socket.h"
#include "tp/resolve_observer.h"
#include "tp/svr_socket_container.h"
#include "util/thread/timer.h"

namespace tqn {

class async_socket_st final : public async_socket_it,
                              public async_socket_sink_it,
                              public ref_count_t<null_lock>,
                              public timer_sink_it,
                              public resolve_client_it {
 public:
  async_socket_st(socket_ctx_t* local, thread_wrapper_t* network, bool secondary,
                  async_socket_sink_it* accept_guard);

  void* query_it(uint32_t iid, int version) override {
    if (iid == kIidAsyncSocket && version == 0) return static_cast<async_socket_it*>(this);
    return ref_count_t<null_lock>::query_it(iid, version);
  }
  TQN_REF_COUNT_FORWARD(ref_count_t<null_lock>)

  int connect(socket_ctx_t* remote, async_socket_sink_it* sink, unsigned time_wait,
              proxy_ctx_t* proxy) override;
  int listen(async_socket_sink_it* sink, int backlog) override;
  int send(msg_db_t* data, async_socket_param_t* param) override;
  int send_post(msg_db_t* data, postpone_it* postpone, async_socket_param_t* param) override;
  int close(int reason) override;
  int set_opt(int option, void* value) override;
  int get_opt(int option, void* out) override;
  void set_sink(async_socket_sink_it* sink) override { m_sink = sink; }
  async_socket_sink_it* get_sink() override { return m_sink.get(); }

  void on_connect(int, async_socket_it*, thread_wrapper_t*) override {}
  void on_connect_ex(int result, async_socket_it* socket, thread_wrapper_t* thread,
                     socket_ctx_t* remote) override;
  int on_data_indicate(msg_db_t* data, async_socket_it* socket, socket_ctx_t* peer) override;
  void on_send(int code, async_socket_it* socket) override;
  void on_close(int reason, async_socket_it* socket) override;
  void on_error(int sys_err, int user_err, async_socket_it* socket) override;
  bool is_accepting() override { return static_cast<bool>(m_sink); }

  void on_timer(timer_it* timer) override;
  void on_resolved(socket_ctx_t* ctx) override;

  int status() const { return m_status; }
  int type() const { return m_type; }

 private:
  ~async_socket_st() override;
  void drop_lower_objects(int reason);
  void report_failure(int result, thread_wrapper_t* thread, socket_ctx_t* remote);
  void release_timer();
  // The socket an option goes to (the lower socket; a listener's listening one).
  async_socket_it* option_target(int option) const;

  int m_type = 0;
  int m_status = 0;
  thread_wrapper_t* m_network;
  socket_ctx_ptr m_local_ctx;
  socket_ctx_ptr m_remote_ctx;
  proxy_ctx_ptr m_proxy_ctx;
  sink_ref m_sink;
  async_socket_ptr m_lower;
  acceptor_adaptor_ptr m_acceptor;
  svr_socket_container_st* m_container = nullptr;  // network thread; PKG or RLB listeners
  ref_auto_ptr<async_connector_t> m_connector;
  ref_auto_ptr<async_connector_t> m_proxy_connector;
  sink_ref m_accept_guard;
  std::unique_ptr<timer_elem_t> m_connect_timer;
  uint32_t m_pending = 0;
  ref_auto_ptr<resolve_observer_t> m_observer;
  bool m_secondary;
};

// TUNNEL preparation shared by both wrappers: the local context copy that carries the tunnel
// request. 0, or 2 (no tunnel target, or the request does not fit).
int prepare_tunnel(socket_ctx_ptr* local, socket_ctx_t* remote, uint32_t retries);

// Reads an accepted MULTI connection's preamble: 0, or 507 when it is missing or short.
int read_multi_preamble(socket_ctx_t* remote);

}  // namespace tqn
