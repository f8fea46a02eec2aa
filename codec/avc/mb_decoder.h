// One slice of a picture: hvqCDecSliceData walks the macroblocks of the slice in raster order
// from first_mb_in_slice, and its hvqCMbDecoder reads and reconstructs one macroblock at a time.
// The decode core owns one pair per worker; per sequence it hands over the picture size and the
// shared per-picture arrays, per picture the target picture, per slice the slice record (header,
// PPS, reference list, bit reader and the macroblock range the slice may cover).
#pragma once

#include <cstdint>
#include <memory>

#include "codec/api/result.h"
#include "codec/avc/bitstream.h"
#include "codec/avc/dec_collector.h"
#include "codec/avc/mb_info.h"
#include "codec/avc/mb_syntax.h"
#include "codec/avc/nal.h"
#include "codec/avc/picture.h"
#include "codec/avc/reconstruction.h"

namespace ns_avc {

class hvqCABACDecMBSyntax;
class hvqCResidualCABACParser;
class hvqCDeblock;
class hvqCIntraPred;
class hvqCInterPolate;
class hvqCWeightedPredict;

// Refusal kinds of the macroblock decoder and the decode core.
enum DecodeKind : uint32_t {
  kKindQpDelta = 202,     // 0xFF36: mb_qp_delta outside -26..25
  kKindCbp = 201,         // 0xFF37: coded_block_pattern above 47
  kKindRefIdx = 200,      // 0xFF38: ref_idx not below the active reference count
  kKindIntraMode = 199,   // 0xFF39: an intra mode that needs a neighbour that is not there
  kKindSubMbType = 198,   // 0xFF3A: sub_mb_type above 3
  kKindMbType = 197,      // 0xFF3B: mb_type out of range, or a text macroblock outside a
                          // screen-content decoder
  kKindMbAddress = 196,   // 0xFF3C: a macroblock outside the picture or its slice's range
  kKindSliceData = 195,   // 0xFF3D: slice data overran its NAL unit
  kKindChromaMode = 205,  // 0xFF33: intra_chroma_pred_mode above 3
  kKindRefUnusable = 178,      // 0xFF4E: a reference index names no usable picture
  kKindMbTwice = 152,     // 0xFF68: a macroblock already decoded in this picture
  kKindNoPps = 129,       // 0xFF7F: a slice before its picture's parameters were given
};

// One slice of the access unit as the decode core prepared it.
struct hvqDecSliceRec {
  const hvqCSliceNalHeader* header = nullptr;
  const hvqCSpsNal* sps = nullptr;
  const hvqCPpsNal* pps = nullptr;
  hvqCDecBitstream* bs = nullptr;
  int index = 0;   // the record's index (its slice number is index + 1)
  int end_mb = 0;  // the slice may not run into the next slice's first macroblock
  hvqCYuvPicture* refs[32] = {};
  int ref_count = 0;
  hvq::Result result = 0;
  // Statistics of the decoded slice: macroblocks, and the sum of the running QP as each
  // macroblock leaves it.
  int decoded = 0;
  int qp_sum = 0;
  int text_count = 0;  // macroblocks whose statistics flag is set (screen content)
};

// The per-picture arrays the slices share (each slice writes only its own macroblocks).
struct hvqDecPictureState {
  hvqMbInfoPlanes* planes = nullptr;
  hvqCDeblock* deblock = nullptr;
  uint8_t* t8x8 = nullptr;        // per macroblock: 8x8 transform
  int32_t* mb_slice = nullptr;    // per macroblock: index of its slice record
  const void** ref_pic = nullptr; // per macroblock and 8x8 quadrant: reference picture
  uint16_t* coded = nullptr;      // per macroblock: 4x4 blocks with coefficients
  int mb_width = 0, mb_height = 0, mb_count = 0;
};

class hvqCMbDecoder {
 public:
  // Null on allocation failure.
  static hvqCMbDecoder* Create(hvqMbInfoPlanes* planes, uint32_t cpu_flags);
  // By the decode core's mode value: 32..47 the parse-only decoders, otherwise the full ones;
  // low four bits 1 the screen-content class.
  static hvqCMbDecoder* Create(hvqMbInfoPlanes* planes, uint32_t cpu_flags, uint32_t mode);
  virtual ~hvqCMbDecoder();
  hvqCMbDecoder(const hvqCMbDecoder&) = delete;
  hvqCMbDecoder& operator=(const hvqCMbDecoder&) = delete;

