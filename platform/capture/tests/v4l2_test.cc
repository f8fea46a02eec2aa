/*
 * Runs the V4L2 camera code against a scripted driver table, so no real hardware is touched. The
 * fixture swaps the table in before each test. One test checks the scan result itself; the others
 * reach the camera through the enumerator, moniker, filter and pin as a client would. The format
 * test then compares the scripted driver's recorded state with what was asked through the pin.
 */
#include <gtest/gtest.h>

#include "platform/capture/capture.h"
#include "platform/capture/testing/v4l2_scripted.h"

namespace v4l2_test_cases {

namespace cap = plat::capture;

namespace {

// SetUp empties the list of scripted devices because it outlives a single test, and TearDown
// installs a table without cameras so that later tests in the process do not see this one.
class V4l2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    cap::clear_test_devices();
    cap::set_v4l2_calls_for_testing(&cap::fixtures::scripted_uvc_camera());
  }
  void TearDown() override { cap::set_v4l2_calls_for_testing(&cap::fixtures::no_cameras()); }
};

TEST_F(V4l2Test, UvcCameraBecomesOneDeviceWithItsMediaTypes) {
  const auto cameras = cap::scan_v4l2_cameras();
  // An assertion rather than an expectation, since the next line indexes the first element.
  ASSERT_EQ(cameras.size(), 1u);  // the metadata node is no camera
  const cap::test_device& d = cameras[0];
  EXPECT_EQ(*d.friendly_name, u"Scripted UVC Camera");
  EXPECT_EQ(*d.device_path,
            u"\\\\?\\usb#vid_046d&pid_0825&mi_00#usb-0000:00:14.0-3#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global");
  EXPECT_EQ(d.v4l2_node, "/dev/video0");
  // Two discrete YUY2 sizes give one entry each, while the whole stepwise Motion JPEG range folds
  // into a single entry at its largest size.
  ASSERT_EQ(d.media_types.size(), 3u);  // H.264 is not offered

  // Intervals are in 100 ns units and truncated: 15 frames a second is 10000000 / 15 = 666666.
  // Granularity is 0 for a fixed size and the driver's step for a range, here 16 by 8.
  struct Want {
    cap::guid subtype;
    int w, h;
    int64_t avg;
    int minW, minH, gx, gy;
    int64_t minI, maxI;
  } want[] = {
      {cap::mediasubtype_yuy2, 640, 480, 333333, 640, 480, 0, 0, 333333, 666666},
      {cap::mediasubtype_yuy2, 1280, 720, 1000000, 1280, 720, 0, 0, 1000000, 1000000},
      {cap::mediasubtype_mjpg, 1920, 1080, 333333, 160, 120, 16, 8, 333333, 2000000},
  };
  for (size_t i = 0; i < 3; ++i) {
    const auto& t = d.media_types[i];
    const auto& w = want[i];
    EXPECT_EQ(t.subtype, w.subtype) << i;
    EXPECT_EQ(t.width, w.w) << i;
    EXPECT_EQ(t.height, w.h) << i;
    EXPECT_EQ(t.avg_time_per_frame, w.avg) << i;
    // The caps are optional and dereferenced below, so a missing value has to stop the test here.
    ASSERT_TRUE(t.caps.has_value());
    EXPECT_EQ(t.caps->min_output_size.cx, w.minW) << i;
    EXPECT_EQ(t.caps->min_output_size.cy, w.minH) << i;
    EXPECT_EQ(t.caps->max_output_size.cx, w.w) << i;
    EXPECT_EQ(t.caps->output_granularity_x, w.gx) << i;
    EXPECT_EQ(t.caps->output_granularity_y, w.gy) << i;
    EXPECT_EQ(t.caps->min_frame_interval, w.minI) << i;
    EXPECT_EQ(t.caps->max_frame_interval, w.maxI) << i;
  }
}

