// Group chats as the user interface manages them: the argument checks, the member records made
// from the user's contacts, the hand-over to the group chat manager (which speaks the protocol
// and reports results through its own callbacks) and the decision when a group's information
// must come from the server again.
#include <cstdint>
#include <set>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMUCMgr.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/services.h"

namespace ns_orva_messager {

namespace {

using M = MessengerMember;

// The longest group name the server takes.
constexpr int kGroupNameLimit = 1024;
// An option value with both halves all ones leaves the group's option as it is.
constexpr int64_t kOptionUnchanged = -1;

// The buddy must not be null; callers test the lookup first. The phone number goes into `second`,
// and the remaining fields keep their defaults.
GroupMemberInfo_s MemberOf(IOrvaBuddy* buddy) {
  GroupMemberInfo_s member;
  member.jid = buddy->GetJid();
  member.name = buddy->GetDisplayName();
  member.second = buddy->GetPhoneNumber();
  return member;
}

// False (with the log under `head`) for an empty name or one over the limit.
bool CheckGroupName(const char* head, const Jvt::CStringW& name) {
  if (name.IsEmpty()) {
    JVT_LOG(3) << "[COrvaMessenger::" << head << "] empty group name.";
    return false;
  }
  // A length of exactly 1024 still passes; 1025 is refused.
  if (name.GetLength() > kGroupNameLimit) {
    JVT_LOG(3) << "[COrvaMessenger::" << head << "] group name exceeds limit:" << name;
    return false;
  }
  return true;
}

// Member records for the JIDs that resolve to buddies (the others are left out).
std::vector<GroupMemberInfo_s> ResolvedMembers(COrvaMessenger& messenger, const std::vector<Jvt::CStringW>& jids) {
  std::vector<GroupMemberInfo_s> members;
  for (const Jvt::CStringW& jid : jids) {
    if (IOrvaBuddy* buddy = messenger.CheckReceiver(jid)) members.push_back(MemberOf(buddy));
  }
  return members;
}

// Drops the group from the recent chats and the saved sessions.
void ForgetGroupSession(COrvaMessenger& messenger, const Jvt::CStringW& groupId) {
  // Each mark is cleared only if it is set, so a group that is in neither list causes no write.
  if (messenger.IsRecentChat(groupId)) messenger.SetRecentChat(groupId, 0);
  if (messenger.IsSessionSavedInData(groupId) != 0) messenger.SetSessionSaved(groupId, 0);
}

}  // namespace

int32_t COrvaMessenger::GetGroupCount() {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr ? data->GetGroupCount() : 0;
}

IOrvaGroup* COrvaMessenger::GetGroupAt(int32_t index) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr ? data->GetGroupAt(index) : nullptr;
}

IOrvaGroup* COrvaMessenger::GetGroupByID(const Jvt::CStringW& groupId) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr ? data->GetGroupByID(groupId) : nullptr;
}

// A refused name returns before MakeGroupWithParam runs, so the three output arguments then keep
// whatever the caller had in them.
int32_t COrvaMessenger::MakeGroup(const std::vector<Jvt::CStringW>& memberJIDs, const Jvt::CStringW& name,
                                  Jvt::CStringW& outGroupId, Jvt::CStringW& outRequestId, int32_t& outFlag) {
  if (!CheckGroupName("MakeGroup", name)) return 0;
  GroupMakeParam_s param;
  param.memberJids = memberJIDs;
  param.name = name;
  return MakeGroupWithParam(param, outGroupId, outRequestId, outFlag);
}

int32_t COrvaMessenger::MakeGroupFromSession(const std::vector<Jvt::CStringW>& memberJIDs, const Jvt::CStringW& name,
                                             const Jvt::CStringW& oneToOneSessionId, Jvt::CStringW& outGroupId,
                                             Jvt::CStringW& outRequestId, int32_t& outFlag) {
  GroupMakeParam_s param;
  param.memberJids = memberJIDs;
  param.name = name;
  // The one-to-one session id travels as sessionText and reaches the manager as the p2pSessionId
  // of the group's specification.
  param.sessionText = oneToOneSessionId;
  return MakeGroupWithParam(param, outGroupId, outRequestId, outFlag);
}

