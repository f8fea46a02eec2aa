#include "media/base/yuv_copy.h"

#include <cstring>

namespace {
void copy_rows(uint8_t* dst, int32_t dstStride, const uint8_t* src, int32_t srcStride, int32_t bytes, int32_t rows) {
  for (int32_t r = 0; r < rows; ++r)
    std::memcpy(dst + intptr_t(r) * dstStride, src + intptr_t(r) * srcStride, size_t(bytes));
}
}  // namespace

void copy_yuv420_planes(uint8_t* dstY, const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV, int32_t srcStrideY,
                        int32_t srcStrideU, int32_t srcStrideV, uint8_t* dstU, uint8_t* dstV, int32_t dstStrideY,
                        int32_t dstStrideU, int32_t dstStrideV, int32_t w, int32_t h) {
  if (w <= 0 || h <= 0) return;
  copy_rows(dstY, dstStrideY, srcY, srcStrideY, w, h);
  copy_rows(dstU, dstStrideU, srcU, srcStrideU, w / 2, h / 2);
  copy_rows(dstV, dstStrideV, srcV, srcStrideV, w / 2, h / 2);
}
