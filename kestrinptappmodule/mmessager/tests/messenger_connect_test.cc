// The messenger's connection handlers on the test messenger over a scripted XMPP client: connect
// results, the trust prompt for an untrusted server certificate and the user's answer,
// availability-alert results, the contact service's buddy-group questions, vCards, account
// status and the application going inactive.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/mmessager/MMContactCache.h"
#include "kestrinptappmodule/mmessager/MMBuddyGroup.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMUcsWrapper.h"
#include "kestrinptappmodule/mmessager/MMVCardMgr.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/testing/FailingMessengerDB.h"
#include "kestrinptappmodule/mmessager/testing/MessengerFixture.h"
#include "outside/jvt/jvt_log.h"
#include "outside/jvt/services.h"
#include "outside/jvt/testing.h"
#include "platform/text/text.h"
#include "tools/testing/log_capture.h"

namespace ns_orva_messager {
namespace {

using M = MessengerMember;

// Narrow UTF-8 text lets the recorders below join wide strings into plain std::string lines and
// lets the tests compare them with ordinary literals.
std::string U8(const Jvt::CStringW& w) { return plat::text::wide_to_utf8(w.GetString()); }

// The recording user interface with the arguments of the slots these tests read.
class ArgsUI : public testing::RecordingMessengerUI {
 public:
  // A slot without a JID or a value leaves that place empty, so the bars stay: slot 2 with error 7
  // gives "2||7" and slot 150 gives "150||". Tests compare the whole vector, so an additional slot
  // recorded here fails them just like a missing one.
  std::vector<std::string> args;  // "slot|jid|value" in call order
  // The overrides in this class add their line and then call the base version, so the base
  // recorder still sees the call and the counting by name that other tests use keeps working.
  void UI_Slot002(int32_t error) override {
    args.push_back("2||" + std::to_string(error));
    RecordingMessengerUI::UI_Slot002(error);
  }
  void UI_Slot127(const Jvt::CStringW& jid) override {
    args.push_back("127|" + U8(jid) + "|");
    RecordingMessengerUI::UI_Slot127(jid);
  }
  void UI_Slot128(const Jvt::CStringW& jid, int32_t status) override {
    args.push_back("128|" + U8(jid) + "|" + std::to_string(status));
    RecordingMessengerUI::UI_Slot128(jid, status);
  }
  void UI_Slot150() override {
    args.push_back("150||");
    RecordingMessengerUI::UI_Slot150();
  }
  void UI_Slot151() override {
    args.push_back("151||");
    RecordingMessengerUI::UI_Slot151();
  }
  void UI_Slot153(const Jvt::CStringW& jid, int32_t value) override {
    args.push_back("153|" + U8(jid) + "|" + std::to_string(value));
    RecordingMessengerUI::UI_Slot153(jid, value);
  }
  void UI_Slot154(const Jvt::CStringW& jid, int32_t value) override {
    args.push_back("154|" + U8(jid) + "|" + std::to_string(value));
    RecordingMessengerUI::UI_Slot154(jid, value);
  }
};

// The contact-service wrapper's two calls the messenger makes, recorded.
class RecordingUcsWrapper : public COrvaUcsWrapper {
 public:
  // One text per call in call order, so a test can check the order of different calls as well as
  // their arguments.
  std::vector<std::string> calls;
  void OnConnectReturn(int32_t result) override { calls.push_back("OnConnectReturn(" + std::to_string(result) + ")"); }
  // Each id is followed by a semicolon, then come a comma and the flag: the ids gone and moved
  // with flag 0 read "SubscribeBuddyGroup(gone;moved;,0)". The ids arrive in a std::set, so the
  // text follows the set's sorted order and not the order in which the messenger found the groups.
  void SubscribeBuddyGroup(const std::set<Jvt::CStringW>& ids, int32_t subscribe) override {
    std::string text = "SubscribeBuddyGroup(";
    for (const Jvt::CStringW& id : ids) text += U8(id) + ";";
    calls.push_back(text + "," + std::to_string(subscribe) + ")");
  }
};

// All users made by Started() in one test report to the same ui_, so a test that loops over
// several users or cases has to clear ui_.args before it compares again.
class MessengerConnectTest : public testing::MessengerFixture {
 protected:
  // Time stands under the test's control, which the exact comparisons with Time::Now() further
  // down depend on: a running clock could move between the call and the check.
  void SetUp() override { UseFakeClock(true); }
  // The server-time offset and the policies are not part of a user or of the fixture object, so a
  // successful connect or a pushed policy would carry over into the next test if they were not put
  // back here.
  void TearDown() override {
    outside::jvt::testing::reset_server_time();
    outside::jvt::testing::push_policies("{\"44\": false}");
    testing::MessengerFixture::TearDown();
  }
  // A started user whose messenger talks to `ui_` (with a recording contact-service wrapper
  // when asked).
  testing::MessengerUser& Started(const std::string& name, RecordingUcsWrapper** ucs = nullptr) {
    // The order of steps matters: the recording wrapper goes in before Start(), so it is in place
    // for the start itself, and the user interface is attached after it, so nothing from the start
    // lands in ui_.args.
    testing::MessengerUser& u = AddUser(name);
    if (ucs != nullptr) {
      *ucs = new RecordingUcsWrapper();
      // The messenger's member slot takes the wrapper together with its deleter. The pointer
      // handed back through ucs is therefore only borrowed: a test reads calls from it and must
      // not delete it.
      u.messenger->set_member(M::UcsWrapper, {*ucs, [](void* p) { delete static_cast<RecordingUcsWrapper*>(p); }});
    }
    u.Start();
    u.messenger->SetMsgUI(&ui_);
    return u;
  }
  static COrvaMessengerData* Data(testing::MessengerUser& u) {
    return u.messenger->member_as<COrvaMessengerData>(M::MessengerData);
  }
  // The cast gives null when no buddy of this class comes back, so tests that go on to use the
  // pointer assert it first. The kind is left at 0 for a person; the state-check test at the end
  // passes 1 for a robot.
  static COrvaBuddy* AddBuddy(testing::MessengerUser& u, const Jvt::CStringW& jid, int32_t kind = 0) {
    BuddyInfo_s info;
    info.jid = jid;
    info.firstName = L"First";
    info.kind = kind;
    return dynamic_cast<COrvaBuddy*>(Data(u)->AddOrUpdateBuddy(info, 0, 0, 0));
  }
  ArgsUI ui_;
};

// ---- connect results

TEST_F(MessengerConnectTest, ConnectResultsReachTheUserInterfaceAndTheUtilityByCode) {
  struct Row {
    int32_t err;
    // How often the utility is expected to get MM_ForwardToNetworkPlace8. Among the failures in
    // the table only 8 is not forwarded, and neither is the success.
    int util42;
  };
  const Row rows[] = {{0, 0}, {7, 1}, {8, 0}, {9, 1}, {10, 1}, {18, 1}, {19, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.err);
    // The success row moves the server offset to two hours. Without this reset the row for error 7
    // would still find that offset and fail its check for an unchanged clock.
    outside::jvt::testing::reset_server_time();
    ui_.args.clear();
    // A fresh user for each code ("u0", "u7" and so on) keeps counters, last result and login
    // times from leaking between rows.
    testing::MessengerUser& u = Started("u" + std::to_string(row.err));
    auto* cache = u.messenger->member_as<CMSGContactCache>(M::ContactCache);
    const Jvt::Time server = Jvt::Time::Now() + Jvt::TimeDelta::FromHours(2);
    // Only the success carries a server time, two hours ahead of the local clock; the failures
    // pass a null time and an empty secret.
    u.messenger->OnConnectReturn(row.err, row.err == 0 ? server : Jvt::Time(), Jvt::CStringA());
    EXPECT_EQ(std::vector<std::string>{"2||" + std::to_string(row.err)}, ui_.args);
    EXPECT_EQ(row.util42, u.util.count("MM_ForwardToNetworkPlace8"));
    EXPECT_EQ(row.err, u.messenger->GetLastConnectResult());
    // The result is kept in two places, the messenger and its contact cache, and both must show
    // the same code.
    EXPECT_EQ(row.err, cache->XmppConnectResult());
    EXPECT_EQ(row.err == 0 ? 1 : 0, u.messenger->count("UpdateMyAccountList"));
    if (row.err == 0) {
      // The connect steps: the service's clock follows the server, the login times are kept.
      EXPECT_EQ(Jvt::TimeDelta::FromHours(2).InSeconds(), Jvt::Time::MM_ServerOffset().InSeconds());
      EXPECT_EQ(server, u.messenger->GetLastLoginServerTime());
      EXPECT_EQ(server, u.messenger->GetFirstLoginServerTime());
    } else {
      // The disconnect steps leave no login period behind and the clock as it was.
      EXPECT_EQ(0, Jvt::Time::MM_ServerOffset().InMicroseconds());
      // These users have had no successful connect, so there is no login time to keep. A failure
      // that follows a success does not wipe the time; the test for later connects covers that.
      EXPECT_TRUE(u.messenger->GetLastLoginServerTime().is_null());
    }
  }
}

// A success ends the sign-on request; a lost link clears the alert settings only where the
// server offers alerts.
TEST_F(MessengerConnectTest, ConnectAndDisconnectStepsFollowTheResult) {
  testing::MessengerUser& u = Started("a");
  // The request is raised by hand, so the two calls below show which result takes it down: error 8
  // leaves it at 1, success sets it to 0.
  u.wrapper()->SetSignOnRequested(1);
  u.messenger->OnConnectReturn(8, Jvt::Time(), Jvt::CStringA());
  EXPECT_EQ(1, u.wrapper()->signOnRequested());
  // The link failed here too, but the server has not offered alerts yet, so there is nothing to
  // clear.
  EXPECT_EQ(0, u.messenger->count("ClearAvailableAlertList"));
  EXPECT_TRUE(u.messenger->GetSignInTime().is_null());
  const Jvt::Time before = Jvt::Time::Now();
  u.messenger->OnConnectReturn(0, Jvt::Time(), Jvt::CStringA());
  EXPECT_EQ(0, u.wrapper()->signOnRequested());
  // The sign-in time the heartbeat's deferred store waits on.
  EXPECT_GE(u.messenger->GetSignInTime(), before);
  // The wrapper's sign-on with the server's alert option reports success through the same road.
  u.wrapper()->OnSignOn(Jvt::Time(), tqn_xmpp::kOptAvailabilityAlerts, tqn_xmpp::NText("s"), {});
  // Asserted because the rest depends on it: the clear expected after error 7 happens only once
  // the sign-on option has switched alert support on.
  ASSERT_EQ(1, u.wrapper()->alertsSupported());
  EXPECT_EQ(0, u.messenger->count("ClearAvailableAlertList"));
  u.messenger->OnConnectReturn(7, Jvt::Time(), Jvt::CStringA());
  EXPECT_EQ(1, u.messenger->count("ClearAvailableAlertList"));
  EXPECT_EQ(7, u.messenger->GetLastConnectResult());
}

// The first-login server time stays that of the first success; a failure in between changes
// no login time.
TEST_F(MessengerConnectTest, LaterConnectsKeepTheFirstLoginServerTime) {
  testing::MessengerUser& u = Started("a");
  const Jvt::Time first = Jvt::Time::Now() + Jvt::TimeDelta::FromSeconds(30);
  u.messenger->OnConnectReturn(0, first, Jvt::CStringA());
  // The failure comes with a null time. If that were stored, the last login time would be gone, so
  // the check below expects it still to equal the first one.
  u.messenger->OnConnectReturn(9, Jvt::Time(), Jvt::CStringA());
  EXPECT_EQ(first, u.messenger->GetLastLoginServerTime());
  const Jvt::Time second = first + Jvt::TimeDelta::FromSeconds(600);
  // The second success is ten minutes later by server time: the last login moves to it while the
  // first login stays where it was.
  u.messenger->OnConnectReturn(0, second, Jvt::CStringA());
  EXPECT_EQ(first, u.messenger->GetFirstLoginServerTime());
  EXPECT_EQ(second, u.messenger->GetLastLoginServerTime());
}

// A non-empty secret replaces the current one, an empty one keeps it; neither reaches a log line.
TEST_F(MessengerConnectTest, SecretsAreKeptAndNeverLogged) {
  std::vector<std::string> lines;
  // Installed before the user is created, so that lines written during the start are searched as
  // well. The lambda holds a reference to lines, which is why the capture has to be taken off
  // again before this function ends.
  outside::jvt::testing::set_log_capture([&lines](int, const char* line) { lines.push_back(line); });
  testing::MessengerUser& u = Started("a");
  const std::string first = "first-connection-secret-4711";
  const std::string second = "second-secret-0815";
  u.messenger->OnConnectReturn(0, Jvt::Time(), Jvt::CStringA(first.c_str()));
  // The messenger is asked only for the length, so the two secrets were given different ones: 28
  // characters for the first and 18 for the second.
  EXPECT_EQ(static_cast<int>(first.size()), u.messenger->GetConnectionSecretLength());
  // A failed connect with an empty secret keeps the first one, so the length stays 28.
  u.messenger->OnConnectReturn(7, Jvt::Time(), Jvt::CStringA());
  EXPECT_EQ(static_cast<int>(first.size()), u.messenger->GetConnectionSecretLength());
  u.messenger->OnConnectReturn(0, Jvt::Time(), Jvt::CStringA(second.c_str()));
  EXPECT_EQ(static_cast<int>(second.size()), u.messenger->GetConnectionSecretLength());
  outside::jvt::testing::set_log_capture(nullptr);
  bool sawSizes = false;
  for (const std::string& line : lines) {
    EXPECT_EQ(std::string::npos, line.find(first)) << line;
    EXPECT_EQ(std::string::npos, line.find(second)) << line;
    // This is the line from the third call. It is written before the replacement, so the new size
    // is 18 while the current one is still 28.
    sawSizes = sawSizes || line.find("[COrvaMessenger::OnConnectReturn] err:0 new secret size:18 current secret size:28") !=
                               std::string::npos;
  }
  // Shows that the capture really received the messenger's lines. Without it the two searches
  // above would also pass on an empty list.
  EXPECT_TRUE(sawSizes);
  // The process's own memory log is a second place a secret could end up in, so it is searched
  // separately from the captured lines.
  const std::string processLog = tqn::test::memory_log();
  EXPECT_EQ(std::string::npos, processLog.find(first));
  EXPECT_EQ(std::string::npos, processLog.find(second));
}

// The contact service hears every result; a lost link also drops my device list.
TEST_F(MessengerConnectTest, TheContactServiceHearsEveryResult) {
  RecordingUcsWrapper* ucs = nullptr;
  testing::MessengerUser& u = Started("a", &ucs);
  u.messenger->OnConnectReturn(0, Jvt::Time(), Jvt::CStringA());
  u.messenger->OnConnectReturn(10, Jvt::Time(), Jvt::CStringA());
  EXPECT_EQ((std::vector<std::string>{"OnConnectReturn(0)", "OnConnectReturn(10)"}), ucs->calls);
}

// Sign-on notices: the connect start reaches slot 1, the cluster switch the utility with the
// new domain; the token refresh asks the utility unless the stream was taken over.
TEST_F(MessengerConnectTest, SignOnNoticesReachTheUserInterfaceAndTheUtility) {
  testing::MessengerUser& u = Started("a");
  // The qualified name switches off virtual dispatch, so COrvaMessenger's own version runs even
  // where the test messenger overrides it.
  u.messenger->COrvaMessenger::NotifyConnectStarting();
  EXPECT_EQ(1, ui_.count("Indicate_ConnectStarting"));
  // The utility's scripted answer. OnClusterSwitched passes it on as its own result, which is the
  // 1 expected below.
  u.util.clusterSwitchResult = 1;
  EXPECT_EQ(1, u.messenger->OnClusterSwitched(Jvt::CStringA("eu2.core.invalid:5222")));
  EXPECT_EQ(std::string("eu2.core.invalid:5222"), u.util.switchedCluster.GetString());
  u.messenger->RefreshXmppToken();
  EXPECT_EQ(1, u.util.count("MM_RefreshChatToken"));
  // A stream conflict: the client reports another sign-in of mine.
  u.wrapper()->OnNetworkDisconnected(tqn_xmpp::kDiscStreamError, tqn_xmpp::kDiscFlagConflict);
  ASSERT_NE(0, u.wrapper()->isStreamConflict());
  u.messenger->RefreshXmppToken();
  EXPECT_EQ(1, u.util.count("MM_RefreshChatToken"));
}

// ---- certificates

constexpr char kSummary[] =
    "SN:0A:1B;Subject:CN=chat.core.invalid;Issuer:CN=Other CA;FingerPrint:AA BB CC DD;"
    "CA FingerPrint:11 22 33;Request Host:chat.core.invalid;DNS Names:chat.core.invalid,alt.core.invalid";

// Apart from reqId the fixed fields repeat what kSummary says, so the fingerprint alone decides
// whether an item is the refused certificate: "AA BB CC DD" matches and other text does not.
Jvt::TLSCertItem ItemFor(const char* fp) {
  Jvt::TLSCertItem item;
  item.sn = "0A:1B";
  item.fp = fp;
  item.cafp = "11 22 33";
  item.dns = "chat.core.invalid,alt.core.invalid";
  item.issuer = "CN=Other CA";
  item.subject = "CN=chat.core.invalid";
  item.reqId = "messenger";
  return item;
}

TEST_F(MessengerConnectTest, TheTrustPromptCarriesTheSummaryOnlyWithPinningSwitchedOff) {
  testing::MessengerUser& u = Started("a");
  // The wrapper keeps the summary of the refused certificate, and certSummary() gives it back for
  // the prompt. Keeping it does not ask the user by itself.
  u.wrapper()->OnSSLVerifyCertFail(Jvt::CStringA(kSummary));
  u.messenger->AskUserToAcceptCert(u.wrapper()->certSummary());
  // Policy 44 has not been pushed as true yet, so the first call ends without a prompt. The same
  // call with the same summary asks once the policy is on.
  EXPECT_EQ(0, u.util.count("MM_NotifyCertVerifyFailed"));
  ASSERT_TRUE(outside::jvt::testing::push_policies("{\"44\": true}"));
  u.messenger->AskUserToAcceptCert(u.wrapper()->certSummary());
  ASSERT_EQ(1, u.util.count("MM_NotifyCertVerifyFailed"));
  // The record is the summary cut at the semicolons, with each part split after its name. The
  // serial number holds a colon itself, so "SN:0A:1B" has to split at the first one to give
  // "0A:1B", and the DNS list keeps its comma. "FingerPrint" and "CA FingerPrint" must land in
  // different fields.
  const MessengerCertRecord& r = u.util.certRecord;
  EXPECT_EQ("0A:1B", r.sn);
  EXPECT_EQ("AA BB CC DD", r.fp);
  EXPECT_EQ("11 22 33", r.cafp);
  EXPECT_EQ("chat.core.invalid,alt.core.invalid", r.dns);
  EXPECT_EQ("CN=Other CA", r.issuer);
  EXPECT_EQ("CN=chat.core.invalid", r.subject);
}

// Accepting the refused certificate stores it (also for this time only) and signs on again;
// another certificate or a refusal answers false and stores nothing.
TEST_F(MessengerConnectTest, TheUsersAnswerStoresOnlyTheRefusedCertificateItAccepted) {
  struct Row {
    const char* fp;
    int32_t accept;
    int32_t permanent;
    bool signsOn;
  };
  // The first two rows differ only in permanent and both store and sign on. The third has a
  // fingerprint that differs in its last pair (EE for DD), the fourth is the right certificate
  // refused, and the fifth has an empty fingerprint, which must not pass as a match.
  const Row rows[] = {{"AA BB CC DD", 1, 1, true},
                      {"AA BB CC DD", 1, 0, true},
                      {"AA BB CC EE", 1, 1, false},
                      {"AA BB CC DD", 0, 1, false},
                      {"", 1, 1, false}};
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(n);
    testing::MessengerUser& u = Started("u" + std::to_string(n++));
    u.messenger->xmppLogin = tqn_xmpp::XmppLoginInfo(L"chat.core.invalid", 5222, u.jid, L"token", 0);
    // Sets the certificate that the answer is compared with. No connect has run for this user, so
    // a Connect counted below can only come from the answer.
    u.wrapper()->OnSSLVerifyCertFail(Jvt::CStringA(kSummary));
    Jvt::TLSCertItem item = ItemFor(row.fp);
    EXPECT_EQ(row.signsOn, u.messenger->VTLS_ConfirmAcceptCertItem(&item, row.accept, row.permanent));
    std::vector<Jvt::CStringA> stored;
    Data(u)->GetAcceptedCertTexts(stored);
    if (row.signsOn) {
      // What is stored is the fingerprint text, exactly once, and it is there for permanent 0 just
      // as for permanent 1.
      EXPECT_EQ(std::vector<Jvt::CStringA>{Jvt::CStringA("AA BB CC DD")}, stored);
      EXPECT_EQ(1, u.client->Count("Connect"));
    } else {
      EXPECT_TRUE(stored.empty());
      EXPECT_EQ(0, u.client->Count("Connect"));
    }
  }
  testing::MessengerUser& u = Started("null");
  // A null item is answered with false even though accept is 1.
  EXPECT_FALSE(u.messenger->VTLS_ConfirmAcceptCertItem(nullptr, 1, 1));
}

// The wrapper's own road: the client refuses the server's certificate during a connect that
// armed the fallback; with pinning switched off the user is asked, and the acceptance signs on
// again without the fallback.
TEST_F(MessengerConnectTest, AnAcceptedCertificateSignsOnAgainWithoutTheFallback) {
  ASSERT_TRUE(outside::jvt::testing::push_policies("{\"44\": true}"));
  testing::MessengerUser& u = Started("a");
  u.messenger->xmppLogin = tqn_xmpp::XmppLoginInfo(L"chat.core.invalid", 5222, u.jid, L"token", 0);
  // The flag the scripted client gives back from its connect. With 1 the wrapper arms the
  // fallback, as the assertion after DoSignOn() checks.
  u.client->connectOutFlag = 1;
  ASSERT_EQ(0, u.wrapper()->DoSignOn());
  ASSERT_EQ(1, u.wrapper()->fallback());
  // The order is that of a real refusal: first the certificate's summary, then the disconnect that
  // prompts the user with it. Swapped, the disconnect would have no summary to show.
  u.wrapper()->OnSSLVerifyCertFail(Jvt::CStringA(kSummary));
  u.wrapper()->OnNetworkDisconnected(tqn_xmpp::kDiscCertUntrusted, 0);
  ASSERT_EQ(1, u.util.count("MM_NotifyCertVerifyFailed"));
  EXPECT_EQ(std::vector<std::string>{"2||" + std::to_string(tqn_xmpp::kDiscCertUntrusted)}, ui_.args);
  // The answer is built from the fingerprint the prompt delivered and not from a literal, so the
  // text must survive the way out to the user and back to be recognised.
  Jvt::TLSCertItem item = ItemFor(u.util.certRecord.fp.c_str());
  // The second connect is to show a login without the fallback, so the client must not arm it
  // again.
  u.client->connectOutFlag = 0;
  EXPECT_TRUE(u.messenger->VTLS_ConfirmAcceptCertItem(&item, 1, 1));
  // One connect comes from DoSignOn() and the second from the accepted certificate.
  EXPECT_EQ(2, u.client->Count("Connect"));
  EXPECT_EQ(0, u.client->lastLogin.fallback);
}

// An accepted certificate is remembered in the user's database: the next sign-on hands it to
// the client in the login record's accepted list.
TEST_F(MessengerConnectTest, AnAcceptedCertificateIsStoredForTheNextMessenger) {
  testing::MessengerUser& u = Started("a");
  u.messenger->xmppLogin = tqn_xmpp::XmppLoginInfo(L"chat.core.invalid", 5222, u.jid, L"token", 0);
  u.wrapper()->OnSSLVerifyCertFail(Jvt::CStringA(kSummary));
  Jvt::TLSCertItem item = ItemFor("AA BB CC DD");
  ASSERT_TRUE(u.messenger->VTLS_ConfirmAcceptCertItem(&item, 1, 0));
  // A second data object on the same database starts without the certificate in memory, so what it
  // finds was really written there. The acceptance above was not permanent and is stored all the
  // same.
  COrvaMessengerData fresh;
  fresh.BindMsgDB(Data(u)->GetMsgDB());
  ASSERT_TRUE(fresh.ReadAcceptedCertItems());
  std::vector<Jvt::CStringA> stored;
  fresh.GetAcceptedCertTexts(stored);
  EXPECT_EQ(std::vector<Jvt::CStringA>{Jvt::CStringA("AA BB CC DD")}, stored);
  // The database still belongs to the user's own data object, so this one lets go of it before it
  // is destroyed.
  fresh.BindMsgDB(nullptr);
}

// ---- availability alerts

TEST_F(MessengerConnectTest, AlertListEntriesApplyUntilTheirExpiry) {
  testing::MessengerUser& u = Started("a");
  COrvaBuddy* past = AddBuddy(u, L"past@core.invalid");
  COrvaBuddy* now = AddBuddy(u, L"now@core.invalid");
  COrvaBuddy* later = AddBuddy(u, L"later@core.invalid");
  ASSERT_TRUE(past && now && later);
  // Expiries are whole milliseconds: now sits on one, so an entry can expire exactly now.
  const int64_t us = Jvt::Time::Now().ToInternalValue();
  // Cuts the clock down to a whole millisecond: 1234567 microseconds become 1234000. With a
  // remainder left, an expiry written as nowMs would already lie slightly in the past and the
  // boundary case could not be tested.
  clock_->set_real_time_us(us - us % 1000);
  const int64_t nowMs = Jvt::Time::MM_Now().ToInternalValue() / 1000;
  tqn::test::log_capture log;
  // Expiries are decimal milliseconds on the server-adjusted clock. One millisecond ago is
  // expired, exactly now still counts as valid, text that is not a number leaves the alert off,
  // and an entry for an unknown buddy is logged and skipped without stopping the rest.
  u.messenger->OnQueryAvailableAlertBuddyAll({{L"past@core.invalid", Jvt::CStringW(std::to_wstring(nowMs - 1).c_str())},
                                              {L"now@core.invalid", Jvt::CStringW(std::to_wstring(nowMs).c_str())},
                                              {L"later@core.invalid", L"not a time"},
                                              {L"unknown@core.invalid", Jvt::CStringW(std::to_wstring(nowMs + 5).c_str())}},
                                             0);
  EXPECT_EQ(0, past->IsAvailableAlertOn());
  EXPECT_EQ(1, now->IsAvailableAlertOn());
  EXPECT_EQ(0, later->IsAvailableAlertOn());
  // The user interface hears once for the whole list, not once per entry.
  EXPECT_EQ(std::vector<std::string>{"150||"}, ui_.args);
  EXPECT_EQ(1u, log.count("ERROR", "[COrvaMessenger::OnQueryAvailableAlertBuddyAll], get orva buddy failed by jid: unknown@core.invalid"));
  EXPECT_EQ(1u, log.count("ERROR", "[COrvaMessenger::OnQueryAvailableAlertBuddyAll], query list find expired jid: past@core.invalid"));
  // A failed query changes nothing and tells nobody.
  ui_.args.clear();
  // The expiry lies five milliseconds ahead and would be valid, so only the non-zero query result
  // can be what keeps the alert off.
  u.messenger->OnQueryAvailableAlertBuddyAll({{L"later@core.invalid", Jvt::CStringW(std::to_wstring(nowMs + 5).c_str())}}, 1);
  EXPECT_EQ(0, later->IsAvailableAlertOn());
  EXPECT_TRUE(ui_.args.empty());
}

TEST_F(MessengerConnectTest, AlertAddsAndRemovalsPickTheirSlotsByOrigin) {
  testing::MessengerUser& u = Started("a");
  COrvaBuddy* b = AddBuddy(u, L"b@core.invalid");
  ASSERT_NE(nullptr, b);
  const Jvt::Time expiry = Jvt::Time::MM_Now() + Jvt::TimeDelta::FromHours(1);
  struct Row {
    bool add;
    int32_t fromOther, result;
    const char* slot;
    int alertOn;
  };
  // The rows run in order on one buddy, and each starts from the state the row before left. A
  // success started here reports the JID with value 1, on slot 153 for an add and 154 for a
  // removal. A success from elsewhere uses slot 151 without a JID. The failed add (result 5) goes
  // to slot 153 with value 0 although it came from elsewhere, and the alert stays off. The last
  // row removes an alert that is already off and still reports success.
  const Row rows[] = {{true, 0, 0, "153|b@core.invalid|1", 1},  {false, 0, 0, "154|b@core.invalid|1", 0},
                      {true, 1, 0, "151||", 1},                 {false, 1, 0, "151||", 0},
                      {true, 1, 5, "153|b@core.invalid|0", 0},  {false, 0, 0, "154|b@core.invalid|1", 0}};
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(n++);
    ui_.args.clear();
    if (row.add) {
      u.messenger->OnAddAvailableAlertBuddy(L"b@core.invalid", expiry, row.fromOther, row.result);
    } else {
      u.messenger->OnRemoveAvailableAlertBuddy(L"b@core.invalid", row.fromOther, row.result);
    }
    EXPECT_EQ(std::vector<std::string>{row.slot}, ui_.args);
    EXPECT_EQ(row.alertOn, b->IsAvailableAlertOn());
  }
  // An unknown buddy is logged and tells nobody; an empty JID or a zero expiry is ignored.
  ui_.args.clear();
  // Opened after the table has run, so the counts below cover only the calls that follow.
  tqn::test::log_capture log;
  u.messenger->OnAddAvailableAlertBuddy(L"x@core.invalid", expiry, 0, 0);
  u.messenger->OnRemoveAvailableAlertBuddy(L"x@core.invalid", 0, 0);
  u.messenger->OnAddAvailableAlertBuddy(L"", expiry, 0, 0);
  u.messenger->OnAddAvailableAlertBuddy(L"b@core.invalid", Jvt::Time(), 0, 0);
  u.messenger->OnRemoveAvailableAlertBuddy(L"", 0, 0);
  EXPECT_TRUE(ui_.args.empty());
  EXPECT_EQ(1u, log.count("ERROR", "[COrvaMessenger::OnAddAvailableAlertBuddy], get orva buddy failed by jid: x@core.invalid"));
  EXPECT_EQ(1u, log.count("ERROR", "[COrvaMessenger::OnRemoveAvailableAlertBuddy], get orva buddy failed by jid: x@core.invalid"));
}

