// Start-up and shutdown of the application object: the full start-up after the host's
// "notifyAfterInit", the reduced start-up of a job process, both shutdowns, the small host
// notifications and their helpers.
#include <algorithm>

#include "kestrinptappmodule/PTApp/KVPTApp.h"
#include "kestrinptappmodule/PTApp/KVPTAppEndpoints.h"
#include "kestrinptappmodule/PTApp/KVPTAppSink.h"
#include "kestrinptappmodule/calendar/FileNameHelpers.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "outside/jvt/app_context.h"
#include "outside/jvt/client_data.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/main_store.h"
#include "outside/jvt/message_queue.h"
#include "outside/jvt/services.h"

namespace {

// The module id and the class id are used as a pair: LookUp first finds the module, then asks it
// for the class. The result goes to the update manager as an untyped pointer, which may be null.
constexpr char kAutoUpgradeModuleId[] = "com.ruvevu.module.AutoUpgrade";
constexpr char kAutoUpgradeClassId[] = "ruvevu.class.IKVAutoUpgradeAPI";

// Returns null if the queue service or the module is absent. The pointer is untyped, so the
// caller's static_cast must name the interface that belongs to the class id; the compiler can't
// check that match.
void* LookUp(Jvt::IJvtMQService* mq, const char* module_id, const char* class_id) {
  if (mq == nullptr) return nullptr;
  Jvt::IJvtMessageQueueClient* module = mq->QueryModule(module_id);
  return module != nullptr ? module->QueryInterfaceByClassID(class_id) : nullptr;
}

// Folds two null tests into one, so callers test only the returned main object. It also covers a
// web service that exists but has no main object yet.
KV_webservice::IKVWebServiceMain* StartupMain(KV_webservice::IKVWebServiceAPI* ws) {
  return ws != nullptr ? ws->GetMain() : nullptr;
}

}  // namespace

Jvt::IJvtMQService* CKVPTApp::MessageQueueService() { return JvtMQ_GetService(); }

// Every flag is cleared before the command line is read, so a start after a shutdown keeps nothing
// from the previous run, and without a command line the process counts as an ordinary one. The
// names must match exactly, and since there is a single action string, at most one action flag is
// set.
void CKVPTApp::ReadJobFlags() {
  m_isUploadMemlogProcess = m_isUploadCrashDumpProcess = m_isUpdateInstallOptionProcess = 0;
  m_isInstallDesktopShortcutProcess = m_isMonitorAndRecoveryRoomsProcess = 0;
  m_isMultiJoinMeetingProcess = m_isDecryptLogProcess = m_isLogServiceProcess = 0;
  m_isExtJobProcess = 0;
  m_multiJoinQAK.Empty();
  const Jvt::CommandLine* cl = Jvt::CommandLine::ForCurrentProcess();
  if (cl == nullptr) return;
  const std::string action = cl->GetSwitchValueASCII("action");
  if (action == "uploadMemlog") m_isUploadMemlogProcess = 1;
  if (action == "uploadCrashDump") m_isUploadCrashDumpProcess = 1;
  if (action == "updateInstallOption") m_isUpdateInstallOptionProcess = 1;
  if (action == "installDesktopShortcut") m_isInstallDesktopShortcutProcess = 1;
  if (action == "MonitorAndRecoverRooms") m_isMonitorAndRecoveryRoomsProcess = 1;
  if (action == "DecryptLogs") m_isDecryptLogProcess = 1;
  if (action == "logsvc") m_isLogServiceProcess = 1;
  // The exjob switch counts only when no action is given: with action "logsvc" and an exjob value,
  // only m_isLogServiceProcess becomes 1.
  if (action.empty() && !cl->GetSwitchValueASCII("exjob").empty()) m_isExtJobProcess = 1;
  // Independent of the action, so this flag can be set together with one of the flags above.
  // InitIPCWindowsClass and the shutdown both read it to decide whether this process has an IPC
  // window.
  if (cl->GetSwitchValueASCII("MultiJoinMeeting") == "true") m_isMultiJoinMeetingProcess = 1;
  m_multiJoinQAK = Jvt::CStringA(cl->GetSwitchValueASCII("qak").c_str());
}

