// Runs the UI loop until a condition holds: how the messenger's suites wait for database answers
// and web-service completions, which arrive on the loop after their start returned. Bounded:
// false when the condition still fails after the bound. Header only.
#pragma once

#include <functional>

#include "outside/jvt/message_loop.h"
#include "tools/testing/wait.h"

namespace ns_orva_messager::testing {

inline bool PumpUntil(Jvt::MessageLoop& loop, const std::function<bool()>& cond) {
  return tqn::test::wait_until([&] {
    loop.RunOnce(5);
    return cond();
  });
}

// Runs what is on the loop now, a few turns: for answers that must not come.
inline void PumpIdle(Jvt::MessageLoop& loop, int turns = 5) {
  for (int i = 0; i < turns; ++i) loop.RunOnce(5);
}

}  // namespace ns_orva_messager::testing
