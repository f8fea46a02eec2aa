/*
 * Tests the capture library's device enumeration, filter graph, stream configuration, interface
 * table, fault injection and wave-in queries on devices that exist only in memory. A test
 * registers its devices first, then creates the system objects and walks from enumerator to
 * moniker to property bag or filter. Registered devices and injections are shared by the whole
 * process, so the fixture clears them before and after each test. The fixture also compares the
 * number of live objects, which makes a forgotten release a test failure.
 */
#include "platform/capture/capture.h"
#include "platform/capture/testing/v4l2_scripted.h"

#include <gtest/gtest.h>

namespace capture_test_cases {

namespace cap = plat::capture;

namespace {

class PlatCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cap::set_v4l2_calls_for_testing(&cap::fixtures::no_cameras());  // only the scripted devices
    cap::set_alsa_listing_for_testing(false);
    cap::clear_test_devices();
    cap::clear_injections();
    // Taken after the clearing, so that the baseline holds nothing left over from an earlier test.
    live_ = cap::live_objects();
  }
  void TearDown() override {
    cap::clear_test_devices();
    cap::clear_injections();
    // Every reference a test obtained must be released by now; one pointer too many shows up here,
    // not where it was taken.
    EXPECT_EQ(cap::live_objects(), live_);
  }
  // Returns a reference that the caller must release. EXPECT is used because gtest's ASSERT macros
  // can't leave a function that returns a value.
  template <class T>
  T* Create(const cap::guid& clsid, const cap::guid& iid) {
    T* out = nullptr;
    EXPECT_EQ(cap::co_create_instance(clsid, nullptr, cap::clsctx_inproc_server, iid, reinterpret_cast<void**>(&out)),
              cap::s_ok);
    return out;
  }
  int live_ = 0;
};

// A camera with one type, YUY2 640x480. The interval is in units of 100 ns: 10000000 / 333333 is
// about 30 frames a second. All these cameras share one device path, so only the name tells them
// apart.
cap::test_device Camera(std::u16string name) {
  cap::test_device d;
  d.friendly_name = std::move(name);
  d.device_path = u"\\\\?\\usb#vid_046d&pid_0853#1#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
  d.media_types.push_back({cap::mediasubtype_yuy2, 640, 480, 333333, false, 0, std::nullopt});
  return d;
}

TEST_F(PlatCaptureTest, ClassEnumeratorListsDevicesOfItsCategoryOnly) {
  cap::add_test_device(Camera(u"Cam A"));
  cap::test_device mic;
  mic.audio = true;
  mic.friendly_name = u"Mic";
  mic.audio_formats = {{2, 48000, 16}};
  cap::add_test_device(mic);
  // The microphone stands between the two cameras, so the enumerator has to step over it and still
  // reach the second one.
  cap::add_test_device(Camera(u"Cam B"));

  auto* devEnum = Create<cap::create_dev_enum>(cap::clsid_system_device_enum, cap::iid_create_dev_enum);
  cap::enum_moniker* monikers = nullptr;
  ASSERT_EQ(devEnum->create_class_enumerator(cap::clsid_video_input_device_category, &monikers, 0), cap::s_ok);
  std::vector<std::u16string> names;
  cap::moniker* m = nullptr;
  uint32_t got = 0;
  while (monikers->next(1, &m, &got) == cap::s_ok) {
    cap::property_bag* bag = nullptr;
    ASSERT_EQ(m->bind_to_storage(nullptr, nullptr, cap::iid_property_bag, reinterpret_cast<void**>(&bag)), cap::s_ok);
    cap::variant v;
    ASSERT_EQ(bag->read(u"FriendlyName", &v), cap::s_ok);
    names.push_back(v.bstr);
    // WaveInId belongs to audio devices; a camera's bag must refuse the name rather than give an
    // empty value.
    EXPECT_EQ(bag->read(u"WaveInId", &v), cap::e_invalidarg);
    bag->release();
    m->release();
  }
  monikers->release();
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Cam A", u"Cam B"}));

  cap::clear_test_devices();
  // An empty category is s_false, not an error, and gives no enumerator. The variable still holds
  // the released pointer from above, so the null check proves that the call overwrites it.
  EXPECT_EQ(devEnum->create_class_enumerator(cap::clsid_video_input_device_category, &monikers, 0), cap::s_false);
  EXPECT_EQ(monikers, nullptr);
  devEnum->release();
}

