/*
 * Provides the portable weighting kernels and builds the table through which callers reach them.
 * Create fills every slot with a portable routine and then lets the SSE2 set replace them when the
 * CPU flag is present, so callers use the slots without testing the CPU.
 */
#include "codec/util/weighted_predict.h"

#include <new>

#include "codec/util/cpu.h"
#include "codec/util/x86/weighted_predict_x86.h"

namespace ns_avc {
namespace {

inline uint8_t Clip1(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

template <int W>
void Weight(uint8_t* dst, int ds, const uint8_t* src, int ss, int height, int log_wd, int weight, int offset) {
  // With log_wd 0 there is nothing to round, and the shift by log_wd - 1 would be negative.
  const int round = log_wd > 0 ? 1 << (log_wd - 1) : 0;
  for (int y = 0; y < height; ++y) {
    // The offset is added after the shift and before the clip: sample 100, weight 40, log_wd 5,
    // offset 3 gives 4016 >> 5 = 125, then 128.
    for (int x = 0; x < W; ++x) dst[y * ds + x] = Clip1(((src[y * ss + x] * weight + round) >> log_wd) + offset);
  }
}

}  // namespace

uint32_t wp_plane_sum_c(const uint8_t* src, int stride, int width, int height) {
  // The sum is kept modulo 2^32; up to 16,843,009 samples of 255 fit without wrapping.
  uint32_t s = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) s += src[y * stride + x];
  }
  return s;
}

void wp_plane_scale_c(uint8_t* dst, const uint8_t* src, int stride, int width, int height, int weight, int shift) {
  const int round = 1 << (shift - 1);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) dst[y * stride + x] = Clip1((weight * src[y * stride + x] + round) >> shift);
  }
}

void wp_block_w4_c(uint8_t* dst, int ds, const uint8_t* src, int ss, int height, int log_wd, int weight, int offset) {
  Weight<4>(dst, ds, src, ss, height, log_wd, weight, offset);
}
void wp_block_w8_c(uint8_t* dst, int ds, const uint8_t* src, int ss, int height, int log_wd, int weight, int offset) {
  Weight<8>(dst, ds, src, ss, height, log_wd, weight, offset);
}
void wp_block_w16_c(uint8_t* dst, int ds, const uint8_t* src, int ss, int height, int log_wd, int weight,
                    int offset) {
  Weight<16>(dst, ds, src, ss, height, log_wd, weight, offset);
}

hvqCWeightedPredict* hvqCWeightedPredict::Create(uint32_t cpu_flags, hvq::Result* result) {
  if (result) *result = 0;
  hvqCWeightedPredict* p = new (std::nothrow) hvqCWeightedPredict();
  if (!p) {
    if (result) *result = kObjectAlloc;
    return nullptr;
  }
  p->SumBlock = wp_plane_sum_c;
  p->ScaleBlock = wp_plane_scale_c;
  p->WeightW4 = wp_block_w4_c;
  p->WeightW8 = wp_block_w8_c;
  p->WeightW16 = wp_block_w16_c;
  // SSE2 replaces every slot.
#if HVQ_X86_KERNELS
  if (cpu_flags & ns_util::kCpuSse2) InstallWeightedPredictSse2(p);
#else
  (void)cpu_flags;
#endif
  return p;
}

void ApplyPlaneWeight(const hvqCWeightedPredict* wp, uint8_t* target, const uint8_t* source, int stride,
                      int width, int rows, int weight) {
  // With shift 5 a weight of 32 leaves samples unchanged, and 48 turns 100 into 4816 >> 5 = 150.
  wp->ScaleBlock(target, source, stride, width, rows, weight, 5);
}

}  // namespace ns_avc
