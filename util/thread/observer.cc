/*
 * Delivers one-shot notifications to observers on the threads they were registered for.
 * register_observer() stores an observer with its delivery thread; notify() wraps a registration
 * in an observer_msg_t, hands it to that thread and erases the entry, and the message calls
 * on_notify() there. unregister_observer() also cancels the observer, which silences messages
 * already queued. The holder's lock guards the list, and the thread pointers are counted by hand
 * through assign().
 */
#include "util/thread/observer.h"

#include <algorithm>
#include <mutex>

#include "util/result.h"
#include "util/thread/thread_wrapper.h"

namespace tqn {

namespace {
using guard = std::lock_guard<thread_mutex_recursive>;

// Takes the new count before giving up the old one, so storing the thread already in the slot
// cannot drop its last reference. A null t just empties the slot.
void assign(thread_wrapper_t** slot, thread_wrapper_t* t) {
  if (t) t->add_ref();
  thread_wrapper_t* old = *slot;
  *slot = t;
  if (old) old->release();
}
}  // namespace

observer_it::observer_it(uint32_t type) : type_(type) { assign(&creator_, thread_wrapper_t::current()); }

observer_it::~observer_it() {
  assign(&creator_, nullptr);
  assign(&subscriber_, nullptr);
}

int observer_it::set_thread(int which, thread_wrapper_t* thread) {
  if (!thread || (which != kSetSubscriber && which != kSetCreator)) return rc::invalid;
  guard g(lock_);
  assign(which == kSetSubscriber ? &subscriber_ : &creator_, thread);
  return rc::ok;
}

int observer_it::get_thread(int which, thread_wrapper_t** out) {
  if (!out || (which != kGetSubscriber && which != kGetCreator)) return rc::invalid;
  guard g(lock_);
  thread_wrapper_t* t = which == kGetSubscriber ? subscriber_ : creator_;
  if (!t) return rc::not_found;
  *out = t;
  return rc::ok;
}

void* observer_t::query_it(uint32_t iid, int version) {
  if (iid == kIidMain && version == kIidMainVersion) return static_cast<observer_it*>(this);
  if (iid == kIidRefCount && version == kIidRefCountVersion) return static_cast<ref_count_it*>(this);
  return nullptr;
}

int observer_t::add_ref() {
  refs_.fetch_add(1, std::memory_order_relaxed);
  return refs_.load(std::memory_order_relaxed);
}

int observer_t::release() {
  // Deciding by the value fetch_sub returned lets just one caller see 0 and delete; a separate
  // load could show 0 to two threads.
  int now = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (now == 0) delete_this();
  return now;
}

class observer_holder_t::observer_msg_t final : public msg_it {
 public:
  observer_msg_t(observer_it* observer, uintptr_t value, const char* name)
      : msg_it(msg_type::generic), observer_(observer), value_(value), name_(name) {}
  void execute() override {
    if (observer_ && !observer_->cancelled()) observer_->on_notify(name_, value_);
  }

 private:
  ref_auto_ptr<observer_it> observer_;
  uintptr_t value_;
  const char* name_;
};

observer_holder_t::~observer_holder_t() {
  guard g(lock_);
  for (auto& r : list_) assign(&r.delivery, nullptr);
  list_.clear();
}

size_t observer_holder_t::size() {
  guard g(lock_);
  return list_.size();
}

int observer_holder_t::register_observer(observer_it* observer, const char* event_name, thread_wrapper_t* delivery) {
  if (!observer) return rc::invalid;
  if (thread_wrapper_t* me = thread_wrapper_t::current()) observer->set_thread(observer_it::kSetSubscriber, me);
  guard g(lock_);
  for (auto& r : list_) {
    if (r.observer.get() == observer) return rc::present;
  }
  if (!delivery) return rc::wrong_state;
  registration reg;
  reg.observer = observer;
  // Just the pointer is kept, and the message copies it, so the string must outlive the
  // registration and any delivery still queued.
  reg.name = event_name;
  assign(&reg.delivery, delivery);
  list_.push_back(std::move(reg));
  return rc::ok;
}

int observer_holder_t::unregister_observer(observer_it* observer) {
  thread_wrapper_t* delivery = nullptr;
  ref_auto_ptr<observer_it> keep;
  {
    guard g(lock_);
    auto it = std::find_if(list_.begin(), list_.end(),
                           [observer](const registration& r) { return r.observer.get() == observer; });
    if (it == list_.end()) return rc::not_found;
    // Nothing clears the flag that observer_it::cancel() sets, so an observer silenced this way
    // stays silent even when it is registered again.
    observer->cancel();
    keep = std::move(it->observer);
    delivery = it->delivery;
    list_.erase(it);
  }
  // Released once the lock is gone, as keep is: a last release may run a destructor, which should
  // not happen while this holder is locked.
  assign(&delivery, nullptr);
  return rc::ok;
}

int observer_holder_t::notify(bool own_queue, bool wait) {
  // Held through the waiting sends as well, so calls on this holder from other threads block until
  // notify() returns.
  guard g(lock_);
  thread_wrapper_t* me = thread_wrapper_t::current();
  int gone = rc::ok;
  while (!list_.empty()) {
    registration& r = list_.front();
    bool use_own = own_queue;
    if (r.delivery == me) {
      if (wait) {
        // It would wait for itself: dropped undelivered.
        assign(&r.delivery, nullptr);
        list_.erase(list_.begin());
        continue;
      }
      use_own = true;
    }
    auto* m = new observer_msg_t(r.observer.get(), r.value, r.name);
    int res;
    if (use_own) {
      res = wait ? r.delivery->own_queue()->send(m, 0, kNoTimeout) : r.delivery->enqueue_msg(m);
    } else {
      res = wait ? r.delivery->send_msg(m) : r.delivery->post_msg(m);
    }
    if (res != rc::ok) {
      // A message that reached a queue belongs to it (a send released unrun answers 13).
      const bool queued = wait && (res == rc::stopped || res == rc::timeout || res == rc::abandoned ||
                                   res == rc::failed);
      if (!queued) m->release();
      // A full queue (3) returns here with the registration still at the front, so a later
      // notify() starts with it. If the second of three registrations answers 13, that one is
      // dropped, the third still goes, and 13 is returned at the end.
      if (res != rc::invalid && res != rc::stopped) return res;
      // The delivery thread no longer runs, so nothing can ever deliver this one: kept, it would
      // hold its observer and the thread for good (an observer that owns this holder, as a
      // connector owns its worker, would never be freed).
      if (gone == rc::ok) gone = res;
      assign(&r.delivery, nullptr);
      list_.erase(list_.begin());
      continue;
    }
    assign(&r.delivery, nullptr);
    list_.erase(list_.begin());
  }
  return gone;
}

}  // namespace tqn
