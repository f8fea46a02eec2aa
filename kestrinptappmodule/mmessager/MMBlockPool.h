// Storage for many records of one size: blocks cut from slabs of many blocks each, handed out
// and taken back under a lock, a slab given back to the heap once its last block is free (one
// empty slab is kept for the next record). The sign-in makes tens of thousands of buddy records
// at once; one heap allocation per record was most of its time, because each record is larger
// than the heap's quick lists serve and the heap walked its free lists for every one.
#pragma once

#include <cstddef>
#include <mutex>

namespace ns_orva_messager {

class CFixedBlockPool {
 public:
  // Blocks of `blockBytes` (at most the heap's alignment is kept), `blocksPerSlab` to a slab.
  CFixedBlockPool(std::size_t blockBytes, std::size_t blocksPerSlab);
  // Gives every slab back, blocks still handed out included.
  ~CFixedBlockPool();
  CFixedBlockPool(const CFixedBlockPool&) = delete;
  CFixedBlockPool& operator=(const CFixedBlockPool&) = delete;

  // A block of BlockBytes(); throws std::bad_alloc when no slab can be had.
  void* Allocate();
  // Takes back a block Allocate of this pool handed out; null does nothing.
  void Free(void* block) noexcept;

  std::size_t BlockBytes() const { return m_blockBytes; }
  std::size_t BlocksPerSlab() const { return m_blocksPerSlab; }
  // Slabs held now (the kept empty one included) and blocks handed out now.
  std::size_t SlabCount() const;
  std::size_t BlocksInUse() const;

 private:
  struct Slab;
  struct FreeBlock;

  Slab* NewSlab();
  void Link(Slab* slab);
  void Unlink(Slab* slab);

  const std::size_t m_blockBytes;     // what the caller asked for
  const std::size_t m_strideBytes;    // block header and block, rounded to the alignment
  const std::size_t m_blocksPerSlab;
  mutable std::mutex m_lock;
  Slab* m_withRoom = nullptr;  // slabs with a block to hand out, newest first
  Slab* m_empty = nullptr;     // the one slab kept with no block handed out
  Slab* m_all = nullptr;       // every slab, for the destructor
  std::size_t m_slabs = 0;
  std::size_t m_inUse = 0;
};

}  // namespace ns_orva_messager
