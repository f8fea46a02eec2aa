// DirectShow capturers on test-pattern cameras, delivering to a recording video input.
#include <atomic>
#include <thread>

#include "media/capture/capture_test_support.h"
#include "media/capture/ds_video_capturer.h"
#include "media/engine/engine_settings.h"
#include "media/engine/module_manager.h"
#include "tools/testing/files.h"
#include "media/tests/media_test_support.h"

namespace Pelam {
namespace {

// Gives the tests a frame allocator and a clock, the two helpers handed to the capturers they
// create. A typical test builds a simulated camera, creates a capturer for one of its formats,
// connects a recording consumer, then runs Start, WaitFor, Stop, Disconnect and Release in that
// order. Pictures arrive on another thread, so what the callbacks record sits behind a mutex.
class DsVideoCapturerTest : public CaptureDeviceFixture {
 protected:
  void SetUp() override {
    CaptureDeviceFixture::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so the bodies use both pointers
    // without checking them.
    ASSERT_GE(CreateVideoFrameAllocator(16, frames_.Receive()), 0);
    ASSERT_GE(CreateClock(clock_.Receive()), 0);
  }
  void TearDown() override {
    // These references go before the base TearDown runs, because the base fixture counts what is
    // still alive.
    frames_.Release();
    clock_.Release();
    CaptureDeviceFixture::TearDown();
  }
  CTqnPtr<IVideoFrameAllocator> frames_;
  CTqnPtr<IClock> clock_;
};

// The frame number drawn into a delivered frame's luma (formats 1 and 3).
uint32_t NumberOf(IVideoFrame* frame) {
  VideoFormat f{};
  frame->GetFormat(&f);
  uint8_t* data = nullptr;
  frame->GetData(&data);
  // YUY2 interleaves luma and chroma, so luma is every second byte; otherwise the luma plane is
  // read byte by byte.
  const int step = f.format == VIDEO_FORMAT_YUY2 ? 2 : 1;
  // Copies the top 16 rows, taken as packed without padding. At width 640 that is 10240 samples,
  // which for YUY2 come from byte offsets 0, 2, ... 20478.
  std::vector<uint8_t> luma(size_t(f.width) * 16);
  for (size_t i = 0; i < luma.size(); ++i) luma[i] = data[i * step];
  return cap::read_test_pattern_number(luma.data(), int32_t(f.width), int32_t(f.width));
}

// Filled by the delivery callback and read by the test body, both under `m`. Number and format are
// pushed together, so index i means the same picture in both vectors.
struct Seen {
  std::mutex m;
  std::vector<uint32_t> numbers;
  std::vector<VideoFormat> formats;
  std::vector<PelamRect> rects;
};

TEST_F(DsVideoCapturerTest, Yuy2PicturesReachTheConsumerInOrder) {
  auto device = MakeVideoDevice(UsbCamera(u"Pattern", 0x046d, 0x0853));
  ASSERT_TRUE(device);
  const VideoCapFormat format{3, 0, 640, 480, 30.0f, 30.0f};
  CTqnPtr<IVideoCapturer> capturer;
  ASSERT_EQ(CreateDSVideoCapturer(device.get(), &format, 30.0f, clock_.get(), frames_.get(), capturer.Receive()),
            PELAM_OK);
  // The test takes its own reference and gives it back at the end, so the raw pointer stays usable
  // after the capturer lets go of the consumer.
  auto* consumer = new testing::RecordingConsumer(clock_.get());
  consumer->AddRef();
  Seen seen;
  // The lambda refers to locals of the test, so deliveries have to be over before `seen` goes out
  // of scope. Stop and Disconnect see to that.
  consumer->on_receive = [&](IVideoFrame* frame) {
    std::lock_guard<std::mutex> lock(seen.m);
    seen.numbers.push_back(NumberOf(frame));
    VideoFormat f{};
    frame->GetFormat(&f);
    seen.formats.push_back(f);
  };
  ASSERT_EQ(capturer->Connect(consumer), PELAM_OK);
  VideoCapFormat got{};
  float fps = 0;
  // The format is already settled before Start. The frame interval is a whole number of 100 ns
  // units, so the rate comes back as 30.00003 and is compared with a tolerance.
  ASSERT_EQ(capturer->GetFormat(&got, &fps), PELAM_OK);
  EXPECT_EQ(got.format, 3);
  EXPECT_EQ(got.width, 640);
  EXPECT_EQ(got.height, 480);
  EXPECT_NEAR(fps, 30.0f, 0.001);  // 10000000 / 333333
  ASSERT_EQ(capturer->Start(), PELAM_OK);
  ASSERT_TRUE(consumer->WaitFor(3));
  EXPECT_EQ(capturer->Stop(), PELAM_OK);
  {
    std::lock_guard<std::mutex> lock(seen.m);
    for (size_t i = 0; i < seen.numbers.size(); ++i) {
      // The pattern number must equal the position: 0, 1, 2 and so on. A dropped picture (0, 2) or
      // a swapped pair (1, 0) fails at the first index that differs.
      EXPECT_EQ(seen.numbers[i], i);
      EXPECT_EQ(seen.formats[i], (VideoFormat{3, 0, 640, 480}));
    }
  }
  const auto deliveries = consumer->Deliveries();
  // Starts at 1 because each time is compared with the one before it. Equal times are accepted,
  // going backwards is not.
  for (size_t i = 1; i < deliveries.size(); ++i) EXPECT_GE(deliveries[i].time_ms, deliveries[i - 1].time_ms);
  EXPECT_NEAR(deliveries[0].frame_rate, 30.0f, 0.001);
  CTqnPtr<IVideoCapDevice> same;
  ASSERT_EQ(capturer->GetDevice(same.Receive()), PELAM_OK);
  // Compares pointers: the capturer must hand back the very device it was created from, not an
  // equal one.
  EXPECT_EQ(same.get(), device.get());
  capturer->Disconnect();
  consumer->Release();
}

TEST_F(DsVideoCapturerTest, MotionJpegIsDecodedByTheEngineToI420) {
  auto camera = UsbCamera(u"Pattern", 0x046d, 0x0853);
  // Replaces the camera's list with a single Motion JPEG type, so the request for format 13 can
  // match nothing else.
  camera.media_types = {{cap::mediasubtype_mjpg, 320, 240, 333333, false, 0, std::nullopt}};
  auto device = MakeVideoDevice(camera);
  ASSERT_TRUE(device);
  const VideoCapFormat format{13, 0, 320, 240, 30.0f, 30.0f};
  CTqnPtr<IVideoCapturer> capturer;
  ASSERT_EQ(CreateDSVideoCapturer(device.get(), &format, 30.0f, clock_.get(), frames_.get(), capturer.Receive()),
            PELAM_OK);
  auto* consumer = new testing::RecordingConsumer(clock_.get());
  consumer->AddRef();
  Seen seen;
  consumer->on_receive = [&](IVideoFrame* frame) {
    std::lock_guard<std::mutex> lock(seen.m);
    // The number is read from the decoded luma, so the test covers the picture content and order
    // as well as the format.
    seen.numbers.push_back(NumberOf(frame));
    VideoFormat f{};
    frame->GetFormat(&f);
    seen.formats.push_back(f);
  };
  capturer->Connect(consumer);
  ASSERT_EQ(capturer->Start(), PELAM_OK);
  ASSERT_TRUE(consumer->WaitFor(3));
  capturer->Stop();
  {
    std::lock_guard<std::mutex> lock(seen.m);
    for (size_t i = 0; i < seen.numbers.size(); ++i) {
      EXPECT_EQ(seen.numbers[i], i);
      // Format 13 was requested, but consumers see format 1 (I420) at the same size.
      EXPECT_EQ(seen.formats[i], (VideoFormat{1, 0, 320, 240}));
    }
  }
  capturer->Disconnect();
  consumer->Release();
}

TEST_F(DsVideoCapturerTest, CroppingAndRotationReachTheFrames) {
  auto device = MakeVideoDevice(UsbCamera(u"Pattern", 0x046d, 0x0853));
  const VideoCapFormat format{3, 0, 640, 480, 30.0f, 30.0f};
  CTqnPtr<IVideoCapturer> capturer;
  ASSERT_EQ(CreateDSVideoCapturer(device.get(), &format, 30.0f, clock_.get(), frames_.get(), capturer.Receive()),
            PELAM_OK);
  CTqnPtr<IVideoCapCropping> cropping;
  CTqnPtr<IVideoCapRotation> rotation;
  // Cropping and rotation are further interfaces of the capturer object, so changes made through
  // them act on this capturer.
  ASSERT_EQ(QueryInterfaceAs(capturer.get(), cropping.Receive()), PELAM_OK);
  ASSERT_EQ(QueryInterfaceAs(capturer.get(), rotation.Receive()), PELAM_OK);
  ASSERT_EQ(cropping->SetMode(VIDEO_CROP_16_9), PELAM_OK);
  ASSERT_EQ(rotation->SetRotation(7), PELAM_OK);  // not a rotation: none
  // Starts at 9, so a GetRotation that wrote nothing would not pass for a stored 0.
  uint32_t mode = 9;
  rotation->GetRotation(&mode);
  EXPECT_EQ(mode, 0u);
  // Value 1 is reported on the frames as 90 degrees. Both settings are made before Start, so even
  // the first picture has to carry them.
  rotation->SetRotation(1);
  PelamRect expectedCrop{};
  // The expected rectangle comes from the engine's own ComputeCrop. The test therefore checks that
  // the rectangle reaches the frames, not the arithmetic behind it.
  ASSERT_TRUE(CVideoCapCropping::ComputeCrop(VIDEO_CROP_16_9, PelamRect{0, 0, 640, 480}, &expectedCrop));
  auto* consumer = new testing::RecordingConsumer(clock_.get());
  consumer->AddRef();
  std::mutex m;
  std::vector<std::pair<PelamRect, int32_t>> seen;
  consumer->on_receive = [&](IVideoFrame* frame) {
    PelamRect r{};
    int32_t degrees = 0;
    frame->GetRect(&r);
    frame->GetRotation(&degrees);
    std::lock_guard<std::mutex> lock(m);
    seen.emplace_back(r, degrees);
  };
  capturer->Connect(consumer);
  ASSERT_EQ(capturer->Start(), PELAM_OK);
  ASSERT_TRUE(consumer->WaitFor(2));
  capturer->Stop();
  {
    // This scope must close before Disconnect. A delivery takes the output lock and then `m`;
    // holding `m` while asking for the output lock would reverse that order and could deadlock.
    std::lock_guard<std::mutex> lock(m);
    for (const auto& [r, degrees] : seen) {
      EXPECT_EQ(r, expectedCrop);
      EXPECT_EQ(degrees, 90);
    }
  }
  capturer->Disconnect();  // takes the output lock, which deliveries hold while they take `m`
  consumer->Release();
}

TEST_F(DsVideoCapturerTest, CreationFailures) {
  auto device = MakeVideoDevice(UsbCamera(u"Pattern", 0x046d, 0x0853));
  CTqnPtr<IVideoCapturer> capturer;
  const VideoCapFormat missing{3, 0, 1280, 720, 30.0f, 30.0f};
  EXPECT_EQ(CreateDSVideoCapturer(device.get(), &missing, 30.0f, clock_.get(), frames_.get(), capturer.Receive()),
            PELAM_E_FAIL);
  // A null result pointer is the one case here that yields INVALIDARG; a null device below yields
  // plain FAIL.
  EXPECT_EQ(CreateDSVideoCapturer(device.get(), nullptr, 30.0f, clock_.get(), frames_.get(), nullptr),
            PELAM_E_INVALIDARG);
  EXPECT_EQ(CreateDSVideoCapturer(nullptr, nullptr, 30.0f, clock_.get(), frames_.get(), capturer.Receive()),
            PELAM_E_FAIL);
  // The size is one the camera offers, so the format code 7 alone causes the failure.
  const VideoCapFormat badCode{7, 0, 640, 480, 30.0f, 30.0f};
  EXPECT_EQ(CreateDSVideoCapturer(device.get(), &badCode, 30.0f, clock_.get(), frames_.get(), capturer.Receive()),
            PELAM_E_FAIL);
  // A fault of each guarded call fails creation and leaks nothing (the fixture counts).
  for (const char* call : {"AddFilter", "RenderStream", "FindInterface"}) {
    cap::inject_call_fault(call);
    const VideoCapFormat ok{3, 0, 640, 480, 30.0f, 30.0f};
    // EXPECT instead of ASSERT, so a failing pass still reaches clear_injections and the next call
    // name starts without the old fault.
    EXPECT_EQ(CreateDSVideoCapturer(device.get(), &ok, 30.0f, clock_.get(), frames_.get(), capturer.Receive()),
              PELAM_E_FAIL)
        << call;
    cap::clear_injections();
  }
  // Without a crossbar the capturer has no crossbar interface.
  const VideoCapFormat ok{3, 0, 640, 480, 30.0f, 30.0f};
  ASSERT_EQ(CreateDSVideoCapturer(device.get(), &ok, 30.0f, clock_.get(), frames_.get(), capturer.Receive()), PELAM_OK);
  CTqnPtr<IVideoCrossBar> crossbar;
  EXPECT_EQ(QueryInterfaceAs(capturer.get(), crossbar.Receive()), PELAM_E_NOINTERFACE);
}

// Capture keeps running while other threads change cropping, rotation and the camera's pan, and
// the owner stops and starts it again.
TEST_F(DsVideoCapturerTest, SettingsAndControlsFromOtherThreadsWhileCapturing) {
  auto camera = UsbCamera(u"Pattern", 0x046d, 0x0853);
  camera.media_types = {{cap::mediasubtype_i420, 160, 120, 333333, false, 0, std::nullopt}};
  camera.camera_controls = {{0, -180, 180, 1, 0, 3, 10, cap::camera_control_flags_manual}};
  auto device = MakeVideoDevice(camera);
  const VideoCapFormat format{1, 0, 160, 120, 30.0f, 30.0f};
  CTqnPtr<IVideoCapturer> capturer;
  ASSERT_EQ(CreateDSVideoCapturer(device.get(), &format, 30.0f, clock_.get(), frames_.get(), capturer.Receive()),
            PELAM_OK);
  CTqnPtr<IVideoCapCropping> cropping;
  CTqnPtr<IVideoCapRotation> rotation;
  CTqnPtr<IVideoCameraPTZF> ptzf;
  ASSERT_EQ(QueryInterfaceAs(capturer.get(), cropping.Receive()), PELAM_OK);
  ASSERT_EQ(QueryInterfaceAs(capturer.get(), rotation.Receive()), PELAM_OK);
  ASSERT_EQ(QueryInterfaceAs(capturer.get(), ptzf.Receive()), PELAM_OK);
  auto* consumer = new testing::RecordingConsumer(clock_.get());
  consumer->AddRef();
  capturer->Connect(consumer);
  ASSERT_EQ(capturer->Start(), PELAM_OK);
  // Atomic because the test thread writes it while both workers poll it.
  std::atomic<bool> done{false};
  std::thread settings([&] {
    for (uint32_t i = 0; !done; ++i) {
      // Cycles through modes 0 to 2 and rotations 0 to 3. Results are not checked, since the point
      // is that these calls may overlap with deliveries.
      cropping->SetMode(i % 3);
      rotation->SetRotation(i % 4);
      uint32_t m = 0;
      cropping->GetMode(&m);
      std::this_thread::yield();
    }
  });
  std::thread controls([&] {
    for (int i = 0; !done; ++i) {
      // Values run from 0 to 89, inside the -180 to 180 given for the camera's control above.
      ptzf->SetValue(1, i % 90);
      int v = 0;
      ptzf->GetValue(1, &v);
      std::this_thread::yield();
    }
  });
  ASSERT_TRUE(consumer->WaitFor(3));
  capturer->Stop();
  ASSERT_EQ(capturer->Start(), PELAM_OK);
  const size_t before = consumer->Count();
  // The count is not reset by Stop, so the wait is relative. With 3 deliveries before the restart
  // it waits for 5, which proves that pictures flow again.
  ASSERT_TRUE(consumer->WaitFor(before + 2));
  capturer->Stop();
  done = true;
  // Both workers are joined before the interfaces they use go out of scope. They keep running
  // across both Stops, so stopping is exercised under load too.
  settings.join();
  controls.join();
  capturer->Disconnect();
  consumer->Release();
}

// "mjpg decode" = "ms": the grabber takes RGB24 and the system's decoder is put in front of it.
TEST_F(DsVideoCapturerTest, SystemDecodingDeliversRgb24) {
  std::string path;
  ASSERT_TRUE(GetSettingsFilePath(&path));
  // The file has to exist before Init, which loads the settings the capturer consults.
  ASSERT_TRUE(tqn::test::write_file(path, "[video capture]\nmjpg decode=ms\n"));
  ASSERT_TRUE(CModuleManager::Instance().Init());
  // Confirms that the setting was understood, so a later format mismatch points at the capturer
  // and not at the file.
  ASSERT_EQ(CModuleManager::Instance().Settings().mjpg_decoder, 2u);
  auto camera = UsbCamera(u"Pattern", 0x046d, 0x0853);
  camera.media_types = {{cap::mediasubtype_mjpg, 320, 240, 333333, false, 0, std::nullopt}};
  auto device = MakeVideoDevice(camera);
  const VideoCapFormat format{13, 0, 320, 240, 30.0f, 30.0f};
  CTqnPtr<IVideoCapturer> capturer;
  ASSERT_EQ(CreateDSVideoCapturer(device.get(), &format, 30.0f, clock_.get(), frames_.get(), capturer.Receive()),
            PELAM_OK);
  VideoCapFormat got{};
  ASSERT_EQ(capturer->GetFormat(&got, nullptr), PELAM_OK);
  EXPECT_EQ(got.format, 6);  // bottom-up RGB24 from the decoder
  auto* consumer = new testing::RecordingConsumer(clock_.get());
  consumer->AddRef();
  std::mutex m;
  std::vector<VideoFormat> formats;
  // Records formats without pattern numbers, because NumberOf reads luma and these pictures are
  // RGB24.
  consumer->on_receive = [&](IVideoFrame* frame) {
    VideoFormat f{};
    frame->GetFormat(&f);
    std::lock_guard<std::mutex> lock(m);
    formats.push_back(f);
  };
  capturer->Connect(consumer);
  ASSERT_EQ(capturer->Start(), PELAM_OK);
  ASSERT_TRUE(consumer->WaitFor(2));
  capturer->Stop();
  {
    std::lock_guard<std::mutex> lock(m);
    for (const auto& f : formats) EXPECT_EQ(f, (VideoFormat{6, 0, 320, 240}));
  }
  capturer->Disconnect();
  consumer->Release();
  // Released by hand so that the capturer is gone before the module manager shuts down; the smart
  // pointer would otherwise hold it until the end of the scope.
  capturer.Release();
  CModuleManager::Instance().Uninit();
  // Removes the file so that later tests do not pick up this decoder choice.
  std::remove(path.c_str());
}

}  // namespace
}  // namespace Pelam
