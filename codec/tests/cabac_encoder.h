// The arithmetic encoder of H.264 clause 9.3.4.2, for tests that round-trip the decoders.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/avc/cabac.h"

namespace codec_test {

using ns_avc::kRangeTabLps;
using ns_avc::kTransIdxLps;

class Encoder {
 public:
  void EncodeDecision(uint8_t* ctx, int bin) {
    int state = *ctx >> 1, mps = *ctx & 1;
    const uint32_t lps = kRangeTabLps[state][(range_ >> 6) & 3];
    range_ -= lps;
    if (bin != mps) {
      low_ += range_;
      range_ = lps;
      if (state == 0) mps = 1 - mps;
      state = kTransIdxLps[state];
    } else if (state < 62) {
      ++state;
    }
    *ctx = static_cast<uint8_t>(state * 2 + mps);
    Renorm();
  }
  void EncodeBypass(int bin) {
    low_ <<= 1;
    if (bin) low_ += range_;
    if (low_ >= 1024) {
      PutBit(1);
      low_ -= 1024;
    } else if (low_ < 512) {
      PutBit(0);
    } else {
      low_ -= 512;
      ++outstanding_;
    }
  }
  void EncodeTerminate(int bin) {
    range_ -= 2;
    if (bin) {
      low_ += range_;
      range_ = 2;
      Renorm();
      PutBit((low_ >> 9) & 1);
      Write(((low_ >> 7) & 3) | 1, 2);
    } else {
      Renorm();
    }
  }
  std::vector<uint8_t> bytes() const { return bytes_; }
  int bits() const { return bits_; }

 private:
  void Renorm() {
    while (range_ < 256) {
      if (low_ < 256) {
        PutBit(0);
      } else if (low_ >= 512) {
        low_ -= 512;
        PutBit(1);
      } else {
        low_ -= 256;
        ++outstanding_;
      }
      range_ <<= 1;
      low_ <<= 1;
    }
  }
  void PutBit(int b) {
    if (first_) first_ = false;
    else Write(b, 1);
    for (; outstanding_ > 0; --outstanding_) Write(1 - b, 1);
  }
  void Write(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (bits_ % 8 == 0) bytes_.push_back(0);
      if ((v >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bits_ % 8));
      ++bits_;
    }
  }
  uint32_t low_ = 0, range_ = 510;
  int outstanding_ = 0;
  bool first_ = true;
  std::vector<uint8_t> bytes_;
  int bits_ = 0;
};

// n bypass bins of v, the most significant first.
inline void EncodeBypassBits(Encoder* e, uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i) e->EncodeBypass((v >> i) & 1);
}

// A signed value as the screen-content readers take it: k = 0 Exp-Golomb on bypass bins (a
// prefix of 1-bins closed by a 0, then as many suffix bins), mapped as se(v).
inline void EncodeBypassSe(Encoder* e, int v) {
  uint32_t c = v > 0 ? 2u * static_cast<uint32_t>(v) - 1 : static_cast<uint32_t>(-2 * static_cast<int64_t>(v));
  int k = 0;
  while (c >= (1u << k)) {
    e->EncodeBypass(1);
    c -= 1u << k;
    ++k;
  }
  e->EncodeBypass(0);
  EncodeBypassBits(e, c, k);
}

}  // namespace codec_test
