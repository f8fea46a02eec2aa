/*
 * Runs the read of the stored recent-search items, one at a time. A start on the bound database
 * raises the busy flag; the database's later answer lowers it and hands the rows to the listener.
 * Without a bound database a start answers 0.
 */
#include "kestrinptappmodule/asyn_data/AsynSearchLoader.h"

#include <vector>

#include "kestrinptappmodule/asyn_data/AsynLoaderDB.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {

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
  // A refused start brings no answer to lower the flag, so it drops here.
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
  // Lowered before the listener is told, so the listener can start the next read from its
  // callback.
  m_busy = 0;
  if (m_pListener == nullptr) return 0;
  std::vector<orva_data::SearchItem_s> copy;
  if (items != nullptr) copy = *items;
  m_pListener->NotifyAsynReadSearchDataReady(copy);
  return 1;
}

}  // namespace ns_orva_messager
