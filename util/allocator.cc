#include "util/allocator.h"

#include <unistd.h>

#include <array>
#include <mutex>
#include <new>

#include "util/bits.h"

#if defined(__SANITIZE_ADDRESS__)
#define TQN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TQN_ASAN 1
#endif
#endif

#if defined(TQN_ASAN)
#include <sanitizer/asan_interface.h>
#define TQN_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define TQN_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define TQN_POISON(p, n) ((void)(p), (void)(n))
#define TQN_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace tqn {
namespace {

// Class of a size below 4096, indexed by size / 32: entry 0 is 0, entry j is floor_log2(j) + 1.
constexpr std::array<uint8_t, kAllocCachedLimit / 32> make_class_table() {
  std::array<uint8_t, kAllocCachedLimit / 32> t{};
  for (unsigned j = 1; j < t.size(); ++j) t[j] = static_cast<uint8_t>(floor_log2(j) + 1);
  return t;
}
constexpr auto kClassTable = make_class_table();

}  // namespace

uint32_t alloc_size_class(uint32_t size) { return kClassTable[size / 32]; }

// ---- heap ------------------------------------------------------------------------------------

new_i8_allocator_t::new_i8_allocator_t() {
  const long ps = ::sysconf(_SC_PAGESIZE);
  page_size_ = ps > 0 ? static_cast<uint32_t>(ps) : 4096;
}

new_i8_allocator_t* new_i8_allocator_t::instance() {
  // Never destroyed: pieces freed by static destructors still find it.
  static new_i8_allocator_t* const heap = new new_i8_allocator_t();
  return heap;
}

char* new_i8_allocator_t::alloc(uint32_t size) { return new (std::nothrow) char[size]; }

void new_i8_allocator_t::free(void* p, uint32_t) { delete[] static_cast<char*>(p); }

// ---- class rings -----------------------------------------------------------------------------

template <typename Ring>
class_rings<Ring>::class_rings(uint32_t base_nodes, i8_allocator_it* backing) : backing_(backing) {
  for (uint32_t c = 0; c < kAllocClasses; ++c) {
    Ring* r = new (std::nothrow) Ring(alloc_ring_nodes(base_nodes, c));
    if (r && !r->valid()) {
      delete r;
      r = nullptr;
    }
    rings_[c] = r;  // a missing ring passes every piece on to the next level
  }
}

template <typename Ring>
class_rings<Ring>::~class_rings() {
  drain();
  for (Ring* r : rings_) delete r;
}

template <typename Ring>
char* class_rings<Ring>::pop(uint32_t size) {
  Ring* r = rings_[alloc_size_class(size)];
  char* p = nullptr;
  if (!r || !r->pop(&p)) return nullptr;
  TQN_UNPOISON(p, size);
  return p;
}

template <typename Ring>
bool class_rings<Ring>::push(void* p, uint32_t size) {
  const uint32_t c = alloc_size_class(size);
  Ring* r = rings_[c];
  if (!r) return false;
  // Poison before the piece becomes visible to other threads through a shared ring.
  TQN_POISON(p, alloc_class_bytes(c));
  if (r->push(static_cast<char*>(p))) return true;
  TQN_UNPOISON(p, size);
  return false;
}

template <typename Ring>
void class_rings<Ring>::drain() {
  for (uint32_t c = 0; c < kAllocClasses; ++c) {
    Ring* r = rings_[c];
    if (!r) continue;
    char* p = nullptr;
    while (r->pop(&p)) {
      TQN_UNPOISON(p, alloc_class_bytes(c));
      backing_->free(p, alloc_class_bytes(c));
    }
  }
}

template <typename Ring>
uint32_t class_rings<Ring>::cached(uint32_t c) const {
  return c < kAllocClasses && rings_[c] ? static_cast<uint32_t>(rings_[c]->size()) : 0;
}

template class class_rings<local_ring_t<char*>>;
template class class_rings<ring_queue_mr_mw_t<char*>>;

// ---- shared cache ----------------------------------------------------------------------------

cached_allocator_mt::cached_allocator_mt(i8_allocator_it* backing) : rings_(256, backing) {}

