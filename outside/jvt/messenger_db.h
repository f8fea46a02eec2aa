// The messenger database: the user's chats, contacts, files and end-to-end store, one SQLite
// file per JID under the user data folder.
//
// Calls are synchronous, made on the UI thread, and go through the writer connection; 0 is
// failure. A query fills a caller-owned vector and leaves it empty on failure. Asynchronous
// reads answer non-zero when started and fill the request id; a worker reads on its own
// connection and the callback runs once, on the starting thread's Jvt::MessageLoop, after the
// start returned, in start order, with results the database owns during the call. A read
// started inside an open transaction block goes to the worker when the outermost block ends.
// The database is signed off before its callbacks die: reads pending at sign-off or close are
// dropped without a callback.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "outside/jvt/messenger_records.h"

namespace orva_data {

// --- callbacks of the asynchronous reads ---

class IAsyncReadMsgDataCallBack {
 public:
  virtual ~IAsyncReadMsgDataCallBack() = default;
  // First stage (extension items and E2E parts included); `reserved` is 0.
  virtual int OnQueryMessages(const CStringW& requestId, int reserved,
                              MessageSessionResult* result) = 0;
  // Second stage: message id -> extra data.
  virtual int OnQueryMessagesExtraData(const CStringW& requestId, int reserved,
                                       MessageExtraDataMap* result) = 0;
};

class IAsyncReadAtEventDataCallBack {
 public:
  virtual ~IAsyncReadAtEventDataCallBack() = default;
  virtual int OnQueryAllAtEvents(std::vector<AtEventDBRecord_s>* events) = 0;
};

class IAsyncReadMessageSendInfoCallBack {
 public:
  virtual ~IAsyncReadMessageSendInfoCallBack() = default;
  virtual int OnQueryAllMessageSendInfos(std::vector<MessageSendInfo_s>* infos) = 0;
};

class IAsynReadGroupMemberDataCallBack {
 public:
  virtual ~IAsynReadGroupMemberDataCallBack() = default;
  virtual int OnQueryAllGroupMembers(const CStringW& groupId, std::vector<CStringW>* members) = 0;
};

class IAsyncReadSearchDataCallBack {
 public:
  virtual ~IAsyncReadSearchDataCallBack() = default;
  virtual int OnQueryAllSearchItems(std::vector<SearchItem_s>* items) = 0;
};

class ISearchMessageIndexCallBack {
 public:
  virtual ~ISearchMessageIndexCallBack() = default;
  virtual int OnSearchMessageIndexResult(const CStringW& requestId,
                                         std::vector<MessageIndexHit_s>* hits,
                                         MessageSessionResult* sessions) = 0;
};

class ISearchFileIndexCallBack {
 public:
  virtual ~ISearchFileIndexCallBack() = default;
  virtual int OnSearchFileIndexResult(const CStringW& requestId,
                                      std::vector<FileIndexHit_s>* hits) = 0;
};

// --- the end-to-end store (session keys, DH configurations, peer devices) ---

class IOrvaE2EStore {
 public:
  // Keys created more than `max_age_minutes` ago are dropped, unbound ones already after
  // `unbound_max_age_minutes` (applied before the keys are read).
  virtual int SetSessionKeyLimits(int64_t unbound_max_age_minutes, int64_t max_age_minutes) = 0;
  virtual int LoadSessionKeys(std::vector<E2ESessionKey_s>* keys) = 0;
  // Keyed by (session, thread, owner); a second add replaces the key.
  virtual int AddSessionKey(const E2ESessionKey_s& key) = 0;
  virtual int ClearSessionKeys() = 0;
  // By key id (the thread id).
  virtual int MarkSessionKeyBound(const CStringW& keyId) = 0;
  // Session-key call C: the stored rows of the key (by key id) were obtained by deciphering a
  // ciphered copy. Loaded keys carry both marks (bound value2, decoded value3).
  virtual int MarkCipheredCopyDecoded(const CStringW& keyId) = 0;

  // DH configurations: [0] cid, [1] and [3] qualifiers, [2] the value (as given).
  virtual int StoreDHConfig(const StringQuad_s& config) = 0;
  // Finds by [0], [1], [3]; fills [2].
  virtual int QueryDHConfig(StringQuad_s* config) = 0;
  virtual int ClearDHConfigs(int32_t reserved1, int32_t reserved2) = 0;

