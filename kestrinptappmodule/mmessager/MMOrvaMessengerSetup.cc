// The messenger's set-ups and clean-up as the application object drives them (after its start,
// after each web sign-in, before its termination), the user-interface sink, and the small
// operations of the messenger's own that go with them. Every member is checked before use: the
// members whose classes are still to come are empty.
#include <algorithm>
#include <fstream>
#include <list>
#include <map>
#include <sstream>
#include <string>
#include <set>
#include <vector>

#include "kestrinptappmodule/3rdIntegration/PresenceFor3rdMgr.h"
#include "kestrinptappmodule/mmessager/FileContentMgr.h"
#include "kestrinptappmodule/mmessager/FileIntegrationMgr.h"
#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMContactCache.h"
#include "kestrinptappmodule/mmessager/MMContactRanking.h"
#include "kestrinptappmodule/mmessager/MMEventDistributors.h"
#include "kestrinptappmodule/mmessager/MMMUCMgr.h"
#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/mmessager/MMMessengerHelpers.h"
#include "kestrinptappmodule/mmessager/MMMessengerListeners.h"
#include "kestrinptappmodule/mmessager/MMMyDeviceListMgr.h"
#include "kestrinptappmodule/mmessager/MMNewFriendData.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessageHistorySyncHelper.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMPersonalGroupMgr.h"
#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "kestrinptappmodule/mmessager/MMRequestTrackers.h"
#include "kestrinptappmodule/mmessager/MMSearchData.h"
#include "kestrinptappmodule/mmessager/MMReadStateMgr.h"
#include "kestrinptappmodule/mmessager/MMSyncableServiceHub.h"
#include "kestrinptappmodule/mmessager/MMUcsWrapper.h"
#include "kestrinptappmodule/mmessager/MMVCardMgr.h"
#include "kestrinptappmodule/mmessager/MMXMSHistoryAdaptor.h"
#include "kestrinptappmodule/mmessager/MMXmppTrackers.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "kestrinptappmodule/mmessager/MetricsCacheBroker.h"
#include "kestrinptappmodule/mmessager/MetricsCacheStore.h"
#include "kestrinptappmodule/mmessager/OrvaAutoRequestHelper.h"
#include "kestrinptappmodule/mmessager/OutdatedHistory/OutdatedHistoryData.h"
#include "kestrinptappmodule/mmessager/mark_message/UnreadDataAdaptorImpl.h"
#include "kestrinptappmodule/sync/MarkUnreadSyncService.h"
#include "kestrinptappmodule/sync/PrivateStoreSyncService.h"
#include "outside/jvt/app_context.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/services.h"
#include "outside/websvc/kv_webservice.h"
#include "util/start.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;
using RecentChatStore = ns_orva_syncer::PrivateStoreSyncService<ns_orva_syncer::RecentChat>;
using StarSessionStore = ns_orva_syncer::PrivateStoreSyncService<ns_orva_syncer::StarSession>;

template <typename T>
void DeleteLater(void* p) {
  delete static_cast<T*>(p);
}

// Binds a private-storage service to the wrapper's request runner and the messenger database.
template <typename Store>
void BindStore(Store* store, COrvaMMXmppWrapper* wrapper) {
  if (store == nullptr) return;
  if (ns_orva_syncer::XMPSCommunicator* comm = store->communicator()) comm->runner = wrapper;
  store->BindDatabase();
}

// The key of section "DovenaChat" naming the PEM files (separated by ';') whose certificates the
// end-to-end context trusts for the service's own; without it, the host's root file.
constexpr wchar_t kTrustedCertsKey[] = L"conf.e2e.trustedcerts";
constexpr wchar_t kTrustedCertsSection[] = L"DovenaChat";

// Each certificate block of a PEM file, marker lines included; nothing for a missing file.
void ReadPemCertificates(const Jvt::CStringW& path, std::list<Jvt::CStringA>& out) {
  std::ifstream in(std::string(Jvt::WideToUTF8(path.view()).view()), std::ios::binary);
  if (!in) return;
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  static const std::string kBegin = "-----BEGIN CERTIFICATE-----";
  static const std::string kEnd = "-----END CERTIFICATE-----";
  for (size_t at = text.find(kBegin); at != std::string::npos; at = text.find(kBegin, at)) {
    const size_t end = text.find(kEnd, at);
    if (end == std::string::npos) break;
    out.emplace_back(text.substr(at, end + kEnd.size() - at).c_str());
    at = end + kEnd.size();
  }
}

