// The single-item private-storage services against the test server (prosody with our modules
// in the program's own network namespace): the user's messengers sign on through their own
// wrappers, which run the services' requests; the services sit on the messenger's sync hub,
// which ticks them and hands them the pushes of the user's other resources. A slixmpp session
// of the user reads the stored elements with its XEP-0049 plugin.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "kestrinptappmodule/mmessager/MMSyncableServiceHub.h"
#include "kestrinptappmodule/mmessager/MMXmppTrackers.h"
#include "kestrinptappmodule/mmessager/testing/MessengerRigFixture.h"
#include "kestrinptappmodule/sync/PSRows.h"
#include "kestrinptappmodule/sync/SingleItemPrivateStoreSyncService.h"
#include "kestrinptappmodule/sync/testing/PSTestRunner.h"
#include "tools/testing/shell.h"

namespace ns_orva_syncer {
namespace {

using ns_orva_messager::SyncableServiceHub;
using ns_orva_messager::testing::MessengerRigUser;
using testing::PSCountingListener;

// One service of each single-item kind.
struct SIServiceSet {
  SingleItemPSSyncService<OverallConfig> overall;
  SingleItemPSSyncService<Dnd> dnd;
  SingleItemPSSyncService<Snooze> snooze;
  SingleItemPSSyncService<InCall> inCall;
  SingleItemPSSyncService<DndNow> dndNow;
  SingleItemPSSyncService<UnreadPos> unreadPos;
  SingleItemPSSyncService<UnreadBadge> unreadBadge;
  SingleItemPSSyncService<HintLine> hintLine;

