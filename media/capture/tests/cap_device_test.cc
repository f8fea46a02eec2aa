#include "media/capture/cap_device.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "media/capture/capture_test_support.h"
#include "media/capture/ds_guarded.h"

namespace Pelam {
namespace cap_device_test_cases {
namespace {

using cap::test_device;

class CapDeviceTest : public CaptureDeviceFixture {};

std::string NameOf(IVideoCapDevice* d) {
  int length = 0;
  if (d->GetName(nullptr, &length) != PELAM_OK) return "<fail>";
  std::string s(static_cast<size_t>(length), '\0');
  EXPECT_EQ(d->GetName(s.data(), &length), PELAM_OK);
  s.resize(static_cast<size_t>(length > 0 ? length - 1 : 0));
  return s;
}

TEST_F(CapDeviceTest, NameAndPathAreHandedOutAsUtf8WithTheSizeRules) {
  test_device d = UsbCamera(u"Kam\u00e9ra HD", 0x1234, 0x5678);
  auto dev = MakeVideoDevice(d);
  ASSERT_TRUE(dev);
  int length = -1;
  EXPECT_EQ(dev->GetName(nullptr, &length), PELAM_OK);
  EXPECT_EQ(length, 11);  // "Kaméra HD" in UTF-8 plus the terminator
  char small[4];
  length = sizeof small;
  EXPECT_EQ(dev->GetName(small, &length), PELAM_OK);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(NameOf(dev.get()), "Kam\xc3\xa9ra HD");
  EXPECT_EQ(dev->GetName(nullptr, nullptr), PELAM_E_INVALIDARG);
  char path[256];
  length = sizeof path;
  ASSERT_EQ(dev->GetPath(path, &length), PELAM_OK);
  EXPECT_STREQ(path, "\\\\?\\usb#vid_1234&pid_5678&mi_00#7&1a2b#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global");
  int reserved = 7;
  EXPECT_EQ(dev->GetReservedValue(&reserved), PELAM_OK);
  EXPECT_EQ(reserved, 0);
}

TEST_F(CapDeviceTest, UnreadableFriendlyNameIsNameless) {
  test_device d = UsbCamera(u"x", 1, 2);
  d.friendly_name.reset();
  auto dev = MakeVideoDevice(d);
  ASSERT_TRUE(dev);
  EXPECT_EQ(NameOf(dev.get()), "nameless");
}

TEST_F(CapDeviceTest, WithoutPropertyBagNameAndIdsFailButThePathFallsBackToTheDisplayName) {
  test_device d = UsbCamera(u"x", 0x046D, 0x0853);
  d.no_property_bag = true;
  d.display_name = u"@device:pnp:\\\\?\\usb#vid_046d&pid_0853#1";
  auto dev = MakeVideoDevice(d);
  ASSERT_TRUE(dev);
  int length = 0;
  EXPECT_EQ(dev->GetName(nullptr, &length), PELAM_E_FAIL);
  EXPECT_EQ(dev->GetPath(nullptr, &length), PELAM_OK);
  EXPECT_EQ(dev->IsSamePath(u"@DEVICE:PNP:\\\\?\\USB#VID_046D&PID_0853#1"), PELAM_OK);
  int vid = 0, pid = 0;
  EXPECT_EQ(dev->GetUsbIds(&vid, &pid), PELAM_E_FAIL);  // the display name is no USB path
}

TEST_F(CapDeviceTest, IsSamePathRewritesOnlyTheDevicesCaptureClass) {
  auto captureListed = MakeVideoDevice(UsbCamera(u"a", 1, 2));
  const char16_t* videoForm = u"\\\\?\\USB#VID_1234&PID_5678&MI_00#7&1A2B#{6994ad05-93ef-11d0-a3cc-00a0c9223196}\\global";
  ASSERT_TRUE(captureListed);
  EXPECT_EQ(captureListed->IsSamePath(u"\\\\?\\usb#vid_0001&pid_0002&mi_00#7&1a2b#{65E8773D-8F56-11D0-A3B9-00A0C9223196}\\GLOBAL"),
            PELAM_OK);
  test_device videoListed = UsbCamera(u"b", 0x1234, 0x5678);
  videoListed.device_path = std::u16string(videoForm);
  auto dev2 = MakeVideoDevice(videoListed);
  ASSERT_TRUE(dev2);
  // The video-class device does not find a path written with the capture class.
  EXPECT_EQ(dev2->IsSamePath(u"\\\\?\\usb#vid_1234&pid_5678&mi_00#7&1a2b#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global"),
            PELAM_S_FALSE);
  auto dev3 = MakeVideoDevice(UsbCamera(u"c", 0x1234, 0x5678));
  EXPECT_EQ(dev3->IsSamePath(videoForm), PELAM_OK);
  EXPECT_EQ(dev3->IsSamePath(nullptr), PELAM_E_INVALIDARG);
  EXPECT_EQ(dev3->IsSamePath(u"\\\\?\\usb#vid_1234"), PELAM_S_FALSE);
}

TEST_F(CapDeviceTest, UsbIdsAndCameraType) {
  auto dev = MakeVideoDevice(UsbCamera(u"Room Cam", 0x046D, 0x0853));
  ASSERT_TRUE(dev);
  int vid = 0, pid = 0;
  ASSERT_EQ(dev->GetUsbIds(&vid, &pid), PELAM_OK);
  EXPECT_EQ(vid, 0x046D);
  EXPECT_EQ(pid, 0x0853);
  int type = -1;
  ASSERT_EQ(dev->GetCameraType(&type), PELAM_OK);
  EXPECT_EQ(type, 3);
  auto named = MakeVideoDevice(UsbCamera(u"BCC950 ConferenceCam", 0x046D, 0x0853));
  ASSERT_EQ(named->GetCameraType(&type), PELAM_OK);
  EXPECT_EQ(type, 2);  // the name list comes first
}

TEST(CapIdentityTest, CameraTypeTable) {
  const std::u16string usb = u"\\\\?\\usb#vid_1ce2&pid_4888&mi_00#x";
  const std::u16string other = u"\\\\?\\usb#vid_1111&pid_2222#x";
  struct Case {
    std::u16string name;
    std::u16string path;
    int type;
  } cases[] = {
      {u"Logitech HD Pro", other, 2},          // "HD" and a maker, case-sensitive
      {u"logitech hd pro", other, 0},          // neither in lower case
      {u"microsoft lifecam cinema x", other, 2},  // prefixes ignore case
      {u"Big USB3.0 Cam", other, 2},
      {u"My Conference Room", u"", 2},
      {u"Plain", u"@device:sw:{x}\\{y}", 0},
      {u"Plain", usb, 1},
      {u"Plain", u"\\\\?\\usb#vid_2b93&pid_0002#x", 3},
      {u"Plain", other, 0},
      {u"FaceTime HD Camera", u"", 2},
      {u"Live! Cam Sync HD", u"", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(ComputeCameraType(c.name, c.path), c.type) << std::string(c.name.begin(), c.name.end());
}

TEST(CapIdentityTest, CameraClassTable) {
  const std::u16string usb = u"\\\\?\\usb#vid_046d&pid_0825#x";
  const std::u16string other = u"\\\\?\\usb#vid_1111&pid_2222#x";
  struct Case {
    std::u16string name;
    std::u16string identity;
    int cls;
  } cases[] = {
      {u"Anything", u"@device:sw:{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\{1}", 0},
      {u"varycam", other, 0},
      {u"screen-capture-recorder", other, 0},
      {u"OBS Virtual Camera", usb, 0},
      {u"Cam MAGIC", usb, 0},
      {u"Multiplexer", usb, 0},
      {u"INTEGRATED CAMERA", usb, 1},
      {u"HP Integrated Webcam", other, 1},
      {u"Webcam C920", usb, 3},
      {u"Webcam", other, 2},
      {u"Webcam", u"\\\\?\\pci#ven_1131", 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ComputeCameraClass(c.identity, c.name), c.cls) << std::string(c.name.begin(), c.name.end());
}

TEST(CapIdentityTest, UsbIdParsing) {
  int v = 0, p = 0;
  EXPECT_TRUE(ParseUsbIds(u"\\\\?\\USB#VID_046D&PID_0853&MI_00", &v, &p));
  EXPECT_EQ(v, 0x046D);
  EXPECT_EQ(p, 0x0853);
  EXPECT_TRUE(ParseUsbIds(u"\\\\?\\usb#vid_4b&pid_f#x", &v, &p));
  EXPECT_EQ(v, 0x4B);
  EXPECT_EQ(p, 0xF);
  EXPECT_FALSE(ParseUsbIds(u"\\\\?\\usb#vid_&pid_0853", &v, &p));
  EXPECT_FALSE(ParseUsbIds(u"\\\\?\\usb#vid_046d&pi_0853", &v, &p));
  EXPECT_FALSE(ParseUsbIds(u"\\\\?\\pci#ven_1131&dev_7160", &v, &p));
  EXPECT_FALSE(ParseUsbIds(u"@device:sw:{1}", &v, &p));
}

TEST_F(CapDeviceTest, SoftwareSourceHasClassZeroAndNoIds) {
  test_device d;
  d.friendly_name = u"Screen source";
  d.display_name = u"@device:sw:{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\{12345678-1234-1234-1234-123456789ABC}";
  d.media_types.push_back({cap::mediasubtype_rgb24, 640, 480, 333333, false, 0, std::nullopt});
  auto dev = MakeVideoDevice(d);
  ASSERT_TRUE(dev);
  auto* ds = static_cast<CDSVideoCapDevice*>(dev.get());
  EXPECT_EQ(ds->GetCameraClass(), 0);
  int vid = 0, pid = 0;
  EXPECT_EQ(dev->GetUsbIds(&vid, &pid), PELAM_E_FAIL);
  char path[256];
  int length = sizeof path;
  ASSERT_EQ(dev->GetPath(path, &length), PELAM_OK);
  EXPECT_STREQ(path, "@device:sw:{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\{12345678-1234-1234-1234-123456789ABC}");
}

// Each rule keeps exactly its capabilities of one mixed list.
TEST(CapSpecialFormatTest, EachRuleKeepsExactlyItsCapabilities) {
  const std::vector<VideoCapFormat> all = {
      {kCapFormatYUY2, 0, 640, 480, 30, 30},   {kCapFormatMJPG, 0, 640, 480, 30, 30},
      {kCapFormatYUY2, 0, 1280, 720, 30, 30},  {kCapFormatMJPG, 0, 1280, 720, 30, 30},
      {kCapFormatNV12, 0, 1920, 1080, 30, 30}, {kCapFormatI420, 0, 1920, 1080, 30, 30},
      {kCapFormatNV12, 0, 1920, 1440, 30, 30}, {kCapFormatYUY2, 0, 1920, 1440, 30, 30},
  };
  const std::vector<std::vector<int>> kept = {
      {4, 5}, {2, 3, 4, 5}, {2, 3, 4, 5}, {2, 3}, {0, 2, 4, 5, 6, 7}, {0, 2, 4, 6, 7}, {0, 2, 3, 4, 5, 6, 7},
  };
  const SpecialFmtRule* rules = SpecialFmtRules();
  for (int r = 0; r < 7; ++r) {
    std::vector<int> got;
    for (int i = 0; i < int(all.size()); ++i) {
      if (rules[r].keep(all[size_t(i)])) got.push_back(i);
    }
    EXPECT_EQ(got, kept[size_t(r)]) << "rule " << r;
  }
}

TEST(CapSpecialFormatTest, DetectorsMatchTheirHardware) {
  struct Case {
    std::u16string identity;
    std::u16string name;
    int rule;
  } cases[] = {
      {u"\\\\?\\PCI#VEN_1131&DEV_7160&SUBSYS_12ABF50A&REV_03#6&18CE0A54&0&000800E1#{e5323777-f976-4f5b-9b55-b94699c46e44}\\{6f814be9-9af6-43cf-9249-c0340100021c}",
       u"x", 0},
      {u"\\\\?\\usb#vid_04b4&pid_00f9#1", u"x", 1},
      {u"\\\\?\\usb#vid_03b4&pid_02f9#1", u"x", 2},
      {u"\\\\?\\usb#vid_095d&pid_9101#1", u"Polycom CX5000 Active Speaker Video", 3},
      {u"\\\\?\\usb#vid_095d&pid_9101#1", u"Other name", -1},
      {u"\\\\?\\usb#vid_04f2&pid_b169#1", u"x", 4},
      {u"\\\\?\\display#int3470#4&12e90977&0&uid13424#{e5323777-f976-4f5b-9b55-b94699c46e44}\\{8f80ed42-946e-4a08-a7c4-b34db9e5d536}",
       u"x", 5},
      {u"\\\\?\\usb#vid_1778&pid_0208#1", u"x", 6},
      {u"\\\\?\\usb#vid_1778&pid_0209#1", u"x", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(DetectSpecialFmtRule(c.identity, c.name), c.rule);
}

TEST_F(CapDeviceTest, RuleFiveDropsEveryMjpegAndI420Capability) {
  test_device d;
  d.friendly_name = u"Sensor";
  d.device_path =
      u"\\\\?\\display#int3470#4&12e90977&0&uid13424#{e5323777-f976-4f5b-9b55-b94699c46e44}\\{649de5b5-df74-4c87-a104-168e88f607dc}";
  for (auto [w, h] : {std::pair{1920, 1080}, std::pair{1280, 720}, std::pair{640, 480}}) {
    d.media_types.push_back({cap::mediasubtype_mjpg, w, h, 333333, false, 0, std::nullopt});
    d.media_types.push_back({cap::mediasubtype_i420, w, h, 333333, false, 0, std::nullopt});
    d.media_types.push_back({cap::mediasubtype_yuy2, w, h, 333333, false, 0, std::nullopt});
    d.media_types.push_back({cap::mediasubtype_nv12, w, h, 333333, false, 0, std::nullopt});
  }
  auto dev = MakeVideoDevice(d);
  ASSERT_TRUE(dev);
  std::vector<std::tuple<int, int, int>> got;
  VideoCapFormat f{};
  for (unsigned i = 0; dev->GetCapability(i, &f) == PELAM_OK; ++i) got.emplace_back(f.format, f.width, f.height);
  EXPECT_EQ(got, (std::vector<std::tuple<int, int, int>>{{kCapFormatNV12, 1920, 1080},
                                                         {kCapFormatYUY2, 1280, 720},
                                                         {kCapFormatYUY2, 640, 480}}));
}

TEST_F(CapDeviceTest, PropertyPagesAreShownWithTheTitleOrTheFiltersName) {
  test_device d = UsbCamera(u"Pages Cam", 1, 2);
  d.property_pages = {cap::make_guid("71F96464-78F3-11D0-A18C-00A0C9118956")};
  auto dev = MakeVideoDevice(d);
  ASSERT_TRUE(dev);
  EXPECT_EQ(dev->HasPropertyPages(), PELAM_OK);
  int owner = 0;
  ASSERT_EQ(dev->ShowPropertyPages("R\xc3\xa4ume", 1, &owner), PELAM_OK);
  auto call = cap::last_property_frame();
  EXPECT_EQ(call.calls, 1);
  EXPECT_EQ(call.caption, u"R\u00e4ume");
  EXPECT_EQ(call.object_count, 1u);
  EXPECT_EQ(call.pages, d.property_pages);
  EXPECT_EQ(call.owner, &owner);
  ASSERT_EQ(dev->ShowPropertyPages(nullptr, 0, nullptr), PELAM_OK);
  EXPECT_EQ(cap::last_property_frame().caption, u"Pages Cam");

  auto none = MakeVideoDevice(UsbCamera(u"No pages", 1, 2));
  EXPECT_EQ(none->HasPropertyPages(), PELAM_S_FALSE);
  EXPECT_EQ(none->ShowPropertyPages("t", 1, nullptr), PELAM_E_FAIL);
  test_device unbound = UsbCamera(u"Unbound", 1, 2);
  unbound.bind_fails = true;
  auto dev3 = MakeVideoDevice(unbound);
  EXPECT_EQ(dev3->HasPropertyPages(), PELAM_E_FAIL);
}

TEST_F(CapDeviceTest, AnotherThreadReachesTheMonikerThroughTheTable) {
  auto dev = MakeVideoDevice(UsbCamera(u"Shared Cam", 1, 2));
  ASSERT_TRUE(dev);
  std::string name;
  std::thread other([&] { name = NameOf(dev.get()); });
  other.join();
  EXPECT_EQ(name, "Shared Cam");
}

TEST_F(CapDeviceTest, FailedOrFaultingRegistrationFailsCreation) {
  cap::inject_call_fault("RegisterInterfaceInGlobal");
  EXPECT_FALSE(MakeVideoDevice(UsbCamera(u"a", 1, 2)));
  cap::inject_call_result("RegisterInterfaceInGlobal", cap::e_outofmemory);
  EXPECT_FALSE(MakeVideoDevice(UsbCamera(u"b", 1, 2)));
  EXPECT_EQ(CDSVideoCapDevice::Create(nullptr, nullptr), PELAM_E_INVALIDARG);
  IVideoCapDevice* out = nullptr;
  EXPECT_EQ(CDSVideoCapDevice::Create(nullptr, &out), PELAM_E_FAIL);
}

TEST_F(CapDeviceTest, QueryInterfaceAnswersTheDeviceFaces) {
  auto dev = MakeVideoDevice(UsbCamera(u"a", 1, 2));
  CTqnPtr<IVideoCapDeviceWin> win;
  ASSERT_EQ(dev->QueryInterface(IVideoCapDeviceWin::kIID, win.ReceiveVoid()), PELAM_OK);
  int method = -1;
  EXPECT_EQ(win->GetCaptureMethod(&method), PELAM_OK);
  EXPECT_EQ(method, 0);
  IVideoCapDevice* twin = nullptr;
  int mf = 1;
  // Media Foundation lists the same camera: its device is the twin.
  ASSERT_EQ(win->GetDeviceForMethod(&mf, &twin), PELAM_OK);
  CTqnPtr<IVideoCapDeviceWin> twinWin;
  ASSERT_EQ(twin->QueryInterface(IVideoCapDeviceWin::kIID, twinWin.ReceiveVoid()), PELAM_OK);
  EXPECT_EQ(twinWin->GetCaptureMethod(&method), PELAM_OK);
  EXPECT_EQ(method, 1);
  twin->Release();
  EXPECT_EQ(win->GetDeviceForMethod(&mf, nullptr), PELAM_E_INVALIDARG);
  void* none = nullptr;
  EXPECT_EQ(dev->QueryInterface(IVideoCapDeviceMaker::kIID, &none), PELAM_E_NOINTERFACE);
}

// Each guarded call reports a fault of the call it makes through its flag and E_FAIL, and a
// plain failure through the call's own result with the flag clear.
TEST_F(CapDeviceTest, GuardedCallsTurnFaultsIntoAFlag) {
  cap::add_test_device(UsbCamera(u"Guarded", 1, 2));
  cap::create_dev_enum* devEnum = nullptr;
  ASSERT_EQ(cap::co_create_instance(cap::clsid_system_device_enum, nullptr, cap::clsctx_inproc_server,
                                    cap::iid_create_dev_enum, reinterpret_cast<void**>(&devEnum)),
            cap::s_ok);
  cap::enum_moniker* monikers = nullptr;
  int fault = -1;
  ASSERT_EQ(SehCreateClassEnumerator(devEnum, cap::clsid_video_input_device_category, &monikers, &fault), cap::s_ok);
  EXPECT_EQ(fault, 0);
  cap::moniker* m = nullptr;
  ASSERT_EQ(monikers->next(1, &m, nullptr), cap::s_ok);
  cap::base_filter* filter = nullptr;
  ASSERT_EQ(SehBindToFilter(m, &filter, &fault), cap::s_ok);
  cap::filter_graph* graph = nullptr;
  cap::capture_graph_builder2* builder = nullptr;
  cap::global_interface_table* table = nullptr;
  cap::co_create_instance(cap::clsid_filter_graph, nullptr, cap::clsctx_inproc_server, cap::iid_filter_graph,
                          reinterpret_cast<void**>(&graph));
  cap::co_create_instance(cap::clsid_capture_graph_builder2, nullptr, cap::clsctx_inproc_server,
                          cap::iid_capture_graph_builder2, reinterpret_cast<void**>(&builder));
  cap::co_create_instance(cap::clsid_std_global_interface_table, nullptr, cap::clsctx_inproc_server,
                          cap::iid_global_interface_table, reinterpret_cast<void**>(&table));
  builder->set_filtergraph(graph);

  struct Case {
    const char* call;
    std::function<cap::hresult(int*)> run;
  } cases[] = {
      {"CreateClassEnumerator",
       [&](int* f) {
         cap::enum_moniker* e = nullptr;
         const cap::hresult hr = SehCreateClassEnumerator(devEnum, cap::clsid_video_input_device_category, &e, f);
         if (e) e->release();
         return hr;
       }},
      {"BindToObject",
       [&](int* f) {
         cap::base_filter* b = nullptr;
         const cap::hresult hr = SehBindToFilter(m, &b, f);
         if (b) b->release();
         return hr;
       }},
      {"AddFilter", [&](int* f) { return SehAddFilter(graph, filter, u"Guarded", f); }},
      {"FindPin",
       [&](int* f) {
         cap::pin* p = nullptr;
         const cap::hresult hr = SehFindCapturePin(builder, filter, cap::mediatype_video, &p, f);
         if (p) p->release();
         return hr;
       }},
      {"FindInterface",
       [&](int* f) {
         cap::am_stream_config* c = nullptr;
         const cap::hresult hr = SehFindStreamConfig(builder, cap::mediatype_video, filter, &c, f);
         if (c) c->release();
         return hr;
       }},
      {"RegisterInterfaceInGlobal",
       [&](int* f) {
         uint32_t cookie = 0;
         const cap::hresult hr = SehRegisterMoniker(table, m, &cookie, f);
         if (cookie) table->revoke_interface_from_global(cookie);
         return hr;
       }},
  };
  for (const auto& c : cases) {
    cap::inject_call_fault(c.call);
    fault = 0;
    EXPECT_EQ(c.run(&fault), cap::e_fail) << c.call;
    EXPECT_EQ(fault, 1) << c.call;
    cap::inject_call_result(c.call, cap::e_outofmemory);
    EXPECT_EQ(c.run(&fault), cap::e_outofmemory) << c.call;
    EXPECT_EQ(fault, 0) << c.call;
    EXPECT_TRUE(cap::succeeded(c.run(&fault))) << c.call;
  }
  table->release();
  builder->release();
  graph->release();
  filter->release();
  m->release();
  monikers->release();
  devEnum->release();
}

}  // namespace
}  // namespace cap_device_test_cases
}  // namespace Pelam
