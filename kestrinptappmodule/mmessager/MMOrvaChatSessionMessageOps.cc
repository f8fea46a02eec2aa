// What a chat session does to single messages: deletions (by the user, by a timed chat and by a
// revoke from the server), the revoke, edit and add-on requests, the look-up by XMPP guid, the
// end-to-end state after an acknowledgement, the messages waiting for a key, and the forwards to
// the messenger. The messenger does the network and user-interface work; the session keeps its
// ids, last message and unread count consistent.
#include <algorithm>

#include "kestrinptappmodule/mmessager/MMDataModelEvents.h"
#include "kestrinptappmodule/mmessager/MMMessageInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {

namespace {

// Applies deletions, revokes, resends and key events to the session by keeping three things in
// step: the ordered ids in m_messages, the last message with its time, and m_unReadMsgCount. User
// deletions and server revokes meet in InternalDeleteMessage, which takes the id out, corrects the
// count and last message, then has the sink store the session. m_unreadSubtractedIDs is shared by
// these paths so that one message lowers the count only once. Requests such as resend, edit and
// download pass straight to the sink, while the end-to-end functions walk the cached ids and hand
// matching messages back to the caller.
constexpr int32_t kStateReceived = 3;
constexpr int32_t kStateE2EDecoded = 7;
constexpr int32_t kStateE2EFailed = 8;
constexpr int32_t kStateE2EAckOther = 9;
constexpr int32_t kStateE2EWaitingKey = 11;
constexpr int32_t kStateE2EKeyArrived = 13;

// Returns false when the id is not cached. The deletions ignore that result, because the container
// may still hold a message whose id is outside m_messages.
bool EraseFirst(std::vector<Jvt::CStringW>& ids, const Jvt::CStringW& id) {
  const auto it = std::find(ids.begin(), ids.end(), id);
  if (it == ids.end()) return false;
  ids.erase(it);
  return true;
}

// The version-2 key a message waits for: the key text of its key record, or for a file
// message (which carries no key record) its file key.
Jvt::CStringW V2KeyIdOf(IOrvaMessage* message) {
  // Another kind of message gives an empty key, which never matches because both callers turn away
  // an empty keyId first.
  auto* record = dynamic_cast<COrvaMessage*>(message);
  return record != nullptr ? record->E2Ev2KeyId() : Jvt::CStringW();
}

// Whether an acknowledgement's state replaces the message's current one.
bool E2EStateUpdates(int32_t current, int32_t next) {
  // The states rank 8, then 9, then 7, and a message only climbs: 8 may become 9 or 7, 9 may
  // become only 7, and 7 is final. A late failure therefore cannot undo a decoded state, and a
  // repeat of any of the three counts as no update. From any other state every result is taken.
  switch (current) {
    case kStateE2EDecoded: return false;
    case kStateE2EAckOther: return next == kStateE2EDecoded;
    case kStateE2EFailed: return next == kStateE2EDecoded || next == kStateE2EAckOther;
    default: return true;
  }
}

}  // namespace

// --- Deletion ----------------------------------------------------------------------------

bool COrvaChatSession::MinusUnreadDueToDeleteBefore(const Jvt::CStringW& messageId) {
  // Only asks whether this id has already lowered the count. The caller that does the lowering
  // must insert the id itself.
  if (messageId.IsEmpty()) return false;
  if (m_unreadSubtractedIDs.count(messageId) == 0) return false;
  JVT_LOG(1) << "[COrvaChatSession::MinusUnreadDueToDeleteBefore] revoked before, msg id:" << messageId;
  return true;
}