  template <typename F>
  void Each(F f) {
    f(overall);
    f(dnd);
    f(snooze);
    f(inCall);
    f(dndNow);
    f(unreadPos);
    f(unreadBadge);
    f(hintLine);
  }
  template <typename F>
  bool All(F f) {
    bool all = true;
    Each([&](auto& s) { all = all && f(s); });
    return all;
  }
};

// The values a kind's item is stored with.
PSAttrMap SIValues(const PSSyncKey_s& key) {
  return {{"v", xenlink_test::narrow(key.element)}, {"note", "\xc3\xa9t\xc3\xa9 & <x> 'q'"}, {"from", "22:00"}};
}

// Takes the services off the users' hubs before they go (declared after them).
struct SIHubGuard {
  std::vector<MessengerRigUser*> users;
  ~SIHubGuard() {
    for (MessengerRigUser* u : users)
      if (auto* hub = u->messenger->member_as<SyncableServiceHub>(ns_orva_messager::MessengerMember::SyncableServiceHub))
        hub->ClearRegistries();
  }
};

class SingleItemPSServerTest : public ns_orva_messager::testing::MessengerRigFixture {
 protected:
  // A signed-on resource of the user "a" whose messenger keeps its own database file.
  MessengerRigUser& AddResource(const std::string& resource, const std::string& dbName) {
    return AddRigResource("a", resource, dbName);
  }
  static SyncableServiceHub* Hub(MessengerRigUser& u) {
    return u.messenger->member_as<SyncableServiceHub>(ns_orva_messager::MessengerMember::SyncableServiceHub);
  }
  // The services run their requests through the user's wrapper, write to the user's file and
  // are registered with the messenger's hub as the application object does after the web
  // sign-in.
  template <typename S>
  static void Attach(MessengerRigUser& u, S& s) {
    u.Use();
    s.communicator()->runner = u.wrapper();
    s.localStore()->db = Jvt::msgdb::instance();
    ASSERT_EQ(1, u.messenger->RegisterSyncableServices({&s}));
    ASSERT_TRUE(Hub(u)->HasService(SyncableServiceHub::kPrivateStoreServices, &s));
  }
  bool Beat(const std::vector<MessengerRigUser*>& users, const std::function<bool()>& cond) {
    return BeatUntil(users, cond);
  }
  // The item's rows on the user's file, as value maps.
  static std::vector<PSAttrMap> Rows(MessengerRigUser& u, const PSSyncKey_s& key) {
    u.Use();
    MessengerDBLink direct{Jvt::msgdb::instance()};
    std::vector<PSSyncItem_s> items;
    EXPECT_EQ(1, ReadRows(&direct, key, &items));
    std::vector<PSAttrMap> out;
    for (const PSSyncItem_s& i : items) out.push_back(i.attributes);
    return out;
  }
  // What slixmpp's XEP-0049 plugin reads of the element, signed on as "a".
  std::vector<std::string> Xep0049(const PSSyncKey_s& key) {
    tqn::test::peer_t& peer = SlixPeer("pssetting", "a", {SyncServiceNarrow(key.element), SyncServiceNarrow(key.elementNs)});
    EXPECT_TRUE(peer.wait_exit(60)) << Describe();
    std::vector<std::string> lines;
    for (const std::string& l : tqn::test::log_lines(peer.output()))
      if (l.rfind("VALUES", 0) == 0 || l.rfind("CHILDREN", 0) == 0 || l == "DONE" || l.rfind("FAILED", 0) == 0)
        lines.push_back(l);
    return lines;
  }
  static std::string SyncServiceNarrow(const Jvt::CStringW& s) { return xenlink_test::narrow(s); }
};

TEST_F(SingleItemPSServerTest, StoredItemsAreReadByXep0049AndFetchedByAFreshPairAfterSigningInAgain) {
  MessengerRigUser& first = AddResource("pc", "first");
  ASSERT_TRUE(SignIn(first)) << Describe();
  SIServiceSet mine;
  SIHubGuard guardMine{{&first}};
  mine.Each([&](auto& s) { Attach(first, s); });
  ASSERT_TRUE(Beat({&first}, [&] { return mine.All([](auto& s) { return s.data()->state == Clean; }); }))
      << Describe();

  mine.Each([&](auto& s) {
    PSSyncItem_s item;
    item.key = s.key();
    item.attributes = SIValues(s.key());
    first.Use();
    EXPECT_EQ(1, s.ApplyLocalChanges({SyncChange(Update, SyncEntityPtr(MakeSyncEntity<std::remove_reference_t<decltype(s)>::kKind>({item})))}));
    EXPECT_EQ(1, s.StoreNow());
  });
  ASSERT_TRUE(Beat({&first}, [&] {
    return mine.All([](auto& s) { return s.data()->updatePending == 0 && s.data()->state == Clean; });
  })) << Describe();
  mine.Each([&](auto& s) { EXPECT_EQ(0u, s.RequestsInFlight()); });

  // The plain XEP-0049 client reads the values off the element of each private-storage kind.
  mine.Each([&](auto& s) {
    if (s.key().storageNs != kPSPrivateNs) return;
    SCOPED_TRACE(SyncServiceNarrow(s.key().element));
    std::vector<std::string> want = {"VALUES from=22:00 note=\xc3\xa9t\xc3\xa9 & <x> 'q' v=" + SyncServiceNarrow(s.key().element),
                                     "CHILDREN 0", "DONE"};
    EXPECT_EQ(want, Xep0049(s.key()));
  });

  // Signed in again, on another database: a fresh pair fetches every value unchanged.
  first.Use();
  first.messenger->SignOff();
  MessengerRigUser& again = AddResource("pc", "again");
  ASSERT_TRUE(SignIn(again)) << Describe();
  SIServiceSet fresh;
  SIHubGuard guardFresh{{&again}};
  PSCountingListener told;
  fresh.Each([&](auto& s) {
    s.AddEventListener(&told);
    Attach(again, s);
  });
  ASSERT_TRUE(Beat({&again}, [&] { return fresh.All([](auto& s) { return s.data()->state == Clean; }); }))
      << Describe();
  EXPECT_EQ(8u, told.told.size());
  fresh.Each([&](auto& s) {
    SCOPED_TRACE(SyncServiceNarrow(s.key().element));
    EXPECT_EQ(SIValues(s.key()), s.data()->item.attributes);
    EXPECT_TRUE(s.data()->item.key == s.key());
    EXPECT_EQ(std::vector<PSAttrMap>{SIValues(s.key())}, Rows(again, s.key()));
  });

  // A request whose key texts are empty (a change of another kind) never reaches the server:
  // the client refuses it and the wrapper frees it. A store after it is answered (so the server
  // has handled everything sent before), and the server keeps the kinds' elements only.
  again.Use();
  PSSyncItem_s other;
  PSSyncItemKey::MakeHintLine(&other.key);
  other.attributes = {{"v", "x"}};
  again.wrapper()->RunStore(fresh.dnd.CreateStoreRequest(SyncChange(Update, SyncEntityPtr(MakeSyncEntity<HintLine>({other})))));
  EXPECT_EQ(0u, fresh.dnd.RequestsInFlight());
  PSSyncItem_s later;
  later.key = fresh.dnd.key();
  later.attributes = {{"on", "0"}};
  ASSERT_EQ(1, fresh.dnd.ApplyLocalChanges({SyncChange(Update, SyncEntityPtr(MakeSyncEntity<Dnd>({later})))}));
  ASSERT_EQ(1, fresh.dnd.StoreNow());
  ASSERT_TRUE(Beat({&again}, [&] { return fresh.dnd.data()->updatePending == 0; })) << Describe();
  std::vector<std::string> privateKeys, notifyKeys;
  fresh.Each([&](auto& s) {
    const std::string stored = SyncServiceNarrow(s.key().element) + ":" + SyncServiceNarrow(s.key().elementNs);
    (s.key().storageNs == kPSPrivateNs ? privateKeys : notifyKeys).push_back(stored);
  });
  std::sort(privateKeys.begin(), privateKeys.end());
  std::sort(notifyKeys.begin(), notifyKeys.end());
  EXPECT_EQ(privateKeys, server_->stored_keys(Account("a"), "private"));
  EXPECT_EQ(notifyKeys, server_->stored_keys(Account("a"), "orva_notify"));
}

TEST_F(SingleItemPSServerTest, ADndStoredByMyOtherResourceArrivesAsAPush) {
  MessengerRigUser& pc = AddResource("pc", "pc");
  MessengerRigUser& phone = AddResource("phone", "phone");
  ASSERT_TRUE(SignIn(pc)) << Describe();
  ASSERT_TRUE(SignIn(phone)) << Describe();
  SingleItemPSSyncService<Dnd> pcDnd, phoneDnd;
  SingleItemPSSyncService<Snooze> pcSnooze, phoneSnooze;
  PSCountingListener told, toldSnooze;
  SIHubGuard guard{{&pc, &phone}};
  pcDnd.AddEventListener(&told);
  pcSnooze.AddEventListener(&toldSnooze);
  Attach(pc, pcDnd);
  Attach(pc, pcSnooze);
  Attach(phone, phoneDnd);
  Attach(phone, phoneSnooze);
  ASSERT_TRUE(Beat({&pc, &phone}, [&] {
    return pcDnd.data()->state == Clean && phoneDnd.data()->state == Clean && pcSnooze.data()->state == Clean &&
           phoneSnooze.data()->state == Clean;
  })) << Describe();
  told.told.clear();
  toldSnooze.told.clear();

  PSSyncItem_s item;
  item.key = phoneDnd.key();
  item.attributes = {{"on", "1"}, {"from", "22:00"}, {"to", "07:00"}};
  phone.Use();
  ASSERT_EQ(1, phoneDnd.ApplyLocalChanges({SyncChange(Update, SyncEntityPtr(MakeSyncEntity<Dnd>({item})))}));
  ASSERT_EQ(1, phoneDnd.StoreNow());
  ASSERT_TRUE(Beat({&pc, &phone}, [&] { return !told.told.empty(); })) << Describe();
  EXPECT_EQ((std::vector<int32_t>{Dnd}), told.told);
  EXPECT_EQ(item.attributes, pcDnd.data()->item.attributes);
  EXPECT_EQ(std::vector<PSAttrMap>{item.attributes}, Rows(pc, pcDnd.key()));
  // A pushed value is the server's: nothing to store back, the state as it was.
  EXPECT_EQ(Clean, pcDnd.data()->state);
  EXPECT_EQ(0, pcDnd.data()->updatePending);
  EXPECT_TRUE(toldSnooze.told.empty());
  EXPECT_EQ(0u, pcDnd.RequestsInFlight());
}

// A service that goes while its fetch and its store are with the server: the wrapper completes
// both when the answers come, and they free themselves without reaching the service (ASan and
// LeakSanitizer see any use or leak). A fresh service then fetches what the store left.
TEST_F(SingleItemPSServerTest, RequestsWithTheServerOutliveTheirService) {
  MessengerRigUser& pc = AddResource("pc", "pc");
  ASSERT_TRUE(SignIn(pc)) << Describe();
  ns_orva_messager::PSRequestTracker* tracker = pc.wrapper()->psRequestTracker();
  ASSERT_NE(nullptr, tracker);
  const size_t before = tracker->size();
  PSCountingListener told;
  auto gone = std::make_unique<SingleItemPSSyncService<Snooze>>();
  gone->AddEventListener(&told);
  Attach(pc, *gone);
  pc.Use();
  ASSERT_EQ(1, gone->SyncIfDue());
  PSSyncItem_s item;
  item.key = gone->key();
  item.attributes = {{"until", "1765000000"}};
  ASSERT_EQ(1, gone->ApplyLocalChanges({SyncChange(Update, SyncEntityPtr(MakeSyncEntity<Snooze>({item})))}));
  ASSERT_EQ(1, gone->StoreNow());
  EXPECT_EQ(before + 2, tracker->size());
  pc.messenger->UnregisterSyncableService(gone.get());
  gone.reset();
  EXPECT_TRUE(TickUntil([&] { return tracker->size() == before; })) << Describe();
  EXPECT_TRUE(told.told.empty());

  SingleItemPSSyncService<Snooze> fresh;
  SIHubGuard guard{{&pc}};
  Attach(pc, fresh);
  ASSERT_TRUE(Beat({&pc}, [&] { return fresh.data()->state == Clean; })) << Describe();
  EXPECT_EQ(item.attributes, fresh.data()->item.attributes);
}

}  // namespace
}  // namespace ns_orva_syncer
