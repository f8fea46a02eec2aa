// The plain-RTP video unpackers over crafted packets: what each payload plugin admits and how it
// unpacks (single NAL units, STAP-A, FU-A runs, RFC 2190 bit joining, RFC 4629 start codes), and
// how the base unpacker orders, completes, forces out and proves frames in order.
#include "media/receive/video_unpacker.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "media/base/buffer_pool.h"
#include "media/receive/receive_test_support.h"

namespace Pelam {
namespace video_unpacker_test_cases {
namespace {

using rxtest::Bytes;
using rxtest::BytesOf;

// One packet of a plain stream: payload type 96, SSRC 7.
Bytes Packet(uint16_t sequence, uint32_t timestamp, bool marker, const Bytes& payload, uint8_t type = 96,
             uint32_t ssrc = 7) {
  rxtest::RtpSpec s;
  s.payloadType = type;
  s.sequence = sequence;
  s.timestamp = timestamp;
  s.ssrc = ssrc;
  s.marker = marker;
  s.payload = payload;
  return rxtest::MakeRtp(s);
}

// A pool that can be made to give no buffer.
class DryPool final : public CSimpleBufferPoolStrictSize {
 public:
  DryPool() : CSimpleBufferPoolStrictSize(16) {}
  // Read at the moment of the call, so a test can dry the pool up and refill it between two
  // unpacking calls without building a new pool.
  bool dry = false;
  CSimpleBuffer* Take(uint32_t n) override { return dry ? nullptr : CSimpleBufferPoolStrictSize::Take(n); }

 protected:
  // Overridden together with Take, so that while dry is set neither entry point gives a buffer.
  CSimpleBuffer* NewBuffer() override { return dry ? nullptr : CSimpleBufferPoolStrictSize::NewBuffer(); }
};

// Packets held as an unpacker holds them, for the plugins' own operations.
class HeldPackets {
 public:
  // The packets go through the same ReadPacket and InsertBySequence that the unpack helpers
  // provide, so the list is in sequence order whatever the order of the argument. EXPECT_TRUE does
  // not return on failure: a packet that can't be read is reported but still inserted, so pass
  // readable packets.
  explicit HeldPackets(const std::vector<Bytes>& packets) {
    for (const Bytes& p : packets) {
      VideoPacket v;
      CSimpleBuffer* b = source_.Make(p);
      EXPECT_TRUE(unpack::ReadPacket(b, &v));
      unpack::InsertBySequence(list, v);
    }
  }
  // The destructor's body runs before the members are destroyed, so the buffers go back while the
  // pool inside source_ still exists.
  ~HeldPackets() { unpack::ReleasePackets(list.begin(), list.end()); }
  VideoPacketList list;

