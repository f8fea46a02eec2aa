// The manager factory of this build: recording doubles for every manager whose subsystem is
// not built yet. A double records "Class::Operation" into the factory's list (when one is set)
// and answers what KVPTAppDoubleAnswersForTesting() holds; it starts nothing, so stopping,
// unhooking and removing it are always safe.
#include "kestrinptappmodule/PTApp/KVPTAppManagerFactory.h"

#include <new>

#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"

namespace {

class Recorder {
 public:
  Recorder(std::vector<std::string>* log, const char* cls) : log_(log), cls_(cls) {}

 protected:
  void Rec(const char* op) const {
    if (log_ != nullptr) log_->push_back(std::string(cls_) + "::" + op);
  }

 private:
  std::vector<std::string>* log_;
  const char* cls_;
};

KVPTAppDoubleAnswers& Answers() { return KVPTAppDoubleAnswersForTesting(); }

#define DOUBLE_CTOR(D, NAME) \
  explicit D(std::vector<std::string>* log) : Recorder(log, NAME) {}

class AccountManagerDouble final : public COrvaAccountManager, Recorder {
 public:
  DOUBLE_CTOR(AccountManagerDouble, "COrvaAccountManager")
  void Init() override { Rec("Init"); }
  uint64_t GetAccountOptionWord() override { return Answers().accountOptionWord; }
};

class FBAuthHelperDouble final : public CFBAuthHelper, Recorder {
 public:
  DOUBLE_CTOR(FBAuthHelperDouble, "CFBAuthHelper")
  bool LoadBrowserLibrary() override {
    Rec("LoadBrowserLibrary");
    return Answers().browserLoads;
  }
  intptr_t InitBrowserEnvironment() override {
    Rec("InitBrowserEnvironment");
    return 7;
  }
  void SetBrowserEnvironment(intptr_t handle) override { handle_ = handle; }
  intptr_t GetBrowserEnvironment() override { return handle_; }
  void CleanupBrowserEnvironment(intptr_t) override { Rec("CleanupBrowserEnvironment"); }

 private:
  intptr_t handle_ = 0;
};

class ConfInstanceMgrDouble final : public CTQNConfInstanceMgr, Recorder {
 public:
  DOUBLE_CTOR(ConfInstanceMgrDouble, "CTQNConfInstanceMgr")
  int OnIdle() override { return 0; }
  void Init(ITQNConfInstanceMgrSink*, COrvaPingListManager*,
            ns_orva_messager::MetricsCacheBroker*) override {
    Rec("Init");
  }
  Jvt::CStringW GetRoomDeviceId() override {
    Rec("GetRoomDeviceId");
    return L"room-device";
  }
  void RunReconnectJob() override { Rec("RunReconnectJob"); }
  void* GetMeetingSideSink() override { return nullptr; }
  void Stop() override { Rec("Stop"); }
};

class AutoUpdateMgrDouble final : public CTQNAutoUpdataMgr, Recorder {
 public:
  DOUBLE_CTOR(AutoUpdateMgrDouble, "CTQNAutoUpdataMgr")
  int OnIdle() override { return 0; }
  void NotifyAfterInit(void*, KV_webservice::IKVWebServiceAPI*, IQPAutoUpdageCallback*) override {
    Rec("NotifyAfterInit");
  }
  void Stop() override { Rec("Stop"); }
};

class OutlookPluginDouble final : public COutlookPluginDownloadHelper, Recorder {
 public:
  DOUBLE_CTOR(OutlookPluginDouble, "COutlookPluginDownloadHelper")
  void SetWebService(KV_webservice::IKVWebServiceAPI*) override { Rec("SetWebService"); }
};

class LyncPluginDouble final : public CLyncPluginDownloadHelper, Recorder {
 public:
  DOUBLE_CTOR(LyncPluginDouble, "CLyncPluginDownloadHelper")
  int OnIdle() override { return 0; }
  void SetWebService(KV_webservice::IKVWebServiceAPI*) override { Rec("SetWebService"); }
};

class RoomEventLogsDouble final : public COrvaRoomsEventLogsMgr, Recorder {
 public:
  DOUBLE_CTOR(RoomEventLogsDouble, "COrvaRoomsEventLogsMgr")
  void SetWebService(KV_webservice::IKVWebServiceAPI*) override { Rec("SetWebService"); }
  void Clear() override { Rec("Clear"); }
};

class IPCWindowDouble final : public QPPTAppIPCWindow, Recorder {
 public:
  DOUBLE_CTOR(IPCWindowDouble, "QPPTAppIPC_Win")
  uintptr_t AllocateWnd(const wchar_t*, IQPPTAppIPCSink*) override {
    Rec("AllocateWnd");
    if (!Answers().ipcWindowMade) return 0;
    live_ = 0x1234;
    return live_;
  }
  bool IsWindow(uintptr_t handle) override { return handle != 0 && handle == live_; }
  void DestroyWindow(uintptr_t handle) override {
    Rec("DestroyWindow");
    if (handle == live_) live_ = 0;
  }

