/*
 * Scores how well one luma plane keeps the texture of another. A kernel chosen once by Create
 * walks the whole 16x16 blocks and yields two numbers, the count of similar blocks and the squared
 * error, and Evaluate folds both into one score and a pass mark.
 */
#include "codec/encoder/enc_evaluation.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "codec/util/cpu.h"
#include "codec/util/yuv_picture.h"
#include "codec/util/simd_target.h"
#if HVQ_X86_KERNELS
#include "codec/encoder/x86/enc_evaluation_x86.h"
#endif

namespace ns_avc {

uint32_t enc_eval_16x16_c(const uint8_t* first, const uint8_t* second, int stride, int width_mbs,
                          int height_mbs, uint32_t* sse) {
  uint32_t similar = 0, e = 0;
  for (int my = 0; my < height_mbs; ++my) {
    for (int mx = 0; mx < width_mbs; ++mx) {
      const uint8_t* a = first + my * 16 * stride + mx * 16;
      const uint8_t* b = second + my * 16 * stride + mx * 16;
      uint32_t s1 = 0, s2 = 0;
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
          s1 += a[y * stride + x];
          s2 += b[y * stride + x];
        }
      }
      const int m1 = static_cast<int>((s1 + 128) >> 8), m2 = static_cast<int>((s2 + 128) >> 8);
      uint32_t t1 = 0, t2 = 0;
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
          const int v1 = a[y * stride + x], v2 = b[y * stride + x];
          t1 += static_cast<uint32_t>(std::abs(v1 - m1));
          t2 += static_cast<uint32_t>(std::abs(v2 - m2));
          e += static_cast<uint32_t>((v1 - v2) * (v1 - v2));
        }
      }
      // The ratio test runs in integers, and the +1 on both sides lets two flat blocks (0 and 0)
      // match as 205 < 256 < 320. With t2 = 99 the bounds are 20500 and 32000, so t1 = 99 passes
      // and t1 = 124 (exactly 32000) does not.
      const uint64_t l = 205ull * (t2 + 1), mid = 256ull * (t1 + 1), h = 320ull * (t2 + 1);
      if (l < mid && mid < h) ++similar;
    }
  }
  *sse = e;
  return similar;
}

hvqCEncEvaluation* hvqCEncEvaluation::Create(uint32_t cpu_flags) {
  auto* e = new (std::nothrow) hvqCEncEvaluation();
  if (e == nullptr) return nullptr;
  e->kernel = enc_eval_16x16_c;
#if HVQ_X86_KERNELS
  if (cpu_flags & ns_util::kCpuSse2) e->kernel = enc_eval_16x16_sse2;
#else
  (void)cpu_flags;
#endif
  return e;
}

hvq::Result Evaluate(const ns_util::hvqCYuvPicBase* recon, const ns_util::hvqCYuvPicBase* reference,
                     const hvqCEncEvaluation* evaluation, int* good, double* score) {
  double s = 0;
  const bool comparable = recon != nullptr && reference != nullptr && evaluation != nullptr &&
                          evaluation->kernel != nullptr && recon->y() != nullptr &&
                          reference->y() != nullptr && recon->width() == reference->width() &&
                          recon->height() == reference->height() &&
                          recon->luma_stride() == reference->luma_stride() && recon->width() >= 16 &&
                          recon->height() >= 16;
  if (comparable) {
    const int w = recon->width(), h = recon->height();
    uint32_t sse = 0;
    const uint32_t similar =
        evaluation->kernel(recon->y(), reference->y(), recon->luma_stride(), w / 16, h / 16, &sse);
    ns_util::hvqEmms();
    // The area counts the partial blocks at the right and bottom edges, which the kernel skips, so
    // r stays below 1 when a side is not a multiple of 16.
    const double area = static_cast<double>(static_cast<int64_t>(w) * h);
    const double r = static_cast<double>(static_cast<uint64_t>(similar) * 256) / area;
    const double mse = static_cast<double>(sse) / area;
    double p = (48.1308 - 10.0 * std::log10(mse)) / 38.0;
    // Identical planes give mse 0 and an infinite p; the negated test caps that, and a NaN too.
    // For example, 30 dB gives p = 0.789, and with r = 0.9 the score is 0.639, just under the pass
    // mark.
    if (!(p <= 1.0)) p = 1.0;
    s = p * r * r;
  }
  if (score != nullptr) *score = s;
  if (good != nullptr) *good = s > 0.65 ? 1 : 0;
  return 0;
}

}  // namespace ns_avc
