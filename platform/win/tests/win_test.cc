/*
 * Exercises the window layer through its public calls: window classes, handles, queues, painting,
 * timers, focus, monitors and cursors. Most windows here use one shared procedure that logs into a
 * recorder passed as the creation parameter; the test pumps its thread's queue and then checks
 * that log. A window belongs to the thread that made it, so the cross-thread tests create and pump
 * it in a worker and hand results over by atomics, latches or a join. Monitor list, remote flag,
 * screen DPI and cursor are shared state, so tests that change them set them again before ending.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/win/gdi.h"
#include "platform/win/win.h"
#include "platform/win/win_testing.h"
#include "tools/testing/wait.h"

namespace pw = plat::win;

namespace {

// Log of one window, found through its GWLP_USERDATA. The thread running the procedure writes it
// without a lock, and it must outlive the window, because destroying the window still delivers
// messages down to WM_NCDESTROY.
struct recorder {
  std::vector<uint32_t> messages;
  void* create_param = nullptr;
  int paints = 0;
  int timers = 0;
  // When false, the procedure swallows WM_PAINT without validating, so the update region stays and
  // the paint falls due again.
  bool validate_on_paint = true;
};

intptr_t record_proc(pw::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp) {
  // WM_NCCREATE is the first message a window gets. Storing the pointer before the lookup below
  // lets even this message land in the log.
  if (m == pw::WM_NCCREATE) {
    auto* cs = reinterpret_cast<pw::create_struct*>(lp);
    pw::set_window_long_ptr(w, pw::GWLP_USERDATA, reinterpret_cast<intptr_t>(cs->create_params));
  }
  // Null for a window created without a parameter; its messages then go straight to the default
  // procedure.
  auto* rec = reinterpret_cast<recorder*>(pw::get_window_long_ptr(w, pw::GWLP_USERDATA));
  if (rec) {
    rec->messages.push_back(m);
    if (m == pw::WM_CREATE) rec->create_param = reinterpret_cast<pw::create_struct*>(lp)->create_params;
    if (m == pw::WM_PAINT) {
      ++rec->paints;
      if (!rec->validate_on_paint) return 0;
    }
    if (m == pw::WM_TIMER) ++rec->timers;
    // The answer depends on wparam, so a sender can tell that the result is from its own call: 41
    // comes back as 42.
    if (m == pw::WM_USER + 7) return static_cast<intptr_t>(wp + 1);
  }
  // Tests rely on this fall-through: the default procedure validates on WM_PAINT and destroys the
  // window on WM_CLOSE.
  return pw::def_window_proc(w, m, wp, lp);
}

// Keeps a class registered for one scope. Unregistering is refused while a window of the class
// exists and the destructor drops that result, so destroy the windows before the scope ends.
struct window_class {
  explicit window_class(const wchar_t* name) : name_(name) {
    pw::wnd_class c;
    c.proc = record_proc;
    c.class_name = name;
    // Stays 0 when registration is refused, for instance for a duplicate name.
    atom = pw::register_class(c);
  }
  ~window_class() { pw::unregister_class(name_, nullptr); }
  std::wstring name_;
  uint16_t atom = 0;
};

// Empties the calling thread's queue without blocking; the zeros mean no window or message filter.
// It would not return for a window that leaves WM_PAINT unvalidated, since each peek would find
// the paint again.
void pump() {
  pw::msg m;
  while (pw::peek_message(&m, 0, 0, 0, pw::PM_REMOVE)) pw::dispatch_message(&m);
}

}  // namespace

TEST(PlatWin, CreationCarriesTheParameterAndStaleHandlesFail) {
  window_class cls(L"PlatWinCreate");
  ASSERT_NE(cls.atom, 0);
  EXPECT_EQ(pw::register_class(pw::wnd_class{0, record_proc, nullptr, L"platwincreate"}), 0)
      << "class names compare without case";
  recorder rec;
  pw::hwnd w = pw::create_window_ex(0, L"PlatWinCreate", L"t", pw::WS_POPUP, 10, 20, 64, 48, 0, nullptr, &rec);
  ASSERT_NE(w, 0u);
  EXPECT_EQ(rec.create_param, &rec);
  // An ASSERT, because the indexed reads below would run past the end of a shorter log.
  ASSERT_GE(rec.messages.size(), 3u);
  EXPECT_EQ(rec.messages[0], pw::WM_NCCREATE);
  EXPECT_EQ(rec.messages[1], pw::WM_CREATE);
  EXPECT_EQ(rec.messages[2], pw::WM_SIZE);
  pw::rect rc;
  ASSERT_TRUE(pw::get_client_rect(w, &rc));
  EXPECT_EQ(rc.right, 64);
  EXPECT_EQ(rc.bottom, 48);
  EXPECT_EQ(pw::get_window_long_ptr(w, pw::GWL_STYLE), intptr_t(pw::WS_POPUP));
  pw::point p{1, 2};
  // Window 0 as the target stands for the screen. The popup's client area starts at its position
  // 10, 20, so 1, 2 becomes 11, 22.
  pw::map_window_points(w, 0, &p, 1);
  EXPECT_EQ(p.x, 11);
  EXPECT_EQ(p.y, 22);
  EXPECT_FALSE(pw::unregister_class(L"PlatWinCreate", nullptr)) << "a class in use stays";
  uint32_t pid = 0;
  EXPECT_EQ(pw::window_thread_process_id(w, &pid), pw::current_thread_id());
  EXPECT_NE(pid, 0u);
  ASSERT_TRUE(pw::destroy_window(w));
  // The message is sent inside destroy_window, without pumping, and nothing follows it.
  EXPECT_EQ(rec.messages.back(), pw::WM_NCDESTROY);
  EXPECT_FALSE(pw::is_window(w));
  // A new window reuses the slot with a new generation: the old handle stays dead.
  pw::hwnd w2 = pw::create_window_ex(0, L"PlatWinCreate", L"", 0, 0, 0, 8, 8, 0, nullptr, nullptr);
  ASSERT_NE(w2, 0u);
  EXPECT_NE(w2, w);
  EXPECT_FALSE(pw::is_window(w));
  EXPECT_FALSE(pw::post_message(w, pw::WM_USER, 0, 0));
  EXPECT_FALSE(pw::invalidate_rect(w, nullptr, false));
  // A dead handle has no owner thread, so the id is 0; the producer test below relies on this too.
  EXPECT_EQ(pw::window_thread_process_id(w, &pid), 0u);
  EXPECT_FALSE(pw::is_window(0x12345678));
  pw::destroy_window(w2);
}

TEST(PlatWin, ManyInvalidationsGiveOnePaintOnlyWhenNoPostedMessageWaits) {
  window_class cls(L"PlatWinPaint");
  recorder rec;
  pw::hwnd w = pw::create_window_ex(0, L"PlatWinPaint", L"", pw::WS_POPUP, 0, 0, 32, 32, 0, nullptr, &rec);
  // Takes away what creation left behind; with the counter reset after it, only the invalidations
  // below are counted.
  pump();
  rec.paints = 0;
  // The rectangles run from 0,0..4,4 to 4,4..8,8. They merge into one update region whose bounding
  // box is 0,0..8,8, hence the left 0 and right 8 checked below.
  for (int i = 0; i < 5; ++i) {
    pw::rect r{i, i, i + 4, i + 4};
    ASSERT_TRUE(pw::invalidate_rect(w, &r, false));
  }
  pw::post_message(w, pw::WM_USER + 1, 0, 0);
  pw::msg m;
  ASSERT_TRUE(pw::peek_message(&m, 0, 0, 0, pw::PM_REMOVE));
  EXPECT_EQ(m.message, pw::WM_USER + 1) << "posted messages come before WM_PAINT";
  pw::dispatch_message(&m);
  ASSERT_TRUE(pw::peek_message(&m, 0, 0, 0, pw::PM_REMOVE));
  EXPECT_EQ(m.message, pw::WM_PAINT);
  pw::rect box;
  // Removing WM_PAINT from the queue does not validate anything, so the update box can still be
  // read here.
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
  // The paint was dispatched but not validated, so it is offered again. PM_NOREMOVE only looks at
  // it.
  ASSERT_TRUE(pw::peek_message(&m, 0, 0, 0, pw::PM_NOREMOVE));
  EXPECT_EQ(m.message, pw::WM_PAINT);
  // Validating from outside cancels the pending paint without the procedure being called, so the
  // next peek finds nothing.
  pw::validate_rect(w, nullptr);
  EXPECT_FALSE(pw::peek_message(&m, 0, 0, 0, pw::PM_REMOVE));
  pw::destroy_window(w);
}

TEST(PlatWin, TimersFireOnTheFakeClockOncePerIntervalAdvanced) {
  // Declared before the timer is set, so that the interval is measured on the fake clock and real
  // time plays no part.
  plat::clock::fake_clock clock;
  window_class cls(L"PlatWinTimer");
  recorder rec;
  // A message-only window: it has timers and a queue but is not shown.
  pw::hwnd w = pw::create_window_ex(0, L"PlatWinTimer", L"", 0, 0, 0, 0, 0, pw::HWND_MESSAGE, nullptr, &rec);
  ASSERT_NE(w, 0u);
  EXPECT_FALSE(pw::is_visible(w));
  ASSERT_EQ(pw::set_timer(w, 1, 100), 1u);
  pump();
  EXPECT_EQ(rec.timers, 0);
  // One millisecond short of the interval of 100. The next single millisecond reaches it exactly,
  // so the timer is due at its interval and not after it.
  clock.advance_ms(99);
  pump();
  EXPECT_EQ(rec.timers, 0);
  clock.advance_ms(1);
  pump();
  EXPECT_EQ(rec.timers, 1);
  // The timer arms itself again after firing, so it is due a second time at 200 ms without another
  // set_timer.
  clock.advance_ms(100);
  pump();
  EXPECT_EQ(rec.timers, 2);
  ASSERT_TRUE(pw::kill_timer(w, 1));
  // Five intervals pass after the kill and the count stays at 2.
  clock.advance_ms(500);
  pump();
  EXPECT_EQ(rec.timers, 2);
  pw::destroy_window(w);
}

TEST(PlatWin, GetMessageWakesForATimerWhenTheFakeClockPasses) {
  plat::clock::fake_clock clock;
  std::atomic<int> fired{0};
  std::atomic<bool> ready{false};
  // The window is made inside the worker because get_message serves the queue of the calling
  // thread.
  std::thread t([&] {
    window_class cls(L"PlatWinWait");
    recorder rec;
    pw::hwnd w = pw::create_window_ex(0, L"PlatWinWait", L"", 0, 0, 0, 0, 0, pw::HWND_MESSAGE, nullptr, &rec);
    pw::set_timer(w, 5, 40);
    // Set after the timer is armed. Otherwise the main thread could advance the clock first and
    // the 40 ms would start too late.
    ready = true;
    pw::msg m;
    while (pw::get_message(&m, 0, 0, 0) > 0) {
      pw::dispatch_message(&m);
      if (m.message == pw::WM_TIMER) {
        // The recorder lives on this thread's stack, so the count is copied out before the loop
        // ends.
        fired = rec.timers;
        // Makes the next get_message return 0, which ends the loop.
        pw::post_quit_message(0);
      }
    }
    pw::destroy_window(w);
  });
  ASSERT_TRUE(tqn::test::wait_until([&] { return ready.load(); }, 30));
  // Waits until the worker is blocked on the clock. Advancing earlier would meet a timer that is
  // already due and would not show that a sleeping get_message wakes.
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
    owner = pw::current_thread_id();
    // Stored after owner: the main thread waits for target alone and then reads owner.
    target = w;
    pw::msg m;
    while (pw::is_window(w) && pw::get_message(&m, 0, 0, 0) > 0) pw::dispatch_message(&m);
  });
  ASSERT_TRUE(tqn::test::wait_until([&] { return target.load() != 0; }, 30));
  // Returns once the worker, pumping its queue, has run the procedure: 41 + 1 = 42.
  EXPECT_EQ(pw::send_message(target, pw::WM_USER + 7, 41, 0), 42);
  EXPECT_EQ(pw::window_thread_process_id(target, nullptr), owner.load());
  EXPECT_FALSE(pw::destroy_window(target)) << "only the owner thread destroys";
  // Posted because the destruction has to run on the owner thread. No quit message follows, so the
  // worker's loop ends by its is_window check.
  pw::post_message(target, pw::WM_CLOSE, 0, 0);  // default procedure destroys
  ASSERT_TRUE(tqn::test::wait_until([&] { return !pw::is_window(target); }, 30));
  t.join();
  // The thread is gone, yet the call returns at once. A living window would have answered 2, so 0
  // is not the procedure's result.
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
    // A window procedure is a plain function and cannot reach the lambda's captures, so the
    // address of the result travels as a window property.
    struct seen {
      static intptr_t proc(pw::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp) {
        if (m == pw::WM_DISPLAYCHANGE && wp == 16) {
          auto* out = reinterpret_cast<std::atomic<intptr_t>*>(pw::get_prop(w, L"out"));
          // Messages sent during creation arrive before the property is set and find null here.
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
    pw::set_prop(w, L"out", reinterpret_cast<intptr_t>(&otherLparam));
    // Published after set_prop, so the broadcast cannot reach this window while the property is
    // still missing.
    other = w;
    pw::msg m;
    while (pw::is_window(w) && pw::get_message(&m, 0, 0, 0) > 0) pw::dispatch_message(&m);
    pw::unregister_class(L"PlatWinDisplayOther", nullptr);
  });
  ASSERT_TRUE(tqn::test::wait_until([&] { return other.load() != 0; }, 30));
  // At least two: this thread's window and the worker's. The count is a lower bound, so further
  // top-level windows in the process do no harm.
  EXPECT_GE(pw::broadcast_display_change(16, 1280, 720), 2);
  // This thread's window had it before the call returned; the other thread's takes it when it pumps.
  EXPECT_EQ(std::count(here.messages.begin(), here.messages.end(), pw::WM_DISPLAYCHANGE), 1);
  EXPECT_EQ(std::count(msgOnly.messages.begin(), msgOnly.messages.end(), pw::WM_DISPLAYCHANGE), 0);
  ASSERT_TRUE(tqn::test::wait_until([&] { return otherLparam.load() != 0; }, 30));
  // Width in the low word, height in the high word: 720 * 65536 + 1280 = 47187200.
  EXPECT_EQ(otherLparam.load(), intptr_t(1280 | (720 << 16)));
  pw::post_message(other, pw::WM_CLOSE, 0, 0);  // default procedure destroys
  t.join();
  pw::destroy_window(hidden);
  pw::destroy_window(top);
}

TEST(PlatWin, MonitorsAndMetricsComeFromTheList) {
  // Each entry holds the bounds, the work area and the primary flag. The second monitor starts at
  // x = 1280, where the first one ends.
  pw::set_monitors_for_testing({pw::monitor_info{{0, 0, 1280, 1024}, {0, 0, 1280, 1000}, true},
                                pw::monitor_info{{1280, 0, 2560, 720}, {1280, 0, 2560, 720}, false}});
  // The screen metrics describe the primary monitor, not the 2560 columns of both together.
  EXPECT_EQ(pw::get_system_metrics(pw::SM_CXSCREEN), 1280);
  EXPECT_EQ(pw::get_system_metrics(pw::SM_CYSCREEN), 1024);
  EXPECT_EQ(pw::get_system_metrics(pw::SM_REMOTESESSION), 0);
  pw::set_remote_session_for_testing(true);
  EXPECT_EQ(pw::get_system_metrics(pw::SM_REMOTESESSION), 1);
  pw::set_remote_session_for_testing(false);
  const pw::hmonitor second = pw::monitor_from_rect(pw::rect{1300, 10, 1400, 100}, pw::MONITOR_DEFAULTTONULL);
  pw::monitor_info mi;
  ASSERT_TRUE(pw::get_monitor_info(second, &mi));
  EXPECT_FALSE(mi.primary);
  EXPECT_EQ(mi.monitor.left, 1280);
  // Mostly on the first monitor.
  const pw::hmonitor straddle = pw::monitor_from_rect(pw::rect{1000, 0, 1300, 100}, pw::MONITOR_DEFAULTTONULL);
  // Columns 1000 to 1300 cross the border at 1280: 280 of them lie on the first monitor and 20 on
  // the second, and the larger share decides.
  ASSERT_TRUE(pw::get_monitor_info(straddle, &mi));
  EXPECT_TRUE(mi.primary);
  const pw::rect off{5000, 5000, 5100, 5100};
  // A rectangle that touches no monitor gives 0 or the primary one, depending on the flag.
  EXPECT_EQ(pw::monitor_from_rect(off, pw::MONITOR_DEFAULTTONULL), 0u);
  ASSERT_TRUE(pw::get_monitor_info(pw::monitor_from_rect(off, pw::MONITOR_DEFAULTTOPRIMARY), &mi));
  EXPECT_TRUE(mi.primary);
  // The list outlives this test, so a single 1920 x 1080 monitor is put in place for whatever runs
  // next.
  pw::set_monitors_for_testing({pw::monitor_info{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true}});
}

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
  // The threads only count contradictions; the main thread checks the sum after joining them.
  std::atomic<int> bad{0};
  std::vector<std::thread> producers;
  for (int t = 0; t < 3; ++t) {
    producers.emplace_back([&, t] {
      while (!stop.load()) {
        pw::rect r{t, t, t + 8, t + 8};
        // Read first on purpose. The window may die between any two of these calls, so only a
        // success after a dead answer is a contradiction.
        const bool alive = pw::is_window(w);
        const bool invalidated = pw::invalidate_rect(w, &r, false);
        const uint32_t thread = pw::window_thread_process_id(w, nullptr);
        pw::is_visible(w);
        // Once dead, the handle stays dead and every call fails cleanly.
        if (!alive && (invalidated || thread != 0)) ++bad;
        // If the window died in between, the thread id is 0 and differs from owner without any
        // error. The mismatch therefore counts only when the window is still alive afterwards.
        if (alive && invalidated && thread != owner && pw::is_window(w)) ++bad;
      }
    });
  }
  for (int i = 0; i < 200; ++i) pump();
  // Destroyed while the producers are still calling, which is the race under test; they are
  // stopped afterwards.
  pw::destroy_window(w);
  EXPECT_FALSE(pw::invalidate_rect(w, nullptr, false));
  stop = true;
  for (auto& p : producers) p.join();
  EXPECT_EQ(bad.load(), 0);
  const size_t seen = rec.messages.size();
  pump();
  EXPECT_EQ(rec.messages.size(), seen) << "nothing of the dead window reaches its procedure";
}

namespace {

// Answers one message with 303, where the default procedure gives 0, so the result of a send shows
// which procedure ran.
intptr_t subclass_proc(pw::hwnd w, uint32_t m, uintptr_t wp, intptr_t lp) {
  if (m == pw::WM_USER + 3) return 303;
  return pw::def_window_proc(w, m, wp, lp);
}

}  // namespace

// What the local IPC window is made with: a class looked up by name and instance and
// registered again, a hidden tool window whose procedure is swapped, the filter call.
TEST(PlatWin, ClassLookUpProcedureSwapAndTheMessageFilter) {
  // Only the address matters: it serves as a unique instance key.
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
  // The lookup used lower case, but the name comes back as it was registered.
  EXPECT_EQ(found.class_name, L"IpcLikeClass");
  int other_tag = 0;
  // The instance is part of the key: the same name under another instance is not found.
  EXPECT_FALSE(pw::get_class_info(&other_tag, L"IpcLikeClass", &found));

  const pw::hwnd w = pw::create_window_ex(pw::WS_EX_TOOLWINDOW, L"IpcLikeClass", L"", pw::WS_POPUP, 0, 0, 0, 0, 0,
                                          instance, nullptr);
  ASSERT_NE(w, 0u);
  EXPECT_FALSE(pw::is_visible(w));
  EXPECT_EQ(pw::ex_style(w), pw::WS_EX_TOOLWINDOW);
  EXPECT_EQ(pw::send_message(w, pw::WM_USER + 3, 0, 0), 0);
  // Returns the previous procedure, which a caller needs in order to chain to it or put it back.
  const intptr_t old = pw::set_window_long_ptr(w, pw::GWL_WNDPROC, reinterpret_cast<intptr_t>(&subclass_proc));
  EXPECT_EQ(old, reinterpret_cast<intptr_t>(&pw::def_window_proc));
  EXPECT_EQ(pw::get_window_long_ptr(w, pw::GWL_WNDPROC), reinterpret_cast<intptr_t>(&subclass_proc));
  EXPECT_EQ(pw::send_message(w, pw::WM_USER + 3, 0, 0), 303);
  EXPECT_TRUE(pw::change_window_message_filter(pw::WM_COPYDATA, pw::MSGFLT_ADD));

  EXPECT_FALSE(pw::unregister_class(L"IpcLikeClass", instance));  // a window still uses it
  ASSERT_TRUE(pw::destroy_window(w));
  EXPECT_TRUE(pw::unregister_class(L"IpcLikeClass", instance));
  EXPECT_NE(pw::register_class(wc), 0);  // registered again
  EXPECT_TRUE(pw::unregister_class(L"IpcLikeClass", instance));
}

// A thread's messages without a window: refused before the thread has a queue, then queued in
// posting order behind what the thread already has.
TEST(PlatWinThreadMessages, PostThreadMessageNeedsAQueueAndKeepsOrder) {
  std::atomic<uint32_t> tid{0};
  // queue_made tells the main thread that posting can succeed; go holds the worker back until all
  // posts are in, so the order seen is purely that of the queue.
  tqn::test::latch queue_made, go;
  std::vector<uintptr_t> seen;
  std::thread t([&] {
    tid.store(pw::current_thread_id());
    pw::msg m;
    EXPECT_FALSE(pw::post_thread_message(pw::current_thread_id() + 1000000, pw::WM_USER + 1, 0, 0));
    pw::peek_message(&m, 0, 0, 0, pw::PM_NOREMOVE);  // makes the queue
    queue_made.open();
    go.wait();
    while (pw::get_message(&m, 0, 0, 0) > 0) {
      // Thread messages carry no window, so the loop reads them directly and does not dispatch.
      EXPECT_EQ(m.window, 0u);
      seen.push_back(m.wparam);
      // The end marker. Its wparam 6 is recorded before the quit, so it appears last in the list.
      if (m.message == pw::WM_USER + 2) pw::post_quit_message(0);
    }
  });
  ASSERT_TRUE(tqn::test::wait_until([&] { return tid.load() != 0; }));
  ASSERT_TRUE(queue_made.wait());
  for (uintptr_t i = 1; i <= 5; ++i) EXPECT_TRUE(pw::post_thread_message(tid.load(), pw::WM_USER + 1, i, 0));
  EXPECT_TRUE(pw::post_thread_message(tid.load(), pw::WM_USER + 2, 6, 0));
  // Refused because WM_COPYDATA carries a pointer that is good only for the duration of a send.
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
  // Window 0 gives the context of the whole screen.
  pw::hdc screen = pw::get_dc(0);
  EXPECT_EQ(pw::get_device_caps(screen, pw::LOGPIXELSX), 144);
  EXPECT_EQ(pw::get_device_caps(screen, pw::LOGPIXELSY), 144);
  EXPECT_EQ(pw::get_device_caps(screen, 8), 0);
  EXPECT_EQ(pw::get_device_caps(nullptr, pw::LOGPIXELSX), 0);
  pw::release_dc(0, screen);
  // Zero removes the override, so the answer is 96 again here and in later tests.
  pw::set_screen_dpi_for_testing(0);
  pw::screen_dpi(&x, nullptr);
  EXPECT_EQ(x, 96);
}

namespace {

// A window with the recording procedure, at (x, y) inside parent (0: top level).
pw::hwnd make_child(const wchar_t* cls, recorder* r, pw::hwnd parent, int x, int y, int w, int h, uint32_t style = 0) {
  // The recorder goes in as the creation parameter, where record_proc picks it up. Every window
  // made here is visible, as the hit tests below need.
  const uint32_t s = (parent ? pw::WS_CHILD : pw::WS_POPUP) | pw::WS_VISIBLE | style;
  return pw::create_window_ex(0, cls, L"", s, x, y, w, h, parent, nullptr, r);
}

// Counts since the window was created; the logs are not cleared, so the expected numbers below add
// up.
size_t count_of(const recorder& r, uint32_t m) { return size_t(std::count(r.messages.begin(), r.messages.end(), m)); }

}  // namespace

// Focus moves with WM_KILLFOCUS then WM_SETFOCUS; a disabled window takes neither the focus nor
// the pointer (WindowFromPoint answers its parent), and disabling the focus window takes it away.
TEST(PlatWinInput, FocusEnablingAndTheWindowUnderAPoint) {
  window_class cls(L"input_focus");
  recorder top_r, a_r, b_r;
  // On the screen, top covers 100..299 x 50..149, a covers 110..159 x 60..109 and b covers
  // 200..249 x 60..109.
  const pw::hwnd top = make_child(L"input_focus", &top_r, 0, 100, 50, 200, 100);
  const pw::hwnd a = make_child(L"input_focus", &a_r, top, 10, 10, 50, 50);
  const pw::hwnd b = make_child(L"input_focus", &b_r, top, 100, 10, 50, 50, pw::WS_DISABLED);
  ASSERT_TRUE(top && a && b);
  // Children come in creation order here. Passing the last one found continues after it, and 0
  // marks the end.
  EXPECT_EQ(pw::find_child_window(top, 0, nullptr, nullptr), a);
  EXPECT_EQ(pw::find_child_window(top, a, L"INPUT_FOCUS", nullptr), b);
  EXPECT_EQ(pw::find_child_window(top, b, nullptr, nullptr), 0u);

  struct point_case {
    pw::point at;
    pw::hwnd want;
  };
  // The point 205, 65 lies on the disabled b and so falls to top. 99 is one column left of top,
  // and 300, 150 is just past it, as right and bottom edges are exclusive.
  for (const point_case& c : {point_case{{115, 65}, a}, point_case{{205, 65}, top}, point_case{{105, 55}, top},
                               point_case{{99, 55}, 0}, point_case{{300, 150}, 0}})
    EXPECT_EQ(pw::window_from_point(c.at), c.want) << c.at.x << "," << c.at.y;

  EXPECT_EQ(pw::set_focus(b), 0u);  // disabled: refused
  EXPECT_EQ(pw::get_focus(), 0u);
  // The result is the previous focus window, so 0 here means that none had it. A refusal gives 0
  // as well, which is why get_focus is asked each time.
  EXPECT_EQ(pw::set_focus(a), 0u);
  EXPECT_EQ(pw::get_focus(), a);
  EXPECT_EQ(count_of(a_r, pw::WM_SETFOCUS), 1u);
  EXPECT_TRUE(pw::enable_window(b, true));  // it was disabled
  EXPECT_TRUE(pw::is_window_enabled(b));
  EXPECT_EQ(count_of(b_r, pw::WM_ENABLE), 1u);
  EXPECT_EQ(pw::window_from_point(pw::point{205, 65}), b);
  EXPECT_EQ(pw::set_focus(b), a);
  EXPECT_EQ(count_of(a_r, pw::WM_KILLFOCUS), 1u);
  EXPECT_EQ(count_of(b_r, pw::WM_SETFOCUS), 1u);
  EXPECT_TRUE(pw::enable_window(b, false) == false);  // it was enabled
  // Disabling the focus window leaves no focus at all; it does not pass to the parent or to a.
  EXPECT_EQ(pw::get_focus(), 0u);
  EXPECT_EQ(count_of(b_r, pw::WM_KILLFOCUS), 1u);
  EXPECT_EQ(pw::enable_window(b, false), true);  // no change: no second WM_ENABLE
  // One for enabling and one for disabling; the repeated disable added none.
  EXPECT_EQ(count_of(b_r, pw::WM_ENABLE), 2u);
  pw::set_focus(a);
  pw::destroy_window(a);
  EXPECT_EQ(pw::get_focus(), 0u);
  pw::destroy_window(b);
  pw::destroy_window(top);
}

// GetMessageTime / GetMessagePos answer the message last taken, posted where the pointer was.
TEST(PlatWinInput, MessageTimeAndPositionComeWithTheMessage) {
  plat::clock::fake_clock clock;
  window_class cls(L"input_pos");
  recorder r;
  const pw::hwnd w = make_child(L"input_pos", &r, 0, 0, 0, 10, 10);
  pump();
  pw::set_cursor_pos(-3, 40);
  pw::post_message(w, pw::WM_USER, 0, 0);
  clock.advance_us(5000);
  // Moved after the post, so the message's position and the current one differ and cannot be mixed
  // up.
  pw::set_cursor_pos(7, 8);
  pw::msg m;
  ASSERT_TRUE(pw::peek_message(&m, 0, 0, 0, pw::PM_REMOVE));
  // x is in the low word and y in the high word, both 16 bits: -3 becomes 0xFFFD and 40 becomes
  // 0x0028, together 0x0028FFFD.
  EXPECT_EQ(pw::get_message_pos(), (uint32_t(40) << 16) | 0xFFFDu);
  EXPECT_EQ(pw::get_message_time(), m.time);
  pw::point p;
  ASSERT_TRUE(pw::get_cursor_pos(&p));
  EXPECT_EQ(p.x, 7);
  EXPECT_EQ(p.y, 8);
  pw::destroy_window(w);
}

// Cursors from bitmaps: a 32-bit section with the 124-byte header and a mask, or one monochrome
// bitmap of double height; drawn as DrawIconEx draws icons and handed out with their hot spot.
TEST(PlatWinInput, CursorsFromBitmaps) {
  pw::bitmap_v5_header v5;
  v5.width = 2;
  // A negative height means rows from the top down, so the first pixel copied in is the top left
  // one.
  v5.height = -2;
  void* bits = nullptr;
  pw::hbitmap colour = pw::create_dib_section(nullptr, reinterpret_cast<pw::bitmap_info_header*>(&v5),
                                              pw::DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(colour, nullptr);
  const uint32_t px[4] = {0xFF0000FFu, 0x80FF0000u, 0x00000000u, 0xFF00FF00u};
  std::memcpy(bits, px, sizeof px);
  pw::bitmap_v5_header odd = v5;
  odd.red_mask = 0xFF;  // not the BGRA order: refused
  EXPECT_EQ(pw::create_dib_section(nullptr, reinterpret_cast<pw::bitmap_info_header*>(&odd), pw::DIB_RGB_COLORS,
                                   &bits, nullptr, 0),
            nullptr);
  // Rows of a monochrome bitmap are padded to 16 bits, so two pixels still take two bytes.
  const uint8_t mask_rows[4] = {0x00, 0, 0x00, 0};
  pw::hbitmap mask = pw::create_bitmap(2, 2, 1, 1, mask_rows);
  ASSERT_NE(mask, nullptr);
  pw::bitmap bm;
  ASSERT_EQ(pw::get_object(mask, sizeof bm, &bm), int(sizeof bm));
  EXPECT_EQ(bm.bits_pixel, 1);
  pw::icon_info in;
  in.is_icon = false;
  in.x_hotspot = 1;
  in.y_hotspot = 0;
  in.mask = mask;
  in.colour = colour;
  pw::hicon c32 = pw::create_icon_indirect(&in);
  ASSERT_NE(c32, nullptr);

  // Monochrome, 2 x 2: AND rows {1 0, 0 0}, XOR rows {0 1, 0 0} (16-bit rows, high bit first).
  const uint8_t mono_rows[8] = {0x80, 0, 0x00, 0, 0x40, 0, 0x00, 0};
  // Height 4 for a cursor 2 high: the upper two rows are the AND mask, the lower two the XOR mask,
  // and no colour bitmap is given.
  pw::hbitmap mono = pw::create_bitmap(2, 4, 1, 1, mono_rows);
  pw::icon_info in1;
  in1.is_icon = false;
  in1.mask = mono;
  pw::hicon c1 = pw::create_icon_indirect(&in1);
  ASSERT_NE(c1, nullptr);
  // The mask is required: without it creation is refused.
  in1.mask = nullptr;
  EXPECT_EQ(pw::create_icon_indirect(&in1), nullptr);

  struct draw_case {
    pw::hicon icon;
    uint32_t want[4];
  };
  const uint32_t bg = 0xFF202020u;
  // The half-transparent red 0x80FF0000 over 0x20 gives red (255 * 128 + 32 * 127) / 255 = 144 =
  // 0x90 and 32 * 127 / 255 = 16 = 0x10 for the others. In the monochrome cursor AND 1 with XOR 0
  // keeps the background, AND 0 with XOR 1 gives white, and both 0 give black.
  for (const draw_case& d : {draw_case{c32, {0xFF0000FFu, 0xFF901010u, bg, 0xFF00FF00u}},
                             draw_case{c1, {bg, 0xFFFFFFFFu, 0xFF000000u, 0xFF000000u}}}) {
    pw::dib_canvas canvas(2, -2);
    canvas.fill(bg);
    ASSERT_TRUE(pw::draw_icon_ex(canvas.dc(), 0, 0, d.icon, 2, 2, 0, nullptr, pw::DI_NORMAL));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(canvas.at(i % 2, i / 2), d.want[i]) << i;
  }
  pw::icon_info out;
  ASSERT_TRUE(pw::get_icon_info(c32, &out));
  EXPECT_FALSE(out.is_icon);
  EXPECT_EQ(out.x_hotspot, 1u);
  EXPECT_EQ(out.y_hotspot, 0u);
  // get_icon_info hands out bitmaps that the caller owns, so they are deleted apart from the
  // originals.
  pw::delete_object(out.mask);
  pw::delete_object(out.colour);

  // The shape shown: set, read back, and forgotten when destroyed.
  const pw::hcursor before = pw::set_cursor(c32);
  EXPECT_EQ(pw::get_cursor(), c32);
  EXPECT_EQ(pw::set_cursor(c1), c32);
  pw::destroy_icon(c1);
  // Destroying the cursor in use leaves none set, rather than a dangling handle.
  EXPECT_EQ(pw::get_cursor(), nullptr);
  pw::set_cursor(before);
  pw::destroy_icon(c32);
  EXPECT_TRUE(pw::destroy_icon(pw::load_arrow_cursor()));  // the system's: stays
  EXPECT_NE(pw::load_arrow_cursor(), nullptr);
  pw::delete_object(colour);
  pw::delete_object(mask);
  pw::delete_object(mono);
}
