// Parse-only decoding for statistics collection (decode-core mode values 32..47).
//
// The four classes read every syntax element exactly as the full decoder does (the same
// readers, contexts, checks and kinds) and keep what the collector records and the next
// macroblock's entropy contexts need, but form no samples: no intra or inter prediction, no
// inverse transform, no weighting and no deblocking. The only samples they write are those of
// the screen-content text macroblocks, which the text step rebuilds into a ring of two
// macroblock rows (the current row and the one above, which the text step reads).
//
// The macroblock steps (hvqParseMbSteps) and the slice-data steps (hvqParseSliceSteps) are
// written once over either base, the camera/movie or the screen-content decoder; each base slot
// the classes replace goes to its step.
#pragma once

#include <cstdint>

#include "codec/avc/mb_decoder.h"
#include "codec/avc/sc_decode_core.h"

namespace ns_avc {

template <class Base>
class hvqParseMbSteps : public Base {
 public:
  ~hvqParseMbSteps() override = default;

  // The base's slots, each through its parse-only step below.
  hvq::Result AllocLineBuffers(int width) override { return AllocRowBuffers(width); }
  hvq::Result DecodePcm(hvqDecSliceRec& s, int mb) override { return DecodePcmMb(s, mb); }
  hvq::Result DecodeSkip(hvqDecSliceRec& s, int mb, int qp) override { return DecodeSkipMb(s, mb, qp); }
  hvq::Result ReadPartitions(hvqDecSliceRec& s, int mb, uint32_t mb_type, const uint8_t* sub) override {
    return ReadInterPartitions(s, mb, mb_type, sub);
  }
  hvq::Result ReadP8x8(hvqDecSliceRec& s, int mb, uint32_t mb_type, uint8_t* sub) override {
    return ReadSubPartitions(s, mb, mb_type, sub);
  }
  // mb_type 0..24 through the intra steps; I_PCM (through DecodePcmMb) and the text macroblock
  // (screen content) or its refusal are the base's.
  hvq::Result DecodeIntraMb(hvqDecSliceRec& s, int mb, uint32_t mb_type, int* qp) override;
  // Partitions or sub-partitions, coded_block_pattern, transform size, mb_qp_delta and the
  // residual; no motion-vector prediction, motion compensation or residual reconstruction.
  hvq::Result DecodeInterMb(hvqDecSliceRec& s, int mb, uint32_t mb_type, int* qp) override;
  // Intra modes and reference bytes for the neighbours, the coefficient-count row (CAVLC) and
  // the collector record; no sample rows. The record is written in a staging copy and goes
  // out as whole lines (the leading two, and the text line for screen content): with SSE2 by
  // streaming stores (the slice data fences them at the slice's end), else by plain copies of
  // its fields.
  void EndMb(const hvqDecSliceRec& s, int mb) override;

  // The intra predictor, the CAVLC and CABAC readers, the macroblock access and the residual
  // parsers, and for screen content the text readers; no interpolation, weighting or
  // reconstruction objects. A failure leaves the decoder to be destroyed.
  hvq::Result CreateTools(uint32_t cpu_flags);
  // The coefficient-count row only (one 32-bit word per macroblock column): the sample line
  // buffers of the full decoder are not made. Kind 0xFFEF with none kept.
  hvq::Result AllocRowBuffers(int width);
  // Enters a macroblock whose address the slice data checked: 0xFF68 when decoded already; its
  // slice mark, position, neighbours and cleared entries (coefficient counts, cbp, coded-block
  // flags, chroma mode, vectors and vector differences, transform size); no deblocking settings.
  hvq::Result StartMb(hvqDecSliceRec& s, int mb);
  // The sixteen 4x4 (or four 8x8) prediction modes, chroma mode, cbp, mb_qp_delta and residual;
  // no intra prediction or reconstruction. With cbp 0 the coefficient counts stay as StartMb
  // cleared them.
  hvq::Result DecodeIntra4x4Mb(hvqDecSliceRec& s, int mb, int* qp);
  hvq::Result DecodeIntra8x8Mb(hvqDecSliceRec& s, int mb, int* qp);
  // The luma mode against the neighbours' availability (0xFF39), cbp from mb_type, the chroma
  // mode with its checks, mb_qp_delta and the residual.
  hvq::Result DecodeIntra16x16Mb(hvqDecSliceRec& s, int mb, uint32_t mb_type, int* qp);
  // The 384 sample bytes are read past (with CABAC the engine restarts after them); QP 0, every
  // coefficient count 16, every block coded for the later contexts.
  hvq::Result DecodePcmMb(hvqDecSliceRec& s, int mb);
  // Kind 5, the running QP, reference 0; no vector prediction or motion compensation.
  hvq::Result DecodeSkipMb(hvqDecSliceRec& s, int mb, int qp);
  // Reference indices and motion vector differences (with CABAC stored per 4x4 block: later
  // partitions' contexts read them); no vector prediction.
  hvq::Result ReadInterPartitions(hvqDecSliceRec& s, int mb, uint32_t mb_type, const uint8_t* sub);
  // The four sub_mb_types (above 3: 0xFF3A), then the partitions.
  hvq::Result ReadSubPartitions(hvqDecSliceRec& s, int mb, uint32_t mb_type, uint8_t* sub);

