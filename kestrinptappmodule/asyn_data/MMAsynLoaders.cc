#include "kestrinptappmodule/asyn_data/MMAsynLoaders.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <utility>

#include "kestrinptappmodule/mmessager/MMAtEventContainer.h"
#include "kestrinptappmodule/mmessager/MMChatSessionInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaGroup.h"
#include "outside/jvt/client_data.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {
namespace {

constexpr int32_t kLocalSearchMigrateCount = 1000;

// The client data's database, or none when the host has no client data; `found` tells which.
orva_data::IOrvaMessengerDB* ClientDataDB(bool& found) {
  Jvt::IOrvaClientData* data = Jvt::GetOrvaClientData();
  found = data != nullptr;
  return found ? data->GetMessengerDB() : nullptr;
}

const char* NullText(const void* p) { return p == nullptr ? "YES" : "NO"; }

// A row with extension items or an end-to-end part: the second stage fills them.
bool NeedsExtraData(const orva_data::MessageDBRecordEx_s& row) { return (row.flags & 0x3) != 0; }

// The rows the local search index takes: plain text that the server has, or that this device
// could read (an encrypted one once decrypted, a plain one while its decryption step runs).
bool MigratesToLocalSearch(const orva_data::MessageDBRecordEx_s& row) {
  if (row.type != 0) return false;
  if (row.state == 2) return true;
  const bool encrypted = (row.flags & 0x2) != 0;
  return encrypted ? row.state == 7 : row.state == 3;
}

std::atomic<AsynLoaderFactory> g_factory{nullptr};

}  // namespace

// --- the message loader ---

AsynMessageLoader::~AsynMessageLoader() {
  m_pendingResults.clear();
  m_migrateRequestId.Empty();
}

void AsynMessageLoader::InitDB() {
  bool found = false;
  orva_data::IOrvaMessengerDB* db = ClientDataDB(found);
  if (!found) return;
  m_pDB = db;
  JVT_LOG(1) << "[AsynMessageLoader::InitDB] db is NULL ? " << NullText(m_pDB);
}

void AsynMessageLoader::InitDB(orva_data::IOrvaMessengerDB* db, IOrvaMessageContainer* container) {
  m_pDB = db;
  m_pMsgContainer = container;
  JVT_LOG(1) << "[AsynMessageLoader::InitDB] db is NULL ? " << NullText(m_pDB);
}

int32_t AsynMessageLoader::QueryMessages(const std::vector<SessionLastMessage_s>& pairs, Jvt::CStringW& requestId) {
  if (pairs.empty() || m_pDB == nullptr) return 0;
  JVT_LOG(1) << "[AsynMessageLoader::QueryMessages]";
  std::vector<orva_data::WideStringPair_s> keys;
  keys.reserve(pairs.size());
  for (const SessionLastMessage_s& p : pairs) keys.push_back({p.sessionId, p.lastMessageId});
  const int32_t ok = m_reads.Started(m_pDB, m_pDB->AsyncQueryMessages(keys, this, &requestId));
  if (ok != 0) JVT_LOG(1) << "[AsynMessageLoader::QueryMessages] reqid: " << requestId;
  return ok;
}

int32_t AsynMessageLoader::QueryMessagesCtx(const Jvt::CStringW& sessionId, int64_t time, int64_t count,
                                            Jvt::CStringW& requestId) {
  if (sessionId.IsEmpty() || time == 0 || count == 0 || m_pDB == nullptr) return 0;
  JVT_LOG(1) << "[AsynMessageLoader::QueryMessagesCtx]";
  const int32_t ok = m_reads.Started(m_pDB, m_pDB->AsyncQueryMessagesCtx(sessionId, time, count, this, &requestId));
  if (ok != 0) JVT_LOG(1) << "[AsynMessageLoader::QueryMessagesCtx] reqid: " << requestId;
  return ok;
}