// Chooses one of three paths from the job flags: an exjob process gets only the timer, a job-mode
// process gets the reduced start, and the others run the full sequence. Each path starts the timer
// as its last step. What is registered or added on the full path is undone in NotifyBeforeAppTerm,
// so a new step here usually needs its counterpart there.
void CKVPTApp::NotifyAfterAppInit() {
  if (m_started) {
    // The host sends this once per module life; a second one would stack a second timer and
    // register every idle handler twice.
    JVT_LOG(2) << "[CKVPTApp::NotifyAfterAppInit] already started, ignored";
    return;
  }
  // Set before any work, so a repeated notification is refused even while this start is still
  // running. NotifyBeforeAppTerm clears it again, which permits a later start.
  m_started = true;
  // Must precede the log line and the branches below, which depend on the flags.
  ReadJobFlags();
  JVT_LOG(1) << "[CKVPTApp::NotifyAfterAppInit] m_isUploadMemlogProcess:" << m_isUploadMemlogProcess
             << " m_isUploadCrashDumpProcess:" << m_isUploadCrashDumpProcess
             << " m_isUpdateInstallOptionProcess:" << m_isUpdateInstallOptionProcess
             << " m_isInstallDesktopShortcutProcess:" << m_isInstallDesktopShortcutProcess
             << " m_isDecryptLogProcess:" << m_isDecryptLogProcess
             << " m_isMonitorAndRecoveryRoomsProcess:" << m_isMonitorAndRecoveryRoomsProcess
             << " m_isMultiJoinMeetingProcess:" << m_isMultiJoinMeetingProcess
             << " m_multiJoinQAK size is:" << m_multiJoinQAK.GetLength()
             << " m_isExtJobProcess:" << m_isExtJobProcess
             << " m_isLogServiceProcess:" << m_isLogServiceProcess;

  // Tested before IsJobModeProcess, so an exjob process never gets a web service or idle handlers
  // from this method.
  if (m_isExtJobProcess) {
    StartMyTimer();
    return;
  }
  if (IsJobModeProcess()) {
    NotifyAfterAppInit_JobMode();
    StartMyTimer();
    return;
  }

  JVT_LOG(1) << "[CKVPTApp::NotifyAfterAppInit] Begin ";
  // This global and g_forceUpdateHandler below hold plain pointers to this object. The shutdown
  // sets both back to null so that they don't outlive it.
  g_invitationEventHandler = static_cast<IInvitationEventHandler*>(this);
  SetupGlobalPolicyObserver();
  if (Jvt::IAppContext* ctx = Jvt::GetAppContext()) {
    ctx->WriteString(L"fake.version", L"", L"DovenaChat");
  }
  Jvt::OrvaVideoProcess_ExitCorrectly();
  g_forceUpdateHandler = static_cast<IOrvaForceUpdateHandler*>(this);
  if (m_fbAuthHelper != nullptr) {
    // An environment of 0 stands for "none": it is stored when the browser library doesn't load,
    // and the shutdown then skips the cleanup.
    m_fbAuthHelper->SetBrowserEnvironment(
        m_fbAuthHelper->LoadBrowserLibrary() ? m_fbAuthHelper->InitBrowserEnvironment() : 0);
  }

  g_jvtMessageQueueService = MessageQueueService();
  // Without the queue service no module can be looked up, so the rest of the start is skipped,
  // including the start-up-finished event. The timer still runs, and the shutdown copes because it
  // tests its pointers for null.
  if (g_jvtMessageQueueService == nullptr) {
    StartMyTimer();
    return;
  }
  // The pointer is borrowed from the module: the shutdown sets it to null and doesn't delete it.
  // It must be filled before the steps below, which pass it on to the managers.
  m_KVWebService = static_cast<KV_webservice::IKVWebServiceAPI*>(LookUp(
      g_jvtMessageQueueService, KV_webservice::kWebServiceModuleId,
      KV_webservice::kWebServiceClassId));

  ConfigureMessageTemplate();

  if (KV_webservice::IKVWebServiceMain* main = StartupMain(m_KVWebService)) {
    main->SetFeatureObject(m_psoFeatureObject);
    // The web-service results reach the application object through its result sink.
    if (m_psoFeatureObject != nullptr) {
      if (KV_webservice::IKVWebServiceSink* sink = m_psoFeatureObject->WebServiceSink()) {
        main->RegisterSink(sink);
      }
    }
    // This object implements several interfaces, and each cast selects the base that the
    // registration expects. The shutdown has no matching unregister calls; it calls Detach on the
    // main object instead.
    main->RegisterAppInstance(static_cast<KV_webservice::IOrvaAppInstance*>(this));
    main->RegisterGoogleAPISink(static_cast<KV_webservice::IOrvaGoogleAPISink*>(this));
    main->RegisterActionLaunchSink(static_cast<KV_webservice::IOrvaActionLaunchSink*>(this));
    // The messenger's sink: the results of the file storage's uploads and downloads.
    main->RegisterMessengerSink(m_messenger != nullptr
                                    ? static_cast<KV_webservice::IOrvaFileServiceSink*>(m_messenger)
                                    : nullptr);
    main->RegisterXmppMicroServiceSink(static_cast<KV_webservice::IXmppMicroServiceSink*>(this));
    // The meeting side has no sink of its own for the web service to call: the place is
    // registered empty.
    main->RegisterMeetingSideSink(nullptr);
    Jvt::IOrvaClientData* client_data = Jvt::GetOrvaClientData();
    void* ws_client_data = main->GetClientData();
    // Both sides must exist. The shutdown later sets this entry to null, before m_KVWebService is
    // dropped.
    if (client_data != nullptr && ws_client_data != nullptr) {
      client_data->SetWebServiceClientData(ws_client_data);
    }
    if (m_assistantAppMgr != nullptr && m_assistantAppMgr->HasCallServiceMgr()) {
      m_assistantAppMgr->SetCallServiceWebService(m_KVWebService);
    }
  }

  if (m_meetingMgr != nullptr) {
    // Links the messenger to the meetings. The shutdown passes null here before it cleans up the
    // messenger.
    m_meetingMgr->SetMessengerMeeting(m_messenger, 0);
    if (m_meetingMgr->HasHelper()) m_meetingMgr->ConnectHelper(m_KVWebService, m_accountMgr);
  }
  if (m_accountMgr != nullptr) m_accountMgr->LoadBackgroundPicture();

  void* upgrade = LookUp(g_jvtMessageQueueService, kAutoUpgradeModuleId, kAutoUpgradeClassId);
  if (m_autoUpdateMgr != nullptr) {
    m_autoUpdateMgr->NotifyAfterInit(upgrade, m_KVWebService,
                                     static_cast<IQPAutoUpdageCallback*>(this));
    // An idle handler added here has to be removed in NotifyBeforeAppTerm, otherwise the idle loop
    // would keep a pointer to an object that has already been stopped.
    AddIdle(m_autoUpdateMgr);
  }
  if (m_outlookPluginHelper != nullptr) m_outlookPluginHelper->SetWebService(m_KVWebService);
  if (m_lyncPluginHelper != nullptr) {
    m_lyncPluginHelper->SetWebService(m_KVWebService);
    AddIdle(m_lyncPluginHelper);
  }
  if (m_confInstanceMgr != nullptr) {
    m_confInstanceMgr->Init(static_cast<ITQNConfInstanceMgrSink*>(this), m_pingListMgr,
                            m_metricsCache);
    AddIdle(m_confInstanceMgr);
  }
  if (m_abContactsHelper != nullptr) {
    m_abContactsHelper->SetWebService(m_KVWebService);
    AddIdle(m_abContactsHelper);
  }
  AddIdle(static_cast<Jvt::IKVIdleHandler*>(this));
  AddIdle(m_xmppMgr);
  AddIdle(m_dataHelper);

  if (!Jvt::BAASecurity_IsEnabled() && m_confInstanceMgr != nullptr) {
    m_confInstanceMgr->GetRoomDeviceId();
  }
  if (m_roomEventLogsMgr != nullptr) m_roomEventLogsMgr->SetWebService(m_KVWebService);
  m_startTime = Jvt::Time::Now();

  ParseCommandLine(Jvt::CStringW());
  LoadConfigFileFromInstaller();

  // Both start at 0, so they read as "not handled" and "no click-once" unless HandleLaunchAction
  // writes them. The first decides on the rejoin below, the second on how the main window is
  // shown.
  int handled = 0;
  int click_once_flag = 0;
  HandleLaunchAction(&handled, &click_once_flag);
  // A start-up without a launch of its own reconnects the meeting handed back before a machine
  // restart (once).
  if (!handled && m_confInstanceMgr != nullptr) m_confInstanceMgr->CheckRestartAndRejoin();

  if (m_forceUpdateHelper != nullptr) {
    m_forceUpdateHelper->ClearAllActions(static_cast<IOrvaForceUpdateHandler*>(this));
  }
  if (m_p2pHelper != nullptr) {
    m_p2pHelper->Start(m_KVWebService, m_pingListMgr, static_cast<IQPP2PLogger*>(this),
                       IsLaunchedByWeb());
  }
  // With no job flag set this call does nothing. The memory-log process is left out because its
  // upload is started from the job-mode path, and a second call would replace the list of request
  // ids being waited for.
  if (!m_isUploadMemlogProcess) HandleTrivalJobs();
  if (m_pingListMgr != nullptr) {
    m_pingListMgr->NotifyAfterInit(static_cast<IOrvaPingListSink*>(this));
  }

  if (Jvt::IKVUIProvider* ui = GetUIProvider()) {
    const Jvt::CommandLine* cl = Jvt::CommandLine::ForCurrentProcess();
    // Only the exact value "true" hides the window.
    const bool hidden = cl != nullptr && cl->GetSwitchValueASCII("background") == "true";
    // A web launch for joining wins over the background switch: action "join" with background
    // "true" and click_once_flag 0 passes 1, not 3. Without such a launch, background "true"
    // passes 3 and an ordinary start passes 0.
    if (click_once_flag == 0 && IsLaunchedByWebForJoin()) {
      ui->ShowMainWindow(1, 2, 0);
    } else {
      ui->ShowMainWindow(hidden ? 3 : 0, 2, 0);
    }
  }

  if (m_notificationMgr != nullptr) {
    m_notificationMgr->Init(static_cast<IOrvaNotificationHelper*>(this),
                            static_cast<IOrvaNotificationSink*>(this));
    m_notificationMgr->SetWebService(m_KVWebService);
    // The host depends on the web domain, so this needs m_KVWebService to be set already;
    // otherwise GetGatewayHost can't recognise the development domain.
    m_notificationMgr->SetGatewayHost(GetGatewayHost());
  }
  if (m_messenger != nullptr) {
    m_messenger->SetupAfterAppInit(static_cast<ns_orva_messager::IOrvaMessagerUtil*>(this),
                                   m_fileContentMgr, m_notificationMgr, m_metricsCache);
  }

  // Created only if none exists. This object owns the service and deletes it in the shutdown,
  // which also resets the pointer so that the next start creates a new one.
  if (m_localShareFactory != nullptr && m_localShareService == nullptr) {
    m_localShareService = m_localShareFactory->InitService(
        static_cast<localshare_service::IOrvaLocalShareServiceHelper*>(this),
        static_cast<IWebReqRunnerProvider*>(this));
  }
  // Also reached when there is no factory. The start carries on without the service.
  if (m_localShareService == nullptr) {
    JVT_LOG(1) << "[CKVPTApp::NotifyAfterAppInit] ERROR! Failed to init local-share service.";
  }
  if (m_mediaAPI != nullptr) m_mediaAPI->InitWith(static_cast<pt_media::IMediaAPIWorker*>(this));
  if (m_detectRoomHelper != nullptr) {
    m_detectRoomHelper->SetHelpers(
        static_cast<localshare_service::IOrvaLocalShareServiceHelper*>(this),
        static_cast<IWebReqRunnerProvider*>(this));
    m_detectRoomHelper->AddObserver(static_cast<detect_qr::IDetectRoomObserver*>(this));
  }
  // Sent after the managers have been set up, so a listener can use them. The early returns above
  // don't send it.
  if (m_pKVPTAppSink != nullptr) m_pKVPTAppSink->OnAppEvent(kAppEventStartUpFinished, 0);
  JVT_LOG(1) << "[CKVPTApp::NotifyAfterAppInit] End ";
  StartMyTimer();
}

