// The reliable link (client form rlb_cli_t, server form rlb_svr_t): guaranteed, ordered,
// duplicate-free delivery of whole messages over the packet protocol, across losses of the
// connection beneath it.
//
// Every application message becomes one link packet with a 16-bit sequence number. The sender
// keeps each packet until the peer acknowledges it; the receiver hands packets to the
// application strictly in order and acknowledges them by ranges. Stream mode (mode 0, the layer
// below is a byte stream): cumulative acknowledgements, no timed retransmission, resend from a
// cursor after a reconnection. Datagram mode (mode 1): selective ranges repeated several times,
// retransmission on a growing time-out. A retry limit of 0 is pass-through.
//
// Packets (big-endian):
//   data: kind 0x0D (0x52 'R': payload bitwise inverted), [u16 send time], u16 sequence,
//         u8 n, n x u16 piggybacked ranges (n even, < 32), payload
//   ack:  kind 0x0A, u8 n, n x u16 ranges (n even, < 256), optional trailing bytes that go to
//         the application as one unsequenced message
// The send-time field is present in datagram mode when the context's m_version is 3 or more.
//
// A link lives on the thread of the socket beneath it; every entry point runs there, and it
// takes no locks. Its count is atomic.
//
// How the packet layer uses it:
//   client: new rlb_cli_t(retries, this, channel id, sink, uid); set_sink(link) on itself, then
//           on_connect_ex(0, this, thread, ctx) to the link. The packet client must implement
//           rlb_reconnect_it (the link asks it to reconnect after a break).
//   server: new rlb_svr_t(retries, this, channel id, sink, slots, uid); set_sink(link), then
//           on_connect_ex(0, this, ...). A reconnection finds the link by channel id in the
//           server socket container, checks get_opt(35), hands out-of-band bytes to the link's
//           on_data_indicate (524 refuses them) and calls on_connect_ex(510, new socket, ...).
//   both:   get_opt(12) before a reconnect request gives an acknowledgement packet to carry.
#pragma once

#include <cstdint>
#include <string>

#include "tp/async_socket.h"
#include "tp/pdu.h"
#include "tp/rlb_window.h"
#include "util/thread/ref_count.h"
#include "util/thread/timer.h"

namespace tqn {

class channel_slots_t;
class svr_socket_container_t;

namespace rlb_rc {
constexpr int accepted = 19;         // send_post: taken for reliable delivery
constexpr int cannot_reconnect = 502;
constexpr int link_break = 509;
constexpr int resumed = 510;
constexpr int silence = 514;
constexpr int gave_up = 517;
constexpr int resumes_too_often = 519;
constexpr int protocol_error = 524;
}  // namespace rlb_rc

// Options of the link (set_opt / get_opt), and those it asks of the layer below.
namespace rlb_opt {
constexpr int lower = 0;              // set: the socket below
constexpr int step = 9;               // set: retransmission step, ms
constexpr int ack_packet = 12;        // get: msg_db_t** a new acknowledgement packet
constexpr int send_capacity = 13;     // get: uint32_t
constexpr int set_send_capacity = 14; // set: uint32_t
constexpr int recv_capacity = 15;     // get: uint32_t
constexpr int set_recv_capacity = 16; // set: uint32_t
constexpr int max_timeout = 17;       // set: uint32_t ms
constexpr int record21 = 21;          // set: four uint32_t, passed down again after a resume
constexpr int link_id = 35;           // get: uuid_t, the connection identifier
// Asked of the layer below:
constexpr int channel_id = 10;        // uint32_t
constexpr int datagram = 11;          // uint8_t: 1 when the transport is not a byte stream
constexpr int process_container = 22; // uint8_t: 1 when server links go in the process container
}  // namespace rlb_opt

// What the client link needs of the packet client beneath it, besides the socket interface.
class rlb_reconnect_it {
 public:
  // Starts a new transport connection for the channel: 9 without a connector, else the
  // connector's result.
  virtual int reconnect() = 0;

