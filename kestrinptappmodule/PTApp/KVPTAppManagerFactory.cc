// The manager factory of this build: every manager is its real class (the process's one for the
// forced-update helper, reached through an accessor).
#include "kestrinptappmodule/PTApp/KVPTAppManagerFactory.h"
#include "kestrinptappmodule/xmpp/XmppManagers.h"

#include <new>

#include "kestrinptappmodule/browser/FBAuthHelperImpl.h"
#include "kestrinptappmodule/confinstance/TQNConfInstanceMgr.h"
#include "kestrinptappmodule/ipc/IPCManagers.h"
#include "kestrinptappmodule/ipc/QPPTAppIPCWin.h"
#include "kestrinptappmodule/mmessager/FileContentMgr.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MemberFactory/OrvaMessengerMemberFactory.h"
#include "kestrinptappmodule/notification/OrvaNotificationMgr.h"
#include "kestrinptappmodule/p2p/OrvaPingListManager.h"
#include "kestrinptappmodule/p2p/QPP2PHelper.h"
#include "kestrinptappmodule/common/qAssistant/sip/PhoneManagers.h"
#include "kestrinptappmodule/syncgroupmember/SyncGroupMember.h"
#include "kestrinptappmodule/update/AutoUpdateMgr.h"
#include "kestrinptappmodule/update/PluginDownloadHelperImpl.h"
#include "kestrinptappmodule/update/ForceUpdateHelperImpl.h"
#include "kestrinptappmodule/update/JobHelperImpl.h"

// Creates the application object's managers on demand, one Create method per manager. Apart from
// the metrics broker, each Create first passes its own enumerator to Allow and answers null when
// that says no. Allow is virtual and answers true here, so a subclass can refuse one manager by
// overriding this single method, without touching the Creates. The methods keep no record of what
// they made: a second call to a Create that uses new builds a second object, so keeping one
// instance is up to the caller. Null stands for both a refusal and a failed allocation, and the
// caller cannot tell them apart.
bool CKVPTAppManagerFactory::Allow(KVPTAppManager) { return true; }

