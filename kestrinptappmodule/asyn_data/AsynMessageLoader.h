// The message loader: two-stage message reads and the local-search migration.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "kestrinptappmodule/asyn_data/AsynReadTracker.h"
#include "kestrinptappmodule/mmessager/MMDataContainers.h"
#include "kestrinptappmodule/mmessager/MMMessengerDataRead.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/messenger_db.h"
#include "outside/jvt/messenger_records.h"

namespace ns_orva_messager {

class AsynMessageLoader : public orva_data::IAsyncReadMsgDataCallBack {
 public:
  class MessageListener {
   public:
    virtual ~MessageListener() = default;
    // `result` is valid only during the call.
    virtual void OnMessagesLoaded(const Jvt::CStringW& requestId, orva_data::MessageSessionResult* result) = 0;
  };

  AsynMessageLoader() = default;
  ~AsynMessageLoader() override;
  AsynMessageLoader(const AsynMessageLoader&) = delete;
  AsynMessageLoader& operator=(const AsynMessageLoader&) = delete;

  // First answer of a read; a flagged row makes it wait for the second. The loader takes the
  // answer's rows (the database's object, valid only during the call).
  int OnQueryMessages(const Jvt::CStringW& requestId, int reserved,
                      orva_data::MessageSessionResult* result) override;
  // Second answer: extension items and E2E parts by message id.
  int OnQueryMessagesExtraData(const Jvt::CStringW& requestId, int reserved,
                               orva_data::MessageExtraDataMap* extra) override;

  // Binds the client data's database (replacing an earlier binding); without client data the
  // binding stays as it was.
  virtual void InitDB();
  // Binds the given database and message container (the data model's route).
  virtual void InitDB(orva_data::IOrvaMessengerDB* db, IOrvaMessageContainer* container);
  // (session id, last message id) pairs; fills the request id when started.
  virtual int32_t QueryMessages(const std::vector<SessionLastMessage_s>& pairs, Jvt::CStringW& requestId);
  virtual int32_t QueryMessagesCtx(const Jvt::CStringW& sessionId, int64_t time, int64_t count,
                                   Jvt::CStringW& requestId);
  virtual int32_t QueryMessagesForLocalSearchMigrate(const std::vector<Jvt::CStringW>& sessionIds,
                                                     Jvt::CStringW& requestId);
  // Unbinds and drops every pending read; their answers are not delivered.
  virtual void Reset();

  // Consumes the answer of the migration read: its rows go to the local search index.
  bool MigrateMsgDataForLocalSearchIndex(const Jvt::CStringW& requestId,
                                         const orva_data::MessageSessionResult* result);

  void SetMessageContainer(IOrvaMessageContainer* container) { m_pMsgContainer = container; }
  // Listeners are called in the order appended and never removed. Not owned.
  void AddMessageListener(MessageListener* listener) { m_listeners.push_back(listener); }

  orva_data::IOrvaMessengerDB* db() const { return m_pDB; }
  IOrvaMessageContainer* messageContainer() const { return m_pMsgContainer; }
  size_t pendingCount() const { return m_pendingResults.size(); }
  const Jvt::CStringW& migrationRequestId() const { return m_migrateRequestId; }

 private:
  void DeliverPending(const Jvt::CStringW& requestId);

  AsynReadTracker m_reads{static_cast<const orva_data::IAsyncReadMsgDataCallBack*>(this)};
  orva_data::IOrvaMessengerDB* m_pDB = nullptr;
  IOrvaMessageContainer* m_pMsgContainer = nullptr;
  std::map<Jvt::CStringW, std::unique_ptr<orva_data::MessageSessionResult>> m_pendingResults;
  std::vector<MessageListener*> m_listeners;
  Jvt::CStringW m_migrateRequestId;
};

}  // namespace ns_orva_messager
