// The slots that hand a call on to a member, the data model, the application's utility or the
// application object, or read one member: each passes its arguments unchanged and answers the
// callee's answer, or 0 (null, false, empty) when its target is missing.
#include <vector>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/mmessager/MMChatSessionInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessageInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MessagingExtras.h"
#include "kestrinptappmodule/mmessager/mark_message/UnreadDataAdaptorImpl.h"
#include "outside/websvc/kv_webservice.h"

namespace ns_orva_messager {
namespace {
using M = MessengerMember;

// The application object's web-service module's main interface, null without either.
KV_webservice::IKVWebServiceMain* WebServiceMain() {
  KV_webservice::IKVWebServiceAPI* ws = PTApp_GetKVWebService();
  return ws != nullptr ? ws->GetMain() : nullptr;
}
}  // namespace

int32_t COrvaMessenger::GetAllRobotBuddies(std::vector<IOrvaBuddy*>& outBuddies) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  // No session given: the robots buddy group's members.
  return data != nullptr && data->GetAllRobotBuddies(outBuddies, Jvt::CStringW()) ? 1 : 0;
}

IOrvaFile* COrvaMessenger::GetMessageFile(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId) {
  if (sessionId.IsEmpty() || messageId.IsEmpty()) return nullptr;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return nullptr;
  IOrvaMessage* message = data->QueryMessageByXMPPGuid(sessionId, messageId);
  return message != nullptr ? message->PeekFile() : nullptr;
}

bool COrvaMessenger::IsBuddyInMyOrgUnit(const Jvt::CStringW& jid) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr && data->IsSameOrgBuddy(jid);
}

int32_t COrvaMessenger::GetTwoWords(int32_t& outFirst, int32_t& outSecond) {
  // Both words set and different, or nothing is known.
  if (m_twoWords[0] == 0 || m_twoWords[1] == 0 || m_twoWords[0] == m_twoWords[1]) return 0;
  outFirst = m_twoWords[0];
  outSecond = m_twoWords[1];
  return 1;
}

int32_t COrvaMessenger::GetBuddySessions(std::vector<Jvt::CStringW>& outSessionIds) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return 0;
  std::vector<IOrvaBuddy*> buddies;
  if (!data->GetSessionBuddies(buddies)) return 0;
  // A one-to-one session's id is its peer's JID.
  for (IOrvaBuddy* buddy : buddies) outSessionIds.push_back(buddy->GetJid());
  return 1;
}

int32_t COrvaMessenger::GetStarredBeforeFlag() {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr ? data->GetStarredBeforeFlag() : 0;
}

int32_t COrvaMessenger::GetMyNotesFlag() {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr ? data->GetMyNotesFlag() : 0;
}

UnreadDataAdaptorImpl* COrvaMessenger::GetUnreadDataAdaptor() {
  return member_as<UnreadDataAdaptorImpl>(M::UnreadDataAdaptor);
}

int32_t COrvaMessenger::WebServicePassThroughA(const Jvt::CStringW& first, const Jvt::CStringW& second) {
  KV_webservice::IKVWebServiceMain* main = WebServiceMain();
  return main != nullptr ? main->MessengerPassA(first, second) : 0;
}

int32_t COrvaMessenger::WebServicePassThroughB(const Jvt::CStringW& first, const Jvt::CStringW& second,
                                               int32_t value) {
  if (second.IsEmpty()) return 0;
  KV_webservice::IKVWebServiceMain* main = WebServiceMain();
  return main != nullptr ? main->MessengerPassB(first, second, value) : 0;
}

// The notification settings of the application's messenger utility.
void* COrvaMessenger::ChatSessionSink_Slot30() { return GetNotificationSettingMgr(); }

// The web-service module's request interface, through the utility.
void* COrvaMessenger::ChatSessionSink_Slot31() {
  return m_pUtil != nullptr ? m_pUtil->MM_GetRequestEmitter() : nullptr;
}

// The user interface's event without arguments, while a sink is set.
void COrvaMessenger::ChatSessionSink_Slot32() {
  if (m_pUI != nullptr) m_pUI->NotifyChatSessionEvent();
}

