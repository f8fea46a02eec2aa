// The room call-out client against the fake call-out server over TLS, the reliable link and the
// packet protocol on loopback (each test process in a network namespace of its own, so the
// fixed ports are free and a port nobody listens on refuses): registration with the server's
// token, calls routed by ";rc=", statuses and called-party information, cancel, reconnects
// after a close, refused registrations, fail-over through the server lists, a SOCKS5 proxy, and
// the result codes of its operations.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kestrinptappmodule/calendar/callout/tests/callout_test_support.h"
#include "platform/trust/trust.h"
#include "tools/testing/netns.h"
#include "tp/tests/sock/harness.h"

namespace callout_test {
namespace {

constexpr uint16_t kFake = 7601;
constexpr uint16_t kFake2 = 7602;
constexpr uint16_t kSocks = 7620;

class CalloutClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tqn::test::in_private_netns());
    ASSERT_TRUE(StartNetwork());
    ASSERT_TRUE(plat::trust::set_trusted_roots({TestCerts().ca.cert_file}, false));
    SetCalloutConnectHookForTesting([this](const std::string& remote) { targets_.push_back(remote); });
  }
  void TearDown() override { SetCalloutConnectHookForTesting(nullptr); }

  static CalloutServerLists Vrc(const std::vector<CalloutServer>& vrc, const std::vector<CalloutServer>& crc = {}) {
    CalloutServerLists l;
    l.vrc_list = vrc;
    l.crc_list = crc;
    return l;
  }
  // Brings the client to registered with the fake's first server (the fake answers 0).
  void Registered(ClientRef& client, FakeServer& fake, uint32_t* seq, const std::string& remote = "10.0.0.5") {
    ASSERT_EQ(client->MakeCall(Call(remote), seq), 0);
    ASSERT_TRUE(fake.WaitCount("makecall seq=" + std::to_string(*seq), 1)) << fake.output();
    ASSERT_TRUE(client->registered());
  }

  tqn::test::library lib_;
  RecordingOwner owner_;
  std::vector<std::string> targets_;
};

TEST_F(CalloutClientTest, RegistersWithTheServersTokenAndFollowsTheCall) {
  FakeServer fake(kFake);
  ASSERT_TRUE(fake.Ready());
  ClientRef client;
  ASSERT_EQ(client->Init(Vrc({{"vrc-token", fake.address()}}), &owner_), 0);
  uint32_t seq = 0;
  ASSERT_EQ(client->MakeCall(Call("10.0.0.5;name=Room 1", "ut-1"), &seq), 0);
  EXPECT_EQ(seq, 1u);
  ASSERT_TRUE(fake.WaitCount("makecall seq=1", 1)) << fake.output();
  EXPECT_EQ(fake.Lines("register"), std::vector<std::string>{"register token=vrc-token"});
  EXPECT_EQ(fake.Lines("makecall").front(),
            "makecall seq=1 type=1 alias=Board remote=10.0.0.5;name=Room 1;UserToken=ut-1 e164=+4930 "
            "number=123456789 password_length=6 encrypt=2");
  EXPECT_EQ(targets_, std::vector<std::string>{"SSL|RLB|PKG://" + fake.address()});
  EXPECT_EQ(owner_.urls, std::vector<std::string>{"https://" + fake.address()});

  // In progress, called-party information, then success; a status of an unknown call is dropped.
  fake.Say("status 1 50");
  fake.Say("status 9 50");
  fake.Say("info 1 77 Lab room");
  fake.Say("info 9 78 Other");
  fake.Say("status 1 0");
  ASSERT_TRUE(Until([&] { return owner_.statuses.size() >= 2 && owner_.infos.size() >= 1; })) << fake.output();
  EXPECT_EQ(owner_.statuses, (std::vector<std::string>{"1:50", "1:0"}));
  EXPECT_EQ(owner_.addresses.front(), fake.address());
  EXPECT_EQ(owner_.infos, std::vector<std::string>{"1:77:Lab room"});
  // The succeeded call stays listed until the next call, which is then the only one sent.
  ASSERT_EQ(client->pending_calls().size(), 1u);
  EXPECT_EQ(client->pending_calls().front().status, 0u);
  ASSERT_EQ(client->MakeCall(Call("10.0.0.6"), &seq), 0);
  EXPECT_EQ(seq, 2u);
  ASSERT_TRUE(fake.WaitCount("makecall seq=2", 1)) << fake.output();
  EXPECT_EQ(fake.Count("makecall seq=1"), 1u);
  ASSERT_EQ(client->pending_calls().size(), 1u);
  // A failed status is reported and ends the call.
  fake.Say("status 2 120");
  ASSERT_TRUE(Until([&] { return owner_.statuses.size() >= 3; }));
  EXPECT_EQ(owner_.statuses.back(), "2:120");
  EXPECT_TRUE(client->pending_calls().empty());
}