  // Peer devices: living ones have add time 0, historic ones their add time.
  virtual int QueryLivingDevices(const CStringW& jid, PeerDeviceMap* devices) = 0;
  // By JID and CSN: completes the record; 0 when none.
  virtual int QueryDevice(PeerDeviceInfo_s* device) = 0;
  virtual int AddLivingDevice(const PeerDeviceInfo_s& device) = 0;
  virtual int AddHistoricDevice(const PeerDeviceInfo_s& device) = 0;
  // Kind 0 rewrites the record; another kind sets the device's state word to it.
  virtual int UpdateDevice(const PeerDeviceInfo_s& device, int32_t kind) = 0;
  // Device call A: drops historic devices added more than `days` days ago (`reserved` kept).
  virtual int PruneHistoricDevices(int32_t days, int32_t reserved) = 0;
  virtual int ClearDevices() = 0;
  // In one transaction: the added devices become living, the removed ones are kept as historic
  // certificates (added now unless they carry an add time), and the version record is stored.
  // Other devices of the JIDs stay as they are.
  virtual int StoreDevices(const PeerDeviceMap& added, const PeerDeviceMap& removed,
                           const DeviceListVersion_s& version) = 0;
  virtual int QueryDeviceListVersion(const CStringW& jid, DeviceListVersion_s* out) = 0;
  virtual int StoreDeviceListVersion(const DeviceListVersion_s& record) = 0;

 protected:
  ~IOrvaE2EStore() = default;
};

// The private-sticker store.
class IOrvaStickerStore {
 public:
  virtual int GetAll(std::vector<CStringW>* ids) = 0;
  virtual int Add(const CStringW& id) = 0;
  virtual int Remove(const CStringW& id) = 0;
  virtual int SaveState(int32_t state) = 0;

 protected:
  ~IOrvaStickerStore() = default;
};

// --- the database ---

class IOrvaMessengerDB {
 public:
  // Opening and sign-off.
  virtual int InitDBFile(const MsgDBOpenInfo_s& info) = 0;
  virtual int SignOff() = 0;  // numbered slot 1
  virtual int IsOpen() = 0;
  virtual int SetApplicationInactive(int32_t inactive) = 0;  // slot 2
  virtual int GetUserDataFolder(CStringW* folder) = 0;       // slot 14 (ends with "/")

  // The service layer's operations, in their order.
  virtual int QueryAllGroupMembers(const CStringW& groupId, std::vector<CStringW>* members) = 0;
  virtual int AsynQueryAllGroupMembers(const CStringW& groupId,
                                       IAsynReadGroupMemberDataCallBack* cb) = 0;
  virtual int AsyncQueryAllAtEvents(IAsyncReadAtEventDataCallBack* cb) = 0;
  virtual int AsyncQueryAllSearchItems(IAsyncReadSearchDataCallBack* cb) = 0;
  virtual int AddSearchItem(const SearchItem_s& item) = 0;
  virtual int DeleteSearchItemByTime(const int64_t* time) = 0;
  virtual int DeleteAllSearchItems() = 0;
  // History-sync records: (session id, value).
  virtual int AddHistorySyncRecord(const CStringW& sessionId, int64_t value) = 0;
  virtual int QueryHistorySyncRecord(const CStringW& sessionId, int64_t* value) = 0;
  virtual int DeleteHistorySyncRecord(const CStringW& sessionId, int64_t value) = 0;
  virtual int UpdateHistorySyncRecord(const CStringW& sessionId, int64_t value) = 0;
  virtual int GetLastUsedRobotCommand(CStringW* json) = 0;
  virtual int SetLastUsedRobotCommand(const CStringW& json) = 0;
  virtual int SetAccountValue(const CStringW& myJid, int32_t value) = 0;
  virtual int SetAccountValuePair(int32_t a, int32_t b) = 0;
  virtual int SetPresenceValue(int32_t value) = 0;
  // Web-file id <-> session links.
  virtual int AddWebFileLink(const CStringW& webFileId, const CStringW& sessionId) = 0;
  virtual int DeleteWebFileLink(const CStringW& webFileId, const CStringW& sessionId) = 0;
  virtual int QueryWebFileLinks(const CStringW& webFileId, std::vector<CStringW>* sessions) = 0;
  virtual int DeleteWebFileLinks(const CStringW& webFileId, int32_t reserved) = 0;
  virtual int SetSettingValue(const CStringW& key, const CStringW& value) = 0;
  virtual int GetSettingValue(const CStringW& key, CStringW* value) = 0;
  virtual int AsyncQueryMessagesForLocalSearch(const std::vector<CStringW>& sessions,
                                               IAsyncReadMsgDataCallBack* cb, int32_t count,
                                               CStringW* requestId) = 0;
  // At most 1024 (session id, last message id) pairs: the newest messages up to and including
  // that message (all of the session when it is empty or unknown), at most 50 per session.
  virtual int AsyncQueryMessages(const std::vector<WideStringPair_s>& sessions,
                                 IAsyncReadMsgDataCallBack* cb, CStringW* requestId) = 0;
  // The newest `count` messages of the session before `time` (microseconds; 0 = newest).
  virtual int AsyncQueryMessagesCtx(const CStringW& sessionId, int64_t time, int64_t count,
                                    IAsyncReadMsgDataCallBack* cb, CStringW* requestId) = 0;
  virtual int AsyncQueryMessagesExtraData(const std::vector<MessageSendInfo_s>& keys,
                                          IAsyncReadMsgDataCallBack* cb,
                                          const CStringW& requestId) = 0;
  virtual int SetStarMessageFlag(int32_t on) = 0;
  virtual int SearchMessageIndex(const SearchMessageIndexParam_s& param, CStringW* requestId,
                                 ISearchMessageIndexCallBack* cb) = 0;
  virtual int AddMessagesToLocalSearchIndex(const std::vector<LocalSearchIndexRow_s>& rows) = 0;
  virtual int SearchFileIndex(const SearchFileIndexParam_s& param, CStringW* requestId,
                              ISearchFileIndexCallBack* cb) = 0;
  virtual int AsyncQueryAllMessageSendInfos(IAsyncReadMessageSendInfoCallBack* cb) = 0;

