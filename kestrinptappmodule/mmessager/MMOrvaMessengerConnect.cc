// The messenger's handlers for the connection's life (connect results, token refresh, cluster
// switch, an untrusted server certificate and the user's answer to it), for the results of
// availability alerts, for the contact-service wrapper's buddy-group questions, for fetched
// vCards and account-status changes, and for the application going inactive. Every member is
// checked before use.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMAcceptedCert.h"
#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMBuddyGroupSync.h"
#include "kestrinptappmodule/mmessager/MMContactCache.h"
#include "kestrinptappmodule/mmessager/MMMUCMgr.h"
#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/mmessager/MMMessengerHelpers.h"
#include "kestrinptappmodule/mmessager/MMMyDeviceListMgr.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessageHistorySyncHelper.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMCertPin.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMUcsWrapper.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "kestrinptappmodule/mmessager/mark_message/UnreadDataAdaptorImpl.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"
#include "outside/jvt/policy.h"
#include "outside/jvt/services.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;

// The connect results the application utility hears about besides the user interface.
bool IsReportedToUtil(int32_t err) { return err == 7 || err == 9 || err == 10 || err == 18 || err == 19; }

// A message of mine that the messenger still has, on its way out (not delivered, not failed).
bool IsMessageToResend(COrvaMessengerData* data, const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) {
  IOrvaMessage* message = data != nullptr ? data->FindMessage(sessionId, messageId) : nullptr;
  return message != nullptr && message->GetMessageState() == 1 &&
         COrvaMMXmppWrapper::BareJid(message->GetSenderJID()) == data->GetMyJID();
}

}  // namespace

// ---- sign-on notices

void COrvaMessenger::RefreshXmppToken() {
  // A stream conflict means another sign-in took the session over: a new token would only
  // start the fight again.
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  if (wrapper != nullptr && wrapper->isStreamConflict() != 0) {
    JVT_LOG(1) << "[COrvaMessenger::RefreshXmppToken] stream conflict, no refresh";
    return;
  }
  if (m_pUtil != nullptr) m_pUtil->MM_RefreshChatToken();
}

void COrvaMessenger::NotifyConnectStarting() {
  if (m_pUI != nullptr) m_pUI->Indicate_ConnectStarting();
}

int32_t COrvaMessenger::OnClusterSwitched(const Jvt::CStringA& domain) {
  return m_pUtil != nullptr ? m_pUtil->NotifyClusterSwitched(domain) : 0;
}

