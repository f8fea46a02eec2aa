// The synchronised lists on the messenger as the product makes it, over a scripted XMPP client
// and the fake clock: the sync hub's push routing, starred sessions and recent chats over the
// two private-storage services, saved sessions, the signature and blocking.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMUCMgr.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMSyncableServiceHub.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/testing/ListsMessengerFixture.h"
#include "kestrinptappmodule/mmessager/testing/MessengerFixture.h"
#include "kestrinptappmodule/sync/PrivateStoreSyncService.h"
#include "kestrinptappmodule/sync/SyncInterfaces.h"
#include "outside/jvt/messenger_db.h"
#include "platform/text/text.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager {
namespace lists_test {
namespace {

using M = MessengerMember;
using ns_orva_syncer::PSSyncItem_s;
using ns_orva_syncer::PSSyncKey_s;
using ns_orva_syncer::SyncChangeList;
using testing::MessengerUser;
using testing::ScriptedXmppClient;
using RecentStore = ns_orva_syncer::PrivateStoreSyncService<ns_orva_syncer::RecentChat>;
using StarStore = ns_orva_syncer::PrivateStoreSyncService<ns_orva_syncer::StarSession>;

// Test ids are built as narrow strings, because the scripted client records its arguments that
// way, while the messenger's calls take wide ones. The conversion passes through c_str(), so a
// text with an embedded null would be cut there.
Jvt::CStringW W(const std::string& s) { return Jvt::CStringW(plat::text::utf8_to_wide(s).c_str()); }

// ---- the hub

// A private-storage service of one key: what it was pushed, how often it was ticked.
class FakePSService final : public ns_orva_syncer::PSSyncableService {
 public:
  // The key given here decides which pushes this fake takes: HandlesKey compares it whole, so a
  // push that differs in the storage namespace alone is not its own.
  explicit FakePSService(PSSyncKey_s key) : key_(std::move(key)) {}
  struct Applied {
    int32_t type;
    std::vector<PSSyncItem_s> items;
  };
  // One outer element per ApplyServerChanges call and one inner element per change in it. This
  // lets a test tell three items in one change (1, 1, 3) from three separate changes or three
  // separate calls.
  std::vector<std::vector<Applied>> pushes;
  int ticks = 0;

  // Unpacks each entity with the same StarSession type that CreateEntity packs it with. The two
  // must stay paired, or the recorded items would not be the ones that were pushed.
  int32_t ApplyServerChanges(const SyncChangeList& changes) override {
    std::vector<Applied> list;
    for (const ns_orva_syncer::SyncChange& c : changes) {
      Applied a{c.type, {}};
      ns_orva_syncer::GetSyncEntityData<ns_orva_syncer::StarSession>(c.entity, &a.items);
      list.push_back(std::move(a));
    }
    pushes.push_back(std::move(list));
    return 1;
  }
  int32_t ApplyLocalChanges(const SyncChangeList&) override { return 1; }
  ns_orva_syncer::SyncEntityList GetEntities(int32_t) override { return {}; }
  // Counts the tick and answers with the new count, so the first call gives 1. Nothing else here
  // changes ticks, which makes it a direct count of how often the hub reached the service.
  int32_t SyncIfDue() override { return ++ticks; }
  int32_t StoreNow() override { return 0; }
  void ResetState() override {}
  // Equality on the whole key, with no wildcard. PushRoutingTable depends on this when it moves
  // the key to another storage namespace.
  bool HandlesKey(const PSSyncKey_s& key) override { return key == key_; }
  void CreateEntity(const std::vector<PSSyncItem_s>& records, ns_orva_syncer::SyncEntityPtr* out) override {
    *out = ns_orva_syncer::MakeSyncEntity<ns_orva_syncer::StarSession>(records);
  }
  void AddEventListener(EventListener*) override {}

