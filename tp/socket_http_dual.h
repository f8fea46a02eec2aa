// The dual-connection HTTP tunnel and its server-side pairing registry.
//
// Some networks pass HTTP only as separate request/response exchanges, so one TCP connection
// cannot carry both directions. The dual tunnel presents one socket to its upper sink while
// using two HTTP tunnelling sockets: a sending socket (the client's POST connection, the
// server's GET connection) and a receiving socket (the client's GET connection, the server's
// POST connection). On the server the two connections arrive separately; they are paired
// through the process-wide registry, keyed by the session key (first half of the session id)
// and the uuid that both requests carry.
//
// Limits of an unpaired server tunnel: data that arrives before both halves are connected is
// kept up to a cap (beyond it the tunnel closes with 15), and the partner must arrive within a
// pairing time (else 16). A half that arrives on another network thread is moved to the
// tunnel's thread before it is attached; the registry hands out a referenced tunnel.
//
// A tunnel runs on the network thread that created it; the registry is locked.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "tp/connector.h"
#include "tp/socket_http.h"

namespace tqn {

class http_dual_container;

class socket_http_dual_t final : public async_socket_it,
                                 public async_socket_sink_it,
                                 public async_connector_t {
 public:
  // Settings of unpaired tunnels (process-wide; tests lower them).
  static constexpr uint32_t kDefaultCacheCap = 4u << 20;
  static constexpr uint32_t kDefaultPairingMs = 60000;
  static void set_limits(uint32_t cache_cap, uint32_t pairing_ms);
  static uint32_t cache_cap();
  static uint32_t pairing_ms();

  // first: the first HTTP socket, in the sending slot when sending is true. A server tunnel
  // (no connectors) registers itself under (session key, uuid).
  socket_http_dual_t(socket_http_t* first, bool sending, uint64_t session_key,
                     async_socket_sink_it* upper, async_connector_t* post_connector,
                     async_connector_t* get_connector, const uuid_t& uuid);

  TQN_REF_COUNT_IMPL(ref_count_t<null_lock>, async_socket_it)

  // ---- as a socket
  int connect(socket_ctx_t*, async_socket_sink_it*, unsigned, proxy_ctx_t*) override { return 999; }
  int listen(async_socket_sink_it*, int) override { return 999; }
  int send_post(msg_db_t* data, postpone_it* postpone, async_socket_param_t* param) override;
  int close(int reason) override;
  int set_opt(int option, void* value) override;
  int get_opt(int option, void* out) override;
  void set_sink(async_socket_sink_it* sink) override { m_upper = sink; }
  async_socket_sink_it* get_sink() override { return m_upper.get(); }

  // ---- as a connector (client): new identifiers, then both connectors start.
  int connect(async_socket_sink_it* sink, async_socket_it* owner, io_repo_t* reactor,
              socket_ctx_t* remote, socket_ctx_t* local) override;
  int on_read(io_handle_t) override { return 999; }
  int on_write(io_handle_t) override { return 999; }
  int on_close(io_handle_t, uint8_t) override { return 999; }

  // ---- as the sink of its two HTTP sockets
  void on_connect(int, async_socket_it*, thread_wrapper_t*) override {}
  void on_connect_ex(int result, async_socket_it* socket, thread_wrapper_t* thread,
                     socket_ctx_t* remote) override;
  int on_data_indicate(msg_db_t* data, async_socket_it* socket, socket_ctx_t* peer) override;
  void on_send(int code, async_socket_it* socket) override;
  void on_close(int reason, async_socket_it* socket) override;
  void on_error(int sys_err, int user_err, async_socket_it* socket) override;

  // Puts socket into the sending or receiving slot. A socket already in that slot is closed
  // with 0 and replaced, and the other side's socket is closed with 0 and dropped (a client
  // that reconnects one half starts over with both). 0.
  static int attach(socket_http_dual_t* tunnel, socket_http_t* socket, bool sending);

  thread_wrapper_t* thread() const { return m_thread; }
  socket_http_t* post_socket() const { return m_post_socket.get(); }
  socket_http_t* get_socket() const { return m_get_socket.get(); }
  bool post_done() const { return m_post_done; }
  bool get_done() const { return m_get_done; }
  uint64_t session_key() const { return m_session_key; }
  const uuid_t& uuid() const { return m_uuid; }
  // A server tunnel is in the registry unless another one took its (session key, uuid) first.
  bool registered() const { return m_registered; }
  // Lets go of a server tunnel that lost its registration to another: no timer, no sockets
  // (the first one goes on to join the registered tunnel), nobody to tell.
  void withdraw();

 protected:
  void timer_work() override;

 private:
  ~socket_http_dual_t() override;
  bool is_server() const { return !m_post_connector && !m_get_connector; }
  // The exchange failed (or a side closed before both were connected): code to both sides,
  // then the report; a server tunnel also leaves the registry and drops its sockets.
  void fail(int code, thread_wrapper_t* thread, socket_ctx_t* remote, bool as_close);
  void leave_registry();
  void flush_cache(socket_ctx_t* peer);

  sink_ref m_upper;
  thread_wrapper_t* m_thread;
  socket_http_ptr m_post_socket;
  bool m_post_done = false;
  socket_http_ptr m_get_socket;
  bool m_get_done = false;
  ref_auto_ptr<async_connector_t> m_post_connector;
  ref_auto_ptr<async_connector_t> m_get_connector;
  uuid_t m_uuid;
  uuid_t m_session_id;
  uint64_t m_session_key = 0;
  bool m_registered = false;
  msg_db_t* m_cache_db = nullptr;
  uint64_t m_cache_len = 0;
  http_dual_container* m_registry = nullptr;  // counted
};

using socket_http_dual_ptr = ref_auto_ptr<socket_http_dual_t>;

// The process-wide registry of server tunnels waiting for or holding both halves. It exists
// while a tunnel holds it; every operation, its creation and its destruction hold one lock.
class http_dual_container {
 public:
  // The registry, created when needed, with a reference for the caller.
  static http_dual_container* acquire();
  void release();