  // Buddies.
  virtual int QueryAllBuddies(std::vector<BuddyDBRecord_s>* rows) = 0;
  // Every buddy row in stored order, each handed once to `visit`, which may move its texts away:
  // a reader building its own objects from the rows then never holds them all at once. 0 when
  // the rows could not be read (rows handed over before a failure stay handed over).
  virtual int ForEachBuddy(const std::function<void(BuddyDBRecord_s&&)>& visit) {
    std::vector<BuddyDBRecord_s> rows;
    if (QueryAllBuddies(&rows) == 0) return 0;
    for (BuddyDBRecord_s& row : rows) visit(std::move(row));
    return 1;
  }
  virtual int SaveBuddy(const BuddyDBRecord_s& row) = 0;  // add or replace by JID
  virtual int DeleteBuddy(const CStringW& jid) = 0;

  // Chat groups and members.
  virtual int QueryAllGroups(std::vector<GroupDBRecord_s>* rows) = 0;
  virtual int SaveGroup(const GroupDBRecord_s& row) = 0;
  virtual int DeleteGroup(const CStringW& groupId) = 0;
  virtual int SaveGroupMembers(const CStringW& groupId, const std::vector<CStringW>& members) = 0;
  virtual int GetRoomListVersion(CStringW* version) = 0;
  virtual int SetRoomListVersion(const CStringW& version) = 0;

  // Buddy groups.
  virtual int QueryAllBuddyGroups(std::vector<BuddyGroupRecord_s>* rows) = 0;
  virtual int AddBuddyGroup(const BuddyGroupRecord_s& row) = 0;  // the local id or -1
  virtual int UpdateBuddyGroup(const BuddyGroupRecord_s& row) = 0;
  virtual int UpdateBuddyGroupVersion(const BuddyGroupRecord_s& row) = 0;
  virtual int DeleteBuddyGroup(int32_t localId) = 0;
  virtual int QueryBuddyGroupMembers(int32_t localId, std::vector<CStringW>* jids) = 0;
  // Every buddy group's members in one read, by local id, each list in the order
  // QueryBuddyGroupMembers gives it (a group without members has no entry). 0 when the read
  // failed or a database does not offer it: the caller then asks group by group.
  virtual int QueryAllBuddyGroupMembers(std::map<int32_t, std::vector<CStringW>>* members) {
    (void)members;
    return 0;
  }
  virtual int AddBuddyGroupMembers(int32_t localId, const std::set<CStringW>& jids) = 0;
  virtual int RemoveBuddyGroupMembers(int32_t localId, const std::vector<CStringW>& jids) = 0;
  virtual int DeleteBuddyGroupMembers(int32_t localId) = 0;
  virtual int SaveBuddyGroupMemberChange(const BuddyGroupMemberChange_s& change) = 0;
  virtual int QueryBuddyGroupTransitions(std::map<CStringW, std::vector<BuddyGroupMemberChange_s>>* out) = 0;
  virtual int ClearBuddyGroupTransitions() = 0;

