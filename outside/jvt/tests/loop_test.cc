#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "outside/jvt/message_loop.h"
#include "outside/jvt/testing.h"
#include "platform/clock/clock.h"
#include "platform/sync/sync.h"
#include "tools/testing/thread_msg.h"
#include "util/start.h"
#include "util/thread/thread_mgr.h"
#include "util/thread/thread_wrapper.h"

namespace {

using Jvt::MessageLoop;

class counting_timer : public Jvt::CTimer {
 public:
  explicit counting_timer(std::vector<std::string>* log = nullptr) : log_(log) {}
  void OnTimer() override {
    ++ticks;
    if (log_) log_->push_back("tick");
  }
  int ticks = 0;

 private:
  std::vector<std::string>* log_;
};

// Each test starts without a loop on this thread: code under test (the application provider,
// the default worker) makes the thread's loop on first use, and a loop left by an earlier test
// would stay the thread's loop in place of the one a test constructs.
class JvtLoop : public ::testing::Test {
 protected:
  void SetUp() override { outside::jvt::testing::drop_thread_loop(); }
  void TearDown() override { outside::jvt::testing::drop_thread_loop(); }
};

TEST_F(JvtLoop, TasksFromEightThreadsKeepPerThreadOrder) {
  MessageLoop loop;
  constexpr int kThreads = 8, kPerThread = 2000;
  std::vector<int> last(kThreads, -1);
  std::atomic<int> bad{0};
  int done = 0;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        loop.PostTask([&, t, i] {
          if (last[t] != i - 1) ++bad;
          last[t] = i;
          if (++done == kThreads * kPerThread) loop.Quit();
        });
      }
    });
  }
  loop.Run();
  for (auto& p : posters) p.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(done, kThreads * kPerThread);
}

// A 100-ms timer over a one-second step of the clock ticks once, not ten times.
TEST_F(JvtLoop, TimerTicksOnceAfterAStall) {
  plat::clock::fake_clock clock;
  MessageLoop loop;
  counting_timer timer;
  ASSERT_TRUE(timer.Set(100));
  loop.RunOnce(0);
  EXPECT_EQ(timer.ticks, 0);
  clock.advance_ms(1000);
  loop.RunOnce(0);
  loop.RunOnce(0);
  EXPECT_EQ(timer.ticks, 1);
  clock.advance_ms(100);
  loop.RunOnce(0);
  EXPECT_EQ(timer.ticks, 2);
  // Set kills the running timer first: the interval starts again.
  clock.advance_ms(50);
  ASSERT_TRUE(timer.Set(100));
  clock.advance_ms(60);
  loop.RunOnce(0);
  EXPECT_EQ(timer.ticks, 2);
}

// The loop waits for the fake clock: a waiting pass ends when the test moves it past the due
// time.
TEST_F(JvtLoop, FakeClockWakesAWaitingLoop) {
  plat::clock::fake_clock clock;
  std::atomic<int> ticks{0};
  std::atomic<bool> ready{false};
  std::thread ui([&] {
    MessageLoop loop;
    struct t : Jvt::CTimer {
      std::atomic<int>* n;
      MessageLoop* l;
      void OnTimer() override {
        ++*n;
        l->Quit();
      }
    } timer;
    timer.n = &ticks;
    timer.l = &loop;
    timer.Set(100);
    ready = true;
    loop.Run();
  });
  while (!ready) std::this_thread::yield();
  clock.wait_for_waiters(1);
  clock.advance_ms(100);
  ui.join();
  EXPECT_EQ(ticks.load(), 1);
}

TEST_F(JvtLoop, TickWaitsForPendingTasks) {
  plat::clock::fake_clock clock;
  MessageLoop loop;
  std::vector<std::string> order;
  counting_timer timer(&order);
  timer.Set(100);
  clock.advance_ms(200);
  loop.PostTask([&] {
    order.push_back("a");
    loop.PostTask([&] { order.push_back("b"); });
  });
  loop.RunOnce(0);
  EXPECT_EQ(order, (std::vector<std::string>{"a"}));  // b waits, so the timer does too
  loop.RunOnce(0);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "tick"}));
}

// The application object's part the tests need: the proxy with the object's own places empty.
struct test_app : Jvt::CKVAppProxy {
  int UICommandReceived(int) override { return 1; }
  int HandleWebActionURL(const wchar_t*) override { return 0; }
  int InitWebDomain(const wchar_t*) override { return 0; }
  int InitNOSServer(const wchar_t*, const wchar_t*, uint32_t) override { return 0; }
  int InitIPCWindowsClass(const wchar_t*) override { return 0; }
};