// My own member record, as the group-chat manager puts me into a group or names me in a notice.
bool COrvaMessenger::GetMyselfMemberInfo(GroupMemberInfo_s& outMyself) {
  IOrvaBuddy* myself = GetMyself();
  if (myself == nullptr) return false;
  // The three texts only: the caller's role and flags stay.
  const GroupMemberInfo_s me = MemberOf(myself);
  outMyself.jid = me.jid;
  outMyself.name = me.name;
  outMyself.second = me.second;
  return true;
}

// The data object answers with a pointer, which is turned into a yes or no here. An empty name
// never counts as used.
bool COrvaMessenger::IsGroupNameUsed(const Jvt::CStringW& name) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return !name.IsEmpty() && data != nullptr && data->IsGroupNameUsed(name) != nullptr;
}

// Either returns an existing group with the same members or asks the manager to make a new one. A
// nonzero result with an empty outRequestId from the caller's side means an existing group was
// found: that path makes no request and does not touch outRequestId.
int32_t COrvaMessenger::MakeGroupWithParam(const GroupMakeParam_s& param, Jvt::CStringW& outGroupId,
                                           Jvt::CStringW& outRequestId, int32_t& outFlag) {
  outFlag = 0;
  IOrvaBuddy* myself = GetMyself();
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  auto* muc = member_as<CMUCMgr>(M::MUCMgr);
  if (myself == nullptr || data == nullptr || muc == nullptr) return 0;
  // Only a group chat that is not a channel may reuse an existing group: flags 0x10 lead to the
  // search, while 0x18, 0x8 and 0 go straight to making a new one.
  if ((param.flags & 0x10) != 0 && (param.flags & 0x8) == 0) {
    Jvt::CStringW existing;
    if (data->FindGroupWithMembers(param.memberJids, existing)) {
      outGroupId = existing;
      return existing.IsEmpty() ? 0 : 1;
    }
  }
  outGroupId.Empty();
  const Jvt::CStringW myJid = GetMyJid();
  std::vector<GroupMemberInfo_s> members;
  GroupMemberInfo_s me = MemberOf(myself);
  // Overwritten with the JID that the loop below compares against, so that both places mean the
  // same account. The user comes first in the list and is not added again when the caller's list
  // names them too.
  me.jid = myJid;
  members.push_back(me);
  for (const Jvt::CStringW& jid : param.memberJids) {
    // The comparison ignores case, so "Me@Host" is recognised as "me@host".
    if (jid.CompareNoCase(myJid) == 0) continue;
    // A JID that resolves to no buddy is left out without failing the whole request.
    if (IOrvaBuddy* buddy = CheckReceiver(jid)) members.push_back(MemberOf(buddy));
  }
  MakeGroupSpec_s spec;
  spec.name = param.name;
  spec.p2pSessionId = param.sessionText;
  // The flag word is the new group's option (0x10 a group chat, 0x8 a channel).
  spec.option = static_cast<uint32_t>(param.flags);
  // The request's id names the answer the manager reports later.
  outRequestId = Jvt::JvtGUID().GetStr();
  const bool e2e = GetProfileOption10000000() == 2;
  const int32_t result = muc->MakeGroupWith(spec, outRequestId, members, e2e, outFlag);
  // No answer will come for a refused request, so the caller must not be left holding an id to
  // wait for.
  if (result == 0) outRequestId.Empty();
  return result;
}

int32_t COrvaMessenger::ModifyGroupName(const Jvt::CStringW& groupId, const Jvt::CStringW& name) {
  if (!CheckGroupName("ModifyGroupName", name)) return 0;
  auto* muc = member_as<CMUCMgr>(M::MUCMgr);
  if (muc == nullptr) return 0;
  Jvt::CStringW requestId;
  // A nonzero result says that the manager took the request, not that the name has changed. The
  // request id stays here, so the caller cannot match a later answer to it.
  return muc->ModifyGroupName(groupId, name, requestId);
}

