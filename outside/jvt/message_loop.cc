#include "outside/jvt/message_loop.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "outside/jvt/jvt_log.h"
#include "outside/jvt/testing.h"
#include "platform/clock/clock.h"
#include "platform/sync/sync.h"
#include "platform/win/win.h"
#include "util/start.h"
#include "util/thread/reactor.h"
#include "util/thread/thread_wrapper.h"
#include "util/thread/timer.h"

namespace Jvt {
namespace {

thread_local MessageLoop* t_loop = nullptr;
thread_local std::unique_ptr<MessageLoop> t_owned;

constexpr uint32_t kInfinite = 0xFFFFFFFFu;
// How often a loop on the adopted tqn thread runs a tqn pass while that thread has timers
// (the tqn timer wheel's step).
constexpr uint32_t kTqnTimerStepMs = 10;

}  // namespace

struct MessageLoop::impl {
  std::mutex mu;
  std::deque<std::function<void()>> tasks;  // guarded by mu
  bool quit = false;                        // guarded by mu
  int quit_code = 0;                        // guarded by mu
  plat::sync::event wake{false, false};
  // The thread's window-message queue: readable while it holds sent, posted, paint or timer
  // input, which the loop dispatches in the queue's order beside its tasks.
  plat::sync::fd_waitable win_queue{plat::win::queue_descriptor(), plat::sync::waitable::readable};

  // Loop thread only.
  struct watched {
    plat::sync::waitable* w;
    std::function<void()> fn;
  };
  std::vector<watched> waitables;
  std::vector<CTimer*> timers;
  tqn::thread_wrapper_t* tqn_thread = nullptr;
  plat::sync::waitable* tqn_waitable = nullptr;
  std::function<void()> idle;
  int task_depth = 0;

  bool has_tasks() {
    std::lock_guard<std::mutex> lock(mu);
    return !tasks.empty();
  }

  // The wait of one pass, in real milliseconds (capped by max_wait).
  uint32_t wait_ms(uint32_t max_wait) {
    if (has_tasks()) return 0;
    uint32_t ms = max_wait;
    const uint64_t next_window_timer = plat::win::queue_next_timer_us();
    if (!timers.empty() || next_window_timer != UINT64_MAX) {
      uint64_t next = next_window_timer;
      for (CTimer* t : timers) next = std::min(next, t->due_us_);
      const uint64_t now = plat::clock::monotonic_us();
      // On the fake clock the time moves only when the test moves it: the change watch of the
      // pass wakes the wait, which therefore needs no time-out of its own.
      if (next <= now) {
        ms = 0;
      } else if (!plat::clock::is_fake()) {
        const uint64_t d = (next - now + 999) / 1000;
        ms = std::min<uint64_t>(ms, d);
      }
    }
    // The tqn wheel turns only in a pass: once its first timer was filed, pass at its step.
    if (tqn_thread && tqn_thread->timer_queue() && tqn_thread->timer_queue()->started())
      ms = std::min(ms, kTqnTimerStepMs);
    return ms;
  }

  int run_tasks(size_t limit) {
    int n = 0;
    ++task_depth;
    for (size_t i = 0; i < limit; ++i) {
      std::function<void()> task;
      {
        std::lock_guard<std::mutex> lock(mu);
        if (tasks.empty()) break;
        task = std::move(tasks.front());
        tasks.pop_front();
      }
      if (task) task();
      ++n;
    }
    --task_depth;
    return n;
  }

  void run_timers() {
    const uint64_t now = plat::clock::monotonic_us();
    // A copy: a tick may kill or set timers.
    std::vector<CTimer*> due;
    for (CTimer* t : timers)
      if (t->due_us_ <= now) due.push_back(t);
    for (CTimer* t : due) {
      // Timer messages come only while no task waits.
      if (has_tasks()) return;
      if (std::find(timers.begin(), timers.end(), t) == timers.end()) continue;
      // The next tick counts from now: a stall leaves one tick, never a burst.
      t->due_us_ = plat::clock::monotonic_us() + uint64_t{t->interval_ms_} * 1000;
      t->OnTimer();
    }
  }
};

MessageLoop::MessageLoop() : impl_(std::make_unique<impl>()) {
  if (t_loop == nullptr) t_loop = this;
}

MessageLoop::~MessageLoop() {
  for (CTimer* t : impl_->timers) t->loop_ = nullptr;
  if (t_loop == this) t_loop = nullptr;
}

MessageLoop* MessageLoop::existing() { return t_loop; }

}  // namespace Jvt

