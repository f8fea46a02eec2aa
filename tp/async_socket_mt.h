// The socket an application gets on any tqn thread other than the network thread: the
// single-thread socket split across two threads. Operations travel to the network thread as
// messages and run there against the lower socket; events travel back to the owner thread as
// messages before the application's sink sees them. Data the lower socket did not take is kept
// in a send cache (network thread only); while it is not empty the owner side takes no new data
// (send_post answers 11) until on_send(0). A full queue between the threads never blocks: the
// operation answers 3 and on_send(0) follows when the queue has room. Events the owner's queue
// refuses are kept on the network thread, in order, and posted when it has room again; while
// many are kept the lower socket stops reading, so a slow owner slows the peer instead of
// losing data (a UDP listener's child cannot slow its sender: it keeps a bounded backlog and
// drops the oldest, see udp_backlog.h). Options set on the owner side are applied on the network
// thread, from a copy of their value; set_opt then answers 17. The last reference is dropped on
// the owner thread.
//
// Data crosses in batches: while a message of received chains (or of chains to send) still
// waits for its thread, the chains that follow join it instead of a message each, up to 16
// chains or 256 KiB, and each chain is still handed over on its own, in order. Received data
// is posted when the network thread ends its pass (all it reads in one go travels together).
// A batch closes when its thread takes it or when any other message for the socket follows it,
// so nothing overtakes anything. Received data the owner has not taken yet is bounded: past
// 4 MiB the lower socket stops reading until the owner is down to 1 MiB.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <deque>

#include "tp/adaptor.h"
#include "tp/async_socket.h"
#include "tp/queue_room.h"
#include "tp/resolve_observer.h"
#include "tp/svr_socket_container.h"
#include "util/lock.h"
#include "util/thread/pass_end.h"
#include "util/thread/timer.h"