  // Per P slice: only each reference's state (null: none) is kept.
  void SetReferenceKinds(hvqCYuvPicture* const* list, int count);
  int mb_count() const { return this->mb_count_; }
  int mb_width() const { return this->mb_width_; }
  const hvqMbInfoPlanes& planes() const { return this->planes_; }
  bool cabac() const { return this->cabac_; }

  // StartMb's and the skip steps' work in the pieces the camera decoder's slice loop takes
  // apart, so that a skipped macroblock costs its entries and its record only.
  // StartMb but for the cleared entries: 0xFF68 when decoded already; slice marks, position,
  // cursor (stepped from the macroblock before where it points there) and neighbours. With
  // kTypeCursor only the cursor's type entry is moved, as much as a skip flag's contexts read;
  // its slice entry is cleared, so the cursor is set anew for the next macroblock entered.
  template <bool kTypeCursor>
  hvq::Result EnterParsedMb(hvqDecSliceRec& s, int mb, int x, int y);
  // The entries StartMb clears (and, with plain record stores, the record eight macroblocks
  // ahead fetched).
  __attribute__((always_inline)) inline void ClearEntries(int mb);
  // Whether DecodeSkipMb takes the slice's P_Skip macroblocks (its reference checks hold).
  bool SkipUsable() const { return this->ref_count_ >= 1 && hvq::Succeeded(CheckReference(0)); }
  // A P_Skip macroblock at column x, row y, entered (EnterParsedMb) in a slice where SkipUsable
  // held: every entry, the coefficient-count row and the record as StartMb, DecodeSkipMb and
  // EndMb leave them.
  __attribute__((always_inline)) inline void FillSkipMb(const hvqDecSliceRec& s, int mb, int x, int y, int qp);
  // A CAVLC skip run of count macroblocks from *mb at column *x, row *y and QP qp, in a slice
  // where SkipUsable held; limit: the first address outside the picture or the slice's range.
  // The macroblocks up to the first that fails NextMb's or StartMb's checks (0xFF3C, 0xFF68:
  // returned) are left as StartMb, DecodeSkipMb and EndMb leave them, plane by plane over the
  // run; *mb, *x and *y move past them.
  hvq::Result SkipRun(const hvqDecSliceRec& s, int* mb, int* x, int* y, int count, int limit, int qp);
  // A new slice: the staged record is no skipped macroblock's of it.
  void BeginSlice() { staged_skip_qp_ = -1; }

 protected:
  explicit hvqParseMbSteps(hvqMbInfoPlanes* planes) : Base(planes) {}
  // A reference index that names a picture in the list: with more than one active reference
  // it must be below the count (0xFF38, checked by the reader's caller) and name a reference
  // picture (0xFF4E); with a single one its kind is not tested.
  hvq::Result CheckReference(int index) const;
  // The rest of an intra 4x4 or 8x8 (t8) macroblock once its modes were read (modes: their
  // result).
  hvq::Result IntraNxNAfterModes(hvqDecSliceRec& s, int mb, hvq::Result modes, bool t8, int* qp);

  uint8_t ref_kind_[32] = {};

 private:
  // The record of a P_Skip macroblock whose entries are filled: the staged record of the
  // slice's skipped macroblock before with this one's address and position where that had this
  // QP, else written anew (WriteCollectorRecord).
  __attribute__((always_inline)) inline void StoreSkipRecord(const hvqDecSliceRec& s, int mb, int x, int y, int qp,
                                                             hvqCollectorRecord* rec);
  // With plain record stores: the lines of the record eight macroblocks after mb fetched.
  void PrefetchRecord(int mb) const;

  // The record EndMb fills before it is stored (the work areas stay zero); streaming stores
  // for the records (SSE2).
  alignas(kCollectorLine) uint8_t staged_record_[kCollectorRecordSize] = {};
  bool stream_records_ = false;
  // The QP of the skipped macroblock whose record is staged (-1: the staged record is a coded
  // macroblock's, or of another slice).
  int staged_skip_qp_ = -1;
};

// The slice-data steps of both parse-only classes, over the plain or the screen-content slice
// data (Mb: the parse-only macroblock decoder it makes).
template <class Base, class Mb>
class hvqParseSliceSteps : public Base {
 public:
  ~hvqParseSliceSteps() override = default;

