// The send results of the messages that carry a request of their own: a revoke, an edit and an
// add-on command. Each handler takes its tracking record out of its tracker (so an XMPP id is
// completed once), completes the request and answers true; the send road then skips its
// ordinary send-result steps.
#include "kestrinptappmodule/mmessager/MMMessengerHelpers.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMRequestTrackers.h"
#include "kestrinptappmodule/mmessager/MMMessengerHelpers.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_string.h"

namespace ns_orva_messager {
namespace {
using M = MessengerMember;

// Both handlers below take their action times from here, so the values they report are on the same
// scale.
int64_t NowMs() { return Jvt::Time::MM_Now().ToInternalValue() / 1000; }
}  // namespace

bool COrvaMessenger::OnRevokeRequestSent(const Jvt::CStringW& messageId, const Jvt::CStringW& serverTime,
                                         const Jvt::CStringW& previousTime) {
  auto* tracker = member_as<RevokeMsgReqTracker>(M::RevokeMsgReqTracker);
  if (tracker == nullptr || messageId.IsEmpty()) return false;
  MessageRef_s ref;
  // False means the id belongs to no revoke, and the caller goes on with its ordinary steps. Once
  // the record is taken, each path returns true, because a second call could not find it again.
  if (!tracker->Take(messageId, ref)) return false;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  const bool named = !ref.sessionId.IsEmpty() && !ref.messageId.IsEmpty();
  RevokeNotice_s notice;
  // This type stays when the message is not found locally; the notice then goes out without a
  // message time or a sender.
  notice.messageType = 100;
  if (named && data != nullptr) {
    COrvaChatSession* session = data->FindChatSessionByID(ref.sessionId);
    IOrvaMessage* message = session != nullptr ? session->GetMessageById(ref.messageId) : nullptr;
    if (message != nullptr) {
      // The notice must be filled before the deletion below, since nothing can be read from the
      // message afterwards.
      notice.messageTime = message->GetServerTime();
      notice.senderJid = message->GetSenderJID();
      notice.messageType = message->GetMessageType();
      // Copied: the deletion frees the message.
      const Jvt::CStringW id = message->GetMessageID();
      session->InternalDeleteMessage(id, 1, 0);
    }
  }
  // The local message is deleted for whatever kind the record has, but only kind 0 is reported to
  // the user interface.
  if (ref.kind == 0 && m_pUI != nullptr) {
    notice.actorJid = data != nullptr ? data->GetMyJID() : Jvt::CStringW();
    notice.sessionId = ref.sessionId;
    notice.messageId = ref.messageId;
    notice.actionTime = NowMs();
    notice.requestMessageId = messageId;
    notice.actionTime2 = DecimalOr0(serverTime);
    notice.time3 = DecimalOr0(previousTime);
    m_pUI->Indicate_RevokeMessageResult(notice, named ? 1 : 0);
  }
  return true;
}

// Does more than its name asks: it applies the tracked edit to the local message, stores it and
// reports the result. False means that the id belongs to no edit or could not be looked up.
bool COrvaMessenger::IsEditMessageSent(const Jvt::CStringW& messageId) {
  auto* tracker = member_as<EditMsgReqTracker>(M::EditMsgReqTracker);
  if (messageId.IsEmpty() || tracker == nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::IsEditMessageSent] param is invalid";
    return false;
  }
  EditRequestRecord record;
  if (!tracker->Take(messageId, record)) return false;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  const bool named = !record.sessionId.IsEmpty() && !record.messageId.IsEmpty();
  EditNotice_s notice;
  const int64_t now = NowMs();
  // A record without both ids leaves the session null. The local change is then skipped, but the
  // user interface still gets its result, with 0 as the second argument.
  COrvaChatSession* session = named && data != nullptr ? data->FindChatSessionByID(record.sessionId) : nullptr;
  if (session != nullptr) {
    auto* message = dynamic_cast<COrvaMessage*>(session->GetMessageById(record.messageId));
    if (message == nullptr) {
      JVT_LOG(1) << "[COrvaMessenger::IsEditMessageSent] no msg found, ignore this request.";
      // True although nothing was changed: the record is already taken, so the id was an edit and
      // must not go through the ordinary steps. No result is reported on this path.
      return true;
    }
    if (!message->GetMessageID().IsEmpty()) notice.messageTime = message->GetServerTime();
    message->m_body = record.newText;
    message->ResetMessageExtension(record.extensions);
    message->SetAtList(std::vector<Jvt::CStringW>(record.atList.begin(), record.atList.end()));
    // The same reading goes into the notice below, so the stored edit time and the reported one
    // agree.
    message->m_editTime = now;
    // Stored only after the text, extensions, at-list and edit time are all set, so that the
    // update covers the whole edit.
    data->UpdateMessage(message, 0);
    if (!message->GetAtList().empty()) DoAtEvent(message);
  }
  if (m_pUI != nullptr) {
    notice.actorJid = data != nullptr ? data->GetMyJID() : Jvt::CStringW();
    notice.sessionId = record.sessionId;
    notice.messageId = record.messageId;
    notice.actionTime = now;
    m_pUI->Indicate_EditMessageResult(notice, named ? 1 : 0);
  }
  return true;
}

bool COrvaMessenger::OnAddonCommandSent(const Jvt::CStringW& xmppId, int32_t sent) {
  auto* tracker = member_as<AddonCommandMsgTracker>(M::AddonCommandMsgTracker);
  if (xmppId.IsEmpty() || tracker == nullptr) return false;
  StringTriple_s command;
  if (!tracker->Take(xmppId, command)) return false;
  // The add-on handler is asked first; when it returns true, the user interface is not told.
  // Without a handler, or when it declines, the result goes to the user interface.
  if (m_addonCommandHandler != nullptr && m_addonCommandHandler->OnCommandSendResult(sent, xmppId, 1)) return true;
  if (m_pUI != nullptr) m_pUI->Indicate_AddonCommandResult(xmppId, sent);
  return true;
}

}  // namespace ns_orva_messager
