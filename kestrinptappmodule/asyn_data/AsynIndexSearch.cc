#include "kestrinptappmodule/asyn_data/AsynIndexSearch.h"

#include <vector>

#include "kestrinptappmodule/asyn_data/AsynLoaderDB.h"
#include "outside/jvt/jvt_log.h"

namespace ns_orva_messager {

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

}  // namespace ns_orva_messager
