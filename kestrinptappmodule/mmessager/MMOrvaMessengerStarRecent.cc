// Starred sessions and recent chats (items of the messenger's two private-storage services, so
// that every device of the user sees the same lists), the rule that keeps the stored recent
// chats to the 50 most recent sessions, the starred messages of the mark-message manager and
// the saved sessions the messenger data keeps in step with the server.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMBuddyGroupNames.h"
#include "kestrinptappmodule/mmessager/MMMUCMgr.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/OutdatedHistory/OutdatedHistoryData.h"
#include "kestrinptappmodule/mmessager/MMMarkInterfaces.h"
#include "kestrinptappmodule/mmessager/mark_message/UnreadDataAdaptorImpl.h"
#include "kestrinptappmodule/sync/PrivateStoreSyncService.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"

namespace ns_orva_messager {

namespace {

using M = MessengerMember;
using ns_orva_syncer::PSSyncItem_s;
using RecentChatStore = ns_orva_syncer::PrivateStoreSyncService<ns_orva_syncer::RecentChat>;
using StarSessionStore = ns_orva_syncer::PrivateStoreSyncService<ns_orva_syncer::StarSession>;

// The stored recent chats are kept to this many sessions.
constexpr size_t kRecentChatLimit = 50;
// One store of the recent chats takes at most this many ids.
constexpr size_t kRecentChatStoreBatch = 40;
// Pending recent-chat settings are applied at once from this many on.
constexpr size_t kRecentChatApplyCount = 10;
// ...and otherwise by the heartbeat after this long while connected.
constexpr int64_t kRecentChatApplySeconds = 121;
const wchar_t kMyNotesAlias[] = L"###";

bool Holds(const std::vector<Jvt::CStringW>& list, const Jvt::CStringW& id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

void Erase(std::vector<Jvt::CStringW>& list, const Jvt::CStringW& id) {
  list.erase(std::remove(list.begin(), list.end(), id), list.end());
}

Jvt::CStringW ValueOf(const PSSyncItem_s& item) { return Jvt::UTF8ToWide(ns_orva_syncer::GetItemValue(item)); }

// The stored items of a service as its entities give them; false when one does not parse.
template <int N>
bool StoredItems(ns_orva_syncer::PrivateStoreSyncService<N>* store, std::vector<PSSyncItem_s>& out, bool* any = nullptr) {
  out.clear();
  if (any != nullptr) *any = false;
  if (store == nullptr) return false;
  for (const ns_orva_syncer::SyncEntityPtr& entity : store->GetEntities(N)) {
    if (any != nullptr) *any = true;
    std::vector<PSSyncItem_s> items;
    if (!ns_orva_syncer::GetSyncEntityData<N>(entity, &items)) return false;
    out.insert(out.end(), items.begin(), items.end());
  }
  return true;
}

template <int N>
PSSyncItem_s NewItem(const Jvt::CStringW& value) {
  PSSyncItem_s item;
  if (N == ns_orva_syncer::RecentChat) {
    ns_orva_syncer::PSSyncItemKey::MakeRecentChat(&item.key);
  } else {
    ns_orva_syncer::PSSyncItemKey::MakeStarSession(&item.key);
  }
  item.attributes["v"] = Jvt::WideToUTF8(value.view()).GetString();
  return item;
}

// One change per item: additions, then deletions; then the flush. True when the service
// applied the list.
template <int N>
bool ApplyItems(ns_orva_syncer::PrivateStoreSyncService<N>* store, const std::vector<PSSyncItem_s>& adds,
                const std::vector<PSSyncItem_s>& deletes) {
  ns_orva_syncer::SyncChangeList changes;
  for (const PSSyncItem_s& item : adds)
    changes.emplace_back(ns_orva_syncer::Add, ns_orva_syncer::MakeSyncEntity<N>({item}));
  for (const PSSyncItem_s& item : deletes)
    changes.emplace_back(ns_orva_syncer::Delete, ns_orva_syncer::MakeSyncEntity<N>({item}));
  const int32_t applied = store->ApplyLocalChanges(changes);
  store->StoreNow();
  return applied == 1;
}

}  // namespace

// ---- stars ----

bool COrvaMessenger::FindStoredStarItem(const Jvt::CStringW& sessionId, PSSyncItem_s& outItem) {
  std::vector<PSSyncItem_s> items;
  StoredItems(member_as<StarSessionStore>(M::StarSessionStore), items);
  for (const PSSyncItem_s& item : items) {
    if (ValueOf(item) == sessionId) {
      outItem = item;
      return true;
    }
  }
  return false;
}

bool COrvaMessenger::GetStarredSessions(std::vector<Jvt::CStringW>& outList) {
  auto* store = member_as<StarSessionStore>(M::StarSessionStore);
  if (store == nullptr) return false;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  const Jvt::CStringW myJid = data != nullptr ? data->GetMyJID() : Jvt::CStringW();
  const bool mode2 = GetSignInOption0080() == 2;
  std::vector<PSSyncItem_s> items;
  StoredItems(store, items);
  for (const PSSyncItem_s& item : items) {
    const Jvt::CStringW id = ValueOf(item);
    if (mode2 && id == myJid) continue;
    outList.push_back(id);
  }
  // My notes are always starred, except in account mode 2.
  if (!mode2 && !myJid.IsEmpty() && !Holds(outList, myJid)) outList.push_back(myJid);
  return true;
}

int32_t COrvaMessenger::IsSessionStarred(const Jvt::CStringW& sessionId) {
  if (sessionId.IsEmpty()) return 0;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data != nullptr && sessionId == data->GetMyJID()) return 1;
  std::vector<Jvt::CStringW> starred;
  GetStarredSessions(starred);
  return Holds(starred, sessionId) ? 1 : 0;
}

int32_t COrvaMessenger::StarSession_SetStar(const std::vector<Jvt::CStringW>& ids, int32_t star) {
  if (ids.empty()) return 0;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  const Jvt::CStringW myJid = data != nullptr ? data->GetMyJID() : Jvt::CStringW();
  // An unstarred buddy leaves "Favorites" as well.
  if (star == 0) {
    for (const Jvt::CStringW& id : ids) {
      if (GetBuddyByJid(id, 0, 0) != nullptr && IsInFavorites(id)) RemoveBuddyFromBuddyGroup(id, kFavoritesGroupName);
    }
  }
  auto* store = member_as<StarSessionStore>(M::StarSessionStore);
  if (store == nullptr) return 0;
  std::vector<PSSyncItem_s> adds;
  std::vector<PSSyncItem_s> deletes;
  const Jvt::CStringW alias = myJid + kMyNotesAlias;
  if (star != 0) {
    for (const Jvt::CStringW& id : ids) {
      adds.push_back(NewItem<ns_orva_syncer::StarSession>(id));
      // Starring my notes again drops the stored unstar of them.
      PSSyncItem_s stored;
      if (id == myJid && IsSessionStarred(alias) != 0 && FindStoredStarItem(alias, stored)) deletes.push_back(stored);
    }
  } else {
    auto* muc = member_as<CMUCMgr>(M::MUCMgr);
    const bool channelsUnstar = muc != nullptr && muc->GetCanUnstarChannel() != 0;
    for (const Jvt::CStringW& id : ids) {
      if (COrvaGroup::IsGroupJid(id) && !channelsUnstar) {
        JVT_LOG(0) << "[COrvaMessenger::StarSession_SetStar] cannot unstar, groupid::" << id;
        continue;
      }
      PSSyncItem_s stored;
      if (FindStoredStarItem(id, stored)) deletes.push_back(stored);
      // My notes count as starred unless an unstar of them is stored.
      if (id == myJid) adds.push_back(NewItem<ns_orva_syncer::StarSession>(alias));
    }
  }
  return ApplyItems(store, adds, deletes) ? 1 : 0;
}

int32_t COrvaMessenger::SetSessionStar(const Jvt::CStringW& sessionId, int32_t starFlag) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (starFlag == 0 && data != nullptr && sessionId == data->GetMyJID()) return 1;
  return StarSession_SetStar({sessionId}, starFlag);
}