// Shared end of DeleteMessage, RemoveMessage and OnRevokeMessage. An empty id means the whole
// session, so callers must not pass one by accident; with notify 0 that case resets the marks and
// the count but returns false without asking the sink to clear. countUnread only permits lowering
// the count: the message must also be unread itself.
bool COrvaChatSession::InternalDeleteMessage(const Jvt::CStringW& messageId, int32_t notify, int32_t countUnread) {
  if (messageId.IsEmpty()) {
    // Everything goes: the messenger's clearing empties the cache (ClearAllMessage).
    UnMarkAllUnread();
    CleanUnreadMessageCount();
    if (m_pSink != nullptr && notify) return m_pSink->ClearAllMessagesOfSession(this) != 0;
    return false;
  }
  if (m_pMessageContainer == nullptr) return false;

  // Goes first so that m_messages.back() below is already the newest id that remains.
  EraseFirst(m_messages, messageId);
  bool needStore = false;
  bool lastChanged = false;
  if (IOrvaMessage* message = m_pMessageContainer->GetMessage(m_sessionID, messageId)) {
    // The mark and the sink's notice both come before the container's deletion, while the message
    // can still be looked up and passed on.
    if (IsMessageMarkedUnread(messageId)) MarkMessageAsReaded(messageId);
    if (m_pSink != nullptr && notify) m_pSink->DeleteOneMessageOfSession(this, message, 0);
    // The count is unsigned, so the test against zero keeps the decrement from wrapping round to a
    // huge number.
    if (message->IsUnread() && m_unReadMsgCount != 0) {
      needStore = true;
      // With a count of 4, the first deletion of an unread message gives 3 and records its id; a
      // second one for the same id leaves 3.
      if (countUnread && !MinusUnreadDueToDeleteBefore(messageId)) {
        --m_unReadMsgCount;
        m_unreadSubtractedIDs.insert(messageId);
      }
    }
  }
  // The message object is gone after this call.
  bool result = m_pMessageContainer->DeleteMessage(m_sessionID, messageId) != 0;

  if (messageId == m_lastMessageID) {
    // With cached ids A, B, C and C as the last message, deleting C makes B the last. When nothing
    // remains cached, the id and the time are both reset.
    const Jvt::CStringW newest = m_messages.empty() ? Jvt::CStringW() : m_messages.back();
    SetLastMessageId(newest);
    IOrvaMessage* last = newest.IsEmpty() ? nullptr : m_pMessageContainer->GetMessage(m_sessionID, newest);
    m_lastMessageTime = last != nullptr ? last->GetMessageTime() : Jvt::Time();
    needStore = true;
    lastChanged = true;
  }
  if (needStore && m_pSink != nullptr) {
    // Stored before the results are combined, so the session row is written even when the
    // container's deletion failed.
    const bool stored = m_pSink->SyncSessionToDB(this, lastChanged ? 1 : 0, 0) != 0;
    result = result && stored;
  }
  return result;
}

bool COrvaChatSession::DeleteMessage(const Jvt::CStringW& messageId) {
  // Must run before the deletion, while the id still has its place in m_messages between its
  // neighbours.
  linkRemainingMessagesById(messageId);
  return InternalDeleteMessage(messageId, 1, 1);
}

// Differs from DeleteMessage in that the sink is not told of the deleted message, and the caller
// decides whether the unread count may drop.
bool COrvaChatSession::RemoveMessage(const Jvt::CStringW& messageId, int32_t countUnread) {
  linkRemainingMessagesById(messageId);
  return InternalDeleteMessage(messageId, 0, countUnread);
}

// Leaves m_unReadMsgCount alone and, unlike the other deletions, does not call
// linkRemainingMessagesById.
bool COrvaChatSession::DeleteMessageForTimedChat(const Jvt::CStringW& messageId) {
  if (m_pMessageContainer == nullptr) return false;
  EraseFirst(m_messages, messageId);
  if (m_pMessageContainer->GetMessage(m_sessionID, messageId) != nullptr && IsMessageMarkedUnread(messageId)) {
    MarkMessageAsReaded(messageId);
  }
  // Memory only: the row stays, and the container reports no deletion.
  const bool result = m_pMessageContainer->RemoveMessageFromCache(m_sessionID, messageId) != 0;
  if (messageId != m_lastMessageID) return result;
  // An expired last message leaves the session without one rather than showing an older one.
  SetLastMessageId(Jvt::CStringW());
  m_lastMessageTime = Jvt::Time();
  if (m_pSink == nullptr) return false;
  const bool stored = m_pSink->SyncSessionToDB(this, 1, 0) != 0;
  return result && stored;
}

