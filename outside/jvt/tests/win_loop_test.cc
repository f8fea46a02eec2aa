// The UI thread's loop dispatches window messages that other processes send to its windows,
// beside its tasks and timers; PostQuitMessage ends it and a GetMessageW loop alike;
// MsgWaitForMultipleObjects wakes for an object or for queue input.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "outside/jvt/message_loop.h"
#include "platform/clock/clock.h"
#include "platform/sync/sync.h"
#include "platform/thread/thread.h"
#include "platform/win/win.h"
#include "tools/testing/wait.h"
#include "tools/testing/win_peer.h"

namespace pw = plat::win;

namespace {

struct seen_t {
  std::mutex mu;
  std::vector<std::string> events;
  std::vector<uint32_t> threads;
  void add(const std::string& e) {
    std::lock_guard<std::mutex> lk(mu);
    events.push_back(e);
    threads.push_back(pw::current_thread_id());
  }
  void clear() {
    std::lock_guard<std::mutex> lk(mu);
    events.clear();
    threads.clear();
  }
  bool has(const std::string& e) {
    std::lock_guard<std::mutex> lk(mu);
    for (auto& x : events)
      if (x == e) return true;
    return false;
  }
};
seen_t g_seen;

intptr_t ui_proc(pw::hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (message == pw::WM_COPYDATA) {
    const auto* cds = reinterpret_cast<const pw::copy_data_struct*>(lparam);
    g_seen.add("copydata " + std::to_string(cds->data) + " " +
               std::string(static_cast<const char*>(cds->bytes), cds->size));
    return 21;
  }
  if (message >= pw::WM_USER) g_seen.add("msg " + std::to_string(message) + " " + std::to_string(wparam));
  return pw::def_window_proc(w, message, wparam, lparam);
}

class counting_timer : public Jvt::CTimer {
 public:
  void OnTimer() override { ++ticks; }
  std::atomic<int> ticks{0};
};

// A UI thread: a top-level window of ui_proc (and, when asked, a 5-ms CTimer) on a Jvt loop run
// by RunMainMessageLoop until quit(code).
class ui_loop_thread {
 public:
  ui_loop_thread(const std::wstring& cls, bool with_timer) {
    th_ = std::thread([this, cls, with_timer] {
      Jvt::MessageLoop* l = Jvt::MessageLoop::current();
      pw::wnd_class wc;
      wc.proc = ui_proc;
      wc.class_name = cls;
      pw::register_class(wc);
      const pw::hwnd w =
          pw::create_window_ex(pw::WS_EX_TOOLWINDOW, cls, L"ui", pw::WS_POPUP, 0, 0, 1, 1, 0, nullptr, nullptr);
      if (with_timer) timer.Set(5);
      thread_id = pw::current_thread_id();
      loop = l;
      window = w;
      exit_code = Jvt::RunMainMessageLoop();
      timer.Kill();
      pw::destroy_window(w);
      pw::unregister_class(cls, nullptr);
    });
    tqn::test::wait_until([&] { return window.load() != 0; });
  }
  ~ui_loop_thread() {
    if (th_.joinable()) quit(0);
  }
  // PostQuitMessage(code) on the loop's thread; waits for the loop to end.
  void quit(int code) {
    loop.load()->PostTask([code] { Jvt::PostQuitMessage(code); });
    th_.join();
  }
  std::string handle() const { return std::to_string(window.load()); }

  std::atomic<pw::hwnd> window{0};
  std::atomic<uint32_t> thread_id{0};
  std::atomic<Jvt::MessageLoop*> loop{nullptr};
  std::atomic<int> exit_code{-1};
  counting_timer timer;  // ticks on the loop's thread

