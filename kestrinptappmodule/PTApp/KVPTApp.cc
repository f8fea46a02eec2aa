// The application object's construction, destruction, idle timer, notification-setting
// listener and the accessors and fixed answers of its interfaces.
#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppPsoHooks.h"

#include <algorithm>
#include <new>

#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/PTApp/OrvaSystemUtil.h"
#include "kestrinptappmodule/mmessager/MMMessengerHelpers.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MessagingExtras.h"
#include "kestrinptappmodule/xmpp/IMNotification.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "outside/jvt/jvt_log.h"

// Set in the constructor and cleared in the destructor. The timer and the hooks below reach the
// application object through it, so it serves one object at a time.
CKVPTApp* g_app = nullptr;
IInvitationEventHandler* g_invitationEventHandler = nullptr;
IOrvaForceUpdateHandler* g_forceUpdateHandler = nullptr;
// Points into the application object's own m_ipcWindow, not to a separate allocation.
KVPTAppIPCWindowPair* g_ipcWindowPair = nullptr;
int g_onPremVersion = 0;
Jvt::IJvtMQService* g_jvtMessageQueueService = nullptr;

namespace {

template <typename T>
void DeleteAndClear(T*& p) {
  // Deleting null does nothing, so members that were never created need no test. Clearing the
  // pointer lets later teardown steps see that the object is gone.
  delete p;
  p = nullptr;
}

// The messenger's idle detector asks the system through the application object: the messenger
// code does not link the system helpers.
int64_t AppSystemIdleMs() { return static_cast<int64_t>(GetSystemIdleSeconds()); }

// The messenger hands the web's room systems to its IM data after each web sign-in; it asks
// the application object through this.
bool AppWebRoomSystemNames(std::vector<Jvt::CStringW>* out) {
  // False means the names could not be asked for; an empty list of rooms still gives true.
  if (g_app == nullptr || out == nullptr) return false;
  std::vector<RoomSystemCallInfo> systems;
  g_app->GetWebRoomSystemList(&systems);
  // Names are appended, so what the caller already has in out stays.
  for (const RoomSystemCallInfo& system : systems) out->push_back(system.name);
  return true;
}

}  // namespace

