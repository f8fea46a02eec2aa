// The data model's three background loaders as it sees them: the last messages of the
// sessions, every stored mention event and every stored send info are read off the UI thread
// after sign-in and handed back to the model's containers. The model makes its loaders through
// a factory hook; until the real loaders are installed there, the default makes inert ones (a
// start answers failure and nothing ever arrives), so the model still signs in, just without
// the early last messages, mentions and send infos.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kestrinptappmodule/mmessager/MMDataContainers.h"
#include "kestrinptappmodule/mmessager/MMMessengerDataRead.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/messenger_records.h"

namespace orva_data {
class IOrvaMessengerDB;
}

namespace ns_orva_messager {

class AsynAtEventListener;

class AsynMessageLoader {
 public:
  virtual ~AsynMessageLoader() = default;
  // Binds the loader to the database; the rows of a query go to `sink`'s OnAsynQueryMessage.
  virtual void InitDB(orva_data::IOrvaMessengerDB* db, IOrvaMessageContainer* sink) = 0;
  // Starts reading the listed messages; non-zero when the read was started.
  virtual int32_t QueryMessages(const std::vector<SessionLastMessage_s>& pairs,
                                const Jvt::CStringW& text) = 0;
  // Starts reading the sessions' messages for the local search index; non-zero when started.
  virtual int32_t QueryMessagesForLocalSearchMigrate(const std::vector<Jvt::CStringW>& sessionIds,
                                                     const Jvt::CStringW& text) = 0;
  // Sign-off: forgets a pending query (its rows are dropped when they come back).
  virtual void Reset() = 0;
};

class AsynAtEventLoader {
 public:
  virtual ~AsynAtEventLoader() = default;
  virtual void InitDB(orva_data::IOrvaMessengerDB* db, IOrvaChatSessionContainer* sink) = 0;
  // Starts one read of every stored mention event; non-zero when started.
  virtual int32_t QueryAllAtEvents() = 0;
  virtual void Reset() = 0;

  // The messenger's listener, told of every session whose mention events the loader handed to
  // the data model (null: nobody is told). Not owned.
  void SetEventListener(AsynAtEventListener* listener) { m_pEventListener = listener; }
  AsynAtEventListener* eventListener() const { return m_pEventListener; }

 protected:
  // Called on the UI thread once a session's loaded events are in its container.
  void NotifyAtEventsLoaded(const Jvt::CStringW& sessionId);

 private:
  AsynAtEventListener* m_pEventListener = nullptr;
};

class AsynMessageSendInfoLoader {
 public:
  virtual ~AsynMessageSendInfoLoader() = default;
  virtual void InitDB(orva_data::IOrvaMessengerDB* db) = 0;
  virtual int32_t AsyncQueryAllMessageSendInfos() = 0;
  // The rows once the read has finished; null before that.
  virtual const std::vector<orva_data::MessageSendInfo_s>* GetLoadedSendInfos() const = 0;
  // Sign-off: clears the state and the loaded rows.
  virtual void Reset() = 0;
};

struct AsynLoaders_s {
  std::unique_ptr<AsynMessageLoader> messages;
  std::unique_ptr<AsynAtEventLoader> atEvents;
  std::unique_ptr<AsynMessageSendInfoLoader> sendInfos;
};

// Makes the three loaders of one data model. Never answers a null loader.
using AsynLoaderFactory = AsynLoaders_s (*)();

// The inert loaders.
AsynLoaders_s MakeInertAsynLoaders();
// Installs the factory the data model's constructor uses; null restores the inert one.
// Answers the factory that was installed before.
AsynLoaderFactory SetAsynLoaderFactory(AsynLoaderFactory factory);
// The loaders the data model's constructor gets; a factory answering a null loader has it
// replaced by an inert one.
AsynLoaders_s MakeAsynLoaders();

}  // namespace ns_orva_messager
