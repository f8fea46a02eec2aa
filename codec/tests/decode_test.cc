// Decodes streams made in the test by x264 and compares every frame (visible window, decode
// order) with ffmpeg's decoding of the same stream.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "codec/tests/decode_driver.h"

namespace {

using codec_test::Shell;
using codec_test::TempPath;

class Decode : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    source_ = TempPath("decode_source.yuv");
    ASSERT_EQ(Shell(std::string(FFMPEG) + " -loglevel error -y -f lavfi -i "
                    "testsrc2=size=352x288:rate=25 -frames:v 12 -pix_fmt yuv420p -f rawvideo " +
                    source_),
              0);
  }

  // Encodes the source with x264 options, decodes it with ffmpeg and with the core, and
  // compares every frame.
  void Compare(const std::string& name, const std::string& options, int threads = 1,
               const std::string& source = source_) {
    const std::string stream = TempPath(name + ".264");
    ASSERT_EQ(Shell(std::string(X264) + " --quiet --bframes 0 " + options +
                    " --input-res 352x288 --fps 25 -o " + stream + " " + source + " 2>/dev/null"),
              0)
        << options;
    CompareStream(stream, options, threads);
  }

  // Encodes the source with x264's library through ffmpeg (x264 parameters such as cabac-idc
  // that its command line does not offer) and compares.
  void CompareLibx264(const std::string& name, const std::string& params, int threads = 1) {
    const std::string stream = TempPath(name + ".264");
    ASSERT_EQ(Shell(std::string(FFMPEG) + " -loglevel error -y -f rawvideo -pix_fmt yuv420p -s 352x288 "
                    "-r 25 -i " + source_ + " -c:v libx264 -bf 0 -x264-params " + params + " -f h264 " + stream),
              0)
        << params;
    CompareStream(stream, params, threads);
  }

  // Encodes the source with GStreamer's openh264 encoder (properties and caps) and compares.
  void CompareOpenh264(const std::string& name, const std::string& properties, const std::string& profile) {
    const std::string stream = TempPath(name + ".264");
    const std::string cmd = std::string(GST_LAUNCH) + " -q filesrc location=" + source_ +
                            " ! rawvideoparse width=352 height=288 format=i420 framerate=25/1 ! openh264enc " +
                            properties + " ! video/x-h264,stream-format=byte-stream,profile=" + profile +
                            " ! filesink location=" + stream + " >/dev/null 2>&1";
    ASSERT_EQ(Shell(cmd), 0) << cmd;
    CompareStream(stream, properties, 1);
  }

  void CompareStream(const std::string& stream, const std::string& options, int threads) {
    EXPECT_GT(codec_test::CompareWithFfmpeg(FFMPEG, stream, options, threads), 0) << options;
  }

  static std::string source_;
};
std::string Decode::source_;

struct Case {
  const char* name;
  const char* options;
};

class X264Cavlc : public Decode, public ::testing::WithParamInterface<Case> {};

TEST_P(X264Cavlc, BitExactWithFfmpeg) { Compare(GetParam().name, GetParam().options); }

