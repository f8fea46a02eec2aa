// The wrapper's sign-on: the login record, the connect, the sign-on answer and the buddy-group
// version sync that follows it.
#include <string>

#include "kestrinptappmodule/mmessager/MMMUCInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "outside/jvt/jvt_log.h"
#include "util/start.h"

namespace ns_orva_messager {

namespace {
constexpr int32_t kSignOnDefaultPort = 443;
constexpr int32_t kPendingBuddyGroupVersionList = 10;
constexpr int32_t kPendingBuddyGroupFetch = 11;
}  // namespace

int32_t COrvaMMXmppWrapper::DoSignOn() {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::DoSignOn] Enter.";
  m_needRefreshToken = 0;
  m_tokenFailureCount = 0;
  if (m_connecting) {
    JVT_LOG(3) << "[COrvaMMXmppWrapper::DoSignOn] Connecting, return";
    return 0;
  }
  if (m_signOnRequested) m_signedOnTime = Jvt::Time();
  m_streamConflict = 0;
  m_forceSignout = 0;
  m_rosterPresenceReady = 0;
  m_groupsComplete = 0;
  m_onlineBuddiesRequested = 0;
  m_onlinePresenceCache.Clear();
  m_reconnectStamp = Jvt::Time();
  if (m_client == nullptr || m_sink == nullptr) return 0;

  Jvt::CStringW server;
  int32_t port = kSignOnDefaultPort;
  if (!m_sink->GetServer(server, port)) {
    JVT_LOG(3) << "[COrvaMMXmppWrapper::DoSignOn] get server failed.";
    return 0;
  }
  Jvt::CStringW jid;
  Jvt::CStringW token;
  if (!m_sink->GetMyJidAndToken(jid, token)) {
    JVT_LOG(3) << "[COrvaMMXmppWrapper::DoSignOn] get my login info failed.";
    return 0;
  }
  if (jid.IsEmpty() || token.IsEmpty()) {
    JVT_LOG(3) << "[COrvaMMXmppWrapper::DoSignOn] myjid or token is empty.";
    return 0;
  }

  m_connecting = 1;
  m_connectStart = Jvt::Time::Now();
  m_goodNotificationTime = Jvt::Time();
  m_connectingWatchdog = m_connectStart;
  m_sink->NotifyConnectStarting();

  tqn_xmpp::XmppLoginInfo login(server, port, jid, token, m_sink->GetClientFeatures());
  tqn_xmpp::PresenceRecord presence;
  const tqn_xmpp::PresenceRecord& calculated = m_sink->CalcPresence(presence);
  login.presence.presence = calculated.presence;
  login.presence.status = calculated.status;
  login.presence.third = calculated.third;
  login.secondFeatures = m_sink->GetSecondFeatureWord();
  login.resource = m_sink->GetMyResource();
  login.value292 = 1;
  m_sink->FillLoginDeviceInfo(login);
  m_sink->GetMyGroupsText(login.myGroups);
  // My devices' E2E mode travels with my presence: my buddies' messengers keep it.
  m_sink->GetE2ECapabilityText(login.capability);
  m_sink->GetSSLVerifyInfo(login.verifySsl, login.sslList1, login.sslList2, login.caFile,
                           login.acceptedFingerprints, login.enableCertPinning);
  login.fallback = m_fallback;
  m_myJid = jid;

  JVT_LOG(1) << "[COrvaMMXmppWrapper::DoSignOn] DID size:" << login.deviceId.GetLength()
             << " DToken size:" << login.deviceToken.GetLength() << " Groups:" << login.myGroups
             << " VerifySSL:" << static_cast<int>(login.verifySsl) << " device name:" << login.deviceName
             << " _enable_cert_pinning:" << static_cast<int>(login.enableCertPinning);

  m_signOnStamp = 0;
  m_connectOutFlag = 0;
  m_client->SetConnectOption(m_connectOption);
  const int32_t result = m_client->Connect(login, &m_connectOutFlag);
  if (result == 0) {
    if (m_fallback) {
      m_fallback = 0;
    } else if (m_connectOutFlag != 0) {
      m_fallback = 1;
    }
  }
  m_psRequestTracker->Clear();
  m_alertRequests->Clear();
  m_pendingRequests.ClearOwnIds();
  m_groupEvents.ClearRequests();
  m_readCountTracker->Clear();
  return result;
}