// Sets up just enough for a job to talk to the web service: no managers, no window and no launch
// action. The caller starts the timer afterwards, even when this returns early.
void CKVPTApp::NotifyAfterAppInit_JobMode() {
  JVT_LOG(1) << "[CKVPTApp::NotifyAfterAppInit_JobMode] Begin ";
  g_jvtMessageQueueService = MessageQueueService();
  if (g_jvtMessageQueueService == nullptr) return;
  m_KVWebService = static_cast<KV_webservice::IKVWebServiceAPI*>(LookUp(
      g_jvtMessageQueueService, KV_webservice::kWebServiceModuleId,
      KV_webservice::kWebServiceClassId));
  ConfigureMessageTemplate();
  if (KV_webservice::IKVWebServiceMain* main = StartupMain(m_KVWebService)) {
    main->SetFeatureObject(m_psoFeatureObject);
    main->RegisterAppInstance(static_cast<KV_webservice::IOrvaAppInstance*>(this));
  }
  // Removed again in NotifyBeforeAppTerm_JobMode, the only idle handler that this path adds.
  AddIdle(static_cast<Jvt::IKVIdleHandler*>(this));
  // The memory-log job starts its upload here: nothing else would start it.
  HandleTrivalJobs();
  JVT_LOG(1) << "[CKVPTApp::NotifyAfterAppInit_JobMode] End ";
}

