// Colour conversion against real peers: ffmpeg unpacks every layout our converter writes
// (unscaled swscale paths that only move samples), and libyuv's portable rows give the same
// samples for the common conversions.
#include <gtest/gtest.h>

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/cpu_id.h>
#include <libyuv/planar_functions.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tools/testing/files.h"
#include "tools/testing/peer.h"
#include "vpp/color_convert.h"
#include "vpp/tests/vpp_pictures.h"

namespace {

using ns_vpp::hvqCColorSpaceCvt;
using vpp_test::Pic;
using Bytes = std::vector<uint8_t>;

// Runs filled pictures through the converter and compares the result with what ffmpeg or libyuv
// makes of the same samples. The ffmpeg tests write the converter's output as a raw file, have
// ffmpeg unpack it to a plain layout and compare that with a reference built from the same source.
// The libyuv tests run both conversions in memory, reading and writing the planes of Pic records
// directly. The picture size is shared by the test pictures, the ffmpeg command line and the
// libyuv calls, and both sides are even so that 4:2:0 chroma divides into whole 2 by 2 blocks.
constexpr int kW = 64, kH = 48;

// Parameter 0 is the range mode: 0 is compared with libyuv's limited-range I420 functions below, 1
// with its full-range J420 one.
std::unique_ptr<hvqCColorSpaceCvt> NewCvt(int range) {
  std::unique_ptr<hvqCColorSpaceCvt> c(hvqCColorSpaceCvt::Create(0));
  int32_t r = range;
  c->SetParam(0, &r);
  return c;
}

// Each call gets a new converter, so no range, plan or scratch buffer carries over between
// conversions. A failed ASSERT leaves only this helper: the test itself goes on and compares a
// target that was not converted.
void Convert(Pic& s, Pic& t, int range = 1) {
  ASSERT_EQ(NewCvt(range)->Process(&s.rec, &t.rec), 0u);
}

// ffmpeg reads `in` as raw in_fmt and writes raw out_fmt; the output file's bytes.
Bytes Unpack(const Bytes& in, const char* in_fmt, const char* out_fmt) {
  // The file names depend on in_fmt alone, so a second call with the same format (YUY2 and YUYV
  // both use yuyv422) writes over the first one's files. This works because each result is read
  // back before the next call.
  const std::string a = tqn::test::tmp_path(std::string("in_") + in_fmt + ".raw");
  const std::string b = tqn::test::tmp_path(std::string("out_") + in_fmt + ".raw");
  EXPECT_TRUE(tqn::test::write_file(a, in));
  const std::string size = std::to_string(kW) + "x" + std::to_string(kH);
  // Raw video has no header, so ffmpeg must be told the pixel format and size of the input. -y
  // lets it replace an output file left by an earlier call, and -nostdin keeps it off the test's
  // standard input.
  EXPECT_EQ(tqn::test::run_program({FFMPEG, "-v", "error", "-nostdin", "-f", "rawvideo",
                                    "-pix_fmt", in_fmt, "-s", size, "-i", a, "-f", "rawvideo",
                                    "-pix_fmt", out_fmt, "-sws_flags", "+bitexact", "-y", b}),
            0)
      << in_fmt;
  return tqn::test::read_bytes(b);
}

// Pairs a converter format with ffmpeg's name for the same bytes. The bits are listed in R, G, B
// order even for the BGR layouts, because they are applied after ffmpeg has unpacked to rgb24.
struct RgbLayout {
  uint32_t format;
  const char* pix_fmt;
  int bits[3];  // bits kept of R, G, B
};
const RgbLayout kRgbLayouts[] = {
    {RGB565, "rgb565le", {5, 6, 5}}, {BGR565, "bgr565le", {5, 6, 5}},
    {RGB555, "rgb555le", {5, 5, 5}}, {BGR555, "bgr555le", {5, 5, 5}},
    {RGB444, "rgb444le", {4, 4, 4}}, {BGR444, "bgr444le", {4, 4, 4}},
    {BGR24, "bgr24", {8, 8, 8}},     {RGB24, "rgb24", {8, 8, 8}},
    {BGRX32, "bgr0", {8, 8, 8}},     {XRGB32, "0rgb", {8, 8, 8}},
    {RGBX32, "rgb0", {8, 8, 8}},     {XBGR32, "0bgr", {8, 8, 8}},
};

// The reference is the same converter's RGB24 output, so this test checks where the samples are
// placed, not the colour arithmetic.
TEST(ConvertLayouts, PackedRgbThroughFfmpeg) {
  Pic src(I420, kW, kH), ref(RGB24, kW, kH);
  src.Fill(17);
  Convert(src, ref);
  const Bytes want = ref.Packed(0);
  for (const RgbLayout& l : kRgbLayouts) {
    SCOPED_TRACE(l.pix_fmt);
    Pic ours(l.format, kW, kH);
    Convert(src, ours);
    const Bytes got = Unpack(ours.Packed(0), l.pix_fmt, "rgb24");
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      // A 5-bit field has lost 3 bits, and how ffmpeg refills them is not of interest. For example
      // 238 is stored as 238 >> 3 = 29; whether it comes back as 232 or 239, shifting by 3 gives
      // 29 again. With 8 bits nothing is dropped and the bytes must be equal.
      const int drop = 8 - l.bits[i % 3];
      ASSERT_EQ(got[i] >> drop, want[i] >> drop) << "byte " << i;
    }
  }
}

