// Frame assembly of the extension-framed streams (element 3) and of application sharing
// (element 4 media, cursor packets): completion, give-up, timestamp and stream rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "media/receive/as_frame_list.h"
#include "media/receive/ext_frame_assembler.h"
#include "media/receive/packet_fec.h"
#include "media/receive/receive_test_support.h"

namespace Pelam {
namespace {

using rxtest::Bytes;
using rxtest::BytesOf;
using rxtest::FramedPacket;

// Both RTP assemblers behind one face, so the shared rules run as one table over both.
struct Assembler {
  explicit Assembler(uint8_t element) : id(element) {}
  ~Assembler() { Clear(); }
  uint8_t id;
  rxtest::BufferSource source;
  ExtFrameAssembler ext;
  CASFrameList as;
  std::vector<ExtFrameDescriptor> extOut;
  std::vector<ASUnit> asOut;

  void Feed(const Bytes& packet) {
    source.Pass(packet, [&](CSimpleBuffer* b) {
      if (id == 3) {
        ext.Input(b);
      } else {
        as.AddMediaPacket(b);
      }
    });
  }
  void Drain() {
    if (id == 3) {
      ext.Drain(&source.pool, &extOut);
    } else {
      as.ExtractMediaUnits(&source.pool, &asOut);
    }
  }
  size_t Held() const { return id == 3 ? ext.GroupCount() : as.FrameCount(); }
  // (timestamp, has data, data) of every unit so far.
  struct Unit {
    uint32_t timestamp;
    bool hasData;
    Bytes data;
    bool operator==(const Unit&) const = default;
  };
  std::vector<Unit> Units() {
    std::vector<Unit> u;
    if (id == 3) {
      for (auto& d : extOut) u.push_back({d.timestamp, d.hasData != 0, BytesOf(d.data)});
    } else {
      for (auto& d : asOut) u.push_back({d.timestamp, d.hasData != 0, BytesOf(d.data)});
    }
    return u;
  }
  void Clear() {
    for (auto& d : extOut)
      if (d.data) d.data->Release();
    for (auto& d : asOut)
      if (d.data) d.data->Release();
    extOut.clear();
    asOut.clear();
  }
  void SetStreamId(uint8_t v) {
    ext.streamId = v;
    as.SetStreamId(v);
  }
};

class BothAssemblers : public ::testing::TestWithParam<uint8_t> {};
INSTANTIATE_TEST_SUITE_P(Elements, BothAssemblers, ::testing::Values(uint8_t(3), uint8_t(4)));

const Bytes kNal = {0x65, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

TEST_P(BothAssemblers, FuAWithTheMiddlePacketLast) {
  Assembler a(GetParam());
  const auto packets = rxtest::FramePackets(a.id, 100, 9000, kNal, 4);
  ASSERT_EQ(packets.size(), 3u);
  a.Feed(packets[0]);
  a.Feed(packets[2]);
  a.Drain();
  EXPECT_TRUE(a.Units().empty());
  a.Feed(packets[1]);
  a.Drain();
  EXPECT_EQ(a.Units(), (std::vector<Assembler::Unit>{{9000, true, kNal}}));
}

TEST_P(BothAssemblers, ReverseOrderGivesOneUnit) {
  Assembler a(GetParam());
  auto packets = rxtest::FramePackets(a.id, 65534, 9000, kNal, 2);  // across the sequence wrap
  ASSERT_EQ(packets.size(), 5u);
  std::reverse(packets.begin(), packets.end());
  for (const Bytes& p : packets) {
    a.Feed(p);
    a.Drain();
  }
  EXPECT_EQ(a.Units(), (std::vector<Assembler::Unit>{{9000, true, kNal}}));
}

// Two whole NAL units between the marks: the application-share list wants one unit a frame and
// gives none; a video frame is an access unit and gives both in byte-stream form.
TEST_P(BothAssemblers, MarksAroundTwoWholeUnits) {
  Assembler a(GetParam());
  a.Feed(FramedPacket(a.id, 1, 3000, true, false, {0x41, 1, 2}));
  a.Feed(FramedPacket(a.id, 2, 3000, false, true, {0x41, 3, 4}));
  a.Drain();
  const Assembler::Unit expected =
      a.id == 3 ? Assembler::Unit{3000, true, {0, 0, 0, 1, 0x41, 1, 2, 0, 0, 0, 1, 0x41, 3, 4}}
                : Assembler::Unit{3000, false, {}};
  EXPECT_EQ(a.Units(), (std::vector<Assembler::Unit>{expected}));
}

TEST_P(BothAssemblers, FuStartMissingGivesAFrameWithoutData) {
  Assembler a(GetParam());
  auto frags = rxtest::FuA(kNal, 5);
  frags[0][1] &= 0x7F;
  a.Feed(FramedPacket(a.id, 1, 3000, true, false, frags[0]));
  a.Feed(FramedPacket(a.id, 2, 3000, false, true, frags[1]));
  a.Drain();
  EXPECT_EQ(a.Units(), (std::vector<Assembler::Unit>{{3000, false, {}}}));
}

TEST_P(BothAssemblers, DuplicatesAndLatePacketsDropped) {
  Assembler a(GetParam());
  const auto packets = rxtest::FramePackets(a.id, 10, 3000, kNal, 4);
  a.Feed(packets[0]);
  a.Feed(packets[0]);
  a.Feed(packets[1]);
  a.Feed(packets[2]);
  a.Feed(packets[1]);
  a.Drain();
  EXPECT_EQ(a.Units(), (std::vector<Assembler::Unit>{{3000, true, kNal}}));
  a.Feed(packets[2]);  // its frame was output
  a.Drain();
  EXPECT_EQ(a.Held(), 0u);
  EXPECT_EQ(a.Units().size(), 1u);
}

TEST_P(BothAssemblers, OlderFramesBehindTheLastOutput) {
  Assembler a(GetParam());
  const uint32_t last = 2000000;
  a.Feed(FramedPacket(a.id, 1, last, true, true, {0x41, 1}));
  a.Drain();
  ASSERT_EQ(a.Units().size(), 1u);
  a.Feed(FramedPacket(a.id, 2, last - 899999, true, true, {0x41, 2}));  // ignored
  a.Drain();
  EXPECT_EQ(a.Units().size(), 1u);
  EXPECT_EQ(a.Held(), 0u);
  a.Feed(FramedPacket(a.id, 3, last - 900000, true, false, {0x41, 3}));  // clears, starts over
  EXPECT_EQ(a.Held(), 1u);
  a.Feed(FramedPacket(a.id, 4, last - 900000, false, true, {0x41, 4}));
  a.Drain();
  EXPECT_EQ(a.Units().back().timestamp, last - 900000);
  // After the restart a frame before the old last output is accepted again.
  a.Feed(FramedPacket(a.id, 5, last - 1, true, true, {0x41, 5}));
  a.Drain();
  EXPECT_EQ(a.Units().back().timestamp, last - 1);
}

TEST_P(BothAssemblers, StreamIdAndNalTypes) {
  Assembler a(GetParam());
  a.SetStreamId(5);
  a.Feed(FramedPacket(a.id, 1, 100, true, true, {0x41, 1}, 1, 6));  // another stream id
  EXPECT_EQ(a.Held(), 0u);
  const Bytes refused[] = {{0x18, 0, 2, 0x41, 1}, {0x19, 1}, {0x1A, 1}, {0x1B, 1}, {0x1D, 0x81, 1}, {0x1C}, {}};
  for (const Bytes& payload : refused) a.Feed(FramedPacket(a.id, 2, 200, true, true, payload));
  EXPECT_EQ(a.Held(), 0u);
  a.Feed(FramedPacket(a.id, 3, 300, true, true, {0x41, 1}, 1, 5));  // its own stream id
  a.Feed(FramedPacket(a.id, 4, 400, true, true, {0x41, 2}));        // no element 7: not checked
  a.Drain();
  EXPECT_EQ(a.Units(), (std::vector<Assembler::Unit>{{300, true, {0x41, 1}}, {400, true, {0x41, 2}}}));
}

TEST_P(BothAssemblers, InconsistentFrameNumbersDropTheFrame) {
  Assembler a(GetParam());
  const auto frags = rxtest::FuA(kNal, 5);
  a.Feed(FramedPacket(a.id, 1, 100, true, false, frags[0], 7));
  a.Feed(FramedPacket(a.id, 2, 100, false, true, frags[1], 8));
  a.Drain();
  EXPECT_TRUE(a.Units().empty());
  EXPECT_EQ(a.Held(), 0u);
}

TEST_P(BothAssemblers, AFrameWithTooManyPacketsIsGivenUp) {
  Assembler a(GetParam());
  for (uint32_t i = 0; i < kFrameMaxPackets + 10; ++i) a.Feed(FramedPacket(a.id, uint16_t(i + 1), 100, false, false, {0x41, 1}));
  EXPECT_LT(a.source.pool.HandedOut(), 100u);  // the frame's packets were let go
  a.Drain();
  EXPECT_EQ(a.Units(), (std::vector<Assembler::Unit>{{100, false, {}}}));
}

TEST(ExtFrameAssembler, ThreeIncompleteGroupsGiveTheOldest) {
  Assembler a(3);
  for (uint32_t ts : {100u, 200u, 300u}) a.Feed(FramedPacket(3, uint16_t(ts), ts, true, false, {0x41, 1}));
  a.Drain();
  EXPECT_EQ(a.Units(), (std::vector<Assembler::Unit>{{100, false, {}}}));
  EXPECT_EQ(a.Held(), 2u);
  // A newer complete frame takes every older one with it.
  a.Feed(FramedPacket(3, 400, 400, true, true, {0x41, 4}));
  a.Drain();
  EXPECT_EQ(a.Units(), (std::vector<Assembler::Unit>{
                           {100, false, {}}, {200, false, {}}, {300, false, {}}, {400, true, {0x41, 4}}}));
}

TEST(ExtFrameAssembler, DescriptorCarriesTheElements) {
  Assembler a(3);
  RtpExtFrameFields f{};
  f.frameFirst = f.frameLast = 1;
  f.value2 = 2;  // encryption
  f.flagA = 1;   // key
  f.flagB = 1;   // reference
  f.value3 = 5;  // layer
  f.words[0] = 0x1234;
  f.words[1] = 0x0FED;
  uint8_t e5[kRtpExtMaxElement], e6[kRtpExtMaxElement];
  uint32_t n5 = 0, n6 = 0;
  RtpBuildExt5(e5, 3, &n5);
  RtpBuildExt6(e6, 1080, 1920, &n6);
  rxtest::RtpSpec s;
  s.payloadType = 98;
  s.timestamp = 77;
  s.elements = {rxtest::Element3(f), Bytes(e5, e5 + n5), Bytes(e6, e6 + n6)};
  s.payload = {0x65, 9};
  a.Feed(rxtest::MakeRtp(s));
  a.Drain();
  ASSERT_EQ(a.extOut.size(), 1u);
  const ExtFrameDescriptor& d = a.extOut[0];
  EXPECT_EQ(d.frameNumber, 0x1234);
  EXPECT_EQ(d.refFrameNumber, 0x0FED);
  EXPECT_EQ(d.layer, 5);
  EXPECT_EQ(d.keyFrame, 1);
  EXPECT_EQ(d.referenceFrame, 1);
  EXPECT_EQ(d.encryption, 2);
  EXPECT_EQ(d.rotation, 3);
  EXPECT_EQ(d.extra1, 1920);  // element bytes 1-2
  EXPECT_EQ(d.extra2, 1080);  // element bytes 3-4
  EXPECT_TRUE(PacketHasFrameExtension(rxtest::MakeRtp(s).data(), uint32_t(rxtest::MakeRtp(s).size())));
  s.elements = {Bytes(e5, e5 + n5)};
  const Bytes without = rxtest::MakeRtp(s);
  EXPECT_FALSE(PacketHasFrameExtension(without.data(), uint32_t(without.size())));
}

// A video sender's access unit: parameter sets and slices, each whole or in FU-A fragments, in
// any arrival order; a run that lost its start or end fragment spoils the frame.
TEST(ExtFrameAssembler, FramesOfSeveralNalUnits) {
  const Bytes sps{0x67, 0x42, 0xC0, 0x1E}, pps{0x68, 0xCE, 0x3C}, idr{0x65, 1, 2, 3, 4, 5, 6, 7};
  const auto idr_frags = rxtest::FuA(idr, 3);  // 3 fragments
  const auto stream = [](std::vector<Bytes> units) {
    Bytes out;
    for (const Bytes& u : units) {
      out.insert(out.end(), {0, 0, 0, 1});
      out.insert(out.end(), u.begin(), u.end());
    }
    return out;
  };
  struct Case {
    const char* what;
    std::vector<Bytes> payloads;  // in sequence order
    std::vector<size_t> order;    // arrival order
    Assembler::Unit unit;
  };
  const std::vector<Case> cases = {
      {"units then fragments", {sps, pps, idr_frags[0], idr_frags[1], idr_frags[2]}, {0, 1, 2, 3, 4},
       {100, true, stream({sps, pps, idr})}},
      {"reversed", {sps, pps, idr_frags[0], idr_frags[1], idr_frags[2]}, {4, 3, 2, 1, 0},
       {100, true, stream({sps, pps, idr})}},
      {"two fragment runs", {idr_frags[0], idr_frags[1], idr_frags[2], idr_frags[0], idr_frags[1], idr_frags[2]},
       {0, 5, 1, 4, 2, 3}, {100, true, stream({idr, idr})}},
      {"a run without its end", {sps, idr_frags[0], idr_frags[1], pps}, {0, 1, 2, 3}, {100, false, {}}},
      {"a run without its start", {sps, idr_frags[1], idr_frags[2]}, {0, 1, 2}, {100, false, {}}},
  };
  for (const Case& c : cases) {
    Assembler a(3);
    for (size_t i : c.order) {
      a.Feed(FramedPacket(3, uint16_t(500 + i), 100, i == 0, i + 1 == c.payloads.size(), c.payloads[i]));
      a.Drain();
    }
    EXPECT_EQ(a.Units(), (std::vector<Assembler::Unit>{c.unit})) << c.what;
  }
}

// An encrypted frame's units may hold start codes in their ciphertext, so several units arrive
// each behind its length; one unit stays as it came.
TEST(ExtFrameAssembler, EncryptedFramesOfSeveralUnitsKeepTheirBoundaries) {
  const Bytes a{0x67, 0, 0, 1, 0x42}, b{0x65, 0, 0, 0, 1, 9, 9};
  const auto packet = [](uint16_t sequence, bool start, bool end, const Bytes& payload, uint8_t encryption) {
    RtpExtFrameFields f{};
    f.frameFirst = start;
    f.frameLast = end;
    f.value2 = encryption;
    f.words[0] = 1;
    rxtest::RtpSpec s;
    s.payloadType = 98;
    s.sequence = sequence;
    s.timestamp = 100;
    s.elements = {rxtest::Element3(f)};
    s.payload = payload;
    return rxtest::MakeRtp(s);
  };
  struct Case {
    uint8_t encryption;
    std::vector<Bytes> payloads;
    Bytes data;
    uint8_t lengthPrefixed;
  };
  for (const Case& c : std::vector<Case>{
           {1, {a, b}, {0, 0, 0, 5, 0x67, 0, 0, 1, 0x42, 0, 0, 0, 7, 0x65, 0, 0, 0, 1, 9, 9}, 1},
           {0, {a, b}, {0, 0, 0, 1, 0x67, 0, 0, 1, 0x42, 0, 0, 0, 1, 0x65, 0, 0, 0, 1, 9, 9}, 0},
           {2, {b}, b, 0},
       }) {
    Assembler as(3);
    for (size_t i = 0; i < c.payloads.size(); ++i) {
      as.Feed(packet(uint16_t(40 + i), i == 0, i + 1 == c.payloads.size(), c.payloads[i], c.encryption));
    }
    as.Drain();
    ASSERT_EQ(as.extOut.size(), 1u) << int(c.encryption);
    EXPECT_EQ(as.Units().front().data, c.data) << int(c.encryption);
    EXPECT_EQ(as.extOut.front().lengthPrefixed, c.lengthPrefixed) << int(c.encryption);
    EXPECT_EQ(as.extOut.front().encryption, c.encryption);
  }
}

TEST(ExtFrameAssembler, FecOperations) {
  ClientRtpPacketProcess* process = nullptr;
  ASSERT_TRUE(CreatePacketFec(&process));
  EXPECT_EQ(GetFecPayloadType(process), 110);
  EXPECT_FALSE(SetFecPayloadType(process, 128));
  EXPECT_EQ(GetFecPayloadType(process), 110);
  EXPECT_TRUE(SetFecPayloadType(process, 127));
  EXPECT_EQ(GetFecPayloadType(process), 127);
  rxtest::BufferSource source;
  std::vector<CSimpleBuffer*> out;
  EXPECT_EQ(PacketFecInput(process, source.Make({1, 2, 3}), &source.pool, &out), 1);
  DestroyPacketFec(&process);
  EXPECT_EQ(process, nullptr);
}

TEST(CASFrameList, MediaUnitFields) {
  Assembler a(4);
  RtpExtFrameFields f{};
  f.frameFirst = f.frameLast = 1;
  f.value2 = 1;
  f.flagA = 1;
  f.kind = 2;
  f.temporal = 3;
  f.words[0] = 11, f.words[1] = 12, f.words[2] = 13;
  rxtest::RtpSpec s;
  s.timestamp = 5;
  s.elements = {rxtest::Element4(f)};
  s.payload = {0x65, 1};
  const Bytes p = rxtest::MakeRtp(s);
  EXPECT_TRUE(IsASMediaPacket(p.data(), uint32_t(p.size())));
  a.Feed(p);
  a.Drain();
  ASSERT_EQ(a.asOut.size(), 1u);
  const ASUnit& u = a.asOut[0];
  EXPECT_EQ(u.frameNumber, 11);
  EXPECT_EQ(u.refFrameNumber, 12);
  EXPECT_EQ(u.keyReference, 13);
  EXPECT_EQ(u.layer, 3);
  EXPECT_EQ(u.kind, 2);
  EXPECT_EQ(u.encryption, 1);
  EXPECT_EQ(u.referenceFlag, 1);
  EXPECT_EQ(u.hasData, 1);
  s.elements = {rxtest::Element3(f)};
  const Bytes other = rxtest::MakeRtp(s);
  EXPECT_FALSE(IsASMediaPacket(other.data(), uint32_t(other.size())));
}

TEST(CASFrameList, OneIncompleteMediaFrameWaits) {
  Assembler a(4);
  a.Feed(FramedPacket(4, 1, 100, true, false, {0x41, 1}));
  a.Feed(FramedPacket(4, 5, 200, true, false, {0x41, 2}));
  a.Drain();
  EXPECT_EQ(a.Units(), (std::vector<Assembler::Unit>{{100, false, {}}}));
  EXPECT_EQ(a.Held(), 1u);
}

struct CursorRig {
  rxtest::BufferSource source;
  CASFrameList list;
  std::vector<ASCursorUnit> out;
  ~CursorRig() {
    for (auto& u : out)
      if (u.data) u.data->Release();
  }
  void Feed(const Bytes& p) {
    source.Pass(p, [&](CSimpleBuffer* b) { list.AddCursorPacket(b); });
  }
  void Drain() { list.ExtractCursorUnits(&source.pool, &out); }
  std::vector<std::pair<uint32_t, Bytes>> Units() {
    std::vector<std::pair<uint32_t, Bytes>> r;
    for (auto& u : out) r.emplace_back(u.timestamp, u.hasData ? BytesOf(u.data) : Bytes{0xEE});
    return r;
  }
};

TEST(CASFrameList, CursorFramesJoinTheirFragments) {
  CursorRig c;
  c.Feed(rxtest::CursorPacket(12, 50, false, true, {5, 6}));
  c.Feed(rxtest::CursorPacket(10, 50, true, false, {1, 2}));
  c.Drain();
  EXPECT_TRUE(c.out.empty());
  c.Feed(rxtest::CursorPacket(11, 50, false, false, {3, 4}));
  c.Drain();
  EXPECT_EQ(c.Units(), (std::vector<std::pair<uint32_t, Bytes>>{{50, {1, 2, 3, 4, 5, 6}}}));
}

TEST(CASFrameList, CursorPacketsThatChangeNothing) {
  CursorRig c;
  c.Feed(rxtest::CursorPacket(1, 50, true, true, {}));  // exactly 8 bytes
  Bytes high = rxtest::CursorPacket(2, 50, true, true, {1});
  high[0] = 64;
  c.Feed(high);
  c.Feed({0x30, 0, 0});
  EXPECT_EQ(c.list.FrameCount(), 0u);
}

TEST(CASFrameList, TwoIncompleteCursorFramesWait) {
  CursorRig c;
  c.Feed(rxtest::CursorPacket(1, 100, true, false, {1}));
  c.Feed(rxtest::CursorPacket(3, 200, true, false, {2}));
  c.Drain();
  EXPECT_TRUE(c.out.empty());
  EXPECT_EQ(c.list.FrameCount(), 2u);
  c.Feed(rxtest::CursorPacket(5, 300, true, false, {3}));
  c.Drain();
  EXPECT_EQ(c.Units(), (std::vector<std::pair<uint32_t, Bytes>>{{100, {0xEE}}}));
  EXPECT_EQ(c.list.FrameCount(), 2u);
  // Complete front frames leave at once, up to the first incomplete one.
  c.Feed(rxtest::CursorPacket(4, 200, false, true, {2}));
  c.Drain();
  EXPECT_EQ(c.Units().back(), (std::pair<uint32_t, Bytes>{200, {2, 2}}));
  EXPECT_EQ(c.list.FrameCount(), 1u);
}

TEST(CASFrameList, CursorTimestampRule) {
  CursorRig c;
  c.Feed(rxtest::CursorPacket(1, 50000, true, true, {1}));
  c.Drain();
  c.Feed(rxtest::CursorPacket(2, 50000 - 9999, true, true, {2}));
  EXPECT_EQ(c.list.FrameCount(), 0u);
  c.Feed(rxtest::CursorPacket(3, 50000 - 10000, true, true, {3}));
  c.Drain();
  EXPECT_EQ(c.Units().back(), (std::pair<uint32_t, Bytes>{40000, {3}}));
}

TEST(CASFrameList, ClearAndStreamIdResetTheOutputState) {
  CursorRig c;
  c.Feed(rxtest::CursorPacket(1, 50000, true, true, {1}));
  c.Drain();
  c.list.Clear();
  c.Feed(rxtest::CursorPacket(2, 49999, true, true, {2}));  // would be ignored before the clear
  c.Drain();
  EXPECT_EQ(c.out.size(), 2u);
  c.list.SetStreamId(9);
  EXPECT_EQ(c.list.streamId, 9);
  c.Feed(rxtest::CursorPacket(3, 49000, true, true, {3}));
  c.Drain();
  EXPECT_EQ(c.out.size(), 3u);
}

// Frames through FEC first: a lost packet rebuilt by the FEC process completes its frame.
TEST(ExtFrameAssembler, ShuffledFramesWithManyFragments) {
  std::mt19937 rng(77);
  for (uint8_t id : {uint8_t(3), uint8_t(4)}) {
    Assembler a(id);
    std::vector<Bytes> nals;
    uint16_t seq = 40000;
    for (uint32_t frame = 0; frame < 40; ++frame) {
      Bytes nal(1 + rng() % 5000);
      for (uint8_t& b : nal) b = uint8_t(rng());
      nal[0] = uint8_t(0x41 + (frame % 2) * 0x24);
      nals.push_back(nal);
      auto packets = rxtest::FramePackets(id, seq, frame * 3000, nal, 1 + rng() % 1200, uint16_t(frame));
      seq = uint16_t(seq + packets.size());
      std::shuffle(packets.begin(), packets.end(), rng);
      for (const Bytes& p : packets) a.Feed(p);
      a.Drain();
    }
    std::vector<Assembler::Unit> want;
    for (uint32_t i = 0; i < nals.size(); ++i) want.push_back({i * 3000, true, nals[i]});
    EXPECT_EQ(a.Units(), want) << int(id);
  }
}

}  // namespace
}  // namespace Pelam