// A chat session starred a message: the flag of the first starred message is written once.
int32_t COrvaMessenger::ChatSessionSink_Slot35() {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return 0;
  if (data->GetStarredBeforeFlag() != 0) return 1;
  orva_data::IOrvaMessengerDB* db = data->GetMsgDB();
  return db != nullptr ? db->SetStarMessageFlag(1) : 0;
}

// Base64 through the application object's decoder, as wide text; empty when there is nothing
// to decode, no application object, or the text is no Base64.
void COrvaMessenger::ChatSessionSink_Slot37(Jvt::CStringW& outText, const Jvt::CStringA& text) {
  outText.Empty();
  if (text.IsEmpty()) return;
  Jvt::CStringA decoded;
  if (PTApp_Base64Decode(text, &decoded) == 0) return;
  outText = Jvt::UTF8ToWide(std::string_view(decoded.GetString(), static_cast<size_t>(decoded.GetLength())));
}

// A group session the group-chat manager dropped after my quit: the session is gone from the
// data, and the user interface hears of the changed group list and of the quit itself, so
// nothing is left to refresh here.
void COrvaMessenger::OnGroupSessionRemoved(const Jvt::CStringW& groupId) { (void)groupId; }

// The mark-message manager's timed step, through the unread data adaptor.
void COrvaMessenger::RefreshGroupChats() {
  auto* unread = member_as<UnreadDataAdaptorImpl>(M::UnreadDataAdaptor);
  MarkMessageMgrCell* cell = unread != nullptr ? unread->GetMarkMessageMgr() : nullptr;
  if (cell != nullptr && cell->mgr != nullptr) cell->mgr->RefreshMarks();
}

void COrvaMessenger::ResetMessageFilter(int32_t value) {
  // The earlier filter goes before its successor is made: the two never watch at once.
  set_member(M::MessageFilter, {});
  if (m_memberFactory != nullptr) set_member(M::MessageFilter, m_memberFactory->CreateMessageFilter(value, this));
}

void COrvaMessenger::StoreNotifyVerdict(COrvaMessage* message) {
  auto* filter = member_as<ns_im_notification::MessageFilterImpl>(M::MessageFilter);
  if (filter == nullptr || message == nullptr) return;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data != nullptr && message->GetSenderJID() == data->GetMyJID()) return;
  message->m_notifyVerdict = filter->Check(message);
}

int32_t COrvaMessenger::IsFileTransferDisabled() { return PTApp_IsFileTransferDisabled(); }

// ---- what the data model and its chat sessions tell the messenger

ns_im_notification::NotificationSettingMgrImpl* COrvaMessenger::GetNotificationSettingMgr() {
  return m_pUtil != nullptr ? m_pUtil->MM_GetNotificationSettingMgr() : nullptr;
}

void COrvaMessenger::NotifyMessagesLoaded() {
  if (m_pUI != nullptr) m_pUI->NotifyMessagesLoaded();
}

// The session's messages left the cache and the database: its view of them is stale.
void COrvaMessenger::OnSessionMessagesReleased(const Jvt::CStringW& sessionId) {
  if (m_pUI != nullptr && !sessionId.IsEmpty()) m_pUI->NotifySessionMessagesChanged(sessionId);
}

void COrvaMessenger::OnSessionReadedTimeNotify(IOrvaChatSession* session, int64_t readTime) {
  if (m_pUI != nullptr && session != nullptr) m_pUI->NotifySessionReadTimeChanged(session->GetSessionID(), readTime);
}

void COrvaMessenger::NotifyStarMessagesChanged() {
  if (m_pUI != nullptr) m_pUI->NotifyStarMessagesChanged();
}

// A session's value for its peer (the input state) goes the way of the sink's session activity:
// to the XMPP wrapper for a one-to-one session.
int32_t COrvaMessenger::SendValueToPeer(IOrvaChatSession* session, int32_t value) {
  return NotifySessionActivity(session, value);
}

}  // namespace ns_orva_messager
