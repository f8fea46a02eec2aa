// Optimised forms of temporal denoise's table: by flag 0x2 the SSE2 box mean and temporal
// average, by flag 0x80 the AVX2 ones; the block differences keep their portable routines (the
// kernel bench shows them faster than SSE2 forms of the same loop). Each reads only what its twin reads:
// the box mean keeps to the twin's width + 5 column sums and the average to whole 2x2 blocks,
// finishing a row's columns after the last whole step one at a time. The average's division by
// the weight total looks its reciprocal up per lane; a table entry outside 0..32767 (which the
// 16-bit multiply could not hold) sends the call to the twin.
#pragma once

#include <cstdint>

#include "codec/util/simd_target.h"
#include "vpp/temporal_denoise.h"

namespace ns_vpp {

void BoxMean5x5_SSE2(const uint8_t* src, uint8_t* dst, int16_t* tmp, int width, int rows, int stride);
void TemporalBlend_SSE2(const TemporalAverageArgs& a);
HVQ_TARGET("avx2") void BoxMean5x5_AVX2(const uint8_t* src, uint8_t* dst, int16_t* tmp, int width, int rows, int stride);
HVQ_TARGET("avx2") void TemporalBlend_AVX2(const TemporalAverageArgs& a);

// One output column pair (chroma column j of chroma row i) of the average, as the twin computes
// it: the tails of both forms.
void temporal_average_column(const TemporalAverageArgs& a, int i, int j);
// Whether every entry 4..14 of a division table fits the forms' 16-bit multiply.
bool temporal_average_table_fits(const int32_t* div);

const TemporalDenoiseKernels& TemporalDenoiseSse2();
const TemporalDenoiseKernels& TemporalDenoiseAvx2();

}  // namespace ns_vpp
