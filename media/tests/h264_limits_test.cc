// The check of a sender's H.264 parameter sets against what the receiver shows.
#include "media/base/h264_limits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/testing/hex.h"

namespace h264_limits_test_cases {

namespace {

// Annex B access-unit heads: a sequence parameter set, then a picture parameter set.
const char kPps[] = "0000000168ce3880";

struct sps_case {
  const char* name;
  const char* sps_hex;  // with its 00 00 00 01 start code
  int64_t width, height;
  int32_t level;
  h264_stream_check result;
};

const sps_case kCases[] = {
    {"1280x720 baseline 3.1", "000000016742001fe5402802dc80", 1280, 720, 31, h264_stream_check::ok},
    {"8192x8192 at 5.1", "0000000167420033e5400400008032", 8192, 8192, 51, h264_stream_check::too_large},
    {"4096x2304 high 5.2 with a scaling list", "0000000167640034adafffe032a004000486", 4096, 2304, 52,
     h264_stream_check::ok},
    {"2304x4096 standing", "0000000167640033acca8024002019", 2304, 4096, 51, h264_stream_check::ok},
    {"1920x1088 at level 6", "000000016764003cacca8078022640", 1920, 1088, 60, h264_stream_check::too_large},
    {"1920x1088 interlaced main 4.0", "00000001674d0028e5403c022240", 1920, 1088, 40, h264_stream_check::ok},
};

std::vector<uint8_t> bytes(const std::string& hex) { return tqn::test::from_hex(hex); }

TEST(H264Limits, ParameterSetsAgainstTheDefaultLimits) {
  for (const sps_case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> au = bytes(std::string(c.sps_hex) + kPps);
    h264_sps_info sps;
    EXPECT_EQ(h264_check_annexb(au.data(), au.size(), h264_picture_limits{}, &sps), c.result);
    EXPECT_EQ(sps.width, c.width);
    EXPECT_EQ(sps.height, c.height);
    EXPECT_EQ(sps.level_idc, c.level);
  }
}

TEST(H264Limits, UnreadableAndMissingParameterSets) {
  // Cut inside the set: nothing can be known of what it asks.
  const std::vector<uint8_t> cut = bytes("000000016742001fe5");
  EXPECT_EQ(h264_check_annexb(cut.data(), cut.size(), h264_picture_limits{}, nullptr),
            h264_stream_check::malformed);
  // A slice without a set, bare bytes, nothing.
  const std::vector<uint8_t> slice = bytes("0000000165888400");
  EXPECT_EQ(h264_check_annexb(slice.data(), slice.size(), h264_picture_limits{}, nullptr),
            h264_stream_check::no_sps);
  const std::vector<uint8_t> junk = bytes("67420033e5400400008032");
  EXPECT_EQ(h264_check_annexb(junk.data(), junk.size(), h264_picture_limits{}, nullptr),
            h264_stream_check::no_sps);
  EXPECT_EQ(h264_check_annexb(nullptr, 0, h264_picture_limits{}, nullptr), h264_stream_check::no_sps);
  // A set whose Exp-Golomb codes run off its end.
  const std::vector<uint8_t> wide = bytes("000000016742001f8000000000");
  EXPECT_EQ(h264_check_annexb(wide.data(), wide.size(), h264_picture_limits{}, nullptr),
            h264_stream_check::malformed);
}

TEST(H264Limits, TheSettingMovesTheBound) {
  const std::vector<uint8_t> hd = bytes(std::string(kCases[0].sps_hex) + kPps);
  h264_picture_limits small;
  small.max_width = 640;
  small.max_height = 480;
  h264_set_picture_limits(small);
  EXPECT_EQ(h264_get_picture_limits().max_width, 640);
  EXPECT_EQ(h264_get_picture_limits().max_level, h264_picture_limits::kDefaultLevel);
  EXPECT_EQ(h264_check_annexb(hd.data(), hd.size(), h264_get_picture_limits(), nullptr),
            h264_stream_check::too_large);
  h264_picture_limits low_level;
  low_level.max_level = 30;
  h264_set_picture_limits(low_level);
  EXPECT_EQ(h264_check_annexb(hd.data(), hd.size(), h264_get_picture_limits(), nullptr),
            h264_stream_check::too_large);
  // Zeroes bring the defaults back.
  h264_set_picture_limits(h264_picture_limits{0, 0, 0});
  EXPECT_EQ(h264_get_picture_limits().max_width, h264_picture_limits::kDefaultWidth);
  EXPECT_EQ(h264_get_picture_limits().max_height, h264_picture_limits::kDefaultHeight);
  EXPECT_EQ(h264_check_annexb(hd.data(), hd.size(), h264_get_picture_limits(), nullptr), h264_stream_check::ok);
}

}  // namespace
}  // namespace h264_limits_test_cases
