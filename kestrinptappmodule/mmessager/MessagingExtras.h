// The messaging extras the application object and the messenger use: the notification settings
// (synchronised with the user's other devices through private storage), the message filter
// that rates a received message for alerting, the link previews (linkcrawler/), the message
// templates (MessageTemplate/), the GIF cache (giphy/) and the JID and time helpers. The value
// formats of the settings items are described in docs/messaging-extras.md. Every operation is
// safe before its set-up; stopping and resetting are safe without a start. UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/MessageTemplate/OrvaMessageTemplate.h"
#include "kestrinptappmodule/giphy/GiphyInfoData.h"
#include "kestrinptappmodule/linkcrawler/LinkCrawlerImpl.h"
#include "kestrinptappmodule/sync/SyncInterfaces.h"
#include "outside/jvt/jvt_string.h"
#include "outside/jvt/jvt_time.h"

class IKVPTAppAPI;
class IOrvaNotificationHelper;
namespace outside::room {
struct NotificationItem;
class IHostNotification;
}  // namespace outside::room
namespace KV_webservice {
class IKVWebServiceAPI;
}  // namespace KV_webservice
namespace orva_data {
class IOrvaMessengerDB;
}  // namespace orva_data
namespace tqn_xmpp {
class PrivateStoreReqRunner;
}  // namespace tqn_xmpp
namespace ns_orva_syncer {
template <int N>
class PrivateStoreSyncService;
}  // namespace ns_orva_syncer

namespace ns_orva_messager {

class COrvaMessenger;
class COrvaMessengerData;
class COrvaMMXmppWrapper;
class IOrvaMessage;
struct IMMessageData;

// True when the JID names a group chat (it contains "@conference").
bool IsMucJid(const Jvt::CStringW& jid);
// A server time in seconds as this machine's clock counts it: the seconds minus the service's
// offset that MM_InitWithServerTime took, in whole seconds; 0 (no time) stays 0.
int64_t LocalTimeNormalize(int64_t serverSeconds);

// The notice of a received chat message (body, sender JID, sender name): the item filled through
// the application object's notification helper (may be null: the name given, else the JID, is
// the title), 1 when it holds a body.
int32_t FillIMNotificationItem(IOrvaNotificationHelper* helper, const Jvt::CStringW& body,
                               const Jvt::CStringW& from, const Jvt::CStringW& name,
                               outside::room::NotificationItem* item);
// The item handed to the host's notification object; the fill result, 0 without object or item.
int32_t ShowIMNotificationThrough(IOrvaNotificationHelper* helper, outside::room::IHostNotification* host,
                                  const Jvt::CStringW& body, const Jvt::CStringW& from,
                                  const Jvt::CStringW& name);
// The same with the application object's helper and the host's object of the message-queue
// service: the body the social chat client's notice seam is given.
int32_t ShowIMNotificationToHost(const Jvt::CStringW& body, const Jvt::CStringW& from,
                                 const Jvt::CStringW& name);

}  // namespace ns_orva_messager

namespace ns_im_notification {

class NotificationSettingMgrImpl;

// The settings of the single-item kinds, as the manager and the user interface see them.
struct BlockAllSetting_s {      // kind 8, the overall configuration
  int32_t blockAll = 0;         // 1: no message alerts at all
  int32_t level = 1;            // the general level: 1 every message, 2 mentions only, 3 none
  int32_t groupDefaultAll = 0;  // 1: group chats without a setting alert every message
};
struct DndSetting_s {  // kind 9, the scheduled do-not-disturb window (local time)
  int32_t enabled = 0;
  int32_t startMinute = 0;  // minutes after local midnight, 0-1439
  int32_t endMinute = 0;    // a window that ends before it starts runs over midnight
};
struct DndNowSetting_s {  // kind 12, do-not-disturb turned off for now
  int32_t off = 0;
  int64_t until = 0;  // seconds since 1970 (UTC): the end of the window it was turned off in
};
struct InCallSetting_s {  // kind 11
  int32_t muteInCall = 0;
};
struct SnoozeSetting_s {  // kind 10
  int64_t until = 0;  // seconds since 1970 (UTC); 0 no snooze
};

// A setting's values as a settings item's attributes and back (docs/messaging-extras.md).
ns_orva_syncer::PSAttrMap ToAttributes(const BlockAllSetting_s& s);
ns_orva_syncer::PSAttrMap ToAttributes(const DndSetting_s& s);
ns_orva_syncer::PSAttrMap ToAttributes(const DndNowSetting_s& s);
ns_orva_syncer::PSAttrMap ToAttributes(const InCallSetting_s& s);
ns_orva_syncer::PSAttrMap ToAttributes(const SnoozeSetting_s& s);
bool FromAttributes(const ns_orva_syncer::PSAttrMap& a, BlockAllSetting_s* s);
bool FromAttributes(const ns_orva_syncer::PSAttrMap& a, DndSetting_s* s);
bool FromAttributes(const ns_orva_syncer::PSAttrMap& a, DndNowSetting_s* s);
bool FromAttributes(const ns_orva_syncer::PSAttrMap& a, InCallSetting_s* s);
bool FromAttributes(const ns_orva_syncer::PSAttrMap& a, SnoozeSetting_s* s);
// Whether the local minute of the day lies inside the window (start included, end not).
bool DndWindowContains(const DndSetting_s& s, int32_t minuteOfDay);

// The last do-not-disturb item applied, kept as a keyed value of the messenger database so that
// the window holds before the first fetch after a start.
class LastDndSettingCache {
 public:
  void SetDatabase(orva_data::IOrvaMessengerDB* db) { m_db = db; }
  orva_data::IOrvaMessengerDB* database() const { return m_db; }
  bool Save(const DndSetting_s& s);
  bool Load(DndSetting_s* s) const;

