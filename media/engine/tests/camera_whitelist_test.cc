#include "media/engine/camera_whitelist.h"

#include <gtest/gtest.h>

#include <string>

namespace Pelam {
namespace camera_whitelist_test_cases {
namespace {

std::string Description(const std::string& root_attrs, const std::string& preset,
                        const std::string& framing) {
  return "<?xml version=\"1.0\"?><protocol " + root_attrs +
         "><node name=\"camera preset\"><ele name=\"pelam standard whitelist\" value=\"" + preset +
         "\"/></node><node name=\"camera intelligent orva\"><ele name=\"other\" value=\"1:1\"/>"
         "<ele name=\"pelam standard whitelist\" value=\"" + framing + "\"/></node></protocol>";
}

const char kGoodRoot[] = "name=\"pelam description\" ver=\"1\"";

TEST(WhitelistText, Items) {
  auto e = ParseWhitelistText("046d:085c;046d:*;046d;085c;*:*;1:2:3;;zz:10");
  ASSERT_EQ(e.size(), 4u);
  EXPECT_TRUE(e[0].vendor_specified);
  EXPECT_EQ(e[0].vendor, 0x046Du);
  EXPECT_EQ(e[0].product, 0x085Cu);
  EXPECT_TRUE(e[1].vendor_specified);
  EXPECT_FALSE(e[1].product_specified);
  EXPECT_FALSE(e[2].vendor_specified);
  EXPECT_FALSE(e[2].product_specified);
  EXPECT_TRUE(e[3].vendor_specified);  // not hexadecimal: kept as 0
  EXPECT_EQ(e[3].vendor, 0u);
  EXPECT_EQ(e[3].product, 0x10u);
}

TEST(CameraDescription, Table) {
  struct Case {
    const char* what;
    std::string xml;
    bool preset_046d_085c;
    bool preset_046d_0001;
    bool framing_1234_5678;
  };
  const Case cases[] = {
      {"good", Description(kGoodRoot, "046d:085c", "*:*"), true, false, true},
      {"vendor wildcard", Description(kGoodRoot, "046d:*", "1234:1"), true, true, false},
      {"trailing blank in name",
       Description("name=\"pelam description \" ver=\"1\"", "046d:*", "*:*"), false, false, false},
      {"ver 0", Description("name=\"pelam description\" ver=\"0\"", "046d:*", "*:*"), false,
       false, false},
      {"no ver", Description("name=\"pelam description\"", "046d:*", "*:*"), false, false, false},
      {"not xml", "<protocol name=", false, false, false},
      {"other root", "<proto name=\"pelam description\" ver=\"1\"/>", false, false, false},
  };
  for (const auto& c : cases) {
    CCameraWhitelist wl;
    ParseCameraDescription(c.xml.c_str(), &wl);
    EXPECT_EQ(wl.IsPresetWhitelisted(0x046D, 0x085C), c.preset_046d_085c) << c.what;
    EXPECT_EQ(wl.IsPresetWhitelisted(0x046D, 0x0001), c.preset_046d_0001) << c.what;
    EXPECT_EQ(wl.IsFramingWhitelisted(0x1234, 0x5678), c.framing_1234_5678) << c.what;
  }
}

TEST(CameraDescription, ReplacesBothListsAndIgnoresBadInput) {
  CCameraWhitelist wl;
  ParseCameraDescription(Description(kGoodRoot, "046d:085c", "046d:*").c_str(), &wl);
  EXPECT_TRUE(wl.IsFramingWhitelisted(0x046D, 0x9999));
  ParseCameraDescription("garbage", &wl);  // nothing changes
  EXPECT_TRUE(wl.IsPresetWhitelisted(0x046D, 0x085C));
  // A valid description without a framing node empties the framing list.
  ParseCameraDescription(
      "<protocol name=\"pelam description\" ver=\"2\"><node name=\"camera preset\">"
      "<ele name=\"pelam standard whitelist\" value=\"1:2\"/>"
      "<ele name=\"pelam standard whitelist\" value=\"3:4\"/></node></protocol>",
      &wl);
  EXPECT_FALSE(wl.IsFramingWhitelisted(0x046D, 0x9999));
  EXPECT_FALSE(wl.IsPresetWhitelisted(1, 2));  // the last matching element wins
  EXPECT_TRUE(wl.IsPresetWhitelisted(3, 4));
}

}  // namespace
}  // namespace camera_whitelist_test_cases
}  // namespace Pelam
