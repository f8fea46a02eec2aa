#include "tp/async_socket_mt.h"

#include <array>
#include <cstring>

#include "tp/async_socket_st.h"
#include "tp/dns_provider.h"
#include "tp/multi_socket.h"
#include "tp/ssl_ctx.h"
#include "util/log.h"
#include "util/result.h"
#include "util/thread/deferred_timer_op.h"
#include "util/thread/msg.h"
#include "util/thread/thread_mgr.h"
#include "util/thread/thread_wrapper.h"

namespace tqn {

namespace {

using mt_ptr = ref_auto_ptr<async_socket_mt>;

template <class Fn>
class mt_msg_t final : public msg_it {
 public:
  mt_msg_t(int32_t type, async_socket_mt* s, Fn fn) : msg_it(type), s_(s), fn_(std::move(fn)) {}
  void execute() override { fn_(s_.get()); }

 private:
  mt_ptr s_;
  Fn fn_;
};

template <class Fn>
msg_it* make_msg(int32_t type, async_socket_mt* s, Fn fn) {
  return new mt_msg_t<Fn>(type, s, std::move(fn));
}

// Asked for every event: a tqn thread knows itself without a system call.
bool on_thread(thread_wrapper_t* t) {
  if (!t) return false;
  if (thread_wrapper_t* me = thread_mgr_t::slot()) return me == t;
  return t->os_thread_id() == plat::thread::current_id();
}

// Kept events beyond which the lower socket stops reading until the owner has caught up.
constexpr size_t kOutboxPauseAt = 64;

// An option's value as it travels to the network thread.
using option_value_t = std::array<unsigned char, 16>;

// Options whose value points to the caller's storage, which may be gone by the time the network
// thread applies the option: the message carries a copy. The others carry their value in the
// pointer itself (buffer sizes) or point to what outlives the socket.
size_t copied_size(int option) {
  switch (option) {
    case sock_opt::keepalive: return sizeof(uint32_t);
    case sock_opt::tos_set:
    case sock_opt::pause_read: return sizeof(int);
    case sock_opt::udp_backlog_set: return sizeof(udp_backlog_limits_t);
    default: return 0;
  }
}
static_assert(sizeof(udp_backlog_limits_t) <= sizeof(option_value_t));

}  // namespace

// Chains crossing between the threads in one message, handed over one by one and in order:
// received data for the owner (each chain with its peer), or chains to send for the network
// side (each with its postpone object). What it still holds when it dies unrun is released.
class async_socket_mt::batch_msg_t final : public msg_it {
 public:
  static constexpr uint32_t kChains = 16;
  static constexpr uint64_t kBytes = 256 * 1024;
  enum side_t { to_owner, to_network };

  batch_msg_t(async_socket_mt* s, side_t side)
      : msg_it(side == to_owner ? 1003 : 1007, 1), s_(s), side_(side) {}
  ~batch_msg_t() override {
    {
      auto_lock<thread_mutex> hold(s_->m_batch_lock);
      s_->forget_batch(this);
    }
    for (uint32_t i = 0; i < n_; ++i) {
      if (items_[i].postpone) items_[i].postpone->dispose();
      items_[i].chain->release();
    }
  }
  uint64_t bytes() const { return bytes_; }
  // False when full. Under the socket's batch lock once the batch is open.
  bool add(msg_db_t* chain, postpone_it* postpone, socket_ctx_t* peer) {
    const uint32_t bytes = backlog_charge(chain->total_length());
    if (n_ == kChains || (n_ > 0 && bytes_ + bytes > kBytes)) return false;
    items_[n_].chain = chain;
    items_[n_].postpone = postpone;
    items_[n_].peer = peer;
    ++n_;
    bytes_ += bytes;
    return true;
  }
  void execute() override {
    item taken[kChains];
    uint32_t n = 0;
    uint64_t bytes = 0;
    {
      // Taken: nothing joins it any more.
      auto_lock<thread_mutex> hold(s_->m_batch_lock);
      s_->forget_batch(this);
      for (; n < n_; ++n) {
        taken[n].chain = items_[n].chain;
        taken[n].postpone = items_[n].postpone;
        taken[n].peer = std::move(items_[n].peer);
      }
      n_ = 0;
      bytes = bytes_;
    }
    for (uint32_t i = 0; i < n; ++i) {
      if (side_ == to_owner) s_->on_data_indicate_i(taken[i].chain, taken[i].peer.get());
      else s_->send_post_i(taken[i].chain, taken[i].postpone);
    }
    if (side_ == to_owner) s_->owner_took(bytes);
  }

