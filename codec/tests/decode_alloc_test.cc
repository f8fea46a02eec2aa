// After the first pictures of a sequence the decode core allocates nothing per picture: every
// heap allocation (operator new and the C heap under the sanitizers' malloc hook) made inside
// Decode is counted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/tests/decode_driver.h"
#include "tools/testing/alloc_count.h"
#include "tools/testing/files.h"

namespace {

using tqn::test::read_bytes;
using tqn::test::tmp_path;

class DecodeAllocation : public ::testing::TestWithParam<const char*> {};

TEST_P(DecodeAllocation, NothingIsAllocatedPerPictureAfterTheFirstGop) {
  tqn::test::allocation_count allocations;
  // A counter that cannot see allocations would report zero for every picture, so the test would
  // pass without proving anything.
  ASSERT_TRUE(allocations.sees_allocations());
  const std::string yuv = tmp_path("alloc.yuv"), stream = tmp_path("alloc.264");
  const std::string entropy = GetParam();
  ASSERT_EQ(std::system((std::string(FFMPEG) + " -loglevel error -y -f lavfi -i testsrc2=size=352x288:rate=25 "
                         "-frames:v 24 -pix_fmt yuv420p -f rawvideo " + yuv).c_str()), 0);
  // With a keyframe at least every 8 pictures, the 24 pictures span several GOPs, so the measured
  // part also crosses keyframes.
  ASSERT_EQ(std::system((std::string(X264) + " --quiet --bframes 0 --profile high " + entropy + " --8x8dct "
                         "--keyint 8 --ref 3 --slices 2 --weightp 1 --input-res 352x288 --fps 25 -o " +
                         stream + " " + yuv + " 2>/dev/null").c_str()), 0);
  const auto units = codec_test::SplitAccessUnits(read_bytes(stream));
  ASSERT_EQ(units.size(), 24u);
  ns_avc::hvqCDecodeCore core;
  // Filled before any counting, so building these lists is not charged to the decoder. The slots
  // point into the bytes held by units, which must stay alive and unmodified until the last
  // Decode.
  std::vector<std::vector<ns_avc::hvqNalSlot>> slots;
  for (const auto& au : units) {
    slots.emplace_back();
    for (const auto& n : au.nals) slots.back().push_back({n.data(), static_cast<int>(n.size())});
  }
  for (size_t i = 0; i < units.size(); ++i) {
    // Pictures 0 to 7 may allocate while the core warms up; 8 to 23 are counted.
    const bool measured = i >= 8;
    if (measured) allocations.start();
    const hvq::Result r = core.Decode(slots[i].data(), static_cast<int>(slots[i].size()));
    // Counting ends before the assertions, whose own allocations would otherwise be included.
    const long made = measured ? allocations.stop() : 0;
    ASSERT_EQ(r, 0u) << "picture " << i;
    EXPECT_EQ(made, 0) << "picture " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Entropy, DecodeAllocation, ::testing::Values("--no-cabac", "--cabac"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           // Index 2 is the first letter after the dashes: 'n' in "--no-cabac",
                           // 'c' in "--cabac".
                           return std::string(i.param[2] == 'n' ? "Cavlc" : "Cabac");
                         });

}  // namespace
