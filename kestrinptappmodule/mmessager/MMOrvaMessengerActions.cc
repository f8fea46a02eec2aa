// The sending side of the actions on my sent messages: revoking (also a group owner's or
// administrator's revoke of another member's message), editing (the sender only), add-on
// commands and the @-list of a message of mine. Each is checked here, sent by the wrapper and
// tracked under the id of the message that carries it until its delivery result arrives.
#include <set>
#include <string>

#include "kestrinptappmodule/mmessager/MMGroupInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaFile.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMRequestTrackers.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;

}  // namespace

// Returns 0 when nothing was done, 1 when an unfinished file message was dropped locally, and
// otherwise the wrapper's own result for the request. A message that has already been sent is not
// removed here: the request is only handed over and recorded, so a non-zero result does not yet
// mean that the message is gone.
int32_t COrvaMessenger::DoRevokeMessage(const Jvt::CStringW& sessionId, const Jvt::CStringW& xmppGuid,
                                        int32_t flag) {
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  // This stands before everything else, so even the purely local removal of an unfinished file
  // needs a live connection.
  if (wrapper == nullptr || wrapper->IsXmppConnected() == 0) return 0;
  JVT_LOG(1) << "[COrvaMessenger::DoRevokeMessage] session:" << sessionId << ", xmppguid:" << xmppGuid;
  if (sessionId.IsEmpty() || xmppGuid.IsEmpty()) return 0;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  IOrvaMessage* message = data != nullptr ? data->FindMessage(sessionId, xmppGuid) : nullptr;
  if (message == nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::DoRevokeMessage] cannot find msg with session: " << sessionId
               << ", xmpp id: " << xmppGuid;
    return 0;
  }
  // A found message implies that data is not null, so data is used without a test from here on.
  // The session can still be missing, hence the separate tests on it.
  COrvaChatSession* session = data->FindChatSessionByID(sessionId);
  // A file still being sent never reached anybody: its transfer stops and it goes locally.
  IOrvaFile* file = message->PeekFile();
  // The case has to come before the server-time check, because it sends no request and needs no
  // server time. With a non-zero flag it is skipped and the same message goes through the ordinary
  // revoke checks.
  if (flag == 0 && file != nullptr && file->GetState() == 1) {
    // The transfer is stopped first, while the message that owns the file still exists. The result
    // then depends on the removal alone: 0 if there is no session or the removal fails.
    FT_Cancel(sessionId, xmppGuid, Jvt::CStringW(L"1"));
    return session != nullptr && session->RemoveMessage(xmppGuid, 0) ? 1 : 0;
  }
  // The request names its target by id and server time together, so a message without a time is
  // refused.
  if (message->GetServerTime() == 0) {
    JVT_LOG(1) << "[COrvaMessenger::DoRevokeMessage] server side time of msg is 0";
    return 0;
  }
  if (session != nullptr && IsStarMessage(sessionId, message->GetServerTime()))
    session->DiscardStarMessage(message->GetServerTime());
  bool allowed = message->GetSenderJID() == data->GetMyJID();
  if (!allowed && COrvaGroup::IsGroupJid(sessionId)) {
    if (IOrvaGroup* group = data->GetGroupByID(sessionId)) allowed = group->AmIOwner() || group->AmIAdmin();
  }
  if (!allowed) {
    JVT_LOG(1) << "[COrvaMessenger::DoRevokeMessage] NOT sender nor group admin, cannot revoke this message.";
    return 0;
  }
  tqn_xmpp::RevokeMessageInfo info;
  info.peerJid = sessionId;
  info.messageId = message->GetMessageID();
  info.messageTime = Jvt::Int64ToStringW(message->GetServerTime());
  // The time goes out as the stored text where there is one. The text made from the number serves
  // only when that is empty or the object is not a COrvaMessage.
  if (auto* stored = dynamic_cast<COrvaMessage*>(message); stored != nullptr && !stored->m_serverTime.IsEmpty())
    info.messageTime = stored->m_serverTime;
  Jvt::CStringW requestId;
  const int32_t result = wrapper->SendRevokeMessageRequest(info, data, requestId);
  JVT_LOG(1) << "[COrvaMessenger::DoRevokeMessage] revoke session: " << sessionId << " , xmpp id: " << xmppGuid
             << " , revoke req msg id: " << requestId;
  // Only a request that was handed over is tracked. The key is the id of the revoke request, while
  // the reference holds the id of the message to be revoked, so a later result can be led back to
  // its target.
  if (result != 0) {
    if (auto* tracker = member_as<RevokeMsgReqTracker>(M::RevokeMsgReqTracker)) {
      MessageRef_s ref;
      ref.sessionId = sessionId;
      ref.messageId = xmppGuid;
      ref.kind = flag;
      tracker->Track(requestId, ref);
    }
  }
  return result;
}

