// A chat session for tests of the per-session helpers: its id and read time are fields the
// test sets; every other slot answers nothing (false, 0, null).
#pragma once

#include <cstdint>
#include <vector>

#include "kestrinptappmodule/mmessager/MMChatSessionInterfaces.h"

namespace ns_orva_messager::testing {

// Holds no messages and remembers no calls: apart from the id and the read time, the slots ignore
// their arguments and return constants. The class isn't final, so a test that needs one real
// answer can derive from it and override that slot. Since the methods are marked `override`, a
// signature changed in the interface stops this from compiling until it is changed here too.
class ChatSessionDouble : public IOrvaChatSession {
 public:
  // Without an argument the session has an empty id. `explicit` keeps a string from turning into a
  // session unnoticed.
  explicit ChatSessionDouble(const Jvt::CStringW& id = Jvt::CStringW()) : sessionId(id) {}
  virtual ~ChatSessionDouble() = default;

  // Returns a reference to the field, so a reference taken earlier shows a new id as soon as the
  // test assigns one, and it must not outlive the session.
  const Jvt::CStringW& GetSessionID() const override { return sessionId; }
  int64_t GetReadedTime() const override { return readedTime; }

  Jvt::CStringW sessionId;
  // Starts at 0 and changes only when the test sets it; CleanUnreadMessageCount() and the marking
  // slots leave it alone.
  int64_t readedTime = 0;

