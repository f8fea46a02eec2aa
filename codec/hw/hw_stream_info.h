// What the light parser tells the hardware path about an access unit, and the request a decoder
// hands the hardware-decoder pool. Both are 32-bit words in a fixed order: the decoder object,
// the pool and the hardware cores read them by field.
#pragma once

#include <cstdint>

namespace ns_avc {

// Nineteen words: the picture size and cropping of the last sequence parameter set, whether the
// access unit carried one, the aspect ratios and range, and the two 32-bit values of the
// codec's own SEI (kept from the last unit that had one).
struct hvqHwStreamInfo {
  int32_t width = 0;          // 16 x (pic_width_in_mbs_minus1 + 1)
  int32_t height = 0;         // 16 x (pic_height_in_map_units_minus1 + 1)
  int32_t new_sequence = 0;   // 1: the access unit carried a sequence parameter set
  int32_t crop_x = 0;         // 2 x frame_crop_left_offset
  int32_t crop_y = 0;         // 2 x frame_crop_top_offset
  int32_t crop_width = 0;     // width - 2 x (left + right)
  int32_t crop_height = 0;    // height - 2 x (top + bottom)
  int32_t sar_width = 0;
  int32_t sar_height = 0;
  int32_t dar_width = 0;
  int32_t dar_height = 0;
  int32_t range = 0;          // 1 limited, 2 full
  int32_t word13 = 0;
  int32_t packed_size = 0;    // width in the low 16 bits, height in the high 16 bits
  int32_t sei_value_a = 0;
  int32_t sei_value_b = 0;
  int32_t reserved[3] = {};
};
static_assert(sizeof(hvqHwStreamInfo) == 19 * 4, "nineteen 32-bit words");

// Acquire's request: the stream description, the decoder's hardware mode flags (bits 4-7 the
// device type 16 or 32, bit 0 read back into system memory; a negative value also turns the
// adapter match off) and the identifier of the adapter the caller renders on (low part, then
// high part).
struct hvqHwDecRequest {
  hvqHwStreamInfo info;
  int32_t mode_flags = 0;
  uint32_t adapter_low = 0;
  int32_t adapter_high = 0;
};

}  // namespace ns_avc
