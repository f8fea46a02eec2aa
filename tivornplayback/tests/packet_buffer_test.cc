#include "tivornplayback/packet_buffer.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace webrtc {
namespace {

struct fixture_t {
  std::map<uint16_t, int> discarded;  // first payload bytes (a sequence tag) -> times
  packet_buffer_t pb;  // after the map: its destructor reports what it still holds
  uint8_t out[8000];
  explicit fixture_t(int pt = 10) {
    pb.set_discard([this](const uint8_t* p, int) { ++discarded[uint16_t(p[0] | p[1] << 8)]; });
    EXPECT_EQ(pb.make(pt), 0);
  }
  int put(uint16_t seq, int len = 16, int pt = 10) {
    std::vector<uint8_t> b(size_t(len), 0);
    b[0] = uint8_t(seq);
    b[1] = uint8_t(seq >> 8);
    tivorn_packet_t p;
    p.payload_type = pt;
    p.sequence = seq;
    p.timestamp = seq * 10;
    p.payload = b.data();
    p.length = int16_t(len);
    return pb.insert(p);
  }
  // Plays everything for expected sequence numbers from last+1; returns the order.
  std::vector<int> drain(int last) {
    std::vector<int> order;
    for (;;) {
      int slot, pt;
      int64_t ts;
      EXPECT_EQ(pb.find_next(last + 1, &slot, &pt, &ts), 0);
      if (slot < 0) break;
      tivorn_packet_t r;
      EXPECT_EQ(pb.take_out(slot, &r, out), 0);
      order.push_back(r.sequence);
      last = r.sequence;
    }
    return order;
  }
};

TEST(PacketBuffer, LateDropsAndOrder) {
  struct row_t {
    const char* name;
    int last;
    std::vector<uint16_t> held;
    std::vector<int> order;
    std::vector<uint16_t> late;
  };
  std::vector<uint16_t> wrap;
  for (int s = 65405; s <= 65535; ++s) wrap.push_back(uint16_t(s));
  wrap.insert(wrap.begin() + 7, 0);  // arrives early, among the pre-wrap packets
  std::vector<int> wrap_order;
  for (int s = 65405; s <= 65535; ++s) wrap_order.push_back(s);
  wrap_order.push_back(0);
  const row_t rows[] = {
      {"expected 101", 100, {105, 99, 102, 100}, {102, 105}, {99, 100}},
      {"after 65535", 65535, {65535, 3}, {3}, {65535}},
      {"wrap with 0 held", 65404, wrap, wrap_order, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    fixture_t f;
    for (uint16_t s : r.held) ASSERT_EQ(f.put(s), 0);
    EXPECT_EQ(f.drain(r.last), r.order);
    for (uint16_t s : r.late) EXPECT_EQ(f.discarded[s], 1);
    EXPECT_EQ(f.pb.discard_count(), r.late.size());
  }
}

TEST(PacketBuffer, SequenceZeroIsNotADuplicateOfFreeSlots) {
  fixture_t f;
  EXPECT_EQ(f.put(5), 0);
  EXPECT_EQ(f.put(0), 0);
  EXPECT_EQ(f.put(0), -1);  // a held 0 is a duplicate
  EXPECT_EQ(f.pb.held(), 2);
}

TEST(PacketBuffer, FullPayloadAreaFlushesAndCounts) {
  fixture_t f(18);  // (210 + 22 * 20) * 50 bytes, 1000 slots: 10500 bytes of payload
  EXPECT_EQ(f.pb.payload_area(), 10500u);
  ASSERT_EQ(f.put(1, 6000, 18), 0);
  ASSERT_EQ(f.put(2, 6000, 18), 0);  // runs into packet 1: the buffer is flushed first
  EXPECT_EQ(f.pb.held(), 1);
  EXPECT_EQ(f.pb.flushed(), 1u);
  EXPECT_EQ(f.discarded[1], 1);
  EXPECT_EQ(f.put(3, 10501, 18), -1);  // larger than the area
}

TEST(PacketBuffer, SlotsRunOutFlushes) {
  fixture_t f(18);
  for (int s = 1; s <= 1000; ++s) ASSERT_EQ(f.put(uint16_t(s), 2, 18), 0);
  EXPECT_EQ(f.pb.held(), 1000);
  ASSERT_EQ(f.put(1001, 2, 18), 0);
  EXPECT_EQ(f.pb.held(), 1);
  EXPECT_EQ(f.pb.flushed(), 1000u);
  EXPECT_EQ(f.discarded.size(), 1000u);
}

TEST(PacketBuffer, PayloadAreaIsReusedInOrder) {
  fixture_t f(18);
  // Packets of 3000 bytes (about three fit) played one by one never collide.
  int last = 0;
  for (int s = 1; s <= 50; ++s) {
    ASSERT_EQ(f.put(uint16_t(s), 3000, 18), 0);
    if (f.pb.held() == 3) {
      auto order = f.drain(last);
      last = order.back();
    }
  }
  EXPECT_EQ(f.pb.flushed(), 0u);
  EXPECT_TRUE(f.discarded.empty());
}

TEST(PacketBuffer, OpusRedundancyTest) {
  struct row_t {
    std::vector<uint8_t> packet;
    bool yes;
  };
  const row_t rows[] = {
      {{0x08, 0x40, 0x11, 0x22}, true},    // SILK-only 20 ms, first header byte has 0x40
      {{0x08, 0x20, 0x11, 0x22}, false},   // no redundancy flag
      {{0x80, 0xff, 0xff, 0xff}, false},   // CELT only
      {{0x08, 0x40}, false},               // a frame of one byte
      {{0x0c, 0x40, 0x11}, true},          // stereo: first channel's flag
      {{0x0c, 0x10, 0x11}, true},          // stereo: second channel's flag, 0x80 >> (1 + 1 + 1)
      {{}, false},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    const auto& p = rows[i].packet;
    EXPECT_EQ(opus_has_redundancy(p.data(), int(p.size())), rows[i].yes);
  }
}

TEST(PacketBuffer, OpusRedundancyCopyIsReplacedByTheRealPacket) {
  fixture_t f(113);
  std::vector<uint8_t> red = {0x08, 0x40, 0x11, 0x22};
  tivorn_packet_t p;
  p.payload_type = 113;
  p.sequence = 11;
  p.timestamp = 220;
  p.payload = red.data();
  p.length = 4;
  ASSERT_EQ(f.pb.insert(p), 0);
  EXPECT_EQ(f.pb.held(), 2);  // 11 and its copy as 10
  std::vector<uint8_t> real = {0x08, 0x20, 0x33, 0x44};
  p.sequence = 10;
  p.timestamp = 200;
  p.payload = real.data();
  ASSERT_EQ(f.pb.insert(p), 0);
  EXPECT_EQ(f.pb.held(), 2);
  int slot, pt;
  int64_t ts;
  f.pb.find_next(10, &slot, &pt, &ts);
  tivorn_packet_t r;
  ASSERT_EQ(f.pb.take_out(slot, &r, f.out), 0);
  EXPECT_EQ(r.sequence, 10);
  EXPECT_EQ(r.rank, 0);
  EXPECT_EQ(r.payload[2], 0x33);
}

}  // namespace
}  // namespace webrtc
