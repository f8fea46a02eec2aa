// One conversation of the messenger: a one-to-one chat (its id is the peer's JID), a group chat
// (the group's JID) or my own notes (my JID). The session does not own its messages: they live
// in the data model's message cache, and the session keeps their ids in order (oldest first),
// its counters and times, and the state of its history pages and server sync. The user
// interface sees it as IOrvaChatSession; messages tell it of themselves through
// IOrvaMessageEventListener; the data model and the messenger call its other operations
// directly. UI thread only.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "kestrinptappmodule/mmessager/MMChatSessionInterfaces.h"
#include "kestrinptappmodule/mmessager/MMDataContainers.h"
#include "kestrinptappmodule/mmessager/MMEventInterfaces.h"
#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"

namespace ns_orva_messager {

class IOrvaChatSessionSink;
class COrvaAtEventContainer;
class COrvaMessage;
struct XMSMessageParam_s;
struct XMSTrackRecord_s;

// A version-2 end-to-end key that arrived (or whose binding returned).
struct E2EKeyResponse_s {
  Jvt::CStringW keyId;
  Jvt::CStringW sessionId;
  int32_t success = 0;
};

// The message id and server time a history query starts from.
struct SyncAnchor_s {
  Jvt::CStringW messageId;
  int64_t serverTime = 0;
};

class COrvaChatSession : public IOrvaChatSession, public IOrvaMessageEventListener {
 public:
  // A session has no id until the data model gives it one (SetOneToOneSessionID or
  // SetGroupSessionID).
  COrvaChatSession(IOrvaBuddyContainer* buddies, IOrvaGroupContainer* groups,
                   IOrvaMessageContainer* messages, IOrvaChatSessionSink* sink);
  virtual ~COrvaChatSession();
  COrvaChatSession(const COrvaChatSession&) = delete;
  COrvaChatSession& operator=(const COrvaChatSession&) = delete;

