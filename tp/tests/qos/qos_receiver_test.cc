// The QoS receiver: reports worked out by hand for injected arrival patterns, probe bursts, the
// sender's PDUs, commands, the 5-s network status and the remote override.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths/paths.h"
#include "tools/testing/chains.h"
#include "tools/testing/files.h"
#include "tools/testing/log_capture.h"
#include "tp/tests/qos/qos_fixture.h"

namespace tqn {
namespace {

using test::QosClockTest;
using test::recording_qos_sink;

constexpr uint8_t kProtected = 2;
constexpr uint8_t kRetransmission = 1;

qos_packet_header_t header(uint8_t index, uint16_t seq, uint8_t flags, uint32_t send_time, uint8_t cid = 0,
                           uint8_t burst_bits = 0) {
  qos_packet_header_t h;
  h.control = static_cast<uint8_t>((cid << 5) | (index << 2) | burst_bits);
  h.timing = 0x85;
  h.sequence = seq;
  h.send_time = send_time;
  h.flags = flags;
  return h;
}

class QosReceiver : public QosClockTest {
 protected:
  void SetUp() override {
    QosClockTest::SetUp();
    reset_remote_qos_override_for_testing();
    rx_ = std::make_unique<qos_receiver_t>(&sink_);
  }
  void TearDown() override {
    rx_.reset();
    QosClockTest::TearDown();
  }
  // One media packet of size bytes (its text is its sequence); what the owner delivers is logged.
  int media(uint8_t index, uint16_t seq, uint8_t flags = 0, uint32_t size = 100, uint8_t cid = 0) {
    std::string body = std::to_string(seq);
    body.resize(size, '.');
    msg_db_t* p = test::chain_of(body);
    uint8_t drop = 0;
    uint32_t count = 0;
    msg_db_t** array = nullptr;
    const int r = rx_->on_media_packet(now(), header(index, seq, flags, now() - 40, cid), p, &drop, &count, &array, 0);
    if (r == 0 && drop != 255) delivered_.push_back(seq);
    for (uint32_t i = 0; i < count; ++i) delivered_.push_back(static_cast<uint16_t>(std::stoi(test::bytes_of(array[i]))));
    last_drop_ = drop;
    p->release();
    return r;
  }
  int burst(uint8_t cid, uint16_t seq, uint32_t size = 100) {
    return rx_->account(now(), header(3, seq, 0, now() - 40, cid, 2), size);
  }
  int pdu(pdu_base_t& p, uint32_t* count = nullptr, msg_db_t*** array = nullptr) {
    msg_db_t* db = encode_pdu(p);
    const int r = rx_->on_sender_pdu(now(), db, count, array);
    db->release();
    return r;
  }
  std::vector<const qos_recv_report_pdu_t*> reports(uint16_t type = kPduRecvReports) const {
    std::vector<const qos_recv_report_pdu_t*> out;
    for (const auto* s : sink_.of_type(type)) out.push_back(static_cast<const qos_recv_report_pdu_t*>(s->pdu.get()));
    return out;
  }
  // The report entry of a media index in a type-0 report; null when not there.
  static const qos_report_entry_t* entry_of(const qos_recv_report_pdu_t* r, uint8_t index) {
    for (uint8_t i = 0; i < r->count(); ++i)
      if (r->media_index(i) == index) return &r->entry(i);
    return nullptr;
  }