// Runs the job named by the flags, testing them in order and handling the first that is set. Most
// jobs finish within the call and post the quit message at once; the two upload jobs stay alive
// until SinkSendClientLogs has seen their results.
void CKVPTApp::HandleTrivalJobs() {
  if (m_isUploadCrashDumpProcess) return;  // waits for the results of its uploads
  if (m_isUploadMemlogProcess) {
    if (m_KVWebService != nullptr && m_jobHelper != nullptr) {
      m_memlogUploadReqIds = m_jobHelper->UploadMemoryLogs(m_KVWebService);
    }
    // The list is also empty when the web service or the job helper is null. No result would then
    // ever arrive to end the process, so it quits here.
    if (m_memlogUploadReqIds.empty()) {
      JVT_LOG(1) << "[CKVPTApp::HandleTrivalJobs] Terminate my self due to no memory log to upload.";
      Jvt::PostQuitMessage(0);
    }
    return;
  }
  if (m_isUpdateInstallOptionProcess) {
    Jvt::PostQuitMessage(0);
    return;
  }
  if (m_isInstallDesktopShortcutProcess) {
    if (m_jobHelper != nullptr) m_jobHelper->InstallRoomAppShortcut();
    Jvt::PostQuitMessage(0);
    return;
  }
  if (m_isMonitorAndRecoveryRoomsProcess) {
    if (m_jobHelper != nullptr) m_jobHelper->StartMonitorAndRecoverRooms();
    Jvt::PostQuitMessage(0);
    return;
  }
  if (m_isDecryptLogProcess) {
    Jvt::PostQuitMessage(0);
    return;
  }
}

