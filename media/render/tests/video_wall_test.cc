// The video wall: commands and their coalescing, the pause flags around a resize, render
// modes, device restore through the hidden window's timer, display changes, pacing, detached
// sub-renderers and sub-renderers released on other threads while the wall goes. The render
// thread draws into a recording drawing context whose BeginDraw can hold it at a gate; every
// step is ordered by that gate, the recording log, the thread's idle count and the fake clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/base/video_frame.h"
#include "media/engine/engine_thread.h"
#include "media/render/tests/gdi_test_window.h"
#include "media/render/tests/recording_draw.h"
#include "media/render/video_wall.h"
#include "platform/clock/clock.h"
#include "platform/win/gdi.h"
#include "tools/testing/wait.h"

namespace Pelam {
namespace {

namespace pw = plat::win;
using test::DrawLog;
using test::ScriptedFactory;
using Backends = std::vector<ScriptedFactory::Backend>;

// Empties the calling thread's message queue and returns. Timer and display-change messages for
// the wall's hidden window are handled only when a test calls this, so a test decides when a
// restore attempt runs.
void Pump() {
  pw::msg m;
  while (pw::peek_message(&m, 0, 0, 0, pw::PM_REMOVE)) pw::dispatch_message(&m);
}

// The ordered record of what the drawing context and the pause flags saw, and a gate that holds
// the render thread inside BeginDraw.
struct Events {
  // Guards every field below. The drawing thread writes them through OnDraw while the test thread
  // reads and sets them.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> seen;
  int holdNext = 0;  // BeginDraw calls still to hold
  // True only while a thread is parked inside OnDraw, which is what WaitHeld looks for.
  bool held = false;
  // A permission for one hold, used up by the thread it lets go. If Release comes when nothing is
  // parked, it stays set and the next hold passes straight through.
  bool open = false;

  void Note(const std::string& e) {
    std::unique_lock<std::mutex> g(mu);
    seen.push_back(e);
    cv.notify_all();
  }
  // Runs on whichever thread draws. The event is recorded before the thread parks, so a held draw
  // already has its "begin" in the list but no "end" yet.
  void OnDraw(const char* what) {
    std::unique_lock<std::mutex> g(mu);
    seen.push_back(what);
    cv.notify_all();
    if (std::string(what) != "begin" || holdNext == 0) return;
    --holdNext;
    held = true;
    cv.notify_all();
    // The wait gives up mu while it blocks, so Note, Seen and Release keep working during a hold.
    cv.wait(g, [&] { return open; });
    held = false;
    // Cleared so that the next hold needs a Release of its own.
    open = false;
  }
  void HoldNext() {
    std::lock_guard<std::mutex> g(mu);
    holdNext = 1;
  }
  // Returns false after 30 seconds instead of hanging, so callers must assert the result before
  // they rely on the thread being parked.
  bool WaitHeld() {
    std::unique_lock<std::mutex> g(mu);
    return cv.wait_for(g, std::chrono::seconds(30), [&] { return held; });
  }
  void Release() {
    std::lock_guard<std::mutex> g(mu);
    open = true;
    cv.notify_all();
  }
  // Returns a copy, so a test can search it with iterators while the render thread goes on
  // appending.
  std::vector<std::string> Seen() {
    std::lock_guard<std::mutex> g(mu);
    return seen;
  }
  size_t Count(const std::string& e) {
    auto s = Seen();
    return size_t(std::count(s.begin(), s.end(), e));
  }
};

// One wall with its window, fake clock and recording log. The constructor cannot use ASSERT
// macros, which return from the function, so it leaves its outcome in hr and started, and a test
// has to assert hr before it uses impl.
struct Wall {
  explicit Wall(Backends backends = Backends{{kBackendD3d11, {}}, {kBackendGdi, {}}})
      : factory(&log, std::move(backends)), window(64, 48) {
    // Set before the wall is created, because the render thread may draw its first frame as soon
    // as it exists.
    log.hook = [this](const char* what) { events.OnDraw(what); };
    const PelamRect r{0, 0, 64, 48};
    hr = CreateVideoWallRenderer(window.window, &r, wall.Receive());
    if (wall) {
      impl = static_cast<CVideoWallRenderer*>(wall.get());
      // Flag changes go into the same list as the draw events, as "pauseResize=1" or
      // "pauseResize=0". That single list is what lets tests compare the order of pauses and
      // draws.
      impl->SetFlagObserverForTesting(
          [this](const char* flag, bool on) { events.Note(std::string(flag) + (on ? "=1" : "=0")); });
      // The first frame is drawn and the thread waits out its interval: every test starts here.
      started = tqn::test::wait_until([&] { return impl->PacingWaitsForTesting() >= 1; });
    }
    CreateVideoFrameAllocator(16, alloc.Receive());
  }
  ~Wall() {
    if (wall) {
      // Whatever is held goes on, so the teardown can stop the thread.
      events.Release();
      // Dropped here, while events, log and clock still exist, because the render thread uses them
      // until it stops.
      wall.Release();
    }
  }

