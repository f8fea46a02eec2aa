#include "codec/util/weighted_predict.h"

#include <new>

#include "codec/util/cpu.h"
#include "codec/util/x86/weighted_predict_x86.h"

namespace ns_avc {
namespace {

inline uint8_t Clip1(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

uint32_t Sum(const uint8_t* src, int stride, int width, int height) {
  uint32_t s = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) s += src[y * stride + x];
  }
  return s;
}

void Scale(uint8_t* dst, const uint8_t* src, int stride, int width, int height, int weight, int shift) {
  const int round = 1 << (shift - 1);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) dst[y * stride + x] = Clip1((weight * src[y * stride + x] + round) >> shift);
  }
}

template <int W>
void Weight(uint8_t* dst, int ds, const uint8_t* src, int ss, int height, int log_wd, int weight, int offset) {
  const int round = log_wd > 0 ? 1 << (log_wd - 1) : 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < W; ++x) dst[y * ds + x] = Clip1(((src[y * ss + x] * weight + round) >> log_wd) + offset);
  }
}

}  // namespace

hvqCWeightedPredict* hvqCWeightedPredict::Create(uint32_t cpu_flags, hvq::Result* result) {
  if (result) *result = 0;
  hvqCWeightedPredict* p = new (std::nothrow) hvqCWeightedPredict();
  if (!p) {
    if (result) *result = kObjectAlloc;
    return nullptr;
  }
  p->SumBlock = Sum;
  p->ScaleBlock = Scale;
  p->WeightW4 = Weight<4>;
  p->WeightW8 = Weight<8>;
  p->WeightW16 = Weight<16>;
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
  wp->ScaleBlock(target, source, stride, width, rows, weight, 5);
}

}  // namespace ns_avc
