// The dummy capturer, the audio grabber and the frame adapter (on the fake clock).
#include "media/nodes/edge_nodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "media/engine/engine_services.h"
#include "media/engine/engine_thread.h"
#include "media/tests/media_test_support.h"
#include "platform/clock/clock.h"

namespace Pelam {
namespace {

using testing::kGenerousMs;
using testing::RecordingConsumer;
using testing::RefusingSchedule;

class EdgeTest : public ::testing::Test {
 protected:
  EdgeTest() {
    EXPECT_EQ(CreateClock(clock.Receive()), PELAM_OK);
    EXPECT_EQ(CreateVideoFrameAllocator(64, allocator.Receive()), PELAM_OK);
    consumer = new RecordingConsumer(clock.get());
    consumer->AddRef();
  }
  ~EdgeTest() override { consumer->Release(); }

  plat::clock::fake_clock fc;
  CTqnPtr<IClock> clock;
  CTqnPtr<IVideoFrameAllocator> allocator;
  RecordingConsumer* consumer = nullptr;
};

// ---- dummy capturer ----

TEST_F(EdgeTest, CapturerCreation) {
  struct Case {
    VideoFormat format;
    bool ok;
  } cases[] = {
      {{1, 1, 640, 480}, true}, {{12, 0, 640, 480}, true}, {{13, 0, 640, 480}, false},
      {{0, 0, 640, 480}, false}, {{1, 2, 640, 480}, false}, {{5, 0, 33, 17}, true},
  };
  for (const Case& c : cases) {
    CTqnPtr<IVideoCapturer> cap;
    EXPECT_EQ(CreateDummyVideoCapturer(&c.format, 30.0f, clock.get(), allocator.get(), cap.Receive()),
              c.ok ? PELAM_OK : PELAM_E_FAIL)
        << c.format.format << "/" << c.format.colorSpace;
  }
  const VideoFormat f{1, 0, 16, 16};
  CTqnPtr<IVideoCapturer> cap;
  EXPECT_EQ(CreateDummyVideoCapturer(nullptr, 30.0f, clock.get(), allocator.get(), cap.Receive()), PELAM_E_FAIL);
  EXPECT_EQ(CreateDummyVideoCapturer(&f, 30.0f, nullptr, allocator.get(), cap.Receive()), PELAM_E_FAIL);
  EXPECT_EQ(CreateDummyVideoCapturer(&f, 30.0f, clock.get(), nullptr, cap.Receive()), PELAM_E_FAIL);
  EXPECT_EQ(CreateDummyVideoCapturer(&f, 30.0f, clock.get(), allocator.get(), nullptr), PELAM_E_INVALIDARG);
}

TEST_F(EdgeTest, CapturerDeliversPushesWhileStartedWithCropAndFormat) {
  const VideoFormat f{1, 1, 640, 480};
  CTqnPtr<IVideoCapturer> cap;
  ASSERT_EQ(CreateDummyVideoCapturer(&f, 15.0f, clock.get(), allocator.get(), cap.Receive()), PELAM_OK);
  CTqnPtr<IVideoCapturer_ExternalSource> push;
  CTqnPtr<IVideoCapCropping> crop;
  CTqnPtr<IVideoCapRotation> rotation;
  ASSERT_EQ(QueryInterfaceAs(cap.get(), push.Receive()), PELAM_OK);
  ASSERT_EQ(QueryInterfaceAs(cap.get(), crop.Receive()), PELAM_OK);
  ASSERT_EQ(QueryInterfaceAs(cap.get(), rotation.Receive()), PELAM_OK);
  ASSERT_EQ(cap->Connect(consumer), PELAM_OK);
  std::vector<uint8_t> picture(640 * 480 * 3 / 2);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t(i * 13);

  EXPECT_EQ(push->PushFrame(picture.data(), uint32_t(picture.size())), PELAM_OK);  // not started
  EXPECT_EQ(consumer->Count(), 0u);
  EXPECT_EQ(push->PushFrame(picture.data(), uint32_t(picture.size()) - 1), PELAM_E_INVALIDARG);
  EXPECT_EQ(push->PushFrame(nullptr, 0), PELAM_E_INVALIDARG);

  ASSERT_EQ(crop->SetMode(VIDEO_CROP_16_9), PELAM_OK);
  uint32_t mode = 0;
  EXPECT_EQ(crop->GetMode(&mode), PELAM_OK);
  EXPECT_EQ(mode, uint32_t(VIDEO_CROP_16_9));
  EXPECT_EQ(crop->GetMode(nullptr), PELAM_E_INVALIDARG);
  EXPECT_EQ(rotation->GetRotation(nullptr), PELAM_E_INVALIDARG);
  ASSERT_EQ(cap->Start(), PELAM_OK);
  fc.advance_ms(123);
  VideoFormat seenFormat{};
  PelamRect seenRect{};
  bool sameBytes = false;
  consumer->on_receive = [&](IVideoFrame* frame) {
    frame->GetFormat(&seenFormat);
    frame->GetRect(&seenRect);
    uint8_t* data = nullptr;
    uint32_t length = 0;
    frame->GetData(&data);
    frame->GetLength(&length);
    sameBytes = length == picture.size() && std::memcmp(data, picture.data(), length) == 0;
  };
  // A longer push passes as it is.
  picture.push_back(0);
  ASSERT_EQ(push->PushFrame(picture.data(), uint32_t(picture.size())), PELAM_OK);
  picture.pop_back();
  ASSERT_EQ(consumer->Count(), 1u);
  const auto d = consumer->Deliveries()[0];
  EXPECT_EQ(d.time_ms, clock->GetTime());
  EXPECT_EQ(d.flags, 0u);
  EXPECT_EQ(d.frame_rate, 15.0f);
  EXPECT_TRUE(seenFormat == f);
  EXPECT_TRUE((seenRect == PelamRect{0, 60, 640, 360}));
  EXPECT_TRUE(sameBytes);  // all the pushed bytes, the extra one included
  consumer->on_receive = nullptr;

  ASSERT_EQ(cap->Stop(), PELAM_OK);
  EXPECT_EQ(push->PushFrame(picture.data(), uint32_t(picture.size())), PELAM_OK);
  EXPECT_EQ(consumer->Count(), 1u);

  VideoCapFormat got{};
  float rate = 0;
  EXPECT_EQ(cap->GetFormat(nullptr, nullptr), PELAM_E_INVALIDARG);
  EXPECT_EQ(cap->GetFormat(nullptr, &rate), PELAM_OK);
  EXPECT_EQ(rate, 15.0f);
  EXPECT_EQ(got.width, 0);  // only the pointer given is filled
  EXPECT_EQ(cap->GetFormat(&got, nullptr), PELAM_OK);
  EXPECT_TRUE((VideoFormat{uint32_t(got.format), uint32_t(got.reserved), uint32_t(got.width), uint32_t(got.height)} == f));
  EXPECT_EQ(got.maxFps, 15.0f);
  EXPECT_EQ(got.minFps, 15.0f);
  EXPECT_EQ(cap->GetDevice(nullptr), PELAM_E_NOTIMPL);
}

// ---- audio grabber ----

struct Order {
  std::mutex mu;
  std::vector<std::string> events;
  void Add(const std::string& e) {
    std::lock_guard<std::mutex> g(mu);
    events.push_back(e);
  }
};

class AudioSink final : public IAudioDataGrabberSink {
 public:
  explicit AudioSink(Order* o) : order_(o) {}
  HRESULT OnAudioData(const uint8_t*, uint32_t length, const AudioSampleInfo*, uint32_t timeMs) override {
    order_->Add("sink " + std::to_string(length) + " " + std::to_string(timeMs));
    return PELAM_E_FAIL;  // ignored
  }

