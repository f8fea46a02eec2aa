// The QoS sender and its entities under the fake clock: the rate split, packet headers and
// protection, pacing, probe padding and bursts, audio redundancy, the encoder and status
// commands, network levels, the log lines, and the sender's commands, options and receiver PDUs.
// Timers run on the adopted thread of the clock, started well above 300000 ms.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/paths/paths.h"
#include "tools/testing/chains.h"
#include "tp/qos_sender.h"
#include "tp/tests/qos/qos_fixture.h"

namespace tqn {
namespace {

class sender_sink : public qos_sender_sink_it, public test::qos_recorder {
 public:
  int on_qos_command(uint8_t media_index, qos_command_block_t* block) override { return take_command(media_index, block); }
  int send_qos_data(int kind, uint8_t media_index, msg_db_t* pdu) override {
    if (refuse) {
      pdu->release();
      return 11;
    }
    return take_pdu(kind, media_index, pdu);
  }
  int reserved() override { return 0; }
  void report_bad_network(uint8_t media_index, uint32_t code) override { bad.push_back({media_index, code}); }

  bool refuse = false;
  std::vector<std::pair<uint8_t, uint32_t>> bad;
};

struct recording_transport : qos_sender_transport {
  struct packet_t {
    uint8_t media_index;
    qos_packet_header_t header;
    uint32_t size;
  };
  int send(uint8_t media_index, const qos_packet_header_t& h, msg_db_t*, uint32_t size) override {
    if (refuse) return 11;
    packets.push_back({media_index, h, size});
    bytes += size;
    return 0;
  }
  bool refuse = false;
  uint64_t bytes = 0;
  std::vector<packet_t> packets;
};

uint32_t u32_at(const std::string& s, size_t off) {
  uint32_t v = 0;
  std::memcpy(&v, s.data() + off, 4);
  return v;
}
uint16_t u16_at(const std::string& s, size_t off) {
  uint16_t v = 0;
  std::memcpy(&v, s.data() + off, 2);
  return v;
}

std::vector<std::string> split(const std::string& s, const char* seps) {
  std::vector<std::string> out(1);
  for (char c : s) {
    if (std::strchr(seps, c))
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

struct media_t {
  uint32_t kind = 0;
  uint32_t mode = 0;  // 1 direct
  uint32_t queue_limit = 0;
  uint32_t clear_limit = 1000000;
  uint8_t max_nacks = 0;
  bool high_quality = false;
};

class QosSender : public ::testing::Test {
 protected:
  uint32_t now() const { return get_tick(); }
  void run(uint32_t ms) { clock_.run_for(ms); }

  int command(uint8_t index, uint32_t code, const void* data = nullptr, uint32_t length = 0) {
    qos_command_block_t* b = qos_command_block_t::create(code, length, data);
    const int r = sender_.on_command(index, b);
    b->release();
    return r;
  }
  void add(uint8_t index, const media_t& m, bool feedback = false) {
    qos_media_desc_t d;
    d.set_word(0, m.kind);
    d.set_word(4, m.mode);
    d.set_word(8, m.queue_limit);
    d.set_word(12, m.clear_limit);
    d.bytes[20] = m.max_nacks;
    d.bytes[21] = m.high_quality ? 1 : 0;
    ASSERT_EQ(command(index, qos_sender_cmd::add_media, d.bytes, qos_media_desc_t::kSize), 0);
    ASSERT_EQ(sender_.set_transport(index, &transport_, feedback), 0);
  }
  int send(uint8_t index, uint32_t size, bool protect = false) {
    msg_db_t* p = test::chain_of(std::string(size, 'm'));
    const int r = sender_.send_media(index, 0, now(), p, size, protect);
    p->release();
    return r;
  }
  qos_entity_t& shared() { return *sender_.shared_entity(); }
  cc_report_list_t list_of(uint8_t index, uint32_t rtt, uint32_t expected = 100, uint32_t lost = 0) {
    cc_report_list_t l;
    l.duration = 300;
    cc_report_entry_t e;
    e.media_index = index;
    e.rtt = rtt;
    e.expected = expected;
    e.lost = lost;
    e.received_rate = 400000;
    e.pattern[1] = lost;
    l.entries.push_back(e);
    return l;
  }

  test::clock_thread clock_{400000};
  sender_sink sink_;
  recording_transport transport_;
  qos_sender_t sender_{&sink_};
};

// ---- the rate split -----------------------------------------------------------------------------

TEST_F(QosSender, SplitAmongAudioDesktopVideo) {
  add(1, {});
  add(2, {});
  add(3, {});
  struct {
    uint32_t target;
    uint32_t audio, desktop, video;
    uint8_t audio_state, desktop_state, video_state;
  } cases[] = {
      // Spare 868928: audio its 20480, desktop 60 % of 848448 = 509068, video the rest 339380.
      {1000000, 61440, 574604, 363956, 0, 2, 2},
      // Below the minimum sum 131072: audio 40960, desktop what is left, video starves.
      {100000, 40960, 59040, 0, 2, 1, 1},
      // Above the maximum sum 3731456: each its maximum scaled up.
      {7462912, 122880, 3145728, 4194304, 0, 0, 0},
  };
  for (const auto& c : cases) {
    shared().set_target(c.target);
    shared().allocate();
    EXPECT_EQ(shared().media(1)->allotted, c.audio) << c.target;
    EXPECT_EQ(shared().media(2)->allotted, c.desktop) << c.target;
    EXPECT_EQ(shared().media(3)->allotted, c.video) << c.target;
    EXPECT_EQ(shared().media(1)->allot_state, c.audio_state) << c.target;
    EXPECT_EQ(shared().media(2)->allot_state, c.desktop_state) << c.target;
    EXPECT_EQ(shared().media(3)->allot_state, c.video_state) << c.target;
  }
  EXPECT_TRUE(shared().app_limited());  // 7462912 > 1.5 x 3731456
  // A starved record counts as full and reports an unbounded queue delay.
  shared().set_target(100000);
  shared().allocate();
  sink_.commands.clear();
  shared().send_encoder_commands();
  const auto delays = sink_.commands_of(qos_cmd::send_queue_delay);
  ASSERT_EQ(delays.size(), 3u);
  EXPECT_EQ(delays[2]->media_index, 3);
  EXPECT_EQ(u32_at(delays[2]->data, 0), 0xFFFFFFFFu);
  EXPECT_EQ(u32_at(delays[0]->data, 0), 0u);
}

// ---- headers and protection ---------------------------------------------------------------------

TEST_F(QosSender, HeadersCountersAndRetransmission) {
  add(3, {.mode = 1});
  add(2, {.mode = 1});
  ASSERT_EQ(send(3, 500, true), 0);
  ASSERT_EQ(send(3, 500, false), 0);
  ASSERT_EQ(send(3, 500, true), 0);
  transport_.refuse = true;
  EXPECT_EQ(send(3, 500, true), -1);  // the refused send steps its counter back
  transport_.refuse = false;
  ASSERT_EQ(send(3, 500, true), 0);
  ASSERT_EQ(send(2, 500, false), 0);  // desktop is always protected on the shared entity
  const auto& p = transport_.packets;
  ASSERT_EQ(p.size(), 5u);
  struct {
    uint16_t seq;
    uint8_t flags;
  } want[] = {{0, 2}, {0, 0}, {1, 2}, {2, 2}, {0, 2}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(p[i].header.sequence, want[i].seq) << i;
    EXPECT_EQ(p[i].header.flags, want[i].flags) << i;
    EXPECT_EQ(p[i].header.send_time, now());
  }
  EXPECT_EQ(p[0].header.control, (0 << 5) | (3 << 2));
  EXPECT_EQ(p[4].header.control, (0 << 5) | (2 << 2));
  // A NACK of sequence 1 resends it with its sequence and the retransmission bit.
  run(100);
  const uint16_t seqs[] = {1};
  nack_t n(3, 1, seqs);
  msg_db_t* db = encode_pdu(n);
  ASSERT_EQ(sender_.on_receiver_pdu(now(), db), 0);
  db->release();
  ASSERT_EQ(p.size(), 6u);
  EXPECT_EQ(p[5].header.sequence, 1);
  EXPECT_EQ(p[5].header.flags, 3);
}

TEST_F(QosSender, OwnEntityNeverProtectsAndNackWithoutStoreIsIgnored) {
  add(3, {.kind = 1, .mode = 1});
  add(1, {.mode = 1});
  ASSERT_EQ(send(3, 500, true), 0);
  EXPECT_EQ(transport_.packets.back().header.flags, 0);
  EXPECT_EQ(transport_.packets.back().header.control, (3 << 5) | (3 << 2));
  const uint16_t seqs[] = {0, 1, 2};
  for (uint8_t index : {3, 1}) {  // an own entity, and the shared one before any protected packet
    nack_t n(index, 3, seqs);
    msg_db_t* db = encode_pdu(n);
    EXPECT_EQ(sender_.on_receiver_pdu(now(), db), 0);
    db->release();
  }
  EXPECT_EQ(transport_.packets.size(), 1u);
}

// ---- audio redundancy ----------------------------------------------------------------------------

TEST_F(QosSender, AudioRedundancyResendsByLevel) {
  add(1, {.mode = 1});
  struct {
    uint8_t level;
    std::vector<uint16_t> resent;  // farthest first
  } cases[] = {{4, {0, 4, 8, 12}}, {3, {4, 8, 12}}, {2, {8, 12}}, {1, {12}}, {0, {}}};
  for (const auto& c : cases) {
    sender_.reset_media(1, 1);
    qos_app_info_t* rec = shared().media(1);
    rec->seq_unprotected = 0;
    rec->redundancy.reset();
    rec->redundancy_level = c.level;
    for (int i = 0; i < 16; ++i) ASSERT_EQ(send(1, 100), 0);
    transport_.packets.clear();
    ASSERT_EQ(send(1, 100), 0);  // sequence 16
    ASSERT_EQ(transport_.packets.size(), c.resent.size() + 1) << int{c.level};
    for (size_t i = 0; i < c.resent.size(); ++i) {
      EXPECT_EQ(transport_.packets[i].header.sequence, c.resent[i]) << int{c.level};
      EXPECT_TRUE(transport_.packets[i].header.retransmission());
    }
    EXPECT_EQ(transport_.packets.back().header.sequence, 16);
    EXPECT_FALSE(transport_.packets.back().header.retransmission());
  }
}

// ---- pacing ----------------------------------------------------------------------------------------

TEST_F(QosSender, PacingHandsTheTargetsWorthOverALongRun) {
  add(3, {});
  shared().set_target(500000);
  shared().allocate();
  // Keep the queue full: 1000-byte packets topped up every 100 ms.
  const uint32_t seconds = 20;
  uint64_t start = 0;
  for (uint32_t t = 0; t < seconds * 1000; t += 100) {
    while (shared().media(3)->queued_bytes < 20000) {
      // Straight to the entity: the sender's 5-s tick would find no reports and limit the rate.
      msg_db_t* p = test::chain_of(std::string(1000, 'v'));
      ASSERT_EQ(shared().send_media(3, 0, now(), p, 1000, false), 0);
      p->release();
    }
    if (t == 1000) start = transport_.bytes;  // after the first second's start-up
    run(100);
  }
  const uint64_t sent = transport_.bytes - start;
  const uint64_t want = uint64_t{500000} * (seconds - 1) / 8;
  EXPECT_LE(sent, want + 3000);
  EXPECT_GE(sent + 3000, want);
  EXPECT_LE(shared().debt(), 500000u * 100 / 8000);  // never more than 100 ms worth
}

// ---- probe padding and bursts ----------------------------------------------------------------------

TEST_F(QosSender, ProbePaddingInNumberedBlocks) {
  add(1, {.mode = 1});
  add(3, {});
  shared().send_padding(2500, now());
  shared().send_padding(600, now());
  const auto pads = sink_.of_type(kPduProbeDummyData);
  ASSERT_EQ(pads.size(), 3u);  // 2500 + 600 bytes: three blocks, 100 carried
  for (size_t i = 0; i < pads.size(); ++i) {
    const auto* d = static_cast<const qos_probe_dummy_data_pdu_t*>(pads[i]->pdu.get());
    EXPECT_EQ(pads[i]->kind, 2);
    EXPECT_EQ(pads[i]->media_index, 3);  // the highest media index carries it
    EXPECT_EQ(d->padding_length(), 1000u);
    EXPECT_TRUE(d->packet_header().padding());
    EXPECT_EQ(d->packet_header().media_index(), 3);
    EXPECT_NE(pads[i]->bytes.find(std::string(1000, static_cast<char>(i))), std::string::npos) << i;
  }
}

TEST_F(QosSender, ProbeBurstEndsWithItsPduAndTheCheck) {
  add(3, {.mode = 1});
  shared().start_probe_burst(800000, 1, 500, true);
  ASSERT_TRUE(shared().burst_active());
  ASSERT_EQ(send(3, 500), 0);
  ASSERT_EQ(send(3, 500), 0);
  const auto& p = transport_.packets;
  EXPECT_TRUE(p[0].header.in_burst());
  EXPECT_EQ(p[0].header.sequence & 0x7FFF, 0);
  EXPECT_EQ(p[1].header.sequence & 0x7FFF, 1);
  EXPECT_EQ(p[0].header.flags, 0);
  const uint16_t generation = p[0].header.sequence >> 15;
  run(600);
  EXPECT_FALSE(shared().burst_active());
  const auto ends = sink_.of_type(kPduProbeEnd);
  ASSERT_EQ(ends.size(), 1u);
  const auto* end = static_cast<const qos_probe_end_pdu_t*>(ends[0]->pdu.get());
  // Two media packets and the probe padding of the burst, each with its probe sequence.
  EXPECT_EQ(end->probe_sequence(), 2 + sink_.of_type(kPduProbeDummyData).size());
  EXPECT_GT(sink_.of_type(kPduProbeDummyData).size(), 0u);
  EXPECT_EQ(end->generation(), generation);
  EXPECT_EQ(ends[0]->kind, 1);
  // Before the first probe report the check never blocks.
  shared().start_probe_burst(800000, 1, 500, true);
  EXPECT_TRUE(shared().burst_active());
  run(600);
  qos_report_entry_t r;
  r.duration = 500;
  shared().on_probe_report(now(), r);
  shared().start_probe_burst(800000, 1, 500, true);
  EXPECT_FALSE(shared().burst_active());  // a probe report less than 2000 ms back
  shared().start_probe_burst(800000, 1, 500, false);
  EXPECT_TRUE(shared().burst_active());  // without the check
  run(600);
  run(1500);  // the burst ended 1600 ms ago
  shared().start_probe_burst(800000, 1, 500, true);
  EXPECT_FALSE(shared().burst_active());
  run(500);
  shared().start_probe_burst(800000, 1, 500, true);
  EXPECT_TRUE(shared().burst_active());
}

// ---- commands to the media owner --------------------------------------------------------------------

TEST_F(QosSender, EncoderCommand151FieldByField) {
  add(3, {});
  sink_.commands.clear();
  shared().on_report_list(now(), list_of(3, 80, 100, 10), nullptr);
  const auto c = sink_.commands_of(qos_cmd::encoder_rate);
  ASSERT_EQ(c.size(), 1u);
  const std::string& b = c[0]->data;
  ASSERT_EQ(b.size(), 28u);
  // The first list starts the initial probe; the applied rate is 0.9 x 524288 = 471859, all of
  // it video's allotment, and the encoder gets 0.95 of it.
  EXPECT_EQ(u32_at(b, 0), 448266u);
  EXPECT_EQ(u32_at(b, 4), 100u);   // expected
  EXPECT_EQ(u32_at(b, 8), 10u);    // effective lost: 10 + 1.5 x 0
  EXPECT_EQ(u16_at(b, 12), 100);   // L2
  EXPECT_EQ(u16_at(b, 14), 75);    // smoothed 1/4, first value 3/4 of L2
  EXPECT_EQ(u32_at(b, 16), 2u);    // below its maximum
  EXPECT_EQ(u32_at(b, 20), 80u);   // smoothed rtt
  EXPECT_EQ(u16_at(b, 24), 100);   // over the effective lost counts
  EXPECT_EQ(u16_at(b, 26), 50);    // smoothed 1/16, first value half of L2
  const auto d = sink_.commands_of(qos_cmd::send_queue_delay);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(u32_at(d[0]->data, 0), 0u);
  EXPECT_TRUE(shared().probing());
}

TEST_F(QosSender, DesktopQueueSignalsHysteresis) {
  add(2, {});
  ASSERT_EQ(sink_.commands_of(qos_cmd::desktop_queue_short).size(), 1u);  // at the add
  shared().set_target(100000);
  shared().allocate();
  run(20);  // the signal turns on below 500 ms
  EXPECT_EQ(sink_.commands_of(qos_cmd::desktop_queue_short).size(), 2u);
  transport_.refuse = true;
  for (int i = 0; i < 7; ++i) ASSERT_EQ(send(2, 1000), 0);  // 56000 bits: 560 ms at 100000
  run(20);
  EXPECT_EQ(sink_.commands_of(qos_cmd::desktop_queue_long).size(), 0u);  // not above 600
  ASSERT_EQ(send(2, 1000), 0);  // 640 ms
  run(20);
  EXPECT_EQ(sink_.commands_of(qos_cmd::desktop_queue_long).size(), 1u);
  transport_.refuse = false;
  run(2000);
  EXPECT_EQ(sink_.commands_of(qos_cmd::desktop_queue_short).size(), 3u);
  EXPECT_EQ(sink_.commands_of(qos_cmd::desktop_queue_long).size(), 1u);
}

TEST_F(QosSender, LongRttFlagUntilPeriodRestart) {
  add(3, {});
  shared().on_report_list(now(), list_of(3, 3500), nullptr);
  EXPECT_FALSE(shared().long_rtt());  // only in scene 1
  shared().set_scene(1, 0);
  shared().on_report_list(now(), list_of(3, 2999), nullptr);
  EXPECT_FALSE(shared().long_rtt());
  shared().on_report_list(now(), list_of(3, 3000), nullptr);
  EXPECT_TRUE(shared().long_rtt());
  sink_.commands.clear();
  shared().update_level_history(3, 2);
  const auto s = sink_.commands_of(qos_cmd::uplink_status);
  ASSERT_EQ(s.size(), 1u);
  ASSERT_EQ(s[0]->data.size(), 60u);
  EXPECT_EQ(static_cast<uint8_t>(s[0]->data[0]), 2);  // minimum level
  EXPECT_EQ(static_cast<uint8_t>(s[0]->data[3]), 1);  // long rtt
  EXPECT_EQ(u32_at(s[0]->data, 52), 300u);            // expected sum of three lists
  shared().restart_period(3);
  EXPECT_FALSE(shared().long_rtt());
}

// ---- network levels ----------------------------------------------------------------------------------

TEST_F(QosSender, NetworkLevelsFromScriptedPeriods) {
  add(1, {.mode = 1});
  add(3, {});
  shared().on_report_list(now(), list_of(3, 80), nullptr);  // base rtt 80
  shared().set_target(2000000);
  shared().allocate();
  auto period = [&](uint8_t index, uint32_t expected, uint32_t lost, uint32_t rtt_max, uint32_t q_max, uint32_t bad) {
    qos_app_info_t* rec = shared().media(index);
    rec->send_seconds = 5;
    rec->period = {};
    rec->period.reports = 10;
    rec->period.expected = expected;
    rec->period.lost = lost;
    rec->period.rtt_max = rtt_max;
    rec->period.q_max = q_max;
    rec->period.bad_reports = bad;
    return shared().network_tick(index, now());
  };
  // Audio: levels by loss, bad reports and delay; votes give its bandwidth level.
  EXPECT_EQ(period(1, 1000, 10, 100, 100, 0), 5);
  EXPECT_EQ(period(1, 1000, 250, 100, 100, 0), 2);
  EXPECT_EQ(period(1, 1000, 450, 100, 100, 0), 1);
  EXPECT_EQ(period(1, 1000, 700, 100, 100, 0), 0);
  EXPECT_EQ(period(1, 1000, 10, 100, 100, 0), 1);  // rises one step a period
  EXPECT_EQ(shared().audio_bw_level(), 2);          // every vote 0
  // Video: usable rate (2000000 - audio's 61440) x 92 % is above every threshold; the bandwidth
  // level goes 255 -> 2, the level from the thresholds.
  EXPECT_EQ(period(3, 1000, 0, 100, 50, 0), 5);
  EXPECT_EQ(shared().media(3)->bw_level, 2);
  EXPECT_EQ(period(3, 1000, 350, 100, 50, 0), 1);
  EXPECT_EQ(period(3, 1000, 0, 100, 2500, 0), 2);  // d = min(q max, rtt max) = 100: 5, one step up
  // Not enough seconds sent: 255; starved video gets 1.
  shared().media(3)->send_seconds = 2;
  EXPECT_EQ(shared().network_tick(3, now()), 255);
  shared().set_target(40960);
  shared().allocate();
  EXPECT_EQ(shared().network_tick(3, now()), 1);
  EXPECT_EQ(shared().media(3)->bw_level, 0);
}

// ---- log lines ----------------------------------------------------------------------------------------

TEST_F(QosSender, LogLinesHaveTheirItemsInOrder) {
  const uint8_t id[16] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(sender_.set_option(0, id, 16), 0);
  const uint32_t sender_id = 77;
  ASSERT_EQ(sender_.set_option(1, &sender_id, 4), 0);
  add(3, {});
  shared().on_report_list(now(), list_of(3, 80, 100, 10), nullptr);  // reason 3: a NETCONTROL line
  const std::string uuid = uuid_to_string(sender_.session_id());
  ASSERT_EQ(uuid.size(), 36u);
  struct {
    std::string line;
    size_t items;
    const char* tag;
  } lines[] = {
      {shared().write_netcontrol_line(), 28, "NETCONTROL"},
      {shared().write_qos_line(), 24, "QOS"},
      {shared().write_uplink_line(3, now()), 20, "UPLINK_NETWORK"},
  };
  for (const auto& l : lines) {
    const auto f = split(l.line, ",");
    EXPECT_EQ(f.size(), l.items) << l.line;
    EXPECT_EQ(f[0], uuid);
    EXPECT_EQ(f[1], l.tag);
    EXPECT_EQ(f[2], "77");
  }
  const auto nc = split(lines[0].line, ",");
  EXPECT_EQ(nc[3], "0");      // controller id
  EXPECT_EQ(nc[4], "1");      // without feedback
  EXPECT_EQ(nc[7], " event");
  EXPECT_EQ(nc[8], "3");      // reason: a probe started
  EXPECT_EQ(nc[10], "bw");
  const auto up = split(lines[2].line, ",");
  EXPECT_EQ(up[3], "3");
  EXPECT_EQ(up[5], std::to_string(now()));
  const auto monitors = sink_.of_type(kPduMonitor);
  ASSERT_GE(monitors.size(), 4u);
  for (const auto* m : monitors) {
    const auto* pdu = static_cast<const qos_monitor_pdu_t*>(m->pdu.get());
    EXPECT_EQ(m->kind, 0);
    EXPECT_EQ(split(pdu->text(), ",").size(), pdu->item_count()) << pdu->text();
  }
}

TEST_F(QosSender, CommandCenterLineEverySixtySeconds) {
  for (uint8_t i : {1, 2, 3, 4, 5, 6}) add(i, {}, true);
  send(1, 100);  // starts the tick
  for (int t = 0; t < 13; ++t) {
    for (uint8_t i : {1, 2, 3, 4, 5, 6}) shared().on_report_list(now(), list_of(i, 80), nullptr);
    run(5000);
    send(1, 100);
  }
  std::vector<const qos_monitor_pdu_t*> center;
  for (const auto* m : sink_.of_type(kPduMonitor)) {
    const auto* pdu = static_cast<const qos_monitor_pdu_t*>(m->pdu.get());
    if (pdu->text().find(",COMMAND_CENTER_UPLINK,") != std::string::npos) center.push_back(pdu);
  }
  ASSERT_EQ(center.size(), 1u);
  EXPECT_EQ(center[0]->item_count(), 13 * 6 + 3);
  EXPECT_EQ(split(center[0]->text(), ",;").size(), 13u * 6 + 3);
  EXPECT_LT(center[0]->text().size(), 1024u);
  // The network information goes with every tick under feedback.
  EXPECT_GE(sink_.of_type(kPduNetworkInfo).size(), 12u);
  const auto* info = static_cast<const qos_network_info_pdu_t*>(sink_.of_type(kPduNetworkInfo)[0]->pdu.get());
  EXPECT_EQ(info->count(), 6);
  EXPECT_EQ(sink_.of_type(kPduNetworkInfo)[0]->kind, 2);
  EXPECT_EQ(sink_.of_type(kPduNetworkInfo)[0]->media_index, 6);
}

// ---- the sender ---------------------------------------------------------------------------------------

TEST_F(QosSender, CommandsTable) {
  add(1, {.mode = 1});
  add(3, {.max_nacks = 2});
  const uint32_t range[2] = {100000, 200000};
  EXPECT_EQ(command(3, qos_sender_cmd::rate_range, range, 8), 0);
  EXPECT_EQ(shared().media(3)->minimum, 106000u);
  EXPECT_EQ(shared().media(3)->maximum, 212000u);
  const uint32_t one = 1;
  EXPECT_EQ(command(3, qos_sender_cmd::app_limited, &one, 4), 0);
  EXPECT_EQ(shared().media(3)->app_limited_value, 1u);
  EXPECT_FALSE(shared().app_limited());  // audio has not said so
  EXPECT_EQ(command(1, qos_sender_cmd::app_limited, &one, 4), 0);
  EXPECT_TRUE(shared().app_limited());
  EXPECT_EQ(command(3, qos_sender_cmd::deactivate), 0);
  EXPECT_FALSE(shared().media(3)->active);
  EXPECT_EQ(shared().media(3)->allotted, 0u);
  EXPECT_EQ(command(3, qos_sender_cmd::activate), 0);
  EXPECT_TRUE(shared().media(3)->active);
  // 163 saves the shared target while video runs on it; 164 restores it when lower.
  shared().estimator().set_target_rate(900000);
  EXPECT_EQ(command(1, qos_cmd::save_shared_rate), 0);
  EXPECT_EQ(sender_.saved_audio_rate(), 900000u);
  shared().estimator().set_target_rate(300000);
  EXPECT_EQ(command(1, qos_cmd::restore_shared_rate), 0);
  EXPECT_EQ(shared().estimator().target_rate(), 900000u);
  EXPECT_EQ(command(1, qos_cmd::loss_confirmed), 0);
  EXPECT_TRUE(shared().estimator().confirmed());
  const uint8_t nacks = 3;
  sink_.sent.clear();
  EXPECT_EQ(command(3, qos_cmd::video_max_nacks, &nacks, 1), 0);
  const auto info = sink_.of_type(kPduRetransInfo);
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(static_cast<const qos_retrans_info_pdu_t*>(info[0]->pdu.get())->max_nacks(), 3);
  EXPECT_EQ(static_cast<const qos_retrans_info_pdu_t*>(info[0]->pdu.get())->max_ack_num(), 3);
  EXPECT_EQ(shared().media(3)->max_nacks, 3);
  // Bad input.
  EXPECT_EQ(command(7, qos_sender_cmd::activate), -1);
  EXPECT_EQ(sender_.on_command(3, nullptr), -1);
  EXPECT_EQ(command(5, qos_sender_cmd::remove_media), -1);
  EXPECT_EQ(command(3, 999), -1);
  EXPECT_EQ(command(3, qos_sender_cmd::add_media, range, 8), -1);  // short description
  const media_t bad_kind{.kind = 3};
  qos_media_desc_t d;
  d.set_word(0, bad_kind.kind);
  EXPECT_EQ(command(4, qos_sender_cmd::add_media, d.bytes, 24), -1);
  EXPECT_EQ(command(3, qos_sender_cmd::remove_media), 0);
  EXPECT_EQ(sender_.entity(3), nullptr);
  EXPECT_EQ(sender_.send_media(3, 0, now(), nullptr, 0, false), -1);
}

TEST_F(QosSender, OptionsTable) {
  add(3, {});
  const uint32_t cap = 400000;
  ASSERT_EQ(sender_.set_option(7, &cap, 4), 0);
  EXPECT_EQ(shared().estimator().target_rate(), 400000u);  // rebuilt under the cap
  EXPECT_EQ(shared().estimator().max_rate(), 400000u);
  shared().estimator().set_target_rate(200000);
  ASSERT_EQ(sender_.set_option(7, &cap, 4), 0);  // unchanged: no reset
  EXPECT_EQ(shared().estimator().target_rate(), 200000u);
  const uint32_t initial = 300000, minimum = 150000, high = 1;
  EXPECT_EQ(sender_.set_option(4, &initial, 4), 0);
  EXPECT_EQ(sender_.set_option(5, &minimum, 4), 0);
  add(2, {.kind = 2});
  EXPECT_EQ(sender_.entity(2)->estimator().target_rate(), 300000u);
  EXPECT_EQ(sender_.entity(2)->estimator().min_rate(), 150000u);
  EXPECT_EQ(sender_.set_option(2, &high, 4), 0);
  EXPECT_TRUE(sender_.high_bandwidth());
  EXPECT_EQ(sender_.entity(2)->estimator().max_rate(), 20971520u);
  EXPECT_EQ(sender_.set_option(3, nullptr, 0), 0);
  EXPECT_EQ(sender_.set_option(8, &high, 4), -1);
  EXPECT_EQ(sender_.set_option(4, &high, 2), -1);
}

TEST_F(QosSender, DesktopSplitNeedsMoreThan524288) {
  add(3, {});
  add(2, {.kind = 2});
  shared().on_report_list(now(), list_of(3, 80), nullptr);  // peak rate 524288
  shared().estimator().set_target_rate(524288);
  ASSERT_EQ(command(2, qos_sender_cmd::activate), 0);
  EXPECT_EQ(sender_.saved_shared_rate(), 0u);
  EXPECT_EQ(shared().estimator().target_rate(), 524288u);
  shared().estimator().set_target_rate(1000000);
  ASSERT_EQ(command(2, qos_sender_cmd::activate), 0);
  EXPECT_EQ(sender_.saved_shared_rate(), 1000000u);
  EXPECT_EQ(sender_.entity(2)->estimator().target_rate(), 400000u);  // 2/5 of it
  // Half of it, within the new limit of 3/5 of the shared peak 524288.
  EXPECT_EQ(shared().estimator().max_rate(), 314572u);
  EXPECT_EQ(shared().estimator().target_rate(), 314572u);
  ASSERT_EQ(command(2, qos_sender_cmd::deactivate), 0);  // restored: min(saved, 400000 + 314572)
  EXPECT_EQ(shared().estimator().target_rate(), 714572u);
  EXPECT_EQ(shared().estimator().max_rate(), 20971520u);
  EXPECT_EQ(sender_.saved_shared_rate(), 0u);
}

TEST_F(QosSender, ReportRejectedAfterFirstEntrysOwnProcessing) {
  add(3, {.kind = 1});
  add(1, {});
  qos_recv_report_pdu_t pdu(kPduRecvReports);
  qos_report_entry_t e;
  e.duration = 300;
  e.expected = 50;
  e.received_rate = 100000;
  e.last_send_time = now() - 90;
  pdu.add_entry(0, qos_recv_report_pdu_t::kMarker, 3, 3, e);
  e.span = 9999;  // the encoder refuses 10000: patched below
  pdu.add_entry(1, qos_recv_report_pdu_t::kMarker, 0, 1, e);
  msg_db_t* encoded = encode_pdu(pdu);
  ASSERT_NE(encoded, nullptr);
  std::string bytes = test::bytes_of(encoded);
  encoded->release();
  const size_t at = bytes.rfind(std::string("\x27\x0F", 2));
  ASSERT_NE(at, std::string::npos);
  bytes[at + 1] = 0x10;  // 0x2710
  msg_db_t* db = test::chain_of(bytes);
  EXPECT_EQ(sender_.on_receiver_pdu(now(), db), -1);
  db->release();
  EXPECT_EQ(sender_.entity(3)->estimator().srtt(), 90u);  // the own controller took its entry
  EXPECT_EQ(shared().estimator().srtt(), 0u);             // the shared list never went out
}

TEST_F(QosSender, SharedReportAsksForConfirmationAndPdus54_56_58) {
  add(1, {.mode = 1});
  add(3, {});
  auto deliver = [&](pdu_base_t& p) {
    msg_db_t* db = encode_pdu(p);
    const int r = sender_.on_receiver_pdu(now(), db);
    db->release();
    return r;
  };
  qos_set_remote_bw_pdu_t bw(3, 250000);
  EXPECT_EQ(deliver(bw), 0);
  EXPECT_EQ(shared().estimator().remote_cap(), 250000u);
  qos_set_remote_bw_pdu_t bw_bad(0, 1);  // index 0 is no media: ignored
  EXPECT_EQ(deliver(bw_bad), 0);
  qos_receiver_capability_pdu_t cap(1, 1);
  EXPECT_EQ(deliver(cap), 0);
  EXPECT_TRUE(shared().redundancy_enabled());
  qos_loss_congestion_confirm_notification_pdu_t ok(3);
  EXPECT_EQ(deliver(ok), 0);
  EXPECT_TRUE(shared().estimator().confirmed());
  EXPECT_EQ(sender_.on_receiver_pdu(now(), nullptr), -1);
  // A shared report list reaches the shared estimator with rtt = now - send time - idle.
  qos_recv_report_pdu_t rep(kPduRecvReports);
  qos_report_entry_t e;
  e.duration = 300;
  e.expected = 50;
  e.last_send_time = now() - 150;
  e.idle = 30;
  rep.add_entry(0, qos_recv_report_pdu_t::kMarker, 0, 3, e);
  EXPECT_EQ(deliver(rep), 0);
  EXPECT_EQ(shared().estimator().srtt(), 120u);
}

TEST_F(QosSender, LocalOverrideCapsAtTheTick) {
  reset_local_qos_override_for_testing();
  add(3, {.kind = 2}, true);
  const std::string path = local_qos_override_path();
  plat::paths::create_directory_chain(plat::paths::join(plat::paths::app_data_root(), "orva"));
  {
    std::ofstream f(path);
    f << "3\n300000\n";
  }
  send(3, 100);
  run(5000);
  send(3, 100);
  EXPECT_EQ(sender_.entity(3)->estimator().remote_cap(), 300000u);
  sender_.entity(3)->estimator().set_remote_cap(0);
  run(5000);
  send(3, 100);
  EXPECT_EQ(sender_.entity(3)->estimator().remote_cap(), 0u);  // the same value is not applied again
  std::remove(path.c_str());
  reset_local_qos_override_for_testing();
}

// A posted pacing message runs the entity's pacing step, and finds a deleted entity gone.
TEST_F(QosSender, PacingMessageOutlivesItsEntity) {
  add(3, {.kind = 1});
  sender_.entity(3)->set_target(800000);
  sender_.entity(3)->allocate();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(send(3, 1000), 0);
  clock_.clock().advance_ms(50);  // no loop pass: only the message paces
  auto* msg = new qos_msg_t(*sender_.entity(3));
  EXPECT_EQ(msg->type(), 3002);
  msg->execute();
  msg->release();
  EXPECT_EQ(transport_.bytes, 5000u);  // 800000 x 50 ms = 5000 bytes
  msg = new qos_msg_t(*sender_.entity(3));
  ASSERT_EQ(command(3, qos_sender_cmd::remove_media), 0);
  msg->execute();  // ASan reports a use after free
  msg->release();
}

TEST_F(QosSender, DeletingTheSenderDeletesTheSharedEntityOnce) {
  auto* sink = new sender_sink;
  qos_sender_it* s = nullptr;
  ASSERT_EQ(create_qos_sender(sink, &s), 0);
  ASSERT_NE(s, nullptr);
  qos_media_desc_t d;
  for (uint8_t i : {1, 2, 3}) {
    qos_command_block_t* b = qos_command_block_t::create(qos_sender_cmd::add_media, 24, d.bytes);
    EXPECT_EQ(s->on_command(i, b), 0);
    b->release();
  }
  delete s;  // ASan reports a second delete
  delete sink;
  EXPECT_EQ(create_qos_sender(nullptr, nullptr), 2);
}

}  // namespace
}  // namespace tqn