// A null factory selects the default one. The factory's results may be null, so each use of a new
// member here is guarded. The order matters: the messenger comes before the link to its wrapper,
// and the notification-setting manager before the listener added to it.
CKVPTApp::CKVPTApp(CKVPTAppManagerFactory* factory)
    : m_factory(factory != nullptr ? factory : DefaultKVPTAppManagerFactory()) {
  CKVPTAppManagerFactory* f = m_factory;
  // Both hooks are plain functions without an object; the destructor takes them out again.
  ns_orva_messager::SetSystemIdleMsHook(&AppSystemIdleMs);
  ns_orva_messager::SetWebRoomSystemNamesHook(&AppWebRoomSystemNames);
  // The members the object embeds, in declaration order.
  m_accountMgr = f->CreateAccountManager();
  m_abContactsHelper = f->CreateABContactsHelper();
  m_confInstanceMgr = f->CreateConfInstanceMgr();
  m_autoUpdateMgr = f->CreateAutoUpdateMgr();
  m_outlookPluginHelper = f->CreateOutlookPluginHelper();
  m_lyncPluginHelper = f->CreateLyncPluginHelper();
  m_roomEventLogsMgr = f->CreateRoomEventLogsMgr();
  m_ipcWindowFactory = f->CreateIPCWindow();
  m_p2pHelper = f->CreateP2PHelper();
  m_pingListMgr = f->CreatePingListMgr();
  m_notificationMgr = f->CreateNotificationMgr();
  m_messenger = f->CreateMessenger();
  // The messenger owns its wrapper: the application only links to it.
  m_xmppWrapper = m_messenger != nullptr
                      ? m_messenger->member_as<ns_orva_messager::COrvaMMXmppWrapper>(
                            ns_orva_messager::MessengerMember::XmppWrapper)
                      : nullptr;
  m_outlookIPC = f->CreateOutlookIPC();
  m_launcher3rdSdkIPC = f->CreateLauncher3rdSdkIPC();
  m_mediaAPI = f->CreateMediaAPI();
  m_detectRoomHelper = f->CreateDetectRoomHelper();
  m_localShareFactory = f->CreateLocalShareFactory();
  m_forceUpdateHelper = f->CreateForceUpdateHelper();
  m_jobHelper = f->CreateJobHelper();
  g_ipcWindowPair = &m_ipcWindow;

  // The heap managers; a failed allocation leaves the pointer null.
  m_fileContentMgr = f->CreateFileContentMgr();
  m_fileInfoChecker = f->CreateFileInfoChecker();
  m_privateStickerMgr = f->CreatePrivateStickerMgr();
  m_callHistoryMgr = f->CreateCallHistoryMgr();
  m_notificationSettingMgr = f->CreateNotificationSettingMgr();
  m_linkCrawler = f->CreateLinkCrawler();
  m_syncGroupMember = f->CreateSyncGroupMember();
  m_messageTemplate = f->CreateMessageTemplate();
  m_unsupportMessageMgr = f->CreateUnsupportMessageMgr();
  m_searchMgr = f->CreateSearchMgr();
  m_qpnsMgr = f->CreateQpnsMgr();

  JVT_LOG(1) << "CKVPTApp::CKVPTApp" << " -this-:" << static_cast<const void*>(this);
  // Callbacks that go through g_app can reach this object from here on, while several managers
  // below are still to be created.
  g_app = this;
  m_KVWebService = nullptr;
  m_pKVPTAppSink = nullptr;
  // The white-label result sink, made by its feature hook.
  PsoFeatureSwitch(11, 1, &m_psoFeatureObject);

  m_dataHelper = f->CreateDataHelper();
  m_xmppMgr = f->CreateXmppMgr();
  m_phoneNumberHelper = f->CreatePhoneNumberHelper();
  if (m_phoneNumberHelper != nullptr) m_phoneNumberHelper->SetupTables();
  m_meetingMgr = f->CreateMeetingMgr();

  // The explicit cast picks the sink base of an object with several interfaces. The sender keeps
  // this pointer, and the destructor deletes the sender while the application object still exists.
  if (m_outlookIPC != nullptr) m_outlookIPC->SetSink(static_cast<IQPPTAppIPCSink*>(this));
  if (m_launcher3rdSdkIPC != nullptr) {
    m_launcher3rdSdkIPC->SetSink(static_cast<IQPPTAppIPCSink*>(this));
  }

  m_assistantAppMgr = f->CreateAssistantAppMgr();
  if (m_assistantAppMgr != nullptr && m_assistantAppMgr->HasCallServiceMgr()) {
    // The call service gets its application link only when the assistant manager reports that it
    // has one.
    m_assistantAppMgr->SetCallServiceApp(static_cast<IKVPTAppAPI*>(this));
  }

  m_downloadText1.Empty();
  m_requestMyPictureID.Empty();

  m_fbAuthHelper = f->CreateFBAuthHelper();
  m_localShareActive = 0;
  m_busyForUpdate = 0;

  // A failed allocation gives null instead of an exception, and the application then runs without
  // the listener.
  m_notificationSettingListener = new (std::nothrow) NotificationSettingListener(this);
  if (m_notificationSettingListener != nullptr && m_notificationSettingMgr != nullptr) {
    m_notificationSettingMgr->AddListener(m_notificationSettingListener);
  }

  call_room_seq_ = 0;
  is_started_with_room_system_ = 0;
  m_pendingPBXKind = 0;
  // A received social chat message is shown through the host's notification object.
  SetShowIMNotification(&ns_orva_messager::ShowIMNotificationToHost);
}