 private:
  Order* order_;
};

class AudioConsumer final : public CTqnUnknown, public IAudioInput {
 public:
  PELAM_DECLARE_TQN_UNKNOWN()
  explicit AudioConsumer(Order* o) : order_(o) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IAudioInput::kIID) return GetInterface(static_cast<IAudioInput*>(this), ppv);
    return CTqnUnknown::QueryInterface(iid, ppv);
  }
  HRESULT Receive(const uint8_t*, uint32_t length, const AudioSampleInfo*, uint32_t timeMs) override {
    order_->Add("consumer " + std::to_string(length) + " " + std::to_string(timeMs));
    return PELAM_OK;
  }

 private:
  Order* order_;
};

TEST(AudioGrabber, CallbackRunsBeforeTheConsumer) {
  CTqnPtr<ITqnUnknown> g;
  EXPECT_EQ(CreateAudioDataGrabber(nullptr, g.Receive()), PELAM_E_FAIL);
  Order order;
  AudioSink sink(&order);
  ASSERT_EQ(CreateAudioDataGrabber(&sink, g.Receive()), PELAM_OK);
  CTqnPtr<IAudioInput> input;
  CTqnPtr<IAudioOutput> output;
  ASSERT_EQ(QueryInterfaceAs(g.get(), input.Receive()), PELAM_OK);
  ASSERT_EQ(QueryInterfaceAs(g.get(), output.Receive()), PELAM_OK);
  CTqnPtr<AudioConsumer> consumer(new AudioConsumer(&order));
  consumer->AddRef();
  ASSERT_EQ(output->Connect(consumer.get()), PELAM_OK);
  const uint8_t samples[8] = {};
  const AudioSampleInfo info{};
  EXPECT_EQ(input->Receive(samples, 8, &info, 5), PELAM_OK);
  EXPECT_EQ(input->Receive(samples, 4, &info, 6), PELAM_OK);
  EXPECT_EQ(order.events, (std::vector<std::string>{"sink 8 5", "consumer 8 5", "sink 4 6", "consumer 4 6"}));
  output->Disconnect();
}

// ---- frame adapter ----

