// The screen-content slice encoders.
//
// The screen-content slice loop keeps, beside the camera loop's analysis, the per-macroblock
// maps its mode decision reads: three from the source lists (the reference block map, the
// block vectors as one 4-byte word per macroblock, the text class) and the screen-content
// core's three screen maps. At every macroblock it places a cursor into each of them, into the
// reconstructed picture's fifth macroblock array and, in P slices, into every reference's, and
// hands the macroblock encoder's context a record of those cursors. It counts the bits of text
// macroblocks into the slice's text-bit word even with counting disabled; with counting on it
// also counts the macroblocks the source lists' map marks 2 (P slices) and the text-class
// histogram of non-intra macroblocks.
#pragma once

#include <cstdint>

#include "codec/encoder/enc_slice.h"

namespace ns_avc {

// The screen-content core's record of three per-macroblock screen maps.
struct hvqEncScreenMaps {
  const uint8_t* map[3] = {};
};

// The current macroblock's entries of the screen-content maps (null: no map).
// The recon word of a decided macroblock (each reference's fifth array holds them for the
// pictures that predict from it): bits 0-7 its QP, bit 8 intra, bit 9 refreshed background,
// bit 31 written.
inline constexpr uint32_t kScWordQpMask = 0xFF, kScWordIntra = 1u << 8, kScWordRefreshed = 1u << 9,
                          kScWordValid = 1u << 31;

struct hvqEncScMbInputs {
  // source lists: the static state (0 changed, 1 unchanged, 2 moved), which mode decision
  // updates for the macroblock it decides
  uint8_t* block_map = nullptr;
  // source lists: the block's stored vector (x, y in full samples, one 4-byte word)
  uint32_t* block_word = nullptr;
  const uint8_t* text_class = nullptr;    // source lists: text class 0..15
  const uint8_t* ref_choice = nullptr;    // source lists: the reference index chosen for the block
  int32_t slice_qp = -1;                  // the slice QP (-1: not known)
  const uint8_t* screen[3] = {};          // the core's three screen maps
  uint32_t* recon_word = nullptr;         // the reconstructed picture's fifth array
  const uint32_t* ref_word[hvqCEncSliceData::kMaxRefs] = {};  // each reference's (P slices)
};

class hvqCScEncSliceData : public hvqCEncSliceData {
 public:
  hvqCScEncSliceData(void* alloc_context, hvqCDeblock* deblock, uint32_t cpu_flags);
  ~hvqCScEncSliceData() override;

  // The source lists' three maps and the core's screen maps (one entry per macroblock of the
  // picture each; null: none).
  void SetBackgroundAnalysis(const void* input) override { block_map_ = static_cast<const uint8_t*>(input); }
  void SetQuantAnalysis(const void* input) override { block_word_ = static_cast<const uint32_t*>(input); }
  void SetStatsAnalysis(const void* input) override { text_class_ = static_cast<const uint8_t*>(input); }
  // The source lists' per-macroblock reference index (null: reference 0 everywhere).
  void SetReferenceChoice(const uint8_t* map) { ref_choice_ = map; }
  void SetSourceAnalysis(const void* input) override;
  void BindMbAnalysis() override;
  void CountMb() override;
  hvq::Result BeginSlice(int slice_type, int slice_id, hvqCEncBitstream* bs) override;
  hvq::Result BeginMb(int argument) override;

  const hvqEncScMbInputs& inputs() const { return inputs_; }
  int32_t text_bits() const { return text_bits_; }

 private:
  void PlaceCursors(int mb);

  const uint8_t* block_map_ = nullptr;
  const uint32_t* block_word_ = nullptr;
  const uint8_t* text_class_ = nullptr;
  const uint8_t* ref_choice_ = nullptr;
  hvqEncScreenMaps screen_;
  hvqEncScMbInputs inputs_;
  uint32_t mb_start_bits_ = 0;  // bit position at the start of the current macroblock
  int32_t text_bits_ = 0;       // text bits of this slice NAL unit
};

class hvqCScEncSlice : public hvqCEncSlice {
 public:
  hvqCScEncSlice(hvqCDeblock* deblock, const hvqCSliceHdrWriter* header_template, void* alloc_context,
                 uint32_t cpu_flags, const hvqCNalHdrWriter* nal_template);
  ~hvqCScEncSlice() override;
  // value: the screen-content core's hvqEncScreenMaps, forwarded to the loop.
  void SetSourceAnalysis(const void* value) override;
};

}  // namespace ns_avc