bool COrvaMessenger::ClearAllStars() {
  auto* store = member_as<StarSessionStore>(M::StarSessionStore);
  if (store == nullptr) return false;
  std::vector<PSSyncItem_s> items;
  StoredItems(store, items);
  return ApplyItems(store, {}, items);
}

// ---- recent chats ----

bool COrvaMessenger::FindStoredRecentChatItem(const Jvt::CStringW& sessionId, PSSyncItem_s& outItem) {
  std::vector<PSSyncItem_s> items;
  StoredItems(member_as<RecentChatStore>(M::RecentChatStore), items);
  for (const PSSyncItem_s& item : items) {
    if (ValueOf(item) == sessionId) {
      outItem = item;
      return true;
    }
  }
  return false;
}

bool COrvaMessenger::IsStoredRecentChat(const Jvt::CStringW& sessionId) {
  PSSyncItem_s item;
  return FindStoredRecentChatItem(sessionId, item);
}

void COrvaMessenger::GetStoredRecentChats(std::vector<Jvt::CStringW>& outIds) {
  std::vector<PSSyncItem_s> items;
  StoredItems(member_as<RecentChatStore>(M::RecentChatStore), items);
  for (const PSSyncItem_s& item : items) outIds.push_back(ValueOf(item));
}

int32_t COrvaMessenger::LastOpenedSession_GetAll(std::vector<Jvt::CStringW>& outSessionIds) {
  auto* store = member_as<RecentChatStore>(M::RecentChatStore);
  if (store == nullptr) return 0;
  std::vector<PSSyncItem_s> items;
  bool any = false;
  if (!StoredItems(store, items, &any)) return 0;
  if (!any) return 1;
  if (!items.empty()) {
    for (const PSSyncItem_s& item : items) {
      const Jvt::CStringW id = ValueOf(item);
      if (!Holds(m_pendingRecentChatRemoves, id)) outSessionIds.push_back(id);
    }
    outSessionIds.insert(outSessionIds.end(), m_pendingRecentChatAdds.begin(), m_pendingRecentChatAdds.end());
    return 1;
  }
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  orva_data::IOrvaMessengerDB* db = data != nullptr ? data->GetMsgDB() : nullptr;
  if (db != nullptr && db->GetRecentChatsInitialised() == 0) {
    JVT_LOG(1) << "[COrvaMessenger::LastOpenedSession_GetAll] first time get new recent chat";
    db->SetRecentChatsInitialised();
    data->GetDefaultRecentChatSessions(static_cast<int32_t>(kRecentChatLimit), outSessionIds);
    LastOpenedSession_Set_ForVector(outSessionIds, 1);
  }
  return 1;
}

