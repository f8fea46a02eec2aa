/*
 * Decides when a failed chat connection may be tried again, with a longer wait each time up to a
 * limit. OnFailToConnect notes the time, CanDoAutoReconnect is polled until the wait is over and
 * then calls OnConnectStart itself, which clears the failure.
 */
#include "kestrinptappmodule/xmpp/IMReconnectPolicy.h"

#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"

void COrvaIMReconnectPolicy::OnFailToConnect() {
  m_isConnectFailed = 1;
  m_disconnectTime = Jvt::CTime::GetTickCount();
  m_needCleanup = 1;
  JVT_LOG(1) << "[COrvaIMReconnectPolicy::OnFailToConnect()] m_isConnectFailed" << m_isConnectFailed
             << "m_disconnectTime is null " << (m_disconnectTime == 0 ? 1 : 0);
}

void COrvaIMReconnectPolicy::OnConnectStart() {
  m_isConnectFailed = 0;
  m_disconnectTime = 0;
  m_needCleanup = 0;
  JVT_LOG(1) << "[COrvaIMReconnectPolicy::OnConnectStart()] m_isConnectFailed" << m_isConnectFailed
             << "m_disconnectTime is null" << (m_disconnectTime == 0 ? 1 : 0);
}

int32_t COrvaIMReconnectPolicy::CanDoAutoReconnect() {
  if (m_isConnectFailed == 0) return 0;
  const int64_t now = Jvt::CTime::GetTickCount();
  // A failure without a time: the wait starts at this call.
  if (m_disconnectTime == 0) {
    m_disconnectTime = now;
    return 0;
  }
  // A last wait of 6 gives 9; 198 gives 201, which is cut to 200.
  int32_t next = m_interval != 0 ? m_interval + 3 : 3;
  if (next > 200) next = 200;
  const int64_t elapsed = now - m_disconnectTime;
  if (elapsed >= 0 && elapsed < next) return 0;
  // Raised when an attempt is allowed, so polling too early does not lengthen the wait.
  m_interval = next;
  JVT_LOG(1) << "[COrvaIMReconnectPolicy::CanDoAutoReconnect()] " << next;
  OnConnectStart();
  return 1;
}
