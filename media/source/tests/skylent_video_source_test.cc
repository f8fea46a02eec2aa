/*
 * Checks how the source times, queues and gives back packets, using a plug-in that turns records
 * into tagged frames and a clock the timing tests move by hand. A pushed record passes through the
 * worker to InputData and FetchFrame, may be held until its time, and ends in a recording consumer
 * whose log the assertions read. The worker runs beside the test, so tests wait on the plug-in's
 * and the schedule's events before they move the clock or stop the source. The plug-in's mutex
 * guards the counts both sides use. The last part drives the deliver adaptor alone.
 */
#include "media/source/skylent_video_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "media/tests/media_test_support.h"

namespace Pelam {
namespace {

using testing::Delivery;
using testing::kGenerousMs;
using testing::ArmedSchedule;
using testing::RecordingConsumer;

// A packet record as the test producer sends it: an id and a presentation time.
struct TestRecord {
  // Becomes the frame's tag and the key of the decoded and released counts, so each push can be
  // followed to its end.
  uint32_t id;
  uint32_t pts;
};

// A plug-in that "decodes" a record into a 16x16 I420 frame tagged with the record's id.
class FakePlugin : public ISkylentVideoSourceTranscodePlugin,
                   public ISkylentVideoSourceObserver_RealTime {
 public:
  HRESULT Prepare() override { return prepare_result; }
  HRESULT Reset() override {
    resets.fetch_add(1);
    return PELAM_OK;
  }
  HRESULT InputData(const uint8_t* data, uint32_t length, int32_t, uint32_t pts,
                    IVideoFrameAllocator* allocator) override {
    TestRecord r{};
    if (length != sizeof r) return PELAM_E_INVALIDARG;
    std::memcpy(&r, data, sizeof r);
    // Signalled before the gate, so a test that sees it knows the worker has taken a record off
    // the queue and is inside this call.
    decoding.set();
    if (hold_decoding) gate.wait(plat::sync::kInfinite);
    {
      // Counted before the allocation, so a record whose frame can't be allocated still counts as
      // decoded.
      std::lock_guard<std::mutex> g(mu);
      ++decoded[r.id];
    }
    IVideoFrame* frame = nullptr;
    if (allocator->Alloc(16 * 16 * 3 / 2, &frame) < 0) return PELAM_E_OUTOFMEMORY;
    VideoFormat format{VIDEO_FORMAT_I420, 0, 16, 16};
    PelamRect rect{0, 0, 16, 16};
    frame->SetFormat(&format);
    frame->SetRect(&rect);
    frame->SetLength(16 * 16 * 3 / 2);
    frame->SetTag(r.id);
    kept = frame;
    kept_pts = pts;
    return PELAM_OK;
  }
  HRESULT FetchFrame(IVideoFrame** frame, uint32_t* pts) override {
    *frame = kept;
    *pts = kept_pts;
    kept = nullptr;
    // Signalled only for a real frame; an empty fetch must not let a test believe that a frame is
    // being held.
    if (*frame != nullptr) fetched.set();
    return PELAM_OK;
  }
  HRESULT ReleasePacket(const uint8_t* data, uint32_t length) override {
    TestRecord r{};
    if (length != sizeof r) return PELAM_E_INVALIDARG;
    std::memcpy(&r, data, sizeof r);
    std::lock_guard<std::mutex> g(mu);
    ++released[r.id];
    return PELAM_OK;
  }
  HRESULT OnUpdateSyncTimestamp(uint32_t stream_ms) override {
    std::lock_guard<std::mutex> g(mu);
    sync_updates.push_back(stream_ms);
    return PELAM_OK;
  }

  HRESULT prepare_result = PELAM_OK;
  // A plain bool read by the worker, so it has to be set before Start.
  bool hold_decoding = false;
  // Must stay open once set: the queue test sets it a single time, while hold_decoding remains
  // true for the records that follow.
  plat::sync::event gate{true, false};
  plat::sync::event decoding{false, false};
  plat::sync::event fetched{false, false};
  IVideoFrame* kept = nullptr;
  uint32_t kept_pts = 0;
  std::atomic<int> resets{0};
  std::mutex mu;
  std::map<uint32_t, int> decoded, released;
  std::vector<uint32_t> sync_updates;
};

class SkylentSourceTest : public ::testing::Test {
 protected:
  SkylentSourceTest() {
    EXPECT_EQ(CreateClock(clock.Receive()), PELAM_OK);
    EXPECT_EQ(CreateTimeSchedule(real_schedule.Receive()), PELAM_OK);
    // Wraps the real schedule and adds the armed event, on which tests wait before they move the
    // clock under a held frame.
    schedule = new ArmedSchedule(real_schedule.get());
    schedule->AddRef();
    EXPECT_EQ(CreateVideoFrameAllocator(64, allocator.Receive()), PELAM_OK);
    consumer = new RecordingConsumer(clock.get());
    consumer->AddRef();
  }
  ~SkylentSourceTest() override {
    // Goes first, because destroying the source calls back into the plug-in and it may still be
    // using the consumer and the schedule. Some tests have released it already, so the pointer may
    // be empty here.
    source.Release();
    consumer->Release();
    schedule->Release();
  }

