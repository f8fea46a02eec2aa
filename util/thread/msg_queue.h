// Message queues: the fixed-size ring of message pointers, a thread's own queue (any number of
// writers, one reader) and the one-to-one channel queue (one writer thread, one reader thread).
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "util/lock.h"
#include "util/ring_queue.h"
#include "util/thread/msg.h"
#include "util/thread/ref_count.h"

namespace tqn {

class notifier_it;
class thread_wrapper_t;

class msg_queue_sink_it {
 public:
  virtual void on_message_push(int arg) = 0;
  virtual ~msg_queue_sink_it() = default;
};

class w_msg_queue_it : public ref_count_it {
 public:
  // 0 queued, 3 full (the caller keeps the message). A refusing one-to-one queue adds sink
  // (may be null) to its sinks, so the writer hears when there is room again.
  virtual int post(msg_it* msg, msg_queue_sink_it* sink) = 0;
  // 0 executed, 3 full (nothing queued), 13 released unexecuted because the reading thread
  // stopped, 16 time-out, 26 abandoned, 999 failure. kNoTimeout waits without limit. After a
  // time-out the message still runs later: never send a message that points at the sender's
  // stack with a time-out.
  virtual int send(msg_it* msg, uintptr_t word, uint32_t timeout_ms) = 0;
  virtual bool query_w() { return false; }
  virtual int add_sink(msg_queue_sink_it* sink) = 0;
  virtual int remove_sink(msg_queue_sink_it* sink) = 0;
  virtual bool is_full() = 0;
  virtual bool is_empty() = 0;
};

class r_msg_queue_it : public ref_count_it {
 public:
  // 0 with a message, 7 when empty. Only the reading thread calls it.
  virtual int pop(msg_it** out) = 0;
  virtual bool query_r() { return false; }
  virtual int add_sink(msg_queue_sink_it* sink) = 0;
  virtual int remove_sink(msg_queue_sink_it* sink) = 0;
};

class rw_msg_queue_it : public w_msg_queue_it, public r_msg_queue_it {};

// State, wake-up notifier and sinks shared by both queue kinds.
class msg_queue_base_t {
 public:
  static constexpr int kNormal = 1;
  static constexpr int kRefused = 2;  // a push was refused; back to normal at the next pop

  msg_queue_base_t(notifier_it* notifier, thread_wrapper_t* writer, bool wake_only_when_empty)
      : notifier_(notifier), writer_(writer), wake_only_when_empty_(wake_only_when_empty) {}
  virtual ~msg_queue_base_t() = default;

  int add_sink_impl(msg_queue_sink_it* sink);
  int remove_sink_impl(msg_queue_sink_it* sink);
  int state() const { return state_.load(std::memory_order_acquire); }
  void set_notifier(notifier_it* n) { notifier_.store(n, std::memory_order_release); }
  notifier_it* notifier() const { return notifier_.load(std::memory_order_acquire); }
  // Calls on_message_push(0) on a copy of the sinks, in list order.
  void on_sink_oper();

 protected:
  // The refused-push bookkeeping of the reader side: after a pop, tell the writer thread that
  // there is room again.
  void after_pop(ref_count_it* self);
  void after_push(bool pushed, bool was_empty);

  thread_mutex_recursive lock_;
  std::atomic<int> state_{kNormal};
  std::atomic<notifier_it*> notifier_;
  std::vector<msg_queue_sink_it*> sinks_;
  thread_wrapper_t* writer_;  // the writing thread (null for a thread's own queue)
  const bool wake_only_when_empty_;
};

// The queue over a ring: post, send and pop with the wake-up rule, and what is left in the ring
// released with the queue.
template <class Ring>
class basic_msg_queue_t : public rw_msg_queue_it, public ref_count_t<null_lock>, public msg_queue_base_t {
 public:
  TQN_REF_COUNT_IMPL(ref_count_t<null_lock>, rw_msg_queue_it)

  int post(msg_it* msg, msg_queue_sink_it* sink) override;
  int send(msg_it* msg, uintptr_t word, uint32_t timeout_ms) override;
  int pop(msg_it** out) override;
  int add_sink(msg_queue_sink_it* sink) override { return add_sink_impl(sink); }
  int remove_sink(msg_queue_sink_it* sink) override { return remove_sink_impl(sink); }
  bool is_full() override { return ring_.full(); }
  bool is_empty() override { return ring_.empty(); }

 protected:
  basic_msg_queue_t(size_t size, notifier_it* notifier, thread_wrapper_t* writer, bool wake_only_when_empty)
      : msg_queue_base_t(notifier, writer, wake_only_when_empty), ring_(size) {}
  ~basic_msg_queue_t() override;
  // After a refused push was marked: whether the reader has made room meanwhile.
  bool room_after_refusal();
  Ring ring_;
};

// A thread's own queue: any number of writers; it ignores the sink of a refused post.
class msg_queue_t final : public basic_msg_queue_t<ring_queue_or_mw_t<msg_it*>> {
 public:
  msg_queue_t(notifier_it* notifier, size_t size, bool wake_only_when_empty)
      : basic_msg_queue_t(size, notifier, nullptr, wake_only_when_empty) {}
};

// One-to-one channel queue: exactly one writing thread and one reading thread, no lock. A
// refused post registers its sink, and the writer thread hears when there is room again.
class o2o_msg_queue_t final : public basic_msg_queue_t<ring_queue_t<msg_it*>> {
 public:
  o2o_msg_queue_t(size_t size, notifier_it* reader_notifier, thread_wrapper_t* writer, bool wake_only_when_empty)
      : basic_msg_queue_t(size, reader_notifier, writer, wake_only_when_empty) {}
};

extern template class basic_msg_queue_t<ring_queue_or_mw_t<msg_it*>>;
extern template class basic_msg_queue_t<ring_queue_t<msg_it*>>;

}  // namespace tqn
