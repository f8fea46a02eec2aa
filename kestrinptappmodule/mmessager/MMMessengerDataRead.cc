#include "kestrinptappmodule/mmessager/MMMessengerDataRead.h"

#include <memory>
#include <set>

#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"

namespace ns_orva_messager {

bool BuddyGroupStartupLess(const IOrvaBuddyGroup* a, const IOrvaBuddyGroup* b) {
  if (a == nullptr) return false;
  if (b == nullptr) return true;
  const bool aZero = a->IsTypeZero();
  const bool bZero = b->IsTypeZero();
  if (aZero || bZero) return aZero && !bZero;
  return a->GetName().CompareNoCase(b->GetName().GetString()) < 0;
}

bool ReadBuddyGroupsFromDB(orva_data::IOrvaMessengerDB& db, IOrvaBuddyContainer* owner,
                           std::vector<CMessengerBuddyGroup*>& out) {
  std::vector<orva_data::BuddyGroupRecord_s> rows;
  if (db.QueryAllBuddyGroups(&rows) == 0) {
    JVT_LOG(3) << "[COrvaMessengerData::ReadData_BuddyGroups] Failed to call QueryAllBuddyGroups";
    return false;
  }
  JVT_LOG(1) << "[COrvaMessengerData::ReadData_BuddyGroups] Buddy Group count:" << rows.size();
  out.reserve(out.size() + rows.size());
  for (const auto& row : rows) {
    auto group = std::make_unique<CMessengerBuddyGroup>(owner);
    group->ReadFrom(row);
    std::vector<Jvt::CStringW> members;
    db.QueryBuddyGroupMembers(group->GetLocalId(), &members);
    group->SetBuddies(std::set<Jvt::CStringW>(members.begin(), members.end()));
    out.push_back(group.release());
  }
  return true;
}

}  // namespace ns_orva_messager
