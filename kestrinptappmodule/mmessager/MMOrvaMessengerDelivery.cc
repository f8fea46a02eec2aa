// What became of an outgoing message (IOrvaMMXmppSink slots 85-87 and 109): the server's
// acknowledgement, a loss and a refusal are offered, in a fixed order, to the owners an
// outgoing message id can stand for (an end-to-end action, a revoke, an edit, an add-on command,
// an invitation sent as a message, a share, an ordinary message); the first that claims the id
// handles it.
#include <algorithm>
#include <string>

#include "kestrinptappmodule/mmessager/FileContentMgr.h"
#include "kestrinptappmodule/mmessager/MMGroupInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaFile.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMMessengerHelpers.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMRequestTrackers.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/MSGE2EContext.h"
#include "kestrinptappmodule/mmessager/MetricsCacheBroker.h"
#include "kestrinptappmodule/notification/NotificationMgr.h"
#include "kestrinptappmodule/notification/OrvaNotificationChannel.h"
#include "kestrinptappmodule/notification/OrvaNSDataBody.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;


// The division drops the remainder: an internal value of 1,234,567 gives 1,234. The notices for a
// revoke and an edit take their action time from here.
int64_t NowMs() { return Jvt::Time::MM_Now().ToInternalValue() / 1000; }

// Several message types fall together: all three picture types count as 1, and an ordinary file
// and a cloud drive file both as 10. A type not listed, text among them, counts as 0 and is still
// counted.
int32_t SentMetricsKind(int32_t type) {
  switch (type) {
    case MessageType_PictureJpeg:
    case MessageType_PicturePng:
    case MessageType_PictureGif: return 1;
    case MessageType_Audio: return 2;
    case MessageType_Video: return 3;
    case MessageType_OtherFile:
    case MessageType_CloudDriveFile: return 10;
    default: return 0;
  }
}

}  // namespace

// The same state can give different reasons, tested in the order call, revoke, edit. State 6 gives
// 6 for a call, 9 for a revoke, 10 for an edit and 4 otherwise; a record with both revoke and edit
// gives 9. States 7 and 8 share a result: 8 for a call, 5 otherwise. Zero means "nothing to
// report", and OnMessageError stops on it.
int32_t COrvaMessenger::ErrorStateToReason(int32_t errorState, bool call, bool carriesRevoke, bool carriesEdit) {
  switch (errorState) {
    case 2: return 1;
    case 3: return 11;
    case 4: return 3;
    case 5: return 2;
    case 6: return call ? 6 : carriesRevoke ? 9 : carriesEdit ? 10 : 4;
    case 7:
    case 8: return call ? 8 : 5;
    default: return 0;
  }
}

// OnMessageSent passes 0 and OnMessageSendFailed passes 10. Both call this when no stored message
// has the id, so the listener can also receive ids that it does not know.
void COrvaMessenger::NotifyInviteSent(int32_t result, const Jvt::CStringW& messageId) {
  if (m_pNotificationMgr == nullptr) return;
  if (ns_orva_nos::INOSChannelListener* listener = m_pNotificationMgr->GetChannelListener())
    listener->OnInviteSent(result, 0, messageId);
}

