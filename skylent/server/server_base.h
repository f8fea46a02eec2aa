// What the receiver's servers share: the start record the application hands in, the messages
// that carry every cross-thread operation to a server's own thread, the events the servers
// report to the application, the one-sender record (sk_server_state), the process-wide password
// memory, and sk_server: listening, the connection table, closing, the identity seed and the
// MAC address of the DNS-SD registration, and request logging.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "skylent/base/air_acceptor.h"
#include "skylent/base/base_transport.h"
#include "skylent/base/server_adaptors.h"
#include "skylent/base/transport.h"
#include "util/thread/msg.h"
#include "util/thread/ref_count.h"
#include "util/thread/timer.h"

class bonjour_t;
class liveplay_data_it;
class sk_server_protocol;
class if_air_protocol;
namespace tqn {
class thread_wrapper_t;
class net_adaptors_t;
}  // namespace tqn

// The application's audio sink (kept, not used by the servers).
class sk_audio_sink;

// The application's event interface.
class sk_server_sink {
 public:
  virtual ~sk_server_sink() = default;
  virtual int32_t on_server_msg(int32_t id, int32_t type, void* data, int32_t length) = 0;
};

// Event ids the servers send.
namespace sk_event {
constexpr int32_t audio_data = 101;
constexpr int32_t playing = 102;
constexpr int32_t video_data = 103;
constexpr int32_t audio_torn_down = 105;
constexpr int32_t video_torn_down = 106;
constexpr int32_t mirror_closed = 108;
constexpr int32_t airtune_closed = 109;
constexpr int32_t airplay_closed = 110;
constexpr int32_t airtune_admitted = 113;
constexpr int32_t metadata = 115;
constexpr int32_t failure_text = 116;
constexpr int32_t stopped = 117;
constexpr int32_t challenge = 118;
constexpr int32_t password_mode = 119;
}  // namespace sk_event

// String resources of the texts event 116 carries.
constexpr uint32_t sk_text_port_in_use = 60051;
constexpr uint32_t sk_text_no_audio_device = 60052;

// The start record. Defined by its fields; the sinks and the window are pointer-sized.
struct sk_server_init {
  uint32_t flags = 0;          // bit 0: do not register DNS-SD at start; bit 1: hand audio on
  void* window = nullptr;      // the render target handed to the player
  sk_audio_sink* audio_sink = nullptr;
  liveplay_data_it* data_sink = nullptr;
  sk_server_sink* server_sink = nullptr;
  wchar_t cache_path[260] = {};
};

// ---- messages ----------------------------------------------------------------------------------

namespace sk_msg_kind {
constexpr int32_t start = 1000;
constexpr int32_t stop = 1001;
constexpr int32_t password = 1002;
constexpr int32_t stop_play = 1003;
constexpr int32_t data_ready = 1004;
}  // namespace sk_msg_kind

class sk_msg_info : public tqn::ref_count_t<tqn::null_lock> {
 public:
  virtual const void* data() const { return nullptr; }

 protected:
  ~sk_msg_info() override = default;
};

class sk_msg_info_buf final : public sk_msg_info {
 public:
  sk_msg_info_buf(int32_t a, int32_t b) : words_{a, b} {}
  const void* data() const override { return words_; }
  int32_t word(int i) const { return words_[i & 1]; }

 private:
  ~sk_msg_info_buf() override = default;
  int32_t words_[2];
};

class sk_start_server_info final : public sk_msg_info {
 public:
  // Copies, cut to 15 and 63 bytes (never inside a UTF-8 sequence).
  void set_password(const char* text);
  void set_service_name(const char* text);

  char password[16] = {};
  char service_name[64] = {};
  int32_t port = 0;
  uint32_t flags = 0;  // 2 a password is given, 0x10 do not register DNS-SD now
  tqn::ref_auto_ptr<tqn::server_adaptor_base_t> sink;

 private:
  ~sk_start_server_info() override;
};

class sk_msg_param {
 public:
  sk_msg_param(int32_t kind, sk_msg_info* info);
  sk_msg_param(const sk_msg_param& other);
  sk_msg_param& operator=(const sk_msg_param&) = delete;
  ~sk_msg_param();

  int32_t kind() const { return kind_; }
  sk_msg_info* info() const { return info_.get(); }

 private:
  int32_t kind_;
  tqn::ref_auto_ptr<sk_msg_info> info_;
};

class sk_msg_sink {
 public:
  virtual void on_msg(const sk_msg_param& param) = 0;

 protected:
  virtual ~sk_msg_sink() = default;
};

