// Actions on messages that already exist, each sent as one record of its own: revokes, edits
// with the new content, @-lists, add-on commands, call actions, end-to-end actions and link
// preview meta information; and the road of business-partner messages.
//
// There is no server between the parties that stamps who acted: a sender writes its own JID as
// the action's from and actor texts, and the session as the to (and group) text, so that the
// receiving side's actor rule and session rule read what the server-stamped sender says.
#include <string>

#include "kestrinptappmodule/mmessager/MMMessengerInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {

namespace {

// Sent with each record here that carries a command type: 2 for add-on commands, 3 for edits, 4
// for @-lists, 6 for end-to-end bodies of kind 1. Revokes, call actions and link preview meta set
// neither field.
constexpr const wchar_t* kCommandNamespace = L"orva:imcmd";

// Integer division drops the last three digits of the internal time value, so 5123456 becomes
// "5123".
Jvt::CStringW NowMsText() { return Jvt::Int64ToStringW(Jvt::Time::MM_Now().ToInternalValue() / 1000); }

// The file kind of a call action: invitation, accept, decline, cancel; 0 leaves the record's.
int32_t CallFileKind(int32_t action) {
  switch (action) {
    case 1: return 6;
    case 2: return 9;
    case 3: return 11;
    case 4: return 15;
    default: return 0;
  }
}

}  // namespace

void COrvaMMXmppWrapper::QueryMyJid(Jvt::CStringW& out) { out = MyJid(); }

// Last step of every action above: it picks the group or the one-to-one manager by the session's
// JID, then the edit or the plain send. The managers report success as 0, while this method
// returns 1 for success and 0 for failure, so the sense flips here.
int32_t COrvaMMXmppWrapper::SendActionAndWait(tqn_xmpp::XmppMessageData& msg, const Jvt::CStringW& sessionId,
                                              bool edit, Jvt::CStringW& outMessageId) {
  if (m_client == nullptr) return 0;
  int32_t result = 0;
  if (COrvaGroup::IsGroupJid(sessionId)) {
    tqn_xmpp::ITQNGroupChatMgr* mgr = m_client->GetGroupChatMgr();
    if (mgr == nullptr) return 0;
    result = edit ? mgr->SendEdit(&msg) : mgr->Send(&msg);
  } else {
    tqn_xmpp::ITQNXmppIMMgr* mgr = m_client->GetIMMgr();
    if (mgr == nullptr) return 0;
    result = edit ? mgr->SendEdit(&msg) : mgr->Send(&msg);
  }
  // Read after the send because an action record goes in without an id and the client gives it
  // one. It is copied before the result is tested, so the caller sees whatever id there is even
  // when 0 is returned.
  outMessageId = msg.messageId;
  if (result != 0) return 0;
  // Only a successful send is remembered, with its session and start time. Without an id there is
  // no key to store it under, yet the send still counts as done.
  if (!msg.messageId.IsEmpty()) {
    m_pendingMessages.emplace(msg.messageId, PendingMessageInfo{sessionId, Jvt::Time::Now()});
  }
  return 1;
}

int32_t COrvaMMXmppWrapper::SendRevokeMessageRequest(const tqn_xmpp::RevokeMessageInfo& info,
                                                     COrvaMessengerData* data, Jvt::CStringW& outMessageId) {
  if (!info.IsValid()) return 0;
  const Jvt::CStringW& session = info.peerJid;
  JVT_LOG(1) << "[COrvaMMXmppWrapper::SendRevokeMessageRequest] session:" << session
             << " , msg to revoke: " << info.messageId << " , msg time: " << info.messageTime;
  tqn_xmpp::XmppMessageData msg;
  // Must run before the request part is filled: the lines below read msg.from and msg.type.
  if (!FillActionSender(data, session, msg)) return 0;
  tqn_xmpp::RevokeMessageInfo& part = msg.revoke;
  // The whole request is copied first and the actor fields are overwritten after it. On input
  // peerJid is the session; on the sent record it is the actor. With own JID A and session B,
  // peerJid and sender become A and to becomes B. The session reference still points into info, so
  // overwriting part.peerJid does not disturb it.
  part = info;
  part.peerJid = msg.from;
  part.sender = msg.from;
  part.to = session;
  // Type 4 is a group chat. In other chats groupId stays as the caller gave it.
  if (msg.type == 4) part.groupId = session;
  if (part.actionTime.IsEmpty()) part.actionTime = NowMsText();
  msg.e2eStoreKind = 3;
  // A record in the user's chat with himself needs this mark: InternalHanldeMessageContext drops
  // one whose conversation is the own JID when isMyNote is 0.
  if (session == msg.from) msg.isMyNote = 1;
  return SendActionAndWait(msg, session, false, outMessageId);
}

