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
#include "tp/tests/sock/harness.h"
#include "util/thread/tick.h"

namespace tqn {
namespace {

constexpr uint16_t kRelayPort = 7600;
constexpr uint16_t kMediaPort = 7601;
constexpr uint16_t kPduPort = 7602;
constexpr uint8_t kDataQos = 8;
constexpr uint8_t kDataProgress = 9;

// The owner of one receiver: what a share-proxy data connection does with it (every PDU the
// receiver gives goes to the remote sender behind the data type byte 8, commands are answered
// with 0 and recorded), plus the logs the checks need. Everything runs on the owner thread.
class test_owner : public qos_receiver_sink_it {
 public:
  // One listener's sink; media and PDUs come to the owner by their own routes.
  class port_sink : public async_socket_sink_it {
   public:
    port_sink(test_owner* owner, bool media) : owner_(owner), media_(media) {}
    void* query_it(uint32_t, int) override { return nullptr; }
    void on_connect(int result, async_socket_it* child, thread_wrapper_t*) override {
      if (result == 0 && child) owner_->children.emplace_back(child);
    }
    void on_connect_ex(int, async_socket_it*, thread_wrapper_t*, socket_ctx_t*) override {}
    int on_data_indicate(msg_db_t* data, async_socket_it* s, socket_ctx_t*) override {
      if (media_) owner_->on_media(data);
      else owner_->on_pdu(data, s);
      return 0;
    }
    void on_send(int, async_socket_it*) override {}
    void on_close(int, async_socket_it*) override {}

   private:
    test_owner* owner_;
    bool media_;
  };

  struct burst_model_t {
    bool active = false;
    int generation = -1;
    int highest = -1;
  };

  test_owner() : media_sink(this, true), pdu_sink(this, false) {}

  // ---- the receiver's sink
  int on_qos_command(uint8_t media_index, qos_command_block_t* block) override {
    commands.push_back({media_index, block->code()});
    return 0;
  }
  int send_qos_data(int, uint8_t, msg_db_t* pdu) override {
    inspect(pdu);
    if (!pdu_peer) {
      ++unsent;
      pdu->release();
      return 0;
    }
    msg_db_t* out = msg_db_t::new_instance(pdu->total_length() + 1);
    const uint8_t type = kDataQos;
    out->_write(&type, 1, nullptr);
    const std::string bytes = test::bytes_of(pdu);
    out->_write(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr);
    send(out);
    pdu->release();
    return 0;
  }
  int reserved() override { return 0; }

  // ---- the two ports
  void on_media(msg_db_t* data) {
    uint8_t raw[kQosPacketHeaderSize];
    uint32_t n = 0;
    if (data->_read(raw, sizeof raw, &n, true) != 0) return;
    const qos_packet_header_t h = qos_packet_header_t::load(raw);
    if (h.in_burst()) model_burst(h);
    else if (!h.retransmission()) first_time[{h.media_index(), h.nack_protected()}].insert(h.sequence);
    uint8_t drop = 0;
    uint32_t count = 0;
    msg_db_t** array = nullptr;
    rx->on_media_packet(get_tick(), h, data, &drop, &count, &array, 0);
    if (drop != 255) deliver(data);
    for (uint32_t i = 0; i < count; ++i) deliver(array[i]);
    progress();
  }
  void on_pdu(msg_db_t* data, async_socket_it* s) {
    if (!pdu_peer) pdu_peer = s;
    uint8_t type = 0;
    uint32_t n = 0;
    if (data->_read(&type, 1, &n, true) != 0 || type != kDataQos) return;
    // The owner's own view of the PDU: the burst model follows padding and probe ends.
    msg_db_t* view = data->duplicate();
    msg_db_reader_t r(view);
    int result = 0;
    std::unique_ptr<pdu_base_t> pdu = read_qos_pdu(r, &result);
    view->release();
    const size_t singles_before = singles;
    bool expect_single = false;
    if (pdu && pdu->type() == kPduProbeDummyData) {
      model_burst(static_cast<qos_probe_dummy_data_pdu_t*>(pdu.get())->packet_header());
    } else if (pdu && pdu->type() == kPduProbeEnd) {
      ++probe_ends;
      expect_single = burst.active && burst.highest + 1 > 3;
      burst.active = false;
    } else if (pdu && pdu->type() == kPduMonitor && !greeted) {
      greeted = true;  // answer the hello: the sender starts on the loss-confirmed note
      qos_command_block_t* b = qos_command_block_t::create(qos_cmd::loss_confirmed, 0, nullptr);
      rx->on_command(3, b);
      b->release();
    }
    uint32_t count = 0;
    msg_db_t** array = nullptr;
    EXPECT_EQ(rx->on_sender_pdu(get_tick(), data, &count, &array), 0);
    for (uint32_t i = 0; i < count; ++i) deliver(array[i]);
    progress();
    if (pdu && pdu->type() == kPduProbeEnd) {
      if (singles - singles_before != (expect_single ? 1u : 0u)) ++burst_mismatches;
      if (expect_single) ++probe_reports_expected;
    }
  }

