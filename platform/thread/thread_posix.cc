#include "platform/thread/thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace plat::thread {

namespace {

// The calling thread's id, asked of the kernel once per thread (0: not asked yet). A forked
// child's thread has a new id: the fork handler clears the copy it inherits.
thread_local thread_id t_current_id = 0;

void forget_id_in_child() { t_current_id = 0; }

const bool g_fork_handler = [] {
  ::pthread_atfork(nullptr, nullptr, &forget_id_in_child);
  return true;
}();

}  // namespace

thread_id current_id() {
  (void)g_fork_handler;
  thread_id id = t_current_id;
  if (id == 0) {
    id = static_cast<thread_id>(::syscall(SYS_gettid));
    t_current_id = id;
  }
  return id;
}

uint32_t current_process_id() { return static_cast<uint32_t>(::getpid()); }

void yield() { ::sched_yield(); }

void sleep_ms(uint32_t ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void set_current_name(const std::string& name) {
  std::string cut = name.substr(0, 15);
  ::pthread_setname_np(::pthread_self(), cut.c_str());
}

bool set_current_affinity(uint64_t mask) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
  cpu_set_t wanted;
  CPU_ZERO(&wanted);
  bool any = false;
  for (int cpu = 0; cpu < 64; ++cpu) {
    if ((mask >> cpu) & 1u && CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &wanted);
      any = true;
    }
  }
  if (!any) return false;
  return ::sched_setaffinity(0, sizeof wanted, &wanted) == 0;
}

unsigned allowed_cpu_count() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
  int n = CPU_COUNT(&allowed);
  return n > 0 ? static_cast<unsigned>(n) : 1u;
}

bool current_cpu_times(cpu_times* out) {
  *out = cpu_times{};
  // RUSAGE_THREAD scales the kernel's user/system tick counts to the thread's counted run time
  // and keeps each part from stepping back between readings (the same figures as the thread's
  // /proc stat, in microseconds instead of clock ticks).
  rusage ru{};
  if (::getrusage(RUSAGE_THREAD, &ru) != 0) return false;
  auto us = [](const timeval& tv) {
    return static_cast<uint64_t>(tv.tv_sec) * 1000000u + static_cast<uint64_t>(tv.tv_usec);
  };
  out->user_us = us(ru.ru_utime);
  out->kernel_us = us(ru.ru_stime);
  return true;
}

namespace {
std::atomic<size_t> g_unjoined{0};
}  // namespace

size_t unjoined_count() { return g_unjoined.load(std::memory_order_acquire); }

struct thread::impl {
  std::mutex mu;          // guards handle state below
  pthread_t handle{};
  bool started = false;
  bool joined = false;
  bool detached = false;
  std::function<void()> fn;
  std::string name;
  std::atomic<thread_id> tid{0};
  std::atomic<bool> finished{false};
  plat::sync::event ready{true, false};  // the new thread has recorded its id
  plat::sync::event ended{true, false};
};

thread::thread() : impl_(std::make_shared<impl>()) {}

thread::~thread() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  if (!impl_->started || impl_->joined || impl_->detached) return;
  // Destroyed on its own thread (the function owned its thread object): it cannot join itself.
  if (impl_->finished.load() && !::pthread_equal(impl_->handle, ::pthread_self())) {
    ::pthread_join(impl_->handle, nullptr);
    g_unjoined.fetch_sub(1, std::memory_order_acq_rel);
  } else {
    ::pthread_detach(impl_->handle);
  }
}

bool thread::start(std::function<void()> fn, const std::string& name) {
  // The new thread may destroy this object as soon as it runs: hold the state locally.
  const std::shared_ptr<impl> state = impl_;
  {
    std::lock_guard<std::mutex> lock(state->mu);
    if (impl_->started) return false;
    impl_->fn = std::move(fn);
    impl_->name = name;
    // The thread holds its own reference, so a detached or destroyed thread object leaves the
    // state alive until the function returns.
    auto* holder = new std::shared_ptr<impl>(impl_);
    auto thread_main = [](void* arg) -> void* {
      auto* h = static_cast<std::shared_ptr<impl>*>(arg);
      std::shared_ptr<impl> self = std::move(*h);
      delete h;
      if (!self->name.empty()) set_current_name(self->name);
      self->tid.store(current_id());
      self->ready.set();
      std::function<void()> fn = std::move(self->fn);
      if (fn) fn();
      fn = nullptr;  // captures die on this thread, before anyone is told it ended
      self->finished.store(true);
      self->ended.set();
      return nullptr;
    };
    if (::pthread_create(&impl_->handle, nullptr, thread_main, holder) != 0) {
      delete holder;
      impl_->fn = nullptr;
      return false;
    }
    impl_->started = true;
    g_unjoined.fetch_add(1, std::memory_order_acq_rel);
  }
  state->ready.wait(plat::sync::kInfinite);
  return true;
}

bool thread::join(uint32_t timeout_ms) {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    if (!impl_->started || impl_->joined) return true;
    if (impl_->detached) return impl_->finished.load();
    if (::pthread_equal(impl_->handle, ::pthread_self())) return false;  // would wait forever
  }
  if (impl_->ended.wait(timeout_ms) != plat::sync::wait_object_0) return false;
  std::lock_guard<std::mutex> lock(impl_->mu);
  if (!impl_->joined && !impl_->detached) {
    ::pthread_join(impl_->handle, nullptr);
    impl_->joined = true;
    g_unjoined.fetch_sub(1, std::memory_order_acq_rel);
  }
  return true;
}

void thread::detach() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  if (!impl_->started || impl_->joined || impl_->detached) return;
  ::pthread_detach(impl_->handle);
  impl_->detached = true;
}

bool thread::started() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->started;
}

bool thread::finished() const { return impl_->finished.load(); }

thread_id thread::id() const { return impl_->tid.load(); }

plat::sync::waitable& thread::end_handle() { return impl_->ended; }

}  // namespace plat::thread