bool COrvaMMXmppWrapper::SendEditMessageRequest(const tqn_xmpp::EditMessageInfo& info, COrvaMessengerData* data,
                                                Jvt::CStringW& outMessageId, IOrvaMessage* message) {
  // The cast gives null both for a null message and for another implementation of the interface,
  // so the one check below covers both.
  COrvaMessage* edited = dynamic_cast<COrvaMessage*>(message);
  if (!info.IsValid() || data == nullptr || edited == nullptr) {
    JVT_LOG(3) << "[COrvaMMXmppWrapper::SendEditMessageRequest] param is invalid";
    return false;
  }
  const Jvt::CStringW& session = info.peerJid;
  JVT_LOG(1) << "[COrvaMMXmppWrapper::SendEditMessageRequest] session:" << session
             << " , msg to edit: " << info.messageId << " , msg time: " << info.messageTime;
  // One record carries both: the edited message's content as a sent message would carry it,
  // with the new text, and the request on top of it.
  tqn_xmpp::XmppMessageData msg;
  // An empty sender JID is not looked up; the record is then built with a null sender.
  const IOrvaBuddy* sender =
      edited->m_senderJid.IsEmpty() ? nullptr : data->GetBuddyByJID(edited->m_senderJid, 1);
  // Comes first because it fills the record from the edited message as it stands. The lines after
  // it replace the session, text, @-list and extensions, and would be lost if the order were
  // turned round.
  BuildOutgoingRecord(edited, msg, sender, nullptr);
  msg.to = session;
  msg.body = info.newBody;
  msg.atList = info.atList;
  msg.extensions = info.extensions;
  // The edited message's own id and server times are not this record's: the client gives it
  // a fresh id and the server its time.
  msg.messageId.Empty();
  msg.serverTime.Empty();
  msg.prevServerTime.Empty();
  // Runs after the record is built, so that what it writes about the actor stands over what came
  // from the edited message.
  if (!FillActionSender(data, session, msg)) return false;
  tqn_xmpp::EditMessageInfo& part = msg.edit;
  // Two ids are in play: this one names the message being edited, while msg.messageId, emptied
  // above, will name the edit record itself.
  part.messageId = info.messageId;
  part.messageTime = info.messageTime;
  part.newBody = info.newBody;
  part.extensions = info.extensions;
  part.atList = info.atList;
  part.fileId = info.fileId;
  part.fileSize = info.fileSize;
  part.peerJid = msg.from;
  part.sender = msg.from;
  part.unused5 = info.unused5;
  part.to = session;
  part.groupId = msg.type == 4 ? session : info.groupId;
  // A time given by the caller is kept; only an empty one is replaced by the current time.
  part.editTime = info.editTime.IsEmpty() ? NowMsText() : info.editTime;
  msg.e2eStoreKind = 3;
  msg.commandType = 3;
  msg.commandNamespace = kCommandNamespace;
  return SendActionAndWait(msg, session, true, outMessageId) != 0;
}

