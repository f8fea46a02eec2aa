#include "media/capture/ds_video_caps.h"

#include <gtest/gtest.h>

#include <cmath>

#include "media/capture/capture_test_support.h"
#include "media/engine/engine_settings.h"

namespace Pelam {
namespace ds_video_caps_test_cases {
namespace {

using Sizes = std::vector<std::pair<int, int>>;

cap::video_stream_config_caps GridCaps(int minW, int minH, int maxW, int maxH, int gran, int64_t minI, int64_t maxI) {
  cap::video_stream_config_caps c{};
  c.min_output_size = {minW, minH};
  c.max_output_size = {maxW, maxH};
  c.output_granularity_x = c.output_granularity_y = gran;
  c.min_frame_interval = minI;
  c.max_frame_interval = maxI;
  return c;
}

class DSVideoCapsTest : public CaptureDeviceFixture {
 protected:
  std::vector<VideoCapFormat> CapsOf(IVideoCapDevice* d) {
    std::vector<VideoCapFormat> out;
    VideoCapFormat f{};
    for (unsigned i = 0; d->GetCapability(i, &f) == PELAM_OK; ++i) out.push_back(f);
    return out;
  }
};

TEST_F(DSVideoCapsTest, GridCapabilitiesGiveTheOwnSizeTheLimitsAndTheSnappedStandardSizes) {
  cap::test_device d = UsbCamera(u"Grid", 1, 2);
  d.media_types = {{cap::mediasubtype_yuy2, 800, 600, 333333, false, 0,
                    GridCaps(320, 240, 1920, 1080, 8, 333333, 0x7FFFFFFFFFFFFFFF)}};
  auto dev = MakeVideoDevice(d);
  ASSERT_TRUE(dev);
  Sizes sizes;
  for (const auto& f : CapsOf(dev.get())) {
    sizes.emplace_back(f.width, f.height);
    EXPECT_EQ(f.format, kCapFormatYUY2);
    EXPECT_EQ(f.reserved, 0);
    EXPECT_NEAR(f.maxFps, 30.0, 0.001);
    EXPECT_FLOAT_EQ(f.minFps, 1.0f);
  }
  EXPECT_EQ(sizes, (Sizes{{800, 600}, {320, 240}, {1920, 1080}, {640, 480}, {352, 288}, {704, 576}, {640, 360}, {1280, 720}}));
  VideoCapFormat f{};
  EXPECT_EQ(dev->GetCapability(8, &f), PELAM_E_FAIL);
  EXPECT_EQ(dev->GetCapability(0, nullptr), PELAM_E_INVALIDARG);
}

TEST(DSVideoCapsTableTest, SnappingOffTheGridAndZeroGranularity) {
  cap::am_media_type type{};
  cap::video_info_header v{};
  v.bmi_header.bi_width = 1280;
  v.bmi_header.bi_height = 720;
  type.majortype = cap::mediatype_video;
  type.subtype = cap::mediasubtype_nv12;
  type.formattype = cap::format_videoinfo;
  type.cb_format = sizeof v;
  type.pb_format = reinterpret_cast<uint8_t*>(&v);
  std::vector<VideoCapFormat> list;
  // Granularity 100 from 300x200: 320 -> 400, 240 -> 300 and so on; sizes above the maximum
  // are skipped.
  AddCapabilitiesOfType(type, GridCaps(300, 200, 700, 500, 100, 400000, 400000), &list);
  Sizes sizes;
  for (const auto& f : list) sizes.emplace_back(f.width, f.height);
  EXPECT_EQ(sizes, (Sizes{{1280, 720}, {300, 200}, {700, 500}, {400, 300}, {400, 200}, {700, 400}}));
  EXPECT_NEAR(list[0].maxFps, 25.0, 0.001);
  EXPECT_NEAR(list[0].minFps, 25.0, 0.001);
  // A zero granularity keeps only what needs no step.
  list.clear();
  AddCapabilitiesOfType(type, GridCaps(320, 240, 640, 480, 0, 333333, 333333), &list);
  sizes.clear();
  for (const auto& f : list) sizes.emplace_back(f.width, f.height);
  EXPECT_EQ(sizes, (Sizes{{1280, 720}, {320, 240}, {640, 480}}));
}

TEST_F(DSVideoCapsTest, TypesWithoutStreamCapabilitiesGiveOneCapabilityEach) {
  cap::test_device d = UsbCamera(u"Plain", 1, 2);
  d.media_types = {{cap::mediasubtype_yuy2, 640, 480, 0, false, 0, std::nullopt},
                   {cap::mediasubtype_rgb24, 320, -240, 666667, false, 0, std::nullopt},
                   {cap::mediasubtype_rgb24, 320, 240, 666667, true, 0, std::nullopt},
                   {cap::fourcc_guid(cap::make_fourcc('H', '2', '6', '4')), 1280, 720, 333333, false, 0, std::nullopt}};
  auto dev = MakeVideoDevice(d);
  ASSERT_TRUE(dev);
  const auto caps = CapsOf(dev.get());
  ASSERT_EQ(caps.size(), 4u);
  EXPECT_EQ(caps[0].format, kCapFormatYUY2);
  EXPECT_NEAR(caps[0].maxFps, 30.0, 0.001);
  EXPECT_EQ(caps[0].maxFps, caps[0].minFps);
  EXPECT_EQ(caps[1].format, kCapFormatRGB24TopDown);
  EXPECT_EQ(caps[1].height, 240);
  EXPECT_NEAR(caps[1].maxFps, 15.0, 0.001);
  EXPECT_EQ(caps[2].format, kCapFormatRGB24BottomUp);
  EXPECT_EQ(caps[3].format, kCapFormatOther);

  // A hardware camera whose pin has no stream configuration cannot be listed; a tape device is
  // listed from its media types alone.
  d.stream_config = false;
  auto noConfig = MakeVideoDevice(d);
  VideoCapFormat f{};
  EXPECT_EQ(noConfig->GetCapability(0, &f), PELAM_E_FAIL);
  d.ext_transport = true;
  auto tape = MakeVideoDevice(d);
  EXPECT_EQ(CapsOf(tape.get()).size(), 4u);
}

TEST_F(DSVideoCapsTest, EnumerationFailuresAreRetriedOnTheNextRequest) {
  cap::test_device d = UsbCamera(u"Flaky", 1, 2);
  auto dev = MakeVideoDevice(d);
  ASSERT_TRUE(dev);
  VideoCapFormat f{};
  for (const char* call : {"AddFilter", "FindPin", "BindToObject"}) {
    cap::inject_call_fault(call);
    EXPECT_EQ(dev->GetCapability(0, &f), PELAM_E_FAIL) << call;
  }
  cap::inject_call_result("FindPin", cap::e_fail);
  EXPECT_EQ(dev->GetCapability(0, &f), PELAM_E_FAIL);
  ASSERT_EQ(dev->GetCapability(0, &f), PELAM_OK);
  EXPECT_EQ(f.width, 640);
}

TEST(DSVideoCapsTableTest, WhiteAndBlackListsThinTheCapabilities) {
  const std::vector<VideoCapFormat> all = {{kCapFormatYUY2, 0, 640, 480, 30, 30},
                                           {kCapFormatMJPG, 0, 1280, 720, 30, 30},
                                           {kCapFormatMJPG, 0, 640, 480, 30, 30}};
  struct Case {
    const char* white;
    const char* black;
    std::vector<int> kept;
  } cases[] = {
      {"mf,*,*,*", "", {}},
      {"ds,mjpg,*,*", "", {1, 2}},
      {"*,*,640,480;ds,mjpg,1280,720", "", {0, 1, 2}},
      {"", "ds,mjpg,*,*", {0}},
      {"", "mf,*,*,*", {0, 1, 2}},
      {"ds,mjpg,*,*", "*,*,640,*", {1}},
      {"bad entry;ds,foo,*,*", "", {0, 1, 2}},  // no usable entry: the list does not apply
  };
  for (const auto& c : cases) {
    CEngineSettings s;
    s.format_white_list.push_back({"OTHER CAM", ParseFormatList("ds,yuy2,*,*")});
    s.format_white_list.push_back({"ROOM cam", ParseFormatList(c.white)});
    s.format_black_list.push_back({"room CAM", ParseFormatList(c.black)});
    std::vector<VideoCapFormat> list = all;
    FilterCapabilitiesBySettings("Room Cam", s, &list);
    std::vector<int> kept;
    for (const auto& f : list) {
      for (int i = 0; i < 3; ++i) {
        if (std::memcmp(&f, &all[size_t(i)], sizeof f) == 0) kept.push_back(i);
      }
    }
    EXPECT_EQ(kept, c.kept) << c.white << " / " << c.black;
  }
}

TEST_F(DSVideoCapsTest, V4l2CameraCapabilities) {
  cap::set_v4l2_calls_for_testing(&cap::fixtures::scripted_uvc_camera());
  auto dev = FirstVideoDevice();
  cap::set_v4l2_calls_for_testing(&cap::fixtures::no_cameras());
  ASSERT_TRUE(dev);
  int vid = 0, pid = 0, type = -1;
  ASSERT_EQ(dev->GetUsbIds(&vid, &pid), PELAM_OK);
  EXPECT_EQ(vid, 0x046D);
  EXPECT_EQ(pid, 0x0825);
  EXPECT_EQ(static_cast<CDSVideoCapDevice*>(dev.get())->GetCameraClass(), 3);
  ASSERT_EQ(dev->GetCameraType(&type), PELAM_OK);
  EXPECT_EQ(type, 0);
  std::vector<std::tuple<int, int, int, int, int>> got;  // code, size, rates rounded
  for (const auto& f : CapsOf(dev.get()))
    got.emplace_back(f.format, f.width, f.height, int(std::lround(f.maxFps)), int(std::lround(f.minFps)));
  using T = std::tuple<int, int, int, int, int>;
  const std::vector<T> want = {
      T{kCapFormatYUY2, 640, 480, 30, 15},   T{kCapFormatYUY2, 1280, 720, 10, 10}, T{kCapFormatMJPG, 1920, 1080, 30, 5},
      T{kCapFormatMJPG, 160, 120, 30, 5},    T{kCapFormatMJPG, 320, 240, 30, 5},   T{kCapFormatMJPG, 640, 480, 30, 5},
      T{kCapFormatMJPG, 176, 144, 30, 5},    T{kCapFormatMJPG, 352, 288, 30, 5},   T{kCapFormatMJPG, 704, 576, 30, 5},
      T{kCapFormatMJPG, 320, 184, 30, 5},    T{kCapFormatMJPG, 640, 360, 30, 5},   T{kCapFormatMJPG, 1280, 720, 30, 5},
  };
  EXPECT_EQ(got, want);
}

class DSMediaTypeChoiceTest : public DSVideoCapsTest {
 protected:
  CTqnPtr<IVideoCapDevice> Device(std::vector<cap::test_media_type> types, bool extTransport = false,
                                  std::u16string display = u"") {
    cap::test_device d = UsbCamera(u"Chooser", 1, 2);
    d.media_types = std::move(types);
    d.ext_transport = extTransport;
    if (!display.empty()) {
      d.device_path.reset();
      d.display_name = display;
    }
    return MakeVideoDevice(d);
  }
  bool Choose(IVideoCapDevice* dev, const VideoCapFormat* f, float fps, CapMediaTypeChoice* out) {
    auto* ds = static_cast<CDSVideoCapDevice*>(dev);
    if (Failed(ds->EnsureCapabilities())) return false;
    cap::base_filter* filter = ds->BindFilter();
    const int kind = ds->GetDeviceKind(filter);
    if (filter) filter->release();
    return ChooseCaptureMediaType(ds->MediaTypes(), ds->Capabilities(), ds->HasSpecialFormat(), kind, f, fps, out);
  }
  static int64_t Interval(const cap::am_media_type& t) { return CapAvgTimePerFrame(t); }
};

TEST_F(DSMediaTypeChoiceTest, WantedRateClampsToTheNearestCandidateInterval) {
  auto dev = Device({{cap::mediasubtype_yuy2, 640, 480, 333333, false, 0, GridCaps(640, 480, 640, 480, 0, 333333, 333333)},
                     {cap::mediasubtype_yuy2, 640, 480, 333333, false, 0,
                      GridCaps(640, 480, 640, 480, 0, 333333, 1000000)}});
  ASSERT_TRUE(dev);
  VideoCapFormat f{kCapFormatYUY2, 0, 640, 480, 30, 30};
  CapMediaTypeChoice choice;
  ASSERT_TRUE(Choose(dev.get(), &f, 15.0f, &choice));
  ASSERT_TRUE(choice.chosen);
  EXPECT_EQ(Interval(choice.type), 666667);  // the second candidate reaches the target
  cap::free_media_type(&choice.type);

  auto fixed = Device({{cap::mediasubtype_yuy2, 640, 480, 333333, false, 0, GridCaps(640, 480, 640, 480, 0, 333333, 333333)}});
  ASSERT_TRUE(Choose(fixed.get(), &f, 15.0f, &choice));
  EXPECT_EQ(Interval(choice.type), 333333);
  cap::free_media_type(&choice.type);
}

TEST_F(DSMediaTypeChoiceTest, ChosenTypeCarriesTheFormatSizeAndImageSize) {
  auto dev = Device({{cap::mediasubtype_mjpg, 1920, 1080, 333333, true, 0, GridCaps(320, 240, 1920, 1080, 8, 333333, 2000000)},
                     {cap::mediasubtype_rgb24, 320, -240, 333333, false, 0, std::nullopt}});
  ASSERT_TRUE(dev);
  VideoCapFormat f{kCapFormatMJPG, 0, 1280, 720, 30, 5};
  CapMediaTypeChoice choice;
  ASSERT_TRUE(Choose(dev.get(), &f, 30.0f, &choice));
  ASSERT_TRUE(choice.chosen);
  EXPECT_EQ(choice.type.formattype, cap::format_videoinfo2);
  const auto* bih = CapBitmapHeader(choice.type);
  EXPECT_EQ(bih->bi_width, 1280);
  EXPECT_EQ(bih->bi_height, 720);
  EXPECT_EQ(bih->bi_size_image, 1280u * 3 * 720);
  EXPECT_EQ(choice.type.sample_size, bih->bi_size_image);
  EXPECT_EQ(Interval(choice.type), 333333);
  cap::free_media_type(&choice.type);

  // A top-down RGB capability keeps its negative height.
  VideoCapFormat top{kCapFormatRGB24TopDown, 0, 320, 240, 30, 30};
  ASSERT_TRUE(Choose(dev.get(), &top, 30.0f, &choice));
  EXPECT_EQ(CapBitmapHeader(choice.type)->bi_height, -240);
  cap::free_media_type(&choice.type);
}

TEST_F(DSMediaTypeChoiceTest, UnlistedFormatFailsAndSoftwareSourcesKeepTheirFormat) {
  auto dev = Device({{cap::mediasubtype_yuy2, 640, 480, 333333, false, 0, std::nullopt}});
  VideoCapFormat wrong{kCapFormatYUY2, 0, 1280, 720, 30, 30};
  CapMediaTypeChoice choice;
  EXPECT_FALSE(Choose(dev.get(), &wrong, 30.0f, &choice));
  VideoCapFormat reserved{kCapFormatYUY2, 1, 640, 480, 30, 30};
  EXPECT_FALSE(Choose(dev.get(), &reserved, 30.0f, &choice));
  // No format and no rule: the camera keeps its format.
  ASSERT_TRUE(Choose(dev.get(), nullptr, 30.0f, &choice));
  EXPECT_FALSE(choice.chosen);

  auto sw = Device({{cap::mediasubtype_rgb24, 640, 480, 333333, false, 0, std::nullopt}}, false,
                   u"@device:sw:{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\{5A5A5A5A-0000-0000-0000-000000000001}");
  VideoCapFormat own{kCapFormatRGB24BottomUp, 0, 640, 480, 30, 30};
  ASSERT_TRUE(Choose(sw.get(), &own, 30.0f, &choice));
  EXPECT_FALSE(choice.chosen);
}

TEST_F(DSMediaTypeChoiceTest, DeviceKinds) {
  struct Case {
    bool transport;
    std::u16string display;
    int kind;
  } cases[] = {
      {true, u"", 1},
      {false, u"@device:sw:{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\{31AECBB3-3467-4DEC-B784-E811F9A9767D}", 4},
      {false, u"@device:sw:{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\{11111111-3467-4DEC-B784-E811F9A9767D}", 2},
      {false, u"", 3},
  };
  for (const auto& c : cases) {
    auto dev = Device({{cap::mediasubtype_yuy2, 640, 480, 333333, false, 0, std::nullopt}}, c.transport, c.display);
    auto* ds = static_cast<CDSVideoCapDevice*>(dev.get());
    EXPECT_EQ(ds->GetDeviceKind(nullptr), 0);
    cap::base_filter* filter = ds->BindFilter();
    EXPECT_EQ(ds->GetDeviceKind(filter), c.kind);
    filter->release();
  }
}

TEST_F(DSMediaTypeChoiceTest, CodeZeroPrefersUncommonSubtypes) {
  const cap::guid h264 = cap::fourcc_guid(cap::make_fourcc('H', '2', '6', '4'));
  auto dev = Device({{cap::mediasubtype_yuy2, 640, 480, 333333, false, 0, std::nullopt},
                     {h264, 640, 480, 333333, false, 0, std::nullopt}});
  VideoCapFormat other{kCapFormatOther, 0, 640, 480, 30, 30};
  CapMediaTypeChoice choice;
  ASSERT_TRUE(Choose(dev.get(), &other, 30.0f, &choice));
  ASSERT_TRUE(choice.chosen);
  EXPECT_EQ(choice.type.subtype, h264);
  cap::free_media_type(&choice.type);
}

}  // namespace
}  // namespace ds_video_caps_test_cases
}  // namespace Pelam
