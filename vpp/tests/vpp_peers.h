// Test frames from the peers of the video processing tests: natural-looking pictures made by
// ImageMagick's plasma with a fixed seed, and the PSNR of two planes. Needs IMAGEMAGICK (the
// program's path) defined by the suite.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "vpp/color_convert.h"
#include "vpp/tests/vpp_pictures.h"

namespace vpp_test {

inline double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double se = 0;
  for (size_t i = 0; i < a.size(); ++i) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  if (se == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * a.size() / se);
}

inline int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int m = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const int d = a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
    if (d > m) m = d;
  }
  return m;
}

#ifdef IMAGEMAGICK
// The packed bytes of an ImageMagick plasma picture (`kind` "rgb" or "gray"), empty on failure.
inline std::vector<uint8_t> PlasmaBytes(int w, int h, int seed, const std::string& kind) {
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  const std::string out = tqn::test::tmp_path("plasma_" + size + "_" + std::to_string(seed) + "." + kind);
  if (tqn::test::run_program({IMAGEMAGICK, "-seed", std::to_string(seed), "-size", size,
                              "plasma:", "-depth", "8", kind + ":" + out}) != 0) {
    return {};
  }
  return tqn::test::read_bytes(out);
}

// An I420 picture of a plasma frame (converted by the library's colour converter); null on
// failure.
inline std::unique_ptr<Pic> PlasmaI420(int w, int h, int seed) {
  const std::vector<uint8_t> rgb = PlasmaBytes(w, h, seed, "rgb");
  if (rgb.size() != size_t(w) * size_t(h) * 3) return nullptr;
  Pic frame_rgb(RGB24, w, h);
  frame_rgb.Load(0, rgb.data());
  auto frame = std::make_unique<Pic>(I420, w, h);
  std::unique_ptr<ns_vpp::hvqCColorSpaceCvt> cvt(ns_vpp::hvqCColorSpaceCvt::Create(0));
  if (cvt->Process(&frame_rgb.rec, &frame->rec) != 0) return nullptr;
  return frame;
}
#endif

}  // namespace vpp_test