int32_t COrvaMessenger::OnConnectReturn(int32_t err, Jvt::Time serverTime, const Jvt::CStringA& secret) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  auto* cache = member_as<CMSGContactCache>(M::ContactCache);
  // 1. The service's clock.
  if (!serverTime.is_null()) Jvt::Time::MM_InitWithServerTime(serverTime);
  // 2. The secrets are capabilities: only their lengths reach the log.
  JVT_LOG(1) << "[COrvaMessenger::OnConnectReturn] err:" << err << " new secret size:" << secret.GetLength()
             << " current secret size:" << m_xmsSecret.GetLength();
  // 4. A new secret replaces the current one; the result is kept, also by the contact cache,
  // which refuses presence requests while the link is down.
  if (!secret.IsEmpty()) m_xmsSecret = secret;
  m_lastConnectResult = err;
  if (cache != nullptr) cache->SetXmppConnectResult(err);
  // 5, 6. The cached contacts' presence counts as synced again; the contact service hears the
  // result.
  if (err == 0 && cache != nullptr) cache->OnConnectReturn();
  if (auto* ucs = member_as<COrvaUcsWrapper>(M::UcsWrapper)) ucs->OnConnectReturn(err);

  if (err != 0) {
    // 7. The link is down: what waited on it fails or starts again with the next connect. (The
    // JIDs of presence requests stay until their answers or the messenger's end.)
    if (auto* unread = member_as<UnreadDataAdaptorImpl>(M::UnreadDataAdaptor)) unread->NotifyConnectionChanged();
    NoteCatchUpPoints();
    if (data != nullptr) data->ResetStatesOnConnect();
    // Of what the lost connection took unanswered, only my stored messages wait to be sent
    // again; the rest (revokes, edits, commands) failed with it.
    if (wrapper != nullptr) {
      for (const auto& [messageId, record] : wrapper->TakeMessagesToResend()) {
        if (IsMessageToResend(data, record.sessionId, messageId))
          wrapper->KeepMessageToResend(messageId, record);
        else
          OnMessageSendFailed(record.sessionId, messageId);
      }
    }
    // Held @-events would wait on a group-info answer the lost link no longer brings.
    m_pendingAtEvents.clear();
    if (auto* syncUtil = member_as<COrvaMSGDataSyncUtil>(M::DataSyncUtil)) {
      // The pages in flight are answered as failed before they are dropped.
      if (COrvaMessageHistorySyncHelper* helper = syncUtil->GetHistorySyncHelper()) {
        helper->FailPendingRequests();
        helper->Reset();
      }
    }
    if (auto* muc = member_as<CMUCMgr>(M::MUCMgr)) muc->NotifyXmppDisconnected();
    if (cache != nullptr) cache->TPV2_UnsubscribeAll();
    if (wrapper != nullptr && wrapper->alertsSupported() != 0) ClearAvailableAlertList();
    if (auto* devices = member_as<CMyDeviceListMgr>(M::MyDeviceListMgr)) devices->ClearDeviceList();
    // Pushes to the starred sessions may be lost with the link: their list is fetched again.
    RetryStarSessionService();
  } else {
    // 8. Connected: a new login period starts.
    UpdateMyAccountList();
    if (wrapper != nullptr) wrapper->SetSignOnRequested(0);
    if (data != nullptr) data->ResetSessionsOnConnect();
    if (auto* e2e = member_as<CMSGE2EContext>(M::E2EContext)) e2e->ResendPendingActions();
    SetSignInTime(Jvt::Time::Now());
    m_loginReferenceTime = serverTime;
    // Until the server's read positions of this sign-on arrive, a session made by a message
    // (one stored for me while I was away among them) keeps the count its messages give it.
    m_unreadCountReady = 0;
    SendSyncLoginInfo(serverTime);
    if (m_firstLoginServerTime.is_null()) m_firstLoginServerTime = serverTime;
    // What the server took for the sessions while the link was down (the messages of a
    // stream that was cut included) comes from its history.
    StartCatchUp();
    // The messages the last connection took without an answer go out again, under their ids.
    if (wrapper != nullptr) {
      for (const auto& [messageId, record] : wrapper->TakeMessagesToResend()) {
        IOrvaChatSession* session = data != nullptr ? data->FindChatSessionByID(record.sessionId) : nullptr;
        if (session == nullptr || !ResendPendingMessageForSession(session, messageId, Jvt::CStringW()))
          OnMessageSendFailed(record.sessionId, messageId);
      }
    }
  }
  // 9, 10.
  if (m_pUI != nullptr) m_pUI->UI_Slot002(err);
  if (IsReportedToUtil(err) && m_pUtil != nullptr) m_pUtil->MM_ForwardToNetworkPlace8();
  return 0;
}

// ---- certificates

void COrvaMessenger::AskUserToAcceptCert(const CertSummaryInfo& details) {
  // Only with certificate pinning switched off may the user be asked to trust a refused server.
  if (m_pUtil == nullptr || JvtConfAgent::DisableCertPin() == 0) return;
  MessengerCertRecord record;
  record.sn = details.sn.GetString();
  record.fp = details.fingerPrint.GetString();
  record.cafp = details.caFingerPrint.GetString();
  record.dns = details.dnsNames.GetString();
  record.issuer = details.issuer.GetString();
  record.subject = details.subject.GetString();
  m_pUtil->MM_NotifyCertVerifyFailed(record);
}

bool COrvaMessenger::VTLS_ConfirmAcceptCertItem(void* item, int32_t accept, int32_t permanent) {
  const auto* cert = static_cast<const Jvt::TLSCertItem*>(item);
  if (cert == nullptr) {
    JVT_LOG(3) << "[COrvaMessenger::VTLS_ConfirmAcceptCertItem] no certificate item";
    return false;
  }
  // The item carries no host of its own: its DNS names stand for it.
  JVT_LOG(1) << "[COrvaMessenger::VTLS_ConfirmAcceptCertItem] accept:" << accept << " permanent:" << permanent
             << " for cert SN:" << cert->sn << " ISSUER:" << cert->issuer << " CAFP:" << cert->cafp
             << " FP:" << cert->fp << " Host:" << cert->dns;
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  const bool sameCert = wrapper != nullptr && !cert->fp.empty() &&
                        cert->fp == std::string(wrapper->certSummary().fingerPrint.GetString());
  if (!sameCert || accept == 0) return false;
  // A one-time acceptance is remembered like a permanent one.
  if (auto* data = member_as<COrvaMessengerData>(M::MessengerData)) {
    AcceptedCertItem_s accepted;
    accepted.texts[0] = Jvt::CStringA(cert->subject.c_str());
    accepted.texts[1] = Jvt::CStringA(cert->fp.c_str());
    accepted.texts[2] = Jvt::CStringA(cert->sn.c_str());
    accepted.texts[3] = Jvt::CStringA(cert->cafp.c_str());
    accepted.texts[4] = Jvt::CStringA(cert->issuer.c_str());
    accepted.texts[5] = Jvt::CStringA(cert->dns.c_str());
    if (!data->AddAcceptedCertItem(accepted))
      JVT_LOG(3) << "[COrvaMessenger::VTLS_ConfirmAcceptCertItem] the accepted certificate was not stored";
  }
  if (wrapper->connectOutFlag() != 0) wrapper->ClearFallback();
  // The wrapper answers the client's connect result (0 accepted), also 0 when it started
  // nothing: a sign-on is under way when it is connecting afterwards.
  const int32_t result = wrapper->DoSignOn();
  return result == 0 && wrapper->isConnecting() != 0;
}

