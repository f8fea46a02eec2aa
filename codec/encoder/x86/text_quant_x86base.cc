#include "codec/encoder/x86/text_quant_x86.h"

namespace ns_avc {

int8_t lowest_set_bit_16_x86(uint32_t mask) {
  mask &= 0xFFFF;
  if (mask == 0) return -1;  // the bit scan leaves its result undefined for 0
  return static_cast<int8_t>(__builtin_ctz(mask));
}

}  // namespace ns_avc
