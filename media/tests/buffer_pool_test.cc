/*
 * Checks the size arithmetic of aligned memory blocks and the way buffer pools choose, grow and
 * take back buffers. Alloc hands a buffer out with one reference, and the last Release returns it
 * to the pool's free list, or drops it in the factory's case. The tests follow this cycle through
 * FreeCount, HandedOut and Created. Many pools use alignment 1, where capacity equals the
 * requested size and the choice of buffer is easy to read.
 */
#include "media/base/buffer_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace Pelam {
namespace buffer_pool_test_cases {
namespace {

TEST(AlignedMem, ReserveAndSetSizeFollowTheBlockSize) {
  CHeapMem m(64);
  ASSERT_TRUE(m.Reserve(100));
  // The size is rounded up to the alignment and one more alignment is added, which leaves room to
  // align the data pointer.
  EXPECT_EQ(m.Capacity(), 192u);  // 64 + 128
  EXPECT_EQ(reinterpret_cast<uintptr_t>(m.Data()) % 64, 0u);
  uint8_t* block = m.Data();
  // 120 also rounds up to 128, so the block stays where it is; the smaller size after it does not
  // shrink the block either.
  ASSERT_TRUE(m.SetSize(120));
  EXPECT_EQ(m.Data(), block);
  EXPECT_EQ(m.Capacity(), 192u);
  ASSERT_TRUE(m.SetSize(60));
  EXPECT_EQ(m.Capacity(), 192u);
  EXPECT_EQ(m.Size(), 60u);
  ASSERT_TRUE(m.SetSize(200));  // needs 64 + 256 = 320
  EXPECT_EQ(m.Capacity(), 320u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(m.Data()) % 64, 0u);
}

TEST(AlignedMem, CompareAndOverflow) {
  CHeapMem m(64);
  ASSERT_TRUE(m.Reserve(100));
  uint32_t diff = 7;
  EXPECT_EQ(m.Compare(128, &diff), 0);  // 64 + 128 = 192, exact
  EXPECT_EQ(diff, 0u);
  // The result is 1 when the block is larger than needed, -1 when too small; diff is the distance,
  // here 192 - 128 = 64.
  EXPECT_EQ(m.Compare(10, &diff), 1);  // 64 + 64 = 128
  EXPECT_EQ(diff, 64u);
  EXPECT_EQ(m.Compare(129, &diff), -1);  // 64 + 192 = 256
  EXPECT_EQ(diff, 64u);
  EXPECT_EQ(m.Compare(0xFFFFFFF0u, &diff), -1);
  EXPECT_FALSE(m.Reserve(0xFFFFFFF0u));
  // A failed Reserve does not keep the earlier block.
  EXPECT_EQ(m.Data(), nullptr);
  uint32_t b = 0;
  EXPECT_TRUE(BlockSizeFor(0xFFFFFFFFu, 1, &b));
  EXPECT_EQ(b, 0xFFFFFFFFu);
  // The largest multiple of 64 in 32 bits is 0xFFFFFFC0; one more rounds up past the range.
  EXPECT_FALSE(BlockSizeFor(0xFFFFFFC1u, 64, &b));
}

// Free buffers of the given capacities (alignment 1, so block size == request), front first.
void FillPool(CSimpleBufferPoolBase& pool, const std::vector<uint32_t>& capacities) {
  // All buffers are held before any is released, otherwise the pool could serve a later request
  // with an earlier buffer.
  std::vector<CSimpleBuffer*> held;
  for (uint32_t c : capacities) held.push_back(pool.Alloc(c));
  // Release in reverse so the first capacity ends at the front of the list.
  for (auto it = held.rbegin(); it != held.rend(); ++it) (*it)->Release();
}

TEST(BufferPool, MostSharingPicksExactThenSmallestSpareThenSmallest) {
  CSimpleBufferPoolMostSharing pool(1);
  FillPool(pool, {400, 300, 200});
  ASSERT_EQ(pool.FreeCount(), 3u);
  // 400 would leave 150 spare and 300 only 50, while 200 is too small.
  CSimpleBuffer* b = pool.Alloc(250);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Capacity(), 300u);
  b->Release();

