// Rewrites the headers of x264 baseline streams (CAVLC, one slice per picture, no weighted
// prediction) to craft reference-marking cases: frame_num gaps, memory-management operations,
// long-term IDR pictures, IDR pictures turned into plain I pictures. Slice data is copied bit
// for bit behind the rewritten header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec/avc/bitstream.h"
#include "codec/tests/bit_writer.h"
#include "codec/tests/decode_driver.h"

namespace codec_test {

struct Mmco {
  uint32_t op;
  uint32_t a = 0;  // difference_of_pic_nums_minus1 (1, 3), long_term_pic_num (2),
                   // long_term_frame_idx (6), max_long_term_frame_idx_plus1 (4)
  uint32_t b = 0;  // long_term_frame_idx of operation 3
};

struct SliceHeader {
  int nal_ref_idc = 0;
  int nal_type = 0;
  uint32_t first_mb = 0, slice_type = 0, pps_id = 0, frame_num = 0, idr_pic_id = 0, poc_lsb = 0;
  bool override_flag = false;
  uint32_t active_minus1 = 0;
  bool modification_flag = false;
  std::vector<std::pair<uint32_t, uint32_t>> modification;  // idc, value (idc 3 not stored)
  bool no_output_of_prior_pics = false, long_term_reference = false;
  bool adaptive = false;
  std::vector<Mmco> mmco;  // operation 0 not stored
  int32_t qp_delta = 0;
  uint32_t deblock_idc = 0;
  int32_t alpha = 0, beta = 0;
  int64_t data_bit = 0;  // first bit of slice_data() in the old unit
  bool is_p() const { return slice_type % 5 == 0; }
};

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
  uint32_t max_frame_num() const { return 1u << log2_max_frame_num_; }

  // Sets gaps_in_frame_num_value_allowed_flag of every SPS.
  void AllowGaps() {
    for (auto& n : nals_) {
      if ((n[0] & 31) == 7) n[gaps_bit_ / 8] |= static_cast<uint8_t>(0x80 >> (gaps_bit_ % 8));
    }
  }

  int picture_count() const {
    int c = 0;
    for (const auto& n : nals_) c += IsSlice(n) ? 1 : 0;
    return c;
  }
  SliceHeader Header(int picture) const { return Parse(nals_[Index(picture)]); }
  void SetHeader(int picture, const SliceHeader& h) {
    auto& n = nals_[Index(picture)];
    n = Write(h, n);
  }

  // Escaped Annex-B bytes.
  std::vector<uint8_t> AnnexB() const { return ToAnnexB(nals_); }

