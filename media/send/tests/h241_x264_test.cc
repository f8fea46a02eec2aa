// x264 as the level peer: over a grid of sizes, rates and levels it warns about the frame size
// or the macroblock rate exactly when the matching part of our fit test fails for that row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/send/h241_params.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace Pelam {
namespace {

TEST(H241X264PeerTest, FrameSizeAndMacroblockRateAgreeWithTheEncoder) {
  static const char* const kLevels[kH264LevelRows] = {"1",   "1b", "1.1", "1.2", "1.3", "2",   "2.1", "2.2",
                                                     "3",   "3.1", "3.2", "4",   "4.1", "4.2", "5",   "5.1"};
  struct Size {
    uint32_t w, h;
  };
  // 2560x160: within MaxFS of the higher levels but beyond the 8 x MaxFS bound on the width.
  const Size sizes[] = {{176, 144}, {1280, 720}, {1920, 1080}, {2560, 160}};
  const uint32_t rates[] = {5, 30, 60};
  int compared = 0;
  for (const Size& s : sizes) {
    // Two grey frames of this size in the test's temporary folder.
    const std::string clip = tqn::test::tmp_path("x264_" + std::to_string(s.w) + "x" + std::to_string(s.h) + ".yuv");
    const size_t frame = static_cast<size_t>(s.w) * s.h * 3 / 2;
    ASSERT_TRUE(tqn::test::write_file(clip, std::vector<uint8_t>(frame * 2, 128)));
    for (uint32_t rate : rates) {
      for (uint32_t row = 0; row < kH264LevelRows; ++row) {
        SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << " at " << rate << " level " << kLevels[row]);
        const std::string out = tqn::test::tmp_path("x264_out.264");
        const std::string cmd = std::string(X264) + " --ref 1 --bframes 0 --threads 1 --preset ultrafast --level " +
                                kLevels[row] + " --fps " + std::to_string(rate) + " --input-res " +
                                std::to_string(s.w) + "x" + std::to_string(s.h) + " -o " + out + " " + clip +
                                " 2>&1; echo \"exit=$?\"";
        const std::string log = tqn::test::sh_out(cmd);
        ASSERT_NE(log.find("exit=0"), std::string::npos) << log;
        const H264LevelLimits lim = H264LevelRow(row);
        H241Limits limits;
        limits.mbps = lim.max_mbps;
        limits.fs = lim.max_fs;
        limits.dpb_unlimited = true;
        const H241Fit fit = H241SizeFit(limits, s.w, s.h, rate);
        EXPECT_EQ(log.find("frame MB size") != std::string::npos, !fit.frame_size) << log;
        EXPECT_EQ(log.find("MB rate") != std::string::npos, !fit.mb_rate) << log;
        ++compared;
      }
    }
  }
  EXPECT_EQ(compared, 4 * 3 * 16);
}

}  // namespace
}  // namespace Pelam
