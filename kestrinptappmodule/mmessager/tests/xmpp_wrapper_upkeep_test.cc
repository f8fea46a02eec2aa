// The XMPP wrapper's upkeep on the fake clock: the randomised back-off after losses of every
// kind, stream conflicts, forced sign-outs and cluster switches, the two watchdogs, the token
// refresh and its give-up, and clocks set back.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/tests/xmpp_wrapper_fixture.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager {
namespace {

using wrapper_test::XmppWrapperTest;

// With no flags set, this code takes the plain back-off path. Tests that expect anything else from
// it pass a flag along with it.
constexpr int kUpkeepOrdinaryCode = 2;

// Each attempt is refused at once with an ordinary code, so each wait is measured from a loss.
TEST_F(XmppWrapperTest, RepeatedLossesBackOffStepByStep) {
  SignOn();
  // This first loss starts the first wait. The loss at the end of each round then starts the wait
  // that the next round measures.
  w->OnNetworkDisconnected(kUpkeepOrdinaryCode, 0);
  // Inclusive bounds in seconds for five waits in a row. The first three are random within their
  // range; the last two are exactly 120, so the steps stop growing there.
  const std::pair<int, int> expected[] = {{1, 3}, {6, 15}, {30, 120}, {120, 120}, {120, 120}};
  for (const auto& [lo, hi] : expected) {
    const int waited = SecondsToNextAttempt();
    EXPECT_GE(waited, lo);
    EXPECT_LE(waited, hi);
    w->OnNetworkDisconnected(kUpkeepOrdinaryCode, 0);
  }
  // Six losses have been reported by now but only five attempts were made, and the expected count
  // is five.
  EXPECT_EQ(w->retryCount(), 5);
}

TEST_F(XmppWrapperTest, AServerShutdownWaitsItsOwnIntervalsThenTheSecondRetry) {
  SignOn();
  // Created after the sign-on, so the count below covers only what the loss itself logs.
  tqn::test::log_capture logs;
  w->OnNetworkDisconnected(kUpkeepOrdinaryCode, tqn_xmpp::kDiscFlagShutdown);
  EXPECT_EQ(
      logs.count("INFO",
                 "[COrvaMMXmppWrapper::OnNetworkDisconnected] System shutdown, reset reconnect interval to seconds:"),
      1u);
  EXPECT_EQ(w->serverAsked(), 1);
  int waited = SecondsToNextAttempt();
  EXPECT_GE(waited, 10);
  EXPECT_LE(waited, 24);
  // The mark set by the shutdown lasts until the attempt is made, so it must be read both before
  // and after the wait.
  EXPECT_EQ(w->serverAsked(), 0);
  w->OnNetworkDisconnected(kUpkeepOrdinaryCode, 0);
  waited = SecondsToNextAttempt();
  // In the ordinary sequence 30 to 120 seconds is the third wait. After a shutdown it follows
  // directly, without the 1 to 3 and 6 to 15 second steps.
  EXPECT_GE(waited, 30);
  EXPECT_LE(waited, 120);
}

TEST_F(XmppWrapperTest, ALostConnectionResetsTheBackOff) {
  SignOn();
  // Three losses use up the first three steps, so a fourth ordinary loss would wait 120 seconds. A
  // wait of 1 to 3 seconds afterwards can therefore only come from the reset.
  for (int i = 0; i < 3; ++i) {
    w->OnNetworkDisconnected(kUpkeepOrdinaryCode, 0);
    ASSERT_GT(SecondsToNextAttempt(), 0);
  }
  w->OnNetworkDisconnected(tqn_xmpp::kDiscConnectionLost, 0);
  EXPECT_EQ(w->retryCount(), 0);
  const int waited = SecondsToNextAttempt();
  EXPECT_GE(waited, 1);
  EXPECT_LE(waited, 3);
}

TEST_F(XmppWrapperTest, RefusedAuthenticationWithoutTheTokenFlagLeavesNoStamp) {
  for (int code : {tqn_xmpp::kDiscAuthRefused, tqn_xmpp::kDiscAccountRefused}) {
    SCOPED_TRACE(code);
    SignOn();
    // Taken after the sign-on because both rounds use the same wrapper and each sign-on adds
    // attempts of its own.
    const int before = Attempts();
    w->OnNetworkDisconnected(code, 0);
    // A null stamp means that no reconnect is scheduled. The loop below outlasts the longest
    // back-off of 120 seconds many times over, so silence is not just a long wait.
    EXPECT_TRUE(w->reconnectStamp().is_null());
    for (int i = 0; i < 61; ++i) Tick(60 * 1000);  // an hour of fake time
    EXPECT_EQ(Attempts(), before);
    EXPECT_EQ(sink.Count("RefreshXmppToken"), 0);
  }
}

TEST_F(XmppWrapperTest, AnInvalidTokenAsksForANewOneInsteadOfConnecting) {
  SignOn();
  const int before = Attempts();
  // The code is the same as in the test above; the token flag alone turns a dead end into a
  // scheduled step. When that step falls due, the wrapper asks for a token and makes no attempt.
  w->OnNetworkDisconnected(tqn_xmpp::kDiscAuthRefused, tqn_xmpp::kDiscFlagTokenInvalid);
  EXPECT_EQ(w->needRefreshToken(), 1);
  EXPECT_FALSE(w->reconnectStamp().is_null());
  // Five seconds are enough because the first back-off wait is at most three.
  for (int i = 0; i < 5 && sink.Count("RefreshXmppToken") == 0; ++i) Tick(1000);
  EXPECT_EQ(sink.Count("RefreshXmppToken"), 1);
  EXPECT_EQ(Attempts(), before);
  EXPECT_EQ(w->needRefreshToken(), 0);
  // Asking for the token uses up the stamp, so nothing more happens by itself until DoSignOn is
  // called.
  EXPECT_TRUE(w->reconnectStamp().is_null());
  // The new token makes the messenger sign on again, which clears the failure count.
  w->NoteTokenRefreshFailed();
  EXPECT_EQ(w->tokenFailureCount(), 1);
  ASSERT_EQ(w->DoSignOn(), 0);
  EXPECT_EQ(w->tokenFailureCount(), 0);
  EXPECT_EQ(Attempts(), before + 1);
}

TEST_F(XmppWrapperTest, AHundredFailedRefreshesGiveUpUntilTheNextSignOn) {
  SignOn();
  for (int i = 0; i < 100; ++i) w->NoteTokenRefreshFailed();
  EXPECT_EQ(w->tokenFailureCount(), 100);
  // Reaching the limit ends the connecting state. The 61 minutes below show that neither a token
  // request nor an attempt follows, and the explicit DoSignOn then clears the count and connects.
  EXPECT_EQ(w->isConnecting(), 0);
  const int before = Attempts();
  for (int i = 0; i < 61; ++i) Tick(60 * 1000);
  EXPECT_EQ(sink.Count("RefreshXmppToken"), 0);
  EXPECT_EQ(Attempts(), before);
  ASSERT_EQ(w->DoSignOn(), 0);
  EXPECT_EQ(w->tokenFailureCount(), 0);
  EXPECT_EQ(w->needRefreshToken(), 0);
  EXPECT_EQ(Attempts(), before + 1);
}

TEST_F(XmppWrapperTest, FewerFailedRefreshesKeepAsking) {
  SignOn();
  // One failure short of the limit. The 200 seconds allowed for the next request leave room for
  // the longest back-off of 120 seconds.
  for (int i = 0; i < 99; ++i) w->NoteTokenRefreshFailed();
  for (int i = 0; i < 200 && sink.Count("RefreshXmppToken") == 0; ++i) Tick(1000);
  EXPECT_EQ(sink.Count("RefreshXmppToken"), 1);
}

// One disconnect that must stop automatic reconnects. The code and flags go in; conflict and
// forced are the states expected afterwards, and name labels a failing case.
struct ParkCase {
  const char* name;
  int code;
  uint32_t flags;
  bool conflict;
  bool forced;
};

TEST_F(XmppWrapperTest, ConflictsAndForcedSignOutsParkUntilAnExplicitSignOn) {
  // The conflict flag is tried with both codes that give it effect. With an ordinary code it is
  // ignored, as the next test shows.
  const ParkCase cases[] = {
      {"code 1 conflict", tqn_xmpp::kDiscStreamError, tqn_xmpp::kDiscFlagConflict, true, false},
      {"code 16 conflict", tqn_xmpp::kDiscAuthRefused, tqn_xmpp::kDiscFlagConflict, true, false},
      {"forced sign-out", kUpkeepOrdinaryCode, tqn_xmpp::kDiscFlagForcedSignOut, false, true},
  };
  for (const ParkCase& c : cases) {
    SCOPED_TRACE(c.name);
    w->SetSignOnRequested(1);
    SignOn();
    // Set again after signing on, so that the zero expected after a conflict comes from the loss,
    // whatever the sign-on did to the value.
    w->SetSignOnRequested(1);
    const int before = Attempts();
    w->OnNetworkDisconnected(c.code, c.flags);
    EXPECT_EQ(w->isStreamConflict(), c.conflict ? 1 : 0);
    EXPECT_EQ(w->isForceSignout(), c.forced ? 1 : 0);
    if (c.conflict) {
      EXPECT_EQ(w->signOnRequested(), 0);
    }
    // Ten minutes is five times the longest back-off, so an attempt that was merely postponed
    // would show up here.
    for (int i = 0; i < 60; ++i) Tick(10 * 1000);  // ten minutes
    EXPECT_EQ(Attempts(), before);
    ASSERT_EQ(w->DoSignOn(), 0);
    EXPECT_EQ(Attempts(), before + 1);
    EXPECT_EQ(w->isStreamConflict(), 0);
    EXPECT_EQ(w->isForceSignout(), 0);
    // The cases share one wrapper, so the connection made by DoSignOn is taken down before the
    // next case signs on.
    w->ResetConnectionState();
  }
}

TEST_F(XmppWrapperTest, TheConflictBitWithAnOrdinaryCodeIsNoConflict) {
  SignOn();
  w->OnNetworkDisconnected(kUpkeepOrdinaryCode, tqn_xmpp::kDiscFlagConflict);
  EXPECT_EQ(w->isStreamConflict(), 0);
  // A positive wait shows that an attempt did follow, so the loss was handled as an ordinary one.
  EXPECT_GT(SecondsToNextAttempt(), 0);
}

TEST_F(XmppWrapperTest, ALossKeepsPendingMessagesToResendAndReportsTheCode) {
  SignOn();
  // Added as m2 then m1, so that m1 coming out first below proves ordering by id and not by
  // arrival.
  w->AddPendingMessage(L"m2", L"s@h");
  w->AddPendingMessage(L"m1", L"t@h");
  // Requests and alert requests are discarded by the loss, whereas messages move to a separate
  // store for resending.
  w->pendingRequests().AddPendingRequest(L"q", PendingRequest{});
  ASSERT_EQ(w->alertRequests()->AddAlertRequest(L"a@h", L"al"), 1);
  w->OnNetworkDisconnected(tqn_xmpp::kDiscTimeout, 0);
  // Neither failed nor queued: they wait for the next sign-on to go out again.
  EXPECT_EQ(sink.Count("OnMessageSendFailed"), 0);
  EXPECT_EQ(sink.Count("AddMessageToRetryList"), 0);
  EXPECT_TRUE(w->pendingMessages().empty());
  // The first field of the result is the disconnect code that was passed in.
  EXPECT_EQ(sink.LastArgs("OnConnectReturn"), "22|0|");
  EXPECT_EQ(w->pendingRequests().size(), 0u);
  EXPECT_EQ(w->alertRequests()->size(), 0u);
  EXPECT_EQ(w->signOnStamp(), 0);
  EXPECT_EQ(w->isConnecting(), 0);
  EXPECT_FALSE(w->reconnectStamp().is_null());
  // A second loss keeps them as they are; the messenger takes them in id order.
  w->OnNetworkDisconnected(tqn_xmpp::kDiscTimeout, 0);
  const auto held = w->TakeMessagesToResend();
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held.begin()->first, Jvt::CStringW(L"m1"));
  EXPECT_EQ(held.begin()->second.sessionId, Jvt::CStringW(L"t@h"));
  // Taking the messages empties the store, so a second call returns nothing and no message can go
  // out twice.
  EXPECT_TRUE(w->TakeMessagesToResend().empty());
}

