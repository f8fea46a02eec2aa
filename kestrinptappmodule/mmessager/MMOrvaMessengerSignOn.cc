// The messenger's side of signing on: what it answers the XMPP wrapper when the wrapper builds
// its login (server, identity and token, features, groups, E2E capability, device data, TLS
// settings), the one road by which a sign-on starts, and the sign-off that brings every
// per-login member back to its signed-out state so that the next user starts clean.
#include <string>
#include <vector>

#include "kestrinptappmodule/3rdIntegration/PresenceFor3rdMgr.h"
#include "kestrinptappmodule/mmessager/FileContentMgr.h"
#include "kestrinptappmodule/mmessager/FileIntegrationMgr.h"
#include "kestrinptappmodule/mmessager/LocalFileContentProvider.h"
#include "kestrinptappmodule/mmessager/MMCertPin.h"
#include "kestrinptappmodule/mmessager/MMContactCache.h"
#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/mmessager/MMMessengerListeners.h"
#include "kestrinptappmodule/mmessager/MMMyDeviceListMgr.h"
#include "kestrinptappmodule/mmessager/MMNewFriendData.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MessagingExtras.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMRequestTrackers.h"
#include "kestrinptappmodule/mmessager/MMSyncableServiceHub.h"
#include "kestrinptappmodule/mmessager/MMXMSHistoryAdaptor.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "kestrinptappmodule/mmessager/MetricsCacheBroker.h"
#include "kestrinptappmodule/mmessager/OrvaAutoRequestHelper.h"
#include "kestrinptappmodule/mmessager/OrvaFileTransferManager.h"
#include "kestrinptappmodule/mmessager/mark_message/UnreadDataAdaptorImpl.h"
#include "kestrinptappmodule/sync/PrivateStoreSyncService.h"
#include "outside/jvt/app_context.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/policy.h"
#include "outside/jvt/services.h"
#include "outside/websvc/kv_webservice.h"

