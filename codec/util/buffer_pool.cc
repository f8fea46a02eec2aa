/*
 * Hands out equal-sized buffers cut from larger blocks and finds a buffer again by a linear search
 * for its address. GetBuffer re-uses a free entry or adds a batch of blocks, and Release makes the
 * entry free again at count 0. Each block counts its referenced buffers, which decides when a
 * retired block can be freed. No lock is taken here, so callers must serialise calls on one pool.
 */
#include "codec/util/buffer_pool.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codec/util/memory.h"

#define HVQ_SITE_BASE 0x3000

namespace ns_util {

// Frees referenced blocks too, so no buffer may be in use once the pool goes.
hvqCNativeCallBack::~hvqCNativeCallBack() {
  for (Block* b : blocks_) {
    AlignedFree(b->memory);
    delete b;
  }
}

int hvqCNativeCallBack::refcount(uintptr_t handle) const {
  for (const Entry& e : entries_) {
    if (e.address == handle && !e.block->retired) return e.count;
  }
  return -1;
}

// Erases from both vectors, so references to entries and iterators over either are invalid
// afterwards.
void hvqCNativeCallBack::FreeBlock(Block* block) {
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [block](const Entry& e) { return e.block == block; }),
                 entries_.end());
  blocks_.erase(std::find(blocks_.begin(), blocks_.end(), block));
  AlignedFree(block->memory);
  delete block;
}

// To be called only when a buffer's count crosses between 0 and 1; a call per reference would keep
// a retired block from ever reaching 0.
void hvqCNativeCallBack::SetReferenced(Entry& e, bool now_referenced) {
  if (now_referenced) ++e.block->referenced;
  else --e.block->referenced;
}

void hvqCNativeCallBack::FreeAll() {
  // A copy is walked because FreeBlock erases from blocks_.
  std::vector<Block*> blocks = blocks_;
  for (Block* b : blocks) {
    if (b->referenced == 0) FreeBlock(b);
    else b->retired = true;
  }
  // Entries of retired blocks stay in entries_ but no longer count here.
  free_count_ = 0;
  total_count_ = 0;
  buffer_size_ = 0;
}

void hvqCNativeCallBack::SetPoolMaximum(int count) {
  FreeAll();
  maximum_ = count;
}

void hvqCNativeCallBack::SetPoolBatch(int count) {
  FreeAll();
  batch_ = count;
}

hvq::Result hvqCNativeCallBack::GetBuffer(uintptr_t* handle, int size, int alignment) {
  if (handle == nullptr) return HVQ_FAIL(hvq::kNullArg);
  if (size <= 0) return 0xffd2ffbdu;
  if (alignment != 32) return 0xffcfffbeu;
  if (size != buffer_size_) {
    FreeAll();
    buffer_size_ = size;
  }
  uintptr_t out = 0;
  auto take = [&](Entry& e) {
    out = e.address;
    e.flags &= ~kFree;
    e.count = 1;
    SetReferenced(e, true);
    --free_count_;
  };
  if (free_count_ > 0) {
    for (Entry& e : entries_) {
      if ((e.flags & kFree) && !e.block->retired) {
        take(e);
        break;
      }
    }
  }
  if (out == 0) {
    if (total_count_ > maximum_) return 0xffb1ffedu;
    // A size of 3110400 gives 12582912 / 3110400 = 4 buffers per block, so a batch of 10 becomes
    // blocks of 4, 4 and 2. A size above kBlockBytes gives 0, raised to one buffer per block;
    // max(batch_, 1) keeps the clamp's bounds in order.
    const int64_t per_block = std::clamp<int64_t>(kBlockBytes / size, 1, std::max(batch_, 1));
    for (int d = 0; d < batch_;) {
      const int64_t e = std::min<int64_t>(per_block, batch_ - d);
      const int64_t bytes = int64_t{size} * e;
      void* memory = bytes > 0 ? AlignedCalloc(bytes, 0, 198) : nullptr;
      if (memory == nullptr) {
        *handle = out;
        return 0xff8bffefu;
      }
      Block* block = new (std::nothrow) Block;
      if (block == nullptr) {
        AlignedFree(memory);
        *handle = out;
        return 0xff8bffefu;
      }
      block->memory = memory;
      block->buffers = static_cast<int>(e);
      blocks_.push_back(block);
      for (int64_t k = 0; k < e; ++k) {
        Entry entry;
        entry.address = reinterpret_cast<uintptr_t>(memory) + static_cast<uintptr_t>(k * size);
        entry.flags = kFree | (k == 0 ? uint32_t{kBlockStart} : 0u);
        entry.block = block;
        entries_.push_back(entry);
        ++free_count_;
        ++total_count_;
        // The reference from back() is used at once, since the next push_back may move the
        // entries.
        if (out == 0) take(entries_.back());
      }
      d += static_cast<int>(e);
    }
  }
  *handle = out;
  return 0;
}