char* cached_allocator_mt::alloc(uint32_t size) {
  if (size >= kAllocCachedLimit) return rings_.backing()->alloc(size);
  if (char* p = rings_.pop(size)) return p;
  const uint32_t bytes = alloc_class_bytes(alloc_size_class(size));
  char* p = rings_.backing()->alloc(bytes);
  if (p) TQN_POISON(p + size, bytes - size);
  return p;
}

void cached_allocator_mt::free(void* p, uint32_t size) {
  if (!p) return;
  if (size < kAllocCachedLimit) {
    if (rings_.push(p, size)) return;
    TQN_UNPOISON(p, alloc_class_bytes(alloc_size_class(size)));
  }
  rings_.backing()->free(p, size);
}

// ---- single-thread cache ---------------------------------------------------------------------

cached_allocator_st::cached_allocator_st(uint32_t capacity, i8_allocator_it* fallback)
    : rings_(capacity, fallback ? fallback : new_i8_allocator_t::instance()) {}

cached_allocator_st::~cached_allocator_st() = default;

char* cached_allocator_st::alloc(uint32_t size) {
  if (size < kAllocCachedLimit) {
    if (char* p = rings_.pop(size)) return p;
    const uint32_t bytes = alloc_class_bytes(alloc_size_class(size));
    char* p = rings_.backing()->alloc(bytes);
    if (p) TQN_POISON(p + size, bytes - size);
    return p;
  }
  return rings_.backing()->alloc(size);
}

void cached_allocator_st::free(void* p, uint32_t size) {
  if (!p) return;
  if (size < kAllocCachedLimit) {
    if (rings_.push(p, size)) return;
    TQN_UNPOISON(p, alloc_class_bytes(alloc_size_class(size)));
  }
  rings_.backing()->free(p, size);
}

// ---- process allocator -----------------------------------------------------------------------

namespace {

using thread_rings = class_rings<local_ring_t<char*>>;

// The calling thread's cache. Plain pointers (no destructor) so that they stay readable while
// the thread's other thread-local objects are destroyed; the guard below empties the cache.
thread_local thread_rings* t_cache = nullptr;
thread_local bool t_cache_closed = false;  // the thread is ending: bypass the cache

struct thread_cache_guard {
  ~thread_cache_guard() {
    tqn_allocator_t::thread_end();
    t_cache_closed = true;  // frees from later thread-exit code go to the shared cache
  }
};
thread_local thread_cache_guard t_guard;

thread_rings* thread_cache() {
  if (t_cache || t_cache_closed) return t_cache;
  (void)&t_guard;  // registers the thread-exit clean-up
  t_cache = new (std::nothrow) thread_rings(256, new_i8_allocator_t::instance());
  if (!t_cache) t_cache_closed = true;  // every request of this thread goes to the shared cache
  return t_cache;
}

}  // namespace

tqn_allocator_t::tqn_allocator_t() : shared_(new_i8_allocator_t::instance()) {}

tqn_allocator_t* tqn_allocator_t::instance() {
  // Lives for the process: chains and timer entries released after library stop return their
  // pieces here.
  static tqn_allocator_t* const alloc = new tqn_allocator_t();
  return alloc;
}

void tqn_allocator_t::destroy_instance() {
  tqn_allocator_t* a = instance();
  if (t_cache) t_cache->drain();
  a->shared_.drain();
}

void tqn_allocator_t::thread_end() {
  thread_rings* c = t_cache;
  t_cache = nullptr;
  delete c;  // drains into the heap; a thread that allocates again gets a new cache
}

char* tqn_allocator_t::alloc(uint32_t size) {
  if (size < kAllocCachedLimit) {
    if (thread_rings* c = thread_cache()) {
      if (char* p = c->pop(size)) return p;
    }
  }
  return shared_.alloc(size);
}

void tqn_allocator_t::free(void* p, uint32_t size) {
  if (!p) return;
  if (size < kAllocCachedLimit) {
    if (thread_rings* c = thread_cache()) {
      if (c->push(p, size)) return;
    }
  }
  shared_.free(p, size);
}

uint32_t tqn_allocator_t::thread_cached(uint32_t c) {
  thread_rings* r = thread_cache();
  return r ? r->cached(c) : 0;
}

}  // namespace tqn
