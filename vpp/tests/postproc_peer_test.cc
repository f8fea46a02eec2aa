// The decoder's post-processing filters on a real coarse stream: ffmpeg's testsrc2 encoded by
// x264 at a fixed quantiser of 40 without its in-loop deblocking, decoded by ffmpeg. Deblocking
// must lower the steps across block boundaries without losing fidelity against the source
// (which a plain blur would), and deringing must not lose fidelity either.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "vpp/dering.h"
#include "vpp/post_deblock.h"
#include "vpp/tests/vpp_peers.h"
#include "vpp/tests/vpp_pictures.h"

namespace {

using vpp_test::Pic;

// Makes one coarsely quantised clip with external programs, then sends each decoded frame through
// a deblocking and a deringing filter and scores both results on luma against the source. Both
// filters read the same decoded frame, not each other's output, so one cannot hide or cause a
// failure in the other. The filter objects are set up once and then reused for the frames in
// order. The size and frame count below feed the generator command, the slicing of the raw files
// and the loops alike.
constexpr int kW = 640, kH = 360, kFrames = 4;

struct Clip {
  std::vector<uint8_t> source, decoded;  // kFrames I420 frames each
};

// The || chain runs the programs in order, because each reads the file the one before it wrote.
// The first non-zero exit returns an empty Clip, which the size assertions in the test turn into a
// failure.
Clip MakeClip() {
  Clip c;
  const std::string src = tqn::test::tmp_path("testsrc2.yuv");
  const std::string stream = tqn::test::tmp_path("coarse.264");
  const std::string dec = tqn::test::tmp_path("coarse.yuv");
  const std::string size = std::to_string(kW) + "x" + std::to_string(kH);
  if (tqn::test::run_program({FFMPEG, "-v", "error", "-y", "-f", "lavfi", "-i",
                              "testsrc2=size=" + size + ":rate=25", "-frames:v",
                              std::to_string(kFrames), "-pix_fmt", "yuv420p", "-f", "rawvideo",
                              src}) != 0 ||
      tqn::test::run_program({X264, "--quiet", "--threads", "1", "--qp", "40", "--no-deblock",
                              "--input-res", size, "-o", stream, src}) != 0 ||
      tqn::test::run_program({FFMPEG, "-v", "error", "-y", "-i", stream, "-f", "rawvideo",
                              "-pix_fmt", "yuv420p", dec}) != 0) {
    return c;
  }
  c.source = tqn::test::read_bytes(src);
  c.decoded = tqn::test::read_bytes(dec);
  return c;
}

// Frames lie back to back without padding. At 640x360 luma takes 230400 bytes, so plane 1 starts
// at 230400, plane 2 at 288000 and the next frame at 345600. The index is not checked here; the
// caller has to verify the file sizes first.
std::unique_ptr<Pic> Frame(const std::vector<uint8_t>& all, int i) {
  auto p = std::make_unique<Pic>(I420, kW, kH);
  const size_t luma = size_t{kW} * kH, frame = luma * 3 / 2;
  p->Load(0, all.data() + frame * i);
  p->Load(1, all.data() + frame * i + luma);
  p->Load(2, all.data() + frame * i + luma + luma / 4);
  return p;
}

// Mean absolute luma step across the vertical and horizontal 8-sample block boundaries.
double BoundaryStep(const Pic& p) {
  // Both loops start at 8 because the picture edge has no neighbour to compare with. That gives 79
  // * 360 + 44 * 640 = 56600 steps.
  double sum = 0;
  int64_t count = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 8; x < kW; x += 8) {
      sum += std::abs(p.row(0, y)[x] - p.row(0, y)[x - 1]);
      ++count;
    }
  }
  for (int y = 8; y < kH; y += 8) {
    for (int x = 0; x < kW; ++x) {
      sum += std::abs(p.row(0, y)[x] - p.row(0, y - 1)[x]);
      ++count;
    }
  }
  return sum / count;
}

TEST(PostprocPeer, DeblockAndDeringOnACoarseStream) {
  const Clip clip = MakeClip();
  const size_t frame = size_t{kW} * kH * 3 / 2;
  ASSERT_EQ(clip.source.size(), frame * kFrames);
  ASSERT_EQ(clip.decoded.size(), frame * kFrames);
  std::unique_ptr<ns_vpp::hvqCPostDeblock> deblock(ns_vpp::hvqCPostDeblock::Create(0));
  int32_t strength = 40;
  ASSERT_EQ(deblock->SetParam(0, &strength), 0u);
  std::unique_ptr<ns_vpp::hvqCDering> dering(ns_vpp::hvqCDering::Create(0));
  // Rounds up to whole 16x16 blocks: 40 * 23 = 920, where the last block row covers only 8 picture
  // rows.
  const int mbs = ((kW + 15) / 16) * ((kH + 15) / 16);
  std::vector<uint8_t> kinds(mbs, 0), levels(mbs, 30);
  ns_vpp::hvqDeringMbInfo info{0, 30, kinds.data(), levels.data()};
  ASSERT_EQ(dering->SetParam(0, &info), 0u);
  for (int i = 0; i < kFrames; ++i) {
    auto src = Frame(clip.source, i), dec = Frame(clip.decoded, i);
    Pic deblocked(I420, kW, kH), deringed(I420, kW, kH);
    ASSERT_EQ(deblock->Process(&dec->rec, &deblocked.rec), 0u);
    ASSERT_EQ(dering->Process(&dec->rec, &deringed.rec), 0u);
    const double psnr_dec = vpp_test::Psnr(src->Packed(0), dec->Packed(0));
    const double psnr_deblock = vpp_test::Psnr(src->Packed(0), deblocked.Packed(0));
    const double psnr_dering = vpp_test::Psnr(src->Packed(0), deringed.Packed(0));
    const double step_dec = BoundaryStep(*dec), step_deblock = BoundaryStep(deblocked);
    std::printf("frame %d: PSNR decoded %.3f deblocked %.3f deringed %.3f; boundary step %.3f -> %.3f\n",
                i, psnr_dec, psnr_deblock, psnr_dering, step_dec, step_deblock);
    EXPECT_LT(step_deblock, step_dec) << i;
    EXPECT_GE(psnr_deblock, psnr_dec - 0.1) << i;
    EXPECT_GE(psnr_dering, psnr_dec - 0.1) << i;
    // A filter that merely copied its input would pass the PSNR check above, so the output must
    // also differ.
    EXPECT_NE(deringed.Packed(0), dec->Packed(0)) << i;
  }
}

}  // namespace
