// Parse-only decoding for statistics collection (decode-core mode values 32..47).
//
// The four classes read every syntax element exactly as the full decoder does (the same
// readers, contexts, checks and kinds) and keep what the collector records and the next
// macroblock's entropy contexts need, but form no samples: no intra or inter prediction, no
// inverse transform, no weighting and no deblocking. The only samples they write are those of
// the screen-content text macroblocks, which the text step rebuilds into a ring of two
// macroblock rows (the current row and the one above, which the text step reads).
//
// The macroblock steps are written once (hvqParseMbSteps) over either base: the camera/movie
// decoder and the screen-content decoder.
#pragma once

#include <cstdint>

#include "codec/avc/mb_decoder.h"
#include "codec/avc/sc_decode_core.h"

namespace ns_avc {

template <class Base>
class hvqParseMbSteps : public Base {
 public:
  ~hvqParseMbSteps() override = default;

  // The coefficient-count row only (one 32-bit word per macroblock column): the sample line
  // buffers of the full decoder are not made.
  hvq::Result AllocLineBuffers(int width) override;
  // Enters the macroblock: address checks (0xFF3C outside the picture or the slice, 0xFF68 when
  // decoded already), position, neighbours, cleared entries; no deblocking settings.
  hvq::Result PositionMb(hvqDecSliceRec& s, int mb) override;
  // Intra modes and reference bytes for the neighbours, the coefficient-count row (CAVLC) and
  // the collector record; no sample rows.
  void EndMb(const hvqDecSliceRec& s, int mb) override;
  // The 384 sample bytes are read past.
  hvq::Result DecodePcm(hvqDecSliceRec& s, int mb) override;
  // Kind 5, reference 0; no vector prediction or motion compensation.
  hvq::Result DecodeSkip(hvqDecSliceRec& s, int mb, int qp) override;
  // Reference indices and motion vector differences; no vector prediction.
  hvq::Result ReadPartitions(hvqDecSliceRec& s, int mb, uint32_t mb_type, const uint8_t* sub) override;
  // No reconstruction, so no scaling matrices.
  hvq::Result SetScalingMatrices(const hvqCPpsNal&) override { return 0; }
  // No boundary strengths.
  void FinishMb(const hvqDecSliceRec&, int) override {}
  // No statistics flags: the screen-content text statistics of the full decoder are not added.
  int StatisticsFlag() const override { return 0; }

  // Per P slice: only each reference's state (null: none) is kept.
  void SetReferenceKinds(hvqCYuvPicture* const* list, int count);

 protected:
  explicit hvqParseMbSteps(hvqMbInfoPlanes* planes) : Base(planes) {}
  void ReconstructMb(hvqDecSliceRec&, int, bool, bool, bool, int) override {}
  // A reference index that names a picture in the list: with more than one active reference
  // it must be below the count (0xFF38, checked by the reader's caller) and name a reference
  // picture (0xFF4E); with a single one its kind is not tested.
  hvq::Result CheckReference(int index) const;

  uint8_t ref_kind_[32] = {};
};

class hvqCParseMbDecoder : public hvqParseMbSteps<hvqCMbDecoder> {
 public:
  // Null on allocation failure.
  static hvqCParseMbDecoder* Create(hvqMbInfoPlanes* planes, uint32_t cpu_flags);
  ~hvqCParseMbDecoder() override = default;

 private:
  explicit hvqCParseMbDecoder(hvqMbInfoPlanes* planes) : hvqParseMbSteps(planes) {}
};

class hvqCParseScMbDecoder : public hvqParseMbSteps<hvqCScMbDecoder> {
 public:
  // Null on allocation failure (the text readers included).
  static hvqCParseScMbDecoder* Create(hvqMbInfoPlanes* planes, uint32_t cpu_flags);
  ~hvqCParseScMbDecoder() override = default;

  // The text ring: luma width x 32 samples, each chroma plane width / 2 x 16 (null: none).
  void SetTextRing(uint8_t* luma, uint8_t* cb, uint8_t* cr, int width);

 protected:
  // Text macroblocks go into the ring: row parity picks the half, the other half holds the row
  // above.
  hvq::Result TextTargets(int mb, uint8_t* planes[3], uint8_t* above[3]) override;

 private:
  explicit hvqCParseScMbDecoder(hvqMbInfoPlanes* planes) : hvqParseMbSteps(planes) {}
  uint8_t* ring_[3] = {};
  int ring_width_ = 0;
};

class hvqCParseDecSliceData : public hvqCDecSliceData {
 public:
  static hvqCParseDecSliceData* Create(hvqMbInfoPlanes* planes, uint32_t cpu_flags);
  ~hvqCParseDecSliceData() override = default;

  // The picture is only recorded (it has no pixel memory in collector mode).
  hvq::Result SetTargetPicture(hvqCYuvPicture* picture) override;
  // Only each reference's state is stored.
  hvq::Result SetReferences(hvqCYuvPicture* const* list, int count) override;

 private:
  hvqCParseDecSliceData() = default;
};

class hvqCParseScDecSliceData : public hvqCScDecSliceData {
 public:
  static hvqCParseScDecSliceData* Create(hvqMbInfoPlanes* planes, uint32_t cpu_flags);
  ~hvqCParseScDecSliceData() override;

  // The base's buffers, then the text ring for the picture width (0xFFEF: none kept).
  hvq::Result SetPictureSize(const hvqDecPictureState& state) override;
  hvq::Result SetTargetPicture(hvqCYuvPicture* picture) override;
  hvq::Result SetReferences(hvqCYuvPicture* const* list, int count) override;

  // Test hooks: the ring (luma width x 32, then Cb and Cr width / 2 x 16 each) and its width.
  uint8_t* ring(int plane) const { return plane >= 0 && plane < 3 ? ring_[plane] : nullptr; }
  int ring_width() const { return width_; }

 protected:
  // The slice's start; the text readers address the ring's stride.
  hvq::Result StartSlice(hvqDecSliceRec& s, int* qp) override;

 private:
  hvqCParseScDecSliceData() = default;
  hvq::Result AllocBuffers(int width);
  void FreeBuffers();
  hvqCParseScMbDecoder* parse_mb() const { return static_cast<hvqCParseScMbDecoder*>(mb_.get()); }

  uint8_t* ring_[3] = {};
  int width_ = 0;
};

}  // namespace ns_avc
