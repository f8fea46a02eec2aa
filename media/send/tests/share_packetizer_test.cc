// The share packetiser, the cursor-message fragmenter and the AS FEC sender: piece sizes and FU-A
// framing that rebuild the unit, the FEC group marks, the extension elements of the AS and the
// layered streams, sequence numbers across units, refusals, and parity the receive side rebuilds
// lost packets from.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "media/receive/packet_fec.h"
#include "media/receive/receive_test_support.h"
#include "media/send/rtp_rtcp.h"
#include "media/send/share_packetizer.h"
#include "media/send/wire.h"
#include "tools/testing/hex.h"

namespace Pelam {
namespace {

// A pool that gives at most `limit` buffers at a time.
class ShareLimitedPool final : public CSimpleBufferPoolMostSharing {
 public:
  // The limit counts buffers handed out at the moment, so giving one back makes room again. Both
  // ways of getting a buffer are overridden, so it holds whichever one the code under test uses.
  explicit ShareLimitedPool(uint32_t limit) : CSimpleBufferPoolMostSharing(16), limit_(limit) {}
  CSimpleBuffer* Take(uint32_t n) override {
    return HandedOut() >= limit_ ? nullptr : CSimpleBufferPoolMostSharing::Take(n);
  }

 protected:
  CSimpleBuffer* NewBuffer() override {
    return HandedOut() >= limit_ ? nullptr : CSimpleBufferPoolMostSharing::NewBuffer();
  }

