/*
 * Answers whether a group's members call for a stored read or a request to the group-chat manager,
 * and passes the reads to the loader. Start binds borrowed pointers; before it, group lookups find
 * nothing and the MUC request answers 0. A finished read comes back through
 * NotifyAsynReadGroupMemberReady and goes on to the ready listener.
 */
#include "kestrinptappmodule/syncgroupmember/SyncGroupMember.h"

#include "kestrinptappmodule/mmessager/MMDataContainers.h"
#include "kestrinptappmodule/mmessager/MMMUCInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {
namespace {
// A version the group has really been given ("-1": unknown).
bool IsKnownVersion(const Jvt::CStringW& version) { return !version.IsEmpty() && version != L"-1"; }
}  // namespace

SyncGroupMemberImpl::SyncGroupMemberImpl() : m_pLoader(std::make_unique<AsynGroupMemberLoader>()) {}

SyncGroupMemberImpl::~SyncGroupMemberImpl() = default;

void SyncGroupMemberImpl::SetGroupMemberReadyListener(IGroupMemberReadyListener* listener) {
  m_pReadyListener = listener;
}

int32_t SyncGroupMemberImpl::AsynQueryAllGroupMembers(const Jvt::CStringW& groupId) {
  return groupId.IsEmpty() ? 0 : m_pLoader->AsynQueryAllGroupMembers(groupId);
}

int32_t SyncGroupMemberImpl::SyncQueryAllGroupMembers(const Jvt::CStringW& groupId) {
  return groupId.IsEmpty() ? 0 : m_pLoader->SyncQueryAllGroupMembers(groupId);
}

int32_t SyncGroupMemberImpl::SyncGroupMemberFromMUC(const Jvt::CStringW& groupId) {
  if (m_pMUC == nullptr) return 0;
  // The answer 1 means only that the request was handed over; no result of it is checked here.
  m_pMUC->SyncGroupInfo(groupId, 0);
  return 1;
}

int32_t SyncGroupMemberImpl::NeedAsynReadGroupMember(const Jvt::CStringW& groupId) {
  IOrvaGroup* found = m_pGroupContainer != nullptr ? m_pGroupContainer->GetGroupByID(groupId) : nullptr;
  auto* group = dynamic_cast<COrvaGroup*>(found);
  // With no buddies, version "5" gives 1 here and, for a named group, 0 in
  // NeedSyncGroupMemberFromXmpp; version "-1" swaps both answers.
  return group != nullptr && group->GetBuddyCount() == 0 && IsKnownVersion(group->GetVersion()) ? 1 : 0;
}

int32_t SyncGroupMemberImpl::NeedSyncGroupMemberFromXmpp(const Jvt::CStringW& groupId) {
  IOrvaGroup* found = m_pGroupContainer != nullptr ? m_pGroupContainer->GetGroupByID(groupId) : nullptr;
  auto* group = dynamic_cast<COrvaGroup*>(found);
  // The cast of a null pointer is null, so a missing container and an unknown group both end here.
  if (group == nullptr) return 1;
  // Tested before the buddy count, so an unnamed group holding 10 buddies still answers 1.
  if (group->GetGroupName().IsEmpty()) {
    JVT_LOG(1) << "[SyncGroupMemberImpl::NeedSyncGroupMemberFromXmpp]GroupName is empty, groupID:" << groupId
               << ", BuddyCount:" << group->GetBuddyCount() << ", GroupName:" << group->GetGroupName()
               << ", GroupVersion:" << group->GetVersion();
    return 1;
  }
  if (group->GetBuddyCount() > 0) return 0;
  if (IsKnownVersion(group->GetVersion())) return 0;
  JVT_LOG(1) << "[SyncGroupMemberImpl::NeedSyncGroupMemberFromXmpp]buddy count is 0, groupID:" << groupId
             << ", BuddyCount:" << group->GetBuddyCount() << ", GroupName:" << group->GetGroupName()
             << ", GroupVersion:" << group->GetVersion();
  return 1;
}

void SyncGroupMemberImpl::NotifyAsynReadGroupMemberReady(const Jvt::CStringW& groupId) {
  JVT_LOG(1) << "[SyncGroupMemberImpl::NotifyAsynReadGroupMemberReady] groupID:" << groupId;
  if (m_pReadyListener != nullptr) m_pReadyListener->OnGroupMemberReady(groupId);
}

// Both pointers must stay valid until Stop, as they are not owned.
void SyncGroupMemberImpl::Start(ISyncGroupMemberMUC* muc, IOrvaGroupContainer* groups) {
  m_pMUC = muc;
  m_pGroupContainer = groups;
  m_pLoader->SetListener(this);
  m_pLoader->SetGroupContainer(groups);
  m_pLoader->InitDB();
}

void SyncGroupMemberImpl::Stop() {
  m_pLoader->Reset();
  m_pGroupContainer = nullptr;
  // Start does not restore this listener, so it must be set again after each Stop.
  m_pReadyListener = nullptr;
  m_pMUC = nullptr;
}

void SyncGroupMemberImpl::Reset() { Stop(); }

}  // namespace ns_orva_messager
