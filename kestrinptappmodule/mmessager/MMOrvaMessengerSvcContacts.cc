// Small operations over the messenger data: contact and buddy-group queries, the friend
// (subscription) requests and my account values, a robot message's body, the real session of a
// short id, the start of the member reads of all group chats and rooms, and the friend helpers
// the messenger core calls when contacts come and go.
#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMSearchData.h"
#include "kestrinptappmodule/mmessager/MMSubscribeRequest.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/syncgroupmember/SyncGroupMember.h"
#include "outside/jvt/messenger_db.h"

namespace ns_orva_messager {
namespace {
using M = MessengerMember;

// UpdateRobotMessageBody replaces the body of a message of this type alone and refuses other types
// with 0.
constexpr int32_t kRobotMessageType = 14;  // MessageType_CommonAppTemplate
constexpr int32_t kCustomBuddyGroupType = 0;
// Despite its name this value goes into a contact's subscriptionType; AddFriendBuddy sets the kind
// field to 0.
constexpr int32_t kFriendContactKind = 9;

}  // namespace

// Walks the buddy groups and stops at the first one of type 0 that holds the JID. Membership in a
// group of another type does not count, so a contact listed only there gives 0, as do an empty JID
// and missing data.
int32_t COrvaMessenger::IsInCustomBuddyGroup(const Jvt::CStringW& jid) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr || jid.IsEmpty()) return 0;
  for (CMessengerBuddyGroup* group : data->GetBuddyGroups()) {
    if (group != nullptr && group->GetType() == kCustomBuddyGroupType && group->ContainsBuddy(jid)) return 1;
  }
  return 0;
}

// Answers from the membership of one group, the auto-accept group of the data. No such group means
// nobody is accepted automatically; that case is logged apart from a JID that is simply not in it.
int32_t COrvaMessenger::IsAutoAcceptBuddy(const Jvt::CStringW& jid) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr || jid.IsEmpty()) return 0;
  CMessengerBuddyGroup* group = data->GetAutoAcceptBuddyGroup(0);
  if (group == nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::IsAutoAcceptBuddy] Return false as no auto-accept buddy group";
    return 0;
  }
  if (!group->ContainsBuddy(jid)) return 0;
  JVT_LOG(1) << "[COrvaMessenger::IsAutoAcceptBuddy] Return true for buddy:" << jid;
  return 1;
}

// Looks the JID up among the stored contacts first and then in the buddy search data, so that a
// robot known only from a search is recognised too. A JID found in neither place is not a robot.
int32_t COrvaMessenger::IsRobotBuddy(const Jvt::CStringW& jid) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr || jid.IsEmpty()) return 0;
  IOrvaBuddy* buddy = data->GetBuddyByJID(jid, 0);
  if (buddy == nullptr) {
    COrvaMessengerSearchData* search = GetBuddySearchData();
    if (search != nullptr) buddy = search->FindBuddyByJID(jid);
  }
  // Account type 2 is a robot; else the robots buddy group's mark.
  return buddy != nullptr ? buddy->IsRobotListed() : 0;
}

// Counts the requests whose flag is still 0 and that are in one of two situations: kind 0 with
// status 0, or kind 1 or 2 with status 1. For example, kind 2 with status 1 counts, kind 0 with
// status 1 does not, and a flag of 1 excludes a request whatever its kind.
int32_t COrvaMessenger::GetNewSubscribeRequestCount() {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return 0;
  int32_t count = 0;
  for (const COrvaSubsrcibeRequest* r : data->GetSubscribeRequests()) {
    if (r == nullptr || r->flag != 0) continue;
    if ((r->kind == 0 && r->status == 0) || ((r->kind == 1 || r->kind == 2) && r->status == 1)) ++count;
  }
  return count;
}

// Looks at requests of kind 0 only and ignores the flag, so its number for status 0 can be larger
// than what GetNewSubscribeRequestCount finds for the same requests.
int32_t COrvaMessenger::GetSubscribeRequestCountByStatus(int32_t status) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return 0;
  int32_t count = 0;
  for (const COrvaSubsrcibeRequest* r : data->GetSubscribeRequests()) {
    if (r != nullptr && r->kind == 0 && r->status == status) ++count;
  }
  return count;
}

int32_t COrvaMessenger::GetSubscribeRequestCount() {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr ? data->GetSubscribeRequestCount() : 0;
}

// The index is a position in the data's present list, not a request id, so it can mean another
// request once the list changes. Out of range gives null, and the list entry itself may be null
// too: the counting loops above check for that.
IOrvaSubscribeRequest* COrvaMessenger::GetSubscribeRequestAt(int32_t index) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr || index < 0 || index >= data->GetSubscribeRequestCount()) return nullptr;
  return data->GetSubscribeRequests()[static_cast<size_t>(index)];
}

// Takes the request's id, not its position as GetSubscribeRequestAt does. The result is 1 only
// when the data reports that it removed a request.
int32_t COrvaMessenger::DeleteSubscribeRequest(int32_t requestId) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  // -1 is the id of a request never stored: nothing to delete.
  if (data == nullptr || requestId == -1) return 0;
  return data->RemoveSubscribeRequest(requestId) ? 1 : 0;
}

