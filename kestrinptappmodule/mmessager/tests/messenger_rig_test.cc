// Messengers over the test server: each user's messenger as the product makes it, with the XMPP
// client stand-in behind its wrapper, signs on through the wrapper's own sign-on; slixmpp peers
// send to it. Several messengers live in one process, each ticking on its own database file.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kestrinptappmodule/mmessager/MMOrvaChatSession.h"
#include "kestrinptappmodule/mmessager/MMOrvaFile.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessengerData.h"
#include "kestrinptappmodule/mmessager/MMRequestTrackers.h"
#include "kestrinptappmodule/mmessager/testing/ChannelListenerNotificationMgr.h"
#include "kestrinptappmodule/notification/OrvaNSDataBody.h"
#include "kestrinptappmodule/mmessager/testing/MessengerRigFixture.h"
#include "kestrinptappmodule/mmessager/testing/PumpUntil.h"
#include "outside/jvt/app_context.h"
#include "outside/jvt/services.h"
#include "outside/jvt/testing.h"
#include "platform/paths/paths.h"
#include "platform/trust/trust.h"
#include "tools/testing/certs.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tools/testing/peer.h"
#include "tools/testing/shell.h"

namespace ns_orva_messager {
namespace {

using testing::MessengerRigUser;
using NewMessage = testing::RecordingMessengerUI::NewMessage;

Jvt::CStringW W(const std::string& s) { return Jvt::UTF8ToWide(s); }

class MessengerRigTest : public testing::MessengerRigFixture {
 protected:
  // The messenger answers the sign-on itself: the server from the settings, JID and token from
  // the application, the test server's CA as the application's certificate file with
  // verification on (policy 63). The settings and the policy go back at the end of the test.
  bool UseOwnAnswers(MessengerRigUser& u) {
    u.util.token = u.messenger->xmppLogin->token;
    u.messenger->xmppLogin.reset();
    Jvt::IAppContext* ctx = Jvt::GetAppContext();
    if (ctx == nullptr) return false;
    ownAnswers_ = true;
    return ctx->WriteString(L"xmpp.server", L"127.0.0.1", L"DovenaChat") &&
           ctx->WriteInt32(L"xmpp.port", xenlink_test::kTlsPort, L"DovenaChat") &&
           tqn::test::write_file(plat::paths::join(Jvt::JvtDataFolder(), "qcacert.pem"),
                                 tqn::test::read_file(server_->ca_file)) &&
           outside::jvt::testing::push_policies(R"({"63": true})");
  }
  void TearDown() override {
    MessengerRigFixture::TearDown();
    if (!ownAnswers_) return;
    if (Jvt::IAppContext* ctx = Jvt::GetAppContext()) {
      ctx->RemoveKey(L"xmpp.server", L"DovenaChat");
      ctx->RemoveKey(L"xmpp.port", L"DovenaChat");
    }
    outside::jvt::testing::push_policies(R"({"63": false, "44": false})");
  }

  // Signs the user on and checks the bound session from the wrapper's and the messenger's side.
  void ExpectSignedOn(MessengerRigUser& u) {
    ASSERT_TRUE(SignIn(u)) << Describe();
    EXPECT_EQ(1, u.wrapper()->IsXmppConnected());
    EXPECT_EQ(xenlink_test::kDomain, xenlink_test::narrow(u.wrapper()->GetXmppDomain()));
    // The connect started and its answer went to the messenger, once each.
    EXPECT_EQ(1, u.messenger->count("NotifyConnectStarting"));
    ASSERT_TRUE(TickUntil([&] { return u.messenger->count("OnConnectReturn(0)") == 1; })) << Describe();
    EXPECT_FALSE(u.path.empty());
  }

  static COrvaMessengerData* Data(MessengerRigUser& u) {
    u.Use();
    return u.messenger->member_as<COrvaMessengerData>(MessengerMember::MessengerData);
  }
  // Makes `jid` a buddy of the user's (the messenger's adding of an unknown sender is not built
  // yet: without it a message from a stranger finds no session).
  static void KnowBuddy(MessengerRigUser& u, const std::string& jid) {
    BuddyInfo_s info;
    info.jid = W(jid);
    ASSERT_NE(nullptr, Data(u)->AddOrUpdateBuddy(info, 0, 0, 0));
  }
  // The values of a query on the user's file, by the sqlite3 program, one per line.
  static std::vector<std::string> Sql(MessengerRigUser& u, const std::string& query) {
    return tqn::test::log_lines(tqn::test::sh_out("sqlite3 -readonly '" + u.path + "' \"" + query + "\""));
  }
  // The ids of the user's stored messages of a session, in the order they were stored.
  static std::vector<std::string> StoredIds(MessengerRigUser& u, const std::string& session) {
    return Sql(u, "SELECT mid FROM msg WHERE session='" + session + "' ORDER BY rowid");
  }
  // What the server holds of the acknowledgements of `name`'s account, as slix_peer.py `acks`
  // prints it once their count reached `count` (every user ticking meanwhile).
  std::vector<std::string> AcknowledgedOnServer(const std::string& name, int count) {
    tqn::test::peer_t& peer = SlixPeer("acks", name, {std::to_string(count)});
    EXPECT_TRUE(TickUntil([&] { return !peer.running(); }, 60, /*paced=*/true)) << Describe();
    return tqn::test::log_lines(peer.output());
  }
  // The server's acknowledgement line of a session acknowledged up to the stored message `id`.
  static std::string AckLine(MessengerRigUser& u, const std::string& session, const std::string& id, int count) {
    const std::vector<std::string> time = Sql(u, "SELECT stime FROM msg WHERE mid='" + id + "'");
    return "ACK " + session + " " + (time.size() == 1 ? time[0] : "(no single row of " + id + ")") + " " +
           std::to_string(count);
  }
  // A room on the rig's conference host, named after the test.
  static std::string Room(const std::string& name) { return Account(name) + "@conference." + xenlink_test::kDomain; }
  static std::vector<NewMessage> Announced(const std::string& session, const std::string& sender,
                                           const std::vector<std::string>& ids) {
    std::vector<NewMessage> out;
    for (const std::string& id : ids) out.push_back({W(session), W(sender), W(id)});
    return out;
  }

  // Runs the thread's loop until the user's send-info rows are read (the loader answers on it,
  // as the application's loop would run it): sends before that keep no send info.
  bool SendInfosLoaded(MessengerRigUser& u) {
    return testing::SendInfosLoaded(loop_, *Data(u));
  }
  static int SendInfoFlag(MessengerRigUser& u, const Jvt::CStringW& messageId) {
    return testing::SendInfoFlag(*Data(u), messageId);
  }
  // The state of the user's message in a session, -1 when there is none.
  static int32_t StateOf(MessengerRigUser& u, const std::string& session, const Jvt::CStringW& messageId) {
    IOrvaMessage* m = Data(u)->FindMessage(W(session), messageId);
    return m != nullptr ? m->GetMessageState() : -1;
  }
  // A text from the user's messenger by the messenger's own short-cut (to a group when `group`);
  // its message id.
  static Jvt::CStringW SendText(MessengerRigUser& u, const std::string& to, const wchar_t* body, bool group = false) {
    u.Use();
    Jvt::CStringW id;
    EXPECT_TRUE(u.messenger->SendTextMessage(group ? W(to) : Jvt::CStringW(), group ? Jvt::CStringW() : W(to),
                                             body, id, {}, nullptr));
    EXPECT_FALSE(id.IsEmpty());
    return id;
  }
  // The "GOT <id> <body>" lines a slix_peer.py inbox or roomwatch printed so far.
  static std::vector<std::string> Got(const tqn::test::peer_t& peer) {
    std::vector<std::string> out;
    for (const std::string& line : tqn::test::log_lines(peer.output()))
      if (line.rfind("GOT ", 0) == 0) out.push_back(line);
    return out;
  }
  static std::string GotLine(const Jvt::CStringW& id, const std::string& body) {
    return "GOT " + xenlink_test::narrow(id) + " " + body;
  }
  // Turns of every user until the peer printed `line` (the users' work goes on meanwhile).
  bool TickUntilPrinted(const tqn::test::peer_t& peer, const std::string& line) {
    return TickUntil([&] { return peer.output().find(line) != std::string::npos; }, 60, /*paced=*/true);
  }