  // Nothing is written into the picture: tests recognise a frame by the address of its data, so
  // only that address has to be distinct. A 16 by 8 I420 picture takes 128 luma and 64 chroma
  // bytes, 192 when its rows are unpadded.
  CTqnPtr<IVideoFrame> Frame() {
    CTqnPtr<IVideoFrame> f;
    const uint32_t bytes = uint32_t(VideoFormatFrameBytes(VIDEO_FORMAT_I420, 16, 8));
    alloc->Alloc(bytes, f.Receive());
    const VideoFormat vf{VIDEO_FORMAT_I420, 0, 16, 8};
    f->SetFormat(&vf);
    f->SetLength(bytes);
    return f;
  }
  static const void* Data(IVideoFrame* f) {
    uint8_t* d = nullptr;
    f->GetData(&d);
    return d;
  }
  // Counts draws separately from the "begin" entries in events. A draw parked at the gate is
  // already in events but not yet in this count.
  int Begins() { return log.begins.load(); }
  // Once the render thread has drawn its next frame and waits out the interval, moves the fake
  // clock past it (each interval is finished once).
  void FinishPacing() {
    // A failed ASSERT in this helper leaves only the helper; the test that called it carries on.
    ASSERT_TRUE(tqn::test::wait_until([&] { return impl->PacingWaitsForTesting() > pacedUpTo; }));
    // The clock may move only once the thread is registered as a timed waiter. Otherwise the
    // advance could come before the wait starts, and that wait would not end.
    ASSERT_TRUE(WaitForTimedWaitersForTesting(1));
    // Read before the clock moves. After the advance the thread can draw and enter its next
    // interval at once; a later read would count that interval as finished, and the next call
    // would wait for one that never comes.
    pacedUpTo = impl->PacingWaitsForTesting();
    clock.advance_ms(33);
  }
  // The render thread went idle (no deadline) after `before` idle waits.
  bool WaitIdle(uint64_t before) {
    // Take `before` ahead of the action that lets the thread go idle. Read afterwards, it may
    // already include that idle wait, and this would time out.
    return tqn::test::wait_until([&] { return impl->IdleWaitsForTesting() > before; });
  }
  // Copied under the log's lock because the render thread appends to the list. The addresses are
  // only compared, never followed.
  std::vector<const void*> Drawn() {
    std::lock_guard<std::mutex> g(log.mu);
    return log.drawnData;
  }
  std::vector<const void*> AllData() {
    std::lock_guard<std::mutex> g(log.mu);
    return log.data;
  }

  // Declared first, so it is there before the wall is created and is destroyed after it. Likewise
  // log comes before factory, whose constructor takes its address.
  plat::clock::fake_clock clock;
  Events events;
  DrawLog log;
  ScriptedFactory factory;
  GdiTestWindow window;
  HRESULT hr = PELAM_E_FAIL;
  bool started = false;
  uint64_t pacedUpTo = 0;
  CTqnPtr<IVideoWallRenderer> wall;
  // The same object as wall, seen as its concrete class to reach the testing hooks. It holds no
  // reference and is valid only as long as wall is.
  CVideoWallRenderer* impl = nullptr;
  CTqnPtr<IVideoFrameAllocator> alloc;
};

// Goes through the concrete class because the two interfaces are not related, so a direct
// static_cast between them would not compile. No reference is added: the result is good only while
// the caller keeps s.
IVideoAccelInput* Accel(IVideoWallSubRenderer* s) {
  return static_cast<IVideoAccelInput*>(static_cast<CVideoWallSubRenderer*>(s));
}

CTqnPtr<IVideoWallSubRenderer> Sub(IVideoWallRenderer* wall) {
  CTqnPtr<IVideoWallSubRenderer> s;
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  // On failure the caller gets whatever s then holds.
  EXPECT_EQ(wall->CreateSubRenderer(s.Receive()), PELAM_OK);
  return s;
}

TEST(VideoWall, CreationChecksItsArguments) {
  GdiTestWindow window(32, 32);
  const PelamRect r{0, 0, 32, 32};
  CTqnPtr<IVideoWallRenderer> w;
  EXPECT_EQ(CreateVideoWallRenderer(window.window, &r, nullptr), PELAM_E_INVALIDARG);
  EXPECT_EQ(CreateVideoWallRenderer(0, &r, w.Receive()), PELAM_E_FAIL);
  // An offset from a real handle gives a nonzero value that should name no window, so this checks
  // more than the zero case above.
  EXPECT_EQ(CreateVideoWallRenderer(window.window + 0x1000, &r, w.Receive()), PELAM_E_FAIL);
  EXPECT_FALSE(w);
}

TEST(VideoWall, TenFramesWhileHeldLeaveOneCommandWithTheLastFrame) {
  Wall t;
  ASSERT_EQ(t.hr, PELAM_OK);
  ASSERT_TRUE(t.started);
  auto s = Sub(t.wall.get());
  const PelamRect place{0, 0, 32, 24};
  // Without a first move the sub-renderer would show nothing, and the last frame could not be
  // found among the drawn ones.
  s->MoveWnd(&place);
  // Armed before the interval is finished, since the draw can start the moment the clock moves.
  // The held draw has already taken the creation and move commands, so the queue is empty when the
  // frames arrive.
  t.events.HoldNext();
  t.FinishPacing();
  ASSERT_TRUE(t.events.WaitHeld());

  // Keeps all ten frames alive to the end. If one were freed, its buffer could be handed out again
  // and two frames would share an address.
  std::vector<CTqnPtr<IVideoFrame>> frames;
  for (int i = 0; i < 10; ++i) {
    frames.push_back(t.Frame());
    EXPECT_EQ(s->Receive(frames.back().get(), 0, nullptr), PELAM_OK);
  }
  std::vector<InnerWndId> ids;
  EXPECT_EQ(t.impl->QueuedCommandsForTesting(&ids), 1u);
  // A window id is the address of the concrete sub-renderer object. The cast to that class comes
  // first because an interface pointer to the same object may have a different value.
  const auto subId = reinterpret_cast<InnerWndId>(static_cast<CVideoWallSubRenderer*>(s.get()));
  EXPECT_EQ(ids, std::vector<InnerWndId>{subId});

  // The held draw is not counted yet: it ends, and the next one shows the frame.
  const int before = t.Begins();
  t.events.Release();
  t.FinishPacing();
  // Two more ends are needed: the held draw's and that of the draw showing the last frame. If one
  // frame was drawn before, `before` is 1 and the wait is for ends to reach 3.
  ASSERT_TRUE(tqn::test::wait_until([&] { return t.log.ends.load() >= before + 2; }));
  const auto data = t.AllData();
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(std::count(data.begin(), data.end(), Wall::Data(frames[i].get())), 0) << "frame " << i;
  const auto drawn = t.Drawn();
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), Wall::Data(frames[9].get())), drawn.end());
}

