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

// An I420 picture of packed RGB24 rows (converted by the library's colour converter); null on
// failure.
inline std::unique_ptr<Pic> RgbToI420(const std::vector<uint8_t>& rgb, int w, int h) {
  if (rgb.size() != size_t(w) * size_t(h) * 3) return nullptr;
  Pic frame_rgb(RGB24, w, h);
  frame_rgb.Load(0, rgb.data());
  auto frame = std::make_unique<Pic>(I420, w, h);
  std::unique_ptr<ns_vpp::hvqCColorSpaceCvt> cvt(ns_vpp::hvqCColorSpaceCvt::Create(0));
  if (cvt->Process(&frame_rgb.rec, &frame->rec) != 0) return nullptr;
  return frame;
}

// An I420 picture of a plasma frame; null on failure.
inline std::unique_ptr<Pic> PlasmaI420(int w, int h, int seed) {
  return RgbToI420(PlasmaBytes(w, h, seed, "rgb"), w, h);
}

// Debian's fonts-dejavu-core: text pages name the font by its file, so nothing depends on
// fontconfig's names.
constexpr const char kTextFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A page of text lines (sizes 12 to 32 points at 72 dots per inch) from the top of a w x h
// canvas. `coloured`: dark blue text on a light warm background, packed RGB24; otherwise the
// glyph mask: black text on white, one gray byte a pixel. Empty on failure.
inline std::vector<uint8_t> TextPageBytes(int w, int h, bool coloured) {
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  const std::string out = tqn::test::tmp_path("text_" + size + (coloured ? ".rgb" : ".gray"));
  std::vector<std::string> argv = {IMAGEMAGICK, "-size", size, coloured ? "xc:#f0ecd8" : "xc:white",
                                   "-font", kTextFont, "-density", "72", "-fill",
                                   coloured ? "#1a2a8c" : "black"};
  static const int kPoints[] = {12, 14, 16, 20, 24, 32};
  static const char* kLines[] = {
      "Sphinx of black quartz, judge my vow. 0123456789 The five boxing wizards jump quickly past the gate.",
      "Pack my box with five dozen liquor jugs; how vexingly quick daft zebras jump over a wall.",
      "Meeting notes: agenda, budget (Q3), roadmap, hiring, open questions and action items."};
  int y = 8;
  for (int i = 0; y < h; ++i) {
    const int pt = kPoints[i % 6];
    y += pt + pt / 2;
    argv.insert(argv.end(), {"-pointsize", std::to_string(pt), "-annotate", "+12+" + std::to_string(y),
                             kLines[i % 3]});
  }
  argv.insert(argv.end(), {"-depth", "8", std::string(coloured ? "rgb:" : "gray:") + out});
  if (tqn::test::run_program(argv) != 0) return {};
  return tqn::test::read_bytes(out);
}
#endif

}  // namespace vpp_test
