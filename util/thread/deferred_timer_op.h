// Drops a counted object's reference from a timer callback instead of during the current call:
// the object survives the callback it is in (a socket is never freed inside its own callback).
#pragma once

#include <utility>

#include "util/thread/ref_count.h"
#include "util/thread/thread_wrapper.h"
#include "util/thread/timer.h"

namespace tqn {

class deferred_timer_op_t final : public timer_sink_it, public ref_count_t<null_lock> {
 public:
  // Takes a reference on target and releases it at the next timer tick of the calling thread.
  // Without a timer queue on this thread the reference is dropped at once (there is no later).
  // The timer holds the operation: a timer dropped unfired (its thread stopped first) still
  // releases the reference, so nothing stays alive for ever.
  static void schedule(ref_count_it* target) {
    if (!target) return;
    auto* op = new deferred_timer_op_t(target);
    op->add_ref();  // ours until the timer holds it (or failed to)
    timer_deposit_ref_sink_t* t = timer_deposit_ref_sink_t::new_instance(0, thread_wrapper_t::current());
    if (!t || t->schedule(op, 0, 1, true) != 0) delete t;
    op->release();
  }

  void* query_it(uint32_t iid, int version) override { return ref_count_t<null_lock>::query_it(iid, version); }
  void on_timer(timer_it*) override { drop(); }

 private:
  explicit deferred_timer_op_t(ref_count_it* target) : target_(target) { target_->add_ref(); }
  ~deferred_timer_op_t() override { drop(); }
  void drop() {
    if (ref_count_it* t = std::exchange(target_, nullptr)) t->release();
  }
  ref_count_it* target_;
};

}  // namespace tqn
