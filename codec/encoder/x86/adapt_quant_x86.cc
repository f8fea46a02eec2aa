/*
 * Picks the kernels for the processor once, in the constructor, and runs the variance passes
 * through the slots set there. Both passes give their slot an even count, compute an odd last
 * entry themselves and add it to the returned sum.
 */
#include "codec/encoder/x86/adapt_quant_x86.h"

#include "codec/util/cpu.h"

namespace ns_avc {

hvqCAdaptQuantX86::hvqCAdaptQuantX86(uint32_t memory_context, uint32_t cpu_flags_low)
    : hvqCAdaptQuant(memory_context) {
  // The two flags are tested independently, so a slot whose flag is clear keeps what the base
  // class left in it.
  if (cpu_flags_low & ns_util::kCpuSse41) {
    classify_ = aq_classify_sse41;
    classify2_ = aq_classify2_sse41;
  }
  if (cpu_flags_low & ns_util::kCpuSse2) {
    variance_means_ = aq_variance_means_sse2;
    variance_sums_ = aq_variance_sums_sse2;
  }
}

int32_t hvqCAdaptQuantX86::VarianceFromMeans(const uint8_t stats[], const uint32_t sqsum[], uint16_t var[],
                                             int count) {
  const int even = count & ~1;
  int32_t sum = even > 0 ? variance_means_(stats, sqsum, var, even) : 0;
  if (count & 1) {
    // With count 5, even is 4 and the mean is stats[9], the second byte of pair 4.
    const uint32_t m = stats[2 * even + 1];
    var[even] = static_cast<uint16_t>((sqsum[even] >> 8) - m * m);
    sum += var[even];
  }
  return sum;
}

int32_t hvqCAdaptQuantX86::VarianceFromSums(const uint16_t sums[][4], const uint32_t sqsum[], uint16_t var[],
                                            int count) {
  const int even = count & ~1;
  int32_t sum = even > 0 ? variance_sums_(sums, sqsum, var, even) : 0;
  if (count & 1) {
    // The total wraps to 16 bits before the shift, which keeps m within 0..255.
    const uint16_t total =
        static_cast<uint16_t>(sums[even][0] + sums[even][1] + sums[even][2] + sums[even][3]);
    const uint32_t m = total >> 8;
    var[even] = static_cast<uint16_t>((sqsum[even] >> 8) - m * m);
    sum += var[even];
  }
  return sum;
}

}  // namespace ns_avc
