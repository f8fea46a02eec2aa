// Decodes the stream matrix (h264_matrix.txt: x264, x264's library and openh264 streams, encoded
// in the test by tools/codec/h264_matrix.py) and compares every frame (visible window, decode
// order) with ffmpeg's decoding of the same stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "codec/tests/decode_driver.h"
#include "codec/tests/ffmpeg_compare.h"
#include "codec/tests/h264_matrix.h"
#include "codec/util/cpu.h"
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

// The screen-content core reads plain streams exactly as the camera core does.
TEST_P(H264Matrix, ScreenContentCoreBitExactWithFfmpeg) {
  const Case& c = GetParam();
  std::string cmd;
  const std::string stream = codec_test::EncodeMatrixCase(c, &cmd);
  ASSERT_FALSE(stream.empty()) << cmd;
  EXPECT_GT(codec_test::CompareWithFfmpeg(FFMPEG, stream, c.key() + " screen content", 2, c.width, c.height, 0, true),
            0);
}

INSTANTIATE_TEST_SUITE_P(Streams, H264Matrix, ::testing::ValuesIn(LoadMatrix()),
                         [](const ::testing::TestParamInfo<Case>& i) { return codec_test::MatrixCaseName(i.param); });

// Lower flag words give the same frames: the plain kernels (word 0) and the machine's word cut
// to SSE2, SSSE3 and SSE4.1, through the processor queries' test seam.
struct LevelCase {
  const char* key;  // suite/name in the matrix
  const char* level;
  uint32_t keep;    // the bits of the machine's word kept (0: word 0)
};
class H264MatrixLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(H264MatrixLevels, LowerFlagWordsGiveTheSameFrames) {
  const LevelCase& c = GetParam();
  using namespace ns_util;
  const uint32_t machine = CpuFlags();
  const uint32_t top = c.keep & ~(kCpuBase | kCpuMmx | kCpuSse3);
  if (top && !(machine & top)) GTEST_SKIP() << "this machine lacks level " << c.level;
  CpuOverride o;
  o.flags = machine & c.keep;
  std::printf("%s with flag word 0x%x (machine 0x%x)\n", c.key, static_cast<unsigned>(o.flags), machine);
  const std::string key = c.key;
  Case mc;
  mc.suite = key.substr(0, key.find('/'));
  mc.name = key.substr(key.find('/') + 1);
  std::string cmd;
  const std::string stream = codec_test::EncodeMatrixCase(mc, &cmd);
  ASSERT_FALSE(stream.empty()) << cmd;
  struct Restore {
    ~Restore() { SetCpuOverride(nullptr); }
  } restore;
  SetCpuOverride(&o);
  EXPECT_GT(codec_test::CompareWithFfmpeg(FFMPEG, stream, key + " " + c.level, 1), 0);
}

constexpr uint32_t kToSse2 = ns_util::kCpuBase | ns_util::kCpuMmx | ns_util::kCpuSse2;
constexpr uint32_t kToSsse3 = kToSse2 | ns_util::kCpuSse3 | ns_util::kCpuSsse3;
constexpr uint32_t kToSse41 = kToSsse3 | ns_util::kCpuSse41;
std::vector<LevelCase> LevelCases() {
  std::vector<LevelCase> v;
  for (const char* key : {"cavlc/high_cavlc_cqm", "cavlc/weighted", "cabac/high_8x8"}) {
    v.push_back({key, "plain", 0});
    v.push_back({key, "sse2", kToSse2});
    v.push_back({key, "ssse3", kToSsse3});
    v.push_back({key, "sse41", kToSse41});
  }
  return v;
}
INSTANTIATE_TEST_SUITE_P(Streams, H264MatrixLevels, ::testing::ValuesIn(LevelCases()),
                         [](const ::testing::TestParamInfo<LevelCase>& i) {
                           std::string name = std::string(i.param.key) + "_" + i.param.level;
                           for (char& ch : name) ch = ch == '/' ? '_' : ch;
                           return name;
                         });

TEST(H264MatrixFile, HasEverySuite) {
  int counts[5] = {};
  const char* suites[5] = {"cavlc", "cabac", "weightp", "libx264", "openh264"};
  for (const Case& c : LoadMatrix()) {
    for (int i = 0; i < 5; ++i) counts[i] += c.suite == suites[i];
  }
  for (int i = 0; i < 5; ++i) EXPECT_GT(counts[i], 0) << suites[i];
}

}  // namespace
