/*
 * Exercises camera controls, extension units and crossbar routing, on devices described field by
 * field and on ones scanned from a scripted V4L2 driver. A device is made from its description,
 * its filter is bound, and the control object or crossbar route is built over that filter, after
 * which the test gives its filter reference back. The V4L2 tests also look into the scripted
 * driver's state to prove that a value really got there. The installed V4L2 calls are shared by
 * the tests, so those that install the scripted camera put the camera-less calls back when they
 * finish.
 */
#include "media/capture/ds_camera_controls.h"

#include <gtest/gtest.h>

#include "media/capture/capture_test_support.h"
#include "media/capture/ds_crossbar.h"

namespace Pelam {
namespace ds_camera_controls_test_cases {
namespace {

constexpr IID kUnit = MakeIID("A29E7641-DE04-47E3-8B2B-F4341AFF003B");
constexpr IID kOtherUnit = MakeIID("0F3F95DC-2632-4C4E-92C9-A04782F43BC8");

// Copies the bytes as they are, which relies on both types having the same size and field layout.
cap::guid SeamGuid(const IID& iid) {
  cap::guid g;
  std::memcpy(&g, &iid, sizeof g);
  return g;
}

cap::test_device ControlledCamera(bool topology) {
  cap::test_device d = UsbCamera(u"PTZ Cam", 0x046D, 0x0853);
  // Each row starts with the seam's control number, then minimum, maximum, step and default. The
  // number just before the flags is the current value: 10 for pan, 40 for focus.
  d.camera_controls = {
      {0, -180, 180, 1, 0, 3, 10, cap::camera_control_flags_manual},    // pan
      {6, 0, 255, 5, 0, 3, 40, cap::camera_control_flags_auto},         // focus, automatic
      {10, -1, 1, 1, 0, 0x13, 0, cap::camera_control_flags_manual},      // pan, relative
  };
  d.ks_control = true;
  d.topology = topology;
  const cap::guid other = SeamGuid(kOtherUnit);
  const cap::guid unit = SeamGuid(kUnit);
  // The position in this list is the node number the extension unit calls use. Nodes 2 and 3 carry
  // the same unit, so a search must settle on the first. Node 2 has a four-byte control 1 and a
  // two-byte control 2.
  d.nodes = {{cap::make_guid("DFF229E5-F70F-11D0-B917-00A0C9223196"), std::nullopt, {}, 0},
             {cap::ksnodetype_dev_specific, other, {}, 0},
             {cap::ksnodetype_dev_specific, unit, {{1, {1, 2, 3, 4}}, {2, {9, 9}}}, 0},
             {cap::ksnodetype_dev_specific, unit, {{1, {5, 6, 7, 8}}}, 1}};
  return d;
}

class CameraControlsTest : public CaptureDeviceFixture {
 protected:
  // The device is released before the base fixture cleans up behind it.
  void TearDown() override {
    device_.Release();
    CaptureDeviceFixture::TearDown();
  }
  // The control object over the camera's filter, standing alone.
  CTqnPtr<ITqnUnknown> Controls(const cap::test_device& d) {
    device_ = MakeVideoDevice(d);
    CTqnPtr<ITqnUnknown> inner;
    // Without a device the result is an empty pointer, so a test that goes on to use it must have
    // got a device.
    if (!device_) return inner;
    cap::base_filter* filter = static_cast<CDSVideoCapDevice*>(device_.get())->BindFilter();
    EXPECT_EQ(CDSVideoCapExtend::Create(filter, nullptr, inner.Receive()), PELAM_OK);
    // Balances the reference from BindFilter. The control object goes on working, so it keeps the
    // filter alive itself.
    filter->release();
    return inner;
  }
  CTqnPtr<IVideoCapDevice> device_;
};

// The interface numbers its controls 1 to 10, unlike the seam: 1 reads the pan row numbered 0, 5
// the focus row numbered 6, and 6 the relative pan row numbered 10.
TEST_F(CameraControlsTest, PanTiltZoomFocusValuesAndRanges) {
  auto inner = Controls(ControlledCamera(true));
  CTqnPtr<IVideoCameraPTZF> ptzf;
  ASSERT_EQ(inner->QueryInterface(IVideoCameraPTZF::kIID, ptzf.ReceiveVoid()), PELAM_OK);
  int v = 0;
  ASSERT_EQ(ptzf->GetValue(1, &v), PELAM_OK);
  EXPECT_EQ(v, 10);
  // The value pointer is optional; a null one still reports whether the control can be read.
  EXPECT_EQ(ptzf->GetValue(1, nullptr), PELAM_OK);
  EXPECT_EQ(ptzf->SetValue(1, -45), PELAM_OK);
  ASSERT_EQ(ptzf->GetValue(1, &v), PELAM_OK);
  EXPECT_EQ(v, -45);
  EXPECT_EQ(ptzf->SetValue(1, 500), PELAM_E_FAIL);  // out of range: the camera refuses
  // The relative form moves from where the control is.
  EXPECT_EQ(ptzf->SetValue(6, 1), PELAM_OK);
  ASSERT_EQ(ptzf->GetValue(6, &v), PELAM_OK);
  EXPECT_EQ(v, 1);
  int lo = 0, hi = 0, step = 0, def = 7;
  // The default is not asked for: a null out pointer is accepted, and def keeps its 7.
  ASSERT_EQ(ptzf->GetRange(1, &lo, &hi, &step, nullptr), PELAM_OK);
  EXPECT_EQ(lo, -180);
  EXPECT_EQ(hi, 180);
  EXPECT_EQ(step, 1);
  EXPECT_EQ(def, 7);
  // Just below, just above and negative: numbers outside 1 to 10 are an invalid argument, while a
  // valid number the camera lacks, such as tilt below, is a plain failure.
  for (int bad : {0, 11, -1}) {
    EXPECT_EQ(ptzf->GetValue(bad, &v), PELAM_E_INVALIDARG);
    EXPECT_EQ(ptzf->SetValue(bad, 0), PELAM_E_INVALIDARG);
    EXPECT_EQ(ptzf->GetRange(bad, &lo, &hi, &step, &def), PELAM_E_INVALIDARG);
  }
  EXPECT_EQ(ptzf->GetValue(2, &v), PELAM_E_FAIL);  // tilt: the camera has none
}

TEST_F(CameraControlsTest, AutomaticFocusIsNotChanged) {
  auto inner = Controls(ControlledCamera(true));
  CTqnPtr<IVideoCameraPTZF> ptzf;
  ASSERT_EQ(inner->QueryInterface(IVideoCameraPTZF::kIID, ptzf.ReceiveVoid()), PELAM_OK);
  // 100 lies within 0 to 255 and on a step of 5, so the automatic mode is the one reason left to
  // refuse it.
  EXPECT_EQ(ptzf->SetValue(5, 100), PELAM_E_FAIL);
  int v = 0;
  ASSERT_EQ(ptzf->GetValue(5, &v), PELAM_OK);
  EXPECT_EQ(v, 40);
}

TEST_F(CameraControlsTest, ExtensionUnitsAreFoundReadAndWritten) {
  auto inner = Controls(ControlledCamera(true));
  CTqnPtr<IVideoCameraXU> xu;
  ASSERT_EQ(inner->QueryInterface(IVideoCameraXU::kIID, xu.ReceiveVoid()), PELAM_OK);
  int node = -1;
  // Passes over node 1, which holds another unit, and stops at node 2 although node 3 would match
  // too.
  ASSERT_EQ(xu->FindUnit(&kUnit, &node), PELAM_OK);
  EXPECT_EQ(node, 2);
  const IID missing = MakeIID("11111111-2222-3333-4444-555555555555");
  // A unit that is not there gives PELAM_S_FALSE. PELAM_E_FAIL is for a topology that cannot be
  // read, as the last check shows.
  EXPECT_EQ(xu->FindUnit(&missing, &node), PELAM_S_FALSE);
  uint8_t got[4] = {};
  ASSERT_EQ(xu->GetControl(&kUnit, 2, 1, got, 4), PELAM_OK);
  EXPECT_EQ(got[3], 4);
  uint8_t put[4] = {7, 7, 7, 7};
  ASSERT_EQ(xu->SetControl(&kUnit, 2, 1, put, 4), PELAM_OK);
  // Reads back after writing, to show that the four bytes were stored and not merely accepted.
  ASSERT_EQ(xu->GetControl(&kUnit, 2, 1, got, 4), PELAM_OK);
  EXPECT_EQ(got[0], 7);
  // Fewer bytes than asked: the request worked but the read fails.
  EXPECT_EQ(xu->GetControl(&kUnit, 3, 1, got, 4), PELAM_E_FAIL);
  // Control 2 holds two bytes, so asking for four fails.
  EXPECT_EQ(xu->GetControl(&kUnit, 2, 2, got, 4), PELAM_E_FAIL);
  // The node has no control 5.
  EXPECT_EQ(xu->GetControl(&kUnit, 2, 5, got, 4), PELAM_E_FAIL);
  // Node 2 belongs to kUnit, so naming another unit with that node number is refused.
  EXPECT_EQ(xu->SetControl(&kOtherUnit, 2, 1, put, 4), PELAM_E_FAIL);
  cap::inject_call_result("get_NumNodes", cap::e_fail);
  EXPECT_EQ(xu->FindUnit(&kUnit, &node), PELAM_E_FAIL);
}

TEST_F(CameraControlsTest, InterfacesFollowWhatTheCameraOffers) {
  auto noTopology = Controls(ControlledCamera(false));
  void* p = nullptr;
  EXPECT_EQ(noTopology->QueryInterface(IVideoCameraPTZF::kIID, &p), PELAM_OK);
  // A successful QueryInterface hands over a reference, and a raw pointer has to release it by
  // hand.
  static_cast<IVideoCameraPTZF*>(p)->Release();
  // Without a topology there are no nodes to search, so the extension unit interface is withheld
  // while the camera controls stay available.
  EXPECT_EQ(noTopology->QueryInterface(IVideoCameraXU::kIID, &p), PELAM_E_NOINTERFACE);

  cap::test_device plain = UsbCamera(u"Plain", 1, 2);
  auto none = Controls(plain);
  EXPECT_EQ(none->QueryInterface(IVideoCameraPTZF::kIID, &p), PELAM_E_NOINTERFACE);
  EXPECT_EQ(none->QueryInterface(IVideoCameraXU::kIID, &p), PELAM_E_NOINTERFACE);
  EXPECT_EQ(CDSVideoCapExtend::Create(nullptr, nullptr, nullptr), PELAM_E_INVALIDARG);
}

// An owner that aggregates the control object, as a capturer does.
class Owner final : public CTqnUnknown {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return PELAM_E_POINTER;
    // Passes the two control interfaces on to the inner object and answers for anything else
    // itself. Before `inner` is set, the request falls through to the base class.
    if ((iid == IVideoCameraPTZF::kIID || iid == IVideoCameraXU::kIID) && inner) return inner->QueryInterface(iid, ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  ~Owner() override {
    // The owner holds the one reference Create returned and gives it back when it is destroyed.
    if (inner) inner->Release();
  }
  ITqnUnknown* inner = nullptr;
};

TEST_F(CameraControlsTest, AggregatedObjectCountsOnItsOwner) {
  device_ = MakeVideoDevice(ControlledCamera(true));
  cap::base_filter* filter = static_cast<CDSVideoCapDevice*>(device_.get())->BindFilter();
  auto* owner = new Owner;
  owner->AddRef();
  // Passing the owner makes the new object part of it; the pointer stored in `inner` is the
  // owner's private handle.
  ASSERT_EQ(CDSVideoCapExtend::Create(filter, owner, &owner->inner), PELAM_OK);
  filter->release();
  IVideoCameraPTZF* ptzf = nullptr;
  ASSERT_EQ(owner->QueryInterface(IVideoCameraPTZF::kIID, reinterpret_cast<void**>(&ptzf)), PELAM_OK);
  // One reference from the AddRef above and one from the interface just obtained, which counts on
  // the owner. A third would mean that the inner object holds its owner, and then neither could
  // ever be freed.
  EXPECT_EQ(owner->RefCount(), 2);
  // The face leads back to the owner.
  ITqnUnknown* identity = nullptr;
  ASSERT_EQ(ptzf->QueryInterface(ITqnUnknown::kIID, reinterpret_cast<void**>(&identity)), PELAM_OK);
  // COM identity: asking any interface of an aggregate for the base unknown must give the same
  // pointer, the owner's.
  EXPECT_EQ(identity, static_cast<ITqnUnknown*>(owner));
  identity->Release();
  ptzf->Release();
  EXPECT_EQ(owner->RefCount(), 1);
  // Drops the last reference, which destroys the owner and with it the inner object.
  owner->Release();
}

cap::test_device CaptureCard() {
  cap::test_device d = UsbCamera(u"Capture Card", 0x1234, 0x0001);
  d.crossbar_inputs = {1, 2, 3, 0x1001};   // tuner, composite, S-Video, audio line
  d.crossbar_outputs = {12, 0x1009};       // video decoder, audio decoder
  // Pairs of output pin and input pin. Output 0 can take inputs 1 and 2; the tuner on pin 0 has no
  // route, and input 3 goes to the audio output.
  d.crossbar_routes = {{0, 1}, {0, 2}, {1, 3}};
  d.crossbar_feed = 0;
  return d;
}

// Turns a failed lookup into a marker text, so a test can compare names and failures in the same
// way.
std::string InputName(DSCrossbarRoute& route, unsigned i) {
  char name[64];
  int length = sizeof name;
  if (route.GetInputName(i, name, &length) != PELAM_OK) return "<fail>";
  return name;
}

TEST_F(CameraControlsTest, CrossbarListsTheVideoInputsRoutableToTheDecoder) {
  device_ = MakeVideoDevice(CaptureCard());
  cap::base_filter* filter = static_cast<CDSVideoCapDevice*>(device_.get())->BindFilter();
  DSCrossbarRoute route;
  route.Discover(filter);
  filter->release();  // the crossbar stays usable without the source filter
  ASSERT_TRUE(route.Found());
  EXPECT_EQ(route.outputIndex, 0);
  // Holds crossbar pin numbers, while callers use positions in this list: input 0 is pin 1
  // (composite) and input 1 is pin 2 (S-Video).
  EXPECT_EQ(route.routableInputs, (std::vector<int>{1, 2}));
  EXPECT_EQ(InputName(route, 0), "Video Composite");
  EXPECT_EQ(InputName(route, 1), "S-Video");
  EXPECT_EQ(InputName(route, 2), "<fail>");
  char name[64];
  int length = sizeof name;
  ASSERT_EQ(route.GetOutputName(0, name, &length), PELAM_OK);
  EXPECT_STREQ(name, "Video Decoder");
  // Just the video decoder output is offered, so index 1 fails although the card has a second,
  // audio output.
  EXPECT_EQ(route.GetOutputName(1, name, &length), PELAM_E_FAIL);

  int index = -1, reserved = -1;
  ASSERT_EQ(route.GetSelectedInput(&index, &reserved), PELAM_OK);
  // A position in routableInputs, not a pin number: 0 stands for pin 1.
  EXPECT_EQ(index, 0);
  EXPECT_EQ(reserved, 0);
  EXPECT_EQ(route.SelectInput(1, 0), PELAM_OK);
  ASSERT_EQ(route.GetSelectedInput(&index, &reserved), PELAM_OK);
  EXPECT_EQ(index, 1);
  // The input is valid, so the failure comes from the second argument, which has to be 0.
  EXPECT_EQ(route.SelectInput(1, 1), PELAM_E_FAIL);
  // There are two routable inputs, so position 2 is past the end.
  EXPECT_EQ(route.SelectInput(2, 0), PELAM_E_FAIL);
  EXPECT_EQ(route.GetSelectedInput(nullptr, &reserved), PELAM_E_INVALIDARG);
  cap::inject_call_result("get_IsRoutedTo", cap::s_false);
  // A crossbar that answers but has no input routed is PELAM_S_FALSE, not an error.
  EXPECT_EQ(route.GetSelectedInput(&index, &reserved), PELAM_S_FALSE);
  cap::inject_call_result("Route", cap::e_fail);
  EXPECT_EQ(route.SelectInput(0, 0), PELAM_E_FAIL);
}

TEST_F(CameraControlsTest, NoCrossbarWithoutAnalogInputOrWhenAPinCannotBeRead) {
  device_ = MakeVideoDevice(UsbCamera(u"Webcam", 1, 2));
  cap::base_filter* filter = static_cast<CDSVideoCapDevice*>(device_.get())->BindFilter();
  DSCrossbarRoute route;
  route.Discover(filter);
  filter->release();
  EXPECT_FALSE(route.Found());
  char name[8];
  int length = sizeof name, index = 0, reserved = 0;
  // Without a crossbar the calls fail instead of touching a missing one.
  EXPECT_EQ(route.GetInputName(0, name, &length), PELAM_E_FAIL);
  EXPECT_EQ(route.GetSelectedInput(&index, &reserved), PELAM_E_FAIL);
  EXPECT_EQ(route.SelectInput(0, 0), PELAM_E_FAIL);

  device_ = MakeVideoDevice(CaptureCard());
  filter = static_cast<CDSVideoCapDevice*>(device_.get())->BindFilter();
  cap::inject_call_result("get_CrossbarPinInfo", cap::e_fail);  // the output pin's information
  route.Discover(filter);
  EXPECT_FALSE(route.Found());
  // A failed discovery leaves no half-filled list behind.
  EXPECT_TRUE(route.routableInputs.empty());
  filter->release();
}

TEST_F(CameraControlsTest, V4l2CardInputsAreItsCrossbar) {
  cap::fixtures::scripted_with_card() = true;
  // Set before the scan, so that the route later reports this input as the current one.
  cap::fixtures::scripted_state().input = 1;
  cap::set_v4l2_calls_for_testing(&cap::fixtures::scripted_uvc_camera());
  const auto cameras = cap::scan_v4l2_cameras();
  // The scan result is a copy and stays usable while the scripted driver is swapped out.
  cap::set_v4l2_calls_for_testing(&cap::fixtures::no_cameras());
  // The webcam comes first and the card second, and the checks below rely on that order.
  ASSERT_EQ(cameras.size(), 2u);
  const cap::test_device& card = cameras[1];
  EXPECT_EQ(*card.friendly_name, u"Scripted Capture Card");
  EXPECT_TRUE(cameras[0].crossbar_inputs.empty());  // a webcam's one input is no crossbar
  // Routing goes to the driver: the scripted kernel must stay installed while the route is used.
  cap::set_v4l2_calls_for_testing(&cap::fixtures::scripted_uvc_camera());
  device_ = MakeVideoDevice(card);
  cap::base_filter* filter = static_cast<CDSVideoCapDevice*>(device_.get())->BindFilter();
  DSCrossbarRoute route;
  route.Discover(filter);
  filter->release();
  ASSERT_TRUE(route.Found());
  EXPECT_EQ(InputName(route, 0), "Video Composite");
  EXPECT_EQ(InputName(route, 1), "S-Video");
  // Unlike the scripted card above, this one can route its tuner to the decoder, and it is listed
  // last.
  EXPECT_EQ(InputName(route, 2), "Video Tuner");
  int index = -1, reserved = -1;
  ASSERT_EQ(route.GetSelectedInput(&index, &reserved), PELAM_OK);
  EXPECT_EQ(index, 1);  // the driver's current input
  ASSERT_EQ(route.SelectInput(0, 0), PELAM_OK);
  // The selection must show in the driver's own state, not just in what the route reports.
  EXPECT_EQ(cap::fixtures::scripted_state().input, 0);
  // Drops the crossbar while the scripted calls it depends on are still installed.
  route.Clear();
  cap::set_v4l2_calls_for_testing(&cap::fixtures::no_cameras());
  // This switch outlives the test; left on, the next one would scan two cameras where it expects
  // one.
  cap::fixtures::scripted_with_card() = false;
}

TEST_F(CameraControlsTest, V4l2CameraControlsGoToTheDriver) {
  // A reference to the live driver state, so later reads see what the calls changed.
  auto& st = cap::fixtures::scripted_state();
  st.pan = 0;
  st.focus = 30;
  st.focus_auto = 1;
  cap::set_v4l2_calls_for_testing(&cap::fixtures::scripted_uvc_camera());
  const auto cameras = cap::scan_v4l2_cameras();
  ASSERT_EQ(cameras.size(), 1u);
  device_ = MakeVideoDevice(cameras[0]);
  cap::base_filter* filter = static_cast<CDSVideoCapDevice*>(device_.get())->BindFilter();
  CTqnPtr<ITqnUnknown> inner;
  ASSERT_EQ(CDSVideoCapExtend::Create(filter, nullptr, inner.Receive()), PELAM_OK);
  filter->release();
  CTqnPtr<IVideoCameraPTZF> ptzf;
  ASSERT_EQ(inner->QueryInterface(IVideoCameraPTZF::kIID, ptzf.ReceiveVoid()), PELAM_OK);
  int lo = 0, hi = 0, step = 0, def = 0, v = 0;
  ASSERT_EQ(ptzf->GetRange(1, &lo, &hi, &step, &def), PELAM_OK);
  EXPECT_EQ(lo, -36000);
  EXPECT_EQ(hi, 36000);
  EXPECT_EQ(step, 3600);
  ASSERT_EQ(ptzf->SetValue(1, 7200), PELAM_OK);
  // The driver's units pass through unscaled: 7200, two steps of 3600, arrives as 7200.
  EXPECT_EQ(st.pan, 7200);
  ASSERT_EQ(ptzf->GetValue(1, &v), PELAM_OK);
  EXPECT_EQ(v, 7200);
  // Focus is automatic on the driver: refused and unchanged.
  EXPECT_EQ(ptzf->SetValue(5, 100), PELAM_E_FAIL);
  EXPECT_EQ(st.focus, 30);
  // Changed behind the control object's back. The same SetValue now succeeds, so the mode is
  // looked up on every call and not cached.
  st.focus_auto = 0;
  ASSERT_EQ(ptzf->SetValue(5, 100), PELAM_OK);
  EXPECT_EQ(st.focus, 100);
  EXPECT_EQ(ptzf->GetRange(2, &lo, &hi, &step, &def), PELAM_E_FAIL);  // no tilt on this camera
  // The extension unit of the descriptors is a node of the topology; its controls go to the driver.
  CTqnPtr<IVideoCameraXU> xu;
  ASSERT_EQ(inner->QueryInterface(IVideoCameraXU::kIID, xu.ReceiveVoid()), PELAM_OK);
  int node = -1;
  ASSERT_EQ(xu->FindUnit(&kUnit, &node), PELAM_OK);
  // The unit is the first node here, whereas the scripted camera above had it at 2, so callers
  // must use the number FindUnit returns.
  EXPECT_EQ(node, 0);
  EXPECT_EQ(xu->FindUnit(&kOtherUnit, &node), PELAM_S_FALSE);
  uint8_t got[4] = {};
  ASSERT_EQ(xu->GetControl(&kUnit, node, 1, got, 4), PELAM_OK);
  EXPECT_EQ(got[2], 3);
  uint8_t put[4] = {9, 8, 7, 6};
  ASSERT_EQ(xu->SetControl(&kUnit, node, 1, put, 4), PELAM_OK);
  // The write reached the driver's own bytes.
  EXPECT_EQ(st.xu[0], 9);
  EXPECT_EQ(xu->GetControl(&kUnit, node, 2, got, 4), PELAM_E_FAIL);  // a two-byte control: short
  EXPECT_EQ(xu->SetControl(&kUnit, node, 2, put, 4), PELAM_E_FAIL);
  // The interfaces and the control object go before the scripted calls are replaced, so nothing of
  // this camera is released against the other set.
  xu.Release();
  ptzf.Release();
  inner.Release();
  cap::set_v4l2_calls_for_testing(&cap::fixtures::no_cameras());
}

TEST(CrossbarNamesTest, ConnectorTypesHaveTheirNames) {
  // Besides known types, this probes the gaps around them: 0 and 14 lie just outside the video
  // range, 0x100A just past the last audio type, and -1 is negative.
  const std::pair<int32_t, const char*> cases[] = {
      {1, "Video Tuner"},    {2, "Video Composite"},    {3, "S-Video"},       {12, "Video Decoder"},
      {13, "Video Encoder"}, {0x1000, "Audio Tuner"},   {0x1003, "Audio AES/EBU Digital"},
      {0x1009, "Audio Decoder"}, {0, "Unknown Type"},   {14, "Unknown Type"}, {0x100A, "Unknown Type"},
      {-1, "Unknown Type"},
  };
  for (const auto& [type, name] : cases) EXPECT_STREQ(CrossbarPinTypeName(type), name) << type;
}

}  // namespace
}  // namespace ds_camera_controls_test_cases
}  // namespace Pelam
