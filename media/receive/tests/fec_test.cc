// Packet FEC: the field, the receive side's rebuild, completion, purge and refusal rules, a
// seeded property test over random groups and losses, the send side's packets and sizing tables,
// and the encoders' bit-rate model.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

#include "media/receive/bitrate_model.h"
#include "media/receive/fec_combine_forms.h"
#include "media/receive/packet_fec.h"
#include "media/receive/receive_test_support.h"

namespace Pelam {
namespace {

using rxtest::Bytes;
using rxtest::BytesOf;

// A protected media packet of payload type 99 (frame information in element 4).
Bytes FecMedia(uint16_t sequence, uint32_t payloadLength, std::mt19937& rng, bool groupFirst = false,
               bool groupLast = false, bool marker = false) {
  // UnprotectedMediaIsNotKept leaves group at its default and expects the packet not to be stored.
  // The 1 here is what makes the receive side keep these packets for a rebuild.
  RtpExtFrameFields f{};
  f.group = 1;
  f.fecFirst = groupFirst;
  f.fecLast = groupLast;
  rxtest::RtpSpec s;
  s.sequence = sequence;
  s.timestamp = 90000;
  s.marker = marker;
  // Element 1 must be present because FecBuildPackets refuses media without it. Element 4 carries
  // the group number and the first and last flags set above.
  s.elements = {rxtest::Element1(), rxtest::Element4(f)};
  s.payload.resize(payloadLength);
  for (uint8_t& b : s.payload) b = uint8_t(rng());
  return rxtest::MakeRtp(s);
}

// Both lists own copies of their bytes: media in sequence order, parity in the order the send side
// built it. The tests can therefore index a lost packet by its distance from base.
struct FecGroup {
  std::vector<Bytes> media;
  std::vector<Bytes> parity;
};

// k media packets from base and the parity packets the send side builds for them.
FecGroup BuildGroup(uint16_t base, uint32_t k, uint32_t importance, std::mt19937& rng, uint32_t maxPayload = 1400,
                    bool marks = false) {
  FecGroup g;
  for (uint32_t i = 0; i < k; ++i) {
    // The cast wraps the sequence number, so base 65534 with k = 4 gives 65534, 65535, 0, 1.
    // Payloads are 1 to maxPayload bytes long, so lengths within a group differ and a rebuild has
    // to recover each one. With marks and k = 1 the single packet is both first and last.
    g.media.push_back(FecMedia(uint16_t(base + i), 1 + rng() % maxPayload, rng, marks && i == 0, marks && i + 1 == k));
  }
  FecCoder coder;
  FecSenderInit(&coder);
  std::vector<const uint8_t*> media;
  std::vector<uint32_t> lengths;
  // These pointers stay valid because g.media is not changed again before the packets are built.
  for (const Bytes& m : g.media) media.push_back(m.data()), lengths.push_back(uint32_t(m.size()));
  // FecCountPackets caps a group's parity at 128 packets, so 128 buffers suffice for every k and
  // importance.
  std::vector<Bytes> storage(128, Bytes(1600));
  std::vector<uint8_t*> packets;
  for (Bytes& b : storage) packets.push_back(b.data());
  uint32_t total = 0, length = 0;
  EXPECT_EQ(FecBuildPackets(packets.data(), 1600, &total, &length, &coder, base, k, lengths.data(), importance,
                            media.data(), kFecPayloadType),
            0);
  std::vector<uint16_t> parities(total);
  // The media lengths get a parity of their own, one 16-bit value per parity packet. This has to
  // follow FecBuildPackets, which supplies total and the packets whose length field
  // FecWriteLengths then fills. Without that field a receiver could not tell a short packet's end
  // from its padding.
  EXPECT_EQ(FecEncodeLengths(&coder, lengths.data(), k, parities.data(), total), 0);
  FecWriteLengths(packets.data(), total, parities.data());
  // All parity packets of a group share one length, so each 1600-byte buffer is cut to the same
  // size.
  for (uint32_t i = 0; i < total; ++i) g.parity.emplace_back(storage[i].begin(), storage[i].begin() + length);
  return g;
}

// The destructor body runs before any member is destroyed, so the output buffers are released
// while the pool inside source still exists. Process is declared after source and is therefore
// destroyed before it. Keep both orders.
struct FecRig {
  rxtest::BufferSource source;
  ClientRtpPacketProcess process;
  std::vector<CSimpleBuffer*> out;
  ~FecRig() { ReleaseBufferList(out); }
  // Returns what Input returned: in these tests 0 means the packet was taken or quietly ignored,
  // and 1 means it was refused. Rebuilt packets are appended to out and stay there from one call
  // to the next.
  int Feed(const Bytes& packet) {
    int result = 0;
    source.Pass(packet, [&](CSimpleBuffer* b) { result = process.Input(b, &source.pool, &out); });
    return result;
  }
  // Copies the bytes and leaves out as it is. A test that reuses one rig over several groups has
  // to release the list between them, or it sees the earlier groups' packets again.
  std::vector<Bytes> Output() {
    std::vector<Bytes> r;
    for (CSimpleBuffer* b : out) r.push_back(BytesOf(b));
    return r;
  }
};

TEST(FecField, SpotChecksAndInverses) {
  // 2 * 128 is 256, which leaves the byte range and is reduced with 0x11D: 256 ^ 285 = 29. Since 2
  // to the power 8 is the same product, GfPower(8) must also give 29.
  EXPECT_EQ(GfMul(2, 128), 29);
  EXPECT_EQ(GfMul(128, 128), 19);
  EXPECT_EQ(GfPower(8), 29);
  for (int a = 1; a < 256; ++a) EXPECT_EQ(GfMul(uint8_t(a), GfInverse(uint8_t(a))), 1) << a;
  // Zero has no inverse, so the loop above starts at 1; the function's answer for 0 is pinned to 0
  // here.
  EXPECT_EQ(GfInverse(0), 0);
  EXPECT_EQ(GfMul(0, 77), 0);
}

TEST(FecField, MatrixIsSystematicAndCached) {
  // The arguments are k and the total number of rows, so (4, 6) is four media rows followed by two
  // parity rows, each row k entries wide. The identity in the first four rows is what lets media
  // travel unchanged.
  const uint8_t* m = FecGetMatrix(4, 6);
  ASSERT_NE(m, nullptr);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(m[r * 4 + c], r == c ? 1 : 0);
  }
  // Comparing pointers, not contents, shows that the second call hands out the stored matrix. The
  // calls below are refused for k = 0, for k above the row count, and for more rows than the
  // field's 256 elements.
  EXPECT_EQ(FecGetMatrix(4, 6), m);
  EXPECT_EQ(FecGetMatrix(0, 6), nullptr);
  EXPECT_EQ(FecGetMatrix(7, 6), nullptr);
  EXPECT_EQ(FecGetMatrix(4, 257), nullptr);
}

// Every form of the row arithmetic against the portable one, and FecCombine (the form this
// processor takes) with them. Each source is a heap block of exactly its own bytes starting at an
// odd offset, so a vector form that reads past a source (or writes past the output) is an
// AddressSanitizer report; the output sits between guard bytes and starts as garbage.
class FecCombineFormTest : public ::testing::TestWithParam<FecCombineForm> {};

TEST_P(FecCombineFormTest, GivesThePortableBytes) {
  if (!FecCombineFormRuns(GetParam())) GTEST_SKIP() << FecCombineFormName(GetParam()) << " does not run here";
  struct Shape {
    uint32_t k;
    uint32_t outLength;
    uint32_t maxSource;  // sources 0..maxSource bytes long (some beyond the output)
  };
  // Lengths around the 16, 32 and 64-byte steps and the 64/128/256-byte blocks, length 0, a
  // single byte, packets of full size, and more than 64 sources (terms handed over in batches).
  const Shape shapes[] = {{1, 0, 8},      {3, 1, 2},       {5, 15, 20},    {7, 16, 16},    {4, 17, 40},
                          {9, 31, 31},    {9, 33, 70},     {16, 63, 64},   {16, 64, 200},  {12, 65, 65},
                          {30, 127, 130}, {30, 129, 300},  {64, 255, 256}, {64, 257, 600}, {64, 1234, 1300},
                          {64, 1500, 1500}, {65, 700, 800}, {130, 300, 400}, {200, 2, 3},  {0, 40, 40}};
  // The seed is the same for every form, so all forms that run are given identical sources,
  // lengths and coefficients.
  std::mt19937 rng(150);
  for (const Shape& shape : shapes) {
    for (int round = 0; round < 4; ++round) {
      std::vector<std::vector<uint8_t>> blocks(shape.k);
      std::vector<const uint8_t*> sources(shape.k);
      std::vector<uint32_t> lengths(shape.k);
      std::vector<uint8_t> coefs(shape.k);
      for (uint32_t r = 0; r < shape.k; ++r) {
        // Zeros and ones (skipped and plain XOR) often, any other value otherwise.
        const uint32_t pick = rng() % 8;
        coefs[r] = pick == 0 ? 0 : pick == 1 ? 1 : uint8_t(rng());
        // Round 0 always gives the first source length 0. Elsewhere lengths run from 0 to
        // maxSource, so a source may end before the output does, or reach beyond it.
        lengths[r] = round == 0 && r == 0 ? 0 : rng() % (shape.maxSource + 1);
        const uint32_t offset = 1 + rng() % 31;
        blocks[r].resize(offset + lengths[r]);
        for (uint8_t& b : blocks[r]) b = uint8_t(rng());
        sources[r] = blocks[r].data() + offset;
      }
      constexpr uint32_t kGuard = 40;
      // Layout of got: 43 guard bytes, the output, then 40 guard bytes. With an output of 16 bytes
      // that is 99 in all, with the output at 43..58 and the rear guard at 59..98.
      std::vector<uint8_t> expected(shape.outLength), got(shape.outLength + 2 * kGuard + 3);
      for (uint8_t& b : got) b = uint8_t(rng());
      // The guards hold random bytes rather than a fixed pattern, so a copy is taken to compare
      // them with afterwards.
      const std::vector<uint8_t> before = got;
      uint8_t* out = got.data() + kGuard + 3;  // unaligned too
      ASSERT_TRUE(FecCombineWithForm(FecCombineForm::kPortable, coefs.data(), shape.k, sources.data(),
                                     lengths.data(), expected.data(), shape.outLength));
      ASSERT_TRUE(FecCombineWithForm(GetParam(), coefs.data(), shape.k, sources.data(), lengths.data(), out,
                                     shape.outLength));
      const std::string where = "k " + std::to_string(shape.k) + ", " + std::to_string(shape.outLength) +
                                " bytes, round " + std::to_string(round);
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out)) << where;
      EXPECT_TRUE(std::equal(before.begin(), before.begin() + kGuard + 3, got.begin())) << where;
      EXPECT_TRUE(std::equal(before.end() - kGuard, before.end(), got.end() - kGuard)) << where;
      // Starting from 0xA5 shows that FecCombine replaces the old contents. This matters most for
      // the shape with k = 0, where no source touches the output at all.
      std::vector<uint8_t> chosen(shape.outLength, 0xA5);
      FecCombine(coefs.data(), shape.k, sources.data(), lengths.data(), chosen.data(), shape.outLength);
      EXPECT_EQ(chosen, expected) << where;

      // Several rows over the same sources (past the rows one pass takes, and rows whose
      // coefficients for a source are all 0), each output its own exact-size block.
      const uint32_t rows = 1 + rng() % (kFecRowsAtOnce + 3);
      std::vector<std::vector<uint8_t>> rowCoefs(rows, std::vector<uint8_t>(shape.k));
      for (uint32_t j = 0; j < rows; ++j) {
        for (uint32_t r = 0; r < shape.k; ++r) {
          const uint32_t pick = rng() % 4;
          // The || binds before the ?:, so sources 3, 8, 13 and so on get coefficient 0 in every
          // row, which is the case of a source no row needs. The other coefficients vary from row
          // to row.
          rowCoefs[j][r] = r % 5 == 3 || pick == 0 ? 0 : pick == 1 ? 1 : uint8_t(rng());
        }
      }
      std::vector<const uint8_t*> coefRows;
      // Both outer vectors get their full size here, so the data pointers collected below stay
      // valid. The form under test starts from random bytes, while the chosen form starts from
      // zeros.
      std::vector<std::vector<uint8_t>> outputs(rows), fromChosen(rows);
      std::vector<uint8_t*> outs, chosenOuts;
      for (uint32_t j = 0; j < rows; ++j) {
        coefRows.push_back(rowCoefs[j].data());
        outputs[j].resize(shape.outLength);
        fromChosen[j].resize(shape.outLength);
        for (uint8_t& b : outputs[j]) b = uint8_t(rng());
        outs.push_back(outputs[j].data());
        chosenOuts.push_back(fromChosen[j].data());
      }
      ASSERT_TRUE(FecCombineRowsWithForm(GetParam(), coefRows.data(), rows, shape.k, sources.data(), lengths.data(),
                                         outs.data(), shape.outLength));
      FecCombineRows(coefRows.data(), rows, shape.k, sources.data(), lengths.data(), chosenOuts.data(),
                     shape.outLength);
      for (uint32_t j = 0; j < rows; ++j) {
        std::vector<uint8_t> row(shape.outLength);
        // The reference is computed one row at a time with the portable single-row form, so an
        // error in sharing work between rows cannot appear on both sides.
        FecCombineWithForm(FecCombineForm::kPortable, rowCoefs[j].data(), shape.k, sources.data(), lengths.data(),
                           row.data(), shape.outLength);
        EXPECT_EQ(outputs[j], row) << where << ", row " << j << " of " << rows;
        EXPECT_EQ(fromChosen[j], row) << where << ", row " << j << " of " << rows;
      }
    }
  }
}