TEST(VideoWall, MovesOfABAleaveBThenA) {
  Wall t;
  ASSERT_EQ(t.hr, PELAM_OK);
  ASSERT_TRUE(t.started);
  auto a = Sub(t.wall.get());
  auto b = Sub(t.wall.get());
  t.events.HoldNext();
  t.FinishPacing();
  ASSERT_TRUE(t.events.WaitHeld());
  const PelamRect r1{0, 0, 10, 10}, r2{10, 0, 10, 10}, r3{20, 0, 10, 10};
  a->MoveWnd(&r1);
  b->MoveWnd(&r2);
  a->MoveWnd(&r3);
  std::vector<InnerWndId> ids;
  t.impl->QueuedCommandsForTesting(&ids);
  const auto idA = reinterpret_cast<InnerWndId>(static_cast<CVideoWallSubRenderer*>(a.get()));
  const auto idB = reinterpret_cast<InnerWndId>(static_cast<CVideoWallSubRenderer*>(b.get()));
  // The queue goes from [A r1] to [A r1, B r2] to [B r2, A r3]: a newer move takes the older one's
  // place away and joins at the back. The test ends with the draw still held, and the fixture's
  // destructor lets it go.
  EXPECT_EQ(ids, (std::vector<InnerWndId>{idB, idA}));
}

TEST(VideoWall, ResizePausesAfterTheHeldDrawAndDrawsOnlyOnceCleared) {
  Wall t;
  ASSERT_EQ(t.hr, PELAM_OK);
  ASSERT_TRUE(t.started);
  t.events.HoldNext();
  t.FinishPacing();
  ASSERT_TRUE(t.events.WaitHeld());

  std::atomic<bool> returned{false};
  // SetRect runs on a thread of its own so that this one stays free to release the held draw and
  // move the clock, which the resize needs in order to finish.
  std::thread resizer([&] {
    const PelamRect bigger{0, 0, 96, 72};
    t.wall->SetRect(&bigger);
    returned = true;
  });
  // The render thread is held, so the pause cannot be set yet.
  ASSERT_TRUE(tqn::test::wait_until([&] {
    std::vector<InnerWndId> ids;
    return t.impl->QueuedCommandsForTesting(&ids) >= 1;
  }));
  EXPECT_EQ(t.events.Count("pauseResize=1"), 0u);
  t.events.Release();
  t.FinishPacing();
  resizer.join();
  EXPECT_TRUE(returned);
  // Drawing comes back once the pause is cleared.
  ASSERT_TRUE(tqn::test::wait_until([&] {
    auto s = t.events.Seen();
    auto clear = std::find(s.begin(), s.end(), "pauseResize=0");
    // The search for a draw starts at the clear, because the list also holds draws from before the
    // pause.
    return clear != s.end() && std::find(clear, s.end(), "begin") != s.end();
  }));

  const auto s = t.events.Seen();
  const auto set = std::find(s.begin(), s.end(), "pauseResize=1");
  const auto resize = std::find(s.begin(), s.end(), "resize");
  const auto clear = std::find(s.begin(), s.end(), "pauseResize=0");
  ASSERT_NE(set, s.end());
  ASSERT_NE(resize, s.end());
  ASSERT_NE(clear, s.end());
  // The held draw ended before the pause was set.
  const auto heldEnd = std::find(s.begin(), s.end(), "end");
  EXPECT_LT(heldEnd - s.begin(), set - s.begin());
  EXPECT_LT(set - s.begin(), resize - s.begin());
  EXPECT_LT(resize - s.begin(), clear - s.begin());
  // Finding `clear` itself means that no "begin" lies between the two flag changes, as find
  // returns the end of its range when nothing matches.
  EXPECT_EQ(std::find(set, clear, "begin"), clear) << "no draw while paused";
}

