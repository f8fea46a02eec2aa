// Recording doubles of the data model's background loaders, and a scope that makes the data
// model's constructor get them. The doubles answer only when the test says so (`Deliver`),
// which is how a test puts the loaded rows on the UI loop at the moment it chooses. The inert
// loaders (a start answers 0, nothing ever arrives) are for suites that want the data model
// without any background read.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "kestrinptappmodule/asyn_data/MMAsynLoaders.h"

namespace ns_orva_messager::testing {

class RecordingMessageLoader final : public AsynMessageLoader {
 public:
  ~RecordingMessageLoader() override;
  void InitDB(orva_data::IOrvaMessengerDB* db, IOrvaMessageContainer* sink) override;
  int32_t QueryMessages(const std::vector<SessionLastMessage_s>& pairs, Jvt::CStringW& requestId) override;
  int32_t QueryMessagesForLocalSearchMigrate(const std::vector<Jvt::CStringW>& sessionIds,
                                             Jvt::CStringW& requestId) override;
  void Reset() override;

  // Hands the rows to the bound sink as the answer of the pending query; false (nothing
  // handed) without a sink or a pending query, e.g. after a reset.
  bool Deliver(const std::map<Jvt::CStringW, std::vector<orva_data::MessageDBRecordEx_s>>& rows);

  int32_t startAnswer = 1;
  orva_data::IOrvaMessengerDB* db = nullptr;
  IOrvaMessageContainer* sink = nullptr;
  int initCalls = 0;
  std::vector<std::vector<SessionLastMessage_s>> queries;
  std::vector<std::vector<Jvt::CStringW>> migrateQueries;
  int resets = 0;
  bool pending = false;
};

class RecordingAtEventLoader final : public AsynAtEventLoader {
 public:
  ~RecordingAtEventLoader() override;
  void InitDB(orva_data::IOrvaMessengerDB* db, IOrvaChatSessionContainer* sink) override;
  int32_t QueryAllAtEvents() override;
  void Reset() override {
    ++resets;
    SetEventListener(nullptr);
  }

  // Tells the loader's listener that the session's events were loaded, as a real loader does
  // once it handed them over.
  void DeliverLoaded(const Jvt::CStringW& sessionId) { NotifyAtEventsLoaded(sessionId); }

  int32_t startAnswer = 1;
  orva_data::IOrvaMessengerDB* db = nullptr;
  IOrvaChatSessionContainer* sink = nullptr;
  int initCalls = 0;
  int queries = 0;
  int resets = 0;
};

class RecordingSendInfoLoader final : public AsynMessageSendInfoLoader {
 public:
  ~RecordingSendInfoLoader() override;
  void InitDB(orva_data::IOrvaMessengerDB* db) override;
  int32_t AsyncQueryAllMessageSendInfos() override;
  const std::vector<orva_data::MessageSendInfo_s>* GetLoadedSendInfos() const override {
    return loaded ? &rows : nullptr;
  }
  void Reset() override;

  int32_t startAnswer = 1;
  orva_data::IOrvaMessengerDB* db = nullptr;
  int initCalls = 0;
  int queries = 0;
  int resets = 0;
  bool loaded = false;
  std::vector<orva_data::MessageSendInfo_s> rows;
};

// Loaders that never read: a start answers 0 and nothing arrives.
AsynLoaders_s MakeInertAsynLoaders();

// While it lives, every data model constructed gets recording loaders; the accessors give
// the ones made last (null once their owner has destroyed them). One at a time.
class ScopedRecordingAsynLoaders {
 public:
  ScopedRecordingAsynLoaders();
  ~ScopedRecordingAsynLoaders();
  ScopedRecordingAsynLoaders(const ScopedRecordingAsynLoaders&) = delete;
  ScopedRecordingAsynLoaders& operator=(const ScopedRecordingAsynLoaders&) = delete;

  RecordingMessageLoader* messages() const;
  RecordingAtEventLoader* atEvents() const;
  RecordingSendInfoLoader* sendInfos() const;
  int made() const;

 private:
  AsynLoaderFactory previous_;
};

}  // namespace ns_orva_messager::testing
