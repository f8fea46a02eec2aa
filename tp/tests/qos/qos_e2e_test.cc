// The QoS receiver end to end over UDP: an independent Python sender sends NACK-protected and
// unprotected media with QoS headers (through a seeded lossy relay), probe bursts with padding
// PDUs and probe ends, and answers NACKs with retransmissions. A test owner runs the receiver on
// an owner thread over tqn UDP sockets: media on one port, PDUs both ways on another (each PDU
// behind the data type byte 8). The run is bounded by packet count; every check is a count.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/testing/chains.h"
#include "tools/testing/files.h"
#include "tools/testing/netns.h"
#include "tools/testing/peer.h"
#include "tools/testing/relay.h"
#include "tools/testing/thread_msg.h"
#include "tp/qos_receiver.h"
#include "tp/tests/qos/qos_test_owner.h"
#include "tp/tests/sock/harness.h"
#include "util/thread/tick.h"

namespace tqn {
namespace {

constexpr uint16_t kRelayPort = 7600;
constexpr uint16_t kMediaPort = 7601;
constexpr uint16_t kPduPort = 7602;
using test::kDataQos;
using test::test_owner;

std::map<std::string, long> parse_summary(const std::string& text) {
  std::map<std::string, long> out;
  std::istringstream in(text);
  std::string item;
  while (in >> item) {
    const size_t eq = item.find('=');
    if (eq != std::string::npos) out[item.substr(0, eq)] = std::stol(item.substr(eq + 1));
  }
  return out;
}

TEST(QosEndToEnd, ProtectedMediaIsRepairedAndReportedOverLossyUdp) {
  ASSERT_TRUE(test::in_private_netns());
  test::library lib;
  thread_wrapper_t* owner_thread = test::make_owner_thread("qos.owner");
  ASSERT_NE(owner_thread, nullptr);
  test_owner owner;
  ASSERT_TRUE(test::run_on(owner_thread, [&] {
    EXPECT_TRUE(owner.open("127.0.0.1", kMediaPort, kPduPort));
  }));
  ASSERT_TRUE(owner.media_listener);
  ASSERT_TRUE(owner.pdu_listener);

  test::relay_impairment lossy;
  lossy.loss = 0.05;
  lossy.dup = 0;
  lossy.reorder = 0;
  test::udp_relay_t relay(kRelayPort, kMediaPort, 20261214, lossy);
  const std::string out = test::tmp_path("qos_sender.txt"), err = test::tmp_path("qos_sender.err");
  const int count = 3000;
  int relay_dropped = 0;
  {
    test::peer_t sender(TQN_PYTHON_PATH,
                        {TQN_QOS_SENDER, "--media-port", std::to_string(kRelayPort), "--pdu-port",
                         std::to_string(kPduPort), "--count", std::to_string(count), "--out", out},
                        {}, err);
    ASSERT_TRUE(sender.started());
    // A hang guard, not a timing rule: the sender ends once every packet it sent is accounted for.
    ASSERT_TRUE(sender.wait_exit(600)) << test::read_file(err);
    EXPECT_TRUE(WIFEXITED(sender.exit_status()) && WEXITSTATUS(sender.exit_status()) == 0) << test::read_file(err);
    relay_dropped = relay.dropped();
  }
  const auto summary = parse_summary(test::read_file(out));
  ASSERT_TRUE(summary.count("protected_total")) << test::read_file(out) << test::read_file(err);

  uint32_t given_up = 0, duplicates = 0;
  ASSERT_TRUE(test::run_on(owner_thread, [&] {
    given_up = owner.rx->loss_control(3)->given_up();
    duplicates = owner.rx->loss_control(3)->duplicates();
    owner.close_all();
  }));
  test::settle_network();

  std::printf("sender: %s", test::read_file(out).c_str());
  std::printf("owner: delivered %zu given up %u duplicates %u report entries %zu probe ends %zu singles %zu "
              "relay dropped %d\n",
              owner.delivered.size(), given_up, duplicates, owner.entries_checked, owner.probe_ends, owner.singles,
              relay_dropped);

  // Protected packets reach the owner in sequence order, each once; with those given up they
  // are every packet sent.
  const long total = summary.at("protected_total");
  ASSERT_FALSE(owner.delivered.empty());
  for (size_t i = 1; i < owner.delivered.size(); ++i) ASSERT_LT(owner.delivered[i - 1], owner.delivered[i]) << i;
  // Loss control starts with the first packet that reaches it: any lost before it were never
  // known to the receiver.
  const long unknown = owner.delivered.front();
  EXPECT_LT(unknown, 10);
  EXPECT_EQ(static_cast<long>(owner.delivered.size() + given_up) + unknown, total)
      << "delivered " << owner.delivered.size() << " given up " << given_up << " duplicates " << duplicates;
  EXPECT_GE(total, count);
  // Some were repaired: delivered without their first transmission having arrived.
  const auto& first = owner.first_time[{3, true}];
  size_t repaired = 0;
  for (uint16_t s : owner.delivered) repaired += first.count(s) == 0;
  EXPECT_GT(repaired, 0u);
  EXPECT_GT(relay_dropped, 0);
  EXPECT_GT(summary.at("retransmissions"), 0);

  // Reports: bitmaps and lost counts match the first-time arrivals over the ranges they cover.
  // Protected packets leave the sender at least 1 ms apart and a probe end comes every 500: every
  // stretch between two probe ends holds a report of both media indexes.
  EXPECT_GE(owner.entries_checked, 10u);
  EXPECT_EQ(owner.bitmap_mismatches, 0u);
  EXPECT_GT(owner.lost_reported, 0u);
  // Probe ends: exactly one single report when the burst packets before it give more than 3.
  EXPECT_EQ(owner.probe_ends, static_cast<size_t>(summary.at("bursts")));
  EXPECT_EQ(owner.burst_mismatches, 0u);
  EXPECT_EQ(static_cast<long>(owner.singles), summary.at("singles"));
  // The sender decoded every report and NACK it got.
  EXPECT_EQ(summary.at("decode_errors"), 0);
  EXPECT_GT(summary.at("reports"), 0);
  EXPECT_GT(summary.at("nacks"), 0);
}

}  // namespace
}  // namespace tqn
