// Decodes the stream matrix (h264_matrix.txt: x264, x264's library and two builds of OpenH264's
// encoder, made once per build by tools/codec/h264_matrix.py) and compares every frame (visible
// window, decode order) with ffmpeg's decoding of the same stream: through the decode core in
// its input modes, and through the public decoder object under every flag level the kernel
// tables know.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "codec/tests/decode_driver.h"
#include "codec/tests/decoder_harness.h"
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
  std::vector<std::vector<uint8_t>> frames;
  if (codec_test::DecodeWithCore(stream, key, 1, 0, false, &frames)) {
    EXPECT_GT(codec_test::CompareWithMatrix(c, frames, key), 0);
  }
  // The same stream handed over NAL unit by NAL unit (input mode 1), on two workers.
  frames.clear();
  if (codec_test::DecodeWithCore(stream, key + " NAL by NAL", 2, 1, false, &frames)) {
    EXPECT_GT(codec_test::CompareWithMatrix(c, frames, key + " NAL by NAL"), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, H264Matrix, ::testing::ValuesIn(LoadMatrix()),
                         [](const ::testing::TestParamInfo<Case>& i) { return codec_test::MatrixCaseName(i.param); });

// The screen-content core reads plain streams exactly as the camera core does.
std::vector<Case> ScreenContentCases() {
  std::vector<Case> v;
  for (const Case& c : LoadMatrix()) {
    if (codec_test::PlainForScreenContent(c)) v.push_back(c);
  }
  return v;
}
class H264MatrixScreenContent : public ::testing::TestWithParam<Case> {};

TEST_P(H264MatrixScreenContent, ScreenContentCoreBitExactWithFfmpeg) {
  const Case& c = GetParam();
  std::string cmd;
  const std::string stream = codec_test::EncodeMatrixCase(c, &cmd);
  ASSERT_FALSE(stream.empty()) << cmd;
  std::vector<std::vector<uint8_t>> frames;
  if (codec_test::DecodeWithCore(stream, c.key() + " screen content", 2, 0, true, &frames)) {
    EXPECT_GT(codec_test::CompareWithMatrix(c, frames, c.key() + " screen content"), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, H264MatrixScreenContent, ::testing::ValuesIn(ScreenContentCases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return codec_test::MatrixCaseName(i.param); });

// Lower flag words give the same frames: the plain kernels (word 0) and the machine's word cut
// to SSE2, SSSE3 and SSE4.1, through the processor queries' test seam.
struct LevelCase {
  const char* key;  // suite/name in the matrix
  const char* level;
  uint32_t keep;    // the bits of the machine's word kept (0: word 0)
};
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.key << " " << c.level; }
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
  const Case mc = codec_test::FindMatrixCase(key);
  std::string cmd;
  const std::string stream = codec_test::EncodeMatrixCase(mc, &cmd);
  ASSERT_FALSE(stream.empty()) << cmd;
  struct Restore {
    ~Restore() { SetCpuOverride(nullptr); }
  } restore;
  SetCpuOverride(&o);
  std::vector<std::vector<uint8_t>> frames;
  if (codec_test::DecodeWithCore(stream, key + " " + c.level, 1, 0, false, &frames)) {
    EXPECT_GT(codec_test::CompareWithMatrix(mc, frames, key + " " + c.level), 0);
  }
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

// ---- every case through the public decoder object at every flag level ------------------------

// The flag levels of the kernel tables: the plain kernels (word 0), then the machine's word cut
// to SSE2, SSSE3, SSE4.1 and the whole word (AVX2 where the machine has it).
struct Level {
  const char* name;
  uint32_t keep;  // the bits of the machine's word kept (0: word 0)
  uint32_t needs; // the level a machine must have to run it
};
constexpr Level kLevels[] = {
    {"plain", 0, 0},
    {"sse2", kToSse2, ns_util::kCpuSse2},
    {"ssse3", kToSsse3, ns_util::kCpuSsse3},
    {"sse41", kToSse41, ns_util::kCpuSse41},
    {"avx2", ~0u, ns_util::kCpuAvx2},
};

struct ConformanceCase {
  Case stream;
  Level level;
};
void PrintTo(const ConformanceCase& c, std::ostream* os) { *os << c.stream.key() << " " << c.level.name; }

class H264Conformance : public ::testing::TestWithParam<ConformanceCase> {};

// The decoder object as the media engine makes it for a plain stream (usage mode 2, connect mode
// 2, post-processing level 0), whole access units, every frame's MD5 against ffmpeg's framemd5.
TEST_P(H264Conformance, PublicDecoderEqualsFfmpegsFrameChecksums) {
  const Case& c = GetParam().stream;
  const Level& level = GetParam().level;
  const uint32_t machine = ns_util::CpuFlags();
  if (level.needs != 0 && !(machine & level.needs)) GTEST_SKIP() << "this machine lacks level " << level.name;
  const std::string label = c.key() + " at level " + level.name + " (stream made by: " + c.command + ")";
  std::string cmd;
  const std::string path = codec_test::EncodeMatrixCase(c, &cmd);
  ASSERT_FALSE(path.empty()) << cmd;
  const std::vector<std::string> expected = codec_test::MatrixChecksums(c);
  ASSERT_FALSE(expected.empty()) << label << ": no checksums from ffmpeg";
  ns_util::CpuOverride o;
  o.flags = machine & level.keep;
  struct Restore {
    ~Restore() { ns_util::SetCpuOverride(nullptr); }
  } restore;
  ns_util::SetCpuOverride(&o);
  codec_test::CountingPool pool;
  std::vector<std::vector<uint8_t>> frames;
  {
    codec_test::PublicDecoder d(2, &pool, nullptr);
    ASSERT_EQ(d.Init(), 0);
    ASSERT_EQ(d.Set(codec_test::Settings(2, 0, 0)), 0);
    frames = codec_test::DecodeStream(&d, tqn::test::read_bytes(path), false, label);
  }
  // Checksums first; a difference reads ffmpeg's raw frames to name the first differing byte.
  EXPECT_EQ(codec_test::CompareWithMatrix(c, frames, label), static_cast<int>(expected.size()));
  EXPECT_EQ(pool.outstanding(), 0u);
}

std::vector<ConformanceCase> ConformanceCases() {
  std::vector<ConformanceCase> v;
  for (const Case& c : LoadMatrix()) {
    for (const Level& l : kLevels) v.push_back({c, l});
  }
  return v;
}
INSTANTIATE_TEST_SUITE_P(Streams, H264Conformance, ::testing::ValuesIn(ConformanceCases()),
                         [](const ::testing::TestParamInfo<ConformanceCase>& i) {
                           return codec_test::MatrixCaseName(i.param.stream) + "_" + i.param.level.name;
                         });

TEST(H264MatrixFile, HasEverySuite) {
  const char* suites[] = {"cavlc", "cabac", "weightp", "libx264", "openh264", "oh264", "sweep"};
  int counts[std::size(suites)] = {};
  for (const Case& c : LoadMatrix()) {
    for (size_t i = 0; i < std::size(suites); ++i) counts[i] += c.suite == suites[i];
  }
  for (size_t i = 0; i < std::size(suites); ++i) EXPECT_GT(counts[i], 0) << suites[i];
  EXPECT_GE(counts[6], 40) << "the seeded sweep";
}

}  // namespace