// A conflict (another sign-in took the session) or a forced sign-out ends the wait: what was
// pending or kept fails, in id order, and the user resends it.
TEST_F(XmppWrapperTest, AConflictOrForcedSignOutReportsPendingAndKeptMessagesFailed) {
  for (const uint32_t flags : {tqn_xmpp::kDiscFlagForcedSignOut, tqn_xmpp::kDiscFlagConflict}) {
    SCOPED_TRACE(flags);
    // The sink is shared by both rounds and ArgsOf is compared as a whole list, so calls left from
    // the first round would break the second.
    sink.calls.clear();
    SignOn();
    w->AddPendingMessage(L"k1", L"s@h");
    // A plain timeout moves k1 into the kept store. k0 is added afterwards and is still pending
    // when the final loss arrives, so both sources are covered.
    w->OnNetworkDisconnected(tqn_xmpp::kDiscTimeout, 0);
    w->AddPendingMessage(L"k0", L"t@h");
    // The conflict flag needs a code with which it counts, while the forced sign-out works with
    // the timeout code.
    w->OnNetworkDisconnected(flags == tqn_xmpp::kDiscFlagConflict ? tqn_xmpp::kDiscStreamError : tqn_xmpp::kDiscTimeout,
                             flags);
    // The kept k1 is reported before the pending k0, although k0 sorts first by id.
    EXPECT_EQ(sink.ArgsOf("OnMessageSendFailed"), (std::vector<std::string>{"s@h|k1", "t@h|k0"}));
    EXPECT_TRUE(w->TakeMessagesToResend().empty());
    EXPECT_TRUE(w->pendingMessages().empty());
  }
}

