// Loss control: NACKs, give-ups and in-order release on the receiving side; the retransmission
// store on the sending side. Time runs on the fake clock through the adopted thread's timers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/testing/chains.h"
#include "tp/loss_control.h"
#include "tp/tests/qos/qos_fixture.h"

namespace tqn {
namespace {

using test::QosClockTest;

// Records every NACK handed to it.
struct nack_recorder : loss_control_receiver_sink_it {
  void send_nack(nack_t* n) override {
    nacks.emplace_back(n->sequences(), n->sequences() + n->count());
    EXPECT_EQ(n->media_index(), 3);
  }
  int reserved() override { return 100; }
  std::vector<uint16_t> all() const {
    std::vector<uint16_t> out;
    for (const auto& n : nacks) out.insert(out.end(), n.begin(), n.end());
    return out;
  }
  std::vector<std::vector<uint16_t>> nacks;
};

msg_db_t* packet_of(uint16_t seq) {
  const std::string s = std::to_string(seq);
  return test::chain_of(s);
}

// A loss control and what it delivered, in delivery order.
class LossControl : public QosClockTest {
 protected:
  void make(uint8_t max_nacks) {
    lc_ = std::make_unique<loss_control_receiver_t>(&nacks_, 3, max_nacks);
    ASSERT_EQ(lc_->timer_result(), 0);
  }
  void TearDown() override {
    lc_.reset();
    QosClockTest::TearDown();
  }
  // One packet; false when loss control refused it.
  bool in(uint16_t seq, bool retransmission = false) {
    msg_db_t* p = packet_of(seq);
    uint8_t drop = 0;
    uint32_t count = 0;
    msg_db_t** array = nullptr;
    const bool ok = lc_->on_packet(now(), seq, retransmission, p, &drop, &count, &array);
    if (ok && drop != 255) delivered_.push_back(seq);
    for (uint32_t i = 0; i < count; ++i) delivered_.push_back(static_cast<uint16_t>(std::stoi(test::bytes_of(array[i]))));
    p->release();
    return ok;
  }
  void in_all(std::initializer_list<uint16_t> seqs) {
    for (uint16_t s : seqs) in(s);
  }

