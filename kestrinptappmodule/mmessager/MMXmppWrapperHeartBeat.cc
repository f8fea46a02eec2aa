// The wrapper's upkeep from the messenger's 100 ms tick: token refresh, the randomised
// reconnect, the two watchdogs, and the loss handlers (disconnects, shutdowns, conflicts,
// forced sign-outs, cluster switches, failed token refreshes).
#include <string>

#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "outside/jvt/jvt_log.h"
#include "util/start.h"

namespace ns_orva_messager {

namespace {

constexpr int64_t kTokenRefreshGapMinutes = 60;
constexpr int64_t kConnectAttemptLimitSeconds = 15;
constexpr int64_t kConnectingWatchdogSeconds = 12;
constexpr int64_t kGoodNotificationLimitSeconds = 20;
constexpr int64_t kTokenFailureLimit = 100;
constexpr int32_t kFallbackIntervalSeconds = 3;
constexpr int32_t kLongestIntervalSeconds = 120;

// Result codes the wrapper itself reports through OnConnectReturn.
constexpr int32_t kConnectReturnDomainSwitched = 1;
constexpr int32_t kConnectReturnTooLong = 18;
constexpr int32_t kConnectReturnNoGoodNotification = 19;

// q_rand() mod n + k, the division unsigned.
int32_t HeartBeatDraw(unsigned n, int32_t k) {
  return static_cast<int32_t>(static_cast<unsigned>(tqn::q_rand()) % n) + k;
}

// Whole seconds from `since` to `now`; negative after a clock set back.
int64_t HeartBeatSecondsSince(Jvt::Time since, Jvt::Time now) { return (now - since).InSeconds(); }

}  // namespace

int32_t COrvaMMXmppWrapper::CanReconnect() {
  if (m_sink != nullptr && m_sink->IsMeetingOn(1) != 0) return 1;
  return m_appActive ? 1 : 0;
}

void COrvaMMXmppWrapper::HeartBeat() {
  if (m_client != nullptr) m_client->Tick();
  const int32_t allowed = CanReconnect();
  Jvt::Time now = Jvt::Time::Now();

  // Token refresh: at once when the token is expired and none was asked for yet, then at most
  // once per hour. The gap counts signed whole minutes, so a clock set back delays it.
  bool refreshDue = m_lastTokenRefresh.is_null();
  if (!refreshDue) refreshDue = (now - m_lastTokenRefresh).InMinutes() >= kTokenRefreshGapMinutes;
  if (refreshDue && m_sink != nullptr && m_sink->IsXmppTokenExpired()) {
    JVT_LOG(1) << "[COrvaMMXmppWrapper::HeartBeat] refresh xmpp token now.";
    m_sink->RefreshXmppToken();
    m_lastTokenRefresh = now;
  }

  // Reconnect once the wait since the loss has run out (or the clock went back).
  if (!m_streamConflict && !m_forceSignout && !m_reconnectStamp.is_null() && allowed && m_networkAvailable &&
      !m_connecting) {
    const int64_t waited = HeartBeatSecondsSince(m_reconnectStamp, now);
    if (waited < 0 || waited >= m_reconnectInterval) {
      ComputeReconnectInterval();
      if (m_needRefreshToken) {
        // After 100 failed refreshes the wrapper gives up until the next explicit sign-on.
        if (m_tokenFailureCount < kTokenFailureLimit) {
          m_reconnectStamp = Jvt::Time();
          m_needRefreshToken = 0;
          if (m_sink != nullptr) m_sink->RefreshXmppToken();
        }
      } else {
        DoSignOn();
      }
    }
  }

  now = Jvt::Time::Now();
  m_pendingRequests.ExpirePendingRequests(now);
  m_readCountTracker->HandleRunningRequests();
  m_readCountTracker->HandleTimeoutRequests();

  // Connect watchdog: a connection attempt that takes too long or is stuck is started over.
  if (m_connecting && !IsXmppConnected() && (!m_connectStart.is_null() || !m_connectingWatchdog.is_null())) {
    bool tooLong = false;
    if (!m_connectStart.is_null()) {
      const int64_t s = HeartBeatSecondsSince(m_connectStart, now);
      tooLong = s < 0 || s >= kConnectAttemptLimitSeconds;
    }
    bool stuck = false;
    if (!m_connectingWatchdog.is_null()) {
      const int64_t s = HeartBeatSecondsSince(m_connectingWatchdog, now);
      stuck = s < 0 || s >= kConnectingWatchdogSeconds;
    }
    if (tooLong || stuck) {
      JVT_LOG(1) << "[COrvaMMXmppWrapper::HeartBeat] We met a big problem that in connecting state too long, "
                    "now we try to reconnect it.";
      ResetConnectionState();
      if (m_sink != nullptr) m_sink->OnConnectReturn(kConnectReturnTooLong, Jvt::Time(), Jvt::CStringA());
      if (tooLong) {
        JVT_LOG(1) << "[COrvaMMXmppWrapper::HeartBeat] reset reconnect interval.";
        m_serverAsked = 0;
        m_retryCount = 0;
        m_reconnectInterval = kFallbackIntervalSeconds;
      }
      m_reconnectStamp = Jvt::Time::Now();
      m_connectingWatchdog = m_reconnectStamp;
    }
  }

  // Good-notification watchdog: a session the server never confirmed is started over.
  if (IsXmppConnected() && m_goodNotificationTime.is_null()) {
    const int64_t s = HeartBeatSecondsSince(m_connectStart, now);
    if (s < 0 || s >= kGoodNotificationLimitSeconds) {
      JVT_LOG(1) << "[COrvaMMXmppWrapper::HeartBeat] reconnect, Seems the connection is broken due to we havn't "
                    "received server's good notification";
      ResetConnectionState();
      if (m_sink != nullptr) {
        m_sink->OnConnectReturn(kConnectReturnNoGoodNotification, Jvt::Time(), Jvt::CStringA());
      }
      m_reconnectStamp = Jvt::Time::Now();
    }
  }
}

void COrvaMMXmppWrapper::ComputeReconnectInterval() {
  if (m_fallback) {
    m_reconnectInterval = kFallbackIntervalSeconds;
    return;
  }
  ++m_retryCount;
  if (m_serverAsked) {
    m_reconnectInterval = HeartBeatDraw(91, 30);
    m_serverAsked = 0;
    return;
  }
  if (m_retryCount == 1) {
    m_reconnectInterval = HeartBeatDraw(10, 6);
  } else if (m_retryCount == 2) {
    m_reconnectInterval = HeartBeatDraw(91, 30);
  } else {
    m_reconnectInterval = kLongestIntervalSeconds;
  }
}

int32_t COrvaMMXmppWrapper::OnNetworkDisconnected(int32_t code, uint32_t flags) {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::OnNetworkDisconnected] Error Code:" << code
             << " isConflict:" << (flags & tqn_xmpp::kDiscFlagConflict)
             << " IsServerShutdown:" << (flags & tqn_xmpp::kDiscFlagShutdown)
             << " isForceSignout:" << (flags & tqn_xmpp::kDiscFlagForcedSignOut);
  if (!m_streamConflict) {
    m_streamConflict = (flags & tqn_xmpp::kDiscFlagConflict) &&
                       (code == tqn_xmpp::kDiscStreamError || code == tqn_xmpp::kDiscAuthRefused);
  }
  if (m_streamConflict) {
    JVT_LOG(1) << "[COrvaMMXmppWrapper::OnNetworkDisconnected] m_isStreamConflict is true";
    m_signOnRequested = 0;
  }
  m_signOnStamp = 0;
  m_forceSignout = (flags & tqn_xmpp::kDiscFlagForcedSignOut) ? 1 : 0;
  if (flags & tqn_xmpp::kDiscFlagShutdown) {
    m_reconnectInterval = HeartBeatDraw(15, 10);
    m_serverAsked = 1;
    m_retryCount = 0;
    JVT_LOG(1) << "[COrvaMMXmppWrapper::OnNetworkDisconnected] System shutdown, reset reconnect interval to seconds:"
               << m_reconnectInterval;
  }
  // What the connection took without an answer is not lost with it: unless another sign-in
  // or the service ended this one, it is sent again after the next sign-on (the messenger
  // takes it there); otherwise it failed.
  if (m_streamConflict || m_forceSignout) {
    ReportMessagesToResendFailed();
    ReportPendingMessagesFailed();
  } else {
    m_resendAfterSignOn.merge(m_pendingMessages);
    m_pendingMessages.clear();
  }
  m_pendingRequests.Clear();
  m_alertRequests->Clear();