TEST_F(PlatCaptureTest, GlobalTableHandsTheMonikerBackAndRevokeDropsIt) {
  cap::add_test_device(Camera(u"Cam"));
  auto* devEnum = Create<cap::create_dev_enum>(cap::clsid_system_device_enum, cap::iid_create_dev_enum);
  cap::enum_moniker* monikers = nullptr;
  ASSERT_EQ(devEnum->create_class_enumerator(cap::clsid_video_input_device_category, &monikers, 0), cap::s_ok);
  cap::moniker* m = nullptr;
  // The count may be null when a single moniker is asked for.
  ASSERT_EQ(monikers->next(1, &m, nullptr), cap::s_ok);
  auto* table = Create<cap::global_interface_table>(cap::clsid_std_global_interface_table, cap::iid_global_interface_table);
  uint32_t cookie = 0;
  ASSERT_EQ(table->register_interface_in_global(m, cap::iid_moniker, &cookie), cap::s_ok);
  cap::moniker* back = nullptr;
  ASSERT_EQ(table->get_interface_from_global(cookie, cap::iid_moniker, reinterpret_cast<void**>(&back)), cap::s_ok);
  EXPECT_EQ(back, m);
  // The table handed out a reference of its own, which is released separately from m.
  back->release();
  EXPECT_EQ(table->revoke_interface_from_global(cookie), cap::s_ok);
  // Revoking ends the cookie at once, although m itself is still alive.
  EXPECT_EQ(table->get_interface_from_global(cookie, cap::iid_moniker, reinterpret_cast<void**>(&back)), cap::e_invalidarg);
  table->release();
  m->release();
  monikers->release();
  devEnum->release();
}

TEST_F(PlatCaptureTest, CapturePinReportsStreamCapabilitiesAndKeepsTheFormatSet) {
  cap::test_device d = Camera(u"Cam");
  cap::video_stream_config_caps caps{};
  caps.min_output_size = {320, 240};
  caps.max_output_size = {1920, 1080};
  caps.output_granularity_x = caps.output_granularity_y = 8;
  caps.min_frame_interval = 333333;
  caps.max_frame_interval = 666666;
  // This becomes type 1, after the YUY2 type 0 that Camera() adds. The fifth value is true here
  // and false there; the type is expected to come back as format_videoinfo2.
  d.media_types.push_back({cap::mediasubtype_mjpg, 1280, 720, 333333, true, 0, caps});
  cap::add_test_device(d);
  auto* devEnum = Create<cap::create_dev_enum>(cap::clsid_system_device_enum, cap::iid_create_dev_enum);
  cap::enum_moniker* monikers = nullptr;
  ASSERT_EQ(devEnum->create_class_enumerator(cap::clsid_video_input_device_category, &monikers, 0), cap::s_ok);
  cap::moniker* m = nullptr;
  ASSERT_EQ(monikers->next(1, &m, nullptr), cap::s_ok);
  cap::base_filter* filter = nullptr;
  ASSERT_EQ(m->bind_to_object(nullptr, nullptr, cap::iid_base_filter, reinterpret_cast<void**>(&filter)), cap::s_ok);

  auto* graph = Create<cap::filter_graph>(cap::clsid_filter_graph, cap::iid_filter_graph);
  auto* builder = Create<cap::capture_graph_builder2>(cap::clsid_capture_graph_builder2, cap::iid_capture_graph_builder2);
  ASSERT_EQ(builder->set_filtergraph(graph), cap::s_ok);
  ASSERT_EQ(graph->add_filter(filter, u"Cam"), cap::s_ok);
  cap::filter_info info{};
  ASSERT_EQ(filter->query_filter_info(&info), cap::s_ok);
  EXPECT_EQ(std::u16string(info.name), u"Cam");
  EXPECT_EQ(info.graph, graph);
  // query_filter_info adds a reference to the graph it reports, and the caller has to release it.
  info.graph->release();

  cap::pin* pin = nullptr;
  ASSERT_EQ(builder->find_pin(filter, cap::pindir_output, &cap::pin_category_capture, &cap::mediatype_video, 1, 0, &pin),
            cap::s_ok);
  cap::pin* audioPin = nullptr;
  // A camera has no audio pin: the search must fail and leave the pointer null.
  EXPECT_NE(builder->find_pin(filter, cap::pindir_output, &cap::pin_category_capture, &cap::mediatype_audio, 1, 0, &audioPin),
            cap::s_ok);
  EXPECT_EQ(audioPin, nullptr);
  cap::am_stream_config* config = nullptr;
  ASSERT_EQ(builder->find_interface(&cap::pin_category_capture, &cap::mediatype_video, filter, cap::iid_am_stream_config,
                                    reinterpret_cast<void**>(&config)),
            cap::s_ok);
  int32_t count = 0, size = 0;
  ASSERT_EQ(config->get_number_of_capabilities(&count, &size), cap::s_ok);
  EXPECT_EQ(count, 2);
  // The size in bytes of the capabilities structure, which the buffer given to get_stream_caps
  // must be able to hold.
  EXPECT_EQ(size, 128);
  cap::am_media_type* type = nullptr;
  cap::video_stream_config_caps got{};
  ASSERT_EQ(config->get_stream_caps(1, &type, reinterpret_cast<uint8_t*>(&got)), cap::s_ok);
  EXPECT_EQ(type->subtype, cap::mediasubtype_mjpg);
  EXPECT_EQ(type->formattype, cap::format_videoinfo2);
  EXPECT_EQ(got.max_output_size.cx, 1920);
  ASSERT_EQ(config->set_format(type), cap::s_ok);
  // The type is deleted before the format is read back, so get_format can only pass if the pin
  // kept its own copy.
  cap::delete_media_type(type);
  ASSERT_EQ(config->get_format(&type), cap::s_ok);
  EXPECT_EQ(type->subtype, cap::mediasubtype_mjpg);
  cap::delete_media_type(type);

  config->release();
  pin->release();
  builder->release();
  graph->release();
  filter->release();
  m->release();
  monikers->release();
  devEnum->release();
}

