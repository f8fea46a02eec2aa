// A recording opener for plat::process::open_with_default_handler: a small script, pinned as
// PLAT_URL_OPENER for one test, that writes each argument it gets on a line of its own and
// exits with the code the test chose. Hold it to keep the opener running until released.
#pragma once

#include <string>
#include <vector>

#include "tools/testing/env.h"

namespace tqn::test {

class recording_opener {
 public:
  recording_opener();
  ~recording_opener();
  recording_opener(const recording_opener&) = delete;
  recording_opener& operator=(const recording_opener&) = delete;

  // The exit code of the next openers (0 by default).
  void exit_with(int code);
  // While held, a started opener keeps running.
  void hold();
  void release();
  // The arguments the openers got so far, in order.
  std::vector<std::string> arguments() const;

 private:
  std::string dir_, script_, record_, hold_;
  env_pin opener_, record_pin_, hold_pin_, exit_pin_;
};

}  // namespace tqn::test