int32_t AsynMessageLoader::QueryMessagesForLocalSearchMigrate(const std::vector<Jvt::CStringW>& sessionIds,
                                                              Jvt::CStringW& requestId) {
  if (sessionIds.empty() || m_pDB == nullptr) return 0;
  JVT_LOG(1) << "[AsynMessageLoader::QueryMessagesForLocalSearchMigrate]";
  const int32_t ok = m_reads.Started(
      m_pDB, m_pDB->AsyncQueryMessagesForLocalSearch(sessionIds, this, kLocalSearchMigrateCount, &requestId));
  if (ok != 0) JVT_LOG(1) << "[AsynMessageLoader::QueryMessagesForLocalSearchMigrate] reqid: " << requestId;
  // Whatever the answer: an id the database filled is the migration's from now on.
  if (!requestId.IsEmpty()) m_migrateRequestId = requestId;
  return ok;
}

void AsynMessageLoader::Reset() {
  m_reads.CancelAll();
  m_pDB = nullptr;
  m_pMsgContainer = nullptr;
  m_pendingResults.clear();
  m_migrateRequestId.Empty();
}

int AsynMessageLoader::OnQueryMessages(const Jvt::CStringW& requestId, int,
                                       orva_data::MessageSessionResult* result) {
  m_reads.Answered();
  JVT_LOG(1) << "[AsynMessageLoader::OnQueryMessages] reqid: " << requestId;
  if (MigrateMsgDataForLocalSearchIndex(requestId, result)) return 1;
  if (result == nullptr || result->empty()) {
    orva_data::MessageSessionResult empty;
    orva_data::MessageSessionResult* handed = result != nullptr ? result : &empty;
    // A copy: a listener may append another while it is told.
    const std::vector<MessageListener*> listeners = m_listeners;
    for (MessageListener* l : listeners) {
      if (l != nullptr) l->OnMessagesLoaded(requestId, handed);
    }
    return 1;
  }
  if (m_pDB == nullptr) return 0;
  if (m_pendingResults.count(requestId) != 0) return 0;
  // The answer is the database's and lives only during this call: its rows are taken rather
  // than copied (a copy of every row and its texts was most of what a read cost here).
  auto copy = std::make_unique<orva_data::MessageSessionResult>(std::move(*result));
  std::vector<orva_data::MessageSendInfo_s> keys;
  for (const auto& [sessionId, messages] : *copy) {
    JVT_LOG(1) << "[AsynMessageLoader::OnQueryMessages] session: " << sessionId << " msgs count:" << messages.size();
    for (const auto& [messageId, row] : messages) {
      if (!NeedsExtraData(row)) continue;
      // The value carries the flags word's low 32 bits only.
      keys.push_back({sessionId, messageId, static_cast<int64_t>(static_cast<uint32_t>(row.flags))});
    }
  }
  m_pendingResults.emplace(requestId, std::move(copy));
  if (keys.empty()) {
    DeliverPending(requestId);
    return 1;
  }
  if (m_reads.Started(m_pDB, m_pDB->AsyncQueryMessagesExtraData(keys, this, requestId)) == 0) {
    // Without its second stage an encrypted row lacks its E2E part: the half-filled result
    // must not reach the containers, and it would otherwise wait until the reset.
    JVT_LOG(3) << "[AsynMessageLoader::OnQueryMessages] extra data query refused, result dropped, reqid: "
               << requestId;
    m_pendingResults.erase(requestId);
  }
  return 1;
}

int AsynMessageLoader::OnQueryMessagesExtraData(const Jvt::CStringW& requestId, int,
                                                orva_data::MessageExtraDataMap* extra) {
  m_reads.Answered();
  auto it = m_pendingResults.find(requestId);
  if (it == m_pendingResults.end()) return 0;
  if (extra != nullptr && !extra->empty()) {
    // Each pending row looks its id up in the answer (the rows outnumber the sessions, so not
    // every id in every session). The answer is the database's and lives only during this
    // call, as the first one: its parts are moved into the rows, except that an id found in
    // more than one session gives each but the last of them a copy.
    std::vector<std::pair<orva_data::MessageDBRecordEx_s*, orva_data::MessageExtraData_s*>> hits;
    for (auto& [sessionId, messages] : *it->second) {
      for (auto& [messageId, row] : messages) {
        auto data = extra->find(messageId);
        if (data != extra->end()) hits.emplace_back(&row, &data->second);
      }
    }
    std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return std::less<>()(a.second, b.second); });
    for (size_t i = 0; i < hits.size(); ++i) {
      auto& [row, data] = hits[i];
      if (i + 1 < hits.size() && hits[i + 1].second == data) {
        row->extensions = data->extensions;
        row->e2e = data->e2e;
      } else {
        row->extensions = std::move(data->extensions);
        row->e2e = std::move(data->e2e);
      }
    }
  }
  DeliverPending(requestId);
  return 1;
}