  // User `a` signed on with buddy `b`, a slixmpp inbox of `b`'s account for `a`'s messages
  // ready, and `a`'s send infos read.
  std::pair<MessengerRigUser*, tqn::test::peer_t*> SignedOnWithInbox() {
    MessengerRigUser& a = AddRigUser("a");
    ExpectSignedOn(a);
    KnowBuddy(a, Jid("b"));
    tqn::test::peer_t& inbox = SlixPeer("inbox", "b", {Jid("a")});
    EXPECT_TRUE(TickUntilPrinted(inbox, "READY")) << Describe();
    EXPECT_TRUE(SendInfosLoaded(a));
    return {&a, &inbox};
  }

  bool ownAnswers_ = false;
  // The thread's loop, there before any user starts: a loader started without one never answers.
  Jvt::MessageLoop& loop_ = *Jvt::MessageLoop::current();
};

TEST_F(MessengerRigTest, SignsOnThroughTheServerAndReceivesAPeersMessage) {
  MessengerRigUser& a = AddRigUser("a");
  MessengerRigUser& b = AddRigUser("b");
  ExpectSignedOn(a);
  ExpectSignedOn(b);
  // The data is ready once the sign-in's data is there and once more when the roster is loaded.
  EXPECT_TRUE(TickUntil([&] { return a.ui.count("Indicate_DataReady") == 2; })) << Describe();

  // A slixmpp peer's chat message reaches a's wrapper's receive slot with its sender and text,
  // while a's own file is open (b ticks on its file in between).
  tqn::test::peer_t& peer = SlixPeer("plain", "slix", {Jid("a")});
  ASSERT_TRUE(peer.started());
  ASSERT_TRUE(TickUntil([&] { return !a.im.received.empty(); })) << Describe();
  ASSERT_EQ(1u, a.im.received.size());
  EXPECT_EQ(Jid("slix") + "/slix", a.im.received[0].from);
  EXPECT_EQ("hello from slix", a.im.received[0].body);
  EXPECT_EQ(a.path, a.im.received[0].dbPath);
  EXPECT_TRUE(b.im.received.empty());
  // The peer still waits for an answer: the fixture stops it.
  EXPECT_TRUE(peer.running());
}

// The messenger's own answers sign on: the server from the settings, JID and token from the
// application, the test server's CA as the application's certificate file with verification on.
// A second start while connected answers at once; the sign-off ends the session.
TEST_F(MessengerRigTest, SignsOnWithItsOwnAnswersAndSignsOff) {
  MessengerRigUser& a = AddRigUser("a");
  ASSERT_TRUE(UseOwnAnswers(a));
  a.Start();
  int32_t out = 0;
  EXPECT_EQ(tqn_xmpp::kXmppOk, a.messenger->COrvaMessenger::StartSignOn(1, &out));
  const bool connected = TickUntil([&] { return a.wrapper()->IsXmppConnected() == 1; });
  EXPECT_TRUE(connected) << Describe();
  if (connected) {
    const int64_t connects = a.wrapper()->signOnCount();
    const Jvt::Time started = a.wrapper()->connectStart();
    EXPECT_EQ(1, a.messenger->COrvaMessenger::StartSignOn(1, &out));
    EXPECT_EQ(1, out);
    EXPECT_EQ(connects, a.wrapper()->signOnCount());
    EXPECT_EQ(started, a.wrapper()->connectStart());
    a.messenger->SignOff();
    EXPECT_EQ(0, a.wrapper()->IsXmppConnected());
  }
}

// The user interface's sign-on (slot 1) over the messenger's own answers: the connect start
// reaches the interface first, then the connect result 0; a second sign-on while connected
// answers 1 without a connect. After the sign-off the server no longer knows the session: a
// peer's ping to the messenger's full JID gets the server's own service-unavailable.
TEST_F(MessengerRigTest, SignOnSlotReportsTheConnectAndSignOffEndsTheServerSession) {
  MessengerRigUser& a = AddRigUser("a");
  ASSERT_TRUE(UseOwnAnswers(a));
  a.Start();
  a.messenger->realSignOn = true;
  a.ui.calls.clear();
  EXPECT_EQ(tqn_xmpp::kXmppOk, a.messenger->SignOn());
  ASSERT_TRUE(TickUntil([&] { return !a.ui.slot002Errors.empty(); })) << Describe();
  EXPECT_EQ(std::vector<int32_t>{0}, a.ui.slot002Errors);
  const auto starting = std::find(a.ui.calls.begin(), a.ui.calls.end(), "Indicate_ConnectStarting");
  const auto result = std::find(a.ui.calls.begin(), a.ui.calls.end(), "UI_Slot002");
  EXPECT_TRUE(starting < result) << "the connect start reaches the interface before its result";
  EXPECT_NE(0, a.wrapper()->IsXmppConnected());

  const int64_t connects = a.wrapper()->signOnCount();
  EXPECT_EQ(1, a.messenger->SignOn());
  EXPECT_EQ(connects, a.wrapper()->signOnCount());

  Jvt::CStringW bound;
  ASSERT_EQ(1, a.wrapper()->GetBoundText(bound));
  const std::string fullJid = xenlink_test::narrow(bound);
  ASSERT_NE(std::string::npos, fullJid.find('/')) << fullJid;
  a.messenger->SignOff();
  EXPECT_EQ(0, a.wrapper()->IsXmppConnected());

  tqn::test::peer_t& peer = SlixPeer("ping", "slix", {fullJid});
  ASSERT_TRUE(peer.started());
  ASSERT_TRUE(peer.wait_exit(60)) << Describe();
  EXPECT_NE(std::string::npos, peer.output().find("ERROR service-unavailable")) << Describe();
}

// A chat token older than a day: the messenger's heartbeat asks the application for a new one
// (once, not again within the hour); the application's success starts the sign-on (not
// manual), which signs on with the new token.
TEST_F(MessengerRigTest, AnExpiredTokenIsRefreshedAndTheRefreshSignsOnAgain) {
  MessengerRigUser& a = AddRigUser("a");
  ASSERT_TRUE(UseOwnAnswers(a));
  const Jvt::CStringW fresh = a.util.token;
  a.Start();
  a.messenger->realSignOn = true;
  a.util.token = L"stale";
  a.util.tokenExpired = 1;
  a.util.calls.clear();
  const auto refreshes = [&] {
    return std::count(a.util.calls.begin(), a.util.calls.end(), std::string("MM_RefreshChatToken"));
  };
  a.messenger->HeartBeat();
  EXPECT_EQ(1, refreshes());
  a.messenger->HeartBeat();
  EXPECT_EQ(1, refreshes());
  EXPECT_EQ(0, a.wrapper()->IsXmppConnected());

  a.util.token = fresh;
  a.util.tokenExpired = 0;
  int32_t out = 0;
  EXPECT_EQ(tqn_xmpp::kXmppOk, a.messenger->StartSignOn(0, &out));
  // The client reports itself connected on its network thread; the connect result reaches the
  // interface with the client's events, in a later turn.
  ASSERT_TRUE(TickUntil([&] { return !a.ui.slot002Errors.empty(); })) << Describe();
  EXPECT_EQ(1, a.wrapper()->IsXmppConnected());
  EXPECT_EQ(std::vector<int32_t>{0}, a.ui.slot002Errors);
}

// ---- a server whose certificate another CA issued

// The application trusts only a CA of its own (its certificate file and the system roots): the
// test server's certificate, issued by the rig's CA, is refused until the user accepts it.
class MessengerRigCertTest : public MessengerRigTest {
 protected:
  void SetUp() override {
    MessengerRigTest::SetUp();
    tqn::test::cert_spec spec;
    spec.cn = "Messenger Other CA";
    spec.ca = true;
    otherCa_ = tqn::test::make_cert(spec, nullptr, "messenger-other-ca");
    ASSERT_TRUE(plat::trust::set_trusted_roots({otherCa_.cert_file}, false));
  }
  // The messenger's own answers with the other CA as the application's certificate file, and
  // the policies given (44: pinning off, so the user is asked; 63: verification with the
  // accepted list).
  bool OwnAnswersTrustingTheOtherCa(MessengerRigUser& u, const char* policies) {
    return UseOwnAnswers(u) &&
           tqn::test::write_file(plat::paths::join(Jvt::JvtDataFolder(), "qcacert.pem"),
                                 tqn::test::read_file(otherCa_.cert_file)) &&
           outside::jvt::testing::push_policies(policies);
  }
  // The user interface's sign-on, then turns until the connect result comes (its code), or
  // -1 when none came.
  int SignOnResult(MessengerRigUser& u) {
    u.ui.slot002Errors.clear();
    u.messenger->realSignOn = true;
    if (u.messenger->SignOn() != tqn_xmpp::kXmppOk) return -1;
    if (!TickUntil([&] { return !u.ui.slot002Errors.empty(); })) return -1;
    return u.ui.slot002Errors.back();
  }
  // The application object's answer item, made from what the prompt showed.
  static Jvt::TLSCertItem ItemFromPrompt(const MessengerCertRecord& r) {
    Jvt::TLSCertItem item;
    item.sn = r.sn;
    item.fp = r.fp;
    item.cafp = r.cafp;
    item.dns = r.dns;
    item.issuer = r.issuer;
    item.subject = r.subject;
    item.reqId = "messenger";
    return item;
  }
  static std::vector<std::string> Stored(MessengerRigUser& u) {
    u.Use();
    std::vector<Jvt::CStringA> texts;
    if (auto* data = u.messenger->member_as<COrvaMessengerData>(MessengerMember::MessengerData))
      data->GetAcceptedCertTexts(texts);
    std::vector<std::string> out;
    for (const Jvt::CStringA& t : texts) out.emplace_back(t.GetString());
    return out;
  }