  // The base's slice decoding, then a store fence: the macroblock decoder's streaming record
  // stores are visible to every thread before the slice is reported done.
  hvq::Result DecodeSliceData(hvqDecSliceRec& s) override;
  hvq::Result SetPictureParams(const hvqCPpsNal* pps) override { return SetPps(pps); }
  hvq::Result SetReferences(hvqCYuvPicture* const* list, int count) override { return SetRefPictures(list, count); }
  // The picture is only recorded (it has no pixel memory in collector mode).
  hvq::Result SetTargetPicture(hvqCYuvPicture* picture) override;

  // Per picture (null: kind 0xFFBF): the PPS is kept and the macroblock decoder learns the
  // entropy mode (and the screen-content text switch) and constrained_intra_pred_flag; no
  // scaling-matrix reconstruction is chosen.
  hvq::Result SetPps(const hvqCPpsNal* pps);
  // Per P slice: only each reference's state is stored.
  hvq::Result SetRefPictures(hvqCYuvPicture* const* list, int count);

 protected:
  hvqParseSliceSteps() = default;
  hvq::Result PositionMb(hvqDecSliceRec& s, int mb) override { return NextMb(s, mb); }
  void FinishMb(hvqDecSliceRec& s, int mb, int qp) override { EndMb(s, mb, qp); }

  // The macroblock's address lies below the picture's macroblock count and inside the slice's
  // range (else kind 0xFF3C); then the macroblock decoder's StartMb.
  hvq::Result NextMb(hvqDecSliceRec& s, int mb);
  // The macroblock decoder's EndMb; the macroblock is counted and the running QP added to the
  // slice's sums. No boundary strengths, and no screen-content text statistics.
  void EndMb(hvqDecSliceRec& s, int mb, int qp);

  Mb* parse_mb() const { return static_cast<Mb*>(this->mb_.get()); }

 private:
  // The slice's macroblocks for the camera pair (this object and its macroblock decoder of
  // exactly the parse-only camera classes): the base's loop with the slots' bodies called
  // directly, a CAVLC skip run in one pass and a skipped CABAC macroblock entered without its
  // clears.
  hvq::Result ParseMbs(hvqDecSliceRec& s);
};

class hvqCParseMbDecoder final : public hvqParseMbSteps<hvqCMbDecoder> {
 public:
  // Null on allocation failure.
  static hvqCParseMbDecoder* Create(hvqMbInfoPlanes* planes, uint32_t cpu_flags);
  ~hvqCParseMbDecoder() override = default;

 private:
  explicit hvqCParseMbDecoder(hvqMbInfoPlanes* planes) : hvqParseMbSteps(planes) {}
};

class hvqCParseScMbDecoder final : public hvqParseMbSteps<hvqCScMbDecoder> {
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

class hvqCParseDecSliceData final : public hvqParseSliceSteps<hvqCDecSliceData, hvqCParseMbDecoder> {
 public:
  static hvqCParseDecSliceData* Create(hvqMbInfoPlanes* planes, uint32_t cpu_flags);
  ~hvqCParseDecSliceData() override = default;

 private:
  hvqCParseDecSliceData() = default;
};

class hvqCParseScDecSliceData final : public hvqParseSliceSteps<hvqCScDecSliceData, hvqCParseScMbDecoder> {
 public:
  static hvqCParseScDecSliceData* Create(hvqMbInfoPlanes* planes, uint32_t cpu_flags);
  ~hvqCParseScDecSliceData() override;

  // The base's buffers, then the text ring for the picture width (0xFFEF: none kept).
  hvq::Result SetPictureSize(const hvqDecPictureState& state) override;

  // Test hooks: the ring (luma width x 32, then Cb and Cr width / 2 x 16 each) and its width.
  uint8_t* ring(int plane) const { return plane >= 0 && plane < 3 ? ring_[plane] : nullptr; }
  int ring_width() const { return width_; }

 protected:
  // The slice's start as the plain slice data's; the text readers address the ring's stride.
  hvq::Result StartSlice(hvqDecSliceRec& s, int* qp) override;

 private:
  hvqCParseScDecSliceData() = default;
  // The ring for a picture width in samples (0xFFEF: none kept).
  hvq::Result AllocBuffers(int width);
  // Releases the ring.
  void FreeBuffers();

  uint8_t* ring_[3] = {};
  int width_ = 0;
};

}  // namespace ns_avc