// This is the pattern most Creates follow. Allow is asked before new, so a refused manager's
// constructor does not run at all. The nothrow form of new gives null instead of throwing when
// there is no memory for the object, and the constructor is then skipped. It covers that one
// allocation only: an exception thrown inside the constructor still leaves the method. The
// enumerator must match the method, or a subclass refusing one manager would lose another.
COrvaAccountManager* CKVPTAppManagerFactory::CreateAccountManager() {
  return Allow(KVPTAppManager::AccountManager) ? new (std::nothrow) COrvaAccountManager() : nullptr;
}
COrvaABContactsHelper* CKVPTAppManagerFactory::CreateABContactsHelper() {
  return Allow(KVPTAppManager::ABContactsHelper) ? new (std::nothrow) COrvaABContactsHelper() : nullptr;
}
// The caller gets the interface type while the object is the Impl class, so callers depend only on
// CTQNConfInstanceMgr and a subclass may return another implementation. The plug-in helpers, IPC
// window, P2P helper, ping list, job helper and FBAuth helper are split in the same way.
CTQNConfInstanceMgr* CKVPTAppManagerFactory::CreateConfInstanceMgr() {
  return Allow(KVPTAppManager::ConfInstanceMgr) ? new (std::nothrow) CTQNConfInstanceMgrImpl()
                                                : nullptr;
}
CTQNAutoUpdataMgr* CKVPTAppManagerFactory::CreateAutoUpdateMgr() {
  return Allow(KVPTAppManager::AutoUpdateMgr) ? new (std::nothrow) CTQNAutoUpdataMgr() : nullptr;
}
COutlookPluginDownloadHelper* CKVPTAppManagerFactory::CreateOutlookPluginHelper() {
  return Allow(KVPTAppManager::OutlookPluginHelper) ? new (std::nothrow) COutlookPluginDownloadHelperImpl()
                                                    : nullptr;
}
CLyncPluginDownloadHelper* CKVPTAppManagerFactory::CreateLyncPluginHelper() {
  return Allow(KVPTAppManager::LyncPluginHelper) ? new (std::nothrow) CLyncPluginDownloadHelperImpl()
                                                 : nullptr;
}
COrvaRoomsEventLogsMgr* CKVPTAppManagerFactory::CreateRoomEventLogsMgr() {
  return Allow(KVPTAppManager::RoomEventLogsMgr) ? new (std::nothrow) COrvaRoomsEventLogsMgr() : nullptr;
}
QPPTAppIPCWindow* CKVPTAppManagerFactory::CreateIPCWindow() {
  return Allow(KVPTAppManager::IPCWindow) ? new (std::nothrow) QPPTAppIPC_Win() : nullptr;
}
CQPP2PHelperThread* CKVPTAppManagerFactory::CreateP2PHelper() {
  return Allow(KVPTAppManager::P2PHelper) ? new (std::nothrow) CQPP2PHelper() : nullptr;
}
COrvaPingListManager* CKVPTAppManagerFactory::CreatePingListMgr() {
  return Allow(KVPTAppManager::PingListMgr) ? new (std::nothrow) COrvaPingListManagerImpl()
                                            : nullptr;
}
// The qualified name matters: unqualified, COrvaNotificationMgr would name the global type that
// this method returns, not the class in ns_orva_nos that is built here.
COrvaNotificationMgr* CKVPTAppManagerFactory::CreateNotificationMgr() {
  return Allow(KVPTAppManager::NotificationMgr) ? new (std::nothrow) ns_orva_nos::COrvaNotificationMgr()
                                                : nullptr;
}
// Unlike its neighbours this uses the throwing new inside a try, because building the messenger
// takes more than one allocation: the member factory argument is evaluated as part of the same
// expression, and the constructor may allocate too. A bad_alloc from any of these steps becomes
// null, as with the other Creates. Other exception types are not caught and reach the caller.
ns_orva_messager::COrvaMessenger* CKVPTAppManagerFactory::CreateMessenger() {
  if (!Allow(KVPTAppManager::Messenger)) return nullptr;
  try {
    // If the constructor throws, the language frees the memory of the half-built object before the
    // catch runs, so the handler has nothing to delete.
    return new ns_orva_messager::COrvaMessenger(ns_orva_messager::ProductionMessengerMemberFactory());
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
COutlookIPC* CKVPTAppManagerFactory::CreateOutlookIPC() {
  return Allow(KVPTAppManager::OutlookIPC) ? new (std::nothrow) COutlookIPC() : nullptr;
}
COrvaLauncher3rdSdkIPC* CKVPTAppManagerFactory::CreateLauncher3rdSdkIPC() {
  return Allow(KVPTAppManager::Launcher3rdSdkIPC) ? new (std::nothrow) COrvaLauncher3rdSdkIPC()
                                                  : nullptr;
}
pt_media::ZAVMediaAPI* CKVPTAppManagerFactory::CreateMediaAPI() {
  return Allow(KVPTAppManager::MediaAPI) ? new (std::nothrow) pt_media::ZAVMediaAPI() : nullptr;
}
detect_qr::CDetectRoomHelper* CKVPTAppManagerFactory::CreateDetectRoomHelper() {
  return Allow(KVPTAppManager::DetectRoomHelper) ? new (std::nothrow) detect_qr::CDetectRoomHelper()
                                                 : nullptr;
}
// The object comes from a free function rather than from new here, so what happens when memory
// runs out is decided by that function. Allow is still asked first, and a refusal means the
// function is not called.
localshare_service::CLocalShareServiceFactory* CKVPTAppManagerFactory::CreateLocalShareFactory() {
  return Allow(KVPTAppManager::LocalShareFactory) ? localshare_service::NewLocalShareServiceFactory()
                                                  : nullptr;
}
// Allow controls only whether the caller gets access to the helper. Because the helper belongs to
// the process, a refusal here does not mean that no such helper exists, and the result should not
// be assumed to be a fresh, independent object as with the Creates that use new.
COrvaForceUpdateHelper* CKVPTAppManagerFactory::CreateForceUpdateHelper() {
  return Allow(KVPTAppManager::ForceUpdateHelper) ? NewForceUpdateHelperAccess() : nullptr;
}
COrvaJobHelper* CKVPTAppManagerFactory::CreateJobHelper() {
  return Allow(KVPTAppManager::JobHelper) ? new (std::nothrow) COrvaJobHelperImpl() : nullptr;
}
ns_orva_messager::MSGFileContentMgr* CKVPTAppManagerFactory::CreateFileContentMgr() {
  return Allow(KVPTAppManager::FileContentMgr) ? new (std::nothrow) ns_orva_messager::MSGFileContentMgr() : nullptr;
}
ns_orva_messager::MSGFileInfoChecker* CKVPTAppManagerFactory::CreateFileInfoChecker() {
  return Allow(KVPTAppManager::FileInfoChecker) ? new (std::nothrow) ns_orva_messager::MSGFileInfoChecker() : nullptr;
}
ns_orva_messager::PrivateStickerMgrImp* CKVPTAppManagerFactory::CreatePrivateStickerMgr() {
  return Allow(KVPTAppManager::PrivateStickerMgr) ? new (std::nothrow) ns_orva_messager::PrivateStickerMgrImp()
                                                  : nullptr;
}
ns_phone::CallHistoryMgrImp* CKVPTAppManagerFactory::CreateCallHistoryMgr() {
  return Allow(KVPTAppManager::CallHistoryMgr) ? new (std::nothrow) ns_phone::CallHistoryMgrImp() : nullptr;
}
ns_im_notification::NotificationSettingMgrImpl* CKVPTAppManagerFactory::CreateNotificationSettingMgr() {
  return Allow(KVPTAppManager::NotificationSettingMgr) ? new (std::nothrow) ns_im_notification::NotificationSettingMgrImpl()
                                                       : nullptr;
}
ns_orva_messager::LinkCrawlerImpl* CKVPTAppManagerFactory::CreateLinkCrawler() {
  return Allow(KVPTAppManager::LinkCrawler) ? new (std::nothrow) ns_orva_messager::LinkCrawlerImpl() : nullptr;
}
ns_orva_messager::SyncGroupMemberImpl* CKVPTAppManagerFactory::CreateSyncGroupMember() {
  return Allow(KVPTAppManager::SyncGroupMember) ? new (std::nothrow) ns_orva_messager::SyncGroupMemberImpl() : nullptr;
}
ns_orva_messager::COrvaMessageTemplate* CKVPTAppManagerFactory::CreateMessageTemplate() {
  return Allow(KVPTAppManager::MessageTemplate) ? new (std::nothrow) ns_orva_messager::COrvaMessageTemplate()
                                                : nullptr;
}
ns_unsupport_message::UnsupportMessageMgrImpl* CKVPTAppManagerFactory::CreateUnsupportMessageMgr() {
  return Allow(KVPTAppManager::UnsupportMessageMgr) ? new (std::nothrow) ns_unsupport_message::UnsupportMessageMgrImpl()
                                                    : nullptr;
}
ns_orva_messager::SearchMgrImpl* CKVPTAppManagerFactory::CreateSearchMgr() {
  return Allow(KVPTAppManager::SearchMgr) ? new (std::nothrow) ns_orva_messager::SearchMgrImpl() : nullptr;
}
ns_qpns::QpnsMgrImpl* CKVPTAppManagerFactory::CreateQpnsMgr() {
  return Allow(KVPTAppManager::QpnsMgr) ? new (std::nothrow) ns_qpns::QpnsMgrImpl() : nullptr;
}
CKVPTDataHelper* CKVPTAppManagerFactory::CreateDataHelper() {
  return Allow(KVPTAppManager::DataHelper) ? new (std::nothrow) CKVPTDataHelper() : nullptr;
}
CTQNPTXmppMgr* CKVPTAppManagerFactory::CreateXmppMgr() {
  return Allow(KVPTAppManager::XmppMgr) ? new (std::nothrow) CTQNPTXmppMgr() : nullptr;
}
QMPhoneNumberHelper* CKVPTAppManagerFactory::CreatePhoneNumberHelper() {
  return Allow(KVPTAppManager::PhoneNumberHelper) ? new (std::nothrow) QMPhoneNumberHelper() : nullptr;
}
CQMPTMeetingMgr* CKVPTAppManagerFactory::CreateMeetingMgr() {
  return Allow(KVPTAppManager::MeetingMgr) ? new (std::nothrow) CQMPTMeetingMgr() : nullptr;
}
ns_phone::OrvaAssistantAppMgr* CKVPTAppManagerFactory::CreateAssistantAppMgr() {
  return Allow(KVPTAppManager::AssistantAppMgr) ? new (std::nothrow) ns_phone::OrvaAssistantAppMgr() : nullptr;
}
CFBAuthHelper* CKVPTAppManagerFactory::CreateFBAuthHelper() {
  return Allow(KVPTAppManager::FBAuthHelper) ? new (std::nothrow) CFBAuthHelperImpl() : nullptr;
}

// The factory is a function-local static: it is built on the first call, which C++11 makes
// thread-safe, and later calls answer the same address. The caller must not delete it. Sharing it
// is simple because the class has no data members.
CKVPTAppManagerFactory* DefaultKVPTAppManagerFactory() {
  static CKVPTAppManagerFactory factory;
  return &factory;
}

// This one does not ask Allow, and KVPTAppManager has no value for it. A subclass that wants to
// refuse the broker or fail its allocation has to override this method itself; overriding Allow
// has no effect on it. A failed allocation still gives null.
ns_orva_messager::MetricsCacheBroker* CKVPTAppManagerFactory::CreateMetricsCacheBroker() {
  return new (std::nothrow) ns_orva_messager::MetricsCacheBroker();
}
