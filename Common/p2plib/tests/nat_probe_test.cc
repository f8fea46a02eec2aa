// The NAT probe against the scripted zone-controller server: on loopback (127.0.0.1 as A1,
// 127.0.0.2 as A2) for the result table and the datagrams it must ignore, and behind a router
// namespace with nftables for a real NAT. Every test runs in this process's own network
// namespace.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <optional>

#include "Common/p2plib/P2PClient.h"
#include "Common/p2plib/P2PSocket.h"
#include "Common/p2plib/tests/probe_fixture.h"
#include "platform/net/socket_ops.h"
#include "tools/testing/files.h"
#include "tools/testing/netns.h"
#include "tools/testing/shell.h"

namespace {

using p2ptest::listener;

// The defaults of -1 match no result or class that a test expects, so an Outcome returned before
// the probe ran fails the checks on those two fields. The flags start at 1, which is also what a
// probe without an answer reports.
struct Outcome {
  int result = -1;
  int natClass = -1;
  int a1 = 1;
  int a2 = 1;
  std::string publicAddress;
};

class NatProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests bind fixed ports such as 3478 and 21000 and replace the process-wide resolver
    // hook, so they need a network namespace of their own.
    ASSERT_TRUE(tqn::test::in_private_netns());
    host_.emplace("127.0.0.1");
  }

  // Runs one whole probe with a new server process and a new client, so nothing carries over
  // between calls. The failure check is an EXPECT with an early return because a gtest ASSERT
  // cannot be used in a function that returns a value. The server object stays in scope until the
  // answers have been read.
  Outcome Probe(const std::vector<listener>& listeners, const std::string& record = {}) {
    auto server = p2ptest::start_server(listeners, record);
    EXPECT_TRUE(server != nullptr);
    Outcome o;
    if (server == nullptr) return o;
    P2PClient client;
    // Nineteen digits and the closing zero byte fill the 20-byte token of the request exactly.
    client.setClientToken("1111222233334444555");
    // The port in the second text does not steer the probe: the listeners sit on 3478 and 3479 and
    // are still reached.
    o.result = client.getNatType(&o.a1, &o.a2, &o.natClass, "127.0.0.1", "127.0.0.2:5000");
    o.publicAddress = client.getPublicAddress();
    return o;
  }

  // Optional so that a test can swap in another address for this PC; host_address can be neither
  // copied nor assigned.
  std::optional<p2ptest::host_address> host_;
};

// The digits in the names give the server and its port: m11 is A1 on 3478, m21 is A2 on 3478 and
// m22 is A2 on 3479. An empty text gives a silent listener instead of none, so the requests are
// still received and can be recorded.
std::vector<listener> Mapped(const std::string& m11, const std::string& m21,
                             const std::string& m22) {
  auto one = [](const char* addr, int port, const std::string& m) {
    return m.empty() ? listener{addr, port, "silent", ""} : listener{addr, port, "map", m};
  };
  return {one("127.0.0.1", 3478, m11), one("127.0.0.2", 3478, m21), one("127.0.0.2", 3479, m22)};
}

TEST_F(NatProbeTest, ResultTable) {
  struct Case {
    const char* name;
    std::vector<listener> listeners;
    int natClass;
    int result;
  };
  const std::string x = "203.0.113.5:";
  // The last two numbers are the class and the result. The result of class 2 comes from the port
  // step between the two A2 mappings: 40002 after 40000 is +2 and gives 10, while the 30000 seen
  // by A1 plays no part in it. In "other address" A1 and A2 see the same port 40000 under
  // different addresses, which rules out class 1, and the step from 40000 to 40001 still gives 6.
  const Case cases[] = {
      {"own address", {{"127.0.0.1", 3478, "source"}, {"127.0.0.2", 3478, "source"},
                       {"127.0.0.2", 3479, "source"}}, 3, 2},
      {"same mapping", Mapped(x + "40000", x + "40000", x + "40000"), 1, 5},
      {"+2", Mapped(x + "30000", x + "40000", x + "40002"), 2, 10},
      {"+1", Mapped(x + "30000", x + "40000", x + "40001"), 2, 6},
      {"-1", Mapped(x + "30000", x + "40000", x + "39999"), 2, 9},
      {"-2", Mapped(x + "30000", x + "40000", x + "39998"), 2, 11},
      {"other", Mapped(x + "30000", x + "40000", x + "40005"), 2, 7},
      {"other address", Mapped(x + "40000", "203.0.113.6:40000", x + "40001"), 2, 6},
      {"no answer", Mapped("", "", ""), 4, 1},
  };
  for (const Case& c : cases) {
    const Outcome o = Probe(c.listeners);
    EXPECT_EQ(o.natClass, c.natClass) << c.name;
    EXPECT_EQ(o.result, c.result) << c.name;
  }
}

