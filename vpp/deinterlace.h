// ns_vpp::hvqCDeinterlace - method 11: removes interlace combing from an I420 picture by a
// vertical [1 2 1] blend of every inner line with its neighbours (two rounding steps); the
// first and last line of each plane are copied.
#pragma once

#include <cstdint>

#include "vpp/algo_base.h"

namespace ns_vpp {

// (source line above, target line, source stride, width): target = (((a + c + 1) >> 1) + b +
// 1) >> 1 with a above, b one stride further, c two strides further.
using DeinterlaceFn = void (*)(const uint8_t* above, uint8_t* dst, int src_stride, int width);
void BlendLines(const uint8_t* above, uint8_t* dst, int src_stride, int width);

// The one-slot table.
struct DeinterlaceKernels {
  DeinterlaceFn BlendLines = nullptr;
};
// The SSE2 form (null keeps the plain routine); installed once at start-up.
void InstallDeinterlaceKernels(const DeinterlaceKernels* sse2);

class hvqCDeinterlace : public hvqIVppAlgoBase {
 public:
  static hvqCDeinterlace* Create(uint32_t cpu_flags);

  hvq::Result Process(hvqVppPicture* src, hvqVppPicture* dst) override;

  const DeinterlaceKernels& kernels() const { return kernels_; }

 private:
  explicit hvqCDeinterlace(uint32_t cpu_flags);
  DeinterlaceKernels kernels_;
};

}  // namespace ns_vpp