  // Line buffers for a picture width in samples: the bottom luma row (width + 16), the two
  // chroma rows (width / 2 + 16 each) and the bottom coefficient counts (width / 4 + 16) of
  // the macroblocks above; the old ones are freed first. Kind 0xFFEF with none kept.
  virtual hvq::Result AllocLineBuffers(int width);
  // Context initialisation and engine start of a CABAC slice (cabac_init_idc or 3 for I
  // slices, the slice QP).
  virtual void InitSliceContexts(int set, int qp);
  // The CAVLC or CABAC syntax reader and residual parser become current; text is the
  // screen-content text switch (0 here).
  virtual void SelectEntropy(int cabac, int text);
  // Enters macroblock mb of the slice: position, neighbours, cleared entries. Kind 0xFF3C
  // outside the picture or the slice's range, 0xFF68 when another slice already decoded it.
  virtual hvq::Result PositionMb(hvqDecSliceRec& s, int mb);
  // After a decoded macroblock: DC intra modes for all but I_4x4 and I_8x8, reference index
  // -1 for intra types, the bottom coefficient counts (CAVLC) and the macroblock's bottom
  // sample rows into the line buffers.
  virtual void EndMb(const hvqDecSliceRec& s, int mb);
  // mb_type 0 (I_NxN), 1..24 (I_16x16) and 25 (I_PCM), intra types of P slices less 5.
  virtual hvq::Result DecodeIntraMb(hvqDecSliceRec& s, int mb, uint32_t mb_type, int* qp);
  // mb_type 0..4 of a P slice.
  virtual hvq::Result DecodeInterMb(hvqDecSliceRec& s, int mb, uint32_t mb_type, int* qp);
  virtual hvq::Result DecodeI4x4(hvqDecSliceRec& s, int mb);
  virtual hvq::Result DecodeI8x8(hvqDecSliceRec& s, int mb);
  virtual hvq::Result DecodeI16x16(hvqDecSliceRec& s, int mb, uint32_t mb_type, uint32_t* cbp);
  virtual hvq::Result DecodePcm(hvqDecSliceRec& s, int mb);
  // A P_Skip macroblock (entered, its skip flag or run read).
  virtual hvq::Result DecodeSkip(hvqDecSliceRec& s, int mb, int qp);
  virtual hvq::Result ReadPartitions(hvqDecSliceRec& s, int mb, uint32_t mb_type, const uint8_t* sub);
  virtual hvq::Result ReadP8x8(hvqDecSliceRec& s, int mb, uint32_t mb_type, uint8_t* sub);
  // The slice data's per-sequence and per-picture steps that reach the macroblock decoder,
  // the mb_type dispatch and the boundary strengths.
  // Per sequence: the picture size and the shared arrays; the line buffers for its width
  // (kind 0xFFEF when they cannot be had).
  virtual hvq::Result SetPictureSize(const hvqDecPictureState& state);
  // Per picture: the PPS's scaling matrices make the scaling-matrix reconstruction current (else
  // the flat one); their failure is returned.
  virtual hvq::Result SetScalingMatrices(const hvqCPpsNal& pps);
  // Per picture.
  virtual void SetTargetPicture(hvqCYuvPicture* picture) { pic_ = picture; }
  // A coded macroblock from its mb_type on; *qp carries the running QP.
  virtual hvq::Result DecodeMb(hvqDecSliceRec& s, int mb, int* qp);
  // Boundary strengths of a decoded macroblock.
  virtual void FinishMb(const hvqDecSliceRec& s, int mb);
  // Frees the parts (syntax readers, neighbour access, algorithm objects).
  virtual void DestroyParts();
  // Per picture: the rescaler's source records (one per macroblock; null: none written).
  void SetMbRecords(hvqMbRecord* records) { mb_records_ = records; }
  // Per picture: the collector's info block (null: no collector records written).
  void SetCollector(hvqCollectorInfo* info) { collector_info_ = info; }
  // The collector record of macroblock mb (EndMb writes it while the collector is set).
  virtual void WriteCollectorRecord(const hvqDecSliceRec& s, int mb, hvqCollectorRecord* rec);
  // The statistics flag of the macroblock just finished (0 outside screen content).
  virtual int StatisticsFlag() const { return 0; }

