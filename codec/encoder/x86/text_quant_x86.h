// Optimised kernels of the text-macroblock object: flat-line measurement of an 8x8 or 16x16
// block, clipped range sums, and the two 16-bit mask operations. Each gives exactly the plain
// routine's values; none reads beyond the block or needs any alignment. The flat-line kernels
// add to the counts pair as the plain routines do.
#pragma once

#include <cstdint>

namespace ns_avc {

uint32_t text_flat_lines_8x8_sse2(const uint8_t* pix, int stride, uint32_t threshold, uint16_t counts[2],
                                  uint8_t ranges[16]);
uint32_t text_flat_lines_8x8_sse41(const uint8_t* pix, int stride, uint32_t threshold, uint16_t counts[2],
                                   uint8_t ranges[16]);
uint32_t text_flat_lines_16x16_sse2(const uint8_t* pix, int stride, uint32_t threshold, uint16_t counts[2],
                                    uint8_t ranges[32]);
uint32_t text_flat_lines_16x16_sse41(const uint8_t* pix, int stride, uint32_t threshold, uint16_t counts[2],
                                     uint8_t ranges[32]);
uint32_t text_range_sums_8x8_sse2(const uint8_t ranges[16], uint32_t threshold);
uint32_t text_range_sums_16x16_sse2(const uint8_t ranges[32], uint32_t threshold);
// The population count of the low 16 bits (POPCNT).
int popcount_16_popcnt(uint32_t mask);
// The index of the lowest set bit of the low 16 bits by a bit scan; -1 when they are all 0
// (callers never ask then).
int8_t lowest_set_bit_16_x86(uint32_t mask);

}  // namespace ns_avc