// A flag of 0 marks a server that stayed silent while the other one answered. With no answer at
// all both flags stay 1, so they mean something only together with the class.
TEST_F(NatProbeTest, ReachableFlags) {
  const std::string x = "203.0.113.5:40000";
  Outcome only22 = Probe(Mapped("", "", x));
  // An answer from A2's second port alone is not enough to leave class 4, yet it does clear the
  // flag of A1.
  EXPECT_EQ(only22.natClass, 4);
  EXPECT_EQ(only22.result, 1);
  EXPECT_EQ(only22.a1, 0);
  EXPECT_EQ(only22.a2, 1);

  Outcome only11 = Probe(Mapped(x, "", ""));
  EXPECT_EQ(only11.a1, 1);
  EXPECT_EQ(only11.a2, 0);
  // With one mapping there is nothing to compare it with, so the class is 2 and not 1. The public
  // address comes from this single answer of A1.
  EXPECT_EQ(only11.natClass, 2);
  EXPECT_EQ(only11.publicAddress, "203.0.113.5");

  Outcome none = Probe(Mapped("", "", ""));
  EXPECT_EQ(none.a1, 1);
  EXPECT_EQ(none.a2, 1);
  EXPECT_EQ(none.publicAddress, "0.0.0.0");

  // Only test 21 answering: no public address to check, so never "not behind NAT".
  Outcome only21 = Probe({{"127.0.0.1", 3478, "silent"}, {"127.0.0.2", 3478, "source"},
                          {"127.0.0.2", 3479, "silent"}});
  EXPECT_EQ(only21.a1, 0);
  EXPECT_EQ(only21.natClass, 2);
  // Without an answer from port 3479 no port step can be formed, and the result is the same 7 as
  // for a step outside the range of -2 to +2.
  EXPECT_EQ(only21.result, 7);
}

TEST_F(NatProbeTest, AnswersThatDoNotCount) {
  // Type-1 answers and answers from another port are no answers.
  const std::string x = "203.0.113.5:40000";
  Outcome type1 = Probe({{"127.0.0.1", 3478, "type1"}, {"127.0.0.2", 3478, "type1"},
                         {"127.0.0.2", 3479, "type1"}});
  EXPECT_EQ(type1.natClass, 4);
  EXPECT_EQ(type1.result, 1);
  // The fifth field makes the server answer from another port than the one asked. The mappings
  // themselves are valid and equal, so if these answers counted the class would be 1.
  Outcome wrongPort = Probe({{"127.0.0.1", 3478, "map", x, 3490},
                             {"127.0.0.2", 3478, "map", x, 3490},
                             {"127.0.0.2", 3479, "map", x, 3491}});
  EXPECT_EQ(wrongPort.natClass, 4);
  EXPECT_EQ(wrongPort.result, 1);
  // A wrong length field still answers the test, without a mapped address.
  Outcome badLength = Probe({{"127.0.0.1", 3478, "badlen", x}, {"127.0.0.2", 3478, "badlen", x},
                             {"127.0.0.2", 3479, "badlen", x}});
  EXPECT_EQ(badLength.a1, 1);
  EXPECT_EQ(badLength.a2, 1);
  // Both flags are also 1 when nothing answers, so it is class 2 instead of 4 that shows these
  // answers were counted.
  EXPECT_EQ(badLength.natClass, 2);
  EXPECT_EQ(badLength.result, 7);
  EXPECT_EQ(badLength.publicAddress, "0.0.0.0");
}