  // Sessions.
  virtual int QueryAllSessions(std::vector<SessionDBRecord_s>* rows) = 0;
  virtual int SaveSession(const SessionDBRecord_s& row) = 0;
  virtual int DeleteSession(const CStringW& sessionId) = 0;
  virtual int QueryDeletedSessions(std::vector<CStringW>* ids) = 0;
  virtual int AddDeletedSession(const CStringW& sessionId) = 0;
  virtual int RemoveDeletedSession(const CStringW& sessionId) = 0;

  // Messages.
  virtual int AddMessage(const MessageDBRecordEx_s& row) = 0;
  virtual int UpdateMessage(const MessageDBRecordEx_s& row) = 0;
  virtual int UpdateMessageFlag(const CStringW& messageId, int32_t flags) = 0;
  virtual int QueryMessageByGuid(const CStringW& messageId, MessageDBRecordEx_s* row) = 0;
  virtual int QueryMessageByServerTime(const CStringW& sessionId, const CStringW& serverTime,
                                       MessageDBRecordEx_s* row) = 0;
  // The newest `count` rows whose time in whole seconds is below `startSeconds` (0: newest),
  // oldest first.
  virtual int QueryMessages(const CStringW& sessionId, std::vector<MessageDBRecordEx_s>* rows,
                            int64_t startSeconds, int32_t count) = 0;
  virtual int DeleteMessage(const CStringW& messageId) = 0;
  virtual int DeleteSessionMessages(const CStringW& sessionId) = 0;
  virtual int SetMessageState(const CStringW& messageId, int32_t state) = 0;
  virtual int GetStarMessageFlag() = 0;
  virtual int SetIndexMigrationMark(const CStringW& sessionId, int32_t done) = 0;
  virtual int GetIndexMigrationMarks(std::vector<CStringW>* doneSessions) = 0;

