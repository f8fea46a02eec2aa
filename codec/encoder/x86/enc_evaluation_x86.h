// Optimised encode-evaluation kernel: the same match count and sum of squared differences as
// enc_eval_16x16_c for every picture of at least one macroblock. It reads exactly the whole
// macroblocks of both planes (no over-read, no alignment needed).
#pragma once

#include <cstdint>

namespace ns_avc {

uint32_t enc_eval_16x16_sse2(const uint8_t* first, const uint8_t* second, int stride, int width_mbs,
                             int height_mbs, uint32_t* sse);

}  // namespace ns_avc