TEST_F(XmppWrapperTest, AnUntrustedCertificateGoesToTheTrustPrompt) {
  SignOn();
  // The certificate text comes in before the loss and is held until then. The prompt gets its
  // parts: serial 01, fingerprint AB CD and subject CN=x.
  w->OnSSLVerifyCertFail("SN:01;Subject:CN=x;FingerPrint:AB CD");
  w->OnNetworkDisconnected(tqn_xmpp::kDiscCertUntrusted, 0);
  EXPECT_EQ(sink.LastArgs("AskUserToAcceptCert"), "01|AB CD");
  EXPECT_EQ(sink.lastCert.subject, Jvt::CStringA("CN=x"));
}

TEST_F(XmppWrapperTest, AnAcceptedClusterSwitchFailsMessagesWithoutReconnecting) {
  SignOn();
  // b is added before a, and the failures are expected as a then b, in id order.
  w->AddPendingMessage(L"b", L"s1");
  w->AddPendingMessage(L"a", L"s2");
  auto* ps = new tqn_xmpp::PSFetchRequest();
  ps->requestId = L"ps";
  ASSERT_EQ(w->psRequestTracker()->TrackRequest(ps), 1);
  const int before = Attempts();
  w->OnClusterSwitched(L"eu.corp.test", 5281);
  EXPECT_EQ(sink.LastArgs("OnClusterSwitched"), "eu.corp.test:5281");
  EXPECT_EQ(sink.ArgsOf("OnMessageSendFailed"), (std::vector<std::string>{"s2|a", "s1|b"}));
  EXPECT_EQ(sink.Count("AddMessageToRetryList"), 0);
  EXPECT_EQ(sink.LastArgs("OnConnectReturn"), "1|0|");
  EXPECT_EQ(w->psRequestTracker()->size(), 0u);
  EXPECT_EQ(w->serverAsked(), 1);
  EXPECT_EQ(w->isConnecting(), 0);
  // No stamp is set and ten minutes bring no attempt, so an accepted switch does not reconnect
  // through the back-off.
  EXPECT_TRUE(w->reconnectStamp().is_null());
  for (int i = 0; i < 60; ++i) Tick(10 * 1000);
  EXPECT_EQ(Attempts(), before);
  // Without a port the domain is the host alone.
  w->OnClusterSwitched(L"us.corp.test", 0);
  EXPECT_EQ(sink.LastArgs("OnClusterSwitched"), "us.corp.test");
}