bool COrvaMessenger::IsRecentChat(const Jvt::CStringW& sessionId) {
  if (Holds(m_pendingRecentChatRemoves, sessionId)) return false;
  if (IsStoredRecentChat(sessionId)) return true;
  return Holds(m_pendingRecentChatAdds, sessionId);
}

bool COrvaMessenger::SetRecentChat(const Jvt::CStringW& sessionId, int32_t addFlag) {
  if (sessionId.IsEmpty()) return false;
  AddPendingRecentChatSetting(sessionId, addFlag);
  ApplyRecentChatsIfMany();
  return true;
}

void COrvaMessenger::AddPendingRecentChatSetting(const Jvt::CStringW& sessionId, int32_t addFlag) {
  if (addFlag != 0) {
    Erase(m_pendingRecentChatRemoves, sessionId);
    if (!IsRecentChat(sessionId)) {
      m_pendingRecentChatAdds.push_back(sessionId);
      JVT_LOG(1) << "[COrvaMessenger::AddPendingRecentChatSetting]  add:" << sessionId;
    }
    return;
  }
  Erase(m_pendingRecentChatAdds, sessionId);
  if (!Holds(m_pendingRecentChatRemoves, sessionId) && IsStoredRecentChat(sessionId)) {
    m_pendingRecentChatRemoves.push_back(sessionId);
    JVT_LOG(1) << "[COrvaMessenger::AddPendingRecentChatSetting]  del:" << sessionId;
  }
}

void COrvaMessenger::ApplyRecentChatsIfMany() {
  if (m_pendingRecentChatAdds.size() + m_pendingRecentChatRemoves.size() < kRecentChatApplyCount) return;
  m_recentChatLastApply = Jvt::Time::Now();
  ApplyPendingRecentChatSettings();
}