  // Files.
  virtual int QueryAllMessageFiles(std::vector<FileDBRecord_s>* rows) = 0;
  virtual int SaveMessageFile(const FileDBRecord_s& row) = 0;  // by message file id
  virtual int DeleteMessageFile(const CStringW& messageFileId) = 0;
  virtual int QueryAllWebFiles(std::vector<WebFileInfo_s>* rows) = 0;
  virtual int SaveWebFile(const WebFileInfo_s& row) = 0;  // non-zero on success
  virtual int DeleteWebFile(const CStringW& webFileId) = 0;
  virtual int QueryShareInfos(const CStringW& webFileId, std::vector<FileShareInfoDBRecord_s>* rows) = 0;
  virtual int SaveShareInfos(const CStringW& webFileId, const std::vector<FileShareInfoDBRecord_s>& rows) = 0;
  virtual int DeleteShareInfos(const CStringW& webFileId) = 0;
  // One share action: added after the rows of its web file id; deleting removes the first row
  // equal to it in every field (0 when there is none).
  virtual int AddShareAction(const FileShareInfoDBRecord_s& row) = 0;
  virtual int DeleteShareAction(const FileShareInfoDBRecord_s& row) = 0;
  virtual int QueryDownloadInfo(const CStringW& webFileId, FileDownloadInfoDBRecord_s* row) = 0;
  virtual int QueryAllDownloadInfos(std::vector<FileDownloadInfoDBRecord_s>* rows) = 0;
  virtual int SaveDownloadInfo(const FileDownloadInfoDBRecord_s& row) = 0;
  virtual int DeleteDownloadInfo(const CStringW& webFileId) = 0;
  virtual int RemoveStickerFile(const CStringW& webFileId) = 0;
  virtual int LoadFileSyncBlocks(const CStringW& key, std::vector<SyncedRange>* ranges) = 0;
  virtual int AddFileSyncBlock(const CStringW& key, const SyncedRange& range) = 0;  // the id
  virtual int DeleteFileSyncBlocks(const CStringW& key, const std::vector<SyncedRange>& ranges) = 0;
  virtual int UpdateFileSyncBlock(const CStringW& key, const SyncedRange& range) = 0;
  // Filtered queries of the file content provider.
  virtual int QueryFileOfMessage(const CStringW& messageId, FileDBRecord_s* row) = 0;
  // The message files linked to a web file; deleting them is one transaction.
  virtual int QueryFilesByWebFileID(const CStringW& webFileId, std::vector<FileDBRecord_s>* rows) = 0;
  virtual int DeleteFilesByWebFileID(const CStringW& webFileId) = 0;
  virtual int QueryFilesOfSession(const CStringW& sessionId, const std::set<int32_t>& types,
                                  int64_t fromTime, int32_t count, std::vector<FileDBRecord_s>* rows) = 0;
  virtual int QueryFilesByType(int32_t type, std::vector<FileDBRecord_s>* rows) = 0;
  virtual int QuerySharesToSession(const CStringW& sessionId, const std::set<CStringW>& extensions,
                                   std::vector<WebFileInfo_s>* rows) = 0;
  virtual int QueryWebFile(const CStringW& webFileId, WebFileInfo_s* row) = 0;
  // The web-file rows of the id, at most `maxRows` of them (one is stored per id).
  virtual int QueryWebFiles(const CStringW& webFileId, int32_t maxRows, std::vector<WebFileInfo_s>* rows) = 0;
  virtual int QueryWebFilesByOwner(const CStringW& owner, std::vector<WebFileInfo_s>* rows) = 0;
  virtual int QueryWebFilesByOwnerKind(const CStringW& owner, uint64_t kindMask,
                                       std::vector<WebFileInfo_s>* rows) = 0;

  // Subscription requests.
  virtual int QueryAllSubscribeRequests(std::vector<SubscribeReqDBRecord_s>* rows) = 0;
  virtual int AddSubscribeRequest(const SubscribeReqDBRecord_s& row) = 0;  // the request id
  virtual int UpdateSubscribeRequest(const SubscribeReqDBRecord_s& row) = 0;
  virtual int DeleteSubscribeRequest(int32_t requestId) = 0;
  // Sets the flag (the request was seen) of every stored request; statuses stay.
  virtual int MarkAllSubscribeRequests(int32_t flag) = 0;

  // Send infos.
  virtual int QueryAllMessageSendInfos(std::vector<MessageSendInfo_s>* rows) = 0;
  virtual int AddMessageSendInfo(const MessageSendInfo_s& row) = 0;
  virtual int DeleteMessageSendInfo(const CStringW& messageId) = 0;
  // The send time of a stored send info; 0 when there is none.
  virtual int UpdateMessageSendInfoTime(const CStringW& messageId, int64_t sendTime) = 0;
  // Deletes the send infos of every id in one transaction (ids without one are skipped).
  virtual int DeleteMessageSendInfos(const std::vector<CStringW>& messageIds) = 0;

  // Mentions.
  virtual int QueryAllAtEvents(std::vector<AtEventDBRecord_s>* rows) = 0;
  virtual int AddAtEventRow(const AtEventDBRecord_s& row) = 0;
  virtual int DeleteAtEventByAtMsgId(const CStringW& atMsgId) = 0;
  virtual int DelAtEventBySessionId(const CStringW& sessionId) = 0;
  virtual int DeleteAtEventsUpToTime(const CStringW& sessionId, int64_t time) = 0;

  // History blocks of a session.
  virtual int QueryHistoryBlocks(const CStringW& sessionId, std::vector<HistoryBlock_s>* blocks) = 0;
  virtual int AddHistoryBlock(const CStringW& sessionId, const HistoryBlock_s& block) = 0;  // the id
  virtual int DeleteHistoryBlocks(const CStringW& sessionId, const std::vector<HistoryBlock_s>& blocks) = 0;
  virtual int UpdateHistoryBlock(const CStringW& sessionId, const HistoryBlock_s& block) = 0;

  // Recent search items.
  virtual int QueryAllSearchItems(std::vector<SearchItem_s>* rows) = 0;