TEST_F(XmppWrapperTest, ARefusedClusterSwitchCountsAsAConflict) {
  SignOn();
  // The sink's answer decides the outcome: the reported result is the same as for an accepted
  // switch, but the wrapper ends in the conflict state.
  sink.acceptClusterSwitch = 0;
  w->OnClusterSwitched(L"eu.corp.test", 0);
  EXPECT_EQ(w->isStreamConflict(), 1);
  EXPECT_EQ(sink.LastArgs("OnConnectReturn"), "1|0|");
}

TEST_F(XmppWrapperTest, ReconnectsWaitForTheNetworkAndForActivity) {
  SignOn();
  w->OnNetworkDisconnected(kUpkeepOrdinaryCode, 0);
  const int before = Attempts();
  w->SetNetworkAvailable(0);
  // The first wait is at most three seconds, so after ten the attempt is overdue and only the
  // missing network holds it back. The same reasoning applies to the inactive application below.
  for (int i = 0; i < 10; ++i) Tick(1000);
  EXPECT_EQ(Attempts(), before);
  w->SetNetworkAvailable(1);
  w->SetAppActive(0);
  for (int i = 0; i < 10; ++i) Tick(1000);
  EXPECT_EQ(Attempts(), before);
  // A meeting in progress allows it even while the application is inactive.
  sink.meetingOn = 1;
  // One tick suffices because the wait ran out long ago.
  Tick(1000);
  EXPECT_EQ(Attempts(), before + 1);
  EXPECT_EQ(sink.LastArgs("IsMeetingOn"), "1");
}

