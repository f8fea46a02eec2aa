// The in-memory model of the signed-in user's instant-messaging data over the messenger
// database: buddies (in the buddy store), buddy groups, chat groups, chat sessions with their
// cached messages, message files and web files, subscription requests, the synced session
// lists, block lists and a few settings. At sign-in it reads what the user interface needs at
// once; afterwards every change is made in memory and written through to the database in the
// same call. Sign-off empties memory and keeps the database.
//
// One instance, a member of the messenger; sessions, groups, messages and files reach it only
// through its container interfaces. It reports changes only through the chat-session sink
// (with the messenger's further operations, MMDataModelEvents.h), the message-event
// distributor and the file-event distributor it gets at sign-in. UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "kestrinptappmodule/asyn_data/MMAsynLoaders.h"
#include "kestrinptappmodule/mmessager/MMDataContainers.h"
#include "kestrinptappmodule/mmessager/MMDataModelEvents.h"
#include "kestrinptappmodule/mmessager/MME2EDBAPI.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "kestrinptappmodule/mmessager/MMSyncedLists.h"
#include "kestrinptappmodule/mmessager/MMVCardMgr.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/messenger_records.h"
#include "outside/xenlink/xmpp_records.h"

namespace orva_data {
class IOrvaMessengerDB;
class IOrvaE2EStore;
}  // namespace orva_data

namespace ns_orva_syncer {
struct UserProfile_s;
}  // namespace ns_orva_syncer

namespace ns_im_notification {
class NotificationSettingMgrImpl;
}  // namespace ns_im_notification

