// The byte reader of the video processing fuzz targets: values taken in order from the input,
// zeros once it is used up.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vpp_fuzz {

class Reader {
 public:
  Reader(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  uint8_t u8() { return pos_ < n_ ? d_[pos_++] : 0; }
  int16_t s16() { return static_cast<int16_t>(u8() | (u8() << 8)); }
  int32_t s32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{u8()} << (8 * i);
    return static_cast<int32_t>(v);
  }

 private:
  const uint8_t* d_;
  size_t n_;
  size_t pos_ = 0;
};

}  // namespace vpp_fuzz
