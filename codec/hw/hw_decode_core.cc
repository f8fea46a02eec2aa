/*
 * Holds the state a derived hardware core builds on and leaves the picture decoding to that
 * class's DecodeFrame, which Decode forwards to. Init creates the software core, while Configure
 * describes a sequence and sizes the read-back buffer, so the two have separate lifetimes: Uninit
 * drops the parsers and the software core, FreeOutput the buffer. The failure counter feeds the
 * usable flag, which IsUsable reports.
 */
#include "codec/hw/hw_decode_core.h"

#include "codec/avc/bitstream.h"
#include "codec/avc/core_factory.h"
#include "codec/avc/nal.h"
#include "codec/util/cpu.h"
#include "codec/util/memory.h"

#define HVQ_SITE_BASE 0x6800

namespace ns_avc {
namespace {
constexpr uint32_t kSoftwareCoreType = 16;
constexpr int64_t kBytesPerTile = 12288;  // a 64 x 64 tile at three bytes per pixel
}  // namespace

hvqCHwDecodeCore::hvqCHwDecodeCore(int index) : index_(index) {
  // The record points into this object, so the extension words Configure writes later are seen
  // through it without linking again, and the record must not outlive the core.
  output_.paramBlock = extension_;
  output_.paramBlockSize = static_cast<int32_t>(sizeof extension_);
}

hvqCHwDecodeCore::~hvqCHwDecodeCore() {
  // Non-virtual calls: a derived core is gone by now.
  hvqCHwDecodeCore::Uninit();
  hvqCHwDecodeCore::FreeOutput();
}

hvq::Result hvqCHwDecodeCore::Configure(const hvqHwStreamInfo* info) {
  if (info == nullptr) return HVQ_FAIL(hvq::kNullArg);
  // Compared before info_ is overwritten, or a size change would go unnoticed. A failed allocation
  // leaves the buffer null, so the next Configure tries again even for the same size.
  const bool realloc = output_buffer_ == nullptr || info->width != info_.width || info->height != info_.height;
  info_ = *info;
  if (realloc) {
    hvq::Result r = AllocOutput();
    if (hvq::Failed(r)) return r;
  }
  output_.width = info_.width;
  output_.height = info_.height;
  output_.regionX = info_.crop_x;
  output_.regionY = info_.crop_y;
  output_.regionWidth = info_.crop_width;
  output_.regionHeight = info_.crop_height;
  extension_[0] = info_.sar_width;
  extension_[1] = info_.sar_height;
  extension_[2] = info_.dar_width;
  extension_[3] = info_.dar_height;
  extension_[4] = info_.range;
  extension_[5] = info_.word13;
  return 0;
}

hvq::Result hvqCHwDecodeCore::SetDecodeParams(const hvqDecodeBlock* settings) {
  decode_params_ = settings;
  return 0;
}

hvq::Result hvqCHwDecodeCore::Decode(const void* data, const hvqNalSlot* units, int count,
                                     hvqPictureRecord** picture, int* platform_error) {
  return DecodeFrame(data, units, count, picture, platform_error);
}

hvq::Result hvqCHwDecodeCore::EndAccessUnit() { return 0; }

hvq::Result hvqCHwDecodeCore::SetParam(uint32_t id, void* value) {
  if (value == nullptr) return 0;
  if (id == kHwParamResync) {
    // Any value other than 1 clears the request, and Reset runs in both cases.
    resync_ = *static_cast<const int*>(value) == 1 ? 1 : 0;
    Reset();
  } else if (id == kHwParamProgress) {
    static_cast<int*>(value)[0] = progress_a_;
    static_cast<int*>(value)[1] = progress_b_;
  }
  return 0;
}

hvq::Result hvqCHwDecodeCore::Reset() { return 0; }
int hvqCHwDecodeCore::IsUsable() { return usable_; }
void hvqCHwDecodeCore::SetUsable(int flag) { usable_ = flag; }
int hvqCHwDecodeCore::GetReadBack() { return read_back_; }
void hvqCHwDecodeCore::SetReadBack(int flag) { read_back_ = flag; }
void hvqCHwDecodeCore::SetClassMask(int mask) { class_mask_ = mask; }
int hvqCHwDecodeCore::GetClassMask() { return class_mask_; }
void hvqCHwDecodeCore::SetEventReporter(ns_util::hvqCErrHelp* reporter) { reporter_ = reporter; }

int hvqCHwDecodeCore::AddFailures(int n) {
  failures_ += n;
  // Recomputed from the total on each call, so it overrides an earlier SetUsable: one failure
  // gives 1, a second gives 0.
  usable_ = failures_ < 2 ? 1 : 0;
  return failures_;
}

hvq::Result hvqCHwDecodeCore::Init() {
  // Lets Init be repeated without leaking the previous software core.
  Uninit();
  hvq::Result status = 0;
  sw_core_ = CreateDecoderCore(kSoftwareCoreType, ns_util::CpuFlags(),
                               &status);
  if (sw_core_ == nullptr) {
    Uninit();
    return HVQ_FAIL(hvq::kStartup);
  }
  return 0;
}

hvq::Result hvqCHwDecodeCore::Uninit() {
  delete sw_core_;
  sw_core_ = nullptr;
  parsers_.clear();
  return 0;
}

hvq::Result hvqCHwDecodeCore::AllocOutput() {
  FreeOutput();
  // The size comes from a sequence parameter set the parser accepted (at most 8192 samples a
  // side); the product is formed in 64 bits all the same.
  const int64_t w = info_.width, h = info_.height;
  if (w <= 0 || h <= 0) return HVQ_FAIL(hvq::kBufferAlloc);
  // Each side is rounded up to whole tiles: 1920 x 1080 gives 30 x 17 tiles, 6266880 bytes.
  const int64_t size = (w + 63) / 64 * ((h + 63) / 64) * kBytesPerTile;
  output_buffer_ = static_cast<uint8_t*>(ns_util::AlignedMalloc(size, 0, 0));
  if (output_buffer_ == nullptr) {
    FreeOutput();
    return HVQ_FAIL(hvq::kBufferAlloc);
  }
  output_size_ = size;
  return 0;
}

hvq::Result hvqCHwDecodeCore::FreeOutput() {
  ns_util::AlignedFree(output_buffer_);
  output_buffer_ = nullptr;
  output_size_ = 0;
  return 0;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
