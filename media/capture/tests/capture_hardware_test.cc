// The machine's own cameras through the capture seam's V4L2 back end: the checks the scripted
// camera passes, run against every real /dev/video* capture node. Labelled `hardware`; run by hand.
#include <gtest/gtest.h>

#include <atomic>

#include "media/capture/capture_test_support.h"
#include "media/capture/ds_audio_capturer.h"
#include "media/capture/ds_video_caps.h"
#include "media/engine/engine_services.h"
#include "platform/clock/clock.h"

namespace Pelam {
namespace {

TEST(CaptureHardwareTest, EveryV4l2CameraListsCapabilitiesAndAnIdentity) {
  cap::set_v4l2_calls_for_testing(nullptr);
  // Devices left by another test would also be enumerated and spoil the comparison with the scan
  // at the end.
  cap::clear_test_devices();
  const auto cameras = cap::scan_v4l2_cameras();
  if (cameras.empty()) GTEST_SKIP() << "no V4L2 capture node on this machine";
  cap::create_dev_enum* devEnum = nullptr;
  ASSERT_EQ(cap::co_create_instance(cap::clsid_system_device_enum, nullptr, cap::clsctx_inproc_server,
                                    cap::iid_create_dev_enum, reinterpret_cast<void**>(&devEnum)),
            cap::s_ok);
  cap::enum_moniker* monikers = nullptr;
  ASSERT_EQ(devEnum->create_class_enumerator(cap::clsid_video_input_device_category, &monikers, 0), cap::s_ok);
  size_t seen = 0;
  cap::moniker* m = nullptr;
  // Fetches one moniker per call; anything but s_ok, such as s_false at the end of the list, stops
  // the loop.
  while (monikers->next(1, &m, nullptr) == cap::s_ok) {
    CTqnPtr<IVideoCapDevice> dev;
    ASSERT_EQ(CDSVideoCapDevice::Create(m, dev.Receive()), PELAM_OK);
    // Gives back the reference from next(). The device is used below, so it must hold on to what
    // it needs by itself.
    m->release();
    char name[256];
    int length = sizeof name;
    ASSERT_EQ(dev->GetName(name, &length), PELAM_OK);
    char path[512];
    // The length goes in as the buffer size and is passed by address, so it is set again before
    // each call.
    length = sizeof path;
    ASSERT_EQ(dev->GetPath(path, &length), PELAM_OK);
    // Widens the path byte by byte, which is exact for ASCII, and checks that the device
    // recognises its own path.
    EXPECT_EQ(dev->IsSamePath(std::u16string(path, path + std::strlen(path)).c_str()), PELAM_OK);
    VideoCapFormat f{};
    unsigned count = 0;
    // The first index that fails ends the list, which leaves count equal to the number of formats
    // read.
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
  // The enumerator and the direct scan must agree, so a camera lost between them fails the test.
  EXPECT_EQ(seen, cameras.size());
}

// Every ALSA capture device as a microphone: capabilities, and a capturer that delivers buffers.
class HardwareAudioInput final : public CTqnUnknown, public IAudioInput {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IAudioInput::kIID) return GetInterface(static_cast<IAudioInput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  // Ignores the samples and counts calls. The counter is atomic because the test thread polls it
  // while the capturer delivers.
  HRESULT Receive(const uint8_t*, uint32_t, const AudioSampleInfo*, uint32_t) override {
    ++buffers;
    return PELAM_OK;
  }
  std::atomic<int> buffers{0};
};

TEST(CaptureHardwareTest, EveryAlsaMicrophoneRecords) {
  cap::clear_test_devices();
  cap::set_alsa_listing_for_testing(true);
  if (cap::scan_alsa_microphones().empty()) GTEST_SKIP() << "no ALSA capture device on this machine";
  CTqnPtr<IAudioCapDeviceMaker> maker;
  ASSERT_EQ(CDSAudioCapDeviceMaker::Create(maker.Receive()), PELAM_OK);
  CTqnPtr<IClock> clock;
  ASSERT_GE(CreateClock(clock.Receive()), 0);
  int count = 0;
  maker->GetDeviceCount(&count);
  EXPECT_EQ(size_t(count), cap::scan_alsa_microphones().size());
  for (int i = 0; i < count; ++i) {
    CTqnPtr<IAudioCapDevice> mic;
    ASSERT_EQ(maker->GetDevice(unsigned(i), mic.Receive()), PELAM_OK);
    AudioCapFormat f{};
    // Taking a format the microphone lists itself means the capturer is not asked for one the
    // hardware lacks.
    ASSERT_EQ(mic->GetCapability(0, &f), PELAM_OK);
    CTqnPtr<IAudioCapturer> capturer;
    ASSERT_EQ(CreateDSAudioCapturer(mic.get(), &f, clock.get(), capturer.Receive()), PELAM_OK);
    auto* input = new HardwareAudioInput;
    // A new object starts at count zero. This reference keeps the input alive after Stop and
    // Disconnect, until the Release below.
    input->AddRef();
    capturer->Connect(input);
    ASSERT_EQ(capturer->Start(), PELAM_OK);
    // Polls up to 200 times at 10 ms, about two seconds, and leaves early once three buffers have
    // come.
    for (int wait = 0; wait < 200 && input->buffers < 3; ++wait) plat::clock::sleep_ms(10);
    // Stopped before the count is checked, and disconnected before the test drops its own
    // reference.
    capturer->Stop();
    EXPECT_GE(input->buffers.load(), 3);
    capturer->Disconnect();
    input->Release();
  }
}

}  // namespace
}  // namespace Pelam
