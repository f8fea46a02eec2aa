// The video and share repeaters on the fake clock, and the share tee.
#include "media/nodes/repeaters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "media/base/video_frame.h"
#include "media/engine/engine_services.h"
#include "media/engine/engine_thread.h"
#include "media/tests/media_test_support.h"
#include "media/tests/test_nodes.h"
#include "platform/clock/clock.h"

namespace Pelam {
namespace {

using testing::CTestASConsumer;
using testing::kGenerousMs;
using testing::RecordingConsumer;

// A fake clock, the engine clock on it and the timed-waiter count at the start, so each step
// waits for the repeater's thread to take its deadline before the clock moves.
class RepeaterTest : public ::testing::Test {
 protected:
  // Runs before the constructor of a derived fixture, so base does not include the repeater's
  // thread that such a fixture starts.
  RepeaterTest() {
    EXPECT_EQ(CreateClock(clock.Receive()), PELAM_OK);
    base = TimedWaitersForTesting();
  }
  // Waits for the repeater's thread to wait for its tick, then moves the clock.
  void Tick(uint32_t ms) {
    // base + 1 means that the repeater's thread is in its timed wait. If the clock moved earlier,
    // the thread would compute its deadline from the later time and the tick would come late. A
    // failed ASSERT leaves Tick without moving the clock, but the calling test goes on.
    ASSERT_TRUE(WaitForTimedWaitersForTesting(base + 1, kGenerousMs));
    fc.advance_ms(ms);
  }

  // Declared before clock, so it exists when the constructor creates the engine clock and is
  // destroyed after that clock is released.
  plat::clock::fake_clock fc;
  CTqnPtr<IClock> clock;
  size_t base = 0;
};

// Puts the repeater between Send, which plays the producer, and a RecordingConsumer that notes
// each delivery. Deliveries come from the repeater's thread, so a test has to call WaitFor before
// it reads them.
class VideoRepeaterTest : public RepeaterTest {
 protected:
  VideoRepeaterTest() {
    EXPECT_EQ(CreateVideoFrameAllocator(64, allocator.Receive()), PELAM_OK);
    EXPECT_EQ(CreateVideoRepeater(clock.get(), repeater.Receive()), PELAM_OK);
    consumer = new RecordingConsumer(clock.get());
    // The fixture keeps its own reference, so the recording can be read whatever the repeater does
    // with its connection. The destructor gives it back.
    consumer->AddRef();
    EXPECT_TRUE(ConnectVideo(repeater.get(), static_cast<IVideoInput*>(consumer)));
  }
  ~VideoRepeaterTest() override {
    // The repeater goes first, so the consumer outlives the fixture's hold on its producer.
    repeater.Release();
    consumer->Release();
  }
  // The frame reference of this function ends on return, so a later repetition depends on the
  // reference the repeater keeps. The time 7 is a marker: deliveries are expected to carry the
  // clock's time instead.
  void Send(uint32_t tag, const VideoFrameExtraInfo* extra) {
    CTqnPtr<IVideoFrame> frame;
    ASSERT_EQ(allocator->Alloc(64, frame.Receive()), PELAM_OK);
    frame->SetTag(tag);
    CTqnPtr<IVideoInput> input;
    ASSERT_EQ(QueryInterfaceAs(repeater.get(), input.Receive()), PELAM_OK);
    ASSERT_EQ(input->Receive(frame.get(), 7, extra), PELAM_OK);
  }