  // The parts of one macroblock decoder.
  struct Parts;
  Parts& parts() { return *parts_; }
  // The line buffers (null before AllocLineBuffers).
  const uint8_t* top_luma_line() const { return top_lines_[0]; }
  const uint8_t* top_chroma_line(int c) const { return top_lines_[1 + c]; }
  const uint8_t* top_count_line() const { return top_count_line_; }

 protected:
  explicit hvqCMbDecoder(hvqMbInfoPlanes* planes);
  // screen_content: the CAVLC and CABAC readers are the screen-content ones; parse_only: no
  // interpolation, weighting or reconstruction objects (the parse-only decoders form no samples).
  hvq::Result CreateParts(uint32_t cpu_flags, bool screen_content = false, bool parse_only = false);
  hvqIDecMBSyntax* Syntax(const hvqDecSliceRec& s);
  // Column and row of macroblock mb being entered: the next one of a raster run steps from the
  // last one entered (the context's), any other by division.
  void EnteredPosition(int mb, int* x, int* y) const;
  // coded_block_pattern's consequences, mb_qp_delta and the residual into the parts'
  // coefficients; *qp carries the running QP.
  hvq::Result ParseResidual(hvqDecSliceRec& s, int mb, bool intra, bool i16, uint32_t cbp, hvqResidualState rs,
                            int* qp);
  // After an intra macroblock's luma modes: the chroma mode (above 3: kind 0xFF33; not allowed by
  // the neighbours: 0xFF39), then, but for Intra 16x16 (whose *cbp comes from mb_type), the
  // coded_block_pattern (above 47: 0xFF37).
  hvq::Result ReadIntraChromaAndCbp(hvqDecSliceRec& s, int mb, bool i16, uint32_t* cbp);
  // After an inter macroblock's partitions: the coded_block_pattern (above 47: 0xFF37) and the
  // transform size flag where the 8x8 transform may apply (sub: the four sub_mb_types).
  hvq::Result ReadInterCbp(hvqDecSliceRec& s, uint32_t mb_type, const uint8_t* sub, uint32_t* cbp,
                           hvqResidualState* rs);
  // Prediction and reconstruction of a parsed macroblock (intra or inter) at QP qp.
  virtual void ReconstructMb(hvqDecSliceRec& s, int mb, bool intra, bool i16, bool t8, int qp);

