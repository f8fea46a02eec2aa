// Optimised forms of chroma upsampling's table: by flag 0x2 the SSE2 half-resolution luma and
// the SSE2 bilinear doubling (UpsampleBilinear2x_SSE2, the face beautification routine), by
// 0x20 the SSE4.2 detail test, fill, replication and window statistics (the linear model keeps
// its portable routine, which the kernel bench shows faster than an SSE4.2 form of it was). Each
// gives its twin's bytes for every argument: replication takes any width, the full-block statistics write exactly the 64
// entries of each array of the record; rows narrower than a step go to the twin's arithmetic.
#pragma once

#include <cstdint>

#include "codec/util/simd_target.h"
#include "vpp/chroma_upsample.h"

namespace ns_vpp {

void DownsampleLuma2x2_SSE2(uint8_t* l, int l_pitch, const uint8_t* y, int y_stride, int width, int rows);
HVQ_TARGET("sse4.2") int ChromaBlockTest_SSE42(const uint8_t* c, int c_pitch, int bw, int bh);
HVQ_TARGET("sse4.2")
void MergeFallback_SSE42(uint8_t* o, int o_stride, const uint8_t* fallback, int fallback_stride, const uint8_t* use,
                         int bw, int bh);
HVQ_TARGET("sse4.2")
void UpsampleNearest2x_SSE42(uint8_t* o, int o_stride, const uint8_t* c, int c_pitch, int bw, int bh);
HVQ_TARGET("sse4.2")
void WindowStats3x3_SSE42(const uint8_t* guide, int guide_stride, const uint8_t* chroma, int chroma_stride, int bw, int bh,
                          ChromaUpStats* out);
HVQ_TARGET("sse4.2")
void WindowStats3x3Full_SSE42(const uint8_t* guide, int guide_stride, const uint8_t* chroma, int chroma_stride, int bw, int bh,
                              ChromaUpStats* out);

const ChromaUpsampleKernels& ChromaUpSse2();
const ChromaUpsampleKernels& ChromaUpSse42();

}  // namespace ns_vpp
