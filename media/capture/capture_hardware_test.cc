// The machine's own cameras through the capture seam's V4L2 back end: the checks the scripted
// camera passes, run against every real /dev/video* capture node. Labelled `hardware`; run by hand.
#include <gtest/gtest.h>

#include "media/capture/capture_test_support.h"
#include "media/capture/ds_video_caps.h"

namespace Pelam {
namespace {

TEST(CaptureHardwareTest, EveryV4l2CameraListsCapabilitiesAndAnIdentity) {
  // Nothing scripted may stay in place from another test, since the final count must match the
  // scan of real nodes.
  cap::set_v4l2_calls_for_testing(nullptr);
  cap::clear_test_devices();
  const auto cameras = cap::scan_v4l2_cameras();
  if (cameras.empty()) GTEST_SKIP() << "no V4L2 capture node on this machine";
  cap::create_dev_enum* devEnum = nullptr;
  ASSERT_EQ(cap::co_create_instance(cap::clsid_system_device_enum, nullptr, cap::clsctx_inproc_server,
                                    cap::iid_create_dev_enum, reinterpret_cast<void**>(&devEnum)),
            cap::s_ok);
  cap::enum_moniker* monikers = nullptr;
  // An empty category would give S_FALSE and a null enumerator; the skip above rules that out, so
  // s_ok is required.
  ASSERT_EQ(devEnum->create_class_enumerator(cap::clsid_video_input_device_category, &monikers, 0), cap::s_ok);
  size_t seen = 0;
  cap::moniker* m = nullptr;
  while (monikers->next(1, &m, nullptr) == cap::s_ok) {
    CTqnPtr<IVideoCapDevice> dev;
    ASSERT_EQ(CDSVideoCapDevice::Create(m, dev.Receive()), PELAM_OK);
    // The device is still used below, so it must hold by itself whatever it needs of the moniker.
    m->release();
    char name[256];
    int length = sizeof name;
    ASSERT_EQ(dev->GetName(name, &length), PELAM_OK);
    char path[512];
    length = sizeof path;
    ASSERT_EQ(dev->GetPath(path, &length), PELAM_OK);
    EXPECT_EQ(dev->IsSamePath(std::u16string(path, path + std::strlen(path)).c_str()), PELAM_OK);
    VideoCapFormat f{};
    unsigned count = 0;
    // The index runs from 0 to the first failure, so count ends as the number of formats: a
    // failure at index 3 means three.
    for (; dev->GetCapability(count, &f) == PELAM_OK; ++count) {
      EXPECT_GT(f.width, 0);
      EXPECT_GT(f.height, 0);
      EXPECT_GE(f.maxFps, f.minFps);
    }
    EXPECT_GT(count, 0u) << name << " " << path;
    ++seen;
  }
  monikers->release();
  devEnum->release();
  // A scanned node that the enumerator leaves out shows up here as a smaller count.
  EXPECT_EQ(seen, cameras.size());
}

}  // namespace
}  // namespace Pelam
