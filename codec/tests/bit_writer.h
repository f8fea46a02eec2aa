// A small MSB-first bit writer for crafting syntax in tests.
#pragma once

#include <cstdint>
#include <vector>

namespace codec_test {

class BitWriter {
 public:
  BitWriter& u(int n, uint64_t v) {
    for (int i = n - 1; i >= 0; --i) bit((v >> i) & 1);
    return *this;
  }
  BitWriter& ue(uint64_t v) {
    const uint64_t x = v + 1;
    int len = 0;
    while ((x >> len) > 1) ++len;
    u(len, 0);
    return u(len + 1, x);
  }
  BitWriter& se(int64_t v) { return ue(v > 0 ? 2 * static_cast<uint64_t>(v) - 1 : static_cast<uint64_t>(-2 * v)); }
  BitWriter& trailing() {
    bit(1);
    while (bits_ % 8) bit(0);
    return *this;
  }
  const std::vector<uint8_t>& bytes() {
    return bytes_;
  }
  int bit_count() const { return bits_; }

 private:
  void bit(int b) {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bits_ % 8));
    ++bits_;
  }
  std::vector<uint8_t> bytes_;
  int bits_ = 0;
};

// Parameter sets of crafted pictures: Main profile, level 3, frame_num of 4 bits, POC type 2,
// one reference frame, mb_w x mb_h macroblocks, frame only.
inline std::vector<uint8_t> CraftedSps(int mb_w, int mb_h) {
  BitWriter w;
  w.u(8, 0x67).u(8, 77).u(8, 0).u(8, 30).ue(0);
  w.ue(0).ue(2).ue(1).u(1, 0);
  w.ue(static_cast<uint64_t>(mb_w - 1)).ue(static_cast<uint64_t>(mb_h - 1)).u(1, 1).u(1, 1).u(1, 0).u(1, 0).trailing();
  return w.bytes();
}

// One slice group, no weighted prediction, pic_init_qp qp, deblocking control present.
inline std::vector<uint8_t> CraftedPps(bool cabac, int qp) {
  BitWriter w;
  w.u(8, 0x68).ue(0).ue(0).u(1, cabac).u(1, 0).ue(0).ue(0).ue(0).u(1, 0).u(2, 0);
  w.se(qp - 26).se(0).se(0).u(1, 1).u(1, 0).u(1, 0).trailing();
  return w.bytes();
}

}  // namespace codec_test
