#include "kestrinptappmodule/mmessager/MMBlockPool.h"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define MM_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define MM_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define MM_POOL_POISON(p, n) ((void)(p), (void)(n))
#define MM_POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace ns_orva_messager {
namespace {

constexpr std::size_t kPoolAlign = alignof(std::max_align_t);

constexpr std::size_t RoundUpToPoolAlign(std::size_t n) { return (n + kPoolAlign - 1) / kPoolAlign * kPoolAlign; }

}  // namespace

// A slab: this header, then the blocks, each after a header naming its slab so a block finds
// its slab when it is given back. Blocks are cut in order as they are first needed; a block
// given back goes on the slab's free list.
struct CFixedBlockPool::Slab {
  Slab* prev = nullptr;  // in the list of slabs with room
  Slab* next = nullptr;
  Slab* prevAll = nullptr;
  Slab* nextAll = nullptr;
  FreeBlock* free = nullptr;
  std::size_t used = 0;  // blocks handed out
  std::size_t cut = 0;   // blocks cut so far
  bool linked = false;
};

struct CFixedBlockPool::FreeBlock {
  FreeBlock* next;
};

namespace {

struct alignas(alignof(std::max_align_t)) PoolBlockHeader {
  void* slab;
};

constexpr std::size_t kSlabHeaderBytes = 128;

}  // namespace

CFixedBlockPool::CFixedBlockPool(std::size_t blockBytes, std::size_t blocksPerSlab)
    : m_blockBytes(blockBytes),
      m_strideBytes(sizeof(PoolBlockHeader) +
                    RoundUpToPoolAlign(blockBytes < sizeof(FreeBlock) ? sizeof(FreeBlock) : blockBytes)),
      m_blocksPerSlab(blocksPerSlab == 0 ? 1 : blocksPerSlab) {
  static_assert(sizeof(Slab) <= kSlabHeaderBytes && kSlabHeaderBytes % kPoolAlign == 0);
}

CFixedBlockPool::~CFixedBlockPool() {
  for (Slab* s = m_all; s;) {
    Slab* next = s->nextAll;
    MM_POOL_UNPOISON(reinterpret_cast<char*>(s) + kSlabHeaderBytes, m_strideBytes * m_blocksPerSlab);
    s->~Slab();
    std::free(s);
    s = next;
  }
}

CFixedBlockPool::Slab* CFixedBlockPool::NewSlab() {
  const std::size_t bytes = kSlabHeaderBytes + m_strideBytes * m_blocksPerSlab;
  void* memory = std::malloc(bytes);
  if (!memory) return nullptr;
  Slab* slab = new (memory) Slab;
  // Nothing reads the blocks before they are cut.
  MM_POOL_POISON(static_cast<char*>(memory) + kSlabHeaderBytes, bytes - kSlabHeaderBytes);
  slab->nextAll = m_all;
  if (m_all) m_all->prevAll = slab;
  m_all = slab;
  ++m_slabs;
  return slab;
}

void CFixedBlockPool::Link(Slab* slab) {
  slab->prev = nullptr;
  slab->next = m_withRoom;
  if (m_withRoom) m_withRoom->prev = slab;
  m_withRoom = slab;
  slab->linked = true;
}

void CFixedBlockPool::Unlink(Slab* slab) {
  if (slab->prev) slab->prev->next = slab->next;
  else m_withRoom = slab->next;
  if (slab->next) slab->next->prev = slab->prev;
  slab->prev = slab->next = nullptr;
  slab->linked = false;
}

void* CFixedBlockPool::Allocate() {
  std::lock_guard<std::mutex> hold(m_lock);
  Slab* slab = m_withRoom;
  if (!slab) {
    slab = NewSlab();
    if (!slab) throw std::bad_alloc();
    Link(slab);
  }
  if (slab == m_empty) m_empty = nullptr;
  char* block;
  if (slab->free) {
    FreeBlock* f = slab->free;
    MM_POOL_UNPOISON(f, sizeof(FreeBlock));
    slab->free = f->next;
    block = reinterpret_cast<char*>(f);
  } else {
    char* at = reinterpret_cast<char*>(slab) + kSlabHeaderBytes + m_strideBytes * slab->cut++;
    MM_POOL_UNPOISON(at, sizeof(PoolBlockHeader));
    reinterpret_cast<PoolBlockHeader*>(at)->slab = slab;
    block = at + sizeof(PoolBlockHeader);
  }
  MM_POOL_UNPOISON(block, m_blockBytes);
  if (++slab->used == m_blocksPerSlab) Unlink(slab);
  ++m_inUse;
  return block;
}

void CFixedBlockPool::Free(void* block) noexcept {
  if (!block) return;
  auto* header = reinterpret_cast<PoolBlockHeader*>(static_cast<char*>(block) - sizeof(PoolBlockHeader));
  std::lock_guard<std::mutex> hold(m_lock);
  Slab* slab = static_cast<Slab*>(header->slab);
  // A block given back is no one's until handed out again: a read or write through a stale
  // pointer is reported in the sanitized builds.
  MM_POOL_POISON(block, m_strideBytes - sizeof(PoolBlockHeader));
  MM_POOL_UNPOISON(block, sizeof(FreeBlock));
  auto* f = static_cast<FreeBlock*>(block);
  f->next = slab->free;
  slab->free = f;
  MM_POOL_POISON(block, sizeof(FreeBlock));
  --m_inUse;
  if (!slab->linked) Link(slab);
  if (--slab->used != 0) return;
  // Keep one empty slab, so a record made and freed over and over does not take a slab from
  // the heap and give it back each time.
  if (!m_empty) {
    m_empty = slab;
    return;
  }
  Unlink(slab);
  if (slab->prevAll) slab->prevAll->nextAll = slab->nextAll;
  else m_all = slab->nextAll;
  if (slab->nextAll) slab->nextAll->prevAll = slab->prevAll;
  --m_slabs;
  MM_POOL_UNPOISON(reinterpret_cast<char*>(slab) + kSlabHeaderBytes, m_strideBytes * m_blocksPerSlab);
  slab->~Slab();
  std::free(slab);
}

std::size_t CFixedBlockPool::SlabCount() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_slabs;
}

std::size_t CFixedBlockPool::BlocksInUse() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_inUse;
}

}  // namespace ns_orva_messager

#undef MM_POOL_POISON
#undef MM_POOL_UNPOISON