void AsynMessageLoader::DeliverPending(const Jvt::CStringW& requestId) {
  auto it = m_pendingResults.find(requestId);
  if (it == m_pendingResults.end()) return;
  // Taken out first: a listener may start or reset reads while it is told.
  std::unique_ptr<orva_data::MessageSessionResult> result = std::move(it->second);
  m_pendingResults.erase(it);
  if (m_pMsgContainer != nullptr) {
    // The container takes each session's rows in message-id order. The rows move there and
    // back again for the listeners: a copy of every row was most of what a delivery cost.
    std::map<Jvt::CStringW, std::vector<orva_data::MessageDBRecordEx_s>> rows;
    for (auto& [sessionId, messages] : *result) {
      auto& list = rows[sessionId];
      list.reserve(messages.size());
      for (auto& [messageId, row] : messages) list.push_back(std::move(row));
    }
    m_pMsgContainer->OnAsynQueryMessage(rows);
    for (auto& [sessionId, messages] : *result) {
      auto moved = rows[sessionId].begin();
      for (auto& [messageId, row] : messages) row = std::move(*moved++);
    }
  }
  const std::vector<MessageListener*> listeners = m_listeners;
  for (MessageListener* l : listeners) {
    if (l != nullptr) l->OnMessagesLoaded(requestId, result.get());
  }
}

bool AsynMessageLoader::MigrateMsgDataForLocalSearchIndex(const Jvt::CStringW& requestId,
                                                          const orva_data::MessageSessionResult* result) {
  if (m_pDB == nullptr || m_migrateRequestId.IsEmpty() || requestId != m_migrateRequestId) return false;
  JVT_LOG(1) << "[AsynMessageLoader::MigrateMsgDataForLocalSearchIndex] is request for  Local  search Migrate: "
             << requestId;
  if (result == nullptr) return true;
  for (const auto& [sessionId, messages] : *result) {
    std::vector<orva_data::LocalSearchIndexRow_s> rows;
    for (const auto& [messageId, row] : messages) {
      if (!MigratesToLocalSearch(row)) continue;
      rows.push_back({sessionId, messageId, row.peerJid, row.body, row.messageTime});
    }
    JVT_LOG(1) << "[AsynMessageLoader::MigrateMsgDataForLocalSearchIndex]  Migrate session: " << sessionId;
    m_pDB->AddMessagesToLocalSearchIndex(rows);
  }
  return true;
}

// --- the at-event loader ---

void AsynAtEventLoader::InitDB() {
  if (m_pDB != nullptr) return;
  bool found = false;
  orva_data::IOrvaMessengerDB* db = ClientDataDB(found);
  if (!found) return;
  m_pDB = db;
  JVT_LOG(1) << "[AsynAtEventLoader::InitDB] db is NULL ? " << NullText(m_pDB);
}

void AsynAtEventLoader::InitDB(orva_data::IOrvaMessengerDB* db, IOrvaChatSessionContainer* sessions) {
  m_pDB = db;
  m_pSessionContainer = sessions;
  JVT_LOG(1) << "[AsynAtEventLoader::InitDB] db is NULL ? " << NullText(m_pDB);
}

int32_t AsynAtEventLoader::QueryAllAtEvents() {
  if (m_pDB == nullptr) return 0;
  JVT_LOG(1) << "[AsynAtEventLoader::QueryAllAtEvents]";
  if (m_busy != 0) {
    JVT_LOG(1) << "[AsynAtEventLoader::QueryAllAtEvents] another query on-going, retry later.";
    return 0;
  }
  m_busy = 1;
  const int32_t ok = m_reads.Started(m_pDB, m_pDB->AsyncQueryAllAtEvents(this));
  // A refused start has no answer to come: staying busy would refuse every later read.
  if (ok == 0) m_busy = 0;
  return ok;
}

void AsynAtEventLoader::Reset() {
  m_reads.CancelAll();
  m_pDB = nullptr;
  m_pSessionContainer = nullptr;
  m_busy = 0;
  m_pListener = nullptr;
}