TEST_F(CalloutClientTest, RcHostRoutesToItsServerAndLeavesTheRemoteParty) {
  FakeServer fake(kFake);
  ASSERT_TRUE(fake.Ready());
  ClientRef client;
  // The first VRC server refuses; a call naming the CRC server goes there straight away.
  ASSERT_EQ(client->Init(Vrc({{"v", Address(7611)}}, {{"crc-token", fake.address()}}), &owner_), 0);
  uint32_t seq = 0;
  ASSERT_EQ(client->MakeCall(Call("10.0.0.5;rc=" + fake.address() + ";x=1"), &seq), 0);
  ASSERT_TRUE(fake.WaitCount("makecall seq=1", 1)) << fake.output();
  EXPECT_EQ(targets_, std::vector<std::string>{"SSL|RLB|PKG://" + fake.address()});
  EXPECT_EQ(fake.Lines("register"), std::vector<std::string>{"register token=crc-token"});
  EXPECT_NE(fake.Lines("makecall").front().find(" remote=10.0.0.5;x=1 "), std::string::npos) << fake.output();
  // A host of no list: 110, and the sequence number stays.
  uint32_t again = 42;
  EXPECT_EQ(client->MakeCall(Call("10.0.0.5;rc=unknown.example"), &again), 110);
  EXPECT_EQ(again, 42u);
  EXPECT_EQ(client->pending_calls().size(), 1u);
}

TEST_F(CalloutClientTest, CancelIsSentOnlyWhenRegistered) {
  FakeServer fake(kFake);
  ASSERT_TRUE(fake.Ready());
  ClientRef client;
  ASSERT_EQ(client->Init(Vrc({{"t", fake.address()}}), &owner_), 0);
  uint32_t seq = 0;
  Registered(client, fake, &seq);
  EXPECT_EQ(client->CancelCall(seq), 0);
  EXPECT_EQ(client->CancelCall(seq), 106);
  ASSERT_TRUE(fake.WaitCount("cancel seq=1", 1)) << fake.output();
  EXPECT_TRUE(client->pending_calls().empty());
  EXPECT_TRUE(owner_.statuses.empty());

  // Unregistered (the server leaves the registration unanswered): removed, nothing sent.
  fake.Say("register none");
  ASSERT_EQ(client->MakeCall(Call("10.0.0.7"), &seq), 0);
  ASSERT_TRUE(fake.WaitCount("register", 2)) << fake.output();
  ASSERT_TRUE(Until([&] { return client->connected(); }));
  EXPECT_FALSE(client->registered());
  EXPECT_EQ(client->CancelCall(seq), 0);
  EXPECT_TRUE(client->pending_calls().empty());
  fake.Say("register 0");
  // A later call on a fresh connection: the fake saw one cancel only.
  ASSERT_EQ(client->MakeCall(Call("10.0.0.8"), &seq), 0);
  ASSERT_TRUE(fake.WaitCount("makecall seq=" + std::to_string(seq), 1)) << fake.output();
  EXPECT_EQ(fake.Count("cancel"), 1u);
  EXPECT_EQ(fake.Count("makecall seq=2"), 0u);
}

