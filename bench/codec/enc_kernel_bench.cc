// Per-kernel speed of the encoder's optimised kernels of mode decision, motion search, text
// macroblocks, adaptive quantisation, background detection, picture statistics, evaluation and
// the detectors: each timed with its plain routine on the same seeded random inputs (a 1080p
// band for the statistics, a 720p picture for the evaluation). Prints one line per kernel the
// machine can run; asserts nothing.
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

namespace {

using namespace ns_avc;

volatile uint32_t g_sink;

// Nanoseconds per call: the best of seven batches.
double Time(const std::function<uint32_t()>& call, int calls) {
  double best = 1e30;
  for (int batch = 0; batch < 7; ++batch) {
    uint32_t acc = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) acc += call();
    const auto t1 = std::chrono::steady_clock::now();
    g_sink = acc;
    best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count() / calls);
  }
  return best;
}

void Row(const char* object, const char* slot, const char* level, const std::function<uint32_t()>& plain,
         const std::function<uint32_t()>& fast, int calls) {
  const double p = Time(plain, calls), f = Time(fast, calls);
  std::printf("%-24s %-30s %-7s %12.1f %12.1f %9.2f\n", object, slot, level, p, f, f > 0 ? p / f : 0);
}

}  // namespace

int main() {
  const uint32_t machine = ns_util::CpuFlags();
  std::printf("machine flag word 0x%x\n", machine);
#if HVQ_X86_KERNELS
  const bool sse2 = machine & ns_util::kCpuSse2, sse41 = machine & ns_util::kCpuSse41,
             avx2 = machine & ns_util::kCpuAvx2, popcnt = machine & ns_util::kCpuPopcnt;
  std::mt19937 rng(1);
  std::vector<uint8_t> pix(64 * 64), pix2(64 * 64);
  for (auto& v : pix) v = static_cast<uint8_t>(rng());
  for (size_t i = 0; i < pix2.size(); ++i) pix2[i] = static_cast<uint8_t>(pix[i] + rng() % 9 - 4);
  const uint8_t* blk = pix.data() + 16 * 64 + 16;
  std::printf("\n%-24s %-30s %-7s %12s %12s %9s\n", "object", "slot", "level", "plain ns", "optimised ns", "speed-up");
  if (sse2) {
    Row("hvqCModeDecision", "mean_spread_16x16", "sse2", [&] { return uint32_t(mean_spread_16x16_c(blk, 64)); },
        [&] { return uint32_t(mean_spread_16x16_sse2(blk, 64)); }, 20000);
  }
  if (avx2) {
    Row("hvqCModeDecision", "mean_spread_16x16", "avx2", [&] { return uint32_t(mean_spread_16x16_c(blk, 64)); },
        [&] { return uint32_t(mean_spread_16x16_avx2(blk, 64)); }, 20000);
  }
  if (sse2) {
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
    for (size_t i = 0; i < costs.size(); ++i) costs[i] = static_cast<uint16_t>(i % 37);
    uint32_t bc;
    int bo;
    Row("hvqCMotionEstimate", "me_line_search_h (64)", "sse41",
        [&] { me_line_search_h_c(64, blk, 64, ref.data() + 8, 200, sad_16x16_c, costs.data(), 600, 600, 0, &bc, &bo); return bc; },
        [&] { me_line_search_h_16x16_sse41(64, blk, 64, ref.data() + 8, 200, sad_16x16_c, costs.data(), 600, 600, 0, &bc, &bo); return bc; },
        2000);
  }
  if (sse2) {
    alignas(16) uint8_t ranges[32];
    uint16_t counts[2];
    Row("hvqCEncTextQuantRecon", "text_flat_lines_8x8", "sse2",
        [&] { counts[0] = counts[1] = 0; return text_flat_lines_8x8_c(blk, 64, 24, counts, ranges); },
        [&] { counts[0] = counts[1] = 0; return text_flat_lines_8x8_sse2(blk, 64, 24, counts, ranges); }, 20000);
    Row("hvqCEncTextQuantRecon", "text_flat_lines_16x16", "sse2",
        [&] { counts[0] = counts[1] = 0; return text_flat_lines_16x16_c(blk, 64, 24, counts, ranges); },
        [&] { counts[0] = counts[1] = 0; return text_flat_lines_16x16_sse2(blk, 64, 24, counts, ranges); }, 20000);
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
    uint32_t m = 1;
    if (popcnt) {
      Row("hvqCEncTextQuantRecon", "popcount_16", "popcnt", [&] { return uint32_t(popcount_16_c(m++)); },
          [&] { return uint32_t(popcount_16_popcnt(m++)); }, 100000);
    }
    Row("hvqCEncTextQuantRecon", "lowest_set_bit_16", "x86", [&] { return uint32_t(lowest_set_bit_16_c(m++ | 0x8000)); },
        [&] { return uint32_t(lowest_set_bit_16_x86(m++ | 0x8000)); }, 100000);
  }
  // Adaptive quantisation over a 1080p picture's 8160 macroblocks.
  const int mbs = 120 * 68;
  std::vector<uint16_t> va(mbs + 8), vb(mbs + 8), sums(4 * (mbs + 8));
  std::vector<uint8_t> stats(2 * (mbs + 8));
  std::vector<uint32_t> sq(mbs + 8);
  std::vector<int8_t> off(mbs + 8);
  for (int i = 0; i < mbs; ++i) {
    va[i] = static_cast<uint16_t>(rng() % 3000), vb[i] = static_cast<uint16_t>(rng() % 3000);
    stats[2 * i + 1] = static_cast<uint8_t>(rng());
    sq[i] = stats[2 * i + 1] * stats[2 * i + 1] * 256 + rng() % 100000;
    for (int k = 0; k < 4; ++k) sums[4 * i + k] = static_cast<uint16_t>(rng() % 16000);
  }
  const uint16_t thr[8] = {100, 300, 600, 1000, 1500, 2200, 0xFFFF, 0xFFFF};
  auto* s4 = reinterpret_cast<const uint16_t(*)[4]>(sums.data());
  if (sse41) {
    Row("hvqCAdaptQuant", "aq_classify (1080p)", "sse41", [&] { return uint32_t(aq_classify_c(va.data(), off.data(), thr, mbs)); },
        [&] { return uint32_t(aq_classify_sse41(va.data(), off.data(), thr, mbs)); }, 50);
    Row("hvqCAdaptQuant", "aq_classify2 (1080p)", "sse41",
        [&] { return uint32_t(aq_classify2_c(va.data(), vb.data(), off.data(), thr, thr, mbs)); },
        [&] { return uint32_t(aq_classify2_sse41(va.data(), vb.data(), off.data(), thr, thr, mbs)); }, 50);
  }
  if (sse2) {
    Row("hvqCAdaptQuant", "aq_variance_means (1080p)", "sse2",
        [&] { return uint32_t(aq_variance_means_c(stats.data(), sq.data(), va.data(), mbs)); },
        [&] { return uint32_t(aq_variance_means_sse2(stats.data(), sq.data(), va.data(), mbs)); }, 50);
    Row("hvqCAdaptQuant", "aq_variance_sums (1080p)", "sse2",
        [&] { return uint32_t(aq_variance_sums_c(s4, sq.data(), va.data(), mbs)); },
        [&] { return uint32_t(aq_variance_sums_sse2(s4, sq.data(), va.data(), mbs)); }, 50);
    int32_t a, b, c, d, q[4];
    Row("hvqCBackgroundDetect", "bg_block_diff_8x8", "sse2",
        [&] { c = 0; bg_block_diff_8x8_c(&a, &b, &c, &d, q, blk, pix2.data() + 16 * 64 + 16, 64, 6); return uint32_t(a + d); },
        [&] { c = 0; bg_block_diff_8x8_sse2(&a, &b, &c, &d, q, blk, pix2.data() + 16 * 64 + 16, 64, 6); return uint32_t(a + d); },
        20000);
  }
  // Statistics: one 1080p band of 68 macroblock rows, type 127 and type 1.
  {
    const int w = 1920, h = 1088;
    std::vector<uint8_t> cur(size_t{w} * h), ref(size_t{w} * h);
    for (size_t i = 0; i < cur.size(); ++i) cur[i] = static_cast<uint8_t>(rng()), ref[i] = static_cast<uint8_t>(cur[i] + rng() % 9 - 4);
    hvqCPicStats* p = nullptr;
    hvqCPicStats::Create(&p, nullptr, 0);
    std::unique_ptr<hvqCPicStats> plain(p);
    plain->Allocate(0x7F, w, h);
    for (int isa = 0; isa < 2; ++isa) {
      if (isa == 0 ? !sse2 : !avx2) continue;
      hvqCPicStatsX86 fast(nullptr, isa == 0 ? 0x3 : 0x83);
      fast.Allocate(0x7F, w, h);
      auto T = [&](int t) { return fast.table(t); };
      uint32_t total = 0;
      const char* lv = isa == 0 ? "sse2" : "avx2";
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
      Row("hvqCPicStatsX86", "type 1 (1080p band)", lv,
          [&] { pic_stats_sad_16x16_c(plain.get(), cur.data(), w, ref.data(), w, 0, h / 16 - 1, &total, 0); return total; },
          [&] { fast.sad(cur.data(), w, ref.data(), w, w / 16, h / 16, &total, static_cast<hvqStatSad8x8*>(T(0))); return total; },
          3);
    }
    if (sse2) {
      uint32_t sse = 0;
      Row("hvqCEncEvaluation", "enc_eval_16x16 (1080p)", "sse2",
          [&] { return enc_eval_16x16_c(cur.data(), ref.data(), w, w / 16, h / 16, &sse); },
          [&] { return enc_eval_16x16_sse2(cur.data(), ref.data(), w, w / 16, h / 16, &sse); }, 3);
    }
  }
  // Detectors.
  if (sse2) {
    Row("hvqCContentDetect", "smooth_line_test_16x16", "sse2", [&] { return uint32_t(smooth_line_test_c(blk, 64, 16)); },
        [&] { return uint32_t(smooth_line_test_16x16_sse2(blk, 64, 16)); }, 20000);
    Row("hvqCContentDetect", "flat_line_test_16x16", "sse2", [&] { return uint32_t(flat_line_test_c(blk, 64, 16)); },
        [&] { return uint32_t(flat_line_test_16x16_sse2(blk, 64, 16)); }, 20000);
    std::vector<uint8_t> maps(1024);
    for (auto& v : maps) v = rng() % 2;
    uint32_t counts[5];
    Row("hvqCContentDetect", "colour_presence_count", "sse2",
        [&] { std::memset(counts, 0, sizeof counts); colour_presence_count_c(counts, maps.data(), maps.data() + 256, maps.data() + 512, maps.data() + 768); return counts[4]; },
        [&] { std::memset(counts, 0, sizeof counts); colour_presence_count_sse2(counts, maps.data(), maps.data() + 256, maps.data() + 512, maps.data() + 768); return counts[4]; },
        20000);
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
    EdgeRecord h, v;
    Row("hvqCContentDetect", "edge_stats_thresh_16x16", "sse41",
        [&] { edge_stats_thresh_c(&h, &v, blk, 64, 16); return uint32_t(h.sum + v.sum); },
        [&] { edge_stats_thresh_16x16_sse41(&h, &v, blk, 64, 16); return uint32_t(h.sum + v.sum); }, 20000);
    Row("hvqCContentDetect", "edge_stats_thresh_8x8", "sse41",
        [&] { edge_stats_thresh_c(&h, &v, blk, 64, 8); return uint32_t(h.sum + v.sum); },
        [&] { edge_stats_thresh_8x8_sse41(&h, &v, blk, 64, 8); return uint32_t(h.sum + v.sum); }, 20000);
    Row("hvqCContentDetect", "edge_stats_16x16", "sse41", [&] { edge_stats_c(&h, &v, blk, 64, 16); return uint32_t(h.sum + v.sum); },
        [&] { edge_stats_16x16_sse41(&h, &v, blk, 64, 16); return uint32_t(h.sum + v.sum); }, 20000);
    Row("hvqCContentDetect", "edge_stats_8x8", "sse41", [&] { edge_stats_c(&h, &v, blk, 64, 8); return uint32_t(h.sum + v.sum); },
        [&] { edge_stats_8x8_sse41(&h, &v, blk, 64, 8); return uint32_t(h.sum + v.sum); }, 20000);
  }
#else
  std::printf("no optimised encoder kernels on this processor family\n");
#endif
  return 0;
}