 private:
  static bool IsSlice(const std::vector<uint8_t>& n) { return (n[0] & 31) == 1 || (n[0] & 31) == 5; }
  size_t Index(int picture) const {
    for (size_t i = 0; i < nals_.size(); ++i) {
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
    ok_ = ok_ && profile == 66;  // no high-profile fields in between
    log2_max_frame_num_ = static_cast<int>(bs.ReadUe()) + 4;
    poc_type_ = static_cast<int>(bs.ReadUe());
    if (poc_type_ == 0) log2_max_poc_lsb_ = static_cast<int>(bs.ReadUe()) + 4;
    ok_ = ok_ && poc_type_ != 1;
    bs.ReadUe();  // max_num_ref_frames
    gaps_bit_ = bs.BitPosition();
  }
  void ParsePps(const std::vector<uint8_t>& n) {
    ns_avc::hvqCDecBitstream bs = Reader(n);
    bs.ReadUe();
    bs.ReadUe();
    ok_ = ok_ && bs.ReadBit() == 0;  // CAVLC
    bs.ReadBit();
    ok_ = ok_ && bs.ReadUe() == 0;  // one slice group
    bs.ReadUe();
    bs.ReadUe();
    ok_ = ok_ && bs.ReadBit() == 0;  // no weighted prediction
    bs.ReadBits(2);
    bs.ReadSe();
    bs.ReadSe();
    bs.ReadSe();
    deblock_control_ = bs.ReadBit() != 0;
    bs.ReadBit();
    ok_ = ok_ && bs.ReadBit() == 0;  // no redundant_pic_cnt
  }
  SliceHeader Parse(const std::vector<uint8_t>& n) const {
    SliceHeader h;
    h.nal_ref_idc = (n[0] >> 5) & 3;
    h.nal_type = n[0] & 31;
    ns_avc::hvqCDecBitstream bs = Reader(n);
    h.first_mb = bs.ReadUe();
    h.slice_type = bs.ReadUe();
    h.pps_id = bs.ReadUe();
    h.frame_num = bs.ReadBits(log2_max_frame_num_);
    if (h.nal_type == 5) h.idr_pic_id = bs.ReadUe();
    if (poc_type_ == 0) h.poc_lsb = bs.ReadBits(log2_max_poc_lsb_);
    if (h.is_p()) {
      h.override_flag = bs.ReadBit();
      if (h.override_flag) h.active_minus1 = bs.ReadUe();
      h.modification_flag = bs.ReadBit();
      if (h.modification_flag) {
        for (uint32_t idc; (idc = bs.ReadUe()) != 3 && !bs.Overrun();) h.modification.push_back({idc, bs.ReadUe()});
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
    h.qp_delta = bs.ReadSe();
    if (deblock_control_) {
      h.deblock_idc = bs.ReadUe();
      if (h.deblock_idc != 1) {
        h.alpha = bs.ReadSe();
        h.beta = bs.ReadSe();
      }
    }
    h.data_bit = bs.BitPosition();
    return h;
  }
  std::vector<uint8_t> Write(const SliceHeader& h, const std::vector<uint8_t>& old) const {
    BitWriter w;
    w.u(1, 0).u(2, static_cast<uint64_t>(h.nal_ref_idc)).u(5, static_cast<uint64_t>(h.nal_type));
    w.ue(h.first_mb).ue(h.slice_type).ue(h.pps_id).u(log2_max_frame_num_, h.frame_num);
    if (h.nal_type == 5) w.ue(h.idr_pic_id);
    if (poc_type_ == 0) w.u(log2_max_poc_lsb_, h.poc_lsb);
    if (h.is_p()) {
      w.u(1, h.override_flag);
      if (h.override_flag) w.ue(h.active_minus1);
      w.u(1, h.modification_flag);
      if (h.modification_flag) {
        for (const auto& m : h.modification) w.ue(m.first).ue(m.second);
        w.ue(3);
      }
    }
    if (h.nal_ref_idc) {
      if (h.nal_type == 5) {
        w.u(1, h.no_output_of_prior_pics).u(1, h.long_term_reference);
      } else {
        w.u(1, h.adaptive);
        if (h.adaptive) {
          for (const Mmco& m : h.mmco) {
            w.ue(m.op);
            if (m.op != 5) w.ue(m.a);
            if (m.op == 3) w.ue(m.b);
          }
          w.ue(0);
        }
      }
    }
    w.se(h.qp_delta);
    if (deblock_control_) {
      w.ue(h.deblock_idc);
      if (h.deblock_idc != 1) w.se(h.alpha).se(h.beta);
    }
    // Slice data up to the rbsp stop bit, then a new stop bit and alignment.
    int64_t stop = -1;
    for (int64_t i = static_cast<int64_t>(old.size()) - 1; i >= 0 && stop < 0; --i) {
      if (old[static_cast<size_t>(i)]) stop = i * 8 + 7 - __builtin_ctz(old[static_cast<size_t>(i)]);
    }
    for (int64_t b = h.data_bit; b < stop; ++b) w.u(1, (old[static_cast<size_t>(b / 8)] >> (7 - b % 8)) & 1);
    w.trailing();
    return w.bytes();
  }

  std::vector<std::vector<uint8_t>> nals_;
  bool ok_ = true;
  int log2_max_frame_num_ = 4, poc_type_ = 0, log2_max_poc_lsb_ = 4;
  int64_t gaps_bit_ = 0;
  bool deblock_control_ = false;
};

}  // namespace codec_test
