// Per-kernel speed of the encoder's optimised kernels of transform, quantisation and scans, block
// distortion, mode decision, motion search, text macroblocks, adaptive quantisation, background
// detection, picture statistics, evaluation and the detectors: each timed with its plain routine
// on the same seeded random inputs in the same run (a 1080p band for the statistics, a 720p
// picture for the evaluation). Prints one line per kernel the machine can run; asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "codec/encoder/adapt_quant.h"
#include "codec/encoder/background_detect.h"
#include "codec/encoder/distortion.h"
#include "codec/encoder/enc_evaluation.h"
#include "codec/encoder/mode_decision.h"
#include "codec/encoder/motion_estimate.h"
#include "codec/encoder/pic_stats.h"
#include "codec/encoder/text_quant.h"
#include "codec/encoder/trans_quant.h"
#include "codec/encoder/trans_quant_kernels.h"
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
#include "codec/encoder/x86/trans_quant_x86.h"
#include "vpp/x86/detect_kernels_x86.h"
#endif

namespace {

using namespace ns_avc;

// A volatile store has to be carried out, so the summed results count as used and the timed calls
// cannot be dropped as dead code.
volatile uint32_t g_sink;

// Nanoseconds per call: the best of seven batches.
double Time(const std::function<uint32_t()>& call, int calls) {
  // Larger than any real timing, so the first batch replaces it.
  double best = 1e30;
  for (int batch = 0; batch < 7; ++batch) {
    uint32_t acc = 0;
    const auto t0 = std::chrono::steady_clock::now();
    // The sum may wrap, which is harmless for an unsigned value that nobody interprets. The
    // indirect call through std::function is part of every figure, which pulls the ratio of very
    // short kernels towards 1.
    for (int i = 0; i < calls; ++i) acc += call();
    const auto t1 = std::chrono::steady_clock::now();
    g_sink = acc;
    // Interruptions only add time, so the smallest batch is the closest to the real cost. A batch
    // of 50000 calls that takes 1 ms gives 20 ns per call; calls must not be 0.
    best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count() / calls);
  }
  return best;
}

void Row(const char* object, const char* slot, const char* level, const std::function<uint32_t()>& plain,
         const std::function<uint32_t()>& fast, int calls) {
  // Both sides run the same number of calls. The last column is plain over fast, so 30 ns against
  // 10 ns prints 3.00 and a value below 1 means the optimised routine is slower.
  const double p = Time(plain, calls), f = Time(fast, calls);
  std::printf("%-24s %-34s %-7s %12.1f %12.1f %9.2f\n", object, slot, level, p, f, f > 0 ? p / f : 0);
}


#if HVQ_X86_KERNELS
// The instruction-set levels the encoder's factories test, in their order, each with the word
// that adds it to the ones before (AVX2 with AVX).
struct Level {
  const char* name;
  // All of these bits must be present for the level to run; AVX2 therefore asks for two.
  uint32_t bits;
  void (*install_tq)(hvqTransQuantKernels*);
};
// Kept from oldest to newest, because the loops below stop at the first level the machine lacks
// and build each table on the ones before.
constexpr Level kLevels[] = {{"sse2", ns_util::kCpuSse2, InstallTransQuantSse2},
                             {"ssse3", ns_util::kCpuSsse3, InstallTransQuantSsse3},
                             {"sse41", ns_util::kCpuSse41, InstallTransQuantSse41},
                             {"avx2", ns_util::kCpuAvx2 | ns_util::kCpuAvx, InstallTransQuantAvx2}};

