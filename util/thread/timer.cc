/*
 * Implements the timing wheel and the timers that sit on it. schedule() checks its arguments and
 * hands the timer to timer_queue_t::add(), which turns the interval into base-64 digits, aligns
 * them to the wheel's position and files a heap entry in a slot. advance() moves the wheel,
 * carries into higher levels, and fires the entries it reaches or refiles them lower. Timer and
 * entry point at each other; cancel() cuts that link but leaves the entry in its slot, where the
 * wheel later frees it. No lock guards any of this, so calls stay on the owner thread.
 */
#include "util/thread/timer.h"

#include <algorithm>

#include "util/result.h"
#include "util/thread/thread_wrapper.h"

namespace tqn {

// Splits ticks into base-64 digits, lowest first: 5000 = 8 + 14 * 64 + 1 * 4096 gives {8, 14, 1,
// 0}.
void timer_pos_t::set_total(uint32_t ticks) {
  total = ticks;
  d[0] = static_cast<uint8_t>(ticks % 64);
  d[1] = static_cast<uint8_t>((ticks / 64) % 64);
  d[2] = static_cast<uint8_t>((ticks / 4096) % 64);
  d[3] = static_cast<uint8_t>((ticks / 262144) % 64);
}

namespace {
uint32_t total_of(const uint8_t d[4]) {
  return d[0] + d[1] * 64u + d[2] * 4096u + d[3] * 262144u;
}
}  // namespace

// ---- timer_it ----

timer_it::timer_it(uint32_t tag, thread_wrapper_t* owner) : tag_(tag), owner_(owner) {}

timer_it::~timer_it() {
  if (link_) {
    // The entry stays in its slot, so it must neither point at the dead timer nor make drop()
    // delete it a second time.
    link_->wheel_owned = false;
    link_->cancelled = true;
    link_->timer = nullptr;
    link_ = nullptr;
  }
  queue_.reset();
}

void timer_it::forget_wheel() {
  if (link_) link_->wheel_owned = false;
}

int timer_it::schedule(timer_sink_it* sink, uint32_t interval_ms, uint32_t count, bool precise) {
  if (!precise && interval_ms >= 640) interval_ms = round_interval_640(interval_ms, true);
  if (!owner_) owner_ = thread_wrapper_t::current();
  if (!owner_) return rc::not_init;
  if (!owner_->has_timers()) return rc::wrong_state;
  timer_queue_t* q = owner_->timer_queue();
  if (!q) return rc::not_init;
  if (!sink) return rc::invalid;
  // The largest interval is 16515070 ticks; align() adds at most 262144, so the sum stays below
  // 64^4 = 16777216 and fits four digits.
  if (interval_ms > kMaxIntervalMs) return rc::no_room;
  if (link_) return rc::present;
  queue_ = q;
  count_ = count;
  // Whole ticks, rounded down but at least one: 0 ms gives 1 tick, 25 ms gives 2.
  interval_ticks_ = std::max<uint32_t>(interval_ms, 10) / 10;
  set_sink(sink);
  return q->add(this, precise);
}

int timer_it::cancel() {
  if (!link_) return rc::not_init;
  link_->cancelled = true;
  // A wheel-owned timer stays reachable from its entry so that drop() can delete it; another timer
  // may be gone before the slot comes round.
  link_->timer = link_->wheel_owned ? link_->timer : nullptr;
  link_ = nullptr;
  return rc::ok;
}

timer_elem_t::~timer_elem_t() { forget_wheel(); }

int timer_elem_t::cancel() {
  int r = timer_it::cancel();
  if (r == rc::ok) sink_ = nullptr;
  return r;
}

timer_elem_ref_sink_t::~timer_elem_ref_sink_t() { forget_wheel(); }

int timer_elem_ref_sink_t::cancel() {
  int r = timer_it::cancel();
  if (r == rc::ok) sink_.reset();
  return r;
}

timer_deposit_t* timer_deposit_t::new_instance(uint32_t tag, thread_wrapper_t* owner) {
  return new timer_deposit_t(tag, owner);
}

int timer_deposit_t::schedule(timer_sink_it* sink, uint32_t interval_ms, uint32_t count, bool precise) {
  // A count of 0 would repeat for ever, leaving no last firing after which the wheel deletes the
  // timer.
  if (count == 0) return rc::wrong_state;
  return timer_elem_t::schedule(sink, interval_ms, count, precise);
}

timer_deposit_ref_sink_t* timer_deposit_ref_sink_t::new_instance(uint32_t tag, thread_wrapper_t* owner) {
  return new timer_deposit_ref_sink_t(tag, owner);
}

int timer_deposit_ref_sink_t::schedule(timer_sink_it* sink, uint32_t interval_ms, uint32_t count,
                                       bool precise) {
  if (count == 0) return rc::wrong_state;
  return timer_elem_ref_sink_t::schedule(sink, interval_ms, count, precise);
}

// ---- timer_queue_t ----

timer_queue_t::timer_queue_t(timer_queue_sink_it* owner) : owner_(owner) {}

timer_queue_t::~timer_queue_t() { clear(); }

void timer_queue_t::start() {
  if (started_ || !owner_) return;
  started_ = true;
  owner_->on_timer_queue_start();
}

// A slot above level 0 comes round when the lower digits wrap to 0. Precise example: wheel digit
// 10, interval 100 ticks; 110 = {46, 1} waits 54 ticks in level 1, then 46 in level 0.
void timer_queue_t::align(timer_pos_t* p, bool precise) const {
  uint32_t add = 0;
  const uint8_t* idx = pos_.d;
  if (precise) {
    // Count from the wheel's current offset below the filing level, so the timer fires
    // exactly its interval from now.
    if (p->d[3]) {
      add = idx[2] * 4096u + idx[1] * 64u + idx[0];
    } else if (p->d[2]) {
      add = idx[1] * 64u + idx[0];
    } else if (p->d[1]) {
      add = idx[0];
    }
  } else {
    // Coarse: the higher slot comes round early when the level below is past its middle;
    // a full turn more keeps the timer from firing well before its interval.
    if (p->d[1]) {
      // 64 ticks filed at low digit 20 fire after 44; at 40 they would fire after 24, so the added
      // turn makes it 88.
      if (idx[0] >= 32) add = 64;
    } else if (p->d[2]) {
      if (idx[1] >= 32) add = 4096;
    } else if (p->d[3]) {
      if (idx[2] >= 32) add = 262144;
    }
  }
  if (add) p->set_total(total_of(p->d) + add);
}

int timer_queue_t::add(timer_it* timer, bool precise) {
  start();
  timer->pos_.set_total(timer->interval_ticks_);
  align(&timer->pos_, precise);
  auto* e = new timer_entry_t;
  e->wheel_owned = timer->owned_by_wheel();
  e->timer = timer;
  timer->link_ = e;
  file(e, false);
  return rc::ok;
}

void timer_queue_t::file(timer_entry_t* e, bool refile) {
  const timer_pos_t& p = e->timer->pos_;
  int level = p.d[3] ? 3 : p.d[2] ? 2 : p.d[1] ? 1 : p.d[0] ? 0 : -1;
  if (level < 0) {
    due_.push_back(e);
  } else if (refile && level == 0 && p.d[0] == 63) {
    // Stays in the slot being processed: it comes round again in 64 ticks.
    slots_[0][pos_.d[0]].push_back(e);
  } else {
    // The slot counts from the wheel's index and wraps: index 60 plus digit 10 is slot 6.
    slots_[level][(pos_.d[level] + p.d[level]) % kSlots].push_back(e);
  }
  if (!fine_) {
    fine_ = true;
    ticks_per_step_ = 1;
    ms_per_step_ = 10;
  }
}

void timer_queue_t::drop(timer_entry_t* e) {
  timer_it* t = e->timer;
  bool owned = e->wheel_owned;
  delete e;
  // A timer cancelled and scheduled again links to a newer entry and must survive this one.
  if (t && t->link_ == e) t->link_ = nullptr;
  if (t && owned && !t->link_) {
    t->on_drop();
    delete t;
  }
}

void timer_queue_t::fire(timer_entry_t* e) {
  timer_it* t = e->timer;
  // Copied before the callback, which may delete the timer or cancel it.
  const uint32_t count = t->count_;
  const bool owned = e->wheel_owned;
  if (count == 1) {
    // Idle while its last callback runs: it may schedule itself again from there.
    t->link_ = nullptr;
    e->timer = nullptr;
  }
  if (timer_sink_it* s = t->sink()) s->on_timer(t);
  if (e->cancelled || count == 1) {
    // t may be gone (a timer deleted in its callback cancels itself first); only a
    // wheel-owned timer, which nobody else deletes, is still ours to touch.
    delete e;
    if (owned && !t->link_) {
      t->on_drop();
      delete t;
    }
    return;
  }
  if (t->count_ != 0) --t->count_;
  t->pos_.set_total(t->interval_ticks_);
  // A repeat is aligned precisely even if the first filing was coarse.
  align(&t->pos_, true);
  file(e, true);
}

void timer_queue_t::process_level(int level) {
  std::vector<timer_entry_t*> slot;
  // Taken out first: callbacks may file timers into this same slot while the loop runs.
  slot.swap(slots_[level][pos_.d[level]]);
  for (timer_entry_t* e : slot) {
    if (e->cancelled || !e->timer) {
      drop(e);
      continue;
    }
    timer_pos_t& p = e->timer->pos_;
    bool lower = false;
    for (int l = 0; l < level; ++l) lower = lower || p.d[l] != 0;
    if (level > 0 && lower) {
      p.d[level] = 0;
      p.total = total_of(p.d);
      align(&p, true);
      file(e, false);
    } else {
      fire(e);
    }
  }
}

void timer_queue_t::advance(uint32_t n) {
  if (!due_.empty()) {
    std::vector<timer_entry_t*> due;
    due.swap(due_);
    for (timer_entry_t* e : due) {
      if (e->cancelled || !e->timer) {
        drop(e);
        continue;
      }
      timer_it* t = e->timer;
      t->link_ = nullptr;
      e->timer = nullptr;
      const bool owned = e->wheel_owned;
      if (timer_sink_it* s = t->sink()) s->on_timer(t);
      delete e;
      if (owned && !t->link_) {
        t->on_drop();
        delete t;
      }
    }
  }
  if (n == 0) return;
  pos_.total += n;
  uint32_t v = pos_.d[0] + n;
  // Addition with carry: digit 60 plus 10 ticks leaves 6 and moves level 1 on by one.
  pos_.d[0] = static_cast<uint8_t>(v % 64);
  uint32_t carry = v / 64;
  pos_.carry_flags = 1;
  int top = 0;
  for (int l = 1; l < kLevels && carry; ++l) {
    v = pos_.d[l] + carry;
    pos_.d[l] = static_cast<uint8_t>(v % 64);
    carry = v / 64;
    pos_.carry_flags |= 1u << l;
    top = l;
  }
  for (int l = 0; l <= top; ++l) process_level(l);
}

void timer_queue_t::clear() {
  auto drop_all = [this](std::vector<timer_entry_t*>& v) {
    std::vector<timer_entry_t*> list;
    list.swap(v);
    for (timer_entry_t* e : list) drop(e);
  };
  for (auto& level : slots_) {
    for (auto& slot : level) drop_all(slot);
  }
  drop_all(due_);
}

}  // namespace tqn