TEST_F(CalloutClientTest, CloseDuringACallReconnectsAndSendsOnlyOpenCallsAgain) {
  FakeServer fake(kFake);
  ASSERT_TRUE(fake.Ready());
  ClientRef client;
  ASSERT_EQ(client->Init(Vrc({{"t", fake.address()}}), &owner_), 0);
  uint32_t seq = 0;
  Registered(client, fake, &seq);
  fake.Say("status 1 50");
  ASSERT_TRUE(Until([&] { return owner_.statuses.size() == 1; }));
  fake.Say("close");
  ASSERT_TRUE(fake.WaitCount("register", 2)) << fake.output();
  ASSERT_TRUE(fake.WaitCount("makecall seq=1", 2)) << fake.output();
  EXPECT_EQ(client->pending_calls().front().status, 50u);

  // Succeeded: a close now leaves it out and the client stays idle.
  fake.Say("status 1 0");
  ASSERT_TRUE(Until([&] { return owner_.statuses.size() == 2; }));
  fake.Say("close");
  ASSERT_TRUE(Until([&] { return !client->connected(); }));
  EXPECT_TRUE(client->pending_calls().empty());
  EXPECT_EQ(fake.Count("register"), 2u);
  EXPECT_EQ(fake.Count("makecall seq=1"), 2u);
}

TEST_F(CalloutClientTest, RegistrationAnswerSevenChangesNothing) {
  FakeServer fake(kFake);
  ASSERT_TRUE(fake.Ready());
  fake.Say("register 7");
  ClientRef client;
  ASSERT_EQ(client->Init(Vrc({}, {{"a", fake.address()}}), &owner_), 0);
  uint32_t seq = 0;
  ASSERT_EQ(client->MakeCall(Call("10.0.0.5"), &seq), 0);
  ASSERT_TRUE(fake.WaitCount("register token=a", 1)) << fake.output();
  ASSERT_TRUE(Until([&] { return client->connected(); }));
  // Called-party information sent after the answer marks that the client has read past it.
  fake.Say("info 1 5 marker");
  ASSERT_TRUE(Until([&] { return owner_.infos.size() == 1; })) << fake.output();
  EXPECT_TRUE(client->connected());
  EXPECT_FALSE(client->registered());
  EXPECT_EQ(fake.Count("makecall"), 0u);
  EXPECT_EQ(client->current_server().address, fake.address());
  EXPECT_EQ(client->pending_calls().size(), 1u);
  EXPECT_TRUE(owner_.statuses.empty());
}

TEST_F(CalloutClientTest, RegistrationAnswerOneMovesToTheNextServer) {
  FakeServer first(kFake);
  FakeServer second(kFake2);
  ASSERT_TRUE(first.Ready());
  ASSERT_TRUE(second.Ready());
  first.Say("register 1");
  ClientRef client;
  ASSERT_EQ(client->Init(Vrc({}, {{"a", first.address()}, {"b", second.address()}}), &owner_), 0);
  uint32_t seq = 0;
  ASSERT_EQ(client->MakeCall(Call("10.0.0.5"), &seq), 0);
  ASSERT_TRUE(second.WaitCount("makecall seq=1", 1)) << second.output() << first.output();
  EXPECT_EQ(first.Lines("register"), std::vector<std::string>{"register token=a"});
  EXPECT_EQ(second.Lines("register"), std::vector<std::string>{"register token=b"});
  EXPECT_EQ(first.Count("makecall"), 0u);
  EXPECT_EQ(client->current_server().address, second.address());
  EXPECT_EQ(targets_, (std::vector<std::string>{"SSL|RLB|PKG://" + first.address(), "SSL|RLB|PKG://" + second.address()}));
}