// The user leaves the group (QuitGroup); DestroyGroup is the method that ends it. Without a
// connection nothing is sent and 0 is returned.
int32_t COrvaMessenger::DeleteGroup(const Jvt::CStringW& groupId) {
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  auto* muc = member_as<CMUCMgr>(M::MUCMgr);
  if (wrapper == nullptr || wrapper->IsXmppConnected() == 0 || muc == nullptr) return 0;
  JVT_LOG(1) << "[COrvaMessenger::DeleteGroup] groupID:" << groupId;
  Jvt::CStringW requestId;
  const int32_t result = muc->QuitGroup(groupId, requestId);
  // Local traces go only after the manager has accepted the request; otherwise a group the user
  // still belongs to would vanish from the recent chats.
  if (result != 0) ForgetGroupSession(*this, groupId);
  return result;
}

int32_t COrvaMessenger::AddBuddiesToGroup(const Jvt::CStringW& groupId, const std::vector<Jvt::CStringW>& memberJIDs) {
  return AddBuddiesToGroupWithText(groupId, memberJIDs, Jvt::CStringW());
}

int32_t COrvaMessenger::AddBuddiesToGroupWithText(const Jvt::CStringW& groupId,
                                                  const std::vector<Jvt::CStringW>& memberJIDs,
                                                  const Jvt::CStringW& text) {
  auto* muc = member_as<CMUCMgr>(M::MUCMgr);
  if (muc == nullptr) return 0;
  // The manager's invitation carries no text of its own: the text stays with the caller.
  (void)text;
  Jvt::CStringW requestId;
  // JIDs that CheckReceiver cannot resolve are dropped from the request, so the result does not
  // tell whether everyone named was included.
  return muc->AddBuddyToGroup(ResolvedMembers(*this, memberJIDs), groupId, requestId);
}

int32_t COrvaMessenger::RemoveBuddyFromGroup(const Jvt::CStringW& groupId, const Jvt::CStringW& jid) {
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  if (jid.IsEmpty() || wrapper == nullptr || wrapper->IsXmppConnected() == 0) return 0;
  JVT_LOG(1) << "[COrvaMessenger::RemoveBuddyFromGroup] groupID:" << groupId << " buddyID:" << jid;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  auto* muc = member_as<CMUCMgr>(M::MUCMgr);
  // Looked up directly in the messenger data, not through CheckReceiver as when adding. An unknown
  // JID ends here with 0.
  IOrvaBuddy* buddy = data != nullptr ? data->GetBuddyByJID(jid, 0) : nullptr;
  if (buddy == nullptr || muc == nullptr) return 0;
  Jvt::CStringW requestId;
  return muc->RemoveBuddies({MemberOf(buddy)}, groupId, requestId);
}

int32_t COrvaMessenger::RemoveBuddiesFromGroup(const Jvt::CStringW& groupId, const std::vector<Jvt::CStringW>& jids) {
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  if (wrapper == nullptr || wrapper->IsXmppConnected() == 0 || jids.empty()) return 0;
  JVT_LOG(1) << "[COrvaMessenger::RemoveBuddiesFromGroup] groupID:" << groupId << " buddy count:"
             << static_cast<int32_t>(jids.size());
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  auto* muc = member_as<CMUCMgr>(M::MUCMgr);
  if (data == nullptr || muc == nullptr) return 0;
  std::vector<GroupMemberInfo_s> members;
  for (const Jvt::CStringW& jid : jids) {
    // Unknown JIDs are skipped and the others still go out in one request, whereas
    // RemoveBuddyFromGroup gives up on its single unknown JID.
    if (IOrvaBuddy* buddy = data->GetBuddyByJID(jid, 0)) members.push_back(MemberOf(buddy));
  }
  Jvt::CStringW requestId;
  return muc->RemoveBuddies(members, groupId, requestId);
}