void COrvaMessenger::OnMessageSent(const Jvt::CStringW& messageId, const Jvt::CStringW& serverTime,
                                   const Jvt::CStringW& previousTime, const Jvt::CStringW& sentCount) {
  if (messageId.IsEmpty()) return;
  JVT_LOG(1) << "[COrvaMessenger::OnMessageSent] MSGID:" << messageId << " ssTime:" << serverTime
             << " prevTime:" << previousTime << " sentcount:" << sentCount;
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  PendingMessageInfo pending;
  // The acknowledgement carries no session, so the pending record is the only source of the
  // session id. Without a record there is nothing to look the message up by, and the
  // acknowledgement is dropped.
  if (wrapper == nullptr || !wrapper->TakePendingMessageInfo(messageId, pending)) return;
  const Jvt::CStringW& sessionId = pending.sessionId;

  if (auto* e2e = member_as<CMSGE2EContext>(M::E2EContext)) {
    Jvt::CStringA keyId;
    // The return value decides whether the id belongs to an end-to-end action; keyId decides only
    // whether a key answer follows. A claimed id with an empty key still ends here.
    if (e2e->ActionSent(keyId, messageId, 1) != 0) {
      // An empty count and "0" both let the key answer through; a count such as "3" holds it back.
      if (!keyId.IsEmpty() && (sentCount.IsEmpty() || sentCount == L"0"))
        E2Ev2_KeyResponsed(Jvt::UTF8ToWide(keyId.view()), 0, Jvt::CStringW(), 1);
      return;
    }
  }
  const int64_t previous = DecimalOr0(previousTime);
  // These three must come before the message lookup. An id that they own may have no stored
  // message, and would then be reported to the listener as a sent invitation.
  if (OnRevokeRequestSent(messageId, serverTime, previousTime)) return;
  if (IsEditMessageSent(messageId)) return;
  if (OnAddonCommandSent(messageId, 1)) return;

  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  // The cast also gives null when the stored message is of another implementation, which is then
  // treated like a missing one.
  auto* message = data != nullptr ? dynamic_cast<COrvaMessage*>(data->FindMessage(sessionId, messageId)) : nullptr;
  if (message == nullptr) {
    NotifyInviteSent(0, messageId);
    return;
  }
  // Both times are set before the read time is updated and before the message is passed to
  // UpdateMessage, so those steps see the server's time. A tracked share gets them too, as its
  // branch comes later.
  message->m_serverTime = serverTime;
  message->SetPrevMessageTime(previous);
  UpdateReadedTimeByMsg(message);
  // My own session and a starred session are left out of the recent chats here.
  if (sessionId != data->GetMyJID() && IsSessionStarred(sessionId) == 0) SetRecentChat(sessionId, 1);
  if (IsFileShareMessageTracked(messageId, sessionId)) {
    // A share leaves at this point, so the state change, the mention handling and the metrics
    // below are not run for it by this method.
    CompleteFileShareMessage(messageId, message, 1);
    return;
  }
  // State 2 is the acknowledged state, against 4 in OnMessageSendFailed. It is set before
  // UpdateMessage, which would otherwise be handed the old state.
  message->SetMessageState(2);
  data->UpdateMessage(message, 0);
  data->DeleteMessageSendInfo(messageId);
  if (!message->GetAtList().empty()) DoAtEvent(message);
  if (m_pMetricsBroker != nullptr) {
    // The record lives on the stack, so the broker can use the pointer only during the call.
    MetricsMessage counted;
    counted.direction = 2;
    counted.kind = SentMetricsKind(message->GetMessageType());
    counted.e2e = message->IsE2EMessage();
    counted.groupId = message->GetGroupJID();
    m_pMetricsBroker->CountMessage(&counted);
  }
  if (m_pUI != nullptr) m_pUI->Indicate_MessageStateChanged(sessionId, messageId, 0);
  IOrvaFile* file = message->PeekFile();
  // An end-to-end message's file and a file of type 2 are not synchronised.
  if (file != nullptr && !message->IsE2EMessage() && m_pFileContentMgr != nullptr && file->GetFileType() != 2)
    m_pFileContentMgr->SyncFileInfoByFileID(file->GetWebFileId(), nullptr);
}

