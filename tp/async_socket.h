// The asynchronous socket interface of the network library and its sink.
//
// Every socket-like object (raw TCP and UDP sockets, listeners, the thread-bound wrappers and
// the protocol layers) is an async_socket_it and reports to an async_socket_sink_it. Layers
// stack: a layer is the sink of the socket below it and the socket of the layer above. All
// operating-system socket work runs on the network thread "orva.network"; a socket created on
// another tqn thread is a proxy whose sink callbacks arrive on that (owner) thread.
//
// Result codes (beside the library's): 500 connect failed, 501 listening failed, 502 closed
// from below, 503 accept failed, 504 name resolution failed, 507 malformed multi preamble,
// 516 closed because a message between the threads was not delivered, 606-610 TLS, 804 proxy
// authentication pending, 999 not supported or failed. The first code of on_error is the
// operating system's error as a Winsock number (plat::net::last_error()), the second the
// library's code.
#pragma once

#include <cstdint>

#include "tp/export.h"
#include "tp/proxy_ctx.h"
#include "tp/socket_ctx.h"
#include "util/msg_db.h"
#include "util/thread/ref_count.h"

namespace tqn {

class thread_wrapper_t;
class async_socket_sink_it;

namespace tp_rc {
constexpr int connect_failed = 500;
constexpr int listen_failed = 501;
constexpr int closed_below = 502;
constexpr int accept_failed = 503;
constexpr int resolve_failed = 504;
constexpr int bad_preamble = 507;
constexpr int lost_message = 516;
constexpr int handed_down = 19;
constexpr int connect_busy = 25;
constexpr int tls_failed = 606;
constexpr int tls_step = 607;
constexpr int tls_rejected = 610;
constexpr int proxy_auth_pending = 804;
}  // namespace tp_rc

// Options of set_opt/get_opt.
namespace sock_opt {
constexpr int attach_lower = 0;
constexpr int local_ctx = 2;
constexpr int remote_ctx = 3;
constexpr int change_peer = 4;
constexpr int owner_thread = 5;
constexpr int network_thread = 6;
constexpr int user_value_get = 8;
constexpr int user_value_set = 9;
constexpr int connector_busy = 18;
constexpr int proxy_kind1 = 19;
constexpr int record16 = 21;
constexpr int copy_before_send = 22;
constexpr int keepalive = 27;
constexpr int send_buffer = 28;
constexpr int recv_buffer = 29;
constexpr int accepted_noop = 32;
constexpr int tos_set = 33;
constexpr int tos_get = 34;
// The value points to an int: nonzero stops reading (raw TCP sockets drop read interest, so the
// peer is slowed by the kernel's window; the children of a UDP listener keep what arrives in
// their backlog), 0 reads again. Layers that read pass it down.
constexpr int pause_read = 1000;
// The value points to a udp_backlog_limits_t. On a UDP listener: the limits of its children,
// present and future; on a child: its own.
constexpr int udp_backlog_set = 1001;
// The out pointer to a udp_backlog_state_t. On a child: its own backlog; on a UDP listener: its
// children's together, the drops of children gone since included (ask on the network thread).
constexpr int udp_backlog_get = 1002;
}  // namespace sock_opt

// What a child of a UDP listener (one per sender) keeps while the reader above it has paused.
// The children share the listener's descriptor, so no sender can be slowed down by the kernel:
// past either limit the oldest datagrams are dropped. bytes counts the buffers held (a datagram
// holds one read buffer of 2047 bytes, whatever its length).
struct udp_backlog_limits_t {
  uint32_t datagrams = 256;
  uint32_t bytes = 1u << 20;
};

struct udp_backlog_state_t {
  udp_backlog_limits_t limits;
  uint32_t queued = 0;        // datagrams kept now
  uint32_t queued_bytes = 0;  // their buffers
  uint32_t dropped = 0;       // datagrams dropped so far
};

constexpr uint32_t kIidAsyncSocket = 0xD2714AE1u;

// The parameter record of send_post: the caller sets m_send_len to the chain's length; when
// send_post answers 11 it holds the bytes that were sent.
struct async_socket_param_t {
  uint32_t m_send_len = 0;
};

// A one-shot hook called with the data right before it goes to the operating system, then
// disposed of. Used at most once.
class postpone_it {
 public:
  virtual void before_send(msg_db_t* data) = 0;
  // Deletes the object.
  virtual void dispose() = 0;
  virtual ~postpone_it() = default;
};

class async_socket_it : public ref_count_it {
 public:
  // A socket bound to the network thread (the given one, else the manager's thread of type 4,
  // created on first use): a single-thread socket when called on the network thread, a proxy
  // otherwise. Null for a null context or an unusable thread. Count 0.
  TQN_TP_API static async_socket_it* new_instance(socket_ctx_t* ctx, thread_wrapper_t* thread);

  // Drops the creator's hold: release when counted, else destroys at once.
  virtual int dispose() {
    if (count() > 0) return release();
    delete_this();
    return 0;
  }
  virtual int connect(socket_ctx_t* remote, async_socket_sink_it* sink, unsigned time_wait,
                      proxy_ctx_t* proxy) = 0;
  virtual int listen(async_socket_sink_it* sink, int backlog) = 0;
  virtual int send(msg_db_t* data, async_socket_param_t* param) {
    return send_post(data, nullptr, param);
  }
  virtual int send_post(msg_db_t* data, postpone_it* postpone, async_socket_param_t* param) = 0;
  virtual int close(int reason) = 0;
  virtual int set_opt(int option, void* value) = 0;
  virtual int get_opt(int option, void* out) = 0;
  virtual void set_sink(async_socket_sink_it* sink) = 0;
  virtual async_socket_sink_it* get_sink() = 0;

 protected:
  ~async_socket_it() override = default;
};

class TQN_TP_API async_socket_sink_it : public queriable_it {
 public:
  virtual void on_connect(int result, async_socket_it* socket, thread_wrapper_t* thread) = 0;
  TQN_TP_API virtual void on_connect_ex(int result, async_socket_it* socket,
                                        thread_wrapper_t* thread, socket_ctx_t* remote);
  // The sink owns data from now on (the thread-bound wrappers release it when their sink
  // returns, so an application sink above them only borrows it).
  virtual int on_data_indicate(msg_db_t* data, async_socket_it* socket, socket_ctx_t* peer) = 0;
  virtual void on_send(int code, async_socket_it* socket) = 0;
  virtual void on_close(int reason, async_socket_it* socket) = 0;
  TQN_TP_API virtual void on_error(int sys_err, int user_err, async_socket_it* socket);
  TQN_TP_API virtual int set_opt(int option, void* value);
  TQN_TP_API virtual int get_opt(int option, void* out);
  virtual bool is_accepting() { return true; }
  ~async_socket_sink_it() override = default;
};

using async_socket_ptr = ref_auto_ptr<async_socket_it>;
using sink_ref = interface_ref_ptr<async_socket_sink_it>;

// Builds a listening socket for the address text: null on failure.
async_socket_it* create_listen_socket(const char* address, async_socket_sink_it* sink,
                                      int backlog, thread_wrapper_t* thread);
// Builds a socket and connects it; null when connect failed. A connect that goes on
// asynchronously (17, name resolution) returns the socket.
async_socket_it* create_connect_socket(const char* local, const char* remote,
                                       async_socket_sink_it* sink, unsigned time_wait,
                                       proxy_ctx_t* proxy, thread_wrapper_t* thread);

// The network thread (type 4), created on first use; null when it cannot be had.
thread_wrapper_t* network_thread(thread_wrapper_t* given);

}  // namespace tqn