// ---- availability alerts

void COrvaMessenger::OnQueryAvailableAlertBuddyAll(const std::vector<AvailableAlertEntry_s>& alerts, int32_t failed) {
  JVT_LOG(1) << "[COrvaMessenger::OnQueryAvailableAlertBuddyAll], buddy num: " << static_cast<int>(alerts.size())
             << ", result: " << failed;
  if (failed != 0) return;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  const Jvt::Time now = Jvt::Time::MM_Now();
  for (const AvailableAlertEntry_s& entry : alerts) {
    Jvt::Time expiry;
    if (!ParseAlertTimeText(entry.expiryText, expiry)) continue;
    auto* buddy = data != nullptr ? dynamic_cast<COrvaBuddy*>(data->GetBuddyByJID(entry.jid, 1)) : nullptr;
    if (buddy == nullptr) {
      JVT_LOG(3) << "[COrvaMessenger::OnQueryAvailableAlertBuddyAll], get orva buddy failed by jid: " << entry.jid;
      continue;
    }
    if (expiry >= now) {
      JVT_LOG(1) << "[COrvaMessenger::OnQueryAvailableAlertBuddyAll], add available alert, jid: " << entry.jid
                 << ", expired time: " << AlertTimeInMs(expiry);
      buddy->SetAvailableAlertExpiry(expiry);
    } else {
      JVT_LOG(3) << "[COrvaMessenger::OnQueryAvailableAlertBuddyAll], query list find expired jid: " << entry.jid
                 << ", expired time: " << AlertTimeInMs(expiry);
    }
  }
  if (m_pUI != nullptr) m_pUI->UI_Slot150();
}

void COrvaMessenger::OnAddAvailableAlertBuddy(const Jvt::CStringW& jid, Jvt::Time expiry, int32_t fromOtherResource,
                                              int32_t result) {
  JVT_LOG(1) << "[COrvaMessenger::OnAddAvailableAlertBuddy], add available alert, jid: " << jid
             << ", expired time: " << AlertTimeInMs(expiry) << ", from other resource: " << fromOtherResource
             << ", result: " << result;
  if (jid.IsEmpty() || expiry.is_null()) return;
  if (result == 0) {
    auto* data = member_as<COrvaMessengerData>(M::MessengerData);
    auto* buddy = data != nullptr ? dynamic_cast<COrvaBuddy*>(data->GetBuddyByJID(jid, 1)) : nullptr;
    if (buddy == nullptr) {
      JVT_LOG(3) << "[COrvaMessenger::OnAddAvailableAlertBuddy], get orva buddy failed by jid: " << jid;
      return;
    }
    buddy->SetAvailableAlertExpiry(expiry);
  }
  if (m_pUI == nullptr) return;
  if (fromOtherResource == 0 || result != 0) {
    m_pUI->UI_Slot153(jid, result == 0 ? 1 : 0);
  } else {
    m_pUI->UI_Slot151();
  }
}

void COrvaMessenger::OnRemoveAvailableAlertBuddy(const Jvt::CStringW& jid, int32_t fromOtherResource, int32_t result) {
  JVT_LOG(1) << "[COrvaMessenger::OnRemoveAvailableAlertBuddy], remove available alert, jid: " << jid
             << ", from other resource: " << fromOtherResource << ", result: " << result;
  if (jid.IsEmpty()) return;
  if (result == 0) {
    auto* data = member_as<COrvaMessengerData>(M::MessengerData);
    auto* buddy = data != nullptr ? dynamic_cast<COrvaBuddy*>(data->GetBuddyByJID(jid, 1)) : nullptr;
    if (buddy == nullptr) {
      JVT_LOG(3) << "[COrvaMessenger::OnRemoveAvailableAlertBuddy], get orva buddy failed by jid: " << jid;
      return;
    }
    buddy->SetAvailableAlertExpiry(Jvt::Time());
  }
  if (m_pUI == nullptr) return;
  if (fromOtherResource == 0 || result != 0) {
    m_pUI->UI_Slot154(jid, result == 0 ? 1 : 0);
  } else {
    m_pUI->UI_Slot151();
  }
}

