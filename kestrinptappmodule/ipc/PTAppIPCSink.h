// The sink of the local IPC window and of the outside-client IPC helpers.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

class IQPPTAppIPCSink {
 public:
  // A local program's request: its action code and its parameter text (a command line).
  virtual void IPCActionReceived(int32_t action, const Jvt::CStringW& params) = 0;  // 0

 protected:
  ~IQPPTAppIPCSink() = default;
};