// Crosses off one finished upload and ends the process once none is left. With memory-log ids A
// and B, the result for A leaves B and the process goes on; the result for B empties the list and
// posts the quit message.
void CKVPTApp::SinkSendClientLogs(const Jvt::CStringW& requestId) {
  // In a process that isn't an upload job the list is null, so the result is only logged and the
  // process never quits from here.
  std::vector<Jvt::CStringW>* list = m_isUploadMemlogProcess     ? &m_memlogUploadReqIds
                                     : m_isUploadCrashDumpProcess ? &m_crashDumpUploadReqIds
                                                                  : nullptr;
  bool terminate = false;
  if (list != nullptr) {
    auto it = std::find(list->begin(), list->end(), requestId);
    // Removes a single entry, so an id listed twice needs two results.
    if (it != list->end()) list->erase(it);
    terminate = list->empty();
  }
  JVT_LOG(1) << "[CKVPTApp::SinkSendClientLogs] ReqID:" << requestId
             << " bTerminateMyself:" << terminate;
  if (terminate) Jvt::PostQuitMessage(0);
}

// Takes down the full start. The web service stays reachable through the first part because
// several steps still use it, and it is dropped only after its network has been stopped. The order
// of these steps matters more than their grouping suggests.
void CKVPTApp::NotifyBeforeAppTerm() {
  m_started = false;
  m_pendingLoginResponse.ClearUser();
  if (m_assistantAppMgr != nullptr) m_assistantAppMgr->OnAppWillTerm();
  // Stands before the branch because both the job-mode and the full start run the timer.
  StopMyTimer();
  // An exjob process takes the long path below even if it counts as job mode. It started only the
  // timer, so most steps there find null pointers or nothing to undo.
  if (IsJobModeProcess() && !m_isExtJobProcess) {
    NotifyBeforeAppTerm_JobMode();
    return;
  }
  JVT_LOG(1) << "[CKVPTApp::NotifyBeforeAppTerm] Begin ";
  if (m_meetingMgr != nullptr) m_meetingMgr->SetMessengerMeeting(nullptr, 0);
  g_invitationEventHandler = nullptr;
  if (m_linkCrawler != nullptr) m_linkCrawler->Stop();
  if (m_syncGroupMember != nullptr) m_syncGroupMember->Stop();
  if (m_messageTemplate != nullptr) m_messageTemplate->Reset();
  // Needs m_KVWebService, so it can't move below the line that sets it to null.
  if (KV_webservice::IKVWebServiceMain* main = StartupMain(m_KVWebService)) main->Detach(0);
  if (m_notificationMgr != nullptr) m_notificationMgr->Stop();
  if (m_pingListMgr != nullptr) m_pingListMgr->Stop();
  if (m_p2pHelper != nullptr) m_p2pHelper->Stop();

  RemoveIdle(static_cast<Jvt::IKVIdleHandler*>(this));
  if (m_confInstanceMgr != nullptr) {
    m_confInstanceMgr->Stop();
    RemoveIdle(m_confInstanceMgr);
  }
  if (m_abContactsHelper != nullptr) {
    m_abContactsHelper->SetWebService(nullptr);
    RemoveIdle(m_abContactsHelper);
  }
  RemoveIdle(m_xmppMgr);
  RemoveIdle(m_dataHelper);

  if (Jvt::IKVUIProvider* ui = GetUIProvider()) ui->ShowMainWindow(1, 0, 0);

  if (!m_configFile.IsEmpty()) {
    // The file is deleted only if this check accepts it, since its name comes from the launch. A
    // refused file stays on disk and is logged.
    if (IsWritableConfigFile(m_configFile)) {
      if (Jvt::IAppContext* ctx = Jvt::CreateAppContext(m_configFile.GetString(), 0, 0)) {
        ctx->RemoveContext();
      }
    } else {
      JVT_LOG(2) << "[CKVPTApp::NotifyBeforeAppTerm] the launch configuration file is not "
                    "removed: not a regular file in the launch folder";
    }
    // Cleared in both cases, so another shutdown doesn't try the same file again.
    m_configFile.Empty();
  }

  if (m_autoUpdateMgr != nullptr) {
    RemoveIdle(m_autoUpdateMgr);
    m_autoUpdateMgr->Stop();
  }
  RemoveIdle(m_lyncPluginHelper);
  if (m_roomEventLogsMgr != nullptr) m_roomEventLogsMgr->Clear();

  // Mirrors InitIPCWindowsClass, which creates no window in a multi-join process.
  if (!m_isMultiJoinMeetingProcess) {
    // IsWindow guards against a handle whose window has already gone. The fields below are reset
    // regardless, so a later InitIPCWindowsClass can create a new window.
    if (m_ipcWindowFactory != nullptr && m_ipcWindow.window != 0 &&
        m_ipcWindowFactory->IsWindow(m_ipcWindow.window)) {
      m_ipcWindowFactory->DestroyWindow(m_ipcWindow.window);
    }
    m_ipcWindow.window = 0;
    m_ipcWindow.sink = nullptr;
  }

  if (m_fbAuthHelper != nullptr && m_fbAuthHelper->GetBrowserEnvironment() != 0) {
    m_fbAuthHelper->CleanupBrowserEnvironment(m_fbAuthHelper->GetBrowserEnvironment());
    // Resetting to 0 keeps a second shutdown from cleaning up the same environment twice.
    m_fbAuthHelper->SetBrowserEnvironment(0);
  }

  // Has to run while the pointer is still set. The client data entry is cleared too, so it doesn't
  // keep pointing into the web service.
  if (m_KVWebService != nullptr) {
    if (KV_webservice::IKVWebServiceNetwork* net = m_KVWebService->GetNetwork()) {
      net->StopNetwork();
    }
    if (Jvt::IOrvaClientData* client_data = Jvt::GetOrvaClientData()) {
      client_data->SetWebServiceClientData(nullptr);
    }
  }
  g_forceUpdateHandler = nullptr;

  if (m_meetingMgr != nullptr) {
    m_meetingMgr->ClearList();
    m_meetingMgr->ClearRecordings();
  }
  // From here on StartupMain returns null. The messenger and XMPP clean-up that follows therefore
  // runs without a web service, and InitWebDomain would return 0.
  m_KVWebService = nullptr;
  if (m_messenger != nullptr) m_messenger->CleanupBeforeAppTerm();
  if (m_xmppMgr != nullptr) m_xmppMgr->Stop();

  if (m_localShareService != nullptr) {
    // Stopped before it is deleted.
    m_localShareService->Stop();
    delete m_localShareService;
    m_localShareService = nullptr;
  }
  if (m_detectRoomHelper != nullptr) {
    // The cast must be the same as in AddObserver, so that the helper is given the same pointer to
    // remove.
    m_detectRoomHelper->RemoveObserver(static_cast<detect_qr::IDetectRoomObserver*>(this));
    m_detectRoomHelper->Stop();
  }
  TermGlobalPolicyObserver();
  JVT_LOG(1) << "[CKVPTApp::NotifyBeforeAppTerm] End ";
}

