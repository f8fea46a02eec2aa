// Encoding evaluation: how closely one reconstruction of a picture keeps another's texture. The
// screen-content core compares every later pass of its first IDR picture with pass 0's
// reconstruction and drops a pass that scores too low, which keeps small text readable when the
// rate control raises the QP.
#pragma once

#include <cstdint>

#include "codec/api/result.h"

namespace ns_util {
class hvqCYuvPicBase;
}

namespace ns_avc {

// Over the 16x16 luma blocks of two planes: *sse gets the sum of squared differences (modulo
// 2^32), the result is the number of blocks whose texture strength (the sum of absolute
// deviations from the block's rounded mean) of the first plane lies strictly between about 0.8
// and 1.25 times the second's.
uint32_t enc_eval_16x16_c(const uint8_t* first, const uint8_t* second, int stride, int width_mbs,
                          int height_mbs, uint32_t* sse);

class hvqCEncEvaluation {
 public:
  using Kernel = uint32_t (*)(const uint8_t*, const uint8_t*, int, int, int, uint32_t*);
  // The plain kernel, replaced by the SSE2 one with flag 0x2; null when the object cannot be
  // allocated.
  static hvqCEncEvaluation* Create(uint32_t cpu_flags);
  virtual ~hvqCEncEvaluation() = default;

  Kernel kernel = nullptr;

 private:
  hvqCEncEvaluation() = default;
};

// Scores the luma plane of recon against reference (both of one size and stride): r, the
// fraction of similar macroblocks; p, the PSNR over 38 dB capped at 1; score = p x r^2; *good = 1
// when the score is above 0.65. Pictures that cannot be compared score 0. Always 0.
hvq::Result Evaluate(const ns_util::hvqCYuvPicBase* recon, const ns_util::hvqCYuvPicBase* reference,
                     const hvqCEncEvaluation* evaluation, int* good, double* score);

}  // namespace ns_avc
