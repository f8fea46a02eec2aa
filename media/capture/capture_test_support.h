// Shared set-up of the capture tests: scripted test-pattern devices, devices made from them
// through the system enumerator, and a check that every object of the seam was given back.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "media/capture/cap_device.h"
#include "platform/capture/capture.h"
#include "platform/capture/testing/v4l2_scripted.h"

namespace Pelam {

namespace cap = plat::capture;

// A USB camera listed under the capture interface class with one 640x480 YUY2 type.
inline cap::test_device UsbCamera(std::u16string name, int vid, int pid) {
  cap::test_device d;
  d.friendly_name = std::move(name);
  char path[128];
  std::snprintf(path, sizeof path,
                "\\\\?\\usb#vid_%04x&pid_%04x&mi_00#7&1a2b#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global", vid, pid);
  d.device_path = std::u16string(path, path + std::strlen(path));
  d.media_types.push_back({cap::mediasubtype_yuy2, 640, 480, 333333, false, 0, std::nullopt});
  return d;
}

class CaptureDeviceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    cap::set_v4l2_calls_for_testing(&cap::fixtures::no_cameras());  // only the scripted devices
    cap::set_alsa_listing_for_testing(false);
    cap::clear_test_devices();
    cap::clear_injections();
    seamLive_ = cap::live_objects();
  }
  void TearDown() override {
    cap::clear_injections();
    cap::clear_test_devices();
    EXPECT_EQ(cap::live_objects(), seamLive_);
  }

  // Adds `d` as the only device of its category and makes the engine's device of it; empty
  // when creation fails.
  CTqnPtr<IVideoCapDevice> MakeVideoDevice(const cap::test_device& d) {
    cap::clear_test_devices();
    cap::add_test_device(d);
    return FirstVideoDevice();
  }
  // The engine's device of the first camera the enumerator lists.
  CTqnPtr<IVideoCapDevice> FirstVideoDevice() {
    CTqnPtr<IVideoCapDevice> out;
    cap::create_dev_enum* devEnum = nullptr;
    if (cap::failed(cap::co_create_instance(cap::clsid_system_device_enum, nullptr, cap::clsctx_inproc_server,
                                            cap::iid_create_dev_enum, reinterpret_cast<void**>(&devEnum))))
      return out;
    cap::enum_moniker* monikers = nullptr;
    if (devEnum->create_class_enumerator(cap::clsid_video_input_device_category, &monikers, 0) == cap::s_ok) {
      cap::moniker* m = nullptr;
      if (monikers->next(1, &m, nullptr) == cap::s_ok) {
        CDSVideoCapDevice::Create(m, out.Receive());
        m->release();
      }
      monikers->release();
    }
    devEnum->release();
    return out;
  }

 private:
  int seamLive_ = 0;
};

}  // namespace Pelam
