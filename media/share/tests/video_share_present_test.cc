// The presentation of shared pictures: own size above 1280 x 720, and for smaller pictures the
// large or half size with its hysteresis, on the fake clock.
#include "media/share/video_share_present.h"

#include <gtest/gtest.h>

#include "platform/clock/clock.h"

namespace Pelam {
namespace {

struct Case {
  uint32_t dstW, dstH, srcW, srcH, limW, limH;
  PelamRect expected;
};

TEST(VideoSharePresent, LargePicturesKeepTheirSizeOrAreFitted) {
  plat::clock::fake_clock clock;
  const Case cases[] = {
      {2560, 1440, 1920, 1080, 1920, 1080, {320, 180, 1920, 1080}},
      {1280, 720, 1920, 1080, 1920, 1080, {0, 0, 1280, 720}},
      // Taller destination: spans the width, centred vertically.
      {1280, 1024, 1920, 1080, 1920, 1080, {0, 152, 1280, 720}},
      // Wider destination: spans the height, centred horizontally.
      {1000, 500, 1920, 1200, 1920, 1200, {100, 0, 800, 500}},
      {1920, 1080, 1920, 1080, 1920, 1080, {0, 0, 1920, 1080}},
  };
  for (const Case& c : cases) {
    CVideoSharePresent present;
    EXPECT_EQ(present.Present(c.dstW, c.dstH, c.srcW, c.srcH, c.limW, c.limH), c.expected)
        << c.dstW << "x" << c.dstH << " " << c.srcW << "x" << c.srcH;
  }
}

TEST(VideoSharePresent, SmallPictureStartsLargeAndDropsAtOnceBelowThreeEighths) {
  plat::clock::fake_clock clock;
  CVideoSharePresent present;
  EXPECT_EQ(present.Present(1920, 1080, 640, 360, 1920, 1080), (PelamRect{320, 180, 1280, 720}));
  EXPECT_TRUE(present.IsLarge());
  clock.advance_ms(1);
  EXPECT_EQ(present.Present(1920, 1080, 400, 225, 1920, 1080), (PelamRect{640, 360, 640, 360}));
  EXPECT_FALSE(present.IsLarge());
  // The limit bounds the large size: a 960 x 540 sender gives L = 540.
  CVideoSharePresent bounded;
  EXPECT_EQ(bounded.Present(1920, 1080, 640, 360, 960, 540), (PelamRect{480, 270, 960, 540}));
  // A large size that does not fit the destination is fitted instead.
  CVideoSharePresent cramped;
  EXPECT_EQ(cramped.Present(800, 450, 640, 360, 1920, 1080), (PelamRect{0, 0, 800, 450}));
  // Wide pictures compare their width: 800 x 300 against 1280.
  CVideoSharePresent wide;
  EXPECT_EQ(wide.Present(1920, 1080, 800, 300, 1920, 1080), (PelamRect{320, 300, 1280, 480}));
}

TEST(VideoSharePresent, HysteresisHoldsTheSizeForItsTimes) {
  plat::clock::fake_clock clock(1000);
  CVideoSharePresent present;
  // Dropped to half at tick 1000.
  EXPECT_EQ(present.Present(1920, 1080, 400, 225, 1920, 1080).height, 360);
  ASSERT_FALSE(present.IsLarge());

  // A side of 400 (between L / 2 = 360 and 2L / 3 = 480) turns large only after 10000 ms.
  clock.advance_ms(5001);
  EXPECT_EQ(present.Present(1920, 1080, 711, 400, 1920, 1080).height, 360);
  EXPECT_FALSE(present.IsLarge());
  clock.advance_ms(4999);  // exactly 10000 ms: not yet
  EXPECT_FALSE((present.Present(1920, 1080, 711, 400, 1920, 1080), present.IsLarge()));
  clock.advance_ms(1);
  EXPECT_EQ(present.Present(1920, 1080, 711, 400, 1920, 1080).height, 720);
  EXPECT_TRUE(present.IsLarge());

  // While large, a side between 3L / 8 and L / 2 drops only after 10000 ms.
  clock.advance_ms(10000);
  EXPECT_TRUE((present.Present(1920, 1080, 500, 300, 1920, 1080), present.IsLarge()));
  clock.advance_ms(1);
  EXPECT_FALSE((present.Present(1920, 1080, 500, 300, 1920, 1080), present.IsLarge()));

  // While small, a side of at least 2L / 3 turns large after 5000 ms.
  clock.advance_ms(5000);
  EXPECT_FALSE((present.Present(1920, 1080, 854, 480, 1920, 1080), present.IsLarge()));
  clock.advance_ms(1);
  EXPECT_TRUE((present.Present(1920, 1080, 854, 480, 1920, 1080), present.IsLarge()));
}

}  // namespace
}  // namespace Pelam
