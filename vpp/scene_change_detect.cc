/*
 * Decides whether the current picture starts a new scene by counting the 8x8 luma blocks that
 * differ from the reference. SetParam supplies the reference before Process, and GetParam then
 * reads the stored result. When the brightness test is on, a picture over the 85 % mark gets a
 * second count against a brightness-scaled copy of the reference, which can withdraw the scene
 * change. That copy lives in a buffer kept between calls and replaced when a larger one is needed.
 */
#include "vpp/scene_change_detect.h"

#include <cstddef>
#include <new>

#include "codec/util/cpu.h"
#include "codec/util/memory.h"

namespace ns_avc {

namespace {

// trunc(bw x factor x bh + 0.5 + 1e-6): the factor in single precision, the product and the
// sums in extended precision.
int32_t Threshold(int bw, int bh, float factor) {
  // Adding a half before truncation rounds to nearest: 40 x 22 blocks give 748 at 85 % and 704 at
  // 80 %.
  const long double v = static_cast<long double>(static_cast<float>(bw)) * static_cast<long double>(factor) *
                            static_cast<long double>(static_cast<float>(bh)) +
                        0.5L + static_cast<long double>(1e-6);
  return static_cast<int32_t>(v);
}

}  // namespace

int32_t hvqCSceneChangeDetect::Threshold85(int bw, int bh) { return Threshold(bw, bh, 0.85f); }
int32_t hvqCSceneChangeDetect::Threshold80(int bw, int bh) { return Threshold(bw, bh, 0.8f); }

hvqCSceneChangeDetect* hvqCSceneChangeDetect::Create() {
  hvqCSceneChangeDetect* d = new (std::nothrow) hvqCSceneChangeDetect(ns_util::CpuFlags());
  if (d == nullptr) return nullptr;
  // The constructor cannot return an error, so a failed weighted-predict allocation shows up here
  // as a null member.
  if (d->wp_ == nullptr) {
    delete d;
    return nullptr;
  }
  return d;
}

hvqCSceneChangeDetect::hvqCSceneChangeDetect(uint32_t cpu_flags) : hvqIVppAlgoBase(kMethodId) {
  FillSceneChangeKernels(cpu_flags, &kernels_);
  hvq::Result r = 0;
  wp_ = hvqCWeightedPredict::Create(cpu_flags, &r);
}

hvqCSceneChangeDetect::~hvqCSceneChangeDetect() {
  ns_util::AlignedFree(weighted_);
  delete wp_;
}

hvq::Result hvqCSceneChangeDetect::SetParam(int type, void* value) {
  if (value == nullptr) return kNullValue;
  if (type == 0) {
    ref_ = static_cast<const hvqVppPicture*>(value);
    return 0;
  }
  if (type == 1) {
    brightness_ = *static_cast<const int32_t*>(value) != 0 ? 1 : 0;
    return 0;
  }
  return kBadSetType;
}

hvq::Result hvqCSceneChangeDetect::GetParam(int type, void* out) {
  if (out == nullptr) return kNullOut;
  if (type != 2) return kBadGetType;
  *static_cast<int32_t*>(out) = result_;
  return 0;
}

hvq::Result hvqCSceneChangeDetect::Process(hvqVppPicture* cur, hvqVppPicture* target) {
  (void)target;
  if (cur == nullptr || ref_ == nullptr || cur->plane[0] == nullptr || ref_->plane[0] == nullptr) {
    return kNoReference;
  }
  const hvqVppPicture& ref = *ref_;
  const int w = cur->regionWidth, h = cur->regionHeight;
  if (ref.regionWidth != w || ref.regionHeight != h || ns_vpp::RegionOutside(*cur) || ns_vpp::RegionOutside(ref) ||
      ref.stride[0] < 0 || ref.stride[0] < (w & ~7)) {
    return kBadGeometry;
  }
  last_weight_ = 0;
  result_ = 0;
  const int bw = w >> 3, bh = h >> 3;
  const uint8_t* c = cur->plane[0] + static_cast<ptrdiff_t>(cur->regionY) * cur->stride[0] + cur->regionX;
  const uint8_t* r = ref.plane[0] + static_cast<ptrdiff_t>(ref.regionY) * ref.stride[0] + ref.regionX;
  const int n = kernels_.count_changed_8x8(bw, bh, c, cur->stride[0], r, ref.stride[0], kBlockThreshold);
  if (n < Threshold85(bw, bh)) return 0;
  result_ = 1;
  if (!brightness_) return 0;

  // A fade: the current picture is the reference scaled by its brightness ratio.
  const int w8 = w & ~7;
  const uint32_t m = wp_->SumBlock(r, ref.stride[0], w8, h);
  const uint32_t o = wp_->SumBlock(c, cur->stride[0], w8, h);
  // An all-black reference has no ratio; leaving here avoids dividing by zero and keeps the scene
  // change.
  if (m == 0) return 0;
  // Rounded 32 x o / m: sums of 1000000 (reference) and 750000 (current) give 49000000 / 2000000 =
  // 24, that is 24/32.
  const int64_t weight = (64 * int64_t{o} + m) / (2 * int64_t{m});
  last_weight_ = static_cast<int32_t>(weight > 0x7fffffff ? 0x7fffffff : weight);
  // A weight of 32 would leave the reference as it is, and one above 127 is out of range, so the
  // first verdict stands.
  if (weight > 127 || weight == 32) return 0;
  const int32_t t80 = Threshold80(bw, bh);
  // The scaled copy keeps the reference's stride, so its size follows that stride and not the
  // region width.
  const int64_t need = int64_t{h} * ref.stride[0];
  if (weighted_size_ < need) {
    ns_util::AlignedFree(weighted_);
    weighted_size_ = 0;
    weighted_ = static_cast<uint8_t*>(ns_util::AlignedCalloc(need, 0, __LINE__));
    if (weighted_ == nullptr) return kBufferAlloc;
    weighted_size_ = need;
  }
  ApplyPlaneWeight(wp_, weighted_, r, ref.stride[0], w8, h, static_cast<int>(weight));
  const int changed = kernels_.count_changed_8x8(bw, bh, c, cur->stride[0], weighted_, ref.stride[0], kBlockThreshold);
  // Few enough blocks still differ after scaling, so the change counts as a fade.
  if (changed < t80) result_ = 0;
  return 0;
}

}  // namespace ns_avc
