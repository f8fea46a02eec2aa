// The messenger's XMPP wrapper over the real client against the test server (prosody in this
// program's own network namespace): sign-on with a token, a refused token and its refresh, a
// conflicting login (a slixmpp client), a cluster switch, a server shutdown and restart, a forced
// sign-out, an untrusted certificate, signing a device out, availability alerts, and a backlog
// of stored messages at sign-on. Waits are bounded; nothing is timed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kestrinptappmodule/mmessager/MMMUCInterfaces.h"
#include "kestrinptappmodule/mmessager/MMOrvaMessage.h"
#include "kestrinptappmodule/mmessager/MMXmppWrapper.h"
#include "kestrinptappmodule/mmessager/testing/RecordingMMXmppSink.h"
#include "kestrinptappmodule/mmessager/tests/xmpp_wrapper_fixture.h"
#include "outside/xenlink/tests/client_driver.h"
#include "outside/xenlink/tests/prosody_rig.h"
#include "outside/xenlink/xmpp_client_impl.h"
#include "platform/trust/trust.h"
#include "tools/testing/certs.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "tools/testing/wait.h"

namespace ns_orva_messager {
namespace {

using testing::RecordingMMXmppSink;
using wrapper_test::WrapperTestMUCSink;

class XmppWrapperServer : public xenlink_test::server_suite {
 protected:
  void SetUp() override {
    server_suite::SetUp();
    if (HasFatalFailure()) return;
    w = std::make_unique<COrvaMMXmppWrapper>();
    ASSERT_NE(w->GetXmppClient(), nullptr);
    w->SetMessengerSink(&sink);
    w->SetMUCSink(&muc);
  }
  void TearDown() override { w.reset(); }