std::list<Jvt::CStringA> TrustedServerCertificates() {
  Jvt::CStringW files;
  if (Jvt::IAppContext* ctx = Jvt::GetAppContext()) ctx->ReadString(kTrustedCertsKey, &files, kTrustedCertsSection);
  std::vector<Jvt::CStringW> paths;
  const std::wstring named(files.view());
  for (size_t from = 0; from <= named.size();) {
    size_t to = named.find(L';', from);
    if (to == std::wstring::npos) to = named.size();
    if (to > from) paths.emplace_back(named.substr(from, to - from).c_str());
    from = to + 1;
  }
  if (paths.empty()) paths.push_back(Jvt::CFileName::GetAppPubCertPath());
  std::list<Jvt::CStringA> certs;
  for (const Jvt::CStringW& path : paths) ReadPemCertificates(path, certs);
  return certs;
}

}  // namespace

int32_t COrvaMessenger::DrawMetricsInterval() {
  return static_cast<int32_t>(static_cast<unsigned>(tqn::q_rand()) % 61u) * 5 + 300;
}

void COrvaMessenger::SetupAfterAppInit(IOrvaMessagerUtil* util, MSGFileContentMgr* fileContentMgr,
                                       COrvaNotificationMgr* notificationMgr, MetricsCacheBroker* metricsBroker) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  auto* muc = member_as<CMUCMgr>(M::MUCMgr);
  auto* e2e = member_as<CMSGE2EContext>(M::E2EContext);

  // 1. The application's links.
  m_pUtil = util;
  m_pMetricsBroker = metricsBroker;
  m_pNotificationMgr = notificationMgr;
  if (metricsBroker != nullptr && data != nullptr) {
    delete m_pMetricsStore;
    m_pMetricsStore = new MessengerDataMetricsStore(data);
    metricsBroker->SetMessengerData(m_pMetricsStore);
  }
  if (metricsBroker != nullptr) {
    // The broker sends through the application's utility; without one it has nothing to send
    // with.
    delete m_pMetricsSender;
    m_pMetricsSender = util != nullptr ? new MessengerUtilMetricsSender(util) : nullptr;
    metricsBroker->SetMessengerWebService(m_pMetricsSender);
  }

  // 2. The members' wiring.
  if (wrapper != nullptr) {
    wrapper->SetMessengerSink(this);
    wrapper->SetMUCSink(muc);
    wrapper->SetPersonalGroupSink(member_as<CPersonalGroupMgr>(M::PersonalGroupMgr));
  }
  if (auto* ucs = member_as<COrvaUcsWrapper>(M::UcsWrapper)) ucs->SetSink(this, data);
  if (data != nullptr) {
    COrvaVCardMgr* me = data->GetVCardMgr();
    delete m_pProfileSource;
    m_pProfileSource = util != nullptr ? new MessengerProfileSource(util) : nullptr;
    me->SetProfileSource(m_pProfileSource);
    // The messenger answers the store's vCard questions: without it no fetched card is applied.
    me->SetVCardHelper(this);
    me->SetAccountIndex(1);
    // Without the application's utility nothing of my own record may linger from before.
    if (util == nullptr) me->ClearProfileTexts();
  }
  if (auto* search = member_as<COrvaMessengerSearchData>(M::SearchData)) search->SetSearchProvider(this);
  if (auto* rooms = member_as<COrvaPublicRoomSearchData>(M::PublicRoomSearchData)) rooms->SetSearchProvider(this);
  if (auto* friends = member_as<COrvaNewFriendData>(M::NewFriendData)) friends->InitWith(data);
  if (auto* autoRequests = member_as<COrvaAutoRequestHelper>(M::AutoRequestHelper)) {
    autoRequests->messengerData = data;
    autoRequests->webService = util;
    autoRequests->sink = this;
    // The queue runs only with all four set: without the context no upload, download or retry
    // of a queued message would ever start or time out.
    autoRequests->e2eContext = e2e;
  }
  if (muc != nullptr) {
    muc->m_pSink = this;
    muc->m_pWrapper = wrapper;
    muc->m_pData = data;
  }
  if (auto* groups = member_as<CPersonalGroupMgr>(M::PersonalGroupMgr)) groups->SetXmppWrapper(wrapper);
  if (auto* devices = member_as<CMyDeviceListMgr>(M::MyDeviceListMgr)) {
    devices->SetXmppWrapper(wrapper);
    // My devices' presence is read from my own record, which the vCard manager is.
    devices->SetMyself(data != nullptr ? data->GetVCardMgr() : nullptr);
  }

  if (util == nullptr) return;

  // 3.1 The end-to-end context: the web service's crypto utility, its sink, its device-list
  // manager's links (without them no peer's devices are ever asked for, and no key is bound for
  // them) and the roots it trusts for the service's certificates.
  if (e2e != nullptr) {
    e2e->InitWith(util->MM_GetWebServiceUtility(), this);
    e2e->BindDeviceListMgr();
    e2e->certStore.rootCerts.clear();  // a repeated set-up replaces the list
    e2e->InitRootCerts(TrustedServerCertificates());
  }
  // 3.2 The metrics interval, 300 to 600 s in steps of 5; the contact cache hears the contact
  // events.
  m_setupDone = 1;
  m_metricsInterval = DrawMetricsInterval();
  auto* cache = member_as<CMSGContactCache>(M::ContactCache);
  auto* msgEvents = member_as<CMSGEventDistributor>(M::MsgEventDistributor);
  if (cache != nullptr) {
    cache->SetHelper(this);
    if (msgEvents != nullptr) msgEvents->AddListener(cache);
  }
  // 3.3 The file content manager's listener, registered once.
  if (fileContentMgr != nullptr) {
    IFileEventListener* listener =
        fileContentMgr->provider != nullptr ? fileContentMgr->provider->local : nullptr;
    auto* fileEvents = member_as<CFileEventDistributor>(M::FileEventDistributor);
    if (listener != nullptr && listener != m_pFileEventListener && fileEvents != nullptr) {
      fileEvents->AddListener(listener);
      m_pFileEventListener = listener;
    }
    fileContentMgr->SetMessengerLinks(m_pMetricsBroker, this, this, data, data);
  }
  m_pFileContentMgr = fileContentMgr;
  // 3.4 The history and unread adaptors over the IM data; the history-sync helper.
  if (auto* history = member_as<XMSHistoryMessageAdaptor>(M::XMSHistoryMessageAdaptor)) {
    history->SetSessionContainer(data);
    history->SetMessageContainer(data);
  }
  if (auto* unread = member_as<UnreadDataAdaptorImpl>(M::UnreadDataAdaptor)) unread->SetChatSessionContainer(data);
  // The read-state manager reports its read times to the messenger and asks it for sessions.
  if (auto* readState = member_as<CReadStateMgr>(M::ReadStateMgr)) readState->SetSink(this);
  if (auto* syncUtil = member_as<COrvaMSGDataSyncUtil>(M::DataSyncUtil)) {
    syncUtil->SetSink(this);
    syncUtil->SetHistorySyncHelper(new COrvaMessageHistorySyncHelper(this));
  }
  // 3.5 Both private-storage services on the wrapper's runner.
  BindStore(member_as<RecentChatStore>(M::RecentChatStore), wrapper);
  BindStore(member_as<StarSessionStore>(M::StarSessionStore), wrapper);
  RegisterOwnSyncServices();
  // 3.6 Retention over the IM data's sessions.
  if (auto* outdated = member_as<OutdatedHistoryData>(M::OutdatedHistoryData)) outdated->Init(data);
  // 3.7 The listeners, the presence mirror and the cloud drives. A listener of an earlier
  // set-up leaves the adaptor's lists before it goes.
  UnregisterXMSEventListener();
  auto* xmsListener = new XMSMessageAdaptorEventListener();
  xmsListener->SetData(data);
  xmsListener->SetUI(m_pUI);
  set_member(M::XMSEventListener, {xmsListener, &DeleteLater<XMSMessageAdaptorEventListener>});
  if (auto* history = member_as<XMSHistoryMessageAdaptor>(M::XMSHistoryMessageAdaptor)) {
    if (EventListenerMgr* mgr = history->GetListenerMgr()) {
      for (int32_t type : {1, 3, 2, 5, 6, 7}) mgr->AddListener(type, xmsListener);
    }
  }
  auto* atListener = new AsynAtEventListener();
  atListener->SetUI(m_pUI);
  // The listener of an earlier set-up is replaced on the loader before it goes.
  if (data != nullptr) atListener->ListenTo(data->GetAtEventLoader());
  set_member(M::AtEventListener, {atListener, &DeleteLater<AsynAtEventListener>});
  if (auto* presence3rd = member_as<PresenceFor3rdMgr>(M::PresenceFor3rdMgr)) presence3rd->SetConnector(util);
  if (auto* integration = member_as<CFileIntegrationMgr>(M::FileIntegrationMgr))
    integration->SetCollaborators(util, data, this);
  // 3.8 The wrapper and my own buddy.
  m_pWrapper = wrapper;
  m_pMyBuddy = dynamic_cast<COrvaBuddy*>(GetMyself());
}

