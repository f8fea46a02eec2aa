// The group member loader: a group's stored members.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "kestrinptappmodule/asyn_data/AsynReadTracker.h"
#include "kestrinptappmodule/mmessager/MMDataContainers.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/messenger_db.h"
#include "outside/jvt/messenger_records.h"

namespace ns_orva_messager {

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

}  // namespace ns_orva_messager
