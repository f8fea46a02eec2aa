// ns_vpp::hvqCDenoise - method 4 ("denoise"): smooths one picture without earlier ones, an
// edge-preserving 3x3 filter on luma and a fixed 5x5 low-pass on both chroma planes. The
// rectangle to filter comes in the target's 16-byte parameter block; pictures larger than
// 640x360 are cut into bands of even row counts that run on the worker pool.
#pragma once

#include <cstdint>

#include "codec/util/thread_pool.h"
#include "vpp/algo_base.h"

namespace ns_vpp {

// (source row, target row, source stride, width): writes width samples of the target row from
// the source row and its neighbour rows.
using DenoiseRowFn = void (*)(const uint8_t* src, uint8_t* dst, int src_stride, int width);
// (source, target, source stride): eight consecutive target samples.
using DenoiseBlockFn = void (*)(const uint8_t* src, uint8_t* dst, int src_stride);

// Row filters: luma copies samples 0 and w-1, runs the bilateral block on (w-2)/8 groups from
// sample 1 and the 3x3 smoothing on the rest; chroma copies two samples at each end, runs the
// 5x5 block on (w-4)/8 groups from sample 2 and the 3x3 smoothing on the rest.
void DenoiseRowSigma(const uint8_t* src, uint8_t* dst, int src_stride, int width);
void DenoiseRowSmooth(const uint8_t* src, uint8_t* dst, int src_stride, int width);
// Eight consecutive samples from src (the first sample's position).
void Sigma3x3Block8(const uint8_t* src, uint8_t* dst, int src_stride);
void Smooth5x5Block8(const uint8_t* src, uint8_t* dst, int src_stride);
// The 3x3 [1 2 1] smoothing of one sample (truncating).
uint8_t denoise_smooth3x3_c(const uint8_t* src, int src_stride);

// The four-slot table: the sigma and the 5x5 block of eight samples, the luma and the chroma row
// filter. The algorithm calls the row slots; each row form calls the block and run kernels of its
// own instruction set directly, never through the block slots.
struct DenoiseKernels {
  DenoiseBlockFn Sigma3x3Block8 = nullptr;
  DenoiseBlockFn Smooth5x5Block8 = nullptr;
  DenoiseRowFn DenoiseRowSigma = nullptr;
  DenoiseRowFn DenoiseRowSmooth = nullptr;
};
// The optimised sets (SSE2 by flag 0x2, then the AVX2 set by 0x80); null entries
// keep what is there. Installed once at start-up, before any object is made.
void InstallDenoiseKernels(const DenoiseKernels* sse2, const DenoiseKernels* avx);

class hvqCDenoise : public hvqIVppAlgoBase, public ns_util::hvqIThreadRoutine {
 public:
  // hvqCDenoiseX86 when the flag word's bits 0xf0000 are exactly 0x10000; null without memory.
  static hvqCDenoise* Create(uint32_t cpu_flags);
  ~hvqCDenoise() override = default;

  hvq::Result Process(hvqVppPicture* src, hvqVppPicture* dst) override;
  hvq::Result SetParam(int type, void* value) override;
  hvq::Result Run(int job) override;

  struct Rect {
    int32_t x = 0, y = 0, width = 0, height = 0;
  };
  struct Job {
    const hvqVppPicture* src = nullptr;
    hvqVppPicture* dst = nullptr;
    Rect target;  // the target's region
    Rect band;
  };

  // Filters band b of the planes the mask names (chroma with everything halved).
  void FilterBand(const Rect& band, const Rect& target, const hvqVppPicture* src,
                  hvqVppPicture* dst);
  // Rows counted from the plane top, each starting at column band.x: the first `border` rows
  // and those from target.height - border on are copied, the rest filtered.
  static void FilterRows(const uint8_t* src, uint8_t* dst, const Rect& target, const Rect& band,
                         int src_stride, int dst_stride, DenoiseRowFn filter, int border);

  const DenoiseKernels& kernels() const { return kernels_; }
  int thread_count() const { return thread_count_; }
  const Job& job(int i) const { return jobs_[i]; }

 protected:
  explicit hvqCDenoise(uint32_t cpu_flags);

  int32_t plane_mask_ = 7;
  int32_t thread_count_ = 1;
  int32_t thread_switch_ = 1;
  ns_util::hvqCThreadMgrWrapper wrapper_;
  Job jobs_[ns_util::hvqCThreadMgr::kMaxWorkers];
  DenoiseKernels kernels_;
};

class hvqCDenoiseX86 : public hvqCDenoise {
 public:
  explicit hvqCDenoiseX86(uint32_t cpu_flags);
};

}  // namespace ns_vpp
