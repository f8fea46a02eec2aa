/*
 * Pins two parsers of the engine settings: a pixel format name becomes a number, with 0 for an
 * unknown name, and a format list becomes rows of wildcard flags and values. A list is compared as
 * a whole vector, so a row too many or out of order fails just as a wrong field does.
 */
#include "media/engine/engine_settings.h"

#include <gtest/gtest.h>

namespace Pelam {
namespace engine_settings_test_cases {
namespace {

CaptureFormatEntry Entry(int any_method, int method, int any_format, int format, int any_w, int w,
                         int any_h, int h) {
  return CaptureFormatEntry{static_cast<uint32_t>(any_method), static_cast<uint32_t>(method),
                            static_cast<uint32_t>(any_format), static_cast<uint32_t>(format),
                            static_cast<uint32_t>(any_w),      static_cast<uint32_t>(w),
                            static_cast<uint32_t>(any_h),      static_cast<uint32_t>(h)};
}

TEST(PixelFormatNames, AnyCase) {
  EXPECT_EQ(PixelFormatFromName("I420"), 1u);
  EXPECT_EQ(PixelFormatFromName("iyuv"), 1u);
  EXPECT_EQ(PixelFormatFromName("Bgr24VFlip"), 6u);
  EXPECT_EQ(PixelFormatFromName("MJPG"), 13u);
  EXPECT_EQ(PixelFormatFromName("h264"), 0u);
  EXPECT_EQ(PixelFormatFromName(""), 0u);
}

TEST(FormatList, Table) {
  struct Case {
    const char* text;
    std::vector<CaptureFormatEntry> want;
  };
  // Entries read before a bad one are kept: h264 is an unknown name, so the first list yields two
  // rows out of three. An empty field is no wildcard: it gives flag 0 and value 0, where * gives
  // flag 1.
  const Case cases[] = {
      {"ds,yuy2,1280,720;mf,*,*,*;ds,h264,*,*",
       {Entry(0, 0, 0, 3, 0, 1280, 0, 720), Entry(0, 1, 1, 0, 1, 0, 1, 0)}},
      {"mf,NV12,640,480x", {}},
      {"MF,nv12,,480", {Entry(0, 1, 0, 11, 0, 0, 0, 480)}},
      {"*,mjpg,1920,1080;", {Entry(1, 0, 0, 13, 0, 1920, 0, 1080)}},
      {"ds,yuy2,1280", {}},
      {"ds,yuy2,1280,720,1", {}},
      {"xx,yuy2,1,1", {}},
      {"ds, yuy2,1,1", {}},  // fields are not trimmed
      {"ds,yuy2,-1,1", {}},
      {"ds,yuy2,99999999999,1", {}},
      {";;", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseFormatList(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace engine_settings_test_cases
}  // namespace Pelam
