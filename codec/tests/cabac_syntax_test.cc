#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "codec/avc/cabac_syntax.h"
#include "codec/avc/nal.h"
#include "codec/avc/reconstruction.h"
#include "codec/tests/cabac_encoder.h"
#include "codec/util/cpu.h"

namespace cabac_syntax_test_cases {

namespace {

using namespace ns_avc;
using codec_test::Encoder;

// Writes bins with the contexts a reader starts a slice with, then reads them back through a
// reader standing on macroblock 0 of a 2x2-macroblock picture (no neighbours).
class CabacSyntax : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(planes_.Allocate(4, false), 0);
    ctx_.mb_width = 2;
    cursor_.SetAddress(planes_, 0);
  }
  void Start(int set, int qp) {
    set_ = set;
    qp_ = qp;
    for (int i = 0; i < kCabacContexts; ++i) enc_ctx_[i] = CabacInitialContext(set, qp, i);
  }
  void Bin(int ctx, int bin) { enc_.EncodeDecision(&enc_ctx_[ctx], bin); }
  void Bypass(int bin) { enc_.EncodeBypass(bin); }
  void Bins(std::initializer_list<std::pair<int, int>> bins) {
    for (auto [c, b] : bins) Bin(c, b);
  }
  // Finishes the slice and opens a reader of the requested kind on it.
  hvqCABACDecMBSyntax* Read(bool screen_content = false) {
    enc_.EncodeTerminate(1);
    data_ = enc_.bytes();
    data_.resize(data_.size() + 2, 0);  // cabac_zero_word room for the engine's look-ahead
    bs_.Init(data_.data(), static_cast<int>(data_.size()));
    hvq::Result r = 0;
    syntax_.reset(hvqCABACDecMBSyntax::Create(&r, &ctx_, &cursor_ptr_, screen_content));
    syntax_->reader = &bs_;
    syntax_->InitSlice(set_, qp_);
    return syntax_.get();
  }

  hvqMbInfoPlanes planes_;
  hvqMbInfoCursor cursor_;
  hvqMbInfoCursor* cursor_ptr_ = &cursor_;
  hvqMbContext ctx_;
  Encoder enc_;
  uint8_t enc_ctx_[kCabacContexts] = {};
  int set_ = 3, qp_ = 26;
  std::vector<uint8_t> data_;
  hvqCDecBitstream bs_;
  std::unique_ptr<hvqCABACDecMBSyntax> syntax_;
};

TEST(CabacTables, InitialContextsFollowTheStandardsPairs) {
  // (set, ctxIdx, m, n) read from the standard's tables; each gives its context byte at QP 0,
  // 26 and 51 through clause 9.3.1.1.
  struct Pair {
    int set, ctx, m, n;
  } pairs[] = {
      {3, 3, 20, -15},  {3, 60, 0, 41},    {3, 73, -17, 127}, {3, 105, -7, 93},
      {3, 227, -3, 71}, {3, 399, 31, 21},  {3, 402, -17, 120}, {3, 426, -3, 75},
      {0, 11, 23, 33},  {0, 14, 1, 9},     {0, 21, 12, 49},   {0, 40, -3, 69},
      {0, 54, -7, 67},  {1, 11, 22, 25},   {1, 116, -78, 127}, {1, 178, 102, -94},
      {2, 11, 29, 16},  {2, 402, -3, 78},  {2, 435, -10, 79},  {1, 435, -7, 82},
  };
  for (const Pair& p : pairs) {
    for (int qp : {0, 26, 51}) {
      EXPECT_EQ(CabacInitialContext(p.set, qp, p.ctx), hvqCabacEngine::InitContext(p.m, p.n, qp))
          << "set " << p.set << " ctxIdx " << p.ctx << " qp " << qp;
    }
  }
  // Out-of-range requests give 0 instead of reading outside the tables.
  EXPECT_EQ(CabacInitialContext(4, 26, 0), 0);
  EXPECT_EQ(CabacInitialContext(0, 26, 460), 0);
}

