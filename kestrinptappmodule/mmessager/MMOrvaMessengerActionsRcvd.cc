// Received revokes, edits and @-lists (also from my other devices, as history or offline): the
// session each belongs to, the target message removed or rewritten, the @-events kept in step
// and the user interface told.
//
// Who may act is checked here too: the action's actor texts are the stanza's server-stamped
// sender (the dispatch drops any other), and that sender must be the target message's sender;
// a revoke in a group may also come from the group's owner or an administrator. Without this
// anybody who learnt a message id could delete or rewrite it on every device.
#include <cwctype>
#include <set>
#include <string>

#include "kestrinptappmodule/mmessager/MMAtEventContainer.h"
#include "kestrinptappmodule/mmessager/MMGroupInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaFile.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMMessengerHelpers.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;


// A bare JID folded to lower case: JIDs compare without case and without resource.
std::wstring JidKey(const Jvt::CStringW& jid) {
  // The resource is cut off before the folding, so Ann@Host/pc and ann@host/phone both give
  // ann@host.
  std::wstring key(COrvaMMXmppWrapper::BareJid(jid).GetString());
  for (wchar_t& c : key) c = static_cast<wchar_t>(std::towlower(c));
  return key;
}

// The test on the first JID keeps two empty ones from matching; otherwise an action without an
// actor would equal a message without a sender.
bool SameJid(const Jvt::CStringW& a, const Jvt::CStringW& b) { return !a.IsEmpty() && JidKey(a) == JidKey(b); }

}  // namespace

// Works out which chat an action belongs to, seen from this account, since the same chat appears
// under a different address depending on who acted. The out flag is set when the actor is my own
// account, that is, when the action came from another device of mine.
Jvt::CStringW COrvaMessenger::ActionSessionOf(const Jvt::CStringW& from, const Jvt::CStringW& actor,
                                              const Jvt::CStringW& to, const Jvt::CStringW& groupId,
                                              const Jvt::CStringW& myJid, bool& outFromAnotherResource) {
  outFromAnotherResource = !myJid.IsEmpty() && SameJid(actor, myJid);
  if (outFromAnotherResource) {
    // For my own action the group wins, then the from address. If that is me, the chat is the
    // other side: from me to bob without a group gives bob.
    const Jvt::CStringW session = !groupId.IsEmpty() ? groupId : from;
    return SameJid(session, myJid) ? to : session;
  }
  // For somebody else's action the group wins, then the to address, unless it is empty or me. From
  // bob to me without a group therefore gives bob, the from address.
  const Jvt::CStringW taken = !groupId.IsEmpty() ? groupId : to;
  if (!taken.IsEmpty() && !SameJid(taken, myJid)) return taken;
  return from;
}

// Compares the actor with the sender of the target message as this client knows it, not with
// anything the action claims about it. The lookup is by session and id together, so the session
// must have been worked out first. The where text only names the caller in the log.
bool COrvaMessenger::MayActOnMessage(const Jvt::CStringW& sessionId, const Jvt::CStringW& actor,
                                     const Jvt::CStringW& messageId, bool revoke, const char* where) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  IOrvaMessage* target = data != nullptr ? data->FindSessionMessage(sessionId, messageId) : nullptr;
  // A target found nowhere has nothing to lose.
  if (target == nullptr) return true;
  if (SameJid(actor, target->GetSenderJID())) return true;
  // Only a revoke widens the circle to owner and administrators. For an edit, or outside a group,
  // a different actor falls through to the refusal.
  if (revoke && COrvaGroup::IsGroupJid(sessionId)) {
    if (IOrvaGroup* group = data->GetGroupByID(sessionId)) {
      if (SameJid(actor, group->GetOwnerJID())) return true;
      for (const Jvt::CStringW& admin : group->GetAdmins())
        if (SameJid(actor, admin)) return true;
    }
  }
  JVT_LOG(2) << "[COrvaMessenger::" << where << "] refused: " << actor << " may not change msg id: " << messageId
             << " of " << target->GetSenderJID() << " in session: " << sessionId;
  return false;
}

