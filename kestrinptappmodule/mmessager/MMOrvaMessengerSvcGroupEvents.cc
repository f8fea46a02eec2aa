// What the group-chat manager reports to the messenger beyond group creation and invitations:
// a group whose details arrived lets the messages and mentions held back for it through; a
// member whose account is gone is treated as a deactivated account; a failed group message and
// the results and events of group changes go on to the user interface as they came. Also the
// public-room search over the XMPP client and its pages of found rooms.
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMSearchData.h"
#include "kestrinptappmodule/mmessager/MMXmppGroupEvents.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"

namespace ns_orva_messager {
namespace {
using M = MessengerMember;
// The account status of a deactivated account.
constexpr int32_t kAccountRemoved = 2;
}  // namespace

// Either way a group's details arrived (its members synchronised, or its room-list entry):
// what waited for the group goes on.
void COrvaMessenger::OnGroupMembersReady(const Jvt::CStringW& groupJid) {
  PendingGroupMessage_GroupInfoReady(groupJid);
  PendingAtEvent_GroupInfoReady(groupJid);
}

void COrvaMessenger::OnGroupListItemReady(const Jvt::CStringW& groupJid) { COrvaMessenger::OnGroupMembersReady(groupJid); }

void COrvaMessenger::NotifyQuitGroupResult(int32_t code, const Jvt::CStringW& myJid, const Jvt::CStringW& groupId,
                                           const Jvt::Time& time) {
  if (m_pUI != nullptr) m_pUI->NotifyQuitGroupResult(code, myJid, groupId, time);
}

void COrvaMessenger::MUCSink_Slot05() {
  if (m_pUI != nullptr) m_pUI->NotifyGroupEvent05();
}

void COrvaMessenger::MUCSink_Slot06() {
  if (m_pUI != nullptr) m_pUI->NotifyGroupEvent06();
}

void COrvaMessenger::NotifyGroupPropertyChanged(int32_t code, const GroupEditInfo_s& info) {
  if (m_pUI != nullptr) m_pUI->NotifyGroupPropertyChanged(code, info);
}

void COrvaMessenger::NotifyRemoveResult(const GroupActionInfo_s& info) {
  if (m_pUI != nullptr) m_pUI->NotifyRemoveResult(info);
}

void COrvaMessenger::OnGroupDestroyedByOwner(const Jvt::CStringW& groupId, const Jvt::CStringW& name,
                                             const Jvt::Time& time) {
  if (m_pUI != nullptr) m_pUI->NotifyGroupDestroyedByOwner(groupId, name, time);
}

void COrvaMessenger::NotifyDestroyGroupResult(int32_t code, const Jvt::CStringW& myJid, const Jvt::CStringW& groupId,
                                              const Jvt::CStringW& name, const Jvt::Time& time) {
  if (m_pUI != nullptr) m_pUI->NotifyDestroyGroupResult(code, myJid, groupId, name, time);
}

void COrvaMessenger::NotifyAdminsAssigned(const GroupActionInfo_s& info) {
  if (m_pUI != nullptr) m_pUI->NotifyAdminsAssigned(info);
}

void COrvaMessenger::OnGroupChatHistorySent(const Jvt::CStringW& groupId) {
  if (m_pUI != nullptr) m_pUI->NotifyGroupChatHistorySent(groupId);
}

void COrvaMessenger::OnGroupListChanged() {
  if (m_pUI != nullptr) m_pUI->NotifyGroupListChanged();
}

// The group is not named: the account is gone for every conversation.
void COrvaMessenger::OnGroupMemberAccountRemoved(const Jvt::CStringW& groupId, const Jvt::CStringW& jid) {
  (void)groupId;
  NotifyBuddyAccountStatus(jid, kAccountRemoved);
}

// The manager has marked the message failed already; the user interface hears it as it hears a
// failed upload, through the same notice.
void COrvaMessenger::OnGroupMessageFailed(const Jvt::CStringW& groupId, const Jvt::CStringW& messageId,
                                          int32_t error) {
  static_cast<IMMAutoRequestSink*>(this)->NotifyAutoRequestUI69(groupId, messageId, error);
}

bool COrvaMessenger::QueryPublicRooms(int32_t pageSize, const Jvt::CStringW& key, const Jvt::CStringW& continuation,
                                      Jvt::CStringW& outRequestId) {
  if (!IsConnectionGood()) return false;
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  tqn_xmpp::ITQNXmppClient* client = wrapper != nullptr ? wrapper->GetXmppClient() : nullptr;
  if (client == nullptr) return false;
  Jvt::CStringW requestId;
  if (client->SearchPublicRooms(key, pageSize, continuation, &requestId) != 0) return false;
  outRequestId = requestId;
  return true;
}

void COrvaMessenger::HandlePublicRoomList(const Jvt::CStringW& requestId, int32_t result,
                                          const std::vector<tqn_xmpp::XmppGroupInfo>& rooms,
                                          const Jvt::CStringW& token) {
  auto* search = member_as<COrvaPublicRoomSearchData>(M::PublicRoomSearchData);
  if (search == nullptr) return;
  std::vector<GroupInfo> found;
  found.reserve(rooms.size());
  for (const tqn_xmpp::XmppGroupInfo& room : rooms) found.push_back(XmppGroupEventRecords::GroupInfoOf(room));
  search->OnGetPublicRoomList(requestId, result, found, Jvt::WideToUTF8(token.view()));
}

}  // namespace ns_orva_messager
