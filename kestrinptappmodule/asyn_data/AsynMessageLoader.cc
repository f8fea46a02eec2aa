#include "kestrinptappmodule/asyn_data/AsynMessageLoader.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "kestrinptappmodule/asyn_data/AsynLoaderDB.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {

namespace {

constexpr int32_t kLocalSearchMigrateCount = 1000;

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

}  // namespace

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

}  // namespace ns_orva_messager
