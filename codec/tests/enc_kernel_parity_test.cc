// The encoder's optimised kernels of mode decision, motion search, text macroblocks, adaptive
// quantisation, background detection, picture statistics and evaluation against their plain
// twins: seeded random inputs plus the extremes each family has (constant and 0/255 blocks,
// stripes, thresholds at equality, odd and short counts, widths such as 1366), every input
// placed at the end of its own heap block so that a read past the stated reach is caught by
// the address sanitiser, sentinels around every output, and the machine state checked after
// every call. Then which routine each owner's factory installs for every subset of the bits it
// tests, and the class choices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/encoder/adapt_quant.h"
#include "codec/encoder/background_detect.h"
#include "codec/encoder/enc_evaluation.h"
#include "codec/encoder/mode_decision.h"
#include "codec/encoder/motion_estimate.h"
#include "codec/encoder/pic_stats.h"
#include "codec/encoder/text_quant.h"
#include "codec/tests/kernel_parity.h"
#include "codec/util/cpu.h"
#include "codec/util/simd_target.h"
#include "vpp/detect_kernels.h"
#if HVQ_X86_KERNELS
#include "codec/encoder/x86/adapt_quant_x86.h"
#include "codec/encoder/x86/background_detect_x86.h"
#include "codec/encoder/x86/enc_evaluation_x86.h"
#include "codec/encoder/x86/mode_decision_x86.h"
#include "codec/encoder/x86/motion_estimate_x86.h"
#include "codec/encoder/x86/pic_stats_x86.h"
#include "codec/encoder/x86/text_quant_x86.h"
#include "vpp/x86/detect_kernels_x86.h"
#endif