 private:
  uintptr_t live_ = 0;
};

class P2PHelperDouble final : public CQPP2PHelperThread, Recorder {
 public:
  DOUBLE_CTOR(P2PHelperDouble, "CQPP2PHelperThread")
  void Start(KV_webservice::IKVWebServiceAPI*, COrvaPingListManager*, IQPP2PLogger*,
             int launchedByWeb) override {
    Rec(launchedByWeb != 0 ? "Start(web)" : "Start");
  }
  void Stop() override { Rec("Stop"); }
};

class PingListDouble final : public COrvaPingListManager, Recorder {
 public:
  DOUBLE_CTOR(PingListDouble, "COrvaPingListManager")
  void NotifyAfterInit(IOrvaPingListSink*) override { Rec("NotifyAfterInit"); }
  void Stop() override { Rec("Stop"); }
};

class NotificationMgrDouble final : public COrvaNotificationMgr, Recorder {
 public:
  DOUBLE_CTOR(NotificationMgrDouble, "COrvaNotificationMgr")
  void Init(IOrvaNotificationHelper*, IOrvaNotificationSink*) override { Rec("Init"); }
  void SetWebService(KV_webservice::IKVWebServiceAPI*) override { Rec("SetWebService"); }
  void SetGatewayHost(const Jvt::CStringW&) override { Rec("SetGatewayHost"); }
  void NotifyNetworkState(uint32_t) override { Rec("NotifyNetworkState"); }
  void Stop() override { Rec("Stop"); }
};

class XmppWrapperDouble final : public COrvaMMXmppWrapper, Recorder {
 public:
  DOUBLE_CTOR(XmppWrapperDouble, "COrvaMMXmppWrapper")
  void NotifyAppActive(int32_t) override { Rec("NotifyAppActive"); }
  void NotifyNetworkDown(bool down) override {
    Rec(down ? "NotifyNetworkDown(1)" : "NotifyNetworkDown(0)");
  }
  void StartReloginHelper() override { Rec("StartReloginHelper"); }
};

class OutlookIPCDouble final : public COutlookIPC, Recorder {
 public:
  DOUBLE_CTOR(OutlookIPCDouble, "COutlookIPC")
  void SetSink(IQPPTAppIPCSink*) override { Rec("SetSink"); }
};

class LauncherIPCDouble final : public COrvaLauncher3rdSdkIPC, Recorder {
 public:
  DOUBLE_CTOR(LauncherIPCDouble, "COrvaLauncher3rdSdkIPC")
  void SetSink(IQPPTAppIPCSink*) override { Rec("SetSink"); }
};

class MediaAPIDouble final : public pt_media::ZAVMediaAPI, Recorder {
 public:
  DOUBLE_CTOR(MediaAPIDouble, "ZAVMediaAPI")
  void InitWith(pt_media::IMediaAPIWorker*) override { Rec("InitWith"); }
};

class DetectRoomDouble final : public detect_qr::CDetectRoomHelper, Recorder {
 public:
  DOUBLE_CTOR(DetectRoomDouble, "CDetectRoomHelper")
  void SetHelpers(localshare_service::IOrvaLocalShareServiceHelper*,
                  IWebReqRunnerProvider*) override {
    Rec("SetHelpers");
  }
  void AddObserver(detect_qr::IDetectRoomObserver*) override { Rec("AddObserver"); }
  void RemoveObserver(detect_qr::IDetectRoomObserver*) override { Rec("RemoveObserver"); }
  void Stop() override { Rec("Stop"); }
};

class LocalShareDouble final : public localshare_service::CLocalShareService, Recorder {
 public:
  DOUBLE_CTOR(LocalShareDouble, "CLocalShareService")
  void Stop() override { Rec("Stop"); }
};

class LocalShareFactoryDouble final : public localshare_service::CLocalShareServiceFactory,
                                      Recorder {
 public:
  explicit LocalShareFactoryDouble(std::vector<std::string>* log)
      : Recorder(log, "CLocalShareService"), log_(log) {}
  localshare_service::CLocalShareService* InitService(
      localshare_service::IOrvaLocalShareServiceHelper*, IWebReqRunnerProvider*) override {
    Rec("InitService");
    if (!Answers().localShareStarts) return nullptr;
    return new (std::nothrow) LocalShareDouble(log_);
  }

 private:
  std::vector<std::string>* log_;
};

class ForceUpdateDouble final : public COrvaForceUpdateHelper, Recorder {
 public:
  DOUBLE_CTOR(ForceUpdateDouble, "COrvaForceUpdateHelper")
  bool IsNewerVersion(const Jvt::CStringW&) override {
    Rec("IsNewerVersion");
    return Answers().newerVersion;
  }
  void ClearAllActions() override { Rec("ClearAllActions"); }
  bool AddCommandLineAction(const Jvt::CStringW&) override {
    Rec("AddCommandLineAction");
    return Answers().forceUpdateTakesCommandLine;
  }
  bool ReplayStoredAction(int, IOrvaForceUpdateHandler*) override {
    Rec("ReplayStoredAction");
    return false;
  }
};

class JobHelperDouble final : public COrvaJobHelper, Recorder {
 public:
  DOUBLE_CTOR(JobHelperDouble, "COrvaJobHelper")
  void InstallRoomAppShortcut() override { Rec("InstallRoomAppShortcut"); }
  void StartMonitorAndRecoverRooms() override { Rec("StartMonitorAndRecoverRooms"); }
  std::vector<Jvt::CStringW> UploadMemoryLogs(KV_webservice::IKVWebServiceAPI*) override {
    Rec("UploadMemoryLogs");
    return Answers().memlogUploads;
  }
};

class PlainFileContent final : public ns_orva_messager::MSGFileContentMgr {};
class PlainFileInfoChecker final : public ns_orva_messager::MSGFileInfoChecker {};
class PlainStickers final : public ns_orva_messager::PrivateStickerMgrImp {};
class PlainCallHistory final : public ns_phone::CallHistoryMgrImp {};
class PlainUnsupport final : public ns_orva_messager::UnsupportMessageMgrImpl {};
class PlainSearch final : public ns_orva_messager::SearchMgrImpl {};
class PlainQpns final : public ns_qpns::QpnsMgrImpl {};

class NotificationSettingDouble final : public ns_im_notification::NotificationSettingMgrImpl,
                                        Recorder {
 public:
  DOUBLE_CTOR(NotificationSettingDouble, "NotificationSettingMgrImpl")
  void AddListener(SettingEventListener*) override { Rec("AddListener"); }
  void RemoveListener(SettingEventListener*) override { Rec("RemoveListener"); }
  void NotifyAppInActive() override { Rec("NotifyAppInActive"); }
};

class LinkCrawlerDouble final : public ns_orva_messager::LinkCrawlerImpl, Recorder {
 public:
  DOUBLE_CTOR(LinkCrawlerDouble, "LinkCrawlerImpl")
  void Stop() override { Rec("Stop"); }
};

class SyncGroupMemberDouble final : public ns_orva_messager::SyncGroupMemberImpl, Recorder {
 public:
  DOUBLE_CTOR(SyncGroupMemberDouble, "SyncGroupMemberImpl")
  void Stop() override { Rec("Stop"); }
};

class MessageTemplateDouble final : public ns_orva_messager::COrvaMessageTemplate, Recorder {
 public:
  DOUBLE_CTOR(MessageTemplateDouble, "COrvaMessageTemplate")
  void Reset() override { Rec("Reset"); }
  void Prepare(IKVPTAppAPI*, ns_orva_messager::COrvaMessenger*) override { Rec("Prepare"); }
  void RegisterResultSink(KV_webservice::IKVWebServiceAPI*) override {
    Rec("RegisterResultSink");
  }
};

class DataHelperDouble final : public CKVPTDataHelper, Recorder {
 public:
  DOUBLE_CTOR(DataHelperDouble, "CKVPTDataHelper")
  int OnIdle() override { return 0; }
};

class XmppMgrDouble final : public CTQNPTXmppMgr, Recorder {
 public:
  DOUBLE_CTOR(XmppMgrDouble, "CTQNPTXmppMgr")
  int OnIdle() override { return 0; }
  void Stop() override { Rec("Stop"); }
};

class PhoneNumberDouble final : public QMPhoneNumberHelper, Recorder {
 public:
  DOUBLE_CTOR(PhoneNumberDouble, "QMPhoneNumberHelper")
  void SetupTables() override { Rec("SetupTables"); }
};

class MeetingMgrDouble final : public CQMPTMeetingMgr, Recorder {
 public:
  DOUBLE_CTOR(MeetingMgrDouble, "CQMPTMeetingMgr")
  void SetMessengerMeeting(void* meeting, int32_t) override {
    Rec(meeting != nullptr ? "SetMessengerMeeting" : "SetMessengerMeeting(null)");
  }
  bool HasHelper() override { return Answers().meetingHelper; }
  void ConnectHelper(KV_webservice::IKVWebServiceAPI*, COrvaAccountManager*) override {
    Rec("ConnectHelper");
  }
  void Stop() override { Rec("Stop"); }
  void EndMeetingList() override { Rec("EndMeetingList"); }
};

class ABContactsDouble final : public COrvaABContactsHelper, Recorder {
 public:
  DOUBLE_CTOR(ABContactsDouble, "COrvaABContactsHelper")
  int OnIdle() override { return 0; }
  void SetWebService(KV_webservice::IKVWebServiceAPI* ws) override {
    Rec(ws != nullptr ? "SetWebService" : "SetWebService(null)");
  }
};

class AssistantAppDouble final : public ns_phone::OrvaAssistantAppMgr, Recorder {
 public:
  DOUBLE_CTOR(AssistantAppDouble, "OrvaAssistantAppMgr")
  bool HasCallServiceMgr() override { return Answers().callServiceMgr; }
  void SetCallServiceApp(IKVPTAppAPI*) override { Rec("SetCallServiceApp"); }
  void SetCallServiceWebService(KV_webservice::IKVWebServiceAPI*) override {
    Rec("SetCallServiceWebService");
  }
  void OnAppWillTerm() override { Rec("OnAppWillTerm"); }
};

#undef DOUBLE_CTOR

template <typename T, typename... A>
T* Make(CKVPTAppManagerFactory* f, KVPTAppManager which, A&&... args) {
  if (!f->Allow(which)) return nullptr;
  return new (std::nothrow) T(std::forward<A>(args)...);
}

}  // namespace

