#include "kestrinptappmodule/asyn_data/AsynMessageSendInfoLoader.h"

#include <vector>

#include "kestrinptappmodule/asyn_data/AsynLoaderDB.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {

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

}  // namespace ns_orva_messager