void COrvaMessenger::UnregisterXMSEventListener() {
  auto* xmsListener = member_as<XMSMessageAdaptorEventListener>(M::XMSEventListener);
  auto* history = member_as<XMSHistoryMessageAdaptor>(M::XMSHistoryMessageAdaptor);
  if (xmsListener == nullptr || history == nullptr) return;
  if (EventListenerMgr* mgr = history->GetListenerMgr()) {
    for (int32_t type : {1, 3, 2, 5, 6, 7}) mgr->RemoveListener(type, xmsListener);
  }
}

void COrvaMessenger::PrepareAfterWebLogin() {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  // 1. Both registries of the sync hub (when there is one) and the wrapper's private-store
  // requests of the last user are emptied.
  if (auto* hub = member_as<SyncableServiceHub>(M::SyncableServiceHub)) hub->ClearRegistries();
  if (wrapper != nullptr && wrapper->psRequestTracker() != nullptr) wrapper->psRequestTracker()->Clear();
  // 2. A new unread-data adaptor over the IM data, with the sink the old one had. The old
  // mark manager lets go of the module's mark interface now (it is freed later), so that the
  // completions reach the new one.
  if (auto* old = member_as<UnreadDataAdaptorImpl>(M::UnreadDataAdaptor)) {
    MarkMessageMgrCell* cell = old->GetMarkMessageMgr();
    if (cell != nullptr && cell->mgr != nullptr) cell->mgr->Init(nullptr, nullptr, nullptr, nullptr);
  }
  auto* unread = new UnreadDataAdaptorImpl();
  unread->SetChatSessionContainer(data);
  unread->SetUISink(m_pUI);
  set_member(M::UnreadDataAdaptor, {unread, &DeleteLater<UnreadDataAdaptorImpl>});
  // The mark manager's service joins the sync hub (the application object binds the manager to
  // the web-service module it holds).
  if (MarkMessageMgrCell* cell = unread->GetMarkMessageMgr(); cell != nullptr && cell->mgr != nullptr) {
    RegisterSyncableService(cell->mgr->GetSyncService());
  }
  // 3. Both private-storage services, made when missing, on the wrapper's runner.
  if (member(M::RecentChatStore) == nullptr)
    set_member(M::RecentChatStore, {new RecentChatStore(), &DeleteLater<RecentChatStore>});
  if (member(M::StarSessionStore) == nullptr)
    set_member(M::StarSessionStore, {new StarSessionStore(), &DeleteLater<StarSessionStore>});
  BindStore(member_as<RecentChatStore>(M::RecentChatStore), wrapper);
  auto* starred = member_as<StarSessionStore>(M::StarSessionStore);
  BindStore(starred, wrapper);
  // The store keeps every listener it is given: the starred-session listener is added once per
  // store, not once per sign-in.
  auto* starListener = member_as<StarSessionEventListener>(M::StarSessionListener);
  if (starred != nullptr && starListener != nullptr && m_pStarListenerStore != starred) {
    starred->AddEventListener(starListener);
    m_pStarListenerStore = starred;
  }
  RegisterOwnSyncServices();
  // 4. Retention over the IM data; the outside chat client's mirror hears that I signed in.
  if (auto* outdated = member_as<OutdatedHistoryData>(M::OutdatedHistoryData)) outdated->Init(data);
  if (auto* presence3rd = member_as<PresenceFor3rdMgr>(M::PresenceFor3rdMgr)) presence3rd->NotifyPresenceChange(1);
  // 5. The recent-chat changes start anew.
  m_recentChatLastApply = Jvt::Time::Now();
  ClearRecentChatLists();
  // 6. The IM data binds its database for the sign-in, then takes the web's room systems when
  // the application object gives them (those of an earlier sign-in make way).
  if (data != nullptr) {
    data->Init();
    // The IM data's clearing at sign-out took the mention listener off its loader: without it
    // again, mentions read after this sign-in would reach no user interface.
    if (auto* atListener = member_as<AsynAtEventListener>(M::AtEventListener))
      atListener->ListenTo(data->GetAtEventLoader());
    std::vector<Jvt::CStringW> roomSystems;
    if (GetWebRoomSystemNames(&roomSystems)) {
      data->ClearRoomSystemBuddies();
      data->CreateRoomSystemBuddies(roomSystems);
    }
  }
}

