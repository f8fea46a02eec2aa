// Message history retention: the service may impose an erase time, and every message older than
// it must leave this device too. This object decides when to ask for the erase time (about once a
// day, at a random moment in the first seconds after local midnight), starts the database's
// query of the outdated messages when a newer erase time arrived, deletes what the query returns
// from the database and the open sessions, and tells the user interface.
#pragma once

#include <cstdint>
#include <vector>

#include "kestrinptappmodule/asyn_data/MMAsynLoaders.h"
#include "kestrinptappmodule/mmessager/MMEventInterfaces.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/messenger_db.h"

namespace ns_orva_messager {

class IOrvaChatSessionContainer;
class IOrvaMessengerUI;

class OutdatedHistoryData : public orva_data::IAsyncReadMsgDataCallBack, public IOutdatedHistoryData {
 public:
  OutdatedHistoryData() = default;
  ~OutdatedHistoryData() override = default;

  void Init(IOrvaChatSessionContainer* sessions);
  bool NeedFetchMsgEraseTime();
  int64_t GetEraseTime() override { return m_eraseTime; }
  void DeleteAllOutdatedHistory(const std::vector<Jvt::CStringW>& sessionIds, const Jvt::CStringW& eraseTime,
                                const Jvt::CStringW& myJid);
  int OnQueryMessages(const Jvt::CStringW& requestId, int reserved, orva_data::MessageSessionResult* result) override;
  int OnQueryMessagesExtraData(const Jvt::CStringW&, int, orva_data::MessageExtraDataMap*) override { return 0; }

  // Local midnight at the start of the day on which now + 24 hours falls, plus q_rand() ms.
  static Jvt::Time ComputeNextFetchTime();

  // What the messenger sets when an erase time arrived, and clears when it goes offline.
  void SetUISink(IOrvaMessengerUI* ui) { m_ui = ui; }
  IOrvaMessengerUI* uiSink() const { return m_ui; }
  void StoreEraseTime(int64_t eraseTime, Jvt::Time arrival) {
    m_eraseTime = eraseTime;
    m_pendingDelete = 1;
    m_eraseArrival = arrival;
  }
  void SetPendingDelete(int32_t pending) { m_pendingDelete = pending; }
  int32_t PendingDelete() const { return m_pendingDelete; }
  Jvt::Time NextFetchTime() const { return m_nextFetch; }
  Jvt::Time LastFetchTime() const { return m_lastFetch; }
  Jvt::Time EraseArrival() const { return m_eraseArrival; }
  // Going offline: pointers and times cleared; the pending-delete flag stays.
  void GoOffline();

 private:
  orva_data::IOrvaMessengerDB* m_db = nullptr;   // not owned
  IOrvaMessengerUI* m_ui = nullptr;              // not owned
  int64_t m_eraseTime = 0;                       // ms of server time; 0: none yet
  int32_t m_pendingDelete = 0;
  Jvt::Time m_eraseArrival;
  IOrvaChatSessionContainer* m_sessions = nullptr;  // not owned
  Jvt::Time m_nextFetch;
  Jvt::Time m_lastFetch;
  // Last, so it goes first: a query still under way when this object goes is dropped by the
  // database instead of answering into freed memory.
  AsynReadTracker m_reads{static_cast<const orva_data::IAsyncReadMsgDataCallBack*>(this)};
};

}  // namespace ns_orva_messager
