// Raw sockets: the bottom of every connection. They own (or, for the children of a UDP
// listener, share) an operating-system socket, register it with the network thread's reactor,
// read what arrives into blocks (a UDP socket one 2047-byte block per datagram; a TCP socket one
// block per read, 2047 bytes at first, doubling while reads fill it up to 32 times that, 64 KiB),
// write chains with gathered sends of up to 16 ranges (a TCP socket joins ranges that follow
// each other in memory into one), and report to their sink. Network thread only.
#pragma once

#include <cstdint>

#include "tp/async_socket.h"
#include "tp/socket_base.h"
#include "tp/udp_backlog.h"
#include "util/thread/reactor.h"

namespace tqn {

class udp_acceptor_t;

// Compares count bytes: 400 null argument, 402 count above bound (result untouched); otherwise
// *result is -1, 0 or 1 and the answer 0.
int compare_bytes(const void* first, const void* second, uint32_t count, int* result,
                  uint32_t bound);

class socket_io_t : public io_t,
                    public async_socket_it,
                    public async_socket_sink_it,
                    public ref_count_t<null_lock> {
 public:
  static constexpr uint32_t kReadSize = 2047;
  static constexpr uint32_t kReadBlocks = 32;

  TQN_REF_COUNT_IMPL(ref_count_t<null_lock>, async_socket_it)

  // async_socket_it
  int connect(socket_ctx_t*, async_socket_sink_it*, unsigned, proxy_ctx_t*) override { return 999; }
  int listen(async_socket_sink_it*, int) override { return 999; }
  int close(int reason) override;
  int set_opt(int option, void* value) override;
  int get_opt(int option, void* out) override;
  void set_sink(async_socket_sink_it* sink) override;
  async_socket_sink_it* get_sink() override { return m_sink.get(); }

  // async_socket_sink_it: used to inject received data.
  void on_connect(int, async_socket_it*, thread_wrapper_t*) override {}
  void on_connect_ex(int, async_socket_it*, thread_wrapper_t*, socket_ctx_t*) override {}
  int on_data_indicate(msg_db_t* data, async_socket_it* socket, socket_ctx_t* peer) override;
  void on_send(int, async_socket_it*) override {}
  void on_close(int, async_socket_it*) override {}

  // io_t
  int on_write(io_handle_t h) override;
  int on_close(io_handle_t h, uint8_t mask) override;

  socket_base_t* base() const { return m_socket.get(); }
  socket_ctx_t* local_ctx() const { return m_local_ctx.get(); }
  socket_ctx_t* remote_ctx() const { return m_remote_ctx.get(); }

 protected:
  socket_io_t(socket_base_t* socket, async_socket_sink_it* sink, io_repo_t* reactor,
              socket_ctx_t* local, socket_ctx_t* remote, bool hold_fd, bool datagram);
  ~socket_io_t() override;
  io_handle_t handle() const { return m_socket ? m_socket->fd() : kInvalidHandle; }
  // Read interest is dropped while there is no sink (the reactor is level-triggered).
  uint8_t read_mask() const;

  io_repo_t* m_reactor;
  socket_base_ptr m_socket;
  sink_ref m_sink;
  socket_ctx_ptr m_local_ctx;
  socket_ctx_ptr m_remote_ctx;
  bool m_hold_fd;
  bool m_datagram;
  bool m_write_wanted = false;
  bool m_read_paused = false;  // the sink asked for no more data for now
};

class socket_io_tcp_t final : public socket_io_t {
 public:
  socket_io_tcp_t(socket_base_t* socket, async_socket_sink_it* sink, io_repo_t* reactor,
                  socket_ctx_t* local, socket_ctx_t* remote, bool hold_fd);
  int send_post(msg_db_t* data, postpone_it* postpone, async_socket_param_t* param) override;
  int set_opt(int option, void* value) override;
  int on_read(io_handle_t h) override;

 private:
  ~socket_io_tcp_t() override;
  // The read block a read found nothing for, used by the next one of its size.
  msg_db_t* m_spare = nullptr;
  // The next read's block in kReadSize units: doubles while reads fill it, else what was used.
  uint32_t m_read_blocks = 1;
};

class socket_io_udp_t final : public socket_io_t {
 public:
  socket_io_udp_t(udp_acceptor_t* listener, socket_base_t* socket, async_socket_sink_it* sink,
                  io_repo_t* reactor, socket_ctx_t* local, socket_ctx_t* remote, bool hold_fd);
  int send_post(msg_db_t* data, postpone_it* postpone, async_socket_param_t* param) override;
  int close(int reason) override;
  int set_opt(int option, void* value) override;
  int get_opt(int option, void* out) override;
  int on_read(io_handle_t h) override;
  // A datagram the listener read for this child's sender: kept in the backlog while the reader
  // above has paused (or kept ones still wait), else handed up.
  int on_data_indicate(msg_db_t* data, async_socket_it* socket, socket_ctx_t* peer) override;
  // Hands the kept datagrams up, oldest first, until the reader pauses again.
  void drain_backlog();

  uint32_t dropped_would_block() const { return m_drop_block; }
  uint32_t dropped_other() const { return m_drop_other; }
  uint32_t dropped_oversized() const { return m_drop_oversized; }

 private:
  ~socket_io_udp_t() override;
  void leave_listener();
  // The backlog drains from a message of the network thread's own: the reader that resumed is
  // still inside its call.
  void schedule_drain();
  void report_drops(uint32_t n);

  udp_acceptor_t* m_listener;  // counted
  udp_backlog_t m_backlog;
  bool m_drain_posted = false;
  uint32_t m_drop_block = 0;
  uint32_t m_drop_other = 0;
  uint32_t m_drop_oversized = 0;
  int m_rcv_buf = 0;
  int m_snd_buf = 0;
  uint32_t m_tos = 0;
};

}  // namespace tqn