  tqn::test::issued_cert otherCa_;
};

// The refused server's summary reaches the application (its fingerprint as openssl gives it,
// with blanks); accepting it, for good or for this time, signs on and stores it, and the user's
// next messenger signs on with it and asks nothing. A refusal signs nothing on and stores
// nothing.
TEST_F(MessengerRigCertTest, AnAcceptedCertificateSignsOnAndIsRememberedByTheNextMessenger) {
  const std::string fp = xenlink_test::openssl_sha1_fingerprint(server_->server_cert.cert_file);
  ASSERT_FALSE(fp.empty());
  struct Row {
    const char* name;
    int32_t accept, permanent;
  };
  for (const Row& row : {Row{"forgood", 1, 1}, Row{"thistime", 1, 0}, Row{"refused", 0, 1}}) {
    SCOPED_TRACE(row.name);
    const std::string name = row.name;
    MessengerRigUser& a = AddRigUser(name);
    ASSERT_TRUE(OwnAnswersTrustingTheOtherCa(a, R"({"44": true, "63": true})"));
    a.Start();
    EXPECT_EQ(tqn_xmpp::kDiscCertUntrusted, SignOnResult(a)) << Describe();
    ASSERT_EQ(1, a.util.count("MM_NotifyCertVerifyFailed"));
    EXPECT_EQ(fp, a.util.certRecord.fp);
    EXPECT_FALSE(a.util.certRecord.sn.empty());
    EXPECT_EQ("Xenlink Test CA", a.util.certRecord.issuer);  // the rig CA's name
    EXPECT_EQ(0, a.wrapper()->IsXmppConnected());

    a.ui.slot002Errors.clear();
    Jvt::TLSCertItem item = ItemFromPrompt(a.util.certRecord);
    const bool accepted = row.accept != 0;
    EXPECT_EQ(accepted, a.messenger->VTLS_ConfirmAcceptCertItem(&item, row.accept, row.permanent));
    if (!accepted) {
      EXPECT_TRUE(Stored(a).empty());
      EXPECT_EQ(0, a.wrapper()->IsXmppConnected());
      continue;
    }
    ASSERT_TRUE(TickUntil([&] { return a.wrapper()->IsXmppConnected() == 1; })) << Describe();
    EXPECT_EQ(std::vector<std::string>{fp}, Stored(a));
    a.messenger->SignOff();

    // The same user's next messenger reads the accepted certificate from the user's file.
    MessengerRigUser& again = Keep(std::make_unique<MessengerRigUser>(
        xenlink_test::login_for(*server_, Account(name), Token(Account(name)), "")));
    ASSERT_TRUE(OwnAnswersTrustingTheOtherCa(again, R"({"44": true, "63": true})"));
    again.Start();
    EXPECT_EQ(0, SignOnResult(again)) << Describe();
    EXPECT_EQ(0, again.util.count("MM_NotifyCertVerifyFailed"));
    again.messenger->SignOff();
  }
}

// Without verification's accepted list (policy 63 clear) an acceptance is stored but the client
// still refuses the server, so the user is asked again; with pinning on (policy 44 clear) the
// user is never asked.
TEST_F(MessengerRigCertTest, WithoutTheAcceptedListTheServerStaysRefusedAndWithPinningNoOneIsAsked) {
  MessengerRigUser& a = AddRigUser("nolist");
  ASSERT_TRUE(OwnAnswersTrustingTheOtherCa(a, R"({"44": true, "63": false})"));
  a.Start();
  EXPECT_EQ(tqn_xmpp::kDiscCertUntrusted, SignOnResult(a)) << Describe();
  ASSERT_EQ(1, a.util.count("MM_NotifyCertVerifyFailed"));
  a.ui.slot002Errors.clear();
  Jvt::TLSCertItem item = ItemFromPrompt(a.util.certRecord);
  a.messenger->VTLS_ConfirmAcceptCertItem(&item, 1, 1);
  ASSERT_TRUE(TickUntil([&] { return !a.ui.slot002Errors.empty(); })) << Describe();
  EXPECT_EQ(tqn_xmpp::kDiscCertUntrusted, a.ui.slot002Errors.back());
  EXPECT_EQ(0, a.wrapper()->IsXmppConnected());
  EXPECT_EQ(2, a.util.count("MM_NotifyCertVerifyFailed"));

  MessengerRigUser& b = AddRigUser("pinned");
  ASSERT_TRUE(OwnAnswersTrustingTheOtherCa(b, R"({"44": false, "63": true})"));
  b.Start();
  EXPECT_EQ(tqn_xmpp::kDiscCertUntrusted, SignOnResult(b)) << Describe();
  EXPECT_EQ(0, b.util.count("MM_NotifyCertVerifyFailed"));
  EXPECT_EQ(0, b.wrapper()->IsXmppConnected());
}

// On the fake clock the wrapper's heartbeats run on the test's time over a live session: the
// server's read positions after sign-on are its good notification, and a minute keeps the one
// session; kept from the wrapper (a server that never sends them) the wrapper starts over 20
// seconds after the connect, with result 19.
TEST_F(MessengerRigTest, HeartbeatsOnTheFakeClockOverALiveSession) {
  UseFakeClock();
  struct Case {
    const char* name;
    bool withheld;
    int resetAtSecond;  // 0: none within the minute
  };
  const Case cases[] = {{"positions", false, 0}, {"withheld", true, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessengerRigUser& u = AddRigUser(c.name);
    u.im.withholdAckTimes = c.withheld;
    ExpectSignedOn(u);
    ASSERT_TRUE(TickUntil([&] { return !u.im.ackTimes.empty(); })) << Describe();
    EXPECT_EQ(std::vector<std::string>{"[]"}, u.im.ackTimes);  // a new account has read nothing
    EXPECT_EQ(c.withheld, u.wrapper()->goodNotificationTime().is_null());
    const Jvt::Time start = u.wrapper()->connectStart();
    int resetAt = 0;
    for (int s = 1; s <= 60 && resetAt == 0; ++s) {
      clock_->advance_ms(1000);
      u.Tick();
      if (u.messenger->count("OnConnectReturn(19)") != 0) {
        resetAt = static_cast<int>((Jvt::Time::Now() - start).InSeconds());
      }
    }
    EXPECT_EQ(c.resetAtSecond, resetAt);
    EXPECT_EQ(c.resetAtSecond == 0 ? 1 : 0, u.wrapper()->IsXmppConnected());
    EXPECT_EQ(1, u.messenger->count("NotifyConnectStarting"));
  }
}

// Two messengers in one process: each signs on, each on its own database file, and a message
// from one's client to the other arrives while the receiver's file is open.
TEST_F(MessengerRigTest, TwoMessengersEachOnTheirOwnFile) {
  MessengerRigUser& a = AddRigUser("a");
  MessengerRigUser& b = AddRigUser("b");
  ExpectSignedOn(a);
  ExpectSignedOn(b);
  ASSERT_FALSE(a.path.empty());
  EXPECT_NE(a.path, b.path);

  a.Use();
  tqn_xmpp::XmppMessageData m;
  m.type = 1;
  m.to = Jvt::UTF8ToWide(Jid("b"));
  m.body = L"from a to b";
  ASSERT_EQ(tqn_xmpp::kXmppOk, a.wrapper()->GetXmppClient()->GetIMMgr()->Send(&m));
  ASSERT_TRUE(TickUntil([&] { return !b.im.received.empty(); })) << Describe();
  EXPECT_EQ("from a to b", b.im.received[0].body);
  EXPECT_EQ(b.path, b.im.received[0].dbPath);
  EXPECT_TRUE(a.im.received.empty());
  // Both sessions still bound after the other's turns.
  EXPECT_EQ(1, a.wrapper()->IsXmppConnected());
  EXPECT_EQ(1, b.wrapper()->IsXmppConnected());
}

// ---- the receive road over the server

// B sends c-1, c-1 again and c-2: each new id is stored once in B's session on A's file and
// announced once as B's; the repeated id is a duplicate, stored and announced no more. Each of
// the three live messages is acknowledged, the duplicate too.
TEST_F(MessengerRigTest, APeersChatIsStoredAndAnnouncedOnceAndARepeatedIdIsADuplicate) {
  MessengerRigUser& a = AddRigUser("a");
  ExpectSignedOn(a);
  const std::string b = Jid("b");
  KnowBuddy(a, b);
  a.ui.newMessages.clear();
  tqn::test::peer_t& peer = SlixPeer("chat", "b", {Jid("a"), "c-1,c-1,c-2"});
  ASSERT_TRUE(peer.started());
  ASSERT_TRUE(TickUntil([&] { return a.im.received.size() == 3; })) << Describe();
  EXPECT_EQ(Announced(b, b, {"c-1", "c-2"}), a.ui.newMessages);
  EXPECT_EQ((std::vector<std::string>{"c-1", "c-2"}), StoredIds(a, b));
  ASSERT_TRUE(peer.wait_exit(60)) << Describe();
  EXPECT_EQ(tqn::test::log_lines("SENT 3\nDONE\n"), tqn::test::log_lines(peer.output())) << Describe();
  EXPECT_EQ((std::vector<std::string>{AckLine(a, b, "c-2", 3), "DONE"}), AcknowledgedOnServer("a", 3)) << Describe();
}

// B sends 45 messages while A is signed off; the server hands them over at A's sign-on, and
// they reach A's messenger in B's order, each announced and stored once. The backlog is
// acknowledged at its 20th and 40th message only: the server holds B's conversation
// acknowledged up to the 40th's time, after two acknowledgements.
TEST_F(MessengerRigTest, MessagesStoredWhileSignedOffArriveInOrderAndAreStoredOnce) {
  MessengerRigUser& a = AddRigUser("a");
  const std::string b = Jid("b");
  std::vector<std::string> ids;
  std::string list;
  for (int i = 1; i <= 45; ++i) {
    ids.push_back("o-" + std::to_string(i));
    list += (i > 1 ? "," : "") + ids.back();
  }
  tqn::test::peer_t& peer = SlixPeer("chat", "b", {Jid("a"), list});
  ASSERT_TRUE(peer.wait_exit(60)) << Describe();
  ASSERT_EQ(tqn::test::log_lines("SENT 45\nDONE\n"), tqn::test::log_lines(peer.output())) << Describe();

  // Signed on as SignIn does, with B known before anything arrives.
  a.Start();
  KnowBuddy(a, b);
  ASSERT_EQ(tqn_xmpp::kXmppOk, a.wrapper()->DoSignOn());
  ASSERT_TRUE(TickUntil([&] { return a.ui.newMessages.size() >= ids.size(); }))
      << a.ui.newMessages.size() << " announced, " << a.im.received.size() << " received\n" << Describe();
  ASSERT_EQ(ids.size(), a.im.received.size());
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ("hello " + ids[i], a.im.received[i].body) << i;
  EXPECT_EQ(Announced(b, b, ids), a.ui.newMessages);
  EXPECT_EQ(ids, StoredIds(a, b));
  EXPECT_EQ((std::vector<std::string>{AckLine(a, b, "o-40", 2), "DONE"}), AcknowledgedOnServer("a", 2)) << Describe();
}

// A's other session (a slixmpp client of A's account) sends B a message: A's messenger gets the
// server's copy, stores it in B's session, read, and the session's read time moves to it.
TEST_F(MessengerRigTest, MyMessageFromAnotherSessionIsStoredInItsSessionAsRead) {
  MessengerRigUser& a = AddRigUser("a");
  ExpectSignedOn(a);
  const std::string b = Jid("b");
  server_->set_token(Account("b"), Token(Account("b")));
  KnowBuddy(a, b);
  tqn::test::peer_t& peer = SlixPeer("chat", "a", {b, "k-1"});
  ASSERT_TRUE(peer.started());
  ASSERT_TRUE(TickUntil([&] { return !a.im.received.empty(); })) << Describe();
  ASSERT_TRUE(peer.wait_exit(60)) << Describe();
  EXPECT_EQ(std::vector<std::string>{"k-1"}, StoredIds(a, b)) << Describe();
  COrvaChatSession* session = Data(a)->FindChatSessionByID(W(b));
  ASSERT_NE(nullptr, session);
  IOrvaMessage* mine = session->FindCachedMessageByXMPPGuid(L"k-1");
  ASSERT_NE(nullptr, mine);
  EXPECT_EQ(W(Jid("a")), mine->GetSenderJID());
  EXPECT_FALSE(mine->IsUnread());
  EXPECT_NE(0, mine->GetServerTime());
  EXPECT_EQ(mine->GetServerTime(), session->GetReadedTime());
  EXPECT_EQ(std::vector<std::string>{std::to_string(mine->GetServerTime())},
            Sql(a, "SELECT stime FROM msg WHERE mid='k-1'"));
}

// B makes a room on the conference host and invites A; A's client joins it. B's post in a
// group A's messenger knows is stored in the group's session and announced as B's.
TEST_F(MessengerRigTest, APostInAKnownGroupIsStoredInItsSessionAndAnnounced) {
  MessengerRigUser& a = AddRigUser("a");
  ExpectSignedOn(a);
  const std::string room = Room("room");
  ASSERT_NE(nullptr, Data(a)->AddOrUpdateGroup(a.jid, W(room), L"Team", L"1", 0, 0));
  a.ui.newMessages.clear();
  tqn::test::peer_t& peer = SlixPeer("roompost", "b", {room, Jid("a"), "g-1"});
  ASSERT_TRUE(peer.started());
  ASSERT_TRUE(TickUntil([&] { return !a.ui.newMessages.empty(); })) << Describe();
  EXPECT_EQ(Announced(room, Jid("b"), {"g-1"}), a.ui.newMessages);
  EXPECT_EQ(std::vector<std::string>{"g-1"}, StoredIds(a, room));
  ASSERT_NE(nullptr, Data(a)->FindChatSessionByID(W(room)));
  EXPECT_NE(nullptr, Data(a)->FindChatSessionByID(W(room))->FindCachedMessageByXMPPGuid(L"g-1"));
  EXPECT_TRUE(a.messenger->PendingGroupMessages().empty());
  ASSERT_TRUE(peer.wait_exit(60)) << Describe();
  EXPECT_EQ(tqn::test::log_lines("POSTED 1\nDONE\n"), tqn::test::log_lines(peer.output())) << Describe();
}

// B's posts in a group A's messenger does not know yet (the server's news of A's new room is
// kept from it) are stored but held back, unannounced; the first asks the server for the
// group's members, once. When the group's info is ready the held posts go to the group's
// session in their order, each announced.
TEST_F(MessengerRigTest, PostsInAnUnknownGroupAreHeldBackAndReleasedInOrderWhenItsInfoIsReady) {
  MessengerRigUser& a = AddRigUser("a");
  a.im.withholdRoomListPushes = true;
  ExpectSignedOn(a);
  const std::string room = Room("room");
  const std::vector<std::string> ids = {"h-1", "h-2", "h-3"};
  a.ui.newMessages.clear();
  tqn::test::log_capture log;
  tqn::test::peer_t& peer = SlixPeer("roompost", "b", {room, Jid("a"), "h-1,h-2,h-3"});
  ASSERT_TRUE(peer.started());
  auto& held = a.messenger->PendingGroupMessages();
  ASSERT_TRUE(TickUntil([&] { return held.count(W(room)) == 1 && held[W(room)].size() == ids.size(); }))
      << held.count(W(room)) << " groups held, " << a.ui.newMessages.size() << " announced\n" << Describe();
  ASSERT_TRUE(peer.wait_exit(60)) << Describe();
  EXPECT_EQ(tqn::test::log_lines("POSTED 3\nDONE\n"), tqn::test::log_lines(peer.output())) << Describe();
  std::vector<Jvt::CStringW> heldIds;
  for (const std::string& id : ids) heldIds.push_back(W(id));
  EXPECT_EQ(heldIds, held[W(room)]);
  EXPECT_TRUE(a.ui.newMessages.empty());
  EXPECT_EQ(ids, StoredIds(a, room));
  // Asked once, and its answer taken; the later posts asked nothing.
  const std::string asked = "[COrvaMMXmppWrapper::ListGroupUsers] GroupID:" + room;
  ASSERT_TRUE(TickUntil([&] {
    return log.count("INFO", asked) != 0 && a.wrapper()->groupEvents().MemberListRequest(W(room)).IsEmpty();
  })) << Describe();
  EXPECT_EQ(1u, log.count("INFO", asked));
  EXPECT_TRUE(a.ui.newMessages.empty());

  // The server's news of the room reaches the messenger late: the group's info comes with the
  // room list it asks for, and the group-chat manager's word that the room's entry is applied
  // lets the held posts through, in order, each announced once.
  ASSERT_FALSE(a.im.roomListPushes.empty());
  a.im.withholdRoomListPushes = false;
  a.Use();
  a.wrapper()->OnRoomListVersionPush(W(a.im.roomListPushes.back()));
  ASSERT_TRUE(TickUntil([&] { return Data(a)->GetGroupByID(W(room)) != nullptr && held.count(W(room)) == 0; }))
      << held.count(W(room)) << " groups held\n" << Describe();
  EXPECT_EQ(Announced(room, Jid("b"), ids), a.ui.newMessages);
  EXPECT_EQ(0u, held.count(W(room)));
  COrvaChatSession* session = Data(a)->FindChatSessionByID(W(room));
  ASSERT_NE(nullptr, session);
  for (const std::string& id : ids) EXPECT_NE(nullptr, session->FindCachedMessageByXMPPGuid(W(id))) << id;
  EXPECT_EQ(ids, StoredIds(a, room));
}

// ---- the send road over the server

// A's text to B (a slixmpp client) reaches B with its body; the server's acknowledgement makes
// it sent: state 2, its send-info row gone, one state notice and B's session among the recent
// chats.
TEST_F(MessengerRigTest, ATextReachesThePeerAndTheServersAcknowledgementMakesItSent) {
  auto [pa, pinbox] = SignedOnWithInbox();
  ASSERT_FALSE(HasFatalFailure());
  MessengerRigUser& a = *pa;
  tqn::test::peer_t& inbox = *pinbox;
  const std::string b = Jid("b");
  EXPECT_EQ(0, a.messenger->count("SetRecentChat(" + b + ",1)"));

  const Jvt::CStringW id = SendText(a, b, L"hello b over the server");
  EXPECT_EQ(1, StateOf(a, b, id));
  EXPECT_EQ(1, SendInfoFlag(a, id));
  a.ui.stateChanges.clear();
  ASSERT_TRUE(TickUntil([&] { return StateOf(a, b, id) == 2; })) << Describe();
  EXPECT_EQ(-1, SendInfoFlag(a, id));
  using StateChange = testing::RecordingMessengerUI::StateChange;
  EXPECT_EQ((std::vector<StateChange>{{W(b), id, 0}}), a.ui.stateChanges);
  EXPECT_EQ(1, a.messenger->count("SetRecentChat(" + b + ",1)"));
  EXPECT_TRUE(a.wrapper()->pendingMessages().empty());
  ASSERT_TRUE(TickUntilPrinted(inbox, GotLine(id, "hello b over the server"))) << Describe();
  EXPECT_EQ(std::vector<std::string>{GotLine(id, "hello b over the server")}, Got(inbox));
}

// A's text to a group A's client joined reaches B, a slixmpp occupant of the room.
TEST_F(MessengerRigTest, ATextToAGroupReachesThePeerInTheRoom) {
  MessengerRigUser& a = AddRigUser("a");
  ExpectSignedOn(a);
  const std::string room = Room("room");
  ASSERT_NE(nullptr, Data(a)->AddOrUpdateGroup(a.jid, W(room), L"Team", L"1", 0, 0));
  tqn::test::peer_t& peer = SlixPeer("roomwatch", "b", {room, Jid("a")});
  ASSERT_TRUE(TickUntilPrinted(peer, "PRESENT")) << Describe();
  const Jvt::CStringW id = SendText(a, room, L"hello room", /*group=*/true);
  ASSERT_TRUE(TickUntilPrinted(peer, GotLine(id, "hello room"))) << Describe();
  EXPECT_EQ(std::vector<std::string>{GotLine(id, "hello room")}, Got(peer));
}

// A's messenger makes a group chat with B: the server makes a room on its conference host and
// B's slixmpp client is invited to it by A.
TEST_F(MessengerRigTest, AGroupMadeWithABuddyIsARoomTheBuddyIsInvitedTo) {
  MessengerRigUser& a = AddRigUser("a");
  ExpectSignedOn(a);
  KnowBuddy(a, Jid("b"));
  tqn::test::peer_t& peer = SlixPeer("invited", "b", {Jid("a")});
  ASSERT_TRUE(TickUntilPrinted(peer, "READY")) << Describe();
  a.Use();
  Jvt::CStringW groupId, requestId;
  int32_t flag = -1;
  ASSERT_EQ(1, a.messenger->MakeGroup({W(Jid("b"))}, L"Team", groupId, requestId, flag)) << Describe();
  EXPECT_FALSE(requestId.IsEmpty());
  EXPECT_EQ(0, flag);
  ASSERT_TRUE(TickUntilPrinted(peer, "DONE")) << Describe();
  const std::vector<std::string> lines = tqn::test::log_lines(peer.output());
  ASSERT_EQ(3u, lines.size()) << Describe();
  const std::string prefix = "INVITED ";
  const std::string suffix = "@conference." + std::string(xenlink_test::kDomain) + " " + Jid("a");
  EXPECT_EQ(0u, lines[1].rfind(prefix, 0)) << lines[1];
  ASSERT_GT(lines[1].size(), prefix.size() + suffix.size()) << lines[1];
  EXPECT_EQ(suffix, lines[1].substr(lines[1].size() - suffix.size())) << lines[1];
}

// A text sent into a frozen server that then dies: the server never answered it, so it stays
// queued (state 1, its send info still sending, no failure notice). Once a new server runs and
// the wrapper has signed on again after its back-off, it goes out again under its id by itself;
// a resend the user asks for meanwhile sends nothing more, and B gets it once.
TEST_F(MessengerRigTest, ATextLostWithTheServerIsSentAgainAfterTheReconnectionAndArrivesOnce) {
  UseFakeClock();
  MessengerRigUser& a = AddRigUser("a");
  ExpectSignedOn(a);
  const std::string b = Jid("b");
  KnowBuddy(a, b);
  ASSERT_TRUE(SendInfosLoaded(a));
  // The suite's server runs again however the test ends.
  struct ServerBack {
    ~ServerBack() {
      if (!started_) started_ = server_->start();
    }
  } back;

  ASSERT_TRUE(server_->signal(SIGSTOP));
  const Jvt::CStringW id = SendText(a, b, L"into the frozen server");
  EXPECT_EQ(1, StateOf(a, b, id));
  a.ui.stateChanges.clear();
  // Killed while frozen: it never read the message, and it says nothing to the client.
  ASSERT_TRUE(server_->signal(SIGKILL));
  server_->stop();
  started_ = false;
  // The loss reaches the wrapper with the client's events (the client's own state says
  // disconnected a turn earlier).
  ASSERT_TRUE(TickUntil([&] { return a.wrapper()->pendingMessages().empty(); }, 30, /*paced=*/true)) << Describe();
  EXPECT_EQ(0, a.wrapper()->IsXmppConnected());
  using StateChange = testing::RecordingMessengerUI::StateChange;
  EXPECT_EQ(1, StateOf(a, b, id));
  EXPECT_EQ(1, SendInfoFlag(a, id));
  EXPECT_EQ((std::vector<StateChange>{}), a.ui.stateChanges);
  EXPECT_TRUE(a.wrapper()->pendingMessages().empty());

  started_ = server_->start();
  ASSERT_TRUE(started_) << Describe();
  tqn::test::peer_t& inbox = SlixPeer("inbox", "b", {Jid("a")});
  // The wrapper's own reconnect: the back-off's seconds pass on the fake clock, an attempt's at
  // the pace of real time (the server's work is real).
  const int64_t connects = a.wrapper()->signOnCount();
  auto last = std::chrono::steady_clock::now();
  ASSERT_TRUE(tqn::test::wait_until([&] {
    const auto now = std::chrono::steady_clock::now();
    const int64_t real = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
    last = now;
    clock_->advance_ms(a.wrapper()->isConnecting() != 0 ? std::min<int64_t>(real, 100) : 1000);
    TickAll();
    return a.messenger->count("OnConnectReturn(0)") == 2;
  }, 90)) << Describe();
  EXPECT_EQ(1, a.wrapper()->IsXmppConnected());
  EXPECT_GT(a.wrapper()->signOnCount(), connects);
  ASSERT_TRUE(TickUntilPrinted(inbox, "READY")) << Describe();
  // Signed on again, the message went out again by itself; the user's resend while it is on its
  // way sends nothing more.
  COrvaChatSession* session = Data(a)->FindChatSessionByID(W(b));
  ASSERT_NE(nullptr, session);
  a.Use();
  if (a.wrapper()->pendingMessages().count(id) != 0)
    EXPECT_TRUE(a.messenger->ResendPendingMessageForSession(session, id, L""));
  ASSERT_TRUE(TickUntil([&] { return StateOf(a, b, id) == 2; }, 30, /*paced=*/true)) << Describe();
  EXPECT_EQ(-1, SendInfoFlag(a, id));
  // A later text comes after anything the server still had of the first.
  const Jvt::CStringW after = SendText(a, b, L"after the resend");
  ASSERT_TRUE(TickUntilPrinted(inbox, GotLine(after, "after the resend"))) << Describe();
  EXPECT_EQ((std::vector<std::string>{GotLine(id, "into the frozen server"), GotLine(after, "after the resend")}),
            Got(inbox))
      << Describe();
}

// ---- actions on a message over the server

class MessengerRigActionTest : public MessengerRigTest {
 protected:
  // Users `a` and `b` signed on, each the other's buddy; with the notification managers given.
  std::pair<MessengerRigUser*, MessengerRigUser*> SignedOnPair(const std::string& a, const std::string& b,
                                                               COrvaNotificationMgr* notifyA = nullptr,
                                                               COrvaNotificationMgr* notifyB = nullptr) {
    // A's send infos are read before B is made: B's messenger would take the loader's answer.
    MessengerRigUser& ua = AddRigUser(a);
    ua.notificationMgr = notifyA;
    ExpectSignedOn(ua);
    EXPECT_TRUE(SendInfosLoaded(ua));
    MessengerRigUser& ub = AddRigUser(b);
    ub.notificationMgr = notifyB;
    ExpectSignedOn(ub);
    KnowBuddy(ua, Jid(b));
    KnowBuddy(ub, Jid(a));
    return {&ua, &ub};
  }
  // A's text to B, stored at both ends and sent (its server time known) at A's: its id.
  Jvt::CStringW TextFromAToB(MessengerRigUser& a, const std::string& aj, MessengerRigUser& b, const std::string& bj,
                             const wchar_t* body) {
    const Jvt::CStringW id = SendText(a, bj, body);
    EXPECT_TRUE(TickUntil([&] { return StateOf(a, bj, id) == 2 && Copy(b, aj, id) != nullptr; })) << Describe();
    return id;
  }
  static IOrvaMessage* Copy(MessengerRigUser& u, const std::string& session, const Jvt::CStringW& id) {
    return Data(u)->FindSessionMessage(W(session), id);
  }
  void ExpectRoomActionOfC(const std::string& kind, const std::string& owner, bool applied);
  void ExpectThirdPartysRevokeTurnedAway(const std::string& actor, const char* refusedBy);
  // Until the user's receive road took a stanza of `from`'s account.
  bool ReceivedFrom(MessengerRigUser& u, const std::string& from) {
    return TickUntil([&] {
      return std::any_of(u.im.received.begin(), u.im.received.end(),
                         [&](const testing::ReceivedIMTap::Received& r) { return r.from.rfind(from, 0) == 0; });
    }, 60, /*paced=*/true);
  }
};

// PBX notices (a voice mail: its unread count, operator and id) reach A's user interface and
// the application when the telephone service sends them through the server (the host's word,
// which only its admins may ask for) or A's other device passes one on to this one; the same
// notice from another user is dropped by the sender rule, and nobody is told.
TEST_F(MessengerRigActionTest, PbxNoticesFromTheServiceOrMyOtherDeviceAreToldAndAnotherUsersAreDropped) {
  MessengerRigUser& a = AddRigUser("a", "desk");
  ExpectSignedOn(a);
  const std::string aj = Jid("a");
  server_->set_token(xenlink_test::kOperator, Token(xenlink_test::kOperator));

  // A user may not have the server send one.
  tqn::test::peer_t& asked = SlixPeer("pbx", "c", {Account("a"), "kind=6;unread=1"});
  ASSERT_TRUE(asked.wait_exit(60)) << Describe();
  EXPECT_EQ(tqn::test::log_lines("ERROR forbidden\nDONE\n"), tqn::test::log_lines(asked.output()));

  tqn::test::peer_t& service =
      peers_.start(*server_, "pbx", std::string(xenlink_test::kOperator) + "@" + xenlink_test::kDomain,
                   Token(xenlink_test::kOperator), {Account("a"), "kind=6;unread=3;operator=Front desk;voicemail=vm-42"});
  ASSERT_TRUE(TickUntil([&] { return a.ui.pbxInfos.size() == 1; }, 60, /*paced=*/true)) << Describe();
  EXPECT_EQ(1, a.ui.pbxInfos[0].voiceMail);
  EXPECT_EQ(3u, a.ui.pbxInfos[0].unreadCount);
  EXPECT_EQ(L"Front desk", a.ui.pbxInfos[0].operatorText);
  EXPECT_EQ(L"vm-42", a.ui.pbxInfos[0].voiceMailId);
  ASSERT_TRUE(service.wait_exit(60)) << Describe();
  EXPECT_EQ(tqn::test::log_lines("SENT\nDONE\n"), tqn::test::log_lines(service.output()));

  tqn::test::peer_t& mine = peers_.start(*server_, "act", aj + "/phone", Token(Account("a")),
                                         {aj + "/desk", "pbxActionKind=5;pbxUnreadCount=0;pbxOperator=Desk 2"});
  ASSERT_TRUE(TickUntil([&] { return a.ui.pbxInfos.size() == 2; }, 60, /*paced=*/true)) << Describe();
  EXPECT_EQ(0, a.ui.pbxInfos[1].voiceMail);
  EXPECT_EQ(L"Desk 2", a.ui.pbxInfos[1].operatorText);
  EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{1, 3}, {0, 0}}), a.util.pbxActions);
  ASSERT_TRUE(mine.wait_exit(60)) << Describe();

