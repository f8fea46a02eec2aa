// The server's retention erase time as it changes, and the starred-message reads of the user
// interface: the mark-message manager's starred entries of a session, without those the
// retention rule erased (personal notes keep theirs).
#include <algorithm>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/OutdatedHistory/OutdatedHistoryData.h"
#include "kestrinptappmodule/mmessager/mark_message/UnreadDataAdaptorImpl.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {
namespace {
using M = MessengerMember;
}  // namespace

// ---- erase time ----

void COrvaMessenger::HandleHistoryEraseTime(const Jvt::CStringW& requestId, int32_t result,
                                            const Jvt::CStringA& eraseTime) {
  (void)requestId;
  (void)result;
  if (eraseTime.IsEmpty()) return;
  int64_t value = 0;
  if (!Jvt::StringToInt64(eraseTime.view(), &value)) {
    JVT_LOG(3) << "[COrvaMessenger::HandleHistoryEraseTime] not a time:" << eraseTime;
    return;
  }
  m_lastEraseTime = value;
  DeleteOutdatedHistory(Jvt::UTF8ToWide(eraseTime.view()));
}

// ---- starred messages ----

MarkMessageMgr::Delegate* COrvaMessenger::GetMarkMessageManager() {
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

bool COrvaMessenger::GetStaredMessageTimes(const Jvt::CStringW& sessionId, std::vector<int64_t>& outTimes) {
  MarkMessageMgr::Delegate* marks = GetMarkMessageManager();
  if (marks == nullptr) return false;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  const Jvt::CStringW myJid = data != nullptr ? data->GetMyJID() : Jvt::CStringW();
  const bool myNotes = !myJid.IsEmpty() && sessionId == myJid;
  if (myNotes && GetSignInOption0080() == 2) return true;
  std::vector<orva_data::MessageSendInfo_s> items;
  if (!marks->GetAllStaredMessages(items)) return false;
  auto* outdated = member_as<OutdatedHistoryData>(M::OutdatedHistoryData);
  const int64_t eraseTime = outdated != nullptr ? outdated->GetEraseTime() : 0;
  for (const orva_data::MessageSendInfo_s& item : items) {
    if (item.sessionId != sessionId) continue;
    if (item.sendTime >= eraseTime || myNotes) outTimes.push_back(item.sendTime);
  }
  return true;
}

bool COrvaMessenger::IsStarMessage(const Jvt::CStringW& sessionId, int64_t messageTime) {
  if (sessionId.IsEmpty() || messageTime == 0) return false;
  std::vector<int64_t> times;
  if (!GetStaredMessageTimes(sessionId, times)) return false;
  return std::find(times.begin(), times.end(), messageTime) != times.end();
}

}  // namespace ns_orva_messager