 private:
  PSSyncKey_s key_;
};

// Built with the product's own key maker instead of literals, so the services and the expectations
// follow it; the literal spelling is checked in one place, TheTwoKeysOfTheMessengersOwnLists.
PSSyncKey_s StarKey() {
  PSSyncKey_s key;
  ns_orva_syncer::PSSyncItemKey::MakeStarSession(&key);
  return key;
}

// Fills in the push as the XMPP layer would deliver it, with kind going into action. The element's
// own attributes stay empty; a test that needs them sets them on the returned object. Leaving out
// items describes an element without children, which the hub handles as a case of its own.
tqn_xmpp::PrivateStorePush Push(int32_t kind, const std::string& storageNs, const std::string& element,
                                const std::string& elementNs, std::vector<tqn_xmpp::AttrMap> items = {}) {
  tqn_xmpp::PrivateStorePush push;
  push.storageNamespace = storageNs;
  push.element = element;
  push.elementNamespace = elementNs;
  push.action = kind;
  push.items = std::move(items);
  return push;
}

TEST(SyncableServiceHubTest, TheTwoKeysOfTheMessengersOwnLists) {
  PSSyncKey_s recent;
  ns_orva_syncer::PSSyncItemKey::MakeRecentChat(&recent);
  EXPECT_EQ(L"recentchat", recent.element);
  EXPECT_EQ(L"orva:iq:recentchat", recent.elementNs);
  EXPECT_EQ(L"jabber:iq:private", recent.storageNs);
  EXPECT_EQ(L"starsession", StarKey().element);
  EXPECT_EQ(L"orva:iq:starsession", StarKey().elementNs);
  EXPECT_EQ(L"jabber:iq:private", StarKey().storageNs);
}

// The change type of each pushed kind (the starred sessions of private storage are pushed
// whole, kind 1 replaces them); an unknown kind still reaches the service, as type 0.
TEST(SyncableServiceHubTest, PushRoutingTable) {
  // One row per push: the kind and storage namespace that go in, and the change type the service
  // must see. The namespace matters as well as the kind: kind 1 gives type 4 for jabber:iq:private
  // but type 2 for orva:iq:notify.
  struct Case {
    int32_t kind;
    const char* storageNs;
    int32_t type;
  };
  const Case cases[] = {
      {1, "jabber:iq:private", 4}, {1, "orva:iq:notify", 2}, {2, "jabber:iq:private", 1},
      {3, "jabber:iq:private", 3}, {4, "jabber:iq:private", 2}, {5, "jabber:iq:private", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + c.storageNs);
    PSSyncKey_s key = StarKey();
    // The service has to own the namespace the row pushes. With the plain star key, the
    // orva:iq:notify row would match no service and pushes would stay empty.
    key.storageNs = W(c.storageNs);
    FakePSService service(key);
    // A new hub and service for each row keep the counts at exactly one. The hub is declared after
    // the service whose address it is given, so it is destroyed first.
    SyncableServiceHub hub;
    ASSERT_TRUE(hub.AddService(SyncableServiceHub::kPrivateStoreServices, &service));
    hub.OnPrivateStorePush(Push(c.kind, c.storageNs, "starsession", "orva:iq:starsession", {{{"v", "x"}}}));
    // The two size checks are ASSERTs because the next line indexes into both vectors; a failed
    // one ends the whole test, not just this row.
    ASSERT_EQ(1u, service.pushes.size());
    ASSERT_EQ(1u, service.pushes[0].size());
    EXPECT_EQ(c.type, service.pushes[0][0].type);
  }
}

TEST(SyncableServiceHubTest, ThreeItemsMakeOneChangeAndOnlyOwnedKeysArrive) {
  FakePSService starred(StarKey());
  // Holds the same key as starred on purpose. Whatever differs between the two can then only come
  // from the registry each one is added to.
  FakePSService ticked(StarKey());
  SyncableServiceHub hub;
  ASSERT_TRUE(hub.AddService(SyncableServiceHub::kPrivateStoreServices, &starred));
  // Adding the same service to the same registry again is refused, so a push cannot reach it
  // twice.
  EXPECT_FALSE(hub.AddService(SyncableServiceHub::kPrivateStoreServices, &starred)) << "held once";
  ASSERT_TRUE(hub.AddService(SyncableServiceHub::kSingleServices, &ticked));
  {
    tqn::test::log_capture log;
    tqn_xmpp::PrivateStorePush three = Push(2, "jabber:iq:private", "starsession", "orva:iq:starsession",
                                            {{{"v", "a"}}, {{"v", "b"}}, {{"v", "c"}}});
    // Set on the element, not on an item. The loop below expects each of the three items to carry
    // this map in containerAttributes, apart from its own attributes.
    three.attributes = {{"n", "3"}};
    hub.OnPrivateStorePush(three);
    // One log line for the whole push, although it carries three items.
    EXPECT_EQ(1u, log.count("INFO", "[SyncableServiceHub::OnPrivateStorePush]"));
  }
  ASSERT_EQ(1u, starred.pushes.size());
  ASSERT_EQ(1u, starred.pushes[0].size());
  ASSERT_EQ(3u, starred.pushes[0][0].items.size());
  // The last item is checked to show that the order of the push is kept: a, b, c gives c at index
  // 2.
  EXPECT_EQ("c", ns_orva_syncer::GetItemValue(starred.pushes[0][0].items[2]));
  EXPECT_EQ(StarKey(), starred.pushes[0][0].items[0].key);
  for (const PSSyncItem_s& item : starred.pushes[0][0].items) {
    EXPECT_EQ((ns_orva_syncer::PSAttrMap{{"n", "3"}}), item.containerAttributes) << "the element's values with each";
  }
  EXPECT_TRUE(ticked.pushes.empty()) << "the first registry gets no pushes";

  // An element without items is one item of the element's own attributes (none here); a key
  // nobody owns is dropped.
  hub.OnPrivateStorePush(Push(3, "jabber:iq:private", "starsession", "orva:iq:starsession"));
  ASSERT_EQ(2u, starred.pushes.size());
  ASSERT_EQ(1u, starred.pushes[1][0].items.size());
  EXPECT_TRUE(starred.pushes[1][0].items[0].attributes.empty());
  hub.OnPrivateStorePush(Push(2, "jabber:iq:private", "recentchat", "orva:iq:recentchat", {{{"v", "a"}}}));
  // Still two pushes: the recentchat key differs from the star key in element and namespace, so
  // the service is passed over.
  EXPECT_EQ(2u, starred.pushes.size());
  tqn_xmpp::PrivateStorePush withValues = Push(4, "jabber:iq:private", "starsession", "orva:iq:starsession");
  // Kind 4 with values on the element and no items. The hub makes one item of it and the values
  // become that item's own attributes, so on=1 is found in attributes.
  withValues.attributes = {{"on", "1"}};
  hub.OnPrivateStorePush(withValues);
  ASSERT_EQ(3u, starred.pushes.size());
  ASSERT_EQ(1u, starred.pushes[2][0].items.size());
  EXPECT_EQ((ns_orva_syncer::PSAttrMap{{"on", "1"}}), starred.pushes[2][0].items[0].attributes);

  // Unlike pushes, ticks go to both registries: ticked received no push above but is ticked once
  // here, as starred is.
  hub.TickAll();
  EXPECT_EQ(1, starred.ticks);
  EXPECT_EQ(1, ticked.ticks);
  EXPECT_TRUE(hub.RemoveService(SyncableServiceHub::kSingleServices, &ticked));
  // The second removal finds nothing and says so, which shows that the first one really took the
  // service out.
  EXPECT_FALSE(hub.RemoveService(SyncableServiceHub::kSingleServices, &ticked));
}

TEST(SyncableServiceHubTest, FetchAnswersTellWhichListsArrived) {
  const Jvt::CStringA both(
      "<query xmlns='jabber:iq:private'><recentchat xmlns='orva:iq:recentchat'/>"
      "<starsession xmlns='orva:iq:starsession'/></query>");
  EXPECT_TRUE(PSResultHasRecentChat(both));
  EXPECT_TRUE(PSResultHasStarSession(both));
  // Here the list element is the root, without a query around it. It is still recognised, and only
  // as the list it is.
  EXPECT_FALSE(PSResultHasRecentChat(Jvt::CStringA("<starsession xmlns='orva:iq:starsession'/>")));
  EXPECT_TRUE(PSResultHasStarSession(Jvt::CStringA("<starsession xmlns='orva:iq:starsession'/>")));
  // Text that is not well-formed XML, and empty text below, answer false: neither may pass for a
  // list that has arrived.
  EXPECT_FALSE(PSResultHasStarSession(Jvt::CStringA("<unclosed")));
  EXPECT_FALSE(PSResultHasStarSession(Jvt::CStringA("")));
}

// ---- the messenger's lists

// The list ticks run as the product runs them (the test messenger only records them).
class ListMessenger final : public testing::ListsMessenger {
 public:
  // The qualified call skips the override in the test base and runs the product's code. Without
  // these three forwards a tick would merely be recorded, and the tests that rely on stores sent
  // by a tick would see none.
  void SyncSavedSessionsTick(Jvt::Time now) override { COrvaMessenger::SyncSavedSessionsTick(now); }
  void SyncBlockListTick(Jvt::Time now) override { COrvaMessenger::SyncBlockListTick(now); }
  void RecentChatsHeartbeat() override { COrvaMessenger::RecentChatsHeartbeat(); }
};
using ListUser = testing::ListsUser<ListMessenger>;

// Adds shorthand for ids, stored chats and server answers to the shared lists fixture. The tests
// call many methods as COrvaMessenger::X, which turns off virtual dispatch and so reaches the
// product's version even where the test messenger overrides it.
class MessengerListsTest : public testing::ListsFixture<ListUser, testing::ListsUI> {
 protected:
  static std::vector<Jvt::CStringW> Ids(const std::string& prefix, int from, int to) {
    std::vector<Jvt::CStringW> out;
    for (int i = from; i <= to; ++i) out.push_back(W(prefix + std::to_string(i) + "@core.invalid"));
    return out;
  }
  // Reads the stored items alone. Settings still pending do not show here, which is what lets the
  // tests tell a waiting change from an applied one.
  static std::vector<Jvt::CStringW> Stored(MessengerUser& u) {
    std::vector<Jvt::CStringW> out;
    u.messenger->GetStoredRecentChats(out);
    return out;
  }
  // The server's answer to every private-storage store sent so far (the scripted client names
  // its requests "id1", "id2", ...; ids nobody tracks are ignored).
  static void AckStores(MessengerUser& u) {
    // Answers with result 0, success. The upper end is simply larger than the number of requests a
    // test here makes; a request named id401 would be left unanswered.
    for (int i = 1; i <= 400; ++i) u.wrapper()->OnPrivateStoreResult(W("id" + std::to_string(i)), 0);
  }
  static std::set<Jvt::CStringW> StoredSet(MessengerUser& u) {
    const std::vector<Jvt::CStringW> v = Stored(u);
    return std::set<Jvt::CStringW>(v.begin(), v.end());
  }
};

// ---- recent chats

TEST_F(MessengerListsTest, OneStoreTakesAtMostFortyIds) {
  ListUser& u = Started("a");
  // 45 ids are offered and the call succeeds although five are left out. The cut is by position:
  // r40 gets in and r41 does not.
  ASSERT_TRUE(u.messenger->LastOpenedSession_Set_ForVector(Ids("r", 1, 45), 1));
  EXPECT_EQ(40u, Stored(u).size());
  EXPECT_TRUE(u.messenger->IsStoredRecentChat(W("r40@core.invalid")));
  EXPECT_FALSE(u.messenger->IsStoredRecentChat(W("r41@core.invalid")));
  // An empty list is refused, not treated as a store of nothing.
  EXPECT_FALSE(u.messenger->LastOpenedSession_Set_ForVector({}, 1));
  // The last argument 0 removes: 40 stored less r1 to r5 leaves 35.
  ASSERT_TRUE(u.messenger->LastOpenedSession_Set_ForVector(Ids("r", 1, 5), 0));
  EXPECT_EQ(35u, Stored(u).size());
  EXPECT_TRUE(u.messenger->ClearAllRecentChats());
  EXPECT_TRUE(Stored(u).empty());
}

// Fifty stored and one more recent than all: it is stored, the oldest goes and waits as a
// candidate; removing a recent chat brings the candidate back.
TEST_F(MessengerListsTest, TheFiftyMostRecentStayStored) {
  ListUser& u = Started("a");
  const std::vector<Jvt::CStringW> fifty = Ids("r", 1, 50);
  // Times rise with the index, from 1000 for r1 to 1049 for r50, so fifty[0] is the one that must
  // go when room is needed.
  for (int i = 0; i < 50; ++i) u.m().lastMessageTimes[fifty[static_cast<size_t>(i)]] = 1000 + i;
  // Two calls, 40 and then 10, because one call stores no more than 40; a single call with all
  // fifty would leave r41 to r50 out.
  ASSERT_TRUE(u.messenger->LastOpenedSession_Set_ForVector(std::vector<Jvt::CStringW>(fifty.begin(), fifty.begin() + 40), 1));
  ASSERT_TRUE(u.messenger->LastOpenedSession_Set_ForVector(std::vector<Jvt::CStringW>(fifty.begin() + 40, fifty.end()), 1));
  ASSERT_EQ(50u, Stored(u).size());
  AckStores(u);
  const Jvt::CStringW newest = W("new@core.invalid");
  // 9000 lies above the highest stored time, 1049, so the new chat ranks first and cannot be the
  // one dropped.
  u.m().lastMessageTimes[newest] = 9000;
  ASSERT_TRUE(u.messenger->COrvaMessenger::SetRecentChat(newest, 1));
  // Not yet stored, but IsRecentChat already takes the pending addition into account. Callers see
  // the new setting at once, before it is applied.
  EXPECT_TRUE(u.messenger->COrvaMessenger::IsRecentChat(newest)) << "pending";
  // Fifty stored plus one pending makes 51, one over the limit. r1, with time 1000, is the oldest:
  // it leaves the store and is kept as a candidate instead of being forgotten.
  u.messenger->ApplyPendingRecentChatSettings();
  EXPECT_EQ(50u, Stored(u).size());
  EXPECT_TRUE(u.messenger->IsStoredRecentChat(newest));
  EXPECT_FALSE(u.messenger->IsStoredRecentChat(fifty[0]));
  EXPECT_EQ(std::vector<Jvt::CStringW>{fifty[0]}, u.messenger->RecentChatCandidatesForDel());
  AckStores(u);

  ASSERT_TRUE(u.messenger->COrvaMessenger::SetRecentChat(fifty[9], 0));
  // The reverse of the pending addition: the chat is still among the stored ones here, yet a
  // pending removal already makes the answer false.
  EXPECT_FALSE(u.messenger->COrvaMessenger::IsRecentChat(fifty[9])) << "pending removal";
  // Taking r10 out leaves 49 stored. That frees one place, which goes to the candidate r1, and the
  // candidate list ends up empty.
  u.messenger->ApplyPendingRecentChatSettings();
  EXPECT_FALSE(u.messenger->IsStoredRecentChat(fifty[9]));
  EXPECT_TRUE(u.messenger->IsStoredRecentChat(fifty[0])) << "restored";
  EXPECT_TRUE(u.messenger->RecentChatCandidatesForDel().empty());
}

TEST_F(MessengerListsTest, FortyNineStoredPlusOneIsStoredWithoutSorting) {
  ListUser& u = Started("a");
  ASSERT_TRUE(u.messenger->LastOpenedSession_Set_ForVector(Ids("r", 1, 40), 1));
  // r41 to r49 are nine ids, which together with the first 40 make 49 stored, one place below the
  // limit.
  ASSERT_TRUE(u.messenger->LastOpenedSession_Set_ForVector(Ids("r", 41, 49), 1));
  u.messenger->COrvaMessenger::SetRecentChat(W("one@core.invalid"), 1);
  u.messenger->ApplyPendingRecentChatSettings();
  EXPECT_EQ(50u, Stored(u).size());
  // 49 + 1 = 50 still fits, so nothing has to be dropped and the chats need not be ordered by
  // their last message time.
  EXPECT_EQ(0, u.m().sorts);
  EXPECT_TRUE(u.messenger->PendingRecentChatAdds().empty());
}

// Pending settings wait: nine for the heartbeat 121 seconds after the last apply (while
// connected; a disconnected beat or a time in the future starts the wait again), the tenth
// applies them at once.
TEST_F(MessengerListsTest, PendingRecentChatsWaitForTheHeartbeatOrTheTenth) {
  // Started without a connection, so that the first heartbeat can be seen to hold the settings
  // back for that reason alone.
  ListUser& u = Started("a", false);
  const std::vector<Jvt::CStringW> ids = Ids("p", 1, 10);
  // Nine is one below the number that applies at once, so all of them stay pending.
  for (int i = 0; i < 9; ++i) u.messenger->COrvaMessenger::SetRecentChat(ids[static_cast<size_t>(i)], 1);
  EXPECT_TRUE(Stored(u).empty());
  EXPECT_EQ(9u, u.messenger->PendingRecentChatAdds().size());
  // Long enough for a connected beat to apply. The beat runs disconnected instead, so it stores
  // nothing and sets the last apply to the present; the wait is counted from here again.
  clock_->advance_ms(121000);
  u.messenger->COrvaMessenger::RecentChatsHeartbeat();
  EXPECT_TRUE(Stored(u).empty()) << "not while disconnected";
  u.client->connectionState = 1;
  // 241 seconds since the start but only 120 since the disconnected beat. The later count is the
  // one that matters, so nothing is stored yet; one second more makes 121.
  clock_->advance_ms(120000);
  u.messenger->COrvaMessenger::RecentChatsHeartbeat();
  EXPECT_TRUE(Stored(u).empty()) << "120 s since the disconnected beat";
  clock_->advance_ms(1000);
  u.messenger->COrvaMessenger::RecentChatsHeartbeat();
  EXPECT_EQ(9u, Stored(u).size());
  EXPECT_TRUE(u.messenger->PendingRecentChatAdds().empty());

  // A last apply in the future becomes now.
  u.messenger->SetRecentChatLastApply(Jvt::Time::Now() + Jvt::TimeDelta::FromMilliseconds(3600000));
  u.messenger->COrvaMessenger::RecentChatsHeartbeat();
  // Exact equality holds because the fake clock moves only when a test advances it. Left an hour
  // ahead, the last apply would have kept settings waiting for that hour as well.
  EXPECT_EQ(Jvt::Time::Now(), u.messenger->GetRecentChatLastApply());

  // Ten pending apply at once.
  const std::vector<Jvt::CStringW> more = Ids("q", 1, 10);
  // Nine new settings on top of the nine stored chats. What counts towards the immediate apply is
  // the pending ones, not the stored ones, so the store stays at nine.
  for (int i = 0; i < 9; ++i) u.messenger->COrvaMessenger::SetRecentChat(more[static_cast<size_t>(i)], 1);
  EXPECT_EQ(9u, Stored(u).size());
  u.messenger->COrvaMessenger::SetRecentChat(more[9], 1);
  // The tenth applies the whole batch without a heartbeat: 9 stored before + 10 = 19.
  EXPECT_EQ(19u, Stored(u).size());
  // An empty id is refused.
  EXPECT_FALSE(u.messenger->COrvaMessenger::SetRecentChat(L"", 1));
}

TEST_F(MessengerListsTest, FirstTimeFillStoresTheDefaultSessions) {
  ListUser& u = Started("a");
  // Raised before use, so s1 had its last message 1 second ago and s55 55 seconds ago: 55 sessions
  // with distinct times, five more than the fill may return.
  int age = 0;
  for (const Jvt::CStringW& id : Ids("s", 1, 55)) {
    BuddyInfo_s info;
    info.jid = id;
    info.firstName = L"Bee";
    // The buddy is added first so that GetSessionByID has a contact to give a session for; the
    // cast then reaches the setter for the last message time.
    Data(u)->AddOrUpdateBuddy(info, 0, 0, 0);
    auto* session = dynamic_cast<COrvaChatSession*>(u.messenger->GetSessionByID(id));
    ASSERT_NE(nullptr, session);
    session->SetLastMessageTime(Jvt::Time::Now() - Jvt::TimeDelta::FromMilliseconds(1000LL * ++age));
  }
  orva_data::IOrvaMessengerDB* db = Data(u)->GetMsgDB();
  ASSERT_NE(nullptr, db);
  // 0 means that the first fill has not yet been done. The fill sets it to 1, and that is what
  // makes the second call below answer from the stored items.
  EXPECT_EQ(0, db->GetRecentChatsInitialised());
  std::vector<Jvt::CStringW> all;
  tqn::test::log_capture log;
  ASSERT_EQ(1, u.messenger->LastOpenedSession_GetAll(all));
  EXPECT_EQ(1u, log.count("INFO", "[COrvaMessenger::LastOpenedSession_GetAll] first time get new recent chat"));
  EXPECT_EQ(50u, all.size()) << "up to 50 sessions";
  // The caller gets 50 sessions, but the fill is stored by one store of at most 40, so ten of the
  // returned sessions are not stored.
  EXPECT_EQ(40u, Stored(u).size());
  EXPECT_EQ(1, db->GetRecentChatsInitialised());

  // From now on the stored items answer, without the pending removals, with the pending
  // additions.
  u.messenger->COrvaMessenger::SetRecentChat(all[0], 0);
  u.messenger->COrvaMessenger::SetRecentChat(W("extra@core.invalid"), 1);
  std::vector<Jvt::CStringW> again;
  ASSERT_EQ(1, u.messenger->LastOpenedSession_GetAll(again));
  // 40 stored, less the pending removal of all[0], plus the pending extra chat, is 40 again. Had
  // all[0] been left unstored by the fill, the count would be 41.
  EXPECT_EQ(40u, again.size());
  EXPECT_EQ(W("extra@core.invalid"), again.back());
  EXPECT_TRUE(std::find(again.begin(), again.end(), all[0]) == again.end());
}

// ---- stars

TEST_F(MessengerListsTest, MyNotesAreStarredUnlessAnUnstarIsStored) {
  ListUser& u = Started("a");
  const Jvt::CStringW me = u.jid;
  // An unstar of my own notes is stored as an item under my id with ### added. A missing item
  // cannot express it, since the notes count as starred when nothing is stored.
  const Jvt::CStringW alias = me + L"###";
  EXPECT_EQ(1, u.messenger->IsSessionStarred(me));
  std::vector<Jvt::CStringW> starred;
  ASSERT_TRUE(u.messenger->GetStarredSessions(starred));
  EXPECT_EQ(std::vector<Jvt::CStringW>{me}, starred);
  u.m().accountMode = 2;
  starred.clear();
  ASSERT_TRUE(u.messenger->GetStarredSessions(starred));
  EXPECT_TRUE(starred.empty()) << "account mode 2 lists no notes";
  u.m().accountMode = 0;

  // SetSessionStar answers 1 for my own id but leaves the store as it was; the unstar item is
  // written only by the StarSession_SetStar call that follows.
  EXPECT_EQ(1, u.messenger->COrvaMessenger::SetSessionStar(me, 0)) << "nothing done";
  PSSyncItem_s item;
  EXPECT_FALSE(u.messenger->FindStoredStarItem(alias, item));
  ASSERT_EQ(1, u.messenger->StarSession_SetStar({me}, 0));
  EXPECT_TRUE(u.messenger->FindStoredStarItem(alias, item)) << "the unstar is stored";
  // Starring does two things: it removes the ### item and stores a star under the plain id. If the
  // ### item stayed, the store would say both starred and unstarred.
  ASSERT_EQ(1, u.messenger->StarSession_SetStar({me}, 1));
  EXPECT_FALSE(u.messenger->FindStoredStarItem(alias, item)) << "starring again drops it";
  EXPECT_TRUE(u.messenger->FindStoredStarItem(me, item));
  EXPECT_EQ(0, u.messenger->StarSession_SetStar({}, 1));
}

TEST_F(MessengerListsTest, UnstarringGroupsAndBuddies) {
  ListUser& u = Started("a");
  const Jvt::CStringW group = L"room@conference.core.invalid";
  const Jvt::CStringW buddy = L"b@core.invalid";
  ASSERT_EQ(1, u.messenger->StarSession_SetStar({group, buddy}, 1));
  EXPECT_EQ(1, u.messenger->IsSessionStarred(group));
  // While the group chat manager does not allow channels to be unstarred, the request leaves the
  // star in place. The star itself is checked, not the return value.
  u.messenger->member_as<CMUCMgr>(M::MUCMgr)->SetCanUnstarChannel(0);
  u.messenger->StarSession_SetStar({group}, 0);  // logged at level 0, below the default level
  EXPECT_EQ(1, u.messenger->IsSessionStarred(group));
  u.messenger->member_as<CMUCMgr>(M::MUCMgr)->SetCanUnstarChannel(1);
  u.messenger->StarSession_SetStar({group}, 0);
  EXPECT_EQ(0, u.messenger->IsSessionStarred(group));

  // The buddy is also a favourite. Unstarring it must take it out of the Favorites group as well,
  // which the recorded call below shows.
  u.m().favorites = {buddy};
  ASSERT_EQ(1, u.messenger->COrvaMessenger::SetSessionStar(buddy, 0));
  EXPECT_EQ(0, u.messenger->IsSessionStarred(buddy));
  EXPECT_EQ(1, u.m().count("RemoveBuddyFromBuddyGroup(b@core.invalid,Favorites)"));

  ASSERT_EQ(1, u.messenger->StarSession_SetStar({buddy, group}, 1));
  EXPECT_TRUE(u.messenger->ClearAllStars());
  std::vector<Jvt::CStringW> starred;
  u.messenger->GetStarredSessions(starred);
  // My own id remains: it is listed without a stored star, and clearing the stars does not store
  // an unstar for it.
  EXPECT_EQ(std::vector<Jvt::CStringW>{u.jid}, starred);
}

// A star added and removed on my other device reaches the starred-session service through the
// messenger's hub: one add, then one delete.
TEST_F(MessengerListsTest, PushedStarsReachTheStarredSessionService) {
  ListUser& u = Started("a");
  const std::string c = "c@core.invalid";
  // Kind 2 arrives as change type 1 and kind 3 as type 3, as in PushRoutingTable. Here the real
  // service turns them into a star set and a star removed.
  u.messenger->HandlePrivateStorePush(Push(2, "jabber:iq:private", "starsession", "orva:iq:starsession", {{{"v", c}}}));
  EXPECT_EQ(1, u.messenger->IsSessionStarred(W(c)));
  u.messenger->HandlePrivateStorePush(Push(3, "jabber:iq:private", "starsession", "orva:iq:starsession", {{{"v", c}}}));
  EXPECT_EQ(0, u.messenger->IsSessionStarred(W(c)));
  // The recent chats are not a private-storage service of the hub: their pushes are dropped.
  u.messenger->HandlePrivateStorePush(Push(2, "jabber:iq:private", "recentchat", "orva:iq:recentchat", {{{"v", c}}}));
  EXPECT_FALSE(u.messenger->IsStoredRecentChat(W(c)));
}

// ---- saved sessions

TEST_F(MessengerListsTest, SavedSessionsAreStoredAtMostEveryTenSeconds) {
  ListUser& u = Started("a");
  // The list in step with the server first (a fetch result, whatever its content).
  u.messenger->COrvaMessenger::SyncSavedSessionsTick(Jvt::Time::Now());
  EXPECT_EQ(1, u.client->Count("FetchSavedSessions"));
  u.wrapper()->NotifyFetchSavedSessionSuccess({});
  EXPECT_EQ(1, ui_.count("Indicate_SavedSessionsUpdated"));
  // A failed fetch also notifies the UI, so the count goes from 1 to 2.
  u.messenger->OnSavedSessionsFetched(-1, {});
  EXPECT_EQ(2, ui_.count("Indicate_SavedSessionsUpdated")) << "whatever the result";

  // No store has been attempted yet, so this one goes out at once and starts the ten-second wait.
  ASSERT_EQ(1, u.messenger->COrvaMessenger::SetSessionSaved(L"s1@core.invalid", 1));
  EXPECT_EQ(1, u.client->Count("StoreSavedSessions"));
  EXPECT_EQ("s1@core.invalid", u.client->LastArgs("StoreSavedSessions"));
  clock_->advance_ms(3000);
  // The result 1 means that the change was accepted, not that it was sent: it stays in the local
  // list until the wait is over.
  ASSERT_EQ(1, u.messenger->COrvaMessenger::SetSessionSaved(L"s2@core.invalid", 1));
  EXPECT_EQ(1, u.client->Count("StoreSavedSessions")) << "an attempt 3 s ago";
  // 3000 + 6999 = 9999 ms since the attempt, one millisecond short. The next step makes it 10000,
  // which is enough.
  clock_->advance_ms(6999);
  u.messenger->COrvaMessenger::SyncSavedSessionsTick(Jvt::Time::Now());
  EXPECT_EQ(1, u.client->Count("StoreSavedSessions"));
  clock_->advance_ms(1);
  u.messenger->COrvaMessenger::SyncSavedSessionsTick(Jvt::Time::Now());
  EXPECT_EQ(2, u.client->Count("StoreSavedSessions"));
  // The whole list is sent each time, not just the change: s1 is there again although the first
  // store carried it.
  EXPECT_EQ("s1@core.invalid,s2@core.invalid", u.client->LastArgs("StoreSavedSessions"));

  // A failed store is sent again after the wait; the answer is matched by its id.
  const Jvt::CStringW storeId = u.wrapper()->serverRequestIds().savedSessionStore;
  ASSERT_FALSE(storeId.IsEmpty());
  // Saved-session answers come in through the black-list notification; the request id is what
  // leads them to this list. Result 1 is a failure and leaves the list dirty, so a later tick
  // sends it again.
  u.wrapper()->NotifyBlackListOPResponse(storeId, 1);
  EXPECT_EQ(SyncState_Dirty, Data(u)->GetSavedSessionData().GetSyncState());
  clock_->advance_ms(10000);
  u.messenger->COrvaMessenger::SyncSavedSessionsTick(Jvt::Time::Now());
  EXPECT_EQ(3, u.client->Count("StoreSavedSessions"));
  // The id is read afresh instead of reusing storeId, because the repeated store is a request of
  // its own.
  u.wrapper()->NotifyBlackListOPResponse(u.wrapper()->serverRequestIds().savedSessionStore, 0);
  EXPECT_EQ(SyncState_Clean, Data(u)->GetSavedSessionData().GetSyncState());
  int32_t kept = -1;
  // The state is read from the database as well as from memory, since only the stored copy
  // outlasts the messenger.
  ASSERT_NE(0, Data(u)->GetMsgDB()->GetSyncState(kSyncKind_SavedSessions, &kept));
  EXPECT_EQ(SyncState_Clean, kept) << "the changed state is stored";

  std::vector<Jvt::CStringW> saved;
  ASSERT_TRUE(u.messenger->GetSavedSessions(saved));
  EXPECT_EQ((std::vector<Jvt::CStringW>{L"s1@core.invalid", L"s2@core.invalid"}), saved);
  EXPECT_EQ(1, u.messenger->IsSessionSavedInData(L"s2@core.invalid"));
  EXPECT_EQ(0, u.messenger->COrvaMessenger::SetSessionSaved(L"", 1));
  EXPECT_TRUE(u.messenger->ClearSavedSessions());
  saved.clear();
  u.messenger->GetSavedSessions(saved);
  EXPECT_TRUE(saved.empty());
}

// ---- signature and blocking

TEST_F(MessengerListsTest, SignatureLengthSamenessAndResult) {
  ListUser& u = Started("a");
  SignatureInfo_s sig;
  // 240 characters is the longest signature accepted; 241, tried next, is refused and logged.
  sig.text = Jvt::CStringW(std::wstring(240, L'x').c_str());
  EXPECT_TRUE(u.messenger->SetUserSignature(sig, 1));
  EXPECT_EQ(1, u.client->Count("SetSignature"));
  sig.text = Jvt::CStringW(std::wstring(241, L'x').c_str());
  {
    tqn::test::log_capture log;
    EXPECT_FALSE(u.messenger->SetUserSignature(sig, 1));
    EXPECT_EQ(1u, log.count("INFO", "[COrvaMessenger::SetUserSignature] exeeds length:"));
  }
  // Still 1: the long signature was stopped before it reached the client.
  EXPECT_EQ(1, u.client->Count("SetSignature"));
  // This field of my own card is what the new text is compared with. An equal text succeeds
  // without a request, so the count stays at 1.
  u.messenger->GetMyself()->SetVCardField8(L"same");
  sig.text = L"same";
  EXPECT_TRUE(u.messenger->SetUserSignature(sig, 1));
  EXPECT_EQ(1, u.client->Count("SetSignature"));
  u.client->connectionState = 0;
  // The text must differ from the current one. With "same" the call could succeed without needing
  // the connection, and the check would prove nothing.
  sig.text = L"other";
  EXPECT_FALSE(u.messenger->SetUserSignature(sig, 1));

  u.wrapper()->OnSetSignature(L"sig-1", 1);
  u.wrapper()->OnSetSignature(L"sig-2", 0);
  // The UI gets 0 for success and -1 for the server's error 1; the error number itself is not
  // passed on.
  EXPECT_EQ((std::vector<std::pair<std::string, int32_t>>{{"sig-1", -1}, {"sig-2", 0}}), ui_.signatureResults);
}

TEST_F(MessengerListsTest, BlockingNeedsTheConnectionAndSendsAtMostEveryTenSeconds) {
  ListUser& u = Started("a", false);
  {
    tqn::test::log_capture log;
    EXPECT_EQ(0, u.messenger->BlockUser_BlockUsers({L"x@core.invalid"}));
    EXPECT_FALSE(u.messenger->BlockUser_EditBlockedUsersList({L"x@core.invalid"}));
    EXPECT_EQ(1u, log.count("INFO", "[COrvaMessenger::BlockUser_BlockUsers] xmpp connection no good."));
    EXPECT_EQ(1u, log.count("INFO", "[COrvaMessenger::BlockUser_EditBlockedUsersList] xmpp connection no good."));
  }
  u.client->connectionState = 1;
  // The blocked users come first from the server.
  u.messenger->COrvaMessenger::SyncBlockListTick(Jvt::Time::Now());
  EXPECT_EQ(1, u.client->Count("FetchBlockedUsers"));
  ASSERT_TRUE(Data(u)->BlockUsers_NotifyFetch(0, {L"old@core.invalid"}));

  ASSERT_EQ(1, u.messenger->BlockUser_BlockUsers({L"x@core.invalid"}));
  // The whole call list is compared, so this also shows that the block was sent right away and
  // that nothing else was.
  EXPECT_EQ((std::vector<std::string>{"FetchBlockedUsers", "BlockUsers x@core.invalid"}), u.client->calls);
  clock_->advance_ms(1000);
  // Accepted locally with 1, but held back: the block one second ago was an attempt, and blocks
  // and unblocks share the same wait.
  ASSERT_EQ(1, u.messenger->BlockUser_UnBlockUsers({L"old@core.invalid"}));
  EXPECT_EQ(0, u.client->Count("UnblockUsers")) << "an attempt 1 s ago";
  // 1000 + 9000 = 10000 ms since the block was sent, so the tick may send again.
  clock_->advance_ms(9000);
  u.messenger->COrvaMessenger::SyncBlockListTick(Jvt::Time::Now());
  // The first block of x was never answered in this test, so it is sent again together with the
  // waiting unblock: two blocks and one unblock in all.
  EXPECT_EQ(2, u.client->Count("BlockUsers"));
  EXPECT_EQ(1, u.client->Count("UnblockUsers"));
  EXPECT_EQ("old@core.invalid", u.client->LastArgs("UnblockUsers"));
  EXPECT_EQ("BlockUsers x@core.invalid", u.client->calls[u.client->calls.size() - 2]) << "blocks, then unblocks";

  // Editing the list to its own content changes nobody and succeeds.
  std::vector<Jvt::CStringW> current;
  ASSERT_TRUE(u.messenger->GetBlockedUsers(current));
  // Cleared so that the last check sees only what the edit itself sends.
  u.client->calls.clear();
  EXPECT_TRUE(u.messenger->BlockUser_EditBlockedUsersList(current));
  std::vector<Jvt::CStringW> after;
  u.messenger->GetBlockedUsers(after);
  EXPECT_EQ(current, after);
  EXPECT_TRUE(u.client->calls.empty());
}

TEST_F(MessengerListsTest, BlockAllAndTheBlackList) {
  ListUser& u = Started("a");
  struct Case {
    int32_t set;
    int32_t result;
    // What BlockAll_Get must give afterwards; -1 marks a refused value, for which nothing is read
    // back.
    int32_t readBack;
  };
  // 1, 2, 4 and 5 are accepted and read back unchanged; 0 and 3 are refused. A refused value comes
  // both first and last, so refusal is tried before and after a value has been set.
  const Case cases[] = {{3, 0, -1}, {2, 1, 2}, {4, 1, 4}, {5, 1, 5}, {1, 1, 1}, {0, 0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    // A copy, since BlockAll_Set takes a pointer to a value that is not const and the table row is
    // const.
    int32_t type = c.set;
    EXPECT_EQ(c.result, u.messenger->BlockAll_Set(&type));
    if (c.readBack < 0) continue;
    int32_t read = 0;
    EXPECT_EQ(1, u.messenger->BlockAll_Get(read));
    EXPECT_EQ(c.readBack, read);
  }
  EXPECT_EQ(0, u.messenger->BlockAll_Set(nullptr));

  EXPECT_EQ(1, u.messenger->SetBlackListed(L"x@core.invalid", 1));
  EXPECT_TRUE(u.messenger->IsBlackListed(L"x@core.invalid"));
  EXPECT_FALSE(u.messenger->IsBlackListed(L""));
  EXPECT_EQ(0, u.messenger->SetBlackListed(L"", 1));
  std::vector<Jvt::CStringW> black;
  ASSERT_TRUE(u.messenger->GetBlackList(black));
  EXPECT_EQ(std::vector<Jvt::CStringW>{L"x@core.invalid"}, black);
  EXPECT_EQ(1, u.messenger->SetBlackListed(L"x@core.invalid", 0));
  EXPECT_FALSE(u.messenger->IsBlackListed(L"x@core.invalid"));

  // A failed store of the black list leaves it to be stored again, even from in step.
  CRidiDeveData& user = Data(u)->GetUserData();
  // Starts from clean so that the dirty state seen below can only come from the failed store, not
  // from the edits above.
  user.SetSyncState(SyncState_Clean);
  u.messenger->OnBlackListStored(1);
  EXPECT_EQ(SyncState_Dirty, user.GetSyncState());
  u.messenger->OnBlackListStored(0);
  EXPECT_EQ(SyncState_Clean, user.GetSyncState());
  orva_data::IOrvaMessengerDB* db = Data(u)->GetMsgDB();
  ASSERT_NE(nullptr, db);
  int32_t kept = -1;
  ASSERT_NE(0, db->GetSyncState(kSyncKind_BlackList, &kept));
  EXPECT_EQ(SyncState_Clean, kept) << "the changed state is stored";

  // The fetched black list and block-all action reach the data.
  u.wrapper()->NotifyFetchBlackListSuccess({L"y@core.invalid"});
  EXPECT_TRUE(u.messenger->IsBlackListed(L"y@core.invalid"));
  int32_t action = 5;
  // The action arrives by pointer and is taken over when the result is 0. A null pointer, tried
  // next, is answered with 0.
  u.messenger->OnBlockAllFetched(0, &action);
  EXPECT_EQ(5, user.GetBlockAll().action);
  EXPECT_EQ(0, u.messenger->OnBlockAllFetched(0, nullptr));
  // A block-all store answer moves its own state.
  int32_t two = 2;
  ASSERT_EQ(1, u.messenger->BlockAll_Set(&two));
  // Kept for the failure message only; the test does not demand a particular state here.
  const int32_t before = user.GetBlockAllState();
  u.messenger->OnBlockAllStored(0);
  // Block-all has a sync state and a database entry apart from those of the black list, although
  // both live in the same user data.
  EXPECT_EQ(SyncState_Clean, user.GetBlockAllState()) << "from " << before;
  kept = -1;
  ASSERT_NE(0, db->GetSyncState(kSyncKind_BlockAll, &kept));
  EXPECT_EQ(SyncState_Clean, kept);
  u.messenger->OnBlockAllStored(1);
  EXPECT_EQ(SyncState_Dirty, user.GetBlockAllState()) << "a failed store is stored again";
}

// The last-opened list: a failed store changes nothing; a successful one moves the state and
// stores it.
TEST_F(MessengerListsTest, LastOpenedStoreResults) {
  ListUser& u = Started("a");
  // Held by reference, so the later reads see the state that the messenger changes, not a copy
  // taken now.
  COrvaLastOpendedSessionData& lastOpened = Data(u)->GetLastOpenedSessionData();
  orva_data::IOrvaMessengerDB* db = Data(u)->GetMsgDB();
  ASSERT_NE(nullptr, db);
  lastOpened.SetSyncState(SyncState_Dirty);
  // Memory and database both start dirty. The clean value found in the database at the end must
  // then have been written by the successful answer.
  db->SaveSyncState(kSyncKind_LastOpenedSessions, SyncState_Dirty);
  u.messenger->OnLastOpenedSessionsStored(1);
  EXPECT_EQ(SyncState_Dirty, lastOpened.GetSyncState());
  u.messenger->OnLastOpenedSessionsStored(0);
  EXPECT_EQ(SyncState_Clean, lastOpened.GetSyncState());
  int32_t kept = -1;
  ASSERT_NE(0, db->GetSyncState(kSyncKind_LastOpenedSessions, &kept));
  EXPECT_EQ(SyncState_Clean, kept);
}

}  // namespace
}  // namespace lists_test
}  // namespace ns_orva_messager