namespace outside::jvt::testing {
void drop_thread_loop() {
  if (Jvt::t_owned && Jvt::t_loop == Jvt::t_owned.get()) Jvt::t_loop = nullptr;
  Jvt::t_owned.reset();
}
}  // namespace outside::jvt::testing

namespace Jvt {

MessageLoop* MessageLoop::current() {
  if (t_loop == nullptr) t_owned = std::make_unique<MessageLoop>();
  return t_loop;
}

void MessageLoop::PostTask(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->tasks.push_back(std::move(task));
  }
  impl_->wake.set();
}

void MessageLoop::Quit() {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->quit = true;
  }
  impl_->wake.set();
}

bool MessageLoop::quit_requested() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->quit;
}

void MessageLoop::RunOnce(uint32_t max_wait_ms) {
  impl& s = *impl_;
  // As many objects as one wait takes: the watched ones past that are not waited on.
  plat::sync::waitable* objs[plat::sync::kMaxWaitObjects];
  size_t count = 0;
  objs[count++] = &s.wake;
  objs[count++] = &s.win_queue;
  if (s.tqn_waitable) objs[count++] = s.tqn_waitable;
  const size_t first_watched = count;
  for (const auto& w : s.waitables) {
    if (count == plat::sync::kMaxWaitObjects) break;
    objs[count++] = w.w;
  }

  const uint32_t ms = s.wait_ms(max_wait_ms);
  uint32_t r;
  {
    // While timers wait on the fake clock, its changes wake the wait.
    std::optional<plat::clock::change_watch> watch;
    if ((!s.timers.empty() || plat::win::queue_next_timer_us() != UINT64_MAX) && ms != 0)
      watch.emplace([&s] { s.wake.set(); });
    // Idle in this wait, the thread still takes its window messages: it is not hung.
    plat::win::set_waiting_for_queue(true);
    r = plat::sync::wait_any(objs, count, ms);
    plat::win::set_waiting_for_queue(false);
  }
  if (r >= plat::sync::wait_object_0 && r < plat::sync::wait_object_0 + count) {
    const size_t idx = r - plat::sync::wait_object_0;
    if (idx >= first_watched) {
      auto fn = s.waitables[idx - first_watched].fn;
      if (fn) fn();
    }
  }
  if (s.tqn_thread) tqn::util_run_once();
  // Window messages of the thread (sent, posted, paint, timer); WM_QUIT ends the loop.
  int quit_code = 0;
  if (plat::win::dispatch_queued_messages(&quit_code)) set_quit_code(quit_code);
  // The tasks queued now; those they post wait for the next pass.
  size_t queued;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    queued = s.tasks.size();
  }
  s.run_tasks(queued);
  if (s.tqn_thread) tqn::util_run_once();
  s.run_timers();
  if (s.idle) s.idle();
}

int MessageLoop::Run() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(impl_->mu);
      if (impl_->quit) {
        impl_->quit = false;
        return impl_->quit_code;
      }
    }
    RunOnce(kInfinite);
  }
}

int MessageLoop::RunPendingWork() {
  impl& s = *impl_;
  if (s.task_depth > 0) return 0;
  size_t queued;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    queued = s.tasks.size();
  }
  return s.run_tasks(queued);
}

void MessageLoop::AddWaitable(plat::sync::waitable* w, std::function<void()> fn) {
  if (w == nullptr) return;
  RemoveWaitable(w);
  impl_->waitables.push_back({w, std::move(fn)});
}

void MessageLoop::RemoveWaitable(plat::sync::waitable* w) {
  auto& v = impl_->waitables;
  v.erase(std::remove_if(v.begin(), v.end(), [w](const auto& e) { return e.w == w; }), v.end());
}

bool MessageLoop::AttachTqnThread() {
  tqn::thread_wrapper_t* t = tqn::thread_wrapper_t::current();
  if (t == nullptr) return false;
  if (t->notifier() == nullptr) t->create_notifier(false);
  if (t->notifier() == nullptr) return false;
  impl_->tqn_thread = t;
  impl_->tqn_waitable = tqn::to_waitable(t->notifier()->handle());
  return true;
}

void MessageLoop::SetIdleHook(std::function<void()> fn) { impl_->idle = std::move(fn); }

void MessageLoop::AddTimer(CTimer* t) {
  auto& v = impl_->timers;
  if (std::find(v.begin(), v.end(), t) == v.end()) v.push_back(t);
  impl_->wake.set();
}