 private:
  uint32_t limit_;
};

// The destructor body runs before the members are destroyed, so the buffers go back while their
// pool still exists. Packets left in `list` are released here, which means a test that takes one
// out has to put it back.
struct SharePackets {
  CSimpleBufferPoolMostSharing pool{16};
  SharePacketList list;
  ~SharePackets() { ReleaseBufferList(list); }
  size_t size() const { return list.size(); }
  const uint8_t* Data(size_t i) const { return list[i]->Data(); }
  uint32_t Length(size_t i) const { return list[i]->Length(); }
  // Returns null, with a size of 0, when the packet has no extension block, so a test can ask for
  // an element without checking for the block first.
  const uint8_t* Element(size_t i, uint8_t id, uint32_t* size = nullptr) const {
    uint32_t block_length = 0, s = 0;
    const uint8_t* block = RtpGetExtBlock(Data(i), &block_length);
    const uint8_t* e = block != nullptr ? RtpFindExtElement(block, id, &s) : nullptr;
    if (size != nullptr) *size = s;
    return e;
  }
  uint32_t Field(size_t i, RtpExtField field) const {
    const uint8_t* e = Element(i, field.id);
    // All bits set stands for a missing element. The small values the tests compare with can then
    // not match by accident, not even an expected 0.
    return e != nullptr ? RtpExtGetField(e, field) : 0xFFFFFFFFu;
  }
  // The unit the packets carry: a single packet's payload, or the FU-A pieces joined behind the
  // NAL header rebuilt from the FU indicator and header.
  std::vector<uint8_t> Unit() const {
    std::vector<uint8_t> unit;
    for (size_t i = 0; i < size(); ++i) {
      const uint8_t* p = RtpGetPayload(Data(i));
      const uint32_t n = RtpGetPayloadLength(Data(i), Length(i));
      // A single packet holds the unit as it is, NAL header included, so nothing is rebuilt.
      if (size() == 1) return std::vector<uint8_t>(p, p + n);
      // The upper three bits come from the FU indicator and the type from the FU header. For a
      // unit starting with 0x65 the first packet has 0x7C and 0x85, and 0x60 | 0x05 gives 0x65
      // back. The two bytes are then skipped in every piece.
      if (i == 0) unit.push_back(static_cast<uint8_t>((p[0] & 0xE0) | (p[1] & 0x1F)));
      unit.insert(unit.end(), p + 2, p + n);
    }
    return unit;
  }
};

// The length must be at least 1, as the NAL header is written first. The other bytes step by 7,
// which makes neighbours differ, so pieces joined in the wrong order or with a byte missing do not
// compare equal.
std::vector<uint8_t> ShareUnitBytes(uint32_t length) {
  std::vector<uint8_t> nal(length);
  nal[0] = 0x65;  // NRI 3, IDR slice
  for (uint32_t i = 1; i < length; ++i) nal[i] = static_cast<uint8_t>(i * 7 + 3);
  return nal;
}

// The info keeps a pointer into `bytes` and no copy, so the vector has to outlive it. The tests
// hold their units in named variables for that reason.
ShareUnitInfo ShareInfo(const std::vector<uint8_t>& bytes) {
  ShareUnitInfo u;
  u.data = bytes.data();
  u.length = static_cast<uint32_t>(bytes.size());
  u.timestamp = 0x01020304;
  return u;
}

TEST(SharePacketizerTest, PiecesAndFuAFraming) {
  struct Case {
    uint32_t length;
    std::vector<uint32_t> payloads;  // RTP payload bytes of each packet
  };
  // For a split unit the NAL header byte is taken out, the rest is divided evenly with the longer
  // pieces first, and each piece gets two FU bytes. So 1001 gives 1000 / 2 + 2 = 502 twice, and
  // 2502 gives 2501 = 834 + 834 + 833, hence 836, 836, 835.
  for (const Case& c : std::vector<Case>{{1, {1}},
                                         {1000, {1000}},
                                         {1001, {502, 502}},
                                         {2500, {835, 835, 835}},
                                         {2502, {836, 836, 835}}}) {
    for (const bool layered : {false, true}) {
      ShareRtpPacketizer p;
      ASSERT_TRUE(p.Init(0x1234, 5));
      SharePackets out;
      const std::vector<uint8_t> bytes = ShareUnitBytes(c.length);
      const ShareUnitInfo u = ShareInfo(bytes);
      ASSERT_TRUE(layered ? p.PacketizeLayeredUnit(u, &out.pool, &out.list) : p.PacketizeUnit(u, &out.pool, &out.list));
      ASSERT_EQ(out.size(), c.payloads.size()) << c.length;
      for (size_t i = 0; i < out.size(); ++i) {
        const uint8_t* d = out.Data(i);
        ASSERT_TRUE(RtpIsValid(out.Length(i), d));
        EXPECT_EQ(RtpGetPayloadType(d), 99);
        EXPECT_EQ(RtpGetSsrc(d), 0x1234u);
        EXPECT_EQ(RtpGetTimestamp(d), 0x01020304u);
        // The marker belongs on the last packet of the unit, which is also the first one when the
        // unit fits in one packet.
        EXPECT_EQ(RtpGetMarker(d), i + 1 == out.size()) << c.length << " packet " << i;
        EXPECT_EQ(RtpGetPayloadLength(d, out.Length(i)), c.payloads[i]) << c.length << " packet " << i;
        EXPECT_EQ(out.Field(i, rtp_ext::kFrameFirst4), i == 0 ? 1u : 0u);
        EXPECT_EQ(out.Field(i, rtp_ext::kFrameLast4), i + 1 == out.size() ? 1u : 0u);
        if (out.size() > 1) {
          const uint8_t* payload = RtpGetPayload(d);
          // The indicator keeps the top three bits of the NAL header and takes type 28, FU-A. The
          // second byte has 0x80 on the first piece, 0x40 on the last, neither in between, and the
          // original type below.
          EXPECT_EQ(payload[0], (0x65 & 0xE0) | 28);
          EXPECT_EQ(payload[1], (i == 0 ? 0x80 : 0) | (i + 1 == out.size() ? 0x40 : 0) | (0x65 & 0x1F));
        }
      }
      EXPECT_EQ(out.Unit(), bytes) << c.length;
    }
  }
}

TEST(SharePacketizerTest, FecGroupMarks) {
  struct Case {
    uint32_t packets;
    uint32_t group_size;
    bool fec;
    // Packets are numbered from 1 here and the list from 0, hence the f - 1 in the checks.
    std::set<uint32_t> firsts, lasts;  // 1-based packet numbers
  };
  // The number of groups is the packet count over the group size, rounded up, and the packets are
  // then spread evenly with larger groups first. 130 over 64 gives 3 groups of 44, 43 and 43 and
  // not 64, 64 and 2; 65 gives 33 and 32. With FEC off no packet is marked.
  const std::vector<Case> cases = {
      {130, 64, true, {1, 45, 88}, {44, 87, 130}},
      {64, 64, true, {1}, {64}},
      {65, 64, true, {1, 34}, {33, 65}},
      {1, 64, true, {1}, {1}},
      {3, 1, true, {1, 2, 3}, {1, 2, 3}},
      {130, 64, false, {}, {}},
  };
  for (const Case& c : cases) {
    ShareRtpPacketizer p;
    p.Init(1, 0);
    SharePackets out;
    // A unit of n full payloads gives n packets: the count follows from the unit's length, and the
    // two FU bytes of each piece do not add a packet.
    const std::vector<uint8_t> bytes = ShareUnitBytes(c.packets * kShareMaxPayload);
    ShareUnitInfo u = ShareInfo(bytes);
    u.fecOn = c.fec ? 1 : 0;
    u.fecLevel = c.fec ? 1 : 0;
    u.fecGroupSize = c.group_size;
    ASSERT_TRUE(p.PacketizeUnit(u, &out.pool, &out.list));
    ASSERT_EQ(out.size(), c.packets);
    for (uint32_t f = 1; f <= c.packets; ++f) {
      EXPECT_EQ(out.Field(f - 1, rtp_ext::kFecFirst4), c.firsts.count(f)) << c.packets << " packet " << f;
      EXPECT_EQ(out.Field(f - 1, rtp_ext::kFecLast4), c.lasts.count(f)) << c.packets << " packet " << f;
      EXPECT_EQ(out.Field(f - 1, rtp_ext::kGroup4), c.fec ? 1u : 0u);
      EXPECT_EQ(out.Field(f - 1, rtp_ext::kLevel4), c.fec ? 1u : 0u);
    }
  }
}

TEST(SharePacketizerTest, ExtensionElementsOfBothForms) {
  const std::vector<uint8_t> bytes = ShareUnitBytes(2100);
  // Most fields get a value of their own, and refFlagA and refFlagB are opposite, so that a swap
  // between fields shows up. The layer appears in element 3 alone and is thus checked for the
  // layered form.
  ShareUnitInfo u = ShareInfo(bytes);
  u.frameIndex = 0x1111;
  u.referenceIndex = 0x2222;
  u.lastKeyIndex = 0x3333;
  u.layer = 5;
  u.temporalLayer = 2;
  u.frameKind = 1;
  u.keyFrame = 1;
  u.refFlagA = 1;
  u.refFlagB = 0;
  u.priorityCount = 3;
  u.priorities[0] = 1;
  u.priorities[1] = 2;
  u.priorities[2] = 15;
  u.fecOn = 1;
  u.fecLevel = 6;
  u.cipherKind = 3;
  u.tagPair[0] = 1920;  // the first tag value: the picture width as the capturer passes it
  u.tagPair[1] = 1080;
  for (const bool layered : {false, true}) {
    ShareRtpPacketizer p;
    p.Init(7, 0xA5);
    SharePackets out;
    ASSERT_TRUE(layered ? p.PacketizeLayeredUnit(u, &out.pool, &out.list) : p.PacketizeUnit(u, &out.pool, &out.list));
    ASSERT_EQ(out.size(), 3u);
    // The elements are checked in all three packets, since each one repeats them.
    for (size_t i = 0; i < out.size(); ++i) {
      uint32_t block_length = 0;
      const uint8_t* block = RtpGetExtBlock(out.Data(i), &block_length);
      ASSERT_TRUE(RtpIsOneByteExt(block, block_length));
      EXPECT_LE(block_length, kShareMaxExtBlock);
      // The elements in their order: AS 1, 4, 6, 7; layered 1, 3, 4, 6, 7.
      std::vector<uint8_t> ids;
      // Starts behind the 4-byte block header and stops at the first zero byte, which is padding.
      for (uint32_t at = 4; at < block_length && block[at] != 0;) {
        ids.push_back(block[at] >> 4);
        // The low four bits hold the data length minus one, so the step is that number plus one,
        // and one more for the element's own header byte.
        at += (block[at] & 0x0F) + 2;
      }
      EXPECT_EQ(ids, (layered ? std::vector<uint8_t>{1, 3, 4, 6, 7} : std::vector<uint8_t>{1, 4, 6, 7}));
      uint8_t values[15] = {};
      ASSERT_NE(out.Element(i, 1), nullptr);
      ASSERT_EQ(RtpReadExt1(out.Element(i, 1), values), 3u);
      EXPECT_EQ(values[0], 1);
      EXPECT_EQ(values[1], 2);
      EXPECT_EQ(values[2], 15);
      uint32_t size6 = 0;
      const uint8_t* e6 = out.Element(i, 6, &size6);
      ASSERT_NE(e6, nullptr);
      // 0x63 is id 6 with 3 + 1 = 4 data bytes, then 0x0780 = 1920 and 0x0438 = 1080, high byte
      // first. The reported size includes the header byte.
      EXPECT_EQ(tqn::test::to_hex(e6, size6), "6307800438");
      EXPECT_EQ(out.Field(i, rtp_ext::kStreamId), 0xA5u);
      // Element 4.
      EXPECT_EQ(out.Field(i, rtp_ext::kValue2Bits4), 3u);
      EXPECT_EQ(out.Field(i, rtp_ext::kLevel4), 6u);
      EXPECT_EQ(out.Field(i, rtp_ext::kFlagA4), 0u);  // refFlagB
      EXPECT_EQ(out.Field(i, rtp_ext::kFlagB4), 1u);  // refFlagA
      EXPECT_EQ(out.Field(i, rtp_ext::kFrameKind4), 1u);
      EXPECT_EQ(out.Field(i, rtp_ext::kTemporal4), 2u);
      EXPECT_EQ(out.Field(i, rtp_ext::kWord1Of4), 0x1111u);
      EXPECT_EQ(out.Field(i, rtp_ext::kWord2Of4), 0x2222u);
      EXPECT_EQ(out.Field(i, rtp_ext::kWord3Of4), 0x3333u);
      if (layered) {
        EXPECT_EQ(out.Field(i, rtp_ext::kGroup3), 1u);
        EXPECT_EQ(out.Field(i, rtp_ext::kLevel3), 6u);
        EXPECT_EQ(out.Field(i, rtp_ext::kValue2Bits3), 3u);
        EXPECT_EQ(out.Field(i, rtp_ext::kFecFirst3), i == 0 ? 1u : 0u);
        EXPECT_EQ(out.Field(i, rtp_ext::kFecLast3), i == 2 ? 1u : 0u);
        EXPECT_EQ(out.Field(i, rtp_ext::kFrameFirst3), i == 0 ? 1u : 0u);
        EXPECT_EQ(out.Field(i, rtp_ext::kFrameLast3), i == 2 ? 1u : 0u);
        EXPECT_EQ(out.Field(i, rtp_ext::kFlagA3), 1u);  // key frame
        EXPECT_EQ(out.Field(i, rtp_ext::kFlagB3), 0u);  // refFlagB
        EXPECT_EQ(out.Field(i, rtp_ext::kFlagC3), 1u);  // refFlagA
        EXPECT_EQ(out.Field(i, rtp_ext::kValue3Bits3), 5u);
        EXPECT_EQ(out.Field(i, rtp_ext::kWord1Of3), 0x1111u);
        EXPECT_EQ(out.Field(i, rtp_ext::kWord2Of3), 0x2222u);
      } else {
        // Receivers of the AS form must find no element 3, as its presence is what sets the
        // layered form apart here.
        EXPECT_EQ(out.Element(i, 3), nullptr);
      }
    }
  }
}

TEST(SharePacketizerTest, SequenceNumbersRunOnAndWrap) {
  ShareRtpPacketizer p;
  p.Init(1, 0);
  // Sequence() gives the last number used, so the first packet carries the drawn number plus one.
  const uint16_t drawn = p.FirstSequenceForTesting();
  EXPECT_EQ(p.Sequence(), drawn);
  SharePackets out;
  const std::vector<uint8_t> one = ShareUnitBytes(900), three = ShareUnitBytes(2500);
  ASSERT_TRUE(p.PacketizeUnit(ShareInfo(one), &out.pool, &out.list));
  EXPECT_EQ(RtpGetSequence(out.Data(0)), static_cast<uint16_t>(drawn + 1));

  // The next packet gets 65534. Three, one and three packets then run over the wrap without a gap,
  // and the layered form continues the counter the other form used before.
  p.SetSequenceForTesting(65533);
  std::vector<uint16_t> numbers;
  for (const auto* bytes : {&three, &one, &three}) {
    ASSERT_TRUE(p.PacketizeLayeredUnit(ShareInfo(*bytes), &out.pool, &out.list));
    // Each call replaces the contents of the list. If it appended instead, numbers from earlier
    // units would be collected again.
    for (size_t i = 0; i < out.size(); ++i) numbers.push_back(RtpGetSequence(out.Data(i)));
  }
  EXPECT_EQ(numbers, (std::vector<uint16_t>{65534, 65535, 0, 1, 2, 3, 4}));

  // Starting numbers are drawn afresh for every packetiser and fragmenter.
  std::set<uint32_t> starts;
  for (int i = 0; i < 8; ++i) {
    ShareRtpPacketizer q;
    q.Init(1, 0);
    ShareMessageFragmenter m;
    m.Init();
    starts.insert(q.FirstSequenceForTesting());
    // The added 0x10000 lies above any 16-bit number, so a fragmenter's start cannot coincide with
    // a packetiser's in the set. Of the 16 draws more than 8 must differ, which leaves room for a
    // chance repeat.
    starts.insert(0x10000u | m.FirstSequenceForTesting());
  }
  EXPECT_GT(starts.size(), 8u);
}

TEST(SharePacketizerTest, RefusalsLeaveTheListEmpty) {
  const std::vector<uint8_t> bytes = ShareUnitBytes(3000);
  struct Case {
    const char* what;
    // A plain function pointer is enough, as each change touches just the unit info it is given.
    void (*change)(ShareUnitInfo*);
    bool layered_only;
  };
  const std::vector<Case> cases = {
      {"temporal layer 4", [](ShareUnitInfo* u) { u->temporalLayer = 4; }, false},
      {"frame kind 4", [](ShareUnitInfo* u) { u->frameKind = 4; }, false},
      {"cipher kind 4", [](ShareUnitInfo* u) { u->cipherKind = 4; }, false},
      {"FEC level 8", [](ShareUnitInfo* u) { u->fecLevel = 8; }, false},
      {"16 priorities", [](ShareUnitInfo* u) { u->priorityCount = 16; }, false},
      {"a priority of 16", [](ShareUnitInfo* u) { u->priorityCount = 2, u->priorities[1] = 16; }, false},
      {"FEC group size 0", [](ShareUnitInfo* u) { u->fecGroupSize = 0; }, false},
      {"FEC group size 65", [](ShareUnitInfo* u) { u->fecGroupSize = 65; }, false},
      {"no bytes", [](ShareUnitInfo* u) { u->data = nullptr; }, false},
      {"empty unit", [](ShareUnitInfo* u) { u->length = 0; }, false},
      {"layer 8", [](ShareUnitInfo* u) { u->layer = 8; }, true},
  };
  for (const Case& c : cases) {
    for (const bool layered : {false, true}) {
      ShareRtpPacketizer p;
      p.Init(1, 0);
      const uint16_t before = p.Sequence();
      SharePackets out;
      ShareUnitInfo u = ShareInfo(bytes);
      // Starts from a unit that would be accepted, so the single change is the reason for the
      // refusal.
      c.change(&u);
      const bool ok = layered ? p.PacketizeLayeredUnit(u, &out.pool, &out.list) : p.PacketizeUnit(u, &out.pool, &out.list);
      const bool refused = layered || !c.layered_only;
      EXPECT_EQ(ok, !refused) << c.what << (layered ? " (layered)" : "");
      if (refused) {
        EXPECT_TRUE(out.list.empty()) << c.what;
        // A refused unit must not use up sequence numbers, because the receiver would take the gap
        // for lost packets.
        EXPECT_EQ(p.Sequence(), before) << c.what;
        EXPECT_EQ(out.pool.HandedOut(), 0u) << c.what;
      }
    }
  }
  // A pool short of one buffer: nothing, and nothing kept.
  ShareRtpPacketizer p;
  p.Init(1, 0);
  // The 3000 bytes need three packets and the pool gives two. The two already taken must be
  // returned when the third is missing, or HandedOut() would stay at 2.
  ShareLimitedPool pool(2);
  SharePacketList list;
  EXPECT_FALSE(p.PacketizeUnit(ShareInfo(bytes), &pool, &list));
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(pool.HandedOut(), 0u);
  ShareMessageFragmenter m;
  m.Init();
  // The pool has its two buffers free again at this point, so the fragmenter also fails on its
  // third piece and not on the first.
  EXPECT_FALSE(m.Fragment(bytes.data(), 3000, 0, &pool, &list));
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(pool.HandedOut(), 0u);
  EXPECT_FALSE(m.Fragment(bytes.data(), 0, 0, &pool, &list));
  EXPECT_FALSE(m.Fragment(nullptr, 10, 0, &pool, &list));
}

TEST(ShareMessageFragmenterTest, FragmentsAndHeaders) {
  struct Case {
    uint32_t length;
    std::vector<uint32_t> pieces;
    std::vector<uint8_t> flags;
  };
  // Pieces are as even as possible with the longer ones first: 3002 = 751 + 751 + 750 + 750. The
  // first piece has flag 0x20 and the last 0x10, so a message in one piece has both, 0x30. Unlike
  // a split video unit, no byte is taken out of the message.
  for (const Case& c : std::vector<Case>{{1, {1}, {0x30}},
                                         {1000, {1000}, {0x30}},
                                         {1001, {501, 500}, {0x20, 0x10}},
                                         {2001, {667, 667, 667}, {0x20, 0x00, 0x10}},
                                         {3002, {751, 751, 750, 750}, {0x20, 0, 0, 0x10}}}) {
    ShareMessageFragmenter m;
    m.Init();
    // The first fragment gets 65535 and the second 0, so the longer messages run over the wrap.
    m.SetSequenceForTesting(65534);
    std::vector<uint8_t> message(c.length);
    for (uint32_t i = 0; i < c.length; ++i) message[i] = static_cast<uint8_t>(i * 31 + 5);
    SharePackets out;
    ASSERT_TRUE(m.Fragment(message.data(), c.length, 0xCAFEBABE, &out.pool, &out.list));
    ASSERT_EQ(out.size(), c.pieces.size()) << c.length;
    std::vector<uint8_t> joined;
    for (size_t i = 0; i < out.size(); ++i) {
      const uint8_t* d = out.Data(i);
      ASSERT_EQ(out.Length(i), kShareFragmentHeader + c.pieces[i]) << c.length << " fragment " << i;
      EXPECT_EQ(d[0], c.flags[i]);
      EXPECT_EQ(d[1], 0);
      // The fragment header has the flags, a zero byte, a 16-bit sequence number and the caller's
      // 32-bit value, the same in each piece.
      EXPECT_EQ(wire::Get16(d + 2), static_cast<uint16_t>(65535 + i));
      EXPECT_EQ(wire::Get32(d + 4), 0xCAFEBABEu);
      joined.insert(joined.end(), d + kShareFragmentHeader, d + out.Length(i));
    }
    EXPECT_EQ(joined, message);
  }
}

TEST(ShareFecSenderTest, LevelFollowsTheLossWindow) {
  struct Report {
    uint32_t at;
    uint32_t loss;
    uint8_t level;
  };
  struct Case {
    const char* what;
    std::vector<Report> reports;
  };
  // The largest loss counts for 10 s, the end included: 400 reported at 1000 still gives level 3
  // at 11000 and no longer at 11001. What then counts is the largest loss reported since, 100
  // giving level 1, or level 0 if there was none.
  const std::vector<Case> cases = {
      {"the first report only opens the window", {{0, 100, 0}, {500, 100, 1}}},
      {"a larger loss raises the level at once", {{0, 0, 0}, {100, 0, 0}, {200, 400, 3}, {300, 2600, 9}}},
      {"the window's largest holds for 10 s",
       {{0, 100, 0}, {1000, 400, 3}, {2000, 100, 3}, {11000, 0, 3}, {11001, 0, 1}}},
      {"after 10 s without anything since, the level falls to 0", {{0, 0, 0}, {1000, 400, 3}, {11001, 0, 0}}},
      {"the window restarts, then ages out again",
       {{0, 0, 0}, {1000, 400, 3}, {5000, 200, 3}, {11001, 0, 2}, {21001, 0, 2}, {21002, 0, 0}}},
  };
  for (const Case& c : cases) {
    ShareFecSender fec;
    for (const Report& r : c.reports) {
      fec.OnLoss(r.loss, r.at);
      EXPECT_EQ(fec.Level(), r.level) << c.what << " at " << r.at;
    }
  }
  ShareFecSender fec;
  EXPECT_EQ(fec.PayloadType(), 110);
  // An RTP payload type has seven bits, so 127 is the largest. A refused value leaves the one in
  // use unchanged.
  EXPECT_FALSE(fec.SetPayloadType(128));
  EXPECT_EQ(fec.PayloadType(), 110);
  EXPECT_TRUE(fec.SetPayloadType(127));
  EXPECT_EQ(fec.PayloadType(), 127);
}

// A unit's packets with FEC on, parity over its groups, one media packet of every group lost:
// the receive side's FEC process gives each back.
TEST(ShareFecSenderTest, ParityRebuildsLostPackets) {
  for (const uint32_t packets : {2u, 20u, 130u}) {
    ShareRtpPacketizer p;
    p.Init(0x4660, 3);
    p.SetSequenceForTesting(65500);  // the groups cross the wrap
    SharePackets media;
    // Taking 300 bytes off leaves the packet count the same, while the length no longer divides
    // into full payloads.
    const std::vector<uint8_t> bytes = ShareUnitBytes(packets * kShareMaxPayload - 300);
    ShareUnitInfo u = ShareInfo(bytes);
    u.fecOn = 1;
    u.fecLevel = 1;
    ASSERT_TRUE(p.PacketizeUnit(u, &media.pool, &media.list));
    ASSERT_EQ(media.size(), packets);
    ShareFecSender fec;
    // The first report opens the window and changes nothing, so two are needed to reach a level.
    fec.OnLoss(2600, 0);
    fec.OnLoss(2600, 10);  // level 9: every tier
    ASSERT_EQ(fec.Level(), 9);
    // Has to be read before the parity is made. Unlike the packetiser's Sequence(), this is the
    // number the first parity packet will carry and not the last one used.
    const uint16_t fec_sequence = fec.NextFecSequenceForTesting();
    SharePackets parity;
    ASSERT_TRUE(fec.MakeFecPackets(media.list, &parity.pool, &parity.list)) << packets;
    ASSERT_FALSE(parity.list.empty());
    for (size_t i = 0; i < parity.size(); ++i) {
      EXPECT_EQ(RtpGetPayloadType(parity.Data(i)), 110);
      EXPECT_EQ(RtpGetSequence(parity.Data(i)), static_cast<uint16_t>(fec_sequence + i));
      // The sender was never given an SSRC, so the parity must have taken it from the media
      // packets.
      EXPECT_EQ(RtpGetSsrc(parity.Data(i)), 0x4660u);
    }

    // Lose the middle packet of each group.
    std::set<size_t> lost;
    for (size_t i = 0, first = 0; i < media.size(); ++i) {
      if (media.Field(i, rtp_ext::kFecFirst4) == 1) first = i;
      // `first` is the index where the open group began. For a group at 0 to 43 the lost packet is
      // (0 + 43) / 2 = 21; for a group of two it is the first one.
      if (media.Field(i, rtp_ext::kFecLast4) == 1) lost.insert((first + i) / 2);
    }
    rxtest::BufferSource source;
    ClientRtpPacketProcess process;
    SharePacketList out;
    // Media goes in before parity, so when a parity packet arrives the packets it covers that were
    // not lost are already known.
    for (size_t i = 0; i < media.size(); ++i) {
      if (lost.count(i) != 0) continue;
      source.Pass(rxtest::BytesOf(media.list[i]), [&](CSimpleBuffer* b) { process.Input(b, &source.pool, &out); });
    }
    for (size_t i = 0; i < parity.size(); ++i) {
      source.Pass(rxtest::BytesOf(parity.list[i]), [&](CSimpleBuffer* b) { process.Input(b, &source.pool, &out); });
    }
    std::set<rxtest::Bytes> rebuilt;
    for (CSimpleBuffer* b : out) rebuilt.insert(rxtest::BytesOf(b));
    // Compares whole packets, header and extension included, so the recovery has to restore the
    // sequence number and marks as well as the payload.
    for (const size_t i : lost) EXPECT_EQ(rebuilt.count(rxtest::BytesOf(media.list[i])), 1u) << packets << " lost " << i;
    ReleaseBufferList(out);
  }
}

TEST(ShareFecSenderTest, RefusesWhatItCannotProtect) {
  const std::vector<uint8_t> bytes = ShareUnitBytes(5000);
  ShareRtpPacketizer p;
  p.Init(1, 0);
  ShareFecSender fec;
  // Brings the tracker to a high level first, so that the refusals below come from the packets or
  // the pool and not from a level that asks for no parity.
  fec.OnLoss(2600, 0);
  fec.OnLoss(2600, 1);
  ShareUnitInfo u = ShareInfo(bytes);
  u.fecOn = 1;
  u.fecLevel = 1;
  SharePackets media, parity;
  ASSERT_TRUE(p.PacketizeUnit(u, &media.pool, &media.list));
  // Without its last packet the group is never closed.
  CSimpleBuffer* last = media.list.back();
  media.list.pop_back();
  EXPECT_FALSE(fec.MakeFecPackets(media.list, &parity.pool, &parity.list));
  EXPECT_TRUE(parity.list.empty());
  media.list.push_back(last);
  // No buffers for the parity.
  ShareLimitedPool dry(0);
  EXPECT_FALSE(fec.MakeFecPackets(media.list, &dry, &parity.list));
  EXPECT_TRUE(parity.list.empty());
  // No media, or a media packet without the share elements.
  SharePackets plain;
  EXPECT_FALSE(fec.MakeFecPackets(plain.list, &parity.pool, &parity.list));
  RtpHeaderTemplate h{};
  h.markerAndType = 99 << 1;
  plain.list.push_back(plain.pool.Alloc(kSharePacketBuffer));
  uint32_t written = 0;
  // A valid RTP packet with the usual payload type but no extension block, so there are no group
  // marks to read.
  ASSERT_TRUE(RtpWriteHeader(plain.list[0]->Data(), &h, kSharePacketBuffer, nullptr, bytes.data(), 100, &written));
  ASSERT_TRUE(plain.list[0]->SetLength(written));
  EXPECT_FALSE(fec.MakeFecPackets(plain.list, &parity.pool, &parity.list));
  EXPECT_TRUE(parity.list.empty());
  // A group at level 0 of the tracker and too small for tier 0 gets no parity, and that is no failure.
  ShareFecSender quiet;
  const std::vector<uint8_t> small = ShareUnitBytes(1500);
  // Taking a new info also resets the fields set for the earlier unit, so the FEC fields have to
  // be set again.
  u = ShareInfo(small);
  u.fecOn = 1;
  u.fecLevel = 1;
  ASSERT_TRUE(p.PacketizeUnit(u, &media.pool, &media.list));
  // Success with an empty list is a normal result. A caller has to look at the list and cannot
  // take true to mean that there is parity to send.
  EXPECT_TRUE(quiet.MakeFecPackets(media.list, &parity.pool, &parity.list));
  EXPECT_TRUE(parity.list.empty());
}

}  // namespace
}  // namespace Pelam