// ---- the contact service's buddy-group questions

TEST_F(MessengerConnectTest, BuddyGroupVersionsReadMinusOneWhenEmpty) {
  testing::MessengerUser& u = Started("a");
  // The second entry has nothing but its id, which is the case where the version has to read "-1".
  tqn_xmpp::BuddyGroupVersion a, b;
  a.groupId = L"g1";
  a.version = L"12";
  a.name = L"Team##1##g1";
  b.groupId = L"g2";
  u.messenger->cachedBuddyGroupVersions = {a, b};
  std::vector<StringQuad_s> list;
  u.messenger->UCS_GetBuddyGroupVersions(list);
  ASSERT_EQ(2u, list.size());
  // The four places are id, version, an unused empty text and name. Only a missing version is
  // replaced; a missing name stays empty.
  EXPECT_EQ((std::vector<std::string>{"g1", "12", "", "Team##1##g1"}),
            (std::vector<std::string>{U8(list[0].s[0]), U8(list[0].s[1]), U8(list[0].s[2]), U8(list[0].s[3])}));
  EXPECT_EQ((std::vector<std::string>{"g2", "-1", "", ""}),
            (std::vector<std::string>{U8(list[1].s[0]), U8(list[1].s[1]), U8(list[1].s[2]), U8(list[1].s[3])}));

  CMessengerBuddyGroup* known = Data(u)->CreateBuddyGroup(L"Known", L"known-id", 1);
  ASSERT_NE(nullptr, known);
  orva_data::WideStringPair_s out;
  // A group that exists without a version answers "-1", while an unknown one further down gets its
  // id back with an empty version. The caller can tell the two apart by that.
  EXPECT_EQ(L"-1", std::wstring(u.messenger->UCS_GetBuddyGroupVersionByGroupID(out, L"known-id").second.view()));
  EXPECT_EQ(L"known-id", std::wstring(out.first.view()));
  known->SetVersion(L"7");
  EXPECT_EQ(L"7", std::wstring(u.messenger->UCS_GetBuddyGroupVersionByGroupID(out, L"known-id").second.view()));
  orva_data::WideStringPair_s other;
  u.messenger->UCS_GetBuddyGroupVersionByGroupID(other, L"other-id");
  EXPECT_EQ(L"other-id", std::wstring(other.first.view()));
  EXPECT_TRUE(other.second.IsEmpty());
  EXPECT_TRUE(u.messenger->UCS_CheckBuddyGroupExisted(L"known-id"));
  EXPECT_FALSE(u.messenger->UCS_CheckBuddyGroupExisted(L"other-id"));
}

