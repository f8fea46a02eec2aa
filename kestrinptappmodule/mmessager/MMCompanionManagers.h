// The messenger's companions that the application object creates and frees (files, stickers,
// call history, notification settings, link previews, group-member sync, message templates,
// unsupported messages, search, push notifications, the SIP helper manager), as the
// application object uses them. Their subsystems build them; until then the manager factory
// gives doubles. Stopping and resetting are safe without a start.
#pragma once

#include <cstdint>

class IKVPTAppAPI;
namespace KV_webservice {
class IKVWebServiceAPI;
}  // namespace KV_webservice

namespace ns_orva_messager {

class COrvaMessenger;

class MSGFileContentMgr {
 public:
  virtual ~MSGFileContentMgr() = default;
};
class MSGFileInfoChecker {
 public:
  virtual ~MSGFileInfoChecker() = default;
};
class PrivateStickerMgrImp {
 public:
  virtual ~PrivateStickerMgrImp() = default;
};
class LinkCrawlerImpl {
 public:
  virtual ~LinkCrawlerImpl() = default;
  virtual void Stop() = 0;
};
class SyncGroupMemberImpl {
 public:
  virtual ~SyncGroupMemberImpl() = default;
  virtual void Stop() = 0;
};
class UnsupportMessageMgrImpl {
 public:
  virtual ~UnsupportMessageMgrImpl() = default;
};
class SearchMgrImpl {
 public:
  virtual ~SearchMgrImpl() = default;
};
class MetricsCacheBroker {
 public:
  virtual ~MetricsCacheBroker() = default;
};

class COrvaMessageTemplate {
 public:
  virtual ~COrvaMessageTemplate() = default;
  virtual void Reset() = 0;
  // The application's interface and the messenger; the messenger gets the template's lookup.
  virtual void Prepare(IKVPTAppAPI* app, COrvaMessenger* messenger) = 0;
  // Registers the template's result sink with the web-service module.
  virtual void RegisterResultSink(KV_webservice::IKVWebServiceAPI* webService) = 0;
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
  virtual void AddListener(SettingEventListener* listener) = 0;
  virtual void RemoveListener(SettingEventListener* listener) = 0;
  virtual void NotifyAppInActive() = 0;
};

}  // namespace ns_im_notification

namespace ns_phone {

class CallHistoryMgrImp {
 public:
  virtual ~CallHistoryMgrImp() = default;
};

// The SIP helper-process manager.
class OrvaAssistantAppMgr {
 public:
  virtual ~OrvaAssistantAppMgr() = default;
  // Whether it holds its SIP call-service manager.
  virtual bool HasCallServiceMgr() = 0;
  virtual void SetCallServiceApp(IKVPTAppAPI* app) = 0;
  virtual void SetCallServiceWebService(KV_webservice::IKVWebServiceAPI* webService) = 0;
  // Asks the helper process to exit.
  virtual void OnAppWillTerm() = 0;
};

}  // namespace ns_phone

namespace ns_qpns {

class QpnsMgrImpl {
 public:
  virtual ~QpnsMgrImpl() = default;
};

}  // namespace ns_qpns