struct recording_handler : Jvt::IKVIdleHandler {
  int OnIdle() override {
    ++calls;
    if (action) action();
    return 0;
  }
  int calls = 0;
  std::function<void()> action;
};

TEST_F(JvtLoop, HandlerRemovedDuringDispatchIsNotCalled) {
  test_app proxy;
  recording_handler a, b, c;
  ASSERT_TRUE(proxy.AddIdleHandle(&a));
  ASSERT_TRUE(proxy.AddIdleHandle(&b));
  ASSERT_TRUE(proxy.AddIdleHandle(&c));
  EXPECT_FALSE(proxy.AddIdleHandle(&a));
  a.action = [&] { proxy.RemoveIdleHandle(&b); };
  proxy.DispatchIdleMessage();
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(b.calls, 0);
  EXPECT_EQ(c.calls, 1);
  proxy.DispatchIdleMessage();
  EXPECT_EQ(a.calls, 2);
  EXPECT_EQ(c.calls, 2);
}

// "Run pending work" inside an idle handler runs the tasks queued before it: not a task they
// post, not a due timer.
TEST_F(JvtLoop, RunPendingWorkRunsEarlierTasksOnly) {
  plat::clock::fake_clock clock;
  MessageLoop loop;
  Jvt::OrvaWorkerFactory::SetDefaultMessageLoop(&loop);
  Jvt::IOrvaWorker* worker = Jvt::OrvaWorkerFactory::GetDefaultMessageLoop();
  std::vector<std::string> order;
  counting_timer timer(&order);
  timer.Set(100);
  test_app proxy;
  recording_handler idle;
  bool armed = true;
  idle.action = [&] {
    if (!armed) return;
    armed = false;
    loop.PostTask([&] {
      order.push_back("early");
      loop.PostTask([&] { order.push_back("later"); });
      // Inside a task: nothing runs.
      EXPECT_EQ(worker->RunPendingWork(), 0);
    });
    clock.advance_ms(150);
    EXPECT_EQ(worker->RunPendingWork(), 1);
    order.push_back("after");
  };
  proxy.AddIdleHandle(&idle);
  loop.SetIdleHook([&] { proxy.DispatchIdleMessage(); });
  loop.RunOnce(0);
  EXPECT_EQ(order, (std::vector<std::string>{"early", "after"}));
  // The next pass runs the later task, and then, with no task waiting, the due timer.
  loop.RunOnce(0);
  EXPECT_EQ(order, (std::vector<std::string>{"early", "after", "later", "tick"}));
  Jvt::OrvaWorkerFactory::SetDefaultMessageLoop(nullptr);
}

TEST_F(JvtLoop, PostQuitMessageEndsTheMainLoop) {
  MessageLoop* loop = MessageLoop::current();
  loop->PostTask([] { Jvt::PostQuitMessage(7); });
  EXPECT_EQ(Jvt::RunMainMessageLoop(), 7);
}

// A tqn message posted to the adopted UI thread wakes the loop through the thread's notifier.
TEST_F(JvtLoop, TqnMessageRunsOnTheAdoptedThread) {
  ASSERT_EQ(tqn::util_init(), 0);
  {
    MessageLoop loop;
    ASSERT_TRUE(loop.AttachTqnThread());
    tqn::thread_wrapper_t* ui = tqn::thread_mgr_t::instance()->get_thread(tqn::thread_type::adopted);
    ASSERT_NE(ui, nullptr);
    std::atomic<bool> ran{false};
    std::thread other([&] {
      ui->post_msg(tqn::test::make_msg([&] {
        ran = true;
        loop.Quit();
      }));
    });
    loop.Run();
    other.join();
    EXPECT_TRUE(ran.load());
  }
  tqn::util_uninit();
}

}  // namespace

namespace {

// A waitable the host adds (the room's stop request) runs its function on the loop.
TEST_F(JvtLoop, HostWaitableRunsOnTheLoop) {
  MessageLoop loop;
  plat::sync::event stop(true, false);
  int ran = 0;
  loop.AddWaitable(&stop, [&] {
    ++ran;
    stop.reset();
    loop.Quit();
  });
  std::thread setter([&] { stop.set(); });
  loop.Run();
  setter.join();
  EXPECT_EQ(ran, 1);
  loop.RemoveWaitable(&stop);
  stop.set();
  loop.RunOnce(0);
  EXPECT_EQ(ran, 1);
}

}  // namespace