 protected:
  virtual ~rlb_reconnect_it() = default;
};

// The link's packet readers, shared by the link and the fuzz target. Each reads from the
// front of the chain (consuming) and answers 0, or 524 for a malformed or short header.
struct rlb_data_header_t {
  uint8_t kind = 0;
  uint16_t send_time = 0;
  uint16_t sequence = 0;
};
int rlb_read_ranges(msg_db_t* chain, rlb_ack_list_t* list, uint32_t limit);
int rlb_read_data_header(msg_db_t* chain, bool extended, rlb_data_header_t* header,
                         rlb_ack_list_t* piggyback);

class rlb_t : public async_socket_it,
              public async_socket_sink_it,
              public timer_sink_it,
              public ref_count_t<null_lock> {
 public:
  static constexpr uint8_t kData = 0x0D;
  static constexpr uint8_t kDataInverted = 0x52;
  static constexpr uint8_t kAck = 0x0A;
  static constexpr uint32_t kScratchSize = 1024;
  static constexpr uint32_t kDefaultStep = 50;
  static constexpr uint32_t kDefaultMaxTimeout = 2000;
  static constexpr uint32_t kStallSends = 60;
  static constexpr uint32_t kStallAttempts = 3;
  static constexpr uint32_t kStaleMs = 30000;

  // The largest power of two not above the request (0 and 1 give themselves), limited to
  // 16..4096.
  static uint32_t round_window_size(uint32_t requested);
  // Appends one value, dropping the oldest once the history is full, and stamps the push.
  static void record_sent_seq(rlb_seq_history_t* history, uint16_t seq);
  // "[count,ms since last push]" then ",value" per value, oldest first, within 1023 characters.
  static std::string dump_seq_history(rlb_seq_history_t* history);
  // (a - b) mod 65536.
  static uint16_t distance(uint16_t from, uint16_t to) { return static_cast<uint16_t>(to - from); }

  void* query_it(uint32_t iid, int version) override;
  TQN_REF_COUNT_FORWARD(ref_count_t<null_lock>)

  // ---- socket side (towards the application)
  int connect(socket_ctx_t*, async_socket_sink_it*, unsigned, proxy_ctx_t*) override { return 999; }
  int listen(async_socket_sink_it*, int) override { return 999; }
  int send_post(msg_db_t* msg, postpone_it* postpone, async_socket_param_t* param) override;
  int close(int reason) override;
  int set_opt(int option, void* value) override;
  int get_opt(int option, void* out) override;
  void set_sink(async_socket_sink_it* sink) override { m_upper = sink; }
  async_socket_sink_it* get_sink() override { return m_upper.get(); }

  // ---- sink side (of the packet layer below)
  void on_connect(int, async_socket_it*, thread_wrapper_t*) override {}
  void on_connect_ex(int result, async_socket_it* socket, thread_wrapper_t* thread,
                     socket_ctx_t* ctx) override = 0;
  int on_data_indicate(msg_db_t* msg, async_socket_it* socket, socket_ctx_t* ctx) override;
  void on_send(int code, async_socket_it* socket) override;
  void on_close(int reason, async_socket_it* socket) override;
  void on_error(int sys_err, int user_err, async_socket_it* socket) override;

  // ---- the 10-ms link timer
  void on_timer(timer_it* timer) override;

  async_socket_sink_it* as_sink() { return this; }
  async_socket_it* lower() const { return m_lower.get(); }
  uint8_t mode() const { return m_mode; }
  bool is_client() const { return m_client != 0; }
  uint32_t channel_id() const { return m_channel_id; }
  uint32_t retry_limit() const { return m_retries; }
  uint32_t step() const { return m_step; }
  bool extended_header() const { return m_extended != 0; }
  bool timer_running() const { return m_timer.is_scheduled(); }
  const rlb_stats_t& stats() const { return m_stats; }
  // Number of packets sent and not yet acknowledged.
  uint32_t outstanding() const;
  // Tests: the sequence number of the next new packet (both ends must agree, so the receiver's
  // next expected sequence moves with it).
  void set_next_sequences(uint16_t send, uint16_t receive);

 protected:
  rlb_t(uint32_t retries, uint32_t channel_id, async_socket_sink_it* sink, const uuid_t& id,
        uint8_t client);
  ~rlb_t() override;

  // The link lost its transport: the client reconnects, the server waits for a reconnection.
  virtual void link_break(async_socket_it* about) = 0;
  // The common part of on_connect_ex.
  void connect_common(int result, async_socket_it* socket, thread_wrapper_t* thread,
                      socket_ctx_t* ctx, int ctx_option);
  // Reads the mode, restarts the step and the timer (result 0 of the layer below).
  void start_link(async_socket_it* socket);
  // The common on_send steps (both forms).
  void on_send_common(int code);
  void schedule_timer();
  void cancel_timer();
  // The link gives up: on_close(517) through the link's own close path.
  void give_up();

  async_socket_ptr m_lower;
  sink_ref m_upper;
  timer_elem_t m_timer;
  uint32_t m_last_send = 0;
  data_block_t* m_scratch = nullptr;
  uint32_t m_channel_id;
  uuid_t m_id;
  uint32_t m_retries;
  uint8_t m_mode = 0;
  uint8_t m_client;
  uint16_t m_next_seq = 0;
  uint32_t m_step = kDefaultStep;
  msg_db_t* m_pending = nullptr;
  async_socket_param_t m_pending_param;
  rlb_ack_list_t m_ack_list{256, kAck};
  rlb_ack_list_t m_piggyback{32, kData};
  rlb_send_window_t m_send;
  rlb_recv_window_t m_recv;
  rlb_send_slot_t* m_resume_cursor = nullptr;
  uint32_t m_max_timeout = kDefaultMaxTimeout;
  uint32_t m_record21[4] = {0, 0, 0, 0};
  bool m_have_record21 = false;
  uint8_t m_extended = 0;
  uint32_t m_budget = 3;
  uint32_t m_stall_attempts = 0;
  uint32_t m_stuck_seq = 0;
  uint32_t m_data_since_ack = 0;
  socket_ctx_ptr m_log_ctx;
  rlb_stats_t m_stats;
  bool m_closed = false;

 private:
  // Offers the pending packet again: true when nothing is pending afterwards.
  bool flush_pending();
  // Sends a built packet; what the layer below does not take stays pending. The result of the
  // layer below.
  int send_packet(msg_db_t* packet);
  // Builds a data packet (kind, payload by reference, sequence) or null.
  msg_db_t* build_data(uint8_t kind, msg_db_t* payload, uint16_t seq, postpone_it* postpone);
  // Builds an acknowledgement packet with at most limit range values; null when nothing was
  // built. own_block: into a block of its own instead of the scratch block.
  msg_db_t* build_ack(uint32_t limit, uint32_t minimum, bool own_block);
  // A header chain over the scratch block when nobody else holds it, else over a new block.
  msg_db_t* new_header(bool own_block);
  void collect_ranges(uint32_t limit, uint32_t minimum);
  void process_ranges(rlb_ack_list_t* list);
  void protocol_error(msg_db_t* msg);
  // Receive window insertion: 0 stored, 1 duplicate, 2 dropped.
  int insert_received(uint16_t seq, uint16_t send_time, msg_db_t* msg);
  void deliver(socket_ctx_t* ctx);
  // Acknowledges seq in the send window. The result says what the window holds afterwards:
  // nothing set up, a blocked sender released, packets still outstanding, none outstanding, or
  // seq not stored.
  enum class ack_result { not_set_up, released_blocked, outstanding, none_outstanding, not_stored };
  ack_result acknowledge(uint16_t seq, uint16_t* oldest);
  void timer_retransmit();
  void resend_from_cursor();
  void release_buffers();
  std::string self_text() const;
  std::string peer_text() const;
};

// The client form: created by the packet client on its first successful connection.
class rlb_cli_t final : public rlb_t {
 public:
  // pkg is the packet client (it must implement rlb_reconnect_it); the link holds no
  // reference on it until its on_connect_ex.
  rlb_cli_t(uint32_t retries, async_socket_it* pkg, uint32_t channel_id,
            async_socket_sink_it* sink, const uuid_t& id);