 private:
  orva_data::IOrvaMessengerDB* m_db = nullptr;
};

// Owns the sync services of the notification settings (and the last-DND cache) and writes and
// reads their items.
class DefaultSettingAdaptor {
 public:
  // Told each object the adaptor makes ("+Name") and deletes ("-Name"), in order; null: none.
  using LifeHook = void (*)(const char* event);
  static LifeHook SetLifeHookForTesting(LifeHook hook);

  DefaultSettingAdaptor();
  ~DefaultSettingAdaptor();
  DefaultSettingAdaptor(const DefaultSettingAdaptor&) = delete;
  DefaultSettingAdaptor& operator=(const DefaultSettingAdaptor&) = delete;

  // Each service's runner and database (the host's messenger database now; null when the host
  // gives none), and the cache's database.
  void AttachServices(tqn_xmpp::PrivateStoreReqRunner* runner);
  // The eleven services, in creation order.
  std::vector<ns_orva_syncer::PSSyncableService*> GetSyncServices() const;

  // The writers: one Update change of one item, then a store; true when the change applied.
  bool ApplySettings(const BlockAllSetting_s& s);
  bool ApplySettings(const DndSetting_s& s);
  bool ApplySettings(const DndNowSetting_s& s);
  bool ApplySettings(const InCallSetting_s& s);
  bool ApplySettings(const SnoozeSetting_s& s);
  bool SetKeepAllUnreadChannelOnTop(bool on);
  bool SetShowUnreadForChannels(bool on);
  bool SetHintLineForChannels(bool on);
  // The readers: false while the kind holds no item.
  bool GetSettings(BlockAllSetting_s* s);
  bool GetSettings(DndSetting_s* s);
  bool GetSettings(DndNowSetting_s* s);
  bool GetSettings(InCallSetting_s* s);
  bool GetSettings(SnoozeSetting_s* s);
  bool GetKeepAllUnreadChannelOnTop(bool* on);
  bool GetShowUnreadForChannels(bool* on);
  bool GetHintLineForChannels(bool* on);

  // The list kinds: 6 the persons whose messages always alert, 7 the keywords that do.
  std::vector<Jvt::CStringW> GetPersons();
  std::vector<Jvt::CStringW> GetKeywords();
  // Adds and removes values of a list kind (6 or 7): one Add and one Delete change, then a
  // store; true when the changes applied.
  bool UpdateList(int32_t kind, const std::vector<Jvt::CStringW>& added,
                  const std::vector<Jvt::CStringW>& removed);

  LastDndSettingCache* lastDndCache() { return m_lastDnd.get(); }

 private:
  struct Services;
  std::unique_ptr<Services> m_services;
  std::unique_ptr<LastDndSettingCache> m_lastDnd;
};

// Told by every settings service when its data changed.
class PSEventListener : public ns_orva_syncer::PSSyncableService::EventListener {
 public:
  explicit PSEventListener(NotificationSettingMgrImpl* mgr) : m_mgr(mgr) {}
  int32_t OnPrivateStoreDataUpdated(int32_t kind) override;

 private:
  NotificationSettingMgrImpl* m_mgr;
};

// The message filter: rates a received message 2 (not to be alerted) or 1.
class MessageFilterImpl {
 public:
  // The general notification level and the messenger (whose utility hands out the settings).
  MessageFilterImpl(int32_t value, ns_orva_messager::COrvaMessenger* messenger);
  // The manager's own filter.
  MessageFilterImpl(int32_t value, NotificationSettingMgrImpl* policy);
  virtual ~MessageFilterImpl() = default;
  MessageFilterImpl(const MessageFilterImpl&) = delete;
  MessageFilterImpl& operator=(const MessageFilterImpl&) = delete;

  // 2 ("result HIT.") when the policy rates the message 2 or for a null message, else 1
  // ("result PASS."), also without a policy.
  int32_t Check(ns_orva_messager::IOrvaMessage* message);
  int32_t value() const { return m_value; }

 private:
  NotificationSettingMgrImpl* Policy() const;
  int32_t Rate(NotificationSettingMgrImpl* policy, ns_orva_messager::IOrvaMessage* message) const;

