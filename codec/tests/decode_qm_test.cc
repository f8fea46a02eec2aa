// Streams with scaling matrices (x264's JVT matrices and a JM-format matrix file whose eight
// lists all differ and are far from flat) through the public decoder against ffmpeg, frame for
// frame, under the plain kernels, SSE2 and this machine's flag word. The source is a busy
// fractal whose smooth areas make Intra 16x16 macroblocks with one luma DC coefficient, and the
// QPs cover every QP range of the scaling-matrix kernels.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "codec/tests/decoder_harness.h"
#include "codec/tests/ffmpeg_compare.h"
#include "codec/util/cpu.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace decode_qm_test_cases {
namespace {

using codec_test::CountingPool;
using codec_test::PublicDecoder;
using codec_test::RecordingSink;
using codec_test::Settings;
using tqn::test::sh;
using tqn::test::tmp_path;

constexpr int kWidth = 352, kHeight = 288;

// The conformance matrix's JM-format matrix file: every list its own and far from flat.
std::string MatrixFile() { return CQM_FAR_FILE; }

std::string Source() {
  const std::string yuv = tmp_path("mandelbrot.yuv");
  static bool made = false;
  if (!made) {
    const std::string cmd = std::string(FFMPEG) + " -loglevel error -y -f lavfi -i mandelbrot=size=" +
                            std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                            ":rate=25 -frames:v 6 -pix_fmt yuv420p -f rawvideo " + yuv;
    made = sh(cmd) == 0;
    EXPECT_TRUE(made) << cmd;
  }
  return yuv;
}

struct QmCase {
  const char* name;
  const char* options;  // with MATRIX for the matrix file
};

void PrintTo(const QmCase& c, std::ostream* os) { *os << c.name << ": " << c.options; }

constexpr QmCase kCases[] = {
    {"jvt_no_deblock", "--cqm jvt --no-deblock --crf 23"},
    {"jvt_cavlc_8x8_qp18", "--cqm jvt --no-cabac --8x8dct --qp 18"},
    {"file_no_deblock_qp22", "--cqmfile MATRIX --no-deblock --qp 22"},
    {"file_deblock_qp12", "--cqmfile MATRIX --qp 12"},
    {"file_cavlc_qp30", "--cqmfile MATRIX --no-cabac --qp 30 --deblock 2:-2"},
    {"file_qp40", "--cqmfile MATRIX --qp 40"},
    {"jvt_qp50", "--cqm jvt --qp 50 --no-deblock"},
};

struct Level {
  const char* name;
  uint32_t keep;  // the bits of the machine's word kept (0: the plain kernels)
};
constexpr uint32_t kToSse2 = ns_util::kCpuBase | ns_util::kCpuMmx | ns_util::kCpuSse2;
constexpr Level kLevels[] = {{"plain", 0}, {"sse2", kToSse2}, {"machine", ~0u}};

class ScalingMatrixStreams : public ::testing::TestWithParam<QmCase> {};

TEST_P(ScalingMatrixStreams, EqualFfmpegUnderEveryFlagLevel) {
  const QmCase& c = GetParam();
  std::string options = c.options;
  const size_t m = options.find("MATRIX");
  if (m != std::string::npos) options.replace(m, 6, MatrixFile());
  const std::string stream_path = tmp_path(std::string(c.name) + ".264");
  const std::string cmd = std::string(X264) + " --quiet --bframes 0 --profile high " + options + " --input-res " +
                          std::to_string(kWidth) + "x" + std::to_string(kHeight) + " --fps 25 -o " + stream_path +
                          " " + Source() + " 2>/dev/null";
  ASSERT_EQ(sh(cmd), 0) << cmd;
  std::vector<uint8_t> expected;
  ASSERT_TRUE(codec_test::FfmpegFrames(FFMPEG, stream_path, &expected));
  const std::vector<uint8_t> stream = tqn::test::read_bytes(stream_path);
  const uint32_t machine = ns_util::CpuFlags();
  struct Restore {
    ~Restore() { ns_util::SetCpuOverride(nullptr); }
  } restore;
  for (const Level& level : kLevels) {
    SCOPED_TRACE(level.name);
    ns_util::CpuOverride o;
    o.flags = machine & level.keep;
    ns_util::SetCpuOverride(&o);
    CountingPool pool;
    RecordingSink sink;
    {
      PublicDecoder d(0, &pool, &sink);
      ASSERT_EQ(d.Init(), 0);
      ASSERT_EQ(d.Set(Settings(2, 0, 2)), 0);
      const std::string label = std::string(c.name) + " " + level.name;
      const auto frames = codec_test::DecodeStream(&d, stream, false, label);
      EXPECT_EQ(codec_test::CompareFrames(frames, expected, label, kWidth, kHeight), 6);
      EXPECT_EQ(d.get()->Uninit(), 0);
    }
    EXPECT_EQ(pool.outstanding(), 0u);
    ns_util::SetCpuOverride(nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, ScalingMatrixStreams, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<QmCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace decode_qm_test_cases
