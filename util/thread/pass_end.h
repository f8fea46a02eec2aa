// Work that waits for the end of its thread's current pass (the messages and the ready handles
// the thread is dealing with), so that what one pass produced goes out together: run once,
// before the thread next waits (thread_wrapper_t::at_pass_end).
#pragma once

namespace tqn {

class pass_end_it {
 public:
  virtual void on_pass_end() = 0;

 protected:
  ~pass_end_it() = default;
};

}  // namespace tqn