void COrvaMessenger::InitWithLoginInfo(const WebLoginInfo_s& info) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  // 1. What the messenger keeps of the sign-in.
  m_myGroups = info.myGroups;
  m_loginValue = info.value;
  m_furtherLoginData = info.further;
  // 2. The IM data for a new JID; the user interface hears that it is ready (later, when it
  // has no sink yet).
  // The IM data answers my JID from the utility once set up, so the JID it was initialised for
  // is the messenger's to keep.
  if (data != nullptr && !info.myJid.IsEmpty() && info.myJid != m_imDataJid) {
    m_imDataJid = info.myJid;
    data->InitDesktopIMData(info.myJid, this, info.text2, info.text3,
                            member_as<CMSGEventDistributor>(M::MsgEventDistributor),
                            member_as<CFileEventDistributor>(M::FileEventDistributor));
    int32_t changed = 0;
    data->SortSessions(&changed, nullptr);
    if (m_pUI != nullptr) {
      m_pUI->Indicate_DataReady();
    } else {
      m_dataReadyPending = 1;
    }
  }
  // 3. The end-to-end context for my JID, only when the sign-in carries its text.
  auto* e2e = member_as<CMSGE2EContext>(M::E2EContext);
  if (!info.text4.IsEmpty() && e2e != nullptr) {
    ContactsPresenceRecord login;
    if (m_pUtil != nullptr) m_pUtil->MM_FillContactsPresence(&login);
    const Jvt::CStringW resource = GetMyResource();
    e2e->ResetFor(info.myJid, resource, info.text4, login.deviceToken, login.deviceId,
                  static_cast<unsigned int>(info.e2eValue));
    e2e->InitUserCertStore();
  }
  // 4. The contact cache starts anew from the temporary-presence list and the contact entries
  // the IM data keeps.
  if (auto* cache = member_as<CMSGContactCache>(M::ContactCache)) {
    cache->Clear();
    orva_data::TmpPresenceChange_s tmpList;
    std::map<Jvt::CStringW, orva_data::FriendshipInfo_s> entries;
    if (data != nullptr && data->ReadTmpPresenceState(tmpList, entries)) {
      cache->RestoreTmpSubList(tmpList);
      cache->RestoreContactEntries(entries);
    }
  }
  // 5. The history-sync helper and the public-room search start anew.
  if (auto* syncUtil = member_as<COrvaMSGDataSyncUtil>(M::DataSyncUtil)) {
    if (COrvaMessageHistorySyncHelper* helper = syncUtil->GetHistorySyncHelper()) helper->Reset();
  }
  if (auto* rooms = member_as<COrvaPublicRoomSearchData>(M::PublicRoomSearchData)) rooms->ClearSearch();
  // 6. The group-chat manager follows my JID.
  if (auto* muc = member_as<CMUCMgr>(M::MUCMgr)) {
    if (muc->GetMyJid() != info.myJid) {
      muc->Reset();
      muc->SetMyJid(info.myJid);
    }
  }
  // 7. The contact-service wrapper learns my groups and my account (when it exists).
  if (auto* ucs = member_as<COrvaUcsWrapper>(M::UcsWrapper)) {
    Jvt::CStringW accountId;
    if (m_pUtil != nullptr) m_pUtil->MM_GetAccountId(&accountId);
    ucs->SetUserGroup(m_myGroups, accountId);
  }
}