void AsynAtEventLoader::NotifyAtEventsLoaded(const Jvt::CStringW& sessionId) {
  if (m_pListener != nullptr) m_pListener->OnAtEventSessionUpdated(sessionId);
}

int AsynAtEventLoader::OnQueryAllAtEvents(std::vector<orva_data::AtEventDBRecord_s>* events) {
  m_reads.Answered();
  if (m_pSessionContainer == nullptr) {
    // Nothing to put the events into; the next read must still be possible.
    m_busy = 0;
    return 0;
  }
  const size_t count = events != nullptr ? events->size() : 0;
  JVT_LOG(1) << "[AsynAtEventLoader::OnQueryAllAtEvents] listData.size:" << count;
  std::set<Jvt::CStringW> updated;
  if (events != nullptr) {
    for (const orva_data::AtEventDBRecord_s& record : *events) {
      int32_t created = 0;
      IOrvaChatSession* session = m_pSessionContainer->GetOrCreateSession(created, record.sessionId);
      if (session == nullptr) continue;
      COrvaAtEventContainer* container = session->GetAtEventContainer();
      if (container != nullptr && container->AddAtEventForDBToCache(record)) updated.insert(record.sessionId);
    }
  }
  if (m_pListener != nullptr) {
    for (const Jvt::CStringW& id : updated) {
      JVT_LOG(1) << "[AsynAtEventLoader::OnQueryAllAtEvents] Notify_ChatSessionUpdate, sessionID:" << id;
      m_pListener->OnAtEventSessionUpdated(id);
    }
  }
  m_busy = 0;
  return 1;
}

// --- the send-info loader ---

void AsynMessageSendInfoLoader::InitDB() {
  if (m_pDB != nullptr) return;
  bool found = false;
  orva_data::IOrvaMessengerDB* db = ClientDataDB(found);
  if (!found) return;
  m_pDB = db;
  JVT_LOG(1) << "[AsynMessageSendInfoLoader::InitDB] db is NULL ? " << NullText(m_pDB);
}

void AsynMessageSendInfoLoader::InitDB(orva_data::IOrvaMessengerDB* db) {
  m_pDB = db;
  JVT_LOG(1) << "[AsynMessageSendInfoLoader::InitDB] db is NULL ? " << NullText(m_pDB);
}

int32_t AsynMessageSendInfoLoader::AsyncQueryAllMessageSendInfos() {
  if (m_pDB == nullptr) return 0;
  JVT_LOG(1) << "[AsynMessageSendInfoLoader::AsyncQueryAllMessageSendInfos]";
  if (m_busy != 0) {
    JVT_LOG(1) << "[AsynMessageSendInfoLoader::AsyncQueryAllMessageSendInfos] another query on-going, retry later.";
    return 0;
  }
  m_busy = 1;
  const int32_t ok = m_reads.Started(m_pDB, m_pDB->AsyncQueryAllMessageSendInfos(this));
  if (ok == 0) m_busy = 0;
  return ok;
}

int AsynMessageSendInfoLoader::OnQueryAllMessageSendInfos(std::vector<orva_data::MessageSendInfo_s>* infos) {
  m_reads.Answered();
  if (infos != nullptr) {
    m_sendInfos = *infos;
  } else {
    m_sendInfos.clear();
  }
  m_busy = 0;
  m_loaded = 1;
  return 1;
}

void AsynMessageSendInfoLoader::Reset() {
  m_reads.CancelAll();
  m_pDB = nullptr;
  m_busy = 0;
  m_loaded = 0;
  m_sendInfos.clear();
}

// --- the recent-search loader ---

void AsynSearchLoader::InitDB() {
  if (m_pDB != nullptr) return;
  bool found = false;
  orva_data::IOrvaMessengerDB* db = ClientDataDB(found);
  if (!found) return;
  m_pDB = db;
  JVT_LOG(1) << "[AsynSearchLoader::InitDB] db is NULL ? " << NullText(m_pDB);
}

void AsynSearchLoader::InitDB(orva_data::IOrvaMessengerDB* db) {
  m_pDB = db;
  JVT_LOG(1) << "[AsynSearchLoader::InitDB] db is NULL ? " << NullText(m_pDB);
}