// Clears more than DeleteGroup does: besides the recent chat and the saved session, the starred
// messages of the group are discarded and the user interface is told. All of this waits for a
// nonzero result, so a refused request changes nothing here.
int32_t COrvaMessenger::DestroyGroup(const Jvt::CStringW& groupId) {
  auto* muc = member_as<CMUCMgr>(M::MUCMgr);
  if (muc == nullptr) return 0;
  const int32_t result = muc->DestroyGroup(groupId);
  if (result == 0) return 0;
  ForgetGroupSession(*this, groupId);
  DiscardSessionStaredMessages(groupId);
  if (m_pUI != nullptr) m_pUI->UI_Slot054();
  return result;
}

int32_t COrvaMessenger::AssignGroupAdmins(const Jvt::CStringW& groupId, const std::vector<Jvt::CStringW>& jids) {
  auto* muc = member_as<CMUCMgr>(M::MUCMgr);
  if (muc == nullptr) return 0;
  Jvt::CStringW requestId;
  return muc->AssignGroupAdmin(groupId, ResolvedMembers(*this, jids), requestId, 0);
}

// Differs from AssignGroupAdmins only in the last argument to the manager, 1 in place of 0.
int32_t COrvaMessenger::AssignGroupAdminsV2(const Jvt::CStringW& groupId, const std::vector<Jvt::CStringW>& jids) {
  auto* muc = member_as<CMUCMgr>(M::MUCMgr);
  if (muc == nullptr) return 0;
  Jvt::CStringW requestId;
  return muc->AssignGroupAdmin(groupId, ResolvedMembers(*this, jids), requestId, 1);
}

// Brings the group to the given name, members and option by sending only the differences. Returns
// 1 when each request needed was accepted. On 0, outFlag tells more: 2 for no connection, 1 for
// nothing to change, and 0 when a request was refused or an object is missing; when the group is
// unknown, MakeGroup sets both result and flag.
int32_t COrvaMessenger::UpdateGroup(const Jvt::CStringW& groupId, const Jvt::CStringW& name,
                                    const std::vector<Jvt::CStringW>& memberJIDs, int32_t& outFlag, int64_t option) {
  outFlag = 0;
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  if (wrapper == nullptr || wrapper->IsXmppConnected() == 0) {
    outFlag = 2;
    return 0;
  }
  auto* group = dynamic_cast<COrvaGroup*>(GetGroupByID(groupId));
  // An unknown group id is not an error: a group is made from the same name and members. Its new
  // id and request id stay local, so the caller does not learn them from this call.
  if (group == nullptr) {
    Jvt::CStringW madeId;
    Jvt::CStringW requestId;
    return MakeGroup(memberJIDs, name, madeId, requestId, outFlag);
  }
  auto* muc = member_as<CMUCMgr>(M::MUCMgr);
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (muc == nullptr || data == nullptr) return 0;

  // Members of the group that the wanted list lacks. With members a, b, c and a wanted list of b,
  // c, d, this collects a, and the loop further down collects d.
  std::vector<GroupMemberInfo_s> removes;
  for (const Jvt::CStringW& member : group->GetMemberJIDs()) {
    bool kept = false;
    for (const Jvt::CStringW& jid : memberJIDs) kept = kept || jid == member;
    if (kept) continue;
    GroupMemberInfo_s record;
    if (IOrvaBuddy* buddy = data->GetBuddyByJID(member, 0)) {
      record = MemberOf(buddy);
    } else {
      // The JID alone is enough to remove somebody, so a member who is no longer a known buddy can
      // still be taken out. For additions it is different: an unresolved JID is skipped.
      record.jid = member;
    }
    removes.push_back(record);
  }
  std::vector<GroupMemberInfo_s> adds;
  for (const Jvt::CStringW& jid : memberJIDs) {
    if (group->IsMember(jid)) continue;
    if (IOrvaBuddy* buddy = CheckReceiver(jid)) adds.push_back(MemberOf(buddy));
  }

  // Two separate facts: whether any difference was found, and whether each request sent for one
  // was accepted. Together they tell "nothing to do" apart from "something failed".
  bool requested = false;
  bool allSent = true;
  Jvt::CStringW requestId;
  if (!removes.empty()) {
    requested = true;
    // The call stands to the left of &&, so it runs whatever allSent holds. With the order
    // reversed, one refused request would stop the later ones from being sent.
    allSent = muc->RemoveBuddies(removes, groupId, requestId) != 0 && allSent;
  }
  if (!adds.empty()) {
    requested = true;
    requestId.Empty();
    allSent = muc->AddBuddyToGroup(adds, groupId, requestId) != 0 && allSent;
  }
  // An empty name means that the present name stays; it is never sent as a new name.
  if (!name.IsEmpty() && name != group->GetGroupName()) {
    requested = true;
    allSent = muc->ModifyGroupName(groupId, name, requestId) != 0 && allSent;
  }
  if (option != kOptionUnchanged && static_cast<uint64_t>(option) != group->GetGroupOption()) {
    requested = true;
    // The manager takes the option as two halves, low first: 0x0000000100000010 is sent as 0x10
    // and 0x1. The conversion to unsigned comes before the shift so that no sign bits are drawn
    // into the upper half.
    const auto value = static_cast<uint64_t>(option);
    allSent = muc->ModifyGroupOption(groupId, static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32),
                                     requestId) != 0 &&
              allSent;
  }
  if (!requested) {
    outFlag = 1;
    return 0;
  }
  return allSent ? 1 : 0;
}