  CSimpleBuffer* big = pool.Alloc(500);  // nothing fits: the smallest one grows
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->Capacity(), 500u);
  EXPECT_EQ(pool.FreeCount(), 2u);
  CSimpleBuffer* exact = pool.Alloc(400);
  EXPECT_EQ(exact->Capacity(), 400u);
  EXPECT_EQ(pool.Created(), 3u);
  big->Release();
  exact->Release();
}

TEST(BufferPool, StrictSizeTakesOnlyAnExactFit) {
  CSimpleBufferPoolStrictSize pool(1);
  FillPool(pool, {400, 300});
  CSimpleBuffer* b = pool.Alloc(250);
  // The free 300 would hold 250 bytes, but a third buffer is created instead.
  EXPECT_EQ(pool.Created(), 3u);
  CSimpleBuffer* c = pool.Alloc(300);
  EXPECT_EQ(pool.Created(), 3u);
  EXPECT_EQ(c->Capacity(), 300u);
  b->Release();
  c->Release();
}

TEST(BufferPool, ReferencesAndCounts) {
  CSimpleBufferPoolMostSharing pool(16);
  CSimpleBuffer* b = pool.Alloc(64);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->RefCount(), 1);
  EXPECT_EQ(b->Length(), 0u);
  EXPECT_EQ(pool.HandedOut(), 1u);
  b->AddRef();
  EXPECT_EQ(b->Release(), 1u);
  EXPECT_EQ(pool.FreeCount(), 0u);
  EXPECT_EQ(b->Release(), 0u);
  EXPECT_EQ(pool.FreeCount(), 1u);
  EXPECT_EQ(pool.HandedOut(), 0u);
  EXPECT_EQ(b->RefCount(), 1);  // free buffers sit in the list with count 1

  CSimpleBuffer* again = pool.Alloc(64);
  EXPECT_EQ(again, b);
  // A length above the 64 bytes requested is refused and the old length stays.
  EXPECT_FALSE(again->SetLength(65));
  EXPECT_EQ(again->Length(), 0u);
  EXPECT_TRUE(again->SetLength(64));
  again->Release();
  EXPECT_EQ(pool.Alloc(64)->Length(), 0u);  // reset when handed out again
  // The call above took the same single buffer again, so this Release gives that reference back.
  b->Release();
}

TEST(BufferPool, OverflowingRequestLeavesTheBufferInTheFreeList) {
  CSimpleBufferPoolMostSharing pool(64);
  pool.Alloc(100)->Release();
  ASSERT_EQ(pool.FreeCount(), 1u);
  // The request fails without losing the free buffer or counting a new one.
  EXPECT_EQ(pool.Alloc(0xFFFFFFF0u), nullptr);
  EXPECT_EQ(pool.FreeCount(), 1u);
  EXPECT_EQ(pool.HandedOut(), 0u);
  EXPECT_EQ(pool.Created(), 1u);
}

TEST(BufferPool, FactoryKeepsNothing) {
  CSimpleBufferFactory factory(32);
  CSimpleBuffer* a = factory.Alloc(10);
  CSimpleBuffer* b = factory.Alloc(10);
  EXPECT_NE(a, b);
  EXPECT_EQ(factory.Created(), 2u);
  a->Release();
  b->Release();
  EXPECT_EQ(factory.FreeCount(), 0u);
  EXPECT_EQ(factory.Alloc(0xFFFFFFF0u), nullptr);
}

TEST(BufferPool, ReleaseBufferList) {
  CSimpleBufferPoolMostSharing pool(1);
  // The null entry checks that empty slots are skipped.
  std::vector<CSimpleBuffer*> list{pool.Alloc(1), pool.Alloc(2), nullptr};
  ReleaseBufferList(list);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(pool.FreeCount(), 2u);
  EXPECT_EQ(pool.HandedOut(), 0u);
}

}  // namespace
}  // namespace buffer_pool_test_cases
}  // namespace Pelam