TEST(ConvertLayouts, PlanarRgbThroughFfmpeg) {
  Pic src(I420, kW, kH), ref(RGB24, kW, kH), ours(RGBP, kW, kH);
  src.Fill(18);
  Convert(src, ref);
  Convert(src, ours);
  // The converter keeps R, G, B in planes 0, 1, 2, while raw gbrp wants G, B, R, so the planes are
  // joined in that order.
  Bytes gbr = ours.Packed(1);  // planes G, B, R
  const Bytes b = ours.Packed(2), r = ours.Packed(0);
  gbr.insert(gbr.end(), b.begin(), b.end());
  gbr.insert(gbr.end(), r.begin(), r.end());
  EXPECT_EQ(Unpack(gbr, "gbrp", "rgb24"), ref.Packed(0));
}

TEST(ConvertLayouts, YuvThroughFfmpeg) {
  Pic src(I420, kW, kH);
  src.Fill(19);
  const Bytes y = src.Packed(0), u = src.Packed(1), v = src.Packed(2);
  Bytes i420 = y;
  i420.insert(i420.end(), u.begin(), u.end());
  i420.insert(i420.end(), v.begin(), v.end());
  // 4:2:2: each chroma row of the row pair repeats the 4:2:0 row.
  Bytes i422 = y;
  for (const Bytes* c : {&u, &v}) {
    for (int row = 0; row < kH; ++row) {
      // Row 5 takes chroma row 5 / 2 = 2, bytes 64 to 95 of the plane, the same bytes as row 4.
      i422.insert(i422.end(), c->begin() + (row / 2) * (kW / 2), c->begin() + (row / 2 + 1) * (kW / 2));
    }
  }
  // Each want points at one of the vectors above, so those must not change while the cases run.
  struct Case {
    uint32_t format;
    const char* pix_fmt;
    const char* out;
    const Bytes* want;
  } cases[] = {{YUY2, "yuyv422", "yuv422p", &i422}, {YUYV, "yuyv422", "yuv422p", &i422},
               {YVYU, "yvyu422", "yuv422p", &i422}, {UYVY, "uyvy422", "yuv422p", &i422},
               {NV12, "nv12", "yuv420p", &i420},    {NV21, "nv21", "yuv420p", &i420}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pix_fmt);
    Pic ours(c.format, kW, kH);
    Convert(src, ours);
    EXPECT_EQ(Unpack(ours.PackedAll(), c.pix_fmt, c.out), *c.want);
  }
  Pic yv12(YV12, kW, kH);
  Convert(src, yv12);
  // YV12 stores V before U. ffmpeg is told yuv420p on both sides and so moves nothing, which
  // leaves the converter's own plane order visible in the file.
  Bytes swapped = y;
  swapped.insert(swapped.end(), v.begin(), v.end());
  swapped.insert(swapped.end(), u.begin(), u.end());
  EXPECT_EQ(Unpack(yv12.PackedAll(), "yuv420p", "yuv420p"), swapped);
  // Planar targets from an RGB source: the planes as they are.
  Pic rgb(BGRX32, kW, kH), i444(I444, kW, kH), out420(I420, kW, kH);
  rgb.Fill(20);
  Convert(rgb, i444);
  Convert(rgb, out420);
  // With equal formats on both sides ffmpeg has nothing to convert, so equality shows that the
  // packed planes fill a frame of that layout: 9216 bytes for yuv444p, 4608 for yuv420p.
  EXPECT_EQ(Unpack(i444.PackedAll(), "yuv444p", "yuv444p"), i444.PackedAll());
  EXPECT_EQ(Unpack(out420.PackedAll(), "yuv420p", "yuv420p"), out420.PackedAll());
}

