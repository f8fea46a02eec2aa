// The notification settings: the adaptor over the settings' sync services, the manager the
// application object asks, and the listener that refreshes the manager when another device
// changed a setting.
#include <algorithm>
#include <cstdlib>
#include <cwctype>

#include "kestrinptappmodule/mmessager/MMBuddyInterfaces.h"
#include "kestrinptappmodule/mmessager/MMMessagerUtil.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/MessagingExtras.h"
#include "kestrinptappmodule/sync/PrivateStoreSyncService.h"
#include "kestrinptappmodule/sync/SingleItemPrivateStoreSyncService.h"
#include "outside/jvt/client_data.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/messenger_db.h"
#include "platform/clock/clock.h"
#include "platform/text/text.h"

namespace ns_im_notification {

using namespace ns_orva_syncer;

namespace {

// One hook for the whole process; it stays null unless SetLifeHookForTesting puts one in.
DefaultSettingAdaptor::LifeHook g_lifeHook = nullptr;

// The event text often comes from a temporary string, so a hook that keeps it must copy it before
// it returns.
void Life(const char* event) {
  if (g_lifeHook != nullptr) g_lifeHook(event);
}

// The keyed value of the messenger database that holds the last do-not-disturb item.
constexpr wchar_t kLastDndKey[] = L"notification.last_dnd";

// The whole text has to be a decimal number: "3" gives 3, while a missing name, an empty text or
// "3x" gives the fallback. Callers thus can't tell a bad value from an absent one.
int32_t IntOf(const PSAttrMap& a, const char* name, int32_t fallback) {
  auto it = a.find(name);
  if (it == a.end() || it->second.empty()) return fallback;
  char* end = nullptr;
  const long v = std::strtol(it->second.c_str(), &end, 10);
  return end != nullptr && *end == '\0' ? static_cast<int32_t>(v) : fallback;
}

// The 64-bit twin of IntOf, with the same fallback rules; the "until" times are read through it
// because they are seconds since 1970.
int64_t Int64Of(const PSAttrMap& a, const char* name, int64_t fallback) {
  auto it = a.find(name);
  if (it == a.end() || it->second.empty()) return fallback;
  char* end = nullptr;
  const long long v = std::strtoll(it->second.c_str(), &end, 10);
  return end != nullptr && *end == '\0' ? static_cast<int64_t>(v) : fallback;
}

// "HH:MM" for a minute of the day, and back (-1 for anything else).
std::string HourMinute(int32_t minute) {
  char buf[24];  // room for any int pair, though a minute of the day needs six
  std::snprintf(buf, sizeof buf, "%02d:%02d", minute / 60, minute % 60);
  return buf;
}

int32_t MinuteOf(const std::string& text) {
  if (text.size() != 5 || text[2] != ':') return -1;
  for (size_t i : {0u, 1u, 3u, 4u})
    if (text[i] < '0' || text[i] > '9') return -1;
  // The checks above leave exactly four digits around a colon, so "07:30" gives 7 * 60 + 30 = 450.
  // "7:30" has already failed on its length, and "24:00" fails on the hour below, which keeps
  // results within 0 to 1439.
  const int32_t h = (text[0] - '0') * 10 + (text[1] - '0');
  const int32_t m = (text[3] - '0') * 10 + (text[4] - '0');
  if (h > 23 || m > 59) return -1;
  return h * 60 + m;
}

int64_t NowSeconds() { return Jvt::Time::Now().ToTimeT(); }

// Local time, not UTC: the do-not-disturb window is kept as minutes of the user's own day.
int32_t LocalMinuteNow() {
  const plat::clock::local_time_t t = plat::clock::local_now();
  return t.hour * 60 + t.minute;
}

// The key is made from the kind alone, so the items of a list kind differ in their attributes, not
// in their key.
PSSyncItem_s ItemOfKind(int32_t kind, PSAttrMap values) {
  PSSyncItem_s item;
  MakePSSyncKey(kind, &item.key);
  item.attributes = std::move(values);
  return item;
}

// One Update change of one item through the service, then a store.
template <typename Service>
bool WriteSingle(Service* svc, int32_t kind, PSAttrMap values) {
  // A null service is a plain failure. Otherwise the change is applied and the service stores even
  // when the change was not accepted; success means that ApplyLocalChanges answered 1 for the
  // single change handed to it.
  if (svc == nullptr) return false;
  SyncEntityPtr entity;
  svc->CreateEntity({ItemOfKind(kind, std::move(values))}, &entity);
  SyncChangeList changes;
  changes.emplace_back(Update, entity);
  const int32_t applied = svc->ApplyLocalChanges(changes);
  svc->StoreNow();
  return applied == 1;
}

// Appends the items of every entity of kind N to the caller's vector, skipping entities whose data
// can't be read as that kind. The answer tells whether the vector holds anything afterwards, so
// callers pass an empty one.
template <int N, typename Service>
bool ReadItems(Service* svc, std::vector<PSSyncItem_s>* items) {
  if (svc == nullptr) return false;
  for (const SyncEntityPtr& entity : svc->GetEntities(N)) {
    std::vector<PSSyncItem_s> part;
    if (GetSyncEntityData<N>(entity, &part)) items->insert(items->end(), part.begin(), part.end());
  }
  return !items->empty();
}

// For kinds that hold one item: the first item found supplies the attributes and others are
// ignored. On failure the output is left as it was.
template <int N, typename Service>
bool ReadSingle(Service* svc, PSAttrMap* values) {
  std::vector<PSSyncItem_s> items;
  if (!ReadItems<N>(svc, &items)) return false;
  *values = items.front().attributes;
  return true;
}

// A missing "on" is a failure, which lets a caller tell "never set" from "off"; a present value
// other than "1" reads as off.
bool ReadFlag(const PSAttrMap& a, bool* on) {
  auto it = a.find("on");
  if (it == a.end()) return false;
  *on = it->second == "1";
  return true;
}

std::string Text(const Jvt::CStringW& s) { return Jvt::WideToUTF8(s.view()).str(); }

}  // namespace

// ---- value formats ----

PSAttrMap ToAttributes(const BlockAllSetting_s& s) {
  // Each flag is compared with 0 first, so any non-zero value is written as "1". The names here
  // must match those FromAttributes looks up for the same type.
  return {{"blockall", std::to_string(s.blockAll != 0)},
          {"level", std::to_string(s.level)},
          {"groupall", std::to_string(s.groupDefaultAll != 0)}};
}
// The window travels as two clock texts, for instance 1320 and 420 as "22:00" and "07:00".
PSAttrMap ToAttributes(const DndSetting_s& s) {
  return {{"enable", std::to_string(s.enabled != 0)},
          {"start", HourMinute(s.startMinute)},
          {"end", HourMinute(s.endMinute)}};
}
PSAttrMap ToAttributes(const DndNowSetting_s& s) {
  return {{"off", std::to_string(s.off != 0)}, {"until", std::to_string(s.until)}};
}
PSAttrMap ToAttributes(const InCallSetting_s& s) { return {{"mute", std::to_string(s.muteInCall != 0)}}; }
PSAttrMap ToAttributes(const SnoozeSetting_s& s) { return {{"until", std::to_string(s.until)}}; }

// Either "blockall" or "level" is enough to accept the item, and what is missing takes its
// default. A level outside 1 to 3 becomes 1, so callers such as TestSessionSetting can pass it on
// without checking the range.
bool FromAttributes(const PSAttrMap& a, BlockAllSetting_s* s) {
  if (a.find("blockall") == a.end() && a.find("level") == a.end()) return false;
  s->blockAll = IntOf(a, "blockall", 0) != 0;
  s->level = IntOf(a, "level", 1);
  if (s->level < 1 || s->level > 3) s->level = 1;
  s->groupDefaultAll = IntOf(a, "groupall", 0) != 0;
  return true;
}
bool FromAttributes(const PSAttrMap& a, DndSetting_s* s) {
  auto start = a.find("start");
  auto end = a.find("end");
  if (start == a.end() || end == a.end()) return false;
  // Both times are parsed before anything is written, so an item with one bad time leaves the
  // caller's setting whole. RegisterWithMessenger relies on this when it reads straight into
  // m_dnd.
  const int32_t from = MinuteOf(start->second);
  const int32_t to = MinuteOf(end->second);
  if (from < 0 || to < 0) return false;
  s->enabled = IntOf(a, "enable", 0) != 0;
  s->startMinute = from;
  s->endMinute = to;
  return true;
}
// "off" is required, but a missing or unreadable "until" becomes 0, which IsDNDTurnedOffNow treats
// as already over.
bool FromAttributes(const PSAttrMap& a, DndNowSetting_s* s) {
  if (a.find("off") == a.end()) return false;
  s->off = IntOf(a, "off", 0) != 0;
  s->until = Int64Of(a, "until", 0);
  return true;
}
bool FromAttributes(const PSAttrMap& a, InCallSetting_s* s) {
  if (a.find("mute") == a.end()) return false;
  s->muteInCall = IntOf(a, "mute", 0) != 0;
  return true;
}
bool FromAttributes(const PSAttrMap& a, SnoozeSetting_s* s) {
  if (a.find("until") == a.end()) return false;
  s->until = Int64Of(a, "until", 0);
  return true;
}

// The start minute belongs to the window and the end minute does not. With 22:00 to 07:00 (1320 to
// 420) the minutes 1410 (23:30) and 419 (06:59) are inside and 420 is outside. Equal start and end
// mean an empty window, not a whole day.
bool DndWindowContains(const DndSetting_s& s, int32_t minute) {
  if (s.enabled == 0 || s.startMinute == s.endMinute) return false;
  if (s.startMinute < s.endMinute) return minute >= s.startMinute && minute < s.endMinute;
  return minute >= s.startMinute || minute < s.endMinute;  // over midnight
}

// ---- the last-DND cache ----

bool LastDndSettingCache::Save(const DndSetting_s& s) {
  // Without a database, before AttachServices has handed one over, both Save and Load just answer
  // false.
  if (m_db == nullptr) return false;
  std::string text;
  (void)MapToJsonText(ToAttributes(s), &text);
  return m_db->SetSettingValue(kLastDndKey, Jvt::UTF8ToWide(text)) != 0;
}

bool LastDndSettingCache::Load(DndSetting_s* s) const {
  if (m_db == nullptr) return false;
  Jvt::CStringW text;
  if (m_db->GetSettingValue(kLastDndKey, &text) == 0 || text.IsEmpty()) return false;
  // "enable", "end" and "start" as one compact object of texts; the stored form is ours, so a
  // plain scan of its three members is enough, anything else counts as no value.
  const std::string utf8 = Text(text);
  PSAttrMap values;
  // Each member is found by its quoted name, so their order in the text doesn't matter. In
  // "start":"22:00" the value begins right after the opening quote and runs to the next one,
  // giving 22:00. A space around the colon would make the search fail, and one missing member
  // discards the whole value.
  for (const char* name : {"enable", "start", "end"}) {
    const std::string key = std::string("\"") + name + "\":\"";
    const size_t at = utf8.find(key);
    if (at == std::string::npos) return false;
    const size_t from = at + key.size();
    const size_t to = utf8.find('"', from);
    if (to == std::string::npos) return false;
    values[name] = utf8.substr(from, to - from);
  }
  // The same checks as for a synced item apply, so a cached text with an impossible time is
  // refused as well.
  return FromAttributes(values, s);
}

// ---- the adaptor ----

struct DefaultSettingAdaptor::Services {
  // Owning raw pointers, freed one by one in the adaptor's destructor. Nothing loops over this
  // struct: a service added here also needs its line in the constructor, the destructor,
  // AttachServices and GetSyncServices.
  SingleItemPSSyncService<OverallConfig>* overall = nullptr;
  SingleItemPSSyncService<Dnd>* dnd = nullptr;
  SingleItemPSSyncService<Snooze>* snooze = nullptr;
  SingleItemPSSyncService<InCall>* inCall = nullptr;
  SingleItemPSSyncService<DndNow>* dndNow = nullptr;
  PrivateStoreSyncService<NotifyPersons>* persons = nullptr;
  PrivateStoreSyncService<NotifyKeywords>* keywords = nullptr;
  SingleItemPSSyncService<UnreadPos>* unreadPos = nullptr;
  SingleItemPSSyncService<UnreadBadge>* unreadBadge = nullptr;
  PrivateStoreSyncService<ChannelUnreadBadge>* channelBadges = nullptr;
  SingleItemPSSyncService<HintLine>* hintLine = nullptr;
};

namespace {

template <typename T>
void MakeOne(T*& slot, const char* name) {
  // The hook is told after the object exists; DeleteOne likewise reports only after the object is
  // gone.
  slot = new T();
  Life((std::string("+") + name).c_str());
}

template <typename T>
void DeleteOne(T*& slot, const char* name) {
  if (slot == nullptr) return;
  delete slot;
  slot = nullptr;
  Life((std::string("-") + name).c_str());
}

// Binds a service to the runner and the database of the host's client data.
template <typename Service>
void AttachOne(Service* svc, tqn_xmpp::PrivateStoreReqRunner* runner, orva_data::IOrvaMessengerDB* db) {
  if (svc == nullptr) return;
  // The runner is stored even when it is null, which is how a messenger without an XMPP wrapper
  // detaches the services from an earlier one.
  svc->communicator()->runner = runner;
  // The two service templates take the database differently. The choice is made at compile time by
  // whether the service has a localStore() method, so one helper can serve both.
  if constexpr (requires { svc->localStore(); }) {
    svc->localStore()->db = db;
  } else {
    svc->SetMessengerDB(db);
  }
}

}  // namespace

// Hands back the previous hook so that a test can restore it afterwards.
DefaultSettingAdaptor::LifeHook DefaultSettingAdaptor::SetLifeHookForTesting(LifeHook hook) {
  LifeHook old = g_lifeHook;
  g_lifeHook = hook;
  return old;
}

DefaultSettingAdaptor::DefaultSettingAdaptor() : m_services(new Services) {
  // The hook sees these steps in order, with the last-DND cache between the fifth service made and
  // the one before it; moving a line changes the reported sequence.
  Services& s = *m_services;
  MakeOne(s.overall, "SingleItemPSSyncService<8>");
  MakeOne(s.dnd, "SingleItemPSSyncService<9>");
  MakeOne(s.snooze, "SingleItemPSSyncService<10>");
  MakeOne(s.inCall, "SingleItemPSSyncService<11>");
  m_lastDnd.reset(new LastDndSettingCache);
  Life("+LastDndSettingCache");
  MakeOne(s.dndNow, "SingleItemPSSyncService<12>");
  MakeOne(s.persons, "PrivateStoreSyncService<6>");
  MakeOne(s.keywords, "PrivateStoreSyncService<7>");
  MakeOne(s.unreadPos, "SingleItemPSSyncService<15>");
  MakeOne(s.unreadBadge, "SingleItemPSSyncService<16>");
  MakeOne(s.channelBadges, "PrivateStoreSyncService<17>");
  MakeOne(s.hintLine, "SingleItemPSSyncService<18>");
}

DefaultSettingAdaptor::~DefaultSettingAdaptor() {
  // The services go in the order they were made, not in reverse. They have to be deleted here by
  // hand, because releasing the Services struct would free only the pointers.
  Services& s = *m_services;
  DeleteOne(s.overall, "SingleItemPSSyncService<8>");
  DeleteOne(s.dnd, "SingleItemPSSyncService<9>");
  DeleteOne(s.snooze, "SingleItemPSSyncService<10>");
  DeleteOne(s.inCall, "SingleItemPSSyncService<11>");
  m_lastDnd.reset();
  Life("-LastDndSettingCache");
  DeleteOne(s.dndNow, "SingleItemPSSyncService<12>");
  DeleteOne(s.persons, "PrivateStoreSyncService<6>");
  DeleteOne(s.keywords, "PrivateStoreSyncService<7>");
  DeleteOne(s.unreadPos, "SingleItemPSSyncService<15>");
  DeleteOne(s.unreadBadge, "SingleItemPSSyncService<16>");
  DeleteOne(s.channelBadges, "PrivateStoreSyncService<17>");
  DeleteOne(s.hintLine, "SingleItemPSSyncService<18>");
}

void DefaultSettingAdaptor::AttachServices(tqn_xmpp::PrivateStoreReqRunner* runner) {
  // The database is looked up at the time of the call. Without client data it is null, and that
  // null goes to the last-DND cache and to every service alike.
  Jvt::IOrvaClientData* client = Jvt::GetOrvaClientData();
  orva_data::IOrvaMessengerDB* db = client != nullptr ? client->GetMessengerDB() : nullptr;
  Services& s = *m_services;
  m_lastDnd->SetDatabase(db);
  AttachOne(s.overall, runner, db);
  AttachOne(s.dnd, runner, db);
  AttachOne(s.snooze, runner, db);
  AttachOne(s.inCall, runner, db);
  AttachOne(s.dndNow, runner, db);
  AttachOne(s.persons, runner, db);
  AttachOne(s.keywords, runner, db);
  AttachOne(s.unreadPos, runner, db);
  AttachOne(s.unreadBadge, runner, db);
  AttachOne(s.channelBadges, runner, db);
  AttachOne(s.hintLine, runner, db);
}

std::vector<PSSyncableService*> DefaultSettingAdaptor::GetSyncServices() const {
  const Services& s = *m_services;
  // The adaptor keeps ownership, so the returned pointers are good only as long as it lives.
  return {s.overall, s.dnd, s.snooze, s.inCall, s.dndNow, s.persons,
          s.keywords, s.unreadPos, s.unreadBadge, s.channelBadges, s.hintLine};
}

bool DefaultSettingAdaptor::ApplySettings(const BlockAllSetting_s& v) {
  return WriteSingle(m_services->overall, OverallConfig, ToAttributes(v));
}
bool DefaultSettingAdaptor::ApplySettings(const DndSetting_s& v) {
  const bool applied = WriteSingle(m_services->dnd, Dnd, ToAttributes(v));
  // Only a window the service accepted is remembered for the next start. A failed save here
  // doesn't change the answer, since the setting itself was applied.
  if (applied) m_lastDnd->Save(v);
  return applied;
}
bool DefaultSettingAdaptor::ApplySettings(const DndNowSetting_s& v) {
  return WriteSingle(m_services->dndNow, DndNow, ToAttributes(v));
}
bool DefaultSettingAdaptor::ApplySettings(const InCallSetting_s& v) {
  return WriteSingle(m_services->inCall, InCall, ToAttributes(v));
}
bool DefaultSettingAdaptor::ApplySettings(const SnoozeSetting_s& v) {
  return WriteSingle(m_services->snooze, Snooze, ToAttributes(v));
}
bool DefaultSettingAdaptor::SetKeepAllUnreadChannelOnTop(bool on) {
  // "1" and "0" are the texts ReadFlag expects; the two setters below use the same form.
  return WriteSingle(m_services->unreadPos, UnreadPos, {{"on", on ? "1" : "0"}});
}
bool DefaultSettingAdaptor::SetShowUnreadForChannels(bool on) {
  return WriteSingle(m_services->unreadBadge, UnreadBadge, {{"on", on ? "1" : "0"}});
}
bool DefaultSettingAdaptor::SetHintLineForChannels(bool on) {
  return WriteSingle(m_services->hintLine, HintLine, {{"on", on ? "1" : "0"}});
}

bool DefaultSettingAdaptor::GetSettings(BlockAllSetting_s* v) {
  PSAttrMap a;
  // False covers both no stored item and an item without the needed attributes; in either case the
  // caller's value stays untouched. The other GetSettings overloads work the same way.
  return ReadSingle<OverallConfig>(m_services->overall, &a) && FromAttributes(a, v);
}
bool DefaultSettingAdaptor::GetSettings(DndSetting_s* v) {
  PSAttrMap a;
  return ReadSingle<Dnd>(m_services->dnd, &a) && FromAttributes(a, v);
}
bool DefaultSettingAdaptor::GetSettings(DndNowSetting_s* v) {
  PSAttrMap a;
  return ReadSingle<DndNow>(m_services->dndNow, &a) && FromAttributes(a, v);
}
bool DefaultSettingAdaptor::GetSettings(InCallSetting_s* v) {
  PSAttrMap a;
  return ReadSingle<InCall>(m_services->inCall, &a) && FromAttributes(a, v);
}
bool DefaultSettingAdaptor::GetSettings(SnoozeSetting_s* v) {
  PSAttrMap a;
  return ReadSingle<Snooze>(m_services->snooze, &a) && FromAttributes(a, v);
}
bool DefaultSettingAdaptor::GetKeepAllUnreadChannelOnTop(bool* on) {
  PSAttrMap a;
  return ReadSingle<UnreadPos>(m_services->unreadPos, &a) && ReadFlag(a, on);
}
bool DefaultSettingAdaptor::GetShowUnreadForChannels(bool* on) {
  PSAttrMap a;
  return ReadSingle<UnreadBadge>(m_services->unreadBadge, &a) && ReadFlag(a, on);
}
bool DefaultSettingAdaptor::GetHintLineForChannels(bool* on) {
  PSAttrMap a;
  return ReadSingle<HintLine>(m_services->hintLine, &a) && ReadFlag(a, on);
}

namespace {

template <int N>
std::vector<Jvt::CStringW> ListValues(PrivateStoreSyncService<N>* svc) {
  std::vector<PSSyncItem_s> items;
  std::vector<Jvt::CStringW> out;
  // No service and no stored items both give an empty list.
  if (!ReadItems<N>(svc, &items)) return out;
  for (const PSSyncItem_s& item : items) out.push_back(Jvt::UTF8ToWide(GetItemValue(item)));
  return out;
}

template <int N>
bool UpdateListOf(PrivateStoreSyncService<N>* svc, const std::vector<Jvt::CStringW>& added,
                  const std::vector<Jvt::CStringW>& removed) {
  // Nothing to change answers false, so a caller for whom that is a success has to check first, as
  // ApplyNotifyPersonsUpdate does.
  if (svc == nullptr || (added.empty() && removed.empty())) return false;
  // Each value becomes an item of its own with the text under "v", as UTF-8.
  auto items = [](const std::vector<Jvt::CStringW>& values) {
    std::vector<PSSyncItem_s> out;
    for (const Jvt::CStringW& v : values) out.push_back(ItemOfKind(N, {{"v", Text(v)}}));
    return out;
  };
  SyncChangeList changes;
  // All added values share one entity and one Add change, and all removed values one entity and
  // one Delete change; an empty side makes no change at all.
  if (!added.empty()) {
    SyncEntityPtr entity;
    svc->CreateEntity(items(added), &entity);
    changes.emplace_back(Add, entity);
  }
  if (!removed.empty()) {
    SyncEntityPtr entity;
    svc->CreateEntity(items(removed), &entity);
    changes.emplace_back(Delete, entity);
  }
  const int32_t applied = svc->ApplyLocalChanges(changes);
  svc->StoreNow();
  return applied == 1;
}

}  // namespace

std::vector<Jvt::CStringW> DefaultSettingAdaptor::GetPersons() { return ListValues(m_services->persons); }
std::vector<Jvt::CStringW> DefaultSettingAdaptor::GetKeywords() { return ListValues(m_services->keywords); }

bool DefaultSettingAdaptor::UpdateList(int32_t kind, const std::vector<Jvt::CStringW>& added,
                                       const std::vector<Jvt::CStringW>& removed) {
  // Only the two list kinds can be updated here; any other kind is refused.
  if (kind == NotifyPersons) return UpdateListOf(m_services->persons, added, removed);
  if (kind == NotifyKeywords) return UpdateListOf(m_services->keywords, added, removed);
  return false;
}

// ---- the listener ----

int32_t PSEventListener::OnPrivateStoreDataUpdated(int32_t kind) {
  // Passes the kind straight on to the manager, which works out what was changed and whom to tell;
  // the answer is 1 in either case.
  if (m_mgr != nullptr) m_mgr->OnSettingChanged(kind);
  return 1;
}

// ---- the manager ----

NotificationSettingMgrImpl::NotificationSettingMgrImpl()
    : m_adaptor(new DefaultSettingAdaptor),
      m_mucSettings(new PrivateStoreSyncService<MucNotify>),
      m_eventListener(new PSEventListener(this)) {
  // The adaptor and the group settings were made in the initializer list, so all services exist by
  // now and the single listener object can watch them all.
  for (PSSyncableService* svc : AllServices()) svc->AddEventListener(m_eventListener.get());
  m_filter.reset(new MessageFilterImpl(1, this));
}

NotificationSettingMgrImpl::~NotificationSettingMgrImpl() {
  // The messenger keeps plain pointers to the services and to the filter: it lets go of them
  // before they go.
  if (m_messenger == nullptr) return;
  // The destructor's body runs before the members are destroyed, so the services are still alive
  // while the messenger drops them.
  for (PSSyncableService* svc : AllServices()) m_messenger->UnregisterSyncableService(svc);
  // The slot is cleared only while it holds this manager's filter; a different one found there is
  // left in place.
  if (m_messenger->member(ns_orva_messager::MessengerMember::MessageFilter) == m_filter.get())
    m_messenger->set_member(ns_orva_messager::MessengerMember::MessageFilter, {});
}

// The adaptor's services plus the per-group one, which the manager owns itself. Listening,
// registering, unregistering and resyncing all go through this list, so a service missing here
// would miss all four.
std::vector<PSSyncableService*> NotificationSettingMgrImpl::AllServices() const {
  std::vector<PSSyncableService*> all = m_adaptor->GetSyncServices();
  all.push_back(m_mucSettings.get());
  return all;
}

void NotificationSettingMgrImpl::Setup(void* context) { m_context = context; }

void NotificationSettingMgrImpl::RegisterWithMessenger(ns_orva_messager::COrvaMessenger* messenger) {
  // The messenger is kept, not owned. With a null one the steps below still run, giving the
  // services a null runner, and only the registration at the end is skipped.
  m_messenger = messenger;
  auto* wrapper = messenger != nullptr
                      ? messenger->member_as<ns_orva_messager::COrvaMMXmppWrapper>(
                            ns_orva_messager::MessengerMember::XmppWrapper)
                      : nullptr;
  tqn_xmpp::PrivateStoreReqRunner* runner = wrapper;
  // The services get their runner and database before the window is read and before the messenger
  // learns of them; the last-DND cache couldn't load without its database.
  m_mucSettings->communicator()->runner = runner;
  m_mucSettings->BindDatabase();
  m_adaptor->AttachServices(runner);
  // Until the first fetch, the window is the one applied last on this machine.
  DndSetting_s cached;
  // A stored item wins, and the cached window is loaded only when there is none. If both fail,
  // m_dnd keeps its value.
  if (!m_adaptor->GetSettings(&m_dnd) && m_adaptor->lastDndCache()->Load(&cached)) m_dnd = cached;
  if (messenger == nullptr) return;
  std::vector<ns_orva_syncer::SyncableService*> services;
  // A vector of the derived pointer type doesn't convert to one of the base type, so the pointers
  // are copied over one by one.
  for (PSSyncableService* svc : AllServices()) services.push_back(svc);
  messenger->RegisterSyncableServices(services);
}

void* NotificationSettingMgrImpl::GetMessageFilter() { return m_filter.get(); }

void NotificationSettingMgrImpl::AddListener(SettingEventListener* listener) {
  // Null and already known listeners are ignored, so each listener is told once per change and one
  // RemoveListener call is enough.
  if (listener == nullptr) return;
  if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
    m_listeners.push_back(listener);
}

void NotificationSettingMgrImpl::RemoveListener(SettingEventListener* listener) {
  m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

void NotificationSettingMgrImpl::NotifyAppInActive() {
  JVT_LOG(1) << "[NotificationSettingMgrImpl::NotifyAppInActive]";
  ResyncAll();
}

void NotificationSettingMgrImpl::ResyncAll() {
  const Jvt::TimeTicks now = Jvt::TimeTicks::Now();
  // The flag lets the first call through, whatever m_lastResync holds. Later calls within
  // kResyncIntervalSeconds do nothing, so an application that switches state often doesn't make
  // every service fetch each time. TimeTicks keeps the interval independent of changes to the wall
  // clock.
  if (m_haveResynced && (now - m_lastResync).InSeconds() < kResyncIntervalSeconds) return;
  m_haveResynced = true;
  m_lastResync = now;
  JVT_LOG(1) << "[NotificationSettingMgrImpl::ResyncAll] every service fetches again";
  for (PSSyncableService* svc : AllServices()) svc->ResetState();
}

// The stored items win; the copies hold what the listener or the last-DND cache gave while the
// services hold none (before the first fetch).
void NotificationSettingMgrImpl::RefreshCopies() {
  // Each item is read into a temporary and copied only on success, so a failed read keeps the
  // older copy.
  DndSetting_s dnd;
  if (m_adaptor->GetSettings(&dnd)) m_dnd = dnd;
  SnoozeSetting_s snooze;
  if (m_adaptor->GetSettings(&snooze)) m_snooze = snooze;
  DndNowSetting_s now;
  if (m_adaptor->GetSettings(&now)) m_dndNow = now;
}

int32_t NotificationSettingMgrImpl::IsInDNDWindow() {
  // The copies are refreshed before each answer, so a setting just applied through the adaptor
  // counts even if the listener was never called.
  RefreshCopies();
  return DndWindowContains(m_dnd, LocalMinuteNow()) ? 1 : 0;
}

int32_t NotificationSettingMgrImpl::IsSnoozed() {
  RefreshCopies();
  // An "until" of 0 means no snooze. The snooze ends at the stored second itself, as the
  // comparison is strict.
  return m_snooze.until != 0 && NowSeconds() < m_snooze.until ? 1 : 0;
}

int32_t NotificationSettingMgrImpl::IsDNDTurnedOffNow() {
  RefreshCopies();
  // The override needs both the flag and a time still ahead, so it lapses by itself and nobody has
  // to clear the stored item.
  return m_dndNow.off != 0 && NowSeconds() < m_dndNow.until ? 1 : 0;
}

int32_t NotificationSettingMgrImpl::Operation18() {
  // Only notes the current time; neither the stored window nor the override changes.
  m_dndEnteredAt = Jvt::Time::Now();
  JVT_LOG(1) << "[NotificationSettingMgrImpl::Operation18] do-not-disturb entered at:"
             << std::to_string(m_dndEnteredAt.ToTimeT());
  return 1;
}

bool NotificationSettingMgrImpl::TurnOffDNDForNow() {
  RefreshCopies();
  const int32_t minute = LocalMinuteNow();
  // Outside the window there is nothing to turn off, so nothing is written and the answer is
  // false.
  if (!DndWindowContains(m_dnd, minute)) return false;
  // Minutes left until the window ends, with 1440 added so that an end after midnight stays
  // positive: at 23:30 with an end of 07:00 this is (420 - 1410 + 1440) % 1440 = 450.
  int32_t left = (m_dnd.endMinute - minute + 1440) % 1440;
  if (left == 0) left = 1440;
  const int64_t now = NowSeconds();
  DndNowSetting_s off;
  off.off = 1;
  // The seconds of the current minute are taken off first so that the override ends on the full
  // minute, together with the window. At 23:30:45 with 450 minutes left, 45 is subtracted and
  // 27000 added, which is 07:00:00.
  off.until = now - now % 60 + int64_t{left} * 60;
  if (!m_adaptor->ApplySettings(off)) return false;
  // The copy changes only after the service took the setting, so a refused write leaves the old
  // state.
  m_dndNow = off;
  return true;
}

void NotificationSettingMgrImpl::OnSettingChanged(int32_t kind) {
  // The branch for the kind picks the method, and one loop at the end calls it on the listeners.
  // Only these three kinds have a notice; for the rest the change is just logged.
  void (SettingEventListener::*notice)() = nullptr;
  if (kind == Dnd) {
    DndSetting_s dnd;
    if (m_adaptor->GetSettings(&dnd)) {
      m_dnd = dnd;
      // A window set on another device is remembered too, so the next start on this machine falls
      // back on it and not on the last local one.
      m_adaptor->lastDndCache()->Save(dnd);
    }
    notice = &SettingEventListener::OnDNDSettingApplied;
  } else if (kind == Snooze) {
    SnoozeSetting_s snooze;
    // If the item can't be read, the old copy stays but the listeners are still told.
    if (m_adaptor->GetSettings(&snooze)) m_snooze = snooze;
    notice = &SettingEventListener::OnSnoozeSettingApplied;
  } else if (kind == DndNow) {
    DndNowSetting_s now;
    if (m_adaptor->GetSettings(&now)) m_dndNow = now;
    notice = &SettingEventListener::OnDNDNowSettingApplied;
  } else {
    JVT_LOG(1) << "[PSEventListener::OnPrivateStoreDataUpdated] kind:" << std::to_string(kind);
    return;
  }
  JVT_LOG(1) << "[PSEventListener::OnPrivateStoreDataUpdated] model type:" << std::to_string(kind);
  // A listener may remove itself while it is told.
  const std::vector<SettingEventListener*> listeners = m_listeners;
  for (SettingEventListener* l : listeners) (l->*notice)();
}

std::vector<std::pair<Jvt::CStringW, int32_t>> NotificationSettingMgrImpl::GroupSettings() {
  std::vector<std::pair<Jvt::CStringW, int32_t>> out;
  std::vector<PSSyncItem_s> items;
  if (!ReadItems<MucNotify>(m_mucSettings.get(), &items)) return out;
  for (const PSSyncItem_s& item : items) {
    const std::string id = GetItemValue(item);
    // An item without a group id can't be matched to a session, so it is skipped. A missing or
    // unreadable "type" counts as 1.
    if (id.empty()) continue;
    out.emplace_back(Jvt::UTF8ToWide(id), IntOf(item.attributes, "type", 1));
  }
  return out;
}

void NotificationSettingMgrImpl::GetKind3GroupSessions(std::vector<Jvt::CStringW>& out) {
  // Matches are appended; what the caller already has in the vector stays.
  for (const auto& [id, kind] : GroupSettings())
    if (kind == 3) out.push_back(id);
}

void NotificationSettingMgrImpl::GetKind2GroupSessions(std::vector<Jvt::CStringW>& out) {
  for (const auto& [id, kind] : GroupSettings())
    if (kind == 2) out.push_back(id);
}

bool NotificationSettingMgrImpl::SetGroupSetting(const Jvt::CStringW& groupId, int32_t kind) {
  // Kinds run from 1 to 3. Zero must never be stored, because GetGroupSetting answers 0 for a
  // group without a setting of its own.
  if (groupId.IsEmpty() || kind < 1 || kind > 3) return false;
  PrivateStoreSyncService<MucNotify>* svc = m_mucSettings.get();
  // Decides between Update and Add below, so it has to be read before the change is applied.
  const bool known = GetGroupSetting(groupId) != 0;
  SyncEntityPtr entity;
  svc->CreateEntity({ItemOfKind(MucNotify, {{"v", Text(groupId)}, {"type", std::to_string(kind)}})}, &entity);
  SyncChangeList changes;
  changes.emplace_back(known ? Update : Add, entity);
  const int32_t applied = svc->ApplyLocalChanges(changes);
  svc->StoreNow();
  return applied == 1;
}

int32_t NotificationSettingMgrImpl::GetGroupSetting(const Jvt::CStringW& groupId) {
  for (const auto& [id, kind] : GroupSettings())
    if (id == groupId) return kind;
  return 0;
}

int32_t NotificationSettingMgrImpl::TestSessionSetting(const Jvt::CStringW& sessionId) {
  if (m_mucSettings == nullptr || m_adaptor == nullptr) return 0;
  // The most specific setting wins. A stored kind for the session is used first; otherwise a
  // session that isn't a group chat gets 1. A group gets 1 when the overall setting has
  // groupDefaultAll or doesn't exist, and the overall level in other cases: level 3 without
  // groupDefaultAll gives 3.
  if (const int32_t stored = GetGroupSetting(sessionId); stored != 0) return stored;
  if (!ns_orva_messager::IsMucJid(sessionId)) return 1;
  BlockAllSetting_s overall;
  const bool have = m_adaptor->GetSettings(&overall);
  if (have && overall.groupDefaultAll != 0) return 1;
  return have ? overall.level : 1;
}

bool NotificationSettingMgrImpl::IsBlockAll() {
  BlockAllSetting_s overall;
  // Without a stored overall setting nothing is blocked.
  return m_adaptor->GetSettings(&overall) && overall.blockAll != 0;
}

int32_t NotificationSettingMgrImpl::GeneralLevel() {
  BlockAllSetting_s overall;
  // Answers 0 when no overall setting is stored. Stored levels are always 1 to 3, so 0 can't be
  // confused with one; TestSessionSetting uses 1 in the same case.
  return m_adaptor->GetSettings(&overall) ? overall.level : 0;
}

bool NotificationSettingMgrImpl::HasKeyword(const Jvt::CStringW& body) {
  // Body and keywords are folded the same way, which makes the match ignore case.
  const std::wstring text = plat::text::fold_case(body.view());
  auto isWord = [](wchar_t c) { return std::iswalnum(static_cast<wint_t>(c)) != 0 || c == L'_'; };
  for (const Jvt::CStringW& keyword : m_adaptor->GetKeywords()) {
    const std::wstring k = plat::text::fold_case(keyword.view());
    // An empty keyword would be found at every position, so it is passed over.
    if (k.empty()) continue;
    // Only whole words count, and a rejected hit moves the search on by one character. For the
    // keyword "cat" in "concat cat", the hit at 3 fails because "n" comes before it; the next at 7
    // follows a space and ends the text, so it matches.
    for (size_t at = text.find(k); at != std::wstring::npos; at = text.find(k, at + 1)) {
      const bool startOk = at == 0 || !isWord(text[at - 1]);
      const size_t end = at + k.size();
      const bool endOk = end == text.size() || !isWord(text[end]);
      if (startOk && endOk) return true;
    }
  }
  return false;
}

Jvt::CStringW NotificationSettingMgrImpl::MyJid() {
  if (m_messenger != nullptr) {
    if (ns_orva_messager::IOrvaBuddy* me = m_messenger->GetMyself()) {
      // The messenger's own entry is preferred, but it may have no JID; then, as without a
      // messenger, the stored m_myJid is returned.
      if (!me->GetJid().IsEmpty()) return me->GetJid();
    }
  }
  return m_myJid;
}

void NotificationSettingMgrImpl::GetNotifyPersons(std::vector<Jvt::CStringW>& out) {
  const std::vector<Jvt::CStringW> persons = m_adaptor->GetPersons();
  out.insert(out.end(), persons.begin(), persons.end());
}

int32_t NotificationSettingMgrImpl::IsNotifyPerson(const Jvt::CStringW& jid) {
  if (jid.IsEmpty()) return 0;
  std::vector<Jvt::CStringW> persons;
  // The list is read from the service on every call, so there is no copy to keep up to date. JIDs
  // are compared as stored, without folding case here.
  GetNotifyPersons(persons);
  return std::find(persons.begin(), persons.end(), jid) != persons.end() ? 1 : 0;
}

int32_t NotificationSettingMgrImpl::ApplyNotifyPersonsUpdate(const PersonsListUpdate_s& update) {
  // Only real changes: a JID already on the list is not added twice, one not on it not removed.
  std::vector<Jvt::CStringW> persons;
  GetNotifyPersons(persons);
  // Tests the list as it was before this update. A JID named in both parts is therefore only added
  // when it was absent and only removed when it was present.
  auto on = [&](const Jvt::CStringW& jid) {
    return std::find(persons.begin(), persons.end(), jid) != persons.end();
  };
  std::vector<Jvt::CStringW> added, removed;
  for (const Jvt::CStringW& jid : update.added)
    if (!jid.IsEmpty() && !on(jid) && std::find(added.begin(), added.end(), jid) == added.end())
      added.push_back(jid);
  for (const Jvt::CStringW& jid : update.removed)
    if (on(jid) && std::find(removed.begin(), removed.end(), jid) == removed.end()) removed.push_back(jid);
  // An update that changes nothing is a success. UpdateList would answer false for two empty
  // lists, so it must not be reached with them.
  if (added.empty() && removed.empty()) return 1;
  return m_adaptor->UpdateList(NotifyPersons, added, removed) ? 1 : 0;
}

}  // namespace ns_im_notification
