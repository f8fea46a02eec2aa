#include "tools/testing/env.h"

#include <cstdlib>
#include <ctime>

namespace tqn::test {

env_pin::env_pin(const char* name, const char* value) : name_(name) {
  const char* old = std::getenv(name);
  had_ = old != nullptr;
  if (had_) old_ = old;
  set(value);
}

env_pin::~env_pin() { restore(); }

void env_pin::restore() {
  if (restored_) return;
  restored_ = true;
  if (had_) ::setenv(name_.c_str(), old_.c_str(), 1); else ::unsetenv(name_.c_str());
}

void env_pin::set(const char* value) {
  if (value) ::setenv(name_.c_str(), value, 1); else ::unsetenv(name_.c_str());
}

tz_pin::tz_pin(const char* tz) : pin_("TZ", tz) { ::tzset(); }

tz_pin::~tz_pin() {
  pin_.restore();
  ::tzset();
}

void tz_pin::set(const char* tz) {
  pin_.set(tz);
  ::tzset();
}

}  // namespace tqn::test
