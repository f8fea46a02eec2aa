/*
 * Checks the window layer's promises about handles, message order, painting, timers, threads,
 * monitors, classes and screen resolution. Most tests register a class whose procedure logs into a
 * recorder, create a window with that recorder as its parameter, and then run the message loop by
 * hand. Tests with a second thread wait until it has published its handle or id before they act on
 * it. Clock, monitor list and resolution are replaced where a test needs fixed numbers, and the
 * settings made through set_ calls are put to a plain value at the end because they outlast the
 * test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/win/gdi.h"
#include "platform/win/win.h"
#include "platform/win/win_testing.h"
#include "tools/testing/wait.h"

namespace pw = plat::win;

namespace {

// What one window's procedure has seen. It must outlive the window, which holds a bare pointer to
// it until its last message.
struct recorder {
  std::vector<uint32_t> messages;
  void* create_param = nullptr;
  int paints = 0;
  int timers = 0;
  // When false, WM_PAINT is swallowed without validation, so the window goes on asking for paint.
  bool validate_on_paint = true;
};

// Finds its recorder through the window's user data, so one procedure serves many windows. A
// window created with a null parameter logs nothing and gets the default handling alone.
intptr_t record_proc(pw::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp) {
  // Stored at the first message of creation, so that this message and the ones after it are
  // already logged.
  if (m == pw::WM_NCCREATE) {
    auto* cs = reinterpret_cast<pw::create_struct*>(lp);
    pw::set_window_long_ptr(w, pw::GWLP_USERDATA, reinterpret_cast<intptr_t>(cs->create_params));
  }
  auto* rec = reinterpret_cast<recorder*>(pw::get_window_long_ptr(w, pw::GWLP_USERDATA));
  if (rec) {
    rec->messages.push_back(m);
    if (m == pw::WM_CREATE) rec->create_param = reinterpret_cast<pw::create_struct*>(lp)->create_params;
    if (m == pw::WM_PAINT) {
      ++rec->paints;
      if (!rec->validate_on_paint) return 0;
    }
    if (m == pw::WM_TIMER) ++rec->timers;
    // An answer that depends on the input, so a sender can tell that the procedure really ran: 41
    // gives 42.
    if (m == pw::WM_USER + 7) return static_cast<intptr_t>(wp + 1);
  }
  return pw::def_window_proc(w, m, wp, lp);
}

// Keeps a class registered for a scope. Unregistering fails while a window of the class exists, so
// the window has to be destroyed before the scope ends.
struct window_class {
  explicit window_class(const wchar_t* name) : name_(name) {
    pw::wnd_class c;
    c.proc = record_proc;
    c.class_name = name;
    atom = pw::register_class(c);
  }
  ~window_class() { pw::unregister_class(name_, nullptr); }
  std::wstring name_;
  uint16_t atom = 0;
};

// Handles what is waiting for the calling thread and returns without blocking. Not for a recorder
// with validate_on_paint false: its WM_PAINT would come back for ever.
void pump() {
  pw::msg m;
  while (pw::peek_message(&m, 0, 0, 0, pw::PM_REMOVE)) pw::dispatch_message(&m);
}

}  // namespace

TEST(PlatWin, CreationCarriesTheParameterAndStaleHandlesFail) {
  window_class cls(L"PlatWinCreate");
  ASSERT_NE(cls.atom, 0);
  // The name differs from the registered one in case alone, so this must collide with it and yield
  // 0.
  EXPECT_EQ(pw::register_class(pw::wnd_class{0, record_proc, nullptr, L"platwincreate"}), 0)
      << "class names compare without case";
  recorder rec;
  pw::hwnd w = pw::create_window_ex(0, L"PlatWinCreate", L"t", pw::WS_POPUP, 10, 20, 64, 48, 0, nullptr, &rec);
  ASSERT_NE(w, 0u);
  EXPECT_EQ(rec.create_param, &rec);
  ASSERT_GE(rec.messages.size(), 3u);
  // The order is part of the contract: the procedure can set up its state before it hears of a
  // size.
  EXPECT_EQ(rec.messages[0], pw::WM_NCCREATE);
  EXPECT_EQ(rec.messages[1], pw::WM_CREATE);
  EXPECT_EQ(rec.messages[2], pw::WM_SIZE);
  pw::rect rc;
  ASSERT_TRUE(pw::get_client_rect(w, &rc));
  EXPECT_EQ(rc.right, 64);
  EXPECT_EQ(rc.bottom, 48);
  EXPECT_EQ(pw::get_window_long_ptr(w, pw::GWL_STYLE), intptr_t(pw::WS_POPUP));
  pw::point p{1, 2};
  // From the client area to the screen (handle 0): the window's origin (10, 20) plus (1, 2) gives
  // (11, 22).
  pw::map_window_points(w, 0, &p, 1);
  EXPECT_EQ(p.x, 11);
  EXPECT_EQ(p.y, 22);
  EXPECT_FALSE(pw::unregister_class(L"PlatWinCreate", nullptr)) << "a class in use stays";
  uint32_t pid = 0;
  EXPECT_EQ(pw::window_thread_process_id(w, &pid), pw::current_thread_id());
  EXPECT_NE(pid, 0u);
  ASSERT_TRUE(pw::destroy_window(w));
  // The recorder is still alive here, so the very last message can be read after the window has
  // gone.
  EXPECT_EQ(rec.messages.back(), pw::WM_NCDESTROY);
  EXPECT_FALSE(pw::is_window(w));
  // A new window reuses the slot with a new generation: the old handle stays dead.
  pw::hwnd w2 = pw::create_window_ex(0, L"PlatWinCreate", L"", 0, 0, 0, 8, 8, 0, nullptr, nullptr);
  ASSERT_NE(w2, 0u);
  EXPECT_NE(w2, w);
  EXPECT_FALSE(pw::is_window(w));
  // Calls on the dead handle must fail even though a live window may now occupy its slot; they
  // must not reach w2.
  EXPECT_FALSE(pw::post_message(w, pw::WM_USER, 0, 0));
  EXPECT_FALSE(pw::invalidate_rect(w, nullptr, false));
  EXPECT_EQ(pw::window_thread_process_id(w, &pid), 0u);
  EXPECT_FALSE(pw::is_window(0x12345678));
  pw::destroy_window(w2);
}

TEST(PlatWin, ManyInvalidationsGiveOnePaintOnlyWhenNoPostedMessageWaits) {
  window_class cls(L"PlatWinPaint");
  recorder rec;
  pw::hwnd w = pw::create_window_ex(0, L"PlatWinPaint", L"", pw::WS_POPUP, 0, 0, 32, 32, 0, nullptr, &rec);
  // Clears what creation left in the queue, so that the count below starts from a quiet window.
  pump();
  rec.paints = 0;
  // The squares run from (0,0,4,4) to (4,4,8,8). Their union, (0,0,8,8), is the update box
  // expected below.
  for (int i = 0; i < 5; ++i) {
    pw::rect r{i, i, i + 4, i + 4};
    ASSERT_TRUE(pw::invalidate_rect(w, &r, false));
  }
  // Posted after the invalidations and still delivered first, since paint waits until the posted
  // messages are taken.
  pw::post_message(w, pw::WM_USER + 1, 0, 0);
  pw::msg m;
  ASSERT_TRUE(pw::peek_message(&m, 0, 0, 0, pw::PM_REMOVE));
  EXPECT_EQ(m.message, pw::WM_USER + 1) << "posted messages come before WM_PAINT";
  pw::dispatch_message(&m);
  ASSERT_TRUE(pw::peek_message(&m, 0, 0, 0, pw::PM_REMOVE));
  EXPECT_EQ(m.message, pw::WM_PAINT);
  pw::rect box;
  ASSERT_TRUE(pw::get_update_rect(w, &box));
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.right, 8);
  pw::dispatch_message(&m);  // BeginPaint in the default procedure validates
  EXPECT_FALSE(pw::peek_message(&m, 0, 0, 0, pw::PM_REMOVE));
  EXPECT_EQ(rec.paints, 1);
  // A procedure that does not validate gets WM_PAINT again.
  rec.validate_on_paint = false;
  // A null rectangle marks the whole client area.
  pw::invalidate_rect(w, nullptr, false);
  ASSERT_TRUE(pw::peek_message(&m, 0, 0, 0, pw::PM_REMOVE));
  pw::dispatch_message(&m);
  // Peeked without removal; the message is there because the dispatch before it validated nothing.
  ASSERT_TRUE(pw::peek_message(&m, 0, 0, 0, pw::PM_NOREMOVE));
  EXPECT_EQ(m.message, pw::WM_PAINT);
  // Validation alone withdraws the pending paint, with no WM_PAINT dispatched.
  pw::validate_rect(w, nullptr);
  EXPECT_FALSE(pw::peek_message(&m, 0, 0, 0, pw::PM_REMOVE));
  pw::destroy_window(w);
}

TEST(PlatWin, TimersFireOnTheFakeClockOncePerIntervalAdvanced) {
  // Time stands still until the test advances it, so the steps below are exact. Declared first, it
  // outlives the window and its timer.
  plat::clock::fake_clock clock;
  window_class cls(L"PlatWinTimer");
  recorder rec;
  pw::hwnd w = pw::create_window_ex(0, L"PlatWinTimer", L"", 0, 0, 0, 0, 0, pw::HWND_MESSAGE, nullptr, &rec);
  ASSERT_NE(w, 0u);
  EXPECT_FALSE(pw::is_visible(w));
  ASSERT_EQ(pw::set_timer(w, 1, 100), 1u);
  pump();
  EXPECT_EQ(rec.timers, 0);
  // One millisecond short of the interval; the next step reaches 100 and fires the timer once.
  clock.advance_ms(99);
  pump();
  EXPECT_EQ(rec.timers, 0);
  clock.advance_ms(1);
  pump();
  EXPECT_EQ(rec.timers, 1);
  clock.advance_ms(100);
  pump();
  EXPECT_EQ(rec.timers, 2);
  ASSERT_TRUE(pw::kill_timer(w, 1));
  // Five intervals pass after the kill, and none of them may add a tick.
  clock.advance_ms(500);
  pump();
  EXPECT_EQ(rec.timers, 2);
  pw::destroy_window(w);
}

TEST(PlatWin, GetMessageWakesForATimerWhenTheFakeClockPasses) {
  plat::clock::fake_clock clock;
  std::atomic<int> fired{0};
  std::atomic<bool> ready{false};
  std::thread t([&] {
    window_class cls(L"PlatWinWait");
    recorder rec;
    pw::hwnd w = pw::create_window_ex(0, L"PlatWinWait", L"", 0, 0, 0, 0, 0, pw::HWND_MESSAGE, nullptr, &rec);
    pw::set_timer(w, 5, 40);
    // Set after the timer exists, so the main thread cannot move the clock before there is
    // something to fire.
    ready = true;
    pw::msg m;
    while (pw::get_message(&m, 0, 0, 0) > 0) {
      pw::dispatch_message(&m);
      if (m.message == pw::WM_TIMER) {
        // Read after the dispatch, when the procedure has counted this tick. The quit message then
        // makes get_message return 0, which ends the loop.
        fired = rec.timers;
        pw::post_quit_message(0);
      }
    }
    pw::destroy_window(w);
  });
  ASSERT_TRUE(tqn::test::wait_until([&] { return ready.load(); }, 30));
  // Waits until the thread sleeps on the clock. Advancing earlier could let get_message find the
  // timer already due, and the wake-up would go untested.
  clock.wait_for_waiters(1);
  clock.advance_ms(40);
  t.join();
  EXPECT_EQ(fired.load(), 1);
}

TEST(PlatWin, SendMessageCrossesToTheWindowsThreadAndDeadHandlesAnswerZero) {
  std::atomic<pw::hwnd> target{0};
  std::atomic<uint32_t> owner{0};
  std::thread t([&] {
    window_class cls(L"PlatWinSend");
    recorder rec;
    pw::hwnd w = pw::create_window_ex(0, L"PlatWinSend", L"", 0, 0, 0, 0, 0, pw::HWND_MESSAGE, nullptr, &rec);
    // Stored before target: whoever sees a non-zero target also sees the owner's id.
    owner = pw::current_thread_id();
    target = w;
    // Tests the handle as well, because nothing here posts a quit message: after WM_CLOSE has
    // destroyed the window, get_message would wait for ever.
    pw::msg m;
    while (pw::is_window(w) && pw::get_message(&m, 0, 0, 0) > 0) pw::dispatch_message(&m);
  });
  ASSERT_TRUE(tqn::test::wait_until([&] { return target.load() != 0; }, 30));
  // Returns once the other thread, running its loop, has called the procedure; 41 + 1 comes back
  // as the result.
  EXPECT_EQ(pw::send_message(target, pw::WM_USER + 7, 41, 0), 42);
  EXPECT_EQ(pw::window_thread_process_id(target, nullptr), owner.load());
  EXPECT_FALSE(pw::destroy_window(target)) << "only the owner thread destroys";
  pw::post_message(target, pw::WM_CLOSE, 0, 0);  // default procedure destroys
  ASSERT_TRUE(tqn::test::wait_until([&] { return !pw::is_window(target); }, 30));
  t.join();
  // A live window would answer 2, so 0 shows that no procedure was called.
  EXPECT_EQ(pw::send_message(target, pw::WM_USER + 7, 1, 0), 0);
}

TEST(PlatWin, DisplayChangeReachesTopLevelWindowsOfEveryThreadButNotMessageOnlyOnes) {
  window_class cls(L"PlatWinDisplay");
  recorder here, msgOnly;
  pw::hwnd top = pw::create_window_ex(0, L"PlatWinDisplay", L"", 0, 0, 0, 10, 10, 0, nullptr, &here);
  pw::hwnd hidden = pw::create_window_ex(0, L"PlatWinDisplay", L"", 0, 0, 0, 0, 0, pw::HWND_MESSAGE, nullptr, &msgOnly);
  ASSERT_NE(top, 0u);
  ASSERT_NE(hidden, 0u);
  std::atomic<pw::hwnd> other{0};
  std::atomic<intptr_t> otherLparam{0};
  std::thread t([&] {
    // A window procedure is a plain function pointer and cannot capture, so it gets the address of
    // otherLparam through a window property.
    struct seen {
      static intptr_t proc(pw::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp) {
        if (m == pw::WM_DISPLAYCHANGE && wp == 16) {
          // Null until set_prop has run, which covers the messages sent during creation.
          auto* out = reinterpret_cast<std::atomic<intptr_t>*>(pw::get_prop(w, L"out"));
          if (out) out->store(lp);
        }
        return pw::def_window_proc(w, m, wp, lp);
      }
    };
    pw::wnd_class c;
    c.proc = &seen::proc;
    c.class_name = L"PlatWinDisplayOther";
    pw::register_class(c);
    pw::hwnd w = pw::create_window_ex(0, L"PlatWinDisplayOther", L"", 0, 0, 0, 10, 10, 0, nullptr, nullptr);
    // Must come before the handle is published: the broadcast may follow at once, and without the
    // property its lparam would be lost.
    pw::set_prop(w, L"out", reinterpret_cast<intptr_t>(&otherLparam));
    other = w;
    pw::msg m;
    while (pw::is_window(w) && pw::get_message(&m, 0, 0, 0) > 0) pw::dispatch_message(&m);
    pw::unregister_class(L"PlatWinDisplayOther", nullptr);
  });
  ASSERT_TRUE(tqn::test::wait_until([&] { return other.load() != 0; }, 30));
  // At least two: the top-level window of this thread and the one of the other thread.
  EXPECT_GE(pw::broadcast_display_change(16, 1280, 720), 2);
  // This thread's window had it before the call returned; the other thread's takes it when it pumps.
  EXPECT_EQ(std::count(here.messages.begin(), here.messages.end(), pw::WM_DISPLAYCHANGE), 1);
  EXPECT_EQ(std::count(msgOnly.messages.begin(), msgOnly.messages.end(), pw::WM_DISPLAYCHANGE), 0);
  ASSERT_TRUE(tqn::test::wait_until([&] { return otherLparam.load() != 0; }, 30));
  // Width in the low 16 bits, height above them: 1280 + 720 * 65536 = 47187200.
  EXPECT_EQ(otherLparam.load(), intptr_t(1280 | (720 << 16)));
  pw::post_message(other, pw::WM_CLOSE, 0, 0);  // default procedure destroys
  t.join();
  pw::destroy_window(hidden);
  pw::destroy_window(top);
}

TEST(PlatWin, MonitorsAndMetricsComeFromTheList) {
  // Two monitors side by side that meet at x = 1280. The first is the primary one, and its work
  // area is 24 pixels shorter than its screen.
  pw::set_monitors_for_testing({pw::monitor_info{{0, 0, 1280, 1024}, {0, 0, 1280, 1000}, true},
                                pw::monitor_info{{1280, 0, 2560, 720}, {1280, 0, 2560, 720}, false}});
  EXPECT_EQ(pw::get_system_metrics(pw::SM_CXSCREEN), 1280);
  EXPECT_EQ(pw::get_system_metrics(pw::SM_CYSCREEN), 1024);
  EXPECT_EQ(pw::get_system_metrics(pw::SM_REMOTESESSION), 0);
  pw::set_remote_session_for_testing(true);
  EXPECT_EQ(pw::get_system_metrics(pw::SM_REMOTESESSION), 1);
  pw::set_remote_session_for_testing(false);
  // Lies wholly on the second monitor, so the choice does not depend on any fallback.
  const pw::hmonitor second = pw::monitor_from_rect(pw::rect{1300, 10, 1400, 100}, pw::MONITOR_DEFAULTTONULL);
  pw::monitor_info mi;
  ASSERT_TRUE(pw::get_monitor_info(second, &mi));
  EXPECT_FALSE(mi.primary);
  EXPECT_EQ(mi.monitor.left, 1280);
  // Mostly on the first monitor.
  const pw::hmonitor straddle = pw::monitor_from_rect(pw::rect{1000, 0, 1300, 100}, pw::MONITOR_DEFAULTTONULL);
  ASSERT_TRUE(pw::get_monitor_info(straddle, &mi));
  EXPECT_TRUE(mi.primary);
  // Touches neither monitor, so the flag alone decides: no monitor at all, or the primary one.
  const pw::rect off{5000, 5000, 5100, 5100};
  EXPECT_EQ(pw::monitor_from_rect(off, pw::MONITOR_DEFAULTTONULL), 0u);
  ASSERT_TRUE(pw::get_monitor_info(pw::monitor_from_rect(off, pw::MONITOR_DEFAULTTOPRIMARY), &mi));
  EXPECT_TRUE(mi.primary);
  // Leaves one ordinary monitor for the tests that run afterwards in this process.
  pw::set_monitors_for_testing({pw::monitor_info{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true}});
}

// Three threads use the handle while its owner pumps and then destroys the window. The failures
// are counted in an atomic and checked after the join.
TEST(PlatWin, ProducerThreadsInvalidateAndQueryWhileTheOwnerPaintsAndDestroys) {
  window_class cls(L"PlatWinProducers");
  recorder rec;
  pw::hwnd w = pw::create_window_ex(0, L"PlatWinProducers", L"", pw::WS_POPUP | pw::WS_VISIBLE, 0, 0, 64, 64, 0,
                                    nullptr, &rec);
  ASSERT_NE(w, 0u);
  pump();
  rec.paints = 0;
  const uint32_t owner = pw::current_thread_id();
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> producers;
  for (int t = 0; t < 3; ++t) {
    // t is captured by value, because the loop changes it while the threads run.
    producers.emplace_back([&, t] {
      while (!stop.load()) {
        pw::rect r{t, t, t + 8, t + 8};
        // Has to be read first. A dead handle never comes back to life, so once this is false the
        // later calls must fail too.
        const bool alive = pw::is_window(w);
        const bool invalidated = pw::invalidate_rect(w, &r, false);
        const uint32_t thread = pw::window_thread_process_id(w, nullptr);
        pw::is_visible(w);
        // Once dead, the handle stays dead and every call fails cleanly.
        if (!alive && (invalidated || thread != 0)) ++bad;
        // The window may die between the calls, and then a thread id of 0 is right. The second
        // is_window shows that it lived throughout, and only then must the id be the owner's.
        if (alive && invalidated && thread != owner && pw::is_window(w)) ++bad;
      }
    });
  }
  for (int i = 0; i < 200; ++i) pump();
  pw::destroy_window(w);
  // The producers are still running here, so destruction must take effect at once and not when
  // they stop.
  EXPECT_FALSE(pw::invalidate_rect(w, nullptr, false));
  stop = true;
  for (auto& p : producers) p.join();
  EXPECT_EQ(bad.load(), 0);
  // The vector has no lock: the procedure runs on this thread alone, and the producers never touch
  // the recorder.
  const size_t seen = rec.messages.size();
  pump();
  EXPECT_EQ(rec.messages.size(), seen) << "nothing of the dead window reaches its procedure";
}

namespace {

// Answers one message with a number the default procedure does not give, so a swap of procedures
// shows in the result.
intptr_t subclass_proc(pw::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp) {
  if (m == pw::WM_USER + 3) return 303;
  return pw::def_window_proc(w, m, wp, lp);
}

}  // namespace

// What the local IPC window is made with: a class looked up by name and instance and
// registered again, a hidden tool window whose procedure is swapped, the filter call.
TEST(PlatWin, ClassLookUpProcedureSwapAndTheMessageFilter) {
  // The address of a local serves as a unique instance value; the number in it does not matter.
  int instance_tag = 0;
  void* instance = &instance_tag;
  pw::wnd_class found;
  EXPECT_FALSE(pw::get_class_info(instance, L"IpcLikeClass", &found));
  pw::wnd_class wc;
  wc.proc = pw::def_window_proc;
  wc.instance = instance;
  wc.class_name = L"IpcLikeClass";
  ASSERT_NE(pw::register_class(wc), 0);
  ASSERT_TRUE(pw::get_class_info(instance, L"ipclikeclass", &found));
  EXPECT_EQ(found.proc, &pw::def_window_proc);  // the default procedure compares equal
  EXPECT_EQ(found.class_name, L"IpcLikeClass");
  // The same name under another instance is a different class and is not found.
  int other_tag = 0;
  EXPECT_FALSE(pw::get_class_info(&other_tag, L"IpcLikeClass", &found));

  const pw::hwnd w = pw::create_window_ex(pw::WS_EX_TOOLWINDOW, L"IpcLikeClass", L"", pw::WS_POPUP, 0, 0, 0, 0, 0,
                                          instance, nullptr);
  ASSERT_NE(w, 0u);
  EXPECT_FALSE(pw::is_visible(w));
  EXPECT_EQ(pw::ex_style(w), pw::WS_EX_TOOLWINDOW);
  EXPECT_EQ(pw::send_message(w, pw::WM_USER + 3, 0, 0), 0);
  // Returns the procedure it replaces. The same message that gave 0 before the swap gives 303
  // after it.
  const intptr_t old = pw::set_window_long_ptr(w, pw::GWL_WNDPROC, reinterpret_cast<intptr_t>(&subclass_proc));
  EXPECT_EQ(old, reinterpret_cast<intptr_t>(&pw::def_window_proc));
  EXPECT_EQ(pw::get_window_long_ptr(w, pw::GWL_WNDPROC), reinterpret_cast<intptr_t>(&subclass_proc));
  EXPECT_EQ(pw::send_message(w, pw::WM_USER + 3, 0, 0), 303);
  EXPECT_TRUE(pw::change_window_message_filter(pw::WM_COPYDATA, pw::MSGFLT_ADD));

  EXPECT_FALSE(pw::unregister_class(L"IpcLikeClass", instance));  // a window still uses it
  ASSERT_TRUE(pw::destroy_window(w));
  EXPECT_TRUE(pw::unregister_class(L"IpcLikeClass", instance));
  // The name is free again once the class is unregistered, so the same description registers a
  // second time.
  EXPECT_NE(pw::register_class(wc), 0);  // registered again
  EXPECT_TRUE(pw::unregister_class(L"IpcLikeClass", instance));
}

// A thread's messages without a window: refused before the thread has a queue, then queued in
// posting order behind what the thread already has.
TEST(PlatWinThreadMessages, PostThreadMessageNeedsAQueueAndKeepsOrder) {
  std::atomic<uint32_t> tid{0};
  // queue_made tells the main thread that it may post; go holds the reader back until everything
  // has been posted, so the order seen is the queue's own.
  tqn::test::latch queue_made, go;
  std::vector<uintptr_t> seen;
  std::thread t([&] {
    tid.store(pw::current_thread_id());
    pw::msg m;
    // An id far above the caller's own stands for a thread that has no queue.
    EXPECT_FALSE(pw::post_thread_message(pw::current_thread_id() + 1000000, pw::WM_USER + 1, 0, 0));
    pw::peek_message(&m, 0, 0, 0, pw::PM_NOREMOVE);  // makes the queue
    queue_made.open();
    go.wait();
    while (pw::get_message(&m, 0, 0, 0) > 0) {
      // Thread messages belong to no window, so nothing could be dispatched; the loop reads wparam
      // directly.
      EXPECT_EQ(m.window, 0u);
      seen.push_back(m.wparam);
      // The sixth message is recorded first and then ends the loop, so seen holds 1 to 6.
      if (m.message == pw::WM_USER + 2) pw::post_quit_message(0);
    }
  });
  ASSERT_TRUE(tqn::test::wait_until([&] { return tid.load() != 0; }));
  ASSERT_TRUE(queue_made.wait());
  for (uintptr_t i = 1; i <= 5; ++i) EXPECT_TRUE(pw::post_thread_message(tid.load(), pw::WM_USER + 1, i, 0));
  EXPECT_TRUE(pw::post_thread_message(tid.load(), pw::WM_USER + 2, 6, 0));
  // Refused although the queue exists, so the expected list has no entry for it.
  EXPECT_FALSE(pw::post_thread_message(tid.load(), pw::WM_COPYDATA, 0, 0));
  go.open();
  t.join();
  EXPECT_EQ(seen, (std::vector<uintptr_t>{1, 2, 3, 4, 5, 6}));
}

TEST(PlatWinScreenDpi, HeadlessIs96UnlessSet) {
  int32_t x = 0, y = 0;
  pw::screen_dpi(&x, &y);
  EXPECT_EQ(x, 96);
  EXPECT_EQ(y, 96);
  pw::set_screen_dpi_for_testing(144);
  pw::hdc screen = pw::get_dc(0);
  EXPECT_EQ(pw::get_device_caps(screen, pw::LOGPIXELSX), 144);
  EXPECT_EQ(pw::get_device_caps(screen, pw::LOGPIXELSY), 144);
  // A capability index this call does not answer gives 0, as does a null device context below.
  EXPECT_EQ(pw::get_device_caps(screen, 8), 0);
  EXPECT_EQ(pw::get_device_caps(nullptr, pw::LOGPIXELSX), 0);
  pw::release_dc(0, screen);
  // Zero takes the override away, and the resolution falls back to 96. The null argument after it
  // shows that one axis can be asked for alone.
  pw::set_screen_dpi_for_testing(0);
  pw::screen_dpi(&x, nullptr);
  EXPECT_EQ(x, 96);
}
