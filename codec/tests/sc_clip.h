// Screen-content clips for the suites that drive the screen-content encoder core (the
// encoder's own suite, the transcoder's, which takes the encoder's streams as its input): a
// scrolled text page made by ImageMagick (fonts-dejavu-core) and ffmpeg, the content
// detector's maps marking every other macroblock text, and a usage-4 layer at a fixed QP.
// Users define CONVERT and FFMPEG.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec/encoder/sc_encoder_core.h"
#include "codec/tests/enc_core_clip.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace codec_test {

// A w x h text page scrolled upwards by `step` rows a frame (0: a still screen), I420 frames,
// made once per shape in the test's temporary folder.
inline std::vector<uint8_t> TextClip(int frames, int step, int w, int h) {
  using tqn::test::sh;
  using tqn::test::tmp_path;
  const std::string tag = "sc_text_" + std::to_string(frames) + "_" + std::to_string(step) + "_" + std::to_string(w) +
                          "x" + std::to_string(h);
  const std::string yuv = tmp_path(tag + ".yuv");
  const size_t want = static_cast<size_t>(w) * h * 3 / 2 * frames;
  std::vector<uint8_t> have = tqn::test::read_bytes(yuv);
  if (have.size() == want) return have;
  const std::string png = tmp_path(tag + ".png");
  const int ph = h + step * frames + 16;
  std::string lines;
  for (int i = 0; 13 * i + 12 < ph; ++i) {
    lines += " -annotate +4+" + std::to_string(12 + 13 * i) + " 'Line " + std::to_string(i) +
             ": the quick brown fox jumps over'";
  }
  EXPECT_EQ(sh(std::string(CONVERT) + " -size " + std::to_string(w) + "x" + std::to_string(ph) +
               " xc:white -fill black -font DejaVu-Sans -pointsize 11" + lines +
               " -fill '#3060c0' -draw 'rectangle 120,4 150,40' " + png),
            0);
  EXPECT_EQ(sh(std::string(FFMPEG) + " -loglevel error -y -loop 1 -framerate 30 -i " + png + " -vf \"crop=" +
               std::to_string(w) + ":" + std::to_string(h) + ":0:'" + std::to_string(step) +
               "*n',format=yuv420p\" -frames:v " + std::to_string(frames) + " -f rawvideo " + yuv),
            0);
  have = tqn::test::read_bytes(yuv);
  EXPECT_EQ(have.size(), want);
  return have;
}

// The content detector's maps over w x h: every other macroblock text (class 2, level 20,
// 3 colours).
struct ScHintMaps {
  ScHintMaps(int w, int h) {
    const int n = (w / 16) * (h / 16);
    for (int i = 0; i < n; ++i) {
      cls.push_back(i % 2 == 0 ? 2 : 0);
      level.push_back(20);
      count.push_back(3);
    }
    maps.map[0] = cls.data();
    maps.map[1] = level.data();
    maps.map[2] = count.data();
    maps.mb_columns = w / 16;
    maps.mb_rows = h / 16;
  }
  ScHintMaps(const ScHintMaps&) = delete;
  ScHintMaps& operator=(const ScHintMaps&) = delete;
  std::vector<uint8_t> cls, level, count;
  ns_avc::hvqEncMdHintMaps maps{};
};

// Usage 4 at a fixed QP as the front end derives it, I pictures measured against themselves.
inline ns_avc::hvqEncLayerConfig ScreenLayer(int qp, int w, int h) {
  ns_avc::hvqEncLayerConfig cfg{};
  EXPECT_TRUE(DeriveLayer(4, w, h, qp, 0, &cfg));
  cfg.sequence_start = 1;
  return cfg;
}

}  // namespace codec_test