 private:
  struct item {
    msg_db_t* chain = nullptr;
    postpone_it* postpone = nullptr;
    socket_ctx_ptr peer;
  };
  mt_ptr s_;
  const side_t side_;
  item items_[kChains];
  uint32_t n_ = 0;
  uint64_t bytes_ = 0;
};

async_socket_mt::async_socket_mt(socket_ctx_t* local, thread_wrapper_t* network,
                                 thread_wrapper_t* owner, bool secondary,
                                 async_socket_sink_it* accept_guard)
    : m_owner(owner), m_network(network), m_local_ctx(local), m_secondary(secondary) {
  if (owner && network) {
    m_owner_ref = owner;
    m_network_ref = network;
  }
  m_accept_guard = accept_guard;
}

async_socket_mt::~async_socket_mt() {
  release_timer();
  if (m_observer) m_observer->detach();
  empty_cache();
  drop_outbox();
  if (m_pending_close) m_pending_close->release();
}

void async_socket_mt::release_timer() {
  // Always on the owner thread, whose wheel the timer belongs to (also from inside the timer's
  // own callback: a cancelled timer is not touched again after it). The last reference to the
  // socket may be dropped on the network thread, which must find no timer left.
  if (m_connect_timer) {
    m_connect_timer->cancel();
    m_connect_timer.reset();
  }
}

bool async_socket_mt::join_open_batch(batch_msg_t* const* open, msg_db_t* chain,
                                      postpone_it* postpone, socket_ctx_t* peer) {
  auto_lock<thread_mutex> hold(m_batch_lock);
  return *open && (*open)->add(chain, postpone, peer);
}

void async_socket_mt::forget_batch(batch_msg_t* batch) {
  if (m_open_to_owner == batch) m_open_to_owner = nullptr;
  if (m_open_to_network == batch) m_open_to_network = nullptr;
}

int async_socket_mt::post_to_network(msg_it* msg) {
  {
    auto_lock<thread_mutex> hold(m_batch_lock);
    m_open_to_network = nullptr;
  }
  return queue_room::post_or_wait(m_network, msg, this);
}

int async_socket_mt::post_to_owner(msg_it* msg) {
  {
    auto_lock<thread_mutex> hold(m_batch_lock);
    m_open_to_owner = nullptr;
  }
  // Received data the pass still holds goes first.
  if (on_thread(m_network)) post_unposted_data();
  return deliver_to_owner(msg);
}

int async_socket_mt::post_unposted_data() {
  batch_msg_t* m = m_unposted;
  if (!m) return 0;
  m_unposted = nullptr;
  const uint64_t bytes = m->bytes();
  const int r = deliver_to_owner(m);
  if (r != 0) {
    m->release();
    m_owner_backlog.fetch_sub(bytes);
  }
  return r;
}

void async_socket_mt::on_pass_end() {
  m_pass_end_due = false;
  post_unposted_data();
  // The hold taken for this call: the last reference still goes on the owner thread.
  if (count() == 1) post_deferred_release(m_owner, this);
  release();
}

int async_socket_mt::deliver_to_owner(msg_it* msg) {
  if (!on_thread(m_network)) {
    int r = m_owner->post_msg(msg);
    if (r == rc::not_found) r = m_owner->enqueue_msg(msg);
    return r;
  }
  // Behind kept events a new one waits its turn, so the owner sees them in order.
  if (!m_outbox.empty()) {
    m_outbox.push_back(msg);
    return 0;
  }
  const int r = queue_room::post_or_wait(m_owner, msg, this);
  if (r != rc::full) return r;
  m_outbox.push_back(msg);
  return 0;
}

void async_socket_mt::flush_outbox() {
  while (!m_outbox.empty()) {
    const int r = queue_room::post_or_wait(m_owner, m_outbox.front(), this);
    if (r == rc::full) return;
    if (r != 0) {
      // The owner thread is gone: nobody is left to tell.
      TQN_LOG_INFO("async_socket_mt::flush_outbox owner thread stopped, dropped = " << m_outbox.size()
                   << ", this = " << static_cast<const void*>(this) << "\n");
      drop_outbox();
      break;
    }
    m_outbox.pop_front();
  }
  if (!m_backlog_paused.load()) pause_reading(false);
}

void async_socket_mt::drop_outbox() {
  // Released on a copy: a message may hold the last reference on this socket.
  std::deque<msg_it*> gone;
  gone.swap(m_outbox);
  for (msg_it* m : gone) m->release();
}

void async_socket_mt::pause_reading(bool pause) {
  if (m_read_paused == pause || !m_lower) return;
  int v = pause ? 1 : 0;
  m_lower->set_opt(sock_opt::pause_read, &v);
  m_read_paused = pause;
}

void async_socket_mt::on_queue_room() {
  if (on_thread(m_network)) {
    mt_ptr keep(this);
    flush_outbox();
    return;
  }
  // Owner thread: the queue to the network thread has room again.
  if (m_pending_close) {
    msg_it* m = m_pending_close;
    m_pending_close = nullptr;
    const int r = post_to_network(m);
    if (r == rc::full) {
      m_pending_close = m;
      return;
    }
    if (r != 0) m->release();
  }
  if (m_caught_up_pending) {
    m_caught_up_pending = false;
    post_caught_up();
  }
  TQN_LOG_INFO("async_socket_mt::on_message_push m_queue_blocked_sink = " << m_queue_blocked.load()
               << ", this = " << static_cast<const void*>(this) << "\n");
  if (m_queue_blocked.exchange(false) && m_status.load() == 2 && m_sink) on_send_i(0);
}

bool async_socket_mt::describes_multi(bool connector) const {
  const socket_ctx_t* c = connector ? m_local_ctx.get() : m_remote_ctx.get();
  return c && tp_flag::has(static_cast<uint32_t>(c->m_flags), tp_flag::multi);
}

// ---- owner side ---------------------------------------------------------------------------------

int async_socket_mt::connect(socket_ctx_t* remote, async_socket_sink_it* sink, unsigned time_wait,
                             proxy_ctx_t* proxy) {
  if (!remote) return rc::invalid;
  if (!m_secondary && m_local_ctx &&
      tp_flag::tunnel_request(static_cast<uint32_t>(m_local_ctx->m_flags))) {
    if (!remote->m_next) return rc::invalid;
    m_secondary = true;
    TQN_LOG_INFO("async_socket_mt::connect tunnel as " << remote->m_next->to_stream() << ", remote as "
                 << remote->to_stream() << ", this = " << static_cast<const void*>(this) << "\n");
    if (prepare_tunnel(&m_local_ctx, remote, m_local_ctx->m_retries) != 0) return rc::invalid;
  }
  TQN_LOG_INFO("async_socket_mt::connect remote_ctx " << remote->to_stream() << ", sink = "
               << static_cast<const void*>(sink) << ", time_wait = " << time_wait << ", proxy_ctx = "
               << static_cast<const void*>(proxy) << ", m_type = " << m_type.load()
               << ", this = " << static_cast<const void*>(this) << "\n");
  if (m_local_ctx && tp_flag::has(static_cast<uint32_t>(m_local_ctx->m_flags), tp_flag::ssl) &&
      !ssl_client_ctx_ready())
    return rc::not_init;
  const int st = m_status.load();
  bool skip_setup = false;
  if (st == 1) return tp_rc::connect_busy;
  if (st == 2) {
    if (m_type.load() != 1) return rc::wrong_state;
    if (!sink) return rc::invalid;
  } else if (st == 4) {
    skip_setup = true;
  } else {
    if (m_type.load() != 0 && m_type.load() != 1) return rc::present;
    if (!sink) return rc::invalid;
    m_type = 1;
  }
  if (!skip_setup) {
    set_sink(sink);
    if (!m_connect_timer || !m_connect_timer->is_scheduled()) {
      if (!m_connect_timer) m_connect_timer.reset(new timer_elem_t(0, m_owner));
      m_connect_timer->schedule(this, time_wait, 0, true);
    }
    if (m_observer) m_observer->detach();
    m_observer = new resolve_observer_t(1, this);
  }
  m_status = 1;
  if (const int r = resolve_step(remote, proxy, m_observer.get(), &m_remote_ctx, &m_proxy_ctx, &m_pending); r != 0)
    return r;
  socket_ctx_ptr rc_hold(remote);
  proxy_ctx_ptr px(proxy);
  msg_it* m = make_msg(1001, this, [rc_hold, px, time_wait](async_socket_mt* s) {
    s->connect_i(rc_hold.get(), time_wait, px.get());
  });
  const int r = post_to_network(m);
  if (r != 0) m->release();
  return r;
}

int async_socket_mt::listen(async_socket_sink_it* sink, int backlog) {
  m_missed_onclose = false;
  if (m_local_ctx && tp_flag::has(static_cast<uint32_t>(m_local_ctx->m_flags), tp_flag::ssl) &&
      !ssl_server_ctx_ready())
    return rc::not_init;
  if (m_type.load() != 0) return rc::present;
  if (!sink) return rc::invalid;
  if (m_status.load() == 2) return rc::present;
  m_type = 2;
  if (m_observer) m_observer->detach();
  m_observer = new resolve_observer_t(1, this);
  m_local_ctx->m_options |= kOptBindLocal;
  set_sink(sink);
  m_acceptor = new acceptor_adaptor_t(this, m_network, m_owner, this);
  msg_it* m = make_msg(1000, this, [backlog](async_socket_mt* s) { s->listen_i(backlog); });
  const int r = post_to_network(m);
  if (r != 0) m->release();
  return r;
}

int async_socket_mt::send_post(msg_db_t* data, postpone_it* postpone, async_socket_param_t* param) {
  if (!data) return rc::invalid;
  if (m_status.load() == 3) {
    TQN_LOG_INFO("async_socket_mt::send_post socket already has been closed, this = "
                 << static_cast<const void*>(this) << "\n");
    if (postpone) postpone->dispose();
    return rc::stopped;
  }
  if (m_missed_onclose.load()) {
    TQN_LOG_INFO("async_socket_mt::send_post socket already has been closed but missed close event, m_status = "
                 << m_status.load() << ", this = " << static_cast<const void*>(this) << "\n");
    m_status = 3;
    m_missed_onclose = false;
    if (m_sink) m_sink->on_close(tp_rc::lost_message, this);
    if (postpone) postpone->dispose();
    return rc::stopped;
  }
  if (m_local_ctx && (m_local_ctx->m_flags & tp_flag::pkg) && data->total_length() > 65535) {
    if (postpone) postpone->dispose();
    return rc::wrong_state;
  }
  if (m_cache_not_empty.load(std::memory_order_acquire)) {
    if (param) param->m_send_len = 0;
    if (postpone) postpone->dispose();
    return rc::would_block;
  }
  msg_db_t* dup = data->duplicate();
  if (!dup) return rc::failed;
  if (join_open_batch(&m_open_to_network, dup, postpone, nullptr)) return 0;
  batch_msg_t* m = new batch_msg_t(this, batch_msg_t::to_network);
  m->add(dup, postpone, nullptr);
  {
    auto_lock<thread_mutex> hold(m_batch_lock);
    m_open_to_network = m;
  }
  const int r = queue_room::post_or_wait(m_network, m, this);
  if (r != 0) {
    m->release();  // releases the duplicate and disposes of the postpone object
    TQN_LOG_INFO("async_socket_mt::send failed, rv = " << r << ", this = " << static_cast<const void*>(this) << "\n");
    if (r == rc::full) m_queue_blocked = true;
  }
  return r;
}

int async_socket_mt::close(int reason) {
  TQN_LOG_INFO("async_socket_mt::close , reason = " << reason << ", m_status = " << m_status.load()
               << ", m_sink = " << static_cast<const void*>(m_sink.get()) << ", m_queue_blocked_sink = "
               << m_queue_blocked.load() << ", this = " << static_cast<const void*>(this) << "\n");
  mt_ptr keep(this);
  m_status = 3;
  set_sink(nullptr);
  m_type = 0;
  release_timer();
  if (m_observer) m_observer->detach();
  m_queue_blocked = false;
  if (reason < 1000 && reason != 0 && reason != 505 && reason != 513) reason = 0;
  msg_it* m = make_msg(1002, this, [reason](async_socket_mt* s) { s->close_i(reason); });
  const int r = post_to_network(m);
  if (r == rc::full && !m_pending_close) {
    // Sent when the queue has room: the network side must learn of the close.
    m_pending_close = m;
    return 0;
  }
  if (r != 0) {
    TQN_LOG_ERROR("async_socket_mt::close failed, rv = " << r << ", this = " << static_cast<const void*>(this) << "\n");
    m->release();
  }
  return r;
}

int async_socket_mt::set_opt(int option, void* value) {
  if (!value) return rc::invalid;
  switch (option) {
    case sock_opt::attach_lower: m_lower = static_cast<async_socket_it*>(value); return 0;
    case sock_opt::user_value_set: m_user_value = *static_cast<int32_t*>(value); return 0;
    case sock_opt::accepted_noop: return 0;
    case sock_opt::record16: std::memcpy(m_record, value, 16); value = m_record; break;
    default: break;
  }
  if (on_thread(m_network)) {
    async_socket_it* target = option_target(option);
    return target ? target->set_opt(option, value) : rc::not_init;
  }
  if (!on_thread(m_owner)) return rc::wrong_state;
  // The lower socket is the network thread's (it may be closing it right now): the owner side
  // only knows whether it was connected, and the option runs there.
  const bool listening = m_type.load() == 2 && option == sock_opt::udp_backlog_set;
  if (m_status.load() != 2 && !listening) return rc::not_init;
  option_value_t copy{};
  const size_t size = copied_size(option);
  if (size) std::memcpy(copy.data(), value, size);
  msg_it* m = make_msg(1006, this, [option, value, copy, size](async_socket_mt* s) mutable {
    async_socket_it* target = s->option_target(option);
    if (target) target->set_opt(option, size ? copy.data() : value);
  });
  const int r = post_to_network(m);
  if (r != 0) m->release();
  return r == 0 ? rc::pending : r;
}

async_socket_it* async_socket_mt::option_target(int option) const {
  if (m_lower) return m_lower.get();
  return m_acceptor ? m_acceptor->listener_for(option) : nullptr;
}

int async_socket_mt::get_opt(int option, void* out) {
  if (!out) return rc::invalid;
  switch (option) {
    case sock_opt::local_ctx: *static_cast<socket_ctx_t**>(out) = m_local_ctx.get(); return 0;
    case sock_opt::remote_ctx: *static_cast<socket_ctx_t**>(out) = m_remote_ctx.get(); return 0;
    case sock_opt::owner_thread: *static_cast<thread_wrapper_t**>(out) = m_owner; return 0;
    case sock_opt::network_thread: *static_cast<thread_wrapper_t**>(out) = m_network; return 0;
    case sock_opt::user_value_get: *static_cast<int32_t*>(out) = m_user_value; return 0;
    case sock_opt::connector_busy: {
      uint8_t busy = 0;
      if (m_connector) busy = m_connector->is_busy();
      else if (m_proxy_connector) busy = m_proxy_connector->is_busy();
      *static_cast<uint8_t*>(out) = busy;
      return 0;
    }
    case sock_opt::proxy_kind1: {
      uint32_t v = 0;
      for (proxy_ctx_t* p = m_proxy_ctx ? m_proxy_ctx->get_first() : nullptr; p; p = p->m_next) {
        if (p->m_type == 1) {
          v = static_cast<uint32_t>(p->m_state);
          break;
        }
      }
      *static_cast<uint32_t*>(out) = v;
      return 0;
    }
    default:
      if (on_thread(m_network)) {
        async_socket_it* target = option_target(option);
        return target ? target->get_opt(option, out) : rc::not_init;
      }
      if (!m_lower) return rc::not_init;
      return m_lower->get_opt(option, out);
  }
}

// ---- network side -------------------------------------------------------------------------------

int async_socket_mt::connect_i(socket_ctx_t* remote, unsigned time_wait, proxy_ctx_t* proxy) {
  TQN_LOG_INFO("async_socket_mt::connect_i remote_ctx = " << static_cast<const void*>(remote)
               << ", timewait = " << time_wait << ", proxy_ctx = " << static_cast<const void*>(proxy)
               << ", m_type = " << m_type.load() << ", this = " << static_cast<const void*>(this) << "\n");
  if (m_status.load() == 3) return rc::stopped;
  if (m_lower && m_local_ctx && !m_local_ctx->is_stream()) {
    const int r = m_lower->set_opt(sock_opt::change_peer, remote);
    on_connect_ex(r, m_lower.get(), m_network, remote);
    return r;
  }
  connector_adaptor_t adaptor(this, m_network, m_owner);
  auto_lock<thread_mutex_recursive> hold(m_lock);
  const int r = adaptor.connect(this, remote, proxy, &m_connector, &m_proxy_connector);
  if (r == tp_rc::proxy_auth_pending) {
    TQN_LOG_INFO("async_socket_mt::connect_i proxy need pending on authentication, this = "
                 << static_cast<const void*>(this) << "\n");
  } else if (r != 0) {
    const int err = plat::net::last_error();
    TQN_LOG_ERROR("async_socket_mt::connect_i failed,, rv = " << r << ", get_last_errno() = " << err
                  << ", remote_ctx->to_stream() = " << remote->to_stream()
                  << ", this = " << static_cast<const void*>(this) << "\n");
    on_error(err, r, nullptr);
    on_connect_ex(r, nullptr, m_network, remote);
  }
  return r;
}

int async_socket_mt::listen_i(int backlog) {
  if (!m_acceptor) return rc::not_init;
  const int r = m_acceptor->listen(backlog);
  if (r != 0) {
    m_type = 0;
    m_status = 0;
    on_connect_ex(tp_rc::listen_failed, nullptr, m_network, nullptr);
    return r;
  }
  if (m_local_ctx && (m_local_ctx->m_flags & tp_flag::rlb)) return hold_thread_container(&m_container);
  return r;
}

int async_socket_mt::send_post_i(msg_db_t* chain, postpone_it* postpone) {
  if (!m_lower) {
    if (postpone) postpone->dispose();
    if (chain) chain->release();
    return tp_rc::closed_below;
  }
  if (m_copy_before_send.load()) {
    msg_db_t* c = chain->clone();
    chain->release();
    chain = c;
  }
  if (!m_cache.empty()) {
    m_cache.push_back({postpone, chain});
    return rc::full;
  }
  async_socket_param_t param;
  param.m_send_len = chain->total_length();
  // The lower socket consumes the postpone object: it must never see it a second time.
  const int r = m_lower->send_post(chain, postpone, &param);
  switch (r) {
    case 0: chain->release(); break;
    case rc::would_block:
      chain->skip(param.m_send_len);
      m_cache.push_back({nullptr, chain});
      m_cache_not_empty.store(true, std::memory_order_release);
      break;
    case rc::pending:
      m_cache.push_back({nullptr, chain});
      m_cache_not_empty.store(true, std::memory_order_release);
      break;
    case tp_rc::handed_down: break;
    default: chain->release(); break;
  }
  return r;
}

int async_socket_mt::flush_cache() {
  if (!m_lower) return rc::missing;
  while (!m_cache.empty()) {
    cache_entry& e = m_cache.front();
    async_socket_param_t param;
    param.m_send_len = e.chain->total_length();
    postpone_it* p = e.postpone;
    e.postpone = nullptr;
    const int r = m_lower->send_post(e.chain, p, &param);
    if (r == rc::would_block) {
      e.chain->skip(param.m_send_len);
      return rc::would_block;
    }
    if (r == rc::pending) return rc::would_block;
    if (r != tp_rc::handed_down) e.chain->release();
    m_cache.pop_front();
  }
  m_cache_not_empty.store(false, std::memory_order_release);
  return 0;
}

void async_socket_mt::empty_cache() {
  for (cache_entry& e : m_cache) {
    if (e.postpone) e.postpone->dispose();
    if (e.chain) e.chain->release();
  }
  m_cache.clear();
  m_cache_not_empty.store(false, std::memory_order_release);
}

void async_socket_mt::close_lower_objects(int reason) {
  auto_lock<thread_mutex_recursive> hold(m_lock);
  m_read_paused = false;
  if (m_lower) {
    m_lower->close(reason);
    m_lower.reset();
  }
  if (m_connector) {
    m_connector->close(reason);
    m_connector.reset();
  }
  if (m_proxy_connector) {
    m_proxy_connector->close(reason);
    m_proxy_connector.reset();
  }
  if (m_acceptor) {
    m_acceptor->close(reason);
    m_acceptor.reset();
  }
}

int async_socket_mt::close_i(int reason) {
  empty_cache();
  close_lower_objects(reason);
  leave_thread_container(&m_container);
  // The last reference goes on the owner thread.
  msg_it* m = make_msg(msg_type::deferred, this, [](async_socket_mt*) {});
  if (post_to_owner(m) != 0) {
    TQN_LOG_ERROR("async_socket_mt::close_i failed to rollback reference, this = "
                  << static_cast<const void*>(this) << "\n");
    m->release();
  }
  return 0;
}

void async_socket_mt::on_connect_ex(int result, async_socket_it* socket, thread_wrapper_t* thread,
                                    socket_ctx_t* remote) {
  TQN_LOG_INFO("async_socket_mt::on_connect_ex , reason = " << result << ", socket = "
               << static_cast<const void*>(socket) << ", from_thr = " << static_cast<const void*>(thread)
               << ", m_status = " << m_status.load() << ", this = " << static_cast<const void*>(this) << "\n");
  if (result != 0) {
    if (socket) socket->close(result);
    m_lower.reset();
  } else {
    if (m_type.load() != 1 && socket) {
      socket_ctx_t* l = nullptr;
      socket->get_opt(sock_opt::local_ctx, &l);
      if (l) m_local_ctx = l;
      if (remote) m_remote_ctx = remote;
      uint8_t copy = 0;
      socket->get_opt(sock_opt::copy_before_send, &copy);
      m_copy_before_send = copy;
    }
    if (socket) m_lower = socket;
  }
  if (!m_has_sink.load()) {
    TQN_LOG_INFO("async_socket_mt::on_connect_ex the socket already has been closed by upper layer, this = "
                 << static_cast<const void*>(this) << "\n");
    if (m_type.load() != 2) close_lower_objects(0);
    return;
  }
  socket_ctx_ptr r(remote);
  msg_it* m = make_msg(1002, this, [result, thread, r](async_socket_mt* s) {
    s->on_connect_ex_i(result, thread, r.get());
  });
  if (post_to_owner(m) != 0) m->release();
}

int async_socket_mt::on_data_indicate(msg_db_t* data, async_socket_it*, socket_ctx_t* peer) {
  if (m_has_sink.load() && m_status.load() != 3 && data) {
    const uint32_t bytes = backlog_charge(data->total_length());
    m_owner_backlog.fetch_add(bytes);
    int r = 0;
    if (!join_open_batch(&m_open_to_owner, data, nullptr, peer)) {
      r = post_unposted_data();  // a full batch the pass held back goes first
      batch_msg_t* m = new batch_msg_t(this, batch_msg_t::to_owner);
      m->add(data, nullptr, peer);
      {
        auto_lock<thread_mutex> hold(m_batch_lock);
        m_open_to_owner = m;
      }
      if (thread_wrapper_t::current() == m_network) {
        // Posted when the network thread ends its pass, with what else the pass reads.
        m_unposted = m;
        if (!m_pass_end_due) {
          m_pass_end_due = true;
          add_ref();
          m_network->at_pass_end(this);
        }
      } else {
        r = deliver_to_owner(m);
        if (r != 0) {
          m->release();
          m_owner_backlog.fetch_sub(bytes);
        }
      }
    }
    if (m_outbox.size() >= kOutboxPauseAt) pause_reading(true);
    check_backlog();
    return r;
  }
  m_dropped.fetch_add(1);
  if (data) data->release();
  return 999;
}

void async_socket_mt::on_send(int code, async_socket_it*) {
  if (!m_has_sink.load()) {
    TQN_LOG_INFO("async_socket_mt::on_send , m_sink.get() = " << static_cast<const void*>(m_sink.get())
                 << " already has been left, this = " << static_cast<const void*>(this) << "\n");
    return;
  }
  if (code != 509) {
    const int f = flush_cache();
    if (f != 0 && code != 510) return;
  }
  msg_it* m = make_msg(1004, this, [code](async_socket_mt* s) { s->on_send_i(code); });
  if (post_to_owner(m) != 0) m->release();
}

void async_socket_mt::on_error(int sys_err, int user_err, async_socket_it*) {
  if (!m_has_sink.load()) return;
  msg_it* m = make_msg(1018, this, [sys_err, user_err](async_socket_mt* s) { s->on_error_i(sys_err, user_err); });
  if (post_to_owner(m) != 0) m->release();
}

void async_socket_mt::on_close(int reason, async_socket_it*) {
  TQN_LOG_INFO("async_socket_mt::on_close reason = " << reason << ", m_status = " << m_status.load()
               << ", this = " << static_cast<const void*>(this) << "\n");
  mt_ptr keep(this);
  empty_cache();
  close_lower_objects(reason);
  msg_it* m = make_msg(1005, this, [reason](async_socket_mt* s) { s->on_close_i(reason); });
  if (post_to_owner(m) != 0) {
    m_missed_onclose = true;
    m->release();
  }
}

// ---- owner side steps ---------------------------------------------------------------------------

void async_socket_mt::report_failure(int result, thread_wrapper_t* thread, socket_ctx_t* remote,
                                     bool connector) {
  if (!m_sink) return;
  if (describes_multi(connector)) m_sink->on_connect_ex(result, this, thread, remote);
  else m_sink->on_connect(result, this, thread ? thread : m_network);
}

void async_socket_mt::on_connect_ex_i(int result, thread_wrapper_t* thread, socket_ctx_t* remote) {
  TQN_LOG_INFO("async_socket_mt::on_connect_ex_i , reason = " << result << ", this = "
               << static_cast<const void*>(this) << "\n");
  if (!m_sink) return;
  const int st = m_status.load();
  if (st == 2 || (m_type.load() == 1 && st != 1)) return;
  release_timer();
  mt_ptr keep(this);
  const bool connector = m_type.load() == 1;
  if (result != 0) {
    m_status = 3;
    report_failure(result, thread, remote, connector);
    close(result);
    return;
  }
  m_status = 2;
  if (!connector && remote && tp_flag::has(static_cast<uint32_t>(remote->m_flags), tp_flag::multi)) {
    // One connection of a multi-connection group: its group's server becomes the sink.
    if (!enter_multi_group(remote, &m_sink)) close(tp_rc::bad_preamble);
    else if (m_accept_guard && !m_accept_guard->is_accepting()) close(0);
    else m_sink->on_connect_ex(0, this, thread, remote);
    return;
  }
  if (m_accept_guard && !m_accept_guard->is_accepting()) {
    close(0);
    return;
  }
  if (connector && describes_multi(true)) m_sink->on_connect_ex(0, this, m_network, remote);
  else m_sink->on_connect(0, this, m_network);
}

void async_socket_mt::on_data_indicate_i(msg_db_t* chain, socket_ctx_t* peer) {
  const int st = m_status.load();
  if ((st == 1 || st == 2) && m_sink) {
    mt_ptr keep(this);
    m_sink->on_data_indicate(chain, this, peer);
    chain->release();
    return;
  }
  if (m_dropped.fetch_add(1) == 0) {
    TQN_LOG_INFO("async_socket_mt::on_data_indicate_i, socket already has been closed, drop the data, m_status = "
                 << st << ", this = " << static_cast<const void*>(this) << "\n");
  }
  chain->release();
}

void async_socket_mt::owner_took(uint64_t bytes) {
  const uint64_t left = m_owner_backlog.fetch_sub(bytes) - bytes;
  // The mark is read after the count: a network side that paused meanwhile either sees this
  // count or left its mark for this load.
  if (left < kBacklogResume && m_backlog_paused.load() && m_backlog_paused.exchange(false)) post_caught_up();
}

void async_socket_mt::post_caught_up() {
  msg_it* m = make_msg(1008, this, [](async_socket_mt* s) { s->owner_caught_up_i(); });
  const int r = post_to_network(m);
  if (r == rc::full) m_caught_up_pending = true;  // sent again from on_queue_room
  if (r != 0) m->release();
}

void async_socket_mt::check_backlog() {
  if (m_owner_backlog.load() < kBacklogPause) return;
  m_backlog_paused.store(true);
  pause_reading(true);
  // The owner may have caught up before it could see the mark: then nobody else resumes.
  if (m_owner_backlog.load() < kBacklogResume && m_backlog_paused.exchange(false)) owner_caught_up_i();
}

void async_socket_mt::owner_caught_up_i() {
  if (!m_backlog_paused.load() && m_outbox.empty()) pause_reading(false);
}

void async_socket_mt::on_send_i(int code) {
  const int st = m_status.load();
  if ((st == 1 || st == 2) && m_sink && (code == 509 || st == 2)) m_sink->on_send(code, this);
}

void async_socket_mt::on_error_i(int sys_err, int user_err) {
  const int st = m_status.load();
  if ((st == 1 || st == 2) && m_sink) m_sink->on_error(sys_err, user_err, this);
}

void async_socket_mt::on_close_i(int reason) {
  mt_ptr keep(this);
  release_timer();
  const int st = m_status.load();
  if (st == 2) {
    if (m_sink) m_sink->on_close(reason, this);
    close(0);
  } else if (st == 1) {
    m_status = 3;
    report_failure(reason, m_owner, nullptr, m_type.load() == 1);
    close(reason);
  }
}

void async_socket_mt::on_timer(timer_it*) {
  mt_ptr keep(this);
  auto_lock<thread_mutex_recursive> hold(m_lock);
  if (m_status.load() != 1) return;
  uint8_t busy = 0;
  get_opt(sock_opt::connector_busy, &busy);
  if (busy) return;
  release_timer();
  m_status = 3;
  report_failure(rc::timeout, m_network, m_remote_ctx.get(), m_type.load() == 1);
  close(rc::timeout);
}

void async_socket_mt::on_resolved(socket_ctx_t* ctx) {
  if (m_pending) --m_pending;
  if (!ctx) {
    if (m_observer) m_observer->cancel();
    on_connect_ex_i(tp_rc::resolve_failed, m_owner, m_remote_ctx.get());
    return;
  }
  if (m_pending == 0) {
    m_status = 4;
    connect(ctx, m_sink.get(), 0, m_proxy_ctx.get());
  }
}

void async_socket_mt::post_deferred_release(thread_wrapper_t* thread, async_socket_it* socket) {
  if (!socket) return;
  using release_msg = deferred_msg_op_t<async_socket_it, ref_auto_ptr<async_socket_it>, empty_oper>;
  if (thread && thread->is_running()) {
    msg_it* m = new release_msg(socket);
    if (thread->post_msg(m) == 0) return;
    // Not taken: the message still holds its reference; a timer tick drops it instead.
    deferred_timer_op_t::schedule(socket);
    m->release();
    return;
  }
  deferred_timer_op_t::schedule(socket);
}

}  // namespace tqn
