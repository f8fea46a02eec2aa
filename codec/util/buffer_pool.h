// Picture buffer pools: ns_util::hvqCNativeCallBack, the codec's own pool of 32-byte aligned
// buffers of one size with a reference count per buffer, and ns_util::hvqCAllocator, the small
// object through which pictures reach either that pool or a pool the host application supplies.
//
// Size changes: when the pool is asked for a new buffer size it retires every block of the old
// size. A retired block whose buffers are all unreferenced is freed at once; one that still has
// a referenced buffer stays allocated (its buffers are never handed out again) and is freed when
// its last buffer is released, so a picture still holding an old buffer never points into freed
// memory.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/api/hvq_codec.h"

namespace ns_util {

class hvqCNativeCallBack : public hvqIBufferCallBack {
 public:
  hvqCNativeCallBack() = default;
  ~hvqCNativeCallBack() override;
  hvqCNativeCallBack(const hvqCNativeCallBack&) = delete;
  hvqCNativeCallBack& operator=(const hvqCNativeCallBack&) = delete;

  hvq::Result GetBuffer(uintptr_t* handle, int size, int alignment) override;
  hvq::Result AddRef(uintptr_t handle) override;
  hvq::Result Release(uintptr_t handle) override;

  // Retires every block (freed now when unreferenced, else at its last release); counts and
  // buffer size go to 0, maximum and batch stay.
  void FreeAll();
  void SetPoolMaximum(int count);
  void SetPoolBatch(int count);

  int maximum() const { return maximum_; }
  int batch() const { return batch_; }
  int free_count() const { return free_count_; }
  int total_count() const { return total_count_; }
  int buffer_size() const { return buffer_size_; }
  // Memory blocks currently allocated (live and retired); for tests and statistics.
  int block_count() const { return static_cast<int>(blocks_.size()); }
  int refcount(uintptr_t handle) const;

  static constexpr int64_t kBlockBytes = 12582912;  // 12 MiB per memory block at most

 private:
  enum : uint32_t { kFree = 0x1, kBlockStart = 0x80 };
  struct Block {
    void* memory = nullptr;
    int buffers = 0;
    int referenced = 0;  // buffers of the block with a count above 0
    bool retired = false;
  };
  struct Entry {
    uintptr_t address = 0;
    int32_t count = 0;
    uint32_t flags = 0;
    Block* block = nullptr;
  };

  void FreeBlock(Block* block);
  void SetReferenced(Entry& e, bool now_referenced);

  std::vector<Entry> entries_;  // in creation order
  std::vector<Block*> blocks_;
  int maximum_ = 0;
  int batch_ = 0;
  int free_count_ = 0;
  int total_count_ = 0;
  int buffer_size_ = 0;
};

class hvqCAllocator {
 public:
  // With a pool: uses it (not owned). Without: creates a native pool and owns it. Null only
  // when the allocator itself cannot be allocated.
  static hvqCAllocator* Create(hvqIBufferCallBack* pool);
  virtual ~hvqCAllocator();

  void SetMaxBuffers(int count);  // only for an owned native pool
  void SetBatch(int count);       // only for an owned native pool
  // A buffer of size bytes (alignment 32) or 0.
  uintptr_t Alloc(int size);
  hvq::Result AddRef(uintptr_t handle);
  // With native_skip set, an owned native pool is left alone (0).
  hvq::Result Release(uintptr_t handle, int native_skip);

  hvqIBufferCallBack* pool() const { return pool_; }
  bool owns_pool() const { return owns_ != 0; }
  hvqCNativeCallBack* native_pool() const {
    return owns_ ? static_cast<hvqCNativeCallBack*>(pool_) : nullptr;
  }

 private:
  hvqCAllocator() = default;
  hvqIBufferCallBack* pool_ = nullptr;
  int owns_ = 0;
};

}  // namespace ns_util
