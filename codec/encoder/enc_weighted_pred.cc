/*
 * Compares the luma sums of a source picture and its reference source, turns their ratio into a
 * weight in 32nds and scales the reference's reconstruction by it into a private, bordered plane.
 * Create fills in the kernel pointers, Init sizes the plane, and Estimate handles one picture at a
 * time, clearing the previous decision before it makes a new one. Reset writes through the table
 * pointer that Estimate stored last, so that table has to stay alive for as long as the estimator
 * is used. The plane matches the current picture just while active() is nonzero; otherwise it may
 * hold older samples.
 */
#include "codec/encoder/enc_weighted_pred.h"

#include <new>

#include "codec/avc/trc_vid_helper.h"
#include "codec/encoder/enc_reflist.h"
#include "codec/frontend/enc_config.h"
#include "codec/util/memory.h"
#include "codec/util/yuv_picture.h"

#define HVQ_SITE_BASE 0xBF00

namespace ns_avc {

hvq::Result hvqCEncWeightedPred::Create(uint32_t cpu_flags, uint32_t memory_context,
                                        hvqCEncWeightedPred** out) {
  if (out == nullptr) return HVQ_FAIL(hvq::kNullArg);
  *out = nullptr;
  // The kernels are those the shared object chooses for these flags.
  hvq::Result r = 0;
  hvqCWeightedPredict* kernels = hvqCWeightedPredict::Create(cpu_flags, &r);
  if (kernels == nullptr) return HVQ_FAIL(hvq::kObjectAlloc);
  auto* p = new (std::nothrow) hvqCEncWeightedPred(memory_context);
  if (p == nullptr) {
    delete kernels;
    return HVQ_FAIL(hvq::kObjectAlloc);
  }
  // The kernel pointers are copied one by one, which lets the factory's object be deleted straight
  // afterwards; the estimator itself never goes through that factory.
  p->SumBlock = kernels->SumBlock;
  p->ScaleBlock = kernels->ScaleBlock;
  p->WeightW4 = kernels->WeightW4;
  p->WeightW8 = kernels->WeightW8;
  p->WeightW16 = kernels->WeightW16;
  delete kernels;
  *out = p;
  return 0;
}

hvqCEncWeightedPred::~hvqCEncWeightedPred() { Free(); }

void hvqCEncWeightedPred::Free() {
  ns_util::AlignedFree(buffer_);
  buffer_ = luma_ = nullptr;
  stride_ = 0;
}

hvq::Result hvqCEncWeightedPred::Init(const hvqEncLayerConfig& settings, int width, int height) {
  Free();
  // The mode is kept even when it asks for no plane, because Estimate compares it with the current
  // settings to notice a switch.
  mode_ = settings.wp_copy;
  width_ = width > 0 ? width : 0;
  height_ = height > 0 ? height : 0;
  active_ = 0;
  if (mode_ != 1) return 0;
  // Leaves room for the width and both borders, rounded to a multiple of 32: 1920 gives 2015 & ~31
  // = 1984, which is exactly 1920 + 2 * 32, and 1000 gives 1088.
  stride_ = (width_ + 95) & ~31;
  const int rows = (height_ + 95) & ~31;
  buffer_ = static_cast<uint8_t*>(
      ns_util::AlignedCalloc(static_cast<int64_t>(stride_) * rows, memory_context_, 0));
  if (buffer_ == nullptr) {
    stride_ = 0;
    return HVQ_FAIL(hvq::kBufferAlloc);
  }
  luma_ = buffer_ + static_cast<int64_t>(kBorder) * stride_ + kBorder;
  return 0;
}

void hvqCEncWeightedPred::Reset() {
  active_ = 0;
  if (table_ == nullptr) return;
  table_->luma_log2_weight_denom = 0;
  table_->chroma_log2_weight_denom = 0;
  table_->luma_weight_l0_flag[0] = 0;
  table_->chroma_weight_l0_flag[0] = 0;
}

hvqAnalysisPicture hvqCEncWeightedPred::weighted_picture() const {
  hvqAnalysisPicture p;
  p.y = luma_;
  p.width = width_;
  p.height = height_;
  p.luma_stride = stride_;
  return p;
}

hvq::Result hvqCEncWeightedPred::Estimate(hvqAnalysisPicture* source,
                                          const hvqEncLayerConfig& settings,
                                          hvqPredWeightTable* table,
                                          const hvqAnalysisPicture* reference,
                                          const hvqAnalysisPicture* reconstructed,
                                          int32_t static_share) {
  // A changed wp_copy takes effect here: Init allocates or frees the plane at the dimensions kept
  // from the last Init.
  if (settings.wp_copy != mode_) {
    const hvq::Result r = Init(settings, width_, height_);
    if (hvq::Failed(r)) return r;
  }
  if (table == nullptr) return HVQ_FAIL(hvq::kNullArg);
  table_ = table;
  Reset();
  if (mode_ != 1) return 0;
  if (source == nullptr || reference == nullptr || source->y == nullptr) {
    return HVQ_FAIL(hvq::kNullArg);
  }
  const uint64_t c = reference->luma_measure;
  const uint64_t d = SumBlock(source->y, source->luma_stride, source->width, source->height);
  // Stored ahead of the early returns, since the caller keeps this measure for later pictures even
  // when no weight is proposed.
  source->luma_measure = static_cast<uint32_t>(d);
  if (static_share > 5 || c == 0 || d == 0) return 0;
  // This is 32 * d / c rounded to nearest: c = 1000 and d = 1250 give 81000 / 2000 = 40, or 1.25
  // in 32nds. Equal sums give 32, which means unchanged brightness. The zero test on c above
  // protects the division.
  const uint64_t w = (64 * d + c) / (2 * c);
  // 127 is the largest weight the slice header syntax can carry, so a picture about four times
  // brighter than its reference gets none.
  if (w > 127) return 0;
  // The hint's source-picture information record (the record's first word, as the reference
  // lists read it) carries the weighted-prediction word.
  const hvqEncRefHint* hinted =
      hint_ != nullptr && hint_->consumed == 0 ? static_cast<const hvqEncRefHint*>(hint_->mb_info) : nullptr;
  active_ = hinted != nullptr ? hinted->weighted : (w != 32 ? 1 : 0);
  if (!active_) return 0;
  // The weighted plane is built for the estimator's own size: the reconstruction must cover it.
  if (buffer_ == nullptr || reconstructed == nullptr || reconstructed->y == nullptr ||
      reconstructed->width < width_ || reconstructed->height < height_) {
    Reset();
    return HVQ_FAIL(hvq::kNotReady);
  }
  table->luma_log2_weight_denom = 5;
  table->chroma_log2_weight_denom = 5;
  table->luma_weight_l0[0] = static_cast<int32_t>(w);
  table->luma_offset_l0[0] = 0;
  // With wp other than 1 the estimator still becomes active and builds the plane, but the table
  // signals no luma weight.
  table->luma_weight_l0_flag[0] = settings.wp == 1 ? 1 : 0;
  table->chroma_weight_l0[0][0] = table->chroma_weight_l0[0][1] = 32;
  table->chroma_offset_l0[0][0] = table->chroma_offset_l0[0][1] = 0;
  table->chroma_weight_l0_flag[0] = 0;
  // Row by row: the reconstruction's stride need not be the plane's.
  for (int y = 0; y < height_; ++y) {
    ScaleBlock(luma_ + static_cast<int64_t>(y) * stride_,
               reconstructed->y + static_cast<int64_t>(y) * reconstructed->luma_stride, stride_,
               width_, 1, static_cast<int>(w), 5);
  }
  ns_util::ExtendBordersC(luma_, width_, height_, stride_, kBorder, kBorder);
  return 0;
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