// Undoes the two lasting effects of the job-mode start. The caller has already stopped the timer.
void CKVPTApp::NotifyBeforeAppTerm_JobMode() {
  JVT_LOG(1) << "[CKVPTApp::NotifyBeforeAppTerm_JobMode] Begin ";
  RemoveIdle(static_cast<Jvt::IKVIdleHandler*>(this));
  m_KVWebService = nullptr;
  JVT_LOG(1) << "[CKVPTApp::NotifyBeforeAppTerm_JobMode] End ";
}

void CKVPTApp::NotifyAppActive() {
  JVT_LOG(1) << "[CKVPTApp::NotifyAppActive]";
  // Activation gives the re-login count a fresh start, as the loss of the network does in
  // NotifyNetworkState.
  m_reloginCount = 0;
  if (m_xmppWrapper != nullptr) m_xmppWrapper->NotifyAppActive(0);
}

void CKVPTApp::NotifyAppInActive() {
  JVT_LOG(1) << "[CKVPTApp::NotifyAppInActive]";
  if (m_notificationSettingMgr != nullptr) m_notificationSettingMgr->NotifyAppInActive();
  if (m_messenger != nullptr) m_messenger->NotifyAppInActive();
}

// State 0 means the network is down; any other value counts as up. The notification manager hears
// only of the loss, while the XMPP wrapper is told of both: state 0 passes true, state 2 passes
// false.
void CKVPTApp::NotifyNetworkState(uint32_t state, uint32_t flag) {
  JVT_LOG(1) << "[CKVPTApp::NotifyNetworkState] State: " << state << " Flag:" << flag;
  if (state == 0) {
    m_reloginCount = 0;
    if (m_notificationMgr != nullptr) m_notificationMgr->NotifyNetworkState(state);
  }
  if (m_xmppWrapper != nullptr) m_xmppWrapper->NotifyNetworkDown(state == 0);
}

