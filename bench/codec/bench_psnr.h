// The quality measure of the encoder benches: a stream decoded by one of the codec's decode cores
// and compared with its source clip, luma and chroma PSNR weighted 6:1:1 per frame, averaged.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/avc/decode_core.h"
#include "codec/tests/decode_driver.h"

namespace codec_bench {

// 0 when an access unit fails to decode.
inline double StreamPsnr(ns_avc::hvqCDecodeCore* core, const std::vector<uint8_t>& stream, const std::vector<uint8_t>& clip, int w,
                  int h) {
  const size_t luma = static_cast<size_t>(w) * static_cast<size_t>(h), frame = luma * 3 / 2;
  double sum = 0;
  int n = 0;
  for (const auto& au : codec_test::SplitAccessUnits(stream)) {
    if (codec_test::DecodeAu(core, au) != 0) return 0;
    const std::vector<uint8_t> got = codec_test::OutputFrame(*core);
    if (got.size() != frame || (static_cast<size_t>(n) + 1) * frame > clip.size()) continue;
    const uint8_t* src = clip.data() + static_cast<size_t>(n) * frame;
    double se[2] = {0, 0};
    for (size_t i = 0; i < frame; ++i) {
      const double d = static_cast<double>(got[i]) - src[i];
      se[i < luma ? 0 : 1] += d * d;
    }
    auto psnr = [](double mse) { return mse <= 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse); };
    sum += (6 * psnr(se[0] / static_cast<double>(luma)) + 2 * psnr(se[1] / static_cast<double>(frame - luma))) / 8;
    ++n;
  }
  return n > 0 ? sum / n : 0;
}

}  // namespace codec_bench
