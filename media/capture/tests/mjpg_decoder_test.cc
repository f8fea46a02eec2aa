/*
 * Checks CMjpgToI420Decoder against two independent decodes of the same JPEG: TurboJPEG's planar
 * output reduced to 4:2:0, compared byte for byte, and djpeg's RGB output, compared by luma within
 * a tolerance. The JPEGs come from a synthetic pattern written to a temporary PPM and encoded by
 * running cjpeg. Further cases follow the decoder's handle across calls: a refused picture keeps
 * it, unreadable bytes destroy it, and the next good picture works again. The last case checks the
 * planar layout arithmetic against the library's own buffer sizes.
 */
#include "media/capture/mjpg_decoder.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tools/testing/files.h"
#include "tools/testing/peer.h"

namespace Pelam {
namespace mjpg_decoder_test_cases {
namespace {

constexpr int kW = 1280;
constexpr int kH = 720;

// Smooth colour gradients under a fine grey checker (detail in the luma only, no clipped colour),
// as a binary PPM.
std::vector<uint8_t> PatternPpm(int w, int h, int seed) {
  const std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  std::vector<uint8_t> ppm(header.begin(), header.end());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Squares of 4 x 4 pixels: (4, 0) gets 30 and (4, 4) gets 0. The same step goes to all three
      // channels, which is what keeps it out of the chroma.
      const int t = ((x / 4 + y / 4) % 2) * 30;
      ppm.push_back(uint8_t(50 + 110 * x / w + t));
      ppm.push_back(uint8_t(50 + 110 * y / h + t));
      ppm.push_back(uint8_t(100 + seed * 7 + t));
    }
  }
  return ppm;
}

// cjpeg's JPEG of the pattern with the given sampling factors ("2x2", ... or "grey").
std::vector<uint8_t> MakeJpeg(const std::string& sample, int seed, int w = kW, int h = kH) {
  const std::string in = tqn::test::tmp_path("pattern" + std::to_string(seed) + ".ppm");
  const std::string out = tqn::test::tmp_path("pattern_" + sample + std::to_string(seed) + ".jpg");
  EXPECT_TRUE(tqn::test::write_file(in, PatternPpm(w, h, seed)));
  std::vector<std::string> argv = {CJPEG, "-quality", "90"};
  if (sample == "grey") {
    argv.push_back("-grayscale");
  } else {
    argv.push_back("-sample");
    argv.push_back(sample);
  }
  argv.push_back(in);
  EXPECT_EQ(tqn::test::run_program(argv, out), 0);
  return tqn::test::read_bytes(out);
}

// TurboJPEG's own planar decode reduced to 4:2:0 by the rules the decoder follows, written
// without the in-place machinery.
std::vector<uint8_t> ReferenceI420(const std::vector<uint8_t>& jpeg) {
  tjhandle h = tjInitDecompress();
  int w = 0, ht = 0, samp = 0, cs = 0;
  EXPECT_EQ(tjDecompressHeader3(h, jpeg.data(), jpeg.size(), &w, &ht, &samp, &cs), 0);
  const int cw = tjPlaneWidth(1, w, samp), ch = tjPlaneHeight(1, ht, samp);
  std::vector<uint8_t> y(size_t(w) * ht), u(size_t(cw) * ch), v(size_t(cw) * ch);
  unsigned char* planes[3] = {y.data(), u.data(), v.data()};
  int strides[3] = {w, cw, cw};
  EXPECT_EQ(tjDecompressToYUVPlanes(h, jpeg.data(), jpeg.size(), planes, w, strides, ht, 0), 0);
  tjDestroy(h);
  std::vector<uint8_t> out(y);
  // U is appended before V, giving the I420 plane order after the luma copy.
  for (const auto* plane : {&u, &v}) {
    for (int r = 0; r < ht / 2; ++r) {
      for (int c = 0; c < w / 2; ++c) {
        int sr = r, sc = c;
        // Chroma is picked, not averaged: an axis with too many samples keeps the even ones. 4:1:1
        // has full height but quarter width, so rows are skipped and columns doubled: output (r 3,
        // c 5) reads row 6, column 2. 4:2:0 falls to the default and is copied as it is.
        switch (samp) {
          case TJSAMP_444: sr = 2 * r; sc = 2 * c; break;
          case TJSAMP_422: sr = 2 * r; break;
          case TJSAMP_440: sc = 2 * c; break;
          case TJSAMP_411: sr = 2 * r; sc = c / 2; break;
          default: break;
        }
        out.push_back((*plane)[size_t(sr) * cw + sc]);
      }
    }
  }
  return out;
}

// The parameter is a sampling string handed to cjpeg's -sample option.
class MjpgDecoderTest : public ::testing::TestWithParam<const char*> {};

TEST_P(MjpgDecoderTest, DecodesToI420AsTheReductionRulesSay) {
  const std::vector<uint8_t> jpeg = MakeJpeg(GetParam(), 1);
  ASSERT_FALSE(jpeg.empty());
  CMjpgToI420Decoder decoder;
  // Three bytes per pixel hold a full 4:4:4 planar picture, twice what I420 needs. The 0xEE fill
  // makes output bytes left unwritten show up in the comparison.
  std::vector<uint8_t> frame(size_t(kW) * kH * 3, 0xEE);
  ASSERT_TRUE(decoder.Decode(jpeg.data(), uint32_t(jpeg.size()), kW, kH, frame.data(), uint32_t(frame.size())));
  const std::vector<uint8_t> reference = ReferenceI420(jpeg);
  // 1280 x 720 gives 1,382,400 bytes. The size is settled first because memcmp below takes its
  // length from the reference.
  ASSERT_EQ(reference.size(), size_t(kW) * kH * 3 / 2);
  EXPECT_TRUE(std::memcmp(frame.data(), reference.data(), reference.size()) == 0);

  // djpeg's own decode agrees on the picture within JPEG rounding (luma compared).
  const std::string jpgPath = tqn::test::tmp_path(std::string("djpeg_") + GetParam() + ".jpg");
  const std::string ppmPath = tqn::test::tmp_path(std::string("djpeg_") + GetParam() + ".ppm");
  ASSERT_TRUE(tqn::test::write_file(jpgPath, jpeg));
  ASSERT_EQ(tqn::test::run_program({DJPEG, "-pnm", jpgPath}, ppmPath), 0);
  const std::vector<uint8_t> ppm = tqn::test::read_bytes(ppmPath);
  ASSERT_GE(ppm.size(), size_t(kW) * kH * 3);
  // The PPM header has no fixed length, so the pixels are located by counting back from the end of
  // the file.
  const uint8_t* rgb = ppm.data() + (ppm.size() - size_t(kW) * kH * 3);
  // RGB clipped at saturated colour edges moves the luma computed back from it; elsewhere the two
  // agree to rounding.
  double sum = 0;
  size_t off = 0;
  for (size_t i = 0; i < size_t(kW) * kH; ++i) {
    // BT.601 weights, the ones JFIF uses for Y.
    const double yv = 0.299 * rgb[3 * i] + 0.587 * rgb[3 * i + 1] + 0.114 * rgb[3 * i + 2];
    const double d = std::fabs(yv - frame[i]);
    sum += d;
    if (d > 3.0) ++off;
  }
  EXPECT_LT(sum / (kW * kH), 1.0);
  // Fewer than 9,216 of the 921,600 pixels may differ by more than 3 levels.
  EXPECT_LT(off, size_t(kW) * kH / 100) << off;
}

// In order 4:2:0, 4:2:2, 4:4:4, 4:4:0 and 4:1:1, so each branch of the switch in ReferenceI420 is
// taken once, its default included.
INSTANTIATE_TEST_SUITE_P(Samplings, MjpgDecoderTest, ::testing::Values("2x2", "2x1", "1x1", "1x2", "4x1"));

// A grey JPEG has a valid header but no chroma planes. It is refused without costing the handle,
// and the 4:2:2 picture then decodes on the same decoder object.
TEST(MjpgDecoderCasesTest, GreyIsDroppedAndTheNextColourPictureUsesTheSameHandle) {
  const std::vector<uint8_t> grey = MakeJpeg("grey", 2);
  const std::vector<uint8_t> colour = MakeJpeg("2x1", 3);
  CMjpgToI420Decoder decoder;
  std::vector<uint8_t> frame(size_t(kW) * kH * 3);
  EXPECT_FALSE(decoder.Decode(grey.data(), uint32_t(grey.size()), kW, kH, frame.data(), uint32_t(frame.size())));
  ASSERT_TRUE(decoder.HasHandle());
  ASSERT_TRUE(decoder.EnsureReady());
  EXPECT_TRUE(decoder.Decode(colour.data(), uint32_t(colour.size()), kW, kH, frame.data(), uint32_t(frame.size())));
  EXPECT_TRUE(decoder.HasHandle());
}

TEST(MjpgDecoderCasesTest, WrongSizeOrShortDestinationIsDroppedWithoutAReset) {
  const std::vector<uint8_t> jpeg = MakeJpeg("2x2", 4);
  CMjpgToI420Decoder decoder;
  std::vector<uint8_t> frame(size_t(kW) * kH * 3);
  EXPECT_FALSE(decoder.Decode(jpeg.data(), uint32_t(jpeg.size()), 640, 480, frame.data(), uint32_t(frame.size())));
  EXPECT_TRUE(decoder.HasHandle());
  // The buffer really is large enough; just the stated size is short, 921,600 bytes where the I420
  // result takes 1,382,400.
  EXPECT_FALSE(decoder.Decode(jpeg.data(), uint32_t(jpeg.size()), kW, kH, frame.data(), kW * kH));
  EXPECT_TRUE(decoder.HasHandle());
  EXPECT_TRUE(decoder.Decode(jpeg.data(), uint32_t(jpeg.size()), kW, kH, frame.data(), uint32_t(frame.size())));
}

TEST(MjpgDecoderCasesTest, BrokenBytesDestroyTheHandleAndTheNextPictureMakesANewOne) {
  const std::vector<uint8_t> jpeg = MakeJpeg("2x2", 5);
  CMjpgToI420Decoder decoder;
  std::vector<uint8_t> frame(size_t(kW) * kH * 3);
  // A JPEG starts with the bytes FF D8, so this input already fails at the header.
  const uint8_t junk[] = {0x00, 0x11, 0x22, 0x33, 0x44};
  EXPECT_FALSE(decoder.Decode(junk, sizeof junk, kW, kH, frame.data(), uint32_t(frame.size())));
  EXPECT_FALSE(decoder.HasHandle());
  EXPECT_TRUE(decoder.Decode(jpeg.data(), uint32_t(jpeg.size()), kW, kH, frame.data(), uint32_t(frame.size())));
  // A picture cut after its header fails in the decode step.
  std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + std::min<size_t>(jpeg.size(), 700));
  decoder.Decode(cut.data(), uint32_t(cut.size()), kW, kH, frame.data(), uint32_t(frame.size()));
  EXPECT_FALSE(decoder.Decode(nullptr, 10, kW, kH, frame.data(), uint32_t(frame.size())));
  // Reset must leave no handle whatever state the calls above ended in.
  decoder.Reset();
  EXPECT_FALSE(decoder.HasHandle());
}

