// The wrapper's roster side over the scripted client and the recording messenger: presence
// held before the roster and replayed from the roster-ready hand-over, the forwards of the
// buddy-list, presence and personal-group events, the buddy-group pages one after the other
// with the online buddies asked once, pushed group changes, and the roster operations.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMUCInterfaces.h"
#include "kestrinptappmodule/mmessager/tests/xmpp_wrapper_fixture.h"
#include "kestrinptappmodule/mmessager/testing/WrapperWithoutClient.h"

namespace ns_orva_messager {
namespace {

using wrapper_test::XmppWrapperTest;

// The alert flag defaults to 0, so a presence takes the alert path only in the tests that pass 1
// for it.
tqn_xmpp::XmppPresenceItem Item(const wchar_t* jid, const wchar_t* resource, int32_t presence, int32_t alert = 0) {
  tqn_xmpp::XmppPresenceItem item;
  item.jid = jid;
  item.resource = resource;
  item.presence = presence;
  item.availabilityAlert = alert;
  return item;
}

// The id doubles as the name, since the tests in this file tell groups apart by id or only count
// the requests a page causes.
tqn_xmpp::XmppBuddyGroup Group(const wchar_t* id) {
  tqn_xmpp::XmppBuddyGroup g;
  g.groupId = id;
  g.name = id;
  return g;
}

class XmppWrapperRosterTest : public XmppWrapperTest {
 protected:
  // JID, resource and presence go in twice, as separate arguments and inside the item. A recorded
  // line such as "ann@h|pc|1|ann@h/pc:1|0" shows both: the first three fields are the arguments,
  // the fourth is the item, and the last tells a live presence (1) from a replayed one (0).
  int32_t Presence(const wchar_t* jid, const wchar_t* resource, int32_t presence, int32_t alert = 0) {
    return w->OnPresenceChange(jid, resource, presence, Item(jid, resource, presence, alert));
  }
  // Changes only the state the scripted client reports. No sign-on runs, so a test can move
  // between connected and disconnected in the middle of its steps.
  void Connected() { client->connectionState = 1; }
  // A new wrapper and client over the same messenger, its record emptied.
  void Fresh() {
    // The old wrapper goes before the record is emptied, so a call made to the messenger while it
    // is torn down cannot be counted in the next case. Only the calls are emptied here; a case
    // that needs scripted answers from the messenger sets them after this.
    w.reset();
    sink.calls.clear();
    SetUp();
  }
};

// ---- early presence ----

TEST_F(XmppWrapperRosterTest, PresenceBeforeTheRosterIsHeldAndReplayedOnceWithLiveZero) {
  EXPECT_EQ(Presence(L"ann@h", L"pc", 1), 0);
  EXPECT_EQ(Presence(L"bob@h", L"pc", 2), 0);
  EXPECT_EQ(Presence(L"bob@h", L"phone", 3), 0);  // the second of a JID replaces the first
  EXPECT_EQ(sink.Count("OnPresenceChange"), 0);
  // Three calls leave two entries because the cache is keyed by JID and a single presence
  // overwrites the entry. The answer to the online-buddies request fills the same cache
  // differently: there bob keeps one item for each resource.
  EXPECT_EQ(w->onlinePresenceCache().size(), 2u);

  // Only ann is in the roster, yet bob's presence is expected in the replay below as well. The
  // replay covers all that was held, not just the buddies the roster names.
  client->roster = {tqn_xmpp::XmppBuddy{L"ann@h", L"Ann", L"both", L"", {L"g"}}};
  client->rosterGroups = {L"g", L"h"};
  EXPECT_EQ(w->OnRosterReady(), 0);
  EXPECT_EQ(sink.ArgsOf("OnPresenceChange"),
            (std::vector<std::string>{"ann@h|pc|1|ann@h/pc:1|0", "bob@h|phone|3|bob@h/phone:3|0"}));
  EXPECT_EQ(sink.LastArgs("OnRosterReady"), "g,h|ann@h");  // the roster's groups and its buddies
  EXPECT_TRUE(w->onlinePresenceCache().empty());
  // The hand-over ends with the loaded notice; afterwards presence goes straight on.
  ASSERT_FALSE(sink.calls.empty());
  EXPECT_EQ(sink.calls.back(), "NotifyRosterLoaded");
  // cy is neither in the roster nor known to the messenger, so what lets this presence through is
  // that the roster hand-over has happened, not a lookup of the buddy.
  EXPECT_EQ(Presence(L"cy@h", L"pc", 1), 0);
  EXPECT_EQ(sink.LastArgs("OnPresenceChange"), "cy@h|pc|1|cy@h/pc:1|1");
}

// No roster-ready event is fired in this test, so both presences meet the state in which others
// are held. Two exceptions pass with the live flag 1: the account's own JID, here from another
// device, and a JID the messenger says it knows.
TEST_F(XmppWrapperRosterTest, MyOwnAndKnownBuddiesPresenceIsNeverHeld) {
  sink.knownBuddies = {L"known@h"};
  EXPECT_EQ(Presence(L"me@corp.test", L"phone", 1), 0);
  EXPECT_EQ(Presence(L"known@h", L"pc", 2), 0);
  EXPECT_EQ(sink.ArgsOf("OnPresenceChange"),
            (std::vector<std::string>{"me@corp.test|phone|1|me@corp.test/phone:1|1", "known@h|pc|2|known@h/pc:2|1"}));
  EXPECT_TRUE(w->onlinePresenceCache().empty());
}

TEST_F(XmppWrapperRosterTest, AnAlertFlaggedPresenceReachesOnlyTheAlertSlotWhenAlertsAreSupported) {
  SignOn(tqn_xmpp::kOptAvailabilityAlerts);
  // The arguments equal those of the next test; only the option given at sign-on differs. An alert
  // is neither forwarded as presence nor put in the cache, so the later replay cannot deliver it a
  // second time as an ordinary change.
  EXPECT_EQ(Presence(L"ann@h", L"pc", 1, 1), 0);
  EXPECT_EQ(sink.LastArgs("OnAvailableAlert"), "ann@h|pc|1");
  EXPECT_EQ(sink.Count("OnPresenceChange"), 0);
  EXPECT_TRUE(w->onlinePresenceCache().empty());
}

TEST_F(XmppWrapperRosterTest, WithoutAlertSupportTheFlagIsOrdinaryPresence) {
  EXPECT_EQ(Presence(L"ann@h", L"pc", 1, 1), 0);
  EXPECT_EQ(sink.Count("OnAvailableAlert"), 0);
  EXPECT_EQ(w->onlinePresenceCache().size(), 1u);
}

// ---- forwards ----

TEST_F(XmppWrapperRosterTest, EventsReachTheirMessengerSlotsAndAnswerWithoutASink) {
  // The rows' lambdas capture this buddy by reference, so it has to live as long as the table that
  // uses it.
  const tqn_xmpp::XmppBuddy buddy{L"ann@h", L"Ann", L"both", L"", {}};
  struct Row {
    const char* slot;
    std::function<int32_t()> fire;
    // The answer with no messenger set is 0 for the two buddy events and the public room list, and
    // 2 for the other rows. A new row needs the right one of the two, because the loop compares it
    // exactly.
    int32_t withoutSink;
  };
  const std::vector<Row> rows = {
      {"OnBuddyAdded", [&] { return w->OnBuddyAdded(buddy); }, 0},
      {"OnBuddyUpdated", [&] { return w->OnBuddyUpdated(buddy); }, 0},
      {"OnSubscriptionRequest", [&] { return w->OnSubscriptionRequest(L"ann@h", L"{}"); }, 2},
      {"XmppSink_Slot60", [&] { return w->OnUnsubscriptionRequest(L"ann@h", L"{}"); }, 2},
      {"OnSubscriptionAccepted", [&] { return w->OnSubscriptionAccepted(L"ann@h", L"{}"); }, 2},
      {"OnSubscriptionAcceptedNotify", [&] { return w->OnUnsubscribed(L"ann@h", L"{}"); }, 2},
      {"OnSubscriptionDeniedNotify", [&] { return w->OnSubscriptionNotice(L"ann@h", L"{}", 4); }, 2},
      {"OnSubscriptionDenied", [&] { return w->OnSubscriptionDenied(L"ann@h", L"{}", 0, L"t"); }, 2},
      {"XmppSink_Slot65", [&] { return w->OnBuddySlot14(L"ann@h", L"{}"); }, 2},
      {"OnBuddyListOperationResult", [&] { return w->OnBuddySlot15(L"ann@h", L"{}", 7); }, 2},
      {"HandleTempPresenceResult", [&] { return w->OnTempPresenceResult(L"r1", 0); }, 2},
      {"OnGetContactsPresence", [&] { return w->OnGetContactsPresence(L"r1", {}); }, 2},
      {"On_TPV2_GetContactsPresenceV2", [&] { return w->On_TPV2_GetContactsPresenceV2(L"r1", {}); }, 2},
      {"HandleTempPresenceV2Result", [&] { return w->OnTempPresenceV2Result(L"r1", 0, 1); }, 2},
      {"HandleFriendRemoved", [&] { return w->OnFriendRemoved(L"ann@h", 1); }, 2},
      {"OnMobileBuddyUnregister", [&] { return w->OnMobileBuddyUnregister(L"ann@h", L"phone"); }, 2},
      {"HandleUnregDeviceResult", [&] { return w->OnUnregDeviceRes(L"r1", 0); }, 2},
      {"HandleGetDevicesDone", [&] { return w->OnGetDevicesDone(1, 0, {}); }, 2},
      {"HandleKickoffDeviceDone", [&] { return w->OnKickoffDeviceDone(L"r1", 0); }, 2},
      {"NotifyBuddyVcardUpdated", [&] { return w->NotifyBuddyVcardUpdated(L"ann@h"); }, 2},
      {"HandlePrivateStorePush", [&] { return w->OnPrivateStorePush(tqn_xmpp::PrivateStorePush()); }, 2},
      {"HandleHistoryEraseTime", [&] { return w->OnHistoryEraseTime(L"r1", 0, "1700000000000"); }, 2},
      {"HandleMyVcardUpdated", [&] { return w->NotifyMyVcardUpdated(); }, 2},
      {"HandlePublicRoomList", [&] { return w->OnPublicRoomList(L"r1", 0, {}, L""); }, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.slot);
    sink.calls.clear();
    // Set again for each row, because the row before ended with the messenger removed. The same
    // lambda then fires twice: once to be heard by its slot, once to show the answer without a
    // messenger.
    w->SetMessengerSink(&sink);
    r.fire();
    EXPECT_EQ(sink.Count(r.slot), 1);
    sink.calls.clear();
    w->SetMessengerSink(nullptr);
    EXPECT_EQ(r.fire(), r.withoutSink);
    EXPECT_TRUE(sink.calls.empty());
  }
  // The last row left the messenger unset, so 2 is what these events answer in that state. They
  // run after the loop for that reason and have no slot to check.
  for (auto unused : {w->OnBuddySlot1(), w->OnBuddySlot6(), w->OnFriendlyNameChanged(L"x", L"n"),
                      w->OnBuddySlot16(L"x"), w->OnBuddySlot26(),
                      w->OnPresenceSlot1(), w->OnBuddyAvatarReady(L"x", 0, L"/p", L"jpg", L"n"),
                      w->OnMyUserInfoReady(0, L"/p", L"n")}) {
    EXPECT_EQ(unused, 2);
  }
}

TEST_F(XmppWrapperRosterTest, ForwardedValuesArriveAsTheSlotsTakeThem) {
  // The recorder joins the arguments with bars, so the empty room list shows as the empty third
  // field of "r1|0||more".
  w->OnPublicRoomList(L"r1", 0, {}, L"more");
  EXPECT_EQ(sink.LastArgs("HandlePublicRoomList"), "r1|0||more");
  w->OnSubscriptionDenied(L"ann@h", L"{}", 0, L"t");
  EXPECT_EQ(sink.LastArgs("OnSubscriptionDenied"), "ann@h|{}|0|t");
}

// A personal-group sink that records the actions it hears.
class ActionSink final : public IPersonalGroupXmppSink {
 public:
  // Both overrides answer 1, which differs from the 2 the wrapper gives without a sink, so the
  // tests can see that the sink's own answer is handed back.
  std::vector<int32_t> responses, pushes;
  int32_t OnPersonalGroupResponse(const tqn_xmpp::PersonalGroupResponse_s& r) override {
    responses.push_back(r.action);
    return 1;
  }
  int32_t NotifyPersonalGroupInfo(int32_t action, const tqn_xmpp::PersonalGroupInfo_s&) override {
    pushes.push_back(action);
    return 1;
  }
};

TEST_F(XmppWrapperRosterTest, PersonalGroupPushesSwapDeleteAndRenameIntoTheManagersNumbers) {
  ActionSink groups;
  EXPECT_EQ(w->NotifyPersonalGroupInfo(2, {}), 2);  // no sink: nothing
  w->SetPersonalGroupSink(&groups);
  // Only 2 and 3 change places: the pushes 1,2,3,4,5,6 are heard as 1,3,2,4,5,6. Sending all six
  // also shows that the other four numbers pass unchanged.
  for (int32_t action : {1, 2, 3, 4, 5, 6}) EXPECT_EQ(w->NotifyPersonalGroupInfo(action, {}), 1);
  EXPECT_EQ(groups.pushes, (std::vector<int32_t>{1, 3, 2, 4, 5, 6}));
  tqn_xmpp::PersonalGroupResponse_s response;
  // 2 is one of the two numbers swapped on the push path, so it is the value that can show that a
  // response is not translated.
  response.action = 2;
  EXPECT_EQ(w->OnPersonalGroupResponse(response), 1);
  EXPECT_EQ(groups.responses, (std::vector<int32_t>{2}));  // the manager matches its own request
}

TEST_F(XmppWrapperRosterTest, PersonalGroupRequestsNeedTheirFieldsAndGoThroughAFreshAccessor) {
  tqn_xmpp::PersonalGroupInfo_s info;
  Jvt::CStringW id;
  // Each of these three calls lacks something it needs: an empty group id, or a record with no
  // group and no buddies. They answer 0 before an accessor is asked for, which the count of 0
  // below proves.
  EXPECT_EQ(w->DeletePersonalGroup(L"", id), 0);
  EXPECT_EQ(w->AddBuddiesToPersonalGroup(info, id), 0);
  EXPECT_EQ(w->CreatePersonalGroup(L"me@corp.test", info, id), 0);
  EXPECT_EQ(client->Count("GetPersonalGroupMgr"), 0);
  info.group.id = L"pg1";
  info.group.name = L"Team";
  info.buddies = {L"ann@h"};
  EXPECT_EQ(w->DeletePersonalGroup(L"pg1", id), 1);
  EXPECT_EQ(w->RenamePersonalGroup(info, id), 1);
  EXPECT_EQ(w->AddBuddiesToPersonalGroup(info, id), 1);
  EXPECT_EQ(w->RemoveBuddiesFromPersonalGroup(info, id), 1);
  EXPECT_EQ(w->MoveBuddiesOfPersonalGroup(info, id), 1);
  EXPECT_EQ(w->CreatePersonalGroup(L"me@corp.test", info, id), 1);
  // Six accepted requests take six accessors, one each, and the three refused calls above add
  // none. An accessor kept between requests would make this count smaller.
  EXPECT_EQ(client->Count("GetPersonalGroupMgr"), 6);  // the accessors are freed (ASan)
  // The answer is turned round on the way out: the manager's 0 for success becomes 1, and a result
  // such as 3 becomes 0. The caller does not learn which error it was.
  client->results["PersonalGroup.Delete"] = 3;
  EXPECT_EQ(w->DeletePersonalGroup(L"pg1", id), 0);
}

// ---- buddy-group pages ----

TEST_F(XmppWrapperRosterTest, PagesAreAskedOneAfterAnotherAndOnlineBuddiesOnceAfterTheFirst) {
  // A successful page with groups and a next id leads to two requests in the same call: the
  // following page, then the online buddies. The second one belongs to the first page only, which
  // the unchanged count after the last page confirms.
  EXPECT_EQ(w->OnOrvaBuddyGroups({Group(L"g1")}, 0, L"run:1", 1), 0);
  EXPECT_EQ(client->LastArgs("ContinueBuddyGroupSync"), "run:1");
  EXPECT_EQ(client->Count("FetchOnlineBuddies"), 1);
  EXPECT_EQ(w->onlineBuddiesRequested(), 1);
  EXPECT_EQ(w->groupsComplete(), 0);
  const std::string onlineId = "id2";  // the page request took the first id
  const PendingRequest* pending = w->pendingRequests().Find(Jvt::CStringW(L"id2"));
  ASSERT_NE(pending, nullptr) << onlineId;
  // 12 is the kind under which the online-buddies request waits. The full-list test below finds
  // the same kind for that request and 11 for a fetch of groups.
  EXPECT_EQ(pending->kind, 12);
  EXPECT_EQ(sink.LastArgs("OnOrvaBuddyGroups"), "?|run:1|1|1");

  EXPECT_EQ(w->OnOrvaBuddyGroups({Group(L"g2")}, 0, L"run:2", 1), 0);
  EXPECT_EQ(client->Count("ContinueBuddyGroupSync"), 2);
  // An empty next id marks the last page. No further page is asked, so the count stays at 2, and
  // the run becomes complete.
  EXPECT_EQ(w->OnOrvaBuddyGroups({Group(L"g3")}, 0, L"", 1), 0);
  EXPECT_EQ(client->Count("ContinueBuddyGroupSync"), 2);
  EXPECT_EQ(client->Count("FetchOnlineBuddies"), 1);
  EXPECT_EQ(w->groupsComplete(), 1);
  EXPECT_EQ(client->Count("SyncBuddyGroupVersions"), 0);
}

TEST_F(XmppWrapperRosterTest, APageWithoutGroupsOrAFailedPageFallsBackToTheVersionSyncOnce) {
  struct Row {
    const char* name;
    std::vector<tqn_xmpp::XmppBuddyGroup> groups;
    const wchar_t* next;
    int32_t success;
  };
  // The two pages fail in different ways: the first names a next page but brings no groups, the
  // second brings a group but has the success value 0. Either one is enough to leave the paging
  // road.
  const std::vector<Row> rows = {
      {"a next id and no groups", {}, L"run:1", 1},
      {"a failed page", {Group(L"g1")}, L"", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Fresh();
    EXPECT_EQ(w->OnOrvaBuddyGroups(r.groups, 0, r.next, r.success), 0);
    EXPECT_EQ(client->Count("ContinueBuddyGroupSync"), 0);
    EXPECT_EQ(client->Count("SyncBuddyGroupVersions"), 1);
    EXPECT_EQ(w->groupsComplete(), 0);
    // The version sync already ran: the same page completes the run.
    EXPECT_EQ(w->OnOrvaBuddyGroups(r.groups, 0, r.next, r.success), 0);
    // The count stays at 1: a second bad page ends the run instead of starting another version
    // sync. Without that limit, a server that keeps giving the same answer would keep the wrapper
    // asking.
    EXPECT_EQ(client->Count("SyncBuddyGroupVersions"), 1);
    EXPECT_EQ(w->groupsComplete(), 1);
  }
}

TEST_F(XmppWrapperRosterTest, OnlineBuddiesBeforeTheLastPageAreDeliveredCachedAndReplayedUntilItCame) {
  // The messenger processes only buddies it knows; the others stay for a later page.
  std::set<Jvt::CStringW> known = {L"ann@h"};
  sink.processOnline = [&](const std::vector<tqn_xmpp::XmppPresenceItem>& items) {
    std::vector<Jvt::CStringW> done;
    for (const auto& i : items) {
      if (known.count(i.jid)) done.push_back(i.jid);
    }
    // The JIDs returned here are those the wrapper drops from its cache after a page. Whoever is
    // missing from the list is offered again with the next page.
    return done;
  };
  w->OnOrvaBuddyGroups({Group(L"g1")}, 0, L"run:1", 1);
  EXPECT_EQ(w->OnOrvaOnlineBuddies({Item(L"ann@h", L"pc", 1), Item(L"bob@h", L"pc", 2), Item(L"bob@h", L"phone", 1)}),
            0);
  // The first page came while nothing was held and called nothing, so this single call is the
  // delivery of the online-buddies answer itself.
  EXPECT_EQ(sink.Count("HandleOnlineBuddies"), 1);
  // Three items make two entries, one for each JID. ann is still held although the messenger has
  // just processed her; she leaves with the replay that follows the next page.
  EXPECT_EQ(w->onlinePresenceCache().size(), 2u);

  w->OnOrvaBuddyGroups({Group(L"g2")}, 0, L"run:2", 1);  // ann processed: leaves
  EXPECT_EQ(sink.Count("HandleOnlineBuddies"), 2);
  EXPECT_EQ(sink.LastArgs("HandleOnlineBuddies"), "ann@h/pc:1,bob@h/pc:2,bob@h/phone:1|ann@h");
  ASSERT_EQ(w->onlinePresenceCache().size(), 1u);
  EXPECT_EQ(w->onlinePresenceCache().items().begin()->second.size(), 2u);  // bob's two resources

  w->OnOrvaBuddyGroups({Group(L"g3")}, 0, L"", 1);
  // Nobody is listed after the bar, so bob was not processed this time either. The cache is
  // emptied all the same, because after the last page no later one could make him known.
  EXPECT_EQ(sink.LastArgs("HandleOnlineBuddies"), "bob@h/pc:2,bob@h/phone:1|");
  EXPECT_TRUE(w->onlinePresenceCache().empty());
  // After the last page online buddies are delivered and no longer held.
  w->OnOrvaOnlineBuddies({Item(L"cy@h", L"pc", 1)});
  EXPECT_TRUE(w->onlinePresenceCache().empty());
}

TEST_F(XmppWrapperRosterTest, AFullListFetchesWhatTheCheckNamesOrCompletesAndAsksOnlineBuddies) {
  struct Row {
    const char* name;
    int32_t fetchAll;
    std::vector<Jvt::CStringW> ids;
    std::string fetched;  // "" when nothing is fetched
  };
  // The expected text is the fetch-all value, a bar, and the group ids: "0|g1,g2" fetches two
  // named groups, "1|" fetches everything and needs no ids.
  const std::vector<Row> rows = {
      {"groups named", 0, {L"g1", L"g2"}, "0|g1,g2"},
      {"my contacts whole", 1, {}, "1|"},
      {"nothing changed", 0, {}, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Fresh();
    sink.fetchAll = r.fetchAll;
    sink.groupIdsToFetch = r.ids;
    EXPECT_EQ(w->OnBuddyGroupList({tqn_xmpp::BuddyGroupVersion{L"g1", L"3", 0, L"", L"2"}}), 0);
    EXPECT_EQ(sink.Count("CheckBuddyGroupChanges"), 1);
    EXPECT_EQ(client->LastArgs("FetchBuddyGroups"), r.fetched);
    if (r.fetched.empty()) {
      // With nothing to fetch, no page will arrive to finish the run or to trigger the
      // online-buddies request, so the list itself has to do both at once.
      EXPECT_EQ(w->groupsComplete(), 1);
      EXPECT_EQ(client->Count("FetchOnlineBuddies"), 1);
      // The id is predictable because Fresh made a new client for this row and this is the first
      // request to draw one.
      const PendingRequest* p = w->pendingRequests().Find(Jvt::CStringW(L"id1"));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->kind, 12);
    } else {
      const PendingRequest* p = w->pendingRequests().Find(Jvt::CStringW(L"id1"));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->kind, 11);
      EXPECT_EQ(w->groupsComplete(), 0);
    }
  }
}

TEST_F(XmppWrapperRosterTest, APushedChangeFetchesItsGroupsAtTheirStoredVersionsOnlyWhenTheListsMatch) {
  sink.updateGroupIds = {L"g1", L"g2"};
  // Ids and versions are paired by position: g1 with 6 and g2 with 9 give "g1=6,g2=9". The
  // versions come from the messenger's answer, not from the "7:8" that the push carried.
  sink.updateVersions = {L"6", L"9"};
  EXPECT_EQ(w->OnOrvaBuddyGroupUpdated(5, L"G##2##g1", {}, L"7:8", 0), 0);
  EXPECT_EQ(sink.LastArgs("CompleteSource500BuddyGroups"), "g1=6,g2=9");
  EXPECT_EQ(client->LastArgs("SyncBuddyGroupVersions"), "g1=6,g2=9|1");

  Fresh();
  sink.updateGroupIds = {L"g1", L"g2"};
  // Two ids and one version cannot be paired, so the whole request is dropped, including g1, which
  // does have a version.
  sink.updateVersions = {L"6"};
  w->OnOrvaBuddyGroupUpdated(5, L"G##2##g1", {}, L"7:8", 0);
  EXPECT_EQ(client->Count("SyncBuddyGroupVersions"), 0);

  Fresh();  // a removal fetches nothing unless the messenger asks for it
  sink.updateGroupIds = {L"g1"};
  sink.updateVersions = {L"6"};
  w->OnOrvaBuddyGroupUpdated(3, L"G##2##g1", {}, L"7:8", 0);
  EXPECT_EQ(client->Count("SyncBuddyGroupVersions"), 0);
  // The same push runs again on the same wrapper, so the count of 1 comes from this second call
  // alone. The action 5 above fetched without this value being set.
  sink.updateNeedsFetch = 1;
  w->OnOrvaBuddyGroupUpdated(3, L"G##2##g1", {}, L"7:8", 0);
  EXPECT_EQ(client->Count("SyncBuddyGroupVersions"), 1);
}

// ---- presence out and roster operations ----

TEST_F(XmppWrapperRosterTest, SetPresenceResetsSignsOnOrSendsByConnectionState) {
  tqn_xmpp::PresenceRecord offline;
  offline.presence = 5;
  tqn_xmpp::PresenceRecord away;
  away.presence = 3;

  // While connected, going offline ends the session through SignOff and sends no presence. Any
  // other presence, such as 3, goes to the presence manager.
  Connected();
  EXPECT_EQ(w->SetPresence(offline), 0);
  EXPECT_EQ(client->Count("SignOff"), 1);
  EXPECT_EQ(w->SetPresence(away), 0);
  EXPECT_EQ(client->LastArgs("Presence.SetMyPresence"), "3/0/-1");

  client->connectionState = 0;
  EXPECT_EQ(w->SetPresence(offline), 0);  // offline while disconnected: sent
  // The first of the two sends was the away record above, so the second is the offline one.
  // Offline never calls for a sign-on, which is why Connect is still at 0.
  EXPECT_EQ(client->Count("Presence.SetMyPresence"), 2);
  EXPECT_EQ(client->Count("Connect"), 0);
  EXPECT_EQ(w->SetPresence(away), 0);  // the sign-on started, the presence not sent
  EXPECT_EQ(client->Count("Connect"), 1);
  EXPECT_EQ(client->Count("Presence.SetMyPresence"), 2);

  Fresh();
  // With the token refused the sign-on cannot start, and SetPresence answers 4 instead of the 0 it
  // gives for a started one.
  sink.jidTokenOk = 0;
  EXPECT_EQ(w->SetPresence(away), 4);
}

class WrapperWithoutAClient final : public testing::WrapperWithoutClient, public COrvaMMXmppWrapper {
 public:
  // Base classes are built in the order they are listed, so the test base comes first and what it
  // does to the client factory is in place when the wrapper's constructor runs. This body runs
  // after both, so the factory can be restored here without giving the wrapper a client.
  WrapperWithoutAClient() { RestoreClientFactory(); }
};

TEST(XmppWrapperRosterNoClientTest, WithoutAPresenceManagerSetPresenceAnswers3) {
  WrapperWithoutAClient w;
  tqn_xmpp::PresenceRecord offline;
  offline.presence = 5;
  EXPECT_EQ(w.SetPresence(offline), 3);
  EXPECT_EQ(w.SubscribeBuddy(L"ann@h", L"{}"), 0);
  // The roster-ready event still answers 0 with no client, and the group run counts as complete,
  // since there is nobody to ask for pages.
  EXPECT_EQ(w.OnRosterReady(), 0);
  EXPECT_EQ(w.groupsComplete(), 1);
}

TEST_F(XmppWrapperRosterTest, RosterOperationsNeedTheConnectionAndAnswer1WhenTheManagerTookThem) {
  struct Row {
    const char* op;
    std::function<int32_t()> call;
    std::string args;
  };
  // The answer 7 given to ReplySubscription reaches the manager as 1: only zero or non-zero
  // matters there. The row with empty arguments checks just that the call was made.
  const std::vector<Row> rows = {
      {"Buddy.Subscribe", [&] { return w->SubscribeBuddy(L"ann@h", L"{\"e\":\"me@h\"}"); }, "ann@h|{\"e\":\"me@h\"}"},
      {"Buddy.RemoveRosterItem", [&] { return w->RemoveRosterBuddy(L"ann@h", 0); }, "ann@h|0"},
      {"Buddy.AnswerSubscription", [&] { return w->ReplySubscription(L"ann@h", 7, L"{}"); }, "ann@h|1|{}"},
      {"Buddy.AllocToGroups", [&] { return w->AllocBuddyToGroups(L"ann@h", {L"A", L"B"}, L"t"); }, "ann@h|A,B|t"},
      {"Buddy.UpdateItem", [&] { return w->BuddyListOperation10(L"ann@h"); }, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.op);
    // Disconnected comes first, while the manager's count is still 0, so it is clear that the
    // operation stops before the manager is reached.
    client->connectionState = 0;
    EXPECT_EQ(r.call(), 0);
    EXPECT_EQ(client->Count(r.op), 0);
    Connected();
    EXPECT_EQ(r.call(), 1);
    EXPECT_EQ(client->Count(r.op), 1);
    if (!r.args.empty()) {
      EXPECT_EQ(client->LastArgs(r.op), r.args);
    }
    // A refusal by the manager gives 0, the same answer as a missing connection, so a caller
    // cannot tell the two apart.
    client->results[r.op] = 3;
    EXPECT_EQ(r.call(), 0);
    client->results.erase(r.op);
  }
}

}  // namespace
}  // namespace ns_orva_messager