// ---- the contact service's buddy-group questions

int32_t COrvaMessenger::UCS_GetBuddyGroupSyncMode() { return m_buddyGroupSyncMode; }

void COrvaMessenger::UCS_GetBuddyGroupVersions(std::vector<StringQuad_s>& outList) {
  JVT_LOG(0) << "[COrvaMessenger::UCS_GetBuddyGroupVersions], UCS Log Trace";
  std::vector<tqn_xmpp::BuddyGroupVersion> cached;
  GetCachedBuddyGroupVersions(cached, 0);
  for (const tqn_xmpp::BuddyGroupVersion& entry : cached) {
    StringQuad_s record;
    record.s[0] = entry.groupId;
    record.s[1] = entry.version.IsEmpty() ? Jvt::CStringW(L"-1") : entry.version;
    record.s[3] = entry.name;
    outList.push_back(record);
  }
}

orva_data::WideStringPair_s& COrvaMessenger::UCS_GetBuddyGroupVersionByGroupID(orva_data::WideStringPair_s& outRecord,
                                                                               const Jvt::CStringW& groupId) {
  JVT_LOG(0) << "[COrvaMessenger::UCS_GetBuddyGroupVersionByGroupID], UCS Log Trace";
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (CMessengerBuddyGroup* group = data != nullptr ? data->FindBuddyGroupByGroupID(groupId) : nullptr) {
    outRecord.second = group->GetVersion().IsEmpty() ? Jvt::CStringW(L"-1") : group->GetVersion();
  }
  outRecord.first = groupId;
  return outRecord;
}

bool COrvaMessenger::UCS_CheckBuddyGroupExisted(const Jvt::CStringW& groupId) {
  JVT_LOG(0) << "[COrvaMessenger::UCS_CheckBuddyGroupExisted], UCS Log Trace";
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr && data->FindBuddyGroupByGroupID(groupId) != nullptr;
}

void COrvaMessenger::UCS_OnSyncBuddyGroupsAlready() {
  if (m_buddyGroupSyncMode != 2) return;
  JVT_LOG(0) << "[COrvaMessenger::UCS_OnSyncBuddyGroupsAlready], UCS Log Trace";
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  if (data == nullptr || wrapper == nullptr) return;
  Jvt::CStringW sessionId;
  data->SyncGroupBuddies_GetSessionID(sessionId);
  wrapper->NotifySyncBuddyGroupVersions(sessionId);
}

void COrvaMessenger::UCS_OnSyncBuddyGroups(const std::vector<BuddyGroupUpdate*>& updates,
                                           const std::map<Jvt::CStringW, int32_t>& statusMap,
                                           const Jvt::CStringW& context, int32_t responseOk) {
  if (m_buddyGroupSyncMode != 2) return;
  JVT_LOG(0) << "[COrvaMessenger::UCS_OnSyncBuddyGroups], UCS Log Trace";
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return;
  auto* ucs = member_as<COrvaUcsWrapper>(M::UcsWrapper);
  // The page's groups, each in the data model's form.
  std::vector<BuddyGroupChange_s> changed;
  for (const BuddyGroupUpdate* update : updates) {
    if (update != nullptr) data->BuddyGroupUpdated(ToBuddyGroupInfo(*update), changed);
  }
  // A page answered in order keeps the context of the next page, or ends the run; a failed one
  // leaves both to the sync that follows it (the wrapper falls back to a full sync).
  if (responseOk != 0) {
    if (!updates.empty() && !context.IsEmpty()) {
      data->SyncGroupBuddies_SaveCursorContext(context);
    } else {
      data->SyncGroupBuddies_ApplyTransitionData(ucs != nullptr ? ucs->IsSyncBuddyGroupVersionsCalled() : 0, 1);
    }
  }
  std::set<Jvt::CStringW> subscribe;
  std::set<Jvt::CStringW> unsubscribe;
  std::vector<orva_data::BuddyGroupRecord_s> removed;
  for (const auto& [groupId, status] : statusMap) {
    CMessengerBuddyGroup* group = data->FindBuddyGroupByGroupID(groupId);
    if (group == nullptr) continue;
    if (status == 3) {
      subscribe.insert(groupId);
    } else {
      unsubscribe.insert(groupId);
      orva_data::BuddyGroupRecord_s row;
      group->WriteTo(row);
      removed.push_back(row);
    }
  }
  if (ucs != nullptr) {
    if (!subscribe.empty()) ucs->SubscribeBuddyGroup(subscribe, 1);
    if (!unsubscribe.empty()) ucs->SubscribeBuddyGroup(unsubscribe, 0);
  }
  if (!removed.empty()) RemoveBuddyGroupsAndNotify(removed);
}