class AdapterTest : public EdgeTest {
 protected:
  AdapterTest() {
    EXPECT_EQ(CreateTimeSchedule(schedule.Receive()), PELAM_OK);
    base = TimedWaitersForTesting();
  }
  void Make() {
    ASSERT_EQ(CreateCRCVideoFrameAdapter(clock.get(), schedule.get(), adapter.Receive()), PELAM_OK);
    ASSERT_TRUE(ConnectVideo(adapter.get(), static_cast<IVideoInput*>(consumer)));
    ASSERT_EQ(QueryInterfaceAs(adapter.get(), input.Receive()), PELAM_OK);
  }
  // The adapter's thread waits for its timer and the schedule's thread for the timer's time.
  void Tick(uint32_t ms) {
    ASSERT_TRUE(WaitForTimedWaitersForTesting(base + 2, kGenerousMs));
    fc.advance_ms(ms);
  }
  void Send(uint32_t tag, uint32_t flags) {
    CTqnPtr<IVideoFrame> frame;
    ASSERT_EQ(allocator->Alloc(32, frame.Receive()), PELAM_OK);
    frame->SetTag(tag);
    const VideoFrameExtraInfo info{20.0f, flags};
    ASSERT_EQ(input->Receive(frame.get(), 1, &info), PELAM_OK);
  }

  CTqnPtr<ITimeSchedule> schedule;
  CTqnPtr<ITqnUnknown> adapter;
  CTqnPtr<IVideoInput> input;
  size_t base = 0;
};

TEST_F(AdapterTest, FramesLeaveInOrderThenTheLastRepeatsEvery80ms) {
  Make();
  ASSERT_TRUE(WaitForTimedWaitersForTesting(base + 2, kGenerousMs));
  const uint32_t start = clock->GetTime();
  Send(1, 0);
  Send(2, VIDEO_EXTRA_CONTENT);
  Send(3, 0);
  ASSERT_TRUE(consumer->WaitFor(3));
  for (size_t i = 4; i <= 5; ++i) {
    Tick(80);
    ASSERT_TRUE(consumer->WaitFor(i));
  }
  const auto d = consumer->Deliveries();
  ASSERT_EQ(d.size(), 5u);
  const uint32_t tags[5] = {1, 2, 3, 3, 3};
  const uint32_t flags[5] = {0, VIDEO_EXTRA_CONTENT, 0, VIDEO_EXTRA_REPEATED, VIDEO_EXTRA_REPEATED};
  const uint32_t at[5] = {0, 0, 0, 80, 160};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(d[i].tag, tags[i]) << i;
    EXPECT_EQ(d[i].flags, flags[i]) << i;
    EXPECT_EQ(d[i].time_ms, start + at[i]) << i;  // the clock's time, not the given one
    EXPECT_EQ(d[i].frame_rate, 20.0f);
  }
  CTqnPtr<IVideoInput> in;
  ASSERT_EQ(QueryInterfaceAs(adapter.get(), in.Receive()), PELAM_OK);
  EXPECT_EQ(in->Receive(nullptr, 0, nullptr), PELAM_E_INVALIDARG);
}

TEST_F(AdapterTest, ADeliveryLongerThanThePeriodIsFollowedAtOnce) {
  Make();
  consumer->on_receive = [this](IVideoFrame*) {
    if (consumer->Count() == 0) fc.advance_ms(100);
  };
  const uint32_t start = clock->GetTime();
  Send(1, 0);
  ASSERT_TRUE(consumer->WaitFor(2));  // no clock move between the two
  const auto d = consumer->Deliveries();
  EXPECT_EQ(d[0].time_ms, start);
  EXPECT_EQ(d[1].time_ms, start + 100);
  EXPECT_EQ(d[1].flags, uint32_t(VIDEO_EXTRA_REPEATED));
  consumer->on_receive = nullptr;
}

TEST_F(EdgeTest, DestroyingTheAdapterReleasesQueuedFramesUndelivered) {
  const int32_t live = GetLiveObjectCount();
  {
    CTqnPtr<IVideoFrameAllocator> own;
    ASSERT_EQ(CreateVideoFrameAllocator(16, own.Receive()), PELAM_OK);
    CTqnPtr<RefusingSchedule> refusing(new RefusingSchedule);
    refusing->AddRef();
    CTqnPtr<ITqnUnknown> adapter;
    ASSERT_EQ(CreateCRCVideoFrameAdapter(clock.get(), refusing.get(), adapter.Receive()), PELAM_OK);
    ASSERT_TRUE(ConnectVideo(adapter.get(), static_cast<IVideoInput*>(consumer)));
    CTqnPtr<IVideoInput> in;
    ASSERT_EQ(QueryInterfaceAs(adapter.get(), in.Receive()), PELAM_OK);
    for (uint32_t i = 0; i < 3; ++i) {
      CTqnPtr<IVideoFrame> frame;
      ASSERT_EQ(own->Alloc(16, frame.Receive()), PELAM_OK);
      ASSERT_EQ(in->Receive(frame.get(), 0, nullptr), PELAM_OK);
    }
  }
  EXPECT_EQ(consumer->Count(), 0u);
  // Every frame went back and with them the allocator, the adapter and the schedule.
  EXPECT_EQ(GetLiveObjectCount(), live);
  CTqnPtr<ITqnUnknown> a;
  EXPECT_EQ(CreateCRCVideoFrameAdapter(nullptr, nullptr, a.Receive()), PELAM_E_FAIL);
}

}  // namespace
}  // namespace Pelam
