// ALAC frames in the escape (uncompressed) form the RAOP test sender writes: 352 stereo
// 16-bit samples of a 1 kHz sine at 44.1 kHz, amplitude 12000, the same sample in both
// channels. Header-only, so the benchmarks use it too.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace tqn::test {

constexpr int kAlacEscapeFrameSamples = 352;

// Sample n of the test sine.
inline int16_t alac_test_sine_at(long n) {
  return int16_t(std::lround(12000.0 * std::sin(2 * M_PI * 1000.0 * double(n) / 44100.0)));
}

// The frame whose first sample is sample `first` of the test sine.
inline std::vector<uint8_t> alac_escape_frame(long first) {
  std::vector<uint8_t> out;
  uint64_t acc = 0;
  int bits = 0;
  auto put = [&](uint32_t v, int n) {
    acc = (acc << n) | (v & ((1u << n) - 1));
    bits += n;
    while (bits >= 8) {
      out.push_back(uint8_t(acc >> (bits - 8)));
      bits -= 8;
    }
  };
  put(1, 3);   // channel pair element
  put(0, 4);   // element tag
  put(0, 12);  // unused
  put(0, 1);   // no sample count in the header: the full frame
  put(0, 2);   // no shift
  put(1, 1);   // escape: samples follow uncompressed
  for (int i = 0; i < kAlacEscapeFrameSamples; ++i) {
    const auto v = uint16_t(alac_test_sine_at(first + i));
    put(v, 16);
    put(v, 16);
  }
  put(7, 3);  // end element
  if (bits > 0) put(0, 8 - bits);
  return out;
}

}  // namespace tqn::test
