// Decodes the stream matrix (h264_matrix.txt: x264, x264's library and two builds of OpenH264's
// encoder, made once per build by tools/codec/h264_matrix.py) and compares every frame (visible
// window, decode order) with ffmpeg's decoding of the same stream: through the decode core in
// its input modes, and through the public decoder object under every flag level the kernel
// tables know.
#include <gtest/gtest.h>

#include <algorithm>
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

// A plane of a decoded picture with its borders (border samples on every side), row by row.
std::vector<uint8_t> BorderedPlane(const uint8_t* plane, int width, int height, int stride, int border) {
  std::vector<uint8_t> out;
  for (int y = -border; y < height + border; ++y) {
    const uint8_t* row = plane + static_cast<ptrdiff_t>(y) * stride - border;
    out.insert(out.end(), row, row + width + 2 * border);
  }
  return out;
}

// The three planes of a picture with their borders.
std::vector<uint8_t> BorderedPicture(const ns_avc::hvqCYuvPicture& p) {
  std::vector<uint8_t> out = BorderedPlane(p.y(), p.width(), p.height(), p.luma_stride(), 32);
  for (const uint8_t* c : {p.u(), p.v()}) {
    const std::vector<uint8_t> plane = BorderedPlane(c, p.width() / 2, p.height() / 2, p.chroma_stride(), 16);
    out.insert(out.end(), plane.begin(), plane.end());
  }
  return out;
}

// Every sample of a bordered plane is the picture's sample at the clamped position: the count
// of those that are not.
int WrongBorderSamples(const std::vector<uint8_t>& bordered, size_t at, int width, int height, int border) {
  const int full = width + 2 * border;
  auto sample = [&](int y, int x) { return bordered[at + static_cast<size_t>(y + border) * full + (x + border)]; };
  int wrong = 0;
  for (int y = -border; y < height + border; ++y) {
    for (int x = -border; x < width + border; ++x) {
      wrong += sample(y, x) != sample(std::clamp(y, 0, height - 1), std::clamp(x, 0, width - 1));
    }
  }
  return wrong;
}

// A reference picture gets its borders while its rows are filtered (each line's sides once no
// edge changes it, the rows above and below after the last row). Each one is what the separate
// border pass makes of the same samples (the pass run again changes no byte, and every border
// sample repeats its edge sample), with and without the filter, with slices that keep the filter
// off their edges, on one worker (rows filtered while decoding), on four (rows filtered once
// every slice is in) and handed over NAL unit by NAL unit; the pictures with their borders are
// the same on every road.
TEST(H264MatrixBorders, ReferencePicturesGetTheBordersOfTheSeparatePass) {
  const char* keys[] = {"cavlc/baseline",       "cavlc/baseline_nodeblock", "cavlc/slices",
                        "cabac/no_deblock",     "cabac/slices_no_deblock_across", "openh264/oh_noslice",
                        "openh264/oh_high3"};
  struct Road {
    const char* name;
    int threads, input_mode;
  };
  const Road roads[] = {{"one worker", 1, 0}, {"four workers", 4, 0}, {"NAL by NAL", 1, 1}};
  for (const char* key : keys) {
    const Case c = codec_test::FindMatrixCase(key);
    std::string cmd;
    const std::string stream = codec_test::EncodeMatrixCase(c, &cmd);
    ASSERT_FALSE(stream.empty()) << cmd;
    const std::vector<codec_test::AccessUnit> aus = codec_test::SplitAccessUnits(tqn::test::read_bytes(stream));
    std::vector<std::vector<uint8_t>> first_road;
    for (const Road& road : roads) {
      SCOPED_TRACE(testing::Message() << key << ", " << road.name);
      ns_avc::hvqDecodeBlock block;
      block.threads = road.threads;
      block.input_mode = road.input_mode;
      ns_avc::hvqCDecodeCore core(block);
      std::vector<std::vector<uint8_t>> pictures;
      for (const codec_test::AccessUnit& au : aus) {
        bool reference = false;
        for (const auto& n : au.nals) reference |= ((n[0] & 31) == 1 || (n[0] & 31) == 5) && (n[0] >> 5) != 0;
        for (const codec_test::AccessUnit& call : codec_test::DecodeCalls({au}, road.input_mode)) {
          ASSERT_EQ(codec_test::DecodeAu(&core, call), 0u);
        }
        ns_avc::hvqCYuvPicture* p = const_cast<ns_avc::hvqCYuvPicture*>(core.output());
        ASSERT_NE(p, nullptr);
        if (!reference) continue;
        SCOPED_TRACE(testing::Message() << "picture " << pictures.size());
        EXPECT_TRUE(p->flags() & ns_util::hvqCYuvPicBase::kBordersExtended);
        const std::vector<uint8_t> folded = BorderedPicture(*p);
        ASSERT_EQ(ns_avc::hvqCYuvPicture::PadBorders(p), 0u);
        EXPECT_TRUE(folded == BorderedPicture(*p)) << "the separate pass changed the borders";
        const int w = p->width(), h = p->height();
        const size_t luma = static_cast<size_t>(w + 64) * (h + 64), chroma = static_cast<size_t>(w / 2 + 32) * (h / 2 + 32);
        EXPECT_EQ(WrongBorderSamples(folded, 0, w, h, 32), 0);
        EXPECT_EQ(WrongBorderSamples(folded, luma, w / 2, h / 2, 16), 0);
        EXPECT_EQ(WrongBorderSamples(folded, luma + chroma, w / 2, h / 2, 16), 0);
        pictures.push_back(folded);
      }
      EXPECT_GT(pictures.size(), 1u);
      if (first_road.empty()) first_road = pictures;
      else EXPECT_TRUE(pictures == first_road) << "the pictures differ from the first road's";
    }
  }
}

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