void COrvaMessenger::RecentChatsHeartbeat() {
  if (m_recentChatLastApply.is_null()) return;
  const Jvt::Time now = Jvt::Time::Now();
  if (m_recentChatLastApply > now || IsXmppConnected() == 0) {
    m_recentChatLastApply = now;
    return;
  }
  if ((now - m_recentChatLastApply).InSeconds() < kRecentChatApplySeconds) return;
  m_recentChatLastApply = now;
  ApplyPendingRecentChatSettings();
}

void COrvaMessenger::ApplyPendingRecentChatSettings() {
  std::vector<Jvt::CStringW> adds = m_pendingRecentChatAdds;
  adds.erase(std::remove_if(adds.begin(), adds.end(), [this](const Jvt::CStringW& id) { return IsStoredRecentChat(id); }),
             adds.end());
  std::vector<Jvt::CStringW> toAdd;
  std::vector<Jvt::CStringW> toDelete;
  GetCandidateRCSessions(adds, 1, toAdd, toDelete);
  std::vector<Jvt::CStringW> removes = m_pendingRecentChatRemoves;
  removes.erase(
      std::remove_if(removes.begin(), removes.end(), [this](const Jvt::CStringW& id) { return !IsStoredRecentChat(id); }),
      removes.end());
  std::vector<Jvt::CStringW> toAdd2;
  std::vector<Jvt::CStringW> toDelete2;
  GetCandidateRCSessions(removes, 0, toAdd2, toDelete2);
  toAdd.insert(toAdd.end(), toAdd2.begin(), toAdd2.end());
  toDelete.insert(toDelete.end(), toDelete2.begin(), toDelete2.end());
  if (!toAdd.empty()) LastOpenedSession_Set_ForVector(toAdd, 1);
  if (!toDelete.empty()) LastOpenedSession_Set_ForVector(toDelete, 0);
  m_pendingRecentChatAdds.clear();
  m_pendingRecentChatRemoves.clear();
}

void COrvaMessenger::GetCandidateRCSessions(const std::vector<Jvt::CStringW>& ids, int32_t addOperation,
                                            std::vector<Jvt::CStringW>& outAdd, std::vector<Jvt::CStringW>& outDelete) {
  if (ids.empty()) return;
  std::vector<Jvt::CStringW>& candidates = m_recentChatCandidatesForDel;
  if (addOperation != 0) {
    JVT_LOG(1) << "GetCandidateRCSessions: add op,  _candidates_for_del size" << candidates.size();
    std::vector<Jvt::CStringW> stored;
    GetStoredRecentChats(stored);
    std::vector<Jvt::CStringW> combined = stored;
    combined.insert(combined.end(), ids.begin(), ids.end());
    if (combined.size() <= kRecentChatLimit) {
      outAdd.insert(outAdd.end(), ids.begin(), ids.end());
    } else {
      std::vector<Jvt::CStringW> sorted;
      int32_t changed = 0;
      SortSessionsByLastMessageTime(combined, sorted, changed);
      if (sorted.size() != combined.size()) sorted = combined;  // no order known: as stored
      const std::vector<Jvt::CStringW> top(sorted.begin(), sorted.begin() + kRecentChatLimit);
      for (const Jvt::CStringW& id : ids) {
        if (Holds(top, id)) {
          outAdd.push_back(id);
          Erase(candidates, id);
        } else if (!Holds(candidates, id) && !Holds(stored, id)) {
          candidates.push_back(id);
        }
      }
      for (size_t i = kRecentChatLimit; i < sorted.size(); ++i) {
        const Jvt::CStringW& id = sorted[i];
        if (!Holds(stored, id)) continue;
        outDelete.push_back(id);
        if (!Holds(candidates, id)) candidates.push_back(id);
      }
    }
    JVT_LOG(1) << "GetCandidateRCSessions: candidateDelSessions size: " << outDelete.size()
               << ", candidates_for_del size" << candidates.size() << ", add size: " << outAdd.size();
    return;
  }
  size_t removed = 0;
  for (const Jvt::CStringW& id : ids) {
    Erase(candidates, id);
    if (IsStoredRecentChat(id)) {
      outDelete.push_back(id);
      ++removed;
    }
  }
  if (removed == 0 || candidates.empty()) return;
  JVT_LOG(1) << "GetCandidateRCSessions: del op,  _candidates_for_del size" << candidates.size();
  if (removed < candidates.size()) {
    // The most recent candidates take the freed places.
    std::vector<Jvt::CStringW> sorted;
    int32_t changed = 0;
    SortSessionsByLastMessageTime(candidates, sorted, changed);
    if (sorted.size() != candidates.size()) sorted = candidates;
    outAdd.insert(outAdd.end(), sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(removed));
    candidates.assign(sorted.begin() + static_cast<std::ptrdiff_t>(removed), sorted.end());
  } else {
    outAdd.insert(outAdd.end(), candidates.begin(), candidates.end());
    candidates.clear();
  }
  JVT_LOG(1) << "GetCandidateRCSessions: addCountForDel: " << removed << ", candidates_for_del size"
             << candidates.size() << ", add size: " << outAdd.size();
}