  // 10 when the pair is present (the entry stays), else 0. The registry holds a reference on
  // the tunnel while it is listed.
  int register_tunnel(uint64_t session_key, const uuid_t& uuid, socket_http_dual_t* tunnel);
  // 5 when absent, else 0.
  int unregister(uint64_t session_key, const uuid_t& uuid);
  // The tunnel with a reference for the caller, or false.
  bool lookup(uint64_t session_key, const uuid_t& uuid, socket_http_dual_ptr* tunnel);
  // Number of listed tunnels (0 when the registry does not exist); for tests.
  static size_t listed();

 private:
  http_dual_container() = default;
  ~http_dual_container() = default;
  struct entry_t {
    uuid_t uuid;
    socket_http_dual_t* tunnel;  // counted
  };
  int m_count = 0;
  std::map<uint64_t, std::vector<entry_t>> m_map;
};

// Builds the client stack of an HTTPT or HTTPDT address above the given connectors (the second
// one for HTTPDT only) and starts it. sink: the sink above; owner: the socket that takes the
// stack as its lower socket. pkg_mode >= 0 puts a packet client of that mode above the tunnel.
// *first receives the connector the owner keeps.
int connect_http_tunnel(async_socket_sink_it* sink, async_socket_it* owner, io_repo_t* reactor,
                        socket_ctx_t* local, socket_ctx_t* remote, async_connector_t* connector,
                        async_connector_t* second, ref_auto_ptr<async_connector_t>* first,
                        int pkg_mode);

// The sink an accepted connection of an HTTP_ADAPTOR, HTTPT or HTTPDT listener reports to:
// an adaptor or a server HTTP socket in front of top (held in *hold); top itself for other
// listeners.
async_socket_sink_it* make_http_accept_sink(uint32_t flags, async_socket_sink_it* top,
                                            socket_ctx_t* local, socket_ctx_t* remote,
                                            sink_ref* hold);

}  // namespace tqn
