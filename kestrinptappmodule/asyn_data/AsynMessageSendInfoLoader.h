// The send-info loader: the stored send infos of the messages.
#pragma once

#include <cstdint>
#include <vector>

#include "kestrinptappmodule/asyn_data/AsynReadTracker.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/messenger_db.h"
#include "outside/jvt/messenger_records.h"

namespace ns_orva_messager {

class AsynMessageSendInfoLoader : public orva_data::IAsyncReadMessageSendInfoCallBack {
 public:
  AsynMessageSendInfoLoader() = default;
  ~AsynMessageSendInfoLoader() override = default;
  AsynMessageSendInfoLoader(const AsynMessageSendInfoLoader&) = delete;
  AsynMessageSendInfoLoader& operator=(const AsynMessageSendInfoLoader&) = delete;

  int OnQueryAllMessageSendInfos(std::vector<orva_data::MessageSendInfo_s>* infos) override;

  virtual void InitDB();
  virtual void InitDB(orva_data::IOrvaMessengerDB* db);
  virtual int32_t AsyncQueryAllMessageSendInfos();
  // The kept rows once an answer came; null before.
  virtual const std::vector<orva_data::MessageSendInfo_s>* GetLoadedSendInfos() const {
    return m_loaded != 0 ? &m_sendInfos : nullptr;
  }
  // The data model's clearing: database, busy and loaded flags, the kept rows.
  virtual void Reset();

  orva_data::IOrvaMessengerDB* db() const { return m_pDB; }
  bool busy() const { return m_busy != 0; }

 private:
  AsynReadTracker m_reads{static_cast<const orva_data::IAsyncReadMessageSendInfoCallBack*>(this)};
  orva_data::IOrvaMessengerDB* m_pDB = nullptr;
  int m_busy = 0;
  int m_loaded = 0;
  std::vector<orva_data::MessageSendInfo_s> m_sendInfos;
};

}  // namespace ns_orva_messager
