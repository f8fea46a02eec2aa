// Optimised kernels of adaptive quantisation and the class that installs them. Each kernel
// gives exactly the plain routine's offsets, variances and sum for every count (odd counts
// included) and touches no entry at or beyond count.
#pragma once

#include <cstdint>

#include "codec/encoder/adapt_quant.h"

namespace ns_avc {

int32_t aq_classify_sse41(const uint16_t value[], int8_t offset[], const uint16_t thr[8], int count);
int32_t aq_classify2_sse41(const uint16_t value_a[], const uint16_t value_b[], int8_t offset[],
                           const uint16_t thr_a[8], const uint16_t thr_b[8], int count);
int32_t aq_variance_means_sse2(const uint8_t stats[], const uint32_t sqsum[], uint16_t var[], int count);
int32_t aq_variance_sums_sse2(const uint16_t sums[][4], const uint32_t sqsum[], uint16_t var[], int count);

// The class the factory makes on an x86 processor (flag bits 0xF0000 equal to 0x10000): the
// classifiers by SSE4.1 (0x10), the variance passes by SSE2 (0x2), tested in that order.
class hvqCAdaptQuantX86 : public hvqCAdaptQuant {
 public:
  hvqCAdaptQuantX86(uint32_t memory_context, uint32_t cpu_flags_low);
  // Slot 3 (or 4) on the count rounded down to even, the odd last entry by the formula.
  int32_t VarianceFromMeans(const uint8_t stats[], const uint32_t sqsum[], uint16_t var[], int count) override;
  int32_t VarianceFromSums(const uint16_t sums[][4], const uint32_t sqsum[], uint16_t var[], int count) override;
};

}  // namespace ns_avc