int32_t AsynSearchLoader::QueryAllSearchItems() {
  if (m_pDB == nullptr) return 0;
  JVT_LOG(1) << "[AsynSearchLoader::QueryAllSearchItems]";
  if (m_busy != 0) {
    JVT_LOG(1) << "[AsynSearchLoader::QueryAllSearchItems] another query on-going, retry later.";
    return 0;
  }
  m_busy = 1;
  const int32_t ok = m_reads.Started(m_pDB, m_pDB->AsyncQueryAllSearchItems(this));
  if (ok == 0) m_busy = 0;
  return ok;
}

void AsynSearchLoader::Reset() {
  m_reads.CancelAll();
  m_pDB = nullptr;
  m_busy = 0;
  m_pListener = nullptr;
}

int AsynSearchLoader::OnQueryAllSearchItems(std::vector<orva_data::SearchItem_s>* items) {
  m_reads.Answered();
  m_busy = 0;
  if (m_pListener == nullptr) return 0;
  std::vector<orva_data::SearchItem_s> copy;
  if (items != nullptr) copy = *items;
  m_pListener->NotifyAsynReadSearchDataReady(copy);
  return 1;
}

// --- the index searchers ---

void AsynMessageIndexSearcher::InitDB() {
  bool found = false;
  orva_data::IOrvaMessengerDB* db = ClientDataDB(found);
  if (!found) return;
  m_pDB = db;
  JVT_LOG(1) << "[AsynMessageIndexSearcher::InitDB] db is NULL ? " << NullText(m_pDB);
}

int32_t AsynMessageIndexSearcher::SearchMessageIndex(const orva_data::SearchMessageIndexParam_s& request,
                                                     Jvt::CStringW& requestId) {
  if (m_pDB == nullptr || request.keyword.IsEmpty()) return 0;
  const orva_data::SearchMessageIndexParam_s copy = request;
  return m_reads.Started(m_pDB, m_pDB->SearchMessageIndex(copy, &requestId, this));
}

int AsynMessageIndexSearcher::OnSearchMessageIndexResult(const Jvt::CStringW& requestId,
                                                         std::vector<orva_data::MessageIndexHit_s>* hits,
                                                         orva_data::MessageSessionResult* sessions) {
  m_reads.Answered();
  if (m_pListener == nullptr) return 0;
  m_pListener->OnSearchMsgIndex(requestId, hits, sessions);
  return 1;
}

void AsynFileIndexSearcher::InitDB() {
  bool found = false;
  orva_data::IOrvaMessengerDB* db = ClientDataDB(found);
  if (!found) return;
  m_pDB = db;
  JVT_LOG(1) << "[AsynFileIndexSearcher::InitDB] db is NULL ? " << NullText(m_pDB);
}

int32_t AsynFileIndexSearcher::SearchFileIndex(const orva_data::SearchFileIndexParam_s& request,
                                               Jvt::CStringW& requestId) {
  if (m_pDB == nullptr || request.keyword.IsEmpty()) return 0;
  const orva_data::SearchFileIndexParam_s copy = request;
  return m_reads.Started(m_pDB, m_pDB->SearchFileIndex(copy, &requestId, this));
}

int AsynFileIndexSearcher::OnSearchFileIndexResult(const Jvt::CStringW& requestId,
                                                   std::vector<orva_data::FileIndexHit_s>* hits) {
  m_reads.Answered();
  if (m_pListener == nullptr) return 0;
  m_pListener->OnSearchFileIndex(requestId, hits);
  return 1;
}

// --- the data model's factory ---

AsynLoaderFactory SetAsynLoaderFactory(AsynLoaderFactory factory) { return g_factory.exchange(factory); }

AsynLoaders_s MakeAsynLoaders() {
  const AsynLoaderFactory factory = g_factory.load();
  AsynLoaders_s l = factory ? factory() : AsynLoaders_s{};
  if (!l.messages) l.messages = std::make_unique<AsynMessageLoader>();
  if (!l.atEvents) l.atEvents = std::make_unique<AsynAtEventLoader>();
  if (!l.sendInfos) l.sendInfos = std::make_unique<AsynMessageSendInfoLoader>();
  return l;
}

// --- the group member loader ---

void AsynGroupMemberLoader::InitDB() {
  if (m_pDB != nullptr) return;
  bool found = false;
  orva_data::IOrvaMessengerDB* db = ClientDataDB(found);
  if (!found) return;
  m_pDB = db;
  JVT_LOG(1) << "[AsynGroupMemberLoader::InitDB] db is NULL ? " << NullText(m_pDB);
}