// Copies the request and the target's id and time into the form the wrapper sends. It does not
// check sender, type or server time, so a caller has to do that first, as DoEditMessage does. When
// the message is not found it returns false and leaves the output untouched.
bool COrvaMessenger::FillEditMessageInfo(const Jvt::CStringW& sessionId, const EditMessageRequest_s& request,
                                         tqn_xmpp::EditMessageInfo& out) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  IOrvaMessage* message = data != nullptr ? data->FindMessage(sessionId, request.messageId) : nullptr;
  if (message == nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::DoEditMessage] cannot find msg with session: " << sessionId
               << ", xmpp id: " << request.messageId;
    return false;
  }
  out.messageId = message->GetMessageID();
  out.messageTime = Jvt::Int64ToStringW(message->GetServerTime());
  if (auto* stored = dynamic_cast<COrvaMessage*>(message); stored != nullptr && !stored->m_serverTime.IsEmpty())
    out.messageTime = stored->m_serverTime;
  out.newBody = request.newBody;
  out.peerJid = sessionId;
  out.atList = request.atList;
  // The items are appended, so the list is emptied first; a request without an extension then
  // sends an empty list instead of leftovers.
  out.extensions.clear();
  if (request.extension != nullptr) COrvaMessage::AppendExtensionItems(*request.extension, out.extensions);
  // File id and size are set together or not at all, because the receiving side takes an edit as
  // carrying a file only when both texts are filled. An id with size 0 therefore sends neither.
  if (!request.fileId.IsEmpty() && request.fileSize != 0) {
    out.fileId = request.fileId;
    out.fileSize = Jvt::Int64ToStringW(request.fileSize);
  }
  return true;
}

// Runs every check before anything is built or sent, and returns 1 only if the wrapper accepted
// the request. It does not put the new body into the message itself; the new text is kept in the
// tracker's record.
int32_t COrvaMessenger::DoEditMessage(const Jvt::CStringW& sessionId, const EditMessageRequest_s& request) {
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  if (wrapper == nullptr || wrapper->IsXmppConnected() == 0) return 0;
  // An empty new body counts as an invalid parameter, so an edit cannot blank a message.
  if (sessionId.IsEmpty() || request.messageId.IsEmpty() || request.newBody.IsEmpty()) {
    JVT_LOG(1) << "[COrvaMessenger::DoEditMessage] session: param is invalid";
    return 0;
  }
  JVT_LOG(1) << "[COrvaMessenger::DoEditMessage] session:" << sessionId << ", xmppguid:" << request.messageId;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  IOrvaMessage* message = data != nullptr ? data->FindMessage(sessionId, request.messageId) : nullptr;
  if (message == nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::DoEditMessage] cannot find msg with session: " << sessionId
               << ", xmpp id: " << request.messageId;
    return 0;
  }
  if (message->GetServerTime() == 0) {
    JVT_LOG(1) << "[COrvaMessenger::DoEditMessage] server side time of msg is 0";
    return 0;
  }
  const int32_t type = message->GetMessageType();
  if (type != MessageType_Text && type != MessageType_CodeSnippet) {
    JVT_LOG(1) << "[COrvaMessenger::DoEditMessage]  only text and code snippet can be edited";
    return 0;
  }
  // There is no exception for group owners or administrators here, unlike in DoRevokeMessage.
  if (message->GetSenderJID() != data->GetMyJID()) {
    JVT_LOG(1) << "[COrvaMessenger::DoEditMessage] NOT sender , cannot edit this message.";
    return 0;
  }
  tqn_xmpp::EditMessageInfo info;
  FillEditMessageInfo(sessionId, request, info);
  Jvt::CStringW requestId;
  const int32_t result = wrapper->SendEditMessageRequest(info, data, requestId, message) ? 1 : 0;
  JVT_LOG(1) << "[COrvaMessenger::DoEditMessage] Edit session: " << sessionId << " , xmpp id: " << request.messageId
             << " , Edit req msg id: " << requestId;
  if (result != 0) {
    if (auto* tracker = member_as<EditMsgReqTracker>(M::EditMsgReqTracker)) {
      // The record takes extensions and @-list from info, in the form in which they were sent, and
      // is filed under the id of the edit request, not that of the edited message.
      EditRequestRecord record;
      record.sessionId = sessionId;
      record.messageId = request.messageId;
      record.newText = request.newBody;
      record.extensions = info.extensions;
      record.atList = info.atList;
      tracker->Track(requestId, record);
    }
  }
  return result;
}

// The session's slot carries no more than the message's id: an edit without its new body,
// which the full form refuses.
int32_t COrvaMessenger::DoEditMessage(const Jvt::CStringW& sessionId, const Jvt::CStringW& xmppGuid) {
  EditMessageRequest_s request;
  request.messageId = xmppGuid;
  return DoEditMessage(sessionId, request);
}

