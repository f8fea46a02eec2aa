#include "media/base/yuv_copy.h"

#include "media/engine/pixel_routines.h"

void copy_yuv420_planes(uint8_t* dstY, const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV, int32_t srcStrideY,
                        int32_t srcStrideU, int32_t srcStrideV, uint8_t* dstU, uint8_t* dstV, int32_t dstStrideY,
                        int32_t dstStrideU, int32_t dstStrideV, int32_t w, int32_t h) {
  if (w <= 0 || h <= 0) return;
  Pelam::CopyPlanes3(dstY, srcY, srcU, srcV, srcStrideY, srcStrideU, srcStrideV, dstU, dstV, dstStrideY, dstStrideU,
                     dstStrideV, w, h);
}