  tqn::test::log_capture log;
  tqn::test::peer_t& other = SlixPeer("act", "c", {aj, "pbxActionKind=6;pbxUnreadCount=9"});
  ASSERT_TRUE(ReceivedFrom(a, Jid("c"))) << Describe();
  ASSERT_TRUE(other.wait_exit(60)) << Describe();
  EXPECT_EQ(1u, log.count("WARNING", "[COrvaMessenger::PbxActionInfoRcvd] sender may not raise this action, dropped."));
  EXPECT_EQ(2u, a.ui.pbxInfos.size());
  EXPECT_EQ(2u, a.util.pbxActions.size());
}

// A edits its text to B, then revokes it: B's copy takes the new text (slot 130), then is gone
// from B's session and file (slot 129).
TEST_F(MessengerRigActionTest, ARevokeAndAnEditOfMyMessageChangeThePeersCopy) {
  auto [pa, pb] = SignedOnPair("a", "b");
  MessengerRigUser& a = *pa;
  MessengerRigUser& b = *pb;
  const Jvt::CStringW id = TextFromAToB(a, Jid("a"), b, Jid("b"), L"first words");
  ASSERT_NE(nullptr, Copy(b, Jid("a"), id));
  EXPECT_EQ(L"first words", Copy(b, Jid("a"), id)->GetBody());

  a.Use();
  EditMessageRequest_s edit;
  edit.messageId = id;
  edit.newBody = L"second thoughts";
  ASSERT_NE(0, a.messenger->DoEditMessage(W(Jid("b")), edit));
  ASSERT_TRUE(TickUntil([&] { return b.ui.count("Indicate_EditMessageResult") == 1; })) << Describe();
  ASSERT_NE(nullptr, Copy(b, Jid("a"), id));
  EXPECT_EQ(L"second thoughts", Copy(b, Jid("a"), id)->GetBody());
  EXPECT_EQ(0, b.ui.count("Indicate_RevokeMessageResult"));

  a.Use();
  ASSERT_NE(0, a.messenger->DoRevokeMessage(W(Jid("b")), id, 0));
  ASSERT_TRUE(TickUntil([&] { return b.ui.count("Indicate_RevokeMessageResult") == 1; })) << Describe();
  EXPECT_EQ(nullptr, Copy(b, Jid("a"), id));
  EXPECT_EQ(std::vector<std::string>{}, StoredIds(b, Jid("a")));
  EXPECT_EQ(1, b.ui.count("Indicate_EditMessageResult"));
}