hvq::Result hvqCNativeCallBack::AddRef(uintptr_t handle) {
  if (handle == 0) return 0xff80ffbfu;
  for (Entry& e : entries_) {
    if (e.address == handle) {
      if (e.count <= 0) SetReferenced(e, true);
      ++e.count;
      return 0;
    }
  }
  return 0xff71ffbfu;
}

hvq::Result hvqCNativeCallBack::Release(uintptr_t handle) {
  if (handle == 0) return 0xff6bffbfu;
  for (Entry& e : entries_) {
    if (e.address != handle || e.count <= 0) continue;
    if (--e.count > 0) return 0;
    SetReferenced(e, false);
    Block* block = e.block;
    // A retired buffer does not raise free_count_, which FreeAll has already reset without it.
    if (block->retired) {
      if (block->referenced == 0) FreeBlock(block);
      return 0;
    }
    if (!(e.flags & kFree)) {
      e.flags |= kFree;
      ++free_count_;
    }
    return 0;
  }
  return 0xff57ffbfu;
}

hvqCAllocator* hvqCAllocator::Create(hvqIBufferCallBack* pool) {
  hvqCAllocator* a = new (std::nothrow) hvqCAllocator;
  if (a == nullptr) return nullptr;
  if (pool != nullptr) {
    a->pool_ = pool;
    a->owns_ = 0;
  } else {
    // If this allocation fails the allocator is still returned, with pool_ null; the methods below
    // test for that.
    a->pool_ = new (std::nothrow) hvqCNativeCallBack;
    a->owns_ = 1;
  }
  return a;
}

hvqCAllocator::~hvqCAllocator() {
  if (owns_) delete pool_;
}

void hvqCAllocator::SetMaxBuffers(int count) {
  if (hvqCNativeCallBack* p = native_pool()) p->SetPoolMaximum(count);
}

void hvqCAllocator::SetBatch(int count) {
  if (hvqCNativeCallBack* p = native_pool()) p->SetPoolBatch(count);
}

uintptr_t hvqCAllocator::Alloc(int size) {
  if (pool_ == nullptr) return 0;
  // Starts at 0 so that a failed call which writes no handle reads as failure; the result code
  // itself is dropped.
  uintptr_t handle = 0;
  pool_->GetBuffer(&handle, size, 32);
  return handle;
}

hvq::Result hvqCAllocator::AddRef(uintptr_t handle) {
  if (pool_ == nullptr) return 0xfef3ffbfu;
  if (owns_ || handle == 0) return 0;
  return pool_->AddRef(handle);
}

hvq::Result hvqCAllocator::Release(uintptr_t handle, int native_skip) {
  if (pool_ == nullptr) return 0xfee2ffbfu;
  if (native_skip && owns_) return 0;
  if (handle == 0) return 0;
  return pool_->Release(handle);
}

}  // namespace ns_util

#undef HVQ_SITE_BASE