INSTANTIATE_TEST_SUITE_P(
    Matrix, X264Cavlc,
    ::testing::Values(
        Case{"intra", "--profile baseline --keyint 1 --no-deblock"},
        Case{"baseline_nodeblock", "--profile baseline --no-deblock --ref 1"},
        Case{"baseline", "--profile baseline --ref 1"},
        Case{"baseline_refs", "--profile baseline --ref 4"},
        Case{"deblock_offsets", "--profile baseline --deblock 3:-2"},
        Case{"deblock_neg", "--profile baseline --deblock -3:3 --qp 40"},
        Case{"high_cavlc_8x8", "--profile high --no-cabac --8x8dct --weightp 0"},
        Case{"high_cavlc_cqm", "--profile high --no-cabac --8x8dct --cqm jvt --weightp 0"},
        Case{"weighted", "--profile main --no-cabac --weightp 1 --ref 3"},
        Case{"refs16", "--profile high --no-cabac --ref 16"},
        Case{"slices", "--profile baseline --slices 4"},
        Case{"slices_nodeblock_across", "--profile main --no-cabac --slices 3 --deblock 1:1 --weightp 0"},
        Case{"constrained_intra", "--profile baseline --constrained-intra --keyint 6"},
        Case{"intra_refresh", "--profile baseline --intra-refresh --keyint 6"},
        Case{"low_qp", "--profile high --no-cabac --qp 4 --weightp 0"},
        Case{"high_qp", "--profile high --no-cabac --qp 51 --weightp 0"}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

class X264Cabac : public Decode, public ::testing::WithParamInterface<Case> {};

TEST_P(X264Cabac, BitExactWithFfmpeg) { Compare(GetParam().name, GetParam().options); }

INSTANTIATE_TEST_SUITE_P(
    Matrix, X264Cabac,
    ::testing::Values(
        Case{"main", "--profile main --ref 1 --weightp 0"},
        Case{"main_refs_weighted", "--profile main --ref 3 --weightp 1"},
        Case{"main_intra", "--profile main --keyint 1 --qp 10"},
        Case{"high_8x8", "--profile high --8x8dct --ref 2 --weightp 0 --partitions all"},
        Case{"high_no8x8", "--profile high --no-8x8dct --ref 2 --weightp 1"},
        Case{"high_cqm", "--profile high --8x8dct --cqm jvt --weightp 0"},
        Case{"refs16", "--profile high --ref 16 --weightp 1"},
        Case{"slices", "--profile main --slices 4 --ref 2 --weightp 1"},
        Case{"slices_no_deblock_across", "--profile high --slices 3 --deblock 2:-1 --weightp 0"},
        Case{"no_deblock", "--profile high --no-deblock --weightp 0"},
        Case{"constrained_intra", "--profile main --constrained-intra --keyint 6 --weightp 0"},
        Case{"intra_refresh", "--profile high --intra-refresh --keyint 6 --weightp 0"},
        Case{"low_qp", "--profile high --qp 2 --weightp 0"},
        Case{"high_qp", "--profile high --qp 51 --weightp 0"}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// x264's default weighted prediction (--weightp 2) names one picture under several reference
// indices with a weight each, so a slice may have more active indices than max_num_ref_frames.
// It only does so where the brightness changes: the source fades in.
class X264WeightpDuplicates : public Decode, public ::testing::WithParamInterface<Case> {};

TEST_P(X264WeightpDuplicates, BitExactWithFfmpeg) {
  const std::string fade = TempPath("decode_fade.yuv");
  ASSERT_EQ(Shell(std::string(FFMPEG) + " -loglevel error -y -f lavfi -i testsrc2=size=352x288:rate=25 "
                  "-vf fade=in:0:16 -frames:v 16 -pix_fmt yuv420p -f rawvideo " + fade),
            0);
  Compare(GetParam().name, GetParam().options, 1, fade);
}

INSTANTIATE_TEST_SUITE_P(
    Matrix, X264WeightpDuplicates,
    ::testing::Values(Case{"weightp2_cabac", "--profile main --ref 3 --weightp 2"},
                      Case{"weightp2_cavlc", "--profile main --no-cabac --ref 2 --weightp 2"},
                      Case{"weightp2_high_slices", "--profile high --ref 4 --weightp 2 --slices 2"}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// cabac_init_idc 1 and 2 (x264's command line always writes 0).
class Libx264Cabac : public Decode, public ::testing::WithParamInterface<Case> {};

TEST_P(Libx264Cabac, BitExactWithFfmpeg) { CompareLibx264(GetParam().name, GetParam().options); }

INSTANTIATE_TEST_SUITE_P(
    Matrix, Libx264Cabac,
    ::testing::Values(Case{"idc1", "cabac-idc=1:weightp=1:8x8dct=1:qp=12:ref=2:slices=2"},
                      Case{"idc2", "cabac-idc=2:weightp=1:8x8dct=1:qp=20:ref=3:partitions=all"},
                      Case{"idc1_4x4", "cabac-idc=1:weightp=0:8x8dct=0:qp=30:slices=3"},
                      Case{"idc2_low_qp", "cabac-idc=2:weightp=0:8x8dct=0:qp=6"}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST_F(Decode, Openh264BitExactWithFfmpeg) {
  CompareOpenh264("oh_base1", "slice-mode=1 num-slices=1", "baseline");
  CompareOpenh264("oh_base2", "slice-mode=1 num-slices=2", "baseline");
  CompareOpenh264("oh_high3", "slice-mode=1 num-slices=3 deblocking=off", "high");
  CompareOpenh264("oh_gop", "gop-size=4 rate-control=quality bitrate=300000", "baseline");
  CompareOpenh264("oh_noslice", "slice-mode=1 num-slices=4 deblocking=not-slice-boundaries", "baseline");
  CompareOpenh264("oh_screen", "usage-type=screen gop-size=30", "baseline");
}

}  // namespace
