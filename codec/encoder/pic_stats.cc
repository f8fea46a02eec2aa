/*
 * Measures a source picture against a reference, macroblock by macroblock, and keeps the results
 * in per-macroblock tables. Compute turns the configuration into a set of tables, allocates them
 * if they are missing, cuts the picture into bands of rows and hands each band to the thread pool.
 * A pool job comes back through Run, which picks the StatsBand instance for that set and leaves a
 * SAD total in the band's own Job. Compute adds up those totals only after the pool has finished.
 * The grid that Compute works on is the one set by the last Allocate.
 */
#include "codec/encoder/pic_stats.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "codec/frontend/enc_config.h"
#include "codec/util/cpu.h"
#include "codec/util/memory.h"
#include "codec/util/simd_target.h"
#if HVQ_X86_KERNELS
#include "codec/encoder/x86/pic_stats_x86.h"
#endif

#define HVQ_SITE_BASE 0xBC00

namespace ns_avc {

// The integer form is level * 3 / 128. Level 512 gives 12 and 10922 gives 255, while 10923 would
// give 256, which no difference of two bytes can reach, so the cap starts there.
uint32_t ChangeThreshold(uint32_t level) {
  level &= 0xFFFF;
  if (level >= 10923) return 255;
  if (level >= 256) return level * 3 / 128;
  return 6;
}

namespace {

// One kernel for every table set: the compiler drops the tables a set does not name.
template <uint32_t kSet>
void StatsBand(hvqCPicStats* s, const uint8_t* src, int src_stride, const uint8_t* ref,
               int ref_stride, int first_row, int last_row, uint32_t* total, uint32_t level) {
  // Both row numbers are inclusive, so a last row below the first means an empty band, which
  // leaves *total as it was.
  if (s == nullptr || last_row < first_row) return;
  // Bit i of kSet stands for table i, so 0x40 asks for table 6.
  const uint32_t threshold = (kSet & 0x40) ? ChangeThreshold(level) : 0;
  const int w = static_cast<int>(s->width_mbs());
  // The pointers are not tested before they are written through. A caller may only run a set whose
  // tables are allocated, which Compute ensures by comparing the set with table_set_.
  auto* t0 = static_cast<hvqStatSad8x8*>(s->table(0));
  auto* t1 = static_cast<hvqStatSsd*>(s->table(1));
  auto* t2 = static_cast<hvqStatSum*>(s->table(2));
  auto* t3 = static_cast<hvqStatSqSum*>(s->table(3));
  auto* t4 = static_cast<hvqStatDiff8x8*>(s->table(4));
  auto* t5 = static_cast<hvqStatPeak8x8*>(s->table(5));
  auto* t6 = static_cast<hvqStatChanged*>(s->table(6));
  uint32_t band_total = 0;
  for (int row = first_row; row <= last_row; ++row) {
    for (int col = 0; col < w; ++col) {
      const int mb = row * w + col;
      uint32_t ssd = 0, sum = 0, sq = 0, changed = 0;
      // Bit 0 of b moves right and bit 1 moves down. Block 3 of the macroblock at column 2, row 1
      // starts at x = 40, y = 24.
      for (int b = 0; b < 4; ++b) {
        const int x0 = col * 16 + (b & 1) * 8;
        const int y0 = row * 16 + (b >> 1) * 8;
        uint32_t sad = 0, peak = 0;
        int32_t diff = 0;
        for (int y = 0; y < 8; ++y) {
          // The row offset is widened to 64 bits before the multiplication, so a tall picture with
          // a large stride cannot overflow int.
          const uint8_t* ps = src + static_cast<int64_t>(y0 + y) * src_stride + x0;
          const uint8_t* pr = ref + static_cast<int64_t>(y0 + y) * ref_stride + x0;
          for (int x = 0; x < 8; ++x) {
            const int s0 = ps[x];
            // Tables 2 and 3 describe the source alone: with set 0x0C the reference samples are
            // never read.
            if constexpr ((kSet & 0x0C) != 0) {
              sum += static_cast<uint32_t>(s0);
              sq += static_cast<uint32_t>(s0 * s0);
            }
            // 0x73 covers tables 0, 1, 4, 5 and 6, which all derive from the same sample
            // difference.
            if constexpr ((kSet & 0x73) != 0) {
              const int d = s0 - pr[x];
              const uint32_t a = static_cast<uint32_t>(d < 0 ? -d : d);
              sad += a;
              ssd += a * a;
              diff += d;
              if (a > peak) peak = a;
              if (a >= threshold) ++changed;
            }
          }
        }
        if constexpr ((kSet & 0x01) != 0) {
          // An 8x8 SAD is at most 64 * 255 = 16320, so it fits 16 bits, and the signed sum stored
          // in table 4 fits int16_t for the same reason.
          t0[mb].sad[b] = static_cast<uint16_t>(sad);
          band_total += sad;
        }
        if constexpr ((kSet & 0x10) != 0) t4[mb].sum[b] = static_cast<int16_t>(diff);
        if constexpr ((kSet & 0x20) != 0) t5[mb].peak[b] = static_cast<uint8_t>(peak);
      }
      if constexpr ((kSet & 0x02) != 0) t1[mb] = static_cast<int32_t>(ssd);
      // The largest sum is 256 * 255 = 65280, just inside uint16_t. The squares need the 32-bit
      // tables, since they reach 256 * 65025.
      if constexpr ((kSet & 0x04) != 0) t2[mb] = static_cast<uint16_t>(sum);
      if constexpr ((kSet & 0x08) != 0) t3[mb] = static_cast<int32_t>(sq);
      if constexpr ((kSet & 0x40) != 0) t6[mb] = static_cast<uint16_t>(changed);
    }
  }
  *total += band_total;
}

}  // namespace

// The template argument of each wrapper equals the kernel type that Run dispatches on: 0x01 is 1,
// 0x0C is 12, 0x0F is 15, 0x71 is 113, 0x7D is 125 and 0x7F is 127.
void pic_stats_sad_16x16_c(hvqCPicStats* s, const uint8_t* a, int as, const uint8_t* b, int bs,
                           int f, int l, uint32_t* t, uint32_t v) {
  StatsBand<0x01>(s, a, as, b, bs, f, l, t, v);
}
void pic_stats_sum_16x16_c(hvqCPicStats* s, const uint8_t* a, int as, const uint8_t* b, int bs,
                           int f, int l, uint32_t* t, uint32_t v) {
  StatsBand<0x0C>(s, a, as, b, bs, f, l, t, v);
}
void pic_stats_sad_ssd_16x16_c(hvqCPicStats* s, const uint8_t* a, int as, const uint8_t* b,
                               int bs, int f, int l, uint32_t* t, uint32_t v) {
  StatsBand<0x0F>(s, a, as, b, bs, f, l, t, v);
}
void pic_stats_diff_16x16_c(hvqCPicStats* s, const uint8_t* a, int as, const uint8_t* b, int bs,
                            int f, int l, uint32_t* t, uint32_t v) {
  StatsBand<0x71>(s, a, as, b, bs, f, l, t, v);
}
void pic_stats_sum_diff_16x16_c(hvqCPicStats* s, const uint8_t* a, int as, const uint8_t* b,
                                int bs, int f, int l, uint32_t* t, uint32_t v) {
  StatsBand<0x7D>(s, a, as, b, bs, f, l, t, v);
}
void pic_stats_all_16x16_c(hvqCPicStats* s, const uint8_t* a, int as, const uint8_t* b, int bs,
                           int f, int l, uint32_t* t, uint32_t v) {
  StatsBand<0x7F>(s, a, as, b, bs, f, l, t, v);
}

hvq::Result hvqCPicStats::Create(hvqCPicStats** out, ns_util::hvqCThreadMgrWrapper* owner,
                                 uint32_t cpu_flags) {
  if (out == nullptr) return HVQ_FAIL(hvq::kNullArg);
  *out = nullptr;
  hvqCPicStats* s = nullptr;
#if HVQ_X86_KERNELS
  // A word with the base bits but neither SSE2 nor AVX2 (no processor reports one) would leave
  // the SIMD class without kernels: it gets the plain class.
  if ((cpu_flags & 0xF0000) == 0x10000 && (cpu_flags & 0xFE) != 0 &&
      (cpu_flags & (ns_util::kCpuSse2 | ns_util::kCpuAvx2)) != 0) {
    s = new (std::nothrow) hvqCPicStatsX86(owner, cpu_flags & 0xFF);
  } else {
    s = new (std::nothrow) hvqCPicStats(owner);
  }
#else
  (void)cpu_flags;
  s = new (std::nothrow) hvqCPicStats(owner);
#endif
  if (s == nullptr) return HVQ_FAIL(hvq::kObjectAlloc);
  // The constructor has no way to return an error, so a failed pointer array shows up here as
  // null, and *out stays null.
  if (s->tables_ == nullptr) {
    delete s;
    return HVQ_FAIL(hvq::kObjectAlloc);
  }
  *out = s;
  return 0;
}

hvqCPicStats::hvqCPicStats(ns_util::hvqCThreadMgrWrapper* owner) : owner_(owner) {
  // The trailing parentheses set every pointer to null, which is how the other methods recognise a
  // table that was not allocated.
  tables_ = new (std::nothrow) void*[kTables]();
}

hvqCPicStats::~hvqCPicStats() {
  FreeTables();
  delete[] tables_;
}

// Each bit stands for a need of one of the encoder's tools, not for a table; TableSet does that
// translation. The md_level test counts only when rc_mode is 0, because the rate control bits
// already include 0x2.
uint32_t hvqCPicStats::AnalysisBits(const hvqEncLayerConfig& c) {
  uint32_t bits = 0;
  if (c.rc_mode != 0) {
    bits = 0x3;
  } else if (c.md_level == 2 || c.md_level == 3) {
    bits = 0x2;
  }
  if (c.aq != 0) bits |= 0xC;
  if (c.bgd != 0) bits |= 0x10;
  // Weighted prediction keeps its proposal only when the weighted reference lowers the
  // picture's activity: the 8x8 SADs must be measured for that comparison.
  if (c.wp_copy == 1) bits |= 0x2;
  return bits;
}

// Several needs may share a table, so the sets are merged. Adaptive quantisation alone (0xC) gives
// 0x0C | 0x03 = 0x0F, and with background detection (0x1C) the result is 0x7F, all seven tables.
uint32_t hvqCPicStats::TableSet(uint32_t bits) {
  uint32_t set = 0;
  if (bits & 0x01) set |= 0x0C;
  if (bits & 0x02) set |= 0x01;
  if (bits & 0x04) set |= 0x0C;
  if (bits & 0x08) set |= 0x03;
  if (bits & 0x10) set |= 0x71;
  return set;
}

void hvqCPicStats::FreeTables() {
  if (tables_ == nullptr) return;
  for (int i = 0; i < kTables; ++i) {
    ns_util::AlignedFree(tables_[i]);
    tables_[i] = nullptr;
  }
  // Clearing the set makes the next Compute allocate again. The grid size is kept, because Compute
  // passes it back to Allocate.
  table_set_ = 0;
}

void hvqCPicStats::TakeFrom(const hvqCPicStats& other, uint32_t table_set) {
  // Entry counts follow from the grid, so copying between different grids would run past a buffer.
  // A mismatch leaves both the tables and the activity unchanged.
  if (tables_ == nullptr || other.tables_ == nullptr || width_mbs_ != other.width_mbs_ ||
      height_mbs_ != other.height_mbs_) {
    return;
  }
  const size_t count = static_cast<size_t>(width_mbs_) * height_mbs_;
  for (int i = 0; i < kTables; ++i) {
    // A table missing on either side is skipped; nothing is allocated here and table_set_ does not
    // change.
    if ((table_set & (1u << i)) == 0 || tables_[i] == nullptr || other.tables_[i] == nullptr) continue;
    std::memcpy(tables_[i], other.tables_[i], count * kEntrySize[i]);
  }
  // The activity is taken over even when table_set leaves out table 0.
  total_activity_ = other.total_activity_;
}

void hvqCPicStats::ClearTables() {
  if (tables_ == nullptr) return;
  const size_t count = static_cast<size_t>(width_mbs_) * height_mbs_;
  for (int i = 0; i < kTables; ++i) {
    if (tables_[i] != nullptr) std::memset(tables_[i], 0, count * kEntrySize[i]);
  }
}

hvq::Result hvqCPicStats::Allocate(uint32_t table_set, int width, int height) {
  if (tables_ == nullptr) return HVQ_FAIL(hvq::kBufferAlloc);
  // Old tables go before the size is checked, so after any failure below this point the object
  // holds no tables.
  FreeTables();
  if (width < 0 || height < 0) return HVQ_FAIL(hvq::kSize);
  // The division drops a partial macroblock row: a height of 1080 gives 67 rows, not 68. The old
  // height is still needed for the comparison that follows, so it is overwritten only afterwards.
  const uint32_t rows = static_cast<uint32_t>(height / 16);
  // Bands made for another height would leave rows out: they are made again at the next Compute.
  if (rows != height_mbs_) band_count_ = 0;
  width_mbs_ = static_cast<uint32_t>(width / 16);
  height_mbs_ = rows;
  const int64_t count = static_cast<int64_t>(width_mbs_) * height_mbs_;
  for (int i = 0; i < kTables; ++i) {
    if ((table_set & (1u << i)) == 0) continue;
    // The extra 32 bytes are not counted by ClearTables or TakeFrom. They also keep the request
    // above zero for an empty grid.
    tables_[i] = ns_util::AlignedCalloc(count * kEntrySize[i] + 32, 0, 0);
    if (tables_[i] == nullptr) {
      // Tables already made in this loop are released too, so a caller finds either the whole set
      // or nothing.
      FreeTables();
      return HVQ_FAIL(hvq::kBufferAlloc);
    }
  }
  table_set_ = table_set & 0x7F;
  return 0;
}

hvq::Result hvqCPicStats::SetBands() {
  if (owner_ == nullptr) return HVQ_FAIL(hvq::kNullArg);
  int count = owner_->thread_count();
  // jobs_ has kMaxBands slots, so more threads than that do not lead to more bands.
  if (count > kMaxBands) count = kMaxBands;
  if (count < 1) count = 1;
  bands_.set_scale(0);
  ns_util::hvqCPairList::Split(0, &bands_, 1, height_mbs_, &count);
  // Split receives count by address, so the value is read back after the call.
  band_count_ = static_cast<uint32_t>(count);
  return 0;
}

hvq::Result hvqCPicStats::Run(int arg) {
  if (arg < 0 || arg >= kMaxBands) return HVQ_FAIL(hvq::kNullArg);
  // Every band index has its own Job, so workers add to separate totals and need no lock for them.
  Job& job = jobs_[arg];
  const hvqAnalysisPicture* s = job.source;
  const hvqAnalysisPicture* r = job.reference;
  if (s == nullptr || r == nullptr) return HVQ_FAIL(hvq::kNullArg);
  PicStatsRoutine routine = nullptr;
  // The labels are table sets in decimal: 113 is 0x71, which means tables 0, 4, 5 and 6.
  switch (job.kernel_type) {
    case 1: routine = pic_stats_sad_16x16_c; break;
    case 12: routine = pic_stats_sum_16x16_c; break;
    case 15: routine = pic_stats_sad_ssd_16x16_c; break;
    case 113: routine = pic_stats_diff_16x16_c; break;
    case 125: routine = pic_stats_sum_diff_16x16_c; break;
    case 127: routine = pic_stats_all_16x16_c; break;
    // Type 0, which Compute gives to a band that starts below the picture, ends here as a success
    // with a total of 0.
    default: return 0;
  }
  const uint32_t level = (job.kernel_type & 0x40) ? r->noise_level : 0;
  routine(this, s->y, s->luma_stride, r->y, r->luma_stride, static_cast<int>(job.first_row),
          static_cast<int>(job.last_row), &job.total, level);
  return 0;
}

hvq::Result hvqCPicStats::Compute(const hvqAnalysisPicture* source,
                                  const hvqAnalysisPicture* reference,
                                  const hvqEncLayerConfig& config, uint32_t selector,
                                  uint32_t flags) {
  const uint32_t enabled = AnalysisBits(config);
  const uint32_t wanted = TableSet(selector & enabled);
  // Only missing tables cause an allocation. With 0x0F present, a wanted 0x01 keeps all four; a
  // wanted 0x71 replaces them, and their contents are lost.
  if ((wanted & ~table_set_) != 0) {
    if (hvq::Failed(Allocate(wanted, static_cast<int>(width_mbs_ * 16),
                             static_cast<int>(height_mbs_ * 16)))) {
      return HVQ_FAIL(9);
    }
  }
  const uint32_t k = TableSet(flags & enabled);
  // Writing to a table that was never allocated would go through a null pointer, so flags may not
  // ask for more than exists.
  if ((k & ~table_set_) != 0) return HVQ_FAIL(95);
  if (k == 0) {
    // With nothing to measure, readers get zeros and not the previous picture's values. This exit
    // comes before the pointer checks, so pictures and pool may be null here.
    ClearTables();
    total_activity_ = 0;
    return 0;
  }
  if (owner_ == nullptr || owner_->pool() == nullptr) return HVQ_FAIL(hvq::kNullArg);
  if (source == nullptr || reference == nullptr || source->y == nullptr ||
      reference->y == nullptr) {
    return HVQ_FAIL(hvq::kNullArg);
  }
  // The kernels read whole macroblocks of both pictures: neither may be smaller than the tables.
  const int64_t need_w = static_cast<int64_t>(width_mbs_) * 16;
  const int64_t need_h = static_cast<int64_t>(height_mbs_) * 16;
  if (source->width < need_w || source->height < need_h || reference->width < need_w ||
      reference->height < need_h) {
    return HVQ_FAIL(hvq::kSize);
  }
  // The band list is built on first use and again after Allocate has seen a new height.
  if (band_count_ == 0) SetBands();
  ns_util::hvqCThreadMgr* pool = owner_->pool();
  uint32_t bands = band_count_;
  const auto& e = bands_.entries();
  for (uint32_t i = 0; i < bands; ++i) {
    Job& job = jobs_[i];
    job.first_row = e[i].first;
    job.last_row = e[i].second;
    // A band list made for more rows than the picture has now stops at the last row.
    if (job.last_row >= height_mbs_) job.last_row = height_mbs_ == 0 ? 0 : height_mbs_ - 1;
    job.kernel_type = height_mbs_ == 0 || job.first_row >= height_mbs_ ? 0 : k;
    job.source = source;
    job.reference = reference;
    // The routines add to the total, so it has to start from zero. All jobs are filled before the
    // first one is handed to the pool.
    job.total = 0;
  }
  for (uint32_t i = 0; i < bands; ++i) {
    const hvq::Result r = pool->Run(this, static_cast<int>(i));
    if (hvq::Failed(r)) {
      // Bands already started still use jobs_ and both pictures, so they must finish before the
      // error is returned.
      pool->WaitAll();
      return r;
    }
  }
  hvq::Result r = pool->WaitAll();
  if (hvq::Succeeded(r)) {
    const int taken = pool->TakeResult();
    if (taken != 0) r = static_cast<hvq::Result>(taken);
  }
  if (hvq::Failed(r)) return r;
  uint32_t total = 0;
  for (uint32_t i = 0; i < bands; ++i) total += jobs_[i].total;
  // The activity is replaced only after every band has succeeded. It stays 0 for a set without
  // table 0, such as type 12.
  total_activity_ = total;
  return 0;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