  // IOrvaChatSession, in slot order.
  const Jvt::CStringW& GetSessionID() const override;  // 0
  bool IsGroup() const override;  // 1
  IOrvaBuddy* GetSessionBuddy() override;  // 2
  IOrvaGroup* GetSessionGroup() override;  // 3
  IOrvaMessage* GetLastMessage() override;  // 4
  IOrvaMessage* GetLastTextMessage() override;  // 5
  int32_t GetMessageCount() const override;  // 6
  int32_t GetUnreadMessageCount() const override;  // 7
  int32_t GetUnreadMessageCountBySetting() override;  // 8
  void CleanUnreadMessageCount() override;  // 9
  bool HasMoreMessagesInDB() const override;  // 10
  bool QueryHistorySyncTime(int64_t& outServerTime) override;  // 11
  bool GetMessageAtTillNow(const Jvt::CStringW& messageId, std::vector<Jvt::CStringW>& outAtMe,
                           std::vector<Jvt::CStringW>& outAtAll) override;  // 12
  bool GetUnreadAtMeMessages(std::vector<Jvt::CStringW>& outIds) override;  // 13
  bool GetUnreadAtAllMessages(std::vector<Jvt::CStringW>& outIds) override;  // 14
  bool GetUnreadAllMentionedMessages(std::vector<Jvt::CStringW>& outIds) override;  // 15
  bool HasUnreadMessageAtMe() override;  // 16
  bool HasUnreadedMessageAtAllMembers() override;  // 17
  bool IsLastMessageUnreadAtMe() override;  // 18
  bool IsLastMessageUnreadAtAll() override;  // 19
  bool IsLastMessageAtAll() override;  // 20
  bool IsLastMessageAtMe() override;  // 21
  bool QueryMessages(std::vector<IOrvaMessage*>& outMessages, int32_t count) override;  // 22
  IOrvaMessage* LoadMessageByXMPPGuid(const Jvt::CStringW& guid) override;  // 23
  IOrvaMessage* GetMessageByServerTime(int64_t serverTime) override;  // 24
  bool QueryMessagesByPage(std::vector<IOrvaMessage*>& outMessages, int32_t offset, int32_t count,
                           int32_t reload, int64_t& outFirstPageTime) override;  // 25
  void CheckAutoDownloadForMessage(const Jvt::CStringW& messageId) override;  // 26
  int64_t GetReadedTime() const override;  // 27
  bool ResendPendingMessage(const Jvt::CStringW& messageId, int32_t flag) override;  // 28
  bool ResendGiphyMessage(const Jvt::CStringW& messageId) override;  // 29
  bool ResendPendingE2EImageMessage(const Jvt::CStringW& messageId, const Jvt::CStringW& plainBody,
                                    const ImagePreview_s& preview) override;  // 30
  int32_t DownloadFileForMessage(const Jvt::CStringW& messageId, const Jvt::CStringW& localPath) override;  // 31
  int32_t ForwardValueToPeer(int32_t value) override;  // 32
  int32_t RevokeMessageByXMPPGuid(const Jvt::CStringW& guid, int32_t flag) override;  // 33
  int32_t EditMessageByXMPPGuid(const Jvt::CStringW& guid) override;  // 34
  bool GetNewestPageRequest(std::vector<Jvt::CStringW>& outIds, Jvt::CStringW& outRequestId,
                            int32_t& outIsLocal, int32_t count) override;  // 35
  bool GetLocalNewestPage(std::vector<Jvt::CStringW>& outIds, int32_t count) override;  // 36
  bool GetPrevPageRequest(const Jvt::CStringW& startMessageId, std::vector<Jvt::CStringW>& outIds,
                          Jvt::CStringW& outRequestId, int32_t& outIsLocal, int32_t count) override;  // 37
  bool GetLocalPrevPage(const Jvt::CStringW& startMessageId, std::vector<Jvt::CStringW>& outIds,
                        int32_t count) override;  // 38
  bool GetMessageIdsBefore(const Jvt::CStringW& messageId, std::vector<Jvt::CStringW>& outIds,
                           int32_t count) override;  // 39
  bool DeleteMessage(const Jvt::CStringW& messageId) override;  // 40
  bool RemoveMessage(const Jvt::CStringW& messageId, int32_t countUnread) override;  // 41
  bool DeleteMessageForTimedChat(const Jvt::CStringW& messageId) override;  // 42
  IOrvaMessage* GetMessageAt(int32_t index) override;  // 43
  IOrvaMessage* GetMessageById(const Jvt::CStringW& messageId) override;  // 44
  IOrvaMessage* GetMessageByXMPPGuid(const Jvt::CStringW& guid) override;  // 45
  IOrvaMessage* FindMessageByServerTime(int64_t serverTime) override;  // 46
  void finishedSyncRequest() override;  // 47
  bool containMoreMessages() const override;  // 48
  bool IsNewestPageRequested() const override;  // 49
  void ClearHistorySynced() override;  // 50
  bool FetchLocaldbMessages(std::vector<IOrvaMessage*>& outMessages, int32_t offset,
                            int32_t count) override;  // 51
  bool FetchLocaldbLinkedMessages(std::vector<Jvt::CStringW>& outIds, int32_t count) override;  // 52
  bool IsAnyNewMessagesForreload() override;  // 53
  bool SetSessionText(const Jvt::CStringW& text) override;  // 54
  bool GetSessionText(Jvt::CStringW& outText) override;  // 55
  int32_t SetSessionTime(const Jvt::Time& time) override;  // 56
  int32_t GetSessionTime(Jvt::Time& outTime) const override;  // 57
  int32_t SendAddonCommandDefault(const Jvt::CStringW& command, int32_t value1, int32_t value2) override;  // 58
  int32_t SendAddonCommand(const Jvt::CStringW& command, int32_t value1, int32_t value2,
                           int32_t flag) override;  // 59
  bool MarkMessageAsUnread(const Jvt::CStringW& messageId) override;  // 60
  bool MarkMessageAsReaded(const Jvt::CStringW& messageId) override;  // 61
  bool MarkMessageAsUnreadByTime(int64_t serverTime) override;  // 62
  bool MarkMessageAsReadedByTime(int64_t serverTime) override;  // 63
  bool UnMarkAllUnread() override;  // 64
  int64_t GetSessionMarkedUnreadCount() override;  // 65
  bool GetMarkedUnreadTimes(std::vector<int64_t>& outServerTimes) override;  // 66
  bool IsMessageMarkedUnread(const Jvt::CStringW& messageId) override;  // 67
  bool SearchMarkUnreadMessageCtx(int64_t time, int32_t kind, int32_t maxCount,
                                  Jvt::CStringW& outRequestId) override;  // 68
  bool CancelSyncRequest(const Jvt::CStringW& requestId) override;  // 69
  COrvaAtEventContainer* GetAtEventContainer() override;  // 70
  bool StarMessage(int64_t serverTime) override;  // 71
  bool DiscardStarMessage(int64_t serverTime) override;  // 72
  int32_t GetKeywordMatchPosition() const override;  // 73