  // Lists and values. A named list holds distinct texts in insertion order.
  enum list_id : int32_t {
    kBlackList = 1, kBlockedUsers = 2, kSavedSessions = 3, kLastOpenedSessions = 4,
    kIdListA = 5, kIdListB = 6, kAlerts = 7, kAcceptedCerts = 8, kTmpPresence = 9,
  };
  virtual int QueryList(int32_t list, std::vector<CStringW>* items) = 0;
  virtual int SetList(int32_t list, const std::vector<CStringW>& items) = 0;
  virtual int AddToList(int32_t list, const CStringW& item) = 0;
  virtual int RemoveFromList(int32_t list, const CStringW& item) = 0;
  virtual int GetBlockAll(BlockAllSettings_s* out) = 0;
  virtual int SetBlockAll(const BlockAllSettings_s& in) = 0;
  virtual int GetSessionOptions(const CStringW& sessionId, int32_t* options) = 0;
  virtual int SetSessionOptions(const CStringW& sessionId, int32_t options) = 0;
  virtual int QueryGroupOptionMap(std::map<CStringW, int32_t>* out) = 0;
  virtual int GetGroupTime(const CStringW& groupId, int64_t* time) = 0;
  virtual int SetGroupTime(const CStringW& groupId, int64_t time) = 0;
  virtual int GetIntValue(const CStringW& key, int32_t* value) = 0;
  virtual int SetIntValue(const CStringW& key, int32_t value) = 0;
  virtual int GetInt64Value(const CStringW& key, int64_t* value) = 0;
  virtual int SetInt64Value(const CStringW& key, int64_t value) = 0;
  virtual int GetStringByKey(const CStringW& key, CStringW* value) = 0;
  virtual int SetStringByKey(const CStringW& key, const CStringW& value) = 0;
  // Removes the text under the key; success also when there was none.
  virtual int DeleteStringByKey(const CStringW& key) = 0;
  virtual int GetAccountValue(const CStringW& myJid, int32_t* value) = 0;
  virtual int GetAccountValuePair(int32_t* a, int32_t* b) = 0;
  virtual int GetPresenceValue(int32_t* value) = 0;
  virtual int SaveContactCacheEntry(const CStringW& jid, const FriendshipInfo_s& info, int32_t isNew) = 0;
  virtual int QueryContactCache(std::map<CStringW, FriendshipInfo_s>* out) = 0;
  virtual int SaveTmpPresenceChange(const TmpPresenceChange_s& change) = 0;
  virtual int LoadTmpPresence(TmpPresenceChange_s* out) = 0;
  virtual int GetLoginResource(CStringW* resource) = 0;
  virtual int SetLoginResource(const CStringW& resource) = 0;
  // Numbered slots of the messenger: 101 session read time; 102-107 id lists A and B (load,
  // set with an add flag, clear); 108/110 the group option map; 120/126/132/183 sync states
  // (the slot number is the kind); 122 clears the saved sessions; 260/261 recent-chats flag.
  virtual int StoreSessionReadTime(const CStringW& sessionId, int64_t time) = 0;  // 101
  virtual int QuerySessionReadTime(const CStringW& sessionId, int64_t* time) = 0;
  virtual int IdListA_Load(std::vector<CStringW>* ids) = 0;               // 102
  virtual int IdListB_Load(std::vector<CStringW>* ids) = 0;               // 103
  virtual int IdListA_Set(const CStringW& id, int32_t add) = 0;           // 104
  virtual int IdListB_Set(const CStringW& id, int32_t add) = 0;           // 105
  virtual int IdListA_Clear() = 0;                                        // 106
  virtual int IdListB_Clear() = 0;                                        // 107
  virtual int SetGroupOption(const CStringW& groupId, int32_t options) = 0;  // 110 (108: QueryGroupOptionMap)
  virtual int SaveSyncState(int32_t kind, int32_t state) = 0;             // 120, 126, 132, 183
  virtual int GetSyncState(int32_t kind, int32_t* state) = 0;
  virtual int ClearSavedSessions() = 0;                                   // 122
  virtual int GetRecentChatsInitialised() = 0;                            // 260
  virtual int SetRecentChatsInitialised() = 0;                            // 261
  virtual int GetMyNotesFlag(int32_t* flag) = 0;
  virtual int SetMyNotesFlag(int32_t flag) = 0;
  virtual int GetPendingChangesMark(int32_t* mark) = 0;
  virtual int SetPendingChangesMark(int32_t mark) = 0;