TEST(ConvertLayouts, BottomUpPictures) {
  Pic src(I420, kW, kH);
  src.Fill(21);
  for (uint32_t f : {BGR24, BGRX32}) {
    SCOPED_TRACE(f);
    // Only the row order in memory differs between the two pictures. Packed returns rows from the
    // top of the picture down in both cases, so the bytes can be compared directly.
    Pic down(f, kW, kH), up(f, kW, kH, true, 4);
    Convert(src, down);
    Convert(src, up);
    EXPECT_EQ(up.Packed(0), down.Packed(0));
    // The way back covers a bottom-up source together with a bottom-up planar target.
    Pic back_down(I420, kW, kH), back_up(I420, kW, kH, true);
    Convert(down, back_down);
    Convert(up, back_up);
    EXPECT_EQ(back_up.PackedAll(), back_down.PackedAll());
  }
}

// libyuv's portable rows (its SIMD masked off where rounding differs); its "ARGB" is our
// BGRX32.
class ConvertLibyuv : public ::testing::Test {
 protected:
  void SetUp() override { libyuv::MaskCpuFlags(1); }
  // The mask holds for the whole process, so without this reset later tests would keep running
  // libyuv without SIMD.
  void TearDown() override { libyuv::MaskCpuFlags(-1); }
};

// The bytes are promoted to int before the subtraction, so 3 - 5 gives -2 and not 254.
int MaxDiff(const Bytes& a, const Bytes& b) {
  int m = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) m = std::max(m, std::abs(a[i] - b[i]));
  // 999 is above any possible byte difference (255), so pictures of unequal size fail whatever the
  // tolerance.
  return a.size() == b.size() ? m : 999;
}

TEST_F(ConvertLibyuv, Bgrx32ToI420Limited) {
  Pic argb(BGRX32, kW, kH), ours(I420, kW, kH), theirs(I420, kW, kH);
  argb.Fill(30);
  Convert(argb, ours, 0);
  libyuv::ARGBToI420(argb.rec.plane[0], argb.rec.stride[0], theirs.rec.plane[0],
                     theirs.rec.stride[0], theirs.rec.plane[1], theirs.rec.stride[1],
                     theirs.rec.plane[2], theirs.rec.stride[2], kW, kH);
  // Luma depends on one pixel and must match exactly. Chroma combines a 2 by 2 block, where a
  // rounding difference of 1 is accepted.
  EXPECT_EQ(ours.Packed(0), theirs.Packed(0));
  EXPECT_LE(MaxDiff(ours.Packed(1), theirs.Packed(1)), 1);
  EXPECT_LE(MaxDiff(ours.Packed(2), theirs.Packed(2)), 1);
}

TEST_F(ConvertLibyuv, I420ToBgrx32BothRanges) {
  Pic src(I420, kW, kH);
  src.Fill(31);
  for (int range : {0, 1}) {
    SCOPED_TRACE(range);
    Pic ours(BGRX32, kW, kH), theirs(BGRX32, kW, kH);
    Convert(src, ours, range);
    const auto fn = range == 0 ? libyuv::I420ToARGB : libyuv::J420ToARGB;
    fn(src.rec.plane[0], src.rec.stride[0], src.rec.plane[1], src.rec.stride[1], src.rec.plane[2],
       src.rec.stride[2], theirs.rec.plane[0], theirs.rec.stride[0], kW, kH);
    Bytes a = ours.Packed(0), b = theirs.Packed(0);
    // Byte 3 of each pixel is the X byte. It is checked by itself and then cleared on both sides,
    // or the 0 against 255 there would swamp the colour difference measured below.
    for (size_t i = 3; i < a.size(); i += 4) {
      EXPECT_EQ(a[i], 0);
      a[i] = b[i] = 0;  // libyuv writes 255 there
    }
    EXPECT_LE(MaxDiff(a, b), 2);
  }
}

