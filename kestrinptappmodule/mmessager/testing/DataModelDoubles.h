// Doubles of what the data model and its chat sessions report to: the messenger's chat-session
// sink (with its further operations), the message-event and file-event distributors and the
// notification settings; and a message loader that answers through the messenger database's
// asynchronous reads on the UI loop.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kestrinptappmodule/asyn_data/MMAsynLoaders.h"
#include "kestrinptappmodule/mmessager/MMDataModelEvents.h"
#include "kestrinptappmodule/mmessager/MMEventInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MessagingExtras.h"
#include "outside/jvt/messenger_db.h"

namespace ns_orva_messager::testing {

// Records every call as a line: the operation's name, then its arguments that tests look at
// (session ids, flags). Answers are the neutral value unless a field below says otherwise.
class ChatSessionSinkDouble : public IOrvaChatSessionSink, public IOrvaMessengerDataEvents {
 public:
  std::vector<std::string> calls;
  IOrvaMsgContext* context = nullptr;
  IE2EDataProtector* protector = nullptr;  // the data-protector operation's answer
  ns_im_notification::NotificationSettingMgrImpl* settings = nullptr;
  UnreadDataAdaptorImpl* adaptor = nullptr;
  int32_t notifySessionAsActiveAnswer = 1;
  // History queries as the sessions sent them; the answer (and its request id) from
  // onSearchHistory when set, else 0. onCheckHistorySyncTime answers CheckHistorySyncTime.
  std::vector<XMSFetchParam_s> historyQueries;
  std::function<int32_t(Jvt::CStringW&, const XMSFetchParam_s&)> onSearchHistory;
  std::function<int32_t(const Jvt::CStringW&, int64_t*)> onCheckHistorySyncTime;
  int messagesLoaded = 0;

  // The lines whose operation is `name`.
  std::vector<std::string> Calls(const std::string& name) const;
  void Record(const std::string& line) { calls.push_back(line); }

  void SetCanUnstarChannel(int32_t flag) override;
  bool ResendPendingMessageForSession(IOrvaChatSession*, const Jvt::CStringW&, const Jvt::CStringW&) override;
  bool ResendGiphyMessageForSession(IOrvaChatSession*, const Jvt::CStringW&) override;
  bool ResendPendingE2EImageMessage(IOrvaChatSession*, const Jvt::CStringW&, const Jvt::CStringW&,
                                    const ImagePreview_s&) override;
  int32_t DownloadFileForMessageForSession(IOrvaChatSession*, const Jvt::CStringW&, const Jvt::CStringW&) override;
  int32_t ClearAllMessagesOfSession(IOrvaChatSession*) override;
  int32_t DeleteOneMessageOfSession(IOrvaChatSession*, IOrvaMessage*, int32_t) override;
  int32_t SyncSessionToDB(IOrvaChatSession* session, int32_t lastChanged, int32_t unreadZero) override;
  void StoreSessionReadedTime(IOrvaChatSession*, int32_t, int32_t) override;
  int32_t MessagesNeedCheckAutoDownload(const std::vector<IOrvaMessage*>&) override;
  int32_t MessagesNeedCheckAutoDownload(IOrvaMessage*) override;
  int32_t NotifySessionActivity(IOrvaChatSession*, int32_t) override;
  void RelaySessionEvent(int32_t, int32_t, int32_t) override;
  int32_t GetXmppBoundText(Jvt::CStringW&) override;
  COrvaFileTransferManager* GetFileTransferManager() override { return nullptr; }
  int32_t NotifyMessageSetAsReaded(const Jvt::CStringW& sessionId, const Jvt::CStringW& serverTime) override;
  int32_t NotifyResetUnreadCount(const Jvt::CStringW& sessionId, const std::vector<Jvt::CStringW>& times,
                                 int32_t previous) override;
  IOrvaMsgContext* GetMsgContext() override { return context; }
  int32_t DoRevokeMessage(const Jvt::CStringW&, const Jvt::CStringW&, int32_t) override;
  int32_t DoSendAddonCommand(const Jvt::CStringW&, const Jvt::CStringW&, int32_t, int32_t, int32_t) override;
  IE2EDataProtector* ChatSessionSink_Slot22() override { return protector; }
  int32_t NotifySessionAsActive(const Jvt::CStringW& sessionId) override;
  int32_t E2Ev2_TryDecodeMessageLocalOnly(const std::vector<IOrvaMessage*>& messages, int32_t flag) override;
  int32_t OnHistorySyncRequestFinished(HistorySyncParam_s*) override;
  int32_t DoEditMessage(const Jvt::CStringW&, const EditMessageRequest_s&) override;
  bool SearchMarkUnreadMessageCtx(const Jvt::CStringW& sessionId, int64_t time, int32_t kind, int32_t maxCount,
                                  Jvt::CStringW& outRequestId) override;
  int32_t SearchHistoryMessage(Jvt::CStringW&, const XMSFetchParam_s&) override;
  UnreadDataAdaptorImpl* GetUnreadDataAdaptor() override { return adaptor; }
  void* ChatSessionSink_Slot30() override { return settings; }
  void* ChatSessionSink_Slot31() override { return nullptr; }
  void ChatSessionSink_Slot32() override;
  int32_t OnHistorySyncRequestCanceled(const Jvt::CStringW&) override;
  void ForwardToOptionalMember(int32_t) override;
  int32_t ChatSessionSink_Slot35() override;
  int32_t InitReadedTimeAndUnreadCount(IOrvaChatSession* session) override;
  void ChatSessionSink_Slot37(Jvt::CStringW&, const Jvt::CStringA&) override;