  recording_qos_sink sink_;
  std::unique_ptr<qos_receiver_t> rx_;
  std::vector<uint16_t> delivered_;
  uint8_t last_drop_ = 0;
};

std::string bits(const qos_report_entry_t& e) {
  std::string s;
  for (uint32_t i = 0; i < e.span; ++i) s += e.lost_at(i) ? '1' : '0';
  return s;
}

// Unprotected and protected packets of one media index side by side; each report covers its
// interval, the bitmap describes both sequence spaces and the loss patterns count transitions.
TEST_F(QosReceiver, ReportsCarryCountsPatternsAndBitmapsOfBothSpaces) {
  media(3, 10);
  media(3, 100, kProtected);
  step(20);
  media(3, 11);
  media(3, 101, kProtected);
  media(3, 13);
  media(3, 103, kProtected);
  step(20);
  media(3, 14);
  media(3, 17);
  EXPECT_TRUE(reports().empty());
  step(260);
  media(3, 18);  // 300 ms after the first: counted, then the report goes
  ASSERT_EQ(reports().size(), 1u);
  const qos_recv_report_pdu_t* r = reports()[0];
  EXPECT_EQ(sink_.of_type(kPduRecvReports)[0]->kind, 2);
  ASSERT_EQ(r->count(), 1);
  EXPECT_EQ(r->marker(0), 0xAA);
  const qos_report_entry_t& e = r->entry(0);
  EXPECT_EQ(e.kind, 0);
  EXPECT_EQ(e.duration, 300u);
  EXPECT_EQ(e.expected, 9u + 4u);  // 10..18 and 100..103
  EXPECT_EQ(e.lost, 4u);           // 12, 15, 16 and 102
  // rr, lr, rl, ll: 10-18 gives 4, 2, 2, 1; 100-103 gives 2, 1, 1, 0.
  EXPECT_EQ(e.pattern[0], 6);
  EXPECT_EQ(e.pattern[1], 3);
  EXPECT_EQ(e.pattern[2], 3);
  EXPECT_EQ(e.pattern[3], 1);
  EXPECT_EQ(e.span, 13);
  EXPECT_EQ(e.bitmap_length, 2);
  EXPECT_EQ(bits(e), "0010011000010");
  EXPECT_EQ(e.received_rate, 9u * 100 * 8000 / 300);
  EXPECT_EQ(e.idle, 0u);

  // Second interval: 19, 21, a retransmission of 102 (bytes only), then 22 at 600 ms.
  step(100);
  media(3, 19);
  media(3, 21);
  media(3, 102, kProtected | kRetransmission, 1000);
  step(200);
  media(3, 22);
  ASSERT_EQ(reports().size(), 2u);
  const qos_report_entry_t& f = reports()[1]->entry(0);
  EXPECT_EQ(f.expected, 4u);  // 19..22; the protected space saw nothing new
  EXPECT_EQ(f.lost, 1u);
  EXPECT_EQ(bits(f), "0100");
  EXPECT_EQ(f.pattern[0], 2);
  EXPECT_EQ(f.pattern[1], 1);
  EXPECT_EQ(f.pattern[2], 1);
  EXPECT_EQ(f.received_rate, (3u * 100 + 1000) * 8000 / 300);
  // The retransmission filled the gap: 100..103 left in order.
  EXPECT_EQ(std::vector<uint16_t>(delivered_.begin(), delivered_.end()),
            (std::vector<uint16_t>{10, 100, 11, 101, 13, 14, 17, 18, 19, 21, 102, 103, 22}));
}

TEST_F(QosReceiver, AMediaReportWithoutPacketsIsLeftOut) {
  media(2, 1);
  media(3, 1);
  step(300);
  media(2, 2);
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0]->count(), 2);
  step(300);
  media(2, 3);
  ASSERT_EQ(reports().size(), 2u);
  ASSERT_EQ(reports()[1]->count(), 1);
  EXPECT_EQ(reports()[1]->media_index(0), 2);
  EXPECT_EQ(sink_.of_type(kPduRecvReports)[1]->media_index, 2);
}

TEST_F(QosReceiver, LargeRatesAreNotWrapped) {
  // 60 MB in 300 ms: 1.6 Gbit/s, clamped to the field instead of wrapping in 32 bits.
  media(3, 1, 0, 1000);
  for (uint16_t s = 2; s < 60; ++s) rx_->account(now(), header(3, s, 0, now()), 1000000);
  step(300);
  media(3, 60, 0, 1000);
  ASSERT_EQ(reports().size(), 1u);
  const uint64_t bytes = 2000 + 58ull * 1000000;
  EXPECT_EQ(reports()[0]->entry(0).received_rate, std::min<uint64_t>(bytes * 8000 / 300, 0xFFFFFFFFu));
  EXPECT_GT(reports()[0]->entry(0).received_rate, 1000000000u);
}