bool COrvaMessenger::LastOpenedSession_Set_ForVector(const std::vector<Jvt::CStringW>& ids, int32_t addFlag) {
  auto* store = member_as<RecentChatStore>(M::RecentChatStore);
  if (ids.empty() || store == nullptr) return false;
  JVT_LOG(1) << "[COrvaMessenger::LastOpenedSession_Set_ForVector] apply recent chat settings. ";
  const size_t count = std::min(ids.size(), kRecentChatStoreBatch);
  std::vector<PSSyncItem_s> adds;
  std::vector<PSSyncItem_s> deletes;
  for (size_t i = 0; i < count; ++i) {
    PSSyncItem_s stored;
    const bool found = FindStoredRecentChatItem(ids[i], stored);
    if (addFlag != 0 && !found) adds.push_back(NewItem<ns_orva_syncer::RecentChat>(ids[i]));
    if (addFlag == 0 && found) deletes.push_back(stored);
  }
  return ApplyItems(store, adds, deletes);
}

bool COrvaMessenger::ClearAllRecentChats() {
  auto* store = member_as<RecentChatStore>(M::RecentChatStore);
  if (store == nullptr) return false;
  std::vector<PSSyncItem_s> items;
  StoredItems(store, items);
  return ApplyItems(store, {}, items);
}

// ---- starred messages ----

bool COrvaMessenger::GetStarredMessages(std::map<Jvt::CStringW, std::vector<int64_t>>& outStarred) {
  MarkMessageMgr::Delegate* marks = GetMarkMessageManager();
  if (marks == nullptr) return false;
  std::vector<orva_data::MessageSendInfo_s> items;
  if (!marks->GetAllStaredMessages(items)) return false;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  const Jvt::CStringW myJid = data != nullptr ? data->GetMyJID() : Jvt::CStringW();
  const bool mode2 = GetSignInOption0080() == 2;
  auto* outdated = member_as<OutdatedHistoryData>(M::OutdatedHistoryData);
  const int64_t eraseTime = outdated != nullptr ? outdated->GetEraseTime() : 0;
  for (const orva_data::MessageSendInfo_s& item : items) {
    if (mode2 && item.sessionId == myJid) continue;
    // Messages the retention rule erased are no longer listed, except in my notes.
    if (item.sendTime < eraseTime && item.sessionId != myJid) continue;
    outStarred[item.sessionId].push_back(item.sendTime);
  }
  return true;
}

bool COrvaMessenger::GetStarredMessages(std::map<Jvt::CStringW, std::vector<int64_t>>* outStarred) {
  if (outStarred == nullptr) return false;
  return GetStarredMessages(*outStarred);
}

int32_t COrvaMessenger::SyncStarredMessages(const std::map<Jvt::CStringW, std::vector<int64_t>>& times,
                                            Jvt::CStringW& outRequestId) {
  auto* adaptor = member_as<UnreadDataAdaptorImpl>(M::UnreadDataAdaptor);
  MarkMessageMgrCell* cell = adaptor != nullptr ? adaptor->GetMarkMessageMgr() : nullptr;
  MarkMessageMgr::Delegate* marks = cell != nullptr ? cell->mgr : nullptr;
  if (marks == nullptr) return 0;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  std::vector<orva_data::MessageSendInfo_s> missing;
  for (const auto& [sessionId, list] : times) {
    for (int64_t time : list) {
      if (data != nullptr && data->FindMessageByServerTime(sessionId, time) != nullptr) continue;
      orva_data::MessageSendInfo_s item;
      item.sessionId = sessionId;
      item.sendTime = time;
      missing.push_back(item);
    }
  }
  return marks->SyncMessages(missing, outRequestId) ? 1 : 0;
}