  // The receiver keeps a closed burst's generation until a packet of the other one comes.
  void model_burst(const qos_packet_header_t& h) {
    const int g = h.sequence >> 15, k = h.sequence & 0x7FFF;
    if (!burst.active) {
      if (g == burst.generation) return;
      burst = {true, g, -1};
    } else if (g != burst.generation) {
      burst = {true, g, -1};
    }
    if (!h.retransmission()) burst.highest = std::max(burst.highest, k);
  }

  void deliver(msg_db_t* packet) {
    if (!packet) return;
    const std::string b = test::bytes_of(packet);
    if (b.size() < 3 || b[0] != 'P') return;
    const uint16_t seq = static_cast<uint16_t>((static_cast<uint8_t>(b[1]) << 8) | static_cast<uint8_t>(b[2]));
    delivered.push_back(seq);
    delivered_new = true;
  }

  void progress() {
    if (!delivered_new || !pdu_peer) return;
    delivered_new = false;
    msg_db_t* out = msg_db_t::new_instance(3);
    const uint8_t b[3] = {kDataProgress, static_cast<uint8_t>(delivered.back() >> 8),
                          static_cast<uint8_t>(delivered.back())};
    out->_write(b, 3, nullptr);
    send(out);
  }

  void send(msg_db_t* out) {
    async_socket_param_t p;
    p.m_send_len = out->total_length();
    pdu_peer->send_post(out, nullptr, &p);
    out->release();
  }

  // A media report's bitmaps against the first-time arrivals seen so far: positions follow each
  // sequence space from its base (the receiver's own state while the report is sent).
  void inspect(msg_db_t* pdu) {
    msg_db_t* view = pdu->duplicate();
    msg_db_reader_t r(view);
    int result = 0;
    std::unique_ptr<pdu_base_t> p = read_qos_pdu(r, &result);
    view->release();
    EXPECT_EQ(result, 0);
    if (!p) return;
    if (p->type() == kPduRecvReport) ++singles;
    if (p->type() != kPduRecvReports) return;
    const auto* rep = static_cast<const qos_recv_report_pdu_t*>(p.get());
    for (uint8_t i = 0; i < rep->count(); ++i) {
      const qos_report_entry_t& e = rep->entry(i);
      const receiver_report_t* state = rx->media_report(rep->media_index(i));
      if (!state || e.span == 0) continue;
      std::string want;
      for (int space = 0; space < 2; ++space) {
        const receiver_report_t::space_t& s = state->spaces[space];
        if (s.offset == 0) continue;
        const auto& seen = first_time[{rep->media_index(i), space == 1}];
        for (uint32_t k = 0; k <= s.offset; ++k) want += seen.count(static_cast<uint16_t>(s.base + k)) ? '0' : '1';
      }
      std::string got;
      uint32_t lost = 0;
      for (uint32_t k = 0; k < e.span; ++k) {
        got += e.lost_at(k) ? '1' : '0';
        lost += e.lost_at(k);
      }
      ++entries_checked;
      if (got != want || lost != e.lost) ++bitmap_mismatches;
      lost_reported += e.lost;
    }
  }

  port_sink media_sink;
  port_sink pdu_sink;
  std::unique_ptr<qos_receiver_t> rx;
  async_socket_ptr media_listener, pdu_listener, pdu_peer;
  std::vector<async_socket_ptr> children;
  std::map<std::pair<int, bool>, std::set<uint16_t>> first_time;
  std::vector<uint16_t> delivered;
  bool delivered_new = false;
  bool greeted = false;
  burst_model_t burst;
  std::vector<std::pair<uint8_t, uint32_t>> commands;
  size_t singles = 0, probe_ends = 0, probe_reports_expected = 0, burst_mismatches = 0;
  size_t entries_checked = 0, bitmap_mismatches = 0, lost_reported = 0, unsent = 0;
};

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
    owner.rx = std::make_unique<qos_receiver_t>(&owner);
    owner.media_listener = create_listen_socket(("UDP://127.0.0.1:" + std::to_string(kMediaPort)).c_str(),
                                                &owner.media_sink, 0, nullptr);
    owner.pdu_listener = create_listen_socket(("UDP://127.0.0.1:" + std::to_string(kPduPort)).c_str(),
                                              &owner.pdu_sink, 0, nullptr);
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
    for (auto& c : owner.children) c->close(0);
    owner.children.clear();
    owner.media_listener->close(0);
    owner.pdu_listener->close(0);
    owner.media_listener.reset();
    owner.pdu_listener.reset();
    owner.pdu_peer.reset();
    owner.rx.reset();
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