  // IOrvaMessageEventListener, in slot order.
  void OnMessageSetAsReaded(IOrvaMessage* message) override;  // 0
  void OnMessageFileUpdated(IOrvaFile* file) override;  // 1
  Jvt::CStringW GetListenerSessionID() override;  // 2

  // The session itself: ids, counters, the ordered cache and the read time.
  void SetOneToOneSessionID(const Jvt::CStringW& sessionId);
  void SetGroupSessionID(const Jvt::CStringW& sessionId);
  void InitUnreadCount(uint32_t count);
  void SetLastMessageId(const Jvt::CStringW& messageId);
  const Jvt::CStringW& GetLastMessageId() const { return m_lastMessageID; }
  // The local time of the last message; the data model sets it from the session's row.
  const Jvt::Time& GetLastMessageTime() const { return m_lastMessageTime; }
  void SetLastMessageTime(const Jvt::Time& time) { m_lastMessageTime = time; }
  // The read time (ms) as the session's row keeps it; only the data model's row read sets it.
  void InitReadedTime(int64_t readTime) { m_readedMsgTime = readTime; }
  // The second time of the session's row, without storing the row.
  void InitSessionTime(const Jvt::Time& time) { m_sessionTime = time; }
  void AddMessage(IOrvaMessage* message, int32_t syncFlag);
  void ClearAllMessage();
  void UpdateUnreadCount(uint32_t count);
  void SetReadedTime(int64_t readTime);
  void UpdateReadedTimeByMsg(int64_t readTime, int32_t& outChanged, int64_t& outPreviousTime,
                             int32_t reopen, int32_t notify);
  void NotifySessionActiveOnce();
  void ResetSessionSyncState();
  // The resets of ResetSessionSyncState when the connection returns: the reload time stays and
  // a pending sync request goes on.
  void ResetSyncStateOnConnect();
  // The ids in the cache, oldest first.
  const std::vector<Jvt::CStringW>& GetCachedMessageIds() const { return m_messages; }

  // History pages.
  bool FetchMessageFromDB(int32_t count);
  bool NeedLoadDB(const Jvt::CStringW& startId, int32_t window);
  bool IsMessageInDBLoadedRange(const Jvt::CStringW& messageId);
  bool tryLoadMoreMessagesFromDb(const Jvt::CStringW& startId, int32_t window);
  bool GetRequestedMessageIds(const Jvt::CStringW& startId, std::vector<Jvt::CStringW>& outIds,
                              int32_t count);
  void checkIfMoreMessages(const Jvt::CStringW& firstId);
  bool LinkMessages(const Jvt::CStringW& previousId, const Jvt::CStringW& messageId);
  void FixSysMSGZeroTime(IOrvaMessage* message);
  int64_t GetMessageSortTime(IOrvaMessage* message);
  bool IsDirtyPage(const Jvt::CStringW& startId, int32_t count);
  bool IsEnoughForFirstLoad(int32_t count);
  bool GetEnoughNewMessages(std::vector<Jvt::CStringW>& outIds, int32_t count);
  void UpdateLastMessageFromCache();

  // History sync and merge.
  bool startSyncRequest(const Jvt::CStringW& fromMessageId, Jvt::CStringW& outRequestId,
                        int32_t first, int32_t count);
  // The message service's result as the history adaptor hands it: the stored messages it found
  // and the returned records, each newest first.
  void OnQueryMicroserviceMessagesReturn(const std::vector<IOrvaMessage*>& visible,
                                         const std::vector<XMSTrackRecord_s>& all,
                                         COrvaChatSession* session, int32_t resultCode);
  void mergeAndLinkNewestMessages(const std::vector<XMSTrackRecord_s>& all,
                                  const std::vector<IOrvaMessage*>& visible,
                                  std::vector<Jvt::CStringW>& outIds);
  void mergeAndLinkOnepageMessages(const std::vector<XMSTrackRecord_s>& all,
                                   const std::vector<IOrvaMessage*>& visible,
                                   std::vector<Jvt::CStringW>& outIds);
  void linkRemainingMessagesById(const Jvt::CStringW& messageId);
  void RememberSyncAnchor(const SyncAnchor_s& anchor);
  void ClearSyncAnchor();