bool COrvaMMXmppWrapper::SendAtMessageRequest(const tqn_xmpp::AtMessageInfo& info, COrvaMessengerData* data,
                                              Jvt::CStringW& outMessageId) {
  if (!info.IsValid() || data == nullptr) {
    JVT_LOG(3) << "[COrvaMMXmppWrapper::SendAtMessageRequest] param is invalid,sessionID:" << info.sessionId
               << ", atmsg id:" << info.messageId << ",msg_time:" << info.time
               << ", MessageAtList size" << info.mentions.size();
    return false;
  }
  JVT_LOG(1) << "[COrvaMMXmppWrapper::SendAtMessageRequest] session:" << info.sessionId
             << ", atmsg id:" << info.messageId << ",msg_time:" << info.time
             << ", MessageAtList size" << info.mentions.size();
  tqn_xmpp::XmppMessageData msg;
  if (!FillActionSender(data, info.sessionId, msg)) {
    JVT_LOG(3) << "[COrvaMMXmppWrapper::SendAtMessageRequest] pMyself is NULL, session:" << info.sessionId;
    return false;
  }
  // The chat type is known only once FillActionSender has run, so this test cannot move up to the
  // parameter check.
  if (msg.type != 4) {
    JVT_LOG(3) << "[COrvaMMXmppWrapper::SendAtMessageRequest] can not send 'AtMessage' in non group chat, session:"
               << info.sessionId;
    return false;
  }
  tqn_xmpp::AtMessageInfo& part = msg.at;
  part = info;
  part.senderJid = msg.from;
  // text4 holds the time of the action here: an empty one gets the current time in milliseconds, a
  // given one is kept.
  if (part.text4.IsEmpty()) part.text4 = NowMsText();
  msg.e2eStoreKind = 3;
  msg.commandType = 4;
  msg.commandNamespace = kCommandNamespace;
  return SendActionAndWait(msg, info.sessionId, false, outMessageId) != 0;
}

int32_t COrvaMMXmppWrapper::SendAddonMessage(const tqn_xmpp::StringTriple_s& command, COrvaMessengerData* data,
                                             Jvt::CStringW& outMessageId) {
  if (command.first.IsEmpty()) return 0;
  // The triple carries its own address: first is the required command text and second the session
  // to send to. The whole triple still travels in the record.
  const Jvt::CStringW& session = command.second;
  JVT_LOG(1) << "[COrvaMMXmppWrapper::SendAddonMessage] session:" << session;
  tqn_xmpp::XmppMessageData msg;
  if (!FillActionSender(data, session, msg)) return 0;
  msg.addonCommand = command;
  msg.e2eStoreKind = 67;
  msg.commandType = 2;
  msg.commandNamespace = kCommandNamespace;
  return SendActionAndWait(msg, session, false, outMessageId);
}

int32_t COrvaMMXmppWrapper::SendCallAction(const Jvt::CStringW& sessionId, const tqn_xmpp::CallInviteInfo& action,
                                           COrvaMessengerData* data, Jvt::CStringW& outMessageId) {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::SendCallAction] sessionID:" << sessionId << " Action:" << action.action
             << " Src:" << action.myDeviceId << " caption:" << action.caption;
  // Action 0 means no action. The receiving side also tests for a value other than 0, so such a
  // record would not be recognised as a call action.
  if (sessionId.IsEmpty() || action.action == 0) return 0;
  tqn_xmpp::XmppMessageData msg;
  if (!FillActionSender(data, sessionId, msg)) return 0;
  msg.callInvite = action;
  // An action outside 1 to 4 is still sent, with the record's file kind untouched.
  if (const int32_t kind = CallFileKind(action.action)) msg.fileKind = kind;
  msg.e2eStoreKind = 3;
  return SendActionAndWait(msg, sessionId, false, outMessageId);
}