  // IOrvaMessengerDataEvents
  ns_im_notification::NotificationSettingMgrImpl* GetNotificationSettingMgr() override { return settings; }
  void NotifyMessagesLoaded() override;
  void OnSessionMessagesReleased(const Jvt::CStringW& sessionId) override;
  void OnSessionReadedTimeNotify(IOrvaChatSession* session, int64_t readTime) override;
  void NotifyStarMessagesChanged() override;
  int32_t SendValueToPeer(IOrvaChatSession* session, int32_t value) override;
  int32_t CheckHistorySyncTime(const Jvt::CStringW& sessionId, int64_t* inOutServerTime) override;
  int32_t GetHistorySyncTime(const Jvt::CStringW& sessionId, int64_t* outServerTime) override;
  // Answers `domain`; not recorded (every buddy update asks).
  void GetJIDDomain(Jvt::CStringW& outDomain) override { outDomain = domain; }
  // "NotifyBuddyJIDUpgraded:number:old:new"; then calls onJidUpgraded when set.
  void NotifyBuddyJIDUpgraded(const Jvt::CStringW& phoneNumber, const Jvt::CStringW& oldJid,
                              const Jvt::CStringW& newJid) override;

  Jvt::CStringW domain;
  std::function<void()> onJidUpgraded;
};

// "name:jid:action" per event.
class MsgEventDistributorDouble final : public IMSGEventListener {
 public:
  std::vector<std::string> events;
  void OnUserBeFriends(const Jvt::CStringW& jid, int32_t op) override;
  void OnUserBeSharedGroupContact(const Jvt::CStringW& jid, int32_t op) override;
  void OnUserSharedMUCChanged(const Jvt::CStringW& jid, int32_t op) override;
  void IncUserMessageCount(const Jvt::CStringW& jid, int32_t isRecv, int32_t isMUC) override;
  void IncUserRequestCount(const Jvt::CStringW& jid, int32_t type) override;
};

class FileEventDistributorDouble final : public IFileEventListener {
 public:
  std::vector<std::string> events;
  // Also hands every event to this listener, as the messenger's distributor does.
  IFileEventListener* forward = nullptr;
  void OnFileAdded(const orva_data::FileDBRecord_s& row) override;
  void OnFileUpdated(const orva_data::FileDBRecord_s& row) override;
  void OnFileDeleted(const orva_data::FileDBRecord_s& row) override;
  void OnWebFilesDeleted(const Jvt::CStringW& webFileId) override;
  void OnWebFileAdded(const orva_data::WebFileInfo_s& row) override;
  void OnWebFileUpdated(const orva_data::WebFileInfo_s& row) override;
  void OnFileWiped(const Jvt::CStringW& webFileId) override;
  void OnDownloadInfoChanged(const Jvt::CStringW& fileId) override;
  void OnShareInfoChanged(const Jvt::CStringW& fileId) override;
  void OnShareInfoDetached(COrvaFileShareInfo*) override;
  void OnDownloadInfoDetached(COrvaFileDownloadInfo*) override;
};

// The notification settings with the two group-session lists and a table of per-session
// settings (1 for a session it has no entry for).
class NotificationSettingsDouble final : public ns_im_notification::NotificationSettingMgrImpl {
 public:
  std::vector<Jvt::CStringW> kind3;
  std::vector<Jvt::CStringW> kind2;
  std::map<Jvt::CStringW, int32_t> sessionSettings;

