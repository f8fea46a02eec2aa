#include "util/thread/thread_wrapper.h"

#include <algorithm>
#include <mutex>

#include "util/result.h"
#include "util/allocator.h"
#include "util/thread/thread_mgr.h"
#include "util/thread/tls_slots.h"

namespace tqn {

namespace {

using guard = std::lock_guard<thread_mutex_recursive>;

// Type 5: removes the releasing thread from the peer's list, on the peer.
class release_ch_msg_t final : public msg_it {
 public:
  release_ch_msg_t(thread_wrapper_t* releasing, thread_wrapper_t* peer)
      : msg_it(msg_type::release_channel), releasing_(releasing), peer_(peer) {}
  void execute() override { peer_->release_channel_entry_for(releasing_.get()); }

 private:
  ref_auto_ptr<thread_wrapper_t> releasing_;
  ref_auto_ptr<thread_wrapper_t> peer_;
};

}  // namespace

// Type 4: adds the creating thread's channel end to the peer's list, run on the creating thread.
class thread_wrapper_t::create_ch_msg_t final : public msg_it {
 public:
  create_ch_msg_t(thread_wrapper_t* creating, thread_wrapper_t* peer, channel_t peer_end,
                  std::shared_ptr<std::atomic<int>> result)
      : msg_it(msg_type::create_channel),
        creating_(creating),
        peer_(peer),
        peer_end_(std::move(peer_end)),
        result_(std::move(result)) {}
  void execute() override { result_->store(peer_->add_channel_entry(std::move(peer_end_)), std::memory_order_release); }

 private:
  ref_auto_ptr<thread_wrapper_t> creating_;
  ref_auto_ptr<thread_wrapper_t> peer_;
  channel_t peer_end_;  // the creating thread, the reader end of q1 and the writer end of q2
  std::shared_ptr<std::atomic<int>> result_;
};

namespace {

// Type 7: ends the target's life as a tqn thread, on the target, sparing the caller's channel
// (the caller removes it itself).
class stop_thread_msg_t final : public msg_it {
 public:
  stop_thread_msg_t(thread_wrapper_t* caller, thread_wrapper_t* target)
      : msg_it(msg_type::stop_thread), caller_(caller), target_(target) {}
  void execute() override { target_->end_from_stop_msg(caller_.get()); }

