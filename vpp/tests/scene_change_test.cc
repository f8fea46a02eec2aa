// The encoder's scene-change detector: thresholds, the block count, the brightness test on
// crafted ratios, and hard cuts and fades between ffmpeg test frames and ImageMagick plasma
// pictures.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "vpp/scene_change_detect.h"
#include "vpp/tests/vpp_peers.h"
#include "vpp/tests/vpp_pictures.h"

namespace {

using ns_avc::hvqCSceneChangeDetect;
using vpp_test::Pic;

class SceneChange : public ::testing::Test {
 protected:
  void SetUp() override {
    det.reset(hvqCSceneChangeDetect::Create());
    ASSERT_NE(det, nullptr);
  }
  // SetParam(0, reference), SetParam(1, switch), Process, GetParam(2).
  int Run(Pic& cur, Pic& ref, int brightness) {
    EXPECT_EQ(det->SetParam(0, &ref.rec), 0u);
    EXPECT_EQ(det->SetParam(1, &brightness), 0u);
    EXPECT_EQ(det->Process(&cur.rec, nullptr), 0u);
    int32_t result = -1;
    EXPECT_EQ(det->GetParam(2, &result), 0u);
    return result;
  }
  std::unique_ptr<hvqCSceneChangeDetect> det;
};

TEST_F(SceneChange, Thresholds) {
  struct Case {
    int bw, bh, t85, t80;
  };
  for (const Case c : {Case{80, 60, 4080, 3840}, Case{240, 135, 27540, 25920}, Case{160, 90, 12240, 11520},
                       Case{1, 1, 1, 1}, Case{15, 1, 13, 12}, Case{0, 0, 0, 0}}) {
    EXPECT_EQ(hvqCSceneChangeDetect::Threshold85(c.bw, c.bh), c.t85) << c.bw << "x" << c.bh;
    EXPECT_EQ(hvqCSceneChangeDetect::Threshold80(c.bw, c.bh), c.t80) << c.bw << "x" << c.bh;
  }
}

TEST_F(SceneChange, ParameterCodes) {
  int32_t v = 0;
  EXPECT_EQ(det->method_id(), 0x80004);
  EXPECT_EQ(det->SetParam(0, nullptr), 0xffafffbfu);
  EXPECT_EQ(det->SetParam(1, nullptr), 0xffafffbfu);
  EXPECT_EQ(det->SetParam(2, &v), 0xff9effbbu);
  EXPECT_EQ(det->GetParam(2, nullptr), 0xff95ffbfu);
  EXPECT_EQ(det->GetParam(1, &v), 0xff8affbbu);
  EXPECT_EQ(det->Option(3, &v, &v), 0u);
}

TEST_F(SceneChange, RefusedReferencesChangeNothing) {
  Pic cur(I420, 64, 48), ref(I420, 64, 48);
  cur.Fill(1);
  ref.Fill(2);
  int32_t result = -1;
  // No reference at all.
  EXPECT_EQ(det->Process(&cur.rec, nullptr), 0xff52ffbfu);
  ASSERT_EQ(det->GetParam(2, &result), 0u);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(Run(cur, ref, 0), 1);
  // Another region size, a bottom-up reference (its weighted copy would need a negative size)
  // or a region outside the reference: refused, the result stays.
  Pic small(I420, 64, 40), bottom_up(I420, 64, 48, true), outside(I420, 64, 48);
  bottom_up.Fill(3);
  outside.SetRegion(8, 0, 64, 48);
  for (Pic* r : {&small, &bottom_up, &outside}) {
    ASSERT_EQ(det->SetParam(0, &r->rec), 0u);
    EXPECT_EQ(det->Process(&cur.rec, nullptr), 0xff4fffbdu);
    ASSERT_EQ(det->GetParam(2, &result), 0u);
    EXPECT_EQ(result, 1);
  }
  // A bottom-up current picture is fine.
  Pic cur_up(I420, 64, 48, true);
  cur_up.Fill(1);
  EXPECT_EQ(Run(cur_up, ref, 1), 1);
  Pic same(I420, 64, 48);
  same.Load(0, cur_up.Packed(0).data());
  EXPECT_EQ(Run(cur_up, same, 1), 0);
}

TEST_F(SceneChange, BrightnessRatios) {
  // Flat pictures: every block differs by 64 x |a - b|.
  struct Case {
    int ref, cur;
    int brightness;
    int weight, result;
  };
  const Case cases[] = {
      {100, 100, 1, 0, 0},    // no block changed
      {100, 105, 1, 0, 0},    // 320 per block is no change
      {100, 106, 0, 0, 1},    // a change, no brightness test
      {64, 253, 1, 127, 0},   // (64 x 253 + 64) / 128 = 127: rescaled the blocks agree
      {64, 255, 1, 128, 1},   // above 127/32
      {0, 200, 1, 0, 1},      // a black reference
      {200, 100, 1, 16, 0},   // half the brightness
      {200, 100, 0, 0, 1},
  };
  for (const Case& c : cases) {
    Pic ref(I420, 640, 480), cur(I420, 640, 480);
    ref.FillAll(static_cast<uint8_t>(c.ref));
    cur.FillAll(static_cast<uint8_t>(c.cur));
    EXPECT_EQ(Run(cur, ref, c.brightness), c.result) << c.ref << " -> " << c.cur;
    EXPECT_EQ(det->last_weight(), c.weight) << c.ref << " -> " << c.cur;
  }
  // A ratio of exactly 1: the same samples in other rows.
  Pic ref(I420, 640, 480), cur(I420, 640, 480);
  ref.Fill(8);
  for (int y = 0; y < 480; ++y) std::memcpy(cur.row(0, y), ref.row(0, (y + 8) % 480), 640);
  EXPECT_EQ(Run(cur, ref, 1), 1);
  EXPECT_EQ(det->last_weight(), 32);
}

TEST_F(SceneChange, OnlyTheRegionAndWholeBlocksCount) {
  // 644 x 484 region of a larger picture: 80 x 60 blocks; the samples right and below of them and
  // outside the region differ but are not read.
  Pic ref(I420, 700, 500), cur(I420, 700, 500);
  ref.FillAll(50);
  cur.FillAll(50);
  for (Pic* p : {&ref, &cur}) p->SetRegion(20, 10, 644, 484);
  for (int y = 0; y < 500; ++y) {
    for (int x = 0; x < 700; ++x) {
      const bool in_blocks = x >= 20 && x < 660 && y >= 10 && y < 490;
      if (!in_blocks) cur.at(0, x, y) = 250;
    }
  }
  EXPECT_EQ(Run(cur, ref, 0), 0);
  // 4080 changed blocks of 4800 are a scene change, 4079 are not.
  for (int changed : {4079, 4080}) {
    Pic c2(I420, 640, 480), r2(I420, 640, 480);
    r2.FillAll(50);
    c2.FillAll(50);
    for (int b = 0; b < changed; ++b) {
      c2.at(0, (b % 80) * 8 + 3, (b / 80) * 8 + 5) = 255;  // 2 x 205 > 320
      c2.at(0, (b % 80) * 8 + 7, (b / 80) * 8 + 7) = 255;
    }
    EXPECT_EQ(Run(c2, r2, 0), changed >= 4080 ? 1 : 0) << changed;
  }
}

#if defined(IMAGEMAGICK) && defined(FFMPEG)
// Raw yuv420p frames through ffmpeg.
std::unique_ptr<Pic> LoadI420(const std::string& path, int w, int h) {
  const std::vector<uint8_t> bytes = tqn::test::read_bytes(path);
  if (bytes.size() != size_t(w) * h * 3 / 2) return nullptr;
  auto p = std::make_unique<Pic>(I420, w, h);
  p->Load(0, bytes.data());
  p->Load(1, bytes.data() + w * h);
  p->Load(2, bytes.data() + w * h * 5 / 4);
  return p;
}

void SaveI420(const Pic& p, const std::string& path) {
  const std::vector<uint8_t> bytes = p.PackedAll();
  tqn::test::write_file(path, std::string(bytes.begin(), bytes.end()));
}

TEST_F(SceneChange, CutsAndFadesOfPeerPictures) {
  const int w = 640, h = 480;
  const std::string src = tqn::test::tmp_path("testsrc2.yuv");
  ASSERT_EQ(tqn::test::run_program({FFMPEG, "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x480:rate=1",
                                    "-frames:v", "1", "-pix_fmt", "yuv420p", "-f", "rawvideo", src}),
            0);
  auto test_frame = LoadI420(src, w, h);
  auto plasma = vpp_test::PlasmaI420(w, h, 5);
  ASSERT_NE(test_frame, nullptr);
  ASSERT_NE(plasma, nullptr);
  // The plasma picture darkened to half its luma by ffmpeg.
  const std::string plasma_path = tqn::test::tmp_path("plasma.yuv"), dark_path = tqn::test::tmp_path("dark.yuv");
  SaveI420(*plasma, plasma_path);
  ASSERT_EQ(tqn::test::run_program({FFMPEG, "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "640x480",
                                    "-i", plasma_path, "-vf", "lutyuv=y=val/2", "-f", "rawvideo", "-pix_fmt",
                                    "yuv420p", dark_path}),
            0);
  auto dark = LoadI420(dark_path, w, h);
  ASSERT_NE(dark, nullptr);
  // The reference's luma is mostly above 20, so halving it changes most blocks.
  int bright = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) bright += plasma->at(0, x, y) > 20 ? 1 : 0;
  }
  ASSERT_GT(bright, w * h * 9 / 10);

  EXPECT_EQ(Run(*plasma, *plasma, 1), 0);
  EXPECT_EQ(Run(*test_frame, *test_frame, 0), 0);
  // A hard cut, with or without the brightness test.
  EXPECT_EQ(Run(*plasma, *test_frame, 0), 1);
  EXPECT_EQ(Run(*plasma, *test_frame, 1), 1);
  EXPECT_EQ(Run(*test_frame, *plasma, 1), 1);
  // A fade to half: weight 16, no scene change with the brightness test.
  EXPECT_EQ(Run(*dark, *plasma, 1), 0);
  EXPECT_EQ(det->last_weight(), 16);
  EXPECT_EQ(Run(*dark, *plasma, 0), 1);
}
#endif

}  // namespace
