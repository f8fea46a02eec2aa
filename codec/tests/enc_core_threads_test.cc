// The encoder core's slice jobs on its worker pool (a ThreadSanitizer suite too): eight slices
// on eight workers give the bytes one worker gives, with and without a byte limit, and the
// stream decodes to the reconstruction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/tests/enc_core_clip.h"

namespace codec_test {
namespace {

using namespace ns_avc;

struct Row {
  const char* name;
  int cabac, bytes, aq;
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class EncCoreThreads : public ::testing::TestWithParam<Row> {};

TEST_P(EncCoreThreads, EightWorkersGiveTheBytesOfOne) {
  const Row& row = GetParam();
  const int w = 320, h = 192;  // twelve rows: every one of the eight slices has rows
  const std::vector<uint8_t> clip = MakeClip(Clip::kTestSrc2, w, h, 6);
  hvqEncLayerConfig cfg;
  ASSERT_TRUE(DeriveLayer(0, w, h, 27, 0, &cfg));
  cfg.profile_idc = 100;
  cfg.cavlc = row.cabac ? 0 : 1;
  cfg.wp = cfg.wp_copy = 0;
  cfg.bgd_ltr = 0;
  cfg.aq = row.aq;
  cfg.bgd = row.aq;
  cfg.sequence_start = 1;
  cfg.slices.slice_num = 8;
  cfg.slices.slice_mode = row.bytes > 0 ? 2 : 1;
  cfg.slices.max_slice_bytes = row.bytes;
  std::vector<uint8_t> streams[2];
  for (int k = 0; k < 2; ++k) {
    cfg.slices.thread_num = k == 0 ? 1 : 8;
    ClipCore run(cfg, &clip, w, h);
    ASSERT_TRUE(run.Init());
    for (int f = 0; f < 6; ++f) ASSERT_EQ(run.Frame(f == 0 ? 2 : 0), 0u) << "frame " << f;
    if (k == 1) {
      EXPECT_GE(run.core().pool_threads(), 8);
      const std::string path = tqn::test::tmp_path(std::string(row.name) + ".264");
      ASSERT_TRUE(tqn::test::write_file(path, run.stream()));
      std::vector<uint8_t> frames;
      ASSERT_TRUE(FfmpegFrames(FFMPEG, path, &frames));
      EXPECT_TRUE(frames == run.recons());
    }
    streams[k] = run.stream();
  }
  EXPECT_FALSE(streams[0].empty());
  EXPECT_TRUE(streams[0] == streams[1]);
}

INSTANTIATE_TEST_SUITE_P(Rows, EncCoreThreads,
                         ::testing::Values(Row{"cabac", 1, 0, 0}, Row{"cavlc_bytes", 0, 500, 1},
                                           Row{"cabac_bytes_aq", 1, 700, 2}),
                         [](const ::testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace codec_test
