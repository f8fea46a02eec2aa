// Optimised forms of chroma upsampling's table: by flag 0x2 the SSE2 half-resolution luma and
// the SSE2 bilinear doubling (dcc_upscale2x_chroma_sse2, the face beautification routine), by
// 0x20 the SSE4.2 detail test, linear model, fill, replication and window statistics. Each gives
// its twin's bytes for every argument: the model computes the twin's double-precision operations
// in the same order and rounds halves away from zero as std::lround does (its coefficients equal
// the twin's), replication takes any width, the full-block statistics write exactly the 64
// entries of each array of the record; rows narrower than a step go to the twin's arithmetic.
#pragma once

#include <cstdint>

#include "codec/util/simd_target.h"
#include "vpp/chroma_upsample.h"

namespace ns_vpp {

void chroma_up_luma_half_sse2(uint8_t* l, int l_pitch, const uint8_t* y, int y_stride, int width, int rows);
HVQ_TARGET("sse4.2") int chroma_up_detail_test_sse42(const uint8_t* c, int c_pitch, int bw, int bh);
HVQ_TARGET("sse4.2")
int chroma_up_model_sse42(const ChromaUpStats* s, const uint8_t* y, int y_stride, uint8_t* o, int o_stride, int bw,
                          int bh, uint8_t* use);
HVQ_TARGET("sse4.2")
void chroma_up_fill_sse42(uint8_t* o, int o_stride, const uint8_t* doubled, const uint8_t* use, int bw, int bh);
HVQ_TARGET("sse4.2")
void chroma_up_replicate_sse42(uint8_t* o, int o_stride, const uint8_t* c, int c_pitch, int bw, int bh);
HVQ_TARGET("sse4.2")
void chroma_up_stats_sse42(const uint8_t* l, int l_pitch, const uint8_t* c, int c_pitch, int bw, int bh,
                           ChromaUpStats* out);
HVQ_TARGET("sse4.2")
void chroma_up_stats_8x8_sse42(const uint8_t* l, int l_pitch, const uint8_t* c, int c_pitch, int bw, int bh,
                               ChromaUpStats* out);

const ChromaUpKernels& ChromaUpSse2();
const ChromaUpKernels& ChromaUpSse42();

}  // namespace ns_vpp
