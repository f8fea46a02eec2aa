// ns_vpp::hvqCUpsample - method 5 ("upsample"): resizes a picture region to any other size with
// a separable cubic filter (Catmull-Rom), widened for reductions. Fixed point: coefficients with
// 14 fraction bits (a row sums to 16384), intermediate samples with 6 (source sample x 64).
// The one method that takes odd regions. Tables and buffers are cached across frames and
// rebuilt when the sizes or the blur change. Everything runs on the calling thread.
#pragma once

#include <cstdint>

#include "codec/util/thread_pool.h"
#include "vpp/algo_base.h"

namespace ns_vpp {

// (intermediate rows at the first tap, coefficients, target row, bytes in the row,
// intermediate row pitch in samples, taps)
using ResampleVFn = void (*)(const int16_t* src, const int16_t* coefs, uint8_t* dst, int count,
                             int pitch, int taps);
// (source at the first tap of the first row, coefficients, intermediate position, rows, source
// stride, intermediate row pitch in samples, bytes per pixel, taps)
using ResampleHFn = void (*)(const uint8_t* src, const int16_t* coefs, int16_t* dst, int rows,
                             int src_stride, int pitch, int bytes, int taps);

void UpsampleVertical(const int16_t* src, const int16_t* coefs, uint8_t* dst, int count, int pitch,
                      int taps);
void UpsampleHorizontal(const uint8_t* src, const int16_t* coefs, int16_t* dst, int rows,
                        int src_stride, int pitch, int bytes, int taps);

// The resampler's twelve slots: vertical 4, 8, 12 taps, then horizontal by taps (4, 8, 12) and
// bytes per pixel (1, 3, 4). Vertical slot = taps / 4 - 1; horizontal slot = 3 * (taps / 4) +
// bytes / 2.
struct UpsampleKernels {
  ResampleVFn v[3] = {};
  ResampleHFn h[9] = {};
};
// The optimised sets (SSE2, and the SSSE3 form of the 8-tap 1-byte slot); null entries keep
// what is there. Installed once at start-up, before any resampler is made.
void InstallUpsampleKernels(const UpsampleKernels* sse2, const UpsampleKernels* ssse3);

// The Catmull-Rom kernel (a = -0.5).
double cubic_kernel(double x);

class hvqCUpsample : public hvqIVppAlgoBase, public ns_util::hvqIThreadRoutine {
 public:
  static hvqCUpsample* Create(uint32_t cpu_flags);
  ~hvqCUpsample() override;

  hvq::Result Process(hvqVppPicture* src, hvqVppPicture* dst) override;
  hvq::Result SetParam(int type, void* value) override;
  // The resampler never splits its work: never reached.
  hvq::Result Run(int job) override;

  hvq::Result BuildTables(int sw, int sh, int dw, int dh);
  // Folds the entries m..e-1 of a coefficient row into the first m, so that they sum to 16384.
  static void FoldWeights(int16_t* row, int e, int m);

  struct FilterBlock {
    double offset = 0.5;
    double kernel_support = 2.0;
    double blur = 1.0;
    double scale = 0.0;    // per size
    double support = 0.0;  // per size
    int32_t taps = 0;      // per size
  };

  const UpsampleKernels& kernels() const { return kernels_; }
  const FilterBlock& horizontal() const { return hfilter_; }
  const FilterBlock& vertical() const { return vfilter_; }
  int block_count() const { return block_count_; }
  int thread_switch() const { return thread_switch_; }
  int thread_count() const { return thread_count_; }
  int rows_per_block() const { return rows_per_block_; }
  // Test seams: how often the tables were built, and an observer of every coefficient row a
  // pass uses after folding (axis 0 horizontal, 1 vertical; the row holds n taps from first).
  int table_builds() const { return table_builds_; }
  using RowObserver = void (*)(void* context, int axis, int plane, int index, int first,
                               const int16_t* row, int n);
  void SetRowObserver(RowObserver observer, void* context) {
    observer_ = observer;
    observer_context_ = context;
  }

 private:
  explicit hvqCUpsample(uint32_t cpu_flags);
  void FreeTables();
  hvq::Result FillAxes(int sw, int sh, int dw, int dh);
  void Horizontal(int plane, const uint8_t* src, int src_stride, int sw, int sh, int dw,
                  int bytes, int pitch);
  void Vertical(int plane, uint8_t* dst, int dst_stride, int sh, int dw, int dh, int bytes,
                int pitch);
  // Prepares row buffer 0 from a table row clipped to a plane of `size` samples; returns the
  // first source index and sets *n to the tap count.
  int PrepareRow(const int16_t* coefs, int taps, const int16_t* range, int size, int* n);

  FilterBlock hfilter_;
  FilterBlock vfilter_;
  int16_t* inter_ = nullptr;
  int64_t inter_capacity_ = 0;
  int16_t* hcoefs_ = nullptr;
  int16_t* vcoefs_ = nullptr;
  int16_t* hrange_ = nullptr;
  int16_t* vrange_ = nullptr;
  int16_t* row_buffers_ = nullptr;
  int row_width_ = 0;
  int sizes_[4] = {};
  int tables_valid_ = 0;
  int32_t blur_percent_ = 100;
  int block_count_ = 1;
  int rows_per_block_ = 0;
  ns_util::hvqCThreadMgrWrapper wrapper_;  // shares the engine's pool; never used
  // One job a band, were the work ever split (it is not: the switch stays 0).
  [[maybe_unused]] int jobs_[ns_util::hvqCThreadMgr::kMaxWorkers] = {};
  int thread_switch_ = 0;
  int thread_count_ = 1;
  UpsampleKernels kernels_;
  double (*kernel_fn_)(double) = cubic_kernel;
  int table_builds_ = 0;
  RowObserver observer_ = nullptr;
  void* observer_context_ = nullptr;
};

}  // namespace ns_vpp
