#include <gtest/gtest.h>

#include <vector>

#include "codec/avc/mb_syntax.h"
#include "codec/tests/bit_writer.h"

namespace cavlc_test_cases {

namespace {

using namespace ns_avc;
using codec_test::BitWriter;

hvq::Result Read(BitWriter& w, int nc, int max, hvqResidualBlock* b) {
  w.u(16, 0xFFFF);  // guard bits after the block
  static std::vector<uint8_t> keep;
  keep = w.bytes();
  static hvqCDecBitstream bs;
  bs.Init(keep.data(), static_cast<int>(keep.size()));
  hvqCAVLCDecMBSyntax s;
  s.reader = &bs;
  return s.ReadResidual4x4Cavlc(b, nc, max);
}

TEST(Cavlc, FixedLengthTokenAndFullBlock) {
  // nC >= 8: 6-bit token (TotalCoeff 16, TrailingOnes 0) = 111100; sixteen levels of +1 coded
  // with prefix 1 and the suffix lengths growing: no total_zeros for a full block.
  BitWriter w;
  w.u(6, 0x3C);
  // suffixLength starts at 1 (TotalCoeff > 10, TrailingOnes < 3). Every level is prefix 0 with
  // suffix 0: the first gets the +2 of a first non-trailing level (levelCode 2: level 2), the
  // others levelCode 0: level 1.
  for (int i = 0; i < 16; ++i) w.u(1, 1).u(1, 0);
  hvqResidualBlock b;
  ASSERT_EQ(Read(w, 8, 16, &b), 0u);
  EXPECT_EQ(b.total, 16);
  EXPECT_EQ(b.last, 15);
  EXPECT_EQ(b.coeff[15], 2);  // the first level read is the highest frequency
  EXPECT_EQ(b.coeff[0], 1);
  BitWriter bad;
  bad.u(6, 0x03 | (0 << 2) | 0);  // 000011: TotalCoeff 0
  EXPECT_EQ(Read(bad, 9, 16, &b), 0u);
  EXPECT_EQ(b.total, 0);
  BitWriter invalid;
  invalid.u(6, 0x02);  // TotalCoeff 1 with TrailingOnes 2
  EXPECT_EQ(hvq::MagnitudeOf(Read(invalid, 9, 16, &b)), kKindCoeffToken);
}

// A block read leaves the reader where the same bits read by the reader itself leave it (the
// cursor, the cache and its count), at every bit alignment, with the data ending inside the
// block, just behind it or further on; the reads that follow (past the end: zero bits) agree.
TEST(Cavlc, ReaderStateAfterABlockIsTheReadersOwn) {
  for (int lead = 0; lead < 32; ++lead) {
    for (int tail : {0, 1, 9, 30, 75}) {
      BitWriter w;
      for (int i = 0; i < lead; ++i) w.u(1, (i * 7 + 3) % 5 < 2);
      // nC >= 8: TotalCoeff 16, sixteen levels (38 bits), or a chroma DC block (11 bits).
      const bool full = lead % 2 == 0;
      if (full) {
        w.u(6, 0x3C);
        for (int i = 0; i < 16; ++i) w.u(1, 1).u(1, 0);
      } else {
        w.u(7, 0).u(3, 0b010).u(1, 1);
      }
      for (int i = 0; i < tail; ++i) w.u(1, i % 3 == 0);
      const std::vector<uint8_t> data = w.bytes();
      const int n = static_cast<int>(data.size());
      hvqCDecBitstream bs, own;
      bs.Init(data.data(), n);
      own.Init(data.data(), n);
      if (lead > 0) {
        bs.ReadBits(lead);
        own.ReadBits(lead);
      }
      hvqCAVLCDecMBSyntax s;
      s.reader = &bs;
      hvqResidualBlock b;
      ASSERT_EQ(s.ReadResidual4x4Cavlc(&b, full ? 8 : -1, full ? 16 : 4), 0u) << lead << " " << tail;
      ASSERT_EQ(b.total, full ? 16 : 4);
      for (int k = 0; k < (full ? 38 : 11); ++k) own.ReadBit();
      const auto got = bs.cache_state(), want = own.cache_state();
      ASSERT_EQ(got.cursor, want.cursor) << lead << " " << tail;
      ASSERT_EQ(got.cache, want.cache) << lead << " " << tail;
      ASSERT_EQ(got.cache_bits, want.cache_bits) << lead << " " << tail;
      for (int k = 0; k < tail + 40; ++k) ASSERT_EQ(bs.ReadBit(), own.ReadBit()) << lead << " " << tail << " " << k;
      EXPECT_EQ(bs.BitPosition(), own.BitPosition());
    }
  }
}

TEST(Cavlc, ChromaDcWithFourCoefficientsReadsNoTotalZeros) {
  BitWriter w;
  w.u(7, 0);      // nC -1: TotalCoeff 4, TrailingOnes 3
  w.u(3, 0b010);  // signs: +, -, +
  w.u(1, 1);      // fourth level: prefix 0 -> levelCode 0 -> level 1
  hvqResidualBlock b;
  ASSERT_EQ(Read(w, -1, 4, &b), 0u);
  EXPECT_EQ(b.total, 4);
  EXPECT_EQ(b.coeff[0], 1);
  EXPECT_EQ(b.coeff[1], 1);
  EXPECT_EQ(b.coeff[2], -1);
  EXPECT_EQ(b.coeff[3], 1);
}

TEST(Cavlc, EscapedLevelsAndTheCap) {
  // nC 0, TotalCoeff 1, TrailingOnes 0: 000101; level_prefix 15 with a 12-bit suffix 0:
  // levelCode = (15 << 0) + 0 + 15 + 2 = 32 -> level 17.
  hvqResidualBlock b;
  BitWriter w;
  w.u(6, 0b000101).u(15, 0).u(1, 1).u(12, 0).u(1, 1);  // total_zeros 0
  ASSERT_EQ(Read(w, 0, 16, &b), 0u);
  EXPECT_EQ(b.coeff[0], 17);
  // level_prefix 16: a 13-bit suffix and levelCode (15 << 0) + 0 + 15 + (1 << 13) - 4096 + 2 =
  // 4128 -> level 2065.
  BitWriter w16;
  w16.u(6, 0b000101).u(16, 0).u(1, 1).u(13, 0).u(1, 1);
  ASSERT_EQ(Read(w16, 0, 16, &b), 0u);
  EXPECT_EQ(b.coeff[0], 2065);
  // A prefix longer than any legal level is refused, never shifted by 32 or more.
  BitWriter wild;
  wild.u(6, 0b000101).u(31, 0).u(1, 1);
  EXPECT_EQ(hvq::MagnitudeOf(Read(wild, 0, 16, &b)), kKindLevelPrefix);
  BitWriter zeros;
  zeros.u(6, 0b000101);
  std::vector<uint8_t> only = zeros.bytes();
  hvqCDecBitstream bs;
  bs.Init(only.data(), 1);  // the rest reads as zeros
  hvqCAVLCDecMBSyntax s;
  s.reader = &bs;
  EXPECT_EQ(hvq::MagnitudeOf(s.ReadResidual4x4Cavlc(&b, 0, 16)), kKindLevelPrefix);
}

TEST(Cavlc, NcFromNeighbours) {
  hvqMbInfoPlanes planes;
  ASSERT_EQ(planes.Allocate(4, false), 0u);
  hvqMbInfoCursor cursor;
  hvqMbInfoCursor* holder = &cursor;
  hvqMbContext ctx;
  ctx.mb_width = 2;
  ctx.mb_x = 1;
  ctx.mb_y = 1;
  cursor.SetAddress(planes, 3);
  planes.nz_count[2][3] = 5;    // left MB, block (3, 0)
  planes.nz_count[1][12] = 9;   // top MB, block (0, 3)
  hvqMbCoefficients coeff;
  hvqCResidualCAVLCParser p(&ctx, &holder, nullptr, &coeff);
  ctx.neighbour_avail = kLeft;
  EXPECT_EQ(p.LumaNc(0, 0), 5);  // left only
  ctx.neighbour_avail = kLeft | kTop;
  EXPECT_EQ(p.LumaNc(0, 0), 7);
  ctx.neighbour_avail = 0;
  EXPECT_EQ(p.LumaNc(0, 0), 0);
  planes.nz_count[3][0] = 3;
  EXPECT_EQ(p.LumaNc(1, 0), 3);  // inside the macroblock
}

}  // namespace
}  // namespace cavlc_test_cases
