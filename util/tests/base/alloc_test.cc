/*
 * Checks the pooled allocator: how sizes map to classes, and how a freed piece moves from the
 * thread's ring to the shared ring and then to the heap. The allocator is one process-wide
 * instance, so tests that count shared pieces first empty it with destroy_instance. Tests that
 * count a thread's own pieces run on a new thread, whose cache starts empty. Every free must name
 * a size of the same class as the allocation, since the size chooses the ring.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "util/allocator.h"
#include "util/bits.h"

namespace {

using tqn::tqn_allocator_t;

// 0 has no logarithm; the function is expected to give 0 for it, the same as for 1.
TEST(FloorLog2, Values) {
  const struct { unsigned n, want; } cases[] = {
      {0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {127, 6}, {128, 7}, {0xFFFFFFFFu, 31}};
  for (const auto& c : cases) EXPECT_EQ(tqn::floor_log2(c.n), c.want) << c.n;
}

// Pairs sit on both sides of each boundary. A size equal to a power of two already belongs to the
// next class, so 63 is class 1 and 64 is class 2; from 32 on the class equals floor_log2(size) -
// 4.
TEST(Allocator, SizeClasses) {
  const struct { uint32_t size, cls; } cases[] = {
      {0, 0},    {31, 0},   {32, 1},   {63, 1},   {64, 2},   {127, 2},  {128, 3},
      {255, 3},  {256, 4},  {511, 4},  {512, 5},  {1023, 5}, {1024, 6}, {2047, 6},
      {2048, 7}, {4095, 7}};
  for (const auto& c : cases) {
    EXPECT_EQ(tqn::alloc_size_class(c.size), c.cls) << c.size;
    EXPECT_GE(tqn::alloc_class_bytes(c.cls), c.size);
  }
  // The node count halves with each class, 256, 128, 64, but does not go below 64, as class 7
  // shows.
  EXPECT_EQ(tqn::alloc_ring_nodes(256, 0), 256u);
  EXPECT_EQ(tqn::alloc_ring_nodes(256, 1), 128u);
  EXPECT_EQ(tqn::alloc_ring_nodes(256, 2), 64u);
  EXPECT_EQ(tqn::alloc_ring_nodes(256, 7), 64u);
}

// Each test runs on a thread of its own so that it starts with an empty thread cache.
template <typename F>
void on_fresh_thread(F fn) {
  // The join makes sure the thread has ended, and its cache with it, before the caller goes on. A
  // failing ASSERT inside fn leaves only fn, not the test.
  std::thread t(fn);
  t.join();
}

TEST(Allocator, FreedPieceReturnsOnlyForItsClass) {
  on_fresh_thread([] {
    tqn_allocator_t* a = tqn_allocator_t::instance();
    char* p31 = a->alloc(31);
    ASSERT_NE(p31, nullptr);
    std::memset(p31, 0xAB, 31);
    a->free(p31, 31);
    char* p32 = a->alloc(32);
    EXPECT_NE(p32, p31);  // class 1 never gets a class-0 piece
    // 20 and 31 are both class 0, so the piece freed above can serve this smaller request.
    char* again = a->alloc(20);
    EXPECT_EQ(again, p31);  // the thread cache hands back its last class-0 piece
    a->free(again, 20);
    a->free(p32, 32);
  });
}

TEST(Allocator, ThreadRingThenSharedRingThenHeap) {
  on_fresh_thread([] {
    tqn_allocator_t* a = tqn_allocator_t::instance();
    // The instance pointer stays in use afterwards: the call empties the rings without making a
    // invalid.
    tqn_allocator_t::destroy_instance();  // empty shared rings
    const uint32_t shared_before = a->shared_cached(0);
    ASSERT_EQ(shared_before, 0u);
    std::vector<char*> pieces;
    // 255 pieces for the thread's ring, 255 for the shared one and 10 more that fit in neither.
    // All are allocated before the first free, so none is a recycled piece.
    for (int i = 0; i < 255 + 255 + 10; ++i) pieces.push_back(a->alloc(16));
    for (char* p : pieces) ASSERT_NE(p, nullptr);
    for (int i = 0; i < 255; ++i) a->free(pieces[i], 16);
    EXPECT_EQ(a->thread_cached(0), 255u);
    EXPECT_EQ(a->shared_cached(0), 0u);
    a->free(pieces[255], 16);  // the 256th goes to the shared ring
    EXPECT_EQ(a->thread_cached(0), 255u);
    EXPECT_EQ(a->shared_cached(0), 1u);
    // 264 pieces remain: 254 fill the shared ring up to 255 and the last 10 overflow.
    for (size_t i = 256; i < pieces.size(); ++i) a->free(pieces[i], 16);
    EXPECT_EQ(a->shared_cached(0), 255u);  // the rest reached the heap
    tqn_allocator_t::destroy_instance();
    EXPECT_EQ(a->shared_cached(0), 0u);
    // destroy_instance also empties the ring of the thread that calls it.
    EXPECT_EQ(a->thread_cached(0), 0u);
  });
}

// 4096 is the first size outside the classes and leaves no trace in any ring, while 4095 is the
// largest cached size and lands in class 7.
TEST(Allocator, LargePiecesReachTheHeap) {
  on_fresh_thread([] {
    tqn_allocator_t* a = tqn_allocator_t::instance();
    char* p = a->alloc(4096);
    ASSERT_NE(p, nullptr);
    std::memset(p, 1, 4096);
    a->free(p, 4096);
    for (uint32_t c = 0; c < tqn::kAllocClasses; ++c) EXPECT_EQ(a->thread_cached(c), 0u);
    char* q = a->alloc(4095);
    ASSERT_NE(q, nullptr);
    std::memset(q, 2, 4095);
    a->free(q, 4095);
    EXPECT_EQ(a->thread_cached(7), 1u);
  });
}

TEST(Allocator, EndingThreadEmptiesItsCache) {
  tqn_allocator_t* a = tqn_allocator_t::instance();
  tqn_allocator_t::destroy_instance();
  on_fresh_thread([a] {
    std::vector<char*> v;
    for (int i = 0; i < 100; ++i) v.push_back(a->alloc(100));
    for (char* p : v) a->free(p, 100);
    // 100 bytes are class 2, whose ring of 64 nodes holds 63 pieces.
    EXPECT_EQ(a->thread_cached(2), 64u - 1);
  });
  // 63 stayed in the thread's ring and were returned to the heap at its end; the rest are shared.
  EXPECT_EQ(a->shared_cached(2), 100u - 63);
  tqn_allocator_t::destroy_instance();
}

TEST(Allocator, CrossThreadFreesUnderContention) {
  // Producers allocate, consumers on other threads free: pieces migrate between thread caches
  // through the shared rings.
  tqn_allocator_t* a = tqn_allocator_t::instance();
  constexpr int kThreads = 4;
  constexpr int kRounds = 3000;
  // Sized before the threads start, and each producer appends only to its own entry, so no lock is
  // needed. The joins separate filling from reading.
  std::vector<std::vector<char*>> handoff(kThreads);
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t) {
    ts.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        // Sizes run from 32 to 4031 and can be computed again from i and t: round 2 of thread 1
        // gives 32 + 175 = 207, which is class 3.
        const uint32_t size = 32u + static_cast<uint32_t>((i * 37 + t * 101) % 4000);
        char* p = a->alloc(size);
        ASSERT_NE(p, nullptr);
        std::memset(p, t, size);
        handoff[t].push_back(p);
      }
    });
  }
  for (auto& th : ts) th.join();
  ts.clear();
  for (int t = 0; t < kThreads; ++t) {
    ts.emplace_back([&, t] {
      // Each consumer frees its neighbour's pieces, so none goes back to the thread that allocated
      // it.
      const int owner = (t + 1) % kThreads;
      int i = 0;
      for (char* p : handoff[owner]) {
        const uint32_t size = 32u + static_cast<uint32_t>((i * 37 + owner * 101) % 4000);
        // The last byte still holds the producer's number unless two live pieces overlapped or the
        // sizes disagree.
        EXPECT_EQ(static_cast<unsigned char>(p[size - 1]), owner);
        a->free(p, size);
        ++i;
      }
    });
  }
  for (auto& th : ts) th.join();
}

// 40 and 50 share class 1, so the second request gets the cached piece back; 10000 lies beyond the
// classes and takes the fallback.
TEST(Allocator, SingleThreadCacheWithFallback) {
  tqn::cached_allocator_st st(64);
  char* p = st.alloc(40);
  ASSERT_NE(p, nullptr);
  st.free(p, 40);
  EXPECT_EQ(st.cached(1), 1u);
  EXPECT_EQ(st.alloc(50), p);
  st.free(p, 50);
  char* big = st.alloc(10000);
  ASSERT_NE(big, nullptr);
  st.free(big, 10000);
}

#if defined(__SANITIZE_ADDRESS__)
// EXPECT_DEATH runs its block in a child process, so the sanitizer's abort does not end the test
// run. The volatile access keeps the compiler from dropping the read.
TEST(AllocatorDeathTest, CachedPieceIsPoisoned) {
  EXPECT_DEATH(
      {
        tqn_allocator_t* a = tqn_allocator_t::instance();
        char* p = a->alloc(40);
        a->free(p, 40);
        volatile char c = p[0];  // use after free through the cache
        (void)c;
      },
      "use-after-poison");
  // The limit is the requested size, not the size of the class: byte 40 is the first one past the
  // request.
  EXPECT_DEATH(
      {
        tqn_allocator_t* a = tqn_allocator_t::instance();
        char* p = a->alloc(40);
        volatile char* v = p;
        v[40] = 1;  // past the requested size, inside the 64-byte piece
      },
      "use-after-poison");
}
#endif

}  // namespace