bool COrvaMessenger::HasAtMeOrAtAll(const Jvt::CStringW& sessionId, const std::vector<Jvt::CStringW>& mentions) {
  if (mentions.empty()) return false;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  const Jvt::CStringW myJid = data != nullptr ? data->GetMyJID() : Jvt::CStringW();
  // A mention of everybody is written as the session id followed by .atall, so for session g1 it
  // is g1.atall. The text is tied to the session: the mark of another group does not match.
  Jvt::CStringW all = sessionId;
  all += L".atall";
  for (const Jvt::CStringW& jid : mentions) {
    if ((!myJid.IsEmpty() && jid == myJid) || jid == all) return true;
  }
  return false;
}

// Tells a repeated edit from one that brings a different file. A message without a file counts as
// changed, and the size is compared only when the file ids are equal.
bool COrvaMessenger::IsEditedFileChanged(const tqn_xmpp::EditMessageInfo& edit, IOrvaMessage* message) {
  IOrvaFile* file = message != nullptr ? message->PeekFile() : nullptr;
  if (file == nullptr) return true;
  if (edit.fileId != file->GetWebFileId()) return true;
  return static_cast<uint32_t>(DecimalOr0(edit.fileSize)) != static_cast<uint32_t>(file->GetFileSize());
}

// Removes the @-event of one message, first among the pending ones and then in the session's
// container. Returns 1 if something was removed and 0 if there was nothing to remove; its callers
// here do not use the result.
int32_t COrvaMessenger::OnRevokeAtMsg(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) {
  auto pending = m_pendingAtEvents.find(sessionId);
  if (pending != m_pendingAtEvents.end()) {
    int removed = 0;
    std::vector<tqn_xmpp::AtMessageInfo>& held = pending->second;
    // The iterator moves on by itself only when the entry stays, because erase already returns the
    // next one. Held events A, B, A with A revoked leave B and a count of 2.
    for (auto it = held.begin(); it != held.end();) {
      if (it->messageId != messageId) {
        ++it;
        continue;
      }
      JVT_LOG(1) << "[COrvaMessenger::OnRevokeAtMsg]delete pending AtEvent, sessionID:" << sessionId
                 << ", AtMsgID:" << messageId;
      it = held.erase(it);
      ++removed;
    }
    // Erasing the map entry also destroys the vector behind held, so from here on only the
    // separate count tells whether something was removed.
    if (held.empty()) m_pendingAtEvents.erase(pending);
    if (removed != 0) return 1;
  }
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  COrvaChatSession* session = data != nullptr ? data->FindChatSessionByID(sessionId) : nullptr;
  if (session == nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::OnRevokeAtMsg] no session found, ignore , session:" << sessionId
               << " , atMsgId:" << messageId;
    return 0;
  }
  COrvaAtEventContainer* container = session->GetAtEventContainer();
  if (container == nullptr) return 0;
  // The check keeps the user interface from being told of a change when the container has no event
  // for this message.
  if (!container->HasAtEvent(messageId)) {
    JVT_LOG(1) << "[COrvaMessenger::OnRevokeAtMsg]AtMsgId not exist in cache, ignore, sessionID:" << sessionId
               << ", msgID:" << messageId;
    return 0;
  }
  container->DelAtEventByAtMsgId(messageId);
  if (m_pUI != nullptr) m_pUI->NotifyAtEventsChanged(sessionId);
  JVT_LOG(1) << "[COrvaMessenger::OnRevokeAtMsg]AtMsg deleted, sessionID:" << sessionId << ", atMsgID:" << messageId;
  return 1;
}

