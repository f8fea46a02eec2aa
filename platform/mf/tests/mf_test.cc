/*
 * Compares nine mf identifiers pair by pair, 36 comparisons in all, because code that selects
 * interfaces, attributes or formats by GUID could not tell two equal ones apart; a failure prints
 * both indices.
 */
#include "platform/mf/mf.h"

#include <gtest/gtest.h>

#include <map>

namespace mf_test_cases {

namespace {

namespace mf = plat::mf;

TEST(PlatMf, SeamIdentifiersAreDistinct) {
  const mf::guid ids[] = {mf::iid_unknown(), mf::iid_attributes(), mf::iid_transform(),
                          mf::mf_mt_frame_size(), mf::mf_mt_frame_rate(),
                          mf::codecapi_av_low_latency_mode(), mf::mft_friendly_name_attribute(),
                          mf::mf_video_format_h264(), mf::mf_video_format_nv12()};
  for (size_t i = 0; i < std::size(ids); ++i)
    for (size_t j = i + 1; j < std::size(ids); ++j) EXPECT_NE(ids[i], ids[j]) << i << "," << j;
}

}  // namespace
}  // namespace mf_test_cases