// Silent servers make the probe send its full set of requests, and the recorded bytes are then
// compared field by field. A new attribute in the request would break the size check first.
TEST_F(NatProbeTest, EveryRequestHoldsOnlyTheToken) {
  const std::string record = tqn::test::tmp_path("requests.txt");
  const Outcome o = Probe(Mapped("", "", ""), record);
  EXPECT_EQ(o.natClass, 4);
  const std::string text = tqn::test::read_file(record);
  size_t lines = 0;
  std::set<std::string> targets;
  std::string tokenHex;
  for (const char c : std::string("1111222233334444555")) {
    char b[3];
    std::snprintf(b, sizeof(b), "%02x", static_cast<unsigned char>(c));
    tokenHex += b;
  }
  // The loop over the string leaves out its closing zero, which is part of the token on the wire:
  // 38 hex digits plus these two make 20 bytes.
  tokenHex += "00";
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    // The last line may lack a line end. Adding 1 to npos would wrap to 0 and start the text over,
    // so that case jumps to the end instead.
    at = end == std::string::npos ? text.size() : end + 1;
    const size_t sp1 = line.find(' ');
    const size_t sp2 = line.find(' ', sp1 + 1);
    // A record is three fields split by blanks. The second is the address and port that got the
    // datagram and the third its bytes in hex.
    targets.insert(line.substr(sp1 + 1, sp2 - sp1 - 1));
    const std::string hex = line.substr(sp2 + 1);
    // This has to be an ASSERT, because substr throws when its start lies beyond the end of a
    // short line. The 44 bytes are 20 of header, 4 of attribute head and 20 of token.
    ASSERT_EQ(hex.size(), 88u) << line;        // 44 bytes: header and one attribute
    EXPECT_EQ(hex.substr(0, 8), "00010018");   // type 1, length 24
    EXPECT_EQ(hex.substr(40, 8), "01010014");  // attribute 257 of 20 bytes
    EXPECT_EQ(hex.substr(48), tokenHex);
    ++lines;
  }
  // Each of the three requests sent three times.
  EXPECT_EQ(lines, 9u);
  // A1 is asked on one port only, and port 5000 from the address text does not appear.
  EXPECT_EQ(targets, (std::set<std::string>{"127.0.0.1:3478", "127.0.0.2:3478", "127.0.0.2:3479"}));
}

// The strays are sent before the probe starts, so they wait in the socket's queue and are read
// ahead of the real answers.
TEST_F(NatProbeTest, StrayDatagramsBeforeTheRequestsAreIgnored) {
  const std::string x = "203.0.113.5:40000";
  auto server = p2ptest::start_server(Mapped(x, x, x), {});
  ASSERT_TRUE(server != nullptr);
  const plat::net::socket_t s = p2p::BindUdpSocket(21000, 0);
  ASSERT_NE(s, plat::net::kInvalidSocket);
  // A type-2 answer from an address that is no server, a type-1 message and a scrap.
  P2P_Message stray;
  stray.type = p2p::kMsgResponse;
  stray.hasMappedAddress = true;
  stray.mappedFamily = 1;
  stray.mappedAddress = 0x01010101;
  stray.mappedPort = 1;
  const plat::net::socket_t from = p2p::BindUdpSocket(3478, p2p::AddressFromText("127.0.0.3"));
  ASSERT_NE(from, plat::net::kInvalidSocket);
  const std::vector<uint8_t> bytes = stray.Write();
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(21000);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto* dest = reinterpret_cast<const sockaddr*>(&to);
  plat::net::send_to(from, bytes.data(), bytes.size(), 0, dest, sizeof(to));
  stray.type = p2p::kMsgTestRequest;
  const std::vector<uint8_t> request = stray.Write();
  plat::net::send_to(from, request.data(), request.size(), 0, dest, sizeof(to));
  // One byte is less than the 20-byte header, so no type can be read from it.
  plat::net::send_to(from, "x", 1, 0, dest, sizeof(to));

  NatTypeProbe probe;
  probe.setServers(p2p::AddressFromText("127.0.0.1"), p2p::AddressFromText("127.0.0.2"));
  probe.setSocket(s);
  int a1 = 1, a2 = 1, natClass = -1;
  // The same result and class as "same mapping" in the table, so the strays changed nothing.
  EXPECT_EQ(probe.test(&a1, &a2, &natClass), 5);
  EXPECT_EQ(natClass, 1);
  EXPECT_EQ(probe.mappedAddress(), p2p::AddressFromText("203.0.113.5"));
  // The three strays took three cycles, the wait before the requests one more; the answers end
  // the run early.
  EXPECT_LT(probe.cyclesUsed(), p2p::kProbeCycles);
  plat::net::close_socket(from);
  plat::net::close_socket(s);
}

