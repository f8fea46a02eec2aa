// The unread sessions the read-state manager reports, brought into the chat sessions (the
// initial list after a sign-in also asks the micro-service for their newest messages); the
// server's retention erase time as it changes; and the starred-message reads of the user
// interface: the mark-message manager's starred entries of a session, without those the
// retention rule erased (personal notes keep theirs).
#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "kestrinptappmodule/PTAppAccessors.h"
#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/mmessager/MMMessengerRequests.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMXMSHistoryAdaptor.h"
#include "outside/websvc/kv_webservice.h"

#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/OutdatedHistory/OutdatedHistoryData.h"
#include "kestrinptappmodule/mmessager/mark_message/UnreadDataAdaptorImpl.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {
namespace {
using M = MessengerMember;

// The query kind of a session's newest messages.
constexpr int32_t kUnreadSessionQueryKind = 3;

// Every chat session of the data model, in its order.
std::vector<COrvaChatSession*> ChatSessions(COrvaMessengerData* data) {
  // The result is a separate list of pointers, so callers can update sessions while walking it.
  // The data model's entries that are not COrvaChatSession objects are left out, and the pointers
  // are not owned by the caller.
  std::vector<COrvaChatSession*> out;
  const int32_t count = data->GetChatSessionCount();
  for (int32_t i = 0; i < count; ++i) {
    if (auto* session = dynamic_cast<COrvaChatSession*>(data->GetSessionAt(i))) out.push_back(session);
  }
  return out;
}
}  // namespace

// ---- unread sessions ----

void COrvaMessenger::SessionsHaveUnreadMessages(const std::vector<SessionReadTime_s>& sessions, int32_t initial) {
  // Handles three cases. An empty list clears the local counts, whatever initial says. A later
  // report only moves read times. The initial list sets the counts, creates sessions that are
  // needed and asks the service for the newest messages.
  JVT_LOG(1) << "[COrvaMessenger::SessionsHaveUnreadMessages] sessions size:" << static_cast<int64_t>(sessions.size())
             << ", is_init:" << initial;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return;
  if (sessions.empty()) {
    for (COrvaChatSession* session : ChatSessions(data)) {
      if (session->GetUnreadMessageCount() != 0) session->UpdateUnreadCount(0);
    }
    GetLoginTime();
    return;
  }
  if (initial == 0) {
    for (const SessionReadTime_s& entry : sessions) {
      // A read time of 0 carries no information, so the entry changes nothing, not even the
      // deleted mark.
      if (entry.readTime == 0) continue;
      if (data->IsSessionMarkedAsDeleted(entry.sessionId)) data->MarkAsDelete_Remove(entry.sessionId);
      auto* session = dynamic_cast<COrvaChatSession*>(data->FindChatSessionByID(entry.sessionId));
      if (session != nullptr && session->GetReadedTime() != entry.readTime) session->SetReadedTime(entry.readTime);
    }
    GetLoginTime();
    return;
  }
  // The initial list: without the module nothing changes, the local counts included.
  KV_webservice::IKVWebServiceAPI* ws = PTApp_GetKVWebService();
  if (ws == nullptr || ws->GetRequestRunner() == nullptr) return;
  auto* request = new XMS_SearchUnreadSessions(this);
  request->maxCount = 2;
  request->secondOption = 1;
  // Messages older than the retention limit are kept out of the answer.
  request->lowerTime = HistoryEraseTime();
  // Whole seconds plus one, in milliseconds: at 1700000000.4 seconds the end is 1700000001000.
  // Without the added second the division would put the end at 1700000000000 and miss messages of
  // the current second.
  const int64_t endTime = (static_cast<int64_t>(Jvt::Time::Now().ToTimeT()) + 1) * 1000;
  std::set<Jvt::CStringW> named;
  for (const SessionReadTime_s& entry : sessions) {
    // Recorded before any of the skips below, so that a session passed over here also keeps its
    // count in the final clearing loop.
    named.insert(entry.sessionId);
    XMSSearchParam_s query;
    query.kind = kUnreadSessionQueryKind;
    query.sessionId = entry.sessionId;
    query.value1 = endTime;
    request->params.push_back(query);
    request->queryFlags = 1;
    if (data->IsSessionMarkedAsDeleted(entry.sessionId)) data->MarkAsDelete_Remove(entry.sessionId);
    int32_t created = 0;
    COrvaChatSession* session = data->GetOrCreateSession(created, entry.sessionId);
    if (session == nullptr) {
      // An unknown group cannot be made up from its JID, so it is skipped, though its query stays
      // in the request. For any other JID a buddy is added first and the session is tried once
      // more.
      if (COrvaGroup::IsGroupJid(entry.sessionId)) continue;
      AddBuddy(Jvt::CStringW(), entry.sessionId, Jvt::CStringW(), Jvt::CStringW(), 1, 0);
      session = data->GetOrCreateSession(created, entry.sessionId);
      if (session == nullptr) continue;
    }
    // This device has read further than the server knows. With a local time of 2000, a reported
    // 1500 and no local unread messages, the reported count is out of date and is ignored. A
    // reported time of 0 cannot be compared, so its count is taken.
    if (session->GetReadedTime() > entry.readTime && entry.readTime > 0 && session->GetUnreadMessageCount() == 0) {
      JVT_LOG(1) << "[COrvaMessenger::SessionsHaveUnreadMessages] local time greater, ignore session "
                 << entry.sessionId;
      continue;
    }
    session->UpdateUnreadCount(static_cast<uint32_t>(entry.value));
  }
  // A refused emission is deleted there; the local counts above stay.
  if (EmitXMSRequest(request, "SessionsHaveUnreadMessages") != 0) m_xmsPendingRequests.insert(request->requestId);
  // Sessions the initial list does not name have nothing unread, so counts left from before are
  // cleared.
  for (COrvaChatSession* session : ChatSessions(data)) {
    if (named.count(session->GetSessionID()) == 0 && session->GetUnreadMessageCount() != 0) {
      session->UpdateUnreadCount(0);
    }
  }
  int32_t changed = 0;
  // Sorted after all counts are settled; the user interface is told only when the sort reports a
  // change.
  data->SortSessions(&changed, m_pUtil != nullptr ? m_pUtil->MM_GetNotificationSettingMgr() : nullptr);
  if (changed != 0 && m_pUI != nullptr) m_pUI->Indicate_SessionListUpdated();
}

