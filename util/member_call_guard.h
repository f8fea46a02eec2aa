// tqn::member_call_guard - a scoped pair of member calls on one object: the first when the
// guard is made, the second when it goes out of scope. Holds a lock for the length of a
// callback (member_call_guard<thread_mutex_recursive> g(mu, &thread_mutex_recursive::lock,
// &thread_mutex_recursive::unlock)) without the object having to be a lock type.
#pragma once

namespace tqn {

template <typename T>
class member_call_guard {
 public:
  using call_t = void (T::*)();
  member_call_guard(T& obj, call_t acquire, call_t release) : obj_(obj), release_(release) {
    (obj_.*acquire)();
  }
  ~member_call_guard() { (obj_.*release_)(); }
  member_call_guard(const member_call_guard&) = delete;
  member_call_guard& operator=(const member_call_guard&) = delete;

 private:
  T& obj_;
  call_t release_;
};

}  // namespace tqn