TEST_F(CabacSyntax, MvdPrefixSuffixAndSign) {
  Start(0, 28);
  // +9: the first bin, the full prefix (nine 1-bins in all) and an order-3 Exp-Golomb suffix
  // for 0; then -3 in y: 1, 1, 1, 0 and a negative sign.
  Bin(40, 1);
  for (int c : {43, 44, 45, 46, 46, 46, 46, 46}) Bin(c, 1);
  for (int b : {0, 0, 0, 0}) Bypass(b);
  Bypass(0);
  Bins({{47, 1}, {50, 1}, {51, 1}, {52, 0}});
  Bypass(1);
  // 300 in x (suffix 291 = 8 + 16 + 32 + 64 + 128 + 43 with k ending at 8), 0 in y.
  Bin(40, 1);
  for (int c : {43, 44, 45, 46, 46, 46, 46, 46}) Bin(c, 1);
  for (int b : {1, 1, 1, 1, 1, 0}) Bypass(b);
  for (int i = 7; i >= 0; --i) Bypass((43 >> i) & 1);
  Bypass(0);
  Bin(47, 0);
  hvqCABACDecMBSyntax* s = Read();
  hvqMv mv{};
  s->ReadMvd(0, &mv);
  EXPECT_EQ(mv.x, 9);
  EXPECT_EQ(mv.y, -3);
  s->ReadMvd(0, &mv);
  EXPECT_EQ(mv.x, 300);
  EXPECT_EQ(mv.y, 0);
  EXPECT_EQ(s->EndOfSlice(), 1);
  EXPECT_FALSE(s->failed());
}

TEST_F(CabacSyntax, QpDeltaContextFollowsThePreviousMacroblock) {
  Start(3, 26);
  // +2 (k = 3), then -1 (k = 2) with the first bin on 61; a coded_block_pattern of 0 clears
  // the flag, so the next delta's first bin is on 60 again.
  Bins({{60, 1}, {62, 1}, {63, 1}, {63, 0}});
  Bins({{61, 1}, {62, 1}, {63, 0}});
  Bins({{73, 0}, {74, 0}, {75, 0}, {76, 0}, {77, 0}});
  Bins({{60, 1}, {62, 0}});
  hvqCABACDecMBSyntax* s = Read();
  EXPECT_EQ(s->ReadQpDelta(), 2);
  EXPECT_EQ(s->ReadQpDelta(), -1);
  cursor_.cbp[0] = 0;
  EXPECT_EQ(s->ReadCbp(), 0u);
  EXPECT_EQ(s->ReadQpDelta(), 1);
  EXPECT_EQ(s->EndOfSlice(), 1);
}

TEST_F(CabacSyntax, PcmMacroblockTypeRecordedForTheNextQpDelta) {
  Start(3, 26);
  Bins({{60, 1}, {62, 0}});  // +1: the flag is set
  Bin(3, 1);  // not I_NxN; Read() writes the terminating bin of I_PCM
  hvqCABACDecMBSyntax* s = Read();
  EXPECT_EQ(s->ReadQpDelta(), 1);
  EXPECT_EQ(s->ReadMbType(1), 25u);
  // A fresh stream behind the samples: the first bin of mb_qp_delta is on ctxIdx 60.
  Encoder after;
  uint8_t c60 = s->contexts()[60], c62 = s->contexts()[62];
  after.EncodeDecision(&c60, 1);
  after.EncodeDecision(&c62, 0);
  after.EncodeTerminate(1);
  std::vector<uint8_t> more = after.bytes();
  more.resize(more.size() + 2, 0);
  hvqCDecBitstream bs2;
  bs2.Init(more.data(), static_cast<int>(more.size()));
  s->reader = &bs2;
  s->RestartEngine();
  EXPECT_EQ(s->ReadQpDelta(), 1);
  EXPECT_EQ(s->EndOfSlice(), 1);
}