// ---- files over the server (the upload itself is the web service's: its result is given)

// A picture from the user to `to` whose upload the web service then reports done with the
// object key and web file id: the message's id.
Jvt::CStringW UploadedPictureTo(MessengerRigUser& u, const std::string& to, const std::string& name,
                                const wchar_t* objectKey, const wchar_t* webFileId) {
  const std::string path = tqn::test::tmp_path(name);
  EXPECT_TRUE(tqn::test::write_file(path, std::string(2048, 'p')));
  SendMessageRequest_s r;
  r.sessionId = W(to);
  r.type = 1;
  r.localPath = W(path);
  SendMessageResult_s result;
  u.Use();
  EXPECT_EQ(0, static_cast<IMUCSink&>(*u.messenger).SendMessageInput(result, r));
  EXPECT_FALSE(result.s[3].IsEmpty()) << "the upload started";
  EXPECT_EQ(0, static_cast<KV_webservice::IOrvaFileServiceSink&>(*u.messenger)
                   .MM_OnUploadFile(result.s[3], 0, objectKey, webFileId, 2048));
  return result.s[1];
}

// The uploaded picture's message goes on the wire with both of the upload's ids.
TEST_F(MessengerRigTest, AnUploadedPicturesMessageReachesThePeerWithBothIds) {
  auto [pa, pinbox] = SignedOnWithInbox();
  ASSERT_FALSE(HasFatalFailure());
  MessengerRigUser& a = *pa;
  tqn::test::peer_t& inbox = *pinbox;
  const std::string b = Jid("b");
  const Jvt::CStringW id = UploadedPictureTo(a, b, "rig-upload.jpg", L"obj-key-1", L"web-file-1");
  EXPECT_EQ(1, StateOf(a, b, id));
  const std::string line = "FILE " + xenlink_test::narrow(id) + " obj-key-1 web-file-1";
  ASSERT_TRUE(TickUntilPrinted(inbox, line)) << Describe();
  ASSERT_TRUE(TickUntil([&] { return StateOf(a, b, id) == 2; })) << Describe();
}

