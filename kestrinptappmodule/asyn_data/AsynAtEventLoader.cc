#include "kestrinptappmodule/asyn_data/AsynAtEventLoader.h"

#include <set>
#include <vector>

#include "kestrinptappmodule/asyn_data/AsynLoaderDB.h"
#include "kestrinptappmodule/mmessager/MMAtEventContainer.h"
#include "kestrinptappmodule/mmessager/MMChatSessionInterfaces.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {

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

}  // namespace ns_orva_messager