  CTqnPtr<IVideoFrameAllocator> allocator;
  CTqnPtr<IVideoRepeater> repeater;
  RecordingConsumer* consumer = nullptr;
};

// A missing clock answers PELAM_E_FAIL and a missing out pointer PELAM_E_INVALIDARG, so callers
// can tell the two apart.
TEST_F(RepeaterTest, CreationNeedsAClock) {
  CTqnPtr<IVideoRepeater> v;
  EXPECT_EQ(CreateVideoRepeater(nullptr, v.Receive()), PELAM_E_FAIL);
  CTqnPtr<IASRepeater> a;
  EXPECT_EQ(CreateASRepeater(nullptr, a.Receive()), PELAM_E_FAIL);
  EXPECT_EQ(CreateASRepeater(clock.get(), nullptr), PELAM_E_INVALIDARG);
}

TEST_F(VideoRepeaterTest, AtTenPerSecondASingleFrameIsRepeatedEvery100ms) {
  ASSERT_EQ(repeater->SetFrameRate(10), PELAM_OK);
  const uint32_t start = clock->GetTime();
  const VideoFrameExtraInfo extra{25.0f, VIDEO_EXTRA_CONTENT};
  Send(1, &extra);
  // Each tick is followed by a wait for its delivery, so two ticks cannot run into one. The count
  // passed is the total so far, not the number of new ones.
  for (int i = 0; i < 4; ++i) {
    Tick(100);
    ASSERT_TRUE(consumer->WaitFor(i + 1));
  }
  const auto d = consumer->Deliveries();
  ASSERT_EQ(d.size(), 4u);
  for (size_t i = 0; i < d.size(); ++i) {
    EXPECT_EQ(d[i].tag, 1u);
    // One period is 1000 / 10 = 100 ms: the first delivery is due at start + 100, the fourth at
    // start + 400. The frame is not sent out on arrival but at the next tick.
    EXPECT_EQ(d[i].clock_ms, start + 100 * (i + 1));
    EXPECT_EQ(d[i].time_ms, d[i].clock_ms);  // delivered with the clock's time
    EXPECT_EQ(d[i].flags, i == 0 ? VIDEO_EXTRA_CONTENT : VIDEO_EXTRA_CONTENT | VIDEO_EXTRA_REPEATED);
    EXPECT_EQ(d[i].frame_rate, 10.0f);  // the set rate replaces the producer's
  }
}

TEST_F(VideoRepeaterTest, OnlyTheNewestOfATickIsDeliveredAndCarriesADroppedJump) {
  ASSERT_EQ(repeater->SetFrameRate(10), PELAM_OK);
  // The thread must already be waiting for its tick, so that all three frames arrive inside the
  // same period and replace one another.
  ASSERT_TRUE(WaitForTimedWaitersForTesting(base + 1, kGenerousMs));
  const VideoFrameExtraInfo jump{30.0f, VIDEO_EXTRA_CONTENT_JUMPED};
  const VideoFrameExtraInfo repeated{30.0f, VIDEO_EXTRA_REPEATED};
  Send(1, &jump);
  Send(2, &repeated);
  Send(3, &repeated);
  Tick(100);
  ASSERT_TRUE(consumer->WaitFor(1));
  Tick(100);
  ASSERT_TRUE(consumer->WaitFor(2));
  const auto d = consumer->Deliveries();
  ASSERT_EQ(d.size(), 2u);
  // Frames 2 and 3 each replaced a new frame (bit 1 cleared); the jump of frame 1 travels on.
  EXPECT_EQ(d[0].tag, 3u);
  // Traced with the flag values: frame 1 carries 4, frame 2 carries 2 and replaces it with 4,
  // frame 3 does the same. The repetition on the next tick adds 2 and gives 6.
  EXPECT_EQ(d[0].flags, VIDEO_EXTRA_CONTENT_JUMPED);
  EXPECT_EQ(d[1].tag, 3u);
  EXPECT_EQ(d[1].flags, VIDEO_EXTRA_CONTENT_JUMPED | VIDEO_EXTRA_REPEATED);
}

TEST_F(VideoRepeaterTest, WithoutARateEachFrameGoesOutOnceWithTheProducersRate) {
  const VideoFrameExtraInfo extra{12.5f, 0};
  Send(1, &extra);
  // Without this wait the second frame could replace the first before it went out, and the count
  // of 2 would not be reached.
  ASSERT_TRUE(consumer->WaitFor(1));
  Send(2, nullptr);
  ASSERT_TRUE(consumer->WaitFor(2));
  // No tick exists: the clock moving on brings no repetition. The thread is not in a timed
  // wait, so there is nothing to wait for before the move.
  fc.advance_ms(1000);
  // This frame also proves that the second of clock time added nothing: a repetition would make
  // the total more than 3 and shift the tags.
  Send(3, nullptr);
  ASSERT_TRUE(consumer->WaitFor(3));
  const auto d = consumer->Deliveries();
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].frame_rate, 12.5f);
  // Frame 2 came without extra information, so it goes out with the default rate.
  EXPECT_EQ(d[1].frame_rate, 30.0f);
  for (const auto& x : d) EXPECT_EQ(x.flags, 0u);
  EXPECT_EQ(d[2].tag, 3u);
}

