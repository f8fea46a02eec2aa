// Bases that forbid copying. no_copy is the plain form; no_copy_T<T> names the deriving class
// so that two no_copy bases of one object stay distinct.
#pragma once

namespace tqn {

class no_copy {
 protected:
  no_copy() = default;
  ~no_copy() = default;

 public:
  no_copy(const no_copy&) = delete;
  no_copy& operator=(const no_copy&) = delete;
};

template <typename T>
class no_copy_T {
 protected:
  no_copy_T() = default;
  ~no_copy_T() = default;

 public:
  no_copy_T(const no_copy_T&) = delete;
  no_copy_T& operator=(const no_copy_T&) = delete;
};

}  // namespace tqn
