// ns_vpp::hvqCSharpen - method 10: sharpens luma by unsharp masking. Luma is blurred with a 3x3
// kernel; where a sample differs from its blurred value by more than a small threshold, half of
// the difference is added. Chroma is copied.
#pragma once

#include <cstdint>

#include "vpp/algo_base.h"

namespace ns_vpp {

// (target, target stride, source, source stride, width, rows): [1 2 1]x[1 2 1] >> 4 (no
// rounding) for columns 1..width-2, the first and last column copied; reads one row above and
// below each row.
using SharpenBlurFn = void (*)(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride,
                               int width, int rows);
// (blurred, blurred stride, source, source stride, width, rows, parameters: threshold in the
// low half, gain in 1/128 in the high half): d = source - blurred; beyond +-threshold the
// blurred plane gets clamp(source + ((d * gain) >> 7)), else the source sample.
using SharpenApplyFn = void (*)(uint8_t* blurred, int blurred_stride, const uint8_t* src,
                                int src_stride, int width, int rows, uint32_t params);

void Blur3x3(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride,
             int width, int rows);
void UnsharpMask(uint8_t* blurred, int blurred_stride, const uint8_t* src, int src_stride,
                 int width, int rows, uint32_t params);

struct SharpenKernels {
  SharpenBlurFn Blur3x3 = nullptr;
  SharpenApplyFn UnsharpMask = nullptr;
};
// The SSE2 (0x2) and AVX2 (0x80) sets (null entries keep the earlier routine).
void InstallSharpenKernels(const SharpenKernels* sse2, const SharpenKernels* avx2);

class hvqCSharpen : public hvqIVppAlgoBase {
 public:
  static hvqCSharpen* Create(uint32_t cpu_flags);

  hvq::Result Process(hvqVppPicture* src, hvqVppPicture* dst) override;
  // 0x80001: 1 (chroma is only copied).
  hvq::Result GetParam(int type, void* out) override;

  const SharpenKernels& kernels() const { return kernels_; }

 private:
  explicit hvqCSharpen(uint32_t cpu_flags);
  uint16_t threshold_ = 3;
  uint16_t gain_ = 64;
  SharpenKernels kernels_;
};

}  // namespace ns_vpp