// ---- watchdogs ----

TEST_F(XmppWrapperTest, AStuckConnectIsStartedOverAfterTwelveSeconds) {
  // DoSignOn without the fixture's SignOn leaves the connect unfinished, which is what the
  // watchdog looks for.
  ASSERT_EQ(w->DoSignOn(), 0);
  const int interval = w->reconnectInterval();
  tqn::test::log_capture logs;
  EXPECT_EQ(SecondsUntilResult("18|0|"), 12);
  EXPECT_EQ(logs.count("INFO", "[COrvaMMXmppWrapper::HeartBeat] We met a big problem"), 1u);
  EXPECT_EQ(logs.count("INFO", "[COrvaMMXmppWrapper::HeartBeat] reset reconnect interval."), 0u);
  EXPECT_EQ(client->Count("SignOff"), 1);
  EXPECT_EQ(w->isConnecting(), 0);
  // This watchdog leaves the back-off interval alone, unlike the fifteen-second limit in the next
  // test.
  EXPECT_EQ(w->reconnectInterval(), interval);
  EXPECT_FALSE(w->reconnectStamp().is_null());
}

TEST_F(XmppWrapperTest, AConnectPastFifteenSecondsRetriesAfterThree) {
  SignOn();
  w->OnNetworkDisconnected(kUpkeepOrdinaryCode, 0);
  ASSERT_GT(SecondsToNextAttempt(), 0);
  // The count must be above zero here, or the zero expected at the end would not prove a reset.
  ASSERT_GT(w->retryCount(), 0);
  // The socket is up: the stuck watchdog is disarmed, the attempt limit stays.
  w->OnLocalStateChange(2);
  EXPECT_TRUE(w->connectingWatchdog().is_null());
  tqn::test::log_capture logs;
  // With the twelve-second watchdog disarmed, the attempt limit is the next to fire, and it also
  // sets the interval to three seconds.
  EXPECT_EQ(SecondsUntilResult("18|0|"), 15);
  EXPECT_EQ(logs.count("INFO", "[COrvaMMXmppWrapper::HeartBeat] reset reconnect interval."), 1u);
  EXPECT_EQ(w->reconnectInterval(), 3);
  EXPECT_EQ(w->retryCount(), 0);
  EXPECT_EQ(w->serverAsked(), 0);
}

TEST_F(XmppWrapperTest, NoGoodNotificationWithinTwentySecondsStartsOver) {
  SignOn();
  client->connectionState = 1;
  // No good notification is noted after the sign-on, so the session is dropped at twenty seconds
  // although the client reports state 1.
  EXPECT_EQ(SecondsUntilResult("19|0|"), 20);
  EXPECT_EQ(client->Count("SignOff"), 1);
  EXPECT_FALSE(w->reconnectStamp().is_null());
}