// One page of the contact service's buddy-group sync: each group's update with one member added.
std::vector<BuddyGroupUpdate> PageOf(std::initializer_list<std::pair<const wchar_t*, const wchar_t*>> groupAndJid) {
  // For each pair the group's id doubles as its name, the version is "2" and action 0 adds the
  // member.
  std::vector<BuddyGroupUpdate> page;
  for (const auto& [group, jid] : groupAndJid) {
    BuddyGroupUpdate u;
    u.groupId = group;
    u.name = group;
    u.version = L"2";
    BuddyMemberAction a;
    a.jid = jid;
    a.text2 = L"Added";
    a.action = 0;
    u.actions.push_back(a);
    page.push_back(u);
  }
  return page;
}
// The pointers lead into the page itself, so it must outlive the call that takes them and must not
// grow in between. Tests therefore keep the page in a local variable.
std::vector<BuddyGroupUpdate*> Pointers(std::vector<BuddyGroupUpdate>& page) {
  std::vector<BuddyGroupUpdate*> out;
  for (BuddyGroupUpdate& u : page) out.push_back(&u);
  return out;
}

TEST_F(MessengerConnectTest, SyncResultsAreIgnoredOutsideTheContactServiceMode) {
  RecordingUcsWrapper* ucs = nullptr;
  testing::MessengerUser& u = Started("a", &ucs);
  ASSERT_NE(nullptr, Data(u)->CreateBuddyGroup(L"Known", L"known-id", 1));
  // A new messenger starts in mode 1, in which both sync callbacks below do nothing. The tests
  // after this one switch to mode 2 first.
  EXPECT_EQ(1, u.messenger->UCS_GetBuddyGroupSyncMode());
  u.messenger->UCS_OnSyncBuddyGroupsAlready();
  std::vector<BuddyGroupUpdate> page = PageOf({{L"Known", L"m@core.invalid"}});
  u.messenger->UCS_OnSyncBuddyGroups(Pointers(page), {{L"known-id", 1}}, L"ctx", 1);
  EXPECT_EQ(0, u.client->Count("ContinueBuddyGroupSync"));
  EXPECT_TRUE(ucs->calls.empty());
  CMessengerBuddyGroup* known = Data(u)->FindBuddyGroupByGroupID(L"known-id");
  ASSERT_NE(nullptr, known);
  EXPECT_FALSE(known->ContainsBuddy(L"m@core.invalid"));
  Jvt::CStringW context;
  Data(u)->SyncGroupBuddies_GetCursorContext(context);
  EXPECT_TRUE(context.IsEmpty());
  EXPECT_EQ(0, ui_.count("Indicate_BuddyGroupsRemoved"));
}

