/*
 * Feeds heap allocations into one process-wide counter, through a replaced operator new or, in
 * sanitizer builds, through the run-time's malloc hook. Both routes end in note_allocation(),
 * which obeys the flags that the start and stop methods set. Counter and flags are globals, so
 * allocation_count objects share them and their measurements must not overlap.
 */
#include "tools/testing/alloc_count.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TQN_TEST_ALLOC_HOOKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TQN_TEST_ALLOC_HOOKS 1
#endif

#ifdef TQN_TEST_ALLOC_HOOKS
// The sanitizer run-time's allocation hooks (declared here: the compiler may not ship the
// interface header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace {

std::atomic<bool> g_counting{false};
std::atomic<bool> g_one_thread{false};
std::atomic<long> g_allocations{0};
// The thread start_this_thread() was called on (static TLS of the test program: safe to read in
// the allocator's hook).
thread_local bool t_counted = false;

// Runs inside the allocator, so it must not allocate: that would call it again without end.
void note_allocation() {
  if (!g_counting.load(std::memory_order_relaxed)) return;
  if (g_one_thread.load(std::memory_order_relaxed) && !t_counted) return;
  g_allocations.fetch_add(1, std::memory_order_relaxed);
}

#ifdef TQN_TEST_ALLOC_HOOKS
void on_malloc(const volatile void*, size_t) { note_allocation(); }
void on_free(const volatile void*) {}
#endif

}  // namespace

#ifndef TQN_TEST_ALLOC_HOOKS
void* operator new(size_t n) {
  note_allocation();
  // malloc(0) may return null, which would be mistaken for exhausted memory, so a zero-byte
  // request asks for one byte.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#endif

namespace tqn::test {

allocation_count::allocation_count() {
#ifdef TQN_TEST_ALLOC_HOOKS
  __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
#endif
}

allocation_count::~allocation_count() {
  g_counting = false;
#ifdef TQN_TEST_ALLOC_HOOKS
  __sanitizer_install_malloc_and_free_hooks(nullptr, nullptr);
#endif
}

void allocation_count::start() {
  g_one_thread = false;
  g_allocations = 0;
  // Switched on last, so that the zeroing above cannot wipe out allocations already being counted.
  g_counting = true;
}

void allocation_count::start_this_thread() {
  t_counted = true;
  g_one_thread = true;
  g_allocations = 0;
  g_counting = true;
}

long allocation_count::stop() {
  g_counting = false;
  g_one_thread = false;
  // Clears the mark of the calling thread only, so a count begun with start_this_thread() has to
  // be stopped on that same thread.
  t_counted = false;
  return g_allocations.load();
}

long allocation_count::count() const { return g_allocations.load(); }

// Restarts the shared counter and leaves counting off, so call it before a measurement, not within
// one.
bool allocation_count::sees_allocations() {
  start();
  auto probe = std::make_unique<int[]>(16);
  probe[0] = 1;
  return stop() > 0 && probe[0] == 1;
}

}  // namespace tqn::test
