// The one factory of the application object's managers. Each Create answers a new object or
// null (an allocation that failed; the application object then goes on without it). The
// factory of this build makes the real managers; a subclass may make others in their place or
// fail allocations through Allow.
#pragma once

#include "kestrinptappmodule/accounts/FBAuthHelper.h"
#include "kestrinptappmodule/accounts/OrvaAccountManager.h"
#include "kestrinptappmodule/calendar/ABContactsHelper.h"
#include "kestrinptappmodule/calendar/PhoneNumberHelpers.h"
#include "kestrinptappmodule/calendar/QMPTMeetingMgr.h"
#include "kestrinptappmodule/confinstance/ConfInstanceMgr.h"
#include "kestrinptappmodule/ipc/IPCManagers.h"
#include "kestrinptappmodule/localshare/LocalShareManagers.h"
#include "kestrinptappmodule/mediaapi/MediaAPI.h"
#include "kestrinptappmodule/mmessager/FileManagers.h"
#include "kestrinptappmodule/mmessager/MessagingExtras.h"
#include "kestrinptappmodule/mmessager/MetricsCacheBroker.h"
#include "kestrinptappmodule/mmessager/UnsupportMessage/UnsupportMessageMgrImpl.h"
#include "kestrinptappmodule/notification/NotificationMgr.h"
#include "kestrinptappmodule/p2p/P2PManagers.h"
#include "kestrinptappmodule/common/qAssistant/sip/PhoneManagers.h"
#include "kestrinptappmodule/qpns/QpnsMgr.h"
#include "kestrinptappmodule/search/SearchMgr.h"
#include "kestrinptappmodule/syncgroupmember/SyncGroupMember.h"
#include "kestrinptappmodule/update/AutoUpdateMgr.h"
#include "kestrinptappmodule/update/ForceUpdateHelper.h"
#include "kestrinptappmodule/update/JobHelper.h"
#include "kestrinptappmodule/update/PluginDownloadHelpers.h"
#include "kestrinptappmodule/update/RoomsEventLogsMgr.h"
#include "kestrinptappmodule/xmpp/XmppManagers.h"

namespace ns_orva_messager {
// A pointer return type needs only a declaration, so code that includes this header does not pull
// in the messenger's definition. Code that creates, deletes or calls into the messenger must
// include the full class, as the factory's source does.
class COrvaMessenger;
class COrvaMMXmppWrapper;
}  // namespace ns_orva_messager

// The managers, in the order the application object's constructor creates them.
enum class KVPTAppManager : int {
  // Values count up from 0 in declaration order, so inserting or moving an entry changes the
  // number of every entry after it. Add a manager before kCount, at the place where it is created,
  // and give it a Create method that passes the new value to Allow.
  AccountManager,
  ABContactsHelper,
  ConfInstanceMgr,
  AutoUpdateMgr,
  OutlookPluginHelper,
  LyncPluginHelper,
  RoomEventLogsMgr,
  IPCWindow,
  P2PHelper,
  PingListMgr,
  NotificationMgr,
  Messenger,
  OutlookIPC,
  Launcher3rdSdkIPC,
  MediaAPI,
  DetectRoomHelper,
  LocalShareFactory,
  ForceUpdateHelper,
  JobHelper,
  FileContentMgr,
  FileInfoChecker,
  PrivateStickerMgr,
  CallHistoryMgr,
  NotificationSettingMgr,
  LinkCrawler,
  SyncGroupMember,
  MessageTemplate,
  UnsupportMessageMgr,
  SearchMgr,
  QpnsMgr,
  DataHelper,
  XmppMgr,
  PhoneNumberHelper,
  MeetingMgr,
  AssistantAppMgr,
  FBAuthHelper,
  // Not a manager but the number of them: AccountManager is 0 and FBAuthHelper is 35, so kCount is
  // 36. It must stay last to remain correct, and it is not a value to pass to Allow. As this is a
  // scoped enum, using it as an array size or loop limit needs a cast to int.
  kCount,
};