TEST_F(VideoRepeaterTest, ASlowDeliveryShortensTheNextWait) {
  ASSERT_EQ(repeater->SetFrameRate(10), PELAM_OK);
  // The first delivery takes 60 ms of the clock: the next comes 40 ms after it ends.
  consumer->on_receive = [this](IVideoFrame*) {
    // The count is still 0 while the first delivery runs, so the hook moves the clock once. The
    // tick is at 100 and the delivery ends at 160, while the next tick stays due at 200.
    if (consumer->Count() == 0) fc.advance_ms(60);
  };
  const uint32_t start = clock->GetTime();
  Send(1, nullptr);
  Tick(100);
  ASSERT_TRUE(consumer->WaitFor(1));
  // 40 ms are enough to reach the tick at 200. A repeater that waited a full period after each
  // delivery would not wake until 260, and the wait below would fail.
  Tick(40);
  ASSERT_TRUE(consumer->WaitFor(2));
  const auto d = consumer->Deliveries();
  // The time is stamped before the consumer runs, so the 60 ms spent in the hook do not show in
  // it.
  EXPECT_EQ(d[0].time_ms, start + 100);
  EXPECT_EQ(d[1].clock_ms, start + 200);
}

TEST_F(VideoRepeaterTest, RejectsANullFrame) {
  CTqnPtr<IVideoInput> input;
  ASSERT_EQ(QueryInterfaceAs(repeater.get(), input.Receive()), PELAM_OK);
  EXPECT_EQ(input->Receive(nullptr, 0, nullptr), PELAM_E_INVALIDARG);
  EXPECT_EQ(repeater->SetFrameRate(0), PELAM_OK);  // the same value: nothing changes
}

// The same arrangement for share data. Frames go in through input and come out at a test consumer
// that stores copies of what it saw.
class ASRepeaterTest : public RepeaterTest {
 protected:
  ASRepeaterTest() {
    EXPECT_EQ(CreateASRepeater(clock.get(), repeater.Receive()), PELAM_OK);
    consumer = CTestASConsumer::Make();
    CTqnPtr<IASOutput> out;
    EXPECT_EQ(QueryInterfaceAs(repeater.get(), out.Receive()), PELAM_OK);
    EXPECT_EQ(out->Connect(consumer), PELAM_OK);
    EXPECT_EQ(QueryInterfaceAs(repeater.get(), input.Receive()), PELAM_OK);
  }
  ~ASRepeaterTest() override {
    // input and repeater are references to one object, so both have to be dropped before the
    // consumer's own reference goes.
    input.Release();
    repeater.Release();
    consumer->Release();
  }
  CTqnPtr<IASRepeater> repeater;
  CTqnPtr<IASInput> input;
  CTestASConsumer* consumer = nullptr;
};

