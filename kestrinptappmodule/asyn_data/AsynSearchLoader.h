// The recent-search loader: the stored recent-search items.
#pragma once

#include <cstdint>
#include <vector>

#include "kestrinptappmodule/asyn_data/AsynReadTracker.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/messenger_db.h"
#include "outside/jvt/messenger_records.h"

namespace ns_orva_messager {

// Told the stored recent-search items once they are read.
class IOrvaAsynReadSearchDataListener {
 public:
  virtual void NotifyAsynReadSearchDataReady(const std::vector<orva_data::SearchItem_s>& items) = 0;

 protected:
  ~IOrvaAsynReadSearchDataListener() = default;
};

class AsynSearchLoader : public orva_data::IAsyncReadSearchDataCallBack {
 public:
  AsynSearchLoader() = default;
  ~AsynSearchLoader() override = default;
  AsynSearchLoader(const AsynSearchLoader&) = delete;
  AsynSearchLoader& operator=(const AsynSearchLoader&) = delete;

  // Null items reach the listener as an empty list; without a listener the rows are dropped and
  // this answers 0.
  int OnQueryAllSearchItems(std::vector<orva_data::SearchItem_s>* items) override;

  void InitDB();
  // Replaces the binding on each call, while the plain InitDB leaves a bound database alone.
  void InitDB(orva_data::IOrvaMessengerDB* db);
  int32_t QueryAllSearchItems();
  // The search manager's unbinding: database, busy flag and listener.
  void Reset();

  void SetListener(IOrvaAsynReadSearchDataListener* listener) { m_pListener = listener; }
  orva_data::IOrvaMessengerDB* db() const { return m_pDB; }
  bool busy() const { return m_busy != 0; }

 private:
  // Names the callback base rather than the whole object, because a void pointer made from the
  // derived type need not equal the base's address. Its destructor cancels the pending reads,
  // which is why the loader's own can stay defaulted.
  AsynReadTracker m_reads{static_cast<const orva_data::IAsyncReadSearchDataCallBack*>(this)};
  orva_data::IOrvaMessengerDB* m_pDB = nullptr;
  int m_busy = 0;
  IOrvaAsynReadSearchDataListener* m_pListener = nullptr;
};

}  // namespace ns_orva_messager