  int32_t m_value;
  ns_orva_messager::COrvaMessenger* m_messenger = nullptr;
  NotificationSettingMgrImpl* m_policy = nullptr;
};

// An update of the persons list: JIDs added and removed.
struct PersonsListUpdate_s {
  std::vector<Jvt::CStringW> added;
  std::vector<Jvt::CStringW> removed;
};

class NotificationSettingMgrImpl {
 public:
  class SettingEventListener {
   public:
    virtual ~SettingEventListener() = default;
    virtual void OnDNDSettingApplied() = 0;
    virtual void OnSnoozeSettingApplied() = 0;
    virtual void OnDNDNowSettingApplied() = 0;
  };
  // The least time between two resynchronisations.
  static constexpr int64_t kResyncIntervalSeconds = 120;

  NotificationSettingMgrImpl();
  virtual ~NotificationSettingMgrImpl();
  NotificationSettingMgrImpl(const NotificationSettingMgrImpl&) = delete;
  NotificationSettingMgrImpl& operator=(const NotificationSettingMgrImpl&) = delete;

  // The messenger utility.
  virtual void Setup(void* context);
  // The messenger and its wrapper's runner: every service gets the runner and the database, and
  // the messenger's hub registers them.
  virtual void RegisterWithMessenger(ns_orva_messager::COrvaMessenger* messenger);
  // The manager's filter (a MessageFilterImpl it owns).
  virtual void* GetMessageFilter();
  virtual void AddListener(SettingEventListener* listener);
  virtual void RemoveListener(SettingEventListener* listener);
  virtual void NotifyAppInActive();
  virtual int32_t IsInDNDWindow();      // place 29: inside the scheduled window now (local time)
  virtual int32_t IsSnoozed();          // place 30: a snooze not ended
  virtual int32_t IsDNDTurnedOffNow();  // place 34: turned off until the window ends
  virtual int32_t Operation18();        // place 18: do-not-disturb entered (recorded, logged)
  // The group sessions whose notification setting is of kind 3, and those of kind 2.
  virtual void GetKind3GroupSessions(std::vector<Jvt::CStringW>& out);
  virtual void GetKind2GroupSessions(std::vector<Jvt::CStringW>& out);
  // Place 41: the stored setting of the session; else 1 for a session that is no group chat,
  // else 1 when groups alert every message by default, else the general level; 0 without the
  // group settings or the adaptor.
  virtual int32_t TestSessionSetting(const Jvt::CStringW& sessionId);
  virtual void GetNotifyPersons(std::vector<Jvt::CStringW>& out);               // place 11
  virtual int32_t IsNotifyPerson(const Jvt::CStringW& jid);                    // place 28
  virtual int32_t ApplyNotifyPersonsUpdate(const PersonsListUpdate_s& update);  // place 3

  // Resets every service (they fetch again), at most once in two whole minutes.
  void ResyncAll();
  // A group's notification kind (1 every message, 2 mentions only, 3 none); true when stored.
  bool SetGroupSetting(const Jvt::CStringW& groupId, int32_t kind);
  int32_t GetGroupSetting(const Jvt::CStringW& groupId);
  // The scheduled window turned off until its current occurrence ends.
  bool TurnOffDNDForNow();

  // What the filter and the data model read.
  bool IsBlockAll();
  int32_t GeneralLevel();
  bool HasKeyword(const Jvt::CStringW& body);
  Jvt::CStringW MyJid();
  void SetMyJid(const Jvt::CStringW& jid) { m_myJid = jid; }

  // The listener's refresh of the manager's copy (kinds 9, 10, 12), then the notice.
  void OnSettingChanged(int32_t kind);

  DefaultSettingAdaptor* adaptor() { return m_adaptor.get(); }
  ns_orva_syncer::PrivateStoreSyncService<5>* groupSettings() { return m_mucSettings.get(); }
  PSEventListener* eventListener() { return m_eventListener.get(); }
  ns_orva_messager::COrvaMessenger* messenger() const { return m_messenger; }
  const Jvt::Time& dndEnteredAt() const { return m_dndEnteredAt; }
  // Every service of the manager: the adaptor's eleven, then the group settings.
  std::vector<ns_orva_syncer::PSSyncableService*> AllServices() const;

 private:
  std::vector<std::pair<Jvt::CStringW, int32_t>> GroupSettings();
  void RefreshCopies();

  std::unique_ptr<DefaultSettingAdaptor> m_adaptor;
  std::unique_ptr<ns_orva_syncer::PrivateStoreSyncService<5>> m_mucSettings;
  std::unique_ptr<PSEventListener> m_eventListener;
  std::unique_ptr<MessageFilterImpl> m_filter;
  std::vector<SettingEventListener*> m_listeners;
  void* m_context = nullptr;
  ns_orva_messager::COrvaMessenger* m_messenger = nullptr;
  Jvt::CStringW m_myJid;
  bool m_haveResynced = false;
  Jvt::TimeTicks m_lastResync;
  Jvt::Time m_dndEnteredAt;
  DndSetting_s m_dnd;
  SnoozeSetting_s m_snooze;
  DndNowSetting_s m_dndNow;
};

}  // namespace ns_im_notification
