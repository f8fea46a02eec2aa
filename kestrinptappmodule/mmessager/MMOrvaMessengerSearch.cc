// The user interface's face of the buddy groups and the local searches: nearly every slot here
// hands its arguments to the IM data and returns its answer; the messenger adds the two
// application flags of the buddy searches, the merge of the chat search and, for the contact
// search data, the avatar questions of its results.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMLocalBuddySearch.h"
#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "outside/jvt/jvt_string.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;

// What slot 214 answers when my own chat stays out of the chat search.
constexpr int32_t kLeaveMyChatOut = 2;

}  // namespace

// The search record of the buddy searches. Flag B (cloud telephony) wins over flag A (SIP
// calls): with B set, A is never handed on; without the application both are off.
LocalBuddySearchRequest_s COrvaMessenger::MakeBuddySearchRecord(const Jvt::CStringW& keyText,
                                                                const Jvt::CStringW& groupId,
                                                                int32_t maximumCount) {
  LocalBuddySearchRequest_s record;
  record.keyword = keyText;
  record.scope = groupId;
  // A zero or negative count becomes 0. The test must come before the cast, because -1 cast
  // straight to uint32_t would turn into 4294967295; a count of 50 stays 50.
  record.maxResults = maximumCount > 0 ? static_cast<uint32_t>(maximumCount) : 0;
  // Flag B is worked out first because the next line reads it: with B at 1 the SIP question is not
  // even asked. With both features on the record carries 0 and 1, with SIP calls alone 1 and 0.
  const int32_t flagB = m_pUtil != nullptr && m_pUtil->IsCloudPbxEnabled() != 0 ? 1 : 0;
  const int32_t flagA = flagB == 0 && m_pUtil != nullptr && m_pUtil->IsSipCallEnabled() != 0 ? 1 : 0;
  record.matchOption1 = flagA;
  record.matchOption2 = flagB;
  return record;
}

// The answer 1 means only that the search was handed to the IM data, not that a member matched. A
// caller that needs to know about matches has to look at outJidSet.
int32_t COrvaMessenger::SearchBuddiesInBuddyGroups(const Jvt::CStringW& text, std::set<Jvt::CStringW>& outJidSet,
                                                   const Jvt::CStringW& groupFilter) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return 0;
  data->SearchBuddyGroupMembers(text, outJidSet, groupFilter);
  return 1;
}

// Fills the set with buddy pointers, where LocalStrictSearchBuddies fills one with JIDs. Both
// build their record the same way, so a change to the flags or the limit in MakeBuddySearchRecord
// reaches both, and SearchGroupChatsByMember as well.
int32_t COrvaMessenger::LocalStrictSearchBuddyObjects(const Jvt::CStringW& keyText, std::set<IOrvaBuddy*>& outBuddySet,
                                                      const Jvt::CStringW& groupId, int32_t maximumCount) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return 0;
  return data->LocalStrictSearchBuddyObjects(MakeBuddySearchRecord(keyText, groupId, maximumCount), outBuddySet) ? 1
                                                                                                                 : 0;
}

int32_t COrvaMessenger::LocalStrictSearchBuddies(const Jvt::CStringW& keyText, std::set<Jvt::CStringW>& outJidSet,
                                                 const Jvt::CStringW& groupId, int32_t maximumCount) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return 0;
  return data->LocalStrictSearchBuddies(MakeBuddySearchRecord(keyText, groupId, maximumCount), outJidSet) ? 1 : 0;
}

int32_t COrvaMessenger::GetCompanyBuddies(std::set<Jvt::CStringW>& outJidSet) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  // The && binds tighter than the ?:, so missing IM data gives 0 and GetCompanyBuddies is not
  // called on a null pointer.
  return data != nullptr && data->GetCompanyBuddies(outJidSet) ? 1 : 0;
}

int32_t COrvaMessenger::GetOnlineBuddies(std::vector<Jvt::CStringW>& outJidList) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr && data->GetOnlineBuddies(outJidList) ? 1 : 0;
}