TEST_F(ASRepeaterTest, AFrameIsCopiedWholeAndItsRepetitionHasNoRectangles) {
  ASSERT_EQ(repeater->SetFrameRate(10), PELAM_OK);
  // A stored frame is a block of 52 bytes, 16 for each changed rectangle and the pixels: 52 + 3 x
  // 16 + 1000 = 1100.
  EXPECT_EQ(ASRepeaterFrameBytes(3, 1000), 1100u);
  std::string pixels(1000, '\0');
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<char>(i * 7);
  const VideoFormat format{2, 1, 20, 10};
  const PelamRect visible{1, 2, 18, 8};
  // The third rectangle has a negative x. The repeater is expected to pass the list on byte for
  // byte and not to judge it.
  const PelamRect changed[3] = {{0, 0, 4, 4}, {4, 4, 2, 2}, {-1, 5, 3, 1}};
  const PelamPoint cursorSpace{1920, 1080};
  const uint32_t start = clock->GetTime();
  // The pixels, descriptors and rectangles belong to the caller, while the deliveries happen later
  // on another thread. That is why the repeater needs a whole copy. The time 5 is replaced by the
  // clock's.
  ASSERT_EQ(input->Deliver(9, reinterpret_cast<const uint8_t*>(pixels.data()), 1000, &format, &visible, changed, 3,
                           &cursorSpace, 5),
            PELAM_OK);
  Tick(100);
  ASSERT_TRUE(consumer->WaitFrames(1));
  Tick(100);
  ASSERT_TRUE(consumer->WaitFrames(2));
  const auto seen = consumer->Seen();
  ASSERT_EQ(seen.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(seen[i].frameId, 9u);
    EXPECT_EQ(seen[i].data, pixels);
    EXPECT_EQ(std::memcmp(&seen[i].format, &format, sizeof format), 0);
    EXPECT_EQ(std::memcmp(&seen[i].visible, &visible, sizeof visible), 0);
    EXPECT_EQ(seen[i].cursorSpace.x, 1920);
    EXPECT_EQ(seen[i].cursorSpace.y, 1080);
    EXPECT_EQ(seen[i].timeMs, start + 100 * (i + 1));
  }
  ASSERT_EQ(seen[0].changedCount, 3u);
  ASSERT_EQ(seen[0].changed.size(), 3u);
  EXPECT_EQ(std::memcmp(seen[0].changed.data(), changed, sizeof changed), 0);
  // A repetition brings no new changes, so the list is null and its count 0, while the pixels and
  // descriptors are sent again in full.
  EXPECT_TRUE(seen[1].changedNull);
  EXPECT_EQ(seen[1].changedCount, 0u);
}

TEST_F(ASRepeaterTest, CursorsPassAtOnceWithTheClocksTime) {
  ASSERT_EQ(repeater->SetFrameRate(10), PELAM_OK);
  fc.advance_ms(33);
  EXPECT_EQ(input->DeliverCursor(4, nullptr, nullptr, nullptr, 1), PELAM_OK);
  // The counter is read right after the call and no tick has come, so the cursor went through
  // inside DeliverCursor. The frame rate does not hold it back, and the time 1 is replaced by the
  // clock's.
  EXPECT_EQ(consumer->m_cursors.load(), 1);
  EXPECT_EQ(consumer->m_lastCursor.load(), 4u);
  EXPECT_EQ(consumer->m_lastCursorTime.load(), clock->GetTime());
}

TEST_F(ASRepeaterTest, AFrameWhoseSizeWouldWrapIsRefused) {
  const PelamRect one{0, 0, 1, 1};
  const uint8_t byte = 0;
  // 52 + 16 x 0x10000000 + 16 wraps to 68 in 32 bits.
  EXPECT_EQ(input->Deliver(1, &byte, 16, nullptr, nullptr, &one, 0x10000000u, nullptr, 0), PELAM_E_INVALIDARG);
  // UINT32_MAX - 40 + 52 wraps to 11. There is a single byte behind the pointer, so the refusal
  // has to come before anything is copied.
  EXPECT_EQ(input->Deliver(1, &byte, UINT32_MAX - 40, nullptr, nullptr, nullptr, 0, nullptr, 0), PELAM_E_INVALIDARG);
  // Counts without the data they announce.
  EXPECT_EQ(input->Deliver(1, nullptr, 16, nullptr, nullptr, nullptr, 0, nullptr, 0), PELAM_E_INVALIDARG);
  // Two rectangles are announced with a null list. The length and data are good here, so the count
  // alone is the cause.
  EXPECT_EQ(input->Deliver(1, &byte, 1, nullptr, nullptr, nullptr, 2, nullptr, 0), PELAM_E_INVALIDARG);
  // Without a rate a good frame goes out at once, with null descriptors as zeros.
  EXPECT_EQ(input->Deliver(2, &byte, 1, nullptr, nullptr, nullptr, 0, nullptr, 0), PELAM_OK);
  // Exactly one frame with the identifier 2 arrives, so none of the refused calls left something
  // to be delivered.
  ASSERT_TRUE(consumer->WaitFrames(1));
  const auto seen = consumer->Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].frameId, 2u);
  EXPECT_EQ(seen[0].format.width, 0u);
}

