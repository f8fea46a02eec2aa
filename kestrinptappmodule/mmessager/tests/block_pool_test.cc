// The pool of fixed-size blocks the buddy records come from: blocks and slabs handed out and
// given back, the one empty slab kept, several threads at once, and the buddy records themselves.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "kestrinptappmodule/mmessager/MMBlockPool.h"
#include "kestrinptappmodule/mmessager/MMOrvaBuddy.h"
#include "kestrinptappmodule/mmessager/MMVCardMgr.h"
#include "kestrinptappmodule/mmessager/testing/MessengerDataDoubles.h"

namespace ns_orva_messager {
namespace {

TEST(FixedBlockPoolTest, BlocksAreDistinctAlignedAndWholeAndSlabsFollowTheCount) {
  CFixedBlockPool pool(100, 4);
  std::vector<void*> blocks;
  for (int i = 0; i < 10; ++i) {
    void* b = pool.Allocate();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % alignof(std::max_align_t), 0u);
    std::memset(b, i, 100);  // every byte of the block is the caller's
    blocks.push_back(b);
  }
  EXPECT_EQ(std::set<void*>(blocks.begin(), blocks.end()).size(), 10u);
  for (int i = 0; i < 10; ++i) {
    const auto* bytes = static_cast<const unsigned char*>(blocks[static_cast<size_t>(i)]);
    for (int k = 0; k < 100; ++k) ASSERT_EQ(bytes[k], i) << "block " << i << " overlaps another";
  }
  EXPECT_EQ(pool.BlocksInUse(), 10u);
  EXPECT_EQ(pool.SlabCount(), 3u);  // 4 + 4 + 2
  pool.Free(nullptr);
  EXPECT_EQ(pool.BlocksInUse(), 10u);
  for (void* b : blocks) pool.Free(b);
}

TEST(FixedBlockPoolTest, EmptySlabsGoBackButOneIsKept) {
  CFixedBlockPool pool(64, 8);
  std::vector<void*> blocks;
  for (int i = 0; i < 8 * 5; ++i) blocks.push_back(pool.Allocate());
  EXPECT_EQ(pool.SlabCount(), 5u);
  for (void* b : blocks) pool.Free(b);
  EXPECT_EQ(pool.BlocksInUse(), 0u);
  EXPECT_EQ(pool.SlabCount(), 1u);
  // The kept slab serves the next blocks; a ninth takes a new slab.
  blocks.clear();
  for (int i = 0; i < 8; ++i) blocks.push_back(pool.Allocate());
  EXPECT_EQ(pool.SlabCount(), 1u);
  blocks.push_back(pool.Allocate());
  EXPECT_EQ(pool.SlabCount(), 2u);
  for (void* b : blocks) pool.Free(b);
  EXPECT_EQ(pool.SlabCount(), 1u);
}

TEST(FixedBlockPoolTest, AFreedBlockIsHandedOutAgainAndAFullSlabTakesBlocksBack) {
  CFixedBlockPool pool(48, 2);
  void* a = pool.Allocate();
  void* b = pool.Allocate();  // the first slab is full now
  void* c = pool.Allocate();
  EXPECT_EQ(pool.SlabCount(), 2u);
  pool.Free(a);  // the full slab has room again
  void* d = pool.Allocate();
  EXPECT_EQ(d, a);
  void* e = pool.Allocate();
  EXPECT_EQ(pool.SlabCount(), 2u);  // c's slab had the room
  for (void* p : {b, c, d, e}) pool.Free(p);
  EXPECT_EQ(pool.BlocksInUse(), 0u);
  EXPECT_EQ(pool.SlabCount(), 1u);
}

TEST(FixedBlockPoolTest, SeveralThreadsAtOnce) {
  CFixedBlockPool pool(200, 16);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&pool, t] {
      for (int round = 0; round < 50; ++round) {
        std::vector<unsigned char*> mine;
        for (int i = 0; i < 40; ++i) {
          auto* b = static_cast<unsigned char*>(pool.Allocate());
          std::memset(b, t, 200);
          mine.push_back(b);
        }
        for (unsigned char* b : mine) {
          for (int k = 0; k < 200; ++k) ASSERT_EQ(b[k], t);
          pool.Free(b);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(pool.BlocksInUse(), 0u);
  EXPECT_EQ(pool.SlabCount(), 1u);
}

#if defined(__SANITIZE_ADDRESS__)
// A block given back is poisoned, so a read or write through a stale pointer is reported as the
// heap's own blocks are; a block handed out is the caller's again, all of it.
TEST(FixedBlockPoolTest, AFreedBlockIsPoisonedUntilHandedOutAgain) {
  CFixedBlockPool pool(64, 4);
  auto* keep = static_cast<char*>(pool.Allocate());
  auto* block = static_cast<char*>(pool.Allocate());
  EXPECT_EQ(__asan_region_is_poisoned(block, 64), nullptr);
  pool.Free(block);
  for (int k : {0, 8, 63}) EXPECT_TRUE(__asan_address_is_poisoned(block + k)) << k;
  auto* again = static_cast<char*>(pool.Allocate());
  ASSERT_EQ(again, block);
  EXPECT_EQ(__asan_region_is_poisoned(again, 64), nullptr);
  // The blocks not yet cut are no one's either.
  EXPECT_TRUE(__asan_address_is_poisoned(again + pool.BlockBytes() + 64));
  pool.Free(again);
  pool.Free(keep);
}
#endif

TEST(FixedBlockPoolTest, BuddyRecordsComeFromThePoolAndDerivedRecordsFromTheHeap) {
  testing::MsgContextDouble owner;
  std::vector<COrvaBuddy*> buddies;
  for (int i = 0; i < 200; ++i) {
    COrvaBuddy* b = i % 2 ? COrvaBuddy::CreateOrvaBuddy(&owner) : new COrvaBuddy;
    ASSERT_NE(b, nullptr);
    orva_data::BuddyDBRecord_s row;
    row.jid = Jvt::CStringW(L"u" + std::to_wstring(i) + L"@x");
    row.firstName = L"Ann";
    b->ReadFrom(row);
    buddies.push_back(b);
  }
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(buddies[static_cast<size_t>(i)]->GetJid(), Jvt::CStringW(L"u" + std::to_wstring(i) + L"@x"));
  }
  // Freed through the interface the record deletes itself through.
  for (COrvaBuddy* b : buddies) delete static_cast<IOrvaBuddyExt*>(b);
  // A record of a derived class is larger and comes from the heap: made and freed whole.
  auto* mine = new COrvaVCardMgrMyself;
  mine->SetAltPhoneNumber(L"+1 555");
  EXPECT_EQ(mine->GetAltPhoneNumber(), L"+1 555");
  delete static_cast<COrvaBuddy*>(mine);
}

}  // namespace
}  // namespace ns_orva_messager