// Transform, quantisation and scan slots: for each level the slots its set installs, each timed
// against the plain routine of the slot. The quantisers and the DC transforms work in place:
// each call takes a block from a ring of eight copies of the input and refills the block four
// calls ahead (both timings include the same copy; the block a call reads was written long
// before, so no wide load waits on the copy's narrower stores).
void TransQuantRows(uint32_t machine, std::mt19937& rng, const uint8_t* blk, const uint8_t* blk2) {
  hvq::Result r = 0;
  // Created with flag word 0, which leaves the plain routine in every slot; the table is the
  // reference for all rows of this group.
  std::unique_ptr<hvqCEncTransQuant> plain_obj(hvqCEncTransQuant::Create(nullptr, 0, &r));
  if (plain_obj == nullptr) return;
  const hvqTransQuantKernels& p = plain_obj->kernels;
  const hvqFlatQuantTables& t = FlatQuantTables();
  constexpr int qp = 28;
  alignas(32) int16_t coefs[64], sparse[64], out[64];
  // Eight blocks of 128 bytes, each starting on a 32-byte boundary.
  alignas(32) static int16_t ring[8][64];
  unsigned next = 0;
  // Call 0 returns block 0 and refills block 4; block 0 is refilled at call 4 and returned again
  // at call 8. The byte count must cover all the coefficients the kernel overwrites, at 2 bytes
  // each: 32 for a 4x4 block, 8 for a 2x2 and 128 for an 8x8 or four 4x4.
  auto work_block = [&](size_t bytes) {
    int16_t* w = ring[next & 7];
    std::memcpy(ring[(next + 4) & 7], coefs, bytes);
    ++next;
    return w;
  };
  alignas(32) int16_t levels[64];
  uint8_t runs[64];
  int32_t last = 0, nz32[4];
  int nz[4];
  // Residual-like coefficients for the quantisers, and blocks of a few levels for the scans.
  for (int i = 0; i < 64; ++i) coefs[i] = static_cast<int16_t>(static_cast<int>(rng() % 601) - 300);
  // One position in four draws a level from -3 to 3, which may itself be 0, so about 14 of the 64
  // end up nonzero. The cast to int comes before the subtraction so that negative levels do not
  // wrap.
  for (int i = 0; i < 64; ++i) sparse[i] = rng() % 4 == 0 ? static_cast<int16_t>(static_cast<int>(rng() % 7) - 3) : 0;
  // The first four calls return blocks 0 to 3 before any refill has reached them, so the ring has
  // to start full.
  for (auto& block : ring) std::memcpy(block, coefs, sizeof coefs);
  const char* obj = "hvqCEncTransQuant";
  hvqTransQuantKernels word_table = p;  // the factory's table for the levels so far
  for (const Level& lv : kLevels) {
    if ((machine & lv.bits) != lv.bits) break;  // the factory's sets are cumulative
    // Starts from the plain table each time, so a slot differs from p only if this very level
    // installs it. word_table instead keeps what earlier levels installed.
    hvqTransQuantKernels k = p;
    lv.install_tq(&k);
    lv.install_tq(&word_table);
    const hvqTransQuantKernels& w = word_table;
    const char* l = lv.name;
// Prints a row only where the level replaces the slot. The body is variadic so that it may contain
// commas, and it runs once with f as the plain routine and once with f as the level's, on
// otherwise equal arguments.
#define TQ_ROW(slot, label, calls, ...)                                    \
  if (k.slot != p.slot) {                                                  \
    auto call = [&](decltype(p.slot) f) -> uint32_t { __VA_ARGS__ };      \
    Row(obj, label, l, [&] { return call(p.slot); }, [&] { return call(k.slot); }, calls); \
  }
    // The two DC kernels get only entry 0 of the QP's factor and bias rows, because DC
    // coefficients share one factor; the other quantisers below get the whole row. Each body
    // returns something the kernel produced, which keeps the work alive.
    TQ_ROW(DcHadamardQuant16, "hadamard_quant_dc_4x4", 50000,
           return uint32_t(f(work_block(32), t.mf4[qp][0], t.bias4[0][qp][0]));)
    TQ_ROW(DcHadamardQuant4, "hadamard_quant_dc_2x2", 50000,
           return uint32_t(f(work_block(8), t.mf4[qp][0], t.bias4[0][qp][0]));)
    TQ_ROW(Dct4x4, "dct_4x4", 50000, f(out, blk, 64, blk2, 64); return uint32_t(out[3]);)
    TQ_ROW(Dct4x4x4, "dct_4x4_quad", 20000, f(out, blk, 64, blk2, 64); return uint32_t(out[35]);)
    TQ_ROW(Dct8x8, "dct_8x8", 20000, f(out, blk, 64, blk2, 64); return uint32_t(out[35]);)
    TQ_ROW(Quant4x4, "quant_4x4", 50000,
           return uint32_t(f(work_block(32), t.mf4[qp], t.bias4[1][qp]));)
    TQ_ROW(Quant4x4x4, "quant_4x4_quad", 20000,
           return uint32_t(f(work_block(128), nz, t.mf4[qp], t.bias4[1][qp]));)
    TQ_ROW(Quant8x8, "quant_8x8", 20000,
           return uint32_t(f(work_block(128), t.mf8[qp], t.bias8[1][qp]));)
    TQ_ROW(Zigzag4x4, "zigzag_4x4", 50000, f(out, sparse); return uint32_t(out[5]);)
    TQ_ROW(Zigzag8x8, "zigzag_8x8", 20000, f(out, sparse, zigzag_8x8_order); return uint32_t(out[5]);)
    TQ_ROW(Split8x8, "zigzag_8x8_cavlc", 20000,
           f(out, sparse, nz32, zigzag_8x8_cavlc_order); return uint32_t(out[5] + nz32[1]);)
    TQ_ROW(RunLevel16, "run_level_16", 50000, return uint32_t(f(levels, runs, &last, sparse) + last);)
    TQ_ROW(RunLevel15, "run_level_15", 50000, return uint32_t(f(levels, runs, &last, sparse + 1) + last);)
    TQ_ROW(Score16, "run_score_16", 50000, return uint32_t(f(sparse));)
    TQ_ROW(Score15, "run_score_15", 50000, return uint32_t(f(sparse + 1));)
#undef TQ_ROW
    // As the coding paths call them, with the routines the factory installs for the levels up
    // to this one: each transform's output quantised at once (the quantiser's loads follow the
    // transform's stores).
    if (k.Dct4x4 != p.Dct4x4 || k.Quant4x4 != p.Quant4x4) {
      // No ring is needed here: the transform writes out afresh on every call before the quantiser
      // changes it in place.
      auto pair = [&](const hvqTransQuantKernels& kk) {
        kk.Dct4x4(out, blk, 64, blk2, 64);
        return uint32_t(kk.Quant4x4(out, t.mf4[qp], t.bias4[0][qp]));
      };
      // Takes w and not k: if a level replaces only one of the two routines, k would pair it with
      // a plain one, while w has the best routine installed so far for the other.
      Row(obj, "dct_4x4 then quant_4x4", l, [&] { return pair(p); }, [&] { return pair(w); }, 50000);
    }
    // The same pairing for four 4x4 blocks at once; the quantiser also fills nz, one entry for
    // each block.
    if (k.Dct4x4x4 != p.Dct4x4x4 || k.Quant4x4x4 != p.Quant4x4x4) {
      auto pair = [&](const hvqTransQuantKernels& kk) {
        kk.Dct4x4x4(out, blk, 64, blk2, 64);
        return uint32_t(kk.Quant4x4x4(out, nz, t.mf4[qp], t.bias4[1][qp]));
      };
      Row(obj, "dct_4x4_quad then quant_4x4_quad", l, [&] { return pair(p); }, [&] { return pair(w); }, 20000);
    }
    if (k.Dct8x8 != p.Dct8x8 || k.Quant8x8 != p.Quant8x8) {
      auto pair = [&](const hvqTransQuantKernels& kk) {
        kk.Dct8x8(out, blk, 64, blk2, 64);
        return uint32_t(kk.Quant8x8(out, t.mf8[qp], t.bias8[1][qp]));
      };
      Row(obj, "dct_8x8 then quant_8x8", l, [&] { return pair(p); }, [&] { return pair(w); }, 20000);
    }
  }
}

