// Drops a counted object's reference from a timer callback instead of during the current call:
// the object survives the callback it is in (a socket is never freed inside its own callback).
#pragma once

#include "util/thread/ref_count.h"
#include "util/thread/thread_wrapper.h"
#include "util/thread/timer.h"

namespace tqn {

class deferred_timer_op_t final : public timer_sink_it {
 public:
  // Takes a reference on target and releases it at the next timer tick of the calling thread.
  // Without a timer queue on this thread the reference is dropped at once (there is no later).
  static void schedule(ref_count_it* target) {
    if (!target) return;
    auto* op = new deferred_timer_op_t(target);
    timer_deposit_t* t = timer_deposit_t::new_instance(0, thread_wrapper_t::current());
    if (!t || t->schedule(op, 0, 1, true) != 0) {
      delete t;
      delete op;
    }
  }

  void on_timer(timer_it*) override { delete this; }

 private:
  explicit deferred_timer_op_t(ref_count_it* target) : target_(target) { target_->add_ref(); }
  ~deferred_timer_op_t() override { target_->release(); }
  ref_count_it* target_;
};

}  // namespace tqn
