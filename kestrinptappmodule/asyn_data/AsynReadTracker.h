// The read bookkeeping every background reader of the messenger database keeps.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "outside/jvt/messenger_db.h"

namespace ns_orva_messager {

// The databases a loader has reads under way on. The database holds the loader only as a
// plain callback pointer, so when the loader goes every answer still to come is dropped there;
// otherwise a read pending at the loader's end (a shutdown right after sign-in) would answer
// into freed memory. Once every started read has answered the databases are forgotten, so a
// loader idle at its end touches none. Not copyable: it names its owner.
class AsynReadTracker {
 public:
  explicit AsynReadTracker(const void* callback) : m_callback(callback) {}
  ~AsynReadTracker() { CancelAll(); }
  AsynReadTracker(const AsynReadTracker&) = delete;
  AsynReadTracker& operator=(const AsynReadTracker&) = delete;

  // Notes a read started on `db`; answers the start's result.
  int32_t Started(orva_data::IOrvaMessengerDB* db, int32_t started) {
    if (started == 0 || db == nullptr) return started;
    ++m_underWay;
    if (std::find(m_dbs.begin(), m_dbs.end(), db) == m_dbs.end()) m_dbs.push_back(db);
    return started;
  }
  // Drops every answer still to come (the loader's unbinding forgets its reads under way).
  void CancelAll() {
    for (orva_data::IOrvaMessengerDB* db : m_dbs) db->CancelAsyncReads(m_callback);
    m_dbs.clear();
    m_underWay = 0;
  }
  // Notes an answer (each started read answers once, unless its database drops it).
  void Answered() {
    if (m_underWay > 0 && --m_underWay == 0) m_dbs.clear();
  }

 private:
  const void* m_callback;
  size_t m_underWay = 0;
  std::vector<orva_data::IOrvaMessengerDB*> m_dbs;
};

}  // namespace ns_orva_messager