TEST(VideoWall, ASubRendererShowsNothingUntilItsFirstMove) {
  Wall t;
  ASSERT_EQ(t.hr, PELAM_OK);
  ASSERT_TRUE(t.started);
  ASSERT_EQ(t.wall->SetRenderMode(1), PELAM_OK);
  auto s = Sub(t.wall.get());
  auto f = t.Frame();
  s->Receive(f.get(), 0, nullptr);
  t.FinishPacing();
  // Mode 1: the commands wake one draw, which shows nothing of the frame.
  ASSERT_TRUE(tqn::test::wait_until([&] { return t.impl->PacingWaitsForTesting() > t.pacedUpTo; }));
  const auto first = t.Drawn();
  EXPECT_EQ(std::count(first.begin(), first.end(), Wall::Data(f.get())), 0);
  // Sampled while the thread still waits out its interval, so the idle wait that follows is sure
  // to be counted after it.
  const uint64_t idle = t.impl->IdleWaitsForTesting();
  t.FinishPacing();
  ASSERT_TRUE(t.WaitIdle(idle));

  const PelamRect place{0, 0, 32, 24};
  const int before = t.Begins();
  // The frame is not sent again. It came before the window had a place, was kept, and the move
  // alone brings it up.
  s->MoveWnd(&place);
  ASSERT_TRUE(tqn::test::wait_until([&] { return t.log.ends.load() > before; }));
  const auto drawn = t.Drawn();
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), Wall::Data(f.get())), drawn.end());
}

TEST(VideoWall, RenderModeOneDrawsOnlyForACommandOrInvalidate) {
  Wall t;
  ASSERT_EQ(t.hr, PELAM_OK);
  ASSERT_TRUE(t.started);
  int mode = -1;
  EXPECT_EQ(t.wall->SetRenderMode(2), PELAM_E_INVALIDARG);
  EXPECT_EQ(t.wall->GetRenderMode(nullptr), PELAM_E_INVALIDARG);
  ASSERT_EQ(t.wall->SetRenderMode(1), PELAM_OK);
  t.wall->GetRenderMode(&mode);
  EXPECT_EQ(mode, 1);
  const uint64_t idle = t.impl->IdleWaitsForTesting();
  t.FinishPacing();
  ASSERT_TRUE(t.WaitIdle(idle));  // a thread that kept drawing would never go idle
  const int before = t.Begins();
  // Five whole intervals, 165 ms, in which mode 0 would have been free to draw five times.
  for (int i = 0; i < 5; ++i) t.clock.advance_ms(33);
  EXPECT_EQ(t.Begins(), before);

  uint64_t idle2 = t.impl->IdleWaitsForTesting();
  t.wall->Invalidate();
  ASSERT_TRUE(tqn::test::wait_until([&] { return t.Begins() == before + 1; }));
  t.FinishPacing();
  ASSERT_TRUE(t.WaitIdle(idle2));
  EXPECT_EQ(t.Begins(), before + 1);

  // Back to mode 0: drawing goes on by itself.
  t.wall->SetRenderMode(0);
  // The clock is not moved here: an idle thread has no deadline, so the change of mode itself must
  // wake it.
  ASSERT_TRUE(tqn::test::wait_until([&] { return t.Begins() == before + 2; }));
}

