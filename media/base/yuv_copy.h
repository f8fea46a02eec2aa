// Plain copies of planar YUV pictures shared by the receiver and the renderers.
#pragma once

#include <cstdint>

// Copies h rows of w bytes of Y, then h / 2 rows of w / 2 bytes of U and of V, each row read at
// its source stride and written at its destination stride. Checks nothing.
void copy_yuv420_planes(uint8_t* dstY, const uint8_t* srcY, const uint8_t* srcU, const uint8_t* srcV, int32_t srcStrideY,
                        int32_t srcStrideU, int32_t srcStrideV, uint8_t* dstU, uint8_t* dstV, int32_t dstStrideY,
                        int32_t dstStrideU, int32_t dstStrideV, int32_t w, int32_t h);