TEST_F(MessengerConnectTest, SyncPagesApplyTheirUpdatesAndKeepTheContextUntilTheLast) {
  RecordingUcsWrapper* ucs = nullptr;
  testing::MessengerUser& u = Started("a", &ucs);
  u.messenger->SetBuddyGroupSyncMode(2);
  ASSERT_NE(nullptr, Data(u)->CreateBuddyGroup(L"kept", L"kept", 1));
  // A page with a next page: its member joins the group, its context is kept for a restart.
  std::vector<BuddyGroupUpdate> first = PageOf({{L"kept", L"m1@core.invalid"}});
  // The arguments are the page, each group's transition, the context of the next page and a
  // success flag. A non-empty context with flag 1 means that more pages follow, so "ctx-2" is
  // saved.
  u.messenger->UCS_OnSyncBuddyGroups(Pointers(first), {{L"kept", 3}}, L"ctx-2", 1);
  CMessengerBuddyGroup* kept = Data(u)->FindBuddyGroupByGroupID(L"kept");
  ASSERT_NE(nullptr, kept);
  EXPECT_TRUE(kept->ContainsBuddy(L"m1@core.invalid"));
  EXPECT_EQ(L"2", std::wstring(kept->GetVersion().view()));
  Jvt::CStringW context;
  Data(u)->SyncGroupBuddies_GetCursorContext(context);
  EXPECT_EQ(L"ctx-2", std::wstring(context.view()));
  // A failed page applies what it carries and leaves the saved context alone.
  std::vector<BuddyGroupUpdate> failed = PageOf({{L"kept", L"m2@core.invalid"}});
  // The context is empty here as on a last page. The flag 0 is what keeps this from ending the
  // run, so "ctx-2" survives.
  u.messenger->UCS_OnSyncBuddyGroups(Pointers(failed), {}, L"", 0);
  EXPECT_TRUE(kept->ContainsBuddy(L"m2@core.invalid"));
  Data(u)->SyncGroupBuddies_GetCursorContext(context);
  EXPECT_EQ(L"ctx-2", std::wstring(context.view()));
  // The last page ends the run: the transitions apply and the context goes.
  std::vector<BuddyGroupUpdate> last = PageOf({{L"kept", L"m3@core.invalid"}});
  u.messenger->UCS_OnSyncBuddyGroups(Pointers(last), {{L"kept", 3}}, L"", 1);
  EXPECT_TRUE(kept->ContainsBuddy(L"m3@core.invalid"));
  // The local still holds "ctx-2" from the read before, so the empty check below shows that the
  // getter overwrote it and did not merely leave it alone.
  EXPECT_EQ(0, Data(u)->SyncGroupBuddies_GetCursorContext(context));
  EXPECT_TRUE(context.IsEmpty());
  // One subscription each from the first and the last page. The failed page carried no transitions
  // and adds none.
  EXPECT_EQ((std::vector<std::string>{"SubscribeBuddyGroup(kept;,1)", "SubscribeBuddyGroup(kept;,1)"}), ucs->calls);
}

