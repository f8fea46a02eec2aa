// The messenger's XMPP wrapper against the scripted client and a recording messenger sink, on
// the fake clock: construction, sign-on and its login record, the sign-on answer and the
// buddy-group sync, the operations the application and the managers call.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/testing/WrapperWithoutClient.h"
#include "kestrinptappmodule/mmessager/tests/xmpp_wrapper_fixture.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager {
namespace {

using testing::RecordingMMXmppSink;
using wrapper_test::WrapperTestMUCSink;
using wrapper_test::XmppWrapperTest;

// ---- construction ----

TEST_F(XmppWrapperTest, HandsTheClientItsSixSinksInOrder) {
  // Each recorded call is the method name, a space, then its arguments, so the cut keeps the name;
  // a name with no space stays whole. The whole list is compared, so an extra client call during
  // construction fails the test as surely as a missing or reordered one.
  std::vector<std::string> sets;
  for (const std::string& c : client->calls) sets.push_back(c.substr(0, c.find(' ')));
  EXPECT_EQ(sets, (std::vector<std::string>{"SetClientSink", "SetBuddyListMgrSink", "SetPresenceMgrSink",
                                            "SetIMMgrSink", "SetGroupChatMgrSink", "SetPersonalGroupMgrSink"}));
  // The wrapper is several sinks by inheritance, and each base has its own address inside the
  // object. The comparison is therefore made as the interface type the client stores.
  EXPECT_EQ(client->clientSink, static_cast<tqn_xmpp::ITQNXmppClientSink*>(w.get()));
  EXPECT_EQ(client->personalGroupSink, static_cast<tqn_xmpp::IXmppPersonalGroupMgrSink*>(w.get()));
  EXPECT_EQ(w->GetXmppClient(), client);
  EXPECT_TRUE(w->readCountTracker()->running().empty());
}

TEST_F(XmppWrapperTest, DestructionDestroysTheClient) {
  bool destroyed = false;
  // The scripted client keeps a pointer to this local, so the client has to go before the test
  // body ends.
  client->destroyed = &destroyed;
  // From here the fixture's client pointer dangles, so what happened can be read from the local
  // flag alone.
  w.reset();
  EXPECT_TRUE(destroyed);
}

TEST(XmppWrapperWithoutClient, EveryOperationAnswersItsFailureValue) {
  // A factory that answers null leaves the wrapper without a client for its whole life.
  auto previous = testing::SetXmppClientFactory([]() -> tqn_xmpp::ITQNXmppClient* { return nullptr; });
  COrvaMMXmppWrapper w;
  // Put back right after the constructor and before the first expectation, so the null factory
  // does not stay installed for the tests that follow.
  testing::SetXmppClientFactory(previous);
  RecordingMMXmppSink sink;
  // A messenger sink is set so that the zero counts at the end prove the wrapper did not ask,
  // rather than that there was nobody to ask.
  w.SetMessengerSink(&sink);
  Jvt::CStringW id;
  EXPECT_EQ(w.GetXmppClient(), nullptr);
  EXPECT_EQ(w.IsXmppConnected(), 0);
  EXPECT_EQ(w.ProcessXmppStanza("<message/>"), 0);
  // Zero is also what a started sign-on answers, so this value alone does not show the failure;
  // the GetServer count below does.
  EXPECT_EQ(w.DoSignOn(), 0);
  EXPECT_EQ(w.ResetConnectionState(), 0);
  // The second reset checks that repeating it on a wrapper with nothing to reset gives the same
  // answer.
  EXPECT_EQ(w.ResetConnectionState(), 0);
  EXPECT_EQ(w.GetDevices(id), 0);
  EXPECT_EQ(w.KickoffDevice(L"r", L"d", id), 0);
  EXPECT_EQ(w.AddAvailableAlertBuddy(Jvt::Time::Now(), L"a@h"), 0);
  EXPECT_EQ(w.RemoveAvailableAlertBuddy(L"a@h"), 0);
  EXPECT_EQ(w.GetGroupChatAdmin(), nullptr);
  w.RenewXmsSecret();
  w.RefreshPushRegistration();
  w.HeartBeat();
  // DoSignOn gives up before it asks for a server, and RefreshPushRegistration before it asks for
  // the device's data.
  EXPECT_EQ(sink.Count("GetServer"), 0);
  EXPECT_EQ(sink.Count("FillLoginDeviceInfo"), 0);
}

// A test-code wrapper made without a client overrides the operations the application calls.
class WrapperTestOverride final : private testing::WrapperWithoutClient, public COrvaMMXmppWrapper {
 public:
  // Bases are constructed in the order they are declared, so WrapperWithoutClient is in place
  // before the wrapper's constructor runs, and this body runs after both. With the bases swapped
  // the wrapper would be built first, with whatever factory was installed then.
  WrapperTestOverride() { RestoreClientFactory(); }
  int32_t IsXmppConnected() override { return 7; }
  int32_t GetDevices(Jvt::CStringW& outReqId) override {
    outReqId = L"mine";
    return 1;
  }
};

TEST(XmppWrapperWithoutClient, ATestSubclassOverridesTheLandedOperations) {
  // Held through the base type, so the calls below reach the overrides by virtual dispatch, as
  // they would from application code.
  std::unique_ptr<COrvaMMXmppWrapper> w = std::make_unique<WrapperTestOverride>();
  Jvt::CStringW id;
  EXPECT_EQ(w->GetXmppClient(), nullptr);
  EXPECT_EQ(w->IsXmppConnected(), 7);
  EXPECT_EQ(w->GetDevices(id), 1);
  EXPECT_EQ(id, L"mine");
}

// ---- sign-on ----

struct SignOnStop {
  const char* name;
  // What the recording sink answers when asked: 0 makes that step of the sign-on fail, 1 lets it
  // pass.
  int getServerOk;
  int jidTokenOk;
  const wchar_t* jid;
  const wchar_t* token;
  // The ERROR line that must be logged exactly once for the row.
  const char* line;
};

TEST_F(XmppWrapperTest, SignOnStopsWithoutServerIdentityOrToken) {
  // Each row spoils one input and leaves the others good, so the logged line names the check that
  // stopped it. An empty JID and an empty token end in the same line.
  const SignOnStop cases[] = {
      {"no server", 0, 1, L"me@h", L"t", "[COrvaMMXmppWrapper::DoSignOn] get server failed."},
      {"no login info", 1, 0, L"me@h", L"t", "[COrvaMMXmppWrapper::DoSignOn] get my login info failed."},
      {"empty jid", 1, 1, L"", L"t", "[COrvaMMXmppWrapper::DoSignOn] myjid or token is empty."},
      {"empty token", 1, 1, L"me@h", L"", "[COrvaMMXmppWrapper::DoSignOn] myjid or token is empty."},
  };
  for (const SignOnStop& c : cases) {
    SCOPED_TRACE(c.name);
    sink.getServerOk = c.getServerOk;
    sink.jidTokenOk = c.jidTokenOk;
    sink.jid = c.jid;
    sink.token = c.token;
    // Made anew for each row, so the count below covers this row's lines and not those of the rows
    // before.
    tqn::test::log_capture logs;
    EXPECT_EQ(w->DoSignOn(), 0);
    EXPECT_EQ(logs.count("ERROR", c.line), 1u);
    EXPECT_EQ(client->Count("Connect"), 0);
    // The rows share one wrapper. If a failed sign-on left the connecting flag set, the next row
    // would stop at the check for a sign-on under way and never reach the one it is about.
    EXPECT_EQ(w->isConnecting(), 0);
    // A null stamp means no reconnect wait was begun for a sign-on that never reached the client.
    EXPECT_TRUE(w->reconnectStamp().is_null());
  }
}

TEST_F(XmppWrapperTest, ASecondSignOnWhileConnectingDoesNothing) {
  ASSERT_EQ(w->DoSignOn(), 0);
  tqn::test::log_capture logs;
  // The ignored call answers 0 just like the one that connected, so the log line and the unchanged
  // counts are what tell them apart.
  EXPECT_EQ(w->DoSignOn(), 0);
  EXPECT_EQ(logs.count("ERROR", "[COrvaMMXmppWrapper::DoSignOn] Connecting, return"), 1u);
  EXPECT_EQ(client->Count("Connect"), 1);
  EXPECT_EQ(Attempts(), 1);
}

TEST_F(XmppWrapperTest, TheLoginRecordCarriesWhatTheMessengerSupplies) {
  sink.server = L"chat.corp.test";
  sink.jid = L"me@corp.test";
  sink.token = L"tok";
  sink.clientFeatures = 0x1234;
  sink.secondFeatures = 0;
  sink.resource = L"room-7";
  // Three different values, so that two swapped fields would show: 2, 5 and 9 must come out as
  // presence, status and third.
  sink.presence = tqn_xmpp::PresenceRecord{2, 5, 9};
  sink.deviceId = L"dev";
  sink.deviceToken = L"push";
  sink.deviceName = L"Room";
  sink.deviceValue = 4;
  sink.groups = L"g1;g2";
  sink.verifySsl = 1;
  sink.caPath = "ca.pem";
  sink.fingerprints = {L"AA BB"};
  sink.pinning = 1;
  // Set before the sign-on, because the wrapper passes the option to the client as part of
  // connecting.
  w->SetConnectOption(6);
  ASSERT_EQ(w->DoSignOn(), 0);
  const tqn_xmpp::XmppLoginInfo& l = client->lastLogin;
  EXPECT_EQ(l.server, L"chat.corp.test");
  // This test sets no port and the record comes out with 443; the next test shows that a port the
  // messenger gives is not replaced.
  EXPECT_EQ(l.port, 443);
  EXPECT_EQ(l.myJid, L"me@corp.test");
  EXPECT_EQ(l.token, L"tok");
  EXPECT_EQ(l.clientFeatures, 0x1234);
  EXPECT_EQ(l.resource, L"room-7");
  EXPECT_EQ(l.presence.presence, 2);
  EXPECT_EQ(l.presence.status, 5);
  EXPECT_EQ(l.presence.third, 9);
  EXPECT_EQ(l.deviceId, L"dev");
  EXPECT_EQ(l.deviceToken, L"push");
  EXPECT_EQ(l.deviceName, L"Room");
  EXPECT_EQ(l.deviceValue, 4);
  EXPECT_EQ(l.value292, 1);
  EXPECT_EQ(l.myGroups, L"g1;g2");
  EXPECT_EQ(l.verifySsl, 1);
  EXPECT_EQ(l.caFile, "ca.pem");
  EXPECT_EQ(l.acceptedFingerprints, std::vector<Jvt::CStringW>{L"AA BB"});
  EXPECT_EQ(l.enableCertPinning, 1);
  EXPECT_EQ(l.fallback, 0);
  EXPECT_EQ(client->LastArgs("SetConnectOption"), "6");
  // The connect option goes to the client right before the connect.
  ASSERT_GE(client->calls.size(), 2u);
  // Connect is the last entry, so size() - 2 is the one before it. The assertion on the size keeps
  // the unsigned subtraction from wrapping round when fewer than two calls were recorded.
  EXPECT_EQ(client->calls[client->calls.size() - 2], "SetConnectOption 6");
  EXPECT_EQ(w->GetXmppDomain(), L"corp.test");
  EXPECT_EQ(w->isConnecting(), 1);
  EXPECT_EQ(Attempts(), 1);
}

TEST_F(XmppWrapperTest, APortTheServerSettingGivesIsKept) {
  sink.port = 5222;
  ASSERT_EQ(w->DoSignOn(), 0);
  EXPECT_EQ(client->lastLogin.port, 5222);
}

TEST_F(XmppWrapperTest, TheFallbackFlagCyclesThroughTheConnectsOutValue) {
  // The value the scripted client hands back from Connect. The first attempt goes out with
  // fallback 0 and leaves 1 in the wrapper; the second goes out with 1 and leaves 0.
  client->connectOutFlag = 1;
  ASSERT_EQ(w->DoSignOn(), 0);
  EXPECT_EQ(client->lastLogin.fallback, 0);
  EXPECT_EQ(w->fallback(), 1);
  // With the fallback every interval is 3 s and the retry count stays.
  for (int i = 0; i < 4; ++i) {
    w->ComputeReconnectInterval();
    EXPECT_EQ(w->reconnectInterval(), 3);
    EXPECT_EQ(w->retryCount(), 0);
  }
  // Needed before each further sign-on here, since DoSignOn returns early while the connecting
  // flag is set.
  w->ResetConnectionState();
  ASSERT_EQ(w->DoSignOn(), 0);
  EXPECT_EQ(client->lastLogin.fallback, 1);
  EXPECT_EQ(w->fallback(), 0);
  // A refused connect leaves the flag as it was.
  w->ResetConnectionState();
  client->results["Connect"] = 3;
  // The client's own error code comes back through DoSignOn unchanged.
  EXPECT_EQ(w->DoSignOn(), 3);
  EXPECT_EQ(w->fallback(), 0);
}

TEST_F(XmppWrapperTest, SignOnEmptiesTheTrackersAndClearsThePark) {
  // Every tracker gets an entry first, and the additions that answer are checked, so that finding
  // them empty after the sign-on means something.
  w->pendingRequests().AddPendingRequest(L"p1", PendingRequest{});
  auto* ps = new tqn_xmpp::PSFetchRequest();
  ps->requestId = L"ps1";
  ASSERT_EQ(w->psRequestTracker()->TrackRequest(ps), 1);
  ASSERT_EQ(w->alertRequests()->AddAlertRequest(L"a@h", L"al1"), 1);
  ReadCountIQRequest rc;
  rc.kind = 0;
  rc.requestId = L"rc1";
  ASSERT_EQ(w->readCountTracker()->TrackRequest(rc), 1);
  w->groupEvents().NoteMemberList(L"room@h", L"m1");
  // One disconnect carrying both flags sets both kinds of park, which lets a single sign-on show
  // that it clears the two together.
  w->OnNetworkDisconnected(tqn_xmpp::kDiscStreamError, tqn_xmpp::kDiscFlagConflict | tqn_xmpp::kDiscFlagForcedSignOut);
  ASSERT_EQ(w->isStreamConflict(), 1);
  ASSERT_EQ(w->isForceSignout(), 1);

  ASSERT_EQ(w->DoSignOn(), 0);
  EXPECT_EQ(w->isStreamConflict(), 0);
  EXPECT_EQ(w->isForceSignout(), 0);
  EXPECT_TRUE(w->reconnectStamp().is_null());
  EXPECT_FALSE(w->pendingRequests().IsOwnRequestId(L"p1"));
  EXPECT_EQ(w->psRequestTracker()->size(), 0u);
  EXPECT_EQ(w->alertRequests()->size(), 0u);
  EXPECT_TRUE(w->readCountTracker()->running().empty());
  EXPECT_EQ(w->groupEvents().MemberListRequest(L"room@h"), L"");
}

// ---- the sign-on answer ----

TEST_F(XmppWrapperTest, SignOnAnswerWithoutTheGroupChatSinkChangesNothing) {
  w->SetMUCSink(nullptr);
  ASSERT_EQ(w->DoSignOn(), 0);
  // The sink is checked before anything else: the options offer alerts, yet the support flag, the
  // stamp and the count stay 0 and the messenger hears nothing.
  EXPECT_EQ(w->OnSignOn(Jvt::Time(), tqn_xmpp::kOptAvailabilityAlerts, Jvt::CStringA(), {}), 3);
  EXPECT_EQ(sink.Count("OnConnectReturn"), 0);
  EXPECT_EQ(w->signOnStamp(), 0);
  EXPECT_EQ(w->alertsSupported(), 0);
  EXPECT_EQ(w->signOnCount(), 0);
}

TEST_F(XmppWrapperTest, SignOnAnswerReportsAndStampsInWholeSeconds) {
  // Internal values are microseconds and the messenger is told milliseconds, so 1700000000123000
  // is reported as 1700000000123.
  const Jvt::Time server = Jvt::Time::FromInternalValue(1700000000123000LL);
  // Raised here so that the zero expected after the answer shows OnSignOn lowering it.
  w->SetSignOnRequested(1);
  ASSERT_EQ(w->DoSignOn(), 0);
  tqn::test::log_capture logs;
  ASSERT_EQ(w->OnSignOn(server, tqn_xmpp::kOptAvailabilityAlerts, Jvt::CStringA("top-secret-xms"),
                        {L"phone", L"tablet"}),
            0);
  EXPECT_EQ(sink.LastArgs("OnConnectReturn"), "0|1700000000123|top-secret-xms");
  EXPECT_EQ(sink.LastArgs("OnKickedResourceByLogin"), "phone,tablet");
  // The stamp comes from the local clock, not the server's time, and moves to the next whole
  // second: 12345 ms gives 13000, and exactly 12000 also gives 13000. Equality can be tested
  // because the clock is a fake one.
  EXPECT_EQ(w->signOnStamp(), (NowMs() / 1000 + 1) * 1000);
  EXPECT_EQ(w->signOnCount(), 1);
  EXPECT_EQ(w->signOnRequested(), 0);
  EXPECT_EQ(w->alertsSupported(), 1);
  EXPECT_FALSE(w->firstSignOnTime().is_null());
  // The interval is checked as a range, 1 to 3 seconds after a good sign-on, not as one fixed
  // value.
  EXPECT_GE(w->reconnectInterval(), 1);
  EXPECT_LE(w->reconnectInterval(), 3);
  // The connecting flag stays set; a secret is there, so none is asked for.
  EXPECT_EQ(w->isConnecting(), 1);
  EXPECT_EQ(client->Count("RenewXMSSecret"), 0);
  // The secret never reaches the log.
  EXPECT_EQ(tqn::test::count_in_log("top-secret-xms"), 0);
  EXPECT_EQ(tqn::test::count_in_log("token-1"), 0);
}

TEST_F(XmppWrapperTest, SignOnAnswerWithoutSecretAsksForOne) {
  SignOn();
  // The second answer on the same wrapper, now with an empty secret and no options, which is why
  // the count below reaches 2.
  ASSERT_EQ(w->OnSignOn(Jvt::Time(), 0, Jvt::CStringA(), {}), 0);
  EXPECT_EQ(client->Count("RenewXMSSecret"), 1);
  EXPECT_EQ(w->alertsSupported(), 0);
  EXPECT_EQ(w->signOnCount(), 2);
}

TEST_F(XmppWrapperTest, BuddyGroupSyncFollowsTheMode) {
  struct Case {
    const char* name;
    int mode;
    uint32_t options;
    const wchar_t* session;
    // Null in this field or the next means that the row expects no particular call on that side.
    const char* expectSink;    // a sink call that must have come
    const char* expectClient;  // a client call that must have come
    int pendingKind;           // the pending request entered (0: none)
  };
  // In mode 1 the 0x80 option selects paging, and a session id then decides between continuing
  // that session and starting from the cached versions. Without the option the versions are
  // fetched outright. The two ways that start a new request leave a pending entry, of kind 11 or
  // 10; in mode 0 the option changes nothing.
  const Case cases[] = {
      {"mode 2", 2, 0, L"", "SyncBuddyGroupVersionsFromUcs", nullptr, 0},
      {"mode 1 paging, session", 1, 0x80, L"sess-1", nullptr, "ContinueBuddyGroupSync sess-1", 0},
      {"mode 1 paging, no session", 1, 0x80, L"", "GetCachedBuddyGroupVersions", "SyncBuddyGroupVersions", 11},
      {"mode 1 without paging", 1, 0, L"", nullptr, "FetchBuddyGroupVersions", 10},
      {"mode 0", 0, 0x80, L"", nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The connecting flag stays set after a sign-on answer, so without this reset the next
    // DoSignOn would return early and leave the previous row's pending requests in place.
    w->ResetConnectionState();
    ASSERT_EQ(w->DoSignOn(), 0);
    // Drops what the sign-on itself recorded, so the counts below belong to the answer alone.
    client->calls.clear();
    sink.calls.clear();
    const Jvt::CStringW reqId = Jvt::UTF8ToWide(std::string("bg-") + c.name);
    // The id the scripted client gives out next. It is built from the row's name, so an entry left
    // by another row cannot be mistaken for this one's.
    client->ids = {reqId};
    sink.syncMode = c.mode;
    sink.syncSessionId = c.session;
    tqn::test::log_capture logs;
    // The secret is not empty, so no renewal is requested in the middle of the sync.
    ASSERT_EQ(w->OnSignOn(Jvt::Time(), c.options, Jvt::CStringA("x"), {}), 0);
    if (c.expectSink) {
      EXPECT_EQ(sink.Count(c.expectSink), 1);
    }
    if (c.expectClient) {
      EXPECT_EQ(client->Count(c.expectClient), 1);
    }
    const PendingRequest* p = w->pendingRequests().Find(reqId);
    if (c.pendingKind) {
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->kind, c.pendingKind);
      EXPECT_TRUE(w->pendingRequests().IsOwnRequestId(reqId));
    } else {
      EXPECT_EQ(p, nullptr);
    }
    if (c.mode == 0) {
      EXPECT_EQ(logs.count("ERROR", "[COrvaMMXmppWrapper::OnSignOn], unknow sync mode"), 1u);
      // An unknown mode must log and stop, so the three possible sync calls are added up and must
      // come to none.
      EXPECT_EQ(client->Count("SyncBuddyGroupVersions") + client->Count("FetchBuddyGroupVersions") +
                    client->Count("ContinueBuddyGroupSync"),
                0);
    }
  }
}

TEST_F(XmppWrapperTest, BuddyGroupInfoGoesOutAsAListTheMessengerCompletes) {
  BuddyGroupInfo_s g;
  g.serverGroupId = L"grp";
  g.version = L"7";
  g.typeText = L"3";
  EXPECT_EQ(w->SyncBuddyGroupInfo(g), 1);
  EXPECT_EQ(sink.LastArgs("CompleteSource500BuddyGroups"), "grp=7");
  // The client receives the list in the form id=version, so group grp at version 7 is written
  // grp=7.
  EXPECT_EQ(client->LastArgs("SyncBuddyGroupVersions"), "grp=7|1");
  w->NotifySyncBuddyGroupVersions(L"s-2");
  EXPECT_EQ(client->LastArgs("ContinueBuddyGroupSync"), "s-2");
}

// ---- the application's operations ----

TEST_F(XmppWrapperTest, DevicesNeedAConnection) {
  Jvt::CStringW id;
  // Without a connection both operations answer 0 and the client is not called at all.
  EXPECT_EQ(w->GetDevices(id), 0);
  EXPECT_EQ(w->KickoffDevice(L"res", L"dev", id), 0);
  EXPECT_EQ(client->Count("GetMyDevices"), 0);
  EXPECT_EQ(client->Count("SignDeviceOut"), 0);
  client->connectionState = 1;
  EXPECT_EQ(w->GetDevices(id), 1);
  // The id is built from the request's number: the first request sends 1 and yields devices-1, the
  // second yields devices-2.
  EXPECT_EQ(id, L"devices-1");
  EXPECT_EQ(client->LastArgs("GetMyDevices"), "1");
  EXPECT_EQ(w->GetDevices(id), 1);
  EXPECT_EQ(id, L"devices-2");
  EXPECT_EQ(w->KickoffDevice(L"res", L"dev", id), 1);
  // The order turns round on the way: KickoffDevice takes the resource first, SignDeviceOut the
  // device id first.
  EXPECT_EQ(client->LastArgs("SignDeviceOut"), "dev|res");
  // The answer carries the request's number; the messenger hears the id it was given.
  EXPECT_EQ(w->OnGetDevicesDone(2, 0, {}), 0);
  EXPECT_EQ(sink.LastArgs("HandleGetDevicesDone"), "devices-2|0|");
}

TEST_F(XmppWrapperTest, PushRegistrationClearsTheTokenOnlyWhenNoneIsLeft) {
  sink.deviceId = L"dev";
  sink.deviceToken = L"push";
  w->RefreshPushRegistration();
  EXPECT_EQ(client->Count("PushDeviceData"), 1);
  EXPECT_EQ(client->Count("ClearDeviceToken"), 0);
  sink.deviceToken = L"";
  // Despite its name this text counts: with the device token empty, a value here still keeps the
  // token from being cleared.
  sink.unusedText3 = L"x";
  w->RefreshPushRegistration();
  EXPECT_EQ(client->Count("PushDeviceData"), 2);
  EXPECT_EQ(client->Count("ClearDeviceToken"), 0);
  sink.unusedText3 = L"";
  w->RefreshPushRegistration();
  // The device data is pushed on each refresh; the clearing comes in addition to it, once both
  // texts are empty.
  EXPECT_EQ(client->Count("PushDeviceData"), 3);
  EXPECT_EQ(client->LastArgs("ClearDeviceToken"), "dev|");
}

TEST_F(XmppWrapperTest, SmallOperationsReachTheClient) {
  w->RenewXmsSecret();
  EXPECT_EQ(client->Count("RenewXMSSecret"), 1);
  EXPECT_EQ(w->ProcessXmppStanza("<message/>"), 1);
  EXPECT_EQ(client->LastArgs("PassValue"), "<message/>");
  // Still empty because no sign-on has run in this test, and the domain is taken from the JID at
  // sign-on.
  EXPECT_EQ(w->GetXmppDomain(), L"");
  EXPECT_EQ(w->OnLocalStateChange(1), 0);
  EXPECT_EQ(w->OnClientValues5(3, 4), 0);
  EXPECT_EQ(sink.LastArgs("RelayToAppUtil19"), "3|4");
}

TEST_F(XmppWrapperTest, AVCardChangeReachesTheMessengerWithItsRecord) {
  const Jvt::CStringA vcard("<vCard xmlns='vcard-temp'><NICKNAME>Ann</NICKNAME></vCard>");
  EXPECT_EQ(w->OnVCardChanged(L"ann@h", vcard), 0);
  ASSERT_EQ(sink.Count("OnFetchVCard"), 1);
  // The first field is the JID passed with the event; the vCard text itself does not contain it.
  EXPECT_EQ(sink.lastVCard.fields[0], L"ann@h");
}

// ---- interim sinks ----

TEST_F(XmppWrapperTest, UnbuiltEventsAreNotUsedAndRunnersDeleteTheirRequests) {
  EXPECT_EQ(w->OnIMSlot3(), 2);
  EXPECT_EQ(w->OnGroupSlot1(), 2);
  EXPECT_EQ(w->OnPresenceSlot1(), 2);
  w->RunFetch(new tqn_xmpp::PSFetchRequest());  // deleted (ASan sees a leak otherwise)
  // Ownership passes with the call here too, so the test must not delete the request or keep a
  // pointer to it.
  w->RunBatchStore(new tqn_xmpp::BatchPSStoreRequest());
  EXPECT_TRUE(sink.calls.empty());
}

}  // namespace
}  // namespace ns_orva_messager
