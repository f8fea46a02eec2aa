/*
 * Walks an Annex B byte stream, reads picture size and level out of its sequence parameter sets
 * and compares them with the limits the caller passes, stopping at the first set that is
 * unreadable or too large. The walk cuts out the NAL units, and the parser reads one through a bit
 * reader. A read error sticks in that reader, so the parser can read many fields and test for
 * failure once before it uses them. The process-wide limits live in three atomics that the check
 * itself does not consult.
 */
#include "media/base/h264_limits.h"

#include <atomic>
#include <vector>

namespace {

std::atomic<int32_t> g_max_width{h264_picture_limits::kDefaultWidth};
std::atomic<int32_t> g_max_height{h264_picture_limits::kDefaultHeight};
std::atomic<int32_t> g_max_level{h264_picture_limits::kDefaultLevel};

// A bit reader over the payload of a NAL unit with its emulation prevention bytes removed.
class bit_reader {
 public:
  bit_reader(const uint8_t* data, size_t size) {
    rbsp_.reserve(size);
    int zeros = 0;
    for (size_t i = 0; i < size; ++i) {
      // A 3 behind two zero bytes is stuffing: 00 00 03 01 yields 00 00 01. The zero count
      // restarts after it, so 00 00 03 00 00 03 loses both 3s.
      if (zeros >= 2 && data[i] == 3) {
        zeros = 0;
        continue;
      }
      zeros = data[i] == 0 ? zeros + 1 : 0;
      rbsp_.push_back(data[i]);
    }
  }
  bool failed() const { return failed_; }
  void fail() { failed_ = true; }
  uint32_t bits(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 1 | bit();
    return v;
  }
  uint32_t bit() {
    // Past the end each read gives 0 and the failure stays set.
    if (pos_ >= rbsp_.size() * 8) {
      failed_ = true;
      return 0;
    }
    const uint32_t b = (rbsp_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
    ++pos_;
    return b;
  }
  // Unsigned Exp-Golomb; values past 2^32 - 2 fail.
  uint64_t ue() {
    int zeros = 0;
    while (bit() == 0) {
      // Past the end bit() keeps giving 0, so the failure test ends the loop there. With at most
      // 31 zeros the largest value is (2^31 - 1) + (2^31 - 1) = 2^32 - 2. The code 00101 has two
      // zeros and gives 3 + 1 = 4.
      if (failed_ || ++zeros > 31) {
        failed_ = true;
        return 0;
      }
    }
    return ((uint64_t{1} << zeros) - 1) + bits(zeros);
  }
  int64_t se() {
    const uint64_t k = ue();
    // Codes 1, 2, 3, 4 stand for 1, -1, 2, -2.
    return (k & 1) ? static_cast<int64_t>((k + 1) / 2) : -static_cast<int64_t>(k / 2);
  }

 private:
  std::vector<uint8_t> rbsp_;
  size_t pos_ = 0;
  bool failed_ = false;
};

bool has_chroma_fields(uint32_t profile) {
  switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138:
    case 139: case 134: case 135:
      return true;
    default:
      return false;
  }
}

void skip_scaling_list(bit_reader& r, int size) {
  int64_t last = 8, next = 8;
  for (int j = 0; j < size && !r.failed(); ++j) {
    if (next != 0) {
      const int64_t delta = r.se();
      if (delta < -128 || delta > 127) {
        r.fail();
        return;
      }
      // Adding 256 keeps the remainder from going negative. With last 8 and delta -8 next becomes
      // 0, and the rest of the list then takes no more bits.
      next = (last + delta + 256) % 256;
    }
    last = next == 0 ? last : next;
  }
}

}  // namespace

void h264_set_picture_limits(const h264_picture_limits& limits) {
  g_max_width = limits.max_width > 0 ? limits.max_width : h264_picture_limits::kDefaultWidth;
  g_max_height = limits.max_height > 0 ? limits.max_height : h264_picture_limits::kDefaultHeight;
  g_max_level = limits.max_level > 0 ? limits.max_level : h264_picture_limits::kDefaultLevel;
}

h264_picture_limits h264_get_picture_limits() {
  h264_picture_limits l;
  l.max_width = g_max_width.load();
  l.max_height = g_max_height.load();
  l.max_level = g_max_level.load();
  return l;
}