TEST_F(MessengerConnectTest, SyncResultsSubscribeAddedGroupsAndRemoveTheOthers) {
  RecordingUcsWrapper* ucs = nullptr;
  testing::MessengerUser& u = Started("a", &ucs);
  u.messenger->SetBuddyGroupSyncMode(2);
  for (const wchar_t* id : {L"kept", L"gone", L"moved"}) ASSERT_NE(nullptr, Data(u)->CreateBuddyGroup(id, id, 1));
  // Transition 3 subscribes a group, 1 and 2 remove it. The id "unknown" has no local group, so it
  // is missing from the subscription although its transition is 3.
  u.messenger->UCS_OnSyncBuddyGroups({}, {{L"kept", 3}, {L"gone", 2}, {L"moved", 1}, {L"unknown", 3}}, L"", 1);
  // Groups are gathered into one call per direction, the subscription before the cancellation.
  EXPECT_EQ((std::vector<std::string>{"SubscribeBuddyGroup(kept;,1)", "SubscribeBuddyGroup(gone;moved;,0)"}), ucs->calls);
  EXPECT_NE(nullptr, Data(u)->FindBuddyGroupByGroupID(L"kept"));
  EXPECT_EQ(nullptr, Data(u)->FindBuddyGroupByGroupID(L"gone"));
  EXPECT_EQ(nullptr, Data(u)->FindBuddyGroupByGroupID(L"moved"));
  // Two groups were removed, but the user interface is told once.
  EXPECT_EQ(1, ui_.count("Indicate_BuddyGroupsRemoved"));
  // The saved sync session continues the version sync.
  ASSERT_NE(0, Data(u)->SyncGroupBuddies_SaveSessionID(L"sync-7"));
  u.messenger->UCS_OnSyncBuddyGroupsAlready();
  EXPECT_EQ(1, u.client->Count("ContinueBuddyGroupSync"));
}

