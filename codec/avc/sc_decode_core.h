// The screen-content decoder: the macroblock decoder, slice data and decode core that also
// read the codec's own text macroblocks (mb_type 26 in I slices, 31 in P slices).
//
// Beside the text macroblocks the screen-content path keeps per-macroblock statistics: a text
// macroblock whose luma stays flat (max_diff < 64) while a chroma plane carries detail
// (max_diff > 8), or an inter macroblock that refers to a text picture, counts; a picture with
// at least 100 such macroblocks, or at least 5 % of its macroblocks, is a text picture. The
// flag travels with the picture's reference-list record (word6), so later pictures that refer
// to it count too.
#pragma once

#include <cstdint>
#include <memory>

#include "codec/avc/decode_core.h"
#include "codec/avc/mb_decoder.h"
#include "codec/avc/reflist.h"
#include "codec/avc/text_recon.h"

namespace ns_avc {

// What the collector hook receives per macroblock (the text fields of the luma plane's last
// text macroblock follow the macroblock's own fields).
struct hvqScCollectorRecord {
  int32_t address = 0;
  uint16_t mb_x = 0, mb_y = 0;
  int32_t slice_number = 0;
  uint8_t mb_type = 0;
  uint8_t qp = 0;
  uint8_t text_mode = 0;
  uint16_t text_mask = 0;
  uint8_t text_line_count = 0;
  uint8_t text_first_line = 0;
  uint8_t text_line_flags[3] = {};  // copy_lines, solid_lines, single_colour
};
using hvqScCollectorHook = void (*)(void* user, const hvqScCollectorRecord& record);

class hvqCScMbDecoder : public hvqCMbDecoder {
 public:
  // Null on allocation failure.
  static hvqCScMbDecoder* Create(hvqMbInfoPlanes* planes, uint32_t cpu_flags);
  ~hvqCScMbDecoder() override;

  void InitSliceContexts(int set, int qp) override;
  void SelectEntropy(int cabac, int text) override;
  hvq::Result PositionMb(hvqDecSliceRec& s, int mb) override;
  void EndMb(const hvqDecSliceRec& s, int mb) override;
  hvq::Result DecodeIntraMb(hvqDecSliceRec& s, int mb, uint32_t mb_type, int* qp) override;
  int StatisticsFlag() const override { return stat_flag_; }
  // Adds the luma plane's fields of the last text macroblock.
  void WriteCollectorRecord(const hvqDecSliceRec& s, int mb, hvqCollectorRecord* rec) override;

  // A text macroblock: the three planes, the plane states exchanged, QP entry 0.
  virtual hvq::Result DecodeTextMacroblock(hvqDecSliceRec& s, int mb);
  // Frees the two text readers.
  virtual void ReleaseTextReaders();

  // Per slice: the target picture's luma stride for the text readers (or the given one).
  void SetTextStride();
  void SetTextStride(int luma_stride);
  // Per P slice: the text flag (word6) of every reference entry.
  void SetReferenceTextFlags(const uint8_t* flags, int count);
  // The collector hook (null: off).
  void SetCollectorHook(hvqScCollectorHook hook, void* user) {
    collector_ = hook;
    collector_user_ = user;
  }
  hvqCDecTextParseRecon* text_reader() const { return text_; }

 protected:
  explicit hvqCScMbDecoder(hvqMbInfoPlanes* planes) : hvqCMbDecoder(planes) {}
  hvq::Result CreateTextReaders();
  // Where text macroblock mb is reconstructed (the three planes, chroma at half the luma
  // stride) and the unfiltered bottom rows of the macroblock above: here the target picture
  // and the line buffers. Kind 0xFFBF when the picture's strides do not fit.
  virtual hvq::Result TextTargets(int mb, uint8_t* planes[3], uint8_t* above[3]);

 private:

  std::unique_ptr<hvqCDecTextParseReconCavlc> text_cavlc_;
  std::unique_ptr<hvqCDecTextParseReconCabac> text_cabac_;
  hvqCDecTextParseRecon* text_ = nullptr;
  int current_set_ = 0;
  hvqTextNeighbours neighbours_;
  uint8_t ref_sc_flags_[32] = {};
  int stat_flag_ = 0;
  hvqScCollectorHook collector_ = nullptr;
  void* collector_user_ = nullptr;
};

class hvqCScDecSliceData : public hvqCDecSliceData {
 public:
  // Null on allocation failure.
  static hvqCScDecSliceData* Create(hvqMbInfoPlanes* planes, uint32_t cpu_flags);

  // Every usable entry needs its screen-content record (else kind 0xFFBF); the records' text
  // flags go to the macroblock decoder.
  hvq::Result SetReferences(hvqCYuvPicture* const* list, int count) override;
  // Per sequence: the SPS's three text bits (non-zero: text macroblocks may occur in CABAC).
  void SetTextBits(int bits) { text_bits_ = bits; }
  hvqCScMbDecoder* sc_mb_decoder() const { return static_cast<hvqCScMbDecoder*>(mb_.get()); }

 protected:
  hvqCScDecSliceData() = default;
  hvq::Result StartSlice(hvqDecSliceRec& s, int* qp) override;
};

class hvqCScDecodeCore : public hvqCDecodeCore {
 public:
  explicit hvqCScDecodeCore(const hvqDecodeBlock& block = {});
  ~hvqCScDecodeCore() override;

  hvq::Result Param(uint32_t request, intptr_t value, void* out) override;
  // The text flag of the last picture.
  int text_flag() const { return text_flag_; }
  // Text macroblocks counted in the last picture.
  int text_count() const { return text_count_; }
  // The reference lists' marking log of the last picture (null before the first sequence).
  const hvqDecRefPicMarking* marking_log() const { return reflist() ? reflist()->GetMarkingLog() : nullptr; }
  // Test hook: the collector hook of every worker's macroblock decoder.
  void SetCollectorHook(hvqScCollectorHook hook, void* user);

 protected:
  hvq::Result OutputPicture() override;
  hvq::Result ActivateSequence(const hvqCSpsNal& sps, bool size_changed) override;
  hvq::Result SetupPicture() override;
  void CountMacroblocks() override;
  bool StartsSequence(const SliceRec& lead) const override;

 private:
  int text_count_ = 0;
  int text_flag_ = 0;
  int text_bits_ = 0;  // the active SPS's three text bits
};

}  // namespace ns_avc
