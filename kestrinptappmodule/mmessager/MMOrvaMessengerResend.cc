// Sending a stored message again: the chat session's resend requests for texts, files, GIFs and
// encrypted pictures, and the wrapper's hand-back of messages a lost connection left unanswered.
// A resend hands the message to the wrapper again, restarts its file's upload, or, while the link
// is down, queues it in the automatic request queue, which sends it once the link is back or
// fails it when it waits too long.
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/OrvaAutoRequestHelper.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;

}  // namespace

void COrvaMessenger::AddMessageToRetryList(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) {
  JVT_LOG(1) << "[COrvaMessenger::AddMessageToRetryList] session:" << sessionId << " msg:" << messageId;
  if (sessionId.IsEmpty() || messageId.IsEmpty()) return;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  auto* message = data != nullptr ? dynamic_cast<COrvaMessage*>(data->FindSessionMessage(sessionId, messageId)) : nullptr;
  if (message == nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::AddMessageToRetryList] cannot find session:" << sessionId << " msg:" << messageId;
    return;
  }
  // Queued already: the queue sends or fails it once.
  if (message->m_autoRequestPending != 0) return;
  message->SetMessageState(1);
  data->UpdateMessageSendInfo(messageId, 1, message->GetMessageTime().ToInternalValue());
  if (auto* helper = member_as<COrvaAutoRequestHelper>(M::AutoRequestHelper)) helper->QueueMessageRequest(message, 1);
}

}  // namespace ns_orva_messager
