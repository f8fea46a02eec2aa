// Multi-connection sockets: one logical connection carried by several parallel ones.
//
// On the connecting side the factory builds a multi_client_t that owns N sub-sockets, connects
// them all, reports the logical connection as soon as the first is up and spreads sends over the
// ready ones. Every sub-connection carries a 25-byte preamble naming the client host and the
// group (u64 host value, 128-bit group id, u8 connection count; big-endian). On the listening
// side the wrappers read that preamble from each accepted connection and gather the connections
// of one group under a multi_server_t, found or created in the process's multi_socket_container.
//
// Events to the application's sink through on_send: 520 one more sub-connection is up, 521 one
// failed while others are still connecting (after the first success), 522 one closed and others
// remain, 523 every attempt finished with at least one up (client) or all connections of the
// group are up (server).
//
// A multi socket and its sub-sockets' callbacks belong to one thread (the wrappers' owner thread
// or the network thread); its count is plain. The container is shared by the threads that own
// listening wrappers and is guarded by a lock, its creation too.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "tp/async_socket.h"
#include "tp/pdu.h"

namespace tqn {

namespace multi_rc {
constexpr int one_more_up = 520;
constexpr int one_failed = 521;
constexpr int one_closed = 522;
constexpr int all_done = 523;
}  // namespace multi_rc

constexpr uint32_t kMultiPreambleSize = 25;

struct multi_preamble_t {
  uint64_t host = 0;
  uuid_t group;
  uint8_t count = 0;
};
// The 25 preamble bytes as a new chain (null on allocation failure).
msg_db_t* write_multi_preamble(const multi_preamble_t& p);
// Reads a preamble from the front of a copy of the chain: 0, or 507 when missing or short.
int parse_multi_preamble(const msg_db_t* chain, multi_preamble_t* out);

class multi_socket_container;

class multi_socket_t : public async_socket_it,
                       public async_socket_sink_it,
                       public ref_count_t<null_lock_checker> {
 public:
  enum state_t : uint32_t { failed_or_closed = 0, ready = 1, busy = 2 };
  struct entry_t {
    async_socket_ptr socket;
    uint32_t state = failed_or_closed;
  };

  TQN_REF_COUNT_IMPL(ref_count_t<null_lock_checker>, async_socket_it)

  int connect(socket_ctx_t*, async_socket_sink_it*, unsigned, proxy_ctx_t*) override { return 999; }
  int listen(async_socket_sink_it*, int) override { return 999; }
  int send_post(msg_db_t* chain, postpone_it* postpone, async_socket_param_t* param) override;
  int close(int reason) override;
  int set_opt(int option, void* value) override;
  int get_opt(int option, void* out) override;
  void set_sink(async_socket_sink_it* sink) override { m_sink = sink; }
  async_socket_sink_it* get_sink() override { return m_sink.get(); }

  void on_connect(int, async_socket_it*, thread_wrapper_t*) override {}
  int on_data_indicate(msg_db_t* chain, async_socket_it* socket, socket_ctx_t* peer) override;
  void on_send(int code, async_socket_it* socket) override;

  uint64_t host_value() const { return m_host; }
  const uuid_t& group_id() const { return m_group; }
  uint8_t connection_count() const { return m_count; }
  uint32_t entry_count() const { return m_entry_count; }
  uint32_t state_of(uint32_t index) const {
    return index < m_entries.size() ? m_entries[index].state : failed_or_closed;
  }
  bool event_without_sink() const { return m_event_without_sink != 0; }

 protected:
  ~multi_socket_t() override = default;
  entry_t* find_entry(async_socket_it* socket);
  // The kept buffer sizes (options 29 and 28), when set, on a new or renewed sub-socket.
  void apply_kept_options(async_socket_it* socket);

  std::vector<entry_t> m_entries;
  sink_ref m_sink;
  uint64_t m_host = 0;
  uuid_t m_group;
  uint8_t m_count = 0;
  uint32_t m_next_index = 0;
  uint8_t m_event_without_sink = 0;
  uint32_t m_entry_count = 0;
  uuid_t m_app_id;
  uint32_t m_opt28 = 0;
  uint32_t m_opt29 = 0;
  uint8_t m_record21[16] = {};
};

class multi_client_t final : public multi_socket_t {
 public:
  // Connection count from the context's m_multi_count; host value from a network adapter's
  // physical address (or generated); a fresh group id. The preamble becomes the context's
  // m_multi_outband_db.
  explicit multi_client_t(socket_ctx_t* ctx);

  // 2 for a null socket or when the entries are complete; else 0.
  int add_socket(async_socket_it* socket);

  int connect(socket_ctx_t* remote, async_socket_sink_it* sink, unsigned time_wait,
              proxy_ctx_t* proxy) override;
  void on_connect_ex(int result, async_socket_it* socket, thread_wrapper_t* thread,
                     socket_ctx_t* remote) override;
  void on_close(int reason, async_socket_it* socket) override;

 private:
  ~multi_client_t() override = default;
  socket_ctx_ptr m_ctx;
  uint8_t m_first_successful = 0;
};

class multi_server_t final : public multi_socket_t {
 public:
  multi_server_t(multi_socket_container* container, async_socket_sink_it* sink,
                 const multi_preamble_t& preamble);

  void on_connect_ex(int result, async_socket_it* socket, thread_wrapper_t* thread,
                     socket_ctx_t* remote) override;
  void on_close(int reason, async_socket_it* socket) override;

 private:
  ~multi_server_t() override;
  ref_auto_ptr<multi_socket_container> m_container;
};

// The process's multi servers by (host value, group id). One instance, created on first use and
// held by every multi server; it goes with the last of them.
class multi_socket_container {
 public:
  // The instance with a reference added (created when there is none).
  static multi_socket_container* acquire();
  // The instance without a reference, or null (tests).
  static multi_socket_container* existing();

  int add_ref();
  int release();

  // 10 when the pair is present.
  int insert(uint64_t host, const uuid_t& group, multi_server_t* server);
  multi_server_t* find(uint64_t host, const uuid_t& group);
  // 5 when absent; a host left without groups leaves the map.
  int remove(uint64_t host, const uuid_t& group);
  // The server of the preamble's group: the one registered, else a new one for sink, entered
  // in the container. The result carries a reference for the caller.
  multi_server_t* find_or_create(const multi_preamble_t& preamble, async_socket_sink_it* sink);
  size_t host_count();

 private:
  struct group_t {
    uuid_t group;
    multi_server_t* server;
  };
  multi_socket_container();
  ~multi_socket_container() = default;
  multi_server_t* find_locked(uint64_t host, const uuid_t& group);

  std::mutex m_lock;
  int32_t m_count = 0;  // guarded by the creation lock
  std::unordered_map<uint64_t, std::list<group_t>> m_map;
};

// The server side of an accepted MULTI connection, for the wrappers: reads the preamble of the
// remote context and returns the group's multi server with a reference for the caller; null
// when the preamble is missing or short (the connection is then closed with 507).
multi_server_t* multi_server_for(socket_ctx_t* remote, async_socket_sink_it* sink);
// The same for a wrapper's sink: the group's server (created for the old sink when new) becomes
// *sink. False, with *sink unchanged, when the preamble is missing or short.
bool enter_multi_group(socket_ctx_t* remote, interface_ref_ptr<async_socket_sink_it>* sink);

}  // namespace tqn