// A type-0 message without time-out that runs the sink's on_msg on the target thread. It holds
// the target with a reference until it is released.
class sk_msg final : public tqn::msg_it {
 public:
  sk_msg(const sk_msg_param& param, sk_msg_sink* sink, tqn::ref_count_it* keep);
  void execute() override;

 private:
  sk_msg_param param_;
  sk_msg_sink* sink_;
  tqn::ref_auto_ptr<tqn::ref_count_it> keep_;
};

// ---- the one-sender record ---------------------------------------------------------------------

class sk_server_state {
 public:
  static sk_server_state& instance();

  bool is_busy();
  // Whether a sender holds the receiver: as is_busy, but a record whose connection has not yet
  // completed a request does not count (a connection that only trickles bytes holds nothing).
  bool holds_sender();
  // Whether a connection from the address is admitted: always when no sender holds the
  // receiver; else when the address is the record's of its kind (airplay: the AirPlay record,
  // else the RTSP one) and that record counts, or its sender is the one that holds.
  bool admits(const std::string& address, bool airplay);
  // A request of the connection was completed: the record it holds counts from now on.
  void request_completed(tqn::transport_t* connection);
  bool is_airplay_peer(const std::string& address);
  bool is_airtune_peer(const std::string& address);
  void set_airplay(bool busy, tqn::transport_t* connection, const std::string& address);
  void set_airtune(bool busy, tqn::transport_t* connection, const std::string& address);
  void reset(bool share_proxy_active);

  // Snapshots (each read under the lock).
  tqn::transport_t* airplay_connection();
  tqn::transport_t* airtune_connection();
  bool airplay_busy();
  bool airtune_busy();
  bool share_proxy_active();

 private:
  sk_server_state() = default;
  std::mutex mu_;
  bool airplay_busy_ = false;
  bool airtune_busy_ = false;
  bool share_proxy_active_ = false;
  // Whether the record's sender completed a request (kept while the same address reconnects).
  bool airplay_proven_ = false;
  bool airtune_proven_ = false;
  tqn::transport_t* airplay_connection_ = nullptr;
  tqn::transport_t* airtune_connection_ = nullptr;
  std::string airplay_peer_;
  std::string airtune_peer_;
};

// ---- listening ---------------------------------------------------------------------------------

class sk_listener {
 public:
  sk_listener();
  ~sk_listener();
  sk_listener(const sk_listener&) = delete;
  sk_listener& operator=(const sk_listener&) = delete;

  bool listen(int32_t port, tqn::server_adaptor_base_t* sink, bool tcp);
  bool relisten();
  void reset();
  // Closes the acceptor (the listening socket) and forgets it.
  void close_acceptor();

  tqn::ref_auto_ptr<tqn::air_acceptor_t> acceptor;
  tqn::ref_auto_ptr<tqn::server_adaptor_base_t> sink;
  // Read from other threads too (logs, the RTSP server's look at the data ports).
  std::atomic<int32_t> port{0};
};

// ---- the server base ---------------------------------------------------------------------------

class sk_server : public tqn::base_transport_t, public tqn::ref_count_t<tqn::null_lock>, public sk_msg_sink {
 public:
  static constexpr uint32_t kIidMain = 0xD2714AE1u;

  struct connection_t {
    tqn::ref_auto_ptr<tqn::transport_t> transport;
    sk_server_protocol* protocol = nullptr;
    bool stream_mode = false;
    // The request body gathered so far (the RTSP server's; one per connection).
    std::string request;
    // The local port (the audio/video server's endpoints).
    int32_t local_port = 0;
    // plat::clock stamps (us): the connection's arrival and its last completed request (0: none).
    uint64_t accepted_us = 0;
    uint64_t last_request_us = 0;
  };

  // Connection time bounds (settings, in ms): a request must be complete within the request
  // bound of its first byte, and a connection must complete its first request within it of
  // its arrival; a connection idle between requests longer than the idle bound is closed.
  // The admitted RTSP connection, whose life the TCP keep-alive governs, the reverse channel
  // and stream connections have no idle bound. 0 leaves a bound off.
  static constexpr uint32_t kDefaultRequestTimeoutMs = 10000;
  static constexpr uint32_t kDefaultIdleTimeoutMs = 60000;
  static void set_connection_timeouts(uint32_t request_ms, uint32_t idle_ms);
  static uint32_t request_timeout_ms();
  static uint32_t idle_timeout_ms();

  explicit sk_server(tqn::thread_wrapper_t* thread);

  void* query_it(uint32_t iid, int version) override;
  TQN_REF_COUNT_FORWARD(tqn::ref_count_t<tqn::null_lock>)

  virtual bool close(int32_t reason);
  virtual bool stop() { return stop(false); }