void COrvaMessenger::SortBuddyGroup(const Jvt::CStringW& groupKey) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return;
  // The IM data requires this output argument; its value is dropped here, so the caller does not
  // learn whether the order changed.
  int32_t changed = 0;
  data->SortBuddyGroupsAndBuddies(groupKey, changed);
}

void COrvaMessenger::SortAllBuddyGroups() {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return;
  int32_t changed = 0;
  data->SortAllBuddyGroups(changed);
}

// Without IM data the count is 0, so a loop from 0 up to the count never reaches GetBuddyGroupAt,
// which would answer nullptr.
int32_t COrvaMessenger::GetBuddyGroupCount() {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr ? data->GetBuddyGroupCount() : 0;
}

// The index goes on unchecked, so a caller must be ready for whatever the IM data answers outside
// the range, and for nullptr when there is no IM data.
IOrvaBuddyGroup* COrvaMessenger::GetBuddyGroupAt(int32_t index) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr ? data->GetBuddyGroupAt(index) : nullptr;
}

// Looks up by the group's local ID string, while FindBuddyGroupByID looks up by its group ID. The
// two texts go to different searches and must not be swapped.
IOrvaBuddyGroup* COrvaMessenger::GetBuddyGroupByKey(const Jvt::CStringW& keyAsText) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr ? data->GetBuddyGroupByLocalIDString(keyAsText) : nullptr;
}

IOrvaBuddyGroup* COrvaMessenger::FindBuddyGroupByID(const Jvt::CStringW& idText) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr ? data->FindBuddyGroupByGroupID(idText) : nullptr;
}

IOrvaBuddyGroup* COrvaMessenger::GetAddressBookBuddyGroup() {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr ? data->GetAddressBookBuddyGroup(1) : nullptr;
}

IOrvaBuddyGroup* COrvaMessenger::GetFriendsBuddyGroup() {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr ? data->GetFriendsBuddyGroup() : nullptr;
}

IOrvaBuddyGroup* COrvaMessenger::GetFavoritesBuddyGroup() {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr ? data->GetFavoritesBuddyGroup(0) : nullptr;
}

IOrvaBuddyGroup* COrvaMessenger::GetBuddyGroupByType(int32_t type) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr ? data->GetBuddyGroupByType(type, Jvt::CStringW()) : nullptr;
}

int32_t COrvaMessenger::GetRobotBuddyGroups(std::vector<IOrvaBuddyGroup*>& outGroupList) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return 0;
  // A vector of CMessengerBuddyGroup pointers cannot be passed as a vector of IOrvaBuddyGroup
  // pointers, even though each pointer converts. The groups are therefore collected here and
  // converted one by one by the insert below.
  std::vector<CMessengerBuddyGroup*> groups;
  const bool found = data->GetRobotBuddyGroups(groups);
  // Appends, so entries the caller already had stay in front. This happens whatever found says.
  outGroupList.insert(outGroupList.end(), groups.begin(), groups.end());
  return found ? 1 : 0;
}

int32_t COrvaMessenger::GetBuddyGroupsOfBuddy(const Jvt::CStringW& jid, std::vector<IOrvaBuddyGroup*>& outGroupList) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return 0;
  // The same detour through the concrete type as in GetRobotBuddyGroups, with the result appended
  // to the caller's list.
  std::vector<CMessengerBuddyGroup*> groups;
  const bool found = data->GetBuddyGroupsOfBuddy(jid, groups);
  outGroupList.insert(outGroupList.end(), groups.begin(), groups.end());
  return found ? 1 : 0;
}

int32_t COrvaMessenger::IsAnyBuddyGroupLarge() {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr && data->IsAnyBuddyGroupLarge() ? 1 : 0;
}

int32_t COrvaMessenger::GetRoomSystemBuddies(std::vector<IOrvaBuddy*>& outBuddyList) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return 0;
  std::vector<IOrvaBuddy*> buddies;
  data->GetRoomSystemBuddies(buddies);
  outBuddyList.insert(outBuddyList.end(), buddies.begin(), buddies.end());
  // Answers 1 even when no buddy was added; 0 means only that there is no IM data.
  return 1;
}