// Teardown first cuts off whatever could call in (timer, idle handlers, observers), then deletes
// the heap managers, then clears the globals and hooks, and last deletes the embedded members. The
// messenger is in the last group, so managers deleted earlier can still be unregistered from it.
CKVPTApp::~CKVPTApp() {
  JVT_LOG(1) << "CKVPTApp::~CKVPTApp" << " -this-:" << static_cast<const void*>(this);
  // A host that ends the module without "notifyBeforeTerm" leaves the timer running and the
  // idle handlers registered: neither may reach this object once it is gone.
  StopMyTimer();
  while (!m_idleHandlers.empty()) RemoveIdle(m_idleHandlers.back());
  // The same for the policy observers.
  if (m_policyObserverRegistered) TermGlobalPolicyObserver();
  m_pendingLoginResponse.ClearUser();

  DeleteAndClear(m_psoFeatureObject);
  DeleteAndClear(m_dataHelper);
  DeleteAndClear(m_assistantAppMgr);
  DeleteAndClear(m_phoneNumberHelper);
  DeleteAndClear(m_fbAuthHelper);
  DeleteAndClear(m_xmppMgr);
  DeleteAndClear(m_meetingMgr);
  DeleteAndClear(m_metricsCache);
  DeleteAndClear(m_fileContentMgr);
  DeleteAndClear(m_fileInfoChecker);
  // The messenger outlives the sticker manager here: its sync hub lets go of the sticker sync
  // service first.
  if (m_privateStickerMgr != nullptr && m_messenger != nullptr) {
    // The service arrives as a void pointer, so the cast is valid only while the sticker manager
    // hands out exactly a SyncableService pointer.
    if (void* service = m_privateStickerMgr->GetSyncService()) {
      m_messenger->UnregisterSyncableService(static_cast<ns_orva_syncer::SyncableService*>(service));
    }
  }
  DeleteAndClear(m_privateStickerMgr);
  // Runs while both the call-history manager and the messenger still exist.
  UnregisterCallHistorySync();
  DeleteAndClear(m_callHistoryMgr);
  // The manager goes before the listener it was given, so it never holds a pointer to a deleted
  // listener.
  DeleteAndClear(m_notificationSettingMgr);
  DeleteAndClear(m_notificationSettingListener);
  DeleteAndClear(m_linkCrawler);
  ReleaseUnsupportMessageMgr();
  DeleteAndClear(m_syncGroupMember);
  DeleteAndClear(m_messageTemplate);
  DeleteAndClear(m_searchMgr);
  DeleteAndClear(m_qpnsMgr);

  // Managers deleted above could still reach the application through g_app; the members deleted
  // below find it null.
  g_app = nullptr;
  // Setting the hook returns the one that was installed. If that was not the function this
  // constructor set, somebody else replaced it, and it is put back.
  if (ShowIMNotificationFn shown = SetShowIMNotification(nullptr); shown != &ns_orva_messager::ShowIMNotificationToHost)
    SetShowIMNotification(shown);
  ns_orva_messager::SetSystemIdleMsHook(nullptr);
  ns_orva_messager::SetWebRoomSystemNamesHook(nullptr);

  // The members the object embeds, in reverse declaration order.
  DeleteAndClear(m_localShareService);
  DeleteAndClear(m_jobHelper);
  DeleteAndClear(m_forceUpdateHelper);
  DeleteAndClear(m_localShareFactory);
  DeleteAndClear(m_detectRoomHelper);
  DeleteAndClear(m_mediaAPI);
  DeleteAndClear(m_launcher3rdSdkIPC);
  DeleteAndClear(m_outlookIPC);
  // Only a link: the messenger owns the wrapper, so deleting it here would free it twice.
  m_xmppWrapper = nullptr;
  DeleteAndClear(m_messenger);
  DeleteAndClear(m_notificationMgr);
  DeleteAndClear(m_pingListMgr);
  DeleteAndClear(m_p2pHelper);
  DeleteAndClear(m_ipcWindowFactory);
  DeleteAndClear(m_roomEventLogsMgr);
  DeleteAndClear(m_lyncPluginHelper);
  DeleteAndClear(m_outlookPluginHelper);
  DeleteAndClear(m_autoUpdateMgr);
  DeleteAndClear(m_confInstanceMgr);
  DeleteAndClear(m_abContactsHelper);
  DeleteAndClear(m_accountMgr);
  // The global is cleared only if it still points at this object's window pair.
  if (g_ipcWindowPair == &m_ipcWindow) g_ipcWindowPair = nullptr;
  m_ipcWindow.window = 0;
}

// ---- idle timer ----

void CKVPTApp::MyTimer::OnTimer() {
  // The timer holds no pointer to the application, so a tick without an application object does
  // nothing.
  if (g_app != nullptr) g_app->DispatchIdleMessage();
}