// ---- saved sessions ----

bool COrvaMessenger::GetSavedSessions(std::vector<Jvt::CStringW>& outList) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data != nullptr) outList = data->GetSavedSessionData().GetList();
  return true;
}

bool COrvaMessenger::ClearSavedSessions() {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return false;
  data->GetSavedSessionData().ClearAll();
  orva_data::IOrvaMessengerDB* db = data->GetMsgDB();
  return db != nullptr && db->ClearSavedSessions() != 0;
}

int32_t COrvaMessenger::IsSessionSavedInData(const Jvt::CStringW& sessionId) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  return data != nullptr && data->IsSavedSession(sessionId) ? 1 : 0;
}

int32_t COrvaMessenger::SetSessionSaved(const Jvt::CStringW& sessionId, int32_t saveFlag) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (sessionId.IsEmpty() || data == nullptr) return 0;
  const bool done = saveFlag != 0 ? data->AddToSavedList({sessionId}) : data->RemoveFromSavedList({sessionId});
  if (done) SyncSavedSessionsTick(Jvt::Time::Now());
  return done ? 1 : 0;
}

void COrvaMessenger::SyncSavedSessionsTick(Jvt::Time now) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  auto* wrapper = member_as<COrvaMMXmppWrapper>(M::XmppWrapper);
  if (data == nullptr) return;
  tqn_xmpp::ITQNXmppClient* client = wrapper != nullptr ? wrapper->GetXmppClient() : nullptr;
  const bool connected = client != nullptr && wrapper->IsXmppConnected() != 0;
  if (data->GetSavedSessionData().NeedFetch(now)) {
    if (connected) client->FetchSavedSessions(&wrapper->serverRequestIds().savedSessionFetch);
    return;
  }
  if (data->SavedSessions_ShouldStore(now.ToInternalValue()) && connected) {
    client->StoreSavedSessions(data->GetSavedSessionData().GetList(), &wrapper->serverRequestIds().savedSessionStore);
  }
}

int32_t COrvaMessenger::OnSavedSessionsFetched(int32_t result, const std::vector<Jvt::CStringW>& listOfSessionIds) {
  if (auto* data = member_as<COrvaMessengerData>(M::MessengerData)) data->SavedSessions_NotifyFetch(result, listOfSessionIds);
  if (m_pUI != nullptr) m_pUI->Indicate_SavedSessionsUpdated();
  return 0;
}

int32_t COrvaMessenger::OnSavedSessionsStored(int32_t result) {
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return 0;
  COrvaSavedSessionData& saved = data->GetSavedSessionData();
  if (result != 0) {
    // Stored again by the tick after its 10-second wait.
    saved.SetSyncState(SyncState_Dirty);
    return 0;
  }
  bool changed = false;
  saved.NotifyStore(changed);
  if (changed && data->GetMsgDB() != nullptr) data->GetMsgDB()->SaveSyncState(kSyncKind_SavedSessions, saved.GetSyncState());
  return 0;
}

int32_t COrvaMessenger::OnLastOpenedSessionsFetched(int32_t result, const std::vector<Jvt::CStringW>& listOfSessionIds) {
  if (auto* data = member_as<COrvaMessengerData>(M::MessengerData)) {
    data->LastOpenedSessions_NotifyFetch(result, listOfSessionIds);
  }
  return 0;
}

int32_t COrvaMessenger::OnLastOpenedSessionsStored(int32_t result) {
  // A failed store changes nothing (the list's data keeps its state).
  if (result != 0) return 0;
  auto* data = member_as<COrvaMessengerData>(M::MessengerData);
  if (data == nullptr) return 0;
  COrvaLastOpendedSessionData& lastOpened = data->GetLastOpenedSessionData();
  bool changed = false;
  lastOpened.NotifyStore(changed);
  if (changed && data->GetMsgDB() != nullptr) {
    data->GetMsgDB()->SaveSyncState(kSyncKind_LastOpenedSessions, lastOpened.GetSyncState());
  }
  return 0;
}

}  // namespace ns_orva_messager
