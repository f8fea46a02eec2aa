// Rotation: quarter turns of I420 pictures against ffmpeg's transpose and flips and libyuv's
// I420Rotate, full-size planes of I444 and RGBP with the routine choice for unaligned chroma,
// the turned geometry, and refusals that leave the target untouched.
#include <gtest/gtest.h>

#include <libyuv/rotate.h>

#include <memory>
#include <string>
#include <vector>

#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "vpp/rotate.h"
#include "vpp/tests/vpp_pictures.h"
#include "vpp/vpp_wrapper.h"

namespace {

using ns_vpp::hvqCRotate;
using vpp_test::Pic;

std::unique_ptr<hvqCRotate> NewRotate(int32_t code, uint32_t flags = 0) {
  std::unique_ptr<hvqCRotate> r(hvqCRotate::Create(flags));
  EXPECT_EQ(r->SetParam(0, &code), 0u);
  return r;
}

// An aligned picture (planes on 16-byte boundaries).
std::unique_ptr<Pic> Aligned(uint32_t f, int w, int h, int chroma_offset = 0) {
  auto p = std::make_unique<Pic>(f, w, h, false, 0, 0);
  if (chroma_offset != 0) {
    for (int i = 1; i < 3; ++i) {
      p->buf[i].resize(p->buf[i].size() + chroma_offset);
      // Worked out after the resize, which may move the storage. The inner term rounds up to a
      // 16-byte boundary: an address ending in 4 gains 12, and the outer % 16 makes an aligned one
      // gain 0 instead of 16. An offset of 8 then leaves the plane deliberately off the boundary.
      p->rec.plane[i] = p->buf[i].data() + ((16 - (reinterpret_cast<uintptr_t>(p->buf[i].data()) & 15)) % 16) + chroma_offset;
    }
  }
  return p;
}

std::vector<uint8_t> RawI420(const Pic& p) { return p.PackedAll(); }

TEST(RotatePeer, I420MatchesFfmpegAndLibyuv) {
  const int w = 64, h = 48;
  auto src = Aligned(I420, w, h);
  src->Fill(31);
  const std::string in = tqn::test::tmp_path("rot_in.yuv");
  ASSERT_TRUE(tqn::test::write_file(in, RawI420(*src)));
  // Each row names one clockwise turn in three ways; the two flips together make the half turn.
  struct Case {
    int code;
    const char* filter;
    libyuv::RotationMode mode;
  } cases[] = {{1, "transpose=clock", libyuv::kRotate90},
               {2, "hflip,vflip", libyuv::kRotate180},
               {3, "transpose=cclock", libyuv::kRotate270}};
  std::unique_ptr<ns_vpp::hvqCVppWrapper> vpp(ns_vpp::hvqCVppWrapper::Create());
  ASSERT_EQ(vpp->Init(nullptr, 0), 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    // Quarter turns swap the sides, so 64x48 becomes 48x64, while the half turn keeps the shape.
    const int tw = c.code == 2 ? w : h, th = c.code == 2 ? h : w;
    const std::string out = tqn::test::tmp_path("rot_" + std::to_string(c.code) + ".yuv");
    ASSERT_EQ(tqn::test::run_program({FFMPEG, "-loglevel", "error", "-y", "-f", "rawvideo",
                                      "-pix_fmt", "yuv420p", "-s", std::to_string(w) + "x" + std::to_string(h),
                                      "-i", in, "-vf", c.filter, "-f", "rawvideo", "-pix_fmt",
                                      "yuv420p", out}),
              0);
    const std::vector<uint8_t> theirs = tqn::test::read_bytes(out);
    auto ours = Aligned(I420, tw, th), engine = Aligned(I420, tw, th), yuv = Aligned(I420, tw, th);
    ASSERT_EQ(NewRotate(c.code)->Process(&src->rec, &ours->rec), 0u);
    EXPECT_EQ(RawI420(*ours), theirs);
    // Through the engine: the code by the packed id of method 2.
    int32_t code = c.code;
    ASSERT_EQ(vpp->SetParam(2, &code), 0u);
    ASSERT_EQ(vpp->Process(2, &src->rec, &engine->rec), 0u);
    EXPECT_EQ(RawI420(*engine), theirs);
    // I420Rotate takes the width and height of the source, so w and h are passed even for quarter
    // turns.
    ASSERT_EQ(libyuv::I420Rotate(src->rec.plane[0], src->rec.stride[0], src->rec.plane[1],
                                 src->rec.stride[1], src->rec.plane[2], src->rec.stride[2],
                                 yuv->rec.plane[0], yuv->rec.stride[0], yuv->rec.plane[1],
                                 yuv->rec.stride[1], yuv->rec.plane[2], yuv->rec.stride[2], w, h,
                                 c.mode),
              0);
    EXPECT_EQ(RawI420(*ours), RawI420(*yuv));
  }
}

TEST(Rotate, QuarterTurnGeometry) {
  auto s = Aligned(I420, 32, 16);
  s->Fill(2);
  auto t = Aligned(I420, 16, 32);
  ASSERT_EQ(NewRotate(1)->Process(&s->rec, &t->rec), 0u);
  // A clockwise quarter turn sends luma (x, y) to (15 - y, x), so (0, 0) lands on (15, 0) and (31,
  // 15) on (0, 31). Chroma is 16x8 and follows (7 - y, x), which puts (15, 7) at (0, 15).
  EXPECT_EQ(t->at(0, 15, 0), s->at(0, 0, 0));
  EXPECT_EQ(t->at(0, 0, 31), s->at(0, 31, 15));
  EXPECT_EQ(t->at(1, 7, 0), s->at(1, 0, 0));
  EXPECT_EQ(t->at(2, 0, 15), s->at(2, 15, 7));
  // An object the caller made and filled with Init (as the virtual background keeps one).
  hvqCRotate own;
  hvqCRotate::Init(&own, 0);
  EXPECT_EQ(own.method_id(), 2);
  EXPECT_EQ(own.code(), 0);
  // Code 0 has no plane routine, in line with Process refusing to run before a code is set.
  EXPECT_EQ(own.kernels().Plane(0), nullptr);
  EXPECT_EQ(own.kernels().Chroma(3), &ns_vpp::rotate_270_c);
  int32_t one = 1;
  ASSERT_EQ(own.SetParam(0, &one), 0u);
  auto t2 = Aligned(I420, 16, 32);
  ASSERT_EQ(own.Process(&s->rec, &t2->rec), 0u);
  EXPECT_EQ(t2->PackedAll(), t->PackedAll());
  // 180 degrees twice restores the picture.
  auto a = Aligned(I420, 32, 16), b = Aligned(I420, 32, 16);
  auto r = NewRotate(2);
  ASSERT_EQ(r->Process(&s->rec, &a->rec), 0u);
  // Without this check a rotator that only copied would pass the round trip below.
  EXPECT_NE(a->PackedAll(), s->PackedAll());
  ASSERT_EQ(r->Process(&a->rec, &b->rec), 0u);
  EXPECT_EQ(b->PackedAll(), s->PackedAll());
}

// Stand-ins for the optimised luma routines: the plain routine, told apart by address.
template <int Code>
void Luma(const uint8_t* s, uint8_t* d, int w, int h, int ss, int ds) {
  // Indexed by the rotation code. Slot 0 is null, so Luma must not be instantiated and called with
  // 0.
  static const ns_vpp::RotateFn kPlain[4] = {nullptr, ns_vpp::rotate_90_c, ns_vpp::rotate_180_c,
                                            ns_vpp::rotate_270_c};
  kPlain[Code](s, d, w, h, ss, ds);
}

TEST(Rotate, FullPlanesAndTheirRoutines) {
  ns_vpp::RotateKernels sse2;
  sse2.Rotate90Plane = Luma<1>;
  sse2.Rotate180Plane = Luma<2>;
  sse2.Rotate270Plane = Luma<3>;
  ns_vpp::InstallRotateKernels(&sse2, nullptr);
  for (uint32_t f : {I444, RGBP}) {
    for (int offset : {0, 8}) {
      SCOPED_TRACE(testing::Message() << f << " chroma offset " << offset);
      auto s = Aligned(f, 32, 16, offset);
      s->Fill(f);
      auto t = Aligned(f, 16, 32, offset);
      // With flag 0x2 the rotator uses the first set given to InstallRotateKernels, as the check
      // of routine(0) shows.
      auto r = NewRotate(3, 0x2);
      ASSERT_EQ(r->Process(&s->rec, &t->rec), 0u);
      for (int p = 0; p < 3; ++p) {
        for (int y = 0; y < 16; ++y) {
          // Code 3 sends source (x, y) to target (y, 31 - x), so (0, 0) lands on (0, 31). These
          // formats have no subsampling, so the same formula and 32x16 bounds hold for all three
          // planes.
          for (int x = 0; x < 32; ++x) ASSERT_EQ(t->at(p, y, 31 - x), s->at(p, x, y)) << p;
        }
      }
      EXPECT_EQ(r->routine(0), &Luma<3>);
      // The choice is made per plane: chroma that sits 8 bytes off a 16-byte boundary drops to the
      // plain routine, while aligned luma in the same picture keeps the installed one.
      EXPECT_EQ(r->routine(1), offset == 0 ? &Luma<3> : &ns_vpp::rotate_270_c);
      EXPECT_EQ(r->routine(2), r->routine(1));
    }
  }
  ns_vpp::InstallRotateKernels(nullptr, nullptr);
}

TEST(Rotate, RefusalsLeaveTheTargetUntouched) {
  auto s = Aligned(I420, 32, 16);
  s->Fill(4);
  const auto untouched = [](Pic& t, hvq::Result got, hvq::Result want) {
    const std::vector<uint8_t> before = t.PackedAll();
    EXPECT_EQ(got, want);
    EXPECT_EQ(t.PackedAll(), before);
  };
  {
    // Source and target shapes agree here, so the refusal is due to the size itself; a 32x16
    // picture is accepted for the same half turn in QuarterTurnGeometry.
    auto s24 = Aligned(I420, 24, 16);
    auto t = Aligned(I420, 24, 16);
    t->FillAll(9);
    untouched(*t, NewRotate(2)->Process(&s24->rec, &t->rec), 0xff95ffbdu);
  }
  {
    auto t = Aligned(I420, 32, 16);
    t->FillAll(9);
    // Comes straight from Create with no SetParam, so its code is still 0. Process reports this
    // with a different value than it uses for bad shapes.
    std::unique_ptr<hvqCRotate> r(hvqCRotate::Create(0));
    untouched(*t, r->Process(&s->rec, &t->rec), 0xff8fffbau);
    // Codes outside 0..3 and other types are refused, the stored code kept.
    int32_t bad = 4;
    // Only the low 16 bits are compared, so the upper half of the result is left open.
    EXPECT_EQ(r->SetParam(0, &bad) & 0xffffu, 0xffbau);
    bad = -1;
    EXPECT_EQ(r->SetParam(0, &bad) & 0xffffu, 0xffbau);
    int32_t two = 2;
    // The value 2 is a valid code, which leaves the parameter type as the only reason to refuse.
    // The final check of code() shows that it was not stored either.
    EXPECT_EQ(r->SetParam(1, &two), 0xffa4ffbbu);
    EXPECT_EQ(r->SetParam(0x70001, &two), 0xffa4ffbbu);
    EXPECT_EQ(r->SetParam(0, nullptr), 0xffafffbfu);
    EXPECT_EQ(r->code(), 0);
  }
  {
    // A quarter turn into a target of the source's shape: too narrow.
    auto t = Aligned(I420, 32, 16);
    t->FillAll(9);
    untouched(*t, NewRotate(1)->Process(&s->rec, &t->rec), 0xff95ffbdu);
  }
  {
    // A short target stride.
    auto t = Aligned(I420, 32, 32);
    t->FillAll(9);
    // The picture is 32 samples wide, so a stride of 16 would make rows overlap. The height is cut
    // to 16 to match the source, leaving the stride as the only mismatch.
    t->rec.stride[0] = 16;
    t->rec.height = 16;
    untouched(*t, NewRotate(2)->Process(&s->rec, &t->rec), 0xff95ffbdu);
    t->rec.stride[0] = 32;
  }
  {
    // Full-size chroma planes do not fit a 4:2:0 target.
    auto f = Aligned(I444, 32, 16);
    auto t = Aligned(I420, 32, 16);
    t->FillAll(9);
    untouched(*t, NewRotate(2)->Process(&f->rec, &t->rec), 0xff95ffbdu);
  }
  {
    // NV12 has no plane 2.
    auto n = std::make_unique<Pic>(NV12, 32, 16, false, 0, 0);
    auto t = std::make_unique<Pic>(NV12, 32, 16, false, 0, 0);
    t->FillAll(9);
    const std::vector<uint8_t> before = t->PackedAll();
    // The low half, 0xffbf, is the same as for the null parameter above.
    EXPECT_EQ(NewRotate(2)->Process(&n->rec, &t->rec) & 0xffffu, 0xffbfu);
    EXPECT_EQ(t->PackedAll(), before);
  }
}

}  // namespace