TEST_F(PlatCaptureTest, InjectedFaultRaisesAndInjectedResultAnswers) {
  cap::inject_call_fault("AddFilter");
  auto* graph = Create<cap::filter_graph>(cap::clsid_filter_graph, cap::iid_filter_graph);
  EXPECT_THROW(graph->add_filter(nullptr, u"x"), cap::call_fault);
  cap::inject_call_result("AddFilter", cap::e_outofmemory, 2);
  // The result was injected for two calls. The third reaches the real method, which answers
  // e_pointer for the null filter; this also shows that the fault above was used up by one call.
  EXPECT_EQ(graph->add_filter(nullptr, u"x"), cap::e_outofmemory);
  EXPECT_EQ(graph->add_filter(nullptr, u"x"), cap::e_outofmemory);
  EXPECT_EQ(graph->add_filter(nullptr, u"x"), cap::e_pointer);
  graph->release();
}

TEST_F(PlatCaptureTest, WaveInMessageGivesTheInterfacePathOfAKnownId) {
  cap::test_device mic;
  mic.audio = true;
  mic.wave_in_id = 3;
  mic.wave_in_interface = u"\\\\?\\usb#vid_0d8c&pid_0014&mi_00#x";
  cap::add_test_device(mic);
  uint32_t size = 0;
  ASSERT_EQ(cap::wave_in_message(3, cap::drv_query_device_interface_size, reinterpret_cast<uintptr_t>(&size), 0),
            cap::mmsyserr_noerror);
  // The size is in bytes, and a char16_t takes two.
  std::vector<char16_t> path(size / 2);
  ASSERT_EQ(cap::wave_in_message(3, cap::drv_query_device_interface, reinterpret_cast<uintptr_t>(path.data()), size),
            cap::mmsyserr_noerror);
  // The string is built up to the first null, so the reported size has to include the terminator.
  EXPECT_EQ(std::u16string(path.data()), *mic.wave_in_interface);
  // No device has id 4, so the query must fail.
  EXPECT_NE(cap::wave_in_message(4, cap::drv_query_device_interface_size, reinterpret_cast<uintptr_t>(&size), 0),
            cap::mmsyserr_noerror);
}

}  // namespace
}  // namespace capture_test_cases
