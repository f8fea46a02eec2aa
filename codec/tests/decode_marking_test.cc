// Reference marking on whole access units: x264 streams whose headers are rewritten into a
// frame_num gap, memory-management operations and a long-term IDR picture, decoded beside
// ffmpeg. Rewriting a header changes which pictures the lists hold, not whether the slices'
// reference indices name a picture, so the decoding stays well defined and must match.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/tests/decode_driver.h"
#include "codec/tests/ffmpeg_compare.h"
#include "codec/tests/stream_edit.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace {

using codec_test::Mmco;
using tqn::test::read_bytes;
using tqn::test::sh;
using codec_test::SliceHeader;
using codec_test::StreamEditor;
using tqn::test::tmp_path;

class Marking : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    source_ = tmp_path("marking_source.yuv");
    ASSERT_EQ(sh(std::string(FFMPEG) + " -loglevel error -y -f lavfi -i "
                    "testsrc2=size=352x288:rate=25 -frames:v 24 -pix_fmt yuv420p -f rawvideo " +
                    source_),
              0);
  }

  static std::vector<uint8_t> Encode(const std::string& name, const std::string& options, int frames) {
    const std::string stream = tmp_path(name + "_x264.264");
    const std::string cmd = std::string(X264) + " --quiet --bframes 0 --profile baseline --no-scenecut " +
                            options + " --frames " + std::to_string(frames) +
                            " --input-res 352x288 --fps 25 -o " + stream + " " + source_ + " 2>/dev/null";
    EXPECT_EQ(sh(cmd), 0) << cmd;
    return read_bytes(stream);
  }

  static std::string Save(const std::string& name, const StreamEditor& e) {
    const std::string path = tmp_path(name + ".264");
    tqn::test::write_file(path, e.AnnexB());
    return path;
  }

  static std::string source_;
};
std::string Marking::source_;

// frame_num 3 -> 9: the gap frames 4..8 pass through the sliding window, then an I picture
// (an IDR turned into a plain I picture) and P pictures that refer to it.
TEST_F(Marking, FrameNumGapBeforeAnIPicture) {
  StreamEditor e(Encode("gap", "--ref 1 --keyint 4 --min-keyint 4", 12));
  ASSERT_TRUE(e.ok());
  ASSERT_EQ(e.picture_count(), 12);
  ASSERT_GT(e.max_frame_num(), 12u);
  e.AllowGaps();
  for (int p = 4; p < 8; ++p) {
    SliceHeader h = e.Header(p);
    ASSERT_EQ(h.frame_num, static_cast<uint32_t>(p - 4));
    if (p == 4) {
      ASSERT_EQ(h.nal_type, 5);
      h.nal_type = 1;
      h.adaptive = false;
    }
    h.frame_num = static_cast<uint32_t>(9 + p - 4);
    e.SetHeader(p, h);
  }
  EXPECT_EQ(codec_test::CompareWithFfmpeg(FFMPEG, Save("gap", e), "gap 3 -> 9", 1), 12);
  EXPECT_EQ(codec_test::CompareWithFfmpeg(FFMPEG, Save("gap", e), "gap 3 -> 9 NAL by NAL", 1, 352, 288, 1), 12);
}

// A P picture right after the gap refers to a gap frame: refused with 0xFF4E, and decoding
// goes on without a crash.
TEST_F(Marking, ReferenceToAGapFrameIsRefused) {
  StreamEditor e(Encode("gap_ref", "--ref 1 --keyint 250", 8));
  ASSERT_TRUE(e.ok());
  e.AllowGaps();
  for (int p = 4; p < 8; ++p) {
    SliceHeader h = e.Header(p);
    h.frame_num += 5;
    e.SetHeader(p, h);
  }
  ns_avc::hvqCDecodeCore core;
  const auto aus = codec_test::SplitAccessUnits(read_bytes(Save("gap_ref", e)));
  ASSERT_EQ(aus.size(), 8u);
  for (size_t i = 0; i < aus.size(); ++i) {
    const hvq::Result r = codec_test::DecodeAu(&core, aus[i]);
    if (i < 4) {
      EXPECT_EQ(r, 0u) << i;
    } else if (i == 4) {
      EXPECT_EQ(hvq::MagnitudeOf(r), 178u);  // 0xFF4E
    }
  }
}

// An IDR picture marked long-term, then MMCO 1 (a short-term picture dropped), MMCO 4 (long-term
// pictures dropped, a new maximum index), MMCO 6 (the current picture long-term), MMCO 3 (a
// short-term picture made long-term) and MMCO 2 (a long-term picture dropped), each keeping the
// reference count at three so the lists stay as long as the encoder made them.
TEST_F(Marking, MemoryManagementOperationsAndALongTermIdr) {
  StreamEditor e(Encode("mmco", "--ref 3 --keyint 250", 24));
  ASSERT_TRUE(e.ok());
  ASSERT_EQ(e.picture_count(), 24);
  auto edit = [&](int p, auto change) {
    SliceHeader h = e.Header(p);
    change(h);
    e.SetHeader(p, h);
  };
  edit(0, [](SliceHeader& h) { h.long_term_reference = true; });
  auto adaptive = [&](int p, std::vector<Mmco> ops) {
    edit(p, [&](SliceHeader& h) {
      h.adaptive = true;
      h.mmco = ops;
    });
  };
  adaptive(5, {{1, 0}});                     // drop picture 4
  adaptive(8, {{4, 0}});                     // drop the long-term IDR
  adaptive(10, {{1, 1}, {4, 2}, {6, 1}});    // drop 8; picture 10 becomes long-term 1
  adaptive(13, {{1, 1}, {3, 0, 0}});         // drop 11; picture 12 becomes long-term 0
  adaptive(15, {{2, 1}});                    // drop long-term 1 (picture 10)
  EXPECT_EQ(codec_test::CompareWithFfmpeg(FFMPEG, Save("mmco", e), "mmco 1/2/3/4/6", 1), 24);
  EXPECT_EQ(codec_test::CompareWithFfmpeg(FFMPEG, Save("mmco", e), "mmco 1/2/3/4/6 NAL by NAL", 1, 352, 288, 1), 24);
}