// For callers that have no use for the text ModifyGroupPropertyEx gives back.
int32_t COrvaMessenger::ModifyGroupProperty(const Jvt::CStringW& groupId, const GroupSummary_s& property) {
  Jvt::CStringW requestId;
  return ModifyGroupPropertyEx(groupId, property, requestId);
}

int32_t COrvaMessenger::ModifyGroupPropertyEx(const Jvt::CStringW& groupId, const GroupSummary_s& property,
                                              Jvt::CStringW& outText) {
  auto* muc = member_as<CMUCMgr>(M::MUCMgr);
  return muc != nullptr ? muc->ModifyGroupProperty(groupId, property, outText) : 0;
}

// Decides in this order: an unknown group is asked for, missing members are loaded from the
// database, then inconsistent admins or a due time force a sync. After that a group with members
// and a name is synced unless already marked, and one lacking either is synced in the forced way.
// A return of 0 can mean that no sync was needed as well as that none could be requested.
int32_t COrvaMessenger::RefreshGroupInfo(const Jvt::CStringW& groupId) {
  if (groupId.IsEmpty()) return 0;
  auto* muc = member_as<CMUCMgr>(M::MUCMgr);
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (muc == nullptr || data == nullptr) return 0;
  auto* group = dynamic_cast<COrvaGroup*>(data->GetGroupByID(groupId));
  if (group == nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::RefreshGroupInfo] group is not exist, groupID:" << groupId;
    return muc->DoSyncGroupInfo(groupId, 0);
  }
  // Must come before the admin check and the member count below, since both look at the members:
  // with an empty list even a valid admin would seem to be no member. The user interface is told
  // only if the load brought members.
  if (group->GetBuddyCount() == 0) {
    data->LoadGroupMembers(group);
    if (group->GetBuddyCount() != 0 && m_pUI != nullptr) m_pUI->NotifyGroupInfoSynced(groupId);
    JVT_LOG(1) << "[COrvaMessenger::RefreshGroupInfo] ReadGroupMemberFromDB, groupID:" << groupId
               << ", BuddyCount:" << group->GetBuddyCount() << ", GroupName:" << group->GetGroupName();
  }
  const int64_t now = Jvt::Time::Now().ToInternalValue();
  const bool inconsistent = IsGroupAdminDataInconsistent(groupId) != 0;
  // Asked even when the admins already decide: a group without a stored time gets one here.
  const bool forcedDue = data->CheckGroupTimeStamp(groupId, now);
  const int32_t count = group->GetBuddyCount();
  if (inconsistent || forcedDue) {
    JVT_LOG(1) << "[COrvaMessenger::RefreshGroupInfo] SuggestForceSyncGroupInfo, groupID:" << groupId
               << ", BuddyCount:" << count << ", GroupName:" << group->GetGroupName();
    const int32_t result = muc->DoSyncGroupInfo(groupId, 1);
    // The time is stored only for an accepted request; a refused one must not pass for a completed
    // sync and put off the next.
    if (result != 0) data->SetGroupTimeStamp(groupId, now);
    return result;
  }
  if (count != 0 && !group->GetGroupName().IsEmpty()) {
    // Synced since this login: the manager marks a group so once its members are in step.
    if (group->syncState == 3) return 0;
    JVT_LOG(1) << "[COrvaMessenger::RefreshGroupInfo] Sync AfterLogin, BuddyCount:" << count << ", groupID:" << groupId
               << ", GroupName:" << group->GetGroupName();
    return muc->DoSyncGroupInfo(groupId, 0);
  }
  JVT_LOG(1) << "[COrvaMessenger::RefreshGroupInfo] BuddyCount:" << count << ", groupID:" << groupId
             << ", GroupName:" << group->GetGroupName();
  // Members or name are still missing after the database load, so the request carries 1, as the
  // forced sync does, and syncState is not consulted. No time is stored on this path.
  return muc->DoSyncGroupInfo(groupId, 1);
}

