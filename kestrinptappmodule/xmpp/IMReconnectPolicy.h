// When the social chat client may reconnect by itself after its connection failed: the waits
// after a failure grow by 3 seconds per attempt (3, 6, 9, ...) up to 200 seconds; a successful
// sign-on starts over. Times are the host library's wall-clock seconds.
#pragma once

#include <cstdint>

class COrvaIMReconnectPolicy {
 public:
  COrvaIMReconnectPolicy() = default;
  virtual ~COrvaIMReconnectPolicy() = default;

  // A connection failed: wait from now.
  virtual void OnFailToConnect();
  // A connection attempt starts: no failure pending (the interval is kept).
  virtual void OnConnectStart();
  // True once the wait after the pending failure has passed (or the clock went back); the
  // answer then starts the attempt. Asked on every idle tick and by the user interface.
  virtual int32_t CanDoAutoReconnect();

  int64_t m_disconnectTime = 0;
  int32_t m_isConnectFailed = 0;
  int32_t m_interval = 0;      // seconds of the last allowed wait; 0: none yet
  int32_t m_needCleanup = 0;   // set on a failure; the manager's idle step consumes it
};