void COrvaMessenger::UpdateOptionBitState() {
  auto* state = member_as<OptionBitState>(M::OptionBitState);
  if (state == nullptr) return;
  state->stored = 0;
  state->current = 0;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (m_pUtil == nullptr || data == nullptr) return;
  const int64_t current = static_cast<int64_t>(static_cast<uint32_t>(m_pUtil->MM_GetOption2()));
  int64_t stored = 0;
  if (data->QueryMyOptionFlags(stored) == 0) return;
  constexpr int64_t kBit = 0x4000;
  state->stored = (stored & kBit) != 0 ? 2 : 1;
  state->current = (current & kBit) != 0 ? 2 : 1;
  data->SaveMyOptionFlags(current);
}

void COrvaMessenger::CleanupBeforeAppTerm() {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  IOrvaMessagerUtil* util = m_pUtil;
  // 1. The links go first: nothing below may call the host's sink or the utility.
  m_metricsTime = Jvt::Time();
  if (data != nullptr) data->SetSavedMetricsTime(0);
  SetMsgUI(nullptr);
  m_pUtil = nullptr;
  // 2. The metrics cache, while signed in.
  if (IsXmppConnected() != 0 && m_pMetricsBroker != nullptr) m_pMetricsBroker->SubmitMetricsDataIfNeeded();
  // 3. Pending recent-chat changes, only when there are any.
  if (!m_pendingRecentChatAdds.empty() || !m_pendingRecentChatRemoves.empty()) {
    ApplyPendingRecentChatSettings();
    if (auto* recent = member_as<RecentChatStore>(M::RecentChatStore)) recent->StoreNow();
  }
  ClearRecentChatLists();
  m_recentChatLastApply = Jvt::Time();
  // 4. The connection.
  if (auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper)) wrapper->ResetConnectionState();
  // 5. The end-to-end context forgets the utility and its lists.
  if (auto* e2e = member_as<CMSGE2EContext>(M::E2EContext)) {
    e2e->InitWith(nullptr, this);
    e2e->certStore.rootCerts.clear();
  }
  // 6. The contact cache leaves the contact events.
  if (auto* cache = member_as<CMSGContactCache>(M::ContactCache)) {
    if (auto* msgEvents = member_as<CMSGEventDistributor>(M::MsgEventDistributor)) msgEvents->RemoveListener(cache);
    cache->Clear();
  }
  // 7. The history-sync helper.
  if (auto* syncUtil = member_as<COrvaMSGDataSyncUtil>(M::DataSyncUtil)) {
    syncUtil->SetHistorySyncHelper(nullptr);
    syncUtil->SetSink(nullptr);
  }
  // 8. The trackers and buffers.
  if (auto* shares = member_as<FileShareMessageTracker>(M::FileShareMessageTracker)) shares->Clear();
  if (auto* history = member_as<XMSHistoryMessageAdaptor>(M::XMSHistoryMessageAdaptor)) history->Reset();
  if (auto* addons = member_as<AddonCommandMsgTracker>(M::AddonCommandMsgTracker)) addons->Clear();
  m_ownAddonCommandHandler.Clear();
  if (auto* friendship = member_as<FriendshipActionBuffer>(M::FriendshipActionBuffer)) friendship->Reset();
  if (auto* calls = member_as<CallActionTracker>(M::CallActionTracker)) calls->Clear();
  if (auto* alerts = member_as<AvailableAlertNotifier>(M::AvailableAlertNotifier)) alerts->Clear();
  // 9. The unread-data adaptor and the XMS event listener (off the adaptor's list first).
  set_member(M::UnreadDataAdaptor, {});
  UnregisterXMSEventListener();
  set_member(M::XMSEventListener, {});
  // 10. Outstanding web requests are cancelled, each once; the per-user state goes.
  if (data != nullptr) data->ClearStartupText();
  KV_webservice::IKVWebServiceRequestRunner* runner = util != nullptr ? util->MM_GetRequestEmitter() : nullptr;
  const std::vector<Jvt::CStringW> outstanding = std::move(m_outstandingWebRequests);
  m_outstandingWebRequests.clear();
  if (runner != nullptr) {
    for (const Jvt::CStringW& id : outstanding) delete runner->TakeRequest(id, 0);
  }
  // The pending micro-service queries too.
  CancelPendingXMSRequests(runner);
  m_containerA.clear();
  if (auto* presence3rd = member_as<PresenceFor3rdMgr>(M::PresenceFor3rdMgr)) {
    presence3rd->SetConnector(nullptr);
    presence3rd->NotifyPresenceChange(0);
  }
  if (auto* devices = member_as<CMyDeviceListMgr>(M::MyDeviceListMgr)) devices->ClearDeviceList();
  m_narrowText.Empty();
  if (data != nullptr) data->SetHeartbeatTime(0);
  m_tokenRefreshTime = 0;
  m_signOnTime = 0;
  m_sendFailedRefreshTime = Jvt::Time();
  m_sendFailedMap.clear();
  m_sendFailedInfoCount = 0;
  ResetPendingSyncGroupInfoList();
  m_containerB.clear();
}