void CKVPTApp::NotifyAppEvent(uint32_t eventId, const Jvt::CStringW& param) {
  JVT_LOG(1) << "[CKVPTApp::NotifyAppEvent] eventID: " << eventId << " param:" << param;
  // Only event 0 is passed on to the user interface; the others are just logged, and param is
  // never forwarded.
  if (eventId == 0 && m_pKVPTAppSink != nullptr) {
    m_pKVPTAppSink->OnAppEvent(kAppEventHostEvent0, 0);
  }
}

void CKVPTApp::BeforeAppEnterForeground() {
  JVT_LOG(1) << "[CKVPTApp::BeforeAppEnterForeground]";
}

void CKVPTApp::BeforeAppActiveReLogin() {
  JVT_LOG(1) << "[CKVPTApp::BeforeAppActiveReLogin]";
  if (m_xmppWrapper != nullptr) m_xmppWrapper->StartReloginHelper();
}

// Returns the web service's own result, or 0 when there is none. It works only between the point
// where the start looks up the web service and the shutdown, so a call before "notifyAfterInit"
// changes nothing.
int CKVPTApp::InitWebDomain(const wchar_t* domain) {
  const Jvt::CStringW d(domain);
  JVT_LOG(1) << "[CKVPTApp::InitWebDomain] Domain:" << d;
  if (KV_webservice::IKVWebServiceMain* main = StartupMain(m_KVWebService)) {
    return main->SetWebDomain(d);
  }
  JVT_LOG(2) << "[CKVPTApp::InitWebDomain] Web-Service object is NULL";
  return 0;
}