bool AsynGroupMemberLoader::IsReadUnderWay(const Jvt::CStringW& groupId) const {
  auto it = m_readsUnderWay.find(groupId);
  return it != m_readsUnderWay.end() && it->second == 1;
}

int32_t AsynGroupMemberLoader::SyncQueryAllGroupMembers(const Jvt::CStringW& groupId) {
  if (m_pDB == nullptr) return 0;
  JVT_LOG(1) << "[AsynGroupMemberLoader::SyncQueryAllGroupMembers] groupID:" << groupId;
  if (groupId.IsEmpty()) return 0;
  if (IsReadUnderWay(groupId)) {
    JVT_LOG(1) << "[AsynGroupMemberLoader::SyncQueryAllGroupMembers] another query on-going, retry later. groupID:"
               << groupId;
    return 0;
  }
  m_readsUnderWay[groupId] = 1;
  std::vector<Jvt::CStringW> members;
  if (m_pDB->QueryAllGroupMembers(groupId, &members) == 0) {
    // A refused read would otherwise keep the group marked until the next unbinding.
    m_readsUnderWay.erase(groupId);
    return 0;
  }
  return ApplyMembers(groupId, &members);
}

int32_t AsynGroupMemberLoader::AsynQueryAllGroupMembers(const Jvt::CStringW& groupId) {
  if (m_pDB == nullptr) return 0;
  JVT_LOG(1) << "[AsynGroupMemberLoader::AsynQueryAllGroupMembers] groupID:" << groupId;
  if (groupId.IsEmpty()) return 0;
  if (IsReadUnderWay(groupId)) {
    JVT_LOG(1) << "[AsynGroupMemberLoader::AsynQueryAllGroupMembers] another query on-going, retry later. groupID:"
               << groupId;
    return 0;
  }
  m_readsUnderWay[groupId] = 1;
  const int32_t started = m_reads.Started(m_pDB, m_pDB->AsynQueryAllGroupMembers(groupId, this));
  // No answer comes for a refused start: the group may be read again.
  if (started == 0) m_readsUnderWay.erase(groupId);
  return started;
}

int AsynGroupMemberLoader::OnQueryAllGroupMembers(const Jvt::CStringW& groupId, std::vector<Jvt::CStringW>* members) {
  m_reads.Answered();
  return ApplyMembers(groupId, members);
}

int AsynGroupMemberLoader::ApplyMembers(const Jvt::CStringW& groupId, std::vector<Jvt::CStringW>* members) {
  const size_t count = members != nullptr ? members->size() : 0;
  JVT_LOG(1) << "[AsynGroupMemberLoader::OnQueryAllGroupMembers] groupID:" << groupId << ", members.size:" << count;
  if (count == 0) {
    Finish(groupId);
    return 1;
  }
  IOrvaGroup* found = m_pGroupContainer != nullptr ? m_pGroupContainer->GetGroupByID(groupId) : nullptr;
  auto* group = dynamic_cast<COrvaGroup*>(found);
  if (group == nullptr) {
    // Nothing to apply the answer to; the read is over all the same, so a later one may go.
    m_readsUnderWay.erase(groupId);
    return 0;
  }
  const int32_t before = group->GetBuddyCount();
  if (before == 0) group->SetMembers(*members);
  JVT_LOG(1) << "[COrvaMessengerData::InitGroupMemberFromDB] Readed group:" << groupId
             << ", buddy count:" << group->GetBuddyCount() << ", group version:" << group->GetVersion()
             << ", group name:" << group->GetGroupName() << ", buddyCountBeforeInitMembers:" << before;
  Finish(groupId);
  return 1;
}

void AsynGroupMemberLoader::Finish(const Jvt::CStringW& groupId) {
  m_readsUnderWay.erase(groupId);
  if (m_pListener != nullptr) m_pListener->NotifyAsynReadGroupMemberReady(groupId);
}

void AsynGroupMemberLoader::Reset() {
  m_reads.CancelAll();
  m_pDB = nullptr;
  m_readsUnderWay.clear();
  m_pListener = nullptr;
  m_pGroupContainer = nullptr;
}

}  // namespace ns_orva_messager