TEST_F(QosReceiver, ProbeBurstGetsOneSingleReportAndMediaReportsRestart) {
  media(3, 1);
  step(100);
  // Generation 1, sequences 0..5 with 2 missing, one of them padding (still counted).
  for (uint16_t k : {0, 1, 3, 4}) burst(2, static_cast<uint16_t>(0x8000 | k));
  EXPECT_EQ(rx_->account(now(), header(3, 0x8005, 0, now(), 2, 3), 200), 1);
  step(50);
  qos_probe_end_pdu_t end(2, 6, 1);
  EXPECT_EQ(pdu(end), 0);
  auto singles = reports(kPduRecvReport);
  ASSERT_EQ(singles.size(), 1u);
  EXPECT_EQ(sink_.of_type(kPduRecvReport)[0]->kind, 1);
  const qos_report_entry_t& e = singles[0]->entry(0);
  EXPECT_EQ(singles[0]->controller_id(0), 2);
  EXPECT_EQ(e.kind, 1);
  EXPECT_EQ(e.expected, 6u);
  EXPECT_EQ(e.lost, 1u);
  EXPECT_EQ(bits(e), "001000");
  EXPECT_EQ(e.duration, 0u);  // last burst arrival - start
  EXPECT_EQ(rx_->media_report(3)->start, now());

  // A packet of the closed generation is ignored until the bit flips.
  burst(2, 0x8006, 5000);
  EXPECT_EQ(rx_->burst_report(2)->bytes, 600u);  // as closed
  EXPECT_FALSE(rx_->burst_report(2)->active);
  burst(2, 0x0000, 70);
  EXPECT_TRUE(rx_->burst_report(2)->active);
  EXPECT_EQ(rx_->burst_report(2)->bytes, 70u);
  // Three or fewer expected: no single report, the media reports restart all the same.
  burst(2, 0x0002);
  step(40);
  media(3, 2);
  qos_probe_end_pdu_t end2(2, 3, 0);
  EXPECT_EQ(pdu(end2), 0);
  EXPECT_EQ(reports(kPduRecvReport).size(), 1u);
  EXPECT_EQ(rx_->media_report(3)->start, now());
  EXPECT_TRUE(rx_->media_report(3)->spaces[0].first);
}

TEST_F(QosReceiver, AudioDuplicatesAreMarkedAndStillCounted) {
  media(1, 0);  // the first sequence 0 is no duplicate
  EXPECT_EQ(last_drop_, 0);
  media(1, 5);
  media(1, 5);
  EXPECT_EQ(last_drop_, 255);
  media(1, 261);  // same low byte, new sequence
  EXPECT_EQ(last_drop_, 0);
  EXPECT_EQ(delivered_, (std::vector<uint16_t>{0, 5, 261}));
  EXPECT_EQ(rx_->media_report(1)->spaces[0].count, 4u);
}

TEST_F(QosReceiver, InvalidHeadersGiveMinusOneAndCountNothing) {
  uint8_t drop;
  uint32_t count;
  msg_db_t** array;
  qos_packet_header_t h = header(3, 1, 0, 0, 7);  // controller id 7
  EXPECT_EQ(rx_->on_media_packet(now(), h, nullptr, &drop, &count, &array, 10), -1);
  h = header(3, 1, 0, 0);
  h.control = static_cast<uint8_t>(7 << 2);  // media index 7
  EXPECT_EQ(rx_->on_media_packet(now(), h, nullptr, &drop, &count, &array, 10), -1);
  EXPECT_EQ(rx_->account(now(), h, 10), -1);
  for (uint8_t i = 0; i < 7; ++i) EXPECT_EQ(rx_->media_report(i), nullptr);
}

TEST_F(QosReceiver, AnOffsetOf5000RestartsEveryMediaReport) {
  media(2, 1);
  media(3, 10);
  step(100);
  media(3, 4000);
  EXPECT_FALSE(rx_->media_report(3)->spaces[0].first);
  step(100);
  media(3, 5010);  // 5000 from the base
  EXPECT_TRUE(rx_->media_report(3)->spaces[0].first);
  EXPECT_TRUE(rx_->media_report(2)->spaces[0].first);
  EXPECT_EQ(rx_->media_report(2)->start, now());
  step(300);
  media(3, 5011);
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(entry_of(reports()[0], 3)->expected, 1u);  // 5011 alone after the restart
}

TEST_F(QosReceiver, CapabilityNoteGoesBeforeTheFirstAudioReport) {
  media(1, 1);
  step(300);
  media(1, 2);
  step(300);
  media(1, 3);
  ASSERT_GE(sink_.sent.size(), 3u);
  EXPECT_EQ(sink_.sent[0].type(), kPduReceiverCapability);
  EXPECT_EQ(sink_.sent[0].kind, 1);
  EXPECT_EQ(static_cast<const qos_receiver_capability_pdu_t*>(sink_.sent[0].pdu.get())->redundancy(), 1);
  EXPECT_EQ(sink_.sent[1].type(), kPduRecvReports);
  EXPECT_EQ(sink_.of_type(kPduReceiverCapability).size(), 1u);
}

