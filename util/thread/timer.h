// Per-thread timers. Each tqn thread that has timers owns a timer_queue_t, a hierarchical
// timing wheel of 10-ms ticks (four levels of 64 slots: 10 ms, 640 ms, 40.96 s, 2621.44 s),
// advanced at the start of every message-loop pass of that thread. A timer is scheduled,
// fires and is cancelled on its owner thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "util/thread/ref_count.h"

namespace tqn {

// ms rounded to a multiple of 640 (the timing wheel's second level): down, or up.
constexpr uint32_t round_interval_640(uint32_t ms, bool down) {
  return down ? ms - ms % 640 : (ms % 640 ? ms + (640 - ms % 640) : ms);
}

class thread_wrapper_t;
class timer_it;
class timer_queue_t;

class timer_sink_it : public queriable_it {
 public:
  void* query_it(uint32_t, int) override { return nullptr; }
  virtual void on_timer(timer_it* timer) = 0;
  ~timer_sink_it() override = default;
};

// The owner of a timer queue: told when the queue is first used, so it restarts its clock.
class timer_queue_sink_it {
 public:
  virtual void on_timer_queue_start() = 0;
  virtual ~timer_queue_sink_it() = default;
};

// A position on the wheel: total ticks and the four base-64 digits.
struct timer_pos_t {
  uint32_t total = 0;
  uint8_t d[4] = {0, 0, 0, 0};
  uint32_t carry_flags = 0;
  void set_total(uint32_t ticks);
};

struct timer_entry_t {
  bool cancelled = false;
  bool wheel_owned = false;
  timer_it* timer = nullptr;
};

class timer_it {
 public:
  static constexpr uint32_t kMaxIntervalMs = 165150709u;

  explicit timer_it(uint32_t tag = 0, thread_wrapper_t* owner = nullptr);
  timer_it(const timer_it&) = delete;
  timer_it& operator=(const timer_it&) = delete;
  // Cancels, then releases the queue.
  virtual ~timer_it();

  // 0 scheduled; 2 null sink; 8 interval above kMaxIntervalMs; 9 no owner thread or no timer
  // queue; 10 already scheduled; 12 the owner thread has no timers. count 0 repeats until
  // cancelled. Not precise: intervals of 640 ms or more are cut to a multiple of 640 ms.
  virtual int schedule(timer_sink_it* sink, uint32_t interval_ms, uint32_t count, bool precise);
  // 0, or 9 when not scheduled.
  virtual int cancel();
  virtual const timer_pos_t& position() const { return pos_; }
  virtual bool owned_by_wheel() const { return false; }
  virtual timer_sink_it* sink() const = 0;
  virtual void on_drop() {}

  bool is_scheduled() const { return link_ != nullptr; }
  uint32_t tag() const { return tag_; }
  uint32_t remaining_count() const { return count_; }
  uint32_t interval_ticks() const { return interval_ticks_; }
  thread_wrapper_t* owner() const { return owner_; }

 protected:
  virtual void set_sink(timer_sink_it* sink) = 0;
  // The destructor of a wheel-owned timer: the wheel must not delete it again.
  void forget_wheel();

 private:
  friend class timer_queue_t;
  uint32_t tag_;
  uint32_t count_ = 0;
  uint32_t interval_ticks_ = 0;
  timer_entry_t* link_ = nullptr;
  thread_wrapper_t* owner_;
  uintptr_t reserved_ = 0;
  ref_auto_ptr<timer_queue_t> queue_;
  timer_pos_t pos_;
};

// Holds its sink as a plain pointer, set by a successful schedule, cleared by a successful cancel.
class timer_elem_t : public timer_it {
 public:
  using timer_it::timer_it;
  ~timer_elem_t() override;
  int cancel() override;
  timer_sink_it* sink() const override { return sink_; }

 protected:
  void set_sink(timer_sink_it* sink) override { sink_ = sink; }

 private:
  timer_sink_it* sink_ = nullptr;
};

// Holds a reference on its sink's counter.
class timer_elem_ref_sink_t : public timer_it {
 public:
  using timer_it::timer_it;
  ~timer_elem_ref_sink_t() override;
  int cancel() override;
  timer_sink_it* sink() const override { return sink_.get(); }

 protected:
  void set_sink(timer_sink_it* sink) override { sink_ = sink; }

 private:
  interface_ref_ptr<timer_sink_it> sink_;
};

// Deposit timers live on the heap from new_instance until the wheel deletes them, after their
// last firing or when their cancelled entry is dropped; their creator never deletes them.
class timer_deposit_t final : public timer_elem_t {
 public:
  static timer_deposit_t* new_instance(uint32_t tag, thread_wrapper_t* owner);
  int schedule(timer_sink_it* sink, uint32_t interval_ms, uint32_t count, bool precise) override;
  bool owned_by_wheel() const override { return true; }

 private:
  using timer_elem_t::timer_elem_t;
};

class timer_deposit_ref_sink_t final : public timer_elem_ref_sink_t {
 public:
  static timer_deposit_ref_sink_t* new_instance(uint32_t tag, thread_wrapper_t* owner);
  int schedule(timer_sink_it* sink, uint32_t interval_ms, uint32_t count, bool precise) override;
  bool owned_by_wheel() const override { return true; }

 private:
  using timer_elem_ref_sink_t::timer_elem_ref_sink_t;
};

class timer_queue_t final : public ref_count_t<null_lock_checker> {
 public:
  static constexpr int kLevels = 4;
  static constexpr int kSlots = 64;

  explicit timer_queue_t(timer_queue_sink_it* owner);

  // Files a timer (schedule's steps 3 to 6): 0.
  int add(timer_it* timer, bool precise);
  // Advances the wheel by n ticks, firing what is due.
  void advance(uint32_t n);
  // Drops every entry without firing (the thread ends); wheel-owned timers are deleted.
  void clear();

  uint32_t ms_per_step() const { return ms_per_step_; }
  uint32_t ticks_per_step() const { return ticks_per_step_; }
  bool fine_steps() const { return fine_; }
  bool started() const { return started_; }
  uint8_t index(int level) const { return pos_.d[level]; }
  const timer_pos_t& wheel_position() const { return pos_; }

 private:
  ~timer_queue_t() override;
  void start();
  void align(timer_pos_t* p, bool precise) const;
  void file(timer_entry_t* e, bool refile);
  void fire(timer_entry_t* e);
  void drop(timer_entry_t* e);
  void process_level(int level);

  timer_queue_sink_it* owner_;
  timer_pos_t pos_;
  std::vector<timer_entry_t*> slots_[kLevels][kSlots];
  std::vector<timer_entry_t*> due_;
  uint32_t ms_per_64_ = 40960;
  uint32_t ticks_per_step_ = 64;
  uint32_t ms_per_step_ = 640;
  bool started_ = false;
  bool fine_ = false;
};

}  // namespace tqn