  void on_connect_ex(int result, async_socket_it* socket, thread_wrapper_t* thread,
                     socket_ctx_t* ctx) override;
  void on_send(int code, async_socket_it* socket) override;
  void on_close(int reason, async_socket_it* socket) override;
  int close(int reason) override;

  uint32_t resume_count() const { return m_resumes; }

 private:
  ~rlb_cli_t() override = default;
  void link_break(async_socket_it* about) override;
  bool reconnect_pkg();

  async_socket_ptr m_pkg;                   // the packet client, once connected
  rlb_reconnect_it* m_reconnector = nullptr;  // the same object's reconnect interface
  uint32_t m_burst_start = 0;
  uint32_t m_resumes = 0;
};

// The server form: created by the packet server when a connect request opens a new channel;
// registers itself in a server socket container under its channel id.
class rlb_svr_t final : public rlb_t {
 public:
  rlb_svr_t(uint32_t retries, async_socket_it* pkg, uint32_t channel_id,
            async_socket_sink_it* sink, channel_slots_t* slots, const uuid_t& id);

  void on_connect_ex(int result, async_socket_it* socket, thread_wrapper_t* thread,
                     socket_ctx_t* ctx) override;
  int close(int reason) override;
  void on_close(int reason, async_socket_it* socket) override;

  bool registered() const { return m_container != nullptr; }

 private:
  ~rlb_svr_t() override = default;
  void link_break(async_socket_it* about) override;
  void leave_container();

  svr_socket_container_t* m_container = nullptr;
  bool m_process_container = false;
  channel_slots_t* m_slots;
};

// The server link registry the server form uses. The server socket containers supply it; until
// one is installed server links are simply not registered (tests of the link alone).
struct rlb_registry_t {
  // The container chosen by the byte of get_opt(22): the process-wide one (true) or the
  // calling thread's, created on first use; null when none can be had.
  svr_socket_container_t* (*choose)(bool process_wide) = nullptr;
  // Drops the calling thread's container (called when it became empty).
  void (*drop_thread_container)() = nullptr;
};
void rlb_set_registry(const rlb_registry_t& registry);

}  // namespace tqn