bool COrvaChatSession::OnRevokeMessage(const Jvt::CStringW& messageId, const Jvt::CStringW& serverTimeText,
                                       int32_t offline, int32_t history) {
  if (messageId.IsEmpty() || serverTimeText.IsEmpty() || m_pMessageContainer == nullptr) return false;
  if (IsMessageMarkedUnread(messageId)) MarkMessageAsReaded(messageId);

  int64_t serverTime = 0;
  if (!Jvt::StringToInt64(serverTimeText.view(), &serverTime) || serverTime == 0) {
    JVT_LOG(2) << "[COrvaChatSession::OnRevokeMessage] StringToInt64 failed.";
    return false;
  }
  // Only a live revoke of a message newer than the read time may lower the count. With a read time
  // of 1000, a server time of 1500 qualifies and 1000 does not; a read time of 0 rules it out.
  const bool countsUnread = !offline && !history && m_unReadMsgCount != 0 && m_readedMsgTime != 0 &&
                            serverTime > m_readedMsgTime;
  if (m_pMessageContainer->GetMessage(m_sessionID, messageId) != nullptr) {
    return InternalDeleteMessage(messageId, 0, countsUnread ? 1 : 0);
  }

  // Never loaded: the count is lowered here, since the deletion cannot tell it was unread.
  bool lowered = false;
  if (countsUnread && !MinusUnreadDueToDeleteBefore(messageId)) {
    // Recorded before the deletion below, so InternalDeleteMessage cannot lower the count a second
    // time for this id.
    m_unreadSubtractedIDs.insert(messageId);
    --m_unReadMsgCount;
    lowered = true;
    JVT_LOG(1) << "[COrvaChatSession::OnRevokeMessage] msg not readed yet, minus unread count to:"
               << m_unReadMsgCount;
  }
  const bool deleted = InternalDeleteMessage(messageId, 0, countsUnread ? 1 : 0);
  // InternalDeleteMessage stores the session only for changes it makes itself, so the count
  // lowered here needs its own store.
  if (lowered && m_pSink != nullptr) {
    const bool stored = m_pSink->SyncSessionToDB(this, 0, 0) != 0;
    return deleted && stored;
  }
  return deleted;
}

// --- Requests to the messenger -------------------------------------------------------------

int32_t COrvaChatSession::RevokeMessageByXMPPGuid(const Jvt::CStringW& guid, int32_t flag) {
  if (guid.IsEmpty() || m_pSink == nullptr) return 0;
  const int32_t result = m_pSink->DoRevokeMessage(m_sessionID, guid, flag);
  // The unread mark goes only once the messenger reports a non-zero result; a refused revoke
  // leaves it in place.
  if (result != 0 && IsMessageMarkedUnread(guid)) MarkMessageAsReaded(guid);
  return result;
}

int32_t COrvaChatSession::EditMessageByXMPPGuid(const Jvt::CStringW& guid) {
  if (guid.IsEmpty() || m_pSink == nullptr) return 0;
  EditMessageRequest_s request;
  request.messageId = guid;
  return m_pSink->DoEditMessage(m_sessionID, request);
}

int32_t COrvaChatSession::SendAddonCommand(const Jvt::CStringW& command, int32_t value1, int32_t value2,
                                           int32_t flag) {
  if (command.IsEmpty() || m_pSink == nullptr) return 0;
  // The messenger takes the two values the other way round.
  return m_pSink->DoSendAddonCommand(m_sessionID, command, value2, value1, flag);
}

int32_t COrvaChatSession::SendAddonCommandDefault(const Jvt::CStringW& command, int32_t value1, int32_t value2) {
  // Values go on in the caller's order, since SendAddonCommand does the swap; swapping here too
  // would cancel it.
  return SendAddonCommand(command, value1, value2, 1);
}

bool COrvaChatSession::ResendPendingMessage(const Jvt::CStringW& messageId, int32_t flag) {
  if (m_pSink == nullptr) return false;
  (void)flag;  // the messenger's resend takes a plain body instead; the session has none to give
  return m_pSink->ResendPendingMessageForSession(this, messageId, Jvt::CStringW());
}

bool COrvaChatSession::ResendGiphyMessage(const Jvt::CStringW& messageId) {
  if (m_pSink == nullptr) return false;
  return m_pSink->ResendGiphyMessageForSession(this, messageId);
}

bool COrvaChatSession::ResendPendingE2EImageMessage(const Jvt::CStringW& messageId, const Jvt::CStringW& plainBody,
                                                    const ImagePreview_s& preview) {
  if (m_pSink == nullptr) return false;
  return m_pSink->ResendPendingE2EImageMessage(this, messageId, plainBody, preview);
}

int32_t COrvaChatSession::DownloadFileForMessage(const Jvt::CStringW& messageId, const Jvt::CStringW& localPath) {
  if (m_pSink == nullptr) return 0;
  return m_pSink->DownloadFileForMessageForSession(this, messageId, localPath);
}

