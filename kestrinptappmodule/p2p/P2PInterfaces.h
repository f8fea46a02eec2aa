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
  // 0: one event of the P2P probing (type 1-4 with its two texts), handed over on the UI thread.
  virtual void LogP2PEvent(int32_t type, const Jvt::CStringW& first,
                           const Jvt::CStringW& second) = 0;

 protected:
  ~IQPP2PLogger() = default;
};