  // Message operations.
  bool OnRevokeMessage(const Jvt::CStringW& messageId, const Jvt::CStringW& serverTimeText,
                       int32_t offline, int32_t history);
  bool InternalDeleteMessage(const Jvt::CStringW& messageId, int32_t notify, int32_t countUnread);
  bool MinusUnreadDueToDeleteBefore(const Jvt::CStringW& messageId);
  IOrvaMessage* FindCachedMessageByXMPPGuid(const Jvt::CStringW& guid);
  void UpdateE2EStateByXMPPGuid(int32_t resultCode, const Jvt::CStringW& memberJid,
                                const Jvt::CStringW& guid, IOrvaMessage*& outMessage);
  void E2Ev2_OnKeyResponsed(const E2EKeyResponse_s& key, std::vector<IOrvaMessage*>& outMessages);
  void GetMessagesWaitingForKey(const E2EKeyResponse_s& key, std::vector<IOrvaMessage*>& outMessages);

  // Mentions, marks and search.
  Jvt::CStringW GetAtAllJID() const;
  Jvt::CStringW GetMyJIDForSession() const;
  // The caller passes the text in lower case.
  bool MatchKeywords(const Jvt::CStringW& text);
  bool MatchSessionKeyword(const Jvt::CStringW& text);

 protected:
  Jvt::CStringW m_sessionID;
  int32_t m_isGroup = 0;
  Jvt::CStringW m_lastMessageID;
  Jvt::Time m_lastMessageTime;
  Jvt::Time m_sessionTime;
  int64_t m_readedMsgTime = 0;
  uint32_t m_unReadMsgCount = 0;
  Jvt::CStringW m_syncAnchorMsgID;
  int64_t m_syncAnchorTime = 0;
  std::vector<Jvt::CStringW> m_messages;
  int32_t m_dbHasMore = 1;
  int32_t m_firstPageOpen = 1;
  IOrvaBuddyContainer* m_pBuddyContainer = nullptr;
  IOrvaGroupContainer* m_pGroupContainer = nullptr;
  IOrvaMessageContainer* m_pMessageContainer = nullptr;
  IOrvaChatSessionSink* m_pSink = nullptr;
  COrvaAtEventContainer* m_pAtEventContainer = nullptr;
  int32_t m_historySynced = 0;
  int32_t m_newestPageRequested = 0;
  int32_t m_serverMore = 0;
  int32_t m_localMore = 0;
  HistorySyncParam_s* m_pSyncRequest = nullptr;
  int32_t m_notifiedActiveOnce = 0;
  int64_t m_lastDBQueryStartTime = 0;
  int64_t m_reloadCheckTime = 0;
  int64_t m_newestPageEndTime = 0;
  std::set<Jvt::CStringW> m_unreadSubtractedIDs;
  int32_t m_keywordMatchPos = 2048;

 private:
  // The merge of a returned history page: the walk over the cached ids and the completion of
  // the page from the cache when the server has nothing older.
  bool MergeWalk(int32_t at, IOrvaMessage* newer, int64_t endTime, std::vector<Jvt::CStringW>& outIds);
  void FillFromCache(int32_t below, std::vector<Jvt::CStringW>& outIds);
  int32_t m_mergeLastAdded = -1;  // the cache index of the oldest id the last walk added
};

// The message links of a session's id cache, shared by its page and server-history code: every
// message records the server time of the message before it.
namespace chat_session_links {
// Links are written on the message record; another kind of message keeps its own.
void SetLink(IOrvaMessage* m, int64_t serverTime);
bool Linked(IOrvaMessage* newer, IOrvaMessage* older);
// The id's place in the cache (searched from the newest), -1 when it is not there.
int32_t IndexOfCached(const std::vector<Jvt::CStringW>& ids, const Jvt::CStringW& id);
}  // namespace chat_session_links

}  // namespace ns_orva_messager