TEST_F(QosReceiver, SenderPdusSetNetworkInfoRetransmissionAndConfirmation) {
  media(3, 1, kProtected);
  media(1, 1);
  qos_network_info_pdu_t info;
  info.add({3, 800000, 45, 4}, 1);
  info.add({1, 64000, 44, 2}, 0);
  info.add({5, 1, 1, 3}, 2);  // no report for index 5
  EXPECT_EQ(pdu(info), 0);
  EXPECT_EQ(rx_->media_report(3)->net_rate, 800000u);
  EXPECT_EQ(rx_->media_report(3)->net_rtt, 45u);
  EXPECT_EQ(rx_->media_report(3)->net_level, 4);
  EXPECT_EQ(rx_->media_report(3)->bw_level, 1);
  EXPECT_EQ(rx_->media_report(1)->bw_level, 0);
  EXPECT_EQ(rx_->minimum_level(), 2);

  qos_retrans_info_pdu_t ri(3, 4);  // carries qos_mx_ack_num 3
  EXPECT_EQ(pdu(ri), 0);
  EXPECT_EQ(rx_->max_nacks(3), 4);
  EXPECT_EQ(rx_->nack_copies(3), 3);
  EXPECT_EQ(rx_->loss_control(3)->max_nacks(), 4);
  EXPECT_EQ(rx_->loss_control(3)->copies(), 3);
  qos_retrans_info_pdu_t too_many(3, 11);
  EXPECT_EQ(pdu(too_many), 0);
  EXPECT_EQ(rx_->max_nacks(3), 4);

  qos_loss_congestion_confirm_request_pdu_t req(2);
  EXPECT_EQ(pdu(req), 0);
  ASSERT_EQ(sink_.commands_of(qos_cmd::confirm_request).size(), 1u);
  EXPECT_EQ(sink_.commands_of(qos_cmd::confirm_request)[0]->media_index, 2);

  qos_monitor_pdu_t mon(3, "a,b,c");
  EXPECT_EQ(pdu(mon), 0);
  EXPECT_EQ(rx_->on_sender_pdu(now(), nullptr), -1);
  msg_db_t* junk = test::chain_of(std::string("\x02\x01\x09", 3));
  EXPECT_EQ(rx_->on_sender_pdu(now(), junk), -1);  // NACK of media index 9
  EXPECT_EQ(junk->total_length(), 3u);             // the owner's chain is left as given
  junk->release();
}

TEST_F(QosReceiver, CommandsReportIntervalAndLossConfirmed) {
  uint32_t interval = 100;
  qos_command_block_t* ok = qos_command_block_t::create(qos_cmd::report_interval, 4, &interval);
  qos_command_block_t* short_block = qos_command_block_t::create(qos_cmd::report_interval, 3, &interval);
  qos_command_block_t* no_data = qos_command_block_t::create(qos_cmd::report_interval, 4, nullptr);
  qos_command_block_t* confirmed = qos_command_block_t::create(qos_cmd::loss_confirmed, 0, nullptr);
  qos_command_block_t* other = qos_command_block_t::create(999, 0, nullptr);
  EXPECT_EQ(rx_->on_command(3, short_block), -1);
  EXPECT_EQ(rx_->on_command(3, no_data), -1);
  EXPECT_EQ(rx_->on_command(3, other), -1);
  EXPECT_EQ(rx_->on_command(7, ok), -1);
  EXPECT_EQ(rx_->on_command(3, nullptr), -1);
  EXPECT_EQ(rx_->report_interval(), 300u);
  EXPECT_EQ(rx_->on_command(3, ok), 0);
  EXPECT_EQ(rx_->report_interval(), 100u);
  EXPECT_EQ(rx_->on_command(2, confirmed), 0);
  ASSERT_EQ(sink_.of_type(kPduConfirmNotification).size(), 1u);
  EXPECT_EQ(sink_.of_type(kPduConfirmNotification)[0]->kind, 1);
  for (auto* b : {ok, short_block, no_data, confirmed, other}) b->release();
  media(3, 1);
  step(100);
  media(3, 2);
  EXPECT_EQ(reports().size(), 1u);
}