// It is reached for a lost message and also from OnMessageError for a refused one. The owners are
// asked in the same order as in OnMessageSent, and a claim ends the method, except for a silent
// revoke.
void COrvaMessenger::OnMessageSendFailed(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) {
  if (sessionId.IsEmpty() || messageId.IsEmpty()) return;
  JVT_LOG(1) << "[COrvaMessenger::OnMessageSendFailed] sessionID:" << sessionId << " msgXMPPID:" << messageId;
  if (auto* e2e = member_as<CMSGE2EContext>(M::E2EContext)) {
    Jvt::CStringA keyId;
    if (e2e->ActionSent(keyId, messageId, 0) != 0) {
      if (!keyId.IsEmpty()) E2Ev2_KeyResponsed(Jvt::UTF8ToWide(keyId.view()), 0, Jvt::CStringW(), 0);
      return;
    }
  }
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  const Jvt::CStringW myJid = data != nullptr ? data->GetMyJID() : Jvt::CStringW();

  MessageRef_s revoke;
  auto* revokes = member_as<RevokeMsgReqTracker>(M::RevokeMsgReqTracker);
  // The kind is tested after Take, so a request of another kind has also been taken from the
  // tracker when the condition fails.
  if (revokes != nullptr && revokes->Take(messageId, revoke) && revoke.kind == 0) {
    RevokeNotice_s notice;
    // 100 stays in the notice when the revoked message can't be found; its time and sender then
    // keep their defaults.
    notice.messageType = 100;
    if (!revoke.sessionId.IsEmpty() && !revoke.messageId.IsEmpty() && data != nullptr) {
      // The lookup uses the ids stored with the request. messageId names the request itself and
      // goes into the notice separately as requestMessageId.
      IOrvaMessage* revoked = data->FindMessage(revoke.sessionId, revoke.messageId);
      if (revoked != nullptr && !revoked->GetMessageID().IsEmpty()) {
        notice.messageTime = revoked->GetServerTime();
        notice.senderJid = revoked->GetSenderJID();
        notice.messageType = revoked->GetMessageType();
      }
    }
    if (m_pUI != nullptr) {
      notice.actorJid = myJid;
      notice.sessionId = sessionId;
      notice.messageId = revoke.messageId;
      notice.requestMessageId = messageId;
      notice.actionTime = NowMs();
      m_pUI->Indicate_RevokeMessageResult(notice, 0);
    }
    return;
  }
  // A silent revoke request is dropped without a report; the id goes on.

  EditRequestRecord edit;
  auto* edits = member_as<EditMsgReqTracker>(M::EditMsgReqTracker);
  if (edits != nullptr && edits->Take(messageId, edit)) {
    int64_t messageTime = 0;
    if (!edit.sessionId.IsEmpty() && !edit.messageId.IsEmpty() && data != nullptr) {
      if (COrvaChatSession* session = data->FindChatSessionByID(edit.sessionId)) {
        // The copy is stored under the id of the edit request, not under the id of the edited
        // message. Looking up edit.messageId here would find the original, and the removal below
        // would be aimed at the wrong message.
        IOrvaMessage* copy = data->FindMessage(edit.sessionId, messageId);
        if (copy != nullptr && !copy->GetMessageID().IsEmpty()) {
          // The time is read before the removal, because the copy pointer must not be relied on
          // once the session has dropped the message.
          messageTime = copy->GetServerTime();
          session->RemoveMessage(messageId, 0);
        }
      }
    }
    if (m_pUI != nullptr) {
      EditNotice_s notice;
      notice.actorJid = myJid;
      notice.sessionId = sessionId;
      notice.messageId = edit.messageId;
      notice.actionTime = NowMs();
      notice.messageTime = messageTime;
      m_pUI->Indicate_EditMessageResult(notice, 0);
    }
    return;
  }
  if (OnAddonCommandSent(messageId, 0)) return;

  auto* message = data != nullptr ? dynamic_cast<COrvaMessage*>(data->FindMessage(sessionId, messageId)) : nullptr;
  if (message == nullptr) {
    NotifyInviteSent(10, messageId);
    return;
  }
  // Unlike the acknowledged case, a failed share does not stop here: it also gets the failed state
  // and the user interface is told.
  if (IsFileShareMessageTracked(messageId, sessionId)) CompleteFileShareMessage(messageId, message, 0);
  message->SetMessageState(4);
  data->UpdateMessage(message, 0);
  data->UpdateMessageSendInfo(messageId, 0, message->GetMessageTime().ToInternalValue());
  UpdateReadedTimeByMsg(message);
  // -1 marks the failure; an acknowledgement reports 0 through the same call.
  if (m_pUI != nullptr) m_pUI->Indicate_MessageStateChanged(sessionId, messageId, -1);
}

