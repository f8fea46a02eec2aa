// Rewrites the slice headers of coded streams to craft reference-marking cases: frame_num gaps,
// memory-management operations, long-term IDR pictures, IDR pictures turned into plain I
// pictures, non-reference pictures, a larger max_num_ref_frames. Streams of x264 (baseline) and
// of the codec's own encoders (High profile, CABAC, weighted prediction, several PPS) are read:
// the slice data is copied behind the rewritten header, bit for bit in CAVLC, and byte for byte
// after new cabac_alignment_one_bit in CABAC. Scaling matrices, slice groups, field coding and
// redundant pictures are not read (ok() is false).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "codec/avc/bitstream.h"
#include "codec/tests/bit_writer.h"
#include "codec/tests/decode_driver.h"

namespace codec_test {

// One memory_management_control_operation with its operands. Parse fills a for operations 1, 2, 3,
// 4 and 6, and b for 3. Operation 5 has no operand, so both stay 0 and Write emits the op alone.
struct Mmco {
  uint32_t op;
  uint32_t a = 0;  // difference_of_pic_nums_minus1 (1, 3), long_term_pic_num (2),
                   // long_term_frame_idx (6), max_long_term_frame_idx_plus1 (4)
  uint32_t b = 0;  // long_term_frame_idx of operation 3
};

// An entry without its flag keeps weight and offset at 0, which means "not coded" and not the
// inferred default weight. Write looks at flag first, so an edit of the numbers needs flag set
// too.
struct PredWeight {
  bool flag = false;
  int32_t weight = 0, offset = 0;
};

// Fields that a header does not code keep their defaults, and Write decides again from nal_type,
// nal_ref_idc, slice_type and the PPS which ones go out. With nal_type changed from 5 to 1,
// idr_pic_id is dropped and the marking part becomes the adaptive flag. Parse and Write must keep
// the same syntax order.
struct SliceHeader {
  int nal_ref_idc = 0;
  int nal_type = 0;
  uint32_t first_mb = 0, slice_type = 0, pps_id = 0, frame_num = 0, idr_pic_id = 0, poc_lsb = 0;
  bool override_flag = false;
  uint32_t active_minus1 = 0;
  bool modification_flag = false;
  std::vector<std::pair<uint32_t, uint32_t>> modification;  // idc, value (idc 3 not stored)
  // pred_weight_table of a P slice under weighted_pred_flag: denominators, then per reference
  // the luma entry and the two chroma entries.
  uint32_t luma_denom = 0, chroma_denom = 0;
  // Write emits as many entries as this vector holds, so a changed active_minus1 needs a matching
  // change here: active_minus1 2 means three entries.
  std::vector<PredWeight> luma_weights;
  std::vector<std::pair<PredWeight, PredWeight>> chroma_weights;
  bool no_output_of_prior_pics = false, long_term_reference = false;
  bool adaptive = false;
  std::vector<Mmco> mmco;  // operation 0 not stored
  uint32_t cabac_init_idc = 0;
  int32_t qp_delta = 0;
  uint32_t deblock_idc = 0;
  int32_t alpha = 0, beta = 0;
  // Counted from the top bit of the NAL header byte. It holds for the unit that Parse read; Write
  // takes the old slice data from here on.
  int64_t data_bit = 0;  // first bit of slice_data() in the old unit (CABAC: byte aligned)
  // Slice types 5 to 9 repeat 0 to 4 for pictures whose slices share one type, so 0 and 5 both
  // count as P.
  bool is_p() const { return slice_type % 5 == 0; }
};

// Holds the stream as unescaped NAL units. An edit takes Header(i), changes fields, hands the
// result to SetHeader(i) and gets the stream back from AnnexB(). The SPS values are single members
// filled by the latest ParseSps, so several SPS in one stream must agree in them for the slice
// headers to be read correctly.
class StreamEditor {
 public:
  explicit StreamEditor(const std::vector<uint8_t>& annexb) : nals_(SplitAnnexB(annexb)) {
    for (auto& n : nals_) {
      const int type = n[0] & 31;
      if (type == 7) ParseSps(n);
      if (type == 8) ParsePps(n);
    }
  }
  bool ok() const { return ok_; }
  // frame_num counts modulo this value and is written in log2_max_frame_num_ bits, so an edited
  // frame_num must stay below it: a log2 of 4 gives 16, thus 0 to 15.
  uint32_t max_frame_num() const { return 1u << log2_max_frame_num_; }
  uint32_t max_num_ref_frames() const { return max_num_ref_frames_; }

