// The two index searchers: the local message index and the local file index.
#pragma once

#include <cstdint>
#include <vector>

#include "kestrinptappmodule/asyn_data/AsynReadTracker.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/messenger_db.h"
#include "outside/jvt/messenger_records.h"

namespace ns_orva_messager {

class AsynMessageIndexSearcher : public orva_data::ISearchMessageIndexCallBack {
 public:
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void OnSearchMsgIndex(const Jvt::CStringW& requestId, std::vector<orva_data::MessageIndexHit_s>* hits,
                                  orva_data::MessageSessionResult* sessions) = 0;
  };

  AsynMessageIndexSearcher() = default;
  ~AsynMessageIndexSearcher() override = default;
  AsynMessageIndexSearcher(const AsynMessageIndexSearcher&) = delete;
  AsynMessageIndexSearcher& operator=(const AsynMessageIndexSearcher&) = delete;

  int OnSearchMessageIndexResult(const Jvt::CStringW& requestId, std::vector<orva_data::MessageIndexHit_s>* hits,
                                 orva_data::MessageSessionResult* sessions) override;

  // Binds again on every call.
  void InitDB();
  void InitDB(orva_data::IOrvaMessengerDB* db) { m_pDB = db; }
  int32_t SearchMessageIndex(const orva_data::SearchMessageIndexParam_s& request, Jvt::CStringW& requestId);
  // Unbinds and drops every search under way; their answers are not delivered.
  void Reset() {
    m_reads.CancelAll();
    m_pDB = nullptr;
  }

  void SetListener(Listener* listener) { m_pListener = listener; }
  orva_data::IOrvaMessengerDB* db() const { return m_pDB; }

 private:
  AsynReadTracker m_reads{static_cast<const orva_data::ISearchMessageIndexCallBack*>(this)};
  orva_data::IOrvaMessengerDB* m_pDB = nullptr;
  Listener* m_pListener = nullptr;
};

class AsynFileIndexSearcher : public orva_data::ISearchFileIndexCallBack {
 public:
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void OnSearchFileIndex(const Jvt::CStringW& requestId, std::vector<orva_data::FileIndexHit_s>* hits) = 0;
  };

  AsynFileIndexSearcher() = default;
  ~AsynFileIndexSearcher() override = default;
  AsynFileIndexSearcher(const AsynFileIndexSearcher&) = delete;
  AsynFileIndexSearcher& operator=(const AsynFileIndexSearcher&) = delete;

  int OnSearchFileIndexResult(const Jvt::CStringW& requestId, std::vector<orva_data::FileIndexHit_s>* hits) override;

  void InitDB();
  void InitDB(orva_data::IOrvaMessengerDB* db) { m_pDB = db; }
  int32_t SearchFileIndex(const orva_data::SearchFileIndexParam_s& request, Jvt::CStringW& requestId);
  // Unbinds and drops every search under way; their answers are not delivered.
  void Reset() {
    m_reads.CancelAll();
    m_pDB = nullptr;
  }

  void SetListener(Listener* listener) { m_pListener = listener; }
  orva_data::IOrvaMessengerDB* db() const { return m_pDB; }

 private:
  AsynReadTracker m_reads{static_cast<const orva_data::ISearchFileIndexCallBack*>(this)};
  orva_data::IOrvaMessengerDB* m_pDB = nullptr;
  Listener* m_pListener = nullptr;
};

}  // namespace ns_orva_messager
