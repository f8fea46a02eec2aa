// Deinterlacing and small-view reduction: the [1 2 1] blend on crafted lines, refusals as one
// table, ffmpeg's linear-blend deinterlacer on an interlaced-looking picture, and the three
// paths of the small-view reduction against the scalers they chain.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codec/util/cpu.h"
#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "vpp/bilinear.h"
#include "vpp/deinterlace.h"
#include "vpp/gv_downsample.h"
#include "vpp/tests/vpp_peers.h"
#include "vpp/tests/vpp_pictures.h"
#include "vpp/upsample.h"

namespace {

using ns_vpp::hvqCDeinterlace;
using vpp_test::Pic;

// Wraps the raw pointer from Create so each caller owns its object. In
// NewDeinterlace()->Process(...) the temporary lives until the end of the full expression, so
// every such call runs on a fresh filter with flag word 0.
std::unique_ptr<hvqCDeinterlace> NewDeinterlace() {
  return std::unique_ptr<hvqCDeinterlace>(hvqCDeinterlace::Create(0));
}

// With two luma lines and one chroma line, no line has a neighbour on both sides, so the [1 2 1]
// blend has nothing to work on and the output must equal the input.
TEST(Deinterlace, TwoLinesAreCopied) {
  Pic s(I420, 16, 2), t(I420, 16, 2);
  s.Fill(1);
  ASSERT_EQ(NewDeinterlace()->Process(&s.rec, &t.rec), 0u);
  EXPECT_EQ(t.PackedAll(), s.PackedAll());
}

TEST(Deinterlace, AlternatingLinesBecomeGray) {
  Pic s(I420, 16, 12), t(I420, 16, 12);
  for (int p = 0; p < 3; ++p) {
    for (int64_t y = 0; y < s.rows(p); ++y) std::memset(s.row(p, y), y % 2 ? 255 : 0, s.row_bytes(p));
  }
  ASSERT_EQ(NewDeinterlace()->Process(&s.rec, &t.rec), 0u);
  for (int p = 0; p < 3; ++p) {
    const int64_t rows = s.rows(p);
    for (int64_t y = 0; y < rows; ++y) {
      // First and last lines have only one neighbour and must come through unchanged. An inner
      // line gives (255 + 2 * 0 + 255) / 4 or (0 + 2 * 255 + 0) / 4, both 127.5, so 128 also pins
      // the rounding: truncation would give 127.
      const uint8_t want = (y == 0 || y == rows - 1) ? s.row(p, y)[0] : 128;
      for (int64_t x = 0; x < s.row_bytes(p); ++x) ASSERT_EQ(t.row(p, y)[x], want) << p << " " << y;
    }
  }
}

// The region's offsets place the filtered area in both pictures.
TEST(Deinterlace, RegionOffsetsApply) {
  Pic s(I420, 32, 16), t(I420, 32, 16), whole_s(I420, 16, 8), whole_t(I420, 16, 8);
  s.Fill(3);
  t.FillAll(7);
  for (int p = 0; p < 3; ++p) {
    // k halves offsets and sizes for chroma: the 16x8 region at (8, 4) in luma becomes 8x4 at (4,
    // 2) in planes 1 and 2.
    const int k = p == 0 ? 0 : 1;
    for (int y = 0; y < (8 >> k); ++y) {
      // Cuts the region out into a picture of its own. Filtering that copy gives the expected
      // result, and it can only match if the region's first and last lines are not blended with
      // source lines outside the region.
      std::memcpy(whole_s.row(p, y), s.row(p, (4 >> k) + y) + (8 >> k), 16 >> k);
    }
  }
  s.SetRegion(8, 4, 16, 8);
  t.SetRegion(8, 4, 16, 8);
  ASSERT_EQ(NewDeinterlace()->Process(&s.rec, &t.rec), 0u);
  ASSERT_EQ(NewDeinterlace()->Process(&whole_s.rec, &whole_t.rec), 0u);
  for (int p = 0; p < 3; ++p) {
    const int k = p == 0 ? 0 : 1;
    for (int y = 0; y < (16 >> k); ++y) {
      for (int x = 0; x < (32 >> k); ++x) {
        const bool in = x >= (8 >> k) && x < (24 >> k) && y >= (4 >> k) && y < (12 >> k);
        // Outside the region the target must still hold its fill value 7; inside, coordinates are
        // shifted back to the origin of the cut-out picture.
        ASSERT_EQ(t.at(p, x, y), in ? whole_t.at(p, x - (8 >> k), y - (4 >> k)) : 7) << p;
      }
    }
  }
}

TEST(Deinterlace, Refusals) {
  // Some rows break two rules at once and so fix which one is reported. A 15-wide source against a
  // 16-wide target also differs in size, yet expects the odd-width code. The negative size goes
  // into both regions, so the sizes agree and a mismatch cannot be the reason. Offset 0x7ffffff0
  // plus 16 is 2^31, which does not fit a signed 32-bit sum.
  struct Case {
    const char* what;
    int which;  // 0 source, 1 target, 2 both regions
    int rx, ry, rw, rh;
    int null_plane;  // -1 none
    uint32_t format;
    hvq::Result want;
  } cases[] = {
      {"odd width", 0, 0, 0, 15, 16, -1, I420, 0xffaaffbdu},
      {"sizes differ", 1, 0, 0, 14, 16, -1, I420, 0xffa5ffbdu},
      {"source past its picture", 0, 2, 0, 16, 16, -1, I420, 0xff9fffbdu},
      {"source negative offset", 0, -2, 0, 16, 16, -1, I420, 0xff9fffbdu},
      {"negative size", 2, 0, 0, -16, 16, -1, I420, 0xff9fffbdu},
      {"target past its picture", 1, 0, 2, 16, 16, -1, I420, 0xff99ffbdu},
      {"target negative offset", 1, 0, -2, 16, 16, -1, I420, 0xff99ffbdu},
      {"source end past 2^31", 0, 0x7ffffff0, 0, 16, 16, -1, I420, 0xff9fffbdu},
      {"source plane 0 null", 0, 0, 0, 16, 16, 0, I420, 0xffb4ffbfu},
      {"source chroma null", 0, 0, 0, 16, 16, 2, I420, 0xffb4ffbfu},
      {"target plane 0 null", 1, 0, 0, 16, 16, 0, I420, 0xffafffbfu},
      {"target chroma null", 1, 0, 0, 16, 16, 1, I420, 0xffafffbfu},
      {"format", 0, 0, 0, 16, 16, -1, I444, 0xff86ffffu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // New pictures for every row, because the case damages the region, plane pointers or format of
    // one of them.
    Pic s(I420, 16, 16), t(I420, 16, 16);
    s.Fill(2);
    t.FillAll(9);
    Pic& x = c.which == 0 ? s : t;
    x.SetRegion(c.rx, c.ry, c.rw, c.rh);
    if (c.which == 2) s.SetRegion(c.rx, c.ry, c.rw, c.rh);
    if (c.null_plane >= 0) x.rec.plane[c.null_plane] = nullptr;
    x.rec.format = c.format;
    t.rec.plane[0] = t.buf[0].data();
    if (c.which == 1 && c.null_plane == 0) t.rec.plane[0] = nullptr;
    // Snapshots the luma storage itself rather than reading through the record, whose plane
    // pointer may be null here.
    const std::vector<uint8_t> before(t.buf[0]);
    EXPECT_EQ(NewDeinterlace()->Process(&s.rec, &t.rec), c.want);
    EXPECT_EQ(t.buf[0], before);
  }
  // An empty target region: nothing done.
  Pic s(I420, 16, 16), t(I420, 16, 16);
  // The source keeps its 16x16 region and the target's plane 0 is null, so a result of 0 shows
  // that the empty target is accepted ahead of the size and null-plane checks.
  t.SetRegion(0, 0, 0, 16);
  t.rec.plane[0] = nullptr;
  EXPECT_EQ(NewDeinterlace()->Process(&s.rec, &t.rec), 0u);
}

// An interlaced-looking picture (odd lines from another plasma picture) against ffmpeg's
// linear blend: libpostproc works on 8x8 blocks and treats the top rows apart, so rows 8 to
// H - 9 of luma are compared.
TEST(DeinterlacePeer, NearFfmpegLinearBlend) {
  const int w = 176, h = 144;
  auto a = vpp_test::PlasmaI420(w, h, 41), b = vpp_test::PlasmaI420(w, h, 42);
  ASSERT_TRUE(a && b);
  for (int p = 0; p < 3; ++p) {
    // Replaces the odd rows of all three planes, so neighbouring lines come from different
    // pictures, as two fields of a moving scene would.
    for (int64_t y = 1; y < a->rows(p); y += 2) std::memcpy(a->row(p, y), b->row(p, y), a->row_bytes(p));
  }
  const std::string in = tqn::test::tmp_path("il.yuv"), out = tqn::test::tmp_path("di.yuv");
  ASSERT_TRUE(tqn::test::write_file(in, a->PackedAll()));
  // Raw video has no header, so pixel format and size must be given before -i for the input.
  ASSERT_EQ(tqn::test::run_program({FFMPEG, "-loglevel", "error", "-y", "-f", "rawvideo",
                                    "-pix_fmt", "yuv420p", "-s", std::to_string(w) + "x" + std::to_string(h),
                                    "-i", in, "-vf", "pp=lb", "-f", "rawvideo", "-pix_fmt",
                                    "yuv420p", out}),
            0);
  const std::vector<uint8_t> theirs = tqn::test::read_bytes(out);
  // One 4:2:0 frame: 176 * 144 luma bytes plus two quarter-size chroma planes, 38016 in all. A
  // short or missing output stops here, before it is indexed.
  ASSERT_EQ(theirs.size(), size_t(w) * h * 3 / 2);
  Pic t(I420, w, h);
  // With the machine's flag word, as the engine makes it.
  std::unique_ptr<hvqCDeinterlace> machine(hvqCDeinterlace::Create(ns_util::CpuFlags()));
  ASSERT_EQ(machine->Process(&a->rec, &t.rec), 0u);
  int worst = 0;
  for (int y = 8; y <= h - 9; ++y) {
    for (int x = 0; x < w; ++x) {
      // The peer's file is packed with luma first, so y * w + x finds the sample without a stride.
      const int d = std::abs(int(t.at(0, x, y)) - int(theirs[size_t(y) * w + x]));
      if (d > worst) worst = d;
    }
  }
  std::printf("linear blend: largest luma difference %d\n", worst);
  // One level of slack allows for different rounding in the two blends; anything more means a
  // different filter.
  EXPECT_LE(worst, 1);
}

// Small-view reduction: the three paths equal the scalers they chain.
TEST(GvDownsample, PathsEqualTheChainedScalers) {
  struct Case {
    int sw, sh, tw, th;
    int path;  // 0 bilinear 2:1 then resampler, 1 resampler, 2 bilinear
  } cases[] = {{1280, 720, 320, 180, 0}, {640, 360, 320, 180, 1}, {800, 600, 400, 300, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh);
    Pic s(I420, c.sw, c.sh), ours(I420, c.tw, c.th), want(I420, c.tw, c.th);
    s.Fill(c.sw);
    // A new reducer per case, so the intermediate size checked below comes from this case alone
    // and not from an earlier, larger one.
    std::unique_ptr<ns_vpp::hvqCGvdownsample> g(ns_vpp::hvqCGvdownsample::Create(0));
    ASSERT_EQ(g->Process(&s.rec, &ours.rec), 0u);
    std::unique_ptr<ns_vpp::hvqCBilinear> bl(ns_vpp::hvqCBilinear::Create(0));
    std::unique_ptr<ns_vpp::hvqCUpsample> up(ns_vpp::hvqCUpsample::Create(0));
    if (c.path == 0) {
      // Chains the two steps by hand: 1280x720 is halved to 640x360, which the resampler then
      // takes to 320x180.
      Pic mid(I420, 640, 360);
      ASSERT_EQ(bl->Process(&s.rec, &mid.rec), 0u);
      ASSERT_EQ(up->Process(&mid.rec, &want.rec), 0u);
      EXPECT_EQ(g->intermediate_size(), 235520);
      EXPECT_EQ(g->intermediate().stride[0], 640);
    } else if (c.path == 1) {
      ASSERT_EQ(up->Process(&s.rec, &want.rec), 0u);
    } else {
      ASSERT_EQ(bl->Process(&s.rec, &want.rec), 0u);
      EXPECT_EQ(g->intermediate_size(), 0);
    }
    // Compares all planes exactly, so the reducer may add no processing of its own to the chained
    // scalers.
    EXPECT_EQ(ours.PackedAll(), want.PackedAll());
  }
}

TEST(GvDownsample, Refusals) {
  std::unique_ptr<ns_vpp::hvqCGvdownsample> g(ns_vpp::hvqCGvdownsample::Create(0));
  Pic s(I420, 64, 36), t(I420, 32, 18);
  t.FillAll(5);
  const std::vector<uint8_t> before = t.PackedAll();
  // In order: an empty source, a negative offset, a right edge at 40 + 32 = 72 in a 64-wide
  // picture, and a bottom edge at 2^31, beyond a signed 32-bit sum. All share one code.
  struct Case {
    int rx, ry, rw, rh;
  } cases[] = {{0, 0, 0, 36}, {-2, 0, 32, 18}, {40, 0, 32, 18}, {0, 0x7ffffff0, 16, 16}};
  for (const Case& c : cases) {
    s.SetRegion(c.rx, c.ry, c.rw, c.rh);
    EXPECT_EQ(g->Process(&s.rec, &t.rec), 0xffb0ffbdu);
  }
  // Restores a valid region; otherwise the last bad one would still be set and the format refusal
  // could not be told apart from it.
  s.SetRegion(0, 0, 64, 36);
  Pic x(I444, 32, 18);
  EXPECT_EQ(g->Process(&s.rec, &x.rec), 0xffadffbbu);
  // One check at the end covers every region case, since they all share this target.
  EXPECT_EQ(t.PackedAll(), before);
}

}  // namespace
