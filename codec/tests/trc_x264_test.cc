// The rescaler's source side on a real stream: x264's 720p encoding with adaptive quantisation
// decoded by the core, its per-macroblock records against the decoder's QP plane, and those
// records mapped onto a 640x360 target as the QP plane predicts by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "codec/avc/decode_core.h"
#include "codec/avc/trc_vid_helper.h"
#include "codec/tests/decode_driver.h"
#include "tools/testing/files.h"
#include "tools/testing/shell.h"

namespace {

using tqn::test::read_bytes;
using tqn::test::sh;
using tqn::test::tmp_path;

constexpr int kSrcW = 80, kSrcH = 45;  // 1280x720 in macroblocks
constexpr int kDstW = 40, kDstH = 23;  // 640x360

std::vector<uint8_t> Encode720p() {
  const std::string yuv = tmp_path("trc720.yuv"), stream = tmp_path("trc720.264");
  EXPECT_EQ(sh(std::string(FFMPEG) +
               " -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v 4 -pix_fmt yuv420p"
               " -f rawvideo " + yuv),
            0);
  // Adaptive quantisation spreads the QPs over the picture; P pictures bring skips and vectors.
  EXPECT_EQ(sh(std::string(X264) + " --quiet --bframes 0 --crf 27 --aq-mode 2 --aq-strength 1.5 --ref 1"
                                   " --input-res 1280x720 --fps 25 -o " + stream + " " + yuv + " 2>/dev/null"),
            0);
  return read_bytes(stream);
}

// The target QP the rescaler must give target macroblock (x, y) of a half-size target: its
// centre falls in source macroblock (2x + 1, 2y + 1), which is averaged with the macroblocks
// right of and below it where those exist (else it counts again).
int HandMean(const uint8_t* plane, int x, int y) {
  const int c = 2 * x + 1;
  const int r = std::min(2 * y + 1, (360 - 1) / 8);  // the centre row clipped to the scaled picture
  const bool right = 2 * x + 1 < kSrcW, down = 2 * y + 1 < kSrcH;
  const int cr = std::min(c + 1, kSrcW - 1), rd = std::min(r + 1, kSrcH - 1);
  const int q0 = plane[r * kSrcW + c];
  const int q1 = right ? plane[r * kSrcW + cr] : q0;
  const int q2 = down ? plane[rd * kSrcW + c] : q0;
  const int q3 = right && down ? plane[rd * kSrcW + cr] : q0;
  return std::min(51, (q0 + q1 + q2 + q3 + 2) >> 2);
}

TEST(TrcX264, SourceRecordsOfA720pStreamMapOntoHalfSize) {
  const std::vector<uint8_t> stream = Encode720p();
  ASSERT_FALSE(stream.empty());
  ns_avc::hvqCDecodeCore core;
  ASSERT_EQ(core.Param(ns_avc::kParamRescaler, 1, nullptr), 0u);
  ns_avc::hvqTrcSourceState* src = nullptr;
  ASSERT_EQ(core.Param(ns_avc::kParamRescalerRecord, 0, &src), 0u);
  ASSERT_NE(src, nullptr);

  std::unique_ptr<ns_avc::hvqCTrcVidHelper> dst(ns_avc::hvqCTrcVidHelper::Create(nullptr, nullptr, 1));
  ASSERT_NE(dst, nullptr);
  ASSERT_EQ(dst->SetType(1), 0u);
  ns_avc::hvqTrcTargetState* t = dst->target();
  t->source = src;
  t->mb_width = kDstW;
  t->mb_height = kDstH;
  t->win_width = 640;
  t->win_height = 360;
  ASSERT_EQ(dst->Reserve(kDstW * kDstH), 0u);

  int pictures = 0, spread = 0, last_id = -1;
  for (const auto& au : codec_test::SplitAccessUnits(stream)) {
    ASSERT_EQ(codec_test::DecodeAu(&core, au), 0u);
    if (core.output() == nullptr) continue;
    SCOPED_TRACE("picture " + std::to_string(pictures));
    const uint8_t* plane = nullptr;
    ASSERT_EQ(core.Param(ns_avc::kParamQpPlane, 0, &plane), 0u);
    ASSERT_NE(plane, nullptr);
    ASSERT_EQ(src->mb_width, kSrcW);
    ASSERT_EQ(src->mb_height, kSrcH);
    ASSERT_EQ(src->mb_count, static_cast<uint32_t>(kSrcW * kSrcH));
    EXPECT_EQ(src->crop_width, 1280);
    EXPECT_EQ(src->crop_height, 720);
    EXPECT_EQ(src->frame_id, core.output()->decode_number);
    EXPECT_NE(src->frame_id, last_id);  // every picture its own number, or it reads as a repeat
    last_id = src->frame_id;
    EXPECT_EQ(src->picture_type & 3, pictures == 0 ? 2 : 0);
    const auto [lo, hi] = std::minmax_element(plane, plane + kSrcW * kSrcH);
    spread = std::max(spread, *hi - *lo);
    for (int mb = 0; mb < kSrcW * kSrcH; ++mb) ASSERT_EQ(src->records[mb].qp, plane[mb]) << "macroblock " << mb;

    ns_avc::hvqCTrcVidHelper::PrepareFrame(t);
    ns_avc::hvqCTrcVidHelper::UpdateGeometry(t);
    ns_avc::hvqCTrcVidHelper::SelectMapping(t);
    ns_avc::hvqCTrcVidHelper::RescaleMbRecords(t);
    EXPECT_EQ(t->scale, 512);
    EXPECT_EQ(t->mapping, 1);  // QP only: the scale is none of the copy paths'
    EXPECT_EQ(t->refresh, pictures == 0 ? 2 : 0);

    // By hand: the means, their average over every target macroblock, and the adjustment that
    // pulls an average of 28 or more back to 27 without going below 21.
    std::vector<int> want(kDstW * kDstH);
    long sum = 0;
    for (int y = 0; y < kDstH; ++y) {
      for (int x = 0; x < kDstW; ++x) sum += want[y * kDstW + x] = HandMean(plane, x, y);
    }
    const int average = static_cast<int>(sum / (kDstW * kDstH));
    for (int& q : want) {
      if (average >= 28) q = std::max(21, q + 27 - average);
    }
    for (int mb = 0; mb < kDstW * kDstH; ++mb) ASSERT_EQ(t->records[mb].qp, want[mb]) << "target macroblock " << mb;
    ++pictures;
  }
  EXPECT_EQ(pictures, 4);
  EXPECT_GE(spread, 4);  // the encoding really varies its QPs
  ASSERT_EQ(core.Param(ns_avc::kParamRescaler, 0, nullptr), 0u);
}

}  // namespace