int32_t COrvaMessenger::MarkAllSubscribeRequestsRead() {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr ? data->VisitSubscribeRequests() : 0;
}

// Reads the front entry of the list and compares no times, so the answer is the earliest only as
// far as the list is kept in that order. When there is no front request it returns 0 and leaves
// outTime as the caller had it.
int64_t COrvaMessenger::GetFirstSubscribeRequestTime(int64_t& outTime) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr || data->GetSubscribeRequests().empty() || data->GetSubscribeRequests().front() == nullptr) {
    return 0;
  }
  outTime = data->GetSubscribeRequests().front()->requestTime;
  return outTime;
}

int32_t COrvaMessenger::GetMyAccountValue() {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr ? data->GetStartupNumber() : 0;
}

// An unchanged value returns 1 without a write. The number is the same one SetNewRequestFlag
// stores, so a write through either method replaces what the other wrote.
int32_t COrvaMessenger::SetMyAccountValue(int32_t value) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return 0;
  if (data->GetStartupNumber() == value) return 1;
  return data->SetStartupNumber(value);
}

// The friend-request flag word is the one number the data keeps for my JID (the start-up
// number): a new word is stored and written under my JID; the same word writes nothing.
int32_t COrvaMessenger::SetNewRequestFlag(int32_t word) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  // Missing data and an unchanged word share the result 1 here, while SetMyAccountValue answers 0
  // when there is no data.
  if (data == nullptr || data->GetStartupNumber() == word) return 1;
  return data->SetStartupNumber(word);
}

// Without data the result is 0 and neither output is touched, so the caller should read them only
// after a 1.
int32_t COrvaMessenger::GetMyAccountValuePair(int32_t& outFirst, int32_t& outSecond) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr && data->GetCachedValuePair(outFirst, outSecond) ? 1 : 0;
}

// The second value is handed on by reference, so the caller's variable can come back changed.
int32_t COrvaMessenger::SetMyAccountValuePair(int32_t first, int32_t& inOutSecond) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr && data->SetCachedValuePair(first, inOutSecond) ? 1 : 0;
}

int32_t COrvaMessenger::UpdateRobotMessageBody(const Jvt::CStringW& sessionId, const Jvt::CStringW& messageId,
                                               const Jvt::CStringW& newBody) {
  // The body is conversation content: the line carries its length.
  JVT_LOG(1) << "[COrvaMessenger::UpdateRobotMessageBody] sessionID:" << sessionId << ", msgID:" << messageId
             << ", newBody:" << newBody.GetLength();
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  IOrvaMessage* message = data != nullptr ? data->FindSessionMessage(sessionId, messageId) : nullptr;
  if (message == nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::UpdateRobotMessageBody] msgID not found, sessionID:" << sessionId;
    return 0;
  }
  if (message->GetMessageType() != kRobotMessageType) {
    JVT_LOG(1) << "[COrvaMessenger::UpdateRobotMessageBody] MessageType is not MessageType_CommonAppTemplate, MessageType:"
               << message->GetMessageType();
    return 0;
  }
  // The body is set through the concrete message class, so a message that only implements the
  // interface is refused before anything changes.
  auto* own = dynamic_cast<COrvaMessage*>(message);
  if (own == nullptr) {
    JVT_LOG(1) << "[COrvaMessenger::UpdateRobotMessageBody] dynamic failed, sessionID:" << sessionId;
    return 0;
  }
  own->SetBody(newBody);
  // The new body is already in the message when the update runs, and a failing update does not put
  // the old one back. The data pointer needs no second check, because a message was found only if
  // there was data.
  return data->UpdateMessage(own, 0);
}

int32_t COrvaMessenger::HasSubscribeRequestFrom(const Jvt::CStringW& jid) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr && data->GetSubscribeRequestCountOfJID(jid) > 0 ? 1 : 0;
}

bool COrvaMessenger::FindRealSessionID(const Jvt::CStringW& key, Jvt::CStringW& outSessionId) {
  JVT_LOG(1) << "COrvaMessenger::FindRealSessionID, unreadmsg, ";
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  if (data == nullptr || wrapper == nullptr || key.IsEmpty()) return false;
  const Jvt::CStringW domain = wrapper->GetXmppDomain();
  // A group's session first: its id carries the conference host.
  for (const Jvt::CStringW& candidate : {key + L"@" + L"conference." + domain, key + L"@" + domain}) {
    if (data->FindChatSessionByID(candidate) != nullptr) {
      outSessionId = candidate;
      return true;
    }
  }
  return false;
}