TEST(VideoWall, DeviceTroubleStopsDrawingUntilTheTimerRestoresIt) {
  Wall t;
  ASSERT_EQ(t.hr, PELAM_OK);
  ASSERT_TRUE(t.started);
  // Makes the end of each following draw report a failure, which is how the wall learns of the
  // trouble.
  t.log.endResult = PELAM_E_FAIL;
  const uint64_t idle = t.impl->IdleWaitsForTesting();
  t.FinishPacing();  // the next draw reports trouble
  t.FinishPacing();  // its interval passes
  ASSERT_TRUE(t.WaitIdle(idle));  // paused: nothing to do
  // Both settings change before Pump, because Pump runs the first restore attempt. Draws would
  // succeed again from here on, so only the refused restore keeps the wall paused.
  t.log.endResult = PELAM_OK;
  t.log.forcedState = 1;  // restore answers "not now"
  const int lostAt = t.Begins();

  Pump();  // 0x9025: the restore fails, the timer is set
  // Attempts fall at 0, 100, 200 and 300 ms after the loss and all are refused. The next is due at
  // 400 ms, so once restoring is allowed, nothing may happen at 399.
  for (int i = 0; i < 3; ++i) {
    t.clock.advance_ms(99);
    Pump();
    t.clock.advance_ms(1);
    Pump();  // a retry that fails again
  }
  EXPECT_EQ(t.Begins(), lostAt);
  EXPECT_EQ(t.events.Count("deviceLost=0"), 0u);

  t.log.forcedState = 0;
  t.clock.advance_ms(99);
  Pump();
  EXPECT_EQ(t.events.Count("deviceLost=0"), 0u) << "not before 100 ms";
  t.clock.advance_ms(1);
  Pump();
  ASSERT_TRUE(tqn::test::wait_until([&] { return t.events.Count("deviceLost=0") == 1 && t.Begins() > lostAt; }));
  t.log.forcedState = -1;
}

TEST(VideoWall, AtMostOneFramePer33MillisecondsOfTheFakeClock) {
  Wall t;
  ASSERT_EQ(t.hr, PELAM_OK);
  ASSERT_TRUE(t.started);
  // Steps the clock by hand instead of using FinishPacing, which would jump over the 32 ms point
  // where nothing may be drawn. With the first frame at 0, the next come at 33, 66 and 99 ms.
  for (uint64_t i = 1; i <= 3; ++i) {
    ASSERT_TRUE(tqn::test::wait_until([&] { return t.impl->PacingWaitsForTesting() == i; }));
    ASSERT_TRUE(WaitForTimedWaitersForTesting(1));
    const int n = t.Begins();
    t.clock.advance_ms(32);
    // Makes sure the thread is in its timed wait after the advance, so the unchanged count is not
    // read while it is still waking up.
    ASSERT_TRUE(WaitForTimedWaitersForTesting(1));
    EXPECT_EQ(t.Begins(), n);
    t.clock.advance_ms(1);
    ASSERT_TRUE(tqn::test::wait_until([&] { return t.Begins() == n + 1; }));
  }
}

TEST(VideoWall, DisplayChangeRecreatesTheContextWhileDrawingPauses) {
  Wall t;
  ASSERT_EQ(t.hr, PELAM_OK);
  ASSERT_TRUE(t.started);
  ASSERT_EQ(t.wall->SetRenderMode(1), PELAM_OK);
  const uint64_t idle = t.impl->IdleWaitsForTesting();
  t.FinishPacing();
  ASSERT_TRUE(t.WaitIdle(idle));
  const int contexts = t.log.contexts.load();
  EXPECT_GE(pw::broadcast_display_change(32, 1280, 720), 1);
  Pump();
  // Checked without waiting: the context is recreated on this thread, by the time Pump returns.
  // Only the clearing of the flag has to be waited for.
  EXPECT_EQ(t.log.contexts.load(), contexts + 1);
  ASSERT_TRUE(tqn::test::wait_until([&] { return t.events.Count("displayChanging=0") == 1; }));
  const auto s = t.events.Seen();
  const auto set = std::find(s.begin(), s.end(), "displayChanging=1");
  const auto clear = std::find(s.begin(), s.end(), "displayChanging=0");
  ASSERT_LT(set - s.begin(), clear - s.begin());
  EXPECT_EQ(std::find(set, clear, "begin"), clear);
  int accel = -1;
  t.impl->IsAccelerated(&accel);
  // The new context is again an accelerated one, so a display change does not drop the wall to
  // GDI.
  EXPECT_EQ(accel, 1);
}