TEST_F(QosReceiver, NetworkStatusEveryFiveSeconds) {
  uint16_t seq = 0;
  media(3, seq++);  // starts the 5-s period
  for (int i = 0; i < 16; ++i) {
    step(300);
    media(3, seq++);
    seq++;  // every second sequence lost
  }
  EXPECT_TRUE(sink_.commands_of(qos_cmd::network_status).empty());
  step(300);
  media(3, seq);  // 5100 ms: past 5000
  auto status = sink_.commands_of(qos_cmd::network_status);
  ASSERT_EQ(status.size(), 1u);
  ASSERT_EQ(status[0]->data.size(), 60u);
  const char* b = status[0]->data.data();
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, b + at, 4);
    return v;
  };
  EXPECT_EQ(static_cast<uint8_t>(b[0]), 255);  // no network information yet
  EXPECT_EQ(static_cast<uint8_t>(b[2]), 2);    // bandwidth level default
  const receiver_report_t* r = rx_->media_report(3);
  EXPECT_EQ(u32(52), static_cast<uint32_t>(r->life_expected));
  EXPECT_EQ(u32(56), static_cast<uint32_t>(r->life_lost));
  EXPECT_GT(u32(56), 0u);
  EXPECT_NEAR(u32(8), 500, 40);  // every second packet
  for (size_t at = 36; at < 52; ++at) EXPECT_EQ(b[at], 0) << at;
  EXPECT_EQ(r->agg.count, 0u);  // aggregates restart
}

TEST_F(QosReceiver, AChangedOverrideValueSendsOneBandwidthRequest) {
  const std::string path = remote_qos_override_path();
  EXPECT_EQ(path, plat::paths::join(plat::paths::app_data_root(), "orva", "remote_qos.ini"));
  auto evaluate = [&](uint16_t& seq) {
    step(5010);
    media(3, seq++);
  };
  uint16_t seq = 0;
  media(3, seq++);
  evaluate(seq);
  EXPECT_TRUE(sink_.of_type(kPduSetRemoteBw).empty());  // absent by default
  test::write_file(path, "3\n512000\n");
  evaluate(seq);
  evaluate(seq);
  auto sent = sink_.of_type(kPduSetRemoteBw);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]->kind, 1);
  EXPECT_EQ(static_cast<const qos_set_remote_bw_pdu_t*>(sent[0]->pdu.get())->bandwidth(), 512000u);
  EXPECT_EQ(static_cast<const qos_set_remote_bw_pdu_t*>(sent[0]->pdu.get())->media_index(), 3);
  test::write_file(path, "3\n256000\r\n");
  evaluate(seq);
  EXPECT_EQ(sink_.of_type(kPduSetRemoteBw).size(), 2u);
  // Out of range or not a number: nothing.
  for (const char* bad : {"7\n1\n", "3\n99999999999999999999\n", "3\n-5\n", "x\n5\n", "3\n"}) {
    test::write_file(path, bad);
    evaluate(seq);
  }
  EXPECT_EQ(sink_.of_type(kPduSetRemoteBw).size(), 2u);
}

TEST_F(QosReceiver, AProtectedPaddingHeaderThatFillsAGapHandsTheBufferedPacketsToTheOwner) {
  media(3, 10, kProtected);
  media(3, 11, kProtected);
  media(3, 13, kProtected);
  media(3, 14, kProtected);
  EXPECT_EQ(delivered_, (std::vector<uint16_t>{10, 11}));
  qos_probe_dummy_data_pdu_t pad(header(3, 12, kProtected, now()), 1000, nullptr);
  uint32_t count = 0;
  msg_db_t** array = nullptr;
  EXPECT_EQ(pdu(pad, &count, &array), 0);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(test::bytes_of(array[0]).substr(0, 3), "13.");
  EXPECT_EQ(test::bytes_of(array[1]).substr(0, 3), "14.");
  // The padding counted 1000 bytes in the media report.
  EXPECT_EQ(rx_->media_report(3)->bytes, 4u * 100 + 1000);
}

TEST_F(QosReceiver, NacksGoToTheSinkAsKindTwo) {
  for (uint16_t s : {1, 2, 4, 5, 6, 7}) media(3, s, kProtected);
  auto n = sink_.of_type(kPduNack);
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0]->kind, 2);
  EXPECT_EQ(n[0]->media_index, 3);
  EXPECT_EQ(sink_.nacked(), std::vector<uint16_t>{3});
}

TEST_F(QosReceiver, ResetStreamForgetsTheIndexAndTheDesktopFlagProtectsIndex2) {
  media(2, 1);
  media(2, 3);
  media(2, 4);
  media(2, 5);
  EXPECT_TRUE(sink_.of_type(kPduNack).empty());  // unprotected
  rx_->reset_stream(2, true, 255);
  EXPECT_EQ(rx_->media_report(2), nullptr);
  delivered_.clear();
  media(2, 10);
  media(2, 12);
  media(2, 13);
  media(2, 14);
  EXPECT_EQ(sink_.nacked(), std::vector<uint16_t>{11});
  EXPECT_EQ(delivered_, std::vector<uint16_t>{10});
  EXPECT_NE(rx_->loss_control(2), nullptr);
}

