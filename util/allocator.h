// Allocators of small pieces. Callers always pass the size back when they free, so no piece
// carries a header.
//
// The process allocator (tqn_allocator_t::instance) keeps freed pieces below 4096 bytes in eight
// size classes: a per-thread cache that needs no lock, backed by a process-wide cache of eight
// locked rings, backed by the heap. Classes: 0 for [0, 31], then c = floor(log2(size / 32)) + 1,
// so class c covers [32 << (c - 1), (32 << c) - 1] and a heap piece of class c has 32 << c bytes.
//
// Lifetime: the heap allocator and the process allocator objects live until the process ends,
// so pieces freed late (after library stop, from static destructors) never reach a destroyed
// object; destroy_instance() only empties the caches. A thread's cache is emptied into the heap
// when the thread ends, whether or not it is a tqn thread.
//
// In AddressSanitizer builds every cached piece is poisoned and a handed-out piece is open only
// for its requested size, so use-after-free and overflows stay visible through the caches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "util/lock.h"
#include "util/ring_queue.h"

namespace tqn {

class i8_allocator_it : public safe_class<i8_allocator_it, thread_mutex_recursive> {
 public:
  virtual ~i8_allocator_it() = default;
  // A piece of at least size bytes, or null.
  virtual char* alloc(uint32_t size) = 0;
  // Returns a piece; size is the size it was allocated with. Null is ignored.
  virtual void free(void* p, uint32_t size) = 0;
};

constexpr uint32_t kAllocClasses = 8;
constexpr uint32_t kAllocCachedLimit = 4096;  // sizes from here on always reach the heap

// Class of a size below 4096 (one table read).
uint32_t alloc_size_class(uint32_t size);
// Bytes of a class's heap pieces: 32 << c.
constexpr uint32_t alloc_class_bytes(uint32_t c) { return 32u << c; }
// Nodes of a class's ring for a base count: max(base >> c, 64).
constexpr uint32_t alloc_ring_nodes(uint32_t base, uint32_t c) {
  return (base >> c) > 64 ? (base >> c) : 64;
}

// The heap: non-throwing array new and delete. A process singleton that is never destroyed.
class new_i8_allocator_t : public i8_allocator_it {
 public:
  static new_i8_allocator_t* instance();

  char* alloc(uint32_t size) override;
  void free(void* p, uint32_t size) override;
  uint32_t page_size() const { return page_size_; }

 private:
  new_i8_allocator_t();
  uint32_t page_size_;
};

// The ring of one thread's cache: only its thread touches it, so it needs neither a lock nor
// atomic positions.
template <class T>
class local_ring_t : public no_copy {
 public:
  explicit local_ring_t(size_t n) : n_(n < 1 ? 1 : n), slots_(new (std::nothrow) T[n_]) {
    if (!slots_) n_ = 1;
  }
  ~local_ring_t() { delete[] slots_; }
  bool push(T v) {
    const size_t next = w_ + 1 == n_ ? 0 : w_ + 1;
    if (next == r_) return false;
    slots_[w_] = v;
    w_ = next;
    return true;
  }
  bool pop(T* out) {
    if (r_ == w_) return false;
    *out = slots_[r_];
    r_ = r_ + 1 == n_ ? 0 : r_ + 1;
    return true;
  }
  size_t size() const { return w_ >= r_ ? w_ - r_ : n_ - r_ + w_; }
  bool valid() const { return slots_ != nullptr; }

 private:
  size_t n_;
  T* slots_;
  size_t r_ = 0;
  size_t w_ = 0;
};

// Size-class rings of one kind in front of a backing allocator.
template <typename Ring>
class class_rings : public no_copy {
 public:
  class_rings(uint32_t base_nodes, i8_allocator_it* backing);
  ~class_rings();

  // A cached piece of the size's class (opened for size bytes), or null when the ring is empty.
  char* pop(uint32_t size);
  // Caches the piece; false when the class's ring is full.
  bool push(void* p, uint32_t size);
  // Returns every cached piece to the backing allocator.
  void drain();
  // Pieces cached in a class.
  uint32_t cached(uint32_t c) const;
  i8_allocator_it* backing() const { return backing_; }

 private:
  i8_allocator_it* backing_;
  Ring* rings_[kAllocClasses];
};

// The process-wide shared cache: eight locked rings of 256, 128, 64, ... 64 nodes.
class cached_allocator_mt : public i8_allocator_it {
 public:
  explicit cached_allocator_mt(i8_allocator_it* backing);

  char* alloc(uint32_t size) override;
  void free(void* p, uint32_t size) override;
  void drain() { rings_.drain(); }
  uint32_t cached(uint32_t c) const { return rings_.cached(c); }

 private:
  class_rings<ring_queue_mr_mw_t<char*>> rings_;
};

// A cache for one thread (no lock) with its own fallback allocator.
class cached_allocator_st : public i8_allocator_it {
 public:
  // capacity: the base node count (class c gets max(capacity >> c, 64) nodes); fallback: where
  // misses and overflows go (the heap allocator when null).
  explicit cached_allocator_st(uint32_t capacity = 256, i8_allocator_it* fallback = nullptr);
  ~cached_allocator_st() override;

  char* alloc(uint32_t size) override;
  void free(void* p, uint32_t size) override;
  uint32_t cached(uint32_t c) const { return rings_.cached(c); }

 private:
  class_rings<local_ring_t<char*>> rings_;
};

// The process allocator.
class tqn_allocator_t : public i8_allocator_it,
                        public safe_class<tqn_allocator_t, thread_mutex_recursive> {
 public:
  // The process allocator, made on first use; the same object for the whole process.
  static tqn_allocator_t* instance();
  // Library stop: returns every piece of the shared rings and of the calling thread's cache to
  // the heap. The object stays usable (late frees of chains and timers land here).
  static void destroy_instance();
  // Thread end: returns the calling thread's cached pieces to the heap and drops its cache (a
  // later allocation on the thread makes a new one). Runs by itself when any thread ends; the
  // tqn thread loop may call it earlier.
  static void thread_end();

  char* alloc(uint32_t size) override;
  void free(void* p, uint32_t size) override;

  // Diagnostics for tests: pieces cached in a class by the calling thread / the shared rings.
  uint32_t thread_cached(uint32_t c);
  uint32_t shared_cached(uint32_t c) const { return shared_.cached(c); }

 private:
  tqn_allocator_t();
  cached_allocator_mt shared_;
};

}  // namespace tqn