// A GIF message reaches the peer with the GIF's id in its record.
TEST_F(MessengerRigTest, AGifMessageReachesThePeerWithItsGifId) {
  auto [pa, pinbox] = SignedOnWithInbox();
  ASSERT_FALSE(HasFatalFailure());
  MessengerRigUser& a = *pa;
  tqn::test::peer_t& inbox = *pinbox;
  SendMessageRequest_s r;
  r.type = 12;
  r.sessionId = W(Jid("b"));
  r.giphyId = L"rigGif-1";
  Jvt::CStringW id;
  a.Use();
  ASSERT_EQ(0, a.messenger->SendGiphyMessage(r, id));
  ASSERT_TRUE(TickUntilPrinted(inbox, "GIPHY " + xenlink_test::narrow(id) + " rigGif-1")) << Describe();
}

// A's picture to B: when the web service reports A's deletion of the file, A revokes the
// message (silently) and wipes it; B's copy leaves B's session.
TEST_F(MessengerRigActionTest, AFileDeletedOnTheServerTakesItsMessageFromThePeersSession) {
  auto [pa, pb] = SignedOnPair("a", "b");
  MessengerRigUser& a = *pa;
  MessengerRigUser& b = *pb;
  const std::string aj = Jid("a"), bj = Jid("b");
  const Jvt::CStringW id = UploadedPictureTo(a, bj, "rig-delete.jpg", L"obj-key-2", L"web-file-2");
  ASSERT_TRUE(TickUntil([&] { return StateOf(a, bj, id) == 2 && Copy(b, aj, id) != nullptr; })) << Describe();
  ASSERT_NE(nullptr, Copy(b, aj, id)->PeekFile());
  EXPECT_EQ(L"web-file-2", Copy(b, aj, id)->PeekFile()->GetWebFileId());

  a.Use();
  EXPECT_EQ(0, static_cast<KV_webservice::IOrvaFileServiceSink&>(*a.messenger).MM_OnDeleteFile(L"del-1", 0, L"web-file-2"));
  EXPECT_EQ(nullptr, Data(a)->FindMessage(W(bj), id));
  EXPECT_EQ(1, a.ui.count("UI_Slot110"));
  EXPECT_EQ(1, a.ui.count("UI_Slot095"));
  ASSERT_TRUE(TickUntil([&] { return Copy(b, aj, id) == nullptr; }, 60, /*paced=*/true)) << Describe();
  EXPECT_EQ(std::vector<std::string>{}, StoredIds(b, aj));
}