int32_t COrvaMMXmppWrapper::E2E_Action(const Jvt::CStringW& sessionId, const tqn_xmpp::MessageBodyData& body,
                                       COrvaMessengerData* data, Jvt::CStringW& outMessageId) {
  JVT_LOG(1) << "[COrvaMMXmppWrapper::E2E_Action] sessionID:" << sessionId << " tid:" << body.GetKind0Text()
             << " action:" << body.partA.kind << " error:" << body.partA.value2;
  if (sessionId.IsEmpty() || !body.HasTypedPart()) return 0;
  tqn_xmpp::XmppMessageData msg;
  if (!FillActionSender(data, sessionId, msg)) return 0;
  msg.bodyPart = body;
  // The store kind follows the body. For body kind 0, part kinds 7, 8 and 9 give 35 in any chat.
  // Otherwise a one-to-one chat with oneself gives 19 and everything else 50: part kind 2 sent to
  // the own JID gives 19, the same part sent to a group gives 50. A body kind other than 0 or 1 is
  // sent with the store kind left as it was.
  if (body.bodyKind == 0) {
    const int32_t kind = body.partA.kind;
    if (kind == 7 || kind == 8 || kind == 9) {
      msg.e2eStoreKind = 35;
    } else {
      msg.e2eStoreKind = msg.type != 4 && sessionId == msg.from ? 19 : 50;
    }
  } else if (body.bodyKind == 1) {
    // Only part kind 21 also carries its key as the command text. Both branches share the
    // namespace and command type set below.
    if (body.partB.kind == 21) {
      msg.e2eStoreKind = 4546;
      msg.commandText = body.partB.keyWide;
    } else {
      msg.e2eStoreKind = 4162;
    }
    msg.commandNamespace = kCommandNamespace;
    msg.commandType = 6;
  }
  return SendActionAndWait(msg, sessionId, false, outMessageId);
}

int32_t COrvaMMXmppWrapper::SendLinkPreviewMetaInfo(COrvaMessengerData* data, Jvt::CStringW& outMessageId,
                                                    const Jvt::CStringW& sessionId, const Jvt::CStringW& meta) {
  // The receiving side knows this record by its non-empty meta text, so an empty one is refused.
  if (meta.IsEmpty() || data == nullptr) return 0;
  tqn_xmpp::XmppMessageData msg;
  if (!FillActionSender(data, sessionId, msg)) return 0;
  msg.linkPreviewMeta = meta;
  msg.e2eStoreKind = 3;
  return SendActionAndWait(msg, sessionId, false, outMessageId);
}

// ---- business-partner messages ----