TEST(VideoWall, SwitchingAccelerationPausesDrawingAndChangesTheAccelTarget) {
  Wall t;
  ASSERT_EQ(t.hr, PELAM_OK);
  ASSERT_TRUE(t.started);
  ASSERT_EQ(t.wall->SetRenderMode(1), PELAM_OK);
  const uint64_t idle = t.impl->IdleWaitsForTesting();
  t.FinishPacing();
  ASSERT_TRUE(t.WaitIdle(idle));
  auto s = Sub(t.wall.get());
  CTqnPtr<IVideoWallRendererWin> win;
  ASSERT_EQ(QueryInterfaceAs(t.wall.get(), win.Receive()), PELAM_OK);
  EXPECT_EQ(win->SetAccelerated(2), PELAM_E_INVALIDARG);
  EXPECT_EQ(win->IsAccelerated(nullptr), PELAM_E_INVALIDARG);
  EXPECT_EQ(win->SetAccelerated(1), PELAM_OK) << "already on: nothing to do";
  EXPECT_EQ(t.events.Count("switchingAccel=1"), 0u);
  // The sub-renderer's creation command wakes one draw; wait it out before switching.
  t.FinishPacing();
  ASSERT_EQ(win->SetAccelerated(0), PELAM_OK);
  int on = -1;
  win->IsAccelerated(&on);
  EXPECT_EQ(on, 0);
  // Preset to values the call should not return, so an output left unwritten would show up.
  uint32_t mode = 99, dev[2] = {1, 1};
  Accel(s.get())->GetAccelTarget(&mode, dev);
  EXPECT_EQ(mode, uint32_t(ACCEL_TARGET_NONE)) << "GDI drawing takes no accelerated frames";
  ASSERT_TRUE(tqn::test::wait_until([&] { return t.events.Count("switchingAccel=0") == 1; }));
  const auto e = t.events.Seen();
  const auto set = std::find(e.begin(), e.end(), "switchingAccel=1");
  const auto clear = std::find(e.begin(), e.end(), "switchingAccel=0");
  ASSERT_LT(set - e.begin(), clear - e.begin());
  EXPECT_EQ(std::find(set, clear, "begin"), clear) << "no draw while switching";
}

TEST(VideoWall, PicturesAreCheckedBeforeTheyAreQueued) {
  Wall t;
  ASSERT_EQ(t.hr, PELAM_OK);
  ASSERT_TRUE(t.started);
  EXPECT_EQ(t.wall->AddBgPic(1, nullptr), PELAM_E_INVALIDARG);
  const RenderPicDesc unreadable{nullptr, 0, 0, 0, 4, 4, 255};  // names no bitmap
  EXPECT_EQ(t.wall->AddFgPic(1, &unreadable), PELAM_E_FAIL);
  EXPECT_EQ(t.wall->Reserved7(), PELAM_E_NOTIMPL);
  EXPECT_EQ(t.wall->Reserved11(), PELAM_E_NOTIMPL);
  PelamColor c{0, 0, 0, 0};
  EXPECT_EQ(t.wall->GetBgClr(nullptr), PELAM_E_INVALIDARG);
  const PelamColor blue{0, 0, 255, 255};
  EXPECT_EQ(t.wall->SetBgClr(&blue), PELAM_OK);
  t.wall->GetBgClr(&c);
  EXPECT_EQ(c.blue, 255);
  // A real picture: its buffer travels with the command.
  pw::hdc screen = pw::get_dc(0);
  pw::hbitmap bmp = pw::create_compatible_bitmap(screen, 4, 4);
  pw::release_dc(0, screen);
  const RenderPicDesc pic{bmp, 0, 0, 0, 4, 4, 255};
  t.events.HoldNext();
  t.FinishPacing();
  ASSERT_TRUE(t.events.WaitHeld());
  // The draw is held, so the command stays in the queue and can be counted.
  EXPECT_EQ(t.wall->AddBgPic(1, &pic), PELAM_OK);
  std::vector<InnerWndId> ids;
  t.impl->QueuedCommandsForTesting(&ids);
  EXPECT_EQ(ids.size(), 1u);
  t.events.Release();
  // The bitmap goes without waiting for the command to be drawn, which the caller may do because
  // the command carries its own buffer.
  pw::delete_object(bmp);
}

