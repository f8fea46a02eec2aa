// The notification settings, the link previews and the message templates as the application
// object uses them. The messaging-extras subsystem builds them; until then the manager factory
// gives recording doubles. Stopping and resetting are safe without a start.
#pragma once

#include <cstdint>
#include <vector>

#include "outside/jvt/jvt_string.h"

class IKVPTAppAPI;
namespace KV_webservice {
class IKVWebServiceAPI;
}  // namespace KV_webservice

namespace ns_orva_messager {

class COrvaMessenger;

class LinkCrawlerImpl {
 public:
  virtual ~LinkCrawlerImpl() = default;
  // The messenger utility's user value, three messenger components and its identifier text.
  virtual void Setup(void* userValue, void* a, void* b, void* c, const wchar_t* id) = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;  // place 10
};

class COrvaMessageTemplate {
 public:
  virtual ~COrvaMessageTemplate() = default;
  virtual void Reset() = 0;
  // The application's interface and the messenger; the messenger gets the template's lookup.
  virtual void Prepare(IKVPTAppAPI* app, COrvaMessenger* messenger) = 0;
  // Registers the template's result sink with the web-service module.
  virtual void RegisterResultSink(KV_webservice::IKVWebServiceAPI* webService) = 0;
  // Connects it to the messenger utility and the account data.
  virtual void Init(void* messengerUtil, void* accountData) = 0;
};

}  // namespace ns_orva_messager

namespace ns_im_notification {

class NotificationSettingMgrImpl {
 public:
  class SettingEventListener {
   public:
    virtual ~SettingEventListener() = default;
    virtual void OnDNDSettingApplied() = 0;
    virtual void OnSnoozeSettingApplied() = 0;
    virtual void OnDNDNowSettingApplied() = 0;
  };
  virtual ~NotificationSettingMgrImpl() = default;
  virtual void Setup(void* context) = 0;
  virtual void RegisterWithMessenger(ns_orva_messager::COrvaMessenger* messenger) = 0;
  virtual void* GetMessageFilter() = 0;
  virtual void AddListener(SettingEventListener* listener) = 0;
  virtual void RemoveListener(SettingEventListener* listener) = 0;
  virtual void NotifyAppInActive() = 0;
  virtual int32_t IsInDNDWindow() = 0;       // place 29
  virtual int32_t IsSnoozed() = 0;           // place 30
  virtual int32_t IsDNDTurnedOffNow() = 0;   // place 34
  virtual int32_t Operation18() = 0;         // place 18
  // The group sessions whose notification setting is of kind 3, and those of kind 2; the data
  // model orders sessions by membership only.
  virtual void GetKind3GroupSessions(std::vector<Jvt::CStringW>& out) = 0;
  virtual void GetKind2GroupSessions(std::vector<Jvt::CStringW>& out) = 0;
  // The stored setting of the session; else 1 for a session that is no group chat, else the
  // group default or the general default; 0 without settings.
  virtual int32_t TestSessionSetting(const Jvt::CStringW& sessionId) = 0;
};

}  // namespace ns_im_notification
