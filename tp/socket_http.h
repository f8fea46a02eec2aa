// The HTTP tunnelling socket: a byte stream through networks that only let HTTP pass. It sits
// directly above a TCP (or TLS) socket. Before any payload flows the two ends exchange one
// HTTP-looking header each way (one way only for the upload side of a dual tunnel); after that
// the connection carries the payload bytes unchanged in both directions.
//
// Modes: 0 server (an accepted connection; the first request decides its role), 1 single tunnel
// client (CONNECT), 2 download side of a dual tunnel (client: GET, waits for the response),
// 3 upload side of a dual tunnel (client: POST, announced as soon as its request is sent). A
// server socket takes mode 3 after a GET request (it sends) and mode 2 after a POST request.
//
// Codes: 15 a header that cannot be decoded or more than 4095 bytes without its end, 16 no
// header within 60 s, 26 (to the listener's sink) the connection joined an existing dual
// tunnel, 505 closed with reason 0 before the header exchange, 6 no socket below or no sink.
//
// Network thread only. The count is atomic: the thread-bound wrapper above may drop its
// reference from its owner thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tp/async_socket.h"
#include "tp/pdu.h"
#include "util/thread/timer.h"

namespace tqn {

class socket_http_dual_t;

namespace http_opt {
constexpr int session_id = 30;  // 16 bytes: a uuid_t
constexpr int uuid = 31;        // 16 bytes: a uuid_t
}  // namespace http_opt

namespace http_rc {
constexpr int bad_header = 15;
constexpr int header_timeout = 16;
constexpr int joined_tunnel = 26;
constexpr int closed_early = 505;
}  // namespace http_rc

// What a peer's header said.
struct http_header_t {
  enum kind_t : uint32_t { none = 0, connect = 1, get = 2, post = 3, response = 4 };
  uint32_t kind = none;
  std::string target;  // request target (requests only)
  std::string host;
  std::string user_agent;
  uuid_t uuid;
  uuid_t session_id;
};

// ---- header texts -------------------------------------------------------------------------------

// The longest header this side builds, and the most bytes a peer may send without ending its
// header.
constexpr size_t kHttpHeaderMaxOwn = 1024;
constexpr size_t kHttpHeaderMaxPeer = 4095;
constexpr uint32_t kHttpHeaderTimeoutMs = 60000;

// The request texts are empty for a host that cannot stand in a request as it is (blanks,
// control bytes, '/', '?', '#', '@', '"' or a backslash): such a host would end the request
// target or add header fields of its own.
std::string http_connect_request(const std::string& target_host, uint16_t target_port,
                                 const uuid_t& uuid);
std::string http_get_request(const std::string& host, const uuid_t& uuid, const uuid_t& session);
std::string http_post_request(const std::string& host, const uuid_t& uuid, const uuid_t& session);
std::string http_tunnel_response(const uuid_t& uuid, const uuid_t& session);

// Decodes a complete header (up to and including its blank line): 0, or 15 with the reason
// logged. The version is read from the request line; the Host, User-Agent and Cookie fields are
// found by their names (in any case; each at most once) and the identifiers by their exact
// cookie names. Never reads outside header.
int decode_http_header(const std::string& header, http_header_t* out);

class socket_http_t final : public async_socket_it,
                            public async_socket_sink_it,
                            public ref_count_t<null_lock>,
                            public timer_sink_it {
 public:
  enum mode_t : uint32_t { server = 0, single = 1, download = 2, upload = 3 };

  socket_http_t(async_socket_sink_it* upper, socket_ctx_t* local, socket_ctx_t* remote,
                uint32_t mode, const uuid_t& uuid, const uuid_t& session);
  TQN_REF_COUNT_IMPL(ref_count_t<null_lock>, async_socket_it)

  // ---- towards the upper sink
  int connect(socket_ctx_t*, async_socket_sink_it*, unsigned, proxy_ctx_t*) override { return 999; }
  int listen(async_socket_sink_it*, int) override { return 999; }
  int send_post(msg_db_t* data, postpone_it* postpone, async_socket_param_t* param) override;
  int close(int reason) override;
  int set_opt(int option, void* value) override;
  int get_opt(int option, void* out) override;
  void set_sink(async_socket_sink_it* sink) override { m_sink = sink; }
  async_socket_sink_it* get_sink() override { return m_sink.get(); }

  // ---- as the TCP socket's sink
  void on_connect(int, async_socket_it*, thread_wrapper_t*) override {}
  void on_connect_ex(int result, async_socket_it* socket, thread_wrapper_t* thread,
                     socket_ctx_t* remote) override;
  int on_data_indicate(msg_db_t* data, async_socket_it* socket, socket_ctx_t* peer) override;
  void on_send(int code, async_socket_it* socket) override;
  void on_close(int reason, async_socket_it* socket) override;
  void on_error(int sys_err, int user_err, async_socket_it* socket) override;

  // ---- header time-out
  void on_timer(timer_it*) override { timer_work(); }
  void timer_work();

  uint32_t mode() const { return m_mode; }
  bool header_done() const { return m_header_done; }
  const uuid_t& uuid() const { return m_uuid; }
  const uuid_t& session_id() const { return m_session_id; }
  async_socket_it* lower() const { return m_lower.get(); }
  socket_ctx_t* remote_ctx() const { return m_remote_ctx.get(); }

  // A server socket built on the tunnel's thread for a connection that arrived on another one:
  // its header is done, its role and identifiers are known.
  static socket_http_t* new_joined(async_socket_it* lower, async_socket_sink_it* upper,
                                   socket_ctx_t* local, socket_ctx_t* remote, uint32_t mode,
                                   const uuid_t& uuid, const uuid_t& session);
  // Queues this side's response header and sends what the socket below takes.
  int send_response();

 private:
  ~socket_http_t() override;
  // Makes text the pending header and sends it (as far as the socket below takes it).
  int send_header(const std::string& text);
  void arm_timer();
  void drop_timer();
  // Closes the socket below with code and tells the upper sink that the exchange failed.
  void fail(int code);
  void on_header(const std::string& header, size_t length, socket_ctx_t* peer);
  // GET and POST requests on a server socket: join or create the dual tunnel.
  void join_tunnel(const http_header_t& h, const std::string& rest);

  async_socket_ptr m_lower;
  sink_ref m_sink;
  socket_ctx_ptr m_local_ctx;
  socket_ctx_ptr m_remote_ctx;
  std::string m_header_buf;
  bool m_header_done = false;
  bool m_failed = false;
  bool m_handed_over = false;  // moved to a tunnel on another thread
  std::unique_ptr<timer_elem_t> m_header_timer;
  uint32_t m_mode;
  http_header_t m_decoded;
  msg_db_t* m_pending = nullptr;
  uuid_t m_uuid;
  uuid_t m_session_id;
};

using socket_http_ptr = ref_auto_ptr<socket_http_t>;

}  // namespace tqn
