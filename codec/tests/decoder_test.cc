// The public decoder (hvqCreateDecoder, Init, SetParam 7, Decode) as the media engine drives it:
// the stream matrix through the whole object against ffmpeg, frame for frame, in the media
// engine's settings and usage modes, whole access units and NAL unit by NAL unit.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "codec/avc/core_factory.h"
#include "codec/avc/decode_core.h"
#include "codec/tests/decoder_harness.h"
#include "codec/tests/ffmpeg_compare.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace {

using codec_test::CountingPool;
using codec_test::PublicDecoder;
using codec_test::RecordingSink;
using codec_test::Settings;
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

std::string Encode(const Case& c) {
  const std::string key = c.suite + "/" + c.name;
  const std::string stream = tmp_path(c.suite + "_" + c.name + ".264");
  const std::string cmd = std::string("X264=") + X264 + " FFMPEG=" + FFMPEG + " GST_LAUNCH=" + GST_LAUNCH + " " +
                          PYTHON + " " + H264_MATRIX_TOOL + " encode " + key + " " + stream;
  EXPECT_EQ(sh(cmd), 0) << cmd;
  return stream;
}

// The plain decode core in place of the screen-content core for usage mode 4.
ns_avc::hvqIDecoderCore* PlainCoreForAnyContent(uint32_t flags, uint32_t cpu, hvq::Result* status) {
  ns_avc::SetDecoderCoreFactoryHook(nullptr);
  ns_avc::hvqIDecoderCore* core = ns_avc::CreateDecoderCore(flags & ~0xFu, cpu, status);
  ns_avc::SetDecoderCoreFactoryHook(&PlainCoreForAnyContent);
  return core;
}

struct Mode {
  const char* label;
  int usage;
  uint16_t connect;
  int input_mode;
  int level;
};

// The media engine's records: usage mode 0 with connect mode 2 and level 2, and connect mode 0
// with decoder sub-mode 3 and level 2 (NAL by NAL); usage modes 2 and 4 with connect mode 2 and
// level 0.
constexpr Mode kModes[] = {
    {"usage 0, connect 2", 0, 2, 0, 2},
    {"usage 0, connect 0 sub-mode 3, NAL by NAL", 0, 0x300, 1, 2},
    {"usage 2, connect 2", 2, 2, 0, 0},
    {"usage 4, connect 2, NAL by NAL", 4, 2, 1, 0},
};

class PublicMatrix : public ::testing::TestWithParam<Case> {};

TEST_P(PublicMatrix, EqualsFfmpegThroughTheObject) {
  const Case& c = GetParam();
  const std::string key = c.suite + "/" + c.name;
  const std::string stream_path = Encode(c);
  std::vector<uint8_t> expected;
  ASSERT_TRUE(codec_test::FfmpegFrames(FFMPEG, stream_path, &expected));
  const std::vector<uint8_t> stream = tqn::test::read_bytes(stream_path);
  for (const Mode& m : kModes) {
    SCOPED_TRACE(m.label);
    if (m.usage == 4) ns_avc::SetDecoderCoreFactoryHook(&PlainCoreForAnyContent);
    CountingPool pool;
    RecordingSink sink;
    {
      PublicDecoder d(m.usage, &pool, &sink);
      ASSERT_EQ(d.Init(), 0);
      ASSERT_EQ(d.Set(Settings(m.connect, m.input_mode, m.level)), 0);
      const auto frames = codec_test::DecodeStream(&d, stream, m.input_mode == 1, key);
      EXPECT_GT(codec_test::CompareFrames(frames, expected, key + " " + m.label, c.width, c.height), 0);
      // Buffers of the visible size rounded up to 16, in the caller's pool.
      EXPECT_EQ(pool.last_size, ((c.width + 15) & ~15) * ((c.height + 15) & ~15) * 3 / 2);
      EXPECT_EQ(d.get()->Uninit(), 0);
    }
    EXPECT_EQ(pool.outstanding(), 0u);
    EXPECT_EQ(pool.balance(), 0);
    EXPECT_EQ(sink.Count("[D]"), 0);
    ns_avc::SetDecoderCoreFactoryHook(nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, PublicMatrix, ::testing::ValuesIn(LoadMatrix()),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.suite + "_" + i.param.name; });

}  // namespace
