// The clean-up list of process-wide singletons. A singleton registers its release function
// after it was created; library stop (the last util_uninit) runs the list.
#pragma once

#include <vector>

#include "util/lock.h"

namespace tqn {

class singleton_life_t : public safe_obj<singleton_life_t, thread_mutex_recursive> {
 public:
  using cleanup_fn = void (*)();

  // The process-wide list. Made on first use and never destroyed, so that registrations from
  // static constructors and destructors of any order find it.
  static singleton_life_t& instance();

  // Appends fn unless it is listed already.
  void add(cleanup_fn fn);
  // Removes fn (nothing when it is not listed).
  void remove(cleanup_fn fn);
  // Calls the function at the front until the list is empty. Each entry is taken off the list
  // before it is called, so a function that does not remove itself still runs once. The
  // functions run outside the list's lock: singletons register themselves while holding their
  // own locks, which their clean-up takes again, so holding the list's lock around the call
  // would order the two locks both ways. A function may call add and remove.
  void run_all();
  size_t size() const;

 private:
  std::vector<cleanup_fn> fns_;
};

}  // namespace tqn
