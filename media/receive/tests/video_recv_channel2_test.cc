// The plain RTP receive channel over the scripted codec on the fake clock: creation by codec and
// unpacker kind, admission, key-frame requests at most every 500 ms, the render-time estimator
// and the pacing wait, and the session's side (registration, reports, sender reports).
#include "media/receive/video_recv_channel2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "media/base/video_frame.h"
#include "media/engine/content.h"
#include "media/engine/engine_thread.h"
#include "media/engine/module_manager.h"
#include "media/receive/receive_codec_double.h"
#include "media/receive/receive_test_support.h"
#include "media/tests/media_test_support.h"
#include "platform/clock/clock.h"
#include "platform/module/module.h"
#include "platform/thread/thread.h"

namespace Pelam {
namespace video_recv_channel2_test_cases {
namespace {

using rxtest::Bytes;

constexpr uint32_t kSsrc = 0x11223344;
constexpr uint8_t kPayloadType = 96;

// Polls in real time: the shared poll sleeps on the clock, which the fake clock holds still.
bool Eventually(const std::function<bool()>& fn) {
  for (int i = 0; i < 2000 && !fn(); ++i) plat::thread::sleep_ms(5);
  return fn();
}

class Observer final : public IVideoRecvChannel2Observer_RealTime {
 public:
  HRESULT RequestKeyFrame() override {
    keyFrames.fetch_add(1);
    return PELAM_OK;
  }
  HRESULT OnFrameTime(uint32_t low, uint32_t high) override {
    std::lock_guard<std::mutex> g(mu);
    times.push_back(uint64_t{high} << 32 | low);
    return PELAM_OK;
  }
  HRESULT OnDecoderText(const char*, uint32_t) override { return PELAM_OK; }
  std::vector<uint64_t> Times() {
    std::lock_guard<std::mutex> g(mu);
    return times;
  }
  std::atomic<int> keyFrames{0};
  std::mutex mu;
  std::vector<uint64_t> times;
};

// One single-NAL packet (an IDR slice's header and a few bytes).
Bytes Packet(uint16_t seq, uint32_t ts, bool marker = true, uint32_t ssrc = kSsrc, uint8_t type = kPayloadType) {
  rxtest::RtpSpec s;
  s.payloadType = type;
  s.sequence = seq;
  s.timestamp = ts;
  s.ssrc = ssrc;
  s.marker = marker;
  s.payload = {0x65, 0x88, 0x84, 0x00, 0x21};
  return rxtest::MakeRtp(s);
}

// An FU-A packet of a run whose first packet lacks the start bit: the frame cannot be whole.
Bytes HeadlessFuA(uint16_t seq, uint32_t ts) {
  rxtest::RtpSpec s;
  s.payloadType = kPayloadType;
  s.sequence = seq;
  s.timestamp = ts;
  s.ssrc = kSsrc;
  s.marker = true;
  s.payload = {0x7C, 0x45, 0x11, 0x22};  // FU indicator 28, header: end bit, type 5
  return rxtest::MakeRtp(s);
}

class VideoRecvChannel2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(GetContent(0)->Init(), PELAM_OK);
    codec.script.width = 352;
    codec.script.height = 288;
    ASSERT_EQ(CreateClock(clock.Receive()), PELAM_OK);
    ASSERT_EQ(CreateVideoSession2(clock.get(), nullptr, session.Receive()), PELAM_OK);
    sessionObj = dynamic_cast<IVideoSession2Obj*>(session.get());
    ASSERT_NE(sessionObj, nullptr);
    ASSERT_EQ(CreateVideoFrameAllocator(32, allocator.Receive()), PELAM_OK);
    consumer.Attach(new testing::RecordingConsumer(clock.get()));
    consumer->AddRef();
  }
  void TearDown() override {
    channel.Release();
    session.Release();
    allocator.Release();
    GetContent(0)->Uninit();
  }
  // Through the session and its default makers.
  void Make(uint32_t unpackerKind = 0, uint32_t codecKind = 0) {
    ASSERT_EQ(session->CreateRecvChannel(kSsrc, kPayloadType, unpackerKind, codecKind, 0,
                                         reinterpret_cast<uintptr_t>(&observer), allocator.get(), channel.Receive()),
              PELAM_OK);
    ASSERT_EQ(channel->Connect(consumer.get()), PELAM_OK);
  }
  CVideoRecvChannel2* Channel() { return static_cast<CVideoRecvChannel2*>(channel.get()); }
  HRESULT Feed(const Bytes& p) { return channel->ReceiveRtp(p.data(), uint32_t(p.size()), clock->GetTime()); }
  // Waits until the unpacking thread has taken n packets and the decoding thread has finished
  // every frame it was given.
  bool Settled(uint32_t packets) {
    return Eventually(
        [&] {
          return Channel()->PacketsUnpackedForTesting() == packets &&
                 Channel()->FramesDoneForTesting() == Channel()->FramesQueuedForTesting();
        });
  }

