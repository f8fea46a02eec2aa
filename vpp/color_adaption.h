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
void LumaFullToStudio(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                      int width, int rows);
void LumaStudioToFull(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                      int width, int rows);
void ChromaFullToStudio(const uint8_t* src, int src_stride, uint8_t* dst,
                        int dst_stride, int width, int rows);
void ChromaStudioToFull(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
                        int width, int rows);

struct ColorAdaptionKernels {
  RangeFn LumaFullToStudio = nullptr;
  RangeFn LumaStudioToFull = nullptr;
  RangeFn ChromaFullToStudio = nullptr;
  RangeFn ChromaStudioToFull = nullptr;
};
// The SSE2 forms (null entries keep the plain routine); installed once at start-up.
void InstallColorAdaptionKernels(const ColorAdaptionKernels* sse2);

class hvqCColorAdaption : public hvqIVppAlgoBase {
 public:
  static hvqCColorAdaption* Create(uint32_t cpu_flags);

  hvq::Result Process(hvqVppPicture* src, hvqVppPicture* dst) override;
  hvq::Result SetParam(int type, void* value) override;

  int32_t direction() const { return direction_; }
  const ColorAdaptionKernels& kernels() const { return kernels_; }

 private:
  explicit hvqCColorAdaption(uint32_t cpu_flags);
  int32_t direction_ = 0;
  ColorAdaptionKernels kernels_;
};

}  // namespace ns_vpp
