// The user interface's short-cut sends (text with mentions, audio, video, pictures, files) that
// fill a request for the send road, the message extensions they carry, my JID, and the system
// messages put into a conversation locally.
#include "kestrinptappmodule/mmessager/MMBuddyInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMUCMgr.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/services.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;

// A system message this far ahead of the local clock or more is refused (three days).
constexpr int64_t kSystemMessageFutureLimitSeconds = 259200;

}  // namespace

// Allocation is non-throwing, so a failed one comes back as null. The caller owns the result and
// gives it back through DestroyMessageExtension.
IMessageExtension* COrvaMessenger::CreateMessageExtension() { return new (std::nothrow) CMessageExtension(); }

void COrvaMessenger::DestroyMessageExtension(IMessageExtension* extension) {
  // The cast turns null, or an extension of another class, into null, and deleting null does
  // nothing.
  delete dynamic_cast<CMessageExtension*>(extension);
}

Jvt::CStringW COrvaMessenger::GetMyJid() {
  IOrvaBuddy* me = GetMyself();
  // An empty text stands for "not known yet", so callers that compare against my JID must rule out
  // empty first.
  return me != nullptr ? me->GetJid() : Jvt::CStringW();
}

int32_t COrvaMessenger::GetMyJid(Jvt::CStringW& outJid) {
  outJid = GetMyJid();
  return outJid.IsEmpty() ? 0 : 1;
}

// Shared tail of the short-cut sends: it fills in the session, sends, and hands back the send's
// code, where 0 means success. outMessageId is overwritten whatever the code is. With notesAllowed
// false, isMyNote keeps the request's default.
int32_t COrvaMessenger::SendShortcut(SendMessageRequest_s& request, const Jvt::CStringW& groupId,
                                     const Jvt::CStringW& receiverId, bool notesAllowed, bool throughSendMessage,
                                     Jvt::CStringW& outMessageId) {
  // The group wins when both ids are given. Two empty ids are not refused here and leave the
  // session id empty.
  request.sessionId = !groupId.IsEmpty() ? groupId : receiverId;
  if (notesAllowed) request.isMyNote = !request.sessionId.IsEmpty() && request.sessionId == GetMyJid() ? 1 : 0;
  SendMessageResult_s result;
  // Text takes SendMessage, while pictures, audio, video and files take SendMessageInput, reached
  // through the IMUCSink interface. Both fill the same result structure.
  const int32_t code =
      throughSendMessage ? SendMessage(request, result) : static_cast<IMUCSink*>(this)->SendMessageInput(result, request);
  // Slot 1 of the result's texts carries the message id.
  outMessageId = result.s[1];
  return code;
}

bool COrvaMessenger::SendTextMessage(const Jvt::CStringW& groupId, const Jvt::CStringW& receiverId,
                                     const Jvt::CStringW& body, Jvt::CStringW& outMessageId,
                                     const std::vector<Jvt::CStringW>& mentionList, IMessageExtension* extension) {
  SendMessageRequest_s request;
  request.type = MessageType_Text;
  request.body = body;
  request.textList = mentionList;
  request.extension = extension;
  return SendShortcut(request, groupId, receiverId, true, true, outMessageId) == 0;
}

// A plain text to one buddy, for the application's notification helper: 1 when it went out.
int32_t COrvaMessenger::SendTextToBuddy(IOrvaBuddy* buddy, const Jvt::CStringW& text) {
  // Checked before the send because SendShortcut would accept an empty receiver and go on with an
  // empty session id.
  if (buddy == nullptr || buddy->GetJid().IsEmpty() || text.IsEmpty()) return 0;
  Jvt::CStringW messageId;
  // The empty group id makes SendShortcut use the buddy's JID as the session.
  return SendTextMessage(Jvt::CStringW(), buddy->GetJid(), text, messageId, {}, nullptr) ? 1 : 0;
}

bool COrvaMessenger::SendAudio(const Jvt::CStringW& groupId, const Jvt::CStringW& receiverId,
                               const Jvt::CStringW& file, int32_t lenInSeconds, Jvt::CStringW& outMessageId) {
  JVT_LOG(1) << "[COrvaMessenger::SendAudio] GroupID:" << groupId << " ReceiverID:" << receiverId << " file:" << file
             << " lenInSeconds:" << lenInSeconds;
  SendMessageRequest_s request;
  request.type = MessageType_Audio;
  request.localPath = file;
  request.duration = lenInSeconds;
  // Notes are not allowed for audio, so even a recording sent to my own JID leaves isMyNote
  // untouched.
  return SendShortcut(request, groupId, receiverId, false, false, outMessageId) == 0;
}

