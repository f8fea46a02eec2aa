/*
 * Process checks both records, then routes the picture by shape and width through one or both of
 * the scalers the object owns. Create builds the two scalers up front, while the intermediate
 * picture is allocated at the first 16:9 call and kept for later ones. A failing step ends the
 * call with its code.
 */
#include "vpp/gv_downsample.h"

#include <new>

#include "codec/util/yuv_picture.h"
#include "vpp/bilinear.h"
#include "vpp/upsample.h"

namespace ns_vpp {

namespace {

constexpr hvq::Result kDownsampleSizeCode = 0xffb0ffbdu;
constexpr hvq::Result kGvFormatPairCode = 0xffadffbbu;
constexpr hvq::Result kNoBufferCode = 0xff79ffefu;
constexpr int kMaxRegion = 32767;

bool BadRegion(const hvqVppPicture& p) {
  return p.regionWidth < 1 || p.regionHeight < 1 || p.regionWidth > kMaxRegion ||
         p.regionHeight > kMaxRegion || RegionOutside(p);
}

}  // namespace

hvqCGvdownsample* hvqCGvdownsample::Create(uint32_t cpu_flags) {
  hvqCGvdownsample* g = new (std::nothrow) hvqCGvdownsample();
  if (g == nullptr) return nullptr;
  g->scaler_ = hvqCBilinear::Create(cpu_flags);
  g->resampler_ = hvqCUpsample::Create(cpu_flags);
  if (g->scaler_ == nullptr || g->resampler_ == nullptr) {
    // The destructor deletes whichever scaler was made; deleting the null one does nothing.
    delete g;
    return nullptr;
  }
  return g;
}

hvqCGvdownsample::~hvqCGvdownsample() {
  delete scaler_;
  delete resampler_;
  ns_util::FreePictureRecord(&inter_);
}

hvq::Result hvqCGvdownsample::Process(hvqVppPicture* src, hvqVppPicture* dst) {
  if (src == nullptr || dst == nullptr) return kDownsampleSizeCode;
  if (BadRegion(*src) || BadRegion(*dst)) return kDownsampleSizeCode;
  if (src->format != dst->format) return kGvFormatPairCode;
  // The picture size decides here, not the region, and must match exactly: 1280x720 gives 11520 on
  // both sides, 1366x768 gives 12294 against 12288 and takes the scaler alone.
  if (int64_t{9} * src->width != int64_t{16} * src->height) return scaler_->Process(src, dst);
  if (inter_size_ == 0) {
    const hvq::Result r = ns_util::ReallocPictureRecord(&inter_, 640, 360, I420);
    // inter_size_ is still 0 here, so the next 16:9 call tries the allocation again.
    if (hvq::Failed(r)) return r;
    inter_size_ = 235520;
  }
  if (inter_.plane[0] == nullptr) return kNoBufferCode;
  hvqVppPicture* from = src;
  if (src->width > 640) {
    inter_region_[0] = inter_.regionX;
    inter_region_[1] = inter_.regionY;
    inter_region_[2] = inter_.regionWidth;
    inter_region_[3] = inter_.regionHeight;
    inter_.paramBlock = inter_region_;
    inter_.paramBlockSize = sizeof(inter_region_);
    const hvq::Result r = scaler_->Process(src, &inter_);
    if (hvq::Failed(r)) return r;
    from = &inter_;
  }
  return resampler_->Process(from, dst);
}

}  // namespace ns_vpp
