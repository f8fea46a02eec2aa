// The packet protocol layer: turns a transport socket (TCP, TLS, an HTTP tunnel or UDP) into a
// message socket. A connect handshake gives each connection an identifier (and, beneath the
// reliable link, a channel id); every message travels as a data PDU; keepalives detect silence
// and measure round trips; datagrams may carry a checksum prefix; message bodies may be
// encrypted after a key exchange; a byte stream may start with an HTTP-like preamble; close
// PDUs carry the reason a connection ended.
//
// pkg_t holds what both sides share; pkg_cli_t and pkg_svr_t add the two halves of the
// handshake. Everything runs on the network thread that owns the transport: no locks. A socket
// is never freed inside its own callback: final releases are deferred to a timer tick or to a
// message on the owner thread.
//
// States (m_status.second; .first keeps the state before the last change): 0 idle or closed,
// 1 handshake, 2 connected with bytes pending in the transport, 3 connected, 4 reconnecting
// beneath a reliable link.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "tp/async_socket.h"
#include "tp/pdu_header.h"
#include "tp/pkg_crypto.h"
#include "tp/pkg_pdu.h"
#include "util/thread/tick.h"
#include "util/thread/timer.h"

namespace tqn {

// Result and reason codes of the packet layer (beside the library's).
namespace pkg_rc {
constexpr int receive_failed = 15;
constexpr int silence = 16;
constexpr int pending = 17;
constexpr int closed_by_peer = 505;
constexpr int not_acceptable = 506;
constexpr int bad_digest = 507;
constexpr int mode_mismatch = 508;
constexpr int link_break = 509;
constexpr int link_resume = 510;
constexpr int malformed = 512;
constexpr int reconnect_refused = 513;
constexpr int silence_notice = 514;
constexpr int link_gave_up = 517;
constexpr int link_rejected = 524;
}  // namespace pkg_rc

// Options of the packet layer (set_opt / get_opt) beside the socket options.
namespace pkg_opt {
constexpr int alive = 7;
constexpr int min_rtt = 8;
constexpr int rtt_sample = 9;
constexpr int channel_id = 10;
constexpr int is_udp = 11;
constexpr int outband = 12;
constexpr int keepalive_divisor = 20;
constexpr int app_uid = 21;
constexpr int process_container = 22;
constexpr int keepalive_restart = 25;
}  // namespace pkg_opt

// The largest body a byte-stream PDU carries (the 16-bit length).
constexpr uint32_t kPkgMaxBody = 65535;
// The largest plaintext whose ciphertext still fits the 16-bit length (PKCS#7 adds 1..16).
constexpr uint32_t kPkgMaxCipherPlain = 65519;
// What a datagram receiver reads at once; a datagram PDU must fit it whole.
constexpr uint32_t kPkgDatagramRead = 2047;
// Room a datagram keeps for the reliable link's packet header.
constexpr uint32_t kPkgRlbHeaderRoom = 22;

// The 11-character host name of the preambles: any text of that length works, the receiver
// only skips the bytes.
constexpr char kPkgPreambleHost[] = "media.local";
constexpr uint32_t kPkgRequestPreambleSize = 96;
constexpr uint32_t kPkgResponsePreambleSize = 92;

class pkg_t : public async_socket_it,
              public async_socket_sink_it,
              public timer_sink_it,
              public ref_count_t<null_lock> {
 public:
  // Counting and the query for both interfaces go to the embedded counter.
  void* query_it(uint32_t iid, int version) override;
  TQN_REF_COUNT_FORWARD(ref_count_t<null_lock>)

  // ---- socket interface (towards the layer above) -----------------------------------------
  int connect(socket_ctx_t*, async_socket_sink_it*, unsigned, proxy_ctx_t*) override { return 999; }
  int listen(async_socket_sink_it*, int) override { return 999; }
  int send_post(msg_db_t* data, postpone_it* postpone, async_socket_param_t* param) override;
  int close(int reason) override;
  int set_opt(int option, void* value) override;
  int get_opt(int option, void* out) override;
  void set_sink(async_socket_sink_it* sink) override;
  async_socket_sink_it* get_sink() override { return m_sink.get(); }

  // The preamble to put in front of the next handshake PDU (once per arming), or null.
  virtual msg_db_t* http_preamble() = 0;
  void apply_context(socket_ctx_t* ctx);
  // 12 for a value outside 10000..3600000 ms (nothing changes); else 0.
  int set_keepalive_interval(uint32_t ms);
  virtual int on_request(pdu_request_t*, msg_db_t* oob);
  virtual int on_response(pdu_response_t*, msg_db_t* oob, int error);
  int send_keepalive();
  int send_close(uint32_t reason);

  // ---- sink interface (towards the transport) ----------------------------------------------
  void on_connect(int, async_socket_it*, thread_wrapper_t*) override {}
  int on_data_indicate(msg_db_t* data, async_socket_it* socket, socket_ctx_t* peer) override;
  void on_send(int code, async_socket_it* socket) override;
  void on_close(int reason, async_socket_it* socket) override;
  void on_error(int sys_err, int user_err, async_socket_it* socket) override;
  bool is_accepting() override { return true; }

  // ---- timers -------------------------------------------------------------------------------
  void on_timer(timer_it* timer) override;
  virtual void timer_work(timer_it* timer) = 0;

  // ---- observation (tests, diagnostics) -----------------------------------------------------
  std::pair<uint32_t, uint32_t> status() const { return m_status; }
  uint32_t alive() const { return m_alive; }
  uint32_t reliable_alive() const { return m_reliable_alive; }
  uint32_t keepalive_period() const { return m_period; }
  uint32_t channel_id() const { return m_channel_id; }
  uint32_t min_rtt() const { return m_min_rtt; }
  uint32_t last_rtt() const { return m_last_rtt; }
  uint32_t checksum_errors() const { return m_checksum_errors; }
  bool checksum_mode() const { return m_checksum_mode != 0; }
  bool cipher_on() const { return m_cipher_on != 0; }
  const uuid_t& uid() const { return m_uid; }
  bool is_udp() const { return m_is_udp != 0; }
  async_socket_it* transport() const { return m_transport.get(); }

 protected:
  pkg_t(uint32_t mode, uint32_t role);
  ~pkg_t() override;

  bool stream() const { return m_is_udp == 0; }
  bool beneath_link() const { return (m_mode & 2) != 0; }
  void set_state(uint32_t s) { m_status = {m_status.second, s}; }
  void make_headers(bool byte_stream);
  // A fresh transmit header (no flag bytes or extensions from an earlier handshake PDU).
  void reset_tx_header();
  // A fresh chain over the header block (empty), or null.
  msg_db_t* header_chain();
  // Offers pending bytes to the transport: 0 when none remain, 11 when some do, 9 without one.
  int flush_pending();
  // Offers a chain (not taken over) to the transport; what it leaves becomes (or joins) the
  // pending chain. 0 all taken, 11 part left pending, other transport failures unchanged.
  int offer(msg_db_t* chain);
  // Writes header type/length plus a body produced by fill, with the checksum prefix in
  // checksum mode, and offers it. Used by keepalive, its response and close.
  int send_control(uint8_t type, uint16_t length, const std::function<int(msg_db_t*)>& fill);
  // Prepends the checksum prefix to a whole datagram chain (returns the new head).
  msg_db_t* add_checksum_prefix(msg_db_t* chain);
  // The session key from the shared secret of the exchange.
  int derive_session_key(const uint8_t (&secret)[kPkgSecretSize]);
  void take_rtt_sample(uint32_t echoed_tick);
  void schedule_keepalive_timer(uint32_t interval, bool precise);
  void drop_keepalive_timer() { m_keepalive_timer.reset(); }
  // Keeps a reference on s until the next timer tick of this thread.
  static void defer_release(async_socket_it* s);
  // Hands a reference on s to this thread's message loop.
  static void post_release(async_socket_it* s);
  // Closes the transport with the reason, arranging its last release after this call; drops it.
  void close_transport(int reason);
  void release_buffers();
  // The keepalive steps shared by both sides' timers (rule d of the client, 1b of the server).
  void maybe_send_keepalive();

  // The dispatcher of one received PDU.
  int dispatch(tp_pdu_base_t& header, msg_db_t* body);
  int handle_request(msg_db_t* body);
  int handle_response(msg_db_t* body);
  int handle_keepalive(msg_db_t* body, bool response);
  int handle_data(msg_db_t* body);
  int handle_close(msg_db_t* body);
  // The check the client makes of a version 3 response before on_response (error or 0).
  virtual int check_response(pdu_response_t*) { return 0; }

  // ---- members -----------------------------------------------------------------------------
  std::unique_ptr<tp_pdu_base_t> m_rx_header;
  std::unique_ptr<tp_pdu_base_t> m_tx_header;
  std::pair<uint32_t, uint32_t> m_status{0, 0};
  async_socket_ptr m_transport;
  sink_ref m_sink;
  socket_ctx_ptr m_local_ctx;
  msg_db_t* m_pending = nullptr;
  msg_db_t* m_rx = nullptr;
  std::unique_ptr<timer_elem_t> m_keepalive_timer;
  tick_stamp_t m_send_ticks;
  tick_stamp_t m_recv_ticks;
  uint8_t m_is_udp = 0;
  uint32_t m_retries = 0xFFFFFFFFu;
  uint32_t m_alive = 30000;
  uint32_t m_reliable_alive = 30000;
  uint32_t m_period = 7500;
  uint32_t m_divisor = 4;
  uint8_t m_header_block[256] = {};
  uint32_t m_send_len = 0;
  uint32_t m_min_rtt = 0;
  uint32_t m_last_rtt = 0;
  uint32_t m_channel_id = 0;
  uint32_t m_mode;
  uint32_t m_keepalive_count = 0;
  uint32_t m_svr_skip = 0;
  uint32_t m_cli_skip = 0;
  uint32_t m_cli_preamble = 0;
  uint32_t m_svr_preamble = 0;
  uint32_t m_role;
  uuid_t m_uid;
  uint8_t m_app_uid[16] = {};
  uint16_t m_min_version = 1;
  uint16_t m_max_version = 3;
  socket_ctx_ptr m_remote_ctx;
  uint32_t m_checksum_seed = 0;
  uint8_t m_checksum_mode = 0;
  uint32_t m_checksum_errors = 0;
  std::unique_ptr<pkg_dh_t> m_dh;
  uint8_t m_cipher_on = 0;
  uint8_t m_key_mode = 0;
  std::vector<uint8_t> m_session_key;
};

// The datagram and stream limits of send_post, shared with tests: 0 when a message of n
// plaintext bytes can be sent, 12 when it cannot.
int pkg_check_message_size(uint32_t n, bool cipher, bool datagram, bool checksum, bool link);

}  // namespace tqn
