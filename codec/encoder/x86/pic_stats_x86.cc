/*
 * Binds the picture statistics class to the kernels the processor supports and runs them on one
 * band of macroblock rows. The constructor fills six function slots from the CPU flags. Run then
 * turns a job into plane pointers, table positions and a threshold, and calls the slot that
 * matches the job's kernel type.
 */
#include "codec/encoder/x86/pic_stats_x86.h"

#include <cstddef>

#include "codec/util/cpu.h"

#define HVQ_SITE_BASE 0xBC80

namespace ns_avc {

hvqCPicStatsX86::hvqCPicStatsX86(ns_util::hvqCThreadMgrWrapper* owner, uint32_t cpu_flags_low)
    : hvqCPicStats(owner) {
  // Without either flag the slots stay null, and Run calls them unchecked.
  if (cpu_flags_low & ns_util::kCpuSse2) {
    sad = pic_stats_sad_16x16_sse2;
    sum = pic_stats_sum_16x16_sse2;
    sad_ssd = pic_stats_sad_ssd_16x16_sse2;
    diff = pic_stats_diff_16x16_sse2;
    sum_diff = pic_stats_sum_diff_16x16_sse2;
    all = pic_stats_all_16x16_sse2;
  }
  // Must come after the SSE2 block: when both flags are set, these assignments replace all six
  // slots.
  if (cpu_flags_low & ns_util::kCpuAvx2) {
    sad = pic_stats_sad_16x16_avx2;
    sum = pic_stats_sum_16x16_avx2;
    sad_ssd = pic_stats_sad_ssd_16x16_avx2;
    diff = pic_stats_diff_16x16_avx2;
    sum_diff = pic_stats_sum_diff_16x16_avx2;
    all = pic_stats_all_16x16_avx2;
  }
}

// The plain Run's checks and arguments, the band's rows handed to the slot of its type.
hvq::Result hvqCPicStatsX86::Run(int arg) {
  Job* j = job(arg);
  if (j == nullptr) return HVQ_FAIL(hvq::kNullArg);
  const hvqAnalysisPicture* s = j->source;
  const hvqAnalysisPicture* r = j->reference;
  if (s == nullptr || r == nullptr) return HVQ_FAIL(hvq::kNullArg);
  // last_row is inclusive, so rows 3 to 5 make 3 rows; an empty band counts as success and leaves
  // the job untouched.
  if (j->last_row < j->first_row) return 0;
  const int columns = static_cast<int>(width_mbs());
  const int rows = static_cast<int>(j->last_row - j->first_row + 1);
  if (columns <= 0) return 0;
  const ptrdiff_t first = static_cast<ptrdiff_t>(j->first_row);
  const uint8_t* cur = s->y + first * 16 * s->luma_stride;
  const uint8_t* ref = r->y + first * 16 * r->luma_stride;
  // Index of the band's first macroblock in the picture-wide tables: with 120 columns and first
  // row 2 it is 240.
  const size_t mb = static_cast<size_t>(first) * static_cast<size_t>(columns);
  // Compute made sure the tables of the type exist; the others stay null.
  auto at = [&](int t) -> void* {
    // Entry sizes differ by table, so the offset is counted in bytes. A missing table stays null
    // instead of becoming a bad offset pointer.
    char* base = static_cast<char*>(table(t));
    return base != nullptr ? base + mb * static_cast<size_t>(kEntrySize[t]) : nullptr;
  };
  auto* t0 = static_cast<hvqStatSad8x8*>(at(0));
  auto* t1 = static_cast<hvqStatSsd*>(at(1));
  auto* t2 = static_cast<hvqStatSum*>(at(2));
  auto* t3 = static_cast<hvqStatSqSum*>(at(3));
  auto* t4 = static_cast<hvqStatDiff8x8*>(at(4));
  auto* t5 = static_cast<hvqStatPeak8x8*>(at(5));
  auto* t6 = static_cast<hvqStatChanged*>(at(6));
  const uint32_t threshold = (j->kernel_type & 0x40) ? ChangeThreshold(r->noise_level) : 0;
  const int cs = s->luma_stride, rs = r->luma_stride;
  // The type is a bit set of tables: 113 = 1 + 16 + 32 + 64 means tables 0, 4, 5 and 6. Arguments
  // do not follow table order: t1 comes after t2 and t3. Type 12 passes no total.
  switch (j->kernel_type) {
    case 1: sad(cur, cs, ref, rs, columns, rows, &j->total, t0); break;
    case 12: sum(cur, cs, columns, rows, t2, t3); break;
    case 15: sad_ssd(cur, cs, ref, rs, columns, rows, &j->total, t0, t2, t3, t1); break;
    case 113: diff(cur, cs, ref, rs, columns, rows, &j->total, t0, t4, t5, t6, threshold); break;
    case 125: sum_diff(cur, cs, ref, rs, columns, rows, &j->total, t0, t2, t3, t4, t5, t6, threshold); break;
    case 127: all(cur, cs, ref, rs, columns, rows, &j->total, t0, t2, t3, t1, t4, t5, t6, threshold); break;
    default: break;
  }
  return 0;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