 private:
  std::thread th_;
};

TEST(JvtWinLoop, TheUiLoopDispatchesMessagesOfOtherProcesses) {
  g_seen.clear();
  ui_loop_thread ui(L"JvtUiWindow", true);
  ASSERT_NE(ui.window.load(), 0u);
  tqn::test::win_peer peer(WINPEER, {"--class", "JvtUiPeer"});
  ASSERT_EQ(peer.windows().size(), 1u);

  // Tasks keep coming from another thread while the peer's messages arrive.
  std::atomic<int> tasks{0};
  std::atomic<bool> posting{true};
  std::thread poster([&] {
    while (posting) {
      ui.loop.load()->PostTask([&] { ++tasks; });
      std::this_thread::yield();
    }
  });
  peer.cmd("post " + ui.handle() + " 32769 1 2");  // 0x8001
  EXPECT_EQ(peer.next("posted"), "posted 1 0");
  peer.cmd("copy " + ui.handle() + " 4 6869");
  EXPECT_EQ(peer.next("answer"), "answer 1 21 0");
  EXPECT_TRUE(tqn::test::wait_until([&] { return g_seen.has("msg 32769 1") && g_seen.has("copydata 4 hi"); }));
  const int ticks_then = ui.timer.ticks, tasks_then = tasks;
  EXPECT_TRUE(tqn::test::wait_until([&] { return ui.timer.ticks > ticks_then && tasks > tasks_then; }));
  posting = false;
  poster.join();
  {
    std::lock_guard<std::mutex> lk(g_seen.mu);
    for (uint32_t t : g_seen.threads) EXPECT_EQ(t, ui.thread_id.load());
  }
  ui.quit(5);
  EXPECT_EQ(ui.exit_code.load(), 5);
}

// A UI thread idle in its loop's wait far beyond the hang threshold (on its fake clock) is not
// hung: a send that gives up on hung windows reaches it.
TEST(JvtWinLoop, AnIdleLoopIsNotHung) {
  plat::clock::fake_clock clock;
  g_seen.clear();
  ui_loop_thread ui(L"JvtIdleWindow", false);  // nothing wakes the loop: it waits
  // The loop has run a pass (and waits) once a task it was given has run.
  std::atomic<bool> ran{false};
  ui.loop.load()->PostTask([&] { ran = true; });
  ASSERT_TRUE(tqn::test::wait_until([&] { return ran.load(); }));
  clock.advance_ms(60'000);
  tqn::test::win_peer peer(WINPEER, {"--class", "JvtIdlePeer"});
  peer.cmd("copy " + ui.handle() + " 8 6869 3600000 hung");
  EXPECT_EQ(peer.next("answer"), "answer 1 21 0");
  EXPECT_TRUE(g_seen.has("copydata 8 hi"));
}

TEST(JvtWinLoop, OnePostQuitMessageEndsAGetMessageLoop) {
  std::atomic<int> got{-1};
  std::atomic<uintptr_t> code{0};
  std::thread t([&] {
    Jvt::PostQuitMessage(3);
    pw::msg m;
    got = pw::get_message(&m, 0, 0, 0);
    code = m.wparam;
  });
  t.join();
  EXPECT_EQ(got.load(), 0);
  EXPECT_EQ(code.load(), 3u);
}

intptr_t plain_proc(pw::hwnd w, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  return pw::def_window_proc(w, message, wparam, lparam);
}

TEST(JvtWinLoop, MsgWaitWakesForAThreadEndAndForAPost) {
  pw::wnd_class wc;
  wc.proc = plain_proc;
  wc.class_name = L"JvtMsgWait";
  pw::register_class(wc);
  const pw::hwnd w = pw::create_window_ex(0, L"JvtMsgWait", L"", 0, 0, 0, 0, 0, pw::HWND_MESSAGE, nullptr, nullptr);
  ASSERT_NE(w, 0u);
  // A thread's end.
  plat::sync::event go(true, false);
  plat::thread::thread worker;
  ASSERT_TRUE(worker.start([&] { go.wait(plat::sync::kInfinite); }));
  plat::sync::waitable* objs[] = {&worker.end_handle()};
  std::thread release([&] { go.set(); });
  EXPECT_EQ(pw::msg_wait_for_multiple_objects(1, objs, plat::sync::kInfinite, pw::QS_ALLINPUT),
            plat::sync::wait_object_0);
  release.join();
  worker.join();
  // A post from another thread, while an object stays unsignalled.
  plat::sync::event never(true, false);
  plat::sync::waitable* quiet[] = {&never};
  std::thread poster([&] { pw::post_message(w, pw::WM_USER + 1, 0, 0); });
  EXPECT_EQ(pw::msg_wait_for_multiple_objects(1, quiet, plat::sync::kInfinite, pw::QS_ALLINPUT),
            plat::sync::wait_object_0 + 1);
  poster.join();
  pw::msg m;
  ASSERT_TRUE(pw::peek_message(&m, 0, 0, 0, pw::PM_REMOVE));
  EXPECT_EQ(m.message, pw::WM_USER + 1);
  // Nothing waits now: the time-out answers.
  EXPECT_EQ(pw::msg_wait_for_multiple_objects(1, quiet, 0, pw::QS_ALLINPUT), plat::sync::wait_timeout);
  // A window timer falling due on the fake clock is input of QS_TIMER.
  {
    plat::clock::fake_clock clock;
    ASSERT_NE(pw::set_timer(w, 1, 100), 0u);
    std::thread mover([&] {
      clock.wait_for_waiters(1);
      clock.advance_ms(100);
    });
    EXPECT_EQ(pw::msg_wait_for_multiple_objects(1, quiet, plat::sync::kInfinite, pw::QS_TIMER),
              plat::sync::wait_object_0 + 1);
    mover.join();
    ASSERT_TRUE(pw::peek_message(&m, 0, 0, 0, pw::PM_REMOVE));
    EXPECT_EQ(m.message, pw::WM_TIMER);
    pw::kill_timer(w, 1);
  }
  pw::destroy_window(w);
  pw::unregister_class(L"JvtMsgWait", nullptr);
}

}  // namespace