void COrvaMessenger::OnSearchUnreadSessions(KV_webservice::XMS_QueryMessages* request) {
  std::unique_ptr<KV_webservice::XMS_QueryMessages> owned(request);
  JVT_LOG(1) << "[COrvaMessenger::OnSearchUnreadSessions] req id:" << request->requestId
             << ", ret code:" << request->resultCode;
  // Removed before the result is looked at, so a failed request does not stay pending.
  m_xmsPendingRequests.erase(request->requestId);
  if (request->resultCode != 0) return;
  XMSMessageID_s tmpl;
  tmpl.kind = XMSRequest_UnreadSessions;
  ReplayXMSMessages(*request, tmpl);
  GetLoginTime();
}

// ---- erase time ----

void COrvaMessenger::HandleHistoryEraseTime(const Jvt::CStringW& requestId, int32_t result,
                                            const Jvt::CStringA& eraseTime) {
  (void)requestId;
  (void)result;
  // An empty value leaves the last erase time in force and deletes nothing.
  if (eraseTime.IsEmpty()) return;
  int64_t value = 0;
  if (!Jvt::StringToInt64(eraseTime.view(), &value)) {
    JVT_LOG(3) << "[COrvaMessenger::HandleHistoryEraseTime] not a time:" << eraseTime;
    return;
  }
  // Set before the deletion, so the new limit is already stored while old history is removed. Text
  // that is not a number never gets this far.
  m_lastEraseTime = value;
  DeleteOutdatedHistory(Jvt::UTF8ToWide(eraseTime.view()));
}

// ---- starred messages ----

MarkMessageMgr::Delegate* COrvaMessenger::GetMarkMessageManager() {
  // Either step can give null, so callers must test the result.
  auto* adaptor = member_as<UnreadDataAdaptorImpl>(M::UnreadDataAdaptor);
  MarkMessageMgrCell* cell = adaptor != nullptr ? adaptor->GetMarkMessageMgr() : nullptr;
  return cell != nullptr ? cell->mgr : nullptr;
}

int32_t COrvaMessenger::DiscardAllStaredMessages() {
  MarkMessageMgr::Delegate* marks = GetMarkMessageManager();
  return marks != nullptr && marks->DiscardAllStaredMessages() ? 1 : 0;
}

int32_t COrvaMessenger::DiscardSessionStaredMessages(const Jvt::CStringW& sessionId) {
  MarkMessageMgr::Delegate* marks = GetMarkMessageManager();
  return marks != nullptr && marks->DiscardSessionStaredMessages(sessionId) ? 1 : 0;
}

// Appends to outTimes without clearing it, so the caller passes an empty vector to get just this
// session. True with no times means the read worked and nothing is starred; false means that the
// entries could not be read.
bool COrvaMessenger::GetStaredMessageTimes(const Jvt::CStringW& sessionId, std::vector<int64_t>& outTimes) {
  MarkMessageMgr::Delegate* marks = GetMarkMessageManager();
  if (marks == nullptr) return false;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  const Jvt::CStringW myJid = data != nullptr ? data->GetMyJID() : Jvt::CStringW();
  const bool myNotes = !myJid.IsEmpty() && sessionId == myJid;
  // For my own notes this option value gives an empty list and still counts as success.
  if (myNotes && GetSignInOption0080() == 2) return true;
  std::vector<orva_data::MessageSendInfo_s> items;
  if (!marks->GetAllStaredMessages(items)) return false;
  const int64_t eraseTime = HistoryEraseTime();
  for (const orva_data::MessageSendInfo_s& item : items) {
    if (item.sessionId != sessionId) continue;
    // The limit itself is kept: with an erase time of 5000, an entry at 5000 stays and one at 4999
    // is dropped. In my own notes both stay.
    if (item.sendTime >= eraseTime || myNotes) outTimes.push_back(item.sendTime);
  }
  return true;
}

// A message is matched by its time within the session, and 0 is refused as no time. Each call
// reads all starred entries again, so for many messages it is cheaper to call
// GetStaredMessageTimes once and search its result.
bool COrvaMessenger::IsStarMessage(const Jvt::CStringW& sessionId, int64_t messageTime) {
  if (sessionId.IsEmpty() || messageTime == 0) return false;
  std::vector<int64_t> times;
  if (!GetStaredMessageTimes(sessionId, times)) return false;
  return std::find(times.begin(), times.end(), messageTime) != times.end();
}

}  // namespace ns_orva_messager
