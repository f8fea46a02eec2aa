// The messaging extras with the real objects over the test user's own messenger database file
// on the fake clock: the settings adaptor's objects and the services' wiring, the writers and
// readers, the window, snooze and off-for-now queries in a pinned time zone, the per-session
// setting, the message filter, the notice of a received chat message and the JID and time
// helpers.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessenger.h"
#include "kestrinptappmodule/mmessager/MMRecords.h"
#include "kestrinptappmodule/mmessager/MMSyncableServiceHub.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/MemberFactory/OrvaMessengerMemberFactory.h"
#include "kestrinptappmodule/mmessager/MessagingExtras.h"
#include "kestrinptappmodule/notification/NotificationInterfaces.h"
#include "kestrinptappmodule/sync/PrivateStoreSyncService.h"
#include "kestrinptappmodule/sync/SingleItemPrivateStoreSyncService.h"
#include "kestrinptappmodule/sync/testing/PSTestRunner.h"
#include "kestrinptappmodule/sync/testing/SyncServiceFixture.h"
#include "outside/jvt/jvt_time.h"
#include "outside/jvt/message_queue.h"
#include "outside/room/host_notification.h"
#include "tools/testing/env.h"

namespace ns_im_notification {
namespace {

using ns_orva_syncer::PSSyncableService;
using ns_orva_syncer::PSSyncItem_s;
using ns_orva_syncer::SyncChange;
using ns_orva_syncer::SyncChangeList;
using ns_orva_syncer::SyncEntityPtr;
using ns_orva_syncer::testing::RecordingPSRunner;
using ns_orva_syncer::testing::SyncServiceFixture;

// 2021-03-07 00:00:00 UTC; in Asia/Kolkata (UTC+5:30, no daylight time) 05:30 that morning.
constexpr int64_t kDayUtc = 1615075200;
// The real time (microseconds) at a local time of Asia/Kolkata on that day (minutes may pass
// midnight into the next day).
int64_t KolkataUs(int hour, int minute) {
  // The 19800 seconds are the 5:30 offset, taken off because a local time east of UTC comes
  // earlier in UTC. For 23:30 the sum is 1615075200 + 82800 + 1800 - 19800 = 1615140000 seconds,
  // which is 18:00 UTC. An hour above 23 rolls into the next day, so 24 + 7 is 07:00 on the
  // following morning.
  return (kDayUtc + int64_t{hour} * 3600 + int64_t{minute} * 60 - 19800) * 1000000;
}

// The life hook is a plain function pointer and can't capture a local vector, so the events reach
// the running test through this pointer. It is null whenever no test is recording.
std::vector<std::string>* g_life = nullptr;
void RecordLife(const char* event) {
  if (g_life != nullptr) g_life->emplace_back(event);
}

// One counter per callback, so a change told through the wrong callback shows up as a wrong count
// rather than vanishing in a sum.
class CountingSettingListener : public NotificationSettingMgrImpl::SettingEventListener {
 public:
  void OnDNDSettingApplied() override { ++dnd; }
  void OnSnoozeSettingApplied() override { ++snooze; }
  void OnDNDNowSettingApplied() override { ++dndNow; }
  int dnd = 0, snooze = 0, dndNow = 0;
};

// A pushed Update of one item of a kind, as the hub hands it to the kind's service.
SyncChangeList PushedUpdate(PSSyncableService* svc, int32_t kind, ns_orva_syncer::PSAttrMap values) {
  // The service itself turns the item into the entity, because the change must carry the entity
  // form that this service understands. The change type is Update; a caller that needs another
  // type overwrites it in the returned list.
  PSSyncItem_s item;
  ns_orva_syncer::MakePSSyncKey(kind, &item.key);
  item.attributes = std::move(values);
  SyncEntityPtr entity;
  svc->CreateEntity({item}, &entity);
  SyncChangeList changes;
  changes.emplace_back(ns_orva_syncer::Update, entity);
  return changes;
}

class NotificationSettingsTest : public SyncServiceFixture {
 protected:
  // Registers without a messenger and then hands out the runner in two steps, because the adaptor
  // reaches its own eleven services and the group settings' service stands outside it. Without the
  // last step that twelfth service would have no runner.
  void Attach(NotificationSettingMgrImpl& mgr) {
    mgr.RegisterWithMessenger(nullptr);
    mgr.adaptor()->AttachServices(&runner_);
    mgr.groupSettings()->communicator()->runner = &runner_;
  }
  // Records the name of each run in runs and holds the requests in kept until Take hands them
  // over. A request that is still kept stands for one whose answer is outstanding.
  RecordingPSRunner runner_;
};

// The kinds of the adaptor's services, in the order GetSyncServices gives them.
const int32_t kAdaptorKinds[] = {8, 9, 10, 11, 12, 6, 7, 15, 16, 17, 18};

// Twelve objects are made but the adaptor lists eleven services, as LastDndSettingCache is an
// object without being a sync service.
TEST_F(NotificationSettingsTest, AdaptorMakesAndDeletesItsTwelveObjectsInOrder) {
  std::vector<std::string> life;
  g_life = &life;
  DefaultSettingAdaptor::SetLifeHookForTesting(&RecordLife);
  { DefaultSettingAdaptor adaptor; EXPECT_EQ(11u, adaptor.GetSyncServices().size()); }
  // The hook goes before the pointer and the vector do, so an adaptor made later can't append to a
  // vector that has left its scope.
  DefaultSettingAdaptor::SetLifeHookForTesting(nullptr);
  g_life = nullptr;
  const std::vector<std::string> objects = {
      "SingleItemPSSyncService<8>", "SingleItemPSSyncService<9>", "SingleItemPSSyncService<10>",
      "SingleItemPSSyncService<11>", "LastDndSettingCache", "SingleItemPSSyncService<12>",
      "PrivateStoreSyncService<6>", "PrivateStoreSyncService<7>", "SingleItemPSSyncService<15>",
      "SingleItemPSSyncService<16>", "PrivateStoreSyncService<17>", "SingleItemPSSyncService<18>"};
  std::vector<std::string> want;
  for (const std::string& o : objects) want.push_back("+" + o);
  // The deletions are expected in the same order as the creations. Plain C++ members would be
  // destroyed in reverse, so turning the adaptor's objects into ordinary members would break this
  // order.
  for (const std::string& o : objects) want.push_back("-" + o);
  EXPECT_EQ(want, life);
}

TEST_F(NotificationSettingsTest, EveryServiceTellsTheManagersListener) {
  NotificationSettingMgrImpl mgr;
  Attach(mgr);
  CountingSettingListener app;
  mgr.AddListener(&app);
  // The adaptor's eleven services come first and the group settings' service last, which is why
  // kind 5 is appended to the kinds. The loop pairs services and kinds by index alone.
  std::vector<PSSyncableService*> services = mgr.AllServices();
  ASSERT_EQ(12u, services.size());
  std::vector<int32_t> kinds(std::begin(kAdaptorKinds), std::end(kAdaptorKinds));
  kinds.push_back(5);
  for (size_t i = 0; i < services.size(); ++i) {
    SCOPED_TRACE(kinds[i]);
    // Of the twelve kinds, 8, 9, 10, 11, 12, 15, 16 and 18 hold a single item, while 5, 6, 7 and
    // 17 are lists. Kinds 13 and 14 are excluded although none of these services has them.
    const bool single = kinds[i] >= 8 && kinds[i] != 13 && kinds[i] != 14 && kinds[i] != 17;
    ns_orva_syncer::PSAttrMap values = single ? ns_orva_syncer::PSAttrMap{{"on", "1"}}
                                              : ns_orva_syncer::PSAttrMap{{"v", "x"}};
    SyncChangeList changes = PushedUpdate(services[i], kinds[i], values);
    // PushedUpdate builds an Update; for the list kinds the item is new, so the change is turned
    // into an Add.
    if (!single) changes[0].type = ns_orva_syncer::Add;
    // A push applies once the service read its items (a reader's first look does).
    services[i]->GetEntities(kinds[i]);
    services[i]->ApplyServerChanges(changes);
    // Kinds 9, 10 and 12 are logged with "model type:" and the others with "kind:". A single
    // expected prefix would therefore miss three of the twelve services.
    const std::string told = kinds[i] == 9 || kinds[i] == 10 || kinds[i] == 12
                                 ? "model type:" + std::to_string(kinds[i])
                                 : "kind:" + std::to_string(kinds[i]);
    EXPECT_EQ(1, Logged("[PSEventListener::OnPrivateStoreDataUpdated] " + told));
  }
  // Twelve services were pushed to, yet each callback ran once: the other nine kinds reach the log
  // and not this listener.
  EXPECT_EQ(1, app.dnd);
  EXPECT_EQ(1, app.snooze);
  EXPECT_EQ(1, app.dndNow);
  mgr.RemoveListener(&app);
  // services[1] is the service of kind 9. The push is applied after the listener was removed, so
  // the count must stay at 1.
  services[1]->ApplyServerChanges(PushedUpdate(services[1], 9, {{"enable", "1"}, {"start", "01:00"}, {"end", "02:00"}}));
  EXPECT_EQ(1, app.dnd);
}

TEST_F(NotificationSettingsTest, EachServiceFetchesThroughTheAttachedRunner) {
  NotificationSettingMgrImpl mgr;
  Attach(mgr);
  for (PSSyncableService* svc : mgr.AllServices()) svc->SyncIfDue();
  // A service that has not synced yet is due at once, so one SyncIfDue per service gives exactly
  // twelve fetches and no other kind of run.
  EXPECT_EQ(std::vector<std::string>(12, "fetch"), runner_.runs);
}

// The runner a service of the manager was given (found by the service's class), and for a
// single-item service its database.
template <typename... S>
tqn_xmpp::PrivateStoreReqRunner* RunnerOf(PSSyncableService* svc) {
  // The fold tries a dynamic_cast to every class in S and keeps the runner of the one that fits.
  // The classes are separate template instances, so a service of kind 9 matches
  // SingleItemPSSyncService<9> and none of the others. A service that fits no class leaves the
  // result null.
  tqn_xmpp::PrivateStoreReqRunner* runner = nullptr;
  ((dynamic_cast<S*>(svc) != nullptr ? (void)(runner = dynamic_cast<S*>(svc)->communicator()->runner) : void()), ...);
  return runner;
}
template <typename... S>
orva_data::IOrvaMessengerDB* SingleDbOf(PSSyncableService* svc) {
  // Works like RunnerOf, but a null result is also an expected answer: the caller passes list
  // services too and counts the non-null results as the single-item ones.
  orva_data::IOrvaMessengerDB* db = nullptr;
  ((dynamic_cast<S*>(svc) != nullptr ? (void)(db = dynamic_cast<S*>(svc)->localStore()->db) : void()), ...);
  return db;
}
// A macro because C++ has no alias for a bare list of template arguments. Its eight classes are
// the eight single-item services counted in the test; a new single-item kind has to be added here
// and to that count.
#define NS_SINGLES ns_orva_syncer::SingleItemPSSyncService<8>, ns_orva_syncer::SingleItemPSSyncService<9>, ns_orva_syncer::SingleItemPSSyncService<10>, \
  ns_orva_syncer::SingleItemPSSyncService<11>, ns_orva_syncer::SingleItemPSSyncService<12>, ns_orva_syncer::SingleItemPSSyncService<15>, \
  ns_orva_syncer::SingleItemPSSyncService<16>, ns_orva_syncer::SingleItemPSSyncService<18>
// Together with the eight single-item classes these four cover all twelve services. A service
// whose class stands in neither list would give a null runner and fail the comparison with the
// wrapper.
#define NS_LISTS ns_orva_syncer::PrivateStoreSyncService<5>, ns_orva_syncer::PrivateStoreSyncService<6>, ns_orva_syncer::PrivateStoreSyncService<7>, \
  ns_orva_syncer::PrivateStoreSyncService<17>

TEST_F(NotificationSettingsTest, RegisterWithMessengerHandsEveryServiceToTheHub) {
  // Declared outside the inner block so that it outlives the manager. The checks after the block
  // read the hub and the filter slot once the manager is destroyed.
  ns_orva_messager::COrvaMessenger messenger(ns_orva_messager::ProductionMessengerMemberFactory());
  auto* hub = messenger.member_as<ns_orva_messager::SyncableServiceHub>(
      ns_orva_messager::MessengerMember::SyncableServiceHub);
  ASSERT_NE(nullptr, hub);
  {
    NotificationSettingMgrImpl mgr;
    mgr.RegisterWithMessenger(&messenger);
    tqn_xmpp::PrivateStoreReqRunner* wrapper = messenger.member_as<ns_orva_messager::COrvaMMXmppWrapper>(
        ns_orva_messager::MessengerMember::XmppWrapper);
    ASSERT_NE(nullptr, wrapper);
    int singles = 0;
    for (PSSyncableService* svc : mgr.AllServices()) {
      EXPECT_TRUE(hub->HasService(ns_orva_messager::SyncableServiceHub::kPrivateStoreServices, svc));
      // The messenger's own XMPP wrapper acts as the runner here, in place of the recording runner
      // that Attach hands out.
      EXPECT_EQ(wrapper, (RunnerOf<NS_SINGLES, NS_LISTS>(svc)));
      if (orva_data::IOrvaMessengerDB* db = SingleDbOf<NS_SINGLES>(svc)) {
        EXPECT_EQ(Db(), db);
        ++singles;
      }
    }
    // Guards the database check above: if SingleDbOf found no database at all, the loop would pass
    // without having compared anything.
    EXPECT_EQ(8, singles);
    // The database came with the registration: a writer's change applies.
    DndSetting_s dnd{1, 22 * 60, 7 * 60};
    EXPECT_TRUE(mgr.adaptor()->ApplySettings(dnd));
    messenger.set_member(ns_orva_messager::MessengerMember::MessageFilter, {mgr.GetMessageFilter(), nullptr});
  }
  // Gone with the manager: the hub's pointers and the messenger's filter.
  EXPECT_EQ(0u, hub->ServiceCount(ns_orva_messager::SyncableServiceHub::kPrivateStoreServices));
  // A filter left in the slot would point into the destroyed manager, so its destructor has to
  // empty the slot as well as leave the hub.
  EXPECT_EQ(nullptr, messenger.member(ns_orva_messager::MessengerMember::MessageFilter));
}

#undef NS_SINGLES
#undef NS_LISTS

TEST_F(NotificationSettingsTest, ResyncAllAtMostOnceInTwoWholeMinutes) {
  NotificationSettingMgrImpl mgr;
  const char* line = "[NotificationSettingMgrImpl::ResyncAll]";
  // The first call runs whatever the clock says, as there is no earlier resync to measure from.
  mgr.ResyncAll();
  EXPECT_EQ(1, Logged(line));
  // 119 seconds are one whole minute and 59 seconds, so the second call is dropped. One more
  // second makes 120, the first moment at which two whole minutes have passed.
  clock_.advance_ms(119 * 1000);
  mgr.ResyncAll();
  EXPECT_EQ(1, Logged(line));
  clock_.advance_ms(1000);
  // Going inactive takes the same road as ResyncAll and obeys the same limit; here the limit has
  // just run out.
  mgr.NotifyAppInActive();
  EXPECT_EQ(2, Logged(line));
}

// Each writer: one Update change applied (so one store goes out) and its reader answers the value
// written last.
TEST_F(NotificationSettingsTest, WritersStoreOnceAndReadersAnswerTheLastValue) {
  NotificationSettingMgrImpl mgr;
  Attach(mgr);
  DefaultSettingAdaptor* a = mgr.adaptor();
  // Each value comes in two variants, so one loop can drive settings of different types. The
  // reader undoes the writer's arithmetic: for "dnd", variant 1 is stored as 60 * 21 = 1260
  // minutes and read back as 1260 / 60 - 20 = 1.
  struct Case {
    const char* name;
    std::function<bool(int)> write;  // the value's variant 0 or 1
    std::function<bool(int*)> read;  // the variant read back
  };
  const std::vector<Case> cases = {
      {"block-all", [&](int v) { return a->ApplySettings(BlockAllSetting_s{v, 2, 0}); },
       [&](int* v) { BlockAllSetting_s s; bool ok = a->GetSettings(&s); *v = s.blockAll; return ok && s.level == 2; }},
      {"dnd", [&](int v) { return a->ApplySettings(DndSetting_s{1, 60 * (20 + v), 7 * 60}); },
       [&](int* v) { DndSetting_s s; bool ok = a->GetSettings(&s); *v = s.startMinute / 60 - 20; return ok; }},
      {"dnd-now", [&](int v) { return a->ApplySettings(DndNowSetting_s{1, 1000 + v}); },
       [&](int* v) { DndNowSetting_s s; bool ok = a->GetSettings(&s); *v = static_cast<int>(s.until - 1000); return ok; }},
      {"in-call", [&](int v) { return a->ApplySettings(InCallSetting_s{v}); },
       [&](int* v) { InCallSetting_s s; bool ok = a->GetSettings(&s); *v = s.muteInCall; return ok; }},
      {"snooze", [&](int v) { return a->ApplySettings(SnoozeSetting_s{5000 + v}); },
       [&](int* v) { SnoozeSetting_s s; bool ok = a->GetSettings(&s); *v = static_cast<int>(s.until - 5000); return ok; }},
      {"unread-on-top", [&](int v) { return a->SetKeepAllUnreadChannelOnTop(v != 0); },
       [&](int* v) { bool on = false; bool ok = a->GetKeepAllUnreadChannelOnTop(&on); *v = on; return ok; }},
      {"unread-badge", [&](int v) { return a->SetShowUnreadForChannels(v != 0); },
       [&](int* v) { bool on = false; bool ok = a->GetShowUnreadForChannels(&on); *v = on; return ok; }},
      {"hint-line", [&](int v) { return a->SetHintLineForChannels(v != 0); },
       [&](int* v) { bool on = false; bool ok = a->GetHintLineForChannels(&on); *v = on; return ok; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int got = -1;
    // A setting that has no item yet must answer false and not pass off its defaults as stored
    // values.
    EXPECT_FALSE(c.read(&got));
    // The runner is shared by all the rows, so earlier runs are cleared before the single expected
    // store is counted. Each row also empties the kept requests at its end.
    runner_.runs.clear();
    ASSERT_TRUE(c.write(1));
    EXPECT_EQ(std::vector<std::string>{"store"}, runner_.runs);
    // The store is still out: the second value waits for it, the reader already answers it.
    ASSERT_TRUE(c.write(0));
    ASSERT_TRUE(c.read(&got));
    EXPECT_EQ(0, got);
    while (!runner_.kept.empty()) delete runner_.Take();
  }
}

TEST_F(NotificationSettingsTest, TheLastDndWindowHoldsBeforeTheFirstFetch) {
  // The window is kept in minutes of the local day, so without a pinned zone the result would
  // depend on the machine that runs the test.
  tqn::test::tz_pin tz("Asia/Kolkata");
  clock_.set_real_time_us(KolkataUs(23, 30));
  {
    NotificationSettingMgrImpl mgr;
    Attach(mgr);
    ASSERT_TRUE(mgr.adaptor()->ApplySettings(DndSetting_s{1, 22 * 60, 7 * 60}));
  }
  // A new start on the same database: the service's item is not read before a fetch, the cache is.
  NotificationSettingMgrImpl again;
  // Registered without Attach on purpose: no runner is handed out and nothing can be fetched, so
  // the answer has to come from the window remembered in the database.
  again.RegisterWithMessenger(nullptr);
  EXPECT_EQ(1, again.IsInDNDWindow());
}

TEST_F(NotificationSettingsTest, WindowSnoozeAndOffForNowOnTheFakeClockInKolkata) {
  tqn::test::tz_pin tz("Asia/Kolkata");
  NotificationSettingMgrImpl mgr;
  Attach(mgr);
  ASSERT_TRUE(mgr.adaptor()->ApplySettings(DndSetting_s{1, 22 * 60, 7 * 60}));
  struct At {
    int hour, minute;
    int32_t inWindow;
  };
  // The window from 22:00 to 07:00 runs past midnight, so its start (1320) is greater than its end
  // (420). The start minute belongs to it and the end minute does not: 22:00 and 06:59 are inside,
  // 21:59 and 07:00 outside.
  for (const At& at : {At{23, 30, 1}, At{24 + 6, 59, 1}, At{24 + 7, 0, 0}, At{21, 59, 0}, At{22, 0, 1}}) {
    SCOPED_TRACE(std::to_string(at.hour) + ":" + std::to_string(at.minute));
    clock_.set_real_time_us(KolkataUs(at.hour, at.minute));
    EXPECT_EQ(at.inWindow, mgr.IsInDNDWindow());
  }

  // A snooze until T holds before T only.
  const int64_t t = KolkataUs(12, 0) / 1000000;
  // The setting counts in seconds while the fake clock takes microseconds, hence the division
  // above and the multiplications below.
  ASSERT_TRUE(mgr.adaptor()->ApplySettings(SnoozeSetting_s{t}));
  clock_.set_real_time_us((t - 1) * 1000000);
  EXPECT_EQ(1, mgr.IsSnoozed());
  clock_.set_real_time_us(t * 1000000);
  EXPECT_EQ(0, mgr.IsSnoozed());

  // Off for now at 23:30: until the window ends at 07:00.
  clock_.set_real_time_us(KolkataUs(23, 30));
  EXPECT_EQ(0, mgr.IsDNDTurnedOffNow());
  // Turning the window off for now stores an end time, so it lapses without another call. At 06:59
  // it still holds; at 07:00 it is over, together with the window.
  ASSERT_TRUE(mgr.TurnOffDNDForNow());
  EXPECT_EQ(1, mgr.IsDNDTurnedOffNow());
  clock_.set_real_time_us(KolkataUs(24 + 6, 59));
  EXPECT_EQ(1, mgr.IsDNDTurnedOffNow());
  clock_.set_real_time_us(KolkataUs(24 + 7, 0));
  EXPECT_EQ(0, mgr.IsDNDTurnedOffNow());
  // Outside the window there is nothing to turn off.
  clock_.set_real_time_us(KolkataUs(24 + 12, 0));
  EXPECT_FALSE(mgr.TurnOffDNDForNow());

  // Operation18 leaves the current clock time in dndEnteredAt, compared here in the microseconds
  // the clock was set to.
  EXPECT_EQ(1, mgr.Operation18());
  EXPECT_EQ(KolkataUs(24 + 12, 0), mgr.dndEnteredAt().ToInternalValue());
}

TEST_F(NotificationSettingsTest, SessionSettingGroupListsAndPersons) {
  NotificationSettingMgrImpl mgr;
  Attach(mgr);
  ASSERT_TRUE(mgr.SetGroupSetting(L"g3@conference.x", 3));
  ASSERT_TRUE(mgr.SetGroupSetting(L"g2@conference.x", 2));
  ASSERT_TRUE(mgr.SetGroupSetting(L"g2b@conference.x", 2));
  ASSERT_TRUE(mgr.SetGroupSetting(L"g3@conference.x", 3));  // unchanged: no second item
  // A person's JID is accepted too, so the per-session setting is not limited to groups despite
  // the method's name.
  ASSERT_TRUE(mgr.SetGroupSetting(L"bob@x", 2));

  struct Row {
    const wchar_t* session;
    int32_t groupAll;  // -1: no overall item
    int32_t want;
  };
  // The order of the rows matters, because an overall item stays in the database once stored. The
  // rows with -1 come first, while there is none. A group without a setting of its own answers 1
  // when groupAll is 1 and otherwise 3, the level just stored; a person without one answers 1 at
  // the same level.
  for (const Row& r : {Row{L"g3@conference.x", -1, 3}, Row{L"bob@x", -1, 2}, Row{L"carol@x", 0, 1},
                       Row{L"other@conference.x", 1, 1}, Row{L"other@conference.x", 0, 3}}) {
    SCOPED_TRACE(Jvt::WideToUTF8(r.session).str() + " " + std::to_string(r.groupAll));
    if (r.groupAll >= 0) {
      ASSERT_TRUE(mgr.adaptor()->ApplySettings(BlockAllSetting_s{0, 3, r.groupAll}));
    }
    EXPECT_EQ(r.want, mgr.TestSessionSetting(r.session));
  }

  std::vector<Jvt::CStringW> kind3, kind2;
  mgr.GetKind3GroupSessions(kind3);
  mgr.GetKind2GroupSessions(kind2);
  EXPECT_EQ((std::vector<Jvt::CStringW>{L"g3@conference.x"}), kind3);
  // The three sessions are g2, g2b and bob@x: the one-to-one session is listed along with the
  // groups.
  EXPECT_EQ(3u, kind2.size());

  // Places 3 and 28 over the persons list.
  EXPECT_EQ(0, mgr.IsNotifyPerson(L"ann@x"));
  EXPECT_EQ(1, mgr.ApplyNotifyPersonsUpdate({{L"ann@x", L"dan@x"}, {}}));
  EXPECT_EQ(1, mgr.IsNotifyPerson(L"ann@x"));
  // The first list is added and the second removed. Removing nobody@x, who was never on the list,
  // does no harm and the call still answers 1.
  EXPECT_EQ(1, mgr.ApplyNotifyPersonsUpdate({{L"eve@x"}, {L"ann@x", L"nobody@x"}}));
  EXPECT_EQ(0, mgr.IsNotifyPerson(L"ann@x"));
  std::vector<Jvt::CStringW> persons;
  mgr.GetNotifyPersons(persons);
  EXPECT_EQ(2u, persons.size());
  EXPECT_EQ(1, mgr.IsNotifyPerson(L"dan@x"));
  EXPECT_EQ(1, mgr.IsNotifyPerson(L"eve@x"));
}

TEST_F(NotificationSettingsTest, MessageFilterTable) {
  NotificationSettingMgrImpl mgr;
  Attach(mgr);
  // The filter finds mentions of the user by comparing the @-list with this JID, so the "mentions
  // only, me" row depends on it.
  mgr.SetMyJid(L"me@x");
  ASSERT_TRUE(mgr.SetGroupSetting(L"quiet@conference.x", 3));
  ASSERT_TRUE(mgr.SetGroupSetting(L"mentions@conference.x", 2));
  // List 6 holds the persons and list 7 the keywords that let a message through even where its
  // group's setting would stop it.
  ASSERT_TRUE(mgr.adaptor()->UpdateList(6, {L"boss@x"}, {}));
  ASSERT_TRUE(mgr.adaptor()->UpdateList(7, {L"Deploy"}, {}));

  using ns_orva_messager::COrvaMessage;
  // Builds a message whose session is the group, or the sender when no group is given. All the
  // messages share the id m1, which the log checks below look for.
  auto message = [](const wchar_t* group, const wchar_t* sender, const wchar_t* body,
                    std::vector<Jvt::CStringW> at = {}) {
    auto m = std::make_unique<COrvaMessage>(group[0] != 0 ? group : sender, nullptr, nullptr);
    m->m_messageId = L"m1";
    m->m_groupJid = group;
    m->m_senderJid = sender;
    m->m_body = body;
    m->m_atList = std::move(at);
    return m;
  };
  struct Row {
    const char* name;
    std::unique_ptr<COrvaMessage> msg;
    bool blockAll;
    int32_t want;
  };
  // A result of 1 lets the message through and 2 holds it back. The listed sender and the keyword
  // win over a group of kind 3, a keyword has to be a whole word ("redeployed" does not match
  // "Deploy"), and block-all wins over both, as its row has the listed sender and the keyword at
  // once.
  std::vector<Row> rows;
  rows.push_back({"null", nullptr, false, 2});
  rows.push_back({"plain", message(L"", L"ann@x", L"hello"), false, 1});
  rows.push_back({"group of kind 3", message(L"quiet@conference.x", L"ann@x", L"hello"), false, 2});
  rows.push_back({"mentions only, none", message(L"mentions@conference.x", L"ann@x", L"hello"), false, 2});
  rows.push_back({"mentions only, me", message(L"mentions@conference.x", L"ann@x", L"hi", {L"me@x"}), false, 1});
  rows.push_back({"persons-list sender", message(L"quiet@conference.x", L"boss@x", L"hello"), false, 1});
  rows.push_back({"keyword, case-folded", message(L"quiet@conference.x", L"ann@x", L"we deploy now"), false, 1});
  rows.push_back({"keyword inside a word", message(L"quiet@conference.x", L"ann@x", L"redeployed"), false, 2});
  rows.push_back({"block-all", message(L"", L"boss@x", L"deploy"), true, 2});
  for (Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Written anew for every row, because the stored setting would otherwise carry over from the
    // row before.
    ASSERT_TRUE(mgr.adaptor()->ApplySettings(BlockAllSetting_s{r.blockAll ? 1 : 0, 1, 0}));
    auto* filter = static_cast<MessageFilterImpl*>(mgr.GetMessageFilter());
    EXPECT_EQ(r.want, filter->Check(r.msg.get()));
  }
  EXPECT_GE(Logged("[MessageFilterImpl::Check] msg ID:m1 result HIT."), 1);
  EXPECT_GE(Logged("[MessageFilterImpl::Check] msg ID:m1 result PASS."), 1);

  // Without a policy every message passes; a null one still does not.
  MessageFilterImpl orphan(1, static_cast<ns_orva_messager::COrvaMessenger*>(nullptr));
  // The same kind of message gave 2 in the table, so the 1 below comes from the absent policy and
  // not from the message.
  auto quiet = message(L"quiet@conference.x", L"ann@x", L"hello");
  EXPECT_EQ(1, orphan.Check(quiet.get()));
  EXPECT_EQ(2, orphan.Check(nullptr));
}

}  // namespace
}  // namespace ns_im_notification

namespace ns_orva_messager {
namespace {

using ns_orva_syncer::testing::SyncServiceFixture;

TEST(MessagingHelpersTest, IsMucJidAndLocalTimeNormalize) {
  struct Jid {
    const wchar_t* jid;
    bool muc;
  };
  // The word counts after the @ only: conference@x is a person's address, while a@conference is a
  // group's even without a dot behind the word.
  for (const Jid& j : {Jid{L"room@conference.x.example", true}, Jid{L"bob@x.example", false},
                       Jid{L"", false}, Jid{L"conference@x", false}, Jid{L"a@conference", true}}) {
    EXPECT_EQ(j.muc, IsMucJid(j.jid)) << Jvt::WideToUTF8(j.jid).str();
  }
  plat::clock::fake_clock clock;
  struct Norm {
    int64_t offsetSeconds, server, local;
  };
  // The offset is server time minus local time, so it is subtracted: 1000 with an offset of 30
  // gives 970, and with -45 it gives 1045. A zero means that there is no time and stays zero,
  // whatever the offset.
  for (const Norm& n : {Norm{0, 1000, 1000}, Norm{30, 1000, 970}, Norm{-45, 1000, 1045}, Norm{30, 0, 0},
                        Norm{-45, 0, 0}}) {
    SCOPED_TRACE(n.offsetSeconds);
    Jvt::Time::MM_InitWithServerTime(Jvt::Time::Now() + Jvt::TimeDelta::FromSeconds(n.offsetSeconds));
    EXPECT_EQ(n.local, LocalTimeNormalize(n.server));
  }
  // The offset is set through a static call and outlives this test, so it is put back to zero for
  // the tests that follow.
  Jvt::Time::MM_InitWithServerTime(Jvt::Time::Now());
}

// The helper's account key and a buddy's name as the messenger knows it.
class NoticeHelper final : public IOrvaNotificationHelper {
 public:
  // Only the account key and the buddy's name are answered with content. The remaining methods
  // give zero or empty results because the interface requires them.
  int IsLoginType97() override { return 0; }
  int GetActiveAccountKey(Jvt::CStringW* out) override {
    *out = L"acct-1";
    return 1;
  }
  int ForwardAccountQuery(Jvt::CStringW*) override { return 0; }
  Jvt::CStringW GetNOSDeviceID(int32_t) override { return {}; }
  int ForwardABContactsQuery(Jvt::CStringW*) override { return 0; }
  int GetCredentialForNOS(Jvt::CStringW*) override { return 0; }
  int GetSecureGateway(Jvt::CStringW*, int32_t*) override { return 0; }
  int ForwardToNotificationMgrPlace8() override { return 0; }
  int GetActiveMeetingNumberAndID(uint64_t*, Jvt::CStringW*) override { return 0; }
  Jvt::CStringW GetAccountText() override { return {}; }
  int SendTextToBuddy(const Jvt::CStringW&, const Jvt::CStringW&) override { return 0; }
  // An unknown JID gives an empty text, as opposed to an error.
  Jvt::CStringW GetBuddyMessengerText(const Jvt::CStringW& jid) override {
    return jid == L"ann@x" ? Jvt::CStringW(L"Ann") : Jvt::CStringW();
  }
  int SendCallAction(const tqn_xmpp::CallInviteInfo&, const Jvt::CStringW&, Jvt::CStringW*) override { return 0; }
  int IsMessengerConnected() override { return 0; }
  int ForwardToMessengerIfReady(const Jvt::CStringW&, int32_t) override { return 0; }
  int LookupBuddy(const Jvt::CStringW&, BuddyLookupRecord*) override { return 0; }
};

TEST(IMNotificationTest, OneFilledItemReachesTheHostsObject) {
  outside::room::RoomNotification host;
  NoticeHelper helper;
  // The sender's name is passed empty, so the title has to come from the helper, which knows ann@x
  // as "Ann".
  EXPECT_EQ(1, ShowIMNotificationThrough(&helper, &host, L"hello", L"ann@x", L""));
  // Without a helper there is nobody to look up a name or the account, and the name passed in
  // becomes the title.
  EXPECT_EQ(1, ShowIMNotificationThrough(nullptr, &host, L"hi", L"bob@x", L"Bob"));
  EXPECT_EQ(0, ShowIMNotificationThrough(&helper, nullptr, L"hello", L"ann@x", L"Ann"));
  EXPECT_EQ(0, ShowIMNotificationThrough(&helper, &host, L"", L"ann@x", L"Ann"));
  // The calls without a host or with an empty body must not leave a half-filled item behind, so
  // exactly the two successful ones are listed.
  ASSERT_EQ(2u, host.shown.size());
  EXPECT_EQ(1, host.shown[0].kind);
  EXPECT_EQ(L"hello", host.shown[0].body.str());
  EXPECT_EQ(L"ann@x", host.shown[0].senderJid.str());
  EXPECT_EQ(L"Ann", host.shown[0].title.str());
  EXPECT_EQ(L"acct-1", host.shown[0].account.str());
  EXPECT_EQ(L"Bob", host.shown[1].title.str());

  // Through the message-queue service, as the installed notice finds the host's object.
  EXPECT_EQ(0, ShowIMNotificationToHost(L"x", L"bob@x", L"Bob"));
  // Before this the service had no host object to find and the notice answered 0. The same call
  // succeeds once the module is registered.
  ASSERT_TRUE(JvtMQ_GetService()->RegisterModule(&host));
  EXPECT_EQ(1, ShowIMNotificationToHost(L"x", L"bob@x", L"Bob"));
  // The service was given a pointer to a local object, so it must let go of it before the test
  // ends.
  JvtMQ_GetService()->UnregisterModule(outside::room::kNotificationModuleId);
  EXPECT_EQ(3u, host.shown.size());
}

}  // namespace
}  // namespace ns_orva_messager
