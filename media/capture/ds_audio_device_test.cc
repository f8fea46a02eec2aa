#include "media/capture/ds_audio_device.h"

#include <gtest/gtest.h>

#include "media/capture/capture_test_support.h"

namespace Pelam {
namespace ds_audio_device_test_cases {
namespace {

cap::test_device Microphone(std::u16string name, std::vector<cap::test_audio_format> formats) {
  cap::test_device d;
  d.audio = true;
  d.friendly_name = std::move(name);
  d.audio_formats = std::move(formats);
  return d;
}

class DSAudioDeviceTest : public CaptureDeviceFixture {
 protected:
  CTqnPtr<IAudioCapDeviceMaker> Maker() {
    CTqnPtr<IAudioCapDeviceMaker> maker;
    EXPECT_EQ(CDSAudioCapDeviceMaker::Create(maker.Receive()), PELAM_OK);
    return maker;
  }
};

TEST_F(DSAudioDeviceTest, MakerListsMicrophonesWithTheirCapabilities) {
  cap::add_test_device(Microphone(u"Desk Mic", {{2, 48000, 16}, {1, 48000, 16}, {2, 48000, 16}}));
  cap::add_test_device(UsbCamera(u"A camera", 1, 2));
  cap::add_test_device(Microphone(u"Line In", {{2, 44100, 24}}));
  auto maker = Maker();
  int count = 0;
  ASSERT_EQ(maker->GetDeviceCount(&count), PELAM_OK);
  ASSERT_EQ(count, 2);
  CTqnPtr<IAudioCapDevice> mic;
  ASSERT_EQ(maker->GetDevice(0, mic.Receive()), PELAM_OK);
  char name[32];
  int length = sizeof name;
  ASSERT_EQ(mic->GetName(name, &length), PELAM_OK);
  EXPECT_STREQ(name, "Desk Mic");
  std::vector<AudioCapFormat> caps;
  AudioCapFormat f{};
  for (unsigned i = 0; mic->GetCapability(i, &f) == PELAM_OK; ++i) caps.push_back(f);
  EXPECT_EQ(caps, (std::vector<AudioCapFormat>{{2, 48000, 16}, {1, 48000, 16}}));  // the repeat is kept once
  EXPECT_EQ(mic->GetCapability(2, &f), PELAM_E_FAIL);
  EXPECT_EQ(mic->GetCapability(0, nullptr), PELAM_E_INVALIDARG);
  EXPECT_EQ(mic->IsSamePath(u"anything"), PELAM_OK);
  EXPECT_EQ(maker->GetDevice(2, mic.Receive()), PELAM_E_FAIL);
  EXPECT_EQ(maker->GetDevice(0, nullptr), PELAM_E_INVALIDARG);
  EXPECT_EQ(maker->GetDeviceCount(nullptr), PELAM_E_INVALIDARG);
}

TEST_F(DSAudioDeviceTest, UsbIdsComeFromTheWaveInInterfacePath) {
  cap::test_device usb = Microphone(u"USB Mic", {{1, 16000, 16}});
  usb.wave_in_id = 1;
  usb.wave_in_interface = u"\\\\?\\USB#VID_0D8C&PID_0014&MI_00#6&2a3c#{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\global";
  cap::add_test_device(usb);
  cap::test_device unresolved = Microphone(u"Onboard", {{2, 48000, 16}});
  unresolved.wave_in_id = 2;  // the driver knows no interface path for it
  cap::add_test_device(unresolved);
  cap::add_test_device(Microphone(u"No id", {{2, 48000, 16}}));
  auto maker = Maker();
  int expected[][2] = {{0x0D8C, 0x0014}, {-1, -1}, {-1, -1}};
  for (unsigned i = 0; i < 3; ++i) {
    CTqnPtr<IAudioCapDevice> mic;
    ASSERT_EQ(maker->GetDevice(i, mic.Receive()), PELAM_OK);
    int vid = -1, pid = -1;
    const HRESULT hr = mic->GetUsbIds(&vid, &pid);
    EXPECT_EQ(hr, expected[i][0] < 0 ? PELAM_E_FAIL : PELAM_OK) << i;
    EXPECT_EQ(vid, expected[i][0]);
    EXPECT_EQ(pid, expected[i][1]);
  }
}

TEST_F(DSAudioDeviceTest, EmptyCategoryGivesAnEmptyMakerAndAFaultFailsIt) {
  auto empty = Maker();
  int count = -1;
  ASSERT_EQ(empty->GetDeviceCount(&count), PELAM_OK);
  EXPECT_EQ(count, 0);
  cap::add_test_device(Microphone(u"Mic", {{2, 48000, 16}}));
  cap::inject_call_fault("CreateClassEnumerator");
  CTqnPtr<IAudioCapDeviceMaker> maker;
  EXPECT_EQ(CDSAudioCapDeviceMaker::Create(maker.Receive()), PELAM_E_FAIL);
  cap::inject_call_result("CreateClassEnumerator", cap::e_outofmemory);
  EXPECT_EQ(CDSAudioCapDeviceMaker::Create(maker.Receive()), PELAM_E_FAIL);
  EXPECT_EQ(CDSAudioCapDeviceMaker::Create(nullptr), PELAM_E_INVALIDARG);
  // A microphone whose capture pin cannot be found has no capabilities yet, and is asked again.
  auto again = Maker();
  CTqnPtr<IAudioCapDevice> mic;
  ASSERT_EQ(again->GetDevice(0, mic.Receive()), PELAM_OK);
  AudioCapFormat f{};
  cap::inject_call_fault("FindPin");
  EXPECT_EQ(mic->GetCapability(0, &f), PELAM_E_FAIL);
  EXPECT_EQ(mic->GetCapability(0, &f), PELAM_OK);
  EXPECT_TRUE((f == AudioCapFormat{2, 48000, 16}));
}

}  // namespace
}  // namespace ds_audio_device_test_cases
}  // namespace Pelam