  // Kept out of the constructor so that a test can set up the plug-in or try failing creations
  // first. A failed ASSERT leaves only this helper, not the calling test.
  void Make() {
    ASSERT_EQ(CreateSkylentVideoSourceNode(&plugin, &plugin, allocator.get(), clock.get(),
                                           schedule, source.Receive()),
              PELAM_OK);
    ASSERT_EQ(source->Add(consumer), PELAM_OK);
  }

  // The record lives on this stack frame and is gone when Push returns, often long before it is
  // decoded, so the tests rely on PushData copying the bytes.
  void Push(uint32_t id, uint32_t pts) {
    TestRecord r{id, pts};
    ASSERT_EQ(source->PushData(reinterpret_cast<const uint8_t*>(&r), sizeof r, 0, pts), PELAM_OK);
  }

  // As a member it is in place before the constructor body creates the clock and the schedule.
  plat::clock::fake_clock fc{100000};
  CTqnPtr<IClock> clock;
  CTqnPtr<ITimeSchedule> real_schedule;
  ArmedSchedule* schedule = nullptr;
  CTqnPtr<IVideoFrameAllocator> allocator;
  FakePlugin plugin;
  RecordingConsumer* consumer;
  CTqnPtr<ISkylentVideoSource> source;
};

TEST_F(SkylentSourceTest, CreationChecks) {
  ISkylentVideoSource* s = nullptr;
  EXPECT_EQ(CreateSkylentVideoSourceNode(&plugin, &plugin, allocator.get(), clock.get(),
                                         schedule, nullptr),
            PELAM_E_INVALIDARG);
  EXPECT_EQ(CreateSkylentVideoSourceNode(&plugin, &plugin, allocator.get(), nullptr,
                                         schedule, &s),
            PELAM_E_FAIL);
  plugin.prepare_result = PELAM_E_FAIL;
  EXPECT_EQ(CreateSkylentVideoSourceNode(&plugin, &plugin, allocator.get(), clock.get(),
                                         schedule, &s),
            PELAM_E_FAIL);
  // Restored so that Make can succeed; the failed attempts above must leave the plug-in usable for
  // a new source.
  plugin.prepare_result = PELAM_OK;
  Make();
  EXPECT_EQ(source->PushData(nullptr, 8, 0, 0), PELAM_E_INVALIDARG);
  uint8_t b = 0;
  EXPECT_EQ(source->PushData(&b, 0, 0, 0), PELAM_E_INVALIDARG);
  IVideoTeeOutput* tee = nullptr;
  ASSERT_EQ(QueryInterfaceAs(source.get(), &tee), PELAM_OK);
  // The source interface derives singly from the tee interface, so both pointers hold the same
  // address.
  EXPECT_EQ(static_cast<void*>(tee), static_cast<void*>(source.get()));
  tee->Release();
}

TEST_F(SkylentSourceTest, WithoutSoundPositionFramesGoOutAtOnce) {
  Make();
  ASSERT_EQ(source->Start(), PELAM_OK);
  // Starting a source that already runs is expected to succeed.
  EXPECT_EQ(source->Start(), PELAM_OK);
  Push(1, 5000);
  ASSERT_TRUE(consumer->WaitFor(1));
  EXPECT_EQ(consumer->Deliveries()[0].tag, 1u);
  std::lock_guard<std::mutex> g(plugin.mu);
  // With no sound position there is nothing to schedule against, so the observer is not called.
  EXPECT_TRUE(plugin.sync_updates.empty());
}

// Position 1000 is set at clock time T, so the frame stamped 1040 is due at T + 40. After 20 + 19
// = 39 ms nothing may have arrived; the last millisecond lets it out.
TEST_F(SkylentSourceTest, AFrameAheadIsHeldUntilItsTime) {
  Make();
  source->SetSyncTimestamp(1000);
  const uint32_t set_at = clock->GetTime();
  ASSERT_EQ(source->Start(), PELAM_OK);
  Push(1, 1040);
  ASSERT_EQ(plugin.fetched.wait(kGenerousMs), plat::sync::wait_object_0);
  // The fetch shows only that the frame has left the plug-in. This second wait makes sure its
  // timer is armed before the clock moves.
  ASSERT_EQ(schedule->armed.wait(kGenerousMs), plat::sync::wait_object_0);
  fc.advance_ms(20);
  fc.advance_ms(19);
  EXPECT_EQ(consumer->Count(), 0u);
  fc.advance_ms(1);
  ASSERT_TRUE(consumer->WaitFor(1));
  Delivery d = consumer->Deliveries()[0];
  EXPECT_GE(d.clock_ms - set_at, 40u);  // never before its time
  std::lock_guard<std::mutex> g(plugin.mu);
  // The stream time the frame was scheduled against: the sound position when the worker
  // measured it, somewhere in the 40 ms the test moved the clock.
  ASSERT_EQ(plugin.sync_updates.size(), 1u);
  EXPECT_GE(plugin.sync_updates[0], 1000u);
  EXPECT_LE(plugin.sync_updates[0], 1040u);
}

TEST_F(SkylentSourceTest, ANewSoundPositionRetimesTheWaitingFrame) {
  Make();
  source->SetSyncTimestamp(1000);
  ASSERT_EQ(source->Start(), PELAM_OK);
  Push(1, 1040);
  ASSERT_EQ(plugin.fetched.wait(kGenerousMs), plat::sync::wait_object_0);
  source->SetSyncTimestamp(1100);  // the frame is late now: out without the clock moving
  ASSERT_TRUE(consumer->WaitFor(1));
  std::lock_guard<std::mutex> g(plugin.mu);
  // One report is expected, for the position finally used. The frame is 1100 - 1040 = 60 ms late
  // against it, and the replaced position 1000 must not show up.
  ASSERT_EQ(plugin.sync_updates.size(), 1u);
  EXPECT_EQ(plugin.sync_updates[0], 1100u);
}

// After 30 ms the frame has 10 ms left, but setting 1000 again restores the full 40, so it is due
// at t0 + 70. At t0 + 60 the first due time, t0 + 40, is past and the frame must still be held.
TEST_F(SkylentSourceTest, ANewPositionCanAlsoPushTheFrameLater) {
  Make();
  source->SetSyncTimestamp(1000);
  const uint32_t t0 = clock->GetTime();
  ASSERT_EQ(source->Start(), PELAM_OK);
  Push(1, 1040);
  ASSERT_EQ(plugin.fetched.wait(kGenerousMs), plat::sync::wait_object_0);
  ASSERT_EQ(schedule->armed.wait(kGenerousMs), plat::sync::wait_object_0);
  fc.advance_ms(30);
  source->SetSyncTimestamp(1000);  // the sound stalled: 40 ms from now
  // The wait must be armed again for the new position before the clock moves on.
  ASSERT_EQ(schedule->armed.wait(kGenerousMs), plat::sync::wait_object_0);
  fc.advance_ms(30);
  EXPECT_EQ(consumer->Count(), 0u);
  fc.advance_ms(10);
  ASSERT_TRUE(consumer->WaitFor(1));
  EXPECT_GE(consumer->Deliveries()[0].clock_ms - t0, 70u);
}

TEST_F(SkylentSourceTest, AnHourAheadIsADiscontinuityDeliveredAtOnce) {
  Make();
  source->SetSyncTimestamp(1000);
  ASSERT_EQ(source->Start(), PELAM_OK);
  // This is 3600000 ms ahead, far over the limit of 8000. The clock is not advanced, so the
  // arrival alone proves that the frame wasn't held.
  Push(1, 1000 + 3600 * 1000);
  ASSERT_TRUE(consumer->WaitFor(1));
}

TEST_F(SkylentSourceTest, StopDuringAWaitDeliversNothing) {
  Make();
  source->SetSyncTimestamp(1000);
  ASSERT_EQ(source->Start(), PELAM_OK);
  Push(1, 1040);
  ASSERT_EQ(plugin.fetched.wait(kGenerousMs), plat::sync::wait_object_0);
  // Already due by its own stamp, yet it stays queued behind the held frame 1.
  Push(2, 1000);
  EXPECT_EQ(source->Stop(), PELAM_OK);
  // Moves well past the time of frame 1, which would show up now if Stop had left its wait alive.
  fc.advance_ms(1000);
  EXPECT_EQ(consumer->Count(), 0u);
  // The record queued behind the dropped frame goes out after the next Start.
  source->ClearSyncTimestamp();
  ASSERT_EQ(source->Start(), PELAM_OK);
  ASSERT_TRUE(consumer->WaitFor(1));
  EXPECT_EQ(consumer->Deliveries()[0].tag, 2u);
}

TEST_F(SkylentSourceTest, DestructionReleasesEveryQueuedPacketOnce) {
  Make();
  // The source is never started, so no worker takes these records and all five are still queued at
  // destruction.
  for (uint32_t i = 1; i <= 5; ++i) Push(i, i);
  int32_t resets_before = plugin.resets.load();
  source.Release();
  // Locked only after the release, because destruction calls ReleasePacket, which takes the same
  // mutex and would deadlock.
  std::lock_guard<std::mutex> g(plugin.mu);
  EXPECT_TRUE(plugin.decoded.empty());
  ASSERT_EQ(plugin.released.size(), 5u);
  for (auto& [id, n] : plugin.released) EXPECT_EQ(n, 1) << id;
  EXPECT_EQ(plugin.resets.load(), resets_before + 1);
}

TEST_F(SkylentSourceTest, AFastProducerKeepsTheQueueBounded) {
  Make();
  plugin.hold_decoding = true;
  ASSERT_EQ(source->Start(), PELAM_OK);
  Push(0, 0);
  // Record 0 is off the queue and stuck in decoding, which makes the count exact: 650 more pushes
  // meet 600 places, so records 1 to 50 go back.
  ASSERT_EQ(plugin.decoding.wait(kGenerousMs), plat::sync::wait_object_0);
  const uint32_t extra = 50;
  for (uint32_t i = 1; i <= kSkylentMaxQueuedPackets + extra; ++i) Push(i, 0);
  {
    std::lock_guard<std::mutex> g(plugin.mu);
    ASSERT_EQ(plugin.released.size(), extra);  // the oldest went back
    for (uint32_t i = 1; i <= extra; ++i) EXPECT_EQ(plugin.released[i], 1) << i;
  }
  // The lock above ends with its block before this, since the worker needs the mutex to count the
  // record it is holding.
  plugin.gate.set();
  ASSERT_TRUE(consumer->WaitFor(1));
  source->Stop();
  source.Release();
  std::lock_guard<std::mutex> g(plugin.mu);
  // Every record was decoded or given back, exactly once.
  for (uint32_t i = 0; i <= kSkylentMaxQueuedPackets + extra; ++i) {
    EXPECT_EQ(plugin.decoded[i] + plugin.released[i], 1) << i;
  }
}

TEST_F(SkylentSourceTest, AConsumerAddedLateGetsTheLastFrameAtOnce) {
  Make();
  CTqnPtr<RecordingConsumer> late(new RecordingConsumer(clock.get()));
  late->AddRef();
  ASSERT_EQ(source->Add(late.get()), PELAM_OK);  // before any frame: nothing
  EXPECT_EQ(late->Count(), 0u);
  // Detached again so that the later Add counts as a new attachment and not as a repeat.
  EXPECT_EQ(source->Remove(late.get()), PELAM_OK);
  ASSERT_EQ(source->Start(), PELAM_OK);
  Push(7, 0);
  ASSERT_TRUE(consumer->WaitFor(1));
  // The last frame is kept once the worker has delivered it into the chain.
  source->Stop();
  ASSERT_EQ(source->Add(late.get()), PELAM_OK);
  // Read without waiting, so the kept frame has to reach the consumer before Add returns.
  ASSERT_EQ(late->Count(), 1u);
  EXPECT_EQ(late->Deliveries()[0].tag, 7u);
  EXPECT_EQ(source->Add(late.get()), PELAM_S_FALSE);  // attached already: nothing more
  EXPECT_EQ(late->Count(), 1u);
  EXPECT_EQ(source->Remove(late.get()), PELAM_OK);
}

// ---- the deliver adaptor ----

class DeliverAdaptorTest : public ::testing::Test {
 protected:
  DeliverAdaptorTest() {
    EXPECT_EQ(CreateClock(clock.Receive()), PELAM_OK);
    EXPECT_EQ(CreateVideoFrameAllocator(64, allocator.Receive()), PELAM_OK);
  }
  // The caller owns the returned reference. Only the tag is set, as the adaptor test looks at
  // nothing else in the frame.
  IVideoFrame* Frame(uint32_t tag) {
    IVideoFrame* f = nullptr;
    EXPECT_EQ(allocator->Alloc(64, &f), PELAM_OK);
    f->SetTag(tag);
    return f;
  }
  CTqnPtr<IClock> clock;
  CTqnPtr<IVideoFrameAllocator> allocator;
};

TEST_F(DeliverAdaptorTest, OneFrameMailboxCarriesFlags) {
  ITqnUnknown* out = nullptr;
  EXPECT_EQ(CreateVideoDeliverAdaptorNode(nullptr, &out), PELAM_E_FAIL);
  CTqnPtr<ITqnUnknown> adaptor;
  ASSERT_EQ(CreateVideoDeliverAdaptorNode(clock.get(), adaptor.Receive()), PELAM_OK);
  CTqnPtr<IVideoInput> in;
  CTqnPtr<IVideoOutput> output;
  ASSERT_EQ(QueryInterfaceAs(adaptor.get(), in.Receive()), PELAM_OK);
  ASSERT_EQ(QueryInterfaceAs(adaptor.get(), output.Receive()), PELAM_OK);
  EXPECT_EQ(in->Receive(nullptr, 0, nullptr), PELAM_E_INVALIDARG);

  CTqnPtr<RecordingConsumer> consumer(new RecordingConsumer(clock.get()));
  consumer->AddRef();
  plat::sync::event in_first{true, false}, release_first{true, false};
  // The consumer runs this hook before it records the frame, so blocking here holds the adaptor's
  // thread inside the delivery of frame 1.
  consumer->on_receive = [&](IVideoFrame* f) {
    if (f->GetTag() == 1) {
      in_first.set();
      release_first.wait(plat::sync::kInfinite);
    }
  };
  ASSERT_EQ(output->Connect(consumer.get()), PELAM_OK);

  CTqnPtr<IVideoFrame> f1(Frame(1)), f2(Frame(2)), f3(Frame(3));
  ASSERT_EQ(in->Receive(f1.get(), 0, nullptr), PELAM_OK);
  ASSERT_EQ(in_first.wait(kGenerousMs), plat::sync::wait_object_0);  // the consumer is busy
  VideoFrameExtraInfo jumped{25.0f, VIDEO_EXTRA_CONTENT_JUMPED};
  VideoFrameExtraInfo repeated{25.0f, VIDEO_EXTRA_REPEATED};
  // Both calls must return while the consumer is still blocked; the mailbox never makes its
  // producer wait for a slow consumer.
  ASSERT_EQ(in->Receive(f2.get(), 0, &jumped), PELAM_OK);
  ASSERT_EQ(in->Receive(f3.get(), 0, &repeated), PELAM_OK);  // replaces 2 unshown
  release_first.set();
  ASSERT_TRUE(consumer->WaitFor(2));
  auto d = consumer->Deliveries();
  // Frames 1 and 3 only: frame 2 was overwritten in the mailbox while the consumer was busy.
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[1].tag, 3u);
  // Bit 2 of the dropped frame is kept; bit 1 is cleared because the dropped one lacked it.
  EXPECT_EQ(d[1].flags, static_cast<uint32_t>(VIDEO_EXTRA_CONTENT_JUMPED));
  // The hook refers to local events that are destroyed before the consumer, so the link is cut
  // while they still exist.
  output->Disconnect();
}

}  // namespace
}  // namespace Pelam