// Returns 301 for a missing or invalid request, 1 when the revoke is refused or the deletion
// fails, and 0 when it was carried out, passed on to the session or had no session to apply to.
int32_t COrvaMessenger::OnRevokeMessageRequest(const tqn_xmpp::RevokeMessageInfo* revoke, int32_t offline,
                                               int32_t businessPartner) {
  if (revoke == nullptr || !revoke->IsValid()) return 301;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  const Jvt::CStringW myJid = data != nullptr ? data->GetMyJID() : Jvt::CStringW();
  bool anotherResource = false;
  const Jvt::CStringW sessionId =
      ActionSessionOf(revoke->peerJid, revoke->sender, revoke->to, revoke->groupId, myJid, anotherResource);
  const Jvt::CStringW& messageId = revoke->messageId;
  // Whether it is in memory is known before the check, which may load the stored copy.
  const bool inMemory = data != nullptr && data->FindMessage(sessionId, messageId) != nullptr;
  if (!MayActOnMessage(sessionId, revoke->sender, messageId, true, "OnRevokeMessageRequest")) return 1;
  // This runs after the permission check, so a refused revoke leaves the @-events alone, and
  // before the session lookup, because pending events can belong to a chat that has no session
  // yet.
  OnRevokeAtMsg(sessionId, messageId);
  JVT_LOG(1) << "[COrvaMessenger::OnRevokeMessageRequest]revoke session: " << sessionId << " , msg id: " << messageId
             << " , msg time: " << revoke->messageTime << ", action time: " << revoke->actionTime
             << ", msg from: " << revoke->sender << ", actionFromAnotherResource:" << (anotherResource ? 1 : 0);
  COrvaChatSession* session = data != nullptr ? data->FindChatSessionByID(sessionId) : nullptr;
  if (session == nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::OnRevokeMessageRequest] no session found, ignore this request.";
    return 0;
  }
  // The answer from before the permission check decides, not a new search: a message that the
  // check has just loaded still takes the path for one that was not in memory, through the
  // session's OnRevokeMessage. The pointer itself is fetched again after the calls in between.
  IOrvaMessage* message = inMemory ? data->FindMessage(sessionId, messageId) : nullptr;
  if (message == nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::OnRevokeMessageRequest] no msg found in cache.";
    session->OnRevokeMessage(messageId, revoke->messageTime, offline, businessPartner);
    if (m_pUI != nullptr) m_pUI->NotifySessionMessagesChanged(sessionId);
    return 0;
  }
  // Unread mark and star are cleared while the message still exists, since both need its id or its
  // server time.
  if (session->IsMessageMarkedUnread(messageId)) session->MarkMessageAsReaded(messageId);
  if (IsStarMessage(sessionId, message->GetServerTime())) session->DiscardStarMessage(message->GetServerTime());
  // Copied: the deletion frees the message.
  const Jvt::CStringW id = message->GetMessageID();
  const Jvt::CStringW sender = message->GetSenderJID();
  const int32_t type = message->GetMessageType();
  JVT_LOG(1) << "[COrvaMessenger::OnRevokeMessageRequest]revoked message sender: " << sender << ", msgType: " << type;
  if (id.IsEmpty()) {
    JVT_LOG(1) << "[COrvaMessenger::OnRevokeMessageRequest] msg index is empty. Ignore this request";
    return 1;
  }
  // Only a live revoke outside a business partner chat passes 1; with offline or businessPartner
  // set it passes 0.
  const int32_t countUnread = offline == 0 && businessPartner == 0 ? 1 : 0;
  if (!session->InternalDeleteMessage(id, 1, countUnread)) {
    JVT_LOG(1) << "[COrvaMessenger::OnRevokeMessageRequest] delete msg failed. msg index: " << id;
    return 1;
  }
  JVT_LOG(1) << "[COrvaMessenger::OnRevokeMessageRequest] delete msg succeeded. msg index: " << id;
  if (m_pUI != nullptr) {
    RevokeNotice_s notice;
    notice.actorJid = revoke->sender;
    notice.senderJid = sender;
    notice.messageType = type;
    notice.sessionId = sessionId;
    notice.messageId = messageId;
    notice.requestMessageId = revoke->requestMessageId;
    // Each time is taken over only if its text parses; otherwise the notice keeps its initial
    // value. The shared variable is therefore never copied after a failed conversion.
    int64_t value = 0;
    if (Jvt::StringToInt64(revoke->actionTime.view(), &value)) notice.actionTime = value;
    if (Jvt::StringToInt64(revoke->messageTime.view(), &value)) notice.messageTime = value;
    notice.actionTime2 = notice.actionTime;
    notice.time3 = DecimalOr0(revoke->extraTime);
    m_pUI->Indicate_RevokeMessageResult(notice, 1);
  }
  return 0;
}