  // Sets gaps_in_frame_num_value_allowed_flag of every SPS.
  void AllowGaps() {
    for (auto& n : nals_) {
      // gaps_bit_ comes from the latest ParseSps, so the flag must sit at the same bit in each
      // SPS. Bit 45, for instance, is byte 5 with mask 0x80 >> 5 = 0x04. The OR leaves a flag that
      // is already set as it is.
      if ((n[0] & 31) == 7) n[gaps_bit_ / 8] |= static_cast<uint8_t>(0x80 >> (gaps_bit_ % 8));
    }
  }

  // Rewrites max_num_ref_frames of every SPS (the rest of each SPS is copied bit for bit).
  void SetMaxNumRefFrames(uint32_t n) {
    for (auto& sps : nals_) {
      if ((sps[0] & 31) != 7) continue;
      ParseSps(sps);
      BitWriter w;
      for (int64_t b = 0; b < refs_bit_; ++b) w.u(1, Bit(sps, b));
      w.ue(n);
      // ue(v) codes differ in length, so the rest moves: 1 is 010 and 4 is 00101, which puts all
      // later bits two places further on. The old stop bit is left out because a new one follows.
      for (int64_t b = gaps_bit_, stop = StopBit(sps); b < stop; ++b) w.u(1, Bit(sps, b));
      w.trailing();
      sps = w.bytes();
      // Refreshes max_num_ref_frames_ and gaps_bit_, which a later AllowGaps() relies on.
      ParseSps(sps);
    }
  }

  int picture_count() const {
    int c = 0;
    // Counts slice units, so a picture of three slices adds 3. Header() and SetHeader() count the
    // same way, and their index must stay below this result.
    for (const auto& n : nals_) c += IsSlice(n) ? 1 : 0;
    return c;
  }
  SliceHeader Header(int picture) const {
    const size_t i = Index(picture);
    return Parse(nals_[i], PpsBefore(i));
  }
  void SetHeader(int picture, const SliceHeader& h) {
    const size_t i = Index(picture);
    // h must come from Header() on the unit as it is now, since its data_bit points into that
    // unit. The rewritten header may have another length, so take Header() again before a second
    // edit of the same slice.
    nals_[i] = Write(h, nals_[i], PpsBefore(i));
  }

  // Escaped Annex-B bytes.
  std::vector<uint8_t> AnnexB() const { return ToAnnexB(nals_); }

 private:
  struct Pps {
    bool cabac = false;
    bool bottom_field_poc = false;
    uint32_t default_active_minus1 = 0;
    bool weighted = false;
    bool deblock_control = false;
  };

