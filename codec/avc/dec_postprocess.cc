/*
 * Runs a decoded picture through a chain of video-processor methods and leaves the result in a
 * buffer drawn from the allocator. Run has Plan build the stage list, takes the output buffer
 * through AllocOutput, then hands each stage's output record to the next stage. The block given to
 * SetBlock decides which tools join the chain and must be set before Run. If a stage fails, one
 * direct conversion of the input may still fill the same buffer before it is given back.
 */
#include "codec/avc/dec_postprocess.h"

#include <new>

#include "codec/avc/decode_config.h"
#include "codec/avc/hw_dec_manager.h"
#include "codec/util/buffer_pool.h"
#include "codec/util/vpp_loader.h"

#define HVQ_SITE_BASE 0x2800

namespace ns_avc {

// The allocator and the loader's processor are borrowed: the destructor frees neither but may
// still release a buffer through the allocator, which must therefore outlive this object. A null
// allocator passes here and is refused later by AllocOutput.
hvqCDecPostprocess* hvqCDecPostprocess::Create(ns_util::hvqCVppLoader* loader, ns_util::hvqCAllocator* allocator,
                                               hvq::Result* status) {
  hvq::Result dummy = 0;
  if (status == nullptr) status = &dummy;
  *status = 0;
  if (loader == nullptr || loader->vpp() == nullptr) {
    *status = HVQ_FAIL(hvq::kVppLoad);
    return nullptr;
  }
  auto* p = new (std::nothrow) hvqCDecPostprocess();
  if (p == nullptr) {
    *status = HVQ_FAIL(hvq::kObjectAlloc);
    return nullptr;
  }
  p->allocator_ = allocator;
  p->vpp_ = loader->vpp();
  return p;
}

hvqCDecPostprocess::~hvqCDecPostprocess() {
  ReleaseLastOutput();
  for (hvqPictureRecord& r : inter_) ns_util::FreePictureRecord(&r);
}

void hvqCDecPostprocess::ReleaseLastOutput() {
  if (last_output_ != 0 && allocator_ != nullptr) allocator_->Release(last_output_, 0);
  last_output_ = 0;
}

int hvqCDecPostprocess::FinalMethod() const {
  return block_ != nullptr && block_->color_choice == 1 ? kVppChromaUpsample : kVppColourConvert;
}

hvq::Result hvqCDecPostprocess::AllocOutput(hvqPictureRecord* out, int width, int height) {
  if (out == nullptr) return HVQ_FAIL(hvq::kNullArg);
  if (allocator_ == nullptr) return HVQ_FAIL(hvq::kBufferAlloc);
  if (width <= 0 || height <= 0) return HVQ_FAIL(hvq::kSize);
  // Rounds up to a multiple of 16: 1080 becomes 1095 & ~15 = 1088, while 1920 stays 1920.
  const int w16 = (width + 15) & ~15;
  const int h16 = (height + 15) & ~15;
  // Computed in double so that a huge size is caught by the range check instead of overflowing an
  // int.
  const double bytes = static_cast<double>(w16) * h16 * ns_util::BytesPerPixel(out->format);
  if (bytes <= 0 || bytes > 2147483647.0) return HVQ_FAIL(hvq::kSize);
  if (allocator_->owns_pool()) ReleaseLastOutput();
  const uintptr_t buffer = allocator_->Alloc(static_cast<int>(bytes));
  if (buffer == 0) return HVQ_FAIL(hvq::kBufferAlloc);
  out->width = w16;
  out->height = h16;
  if (out->format == kHwSurfaceFormat) {
    // A picture left on the GPU: its side block describes it. The buffer (one byte per pixel)
    // keeps the caller's pool accounting the same for every picture it is handed.
    out->plane[0] = reinterpret_cast<uint8_t*>(buffer);
    out->plane[1] = out->plane[2] = nullptr;
    out->planeSize[0] = static_cast<int32_t>(bytes);
    out->planeSize[1] = out->planeSize[2] = 0;
    out->stride[0] = w16;
    out->stride[1] = out->stride[2] = 0;
  } else if (ns_util::SetRecordLayout(out, reinterpret_cast<uint8_t*>(buffer)) == 0) {
    // last_output_ is recorded only after the layout succeeds, so this buffer is not released a
    // second time later.
    allocator_->Release(buffer, 0);
    return HVQ_FAIL(hvq::kObjectAlloc);
  }
  out->regionX = 0;
  out->regionY = 0;
  out->regionWidth = width;
  out->regionHeight = height;
  if (allocator_->owns_pool()) last_output_ = buffer;
  return 0;
}

// Needs a non-null block_, which Run checks. With only post-deblocking and sharpening active, the
// stages are 8, 10 and the conversion, joined by inter_[0] and inter_[1]. No output buffer is held
// yet, so a failure here has nothing to give back.
hvq::Result hvqCDecPostprocess::Plan(const hvqPictureRecord& in, hvqPictureRecord* out) {
  const int methods[4] = {kVppPostDeblock, kVppDering, kVppContrast, kVppSharpen};
  const hvqToolRecord* tools[4] = {&block_->post_deblock, &block_->deringing, &block_->contrast, &block_->sharpen};
  int n = 0;
  for (int t = 0; t < 4; ++t) {
    if (tools[t]->enabled && tools[t]->active) stages_[n++].method = methods[t];
  }
  stages_[n++].method = FinalMethod();  // the selector is always 2: the conversion always runs
  const int w = (in.regionWidth + 1) & ~1;
  const int h = (in.regionHeight + 1) & ~1;
  stages_[0].in = in;
  for (int i = 1; i < n; ++i) {
    const hvq::Result r = ns_util::ReallocPictureRecord(&inter_[i - 1], w, h, in.format);
    if (hvq::Failed(r)) return r;
    inter_[i - 1].paramBlock = nullptr;
    inter_[i - 1].paramBlockSize = 0;
    stages_[i - 1].out = inter_[i - 1];
    stages_[i].in = stages_[i - 1].out;
  }
  stages_[n - 1].out = *out;
  planned_ = n;
  return 0;
}

hvq::Result hvqCDecPostprocess::Run(hvqPictureRecord* in, hvqPictureRecord* out) {
  if (block_ == nullptr) return HVQ_FAIL(hvq::kNotAvailable);
  if (in == nullptr || out == nullptr) return HVQ_FAIL(hvq::kNullArg);
  planned_ = 0;
  hvq::Result r = Plan(*in, out);
  if (hvq::Failed(r)) return r;
  r = AllocOutput(out, (in->regionWidth + 1) & ~1, (in->regionHeight + 1) & ~1);
  if (hvq::Failed(r)) return r;
  const uintptr_t buffer = reinterpret_cast<uintptr_t>(out->plane[0]);
  // Plan copied the output record before AllocOutput filled in its planes and strides, so the last
  // stage needs this fresh copy.
  stages_[planned_ - 1].out = *out;
  for (int i = 0; i < planned_ && hvq::Succeeded(r); ++i) {
    Stage& s = stages_[i];
    if (i > 0) {
      // The previous stage's output, chroma sharing included.
      s.in = stages_[i - 1].out;
    }
    int luma_only = 0;
    // A luma-only stage passes its input's chroma pointers on instead of copying samples. If
    // stages 0 and 1 both report it, stage 2 reads chroma straight from the decoded picture. The
    // last stage is excluded because its chroma has to land in the caller's buffer.
    if (hvq::Succeeded(vpp_->GetParam(s.method, kVppRequestLumaOnly, &luma_only)) && luma_only != 0 &&
        i + 1 < planned_) {
      s.out.plane[1] = s.in.plane[1];
      s.out.plane[2] = s.in.plane[2];
      s.out.stride[1] = s.in.stride[1];
      s.out.stride[2] = s.in.stride[2];
    }
    if (s.method == kVppPostDeblock) {
      int qp = block_->post_deblock.value;
      r = vpp_->SetParam(s.method, &qp);
    } else if (s.method == kVppDering) {
      r = vpp_->SetParam(s.method, dering_);
    }
    if (hvq::Succeeded(r)) r = vpp_->Process(s.method, &s.in, &s.out);
  }
  if (hvq::Succeeded(r)) return 0;
  // The output crop was rounded up to even, so a 639-wide input has a 640-wide output and gets no
  // fallback; the failed stage's error is returned.
  if (in->regionWidth == out->regionWidth && in->regionHeight == out->regionHeight) {
    r = vpp_->Process(FinalMethod(), in, out);
    if (hvq::Succeeded(r)) return 0;
  }
  // Forgetting the buffer first keeps the next AllocOutput or the destructor from releasing it
  // again.
  if (allocator_->owns_pool() && last_output_ == buffer) last_output_ = 0;
  allocator_->Release(buffer, 0);
  out->plane[0] = out->plane[1] = out->plane[2] = nullptr;
  return r;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
