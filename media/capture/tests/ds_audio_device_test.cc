/*
 * Checks how microphones are listed from scripted devices and how a capturer turns one into a
 * stream of ten-millisecond buffers. Devices are added to the capture seam first, a maker then
 * lists them, and a device taken from the maker goes with a clock into the capturer. An input is
 * connected before Start, and its mutex and condition variable hand the delivered buffers over to
 * the test thread. Added devices and injected faults live in the seam, outside the test objects,
 * so they must be in place before the call they are meant to affect.
 */
#include "media/capture/ds_audio_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>

#include "media/capture/capture_test_support.h"
#include "media/capture/ds_audio_capturer.h"
#include "media/engine/engine_services.h"

namespace Pelam {
namespace ds_audio_device_test_cases {
namespace {

// Leaves the wave-in id and interface path unset; a test that needs USB ids fills them in on the
// returned device.
cap::test_device Microphone(std::u16string name, std::vector<cap::test_audio_format> formats) {
  cap::test_device d;
  d.audio = true;
  d.friendly_name = std::move(name);
  d.audio_formats = std::move(formats);
  return d;
}

class DSAudioDeviceTest : public CaptureDeviceFixture {
 protected:
  // The list reflects devices added before this call, so tests add their microphones first.
  CTqnPtr<IAudioCapDeviceMaker> Maker() {
    CTqnPtr<IAudioCapDeviceMaker> maker;
    EXPECT_EQ(CDSAudioCapDeviceMaker::Create(maker.Receive()), PELAM_OK);
    return maker;
  }
};

TEST_F(DSAudioDeviceTest, MakerListsMicrophonesWithTheirCapabilities) {
  // The third format repeats the first and must not show up as a third capability.
  cap::add_test_device(Microphone(u"Desk Mic", {{2, 48000, 16}, {1, 48000, 16}, {2, 48000, 16}}));
  // Sits between the two microphones to show that cameras are skipped without leaving a gap: the
  // count is 2 and index 2 already fails.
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
  // Capabilities are read by rising index until a call fails; there is no separate count.
  for (unsigned i = 0; mic->GetCapability(i, &f) == PELAM_OK; ++i) caps.push_back(f);
  EXPECT_EQ(caps, (std::vector<AudioCapFormat>{{2, 48000, 16}, {1, 48000, 16}}));  // the repeat is kept once
  EXPECT_EQ(mic->GetCapability(2, &f), PELAM_E_FAIL);
  EXPECT_EQ(mic->GetCapability(0, nullptr), PELAM_E_INVALIDARG);
  // A microphone answers PELAM_OK even for a path that has nothing to do with it.
  EXPECT_EQ(mic->IsSamePath(u"anything"), PELAM_OK);
  EXPECT_EQ(maker->GetDevice(2, mic.Receive()), PELAM_E_FAIL);
  EXPECT_EQ(maker->GetDevice(0, nullptr), PELAM_E_INVALIDARG);
  EXPECT_EQ(maker->GetDeviceCount(nullptr), PELAM_E_INVALIDARG);
}

TEST_F(DSAudioDeviceTest, UsbIdsComeFromTheWaveInInterfacePath) {
  cap::test_device usb = Microphone(u"USB Mic", {{1, 16000, 16}});
  usb.wave_in_id = 1;
  // The ids are the hexadecimal digits after VID_ and PID_, here 0x0D8C and 0x0014.
  usb.wave_in_interface = u"\\\\?\\USB#VID_0D8C&PID_0014&MI_00#6&2a3c#{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\global";
  cap::add_test_device(usb);
  cap::test_device unresolved = Microphone(u"Onboard", {{2, 48000, 16}});
  unresolved.wave_in_id = 2;  // the driver knows no interface path for it
  cap::add_test_device(unresolved);
  cap::add_test_device(Microphone(u"No id", {{2, 48000, 16}}));
  auto maker = Maker();
  // One row per microphone in the order added: a path with ids, an id without a path, and no id at
  // all. A -1 marks the rows where the call must fail.
  int expected[][2] = {{0x0D8C, 0x0014}, {-1, -1}, {-1, -1}};
  for (unsigned i = 0; i < 3; ++i) {
    CTqnPtr<IAudioCapDevice> mic;
    ASSERT_EQ(maker->GetDevice(i, mic.Receive()), PELAM_OK);
    // Preset to -1, so a failing call must leave them alone or write -1 itself.
    int vid = -1, pid = -1;
    const HRESULT hr = mic->GetUsbIds(&vid, &pid);
    EXPECT_EQ(hr, expected[i][0] < 0 ? PELAM_E_FAIL : PELAM_OK) << i;
    EXPECT_EQ(vid, expected[i][0]);
    EXPECT_EQ(pid, expected[i][1]);
  }
}

TEST_F(DSAudioDeviceTest, EmptyCategoryGivesAnEmptyMakerAndAFaultFailsIt) {
  auto empty = Maker();
  // Starts at -1 so that the 0 checked below must have been written by the call.
  int count = -1;
  ASSERT_EQ(empty->GetDeviceCount(&count), PELAM_OK);
  EXPECT_EQ(count, 0);
  cap::add_test_device(Microphone(u"Mic", {{2, 48000, 16}}));
  cap::inject_call_fault("CreateClassEnumerator");
  CTqnPtr<IAudioCapDeviceMaker> maker;
  EXPECT_EQ(CDSAudioCapDeviceMaker::Create(maker.Receive()), PELAM_E_FAIL);
  // The seam's own error code is not passed on: out of memory also comes back as PELAM_E_FAIL.
  cap::inject_call_result("CreateClassEnumerator", cap::e_outofmemory);
  EXPECT_EQ(CDSAudioCapDeviceMaker::Create(maker.Receive()), PELAM_E_FAIL);
  EXPECT_EQ(CDSAudioCapDeviceMaker::Create(nullptr), PELAM_E_INVALIDARG);
  // A microphone whose capture pin cannot be found has no capabilities yet, and is asked again.
  auto again = Maker();
  CTqnPtr<IAudioCapDevice> mic;
  ASSERT_EQ(again->GetDevice(0, mic.Receive()), PELAM_OK);
  AudioCapFormat f{};
  // An injected fault is used up by one call. The first GetCapability fails on it and the second
  // succeeds, which shows that the failure is not remembered as an empty list.
  cap::inject_call_fault("FindPin");
  EXPECT_EQ(mic->GetCapability(0, &f), PELAM_E_FAIL);
  EXPECT_EQ(mic->GetCapability(0, &f), PELAM_OK);
  EXPECT_TRUE((f == AudioCapFormat{2, 48000, 16}));
}

// Keeps what an audio output delivers.
class RecordingAudioInput final : public CTqnUnknown, public IAudioInput {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    // The cast selects the IAudioInput base, whose address can differ from that of the CTqnUnknown
    // base in the same object.
    if (iid == IAudioInput::kIID) return GetInterface(static_cast<IAudioInput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  // Stores one entry per buffer in lengths, infos and times, so index i means the same buffer in
  // all three.
  HRESULT Receive(const uint8_t* data, uint32_t length, const AudioSampleInfo* info, uint32_t timeMs) override {
    std::lock_guard<std::mutex> lock(m);
    lengths.push_back(length);
    infos.push_back(*info);
    times.push_back(timeMs);
    // Picks the left channel out of interleaved 16-bit little-endian samples. The step is one
    // frame: with two channels i runs 0, 4, 8, and bytes 0x34 0x12 give 0x1234. The bound i + 1 <
    // length keeps a trailing odd byte from being read as half a sample.
    for (uint32_t i = 0; i + 1 < length; i += info->channels * 2) left.push_back(int16_t(data[i] | data[i + 1] << 8));
    cv.notify_all();
    return PELAM_OK;
  }
  // Waits for a total of n buffers since the input was created and gives up with false after
  // twenty seconds.
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::seconds(20), [&] { return lengths.size() >= n; });
  }
  std::mutex m;
  std::condition_variable cv;
  std::vector<uint32_t> lengths;
  std::vector<AudioSampleInfo> infos;
  std::vector<uint32_t> times;
  // Left-channel samples of the buffers joined end to end, so a signal can be measured across
  // buffer borders.
  std::vector<int16_t> left;
};

class DSAudioCapturerTest : public DSAudioDeviceTest {
 protected:
  void SetUp() override {
    DSAudioDeviceTest::SetUp();
    ASSERT_GE(CreateClock(clock_.Receive()), 0);
  }
  void TearDown() override {
    // Lets go of the clock before the base fixture cleans up.
    clock_.Release();
    DSAudioDeviceTest::TearDown();
  }
  CTqnPtr<IAudioCapDevice> FirstMic() {
    CTqnPtr<IAudioCapDevice> mic;
    // The temporary maker is gone at the end of this statement; the microphone lives on through
    // its own reference.
    EXPECT_EQ(Maker()->GetDevice(0, mic.Receive()), PELAM_OK);
    return mic;
  }
  CTqnPtr<IClock> clock_;
};

TEST_F(DSAudioCapturerTest, AFormatTheMicrophoneLacksFailsCreation) {
  cap::add_test_device(Microphone(u"Desk Mic", {{2, 48000, 16}, {1, 48000, 16}}));
  auto mic = FirstMic();
  CTqnPtr<IAudioCapturer> capturer;
  // Matches the first listed format in channels and bits, so the sample rate alone makes it
  // unacceptable.
  const AudioCapFormat wanted{2, 44100, 16};
  EXPECT_EQ(CreateDSAudioCapturer(mic.get(), &wanted, clock_.get(), capturer.Receive()), PELAM_E_FAIL);
  // A null format is allowed and means the device's current one, as the tone test shows; the
  // missing clock is what fails here. A null out pointer gets PELAM_E_INVALIDARG instead.
  EXPECT_EQ(CreateDSAudioCapturer(mic.get(), nullptr, nullptr, capturer.Receive()), PELAM_E_FAIL);
  EXPECT_EQ(CreateDSAudioCapturer(mic.get(), nullptr, clock_.get(), nullptr), PELAM_E_INVALIDARG);
  // Breaks creation at three different calls in turn, and each must end in PELAM_E_FAIL.
  for (const char* call : {"AddFilter", "RenderStream", "FindInterface"}) {
    cap::inject_call_fault(call);
    EXPECT_EQ(CreateDSAudioCapturer(mic.get(), nullptr, clock_.get(), capturer.Receive()), PELAM_E_FAIL) << call;
    // Clears whatever is still pending, so a fault that was not reached cannot fail the next round
    // for the wrong reason.
    cap::clear_injections();
  }
}

TEST_F(DSAudioCapturerTest, TheToneReachesTheConsumerInTenMillisecondBuffers) {
  cap::add_test_device(Microphone(u"Tone", {{2, 48000, 16}, {1, 48000, 16}}));
  auto mic = FirstMic();
  CTqnPtr<IAudioCapturer> capturer;
  ASSERT_EQ(CreateDSAudioCapturer(mic.get(), nullptr, clock_.get(), capturer.Receive()), PELAM_OK);
  AudioCapFormat current{};
  ASSERT_EQ(capturer->GetFormat(&current), PELAM_OK);
  EXPECT_EQ(current, (AudioCapFormat{2, 48000, 16}));  // the device's current format
  auto* input = new RecordingAudioInput;
  input->AddRef();
  ASSERT_EQ(capturer->Connect(input), PELAM_OK);
  ASSERT_EQ(capturer->Start(), PELAM_OK);
  // Ten buffers are 100 ms of sound, 4800 left samples, enough for a frequency measurement.
  ASSERT_TRUE(input->WaitFor(10));
  capturer->Stop();
  {
    // The input's fields are guarded by its mutex, so the lock is taken even though the capturer
    // has stopped.
    std::lock_guard<std::mutex> lock(input->m);
    for (size_t i = 0; i < input->lengths.size(); ++i) {
      EXPECT_EQ(input->lengths[i], 1920u);  // 48000 Hz x 2 x 16 bit / 100
      EXPECT_EQ(input->infos[i], (AudioSampleInfo{2, 48000, 16}));
      // Equal timestamps on neighbouring buffers are accepted; going backwards is not.
      if (i) {
        EXPECT_GE(input->times[i], input->times[i - 1]);
      }
    }
    // The frequency from the sign changes between the first and the last one: 1000 +- 5 Hz.
    std::vector<size_t> changes;
    // Compares the sign of neighbouring samples, with zero counted as positive, and keeps the
    // index of the later one.
    for (size_t i = 1; i < input->left.size(); ++i)
      if ((input->left[i - 1] < 0) != (input->left[i] < 0)) changes.push_back(i);
    // Guards the division below, which needs a first and a last change that differ.
    ASSERT_GT(changes.size(), 10u);
    const double seconds = double(changes.back() - changes.front()) / 48000.0;
    // A sine changes sign twice per cycle, so n changes span (n - 1) / 2 cycles. At 1000 Hz a half
    // cycle is 24 samples: 200 changes span 199 x 24 = 4776 samples or 0.0995 s, and 99.5 / 0.0995
    // = 1000.
    EXPECT_NEAR(double(changes.size() - 1) / 2.0 / seconds, 1000.0, 5.0);
  }
  capturer->Disconnect();
  input->Release();
}

TEST_F(DSAudioCapturerTest, AGivenFormatIsApplied) {
  cap::add_test_device(Microphone(u"Desk Mic", {{2, 48000, 16}, {1, 48000, 16}}));
  auto mic = FirstMic();
  CTqnPtr<IAudioCapturer> capturer;
  // Differs from the format used when none is given, which is the stereo one, so a request that
  // was ignored would show.
  const AudioCapFormat mono{1, 48000, 16};
  ASSERT_EQ(CreateDSAudioCapturer(mic.get(), &mono, clock_.get(), capturer.Receive()), PELAM_OK);
  AudioCapFormat got{};
  capturer->GetFormat(&got);
  EXPECT_EQ(got, mono);
  auto* input = new RecordingAudioInput;
  input->AddRef();
  capturer->Connect(input);
  ASSERT_EQ(capturer->Start(), PELAM_OK);
  ASSERT_TRUE(input->WaitFor(2));
  capturer->Stop();
  {
    std::lock_guard<std::mutex> lock(input->m);
    // One channel halves the buffer: 48000 x 1 x 2 bytes / 100 = 960.
    EXPECT_EQ(input->lengths[0], 960u);
    EXPECT_EQ(input->infos[0], mono);
  }
  CTqnPtr<IAudioCapDevice> same;
  ASSERT_EQ(capturer->GetDevice(same.Receive()), PELAM_OK);
  // The capturer hands back the very device object it was created with, not another one for the
  // same microphone.
  EXPECT_EQ(same.get(), mic.get());
  capturer->Disconnect();
  input->Release();
}

}  // namespace
}  // namespace ds_audio_device_test_cases
}  // namespace Pelam
