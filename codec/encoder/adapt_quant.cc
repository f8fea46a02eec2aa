/*
 * Turns per-macroblock picture statistics into a map of QP offsets and the frame's mean offset.
 * Apply runs per frame: it rebuilds the arrays when the mode changes, clears the map where no
 * offsets are wanted, and otherwise hands over to Spatial or SpatioTemporal. Both follow one
 * order: a variance pass fills a measure array and returns its sum, Thresholds scales that sum
 * into limits, and a classifier counts the limits each macroblock reaches. Init has to set the
 * picture size first, because Apply reuses it.
 */
#include "codec/encoder/adapt_quant.h"

#include <cstring>
#include <new>

#include "codec/frontend/enc_config.h"
#include "codec/util/memory.h"
#include "codec/util/simd_target.h"
#if HVQ_X86_KERNELS
#include "codec/encoder/x86/adapt_quant_x86.h"
#endif

#define HVQ_SITE_BASE 0xBE00

namespace ns_avc {

namespace {

// The row is the mode minus 1. With a mean variance of 500, mode 1 gives the thresholds 40, 162,
// 354, 707, 1560 and 6582, so a macroblock at the mean reaches three of them and gets offset 0.
constexpr double kSpatialFactors[2][6] = {
    {0.079808, 0.322666, 0.707996, 1.413208, 3.119288, 13.163978},
    {0.069832, 0.282333, 0.619497, 1.236557, 2.729377, 11.518481}};
constexpr double kTemporalFactors[6] = {0.023943, 0.0968,   0.212399,
                                        0.423962, 0.935786, 3.949194};

int Reached(uint16_t value, const uint16_t thr[8]) {
  int n = 0;
  for (int k = 0; k < 6; ++k) n += value >= thr[k];
  return n;
}

// t[i] = truncate(sum * f[i] / count) + 1, at most 0xFFFF; entries 6 and 7 stay 0xFFFF.
void Thresholds(int64_t sum, int count, const double* f, int used, uint16_t thr[8]) {
  for (int i = 0; i < 6; ++i) {
    if (i >= used) {
      thr[i] = 0xFFFF;
      continue;
    }
    const double t = static_cast<double>(sum) * f[i] / count;
    // The added 1 keeps a threshold at 1 or more, so a measure of 0 reaches none of them and a
    // wholly flat frame gets -3 everywhere.
    const int64_t v = static_cast<int64_t>(t) + 1;
    thr[i] = v > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(v);
  }
  thr[6] = thr[7] = 0xFFFF;
}

}  // namespace

int32_t aq_classify_c(const uint16_t value[], int8_t offset[], const uint16_t thr[8],
                      int count) {
  int32_t sum = 0;
  for (int i = 0; i < count; ++i) {
    offset[i] = static_cast<int8_t>(Reached(value[i], thr) - 3);
    sum += offset[i];
  }
  return sum;
}

int32_t aq_classify2_c(const uint16_t value_a[], const uint16_t value_b[], int8_t offset[],
                       const uint16_t thr_a[8], const uint16_t thr_b[8], int count) {
  int32_t sum = 0;
  for (int i = 0; i < count; ++i) {
    offset[i] = static_cast<int8_t>(Reached(value_a[i], thr_a) + Reached(value_b[i], thr_b) - 6);
    sum += offset[i];
  }
  return sum;
}

int32_t aq_variance_means_c(const uint8_t stats[], const uint32_t sqsum[], uint16_t var[],
                            int count) {
  int32_t sum = 0;
  for (int i = 0; i < count; ++i) {
    const uint32_t m = stats[2 * i + 1];
    // The sums cover 256 samples, so this is the mean square minus the squared mean. Half the
    // samples at 10 and half at 20 give 64000 >> 8 = 250 and 15 * 15 = 225, a variance of 25.
    var[i] = static_cast<uint16_t>((sqsum[i] >> 8) - m * m);
    sum += var[i];
  }
  return sum;
}

int32_t aq_variance_sums_c(const uint16_t sums[][4], const uint32_t sqsum[], uint16_t var[],
                           int count) {
  int32_t sum = 0;
  for (int i = 0; i < count; ++i) {
    const uint16_t total =
        static_cast<uint16_t>(sums[i][0] + sums[i][1] + sums[i][2] + sums[i][3]);
    const uint32_t m = total >> 8;
    var[i] = static_cast<uint16_t>((sqsum[i] >> 8) - m * m);
    sum += var[i];
  }
  return sum;
}

hvq::Result hvqCAdaptQuant::Create(uint32_t cpu_flags, uint32_t memory_context,
                                   hvqCAdaptQuant** out) {
  if (out == nullptr) return HVQ_FAIL(hvq::kNullArg);
#if HVQ_X86_KERNELS
  if ((cpu_flags & 0xF0000) == 0x10000) {
    *out = new (std::nothrow) hvqCAdaptQuantX86(memory_context, cpu_flags & 0xFF);
    return *out != nullptr ? 0 : HVQ_FAIL(hvq::kObjectAlloc);
  }
#else
  (void)cpu_flags;
#endif
  *out = new (std::nothrow) hvqCAdaptQuant(memory_context);
  return *out != nullptr ? 0 : HVQ_FAIL(hvq::kObjectAlloc);
}

hvqCAdaptQuant::hvqCAdaptQuant(uint32_t memory_context) : memory_context_(memory_context) {}

hvqCAdaptQuant::~hvqCAdaptQuant() { FreeArrays(); }

// Clears the pointers as well, because both Init and the destructor call this and must not release
// a block twice.
void hvqCAdaptQuant::FreeArrays() {
  ns_util::AlignedFree(offsets_);
  ns_util::AlignedFree(temporal_);
  ns_util::AlignedFree(spatial_);
  offsets_ = nullptr;
  temporal_ = spatial_ = nullptr;
}

hvq::Result hvqCAdaptQuant::Init(const hvqEncLayerConfig& settings, int width, int height) {
  FreeArrays();
  mode_ = settings.aq;
  // Partial macroblocks are dropped: a height of 1080 gives 67 rows, and the remaining 8 lines get
  // no offsets.
  width_mbs_ = width > 0 ? width / 16 : 0;
  height_mbs_ = height > 0 ? height / 16 : 0;
  mb_count_ = width_mbs_ * height_mbs_;
  length_ = mb_count_ + 7;
  max_qp_ = mode_ == 1 ? 36 : mode_ == 2 ? 37 : 51;
  frame_offset_ = 0;
  // Mode 0 leaves offset_map() null.
  if (mode_ == 0) return 0;
  offsets_ = static_cast<int8_t*>(ns_util::AlignedCalloc(length_, memory_context_, 0));
  if (mode_ == 1 || mode_ == 2) {
    temporal_ = static_cast<uint16_t*>(
        ns_util::AlignedCalloc(static_cast<int64_t>(length_) * 2, memory_context_, 0));
    spatial_ = static_cast<uint16_t*>(
        ns_util::AlignedCalloc(static_cast<int64_t>(length_) * 2, memory_context_, 0));
    if (temporal_ == nullptr || spatial_ == nullptr) {
      FreeArrays();
      return HVQ_FAIL(hvq::kBufferAlloc);
    }
  }
  if (offsets_ == nullptr) {
    FreeArrays();
    return HVQ_FAIL(hvq::kBufferAlloc);
  }
  return 0;
}

hvq::Result hvqCAdaptQuant::Apply(const hvqEncLayerConfig& settings, const hvqCPicStats* stats,
                                  int sequence_start, int frame_type, int frame_qp) {
  stats_ = stats;
  // A mode change frees and reallocates the map, so a pointer taken earlier from offset_map() is
  // no longer valid.
  if (settings.aq != mode_) {
    const hvq::Result r = Init(settings, width_mbs_ * 16, height_mbs_ * 16);
    if (hvq::Failed(r)) return r;
  }
  if (mode_ == 0) {
    frame_offset_ = 0;
    return 0;
  }
  // Modes other than 1 and 2 have no classification: they give no offsets either.
  if (frame_type == 4 || frame_qp <= 23 || (mode_ != 1 && mode_ != 2)) {
    // Clearing the map keeps the previous frame's offsets from being applied to this one.
    frame_offset_ = 0;
    if (offsets_ != nullptr) std::memset(offsets_, 0, length_);
    return 0;
  }
  // The spatial path does not need the SAD and SSD tables, so it can run when there is no earlier
  // picture to compare with.
  return sequence_start == 1 ? Spatial() : SpatioTemporal();
}

hvq::Result hvqCAdaptQuant::Spatial() {
  // The thresholds and the frame offset both divide by this count.
  if (mb_count_ == 0) return HVQ_FAIL(hvq::kNotAvailable);
  if (stats_ == nullptr || stats_->sum() == nullptr || stats_->sq_sum() == nullptr ||
      static_cast<int32_t>(stats_->width_mbs() * stats_->height_mbs()) < mb_count_) {
    return HVQ_FAIL(hvq::kNotReady);
  }
  // Table 2's 16-bit sums read as bytes: the odd byte of each is the sum / 256, the mean.
  const int64_t s = static_cast<uint32_t>(
      VarianceFromMeans(reinterpret_cast<const uint8_t*>(stats_->sum()),
                      reinterpret_cast<const uint32_t*>(stats_->sq_sum()), spatial_, mb_count_));
  Thresholds(s, mb_count_, kSpatialFactors[mode_ - 1], 6, spatial_thr_);
  const int32_t total = classify_(spatial_, offsets_, spatial_thr_, mb_count_);
  // Integer division rounds toward zero: a total of -250 over 100 macroblocks gives -2.
  frame_offset_ = static_cast<int8_t>(total / mb_count_);
  return 0;
}

hvq::Result hvqCAdaptQuant::SpatioTemporal() {
  if (mb_count_ == 0) return HVQ_FAIL(hvq::kNotAvailable);
  if (stats_ == nullptr || stats_->sum() == nullptr || stats_->sq_sum() == nullptr ||
      stats_->sad8x8() == nullptr || stats_->ssd() == nullptr ||
      static_cast<int32_t>(stats_->width_mbs() * stats_->height_mbs()) < mb_count_) {
    return HVQ_FAIL(hvq::kNotReady);
  }
  const int64_t s = static_cast<uint32_t>(
      VarianceFromMeans(reinterpret_cast<const uint8_t*>(stats_->sum()),
                      reinterpret_cast<const uint32_t*>(stats_->sq_sum()), spatial_, mb_count_));
  Thresholds(s, mb_count_, kSpatialFactors[mode_ - 1], 6, spatial_thr_);
  const int64_t t = static_cast<uint32_t>(
      VarianceFromSums(reinterpret_cast<const uint16_t(*)[4]>(stats_->sad8x8()),
                     reinterpret_cast<const uint32_t*>(stats_->ssd()), temporal_, mb_count_));
  // The temporal measure is the variance of the absolute differences, so an even brightness shift
  // of 5 scores 25 - 5 * 5 = 0. Mode 1 uses three thresholds and leaves the others at 0xFFFF,
  // which in practice limits its temporal share to three steps.
  Thresholds(t, mb_count_, kTemporalFactors, mode_ == 1 ? 3 : 6, temporal_thr_);
  const int32_t total =
      classify2_(spatial_, temporal_, offsets_, spatial_thr_, temporal_thr_, mb_count_);
  frame_offset_ = static_cast<int8_t>(total / mb_count_);
  return 0;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