int32_t COrvaMMXmppWrapper::OnSignOn(Jvt::Time serverTime, uint32_t options, const tqn_xmpp::NText& xmsSecret,
                                     const std::vector<tqn_xmpp::WText>& kickedResources) {
  if (m_sink == nullptr || m_mucSink == nullptr) return 3;
  JVT_LOG(1) << "[COrvaMMXmppWrapper::OnSignOn], serverOption:" << options;
  // The secret itself never reaches the log: its length tells whether one came.
  JVT_LOG(1) << "[COrvaMMXmppWrapper::OnSignOn] xms secret size:" << xmsSecret.GetLength()
             << " kicked resources:" << kickedResources.size();
  m_signOnRequested = 0;
  m_reconnectInterval = 0;
  m_serverAsked = 0;
  ResetReconnectBackoff();
  m_fallback = 0;

  const Jvt::Time now = Jvt::Time::Now();
  m_signOnStamp = (static_cast<int64_t>(now.ToTimeT()) + 1) * 1000;
  m_signedOnTime = Jvt::Time::MM_Now();
  ++m_signOnCount;
  if (m_firstSignOnTime.is_null()) m_firstSignOnTime = now;

  m_sink->OnConnectReturn(0, serverTime, xmsSecret);
  m_sink->OnKickedResourceByLogin(kickedResources);

  m_buddyGroupSyncRunning = 0;
  m_alertsSupported = 0;
  if (m_client == nullptr) return 0;
  if (xmsSecret.IsEmpty()) m_client->RenewXMSSecret(Jvt::CStringA());
  if (options & tqn_xmpp::kOptAvailabilityAlerts) m_alertsSupported = 1;

  const int32_t mode = m_sink->GetBuddyGroupSyncMode();
  JVT_LOG(1) << "[COrvaMMXmppWrapper::OnSignOn], buddy group sync mode:" << mode;
  if (mode == 2) {
    m_sink->SyncBuddyGroupVersionsFromUcs();
  } else if (mode == 1 && (options & tqn_xmpp::kOptBuddyGroupPaging)) {
    Jvt::CStringW sessionId;
    m_sink->GetBuddyGroupSyncSessionId(sessionId);
    if (!sessionId.IsEmpty()) {
      Jvt::CStringW reqId;
      m_client->ContinueBuddyGroupSync(sessionId, &reqId);
    } else {
      SyncBuddyGroupVersions();
    }
  } else if (mode == 1) {
    Jvt::CStringW reqId;
    if (m_client->FetchBuddyGroupVersions(&reqId) == 0) {
      PendingRequest request;
      request.kind = kPendingBuddyGroupVersionList;
      m_pendingRequests.AddPendingRequest(reqId, request);
    }
  } else {
    JVT_LOG(3) << "[COrvaMMXmppWrapper::OnSignOn], unknow sync mode";
  }
  return 0;
}

void COrvaMMXmppWrapper::SyncBuddyGroupVersions() {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::SyncBuddyGroupVersions]";
  if (m_sink == nullptr || m_client == nullptr) return;
  std::vector<tqn_xmpp::BuddyGroupVersion> versions;
  m_sink->GetCachedBuddyGroupVersions(versions, 1);
  m_buddyGroupSyncRunning = 1;
  Jvt::CStringW reqId;
  if (m_client->SyncBuddyGroupVersions(versions, 1, &reqId) == 0) {
    PendingRequest request;
    request.kind = kPendingBuddyGroupFetch;
    m_pendingRequests.AddPendingRequest(reqId, request);
  }
}

void COrvaMMXmppWrapper::SyncBuddyGroupInfo(const std::vector<BuddyGroupInfo_s>& groups) {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::SyncBuddyGroupInfo]";
  if (m_sink == nullptr || m_client == nullptr) return;
  std::vector<tqn_xmpp::BuddyGroupVersion> versions;
  versions.reserve(groups.size());
  for (const BuddyGroupInfo_s& g : groups) {
    tqn_xmpp::BuddyGroupVersion v;
    v.groupId = g.serverGroupId;
    v.version = g.version;
    v.name = g.name;
    v.type = g.typeText;
    versions.push_back(v);
  }
  m_sink->CompleteSource500BuddyGroups(versions);
  Jvt::CStringW reqId;
  if (m_client->SyncBuddyGroupVersions(versions, 1, &reqId) == 0) {
    PendingRequest request;
    request.kind = kPendingBuddyGroupFetch;
    m_pendingRequests.AddPendingRequest(reqId, request);
  }
}

void COrvaMMXmppWrapper::NotifySyncBuddyGroupVersions(const Jvt::CStringW& sessionId) {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::NotifySyncBuddyGroupVersions], session id:" << sessionId;
  if (sessionId.IsEmpty()) {
    SyncBuddyGroupVersions();
    return;
  }
  if (m_client == nullptr) return;
  Jvt::CStringW reqId;
  m_client->ContinueBuddyGroupSync(sessionId, &reqId);
}

void COrvaMMXmppWrapper::PushDeviceInfo() {
  if (m_client == nullptr || m_sink == nullptr) return;
  tqn_xmpp::XmppLoginInfo login;
  m_sink->FillLoginDeviceInfo(login);
  m_client->PushDeviceData(login);
  if (login.deviceToken.IsEmpty() && login.unusedText3.IsEmpty()) {
    m_client->ClearDeviceToken(login.deviceId, Jvt::CStringW());
  }
}

void COrvaMMXmppWrapper::ResetReconnectBackoff() {
  m_reconnectInterval = static_cast<int32_t>(static_cast<unsigned>(tqn::q_rand()) % 3u + 1u);
  m_retryCount = 0;
}

int32_t COrvaMMXmppWrapper::ResetConnectionState() {
  if (m_client == nullptr) return 0;
  m_connecting = 0;
  m_connectStart = Jvt::Time();
  m_connectingWatchdog = Jvt::Time();
  m_signOnStamp = 0;
  m_connectOutFlag = 0;
  m_pendingRequests.ClearOwnIds();
  m_readCountTracker->Clear();
  m_psRequestTracker->Clear();
  m_alertRequests->Clear();
  m_tokenFailureCount = 0;
  return m_client->SignOff(1);
}

}  // namespace ns_orva_messager
