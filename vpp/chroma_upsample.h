// ns_vpp::hvqCChromaUpsample - method 12: turns a 4:2:0 picture (I420) into a 4:4:4 picture
// (I444) with the chroma guided by the full-resolution luma. In colourful, detailed 8x8 chroma
// blocks a local linear model between the half-resolution luma and the chroma is fitted around
// every chroma sample and predicts its four full-resolution samples from the four luma samples;
// where the model is unreliable the block falls back to a bilinear doubling, and flat or pale
// blocks are replicated. Costly: callers read its performance level first, and level 0
// machines never run it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "codec/util/thread_pool.h"
#include "vpp/algo_base.h"
#include "vpp/dcc.h"

namespace ns_vpp {

// Window statistics of the positions of one chroma block (at most 8x8, row-major with pitch 8).
struct ChromaUpStats {
  static constexpr int stats_stride = 8;  // entries per row of each array
  int32_t sum_g[64];   // sum of the nine half-resolution luma samples
  int32_t sum_c[64];   // sum of the nine chroma samples
  int32_t prod_gc[64];  // sum of the nine products
  int32_t var_g[64];   // 9 * sum of luma squared - SY * SY
  int32_t sq_c[64];  // sum of the nine chroma samples squared
};

// (padded luma at (1,1) of the plane, its pitch, full-resolution source luma, its stride,
// chroma width, chroma height): L[y][x] = the rounded mean of Y's 2x2 group.
using ChromaUpLumaHalfFn = void (*)(uint8_t* l, int l_pitch, const uint8_t* y, int y_stride,
                                    int width, int rows);
// (chroma block, pitch, block width, block rows): 1 when the block is detailed.
using ChromaUpDetailFn = int (*)(const uint8_t* c, int c_pitch, int bw, int bh);
// (half-resolution luma guide, stride, chroma block, stride, bw, bh, out): the 3x3 windows around each
// position (the planes' one-sample borders supply the outside samples).
using ChromaUpStatsFn = void (*)(const uint8_t* guide, int guide_stride, const uint8_t* chroma,
                                 int chroma_stride, int bw, int bh, ChromaUpStats* out);
// (statistics, full-resolution luma at the block's origin, stride, target at the block's
// origin, stride, bw, bh, use flags out (pitch 8)): writes the model's four samples of every
// position; returns 1 when fewer than bw * bh positions are reliable.
using ChromaUpModelFn = int (*)(const ChromaUpStats* s, const uint8_t* y, int y_stride,
                                uint8_t* o, int o_stride, int bw, int bh, uint8_t* use);
// (target at the block's origin, stride, fallback (the doubled block), its stride, use flags
// (pitch 8), bw, bh): the four samples of every position whose use flag is 0 come from the
// fallback.
using ChromaUpFillFn = void (*)(uint8_t* o, int o_stride, const uint8_t* fallback, int fallback_stride,
                                const uint8_t* use, int bw, int bh);
// (target at the block's origin, stride, chroma block, pitch, bw, bh): each sample fills its
// 2x2 group.
using ChromaUpReplicateFn = void (*)(uint8_t* o, int o_stride, const uint8_t* c, int c_pitch,
                                     int bw, int bh);

void DownsampleLuma2x2(uint8_t* l, int l_pitch, const uint8_t* y, int y_stride, int width,
                       int rows);
int ChromaBlockTest(const uint8_t* c, int c_pitch, int bw, int bh);
void WindowStats3x3(const uint8_t* guide, int guide_stride, const uint8_t* chroma, int chroma_stride,
                    int bw, int bh, ChromaUpStats* out);
int ChromaLinearModel(const ChromaUpStats* s, const uint8_t* y, int y_stride, uint8_t* o,
                      int o_stride, int bw, int bh, uint8_t* use);
void MergeFallback(uint8_t* o, int o_stride, const uint8_t* fallback, int fallback_stride,
                   const uint8_t* use, int bw, int bh);
void UpsampleNearest2x(uint8_t* o, int o_stride, const uint8_t* c, int c_pitch, int bw,
                       int bh);

struct ChromaUpsampleKernels {
  ChromaUpLumaHalfFn DownsampleLuma2x2 = nullptr;
  Upscale2xFn UpsampleBilinear2x = nullptr;
  ChromaUpDetailFn ChromaBlockTest = nullptr;
  ChromaUpModelFn ChromaLinearModel = nullptr;
  ChromaUpFillFn MergeFallback = nullptr;
  ChromaUpReplicateFn UpsampleNearest2x = nullptr;
  ChromaUpStatsFn WindowStats3x3 = nullptr;      // partial blocks
  ChromaUpStatsFn WindowStats3x3Full = nullptr;  // full 8x8 blocks
};
// The optimised sets by flag bit: 0x2 (SSE2), 0x20 (SSE4.2); null entries keep the earlier
// routine.
void InstallChromaUpsampleKernels(const ChromaUpsampleKernels* sse2, const ChromaUpsampleKernels* sse42);

// The performance level the processor queries give (through the CPU override): 0, 1 or 2.
int ChromaUpPerformanceLevel(uint32_t cpu_flags);

class hvqCChromaUpsample : public hvqIVppAlgoBase, public ns_util::hvqIThreadRoutine {
 public:
  // The performance level is fixed here.
  static hvqCChromaUpsample* Create(uint32_t cpu_flags);
  ~hvqCChromaUpsample() override = default;

  hvq::Result Process(hvqVppPicture* src, hvqVppPicture* dst) override;
  // 0x70001: the engine's worker-thread manager.
  hvq::Result SetParam(int type, void* value) override;
  // 0: the performance level.
  hvq::Result GetParam(int type, void* out) override;
  hvq::Result Run(int job) override;

  struct Job {
    const uint8_t* src_luma = nullptr;  // at the source region origin
    uint8_t* chroma[2] = {};            // padded work planes at (1, 1)
    int chroma_pitch = 0;
    const uint8_t* luma_half = nullptr;  // at (1, 1)
    int luma_half_pitch = 0;
    int src_stride = 0;
    uint8_t* dst_chroma[2] = {};  // target chroma planes at the region origin
    int dst_stride[2] = {};       // each plane's own stride
    int first_row = 0, end_row = 0;  // chroma rows
  };

  const ChromaUpsampleKernels& kernels() const { return kernels_; }
  int level() const { return level_; }
  int thread_count() const { return thread_count_; }

 private:
  explicit hvqCChromaUpsample(uint32_t cpu_flags);
  void BlockLoop(const Job& j, int plane) const;

  struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
  };
  using Buffer = std::unique_ptr<uint8_t, FreeDeleter>;

  ChromaUpsampleKernels kernels_;
  int chroma_w_ = 0, chroma_h_ = 0;
  Buffer planes_[3];  // first chroma, second chroma, half-resolution luma
  int32_t level_ = 0;
  ns_util::hvqCThreadMgrWrapper wrapper_;
  Job jobs_[8];
  int32_t thread_switch_ = 1;
  int32_t thread_count_ = 1;
};

}  // namespace ns_vpp
