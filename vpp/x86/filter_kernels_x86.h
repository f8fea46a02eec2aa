// Optimised forms of three small filters' tables and the sets they take: deinterlacing's line
// blend (SSE2), sharpening's blur and apply steps (SSE2 by flag 0x2, AVX2 by 0x80) and colour
// adaption's range maps (SSE2; chroma from the full to the studio range stays portable). Each
// gives its portable twin's bytes for every width, row count, stride and alignment (the samples
// after the last whole step by the twin; the blur ends its rows with an overlapping step, rows
// narrower than a step go to the twin); a zero width or row count writes nothing.
#pragma once

#include <cstdint>

#include "codec/util/simd_target.h"
#include "vpp/color_adaption.h"
#include "vpp/deinterlace.h"
#include "vpp/sharpen.h"

namespace ns_vpp {

void BlendLines_SSE2(const uint8_t* above, uint8_t* dst, int src_stride, int width);

void Blur3x3_SSE2(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int width, int rows);
void UnsharpMask_SSE2(uint8_t* blurred, int blurred_stride, const uint8_t* src, int src_stride, int width,
                      int rows, uint32_t params);
HVQ_TARGET("avx2")
void Blur3x3_AVX2(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int width, int rows);
HVQ_TARGET("avx2")
void UnsharpMask_AVX2(uint8_t* blurred, int blurred_stride, const uint8_t* src, int src_stride, int width,
                      int rows, uint32_t params);

void LumaFullToStudio_SSE2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width,
                           int rows);
void LumaStudioToFull_SSE2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width, int rows);
void ChromaStudioToFull_SSE2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width,
                             int rows);

const DeinterlaceKernels& DeinterlaceSse2();
const SharpenKernels& SharpenSse2();
const SharpenKernels& SharpenAvx2();
const ColorAdaptionKernels& RangeSse2();

}  // namespace ns_vpp
