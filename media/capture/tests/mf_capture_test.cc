// Media Foundation cameras, the Media Foundation capturer, the device makers and the capturer by
// method, on test-pattern cameras listed by both faces of the capture platform.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "media/capture/cap_makers.h"
#include "media/capture/capture_test_support.h"
#include "media/capture/ds_video_capturer.h"
#include "media/capture/mf_video_capturer.h"
#include "media/capture/mf_video_device.h"
#include "media/engine/engine_settings.h"
#include "media/engine/module_manager.h"
#include "media/tests/media_test_support.h"
#include "platform/capture/mf_capture.h"
#include "platform/mf/sim/mf_sim.h"
#include "platform/module/module.h"
#include "platform/os/os.h"
#include "tools/testing/files.h"

namespace Pelam {
namespace {

namespace mf = plat::mf;

// The arguments are frame intervals in 100 ns units, so the fastest rate is the smallest number.
// RateRange(333333, 666667) means 30 down to 15 frames per second.
cap::video_stream_config_caps RateRange(int64_t fastest, int64_t slowest) {
  cap::video_stream_config_caps c{};
  c.guid_format = cap::format_videoinfo;
  c.min_frame_interval = fastest;
  c.max_frame_interval = slowest;
  return c;
}

// Returns the path or the friendly name as a narrow string. `length` passes the buffer size in,
// and a failed call gives an empty string, which then fails the comparison in the caller.
std::string Narrow(IVideoCapDevice* d, bool path) {
  char buffer[500] = {};
  int length = int(sizeof buffer);
  if (Failed(path ? d->GetPath(buffer, &length) : d->GetName(buffer, &length))) return {};
  return buffer;
}

// Returns 0 for a DirectShow device and 1 for a Media Foundation one. It gives -1 when the device
// lacks the Windows interface or does not report a method.
int MethodOf(IVideoCapDevice* d) {
  CTqnPtr<IVideoCapDeviceWin> win;
  if (Failed(d->QueryInterface(IVideoCapDeviceWin::kIID, reinterpret_cast<void**>(win.Receive())))) return -1;
  int m = -1;
  win->GetCaptureMethod(&m);
  return m;
}

// Asks a device for its counterpart under another capture method. `out` is passed on unchecked so
// that a test can see how GetDeviceForMethod answers a null pointer. The method goes by address,
// but of a local copy, so the caller's value cannot change.
HRESULT ForMethod(IVideoCapDevice* d, int method, IVideoCapDevice** out) {
  CTqnPtr<IVideoCapDeviceWin> win;
  if (Failed(d->QueryInterface(IVideoCapDeviceWin::kIID, reinterpret_cast<void**>(win.Receive())))) return PELAM_E_FAIL;
  return win->GetDeviceForMethod(&method, out);
}

// Collects the maker's devices in its own order. If the count call fails, `n` stays 0 and the list
// is empty. A device that cannot be fetched leaves an empty entry, so the list size still equals
// the reported count.
std::vector<CTqnPtr<IVideoCapDevice>> DevicesOf(IVideoCapDeviceMaker* maker) {
  std::vector<CTqnPtr<IVideoCapDevice>> out;
  int n = 0;
  maker->GetDeviceCount(&n);
  for (int i = 0; i < n; ++i) {
    CTqnPtr<IVideoCapDevice> d;
    maker->GetDevice(unsigned(i), d.Receive());
    out.push_back(std::move(d));
  }
  return out;
}

// Adds to the camera fixture a frame allocator, a clock and a settings file that exists just for
// tests that write one. Decoder hiding, hidden module symbols and the module manager are shared by
// the whole process, so TearDown puts them back for the next test.
class MfCaptureTest : public CaptureDeviceFixture {
 protected:
  void SetUp() override {
    CaptureDeviceFixture::SetUp();
    cap::hide_system_mjpeg_decoder_for_testing(false);
    ASSERT_GE(CreateVideoFrameAllocator(16, frames_.Receive()), 0);
    ASSERT_GE(CreateClock(clock_.Receive()), 0);
  }
  void TearDown() override {
    frames_.Release();
    clock_.Release();
    // The Motion JPEG test ends with the decoder hidden, so the reset is needed here and not just
    // in SetUp.
    cap::hide_system_mjpeg_decoder_for_testing(false);
    // A non-empty path means that WriteSettings ran. The manager is then shut down and the file
    // deleted, so the next Init does not see these settings.
    if (!settings_.empty()) {
      CModuleManager::Instance().Uninit();
      std::remove(settings_.c_str());
    }
    // Brings back symbols that a test hid from a module.
    plat::module::testing::reset();
    CaptureDeviceFixture::TearDown();
  }
  void WriteSettings(const std::string& text) {
    ASSERT_TRUE(GetSettingsFilePath(&settings_));
    ASSERT_TRUE(tqn::test::write_file(settings_, text));
    // Init follows an Uninit so that a manager which is already running drops its old settings and
    // reads the new file.
    CModuleManager::Instance().Uninit();
    ASSERT_TRUE(CModuleManager::Instance().Init());
  }
  // The Media Foundation device of the first camera.
  CTqnPtr<IVideoCapDevice> FirstMfDevice() {
    CTqnPtr<IVideoCapDeviceMaker> maker;
    CTqnPtr<IVideoCapDevice> d;
    // Yields an empty pointer when the maker cannot be created or lists nothing, which is why
    // callers assert on the result. The maker is released on return and the device outlives it.
    if (Succeeded(CMFVideoCapDeviceMaker::Create(maker.Receive()))) maker->GetDevice(0, d.Receive());
    return d;
  }
  CTqnPtr<IVideoFrameAllocator> frames_;
  CTqnPtr<IClock> clock_;
  std::string settings_;
};

// ---- devices ----

TEST_F(MfCaptureTest, RangesOfOneFormatMergeIntoOneCapability) {
  auto camera = UsbCamera(u"Ranges", 0x046d, 0x0853);
  // Two native types share subtype and size but have touching ranges, 30 to 15 and 15 to 5 frames
  // per second. They must show up as one capability of 30 to 5.
  camera.media_types = {{cap::mediasubtype_yuy2, 640, 480, 333333, false, 0, RateRange(333333, 666667)},
                        {cap::mediasubtype_yuy2, 640, 480, 666667, false, 0, RateRange(666667, 2000000)}};
  cap::add_test_device(camera);
  auto d = FirstMfDevice();
  ASSERT_TRUE(d);
  EXPECT_EQ(MethodOf(d.get()), 1);
  EXPECT_EQ(Narrow(d.get(), false), "Ranges");
  VideoCapFormat c{};
  ASSERT_EQ(d->GetCapability(0, &c), PELAM_OK);
  EXPECT_EQ(c.format, 3);
  EXPECT_EQ(c.width, 640);
  EXPECT_NEAR(c.maxFps, 30.0f, 0.01f);
  EXPECT_NEAR(c.minFps, 5.0f, 0.01f);
  // Nothing at index 1 proves that the second range was merged and not listed separately.
  EXPECT_EQ(d->GetCapability(1, &c), PELAM_E_FAIL);
  int vid = 0, pid = 0;
  ASSERT_EQ(d->GetUsbIds(&vid, &pid), PELAM_OK);
  EXPECT_EQ(vid, 0x046d);
  EXPECT_EQ(pid, 0x0853);
}

TEST_F(MfCaptureTest, Rgb24FormatFollowsTheDefaultStride) {
  // The simulated Media Foundation has to be registered before the manager is asked for it. What
  // is acquired here is given back at the end of the test.
  cap::register_media_foundation();
  auto* module = CModuleManager::Instance().AcquireMediaFoundation();
  ASSERT_NE(module, nullptr);
  auto create = reinterpret_cast<mf::mf_create_media_type_fn>(module->MFCreateMediaType);
  struct Case {
    bool present;
    int32_t stride;
    int format;
  } cases[] = {{true, -1920, 5}, {false, 0, 6}, {true, 1920, 6}};
  for (const auto& c : cases) {
    mf::media_type* t = nullptr;
    ASSERT_EQ(create(&t), 0);
    t->set_guid(mf::mf_mt_major_type(), mf::mf_media_type_video());
    t->set_guid(mf::mf_mt_subtype(), mf::mf_video_format_rgb24());
    mf::set_attribute_size(t, mf::mf_mt_frame_size(), 640, 480);
    // The attribute is unsigned, so the cast keeps the bit pattern: -1920 is stored as 4294965376
    // and has to be read back as signed.
    if (c.present) t->set_uint32(mf::mf_mt_default_stride(), uint32_t(c.stride));
    VideoCapFormat f{};
    EXPECT_TRUE(MFCapFormatOfType(t, &f));
    EXPECT_EQ(f.format, c.format) << c.stride;
    t->release();
  }
  CModuleManager::Instance().ReleaseMediaFoundation(module);
}

TEST_F(MfCaptureTest, VideoCameraLinkIsTheSameCameraAsTheVideoClassPath) {
  cap::add_test_device(UsbCamera(u"Same", 0x1234, 0x5678));
  auto d = FirstMfDevice();
  ASSERT_TRUE(d);
  const std::string link = Narrow(d.get(), true);
  // The Media Foundation link carries a different interface class GUID from the path compared
  // below, so a plain string comparison of the two would never match.
  EXPECT_NE(link.find("#{e5323777-f976-4f5b-9b55-b94699c46e44}"), std::string::npos) << link;
  const std::u16string video =
      u"\\\\?\\usb#vid_1234&pid_5678&mi_00#7&1a2b#{6994ad05-93ef-11d0-a3cc-00a0c9223196}\\global";
  EXPECT_EQ(d->IsSamePath(video.c_str()), PELAM_OK);
  // Another product id means another camera. S_FALSE is a success code in COM, so callers have to
  // compare the exact value instead of testing for success.
  EXPECT_EQ(d->IsSamePath(u"\\\\?\\usb#vid_1234&pid_9999#x#{6994ad05-93ef-11d0-a3cc-00a0c9223196}"), PELAM_S_FALSE);
  // Never paired with a DirectShow device: no property pages.
  EXPECT_EQ(d->HasPropertyPages(), PELAM_E_FAIL);
  EXPECT_EQ(d->ShowPropertyPages("t", 1, nullptr), PELAM_E_FAIL);
}

TEST_F(MfCaptureTest, MakerNeedsWindows8) {
  cap::add_test_device(UsbCamera(u"Old", 0x1234, 0x5678));
  plat::os::identity_t old;
  // Version 6.1 is Windows 7, one step below the 6.2 of Windows 8.
  old.version = {6, 1, 7601};
  old.reported = old.version;
  {
    // The pretended system version lasts until the end of this block. The same call succeeds right
    // after it, so the version alone made it fail.
    plat::os::scoped_identity scoped(old);
    CTqnPtr<IVideoCapDeviceMaker> maker;
    EXPECT_EQ(CMFVideoCapDeviceMaker::Create(maker.Receive()), PELAM_E_FAIL);
  }
  CTqnPtr<IVideoCapDeviceMaker> maker;
  ASSERT_EQ(CMFVideoCapDeviceMaker::Create(maker.Receive()), PELAM_OK);
  EXPECT_EQ(DevicesOf(maker.get()).size(), 1u);
}

// ---- the capturer ----

struct Recorded {
  // Guards the vectors below, which the delivery thread fills while the test may still be running.
  std::mutex m;
  std::vector<uint32_t> numbers;
  std::vector<VideoFormat> formats;
  std::vector<std::vector<uint8_t>> tails;
};

// Reads the number drawn into the top 16 rows. For a YUY2 picture 320 wide it gathers 5120 luma
// samples from byte offsets 0, 2, ... 10238. It suits YUY2 and formats that begin with a luma
// plane, and it takes the rows as packed.
uint32_t PatternNumber(IVideoFrame* frame) {
  VideoFormat f{};
  frame->GetFormat(&f);
  uint8_t* data = nullptr;
  frame->GetData(&data);
  const int step = f.format == VIDEO_FORMAT_YUY2 ? 2 : 1;
  std::vector<uint8_t> luma(size_t(f.width) * 16);
  for (size_t i = 0; i < luma.size(); ++i) luma[i] = data[i * step];
  return cap::read_test_pattern_number(luma.data(), int32_t(f.width), int32_t(f.width));
}

// Builds a consumer that stores the number and format of the pictures it receives. The caller owns
// one reference and must Release it, and `into` has to outlive the deliveries. The number is
// worked out before the lock is taken, which keeps the locked part short.
testing::RecordingConsumer* Recorder(IClock* clock, Recorded* into) {
  auto* consumer = new testing::RecordingConsumer(clock);
  consumer->AddRef();
  consumer->on_receive = [into](IVideoFrame* frame) {
    VideoFormat f{};
    frame->GetFormat(&f);
    const uint32_t n = PatternNumber(frame);
    std::lock_guard<std::mutex> lock(into->m);
    into->numbers.push_back(n);
    into->formats.push_back(f);
  };
  return consumer;
}

TEST_F(MfCaptureTest, RateChoiceTakesTheClosestRange) {
  auto camera = UsbCamera(u"Rates", 0x046d, 0x0853);
  // The slower range comes first on purpose: taking the first type of the right size would settle
  // for 15 when 30 is asked for.
  camera.media_types = {{cap::mediasubtype_yuy2, 320, 240, 666667, false, 0, RateRange(666667, 2000000)},
                        {cap::mediasubtype_yuy2, 320, 240, 333333, false, 0, RateRange(333333, 666667)},
                        {cap::mediasubtype_i420, 160, 120, 333333, false, 0, RateRange(333333, 333333)}};
  cap::add_test_device(camera);
  auto d = FirstMfDevice();
  ASSERT_TRUE(d);
  struct Case {
    VideoCapFormat format;
    float fps;
    float want;
  } cases[] = {{{3, 0, 320, 240, 30, 5}, 30.0f, 30.0f},  // 15 from the first type, exactly 30 from the second
               {{3, 0, 320, 240, 30, 5}, 10.0f, 10.0f},
               {{1, 0, 160, 120, 30, 30}, 24.0f, 30.0f},  // the 30-30 type: 30000/1000
               {{0, 0, 160, 120, 30, 30}, 24.0f, 30.0f}};
  for (const auto& c : cases) {
    CTqnPtr<IVideoCapturer> capturer;
    ASSERT_EQ(CreateMFVideoCapturer(d.get(), &c.format, c.fps, clock_.get(), frames_.get(), capturer.Receive()),
              PELAM_OK);
    VideoCapFormat got{};
    float fps = 0;
    ASSERT_EQ(capturer->GetFormat(&got, &fps), PELAM_OK);
    EXPECT_EQ(got.width, c.format.width);
    // This comparison allows an error of about 0.000008 near 30. A rate computed as 10000000 /
    // 333333 = 30.00003 would fail, so the capturer has to report the exact 30.
    EXPECT_FLOAT_EQ(fps, c.want) << c.fps;
  }
  const VideoCapFormat missing{3, 0, 1920, 1080, 30, 30};
  CTqnPtr<IVideoCapturer> none;
  EXPECT_EQ(CreateMFVideoCapturer(d.get(), &missing, 30, clock_.get(), frames_.get(), none.Receive()), PELAM_E_FAIL);
  // The size is available, so the unknown format code is what gets rejected.
  const VideoCapFormat bad{7, 0, 320, 240, 30, 30};
  EXPECT_EQ(CreateMFVideoCapturer(d.get(), &bad, 30, clock_.get(), frames_.get(), none.Receive()), PELAM_E_FAIL);
  EXPECT_EQ(CreateMFVideoCapturer(d.get(), nullptr, 30, clock_.get(), frames_.get(), nullptr), PELAM_E_INVALIDARG);
}

TEST_F(MfCaptureTest, SynchronousAndAsynchronousReadersDeliverTheSameFrames) {
  auto camera = UsbCamera(u"Pattern", 0x046d, 0x0853);
  // An interval of 100000 units of 100 ns is 10 ms, or 100 pictures per second, so five pictures
  // take about 50 ms.
  camera.media_types = {{cap::mediasubtype_yuy2, 320, 240, 100000, false, 0, std::nullopt}};
  cap::add_test_device(camera);
  auto d = FirstMfDevice();
  ASSERT_TRUE(d);
  const VideoCapFormat format{3, 0, 320, 240, 100, 100};
  for (bool async : {false, true}) {
    CTqnPtr<IVideoCapturer> capturer;
    ASSERT_EQ(CreateMFVideoCapturer(d.get(), &format, 100, clock_.get(), frames_.get(), capturer.Receive()), PELAM_OK);
    // StartAsync and StopAsync are called on the concrete class, hence the cast. The device came
    // from the Media Foundation maker and the capturer from CreateMFVideoCapturer.
    auto* mfc = static_cast<CMFVideoCapturer*>(capturer.get());
    Recorded seen;
    auto* consumer = Recorder(clock_.get(), &seen);
    capturer->Connect(consumer);
    ASSERT_EQ(async ? mfc->StartAsync() : capturer->Start(), PELAM_OK);
    EXPECT_TRUE(consumer->WaitFor(5));
    // Stopping has to match the way the capturer was started, so the same flag picks both calls.
    if (async) mfc->StopAsync();
    else capturer->Stop();
    {
      std::lock_guard<std::mutex> lock(seen.m);
      ASSERT_GE(seen.numbers.size(), 5u);
      // Both passes must begin at 0, since a new capturer opens a new stream, and then count up
      // without gaps.
      for (size_t i = 0; i < seen.numbers.size(); ++i) EXPECT_EQ(seen.numbers[i], uint32_t(i)) << async;
      for (const auto& f : seen.formats) EXPECT_EQ(f, (VideoFormat{3, 0, 320, 240}));
    }
    const size_t stopped = consumer->Count();
    // At 10 ms per picture, 50 ms leaves room for about five more, so a reader still running would
    // change the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(consumer->Count(), stopped);  // nothing after Stop
    capturer->Disconnect();
    consumer->Release();
  }
}

TEST_F(MfCaptureTest, StopDuringAReadEndsTheThread) {
  auto camera = UsbCamera(u"Slow", 0x046d, 0x0853);
  camera.media_types = {{cap::mediasubtype_yuy2, 160, 120, 50000000, false, 0, std::nullopt}};  // one in 5 s
  cap::add_test_device(camera);
  auto d = FirstMfDevice();
  ASSERT_TRUE(d);
  CTqnPtr<IVideoCapturer> capturer;
  // A null format with rate 0 leaves the choice to the capturer, and this camera has a single type
  // to choose. No consumer is connected, and Start must work without one.
  ASSERT_EQ(CreateMFVideoCapturer(d.get(), nullptr, 0, clock_.get(), frames_.get(), capturer.Receive()), PELAM_OK);
  ASSERT_EQ(capturer->Start(), PELAM_OK);  // the first picture comes at once, the second in 5 s
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(capturer->Stop(), PELAM_OK);
  // The next picture is due after 5 s. Finishing within 3 s shows that Stop interrupts the pending
  // read and does not wait it out.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  ASSERT_EQ(capturer->Start(), PELAM_OK);  // a new reader after a stop
  EXPECT_EQ(capturer->Stop(), PELAM_OK);
}

TEST_F(MfCaptureTest, ShortSampleIsDeliveredFullSizeWithTheRestZeroed) {
  auto camera = UsbCamera(u"Short", 0x046d, 0x0853);
  camera.media_types = {{cap::mediasubtype_yuy2, 320, 240, 100000, false, 0, std::nullopt}};
  // That is 6400 bytes out of 153600, so samples end after row 229.
  camera.frame_short_by = 320 * 2 * 10;  // ten rows missing
  cap::add_test_device(camera);
  auto d = FirstMfDevice();
  ASSERT_TRUE(d);
  CTqnPtr<IVideoCapturer> capturer;
  ASSERT_EQ(CreateMFVideoCapturer(d.get(), nullptr, 0, clock_.get(), frames_.get(), capturer.Receive()), PELAM_OK);
  auto* consumer = new testing::RecordingConsumer(clock_.get());
  consumer->AddRef();
  std::mutex m;
  std::vector<uint32_t> lengths;
  std::vector<bool> zeroTails, patternHeads;
  consumer->on_receive = [&](IVideoFrame* frame) {
    uint32_t length = 0;
    frame->GetLength(&length);
    uint8_t* data = nullptr;
    frame->GetData(&data);
    bool zero = true;
    // Checks rows 230 to 239, bytes 147200 to 153599. The test against `length` keeps the loop
    // inside the buffer if the frame is shorter than expected; the length check further down then
    // reports it.
    for (uint32_t i = 320 * 2 * 230; i < 320 * 2 * 240 && i < length; ++i) zero = zero && data[i] == 0;
    std::lock_guard<std::mutex> lock(m);
    lengths.push_back(length);
    zeroTails.push_back(zero);
    // A byte at the start of row 100 must not be zero. Without this check a picture that was
    // cleared completely would pass as well.
    patternHeads.push_back(data[320 * 2 * 100] != 0);
  };
  capturer->Connect(consumer);
  ASSERT_EQ(capturer->Start(), PELAM_OK);
  EXPECT_TRUE(consumer->WaitFor(2));
  capturer->Stop();
  {
    std::lock_guard<std::mutex> lock(m);
    for (size_t i = 0; i < lengths.size(); ++i) {
      EXPECT_EQ(lengths[i], 320u * 240u * 2u);
      EXPECT_TRUE(zeroTails[i]);
      EXPECT_TRUE(patternHeads[i]);
    }
  }
  capturer->Disconnect();
  consumer->Release();
}

TEST_F(MfCaptureTest, MotionJpegDecodingBySettingAndFallback) {
  WriteSettings("[video capture]\nmjpg decode=ms\n");
  auto camera = UsbCamera(u"Jpeg", 0x046d, 0x0853);
  camera.media_types = {{cap::mediasubtype_mjpg, 320, 240, 100000, false, 0, std::nullopt}};
  cap::add_test_device(camera);
  auto d = FirstMfDevice();
  ASSERT_TRUE(d);
  const VideoCapFormat format{13, 0, 320, 240, 100, 100};
  struct Case {
    bool hidden;
    // With the system's decoder present the frames arrive as format 3 (YUY2). With it hidden the
    // same setting falls back to format 1 (I420).
    uint32_t delivered;
  } cases[] = {{false, 3}, {true, 1}};
  for (const auto& c : cases) {
    // Set before the capturer is created, so that the whole life of this capturer sees one state
    // of the decoder.
    cap::hide_system_mjpeg_decoder_for_testing(c.hidden);
    CTqnPtr<IVideoCapturer> capturer;
    ASSERT_EQ(CreateMFVideoCapturer(d.get(), &format, 100, clock_.get(), frames_.get(), capturer.Receive()), PELAM_OK);
    VideoCapFormat got{};
    ASSERT_EQ(capturer->GetFormat(&got, nullptr), PELAM_OK);
    EXPECT_EQ(got.format, 1);  // Motion JPEG is reported as I420 in every mode
    Recorded seen;
    auto* consumer = Recorder(clock_.get(), &seen);
    capturer->Connect(consumer);
    ASSERT_EQ(capturer->Start(), PELAM_OK);
    EXPECT_TRUE(consumer->WaitFor(3));
    capturer->Stop();
    {
      std::lock_guard<std::mutex> lock(seen.m);
      // Without this an empty recording would pass, because the loop below would check nothing.
      ASSERT_FALSE(seen.formats.empty());
      for (size_t i = 0; i < seen.formats.size(); ++i) {
        // In the first case the frames are format 3 although GetFormat said 1, so a consumer has
        // to go by the frame's own format.
        EXPECT_EQ(seen.formats[i], (VideoFormat{c.delivered, 0, 320, 240})) << c.hidden;
        EXPECT_EQ(seen.numbers[i], uint32_t(i)) << c.hidden;
      }
    }
    capturer->Disconnect();
    consumer->Release();
  }
}

TEST_F(MfCaptureTest, CroppingAndRotationFromOtherThreadsWhileCapturing) {
  auto camera = UsbCamera(u"Busy", 0x046d, 0x0853);
  // An interval of 50000 units is 5 ms, about 200 pictures per second, which makes overlaps with
  // the control thread likely.
  camera.media_types = {{cap::mediasubtype_i420, 320, 240, 50000, false, 0, std::nullopt}};
  cap::add_test_device(camera);
  auto d = FirstMfDevice();
  ASSERT_TRUE(d);
  CTqnPtr<IVideoCapturer> capturer;
  ASSERT_EQ(CreateMFVideoCapturer(d.get(), nullptr, 0, clock_.get(), frames_.get(), capturer.Receive()), PELAM_OK);
  Recorded seen;
  auto* consumer = Recorder(clock_.get(), &seen);
  capturer->Connect(consumer);
  ASSERT_EQ(capturer->Start(), PELAM_OK);
  std::atomic<bool> done{false};
  std::thread controls([&] {
    // The thread fetches its own interface pointers and drops them when it ends, which is before
    // the capturer is disconnected.
    CTqnPtr<IVideoCapCropping> crop;
    CTqnPtr<IVideoCapRotation> rot;
    capturer->QueryInterface(IVideoCapCropping::kIID, reinterpret_cast<void**>(crop.Receive()));
    capturer->QueryInterface(IVideoCapRotation::kIID, reinterpret_cast<void**>(rot.Receive()));
    for (uint32_t i = 0; !done; ++i) {
      crop->SetMode(i % 3);
      rot->SetRotation(i % 4);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // Stop comes from a third thread, neither the one that called Start nor the one changing the
  // settings.
  std::thread stopper([&] {
    consumer->WaitFor(4);
    capturer->Stop();
  });
  // The stopper is joined first, while the controls still run, so that Stop overlaps with SetMode
  // and SetRotation. `done` is set afterwards.
  stopper.join();
  done = true;
  controls.join();
  // The stopper thread ignores the result of WaitFor, so a timeout there shows up here.
  EXPECT_GE(consumer->Count(), 4u);
  capturer->Disconnect();
  consumer->Release();
}

// ---- makers ----

cap::test_device SoftwareCamera(std::u16string name) {
  cap::test_device d;
  // Has to come before the next statement, which moves `name` away.
  d.display_name = u"@device:sw:{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\{soft-" + name + u"}";
  d.friendly_name = std::move(name);
  d.media_types.push_back({cap::mediasubtype_yuy2, 320, 240, 333333, false, 0, std::nullopt});
  return d;
}

TEST_F(MfCaptureTest, HybridTradesListedCamerasForTwinsInDirectShowOrder) {
  WriteSettings("[video capture]\nmethod=mf\n");
  cap::add_test_device(UsbCamera(u"First", 0x1111, 0x0001));
  // Added between the two cameras so that the sorting has something to move.
  cap::add_test_device(SoftwareCamera(u"Soft Only"));
  cap::add_test_device(UsbCamera(u"Third", 0x1111, 0x0003));
  CTqnPtr<IVideoCapDeviceMaker> maker;
  // The hybrid maker starts from the DirectShow list and swaps a camera for its Media Foundation
  // twin where the method calls for it. The software source has no twin and stays as it is.
  ASSERT_EQ(CHybridVideoCapDeviceMaker::Create(maker.Receive()), PELAM_OK);
  auto list = DevicesOf(maker.get());
  ASSERT_EQ(list.size(), 3u);
  // The software source sorts last (class 0); the two cameras keep their order.
  EXPECT_EQ(Narrow(list[0].get(), false), "First");
  EXPECT_EQ(MethodOf(list[0].get()), 1);
  EXPECT_EQ(Narrow(list[1].get(), false), "Third");
  EXPECT_EQ(MethodOf(list[1].get()), 1);
  EXPECT_EQ(Narrow(list[2].get(), false), "Soft Only");
  EXPECT_EQ(MethodOf(list[2].get()), 0);
  // The twin got the DirectShow moniker: its property pages are the filter's.
  EXPECT_NE(list[0]->HasPropertyPages(), PELAM_E_FAIL);
}

TEST_F(MfCaptureTest, SettingsEntryOverridesBuiltInName) {
  // This setting names one camera and sends it to DirectShow; the second camera is left to the
  // built-in list.
  WriteSettings("[video capture method]\nHP HD Camera=ds\n");
  cap::add_test_device(UsbCamera(u"HP HD Camera", 0x1111, 0x0001));
  cap::add_test_device(UsbCamera(u"Microsoft Camera Front", 0x1111, 0x0002));
  CTqnPtr<IVideoCapDeviceMaker> maker;
  ASSERT_EQ(CHybridVideoCapDeviceMaker::Create(maker.Receive()), PELAM_OK);
  auto list = DevicesOf(maker.get());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(MethodOf(list[0].get()), 0);  // the settings entry wins over the built-in one
  EXPECT_EQ(MethodOf(list[1].get()), 1);  // built-in: Media Foundation
  // The settings entry stands at the front of the list, ahead of the built-in names.
  const auto names = BuildCaptureMethodList();
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], (std::pair<std::string, int>{"HP HD Camera", 0}));
  EXPECT_EQ(names[1].first, "HP HD Webcam [Fixed]");
}

TEST_F(MfCaptureTest, SameCameraAcrossInterfaceClasses) {
  cap::add_test_device(UsbCamera(u"Twin", 0x2222, 0x0001));
  auto ds = FirstVideoDevice();
  auto mfd = FirstMfDevice();
  ASSERT_TRUE(ds && mfd);
  // The two devices come from different interface classes and have different paths, yet they must
  // be recognised as one camera.
  EXPECT_TRUE(IsSameCamera(ds.get(), mfd.get()));
  CTqnPtr<IVideoCapDevice> twin, back, self;
  // Goes from DirectShow to Media Foundation and back. The way back is checked by method and not
  // by pointer, so it may be a new object.
  ASSERT_EQ(ForMethod(ds.get(), 1, twin.Receive()), PELAM_OK);
  EXPECT_EQ(MethodOf(twin.get()), 1);
  ASSERT_EQ(ForMethod(twin.get(), 0, back.Receive()), PELAM_OK);
  EXPECT_EQ(MethodOf(back.get()), 0);
  ASSERT_EQ(ForMethod(ds.get(), 0, self.Receive()), PELAM_OK);
  // Asking for the method the device already has must return the device itself.
  EXPECT_EQ(self.get(), ds.get());
  EXPECT_EQ(ForMethod(ds.get(), 1, nullptr), PELAM_E_INVALIDARG);
}

TEST_F(MfCaptureTest, DirectShowMakerExcludesAndSorts) {
  // The VFW mark stands at the end of one name and in the middle of the other, and both devices
  // have to be left out.
  auto vfw = UsbCamera(u"Old Driver (VFW)", 0x1111, 0x0001);
  auto vfw2 = UsbCamera(u"Capture [VFW] x", 0x1111, 0x0002);
  auto nameless = UsbCamera(u"x", 0x1111, 0x0003);
  // A device without a friendly name is left out too.
  nameless.friendly_name.reset();
  cap::add_test_device(SoftwareCamera(u"Soft A"));
  cap::add_test_device(vfw);
  cap::add_test_device(UsbCamera(u"Plain", 0x1111, 0x0004));
  cap::add_test_device(vfw2);
  cap::add_test_device(nameless);
  cap::add_test_device(SoftwareCamera(u"Soft B"));
  CTqnPtr<IVideoCapDeviceMaker> maker;
  ASSERT_EQ(CDSVideoCapDeviceMaker::Create(maker.Receive()), PELAM_OK);
  auto list = DevicesOf(maker.get());
  // Six devices go in and three come out. "Plain" moves ahead of "Soft A" although it was added
  // later, while the two software sources keep their order.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(Narrow(list[0].get(), false), "Plain");
  EXPECT_EQ(Narrow(list[1].get(), false), "Soft A");
  EXPECT_EQ(Narrow(list[2].get(), false), "Soft B");
}

TEST_F(MfCaptureTest, MergeAllAppendsTwinsThenUnmatched) {
  cap::add_test_device(SoftwareCamera(u"Soft"));
  cap::add_test_device(UsbCamera(u"Cam", 0x3333, 0x0001));
  CTqnPtr<IVideoCapDeviceMaker> maker;
  // No method setting is written here. The camera known to both sides must appear once, as its
  // Media Foundation twin, followed by the source that DirectShow alone knows.
  ASSERT_EQ(CHybridVideoCapDeviceMaker::CreateMergeAll(maker.Receive()), PELAM_OK);
  auto list = DevicesOf(maker.get());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(Narrow(list[0].get(), false), "Cam");
  EXPECT_EQ(MethodOf(list[0].get()), 1);
  EXPECT_EQ(Narrow(list[1].get(), false), "Soft");
  EXPECT_EQ(MethodOf(list[1].get()), 0);
}

TEST_F(MfCaptureTest, ChainsFallBackWithoutMediaFoundation) {
  WriteSettings("[video capture]\nmethod=mf\n");
  cap::add_test_device(UsbCamera(u"Cam", 0x3333, 0x0001));
  plat::module::testing::hide_symbols("mf.dll", {"MFEnumDeviceSources"});
  // The manager is restarted after the symbol is hidden, so that it looks the functions up again
  // and does not keep pointers found earlier.
  CModuleManager::Instance().Uninit();
  ASSERT_TRUE(CModuleManager::Instance().Init());
  {
    CTqnPtr<IVideoCapDeviceMaker> maker;
    EXPECT_EQ(CMFVideoCapDeviceMaker::Create(maker.Receive()), PELAM_E_FAIL);
    ASSERT_EQ(CreateHybridFirstVideoCapDeviceMaker(maker.Receive()), PELAM_OK);
    auto list = DevicesOf(maker.get());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(MethodOf(list[0].get()), 0);  // no twin without Media Foundation
  }
  {
    // Neither DirectShow nor Media Foundation: the empty maker.
    cap::inject_call_result("CreateClassEnumerator", cap::e_fail, 4);
    CTqnPtr<IVideoCapDeviceMaker> maker;
    // Creation still succeeds when both platforms fail. The caller gets a maker that lists nothing
    // and whose GetDevice fails, so it needs no special case.
    ASSERT_EQ(CreateHybridFirstVideoCapDeviceMaker(maker.Receive()), PELAM_OK);
    EXPECT_EQ(DevicesOf(maker.get()).size(), 0u);
    CTqnPtr<IVideoCapDevice> none;
    EXPECT_EQ(maker->GetDevice(0, none.Receive()), PELAM_E_FAIL);
    cap::clear_injections();
  }
  // The symbol is restored first and the manager restarted second; in the other order it would
  // start without Media Foundation again.
  plat::module::testing::reset();
  CModuleManager::Instance().Uninit();
  ASSERT_TRUE(CModuleManager::Instance().Init());
  {
    // DirectShow fails, Media Foundation lists the camera.
    cap::inject_call_result("CreateClassEnumerator", cap::e_fail, 1);
    CTqnPtr<IVideoCapDeviceMaker> maker;
    // This chain begins with DirectShow, so a device with method 1 shows that it moved on to Media
    // Foundation.
    ASSERT_EQ(CreateDSFirstVideoCapDeviceMaker(maker.Receive()), PELAM_OK);
    auto list = DevicesOf(maker.get());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(MethodOf(list[0].get()), 1);
    cap::clear_injections();
  }
}

TEST_F(MfCaptureTest, CapturerByMethod) {
  cap::add_test_device(UsbCamera(u"Cam", 0x3333, 0x0001));
  auto ds = FirstVideoDevice();
  auto mfd = FirstMfDevice();
  ASSERT_TRUE(ds && mfd);
  const VideoCapFormat format{3, 0, 640, 480, 30, 30};
  CTqnPtr<IVideoCapturer> a, b;
  ASSERT_EQ(CreateVideoCapturerByMethod(mfd.get(), &format, 30, clock_.get(), frames_.get(), a.Receive()), PELAM_OK);
  // Both calls return the same interface type, so the concrete class is what tells which capturer
  // was built. The arguments differ in the device alone.
  EXPECT_NE(dynamic_cast<CMFVideoCapturer*>(a.get()), nullptr);
  ASSERT_EQ(CreateVideoCapturerByMethod(ds.get(), &format, 30, clock_.get(), frames_.get(), b.Receive()), PELAM_OK);
  EXPECT_NE(dynamic_cast<CDSVideoCapturer*>(b.get()), nullptr);
}

// The encoder simulation replaces entries of "mfplat.dll" while installed and puts the capture
// face's back when it goes: capture works afterwards.
TEST_F(MfCaptureTest, EncoderSimulationLeavesTheCaptureFaceInPlace) {
  cap::register_media_foundation();
  plat::module::module_handle m = plat::module::load("mfplat.dll");
  ASSERT_NE(m, nullptr);
  // Remembers the capture side's entry, so that the replacement and the restoration can both be
  // checked by address.
  void* const before = plat::module::symbol(m, "MFCreateMediaType");
  ASSERT_NE(before, nullptr);
  mfsim::install();
  EXPECT_NE(plat::module::symbol(m, "MFCreateMediaType"), before);
  // A second install must not save the simulated entry as the one to restore. If it did, the
  // single uninstall would put that one back and the address check would fail.
  mfsim::install();  // idempotent
  mfsim::uninstall();
  EXPECT_EQ(plat::module::symbol(m, "MFCreateMediaType"), before);
  EXPECT_NE(plat::module::symbol(m, "MFCreateAlignedMemoryBuffer"), nullptr);
  plat::module::unload(m);
  // Restarting the manager makes it resolve the module's entries again, so the capture below runs
  // on the restored ones.
  CModuleManager::Instance().Uninit();
  ASSERT_TRUE(CModuleManager::Instance().Init());

  auto camera = UsbCamera(u"After", 0x046d, 0x0853);
  camera.media_types = {{cap::mediasubtype_yuy2, 160, 120, 100000, false, 0, std::nullopt}};
  cap::add_test_device(camera);
  auto d = FirstMfDevice();
  ASSERT_TRUE(d);
  const VideoCapFormat format{3, 0, 160, 120, 100, 100};
  CTqnPtr<IVideoCapturer> capturer;
  ASSERT_EQ(CreateMFVideoCapturer(d.get(), &format, 100, clock_.get(), frames_.get(), capturer.Receive()), PELAM_OK);
  auto* consumer = new testing::RecordingConsumer(clock_.get());
  consumer->AddRef();
  capturer->Connect(consumer);
  ASSERT_EQ(capturer->Start(), PELAM_OK);
  EXPECT_TRUE(consumer->WaitFor(2));
  capturer->Stop();
  capturer->Disconnect();
  consumer->Release();
  // The capturer goes before the manager is shut down.
  capturer.Release();
  // This test wrote no settings, so TearDown will not call Uninit for it; the Init above is
  // balanced here.
  CModuleManager::Instance().Uninit();
}

}  // namespace
}  // namespace Pelam