TEST_F(NatProbeTest, HostAndPortTexts) {
  struct Case {
    const char* text;
    uint16_t port;
    const char* address;
  };
  const Case cases[] = {
      {"10.1.2.3", 3478, "10.1.2.3"},       {"10.1.2.3:5000", 5000, "10.1.2.3"},
      {"10.1.2.3:50x0", 3478, "10.1.2.3"},  {"10.1.2.3:1023", 65535, "0.0.0.0"},
      {"10.1.2.3:65535", 65535, "0.0.0.0"}, {"10.1.2.3:65534", 65534, "10.1.2.3"},
      {"p2p-room-pc:4000", 4000, "127.0.0.1"}, {"no-such-host", 65535, "0.0.0.0"},
      {"", 65535, "0.0.0.0"},               {"1.2.3", 65535, "0.0.0.0"},
  };
  for (const Case& c : cases) {
    uint32_t address = 0;
    EXPECT_EQ(p2p::ParseHostAndPort(c.text, &address), c.port) << c.text;
    EXPECT_EQ(p2p::AddressText(address), c.address) << c.text;
  }
  // The local address is what this PC's own name resolves to, here the address given to host_ in
  // SetUp.
  EXPECT_EQ(p2p::GetLocalAddressText(), "127.0.0.1");
  // The range is 0x4000 to 0x7FFF. The 200 draws are a sample, so a rare value outside it could
  // slip through.
  for (int i = 0; i < 200; ++i) {
    const uint16_t port = p2p::RandomPort();
    EXPECT_GE(port, 16384);
    EXPECT_LE(port, 32767);
  }
}

TEST_F(NatProbeTest, NoSocketGivesClassZero) {
  // This PC's address is one no interface holds: binding fails twice.
  host_.reset();
  // The old host_address has to be gone before the new one is built, because its destructor clears
  // the single resolver hook that both use.
  host_.emplace("192.0.2.77");
  P2PClient client;
  int a1 = 1, a2 = 1, natClass = -1;
  // Result 0 with class 0 sets a probe that never got a socket apart from one that got no answer,
  // which is result 1 with class 4.
  EXPECT_EQ(client.getNatType(&a1, &a2, &natClass, "127.0.0.1", "127.0.0.2"), 0);
  EXPECT_EQ(natClass, 0);
}