bool h264_parse_sps(const uint8_t* nal, size_t size, h264_sps_info* out) {
  // Four bytes are the least that hold the header, the profile, the constraint flags and the
  // level.
  if (!nal || size < 4 || (nal[0] & 0x80) || (nal[0] & 0x1F) != 7) return false;
  bit_reader r(nal + 1, size - 1);
  h264_sps_info info;
  info.profile_idc = static_cast<int32_t>(r.bits(8));
  r.bits(8);  // constraint flags
  info.level_idc = static_cast<int32_t>(r.bits(8));
  if (r.ue() > 31) return false;  // seq_parameter_set_id
  // Only these profiles carry the fields below; reading them for another profile would shift every
  // later field.
  if (has_chroma_fields(static_cast<uint32_t>(info.profile_idc))) {
    const uint64_t chroma = r.ue();
    if (chroma > 3) return false;
    if (chroma == 3) r.bit();  // separate_colour_plane_flag
    if (r.ue() > 6 || r.ue() > 6) return false;  // bit depths
    r.bit();  // qpprime_y_zero_transform_bypass_flag
    if (r.bit()) {
      // The first six lists have 16 entries, the later ones 64.
      for (int i = 0; i < (chroma == 3 ? 12 : 8) && !r.failed(); ++i)
        if (r.bit()) skip_scaling_list(r, i < 6 ? 16 : 64);
    }
  }
  if (r.ue() > 12) return false;  // log2_max_frame_num_minus4
  const uint64_t poc_type = r.ue();
  if (poc_type == 0) {
    if (r.ue() > 12) return false;
  } else if (poc_type == 1) {
    r.bit();
    r.se();
    r.se();
    const uint64_t cycle = r.ue();
    if (cycle > 255) return false;
    for (uint64_t i = 0; i < cycle && !r.failed(); ++i) r.se();
  } else if (poc_type != 2) {
    return false;
  }
  r.ue();   // max_num_ref_frames
  r.bit();  // gaps_in_frame_num_value_allowed_flag
  const uint64_t width_mbs = r.ue() + 1;
  const uint64_t height_units = r.ue() + 1;
  const uint32_t frame_mbs_only = r.bit();
  if (r.failed()) return false;
  // 120 macroblocks give a width of 1920. Height counts units of one or two macroblock rows: 68
  // units with frame_mbs_only 1, or 34 with 0, both give 1088.
  info.width = static_cast<int64_t>(width_mbs * 16);
  info.height = static_cast<int64_t>(height_units * (2 - frame_mbs_only) * 16);
  if (out) *out = info;
  return true;
}

bool h264_within_limits(const h264_sps_info& sps, const h264_picture_limits& limits) {
  if (sps.level_idc > limits.max_level) return false;
  const int64_t w = limits.max_width, h = limits.max_height;
  // A sender turned on its side sends the same picture standing.
  return (sps.width <= w && sps.height <= h) || (sps.width <= h && sps.height <= w);
}

h264_stream_check h264_check_annexb(const uint8_t* data, size_t size, const h264_picture_limits& limits,
                                    h264_sps_info* sps) {
  if (!data) return h264_stream_check::no_sps;
  h264_stream_check result = h264_stream_check::no_sps;
  size_t i = 0;
  // The NAL unit starts after a 00 00 01 and ends at the next one (or the end).
  auto next_start = [&](size_t from) {
    for (size_t k = from; k + 2 < size; ++k) {
      // A third byte above 1 rules out a start code at k, k + 1 and k + 2, so the search moves on
      // by three.
      if (data[k + 2] > 1) {
        k += 2;
        continue;
      }
      if (data[k] == 0 && data[k + 1] == 0 && data[k + 2] == 1) return k;
    }
    return size;
  };
  i = next_start(0);
  while (i < size) {
    const size_t begin = i + 3;
    const size_t end = next_start(begin);
    // A start code at the very end leaves begin equal to size, with no header byte to read.
    if (begin < size && (data[begin] & 0x1F) == 7) {
      // Trailing zero bytes belong to the next start code (00 00 00 01).
      size_t stop = end;
      while (stop > begin && data[stop - 1] == 0) --stop;
      h264_sps_info info;
      if (!h264_parse_sps(data + begin, stop - begin, &info)) return h264_stream_check::malformed;
      // Stored before the limits are tested, so the caller can see the set that was too large.
      if (sps) *sps = info;
      if (!h264_within_limits(info, limits)) return h264_stream_check::too_large;
      result = h264_stream_check::ok;
    }
    i = end;
  }
  return result;
}