 private:
  hvq::Result ResidualAndReconstruct(hvqDecSliceRec& s, int mb, bool intra, bool i16, uint32_t cbp,
                                     hvqResidualState rs, int* qp);
  void InterPrediction(hvqDecSliceRec& s, int mb);
  // InterPrediction's body at column mx, row my. kSkip: a P_Skip macroblock, one vector
  // (skip_mv) on the first reference, which the caller found usable; its reference entries are
  // set at once and its vectors are not read back.
  template <bool kSkip>
  void PredictInter(hvqDecSliceRec& s, int mb, int mx, int my, hvqMv skip_mv);
  // Starts the reads of the reference samples the macroblock's vectors point at, once they are
  // known and before its residual is parsed, so they arrive while the parse runs.
  void PrefetchReference(int mb) const;
  void IntraLuma(hvqDecSliceRec& s, int mb, int qp);
  void Chroma(hvqDecSliceRec& s, int mb, int qp, bool intra);
  void InterResidual(hvqDecSliceRec& s, int mb, int qp);
  void FreeLineBuffers();
  // The bodies of PositionMb, DecodeSkip, EndMb and FinishMb, inlined into those slots and into
  // the slice data's loop where both objects are of these base classes. kSkip: the macroblock
  // is P_Skip or may be (a CAVLC skip run; a CABAC macroblock before its skip flag, whose vectors
  // the loop clears when it is coded): its vectors are not cleared, since
  // DecodeSkip writes all sixteen. It has no coefficients and no intra entries. kNext: the
  // macroblock follows the one entered last, in the same planes (the position and the cursor
  // step without tests). mx, my: the macroblock's column and row. kRefKnown: the caller found
  // the first reference usable for the whole slice, so SkipMb does not test it again.
  template <bool kSkip, bool kNext>
  hvq::Result EnterMb(hvqDecSliceRec& s, int mb);
  // kGrouped (the run roads, with kRefKnown): the prediction is left to GroupSkipPrediction.
  template <bool kRefKnown = false, bool kGrouped = false>
  hvq::Result SkipMb(hvqDecSliceRec& s, int mb, int qp, int mx, int my);
  template <bool kSkip>
  void LeaveMb(const hvqDecSliceRec& s, int mb, int mx, int my);
  // LeaveMb<true> of count P_Skip macroblocks from mb, one row's columns mx.. of row my, done
  // at once: their intra entries, their bottom counts and their bottom sample rows. Only where
  // no macroblock records are kept (RunLeavable).
  void LeaveSkipRun(int mb, int count, int mx, int my);
  bool RunLeavable() const { return mb_records_ == nullptr && collector_info_ == nullptr; }
  // PredictInter<true> of a P_Skip macroblock of a run road (LeaveSkipRun leaves it): where its
  // vector is at a whole chroma sample and its window inside the padded reference, it joins
  // the group of macroblocks before it in its row with the same vector, whose samples are
  // copied together by the full-sample copy kernels (FlushSkipPredictions: luma a macroblock a
  // copy, chroma two macroblocks a copy); any other is predicted at once. Only where the first
  // reference has no explicit weights (Groupable).
  void GroupSkipPrediction(hvqDecSliceRec& s, int mb, int mx, int my, hvqMv mv);
  // The grouped macroblocks' predictions; done before their rows are read (LeaveSkipRun, a
  // coded macroblock, the row's filtering) and before the slice loop returns.
  void FlushSkipPredictions();
  bool Groupable(const hvqDecSliceRec& s) const {
    return s.pps->weighted_pred_flag == 0 ||
           (s.header->weights.luma_weight_l0_flag[0] == 0 && s.header->weights.chroma_weight_l0_flag[0] == 0);
  }
  // The ahead prefetches of PredictInter: the reference along the first vector and the
  // picture's own rows a few macroblocks to the right.
  void PrefetchAhead(const hvqCYuvPicture* ahead, int mx, int my, int v0x, int v0y, int ys, int cs, int width,
                     int height) const;
  template <bool kSkip>
  void StrengthsOfMb(const hvqDecSliceRec& s, int mb, int mx, int my);
  // StrengthsOfMb<true> of a P_Skip macroblock whose left neighbour (mx > 0) is the P_Skip
  // macroblock decoded just before it in the same slice, with vector left_v.
  void StrengthsOfRunMb(const hvqDecSliceRec& s, int mb, int mx, int my, hvqMv left_v);
  friend class hvqCDecSliceData;

 protected:

  std::unique_ptr<Parts> parts_;
  hvqMbInfoPlanes& planes_;
  hvqDecPictureState state_;
  hvqCDeblock* deblock_ = nullptr;
  uint8_t* t8x8_ = nullptr;
  int32_t* mb_slice_ = nullptr;
  const void** ref_pic_ = nullptr;
  uint16_t* coded_ = nullptr;
  int mb_width_ = 0, mb_height_ = 0, mb_count_ = 0;
  hvqCYuvPicture* pic_ = nullptr;
  // The reference list of the slice (SetReferences); null entries hold no usable picture.
  hvqCYuvPicture* refs_[32] = {};
  int ref_count_ = 0;
  uint8_t* top_lines_[3] = {};
  uint8_t* top_count_line_ = nullptr;
  bool cabac_ = false;
  // The deblocking settings of the slice being decoded (idc, offsets A and B + 12) and its
  // chroma QP offsets (+ 12), as EnterMb worked them out for the slice's first macroblock.
  uint8_t entry_settings_[5] = {1, 12, 12, 12, 12};
  hvqMbRecord* mb_records_ = nullptr;
  hvqCollectorInfo* collector_info_ = nullptr;
  // The grouped skip predictions not formed yet: group_count_ macroblocks from group_mb_ at
  // column group_mx_ of row group_my_, all with vector group_mv_.
  int group_mb_ = 0, group_count_ = 0, group_mx_ = 0, group_my_ = 0;
  hvqMv group_mv_{};
};

class hvqCDecSliceData {
 public:
  // Null on allocation failure.
  static hvqCDecSliceData* Create(hvqMbInfoPlanes* planes, uint32_t cpu_flags);
  // By the decode core's mode value, as hvqCMbDecoder's factory.
  static hvqCDecSliceData* Create(hvqMbInfoPlanes* planes, uint32_t cpu_flags, uint32_t mode);
  virtual ~hvqCDecSliceData() = default;

  // Per sequence: the picture size and the shared per-picture arrays.
  virtual hvq::Result SetPictureSize(const hvqDecPictureState& state);
  // Decodes the macroblocks of one slice.
  virtual hvq::Result DecodeSliceData(hvqDecSliceRec& s);
  // Per picture: the PPS of its first slice (null: kind 0xFFBF) selects the entropy mode and
  // the flat or the scaling-matrix reconstruction (whose failure is returned); the text switch
  // (screen content) goes with the entropy mode.
  virtual hvq::Result SetPictureParams(const hvqCPpsNal* pps);
  // Per picture: the target picture (a missing plane: kind 0xFFBF).
  virtual hvq::Result SetTargetPicture(hvqCYuvPicture* picture);
  // Per P slice: its reference list. Null entries (no usable picture) may stand in it and are
  // refused only when a macroblock refers to them; a usable entry without its three planes is
  // kind 0xFFBF.
  virtual hvq::Result SetReferences(hvqCYuvPicture* const* list, int count);

  hvqCMbDecoder* mb_decoder() const { return mb_.get(); }

 protected:
  hvqCDecSliceData() = default;
  // The slice's start: statistics cleared, the running QP, the readers attached, the CABAC
  // contexts initialised. Kind 0xFF7F before SetPictureParams.
  virtual hvq::Result StartSlice(hvqDecSliceRec& s, int* qp);
  // Enters macroblock mb of the slice (the macroblock decoder's PositionMb).
  virtual hvq::Result PositionMb(hvqDecSliceRec& s, int mb);
  // After a decoded macroblock: the macroblock decoder's EndMb and FinishMb, then the slice's
  // statistics (qp: the running QP as the macroblock leaves it).
  virtual void FinishMb(hvqDecSliceRec& s, int mb, int qp);

  std::unique_ptr<hvqCMbDecoder> mb_;
  int text_bits_ = 0;
  const hvqCPpsNal* pps_ = nullptr;

 private:
  // The slice's macroblocks after StartSlice. kPlain: this object and its macroblock decoder
  // are of the base classes, so the per-macroblock slots are called directly (inlined) and a
  // CAVLC skip run enters its macroblocks as P_Skip.
  template <bool kPlain>
  hvq::Result DecodeMbs(hvqDecSliceRec& s, int qp);
};

}  // namespace ns_avc