TEST_F(XmppWrapperTest, AGoodNotificationKeepsTheSession) {
  SignOn();
  client->connectionState = 1;
  w->NoteGoodNotification();
  // The search runs for 40 seconds, twice the limit, and -1 means that the result never came.
  EXPECT_EQ(SecondsUntilResult("19|0|", 40), -1);
  EXPECT_EQ(client->Count("SignOff"), 0);
}

TEST_F(XmppWrapperTest, AClockSetBackFiresEachWaitAtOnce) {
  // The reconnect step.
  SignOn();
  w->OnNetworkDisconnected(kUpkeepOrdinaryCode, 0);
  int before = Attempts();
  // An hour back makes the elapsed time negative. Waiting for the clock to catch up would stall
  // the wrapper for over an hour, so a negative span counts as expired. HeartBeat is called
  // directly so that the clock does not move forward first.
  clock.set_real_time_us(plat::clock::real_time_us() - 3600LL * 1000000);
  w->HeartBeat();
  EXPECT_EQ(Attempts(), before + 1);
  // The connect watchdogs (the attempt just started).
  clock.set_real_time_us(plat::clock::real_time_us() - 3600LL * 1000000);
  w->HeartBeat();
  EXPECT_EQ(sink.LastArgs("OnConnectReturn"), "18|0|");
  // The good-notification watchdog.
  w->ResetConnectionState();
  SignOn();
  client->connectionState = 1;
  clock.set_real_time_us(plat::clock::real_time_us() - 3600LL * 1000000);
  w->HeartBeat();
  EXPECT_EQ(sink.LastArgs("OnConnectReturn"), "19|0|");
}

// ---- token refresh ----

TEST_F(XmppWrapperTest, AnExpiredTokenIsRefreshedAtMostHourly) {
  sink.tokenExpired = 1;
  tqn::test::log_capture logs;
  // No refresh has happened yet, so the first tick asks at once; the hourly limit counts from
  // here.
  Tick(100);
  EXPECT_EQ(sink.Count("RefreshXmppToken"), 1);
  EXPECT_EQ(logs.count("INFO", "[COrvaMMXmppWrapper::HeartBeat] refresh xmpp token now."), 1u);
  for (int i = 0; i < 59; ++i) Tick(60 * 1000);  // 59 minutes
  EXPECT_EQ(sink.Count("RefreshXmppToken"), 1);
  Tick(60 * 1000);
  EXPECT_EQ(sink.Count("RefreshXmppToken"), 2);
  // A clock set back delays the next one.
  clock.set_real_time_us(plat::clock::real_time_us() - 10LL * 60 * 1000000);
  for (int i = 0; i < 60; ++i) Tick(60 * 1000);
  EXPECT_EQ(sink.Count("RefreshXmppToken"), 2);
  for (int i = 0; i < 10; ++i) Tick(60 * 1000);
  EXPECT_EQ(sink.Count("RefreshXmppToken"), 3);
}

TEST_F(XmppWrapperTest, ATokenStillValidIsNotRefreshed) {
  for (int i = 0; i < 5; ++i) Tick(60 * 60 * 1000);
  EXPECT_EQ(sink.Count("RefreshXmppToken"), 0);
  EXPECT_TRUE(w->lastTokenRefresh().is_null());
}

TEST_F(XmppWrapperTest, TheBackOffResetDrawsEachOfOneToThree) {
  std::set<int> seen;
  // The interval is drawn at random, so many draws are needed for all three values to turn up.
  for (int i = 0; i < 200; ++i) {
    w->ResetReconnectBackoff();
    seen.insert(w->reconnectInterval());
    EXPECT_EQ(w->retryCount(), 0);
  }
  EXPECT_EQ(seen, (std::set<int>{1, 2, 3}));
}

TEST_F(XmppWrapperTest, ResettingTwiceSignsOffTwice) {
  SignOn();
  EXPECT_EQ(w->ResetConnectionState(), 0);
  // The second call signs the client off again even though nothing is connected any more; the
  // reset does not check for that.
  EXPECT_EQ(w->ResetConnectionState(), 0);
  EXPECT_EQ(client->Count("SignOff"), 2);
  EXPECT_EQ(client->LastArgs("SignOff"), "1");
  EXPECT_EQ(w->signOnStamp(), 0);
}

}  // namespace
}  // namespace ns_orva_messager
