// The small listeners the messenger registers on its members. Each holds the user-interface
// sink the messenger hands it (null while the host has none) and calls it only while one is
// held: the messenger hands on a withdrawn sink as null, so no listener outlives the host's sink.
#pragma once

#include <cstdint>

#include "kestrinptappmodule/asyn_data/MMAsynLoaders.h"
#include "kestrinptappmodule/mmessager/MMBuddyInterfaces.h"
#include "kestrinptappmodule/mmessager/MMEventInterfaces.h"
#include "kestrinptappmodule/sync/SyncInterfaces.h"

namespace ns_orva_messager {

class COrvaMessenger;
class AsynAtEventLoader;
class IOrvaMessengerUI;
class IOrvaMessagerUtil;
class IOrvaChatSessionContainer;

// Told by the starred-session store when its list changed: stars the favourites not starred
// yet and makes sure my-notes session exists, then tells the user interface.
class StarSessionEventListener final : public ns_orva_syncer::PSSyncableService::EventListener {
 public:
  explicit StarSessionEventListener(COrvaMessenger* messenger);
  ~StarSessionEventListener() override;
  StarSessionEventListener(const StarSessionEventListener&) = delete;
  StarSessionEventListener& operator=(const StarSessionEventListener&) = delete;

  // Kind 14 only; 1 (the answer is not used).
  int32_t OnPrivateStoreDataUpdated(int32_t kind) override;

  void SetUI(IOrvaMessengerUI* ui) { m_pUI = ui; }
  IOrvaMessengerUI* ui() const { return m_pUI; }

 private:
  COrvaMessenger* m_pMessenger = nullptr;
  IOrvaMessengerUI* m_pUI = nullptr;
};

// The message service's request events as the user interface hears them: nothing while no
// user interface is set, else one call per type (types 5 and unknown ones: nothing).
class OrvaMessengerEventListener : public EventListener {
 public:
  ~OrvaMessengerEventListener() override = default;
  void OnEvent(const XMSAdaptorEvent_s& event) override;

  void SetUI(IOrvaMessengerUI* ui) { m_pUI = ui; }
  IOrvaMessengerUI* ui() const { return m_pUI; }

 protected:
  virtual void NotifyHistoryMessages(const XMSAdaptorEvent_s& event) = 0;
  virtual void NotifyChatSessionLastMessageCtx(const XMSAdaptorEvent_s& event) = 0;

  IOrvaMessengerUI* m_pUI = nullptr;
};

// The listener the messenger registers on its history adaptor (types 1, 3, 2, 5, 6, 7); the IM
// data gives the sessions whose last-message time a type-6 event sets.
class XMSMessageAdaptorEventListener final : public OrvaMessengerEventListener {
 public:
  XMSMessageAdaptorEventListener() = default;
  ~XMSMessageAdaptorEventListener() override = default;
  XMSMessageAdaptorEventListener(const XMSMessageAdaptorEventListener&) = delete;
  XMSMessageAdaptorEventListener& operator=(const XMSMessageAdaptorEventListener&) = delete;

  void SetData(IOrvaChatSessionContainer* sessions) { m_pSessions = sessions; }

 protected:
  void NotifyHistoryMessages(const XMSAdaptorEvent_s& event) override;
  void NotifyChatSessionLastMessageCtx(const XMSAdaptorEvent_s& event) override;

 private:
  IOrvaChatSessionContainer* m_pSessions = nullptr;
};

// Told the session whose mention events were loaded; hands it to the user interface.
class AsynAtEventListener final : public IOrvaAsynAtEventListener {
 public:
  AsynAtEventListener() = default;
  // Leaves the loader it listens to, so that a loader outliving it calls nobody.
  ~AsynAtEventListener();
  AsynAtEventListener(const AsynAtEventListener&) = delete;
  AsynAtEventListener& operator=(const AsynAtEventListener&) = delete;

  void OnAtEventSessionUpdated(Jvt::CStringW sessionId) override;

  void SetUI(IOrvaMessengerUI* ui) { m_pUI = ui; }
  IOrvaMessengerUI* ui() const { return m_pUI; }
  // Becomes the loader's listener (null: listens to none).
  void ListenTo(AsynAtEventLoader* loader);
  AsynAtEventLoader* loader() const { return m_pLoader; }

 private:
  IOrvaMessengerUI* m_pUI = nullptr;
  AsynAtEventLoader* m_pLoader = nullptr;
};

// My own record's texts from the application's messenger utility, for my account (index 1:
// the account selector the set-up gives the IM data).
class MessengerProfileSource final : public IOrvaMyProfileSource {
 public:
  explicit MessengerProfileSource(IOrvaMessagerUtil* util) : m_pUtil(util) {}
  virtual ~MessengerProfileSource() = default;

  Jvt::CStringW GetMyJid(int32_t accountIndex) override;
  Jvt::CStringW GetMyPhoneNumber() override;
  Jvt::CStringW GetMyFirstName() override;
  Jvt::CStringW GetMyLastName() override;
  Jvt::CStringW GetMyScreenName() override;
  Jvt::CStringW GetMyPictureUrl() override;
  Jvt::CStringW GetMyLocalAvatarPath() override;
  Jvt::CStringW GetMyEmail() override;

 private:
  IOrvaMessagerUtil* m_pUtil;
};

}  // namespace ns_orva_messager
