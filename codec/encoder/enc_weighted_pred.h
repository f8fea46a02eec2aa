// Weighted-prediction estimation: for a P picture whose brightness differs from its reference
// (a fade) it proposes one explicit luma weight for reference 0 of list 0 (denominator 5, no
// offset, chroma unweighted), fills the slice header's weight table and builds the weighted
// reference luma plane (borders padded) that motion search uses instead of the plain one.
#pragma once

#include <cstdint>

#include "codec/api/result.h"
#include "codec/avc/nal.h"
#include "codec/encoder/pic_stats.h"
#include "codec/util/weighted_predict.h"

namespace ns_avc {

struct hvqEncLayerConfig;
struct hvqTrcHintRecord;

class hvqCEncWeightedPred : public hvqCWeightedPredict {
 public:
  static constexpr int kBorder = 32;

  static hvq::Result Create(uint32_t cpu_flags, uint32_t memory_context,
                            hvqCEncWeightedPred** out);
  ~hvqCEncWeightedPred() override;

  virtual hvq::Result Init(const hvqEncLayerConfig& settings, int width, int height);
  virtual void Free();
  // source: its luma measure is taken and stored; reference: the reference source picture (its
  // stored measure); reconstructed: the reference's reconstruction, weighted into the own
  // plane when a weight is proposed.
  hvq::Result Estimate(hvqAnalysisPicture* source, const hvqEncLayerConfig& settings,
                       hvqPredWeightTable* table, const hvqAnalysisPicture* reference,
                       const hvqAnalysisPicture* reconstructed, int32_t static_share);
  void Reset();

  void set_hint(const hvqTrcHintRecord* hint) { hint_ = hint; }
  int32_t active() const { return active_; }
  int32_t mode() const { return mode_; }
  // The weighted reference luma plane (width x height, 32 samples of border on every side).
  hvqAnalysisPicture weighted_picture() const;
  uint8_t* weighted_luma() const { return luma_; }
  int32_t weighted_stride() const { return stride_; }

 private:
  explicit hvqCEncWeightedPred(uint32_t memory_context) : memory_context_(memory_context) {}

  uint32_t memory_context_ = 0;
  hvqPredWeightTable* table_ = nullptr;
  uint8_t* buffer_ = nullptr;  // the weighted picture's luma buffer, with its border
  uint8_t* luma_ = nullptr;    // 32 rows and 32 columns into the buffer
  int32_t stride_ = 0;
  int32_t active_ = 0;
  int32_t width_ = 0, height_ = 0;
  int32_t mode_ = 0;
  int32_t ref_index_offset_ = 0;
  const hvqTrcHintRecord* hint_ = nullptr;
};

}  // namespace ns_avc
