// The sink of the local IPC window and of the outside-client IPC helpers.
#pragma once

#include <cstdint>

class IQPPTAppIPCSink {
 public:
  virtual int IPCActionReceived() = 0;  // 0

 protected:
  ~IQPPTAppIPCSink() = default;
};