// Returns 1 only when the event reached the container of an existing session and was found useful
// there. An event that is ignored or put aside as pending gives 0.
int32_t COrvaMessenger::OnAtMessageRequest(const tqn_xmpp::AtMessageInfo& at) {
  if (!at.IsValid()) return 0;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  const Jvt::CStringW myJid = data != nullptr ? data->GetMyJID() : Jvt::CStringW();
  // My own mentions, sent from here or from another device, are no news to me and are dropped
  // before the list is looked at.
  if (SameJid(at.senderJid, myJid)) {
    JVT_LOG(1) << "[COrvaMessenger::OnAtMessageRequest]send by myself,ignore, myJid: " << myJid
               << ", sessionID:" << at.sessionId << ", msgID:" << at.messageId;
    return 0;
  }
  if (!HasAtMeOrAtAll(at.sessionId, at.mentions)) {
    JVT_LOG(1) << "[COrvaMessenger::OnAtMessageRequest]has not atMe or atAll, ignore , sessionId:" << at.sessionId
               << ", msgID:" << at.messageId;
    return 0;
  }
  JVT_LOG(1) << "[COrvaMessenger::OnAtMessageRequest]session: " << at.sessionId << " , msg id: " << at.messageId
             << " , msg time: " << at.time << ", action time: " << at.text4 << ", msg from: " << at.senderJid
             << ", MessageAtList size:" << at.mentions.size();
  COrvaChatSession* session = data != nullptr ? data->FindChatSessionByID(at.sessionId) : nullptr;
  if (session == nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::OnAtMessageRequest] no session found, need pending , session:" << at.sessionId
               << " , msg id:" << at.messageId;
    // The chat may appear later than its event, so the event is put aside instead of lost. A
    // revoke or edit of the same message can still withdraw it through OnRevokeAtMsg.
    PendingAtEvent_Add(at, at.sessionId);
    return 0;
  }
  COrvaAtEventContainer* container = session->GetAtEventContainer();
  if (container == nullptr || !container->IsAtEventUseful(at)) return 0;
  // The user interface is told only if the container really took the event, but the return value
  // is 1 either way.
  if (container->AddAtEvent(at) && m_pUI != nullptr) m_pUI->NotifyAtEventsChanged(at.sessionId);
  return 1;
}

// Handles only the case where an edit takes the mention away. If the new list still names me or
// everybody, nothing is changed here, because a separate @-event brings the new state.
int32_t COrvaMessenger::OnEditAtMsg(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId,
                                    const std::vector<Jvt::CStringW>& mentions) {
  if (HasAtMeOrAtAll(sessionId, mentions)) {
    JVT_LOG(1) << "[COrvaMessenger::OnEditAtMsg] has AtMe Or AtAll,ignore, will handle in OnAtEventRequest, sessionID:"
               << sessionId << ", msgID" << messageId << ", vecMessageAtList size:" << mentions.size();
    return 0;
  }
  JVT_LOG(1) << "[COrvaMessenger::OnEditAtMsg] has no AtMe Or AtAll, call OnRevokeAtMsg, sessionID:" << sessionId
             << ", msgID" << messageId;
  return OnRevokeAtMsg(sessionId, messageId);
}