void CKVPTApp::StartMyTimer() {
  // A running timer is replaced, never doubled.
  StopMyTimer();
  m_timer = new (std::nothrow) MyTimer();
  // If the allocation fails there is no timer, and StopMyTimer then returns at once.
  if (m_timer != nullptr) m_timer->Set(100);
}

void CKVPTApp::StopMyTimer() {
  if (m_timer == nullptr) return;
  // Killed before it is deleted, so no tick is left armed for a freed timer.
  m_timer->Kill();
  delete m_timer;
  m_timer = nullptr;
}

void CKVPTApp::AddIdle(Jvt::IKVIdleHandler* handler) {
  if (handler == nullptr) return;
  // A handler is registered once however often it is added, so a single RemoveIdle undoes it.
  if (std::find(m_idleHandlers.begin(), m_idleHandlers.end(), handler) != m_idleHandlers.end()) {
    return;
  }
  // Recorded only when the registration succeeds, which keeps the list equal to what the
  // destructor has to remove.
  if (AddIdleHandle(handler)) m_idleHandlers.push_back(handler);
}

void CKVPTApp::RemoveIdle(Jvt::IKVIdleHandler* handler) {
  if (handler == nullptr) return;
  auto it = std::find(m_idleHandlers.begin(), m_idleHandlers.end(), handler);
  // A handler that was not added here is ignored and its registration, if it has one elsewhere, is
  // left alone.
  if (it == m_idleHandlers.end()) return;
  // Each call takes the handler off the list, which is what ends the destructor's loop over
  // m_idleHandlers.
  m_idleHandlers.erase(it);
  RemoveIdleHandle(handler);
}

// ---- notification-setting listener ----

NotificationSettingListener::NotificationSettingListener(CKVPTApp* app) : m_app(app) {
  JVT_LOG(1) << "NotificationSettingListener::NotificationSettingListener" << " -this-:"
             << static_cast<const void*>(this);
}

NotificationSettingListener::~NotificationSettingListener() {
  JVT_LOG(1) << "NotificationSettingListener::~NotificationSettingListener" << " -this-:"
             << static_cast<const void*>(this);
}

// The common path of the three setting events. The times are reset first, so both checks that
// follow run with zeroed times and not with those of earlier changes. The name serves only the
// log.
void NotificationSettingListener::Applied(const char* name) {
  JVT_LOG(1) << "[NotificationSettingListener::" << name << "]";
  ResetLastPresenceUpdateTime();
  if (m_app != nullptr) {
    m_app->CheckIfTurnToDND();
    m_app->CheckIfTurnOffDND();
  }
}

void NotificationSettingListener::OnDNDSettingApplied() { Applied("OnDNDSettingApplied"); }
void NotificationSettingListener::OnSnoozeSettingApplied() { Applied("OnSnoozeSettingApplied"); }
void NotificationSettingListener::OnDNDNowSettingApplied() { Applied("OnDNDNowSettingApplied"); }

void NotificationSettingListener::ResetLastPresenceUpdateTime() {
  JVT_LOG(1) << "[NotificationSettingListener::ResetLastPresenceUpdateTime]";
  // The listener may have been made without an application, and then there is nothing to reset.
  if (m_app == nullptr) return;
  m_app->m_lastTurnToDNDTime = 0;
  m_app->m_lastPresenceChangeTime = 0;
  m_app->m_lastLeaveDNDTime = 0;
}


// ---- host-provider places ----

int CKVPTApp::UICommandReceived(int command) {
  // Commands are only logged; the answer is 1 whatever the command.
  JVT_LOG(1) << "[CKVPTApp::UICommandReceived] received message: " << command;
  return 1;
}


// ---- accessors and fixed answers ----

