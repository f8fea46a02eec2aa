// The ping-list manager's provider and the P2P helper thread's logger.
#pragma once

#include <cstdint>

#include "outside/jvt/jvt_string.h"

class IOrvaPingListSink {
 public:
  virtual int RequestPingList(Jvt::CStringW* requestId) = 0;  // 0

 protected:
  ~IOrvaPingListSink() = default;
};

class IQPP2PLogger {
 public:
  virtual void P2PLoggerPlace00() = 0;  // 0

 protected:
  ~IQPP2PLogger() = default;
};

