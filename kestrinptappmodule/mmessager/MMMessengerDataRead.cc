/*
 * Fills the messenger's in-memory model from its database at start-up. OpenForStartupRead has to
 * succeed before the readers can query, and each reader then turns one kind of stored row into
 * model objects or plain values. The group and buddy readers answer false only when their main
 * query fails; a row they cannot use is skipped and the read still counts as done. New objects sit
 * in a unique_ptr until a container or the store has a place for them, so a dropped row frees its
 * object.
 */
#include "kestrinptappmodule/mmessager/MMMessengerDataRead.h"

#include <memory>
#include <set>
#include <utility>

#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMVCardMgr.h"
#include "kestrinptappmodule/mmessager/MMSyncedLists.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"

namespace ns_orva_messager {

// Testing `a` first makes two null entries compare false both ways, as a strict weak ordering
// requires; with the tests swapped, null would come before null.
bool BuddyGroupStartupLess(const IOrvaBuddyGroup* a, const IOrvaBuddyGroup* b) {
  if (a == nullptr) return false;
  if (b == nullptr) return true;
  const bool aZero = a->IsTypeZero();
  const bool bZero = b->IsTypeZero();
  // Two type-0 groups give false in both directions and so count as equivalent; names are compared
  // only when neither is type 0, so "friends" comes before "Work".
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
  // Every group's members in one read where the database offers it; otherwise group by group
  // (a group whose members cannot be read starts without members either way).
  std::map<int32_t, std::vector<Jvt::CStringW>> allMembers;
  // With no rows the bulk member query is skipped. A failed bulk query selects the per-group path
  // for the whole loop, so the two sources are never mixed.
  const bool haveAll = !rows.empty() && db.QueryAllBuddyGroupMembers(&allMembers) != 0;
  // Room for every row is made up front, so push_back below cannot reallocate and throw after
  // release() has given up the pointer.
  out.reserve(out.size() + rows.size());
  for (const auto& row : rows) {
    auto group = std::make_unique<CMessengerBuddyGroup>(owner);
    group->ReadFrom(row);
    std::vector<Jvt::CStringW> members;
    if (haveAll) {
      // ReadFrom must have run by now, because the members are looked up under the local id taken
      // from the row. A group absent from the map gets an empty set.
      auto it = allMembers.find(group->GetLocalId());
      if (it != allMembers.end()) members = it->second;
    } else {
      db.QueryBuddyGroupMembers(group->GetLocalId(), &members);
    }
    // Going through a set drops duplicate members and sorts them, so the stored member order is
    // not kept.
    group->SetBuddies(std::set<Jvt::CStringW>(members.begin(), members.end()));
    out.push_back(group.release());
  }
  return true;
}

void ReadMiscFromDB(orva_data::IOrvaMessengerDB& db, const Jvt::CStringW& myJid,
                    const StartupMiscTargets_s& t) {
  using DB = orva_data::IOrvaMessengerDB;
  JVT_LOG(1) << "COrvaMessengerData::ReadData_Misc, dnd, init blacklist and blockalllist";
  std::vector<Jvt::CStringW> list;
  // The shared list is emptied before each query, so a query that fails cannot pass on the
  // previous list's entries. The lambda returns a copy, which leaves `list` free for reuse.
  auto query = [&](int32_t which) {
    list.clear();
    db.QueryList(which, &list);
    return list;
  };
  if (t.userData) t.userData->InitBlackList(query(DB::kBlackList));
  orva_data::BlockAllSettings_s values;
  db.GetBlockAll(&values);
  // The order of the stored values matters: the action is at index 0 and the block-all value at 1,
  // followed by night, start hour and end hour.
  if (t.userData) {
    BlockAllRecord_s r;
    r.action = values.v[0];
    r.blockAll = values.v[1];
    r.night = values.v[2];
    r.hourStart = values.v[3];
    r.hourEnd = values.v[4];
    t.userData->SetBlockAll(r);
  }
  if (t.savedSessions) t.savedSessions->InitSavedList(query(DB::kSavedSessions));
  if (t.lastOpenedSessions) t.lastOpenedSessions->InitLastOpenedList(query(DB::kLastOpenedSessions));
  if (t.blockedUsers) t.blockedUsers->InitBlockUsers(query(DB::kBlockedUsers));
  int32_t number = 0;
  db.GetAccountValue(myJid, &number);
  if (t.startupNumber) *t.startupNumber = number;
  list.clear();
  db.QueryDeletedSessions(&list);
  if (t.localMisc) t.localMisc->MarkAsDelete_InitAllSessions({list.begin(), list.end()});
}

std::unique_ptr<COrvaGroup> ImpDataToGroup(const orva_data::GroupDBRecord_s& row,
                                           IOrvaBuddyContainer* dataModel) {
  if (row.groupId.IsEmpty()) return nullptr;
  auto group = std::make_unique<COrvaGroup>(row.groupId, dataModel);
  group->SetGroupName(row.name);
  group->SetOwnerJID(row.ownerJid);
  group->SetVersion(row.version);
  group->SetAdmins(row.admins);
  group->SetGroupOption(static_cast<uint32_t>(row.optionLow));
  return group;
}

bool ReadGroupsFromDB(orva_data::IOrvaMessengerDB& db, IOrvaBuddyContainer* dataModel,
                      std::map<Jvt::CStringW, COrvaGroup*>& out) {
  std::vector<orva_data::GroupDBRecord_s> rows;
  if (db.QueryAllGroups(&rows) == 0) {
    JVT_LOG(3) << "[COrvaMessengerData::ReadData_Groups] Failed to call QueryAllGroups";
    return false;
  }
  JVT_LOG(1) << "[COrvaMessengerData::ReadData_Groups] Group count:" << rows.size();
  for (const auto& row : rows) {
    std::unique_ptr<COrvaGroup> group = ImpDataToGroup(row, dataModel);
    // The duplicate test comes before release(): emplace would refuse an id already present, and
    // the released pointer would then have no owner. Of two rows with one id, the first stays.
    if (!group || out.count(row.groupId) != 0) {
      JVT_LOG(1) << "[COrvaMessengerData::ReadData_Groups] Failed to call ImpDataToGroup";
      continue;
    }
    out.emplace(row.groupId, group.release());
  }
  return true;
}

bool ReadBuddiesFromDB(orva_data::IOrvaMessengerDB& db, IOrvaMsgContext* context, bool desktop,
                       COrvaVCardMgr& store) {
  // Each row is read once and handed over: the buddy takes its texts rather than copying them,
  // and the rows are never all held at once.
  size_t count = 0;
  // The callback captures locals by reference, `count` among them, so it is valid only during this
  // call. `count` includes rows that are dropped, so the logged number can exceed the buddies
  // added.
  const int read = db.ForEachBuddy([&](orva_data::BuddyDBRecord_s&& row) {
    ++count;
    if (!desktop && row.jid.IsEmpty()) {
      JVT_LOG(1) << "[COrvaMessengerData::ReadData_Buddies] Failed to call ImpDataToBuddy ";
      return;
    }
    auto buddy = std::make_unique<COrvaBuddy>();
    buddy->SetOwner(context);
    // The row is moved from here on, so its JID has to be tested before this point.
    buddy->ReadFrom(std::move(row));
    // Whether the store took the buddy is judged by its size: growing from 5 to 6 means it now
    // owns the pointer, while staying at 5 leaves the unique_ptr to free it.
    const size_t before = store.GetBuddyCount();
    store.AddBuddy(buddy.get());
    // The store keeps the buddy it already had under that JID; this one stays ours to free.
    if (store.GetBuddyCount() > before) {
      buddy.release();
    } else {
      JVT_LOG(1) << "[COrvaMessengerData::ReadData_Buddies] Failed to call ImpDataToBuddy ";
    }
  });
  if (read == 0) {
    JVT_LOG(3) << "[COrvaMessengerData::ReadData_Buddies] Failed to call m_pMsgData->QueryAllBuddies";
    return false;
  }
  JVT_LOG(1) << "[COrvaMessengerData::ReadData_Buddies] Buddy count:" << count;
  return true;
}

bool OpenForStartupRead(orva_data::IOrvaMessengerDB& db, const orva_data::MsgDBOpenInfo_s& info,
                        const Jvt::CStringW& phone, const Jvt::CStringW& oldJid,
                        MyJidUpgrade upgrade) {
  // All three conditions must hold for the carry-over to run. Its result is ignored, so the open
  // below is attempted either way.
  if (!phone.IsEmpty() && !oldJid.IsEmpty() && upgrade != nullptr) {
    JVT_LOG(1) << "[COrvaMessengerData::ReadDataFromDB] HandleMyJIDUpgrade begin";
    upgrade(phone, oldJid, info.myJid);
    JVT_LOG(1) << "[COrvaMessengerData::ReadDataFromDB] HandleMyJIDUpgrade end";
  }
  if (db.InitDBFile(info) == 0) {
    JVT_LOG(1) << "[COrvaMessengerData::ReadDataFromDB] Error! Failed to init DB file";
    return false;
  }
  return true;
}

}  // namespace ns_orva_messager