// All refusals come before the wrapper is called and leave outRequestId as the caller passed it.
// After that the wrapper's result is returned, whether or not the command could be tracked.
int32_t COrvaMessenger::DoSendAddonCommand(const Jvt::CStringW& sessionId, const Jvt::CStringW& command,
                                           const Jvt::CStringW& robotJid, Jvt::CStringW& outRequestId,
                                           int32_t convert) {
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  if (wrapper == nullptr || wrapper->IsXmppConnected() == 0) return 0;
  if (sessionId.IsEmpty() || command.IsEmpty() || robotJid.IsEmpty()) return 0;
  // No command converter is attached in this system: a command that needs converting cannot go.
  if (convert != 0) return 0;
  JVT_LOG(1) << "[COrvaMessenger::DoSendAddonCommand] session:" << sessionId << ", cmd:" << command
             << ", robotJID: " << robotJid << ", needConvertToBase64Json:" << convert;
  // The order is command, session, robot, and the tracker entry below repeats it in s[0] to s[2];
  // the two must stay in step.
  const tqn_xmpp::StringTriple_s triple{command, sessionId, robotJid};
  const int32_t result =
      wrapper->SendAddonMessage(triple, member_as<COrvaMessengerData>(M::MessengerData), outRequestId);
  auto* tracker = member_as<AddonCommandMsgTracker>(M::AddonCommandMsgTracker);
  // An empty request id is not tracked, since all such commands would share one entry. The handler
  // learns the same id together with the time of sending.
  if (result != 0 && tracker != nullptr && !outRequestId.IsEmpty()) {
    StringTriple_s& key = tracker->Entries()[outRequestId];
    key.s[0] = triple.first;
    key.s[1] = triple.second;
    key.s[2] = triple.third;
    m_ownAddonCommandHandler.OnCommandSent(outRequestId, Jvt::Time::Now());
  }
  return result;
}

// The session's slot carries two integers where the robot JID and the request id belong: a
// command without its robot, which the full form refuses.
int32_t COrvaMessenger::DoSendAddonCommand(const Jvt::CStringW& sessionId, const Jvt::CStringW& command,
                                           int32_t value1, int32_t value2, int32_t flag) {
  (void)value1;
  (void)value2;
  Jvt::CStringW requestId;
  return DoSendAddonCommand(sessionId, command, Jvt::CStringW(), requestId, flag);
}

// The message must not be null; DoAtEvent has checked that, as well as its id, session and server
// time.
void COrvaMessenger::MakeAtMessageInfo(IOrvaMessage* message, tqn_xmpp::AtMessageInfo& out) {
  out.messageId = message->GetMessageID();
  out.time = message->GetServerTime();
  out.sessionId = message->GetSessionID();
  const std::vector<Jvt::CStringW>& list = message->GetAtList();
  // Two or more mentions go through a set, which drops repeats and sorts: b, a, b becomes a, b. A
  // list of none or one cannot hold a repeat and is copied as it is.
  if (list.size() <= 1) {
    out.mentions = list;
    return;
  }
  const std::set<Jvt::CStringW> sorted(list.begin(), list.end());
  out.mentions.assign(sorted.begin(), sorted.end());
}

int32_t COrvaMessenger::DoAtEvent(IOrvaMessage* message) {
  if (message == nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::DoAtEvent] pMsg is NULL";
    return 0;
  }
  // A message without mentions is no error, so it ends here without a log line.
  if (message->GetAtList().empty()) return 0;
  JVT_LOG(1) << "[COrvaMessenger::DoAtEvent]vecMessageAtList.size:" << message->GetAtList().size();
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  if (wrapper == nullptr || wrapper->IsXmppConnected() == 0) {
    JVT_LOG(1) << "[COrvaMessenger::DoAtEvent]Xmpp is NOT good";
    return 0;
  }
  if (message->GetMessageID().IsEmpty()) {
    JVT_LOG(1) << "[COrvaMessenger::DoAtEvent]MessageXMPPGuid is empty";
    return 0;
  }
  if (message->GetSessionID().IsEmpty()) {
    JVT_LOG(1) << "[COrvaMessenger::DoAtEvent]sessionID is empty";
    return 0;
  }
  if (message->GetServerTime() == 0) {
    JVT_LOG(1) << "[COrvaMessenger::DoAtEvent] server side time of msg is 0";
    return 0;
  }
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  // Only the sender announces the mentions of a message, and without data there is no JID of mine
  // to compare with.
  if (data == nullptr || message->GetSenderJID() != data->GetMyJID()) {
    JVT_LOG(1) << "[COrvaMessenger::DoAtMessage] NOT sender , cannot send 'AtMessage'";
    return 0;
  }
  tqn_xmpp::AtMessageInfo info;
  MakeAtMessageInfo(message, info);
  Jvt::CStringW eventId;
  // The event id is only logged and no tracker entry is made here, so 1 means just that the
  // wrapper accepted the request.
  const int32_t result = wrapper->SendAtMessageRequest(info, data, eventId) ? 1 : 0;
  JVT_LOG(1) << "[COrvaMessenger::DoAtEvent] sessionID: " << message->GetSessionID()
             << ", atMsgId:" << message->GetMessageID() << ", atEventId: " << eventId;
  return result;
}

}  // namespace ns_orva_messager
