// ns_vpp::hvqCColorAdaption - method 13: moves an I420 picture between the full range
// (0..255) and the limited range (luma 16..235, chroma 16..240). Type 0 sets the direction:
// 0 full to limited (the default), non-zero limited to full. The colour converter keeps one for
// its range step.
#pragma once

#include <cstdint>

#include "vpp/algo_base.h"

namespace ns_vpp {

// (source, source stride, target, target stride, width, rows)
using RangeFn = void (*)(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                         int width, int rows);
void range_luma_to_limited_c(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                             int width, int rows);
void range_luma_to_full_c(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                          int width, int rows);
void range_chroma_to_limited_c(const uint8_t* src, int src_stride, uint8_t* dst,
                               int dst_stride, int width, int rows);
void range_chroma_to_full_c(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                            int width, int rows);

struct RangeKernels {
  RangeFn luma_to_limited = nullptr;
  RangeFn luma_to_full = nullptr;
  RangeFn chroma_to_limited = nullptr;
  RangeFn chroma_to_full = nullptr;
};
// The SSE2 forms (null entries keep the plain routine); installed once at start-up.
void InstallRangeKernels(const RangeKernels* sse2);

class hvqCColorAdaption : public hvqIVppAlgoBase {
 public:
  static hvqCColorAdaption* Create(uint32_t cpu_flags);

  hvq::Result Process(hvqVppPicture* src, hvqVppPicture* dst) override;
  hvq::Result SetParam(int type, void* value) override;

  int32_t direction() const { return direction_; }
  const RangeKernels& kernels() const { return kernels_; }

 private:
  explicit hvqCColorAdaption(uint32_t cpu_flags);
  int32_t direction_ = 0;
  RangeKernels kernels_;
};

}  // namespace ns_vpp
