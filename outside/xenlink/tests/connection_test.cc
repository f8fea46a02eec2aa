// The client's connection against the XMPP test server: TLS through the network library, the
// loopback leg to libstrophe, SASL PLAIN with the token, sign-on data, and every way a session
// ends (refused token, conflict, shutdown, forced sign-out, untrusted certificate, a server
// that never answers).
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "outside/xenlink/tests/client_driver.h"
#include "outside/xenlink/tests/prosody_rig.h"
#include "platform/trust/trust.h"
#include "tools/testing/files.h"
#include "tools/testing/mountns.h"
#include "tools/testing/netns.h"
#include "tools/testing/peer.h"
#include "tools/testing/ports.h"
#include "tools/testing/wait.h"

namespace {

using namespace tqn_xmpp;
using xenlink_test::client_driver;
using xenlink_test::prosody_rig;

class XenlinkConnection : public xenlink_test::server_suite {
 protected:
  XmppLoginInfo login(const std::string& user, const std::string& token,
                      const std::string& resource = "desk") {
    return xenlink_test::login_for(*server_, user, token, resource);
  }
};

int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// libstrophe's end of the connection's loopback leg: the connected loopback socket of this
// process whose peer is a listening socket of this process (the leg's); -1 when there is none.
int LibraryLegSocket() {
  std::vector<uint16_t> listening;
  std::vector<std::pair<int, uint16_t>> connected;  // descriptor, peer port
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::atoi(e.path().filename().c_str());
    int type = 0, accepting = 0;
    socklen_t len = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM) continue;
    sockaddr_in self{}, peer{};
    socklen_t self_len = sizeof self, peer_len = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &self_len) != 0 || self.sin_family != AF_INET ||
        self.sin_addr.s_addr != htonl(INADDR_LOOPBACK))
      continue;
    len = sizeof accepting;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &len) == 0 && accepting) {
      listening.push_back(ntohs(self.sin_port));
    } else if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) == 0) {
      connected.emplace_back(fd, ntohs(peer.sin_port));
    }
  }
  for (const auto& [fd, port] : connected)
    if (std::find(listening.begin(), listening.end(), port) != listening.end()) return fd;
  return -1;
}

// True while the connection's XMPP thread sleeps in the library's select.
bool XmppThreadInSelect() {
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    if (tqn::test::read_file(e.path().string() + "/comm") != "xenlink.xmpp\n") continue;
    const std::string call = tqn::test::read_file(e.path().string() + "/syscall");
    const int nr = std::atoi(call.c_str());
    return nr == 23 || nr == 270;  // select, pselect6
  }
  return false;
}