  nack_recorder nacks_;
  std::unique_ptr<loss_control_receiver_t> lc_;
  std::vector<uint16_t> delivered_;
};

using seqs = std::vector<uint16_t>;

TEST_F(LossControl, AMissingPacketIsRequestedOnceThreeNewerHaveCome) {
  make(2);
  in_all({10, 11, 14});
  EXPECT_TRUE(nacks_.nacks.empty());  // 12 and 13 are only marked missing
  in(15);
  EXPECT_EQ(nacks_.nacks, std::vector<seqs>{seqs{12}});
  in(16);
  EXPECT_EQ(nacks_.nacks, (std::vector<seqs>{seqs{12}, seqs{13}}));
  EXPECT_EQ(lc_->pending(), 2u);
  EXPECT_EQ(delivered_, (seqs{10, 11}));
  // The retransmissions fill the gap: everything leaves in order.
  in(13, true);
  EXPECT_EQ(delivered_, (seqs{10, 11}));
  in(12, true);
  EXPECT_EQ(delivered_, (seqs{10, 11, 12, 13, 14, 15, 16}));
  EXPECT_EQ(lc_->pending(), 0u);
  EXPECT_EQ(lc_->accepted(), 7u);
}

TEST_F(LossControl, AGapOf50IsTrackedAnd51Flushes) {
  for (uint16_t gap : {50, 51}) {
    make(2);
    delivered_.clear();
    nacks_.nacks.clear();
    in(1000);
    in(static_cast<uint16_t>(1001 + gap));
    in(static_cast<uint16_t>(1002 + gap));
    in(static_cast<uint16_t>(1003 + gap));
    if (gap == 50) {
      EXPECT_EQ(delivered_, seqs{1000});
      EXPECT_EQ(nacks_.all().size(), 50u);  // 1001 .. 1050, in lists of at most 512
      EXPECT_EQ(nacks_.all().front(), 1001);
      EXPECT_EQ(nacks_.all().back(), 1050);
    } else {
      EXPECT_EQ(delivered_, (seqs{1000, 1052, 1053, 1054}));
      EXPECT_TRUE(nacks_.nacks.empty());
    }
  }
}

// With max NACKs 0 a missing packet is asked for once, on arrival, and given up at the first
// tick after its time-out on which fresh packets had come; its retransmission is then a
// duplicate.
TEST_F(LossControl, MaxNacksZeroAsksOnceAndGivesUpOnFreshTraffic) {
  make(0);
  lc_->set_timing(0x85);  // class 5: T = 200 ms
  EXPECT_EQ(loss_control_receiver_t::timeout_ms(0x85), 200u);
  in_all({1, 3, 4, 5});
  EXPECT_EQ(nacks_.all(), seqs{2});
  step(400);  // no fresh packet: nothing is given up however long it waits below 15 counts
  EXPECT_EQ(lc_->given_up(), 0u);
  in(6);
  step(50);
  EXPECT_EQ(lc_->given_up(), 1u);
  EXPECT_EQ(nacks_.all(), seqs{2});
  // Skipped: released with the next packet.
  in(7);
  EXPECT_EQ(delivered_, (seqs{1, 3, 4, 5, 6, 7}));
  EXPECT_FALSE(in(2, true));
  EXPECT_EQ(lc_->duplicates(), 1u);
}

TEST_F(LossControl, RequestsRepeatAfterTheTimeoutUpToMaxNacksThenGiveUp) {
  make(3);
  lc_->set_timing(0x85);
  in_all({1, 3, 4, 5});
  EXPECT_EQ(nacks_.all(), seqs{2});
  step(200);  // age 200: not older than T
  EXPECT_EQ(nacks_.all(), seqs{2});
  step(50);
  EXPECT_EQ(nacks_.all(), (seqs{2, 2}));
  step(250);
  EXPECT_EQ(nacks_.all(), (seqs{2, 2, 2}));
  step(250);  // count 3 = max, no fresh packet since the last tick: waits
  EXPECT_EQ(lc_->given_up(), 0u);
  in(6);
  step(250);
  EXPECT_EQ(lc_->given_up(), 1u);
  EXPECT_EQ(nacks_.all().size(), 3u);
}

TEST_F(LossControl, WithoutFreshTrafficAPacketIsGivenUpAtCount15) {
  make(1);
  lc_->set_timing(0x02);  // T = 80 ms: the first tick comes before the time-out
  in_all({1, 3, 4, 5});
  int ticks = 0;
  while (lc_->given_up() == 0 && ticks < 100) {
    step(50);
    ++ticks;
  }
  EXPECT_EQ(lc_->given_up(), 1u);
  EXPECT_EQ(nacks_.all(), seqs{2});
  // From count 1 to 15 takes 14 time-outs, and the first tick after the last one gives up.
  EXPECT_EQ(ticks, 16);
}

TEST_F(LossControl, FiveSecondsOfSilenceRestart) {
  make(2);
  in_all({1, 3, 4, 5});
  step(5010);
  // Buffered packets are not lost: they leave in order ahead of the new stream.
  nacks_.nacks.clear();
  in(9000);
  EXPECT_EQ(delivered_, (seqs{1, 3, 4, 5, 9000}));
  in(9001);
  EXPECT_EQ(delivered_.back(), 9001);
  EXPECT_EQ(lc_->pending(), 0u);
  EXPECT_FALSE(in(2, true));  // forgotten
}

TEST_F(LossControl, AtMost512SequencesPerNackAndCopiesPerList) {
  make(5);
  lc_->set_copies(3);
  lc_->set_copies(6);  // refused
  EXPECT_EQ(lc_->copies(), 3);
  lc_->set_timing(0x01);
  // 600 missing sequences requested on arrival, 50 at a time.
  uint16_t s = 0;
  in(s);
  for (int round = 0; round < 12; ++round) {
    s = static_cast<uint16_t>(s + 51);
    in(s);
    in(static_cast<uint16_t>(s + 1));
    in(static_cast<uint16_t>(s + 2));
    s = static_cast<uint16_t>(s + 2);
  }
  for (const auto& n : nacks_.nacks) EXPECT_LE(n.size(), 512u);
  const size_t on_arrival = nacks_.nacks.size();
  EXPECT_EQ(on_arrival % 3, 0u);
  // One timer pass requests all 600 again: two lists (512 + 88), each sent three times.
  step(60);
  std::vector<seqs> timer_lists(nacks_.nacks.begin() + static_cast<long>(on_arrival), nacks_.nacks.end());
  ASSERT_EQ(timer_lists.size(), 6u);
  EXPECT_EQ(timer_lists[0].size(), 512u);
  EXPECT_EQ(timer_lists[1], timer_lists[0]);
  EXPECT_EQ(timer_lists[2], timer_lists[0]);
  EXPECT_EQ(timer_lists[3].size(), 88u);
}

TEST(ReorderBuffer, ReleasesInOrderHonoursSkipsAndDropsNothingItShouldDeliver) {
  reorder_buffer_t b;
  b.restart(100);
  std::vector<uint16_t> out;
  auto take = [&](uint16_t seq, bool flush = false) {
    msg_db_t* p = packet_of(seq);
    uint8_t drop = 0;
    b.take(seq, p, flush, &drop);
    if (drop == 0) out.push_back(seq);
    for (uint32_t i = 0; i < b.out_count(); ++i) out.push_back(static_cast<uint16_t>(std::stoi(test::bytes_of(b.out()[i]))));
    p->release();
  };
  take(100);
  take(103);
  take(102);
  EXPECT_EQ(out, (seqs{100}));
  b.skip(101);
  EXPECT_EQ(out, (seqs{100}));  // released with the next packet
  take(104);
  EXPECT_EQ(out, (seqs{100, 102, 103, 104}));
  take(99);  // older than next: dropped
  EXPECT_EQ(out.size(), 4u);
  b.skip(106);
  take(107);
  take(105);
  EXPECT_EQ(out, (seqs{100, 102, 103, 104, 105, 107}));
  take(110);
  take(112, true);  // flush: everything listed leaves
  EXPECT_EQ(out, (seqs{100, 102, 103, 104, 105, 107, 110, 112}));
  EXPECT_EQ(b.next(), 113);
  // Across the wrap.
  b.restart(65534);
  out.clear();
  take(0);
  take(65535);
  take(65534);
  EXPECT_EQ(out, (seqs{65534, 65535, 0}));
}

// ---- retransmission store ---------------------------------------------------------------------

struct retransmit_recorder : loss_control_sender_sink_it {
  void retransmit(uint8_t, const qos_packet_header_t& h, msg_db_t* p, uint32_t size, uint8_t, uint32_t) override {
    sent.push_back(h.sequence);
    EXPECT_EQ(size, p->total_length());
  }
  std::vector<uint16_t> sent;
};

TEST(RetransmissionStore, RateLimitBanksExpiryAndResend) {
  retransmit_recorder rec;
  loss_control_sender_t store(&rec, 3, 512);
  EXPECT_EQ(loss_control_sender_t(&rec, 1, 0).capacity(), 512u);
  EXPECT_EQ(loss_control_sender_t(&rec, 1, 20).capacity(), 20u);
  uint32_t t = 1000;
  auto put = [&](uint16_t seq, uint8_t flags = 2) {
    qos_packet_header_t h;
    h.sequence = seq;
    h.flags = flags;
    msg_db_t* p = packet_of(seq);
    store.store(h, p, p->total_length(), 1, t);
    p->release();
  };
  auto nack = [&](std::vector<uint16_t> s) {
    nack_t n(3, static_cast<uint16_t>(s.size()), s.data());
    store.on_nack(&n, t);
  };
  put(5);
  put(6);
  put(7, 3);  // a retransmission is not stored
  nack({5, 6, 7});
  EXPECT_EQ(rec.sent, (seqs{6, 5}));  // from the last sequence to the first
  t += 20;
  nack({5});
  EXPECT_EQ(rec.sent.size(), 2u);  // 20 ms after the last retransmission: ignored
  t += 20;
  nack({5});
  EXPECT_EQ(rec.sent, (seqs{6, 5, 5}));  // 40 ms after: answered
  // Bank 1 keeps the packet that 517 displaced from slot 5.
  put(517);
  EXPECT_NE(store.stored(0, 517), nullptr);
  EXPECT_NE(store.stored(1, 5), nullptr);
  t += 40;
  nack({5, 517});
  EXPECT_EQ(rec.sent, (seqs{6, 5, 5, 517, 5}));
  // 2000 ms on, a new packet for the slot releases both old ones.
  t += 2000;
  put(1029);
  EXPECT_EQ(store.stored(1, 5), nullptr);
  EXPECT_EQ(store.stored(1, 517), nullptr);
  EXPECT_NE(store.stored(0, 1029), nullptr);
  // resend ignores the 35-ms rule.
  EXPECT_TRUE(store.resend(1029, t));
  EXPECT_TRUE(store.resend(1029, t));
  EXPECT_FALSE(store.resend(4, t));
  EXPECT_EQ(std::count(rec.sent.begin(), rec.sent.end(), 1029), 2);
}

}  // namespace
}  // namespace tqn