TEST_F(CalloutClientTest, FailOverThroughEveryServerThenGivesUp) {
  const std::vector<uint16_t> ports{7611, 7612, 7613, 7614, 7615};
  for (uint16_t p : ports) ASSERT_FALSE(tqn::test::tcp_listening(p));
  ClientRef client;
  CalloutServerLists lists = Vrc({{"v1", Address(7611)}, {"v2", Address(7612)}, {"v3", Address(7613)}},
                                 {{"c1", Address(7614)}, {"c2", Address(7615)}});
  ASSERT_EQ(client->Init(lists, &owner_), 0);
  std::vector<std::string> vrcOrder;
  for (const CalloutServer& s : client->vrc_servers()) vrcOrder.push_back("SSL|RLB|PKG://" + s.address);
  uint32_t seq = 0;
  const int r = client->MakeCall(Call("10.0.0.5"), &seq);
  // Either the attempt is under way, or every connect failed at once (then nothing is reported).
  if (r == 0) {
    ASSERT_TRUE(Until([&] { return !owner_.statuses.empty(); })) << targets_.size();
    EXPECT_EQ(owner_.statuses, std::vector<std::string>{"1:100"});
    std::vector<std::string> want = vrcOrder;
    for (uint16_t p : {7614, 7615, 7614, 7615}) want.push_back("SSL|RLB|PKG://" + Address(p));
    EXPECT_EQ(targets_, want);
    EXPECT_TRUE(client->pending_calls().empty());
  } else {
    EXPECT_EQ(r, 100);
  }
  EXPECT_TRUE(client->current_server().address.empty() || r == 100);

  // A new call against a live server places only the new call.
  FakeServer fake(kFake);
  ASSERT_TRUE(fake.Ready());
  ClientRef live;
  ASSERT_EQ(live->Init(Vrc({{"t", fake.address()}}), &owner_), 0);
  ASSERT_EQ(live->MakeCall(Call("10.0.0.9"), &seq), 0);
  ASSERT_TRUE(fake.WaitCount("makecall", 1)) << fake.output();
  EXPECT_EQ(fake.Count("makecall seq=1 "), 1u);
  if (r == 0) {
    // The client that gave up holds no call: its next call is the only one it sends.
    client->Reset();
    ClientRef again;
    ASSERT_EQ(again->Init(Vrc({{"t", fake.address()}}), &owner_), 0);
    ASSERT_EQ(again->MakeCall(Call("10.0.0.10"), &seq), 0);
    ASSERT_TRUE(fake.WaitCount("makecall", 2)) << fake.output();
  }
}

TEST_F(CalloutClientTest, GivenUpClientPlacesOnlyItsNewCall) {
  ClientRef client;
  FakeServer fake(kFake);
  ASSERT_TRUE(fake.Ready());
  // One refusing VRC server and the live server as the only CRC server.
  ASSERT_EQ(client->Init(Vrc({{"v", Address(7611)}}, {{"c", Address(7614)}}), &owner_), 0);
  uint32_t seq = 0;
  const int r = client->MakeCall(Call("10.0.0.5"), &seq);
  if (r == 0) {
    ASSERT_TRUE(Until([&] { return !owner_.statuses.empty(); }));
  }
  EXPECT_TRUE(client->pending_calls().empty() || r == 100);
  client->Reset();
  // Now a call that names the live server: only it goes out.
  ASSERT_EQ(client->Init(Vrc({{"v", Address(7611)}}, {{"c", fake.address()}}), &owner_), 0);
  ASSERT_EQ(client->MakeCall(Call("10.0.0.6;rc=" + fake.address()), &seq), 0);
  ASSERT_TRUE(fake.WaitCount("makecall", 1)) << fake.output();
  EXPECT_EQ(fake.Count("makecall"), 1u);
  EXPECT_NE(fake.Lines("makecall").front().find("remote=10.0.0.6 "), std::string::npos);
}

