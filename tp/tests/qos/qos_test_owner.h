// The receiving side of the QoS end-to-end tests: the owner of one receiver, doing what a
// share-proxy data connection does with it. Media come on one UDP port, PDUs both ways on
// another (each PDU behind the data type byte 8; the owner tells the remote side what it
// delivered behind the type byte 9). Everything runs on the owner thread.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tools/testing/chains.h"
#include "tools/testing/ports.h"
#include "tp/qos_receiver.h"
#include "tp/tests/sock/harness.h"
#include "util/thread/tick.h"

namespace tqn::test {

constexpr uint8_t kDataQos = 8;
constexpr uint8_t kDataProgress = 9;

// A test's own reading of a PDU chain, leaving the chain unread for its receiver.
inline std::unique_ptr<pdu_base_t> peek_qos_pdu(msg_db_t* chain, int* result) {
  msg_db_t* view = chain->duplicate();
  msg_db_reader_t r(view);
  *result = 0;
  std::unique_ptr<pdu_base_t> pdu = read_qos_pdu(r, result);
  view->release();
  return pdu;
}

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
    int result = 0;
    std::unique_ptr<pdu_base_t> pdu = peek_qos_pdu(data, &result);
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
    int result = 0;
    std::unique_ptr<pdu_base_t> p = peek_qos_pdu(pdu, &result);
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

  // On the owner thread: the receiver and its two UDP listeners on `address`; true once both are
  // bound. They bind on the network thread after listen has returned, and what comes before is
  // lost: the sender's first PDU among it, which is what tells the owner where its reports go
  // (without them the sender goes on for seconds as if the path gave no feedback).
  bool open(const std::string& address, uint16_t media_port, uint16_t pdu_port) {
    rx = std::make_unique<qos_receiver_t>(this);
    media_listener = create_listen_socket(("UDP://" + address + ":" + std::to_string(media_port)).c_str(),
                                          &media_sink, 0, nullptr);
    pdu_listener = create_listen_socket(("UDP://" + address + ":" + std::to_string(pdu_port)).c_str(),
                                        &pdu_sink, 0, nullptr);
    return media_listener && pdu_listener && test::wait_udp_bound(media_port) && test::wait_udp_bound(pdu_port);
  }
  // On the owner thread: closes every socket and drops the receiver.
  void close_all() {
    for (auto& c : children) c->close(0);
    children.clear();
    if (media_listener) media_listener->close(0);
    if (pdu_listener) pdu_listener->close(0);
    media_listener.reset();
    pdu_listener.reset();
    pdu_peer.reset();
    rx.reset();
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

}  // namespace tqn::test