// The portable form itself against the field: one source times each coefficient is that
// coefficient's product row, and a sum of two equal sources cancels.
TEST(FecCombine, PortableFormFollowsTheField) {
  std::vector<uint8_t> all(256);
  for (int b = 0; b < 256; ++b) all[b] = uint8_t(b);
  const uint8_t* both[2] = {all.data(), all.data()};
  const uint32_t lengths[2] = {256, 256};
  for (int c = 0; c < 256; ++c) {
    const uint8_t coef[2] = {uint8_t(c), uint8_t(c)};
    std::vector<uint8_t> out(256);
    ASSERT_TRUE(FecCombineWithForm(FecCombineForm::kPortable, coef, 1, both, lengths, out.data(), 256));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), GfMulRow(uint8_t(c)))) << c;
    // out still holds the product row from the call before, so the expected zeros also show that
    // the call overwrites its output instead of adding to it.
    ASSERT_TRUE(FecCombineWithForm(FecCombineForm::kPortable, coef, 2, both, lengths, out.data(), 256));
    EXPECT_EQ(out, std::vector<uint8_t>(256, 0)) << c;
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, FecCombineFormTest, ::testing::ValuesIn(kFecCombineForms),
                         [](const ::testing::TestParamInfo<FecCombineForm>& info) {
                           std::string name = FecCombineFormName(info.param);
                           // GoogleTest accepts only letters, digits and underscores in parameter
                           // names, so the hyphens in form names have to go.
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

TEST(FecReceive, TwoLostOfFourRebuiltWithLengths) {
  std::mt19937 rng(1);
  const FecGroup g = BuildGroup(1000, 4, 2, rng);
  ASSERT_EQ(g.parity.size(), 2u);
  FecRig rig;
  EXPECT_EQ(rig.Feed(g.media[0]), 0);
  EXPECT_EQ(rig.Feed(g.media[2]), 0);
  EXPECT_EQ(rig.Feed(g.parity[0]), 0);
  // Two media packets and one parity packet make three of the four needed, so nothing may come out
  // yet. The second parity packet is the fourth, and both lost packets follow in sequence order.
  // Afterwards the group is gone but its start, 1000, is remembered as finished.
  EXPECT_TRUE(rig.out.empty());
  EXPECT_EQ(rig.Feed(g.parity[1]), 0);
  EXPECT_EQ(rig.Output(), (std::vector<Bytes>{g.media[1], g.media[3]}));
  EXPECT_EQ(rig.process.GroupCount(), 0u);
  EXPECT_TRUE(rig.process.IsFinished(1000));
}

TEST(FecReceive, GroupCompleteByMediaIsDroppedAndLateParityIgnored) {
  std::mt19937 rng(2);
  // The first and last marks give the group's bounds, so the receive side can see that it is
  // complete before any parity packet has told it k.
  const FecGroup g = BuildGroup(500, 4, 2, rng, 1400, true);
  FecRig rig;
  for (const Bytes& m : g.media) EXPECT_EQ(rig.Feed(m), 0);
  EXPECT_EQ(rig.process.StoredCount(), 0u);
  EXPECT_TRUE(rig.process.IsFinished(500));
  for (const Bytes& p : g.parity) EXPECT_EQ(rig.Feed(p), 0);
  EXPECT_TRUE(rig.out.empty());
  // The late parity packets return 0 and open no new group, because the group starting at 500 is
  // already known as finished.
  EXPECT_EQ(rig.process.GroupCount(), 0u);
}

TEST(FecReceive, GroupAcrossTheSequenceWrap) {
  std::mt19937 rng(3);
  const FecGroup g = BuildGroup(65534, 4, 2, rng);
  EXPECT_EQ(RtpGetSequence(g.media[3].data()), 1);
  FecRig rig;
  // Parity arrives first and in reverse order. Its header carries the base and k, so the group can
  // be opened before any of its media is there, and sequence numbers 0 and 1 must still count as
  // positions 2 and 3.
  rig.Feed(g.parity[1]);
  rig.Feed(g.media[0]);
  rig.Feed(g.media[2]);  // sequence 0
  EXPECT_TRUE(rig.out.empty());
  rig.Feed(g.parity[0]);
  EXPECT_EQ(rig.Output(), (std::vector<Bytes>{g.media[1], g.media[3]}));
}

TEST(FecReceive, DecodedLengthAbove1500OutputsNothing) {
  std::mt19937 rng(4);
  FecGroup g = BuildGroup(10, 1, 9, rng);  // k = 1: the parity is the packet itself
  ASSERT_FALSE(g.parity.empty());
  Bytes& p = g.parity[0];
  uint8_t* fec = p.data() + RtpGetPayloadOffset(p.data());
  // Bytes 5 and 6 of the FEC header hold the length parity, high byte first. With a single source
  // that is the length itself, so 0x05DD decodes to 1501, one above the limit. The group still
  // ends as finished and is not retried.
  fec[5] = 0x05, fec[6] = 0xDD;  // 1501
  FecRig rig;
  EXPECT_EQ(rig.Feed(p), 0);
  EXPECT_TRUE(rig.out.empty());
  EXPECT_TRUE(rig.process.IsFinished(10));
  // The same group with its true length is rebuilt.
  FecGroup h = BuildGroup(20, 1, 9, rng);
  EXPECT_EQ(rig.Feed(h.parity[0]), 0);
  EXPECT_EQ(rig.Output(), (std::vector<Bytes>{h.media[0]}));
}

TEST(FecReceive, DuplicatesAreIgnored) {
  std::mt19937 rng(5);
  const FecGroup g = BuildGroup(300, 4, 2, rng);
  FecRig rig;
  EXPECT_EQ(rig.Feed(g.media[0]), 0);
  EXPECT_EQ(rig.Feed(g.media[0]), 0);  // not counted twice
  EXPECT_EQ(rig.Feed(g.parity[0]), 0);
  EXPECT_EQ(rig.Feed(g.parity[0]), 1);  // the same index again: refused, not counted
  // Only two different packets have arrived. Had the repeats been counted, the group would have
  // reached four here and tried to solve with the same rows twice. The two packets fed next bring
  // the true count to four.
  EXPECT_TRUE(rig.out.empty());
  EXPECT_EQ(rig.process.GroupCount(), 1u);
  EXPECT_EQ(rig.Feed(g.media[1]), 0);
  EXPECT_EQ(rig.Feed(g.parity[1]), 0);
  EXPECT_EQ(rig.Output(), (std::vector<Bytes>{g.media[2], g.media[3]}));
}

TEST(FecReceive, MalformedParityIsRefused) {
  std::mt19937 rng(6);
  const FecGroup g = BuildGroup(700, 4, 2, rng);
  const size_t p = RtpGetPayloadOffset(g.parity[0].data());
  // Each case changes the header of a valid packet with index 0, k = 4 and m = 2. Offset 0 is the
  // index, 3 is k and 4 is m.
  struct Case {
    const char* name;
    size_t offset;  // within the FEC header; SIZE_MAX: cut the packet to 16 bytes
    uint8_t value;
  } cases[] = {{"k 65", 3, 65}, {"k 0", 3, 0}, {"m 129", 4, 129}, {"m 0", 4, 0}, {"index at m", 0, 2},
               {"index 64 of m 128", 0, 64}, {"16 bytes", SIZE_MAX, 0}};
  for (const Case& c : cases) {
    // A new rig for each case, so that GroupCount 0 shows the refused packet left no group behind.
    FecRig rig;
    Bytes bad = g.parity[0];
    if (c.offset == SIZE_MAX) {
      bad.resize(16);
    } else {
      // With m raised to 128, index 64 is below m, so the refusal must come from the separate
      // limit of 64 on the index.
      if (c.offset == 0 && c.value == 64) bad[p + 4] = 128;
      bad[p + c.offset] = c.value;
    }
    EXPECT_EQ(rig.Feed(bad), 1) << c.name;
    EXPECT_EQ(rig.process.GroupCount(), 0u) << c.name;
  }
  // A parity packet whose k or m differs from its group's.
  FecRig rig;
  EXPECT_EQ(rig.Feed(g.parity[0]), 0);
  Bytes other = g.parity[1];
  // Index 1 with m = 3 would be valid alone; it is refused because the group was opened with m =
  // 2. The packet is copied afresh before k is changed, so that each refusal has one cause.
  other[p + 4] = 3;
  EXPECT_EQ(rig.Feed(other), 1);
  other = g.parity[1];
  other[p + 3] = 5;
  EXPECT_EQ(rig.Feed(other), 1);
  // Media without the element, another payload type, an invalid packet.
  Bytes plain = rxtest::MakeRtp(rxtest::RtpSpec{});
  EXPECT_EQ(rig.Feed(plain), 1);
  rxtest::RtpSpec other_pt;
  other_pt.payloadType = 97;
  EXPECT_EQ(rig.Feed(rxtest::MakeRtp(other_pt)), 1);
  // The two bytes read as RTP version 2 with payload type 99, but they are shorter than the
  // 12-byte fixed header.
  EXPECT_EQ(rig.Feed(Bytes{0x80, 0x63}), 1);
}

TEST(FecReceive, UnprotectedMediaIsNotKept) {
  rxtest::RtpSpec s;
  s.elements = {rxtest::Element4(RtpExtFrameFields{})};
  s.payload = {1, 2, 3};
  FecRig rig;
  // The packet is well formed, so the result is 0 and not a refusal, even though nothing is
  // stored.
  EXPECT_EQ(rig.Feed(rxtest::MakeRtp(s)), 0);
  EXPECT_EQ(rig.process.StoredCount(), 0u);
}

TEST(FecReceive, PurgeDropsFarGroupsAndPackets) {
  std::mt19937 rng(7);
  FecRig rig;
  const FecGroup old = BuildGroup(100, 4, 2, rng, 100);
  rig.Feed(old.parity[0]);
  rig.Feed(old.media[0]);
  ASSERT_EQ(rig.process.GroupCount(), 1u);
  // 1001 calls far away: the purge on the 1001st drops the old group and packet.
  uint16_t seq = 20000;
  // Together with the two calls above these make 1002, enough to pass the 1001st. The new packets
  // are numbered 20000 to 20999, close enough to each other to survive the purge, and without
  // marks or parity their group is never complete, so all 1000 stay stored.
  for (int i = 0; i < 1000; ++i) rig.Feed(FecMedia(seq++, 20, rng));
  EXPECT_EQ(rig.process.GroupCount(), 0u);
  EXPECT_EQ(rig.process.StoredCount(), 1000u);  // the new packets only
}

// With at most m losses every media packet comes back byte for byte; with more none is invented.
TEST(FecReceive, SeededRandomGroupsAndLosses) {
  std::mt19937 rng(20261217);
  FecRig rig;
  uint16_t base = 60000;
  for (int round = 0; round < 150; ++round) {
    const uint32_t k = 1 + rng() % 64;
    const FecGroup g = BuildGroup(base, k, rng() % 10, rng, 1 + rng() % 1400, rng() % 2 == 0);
    // Advanced before the skip below, so groups never overlap. 150 rounds of at most 64 packets
    // use at most 9600 numbers, so none comes round again to meet a finished group.
    base = uint16_t(base + k);
    // The index in a parity packet repeats after 64, so packets beyond the 64th add no new rows
    // and do not count as extra protection.
    const uint32_t m = std::min<uint32_t>(uint32_t(g.parity.size()), 64);
    if (g.parity.empty()) continue;
    // Goes up to two losses more than the parity can cover, but never beyond k. With k = 10 and m
    // = 3 it draws 0 to 5 losses: up to 3 must be repaired, and 4 or 5 must give no output.
    const uint32_t losses = rng() % (std::min(k, m + 2) + 1);
    std::vector<uint32_t> order(k);
    for (uint32_t i = 0; i < k; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<uint32_t> lost(order.begin(), order.begin() + losses);
    // The binary search below needs the lost positions in ascending order.
    std::sort(lost.begin(), lost.end());
    std::vector<const Bytes*> feed;
    for (uint32_t i = 0; i < k; ++i) {
      if (!std::binary_search(lost.begin(), lost.end(), i)) feed.push_back(&g.media[i]);
    }
    for (const Bytes& p : g.parity) feed.push_back(&p);
    std::shuffle(feed.begin(), feed.end(), rng);
    // One process serves all rounds, so the previous round's output is released first and got
    // holds this group's packets alone.
    ReleaseBufferList(rig.out);
    for (const Bytes* b : feed) rig.Feed(*b);
    // Packets still on their way when k others were present are rebuilt too: every output is
    // one of the group's packets, and every lost one is among them.
    const std::vector<Bytes> got = rig.Output();
    for (const Bytes& b : got) {
      EXPECT_NE(std::find(g.media.begin(), g.media.end(), b), g.media.end()) << "round " << round;
    }
    if (losses <= m) {
      for (uint32_t i : lost) {
        EXPECT_NE(std::find(got.begin(), got.end(), g.media[i]), got.end()) << "round " << round << " k " << k;
      }
    } else {
      EXPECT_TRUE(got.empty()) << "round " << round;
    }
  }
}

// Several processes rebuild on several threads at once: the field tables and the matrix cache are
// shared, every group is rebuilt from matrices the threads build and look up concurrently.
TEST(FecReceive, ProcessesOnSeveralThreadsShareTheMatrixCache) {
  std::vector<std::thread> threads;
  std::atomic<int> rebuilt{0}, wrong{0};
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs. The two
    // counters are shared by reference and outlive the threads, which are joined before the test
    // ends.
    threads.emplace_back([t, &rebuilt, &wrong] {
      std::mt19937 rng(900 + t);
      FecRig rig;
      uint16_t base = uint16_t(t * 10000);
      for (int round = 0; round < 40; ++round) {
        // As 63 is 7 * 9, each thread cycles through nine values of its own: thread 0 takes 2, 9,
        // .., 58 and thread 3 takes 5, 12, .., 61. The threads add different matrices to the cache
        // side by side, and from round 9 on each looks up ones it used before.
        const uint32_t k = 2 + (round * 7 + t) % 63;
        const FecGroup g = BuildGroup(base, k, 9, rng, 200);
        base = uint16_t(base + k);
        ReleaseBufferList(rig.out);
        // The first packet is the one lost, so k - 1 media packets and the first parity packet are
        // enough. The remaining parity comes after the group is finished and must add nothing,
        // which is why exactly one output is expected.
        for (uint32_t i = 1; i < k; ++i) rig.Feed(g.media[i]);
        for (const Bytes& p : g.parity) rig.Feed(p);
        const std::vector<Bytes> got = rig.Output();
        if (got.size() == 1 && got[0] == g.media[0]) {
          ++rebuilt;
        } else {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // Four threads of 40 rounds each, with one rebuilt packet per round.
  EXPECT_EQ(rebuilt.load(), 160);
  EXPECT_EQ(wrong.load(), 0);
}

// ---- send side ----

TEST(FecSend, ParityPacketLayout) {
  std::mt19937 rng(8);
  const FecGroup g = BuildGroup(4242, 8, 4, rng);
  ASSERT_FALSE(g.parity.empty());
  const Bytes& first = g.media[0];
  uint16_t previous = 0;
  for (size_t i = 0; i < g.parity.size(); ++i) {
    const uint8_t* p = g.parity[i].data();
    ASSERT_TRUE(RtpIsValid(uint32_t(g.parity[i].size()), p));
    // The mask keeps the version and the extension bit and clears the padding bit and the CSRC
    // count. The extension bit is then set in any case, since parity packets carry elements 1 and
    // 2.
    EXPECT_EQ(p[0], (first[0] & 0xD0) | 0x10);
    EXPECT_EQ(RtpGetPayloadType(p), kFecPayloadType);
    EXPECT_EQ(RtpGetMarker(p), RtpGetMarker(first.data()));
    EXPECT_EQ(RtpGetTimestamp(p), RtpGetTimestamp(first.data()));
    EXPECT_EQ(RtpGetSsrc(p), RtpGetSsrc(first.data()));
    if (i > 0) {
      EXPECT_EQ(RtpGetSequence(p), uint16_t(previous + 1));
    }
    previous = RtpGetSequence(p);
    uint32_t blockLength = 0;
    const uint8_t* block = RtpGetExtBlock(p, &blockLength);
    ASSERT_TRUE(RtpIsOneByteExt(block, blockLength));
    uint32_t size = 0;
    const uint8_t* e1 = RtpFindExtElement(block, 1, &size);
    EXPECT_EQ(Bytes(e1, e1 + size), rxtest::Element1());
    const uint8_t* e2 = RtpFindExtElement(block, 2, &size);
    ASSERT_NE(e2, nullptr);
    const uint8_t* fec = RtpGetPayload(p);
    // The FEC header is 7 bytes: the index, the base with its high byte first (4242 is 0x10,
    // 0x92), k, m, and two bytes of length parity.
    EXPECT_EQ(fec[0], i % 64);
    EXPECT_EQ(fec[1] << 8 | fec[2], 4242);
    EXPECT_EQ(fec[3], 8);
    EXPECT_EQ(fec[4], g.parity.size());
    uint32_t longest = 0;
    for (const Bytes& m : g.media) longest = std::max(longest, uint32_t(m.size()));
    // The longest length is that of a whole media packet, RTP header included. The parity
    // therefore covers the headers too, and a rebuilt packet can match the lost one in every byte.
    EXPECT_EQ(RtpGetPayloadLength(p, uint32_t(g.parity[i].size())), 7 + longest);
  }
  // Tiers: the table's counts of tiers 0.. in order, tier << 4 in element 2.
  const FecLevelTable& t = FecDefaultLevelTable();
  std::vector<uint32_t> tiers;
  for (uint32_t tier = 0; tier <= 4; ++tier) {
    // Column 7 is k = 8. Tier 0 has one packet there and tier 1 has none, and the total for tiers
    // 0 to 4 is 4, so the remaining three belong to tiers 2 to 4.
    for (uint32_t n = 0; n < t[0][tier][7]; ++n) tiers.push_back(tier);
  }
  ASSERT_EQ(tiers.size(), g.parity.size());
  for (size_t i = 0; i < tiers.size(); ++i) {
    uint32_t blockLength = 0, size = 0;
    const uint8_t* e2 = RtpFindExtElement(RtpGetExtBlock(g.parity[i].data(), &blockLength), 2, &size);
    EXPECT_EQ(e2[1], tiers[i] << 4) << i;
  }
}

TEST(FecSend, RefusesWithoutElementOneOrTooManyMedia) {
  std::mt19937 rng(9);
  rxtest::RtpSpec s;
  s.elements = {rxtest::Element4(RtpExtFrameFields{})};
  s.payload = {1, 2, 3};
  const Bytes noElement1 = rxtest::MakeRtp(s);
  const uint8_t* media[1] = {noElement1.data()};
  const uint32_t lengths[1] = {uint32_t(noElement1.size())};
  Bytes out(1600);
  uint8_t* packets[1] = {out.data()};
  uint32_t total = 0, length = 0;
  FecCoder coder;
  FecSenderInit(&coder);
  EXPECT_EQ(FecBuildPackets(packets, 1600, &total, &length, &coder, 0, 1, lengths, 9, media, 110), 1);
  // k = 65 has to be refused before the arrays are walked, as each holds a single entry.
  EXPECT_EQ(FecBuildPackets(packets, 1600, &total, &length, &coder, 0, 65, lengths, 9, media, 110), 1);
  // Send and receive share the bound of 1500: a length of 1501 is refused here just as a decoded
  // 1501 is dropped there.
  const uint32_t tooLong[2] = {1501, 10};
  uint16_t parities[2];
  EXPECT_EQ(FecEncodeLengths(&coder, tooLong, 2, parities, 2), 1);
}

TEST(FecSend, ReadLevel) {
  std::mt19937 rng(10);
  RtpExtFrameFields f{};
  f.level = 5;
  rxtest::RtpSpec s;
  s.elements = {rxtest::Element4(f)};
  s.payload = {9};
  const Bytes p99 = rxtest::MakeRtp(s);
  FecCoder coder;
  FecSenderInit(&coder);
  uint8_t level = 0;
  EXPECT_EQ(FecReadLevel(&coder, p99.data(), uint32_t(p99.size()), &level), 0);
  EXPECT_EQ(level, 5);
  EXPECT_EQ(coder.level, 5);
  s.payloadType = 98;  // wants element 3
  const Bytes p98 = rxtest::MakeRtp(s);
  EXPECT_EQ(FecReadLevel(&coder, p98.data(), uint32_t(p98.size()), &level), 1);
  s.payloadType = 97;  // another type keeps the byte
  // Set to a value other than the 5 read earlier, so that finding 2 in coder.level shows the
  // caller's byte was copied into it.
  level = 2;
  const Bytes p97 = rxtest::MakeRtp(s);
  EXPECT_EQ(FecReadLevel(&coder, p97.data(), uint32_t(p97.size()), &level), 0);
  EXPECT_EQ(level, 2);
  EXPECT_EQ(coder.level, 2);
}

TEST(FecSizing, LevelTableQuotedCells) {
  const FecLevelTable& t = FecDefaultLevelTable();
  for (uint32_t k = 1; k <= 64; ++k) {
    EXPECT_EQ(t[0][0][k - 1], k <= 2 ? 0 : k <= 17 ? 1 : k <= 39 ? 2 : 3) << k;
    // Tier 1 is not monotonic: it is 1 at k = 2 and 0 again at k = 3. For that reason the check
    // below that counts never fall as k grows covers just the tiers from 2 up.
    const int tier1 = k == 1 ? 0 : k == 2 ? 1 : k <= 8 ? 0 : k <= 17 ? 1 : k <= 19 ? 0 : k <= 31 ? 1 : k <= 39 ? 2
                    : k <= 46 ? 1 : k <= 61 ? 2 : 3;
    EXPECT_EQ(t[0][1][k - 1], tier1) << k;
    for (uint32_t tier = 0; tier < 10; ++tier) {
      EXPECT_EQ(t[0][tier][k - 1], t[4][tier][k - 1]);
      EXPECT_LE(t[0][tier][k - 1], 34);
      if (k > 1 && tier >= 2) {
        EXPECT_GE(t[0][tier][k - 1], t[0][tier][k - 2]) << tier << " " << k;
      }
    }
  }
  EXPECT_EQ(t[0][5][0], 1);
  EXPECT_EQ(t[0][5][63], 13);
  EXPECT_EQ(t[0][8][0], 0);
  EXPECT_EQ(t[0][8][63], 32);
  // A count adds up the tiers from 0 to the given importance, so low holds the sums for tiers 0 to
  // 4 and all those for 0 to 9.
  const uint32_t ks[] = {4, 8, 16, 32, 64}, low[] = {2, 4, 6, 10, 18}, all[] = {12, 22, 38, 67, 123};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(FecCountPackets(0, ks[i], 4, t), low[i]) << ks[i];
    EXPECT_EQ(FecCountPackets(0, ks[i], 9, t), all[i]) << ks[i];
  }
  // Level 10 is the last one accepted, and its sum is cut to 128. Level 11 gives 0 packets instead
  // of falling back to a lower level.
  EXPECT_EQ(FecCountPackets(10, 64, 9, t), 128u);  // capped
  EXPECT_EQ(FecCountPackets(11, 4, 9, t), 0u);
}

TEST(FecSizing, SmallTables) {
  // A layer number not below the number of layers gives 255. For layer 0 the flag decides between
  // 0 and 1; where a higher layer is listed with both flag values, the result is the same.
  struct {
    uint32_t layers, layer;
    bool flag;
    uint8_t want;
  } priority[] = {{1, 0, true, 0},  {2, 0, true, 0},   {2, 1, true, 2},   {3, 2, true, 3},  {4, 1, true, 1},
                  {4, 3, true, 3},  {1, 0, false, 1},  {2, 1, false, 2},  {3, 0, false, 1}, {4, 1, false, 1},
                  {4, 2, false, 2}, {4, 3, false, 3},  {2, 2, true, 255}, {1, 5, false, 255}};
  for (const auto& c : priority) EXPECT_EQ(FecLayerPriority(c.layers, c.layer, c.flag), c.want) << c.layers << c.layer;
  // The upper bound of a level belongs to it: 20 is still level 0 and 21 is level 1, 120 is level
  // 3 and 121 level 4. Level 9 has no upper end, so 651 and 100000 stay there.
  const uint32_t values[] = {0, 20, 21, 40, 120, 121, 650, 651, 100000};
  const uint32_t levels[] = {0, 0, 1, 1, 3, 4, 9, 9, 9};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(FecBitrateLevel(values[i]), levels[i]) << values[i];
  // The loss rate of a level is the bound that FecBitrateLevel maps back to it.
  for (uint32_t l = 0; l < 10; ++l) EXPECT_EQ(FecBitrateLevel(FecLevelLossRate(l)), l);
  EXPECT_EQ(FecLevelLossRate(3), 120u);
  // Levels past the table use its last entry, so 12 gives the 650 of level 9; FecLevelPercent
  // treats 12 the same way below.
  EXPECT_EQ(FecLevelLossRate(12), 650u);
  const uint32_t percent[] = {8, 15, 25, 30, 40, 50, 55, 65, 70, 75};
  for (uint32_t l = 0; l < 10; ++l) EXPECT_EQ(FecLevelPercent(l), percent[l]);
  EXPECT_EQ(FecLevelPercent(12), 75u);
  // The count is 3, so the 2000 in fourth place must not be looked at.
  EXPECT_EQ(FecMaxLength(3, std::vector<uint32_t>{5, 900, 7, 2000}.data()), 900u);
}

TEST(BitrateModel, QuotedValues) {
  EXPECT_EQ(EncodeBitrateModel(1.0, 1280, 720, 30), 1800000u);
  // The rate does not follow the pixel count linearly. A quarter of the pixels gives about 0.35355
  // of 1800000, which matches 0.25 to the power 0.75, where a linear rule would give 450000.
  EXPECT_EQ(EncodeBitrateModel(1.0, 640, 360, 30), 636396u);
  EXPECT_EQ(EncodeBitrateModel(0.5, 1280, 720, 30), 900000u);
  EXPECT_EQ(EncodeBitrateModel(1.0, 0, 720, 30), 0u);
}

}  // namespace
}  // namespace Pelam
