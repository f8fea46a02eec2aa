// Optimised texture measures of the mode decision (slot 1 of its kernel pair; slot 2, the
// macroblock copy, lives with its plain twin in codec_util). Each returns exactly what
// mean_spread_16x16_c returns for every block; none needs any alignment.
#pragma once

#include <cstdint>

namespace ns_avc {

int32_t mean_spread_16x16_sse2(const uint8_t* pix, int32_t stride);
int32_t mean_spread_16x16_avx2(const uint8_t* pix, int32_t stride);

}  // namespace ns_avc
