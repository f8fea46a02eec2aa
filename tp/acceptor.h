// Listening sockets. The acceptor adaptor creates one for a listening wrapper, attaches it as
// the wrapper's lower socket and calls listen. TCP listeners hand every accepted connection to
// their sink as a new raw socket; the UDP listener turns every new sender into a child UDP
// socket that shares its descriptor and demultiplexes datagrams among the children.
// Network thread only; the count is atomic (a proxy may drop its reference elsewhere).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tp/async_socket.h"
#include "tp/socket_base.h"
#include "tp/udp_backlog.h"
#include "util/thread/reactor.h"
#include "util/thread/timer.h"

namespace tqn {

class socket_io_udp_t;

class async_acceptor_t : public io_t, public async_socket_it, public ref_count_t<null_lock> {
 public:
  TQN_REF_COUNT_IMPL(ref_count_t<null_lock>, async_socket_it)

  int connect(socket_ctx_t*, async_socket_sink_it*, unsigned, proxy_ctx_t*) override { return 999; }
  int send_post(msg_db_t*, postpone_it*, async_socket_param_t*) override { return 999; }
  int set_opt(int, void*) override { return 999; }
  int get_opt(int, void*) override { return 999; }
  void set_sink(async_socket_sink_it* sink) override { m_sink = sink; }
  async_socket_sink_it* get_sink() override { return m_sink.get(); }
  int on_write(io_handle_t) override { return 999; }
  int on_close(io_handle_t h, uint8_t mask) override;

  socket_ctx_t* local_ctx() const { return m_local_ctx.get(); }
  socket_base_t* base() const { return m_socket.get(); }

 protected:
  async_acceptor_t(socket_ctx_t* local, io_repo_t* reactor, async_socket_sink_it* sink,
                   thread_wrapper_t* thread);
  ~async_acceptor_t() override;
  // Steps 1 and 2 of listen: the socket, non-blocking, bound.
  int open_and_bind();
  io_handle_t handle() const { return m_socket ? m_socket->fd() : kInvalidHandle; }

  io_repo_t* m_reactor;
  thread_wrapper_t* m_thread;
  socket_ctx_ptr m_local_ctx;
  socket_base_ptr m_socket;
  sink_ref m_sink;
};

class tcp_acceptor_t : public async_acceptor_t, public timer_sink_it {
 public:
  tcp_acceptor_t(socket_ctx_t* local, io_repo_t* reactor, async_socket_sink_it* sink,
                 thread_wrapper_t* thread);
  void* query_it(uint32_t iid, int version) override { return async_acceptor_t::query_it(iid, version); }
  int listen(async_socket_sink_it* sink, int backlog) override;
  int close(int) override { return 0; }
  int on_read(io_handle_t h) override;
  // Back-off end: read interest resumes.
  void on_timer(timer_it* timer) override;
  bool paused() const { return m_paused; }

 protected:
  ~tcp_acceptor_t() override;
  // Hands an accepted connection on: a raw socket reported to the sink.
  virtual void deliver(socket_base_t* base, socket_ctx_t* local, socket_ctx_t* remote);

 private:
  std::unique_ptr<timer_elem_t> m_backoff;  // holds a reference on the listener while scheduled
  uint32_t m_backoff_ms = 0;
  bool m_paused = false;
};

// The TLS listener: every accepted connection runs its server handshake in an ssl_svr_t, which
// reports it to the sink when the handshake is done.
class ssl_acceptor_t final : public tcp_acceptor_t {
 public:
  using tcp_acceptor_t::tcp_acceptor_t;

 protected:
  void deliver(socket_base_t* base, socket_ctx_t* local, socket_ctx_t* remote) override;

 private:
  ~ssl_acceptor_t() override = default;
};

class udp_acceptor_t final : public async_acceptor_t {
 public:
  udp_acceptor_t(socket_ctx_t* local, io_repo_t* reactor, async_socket_sink_it* sink,
                 thread_wrapper_t* thread);
  int listen(async_socket_sink_it* sink, int backlog) override;
  int close(int) override {
    m_closed = 1;
    return 0;
  }
  int set_opt(int option, void* value) override;
  int get_opt(int option, void* out) override;
  int on_read(io_handle_t h) override;
  int on_close(io_handle_t, uint8_t) override { return 999; }

  // 5 when the child's sender is not listed.
  int remove_peer(const socket_ctx_t* sender);
  // The limits a new child's backlog starts with.
  const udp_backlog_limits_t& backlog_limits() const { return m_backlog_limits; }
  // A child's backlog dropped n datagrams of sender: counted, and logged at most once a second.
  void note_backlog_drops(uint32_t n, const socket_ctx_t* sender);
  uint32_t dropped() const { return m_dropped; }
  uint32_t dropped_oversized() const { return m_oversized; }
  size_t peer_count() const { return m_v4.size() + m_v6.size(); }

 private:
  ~udp_acceptor_t() override;
  struct peer4 {
    uint16_t port;
    uint32_t addr;
    socket_io_udp_t* child;
  };
  struct peer6 {
    uint16_t port;
    uint8_t addr[16];
    socket_io_udp_t* child;
  };
  socket_io_udp_t* find(const sockaddr* from);

  std::vector<peer4> m_v4;
  std::vector<peer6> m_v6;
  uint32_t m_dropped = 0;
  uint32_t m_oversized = 0;
  uint32_t m_closed = 0;
  uint32_t m_tos = 0;
  udp_backlog_limits_t m_backlog_limits;
  uint32_t m_backlog_dropped = 0;  // by every child, gone ones included
  drop_report_t m_drop_report;
};

}  // namespace tqn