TEST_F(V4l2Test, TheEnumeratorListsTheCameraAfterTheScriptedDevices) {
  cap::test_device scripted;
  scripted.friendly_name = u"Pattern";
  cap::add_test_device(scripted);
  cap::create_dev_enum* devEnum = nullptr;
  ASSERT_EQ(cap::co_create_instance(cap::clsid_system_device_enum, nullptr, cap::clsctx_inproc_server,
                                    cap::iid_create_dev_enum, reinterpret_cast<void**>(&devEnum)),
            cap::s_ok);
  cap::enum_moniker* monikers = nullptr;
  ASSERT_EQ(devEnum->create_class_enumerator(cap::clsid_video_input_device_category, &monikers, 0), cap::s_ok);
  std::vector<std::u16string> names;
  cap::moniker* m = nullptr;
  // Each moniker and bag handed out is released inside the loop; the enumerator goes only after
  // the last one.
  while (monikers->next(1, &m, nullptr) == cap::s_ok) {
    cap::property_bag* bag = nullptr;
    ASSERT_EQ(m->bind_to_storage(nullptr, nullptr, cap::iid_property_bag, reinterpret_cast<void**>(&bag)), cap::s_ok);
    cap::variant v;
    bag->read(u"FriendlyName", &v);
    names.push_back(v.bstr);
    bag->release();
    m->release();
  }
  monikers->release();
  devEnum->release();
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Pattern", u"Scripted UVC Camera"}));
  cap::clear_test_devices();
}

// The camera's capture pin as a graph builder finds it.
cap::am_stream_config* CameraStreamConfig(cap::base_filter** filter) {
  // Takes the first moniker listed, which is the camera only while no scripted device is
  // registered. The caller must release both the filter and the returned config.
  cap::create_dev_enum* devEnum = nullptr;
  cap::co_create_instance(cap::clsid_system_device_enum, nullptr, cap::clsctx_inproc_server, cap::iid_create_dev_enum,
                          reinterpret_cast<void**>(&devEnum));
  cap::enum_moniker* monikers = nullptr;
  devEnum->create_class_enumerator(cap::clsid_video_input_device_category, &monikers, 0);
  cap::moniker* m = nullptr;
  monikers->next(1, &m, nullptr);
  m->bind_to_object(nullptr, nullptr, cap::iid_base_filter, reinterpret_cast<void**>(filter));
  m->release();
  monikers->release();
  devEnum->release();
  cap::enum_pins* pins = nullptr;
  (*filter)->enum_pins(&pins);
  cap::pin* p = nullptr;
  pins->next(1, &p, nullptr);
  pins->release();
  cap::am_stream_config* config = nullptr;
  p->query_interface(cap::iid_am_stream_config, reinterpret_cast<void**>(&config));
  p->release();
  return config;
}

TEST_F(V4l2Test, SetFormatTellsTheCameraItsFormatSizeAndRate) {
  cap::base_filter* filter = nullptr;
  cap::am_stream_config* config = CameraStreamConfig(&filter);
  ASSERT_NE(config, nullptr);
  cap::am_media_type* type = nullptr;
  cap::video_stream_config_caps caps{};
  // Index 2 is the stepwise entry, so other sizes within its range may be requested by editing the
  // returned header.
  ASSERT_EQ(config->get_stream_caps(2, &type, reinterpret_cast<uint8_t*>(&caps)), cap::s_ok);  // Motion JPEG
  auto* v = reinterpret_cast<cap::video_info_header*>(type->pb_format);
  // 1280 by 720 lies on the grid: (1280 - 160) / 16 = 70 and (720 - 120) / 8 = 75, both whole.
  v->bmi_header.bi_width = 1280;
  v->bmi_header.bi_height = 720;
  v->avg_time_per_frame = 666667;
  ASSERT_EQ(config->set_format(type), cap::s_ok);
  const auto& st = cap::fixtures::scripted_state();
  EXPECT_EQ(st.pixelformat, uint32_t(V4L2_PIX_FMT_MJPEG));
  EXPECT_EQ(st.width, 1280u);
  EXPECT_EQ(st.height, 720u);
  EXPECT_EQ(st.timeperframe.numerator, 666667u);
  EXPECT_EQ(st.timeperframe.denominator, 10000000u);
  // A size off the camera's grid is answered with another size: refused.
  v->bmi_header.bi_width = 1000;
  EXPECT_EQ(config->set_format(type), cap::vfw_e_type_not_accepted);
  type->subtype = cap::mediasubtype_nv12;  // a format the camera does not have
  // 640 is back on the grid, (640 - 160) / 16 = 30, which leaves the format as the only reason for
  // the refusal.
  v->bmi_header.bi_width = 640;
  EXPECT_EQ(config->set_format(type), cap::vfw_e_type_not_accepted);
  cap::delete_media_type(type);
  config->release();
  filter->release();
}

}  // namespace
}  // namespace v4l2_test_cases