TEST_F(CabacSyntax, MacroblockTypesOfIAndPSlices) {
  Start(0, 30);
  // P slice: P_8x8 (0 0 1), P_L0_L0_8x16 (0 1 0), then intra I_16x16 with prediction 2,
  // chroma 2 and luma coded: prefix 1, then 0 (not I_NxN), terminate 0, 1, 1, 1, 1, 0.
  Bins({{14, 0}, {15, 0}, {16, 1}});
  Bins({{14, 0}, {15, 1}, {17, 0}});
  Bins({{14, 1}, {17, 1}});
  enc_.EncodeTerminate(0);
  Bins({{18, 1}, {19, 1}, {19, 1}, {20, 1}, {20, 0}});
  // Sub-macroblock types 0, 1, 2, 3.
  Bins({{21, 1}, {21, 0}, {22, 0}, {21, 0}, {22, 1}, {23, 1}, {21, 0}, {22, 1}, {23, 0}});
  hvqCABACDecMBSyntax* s = Read();
  EXPECT_EQ(s->ReadMbType(0), 3u);
  EXPECT_EQ(s->ReadMbType(0), 2u);
  EXPECT_EQ(s->ReadMbType(0), 5u + 1 + 2 + 4 * 2 + 12);
  uint8_t sub[4];
  s->ReadSubMbTypes(sub);
  EXPECT_EQ(sub[0], 0);
  EXPECT_EQ(sub[1], 1);
  EXPECT_EQ(sub[2], 2);
  EXPECT_EQ(sub[3], 3);
  EXPECT_EQ(s->EndOfSlice(), 1);
}

TEST_F(CabacSyntax, TextBinComesFirstWhenEnabled) {
  Start(3, 26);
  // I slice, no text neighbours: the text bin uses the fixed context 68 (pStateIdx 34, MPS 0).
  uint8_t text0 = 68;
  enc_.EncodeDecision(&text0, 1);
  // Second macroblock: text bin 0, then the standard bins (I_NxN).
  enc_.EncodeDecision(&text0, 0);
  Bin(3, 0);
  hvqCABACDecMBSyntax* s = Read(true);
  auto* sc = static_cast<hvqScCABACDecMBSyntax*>(s);
  EXPECT_EQ(sc->text_contexts()[0], 68);
  EXPECT_EQ(s->ReadMbType(1), 26u);
  EXPECT_EQ(s->ReadMbType(1), 0u);
  EXPECT_EQ(s->EndOfSlice(), 1);
}

TEST_F(CabacSyntax, TextBinInAPSliceAndSwitchedOff) {
  Start(1, 30);
  uint8_t text0 = 68;
  Bin(14, 1);
  enc_.EncodeDecision(&text0, 1);  // P-slice intra text macroblock: 31
  Bins({{14, 1}, {17, 0}});       // text bins off: I_NxN read with the standard bins only
  hvqCABACDecMBSyntax* s = Read(true);
  EXPECT_EQ(s->ReadMbType(0), 31u);
  s->SetTextEnabled(0);
  EXPECT_EQ(s->ReadMbType(0), 5u);
  EXPECT_EQ(s->EndOfSlice(), 1);
}

TEST_F(CabacSyntax, ResidualBlockLevelsAndSignificance) {
  Start(3, 26);
  // A luma 4x4 block (ctxBlockCat 2) of an intra macroblock without neighbours: the
  // coded_block_flag uses condA = condB = 1. Coefficients: +3 at 0, -1 at 2, +1 at 5 (last).
  Bin(93 + 3, 1);
  Bins({{134 + 0, 1}, {195 + 0, 0}, {134 + 1, 0}, {134 + 2, 1}, {195 + 2, 0}, {134 + 3, 0},
        {134 + 4, 0}, {134 + 5, 1}, {195 + 5, 1}});
  // Levels last first: +1 (bin 0 on inc 1), -1 (inc 2), +3 (inc 3, then 1, 0 on inc 5).
  Bin(247 + 1, 0);
  Bypass(0);
  Bin(247 + 2, 0);
  Bypass(1);
  Bins({{247 + 3, 1}, {247 + 5, 1}, {247 + 5, 0}});
  Bypass(0);
  hvqCABACDecMBSyntax* s = Read();
  hvqResidualBlock b;
  ASSERT_EQ(s->ReadResidualBlock(&b, kCatLuma4x4, 0, kResidualIntraMb), 0u);
  EXPECT_EQ(b.total, 3);
  EXPECT_EQ(b.last, 5);
  EXPECT_EQ(b.coeff[0], 3);
  EXPECT_EQ(b.coeff[2], -1);
  EXPECT_EQ(b.coeff[5], 1);
  EXPECT_EQ(cursor_.cbf[0] & 1u, 1u);
  EXPECT_EQ(s->EndOfSlice(), 1);
}

