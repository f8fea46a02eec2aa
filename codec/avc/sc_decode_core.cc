/*
 * Adds text macroblocks to the decoding of slices and tells later pictures which of their
 * references were rich in text. The macroblock decoder sends the text type to a CAVLC or CABAC
 * text reader and keeps two sets of plane states that swap after each text macroblock. When a
 * picture is output, its text count becomes a flag in the record the reference list attached to
 * it. SetReferences reads that flag back for the pictures of a slice's list, and EndMb uses it to
 * classify inter macroblocks. Most overrides wrap a base class call, and whether their own work
 * comes before or after it matters.
 */
#include "codec/avc/sc_decode_core.h"

#include <cstring>
#include <new>

#include "codec/avc/cabac_syntax.h"
#include "codec/avc/mb_decoder_parts.h"
#include "codec/avc/reflist.h"

#define HVQ_SITE_BASE 0x4400

namespace ns_avc {

// ---------------------------------------------------------------- macroblock decoder

hvqCScMbDecoder* hvqCScMbDecoder::Create(hvqMbInfoPlanes* planes, uint32_t cpu_flags) {
  if (planes == nullptr) return nullptr;
  auto* d = new (std::nothrow) hvqCScMbDecoder(planes);
  if (d == nullptr) return nullptr;
  // The parts have to exist first, because the text readers are built on their CAVLC and CABAC
  // readers.
  if (hvq::Failed(d->CreateParts(cpu_flags, true)) || hvq::Failed(d->CreateTextReaders())) {
    delete d;
    return nullptr;
  }
  return d;
}

hvqCScMbDecoder::~hvqCScMbDecoder() { ReleaseTextReaders(); }

// The CAVLC reader first, then the CABAC one.
hvq::Result hvqCScMbDecoder::CreateTextReaders() {
  // The static_cast below is unchecked: it holds only while CreateParts makes the screen-content
  // kind of CAVLC reader.
  Parts& w = parts();
  hvq::Result r = 0;
  text_cavlc_.reset(hvqCDecTextParseReconCavlc::Create(&r, static_cast<hvqScCAVLCDecMBSyntax*>(w.cavlc.get())));
  if (!text_cavlc_) return r;
  text_cabac_.reset(hvqCDecTextParseReconCabac::Create(&r, 0, w.cabac.get()));
  if (!text_cabac_) return r;
  text_ = text_cavlc_.get();
  w.ctx.text = &neighbours_;
  return 0;
}

void hvqCScMbDecoder::ReleaseTextReaders() {
  // text_ points into one of the two readers, so it is cleared before they go.
  text_ = nullptr;
  text_cabac_.reset();
  text_cavlc_.reset();
}

void hvqCScMbDecoder::SelectEntropy(int cabac, int text) {
  hvqCMbDecoder::SelectEntropy(cabac, text);
  text_ = cabac ? static_cast<hvqCDecTextParseRecon*>(text_cabac_.get()) : text_cavlc_.get();
  parts().cabac->SetTextEnabled(text != 0 ? 1 : 0);
}

// The text contexts follow the reader's own; an I_PCM engine restart touches neither.
void hvqCScMbDecoder::InitSliceContexts(int set, int qp) {
  hvqCMbDecoder::InitSliceContexts(set, qp);
  text_cabac_->ResetContexts();
}

// Both readers get the stride, whichever is selected, so a later SelectEntropy needs no further
// setup. Without a picture the old strides stay.
void hvqCScMbDecoder::SetTextStride() {
  if (pic_ == nullptr) return;
  text_cavlc_->set_luma_stride(pic_->luma_stride());
  text_cabac_->set_luma_stride(pic_->luma_stride());
}

void hvqCScMbDecoder::SetTextStride(int luma_stride) {
  text_cavlc_->set_luma_stride(luma_stride);
  text_cabac_->set_luma_stride(luma_stride);
}

void hvqCScMbDecoder::SetReferenceTextFlags(const uint8_t* flags, int count) {
  // Clears all 32 flags first, so a shorter list does not inherit flags from the slice before.
  std::memset(ref_sc_flags_, 0, sizeof(ref_sc_flags_));
  for (int k = 0; k < count && k < 32; ++k) ref_sc_flags_[k] = flags[k];
}

hvq::Result hvqCScMbDecoder::PositionMb(hvqDecSliceRec& s, int mb) {
  stat_flag_ = 0;
  return hvqCMbDecoder::PositionMb(s, mb);
}

hvq::Result hvqCScMbDecoder::DecodeIntraMb(hvqDecSliceRec& s, int mb, uint32_t t, int* qp) {
  // Type 26 takes the text path, which never receives qp, so the running QP stays as it was.
  if (t == 26) return DecodeTextMacroblock(s, mb);
  return hvqCMbDecoder::DecodeIntraMb(s, mb, t, qp);
}

hvq::Result hvqCScMbDecoder::TextTargets(int mb, uint8_t* planes[3], uint8_t* above[3]) {
  const int ys = pic_->luma_stride(), cs = pic_->chroma_stride();
  // The text planes address chroma with half the luma stride.
  if (cs * 2 != ys) return HVQ_FAIL(hvq::kNullArg);
  const int mx = mb % mb_width_, my = mb / mb_width_;
  // With 120 macroblocks per row, macroblock 250 is column 10, row 2: luma starts 32 lines down
  // and 160 samples in, chroma 16 lines down and 80 in.
  planes[0] = pic_->y() + my * 16 * ys + mx * 16;
  planes[1] = pic_->u() + my * 8 * cs + mx * 8;
  planes[2] = pic_->v() + my * 8 * cs + mx * 8;
  // The unfiltered bottom rows of the macroblock above (filtering runs after the picture).
  above[0] = top_lines_[0] + mx * 16;
  above[1] = top_lines_[1] + mx * 8;
  above[2] = top_lines_[2] + mx * 8;
  return 0;
}

hvq::Result hvqCScMbDecoder::DecodeTextMacroblock(hvqDecSliceRec& s, int mb) {
  Parts& w = parts();
  const hvq::Result targets = TextTargets(mb, w.ctx.plane, w.ctx.saved_row);
  if (hvq::Failed(targets)) return targets;
  planes_.mb_type[mb] = MB_TEXT;
  w.ctx.text = &neighbours_;
  w.access->SetTextNeighbours();
  // The plane states live in the CAVLC reader even when the CABAC reader parses, so both entropy
  // modes share one history.
  hvqCDecTextParseReconCavlc& states = *text_cavlc_;
  hvqTextPlaneState* cur = states.plane_states(current_set_);
  hvqTextPlaneState* prev = states.plane_states(current_set_ ^ 1);
  for (int p = 0; p < 3; ++p) {
    cur[p].left_ref = neighbours_.left[p];
    cur[p].top_ref = neighbours_.top[p];
  }
  for (int p = 0; p < 3; ++p) {
    const hvq::Result r = text_->DecodePlane(p, &prev[p], &cur[p], w.ctx.plane[p]);
    if (hvq::Failed(r)) return r;
  }
  // Swapped only after all three planes have decoded; after an error, the set of the last complete
  // text macroblock is still the previous one.
  current_set_ ^= 1;
  // QP 0 in the macroblock's entry without touching the running QP; no coefficients.
  planes_.qp[mb] = 0;
  std::memset(planes_.nz_count[mb], 0, 24);
  planes_.cbp[mb] = 0;
  planes_.cbf[mb] = 0;
  // The CABAC context for the next QP delta depends on the macroblock before it, and this one
  // carried no delta.
  if (s.pps->entropy_coding_mode_flag) w.cabac->ClearQpDeltaContext();
  // Needs a luma difference below 64 and a chroma difference above 8: 40, 9, 0 sets the flag,
  // while 64, 9, 0 and 40, 8, 8 do not.
  stat_flag_ = text_->max_diff_of(0) < 64 && (text_->max_diff_of(1) > 8 || text_->max_diff_of(2) > 8) ? 1 : 0;
  return 0;
}

void hvqCScMbDecoder::EndMb(const hvqDecSliceRec& s, int mb) {
  hvqCMbDecoder::EndMb(s, mb);
  const uint8_t type = planes_.mb_type[mb];
  if (type == MB_TEXT) {
    // Set by DecodeTextMacroblock.
  } else if (type <= MB_P_SKIP) {
    stat_flag_ = 0;
    for (int q = 0; q < 4; ++q) {
      const int idx = planes_.ref_idx[mb][q];
      if (idx >= 0 && idx < 32 && ref_sc_flags_[idx] != 0) stat_flag_ = 1;
    }
  } else {
    stat_flag_ = 0;
  }
  if (collector_ != nullptr) {
    hvqScCollectorRecord rec;
    rec.address = mb;
    rec.mb_x = static_cast<uint16_t>(mb % mb_width_);
    rec.mb_y = static_cast<uint16_t>(mb / mb_width_);
    // Slices are reported from 1, so index 0 becomes 1.
    rec.slice_number = s.index + 1;
    rec.mb_type = type;
    rec.qp = planes_.qp[mb];
    // The luma plane of the last text macroblock (the set just written is now the previous).
    const hvqTextPlaneState& t = text_cavlc_->plane_states(current_set_ ^ 1)[0];
    // Other macroblock types carry these fields as well, left over from an earlier text
    // macroblock, so a hook has to look at mb_type before using them.
    rec.text_mode = t.mode;
    rec.text_mask = t.mask;
    rec.text_line_count = t.line_count;
    rec.text_first_line = t.first_line;
    rec.text_line_flags[0] = t.copy_lines;
    rec.text_line_flags[1] = t.solid_lines;
    rec.text_line_flags[2] = t.single_colour;
    collector_(collector_user_, rec);
  }
}

void hvqCScMbDecoder::WriteCollectorRecord(const hvqDecSliceRec& s, int mb, hvqCollectorRecord* rec) {
  hvqCMbDecoder::WriteCollectorRecord(s, mb, rec);
  // The set just written by a text macroblock is the previous one by now.
  const hvqTextPlaneState& t = text_cavlc_->plane_states(current_set_ ^ 1)[0];
  rec->text_mode = t.mode;
  rec->text_mask = t.mask;
  rec->text_line_count = t.line_count;
  rec->text_first_line = t.first_line;
  rec->text_line_flags[0] = t.copy_lines;
  rec->text_line_flags[1] = t.solid_lines;
  rec->text_line_flags[2] = t.single_colour;
}

// ---------------------------------------------------------------- slice data

hvqCScDecSliceData* hvqCScDecSliceData::Create(hvqMbInfoPlanes* planes, uint32_t cpu_flags) {
  auto* s = new (std::nothrow) hvqCScDecSliceData();
  if (!s) return nullptr;
  s->mb_.reset(hvqCScMbDecoder::Create(planes, cpu_flags));
  // This also catches null planes, for which the macroblock decoder's Create returns null.
  if (!s->mb_) {
    delete s;
    return nullptr;
  }
  return s;
}

hvq::Result hvqCScDecSliceData::SetReferences(hvqCYuvPicture* const* list, int count) {
  uint8_t flags[32] = {};
  if (count < 0 || count > 32 || (count > 0 && list == nullptr)) return HVQ_FAIL(hvq::kNullArg);
  for (int k = 0; k < count; ++k) {
    const hvqCYuvPicture* p = list[k];
    // Places without a picture are allowed in a modified list and keep flag 0. A picture without a
    // record is refused, since its text flag would be unknown.
    if (p == nullptr) continue;
    const auto* info = static_cast<const hvqScPictureInfo*>(p->sc_info);
    if (info == nullptr) return HVQ_FAIL(hvq::kNullArg);
    flags[k] = info->word6 != 0 ? 1 : 0;
  }
  const hvq::Result r = hvqCDecSliceData::SetReferences(list, count);
  if (hvq::Failed(r)) return r;
  // Handed over only once the base class has accepted the list, so a refused one leaves the
  // earlier flags in force.
  sc_mb_decoder()->SetReferenceTextFlags(flags, count);
  return 0;
}

hvq::Result hvqCScDecSliceData::StartSlice(hvqDecSliceRec& s, int* qp) {
  const hvq::Result r = hvqCDecSliceData::StartSlice(s, qp);
  if (hvq::Failed(r)) return r;
  // Repeated for each slice, because the stride belongs to the picture being decoded and may
  // differ from the last one.
  sc_mb_decoder()->SetTextStride();
  return 0;
}

// ---------------------------------------------------------------- decode core

hvqCScDecodeCore::hvqCScDecodeCore(const hvqDecodeBlock& block) : hvqCDecodeCore(block, true) {}

hvqCScDecodeCore::~hvqCScDecodeCore() = default;

bool hvqCScDecodeCore::StartsSequence(const SliceRec& lead) const { return lead.header->is_i(); }

hvq::Result hvqCScDecodeCore::ActivateSequence(const hvqCSpsNal& sps, bool size_changed) {
  const hvq::Result r = hvqCDecodeCore::ActivateSequence(sps, size_changed);
  if (hvq::Failed(r)) return r;
  // Taken over only after the base class has accepted the SPS, so a refused one leaves the earlier
  // bits in place.
  text_bits_ = sps.reserved_zero_3bits;
  return 0;
}

// The text bits go to every slice decoder before it takes the picture's PPS (workers made again
// for a new thread count get them too).
hvq::Result hvqCScDecodeCore::SetupPicture() {
  text_count_ = 0;
  for (int i = 0; i < worker_count(); ++i) {
    static_cast<hvqCScDecSliceData*>(worker_slice_data(i))->SetTextBits(text_bits_);
  }
  return hvqCDecodeCore::SetupPicture();
}

void hvqCScDecodeCore::CountMacroblocks() {
  hvqCDecodeCore::CountMacroblocks();
  const SliceRec* slices = slice_records();
  // Adds to the sum that SetupPicture set to 0, so several calls for one picture build up a total.
  // Starting at the first undispatched slice keeps earlier ones from being counted twice.
  for (int i = first_undispatched(); i < slice_count(); ++i) text_count_ += slices[i].text_count;
}

// A text picture: at least 100 counted macroblocks or at least 5 % of them. The flag goes into
// the picture's record before it is marked, so later pictures see it in their lists.
hvq::Result hvqCScDecodeCore::OutputPicture() {
  const int64_t mbs = mb_count();
  // For 640x480, 1200 macroblocks, 60 are enough: 60 * 100 = 1200 * 5. From 2000 macroblocks
  // upwards the fixed limit of 100 is reached first or at the same time.
  text_flag_ = text_count_ >= 100 || int64_t{text_count_} * 100 >= mbs * 5 ? 1 : 0;
  if (hvqCYuvPicture* pic = current_picture()) {
    if (auto* info = static_cast<hvqScPictureInfo*>(pic->sc_info)) info->word6 = text_flag_;
  }
  return hvqCDecodeCore::OutputPicture();
}

hvq::Result hvqCScDecodeCore::Param(uint32_t request, intptr_t value, void* out) {
  const hvq::Result r = hvqCDecodeCore::Param(request, value, out);
  if (hvq::Succeeded(r) && request == kParamPictureInfo && out != nullptr) {
    // Reports the flag computed by the latest OutputPicture, and only when the base class has
    // accepted the request.
    static_cast<hvqPictureInfo*>(out)->reserved = text_flag_;
  }
  return r;
}

// All workers present at the time of the call get the same hook and user pointer, so whatever user
// points to is shared between them.
void hvqCScDecodeCore::SetCollectorHook(hvqScCollectorHook hook, void* user) {
  for (int i = 0; i < worker_count(); ++i) {
    static_cast<hvqCScDecSliceData*>(worker_slice_data(i))->sc_mb_decoder()->SetCollectorHook(hook, user);
  }
}

}  // namespace ns_avc

#undef HVQ_SITE_BASE