  // clang-format off
  bool IsGroup() const override { return false; }
  // Null although IsGroup() says false, so code run against this double has to cope with a
  // one-to-one session that has no buddy.
  IOrvaBuddy* GetSessionBuddy() override { return nullptr; }
  IOrvaGroup* GetSessionGroup() override { return nullptr; }
  IOrvaMessage* GetLastMessage() override { return nullptr; }
  IOrvaMessage* GetLastTextMessage() override { return nullptr; }
  int32_t GetMessageCount() const override { return 0; }
  // Stays 0, so UnreadDataAdaptorImpl::GetSessionUnreadCount gets nothing from the session itself.
  int32_t GetUnreadMessageCount() const override { return 0; }
  int32_t GetUnreadMessageCountBySetting() override { return 0; }
  void CleanUnreadMessageCount() override {}
  bool HasMoreMessagesInDB() const override { return false; }
  // Returns false and leaves the output argument unwritten, as do the other slots here with
  // outputs; the caller must look at the result before it uses the value.
  bool QueryHistorySyncTime(int64_t&) override { return false; }
  bool GetMessageAtTillNow(const Jvt::CStringW&, std::vector<Jvt::CStringW>&, std::vector<Jvt::CStringW>&) override { return false; }
  bool GetUnreadAtMeMessages(std::vector<Jvt::CStringW>&) override { return false; }
  bool GetUnreadAtAllMessages(std::vector<Jvt::CStringW>&) override { return false; }
  bool GetUnreadAllMentionedMessages(std::vector<Jvt::CStringW>&) override { return false; }
  bool HasUnreadMessageAtMe() override { return false; }
  bool HasUnreadedMessageAtAllMembers() override { return false; }
  bool IsLastMessageUnreadAtMe() override { return false; }
  bool IsLastMessageUnreadAtAll() override { return false; }
  bool IsLastMessageAtAll() override { return false; }
  bool IsLastMessageAtMe() override { return false; }
  // The list isn't cleared: entries the caller had put in are still there after the false.
  bool QueryMessages(std::vector<IOrvaMessage*>&, int32_t) override { return false; }
  IOrvaMessage* LoadMessageByXMPPGuid(const Jvt::CStringW&) override { return nullptr; }
  IOrvaMessage* GetMessageByServerTime(int64_t) override { return nullptr; }
  bool QueryMessagesByPage(std::vector<IOrvaMessage*>&, int32_t, int32_t, int32_t, int64_t&) override { return false; }
  void CheckAutoDownloadForMessage(const Jvt::CStringW&) override {}
  bool ResendPendingMessage(const Jvt::CStringW&, int32_t) override { return false; }
  bool ResendGiphyMessage(const Jvt::CStringW&) override { return false; }
  bool ResendPendingE2EImageMessage(const Jvt::CStringW&, const Jvt::CStringW&, const ImagePreview_s&) override { return false; }
  int32_t DownloadFileForMessage(const Jvt::CStringW&, const Jvt::CStringW&) override { return 0; }
  int32_t ForwardValueToPeer(int32_t) override { return 0; }
  int32_t RevokeMessageByXMPPGuid(const Jvt::CStringW&, int32_t) override { return 0; }
  int32_t EditMessageByXMPPGuid(const Jvt::CStringW&) override { return 0; }
  // The list, the request id and the number all keep the caller's values, so no request seems to
  // have been started.
  bool GetNewestPageRequest(std::vector<Jvt::CStringW>&, Jvt::CStringW&, int32_t&, int32_t) override { return false; }
  bool GetLocalNewestPage(std::vector<Jvt::CStringW>&, int32_t) override { return false; }
  bool GetPrevPageRequest(const Jvt::CStringW&, std::vector<Jvt::CStringW>&, Jvt::CStringW&, int32_t&, int32_t) override { return false; }
  bool GetLocalPrevPage(const Jvt::CStringW&, std::vector<Jvt::CStringW>&, int32_t) override { return false; }
  bool GetMessageIdsBefore(const Jvt::CStringW&, std::vector<Jvt::CStringW>&, int32_t) override { return false; }
  bool DeleteMessage(const Jvt::CStringW&) override { return false; }
  bool RemoveMessage(const Jvt::CStringW&, int32_t) override { return false; }
  bool DeleteMessageForTimedChat(const Jvt::CStringW&) override { return false; }
  IOrvaMessage* GetMessageAt(int32_t) override { return nullptr; }
  IOrvaMessage* GetMessageById(const Jvt::CStringW&) override { return nullptr; }
  // With this null, UnreadDataAdaptorImpl takes each mark of the session for a message missing
  // locally: two marks give an unread count of 0 + 2 = 2. Its IsMessageMarkedUnread gives false
  // for the same session, because it finds no message to take a server time from.
  IOrvaMessage* GetMessageByXMPPGuid(const Jvt::CStringW&) override { return nullptr; }
  IOrvaMessage* FindMessageByServerTime(int64_t) override { return nullptr; }
  void finishedSyncRequest() override {}
  bool containMoreMessages() const override { return false; }
  bool IsNewestPageRequested() const override { return false; }
  void ClearHistorySynced() override {}
  bool FetchLocaldbMessages(std::vector<IOrvaMessage*>&, int32_t, int32_t) override { return false; }
  bool FetchLocaldbLinkedMessages(std::vector<Jvt::CStringW>&, int32_t) override { return false; }
  bool IsAnyNewMessagesForreload() override { return false; }
  bool SetSessionText(const Jvt::CStringW&) override { return false; }
  bool GetSessionText(Jvt::CStringW&) override { return false; }
  // The time is not kept, so GetSessionTime() below doesn't give it back; it leaves its argument
  // unchanged and returns 0.
  int32_t SetSessionTime(const Jvt::Time&) override { return 0; }
  int32_t GetSessionTime(Jvt::Time&) const override { return 0; }
  int32_t SendAddonCommandDefault(const Jvt::CStringW&, int32_t, int32_t) override { return 0; }
  int32_t SendAddonCommand(const Jvt::CStringW&, int32_t, int32_t, int32_t) override { return 0; }
  // Refuses and stores nothing, so IsMessageMarkedUnread() and GetSessionMarkedUnreadCount()
  // answer the same before and after marking.
  bool MarkMessageAsUnread(const Jvt::CStringW&) override { return false; }
  bool MarkMessageAsReaded(const Jvt::CStringW&) override { return false; }
  bool MarkMessageAsUnreadByTime(int64_t) override { return false; }
  bool MarkMessageAsReadedByTime(int64_t) override { return false; }
  bool UnMarkAllUnread() override { return false; }
  int64_t GetSessionMarkedUnreadCount() override { return 0; }
  bool GetMarkedUnreadTimes(std::vector<int64_t>&) override { return false; }
  bool IsMessageMarkedUnread(const Jvt::CStringW&) override { return false; }
  bool SearchMarkUnreadMessageCtx(int64_t, int32_t, int32_t, Jvt::CStringW&) override { return false; }
  bool CancelSyncRequest(const Jvt::CStringW&) override { return false; }
  // Callers get no container for these events and have to check for null before using it.
  COrvaAtEventContainer* GetAtEventContainer() override { return nullptr; }
  bool StarMessage(int64_t) override { return false; }
  bool DiscardStarMessage(int64_t) override { return false; }
  int32_t GetKeywordMatchPosition() const override { return 0; }
  // clang-format on
};

}  // namespace ns_orva_messager::testing