void MessageLoop::RemoveTimer(CTimer* t) {
  auto& v = impl_->timers;
  v.erase(std::remove(v.begin(), v.end(), t), v.end());
}

void MessageLoop::set_quit_code(int code) {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->quit = true;
    impl_->quit_code = code;
  }
  impl_->wake.set();
}

CTimer::~CTimer() { Kill(); }

bool CTimer::Set(uint32_t interval_ms) {
  Kill();
  MessageLoop* loop = MessageLoop::current();
  if (loop == nullptr) return false;
  interval_ms_ = interval_ms == 0 ? 1 : interval_ms;
  due_us_ = plat::clock::monotonic_us() + uint64_t{interval_ms_} * 1000;
  loop_ = loop;
  loop->AddTimer(this);
  return true;
}

void CTimer::Kill() {
  if (loop_ != nullptr) loop_->RemoveTimer(this);
  loop_ = nullptr;
}

// WM_QUIT in the thread's queue: the loop takes it, and so would a GetMessageW loop.
void PostQuitMessage(int code) {
  MessageLoop::current();
  plat::win::post_quit_message(code);
}

int RunMainMessageLoop() { return MessageLoop::current()->Run(); }

// --- application provider ---

struct CKVAppProxy::state {
  IKVUIProvider* ui = nullptr;
  std::vector<IKVIdleHandler*> handlers;
  // Handlers removed during a dispatch are skipped by it.
  std::vector<IKVIdleHandler*>* dispatching = nullptr;
  MessageLoop* loop = nullptr;
};

CKVAppProxy::CKVAppProxy() : state_(std::make_unique<state>()) {
  state_->loop = MessageLoop::current();
}

CKVAppProxy::~CKVAppProxy() = default;

void CKVAppProxy::UpdateUIProvider(IKVUIProvider* provider) { state_->ui = provider; }

int CKVAppProxy::RunMainMessageLoop() { return state_->loop->Run(); }

bool CKVAppProxy::AddIdleHandle(IKVIdleHandler* handler) {
  if (handler == nullptr) return false;
  auto& v = state_->handlers;
  if (std::find(v.begin(), v.end(), handler) != v.end()) return false;
  v.push_back(handler);
  return true;
}

bool CKVAppProxy::RemoveIdleHandle(IKVIdleHandler* handler) {
  auto& v = state_->handlers;
  auto it = std::find(v.begin(), v.end(), handler);
  if (it == v.end()) return false;
  v.erase(it);
  if (state_->dispatching) {
    auto& d = *state_->dispatching;
    std::replace(d.begin(), d.end(), handler, static_cast<IKVIdleHandler*>(nullptr));
  }
  return true;
}

void CKVAppProxy::DispatchIdleMessage() {
  std::vector<IKVIdleHandler*> run = state_->handlers;
  std::vector<IKVIdleHandler*>* outer = state_->dispatching;
  state_->dispatching = &run;
  for (size_t i = 0; i < run.size(); ++i)
    if (run[i] != nullptr) run[i]->OnIdle();
  state_->dispatching = outer;
}

IKVUIProvider* CKVAppProxy::GetUIProvider() const { return state_->ui; }
MessageLoop* CKVAppProxy::GetMessageLoop() const { return state_->loop; }

// --- worker factory ---

namespace {

class loop_worker final : public IOrvaWorker {
 public:
  void PostTask(std::function<void()> task) override {
    if (MessageLoop* l = loop.load()) l->PostTask(std::move(task));
  }
  bool IsCurrentThread() const override { return loop.load() != nullptr && t_loop == loop.load(); }
  void Quit() override {
    if (MessageLoop* l = loop.load()) l->Quit();
  }
  int RunPendingWork() override {
    MessageLoop* l = loop.load();
    if (l == nullptr || t_loop != l) return 0;
    return l->RunPendingWork();
  }
  std::atomic<MessageLoop*> loop{nullptr};
};

loop_worker& worker() {
  static auto* w = new loop_worker;
  return *w;
}

}  // namespace

void OrvaWorkerFactory::SetDefaultMessageLoop(MessageLoop* loop) { worker().loop.store(loop); }

IOrvaWorker* OrvaWorkerFactory::GetDefaultMessageLoop() {
  loop_worker& w = worker();
  MessageLoop* expected = nullptr;
  w.loop.compare_exchange_strong(expected, MessageLoop::current());
  return &w;
}

}  // namespace Jvt
