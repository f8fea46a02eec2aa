/*
 * Keeps an ordered list of clean-up functions, with every access under the object's own lock;
 * run_all calls them in the order they were added.
 */
#include "util/singleton.h"

#include <algorithm>

namespace tqn {

singleton_life_t& singleton_life_t::instance() {
  static singleton_life_t* const list = new singleton_life_t();
  return *list;
}

void singleton_life_t::add(cleanup_fn fn) {
  // run_all calls each entry without a test, so a null is dropped here.
  if (!fn) return;
  auto_lock<const singleton_life_t> hold(*this);
  if (std::find(fns_.begin(), fns_.end(), fn) == fns_.end()) fns_.push_back(fn);
}

void singleton_life_t::remove(cleanup_fn fn) {
  auto_lock<const singleton_life_t> hold(*this);
  auto it = std::find(fns_.begin(), fns_.end(), fn);
  if (it != fns_.end()) fns_.erase(it);
}

void singleton_life_t::run_all() {
  for (;;) {
    cleanup_fn fn = nullptr;
    {
      auto_lock<const singleton_life_t> hold(*this);
      // Checked anew each round, so functions added by a running clean-up are called too.
      if (fns_.empty()) return;
      fn = fns_.front();
      fns_.erase(fns_.begin());
    }
    fn();
  }
}

size_t singleton_life_t::size() const {
  auto_lock<const singleton_life_t> hold(*this);
  return fns_.size();
}

}  // namespace tqn