// ---- vCards and account status

TEST_F(MessengerConnectTest, FetchedVCardsGoToMyRecordOrTheBuddy) {
  testing::MessengerUser& u = Started("a");
  ASSERT_NE(nullptr, AddBuddy(u, L"b@core.invalid"));
  tqn_xmpp::VCardInfo_s mine;
  // Field 0 is the JID that the notice on slot 127 carries, and field 2 is the number
  // GetAltPhoneNumber() reads back.
  mine.fields[0] = u.jid;
  mine.fields[2] = L"+4930123";
  // My own JID sends the card to my record, while another JID sends it to that buddy. Both ways
  // end in slot 127.
  u.messenger->OnFetchVCard(u.jid, mine);
  EXPECT_EQ(L"+4930123", std::wstring(Data(u)->GetVCardMgr()->GetAltPhoneNumber().view()));
  tqn_xmpp::VCardInfo_s theirs;
  theirs.fields[0] = L"b@core.invalid";
  u.messenger->OnFetchVCard(L"b@core.invalid", theirs);
  EXPECT_EQ((std::vector<std::string>{"127|" + U8(u.jid) + "|", "127|b@core.invalid|"}), ui_.args);

  // A failed fetch of my own changes nothing and tells nobody; a success does.
  ui_.args.clear();
  // A number different from the stored one, so that a failed fetch which was applied by mistake
  // would show.
  mine.fields[2] = L"+4930999";
  u.messenger->OnFetchVCardResult(mine, 4);
  EXPECT_EQ(L"+4930123", std::wstring(Data(u)->GetVCardMgr()->GetAltPhoneNumber().view()));
  EXPECT_TRUE(ui_.args.empty());
  u.messenger->OnFetchVCardResult(mine, 0);
  EXPECT_EQ(L"+4930999", std::wstring(Data(u)->GetVCardMgr()->GetAltPhoneNumber().view()));
  EXPECT_EQ(std::vector<std::string>{"127|" + U8(u.jid) + "|"}, ui_.args);
  ui_.args.clear();
  // The result is a success, but the card has no JID, so there is nobody to report.
  u.messenger->OnFetchVCardResult(tqn_xmpp::VCardInfo_s(), 0);
  EXPECT_TRUE(ui_.args.empty());
}