// A router namespace between this one (the client, 10.77.0.2) and a server namespace holding
// the two zone-controller addresses; the router's nftables rules make the NAT.
class RealNatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tqn::test::in_private_netns());
    ASSERT_TRUE(router_.ok() && server_.ok());
    const std::string r = router_.name();
    const std::string s = server_.name();
    // Clears a link left by an earlier run. It normally does not exist, so the exit code is
    // ignored.
    tqn::test::sh("ip link del p2pc0 2>/dev/null");
    ASSERT_EQ(tqn::test::sh("ip link add p2pc0 type veth peer name p2pr0 netns " + r +
                            " && ip addr add 10.77.0.2/24 dev p2pc0 && ip link set p2pc0 up"
                            " && ip route add default via 10.77.0.1"
                            " && ip -n " + r + " link set lo up"
                            " && ip -n " + r + " addr add 10.77.0.1/24 dev p2pr0"
                            " && ip -n " + r + " link set p2pr0 up"
                            " && ip -n " + r + " link add p2pr1 type veth peer name p2ps0 netns " + s +
                            " && ip -n " + r + " addr add 198.51.100.1/24 dev p2pr1"
                            " && ip -n " + r + " link set p2pr1 up"
                            " && ip -n " + s + " link set lo up"
                            " && ip -n " + s + " addr add 198.51.100.10/24 dev p2ps0"
                            " && ip -n " + s + " addr add 198.51.100.11/24 dev p2ps0"
                            " && ip -n " + s + " link set p2ps0 up"
                            " && ip netns exec " + r + " sysctl -q -w net.ipv4.ip_forward=1"),
              0);
  }
  // Removing one end of a veth pair removes the other too, and with p2pc0 go its address and the
  // default route, so the next test can add them again.
  void TearDown() override { tqn::test::sh("ip link del p2pc0 2>/dev/null"); }

  void Rules(const std::string& rules) {
    const std::string file = tqn::test::tmp_path("router.nft");
    ASSERT_TRUE(tqn::test::write_file(file, rules));
    ASSERT_EQ(tqn::test::sh("ip netns exec " + router_.name() + " nft -f " + file), 0);
  }

  // The server runs in its own namespace, so every datagram has to cross the router. Its listeners
  // report the source address they see, which is the router's when NAT is at work.
  Outcome Probe() {
    auto server = p2ptest::start_server({{"198.51.100.10", 3478, "source"},
                                         {"198.51.100.11", 3478, "source"},
                                         {"198.51.100.11", 3479, "source"}},
                                        {}, server_.name());
    EXPECT_TRUE(server != nullptr);
    Outcome o;
    if (server == nullptr) return o;
    P2PClient client;
    o.result = client.getNatType(&o.a1, &o.a2, &o.natClass, "198.51.100.10", "198.51.100.11");
    o.publicAddress = client.getPublicAddress();
    return o;
  }

  tqn::test::peer_netns router_{"p2prt"};
  tqn::test::peer_netns server_{"p2psv"};
  // Has to be the address that SetUp puts on p2pc0, because the probe binds its socket to the
  // address this PC's name resolves to.
  p2ptest::host_address host_{"10.77.0.2"};
};

TEST_F(RealNatTest, MasqueradeKeepsOneMapping) {
  Rules("table ip p2pnat {\n chain postrouting {\n  type nat hook postrouting priority 100;\n"
        "  oifname \"p2pr1\" masquerade\n }\n}\n");
  const Outcome o = Probe();
  EXPECT_EQ(o.natClass, 1);
  EXPECT_EQ(o.result, 5);
  EXPECT_EQ(o.publicAddress, "198.51.100.1");
}

// Each destination is a connection of its own to the router and draws its own random port. The
// result is left unchecked because it depends on the draw: a step of +1 would give 6, a wide one
// 7.
TEST_F(RealNatTest, RandomPortsGiveMappingsThatDiffer) {
  Rules("table ip p2pnat {\n chain postrouting {\n  type nat hook postrouting priority 100;\n"
        "  oifname \"p2pr1\" masquerade random\n }\n}\n");
  const Outcome o = Probe();
  EXPECT_EQ(o.natClass, 2);
  EXPECT_EQ(o.publicAddress, "198.51.100.1");
}

// The forward chain has no rule and its policy drops, so no request gets past the router, and the
// outcome equals that of silent servers.
TEST_F(RealNatTest, DroppedTrafficIsUdpBlocked) {
  Rules("table ip p2pfilter {\n chain forward {\n  type filter hook forward priority 0; policy drop;\n"
        " }\n}\n");
  const Outcome o = Probe();
  EXPECT_EQ(o.natClass, 4);
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.a1, 1);
  EXPECT_EQ(o.a2, 1);
}

}  // namespace