TEST_F(ConvertLibyuv, SampleMovesAreIdentical) {
  Pic i420(I420, kW, kH);
  i420.Fill(32);
  uint8_t* y = i420.rec.plane[0];
  uint8_t* u = i420.rec.plane[1];
  uint8_t* v = i420.rec.plane[2];
  // One chroma stride is passed for both U and V, which relies on Pic giving the two planes equal
  // strides.
  const int ys = i420.rec.stride[0], cs = i420.rec.stride[1];
  // From I420 to the semi-planar and packed layouts.
  {
    Pic ours(NV12, kW, kH), theirs(NV12, kW, kH);
    Convert(i420, ours);
    libyuv::I420ToNV12(y, ys, u, cs, v, cs, theirs.rec.plane[0], theirs.rec.stride[0],
                       theirs.rec.plane[1], theirs.rec.stride[1], kW, kH);
    EXPECT_EQ(ours.PackedAll(), theirs.PackedAll());
  }
  {
    Pic ours(NV21, kW, kH), theirs(NV21, kW, kH);
    Convert(i420, ours);
    libyuv::I420ToNV21(y, ys, u, cs, v, cs, theirs.rec.plane[0], theirs.rec.stride[0],
                       theirs.rec.plane[1], theirs.rec.stride[1], kW, kH);
    EXPECT_EQ(ours.PackedAll(), theirs.PackedAll());
  }
  {
    Pic ours(YUY2, kW, kH), theirs(YUY2, kW, kH);
    Convert(i420, ours);
    libyuv::I420ToYUY2(y, ys, u, cs, v, cs, theirs.rec.plane[0], theirs.rec.stride[0], kW, kH);
    EXPECT_EQ(ours.PackedAll(), theirs.PackedAll());
  }
  {
    Pic ours(UYVY, kW, kH), theirs(UYVY, kW, kH);
    Convert(i420, ours);
    libyuv::I420ToUYVY(y, ys, u, cs, v, cs, theirs.rec.plane[0], theirs.rec.stride[0], kW, kH);
    EXPECT_EQ(ours.PackedAll(), theirs.PackedAll());
  }
  // Into I420.
  Pic packed(YUY2, kW, kH), nv(NV12, kW, kH), yv(YV12, kW, kH);
  packed.Fill(33);
  nv.Fill(34);
  yv.Fill(35);
  {
    Pic ours(I420, kW, kH), theirs(I420, kW, kH);
    Convert(packed, ours);
    libyuv::YUY2ToI420(packed.rec.plane[0], packed.rec.stride[0], theirs.rec.plane[0],
                       theirs.rec.stride[0], theirs.rec.plane[1], theirs.rec.stride[1],
                       theirs.rec.plane[2], theirs.rec.stride[2], kW, kH);
    EXPECT_EQ(ours.PackedAll(), theirs.PackedAll());
    // The same bytes are now read as UYVY. Both layouts take two bytes a pixel, so only the tag
    // changes and luma and chroma swap places.
    packed.rec.format = UYVY;
    Convert(packed, ours);
    libyuv::UYVYToI420(packed.rec.plane[0], packed.rec.stride[0], theirs.rec.plane[0],
                       theirs.rec.stride[0], theirs.rec.plane[1], theirs.rec.stride[1],
                       theirs.rec.plane[2], theirs.rec.stride[2], kW, kH);
    EXPECT_EQ(ours.PackedAll(), theirs.PackedAll());
  }
  for (uint32_t f : {NV12, NV21}) {
    // Retagging swaps the roles of U and V in the interleaved plane without touching the samples.
    nv.rec.format = f;
    Pic ours(I420, kW, kH), theirs(I420, kW, kH);
    Convert(nv, ours);
    const auto fn = f == NV12 ? libyuv::NV12ToI420 : libyuv::NV21ToI420;
    fn(nv.rec.plane[0], nv.rec.stride[0], nv.rec.plane[1], nv.rec.stride[1], theirs.rec.plane[0],
       theirs.rec.stride[0], theirs.rec.plane[1], theirs.rec.stride[1], theirs.rec.plane[2],
       theirs.rec.stride[2], kW, kH);
    EXPECT_EQ(ours.PackedAll(), theirs.PackedAll()) << f;
  }
  {
    Pic ours(I420, kW, kH), theirs(I420, kW, kH);
    Convert(yv, ours);
    // In YV12 plane 1 is V and plane 2 is U, so they are passed crosswise to give libyuv its Y, U,
    // V order.
    libyuv::I420Copy(yv.rec.plane[0], yv.rec.stride[0], yv.rec.plane[2], yv.rec.stride[2],
                     yv.rec.plane[1], yv.rec.stride[1], theirs.rec.plane[0], theirs.rec.stride[0],
                     theirs.rec.plane[1], theirs.rec.stride[1], theirs.rec.plane[2],
                     theirs.rec.stride[2], kW, kH);
    EXPECT_EQ(ours.PackedAll(), theirs.PackedAll());
  }
}

}  // namespace
