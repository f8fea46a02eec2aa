// ns_vpp::hvqCDering - method 18: removes ringing around edges from a decoded luma plane. Every
// inner 8x8 block gets its dominant line direction (one of four); a primary filter runs along
// it with a threshold that grows with the block's directional contrast, then a weaker
// secondary filter across it. The decoder hands its macroblock information before each picture
// so that only coarsely coded blocks are filtered, and passes chroma through itself.
#pragma once

#include <cstdint>
#include <memory>

#include "codec/util/thread_pool.h"
#include "vpp/algo_base.h"

namespace ns_vpp {

// The decoder's macroblock information as deringing reads it (kept by reference): both tables
// have one byte per 16x16 macroblock, row-major with (width + 15) / 16 per row.
struct hvqDeringMbInfo {
  uint8_t unused;
  uint8_t pictureLevel;
  const uint8_t* kinds;
  const uint8_t* levels;
};

// (block, stride, var_out): the direction 0..3 with its directional contrast stored through
// var_out, or -1 (contrast -1) when all four costs are 0. Directions by (row step, column step): 0 (-1, +1), 1 (0, +1), 2 (+1, +1), 3 (+1, 0).
using DeringFindDirFn = int (*)(const uint8_t* block, int stride, int* var_out);
// (output block, output pitch, input block, input stride, threshold, direction).
using DeringPrimaryFn = void (*)(uint8_t* out, int out_pitch, const uint8_t* in, int in_stride,
                                 int threshold, int direction);
// (target block, target stride, primary block, primary pitch, unfiltered block, unfiltered
// stride, threshold, direction).
using DeringSecondaryFn = void (*)(uint8_t* dst, int dst_stride, const uint8_t* primary,
                                   int primary_pitch, const uint8_t* orig, int orig_stride,
                                   int threshold, int direction);

int DeringFindDirection(const uint8_t* block, int stride, int* var_out);
void DeringFilterDirectional(uint8_t* out, int out_pitch, const uint8_t* in, int in_stride,
                             int threshold, int direction);
void DeringFilterOrthogonal(uint8_t* dst, int dst_stride, const uint8_t* primary,
                            int primary_pitch, const uint8_t* orig, int orig_stride,
                            int threshold, int direction);

struct DeringKernels {
  DeringFindDirFn DeringFindDirection = nullptr;
  DeringPrimaryFn DeringFilterDirectional = nullptr;
  DeringSecondaryFn DeringFilterOrthogonal = nullptr;
};
// The SSE2 set (a null entry keeps the plain routine); installed once at start-up.
void InstallDeringKernels(const DeringKernels* sse2);

// Hands the chroma of a W x H region from source to target for the luma-only passes (deringing,
// contrast enhancement): I420/I444 both planes at the halved (I444: full) region when both
// differ, NV12 the interleaved plane from its start when it differs; nothing between pictures
// of different formats.
void PassChromaThrough(const hvqVppPicture& src, hvqVppPicture* dst, int w, int h);

class hvqCDering : public hvqIVppAlgoBase, public ns_util::hvqIThreadRoutine {
 public:
  // hvqCDeringX86 when the flag word's bits 0xf0000 are exactly 0x10000; null without memory.
  static hvqCDering* Create(uint32_t cpu_flags);
  ~hvqCDering() override = default;

  hvq::Result Process(hvqVppPicture* src, hvqVppPicture* dst) override;
  // 0: the macroblock information (hvqDeringMbInfo*, kept; null filters every block);
  // 0x70001: the engine's worker-thread manager.
  hvq::Result SetParam(int type, void* value) override;
  // 0x80001: 1 (plane 0 only).
  hvq::Result GetParam(int type, void* out) override;
  hvq::Result Run(int job) override;

  struct Job {
    const uint8_t* src = nullptr;
    int src_stride = 0;
    uint8_t* dst = nullptr;
    int dst_stride = 0;
    int width = 0, height = 0;
    int first_row = 0, end_row = 0;
    int pass = 0;  // 0 direction, 1 filter
  };

  const DeringKernels& kernels() const { return kernels_; }
  int thread_count() const { return thread_count_; }
  // Per-block direction of the last picture (row-major, width / 8 per block row).
  const int32_t* directions() const { return directions_.get(); }

 protected:
  explicit hvqCDering(uint32_t cpu_flags);
  DeringKernels kernels_;

 private:
  bool Qualifies(int bx, int by, int width) const;
  template <typename F>
  void ForEachBlock(const Job& j, F&& f) const;
  void DirectionPass(const Job& j);
  void FilterPass(const Job& j);

  const int32_t strength_ = 26;
  const int32_t mb_level_limit_ = 28;
  const int32_t picture_level_limit_ = 30;
  std::unique_ptr<uint8_t[]> work_;
  std::unique_ptr<int32_t[]> thresholds_;
  std::unique_ptr<int32_t[]> directions_;
  int capacity_big_ = 0, capacity_small_ = 0;
  ns_util::hvqCThreadMgrWrapper wrapper_;
  Job jobs_[8];
  int32_t thread_count_ = 1;
  int32_t thread_switch_ = 1;
  const hvqDeringMbInfo* mb_info_ = nullptr;
};

class hvqCDeringX86 : public hvqCDering {
 public:
  explicit hvqCDeringX86(uint32_t cpu_flags);
};

}  // namespace ns_vpp
