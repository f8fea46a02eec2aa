// The TLS socket layer: one TLS session over one TCP descriptor, driven by the network thread's
// reactor. OpenSSL reads and writes the descriptor itself (SSL_set_fd). The layer hands plain
// data, send readiness, errors and closure to its sink.
//
// ssl_cli_t takes over a client session whose handshake the TLS connector completed.
// ssl_svr_t runs the server handshake of an accepted connection and reports the connection to
// the listener's sink only when the handshake is done; until then it owns itself, and a failed,
// timed-out or closed handshake closes it, tells the sink (on_error, then on_close) and
// releases it, so no descriptor or reactor handler is left behind.
//
// Results: send 0 all written, 11 part written (the rest stays with the caller; on_send(0)
// follows), 9 no session, 612 write failed, 613 the peer closed the session; on_read 609 while
// the handshake runs, 611 read failed, 613 the peer closed. A read failure (any TLS error,
// whatever the last system error was) reports on_error then on_close(502); a clean close by
// the peer on_close(613). A write that needs the peer's data first (renegotiation) is a
// would-block, not a failure: on_send(0) follows once data was read.
//
// Network thread only; atomic count.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "tp/async_socket.h"
#include "tp/socket_base.h"
#include "tp/ssl_ctx.h"
#include "util/thread/reactor.h"
#include "util/thread/timer.h"

namespace tqn {

class ssl_io_t : public io_t,
                 public async_socket_it,
                 public async_socket_sink_it,
                 public ref_count_t<null_lock> {
 public:
  // Received data goes up in chains of headers of at most kReadSize bytes each, over blocks of
  // kChunkSize bytes the session decrypts into (two full records and some).
  static constexpr uint32_t kReadSize = 2047;
  static constexpr uint32_t kChunkSize = 16 * kReadSize;
  static constexpr uint32_t kReadBudget = 1048576;

  TQN_REF_COUNT_IMPL(ref_count_t<null_lock>, async_socket_it)

  // async_socket_it
  int connect(socket_ctx_t*, async_socket_sink_it*, unsigned, proxy_ctx_t*) override { return 999; }
  int listen(async_socket_sink_it*, int) override { return 999; }
  int send(msg_db_t* data, async_socket_param_t* param) override;
  int send_post(msg_db_t* data, postpone_it* postpone, async_socket_param_t* param) override;
  int close(int reason) override;
  int set_opt(int option, void* value) override;
  int get_opt(int option, void* out) override;
  void set_sink(async_socket_sink_it* sink) override { m_sink = sink; }
  async_socket_sink_it* get_sink() override { return m_sink.get(); }

  // The socket's own sink side.
  void on_connect(int, async_socket_it*, thread_wrapper_t*) override {}
  int on_data_indicate(msg_db_t* data, async_socket_it*, socket_ctx_t*) override {
    if (data) data->release();
    return 0;
  }
  void on_send(int, async_socket_it*) override {}
  void on_close(int reason, async_socket_it* socket) override;

  // io_t
  int on_read(io_handle_t h) override;
  int on_write(io_handle_t h) override;
  int on_close(io_handle_t h, uint8_t mask) override;

  bool connected() const { return m_connected; }
  SSL* ssl() const { return m_ssl; }
  socket_ctx_t* local_ctx() const { return m_local_ctx.get(); }
  socket_ctx_t* remote_ctx() const { return m_remote_ctx.get(); }

 protected:
  ssl_io_t(socket_base_t* socket, SSL* ssl, async_socket_sink_it* sink, io_repo_t* reactor,
           socket_ctx_t* local, socket_ctx_t* remote, ssl_ctx_t* ctx, bool keep_fd);
  ~ssl_io_t() override;

  uint8_t mask() const;
  void update_mask();
  // The last system error as a Winsock number (OpenSSL did the socket call).
  static int sys_error();
  void export_error();
  // Read and write events before the handshake ended.
  virtual void handshake_event() {}
  // An empty block of kChunkSize bytes: the one the last read left unused, else a new one.
  msg_db_t* take_read_block();

  SSL* m_ssl = nullptr;
  socket_base_ptr m_socket;
  int m_hold_fd = -1;
  sink_ref m_sink;
  io_repo_t* m_reactor;
  socket_ctx_ptr m_local_ctx;
  socket_ctx_ptr m_remote_ctx;
  bool m_connected = false;
  ssl_ctx_ptr m_ssl_ctx;
  bool m_keep_fd;
  bool m_write_wanted = false;   // a write waits for the descriptor to become writable
  bool m_write_on_read = false;  // a write waits for the peer's data
  msg_db_t* m_spare = nullptr;   // a read block a read found nothing for
};

class ssl_cli_t final : public ssl_io_t {
 public:
  // Takes over the connected session (and the verification request its callbacks point to).
  ssl_cli_t(SSL* ssl, socket_base_t* socket, async_socket_sink_it* sink, io_repo_t* reactor,
            socket_ctx_t* local, socket_ctx_t* remote, std::unique_ptr<ssl_verify_request_t> request);
  // Reports the established session to the sink.
  void on_connect_ex(int result, async_socket_it* socket, thread_wrapper_t* thread,
                     socket_ctx_t* remote) override;

 private:
  ~ssl_cli_t() override;
  std::unique_ptr<ssl_verify_request_t> m_request;
};

class ssl_svr_t final : public ssl_io_t, public timer_sink_it {
 public:
  static constexpr uint32_t kHandshakeTimeoutMs = 300000;
  // The handshake time-out of sockets accepted from now on (a test setting).
  static void set_handshake_timeout_ms(uint32_t ms);
  static uint32_t handshake_timeout_ms();

  ssl_svr_t(socket_base_t* socket, async_socket_sink_it* sink, io_repo_t* reactor,
            socket_ctx_t* local, socket_ctx_t* remote);
  void* query_it(uint32_t iid, int version) override { return ssl_io_t::query_it(iid, version); }

  // The handshake step.
  void on_connect_ex(int result, async_socket_it* socket, thread_wrapper_t* thread,
                     socket_ctx_t* remote) override;
  int close(int reason) override;
  using ssl_io_t::on_close;
  // A descriptor closed during the handshake abandons it.
  int on_close(io_handle_t h, uint8_t mask) override;
  void on_timer(timer_it* timer) override;

 private:
  ~ssl_svr_t() override;
  void handshake_event() override;
  void handshake_step(thread_wrapper_t* thread);
  // Ends a handshake that will not complete: closes, tells the sink, drops the self-hold.
  void abandon(int sys_err, int code, int reason);

  std::unique_ptr<timer_elem_t> m_timer;
  thread_wrapper_t* m_thread = nullptr;
  ref_auto_ptr<ssl_svr_t> m_self;  // held while the handshake runs
};

}  // namespace tqn