// Maker of managers with virtual methods throughout, so a subclass can work at two levels:
// override Allow to turn chosen managers into null, or override one Create to supply a different
// object. Where the return type is an interface, the replacement can be any implementation of it;
// where it is a concrete class, the replacement must derive from that class. The class holds no
// state of its own.
class CKVPTAppManagerFactory {
 public:
  // Virtual so that a subclass can be deleted through a pointer to this class. The factory from
  // DefaultKVPTAppManagerFactory is a static object and must not be deleted.
  virtual ~CKVPTAppManagerFactory() = default;
  // Every Create goes through Allow first (tests fail allocations there).
  virtual bool Allow(KVPTAppManager which);

  // The results are raw pointers, so nothing is released automatically: whoever stores one must
  // know whether it is a new object or, as with the forced-update helper, one that the process
  // shares. Check each result for null before use.
  virtual COrvaAccountManager* CreateAccountManager();
  virtual COrvaABContactsHelper* CreateABContactsHelper();
  virtual CTQNConfInstanceMgr* CreateConfInstanceMgr();
  virtual CTQNAutoUpdataMgr* CreateAutoUpdateMgr();
  virtual COutlookPluginDownloadHelper* CreateOutlookPluginHelper();
  virtual CLyncPluginDownloadHelper* CreateLyncPluginHelper();
  virtual COrvaRoomsEventLogsMgr* CreateRoomEventLogsMgr();
  virtual QPPTAppIPCWindow* CreateIPCWindow();
  virtual CQPP2PHelperThread* CreateP2PHelper();
  virtual COrvaPingListManager* CreatePingListMgr();
  virtual COrvaNotificationMgr* CreateNotificationMgr();
  virtual ns_orva_messager::COrvaMessenger* CreateMessenger();
  virtual COutlookIPC* CreateOutlookIPC();
  virtual COrvaLauncher3rdSdkIPC* CreateLauncher3rdSdkIPC();
  virtual pt_media::ZAVMediaAPI* CreateMediaAPI();
  virtual detect_qr::CDetectRoomHelper* CreateDetectRoomHelper();
  virtual localshare_service::CLocalShareServiceFactory* CreateLocalShareFactory();
  virtual COrvaForceUpdateHelper* CreateForceUpdateHelper();
  virtual COrvaJobHelper* CreateJobHelper();
  virtual ns_orva_messager::MSGFileContentMgr* CreateFileContentMgr();
  virtual ns_orva_messager::MSGFileInfoChecker* CreateFileInfoChecker();
  virtual ns_orva_messager::PrivateStickerMgrImp* CreatePrivateStickerMgr();
  virtual ns_phone::CallHistoryMgrImp* CreateCallHistoryMgr();
  virtual ns_im_notification::NotificationSettingMgrImpl* CreateNotificationSettingMgr();
  virtual ns_orva_messager::LinkCrawlerImpl* CreateLinkCrawler();
  virtual ns_orva_messager::SyncGroupMemberImpl* CreateSyncGroupMember();
  virtual ns_orva_messager::COrvaMessageTemplate* CreateMessageTemplate();
  virtual ns_unsupport_message::UnsupportMessageMgrImpl* CreateUnsupportMessageMgr();
  virtual ns_orva_messager::SearchMgrImpl* CreateSearchMgr();
  virtual ns_qpns::QpnsMgrImpl* CreateQpnsMgr();
  virtual CKVPTDataHelper* CreateDataHelper();
  virtual CTQNPTXmppMgr* CreateXmppMgr();
  virtual QMPhoneNumberHelper* CreatePhoneNumberHelper();
  virtual CQMPTMeetingMgr* CreateMeetingMgr();
  virtual ns_phone::OrvaAssistantAppMgr* CreateAssistantAppMgr();
  virtual CFBAuthHelper* CreateFBAuthHelper();
  // Made after a sign-in that enables IM metrics, not at construction.
  virtual ns_orva_messager::MetricsCacheBroker* CreateMetricsCacheBroker();
};

// The factory of this build.
CKVPTAppManagerFactory* DefaultKVPTAppManagerFactory();