bool COrvaMessenger::SendVideo(const Jvt::CStringW& groupId, const Jvt::CStringW& receiverId,
                               const Jvt::CStringW& file, int32_t lenInSeconds, Jvt::CStringW& outMessageId) {
  JVT_LOG(1) << "[COrvaMessenger::SendVideo] GroupID:" << groupId << " ReceiverID:" << receiverId << " file:" << file
             << " lenInSeconds:" << lenInSeconds;
  SendMessageRequest_s request;
  request.type = MessageType_Video;
  request.localPath = file;
  request.duration = lenInSeconds;
  return SendShortcut(request, groupId, receiverId, false, false, outMessageId) == 0;
}

bool COrvaMessenger::SendPicture(const Jvt::CStringW& groupId, const Jvt::CStringW& receiverId,
                                 const Jvt::CStringW& file, Jvt::CStringW& outMessageId, int32_t type) {
  JVT_LOG(1) << "[COrvaMessenger::SendPicture] GroupID:" << groupId << " ReceiverID:" << receiverId << " file:" << file;
  SendMessageRequest_s request;
  // The type is the caller's and is not checked; the overload without a type passes the JPEG one.
  request.type = type;
  request.localPath = file;
  return SendShortcut(request, groupId, receiverId, true, false, outMessageId) == 0;
}

bool COrvaMessenger::SendPicture(const Jvt::CStringW& groupId, const Jvt::CStringW& receiverId,
                                 const Jvt::CStringW& file, Jvt::CStringW& outMessageId) {
  return SendPicture(groupId, receiverId, file, outMessageId, MessageType_PictureJpeg);
}

int32_t COrvaMessenger::SendFile(const Jvt::CStringW& groupId, const Jvt::CStringW& receiverId,
                                 const Jvt::CStringW& file, Jvt::CStringW& outMessageId) {
  JVT_LOG(1) << "[COrvaMessenger::SendFile] GroupID:" << groupId << " ReceiverID:" << receiverId << " file:" << file;
  SendMessageRequest_s request;
  request.type = MessageType_OtherFile;
  request.localPath = file;
  // Returns the raw send code, so 0 is success here, the reverse of the bool that the other media
  // sends return.
  return SendShortcut(request, groupId, receiverId, true, false, outMessageId);
}

