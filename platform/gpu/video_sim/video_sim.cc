// simulation only: no GPU is used.
#include "platform/gpu/video_sim/video_sim.h"

#include <algorithm>
#include <utility>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "platform/gpu/dxva_h264.h"
#include "platform/gpu/gpu.h"
#include "platform/gpu/video.h"
#include "platform/module/module.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

namespace gpusim {
namespace {

namespace gpu = plat::gpu;
using gpu::hresult;

// Guards g_script and g_record while a device call uses them. It is recursive because Execute runs
// the script's tamper callback with the lock held, and that callback may call into a device again
// on the same thread.
std::recursive_mutex g_lock;
script g_script;
record g_record;

// ---- bits ------------------------------------------------------------------------------------

class BitWriter {
 public:
  // Writes the low n bits of v, highest first: Bits(5, 3) appends 1, 0, 1.
  void Bits(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) Bit((v >> i) & 1);
  }
  void Bit(uint32_t b) {
    cur_ = static_cast<uint8_t>(cur_ << 1 | (b & 1));
    if (++n_ == 8) Flush();
  }
  // Exp-Golomb code: v + 1 in binary, preceded by as many zeros as it has bits after the first.
  // For v = 4, x is 101 and len is 2, so 00101 goes out. The 64-bit x keeps v + 1 from wrapping at
  // the largest v.
  void Ue(uint32_t v) {
    const uint64_t x = uint64_t{v} + 1;
    int len = 0;
    while ((x >> len) > 1) ++len;
    Bits(0, len);
    for (int i = len; i >= 0; --i) Bit(static_cast<uint32_t>(x >> i) & 1);
  }
  // Folds signed values into unsigned codes, positives on odd numbers and the rest on even ones: 0
  // gives 0, 3 gives 5, -3 gives 6. BitReader::Se undoes this.
  void Se(int32_t v) { Ue(v > 0 ? static_cast<uint32_t>(2 * v - 1) : static_cast<uint32_t>(-2 * int64_t{v})); }
  // rbsp trailing bits, then the unit with emulation prevention after a start code.
  std::vector<uint8_t> Unit(uint8_t header) {
    // The stop bit and the zero padding bring n_ back to 0, so the last partial byte has been
    // flushed into bytes_ before the copy below starts.
    Bit(1);
    while (n_ != 0) Bit(0);
    std::vector<uint8_t> out{0, 0, 0, 1, header};
    int zeros = 0;
    for (uint8_t b : bytes_) {
      // Two zero bytes followed by a byte of 0 to 3 could be taken for a start code, so a 3 goes
      // between them. Payload 00 00 01 becomes 00 00 03 01, and four zeros become 00 00 03 00 00.
      // The count restarts after the inserted byte and then includes b itself.
      if (zeros >= 2 && b <= 3) {
        out.push_back(3);
        zeros = 0;
      }
      out.push_back(b);
      zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
  }

 private:
  void Flush() {
    bytes_.push_back(cur_);
    cur_ = 0;
    n_ = 0;
  }
  std::vector<uint8_t> bytes_;
  uint8_t cur_ = 0;
  int n_ = 0;
};

// Reads bits, highest first, from memory it does not own. Reading past the end yields zeros and
// sets bad_, which is never cleared, so a parser can run through a whole header and test bad()
// once at the end.
class BitReader {
 public:
  BitReader(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  uint32_t Bit() {
    if (pos_ >= n_ * 8) {
      bad_ = true;
      ++pos_;
      return 0;
    }
    const uint32_t b = (d_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
    ++pos_;
    return b;
  }
  uint32_t Bits(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 1 | Bit();
    return v;
  }
  uint32_t Ue() {
    int zeros = 0;
    while (Bit() == 0) {
      // Past the end Bit() keeps returning 0, so the bad_ test is what ends this loop on short
      // input. The limit of 31 zeros keeps the shift below within 32 bits.
      if (++zeros > 31 || bad_) {
        bad_ = true;
        return 0;
      }
    }
    // With z leading zeros the codes start at 2^z - 1, and the next z bits are added. For 00101, z
    // is 2, the base is 3 and the remaining bits 01 add 1, giving 4.
    return (1u << zeros) - 1 + Bits(zeros);
  }
  int32_t Se() {
    const uint32_t k = Ue();
    return (k & 1) ? static_cast<int32_t>((k + 1) / 2) : -static_cast<int32_t>(k / 2);
  }
  size_t pos() const { return pos_; }
  bool bad() const { return bad_; }

 private:
  const uint8_t* d_;
  size_t n_;
  size_t pos_ = 0;
  bool bad_ = false;
};

// ---- the records the devices read (the layouts the decoders send) ----------------------------

using PicParams = gpu::DXVA_PicParams_H264;
using Qmatrix = gpu::DXVA_Qmatrix_H264;
using ShortEntry = gpu::DXVA_Slice_H264_Short;
using LongEntry = gpu::DXVA_Slice_H264_Long;

// These type numbers are the keys of Engine::buffers_. A submission has to bring all four kinds,
// or Execute refuses it.
constexpr uint32_t kBufPicParams = 0, kBufQmatrix = 4, kBufSliceControl = 5, kBufBitstream = 6;
// Bit of wBitFields that Decode copies into Surface::reference; a later picture may name the
// surface as a reference only if it was set.
constexpr uint16_t kRefPicBit = 1u << 6;

// Rebuilds a high-profile sequence parameter set from the picture parameters.
std::vector<uint8_t> BuildSps(const PicParams& p) {
  // The writes follow the syntax order of the H.264 sequence parameter set. Nothing in the stream
  // labels a field, so moving, adding or dropping one shifts the meaning of everything after it.
  BitWriter w;
  w.Bits(100, 8);  // profile
  w.Bits(0, 8);    // constraint flags
  w.Bits((p.wBitFields & (1u << 14)) ? 51 : 30, 8);
  // The set gets id 0, and BuildPps writes id 0 both for its own set and for the sequence set it
  // refers to. A slice therefore has to name picture parameter set 0 to find it.
  w.Ue(0);
  w.Ue((p.wBitFields >> 4) & 3);  // chroma_format_idc
  w.Ue(p.bit_depth_luma_minus8);
  w.Ue(p.bit_depth_chroma_minus8);
  w.Bit(0);  // no transform bypass
  w.Bit(0);  // matrices come with the picture parameter set
  w.Ue(p.log2_max_frame_num_minus4);
  w.Ue(p.pic_order_cnt_type);
  if (p.pic_order_cnt_type == 0) {
    w.Ue(p.log2_max_pic_order_cnt_lsb_minus4);
  } else if (p.pic_order_cnt_type == 1) {
    // For this order-count type the remaining syntax is two offsets and a cycle length, all
    // written as zero; with a cycle length of zero no per-frame offsets follow.
    w.Bit(p.delta_pic_order_always_zero_flag);
    w.Se(0);
    w.Se(0);
    w.Ue(0);
  }
  w.Ue(p.num_ref_frames);
  w.Bit(1);  // gaps allowed: the decoder side decides what a gap means
  w.Ue(p.wFrameWidthInMbsMinus1);
  w.Ue(p.wFrameHeightInMbsMinus1);
  const bool frame_mbs_only = (p.wBitFields & (1u << 12)) != 0;
  w.Bit(frame_mbs_only);
  // The macroblock-adaptive flag exists in the syntax only when frame_mbs_only is 0, so it must be
  // written under that same condition.
  if (!frame_mbs_only) w.Bit((p.wBitFields >> 1) & 1);
  w.Bit(p.direct_8x8_inference_flag);
  // Without cropping libavcodec delivers whole macroblocks, for example 1088 rows for a 1080-row
  // decoder. Store cuts the surplus off.
  w.Bit(0);  // no cropping
  w.Bit(0);  // no VUI
  return w.Unit(0x67);
}

// Writes a list as differences from the previous entry, starting from 8. The reader adds modulo
// 256, so a difference outside -128..127 is moved by 256: from 8 to 200 is 192, sent as -64, and 8
// - 64 + 256 is 200 again.
void ScalingList(BitWriter* w, const uint8_t* list, int n) {
  int last = 8;
  for (int j = 0; j < n; ++j) {
    int delta = list[j] - last;
    if (delta > 127) delta -= 256;
    if (delta < -128) delta += 256;
    w->Se(delta);
    last = list[j];
  }
}

std::vector<uint8_t> BuildPps(const PicParams& p, const Qmatrix& q) {
  BitWriter w;
  w.Ue(0);
  w.Ue(0);
  w.Bit(p.entropy_coding_mode_flag);
  w.Bit(p.pic_order_present_flag);
  w.Ue(0);  // one slice group
  w.Ue(p.num_ref_idx_l0_active_minus1);
  w.Ue(p.num_ref_idx_l1_active_minus1);
  w.Bit((p.wBitFields >> 8) & 1);
  w.Bits((p.wBitFields >> 9) & 3, 2);
  w.Se(p.pic_init_qp_minus26);
  w.Se(p.pic_init_qs_minus26);
  w.Se(p.chroma_qp_index_offset);
  w.Bit(p.deblocking_filter_control_present_flag);
  w.Bit((p.wBitFields >> 7) & 1);
  w.Bit(p.redundant_pic_cnt_present_flag);
  // This flag also tells the reader how many lists follow. The two 8x8 lists below must be written
  // exactly when it is set, or the closing chroma offset would be read from the wrong place.
  const bool t8 = (p.wBitFields & (1u << 13)) != 0;
  w.Bit(t8);
  w.Bit(1);  // the matrices, every list sent
  for (int i = 0; i < 6; ++i) {
    // Marks the list as present. With a 0 here the reader would fall back to another list instead
    // of the one from the Qmatrix buffer.
    w.Bit(1);
    ScalingList(&w, q.bScalingLists4x4[i], 16);
  }
  if (t8) {
    for (int i = 0; i < 2; ++i) {
      w.Bit(1);
      ScalingList(&w, q.bScalingLists8x8[i], 64);
    }
  }
  w.Se(p.second_chroma_qp_index_offset);
  return w.Unit(0x68);
}

// The unit after its start code, without emulation prevention (at most `limit` bytes).
std::vector<uint8_t> Unescape(const uint8_t* d, size_t n, size_t limit) {
  // Reverses the insertion done in BitWriter::Unit: 00 00 03 01 comes back as 00 00 01. The limit
  // counts output bytes, so parsing a header does not cost a copy of the whole slice.
  std::vector<uint8_t> out;
  int zeros = 0;
  for (size_t i = 0; i < n && out.size() < limit; ++i) {
    if (zeros >= 2 && d[i] == 3) {
      zeros = 0;
      continue;
    }
    out.push_back(d[i]);
    zeros = d[i] == 0 ? zeros + 1 : 0;
  }
  return out;
}

struct Modification {
  uint32_t idc;    // 0 subtract, 1 add (abs_diff_pic_num_minus1), 2 long_term_pic_num
  uint32_t value;
};

// List 0 of a P slice of a frame as a decoder builds it from the references the picture
// parameters name: short-term references by descending PicNum (the frame number, wrapped below
// the current one), then long-term references by ascending LongTermPicNum (their index in
// FrameNumList), cut to `count` entries; then the slice's modification commands move the named
// picture to the next position and drop its later copy. Entries are indices into RefFrameList,
// -1 where the list has no picture. "" when every command names a reference.
std::string BuildList0(const PicParams& p, uint32_t frame_num, uint32_t count, const std::vector<Modification>& mods,
                       std::vector<int>* out) {
  // Frame numbers wrap at this value; a log2_max_frame_num_minus4 of 0 gives 16.
  const int64_t max_frame_num = int64_t{1} << (p.log2_max_frame_num_minus4 + 4);
  const int64_t current = frame_num;
  std::vector<std::pair<int64_t, int>> shorts, longs;  // (number, index)
  for (int k = 0; k < 16; ++k) {
    if (p.RefFrameList[k] == 0xFF) continue;
    const int64_t num = p.FrameNumList[k];
    if ((p.RefFrameList[k] & 0x80) != 0) {
      longs.push_back({num, k});
    } else {
      // A number above the current one must come from before the wrap. With 16 frame numbers and
      // current 2, a reference numbered 14 becomes -2 and so sorts behind number 1, as the older
      // picture.
      shorts.push_back({num > current ? num - max_frame_num : num, k});
    }
  }
  std::stable_sort(shorts.begin(), shorts.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::stable_sort(longs.begin(), longs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<int>& list = *out;
  // The additional last slot stays -1 here. It catches the entry pushed out when a modification
  // inserts a picture, so that the entry can move back once the later duplicate is dropped.
  list.assign(count + 1, -1);
  size_t n = 0;
  for (const auto& s : shorts) {
    if (n < count) list[n++] = s.second;
  }
  for (const auto& l : longs) {
    if (n < count) list[n++] = l.second;
  }
  // Short-term commands are relative to the previous short-term result, beginning at the current
  // frame number. With current 5, a subtract of value 0 gives 4, and a following subtract of value
  // 1 gives 2. Long-term commands leave pred alone.
  int64_t pred = current;
  size_t at = 0;
  for (const Modification& m : mods) {
    int target = -1;
    if (m.idc == 2) {
      for (const auto& l : longs) target = l.first == m.value ? l.second : target;
    } else {
      int64_t no_wrap = m.idc == 0 ? pred - (int64_t{m.value} + 1) : pred + (int64_t{m.value} + 1);
      if (no_wrap < 0) no_wrap += max_frame_num;
      if (no_wrap >= max_frame_num) no_wrap -= max_frame_num;
      pred = no_wrap;
      // Brings the wrapped result back to the numbering used in shorts. With 16 frame numbers,
      // current 2 and a subtract of value 3, -2 wraps to 14, which is above 2 and becomes -2
      // again, matching the sorted entry.
      const int64_t pic_num = no_wrap > current ? no_wrap - max_frame_num : no_wrap;
      for (const auto& s : shorts) target = s.first == pic_num ? s.second : target;
    }
    if (target < 0) return "a modification names no reference";
    if (at >= count) return "more modifications than entries";
    // Opens a gap at the current position. For [a, b, c] and target c the list becomes [c, a, b,
    // c] with the additional slot in use, and the next loop drops the last c to leave [c, a, b].
    for (size_t c = count; c > at; --c) list[c] = list[c - 1];
    list[at++] = target;
    size_t kept = at;
    // Starts after the inserted entry, so earlier positions are not touched and a picture named by
    // two commands can stay in both places. The scan includes the additional slot, where a
    // displaced entry may be waiting.
    for (size_t c = at; c <= count; ++c) {
      if (list[c] != target) list[kept++] = list[c];
    }
    for (; kept <= count; ++kept) list[kept] = -1;
  }
  list.resize(count);
  return "";
}

// Parses a slice header and compares it with a long entry (when given); "" when they agree.
// *mmco5 tells whether the header carries memory-management operation 5.
std::string CheckLongEntry(const PicParams& p, const uint8_t* unit, size_t n, const LongEntry* entry, bool* mmco5) {
  *mmco5 = false;
  // 4096 unescaped bytes is as far as the parse can reach; a longer header would run out of bits
  // and be reported through bad().
  const std::vector<uint8_t> u = Unescape(unit, n, 4096);
  if (u.size() < 2) return "slice unit too short";
  const int nal_ref_idc = (u[0] >> 5) & 3;
  const bool idr = (u[0] & 0x1F) == 5;
  // The reader starts after the unit's header byte, so pos() counts unescaped bits from there.
  // That is also the origin BitOffsetToSliceData is compared against.
  BitReader r(u.data() + 1, u.size() - 1);
  const uint32_t first_mb = r.Ue();
  const uint32_t type = r.Ue() % 5;
  r.Ue();  // pps id
  const uint32_t frame_num = r.Bits(p.log2_max_frame_num_minus4 + 4);
  const bool frame_mbs_only = (p.wBitFields & (1u << 12)) != 0;
  bool field = false;
  // A stream of frames only carries no field flag, so the short circuit must not read a bit. When
  // the flag is read and set, one more bit tells which field it is.
  if (!frame_mbs_only && (field = r.Bit())) r.Bit();
  if (idr) r.Ue();
  // The order-count values are thrown away, but their bits have to be consumed with the right
  // widths for the later fields, and the final offset, to come out right.
  if (p.pic_order_cnt_type == 0) {
    r.Bits(p.log2_max_pic_order_cnt_lsb_minus4 + 4);
    if (p.pic_order_present_flag && !field) r.Se();
  } else if (p.pic_order_cnt_type == 1 && !p.delta_pic_order_always_zero_flag) {
    r.Se();
    if (p.pic_order_present_flag && !field) r.Se();
  }
  uint32_t redundant = 0;
  if (p.redundant_pic_cnt_present_flag) redundant = r.Ue();
  const bool is_b = type == 1, is_p = type == 0 || type == 3, is_i = type == 2 || type == 4;
  if (is_b) r.Bit();
  // The picture's default counts hold unless the slice overrides them in the branch below.
  uint32_t l0 = p.num_ref_idx_l0_active_minus1, l1 = p.num_ref_idx_l1_active_minus1;
  if (is_p || is_b) {
    if (r.Bit()) {
      l0 = r.Ue();
      if (is_b) l1 = r.Ue();
    }
  }
  // Counts are stored minus one, so 31 means 32 entries. This bound keeps the writes to weights
  // inside its 32 rows.
  if (l0 > 31 || l1 > 31) return "reference count";
  std::vector<Modification> modifications;  // of list 0
  for (int list = 0; list < (is_b ? 2 : 1) && !is_i; ++list) {
    if (r.Bit()) {
      for (int k = 0; k < 64; ++k) {
        const uint32_t idc = r.Ue();
        if (idc == 3 || r.bad()) break;
        const uint32_t value = r.Ue();
        if (idc > 2) return "modification_of_pic_nums_idc";
        // Commands for list 1 are parsed to move the reader on, but only list 0 is rebuilt and
        // checked.
        if (list == 0) modifications.push_back({idc, value});
      }
    }
  }
  const bool chroma = ((p.wBitFields >> 4) & 3) != 0;
  // A weight table is present for P and SP slices when bit 8 is set, and for B slices when the
  // two-bit mode is 1; the other modes put no table into the header.
  const bool weighted = (((p.wBitFields >> 8) & 1) && is_p) || (((p.wBitFields >> 9) & 3) == 1 && is_b);
  // Indexed by reference entry, then component (luma and the two chroma planes), then weight or
  // offset. The memcmp below relies on the long entry using the same layout.
  int16_t weights[32][3][2] = {};
  uint32_t luma_denom = 0, chroma_denom = 0;
  if (weighted) {
    luma_denom = r.Ue();
    if (chroma) chroma_denom = r.Ue();
    if (luma_denom > 7 || chroma_denom > 7) return "weight denominator";
    for (uint32_t j = 0; j <= l0; ++j) {
      // An entry without explicit values gets weight 1 in fixed point and offset 0. With a
      // denominator of 5 that is 32, and the long entry has to hold this default as well to
      // compare equal.
      weights[j][0][0] = static_cast<int16_t>(1 << luma_denom);
      weights[j][1][0] = weights[j][2][0] = static_cast<int16_t>(1 << chroma_denom);
      if (r.Bit()) {
        weights[j][0][0] = static_cast<int16_t>(r.Se());
        weights[j][0][1] = static_cast<int16_t>(r.Se());
      }
      if (chroma && r.Bit()) {
        for (int c = 1; c <= 2; ++c) {
          weights[j][c][0] = static_cast<int16_t>(r.Se());
          weights[j][c][1] = static_cast<int16_t>(r.Se());
        }
      }
    }
  }
  // Reference marking is in the header only for units with a non-zero nal_ref_idc. An IDR unit has
  // two flags there, the others an optional command list.
  if (nal_ref_idc != 0) {
    if (idr) {
      r.Bits(2);
    } else if (r.Bit()) {
      for (int k = 0; k < 66; ++k) {
        const uint32_t op = r.Ue();
        if (op == 0 || r.bad()) break;
        if (op == 5) *mmco5 = true;
        // Operands differ by command and must be consumed exactly: operation 3 matches two of
        // these lines and reads two values, 1, 2, 4 and 6 read one, and 5 reads none.
        if (op == 1 || op == 3) r.Ue();
        if (op == 2) r.Ue();
        if (op == 3 || op == 6) r.Ue();
        if (op == 4) r.Ue();
      }
    }
  }
  uint32_t cabac_init = 0;
  if (p.entropy_coding_mode_flag && !is_i) cabac_init = r.Ue();
  const int32_t qp_delta = r.Se();
  if (type == 3 || type == 4) {
    if (type == 3) r.Bit();
    r.Se();
  }
  // Fields missing from the header count as zero, so the long entry must hold zeros for them. With
  // filter mode 1 the two offsets are missing too.
  uint32_t deblock = 0;
  int32_t alpha = 0, beta = 0;
  if (p.deblocking_filter_control_present_flag) {
    deblock = r.Ue();
    if (deblock != 1) {
      alpha = r.Se();
      beta = r.Se();
    }
  }
  // One test covers all reads above because bad_ sticks. It comes before any comparison, so zeros
  // made up past the end are not reported as a field mismatch.
  if (r.bad()) return "slice header beyond its unit";
  // A short entry has no header fields to compare; the parse was still needed for *mmco5.
  if (entry == nullptr) return "";
  const LongEntry& e = *entry;
  size_t offset = r.pos();
  // Arithmetic-coded slice data starts on a byte boundary, so a header ending at bit 37 gives
  // offset 40. The other entropy coding starts right at the parsed bit.
  if (p.entropy_coding_mode_flag) offset = (offset + 7) & ~size_t{7};
  if (e.first_mb_in_slice != first_mb) return "first_mb_in_slice";
  if (e.slice_type != type) return "slice_type";
  if (e.BitOffsetToSliceData != offset) {
    return "BitOffsetToSliceData " + std::to_string(e.BitOffsetToSliceData) + " (parsed " + std::to_string(offset) + ")";
  }
  if (!is_i && e.num_ref_idx_l0_active_minus1 != l0) return "num_ref_idx_l0_active_minus1";
  if (e.slice_qp_delta != qp_delta) return "slice_qp_delta";
  if (e.redundant_pic_cnt != redundant) return "redundant_pic_cnt";
  if (e.cabac_init_idc != cabac_init) return "cabac_init_idc";
  if (e.disable_deblocking_filter_idc != deblock || e.slice_alpha_c0_offset_div2 != alpha ||
      e.slice_beta_offset_div2 != beta) {
    return "deblocking fields";
  }
  if (weighted) {
    if (e.luma_log2_weight_denom != luma_denom || e.chroma_log2_weight_denom != chroma_denom) return "weight denominators";
    // Each reference entry is three components of two 16-bit values, hence 6, and only the l0 + 1
    // entries in use are compared.
    if (std::memcmp(e.Weights[0], weights, sizeof(int16_t) * 6 * (l0 + 1)) != 0) return "Weights";
  }
  if (!is_i) {
    // The entries must name the references, and in the order this device builds list 0 itself.
    std::vector<int> expected;
    const std::string why = BuildList0(p, frame_num, l0 + 1, modifications, &expected);
    if (!why.empty()) return why;
    for (uint32_t j = 0; j <= l0; ++j) {
      const uint8_t at = e.RefPicList[0][j];
      // Where the rebuilt list has no picture the entry must be 0xFF; elsewhere it must index an
      // occupied slot of RefFrameList. A valid index in the wrong place is left to the next test,
      // which gives a fuller message.
      if (expected[j] < 0 ? at != 0xFF : (at >= 16 || p.RefFrameList[at] == 0xFF)) return "RefPicList";
      if (expected[j] >= 0 && at != expected[j]) {
        return "RefPicList order: entry " + std::to_string(j) + " names " + std::to_string(at) + ", list 0 has " +
               std::to_string(expected[j]);
      }
    }
    // These counters move only after the whole list has matched, so a rejected slice adds nothing
    // to them.
    ++g_record.lists_checked;
    g_record.list_modifications += static_cast<int>(modifications.size());
    for (uint32_t j = 0; j <= l0; ++j) g_record.long_terms_in_lists += expected[j] >= 0 && (p.RefFrameList[expected[j]] & 0x80) != 0;
  }
  return "";
}

// ---- the decoding engine shared by both families ---------------------------------------------

struct Surface {
  bool decoded = false;
  bool reference = false;
  int32_t order = 0;
  uint16_t frame_num = 0;
};

// Where a picture goes: a Direct3D 9 surface or a slice of a Direct3D 11 texture array.
struct Target {
  // Store looks at this member first and uses the context and texture only when it is null.
  gpu::d3d9_surface* surface9 = nullptr;
  gpu::d3d11_device_context* context = nullptr;
  gpu::d3d11_texture2d* texture = nullptr;
  uint32_t slice = 0;
};

// Decodes for one decoder object in the order Begin, GetBuffer to fill the buffers, Execute, End.
// The libavcodec context lives as long as the engine and keeps its own reference pictures from one
// Execute to the next, while surfaces_ mirrors what the caller believes is stored.
class Engine {
 public:
  Engine(uint32_t width, uint32_t height, uint32_t raw, int surfaces)
      : width_(width), height_(height), raw_(raw), surfaces_(static_cast<size_t>(surfaces)) {
    // The buffers get their final size here and are not resized later, so pointers handed out by
    // GetBuffer stay valid for the engine's lifetime. Small pictures still get 4096 bytes of
    // bitstream: 64x32 would otherwise have 3072.
    buffers_[kBufPicParams].resize(sizeof(PicParams));
    buffers_[kBufQmatrix].resize(sizeof(Qmatrix));
    buffers_[kBufBitstream].resize(std::max<size_t>(size_t{width} * height * 3 / 2, 4096));
    buffers_[kBufSliceControl].resize(sizeof(LongEntry) * 512);
  }
  // Both free functions accept null, which covers an engine that never reached Open.
  ~Engine() {
    av_frame_free(&current_);
    avcodec_free_context(&ctx_);
  }

  hresult Begin(int surface) {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    ++g_record.begin_frames;
    hresult code;
    if (gpu::take_injection("BeginFrame", &code)) return code;
    // Each pending answer uses up one count and leaves the frame state alone, so the caller can
    // simply try again. With pending at 2, the third attempt goes through. An injected failure
    // returns earlier and uses no count.
    if (g_script.pending > 0) {
      --g_script.pending;
      ++g_record.pending_answers;
      return gpu::e_pending;
    }
    // Also refuses the -1 that VideoDecoder9 passes for a surface it does not know, and a second
    // Begin without End.
    if (in_frame_ || surface < 0 || static_cast<size_t>(surface) >= surfaces_.size()) return gpu::e_invalidarg;
    in_frame_ = true;
    surface_ = surface;
    // Cleared per frame and not per Execute, so several submissions within a frame add up in the
    // record.
    g_record.buffer_types.clear();
    g_record.buffer_sizes.clear();
    return gpu::s_ok;
  }
  hresult GetBuffer(uint32_t type, void** data, uint32_t* size) {
    if (data == nullptr || size == nullptr) return gpu::e_invalidarg;
    *data = nullptr;
    hresult code;
    if (gpu::take_injection("GetBuffer", &code)) return code;
    auto it = buffers_.find(type);
    if (!in_frame_ || it == buffers_.end()) return gpu::e_invalidarg;
    *data = it->second.data();
    *size = static_cast<uint32_t>(it->second.size());
    return gpu::s_ok;
  }
  // There is nothing to unlock, since the data stays in buffers_; the call only checks that the
  // type exists.
  hresult ReleaseBuffer(uint32_t type) {
    hresult code;
    if (gpu::take_injection("ReleaseBuffer", &code)) return code;
    return buffers_.count(type) != 0 ? gpu::s_ok : gpu::e_invalidarg;
  }
  // The submission: buffer types and sizes, then the picture decoded into the target.
  hresult Execute(const uint32_t* types, const uint32_t* sizes, uint32_t count, const Target& target) {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    ++g_record.executes;
    g_record.last_error.clear();
    hresult code;
    if (gpu::take_injection("Execute", &code)) return Fail("injected", code);
    if (!in_frame_) return Fail("Execute outside a frame", gpu::e_invalidarg);
    std::map<uint32_t, uint32_t> size_of;
    for (uint32_t i = 0; i < count; ++i) {
      // Recorded before the checks, so the record also shows the buffer that caused a refusal.
      g_record.buffer_types.push_back(types[i]);
      g_record.buffer_sizes.push_back(sizes[i]);
      auto it = buffers_.find(types[i]);
      if (it == buffers_.end() || sizes[i] > it->second.size()) return Fail("buffer size", gpu::e_invalidarg);
      // If a type is listed twice, the last size counts.
      size_of[types[i]] = sizes[i];
    }
    // Runs after the size checks and before any parsing, so a script can change the contents that
    // Decode sees but not the sizes already accepted.
    if (g_script.tamper) {
      for (uint32_t i = 0; i < count; ++i) g_script.tamper(types[i], buffers_[types[i]].data(), sizes[i]);
    }
    if (size_of.count(kBufPicParams) == 0 || size_of[kBufPicParams] != sizeof(PicParams) ||
        size_of.count(kBufQmatrix) == 0 || size_of[kBufQmatrix] != sizeof(Qmatrix) ||
        size_of.count(kBufBitstream) == 0 || size_of.count(kBufSliceControl) == 0) {
      return Fail("buffers missing", gpu::e_invalidarg);
    }
    return Decode(size_of[kBufBitstream], size_of[kBufSliceControl], target);
  }
  hresult End() {
    hresult code;
    std::lock_guard<std::recursive_mutex> g(g_lock);
    ++g_record.end_frames;
    if (gpu::take_injection("EndFrame", &code)) {
      // An injected failure still closes the frame, so the next Begin is not refused because of
      // it.
      in_frame_ = false;
      return code;
    }
    if (!in_frame_) return gpu::e_invalidarg;
    in_frame_ = false;
    return gpu::s_ok;
  }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

 private:
  hresult Fail(const std::string& why, hresult code) {
    g_record.last_error = why;
    return code;
  }

  // libavcodec calls this when it needs memory for a new picture. Keeping a second reference in
  // current_ lets Decode take the picture right after sending its packet, without waiting for
  // libavcodec to release frames in output order.
  static int GetBuffer2(AVCodecContext* c, AVFrame* f, int flags) {
    auto* self = static_cast<Engine*>(c->opaque);
    const int r = avcodec_default_get_buffer2(c, f, flags);
    if (r == 0) {
      // av_frame_ref needs an empty destination, so the previous picture is let go first. If
      // taking the reference fails, current_ is left empty; got_ is set regardless, which is why
      // Decode also tests data[0].
      av_frame_unref(self->current_);
      if (av_frame_ref(self->current_, f) < 0) av_frame_unref(self->current_);
      self->got_ = true;
    }
    return r;
  }

  hresult Open() {
    // Later pictures must reuse the same context, because it holds the pictures they refer to.
    if (ctx_ != nullptr) return gpu::s_ok;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    current_ = av_frame_alloc();
    ctx_ = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    if (ctx_ == nullptr || current_ == nullptr) return gpu::e_outofmemory;
    // With a single thread and no threading mode, decoding is not spread over workers, and Decode
    // relies on the picture being finished when the send returns.
    ctx_->thread_count = 1;
    ctx_->thread_type = 0;
    ctx_->opaque = this;
    ctx_->get_buffer2 = GetBuffer2;
    if (avcodec_open2(ctx_, codec, nullptr) < 0) {
      avcodec_free_context(&ctx_);
      return gpu::e_fail;
    }
    return gpu::s_ok;
  }

  // Checks the submission against the engine's state, turns it into an ordinary H.264 packet and
  // decodes that. surfaces_ is updated only at the very end, so a refused or failed picture leaves
  // the recorded state of its surface as it was.
  hresult Decode(uint32_t bitstream_size, uint32_t control_size, const Target& target) {
    PicParams p;
    std::memcpy(&p, buffers_[kBufPicParams].data(), sizeof p);
    Qmatrix q;
    std::memcpy(&q, buffers_[kBufQmatrix].data(), sizeof q);
    if (p.CurrPic != surface_) return Fail("CurrPic is not the frame's surface", gpu::e_invalidarg);
    // The coded size must be the decoder's size rounded up to whole macroblocks. For height 1080,
    // 68 rows make 1088 and pass; 67 make 1072, which is too small, and 69 make 1104, above the
    // limit of 1095.
    if ((p.wFrameWidthInMbsMinus1 + 1u) * 16 < width_ || (p.wFrameHeightInMbsMinus1 + 1u) * 16 < height_ ||
        (p.wFrameWidthInMbsMinus1 + 1u) * 16 > width_ + 15 || (p.wFrameHeightInMbsMinus1 + 1u) * 16 > height_ + 15) {
      return Fail("picture size", gpu::e_invalidarg);
    }
    if (p.num_slice_groups_minus1 != 0) return Fail("slice groups", gpu::e_invalidarg);
    // The references named must be what the surfaces hold.
    for (int k = 0; k < 16; ++k) {
      if (p.RefFrameList[k] == 0xFF) continue;
      // The low seven bits are the surface index and the top bit marks a long-term reference. 0xFF
      // was filtered out above as an empty slot.
      const size_t s = p.RefFrameList[k] & 0x7F;
      const bool long_term = (p.RefFrameList[k] & 0x80) != 0;
      if (s >= surfaces_.size() || static_cast<int>(s) == surface_) return Fail("RefFrameList", gpu::e_invalidarg);
      const Surface& held = surfaces_[s];
      if (!held.decoded || !held.reference) return Fail("RefFrameList names no reference", gpu::e_invalidarg);
      // Each slot has two flag bits, one per field, and both must be set. Slot 1 uses bits 2 and
      // 3.
      if (((p.UsedForReferenceFlags >> (2 * k)) & 3) != 3) return Fail("UsedForReferenceFlags", gpu::e_invalidarg);
      if (p.FieldOrderCntList[k][0] != held.order || p.FieldOrderCntList[k][1] != held.order) {
        return Fail("FieldOrderCntList", gpu::e_invalidarg);
      }
      // For a long-term reference FrameNumList holds its long-term index, as BuildList0 assumes,
      // so it cannot be compared with the stored frame number.
      if (!long_term && p.FrameNumList[k] != held.frame_num) return Fail("FrameNumList", gpu::e_invalidarg);
    }
    // A raw configuration of 2 means short slice entries; other values are treated as long ones.
    // The control size must be a multiple of the chosen entry size.
    const uint32_t entry = raw_ == 2 ? sizeof(ShortEntry) : sizeof(LongEntry);
    g_record.last_slice_entry_size = entry;
    if (control_size == 0 || control_size % entry != 0) return Fail("slice control size", gpu::e_invalidarg);
    const uint32_t slices = control_size / entry;
    const uint8_t* bits = buffers_[kBufBitstream].data();
    bool resets_frame_num = false;
    // The packet is one complete picture: sequence set, picture set, then the slices. Sending both
    // sets every time lets parameters change between pictures without the engine tracking them.
    std::vector<uint8_t> packet = BuildSps(p);
    const std::vector<uint8_t> pps = BuildPps(p, q);
    packet.insert(packet.end(), pps.begin(), pps.end());
    for (uint32_t i = 0; i < slices; ++i) {
      ShortEntry s;
      // A long entry starts with the same fields as a short one, so this copy finds the slice's
      // position and size in either format.
      std::memcpy(&s, buffers_[kBufSliceControl].data() + size_t{i} * entry, sizeof s);
      // The order matters: the location is known to be within the bitstream before it is
      // subtracted, so the unsigned difference cannot wrap. Four bytes is the least that holds a
      // start code and a header byte.
      if (s.SliceBytesInBuffer < 4 || s.BSNALunitDataLocation > bitstream_size || s.SliceBytesInBuffer > bitstream_size - s.BSNALunitDataLocation) {
        return Fail("slice entry outside the bitstream", gpu::e_invalidarg);
      }
      const uint8_t* unit = bits + s.BSNALunitDataLocation;
      if (unit[0] != 0 || unit[1] != 0 || unit[2] != 1) return Fail("no start code", gpu::e_invalidarg);
      LongEntry l;
      if (raw_ != 2) std::memcpy(&l, buffers_[kBufSliceControl].data() + size_t{i} * entry, sizeof l);
      bool mmco5 = false;
      const std::string why = CheckLongEntry(p, unit + 3, s.SliceBytesInBuffer - 3, raw_ != 2 ? &l : nullptr, &mmco5);
      // With short entries the host makes no claim about the header, so a complaint from the
      // parser does not reject the picture and libavcodec decides.
      if (!why.empty() && raw_ != 2) return Fail(why, gpu::e_invalidarg);
      // After operation 5 the picture counts as frame_num 0.
      if (i == 0) resets_frame_num = mmco5;
      // Turns the slice's three-byte start code into the four-byte form that BitWriter::Unit also
      // writes.
      packet.push_back(0);
      packet.insert(packet.end(), unit, unit + s.SliceBytesInBuffer);
    }
    if (Open() != gpu::s_ok) return Fail("libavcodec", gpu::e_fail);
    AVPacket* pkt = av_packet_alloc();
    if (pkt == nullptr || av_new_packet(pkt, static_cast<int>(packet.size())) < 0) {
      av_packet_free(&pkt);
      return Fail("memory", gpu::e_outofmemory);
    }
    std::memcpy(pkt->data, packet.data(), packet.size());
    // current_ may still hold the previous picture. Without this reset, a packet that starts no
    // new picture would store the old one again.
    got_ = false;
    const int sent = avcodec_send_packet(ctx_, pkt);
    av_packet_free(&pkt);
    hresult hr = gpu::s_ok;
    if (sent < 0 || !got_ || current_->data[0] == nullptr) {
      hr = Fail("the picture did not decode", gpu::e_fail);
    } else {
      hr = Store(target);
    }
    // Frames that libavcodec puts out are discarded, since the picture was already taken from
    // current_. They must still be fetched, even after a failed store, or its output would fill up
    // and later packets would be refused.
    AVFrame* out = av_frame_alloc();
    while (out != nullptr && avcodec_receive_frame(ctx_, out) == 0) av_frame_unref(out);
    av_frame_free(&out);
    if (hr != gpu::s_ok) return hr;
    Surface& cur = surfaces_[static_cast<size_t>(surface_)];
    cur.decoded = true;
    cur.reference = (p.wBitFields & kRefPicBit) != 0;
    cur.order = p.CurrFieldOrderCnt[0];
    cur.frame_num = resets_frame_num ? 0 : p.frame_num;
    ++g_record.decoded;
    return gpu::s_ok;
  }

  // The decoded picture (planar 4:2:0) as NV12 into the target.
  hresult Store(const Target& t) {
    const AVFrame& f = *current_;
    if (f.format != AV_PIX_FMT_YUV420P && f.format != AV_PIX_FMT_YUVJ420P) return Fail("format", gpu::e_fail);
    // The decoded picture can be larger than the target because of macroblock rounding; the
    // smaller size is used. Anything the picture does not cover keeps the zeros from nv12.
    const uint32_t w = std::min<uint32_t>(width_, static_cast<uint32_t>(f.width));
    const uint32_t h = std::min<uint32_t>(height_, static_cast<uint32_t>(f.height));
    std::vector<uint8_t> nv12(size_t{width_} * height_ * 3 / 2, 0);
    // Copied row by row because linesize may include padding beyond the visible width.
    for (uint32_t y = 0; y < h; ++y) std::memcpy(&nv12[size_t{y} * width_], f.data[0] + size_t{y} * f.linesize[0], w);
    uint8_t* uv = nv12.data() + size_t{width_} * height_;
    for (uint32_t y = 0; y < h / 2; ++y) {
      for (uint32_t x = 0; x < w / 2; ++x) {
        // NV12 keeps both chroma planes in one, alternating: sample x = 3 goes to bytes 6 and 7 of
        // its row.
        uv[size_t{y} * width_ + 2 * x] = f.data[1][size_t{y} * f.linesize[1] + x];
        uv[size_t{y} * width_ + 2 * x + 1] = f.data[2][size_t{y} * f.linesize[2] + x];
      }
    }
    if (t.surface9 != nullptr) {
      gpu::locked_rect lr{};
      if (gpu::failed(t.surface9->lock_rect(&lr, 0))) return Fail("surface lock", gpu::e_fail);
      auto* dst = static_cast<uint8_t*>(lr.bits);
      // Luma and chroma rows are copied in one run, so the locked surface must have its chroma
      // directly after height_ luma rows at the same pitch. For height 1080 that is 1620 rows.
      for (uint32_t y = 0; y < height_ * 3 / 2; ++y) {
        std::memcpy(dst + size_t{y} * static_cast<uint32_t>(lr.pitch), &nv12[size_t{y} * width_], width_);
      }
      t.surface9->unlock_rect();
    } else if (t.context != nullptr && t.texture != nullptr) {
      // The array slice is passed as the subresource number, and the rows in nv12 are width_ bytes
      // apart.
      t.context->update_subresource(t.texture, t.slice, nv12.data(), width_);
    } else {
      return Fail("no target", gpu::e_invalidarg);
    }
    return gpu::s_ok;
  }

  uint32_t width_, height_, raw_;
  std::vector<Surface> surfaces_;
  std::map<uint32_t, std::vector<uint8_t>> buffers_;
  // True between a successful Begin and End. GetBuffer and Execute refuse to work outside that
  // span.
  bool in_frame_ = false;
  // Surface index given to the last successful Begin; CurrPic in the picture parameters must equal
  // it.
  int surface_ = -1;
  AVCodecContext* ctx_ = nullptr;
  // Reference to the picture libavcodec allocated last, replaced by GetBuffer2 and read by Store.
  AVFrame* current_ = nullptr;
  bool got_ = false;
};

// ---- DXVA2 -----------------------------------------------------------------------------------

std::vector<gpu::decoder_config> Configs() {
  std::vector<gpu::decoder_config> out;
  for (uint32_t raw : g_script.raw_configs) {
    gpu::decoder_config c{};
    c.bitstream_encryption = gpu::dxva_no_encrypt();
    c.mb_control_encryption = gpu::dxva_no_encrypt();
    c.resid_diff_encryption = gpu::dxva_no_encrypt();
    c.bitstream_raw = raw;
    c.min_render_target_buff_count = 4;
    out.push_back(c);
  }
  return out;
}

class VideoDecoder9 final : public gpu::dxva2_video_decoder {
 public:
  // engine_ is built from the size of the member surfaces_, which has to be declared before it so
  // that the move is already done. The references taken here are given back in the destructor.
  VideoDecoder9(std::vector<gpu::d3d9_surface*> surfaces, uint32_t w, uint32_t h, uint32_t raw)
      : surfaces_(std::move(surfaces)), engine_(w, h, raw, static_cast<int>(surfaces_.size())) {
    for (auto* s : surfaces_) s->add_ref();
  }
  hresult begin_frame(gpu::d3d9_surface* target) override {
    int index = -1;
    // The position in the list given at creation is the surface number that the picture parameters
    // must use. A surface not in the list leaves -1, which Begin refuses.
    for (size_t i = 0; i < surfaces_.size(); ++i) {
      if (surfaces_[i] == target) index = static_cast<int>(i);
    }
    const hresult hr = engine_.Begin(index);
    // Set only when the frame has really begun. No reference is needed because the surface is one
    // of those already held in surfaces_.
    if (hr == gpu::s_ok) target_ = target;
    return hr;
  }
  hresult get_buffer(uint32_t type, void** data, uint32_t* size) override { return engine_.GetBuffer(type, data, size); }
  hresult release_buffer(uint32_t type) override { return engine_.ReleaseBuffer(type); }
  hresult execute(const gpu::dxva2_execute_params& params) override {
    // Function 7 without buffers is a status query: it does not reach the engine and answers with
    // zeroed output.
    if (params.function == 7 && params.count == 0) {
      std::lock_guard<std::recursive_mutex> g(g_lock);
      ++g_record.status_calls;
      hresult code;
      if (gpu::take_injection("ExecuteStatus", &code)) return code;
      if (params.private_output != nullptr) std::memset(params.private_output, 0, params.private_output_size);
      return gpu::s_ok;
    }
    if (params.buffers == nullptr) return gpu::e_invalidarg;
    std::vector<uint32_t> types, sizes;
    for (uint32_t i = 0; i < params.count; ++i) {
      types.push_back(params.buffers[i].type);
      sizes.push_back(params.buffers[i].data_size);
    }
    Target t;
    t.surface9 = target_;
    return engine_.Execute(types.data(), sizes.data(), params.count, t);
  }
  hresult end_frame() override { return engine_.End(); }

 private:
  ~VideoDecoder9() override {
    for (auto* s : surfaces_) s->release();
  }
  std::vector<gpu::d3d9_surface*> surfaces_;
  gpu::d3d9_surface* target_ = nullptr;
  Engine engine_;
};

class DecoderService final : public gpu::dxva2_decoder_service {
 public:
  explicit DecoderService(gpu::d3d9ex_device* device) : device_(device) { device_->add_ref(); }
  hresult get_decoder_device_guids(std::vector<gpu::guid>* out) override {
    if (out == nullptr) return gpu::e_invalidarg;
    hresult code;
    if (gpu::take_injection("GetDecoderDeviceGuids", &code)) return code;
    std::lock_guard<std::recursive_mutex> g(g_lock);
    out->clear();
    // Listed first, so a caller has to search the list for the H.264 mode and cannot just take the
    // first entry.
    out->push_back({0x1b81be64, 0xa0c7, 0x11d3, {0xb9, 0x84, 0x00, 0xc0, 0x4f, 0x2e, 0x73, 0xc5}});  // another mode
    if (g_script.d3d9_profile) out->push_back(gpu::dxva2_mode_h264_e());
    return gpu::s_ok;
  }
  hresult get_decoder_render_targets(const gpu::guid& mode, std::vector<uint32_t>* formats) override {
    if (formats == nullptr) return gpu::e_invalidarg;
    hresult code;
    if (gpu::take_injection("GetDecoderRenderTargets", &code)) return code;
    std::lock_guard<std::recursive_mutex> g(g_lock);
    formats->clear();
    if (mode != gpu::dxva2_mode_h264_e() || !g_script.d3d9_profile) return gpu::e_invalidarg;
    // YV12 is offered whether or not the script allows NV12, so the list is not empty even when
    // the usable format is missing.
    formats->push_back(gpu::d3dfmt_yv12);
    if (g_script.nv12) formats->push_back(gpu::d3dfmt_nv12);
    return gpu::s_ok;
  }
  hresult get_decoder_configurations(const gpu::guid& mode, const gpu::dxva2_video_desc& desc,
                                     std::vector<gpu::decoder_config>* out) override {
    if (out == nullptr) return gpu::e_invalidarg;
    hresult code;
    if (gpu::take_injection("GetDecoderConfigurations", &code)) return code;
    std::lock_guard<std::recursive_mutex> g(g_lock);
    if (mode != gpu::dxva2_mode_h264_e() || desc.format != gpu::d3dfmt_nv12) return gpu::e_invalidarg;
    *out = Configs();
    return gpu::s_ok;
  }
  hresult create_surface(uint32_t width, uint32_t height, uint32_t back_buffers, uint32_t format, uint32_t pool,
                         uint32_t, uint32_t, gpu::d3d9_surface** surfaces) override {
    // One surface more than back_buffers is created, so the caller's array needs back_buffers + 1
    // places. The limit of 63 gives 64 surfaces, the most create_video_decoder accepts.
    if (surfaces == nullptr || back_buffers > 63) return gpu::e_invalidarg;
    hresult code;
    if (gpu::take_injection("CreateSurface", &code)) return code;
    for (uint32_t i = 0; i <= back_buffers; ++i) {
      const hresult hr = device_->create_offscreen_plain_surface(width, height, format, pool, &surfaces[i], nullptr);
      if (gpu::failed(hr)) {
        // If surface i fails, the ones before it are released and nulled, so the caller is not
        // left owning part of a set.
        for (uint32_t k = 0; k < i; ++k) {
          surfaces[k]->release();
          surfaces[k] = nullptr;
        }
        return hr;
      }
    }
    return gpu::s_ok;
  }
  hresult create_video_decoder(const gpu::guid& mode, const gpu::dxva2_video_desc& desc,
                               const gpu::decoder_config& config, gpu::d3d9_surface* const* surfaces, uint32_t count,
                               gpu::dxva2_video_decoder** out) override {
    if (out == nullptr) return gpu::e_invalidarg;
    *out = nullptr;
    hresult code;
    if (gpu::take_injection("CreateVideoDecoder", &code)) return code;
    if (mode != gpu::dxva2_mode_h264_e() || desc.format != gpu::d3dfmt_nv12 || surfaces == nullptr || count == 0 ||
        count > 64 || desc.width == 0 || desc.height == 0) {
      return gpu::e_invalidarg;
    }
    std::vector<gpu::d3d9_surface*> list(surfaces, surfaces + count);
    // Checked before the decoder is built, because its constructor calls add_ref on each entry.
    for (auto* s : list) {
      if (s == nullptr) return gpu::e_invalidarg;
    }
    std::lock_guard<std::recursive_mutex> g(g_lock);
    ++g_record.decoders_created;
    *out = new (std::nothrow) VideoDecoder9(std::move(list), desc.width, desc.height, config.bitstream_raw);
    return *out != nullptr ? gpu::s_ok : gpu::e_outofmemory;
  }

 private:
  ~DecoderService() override { device_->release(); }
  gpu::d3d9ex_device* device_;
};

// Hands out services for whichever device was set last. The handle is just the current generation
// number, so handles opened between two resets are equal, and a reset makes the older ones stop
// matching: the first reset gives 0x101, the next 0x102.
class DeviceManager final : public gpu::dxva2_device_manager {
 public:
  explicit DeviceManager(uint32_t token) : token_(token) {}
  hresult reset_device(gpu::d3d9ex_device* device, uint32_t token) override {
    if (device == nullptr || token != token_) return gpu::e_invalidarg;
    hresult code;
    if (gpu::take_injection("ResetDevice", &code)) return code;
    // The new device gains its reference before the old one loses its own, so setting the same
    // device again cannot drop its last reference in between.
    device->add_ref();
    if (device_ != nullptr) device_->release();
    device_ = device;
    ++generation_;
    return gpu::s_ok;
  }
  hresult open_device_handle(uintptr_t* handle) override {
    if (handle == nullptr) return gpu::e_invalidarg;
    hresult code;
    if (gpu::take_injection("OpenDeviceHandle", &code)) return code;
    if (device_ == nullptr) return gpu::e_invalidarg;
    *handle = generation_;
    return gpu::s_ok;
  }
  hresult close_device_handle(uintptr_t handle) override { return handle == generation_ ? gpu::s_ok : gpu::e_invalidarg; }
  hresult get_video_service(uintptr_t handle, gpu::dxva2_decoder_service** out) override {
    if (out == nullptr) return gpu::e_invalidarg;
    *out = nullptr;
    hresult code;
    if (gpu::take_injection("GetVideoService", &code)) return code;
    if (device_ == nullptr || handle != generation_) return gpu::e_invalidarg;
    *out = new (std::nothrow) DecoderService(device_);
    return *out != nullptr ? gpu::s_ok : gpu::e_outofmemory;
  }

 private:
  ~DeviceManager() override {
    if (device_ != nullptr) device_->release();
  }
  uint32_t token_;
  gpu::d3d9ex_device* device_ = nullptr;
  uintptr_t generation_ = 0x100;
};

// The function that install() registers as the module's entry point. Successive managers get
// consecutive tokens from 0x5151, so one manager's token is refused by another's reset_device.
hresult CreateDeviceManager(uint32_t* token, gpu::dxva2_device_manager** out) {
  if (token == nullptr || out == nullptr) return gpu::e_invalidarg;
  hresult code;
  if (gpu::take_injection("DXVA2CreateDirect3DDeviceManager9", &code)) return code;
  static std::atomic<uint32_t> next{0x5151};
  *token = next++;
  *out = new (std::nothrow) DeviceManager(*token);
  return *out != nullptr ? gpu::s_ok : gpu::e_outofmemory;
}

// ---- Direct3D 11 -----------------------------------------------------------------------------

class VideoDecoder11 final : public gpu::d3d11_video_decoder {
 public:
  // No surface list is known at creation here, so the engine gets 64 places and accepts array
  // slices 0 to 63 as surface numbers.
  VideoDecoder11(uint32_t w, uint32_t h, uint32_t raw) : engine(w, h, raw, 64) {}
  Engine engine;
  // Set by decoder_begin_frame without taking a reference; the view has to stay alive until the
  // buffers have been submitted.
  gpu::d3d11_video_decoder_output_view* target = nullptr;

 private:
  ~VideoDecoder11() override = default;
};

class OutputView final : public gpu::d3d11_video_decoder_output_view {
 public:
  OutputView(gpu::d3d11_texture2d* t, uint32_t slice) : texture_(t), slice_(slice) { texture_->add_ref(); }
  gpu::d3d11_texture2d* texture() const override { return texture_; }
  uint32_t array_slice() const override { return slice_; }

 private:
  ~OutputView() override { texture_->release(); }
  gpu::d3d11_texture2d* texture_;
  uint32_t slice_;
};

class VideoDevice final : public gpu::d3d11_video_device {
 public:
  uint32_t get_video_decoder_profile_count() override {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    // Index 0 is the other mode and index 1 the H.264 one, so a count of 1 hides H.264 from
    // callers.
    return g_script.d3d11_profile ? 2 : 1;
  }
  hresult get_video_decoder_profile(uint32_t index, gpu::guid* out) override {
    if (out == nullptr || index >= get_video_decoder_profile_count()) return gpu::e_invalidarg;
    *out = index == 0 ? gpu::guid{0x1b81be64, 0xa0c7, 0x11d3, {0xb9, 0x84, 0x00, 0xc0, 0x4f, 0x2e, 0x73, 0xc5}}
                      : gpu::dxva2_mode_h264_e();
    return gpu::s_ok;
  }
  hresult check_video_decoder_format(const gpu::guid& profile, uint32_t format, int* supported) override {
    if (supported == nullptr) return gpu::e_invalidarg;
    // An unsupported combination is not an error: the call succeeds and *supported is 0.
    std::lock_guard<std::recursive_mutex> g(g_lock);
    *supported = profile == gpu::dxva2_mode_h264_e() && g_script.d3d11_profile && g_script.nv12 &&
                 format == gpu::dxgi_format_nv12;
    return gpu::s_ok;
  }
  hresult get_video_decoder_config_count(const gpu::d3d11_video_decoder_desc& desc, uint32_t* count) override {
    if (count == nullptr) return gpu::e_invalidarg;
    hresult code;
    if (gpu::take_injection("GetVideoDecoderConfigCount", &code)) return code;
    std::lock_guard<std::recursive_mutex> g(g_lock);
    *count = desc.profile == gpu::dxva2_mode_h264_e() ? static_cast<uint32_t>(g_script.raw_configs.size()) : 0;
    return gpu::s_ok;
  }
  hresult get_video_decoder_config(const gpu::d3d11_video_decoder_desc&, uint32_t index,
                                   gpu::decoder_config* out) override {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    // Rebuilt from the script on every call; an index matches the earlier count as long as
    // raw_configs has not changed in between.
    const auto configs = Configs();
    if (out == nullptr || index >= configs.size()) return gpu::e_invalidarg;
    *out = configs[index];
    return gpu::s_ok;
  }
  hresult create_video_decoder(const gpu::d3d11_video_decoder_desc& desc, const gpu::decoder_config& config,
                               gpu::d3d11_video_decoder** out) override {
    if (out == nullptr) return gpu::e_invalidarg;
    *out = nullptr;
    hresult code;
    if (gpu::take_injection("CreateVideoDecoder", &code)) return code;
    if (desc.profile != gpu::dxva2_mode_h264_e() || desc.format != gpu::dxgi_format_nv12 || desc.width == 0 ||
        desc.height == 0) {
      return gpu::e_invalidarg;
    }
    std::lock_guard<std::recursive_mutex> g(g_lock);
    ++g_record.decoders_created;
    *out = new (std::nothrow) VideoDecoder11(desc.width, desc.height, config.bitstream_raw);
    return *out != nullptr ? gpu::s_ok : gpu::e_outofmemory;
  }
  hresult create_video_decoder_output_view(gpu::d3d11_texture2d* texture, const gpu::d3d11_output_view_desc& desc,
                                           gpu::d3d11_video_decoder_output_view** out) override {
    if (out == nullptr || texture == nullptr) return gpu::e_invalidarg;
    *out = nullptr;
    hresult code;
    if (gpu::take_injection("CreateVideoDecoderOutputView", &code)) return code;
    gpu::texture2d_desc td;
    texture->get_desc(&td);
    // The slice must exist in the array, so a texture of four takes 0 to 3. The texture must also
    // be NV12 and have been created with the 0x200 bind bit.
    if (desc.profile != gpu::dxva2_mode_h264_e() || desc.array_slice >= td.array_size ||
        td.format != gpu::dxgi_format_nv12 || !(td.bind_flags & 0x200)) {
      return gpu::e_invalidarg;
    }
    *out = new (std::nothrow) OutputView(texture, desc.array_slice);
    return *out != nullptr ? gpu::s_ok : gpu::e_outofmemory;
  }

 private:
  ~VideoDevice() override = default;
};

// Forwards decoding calls to the engine inside the decoder object. The casts assume that decoders
// passed in came from VideoDevice::create_video_decoder.
class VideoContext final : public gpu::d3d11_video_context {
 public:
  explicit VideoContext(gpu::d3d11_device_context* c) : context_(c) { context_->add_ref(); }
  hresult decoder_begin_frame(gpu::d3d11_video_decoder* decoder, gpu::d3d11_video_decoder_output_view* view,
                              uint32_t, const void*) override {
    auto* d = static_cast<VideoDecoder11*>(decoder);
    if (d == nullptr || view == nullptr) return gpu::e_invalidarg;
    // The view's array slice serves as the surface number, so CurrPic and the reference list must
    // use slice numbers.
    const hresult hr = d->engine.Begin(static_cast<int>(view->array_slice()));
    if (hr == gpu::s_ok) d->target = view;
    return hr;
  }
  hresult get_decoder_buffer(gpu::d3d11_video_decoder* decoder, uint32_t type, uint32_t* size, void** data) override {
    if (decoder == nullptr) return gpu::e_invalidarg;
    // This interface takes size before data, while the engine takes data before size.
    return static_cast<VideoDecoder11*>(decoder)->engine.GetBuffer(type, data, size);
  }
  hresult release_decoder_buffer(gpu::d3d11_video_decoder* decoder, uint32_t type) override {
    if (decoder == nullptr) return gpu::e_invalidarg;
    return static_cast<VideoDecoder11*>(decoder)->engine.ReleaseBuffer(type);
  }
  hresult submit_decoder_buffers(gpu::d3d11_video_decoder* decoder, uint32_t count,
                                 const gpu::d3d11_buffer_desc* buffers) override {
    auto* d = static_cast<VideoDecoder11*>(decoder);
    // Without a target no frame has begun on this decoder. The target stays set after the frame
    // ends; a late submission is then refused by the engine's own frame check.
    if (d == nullptr || buffers == nullptr || d->target == nullptr) return gpu::e_invalidarg;
    std::vector<uint32_t> types, sizes;
    for (uint32_t i = 0; i < count; ++i) {
      types.push_back(buffers[i].type);
      sizes.push_back(buffers[i].data_size);
    }
    Target t;
    t.context = context_;
    t.texture = d->target->texture();
    t.slice = d->target->array_slice();
    return d->engine.Execute(types.data(), sizes.data(), count, t);
  }
  hresult decoder_end_frame(gpu::d3d11_video_decoder* decoder) override {
    if (decoder == nullptr) return gpu::e_invalidarg;
    return static_cast<VideoDecoder11*>(decoder)->engine.End();
  }

 private:
  ~VideoContext() override { context_->release(); }
  gpu::d3d11_device_context* context_;
};

class Provider final : public gpu::video_provider {
 public:
  hresult video_device(gpu::d3d11_device*, gpu::d3d11_video_device** out) override {
    hresult code;
    if (gpu::take_injection("QueryVideoDevice", &code)) return code;
    *out = new (std::nothrow) VideoDevice();
    return *out != nullptr ? gpu::s_ok : gpu::e_outofmemory;
  }
  hresult video_context(gpu::d3d11_device_context* context, gpu::d3d11_video_context** out) override {
    *out = new (std::nothrow) VideoContext(context);
    return *out != nullptr ? gpu::s_ok : gpu::e_outofmemory;
  }
};

// Has static storage, so the pointer that install() hands over stays valid while the program runs.
Provider g_provider;

}  // namespace

void install() {
  std::lock_guard<std::recursive_mutex> g(g_lock);
  plat::gpu::register_cpu_device();
  plat::module::register_builtin(
      "dxva2.dll", {{"DXVA2CreateDirect3DDeviceManager9", reinterpret_cast<void*>(&CreateDeviceManager)}});
  // An empty list makes the entry point visible again after an earlier uninstall().
  plat::module::testing::hide_symbols("dxva2.dll", {});
  plat::gpu::set_video_provider(&g_provider);
  av_log_set_level(AV_LOG_FATAL);  // concealed errors are the device's own business
  // Script and record start fresh on each install, so settings have to be made after this call.
  g_script = script{};
  g_record = record{};
}

void uninstall() {
  std::lock_guard<std::recursive_mutex> g(g_lock);
  // From here on the Direct3D 11 queries answer e_nointerface. Objects already handed out are not
  // touched.
  plat::gpu::set_video_provider(nullptr);
  // A registered module cannot be taken back; its entry point goes missing instead, so the
  // library counts as not loadable.
  plat::module::testing::hide_symbols("dxva2.dll", {"DXVA2CreateDirect3DDeviceManager9"});
}

// Returns the live script, not a copy: a change applies to the next device call that reads it.
script& settings() { return g_script; }
record& last() { return g_record; }

}  // namespace gpusim
