// Connectors: one outgoing connection on the network thread. A connector creates the socket of
// each attempt, walks the remote context chain ("try next"), and hands the result to its sink:
// a raw socket on success (also given to the owner with set_opt 0), else on_error then
// on_connect_ex with 500 (failed) or 502 (closed during the attempt). Connectors have no time-out
// of their own: the owning socket's connect timer ends a silent attempt and asks is_busy.
#pragma once

#include "tp/async_socket.h"
#include "tp/socket_base.h"
#include "util/thread/reactor.h"
#include "util/thread/tick.h"
#include "util/thread/timer.h"

namespace tqn {

class async_connector_t : public ref_count_t<null_lock>, public io_t, public timer_sink_it {
 public:
  TQN_REF_COUNT_IMPL(ref_count_t<null_lock>, async_connector_t)

  void open(async_socket_sink_it* sink, async_socket_it* owner, io_repo_t* reactor);
  virtual int connect(async_socket_sink_it* sink, async_socket_it* owner, io_repo_t* reactor,
                      socket_ctx_t* remote, socket_ctx_t* local) = 0;
  virtual int close(int reason);
  // Ends the current attempt with the reason and connects again with the sink, owner,
  // reactor and contexts of the last connect (the packet client's reconnection). 9 when
  // there was no connect before.
  int reconnect(int reason);
  virtual bool is_busy() { return false; }
  // Takes a socket that something else connected already (libcurl through a proxy) as this
  // connector's attempt: registered for the writable report, which continues as after a connect
  // of its own. 0, or the reactor's refusal.
  int adopt_connected(async_socket_sink_it* sink, async_socket_it* owner, io_repo_t* reactor,
                      socket_base_t* socket, socket_ctx_t* remote, socket_ctx_t* local);

  void on_timer(timer_it*) override { timer_work(); }
  int on_close(io_handle_t h, uint8_t mask) override = 0;
  socket_base_t* socket() const { return m_socket_handle.get(); }

 protected:
  async_connector_t();
  ~async_connector_t() override;
  virtual void timer_work() = 0;
  // Shared by the stream connectors: the attempt loop from the current remote context on.
  int attempt(socket_ctx_t* remote);
  void drop_socket();
  // QoS, bind and the remaining set-up common to every attempt; 0 or bind's result.
  int prepare_socket(socket_ctx_t* remote, bool stream);
  // QoS marking of m_socket_handle from the local context (connected: the socket is connected).
  void mark_qos(bool connected);
  // Reads the socket's local address back into local; logs fail_head and the error otherwise.
  static void read_back_local(socket_base_t* s, socket_ctx_t* local, const char* fail_head);

  timer_elem_t m_timer;
  tick_stamp_t m_tcp_handshake_tick;
  io_repo_t* m_io_repo = nullptr;
  sink_ref m_sink;
  async_socket_ptr m_owner;
  socket_base_ptr m_socket_handle;
  socket_ctx_ptr m_local_ctx;
  socket_ctx_ptr m_remote_ctx;
};

class tcp_connector_t : public async_connector_t {
 public:
  int connect(async_socket_sink_it* sink, async_socket_it* owner, io_repo_t* reactor,
              socket_ctx_t* remote, socket_ctx_t* local) override;
  int on_read(io_handle_t h) override;
  int on_write(io_handle_t h) override;
  int on_close(io_handle_t h, uint8_t mask) override;

 protected:
  void timer_work() override;
  void fail(int code);
};

class udp_connector_t final : public async_connector_t {
 public:
  int connect(async_socket_sink_it* sink, async_socket_it* owner, io_repo_t* reactor,
              socket_ctx_t* remote, socket_ctx_t* local) override;
  int on_read(io_handle_t) override { return 999; }
  int on_write(io_handle_t) override { return 999; }
  int on_close(io_handle_t, uint8_t) override { return 999; }
  // The posted success step.
  void on_message();

 protected:
  void timer_work() override;
};

}  // namespace tqn