  // The E2E store and the sticker store (owned by the database).
  virtual IOrvaE2EStore* GetE2EStore() = 0;
  virtual IOrvaStickerStore* GetStickerStore() = 0;

  // Private storage: rows by key (storage namespace, element, element namespace).
  virtual int PS_QueryRows(const CStringW& storageNs, const CStringW& element,
                           const CStringW& elementNs, std::vector<PSSyncRow_s>* rows) = 0;
  virtual int PS_DeleteRows(const CStringW& storageNs, const CStringW& element,
                            const CStringW& elementNs) = 0;
  virtual int PS_InsertRow(const PSSyncRow_s& row) = 0;
  virtual int PS_DeleteRow(const PSSyncRow_s& row) = 0;
  virtual int PS_UpdateRow(const PSSyncRow_s& row) = 0;
  virtual int PS_SaveSyncState(const CStringW& name1, const CStringW& name2, int32_t state) = 0;

  // Call history (by call id) and message marks (by server time).
  virtual int QueryAllCallHistory(std::vector<CallHistoryInfo>* rows) = 0;
  virtual int InsertCallHistory(const CallHistoryInfo& row) = 0;
  virtual int DeleteCallHistory(const CallHistoryInfo& row) = 0;
  virtual int UpdateCallHistory(const CallHistoryInfo& row) = 0;
  virtual int QueryAllMarks(std::vector<MarkUnreadItem_s>* rows) = 0;
  virtual int DeleteAllMarks() = 0;
  virtual int InsertMark(const MarkUnreadItem_s& row) = 0;
  virtual int DeleteMark(const MarkUnreadItem_s& row) = 0;
  virtual int UpdateMark(const MarkUnreadItem_s& row) = 0;

  // Retention: the messages of the sessions older than the erase time (decimal seconds;
  // "0" or empty: none), answered through OnQueryMessages.
  virtual int AsyncQueryOutdatedMessages(const std::vector<CStringW>& sessions,
                                         const CStringW& eraseTime,
                                         IAsyncReadMsgDataCallBack* cb, const CStringW& myJid,
                                         CStringW* requestId) = 0;
  virtual int DeleteMessagesBefore(const CStringW& sessionId, int64_t time) = 0;
  virtual int DeleteFilesOfMessages(const std::vector<CStringW>& messageIds) = 0;
  virtual int FinishOutdatedDeletion() = 0;

  // Drops every answer still to come for `callback` (the pointer a read was started with):
  // its owner is going away. Called on the starting thread; an answer already being delivered
  // is not affected, later starts with the same pointer answer as usual.
  virtual void CancelAsyncReads(const void* callback) = 0;

 protected:
  ~IOrvaMessengerDB() = default;
};

}  // namespace orva_data

namespace Jvt {

// Holds one transaction on the current messenger database until destroyed: the outermost
// block begins and commits, inner ones are savepoints released into it.
class COrvaCurrMessengerDBTransactionBlock {
 public:
  COrvaCurrMessengerDBTransactionBlock();
  ~COrvaCurrMessengerDBTransactionBlock();
  COrvaCurrMessengerDBTransactionBlock(const COrvaCurrMessengerDBTransactionBlock&) = delete;
  COrvaCurrMessengerDBTransactionBlock& operator=(const COrvaCurrMessengerDBTransactionBlock&) = delete;

 private:
  bool active_ = false;
};

}  // namespace Jvt

namespace Jvt::msgdb {

// The process's messenger database object (never null; opened by InitDBFile).
orva_data::IOrvaMessengerDB* instance();
int handle_my_jid_upgrade(const CStringW& phone, const CStringW& old_jid, const CStringW& my_jid);
int upgrade_buddy_jid(const CStringW& phone, const CStringW& old_jid, const CStringW& new_jid);
// Tests: the open database file (empty when closed).
std::string path_for_tests();
// Tests: how many outermost transaction blocks began in the process (inner blocks are not
// counted), so a test can tell whether a step wrote inside one block.
uint64_t outer_blocks_for_tests();
// Tests: runs inside the buddy-JID upgrade, after the keyed rows moved and before the messages.
void testing_set_upgrade_hook(void (*hook)());

}  // namespace Jvt::msgdb