void COrvaMessenger::SetMsgUI(IOrvaMessengerUI* ui) {
  JVT_LOG(1) << "[COrvaMessenger::SetMsgUI] UI is NULL?" << (ui != nullptr ? "No" : "YES");
  m_pUI = ui;
  if (auto* unread = member_as<UnreadDataAdaptorImpl>(M::UnreadDataAdaptor)) unread->SetUISink(ui);
  if (auto* xmsListener = member_as<XMSMessageAdaptorEventListener>(M::XMSEventListener)) xmsListener->SetUI(ui);
  if (ui != nullptr && m_dataReadyPending != 0) {
    m_dataReadyPending = 0;
    ui->Indicate_DataReady();
  }
  // A withdrawn sink reaches these as null too: none of them may call what the host took back.
  if (auto* outdated = member_as<OutdatedHistoryData>(M::OutdatedHistoryData)) outdated->SetUISink(ui);
  if (auto* atListener = member_as<AsynAtEventListener>(M::AtEventListener)) atListener->SetUI(ui);
  if (auto* starListener = member_as<StarSessionEventListener>(M::StarSessionListener)) starListener->SetUI(ui);
}

int32_t COrvaMessenger::SignOn() {
  int32_t flag = 0;
  return StartSignOn(1, &flag);
}