TEST_F(MessengerConnectTest, ADeactivatedAccountLosesItsConversation) {
  testing::MessengerUser& u = Started("a");
  ASSERT_NE(nullptr, AddBuddy(u, L"b@core.invalid"));
  ASSERT_NE(nullptr, AddBuddy(u, L"c@core.invalid"));
  int32_t created = 0;
  ASSERT_NE(nullptr, Data(u)->GetOrCreateSession(created, L"b@core.invalid"));
  ASSERT_NE(nullptr, Data(u)->GetOrCreateSession(created, L"c@core.invalid"));
  // Status 1 reaches the user interface but leaves the conversation in place. Only status 2 below
  // takes it away.
  u.messenger->NotifyBuddyAccountStatus(L"c@core.invalid", 1);
  u.messenger->NotifyBuddyAccountStatus(L"b@core.invalid", 2);
  u.messenger->NotifyBuddyAccountStatus(L"b@core.invalid", 2);  // unchanged: nothing more
  u.messenger->NotifyBuddyAccountStatus(L"x@core.invalid", 2);  // unknown: nothing
  std::vector<Jvt::CStringW> ids;
  Data(u)->GetSessionIDs(ids);
  EXPECT_EQ(std::vector<Jvt::CStringW>{L"c@core.invalid"}, ids);
  // Along with the session the star and the recent-chat entry are cleared. The count of 1 also
  // shows that the repeated status did not clear them again.
  EXPECT_EQ(1, u.messenger->count("SetSessionStar(b@core.invalid,0)"));
  EXPECT_EQ(1, u.messenger->count("SetRecentChat(b@core.invalid,0)"));
  EXPECT_EQ(0, u.messenger->count("SetSessionStar(c@core.invalid,0)"));
  EXPECT_EQ((std::vector<std::string>{"128|c@core.invalid|1", "128|b@core.invalid|2"}), ui_.args);
}