CKVPTDataHelper* CKVPTApp::GetDataHelper() { return m_dataHelper; }
KV_webservice::IKVWebServiceAPI* CKVPTApp::GetWebServiceAPI() { return m_KVWebService; }
QMPhoneNumberHelper* CKVPTApp::GetPhoneNumberHelper() { return m_phoneNumberHelper; }
IOrvaProductHelper* CKVPTApp::GetProductHelper() { return static_cast<IOrvaProductHelper*>(this); }
Jvt::IJvtGDPRConfirmer* CKVPTApp::GetGDPRConfirmer() {
  return static_cast<Jvt::IJvtGDPRConfirmer*>(this);
}
Jvt::MessageLoop* CKVPTApp::GetMessageLoop() { return Jvt::CKVAppProxy::GetMessageLoop(); }
int CKVPTApp::IsAccountOptionBit4Set() {
  // Bit 4 is the mask 0x10: an option value of 0x30 gives 1, and 0x0F gives 0. Without an account
  // manager the answer is 0.
  return m_accountMgr != nullptr && (m_accountMgr->GetUserOption() & 0x10) != 0 ? 1 : 0;
}
int CKVPTApp::GetExtCount() { return m_extCount; }
Jvt::CStringW CKVPTApp::GetExtText() { return m_extText; }
// A stored 0 is reported as 1; other modes are returned unchanged.
int CKVPTApp::GetExtMode() { return m_extMode != 0 ? m_extMode : 1; }
int CKVPTApp::IsOnPremVersion() { return g_onPremVersion != 0 ? 1 : 0; }
int CKVPTApp::IsJobModeProcess() {
  // One set flag is enough to count as a job process.
  return m_isUploadMemlogProcess || m_isUploadCrashDumpProcess || m_isUpdateInstallOptionProcess ||
                 m_isInstallDesktopShortcutProcess || m_isMonitorAndRecoveryRoomsProcess ||
                 m_isDecryptLogProcess || m_isLogServiceProcess || m_isExtJobProcess
             ? 1
             : 0;
}
int CKVPTApp::CanJoinMultiMeeting() {
  // A process flagged for multi-join is allowed without asking the setting; in other processes
  // IsJoinMultiMeetingEnabled decides.
  return m_isMultiJoinMeetingProcess != 0 ? 1 : IsJoinMultiMeetingEnabled();
}
Jvt::CStringA CKVPTApp::GetWebServiceText() {
  // The web service is null after construction, so the text is empty until a service with a login
  // object is in place.
  if (m_KVWebService == nullptr || m_KVWebService->GetLogin() == nullptr) return {};
  return m_KVWebService->GetLogin()->GetServiceText();
}
int CKVPTApp::ForwardAccountQuery(Jvt::CStringW* name) {
  if (m_accountMgr == nullptr) return 0;
  const Jvt::CStringW text = m_accountMgr->GetUserName();
  // An empty name is written too, so the return value and not the output tells whether there is
  // one. Without an account manager the output is not touched.
  if (name != nullptr) *name = text;
  return text.IsEmpty() ? 0 : 1;
}
int CKVPTApp::ForwardABContactsQuery(Jvt::CStringW* phoneJid) {
  // Without the helper the result is 0 and phoneJid keeps its old value.
  return m_abContactsHelper != nullptr ? m_abContactsHelper->GetPhoneJid(phoneJid) : 0;
}
int CKVPTApp::ForwardToMessengerIfReady(const Jvt::CStringW& text, int32_t value) {
  // A device type of 0 stops the forwarding just as a missing messenger does.
  if (m_nosDeviceInfo.deviceType == 0 || m_messenger == nullptr) return 0;
  const Jvt::CStringW copy(text);
  m_messenger->ForwardFromNotificationHelper(copy, value);
  // Says only that the text was passed on, not what the messenger did with it.
  return 1;
}
int CKVPTApp::ForwardAccountOperation(Jvt::CStringW* email) {
  if (m_accountMgr == nullptr) return 0;
  const Jvt::CStringW text = m_accountMgr->GetEmail();
  // Follows the rule of ForwardAccountQuery: a null output is allowed, and an empty address is
  // written but answered with 0.
  if (email != nullptr) *email = text;
  return text.IsEmpty() ? 0 : 1;
}
int CKVPTApp::SetPTAppSink(IKVPTAppSink* sink) {
  // The pointer is kept as given, null included, and the destructor does not delete it, so the
  // sink stays the caller's to free.
  m_pKVPTAppSink = sink;
  return 1;
}