// Applies an edit in this order: permission, @-events, session and message, age of the edit, new
// content, storing, notice. The return values follow OnRevokeMessageRequest: 301 for an invalid
// request, 1 for a refused or failed one, and 0 for one that was applied or ignored.
int32_t COrvaMessenger::OnEditMessageRequest(const tqn_xmpp::EditMessageInfo* edit) {
  if (edit == nullptr || !edit->IsValid()) return 301;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  const Jvt::CStringW myJid = data != nullptr ? data->GetMyJID() : Jvt::CStringW();
  bool anotherResource = false;
  const Jvt::CStringW sessionId =
      ActionSessionOf(edit->peerJid, edit->sender, edit->to, edit->groupId, myJid, anotherResource);
  // Nobody but the sender edits, group administrators included.
  if (!MayActOnMessage(sessionId, edit->sender, edit->messageId, false, "OnEditMessageRequest")) return 1;
  // As with a revoke, this comes before the session lookup so that an event pending for a chat
  // without a session is reached too.
  OnEditAtMsg(sessionId, edit->messageId, edit->atList);
  JVT_LOG(1) << "[COrvaMessenger::OnEditMessageRequest]edit session: " << sessionId << " , msg id: "
             << edit->messageId << " , msg time: " << edit->messageTime
             << ", actionFromAnotherResource:" << (anotherResource ? 1 : 0);
  COrvaChatSession* session = data != nullptr ? data->FindChatSessionByID(sessionId) : nullptr;
  if (session == nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::OnEditMessageRequest] no session found, ignore this request.";
    return 0;
  }
  auto* message = dynamic_cast<COrvaMessage*>(data->FindSessionMessage(sessionId, edit->messageId));
  if (message == nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::OnEditMessageRequest] no msg found, ignore this request.";
    return 0;
  }
  const int64_t editTime = DecimalOr0(edit->editTime);
  const bool carriesFile = !edit->fileId.IsEmpty() && !edit->fileSize.IsEmpty();
  // Edits can arrive late or twice, as history or offline, so an older one must not overwrite a
  // newer text. With a stored edit time of 200, an edit of 150 is dropped and one of 201 goes on.
  if (message->GetEditTime() > editTime) {
    JVT_LOG(1) << "[COrvaMessenger::OnEditMessageRequest] same req handled before.";
    return 0;
  }
  // An equal time normally means the same edit again. It is let through only if it carries a file
  // that differs from the one the message has.
  if (message->GetEditTime() == editTime) {
    if (!carriesFile || !IsEditedFileChanged(*edit, message)) {
      JVT_LOG(1) << "[COrvaMessenger::OnEditMessageRequest] same req handled before.";
      return 0;
    }
    JVT_LOG(1) << "[COrvaMessenger::OnEditMessageRequest] edit file";
  }
  message->SetBody(edit->newBody);
  message->ResetMessageExtension(edit->extensions);
  message->SetAtList(edit->atList);
  IOrvaFile* file = message->PeekFile();
  // The file record is touched only when the edit brings both file id and size, so a plain text
  // edit leaves an attached file as it was.
  if (file != nullptr && carriesFile) {
    file->SetWebFileId(edit->fileId);
    int64_t size = 0;
    if (Jvt::StringToInt64(edit->fileSize.view(), &size)) file->SetFileSize(static_cast<uint64_t>(size));
    file->SetState(0);
    data->UpdateFile(file);
    // The lookup uses the id set just above. The separate web file record is written only if its
    // id or size differs, which saves an update when it already agrees.
    if (IOrvaFile* web = data->GetWebFileByID(file->GetWebFileId())) {
      if (web->GetWebFileId() != edit->fileId || static_cast<int64_t>(web->GetFileSize()) != size) {
        web->SetFileSize(static_cast<uint64_t>(size));
        web->SetWebFileId(edit->fileId);
        data->UpdateWebFile(web);
      }
    }
  }
  // The time is set before UpdateMessage so that the message handed over for storing already
  // carries it; the comparison above relies on it for the next edit.
  message->m_editTime = editTime;
  if (data->UpdateMessage(message, 0) == 0) {
    JVT_LOG(1) << "[COrvaMessenger::OnEditMessageRequest] edit msg failed. msg id: " << edit->messageId;
    return 1;
  }
  JVT_LOG(1) << "[COrvaMessenger::OnEditMessageRequest] edit msg succeeded. msg id: " << edit->messageId;
  // An edit that carries a file is reported as a file action and returns here, so it does not also
  // raise the edit notice below.
  if (carriesFile) {
    if (file == nullptr) return 0;
    if (m_pUI != nullptr) {
      FileActionInfo_s info;
      info._action = 3;
      info._action_owner = message->GetSenderJID();
      // Id and size are read back from the file and not from the edit, so the notice shows what
      // the file record now holds.
      info._file_id = file->GetWebFileId();
      info._file_name = file->GetFileName();
      info._file_size = static_cast<int64_t>(file->GetFileSize());
      info._msg_id = message->GetMessageID();
      info._time = editTime;
      SessionMessageKey_s key;
      key.sessionId = sessionId;
      key.messageId = message->GetMessageID();
      info._msg_keys.push_back(key);
      info._related_sessions.insert(sessionId);
      m_pUI->NotifyFileAction(info);
    }
    JVT_LOG(1) << "[COrvaMessenger::OnEditMessageRequest] edit file file id: " << edit->fileId;
    return 0;
  }
  if (m_pUI != nullptr) {
    EditNotice_s notice;
    notice.actorJid = message->GetSenderJID();
    notice.sessionId = sessionId;
    notice.messageId = edit->messageId;
    notice.actionTime = editTime;
    int64_t time = 0;
    // As in the revoke notice, a time that does not parse leaves the notice's own value in place.
    if (Jvt::StringToInt64(edit->messageTime.view(), &time)) notice.messageTime = time;
    m_pUI->Indicate_EditMessageResult(notice, 1);
  }
  return 0;
}

}  // namespace ns_orva_messager