TEST_F(QosReceiver, HistoryTracksBadPeriodsWhenEnabled) {
  rx_->reset_stream(3, false, 0);  // history on
  uint16_t seq = 0;
  media(3, seq);
  for (int period = 0; period < 2; ++period) {
    for (int i = 0; i < 17; ++i) {
      step(300);
      seq = static_cast<uint16_t>(seq + 3);  // two of three lost
      media(3, seq);
    }
    step(200);
    seq = static_cast<uint16_t>(seq + 3);
    media(3, seq);
  }
  const receiver_report_t* r = rx_->media_report(3);
  EXPECT_EQ(r->history, "66");
  EXPECT_EQ(r->history_weight, 4u);
  rx_->clear_history(3, 7);
  EXPECT_EQ(r->history, "66");
  rx_->clear_history(3, 510);
  EXPECT_EQ(r->history, "");
}

// On a tqn thread without timers the loss control cannot run: the index is left unprotected
// (its packets are delivered as they come) and the failure is logged.
TEST(QosReceiverNoTimers, AFailedTimerScheduleLeavesTheIndexUnprotected) {
  std::vector<uint16_t> delivered;
  const int logged_before = test::count_in_log("no timer for the loss control of media index 3");
  std::thread t([&] {
    ref_auto_ptr<thread_wrapper_t> w(new thread_wrapper_t(thread_flag::adopt, 0, nullptr, false));
    {
      recording_qos_sink sink;
      qos_receiver_t rx(&sink);
      for (uint16_t s : {1, 3, 4, 5, 6}) {
        msg_db_t* p = test::chain_of(std::to_string(s));
        uint8_t drop = 0;
        uint32_t count = 0;
        msg_db_t** array = nullptr;
        rx.on_media_packet(get_tick(), header(3, s, kProtected, 0), p, &drop, &count, &array, 0);
        if (drop != 255) delivered.push_back(s);
        p->release();
      }
      EXPECT_EQ(rx.loss_control(3), nullptr);
      EXPECT_TRUE(sink.of_type(kPduNack).empty());
    }
    w->stop();
  });
  t.join();
  EXPECT_EQ(delivered, (std::vector<uint16_t>{1, 3, 4, 5, 6}));
  EXPECT_EQ(test::count_in_log("no timer for the loss control of media index 3"), logged_before + 1);
}

// The delay-trend estimate: growing one-way delay raises it; an arrival gap above 10 s or a
// delay change beyond 10 s (either sign, including gaps near 2^31) resets it.
TEST(DelayEstimator, Table) {
  receiver_report_t::delay_estimator_t d;
  EXPECT_EQ(d.feed(1000, 5000), 0);  // stores the first pair
  EXPECT_EQ(d.feed(1020, 5030), 1);  // 10 ms later than sent: (10 x 1024 - 120) / 1024 / 8
  int32_t last = 1;
  for (uint32_t i = 2; i < 40; ++i) last = d.feed(1000 + 20 * i, 5000 + 30 * i);
  EXPECT_GT(last, 50);  // 10 ms more every packet
  EXPECT_EQ(d.feed(2000, 25000), 0);  // arrival gap above 10 s: reset and stored
  EXPECT_EQ(d.last_arrival, 25000u);
  EXPECT_EQ(d.feed(2000 - 5000, 34000), 0);  // 14 s more delay: reset, not stored
  EXPECT_EQ(d.last_arrival, 0u);
  EXPECT_EQ(d.feed(0x80000000u, 100), 0);
  EXPECT_EQ(d.feed(0x00000000u, 200), 0);  // a send-time jump of 2^31
}

TEST(QosReceiverCreate, CreateAndDestroy) {
  recording_qos_sink sink;
  qos_receiver_it* rx = nullptr;
  EXPECT_EQ(create_qos_receiver(&sink, &rx), 0);
  ASSERT_NE(rx, nullptr);
  EXPECT_EQ(create_qos_receiver(&sink, nullptr), 2);
  EXPECT_EQ(destroy_qos_receiver(rx), 0);
}

}  // namespace
}  // namespace tqn