// The block distortion table: for each level the slots whose routine it changes (the table made
// with the levels up to it against the table made with the ones before), each timed against the
// plain routine of the slot. The intra mode-cost slots have no plain routine and are left out.
void DistortionRows(uint32_t machine, const uint8_t* blk, const uint8_t* blk2) {
  // In the order of the slots within a group, so slot first + i is the size kParts[i]. The four
  // sad_x4 slots use only the first four names.
  static const char* const kParts[7] = {"16x16", "16x8", "8x16", "8x8", "4x4", "8x4", "4x8"};
  struct Group {
    // A run of consecutive slots starting at first; a count of 1 prints the name without a block
    // size.
    int first, count;
    const char* name;
  };
  const Group groups[] = {{hvqCDistortion::sad_aligned_16x16, 1, "sad_aligned 16x16"},
                          {hvqCDistortion::sad_any, 7, "sad"},
                          {hvqCDistortion::satd_any, 7, "satd"},
                          {hvqCDistortion::satd_h8_any, 7, "satd_h8"},
                          {hvqCDistortion::sad_aligned_src, 7, "sad_aligned_src"},
                          {hvqCDistortion::satd_aligned_src, 7, "satd_aligned_src"},
                          {hvqCDistortion::satd_h8_aligned_src, 7, "satd_h8_aligned_src"},
                          {hvqCDistortion::sad_x4, 4, "sad_x4"},
                          {hvqCDistortion::equal_16x16_aligned_src, 1, "equal_16x16_aligned_src"},
                          {hvqCDistortion::equal_16x16_aligned, 1, "equal_16x16_aligned"}};
  std::unique_ptr<hvqCDistortion> plain(hvqCDistortion::Create(0));
  // Holds the table of the previous level. It starts as the plain one, so the first level is
  // compared with word 0.
  std::unique_ptr<hvqCDistortion> before(hvqCDistortion::Create(0));
  if (plain == nullptr || before == nullptr) return;
  uint32_t word = ns_util::kCpuBase | ns_util::kCpuMmx;
  for (const Level& lv : kLevels) {
    if ((machine & lv.bits) != lv.bits) break;  // the factory's sets are cumulative
    // Bits accumulate, so the AVX2 table is made with the SSE levels present as well, as on a real
    // processor.
    word |= lv.bits;
    std::unique_ptr<hvqCDistortion> now(hvqCDistortion::Create(word));
    if (now == nullptr) return;
    for (const Group& g : groups) {
      for (int i = 0; i < g.count; ++i) {
        const int slot = g.first + i;
        // The level left this slot alone, so its routine already had a row at an earlier level or
        // is still the plain one.
        if (now->SlotRoutine(slot) == before->SlotRoutine(slot)) continue;
        char label[48];
        if (g.count > 1) {
          std::snprintf(label, sizeof label, "%s %s (%d)", g.name, kParts[i], slot);
        } else {
          std::snprintf(label, sizeof label, "%s (%d)", g.name, slot);
        }
        // The first slot of each group is its 16x16 block, the largest and slowest, so it gets
        // fewer calls.
        const int calls = i == 0 ? 20000 : 50000;
        // These routines measure one block against four neighbours and write four results, so they
        // have their own signature and are fetched through SadX4 rather than called as a block
        // measure.
        if (g.first == hvqCDistortion::sad_x4) {
          int32_t o[4];
          const hvqFourNeighbourSad pf = plain->SadX4(i), ff = now->SadX4(i);
          Row("hvqCDistortion", label, lv.name, [&] { pf(blk, 64, blk2, 64, o); return uint32_t(o[0] + o[3]); },
              [&] { ff(blk, 64, blk2, 64, o); return uint32_t(o[0] + o[3]); }, calls);
        } else {
          const hvqBlockMeasure pf = plain->SlotRoutine(slot), ff = now->SlotRoutine(slot);
          // The equality tests run on equal blocks (the whole block is read).
          const uint8_t* b = g.first >= hvqCDistortion::equal_16x16_aligned_src ? blk : blk2;
          Row("hvqCDistortion", label, lv.name, [&] { return uint32_t(pf(blk, 64, b, 64)); },
              [&] { return uint32_t(ff(blk, 64, b, 64)); }, calls);
        }
      }
    }
    // The next level is then compared with this one and shows only its own changes.
    before = std::move(now);
  }
}
#endif

}  // namespace