  static bool IsSlice(const std::vector<uint8_t>& n) { return (n[0] & 31) == 1 || (n[0] & 31) == 5; }
  static int Bit(const std::vector<uint8_t>& n, int64_t b) { return (n[static_cast<size_t>(b / 8)] >> (7 - b % 8)) & 1; }
  // The rbsp_stop_one_bit's position (the last set bit).
  static int64_t StopBit(const std::vector<uint8_t>& n) {
    for (int64_t i = static_cast<int64_t>(n.size()) - 1; i >= 0; --i) {
      // Zero bytes at the end are passed over. With 0x50 as the last nonzero byte, at index 10,
      // ctz is 4 and the result 10 * 8 + 7 - 4 = 83.
      if (n[static_cast<size_t>(i)]) return i * 8 + 7 - __builtin_ctz(n[static_cast<size_t>(i)]);
    }
    return -1;
  }
  size_t Index(int picture) const {
    for (size_t i = 0; i < nals_.size(); ++i) {
      // The short circuit lowers picture at slice units alone, so parameter sets and SEI do not
      // shift the index.
      if (IsSlice(nals_[i]) && picture-- == 0) return i;
    }
    return nals_.size();
  }
  static ns_avc::hvqCDecBitstream Reader(const std::vector<uint8_t>& n) {
    ns_avc::hvqCDecBitstream bs;
    bs.Init(n.data(), static_cast<int>(n.size()));
    bs.SkipBits(8);
    return bs;
  }
  void ParseSps(const std::vector<uint8_t>& n) {
    ns_avc::hvqCDecBitstream bs = Reader(n);
    const uint32_t profile = bs.ReadBits(8);
    bs.SkipBits(16);
    bs.ReadUe();
    chroma_format_idc_ = 1;
    if (profile == 100 || profile == 110 || profile == 122 || profile == 244 || profile == 44 || profile == 83 ||
        profile == 86 || profile == 118 || profile == 128) {
      chroma_format_idc_ = static_cast<int>(bs.ReadUe());
      if (chroma_format_idc_ == 3) bs.ReadBit();
      bs.ReadUe();
      bs.ReadUe();
      bs.ReadBit();
      ok_ = ok_ && bs.ReadBit() == 0;  // no scaling matrices
    }
    log2_max_frame_num_ = static_cast<int>(bs.ReadUe()) + 4;
    poc_type_ = static_cast<int>(bs.ReadUe());
    if (poc_type_ == 0) log2_max_poc_lsb_ = static_cast<int>(bs.ReadUe()) + 4;
    // Type 1 would add offsets to the SPS and delta_pic_order_cnt to the slice headers, which
    // neither parser reads; type 2 adds nothing.
    ok_ = ok_ && poc_type_ != 1;
    refs_bit_ = bs.BitPosition();
    max_num_ref_frames_ = bs.ReadUe();
    gaps_bit_ = bs.BitPosition();
    bs.ReadBit();
    bs.ReadUe();
    bs.ReadUe();
    // With this flag at 1, slice headers have no field_pic_flag, which Parse counts on.
    ok_ = ok_ && bs.ReadBit() == 1;  // frame_mbs_only_flag
  }
  // The parameter sets in force at NAL unit i (a PPS id may be sent again with other values).
  std::map<uint32_t, Pps> PpsBefore(size_t i) const {
    std::map<uint32_t, Pps> sets;
    for (size_t k = 0; k < i && k < nals_.size(); ++k) {
      if ((nals_[k][0] & 31) == 8) ReadPps(nals_[k], &sets);
    }
    return sets;
  }
  // ReadPps stands first so that it runs even after ok_ has turned false; one refused PPS keeps
  // ok_ false.
  void ParsePps(const std::vector<uint8_t>& n) { ok_ = ReadPps(n, &pps_) && ok_; }
  static bool ReadPps(const std::vector<uint8_t>& n, std::map<uint32_t, Pps>* sets) {
    bool ok = true;
    ns_avc::hvqCDecBitstream bs = Reader(n);
    const uint32_t id = bs.ReadUe();
    bs.ReadUe();
    Pps p;
    p.cabac = bs.ReadBit() != 0;
    p.bottom_field_poc = bs.ReadBit() != 0;
    ok = ok && bs.ReadUe() == 0;  // one slice group
    p.default_active_minus1 = bs.ReadUe();
    bs.ReadUe();
    p.weighted = bs.ReadBit() != 0;
    bs.ReadBits(2);
    bs.ReadSe();
    bs.ReadSe();
    bs.ReadSe();
    p.deblock_control = bs.ReadBit() != 0;
    bs.ReadBit();
    ok = ok && bs.ReadBit() == 0;  // no redundant_pic_cnt
    (*sets)[id] = p;
    return ok;
  }
  static const Pps& PpsOf(const std::map<uint32_t, Pps>& sets, uint32_t id) {
    static const Pps none;
    const auto it = sets.find(id);
    return it == sets.end() ? none : it->second;
  }
  static PredWeight ReadWeight(ns_avc::hvqCDecBitstream& bs) {
    PredWeight w;
    w.flag = bs.ReadBit() != 0;
    if (w.flag) {
      w.weight = bs.ReadSe();
      w.offset = bs.ReadSe();
    }
    return w;
  }
  static void WriteWeight(BitWriter& w, const PredWeight& p) {
    w.u(1, p.flag);
    if (p.flag) w.se(p.weight).se(p.offset);
  }
  SliceHeader Parse(const std::vector<uint8_t>& n, const std::map<uint32_t, Pps>& sets) const {
    SliceHeader h;
    h.nal_ref_idc = (n[0] >> 5) & 3;
    h.nal_type = n[0] & 31;
    ns_avc::hvqCDecBitstream bs = Reader(n);
    h.first_mb = bs.ReadUe();
    h.slice_type = bs.ReadUe();
    h.pps_id = bs.ReadUe();
    const Pps& pps = PpsOf(sets, h.pps_id);
    h.frame_num = bs.ReadBits(log2_max_frame_num_);
    if (h.nal_type == 5) h.idr_pic_id = bs.ReadUe();
    if (poc_type_ == 0) {
      h.poc_lsb = bs.ReadBits(log2_max_poc_lsb_);
      if (pps.bottom_field_poc) bs.ReadSe();  // delta_pic_order_cnt_bottom, kept as 0
    }
    if (h.is_p()) {
      h.override_flag = bs.ReadBit();
      if (h.override_flag) h.active_minus1 = bs.ReadUe();
      h.modification_flag = bs.ReadBit();
      if (h.modification_flag) {
        for (uint32_t idc; (idc = bs.ReadUe()) != 3 && !bs.Overrun();) h.modification.push_back({idc, bs.ReadUe()});
      }
      if (pps.weighted) {
        h.luma_denom = bs.ReadUe();
        if (chroma_format_idc_ != 0) h.chroma_denom = bs.ReadUe();
        const uint32_t active = h.override_flag ? h.active_minus1 : pps.default_active_minus1;
        for (uint32_t i = 0; i <= active && !bs.Overrun(); ++i) {
          h.luma_weights.push_back(ReadWeight(bs));
          if (chroma_format_idc_ != 0) {
            PredWeight cb, cr;
            cb.flag = bs.ReadBit() != 0;
            if (cb.flag) {
              cb.weight = bs.ReadSe();
              cb.offset = bs.ReadSe();
              // Cr has no flag of its own in the syntax. This copy mirrors the shared one, and
              // Write looks at the Cb flag.
              cr.flag = true;
              cr.weight = bs.ReadSe();
              cr.offset = bs.ReadSe();
            }
            h.chroma_weights.push_back({cb, cr});
          }
        }
      }
    }
    if (h.nal_ref_idc) {
      if (h.nal_type == 5) {
        h.no_output_of_prior_pics = bs.ReadBit();
        h.long_term_reference = bs.ReadBit();
      } else {
        h.adaptive = bs.ReadBit();
        for (uint32_t op; h.adaptive && (op = bs.ReadUe()) != 0 && !bs.Overrun();) {
          Mmco m{op};
          if (op == 1 || op == 3 || op == 2 || op == 6 || op == 4) m.a = bs.ReadUe();
          if (op == 3) m.b = bs.ReadUe();
          h.mmco.push_back(m);
        }
      }
    }
    if (pps.cabac && h.slice_type % 5 != 2) h.cabac_init_idc = bs.ReadUe();
    h.qp_delta = bs.ReadSe();
    if (pps.deblock_control) {
      h.deblock_idc = bs.ReadUe();
      if (h.deblock_idc != 1) {
        h.alpha = bs.ReadSe();
        h.beta = bs.ReadSe();
      }
    }
    h.data_bit = bs.BitPosition();
    // Bit 53 becomes (53 + 7) / 8 * 8 = 56, while 56 stays 56.
    if (pps.cabac) h.data_bit = (h.data_bit + 7) / 8 * 8;  // past cabac_alignment_one_bit
    return h;
  }
  std::vector<uint8_t> Write(const SliceHeader& h, const std::vector<uint8_t>& old,
                             const std::map<uint32_t, Pps>& sets) const {
    // The PPS is looked up by the new pps_id. A changed id must name a PPS with the same entropy
    // coding mode, or the old slice data would not fit the branch taken at the end.
    const Pps& pps = PpsOf(sets, h.pps_id);
    BitWriter w;
    w.u(1, 0).u(2, static_cast<uint64_t>(h.nal_ref_idc)).u(5, static_cast<uint64_t>(h.nal_type));
    w.ue(h.first_mb).ue(h.slice_type).ue(h.pps_id).u(log2_max_frame_num_, h.frame_num);
    if (h.nal_type == 5) w.ue(h.idr_pic_id);
    if (poc_type_ == 0) {
      w.u(log2_max_poc_lsb_, h.poc_lsb);
      if (pps.bottom_field_poc) w.se(0);
    }
    if (h.is_p()) {
      w.u(1, h.override_flag);
      if (h.override_flag) w.ue(h.active_minus1);
      w.u(1, h.modification_flag);
      if (h.modification_flag) {
        for (const auto& m : h.modification) w.ue(m.first).ue(m.second);
        w.ue(3);
      }
      if (pps.weighted) {
        w.ue(h.luma_denom);
        if (chroma_format_idc_ != 0) w.ue(h.chroma_denom);
        for (size_t i = 0; i < h.luma_weights.size(); ++i) {
          WriteWeight(w, h.luma_weights[i]);
          if (chroma_format_idc_ != 0 && i < h.chroma_weights.size()) {
            const auto& c = h.chroma_weights[i];
            w.u(1, c.first.flag);
            if (c.first.flag) w.se(c.first.weight).se(c.first.offset).se(c.second.weight).se(c.second.offset);
          }
        }
      }
    }
    if (h.nal_ref_idc) {
      if (h.nal_type == 5) {
        w.u(1, h.no_output_of_prior_pics).u(1, h.long_term_reference);
      } else {
        w.u(1, h.adaptive);
        if (h.adaptive) {
          // An operation 0 in the list would close the marking syntax early, and a decoder would
          // read the rest as later fields.
          for (const Mmco& m : h.mmco) {
            w.ue(m.op);
            if (m.op != 5) w.ue(m.a);
            if (m.op == 3) w.ue(m.b);
          }
          w.ue(0);
        }
      }
    }
    if (pps.cabac && h.slice_type % 5 != 2) w.ue(h.cabac_init_idc);
    w.se(h.qp_delta);
    if (pps.deblock_control) {
      w.ue(h.deblock_idc);
      if (h.deblock_idc != 1) w.se(h.alpha).se(h.beta);
    }
    // The bit count includes the NAL header byte: a header ending at bit 43 gets five one bits,
    // and the copied bytes start at 48.
    if (pps.cabac) {
      // cabac_alignment_one_bit, then the arithmetic-coded bytes as they were (their own
      // trailing bits included).
      while (w.bit_count() % 8) w.u(1, 1);
      std::vector<uint8_t> out = w.bytes();
      out.insert(out.end(), old.begin() + static_cast<std::ptrdiff_t>(h.data_bit / 8), old.end());
      return out;
    }
    // Slice data up to the rbsp stop bit, then a new stop bit and alignment.
    for (int64_t b = h.data_bit, stop = StopBit(old); b < stop; ++b) w.u(1, Bit(old, b));
    w.trailing();
    return w.bytes();
  }

  std::vector<std::vector<uint8_t>> nals_;
  std::map<uint32_t, Pps> pps_;
  bool ok_ = true;
  int log2_max_frame_num_ = 4, poc_type_ = 0, log2_max_poc_lsb_ = 4;
  int chroma_format_idc_ = 1;
  uint32_t max_num_ref_frames_ = 0;
  int64_t refs_bit_ = 0;
  int64_t gaps_bit_ = 0;
};

}  // namespace codec_test
