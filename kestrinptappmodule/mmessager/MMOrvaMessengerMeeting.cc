// The messenger's side of the application object around meetings and contacts: an instant
// meeting started from a chat (the application runs the meeting), the address book's phone
// numbers matched against the service's users, and the answer of a web contact search.
#include <cstdint>
#include <vector>

#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMGroupInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMSearchData.h"
#include "kestrinptappmodule/xmpp/AvatarCacheIndex.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/messenger_db.h"

namespace ns_orva_messager {

namespace {
using M = MessengerMember;
}  // namespace

int32_t COrvaMessenger::StartMeeting(const Jvt::CStringW& groupId, const Jvt::CStringW& buddyId, int64_t meetingNumber,
                                     int32_t confType) {
  JVT_LOG(1) << "[COrvaMessenger::StartMeeting] groupID:" << groupId << ", buddyID:" << buddyId
             << ", meetingnNum:" << meetingNumber << ", confType:" << confType;
  if (m_pUtil == nullptr) return 1;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (!groupId.IsEmpty()) {
    IOrvaGroup* group = data != nullptr ? data->GetGroupByID(groupId) : nullptr;
    if (group == nullptr) return 1;
    const int32_t result = m_pUtil->MM_StartOrvaMeeting(1, groupId, group->GetGroupName(), Jvt::CStringW(),
                                                        Jvt::CStringW(), meetingNumber, confType);
    if (result == 0) LastMeetingSessionId = groupId;
    return result;
  }
  if (buddyId.IsEmpty()) return 6;
  IOrvaBuddy* buddy = data != nullptr ? data->GetBuddyByJID(buddyId, 1) : nullptr;
  if (buddy == nullptr) return 1;
  const Jvt::CStringW userText = buddy->GetPhoneNumber();
  Jvt::CStringW domain;
  GetXmppBoundText(domain);
  if (!userText.IsEmpty() && userText + L"@" + domain == buddy->GetJid()) {
    // A buddy of my own domain known by its user text: the meeting reaches it by that text.
    return m_pUtil->MM_StartOrvaMeeting(0, buddyId, buddy->GetDisplayName(), buddy->GetLocalAvatarPath(), userText,
                                        meetingNumber, confType);
  }
  const int32_t result = m_pUtil->MM_StartOrvaMeeting(0, buddyId, buddy->GetDisplayName(), buddy->GetLocalAvatarPath(),
                                                      Jvt::CStringW(), meetingNumber, confType);
  if (result == 0) LastMeetingSessionId = buddyId;
  return result;
}

int32_t COrvaMessenger::ReservedOperation182(int32_t value1, int32_t value2, int32_t value3, int32_t value4) {
  (void)value1, (void)value2, (void)value3, (void)value4;
  return 10;
}

void COrvaMessenger::WSResponseMatchPhoneNumbers(const std::vector<BuddyInfo_s>& matched) {
  JVT_LOG(1) << "[COrvaMessenger::WSResponseMatchPhoneNumbers] Count:" << static_cast<int32_t>(matched.size());
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (matched.empty() || data == nullptr) return;
  // Every buddy row of the answer goes in one transaction, committed when the block ends.
  Jvt::COrvaCurrMessengerDBTransactionBlock transaction;
  const int64_t now = static_cast<int64_t>(Jvt::Time::Now().ToTimeT());
  AvatarCacheIndex* avatarIndex = GetAvatarCacheIndex();
  CMessengerBuddyGroup* addressBook = data->GetAddressBookBuddyGroup(1);
  for (const BuddyInfo_s& match : matched) {
    if (match.jid.IsEmpty()) continue;
    BuddyInfo_s info;
    info.jid = match.jid;
    info.phoneNumber = match.phoneNumber;
    info.pictureUrl = match.pictureUrl;
    info.firstName = match.firstName;
    info.lastName = match.lastName;
    info.subscriptionType = -1;
    info.kind = 0;
    auto* buddy = dynamic_cast<COrvaBuddy*>(data->AddOrUpdateBuddy(info, 1, 0, 0));
    JVT_LOG(1) << "[COrvaMessenger::WSResponseMatchPhoneNumbers] Buddy:" << match.jid << " avatar:" << match.pictureUrl
               << " has Callback?" << (m_pUtil != nullptr ? "Yes" : "No") << " returned buddy object?"
               << (buddy != nullptr ? "Yes" : "No");
    if (buddy == nullptr) continue;
    // The picture is fresh only when the index says so and its file is still there.
    const bool fresh = avatarIndex != nullptr && !avatarIndex->IsExpired(match.pictureUrl, now, true) &&
                       buddy->HasLocalAvatar() != 0;
    if (!fresh) BuddyNeedDownloadAvatar(match.jid, match.pictureUrl);
    data->AddBuddyToBuddyGroup(buddy, addressBook);
  }
  // Any buddy may have changed.
  if (m_pUI != nullptr) m_pUI->UI_Slot006(Jvt::CStringW());
}

void COrvaMessenger::OnContactSearchResult(const Jvt::CStringW& requestId, int32_t value,
                                           const std::vector<BuddySearchResultItem_s>& results) {
  auto* search = member_as<COrvaMessengerSearchData>(M::SearchData);
  if (search == nullptr || !search->OnSearchResult(results, requestId, value) || m_pUI == nullptr) return;
  if (auto* data = member_as<COrvaMessengerData>(M::MessengerData)) {
    for (const BuddySearchResultItem_s& found : results) {
      WebSearchBuddyInfo_s update;
      update.jid = found.jid;
      update.pbxText = found.pbxNumber;
      update.phoneNumber2 = found.secondPhoneNumber;
      update.countryCode = found.countryCode;
      update.phoneNumber = found.phoneNumber;
      data->BuddyInfoUpdatedByWebSearch(update);
    }
  }
  int32_t firstField = 0;
  const Jvt::CStringW key = search->GetSearchKey(firstField);
  if (firstField != 0) {
    m_pUI->UI_Slot025(key, value);
  } else {
    m_pUI->UI_Slot026(key, value);
  }
}

}  // namespace ns_orva_messager
