// The group-member synchronizer: tells the messenger which groups' stored members to read and
// reads them through its member loader, once per group at a time. The application object makes
// one, binds it after each web sign-in and unbinds it at logout, before the next binding and at
// termination. Unbinding without a binding is safe.
#pragma once

#include <cstdint>
#include <memory>

#include "outside/jvt/jvt_string.h"
#include "kestrinptappmodule/asyn_data/MMAsynLoaders.h"

namespace ns_orva_messager {

class IOrvaGroupContainer;
class ISyncGroupMemberMUC;

// Told when a group's member read finished.
class IGroupMemberReadyListener {
 public:
  virtual void GroupMemberReadyListener_Slot0() {}  // 0
  virtual void OnGroupMemberReady(const Jvt::CStringW& groupId) = 0;  // 1

 protected:
  ~IGroupMemberReadyListener() = default;
};

class IGroupMemberSynchronizer {
 public:
  virtual ~IGroupMemberSynchronizer() = default;  // 0
  virtual void SetGroupMemberReadyListener(IGroupMemberReadyListener* listener) = 0;  // 1
  virtual int32_t AsynQueryAllGroupMembers(const Jvt::CStringW& groupId) = 0;  // 2
  virtual int32_t SyncQueryAllGroupMembers(const Jvt::CStringW& groupId) = 0;  // 3
  virtual int32_t SyncGroupMemberFromMUC(const Jvt::CStringW& groupId) = 0;  // 4
  virtual int32_t NeedAsynReadGroupMember(const Jvt::CStringW& groupId) = 0;  // 5
  virtual int32_t NeedSyncGroupMemberFromXmpp(const Jvt::CStringW& groupId) = 0;  // 6
};

class SyncGroupMemberImpl : public IGroupMemberSynchronizer, public IOrvaAsynReadGroupMemberListener {
 public:
  SyncGroupMemberImpl();
  ~SyncGroupMemberImpl() override;
  SyncGroupMemberImpl(const SyncGroupMemberImpl&) = delete;
  SyncGroupMemberImpl& operator=(const SyncGroupMemberImpl&) = delete;

  void SetGroupMemberReadyListener(IGroupMemberReadyListener* listener) override;
  int32_t AsynQueryAllGroupMembers(const Jvt::CStringW& groupId) override;
  int32_t SyncQueryAllGroupMembers(const Jvt::CStringW& groupId) override;
  int32_t SyncGroupMemberFromMUC(const Jvt::CStringW& groupId) override;
  int32_t NeedAsynReadGroupMember(const Jvt::CStringW& groupId) override;
  int32_t NeedSyncGroupMemberFromXmpp(const Jvt::CStringW& groupId) override;

  void NotifyAsynReadGroupMemberReady(const Jvt::CStringW& groupId) override;

  // The binding: the messenger's group-chat manager and group container, the loader's database.
  virtual void Start(ISyncGroupMemberMUC* muc, IOrvaGroupContainer* groups);
  // The unbinding at termination and at logout (the loader itself stays).
  virtual void Stop();
  virtual void Reset();

  AsynGroupMemberLoader* loader() const { return m_pLoader.get(); }

 private:
  IOrvaGroupContainer* m_pGroupContainer = nullptr;
  std::unique_ptr<AsynGroupMemberLoader> m_pLoader;
  IGroupMemberReadyListener* m_pReadyListener = nullptr;
  ISyncGroupMemberMUC* m_pMUC = nullptr;
};

}  // namespace ns_orva_messager