// ---- the share tee ----

struct TeeFixture {
  // The four pointers are interfaces of the same tee. It is destroyed when the last of them is
  // released.
  TeeFixture() {
    EXPECT_EQ(CreateASTee(unknown.Receive()), PELAM_OK);
    EXPECT_EQ(QueryInterfaceAs(unknown.get(), tee.Receive()), PELAM_OK);
    EXPECT_EQ(QueryInterfaceAs(unknown.get(), input.Receive()), PELAM_OK);
    EXPECT_EQ(QueryInterfaceAs(unknown.get(), query.Receive()), PELAM_OK);
  }
  CTqnPtr<ITqnUnknown> unknown;
  CTqnPtr<IASTeeOutput> tee;
  CTqnPtr<IASInput> input;
  CTqnPtr<IASInputQuery> query;
};

TEST(ASTee, SizeQueryTakesTheSmallestLimitPerSide) {
  TeeFixture t;
  uint32_t w = 0, h = 0;
  // A tee without consumers still answers PELAM_OK and reports no limit on either side.
  EXPECT_EQ(t.query->GetMaxSize(&w, &h), PELAM_OK);
  EXPECT_EQ(w, kNoSizeLimit);
  EXPECT_EQ(h, kNoSizeLimit);
  testing::ASConsumerOptions a, b, failing, plain;
  // Three consumers answer the query and plain does not offer it. The width is the smaller of 1920
  // and 1280. For the height the 0 of a does not count, which leaves 1080. The 16 of the failing
  // consumer would be the smallest on both sides, but its result code rules it out.
  a.query = b.query = failing.query = true;
  a.limit[0] = 1920;
  a.limit[1] = 0;  // no limit
  b.limit[0] = 1280;
  b.limit[1] = 1080;
  failing.limit[0] = failing.limit[1] = 16;
  failing.queryResult = PELAM_E_FAIL;
  CTestASConsumer* consumers[4] = {CTestASConsumer::Make(a), CTestASConsumer::Make(b),
                                   CTestASConsumer::Make(failing), CTestASConsumer::Make(plain)};
  for (auto* c : consumers) EXPECT_EQ(t.tee->Add(c), PELAM_OK);
  EXPECT_EQ(t.query->GetMaxSize(&w, &h), PELAM_OK);
  EXPECT_EQ(w, 1280u);
  EXPECT_EQ(h, 1080u);
  for (auto* c : consumers) c->Release();
}