// Returns 1 when the stored admins, owner and members contradict each other, which makes
// RefreshGroupInfo force a sync. An unknown group gives 0. The member list should be loaded first,
// because membership decides most of the cases.
int32_t COrvaMessenger::IsGroupAdminDataInconsistent(const Jvt::CStringW& groupId) {
  auto* group = GetGroupByID(groupId);
  if (group == nullptr) return 0;
  const std::set<Jvt::CStringW>& admins = group->GetAdmins();
  const int32_t count = group->GetBuddyCount();
  const Jvt::CStringW& owner = group->GetOwnerJID();
  // Without admins the owner has to stand in, so the data is consistent only if the owner is a
  // member.
  if (admins.empty()) {
    if (group->IsMember(owner)) return 0;
    JVT_LOG(1) << "[COrvaMessenger::RefreshGroupInfo]no group owner, groupID:" << groupId << ", BuddyCount:" << count
               << ", GroupName:" << group->GetGroupName();
    return 1;
  }
  if (admins.size() == 1) {
    const Jvt::CStringW& admin = *admins.begin();
    if (!group->IsMember(admin)) {
      JVT_LOG(1) << "[COrvaMessenger::RefreshGroupInfo]admin is no group member, groupID:" << groupId
                 << ", BuddyCount:" << count << ", GroupName:" << group->GetGroupName();
      return 1;
    }
    // A second person with the owner's role contradicts a single admin: with admin a and owner b,
    // both members, the result is 1. If b has left the group, if the owner is empty, or if a is
    // also the owner, the result is 0.
    if (!owner.IsEmpty() && owner != admin && group->IsMember(owner)) {
      JVT_LOG(1) << "[COrvaMessenger::RefreshGroupInfo]admin and owner, groupID:" << groupId
                 << ", BuddyCount:" << count << ", GroupName:" << group->GetGroupName();
      return 1;
    }
    return 0;
  }
  // Two or more admins are enough for a 1, whoever they are and whether or not they are members.
  JVT_LOG(1) << "[COrvaMessenger::RefreshGroupInfo]multiple admins, groupID:" << groupId << ", BuddyCount:" << count
             << ", GroupName:" << group->GetGroupName() << ", admins.size:" << static_cast<int32_t>(admins.size());
  return 1;
}

}  // namespace ns_orva_messager