 private:
  ref_auto_ptr<thread_wrapper_t> caller_;
  ref_auto_ptr<thread_wrapper_t> target_;
};

}  // namespace

// ---- thread_base_t ----

thread_base_t::~thread_base_t() {
  if (!thread_) return;
  // A given-up thread is left running (the plat thread detaches on destruction); so is the
  // thread that destroys its own holder.
  if (!given_up() && id_.load() != plat::thread::current_id()) thread_->join();
}

plat::thread::thread_id thread_base_t::start(routine_t routine, void* arg, const std::string& name) {
  if (thread_) return 0;
  routine_ = routine;
  arg_ = arg;
  auto t = std::make_unique<plat::thread::thread>();
  if (!t->start([routine, arg] { routine(arg); }, name)) return 0;
  id_.store(t->id());
  thread_ = std::move(t);
  started_.store(true, std::memory_order_release);
  return id_.load();
}

int thread_base_t::join() {
  if (!thread_) return rc::not_init;
  if (id_.load() == plat::thread::current_id()) return rc::wrong_state;
  thread_->join();
  started_.store(false, std::memory_order_release);
  thread_.reset();
  return rc::ok;
}

int thread_base_t::timed_stop(uint32_t ms) {
  if (!thread_) return rc::ok;
  if (id_.load() == plat::thread::current_id() || !waitable_) return rc::wrong_state;
  if (given_up()) return rc::timeout;
  if (thread_->join(ms)) {
    started_.store(false, std::memory_order_release);
    thread_.reset();
    return rc::ok;
  }
  TQN_LOG_ERROR("thread_base_t::timed_stop the thread " << id_.load() << " did not end within "
                                                                    << ms << " ms, given up and left running, this = "
                                                                    << static_cast<void*>(this) << "\n");
  given_up_.store(true, std::memory_order_release);
  return rc::timeout;
}

int thread_base_t::wait_end(uint32_t ms) {
  if (!thread_) return rc::ok;
  if (id_.load() == plat::thread::current_id()) return rc::wrong_state;
  if (!thread_->join(ms)) return rc::timeout;
  started_.store(false, std::memory_order_release);
  thread_.reset();
  return rc::ok;
}

namespace {
class bare_thread_t final : public thread_base_t {};
}  // namespace

thread_base_t* thread_base_t::create(routine_t routine, void* arg, const std::string& name) {
  auto* t = new bare_thread_t;
  if (t->start(routine, arg, name) == 0) {
    delete t;
    return nullptr;
  }
  return t;
}

// ---- thread_wrapper_t ----

thread_wrapper_t::thread_wrapper_t(uint32_t flags, uint32_t type, thread_mgr_t* mgr, bool has_timers,
                                   const char* name)
    : own_queue_(new msg_queue_t(nullptr, kOwnQueueSize, (flags & thread_flag::wake_only_when_empty) != 0)),
      type_(type),
      flags_(flags),
      mgr_(mgr),
      has_timers_(has_timers) {
  if (name) {
    name_ = name;
  } else if (!(flags & thread_flag::adopt)) {
    name_ = "orva.user";
  }
  if (flags & thread_flag::adopt) {
    attach();
    if (has_timers_) create_timer_queue();
  }
}

thread_wrapper_t::~thread_wrapper_t() {
  if (thread_mgr_t::slot() == this) thread_mgr_t::set_slot(nullptr);
  if (parked_msg_) parked_msg_->release();
  parked_msg_ = nullptr;
  parked_target_.reset();
  snapshot_.clear();
  channels_.clear();
  if (timer_queue_) timer_queue_->clear();
  timer_queue_.reset();
  own_queue_->set_notifier(nullptr);
  own_queue_.reset();
  notifier_.reset();
}

thread_wrapper_t* thread_wrapper_t::current() {
  if (thread_wrapper_t* t = thread_mgr_t::slot()) return t;
  if (thread_mgr_t* m = thread_mgr_t::existing()) return m->find_thread(plat::thread::current_id());
  return nullptr;
}

void thread_wrapper_t::thread_end_cleanup() {
  thread_mgr_t::set_slot(nullptr);
  tqn_allocator_t::thread_end();
  tls_slots_allocator_t::thread_end();
}

int thread_wrapper_t::attach() {
  set_os_id(plat::thread::current_id());
  thread_mgr_t::set_slot(this);
  return rc::ok;
}

void thread_wrapper_t::wake() {
  if (notifier_) notifier_->wake();
}

int thread_wrapper_t::create_timer_queue() {
  if (!has_timers_) return rc::wrong_state;
  if (timer_queue_) return rc::present;
  timer_queue_ = new timer_queue_t(this);
  return rc::ok;
}

void thread_wrapper_t::drop_timer_queue() {
  ref_auto_ptr<timer_queue_t> q = std::move(timer_queue_);
  if (q) q->clear();
}

int thread_wrapper_t::create_notifier(bool signalled) {
  if (notifier_) return rc::present;
  notifier_ = std::make_unique<notifier_event_t>(signalled);
  own_queue_->set_notifier(notifier_.get());
  return rc::ok;
}

void thread_wrapper_t::on_timer_queue_start() {
  timer_stamp_.set();
  timer_carry_ms_ = 0;
}

int thread_wrapper_t::set_wait_time(uint32_t ms) {
  if (ms < 10 || ms > 1000) return rc::invalid;
  wait_ms_.store(ms, std::memory_order_relaxed);
  return rc::ok;
}

// ---- channels ----

int thread_wrapper_t::add_channel_entry(channel_t entry) {
  guard g(lock_);
  for (auto& c : channels_) {
    if (c.peer.get() == entry.peer.get()) return rc::present;
  }
  channels_.push_back(std::move(entry));
  channels_version_.fetch_add(1, std::memory_order_acq_rel);
  channels_changed_.store(true, std::memory_order_release);
  return rc::ok;
}

int thread_wrapper_t::remove_channel_entry(thread_wrapper_t* peer) {
  channel_t gone;  // released outside the lock
  {
    guard g(lock_);
    auto it = std::find_if(channels_.begin(), channels_.end(),
                           [peer](const channel_t& c) { return c.peer.get() == peer; });
    if (it == channels_.end()) return rc::not_found;
    gone = std::move(*it);
    channels_.erase(it);
    channels_version_.fetch_add(1, std::memory_order_acq_rel);
    channels_changed_.store(true, std::memory_order_release);
  }
  return rc::ok;
}

void thread_wrapper_t::release_channel_entry_for(thread_wrapper_t* peer) { remove_channel_entry(peer); }

ref_auto_ptr<w_msg_queue_it> thread_wrapper_t::writer_to(thread_wrapper_t* peer) {
  guard g(lock_);
  for (auto& c : channels_) {
    if (c.peer.get() == peer) return c.writer;
  }
  return {};
}

bool thread_wrapper_t::has_channel_to(thread_wrapper_t* peer) { return static_cast<bool>(writer_to(peer)); }

size_t thread_wrapper_t::channel_count() {
  guard g(lock_);
  return channels_.size();
}

int thread_wrapper_t::create_channel(thread_wrapper_t* peer, size_t size_to_peer, size_t size_from_peer) {
  if (!peer) return rc::invalid;
  if (peer == this) return rc::wrong_state;
  const bool wake_empty = (flags_ & thread_flag::wake_only_when_empty) != 0;
  // q1: written here, read by the peer; q2: written by the peer, read here.
  ref_auto_ptr<o2o_msg_queue_t> q1(new o2o_msg_queue_t(size_to_peer, peer->notifier(), this, wake_empty));
  ref_auto_ptr<o2o_msg_queue_t> q2(new o2o_msg_queue_t(size_from_peer, notifier(), peer, wake_empty));
  if (has_channel_to(peer) || peer->has_channel_to(this)) return rc::present;
  channel_t peer_end{this, static_cast<r_msg_queue_it*>(q1.get()), static_cast<w_msg_queue_it*>(q2.get())};
  int r;
  if (peer->on_own_thread() || on_own_thread()) {
    // On one of the two threads both ends are added here; this thread never sends to itself.
    r = peer->add_channel_entry(std::move(peer_end));
  } else {
    // The peer's end is added on this thread, through its own queue; the send waits for it.
    if (!is_running()) return rc::invalid;
    auto result = std::make_shared<std::atomic<int>>(rc::pending);
    auto* m = new create_ch_msg_t(this, peer, std::move(peer_end), result);
    r = own_queue_->send(m, 0, kNoTimeout);
    if (r == rc::full) m->release();  // the message and with it the queues
    if (r == rc::ok) r = result->load(std::memory_order_acquire);
  }
  if (r != rc::ok) return r;
  // Each list is guarded by its owner's lock.
  r = add_channel_entry({peer, static_cast<r_msg_queue_it*>(q2.get()), static_cast<w_msg_queue_it*>(q1.get())});
  if (r != rc::ok) {
    peer->remove_channel_entry(this);
    return r;
  }
  // A message the peer wrote before this end existed must not wait for a time-out.
  wake();
  peer->wake();
  return rc::ok;
}

int thread_wrapper_t::release_channel(thread_wrapper_t* peer) {
  if (!peer) return rc::invalid;
  if (parked_msg_ && parked_target_.get() == peer) {
    parked_msg_->release();
    parked_msg_ = nullptr;
    parked_target_.reset();
  }
  if (peer->on_own_thread()) {
    peer->remove_channel_entry(this);
  } else if (peer->is_running()) {
    // Through the peer's own queue, which it reads after its channels: what this thread wrote
    // to it before is still delivered.
    auto* m = new release_ch_msg_t(this, peer);
    if (peer->enqueue_msg(m) != rc::ok) {
      m->release();
      return rc::full;
    }
  }
  return remove_channel_entry(peer);
}

// ---- park ----

int thread_wrapper_t::park_msg(msg_it* msg, thread_wrapper_t* target) {
  if (!target) return rc::invalid;
  if (parked_msg_) return rc::wrong_state;
  parked_msg_ = msg;
  parked_target_ = target;
  return rc::ok;
}

int thread_wrapper_t::flush_parked_msg() {
  if (!parked_msg_) return rc::nothing_parked;
  ref_auto_ptr<w_msg_queue_it> w = writer_to(parked_target_.get());
  if (!w) {
    parked_msg_->release();
    parked_msg_ = nullptr;
    parked_target_.reset();
    return rc::ok;
  }
  int r = w->post(parked_msg_, nullptr);
  if (r == rc::ok) {
    parked_msg_ = nullptr;
    parked_target_.reset();
  }
  return r;
}

// ---- end of pass ----

void thread_wrapper_t::at_pass_end(pass_end_it* item) {
  if (item) pass_end_.push_back(item);
}

void thread_wrapper_t::end_pass() {
  if (pass_end_.empty()) return;
  std::vector<pass_end_it*> now;
  now.swap(pass_end_);
  for (pass_end_it* item : now) item->on_pass_end();
}

// ---- post, send, enqueue ----

int thread_wrapper_t::post_msg(msg_it* msg) { return post_msg(msg, nullptr); }

void thread_wrapper_t::wait_for_posts() {
  while (posting_.load(std::memory_order_seq_cst) != 0) plat::thread::yield();
}

int thread_wrapper_t::post_msg(msg_it* msg, msg_queue_sink_it* room_sink) {
  posting_.fetch_add(1, std::memory_order_seq_cst);
  struct in_flight {
    std::atomic<int>& n;
    ~in_flight() { n.fetch_sub(1, std::memory_order_seq_cst); }
  } counted{posting_};
  if (state_.load(std::memory_order_seq_cst) != kRunning || !is_running()) return rc::invalid;
  thread_wrapper_t* caller = current();
  if (caller && caller != this) {
    // The caller's parked message goes first, so messages to a thread keep their order.
    if (caller->has_parked_msg()) {
      int r = caller->flush_parked_msg();
      if (r != rc::ok && r != rc::invalid) return r;
    }
    ref_auto_ptr<w_msg_queue_it> w = caller->writer_to(this);
    if (!w) return rc::not_found;
    if (!is_running()) return rc::invalid;
    return w->post(msg, room_sink);
  }
  if (caller == this && has_parked_msg()) {
    int r = flush_parked_msg();
    if (r != rc::ok && r != rc::invalid) return r;
  }
  return own_queue_->post(msg, nullptr);
}

int thread_wrapper_t::send_msg(msg_it* msg) {
  if (on_own_thread()) return rc::wrong_state;
  thread_wrapper_t* caller = current();
  if (!caller) {
    if (!is_running()) return rc::invalid;
    return own_queue_->send(msg, 0, kNoTimeout);
  }
  if (caller == this) return rc::wrong_state;
  if (!is_running()) return rc::invalid;
  ref_auto_ptr<w_msg_queue_it> w = caller->writer_to(this);
  if (!w) return rc::not_found;
  return w->send(msg, 0, kNoTimeout);
}

int thread_wrapper_t::enqueue_msg(msg_it* msg) {
  // Counted as a post is: the thread's end waits for the posts in flight before it releases what
  // its queue still holds, so a message let in here is never left in a queue nobody reads.
  posting_.fetch_add(1, std::memory_order_seq_cst);
  struct in_flight {
    std::atomic<int>& n;
    ~in_flight() { n.fetch_sub(1, std::memory_order_seq_cst); }
  } counted{posting_};
  if (state_.load(std::memory_order_seq_cst) != kRunning || !is_running()) return rc::invalid;
  return own_queue_->post(msg, nullptr);
}

// ---- the loop ----

void thread_wrapper_t::run_msg(msg_it* m, int* total) {
  if (m->is_expired()) {
    m->on_expired();
  } else {
    const int32_t weight = m->weight();
    m->execute();
    *total += weight;
  }
  m->release();
}

int thread_wrapper_t::loop_pass() {
  if (state() == kStopped || !own_queue_) return 0;
  in_pass_ = true;
  if (has_timers_) process_timer();
  int total = 0;
  channels_changed_.store(false, std::memory_order_release);
  uint32_t v = channels_version_.load(std::memory_order_acquire);
  if (v != snapshot_version_) {
    guard g(lock_);
    snapshot_ = channels_;
    snapshot_version_ = channels_version_.load(std::memory_order_acquire);
  }
  bool changed = false;
  bool took = true;
  while (took && total < 100 && !changed) {
    took = false;
    for (auto& c : snapshot_) {
      msg_it* m = nullptr;
      if (c.reader->pop(&m) != rc::ok) continue;
      took = true;
      run_msg(m, &total);
      if (channels_changed_.exchange(false, std::memory_order_acq_rel)) {
        changed = true;
        break;
      }
    }
  }
  if (!changed) {
    msg_it* m = nullptr;
    while (state() != kStopped && own_queue_->pop(&m) == rc::ok) run_msg(m, &total);
  }
  if (state() == kStopped) {
    // Whatever is left is released unrun; a waiting sender hears 13.
    wait_for_posts();
    bool any = true;
    while (any) {
      any = false;
      for (auto& c : snapshot_) {
        msg_it* m = nullptr;
        if (c.reader->pop(&m) == rc::ok) {
          any = true;
          m->release();
        }
      }
    }
    msg_it* m = nullptr;
    while (own_queue_->pop(&m) == rc::ok) m->release();
    snapshot_.clear();
    snapshot_version_ = 0xFFFFFFFFu;
  }
  in_pass_ = false;
  return total;
}

int thread_wrapper_t::run_once() {
  if (has_parked_msg()) flush_parked_msg();
  if (sleep_allowed_) {
    if (notifier_) {
      notifier_->wait(0, false);
    } else {
      plat::thread::yield();
    }
  }
  int total = loop_pass();
  end_pass();
  sleep_allowed_ = total < 100;
  return total;
}

int thread_wrapper_t::process_timer() {
  ref_auto_ptr<timer_queue_t> q = timer_queue_;
  if (!q) return rc::not_init;
  if (state() == kStopped) return rc::stopped;
  const uint32_t step = q->ms_per_step();
  auto rounded = [](uint32_t e) { return e - e % 10; };
  uint32_t elapsed = rounded(timer_stamp_.elapsed());
  for (int i = 0; i < 49 && elapsed >= step; ++i) {
    uint32_t n = q->ticks_per_step();
    if (timer_carry_ms_) {
      uint32_t c = timer_carry_ms_ / 10;
      n = c >= n ? 0 : n - c;
      timer_carry_ms_ = 0;
    }
    q->advance(n);
    elapsed -= step;
    if (elapsed <= 1000) {
      timer_stamp_.set(timer_stamp_.value() + step);
    } else {
      TQN_LOG_WARNING("thread_wrapper_t::process_timer should wake up from sleep, hurry up"
                                        << ", " << "elapsed_ms" << " = " << elapsed
                                        << ", this = " << static_cast<void*>(this) << "\n");
      // The missed ticks are dropped, not fired in a burst.
      timer_stamp_.set(timer_stamp_.value() + step + (elapsed / step) * step);
      elapsed = rounded(timer_stamp_.elapsed());
    }
  }
  // Coarse steps: finish the turn of level 0 when the time for it has come. With fine steps
  // the backlog is caught up by the next passes instead, since jumping to the end of the turn
  // would skip the slots in between and delay their timers by a whole turn.
  uint32_t d0 = q->index(0);
  uint32_t r = d0 == 0 ? 0 : 64 - d0;
  if (!q->fine_steps() && r > 0 && elapsed >= 10 * r) {
    q->advance(r);
    timer_carry_ms_ = 10 * r;
  } else {
    q->advance(0);
  }
  return rc::ok;
}

// ---- stop ----

void thread_wrapper_t::end_from_stop_msg(thread_wrapper_t* caller) {
  if (!(flags_ & (thread_flag::socket | thread_flag::event))) drop_timer_queue();
  on_thread_end(caller);
}

int thread_wrapper_t::stop_common(uint32_t send_timeout_ms) {
  stop_ticket_t ticket;
  begin_stop_common(&ticket);
  return finish_stop_common(&ticket, send_timeout_ms);
}

void thread_wrapper_t::begin_stop_common(stop_ticket_t* t) {
  int expected = kRunning;
  if (!state_.compare_exchange_strong(expected, kStopping, std::memory_order_acq_rel)) {
    t->done = true;
    t->result = rc::not_init;
    return;
  }
  t->keep = this;
  t->caller = current();
  if (on_own_thread()) {
    drop_timer_queue();
    on_thread_end(this);
    t->done = true;
    t->result = rc::ok;
    return;
  }
  // Sent as a send would (a wrapper the thread signals once it ran or released the message),
  // but waited for in finish_stop_common. The message holds references only, so it may still
  // run after a time-out.
  auto* m = new stop_thread_msg_t(t->caller, this);
  auto* w = new sync_msg_t(m);
  w->add_ref();
  if (own_queue_->post(w, nullptr) != rc::ok) {
    w->forget();  // the message is released here
    w->drop_ref();
    w->drop_ref();
    m->release();
    t->result = rc::full;
    return;
  }
  t->wait = w;
}

int thread_wrapper_t::finish_stop_common(stop_ticket_t* t, uint32_t send_timeout_ms) {
  if (t->done) return t->result;
  t->done = true;
  int r = t->result;
  if (t->wait) {
    r = t->wait->wait(send_timeout_ms);
    t->wait->drop_ref();
    t->wait = nullptr;
  }
  thread_wrapper_t* caller = t->caller;
  if (caller) caller->remove_channel_entry(this);
  if (caller && caller != this) remove_channel_entry(caller);
  if (r == rc::ok || r == rc::stopped) {
    t->result = rc::ok;
    return rc::ok;
  }
  TQN_LOG_ERROR("thread_wrapper_t::stop the thread did not run its stop message, result = "
                                  << r << ", name = " << name_ << ", this = " << static_cast<void*>(this) << "\n");
  t->result = rc::timeout;
  return rc::timeout;
}

void thread_wrapper_t::begin_stop(stop_ticket_t* t) { begin_stop_common(t); }

int thread_wrapper_t::finish_stop(stop_ticket_t* t) { return finish_stop_common(t, kStopWaitMs); }

int thread_wrapper_t::stop() {
  stop_ticket_t ticket;
  begin_stop(&ticket);
  return finish_stop(&ticket);
}

void thread_wrapper_t::on_thread_end(thread_wrapper_t* spare) {
  state_.store(kStopped, std::memory_order_seq_cst);
  std::vector<ref_auto_ptr<thread_wrapper_t>> peers;
  {
    guard g(lock_);
    for (auto& c : channels_) {
      if (c.peer.get() != spare) peers.push_back(c.peer);
    }
  }
  for (auto& p : peers) release_channel(p.get());
  std::vector<channel_t> gone;
  {
    guard g(lock_);
    gone.swap(channels_);
    channels_version_.fetch_add(1, std::memory_order_acq_rel);
    channels_changed_.store(true, std::memory_order_release);
  }
  gone.clear();
  if (!in_pass_) {
    snapshot_.clear();
    snapshot_version_ = 0xFFFFFFFFu;
  }
  const bool adopted = !(flags_ & (thread_flag::socket | thread_flag::event));
  if (adopted && on_own_thread()) thread_end_cleanup();
  if (mgr_) mgr_->detach_thread(this);
  if (!in_pass_ && on_own_thread()) {
    // No pass runs any more to release what is queued (messages may hold this very thread).
    wait_for_posts();
    msg_it* m = nullptr;
    while (own_queue_->pop(&m) == rc::ok) m->release();
  }
}

// ---- threaded forms ----

thread_reactor_base_t::~thread_reactor_base_t() {
  handler_.reset();
  reactor_.reset();
}

void thread_reactor_base_t::routine(void* self) {
  auto* t = static_cast<thread_reactor_base_t*>(self);
  t->reactor_->run();
}

int thread_reactor_base_t::run_once() {
  if (reactor_) return rc::invalid;
  reactor_ = make_reactor();
  handler_ = std::make_unique<notifier_handler_t>(reactor_.get(), notifier_.get());
  return reactor_->start();
}

int thread_reactor_base_t::start() {
  plat::thread::thread_id id = base_.start(&routine, this, name_);
  if (id == 0) return rc::failed;
  plat::thread::thread_id none = 0;
  os_id_.compare_exchange_strong(none, id);
  return rc::ok;
}

int thread_reactor_base_t::attach() {
  set_os_id(plat::thread::current_id());
  thread_mgr_t::set_slot(this);
  return rc::ok;
}

void thread_reactor_base_t::on_thread_end(thread_wrapper_t* spare) {
  thread_wrapper_t::on_thread_end(spare);
  if (reactor_) reactor_->stop_loop();
  handler_.reset();
}

int thread_reactor_base_t::join_or_give_up(uint32_t ms) {
  int r = base_.timed_stop(ms);
  if (r == rc::timeout && !given_up()) {
    // Left running on this object: it must outlive every reference that others drop.
    mark_given_up();
    add_ref();
  }
  return r;
}

int thread_reactor_base_t::stop() {
  stop_ticket_t ticket;
  begin_stop(&ticket);
  return finish_stop(&ticket);
}

void thread_reactor_base_t::begin_stop(stop_ticket_t* t) {
  if (!reactor_) {
    t->done = true;
    t->result = rc::not_init;
    return;
  }
  begin_stop_common(t);
}

int thread_reactor_base_t::finish_stop(stop_ticket_t* t) {
  int r = finish_stop_common(t, kStopWaitMs);
  if (r != rc::ok) return r;
  if (on_own_thread()) return rc::ok;
  if (base_.is_not_started()) return rc::ok;
  // The loop ends right after running the stop message; a thread that still does not end is
  // reported (16) to the caller, which decides whether to give it up.
  return base_.wait_end(kStopWaitMs);
}

int thread_reactor_base_t::timed_stop(uint32_t ms) {
  if (!reactor_) return rc::ok;
  if (on_own_thread()) return rc::wrong_state;
  raw_tick_stamp_t t0;
  if (state() == kRunning) stop_common(ms);
  uint32_t spent = t0.elapsed();
  return join_or_give_up(spent >= ms ? 0 : ms - spent);
}

thread_event_t::thread_event_t(uint32_t flags, uint32_t type, thread_mgr_t* mgr, bool has_timers,
                               const char* name)
    : thread_reactor_base_t(flags, type, mgr, has_timers, name) {}

std::unique_ptr<io_repo_t> thread_event_t::make_reactor() {
  if (type_ == 2) return std::make_unique<timer_drv_t>(this);
  return std::make_unique<events_t>(this);
}

}  // namespace tqn

#include "util/thread/notifier_sock.h"

namespace tqn {

thread_io_t::thread_io_t(uint32_t flags, uint32_t type, thread_mgr_t* mgr, bool has_timers, const char* name)
    : thread_reactor_base_t(flags, type, mgr, has_timers, name) {}

int thread_io_t::run_once() {
  if (type_ == 2) return rc::failed;
  if (!(flags_ & thread_flag::socket)) return rc::invalid;
  return thread_reactor_base_t::run_once();
}

int thread_io_t::create_notifier(bool) {
  if (notifier_) return rc::present;
  auto n = std::make_unique<notifier_sock_t>(1);
  // Without a pair the thread is woken only by its wait time and its sockets.
  n->open();
  notifier_ = std::move(n);
  own_queue_->set_notifier(notifier_.get());
  return rc::ok;
}

std::unique_ptr<io_repo_t> thread_io_t::make_reactor() { return std::make_unique<select_t>(this); }

}  // namespace tqn