// Hostile bin runs: each unbounded binarization stops at its cap, reports the refusal and
// never reads past the data by more than its end.
TEST_F(CabacSyntax, RunawayBinarizationsAreRefused) {
  Start(3, 26);
  for (int i = 0; i < 60; ++i) Bin(i == 0 ? 60 : (i == 1 ? 62 : 63), 1);
  hvqCABACDecMBSyntax* s = Read();
  EXPECT_EQ(s->ReadQpDelta(), INT32_MIN);
  EXPECT_TRUE(s->failed());
  EXPECT_TRUE(bs_.Overrun());
}

TEST_F(CabacSyntax, RunawayRefIdxAndMvdSuffix) {
  Start(0, 26);
  Bin(54, 1);
  for (int i = 0; i < 40; ++i) Bin(i == 0 ? 58 : 59, 1);
  hvqCABACDecMBSyntax* s = Read();
  EXPECT_EQ(s->ReadRefIdx(5, 0), UINT32_MAX);
  EXPECT_TRUE(s->failed());
  EXPECT_TRUE(bs_.Overrun());

  Encoder e;
  uint8_t c[kCabacContexts];
  for (int i = 0; i < kCabacContexts; ++i) c[i] = CabacInitialContext(0, 26, i);
  e.EncodeDecision(&c[40], 1);
  for (int k : {43, 44, 45, 46, 46, 46, 46, 46}) e.EncodeDecision(&c[k], 1);
  for (int i = 0; i < 40; ++i) e.EncodeBypass(1);
  e.EncodeTerminate(1);
  std::vector<uint8_t> d = e.bytes();
  hvqCDecBitstream bs;
  bs.Init(d.data(), static_cast<int>(d.size()));
  s->reader = &bs;
  s->InitSlice(0, 26);
  hvqMv mv{};
  s->ReadMvd(0, &mv);
  EXPECT_TRUE(s->failed());
  EXPECT_TRUE(bs.Overrun());
}

TEST_F(CabacSyntax, RunawayLevelSuffixRefused) {
  Start(3, 26);
  Bin(93 + 3, 1);
  for (int i = 0; i < 15; ++i) Bin(134 + i, 0);  // only the last position is significant
  Bin(247 + 1, 1);
  for (int i = 0; i < 13; ++i) Bin(247 + 5, 1);
  for (int i = 0; i < 40; ++i) Bypass(1);
  hvqCABACDecMBSyntax* s = Read();
  hvqResidualBlock b;
  const hvq::Result r = s->ReadResidualBlock(&b, kCatLuma4x4, 0, kResidualIntraMb);
  EXPECT_TRUE(hvq::Failed(r));
  EXPECT_EQ(hvq::MagnitudeOf(r), kKindCabacCode);
  EXPECT_EQ(hvq::MagnitudeOf(s->ReadResidualBlock(&b, 9, 0, 0)), kKindCabacCode);
}

}  // namespace
}  // namespace cabac_syntax_test_cases