int CKVPTApp::InitNOSServer(const wchar_t* http, const wchar_t* tcp, uint32_t port) {
  JVT_LOG(1) << "[CKVPTApp::InitNOSServer] Http:" << Jvt::CStringW(http)
             << " TCP:" << Jvt::CStringW(tcp) << " Port:" << port;
  return 0;
}

// Returns 1 if a window exists afterwards, otherwise 0. A repeated call returns 1 for the first
// window, whatever class name it passes. After a failed allocation the handle stays 0, so the next
// call tries again.
int CKVPTApp::InitIPCWindowsClass(const wchar_t* class_name) {
  const Jvt::CStringW name(class_name);
  JVT_LOG(1) << "[CKVPTApp::InitIPCWindowsClass] className:" << name
             << " m_isMultiJoinMeetingProcess:" << m_isMultiJoinMeetingProcess;
  if (m_isMultiJoinMeetingProcess || m_ipcWindowFactory == nullptr) return 0;
  if (m_ipcWindow.window != 0) return 1;  // one window per object
  // The sink is stored first because the allocation on the next line takes it from this field.
  m_ipcWindow.sink = static_cast<IQPPTAppIPCSink*>(this);
  m_ipcWindow.window = m_ipcWindowFactory->AllocateWnd(name.GetString(), m_ipcWindow.sink);
  return m_ipcWindow.window != 0 ? 1 : 0;
}

void CKVPTApp::GetLogHome(Jvt::CStringW* path) {
  if (path == nullptr) return;
  GetLogHomePath(path);
  JVT_LOG(1) << "[CKVPTApp::GetLogHome] path  is  " << *path;
}

// Picks the host in three steps: a non-empty gateway from the stored end points, then the
// development gateway if the web domain is the development address, then the default gateway.
Jvt::CStringW CKVPTApp::GetGatewayHost() {
  if (m_endPoints.HasGateway() && !m_endPoints.Get(EndPointsRecord::kGateway).IsEmpty()) {
    return m_endPoints.Get(EndPointsRecord::kGateway);
  }
  const KVPTAppEndpoints e = ReadKVPTAppEndpoints();
  Jvt::CStringW domain;
  if (KV_webservice::IKVWebServiceMain* main = StartupMain(m_KVWebService)) domain = main->GetWebDomain(0);
  // The domain must equal the scheme plus the address exactly; a trailing slash would already lead
  // to the default gateway. Without a web service the domain is empty and the default is used as
  // well.
  if (!domain.IsEmpty() &&
      (domain == L"http://" + e.devWebAddress || domain == L"https://" + e.devWebAddress)) {
    return e.devGatewayHost;
  }
  return e.gatewayHost;
}

// True for the launch actions "join", "start" and "url-ds". The result is handed to the P2P helper
// at start-up. A missing property store or a failed read counts as not launched by the web.
int CKVPTApp::IsLaunchedByWeb() {
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  Jvt::CStringW action;
  if (props == nullptr ||
      props->GetStringValue(L"com.orva.client.launchAction", &action, L"OrvaChat") != 1) {
    return 0;
  }
  return action == L"join" || action == L"start" || action == L"url-ds" ? 1 : 0;
}

// Same reading as IsLaunchedByWeb but without "start": a launch to start a meeting gives 1 there
// and 0 here, so the main window is then shown as in an ordinary start.
int CKVPTApp::IsLaunchedByWebForJoin() {
  Jvt::IOrvaAppPropData* props = Jvt::GetOrvaAppPropData();
  Jvt::CStringW action;
  if (props == nullptr ||
      props->GetStringValue(L"com.orva.client.launchAction", &action, L"OrvaChat") != 1) {
    return 0;
  }
  return action == L"join" || action == L"url-ds" ? 1 : 0;
}