bool COrvaMessenger::InsertSystemMessage(const Jvt::CStringW& groupId, const Jvt::CStringW& buddyId,
                                         const Jvt::CStringW& body, Jvt::Time serverTime, int32_t type,
                                         int32_t isRead, Jvt::CStringW& inOutMsgId, int64_t msgTime,
                                         int64_t prevMsgTime) {
  if (groupId.IsEmpty() && buddyId.IsEmpty()) return false;
  // The body is the users' or the system's words: its length only.
  JVT_LOG(1) << "[COrvaMessenger::InsertSystemMessage] groupID: " << groupId << " buddyID:" << buddyId
             << " body:" << body.GetLength() << " characters type:" << type << " msgID:" << inOutMsgId
             << " msgTime:" << msgTime << ", prevMsgtime:" << prevMsgTime;
  // msgTime is in milliseconds and the clock in seconds, hence the division. A message 259,199
  // seconds ahead passes and one 259,200 ahead is refused. Old times are not limited, and a
  // msgTime of 0 gives a large negative delta and passes.
  const int64_t delta = msgTime / 1000 - static_cast<int64_t>(Jvt::Time::MM_Now().ToTimeT());
  if (delta >= kSystemMessageFutureLimitSeconds) {
    JVT_LOG(1) << "[COrvaMessenger::InsertSystemMessage] big error,tmServerside is invalid. groupID: " << groupId
               << " buddyID:" << buddyId << " type:" << type << " msgID:" << inOutMsgId << " msgTime:" << msgTime
               << ", prevMsgtime:" << prevMsgTime << ", tmDelta.InSeconds:" << delta;
    return false;
  }
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  // Types 50 to 54 are built as incoming, with the buddy as sender and me as receiver; every other
  // type is built as outgoing.
  const bool fromBuddy = type >= 50 && type <= 54;
  COrvaMessage* message = nullptr;
  if (fromBuddy) {
    const Jvt::CStringW session = !groupId.IsEmpty() ? groupId : buddyId;
    // For a group, MakeMessage may fall back to a detached message when the data yields none; for
    // a single buddy that case gives null and the insert fails below.
    message = dynamic_cast<COrvaMessage*>(MakeMessage(session, COrvaGroup::IsGroupJid(groupId) ? 1 : 0));
    if (message != nullptr) {
      message->m_groupJid = COrvaGroup::IsGroupJid(groupId) ? groupId : Jvt::CStringW();
      message->m_receiverJid = data != nullptr ? data->GetMyJID() : Jvt::CStringW();
      message->m_senderJid = buddyId;
      IOrvaBuddy* buddy = data != nullptr && !buddyId.IsEmpty() ? data->GetBuddyByJID(buddyId, 0) : nullptr;
      if (buddy != nullptr) message->m_senderName = buddy->GetDisplayName();
    }
  } else {
    message = MakeOutgoingMessage(groupId, buddyId, 100, isRead);
  }
  if (message == nullptr) return false;
  message->m_isReaded = isRead != 0 ? 1 : 0;
  message->m_type = type;
  message->SetMessageState(2);
  message->m_body = body;
  message->m_messageTime = serverTime;
  // Without a msgTime the stamp is derived from serverTime, scaled to milliseconds: 1,700,000,000
  // seconds becomes 1700000000000. The cast to 64 bits comes before the multiplication so that it
  // cannot overflow 32 bits.
  const int64_t stamp = msgTime != 0 ? msgTime : static_cast<int64_t>(serverTime.ToTimeT()) * 1000;
  message->m_serverTime = Jvt::CStringW(std::to_wstring(stamp).c_str());
  message->SetPrevMessageTime(prevMsgTime);
  // The caller receives the generated id through the same parameter, even if the insert then
  // fails.
  if (inOutMsgId.IsEmpty()) inOutMsgId = Jvt::JvtGUID().GetStr();
  message->m_messageId = inOutMsgId;

  int32_t changed = 0;
  if (!InsertMessageAndNotify(message, changed, 1)) {
    // A message that was not placed is still ours to release, and must not be touched after this.
    COrvaMMXmppWrapper::FreeUnplacedMessage(message);
    return false;
  }
  inOutMsgId = message->GetMessageID();
  UpdateReadedTimeByMsg(message);
  // The message is already stored, so a missing user interface is still a success.
  if (m_pUI == nullptr) return true;
  const Jvt::CStringW session = message->GetSessionID();
  // Type 53 is left out: it is built as incoming but takes the quieter path at the end, with no
  // new-message indication.
  if (type == 50 || type == 51 || type == 52 || type == 54) {
    if (message->m_listener != nullptr) {
      if (changed != 0) MarkSessionsForSort();
      // Stored before the user interface is told, so the verdict is in place when the indication
      // arrives.
      StoreNotifyVerdict(message);
      m_pUI->Indicate_NewMessageReceived(session, message->GetSenderJID(), message->GetMessageID());
    } else if (!message->GetGroupJID().IsEmpty()) {
      int32_t needFetch = 0;
      // A group message without a listener waits under its group and message ids, and needFetch
      // reports whether the group's information must be requested.
      PendingGroupMessage_Add(message->GetGroupJID(), message->GetMessageID(), needFetch);
      if (needFetch != 0) {
        auto* muc = member_as<CMUCMgr>(M::MUCMgr);
        // A missing manager or a return of 0 counts as failure; it is only logged, and the insert
        // still reports success.
        if (muc == nullptr || muc->DoSyncGroupInfo(message->GetGroupJID(), 0) == 0) {
          JVT_LOG(3) << "[COrvaMessenger::InsertSystemMessage] Error, list group users return failure! pMsg->groupID:"
                     << message->GetGroupJID() << ", groupID: " << groupId << ", msgID:" << inOutMsgId;
        }
      }
    } else {
      JVT_LOG(3) << "[COrvaMessenger::InsertSystemMessage] Big Error! Message has no listener and has no group ID! groupID: "
                 << groupId << ", msgID:" << inOutMsgId;
    }
    return true;
  }
  if (changed != 0) {
    MarkSessionsForSort();
  } else {
    m_pUI->NotifyAtEventsChanged(session);
  }
  // Type 55 was built as outgoing, yet it is announced as a new message too, after the session
  // list or at-events notice.
  if (type == 55) m_pUI->Indicate_NewMessageReceived(session, message->GetSenderJID(), message->GetMessageID());
  return true;
}

}  // namespace ns_orva_messager