 private:
  rxtest::BufferSource source_;
};

// Copies the contents and leaves the buffers with the caller, who still has to release them.
std::vector<Bytes> BytesOfAll(const std::vector<CSimpleBuffer*>& buffers) {
  std::vector<Bytes> out;
  for (CSimpleBuffer* b : buffers) out.push_back(BytesOf(b));
  return out;
}

TEST(VideoUnpackerPlugins, WhatEachPluginAdmits) {
  struct Case {
    // The kind passed to the plugin factory. The rows pair 0 with H.264 payloads, 1 with RFC 2190
    // headers and 2 with RFC 4629 headers.
    int kind;
    Bytes payload;
    bool admitted;
    const char* what;
  };
  // For kind 0 the low five bits of the first byte are the NAL type: 0x65 gives 5, 0x18 gives 24
  // (STAP-A), 0x1C gives 28 (FU-A). For kind 1 the top two bits choose a header of 4, 8 or 12
  // bytes; 0x3F means SBIT 7 and EBIT 7, so 14 bits are ignored, more than one byte has but fewer
  // than the 16 of two. For kind 2, 0x0018 >> 3 gives PLEN 3. Admission looks at lengths, not at
  // content: the 3-byte STAP-A passes although the unit it announces isn't there.
  const Case cases[] = {
      {0, {0x65, 1, 2}, true, "IDR slice"},
      {0, {0x00}, true, "type 0, one byte"},
      {0, {0x1E}, true, "type 30"},
      {0, {0x1F, 9}, true, "type 31"},
      {0, {0x18, 0, 1}, true, "STAP-A of 3 bytes"},
      {0, {0x18, 0}, false, "STAP-A of 2 bytes"},
      {0, {0x1C, 0x85}, true, "FU-A of 2 bytes"},
      {0, {0x1C}, false, "FU-A of 1 byte"},
      {0, {0x19, 0, 1, 2, 3}, false, "STAP-B"},
      {0, {0x1A, 0, 1, 2, 3}, false, "MTAP16"},
      {0, {0x1B, 0, 1, 2, 3}, false, "MTAP24"},
      {0, {0x1D, 0x80, 1, 2}, false, "FU-B"},
      {1, {0x00, 0, 0, 0, 0xAA}, true, "mode A, one byte"},
      {1, {0x00, 0, 0, 0}, false, "mode A, header only"},
      {1, {0x3F, 0, 0, 0, 0xAA}, false, "mode A, SBIT 7 EBIT 7 on one byte"},
      {1, {0x3F, 0, 0, 0, 0xAA, 0xBB}, true, "mode A, SBIT 7 EBIT 7 on two bytes"},
      {1, {0x80, 0, 0, 0, 0, 0, 0, 0, 1}, true, "mode B"},
      {1, {0x80, 0, 0, 0, 0, 0, 0, 0}, false, "mode B, header only"},
      {1, {0xC0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, true, "mode C"},
      {1, {0xC0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, "mode C, short"},
      {2, {0x04, 0x00}, true, "P, no data"},
      {2, {0x04}, false, "one byte"},
      {2, {0x02, 0x00}, false, "V without its byte"},
      {2, {0x02, 0x00, 0x11}, true, "V with its byte"},
      {2, {0x00, 0x18, 1, 2}, false, "PLEN 3, two bytes left"},
      {2, {0x00, 0x18, 1, 2, 3}, true, "PLEN 3"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<IVideoUnpacker2Plugin> plugin(CreateVideoUnpacker2Plugin(c.kind));
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->CheckPacket(c.payload.data(), uint32_t(c.payload.size())), c.admitted) << c.what;
  }
  // The factory answers an unknown kind on either side of the range with null rather than with a
  // default plugin.
  EXPECT_EQ(CreateVideoUnpacker2Plugin(3), nullptr);
  EXPECT_EQ(CreateVideoUnpacker2Plugin(-1), nullptr);
  // Building an unpacker with an unknown kind is allowed; the failure shows when Start is called,
  // so its result must be checked.
  CVideoUnpacker2 none(3);
  EXPECT_FALSE(none.Start());
  CVideoUnpacker2 h264(0);
  EXPECT_TRUE(h264.Start());
  // Clear is final: Start fails afterwards, so one unpacker object serves one run.
  h264.Clear();
  EXPECT_FALSE(h264.Start());
}

TEST(VideoUnpackerPlugins, H264UnpackOneStep) {
  struct Case {
    const char* what;
    std::vector<Bytes> payloads;  // sequence 10, 11 ...
    // 0 when units were produced, 2 when the packets can't be unpacked. A third value, 3, stands
    // for a missing pool buffer and has its own test below.
    int result;
    // How many packets pos moves past. It is compared for result 0, so the numbers in the failing
    // rows carry no meaning.
    int consumed;
    // Empty in the failing rows, including the STAP-A ones whose first unit is well formed: a bad
    // later size discards the units already cut from that packet.
    std::vector<Bytes> units;
  };
  // A FU-A unit's first byte is rebuilt from two bytes: the top three bits of the indicator and
  // the low five of the FU header. 0x7C and 0x85 give 0x60 | 0x05 = 0x65; 0x5C and 0xC1 give 0x40
  // | 0x01 = 0x41. In the STAP-A rows a 16-bit size precedes each unit, so {0, 2, 0x67, 1, 0, 1,
  // 0x68} splits into a unit of two bytes and one of one byte, while a final size of 2 with one
  // byte left fails.
  const Case cases[] = {
      {"single NAL unit", {{0x41, 1, 2, 3}, {0x41, 9}}, 0, 1, {{0x41, 1, 2, 3}}},
      {"STAP-A of two", {{0x18, 0, 2, 0x67, 1, 0, 1, 0x68}}, 0, 1, {{0x67, 1}, {0x68}}},
      {"STAP-A, last size one past", {{0x18, 0, 2, 0x67, 1, 0, 2, 0x68}}, 2, 1, {}},
      {"STAP-A, a size of 0", {{0x18, 0, 2, 0x67, 1, 0, 0}}, 2, 1, {}},
      {"STAP-A, one byte left", {{0x18, 0, 1, 0x67, 5}}, 2, 1, {}},
      {"FU-A run", {{0x7C, 0x85, 1, 2}, {0x7C, 0x05, 3}, {0x7C, 0x45, 4, 5}, {0x41}}, 0, 3, {{0x65, 1, 2, 3, 4, 5}}},
      {"FU-A, start and end in one", {{0x5C, 0xC1, 7}}, 0, 1, {{0x41, 7}}},
      {"FU-A without start bit", {{0x7C, 0x05, 1}, {0x7C, 0x45, 2}}, 2, 0, {}},
      {"FU-A run cut by another type", {{0x7C, 0x85, 1}, {0x41, 2}}, 2, 0, {}},
      {"FU-A run without its end", {{0x7C, 0x85, 1}, {0x7C, 0x05, 2}}, 2, 0, {}},
  };
  for (const Case& c : cases) {
    std::vector<Bytes> packets;
    for (size_t i = 0; i < c.payloads.size(); ++i)
      packets.push_back(Packet(uint16_t(10 + i), 90, false, c.payloads[i]));
    // The input packets sit in a pool of their own, so the count taken from out.pool below covers
    // output buffers alone.
    HeldPackets held(packets);
    CVideoUnpacker2Plugin_H264 plugin;
    rxtest::BufferSource out;
    std::vector<CSimpleBuffer*> units;
    VideoPacketIt pos = held.list.begin();
    EXPECT_EQ(plugin.Unpack(pos, held.list.end(), &out.pool, units), c.result) << c.what;
    // After a failure the position isn't part of what this test pins down.
    if (c.result == 0) {
      EXPECT_EQ(pos - held.list.cbegin(), c.consumed) << c.what;
    }
    EXPECT_EQ(BytesOfAll(units), c.units) << c.what;
    // Must precede the count below, since successful units still belong to the caller here. In the
    // failing rows units is already empty, so a count of 0 there proves that Unpack itself gave
    // back the buffers it had begun to fill.
    ReleaseBufferList(units);
    EXPECT_EQ(out.pool.HandedOut(), 0u) << c.what;
  }
}

TEST(VideoUnpackerPlugins, AMissingPoolBufferIsResultThreeExceptInStapA) {
  // All three payloads are well formed, so the dry pool is the sole cause of failure. For a STAP-A
  // the caller sees the same 2 as for a malformed packet and can't tell the two apart.
  const std::vector<std::pair<Bytes, int>> cases = {{{0x41, 1, 2}, 3}, {{0x5C, 0xC1, 7}, 3}, {{0x18, 0, 1, 0x67}, 2}};
  for (const auto& [payload, result] : cases) {
    HeldPackets held({Packet(1, 90, true, payload)});
    CVideoUnpacker2Plugin_H264 plugin;
    DryPool pool;
    pool.dry = true;
    std::vector<CSimpleBuffer*> units;
    VideoPacketIt pos = held.list.begin();
    EXPECT_EQ(plugin.Unpack(pos, held.list.end(), &pool, units), result);
    EXPECT_TRUE(units.empty());
  }
}

// RFC 2190: a bit string cut at arbitrary bit positions into packets of all three modes comes
// back bit for bit, whatever the SBIT and EBIT of each packet.
TEST(VideoUnpackerPlugins, H263JoinsBitsExactly) {
  // A fixed seed makes the 200 rounds the same on each run, so a round number in a failure message
  // can be reproduced.
  std::mt19937 rng(2190);
  for (int round = 0; round < 200; ++round) {
    // From 8 to 4007 bits, so most pictures do not end on a byte boundary.
    const uint32_t bits = 8 + rng() % 4000;
    Bytes picture((bits + 7) / 8);
    for (uint8_t& b : picture) b = uint8_t(rng());
    std::vector<Bytes> packets;
    // A random start lets the sequence numbers wrap from 65535 to 0 inside a picture in some
    // rounds.
    uint16_t sequence = uint16_t(rng());
    for (uint32_t at = 0; at < bits;) {
      // A packet carries 1 to 600 bits and the last is clipped to the picture's end. The minimum
      // of one bit ensures that the loop advances and that SBIT plus EBIT stays below 8 in a
      // one-byte packet.
      const uint32_t end = std::min<uint32_t>(bits, at + 1 + uint32_t(rng() % 600));
      // SBIT counts the bits to ignore at the front, EBIT those at the back. With at = 0 and end =
      // 13 they are 0 and 3; the next packet starts at 13 and has SBIT 5. The outer % 8 turns the
      // 8 that a byte-aligned end would give into 0.
      const uint32_t sbit = at % 8, ebit = (8 - end % 8) % 8;
      const int mode = int(rng() % 3);
      Bytes payload(mode == 0 ? 4 : mode == 1 ? 8 : 12, 0);
      // The mode sits in the top two bits, then SBIT in three and EBIT in three: mode A with SBIT
      // 5 and EBIT 3 gives 0x2B. The other header bytes stay 0.
      payload[0] = uint8_t((mode == 0 ? 0 : mode == 1 ? 0x80 : 0xC0) | sbit << 3 | ebit);
      // The start rounds down and the end rounds up, so a byte that is cut in the middle is sent
      // twice. For a cut at bit 13, byte 1 ends one packet and begins the next, and the plugin has
      // to merge the two copies.
      payload.insert(payload.end(), picture.begin() + at / 8, picture.begin() + (end + 7) / 8);
      packets.push_back(Packet(sequence++, 3000, end == bits, payload));
      at = end;
    }
    HeldPackets held(packets);
    CVideoUnpacker2Plugin_H263 plugin;
    rxtest::BufferSource out;
    std::vector<CSimpleBuffer*> units;
    VideoPacketIt pos = held.list.begin();
    ASSERT_EQ(plugin.Unpack(pos, held.list.end(), &out.pool, units), 0);
    EXPECT_TRUE(pos == held.list.cend());
    ASSERT_EQ(units.size(), 1u);
    Bytes joined = BytesOf(units[0]);
    // Equal sizes show that the bytes shared by two packets were merged and not repeated.
    ASSERT_EQ(joined.size(), picture.size()) << "round " << round;
    // The bits behind the picture's last one carry no meaning.
    const uint8_t keep = uint8_t(0xFF00 >> ((bits - 1) % 8 + 1));
    // For 13 bits the mask is the low byte of 0xFF00 >> 5, which is 0xF8 and keeps the top five
    // bits; for 16 bits it is 0xFF. Both sides are masked, since the source picture has random
    // bits there too.
    joined.back() &= keep;
    picture.back() &= keep;
    EXPECT_EQ(joined, picture) << "round " << round << ", " << packets.size() << " packets";
    ReleaseBufferList(units);
  }
}

TEST(VideoUnpackerPlugins, H263PlusWritesTheOmittedStartCodeBytes) {
  HeldPackets held({Packet(1, 90, false, {0x04, 0x00, 0x80, 0x02}),         // P: start code
                    Packet(2, 90, false, {0x02, 0x00, 0x35, 0xAA}),         // V: the VRC byte skipped
                    Packet(3, 90, true, {0x04, 0x10, 0xEE, 0xEE, 0x81})});  // P, PLEN 2
  CVideoUnpacker2Plugin_H263Plus plugin;
  rxtest::BufferSource out;
  std::vector<CSimpleBuffer*> units;
  VideoPacketIt pos = held.list.begin();
  ASSERT_EQ(plugin.Unpack(pos, held.list.end(), &out.pool, units), 0);
  // One unit comes from all three packets. The first gives two zero bytes and then 0x80, 0x02; the
  // second has no P bit, so 0xAA follows directly; in the third, 0x10 >> 3 gives PLEN 2, so both
  // 0xEE bytes are skipped and two zeros go before 0x81.
  EXPECT_EQ(BytesOfAll(units), (std::vector<Bytes>{{0, 0, 0x80, 0x02, 0xAA, 0, 0, 0x81}}));
  ReleaseBufferList(units);
}

// ---- the base unpacker ----

// One step of a script: a packet (none when empty), then OutputFrames; the records expected.
// A record as seen; the first and last sequence numbers are compared where the expected record
// gives them.
struct Out {
  uint32_t timestamp;
  bool complete;
  std::vector<Bytes> units;
  // A negative value leaves both sequence numbers unchecked; a row that sets first must set last
  // as well.
  int first = -1;
  int last = -1;
};
// Not symmetric: the record from the unpacker must be on the left. With the operands swapped, a
// row without sequence numbers would be compared with real ones and fail, so keep Drain as the
// first argument of EXPECT_EQ.
bool operator==(const Out& seen, const Out& expected) {
  return seen.timestamp == expected.timestamp && seen.complete == expected.complete && seen.units == expected.units &&
         (expected.first < 0 || (seen.first == expected.first && seen.last == expected.last));
}
// GoogleTest finds this by its name and argument type, and prints records in this form when a
// comparison fails.
void PrintTo(const Out& o, std::ostream* os) {
  *os << "{ts " << o.timestamp << (o.complete ? ", complete, " : ", incomplete, ") << o.units.size() << " units, "
      << o.first << ".." << o.last << "}";
}

// Runs OutputFrames once and turns the result into plain values that can be compared. The buffers
// are not released by hand here: RunScript's closing count of 0 in the same pool relies on the
// frame list giving them back when it is destroyed.
std::vector<Out> Drain(IVideoUnpacker2& unpacker, CSimpleBufferPoolBase& pool) {
  UnpackedVideoFrameList frames;
  unpacker.OutputFrames(&pool, frames);
  std::vector<Out> out;
  for (const UnpackedVideoFrame& f : frames) {
    Out o{f.timestamp, f.complete != 0, {}, f.firstSequence, f.lastSequence};
    uint32_t total = 0;
    for (CSimpleBuffer* b : f.buffers) {
      o.units.push_back(BytesOf(b));
      total += b->Length();
    }
    EXPECT_EQ(f.totalBytes, total);
    // An incomplete frame is a notice of loss: it has its timestamp and sequence numbers but no
    // data, so its totalBytes must be 0 as well.
    if (!f.complete) {
      EXPECT_TRUE(f.buffers.empty());
    }
    out.push_back(o);
  }
  return out;
}

struct Step {
  // When empty, the step feeds nothing and just asks for output.
  Bytes packet;
  std::vector<Out> expected;
};

// Packets and output units share one pool, so the final count covers both. A failed ASSERT leaves
// this helper but not the calling test, which goes on with its next script.
void RunScript(IVideoUnpacker2& unpacker, const std::vector<Step>& steps, const std::string& what) {
  rxtest::BufferSource source;
  ASSERT_TRUE(unpacker.Start());
  for (size_t i = 0; i < steps.size(); ++i) {
    if (!steps[i].packet.empty()) source.Pass(steps[i].packet, [&](CSimpleBuffer* b) { unpacker.InputPacket(b); });
    // Draining after each packet ties a record to the packet that released it, so a frame that
    // leaves one step too early or too late fails the script.
    EXPECT_EQ(Drain(unpacker, source.pool), steps[i].expected) << what << ", step " << i;
  }
  // Frames may still be held when a script ends; the count is meaningful once they have been
  // dropped.
  unpacker.Clear();
  EXPECT_EQ(source.pool.HandedOut(), 0u) << what << ": every held packet is released";
}

const Bytes kP = {0x41, 0x9A};  // a one-packet frame's NAL unit
const Bytes kI = {0x65, 0x88};

TEST(VideoUnpacker2, ScriptsOfOrderCompletionAndForcing) {
  // The second byte marks the place in the run: 0x80 is the start bit, 0x40 the end bit, and the
  // middle fragment has neither. Fragments carry no number of their own, so start and end at
  // consecutive sequence numbers form a valid unit {0x65, 1, 3}; a hole shows in the sequence
  // numbers alone.
  const Bytes fuStart = {0x7C, 0x85, 1}, fuMiddle = {0x7C, 0x05, 2}, fuEnd = {0x7C, 0x45, 3};
  const Bytes fuUnit = {0x65, 1, 2, 3};
  struct Script {
    const char* what;
    std::vector<Step> steps;
  };
  // Two ways out are exercised. A frame proven in order leaves at once: after the frame at 22, the
  // frame starting at 23 is in order but has a hole at 24, so it stays. It is forced out when a
  // third group appears, with packet 28, and then leaves incomplete. A frame that lacks its marker
  // may have lost its last packet, so after one ending at 4 the next is expected at 6; a frame
  // starting at 5 waits until packet 6 opens a third group.
  const std::vector<Script> scripts = {
      {"the first frame waits for one that follows it",
       {{Packet(10, 100, true, kI), {}},
        {Packet(11, 200, true, kP), {{100, true, {kI}}, {200, true, {kP}}}},
        {Packet(12, 300, true, kP), {{300, true, {kP}}}}}},
      {"a FU-A run missing its middle stays until two newer frames are held",
       {{Packet(20, 100, true, kI), {}},
        {Packet(21, 200, true, kP), {{100, true, {kI}}, {200, true, {kP}}}},
        {Packet(22, 300, true, kP), {{300, true, {kP}}}},
        {Packet(23, 400, false, fuStart), {}},
        {Packet(25, 400, true, fuEnd), {}},
        {Packet(26, 500, false, fuStart), {}},
        {Packet(28, 600, false, fuStart), {{400, false, {}}}},
        {Packet(27, 500, true, fuEnd), {{500, true, {{0x65, 1, 3}}}}},
        {Packet(29, 600, true, fuEnd), {{600, true, {{0x65, 1, 3}}}}}}},
      {"a dense run whose first fragment lacks the start bit is incomplete",
       {{Packet(1, 100, true, kI), {}},
        {Packet(2, 200, true, kP), {{100, true, {kI}}, {200, true, {kP}}}},
        {Packet(3, 300, true, kP), {{300, true, {kP}}}},
        {Packet(4, 400, false, fuMiddle), {}},
        {Packet(5, 400, true, fuEnd), {}},
        {Packet(6, 500, true, kP), {{400, false, {}}, {500, true, {kP}}}}}},
      {"after a frame without its marker the next frame is expected two on",
       {{Packet(1, 100, true, kI), {}},
        {Packet(2, 200, true, kP), {{100, true, {kI}}, {200, true, {kP}}}},
        {Packet(3, 300, true, kP), {{300, true, {kP}}}},
        {Packet(4, 400, false, kP), {}},
        {Packet(6, 500, true, kP), {{400, false, {}}, {500, true, {kP}}}}}},
      {"a frame one on from a marker-less frame is not proven in order",
       {{Packet(1, 100, true, kI), {}},
        {Packet(2, 200, true, kP), {{100, true, {kI}}, {200, true, {kP}}}},
        {Packet(3, 300, true, kP), {{300, true, {kP}}}},
        {Packet(4, 400, false, kP), {}},
        {Packet(5, 500, true, kP), {}},
        {Packet(6, 600, true, kP), {{400, false, {}}, {500, true, {kP}}, {600, true, {kP}}}}}},
      {"sequence numbers wrap inside and across frames",
       {{Packet(65533, 100, true, kI), {}},
        {Packet(65535, 200, true, fuEnd), {}},
        {Packet(65534, 200, false, fuStart), {{100, true, {kI}}, {200, true, {{0x65, 1, 3}}}}},
        {Packet(1, 300, true, fuEnd), {}},
        {Packet(0, 300, false, fuStart), {{300, true, {{0x65, 1, 3}}}}}}},
      {"timestamps wrap past 2^32 and keep the group order",
       {{Packet(2, 0x00000400, true, kP), {}},
        {Packet(1, 0xFFFFFC00, true, kI), {{0xFFFFFC00, true, {kI}}, {0x00000400, true, {kP}}}},
        {Packet(3, 0x00000C00, true, kP), {{0x00000C00, true, {kP}}}},
        {Packet(4, 0xFFFFFE00, true, kP), {}},  // older than the last output: dropped
        {Packet(3, 0x00000C00, true, kP), {}},
        {Packet(4, 0x00001400, true, kP), {{0x00001400, true, {kP}}}}}},
      {"duplicates are dropped",
       {{Packet(1, 100, false, fuStart), {}},
        {Packet(1, 100, false, fuStart), {}},
        {Packet(2, 100, true, fuEnd), {}},
        {Packet(2, 100, true, fuEnd), {}},
        {Packet(3, 200, true, kP), {{100, true, {{0x65, 1, 3}}}, {200, true, {kP}}}},
        {Packet(4, 300, true, kP), {{300, true, {kP}}}}}},
      {"a STAP-A whose last size points past its end leaves as an incomplete frame",
       {{Packet(1, 100, true, {0x18, 0, 2, 0x67, 1, 0, 2, 0x68}), {}},
        {Packet(2, 200, true, kP), {{100, false, {}}, {200, true, {kP}}}},
        {Packet(3, 300, true, kP), {{300, true, {kP}}}}}},
      {"refused and empty payloads never start a group",
       {{Packet(1, 100, true, {0x1D, 0x80, 1}), {}},
        {Packet(2, 200, true, {}), {}},
        {Packet(3, 300, true, kP), {}},
        {Packet(4, 400, true, kP), {{300, true, {kP}}, {400, true, {kP}}}},
        {Packet(5, 500, true, kP), {{500, true, {kP}}}}}},
      {"a packet that is not RTP is ignored", {{Bytes{0x41, 0x9A, 0, 0}, {}}, {Bytes(12, 0x80), {}}, {Bytes{}, {}}}},
  };
  for (const Script& s : scripts) {
    // A new unpacker for each script, because RunScript ends with Clear, after which the object
    // can't be started again.
    CVideoUnpacker2 unpacker(0);
    RunScript(unpacker, s.steps, s.what);
  }
}

// The RTP header as the unpackers read it on arrival: the payload between the CSRC list and
// extension block before it and the padding after it; a packet whose header or padding does not
// fit is not taken. Each packet (sequence 0x1234, marker, type 96) is read, then offered to the
// base unpacker with a following frame that proves it in order.
TEST(VideoUnpacker2, ReadsTheHeaderAroundThePayload) {
  // The argument holds version, padding bit, extension bit and CSRC count: 0x82 is version 2 with
  // two CSRCs, 0x90 sets the extension bit, 0xA0 the padding bit, and 0xB2 combines them all. 0xE0
  // is the marker bit with type 96 (0x80 | 0x60).
  auto header = [](uint8_t first) {
    return Bytes{first, 0xE0, 0x12, 0x34, 0x01, 0x02, 0x03, 0x04, 0, 0, 0, 7};
  };
  auto join = [](std::vector<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // Holds the full twelve bytes; the row that uses it cuts off the last. It is a named object
  // because both iterators of that row must come from the same container.
  const Bytes eleven = header(0x80);
  // The extension length counts 32-bit words after its 4-byte header, so a length of 1 makes 8
  // bytes in all.
  const Bytes csrcs = {0, 0, 0, 1, 0, 0, 0, 2}, extension = {0xBE, 0xDE, 0, 1, 0x10, 0xAA, 0, 0};
  struct Case {
    const char* what;
    Bytes packet;
    bool taken;
  };
  // The last byte of a padded packet is the padding count and includes itself, so {0, 0, 3}
  // removes three bytes and {1} removes just itself. In the refused rows 0x8F asks for 15 CSRCs,
  // or 60 bytes, where two are left; an extension length of 9 asks for 36 bytes where six are
  // left; and {0x41, 2} would leave an empty payload.
  const Case cases[] = {
      {"plain", join({header(0x80), kP}), true},
      {"two CSRCs", join({header(0x82), csrcs, kP}), true},
      {"an extension block of one word", join({header(0x90), extension, kP}), true},
      {"three bytes of padding", join({header(0xA0), kP, {0, 0, 3}}), true},
      {"CSRCs, extension and padding", join({header(0xB2), csrcs, extension, kP, {1}}), true},
      {"a CSRC list past the end", join({header(0x8F), kP}), false},
      {"an extension header cut short", join({header(0x90), {0xBE, 0xDE}}), false},
      {"an extension block past the end", join({header(0x90), {0xBE, 0xDE, 0, 9, 0, 0, 0, 0}, kP}), false},
      {"a padding count past the payload", join({header(0xA0), {0x41, 9}}), false},
      {"padding that is the whole payload", join({header(0xA0), {0x41, 2}}), false},
      {"header only", header(0x80), false},
      {"eleven bytes", Bytes(eleven.begin(), eleven.end() - 1), false},
      {"version 1", join({header(0x40), kP}), false},
  };
  for (const Case& c : cases) {
    rxtest::BufferSource source;
    VideoPacket v;
    EXPECT_EQ(unpack::ReadPacket(source.Make(c.packet), &v), c.taken) << c.what;
    if (c.taken) {
      EXPECT_EQ(v.sequence, 0x1234) << c.what;
      EXPECT_EQ(v.timestamp, 0x01020304u) << c.what;
      EXPECT_EQ(v.ssrc, 7u) << c.what;
      EXPECT_EQ(v.marker, 1) << c.what;
      EXPECT_EQ(v.payloadType, 96) << c.what;
      // Comparing the exact bytes checks both the start of the payload and its length.
      EXPECT_EQ(Bytes(v.Payload(), v.Payload() + v.payloadLength), kP) << c.what;
    }
    std::vector<Out> expected;
    // When the tested packet is taken, 0x1235 directly follows it and both frames leave. When it
    // is refused, the second packet becomes the first frame of the stream, which has to wait for a
    // follower, so no record is expected.
    if (c.taken) expected = {{0x01020304, true, {kP}}, {0x01020304 + 3000, true, {kI}}};
    CVideoUnpacker2 unpacker(0);
    RunScript(unpacker, {{c.packet, {}}, {Packet(0x1235, 0x01020304 + 3000, true, kI), expected}}, c.what);
  }
}

TEST(VideoUnpacker2, NoPoolBufferDropsAForcedFrameAndKeepsAnInOrderOne) {
  rxtest::BufferSource source;
  // Units come from this pool and packets from source, so running dry stops the output without
  // stopping the input.
  DryPool pool;
  CVideoUnpacker2 unpacker(0);
  ASSERT_TRUE(unpacker.Start());
  auto feed = [&](const Bytes& p) { source.Pass(p, [&](CSimpleBuffer* b) { unpacker.InputPacket(b); }); };
  feed(Packet(1, 100, true, kI));
  feed(Packet(2, 200, true, kP));
  feed(Packet(3, 300, false, {0x7C, 0x85, 1}));
  pool.dry = true;
  // Three groups: the oldest is forced and lost; the second is in order and stays.
  EXPECT_EQ(Drain(unpacker, pool), std::vector<Out>{});
  // The lost frame gives no record at all, so the group count is the way to see that it is gone
  // and that the other two remain.
  EXPECT_EQ(unpacker.HeldGroupsForTesting(), 2u);
  pool.dry = false;
  // Two groups are held now, fewer than the three that force a frame out, so 200 leaves because it
  // is in order. Its packets survived the failed attempt and are unpacked again from the start.
  EXPECT_EQ(Drain(unpacker, pool), (std::vector<Out>{{200, true, {kP}}}));
  feed(Packet(4, 300, true, {0x7C, 0x45, 2}));
  // The first fragment was fed before the pool ran dry; joined with packet 4 it shows that the
  // unfinished group was left untouched.
  EXPECT_EQ(Drain(unpacker, pool), (std::vector<Out>{{300, true, {{0x65, 1, 2}}}}));
  feed(Packet(5, 400, true, kP));
  EXPECT_EQ(Drain(unpacker, pool), (std::vector<Out>{{400, true, {kP}}}));
}

TEST(VideoUnpacker2, AGroupHoldsAtMostItsLimitOfPackets) {
  rxtest::BufferSource source;
  CVideoUnpacker2 unpacker(0);
  ASSERT_TRUE(unpacker.Start());
  // One timestamp and no marker put all these packets into the same group.
  for (uint32_t i = 0; i < kVideoFrameMaxPackets + 100; ++i) {
    source.Pass(Packet(uint16_t(i), 100, false, kP), [&](CSimpleBuffer* b) { unpacker.InputPacket(b); });
  }
  // The 100 packets over the limit are not kept: their buffers are already back in the pool.
  EXPECT_EQ(source.pool.HandedOut(), kVideoFrameMaxPackets);
  source.Pass(Packet(uint16_t(kVideoFrameMaxPackets + 100), 200, true, kP),
              [&](CSimpleBuffer* b) { unpacker.InputPacket(b); });
  source.Pass(Packet(uint16_t(kVideoFrameMaxPackets + 101), 300, true, kP),
              [&](CSimpleBuffer* b) { unpacker.InputPacket(b); });
  // The third group forces out 100, which never got its marker and so is incomplete. 200 and 300
  // have consecutive sequence numbers and leave in the same call.
  EXPECT_EQ(Drain(unpacker, source.pool), (std::vector<Out>{{100, false, {}}, {200, true, {kP}}, {300, true, {kP}}}));
  unpacker.Clear();
  EXPECT_EQ(source.pool.HandedOut(), 0u);
}

// ---- the variants ----

TEST(VideoUnpacker2Variants, UnpackerKinds) {
  for (int kind = 0; kind < 3; ++kind) {
    std::unique_ptr<IVideoUnpacker2> unpacker(CreateVideoUnpacker2(kind, 2));
    ASSERT_NE(unpacker, nullptr) << kind;
    EXPECT_TRUE(unpacker->Start()) << kind;
    // As with the plugin kind of the base unpacker, creation succeeds and the unknown codec shows
    // as a failed Start.
    std::unique_ptr<IVideoUnpacker2> without(CreateVideoUnpacker2(kind, 5));
    EXPECT_FALSE(without->Start()) << kind;
  }
  // An unknown unpacker kind, by contrast, already fails at creation with null.
  EXPECT_EQ(CreateVideoUnpacker2(3, 0), nullptr);
  EXPECT_EQ(CreateVideoUnpacker2(-1, 0), nullptr);
  CVideoUnpacker2_Lync lync(0);
  EXPECT_TRUE(lync.Start());
}

const Bytes kFuStart = {0x7C, 0x85, 1}, kFuEnd = {0x7C, 0x45, 3};
const Bytes kFuUnit = {0x65, 1, 3};

TEST(VideoUnpacker2Variants, MarkerCutFrames) {
  struct Script {
    const char* what;
    std::vector<Step> steps;
  };
  // Here the marker ends a frame, so packets 3 and 4 form one frame despite timestamps 300 and
  // 310. From that disagreement on, records repeat the last good timestamp, 200, even for packet
  // 5, whose own is 400; the sequence numbers are what tells the records apart. In the second
  // script, holes at 3 and 5 hold frames back: packet 7 forces out the frame at 4, and the one at
  // 6 waits until packet 8 completes the newest frame. In the third, 65535 counts as older than 2
  // because sequence numbers wrap.
  const std::vector<Script> scripts = {
      {"a frame whose packets disagree freezes the output timestamp",
       {{Packet(1, 100, true, kI), {}},
        {Packet(2, 200, true, kP), {{100, true, {kI}, 1, 1}, {200, true, {kP}, 2, 2}}},
        {Packet(3, 300, false, kFuStart), {}},
        {Packet(4, 310, true, kFuEnd), {{200, true, {kFuUnit}, 3, 4}}},
        {Packet(5, 400, true, kP), {{200, true, {kP}, 5, 5}}}}},
      {"a newest frame without its marker leaves the forced rule and in-order first frames",
       {{Packet(1, 100, true, kI), {}},
        {Packet(2, 200, true, kP), {{100, true, {kI}}, {200, true, {kP}}}},
        {Packet(4, 400, true, kP), {}},
        {Packet(6, 600, true, kP), {}},
        {Packet(7, 700, false, kFuStart), {{400, true, {kP}, 4, 4}}},
        {Packet(8, 700, true, kFuEnd), {{600, true, {kP}}, {700, true, {kFuUnit}, 7, 8}}}}},
      {"packets of an output frame come too late",
       {{Packet(1, 100, true, kI), {}},
        {Packet(2, 200, true, kP), {{100, true, {kI}}, {200, true, {kP}}}},
        {Packet(2, 200, true, kP), {}},
        {Packet(65535, 50, true, kP), {}},
        {Packet(3, 300, true, kP), {{300, true, {kP}}}}}},
  };
  for (const Script& s : scripts) {
    CVideoUnpacker2_NoTs unpacker(0);
    RunScript(unpacker, s.steps, s.what);
  }
}

TEST(VideoUnpacker2Variants, TimestampCutFrames) {
  struct Script {
    const char* what;
    std::vector<Step> steps;
  };
  // A frame's end is known when the packet right after it has another timestamp, so the newest
  // frame is held even if it has a marker, as packet 5 shows. With packet 7 missing, the frame at
  // 6 can't be proven whole, since 7 might belong to it; it leaves when four timestamps are held,
  // at packet 10. A hole inside a frame, as at 2 in the second script, makes the forced record
  // incomplete, and the in-order frames behind it leave in the same call.
  const std::vector<Script> scripts = {
      {"a complete frame waits for the next frame's first packet; markers do not count",
       {{Packet(1, 100, false, kFuStart), {}},
        {Packet(2, 100, false, kFuEnd), {}},
        {Packet(3, 200, false, kP), {}},
        {Packet(4, 300, false, kP), {}},
        {Packet(5, 400, true, kP), {{100, true, {kFuUnit}, 1, 2}, {200, true, {kP}, 3, 3}, {300, true, {kP}, 4, 4}}},
        {Packet(6, 500, true, kP), {{400, true, {kP}, 5, 5}}},
        {Packet(8, 700, false, kP), {}},
        {Packet(9, 800, false, kP), {}},
        {Packet(10, 900, false, kP), {{500, true, {kP}}}},
        {Packet(11, 1000, false, kP), {{700, true, {kP}}, {800, true, {kP}}, {900, true, {kP}}}}}},
      {"a frame with a hole leaves incomplete when forced",
       {{Packet(1, 100, false, kFuStart), {}},
        {Packet(3, 100, false, kFuEnd), {}},
        {Packet(4, 200, false, kP), {}},
        {Packet(5, 300, false, kP), {}},
        {Packet(6, 400, false, kP), {{100, false, {}, 1, 3}, {200, true, {kP}}, {300, true, {kP}}}},
        {Packet(7, 500, false, kP), {{400, true, {kP}}}}}},
  };
  for (const Script& s : scripts) {
    CVideoUnpacker2_NoMarker unpacker(0);
    RunScript(unpacker, s.steps, s.what);
  }
}

TEST(VideoUnpacker2Variants, PerSourceGroups) {
  const uint8_t pt = CVideoUnpacker2_Lync::kPayloadType;
  struct Script {
    const char* what;
    std::vector<Step> steps;
  };
  // 0x1E and 0x5E both have 30 in their low five bits. A frame of such units gives no record but
  // still counts in the order: the repeated timestamp 200 comes too late after it. The payload
  // {0x1D, 0x80} is accepted under type 127, where it supplies the marker of frame 100, and is
  // refused under our own type. Sequence numbers are tracked per SSRC, so 50 and 51 of source 8 do
  // not look like a gap in source 7.
  const std::vector<Script> scripts = {
      {"a frame of only type-30 units gives no record",
       {{Packet(1, 100, true, kI, pt), {}},
        {Packet(2, 200, true, {0x1E, 1}, pt), {{100, true, {kI}}}},
        {Packet(3, 200, true, kP, pt), {}},
        {Packet(3, 300, true, {0x1E, 1}, pt), {}},
        {Packet(4, 300, true, {0x5E, 2}, pt), {}},
        {Packet(5, 400, true, kP, pt), {}},
        {Packet(6, 500, true, kP, pt), {{400, true, {kP}}, {500, true, {kP}}}}}},
      {"type-30 units leave a frame, other units stay",
       {{Packet(1, 100, false, {0x1E, 7}, pt), {}},
        {Packet(2, 100, true, kI, pt), {}},
        {Packet(3, 200, true, kP, pt), {{100, true, {kI}}, {200, true, {kP}}}}}},
      {"other payload types are taken unchecked and not unpacked after the last of ours",
       {{Packet(1, 100, false, kI, pt), {}},
        {Packet(2, 100, true, {0x1D, 0x80}, 127), {}},
        {Packet(3, 200, true, kP, pt), {{100, true, {kI}}, {200, true, {kP}}}},
        {Packet(4, 300, true, {0x1D, 0x80}, pt), {}}}},
      {"sources leave in timestamp order",
       {{Packet(1, 100, true, kI, pt, 7), {}},
        {Packet(50, 150, true, kI, pt, 8), {}},
        {Packet(2, 200, true, kP, pt, 7), {{100, true, {kI}}, {150, true, {kI}}, {200, true, {kP}}}},
        {Packet(51, 250, true, kP, pt, 8), {{250, true, {kP}}}}}},
  };
  for (const Script& s : scripts) {
    CVideoUnpacker2_Lync unpacker(0);
    RunScript(unpacker, s.steps, s.what);
  }
}

TEST(VideoUnpacker2Variants, PerSourceStateIsBounded) {
  rxtest::BufferSource source;
  CVideoUnpacker2_Lync unpacker(0);
  ASSERT_TRUE(unpacker.Start());
  // One packet without a marker from each of 40 sources, so no frame ends and whatever is accepted
  // stays held.
  for (uint32_t ssrc = 1; ssrc <= 40; ++ssrc) {
    source.Pass(Packet(uint16_t(ssrc), ssrc, false, kP, 122, ssrc), [&](CSimpleBuffer* b) { unpacker.InputPacket(b); });
  }
  EXPECT_EQ(unpacker.SourcesForTesting(), CVideoUnpacker2_Lync::kMaxSources);
  // One buffer per kept source: packets that found no place, or whose source was dropped, hold no
  // buffer.
  EXPECT_EQ(source.pool.HandedOut(), CVideoUnpacker2_Lync::kMaxSources);
  unpacker.Clear();
  EXPECT_EQ(source.pool.HandedOut(), 0u);
}

TEST(VideoUnpacker2Variants, SingleListsHoldAtMostTheLimit) {
  for (int kind = 1; kind <= 2; ++kind) {
    rxtest::BufferSource source;
    std::unique_ptr<IVideoUnpacker2> unpacker(CreateVideoUnpacker2(kind, 0));
    ASSERT_TRUE(unpacker->Start());
    size_t records = 0;
    // No marker and one timestamp: a frame that never ends.
    for (uint32_t i = 0; i < 3 * kVideoFrameMaxPackets; ++i) {
      source.Pass(Packet(uint16_t(i), 100, false, kP), [&](CSimpleBuffer* b) { unpacker->InputPacket(b); });
      // Output is requested at every 64th packet, so the held count may pass the limit between two
      // requests; the bound below allows for those 64.
      if (i % 64 == 0) {
        UnpackedVideoFrameList frames;
        // Units come from the same pool as the packets. The list is gone by the end of this block,
        // so its buffers should not add to the count checked below.
        unpacker->OutputFrames(&source.pool, frames);
        records += frames.size();
      }
      ASSERT_LE(source.pool.HandedOut(), kVideoFrameMaxPackets + 64) << kind;
    }
    // A frame that never ends must not stall the stream: over three times the limit it has to be
    // cut and reported at least twice.
    EXPECT_GE(records, 2u) << kind;
    unpacker->Clear();
    EXPECT_EQ(source.pool.HandedOut(), 0u) << kind;
  }
}

}  // namespace
}  // namespace video_unpacker_test_cases
}  // namespace Pelam