int32_t COrvaMessenger::SearchGroupChats(const Jvt::CStringW& text, std::vector<Jvt::CStringW>& outIdList) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr && data->SearchSessionsByKeyword(text, outIdList) ? 1 : 0;
}

int32_t COrvaMessenger::SearchGroupChatsByMember(const Jvt::CStringW& text,
                                                 std::vector<std::pair<Jvt::CStringW, Jvt::CStringW>>& outPairs) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return 0;
  // An empty scope and a count of 0 go into the record, so this search sets neither a group nor a
  // limit of its own, but the two application flags still apply.
  return data->SearchGroupMembers(MakeBuddySearchRecord(text, Jvt::CStringW(), 0), outPairs) ? 1 : 0;
}

// Group chats found by a member and chats found by their names, each once, in text order.
int32_t COrvaMessenger::SearchChats(const Jvt::CStringW& text, std::vector<Jvt::CStringW>& outIdList,
                                    const Jvt::CStringW& nameText) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return 0;
  // The set does both the merging and the ordering. If the member search gives g2 twice and g1,
  // and the name search g2 and g3, the caller receives g1, g2, g3.
  std::set<Jvt::CStringW> found;
  std::vector<std::pair<Jvt::CStringW, Jvt::CStringW>> byMember;
  // The result is kept instead of returned at once, so the name search below runs even when the
  // member search finds nothing.
  const int32_t memberResult = SearchGroupChatsByMember(text, byMember);
  // One group can come back once for each matching member; only its ID is kept and the JID is
  // dropped.
  for (const auto& [groupId, jid] : byMember) found.insert(groupId);
  std::vector<Jvt::CStringW> byName;
  const int32_t includeMyChat = GetSignInOption0080() != kLeaveMyChatOut ? 1 : 0;
  // The name text goes first and the member text second. Both are strings, so the compiler would
  // not notice a swap.
  const bool nameResult = data->SearchGroupSessions(nameText, text, byName, includeMyChat);
  found.insert(byName.begin(), byName.end());
  // Each chat is unique within this search only: an ID already in outIdList before the call can
  // appear a second time.
  outIdList.insert(outIdList.end(), found.begin(), found.end());
  // Reads as (memberResult != 0 || nameResult) ? 1 : 0, so one successful search is enough.
  return memberResult != 0 || nameResult ? 1 : 0;
}

// ---- IMessengerSearchUtil ----

bool COrvaMessenger::NeedDownloadSearchAvatar(const Jvt::CStringW& jid, const Jvt::CStringW& pictureUrl) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  IOrvaBuddy* buddy = data != nullptr ? data->GetBuddyByJID(jid, 1) : nullptr;
  // A JID without a buddy, or missing IM data, has no stored avatar to compare with, so the
  // download is asked for.
  if (buddy == nullptr) return true;
  // Find returns a position or -1, so this accepts a stored URL that merely contains the given
  // one, for instance with more text behind it.
  const bool sameUrl = buddy->GetPictureUrl().Find(pictureUrl.GetString()) >= 0;
  // The download is skipped only when the URL matches and a local path is recorded. A matching URL
  // with an empty path still gives true. The path is only tested for being empty; the disk is not
  // looked at.
  return !(sameUrl && !buddy->GetLocalAvatarPath().IsEmpty());
}

int32_t COrvaMessenger::DownloadSearchAvatar(const Jvt::CStringW& pictureUrl, const Jvt::CStringW& jid,
                                             Jvt::CStringW& outRequestId) {
  if (m_pUtil == nullptr) return 0;
  // The target path is derived from the JID alone, so the picture's URL has no say in where it is
  // written. The request ID comes back through the pointer; without m_pUtil the early return
  // leaves outRequestId as it was.
  return m_pUtil->MM_DownloadAvatar(pictureUrl, GetAvatarFilePath(jid), 0, &outRequestId);
}

int32_t COrvaMessenger::GetBuddyGroupMode() {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr ? data->GetBuddyGroupMode() : 0;
}

}  // namespace ns_orva_messager
