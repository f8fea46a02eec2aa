// The at-event loader: the stored mentions of every session.
#pragma once

#include <cstdint>
#include <vector>

#include "kestrinptappmodule/asyn_data/AsynReadTracker.h"
#include "kestrinptappmodule/mmessager/MMDataContainers.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/messenger_db.h"
#include "outside/jvt/messenger_records.h"

namespace ns_orva_messager {

// Told of every session whose stored mentions reached its at-event container.
class IOrvaAsynAtEventListener {
 public:
  virtual void OnAtEventSessionUpdated(Jvt::CStringW sessionId) = 0;

 protected:
  ~IOrvaAsynAtEventListener() = default;
};

class AsynAtEventLoader : public orva_data::IAsyncReadAtEventDataCallBack {
 public:
  AsynAtEventLoader() = default;
  ~AsynAtEventLoader() override = default;
  AsynAtEventLoader(const AsynAtEventLoader&) = delete;
  AsynAtEventLoader& operator=(const AsynAtEventLoader&) = delete;

  int OnQueryAllAtEvents(std::vector<orva_data::AtEventDBRecord_s>* events) override;

  // Binds the client data's database once.
  virtual void InitDB();
  virtual void InitDB(orva_data::IOrvaMessengerDB* db, IOrvaChatSessionContainer* sessions);
  // One read at a time.
  virtual int32_t QueryAllAtEvents();
  // The data model's clearing: database, container, busy flag and listener.
  virtual void Reset();

  // Null: nobody is told. Not owned.
  void SetEventListener(IOrvaAsynAtEventListener* listener) { m_pListener = listener; }
  IOrvaAsynAtEventListener* eventListener() const { return m_pListener; }
  orva_data::IOrvaMessengerDB* db() const { return m_pDB; }
  bool busy() const { return m_busy != 0; }

 protected:
  void NotifyAtEventsLoaded(const Jvt::CStringW& sessionId);

 private:
  AsynReadTracker m_reads{static_cast<const orva_data::IAsyncReadAtEventDataCallBack*>(this)};
  orva_data::IOrvaMessengerDB* m_pDB = nullptr;
  IOrvaChatSessionContainer* m_pSessionContainer = nullptr;
  int m_busy = 0;
  IOrvaAsynAtEventListener* m_pListener = nullptr;
};

}  // namespace ns_orva_messager