namespace {
// Starts the member read of every group of one class (group chats or rooms) that the
// synchronizer wants read, logging each under the caller's names.
void AsyncReadAllMembersOf(COrvaMessengerData* data, SyncGroupMemberImpl* synchronizer, bool groupChats,
                           const char* line, const char* nameLabel) {
  if (synchronizer == nullptr || data == nullptr) return;
  // The count is asked for again on each pass, so the index stays within the list even if its
  // length changes during the loop.
  for (int32_t i = 0; i < data->GetGroupCount(); ++i) {
    auto* group = dynamic_cast<COrvaGroup*>(data->GetGroupAt(i));
    if (group == nullptr || group->IsGroupChat() != groupChats) continue;
    // The synchronizer decides group by group; a 0 means no read is started for this group and the
    // loop goes on with the next.
    if (synchronizer->NeedAsynReadGroupMember(group->GetGroupID()) == 0) continue;
    JVT_LOG(1) << line << group->GetGroupID() << nameLabel << group->GetGroupName()
               << ", version:" << group->GetVersion() << ", option:" << group->GetGroupOption();
    synchronizer->AsynQueryAllGroupMembers(group->GetGroupID());
  }
}
}  // namespace

// Shares its loop with AsyncReadAllRoomMembers; the flag true selects group chats, and false there
// selects the groups that are not group chats.
void COrvaMessenger::AsyncReadAllMUCMembers(SyncGroupMemberImpl* synchronizer) {
  AsyncReadAllMembersOf(member_as<COrvaMessengerData>(M::MessengerData), synchronizer, true,
                        "[COrvaMessenger::AsyncReadAllMUCMembers] async read muc:", ", muc name:");
}

void COrvaMessenger::AsyncReadAllRoomMembers(SyncGroupMemberImpl* synchronizer) {
  AsyncReadAllMembersOf(member_as<COrvaMessengerData>(M::MessengerData), synchronizer, false,
                        "[COrvaMessenger::AsyncReadAllRoomMembers] async read room:", ", room name:");
}

void COrvaMessenger::FillBuddyNamesFromDisplayName(const Jvt::CStringW& displayName, IOrvaBuddy* buddy) {
  auto* own = dynamic_cast<COrvaBuddy*>(buddy);
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (own == nullptr || data == nullptr || displayName.IsEmpty()) return;
  // One known name, first or last, is enough to leave the contact alone: the display name only
  // fills a contact that has neither.
  if (!own->GetFirstName().IsEmpty() || !own->GetLastName().IsEmpty()) return;
  // The fields the update compares, as the buddy has them, so only the names change.
  BuddyInfo_s info;
  info.jid = own->GetJid();
  info.phoneNumber = own->GetPhoneNumber();
  info.pictureUrl = own->GetPictureUrl();
  info.subscriptionType = own->GetSubscription();
  info.kind = own->GetKind();
  info.email = own->GetEmail();
  info.vcardText2 = own->GetVCardField8();
  info.savedText = own->GetSavedText();
  info.extensionJson = own->GetExtensionJson();
  // The split is at the first blank only: "Red Green Blue" gives the first name "Red" and the last
  // name "Green Blue", while "Red" alone becomes the first name with an empty last name.
  const int blank = displayName.Find(L' ');
  if (blank < 0) {
    info.firstName = displayName;
    info.lastName.Empty();
  } else {
    info.firstName = displayName.Left(blank);
    info.lastName = displayName.Mid(blank + 1);
  }
  data->AddOrUpdateBuddy(info, 0, 0, 0);
  // The user interface is told after the update, so that it finds the new names when it reads the
  // contact again.
  if (m_pUI != nullptr) m_pUI->UI_Slot006(info.jid);
}

void COrvaMessenger::AddFriendBuddy(const Jvt::CStringW& jid, const Jvt::CStringW& name, const Jvt::CStringW& extra) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr || jid.IsEmpty()) return;
  BuddyInfo_s info;
  info.jid = jid;
  info.firstName = name;
  info.email = extra;
  info.subscriptionType = kFriendContactKind;
  info.kind = 0;
  // A contact the data did not take must not enter the friends group, so this ends before the
  // group and the user interface hear of it.
  if (data->AddOrUpdateBuddy(info, 0, 0, 0) == nullptr) return;
  data->AddBuddyToFriendBuddyGroupInMemCache(jid);
  CMessengerBuddyGroup* friends = data->GetFriendsBuddyGroup();
  // The notice needs the group's id, so it is sent only when the friends group exists; the contact
  // itself has been added by then in either case.
  if (friends != nullptr && m_pUI != nullptr) m_pUI->NotifyBuddyAddedToBuddyGroup(jid, 0, friends->GetId());
}

// Acts only on a known contact that is in the friends group at present, so a repeated call sends
// no second notice. What it asks for is removal from that group, not deletion of the contact.
void COrvaMessenger::RemoveFriendBuddy(const Jvt::CStringW& jid) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr || jid.IsEmpty()) return;
  CMessengerBuddyGroup* friends = data->GetFriendsBuddyGroup();
  if (data->GetBuddyByJID(jid, 0) == nullptr || friends == nullptr || !friends->ContainsBuddy(jid)) return;
  data->RemoveBuddyFromFriendsGroup(jid, 0);
  if (m_pUI != nullptr) m_pUI->UI_Slot024(jid, 0);
}

}  // namespace ns_orva_messager
