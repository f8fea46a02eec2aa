// Background detection: for every P picture, the macroblocks that did not change against the
// reference source picture beyond noise (the static map, 1 = static), the share of them, and
// the picture's noise level, which sets the change threshold of the next measurements. It
// works from the picture statistics and looks at the chroma planes directly.
#pragma once

#include <cstdint>

#include "codec/api/result.h"
#include "codec/encoder/pic_stats.h"

namespace ns_avc {

struct hvqEncLayerConfig;

// Difference statistics of an 8x8 block pair (d = b - a, one stride for both): sum of |d|, the
// absolute sum of d, the largest |d| (kept when larger than the incoming value), the number of
// samples with |d| >= threshold and the signed sums of the four 4x4 quadrants.
using BgBlockDiffRoutine = void (*)(int32_t* sum_abs, int32_t* abs_sum, int32_t* max_abs,
                                    int32_t* count, int32_t quad_sum[4], const uint8_t* pix_a,
                                    const uint8_t* pix_b, int stride, uint32_t threshold);
void bg_block_diff_8x8_c(int32_t* sum_abs, int32_t* abs_sum, int32_t* max_abs, int32_t* count,
                         int32_t quad_sum[4], const uint8_t* pix_a, const uint8_t* pix_b,
                         int stride, uint32_t threshold);

class hvqCBackgroundDetect {
 public:
  // Per-macroblock classification record.
  struct MbRecord {
    uint16_t abs_sum;  // |sum of the four 8x8 signed difference sums|
    uint16_t sad;      // sum of the four 8x8 SADs
    uint16_t spread;   // largest minus smallest signed sum
    uint8_t peak;      // largest 8x8 peak
    uint8_t low_peak;  // smallest 8x8 peak
    uint8_t candidate;
    uint8_t chroma_moved;
  };

  static hvq::Result Create(hvqCBackgroundDetect** out, uint32_t memory_context);
  explicit hvqCBackgroundDetect(uint32_t memory_context);
  virtual ~hvqCBackgroundDetect();
  hvqCBackgroundDetect(const hvqCBackgroundDetect&) = delete;
  hvqCBackgroundDetect& operator=(const hvqCBackgroundDetect&) = delete;

  hvq::Result Init(const hvqEncLayerConfig& settings, int width, int height);
  void Reset();
  // reference: the reference source picture; stats: the statistics of source against it
  // (tables 0, 4, 5 and 6). Writes the source's noise level.
  hvq::Result Detect(const hvqAnalysisPicture* reference, const hvqCPicStats* stats,
                     const hvqEncLayerConfig& settings, hvqAnalysisPicture* source);

  void set_activity(uint32_t activity) { activity_ = activity; }
  const uint8_t* static_map() const { return static_map_; }
  int32_t static_share() const { return static_share_; }
  uint16_t noise_level() const { return noise_level_; }
  const MbRecord* records() const { return records_; }
  int32_t mb_count() const { return mb_count_; }
  int32_t width_mbs() const { return width_mbs_; }
  int32_t height_mbs() const { return height_mbs_; }
  uint16_t change_threshold() const { return change_threshold_; }
  BgBlockDiffRoutine chroma_measure() const { return chroma_measure_; }

 private:
  void FreeArrays();
  bool ChromaPasses(int col, int row) const;
  int EdgeSum(const uint8_t* src, const uint8_t* ref, int col, int row, int side) const;
  void Classify(const hvqCPicStats* stats);
  void BuildMap();

  uint32_t memory_context_ = 0;
  const uint8_t* src_y_ = nullptr;
  const uint8_t* src_u_ = nullptr;
  const uint8_t* src_v_ = nullptr;
  const uint8_t* ref_y_ = nullptr;
  const uint8_t* ref_u_ = nullptr;
  const uint8_t* ref_v_ = nullptr;
  int32_t luma_stride_ = 0, chroma_stride_ = 0;
  int32_t width_mbs_ = 0, height_mbs_ = 0, mb_count_ = 0;
  const hvqCPicStats* stats_ = nullptr;
  uint8_t* static_map_ = nullptr;
  int32_t static_share_ = 0;
  uint32_t activity_ = 0;
  uint16_t noise_level_ = 0;
  int32_t mode_ = 0;
  MbRecord* records_ = nullptr;
  BgBlockDiffRoutine chroma_measure_ = bg_block_diff_8x8_c;
  uint16_t change_threshold_ = 6;
};

}  // namespace ns_avc