TEST(VideoWall, SubRendererAnswersAttachedAndAfterTheWallIsGone) {
  // Held by pointer so that the wall can be destroyed halfway through, while s, child and guard
  // live on in the test's scope.
  auto t = std::make_unique<Wall>();
  ASSERT_EQ(t->hr, PELAM_OK);
  auto s = Sub(t->wall.get());
  uint32_t mode = 99, dev[2] = {0, 0};
  ASSERT_EQ(Accel(s.get())->GetAccelTarget(&mode, dev), PELAM_OK);
  EXPECT_EQ(mode, uint32_t(ACCEL_TARGET_D3D));
  EXPECT_EQ(dev[0], 7u);
  EXPECT_EQ(dev[1], 9u);
  EXPECT_EQ(s->SetAspectRatio(RenderAspectRatioMode(3)), PELAM_E_INVALIDARG);
  EXPECT_EQ(s->SetAspectRatio(kAspectFill), PELAM_OK);
  RenderAspectRatioMode aspect = kAspectStretch;
  s->GetAspectRatio(&aspect);
  EXPECT_EQ(aspect, kAspectFill);
  CTqnPtr<IVideoWallSubRenderer> child;
  EXPECT_EQ(s->CreateSubRenderer(child.Receive()), PELAM_OK);
  EXPECT_TRUE(child);
  CTqnPtr<IVideoInputGuard> guard;
  ASSERT_EQ(QueryInterfaceAs(s.get(), guard.Receive()), PELAM_OK);
  EXPECT_EQ(guard->OnConnect(), PELAM_OK);
  EXPECT_NE(guard->OnConnect(), PELAM_OK) << "one producer at a time";
  guard->OnDisconnect();

  t.reset();  // the wall goes; the sub-renderers stay

  const PelamRect r{0, 0, 4, 4};
  const PelamColor c{1, 2, 3, 255};
  // Names no bitmap. The wall itself refuses such a picture with PELAM_E_FAIL, so PELAM_OK below
  // is the answer of a detached sub-renderer, which does not look at it.
  const RenderPicDesc d{};
  PelamColor got{};
  bool v = false, h = false;
  struct Case {
    const char* name;
    HRESULT expected;
    std::function<HRESULT()> call;
  };
  // The order matters: SetBgClr and SetMirror run before their getters, so a red of 0 and a mirror
  // of false afterwards prove that the values were not kept.
  const Case cases[] = {
      {"Receive", PELAM_OK, [&] { return s->Receive(nullptr, 0, nullptr); }},
      {"MoveWnd", PELAM_OK, [&] { return s->MoveWnd(&r); }},
      {"MoveWnd null", PELAM_OK, [&] { return s->MoveWnd(nullptr); }},
      {"ShowWnd", PELAM_OK, [&] { return s->ShowWnd(true); }},
      {"SetBgClr", PELAM_OK, [&] { return s->SetBgClr(&c); }},
      {"GetBgClr", PELAM_OK, [&] { return s->GetBgClr(&got); }},
      {"GetBgClr null", PELAM_E_INVALIDARG, [&] { return s->GetBgClr(nullptr); }},
      {"AddBgPic", PELAM_OK, [&] { return s->AddBgPic(1, &d); }},
      {"SetBgPic", PELAM_OK, [&] { return s->SetBgPic(1, &d); }},
      {"DelBgPic", PELAM_OK, [&] { return s->DelBgPic(1); }},
      {"slot 9", PELAM_E_NOTIMPL, [&] { return s->Reserved9(); }},
      {"AddFgPic", PELAM_OK, [&] { return s->AddFgPic(1, &d); }},
      {"SetFgPic", PELAM_OK, [&] { return s->SetFgPic(1, &d); }},
      {"DelFgPic", PELAM_OK, [&] { return s->DelFgPic(1); }},
      {"slot 13", PELAM_E_NOTIMPL, [&] { return s->Reserved13(); }},
      {"SetAspectRatio", PELAM_OK, [&] { return s->SetAspectRatio(kAspectFit); }},
      {"GetAspectRatio null", PELAM_E_INVALIDARG, [&] { return s->GetAspectRatio(nullptr); }},
      {"SetMirror", PELAM_OK, [&] { return s->SetMirror(true, true); }},
      {"GetMirror", PELAM_OK, [&] { return s->GetMirror(&v, &h); }},
      {"ClearVideo", PELAM_OK, [&] { return s->ClearVideo(); }},
      {"ReceiveAccel", PELAM_OK, [&] { return Accel(s.get())->ReceiveAccel(nullptr, 0, nullptr); }},
  };
  for (const Case& k : cases) EXPECT_EQ(k.call(), k.expected) << k.name;
  EXPECT_EQ(got.red, 0) << "nothing kept once detached";
  EXPECT_FALSE(v);
  CTqnPtr<IVideoWallSubRenderer> late;
  EXPECT_EQ(s->CreateSubRenderer(late.Receive()), PELAM_E_FAIL);
  // The null check comes before the check for a wall, so the answer differs from the one above
  // even though the sub-renderer is detached.
  EXPECT_EQ(s->CreateSubRenderer(nullptr), PELAM_E_INVALIDARG);
  mode = 99;
  EXPECT_EQ(Accel(s.get())->GetAccelTarget(&mode, dev), PELAM_OK);
  EXPECT_EQ(mode, uint32_t(ACCEL_TARGET_NO_PREFERENCE));
  EXPECT_EQ(Accel(s.get())->GetAccelTarget(nullptr, dev), PELAM_E_INVALIDARG);
}

TEST(VideoWall, SubRenderersReleasedOnOtherThreadsWhileTheWallGoes) {
  // Taken before the first round and compared after the last: an object leaked in any of the 20
  // rounds leaves the count too high.
  const int32_t liveBefore = GetLiveObjectCount();
  for (int round = 0; round < 20; ++round) {
    auto t = std::make_unique<Wall>();
    ASSERT_EQ(t->hr, PELAM_OK);
    ASSERT_TRUE(t->started);
    std::vector<CTqnPtr<IVideoWallSubRenderer>> subs;
    for (int i = 0; i < 6; ++i) subs.push_back(Sub(t->wall.get()));
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i) {
      threads.emplace_back([&, i] {
        // Each thread takes the only reference out of its own slot before it reports ready, so the
        // release below is the last one and happens on this thread.
        CTqnPtr<IVideoWallSubRenderer> mine = std::move(subs[size_t(i)]);
        ++ready;
        while (!go.load()) std::this_thread::yield();
        const PelamRect r{0, 0, 8, 8};
        mine->MoveWnd(&r);
        mine.Release();
      });
    }
    while (ready.load() < 6) std::this_thread::yield();
    // Set only once all six threads are spinning, so their moves and releases overlap the
    // destruction of the wall as closely as possible.
    go = true;
    t.reset();  // destroyed on the window's thread while the sub-renderers go on theirs
    for (auto& th : threads) th.join();
  }
  EXPECT_EQ(GetLiveObjectCount(), liveBefore);
}

