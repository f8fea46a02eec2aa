// Buddy changes that arrive one field at a time: downloaded pictures and account status.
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

}  // namespace ns_orva_messager
