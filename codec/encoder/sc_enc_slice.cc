/*
 * Hands the macroblock encoder the screen-content map entries of the macroblock being coded and
 * counts the bits spent on text. The Set methods keep picture-wide pointers; PlaceCursors offsets
 * them by the macroblock address into inputs_, which the context reaches through sc_inputs.
 * BeginMb also notes the bit position that CountMb later subtracts, so the two work as a pair,
 * with the macroblock written between them. text_bits_ restarts at zero with each slice.
 */
#include "codec/encoder/sc_enc_slice.h"

#include "codec/encoder/mb_data.h"

#define HVQ_SITE_BASE 0xF100

namespace ns_avc {

namespace {

// The fifth macroblock array of a picture's macroblock record, when the lists made one for all
// of the picture's macroblocks.
uint32_t* ScWords(const hvqCYuvPicture* p, int mb_count) {
  // A record made for fewer macroblocks than the picture has gives null, because PlaceCursors adds
  // a macroblock address to the result without another range check.
  const auto* rec = p != nullptr ? static_cast<const hvqEncMbDataRecord*>(p->side_info) : nullptr;
  return rec != nullptr && rec->count >= mb_count ? rec->sc_word : nullptr;
}

}  // namespace

hvqCScEncSliceData::hvqCScEncSliceData(void* alloc_context, hvqCDeblock* deblock, uint32_t cpu_flags)
    : hvqCEncSliceData(1, alloc_context, deblock, cpu_flags) {}

hvqCScEncSliceData::~hvqCScEncSliceData() = default;

void hvqCScEncSliceData::SetSourceAnalysis(const void* input) {
  screen_ = input != nullptr ? *static_cast<const hvqEncScreenMaps*>(input) : hvqEncScreenMaps();
}

void hvqCScEncSliceData::PlaceCursors(int mb) {
  // The static state and stored vector are the source lists' working maps of this picture:
  // the decision of a macroblock updates its own entries (each slice owns its macroblocks).
  inputs_.block_map = block_map_ != nullptr ? const_cast<uint8_t*>(block_map_) + mb : nullptr;
  inputs_.block_word = block_word_ != nullptr ? const_cast<uint32_t*>(block_word_) + mb : nullptr;
  inputs_.text_class = text_class_ != nullptr ? text_class_ + mb : nullptr;
  inputs_.ref_choice = slice_type_ == 0 && ref_choice_ != nullptr ? ref_choice_ + mb : nullptr;
  inputs_.slice_qp = slice_qp_;
  // Outside P slices the context gets no skip map, while inputs_.block_map stays set whenever a
  // block map was supplied.
  ctx_.scSkipKind = slice_type_ == 0 ? inputs_.block_map : nullptr;
  for (int i = 0; i < 3; ++i) inputs_.screen[i] = screen_.map[i] != nullptr ? screen_.map[i] + mb : nullptr;
  const int count = width_mbs_ * height_mbs_;
  uint32_t* rw = ScWords(recon_, count);
  inputs_.recon_word = rw != nullptr ? rw + mb : nullptr;
  // Zero references outside P slices makes the loop below clear every ref_word entry, so no cursor
  // of an earlier slice survives.
  const int refs = slice_type_ == 0 ? list0_count_ : 0;
  for (int i = 0; i < kMaxRefs; ++i) {
    const uint32_t* w = i < refs ? ScWords(list0_[i], count) : nullptr;
    inputs_.ref_word[i] = w != nullptr ? w + mb : nullptr;
  }
  ctx_.sc_inputs = &inputs_;
}

void hvqCScEncSliceData::BindMbAnalysis() { PlaceCursors(first_mb_); }

hvq::Result hvqCScEncSliceData::BeginSlice(int slice_type, int slice_id, hvqCEncBitstream* bs) {
  text_bits_ = 0;
  return hvqCEncSliceData::BeginSlice(slice_type, slice_id, bs);
}

hvq::Result hvqCScEncSliceData::BeginMb(int argument) {
  const hvq::Result r = hvqCEncSliceData::BeginMb(argument);
  if (hvq::Failed(r)) return r;
  PlaceCursors(cur_mb_);
  mb_start_bits_ = bs_ != nullptr ? bs_->BitPosition() : 0;
  return 0;
}

void hvqCScEncSliceData::CountMb() {
  const int type = planes_->mb_type[cur_mb_];
  // Text bits count whether or not the other counters do.
  if (type == MB_TEXT && bs_ != nullptr) {
    // With the macroblock begun at bit 1200 and the stream now at bit 1350, 150 bits are added.
    const int32_t bits = static_cast<int32_t>(bs_->BitPosition() - mb_start_bits_);
    text_bits_ += bits;
    if (counters_ != nullptr) counters_->words[2] += static_cast<uint32_t>(bits);
  }
  if (count_enabled_ && counters_ != nullptr) {
    hvqCEncSliceData::CountMb();
    if (slice_type_ == 0 && block_map_ != nullptr && block_map_[cur_mb_] == 2) ++counters_->words[5];
    if (!IsIntraMb(static_cast<uint8_t>(type)) && text_class_ != nullptr) {
      // The mask keeps the index within words 21 to 36: class 3 counts in words[24].
      ++counters_->words[21 + (text_class_[cur_mb_] & 15)];
    }
  }
}

hvqCScEncSlice::hvqCScEncSlice(hvqCDeblock* deblock, const hvqCSliceHdrWriter* header_template,
                               void* alloc_context, uint32_t cpu_flags, const hvqCNalHdrWriter* nal_template)
    : hvqCEncSlice(deblock, header_template, alloc_context, 1, cpu_flags, nal_template) {}

hvqCScEncSlice::~hvqCScEncSlice() = default;

void hvqCScEncSlice::SetSourceAnalysis(const void* value) {
  if (data_ != nullptr) data_->SetSourceAnalysis(value);
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
