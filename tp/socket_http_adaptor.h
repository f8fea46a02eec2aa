// The server adaptor of an HTTP_ADAPTOR listener: one listening port serves HTTP tunnels and
// plain connections. It sits in front of the listener's sink for one accepted connection,
// collects its first bytes and, once there are more than seven, hands the connection on: to a
// server HTTP tunnelling socket when they begin with "GET ", "POST " or "CONNECT ", else
// straight to the listener's sink, which then sees the connection and its first bytes intact.
// A connection that sends nothing classifiable within 60 s is closed with 16.
//
// Network thread only; the count is atomic (the raw socket below holds it as its sink).
#pragma once

#include <memory>
#include <string>

#include "tp/async_socket.h"
#include "util/thread/timer.h"

namespace tqn {

class socket_http_adaptor_t final : public async_socket_sink_it,
                                    public ref_count_t<null_lock>,
                                    public timer_sink_it {
 public:
  static constexpr uint32_t kClassifyTimeoutMs = 60000;
  static constexpr size_t kSniffBytes = 8;

  socket_http_adaptor_t(async_socket_sink_it* listener_sink, socket_ctx_t* local);
  TQN_REF_COUNT_IMPL(ref_count_t<null_lock>, async_socket_sink_it)

  void on_connect(int, async_socket_it*, thread_wrapper_t*) override {}
  void on_connect_ex(int result, async_socket_it* socket, thread_wrapper_t* thread,
                     socket_ctx_t* remote) override;
  int on_data_indicate(msg_db_t* data, async_socket_it* socket, socket_ctx_t* peer) override;
  void on_send(int, async_socket_it*) override {}
  void on_close(int reason, async_socket_it* socket) override;
  void on_error(int, int, async_socket_it*) override {}
  int set_opt(int option, void* value) override;
  int get_opt(int option, void* out) override;

  void on_timer(timer_it*) override { timer_work(); }
  void timer_work();
  bool timer_armed() const { return m_timer && m_timer->is_scheduled(); }

 private:
  ~socket_http_adaptor_t() override;
  void cancel_timer();

  async_socket_ptr m_accepted;
  sink_ref m_listener_sink;
  socket_ctx_ptr m_local_ctx;
  socket_ctx_ptr m_remote_ctx;
  std::unique_ptr<timer_elem_t> m_timer;
  std::string m_received;
};

}  // namespace tqn
