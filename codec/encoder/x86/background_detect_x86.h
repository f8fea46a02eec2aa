// Optimised difference statistics of the background detection's 8x8 block pairs.
#pragma once

#include <cstdint>

namespace ns_avc {

// Same arguments and results as bg_block_diff_8x8_c, the incoming *max_abs kept when larger as
// there; reads exactly the 8 bytes of each of the 8 rows of both blocks.
void bg_block_diff_8x8_sse2(int32_t* sum_abs, int32_t* abs_sum, int32_t* max_abs, int32_t* count,
                            int32_t quad_sum[4], const uint8_t* pix_a, const uint8_t* pix_b, int stride,
                            uint32_t threshold);

}  // namespace ns_avc