void COrvaMessenger::OnMessageError(const Jvt::CStringW& sessionId, const tqn_xmpp::XmppMessageData& record) {
  // A JID with "@conference" anywhere in it is a group address and is passed over, so the
  // automatic blocking below can apply only to a single user.
  if (sessionId.IsEmpty() || sessionId.Find(L"@conference") >= 0) return;
  const Jvt::CStringW messageId = record.messageId;
  JVT_LOG(1) << "[COrvaMessenger::OnMessageError] sessionID:" << sessionId << ", messageID:" << messageId
             << ", _error_code:" << record.errorCode << ", _error_reson:" << record.errorReason
             << ", state:" << record.errorState;
  // The pending record is taken here because a refusal also settles the id, and OnMessageSent
  // works only from that record.
  if (auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper)) wrapper->TakePendingMessageInfo(messageId);
  const bool call = record.callInvite.action == 1;
  // State 7 on anything but a call blocks the sender once and returns without a chat notice. If
  // the user is already blocked, the code goes on, and the same state becomes reason 5.
  if (!call && record.errorState == 7 && !IsUserBlocked(sessionId)) {
    if (!messageId.IsEmpty()) OnMessageSendFailed(sessionId, messageId);
    BlockUser_BlockUsers({sessionId});
    JVT_LOG(1) << "[COrvaMessenger::OnMessageError] block user:" << sessionId << ", messageID:" << messageId;
    return;
  }
  const int32_t reason = ErrorStateToReason(record.errorState, call, record.revoke.IsValid(), record.edit.IsValid());
  if (reason == 0 || messageId.IsEmpty()) return;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  auto* message = data != nullptr ? dynamic_cast<COrvaMessage*>(data->FindMessage(sessionId, messageId)) : nullptr;
  if (message != nullptr) {
    // The server time is emptied first, because OnMessageSendFailed then updates the stored
    // message and the read time from this object.
    message->m_serverTime.Empty();
    OnMessageSendFailed(sessionId, messageId);
  }
  // A call is reported even when no message is stored. The meeting number is filled in only if the
  // invitation's text could be parsed.
  if (call) {
    COrvaNSDataBody body;
    CallUnavailable_s info;
    info.sessionId = sessionId;
    info.reason = reason;
    if (body.ParseFromBodyString(record.callInvite.rawText) != 0) info.meetingNumber = body.meetingNumber;
    if (m_pUI != nullptr) m_pUI->NotifyCallUnavailable(info);
    JVT_LOG(1) << "[COrvaMessenger::OnMessageError] NotifyCallUnavailable, sessionID:" << sessionId
               << ", messageID:" << messageId << ", state:" << reason;
    return;
  }
  // Without a stored message only a refused revoke (9) or edit (10) is reported. State 4, reason
  // 3, is dropped in that case, while state 6 on a revoke still reaches the user interface.
  if (message == nullptr && reason != 9 && reason != 10) return;
  if (m_pUI != nullptr) m_pUI->NotifyChatUnavailable(sessionId, reason);
  JVT_LOG(1) << "[COrvaMessenger::OnMessageError] NotifyChatUnavailable, sessionID:" << sessionId
             << ", messageID:" << messageId << ", state:" << reason;
}

void COrvaMessenger::OnMUCGroupInfoSynced(const Jvt::CStringW& groupId) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  IOrvaGroup* group = data != nullptr ? data->GetGroupByID(groupId) : nullptr;
  // An empty member list does not count as synchronised: a waiting certificate request stays in
  // the list for a later call, though the user interface is still told below.
  if (group != nullptr && !group->GetMemberJIDs().empty()) {
    JVT_LOG(1) << "[COrvaMessenger::OnMUCGroupInfoSynced] Counts:" << group->GetMemberJIDs().size()
               << "  id:" << groupId;
    auto it = std::find(m_pendingCertRequestGroups.begin(), m_pendingCertRequestGroups.end(), groupId);
    if (it != m_pendingCertRequestGroups.end()) {
      if (data->FindChatSessionByID(groupId) != nullptr) {
        JVT_LOG(1) << "[COrvaMessenger::OnMUCGroupInfoSynced] find pending cert request. GroupID:" << groupId;
        NotifySessionAsActive(groupId);
      } else {
        JVT_LOG(3) << "[COrvaMessenger::OnMUCGroupInfoSynced] groupId:" << groupId << " error happened.";
      }
      // The request is erased whether or not a session was found, so each entry gets one try.
      m_pendingCertRequestGroups.erase(it);
    }
  }
  if (m_pUI != nullptr && !groupId.IsEmpty()) m_pUI->NotifyGroupInfoSynced(groupId);
}

}  // namespace ns_orva_messager