TEST(MjpgDecoderCasesTest, OddSizesKeepTheLibrarysPlaneLayout) {
  // 642 x 362 in 4:2:2: luma rows are padded to four bytes (644), chroma to 324.
  const std::vector<uint8_t> jpeg = MakeJpeg("2x1", 6, 642, 362);
  CMjpgToI420Decoder decoder;
  std::vector<uint8_t> frame(size_t(642) * 362 * 3);
  ASSERT_TRUE(decoder.Decode(jpeg.data(), uint32_t(jpeg.size()), 642, 362, frame.data(), uint32_t(frame.size())));
  // The reference has no row padding, so equality means the output rows are packed at 642 bytes
  // for luma and 321 for chroma, 348,606 bytes in all.
  const std::vector<uint8_t> reference = ReferenceI420(jpeg);
  EXPECT_TRUE(std::memcmp(frame.data(), reference.data(), reference.size()) == 0);
}

TEST(MjpgDecoderCasesTest, LayoutMatchesTheLibrarysSizes) {
  // Values 0 to 5 run from TJSAMP_444 to TJSAMP_411, grey included. The small sizes exercise the
  // rounding: 33 x 17 in 4:2:0 takes luma 36 x 18 plus two chroma planes of 20 x 9, 1008 bytes.
  for (int samp = 0; samp < 6; ++samp) {
    for (auto [w, h] : {std::pair{1280, 720}, std::pair{642, 362}, std::pair{33, 17}, std::pair{1, 1}}) {
      MjpgPlanarLayout l{};
      ASSERT_TRUE(MjpgLayout(w, h, samp, &l));
      EXPECT_EQ(l.Size(), tjBufSizeYUV(w, h, samp)) << samp << " " << w << "x" << h;
    }
  }
  MjpgPlanarLayout l{};
  EXPECT_FALSE(MjpgLayout(10, 10, 6, &l));
}

}  // namespace
}  // namespace mjpg_decoder_test_cases
}  // namespace Pelam