int32_t COrvaMessenger::GetXmppBoundText(Jvt::CStringW& outText) {
  outText.Empty();
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  return wrapper != nullptr ? wrapper->GetBoundText(outText) : 0;
}

int32_t COrvaMessenger::ReceivedMessageNotification() {
  if (auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper)) wrapper->ReceivedMessageNotification();
  return 1;
}

void COrvaMessenger::RemoveAddressBookBuddyGroup() {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return;
  CMessengerBuddyGroup* group = data->GetAddressBookBuddyGroup(1);
  if (group == nullptr) return;
  orva_data::BuddyGroupRecord_s row;
  group->WriteTo(row);
  RemoveBuddyGroupsAndNotify({row});
}

// The phone-number matching's answer replaces what the address book gave: its group goes.
void COrvaMessenger::MatchPhoneNumbersResultToBuddies() { RemoveAddressBookBuddyGroup(); }

// A result the web-service sink hands on whole. No request of the messenger waits for it, so it
// is only noted: its request id and its result.
void COrvaMessenger::WSResponse_SharedResult(const Jvt::CStringW& requestId, int32_t result, const void* answer) {
  JVT_LOG(1) << "[COrvaMessenger::WSResponse_SharedResult] req_id:" << requestId << " result:" << result
             << " answer:" << (answer != nullptr ? 1 : 0);
}

void COrvaMessenger::RemoveBuddyGroupsAndNotify(const std::vector<orva_data::BuddyGroupRecord_s>& groups) {
  if (groups.empty()) return;
  std::set<int32_t> localIds;
  std::vector<Jvt::CStringW> ids;
  for (const orva_data::BuddyGroupRecord_s& g : groups) {
    localIds.insert(g.localId);
    ids.push_back(Jvt::CStringW(std::to_wstring(g.localId).c_str()));
  }
  if (auto* data = member_as<COrvaMessengerData>(M::MessengerData)) data->RemoveBuddyGroups(localIds);
  if (m_pUI != nullptr) m_pUI->Indicate_BuddyGroupsRemoved(ids);
}

// The recent chats tick with the services registered one by one; the starred sessions are a
// private-storage service and also receive the pushes of my other devices.
void COrvaMessenger::RegisterOwnSyncServices() {
  RegisterSyncableService(member_as<RecentChatStore>(M::RecentChatStore));
  RegisterSyncableServices({member_as<StarSessionStore>(M::StarSessionStore)});
}

void COrvaMessenger::ClearRecentChatLists() {
  m_pendingRecentChatAdds.clear();
  m_pendingRecentChatRemoves.clear();
  m_recentChatCandidatesForDel.clear();
}

}  // namespace ns_orva_messager