int main() {
  const uint32_t machine = ns_util::CpuFlags();
  std::printf("machine flag word 0x%x\n", machine);
#if HVQ_X86_KERNELS
  // The rows below test these one by one, so a missing level skips its own rows without ending the
  // run.
  const bool sse2 = machine & ns_util::kCpuSse2, sse41 = machine & ns_util::kCpuSse41,
             avx2 = machine & ns_util::kCpuAvx2, popcnt = machine & ns_util::kCpuPopcnt;
  // A fixed seed repeats the same inputs from run to run. All inputs share this one sequence, so a
  // new draw changes everything drawn after it, and so does a block that is skipped for want of a
  // CPU flag.
  std::mt19937 rng(1);
  std::vector<uint8_t> pix(64 * 64), pix2(64 * 64);
  for (auto& v : pix) v = static_cast<uint8_t>(rng());
  // Each sample moves by -4 to 4 and wraps at the ends of the byte range: 254 + 4 becomes 2, and 2
  // - 4 becomes 254.
  for (size_t i = 0; i < pix2.size(); ++i) pix2[i] = static_cast<uint8_t>(pix[i] + rng() % 9 - 4);
  // Row 16, column 16 of the 64x64 picture, so a 16x16 block has at least 16 samples around it on
  // every side.
  const uint8_t* blk = pix.data() + 16 * 64 + 16;
  // The column widths repeat those in Row and must change with them.
  std::printf("\n%-24s %-34s %-7s %12s %12s %9s\n", "object", "slot", "level", "plain ns", "optimised ns", "speed-up");
  {
    // 32-byte aligned copies for the aligned distortion slots.
    alignas(32) static uint8_t a[64 * 64], b[64 * 64];
    std::memcpy(a, pix.data(), sizeof a);
    std::memcpy(b, pix2.data(), sizeof b);
    // The offset is 16 * 64 + 16 = 1040 bytes, so the block starts on a 16-byte boundary, and with
    // a stride of 64 so does each of its rows.
    TransQuantRows(machine, rng, a + 16 * 64 + 16, b + 16 * 64 + 16);
    DistortionRows(machine, a + 16 * 64 + 16, b + 16 * 64 + 16);
  }
  if (sse2) {
    Row("hvqCModeDecision", "mean_spread_16x16", "sse2", [&] { return uint32_t(mean_spread_16x16_c(blk, 64)); },
        [&] { return uint32_t(mean_spread_16x16_sse2(blk, 64)); }, 20000);
  }
  if (avx2) {
    Row("hvqCModeDecision", "mean_spread_16x16", "avx2", [&] { return uint32_t(mean_spread_16x16_c(blk, 64)); },
        [&] { return uint32_t(mean_spread_16x16_avx2(blk, 64)); }, 20000);
  }
  if (sse2) {
    // Luma is 16 rows at a stride of 32, which fills the 512 bytes exactly. The chroma sources are
    // merely other columns of the same picture, since a copy does not depend on the content.
    static uint8_t dy[16 * 32], du[8 * 16], dv[8 * 16];
    Row("hvqCModeDecision", "copy_mb", "sse2",
        [&] { copy_mb_c(dy, blk, 32, 64, du, blk + 8, dv, blk + 16); return uint32_t(dy[5]); },
        [&] { copy_mb_sse2(dy, blk, 32, 64, du, blk + 8, dv, blk + 16); return uint32_t(dy[5]); }, 20000);
  }
  if (sse41) {
    // A 16x16 block searched along 64 positions of a 200-sample-wide reference row band.
    std::vector<uint8_t> ref(200 * 16);
    for (auto& v : ref) v = static_cast<uint8_t>(rng());
    std::vector<uint16_t> costs(2048);
    // Small position costs from 0 to 36 that repeat, so the rate part varies along the line
    // without outweighing the distortion.
    for (size_t i = 0; i < costs.size(); ++i) costs[i] = static_cast<uint16_t>(i % 37);
    uint32_t bc;
    int bo;
    // Both sides get identical arguments, the plain SAD routine among them. One call covers 64
    // positions, hence the low call count.
    Row("hvqCMotionEstimate", "me_line_search_h (64)", "sse41",
        [&] { me_line_search_h_c(64, blk, 64, ref.data() + 8, 200, sad_16x16_c, costs.data(), 600, 600, 0, &bc, &bo); return bc; },
        [&] { me_line_search_h_16x16_sse41(64, blk, 64, ref.data() + 8, 200, sad_16x16_c, costs.data(), 600, 600, 0, &bc, &bo); return bc; },
        2000);
  }
  if (sse2) {
    alignas(16) uint8_t ranges[32];
    uint16_t counts[2];
    // Both sides clear the counters inside the timed call, so every call starts from the same
    // state and the cost of clearing is in both figures.
    Row("hvqCEncTextQuantRecon", "text_flat_lines_8x8", "sse2",
        [&] { counts[0] = counts[1] = 0; return text_flat_lines_8x8_c(blk, 64, 24, counts, ranges); },
        [&] { counts[0] = counts[1] = 0; return text_flat_lines_8x8_sse2(blk, 64, 24, counts, ranges); }, 20000);
    Row("hvqCEncTextQuantRecon", "text_flat_lines_16x16", "sse2",
        [&] { counts[0] = counts[1] = 0; return text_flat_lines_16x16_c(blk, 64, 24, counts, ranges); },
        [&] { counts[0] = counts[1] = 0; return text_flat_lines_16x16_sse2(blk, 64, 24, counts, ranges); }, 20000);
    // Nested because these rows use the same ranges and counts; the plain routine is timed again
    // beside each one.
    if (sse41) {
      Row("hvqCEncTextQuantRecon", "text_flat_lines_8x8", "sse41",
          [&] { counts[0] = counts[1] = 0; return text_flat_lines_8x8_c(blk, 64, 24, counts, ranges); },
          [&] { counts[0] = counts[1] = 0; return text_flat_lines_8x8_sse41(blk, 64, 24, counts, ranges); }, 20000);
      Row("hvqCEncTextQuantRecon", "text_flat_lines_16x16", "sse41",
          [&] { counts[0] = counts[1] = 0; return text_flat_lines_16x16_c(blk, 64, 24, counts, ranges); },
          [&] { counts[0] = counts[1] = 0; return text_flat_lines_16x16_sse41(blk, 64, 24, counts, ranges); }, 20000);
    }
    Row("hvqCEncTextQuantRecon", "text_range_sums_8x8", "sse2", [&] { return text_range_sums_8x8_c(blk, 24); },
        [&] { return text_range_sums_8x8_sse2(blk, 24); }, 50000);
    Row("hvqCEncTextQuantRecon", "text_range_sums_16x16", "sse2", [&] { return text_range_sums_16x16_c(blk, 24); },
        [&] { return text_range_sums_16x16_sse2(blk, 24); }, 50000);
  }
  {
    // The argument changes with every call, so the result cannot be computed once and reused.
    uint32_t m = 1;
    if (popcnt) {
      Row("hvqCEncTextQuantRecon", "popcount_16", "popcnt", [&] { return uint32_t(popcount_16_c(m++)); },
          [&] { return uint32_t(popcount_16_popcnt(m++)); }, 100000);
    }
    // Bit 15 is forced on so that a set bit exists even when the low 16 bits of m are 0: m = 65536
    // gives 15. The row needs no flag test, as its label names the processor family and not an
    // extension.
    Row("hvqCEncTextQuantRecon", "lowest_set_bit_16", "x86", [&] { return uint32_t(lowest_set_bit_16_c(m++ | 0x8000)); },
        [&] { return uint32_t(lowest_set_bit_16_x86(m++ | 0x8000)); }, 100000);
  }
  // Adaptive quantisation over a 1080p picture's 8160 macroblocks.
  const int mbs = 120 * 68;
  // Every array has room for eight macroblocks more than the count passed to the kernels. The
  // count, 8160, is a multiple of 16, so steps of 8 or 16 leave no remainder to time.
  std::vector<uint16_t> va(mbs + 8), vb(mbs + 8), sums(4 * (mbs + 8));
  std::vector<uint8_t> stats(2 * (mbs + 8));
  std::vector<uint32_t> sq(mbs + 8);
  std::vector<int8_t> off(mbs + 8);
  for (int i = 0; i < mbs; ++i) {
    va[i] = static_cast<uint16_t>(rng() % 3000), vb[i] = static_cast<uint16_t>(rng() % 3000);
    stats[2 * i + 1] = static_cast<uint8_t>(rng());
    // Built from the mean so that the two agree: sq less 256 times the squared mean lies between 0
    // and 99999. For a mean of 100 that is 2560000 plus the random part, and even a mean of 255
    // stays far below 32 bits.
    sq[i] = stats[2 * i + 1] * stats[2 * i + 1] * 256 + rng() % 100000;
    // Four sums below 16000 add up to at most 63996, which still fits 16 bits.
    for (int k = 0; k < 4; ++k) sums[4 * i + k] = static_cast<uint16_t>(rng() % 16000);
  }
  // Ascending, and the inputs stay below 3000, so the two 0xFFFF entries are not passed: 700 lies
  // above three thresholds and below the rest.
  const uint16_t thr[8] = {100, 300, 600, 1000, 1500, 2200, 0xFFFF, 0xFFFF};
  // Views the flat array as rows of four, so s4[i][k] is sums[4 * i + k].
  auto* s4 = reinterpret_cast<const uint16_t(*)[4]>(sums.data());
  if (sse41) {
    Row("hvqCAdaptQuant", "aq_classify (1080p)", "sse41", [&] { return uint32_t(aq_classify_c(va.data(), off.data(), thr, mbs)); },
        [&] { return uint32_t(aq_classify_sse41(va.data(), off.data(), thr, mbs)); }, 50);
    Row("hvqCAdaptQuant", "aq_classify2 (1080p)", "sse41",
        [&] { return uint32_t(aq_classify2_c(va.data(), vb.data(), off.data(), thr, thr, mbs)); },
        [&] { return uint32_t(aq_classify2_sse41(va.data(), vb.data(), off.data(), thr, thr, mbs)); }, 50);
  }
  if (sse2) {
    // These two rows write their results into va, replacing the random values, so they must stay
    // after the classification rows that read it.
    Row("hvqCAdaptQuant", "aq_variance_means (1080p)", "sse2",
        [&] { return uint32_t(aq_variance_means_c(stats.data(), sq.data(), va.data(), mbs)); },
        [&] { return uint32_t(aq_variance_means_sse2(stats.data(), sq.data(), va.data(), mbs)); }, 50);
    Row("hvqCAdaptQuant", "aq_variance_sums (1080p)", "sse2",
        [&] { return uint32_t(aq_variance_sums_c(s4, sq.data(), va.data(), mbs)); },
        [&] { return uint32_t(aq_variance_sums_sse2(s4, sq.data(), va.data(), mbs)); }, 50);
    int32_t a, b, c, d, q[4];
    // Only c is cleared before each call, on both sides, so that nothing carries over in it from
    // one call to the next.
    Row("hvqCBackgroundDetect", "bg_block_diff_8x8", "sse2",
        [&] { c = 0; bg_block_diff_8x8_c(&a, &b, &c, &d, q, blk, pix2.data() + 16 * 64 + 16, 64, 6); return uint32_t(a + d); },
        [&] { c = 0; bg_block_diff_8x8_sse2(&a, &b, &c, &d, q, blk, pix2.data() + 16 * 64 + 16, 64, 6); return uint32_t(a + d); },
        20000);
  }
  // Statistics: one 1080p band of 68 macroblock rows, type 127 and type 1.
  {
    // The height is 1088 and not 1080, because the kernels work in whole macroblocks: 68 rows of
    // 16.
    const int w = 1920, h = 1088;
    std::vector<uint8_t> cur(size_t{w} * h), ref(size_t{w} * h);
    for (size_t i = 0; i < cur.size(); ++i) cur[i] = static_cast<uint8_t>(rng()), ref[i] = static_cast<uint8_t>(cur[i] + rng() % 9 - 4);
    hvqCPicStats* p = nullptr;
    hvqCPicStats::Create(&p, nullptr, 0);
    // Create hands the object back through a bare pointer; from here on it is owned and is freed
    // at the end of the block.
    std::unique_ptr<hvqCPicStats> plain(p);
    // 0x7F has seven bits set, and the type 127 row below uses seven tables, 0 to 6.
    plain->Allocate(0x7F, w, h);
    for (int isa = 0; isa < 2; ++isa) {
      if (isa == 0 ? !sse2 : !avx2) continue;
      // The flag word is fixed for each pass rather than taken from the machine, so the SSE2 row
      // means the same on a processor that also has AVX2.
      hvqCPicStatsX86 fast(nullptr, isa == 0 ? 0x3 : 0x83);
      fast.Allocate(0x7F, w, h);
      // Returns an untyped pointer, so the cast at each use must name the type that belongs to
      // that table number. The arguments of all() do not follow the numbering: table 1 comes after
      // tables 2 and 3.
      auto T = [&](int t) { return fast.table(t); };
      uint32_t total = 0;
      const char* lv = isa == 0 ? "sse2" : "avx2";
      // The plain routine takes the first and last macroblock row (0 and 67), the fast one takes
      // counts (120 and 68). It also wants the threshold converted, whereas the plain one takes
      // 512 itself. Three calls are enough, as each reads both pictures in full.
      Row("hvqCPicStatsX86", "type 127 (1080p band)", lv,
          [&] { pic_stats_all_16x16_c(plain.get(), cur.data(), w, ref.data(), w, 0, h / 16 - 1, &total, 512); return total; },
          [&] {
            fast.all(cur.data(), w, ref.data(), w, w / 16, h / 16, &total, static_cast<hvqStatSad8x8*>(T(0)),
                     static_cast<hvqStatSum*>(T(2)), static_cast<hvqStatSqSum*>(T(3)), static_cast<hvqStatSsd*>(T(1)),
                     static_cast<hvqStatDiff8x8*>(T(4)), static_cast<hvqStatPeak8x8*>(T(5)),
                     static_cast<hvqStatChanged*>(T(6)), ChangeThreshold(512));
            return total;
          },
          3);
      // Only the SAD table is passed, so the gap to the row above shows what the other six
      // statistics cost.
      Row("hvqCPicStatsX86", "type 1 (1080p band)", lv,
          [&] { pic_stats_sad_16x16_c(plain.get(), cur.data(), w, ref.data(), w, 0, h / 16 - 1, &total, 0); return total; },
          [&] { fast.sad(cur.data(), w, ref.data(), w, w / 16, h / 16, &total, static_cast<hvqStatSad8x8*>(T(0))); return total; },
          3);
    }
    // Reads the same two pictures as the statistics, which is why it sits inside their block.
    if (sse2) {
      uint32_t sse = 0;
      Row("hvqCEncEvaluation", "enc_eval_16x16 (1080p)", "sse2",
          [&] { return enc_eval_16x16_c(cur.data(), ref.data(), w, w / 16, h / 16, &sse); },
          [&] { return enc_eval_16x16_sse2(cur.data(), ref.data(), w, w / 16, h / 16, &sse); }, 3);
    }
  }
  // Detectors.
  if (sse2) {
    // The plain routine takes the block size as an argument and serves every size; the optimised
    // one is written for 16x16 and must be given 16.
    Row("hvqCContentDetect", "smooth_line_test_16x16", "sse2", [&] { return uint32_t(smooth_line_test_c(blk, 64, 16)); },
        [&] { return uint32_t(smooth_line_test_16x16_sse2(blk, 64, 16)); }, 20000);
    Row("hvqCContentDetect", "flat_line_test_16x16", "sse2", [&] { return uint32_t(flat_line_test_c(blk, 64, 16)); },
        [&] { return uint32_t(flat_line_test_16x16_sse2(blk, 64, 16)); }, 20000);
    std::vector<uint8_t> maps(1024);
    // Four maps of 256 entries, each 0 or 1, laid end to end; the row below passes their starts at
    // 0, 256, 512 and 768.
    for (auto& v : maps) v = rng() % 2;
    uint32_t counts[5];
    // The counters are cleared within both timings, so each call counts from zero.
    Row("hvqCContentDetect", "colour_presence_count", "sse2",
        [&] { std::memset(counts, 0, sizeof counts); colour_presence_count_c(counts, maps.data(), maps.data() + 256, maps.data() + 512, maps.data() + 768); return counts[4]; },
        [&] { std::memset(counts, 0, sizeof counts); colour_presence_count_sse2(counts, maps.data(), maps.data() + 256, maps.data() + 512, maps.data() + 768); return counts[4]; },
        20000);
    // 8 x 8 blocks of 8x8 samples cover the 64x64 pictures exactly, so this row starts at their
    // first sample and not at blk.
    Row("hvqCSceneChangeDetect", "count_changed_blocks_8x8", "sse2",
        [&] { return uint32_t(count_changed_blocks_8x8_c(8, 8, pix.data(), 64, pix2.data(), 64, 320)); },
        [&] { return uint32_t(count_changed_blocks_8x8_sse2(8, 8, pix.data(), 64, pix2.data(), 64, 320)); }, 5000);
    if (avx2) {
      Row("hvqCSceneChangeDetect", "count_changed_blocks_8x8", "avx2",
          [&] { return uint32_t(count_changed_blocks_8x8_c(8, 8, pix.data(), 64, pix2.data(), 64, 320)); },
          [&] { return uint32_t(count_changed_blocks_8x8_avx2(8, 8, pix.data(), 64, pix2.data(), 64, 320)); }, 5000);
    }
  }
  if (sse41) {
    // Both records are written by every call, and the returned value adds a field of each so that
    // neither half of the work is unused.
    EdgeRecord h, v;
    Row("hvqCContentDetect", "edge_stats_thresh_16x16", "sse41",
        [&] { edge_stats_thresh_c(&h, &v, blk, 64, 16); return uint32_t(h.sum + v.sum); },
        [&] { edge_stats_thresh_16x16_sse41(&h, &v, blk, 64, 16); return uint32_t(h.sum + v.sum); }, 20000);
    // The same plain routine as above with size 8; the optimised side has a separate routine for
    // each size, so name and size argument must be changed together.
    Row("hvqCContentDetect", "edge_stats_thresh_8x8", "sse41",
        [&] { edge_stats_thresh_c(&h, &v, blk, 64, 8); return uint32_t(h.sum + v.sum); },
        [&] { edge_stats_thresh_8x8_sse41(&h, &v, blk, 64, 8); return uint32_t(h.sum + v.sum); }, 20000);
    Row("hvqCContentDetect", "edge_stats_16x16", "sse41", [&] { edge_stats_c(&h, &v, blk, 64, 16); return uint32_t(h.sum + v.sum); },
        [&] { edge_stats_16x16_sse41(&h, &v, blk, 64, 16); return uint32_t(h.sum + v.sum); }, 20000);
    Row("hvqCContentDetect", "edge_stats_8x8", "sse41", [&] { edge_stats_c(&h, &v, blk, 64, 8); return uint32_t(h.sum + v.sum); },
        [&] { edge_stats_8x8_sse41(&h, &v, blk, 64, 8); return uint32_t(h.sum + v.sum); }, 20000);
  }
#else
  // On other processors the flag word and this line are all that is printed.
  std::printf("no optimised encoder kernels on this processor family\n");
#endif
  // Zero whatever the timings were: a slow kernel, or an object that could not be created, shows
  // only in the printed rows.
  return 0;
}