namespace codec_test {
namespace enc_kernel_parity_test_cases {
namespace {

using namespace ns_avc;

// Each seed starts a fresh generator, so the seed in a failure message is enough to repeat the
// case. Two tests depend on the values themselves: the detector test plants its special lines at
// seeds 1 and 2, and the adaptive-quantisation test switches to arbitrary words at seed 2. With
// fewer than three seeds those cases would drop out without a failure.
constexpr uint32_t kSeeds = 3;

// Skips (visibly, naming the level) when the machine lacks a level.
#define NEED(bits, name)                                                                  \
  do {                                                                                     \
    if ((ns_util::CpuFlags() & (bits)) != (bits)) GTEST_SKIP() << "this machine lacks " name; \
  } while (0)

// A heap block of exactly `n` bytes (any read past it is an error under the sanitiser).
struct Exact {
  // The vector sets its bytes to zero, so whatever a test doesn't fill reads as 0. A size of 0 is
  // used as well, by the adaptive-quantisation test at count 0, where data() may be null.
  explicit Exact(size_t n) : bytes(n) {}
  std::vector<uint8_t> bytes;
  uint8_t* data() { return bytes.data(); }
};

// A 16x16 (or n x n) block with `stride` whose last row ends at the block's end; `offset`
// misaligns its first byte.
struct Block {
  // The size counts the offset, n - 1 full strides and one last row of n pixels, with no padding
  // after it. For n 16, stride 33 and offset 3 that is 3 + 495 + 16 = 514 bytes, and px(15, 15) is
  // byte 513, the last. The stride must be at least n or the rows would overlap.
  Block(int n_, int stride_, int offset_) : n(n_), stride(stride_), offset(offset_), mem(offset_ + (n_ - 1) * stride_ + n_) {}
  int n, stride, offset;
  Exact mem;
  // The first pixel, not the start of the heap block: the kernels must be given this pointer, or a
  // misaligned case would read the wrong pixels.
  uint8_t* at() { return mem.data() + offset; }
  uint8_t& px(int y, int x) { return at()[y * stride + x]; }
};

// Writes just the n x n pixels; the gap between rows keeps the zeros of the allocation. The base
// is drawn for every kind, so even the constant kinds advance the generator. Sums wrap to a byte:
// in kind 5 a base of 254 plus 3 becomes 1, which puts a jump of 253 into a block that is
// otherwise near flat.
void Fill(std::mt19937& rng, Block* b, int kind) {
  std::uniform_int_distribution<int> byte(0, 255), small(0, 3);
  const uint8_t base = static_cast<uint8_t>(byte(rng));
  for (int y = 0; y < b->n; ++y)
    for (int x = 0; x < b->n; ++x) {
      uint8_t v;
      switch (kind) {
        case 0: v = 0; break;
        case 1: v = 255; break;
        case 2: v = x < b->n / 2 ? 0 : 255; break;              // halves
        case 3: v = static_cast<uint8_t>(x & 1 ? 200 : 10); break;  // vertical stripes
        case 4: v = static_cast<uint8_t>(base + x); break;       // ramp
        case 5: v = static_cast<uint8_t>(base + small(rng)); break;  // near flat
        case 6: v = small(rng) == 0 ? static_cast<uint8_t>(byte(rng)) : base; break;  // flat lines with specks
        default: v = static_cast<uint8_t>(byte(rng)); break;
      }
      b->px(y, x) = v;
    }
}
// Kinds 7 and 8 both reach the default case and give plain noise. They are still kept apart,
// because RunLine takes kind 8 as the request to plant an exact match in the reference.
constexpr int kKinds = 9;

::testing::AssertionResult StateClean(const char* what) {
  // An empty string means that nothing was left behind. Call this straight after the kernel under
  // test, since the name passed in is the one the failure message blames.
  const std::string left = MachineStateLeft();
  if (left.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << what << " leaves " << left;
}

#if HVQ_X86_KERNELS

// ---------------------------------------------------------------- mode decision

TEST(EncKernels, MeanSpreadEqualsPlain) {
  // The skip returns from the test body, so nothing below runs without SSE2. The higher level is
  // tested with a flag instead, so that a machine with SSE2 alone still checks the SSE2 routine
  // and merely prints what it left out.
  NEED(ns_util::kCpuSse2, "sse2");
  const bool avx2 = (ns_util::CpuFlags() & ns_util::kCpuAvx2) != 0;
  if (!avx2) std::printf("this machine lacks avx2: mean_spread_16x16_avx2 not run\n");
  for (uint32_t seed = 0; seed < kSeeds; ++seed) {
    std::mt19937 rng(seed);
    for (int kind = 0; kind < kKinds; ++kind)
      for (int stride : {16, 33, 64}) {
        // Odd kinds begin three bytes into the heap block and even kinds at its start, so both
        // aligned and unaligned loads are met. At stride 33 the alignment also changes from row to
        // row.
        Block b(16, stride, kind & 1 ? 3 : 0);
        Fill(rng, &b, kind);
        const int32_t want = mean_spread_16x16_c(b.at(), stride);
        EXPECT_EQ(mean_spread_16x16_sse2(b.at(), stride), want) << "seed " << seed << " kind " << kind;
        EXPECT_TRUE(StateClean("mean_spread_16x16_sse2"));
        if (avx2) {
          EXPECT_EQ(mean_spread_16x16_avx2(b.at(), stride), want) << "seed " << seed << " kind " << kind;
          EXPECT_TRUE(StateClean("mean_spread_16x16_avx2"));
        }
      }
  }
  // Left half 0, right half 255; a 4x4 block summing to 31 has mean 1.
  Block b(16, 16, 0);
  std::mt19937 rng(1);
  Fill(rng, &b, 2);
  // Taken over sixteen 4x4 means, eight of them 0 and eight 255: the squares add up to 8 * 65025 =
  // 520200, the squared sum over 16 is 2040 * 2040 / 16 = 260100, and the difference is 260100.
  // Fixed numbers catch a change made to both routines alike, which the comparison above can't
  // see.
  EXPECT_EQ(mean_spread_16x16_sse2(b.at(), 16), 260100);
  std::memset(b.at(), 0, 256);
  // 31 is the largest sum whose mean over 16 pixels still truncates to 1. A kernel that rounded
  // would get (31 + 8) / 16 = 2 and a result of 4, so this one pixel tells the two apart.
  b.px(0, 0) = 31;
  EXPECT_EQ(mean_spread_16x16_sse2(b.at(), 16), mean_spread_16x16_c(b.at(), 16));
  EXPECT_EQ(mean_spread_16x16_sse2(b.at(), 16), 1 - 0);
}

TEST(EncKernels, CopyMbChangesExactlyTheMacroblock) {
  NEED(ns_util::kCpuSse2, "sse2");
  std::mt19937 rng(9);
  const int ss = 48, ds = 80;  // different strides; chroma rows advance by half of each
  // One buffer serves as source for all three planes: luma from byte 0, the chroma planes from
  // bytes 16 and 32. With chroma rows 24 bytes apart they run into the luma rows (the last plane's
  // row 1 starts at 32 + 24 = 56, inside luma row 1 at 48 to 63), which does no harm because the
  // source is only read.
  std::vector<uint8_t> src(ss * 16 + 64);
  for (auto& v : src) v = static_cast<uint8_t>(rng());
  struct Dst {
    std::vector<uint8_t> y, u, v;
  };
  // Each plane has two bytes more than its rows need and is filled with 0xA5. Starting one byte
  // in, the copy leaves a sentinel in front of the first row, and the bytes between the rows serve
  // as sentinels too.
  auto make = [&] { return Dst{std::vector<uint8_t>(ds * 16 + 2, 0xA5), std::vector<uint8_t>(ds / 2 * 8 + 2, 0xA5),
                               std::vector<uint8_t>(ds / 2 * 8 + 2, 0xA5)}; };
  Dst a = make(), b = make();
  auto run = [&](hvqCopyMbFn f, Dst& d) {  // destinations one byte in: unaligned
    f(d.y.data() + 1, src.data(), ds, ss, d.u.data() + 1, src.data() + 16, d.v.data() + 1, src.data() + 32);
  };
  run(copy_mb_c, a);
  run(copy_mb_sse2, b);
  EXPECT_TRUE(StateClean("copy_mb_sse2"));
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(a.u, b.u);
  EXPECT_EQ(a.v, b.v);
  // Comparing the two copies isn't enough, since both could write the same bytes too many. This
  // marks the n x n pixels that may change and counts the other bytes that no longer hold 0xA5;
  // the count must be 0.
  auto outside = [](const std::vector<uint8_t>& p, int stride, int n) {
    std::vector<uint8_t> inside(p.size(), 0);
    for (int y = 0; y < n; ++y) std::memset(inside.data() + 1 + y * stride, 1, static_cast<size_t>(n));
    size_t changed = 0;
    for (size_t i = 0; i < p.size(); ++i) changed += !inside[i] && p[i] != 0xA5;
    return changed;
  };
  EXPECT_EQ(outside(b.y, ds, 16), 0u);
  EXPECT_EQ(outside(b.u, ds / 2, 8), 0u);
  EXPECT_EQ(outside(b.v, ds / 2, 8), 0u);
  for (int y = 0; y < 16; ++y) EXPECT_EQ(0, std::memcmp(b.y.data() + 1 + y * ds, src.data() + y * ss, 16));
  for (int y = 0; y < 8; ++y) {
    // y * ds / 2 equals y * (ds / 2) here only because both strides are even. With an odd stride
    // the two would part from row 1 or 2 on, and this check would look at other rows than the copy
    // wrote.
    EXPECT_EQ(0, std::memcmp(b.u.data() + 1 + y * ds / 2, src.data() + 16 + y * ss / 2, 8));
    EXPECT_EQ(0, std::memcmp(b.v.data() + 1 + y * ds / 2, src.data() + 32 + y * ss / 2, 8));
  }
}

// ---------------------------------------------------------------- motion search

struct LineCase {
  // The sign gives the direction: 8 covers positions 0 to 7 and -8 covers -7 to 0, so position 0
  // belongs to both. The counts used are 0 or multiples of 8, the size of the groups between which
  // a search may stop.
  int count;
  uint32_t threshold;
  int qp;
};

// The plain and SSE4.1 line searches over a reference plane that ends exactly at the
// rightmost candidate's block (and starts at the leftmost one's).
void RunLine(std::mt19937& rng, const hvqCMotionEstimate& me, const LineCase& c, int kind, uint32_t* cost_c,
             int* off_c, uint32_t* cost_s, int* off_s) {
  // The stride must hold the whole span of candidates plus one block: 128 positions need 127 + 16
  // = 143 columns. A longer count needs a larger stride, or the block planted for kind 8 could
  // spill into the next row.
  const int stride = 176;
  Block src(16, 16, 0);
  Fill(rng, &src, kind);
  // The lowest and highest candidate. Count -8 gives lo -7 and hi 0, so the origin lies 7 bytes
  // into the plane and the plane has 15 * 176 + 7 + 16 = 2663 bytes. Count 0 still leaves room for
  // one block at position 0.
  const int lo = c.count < 0 ? c.count + 1 : 0, hi = c.count > 0 ? c.count - 1 : 0;
  const int origin = -lo;
  Exact ref(static_cast<size_t>(15 * stride + (hi - lo) + 16));
  for (auto& v : ref.bytes) v = static_cast<uint8_t>(rng());
  if (kind == 8) {  // the source copied at a random candidate: a zero SAD there
    std::uniform_int_distribution<int> at(lo, hi);
    const int x = at(rng);
    for (int y = 0; y < 16; ++y) std::memcpy(ref.data() + origin + x + y * stride, src.at() + y * 16, 16);
  }
  // The row is indexed on both sides of its pointer. Horizontal entries are four apart per
  // position, as the crafted costs of the next test show, so a start of -2000 and 127 positions to
  // the left reach index -2508. Widening the random range or the counts means checking that the
  // row reaches that far.
  const uint16_t* costs = me.CostRow(c.qp);
  std::uniform_int_distribution<int> idx(-2000, 2000);
  const int xi = idx(rng), yi = idx(rng);
  const uint8_t* r = ref.data() + origin;
  // Both searches get the same inputs, down to the plain SAD routine, so a difference in cost or
  // offset can come only from the search itself. The plain one runs first and gives the expected
  // values.
  me_line_search_h_c(c.count, src.at(), 16, r, stride, sad_16x16_c, costs, xi, yi, c.threshold, cost_c, off_c);
  me_line_search_h_16x16_sse41(c.count, src.at(), 16, r, stride, sad_16x16_c, costs, xi, yi, c.threshold, cost_s,
                               off_s);
}

TEST(EncKernels, LineSearchEqualsPlainAtThresholdZero) {
  NEED(ns_util::kCpuSse41, "sse41");
  hvq::Result r = 0;
  // Flag word 0 is enough, because the object is needed only for its cost rows; RunLine calls the
  // two searches directly and not through the object's slots.
  std::unique_ptr<hvqCMotionEstimate> me(hvqCMotionEstimate::Create(0, 0, nullptr, nullptr, &r));
  ASSERT_NE(me, nullptr);
  for (uint32_t seed = 0; seed < kSeeds; ++seed) {
    std::mt19937 rng(seed);
    // From no candidate at all to sixteen groups, in both directions. The kinds add a black, a
    // near flat and a noisy source against a noisy reference, and one case in which a candidate
    // matches exactly.
    for (int count : {0, 8, -8, 16, -16, 40, -64, 128, -128})
      for (int kind : {0, 5, 7, 8})
        for (int qp : {0, 20, 40}) {
          // Left unset on purpose of the comparison: both searches have to write cost and offset
          // on every path, count 0 included, before the values are compared.
          uint32_t cc, cs;
          int oc, os;
          RunLine(rng, *me, {count, 0, qp}, kind, &cc, &oc, &cs, &os);
          EXPECT_TRUE(StateClean("me_line_search_h_16x16_sse41"));
          EXPECT_EQ(cs, cc) << "seed " << seed << " count " << count << " kind " << kind << " qp " << qp;
          EXPECT_EQ(os, oc) << "seed " << seed << " count " << count << " kind " << kind << " qp " << qp;
        }
  }
}

// Thresholds above 0: equal wherever no group's best equals the threshold; where one does, the
// plain search stops there and the SSE4.1 search goes on to a lower cost in the next group.
TEST(EncKernels, LineSearchStopsOnlyBelowTheThreshold) {
  NEED(ns_util::kCpuSse41, "sse41");
  hvq::Result r = 0;
  std::unique_ptr<hvqCMotionEstimate> me(hvqCMotionEstimate::Create(0, 0, nullptr, nullptr, &r));
  ASSERT_NE(me, nullptr);
  // Random thresholds far from any cost: the same result.
  std::mt19937 rng(4);
  for (int count : {32, -32}) {
    uint32_t cc, cs;
    int oc, os;
    // The threshold is 1, while noise against noise gives a SAD of roughly 256 * 85, so no group
    // comes near it and both searches run to the end.
    RunLine(rng, *me, {count, 1, 10}, 7, &cc, &oc, &cs, &os);
    EXPECT_EQ(cs, cc);
    EXPECT_EQ(os, oc);
  }
  // Crafted: source and reference 0 (every SAD 0), the costs decide. Group 0 costs 100 at
  // best, group 1 has 50 at its fifth position; threshold 100: the plain search stops in group
  // 0, the SSE4.1 search goes on and finds 50.
  const int stride = 64;
  Block src(16, 16, 0);
  std::memset(src.at(), 0, 256);
  for (int count : {16, -16}) {
    const int origin = count < 0 ? 15 : 0;
    // Sized for sixteen positions in either direction: 15 * 64 + 15 + 16 = 991 bytes. For the
    // negative count the origin is 15, which puts position -15 at byte 0.
    Exact ref(static_cast<size_t>(15 * stride + 15 + 16));
    std::memset(ref.data(), 0, ref.bytes.size());
    // Only entries 196 to 316 are reached horizontally (256 plus or minus 4 * 15). The vertical
    // index passed below is 0, whose entry stays 0, so the totals expected later are the
    // horizontal costs alone.
    std::vector<uint16_t> costs(512, 0);
    const int xi = 256;  // index of x = 0
    const int dir = count < 0 ? -1 : 1;
    for (int k = 0; k < 16; ++k) costs[xi + 4 * dir * k] = k < 8 ? 100 : 200;
    // Position 12 is the fifth of the second group, 8 + 4. Its cost of 50 can be found only by a
    // search that goes on after group 0, whose best of 100 equals the threshold.
    costs[xi + 4 * dir * 12] = 50;
    uint32_t cc, cs;
    int oc, os;
    me_line_search_h_c(count, src.at(), 16, ref.data() + origin, stride, sad_16x16_c, costs.data(), xi, 0, 100, &cc,
                       &oc);
    me_line_search_h_16x16_sse41(count, src.at(), 16, ref.data() + origin, stride, sad_16x16_c, costs.data(), xi, 0,
                                 100, &cs, &os);
    EXPECT_TRUE(StateClean("me_line_search_h_16x16_sse41"));
    EXPECT_EQ(cc, 100u) << count;
    EXPECT_EQ(oc, count < 0 ? -7 : 0) << count;  // the first (lowest x) of the group's equal costs
    EXPECT_EQ(cs, 50u) << count;
    EXPECT_EQ(os, 12 * dir) << count;
    // Threshold 0: no cost is below or at it, both search everything and agree.
    me_line_search_h_c(count, src.at(), 16, ref.data() + origin, stride, sad_16x16_c, costs.data(), xi, 0, 0, &cc, &oc);
    me_line_search_h_16x16_sse41(count, src.at(), 16, ref.data() + origin, stride, sad_16x16_c, costs.data(), xi, 0, 0,
                                 &cs, &os);
    // The lowest cost is now 50, still above the threshold of 0, so neither search stops early and
    // both reach position 12.
    EXPECT_EQ(cs, cc);
    EXPECT_EQ(os, oc);
    EXPECT_EQ(os, 12 * dir);
  }
  // count -8: positions -7..0 only; a zero-cost best at -5.
  {
    const int origin = 7;
    Exact ref(static_cast<size_t>(15 * stride + 7 + 16));
    // Setting the lowest bit keeps every reference byte at 1 or more. The source is still all 0
    // from above, so a candidate can reach SAD 0 only where its whole block is zeroed next:
    // position -4 keeps one column of sixteen nonzero bytes and costs at least 16 more.
    for (auto& v : ref.bytes) v = static_cast<uint8_t>(rng() | 1);
    // Position -5 starts at byte 7 - 5 = 2 of each row, so bytes 2 to 17 are cleared in all
    // sixteen rows.
    for (int y = 0; y < 16; ++y) std::memset(ref.data() + origin - 5 + y * stride, 0, 16);
    std::vector<uint16_t> costs(512, 3);
    uint32_t cc, cs;
    int oc, os;
    me_line_search_h_c(-8, src.at(), 16, ref.data() + origin, stride, sad_16x16_c, costs.data(), 256, 8, 0, &cc, &oc);
    me_line_search_h_16x16_sse41(-8, src.at(), 16, ref.data() + origin, stride, sad_16x16_c, costs.data(), 256, 8, 0,
                                 &cs, &os);
    EXPECT_EQ(os, -5);
    // Every cost entry is 3, so the total is 0 + 3 + 3 whatever the two indices are. A search that
    // counted only one component would give 3.
    EXPECT_EQ(cs, 6u);  // SAD 0 plus the two cost entries
    EXPECT_EQ(oc, os);
    EXPECT_EQ(cc, cs);
  }
}

// ---------------------------------------------------------------- text macroblocks

TEST(EncKernels, TextKernelsEqualPlain) {
  NEED(ns_util::kCpuSse2, "sse2");
  const bool sse41 = (ns_util::CpuFlags() & ns_util::kCpuSse41) != 0;
  using LinesFn = uint32_t (*)(const uint8_t*, int, uint32_t, uint16_t*, uint8_t*);
  // One row for each optimised routine with its plain twin. The flag is needed per row because the
  // skip at the top of the test covers SSE2 only.
  struct Lines {
    const char* name;
    int n;
    LinesFn plain, fast;
    bool needs_sse41;
  };
  const Lines lines[] = {{"text_flat_lines_8x8_sse2", 8, text_flat_lines_8x8_c, text_flat_lines_8x8_sse2, false},
                         {"text_flat_lines_16x16_sse2", 16, text_flat_lines_16x16_c, text_flat_lines_16x16_sse2, false},
                         {"text_flat_lines_8x8_sse41", 8, text_flat_lines_8x8_c, text_flat_lines_8x8_sse41, true},
                         {"text_flat_lines_16x16_sse41", 16, text_flat_lines_16x16_c, text_flat_lines_16x16_sse41, true}};
  if (!sse41) std::printf("this machine lacks sse41: the SSE4.1 flat-line kernels not run\n");
  for (const Lines& l : lines) {
    if (l.needs_sse41 && !sse41) continue;
    for (uint32_t seed = 0; seed < kSeeds; ++seed) {
      std::mt19937 rng(seed);
      for (int kind = 0; kind < kKinds; ++kind)
        for (uint32_t thr : {0u, 1u, 2u, 24u, 254u, 255u, 300u}) {
          Block b(l.n, l.n == 16 ? 32 : 24, l.n == 16 ? 0 : 5);
          Fill(rng, &b, kind);
          // The ranges start at byte 8. The 16x16 routines write 32 of them, up to byte 39, so at
          // least eight sentinel bytes remain on each side; the 8x8 routines write half as many.
          uint8_t ra[48], rb[48];
          std::memset(ra, 0xEE, sizeof ra);
          std::memset(rb, 0xEE, sizeof rb);
          // The two counts start at 3 and 5, not 0, because the kernels add to what the caller
          // holds; one that stored its count instead would fail. The outer words are sentinels,
          // and the comparison below covers all four.
          uint16_t ca[4] = {0xBEEF, 3, 5, 0xBEEF}, cb[4] = {0xBEEF, 3, 5, 0xBEEF};
          const uint32_t ma = l.plain(b.at(), b.stride, thr, ca + 1, ra + 8);
          const uint32_t mb = l.fast(b.at(), b.stride, thr, cb + 1, rb + 8);
          EXPECT_TRUE(StateClean(l.name));
          EXPECT_EQ(mb, ma) << l.name << " seed " << seed << " kind " << kind << " thr " << thr;
          EXPECT_EQ(0, std::memcmp(ca, cb, sizeof ca)) << l.name << " counts, kind " << kind;
          EXPECT_EQ(0, std::memcmp(ra, rb, sizeof ra)) << l.name << " ranges, kind " << kind;
        }
    }
  }
  // A constant block: all ones, counts N and N (added to the caller's zeros).
  Block c(16, 16, 0);
  std::memset(c.at(), 77, 256);
  uint16_t counts[2] = {0, 0};
  alignas(16) uint8_t ranges[32];
  // Every line has range 0, and the threshold is 0 as well, so this also fixes that a range equal
  // to the threshold counts as flat. All 32 bits are set, sixteen for each direction.
  EXPECT_EQ(text_flat_lines_16x16_sse2(c.at(), 16, 0, counts, ranges), 0xFFFFFFFFu);
  EXPECT_EQ(counts[0], 16);
  EXPECT_EQ(counts[1], 16);
  // Range sums: every threshold below 255, and the clip-free 255 and above.
  for (uint32_t seed = 0; seed < kSeeds; ++seed) {
    std::mt19937 rng(seed);
    for (uint32_t thr = 0; thr < 300; ++thr) {
      Exact r8(16), r16(32);
      // Every third threshold gets ranges over the whole byte, the others only values below 40.
      // That gives both sums in which most ranges are clipped and sums in which few or none are.
      for (auto& v : r8.bytes) v = static_cast<uint8_t>(rng() % (thr % 3 == 0 ? 256 : 40));
      for (auto& v : r16.bytes) v = static_cast<uint8_t>(rng() % (thr % 3 == 0 ? 256 : 40));
      EXPECT_EQ(text_range_sums_8x8_sse2(r8.data(), thr), text_range_sums_8x8_c(r8.data(), thr)) << thr;
      EXPECT_EQ(text_range_sums_16x16_sse2(r16.data(), thr), text_range_sums_16x16_c(r16.data(), thr)) << thr;
    }
  }
  Exact all255(32);
  std::memset(all255.data(), 255, 32);
  // With threshold 24 a range counts as at most 25, one above it. Sixteen ranges of 255 therefore
  // give 16 * 25 = 400 in each half of the word, one half for each direction.
  EXPECT_EQ(text_range_sums_16x16_sse2(all255.data(), 24), 400u << 16 | 400u);
  EXPECT_TRUE(StateClean("text_range_sums"));
}

TEST(EncKernels, MaskOperationsEqualPlain) {
  const bool popcnt = (ns_util::CpuFlags() & ns_util::kCpuPopcnt) != 0;
  if (!popcnt) std::printf("this machine lacks popcnt: popcount_16_popcnt not run\n");
  // All 65536 masks of 16 bits, then steps of 977 through values with bit 16 set, which show that
  // both routines treat bits above the low sixteen alike.
  for (uint32_t m = 0; m < 0x20000; m += (m < 0x10000 ? 1 : 977)) {
    if (popcnt) {
      EXPECT_EQ(popcount_16_popcnt(m), popcount_16_c(m)) << m;
    }
    // Masks with an empty low half are left out here, 0x10000 among them; the x86 result for 0 is
    // checked by itself below.
    if ((m & 0xFFFF) != 0) {
      EXPECT_EQ(lowest_set_bit_16_x86(m), lowest_set_bit_16_c(m)) << m;
    }
  }
  EXPECT_EQ(lowest_set_bit_16_x86(0x8000), 15);
  EXPECT_EQ(lowest_set_bit_16_x86(0x0100), 8);
  EXPECT_EQ(lowest_set_bit_16_x86(0x0006), 1);
  // An empty mask has to give -1. The bit-scan instruction leaves its result undefined for 0, so
  // the routine needs its own handling of that case.
  EXPECT_EQ(lowest_set_bit_16_x86(0), -1);
  if (popcnt) {
    EXPECT_EQ(popcount_16_popcnt(0x8001), 2);
  }
}

// ---------------------------------------------------------------- adaptive quantisation

TEST(EncKernels, AdaptQuantKernelsEqualPlain) {
  NEED(ns_util::kCpuSse2, "sse2");
  const bool sse41 = (ns_util::CpuFlags() & ns_util::kCpuSse41) != 0;
  if (!sse41) std::printf("this machine lacks sse41: the classifiers not run\n");
  for (uint32_t seed = 0; seed < kSeeds; ++seed) {
    std::mt19937 rng(seed);
    // Starts at 0 for the empty pass and goes to 41, so that each possible remainder after groups
    // of 8 or 16 entries occurs more than once.
    for (int count = 0; count <= 41; ++count) {
      // Thresholds as the owner forms them (ascending, 0xFFFF in 6 and 7) or arbitrary.
      uint16_t ta[8], tb[8];
      for (int k = 0; k < 8; ++k) ta[k] = static_cast<uint16_t>(rng()), tb[k] = static_cast<uint16_t>(rng() % 400);
      // Even counts get thresholds in the owner's form, odd counts keep the unsorted random ones.
      // The kernels must therefore match the plain routine without relying on the order.
      if (count % 2 == 0) {
        std::sort(ta, ta + 6);
        std::sort(tb, tb + 6);
        ta[6] = ta[7] = tb[6] = tb[7] = 0xFFFF;
      }
      Exact va(static_cast<size_t>(count) * 2), vb(static_cast<size_t>(count) * 2);
      auto* a = reinterpret_cast<uint16_t*>(va.data());
      auto* b = reinterpret_cast<uint16_t*>(vb.data());
      for (int i = 0; i < count; ++i) {
        const int pick = static_cast<int>(rng() % 8);
        a[i] = pick < 6 ? ta[pick] : pick == 6 ? 0xFFFF : static_cast<uint16_t>(rng());  // equality cases
        // Equal to a threshold or one below it, to hit both sides of the comparison. A threshold
        // of 0 minus 1 wraps to 65535, so the top of the range turns up here too.
        b[i] = pick < 6 ? static_cast<uint16_t>(tb[pick] - (rng() & 1)) : static_cast<uint16_t>(rng() % 500);
      }
      if (sse41) {
        // Sixteen bytes more than the entries, filled with 0x55. The comparison takes in the whole
        // vector, so a kernel that stores a full register past the last entry is caught.
        std::vector<int8_t> oa(count + 16, 0x55), ob(count + 16, 0x55);
        EXPECT_EQ(aq_classify_sse41(a, ob.data(), ta, count), aq_classify_c(a, oa.data(), ta, count)) << count;
        EXPECT_EQ(oa, ob) << "aq_classify_sse41 count " << count;
        // Both buffers are reset before the second classifier. Otherwise an entry that it failed
        // to write could still hold the matching result of the first.
        std::fill(oa.begin(), oa.end(), 0x55);
        std::fill(ob.begin(), ob.end(), 0x55);
        EXPECT_EQ(aq_classify2_sse41(a, b, ob.data(), ta, tb, count), aq_classify2_c(a, b, oa.data(), ta, tb, count))
            << count;
        EXPECT_EQ(oa, ob) << "aq_classify2_sse41 count " << count;
        EXPECT_TRUE(StateClean("aq_classify"));
      }
      // Variances: statistics of real macroblocks and arbitrary words.
      Exact stats(static_cast<size_t>(count) * 2), sq(static_cast<size_t>(count) * 4), sums(static_cast<size_t>(count) * 8);
      auto* s32 = reinterpret_cast<uint32_t*>(sq.data());
      auto* s4 = reinterpret_cast<uint16_t(*)[4]>(sums.data());
      for (int i = 0; i < count; ++i) {
        const bool real = seed != 2;
        const uint32_t m = rng() % 256;
        stats.data()[2 * i] = static_cast<uint8_t>(rng());
        stats.data()[2 * i + 1] = static_cast<uint8_t>(m);
        // For a mean m over 256 pixels the squares add up to at least 256 * m * m. Adding less
        // than 256 * 4000 keeps the variance below 4000: m 100 gives 2560000 plus at most 1023999.
        // Seed 2 drops this tie and feeds arbitrary words, so that wrapping must agree as well.
        s32[i] = real ? m * m * 256 + rng() % (256 * 4000) : static_cast<uint32_t>(rng());
        // An 8x8 block of bytes sums to at most 64 * 255 = 16320, hence the modulus 16321.
        for (int k = 0; k < 4; ++k) s4[i][k] = static_cast<uint16_t>(real ? rng() % 16321 : rng());
      }
      std::vector<uint16_t> xa(count + 8, 0x5A5A), xb(count + 8, 0x5A5A);
      EXPECT_EQ(aq_variance_means_sse2(stats.data(), s32, xb.data(), count),
                aq_variance_means_c(stats.data(), s32, xa.data(), count))
          << count;
      EXPECT_EQ(xa, xb) << "aq_variance_means_sse2 count " << count;
      std::fill(xa.begin(), xa.end(), 0x5A5A);
      std::fill(xb.begin(), xb.end(), 0x5A5A);
      EXPECT_EQ(aq_variance_sums_sse2(s4, s32, xb.data(), count), aq_variance_sums_c(s4, s32, xa.data(), count))
          << count;
      EXPECT_EQ(xa, xb) << "aq_variance_sums_sse2 count " << count;
      // The class's passes: slots on the even part, the odd last entry by the formula.
      hvqCAdaptQuantX86 aq(0, ns_util::CpuFlags() & 0xFF);
      std::fill(xb.begin(), xb.end(), 0x5A5A);
      std::fill(xa.begin(), xa.end(), 0x5A5A);
      EXPECT_EQ(aq.VarianceFromMeans(stats.data(), s32, xb.data(), count),
                aq_variance_means_c(stats.data(), s32, xa.data(), count));
      EXPECT_EQ(xa, xb) << "VarianceFromMeans count " << count;
      std::fill(xb.begin(), xb.end(), 0x5A5A);
      std::fill(xa.begin(), xa.end(), 0x5A5A);
      EXPECT_EQ(aq.VarianceFromSums(s4, s32, xb.data(), count), aq_variance_sums_c(s4, s32, xa.data(), count));
      EXPECT_EQ(xa, xb) << "VarianceFromSums count " << count;
      EXPECT_TRUE(StateClean("aq_variance"));
    }
  }
}

// ---------------------------------------------------------------- background detection

TEST(EncKernels, BackgroundBlockDiffEqualsPlain) {
  NEED(ns_util::kCpuSse2, "sse2");
  auto check = [](const uint8_t* a, const uint8_t* b, int stride, uint32_t thr, int32_t incoming, const char* what) {
    // Ten words for eight results: four single values and then four per-quarter sums. Words 0 and
    // 9 are sentinels, and the comparison covers all ten.
    int32_t ra[10], rb[10];
    for (int i = 0; i < 10; ++i) ra[i] = rb[i] = 0x7A7A7A7A;
    // The third result is read as well as written: it carries a peak in from the caller. Both
    // arrays need the same starting value, or the routines would differ for that reason alone.
    ra[3] = rb[3] = incoming;
    bg_block_diff_8x8_c(&ra[1], &ra[2], &ra[3], &ra[4], &ra[5], a, b, stride, thr);
    bg_block_diff_8x8_sse2(&rb[1], &rb[2], &rb[3], &rb[4], &rb[5], a, b, stride, thr);
    EXPECT_TRUE(StateClean("bg_block_diff_8x8_sse2"));
    EXPECT_EQ(0, std::memcmp(ra, rb, sizeof ra)) << what << " thr " << thr << " incoming " << incoming;
  };
  for (uint32_t seed = 0; seed < kSeeds; ++seed) {
    std::mt19937 rng(seed);
    for (int ka = 0; ka < kKinds; ++ka)
      for (int kb : {0, 1, 7}) {
        Block a(8, 21, 1), b(8, 21, 1);
        Fill(rng, &a, ka);
        Fill(rng, &b, kb);
        // The ends matter most: at 0 every pixel reaches the threshold, and at 256 none can, since
        // bytes differ by at most 255. 256 also doesn't fit a byte, so a kernel that narrowed it
        // would see 0 and count all 64.
        for (uint32_t thr : {0u, 1u, 2u, 6u, 128u, 255u, 256u}) check(a.at(), b.at(), 21, thr, 0, "random");
        // 300 is above any difference of two bytes, so a kernel that kept the incoming value in a
        // byte register would lose it.
        check(a.at(), b.at(), 21, 24, 300, "incoming peak");
      }
  }
  // +1 everywhere; +5 left, -5 right.
  Block a(8, 8, 0), b(8, 8, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) a.px(y, x) = 100, b.px(y, x) = static_cast<uint8_t>(x < 4 ? 105 : 95);
  int32_t sa, as, mx = 0, n, q[4];
  bg_block_diff_8x8_sse2(&sa, &as, &mx, &n, q, a.at(), b.at(), 8, 5);
  // 64 pixels differ by 5, which gives 320 in absolute value, while the signed sum cancels to 0.
  // Each 4x4 quarter gives 16 * 5 = 80, positive on the left because the first picture is taken
  // from the second. The threshold is 5 too, and all 64 pixels count, so equality counts as
  // reached.
  EXPECT_EQ(sa, 320);
  EXPECT_EQ(as, 0);
  EXPECT_EQ(q[0], 80);
  EXPECT_EQ(q[1], -80);
  EXPECT_EQ(n, 64);
}

// ---------------------------------------------------------------- picture statistics

// Plane of columns x 16 + extra wide, rows x 16 high, ending at its block's end.
TEST(EncKernels, PicStatsEqualPlain) {
  NEED(ns_util::kCpuSse2, "sse2");
  const bool avx2 = (ns_util::CpuFlags() & ns_util::kCpuAvx2) != 0;
  if (!avx2) std::printf("this machine lacks avx2: the AVX2 statistics kernels not run\n");
  struct Geometry {
    int width, height, stride_extra;
  };
  // 16 x 16 is a single macroblock. 1366 has 85 whole macroblocks and 6 columns left over that
  // must not be counted, and 80 plus 3 gives an odd stride, so the rows keep changing alignment.
  const Geometry geos[] = {{16, 16, 0}, {48, 32, 16}, {1366, 48, 10}, {176, 144, 0}, {80, 64, 3}};
  for (uint32_t seed = 0; seed < kSeeds; ++seed)
    for (const Geometry& g : geos)
      for (int kind : {0, 1, 2, 7}) {
        std::mt19937 rng(seed * 31 + static_cast<uint32_t>(kind));
        const int cols = g.width / 16, mbrows = g.height / 16, stride = g.width + g.stride_extra;
        Exact cur(static_cast<size_t>((g.height - 1) * stride + g.width));
        Exact ref(static_cast<size_t>((g.height - 1) * stride + g.width));
        for (size_t i = 0; i < cur.bytes.size(); ++i) {
          const uint8_t r = static_cast<uint8_t>(rng());
          cur.bytes[i] = kind == 0 ? 255 : kind == 2 ? r : static_cast<uint8_t>(r);
          // Kind 0 sets 255 against 0 for the largest sums, kind 1 makes the pictures identical,
          // and kind 2 moves each pixel by -4 to 4. The move wraps: 2 - 4 becomes 254, so a few
          // large differences appear among the small ones.
          ref.bytes[i] = kind == 0 ? 0 : kind == 1 ? cur.bytes[i] : kind == 2 ? static_cast<uint8_t>(r + rng() % 9 - 4) : static_cast<uint8_t>(rng());
        }
        hvqCPicStats* p = nullptr;
        ASSERT_EQ(hvqCPicStats::Create(&p, nullptr, 0), 0);
        std::unique_ptr<hvqCPicStats> plain(p);
        ASSERT_EQ(plain->Allocate(0x7F, g.width, g.height), 0);
        for (int isa = 0; isa < (avx2 ? 2 : 1); ++isa) {
          // 0x83 is 0x03 with the AVX2 bit added. The object is made directly, not by the factory,
          // so both sets of kernels are tested on a machine that has AVX2.
          hvqCPicStatsX86 fast(nullptr, isa == 0 ? 0x03 : 0x83);
          ASSERT_EQ(fast.Allocate(0x7F, g.width, g.height), 0);
          // With several macroblock rows the pass starts at row 1, which leaves the entries of row
          // 0 at their fill value. Whole tables are compared later, so a kernel that wrote in
          // front of its range would show.
          const int first = mbrows > 1 ? 1 : 0, last = mbrows - 1;
          for (uint32_t level : {0u, 298u, 299u, 10921u, 65535u, static_cast<uint32_t>(rng() % 3000)}) {
            for (int t = 0; t < hvqCPicStats::kTables; ++t) {
              const size_t bytes = static_cast<size_t>(cols * mbrows) * hvqCPicStats::kEntrySize[t];
              std::memset(plain->table(t), 0xC3, bytes);
              std::memset(fast.table(t), 0xC3, bytes);
            }
            // The plain routine takes the level and the kernels the threshold made from it.
            // Passing the level to a kernel would compare two different limits.
            const uint32_t thr = ChangeThreshold(level);
            const uint8_t* c = cur.data() + static_cast<ptrdiff_t>(first) * 16 * stride;
            const uint8_t* r = ref.data() + static_cast<ptrdiff_t>(first) * 16 * stride;
            const int rows = last - first + 1;
            const size_t mb = static_cast<size_t>(first) * cols;
            // The plain routine finds its start from the first and last row, but the kernels take
            // pointers to their first entry. With 3 macroblocks a row and first row 1, that is
            // entry 3 of each table, scaled by the table's own entry size.
            auto T = [&](int t) { return static_cast<char*>(fast.table(t)) + mb * hvqCPicStats::kEntrySize[t]; };
            auto* t0 = reinterpret_cast<hvqStatSad8x8*>(T(0));
            auto* t1 = reinterpret_cast<hvqStatSsd*>(T(1));
            auto* t2 = reinterpret_cast<hvqStatSum*>(T(2));
            auto* t3 = reinterpret_cast<hvqStatSqSum*>(T(3));
            auto* t4 = reinterpret_cast<hvqStatDiff8x8*>(T(4));
            auto* t5 = reinterpret_cast<hvqStatPeak8x8*>(T(5));
            auto* t6 = reinterpret_cast<hvqStatChanged*>(T(6));
            // Each type is a set of bits, one per table it fills: 12 is 4 + 8 for tables 2 and 3,
            // 113 is 1 + 16 + 32 + 64 for tables 0, 4, 5 and 6, and 127 takes all seven. The
            // argument lists below follow the same sets.
            for (int type : {1, 12, 15, 113, 125, 127}) {
              // Type 12 has no total, and its kernel isn't given one, so the second value stays 7.
              // The comparison then demands that the plain routine leave its own total alone.
              uint32_t tc = 7, tf = 7;
              PicStatsRoutine routine = type == 1 ? pic_stats_sad_16x16_c : type == 12 ? pic_stats_sum_16x16_c
                                       : type == 15 ? pic_stats_sad_ssd_16x16_c : type == 113 ? pic_stats_diff_16x16_c
                                       : type == 125 ? pic_stats_sum_diff_16x16_c : pic_stats_all_16x16_c;
              routine(plain.get(), cur.data(), stride, ref.data(), stride, first, last, &tc, level);
              switch (type) {
                case 1: fast.sad(c, stride, r, stride, cols, rows, &tf, t0); break;
                case 12: fast.sum(c, stride, cols, rows, t2, t3); break;
                case 15: fast.sad_ssd(c, stride, r, stride, cols, rows, &tf, t0, t2, t3, t1); break;
                case 113: fast.diff(c, stride, r, stride, cols, rows, &tf, t0, t4, t5, t6, thr); break;
                case 125: fast.sum_diff(c, stride, r, stride, cols, rows, &tf, t0, t2, t3, t4, t5, t6, thr); break;
                default: fast.all(c, stride, r, stride, cols, rows, &tf, t0, t2, t3, t1, t4, t5, t6, thr); break;
              }
              EXPECT_TRUE(StateClean("pic_stats kernel"));
              EXPECT_EQ(tf, tc) << "type " << type << " total, isa " << isa << " width " << g.width << " seed " << seed;
              for (int t = 0; t < hvqCPicStats::kTables; ++t) {
                const size_t bytes = static_cast<size_t>(cols * mbrows) * hvqCPicStats::kEntrySize[t];
                EXPECT_EQ(0, std::memcmp(plain->table(t), fast.table(t), bytes))
                    << "type " << type << " table " << t << " isa " << (isa ? "avx2" : "sse2") << " width "
                    << g.width << " kind " << kind << " level " << level << " seed " << seed;
              }
            }
          }
        }
      }
}

// ---------------------------------------------------------------- evaluation

TEST(EncKernels, EvaluationEqualsPlain) {
  NEED(ns_util::kCpuSse2, "sse2");
  struct Geometry {
    int width, height;
  };
  for (uint32_t seed = 0; seed < kSeeds; ++seed)
    for (const Geometry& g : {Geometry{16, 16}, Geometry{1366, 48}, Geometry{160, 1080 / 8}, Geometry{200, 40}})
      for (int kind = 0; kind < 5; ++kind) {
        std::mt19937 rng(seed * 7 + static_cast<uint32_t>(kind));
        const int stride = g.width + 8;
        const size_t n = static_cast<size_t>((g.height - 1) * stride + g.width);
        Exact a(n), b(n);
        for (size_t i = 0; i < n; ++i) {
          const uint8_t v = static_cast<uint8_t>(rng());
          switch (kind) {
            case 0: a.bytes[i] = b.bytes[i] = v; break;                                     // identical
            case 1: a.bytes[i] = 128, b.bytes[i] = static_cast<uint8_t>(128 + (rng() % 3)); break;  // flat against weak
            case 2: a.bytes[i] = (i & 1) ? 255 : 0, b.bytes[i] = (i & 2) ? 255 : 0; break;  // largest deviation
            case 3: a.bytes[i] = v, b.bytes[i] = static_cast<uint8_t>(v / 2 + 64); break;
            default: a.bytes[i] = v, b.bytes[i] = static_cast<uint8_t>(rng()); break;
          }
        }
        // The two start with different values, so a routine that didn't store its second result
        // would fail the comparison even if the other did the same.
        uint32_t sa = 1, sb = 2;
        const uint32_t ca = enc_eval_16x16_c(a.data(), b.data(), stride, g.width / 16, g.height / 16, &sa);
        const uint32_t cb = enc_eval_16x16_sse2(a.data(), b.data(), stride, g.width / 16, g.height / 16, &sb);
        EXPECT_TRUE(StateClean("enc_eval_16x16_sse2"));
        EXPECT_EQ(cb, ca) << "width " << g.width << " kind " << kind << " seed " << seed;
        EXPECT_EQ(sb, sa) << "width " << g.width << " kind " << kind << " seed " << seed;
        if (kind == 0) {
          // Identical macroblocks all have to count as matching: at 1366 x 48 that is 85 * 3 =
          // 255.
          EXPECT_EQ(cb, static_cast<uint32_t>((g.width / 16) * (g.height / 16)));
        }
      }
  // The ratio bounds: deviations (4, 3) miss, (4, 4) match; (204, 255) misses.
  auto mb = [](int dev, std::vector<uint8_t>* p) {  // mean 100, `dev` spread over the first samples
    p->assign(256, 100);
    // The pairs of 101 and 99 cancel, so the mean stays 100 while the deviation grows by 2 per
    // pair. An odd value adds one pixel of 101 at the end: for 3 the sum is 25601, and 25601 / 256
    // still truncates to 100. 255 uses pixels 0 to 253 for pairs and pixel 255 for the rest, so
    // the two never collide.
    for (int i = 0; i < dev / 2; ++i) (*p)[2 * i] = 101, (*p)[2 * i + 1] = 99;
    if (dev & 1) (*p)[255] = 101;
  };
  // The pairs with 0 cover one or both blocks being completely flat, where a comparison by ratio
  // has nothing to scale. What is asserted is agreement with the plain routine, not the match
  // itself.
  for (auto [da, db] : {std::pair{4, 3}, std::pair{4, 4}, std::pair{204, 255}, std::pair{0, 0}, std::pair{0, 1}}) {
    std::vector<uint8_t> a, b;
    mb(da, &a);
    mb(db, &b);
    uint32_t sa, sb;
    EXPECT_EQ(enc_eval_16x16_sse2(a.data(), b.data(), 16, 1, 1, &sb), enc_eval_16x16_c(a.data(), b.data(), 16, 1, 1, &sa))
        << da << " " << db;
    EXPECT_EQ(sa, sb);
  }
}

// ---------------------------------------------------------------- detectors

TEST(EncKernels, DetectorKernelsEqualPlain) {
  NEED(ns_util::kCpuSse2, "sse2");
  const bool sse41 = (ns_util::CpuFlags() & ns_util::kCpuSse41) != 0;
  const bool avx2 = (ns_util::CpuFlags() & ns_util::kCpuAvx2) != 0;
  if (!sse41) std::printf("this machine lacks sse41: the edge-statistics kernels not run\n");
  if (!avx2) std::printf("this machine lacks avx2: count_changed_blocks_8x8_avx2 not run\n");
  struct Edge {
    const char* name;
    int n;
    EdgeStatsFn plain, fast;
  };
  const Edge edges[] = {{"edge_stats_thresh_16x16_sse41", 16, edge_stats_thresh_c, edge_stats_thresh_16x16_sse41},
                        {"edge_stats_thresh_8x8_sse41", 8, edge_stats_thresh_c, edge_stats_thresh_8x8_sse41},
                        {"edge_stats_16x16_sse41", 16, edge_stats_c, edge_stats_16x16_sse41},
                        {"edge_stats_8x8_sse41", 8, edge_stats_c, edge_stats_8x8_sse41}};
  for (uint32_t seed = 0; seed < kSeeds; ++seed) {
    std::mt19937 rng(seed);
    for (int kind = 0; kind < kKinds; ++kind) {
      for (int stride : {16, 37}) {
        Block b(16, stride, stride == 16 ? 0 : 3);
        Fill(rng, &b, kind);
        if (kind == 5 && seed == 1) {  // one line made smooth / flat among noise
          // Row 7 alternates between 50 and 51, so neighbours differ by one: smooth but not
          // constant. The change is made before any kernel runs, so the line tests and the edge
          // kernels all see it.
          for (int x = 0; x < 16; ++x) b.px(7, x) = static_cast<uint8_t>(50 + (x & 1));
        }
        if (kind == 6 && seed == 2) {
          // Column 11 is made constant from top to bottom, which gives a flat line in the other
          // direction from the row above.
          for (int y = 0; y < 16; ++y) b.px(y, 11) = 9;
        }
        EXPECT_EQ(smooth_line_test_16x16_sse2(b.at(), stride, 16), smooth_line_test_c(b.at(), stride, 16)) << kind;
        EXPECT_EQ(flat_line_test_16x16_sse2(b.at(), stride, 16), flat_line_test_c(b.at(), stride, 16)) << kind;
        EXPECT_TRUE(StateClean("line tests"));
        if (sse41) {
          for (const Edge& e : edges) {
            // The pixels are copied to a block of their own size. Inside the 16x16 block an 8x8
            // kernel could read beyond its eight columns or rows and still stay within the
            // allocation.
            Block eb(e.n, stride, stride == 16 ? 0 : 3);
            for (int y = 0; y < e.n; ++y) std::memcpy(&eb.px(y, 0), &b.px(y, 0), static_cast<size_t>(e.n));
            // The middle one of three records receives the result and its neighbours act as
            // sentinels; the comparison covers all three.
            EdgeRecord h[3], v[3], hf[3], vf[3];
            std::memset(h, 0xD7, sizeof h), std::memset(v, 0xD7, sizeof v);
            std::memset(hf, 0xD7, sizeof hf), std::memset(vf, 0xD7, sizeof vf);
            e.plain(&h[1], &v[1], eb.at(), stride, e.n);
            e.fast(&hf[1], &vf[1], eb.at(), stride, e.n);
            EXPECT_TRUE(StateClean(e.name));
            EXPECT_EQ(0, std::memcmp(h, hf, sizeof h)) << e.name << " kind " << kind << " seed " << seed;
            EXPECT_EQ(0, std::memcmp(v, vf, sizeof v)) << e.name << " kind " << kind << " seed " << seed;
          }
        }
      }
    }
    // Colour maps of 0 and 1 (and, beyond what callers pass, other byte values).
    std::vector<uint8_t> maps[4];
    for (auto& m : maps) {
      m.resize(256);
      for (auto& v : m) v = static_cast<uint8_t>(seed == 2 ? rng() : (rng() % 3 == 0));
    }
    // The five counters start at 1 to 5 in both arrays, so adding to a counter and overwriting it
    // give different results. The 9 at each end is a sentinel.
    uint32_t ca[7] = {9, 1, 2, 3, 4, 5, 9}, cb[7] = {9, 1, 2, 3, 4, 5, 9};
    colour_presence_count_c(ca + 1, maps[0].data(), maps[1].data(), maps[2].data(), maps[3].data());
    colour_presence_count_sse2(cb + 1, maps[0].data(), maps[1].data(), maps[2].data(), maps[3].data());
    EXPECT_EQ(0, std::memcmp(ca, cb, sizeof ca)) << "colour_presence_count_sse2 seed " << seed;
    // Changed blocks: odd and even counts across, thresholds around the sums, 320 for AVX2.
    for (int across : {1, 2, 3, 4, 5, 7, 8, 13}) {
      const int down = 3, stride = across * 8 + 5;
      Exact cur(static_cast<size_t>((down * 8 - 1) * stride + across * 8)), ref(cur.bytes.size());
      for (size_t i = 0; i < cur.bytes.size(); ++i) {
        cur.bytes[i] = static_cast<uint8_t>(rng());
        // One pixel in four moves by -20 to 20, about 10 on average, so an 8x8 block sums to
        // roughly 16 * 10 = 160. That lies between the thresholds 100 and 320, so both outcomes
        // occur.
        ref.bytes[i] = static_cast<uint8_t>(cur.bytes[i] + (rng() % 4 == 0 ? static_cast<int>(rng() % 41) - 20 : 0));
      }
      // A block counts when its sum is above the threshold. At -1 even identical blocks count, and
      // 20000 exceeds the largest possible sum, 64 * 255 = 16320, so none does.
      for (int thr : {-1, 0, 100, 320, 5000, 20000}) {
        EXPECT_EQ(count_changed_blocks_8x8_sse2(across, down, cur.data(), stride, ref.data(), stride, thr),
                  count_changed_blocks_8x8_c(across, down, cur.data(), stride, ref.data(), stride, thr))
            << across << " " << thr;
      }
      if (avx2) {
        EXPECT_EQ(count_changed_blocks_8x8_avx2(across, down, cur.data(), stride, ref.data(), stride, 320),
                  count_changed_blocks_8x8_c(across, down, cur.data(), stride, ref.data(), stride, 320))
            << across;
        // The stated difference: the threshold argument is not read.
        EXPECT_EQ(count_changed_blocks_8x8_avx2(across, down, cur.data(), stride, ref.data(), stride, 0),
                  count_changed_blocks_8x8_c(across, down, cur.data(), stride, ref.data(), stride, 320));
        EXPECT_TRUE(StateClean("count_changed_blocks_8x8_avx2"));
      }
    }
  }
  // A block whose difference sum equals the threshold is not changed.
  Exact cur(64), ref(64);
  std::memset(cur.data(), 10, 64);
  std::memset(ref.data(), 15, 64);
  // 64 pixels that differ by 5 sum to exactly 320. That isn't above 320 but is above 319, so the
  // pair of calls pins down the strict comparison.
  EXPECT_EQ(count_changed_blocks_8x8_sse2(1, 1, cur.data(), 8, ref.data(), 8, 320), 0);
  EXPECT_EQ(count_changed_blocks_8x8_sse2(1, 1, cur.data(), 8, ref.data(), 8, 319), 1);
  if (avx2) {
    EXPECT_EQ(count_changed_blocks_8x8_avx2(1, 1, cur.data(), 8, ref.data(), 8, 320), 0);
  }
}

#endif  // HVQ_X86_KERNELS

// ---------------------------------------------------------------- which routine each slot holds

// Flag words: base and MMX with every subset of SSE2, SSSE3, SSE4.1, AVX2 (with AVX) and POPCNT.
std::vector<uint32_t> Words() {
  // 33 words: 0, then 32 subsets on top of the base and MMX bits. They include combinations such
  // as AVX2 without SSE2, so each slot must test its own bit and can't take lower levels for
  // granted. AVX is set along with AVX2.
  std::vector<uint32_t> w = {0u};
  const uint32_t levels[] = {ns_util::kCpuSse2, ns_util::kCpuSsse3, ns_util::kCpuSse41, ns_util::kCpuAvx2,
                             ns_util::kCpuPopcnt};
  for (unsigned s = 0; s < 32; ++s) {
    uint32_t word = ns_util::kCpuBase | ns_util::kCpuMmx;
    for (int i = 0; i < 5; ++i)
      if (s >> i & 1) word |= levels[i] | (levels[i] == ns_util::kCpuAvx2 ? ns_util::kCpuAvx : 0u);
    w.push_back(word);
  }
  return w;
}

template <typename F>
const void* P(F f) {
  // Turns routines of different types into plain addresses, so one kind of comparison serves all
  // the slots.
  return reinterpret_cast<const void*>(f);
}

TEST(EncKernelSlots, EachSlotHoldsTheRoutineOfItsLevel) {
  // Only addresses are compared and no selected kernel is called, so words with levels above this
  // machine's can be tried here without a skip.
  for (uint32_t word : Words()) {
    const bool x86 = HVQ_X86_KERNELS != 0;
    // The masks stand for SSE2, SSE4.1, AVX2, POPCNT and the base bit. SSSE3 has no variable
    // because no expected routine depends on it: two words that differ in that bit alone must give
    // the same slots.
    const bool s2 = x86 && (word & 0x2), s41 = x86 && (word & 0x10), a2 = x86 && (word & 0x80),
               pc = x86 && (word & 0x100), base = x86 && (word & 0x10000);
    SCOPED_TRACE(testing::Message() << "flag word 0x" << std::hex << word);
    // Mode decision, slot 1 and slot 2.
    const void* texture = P(hvqCModeDecision::SelectTextureMeasure(word));
    const void* copy = P(SelectCopyMb(word));
    // Motion search.
    hvq::Result r = 0;
    std::unique_ptr<hvqCMotionEstimate> me(hvqCMotionEstimate::Create(word, 0, nullptr, nullptr, &r));
    ASSERT_NE(me, nullptr);
    // Text macroblocks.
    std::unique_ptr<hvqCEncTextQuantRecon> text(hvqCEncTextQuantRecon::Create(0, word, &r));
    ASSERT_NE(text, nullptr);
    const auto& k = text->kernels();
    // Adaptive quantisation: the class by the base bits.
    hvqCAdaptQuant* aq_raw = nullptr;
    ASSERT_EQ(hvqCAdaptQuant::Create(word, 0, &aq_raw), 0);
    std::unique_ptr<hvqCAdaptQuant> aq(aq_raw);
    // Statistics: the class by the base bits and SSE2 or AVX2.
    hvqCPicStats* ps_raw = nullptr;
    ASSERT_EQ(hvqCPicStats::Create(&ps_raw, nullptr, word), 0);
    std::unique_ptr<hvqCPicStats> ps(ps_raw);
    // Evaluation.
    std::unique_ptr<hvqCEncEvaluation> ev(hvqCEncEvaluation::Create(word));
    ASSERT_NE(ev, nullptr);
    // Background detection reads the process-wide word.
    ns_util::CpuOverride o;
    // This class takes no flag argument, so the override has to be in place while its constructor
    // runs. It is cleared right afterwards, so that the rest of the test sees the machine's own
    // word again.
    o.flags = word;
    ns_util::SetCpuOverride(&o);
    hvqCBackgroundDetect bg(0);
    ns_util::SetCpuOverride(nullptr);
#if HVQ_X86_KERNELS
    EXPECT_EQ(texture, a2 ? P(mean_spread_16x16_avx2) : s2 ? P(mean_spread_16x16_sse2) : P(mean_spread_16x16_c));
    EXPECT_EQ(copy, s2 ? P(copy_mb_sse2) : P(copy_mb_c));
    EXPECT_EQ(P(me->line_group), s41 ? P(me_line_search_h_16x16_sse41) : P(me_line_search_h_c));
    // The same plain routine for every word: no level brings an optimised vertical step search.
    EXPECT_EQ(P(me->line_step), P(me_step_search_v_c));
    EXPECT_EQ(P(k.LineRanges8), s41 ? P(text_flat_lines_8x8_sse41) : s2 ? P(text_flat_lines_8x8_sse2) : P(text_flat_lines_8x8_c));
    EXPECT_EQ(P(k.LineRanges16),
              s41 ? P(text_flat_lines_16x16_sse41) : s2 ? P(text_flat_lines_16x16_sse2) : P(text_flat_lines_16x16_c));
    EXPECT_EQ(P(k.RangeSums8), s2 ? P(text_range_sums_8x8_sse2) : P(text_range_sums_8x8_c));
    EXPECT_EQ(P(k.RangeSums16), s2 ? P(text_range_sums_16x16_sse2) : P(text_range_sums_16x16_c));
    EXPECT_EQ(P(k.CountBits16), pc ? P(popcount_16_popcnt) : P(popcount_16_c));
    // Follows the base bit and not an instruction level, so all words but 0 expect the x86
    // routine.
    EXPECT_EQ(P(k.LowestBit16), base ? P(lowest_set_bit_16_x86) : P(lowest_set_bit_16_c));
    EXPECT_EQ(dynamic_cast<hvqCAdaptQuantX86*>(aq.get()) != nullptr, base);
    EXPECT_EQ(P(aq->classify_slot()), s41 ? P(aq_classify_sse41) : P(aq_classify_c));
    EXPECT_EQ(P(aq->classify2_slot()), s41 ? P(aq_classify2_sse41) : P(aq_classify2_c));
    EXPECT_EQ(P(aq->variance_means_slot()), s2 ? P(aq_variance_means_sse2) : P(aq_variance_means_c));
    EXPECT_EQ(P(aq->variance_sums_slot()), s2 ? P(aq_variance_sums_sse2) : P(aq_variance_sums_c));
    auto* px = dynamic_cast<hvqCPicStatsX86*>(ps.get());
    // AVX2 alone is enough for the subclass, even with the SSE2 bit clear. The checks below rely
    // on that: without AVX2 the subclass implies SSE2, so those are the only two sets to expect.
    EXPECT_EQ(px != nullptr, base && (s2 || a2));
    if (px != nullptr) {
      EXPECT_EQ(P(px->sad), a2 ? P(pic_stats_sad_16x16_avx2) : P(pic_stats_sad_16x16_sse2));
      EXPECT_EQ(P(px->sum), a2 ? P(pic_stats_sum_16x16_avx2) : P(pic_stats_sum_16x16_sse2));
      EXPECT_EQ(P(px->sad_ssd), a2 ? P(pic_stats_sad_ssd_16x16_avx2) : P(pic_stats_sad_ssd_16x16_sse2));
      EXPECT_EQ(P(px->diff), a2 ? P(pic_stats_diff_16x16_avx2) : P(pic_stats_diff_16x16_sse2));
      EXPECT_EQ(P(px->sum_diff), a2 ? P(pic_stats_sum_diff_16x16_avx2) : P(pic_stats_sum_diff_16x16_sse2));
      EXPECT_EQ(P(px->all), a2 ? P(pic_stats_all_16x16_avx2) : P(pic_stats_all_16x16_sse2));
    }
    EXPECT_EQ(P(ev->kernel), s2 ? P(enc_eval_16x16_sse2) : P(enc_eval_16x16_c));
    EXPECT_EQ(P(bg.chroma_measure()), s2 ? P(bg_block_diff_8x8_sse2) : P(bg_block_diff_8x8_c));
#else
    (void)s2, (void)s41, (void)a2, (void)pc, (void)base;
    EXPECT_EQ(texture, P(mean_spread_16x16_c));
    EXPECT_EQ(P(me->line_group), P(me_line_search_h_c));
    EXPECT_EQ(P(k.LineRanges16), P(text_flat_lines_16x16_c));
    EXPECT_EQ(P(ev->kernel), P(enc_eval_16x16_c));
    EXPECT_EQ(P(bg.chroma_measure()), P(bg_block_diff_8x8_c));
#endif
  }
}

#if HVQ_X86_KERNELS
// The class choices at their edges: no base bits (an unknown processor family, or a word with a
// second family's bits) keeps the plain classes; base bits with SSE3 alone (no kernel set for
// the statistics) gives the plain statistics class but the adaptive-quantisation subclass.
TEST(EncKernelSlots, ClassChoices) {
  struct Case {
    uint32_t word;
    bool aq_x86, stats_x86;
  };
  // 0x30003 holds the expected base bit together with a second family's, so the choice must
  // compare the whole field and not test one bit. 0x1007D has SSE4.1 but neither SSE2 nor AVX2 and
  // so gets the plain statistics, while 0x100C1 has AVX2 without SSE2 and gets the subclass.
  for (const Case& c : {Case{0x0, false, false}, Case{0x2, false, false}, Case{0x20003, false, false},
                        Case{0x30003, false, false}, Case{0x10001, true, false}, Case{0x10005, true, false},
                        Case{0x1007D, true, false}, Case{0x10003, true, true}, Case{0x100C1, true, true}}) {
    hvqCAdaptQuant* aq = nullptr;
    ASSERT_EQ(hvqCAdaptQuant::Create(c.word, 0, &aq), 0);
    EXPECT_EQ(dynamic_cast<hvqCAdaptQuantX86*>(aq) != nullptr, c.aq_x86) << std::hex << c.word;
    delete aq;
    hvqCPicStats* ps = nullptr;
    ASSERT_EQ(hvqCPicStats::Create(&ps, nullptr, c.word), 0);
    EXPECT_EQ(dynamic_cast<hvqCPicStatsX86*>(ps) != nullptr, c.stats_x86) << std::hex << c.word;
    delete ps;
  }
}
#endif

}  // namespace
}  // namespace enc_kernel_parity_test_cases
}  // namespace codec_test