int32_t COrvaChatSession::ForwardValueToPeer(int32_t value) {
  IOrvaMessengerDataEvents* messenger = MessengerDataEventsOf(m_pSink);
  if (messenger == nullptr) return 0;
  return messenger->SendValueToPeer(this, value);
}

void COrvaChatSession::CheckAutoDownloadForMessage(const Jvt::CStringW& messageId) {
  if (m_pMessageContainer == nullptr || m_pSink == nullptr) return;
  IOrvaMessage* message = m_pMessageContainer->GetMessage(m_sessionID, messageId);
  if (message == nullptr) return;
  const std::vector<IOrvaMessage*> one{message};
  m_pSink->MessagesNeedCheckAutoDownload(one);
}

// --- Look-ups and end-to-end states ----------------------------------------------------------

IOrvaMessage* COrvaChatSession::FindCachedMessageByXMPPGuid(const Jvt::CStringW& guid) {
  if (guid.IsEmpty()) return nullptr;
  IOrvaMessage* last = GetLastMessage();
  // The last message is compared by its XMPP id, whereas the loop below compares the cached
  // message ids themselves with the guid.
  if (last != nullptr && last->GetMessageXmppID() == guid) return last;
  for (const Jvt::CStringW& id : m_messages) {
    if (id != guid) continue;
    if (IOrvaMessage* message = GetMessageById(id)) return message;
  }
  return nullptr;
}

// outMessage works both ways. When no cached message matches, a null on entry lets the container
// apply the state by guid, and a non-null value suppresses that. On a match it returns the message
// only if its state changed, otherwise null.
void COrvaChatSession::UpdateE2EStateByXMPPGuid(int32_t resultCode, const Jvt::CStringW& memberJid,
                                                const Jvt::CStringW& guid, IOrvaMessage*& outMessage) {
  // Result 0 gives state 7, 1 gives 9 and anything else 8.
  const int32_t next = resultCode == 0 ? kStateE2EDecoded : resultCode == 1 ? kStateE2EAckOther : kStateE2EFailed;
  if (guid.IsEmpty() || m_pMessageContainer == nullptr) return;

  IOrvaMessage* matched = nullptr;
  for (const Jvt::CStringW& id : m_messages) {
    if (id != guid) continue;
    matched = GetMessageById(id);
    if (matched != nullptr) break;
  }
  if (matched == nullptr) {
    if (outMessage == nullptr) m_pMessageContainer->PassThroughMessageOption(m_sessionID, guid, next);
    return;
  }
  outMessage = matched;
  const bool update = E2EStateUpdates(matched->GetMessageState(), next);
  auto* record = dynamic_cast<COrvaMessage*>(matched);
  // In a group the member's own state is recorded even when the message's overall state stays as
  // it is.
  if (record != nullptr && !matched->GetGroupJID().IsEmpty()) record->AddMemberState(memberJid, next);
  if (update && record != nullptr) {
    record->SetMessageState(next);
    m_pMessageContainer->SaveMessage(matched);
  } else {
    // Nothing changed that the messenger should report.
    outMessage = nullptr;
  }
}

// Appends to outMessages without clearing it, oldest first, and takes only messages in state 3, 11
// or 13, so those already decoded or failed are left out.
void COrvaChatSession::E2Ev2_OnKeyResponsed(const E2EKeyResponse_s& key, std::vector<IOrvaMessage*>& outMessages) {
  if (key.keyId.IsEmpty()) return;
  for (const Jvt::CStringW& id : m_messages) {
    IOrvaMessage* message = GetMessageById(id);
    if (message == nullptr || !message->IsE2EV2Message() || V2KeyIdOf(message) != key.keyId) continue;
    const int32_t state = message->GetMessageState();
    if (state == kStateReceived || state == kStateE2EWaitingKey || state == kStateE2EKeyArrived) {
      outMessages.push_back(message);
    }
  }
}

// Matches by key alone: unlike E2Ev2_OnKeyResponsed it does not look at the message state, so
// messages already decoded are returned too.
void COrvaChatSession::GetMessagesWaitingForKey(const E2EKeyResponse_s& key, std::vector<IOrvaMessage*>& outMessages) {
  if (key.keyId.IsEmpty()) return;
  for (const Jvt::CStringW& id : m_messages) {
    IOrvaMessage* message = GetMessageById(id);
    if (message != nullptr && message->IsE2EV2Message() && V2KeyIdOf(message) == key.keyId) {
      outMessages.push_back(message);
    }
  }
}

}  // namespace ns_orva_messager
