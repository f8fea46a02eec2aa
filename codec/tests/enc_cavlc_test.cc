// The encoder's CAVLC syntax writer, read back by codec I's CAVLC reader.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "codec/avc/mb_syntax.h"
#include "codec/encoder/mb_syntax.h"

namespace codec_test {
namespace enc_cavlc_test_cases {
namespace {

using namespace ns_avc;

// Owns the output buffer and the bitstream on it. buf has to stay declared before bs, because
// members are initialised in declaration order and bs is created on buf.data().
struct Out {
  std::vector<uint8_t> buf = std::vector<uint8_t>(1 << 16);
  hvqCEncBitstream* bs = hvqCEncBitstream::Create(buf.data(), 1 << 16, nullptr);
  hvqScCAVLCEncMBSyntax w;
  Out() { w.SetBitstream(bs); }
  ~Out() { delete bs; }
  // Reader over what was written (with room behind for the reader's look-ahead).
  hvqCDecBitstream* Reader() {
    // The byte 0x80 goes directly behind the payload, without alignment. A test that reads 0x80
    // next has proved that the reader used exactly the bits written. Call Reader once, after the
    // last write.
    bs->WriteBits(8, 0x80);
    bs->Flush();
    const int n = static_cast<int>(bs->cur - bs->begin);
    reader.Init(buf.data(), n);
    return &reader;
  }
  hvqCDecBitstream reader;
};

// A record of the scanned coefficients s[0..n-1].
struct Record {
  int16_t levels[64];
  uint8_t runs[64];
  // block points into this object's own arrays, so a copied Record would still refer to the levels
  // and runs of its source.
  hvqEncCoeffBlock block{levels, runs, 0, 0};
  explicit Record(const int16_t* s, int n) {
    int32_t last = 0;
    bool any = false;
    for (int i = 0; i < n; ++i) any |= s[i] != 0;
    // An all-zero block has no last coefficient to report; it keeps both totals at 0 and skips the
    // run-level routines.
    if (!any) return;
    block.total_coeff = n == 4 ? run_level_4_c(levels, runs, &last, s)
                               : n == 15 ? run_level_15_c(levels, runs, &last, s)
                                         : run_level_16_c(levels, runs, &last, s);
    // last is the scan index of the final nonzero coefficient, so this counts the zeros before it.
    // For {0, 0, -1}: last = 2, one coefficient, 2 + 1 - 1 = 2.
    block.total_zeros = static_cast<uint8_t>(last + 1 - block.total_coeff);
  }
};

TEST(EncCavlc, ResidualBlocksRoundTrip) {
  std::mt19937 g(19123);
  for (int run = 0; run < 20000; ++run) {
    const int kinds[3] = {16, 15, 4};
    const int n = kinds[run % 3];
    int16_t s[16] = {};
    // Density 1 fills every position and density 6 about one in six, so full, sparse and empty
    // blocks all come up.
    const int density = 1 + static_cast<int>(g() % 6);
    for (int i = 0; i < n; ++i) {
      if (g() % density != 0) continue;
      const int r = static_cast<int>(g() % 100);
      // Most magnitudes are 1, which exercises trailing ones; the rare draws up to 8999 reach the
      // escape codes for large levels.
      int v = r < 60 ? 1 : r < 85 ? 1 + static_cast<int>(g() % 8) : r < 97 ? static_cast<int>(g() % 300)
                                                                            : static_cast<int>(g() % 9000);
      if (v == 0) v = 1;
      s[i] = static_cast<int16_t>(g() % 2 ? -v : v);
    }
    // The writer takes 17 for a chroma DC block, where the reader takes -1; the other blocks get
    // an nC from 0 to 16.
    const int nc = n == 4 ? 17 : static_cast<int>(g() % 17);
    Record rec(s, n);
    Out out;
    ASSERT_EQ(out.w.WriteResidualBlock(&rec.block, nc, n), 0u);
    hvqCAVLCDecMBSyntax r;
    r.reader = out.Reader();
    hvqResidualBlock got;
    ASSERT_EQ(r.ReadResidual4x4Cavlc(&got, nc == 17 ? -1 : nc, n), 0u) << run;
    // A 15-coefficient block leaves out the DC, so the reader stores its first coefficient at
    // index 1.
    const int start = n == 15 ? 1 : 0;
    for (int i = 0; i < n; ++i) ASSERT_EQ(got.coeff[start + i], s[i]) << run << " " << i;
    ASSERT_EQ(got.total, rec.block.total_coeff);
    // The reader stopped exactly where the writer did.
    ASSERT_EQ(r.reader->ReadBits(8), 0x80u) << run;
  }
}

TEST(EncCavlc, DocumentedBlocks) {
  // One coefficient of -1 at scan position 2: coeff_token (1, 1) "01", sign 1, total_zeros 2
  // for TotalCoeff 1 "010".
  int16_t one[16] = {0, 0, -1};
  Record a(one, 16);
  Out o1;
  ASSERT_EQ(o1.w.WriteResidualBlock(&a.block, 0, 16), 0u);
  EXPECT_EQ(o1.bs->BitPosition(), 6u);
  o1.bs->Flush();
  EXPECT_EQ(o1.buf[0], 0x68);  // 01 1 010 00
  // Sixteen coefficients: no total_zeros, no run_before.
  int16_t full[16];
  // Alternates -3 and 2, so no level is zero and none is a trailing one.
  for (int i = 0; i < 16; ++i) full[i] = static_cast<int16_t>(i % 2 ? 2 : -3);
  Record b(full, 16);
  EXPECT_EQ(b.block.total_zeros, 0);
  Out o2;
  ASSERT_EQ(o2.w.WriteResidualBlock(&b.block, 3, 16), 0u);
  hvqCAVLCDecMBSyntax r2;
  r2.reader = o2.Reader();
  hvqResidualBlock got;
  ASSERT_EQ(r2.ReadResidual4x4Cavlc(&got, 3, 16), 0u);
  EXPECT_EQ(std::memcmp(got.coeff, full, sizeof(full)), 0);
  // A level of 4096 with suffixLength 0: level_prefix 16 or more (16 leading zeros at least).
  int16_t big[16] = {4096};
  Record c(big, 16);
  Out o3;
  ASSERT_EQ(o3.w.WriteResidualBlock(&c.block, 0, 16), 0u);
  hvqCAVLCDecMBSyntax r3;
  r3.reader = o3.Reader();
  EXPECT_EQ(r3.reader->ReadBits(6), 0b000101u);  // coeff_token (0 trailing ones, 1)
  // With no trailing ones the first level codes as 2 x 4096 - 2 - 2 = 8188. Prefix 15 with its
  // 12-bit suffix ends at 30 + 4095 = 4125, so the prefix has to be at least 16.
  EXPECT_EQ(r3.reader->ReadBits(16), 0u);        // level_prefix >= 16
  // A chroma DC block of 4 coefficients writes no total_zeros.
  int16_t dc[4] = {1, -1, 1, 5};
  Record d(dc, 4);
  Out o4;
  ASSERT_EQ(o4.w.WriteResidualBlock(&d.block, 17, 4), 0u);
  hvqCAVLCDecMBSyntax r4;
  r4.reader = o4.Reader();
  ASSERT_EQ(r4.ReadChromaDcCavlc(&got), 0u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(got.coeff[i], dc[i]);
  EXPECT_EQ(r4.reader->ReadBits(8), 0x80u);
  // nC 8 and above: the 6-bit fixed code.
  Record e(one, 16);
  Out o5;
  ASSERT_EQ(o5.w.WriteResidualBlock(&e.block, 9, 16), 0u);
  hvqCAVLCDecMBSyntax r5;
  r5.reader = o5.Reader();
  ASSERT_EQ(r5.ReadResidual4x4Cavlc(&got, 9, 16), 0u);
  EXPECT_EQ(got.coeff[2], -1);
  // Length 0 makes the record empty although big holds 4096. An empty block is its coeff_token
  // alone, hence the 6 bits expected below.
  Record z(big, 0);
  Out o6;
  ASSERT_EQ(o6.w.WriteResidualBlock(&z.block, 9, 16), 0u);
  EXPECT_EQ(o6.bs->BitPosition(), 6u);
}

// All elements share one unaligned bitstream, so the reads must follow the order of the writes
// exactly; a single wrong code length would spoil every value after it.
TEST(EncCavlc, ElementsRoundTrip) {
  Out o;
  o.w.WriteMbType(25, 1);
  // The writer takes the code number, not the pattern. CbpCodeNum maps a pattern to its number for
  // intra (1) or inter (0), and the kCbpIntra and kCbpInter tables map it back after reading.
  o.w.WriteCbp(CbpCodeNum(1, 0x2F));
  o.w.WriteCbp(CbpCodeNum(0, 0x10));
  o.w.WriteQpDelta(-26);
  o.w.WriteTransform8x8Flag(1);
  o.w.WritePrevIntraPredFlag(0);
  o.w.WriteRemIntraPredMode(5);
  o.w.WriteIntraChromaPredMode(3);
  o.w.WriteRefIdx(1, 1, 0);
  o.w.WriteRefIdx(4, 3, 0);
  const int16_t mvd[2] = {-77, 130};
  o.w.WriteMvd(0, mvd);
  const uint8_t sub[4] = {0, 1, 2, 3};
  o.w.WriteSubMbTypes(sub);
  o.w.WriteFlag(1);
  o.w.WriteFixed(5, 19);
  o.w.WriteSigned(-9);
  hvqCAVLCDecMBSyntax r;
  r.reader = o.Reader();
  EXPECT_EQ(r.ReadMbType(1), 25u);
  EXPECT_EQ(kCbpIntra[r.ReadCbp()], 0x2F);
  EXPECT_EQ(kCbpInter[r.ReadCbp()], 0x10);
  EXPECT_EQ(r.ReadQpDelta(), -26);
  EXPECT_EQ(r.ReadTransform8x8Flag(), 1u);
  EXPECT_EQ(r.ReadPrevIntraPredFlag(), 0u);
  EXPECT_EQ(r.ReadRemIntraPredMode(), 5u);
  EXPECT_EQ(r.ReadIntraChromaPredMode(), 3u);
  EXPECT_EQ(r.ReadRefIdx(1, 0), 1u);
  EXPECT_EQ(r.ReadRefIdx(4, 0), 3u);
  hvqMv mv{};
  r.ReadMvd(0, &mv);
  EXPECT_EQ(mv.x, -77);
  EXPECT_EQ(mv.y, 130);
  uint8_t types[4];
  r.ReadSubMbTypes(types);
  EXPECT_EQ(std::memcmp(types, sub, 4), 0);
  EXPECT_EQ(r.reader->ReadBit(), 1u);
  EXPECT_EQ(r.reader->ReadBits(5), 19u);
  EXPECT_EQ(r.reader->ReadSe(), -9);
  // The plain writer's screen-content slots write nothing; no bitstream is refused.
  hvqCAVLCEncMBSyntax plain;
  EXPECT_EQ(plain.WriteFlag(1), 0u);
  EXPECT_EQ(hvq::KindOf(plain.WriteMbType(0, 0)), 0xFFBFu);
  EXPECT_EQ(plain.IsCabac(), 0);
}

}  // namespace
}  // namespace enc_cavlc_test_cases
}  // namespace codec_test