namespace ns_orva_messager {

class IOrvaChatSessionSink;
class IMSGEventListener;
class IOrvaBuddyExt;
class CMessengerBuddyGroup;
class COrvaMessenger;
class COrvaBuddy;
class COrvaGroup;
class COrvaChatSession;
class COrvaMessage;
class COrvaSubsrcibeRequest;
class COrvaFileDownloadInfo;
class COrvaFileShareInfo;
class COrvaFileShareAction;

// Records of the data model's own operations, defined beside the operations that fill them.
struct BuddyGroupNameInfo_s;      // a raw buddy-group name taken apart
struct BuddyGroupChange_s;        // one change of a group-buddy update
struct LocalBuddySearchRequest_s; // a local buddy search
struct AcceptedCertItem_s;        // an accepted server certificate (five texts)
struct BlockUsersPush_s {         // a pushed change of the blocked users
  std::vector<Jvt::CStringW> jids;
  int32_t remove = 0;
};
struct WebFileKey_s;              // the key record of a web file

// The kinds under which the database keeps the sync states of the private lists.
enum PrivateListSyncKind : int32_t {
  kSyncKind_BlackList = 120,
  kSyncKind_SavedSessions = 126,
  kSyncKind_LastOpenedSessions = 132,
  kSyncKind_BlockedUsers = 183,
  kSyncKind_BlockAll = 184,
};

// Inner map of the message cache: message id -> owned message.
using SessionMessageMap = std::map<Jvt::CStringW, COrvaMessage*>;

class COrvaMessengerData : public IOrvaBuddyContainer,
                           public IOrvaGroupContainer,
                           public IOrvaChatSessionContainer,
                           public IOrvaMessageContainer,
                           public IOrvaSubscribeReqContainer,
                           public IOrvaFileInfoContainer,
                           public IMessengerE2EDBAPI {
 public:
  COrvaMessengerData();
  ~COrvaMessengerData() override;
  COrvaMessengerData(const COrvaMessengerData&) = delete;
  COrvaMessengerData& operator=(const COrvaMessengerData&) = delete;

  // ---- Life cycle.
  // Binds the database; returns at once when it is bound already.
  void Init();
  void InitDesktopIMData(const Jvt::CStringW& myJid, IOrvaChatSessionSink* sink,
                         const Jvt::CStringW& phoneNumber, const Jvt::CStringW& oldJid,
                         IMSGEventListener* msgDistributor, IFileEventListener* fileDistributor);
  void SignOff();
  orva_data::IOrvaMessengerDB* GetMsgDB() const { return m_pMsgData; }
  // Puts another database in the bound one's place for the data model's own calls (a wrapper
  // around it that fails chosen calls, in tests); the loaders keep the bound one.
  void BindMsgDB(orva_data::IOrvaMessengerDB* db) { m_pMsgData = db; }
  // What the file maps keep and which file each cached message points at, for consistency
  // checks.
  struct FileMapsView_s {
    std::vector<std::pair<Jvt::CStringW, IOrvaFile*>> messageFiles;
    std::vector<std::pair<Jvt::CStringW, IOrvaFile*>> webFiles;
    std::vector<std::pair<Jvt::CStringW, COrvaFileDownloadInfo*>> downloadInfos;
    std::vector<std::pair<Jvt::CStringW, COrvaFileShareInfo*>> shareInfos;
    std::vector<std::pair<Jvt::CStringW, IOrvaFile*>> cachedMessageFiles;  // message id, its file
  };
  FileMapsView_s GetFileMapsView() const;

  // ---- IOrvaBuddyContainer.
  Jvt::CStringW GetMyJID() override;
  IOrvaBuddy* GetBuddyByJID(const Jvt::CStringW& jid, int32_t excludeMyself) override;
  IOrvaBuddy* GetBuddyByPhoneNumber(const Jvt::CStringW& number) override;
  IOrvaBuddy* GetBuddyBySecondPhoneNumber(const Jvt::CStringW& number) override;
  IOrvaBuddy* FindBuddyWithPbxNumber(OrvaPhoneNumber::IQMPhoneNumberHelper* helper,
                                     const Jvt::CStringW& number) override;
  void FindBuddyWithNumber(const Jvt::CStringW& number, OrvaPhoneNumber::IQMPhoneNumberHelper* helper,
                           std::vector<BuddyNumberMatch>& out) override;
  COrvaVCardMgr* GetVCardMgr() override;
  bool IsSameOrgBuddy(const Jvt::CStringW& jid) override;
  bool IsNotSameOrgUnitReally(const Jvt::CStringW& jid) override;
  bool GetTPV2Options(int64_t& out) override;
  bool SetTPV2Options(int64_t value) override;

  // ---- IOrvaGroupContainer.
  IOrvaGroup* GetGroupByID(const Jvt::CStringW& groupId) override;
  bool CheckGroupTimeStamp(const Jvt::CStringW& groupJid, int64_t now) override;
  bool SetGroupTimeStamp(const Jvt::CStringW& groupJid, int64_t time) override;

  // ---- IOrvaChatSessionContainer.
  COrvaChatSession* FindChatSessionByID(const Jvt::CStringW& sessionId) override;
  // Null for an empty id, "ContactRequestSessionID", a room-system JID, and a buddy the store
  // does not know or whose account status is 2.
  COrvaChatSession* GetOrCreateSession(int32_t& outCreated, const Jvt::CStringW& sessionId) override;
  void SortSessions(int32_t* outChanged,
                    ns_im_notification::NotificationSettingMgrImpl* prioritySource) override;

  // ---- IOrvaMessageContainer.
  IOrvaMessage* GetMessage(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) override;
  IOrvaMessage* FindMessage(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) override;
  IOrvaMessage* QueryMessageByServerTime(const Jvt::CStringW& sessionId, int64_t serverTime,
                                         int32_t load) override;
  int32_t DeleteMessage(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) override;
  bool IsMessageExists(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) override;
  void SaveMessage(IOrvaMessage* message) override;
  void UpdateFileOfMessage(IOrvaFile* file) override;
  bool QueryMessages(const Jvt::CStringW& sessionId, std::vector<Jvt::CStringW>& outIds,
                     int64_t startTime, int32_t count) override;
  IOrvaMessage* QueryMessageByXMPPGuid(const Jvt::CStringW& sessionId, const Jvt::CStringW& guid) override;
  IOrvaMessage* FindMessageByServerTime(const Jvt::CStringW& sessionId, int64_t serverTime) override;
  int32_t PassThroughMessageOption(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId,
                                   int32_t state) override;
  bool SetSessionText(const Jvt::CStringW& sessionId, const Jvt::CStringW& text) override;
  bool GetSessionText(const Jvt::CStringW& sessionId, Jvt::CStringW& outText) override;
  int32_t RemoveMessageFromCache(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) override;
  void OnAsynQueryMessage(
      const std::map<Jvt::CStringW, std::vector<orva_data::MessageDBRecordEx_s>>& rows) override;
  bool GetAllMessageSendInfos(std::vector<orva_data::MessageSendInfo_s>& outInfos,
                              std::vector<int32_t>& outFlags) override;
  bool GetFlaggedMessageSendInfos(std::vector<orva_data::MessageSendInfo_s>& out) override;
  bool GetUnflaggedMessageSendInfos(std::vector<orva_data::MessageSendInfo_s>& out) override;
  bool AddMessageSendInfo(const Jvt::CStringW& messageId, const Jvt::CStringW& sessionId, uint8_t flag,
                          int64_t sendTime) override;
  bool UpdateMessageSendInfo(const Jvt::CStringW& messageId, uint8_t flag, int64_t sendTime) override;
  bool DeleteMessageSendInfo(const Jvt::CStringW& messageId) override;
  bool DeleteMessageSendInfoArray(const std::vector<Jvt::CStringW>& messageIds) override;
  bool ClearMessageSendInfoFlags() override;

  // ---- IOrvaSubscribeReqContainer.
  IOrvaSubscribeRequest* FindSubscribeRequest(const Jvt::CStringW& jid, int32_t requestKind) override;
  bool GetPendingRequestJIDs(std::vector<Jvt::CStringW>& out) override;

  // ---- IOrvaFileInfoContainer (GetMyJID above serves it too).
  COrvaFileDownloadInfo* GetFileDownloadInfo(const Jvt::CStringW& webFileId) override;
  COrvaFileShareInfo* GetFileShareInfo(const Jvt::CStringW& webFileId, int32_t rowLimit) override;
  bool DuplicateFileDownloadInfo(const Jvt::CStringW& sourceWebFileId,
                                 const Jvt::CStringW& targetWebFileId) override;

  // ---- IMessengerE2EDBAPI (with IMSGDeviceListDBAPI).
  int DL_QueryUserLivingDevices(const Jvt::CStringW& jid, orva_data::PeerDeviceMap& out) override;
  int DL_QueryDevice(orva_data::PeerDeviceInfo_s& device) override;
  int DL_AddDevice(const orva_data::PeerDeviceInfo_s& device, int32_t replace) override;
  int DL_UpdateDevice(const orva_data::PeerDeviceInfo_s& device, int32_t kind) override;
  int DL_DeviceStoreCallA(int32_t days, int32_t reserved) override;
  int DL_ClearDevices() override;
  int DL_QueryDeviceListVersion(const Jvt::CStringW& jid, orva_data::DeviceListVersion_s& out) override;
  int DL_StoreDeviceListVersion(const orva_data::DeviceListVersion_s& record) override;
  int DL_StoreDevices(const orva_data::PeerDeviceMap& added, const orva_data::PeerDeviceMap& removed,
                      const orva_data::DeviceListVersion_s& version) override;
  int E2E_DHConfig_Store(const orva_data::StringQuad_s& config) override;
  int E2E_DHConfig_Query(const Jvt::CStringW& cid, orva_data::StringQuad_s& config) override;
  int E2E_DHConfig_ClearAll() override;
  int E2ESessionKey_AddKey(const orva_data::E2ESessionKey_s& key) override;
  int StoreMyCertAndKeys(const Jvt::CStringA& cert, const Jvt::CStringA& privatePem,
                         const Jvt::CStringA& pemPassword) override;
  int LoadMyCertAndKeys(Jvt::CStringA& cert, Jvt::CStringA& privatePem, Jvt::CStringA& pemPassword) override;
  int E2ESessionKey_LoadAll(std::vector<orva_data::E2ESessionKey_s>& out) override;
  int E2ESessionKey_ClearAll() override;
  bool GetE2Ev2MyCSN(Jvt::CStringW& csn, int64_t& prevCertTime) override;
  bool SetE2Ev2MyCSN(const Jvt::CStringW& csn, int64_t prevCertTime) override;
  int E2ESessionKey_MarkBound(const Jvt::CStringW& keyId) override;
  int E2ESessionKey_StoreCallC(const Jvt::CStringW& keyId) override;

  // ---- Folders (the messenger).
  Jvt::CStringW GetUserDataFolder();
  Jvt::CStringW GetUserDataSubFolder(const Jvt::CStringW& relativePath);

  // ---- Start-up read.
  void ReadDataFromDB(const Jvt::CStringW& phoneNumber, const Jvt::CStringW& oldJid);
  void ReadData_Buddies();
  void ReadData_Groups();
  void ReadData_Sessions();
  void ReadData_BuddyGroups();
  void ReadData_Misc();
  void ReadData_SubscribeReqs();
  void ReadData_SubscribePendingReqSyncToBGMCache();
  // The (session, last message) pairs the message loader was given by the last start-up read.
  const std::vector<SessionLastMessage_s>& GetStartupLastMessages() const { return m_startupLastMessages; }
  int32_t GetStartupNumber() const { return m_startupNumber; }
  // The database write's result (1 without database or when unchanged).
  int32_t SetStartupNumber(int32_t value);
  const Jvt::CStringW& GetStartupText() const { return m_startupText; }

  // ---- Buddy updates and JID upgrade.
  IOrvaBuddy* AddOrUpdateBuddy(BuddyInfo_s& info, int32_t upgrade, int32_t mark, int32_t resetStatus);
  IOrvaBuddy* DoAddBuddy(BuddyInfo_s& info);
  int32_t UpdateBuddyFromInfo(BuddyInfo_s& info, COrvaBuddy* buddy);
  void EnsureBuddyForGroupMember(BuddyInfo_s& info);
  COrvaBuddy* FindBuddyForInfoUpdate(const Jvt::CStringW& phoneNumber, const Jvt::CStringW& jid,
                                     int32_t upgrade);
  void HandleBuddyJIDUpgrade(const Jvt::CStringW& phoneNumber, const Jvt::CStringW& oldJid,
                             const Jvt::CStringW& newJid);
  IOrvaBuddy* BuddyAvatarDownloaded(const Jvt::CStringW& jid, const Jvt::CStringW& localPath);
  IOrvaBuddy* BuddyBigPicDownloaded(const Jvt::CStringW& jid, const Jvt::CStringW& localPath);
  IOrvaBuddy* BuddyAccountStatusUpdated(const Jvt::CStringW& jid, int32_t status, int32_t& outChanged);
  IOrvaBuddy* BuddyUserProfileUpdated(const BuddyUserProfile_s& profile);
  void BuddyInfoUpdatedByWebSearch(const WebSearchBuddyInfo_s& result);
  void SortBuddyGroupsAndBuddies(const Jvt::CStringW& localIdText, int32_t& outChanged);
  void SortAllBuddyGroups(int32_t& outChanged);
  void ResetSessionsOnConnect();
  void ResetStatesOnConnect();
  void OnBuddyVCardFetched(const Jvt::CStringW& jid, const tqn_xmpp::VCardInfo_s& vcard, int32_t fetchState);
  // The black list and block-all setting, and the login resource the connection resets store.
  CRidiDeveData& GetUserData() { return m_userData; }
  // The saved sessions, the last-opened sessions and the blocked users with their sync states.
  COrvaSavedSessionData& GetSavedSessionData() { return m_savedSessions; }
  COrvaLastOpendedSessionData& GetLastOpenedSessionData() { return m_lastOpenedSessions; }
  COrvaBlockUserData& GetBlockUserData() { return m_blockedUsers; }
  const Jvt::CStringW& GetLoginResource() const { return m_loginResource; }

  // ---- Chat groups.
  IOrvaGroup* GetGroupAt(int32_t index);
  int32_t GetGroupCount() const { return static_cast<int32_t>(m_groups.size()); }
  IOrvaGroup* IsGroupNameUsed(const Jvt::CStringW& name);
  IOrvaGroup* AddOrUpdateGroup(const Jvt::CStringW& owner, const Jvt::CStringW& groupId,
                               const Jvt::CStringW& name, const Jvt::CStringW& version,
                               uint32_t optionLow, uint32_t optionHigh);
  bool SaveGroup(IOrvaGroup* group);
  bool SetGroupName(const Jvt::CStringW& name, const Jvt::CStringW& groupId);
  bool AddGroupMember(const Jvt::CStringW& groupId, const Jvt::CStringW& jid);
  bool SetGroupMembers(const Jvt::CStringW& groupId, const std::vector<Jvt::CStringW>& jids);
  bool RemoveGroupMember(const Jvt::CStringW& groupId, const Jvt::CStringW& jid);
  bool RemoveGroupMembers(const Jvt::CStringW& groupId, const std::vector<BuddyInfo_s>& infos);
  bool ClearGroupMembers(const Jvt::CStringW& groupId);
  Jvt::CStringW GetMUCRoomListVersion();
  void SetMUCRoomListVersion(const Jvt::CStringW& version);
  void NotifyGroupMemberChanged(const Jvt::CStringW& jid, int32_t added);
  void RemoveGroupMemberInDB(const Jvt::CStringW& groupId, const Jvt::CStringW& jid);

  // ---- Chat sessions.
  bool DeleteSession(const Jvt::CStringW& sessionId);
  bool HideSession(const Jvt::CStringW& sessionId);
  // Marked deleted (the local marks and the database) and out of memory; its group stays.
  bool MarkSessionDeleted(const Jvt::CStringW& sessionId);
  bool RemoveSession(const Jvt::CStringW& sessionId);
  void SaveSession(COrvaChatSession* session, int32_t extra);
  int32_t ReleaseSessionMessages(COrvaChatSession* session);
  void CollectSessions(int32_t bits, std::vector<COrvaChatSession*>& out);
  int32_t GetChatSessionCount();
  IOrvaChatSession* GetSessionAt(int32_t index);
  void GetSessionIDs(std::vector<Jvt::CStringW>& out);
  void GetUnreadSessions(std::vector<COrvaChatSession*>& out);
  void GetSavedGroupSessions(std::vector<Jvt::CStringW>& out);
  int32_t GetTotalUnreadCount();
  int32_t GetTotalUnreadCountBySetting();
  void MarkSessionsReadUpTo(int64_t time, const std::set<Jvt::CStringW>& ids,
                            const std::vector<COrvaChatSession*>& list, int32_t& outChanged);
  void SortSessionIDsByTime(std::vector<Jvt::CStringW>& ids, int32_t& outChanged);
  void SortSessionIDsReversed(std::vector<Jvt::CStringW>& ids,
                              ns_im_notification::NotificationSettingMgrImpl* source, int32_t& outChanged);
  void SortGroupIDs(std::vector<Jvt::CStringW>& groupIds, int32_t& outChanged);
  // The single comparisons of the four sorts (each a strict weak ordering): the session order,
  // ids by their sessions' times, ids by the reverse session order, group ids.
  bool SessionOrderLessFor(COrvaChatSession* a, COrvaChatSession* b,
                           ns_im_notification::NotificationSettingMgrImpl* source);
  bool SessionIDTimeLess(const Jvt::CStringW& a, const Jvt::CStringW& b);
  bool SessionIDReversedLess(const Jvt::CStringW& a, const Jvt::CStringW& b,
                             ns_im_notification::NotificationSettingMgrImpl* source);
  bool GroupIDLess(const Jvt::CStringW& a, const Jvt::CStringW& b);
  // The contact orders (MMOrvaMessengerDataContactOrders.cc), each a stable sort in place. By
  // presence: contacts with presence first, then the later last message of their session (none
  // last); the changed flag is set whenever a comparison answers "not before". By keyword: known
  // contacts first; with a keyword, names that start with it (letter case aside) first; then
  // the names without letter case, ascending (an empty display name is the last name, then the
  // JID).
  void SortContactIDsByPresence(std::vector<Jvt::CStringW>& ids, int32_t& outChanged);
  void SortContactIDsByKeyword(std::vector<Jvt::CStringW>& ids, const Jvt::CStringW& keyword);
  // The session id a message belongs to, then the cached or stored message; null for empty
  // texts.
  IOrvaMessage* FindSessionMessage(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId);
  // The sessions vector, in load and creation order.
  const std::vector<COrvaChatSession*>& GetSessions() const { return m_sessions; }
  // Row conversions.
  COrvaChatSession* ImpDataToSession(const orva_data::SessionDBRecord_s& row);
  bool ExportSessionToRow(COrvaChatSession* session, orva_data::SessionDBRecord_s& row);
  bool ExportGroupToRow(IOrvaGroup* group, orva_data::GroupDBRecord_s& row);

  // ---- Message cache.
  SessionMessageMap* GetSessionMessageMap(const Jvt::CStringW& sessionId);
  COrvaMessage* MakeMessage(int32_t& outCreated, const Jvt::CStringW& sessionId, int32_t& outIsGroup);
  bool AddMessage(COrvaMessage* message, int32_t& outSessionChanged, int32_t addToSession);
  int32_t UpdateMessage(IOrvaMessage* message, int32_t flag, int32_t* outResult = nullptr);
  int32_t WriteMessageRow(IOrvaMessage* message);
  bool ReplaceMessage(COrvaMessage* message);
  bool SaveMessageFile(IOrvaMessage* message);
  void ClearAllMessages();
  COrvaMessage* ImpDataToMessage(const orva_data::MessageDBRecordEx_s& row, int32_t fromDB);
  bool ExportMessageToRow(IOrvaMessage* message, orva_data::MessageDBRecordEx_s& row);
  int64_t GetOutdatedMessageBoundary() const { return m_outdatedBoundary; }
  void SetOutdatedMessageBoundary(int64_t serverTime) { m_outdatedBoundary = serverTime; }

  // ---- Message files and web files.
  IOrvaFile* LoadFileOfMessage(const Jvt::CStringW& messageId);
  bool SaveFile(IOrvaFile* file);
  int32_t UpdateFile(IOrvaFile* file);
  void DeleteFileByMessageID(const Jvt::CStringW& messageId);
  bool RemoveFileOfMessage(const Jvt::CStringW& messageId);
  int32_t DeleteFileByWebFileID(const WebFileKey_s& key);
  bool QueryMessagesByWebFileID(const Jvt::CStringW& webFileId,
                                std::map<Jvt::CStringW, std::vector<Jvt::CStringW>>& out);
  bool QueryMessageIDsOfFileInSession(const Jvt::CStringW& sessionId, const Jvt::CStringW& webFileId,
                                      std::vector<Jvt::CStringW>& out);
  void GetMessageIDsOfWebFileBySession(std::map<Jvt::CStringW, std::vector<Jvt::CStringW>>& out,
                                       const Jvt::CStringW& webFileId);
  bool UpdateWebFileLocalState(const Jvt::CStringW& webFileId, const Jvt::CStringW& text, int64_t size,
                               const Jvt::CStringW& localPath);
  IOrvaFile* GetWebFileByID(const Jvt::CStringW& webFileId);
  bool AddWebFile(IOrvaFile* file);
  bool UpdateWebFile(IOrvaFile* file);
  // Renames and stores a web file held in memory whose name differs; false otherwise.
  bool RenameCachedWebFile(const Jvt::CStringW& webFileId, const Jvt::CStringW& name);
  bool OverrideWebFile(IOrvaFile* file);
  bool OverrideAddWebFile(int32_t action, IOrvaFile* file);
  bool DeleteWebFilesExistedByID(const Jvt::CStringW& webFileId);
  bool SetWebFileKey(const Jvt::CStringW& webFileId, const WebFileKey_s& key);
  bool ShareInfoEquals(COrvaFileShareInfo* a, COrvaFileShareInfo* b);
  IOrvaFile* DuplicateFile(IOrvaFile* file);
  // The file-deleted event, the records' clean-up, freeing and erasing of a kept message file.
  void DropMessageFile(const Jvt::CStringW& messageId);
  // A buddy group's row as the pending info the next group-buddy synchronisation starts from.
  static BuddyGroupInfo_s PendingInfoOfRow(const orva_data::BuddyGroupRecord_s& row);
  // Frees a message file after any cached message pointing at it has let go.
  void ReleaseMessageFile(IOrvaFile* file);

  // ---- Subscription requests.
  IOrvaSubscribeRequest* AddOrUpdateSubscribeRequest(int32_t& outUnchanged, const Jvt::CStringW& jid,
                                                     int32_t kind, const Jvt::CStringW& message,
                                                     const Jvt::Time& time, int32_t status, int32_t flag);
  bool UpdateSubscribeRequestOfJID(const Jvt::CStringW& jid, const orva_data::SubscribeReqDBRecord_s& record);
  bool RemoveSubscribeRequest(int32_t requestId);
  int32_t VisitSubscribeRequests();
  int32_t CountUnreadSubscribeRequests();
  int32_t CountOpenSubscribeRequests(int32_t kind);
  void SortSubscribeRequests();
  int32_t GetSubscribeRequestCount() const { return static_cast<int32_t>(m_subscribeRequests.size()); }
  // The requests in their order (latest first) and the number kept for one JID.
  const std::vector<COrvaSubsrcibeRequest*>& GetSubscribeRequests() const { return m_subscribeRequests; }
  int32_t GetSubscribeRequestCountOfJID(const Jvt::CStringW& jid) const;

  // ---- Buddy groups.
  CMessengerBuddyGroup* GetBuddyGroupAt(int32_t index);
  // 0 when the contacts are kept as one flat list instead of in buddy groups.
  int32_t GetBuddyGroupMode() const { return m_openInfo.desktopFlag; }
  int32_t GetBuddyGroupCount() const { return static_cast<int32_t>(m_buddyGroups.size()); }
  // The buddy-group list in its order (entries may be null).
  const std::vector<CMessengerBuddyGroup*>& GetBuddyGroups() const { return m_buddyGroups; }
  CMessengerBuddyGroup* FindBuddyGroupByLocalID(int32_t localId);
  CMessengerBuddyGroup* GetBuddyGroupByLocalIDString(const Jvt::CStringW& localIdText);
  CMessengerBuddyGroup* FindBuddyGroupByGroupID(const Jvt::CStringW& serverGroupId);
  CMessengerBuddyGroup* FindBuddyGroup(const Jvt::CStringW& name, const Jvt::CStringW& serverGroupId);
  CMessengerBuddyGroup* GetBuddyGroupByType(int32_t type, const Jvt::CStringW& robotDomain);
  bool GetRobotBuddyGroups(std::vector<CMessengerBuddyGroup*>& out);
  void GetPersonalBuddyGroups(std::vector<CMessengerBuddyGroup*>& out);
  bool GetBuddyGroupsOfBuddy(const Jvt::CStringW& jid, std::vector<CMessengerBuddyGroup*>& out);
  // The first group in order that holds the JID, skipping groups of type 10 and 500, large
  // groups unless includeLarge and robot groups unless includeRobots.
  CMessengerBuddyGroup* FindBuddyGroupOfBuddy(const Jvt::CStringW& jid, bool includeLarge, bool includeRobots);
  bool FindBuddyGroupNameOfBuddy(const Jvt::CStringW& jid, Jvt::CStringW& outName, bool includeLarge,
                                 bool includeRobots);
  bool IsAnyBuddyGroupLarge();
  CMessengerBuddyGroup* GetFriendsBuddyGroup();
  CMessengerBuddyGroup* GetAutoAcceptBuddyGroup(int32_t create);
  CMessengerBuddyGroup* GetFavoritesBuddyGroup(int32_t create);
  CMessengerBuddyGroup* GetAddressBookBuddyGroup(int32_t create);
  CMessengerBuddyGroup* CreateBuddyGroup(const Jvt::CStringW& name, const Jvt::CStringW& serverGroupId,
                                         int32_t type);
  bool ParseBuddyGroupName(const Jvt::CStringW& rawName, BuddyGroupNameInfo_s& out);
  CMessengerBuddyGroup* CheckBuddyGroup(const Jvt::CStringW& rawName);
  void RenameBuddyGroup(const Jvt::CStringW& serverGroupId, const Jvt::CStringW& newName);
  void AddBuddyToGroupInDB(CMessengerBuddyGroup* group, const Jvt::CStringW& jid);
  void RemoveBuddyFromGroupInDB(CMessengerBuddyGroup* group, const Jvt::CStringW& jid);
  void NotifyBuddyGroupMemberChanged(CMessengerBuddyGroup* group, const Jvt::CStringW& jid, int32_t added);
  void AddBuddyToBuddyGroup(COrvaBuddy* buddy, CMessengerBuddyGroup* group);
  bool AddBuddyToFavorites(const Jvt::CStringW& jid);
  bool AddBuddyToAutoAccept(const Jvt::CStringW& jid);
  bool RemoveBuddyFromFavorites(const Jvt::CStringW& jid);
  bool RemoveBuddyFromAutoAccept(const Jvt::CStringW& jid);
  void AddBuddyToFriendBuddyGroupInMemCache(const Jvt::CStringW& jid);
  void AddBuddyToFriendBuddyGroupInDB(const Jvt::CStringW& jid);
  CMessengerBuddyGroup* RemoveBuddyFromBuddyGroup(CMessengerBuddyGroup* group, const Jvt::CStringW& jid,
                                                  int32_t unsubscribed);
  CMessengerBuddyGroup* RemoveBuddyFromFriendsGroup(const Jvt::CStringW& jid, int32_t unsubscribed);
  void SetBuddyGroupsOfBuddy(const Jvt::CStringW& jid, const std::vector<Jvt::CStringW>& rawNames,
                               int32_t keep, std::set<Jvt::CStringW>& outLocalIds);
  bool RemoveBuddyGroup(CMessengerBuddyGroup* group);
  void RemoveBuddyGroups(const std::set<int32_t>& localIds);
  int32_t UpdateBuddyGroupInDB(CMessengerBuddyGroup* group);
  const std::vector<BuddyGroupInfo_s>& GetPendingBuddyGroupInfos() const { return m_pendingBuddyGroupInfos; }

  // ---- Send infos.
  bool EnsureMessageSendInfosParsed();
  // How many send infos are in memory.
  int32_t GetMessageSendInfoCount() const { return static_cast<int32_t>(m_sendInfos.size()); }
  bool ParseMessageSendInfos();
  bool NeedsMessageSendInfo(IOrvaMessage* message);
  // The encryption context's data protector (through the sink) and the database's E2E store;
  // null when a part is missing.
  IE2EDataProtector* E2EProtector() const;
  orva_data::IOrvaE2EStore* E2EStore() const;

  // ---- Contact tests and local search.
  bool IsCompanyContact(const Jvt::CStringW& jid);
  bool IsSeverSidePhoneContact(const Jvt::CStringW& jid);
  bool CanSubscribeBuddy(const Jvt::CStringW& jid);
  bool IsFriendGroupContact(const Jvt::CStringW& jid);
  bool LocalStrictSearchBuddies(const LocalBuddySearchRequest_s& request, std::set<Jvt::CStringW>& out);
  bool LocalStrictSearchBuddyObjects(const LocalBuddySearchRequest_s& request, std::set<IOrvaBuddy*>& out);
  bool GetCompanyBuddies(std::set<Jvt::CStringW>& out);
  bool GetSessionBuddies(std::vector<IOrvaBuddy*>& out);
  bool SearchBuddyGroupMembers(const Jvt::CStringW& keyword, std::set<Jvt::CStringW>& out,
                               const Jvt::CStringW& groupFilter);
  bool SearchGroupSessions(const Jvt::CStringW& myNotesLabel, const Jvt::CStringW& keyword,
                           std::vector<Jvt::CStringW>& out, int32_t includeMyNotes);
  bool SearchSessionsByKeyword(const Jvt::CStringW& keyword, std::vector<Jvt::CStringW>& out);
  bool SearchGroupMembers(const LocalBuddySearchRequest_s& request,
                          std::vector<std::pair<Jvt::CStringW, Jvt::CStringW>>& out);
  bool GetOnlineAvailableAlertBuddies(std::vector<Jvt::CStringW>& out);
  // Every contact online on the desktop or on a phone or pad.
  bool GetOnlineBuddies(std::vector<Jvt::CStringW>& out);
  bool FindGroupWithMembers(const std::vector<Jvt::CStringW>& jids, Jvt::CStringW& outGroupId);
  bool GetAllRobotBuddies(std::vector<IOrvaBuddy*>& out, const Jvt::CStringW& sessionId);
  // The keyword text in lower case, cut at blanks, pieces trimmed, empty pieces dropped.
  static std::vector<Jvt::CStringW> SplitSearchKeywords(const Jvt::CStringW& keyword);
  // Display names without regard to case (a stable sort keeps equal names in order).
  static bool CompareRobotBuddiesByName(IOrvaBuddy* a, IOrvaBuddy* b);

  // ---- Group-buddy synchronisation.
  bool BuddyGroupUpdated(const BuddyGroupInfo_s& info, std::vector<BuddyGroupChange_s>& outChanges);
  CMessengerBuddyGroup* GetLocalBuddyGroup(const BuddyGroupInfo_s& info);
  void GetNeedDownloadAvatarRobots(std::map<Jvt::CStringW, Jvt::CStringW>& out, const BuddyGroupInfo_s& info);
  bool SaveGroupBuddiesByDiffInfo(std::vector<BuddyGroupChange_s>& outChanges, CMessengerBuddyGroup* group,
                                  const BuddyGroupInfo_s& info);
  bool SaveGroupBuddyInfo(const GroupBuddyInfo_s& member, CMessengerBuddyGroup* group);
  void SaveGroupBuddyInfo_UpdateBuddy(const GroupBuddyInfo_s& member, CMessengerBuddyGroup* group);
  void RemoveRobotsNotListed(const BuddyGroupInfo_s& info, CMessengerBuddyGroup* group);
  int32_t SaveBuddyGroupToDB(CMessengerBuddyGroup* group);
  int32_t SyncGroupBuddies_SaveSessionID(const Jvt::CStringW& text);
  int32_t SyncGroupBuddies_GetSessionID(Jvt::CStringW& out);
  int32_t SyncGroupBuddies_SaveCursorContext(const Jvt::CStringW& text);
  int32_t SyncGroupBuddies_GetCursorContext(Jvt::CStringW& out);
  void SyncGroupBuddies_ResetContext();
  bool SyncGroupBuddies_ApplyTransitionData(int32_t updatedFromOldSession, int32_t addMissingInfos);
  // The member changes of a pushed group update, applied only when its "from:to" version
  // continues the group's stored one (then the group stores the to-version); otherwise the
  // group is queued for a version sync (or, without a server id, a full sync is asked). The
  // messenger answers the picture checks and the conversation settings. False when not applied.
  bool BuddyGroup_HandleMemberAdd(COrvaMessenger* messenger, const Jvt::CStringW& version, CMessengerBuddyGroup* group,
                                  int32_t& needFullSync, const std::vector<BuddyGroupMemberRecord_s>& members,
                                  std::vector<Jvt::CStringW>& groupsToSync, std::vector<Jvt::CStringW>& addedJids);
  bool BuddyGroup_HandleMemberUpdate(COrvaMessenger* messenger, const Jvt::CStringW& version,
                                     CMessengerBuddyGroup* group, int32_t& needFullSync,
                                     const std::vector<BuddyGroupMemberRecord_s>& members,
                                     std::vector<Jvt::CStringW>& groupsToSync, std::vector<Jvt::CStringW>& updatedJids);
  // outRemoveGroup: I was removed from a type-3 group (not a long "qm." one): the caller removes
  // the whole group instead.
  bool BuddyGroup_HandleMemberDel(COrvaMessenger* messenger, const Jvt::CStringW& version, CMessengerBuddyGroup* group,
                                  int32_t& needFullSync, const std::vector<BuddyGroupMemberRecord_s>& members,
                                  std::vector<Jvt::CStringW>& groupsToSync, int32_t removeConversations,
                                  int32_t& outRemoveGroup);

  // ---- File download and share records.
  bool WipeWebFileInfoByID(const Jvt::CStringW& webFileId);
  bool WipeFileDownloadInfo(const Jvt::CStringW& webFileId);
  bool WipeFileShareInfo(const Jvt::CStringW& webFileId);
  bool RemoveFileFromStickerList(const Jvt::CStringW& webFileId);
  bool AddFileDownloadInfo(IOrvaFile* file);
  bool AddDownloadInfo(COrvaFileDownloadInfo* info);
  void UpdateFileDownloadInfo(IOrvaFile* file);
  bool UpdateDownloadInfo(COrvaFileDownloadInfo* info);
  bool AddShareInfo(COrvaFileShareInfo* info);
  bool UpdateShareInfo(COrvaFileShareInfo* info);
  bool OverrideFileShareInfo(COrvaFileShareInfo* info);
  bool AddShareInfoOfFile(IOrvaFile* file);
  bool RemoveShareAction(COrvaFileShareAction* action);
  void DetachDownloadInfo(COrvaFileDownloadInfo* info);
  void DetachShareInfo(COrvaFileShareInfo* info);
  void BeforeMsgFileDeleted(IOrvaFile* file);
  // Stores each file with OverrideAddWebFile (action); a refused file no map keeps is freed
  // and leaves the list.
  bool OverrideAddWebFiles(int32_t action, std::vector<IOrvaFile*>& files);
  bool GetFileRecordsByFileID(std::vector<orva_data::FileDBRecord_s>& out, const Jvt::CStringW& webFileId);
  bool GetWebFileRecordsByID(std::vector<orva_data::WebFileInfo_s>& out, const Jvt::CStringW& webFileId);

  // ---- Private lists, blocking and block-all.
  bool AddToBlackList(const std::vector<Jvt::CStringW>& jids);
  bool RemoveFromBlackList(const std::vector<Jvt::CStringW>& jids);
  bool BlackList_NotifyFetch(int32_t error, const std::vector<Jvt::CStringW>& jids);
  bool IsSavedSession(const Jvt::CStringW& sessionId);
  bool AddToSavedList(const std::vector<Jvt::CStringW>& sessionIds);
  bool RemoveFromSavedList(const std::vector<Jvt::CStringW>& sessionIds);
  bool SavedSessions_NotifyFetch(int32_t error, const std::vector<Jvt::CStringW>& sessionIds);
  bool SavedSessions_ShouldStore(int64_t now);
  bool LastOpenedSessions_NotifyFetch(int32_t error, const std::vector<Jvt::CStringW>& sessionIds);
  bool BlockUsers_Add(const std::vector<Jvt::CStringW>& jids);
  bool BlockUsers_Remove(const std::vector<Jvt::CStringW>& jids);
  bool BlockUsers_NotifyFetch(int32_t error, const std::vector<Jvt::CStringW>& jids);
  bool BlockUsers_NotifyStore(int32_t error, std::vector<Jvt::CStringW>& outAdded,
                              std::vector<Jvt::CStringW>& outRemoved);
  bool BlockUsers_NotifyPush(const BlockUsersPush_s& push, std::vector<Jvt::CStringW>& outAdded,
                             std::vector<Jvt::CStringW>& outRemoved);
  bool BlockUsers_ShouldStore(int64_t now);
  bool BlockAll_Set(int32_t action, int32_t blockAll, int32_t night);
  bool BlockAll_Get(int32_t& outAction, int32_t& outBlockAll, int32_t& outNight, int32_t& outHourStart,
                    int32_t& outHourEnd);
  bool BlockAll_NotifyFetch(int32_t error, int32_t fetchedAction);
  bool IsInLocalListA(const Jvt::CStringW& jid);
  bool IsInLocalListB(const Jvt::CStringW& jid);
  bool SetInLocalListA(const Jvt::CStringW& jid, int32_t add);
  bool SetInLocalListB(const Jvt::CStringW& jid, int32_t add);
  bool LoadLocalListA();
  bool LoadLocalListB();
  // The list's ids in order (loaded first; false when that fails), and its clear: the list is
  // then loaded and empty, the database clears its copy (its result; 0 without database).
  bool GetLocalListA(std::vector<Jvt::CStringW>& out);
  bool GetLocalListB(std::vector<Jvt::CStringW>& out);
  int32_t ClearLocalListA();
  int32_t ClearLocalListB();
  bool IsSessionOptionSet(const Jvt::CStringW& sessionId);
  bool SetSessionOption(const Jvt::CStringW& sessionId, int32_t on);
  bool GetCachedValuePair(int32_t& outFirst, int32_t& outSecond);
  // Writes the pair; cached only when the database took it.
  bool SetCachedValuePair(int32_t first, int32_t second);

  // ---- Account records and small stores.
  void OnGetMyVCard(const tqn_xmpp::VCardInfo_s& vcard);
  void InitMyAccountList(const Jvt::CStringW& accountList);
  const Jvt::CStringW& GetMyAccountList() const { return m_myVCard.fields[9]; }
  bool SetMyPresence(const std::pair<int32_t, int32_t>& presence);
  std::pair<int32_t, int32_t> GetMyPresencePair() const { return m_presence; }
  void ResetLoginResource();
  int32_t SaveMyPendingMetrics(const Jvt::CStringW& text);
  int32_t LoadMyPendingMetrics(Jvt::CStringW& out);
  int32_t SaveMyMetricsCache(const Jvt::CStringW& text);
  int32_t LoadMyMetricsCache(Jvt::CStringW& out);
  int32_t SaveMyOptionFlags(int64_t flags);
  int32_t QueryMyOptionFlags(int64_t& outFlags);
  int32_t GetMyNotesFlag();
  // The database's flag set once a first message was starred; 0 without a database.
  int32_t GetStarredBeforeFlag();
  int32_t SetMyNotesFlag();
  int32_t QueryStoredFlag();
  int64_t GetMUCVersionFetchTime();
  void SetMUCVersionFetchTimeNow();
  int32_t WriteContactCacheRecord(const Jvt::CStringW& jid, const orva_data::FriendshipInfo_s& record,
                                  int32_t value);
  bool AddAcceptedCertItem(const AcceptedCertItem_s& item);
  bool ReadAcceptedCertItems();
  bool GetAcceptedCertTexts(std::vector<Jvt::CStringA>& out);
  static bool IsRoomSystemJID(const Jvt::CStringW& jid);
  void CreateRoomSystemBuddies(const std::vector<Jvt::CStringW>& names);
  IOrvaBuddyExt* FindRoomSystemBuddy(const Jvt::CStringW& jid);
  void GetRoomSystemBuddies(std::vector<IOrvaBuddy*>& out);
  void ClearRoomSystemBuddies();
  int32_t AddAvailableAlertBuddy(const Jvt::CStringW& jid, const Jvt::CStringW& valueText);
  int32_t UpdateAvailableAlertBuddy(const AvailableAlertEntry_s& record);
  bool QueryAvailableAlertBuddyAll(std::vector<std::pair<Jvt::CStringW, Jvt::CStringW>>& out);
  bool IsSessionMarkedAsDeleted(const Jvt::CStringW& sessionId);
  bool MarkAsDelete_Remove(const Jvt::CStringW& sessionId);
  void GetDefaultRecentChatSessions(int32_t count, std::vector<Jvt::CStringW>& out);
  void LoadGroupMembers(IOrvaGroup* group);
  bool InitGroupMemberFromDB(COrvaGroup* group);
  void SaveBuddy(COrvaBuddy* buddy);
  bool StartLocalSearchMigration();
  int64_t GetHeartbeatTime() const { return m_heartbeatTime; }
  void SetHeartbeatTime(int64_t time) { m_heartbeatTime = time; }
  // The saved copy of the messenger's last metrics submission (Jvt::Time internal value, 0 when
  // unset): the sign-on takes it over, the clean-up before termination drops it.
  int64_t GetSavedMetricsTime() const { return m_savedMetricsTime; }
  void SetSavedMetricsTime(int64_t time) { m_savedMetricsTime = time; }
  // Forgets the start-up text read at sign-in (the clean-up before termination).
  void ClearStartupText() { m_startupText.Empty(); }
  // The loader of the stored mention events (never null once constructed); the messenger sets
  // its listener on it.
  AsynAtEventLoader* GetAtEventLoader() { return m_loaders.atEvents.get(); }
  // What the contact cache starts from after a sign-in: the stored temporary-presence list and
  // the stored contact entries (each empty when nothing is stored or it cannot be read). False
  // without a database.
  bool ReadTmpPresenceState(orva_data::TmpPresenceChange_s& outList,
                            std::map<Jvt::CStringW, orva_data::FriendshipInfo_s>& outEntries);
  const Jvt::Time& GetStartTime() const { return m_startTime; }

 private:
  // A failed removal leaves nothing half-done; see the retired-session list below.
  void RetireSession(COrvaChatSession* session);
  void EraseVisibleSession(const COrvaChatSession* session);
  // A message of the session (made when missing) with no id yet: MakeMessage gives it a new
  // one, a row read back its stored one.
  COrvaMessage* NewSessionMessage(int32_t& outCreated, const Jvt::CStringW& sessionId, int32_t& outIsGroup);

  // Members, in construction order.
  orva_data::MsgDBOpenInfo_s m_openInfo;
  std::map<Jvt::CStringW, IOrvaFile*> m_messageFiles;
  std::map<Jvt::CStringW, SessionMessageMap*> m_messageCache;
  COrvaVCardMgr m_buddyStore;
  tqn_xmpp::VCardInfo_s m_myVCard;
  std::vector<CMessengerBuddyGroup*> m_buddyGroups;
  CMessengerBuddyGroup* m_robotsGroupCache = nullptr;
  std::map<Jvt::CStringW, COrvaGroup*> m_groups;
  std::vector<COrvaChatSession*> m_sessions;
  std::vector<COrvaChatSession*> m_visibleSessions;
  // Sessions DeleteSession took out: the user interface may still hold them, so they live
  // until sign-off.
  std::vector<COrvaChatSession*> m_retiredSessions;
  std::vector<COrvaSubsrcibeRequest*> m_subscribeRequests;
  std::map<Jvt::CStringW, int32_t> m_subscribeRequestCounts;
  // Requests taken out of the vector (and requests made without a database): the messenger or
  // the user interface may still hold them, so they live until sign-off.
  std::vector<COrvaSubsrcibeRequest*> m_retiredSubscribeRequests;
  int32_t m_startupNumber = 0;
  orva_data::IOrvaMessengerDB* m_pMsgData = nullptr;
  IOrvaChatSessionSink* m_pSink = nullptr;
  IMSGEventListener* m_pMsgEventDistributor = nullptr;
  IFileEventListener* m_pFileEventDistributor = nullptr;
  CRidiDeveData m_userData;
  // The login resource record's resource: the default record's from the start (the sign-on
  // and the end-to-end context name this device by it), replaced after each web sign-in.
  Jvt::CStringW m_loginResource = BuddyResource_s().resource;
  COrvaSavedSessionData m_savedSessions;
  COrvaLastOpendedSessionData m_lastOpenedSessions;
  COrvaBlockUserData m_blockedUsers;
  std::pair<int32_t, int32_t> m_presence{3, 0};
  Jvt::CStringW m_startupText;
  int64_t m_mucVersionFetchTime = 0;
  int64_t m_heartbeatTime = 0;
  int64_t m_savedMetricsTime = 0;
  std::map<Jvt::CStringW, BuddyGroupNameInfo_s*> m_parsedNameCache;
  COrvaLocalMiscData m_localMisc;
  std::map<Jvt::CStringW, int32_t> m_sessionOptions;
  int32_t m_sessionOptionsLoaded = 0;
  std::map<Jvt::CStringW, Jvt::CStringW> m_sessionTexts;
  std::vector<Jvt::CStringW> m_localListA;
  int32_t m_localListALoaded = 0;
  std::vector<Jvt::CStringW> m_localListB;
  int32_t m_localListBLoaded = 0;
  std::pair<int32_t, int32_t> m_cachedValuePair{0, 0};
  int32_t m_cachedValuePairLoaded = 0;
  std::map<Jvt::CStringW, int64_t> m_groupTimeStamps;
  Jvt::Time m_startTime;
  std::map<Jvt::CStringW, COrvaFileDownloadInfo*> m_downloadInfos;
  std::map<Jvt::CStringW, COrvaFileShareInfo*> m_shareInfos;
  std::map<Jvt::CStringW, IOrvaFile*> m_webFiles;
  std::vector<BuddyGroupInfo_s> m_pendingBuddyGroupInfos;
  AsynLoaders_s m_loaders;
  int64_t m_outdatedBoundary = 0;
  std::vector<AcceptedCertItem_s*> m_acceptedCerts;
  // Send-info state: the parsed table, its ids in order, the two flags.
  std::map<Jvt::CStringW, std::pair<orva_data::MessageSendInfo_s, int32_t>> m_sendInfos;
  std::vector<Jvt::CStringW> m_sendInfoOrder;
  int32_t m_sendInfosParsed = 0;
  int32_t m_sendInfosScanned = 0;
  std::vector<COrvaBuddy*> m_roomSystemBuddies;
  // What the last start-up read handed to the message loader.
  std::vector<SessionLastMessage_s> m_startupLastMessages;
};

}  // namespace ns_orva_messager