  void Setup(void*) override {}
  void RegisterWithMessenger(COrvaMessenger*) override {}
  void* GetMessageFilter() override { return nullptr; }
  void AddListener(SettingEventListener*) override {}
  void RemoveListener(SettingEventListener*) override {}
  void NotifyAppInActive() override {}
  int32_t IsInDNDWindow() override { return 0; }
  int32_t IsSnoozed() override { return 0; }
  int32_t IsDNDTurnedOffNow() override { return 0; }
  int32_t Operation18() override { return 0; }
  void GetKind3GroupSessions(std::vector<Jvt::CStringW>& out) override { out = kind3; }
  void GetKind2GroupSessions(std::vector<Jvt::CStringW>& out) override { out = kind2; }
  int32_t TestSessionSetting(const Jvt::CStringW& sessionId) override;
};

// The message loader as the real one works: it asks the messenger database for the listed
// messages (its asynchronous read), and the answer reaches the data model's OnAsynQueryMessage
// on the UI loop. A reset drops an answer still on its way.
class DatabaseMessageLoader final : public AsynMessageLoader {
 public:
  ~DatabaseMessageLoader() override;
  void InitDB(orva_data::IOrvaMessengerDB* db, IOrvaMessageContainer* sink) override;
  int32_t QueryMessages(const std::vector<SessionLastMessage_s>& pairs, Jvt::CStringW& requestId) override;
  int32_t QueryMessagesForLocalSearchMigrate(const std::vector<Jvt::CStringW>& sessionIds,
                                             Jvt::CStringW& requestId) override;
  void Reset() override;
  int OnQueryMessages(const Jvt::CStringW& requestId, int reserved,
                      orva_data::MessageSessionResult* result) override;
  int OnQueryMessagesExtraData(const Jvt::CStringW&, int, orva_data::MessageExtraDataMap*) override { return 1; }

  orva_data::IOrvaMessengerDB* db = nullptr;
  IOrvaMessageContainer* sink = nullptr;
  std::vector<std::vector<SessionLastMessage_s>> queries;
  Jvt::CStringW pendingRequest;
  int answers = 0;
};

// While it lives, every data model constructed gets a DatabaseMessageLoader (and inert loaders
// for mentions and send infos). One at a time.
class ScopedDatabaseMessageLoader {
 public:
  ScopedDatabaseMessageLoader();
  ~ScopedDatabaseMessageLoader();
  ScopedDatabaseMessageLoader(const ScopedDatabaseMessageLoader&) = delete;
  ScopedDatabaseMessageLoader& operator=(const ScopedDatabaseMessageLoader&) = delete;
  // The loader made last; null once its data model has destroyed it.
  DatabaseMessageLoader* loader() const;

 private:
  AsynLoaderFactory previous_;
};

}  // namespace ns_orva_messager::testing