TEST(ASTee, MembershipRulesAndGuards) {
  TeeFixture t;
  // Adding null is accepted and adds nothing: the consumer added next is found at index 0.
  // IsConnected treats null as a bad argument instead.
  EXPECT_EQ(t.tee->Add(nullptr), PELAM_OK);
  CTestASConsumer* c = CTestASConsumer::Make();
  EXPECT_EQ(t.tee->Add(c), PELAM_OK);
  EXPECT_EQ(c->m_connects.load(), 1);
  // A member is not added twice, and PELAM_S_FALSE tells the caller so.
  EXPECT_EQ(t.tee->Add(c), PELAM_S_FALSE);
  EXPECT_EQ(t.tee->IsConnected(c), PELAM_OK);
  EXPECT_EQ(t.tee->IsConnected(nullptr), PELAM_E_INVALIDARG);
  IASInput* got = nullptr;
  EXPECT_EQ(t.tee->GetAt(0, nullptr), PELAM_E_INVALIDARG);
  EXPECT_EQ(t.tee->GetAt(0, &got), PELAM_OK);
  EXPECT_EQ(got, static_cast<IASInput*>(c));
  // GetAt returns its own reference, which has to be released here. Past the last member it
  // answers PELAM_S_FALSE, which is not an error code.
  got->Release();
  EXPECT_EQ(t.tee->GetAt(1, &got), PELAM_S_FALSE);

  // A consumer that already has its producer refuses: the tee returns that answer and keeps
  // nothing.
  CTestASConsumer* taken = CTestASConsumer::Make();
  CTqnPtr<ITqnUnknown> other;
  ASSERT_EQ(CreateASTee(other.Receive()), PELAM_OK);
  CTqnPtr<IASTeeOutput> otherTee;
  ASSERT_EQ(QueryInterfaceAs(other.get(), otherTee.Receive()), PELAM_OK);
  ASSERT_EQ(otherTee->Add(taken), PELAM_OK);
  const HRESULT refused = t.tee->Add(taken);
  // Both checks are needed: PELAM_OK would mean that the consumer was added, and PELAM_S_FALSE
  // that it already was a member.
  EXPECT_NE(refused, PELAM_OK);
  EXPECT_NE(refused, PELAM_S_FALSE);
  EXPECT_EQ(t.tee->IsConnected(taken), PELAM_S_FALSE);

  EXPECT_EQ(t.tee->Remove(c), PELAM_OK);
  EXPECT_EQ(c->m_disconnects.load(), 1);
  // Removing a consumer that is no longer a member succeeds and does not call its hook again.
  EXPECT_EQ(t.tee->Remove(c), PELAM_OK);
  EXPECT_EQ(c->m_disconnects.load(), 1);
  // Destruction lets go of every consumer through its guard.
  otherTee.Release();
  // otherTee and other refer to the same tee, so its destruction, and with it the disconnect
  // counted below, comes with this second release.
  other.Release();
  EXPECT_EQ(taken->m_disconnects.load(), 1);
  c->Release();
  taken->Release();
}

TEST(ASTee, EverythingReachesEveryConsumerInOrder) {
  TeeFixture t;
  std::vector<int> order;
  testing::ASConsumerOptions withExtra;
  withExtra.extra = true;
  CTestASConsumer* a = CTestASConsumer::Make(withExtra);
  CTestASConsumer* b = CTestASConsumer::Make();
  // The numbers record the order in which Add was called. The hook runs for frames and not for
  // cursors, so the cursor sent below leaves the list at two entries.
  a->onDeliver = [&] { order.push_back(1); };
  b->onDeliver = [&] { order.push_back(2); };
  ASSERT_EQ(t.tee->Add(a), PELAM_OK);
  ASSERT_EQ(t.tee->Add(b), PELAM_OK);
  const uint8_t px[4] = {1, 2, 3, 4};
  const PelamRect r{0, 0, 1, 1};
  EXPECT_EQ(t.input->Deliver(5, px, 4, nullptr, &r, &r, 1, nullptr, 77), PELAM_OK);
  EXPECT_EQ(t.input->DeliverCursor(6, nullptr, nullptr, nullptr, 78), PELAM_OK);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  for (auto* c : {a, b}) {
    const auto seen = c->Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].frameId, 5u);
    // The tee passes the producer's times 77 and 78 on unchanged, where the repeater would put in
    // the clock's time.
    EXPECT_EQ(seen[0].timeMs, 77u);
    EXPECT_EQ(seen[0].changedCount, 1u);
    EXPECT_EQ(c->m_lastCursor.load(), 6u);
    EXPECT_EQ(c->m_lastCursorTime.load(), 78u);
  }
  // Extra data goes to the consumers that take it.
  CTqnPtr<IInputExtra> extra;
  ASSERT_EQ(QueryInterfaceAs(t.unknown.get(), extra.Receive()), PELAM_OK);
  EXPECT_EQ(extra->ReceiveExtra("x", "ab", 2), PELAM_OK);
  // The consumer records the name and the length, so the two bytes under the name x appear as x:2.
  EXPECT_EQ(a->Extras(), (std::vector<std::string>{"x:2"}));
  EXPECT_TRUE(b->Extras().empty());
  a->Release();
  b->Release();
}

}  // namespace
}  // namespace Pelam
