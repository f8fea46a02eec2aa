#include "kestrinptappmodule/asyn_data/AsynGroupMemberLoader.h"

#include <vector>

#include "kestrinptappmodule/asyn_data/AsynLoaderDB.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {

void AsynGroupMemberLoader::InitDB() {
  if (m_pDB != nullptr) return;
  bool found = false;
  orva_data::IOrvaMessengerDB* db = ClientDataDB(found);
  if (!found) return;
  m_pDB = db;
  JVT_LOG(1) << "[AsynGroupMemberLoader::InitDB] db is NULL ? " << NullText(m_pDB);
}

bool AsynGroupMemberLoader::IsReadUnderWay(const Jvt::CStringW& groupId) const {
  auto it = m_readsUnderWay.find(groupId);
  return it != m_readsUnderWay.end() && it->second == 1;
}

int32_t AsynGroupMemberLoader::SyncQueryAllGroupMembers(const Jvt::CStringW& groupId) {
  if (m_pDB == nullptr) return 0;
  JVT_LOG(1) << "[AsynGroupMemberLoader::SyncQueryAllGroupMembers] groupID:" << groupId;
  if (groupId.IsEmpty()) return 0;
  if (IsReadUnderWay(groupId)) {
    JVT_LOG(1) << "[AsynGroupMemberLoader::SyncQueryAllGroupMembers] another query on-going, retry later. groupID:"
               << groupId;
    return 0;
  }
  m_readsUnderWay[groupId] = 1;
  std::vector<Jvt::CStringW> members;
  if (m_pDB->QueryAllGroupMembers(groupId, &members) == 0) {
    // A refused read would otherwise keep the group marked until the next unbinding.
    m_readsUnderWay.erase(groupId);
    return 0;
  }
  return ApplyMembers(groupId, &members);
}

int32_t AsynGroupMemberLoader::AsynQueryAllGroupMembers(const Jvt::CStringW& groupId) {
  if (m_pDB == nullptr) return 0;
  JVT_LOG(1) << "[AsynGroupMemberLoader::AsynQueryAllGroupMembers] groupID:" << groupId;
  if (groupId.IsEmpty()) return 0;
  if (IsReadUnderWay(groupId)) {
    JVT_LOG(1) << "[AsynGroupMemberLoader::AsynQueryAllGroupMembers] another query on-going, retry later. groupID:"
               << groupId;
    return 0;
  }
  m_readsUnderWay[groupId] = 1;
  const int32_t started = m_reads.Started(m_pDB, m_pDB->AsynQueryAllGroupMembers(groupId, this));
  // No answer comes for a refused start: the group may be read again.
  if (started == 0) m_readsUnderWay.erase(groupId);
  return started;
}

int AsynGroupMemberLoader::OnQueryAllGroupMembers(const Jvt::CStringW& groupId, std::vector<Jvt::CStringW>* members) {
  m_reads.Answered();
  return ApplyMembers(groupId, members);
}

int AsynGroupMemberLoader::ApplyMembers(const Jvt::CStringW& groupId, std::vector<Jvt::CStringW>* members) {
  const size_t count = members != nullptr ? members->size() : 0;
  JVT_LOG(1) << "[AsynGroupMemberLoader::OnQueryAllGroupMembers] groupID:" << groupId << ", members.size:" << count;
  if (count == 0) {
    Finish(groupId);
    return 1;
  }
  IOrvaGroup* found = m_pGroupContainer != nullptr ? m_pGroupContainer->GetGroupByID(groupId) : nullptr;
  auto* group = dynamic_cast<COrvaGroup*>(found);
  if (group == nullptr) {
    // Nothing to apply the answer to; the read is over all the same, so a later one may go.
    m_readsUnderWay.erase(groupId);
    return 0;
  }
  const int32_t before = group->GetBuddyCount();
  if (before == 0) group->SetMembers(*members);
  JVT_LOG(1) << "[COrvaMessengerData::InitGroupMemberFromDB] Readed group:" << groupId
             << ", buddy count:" << group->GetBuddyCount() << ", group version:" << group->GetVersion()
             << ", group name:" << group->GetGroupName() << ", buddyCountBeforeInitMembers:" << before;
  Finish(groupId);
  return 1;
}

void AsynGroupMemberLoader::Finish(const Jvt::CStringW& groupId) {
  m_readsUnderWay.erase(groupId);
  if (m_pListener != nullptr) m_pListener->NotifyAsynReadGroupMemberReady(groupId);
}

void AsynGroupMemberLoader::Reset() {
  m_reads.CancelAll();
  m_pDB = nullptr;
  m_readsUnderWay.clear();
  m_pListener = nullptr;
  m_pGroupContainer = nullptr;
}

}  // namespace ns_orva_messager
