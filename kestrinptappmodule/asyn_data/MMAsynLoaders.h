// The messenger's background readers of its database: the message loader (two-stage reads
// and the local-search migration), the at-event, send-info and recent-search loaders, and the
// two index searchers. Every start answers at once (non-zero: started, the request id filled);
// the database answers later on the UI loop, never from inside the start, through the
// callback base each class brings. Nothing here locks: starts, answers and resets all run on
// the UI thread.
//
// The data model makes its three loaders through a factory hook (tests install doubles
// there); without one it gets these real loaders.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "kestrinptappmodule/mmessager/MMDataContainers.h"
#include "kestrinptappmodule/mmessager/MMMessengerDataRead.h"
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

// Told the stored recent-search items once they are read.
class IOrvaAsynReadSearchDataListener {
 public:
  virtual void NotifyAsynReadSearchDataReady(const std::vector<orva_data::SearchItem_s>& items) = 0;

 protected:
  ~IOrvaAsynReadSearchDataListener() = default;
};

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

class AsynSearchLoader : public orva_data::IAsyncReadSearchDataCallBack {
 public:
  AsynSearchLoader() = default;
  ~AsynSearchLoader() override = default;
  AsynSearchLoader(const AsynSearchLoader&) = delete;
  AsynSearchLoader& operator=(const AsynSearchLoader&) = delete;

  int OnQueryAllSearchItems(std::vector<orva_data::SearchItem_s>* items) override;

  void InitDB();
  void InitDB(orva_data::IOrvaMessengerDB* db);
  int32_t QueryAllSearchItems();
  // The search manager's unbinding: database, busy flag and listener.
  void Reset();

  void SetListener(IOrvaAsynReadSearchDataListener* listener) { m_pListener = listener; }
  orva_data::IOrvaMessengerDB* db() const { return m_pDB; }
  bool busy() const { return m_busy != 0; }

 private:
  AsynReadTracker m_reads{static_cast<const orva_data::IAsyncReadSearchDataCallBack*>(this)};
  orva_data::IOrvaMessengerDB* m_pDB = nullptr;
  int m_busy = 0;
  IOrvaAsynReadSearchDataListener* m_pListener = nullptr;
};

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

// Told when a group's stored member read has finished (applied or not).
class IOrvaAsynReadGroupMemberListener {
 public:
  virtual void NotifyAsynReadGroupMemberReady(const Jvt::CStringW& groupId) = 0;  // 0

 protected:
  ~IOrvaAsynReadGroupMemberListener() = default;
};

// Reads a group's stored members, one read at a time per group id; the answer fills a group
// that has no members yet.
class AsynGroupMemberLoader : public orva_data::IAsynReadGroupMemberDataCallBack {
 public:
  AsynGroupMemberLoader() = default;
  ~AsynGroupMemberLoader() override = default;
  AsynGroupMemberLoader(const AsynGroupMemberLoader&) = delete;
  AsynGroupMemberLoader& operator=(const AsynGroupMemberLoader&) = delete;

  int OnQueryAllGroupMembers(const Jvt::CStringW& groupId, std::vector<Jvt::CStringW>* members) override;

  // Binds the client data's database when unbound.
  void InitDB();
  void InitDB(orva_data::IOrvaMessengerDB* db) { m_pDB = db; }
  int32_t SyncQueryAllGroupMembers(const Jvt::CStringW& groupId);
  int32_t AsynQueryAllGroupMembers(const Jvt::CStringW& groupId);
  void SetListener(IOrvaAsynReadGroupMemberListener* listener) { m_pListener = listener; }
  void SetGroupContainer(IOrvaGroupContainer* groups) { m_pGroupContainer = groups; }
  // Forgets the database, the reads under way, the listener and the container.
  void Reset();

  orva_data::IOrvaMessengerDB* db() const { return m_pDB; }
  bool IsReadUnderWay(const Jvt::CStringW& groupId) const;

 private:
  // A read's members, from the database's answer or the synchronous read.
  int ApplyMembers(const Jvt::CStringW& groupId, std::vector<Jvt::CStringW>* members);
  // Ends a group's read: its mark goes and the listener hears of it.
  void Finish(const Jvt::CStringW& groupId);

  AsynReadTracker m_reads{static_cast<const orva_data::IAsynReadGroupMemberDataCallBack*>(this)};
  orva_data::IOrvaMessengerDB* m_pDB = nullptr;
  std::map<Jvt::CStringW, int32_t> m_readsUnderWay;
  IOrvaAsynReadGroupMemberListener* m_pListener = nullptr;
  IOrvaGroupContainer* m_pGroupContainer = nullptr;
};

struct AsynLoaders_s {
  std::unique_ptr<AsynMessageLoader> messages;
  std::unique_ptr<AsynAtEventLoader> atEvents;
  std::unique_ptr<AsynMessageSendInfoLoader> sendInfos;
};

// Makes the three loaders of one data model. Never answers a null loader.
using AsynLoaderFactory = AsynLoaders_s (*)();

// Installs the factory the data model's constructor uses; null restores the real loaders.
// Answers the factory that was installed before.
AsynLoaderFactory SetAsynLoaderFactory(AsynLoaderFactory factory);
// The loaders the data model's constructor gets; a loader a factory leaves null is a real one.
AsynLoaders_s MakeAsynLoaders();

}  // namespace ns_orva_messager