namespace tqn {

class async_socket_mt final : public async_socket_it,
                              public async_socket_sink_it,
                              public ref_count_t<null_lock>,
                              public timer_sink_it,
                              public resolve_client_it,
                              public queue_room_client_it,
                              public pass_end_it {
 public:
  async_socket_mt(socket_ctx_t* local, thread_wrapper_t* network, thread_wrapper_t* owner,
                  bool secondary, async_socket_sink_it* accept_guard);

  // Hands a reference on socket to thread in a message: the reference is dropped when the
  // message runs there, so a socket is never freed inside its own callback. Without a running
  // thread the reference goes at the next timer tick of the calling thread.
  static void post_deferred_release(thread_wrapper_t* thread, async_socket_it* socket);

  void* query_it(uint32_t iid, int version) override {
    if (iid == kIidAsyncSocket && version == 0) return static_cast<async_socket_it*>(this);
    return ref_count_t<null_lock>::query_it(iid, version);
  }
  TQN_REF_COUNT_FORWARD(ref_count_t<null_lock>)

  // ---- owner side
  int connect(socket_ctx_t* remote, async_socket_sink_it* sink, unsigned time_wait,
              proxy_ctx_t* proxy) override;
  int listen(async_socket_sink_it* sink, int backlog) override;
  int send_post(msg_db_t* data, postpone_it* postpone, async_socket_param_t* param) override;
  int close(int reason) override;
  int set_opt(int option, void* value) override;
  int get_opt(int option, void* out) override;
  void set_sink(async_socket_sink_it* sink) override {
    m_sink = sink;
    m_has_sink.store(sink != nullptr);
  }
  async_socket_sink_it* get_sink() override { return m_sink.get(); }

  // ---- sink side (network thread)
  void on_connect(int, async_socket_it*, thread_wrapper_t*) override {}
  void on_connect_ex(int result, async_socket_it* socket, thread_wrapper_t* thread,
                     socket_ctx_t* remote) override;
  int on_data_indicate(msg_db_t* data, async_socket_it* socket, socket_ctx_t* peer) override;
  void on_send(int code, async_socket_it* socket) override;
  void on_close(int reason, async_socket_it* socket) override;
  void on_error(int sys_err, int user_err, async_socket_it* socket) override;
  bool is_accepting() override { return static_cast<bool>(m_sink); }

  // ---- network-side steps
  int connect_i(socket_ctx_t* remote, unsigned time_wait, proxy_ctx_t* proxy);
  int listen_i(int backlog);
  int send_post_i(msg_db_t* chain, postpone_it* postpone);
  int close_i(int reason);

  // ---- owner-side steps
  void on_close_i(int reason);
  void on_send_i(int code);
  void on_error_i(int sys_err, int user_err);
  void on_data_indicate_i(msg_db_t* chain, socket_ctx_t* peer);
  void on_connect_ex_i(int result, thread_wrapper_t* thread, socket_ctx_t* remote);

  void on_timer(timer_it* timer) override;
  void on_resolved(socket_ctx_t* ctx) override;

  // Received data the owner has not taken yet, in bytes: past the first the lower socket stops
  // reading, and it reads again once the owner is below the second.
  static constexpr uint64_t kBacklogPause = 4u << 20;
  static constexpr uint64_t kBacklogResume = 1u << 20;
  // A queue between the two threads has room again (on whichever thread posted).
  void on_queue_room() override;
  // Network thread: the received data of the pass goes to the owner.
  void on_pass_end() override;

  int status() const { return m_status.load(); }
  uint32_t dropped() const { return m_dropped.load(); }
  // What a received chain of so many bytes counts against the owner's backlog: its bytes, but
  // never less than one receive buffer, which even the smallest datagram (or a short read of a
  // stream) holds; so the bound is on memory, also under a flood of tiny datagrams.
  static constexpr uint32_t backlog_charge(uint32_t bytes) { return bytes < 2047 ? 2047 : bytes; }
  // What the received data the owner has not taken yet counts (backlog_charge of each chain): at
  // least its bytes, more when a chain is short.
  uint64_t owner_backlog() const { return m_owner_backlog.load(); }
  thread_wrapper_t* owner_thread() const { return m_owner; }

 private:
  ~async_socket_mt() override;
  struct cache_entry {
    postpone_it* postpone;
    msg_db_t* chain;
  };
  class batch_msg_t;
  // Adds the chain to the open batch (null or full: false, the caller makes a new one).
  bool join_open_batch(batch_msg_t* const* open, msg_db_t* chain, postpone_it* postpone,
                       socket_ctx_t* peer);
  // A batch that its thread took or that goes away is open no longer (m_batch_lock held).
  void forget_batch(batch_msg_t* batch);
  // Owner thread: the owner took bytes of received data.
  void owner_took(uint64_t bytes);
  // Owner thread: tells the network side that the owner caught up.
  void post_caught_up();
  // Network thread: pauses reading while the owner is too far behind.
  void check_backlog();
  void owner_caught_up_i();
  int flush_cache();
  void empty_cache();
  void close_lower_objects(int reason);
  // Posts to the owner thread behind the open data batch, which closes; on the network thread a
  // refused message is kept in the outbox (0) and posted when the owner's queue has room. Other
  // codes: the owner no longer runs.
  int post_to_owner(msg_it* msg);
  // The same without closing the open batch (for the batch itself).
  int deliver_to_owner(msg_it* msg);
  // Network thread: posts the data batch the pass has not posted yet.
  int post_unposted_data();
  // Network thread: posts the outbox in order until a queue refuses again.
  void flush_outbox();
  void drop_outbox();
  void pause_reading(bool pause);
  // From the owner thread, behind the open send batch, which closes; a full queue registers for
  // on_queue_room.
  int post_to_network(msg_it* msg);
  void release_timer();
  // Network thread: the socket an option goes to (the lower socket; a listener's listening one).
  async_socket_it* option_target(int option) const;
  void report_failure(int result, thread_wrapper_t* thread, socket_ctx_t* remote, bool connector);
  bool describes_multi(bool connector) const;

  std::atomic<int> m_type{0};
  std::atomic<int> m_status{0};
  thread_wrapper_t* m_owner;
  thread_wrapper_t* m_network;
  ref_auto_ptr<thread_wrapper_t> m_owner_ref;
  ref_auto_ptr<thread_wrapper_t> m_network_ref;
  socket_ctx_ptr m_local_ctx;
  socket_ctx_ptr m_remote_ctx;
  proxy_ctx_ptr m_proxy_ctx;
  sink_ref m_sink;                      // owner thread
  std::atomic<bool> m_has_sink{false};  // what the network side reads
  async_socket_ptr m_lower;
  acceptor_adaptor_ptr m_acceptor;
  svr_socket_container_st* m_container = nullptr;  // network thread; PKG or RLB listeners
  ref_auto_ptr<async_connector_t> m_connector;
  ref_auto_ptr<async_connector_t> m_proxy_connector;
  std::deque<cache_entry> m_cache;  // network thread only
  std::atomic<bool> m_cache_not_empty{false};
  std::unique_ptr<timer_elem_t> m_connect_timer;  // owner thread
  std::deque<msg_it*> m_outbox;                   // network thread: refused by the owner's queue
  bool m_read_paused = false;                     // network thread
  msg_it* m_pending_close = nullptr;              // owner thread: a close the queue refused
  bool m_caught_up_pending = false;               // owner thread: the queue refused that notice
  thread_mutex m_batch_lock;                      // the open batches and what they hold
  batch_msg_t* m_open_to_owner = nullptr;         // received data still waiting for the owner
  batch_msg_t* m_open_to_network = nullptr;       // sends still waiting for the network side
  batch_msg_t* m_unposted = nullptr;              // network thread: data the pass holds back
  bool m_pass_end_due = false;                    // network thread: on_pass_end will come
  std::atomic<uint64_t> m_owner_backlog{0};       // charge of the data the owner has not taken
  std::atomic<bool> m_backlog_paused{false};      // reading stopped for the backlog
  uint32_t m_pending = 0;
  int32_t m_user_value = 100;
  std::atomic<bool> m_missed_onclose{false};
  std::atomic<bool> m_queue_blocked{false};
  uint8_t m_record[16] = {};
  std::atomic<uint32_t> m_dropped{0};
  std::atomic<uint8_t> m_copy_before_send{0};
  bool m_secondary;
  thread_mutex_recursive m_lock;
  sink_ref m_accept_guard;
  ref_auto_ptr<resolve_observer_t> m_observer;
};

}  // namespace tqn