  // The messenger's answers for this user on the test server.
  void Configure(const std::string& user, const std::string& token, const std::string& resource = "room") {
    sink.server = L"127.0.0.1";
    sink.port = xenlink_test::kTlsPort;
    sink.jid = Jvt::UTF8ToWide(user + "@" + xenlink_test::kDomain);
    sink.token = Jvt::UTF8ToWide(token);
    sink.resource = Jvt::UTF8ToWide(resource);
    sink.presence.presence = 1;
    sink.verifySsl = 1;
    sink.caPath = server_->ca_file;
    sink.deviceId = Jvt::UTF8ToWide("dev-" + resource);
    sink.deviceName = L"Room";
  }
  // Heartbeats (which tick the client) until cond holds; bounded.
  bool Pump(const std::function<bool()>& cond, int seconds = 30) {
    return tqn::test::wait_until(
        [&] {
          w->HeartBeat();
          return cond();
        },
        seconds);
  }
  int Results(const std::string& prefix) const {
    int n = 0;
    for (const std::string& a : sink.ArgsOf("OnConnectReturn")) n += a.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  bool SignedOn(int times = 1) {
    return Pump([&] { return Results("0|") >= times && w->IsXmppConnected() != 0; });
  }
  std::string Describe() const {
    std::string out;
    for (const std::string& c : sink.calls) {
      if (c.rfind("OnConnectReturn", 0) == 0 || c.rfind("AskUser", 0) == 0 || c.rfind("Refresh", 0) == 0) {
        out += c + "\n";
      }
    }
    return out + server_->log_tail();
  }

  RecordingMMXmppSink sink;
  WrapperTestMUCSink muc;
  std::unique_ptr<COrvaMMXmppWrapper> w;
};

TEST_F(XmppWrapperServer, SignsOnWithATokenAndReportsTheServersTime) {
  server_->set_token("wanda", "tok-wanda");
  Configure("wanda", "tok-wanda");
  const int64_t before = Jvt::Time::Now().ToInternalValue() / 1000;
  ASSERT_EQ(w->DoSignOn(), 0);
  ASSERT_TRUE(SignedOn()) << Describe();
  const int64_t after = (Jvt::Time::Now().ToInternalValue() + 999) / 1000;
  const std::string args = sink.ArgsOf("OnConnectReturn").front();
  const size_t bar = args.find('|', 2);
  const int64_t serverMs = std::strtoll(args.substr(2, bar - 2).c_str(), nullptr, 10);
  EXPECT_GE(serverMs, before);
  EXPECT_LE(serverMs, after);
  EXPECT_NE(w->IsXmppConnected(), 0);
  EXPECT_EQ(w->alertsSupported(), 1);
  EXPECT_EQ(w->GetXmppDomain(), Jvt::UTF8ToWide(xenlink_test::kDomain));
  EXPECT_NE(w->signOnStamp(), 0);
  // The full JID the server bound to the session, through the client's place 15.
  Jvt::CStringW bound;
  EXPECT_EQ(w->GetBoundText(bound), 1);
  EXPECT_EQ(bound, Jvt::UTF8ToWide(std::string("wanda@") + xenlink_test::kDomain + "/room"));
  w->ResetConnectionState();
  EXPECT_EQ(w->GetBoundText(bound), 0);
  EXPECT_TRUE(bound.IsEmpty());
}

TEST_F(XmppWrapperServer, AWrongTokenAsksForANewOne) {
  server_->set_token("wendy", "right");
  Configure("wendy", "wrong");
  ASSERT_EQ(w->DoSignOn(), 0);
  ASSERT_TRUE(Pump([&] { return sink.Count("RefreshXmppToken") > 0; })) << Describe();
  EXPECT_EQ(Results("16|"), 1);
  EXPECT_EQ(Results("0|"), 0);
  EXPECT_EQ(sink.Count("NotifyConnectStarting"), 1);
  // The new token signs on.
  sink.token = L"right";
  ASSERT_EQ(w->DoSignOn(), 0);
  EXPECT_TRUE(SignedOn()) << Describe();
}

TEST_F(XmppWrapperServer, ALoginTakingTheSameResourceParksUntilTheNextSignOn) {
  server_->set_token("wes", "tw");
  Configure("wes", "tw");
  ASSERT_EQ(w->DoSignOn(), 0);
  ASSERT_TRUE(SignedOn()) << Describe();
  // Another client signs on with the same resource.
  const std::string out = tqn::test::tmp_path("wrapper-slix.txt"), err = tqn::test::tmp_path("wrapper-slix.err");
  tqn::test::peer_t slix(XENLINK_PYTHON,
                         {XENLINK_SLIX_PEER, "device", std::string("wes@") + xenlink_test::kDomain + "/room", "tw",
                          "127.0.0.1", std::to_string(xenlink_test::kTlsPort), server_->ca_file, "dev-slix", "Slix"},
                         out, err);
  ASSERT_TRUE(slix.started());
  ASSERT_TRUE(Pump([&] { return w->isStreamConflict() != 0; })) << Describe() << tqn::test::read_file(err);
  EXPECT_EQ(Results("1|"), 1);
  const int attempts = sink.Count("NotifyConnectStarting");
  // No automatic attempt while parked (a few seconds stand for any wait: a conflict keeps the
  // reconnect step from running at all, which the fake-clock suite shows over ten minutes).
  Pump([] { return false; }, 3);
  EXPECT_EQ(sink.Count("NotifyConnectStarting"), attempts);
  // The explicit sign-on takes the resource back.
  ASSERT_EQ(w->DoSignOn(), 0);
  EXPECT_TRUE(SignedOn(2)) << Describe();
  EXPECT_TRUE(tqn::test::wait_until([&] { return tqn::test::read_file(out).find("STREAM_ERROR") != std::string::npos; }))
      << tqn::test::read_file(out) << tqn::test::read_file(err);
}

TEST_F(XmppWrapperServer, AClusterSwitchReachesTheMessengerWithTheNewHost) {
  server_->set_token("wim", "tw");
  server_->set_token(xenlink_test::kOperator, "t-ops");
  Configure("wim", "tw");
  ASSERT_EQ(w->DoSignOn(), 0);
  ASSERT_TRUE(SignedOn()) << Describe();
  xenlink_test::client_driver ops;
  ASSERT_EQ(ops.client->Connect(xenlink_test::login_for(*server_, xenlink_test::kOperator, "t-ops", "ops"), nullptr),
            0);
  ASSERT_TRUE(ops.wait_signed_on()) << ops.describe();
  auto* raw = static_cast<outside::xenlink::XmppClient*>(ops.client);
  ASSERT_EQ(raw->SendRaw("<iq type='set' id='sw1' to='" + std::string(xenlink_test::kDomain) +
                         "'><switch xmlns='orva:cluster' to='c2.example.test:5299' user='wim@" +
                         xenlink_test::kDomain + "'/></iq>"),
            0);
  ASSERT_TRUE(Pump([&] {
    ops.client->Tick();
    return sink.Count("OnClusterSwitched") > 0;
  })) << Describe();
  EXPECT_EQ(sink.LastArgs("OnClusterSwitched"), "c2.example.test:5299");
  EXPECT_EQ(Results("1|"), 1);
  EXPECT_EQ(w->serverAsked(), 1);
  EXPECT_TRUE(w->reconnectStamp().is_null());
}

TEST_F(XmppWrapperServer, AServerShutdownIsRetriedOnceTheServerIsBack) {
  server_->set_token("will", "tw");
  Configure("will", "tw");
  ASSERT_EQ(w->DoSignOn(), 0);
  ASSERT_TRUE(SignedOn()) << Describe();
  server_->stop();
  const bool lost = Pump([&] { return w->isConnecting() == 0; });
  started_ = server_->start();
  ASSERT_TRUE(lost) << Describe();
  ASSERT_TRUE(started_) << server_->log_tail();
  EXPECT_EQ(w->serverAsked(), 1);
  EXPECT_GE(w->reconnectInterval(), 10);
  EXPECT_LE(w->reconnectInterval(), 24);
  // The wait itself is the fake-clock suite's to show; here the drawn wait is taken as run out.
  EXPECT_FALSE(w->reconnectStamp().is_null());
  w->ElapseReconnectWaitForTesting();
  ASSERT_TRUE(SignedOn(2)) << Describe();
  EXPECT_EQ(sink.Count("NotifyConnectStarting"), 2);
}

TEST_F(XmppWrapperServer, AForcedSignOutParksAndSigningADeviceOutEndsItsSession) {
  server_->set_token("wyn", "tw");
  Configure("wyn", "tw");
  ASSERT_EQ(w->DoSignOn(), 0);
  ASSERT_TRUE(SignedOn()) << Describe();
  // The wrapper signs the phone out.
  xenlink_test::client_driver phone;
  tqn_xmpp::XmppLoginInfo l = xenlink_test::login_for(*server_, "wyn", "tw", "phone");
  l.deviceId = L"dev-phone";
  ASSERT_EQ(phone.client->Connect(l, nullptr), 0);
  ASSERT_TRUE(phone.wait_signed_on()) << phone.describe();
  Jvt::CStringW reqId;
  ASSERT_EQ(w->KickoffDevice(L"phone", L"dev-phone", reqId), 1);
  EXPECT_FALSE(reqId.IsEmpty());
  ASSERT_TRUE(Pump([&] {
    phone.client->Tick();
    return !phone.sink.disconnects.empty();
  })) << phone.describe();
  // Code and flags both, with the phone's own log and the server's: a loss of the stream error
  // (code of a lost connection) tells apart from an error read without its mark.
  EXPECT_EQ(phone.sink.disconnects.front(),
            std::make_pair(int32_t(tqn_xmpp::kDiscStreamError), uint32_t(tqn_xmpp::kDiscFlagForcedSignOut)))
      << phone.describe() << server_->log_tail();
  // A device of mine signs the wrapper out: it parks.
  xenlink_test::client_driver desk;
  ASSERT_EQ(desk.client->Connect(xenlink_test::login_for(*server_, "wyn", "tw", "desk"), nullptr), 0);
  ASSERT_TRUE(desk.wait_signed_on()) << desk.describe();
  tqn_xmpp::WText deskReq;
  ASSERT_EQ(desk.client->SignDeviceOut(&deskReq, L"dev-room", L"room"), 0);
  ASSERT_TRUE(Pump([&] {
    desk.client->Tick();
    return w->isForceSignout() != 0;
  })) << Describe();
  const int attempts = sink.Count("NotifyConnectStarting");
  Pump([] { return false; }, 3);
  EXPECT_EQ(sink.Count("NotifyConnectStarting"), attempts);
}

// Sits between the client and the wrapper's IM sink: notes what the dispatch left in each
// record it handled (its position, whether an acknowledgement is owed, the answer).
class OwedAckTap final : public xenlink_test::recording_im_sink {
 public:
  explicit OwedAckTap(COrvaMMXmppWrapper* w) : w_(w) {}
  int32_t OnIMReceived(const tqn_xmpp::XmppMessageData& msg) override {
    const int32_t answer = w_->OnIMReceived(msg);
    seen.push_back(xenlink_test::narrow(msg.offlinePos) + " " + std::to_string(msg.needAck) + " " +
                   std::to_string(answer));
    return answer;
  }
  int32_t OnInitSessionAckTimes(const tqn_xmpp::NText& data) override { return w_->OnInitSessionAckTimes(data); }
  std::vector<std::string> seen;