void COrvaMessenger::SyncBuddyGroupVersionsFromUcs() {
  if (m_buddyGroupSyncMode != 2) return;
  JVT_LOG(0) << "[COrvaMessenger::SyncBuddyGroupVersionsFromUcs], UCS Log Trace";
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  auto* ucs = member_as<COrvaUcsWrapper>(M::UcsWrapper);
  if (ucs == nullptr) return;
  Jvt::CStringW context;
  if (data != nullptr) data->SyncGroupBuddies_GetCursorContext(context);
  ucs->SyncBuddyGroupVersions(context);
}

// ---- vCards and account status

void COrvaMessenger::OnFetchVCard(const Jvt::CStringW& jid, const tqn_xmpp::VCardInfo_s& vcard) {
  if (auto* data = member_as<COrvaMessengerData>(M::MessengerData)) {
    if (jid == data->GetMyJID()) {
      data->OnGetMyVCard(vcard);
    } else {
      data->OnBuddyVCardFetched(jid, vcard, 0);
    }
  }
  if (m_pUI != nullptr) m_pUI->UI_Slot127(jid);
}

void COrvaMessenger::OnFetchVCardResult(const tqn_xmpp::VCardInfo_s& vcard, int32_t result) {
  const Jvt::CStringW& jid = vcard.fields[0];
  if (jid.IsEmpty()) {
    JVT_LOG(3) << "[COrvaMessenger::OnFetchVCardResult] the vCard names no JID";
    return;
  }
  if (auto* data = member_as<COrvaMessengerData>(M::MessengerData)) {
    if (jid != data->GetMyJID()) {
      data->OnBuddyVCardFetched(jid, vcard, result);
    } else if (result == 0) {
      data->OnGetMyVCard(vcard);
    }
  }
  if (result == 0 && m_pUI != nullptr) m_pUI->UI_Slot127(jid);
}

void COrvaMessenger::NotifyBuddyAccountStatus(const Jvt::CStringW& jid, int32_t status) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return;
  int32_t changed = 0;
  IOrvaBuddy* buddy = data->BuddyAccountStatusUpdated(jid, status, changed);
  if (buddy == nullptr || changed == 0) return;
  JVT_LOG(1) << "[COrvaMessenger::NotifyBuddyAccountStatus], account status:" << status << ", jid:" << jid
             << ", name:" << buddy->GetDisplayName();
  if (status == 2) {
    // A deactivated account's conversation goes.
    data->RemoveSession(jid);
    SetSessionStar(jid, 0);
    SetRecentChat(jid, 0);
  }
  if (m_pUI != nullptr) m_pUI->UI_Slot128(jid, status);
}

int32_t COrvaMessenger::CheckBuddyState(const Jvt::CStringW& jid) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  IOrvaBuddy* buddy = data != nullptr ? data->GetBuddyByJID(jid, 0) : nullptr;
  return buddy != nullptr && buddy->IsRobot() == 1 ? 1 : 0;
}

// ---- the notification helper's hand-over

// The text and value the notification helper passes on once this device is registered with
// the notification server: no messenger state depends on them, so they are only noted (the
// text's length, not the text).
void COrvaMessenger::ForwardFromNotificationHelper(const Jvt::CStringW& text, int32_t value) {
  JVT_LOG(1) << "[COrvaMessenger::ForwardFromNotificationHelper] value:" << value << " text length:" << text.GetLength();
}

// ---- the application going inactive

void COrvaMessenger::NotifyAppInActive() {
  m_inactiveTime = Jvt::Time::Now();
  // The server hears that this client went inactive, so it can hold back what is not urgent.
  if (auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper)) {
    tqn_xmpp::ITQNXmppClient* client = wrapper->GetXmppClient();
    if (client != nullptr && wrapper->IsXmppConnected() != 0) client->SetAppActive(0);
  }
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (orva_data::IOrvaMessengerDB* db = data != nullptr ? data->GetMsgDB() : nullptr) db->SetApplicationInactive(1);
}

}  // namespace ns_orva_messager
