// Decodes the stream matrix (h264_matrix.txt: x264, x264's library and openh264 streams, encoded
// in the test by tools/codec/h264_matrix.py) and compares every frame (visible window, decode
// order) with ffmpeg's decoding of the same stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "codec/tests/decode_driver.h"
#include "codec/tests/ffmpeg_compare.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace {

using tqn::test::sh;
using tqn::test::tmp_path;

struct Case {
  std::string suite;
  std::string name;
  int width = 352;
  int height = 288;
};

std::vector<Case> LoadMatrix() {
  std::vector<Case> cases;
  std::ifstream f(H264_MATRIX);
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream words(line);
    Case c;
    std::string source;
    if (!(words >> c.suite >> c.name >> source) || c.suite[0] == '#') continue;
    const size_t colon = source.find(':');
    if (colon != std::string::npos) std::sscanf(source.c_str() + colon + 1, "%dx%d", &c.width, &c.height);
    cases.push_back(c);
  }
  return cases;
}

class H264Matrix : public ::testing::TestWithParam<Case> {};

TEST_P(H264Matrix, BitExactWithFfmpeg) {
  const Case& c = GetParam();
  const std::string key = c.suite + "/" + c.name;
  const std::string stream = tmp_path(c.suite + "_" + c.name + ".264");
  const std::string cmd = std::string("X264=") + X264 + " FFMPEG=" + FFMPEG + " GST_LAUNCH=" + GST_LAUNCH +
                          " " + PYTHON + " " + H264_MATRIX_TOOL + " encode " + key + " " + stream;
  ASSERT_EQ(sh(cmd), 0) << cmd;
  EXPECT_GT(codec_test::CompareWithFfmpeg(FFMPEG, stream, key, 1, c.width, c.height), 0);
  // The same stream handed over NAL unit by NAL unit (input mode 1), on two workers.
  EXPECT_GT(codec_test::CompareWithFfmpeg(FFMPEG, stream, key + " NAL by NAL", 2, c.width, c.height, 1), 0);
}

INSTANTIATE_TEST_SUITE_P(Streams, H264Matrix, ::testing::ValuesIn(LoadMatrix()),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.suite + "_" + i.param.name; });

TEST(H264MatrixFile, HasEverySuite) {
  int counts[5] = {};
  const char* suites[5] = {"cavlc", "cabac", "weightp", "libx264", "openh264"};
  for (const Case& c : LoadMatrix()) {
    for (int i = 0; i < 5; ++i) counts[i] += c.suite == suites[i];
  }
  for (int i = 0; i < 5; ++i) EXPECT_GT(counts[i], 0) << suites[i];
}

}  // namespace
