// Picture statistics: before a picture is coded it is measured against a reference source
// picture (or itself) macroblock by macroblock into up to seven per-macroblock tables, in bands
// of macroblock rows on the encoder's worker pool. Rate control, adaptive quantisation,
// background detection and the long-term background reference read the tables.
#pragma once

#include <cstdint>

#include "codec/api/result.h"
#include "codec/util/pair_list.h"
#include "codec/util/thread_pool.h"

namespace ns_avc {

struct hvqEncLayerConfig;

// What the analysis tools read of a source picture: its planes and geometry, its frame type
// (0 P, 2 IDR, 3 I, 4 skip), the noise level background detection stored with it (a
// macroblock SAD: level / 256 is the mean absolute difference per sample) and the luma measure
// (sum of its luma samples) weighted-prediction estimation stored with it.
struct hvqAnalysisPicture {
  const uint8_t* y = nullptr;
  const uint8_t* u = nullptr;
  const uint8_t* v = nullptr;
  int32_t width = 0, height = 0;
  int32_t luma_stride = 0, chroma_stride = 0;
  uint8_t frame_type = 0;
  uint16_t noise_level = 0;
  uint32_t luma_measure = 0;
  int32_t frame_num = 0;
  uint8_t temporal_id = 0;
};

// Entry layouts of the seven tables (one entry per macroblock, raster order, luma only,
// differences are source - reference).
struct hvqStatSad8x8 { uint16_t sad[4]; };       // table 0: SAD of each 8x8 block
using hvqStatSsd = int32_t;                       // table 1: sum of squared differences
using hvqStatSum = uint16_t;                      // table 2: sum of the source samples
using hvqStatSqSum = int32_t;                     // table 3: sum of squares of the source
struct hvqStatDiff8x8 { int16_t sum[4]; };        // table 4: signed difference sums (mod 2^16)
struct hvqStatPeak8x8 { uint8_t peak[4]; };       // table 5: largest absolute difference
using hvqStatChanged = uint16_t;                  // table 6: samples at or above the threshold

// The change threshold of table 6 from a picture's noise level: six times the mean per-sample
// difference, at least 6, at most 255.
uint32_t ChangeThreshold(uint32_t level);

class hvqCPicStats;

// The plain per-band routines of the six kernel types (1, 12, 15, 113, 125, 127). They write
// the tables at rows first_row..last_row and add every 8x8 SAD to *total; level is the
// reference's noise level (read only by the types with table 6).
using PicStatsRoutine = void (*)(hvqCPicStats* stats, const uint8_t* src, int src_stride,
                                 const uint8_t* ref, int ref_stride, int first_row,
                                 int last_row, uint32_t* total, uint32_t level);
void pic_stats_sad_16x16_c(hvqCPicStats*, const uint8_t*, int, const uint8_t*, int, int, int,
                           uint32_t*, uint32_t);
void pic_stats_sum_16x16_c(hvqCPicStats*, const uint8_t*, int, const uint8_t*, int, int, int,
                           uint32_t*, uint32_t);
void pic_stats_sad_ssd_16x16_c(hvqCPicStats*, const uint8_t*, int, const uint8_t*, int, int,
                               int, uint32_t*, uint32_t);
void pic_stats_diff_16x16_c(hvqCPicStats*, const uint8_t*, int, const uint8_t*, int, int, int,
                            uint32_t*, uint32_t);
void pic_stats_sum_diff_16x16_c(hvqCPicStats*, const uint8_t*, int, const uint8_t*, int, int,
                                int, uint32_t*, uint32_t);
void pic_stats_all_16x16_c(hvqCPicStats*, const uint8_t*, int, const uint8_t*, int, int, int,
                           uint32_t*, uint32_t);

class hvqCPicStats : public ns_util::hvqIThreadRoutine {
 public:
  static constexpr int kTables = 7;
  static constexpr int kMaxBands = 8;

