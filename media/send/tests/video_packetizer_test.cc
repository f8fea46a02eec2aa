// The video packetiser: packet counts, FU-A fragments that rebuild the unit, the extension
// elements of every packet and the protection groups FEC is built over.
#include <gtest/gtest.h>

#include <vector>

#include "media/send/rtp_rtcp.h"
#include "media/send/video_packetizer.h"

namespace Pelam {
namespace {

// Owns the buffer references that Packetize puts in list. The destructor body runs before the
// members are destroyed, so the buffers are released while pool is still alive.
struct Packets {
  CSimpleBufferPoolMostSharing pool{16};
  std::vector<CSimpleBuffer*> list;
  ~Packets() { Clear(); }
  // A test that packs several frames calls this between them: the references go back and list
  // holds one frame's packets again, counted from index 0.
  void Clear() {
    for (CSimpleBuffer* b : list) b->Release();
    list.clear();
  }
  const uint8_t* Data(size_t i) const { return list[i]->Data(); }
  uint32_t Length(size_t i) const { return list[i]->Length(); }
  // Gives 0xFFFFFFFF both when the packet has no extension block and when the element is absent,
  // so a missing element can't pass for a field whose value is 0.
  uint32_t Field(size_t i, RtpExtField field) const {
    uint32_t block_length = 0, size = 0;
    const uint8_t* block = RtpGetExtBlock(Data(i), &block_length);
    const uint8_t* element = block != nullptr ? RtpFindExtElement(block, field.id, &size) : nullptr;
    return element != nullptr ? RtpExtGetField(element, field) : 0xFFFFFFFFu;
  }
};

// Needs a length of at least 1, as the header byte is written in any case. The pattern repeats
// only after 256 bytes, so a fragment taken from a slightly wrong offset shows up in the
// comparison.
std::vector<uint8_t> Unit(uint32_t length) {
  std::vector<uint8_t> nal(length);
  nal[0] = 0x65;  // NRI 3, IDR slice
  for (uint32_t i = 1; i < length; ++i) nal[i] = static_cast<uint8_t>(i * 7 + 3);
  return nal;
}

TEST(VideoPacketizerTest, PacketCounts) {
  struct Case {
    uint32_t length;
    bool has_level;
    uint8_t level;
    uint8_t ref_b;
    uint32_t packets;
  };
  // One packet holds up to 1200 bytes. At level 0 with ref_b the parts are smaller: 1800 bytes in
  // 500s make 4 packets. By that size 3000 bytes would make 6, yet 5 are expected, and 6000 gives
  // the 5 that 1200-byte parts need anyway.
  for (const Case& c : std::vector<Case>{{1200, true, 0, 0, 1},
                                         {1201, true, 2, 0, 2},
                                         {1800, true, 0, 1, 4},
                                         {3000, true, 0, 1, 5},
                                         {1800, true, 1, 1, 2},
                                         {1800, true, 0, 0, 2},
                                         {1800, false, 0, 1, 2},  // no FEC level: not level 0
                                         {6000, true, 0, 1, 5}}) {
    VideoPacketFrame f;
    f.has_fec_level = c.has_level;
    f.fec_level = c.level;
    f.ref_flag_b = c.ref_b;
    // The count worked out beforehand and the packets really built are checked apart, so the two
    // can't drift from each other. The int cast prints the level as a number and not as a
    // character.
    EXPECT_EQ(VideoPacketCount(c.length, f), c.packets) << c.length << " level " << int(c.level);
    VideoRtpPacketizer p;
    p.Init(0x1234, 100, 9);
    Packets out;
    const auto nal = Unit(c.length);
    ASSERT_TRUE(p.Packetize(nal.data(), c.length, f, &out.pool, &out.list));
    EXPECT_EQ(out.list.size(), c.packets);
    // The next free number, not the last one used: after five packets from 100 it is 105.
    EXPECT_EQ(p.NextSequence(), 100 + c.packets);
  }
}

TEST(VideoPacketizerTest, SingleUnitAndFuAFragments) {
  VideoRtpPacketizer p;
  // Starting at the largest sequence number uses it up on the first frame, so the two fragments of
  // the second frame must get 0 and 1.
  p.Init(0xCAFE, 65535, 9);
  VideoPacketFrame f;
  f.timestamp = 90000;
  Packets out;
  auto nal = Unit(1200);
  ASSERT_TRUE(p.Packetize(nal.data(), 1200, f, &out.pool, &out.list));
  ASSERT_EQ(out.list.size(), 1u);
  EXPECT_TRUE(RtpGetMarker(out.Data(0)));
  EXPECT_EQ(RtpGetPayloadType(out.Data(0)), 98);
  EXPECT_EQ(RtpGetSequence(out.Data(0)), 65535);
  EXPECT_EQ(RtpGetTimestamp(out.Data(0)), 90000u);
  EXPECT_EQ(RtpGetSsrc(out.Data(0)), 0xCAFEu);
  // A unit that fits goes whole, its own header byte first, with no FU bytes before it.
  EXPECT_EQ(std::vector<uint8_t>(RtpGetPayload(out.Data(0)), RtpGetPayload(out.Data(0)) + 1200), nal);

  out.Clear();
  nal = Unit(1201);
  ASSERT_TRUE(p.Packetize(nal.data(), 1201, f, &out.pool, &out.list));
  ASSERT_EQ(out.list.size(), 2u);
  // The fragments don't carry the NAL header byte itself, so rebuilding starts from it. That
  // leaves 1200 of the 1201 bytes, 600 for each fragment.
  std::vector<uint8_t> rebuilt{nal[0]};
  for (size_t i = 0; i < 2; ++i) {
    const uint8_t* payload = RtpGetPayload(out.Data(i));
    ASSERT_EQ(RtpGetPayloadLength(out.Data(i), out.Length(i)), 602u);  // 600 bytes after the FU bytes
    // The FU indicator keeps the NRI bits of 0x65, which are 0x60, and puts type 28 in place of
    // the unit's own: 0x7C.
    EXPECT_EQ(payload[0], 0x60 | 28);
    // The unit's type 5 moves into the FU header, beside the start bit in the first fragment
    // (0x85) and the end bit in the last (0x45).
    EXPECT_EQ(payload[1], (i == 0 ? 0x80 : 0x40) | 5);
    EXPECT_EQ(RtpGetMarker(out.Data(i)), i == 1);
    EXPECT_EQ(RtpGetSequence(out.Data(i)), i);  // wrapped past 65535
    rebuilt.insert(rebuilt.end(), payload + 2, payload + 602);
  }
  EXPECT_EQ(rebuilt, nal);
  // Uneven parts: the first ones are one byte longer.
  out.Clear();
  nal = Unit(3603);
  ASSERT_TRUE(p.Packetize(nal.data(), 3603, f, &out.pool, &out.list));
  ASSERT_EQ(out.list.size(), 4u);
  std::vector<uint32_t> sizes;
  // Less the two FU bytes. 3602 bytes follow the header, and 3602 = 4 * 900 + 2, so two of the
  // four parts get 901.
  for (size_t i = 0; i < 4; ++i) sizes.push_back(RtpGetPayloadLength(out.Data(i), out.Length(i)) - 2);
  EXPECT_EQ(sizes, (std::vector<uint32_t>{901, 901, 900, 900}));
  EXPECT_FALSE(p.Packetize(nal.data(), 0, f, &out.pool, &out.list));
}

TEST(VideoPacketizerTest, ExtensionElementsOfEveryPacket) {
  VideoRtpPacketizer p;
  p.Init(1, 0, 0x2A);
  const uint8_t nibbles[3] = {0, 5, 15};
  VideoPacketFrame f;
  f.layer = 2;
  f.key_frame = 1;
  f.ref_flag_b = 1;
  f.ltr = 1;
  // 4660 is 0x1234, whose two bytes differ, so a swapped byte order would show.
  f.frame_number = 4660;
  f.ltr_number = 17;
  f.has_fec_level = true;
  f.fec_level = 2;
  f.protect = true;
  f.encryption = 3;
  f.rotation = 1;
  // The frame holds only a pointer and a count; nibbles has to live until the last Packetize call
  // that reads them.
  f.priorities = nibbles;
  f.priority_count = 3;
  Packets out;
  const auto nal = Unit(2500);
  ASSERT_TRUE(p.Packetize(nal.data(), 2500, f, &out.pool, &out.list));
  ASSERT_EQ(out.list.size(), 3u);
  // The values of the frame are repeated in every packet, so one packet alone tells them. Only the
  // first and last marks depend on the place in the run.
  for (size_t i = 0; i < 3; ++i) {
    using namespace rtp_ext;
    EXPECT_EQ(out.Field(i, kGroup3), 1u);
    EXPECT_EQ(out.Field(i, kLevel3), 2u);
    EXPECT_EQ(out.Field(i, kFecFirst3), i == 0 ? 1u : 0u);
    EXPECT_EQ(out.Field(i, kFecLast3), i == 2 ? 1u : 0u);
    EXPECT_EQ(out.Field(i, kValue2Bits3), 3u);
    EXPECT_EQ(out.Field(i, kFrameFirst3), i == 0 ? 1u : 0u);
    EXPECT_EQ(out.Field(i, kFrameLast3), i == 2 ? 1u : 0u);
    EXPECT_EQ(std::make_tuple(out.Field(i, kFlagA3), out.Field(i, kFlagB3), out.Field(i, kFlagC3)),
              std::make_tuple(1u, 1u, 1u));
    EXPECT_EQ(out.Field(i, kValue3Bits3), 2u);
    EXPECT_EQ(out.Field(i, kWord1Of3), 4660u);
    EXPECT_EQ(out.Field(i, kWord2Of3), 17u);
    EXPECT_EQ(out.Field(i, kRotation), 1u);
    EXPECT_EQ(out.Field(i, kStreamId), 0x2Au);
    uint32_t block_length = 0, size = 0;
    const uint8_t* e1 = RtpFindExtElement(RtpGetExtBlock(out.Data(i), &block_length), 1, &size);
    ASSERT_NE(e1, nullptr);
    uint8_t values[15] = {};
    ASSERT_EQ(RtpReadExt1(e1, values), 3u);
    EXPECT_EQ(std::vector<uint8_t>(values, values + 3), std::vector<uint8_t>(nibbles, nibbles + 3));
  }
  // Without a FEC level the group flags are clear; without receivers element 1 has no nibbles.
  f.has_fec_level = false;
  // The priorities pointer stays set; the count alone decides that no nibbles are written.
  f.priority_count = 0;
  out.Clear();
  ASSERT_TRUE(p.Packetize(nal.data(), 1000, f, &out.pool, &out.list));
  // protect is still on here, so it is the missing level that clears the marks. With a level, a
  // single packet would be both first and last of its group.
  EXPECT_EQ(std::make_tuple(out.Field(0, rtp_ext::kGroup3), out.Field(0, rtp_ext::kFecFirst3),
                            out.Field(0, rtp_ext::kFecLast3)),
            std::make_tuple(0u, 0u, 0u));
  uint32_t block_length = 0, size = 0;
  const uint8_t* e1 = RtpFindExtElement(RtpGetExtBlock(out.Data(0), &block_length), 1, &size);
  ASSERT_NE(e1, nullptr);
  uint8_t values[15] = {};
  EXPECT_EQ(RtpReadExt1(e1, values), 0u);
}

TEST(VideoPacketizerTest, ProtectionGroupsOfAtMost64) {
  VideoRtpPacketizer p;
  p.Init(1, 0, 0);
  VideoPacketFrame f;
  f.has_fec_level = true;
  f.fec_level = 1;
  f.protect = true;
  // More than 64 packets are split into the fewest groups that fit, as even as possible with the
  // larger ones first: 130 needs three, and 130 = 3 * 43 + 1 gives 44, 43, 43.
  for (const auto& [packets, expect] : std::vector<std::pair<uint32_t, std::vector<uint32_t>>>{
           {1, {1}}, {64, {64}}, {65, {33, 32}}, {130, {44, 43, 43}}}) {
    Packets out;
    // A whole multiple of 1200 bytes gives exactly the wanted packet count.
    const auto nal = Unit(packets * 1200);
    ASSERT_TRUE(p.Packetize(nal.data(), uint32_t(nal.size()), f, &out.pool, &out.list));
    ASSERT_EQ(out.list.size(), packets);
    std::vector<uint32_t> groups;
    // Packets since the last end mark. It must be 0 at a start mark, and a last group without an
    // end mark never reaches groups, so the comparison below fails.
    uint32_t run = 0;
    for (size_t i = 0; i < out.list.size(); ++i) {
      if (out.Field(i, rtp_ext::kFecFirst3) == 1u) {
        EXPECT_EQ(run, 0u) << "group started inside a group at " << i;
      }
      ++run;
      if (out.Field(i, rtp_ext::kFecLast3) == 1u) {
        groups.push_back(run);
        run = 0;
      }
    }
    EXPECT_EQ(groups, expect) << packets;
  }
}

}  // namespace
}  // namespace Pelam