  bool post_msg(const sk_msg_param& param, bool wait);
  bool stop(bool wait);
  void on_msg(const sk_msg_param& param) override;
  void on_start_server(const sk_msg_param& param);
  virtual bool on_stop_server();

  // A listening acceptor with a reference the caller takes over, or null.
  static tqn::air_acceptor_t* start_listen(int32_t port, tqn::server_adaptor_base_t* sink, bool tcp);
  connection_t* find_connection(tqn::transport_t* transport);
  bool close_protocol(tqn::transport_t* transport);
  bool close_all_transports_and_protocols();
  // Whether the connection must prove the password (always with a password in force; an
  // earlier proof counts only through the remembered sender key, see remembered_key).
  static bool need_to_auth(tqn::transport_t* transport);
  // The sender key the peer proved the password with before: false when none is remembered.
  static bool remembered_key(tqn::transport_t* transport, uint8_t key[32]);
  void save_auth_info(tqn::transport_t* transport);
  bool is_new_device(tqn::transport_t* transport);
  bool copy_txt_pairs(tqn::header_map_t* headers);
  static void load_identity(uint8_t public_key[32]);
  static bool get_mac_address(std::string* out, bool colon);
  // get_mac_address's choice over a given list.
  static bool select_mac_address(const tqn::net_adaptors_t* list, std::string* out, bool colon);
  void debug_output_header(tqn::transport_t* transport);
  void debug_output_data(int32_t length, const char* data);

  // The peer's IP address text (option 3): false when it cannot be read.
  static bool peer_address(tqn::transport_t* transport, std::string* out);
  using peer_address_hook = bool (*)(tqn::transport_t* transport, std::string* out);
  // Tests: replaces the option-3 read (null restores it).
  static void set_peer_address_hook(peer_address_hook hook);

  // The process-wide password text; a change empties the password memory.
  static void set_password_text(const std::string& text);
  static std::string password_text();
  // Empties the password memory.
  static void clear_auth_table();
  static size_t auth_table_size();

  // Request logging writes framing and header lines with "Authorization" values redacted and
  // bodies as their length. Setting this (off by default, for diagnosis) adds the bodies of text
  // requests with their key fields redacted; binary bodies stay a length.
  static void set_log_bodies(bool on);

  // Closes the connections past their time bounds (on the server's thread; servers that frame
  // requests override it). Runs every second while the server is started, and before a new
  // connection is admitted.
  virtual void sweep_connections() {}

  // Sends an event to the application when a server sink is set (no lock held): its answer, 0
  // without a sink.
  int32_t send_event(int32_t id, int32_t type, void* data, int32_t length);
  // Event 116 with the text of the string resource (UTF-16 in 512 units).
  void send_text_event(int32_t type, uint32_t text_id);

  tqn::thread_wrapper_t* thread() const { return m_thread.get(); }
  int32_t listen_port() const { return m_listener.port; }
  bonjour_t* bonjour() const { return m_bonjour; }
  // Number of table entries (call on the server's thread).
  size_t connection_count() const { return m_connections.size(); }
  const sk_server_init& init_record() const { return m_init; }

 protected:
  ~sk_server() override;
  // Logs a request or response in full, framed as its kind says.
  void log_request(tqn::transport_t* transport, const char* data, int32_t length);
  void log_response(const char* data, int32_t length);
  // Enters an admitted connection in the table.
  void add_connection(tqn::transport_t* transport);
  // Notes a completed request of the connection (its stamps and the sender record).
  void note_request(tqn::transport_t* transport);

  bonjour_t* m_bonjour = nullptr;
  sk_server_init m_init;
  tqn::ref_auto_ptr<tqn::thread_wrapper_t> m_thread;
  std::map<tqn::transport_t*, connection_t> m_connections;
  sk_listener m_listener;
  std::string m_password_copy;
  std::mutex m_init_mu;  // guards the server sink and window of m_init against the stop

 private:
  struct sweep_sink final : tqn::timer_sink_it {
    explicit sweep_sink(sk_server* s) : server(s) {}
    void* query_it(uint32_t, int) override { return nullptr; }
    void on_timer(tqn::timer_it*) override { server->sweep_connections(); }
    sk_server* server;
  };
  sweep_sink m_sweep_sink{this};
  // Made at the start and dropped at the stop, both on the server's thread: the timer holds
  // that thread's timer queue, which only its thread may release.
  std::unique_ptr<tqn::timer_elem_t> m_sweep_timer;
};

// The UTF-16 text of a string resource through the receiver application (empty when none).
std::u16string sk_load_string(uint32_t id);