// The server's token file on a disk that fills up: the write that fails keeps the file as it was
// (a part of it would refuse every account's sign-on) and fails the test with the reason.
TEST(XenlinkRigTokens, AWriteThatFailsKeepsTheTokenFileAndSaysWhy) {
  prosody_rig rig;
  const std::string folder = tqn::test::tmp_path("tokens-on-a-full-disk");
  ASSERT_TRUE(tqn::test::write_file(folder + "/.keep", ""));
  const int rc = tqn::test::run_on_small_tmpfs(folder, 16 * 1024, [&] {
    rig.token_file = folder + "/tokens.txt";
    rig.set_token("ann", "t-ann");
    const std::string before = tqn::test::read_file(rig.token_file);
    if (before.rfind("ann t-ann ", 0) != 0) return 1;
    ::testing::TestPartResultArray failures;
    {
      ::testing::ScopedFakeTestPartResultReporter catcher(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
      rig.set_token("bob", std::string(64 * 1024, 't'));  // more than the disk holds
    }
    if (tqn::test::read_file(rig.token_file) != before) return 2;
    if (failures.size() != 1) return 3;
    return std::string(failures.GetTestPartResult(0).message()).find("disk full") != std::string::npos ? 0 : 4;
  });
  EXPECT_EQ(0, rc);
}

TEST_F(XenlinkConnection, TwoUsersSignOnWithTheServersData) {
  server_->set_token("alice", "tok-a");
  server_->set_token("bob", "tok-b");
  client_driver a, b;
  WText bound = L"stale";
  EXPECT_EQ(a.client->GetBoundText(&bound), kXmppFailed) << "no session bound yet";
  EXPECT_TRUE(bound.IsEmpty());
  const int64_t before_us = now_us();
  ASSERT_EQ(a.client->Connect(login("alice", "tok-a"), nullptr), kXmppOk);
  ASSERT_EQ(b.client->Connect(login("bob", "tok-b"), nullptr), kXmppOk);
  ASSERT_TRUE(a.wait_signed_on()) << a.describe() << server_->log_tail();
  ASSERT_TRUE(b.wait_signed_on()) << b.describe();
  const int64_t after_us = now_us();
  for (client_driver* c : {&a, &b}) {
    EXPECT_EQ(c->sink.options, xenlink_test::kServerOptions);
    EXPECT_EQ(c->sink.secret, xenlink_test::kXmsSecret);
    // The server's time in whole milliseconds, between the readings around the sign-on.
    const int64_t t = c->sink.serverTime.ToInternalValue();
    EXPECT_EQ(t % 1000, 0);
    EXPECT_GE(t / 1000, before_us / 1000);
    EXPECT_LE(t / 1000, (after_us + 999) / 1000);
    EXPECT_TRUE(c->sink.kicked.empty());
    int32_t state = 0;
    EXPECT_EQ(c->client->GetConnectionState(&state), kXmppOk);
    EXPECT_NE(state, 0);
    EXPECT_EQ(c->sink.disconnects.size(), 0u);
  }
  // The full JID the server bound to each session.
  EXPECT_EQ(a.client->GetBoundText(&bound), kXmppOk);
  EXPECT_EQ(bound, WText(L"alice@example.test/desk"));
  EXPECT_EQ(b.client->GetBoundText(&bound), kXmppOk);
  EXPECT_EQ(bound, WText(L"bob@example.test/desk"));
  EXPECT_EQ(a.client->GetBoundText(nullptr), kXmppBadArgument);
  // Sign-off ends the session without a disconnect report; the state falls back.
  EXPECT_EQ(a.client->SignOff(0), kXmppOk);
  int32_t state = 1;
  a.client->GetConnectionState(&state);
  EXPECT_EQ(state, 0);
  a.client->Tick();
  EXPECT_TRUE(a.sink.disconnects.empty());
  EXPECT_EQ(a.client->GetBoundText(&bound), kXmppFailed) << "the session is over";
  EXPECT_TRUE(bound.IsEmpty());
}

struct refusal_case {
  const char* name;
  const char* stored;   // the server's token
  long expiry_offset;   // seconds from now
  const char* offered;  // the client's token
};

void PrintTo(const refusal_case& c, std::ostream* os) { *os << c.name; }

class XenlinkRefusal : public XenlinkConnection, public ::testing::WithParamInterface<refusal_case> {};

TEST_P(XenlinkRefusal, TokenRefusedWithTheInvalidMark) {
  const refusal_case& c = GetParam();
  server_->set_token("carl", c.stored, std::time(nullptr) + c.expiry_offset);
  client_driver d;
  ASSERT_EQ(d.client->Connect(login("carl", c.offered), nullptr), kXmppOk);
  ASSERT_TRUE(d.wait_disconnected()) << d.describe();
  EXPECT_EQ(d.sink.disconnects.front(), std::make_pair(int32_t(kDiscAuthRefused), uint32_t(kDiscFlagTokenInvalid)));
  EXPECT_FALSE(d.sink.signedOn);
}

INSTANTIATE_TEST_SUITE_P(Tokens, XenlinkRefusal,
                         ::testing::Values(refusal_case{"Wrong", "right", 3600, "wrong"},
                                           refusal_case{"Expired", "old", -10, "old"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(XenlinkConnection, SameResourceAgainKicksTheFirstWithTheConflictFlag) {
  server_->set_token("dora", "td");
  client_driver first, second;
  ASSERT_EQ(first.client->Connect(login("dora", "td", "phone"), nullptr), kXmppOk);
  ASSERT_TRUE(first.wait_signed_on()) << first.describe();
  ASSERT_EQ(second.client->Connect(login("dora", "td", "phone"), nullptr), kXmppOk);
  ASSERT_TRUE(second.wait_signed_on()) << second.describe();
  ASSERT_TRUE(first.wait_disconnected()) << first.describe();
  EXPECT_EQ(first.sink.disconnects.front(), std::make_pair(int32_t(kDiscStreamError), uint32_t(kDiscFlagConflict)));
  EXPECT_EQ(second.sink.kicked, std::vector<std::string>{"phone"});
}

TEST_F(XenlinkConnection, ServerShutdownGivesTheShutdownFlag) {
  server_->set_token("emil", "te");
  client_driver d;
  ASSERT_EQ(d.client->Connect(login("emil", "te"), nullptr), kXmppOk);
  ASSERT_TRUE(d.wait_signed_on()) << d.describe();
  server_->stop();  // SIGTERM
  ASSERT_TRUE(d.wait_disconnected()) << d.describe();
  EXPECT_EQ(d.sink.disconnects.front(), std::make_pair(int32_t(kDiscStreamError), uint32_t(kDiscFlagShutdown)))
      << d.describe() << server_->log_tail();
  started_ = server_->start();
}

TEST_F(XenlinkConnection, NoServerGivesConnectionLost) {
  server_->stop();
  client_driver d;
  ASSERT_EQ(d.client->Connect(login("fritz", "tf"), nullptr), kXmppOk);
  ASSERT_TRUE(d.wait_disconnected()) << d.describe();
  EXPECT_EQ(d.sink.disconnects.front().first, kDiscConnectionLost);
  started_ = server_->start();
}

TEST_F(XenlinkConnection, UntrustedCertificateGivesItsSummaryThenCode20AndItsFingerprintSignsOn) {
  server_->set_token("gina", "tg");
  // Trust another CA only: the server's certificate fails verification.
  tqn::test::cert_spec other;
  other.cn = "Other CA";
  other.ca = true;
  const auto other_ca = tqn::test::make_cert(other, nullptr, "other-ca");
  ASSERT_TRUE(plat::trust::set_trusted_roots({other_ca.cert_file}, false));
  XmppLoginInfo l = login("gina", "tg");
  l.caFile.clear();
  l.verifySsl = 0;  // ignored: the peer is verified whatever the record says
  client_driver d;
  ASSERT_EQ(d.client->Connect(l, nullptr), kXmppOk);
  ASSERT_TRUE(d.wait_disconnected()) << d.describe();
  EXPECT_EQ(d.sink.disconnects.front(), std::make_pair(int32_t(kDiscCertUntrusted), uint32_t(0)));
  ASSERT_EQ(d.sink.summaries.size(), 1u);
  const std::string summary = d.sink.summaries.front();
  EXPECT_EQ(summary.rfind("SN:", 0), 0u) << summary;
  const std::string fp = xenlink_test::openssl_sha1_fingerprint(server_->server_cert.cert_file);
  ASSERT_FALSE(fp.empty());
  EXPECT_NE(summary.find(";FingerPrint:" + fp + ";"), std::string::npos) << summary << "\n" << fp;
  EXPECT_FALSE(d.sink.signedOn);

  // That fingerprint in the record's accepted list lets the same server through.
  l.acceptedFingerprints.push_back(Jvt::UTF8ToWide(fp));
  client_driver again;
  ASSERT_EQ(again.client->Connect(l, nullptr), kXmppOk);
  ASSERT_TRUE(again.wait_signed_on()) << again.describe();
  EXPECT_TRUE(again.sink.summaries.empty());
}

TEST_F(XenlinkConnection, BadRecordsAreRefusedAtTheCall) {
  client_driver d;
  XmppLoginInfo l = login("hans", "th");
  struct bad_case {
    const char* what;
    void (*spoil)(XmppLoginInfo*);
  };
  const bad_case cases[] = {
      {"no JID domain", [](XmppLoginInfo* r) { r->myJid = L"hans"; }},
      {"empty token", [](XmppLoginInfo* r) { r->token = L""; }},
      {"port 0", [](XmppLoginInfo* r) { r->port = 0; }},
      {"port too large", [](XmppLoginInfo* r) { r->port = 70000; }},
      {"empty server", [](XmppLoginInfo* r) { r->server = L""; }},
      {"markup in the resource", [](XmppLoginInfo* r) { r->resource = L"a'><x"; }},
  };
  for (const auto& c : cases) {
    XmppLoginInfo r = l;
    c.spoil(&r);
    EXPECT_EQ(d.client->Connect(r, nullptr), kXmppBadArgument) << c.what;
  }
  d.client->Tick();
  EXPECT_TRUE(d.sink.disconnects.empty());
}

TEST_F(XenlinkConnection, ServerThatNeverAnswersRunsIntoTheTimeLimit) {
  // A listener that takes the TCP connection and says nothing.
  tqn::test::peer_t silent(XENLINK_PYTHON,
                           {"-c",
                            "import socket,sys\n"
                            "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                            "s.bind(('127.0.0.1', 5299)); s.listen(4); print('up', flush=True)\n"
                            "c=[s.accept()]\n"
                            "import signal; signal.pause()\n"},
                           tqn::test::tmp_path("silent.txt"), tqn::test::tmp_path("silent.err"));
  ASSERT_TRUE(tqn::test::wait_listening(5299));
  client_driver d;
  static_cast<outside::xenlink::XmppClient*>(d.client)->SetConnectLimitMs(700);
  XmppLoginInfo l = login("ivan", "ti");
  l.port = 5299;
  ASSERT_EQ(d.client->Connect(l, nullptr), kXmppOk);
  ASSERT_TRUE(d.wait_disconnected()) << d.describe();
  EXPECT_EQ(d.sink.disconnects.front(), std::make_pair(int32_t(kDiscTimeout), uint32_t(0)));
}

TEST_F(XenlinkConnection, CloseDuringTheAttemptAbortsIt) {
  server_->set_token("jan", "tj");
  client_driver d;
  ASSERT_EQ(d.client->Connect(login("jan", "tj"), nullptr), kXmppOk);
  EXPECT_EQ(d.client->Close(), kXmppOk);
  d.client->Tick();
  EXPECT_TRUE(d.sink.disconnects.empty());
  EXPECT_FALSE(d.sink.signedOn);
  // And the client connects again afterwards.
  ASSERT_EQ(d.client->Connect(login("jan", "tj"), nullptr), kXmppOk);
  ASSERT_TRUE(d.wait_signed_on()) << d.describe();
}

// A send that fails on the loopback leg ends the session inside the library's pass, before its
// wait, which then has no socket to watch: the session's end is reported and the sign-off
// after it returns at once instead of waiting out the library's idle time-out (a minute).
TEST_F(XenlinkConnection, ASendThatFailsOnTheLegEndsTheSessionAndTheSignOffReturns) {
  server_->set_token("kai", "tk");
  client_driver d;
  ASSERT_EQ(d.client->Connect(login("kai", "tk"), nullptr), kXmppOk);
  ASSERT_TRUE(d.wait_signed_on()) << d.describe() << server_->log_tail();
  // The sign-on's traffic is over: the XMPP thread sleeps in its wait (seen twice in a row).
  int quiet = 0;
  ASSERT_TRUE(tqn::test::wait_until([&] {
    d.client->Tick();
    quiet = XmppThreadInSelect() ? quiet + 1 : 0;
    if (quiet < 2) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return quiet >= 2;
  }, 20));
  const int leg = LibraryLegSocket();
  ASSERT_GE(leg, 0);
  // In place of the library's socket: one that reads a blank once and then nothing, and whose
  // sends fail as on a connection whose peer is gone.
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
  ASSERT_EQ(::write(pair[1], " ", 1), 1);
  ASSERT_EQ(::shutdown(pair[1], SHUT_RD), 0);
  ASSERT_EQ(::dup2(pair[0], leg), leg);
  ::close(pair[0]);
  // Output for the library: the blank that wakes it reads fine, the send fails.
  WText id;
  ASSERT_EQ(d.client->SetSignature(L"back soon", 0, &id), kXmppOk);
  ASSERT_TRUE(d.wait_disconnected()) << d.describe();
  EXPECT_EQ(d.sink.disconnects.front().first, int32_t(kDiscConnectionLost));
  auto signed_off = std::async(std::launch::async, [&] { return d.client->SignOff(0); });
  EXPECT_EQ(signed_off.wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "the sign-off waits for the library's idle time-out";
  EXPECT_EQ(signed_off.get(), kXmppOk);
  ::close(pair[1]);
}

}  // namespace