TEST(VideoWall, ReleasingASubRendererRemovesItsWindowAtOnce) {
  Wall t;
  ASSERT_EQ(t.hr, PELAM_OK);
  ASSERT_TRUE(t.started);
  t.events.HoldNext();
  t.FinishPacing();
  ASSERT_TRUE(t.events.WaitHeld());
  auto s = Sub(t.wall.get());
  const auto id = reinterpret_cast<InnerWndId>(static_cast<CVideoWallSubRenderer*>(s.get()));
  s.Release();
  std::vector<InnerWndId> ids;
  t.impl->QueuedCommandsForTesting(&ids);
  // The removal does not replace the queued creation, unlike a second move or frame. The id is
  // compared only as a number, since its object has been released.
  EXPECT_EQ(ids, (std::vector<InnerWndId>{id, id})) << "its creation, then its removal";
}

TEST(VideoWall, AKeyNamesOneOfTheWallsSubRenderersUntilItIsTakenAwayOrTheSubRendererGoes) {
  CTqnPtr<IVideoWallSubRenderer> foreign;  // a sub-renderer of a wall that has gone
  {
    Wall other;
    ASSERT_EQ(other.hr, PELAM_OK);
    foreign = Sub(other.wall.get());
  }
  Wall t;
  ASSERT_EQ(t.hr, PELAM_OK);
  CTqnPtr<IVideoWallSubRendererMap> map;
  ASSERT_EQ(QueryInterfaceAs(t.wall.get(), map.Receive()), PELAM_OK);
  auto s = Sub(t.wall.get());
  auto second = Sub(t.wall.get());
  // A non-null marker that is never followed. It shows whether a failed lookup clears the pointer
  // or leaves it alone.
  IVideoWallSubRenderer* found = reinterpret_cast<IVideoWallSubRenderer*>(8);
  struct Case {
    const char* name;
    HRESULT expected;
    std::function<HRESULT()> call;
  };
  // Run in order and sharing one map: key 5 stays registered for the checks below, while key 7 is
  // added and taken away again without disturbing it.
  const Case cases[] = {
      {"a null sub-renderer", PELAM_E_INVALIDARG, [&] { return map->RegisterSubRenderer(5, nullptr); }},
      {"registered", PELAM_OK, [&] { return map->RegisterSubRenderer(5, s.get()); }},
      {"the key is taken", PELAM_E_FAIL, [&] { return map->RegisterSubRenderer(5, second.get()); }},
      {"another wall's", PELAM_E_FAIL, [&] { return map->RegisterSubRenderer(6, foreign.get()); }},
      {"an unknown key", PELAM_E_FAIL, [&] { return map->FindSubRenderer(6, &found); }},
      {"a null out value", PELAM_E_INVALIDARG, [&] { return map->FindSubRenderer(5, nullptr); }},
      {"a second key for the same one", PELAM_OK, [&] { return map->RegisterSubRenderer(7, s.get()); }},
      {"taken away", PELAM_OK, [&] { return map->UnregisterSubRenderer(7); }},
      {"taken away again", PELAM_E_FAIL, [&] { return map->UnregisterSubRenderer(7); }},
  };
  for (const Case& k : cases) EXPECT_EQ(k.call(), k.expected) << k.name;
  EXPECT_EQ(found, nullptr) << "an unknown key clears the out value";

  // AddRef returns the new count, so one less is the count before the call, and the Release that
  // follows restores it. If `before` is 1, the lookup makes it 2 and the next AddRef returns 3,
  // giving 2 again.
  const uint32_t before = s->AddRef() - 1;
  s->Release();
  ASSERT_EQ(map->FindSubRenderer(5, &found), PELAM_OK);
  EXPECT_EQ(found, s.get());
  EXPECT_EQ(s->AddRef() - 1, before + 1) << "handed out with a reference";
  s->Release();
  found->Release();

  // The registration does not keep the sub-renderer alive. When the object goes, key 5 is free and
  // can be given to the second one.
  s.Release();  // its last reference: the key goes with it
  EXPECT_EQ(map->FindSubRenderer(5, &found), PELAM_E_FAIL);
  EXPECT_EQ(map->RegisterSubRenderer(5, second.get()), PELAM_OK);
}

}  // namespace
}  // namespace Pelam
