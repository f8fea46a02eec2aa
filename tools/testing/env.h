// Environment pins for one test: each sets (or, with nullptr, removes) a variable and restores
// the old state when it goes.
#pragma once

#include <string>

namespace tqn::test {

class env_pin {
 public:
  env_pin(const char* name, const char* value);
  ~env_pin();
  env_pin(const env_pin&) = delete;
  env_pin& operator=(const env_pin&) = delete;
  // Sets another value (nullptr removes the variable).
  void set(const char* value);
  // Puts the old state back now (once; the destructor then does nothing more).
  void restore();

 private:
  std::string name_, old_;
  bool had_ = false;
  bool restored_ = false;
};

// TZ, with tzset() after every change, so local time follows at once.
class tz_pin {
 public:
  explicit tz_pin(const char* tz);
  ~tz_pin();
  tz_pin(const tz_pin&) = delete;
  tz_pin& operator=(const tz_pin&) = delete;
  void set(const char* tz);

 private:
  env_pin pin_;
};

}  // namespace tqn::test