 private:
  COrvaMMXmppWrapper* w_;
};

// B's 45 messages stored while A was away reach A's messenger at sign-on in order, each handed
// over once; the dispatch owes the server an acknowledgement at positions 20 and 40 only.
TEST_F(XmppWrapperServer, AStoredBacklogArrivesInOrderOwingAcknowledgementsAtEveryTwentieth) {
  server_->set_token("wbob", "tw");
  server_->set_token("wamy", "tw");
  xenlink_test::client_driver bob;
  ASSERT_EQ(bob.client->Connect(xenlink_test::login_for(*server_, "wbob", "tw", "desk"), nullptr), 0);
  ASSERT_TRUE(bob.wait_signed_on()) << bob.describe();
  for (int i = 1; i <= 45; ++i) {
    tqn_xmpp::XmppMessageData m;
    m.type = 1;
    m.to = Jvt::UTF8ToWide(std::string("wamy@") + xenlink_test::kDomain);
    m.body = Jvt::UTF8ToWide("backlog " + std::to_string(i));
    ASSERT_EQ(bob.client->GetIMMgr()->Send(&m), tqn_xmpp::kXmppOk);
  }
  ASSERT_TRUE(bob.tick_until([&] { return bob.im.acks.size() == 45; })) << bob.describe();

  Configure("wamy", "tw");
  std::vector<std::string> bodies;
  sink.makeMessage = [](const Jvt::CStringW& session, int32_t) -> IOrvaMessage* {
    return new COrvaMessage(session, nullptr, nullptr);
  };
  sink.takeReceived = [&](IOrvaMessage* m) {
    bodies.push_back(Jvt::WideToUTF8(m->GetBody().view()).GetString());
    COrvaMMXmppWrapper::FreeUnplacedMessage(dynamic_cast<COrvaMessage*>(m));
    return 1;
  };
  OwedAckTap tap(w.get());
  w->GetXmppClient()->SetIMMgrSink(&tap);
  ASSERT_EQ(w->DoSignOn(), 0);
  ASSERT_TRUE(SignedOn()) << Describe();
  ASSERT_TRUE(Pump([&] { return tap.seen.size() == 45; })) << tap.seen.size() << " seen";
  for (int i = 1; i <= 45; ++i) {
    EXPECT_EQ(bodies[i - 1], "backlog " + std::to_string(i));
    EXPECT_EQ(tap.seen[i - 1], std::to_string(i) + "/45 " + (i % 20 == 0 ? "1" : "0") + " 0");
  }
  // The read positions after the sign-on were the good notification (they may come after the
  // backlog: the buddy-group pages and the online buddies share the connection).
  EXPECT_TRUE(Pump([&] { return !w->goodNotificationTime().is_null(); }));
  w->GetXmppClient()->SetIMMgrSink(w.get());
}

TEST_F(XmppWrapperServer, AnUntrustedCertificateReachesTheTrustPromptParsed) {
  server_->set_token("wade", "tw");
  Configure("wade", "tw");
  tqn::test::cert_spec other;
  other.cn = "Other CA";
  other.ca = true;
  const auto otherCa = tqn::test::make_cert(other, nullptr, "wrapper-other-ca");
  ASSERT_TRUE(plat::trust::set_trusted_roots({otherCa.cert_file}, false));
  ASSERT_EQ(w->DoSignOn(), 0);
  const bool asked = Pump([&] { return sink.Count("AskUserToAcceptCert") > 0; });
  ASSERT_TRUE(plat::trust::set_trusted_roots({server_->ca_file}, false));
  ASSERT_TRUE(asked) << Describe();
  EXPECT_EQ(Results("20|"), 1);
  const std::string fp = xenlink_test::openssl_sha1_fingerprint(server_->server_cert.cert_file);
  ASSERT_FALSE(fp.empty());
  EXPECT_EQ(std::string(sink.lastCert.fingerPrint.view()), fp);
  EXPECT_FALSE(sink.lastCert.sn.IsEmpty());
  EXPECT_EQ(std::string(sink.lastCert.requestHost.view()).empty(), false);
}

TEST_F(XmppWrapperServer, AnAvailabilityAlertComesBackWithTheRequestsBuddyAndExpiry) {
  server_->set_token("walt", "tw");
  Configure("walt", "tw");
  ASSERT_EQ(w->DoSignOn(), 0);
  ASSERT_TRUE(SignedOn()) << Describe();
  ASSERT_EQ(w->alertsSupported(), 1);
  const Jvt::Time expiry = Jvt::Time::FromTimeT(std::time(nullptr) + 3600);
  const std::string buddy = std::string("zed@") + xenlink_test::kDomain;
  ASSERT_EQ(w->AddAvailableAlertBuddy(expiry, Jvt::UTF8ToWide(buddy)), 1);
  ASSERT_TRUE(Pump([&] { return sink.Count("OnAddAvailableAlertBuddy") > 0; })) << Describe();
  EXPECT_EQ(sink.LastArgs("OnAddAvailableAlertBuddy"),
            buddy + "|" + std::to_string(expiry.ToInternalValue() / 1000) + "|0|0");
  ASSERT_EQ(w->RemoveAvailableAlertBuddy(Jvt::UTF8ToWide(buddy)), 1);
  ASSERT_TRUE(Pump([&] { return sink.Count("OnRemoveAvailableAlertBuddy") > 0; })) << Describe();
  EXPECT_EQ(sink.LastArgs("OnRemoveAvailableAlertBuddy"), buddy + "|0|0");
}

}  // namespace
}  // namespace ns_orva_messager