namespace cabac_block_roads {

using namespace ns_avc;

// What one reader made of a run of residual blocks.
// A reconstruction table entry with its coefficients (64 places; a chroma DC entry uses 4).
struct TableEntry {
  int16_t coefs[64];
  uint8_t nonzero;
  uint8_t last_pos;
};

struct BlockRun {
  std::vector<hvq::Result> results;
  std::vector<hvqResidualBlock> blocks;
  std::vector<TableEntry> entries;
  std::vector<uint8_t> contexts;
  int64_t position = 0;
  bool bmi2 = false;
};

// Where ReadBlocks has the blocks read: through the interface (scan order), the residual
// steps' block reads into a parser's block (raster order) or into a table entry.
enum BlockRoad { kScanRoad, kRasterRoad, kTableRoad };

template <class Dest>
hvq::Result ReadRaster(hvqCABACDecMBSyntax* s, Dest* b, int cat, int index, const hvqCbfNeighbours& nb) {
  switch (cat) {
    case kCatLumaDc: return s->ReadRasterBlock<kCatLumaDc>(b, index, nb);
    case kCatLumaAc: return s->ReadRasterBlock<kCatLumaAc>(b, index, nb);
    case kCatLuma4x4: return s->ReadRasterBlock<kCatLuma4x4>(b, index, nb);
    case kCatChromaDc: return s->ReadRasterBlock<kCatChromaDc>(b, index, nb);
    case kCatChromaAc: return s->ReadRasterBlock<kCatChromaAc>(b, index, nb);
    default: return s->ReadRasterBlock<kCatLuma8x8>(b, index, nb);
  }
}

// Reads blocks of every category (and both macroblock kinds) from data until the engine runs
// past it, with the reader made under the given feature word, on one road.
BlockRun ReadBlocks(const std::vector<uint8_t>& data, int64_t flags, BlockRoad road) {
  ns_util::CpuOverride o;
  o.flags = flags;
  ns_util::SetCpuOverride(&o);
  hvqMbInfoPlanes planes;
  EXPECT_EQ(planes.Allocate(4, false), 0);
  hvqMbInfoCursor cursor;
  cursor.SetAddress(planes, 0);
  hvqMbInfoCursor* cursor_ptr = &cursor;
  hvqMbContext ctx;
  ctx.mb_width = 2;
  hvq::Result r = 0;
  std::unique_ptr<hvqCABACDecMBSyntax> s(hvqCABACDecMBSyntax::Create(&r, &ctx, &cursor_ptr, false));
  ns_util::SetCpuOverride(nullptr);
  hvqCDecBitstream bs;
  bs.Init(data.data(), static_cast<int>(data.size()));
  s->reader = &bs;
  s->InitSlice(1, 30);
  BlockRun run;
  run.bmi2 = s->bmi2_road();
  static const int kIndex[6] = {0, 5, 9, 1, 6, 2};
  for (int k = 0; !s->Overrun() && k < 4000; ++k) {
    const int cat = k % 6;
    if (cat == 0) cursor.cbf[0] = 0;
    const int index = kIndex[(k / 6) % 6] % (cat == kCatChromaDc ? 2 : 16);
    const uint32_t flags = (k / 36) % 2 ? kResidualIntraMb : 0;
    hvqResidualBlock b;
    std::memset(&b, 0x55, sizeof(b));
    TableEntry t;
    std::memset(&t, 0x55, sizeof(t));
    hvqCoefBlock entry;
    entry.coefs = t.coefs;
    entry.nonzero = entry.last_pos = 0x55;
    hvq::Result result;
    if (road == kScanRoad) {
      result = s->ReadResidualBlock(&b, cat, index, flags);
    } else if (road == kRasterRoad) {
      result = ReadRaster(s.get(), &b, cat, index, s->CbfNeighbours(flags));
    } else {
      result = ReadRaster(s.get(), &entry, cat, index, s->CbfNeighbours(flags));
      t.nonzero = entry.nonzero;
      t.last_pos = entry.last_pos;
    }
    run.results.push_back(result);
    run.blocks.push_back(b);
    run.entries.push_back(t);
  }
  run.contexts.assign(s->contexts(), s->contexts() + kCabacContexts);
  run.position = bs.BitPosition();
  return run;
}

// The block reader's roads read the same blocks from the same bytes: the interface in scan
// order and the residual steps in raster order (the same coefficient at the scan's raster
// position), the steps' plain road and their BMI2 road (where the processor has it) the very
// same blocks, into a parser's block or a reconstruction table entry; results and context
// states alike. The data are random bytes, whose bins run
// into long levels with escape suffixes, and runs of equal bytes.
TEST(CabacBlockRoads, ScanRasterPlainAndBmi2ReadsMeet) {
  std::mt19937 rng(7);
  std::vector<uint8_t> data;
  for (int part = 0; part < 40; ++part) {
    const int kind = part % 4;
    for (int i = 0; i < 96; ++i) {
      data.push_back(kind == 1 ? 0xFF : kind == 3 ? 0x00 : static_cast<uint8_t>(rng()));
    }
  }
  const BlockRun scan = ReadBlocks(data, 0, kScanRoad);
  const BlockRun plain = ReadBlocks(data, 0, kRasterRoad);
  const BlockRun machine = ReadBlocks(data, ns_util::CpuFlags(), kRasterRoad);
  const BlockRun plain_tables = ReadBlocks(data, 0, kTableRoad);
  const BlockRun machine_tables = ReadBlocks(data, ns_util::CpuFlags(), kTableRoad);
  EXPECT_FALSE(plain.bmi2);
  std::printf("machine reader on the %s road\n", machine.bmi2 ? "BMI2" : "plain");
  ASSERT_EQ(plain.results.size(), scan.results.size());
  ASSERT_EQ(plain.results.size(), machine.results.size());
  int coded = 0, escapes = 0;
  for (size_t k = 0; k < plain.results.size(); ++k) {
    const int cat = static_cast<int>(k % 6);
    ASSERT_EQ(plain.results[k], scan.results[k]) << "block " << k;
    ASSERT_EQ(plain.results[k], machine.results[k]) << "block " << k;
    const hvqResidualBlock& a = plain.blocks[k];
    const hvqResidualBlock& b = machine.blocks[k];
    const hvqResidualBlock& c = scan.blocks[k];
    ASSERT_EQ(a.total, b.total) << "block " << k;
    ASSERT_EQ(a.last, b.last) << "block " << k;
    ASSERT_EQ(std::memcmp(a.coeff, b.coeff, sizeof(a.coeff)), 0) << "block " << k;
    if (hvq::Failed(plain.results[k])) continue;  // a refused block is left part-read
    ASSERT_EQ(a.total, c.total) << "block " << k;
    ASSERT_EQ(a.last, c.last) << "block " << k;
    const int n = cat == kCatLuma8x8 ? 64 : 16;
    for (int i = 0; i < n; ++i) {
      const int at = cat == kCatLuma8x8 ? kZigzag8x8[i] : cat == kCatChromaDc ? i : kZigzag4x4[i];
      ASSERT_EQ(a.coeff[at], c.coeff[i]) << "block " << k << " scan position " << i;
    }
    coded += a.total > 0;
    for (int i = 0; i < n && a.total > 0; ++i) escapes += std::abs(a.coeff[i]) > 15;
  }
  // The table entries: the raster blocks' coefficients in the entry's places (4 for chroma DC,
  // the rest untouched), the count, and the raster position of the last non-zero coefficient
  // of the scan (0 for an empty block); the plain and machine roads alike.
  for (const BlockRun* tables : {&plain_tables, &machine_tables}) {
    ASSERT_EQ(tables->results.size(), plain.results.size());
    for (size_t k = 0; k < plain.results.size(); ++k) {
      ASSERT_EQ(tables->results[k], plain.results[k]) << "block " << k;
      const TableEntry& t = tables->entries[k];
      if (hvq::Failed(plain.results[k])) {
        ASSERT_EQ(std::memcmp(&t, &plain_tables.entries[k], sizeof(t)), 0) << "block " << k;
        continue;
      }
      const int cat = static_cast<int>(k % 6);
      const int stored = cat == kCatLuma8x8 ? 64 : cat == kCatChromaDc ? 4 : 16;
      const hvqResidualBlock& a = plain.blocks[k];
      for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(t.coefs[i], i < stored ? a.coeff[i] : 0x5555) << "block " << k << " place " << i;
      }
      const hvqResidualBlock& c = scan.blocks[k];
      int nonzero = 0, last_pos = 0;
      for (int i = 0; i < (cat == kCatLuma8x8 ? 64 : 16); ++i) {
        if (c.coeff[i] == 0) continue;
        ++nonzero;
        last_pos = cat == kCatLuma8x8 ? kZigzag8x8[i] : cat == kCatChromaDc ? i : kZigzag4x4[i];
      }
      ASSERT_EQ(t.nonzero, nonzero) << "block " << k;
      ASSERT_EQ(t.last_pos, last_pos) << "block " << k;
    }
    EXPECT_EQ(tables->contexts, plain.contexts);
    EXPECT_EQ(tables->position, plain.position);
  }
  std::printf("%zu blocks, %d coded, %d levels above 15\n", plain.results.size(), coded, escapes);
  EXPECT_EQ(plain.contexts, machine.contexts);
  EXPECT_EQ(plain.contexts, scan.contexts);
  EXPECT_EQ(plain.position, machine.position);
  EXPECT_EQ(plain.position, scan.position);
  // The data reached the parts of the reader that matter.
  EXPECT_GT(coded, 100);
  EXPECT_GT(escapes, 5);
}

}  // namespace cabac_block_roads