// C (a slixmpp client) sends B a revoke of A's text, the session named as A's, its actor
// `actor`'s account; B's messenger (its receive road or its authority check, by the log line
// `refusedBy`) turns it away: the text stays and nobody is told.
void MessengerRigActionTest::ExpectThirdPartysRevokeTurnedAway(const std::string& actor, const char* refusedBy) {
  const std::string aj = Jid("a"), bj = Jid("b"), cj = Jid("c");
  auto [pa, pb] = SignedOnPair("a", "b");
  MessengerRigUser& b = *pb;
  const Jvt::CStringW id = TextFromAToB(*pa, aj, b, bj, L"mine to keep");
  ASSERT_NE(nullptr, Copy(b, aj, id));
  const std::string time = std::to_string(Copy(b, aj, id)->GetServerTime());

  tqn::test::log_capture log;
  tqn::test::peer_t& peer =
      SlixPeer("act", "c",
               {bj, "revoke.peerJid=" + aj + ";revoke.sender=" + Jid(actor) + ";revoke.to=" + bj +
                        ";revoke.messageId=" + xenlink_test::narrow(id) + ";revoke.messageTime=" + time +
                        ";revoke.actionTime=" + time});
  ASSERT_TRUE(ReceivedFrom(b, cj)) << Describe();
  ASSERT_TRUE(peer.wait_exit(60)) << Describe();
  EXPECT_EQ(tqn::test::log_lines("SENT\nDONE\n"), tqn::test::log_lines(peer.output())) << Describe();
  EXPECT_EQ(1u, log.count("WARNING", refusedBy));
  ASSERT_NE(nullptr, Copy(b, aj, id));
  EXPECT_EQ(L"mine to keep", Copy(b, aj, id)->GetBody());
  EXPECT_EQ(std::vector<std::string>{xenlink_test::narrow(id)}, StoredIds(b, aj));
  EXPECT_EQ(0, b.ui.count("Indicate_RevokeMessageResult"));
}

// Naming itself as the one who revokes: C did not send the message.
TEST_F(MessengerRigActionTest, AThirdPartysRevokeOfAnothersMessageIsRefused) {
  ExpectThirdPartysRevokeTurnedAway("c", "refused: ");
}

// Naming A as the one who revokes: the stanza is C's, so the receive road drops it.
TEST_F(MessengerRigActionTest, ARevokeNamingAnotherActorThanItsSenderIsDropped) {
  ExpectThirdPartysRevokeTurnedAway("a", "dropped a revoke action");
}