int32_t COrvaMMXmppWrapper::InternalHanldeMessageContext(const tqn_xmpp::XmppMessageData& msg,
                                                         const Jvt::CStringW& conversation) {
  // Sorts one record: actions are tested first and leave early, so that only real content becomes
  // a message. The result is 0 when no message could be made or converted, 1 when the record was
  // consumed or dropped, and otherwise what SyncMessageReceived returns.
  Jvt::CStringW myJid;
  QueryMyJid(myJid);
  if (m_sink == nullptr) return 1;
  // False for an empty conversation, or for the own JID without the note mark; such a record falls
  // through to the drop at the end.
  const bool dispatch = !conversation.IsEmpty() && !(conversation == myJid && msg.isMyNote == 0);
  // Only a hyphen is looked for, not the full GUID form: "12ab" is ignored, "12-ab" passes. An
  // ignored record also reaches the drop at the end.
  if (dispatch && msg.messageId.Find(L'-') < 0) {
    JVT_LOG(1) << "[COrvaMMXmppWrapper::InternalHanldeMessageContext] message id is:" << msg.messageId
               << " NOT a guid, ignore.";
  } else if (dispatch) {
    if (IsE2EAction(msg)) return 1;
    if (msg.callInvite.action != 0) {
      m_sink->HistoryCallActionReceived(conversation, msg);
      return 1;
    }
    // These kinds are consumed without telling the sink, so they never turn into a visible
    // message.
    if (msg.fileNotify.IsValid() || msg.pbxActionKind != -1 || msg.subscriptionSync.kind != 0 ||
        !msg.generalNotify.IsEmpty())
      return 1;
    if (msg.revoke.IsValid() || msg.edit.IsValid()) {
      // The actor rule of the live road: only the server-stamped sender acts.
      if (!ActorAllowed(msg, myJid, "InternalHanldeMessageContext")) return 1;
      // A record holding both parts is handled as a revoke only.
      if (msg.revoke.IsValid()) {
        m_sink->RevokeMessageRequetRcvd(conversation, msg);
      } else {
        m_sink->EditMessageRequetRcvd(conversation, msg);
      }
      return 1;
    }
    if (msg.at.IsValid() || (!msg.commonSyncA.IsEmpty() && msg.commonSyncB != 0) ||
        (msg.linkPreviewKind != -1 && !msg.linkPreview.IsEmpty()))
      return 1;
    if (!msg.linkPreviewMeta.IsEmpty()) {
      m_sink->LinkPreviewMetaInfoRcvd(conversation, msg);
      return 1;
    }
    if (!msg.subscriptionJid.IsEmpty() && !msg.subscriptionAnswer.IsEmpty()) {
      m_sink->SyncMessageDropped(msg);
      return 1;
    }
    // Unlike the tests above this one does not return: the sink gets the Giphy data first, then
    // the record goes on to become a message.
    if (!msg.giphyId.IsEmpty()) {
      IMMessageData item;
      if (IMMessageDataFromRecord(&msg, item)) m_sink->AddGiphyInfo(item);
    }
    COrvaMessage* message = nullptr;
    if (msg.type == 4) {
      message = MakeGroupChatMessage(conversation, msg);
      if (message == nullptr) {
        JVT_LOG(3) << "[COrvaMMXmppWrapper::InternalHanldeMessageContext] Room:" << conversation
                   << " Cannot make message due to no such session.";
        m_sink->SyncMessageDropped(msg);
        return 0;
      }
    } else {
      // A null result is taken as a missing session: the buddy is added and the making is tried
      // once more.
      IOrvaMessage* made = m_sink->MakeMessage(conversation, 0);
      if (made == nullptr) {
        // For a record the user sent himself, the sender's name, phone and email are his own, so
        // the partner is added under the conversation JID with those left blank.
        if (BareJid(msg.from) == myJid) {
          m_sink->AddBuddy(Jvt::CStringW(), conversation, Jvt::CStringW(), Jvt::CStringW(), 1, 0);
        } else {
          m_sink->AddBuddy(msg.senderPhone, BareJid(msg.from), msg.senderName, msg.senderEmail, 1,
                           IsFromAddonSender(msg) ? 1 : 0);
        }
        made = m_sink->MakeMessage(conversation, 0);
      }
      message = dynamic_cast<COrvaMessage*>(made);
      if (message == nullptr) {
        JVT_LOG(3) << "[COrvaMMXmppWrapper::InternalHanldeMessageContext] From:" << msg.from
                   << " Cannot make message due to no such session.";
        m_sink->SyncMessageDropped(msg);
        return 0;
      }
      if (!ConvertXmppMessageForContext(&msg, Jvt::CStringW(), message)) {
        // The message exists by now but has not been handed to the sink, so it is released here
        // before the record is dropped.
        FreeUnplacedMessage(message);
        m_sink->SyncMessageDropped(msg);
        return 0;
      }
    }
    // Set before the hand-over below, so that the sink already sees it.
    message->m_context = 1;
    Jvt::CStringW name = msg.senderName, phone = msg.senderPhone, email = msg.senderEmail;
    // For this add-on kind the name comes from the converted message rather than the record, and
    // phone and email are blanked so that they do not go with it.
    if (msg.addon.addonKind == 8) {
      name = message->GetSenderName();
      phone.Empty();
      email.Empty();
    }
    return m_sink->SyncMessageReceived(message, name, phone, email, msg);
  }
  m_sink->SyncMessageDropped(msg);
  return 1;
}

}  // namespace ns_orva_messager