  if (m_sink != nullptr) {
    m_sink->OnConnectReturn(code, Jvt::Time(), Jvt::CStringA());
    if (flags & tqn_xmpp::kDiscFlagTokenInvalid) {
      m_reconnectStamp = Jvt::Time::Now();
      m_needRefreshToken = 1;
    }
  }

  switch (code) {
    case tqn_xmpp::kDiscAuthRefused:
    case tqn_xmpp::kDiscAccountRefused:
      break;
    case tqn_xmpp::kDiscConnectionLost:
      JVT_LOG(1) << "[COrvaMMXmppWrapper::OnNetworkDisconnected] reset reconnect interval.";
      m_reconnectStamp = Jvt::Time::Now();
      m_reconnectInterval = 0;
      m_serverAsked = 0;
      ResetReconnectBackoff();
      break;
    case tqn_xmpp::kDiscCertUntrusted:
      if (m_sink != nullptr) m_sink->AskUserToAcceptCert(m_certSummary);
      break;
    default:
      m_reconnectStamp = Jvt::Time::Now();
      break;
  }
  m_connecting = 0;
  m_connectStart = Jvt::Time();
  m_connectingWatchdog = Jvt::Time();
  return 0;
}

int32_t COrvaMMXmppWrapper::OnClusterSwitched(const tqn_xmpp::WText& server, int32_t port) {
  std::string domain = Jvt::WideToUTF8(server.view()).GetString();
  if (port != 0) domain += ":" + std::to_string(port);
  JVT_LOG(2) << "[COrvaMMXmppWrapper::OnClusterSwitched] New web domain:" << domain;
  if (m_sink == nullptr) return 0;
  if (m_sink->OnClusterSwitched(Jvt::CStringA(domain.c_str()))) {
    m_reconnectInterval = HeartBeatDraw(15, 10);
    m_serverAsked = 1;
    m_retryCount = 0;
    m_signOnStamp = 0;
    ReportPendingMessagesFailed();
    m_pendingRequests.Clear();
    m_psRequestTracker->Clear();
    m_alertRequests->Clear();
    m_sink->OnConnectReturn(kConnectReturnDomainSwitched, Jvt::Time(), Jvt::CStringA());
    m_connecting = 0;
    m_connectStart = Jvt::Time();
    m_connectingWatchdog = Jvt::Time();
  } else {
    OnNetworkDisconnected(tqn_xmpp::kDiscStreamError, tqn_xmpp::kDiscFlagConflict);
  }
  return 0;
}

void COrvaMMXmppWrapper::NoteTokenRefreshFailed() {
  ++m_tokenFailureCount;
  m_needRefreshToken = 1;
  m_reconnectStamp = Jvt::Time::Now();
  m_connecting = 0;
  m_connectStart = Jvt::Time();
  m_connectingWatchdog = Jvt::Time();
  m_signOnStamp = 0;
}

}  // namespace ns_orva_messager