// MMCO 5 drops every reference and restarts frame_num: the pictures after it count from 1.
TEST_F(Marking, Mmco5RestartsFrameNumbers) {
  StreamEditor e(Encode("mmco5", "--ref 1 --keyint 250", 12));
  ASSERT_TRUE(e.ok());
  for (int p = 6; p < 12; ++p) {
    SliceHeader h = e.Header(p);
    if (p == 6) {
      h.adaptive = true;
      h.mmco = {{5}};
    } else {
      h.frame_num = static_cast<uint32_t>(p - 6);
    }
    e.SetHeader(p, h);
  }
  EXPECT_EQ(codec_test::CompareWithFfmpeg(FFMPEG, Save("mmco5", e), "mmco 5", 1), 12);
  EXPECT_EQ(codec_test::CompareWithFfmpeg(FFMPEG, Save("mmco5", e), "mmco 5 NAL by NAL", 1, 352, 288, 1), 12);
}

}  // namespace

namespace {

// The decode core's requests and waits: parameter sets alone give no picture; the last NAL
// unit, frame and picture information describe the picture just decoded; after a wait for an
// IDR picture every non-IDR access unit is refused until the next IDR picture.
TEST_F(Marking, DecodeCoreRequestsAndTheWaitForIdr) {
  const auto aus = codec_test::SplitAccessUnits(Encode("core_if", "--ref 1 --keyint 4 --min-keyint 4", 8));
  ASSERT_EQ(aus.size(), 8u);
  ns_avc::hvqCDecodeCore core;
  int aspect[5] = {};
  EXPECT_EQ(hvq::MagnitudeOf(core.Param(ns_avc::kParamAspect, 0, aspect)), 11u);  // no slice yet

  codec_test::AccessUnit params;
  for (const auto& n : aus[0].nals) {
    if ((n[0] & 0x1F) == 7 || (n[0] & 0x1F) == 8) params.nals.push_back(n);
  }
  ASSERT_EQ(params.nals.size(), 2u);
  EXPECT_EQ(codec_test::DecodeAu(&core, params), 0u);
  EXPECT_EQ(core.output(), nullptr);

  std::vector<ns_avc::hvqNalSlot> slots;
  for (const auto& n : aus[0].nals) slots.push_back({n.data(), static_cast<int>(n.size())});
  const ns_avc::hvqCYuvPicture* pic = nullptr;
  ASSERT_EQ(core.Decode(slots.data(), static_cast<int>(slots.size()), &pic), 0u);
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic, core.output());
  int nal[2] = {};
  EXPECT_EQ(core.Param(ns_avc::kParamLastNal, 0, nal), 0u);
  EXPECT_EQ(nal[0], 5);
  EXPECT_EQ(nal[1], 3);
  ns_avc::hvqFrameInfo frame;
  EXPECT_EQ(core.Param(ns_avc::kParamFrameInfo, 0, &frame), 0u);
  EXPECT_EQ(frame.coded_size, (288u << 16) | 352u);
  EXPECT_EQ(frame.pic_class, 2);
  const uint8_t* qp = nullptr;
  EXPECT_EQ(core.Param(ns_avc::kParamQpPlane, 0, &qp), 0u);
  ASSERT_NE(qp, nullptr);
  EXPECT_EQ(qp, frame.qp);
  int sum = 0;
  for (int mb = 0; mb < 396; ++mb) sum += qp[mb];
  ns_avc::hvqPictureInfo info;
  EXPECT_EQ(core.Param(ns_avc::kParamPictureInfo, 0, &info), 0u);
  EXPECT_EQ(info.average_qp, (sum + 198) / 396);
  EXPECT_EQ(info.memory_kib, (1 + 3) * 396 * 768 / 2048);
  EXPECT_EQ(core.Param(ns_avc::kParamAspect, 0, aspect), 0u);
  EXPECT_EQ(aspect[0], 1);
  EXPECT_EQ(hvq::MagnitudeOf(core.Param(ns_avc::kParamLastNal, 0, nullptr)), hvq::kNullArg);
  EXPECT_EQ(core.ReleasePicture(), 0u);

  EXPECT_EQ(codec_test::DecodeAu(&core, aus[1]), 0u);
  EXPECT_EQ(core.Param(ns_avc::kParamWaitIdr, 1, nullptr), 0u);
  for (size_t i = 2; i < 4; ++i) {
    EXPECT_EQ(hvq::MagnitudeOf(codec_test::DecodeAu(&core, aus[i])), ns_avc::kKindWaitIdr) << i;
    EXPECT_EQ(core.output(), nullptr) << i;
  }
  for (size_t i = 4; i < 8; ++i) {
    EXPECT_EQ(codec_test::DecodeAu(&core, aus[i]), 0u) << i;
    EXPECT_NE(core.output(), nullptr) << i;
  }
  EXPECT_EQ(core.Param(ns_avc::kParamFrameInfo, 0, &frame), 0u);
  EXPECT_EQ(frame.pic_class, 0);  // a P picture
}

}  // namespace
