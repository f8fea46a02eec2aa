// Decodes the stream matrix (h264_matrix.txt: x264, x264's library and openh264 streams, encoded
// in the test by tools/codec/h264_matrix.py) and compares every frame (visible window, decode
// order) with ffmpeg's decoding of the same stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/tests/decode_driver.h"
#include "codec/tests/ffmpeg_compare.h"
#include "codec/tests/h264_matrix.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace {

using tqn::test::sh;
using tqn::test::tmp_path;

using Case = codec_test::MatrixCase;
using codec_test::LoadMatrix;

class H264Matrix : public ::testing::TestWithParam<Case> {};

TEST_P(H264Matrix, BitExactWithFfmpeg) {
  const Case& c = GetParam();
  const std::string key = c.key();
  std::string cmd;
  const std::string stream = codec_test::EncodeMatrixCase(c, &cmd);
  ASSERT_FALSE(stream.empty()) << cmd;
  EXPECT_GT(codec_test::CompareWithFfmpeg(FFMPEG, stream, key, 1, c.width, c.height), 0);
  // The same stream handed over NAL unit by NAL unit (input mode 1), on two workers.
  EXPECT_GT(codec_test::CompareWithFfmpeg(FFMPEG, stream, key + " NAL by NAL", 2, c.width, c.height, 1), 0);
}

INSTANTIATE_TEST_SUITE_P(Streams, H264Matrix, ::testing::ValuesIn(LoadMatrix()),
                         [](const ::testing::TestParamInfo<Case>& i) { return codec_test::MatrixCaseName(i.param); });

TEST(H264MatrixFile, HasEverySuite) {
  int counts[5] = {};
  const char* suites[5] = {"cavlc", "cabac", "weightp", "libx264", "openh264"};
  for (const Case& c : LoadMatrix()) {
    for (int i = 0; i < 5; ++i) counts[i] += c.suite == suites[i];
  }
  for (int i = 0; i < 5; ++i) EXPECT_GT(counts[i], 0) << suites[i];
}

}  // namespace
