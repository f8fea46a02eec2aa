// A chat session (one-to-one or group) as the user interface and the messenger read it: its
// peer, its messages and pages of history, unread counts, mentions, marks and stars. Every slot
// is in its table place.
#pragma once

#include <cstdint>
#include <vector>

#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"

namespace ns_orva_messager {

// Only pointers to these classes appear below, so declaring them is enough; code that uses what
// the pointers lead to must include the class's own header.
class IOrvaBuddy;
class IOrvaGroup;
class IOrvaMessage;
class COrvaAtEventContainer;

// The numbers are places in the virtual table, so declaration order is part of the contract. A
// method inserted before GetReadedTime would move it from 27 to 28 and shift every later one, and
// callers built against the old order would reach the wrong method.
class IOrvaChatSession {
 public:
  // Returned by reference: copy the text if it has to outlive the session.
  virtual const Jvt::CStringW& GetSessionID() const = 0;  // 0
  virtual bool IsGroup() const = 0;  // 1
  // The caller cannot delete the buddy, as IOrvaBuddy's destructor is protected.
  virtual IOrvaBuddy* GetSessionBuddy() = 0;  // 2
  virtual IOrvaGroup* GetSessionGroup() = 0;  // 3
  virtual IOrvaMessage* GetLastMessage() = 0;  // 4
  virtual IOrvaMessage* GetLastTextMessage() = 0;  // 5
  virtual int32_t GetMessageCount() const = 0;  // 6
  virtual int32_t GetUnreadMessageCount() const = 0;  // 7
  // Not const, unlike slot 7, so code holding a const session can read only the plain count.
  virtual int32_t GetUnreadMessageCountBySetting() = 0;  // 8
  virtual void CleanUnreadMessageCount() = 0;  // 9
  virtual bool HasMoreMessagesInDB() const = 0;  // 10
  // The server time (ms) below which history is still to be fetched; false when complete.
  virtual bool QueryHistorySyncTime(int64_t& outServerTime) = 0;  // 11
  virtual bool GetMessageAtTillNow(const Jvt::CStringW& messageId, std::vector<Jvt::CStringW>& outAtMe,
                                   std::vector<Jvt::CStringW>& outAtAll) = 0;  // 12
  virtual bool GetUnreadAtMeMessages(std::vector<Jvt::CStringW>& outIds) = 0;  // 13
  virtual bool GetUnreadAtAllMessages(std::vector<Jvt::CStringW>& outIds) = 0;  // 14
  // A cached mention has separate marks for me and for everybody and may carry both, so the sizes
  // of the two lists above need not add up to the size of this one.
  virtual bool GetUnreadAllMentionedMessages(std::vector<Jvt::CStringW>& outIds) = 0;  // 15
  virtual bool HasUnreadMessageAtMe() = 0;  // 16
  virtual bool HasUnreadedMessageAtAllMembers() = 0;  // 17
  virtual bool IsLastMessageUnreadAtMe() = 0;  // 18
  virtual bool IsLastMessageUnreadAtAll() = 0;  // 19
  virtual bool IsLastMessageAtAll() = 0;  // 20
  virtual bool IsLastMessageAtMe() = 0;  // 21
  virtual bool QueryMessages(std::vector<IOrvaMessage*>& outMessages, int32_t count) = 0;  // 22
  virtual IOrvaMessage* LoadMessageByXMPPGuid(const Jvt::CStringW& guid) = 0;  // 23
  // Server times are in milliseconds and must stay 64-bit all the way: 2^31 ms is less than 25
  // days, so an int32_t would cut them off.
  virtual IOrvaMessage* GetMessageByServerTime(int64_t serverTime) = 0;  // 24
  virtual bool QueryMessagesByPage(std::vector<IOrvaMessage*>& outMessages, int32_t offset,
                                   int32_t count, int32_t reload, int64_t& outFirstPageTime) = 0;  // 25
  virtual void CheckAutoDownloadForMessage(const Jvt::CStringW& messageId) = 0;  // 26
  // Mentions that the read time has passed are dropped from the mention container and its database
  // rows.
  virtual int64_t GetReadedTime() const = 0;  // 27
  virtual bool ResendPendingMessage(const Jvt::CStringW& messageId, int32_t flag) = 0;  // 28
  virtual bool ResendGiphyMessage(const Jvt::CStringW& messageId) = 0;  // 29
  virtual bool ResendPendingE2EImageMessage(const Jvt::CStringW& messageId, const Jvt::CStringW& plainBody,
                                            const ImagePreview_s& preview) = 0;  // 30
  virtual int32_t DownloadFileForMessage(const Jvt::CStringW& messageId, const Jvt::CStringW& localPath) = 0;  // 31
  virtual int32_t ForwardValueToPeer(int32_t value) = 0;  // 32
  virtual int32_t RevokeMessageByXMPPGuid(const Jvt::CStringW& guid, int32_t flag) = 0;  // 33
  virtual int32_t EditMessageByXMPPGuid(const Jvt::CStringW& guid) = 0;  // 34
  // The return value, the ids, the request id and the local mark are separate answers. The last
  // three are references, so the caller supplies a variable for each, even for one it does not
  // need.
  virtual bool GetNewestPageRequest(std::vector<Jvt::CStringW>& outIds, Jvt::CStringW& outRequestId,
                                    int32_t& outIsLocal, int32_t count) = 0;  // 35
  virtual bool GetLocalNewestPage(std::vector<Jvt::CStringW>& outIds, int32_t count) = 0;  // 36
  // The page is placed by a message id, not by an offset as in slot 25; an id still names the same
  // message after new ones arrive.
  virtual bool GetPrevPageRequest(const Jvt::CStringW& startMessageId, std::vector<Jvt::CStringW>& outIds,
                                  Jvt::CStringW& outRequestId, int32_t& outIsLocal, int32_t count) = 0;  // 37
  virtual bool GetLocalPrevPage(const Jvt::CStringW& startMessageId, std::vector<Jvt::CStringW>& outIds,
                                int32_t count) = 0;  // 38
  virtual bool GetMessageIdsBefore(const Jvt::CStringW& messageId, std::vector<Jvt::CStringW>& outIds,
                                   int32_t count) = 0;  // 39
  virtual bool DeleteMessage(const Jvt::CStringW& messageId) = 0;  // 40
  virtual bool RemoveMessage(const Jvt::CStringW& messageId, int32_t countUnread) = 0;  // 41
  virtual bool DeleteMessageForTimedChat(const Jvt::CStringW& messageId) = 0;  // 42
  // An index may name another message once the list changes; slots 44 and 45 look up by an id that
  // belongs to the message.
  virtual IOrvaMessage* GetMessageAt(int32_t index) = 0;  // 43
  virtual IOrvaMessage* GetMessageById(const Jvt::CStringW& messageId) = 0;  // 44
  virtual IOrvaMessage* GetMessageByXMPPGuid(const Jvt::CStringW& guid) = 0;  // 45
  // May load the message from the database.
  virtual IOrvaMessage* FindMessageByServerTime(int64_t serverTime) = 0;  // 46
  virtual void finishedSyncRequest() = 0;  // 47
  virtual bool containMoreMessages() const = 0;  // 48
  virtual bool IsNewestPageRequested() const = 0;  // 49
  virtual void ClearHistorySynced() = 0;  // 50
  virtual bool FetchLocaldbMessages(std::vector<IOrvaMessage*>& outMessages, int32_t offset,
                                    int32_t count) = 0;  // 51
  virtual bool FetchLocaldbLinkedMessages(std::vector<Jvt::CStringW>& outIds, int32_t count) = 0;  // 52
  virtual bool IsAnyNewMessagesForreload() = 0;  // 53
  // An empty text removes the session's text.
  virtual bool SetSessionText(const Jvt::CStringW& text) = 0;  // 54
  // As setting an empty text removes the stored one, an empty text is not kept as a value of its
  // own.
  virtual bool GetSessionText(Jvt::CStringW& outText) = 0;  // 55
  // Takes a Jvt::Time, while the message times in this interface are int64_t numbers; do not pass
  // one for the other without converting.
  virtual int32_t SetSessionTime(const Jvt::Time& time) = 0;  // 56
  virtual int32_t GetSessionTime(Jvt::Time& outTime) const = 0;  // 57
  // Slot 59 without the flag, under its own name. Sharing one name would make the two overloads,
  // which some compilers do not lay out in declaration order, and the slot numbers would no longer
  // hold.
  virtual int32_t SendAddonCommandDefault(const Jvt::CStringW& command, int32_t value1, int32_t value2) = 0;  // 58
  virtual int32_t SendAddonCommand(const Jvt::CStringW& command, int32_t value1, int32_t value2,
                                   int32_t flag) = 0;  // 59
  virtual bool MarkMessageAsUnread(const Jvt::CStringW& messageId) = 0;  // 60
  virtual bool MarkMessageAsReaded(const Jvt::CStringW& messageId) = 0;  // 61
  virtual bool MarkMessageAsUnreadByTime(int64_t serverTime) = 0;  // 62
  virtual bool MarkMessageAsReadedByTime(int64_t serverTime) = 0;  // 63
  virtual bool UnMarkAllUnread() = 0;  // 64
  // 64-bit, unlike the int32_t counts of slots 6 to 8, so storing it in an int32_t narrows it.
  virtual int64_t GetSessionMarkedUnreadCount() = 0;  // 65
  // Gives times, not ids, which suits the ByTime calls of slots 62 and 63; slots 60 and 61 need
  // message ids.
  virtual bool GetMarkedUnreadTimes(std::vector<int64_t>& outServerTimes) = 0;  // 66
  virtual bool IsMessageMarkedUnread(const Jvt::CStringW& messageId) = 0;  // 67
  virtual bool SearchMarkUnreadMessageCtx(int64_t time, int32_t kind, int32_t maxCount,
                                          Jvt::CStringW& outRequestId) = 0;  // 68
  // Takes a request id, the kind of text that slots 35, 37 and 68 hand out.
  virtual bool CancelSyncRequest(const Jvt::CStringW& requestId) = 0;  // 69
  // The container keeps a bare pointer back to a session it does not own, so do not hold on to it
  // after the session is gone.
  virtual COrvaAtEventContainer* GetAtEventContainer() = 0;  // 70
  // The server time alone names the message here and in slot 72, so a caller that has only an id
  // must get the message's time first.
  virtual bool StarMessage(int64_t serverTime) = 0;  // 71
  virtual bool DiscardStarMessage(int64_t serverTime) = 0;  // 72
  virtual int32_t GetKeywordMatchPosition() const = 0;  // 73

 protected:
  // Protected and not virtual: deleting a session through this interface does not compile, so it
  // has to be destroyed as its concrete type.
  ~IOrvaChatSession() = default;
};

}  // namespace ns_orva_messager