namespace ns_orva_messager {
namespace {

using SignOnMember = MessengerMember;
using SignOnRecentChatStore = ns_orva_syncer::PrivateStoreSyncService<ns_orva_syncer::RecentChat>;
using SignOnStarSessionStore = ns_orva_syncer::PrivateStoreSyncService<ns_orva_syncer::StarSession>;

// The room's switch that turns SSL verification of the chat server on.
constexpr int kPolicyEnableSslVerification = 63;
constexpr wchar_t kServerSection[] = L"DovenaChat";
constexpr wchar_t kServerKey[] = L"xmpp.server";
constexpr wchar_t kPortKey[] = L"xmpp.port";
constexpr int32_t kDefaultXmppPort = 443;
// The bit of the application's option word that lets the connect option on.
constexpr int64_t kConnectOptionBit = 0x10;
constexpr wchar_t kCaFileName[] = L"qcacert.pem";

// The host library's public-certificate path names the CA file itself; a folder gets the
// file's name, as the application object's TLS settings read it.
std::string CaFilePath() {
  const std::wstring path(Jvt::CFileName::GetAppPubCertPath().view());
  const std::wstring name = kCaFileName;
  std::wstring full = path;
  if (path.size() < name.size() || path.compare(path.size() - name.size(), name.size(), name) != 0) {
    full = path + (path.empty() || path.back() == L'/' ? L"" : L"/") + name;
  }
  return std::string(Jvt::WideToUTF8(full).view());
}

// The account every query of the application for my JID, token and server names: the IM
// data's selector, which the set-up sets to 1.
int32_t AccountSelectorOf(COrvaMessengerData* data) {
  return data != nullptr ? data->GetVCardMgr()->GetAccountIndex() : 0;
}

}  // namespace

// ---- The sign-on answers (IOrvaMMXmppSink 0-8, 14, 15).

IOrvaBuddy* COrvaMessenger::GetMyself() {
  auto* data = member_as<COrvaMessengerData>(SignOnMember::MessengerData);
  if (data == nullptr) return nullptr;
  const Jvt::CStringW myJid = data->GetMyJID();
  return myJid.IsEmpty() ? nullptr : data->GetBuddyByJID(myJid, 0);
}

int32_t COrvaMessenger::GetServer(Jvt::CStringW& outServer, int32_t& outPort) {
  if (m_pUtil == nullptr) return 0;
  if (Jvt::IAppContext* ctx = Jvt::GetAppContext()) {
    Jvt::CStringW server;
    int32_t port = 0;
    if (ctx->ReadString(kServerKey, &server, kServerSection)) outServer = server;
    if (ctx->ReadInt32(kPortKey, &port, kServerSection)) outPort = port;
  }
  // A half-configured server is not used: the application's server on the default port.
  if (outServer.IsEmpty() || outPort == 0) {
    outServer = m_pUtil->MM_GetXmppServer(AccountSelectorOf(member_as<COrvaMessengerData>(SignOnMember::MessengerData)));
    outPort = kDefaultXmppPort;
  }
  if (!outServer.IsEmpty()) return 1;
  JVT_LOG(3) << "[COrvaMessenger::GetServer], unexpected to get default value for xmpp server.";
  return 0;
}

int32_t COrvaMessenger::IsXmppTokenExpired() {
  return m_pUtil != nullptr && m_pUtil->MM_IsDayOldSince() != 0 ? 1 : 0;
}

int32_t COrvaMessenger::GetMyJidAndToken(Jvt::CStringW& outMyJid, Jvt::CStringW& outToken) {
  if (m_pUtil == nullptr) return 0;
  const int32_t selector = AccountSelectorOf(member_as<COrvaMessengerData>(SignOnMember::MessengerData));
  m_pUtil->MM_GetAccountText(&outToken, selector);
  m_pUtil->MM_GetABBuddyText(&outMyJid, selector);
  return 1;
}

int64_t COrvaMessenger::GetClientFeatures() {
  return m_pUtil != nullptr ? m_pUtil->MM_GetClientFeatures() : 0;
}

// 2 when the account's client features carry the messaging-mode bit, 1 otherwise (no features
// known included).
int32_t COrvaMessenger::GetMessagingMode() {
  constexpr int64_t kMessagingModeBit = 0x4000;
  return (GetClientFeatures() & kMessagingModeBit) != 0 ? 2 : 1;
}

// The reference time of this login: the connect sets it, the sign-off clears it, and whoever
// needs it before the connect fixes it at that moment.
Jvt::Time COrvaMessenger::GetLoginTime() {
  if (m_loginTime.is_null()) m_loginTime = Jvt::Time::Now();
  return m_loginTime;
}

Jvt::CStringW COrvaMessenger::GetMyResource() {
  auto* data = member_as<COrvaMessengerData>(SignOnMember::MessengerData);
  if (data == nullptr || AccountSelectorOf(data) == 0) return Jvt::CStringW();
  return data->GetLoginResource();
}

int64_t COrvaMessenger::GetSecondFeatureWord() { return 0; }

void COrvaMessenger::GetMyGroupsText(Jvt::CStringW& outText) {
  std::wstring text;
  for (const Jvt::CStringW& group : m_myGroups) {
    text += group.view();
    text += L';';
  }
  outText = Jvt::CStringW(text.c_str());
}

void COrvaMessenger::GetE2ECapabilityText(Jvt::CStringW& outText) {
  std::wstring text = L"e2e:";
  switch (GetProfileOption10000000()) {
    case 1: text += L"optional"; break;
    case 2: text += L"force"; break;
    default: text += L"none"; break;
  }
  Jvt::CStringW cid;
  if (m_pUtil != nullptr) m_pUtil->MM_GetRoomDeviceId(&cid);
  if (!cid.IsEmpty()) {
    text += L";cid:";
    text += cid.view();
  }
  outText = Jvt::CStringW(text.c_str());
}

void COrvaMessenger::FillLoginDeviceInfo(tqn_xmpp::XmppLoginInfo& login) {
  if (m_pUtil == nullptr) return;
  ContactsPresenceRecord device;
  m_pUtil->MM_FillContactsPresence(&device);
  login.deviceId = device.deviceId;
  login.deviceToken = device.deviceToken;
  login.deviceName = device.computerName;
  login.deviceText4 = device.notificationText;
  login.deviceValue = device.deviceType;
}

int32_t COrvaMessenger::GetSSLVerifyInfo(uint8_t& outVerify, std::vector<Jvt::CStringW>& outList1,
                                         std::vector<Jvt::CStringW>& outList2, std::string& outCaPath,
                                         std::vector<Jvt::CStringW>& outFingerprints, uint8_t& outPinning) {
  (void)outList1;
  (void)outList2;
  bool verify = false;
  const int present = Jvt::QueryBooleanPolicyValueFromMemory(kPolicyEnableSslVerification, &verify);
  if (present == 0) verify = false;
  JVT_LOG(1) << "[COrvaMessenger::GetSSLVerifyInfo], qr_has_enable_ssl_verification:" << (present != 0 ? 1 : 0)
             << " Value:" << (verify ? 1 : 0);
  outVerify = verify ? 1 : 0;
  if (verify) {
    if (auto* data = member_as<COrvaMessengerData>(SignOnMember::MessengerData)) {
      std::vector<Jvt::CStringA> accepted;
      data->GetAcceptedCertTexts(accepted);
      for (const Jvt::CStringA& text : accepted) outFingerprints.push_back(Jvt::UTF8ToWide(text.view()));
    }
    outCaPath = CaFilePath();
  }
  outPinning = JvtConfAgent::DisableCertPin() != 0 ? 0 : 1;
  return present;
}

// ---- Sign-on start and sign-off.

int32_t COrvaMessenger::StartSignOn(int32_t value, int32_t* outFlag) {
  // 1. Nothing before my identity is known.
  IOrvaBuddy* myself = GetMyself();
  if (myself == nullptr || myself->GetJid().IsEmpty()) return 0;
  auto* wrapper = member_as<COrvaMMXmppWrapper>(SignOnMember::XmppWrapper);
  auto* data = member_as<COrvaMessengerData>(SignOnMember::MessengerData);
  // 2. Already connected: answered at once, nothing changes.
  if (wrapper != nullptr && wrapper->IsXmppConnected() != 0) {
    if (outFlag != nullptr) *outFlag = 1;
    return 1;
  }
  // 3. The metrics time continues from the saved copy; a first sign-on starts both now.
  const int64_t saved = data != nullptr ? data->GetSavedMetricsTime() : 0;
  if (saved != 0) {
    m_metricsTime = Jvt::Time::FromInternalValue(saved);
  } else {
    m_metricsTime = Jvt::Time::MM_Now();
    if (data != nullptr) data->SetSavedMetricsTime(m_metricsTime.ToInternalValue());
  }
  // 4.-5. The metrics cache of this user; the outside chat client's mirror hears I signed in.
  if (m_pMetricsBroker != nullptr) m_pMetricsBroker->OnUserSignIn();
  if (auto* presence3rd = member_as<PresenceFor3rdMgr>(SignOnMember::PresenceFor3rdMgr)) presence3rd->NotifyPresenceChange(1);
  // 6. A run continued from a saved page still knows the personal groups reported before.
  // 7. The buddy-group sync mode.
  ReloadPendingPersonalGroups();
  InitBuddyGroupSyncMode();
  if (wrapper == nullptr) return 0;
  // 8. The connect option: only where the application takes the sign-in and its option word
  // carries the bit.
  int32_t option = 0;
  if (m_pUtil != nullptr && m_pUtil->MM_IsSignInTaken() != 0 &&
      (static_cast<int64_t>(m_pUtil->MM_GetClientOptionWord()) & kConnectOptionBit) != 0) {
    option = 1;
  }
  wrapper->SetConnectOption(option);
  // 9.-10.
  wrapper->SetSignOnRequested(value);
  return wrapper->DoSignOn();
}

int32_t COrvaMessenger::SignOff() {
  using M = SignOnMember;
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  // 1. The metrics cache closes while the connection still stands.
  if (wrapper != nullptr && wrapper->IsXmppConnected() != 0 && m_pMetricsBroker != nullptr) {
    m_pMetricsBroker->OnUserSignOut();
  }
  // 2.-3. Pending recent-chat changes are applied and flushed (only when there are any), then
  // the lists start empty.
  if (!m_pendingRecentChatAdds.empty() || !m_pendingRecentChatRemoves.empty()) {
    ApplyPendingRecentChatSettings();
    if (auto* recent = member_as<SignOnRecentChatStore>(M::RecentChatStore)) recent->StoreNow();
  }
  ClearRecentChatLists();
  m_recentChatLastApply = Jvt::Time();
  // 4.-5. The saved metrics time goes with the user; the XMPP client signs off.
  if (data != nullptr) data->SetSavedMetricsTime(0);
  // Messages a lost connection left to send again fail with the sign-out.
  if (wrapper != nullptr) wrapper->ReportMessagesToResendFailed();
  m_catchUpSince.clear();
  m_catchUpRequests.clear();
  m_catchUpOldest.clear();
  const int32_t result = wrapper != nullptr ? wrapper->ResetConnectionState() : 0;
  // The pending micro-service queries go back to the module; the history records are forgotten
  // before the IM data frees the sessions that own them.
  CancelPendingXMSRequests(PendingXMSRequestModule());
  // 6.-8. The contact cache, the queued automatic requests, the IM data of the user.
  if (auto* cache = member_as<CMSGContactCache>(M::ContactCache)) cache->SignOff();
  if (auto* autoRequests = member_as<COrvaAutoRequestHelper>(M::AutoRequestHelper)) autoRequests->ClearAll();
  if (data != nullptr) data->SignOff();
  // The next sign-in initialises the IM data again, whoever signs in.
  m_imDataJid.Empty();
  // 9. The per-login containers and value.
  m_containerA.clear();
  m_containerB.clear();
  m_containerC.clear();
  m_containerD.clear();
  m_list15.clear();
  m_map15.clear();
  m_listMap15.clear();
  m_value13 = 0;
  // 10.-11. New friends; every tracked transfer is cancelled (reason 3) and the tables go.
  if (auto* friends = member_as<COrvaNewFriendData>(M::NewFriendData)) friends->SignOff();
  if (auto* transfers = member_as<COrvaFileTransferManager>(M::FileTransferManager)) transfers->ClearAll(this);
  // 12. The session-sort mark.
  m_sessionSortTime = Jvt::Time();
  // 13. The E2E context forgets the user.
  if (auto* e2e = member_as<CMSGE2EContext>(M::E2EContext)) {
    e2e->ResetFor(Jvt::CStringW(), Jvt::CStringW(), Jvt::CStringW(), Jvt::CStringW(), Jvt::CStringW(), 0);
  }
  // 14. The local file contents.
  if (m_pFileContentMgr != nullptr && m_pFileContentMgr->provider != nullptr &&
      m_pFileContentMgr->provider->local != nullptr) {
    m_pFileContentMgr->provider->local->ClearCaches();
  }
  // 15. The request bookkeeping.
  if (auto* hub = member_as<SyncableServiceHub>(M::SyncableServiceHub)) hub->ClearRegistries();
  if (auto* shares = member_as<FileShareMessageTracker>(M::FileShareMessageTracker)) shares->Clear();
  if (auto* history = member_as<XMSHistoryMessageAdaptor>(M::XMSHistoryMessageAdaptor)) history->Reset();
  if (auto* addons = member_as<AddonCommandMsgTracker>(M::AddonCommandMsgTracker)) addons->Clear();
  m_ownAddonCommandHandler.Clear();
  if (auto* unread = member_as<UnreadDataAdaptorImpl>(M::UnreadDataAdaptor)) unread->ResetMarks();
  if (auto* calls = member_as<CallActionTracker>(M::CallActionTracker)) calls->Clear();
  if (auto* alerts = member_as<AvailableAlertNotifier>(M::AvailableAlertNotifier)) alerts->Clear();
  // 16. A further text of the IM data, the file-event listener's link, the narrow text.
  if (data != nullptr) data->ClearStartupText();
  m_pFileEventListener = nullptr;
  m_narrowText.Empty();
  // 17.-19. The GIF cache's link and tables; the message filter; the friendship-action buffer.
  if (auto* gifs = member_as<GiphyInfoData>(M::GiphyInfoData)) gifs->SignOff();
  set_member(M::MessageFilter, {});
  if (auto* friendship = member_as<FriendshipActionBuffer>(M::FriendshipActionBuffer)) friendship->Reset();
  // 20. The recent-chat and starred-session services leave the hub and go; the next web
  // sign-in makes new ones (and adds the starred-session listener to the new store).
  if (auto* recent = member_as<SignOnRecentChatStore>(M::RecentChatStore)) {
    UnregisterSyncableService(recent);
    set_member(M::RecentChatStore, {});
  }
  if (auto* starred = member_as<SignOnStarSessionStore>(M::StarSessionStore)) {
    UnregisterSyncableService(starred);
    set_member(M::StarSessionStore, {});
  }
  m_pStarListenerStore = nullptr;
  // 21. The searches under way are cancelled in the application's request registry.
  KV_webservice::IKVWebServiceRequestRunner* runner = m_pUtil != nullptr ? m_pUtil->MM_GetRequestEmitter() : nullptr;
  const std::vector<Jvt::CStringW> outstanding = std::move(m_outstandingWebRequests);
  m_outstandingWebRequests.clear();
  if (runner != nullptr) {
    for (const Jvt::CStringW& id : outstanding) delete runner->TakeRequest(id, 0);
  }
  // 22.-23. Further per-login containers.
  m_list19.clear();
  m_container19.clear();
  // 24.-25. My device list; the outside chat client's mirror hears I signed out.
  if (auto* devices = member_as<CMyDeviceListMgr>(M::MyDeviceListMgr)) {
    devices->ClearDeviceList();
    devices->ResetGetDevicesRequest();
  }
  if (auto* presence3rd = member_as<PresenceFor3rdMgr>(M::PresenceFor3rdMgr)) presence3rd->NotifyPresenceChange(5);
  // 26. The remaining per-login text.
  m_text19.Empty();
  // 28. The per-login values.
  m_twoWords[0] = m_twoWords[1] = 0;
  m_groupListReady = 0;
  m_loginValue = 0;
  m_lastError = 0;
  m_pendingCertRequestGroups.clear();
  m_pStickerListener = nullptr;
  m_signOnTime = 0;
  m_tokenRefreshTime = 0;
  m_loginTime = Jvt::Time();
  m_alertRetry = AvailableAlertRetry_s();
  // 29.-30. The pending group-info syncs; the last container and the integration requests.
  ResetPendingSyncGroupInfoList();
  m_lastMsgCtxSessions.clear();
  if (auto* integration = member_as<CFileIntegrationMgr>(M::FileIntegrationMgr)) integration->pending.clear();
  // 31.
  return result;
}

}  // namespace ns_orva_messager