bool CKVPTAppManagerFactory::Allow(KVPTAppManager) { return true; }

#define MAKE(Kind, Type) return Make<Type>(this, KVPTAppManager::Kind, log_)
#define MAKE_PLAIN(Kind, Type) return Make<Type>(this, KVPTAppManager::Kind)

COrvaAccountManager* CKVPTAppManagerFactory::CreateAccountManager() { MAKE(AccountManager, AccountManagerDouble); }
COrvaABContactsHelper* CKVPTAppManagerFactory::CreateABContactsHelper() { MAKE(ABContactsHelper, ABContactsDouble); }
CTQNConfInstanceMgr* CKVPTAppManagerFactory::CreateConfInstanceMgr() { MAKE(ConfInstanceMgr, ConfInstanceMgrDouble); }
CTQNAutoUpdataMgr* CKVPTAppManagerFactory::CreateAutoUpdateMgr() { MAKE(AutoUpdateMgr, AutoUpdateMgrDouble); }
COutlookPluginDownloadHelper* CKVPTAppManagerFactory::CreateOutlookPluginHelper() { MAKE(OutlookPluginHelper, OutlookPluginDouble); }
CLyncPluginDownloadHelper* CKVPTAppManagerFactory::CreateLyncPluginHelper() { MAKE(LyncPluginHelper, LyncPluginDouble); }
COrvaRoomsEventLogsMgr* CKVPTAppManagerFactory::CreateRoomEventLogsMgr() { MAKE(RoomEventLogsMgr, RoomEventLogsDouble); }
QPPTAppIPCWindow* CKVPTAppManagerFactory::CreateIPCWindow() { MAKE(IPCWindow, IPCWindowDouble); }
CQPP2PHelperThread* CKVPTAppManagerFactory::CreateP2PHelper() { MAKE(P2PHelper, P2PHelperDouble); }
COrvaPingListManager* CKVPTAppManagerFactory::CreatePingListMgr() { MAKE(PingListMgr, PingListDouble); }
COrvaNotificationMgr* CKVPTAppManagerFactory::CreateNotificationMgr() { MAKE(NotificationMgr, NotificationMgrDouble); }
ns_orva_messager::COrvaMessenger* CKVPTAppManagerFactory::CreateMessenger() {
  if (!Allow(KVPTAppManager::Messenger)) return nullptr;
  try {
    return new ns_orva_messager::COrvaMessenger();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
COrvaMMXmppWrapper* CKVPTAppManagerFactory::CreateXmppWrapper() { MAKE(XmppWrapper, XmppWrapperDouble); }
COutlookIPC* CKVPTAppManagerFactory::CreateOutlookIPC() { MAKE(OutlookIPC, OutlookIPCDouble); }
COrvaLauncher3rdSdkIPC* CKVPTAppManagerFactory::CreateLauncher3rdSdkIPC() { MAKE(Launcher3rdSdkIPC, LauncherIPCDouble); }
pt_media::ZAVMediaAPI* CKVPTAppManagerFactory::CreateMediaAPI() { MAKE(MediaAPI, MediaAPIDouble); }
detect_qr::CDetectRoomHelper* CKVPTAppManagerFactory::CreateDetectRoomHelper() { MAKE(DetectRoomHelper, DetectRoomDouble); }
localshare_service::CLocalShareServiceFactory* CKVPTAppManagerFactory::CreateLocalShareFactory() { MAKE(LocalShareFactory, LocalShareFactoryDouble); }
COrvaForceUpdateHelper* CKVPTAppManagerFactory::CreateForceUpdateHelper() { MAKE(ForceUpdateHelper, ForceUpdateDouble); }
COrvaJobHelper* CKVPTAppManagerFactory::CreateJobHelper() { MAKE(JobHelper, JobHelperDouble); }
ns_orva_messager::MSGFileContentMgr* CKVPTAppManagerFactory::CreateFileContentMgr() { MAKE_PLAIN(FileContentMgr, PlainFileContent); }
ns_orva_messager::MSGFileInfoChecker* CKVPTAppManagerFactory::CreateFileInfoChecker() { MAKE_PLAIN(FileInfoChecker, PlainFileInfoChecker); }
ns_orva_messager::PrivateStickerMgrImp* CKVPTAppManagerFactory::CreatePrivateStickerMgr() { MAKE_PLAIN(PrivateStickerMgr, PlainStickers); }
ns_phone::CallHistoryMgrImp* CKVPTAppManagerFactory::CreateCallHistoryMgr() { MAKE_PLAIN(CallHistoryMgr, PlainCallHistory); }
ns_im_notification::NotificationSettingMgrImpl* CKVPTAppManagerFactory::CreateNotificationSettingMgr() { MAKE(NotificationSettingMgr, NotificationSettingDouble); }
ns_orva_messager::LinkCrawlerImpl* CKVPTAppManagerFactory::CreateLinkCrawler() { MAKE(LinkCrawler, LinkCrawlerDouble); }
ns_orva_messager::SyncGroupMemberImpl* CKVPTAppManagerFactory::CreateSyncGroupMember() { MAKE(SyncGroupMember, SyncGroupMemberDouble); }
ns_orva_messager::COrvaMessageTemplate* CKVPTAppManagerFactory::CreateMessageTemplate() { MAKE(MessageTemplate, MessageTemplateDouble); }
ns_orva_messager::UnsupportMessageMgrImpl* CKVPTAppManagerFactory::CreateUnsupportMessageMgr() { MAKE_PLAIN(UnsupportMessageMgr, PlainUnsupport); }
ns_orva_messager::SearchMgrImpl* CKVPTAppManagerFactory::CreateSearchMgr() { MAKE_PLAIN(SearchMgr, PlainSearch); }
ns_qpns::QpnsMgrImpl* CKVPTAppManagerFactory::CreateQpnsMgr() { MAKE_PLAIN(QpnsMgr, PlainQpns); }
CKVPTDataHelper* CKVPTAppManagerFactory::CreateDataHelper() { MAKE(DataHelper, DataHelperDouble); }
CTQNPTXmppMgr* CKVPTAppManagerFactory::CreateXmppMgr() { MAKE(XmppMgr, XmppMgrDouble); }
QMPhoneNumberHelper* CKVPTAppManagerFactory::CreatePhoneNumberHelper() { MAKE(PhoneNumberHelper, PhoneNumberDouble); }
CQMPTMeetingMgr* CKVPTAppManagerFactory::CreateMeetingMgr() { MAKE(MeetingMgr, MeetingMgrDouble); }
ns_phone::OrvaAssistantAppMgr* CKVPTAppManagerFactory::CreateAssistantAppMgr() { MAKE(AssistantAppMgr, AssistantAppDouble); }
CFBAuthHelper* CKVPTAppManagerFactory::CreateFBAuthHelper() { MAKE(FBAuthHelper, FBAuthHelperDouble); }

#undef MAKE
#undef MAKE_PLAIN

CKVPTAppManagerFactory* DefaultKVPTAppManagerFactory() {
  static CKVPTAppManagerFactory factory;
  return &factory;
}

KVPTAppDoubleAnswers& KVPTAppDoubleAnswersForTesting() {
  static KVPTAppDoubleAnswers answers;
  return answers;
}
