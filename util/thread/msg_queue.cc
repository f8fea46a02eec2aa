#include "util/thread/msg_queue.h"

#include <algorithm>
#include <mutex>

#include "util/result.h"
#include "util/thread/reactor.h"
#include "util/thread/thread_wrapper.h"

namespace tqn {

namespace {

using guard = std::lock_guard<thread_mutex_recursive>;

// Tells a queue's sinks, on the writer thread, that the queue has room again. Holds the queue:
// its channel may be released before the writer thread runs this.
struct on_sink_oper {
  void operator()(ref_count_it* q) const {
    if (auto* base = dynamic_cast<msg_queue_base_t*>(q)) base->on_sink_oper();
  }
};
using sink_msg_t = deferred_msg_op_t<ref_count_it, ref_auto_ptr<ref_count_it>, on_sink_oper>;

// Post and send over any ring, with the wake-up rule of the queue.
template <class Ring>
int post_into(Ring& ring, msg_it* msg, notifier_it* notifier, bool wake_only_when_empty, bool* refused) {
  bool was_empty = true;
  bool pushed = ring.push(msg, &was_empty);
  // Without the wake-only-when-empty flag every push wakes the reader; with it, only a push
  // that found the reader caught up (judged after the push, so no wake-up is lost).
  if (notifier && (!pushed || !wake_only_when_empty || was_empty)) notifier->wake();
  *refused = !pushed;
  return pushed ? rc::ok : rc::full;
}

template <class Ring>
int send_into(Ring& ring, msg_it* msg, notifier_it* notifier, bool wake_only_when_empty, uint32_t timeout_ms,
              bool* refused) {
  *refused = false;
  if (ring.full()) return rc::full;
  auto* wrapper = new sync_msg_t(msg);
  wrapper->add_ref();
  if (post_into(ring, wrapper, notifier, wake_only_when_empty, refused) != rc::ok) {
    wrapper->forget();  // the caller keeps its message
    wrapper->drop_ref();
    wrapper->drop_ref();
    return rc::full;
  }
  int r = wrapper->wait(timeout_ms);
  wrapper->drop_ref();
  return r;
}

}  // namespace

// ---- msg_queue_base_t ----

int msg_queue_base_t::add_sink_impl(msg_queue_sink_it* sink) {
  if (!sink) return rc::invalid;
  guard g(lock_);
  if (std::find(sinks_.begin(), sinks_.end(), sink) != sinks_.end()) return rc::present;
  sinks_.push_back(sink);
  return rc::ok;
}

int msg_queue_base_t::remove_sink_impl(msg_queue_sink_it* sink) {
  if (!sink) return rc::invalid;
  guard g(lock_);
  auto it = std::find(sinks_.begin(), sinks_.end(), sink);
  if (it == sinks_.end()) return rc::not_found;
  sinks_.erase(it);
  return rc::ok;
}

void msg_queue_base_t::on_sink_oper() {
  std::vector<msg_queue_sink_it*> copy;
  {
    guard g(lock_);
    copy = sinks_;
  }
  for (auto* s : copy) s->on_message_push(0);
}

void msg_queue_base_t::after_pop(ref_count_it* self) {
  // Sequentially consistent, as the writer's mark and its second look at the ring: either this
  // load sees the mark or the writer sees the room this pop made (never neither).
  if (state_.load(std::memory_order_seq_cst) != kRefused) return;
  int expected = kRefused;
  if (!state_.compare_exchange_strong(expected, kNormal, std::memory_order_acq_rel)) return;
  bool has_sinks;
  {
    guard g(lock_);
    has_sinks = !sinks_.empty();
  }
  if (!has_sinks || !writer_) return;
  if (!writer_->is_running()) return;  // nobody to tell
  auto* m = new sink_msg_t(self);
  if (writer_->enqueue_msg(m) != rc::ok) m->release();
}

void msg_queue_base_t::after_push(bool pushed, bool) {
  if (!pushed) state_.store(kRefused, std::memory_order_seq_cst);
}

// ---- the queues ----

template <class Ring>
basic_msg_queue_t<Ring>::~basic_msg_queue_t() {
  msg_it* m = nullptr;
  while (ring_.pop(&m)) m->release();
}

template <class Ring>
bool basic_msg_queue_t<Ring>::room_after_refusal() {
  // The refusal mark (a seq_cst store) is ordered before these seq_cst loads, and a reader's pop
  // stores its index seq_cst before it loads the mark seq_cst: at least one of the two sees the
  // other. With weaker orders the mark could wait in the store buffer while this load still
  // finds the ring full, and the reader would miss the mark too: the room-again notice lost.
  return !ring_.full();
}

template <class Ring>
int basic_msg_queue_t<Ring>::post(msg_it* msg, msg_queue_sink_it* sink) {
  bool refused = false;
  int r = post_into(ring_, msg, notifier(), wake_only_when_empty_, &refused);
  // Only a channel (it has a writer thread to tell) keeps the sink of a refused post.
  if (refused && sink && writer_) add_sink_impl(sink);
  after_push(!refused, false);
  // The reader may have emptied the ring between the refused push and the state change: then
  // no later pop would tell the sinks, so tell them now.
  if (refused && room_after_refusal()) after_pop(static_cast<ref_count_t<null_lock>*>(this));
  return r;
}

template <class Ring>
int basic_msg_queue_t<Ring>::send(msg_it* msg, uintptr_t, uint32_t timeout_ms) {
  bool refused = false;
  int r = send_into(ring_, msg, notifier(), wake_only_when_empty_, timeout_ms, &refused);
  if (refused) {
    after_push(false, false);
    if (room_after_refusal()) after_pop(static_cast<ref_count_t<null_lock>*>(this));
  }
  return r;
}

template <class Ring>
int basic_msg_queue_t<Ring>::pop(msg_it** out) {
  if (!ring_.pop(out)) return rc::empty;
  after_pop(static_cast<ref_count_t<null_lock>*>(this));
  return rc::ok;
}

template class basic_msg_queue_t<ring_queue_or_mw_t<msg_it*>>;
template class basic_msg_queue_t<ring_queue_t<msg_it*>>;

}  // namespace tqn