  struct Job {
    uint32_t first_row = 0, last_row = 0;
    uint32_t kernel_type = 0;
    const hvqAnalysisPicture* source = nullptr;
    const hvqAnalysisPicture* reference = nullptr;
    uint32_t total = 0;
  };

  // hvqCPicStatsX86 (given the flag word's low byte) on an x86 build when the word's bits
  // 0xF0000 equal 0x10000 and it has SSE2 or AVX2, else the plain class.
  static hvq::Result Create(hvqCPicStats** out, ns_util::hvqCThreadMgrWrapper* owner,
                            uint32_t cpu_flags);
  explicit hvqCPicStats(ns_util::hvqCThreadMgrWrapper* owner);
  ~hvqCPicStats() override;
  hvqCPicStats(const hvqCPicStats&) = delete;
  hvqCPicStats& operator=(const hvqCPicStats&) = delete;

  // The band job (arg = band index).
  hvq::Result Run(int arg) override;
  // Measures source against reference. selector decides which tables must exist, flags which
  // are computed now.
  virtual hvq::Result Compute(const hvqAnalysisPicture* source,
                              const hvqAnalysisPicture* reference,
                              const hvqEncLayerConfig& config, uint32_t selector, uint32_t flags);

  static uint32_t AnalysisBits(const hvqEncLayerConfig& config);
  static uint32_t TableSet(uint32_t bits);
  hvq::Result Allocate(uint32_t table_set, int width, int height);
  hvq::Result SetBands();
  // Takes the tables of table_set (both objects of the same grid) and the activity of
  // another measurement, which replaces this one's (the weighted reference's statistics).
  void TakeFrom(const hvqCPicStats& other, uint32_t table_set);
  void ClearTables();
  void FreeTables();

  uint32_t table_set() const { return table_set_; }
  uint32_t width_mbs() const { return width_mbs_; }
  uint32_t height_mbs() const { return height_mbs_; }
  uint32_t total_activity() const { return total_activity_; }
  int band_count() const { return static_cast<int>(band_count_); }
  const ns_util::hvqCPairList& bands() const { return bands_; }
  void* table(int i) const { return i >= 0 && i < kTables ? tables_[i] : nullptr; }
  const hvqStatSad8x8* sad8x8() const { return static_cast<hvqStatSad8x8*>(tables_[0]); }
  const hvqStatSsd* ssd() const { return static_cast<hvqStatSsd*>(tables_[1]); }
  const hvqStatSum* sum() const { return static_cast<hvqStatSum*>(tables_[2]); }
  const hvqStatSqSum* sq_sum() const { return static_cast<hvqStatSqSum*>(tables_[3]); }
  const hvqStatDiff8x8* diff8x8() const { return static_cast<hvqStatDiff8x8*>(tables_[4]); }
  const hvqStatPeak8x8* peak8x8() const { return static_cast<hvqStatPeak8x8*>(tables_[5]); }
  const hvqStatChanged* changed() const { return static_cast<hvqStatChanged*>(tables_[6]); }

  static constexpr int kEntrySize[kTables] = {8, 4, 2, 4, 8, 4, 2};

 protected:
  // The band job of a Run argument; null outside 0..kMaxBands - 1.
  const Job* job(int arg) const { return arg >= 0 && arg < kMaxBands ? &jobs_[arg] : nullptr; }
  Job* job(int arg) { return arg >= 0 && arg < kMaxBands ? &jobs_[arg] : nullptr; }

 private:
  uint32_t table_set_ = 0;
  uint32_t width_mbs_ = 0, height_mbs_ = 0;
  void** tables_ = nullptr;
  uint32_t total_activity_ = 0;
  ns_util::hvqCThreadMgrWrapper* owner_ = nullptr;
  Job jobs_[kMaxBands];
  ns_util::hvqCPairList bands_;
  uint32_t band_count_ = 0;
};

}  // namespace ns_avc