// In a room C (a slixmpp client) hosts, with A and B in it, A posts a text; at its first sight
// of it C acts on it (`kind` "revoke" or "edit"). B's messenger knows the group's owner from its
// group data: `owner`'s account. Whether B applied the action: slot 129 or 130 told, the text
// gone or rewritten; refused: a warning, the text as A posted it. A's messenger judges alike.
void MessengerRigActionTest::ExpectRoomActionOfC(const std::string& kind, const std::string& owner, bool applied) {
  const std::string aj = Jid("a"), bj = Jid("b"), cj = Jid("c"), room = Room("room");
  auto [pa, pb] = SignedOnPair("a", "b");
  MessengerRigUser& a = *pa;
  MessengerRigUser& b = *pb;
  ASSERT_NE(nullptr, Data(a)->AddOrUpdateGroup(W(Jid(owner)), W(room), L"Team", L"1", 0, 0));
  ASSERT_NE(nullptr, Data(b)->AddOrUpdateGroup(W(Jid(owner)), W(room), L"Team", L"1", 0, 0));
  const std::string part = kind + ".";
  std::string fields = part + "peerJid=" + cj + ";" + part + "sender=" + cj + ";" + part + "to=" + room + ";" + part +
                       "groupId=" + room + ";" + part + "messageId={id};" + part + "messageTime={time}";
  fields += kind == "edit" ? ";edit.newBody=not yours;edit.editTime=9999999999999;cmd=3" : ";revoke.actionTime={time}";
  tqn::test::log_capture log;
  tqn::test::peer_t& peer = SlixPeer("roomact", "c", {room, aj + "," + bj, aj, fields});
  ASSERT_TRUE(TickUntilPrinted(peer, "PRESENT")) << Describe();

  const Jvt::CStringW id = SendText(a, room, L"posted by a", /*group=*/true);
  // B has it first (C acts once the room sent it on): it is announced, whatever comes next.
  const NewMessage post{W(room), W(aj), id};
  ASSERT_TRUE(TickUntil([&] { return std::count(b.ui.newMessages.begin(), b.ui.newMessages.end(), post) == 1; },
                        60, /*paced=*/true))
      << Describe();
  const char* slot = kind == "edit" ? "Indicate_EditMessageResult" : "Indicate_RevokeMessageResult";
  // A's messenger, in the room too, judges the action on its own copy alike.
  const std::string refused = "refused: " + cj;
  ASSERT_TRUE(TickUntil([&] { return applied ? a.ui.count(slot) == 1 && b.ui.count(slot) == 1
                                             : log.count("WARNING", refused) == 2; },
                        60, /*paced=*/true))
      << Describe();
  ASSERT_TRUE(peer.wait_exit(60)) << Describe();
  EXPECT_EQ(tqn::test::log_lines("PRESENT\nSENT\nDONE\n"), tqn::test::log_lines(peer.output())) << Describe();
  EXPECT_EQ(applied ? 1 : 0, b.ui.count(slot));
  EXPECT_EQ(applied ? 0u : 2u, log.count("WARNING", refused));
  if (applied && kind == "revoke") {
    EXPECT_EQ(nullptr, Copy(b, room, id));
    EXPECT_EQ(std::vector<std::string>{}, StoredIds(b, room));
    return;
  }
  ASSERT_NE(nullptr, Copy(b, room, id));
  EXPECT_EQ(applied ? L"not yours" : L"posted by a", Copy(b, room, id)->GetBody());
  EXPECT_EQ(std::vector<std::string>{xenlink_test::narrow(id)}, StoredIds(b, room));
}

// A member may not revoke another member's message.
TEST_F(MessengerRigActionTest, AMembersRevokeOfAnothersGroupMessageIsRefused) {
  ExpectRoomActionOfC("revoke", "a", /*applied=*/false);
}

// The group's owner may.
TEST_F(MessengerRigActionTest, TheOwnersRevokeOfAMembersGroupMessageIsApplied) {
  ExpectRoomActionOfC("revoke", "c", /*applied=*/true);
}

// Nobody but its sender edits a message, the owner included.
TEST_F(MessengerRigActionTest, TheOwnersEditOfAMembersGroupMessageIsRefused) {
  ExpectRoomActionOfC("edit", "c", /*applied=*/false);
}

// ---- calls over the server

// A invites B to a meeting: B's messenger rings (its notification manager's listener). B's
// second device (a messenger signed on as B with another resource) accepts: A hears of it, and
// B's first messenger, seeing its own account's accept, forgets the meeting, so A's repeated
// invitation rings there anew.
TEST_F(MessengerRigActionTest, AnAcceptOnMyOtherDeviceEndsTheRingingAndARepeatedInvitationRingsAnew) {
  testing::ChannelListenerNotificationMgr atA, atB, atPhone;
  auto [pa, pb] = SignedOnPair("a", "b", &atA, &atB);
  MessengerRigUser& a = *pa;
  MessengerRigUser& b = *pb;
  MessengerRigUser& phone = AddRigUser("b", "phone");
  phone.notificationMgr = &atPhone;
  ExpectSignedOn(phone);
  KnowBuddy(phone, Jid("a"));
  const auto call = [](int32_t action) {
    COrvaNSDataBody body;
    body.meetingNumber = 4711;
    tqn_xmpp::CallInviteInfo c;
    c.action = action;
    EXPECT_NE(0, body.FlatternToBodyString(&c.rawText));
    c.caption = "Video meeting";
    c.myDeviceId = L"dev-1";
    return c;
  };
  const auto tracked = [](MessengerRigUser& u) {
    u.Use();
    return u.messenger->member_as<CallActionTracker>(MessengerMember::CallActionTracker)->Find(4711) != nullptr;
  };
  Jvt::CStringW id;
  a.Use();
  ASSERT_EQ(1, a.messenger->SendCallAction(call(1), W(Jid("b")), id));
  ASSERT_TRUE(TickUntil([&] { return atB.listener.Count("OnInviteReceived") == 1; }, 60, /*paced=*/true))
      << Describe();
  EXPECT_TRUE(tracked(b));

  phone.Use();
  ASSERT_EQ(1, phone.messenger->SendCallAction(call(2), W(Jid("a")), id));
  ASSERT_TRUE(TickUntil([&] { return atA.listener.Count("OnAcceptReceived") == 1; }, 60, /*paced=*/true))
      << Describe();
  ASSERT_TRUE(TickUntil([&] { return !tracked(b); }, 60, /*paced=*/true)) << Describe();

  a.Use();
  ASSERT_EQ(1, a.messenger->SendCallAction(call(1), W(Jid("b")), id));
  ASSERT_TRUE(TickUntil([&] { return atB.listener.Count("OnInviteReceived") == 2; }, 60, /*paced=*/true))
      << Describe();
  EXPECT_TRUE(tracked(b));
  // The accept was told on B's first messenger too (its ringing stops), once.
  EXPECT_EQ(1, atB.listener.Count("OnAcceptReceived"));
}

// Run only as the child of the next test: a failing assertion while a peer runs. It writes the
// peer's process id to the file the parent names.
TEST_F(MessengerRigTest, DISABLED_FailsWhileAPeerRuns) {
  const char* pidFile = std::getenv("MM_RIG_PEER_PID_FILE");
  ASSERT_NE(nullptr, pidFile);
  tqn::test::peer_t& peer = SlixPeer("plain", "slix", {Jid("nobody")});
  ASSERT_TRUE(peer.running());
  ASSERT_TRUE(tqn::test::write_file(pidFile, std::to_string(peer.pid())));
  ASSERT_TRUE(false) << "deliberate failure with a peer running";
}

TEST_F(MessengerRigTest, APeerIsReapedWhenAnAssertionFails) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  const std::string pidFile = tqn::test::tmp_path("rig-peer.pid");
  const std::string out = tqn::test::tmp_path("rig-peer-child.log");
  const int rc = tqn::test::sh("MM_RIG_PEER_PID_FILE='" + pidFile + "' '" + std::string(self) +
                               "' --gtest_also_run_disabled_tests"
                               " --gtest_filter=MessengerRigTest.DISABLED_FailsWhileAPeerRuns > '" +
                               out + "' 2>&1");
  const std::string log = tqn::test::read_file(out);
  EXPECT_NE(0, rc) << log;
  EXPECT_NE(std::string::npos, log.find("deliberate failure with a peer running")) << log;
  const pid_t pid = static_cast<pid_t>(std::atoi(tqn::test::read_file(pidFile).c_str()));
  ASSERT_GT(pid, 0) << log;
  // The peer would run for a minute by itself: gone now means the fixture stopped and reaped it.
  const bool gone = ::kill(pid, 0) != 0 && errno == ESRCH;
  if (!gone) tqn::test::child_guard(pid).stop();
  EXPECT_TRUE(gone) << "peer " << pid << " outlived the failed test";
}

}  // namespace
}  // namespace ns_orva_messager
