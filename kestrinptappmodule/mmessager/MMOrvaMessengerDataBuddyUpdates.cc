// Buddy changes that arrive one field at a time (downloaded pictures, account status) and the
// order of the buddy groups and their members.
#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMMessengerDataRead.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {

IOrvaBuddy* COrvaMessengerData::BuddyAvatarDownloaded(const Jvt::CStringW& jid, const Jvt::CStringW& localPath) {
  JVT_LOG(1) << "[COrvaMessengerData::BuddyAvatarDownloaded] JID:" << jid;
  auto* buddy = dynamic_cast<COrvaBuddy*>(m_buddyStore.FindBuddy(jid));
  if (!buddy) return nullptr;
  buddy->SetLocalAvatarPath(localPath);
  SaveBuddy(buddy);
  return buddy;
}

IOrvaBuddy* COrvaMessengerData::BuddyBigPicDownloaded(const Jvt::CStringW& jid, const Jvt::CStringW& localPath) {
  JVT_LOG(1) << "[COrvaMessengerData::BuddyBigPicDownloaded] JID:" << jid << " Pic path:" << localPath;
  auto* buddy = dynamic_cast<COrvaBuddy*>(m_buddyStore.FindBuddy(jid));
  if (!buddy) return nullptr;
  buddy->SetLocalBigPicturePath(localPath);
  SaveBuddy(buddy);
  return buddy;
}

IOrvaBuddy* COrvaMessengerData::BuddyAccountStatusUpdated(const Jvt::CStringW& jid, int32_t status,
                                                          int32_t& outChanged) {
  if (jid.IsEmpty() || jid == GetMyJID()) return nullptr;
  auto* buddy = dynamic_cast<COrvaBuddy*>(GetBuddyByJID(jid, 0));
  if (!buddy) {
    JVT_LOG(1) << "[COrvaMessengerData::BuddyAccountStatusUpdated] cannot find buddy with jid:" << jid;
    return nullptr;
  }
  outChanged = 0;
  if (buddy->GetAccountStatus() == status) return buddy;
  buddy->SetAccountStatus(status);
  SaveBuddy(buddy);
  outChanged = 1;
  return buddy;
}

void COrvaMessengerData::SortBuddyGroupsAndBuddies(const Jvt::CStringW& localIdText, int32_t& outChanged) {
  if (!m_openInfo.desktopFlag) {
    m_buddyStore.SortBuddyList(this, &outChanged);
    return;
  }
  SortBuddyGroupsForStartup(m_buddyGroups);
  if (!localIdText.IsEmpty()) {
    if (CMessengerBuddyGroup* g = GetBuddyGroupByLocalIDString(localIdText)) g->SortBuddyList(this, &outChanged);
    return;
  }
  for (CMessengerBuddyGroup* g : m_buddyGroups) {
    if (!g || g->GetType() == 1 || g->GetType() == 2) continue;
    int32_t changed = 0;
    g->SortBuddyList(this, &changed);
    if (changed) outChanged = 1;
  }
}

void COrvaMessengerData::SortAllBuddyGroups(int32_t& outChanged) {
  SortBuddyGroupsForStartup(m_buddyGroups);
  for (CMessengerBuddyGroup* g : m_buddyGroups) {
    if (!g) continue;
    const int32_t t = g->GetType();
    if (t != 0 && t != 1 && t != 2 && t != 4 && t != 60 && t != 61) continue;
    int32_t changed = 0;
    g->SortBuddyList(this, &changed);
    if (changed) outChanged = 1;
  }
}

}  // namespace ns_orva_messager