  plat::clock::fake_clock fc;
  rxtest::ScriptedCodec codec;
  CTqnPtr<IClock> clock;
  CTqnPtr<IVideoSession2> session;
  IVideoSession2Obj* sessionObj = nullptr;
  CTqnPtr<IVideoFrameAllocator> allocator;
  CTqnPtr<testing::RecordingConsumer> consumer;
  CTqnPtr<IVideoRecvChannel2> channel;
  Observer observer;
};

// The factory's refusals and what each accepted pair of kinds builds.
TEST_F(VideoRecvChannel2Test, CreationByKinds) {
  CTqnPtr<ITimeSchedule> schedule;
  schedule.Attach(CModuleManager::Instance().AcquireTimeSchedule());
  struct Case {
    const char* name;
    int8_t payloadType;
    uint32_t unpackerKind, codecKind;
    bool withSchedule, withAllocator, withSession;
    HRESULT result;
  };
  const Case cases[] = {
      {"batch H.264, marker unpacker", 96, 0, 0, true, true, true, PELAM_OK},
      {"per-unit H.264, marker-only unpacker", 96, 1, 2, true, true, true, PELAM_OK},
      {"batch H.264, time-stamp unpacker", 96, 2, 0, true, true, true, PELAM_OK},
      {"codec kind 4", 96, 0, 4, true, true, true, PELAM_E_FAIL},
      {"unpacker kind 3", 96, 3, 0, true, true, true, PELAM_E_FAIL},
      {"negative payload type", -1, 0, 0, true, true, true, PELAM_E_FAIL},
      {"no schedule", 96, 0, 0, false, true, true, PELAM_E_FAIL},
      {"no allocator", 96, 0, 0, true, false, true, PELAM_E_FAIL},
      {"no session", 96, 0, 0, true, true, false, PELAM_E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTqnPtr<IVideoRecvChannel2> made;
    EXPECT_EQ(CVideoRecvChannel2Factory(kSsrc, c.payloadType, c.unpackerKind, c.codecKind, 0, &observer,
                                        c.withSchedule ? schedule.get() : nullptr,
                                        c.withAllocator ? allocator.get() : nullptr,
                                        c.withSession ? sessionObj : nullptr, made.Receive()),
              c.result);
    EXPECT_EQ(made.get() != nullptr, c.result == PELAM_OK);
    if (made.get() == nullptr) continue;
    auto* ch = static_cast<CVideoRecvChannel2*>(made.get());
    auto* decoder = dynamic_cast<CVideoDecoder2*>(ch->DecoderForTesting());
    EXPECT_NE(decoder, nullptr);
    IVideoUnpacker2* unpacker = ch->UnpackerForTesting();
    if (c.unpackerKind == 0) {
      EXPECT_NE(dynamic_cast<CVideoUnpacker2*>(unpacker), nullptr);
    }
    if (c.unpackerKind == 1) {
      EXPECT_NE(dynamic_cast<CVideoUnpacker2_NoTs*>(unpacker), nullptr);
    }
    if (c.unpackerKind == 2) {
      EXPECT_NE(dynamic_cast<CVideoUnpacker2_NoMarker*>(unpacker), nullptr);
    }
    // The per-unit mode shows in the codec's configuration (word 1).
    ASSERT_FALSE(codec.script.configs.empty());
    uint32_t perUnit = 0;
    std::memcpy(&perUnit, codec.script.configs.back().data() + 4, 4);
    EXPECT_EQ(perUnit, c.codecKind == 2 ? 1u : 0u);
    CTqnPtr<IDumpInfo> dump;
    EXPECT_EQ(made->QueryInterface(IDumpInfo::kIID, reinterpret_cast<void**>(dump.Receive())), PELAM_OK);
  }
  EXPECT_EQ(CVideoRecvChannel2Factory(kSsrc, 96, 0, 0, 0, nullptr, schedule.get(), allocator.get(), sessionObj, nullptr),
            PELAM_E_INVALIDARG);
  EXPECT_EQ(CVideoRecvChannel2::LiveCount(), 0u);
  CModuleManager::Instance().ReleaseTimeSchedule(schedule.Detach());
}

// Admission on the caller's thread: only valid RTP of the channel's SSRC and payload type counts
// and reaches the unpacker.
TEST_F(VideoRecvChannel2Test, AdmissionKeepsForeignPacketsOut) {
  Make();
  const Bytes good = Packet(10, 3000);
  const Bytes foreignSsrc = Packet(11, 3000, true, kSsrc + 1);
  const Bytes foreignType = Packet(12, 3000, true, kSsrc, 97);
  const uint8_t notRtp[12] = {0x40};
  EXPECT_EQ(channel->ReceiveRtp(nullptr, 20, 0), PELAM_E_INVALIDARG);
  EXPECT_EQ(channel->ReceiveRtp(good.data(), 0, 0), PELAM_E_INVALIDARG);
  EXPECT_EQ(channel->ReceiveRtp(notRtp, sizeof notRtp, 0), PELAM_S_FALSE);
  EXPECT_EQ(Feed(foreignSsrc), PELAM_S_FALSE);
  EXPECT_EQ(Feed(foreignType), PELAM_S_FALSE);
  // The first frame leaves once three are held (nothing tells where it began); the next ones
  // follow in order. 400 ms apart: no pacing.
  EXPECT_EQ(Feed(good), PELAM_OK);
  EXPECT_EQ(Feed(Packet(11, 3000 + 36000)), PELAM_OK);
  EXPECT_EQ(Feed(Packet(12, 3000 + 72000)), PELAM_OK);
  ASSERT_TRUE(Settled(3));
  uint64_t bytes = 0;
  uint32_t frames = 0, width = 0, height = 0;
  ASSERT_TRUE(consumer->WaitFor(3));
  EXPECT_EQ(channel->GetStats(&width, &height, &bytes, &frames), PELAM_OK);
  EXPECT_EQ(bytes, 3 * good.size());
  EXPECT_EQ(frames, 3u);
  EXPECT_EQ(width, 352u);  // the visible size, not the codec's bordered buffer
  EXPECT_EQ(height, 288u);
  EXPECT_EQ(codec.script.decodes, 3);
  EXPECT_EQ(channel->GetStats(nullptr, nullptr, nullptr, nullptr), PELAM_OK);
  // The receiver report starts at the first accepted packet.
  RtcpReportBlock block{};
  ASSERT_TRUE(Channel()->GetReceiverReport(&block));
  EXPECT_EQ(block.ssrc, kSsrc);
  EXPECT_EQ(block.highestSeq, 12u);
  EXPECT_EQ(block.lost, 0u);
}

// Frames the unpacker gives up and decode errors ask for a key frame, at most once per 500 ms of
// the clock.
TEST_F(VideoRecvChannel2Test, KeyFrameRequestsAtMostEvery500Ms) {
  Make();
  uint16_t seq = 1;
  uint32_t ts = 3000, fed = 0;
  // A headless frame, then two whole ones: the headless one leaves incomplete.
  const auto broken = [&] {
    ASSERT_EQ(Feed(HeadlessFuA(seq++, ts)), PELAM_OK);
    ts += 36000;  // 400 ms apart: no pacing
    for (int i = 0; i < 3; ++i, ts += 36000) ASSERT_EQ(Feed(Packet(seq++, ts)), PELAM_OK);
    fed += 4;
    ASSERT_TRUE(Settled(fed));
  };
  struct Step {
    uint32_t advanceMs;
    int requests;
  };
  for (const Step s : {Step{0, 1}, Step{300, 1}, Step{200, 1}, Step{1, 2}, Step{499, 2}, Step{2, 3}}) {
    SCOPED_TRACE(s.advanceMs);
    fc.advance_ms(s.advanceMs);
    broken();
    EXPECT_EQ(observer.keyFrames.load(), s.requests);
  }
  // Decode errors that leave the codec waiting for a key frame share the same 500 ms.
  const auto undecodable = [&] {
    codec.script.results.push_back(-600);
    ASSERT_EQ(Feed(Packet(seq++, ts)), PELAM_OK);
    ts += 36000;
    fed += 1;
    ASSERT_TRUE(Settled(fed));
  };
  for (const Step s : {Step{501, 4}, Step{100, 4}, Step{401, 5}}) {
    SCOPED_TRACE(s.advanceMs);
    fc.advance_ms(s.advanceMs);
    undecodable();
    EXPECT_EQ(observer.keyFrames.load(), s.requests);
  }
  EXPECT_TRUE(codec.script.results.empty());
}

// The estimator's rules over explicit clocks: without mappings the channel's clock paces with
// the weighted step; with both mappings the sender's clock does; ten queued frames pace
// nothing, and a step of 200 ms or more starts from the mapped time again.
TEST(VideoRenderEstimator, PacesByTheWeightedStep) {
  EXPECT_DOUBLE_EQ(VideoRenderEstimator::Weight(0), 0.9);
  EXPECT_DOUBLE_EQ(VideoRenderEstimator::Weight(9), 0.2);
  EXPECT_DOUBLE_EQ(VideoRenderEstimator::Weight(10), 0.0);
  struct Frame {
    uint32_t ts, queued, now;
    uint64_t delay;
  };
  struct Case {
    const char* name;
    bool mapped;
    std::vector<Frame> frames;
  };
  // Mapped: the sender's 90 kHz time 0 is NTP 100 s; the local clock's 1000 ms is NTP 100 s too
  // (steps below 40 ms and multiples of 125 ms convert to milliseconds exactly).
  const Case cases[] = {
      {"fallback: 0.9 of a 100 ms step", false, {{9000, 0, 1000, 0}, {18000, 0, 1000, 90}}},
      {"fallback: ten queued", false, {{9000, 0, 1000, 0}, {18000, 10, 1000, 0}}},
      {"fallback: a step of 300 ms starts over", false, {{9000, 0, 1000, 0}, {36000, 0, 1000, 0}}},
      {"fallback: 300 ms of the clock start over", false, {{9000, 0, 1000, 0}, {18000, 0, 1300, 0}}},
      {"mapped: the frame's own time", true, {{3600, 0, 1000, 40}}},
      {"mapped: late frames are due now", true, {{0, 0, 1020, 0}}},
      {"mapped: at least the weighted step after the last", true, {{0, 0, 1020, 0}, {900, 0, 1020, 9}}},
      {"mapped: ten queued pace nothing", true, {{0, 0, 1020, 0}, {900, 10, 1020, 0}}},
      // A frame 125 ms late moves the last target to now; a 250 ms step then goes back to the
      // mapped time instead of 0.9 of the step after that target.
      {"mapped: a 200 ms step resets to the mapped time", true, {{0, 0, 1125, 0}, {22500, 0, 1125, 125}}},
  };
  const uint64_t ntpBase = uint64_t{100} << 32;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRtpClock clock;
    clock.SetVideoRate();
    if (c.mapped) {
      clock.SetBase(ntpBase, 0);
      clock.SetLocalBase(ntpBase, 1000);
    }
    VideoRenderEstimator e;
    for (const Frame& f : c.frames) {
      const VideoRenderEstimator::Result r = e.Step(clock, f.ts, f.queued, f.now);
      EXPECT_EQ(r.delay, f.delay) << f.ts;
      EXPECT_EQ(r.mapped, c.mapped);
    }
  }
}

// A paced picture waits for its timer on the fake clock; the sender's time of a mapped frame
// goes to the observer; a stop during the wait ends the thread without delivering.
TEST_F(VideoRecvChannel2Test, PacingWaitsForTheTimerAndAStopDeliversNothing) {
  CTqnPtr<testing::ArmedSchedule> schedule;
  ITimeSchedule* shared = CModuleManager::Instance().AcquireTimeSchedule();
  schedule.Attach(new testing::ArmedSchedule(shared));
  schedule->AddRef();
  ASSERT_EQ(CVideoRecvChannel2Factory(kSsrc, kPayloadType, 0, 0, 0, &observer, schedule.get(), allocator.get(),
                                      sessionObj, channel.Receive()),
            PELAM_OK);
  ASSERT_EQ(channel->Connect(consumer.get()), PELAM_OK);
  // Three frames 400 ms apart before any mapping: the unpacker finds its order, nothing paces.
  for (uint16_t n = 0; n < 3; ++n) ASSERT_EQ(Feed(Packet(n, 36000u * n)), PELAM_OK);
  ASSERT_TRUE(consumer->WaitFor(3));
  EXPECT_TRUE(observer.Times().empty());  // no sender report yet
  // The sender's clock and the local clock agree: RTP time 900000 is now.
  const uint64_t ntp = uint64_t{3000} << 32;
  ASSERT_EQ(channel->SetTimeBase(static_cast<uint32_t>(ntp), static_cast<uint32_t>(ntp >> 32)), PELAM_OK);
  Channel()->OnSenderReport(ntp, 900000);
  ASSERT_EQ(Feed(Packet(3, 900000)), PELAM_OK);  // due now: delivered at once
  ASSERT_TRUE(consumer->WaitFor(4));
  // 40 ms later in RTP time: held for 40 ms of the clock. Once the timer is armed its deadline
  // is fixed, so the clock may move whether or not the thread waits yet.
  ASSERT_EQ(Feed(Packet(4, 900000 + 3600)), PELAM_OK);
  ASSERT_EQ(schedule->armed.wait(testing::kGenerousMs), plat::sync::wait_object_0);
  fc.advance_ms(39);
  plat::thread::sleep_ms(20);  // real time: a delivery that came too early would show
  EXPECT_EQ(consumer->Count(), 4u);
  fc.advance_ms(1);
  ASSERT_TRUE(consumer->WaitFor(5));
  const std::vector<uint64_t> times = observer.Times();
  ASSERT_EQ(times.size(), 2u);
  EXPECT_EQ(times[0], 3000000u);  // the sender's clock in ms
  EXPECT_EQ(times[1] - times[0], 40u);
  const std::vector<testing::Delivery> d = consumer->Deliveries();
  EXPECT_EQ(d[4].clock_ms - d[3].clock_ms, 40u);
  // Another one waits; the release stops it.
  ASSERT_EQ(Feed(Packet(5, 900000 + 7200)), PELAM_OK);
  ASSERT_EQ(schedule->armed.wait(testing::kGenerousMs), plat::sync::wait_object_0);
  channel.Release();
  EXPECT_EQ(consumer->Count(), 5u);
  EXPECT_EQ(CVideoRecvChannel2::LiveCount(), 0u);
  schedule.Release();
  CModuleManager::Instance().ReleaseTimeSchedule(shared);
}

// The session side: the channel registers under its SSRC (a second channel of it is refused), the
// session's sender reports reach it, and the release unregisters it.
TEST_F(VideoRecvChannel2Test, SessionRegistrationAndReports) {
  rxtest::RecordingTransport transport;
  CTqnPtr<IVideoSession2> s2;
  ASSERT_EQ(CreateVideoSession2(clock.get(), &transport, s2.Receive()), PELAM_OK);
  CTqnPtr<IVideoRecvChannel2> ch;
  ASSERT_EQ(s2->CreateRecvChannel(kSsrc, kPayloadType, 0, 0, 0, reinterpret_cast<uintptr_t>(&observer), allocator.get(),
                                  ch.Receive()),
            PELAM_OK);
  CTqnPtr<IVideoRecvChannel2> again;
  EXPECT_EQ(s2->CreateRecvChannel(kSsrc, kPayloadType, 0, 0, 0, 0, allocator.get(), again.Receive()), PELAM_E_FAIL);
  ASSERT_EQ(ch->Connect(consumer.get()), PELAM_OK);
  // A sender report for the stream sets the channel's mapping: the first picture's sender time
  // is the report's NTP time.
  const uint64_t ntp = uint64_t{5000} << 32;
  const Bytes sr = rxtest::SenderReport(kSsrc, ntp, 180000);
  ASSERT_EQ(s2->ReceiveRtcp(sr.data(), uint32_t(sr.size())), PELAM_OK);
  ASSERT_EQ(ch->SetTimeBase(static_cast<uint32_t>(ntp), static_cast<uint32_t>(ntp >> 32)), PELAM_OK);
  // Three frames, the last at the report's RTP time, the others 750 and 375 ms before: none
  // waits, and each one's sender time is the report's mapping of its time stamp.
  for (uint16_t n = 0; n < 3; ++n) {
    const Bytes p = Packet(n, 180000 - 33750u * (2 - n));
    ASSERT_EQ(ch->ReceiveRtp(p.data(), uint32_t(p.size()), clock->GetTime()), PELAM_OK);
  }
  ASSERT_TRUE(consumer->WaitFor(3));
  ASSERT_TRUE(Eventually([&] { return observer.Times().size() == 3; }));
  EXPECT_EQ(observer.Times(), (std::vector<uint64_t>{5000000 - 750, 5000000 - 375, 5000000}));
  ch->Disconnect();
  ch.Release();
  // Unregistered: the SSRC is free again.
  EXPECT_EQ(s2->CreateRecvChannel(kSsrc, kPayloadType, 0, 0, 0, 0, allocator.get(), again.Receive()), PELAM_OK);
  again.Release();
  s2.Release();
  EXPECT_EQ(CVideoRecvChannel2::LiveCount(), 0u);
}

// Threads (run under ThreadSanitizer): packets on one thread, the channel's unpacking and
// decoding threads, statistics, reports, sender reports and time bases from another, and each
// channel released while its threads still have frames to work through.
TEST(VideoRecvChannel2Threads, PacketsStatsAndReportsThenReleaseMidStream) {
  ASSERT_EQ(GetContent(0)->Init(), PELAM_OK);
  {
    rxtest::ScriptedCodec codec;
    CTqnPtr<IClock> clock;
    ASSERT_EQ(CreateClock(clock.Receive()), PELAM_OK);
    CTqnPtr<IVideoSession2> session;
    ASSERT_EQ(CreateVideoSession2(clock.get(), nullptr, session.Receive()), PELAM_OK);
    CTqnPtr<IVideoFrameAllocator> allocator;
    ASSERT_EQ(CreateVideoFrameAllocator(32, allocator.Receive()), PELAM_OK);
    CTqnPtr<testing::RecordingConsumer> consumer;
    consumer.Attach(new testing::RecordingConsumer(clock.get()));
    consumer->AddRef();
    Observer observer;
    for (uint32_t round = 0; round < 4; ++round) {
      SCOPED_TRACE(round);
      CTqnPtr<IVideoRecvChannel2> channel;
      ASSERT_EQ(session->CreateRecvChannel(kSsrc, kPayloadType, round % 3, round % 2 == 0 ? 0 : 2, 0,
                                           reinterpret_cast<uintptr_t>(&observer), allocator.get(), channel.Receive()),
                PELAM_OK);
      ASSERT_EQ(channel->Connect(consumer.get()), PELAM_OK);
      auto* obj = static_cast<CVideoRecvChannel2*>(channel.get());
      uint16_t seq = 0;
      // The first frames before anything else runs: the stream's order is known and pictures flow.
      const size_t before = consumer->Count();
      // (the time-stamp unpacker lets its first frame go once more than three are held).
      for (uint32_t f = 0; f < 5; ++f) {
        const Bytes p = Packet(seq++, 36000u * f);
        EXPECT_EQ(channel->ReceiveRtp(p.data(), uint32_t(p.size()), clock->GetTime()), PELAM_OK);
      }
      ASSERT_TRUE(consumer->WaitFor(before + 1));
      std::atomic<bool> stop{false};
      std::thread control([&] {
        uint32_t n = 0;
        while (!stop.load()) {
          uint32_t width = 0, frames = 0;
          uint64_t bytes = 0;
          channel->GetStats(&width, nullptr, &bytes, &frames);
          RtcpReportBlock block{};
          obj->GetReceiverReport(&block);
          // Sender reports through the session (its lock, then the channel's clock).
          const Bytes sr = rxtest::SenderReport(kSsrc, (uint64_t{4000} + n) << 32, 36000u * n);
          session->ReceiveRtcp(sr.data(), uint32_t(sr.size()));
          channel->SetTimeBase(n, 4000 + n);
          ++n;
        }
      });
      for (uint32_t f = 5; f < 200; ++f) {
        const uint32_t ts = 36000u * f;
        const Bytes p = f % 17 == 5 ? HeadlessFuA(seq++, ts) : Packet(seq++, ts);
        EXPECT_EQ(channel->ReceiveRtp(p.data(), uint32_t(p.size()), clock->GetTime()), PELAM_OK);
      }
      stop = true;
      control.join();
      channel.Release();  // its threads may still be unpacking, decoding or pacing
    }
    EXPECT_EQ(CVideoRecvChannel2::LiveCount(), 0u);
    EXPECT_GT(consumer->Count(), 0u);
    EXPECT_GT(observer.keyFrames.load(), 0);
  }
  GetContent(0)->Uninit();
}

}  // namespace
}  // namespace video_recv_channel2_test_cases
}  // namespace Pelam
