/*
 * Counts the set bits among a mask's low sixteen using POPCNT.
 */
#include <nmmintrin.h>

#include "codec/encoder/x86/text_quant_x86.h"
#include "codec/util/simd_target.h"

namespace ns_avc {

HVQ_TARGET("popcnt") int popcount_16_popcnt(uint32_t mask) { return _mm_popcnt_u32(mask & 0xFFFF); }

}  // namespace ns_avc