TEST_F(MessengerConnectTest, OnlyARobotBuddyPassesTheStateCheck) {
  testing::MessengerUser& u = Started("a");
  ASSERT_NE(nullptr, AddBuddy(u, L"robot@core.invalid", 1));
  ASSERT_NE(nullptr, AddBuddy(u, L"person@core.invalid", 0));
  EXPECT_EQ(1, u.messenger->CheckBuddyState(L"robot@core.invalid"));
  EXPECT_EQ(0, u.messenger->CheckBuddyState(L"person@core.invalid"));
  // A JID without a buddy gives 0, the same answer as for a person.
  EXPECT_EQ(0, u.messenger->CheckBuddyState(L"nobody@core.invalid"));
}

TEST_F(MessengerConnectTest, GoingInactiveTellsTheServerOnlyWhileConnected) {
  testing::MessengerUser& u = Started("a");
  orva_data::IOrvaMessengerDB* real = Data(u)->GetMsgDB();
  // Used here for its list of calls; it wraps the real database. It is a local object, so the real
  // one has to be bound again before this function ends, or the user's data would point to a
  // destroyed wrapper. Checks in between should stay EXPECT, since a failing ASSERT would return
  // before that.
  testing::FailingMessengerDB db(real);
  Data(u)->BindMsgDB(db.db());
  u.client->connectionState = 0;
  u.messenger->NotifyAppInActive();
  EXPECT_EQ(0, u.client->Count("SetAppActive"));
  // The time of going inactive is taken even without a connection; only the message to the server
  // depends on it.
  EXPECT_EQ(Jvt::Time::Now(), u.messenger->GetInactiveTime());
  u.client->connectionState = 1;
  u.messenger->NotifyAppInActive();
  EXPECT_EQ(1, u.client->Count("SetAppActive"));
  EXPECT_EQ("0", u.client->LastArgs("SetAppActive"));
  // The database hears it both times, connected or not.
  EXPECT_EQ((std::vector<std::string>{"SetApplicationInactive(1)", "SetApplicationInactive(1)"}),
            db.CallsOf("SetApplicationInactive"));
  Data(u)->BindMsgDB(real);
}

}  // namespace
}  // namespace ns_orva_messager