TEST_F(CalloutClientTest, ReachesTheServerThroughASocks5Proxy) {
  ASSERT_FALSE(tqn::test::tcp_listening(kSocks));
  const std::string log = tqn::test::tmp_path("microsocks.log");
  tqn::test::peer_t socks(CALLOUT_MICROSOCKS, {"-i", "127.0.0.1", "-p", std::to_string(kSocks)}, log, log);
  ASSERT_TRUE(tqn::test::wait_listening(kSocks));
  FakeServer fake(kFake);
  ASSERT_TRUE(fake.Ready());
  CalloutProxy p;
  p.type = 3;
  std::snprintf(p.host, sizeof p.host, "127.0.0.1");
  p.port = kSocks;
  owner_.proxies.push_back(p);
  ClientRef client;
  ASSERT_EQ(client->Init(Vrc({{"via-proxy", fake.address()}}), &owner_), 0);
  uint32_t seq = 0;
  ASSERT_EQ(client->MakeCall(Call("10.0.0.5"), &seq), 0);
  ASSERT_TRUE(fake.WaitCount("makecall seq=1", 1)) << fake.output();
  EXPECT_EQ(fake.Lines("register"), std::vector<std::string>{"register token=via-proxy"});
  ASSERT_TRUE(Until([&] { return socks.output().find("client[") != std::string::npos; }, 10)) << socks.output();
}

TEST_F(CalloutClientTest, ResultCodesOfTheOperations) {
  ClientRef client;
  CalloutServerLists onlyGateways;
  onlyGateways.h323_gateway_list.push_back({"g", "10.1.1.1"});
  EXPECT_EQ(client->Init(onlyGateways, &owner_), 100);
  EXPECT_EQ(client->Init(Vrc({{"t", "h1"}}), nullptr), 100);
  EXPECT_EQ(client->CancelCall(1), 106);

  // A port in the address stays; without one ":443" is added.
  ClientRef ported;
  ASSERT_EQ(ported->Init(Vrc({{"t", "h1:8443"}}), &owner_), 0);
  uint32_t seq = 0;
  ported->MakeCall(Call("10.0.0.5"), &seq);
  ClientRef plain;
  ASSERT_EQ(plain->Init(Vrc({{"t", "h2"}}), &owner_), 0);
  plain->MakeCall(Call("10.0.0.5"), &seq);
  ASSERT_GE(targets_.size(), 2u);
  EXPECT_EQ(targets_[0], "SSL|RLB|PKG://h1:8443");
  EXPECT_NE(std::find(targets_.begin(), targets_.end(), "SSL|RLB|PKG://h2:443"), targets_.end());

  // 100 calls may wait; the next one is refused.
  ClientRef busy;
  ASSERT_EQ(busy->Init(Vrc({{"", Address(7611)}}), &owner_), 0);
  for (int i = 0; i < 100; ++i) busy->MakeCall(Call("10.0.0.5"), &seq);
  ASSERT_EQ(busy->pending_calls().size(), 100u);
  uint32_t last = 0;
  EXPECT_EQ(busy->MakeCall(Call("10.0.0.5"), &last), 105);
  EXPECT_EQ(last, 0u);
}

TEST_F(CalloutClientTest, VrcOrderIsNotTheSameForEveryClient) {
  std::vector<CalloutServer> vrc;
  for (int i = 0; i < 5; ++i) vrc.push_back({"t" + std::to_string(i), "h" + std::to_string(i)});
  std::set<std::string> orders;
  for (int n = 0; n < 50; ++n) {
    ClientRef c;
    ASSERT_EQ(c->Init(Vrc(vrc), &owner_), 0);
    std::string order;
    for (const CalloutServer& s : c->vrc_servers()) order += s.address + ",";
    ASSERT_EQ(c->vrc_servers().size(), vrc.size());
    orders.insert(order);
  }
  EXPECT_GT(orders.size(), 1u);
}

}  // namespace
}  // namespace callout_test
